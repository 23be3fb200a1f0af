/*
 * Decides whether a tone, or for a meander one of its odd harmonics, lands below the audible floor
 * after sampling, and swaps such a frequency for the field's minimum.
 */
#include "signal/AudibleFrequency.h"

#include <algorithm>

#include "signal/SignalKind.h"

int HarmonicBelowAudioBand(std::int32_t kind, std::int32_t frequency, std::int32_t sampleRate) {
  if (kind == Silence) return 0;
  if (frequency < kLowestAudibleHz) return 1;
  if (sampleRate <= 0) return 0;
  const int highest = kind == Meander ? kHighestFoldedHarmonic : 1;
  for (int k = 1; k <= highest; k += 2) {
    // Where the harmonic is heard once sampled: its distance from the
    // nearest multiple of the rate.
    const std::int64_t folded = (std::int64_t{k} * frequency) % sampleRate;
    // A meander of 14700 Hz at 44100 passes k = 1, then 3 * 14700 folds to 0 and returns 3.
    if (std::min<std::int64_t>(folded, sampleRate - folded) < kLowestAudibleHz) return k;
  }
  return 0;
}

std::int32_t AudibleFrequency(std::int32_t kind, std::int32_t typed, std::int32_t fieldMinimum,
                              std::int32_t sampleRate) {
  return HarmonicBelowAudioBand(kind, typed, sampleRate) == 0 ? typed : fieldMinimum;
}
