#pragma once

// Pass/fail criteria for a verification run. Each check that is set gives
// one outcome; the run passes when every outcome does. The level, frequency
// and THD+N checks look at each channel that played a tone (a channel that
// played silence is not checked) and fail where the figure is missing.
#include <optional>
#include <string>
#include <vector>

#include "analysis/VerifyResult.h"

namespace analysis {

struct Checks {
  bool expectExact = false;                                // the digital verdict must be bit-exact
  std::optional<double> maxThdPlusNDb = std::nullopt;      // captured THD+N at most this, dB
  std::optional<double> levelWithinDb = std::nullopt;      // captured level within this of the played level, dB
  std::optional<double> frequencyWithinHz = std::nullopt;  // captured frequency within this of the played one, Hz
};

struct CheckOutcome {
  std::string name;  // "expect exact", "max THD+N", "level within", "frequency within"
  double limit = kNotMeasured;
  std::string unit;  // of limit and of the figures in detail
  bool passed = false;
  std::string detail;  // the figures it looked at, per channel
};

struct CheckReport {
  std::vector<CheckOutcome> outcomes;
  bool passed = true;  // every outcome passed (also when no check was set)
};

CheckReport Evaluate(const VerifyResult& result, const Checks& checks);
inline bool Passes(const VerifyResult& result, const Checks& checks) { return Evaluate(result, checks).passed; }

}  // namespace analysis
