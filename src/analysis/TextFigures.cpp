/*
 * Turns a figure into text with a chosen number of decimals, catching NaN and the infinities
 * before snprintf, whose spelling of them differs between platforms.
 */
#include "analysis/TextFigures.h"

#include <cmath>
#include <cstdio>

namespace analysis {

namespace {

// The format must take the precision through an asterisk, then one double.
std::string Printed(const char* format, double value, int decimals) {
  if (std::isnan(value)) return "n/a";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char text[64];
  std::snprintf(text, sizeof text, format, decimals, value);
  return text;
}

}  // namespace

std::string Fixed(double value, int decimals) { return Printed("%.*f", value, decimals); }
std::string Signed(double value, int decimals) { return Printed("%+.*f", value, decimals); }

}  // namespace analysis
