#include "support/SoundStack.h"

#include <stdlib.h>

#include <stdexcept>
#include <string>

#include "support/AlsaCard.h"
#include "support/PipeWireStack.h"
#include "support/PulseServer.h"

namespace testsupport {

std::unique_ptr<SoundStack> MakeSoundStack() {
  const char* name = getenv("SIGGEN_TEST_STACK");
  const std::string stack = name != nullptr ? name : "pulseaudio";
  if (stack == "pulseaudio") return std::make_unique<PulseServer>();
  if (stack == "pipewire") return std::make_unique<PipeWireStack>();
  if (stack == "alsa") return std::make_unique<AlsaCard>();
  throw std::invalid_argument("SIGGEN_TEST_STACK: unknown stack " + stack);
}

}  // namespace testsupport
