#pragma once

// Unevaluated sums of two doubles (hi + lo, |lo| at most half an ulp of
// hi) and the exact steps they are built from: Knuth's two-sum, Dekker's
// fast two-sum and his product with Veltkamp's split. They use +, - and *
// alone, each rounded on its own, so they need IEEE double arithmetic with
// no contraction into fused multiply-adds (PortableSine.cpp checks it) and
// give the same bits on every such machine.
namespace doubledouble {

struct Value {
  double hi, lo;
};

// a + b exactly, for any a and b.
inline Value TwoSum(double a, double b) {
  const double s = a + b;
  const double bb = s - a;
  return {s, (a - (s - bb)) + (b - bb)};
}

// a + b exactly, where |a| >= |b| (or a is 0).
inline Value FastTwoSum(double a, double b) {
  const double s = a + b;
  return {s, b - (s - a)};
}

// a as two halves of at most 26 bits each (|a| below 2^996).
inline Value Split(double a) {
  const double c = 134217729.0 * a;  // 2^27 + 1
  const double hi = c - (c - a);
  return {hi, a - hi};
}

// a * b exactly (no overflow, no underflow of the parts).
inline Value TwoProduct(double a, double b) {
  const double p = a * b;
  const Value x = Split(a), y = Split(b);
  return {p, ((x.hi * y.hi - p) + x.hi * y.lo + x.lo * y.hi) + x.lo * y.lo};
}

// a + b, to about 2^-104 of the larger (the two lows' rounding aside).
inline Value Add(Value a, Value b) {
  const Value s = TwoSum(a.hi, b.hi);
  return FastTwoSum(s.hi, s.lo + (a.lo + b.lo));
}

inline Value Add(Value a, double b) {
  const Value s = TwoSum(a.hi, b);
  return FastTwoSum(s.hi, s.lo + a.lo);
}

// a * b, to about 2^-104 of it (a.lo * b.lo, below 2^-106 of it, left out).
inline Value Multiply(Value a, Value b) {
  const Value p = TwoProduct(a.hi, b.hi);
  return FastTwoSum(p.hi, p.lo + (a.hi * b.lo + a.lo * b.hi));
}

inline Value Multiply(Value a, double b) {
  const Value p = TwoProduct(a.hi, b);
  return FastTwoSum(p.hi, p.lo + a.lo * b);
}

}  // namespace doubledouble
