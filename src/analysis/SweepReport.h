#pragma once

// A sweep's checks, and its report as a table for people and as JSON for
// programs (keys carry their units, as the single tone's do).
#include <optional>
#include <string>

#include "analysis/Checks.h"
#include "analysis/Sweep.h"

namespace analysis {

struct SweepChecks {
  bool expectExact = false;                  // every step bit-exact
  std::optional<double> responseWithinDb;    // every step's gain within this of the gain at 1 kHz, per channel
  std::optional<double> maxThdPlusNDb;       // every step's THD+N at most this
};

CheckReport EvaluateSweep(const SweepResult& result, const SweepChecks& checks);

std::string FormatSweepTable(const SweepPlan& plan, const SweepResult& result, const CheckReport& checks);
std::string FormatSweepJson(const SweepPlan& plan, const SweepResult& result, const CheckReport& checks);

}  // namespace analysis
