#include "ui/AudibleFrequency.h"

#include <algorithm>

std::int32_t AudibleFrequency(std::int32_t typed, std::int32_t fieldMinimum, std::int32_t sampleRate) {
  if (typed < kLowestAudibleHz) return fieldMinimum;
  if (sampleRate <= 0) return typed;
  // The frequency a tone is heard at once sampled: its distance from the
  // nearest multiple of the rate.
  const std::int32_t folded = typed % sampleRate;
  const std::int32_t heard = std::min(folded, sampleRate - folded);
  return heard < kLowestAudibleHz ? fieldMinimum : typed;
}
