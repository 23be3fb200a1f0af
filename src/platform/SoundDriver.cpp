/*
 * Chooses the driver in use: the installed one, or the system's when the pointer is null.
 */
#include "platform/SoundDriver.h"

#include <atomic>

namespace platform {

namespace {
std::atomic<SoundDriver*> installedDriver{nullptr};
}  // namespace

SoundDriver& CurrentSoundDriver() {
  if (SoundDriver* driver = installedDriver.load(std::memory_order_acquire)) return *driver;
  return SystemSoundDriver();
}

ScopedSoundDriver::ScopedSoundDriver(SoundDriver& driver)
    : previous_(installedDriver.exchange(&driver, std::memory_order_acq_rel)) {}

// Restoring the previous pointer lets scopes nest, provided they end in reverse order.
ScopedSoundDriver::~ScopedSoundDriver() { installedDriver.store(previous_, std::memory_order_release); }

}  // namespace platform
