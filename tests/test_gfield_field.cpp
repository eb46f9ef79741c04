// The field near the ground: the sum of the ground-wave elements of the
// segments, and the far form that replaces it away from the ground.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "results/farfield.h"
#include "results/ground_field.h"
#include "test_norton_dipole.h"
#include "test_pattern_support.h"

namespace {

using dipoletest::V3;
using kov::cplx;
using pattest::Structure;
constexpr double kPi = 3.14159265358979323846;
const cplx kJ(0.0, 1.0);

struct Field {
  cplx th, ph, r;
};

Field field(Structure& s, double rho, double phi, double z) {
  Field f;
  kov::ground_wave_field(s.ctx, s.ctx.fw, rho, phi, z, s.ctx.gnd.ground_zrat, s.ctx.gnd.image_passes, f.th, f.ph,
                         f.r);
  return f;
}

// Spherical components at the point (rho, phi, z) of a Cartesian field.
Field spherical(const V3& e, double rho, double phi, double z) {
  const double R = std::hypot(rho, z), ct = z / R, st = rho / R, cp = std::cos(phi), sp = std::sin(phi);
  return {ct * cp * e[0] + ct * sp * e[1] - st * e[2], -sp * e[0] + cp * e[1],
          st * cp * e[0] + st * sp * e[1] + ct * e[2]};
}

double size(const Field& f) { return std::sqrt(std::norm(f.th) + std::norm(f.ph) + std::norm(f.r)); }

TEST(GroundWaveField, OverANearlyPerfectGroundItIsTheImageSolution) {
  // A short element close to the origin over a ground of enormous
  // conductivity: the direct, reflected and surface waves add up to the
  // element and its image in a perfect conductor, near-field terms
  // included.  The sum takes the phase of each path from the far-zone
  // distance, which departs from the true path by k h^2 / (2R).
  struct Element {
    const char* name;
    double c[3], d[3];
  };
  const double t = 1.0 / std::sqrt(3.0);
  const std::vector<Element> elements = {
      {"vertical", {0, 0, 0.02}, {0, 0, 1}},
      {"horizontal", {0, 0, 0.02}, {1, 0, 0}},
      {"sloping", {0.01, -0.01, 0.02}, {t, -t, t}},
  };
  struct Point {
    double rho, phi, z;
  };
  const std::vector<Point> points = {{5.0, 0.3, 2.0}, {8.0, 1.0, 0.5}, {3.0, 2.0, 6.0}, {0.0, 0.0, 4.0}, {2.5, -2.4, 1.5}};
  const double len = 0.005;
  const cplx current(0.8, -0.3);
  for (const Element& el : elements) {
    Structure s(1, 0);
    s.segment(el.c[0], el.c[1], el.c[2], el.d[0], el.d[1], el.d[2], len, current);
    s.finite_ground(cplx(1.0, -1e12));
    for (const Point& p : points) {
      const double at[3] = {p.rho * std::cos(p.phi), p.rho * std::sin(p.phi), p.z};
      V3 e = dipoletest::with_image(el.c, el.d, at);
      for (cplx& v : e) v *= len * current;
      const Field want = spherical(e, p.rho, p.phi, p.z);
      const Field got = field(s, p.rho, p.phi, p.z);
      const double tol = 2e-3 * size(want);
      EXPECT_LT(std::abs(got.th - want.th), tol) << el.name << " at " << p.rho << " " << p.phi << " " << p.z;
      EXPECT_LT(std::abs(got.ph - want.ph), tol) << el.name << " at " << p.rho << " " << p.phi << " " << p.z;
      EXPECT_LT(std::abs(got.r - want.r), tol) << el.name << " at " << p.rho << " " << p.phi << " " << p.z;
    }
  }
}

// A small structure over real ground: a vertical and a horizontal wire
// with sine and cosine parts in their currents.
void two_wires(Structure& s) {
  for (int k = 0; k < 3; ++k)
    s.segment(0.0, 0.0, 0.25 + 0.1 * k, 0, 0, 1, 0.1, cplx(0.5, 0.1 * k), cplx(0.2, -0.1), cplx(-0.3, 0.05));
  s.segment(0.15, 0.05, 0.6, 0.6, 0.8, 0, 0.12, cplx(-0.2, 0.4), cplx(0.1, 0.0), cplx(0.05, 0.3));
}

TEST(GroundWaveField, JoinsTheFarFormAtItsOuterLimit) {
  // 1E5 wavelengths still take the ground-wave sum, a little further the
  // far field with plain reflection coefficients; above the horizon the
  // two agree (E R exp(jkR) compared), and the radial part is negligible.
  Structure s(4, 0);
  two_wires(s);
  s.finite_ground(cplx(10.0, -5.0));
  for (double elev_deg : {5.0, 20.0, 45.0, 80.0}) {
    for (double phi : {0.0, 0.9, -2.2}) {
      const double th = (90.0 - elev_deg) * kPi / 180.0;
      auto at = [&](double R) {
        Field f = field(s, R * std::sin(th), phi, R * std::cos(th));
        const cplx n = R * std::exp(kJ * 6.283185308 * R);
        return Field{f.th * n, f.ph * n, f.r * n};
      };
      const Field in = at(1e5 * (1 - 1e-9)), out = at(1e5 * (1 + 1e-9));
      EXPECT_EQ(out.r, cplx(0.0, 0.0));
      const double big = size(out);
      EXPECT_LT(std::abs(in.th - out.th), 1e-3 * big) << elev_deg << " " << phi;
      EXPECT_LT(std::abs(in.ph - out.ph), 1e-3 * big) << elev_deg << " " << phi;
      EXPECT_LT(std::abs(in.r), 1e-3 * big) << elev_deg << " " << phi;
    }
  }
}

TEST(GroundWaveField, WhichFormServes) {
  // The ground-wave sum gives a radial component, the far form none.
  struct Case {
    const char* name;
    int passes;
    cplx eps;
    double rho, z;
    bool ground_wave;
  };
  const std::vector<Case> cases = {
      {"free space", 1, {10.0, -5.0}, 3.0, 1.0, false},
      {"ground denser than |u| = 0.5", 2, {10.0, -5.0}, 3.0, 1.0, true},
      {"ground lighter than |u| = 0.5", 2, {3.9, 0.0}, 3.0, 1.0, false},
      {"ground of |u| = 0.5 exactly", 2, {4.0, 0.0}, 3.0, 1.0, true},
      {"within 1E5 wavelengths", 2, {10.0, -5.0}, 6e4, 8e4 - 1.0, true},
      {"beyond 1E5 wavelengths", 2, {10.0, -5.0}, 6e4, 8e4 + 1.0, false},
  };
  for (const Case& c : cases) {
    Structure s(4, 0);
    two_wires(s);
    s.finite_ground(c.eps);
    s.ctx.gnd.image_passes = c.passes;
    const Field f = field(s, c.rho, 0.5, c.z);
    EXPECT_EQ(f.r != cplx(0.0, 0.0), c.ground_wave) << c.name;
    EXPECT_GT(size(f), 0.0) << c.name;
  }
}

TEST(GroundWaveField, FarFormAtOrBelowZeroHeightIsTakenAtTheHorizon) {
  Structure s(4, 0);
  two_wires(s);
  cplx eth, eph;
  kov::far_field(s.ctx, 3.141592654 / 2.0, 0.7, eth, eph);
  for (double z : {0.0, -1e-30, -2.0}) {
    const double rho = 50.0, R = std::hypot(rho, z);
    const Field f = field(s, rho, 0.7, z);
    const cplx w = std::exp(-kJ * 6.283185308 * R) / R;
    EXPECT_LT(std::abs(f.th - eth * w), 1e-12 * std::abs(eth * w)) << z;
    EXPECT_LT(std::abs(f.ph - eph * w), 1e-12 * std::abs(eth * w)) << z;
  }
}

TEST(GroundWaveField, AVerticalWireGivesAFieldOfRevolution) {
  // No azimuthal field, and the same field at every azimuth.
  Structure s(3, 0);
  for (int k = 0; k < 3; ++k) s.segment(0, 0, 0.1 + 0.1 * k, 0, 0, 1, 0.1, cplx(1.0, 0.2 * k), cplx(0.3, 0), cplx(0, -0.2));
  s.finite_ground(cplx(15.0, -20.0));
  for (auto [rho, z] : {std::pair{2.0, 0.5}, std::pair{300.0, 0.0}, std::pair{0.5, 4.0}}) {
    const Field f0 = field(s, rho, 0.0, z);
    for (double phi : {0.4, 1.9, -2.8}) {
      const Field f = field(s, rho, phi, z);
      EXPECT_LT(std::abs(f.ph), 1e-12 * size(f0)) << rho << " " << z << " " << phi;
      EXPECT_LT(std::abs(f.th - f0.th), 1e-10 * size(f0)) << rho << " " << z << " " << phi;
      EXPECT_LT(std::abs(f.r - f0.r), 1e-10 * size(f0)) << rho << " " << z << " " << phi;
    }
  }
}

TEST(GroundWaveField, PointsWithoutAFiniteFieldGiveFiniteNumbers) {
  // At the origin there is no direction to project on: zero.  A point at
  // the centre of a segment (or of its image) leaves that segment out.
  Structure both(2, 0), other(1, 0);
  both.segment(0.3, 0.0, 0.2, 0, 0, 1, 0.1, cplx(1.0, 0.5));
  both.segment(-0.4, 0.1, 0.5, 1, 0, 0, 0.1, cplx(0.2, -0.7));
  other.segment(-0.4, 0.1, 0.5, 1, 0, 0, 0.1, cplx(0.2, -0.7));
  for (Structure* s : {&both, &other}) s->finite_ground(cplx(10.0, -5.0));
  const Field zero = field(both, 0.0, 0.0, 0.0);
  EXPECT_EQ(size(zero), 0.0);
  for (double z : {0.2, -0.2}) {
    const Field f = field(both, 0.3, 0.0, z), g = field(other, 0.3, 0.0, z);
    EXPECT_TRUE(std::isfinite(size(f))) << z;
    EXPECT_LT(std::abs(f.th - g.th) + std::abs(f.ph - g.ph) + std::abs(f.r - g.r), 1e-12 * size(g)) << z;
  }
  // Patch currents take no part in the ground-wave sum.
  Structure patch(0, 1);
  patch.patch(0, 0, 0.3, 0.01, 1.0, 0.0, 0.0);
  patch.finite_ground(cplx(10.0, -5.0));
  EXPECT_EQ(size(field(patch, 2.0, 0.0, 1.0)), 0.0);
}

}  // namespace
