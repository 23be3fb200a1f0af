#include "platform/qt/UiWakeUp.h"

#if !defined(_WIN32)
#include <QSocketNotifier>
#include <fcntl.h>
#include <unistd.h>
#else
#include <QMetaObject>
#endif

namespace platform {

#if !defined(_WIN32)

UiWakeUp::UiWakeUp(QObject* parent) : QObject(parent) {
  if (pipe(fds_) != 0) return;
  for (const int fd : fds_) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  auto* notifier = new QSocketNotifier(fds_[0], QSocketNotifier::Read, this);
  connect(notifier, &QSocketNotifier::activated, this, [this] {
    char drain[64];
    while (read(fds_[0], drain, sizeof drain) > 0) {
    }
    emit Woken();
  });
}

UiWakeUp::~UiWakeUp() {
  for (const int fd : fds_)
    if (fd >= 0) close(fd);
}

void UiWakeUp::Post() noexcept {
  const char byte = 1;
  // A full pipe already holds a wake-up.
  [[maybe_unused]] const ssize_t written = write(fds_[1], &byte, 1);
}

#else

UiWakeUp::UiWakeUp(QObject* parent) : QObject(parent) {}
UiWakeUp::~UiWakeUp() = default;
void UiWakeUp::Post() noexcept {
  QMetaObject::invokeMethod(this, [this] { emit Woken(); }, Qt::QueuedConnection);
}

#endif

}  // namespace platform
