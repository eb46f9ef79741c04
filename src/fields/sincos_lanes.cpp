// Sine and cosine of a vector of arguments, rounded as the C library's
// sin and cos round them.
//
// The argument is reduced to r in [-pi/4, pi/4] by the nearest multiple of
// pi/2, in three parts of pi/2 so that the reduction is exact to about
// 2^-100.  sin r and cos r are summed from their Taylor series with the
// leading terms in double-double arithmetic, which leaves each a pair
// hi + lo within 0.003 of a unit in the last place of the true value, so
// hi is the correctly rounded value unless the true value lies close to
// half-way between two doubles.  The library's results are correctly
// rounded too, but for about three arguments in ten thousand, all of them
// within 0.016 of a unit of half-way.  So the lanes within 0.025 of
// half-way (about one in twenty) and every argument outside the
// reduction's range take the library's sin and cos, and every lane is the
// library's value to the bit: a last-bit change in a few matrix elements
// moves printed numbers that are differences at the level of rounding
// (a network loss of 1E-18 watts).
//
// The vector formulas pay only with 512-bit vector registers (AVX-512);
// elsewhere every lane takes the library's values.
#include <bit>
#include <cmath>
#include <cstdint>
#include <immintrin.h>

#include "fields/kernels.h"

namespace kov {

#if defined(__AVX512F__) && defined(__AVX512DQ__)

namespace {

typedef int64_t LaneBits __attribute__((vector_size(kLanes * sizeof(int64_t))));

// pi/2 = kPio2a + kPio2b + kPio2c: the first two parts have 33 significant
// bits, so their products with a quadrant number below 2^20 are exact.
constexpr double kPio2a = 0x1.921fb544p+0;
constexpr double kPio2b = 0x1.0b4611a6p-34;
constexpr double kPio2c = 0x1.3198a2e037073p-69;
constexpr double kTwoOverPi = 0x1.45f306dc9c883p-1;
constexpr double kRoundMagic = 0x1.8p52;  // adding it rounds to an integer
constexpr double kMaxArg = 1.0e6;         // quadrant numbers stay below 2^20
constexpr double kMinReduced = 0x1p-30;   // below, the reduction's error could show
// Distance from half-way, in units of the last place, inside which a lane
// is left to the library: the library's misrounded values lie within
// 0.016 of half-way, and the pairs hi + lo are good to 0.003.
constexpr double kMidWindow = 0.025;

// |v| < bound, lane by lane.
inline void below(const Lanes& v, double bound, LaneBits& out) {
  out = std::bit_cast<Lanes>(std::bit_cast<LaneBits>(v) & INT64_MAX) < bound;
}

// Exact product a * b = p + e: the fused multiply-add gives the error of
// the rounded product exactly (an exact quantity, whatever the machine).
inline void two_prod(const Lanes& a, const Lanes& b, Lanes& p, Lanes& e) {
  p = a * b;
  e = std::bit_cast<Lanes>(_mm512_fmsub_pd(std::bit_cast<__m512d>(a), std::bit_cast<__m512d>(b),
                                           std::bit_cast<__m512d>(p)));
}

// Marks the lanes whose pair hi + lo might not round to hi: lo within
// kMidWindow of half a unit, or hi a power of two (where the unit below is
// half the unit above).
inline void mark_undecided(const Lanes& hi, const Lanes& lo, LaneBits& marks) {
  const LaneBits b = std::bit_cast<LaneBits>(hi);
  const Lanes unit = std::bit_cast<Lanes>(b & INT64_C(0x7FF0000000000000)) * 0x1p-52;
  const Lanes mag = std::bit_cast<Lanes>(std::bit_cast<LaneBits>(lo) & INT64_MAX);
  marks |= (mag > (0.5 - kMidWindow) * unit) | ((b & INT64_C(0x000FFFFFFFFFFFFF)) == 0);
}

// sin x into s and, with kWantCos, cos x into c; without it only the
// sines' lanes decide which lanes go to the library.
template <bool kWantCos>
inline __attribute__((always_inline)) void sincos_body(const Lanes& x, Lanes& s, Lanes& c) {
  // Reduction: x = k pi/2 + (a + al).
  const Lanes k = (x * kTwoOverPi + kRoundMagic) - kRoundMagic;
  const Lanes y = x - k * kPio2a;  // exact
  const Lanes w = k * kPio2b;      // exact
  const Lanes r1 = y - w;
  const Lanes bv = r1 - y;
  const Lanes e1 = (y - (r1 - bv)) + (-w - bv);  // y - w = r1 + e1 exactly
  const Lanes t3 = e1 - k * kPio2c;
  const Lanes a = r1 + t3;
  const Lanes al = (r1 - a) + t3;

  // r^2 = p + pe.
  Lanes p, pe;
  two_prod(a, a, p, pe);
  pe = pe + 2.0 * a * al;

  // sin r = a + al - r^3/6 + r^5/120 + r^7 S(r^2).
  Lanes t, te;
  two_prod(a, p, t, te);
  te = te + a * pe + al * p;
  // r^3/6 = q3 + rem3; t - 6 q3 is found exactly.
  const Lanes six = Lanes{} + 6.0;
  const Lanes q3 = t * (1.0 / 6.0);
  Lanes m, me;
  two_prod(q3, six, m, me);
  const Lanes rem3 = (((t - m) - me) + te) * (1.0 / 6.0);
  // r^5/120 = q5 + rem5 likewise, from r^5 = t5 + t5e.
  Lanes t5, t5e;
  two_prod(t, p, t5, t5e);
  t5e = t5e + t * pe + te * p;
  const Lanes q5 = t5 * (1.0 / 120.0);
  two_prod(q5, Lanes{} + 120.0, m, me);
  const Lanes rem5 = (((t5 - m) - me) + t5e) * (1.0 / 120.0);
  Lanes ps = Lanes{} + 1.0 / 121645100408832000.0;  // 1/19!
  ps = -1.0 / 355687428096000.0 + p * ps;           // 1/17!
  ps = 1.0 / 1307674368000.0 + p * ps;              // 1/15!
  ps = -1.0 / 6227020800.0 + p * ps;                // 1/13!
  ps = 1.0 / 39916800.0 + p * ps;                   // 1/11!
  ps = -1.0 / 362880.0 + p * ps;                    // 1/9!
  ps = 1.0 / 5040.0 + p * ps;
  const Lanes tail7 = -(t5 * p) * ps;
  const Lanes s1 = a - q3;
  const Lanes es1 = (a - s1) - q3;
  const Lanes s2 = s1 + q5;
  const Lanes es2 = q5 - (s2 - s1);
  const Lanes st = (es1 + es2) + ((al - rem3) + (rem5 + tail7));
  const Lanes sh = s2 + st;
  const Lanes sl = (s2 - sh) + st;

  // cos r = 1 - r^2/2 + r^4/24 + r^6 C(r^2).
  Lanes p4, p4e;
  two_prod(p, p, p4, p4e);
  p4e = p4e + 2.0 * p * pe;
  const Lanes twenty_four = Lanes{} + 24.0;
  const Lanes q4 = p4 * (1.0 / 24.0);
  two_prod(q4, twenty_four, m, me);
  const Lanes rem4 = (((p4 - m) - me) + p4e) * (1.0 / 24.0);
  Lanes pc = Lanes{} + 1.0 / 2432902008176640000.0;  // 1/20!
  pc = -1.0 / 6402373705728000.0 + p * pc;        // 1/18!
  pc = 1.0 / 20922789888000.0 + p * pc;           // 1/16!
  pc = -1.0 / 87178291200.0 + p * pc;             // 1/14!
  pc = 1.0 / 479001600.0 + p * pc;                // 1/12!
  pc = -1.0 / 3628800.0 + p * pc;                 // 1/10!
  pc = 1.0 / 40320.0 + p * pc;
  pc = -1.0 / 720.0 + p * pc;
  const Lanes tail6 = (p4 * p) * pc;
  const Lanes h = 0.5 * p;
  const Lanes c1 = 1.0 - h;
  const Lanes ec1 = (1.0 - c1) - h;
  const Lanes c2 = c1 + q4;
  const Lanes ec2 = q4 - (c2 - c1);
  const Lanes ct = (ec1 + ec2) + ((rem4 - 0.5 * pe) + tail6);
  const Lanes ch = c2 + ct;
  const Lanes cl = (c2 - ch) + ct;

  // Quadrant: sin x and cos x from sin r and cos r.
  LaneBits in_range;
  below(x, kMaxArg, in_range);
  const Lanes k_in = in_range ? k : Lanes{};
  const LaneBits quad = __builtin_convertvector(k_in, LaneBits);
  const LaneBits odd = (quad & 1) != 0;
  const LaneBits sneg = (quad & 2) != 0;
  const LaneBits cneg = ((quad + 1) & 2) != 0;
  const Lanes sv = odd ? ch : sh;
  s = sneg ? -sv : sv;
  if constexpr (kWantCos) {
    const Lanes cv = odd ? sh : ch;
    c = cneg ? -cv : cv;
  }

  // Lanes left to the library (a NaN argument fails the range test), each
  // with one call for the values asked for.
  LaneBits fall;
  below(a, kMinReduced, fall);
  fall |= ~in_range;
  if constexpr (kWantCos) {
    mark_undecided(sh, sl, fall);
    mark_undecided(ch, cl, fall);
  } else {
    mark_undecided(sv, odd ? cl : sl, fall);
  }
  unsigned pending = 0;
  for (int i = 0; i < kLanes; ++i) pending |= static_cast<unsigned>(fall[i] & 1) << i;
  while (pending != 0) {
    const int i = __builtin_ctz(pending);
    pending &= pending - 1;
    if constexpr (kWantCos) {
      double si, ci;
      ::sincos(x[i], &si, &ci);
      s[i] = si;
      c[i] = ci;
    } else {
      s[i] = std::sin(x[i]);
    }
  }
}

}  // namespace

void sincos_lanes(const Lanes& x, Lanes& s, Lanes& c) { sincos_body<true>(x, s, c); }

void sin_lanes(const Lanes& x, Lanes& s) {
  Lanes unused;
  sincos_body<false>(x, s, unused);
}

#else

void sincos_lanes(const Lanes& x, Lanes& s, Lanes& c) {
  for (int i = 0; i < kLanes; ++i) {
    double si, ci;
    ::sincos(x[i], &si, &ci);
    s[i] = si;
    c[i] = ci;
  }
}

void sin_lanes(const Lanes& x, Lanes& s) {
  for (int i = 0; i < kLanes; ++i) s[i] = std::sin(x[i]);
}

#endif

}  // namespace kov
