// The field of a current element over lossy ground (direct wave, space
// wave reflected by the ground, Norton surface wave), checked against
// image theory, reciprocity and the decay of the ground wave.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <vector>

#include "fields/norton.h"
#include "test_norton_dipole.h"

namespace {

using kov::cplx;
using dipoletest::V3;
using dipoletest::kEta;
using dipoletest::kK;
const cplx kJ(0.0, 1.0);

// Source on the z axis at height hs, point at (rho, 0, z): the Norton
// words of both paths, with unit phase factors.
kov::KernelScratch paths(double hs, double z, double rho, cplx eps) {
  kov::KernelScratch ks;
  ks.nw_zdif = z - hs;
  ks.nw_r1 = std::hypot(ks.nw_zdif, rho);
  ks.nw_e1 = std::exp(-kJ * kK * ks.nw_r1);
  ks.nw_zsum = z + hs;
  ks.nw_r2 = std::hypot(ks.nw_zsum, rho);
  ks.nw_e2 = std::exp(-kJ * kK * ks.nw_r2);
  ks.nw_u = 1.0 / std::sqrt(eps);
  ks.nw_u2 = ks.nw_u * ks.nw_u;
  return ks;
}

std::array<cplx, 5> elem(const kov::KernelScratch& ks) {
  cplx e[5];
  kov::ground_wave_elem(ks, e);
  return {e[0], e[1], e[2], e[3], e[4]};
}

// The element on the z axis at height hs and its image.
V3 with_image(double hs, const double d[3], const double p[3]) {
  const double s[3] = {0.0, 0.0, hs};
  return dipoletest::with_image(s, d, p);
}

using dipoletest::norm;

struct Geometry {
  double hs, z, rho;
};

const std::vector<Geometry> kGeometries = {
    {0.3, 0.5, 0.7},  {0.1, 2.0, 0.5}, {1.0, 0.2, 3.0},
    {0.5, 0.5, 10.0}, {0.25, 1.0, 0.0},  // straight above the source
    {1.0, 0.3, 0.0},                      // straight below it
};

TEST(GroundWaveElem, OverAPerfectConductorItIsTheElementAndItsImage) {
  const cplx eps(1.0, -1e12);  // |u| = 1e-6; the ground departs by about u/cos(angle)
  for (const Geometry& g : kGeometries) {
    const auto e = elem(paths(g.hs, g.z, g.rho, eps));
    const double p[3] = {g.rho, 0.0, g.z};  // the radial direction is +x
    const double vz[3] = {0, 0, 1}, vx[3] = {1, 0, 0}, vy[3] = {0, 1, 0};
    const V3 ev = with_image(g.hs, vz, p), eh = with_image(g.hs, vx, p), ea = with_image(g.hs, vy, p);
    const double tol = 1e-4;
    EXPECT_LT(std::abs(e[0] - ev[0]), tol * norm(ev)) << g.hs << " " << g.z << " " << g.rho;
    EXPECT_LT(std::abs(e[1] - ev[2]), tol * norm(ev)) << g.hs << " " << g.z << " " << g.rho;
    EXPECT_LT(std::abs(e[2] - eh[0]), tol * norm(eh)) << g.hs << " " << g.z << " " << g.rho;
    EXPECT_LT(std::abs(e[3] - eh[2]), tol * norm(eh)) << g.hs << " " << g.z << " " << g.rho;
    // The azimuthal value belongs to an element across the radial
    // direction, taken with the opposite sense (the callers weight it so).
    EXPECT_LT(std::abs(e[4] + ea[1]), tol * norm(ea)) << g.hs << " " << g.z << " " << g.rho;
    for (const cplx& v : e) EXPECT_TRUE(std::isfinite(v.real()) && std::isfinite(v.imag()));
  }
}

TEST(GroundWaveElem, VerticalFieldOfARadialElementIsReciprocalToRadialFieldOfAVerticalOne) {
  // p1 . E2(r1) = p2 . E1(r2) with an element along the radial direction
  // at one height and a vertical one at the other: exchanging the heights
  // reverses the radial direction.
  for (cplx eps : {cplx(10.0, -5.0), cplx(4.0, -0.1), cplx(80.0, -300.0)}) {
    for (const Geometry& g : kGeometries) {
      if (g.rho == 0.0) continue;
      const auto a = elem(paths(g.hs, g.z, g.rho, eps));
      const auto b = elem(paths(g.z, g.hs, g.rho, eps));
      EXPECT_LT(std::abs(a[3] + b[0]), 1e-12 * std::abs(a[3])) << eps << " " << g.hs << " " << g.z << " " << g.rho;
    }
  }
}

TEST(GroundWaveElem, GroundWaveFallsAsInverseDistanceNearAndItsSquareFar) {
  // A vertical element and a point both on the ground: at a small
  // numerical distance the field is twice that of the element in free
  // space and falls as 1/R; at a large numerical distance the surface
  // wave takes over and the field falls as 1/R^2.
  struct Case {
    const char* name;
    cplx eps;
    double r;
    double ratio;  // |E(2R)| / |E(R)|
    double tol;
  };
  const std::vector<Case> cases = {
      {"near-perfect ground, |p| ~ 1e-6", {15.0, -1e8}, 100.0, 0.5, 1e-2},
      {"dry ground, |p| ~ 100", {4.0, -0.1}, 200.0, 0.25, 2e-2},
  };
  for (const Case& c : cases) {
    const auto e1 = elem(paths(0.0, 0.0, c.r, c.eps));
    const auto e2 = elem(paths(0.0, 0.0, 2.0 * c.r, c.eps));
    EXPECT_NEAR(std::abs(e2[1]) / std::abs(e1[1]), c.ratio, c.tol * c.ratio) << c.name;
  }
  const auto near = elem(paths(0.0, 0.0, 100.0, {15.0, -1e8}));
  EXPECT_NEAR(std::abs(near[1]) * 100.0 / kEta, 1.0, 1e-2);
}

}  // namespace
