// The adaptive integrations along a segment (intx for the electric field,
// hfk for the magnetic field) against a high-order reference quadrature.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>

#include "test_kernel_util.h"

namespace {

using kt::cplx;

// Reference integrals of cos R / R and sin R / R, R^2 = (u - zk)^2 + rho2.
cplx green_integral(double lo, double hi, double zk, double rho2) {
  auto f = [&](double u) {
    const double d = u - zk;
    const double R = std::sqrt(d * d + rho2);
    return kt::V3{{cplx(std::cos(R) / R, std::sin(R) / R), 0.0, 0.0}};
  };
  return kt::integrate(f, lo, hi, 1e-12, {zk}).v[0];
}

struct IntxCase {
  double lo, hi, zk, rho;  // electrical limits, k z and k rho
};

TEST(KernelIntegration, IntxMatchesReferenceQuadrature) {
  const IntxCase cases[] = {
      {-0.3, 0.3, 0.0, 0.05},    // centre of a short segment, close
      {-0.3, 0.3, 0.25, 0.01},   // near an end, very close
      {-0.3, 0.3, 0.31, 0.006},  // just past an end
      {-1.5, 1.5, -0.7, 0.2},    // long segment
      {-0.05, 0.05, 2.0, 0.5},   // far from a short segment
      {-0.6, 0.6, 0.0, 3.0},     // broadside, distance of half a wavelength
  };
  kt::Bench b;
  for (const IntxCase& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "[" << c.lo << "," << c.hi << "] z=" << c.zk << " rho=" << c.rho);
    b.fw.ks.kern_self = 1;
    b.fw.ks.kern_z = c.zk;
    b.fw.ks.kern_rho2 = c.rho * c.rho;
    double ci = 0, si = 0;
    kov::intx(b.ctx, b.fw, c.lo, c.hi, c.rho, 1, ci, si);
    const cplx ref = green_integral(c.lo, c.hi, c.zk, c.rho * c.rho);
    EXPECT_LT(std::abs(cplx(ci, si) - ref), 1e-4 * std::abs(ref));
  }
  EXPECT_EQ(b.fw.warnings, "");
  EXPECT_EQ(b.listing(), "");
}

// The self term integrates half the segment and adds the 1/R part in
// closed form; the result is the integral over the whole segment.
TEST(KernelIntegration, SelfTermEqualsFullIntegral) {
  kt::Bench b;
  for (double h : {0.01, 0.1, 0.6}) {
    for (double a : {1e-5, 1e-3, 0.02}) {
      SCOPED_TRACE(testing::Message() << "h=" << h << " b=" << a);
      b.fw.ks.kern_self = 0;
      b.fw.ks.kern_z = 0.0;
      b.fw.ks.kern_rho2 = a * a;
      double ci = 0, si = 0;
      kov::intx(b.ctx, b.fw, -h, h, a, 0, ci, si);
      const cplx ref = green_integral(-h, h, 0.0, a * a);
      EXPECT_LT(std::abs(ci - ref.real()), 1e-4 * std::abs(ref));
      EXPECT_LT(std::abs(si - ref.imag()), 1e-4 * std::abs(ref));
    }
  }
}

// The self-term integrand (cos R - 1)/R loses its digits to cancellation
// at small R; below R = 0.2 the series keeps it accurate, and the two
// forms join without a step.
TEST(KernelIntegration, SelfIntegrandAccurateAtSmallDistance) {
  kov::KernelScratch ks;
  ks.kern_self = 0;
  ks.kern_z = 0.0;
  ks.kern_rho2 = 0.0;
  for (double R : {1e-7, 1e-4, 0.01, 0.1, 0.199, 0.19999999, 0.2, 0.20000001, 0.5, 2.0}) {
    double c, s;
    kov::wire_kernel(ks, R, c, s);
    const double exact = -2.0 * std::sin(0.5 * R) * std::sin(0.5 * R) / R;
    EXPECT_NEAR(c, exact, 5e-9 * std::abs(exact)) << "R=" << R;
    EXPECT_NEAR(s, std::sin(R) / R, 1e-15) << "R=" << R;
  }
  // Off the self term the full cos R / R is used at every distance.
  ks.kern_self = 1;
  for (double R : {0.05, 0.3}) {
    double c, s;
    kov::wire_kernel(ks, R, c, s);
    EXPECT_DOUBLE_EQ(c, std::cos(R) / R);
  }
}

