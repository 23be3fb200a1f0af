/*
 * Picks the sound stack for a test from the environment and gives the frame size of a pipe sink's
 * format; both throw on a name they do not know.
 */
#include "support/SoundStack.h"

#include <stdlib.h>

#include <stdexcept>
#include <string>

#include "support/AlsaCard.h"
#include "support/PipeWireStack.h"
#include "support/PulseServer.h"

namespace testsupport {

// Two channels times the sample's width: s24le is 2 * 3 = 6 bytes, with no padding.
std::size_t PipeSinkFormat::FrameBytes() const {
  if (sampleFormat == "s16le") return 4;
  if (sampleFormat == "s24le") return 6;
  if (sampleFormat == "s32le" || sampleFormat == "float32le") return 8;
  throw std::invalid_argument("PipeSinkFormat: unknown sample format " + sampleFormat);
}

std::unique_ptr<SoundStack> MakeSoundStack(const StackMargins& margins) {
  const char* name = getenv("SIGGEN_TEST_STACK");
  // Only an unset variable means the default; one set but empty reaches the throw below.
  const std::string stack = name != nullptr ? name : "pulseaudio";
  if (stack == "pulseaudio") return std::make_unique<PulseServer>();
  if (stack == "pipewire") {
    PipeWireGraph graph;
    graph.maxQuantum = margins.pipeWireMaxQuantum;
    return std::make_unique<PipeWireStack>(graph);
  }
  if (stack == "alsa") return std::make_unique<AlsaCard>(margins.alsaCardFrames);
  throw std::invalid_argument("SIGGEN_TEST_STACK: unknown stack " + stack);
}

}  // namespace testsupport
