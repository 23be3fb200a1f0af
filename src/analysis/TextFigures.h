#pragma once

#include <string>

namespace analysis {

// A figure with a fixed number of decimals for people to read: "-inf" for
// nothing at all, "n/a" for what was not measured.
std::string Fixed(double value, int decimals);
// The same with a sign always shown ("+3.00").
std::string Signed(double value, int decimals);

}  // namespace analysis
