#include "signal/InterleaveChannels.h"

void InterleaveChannels(std::int16_t* dest, const std::int16_t* left,
                        const std::int16_t* right, std::int32_t count) {
  std::int32_t k = 0;
  for (; k + 1 < count; k += 2) {
    dest[k] = *left++;
    dest[k + 1] = *right++;
  }
  if (k < count) dest[k] = *left;
}
