// The excitation vector: voltage sources, plane waves over free space and
// ground, and the current element, checked against fields worked out by
// hand and against symmetries that must hold.
#include <gtest/gtest.h>

#include <cmath>

#include "common/context.h"
#include "common/runend.h"
#include "results/excitation.h"

namespace {

using kov::cplx;

const double kPi = 3.14159265358979;
const double kDeg = kPi / 180.0;

// Segments given by centre and direction, patches by centre and tangents
// (normal t1 x t2).  Lengths in wavelengths.
struct ExcFixture {
  kov::RunContext ctx;
  kov::Arr<cplx> v;
  ExcFixture(int nseg, int npatch) {
    auto& g = ctx.geo;
    const int d = nseg + 2 * npatch;
    g.array_dim = d;
    for (auto* a : {&g.seg_x, &g.seg_y, &g.seg_z, &g.seg_len, &g.seg_rad, &g.seg_cosx,
                    &g.seg_cosy, &g.patch_t1x, &g.patch_t1y, &g.patch_t1z, &g.patch_t2x,
                    &g.patch_t2y, &g.patch_t2z})
      a->alloc(d);
    g.seg_cosz.alloc(d);
    v.alloc(3 * d);
    ctx.run.wavelength = 2.0;
  }
  int seg(double x, double y, double z, double cx, double cy, double cz, double len = 0.05) {
    auto& g = ctx.geo;
    const int i = ++g.seg_count;
    g.seg_x(i) = x, g.seg_y(i) = y, g.seg_z(i) = z;
    g.seg_cosx(i) = cx, g.seg_cosy(i) = cy, g.seg_cosz(i) = static_cast<float>(cz);
    g.seg_len(i) = len;
    g.seg_rad(i) = 1e-3;
    return i;
  }
  void patch(double x, double y, double z, const double t1[3], const double t2[3]) {
    auto& g = ctx.geo;
    const int j = ++g.patch_count;
    const int k = g.array_dim + 1 - j;
    g.seg_x(k) = x, g.seg_y(k) = y, g.seg_z(k) = z;
    g.patch_t1x(k) = t1[0], g.patch_t1y(k) = t1[1], g.patch_t1z(k) = t1[2];
    g.patch_t2x(k) = t2[0], g.patch_t2y(k) = t2[1], g.patch_t2z(k) = t2[2];
    g.seg_cosz(k) = 1.0f;
    g.seg_rad(k) = 0.01;
  }
  // Plane wave (angles in degrees) or current element (params as given).
  void wave(int type, double th, double ph, double eta, double ar = 0.0) {
    kov::FArr<double, 6> p;
    p(1) = th * kDeg, p(2) = ph * kDeg, p(3) = eta * kDeg, p(6) = ar;
    kov::set_excitation(ctx, ctx.fw, p, type, v);
  }
  void element(double x, double y, double z, double alpha, double beta, double m) {
    kov::FArr<double, 6> p;
    p(1) = x, p(2) = y, p(3) = z, p(4) = alpha * kDeg, p(5) = beta * kDeg, p(6) = m;
    kov::set_excitation(ctx, ctx.fw, p, 4, v);
  }
  void ground(int type, cplx zrat = 1.0) {
    ctx.gnd.image_passes = 2;
    ctx.gnd.ground_type = type;
    ctx.gnd.ground_zrat = zrat;
  }
  int n() const { return ctx.geo.seg_count + 2 * ctx.geo.patch_count; }
};

const double kT1[3] = {1, 0, 0}, kT2[3] = {0, 1, 0};

TEST(RunExcitation, VoltageSourcesAndTheLaterSourceWins) {
  ExcFixture f(3, 1);
  f.seg(0, 0, 0, 0, 0, 1, 0.1);
  f.seg(0, 0, 0.1, 0, 0, 1, 0.2);
  f.seg(0, 0, 0.2, 0, 0, 1, 0.1);
  f.patch(1, 1, 1, kT1, kT2);
  for (int i = 1; i <= f.n(); ++i) f.v(i) = cplx(9, 9);  // stale values are cleared
  auto& ex = f.ctx.exc;
  ex.vsrc_count = 3;
  ex.vsrc_seg(1) = 2, ex.vsrc_volt(1) = cplx(1, 0);
  ex.vsrc_seg(2) = 3, ex.vsrc_volt(2) = cplx(0, 2);
  ex.vsrc_seg(3) = 2, ex.vsrc_volt(3) = cplx(4, 0);  // replaces the first
  ex.qdsrc_applied_count = 7;
  kov::FArr<double, 6> p;
  for (int type : {0, -1}) {
    kov::set_excitation(f.ctx, f.ctx.fw, p, type, f.v);
    // -V / (length in metres)
    EXPECT_EQ(f.v(1), cplx(0, 0));
    EXPECT_NEAR(std::abs(f.v(2) - cplx(-4.0 / 0.4, 0)), 0.0, 1e-12);
    EXPECT_NEAR(std::abs(f.v(3) - cplx(0, -2.0 / 0.2)), 0.0, 1e-12);
    EXPECT_EQ(f.v(4), cplx(0, 0));
    EXPECT_EQ(f.v(5), cplx(0, 0));
    EXPECT_EQ(f.ctx.exc.qdsrc_applied_count, 0);
  }
}

// Voltage and current-slope sources in one list are both applied, under
// type 0 as under type 5: the slope source adds its field to the vector
// and is recorded in the applied list.
TEST(RunExcitation, VoltageAndSlopeSourcesAreBothApplied) {
  ExcFixture f(2, 0);
  f.seg(0, 0, 0, 0, 0, 1);
  f.seg(0.2, 0, 0, 0, 0, 1);
  auto& g = f.ctx.geo;
  g.conn_end1.alloc(2 * g.array_dim);  // both segments free at both ends
  g.conn_end2.alloc(2 * g.array_dim);
  f.ctx.fw.sb.approx_dist = 1.0;
  auto& ex = f.ctx.exc;
  ex.vsrc_count = 1;
  ex.vsrc_seg(1) = 1, ex.vsrc_volt(1) = cplx(1, 0);
  ex.qdsrc_count = 1;
  ex.qdsrc_seg(1) = 2, ex.qdsrc_volt(1) = cplx(0, 1);
  kov::FArr<double, 6> p;
  kov::set_excitation(f.ctx, f.ctx.fw, p, 0, f.v);
  const cplx v1 = f.v(1), v2 = f.v(2);
  EXPECT_EQ(ex.qdsrc_applied_count, 1);
  EXPECT_EQ(ex.qdsrc_applied_seg(1), 2);
  EXPECT_EQ(ex.qdsrc_applied_volt(1), cplx(0, 1));
  EXPECT_GT(std::abs(v2), 0.0);                          // the slope source's own field
  EXPECT_GT(std::abs(v1 - cplx(-1.0 / 0.1, 0)), 0.0);    // and its field on segment 1
  kov::set_excitation(f.ctx, f.ctx.fw, p, 5, f.v);
  EXPECT_EQ(ex.qdsrc_applied_count, 1);
  EXPECT_EQ(f.v(1), v1);
  EXPECT_EQ(f.v(2), v2);
}

// A theta-polarised wave arriving along the x axis: E = -z, so a z-directed
// segment at x sees -(E.d) e^(jk x) = e^(j 2 pi x).
TEST(RunExcitation, PlaneWavePhaseAndPolarisation) {
  ExcFixture f(3, 0);
  f.seg(0.25, 0, 0, 0, 0, 1);
  f.seg(0.5, 0, 0.3, 0, 0, 1);
  f.seg(0, 0, 0, 0, 1, 0);  // y-directed: crossed polarisation, no field
  f.wave(1, 90, 0, 0);
  EXPECT_NEAR(std::abs(f.v(1) - cplx(0, 1)), 0.0, 1e-8);
  EXPECT_NEAR(std::abs(f.v(2) - cplx(-1, 0)), 0.0, 1e-8);
  EXPECT_NEAR(std::abs(f.v(3)), 0.0, 1e-12);
  // eta = 90: E along phi-hat = +y at phi = 0.
  f.wave(1, 90, 0, 90);
  EXPECT_NEAR(std::abs(f.v(1)), 0.0, 1e-8);
  EXPECT_NEAR(std::abs(f.v(3) - cplx(-1, 0)), 0.0, 1e-8);
}

TEST(RunExcitation, AxialRatioRules) {
  ExcFixture f(3, 2);
  f.seg(0.1, 0.2, 0.3, 0.6, 0.0, 0.8);
  f.seg(-0.3, 0.1, 0.0, 0.0, 1.0, 0.0);
  f.seg(0.0, 0.0, 0.4, 0.0, 0.0, 1.0);
  f.patch(0.2, -0.1, 0.5, kT1, kT2);
  const double t1[3] = {0, 0, 1}, t2[3] = {0.6, -0.8, 0};
  f.patch(-0.2, 0.3, 0.1, t1, t2);
  f.wave(1, 37, 21, 15, 0.0);
  const kov::Arr<cplx> linear = f.v;
  auto same = [&](const char* what) {
    for (int i = 1; i <= f.n(); ++i)
      EXPECT_NEAR(std::abs(f.v(i) - linear(i)), 0.0, 1e-13) << what << " entry " << i;
  };
  f.wave(1, 37, 21, 15, 0.7);
  same("linear wave with an axial ratio");
  f.wave(2, 37, 21, 15, 0.0);
  same("right-hand wave of axial ratio 0");
  f.wave(3, 37, 21, 15, 0.0);
  same("left-hand wave of axial ratio 0");
  // Circular waves of opposite senses differ.
  f.wave(2, 37, 21, 15, 1.0);
  const cplx r = f.v(1);
  f.wave(3, 37, 21, 15, 1.0);
  EXPECT_GT(std::abs(r - f.v(1)), 0.1);
}

// Over perfect ground at normal incidence the direct and reflected fields
// cancel on the ground plane: a horizontal segment at z = 0 sees nothing,
// and at a quarter wavelength the field doubles.
TEST(RunExcitation, PerfectGroundImage) {
  ExcFixture f(3, 0);
  f.seg(0.3, 0.1, 0.0, 1, 0, 0);
  f.seg(0.0, 0.0, 0.25, 1, 0, 0);
  f.seg(0.0, 0.0, 0.25, 0, 0, 1);
  f.ground(1);
  f.wave(1, 0, 0, 0);
  EXPECT_NEAR(std::abs(f.v(1)), 0.0, 1e-12);
  EXPECT_NEAR(std::abs(f.v(2)), 2.0, 1e-8);
  EXPECT_NEAR(std::abs(f.v(3)), 0.0, 1e-12);
  // A finite ground of huge permittivity behaves as a perfect ground.
  ExcFixture h(1, 0);
  h.seg(0.0, 0.0, 0.25, 1, 0, 0);
  h.ground(0, 1.0 / std::sqrt(cplx(1e12, -1e12)));
  h.wave(1, 0, 0, 0);
  EXPECT_NEAR(std::abs(h.v(1)), 2.0, 1e-5);
  // Free space adds nothing: the field has unit magnitude everywhere.
  ExcFixture fs(1, 0);
  fs.seg(0.0, 0.0, 0.25, 1, 0, 0);
  fs.wave(1, 0, 0, 0);
  EXPECT_NEAR(std::abs(fs.v(1)), 1.0, 1e-12);
}

// The patch entries are s (H . t2) and s (H . t1) with H = k x E / 376.73;
// a wave along -z polarised along x has H along -y (times 1/376.73).
TEST(RunExcitation, PatchEntriesCarryTheMagneticField) {
  ExcFixture f(0, 1);
  f.patch(0, 0, 0, kT1, kT2);
  f.wave(1, 0, 0, 0);  // from +z, E = theta-hat = +x
  EXPECT_NEAR(std::abs(f.v(1) - cplx(-1.0 / 376.73, 0)), 0.0, 1e-9);
  EXPECT_NEAR(std::abs(f.v(2)), 0.0, 1e-15);
}

TEST(RunExcitation, CurrentElement) {
  ExcFixture f(3, 1);
  f.seg(0.0, 0.0, 0.0, 0, 0, 1);  // at the element itself
  f.seg(0.0, 0.0, 0.7, 0, 0, 1);  // on the element's axis
  f.seg(2.0, 1.0, 0.5, 0, 0, 1);
  f.patch(1.0, -1.0, 0.3, kT1, kT2);
  f.element(0, 0, 0, 90, 0, 1e-3);
  EXPECT_EQ(f.v(1), cplx(0, 0));
  EXPECT_TRUE(std::isfinite(f.v(2).real()) && std::isfinite(f.v(2).imag()));
  EXPECT_GT(std::abs(f.v(2)), 0.0);
  const kov::Arr<cplx> free = f.v;
  f.ground(1);
  f.element(0, 0, 0, 90, 0, 1e-3);
  for (int i = 1; i <= f.n(); ++i) EXPECT_EQ(f.v(i), free(i)) << "entry " << i;

  // Far from a z-directed element, broadside, the field is the radiation
  // term: |E| = 59.958 m pi / R (m the moment over the wavelength squared).
  ExcFixture g(1, 0);
  g.seg(200.0, 0.0, 0.0, 0, 0, 1);
  g.element(0, 0, 0, 90, 0, 1.0);
  EXPECT_NEAR(std::abs(g.v(1)) / (59.958 * kPi / 200.0), 1.0, 1e-4);
}

}  // namespace
