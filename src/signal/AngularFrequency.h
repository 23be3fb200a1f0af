#pragma once

#include <cstdint>

// omega = f * 2*pi in radians per second, as the synthesis has always
// formed it: 2*pi to x87 extended precision (6.283185307179586477, a 64-bit
// significand), the product rounded to 64 bits and then to a double. It is
// worked out here in integers, so that machines whose long double is
// another format (a plain double with MSVC, 128 bits on AArch64) give the
// same omega, bit for bit, as x86-64 Linux and mingw-w64.
double AngularFrequency(std::int32_t frequency);
