/*
 * Fetches the output and capture lists from the platform layer and prints both to stdout through
 * one shared routine, which marks the entries of the second list as captures.
 */
#include "app/ListDevices.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/PrintableText.h"
#include "platform/WaveIn.h"
#include "platform/WaveOut.h"

namespace {

void Print(const platform::OutputDevice& device, bool capture) {
  std::string marks = device.stack.empty() ? std::string() : platform::PrintableText(device.stack);
  // The comma depends on what is already there: a default output with an empty stack gives
  // "(default)", not "(, default)".
  const auto mark = [&](const char* word) { marks += marks.empty() ? word : std::string(", ") + word; };
  if (capture) mark("capture");
  if (device.isDefault) mark("default");
  const std::string description = platform::PrintableText(device.description);
  std::printf("%s\n    %s%s(%s)\n", platform::PrintableText(device.name).c_str(), description.c_str(),
              description.empty() ? "" : " ", marks.c_str());
}

// The default first, the others in the stack's order.
void PrintAll(std::vector<platform::OutputDevice> devices, bool capture) {
  // Stable, so A, B, C with C the default prints as C, A, B; a plain partition could also reorder
  // A and B.
  std::stable_partition(devices.begin(), devices.end(),
                        [](const platform::OutputDevice& device) { return device.isDefault; });
  for (const platform::OutputDevice& device : devices) Print(device, capture);
}

}  // namespace

int ListDevices() {
  std::vector<platform::OutputDevice> devices = platform::ListOutputDevices();
  // Returning here also skips the capture sources.
  if (devices.empty()) {
    std::fputs("signal-generator: no audio output device\n", stderr);
    return 1;
  }
  PrintAll(std::move(devices), false);
  // An empty capture list prints nothing and leaves the status at 0.
  PrintAll(platform::ListCaptureDevices(), true);
  return 0;
}
