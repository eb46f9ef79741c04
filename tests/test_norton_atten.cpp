// The Norton attenuation function F(p) = 1 - j sqrt(pi p) exp(-p)
// erfc(j sqrt(p)) and its two series.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "fields/norton.h"

namespace {

using kov::cplx;
constexpr double kPi = 3.14159265358979323846;

double rel(cplx a, cplx b) { return std::abs(a - b) / std::abs(b); }

// p for a given z = j sqrt(p) (Im z >= 0, as the principal root gives).
cplx p_of(cplx z) { return -z * z; }

TEST(AttenFn, AgreesWithTheErrorFunctionOnTheRealAxis) {
  // z real: F = 1 - sqrt(pi) z exp(z^2) erfc(z) with the library's erfc.
  // Negative z lie in the left half-plane, where the asymptotic series
  // needs its reflection term.  The signed zero of p picks the sign of z.
  // The power series stops at a term of 1e-6 of its sum; positive z near
  // 3 lose digits in 1 - erf there, and six asymptotic terms at 3.5 are
  // good to about 1e-3.
  struct Case {
    double z;
    double tol;
  };
  const std::vector<Case> cases = {
      {-0.5, 1e-6}, {-2.0, 1e-6}, {-2.9, 1e-6}, {-3.5, 1e-4}, {-5.0, 1e-6},
      {0.3, 1e-6},  {1.0, 1e-6},  {2.0, 1e-3},  {3.5, 2e-3},  {5.0, 2e-5},
  };
  for (const Case& c : cases) {
    const cplx p(-c.z * c.z, c.z < 0.0 ? 0.0 : -0.0);
    const double want = 1.0 - std::sqrt(kPi) * c.z * std::exp(c.z * c.z) * std::erfc(c.z);
    EXPECT_LT(rel(kov::atten_fn(p), want), c.tol) << "z=" << c.z;
  }
}

TEST(AttenFn, KnownLimitsOfSmallAndLargeNumericalDistance) {
  EXPECT_EQ(kov::atten_fn(0.0), cplx(1.0, 0.0));
  // Lossy grounds put p in the fourth quadrant.
  for (double arg : {-kPi / 2, -kPi / 3, -kPi / 6, 0.0}) {
    const cplx dir = std::polar(1.0, arg);
    // Small |p|: F = 1 - j sqrt(pi p) - 2p + O(p^1.5).
    const cplx ps = 1e-6 * dir;
    const cplx small = 1.0 - cplx(0.0, 1.0) * std::sqrt(kPi * ps) - 2.0 * ps;
    EXPECT_LT(std::abs(kov::atten_fn(ps) - small), 1e-8) << "arg=" << arg;
    // Large |p|: F = -1/(2p) (1 + 3/(2p) + ...), the inverse-distance
    // decay of the surface wave.
    const cplx pl = 1e4 * dir;
    EXPECT_LT(rel(kov::atten_fn(pl), -1.0 / (2.0 * pl) * (1.0 + 3.0 / (2.0 * pl))), 1e-6) << "arg=" << arg;
  }
}

TEST(AttenFn, TheTwoSeriesAgreeWhereBothHold) {
  // At |z| = 4.5 the six asymptotic terms are accurate to about 1e-5 and
  // the power series (for arg z >= pi/4, where it does not cancel) to
  // about 1e-4; the left half-plane checks the reflection term.
  for (double arg : {kPi / 4, 3 * kPi / 8, kPi / 2, 5 * kPi / 8, 3 * kPi / 4, 7 * kPi / 8}) {
    const cplx z = std::polar(4.5, arg);
    EXPECT_LT(rel(kov::atten_asymptotic(z), kov::atten_power_series(z)), 1e-3) << "arg=" << arg;
  }
}

TEST(AttenFn, NoJumpWhereTheSeriesChange) {
  // |z| = 3 is the switch: just inside, the power series, just outside,
  // the asymptotic series (without reflection term on the imaginary axis,
  // with it in the left half-plane).  They meet to the accuracy of six
  // asymptotic terms there (which leave out an exponentially small term
  // worth 1% on the imaginary axis; the reflection term added there
  // would make it 3%).
  for (double arg : {kPi / 8, kPi / 4, kPi / 2, 5 * kPi / 8, 3 * kPi / 4, 7 * kPi / 8}) {
    const cplx in = kov::atten_fn(p_of(std::polar(3.0 * (1 - 1e-12), arg)));
    const cplx out = kov::atten_fn(p_of(std::polar(3.0 * (1 + 1e-12), arg)));
    EXPECT_LT(rel(out, in), 2e-2) << "arg=" << arg;
  }
  // On the circle itself the power series serves.
  const cplx z(0.0, 3.0);
  EXPECT_EQ(kov::atten_fn(9.0), kov::atten_power_series(z));
  EXPECT_EQ(kov::atten_fn(std::nextafter(9.0, 10.0)), kov::atten_asymptotic(cplx(0.0, std::sqrt(std::nextafter(9.0, 10.0)))));
}

}  // namespace