TEST(KernelIntegration, ConvergenceTestRelativeToLargerPart) {
  struct Case {
    double ar, br, ai, bi, dmin, dr, di;
  };
  const Case cases[] = {
      {1.1, 1.0, 0.0, 0.5, 0.0, 0.1, 0.5},       // denominator from b_re
      {0.0, 0.1, 2.2, 2.0, 0.0, 0.05, 0.1},      // from b_im, shared by both parts
      {1.0, 0.0, 0.0, 0.0, 10.0, 0.1, 0.0},      // the floor dmin
      {5.0, 1e-38, 5.0, -1e-38, 0.0, 0.0, 0.0},  // nothing to compare with: accepted
  };
  for (const Case& c : cases) {
    double dr = -1, di = -1;
    kov::conv_test(c.ar, c.br, c.ai, c.bi, c.dmin, dr, di);
    EXPECT_NEAR(dr, c.dr, 1e-15);
    EXPECT_NEAR(di, c.di, 1e-15);
  }
}

// An integrand that no step of 1/65536 of the interval resolves: every
// such step is reported with its start point, the best estimate is used
// and the sums stay finite.
TEST(KernelIntegration, StepLimitIsReportedAndResultStaysFinite) {
  for (bool defer : {true, false}) {
    kt::Bench b;
    b.fw.defer_warnings = defer;
    b.fw.ks.kern_self = 1;
    b.fw.ks.kern_z = 0.1234;
    b.fw.ks.kern_rho2 = 1e-18;
    double ci = 0, si = 0;
    kov::intx(b.ctx, b.fw, -1.0, 1.0, 1e-9, 1, ci, si);
    EXPECT_TRUE(std::isfinite(ci));
    EXPECT_TRUE(std::isfinite(si));
    // The sine part is smooth and still converges.
    auto sinc = [](double u) {
      const double R = std::fabs(u - 0.1234);
      return kt::V3{{cplx(R == 0.0 ? 1.0 : std::sin(R) / R), 0.0, 0.0}};
    };
    EXPECT_NEAR(si, kt::integrate(sinc, -1.0, 1.0, 1e-12, {0.1234}).v[0].real(), 1e-4);
    const std::string text = defer ? b.fw.warnings : b.listing();
    EXPECT_EQ(defer ? b.listing() : b.fw.warnings, "");
    ASSERT_FALSE(text.empty());
    // Every line: the text, then z in a field of 10 with 5 decimals.
    const std::string head = " STEP SIZE LIMITED AT Z=";
    ASSERT_EQ(text.size() % 35, 0u) << text.substr(0, 200);
    for (size_t at = 0; at < text.size(); at += 35) {
      const std::string l = text.substr(at, 35);
      EXPECT_EQ(l.substr(0, 24), head);
      EXPECT_EQ(l[34], '\n');
      EXPECT_EQ(l[28], '.') << l;
      EXPECT_NE(l[33], ' ') << l;
    }
    EXPECT_NE(text.find(".123"), std::string::npos) << text.substr(0, 200);
  }
}

// (b/2) times the integral of exp(-jr)(1 + jr)/r^3 along the axis.
TEST(KernelIntegration, HfkMatchesReferenceQuadrature) {
  const IntxCase cases[] = {
      {-0.3, 0.3, 0.0, 0.01},
      {-0.3, 0.3, 0.29, 0.006},
      {-1.0, 1.0, 1.5, 0.3},
      {-0.05, 0.05, 0.0, 2.0},
  };
  kt::Bench b;
  for (const IntxCase& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "[" << c.lo << "," << c.hi << "] z=" << c.zk << " rho=" << c.rho);
    double hr = 0, hi = 0;
    kov::hfk(b.ctx, b.fw, c.lo, c.hi, c.rho, c.zk, hr, hi);
    auto f = [&](double u) {
      const double d = u - c.zk;
      const double r = std::sqrt(d * d + c.rho * c.rho);
      return kt::V3{{0.5 * c.rho * std::exp(cplx(0, -r)) * cplx(1.0, r) / (r * r * r), 0.0, 0.0}};
    };
    const cplx ref = kt::integrate(f, c.lo, c.hi, 1e-12, {c.zk}).v[0];
    EXPECT_LT(std::abs(cplx(hr, hi) - ref), 1e-4 * std::abs(ref));
  }
}

