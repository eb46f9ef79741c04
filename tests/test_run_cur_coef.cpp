// Current expansion coefficients: the current of any solution is continuous
// across a junction, the centre current is A + C, and patch currents turn
// into their x, y, z components.
#include <gtest/gtest.h>

#include <cmath>

#include "common/context.h"
#include "results/cur_coef.h"

namespace {

using kov::cplx;

// n collinear segments along z joined end to end, and m patches.
struct WireFixture {
  kov::RunContext ctx;
  kov::Arr<cplx> v;
  // Segments fill the shared tables from index 1 upward and patches from array_dim downward, so n
  // + 2m slots keep them apart: WireFixture(1, 2) gives 5, with the segment at 1 and the patches
  // at 5 and 4.
  WireFixture(int n, int m, double len = 0.05, double rad = 1e-3) {
    auto& g = ctx.geo;
    const int d = n + 2 * m;
    g.array_dim = d;
    g.seg_count = g.cell_seg_count = n;
    g.patch_count = g.cell_patch_count = m;
    for (auto* a : {&g.seg_x, &g.seg_y, &g.seg_z, &g.seg_len, &g.seg_rad, &g.seg_cosx,
                    &g.seg_cosy, &g.patch_t1x, &g.patch_t1y, &g.patch_t1z, &g.patch_t2x,
                    &g.patch_t2y, &g.patch_t2z})
      a->alloc(d);
    g.seg_cosz.alloc(d);
    for (auto* a : {&g.conn_end1, &g.conn_end2, &g.ITAG}) a->alloc(2 * d);
    auto& s = ctx.sol;
    for (auto* a : {&s.cur_const_re, &s.cur_const_im, &s.cur_sin_re, &s.cur_sin_im,
                    &s.cur_cos_re, &s.cur_cos_im})
      a->alloc(d);
    for (int i = 1; i <= n; ++i) {
      // Centres lie half a length in, so neighbours share an end: with len 0.05 the centres 0.025
      // and 0.075 meet at z = 0.05.
      g.seg_z(i) = (i - 0.5) * len;
      g.seg_len(i) = len;
      g.seg_rad(i) = rad;
      g.seg_cosz(i) = 1.0f;
      g.ITAG(i) = 1;
      // End 1 is the lower end and end 2 the upper; 0 marks a free end.
      g.conn_end1(i) = i - 1;
      g.conn_end2(i) = i < n ? i + 1 : 0;
    }
    // The solution holds two entries per patch going in and three coming out, so v needs room
    // beyond n + 2m.
    v.alloc(3 * d);
    ctx.run.wavelength = 1.0;
  }
  cplx coef_a(int i) const { return {ctx.sol.cur_const_re(i), ctx.sol.cur_const_im(i)}; }
  cplx coef_b(int i) const { return {ctx.sol.cur_sin_re(i), ctx.sol.cur_sin_im(i)}; }
  cplx coef_c(int i) const { return {ctx.sol.cur_cos_re(i), ctx.sol.cur_cos_im(i)}; }
  // Current on segment i at s (wavelengths from its centre).
  cplx at(int i, double s) const {
    // Two pi, because s is in wavelengths.
    const double k = 6.283185308;
    return coef_a(i) + coef_b(i) * std::sin(k * s) + coef_c(i) * std::cos(k * s);
  }
};

TEST(RunCurCoef, CurrentIsContinuousAcrossJunctions) {
  WireFixture f(4, 0);
  const cplx amp[4] = {{1.0, 0.2}, {-0.3, 0.7}, {0.5, -0.1}, {0.2, 0.4}};
  for (int i = 1; i <= 4; ++i) f.v(i) = amp[i - 1];
  kov::cur_coef(f.ctx, f.ctx.fw, f.v);
  // Half the default segment length: s = +h on one segment and -h on the next are the same point.
  const double h = 0.025;
  for (int i = 1; i <= 3; ++i) {
    const cplx left = f.at(i, h), right = f.at(i + 1, -h);
    EXPECT_NEAR(std::abs(left - right), 0.0, 1e-9 * std::abs(left)) << "junction " << i;
  }
  // At s = 0 the sine term vanishes and the cosine is 1, leaving A + C, which cur_coef has written
  // over the amplitudes in v.
  for (int i = 1; i <= 4; ++i)
    EXPECT_NEAR(std::abs(f.v(i) - (f.coef_a(i) + f.coef_c(i))), 0.0, 1e-15) << i;
}

TEST(RunCurCoef, IsolatedSegmentKeepsItsOwnAmplitude) {
  WireFixture f(2, 0);
  // Each segment keeps its own link, so both sides of the junction must be cleared.
  f.ctx.geo.conn_end2(1) = 0;  // two separate segments
  f.ctx.geo.conn_end1(2) = 0;
  f.v(1) = cplx(2.0, -1.0);
  f.v(2) = cplx(0.0, 0.0);
  kov::cur_coef(f.ctx, f.ctx.fw, f.v);
  EXPECT_GT(std::abs(f.v(1)), 0.0);
  EXPECT_EQ(f.coef_a(2), cplx(0, 0));
  EXPECT_EQ(f.coef_b(2), cplx(0, 0));
  EXPECT_EQ(f.coef_c(2), cplx(0, 0));
  // The current scales with the amplitude and is symmetric about the centre.
  EXPECT_NEAR(std::abs(f.at(1, 0.02) - f.at(1, -0.02)), 0.0, 1e-12);
}

TEST(RunCurCoef, PatchComponentsFromTheTangents) {
  WireFixture f(1, 2);
  auto& g = f.ctx.geo;
  const int d = g.array_dim;  // 5: patch 1 at 5, patch 2 at 4
  const double t1[2][3] = {{1, 0, 0}, {0, 0.6, 0.8}};
  const double t2[2][3] = {{0, 1, 0}, {1, 0, 0}};
  for (int p = 1; p <= 2; ++p) {
    const int k = d + 1 - p;
    g.patch_t1x(k) = t1[p - 1][0], g.patch_t1y(k) = t1[p - 1][1], g.patch_t1z(k) = t1[p - 1][2];
    g.patch_t2x(k) = t2[p - 1][0], g.patch_t2y(k) = t2[p - 1][1], g.patch_t2z(k) = t2[p - 1][2];
  }
  f.v(1) = 1.0;
  const cplx j1[2] = {{1, 2}, {3, -1}}, j2[2] = {{-2, 0.5}, {0, 4}};
  // Tangential pairs follow the segment: patch 1 in entries 2 and 3, patch 2 in 4 and 5.
  for (int p = 1; p <= 2; ++p) f.v(1 + 2 * p - 1) = j1[p - 1], f.v(1 + 2 * p) = j2[p - 1];
  kov::cur_coef(f.ctx, f.ctx.fw, f.v);
  for (int p = 1; p <= 2; ++p)
    for (int c = 0; c < 3; ++c) {
      // Taken from j1 and j2 because v is overwritten: patch 1's z component lands in entry 4,
      // where patch 2's first amplitude was. For patch 2, y is 0.6 (3 - j) = 1.8 - 0.6j.
      const cplx want = j1[p - 1] * t1[p - 1][c] + j2[p - 1] * t2[p - 1][c];
      EXPECT_NEAR(std::abs(f.v(1 + 3 * (p - 1) + c + 1) - want), 0.0, 1e-15)
          << "patch " << p << " component " << c;
    }
}

TEST(RunCurCoef, SlopeSourceLeavesTheConnectionsAsTheyWere) {
  WireFixture f(3, 0);
  // With zero amplitudes, any current comes from the slope sources alone.
  for (int i = 1; i <= 3; ++i) f.v(i) = 0.0;
  auto& ex = f.ctx.exc;
  ex.qdsrc_applied_count = 2;  // two sources on one segment add up
  ex.qdsrc_applied_seg(1) = 2, ex.qdsrc_applied_volt(1) = 1.0;
  ex.qdsrc_applied_seg(2) = 2, ex.qdsrc_applied_volt(2) = 1.0;
  kov::cur_coef(f.ctx, f.ctx.fw, f.v);
  EXPECT_EQ(f.ctx.geo.conn_end1(2), 1);
  EXPECT_EQ(f.ctx.geo.conn_end2(2), 3);
  const cplx two = f.v(2);
  EXPECT_GT(std::abs(two), 0.0);
  ex.qdsrc_applied_count = 1;
  // The first call left centre currents in v, so it must be zeroed again before the single-source
  // run.
  for (int i = 1; i <= 3; ++i) f.v(i) = 0.0;
  kov::cur_coef(f.ctx, f.ctx.fw, f.v);
  EXPECT_NEAR(std::abs(two - 2.0 * f.v(2)), 0.0, 1e-12 * std::abs(two));
}

}  // namespace
