#pragma once

#include <optional>

#include "analysis/Spectrum.h"
#include "analysis/VerifyResult.h"

namespace analysis {

// The audio band THD, THD+N and the noise floor are taken over.
inline constexpr double kBandLowHz = 20.0;
inline constexpr double kBandHighHz = 20000.0;

// The fundamental of a channel: the strongest tone within a factor of 1.5
// of `hintHz` (far enough for a stream resampled between 44100 and 48000
// Hz, near enough to pass over the other channel's tone), or in the whole
// band when the hint is 0.
std::optional<Tone> FindFundamental(const Spectrum& spectrum, double hintHz);

// The figures of one channel, from its spectrum and fundamental (none when
// it played silence or nothing came back), and the other channel's
// fundamental as found in that channel's own spectrum.
ToneFigures MeasureTone(const Spectrum& spectrum, const std::optional<Tone>& fundamental,
                        const std::optional<Tone>& otherFundamental);

}  // namespace analysis