// Two Romberg estimates of a coarse step can agree by chance: their
// difference changes sign as the observation point moves, and in a narrow
// window of distances the step would pass with an error of per cent.
// Across such windows (found for a segment of 1/21 wavelength at its
// centre, where the near magnetic field of a thin dipole is asked for,
// and at points along it) every integral must stay within the accuracy of
// the scheme, for the electric and the magnetic integrand alike.
TEST(KernelIntegration, NoWindowOfDistanceEscapesTheAccuracy) {
  const double d = kt::kPi * 0.5 / 21.0;  // k times the half length
  struct Window {
    bool magnetic;
    double z_over_d, rho_over_d;  // centre of the window
  };
  const Window windows[] = {
      {true, 0.0, kt::kK * 0.003 / d},  // 3 mm from the centre of the segment
      {true, 0.575, 0.302},
      {true, 0.825, 0.1585},
      {false, 0.625, 0.1288},
      {false, 0.875, 0.123},
  };
  kt::Bench b;
  for (const Window& w : windows) {
    const double zk = w.z_over_d * d;
    double worst = 0.0;
    for (int step = -40; step <= 40; ++step) {
      const double rho = w.rho_over_d * d * (1.0 + 0.001 * step);
      cplx got, ref;
      if (w.magnetic) {
        double hr = 0, hi = 0;
        kov::hfk(b.ctx, b.fw, -d, d, rho, zk, hr, hi);
        got = cplx(hr, hi);
        auto f = [&](double u) {
          const double e = u - zk;
          const double r = std::sqrt(e * e + rho * rho);
          return kt::V3{{0.5 * rho * std::exp(cplx(0, -r)) * cplx(1.0, r) / (r * r * r), 0.0, 0.0}};
        };
        ref = kt::integrate(f, -d, d, 1e-12, {zk}).v[0];
      } else {
        b.fw.ks.kern_self = 1;
        b.fw.ks.kern_z = zk;
        b.fw.ks.kern_rho2 = rho * rho;
        double ci = 0, si = 0;
        kov::intx(b.ctx, b.fw, -d, d, rho, 1, ci, si);
        got = cplx(ci, si);
        ref = green_integral(-d, d, zk, rho * rho);
      }
      worst = std::max(worst, std::abs(got - ref) / std::abs(ref));
    }
    EXPECT_LT(worst, 2e-4) << (w.magnetic ? "magnetic" : "electric") << " window at z/d=" << w.z_over_d
                           << " rho/d=" << w.rho_over_d;
  }
  EXPECT_EQ(b.listing(), "");
}

}  // namespace

// The integrations take their kernel values several points at a time; every
// value must be the one-point kernel's to the bit, on either side of the
// self term's series radius, at the near-zero distances of a self term and
// for every batch size (the unused lanes must not leak in).
TEST(KernelIntegration, KernelPointBatchesEqualSinglePoints) {
  // Bits, so that the 0/0 of a self term on its axis compares too.
  const auto bits = [](double x) { return std::bit_cast<uint64_t>(x); };
  struct Case {
    int self;
    double z, rho2;
  };
  const Case cases[] = {
      {0, 0.0, 0.0},       // self term on the axis: R from 0 up
      {0, 0.05, 1e-6},     // self term, across the series radius
      {1, 0.3, 0.0004},    // neighbour, close to the wire
      {1, -1.7, 2.25},     // farther off
      {1, 40.0, 0.01},     // large arguments of the sine and cosine
  };
  for (const Case& k : cases) {
    kov::KernelScratch ks;
    ks.kern_self = k.self;
    ks.kern_z = k.z;
    ks.kern_rho2 = k.rho2;
    ks.fil_z = k.z;
    ks.fil_rho2 = k.rho2 + 1e-4;  // the filament kernel is infinite on its axis
    for (int n = 1; n <= kov::kLanes; ++n) {
      for (double base : {-0.45, -0.2, -0.19999, 0.0, 0.17, 0.2000001, 0.6, 3.1}) {
        double u[kov::kLanes], c[kov::kLanes], s[kov::kLanes], gr[kov::kLanes], gi[kov::kLanes];
        for (int l = 0; l < n; ++l) u[l] = k.z + base + 0.0731 * l;
        kov::wire_kernel_points(ks, u, n, c, s);
        kov::filament_kernel_points(ks, u, n, gr, gi);
        for (int l = 0; l < n; ++l) {
          double c1, s1, gr1, gi1;
          kov::wire_kernel(ks, u[l], c1, s1);
          kov::filament_kernel(ks, u[l], gr1, gi1);
          EXPECT_EQ(bits(c[l]), bits(c1)) << "self=" << k.self << " n=" << n << " u=" << u[l];
          EXPECT_EQ(bits(s[l]), bits(s1)) << "self=" << k.self << " n=" << n << " u=" << u[l];
          EXPECT_EQ(bits(gr[l]), bits(gr1)) << "n=" << n << " u=" << u[l];
          EXPECT_EQ(bits(gi[l]), bits(gi1)) << "n=" << n << " u=" << u[l];
        }
      }
    }
  }
}
