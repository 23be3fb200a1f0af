/*
 * Words the stderr notices about what the sound stack does to the stream; the functions only build
 * and return strings, so printing stays with the caller.
 */
#include "playback/StackConversion.h"

std::string ResampledLine(std::uint32_t playedRate, std::uint32_t streamRate) {
  // Equal rates mean resampling has ended; 48000 against 44100 gives "resampled to 48000 Hz".
  if (playedRate == streamRate)
    return "signal-generator: no longer resampled: the server plays " + std::to_string(playedRate) + " Hz again\n";
  return "signal-generator: resampled to " + std::to_string(playedRate) + " Hz by the server\n";
}

std::string SharedLine(const char* stack) {
  return std::string("signal-generator: another stream plays into the same output on ") + stack +
         ": what it plays is a mix\n";
}

std::string NarrowedLine(const char* playedFormat, const char* stack) {
  return std::string("signal-generator: converted to ") + playedFormat + " by " + stack + "\n";
}
