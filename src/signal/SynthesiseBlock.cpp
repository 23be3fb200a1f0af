/*
 * Makes one stereo block: each channel is generated into its own scratch buffer from settings read
 * at that moment, then the two are interleaved.
 */
#include "signal/SynthesiseBlock.h"

#include "signal/BlockFormat.h"
#include "signal/GenerateChannel.h"
#include "signal/GeneratorSettings.h"
#include "signal/InterleaveChannels.h"

void SynthesiseBlock(const StreamFormat& format, std::byte* output, void* left, void* right) {
  const std::int32_t frames = BlockFramesAt(format.rate);
  GenerateChannel(left, format, ReadSetting(Ltyp), ReadSetting(Lfreq), ReadSetting(LLev), frames, Ltime);
  GenerateChannel(right, format, ReadSetting(Rtyp), ReadSetting(Rfreq), ReadSetting(RLev), frames, Rtime);
  InterleaveFrames(format, output, left, right, frames);
}

void SynthesiseBlock(std::int16_t* output, std::int16_t* left, std::int16_t* right) {
  // The default StreamFormat is 44100 Hz s16, whatever PlayFormat holds.
  SynthesiseBlock(StreamFormat{}, reinterpret_cast<std::byte*>(output), left, right);
}
