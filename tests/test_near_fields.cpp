// Near electric and magnetic fields of given currents, against the fields
// physics fixes for them: the Hertzian dipole, the image of perfect ground
// and Maxwell's curl equation.
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "results/nearfield.h"
#include "test_near_support.h"

namespace {

using kov::cplx;
using neartest::kEta;
using neartest::kPi;
using neartest::Structure;
using neartest::Vec;

Vec efield(Structure& s, double x, double y, double z) {
  Vec e;
  kov::near_efield(s.ctx, s.ctx.fw, x, y, z, e.x, e.y, e.z);
  return e;
}
Vec hfield(Structure& s, double x, double y, double z) {
  Vec h;
  kov::near_h_field(s.ctx, s.ctx.fw, x, y, z, h.x, h.y, h.z);
  return h;
}

// A short segment with a uniform current is a Hertzian dipole: its exact
// fields hold at every distance well beyond its length, inside and
// beyond the distance where the kernels switch to the far form.
TEST(NearFields, ShortSegmentIsAHertzianDipole) {
  const double lam = 2.0;          // metres
  const double I = 1.0, L = 0.01;  // amperes, wavelengths
  Structure s(1, 0, lam);
  s.segment(0, 0, 0, 0, 0, 1, L, 1e-5, I / lam);
  const double k = 2 * kPi / lam, Lm = L * lam;
  const cplx j(0, 1);
  for (double r : {0.3, 0.7, 1.5, 4.0}) {
    for (double thd : {30.0, 90.0, 150.0}) {
      for (double phd : {0.0, 60.0}) {
        const double th = thd * kPi / 180, ph = phd * kPi / 180, rm = r * lam;
        const cplx e = std::exp(-j * k * rm);
        const cplx er = kEta * I * Lm * std::cos(th) / (2 * kPi * rm * rm) * (1.0 + 1.0 / (j * k * rm)) * e;
        const cplx et = j * kEta * k * I * Lm * std::sin(th) / (4 * kPi * rm) *
                        (1.0 + 1.0 / (j * k * rm) - 1.0 / (k * rm * k * rm)) * e;
        const cplx hp = j * k * I * Lm * std::sin(th) / (4 * kPi * rm) * (1.0 + 1.0 / (j * k * rm)) * e;
        const double st = std::sin(th), ct = std::cos(th), sp = std::sin(ph), cp = std::cos(ph);
        const Vec want_e{er * st * cp + et * ct * cp, er * st * sp + et * ct * sp, er * ct - et * st};
        const Vec want_h{-hp * sp, hp * cp, 0.0};
        const double x = r * st * cp, y = r * st * sp, z = r * ct;
        SCOPED_TRACE("r=" + std::to_string(r) + " theta=" + std::to_string(thd) + " phi=" + std::to_string(phd));
        EXPECT_LT(neartest::norm(efield(s, x, y, z) - want_e), 2e-3 * neartest::norm(want_e));
        EXPECT_LT(neartest::norm(hfield(s, x, y, z) - want_h), 2e-3 * neartest::norm(want_h));
      }
    }
  }
}

// Far from the dipole E and H form a plane wave: at right angles to each
// other and to the direction of travel, in the ratio of the wave impedance.
TEST(NearFields, FarOutEAndHFormAPlaneWave) {
  Structure s(2, 0);
  s.segment(0, 0, -0.005, 0, 0, 1, 0.01, 1e-4, cplx(0.3, -0.1), cplx(0.02, 0.01), cplx(0.7, 0.2));
  s.segment(0, 0, 0.005, 0, 0, 1, 0.01, 1e-4, cplx(0.3, -0.1), cplx(-0.02, -0.01), cplx(0.7, 0.2));
  for (double thd : {40.0, 90.0, 120.0}) {
    const double th = thd * kPi / 180, r = 200.0;
    const double ux = std::sin(th), uz = std::cos(th);
    const Vec e = efield(s, r * ux, 0, r * uz), h = hfield(s, r * ux, 0, r * uz);
    SCOPED_TRACE("theta=" + std::to_string(thd));
    EXPECT_NEAR(neartest::norm(e) / neartest::norm(h), kEta, 1e-3 * kEta);
    // E . r and H . r are of the order 1/(kr) of the fields themselves.
    EXPECT_LT(std::abs(e.x * ux + e.z * uz), 5e-3 * neartest::norm(e));
    EXPECT_LT(std::abs(h.x * ux + h.z * uz), 5e-3 * neartest::norm(h));
    // E x conj(H) points outward: power flows away from the source.
    const cplx sx = e.y * std::conj(h.z) - e.z * std::conj(h.y);
    const cplx sz = e.x * std::conj(h.y) - e.y * std::conj(h.x);
    EXPECT_GT(sx.real() * ux + sz.real() * uz, 0.99 * neartest::norm(e) * neartest::norm(h));
  }
}

// Over perfect ground the fields are those of the structure and its
// mirror image with reversed horizontal currents, in free space; on the
// ground plane itself the tangential E and the normal H vanish.
TEST(NearFields, PerfectGroundActsAsTheMirrorImage) {
  const double t1[3] = {1, 0, 0}, t2[3] = {0, 1, 0};
  const cplx A(0.4, 0.1), B(0.05, -0.02), C(0.3, 0.2);
  const cplx jx(0.02, 0.01), jy(-0.01, 0.03);
  const double sx = 0.6, sz = 0.8;  // a slanted segment
  Structure g(2, 1);
  g.segment(0.1, 0.2, 0.3, sx, 0, sz, 0.08, 1e-3, A, B, C);
  g.segment(-0.3, 0.0, 0.1, 0, 0, 1, 0.1, 1e-3, C, -B, A);
  g.patch(0.2, -0.3, 0.25, t1, t2, 0.01, jx, jy, 0.0);
  g.perfect_ground();

  Structure f(4, 2);
  f.segment(0.1, 0.2, 0.3, sx, 0, sz, 0.08, 1e-3, A, B, C);
  f.segment(-0.3, 0.0, 0.1, 0, 0, 1, 0.1, 1e-3, C, -B, A);
  f.segment(0.1, 0.2, -0.3, sx, 0, -sz, 0.08, 1e-3, -A, -B, -C);
  f.segment(-0.3, 0.0, -0.1, 0, 0, -1, 0.1, 1e-3, -C, B, -A);
  f.patch(0.2, -0.3, 0.25, t1, t2, 0.01, jx, jy, 0.0);
  f.patch(0.2, -0.3, -0.25, t1, t2, 0.01, -jx, -jy, 0.0);

  const double pts[][3] = {{0.5, 0.4, 0.2}, {-0.2, 0.3, 0.6}, {1.5, -0.7, 0.9}, {0.1, 0.2, 0.05}};
  for (const auto& p : pts) {
    SCOPED_TRACE("point " + std::to_string(p[0]) + " " + std::to_string(p[1]) + " " + std::to_string(p[2]));
    const Vec eg = efield(g, p[0], p[1], p[2]), ef = efield(f, p[0], p[1], p[2]);
    EXPECT_LT(neartest::norm(eg - ef), 1e-9 * neartest::norm(ef));
    const Vec hg = hfield(g, p[0], p[1], p[2]), hf = hfield(f, p[0], p[1], p[2]);
    EXPECT_LT(neartest::norm(hg - hf), 1e-9 * neartest::norm(hf));
  }
  for (const auto& p : {std::pair{0.4, 0.1}, std::pair{-0.3, 0.05}, std::pair{0.2, -0.3}, std::pair{2.0, 1.0}}) {
    SCOPED_TRACE("ground point " + std::to_string(p.first) + " " + std::to_string(p.second));
    const Vec e = efield(g, p.first, p.second, 0.0);
    EXPECT_GT(std::abs(e.z), 0.0);
    EXPECT_LT(std::hypot(std::abs(e.x), std::abs(e.y)), 1e-9 * std::abs(e.z));
    const Vec h = hfield(g, p.first, p.second, 0.0);
    EXPECT_LT(std::abs(h.z), 1e-9 * std::hypot(std::abs(h.x), std::abs(h.y)));
  }
}

// The magnetic field is the curl of the electric field (H = j curl E / (k
// eta)); the difference form used over Sommerfeld ground must agree with
// the magnetic kernels.  The electric field is integrated over the
// segments at every point here: the far form of a segment, a point
// current, differs from the segment's own field by (kL)^2 / 24 already.
TEST(NearFields, CurlOfEMatchesTheMagneticKernels) {
  const double t1[3] = {0, 1, 0}, t2[3] = {0, 0, 1};
  Structure s(2, 1);
  s.ctx.fw.sb.approx_dist = 10.0;
  s.segment(0, 0, 0, 0, 0, 1, 0.1, 1e-3, cplx(0.2, 0.1), cplx(0.03, 0.0), cplx(0.5, -0.2));
  s.segment(0.05, 0.0, 0.05, 1, 0, 0, 0.1, 1e-3, cplx(-0.1, 0.2), cplx(0.0, 0.04), cplx(0.3, 0.1));
  s.patch(-0.3, 0.1, 0.0, t1, t2, 0.02, 0.0, cplx(0.05, 0.01), cplx(-0.02, 0.03));
  const double pts[][3] = {{0.35, 0.2, 0.3}, {-0.1, 0.5, -0.4}, {1.2, 0.8, 0.5}, {0.0, -2.5, 1.0}};
  for (const auto& p : pts) {
    SCOPED_TRACE("point " + std::to_string(p[0]) + " " + std::to_string(p[1]) + " " + std::to_string(p[2]));
    Vec c;
    kov::near_h_curl(s.ctx, s.ctx.fw, p[0], p[1], p[2], c.x, c.y, c.z);
    const Vec h = hfield(s, p[0], p[1], p[2]);
    EXPECT_LT(neartest::norm(c - h), 1e-3 * neartest::norm(h));
  }
}

// A finite ground of very high permittivity reflects like perfect ground.
// Over Sommerfeld ground the magnetic field is the curl of the electric
// field; with patches alone (whose images always use reflection
// coefficients) that curl too must come out as the perfect-ground field.
TEST(NearFields, VeryDenseGroundActsAsPerfectGround) {
  const double t1[3] = {1, 0, 0}, t2[3] = {0, 0.6, 0.8};
  auto build = [&](Structure& s, bool wire) {
    if (wire) s.segment(0.1, 0.2, 0.3, 0.6, 0, 0.8, 0.08, 1e-3, cplx(0.4, 0.1), cplx(0.05, -0.02), cplx(0.3, 0.2));
    s.patch(-0.2, 0.1, 0.25, t1, t2, 0.01, cplx(0.02, 0.01), cplx(-0.01, 0.03), cplx(0.01, 0.0));
  };
  struct Case {
    const char* what;
    bool wire;
    int ground_type;
  } cases[] = {{"reflection coefficients", true, 0}, {"Sommerfeld ground, patch only", false, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Structure dense(1, 1), perfect(1, 1);
    build(dense, c.wire);
    build(perfect, c.wire);
    perfect.perfect_ground();
    dense.ctx.gnd.image_passes = 2;
    dense.ctx.gnd.ground_type = c.ground_type;
    dense.ctx.gnd.ground_zrat = 1.0 / std::sqrt(cplx(1e12, -1e11));
    for (const auto& p : {std::array<double, 3>{0.5, 0.4, 0.2}, std::array<double, 3>{-0.3, -0.2, 0.6}}) {
      const Vec hd = hfield(dense, p[0], p[1], p[2]), hp = hfield(perfect, p[0], p[1], p[2]);
      EXPECT_LT(neartest::norm(hd - hp), 1e-3 * neartest::norm(hp));
      const Vec ed = efield(dense, p[0], p[1], p[2]), ep = efield(perfect, p[0], p[1], p[2]);
      EXPECT_LT(neartest::norm(ed - ep), 1e-4 * neartest::norm(ep));
    }
  }
}

// A point inside a wire takes that wire's radius as its own: the first
// segment whose length (plus a hundredth of a percent) and whose radius
// (times sqrt(0.9)) reach it.
TEST(NearFields, PointsInsideAWireTakeItsRadius) {
  Structure s(3, 0);
  s.segment(0, 0, 0, 0, 0, 1, 0.1, 0.002);
  s.segment(0, 0, 0.1, 0, 0, 1, 0.1, 0.003);
  s.segment(0.001, 0, 0.1, 0, 0, 1, 0.1, 0.004);  // overlaps segment 2
  const double a = 0.002;
  struct Case {
    const char* what;
    double x, y, z, radius;
  } cases[] = {
      {"segment centre", 0, 0, 0, a},
      {"within the length and its hundredth of a percent", 0, 0, -0.5001 * 0.1 + 1e-12, a},
      {"beyond the length", 0, 0, -0.05002, 0.0},
      {"at the radial limit", std::sqrt(0.9) * a * 0.999999, 0, 0.01, a},
      {"beyond the radial limit", std::sqrt(0.9) * a * 1.0001, 0, 0.01, 0.0},
      {"inside two wires", 0.0005, 0, 0.1, 0.003},
      {"inside the third only", 0.004, 0, 0.1, 0.004},
      {"off every wire", 0.5, 0.5, 0.5, 0.0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(kov::wire_interior_radius(s.ctx.geo, c.x, c.y, c.z), c.radius) << c.what;
}

// The extended kernel's end treatment: a free end, a smooth continuation
// (same direction either way round, same radius, or standing upright on
// the ground) and everything else.
TEST(NearFields, ExtendedKernelEndConditions) {
  Structure s(7, 0);
  s.segment(0, 0, 0.05, 0, 0, 1, 0.1, 0.001);     // 1: upright on the ground
  s.segment(0, 0, 0.15, 0, 0, 1, 0.1, 0.001);     // 2: continues 1
  s.segment(0.05, 0, 0.2, 1, 0, 0, 0.1, 0.001);   // 3: bends away from 2
  s.segment(0.15, 0, 0.2, -1, 0, 0, 0.1, 0.001);  // 4: end 2 on end 2 of 3
  s.segment(0.25, 0, 0.2, 1, 0, 0, 0.1, 0.002);   // 5: end 1 on end 1 of 4, twice the radius
  s.segment(1, 1, 0.05, 0.6, 0, 0.8, 0.1, 0.001);  // 6: slanted, on the ground
  s.segment(0, 0.1, 0.1, 0, 0, 1, 0.1, 0.001);    // 7: names 1, which names 2
  auto& g = s.ctx.geo;
  auto join = [&](int i, int e1, int e2) { g.conn_end1(i) = e1, g.conn_end2(i) = e2; };
  join(1, 1, 2);
  join(2, 1, 3);
  join(3, 2, -4);
  join(4, -5, -3);
  join(5, -4, 10003);
  join(6, 6, 0);
  join(7, 1, 0);
  struct Case {
    const char* what;
    int seg, end, want;
  } cases[] = {
      {"upright on the ground", 1, 1, 0},   {"collinear, same radius", 1, 2, 0},
      {"collinear, seen from 2", 2, 1, 0},  {"bend", 2, 2, 2},
      {"bend, seen from 3", 3, 1, 2},       {"reversed collinear", 3, 2, 0},
      {"reversed, seen from 4", 4, 2, 0},   {"change of radius", 4, 1, 2},
      {"change of radius, from 5", 5, 1, 2}, {"on a patch", 5, 2, 2},
      {"slanted on the ground", 6, 1, 2},   {"free end", 6, 2, 1},
      {"one-way link", 7, 1, 2},
  };
  for (const auto& c : cases) EXPECT_EQ(kov::ek_end_condition(g, c.seg, c.end), c.want) << c.what;
}

// With the extended kernel in use the near field near a wire differs from
// the thin-wire field, and the end conditions the fill set are replaced
// by the rule for each segment.
TEST(NearFields, ExtendedKernelChangesTheFieldCloseToAWire) {
  Structure s(2, 0);
  s.segment(0, 0, -0.05, 0, 0, 1, 0.1, 0.01, cplx(0.2, 0.1), cplx(0.02, 0), cplx(0.5, -0.2));
  s.segment(0, 0, 0.05, 0, 0, 1, 0.1, 0.01, cplx(0.2, 0.1), cplx(-0.02, 0), cplx(0.5, -0.2));
  s.ctx.geo.conn_end2(1) = 2;
  s.ctx.geo.conn_end1(2) = 1;
  const Vec thin = efield(s, 0.02, 0, 0.01);
  s.ctx.fw.sb.ext_kernel = 1;
  s.ctx.fw.sb.end_cond1 = s.ctx.fw.sb.end_cond2 = 7;
  const Vec ext = efield(s, 0.02, 0, 0.01);
  EXPECT_GT(neartest::norm(ext - thin), 1e-4 * neartest::norm(thin));
  EXPECT_LT(neartest::norm(ext - thin), 0.5 * neartest::norm(thin));
  EXPECT_EQ(s.ctx.fw.sb.end_cond1, 0);      // segment 2, end 1: continues 1
  EXPECT_EQ(s.ctx.fw.sb.end_cond2, 1);      // segment 2, end 2: free
}

// Without segments the patches alone give the field, without patches the
// segments alone: the two sums simply add.
TEST(NearFields, SegmentAndPatchSumsAdd) {
  const double t1[3] = {1, 0, 0}, t2[3] = {0, 1, 0};
  const cplx A(0.2, 0.1), C(0.5, -0.2), jx(0.05, 0.01), jy(-0.02, 0.03);
  Structure both(1, 1), wire(1, 0), plate(0, 1);
  both.segment(0, 0, 0, 0, 0, 1, 0.1, 1e-3, A, 0.0, C);
  wire.segment(0, 0, 0, 0, 0, 1, 0.1, 1e-3, A, 0.0, C);
  both.patch(0.3, 0, 0.2, t1, t2, 0.02, jx, jy, 0.0);
  plate.patch(0.3, 0, 0.2, t1, t2, 0.02, jx, jy, 0.0);
  const Vec eb = efield(both, 0.2, 0.4, 0.1), ew = efield(wire, 0.2, 0.4, 0.1), ep = efield(plate, 0.2, 0.4, 0.1);
  EXPECT_GT(neartest::norm(ew), 0.0);
  EXPECT_GT(neartest::norm(ep), 0.0);
  EXPECT_LT(neartest::norm(eb - Vec{ew.x + ep.x, ew.y + ep.y, ew.z + ep.z}), 1e-12 * neartest::norm(eb));
  const Vec hb = hfield(both, 0.2, 0.4, 0.1), hw = hfield(wire, 0.2, 0.4, 0.1), hp = hfield(plate, 0.2, 0.4, 0.1);
  EXPECT_LT(neartest::norm(hb - Vec{hw.x + hp.x, hw.y + hp.y, hw.z + hp.z}), 1e-12 * neartest::norm(hb));
}

}  // namespace
