// Near fields of a segment (thin-wire and extended kernels) against the
// fields of line and tube currents integrated numerically.
#include <gtest/gtest.h>

#include "test_kernel_util.h"

namespace {

using kt::cplx;

struct NearCase {
  double L, z, rho;
  int self;
};

// The six values of the kernel and of the reference, part by part.
struct Six {
  cplx ezs, ers, ezc, erc, ezk, erk;
};

Six reference(double L, double z, double rho, double a_tube) {
  const double h = 0.5 * L;
  const double p[3] = {rho, 0.0, z};
  const double tol = 1e-10;
  auto sin_i = [](double s) { return std::sin(kt::kK * s); };
  auto cos_i = [](double s) { return std::cos(kt::kK * s); };
  auto one = [](double) { return 1.0; };
  Six r;
  kt::V3 e = kt::tube_field(sin_i, h, a_tube, p, tol);
  r.ezs = e.v[2], r.ers = e.v[0];
  e = kt::tube_field(cos_i, h, a_tube, p, tol);
  r.ezc = e.v[2], r.erc = e.v[0];
  e = kt::tube_field(one, h, a_tube, p, tol);
  r.ezk = e.v[2], r.erk = e.v[0];
  return r;
}

Six from(const kov::SegNearField& f) { return {f.ezs, f.ers, f.ezc, f.erc, f.ezk, f.erk}; }

// Largest error of the three parts, each measured against the size of
// that part's field.
double part_error(const Six& a, const Six& b) {
  auto one = [](cplx z1, cplx r1, cplx z2, cplx r2) {
    const double n = std::sqrt(std::norm(z2) + std::norm(r2));
    return std::sqrt(std::norm(z1 - z2) + std::norm(r1 - r2)) / n;
  };
  double e = one(a.ezs, a.ers, b.ezs, b.ers);
  e = std::max(e, one(a.ezc, a.erc, b.ezc, b.erc));
  return std::max(e, one(a.ezk, a.erk, b.ezk, b.erk));
}

// The thin-wire kernel is the field of a filament on the axis, at every
// distance: on the wire surface, at the self point, near and past the
// ends, on the axis beyond the segment and well away from it.
TEST(KernelNear, ThinWireMatchesFilamentField) {
  const NearCase cases[] = {
      {0.1, 0.0, 0.001, 0},      // self term on the surface
      {0.02, 0.0, 0.0005, 0},    // short self term
      {0.3, 0.0, 0.004, 0},      // long, thick self term
      {0.1, 0.02, 0.001, 1},     // on the surface, off centre
      {0.1, 0.049, 0.001, 1},    // close to an end, on the surface
      {0.1, -0.0505, 0.001, 1},  // just beyond end 1
      {0.1, 0.06, 0.02, 1},       {0.25, -0.1, 0.05, 1},
      {0.5, 0.3, 0.2, 1},         {0.1, 0.0, 0.3, 1},  // broadside
      {0.05, 0.2, 0.0, 1},                             // on the axis beyond the segment
      {0.001, 0.0003, 0.0001, 1},
  };
  kt::Bench b;
  for (const NearCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "L=" << c.L << " z=" << c.z << " rho=" << c.rho);
    const Six k = from(kov::seg_near_field(b.ctx, b.fw, c.L, c.z, c.rho, 6.283185308, c.self));
    const Six r = reference(c.L, c.z, c.rho, 0.0);
    // The integral of the Green's function is accurate to the adaptive
    // scheme's 1E-4; the end terms are exact.
    EXPECT_LT(part_error(k, r), 3e-4);
  }
}

// The extended kernel approximates the field of a current spread over the
// wire's surface (rings of charge at free ends) to second order in the
// radius: for a fixed observation point its error falls like a^4 as the
// radius shrinks, against a^2 for the filament model.
TEST(KernelNear, ExtendedKernelApproachesTubeField) {
  struct Pt {
    double L, z, rho;
  };
  const Pt pts[] = {{0.1, 0.01, 0.02}, {0.1, 0.045, 0.02}, {0.2, 0.12, 0.03}};
  kt::Bench b;
  for (const Pt& p : pts) {
    SCOPED_TRACE(testing::Message() << "L=" << p.L << " z=" << p.z << " rho=" << p.rho);
    double prev = 8.0;
    for (double frac : {0.5, 0.25, 0.125}) {
      const double a = frac * p.rho;
      const Six r = reference(p.L, p.z, p.rho, a);
      const Six ext =
          from(kov::seg_near_field_ext(b.ctx, b.fw, a, p.L, p.z, p.rho, 6.283185308, 1, 1, 1));
      const Six thin = from(kov::seg_near_field(b.ctx, b.fw, p.L, p.z, p.rho, 6.283185308, 1));
      const double e_ext = part_error(ext, r);
      const double e_thin = part_error(thin, r);
      EXPECT_LT(e_ext, 0.25 * e_thin) << "a=" << a;
      EXPECT_LT(e_ext, prev / 8.0) << "a=" << a;
      prev = e_ext;
    }
  }
}

// A point inside the wire exchanges the two radii; the kernel still follows
// the field of the tube current there.
TEST(KernelNear, ExtendedKernelInsideTheWire) {
  kt::Bench b;
  const double L = 0.1, a = 0.02;
  for (double z : {0.0, 0.03}) {
    const double rho = 0.005;
    const Six r = reference(L, z, rho, a);
    const Six ext = from(kov::seg_near_field_ext(b.ctx, b.fw, a, L, z, rho, 6.283185308, 1, 1, 1));
    EXPECT_LT(part_error(ext, r), 0.01) << "z=" << z;
  }
}

// Only end condition 2 (a point end) changes an end's treatment; 0 and 1
// both close the end with a ring, and a point end falls back to the
// filament's end term.
TEST(KernelNear, EndConditionsSelectRingOrPointEnd) {
  kt::Bench b;
  const double a = 0.004, L = 0.1, z = 0.03, rho = 0.01, k = 6.283185308;
  auto run = [&](int c1, int c2) {
    return from(kov::seg_near_field_ext(b.ctx, b.fw, a, L, z, rho, k, 1, c1, c2));
  };
  const Six r11 = run(1, 1), r00 = run(0, 0), r01 = run(0, 1), r22 = run(2, 2), r12 = run(1, 2);
  EXPECT_EQ(part_error(r00, r11), 0.0);
  EXPECT_EQ(part_error(r01, r11), 0.0);
  EXPECT_GT(part_error(r22, r11), 1e-4);
  EXPECT_GT(part_error(r12, r11), 1e-4);
  EXPECT_GT(part_error(r12, r22), 1e-4);
}

}  // namespace
