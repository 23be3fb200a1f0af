#pragma once

#include <thread>

namespace platform {

// Reads the system's font configuration on a thread of its own while the
// toolkit starts up. Loading it (fontconfig parsing its XML files and
// caches) is the largest single cost of showing a window with text, and
// nothing in the toolkit's start-up waits for it; the first font lookup
// does. Wait() before that lookup; the destructor waits too. Where the
// build has no fontconfig this does nothing.
class FontConfigWarmUp {
 public:
  FontConfigWarmUp();
  ~FontConfigWarmUp();
  FontConfigWarmUp(const FontConfigWarmUp&) = delete;
  FontConfigWarmUp& operator=(const FontConfigWarmUp&) = delete;

  void Wait();

 private:
  std::thread thread_;
};

}  // namespace platform
