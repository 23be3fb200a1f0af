#include "signal/SynthesiseBlock.h"

#include "signal/BlockFormat.h"
#include "signal/GenerateSignal.h"
#include "signal/GeneratorSettings.h"
#include "signal/InterleaveChannels.h"

void SynthesiseBlock(std::int16_t* output, std::int16_t* left, std::int16_t* right) {
  GenerateSignal(left, ReadSetting(Ltyp), ReadSetting(Lfreq), ReadSetting(LLev), kBlockSamples, Ltime);
  GenerateSignal(right, ReadSetting(Rtyp), ReadSetting(Rfreq), ReadSetting(RLev), kBlockSamples, Rtime);
  InterleaveChannels(output, left, right, kBlockSamples);
}
