#pragma once

// The result as a short table for people and as JSON for programs. JSON
// names carry their units (delay_ms, level_dbfs, thd_n_db); a figure that
// was not measured is null.
#include <string>

#include "analysis/Checks.h"
#include "analysis/VerifyResult.h"

namespace analysis {

std::string FormatTable(const VerifyResult& result);
std::string FormatTable(const VerifyResult& result, const CheckReport& checks);
std::string FormatJson(const VerifyResult& result);
std::string FormatJson(const VerifyResult& result, const CheckReport& checks);

// The checks' lines of a table ("checks", one per outcome, "overall: ..."),
// and their "checks" member of a JSON object, for the other reports.
std::string FormatChecks(const CheckReport& checks);
class JsonWriter;
void WriteChecks(JsonWriter& json, const CheckReport& checks);

}  // namespace analysis
