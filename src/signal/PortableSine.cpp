// The steps below must be rounded one by one, in double precision: a
// product folded into a fused multiply-add, or arithmetic carried in a
// wider format, would give other bits on other machines. The build gives
// GCC and Clang -ffp-contract=off and MSVC /fp:precise
// (src/signal/CMakeLists.txt); the pragmas keep it so for this file
// whatever a build says.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("fp-contract=off")
#elif defined(__clang__)
#pragma STDC FP_CONTRACT OFF
#elif defined(_MSC_VER)
#pragma fp_contract(off)
#endif

#include "signal/PortableSine.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "signal/DoubleDouble.h"

#if defined(__FAST_MATH__)
#error "the portable sine needs IEEE arithmetic: build without -ffast-math"
#endif
#if !defined(FLT_EVAL_METHOD) || FLT_EVAL_METHOD != 0
#error "the portable sine needs double arithmetic rounded to double (SSE2 on 32-bit x86)"
#endif

namespace {

using doubledouble::Value;

// The first 1280 bits of 2/pi after the binary point, 32 to an element,
// most significant first: enough for the largest double's product to keep
// 170 bits below its quarter-turn count.
constexpr std::uint32_t kTwoOverPi[40] = {
    0xa2f9836e, 0x4e441529, 0xfc2757d1, 0xf534ddc0, 0xdb629599, 0x3c439041, 0xfe5163ab, 0xdebbc561,
    0xb7246e3a, 0x424dd2e0, 0x06492eea, 0x09d1921c, 0xfe1deb1c, 0xb129a73e, 0xe88235f5, 0x2ebb4484,
    0xe99c7026, 0xb45f7e41, 0x3991d639, 0x835339f4, 0x9c845f8b, 0xbdf9283b, 0x1ff897ff, 0xde05980f,
    0xef2f118b, 0x5a0a6d1f, 0x6d367ecf, 0x27cb09b7, 0x4f463f66, 0x9e5fea2d, 0x7527bac7, 0xebe5f17b,
    0x3d0739f7, 0x8a5292ea, 0x6bfb5fb1, 0x1f8d5d08, 0x56033046, 0xfc7b6bab, 0xf0cfbc20, 0x9af4361d};
constexpr int kWindowLimbs = 8;

constexpr Value kHalfPi{1.5707963267948966, 6.123233995736766e-17};
// The largest double below pi/4: up to it no reduction is needed.
constexpr double kQuarterPi = 0.7853981633974483;

// 1/n! as double-doubles, the Taylor coefficients summed in double-double.
constexpr Value kInverse3{0.16666666666666666, 9.25185853854297e-18};
constexpr Value kInverse4{0.041666666666666664, 2.3129646346357427e-18};
constexpr Value kInverse5{0.008333333333333333, 1.1564823173178714e-19};
constexpr Value kInverse6{0.001388888888888889, -5.300543954373577e-20};
constexpr Value kInverse7{0.0001984126984126984, 1.7209558293420705e-22};
constexpr Value kInverse8{2.48015873015873e-05, 2.1511947866775882e-23};
// ... and the rest to the nearest double.
constexpr double kInverse9 = 2.7557319223985893e-06, kInverse10 = 2.755731922398589e-07,
                 kInverse11 = 2.505210838544172e-08, kInverse12 = 2.08767569878681e-09,
                 kInverse13 = 1.6059043836821613e-10, kInverse14 = 1.1470745597729725e-11,
                 kInverse15 = 7.647163731819816e-13, kInverse16 = 4.779477332387385e-14,
                 kInverse17 = 2.8114572543455206e-15, kInverse18 = 1.5619206968586225e-16,
                 kInverse19 = 8.22063524662433e-18, kInverse20 = 4.110317623312165e-19,
                 kInverse21 = 1.9572941063391263e-20, kInverse22 = 8.896791392450574e-22,
                 kInverse23 = 3.868170170630684e-23;

constexpr Value Negated(Value v) { return {-v.hi, -v.lo}; }

// 2^e, for e within the normal range.
double PowerOfTwo(int e) {
  const std::uint64_t bits = static_cast<std::uint64_t>(e + 1023) << 52;
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

// x = quarter * pi/2 + rest (modulo 2*pi), |rest| <= pi/4.
struct Reduced {
  int quarter;
  Value rest;
};

// For finite x > pi/4. With x = m * 2^e (m a 53-bit whole number), bits of
// 2/pi worth 2^-j for j <= e - 2 add multiples of 4 quarter turns to
// x * 2/pi and are left out: the product of m with the 256 bits from there
// on (the 32-bit element holding bit e - 1) holds, exactly, the quarter
// count in its two bits above 2^-s and the fraction of a quarter turn below
// them, short of the bits of 2/pi beyond the window, less than m * 2^-s
// altogether (s >= 223: below 2^-170, while no double lies nearer than
// 2^-62 quarter turns to a multiple of pi/2).
Reduced ReduceByQuarterTurns(double x) {
  std::uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  const std::uint64_t m = (bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
  const int e = static_cast<int>(bits >> 52) - 1075;
  const int first = std::max(1, e - 1);
  const int a = (first - 1) / 32;
  const int s = 32 * (a + kWindowLimbs) - e;

  // m * window, 32 bits to an element, least significant first.
  constexpr int kLimbs = kWindowLimbs + 2;
  std::uint32_t p[kLimbs] = {};
  const std::uint64_t mParts[2] = {m & 0xffffffffu, m >> 32};
  for (int j = 0; j < kWindowLimbs; ++j) {
    const std::uint64_t w = kTwoOverPi[a + kWindowLimbs - 1 - j];
    std::uint64_t carry = 0;
    for (int i = 0; i < 2; ++i) {
      const std::uint64_t t = mParts[i] * w + p[i + j] + carry;
      p[i + j] = static_cast<std::uint32_t>(t);
      carry = t >> 32;
    }
    p[j + 2] = static_cast<std::uint32_t>(carry);
  }
  const auto bit = [&](int b) { return static_cast<int>((p[b / 32] >> (b % 32)) & 1u); };
  int quarter = bit(s) | bit(s + 1) << 1;
  // Keep the fraction: the bits below 2^-s.
  const int top = s / 32;
  p[top] &= (std::uint32_t{1} << (s % 32)) - 1u;
  for (int k = top + 1; k < kLimbs; ++k) p[k] = 0;
  // From half a quarter turn up, count the next quarter and take the
  // fraction from it, negative: 2^s - fraction, in two's complement.
  const bool negative = bit(s - 1) != 0;
  if (negative) {
    ++quarter;
    std::uint64_t borrow = 1;
    for (int k = 0; k <= top; ++k) {
      const std::uint64_t t = static_cast<std::uint64_t>(~p[k]) + borrow;
      p[k] = static_cast<std::uint32_t>(t);
      borrow = t >> 32;
    }
    p[top] &= (std::uint32_t{1} << (s % 32)) - 1u;
  }
  int highest = top;
  while (highest > 0 && p[highest] == 0) --highest;
  // The fraction from its four leading elements (at least 97 bits), each
  // exact as a double, summed in double-double.
  Value fraction{static_cast<double>(p[highest]) * PowerOfTwo(32 * highest - s), 0.0};
  for (int k = highest - 1; k >= 0 && k >= highest - 3; --k)
    fraction = doubledouble::Add(fraction, static_cast<double>(p[k]) * PowerOfTwo(32 * k - s));
  if (negative) fraction = Negated(fraction);
  return {quarter & 3, doubledouble::Multiply(fraction, kHalfPi)};
}

// sin r for |r| <= pi/4 (a hair beyond is fine): r + r^3 * S(r^2), S's
// first three terms in double-double and the rest, from r^9/9! to r^23/23!
// (the first left out is below 2^-92 of r), in double.
double SineNearZero(Value r) {
  const Value z = doubledouble::Multiply(r, r);
  const double x = z.hi;
  const double tail =
      ((((((-kInverse23 * x + kInverse21) * x - kInverse19) * x + kInverse17) * x - kInverse15) * x + kInverse13) * x -
       kInverse11) * x + kInverse9;
  Value series = doubledouble::Add(Negated(kInverse7), z.hi * tail);
  series = doubledouble::Add(kInverse5, doubledouble::Multiply(z, series));
  series = doubledouble::Add(Negated(kInverse3), doubledouble::Multiply(z, series));
  const Value cube = doubledouble::Multiply(r, z);
  return doubledouble::Add(r, doubledouble::Multiply(cube, series)).hi;
}

// cos r for |r| <= pi/4: 1 + r^2 * C(r^2), C's first four terms in
// double-double and the rest, from r^10/10! to r^22/22! (the first left out
// below 2^-87), in double.
double CosineNearZero(Value r) {
  const Value z = doubledouble::Multiply(r, r);
  const double x = z.hi;
  const double tail =
      (((((-kInverse22 * x + kInverse20) * x - kInverse18) * x + kInverse16) * x - kInverse14) * x + kInverse12) * x -
      kInverse10;
  Value series = doubledouble::Add(kInverse8, z.hi * tail);
  series = doubledouble::Add(Negated(kInverse6), doubledouble::Multiply(z, series));
  series = doubledouble::Add(kInverse4, doubledouble::Multiply(z, series));
  series = doubledouble::Add(doubledouble::Multiply(z, series), -0.5);
  return doubledouble::Add(doubledouble::Multiply(z, series), 1.0).hi;
}


// The quick way, for most arguments: 2^-26 <= x < 2^45 (phases of years of
// 20 kHz). x less the nearest multiple k * pi/2, with pi/2 as three
// doubles and the products by k exact, is found to within 2^-112 + 2^-105
// of itself (the roundings of k times the third double and of the sum of
// the small parts, and pi/2's bits beyond the three). Its sine or cosine
// comes from a table of sin and cos at j/64 in double-double and short
// series for the remaining |b| <= 1/128:
//   sin(a + b) = sin a + sin a * (cos b - 1) + cos a * sin b
//   cos(a + b) = cos a + cos a * (cos b - 1) - sin a * sin b,
// the large product cos a * b (or sin a * b) exact, to within 2^-63 of the
// result (the roundings of the small terms, each under 2^-53 of terms below
// 2^-10 of it). Where that bound, taken four times over, leaves the
// rounding to the nearest double undecided (about one argument in 160), or
// the remainder is below 2^-30, the careful way above decides: both give
// the correctly rounded sine wherever they are sure of it, so which one
// answers changes no result it is sure of.
constexpr double kQuickLimit = 35184372088832.0;  // 2^45
constexpr double kTwoOverPiDouble = 0.6366197723675814;
constexpr double kHalfPi1 = 1.5707963267948966, kHalfPi2 = 6.123233995736766e-17,
                 kHalfPi3 = -1.4973849048591698e-33;
constexpr double kRoundingShift = 6755399441055744.0;  // 1.5 * 2^52
constexpr double kQuickErrorBound = 0x1p-61;  // of the result

struct SineCosine {
  Value sine, cosine;
};
// sin and cos of j/64 for j = 0..51 (0.8 and a bit beyond pi/4).
constexpr SineCosine kAtSixtyFourths[52] = {
    {{0.0, 0.0}, {1.0, 0.0}},
    {{0.015624364224883372, -1.2650937552759816e-19}, {0.9998779321710066, 3.216122229972341e-17}},
    {{0.03124491398532608, -1.562781562225433e-18}, {0.9995117584851364, -3.418806487972947e-17}},
    {{0.04685783574813424, -2.3419368365610254e-18}, {0.9989015683384429, -2.1425557800399754e-17}},
    {{0.0624593178423802, -2.040259504585711e-18}, {0.9980475107000991, 3.3232291674141346e-17}},
    {{0.07804555138996731, -5.449443782005793e-18}, {0.9969497940760287, -1.2467075728553626e-17}},
    {{0.09361273123551289, 1.4628632005878733e-18}, {0.9956086864580017, 3.312922430932991e-17}},
    {{0.10915705687532236, 6.6284699502736666e-18}, {0.9940245152582091, 1.3287985046260087e-17}},
    {{0.12467473338522769, -2.925947496057858e-18}, {0.992197667229329, 4.754870575189364e-17}},
    {{0.1401619723470637, -9.946847113883478e-18}, {0.9901285883701071, -4.589906353553811e-18}},
    {{0.15561499277355603, 8.886053372342288e-18}, {0.9878177838164719, 4.91917302237681e-17}},
    {{0.17103002203139503, -9.954774726452923e-18}, {0.9852658177182139, -4.925721262944555e-17}},
    {{0.18640329676226988, 2.3493796901281573e-18}, {0.9824733131012553, -3.919920375420088e-17}},
    {{0.2017310638016388, 5.587232815460113e-18}, {0.9794409517155483, 1.3108769521526758e-17}},
    {{0.21700958109501015, 1.1170071073364376e-17}, {0.9761694738686353, -7.850690609285027e-18}},
    {{0.23223511861151147, -8.318080852687206e-18}, {0.9726596782449127, 2.3920264546490165e-17}},
    {{0.24740395925452294, -7.53102495590706e-18}, {0.9689124217106447, 5.071436662403936e-17}},
    {{0.2625123997691533, -2.2534597527902125e-17}, {0.964928619104771, -3.0345542681018625e-18}},
    {{0.2775567516463363, 1.7674070262791822e-17}, {0.9607092430155619, -2.807827063516729e-17}},
    {{0.29253334202332754, 7.516944930327352e-18}, {0.9562553235431753, -3.148450868841629e-17}},
    {{0.30743851458038085, 1.1004366442765296e-19}, {0.9515679480481722, -3.8614834675674123e-17}},
    {{0.3222686304333866, 2.093773358126606e-17}, {0.9466482608860534, -3.911683334934152e-17}},
    {{0.33702006902225307, 1.0312279860787216e-17}, {0.9414974631278811, -4.8523830236797095e-18}},
    {{0.3516892289948141, -2.5616208736069942e-17}, {0.9361168122670553, -5.2350302039683216e-17}},
    {{0.36627252908604757, -9.938814562106524e-18}, {0.9305076219123143, 4.488760003328074e-18}},
    {{0.38076640899239017, 2.1372528646211374e-17}, {0.924671261467036, 5.5444125388034563e-17}},
    {{0.39516733024093426, -1.9613487871414228e-17}, {0.9186091557949183, -4.0564150104514996e-17}},
    {{0.40947177705329507, -5.679403000091266e-18}, {0.9123227848721178, 2.6349040211413332e-17}},
    {{0.42367625720393803, -2.331800700068871e-17}, {0.9058136834259364, 4.2864666490805214e-17}},
    {{0.4377773028727551, 7.64345629962023e-18}, {0.8990834405601384, 9.076951775075616e-18}},
    {{0.4517714714916838, -8.234073942098903e-18}, {0.8921336993669944, 2.3160655211380166e-17}},
    {{0.46565534658516017, 1.459870391051426e-17}, {0.8849661565261433, -7.690557775987357e-18}},
    {{0.479425538604203, -5.103969860556013e-18}, {0.8775825618903728, -4.2623149864279997e-17}},
    {{0.49307868575392305, 5.605083973871755e-18}, {0.8699847180584174, 1.657385110740923e-17}},
    {{0.5066114548142574, -3.269413423618168e-17}, {0.8621744799348805, 4.4132427578105805e-18}},
    {{0.520020541953727, -3.983266745698455e-17}, {0.8541537542773854, 5.420565102675286e-18}},
    {{0.5333026735360201, 5.129318115032044e-17}, {0.8459244992310679, 1.549506647350329e-17}},
    {{0.5464546069192036, 8.399754840929507e-18}, {0.8374887238505236, 4.3337026043948396e-17}},
    {{0.5594731312473669, 1.575565514488728e-17}, {0.8288484876093257, 1.1163935406617444e-17}},
    {{0.5723550682345072, 2.6575872357215316e-17}, {0.820005899897234, -3.912431748209128e-17}},
    {{0.5850972729404622, -5.4883972461161805e-17}, {0.8109631195052179, -3.091333486122179e-17}},
    {{0.5976966345387015, 5.450323593054385e-17}, {0.8017223540984184, 4.0134533311087014e-17}},
    {{0.6101500770757914, -1.479826990758988e-17}, {0.7922858596771786, -2.9049779312834576e-17}},
    {{0.6224545602223437, -6.049035765709707e-18}, {0.7826559400262728, -1.474071641211487e-17}},
    {{0.6346070800152693, -3.4568582392624965e-17}, {0.7728349461524715, 4.231014921891023e-17}},
    {{0.6466046695911524, 4.567647714393289e-19}, {0.7628252757105762, 1.6672995021546628e-17}},
    {{0.6584443999105676, -3.7736386700306717e-17}, {0.7526293724180665, -1.2970993013150526e-17}},
    {{0.6701233804731629, 6.183536725574959e-18}, {0.7422497254585013, -1.2339303604869521e-17}},
    {{0.6816387600233341, 4.410467313197903e-17}, {0.7316888688738209, -1.0475824306512768e-17}},
    {{0.692987727246318, -5.3543290798909455e-17}, {0.7209493809456964, 3.494986701478816e-17}},
    {{0.7041675114545337, -3.94095700584825e-17}, {0.7100338835660797, 1.505272211891291e-17}},
    {{0.7151753832640076, -1.466099578328228e-17}, {0.6989450415971057, -5.5261332036460915e-18}},
};

// Half the distance from y to its nearer neighbouring double (the lower one
// at a power of two), for finite normal y.
double HalfGap(double y) {
  std::uint64_t bits;
  std::memcpy(&bits, &y, sizeof bits);
  const int exponent = static_cast<int>((bits >> 52) & 0x7ff);
  const bool powerOfTwo = (bits & ((std::uint64_t{1} << 52) - 1)) == 0;
  return PowerOfTwo(exponent - 1023 - 53 - (powerOfTwo ? 1 : 0));
}

// sin a into `result` where the quick way is sure of its rounding.
bool QuickSine(double a, double& result) {
  const double k = (a * kTwoOverPiDouble + kRoundingShift) - kRoundingShift;
  const Value first = doubledouble::TwoProduct(k, kHalfPi1);
  const Value second = doubledouble::TwoProduct(k, kHalfPi2);
  // a - first.hi is exact: a lies within a quarter turn of k * pi/2.
  const double head = a - first.hi;
  const Value middle = doubledouble::TwoSum(-first.lo, -second.hi);
  const double tail = (middle.lo - second.lo) - k * kHalfPi3;
  const Value sum = doubledouble::TwoSum(head, middle.hi);
  Value r = doubledouble::FastTwoSum(sum.hi, sum.lo + tail);
  if (std::fabs(r.hi) < 0x1p-30) return false;
  const int quarter = static_cast<int>(static_cast<std::int64_t>(k) & 3);
  const bool negative = r.hi < 0;
  if (negative) r = Negated(r);
  const int j = static_cast<int>(r.hi * 64.0 + 0.5);
  const SineCosine& at = kAtSixtyFourths[j];
  const double b = r.hi - j * 0.015625;  // exact: r.hi is within 1/128 of j/64
  const double b2 = b * b;
  const double sinMinusB = b * b2 * (-kInverse3.hi + b2 * (kInverse5.hi - b2 * kInverse7.hi));
  const double cosMinusOne =
      b2 * (-0.5 + b2 * (kInverse4.hi + b2 * (-kInverse6.hi + b2 * kInverse8.hi))) - b * r.lo;
  const double sinB = r.lo + sinMinusB;  // sin b - b.hi
  Value y;
  double lo;
  bool flip;
  if ((quarter & 1) == 0) {
    // sin(a + b), odd in r.
    const Value p = doubledouble::TwoProduct(at.cosine.hi, b);
    const Value s = doubledouble::TwoSum(at.sine.hi, p.hi);
    lo = s.lo + p.lo + at.sine.lo + at.sine.hi * cosMinusOne + at.cosine.hi * sinB + at.cosine.lo * b;
    y = doubledouble::FastTwoSum(s.hi, lo);
    flip = negative != ((quarter & 2) != 0);
  } else {
    // cos(a + b), even in r.
    const Value p = doubledouble::TwoProduct(at.sine.hi, b);
    const Value s = doubledouble::TwoSum(at.cosine.hi, -p.hi);
    lo = s.lo - p.lo + at.cosine.lo + at.cosine.hi * cosMinusOne - at.sine.hi * sinB - at.sine.lo * b;
    y = doubledouble::FastTwoSum(s.hi, lo);
    flip = (quarter & 2) != 0;
  }
  if (y.hi == 0.0 || std::fabs(y.lo) + kQuickErrorBound * std::fabs(y.hi) >= HalfGap(y.hi)) return false;
  result = flip ? -y.hi : y.hi;
  return true;
}

}  // namespace

double PortableSine(double x) {
  const double a = std::fabs(x);
  if (!(a <= DBL_MAX)) return x - x;  // no number for infinities and no number
  // Below 2^-26, x^3/6 is under a quarter ulp of x: sin x rounds to x.
  if (a < 0x1p-26) return x;
  double quick;
  if (a < kQuickLimit && QuickSine(a, quick)) return x < 0 ? -quick : quick;
  const Reduced reduced = a <= kQuarterPi ? Reduced{0, {a, 0.0}} : ReduceByQuarterTurns(a);
  // Quarter turn q: sin, cos, -sin, -cos of the rest for q = 0..3.
  double s = (reduced.quarter & 1) != 0 ? CosineNearZero(reduced.rest) : SineNearZero(reduced.rest);
  if ((reduced.quarter & 2) != 0) s = -s;
  return x < 0 ? -s : s;
}
