#pragma once

// sin(x) for every double x, the synthesis's own: computed with double
// additions, subtractions and multiplications, each rounded on its own, and
// integer arithmetic, in one fixed order, so that every machine with IEEE
// 754 doubles gives the same bits whatever its C library (glibc's sin and
// mingw-w64's differ in the last digits at the phases an hour of play
// reaches, which would change samples). Most arguments take a quick way
// (a table of sines at sixty-fourths and short series) whose error bound
// tells where its rounding is sure; the rest are reduced by exact
// multiples of pi/2 with 2/pi's bits as integers (Payne and Hanek), the
// remainder's sine or cosine summed from its Taylor series with the leading
// terms in double-double: before the last rounding that value is within
// 2^-70 of the true sine (relative). The result is the correctly rounded
// sine except where that lies within about 2^-17 ulp of a midpoint between
// doubles, and within 0.5 + 2^-17 ulp everywhere
// (tests/signal/PortableSineTest.cpp measures it). Odd, keeping -0; no
// number for infinities and no number.
double PortableSine(double x);
