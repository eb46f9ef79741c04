// Far field of segments and patches, checked against closed forms of
// antenna theory, image theory and the equivalences between the ground
// options.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "common/constants.h"
#include "results/farfield.h"
#include "test_pattern_support.h"

namespace {

using kov::cplx;
using pattest::Structure;

constexpr double kPi = 3.14159265358979323846;
constexpr double kEta = 376.73;  // the impedance the far-field factors are built from

struct Field {
  cplx th, ph;
};

Field field(Structure& s, double theta_deg, double phi_deg) {
  Field f;
  kov::far_field(s.ctx, theta_deg * kPi / 180.0, phi_deg * kPi / 180.0, f.th, f.ph);
  return f;
}

void expect_close(cplx got, cplx want, double tol, const char* what) {
  EXPECT_LE(std::abs(got - want), tol * (1.0 + std::abs(want))) << what << ": got " << got << " want " << want;
}

// Directions of the upper half space used by the comparisons.
const std::vector<std::pair<double, double>> kUpper = {
    {0, 0}, {10, 30}, {35, 0}, {45, 90}, {60, 200}, {75, 300}, {89, 45}};

// 2 pi times the integral of the current against exp(-j 2 pi omega s) over
// the segment, by Simpson's rule.
cplx moment_by_quadrature(double omega, double len, cplx a, cplx b, cplx c) {
  const int n = 4000;
  const double h = len / n;
  cplx sum = 0.0;
  for (int k = 0; k <= n; ++k) {
    const double s = -len / 2 + k * h;
    const double w = (k == 0 || k == n) ? 1.0 : (k % 2 ? 4.0 : 2.0);
    const cplx cur = a + b * std::sin(2 * kPi * s) + c * std::cos(2 * kPi * s);
    sum += w * cur * std::exp(cplx(0.0, -2 * kPi * omega * s));
  }
  return 2 * kPi * sum * h / 3.0;
}

TEST(PatternFarField, CurrentMomentMatchesTheIntegralOfTheCurrent) {
  // omega 0 and +-1 take the series forms (broadside, and along the wire).
  for (double len : {0.02, 0.25, 0.5}) {
    for (double omega : {0.0, 1e-9, 0.3, -0.7, 1.0, -1.0, 1.0 - 1e-9}) {
      for (int part = 0; part < 3; ++part) {
        const cplx a = part == 0 ? cplx(1.0, 0.5) : 0.0;
        const cplx b = part == 1 ? cplx(-0.3, 1.0) : 0.0;
        const cplx c = part == 2 ? cplx(0.7, -0.2) : 0.0;
        const cplx got = kov::current_moment(omega, kPi * len, a, b, c);
        const cplx want = moment_by_quadrature(omega, len, a, b, c);
        EXPECT_LE(std::abs(got - want), 1e-7 * (1.0 + std::abs(want)))
            << "len " << len << " omega " << omega << " part " << part << ": " << got << " vs " << want;
      }
    }
  }
}

TEST(PatternFarField, ShortDipoleRadiationResistance) {
  // A short z-directed segment with a uniform current of 1 A radiates
  // R = 80 pi^2 (L / lambda)^2; the field is pure E-theta and uniform in phi.
  const double len = 0.01;
  Structure s(1, 0);
  s.segment(0, 0, 0, 0, 0, 1, len, 1.0);
  const int n = 360;
  double power = 0.0;
  for (int k = 0; k <= n; ++k) {
    const double th = 180.0 * k / n;
    const Field f = field(s, th, 0.0);
    EXPECT_LT(std::abs(f.ph), 1e-12);
    const double w = (k == 0 || k == n) ? 1.0 : (k % 2 ? 4.0 : 2.0);
    power += w * std::norm(f.th) * std::sin(th * kPi / 180.0);
  }
  power *= (kPi / n) / 3.0 * 2 * kPi / (2 * kEta);  // |rE|^2 / (2 eta) over the sphere
  const double resistance = 2 * power;
  EXPECT_NEAR(resistance / (80 * kPi * kPi * len * len), 1.0, 2e-3);

  for (double phi : {0.0, 45.0, 133.0, 270.0}) {
    const Field f = field(s, 60.0, phi);
    expect_close(f.th, field(s, 60.0, 0.0).th, 1e-12, "uniform in phi");
  }
}

TEST(PatternFarField, HalfWaveCosineCurrentGivesTheDipolePattern) {
  // I = cos(ks) over half a wavelength: r E-theta = j (eta / 2 pi) I0
  // cos(pi/2 cos theta) / sin theta.
  Structure s(1, 0);
  s.segment(0, 0, 0, 0, 0, 1, 0.5, 0.0, 0.0, 1.0);
  for (double th : {5.0, 30.0, 60.0, 90.0, 120.0, 170.0}) {
    const double t = th * kPi / 180.0;
    const double want = kEta / (2 * kPi) * std::cos(kPi / 2 * std::cos(t)) / std::sin(t);
    const Field f = field(s, th, 17.0);
    EXPECT_NEAR(std::abs(f.th), want, 1e-5 * want) << th;
  }
  // Along the wire the series forms keep the field finite, and it vanishes.
  const Field axis = field(s, 0.0, 0.0);
  EXPECT_TRUE(std::isfinite(axis.th.real()) && std::isfinite(axis.th.imag()));
  EXPECT_LT(std::abs(axis.th), 1e-9);
}

TEST(PatternFarField, DisplacedSourceTurnsThePhaseByThePathDifference) {
  // A source at c is seen with the extra phase exp(j k r . c).
  const double c[3] = {0.1, -0.2, 0.3};
  Structure at0(1, 0), moved(1, 0);
  at0.segment(0, 0, 0, 0.6, 0, 0.8, 0.05, cplx(0.3, 1.0));
  moved.segment(c[0], c[1], c[2], 0.6, 0, 0.8, 0.05, cplx(0.3, 1.0));
  for (auto [th, ph] : kUpper) {
    const double t = th * kPi / 180.0, p = ph * kPi / 180.0;
    const double rc = std::sin(t) * std::cos(p) * c[0] + std::sin(t) * std::sin(p) * c[1] + std::cos(t) * c[2];
    const cplx turn = std::exp(cplx(0.0, 2 * kPi * rc));
    const Field a = field(at0, th, ph), b = field(moved, th, ph);
    expect_close(b.th, a.th * turn, 1e-8, "E-theta");
    expect_close(b.ph, a.ph * turn, 1e-8, "E-phi");
  }
}

TEST(PatternFarField, PatchCurrentRadiatesLikeTheEquivalentSegment) {
  // A surface current J over an area A is the current element J A.
  Structure seg(1, 0), pat(0, 1);
  seg.segment(0.1, 0.2, 0.05, 1, 0, 0, 0.01, cplx(2.0, -1.0));
  pat.patch(0.1, 0.2, 0.05, 0.01, cplx(2.0, -1.0), 0.0, 0.0);
  for (auto [th, ph] : kUpper) {
    const Field a = field(seg, th, ph), b = field(pat, th, ph);
    // The segment's current is spread over a hundredth of a wavelength.
    expect_close(b.th, a.th, 2e-4, "E-theta");
    expect_close(b.ph, a.ph, 2e-4, "E-phi");
  }
}

// Over perfect ground every element acts with its image: horizontal
// currents reversed, vertical ones kept, at the mirrored position.  An
// image segment drawn along the image current runs its s the other way,
// so its sine part changes sign.
TEST(PatternFarField, PerfectGroundEqualsTheStructureWithItsImage) {
  struct Case {
    const char* name;
    std::function<void(Structure&, bool)> build;  // bool: build the image too
  };
  const std::vector<Case> cases = {
      {"horizontal segment",
       [](Structure& s, bool img) {
         s.segment(0.1, 0.0, 0.2, 1, 0, 0, 0.1, cplx(1.0, 0.2), cplx(0.1, 0.0), cplx(0.3, -0.4));
         if (img) s.segment(0.1, 0.0, -0.2, -1, 0, 0, 0.1, cplx(1.0, 0.2), cplx(-0.1, 0.0), cplx(0.3, -0.4));
       }},
      {"slanted segment",
       [](Structure& s, bool img) {
         s.segment(0.0, 0.1, 0.3, 0.6, 0.0, 0.8, 0.1, cplx(0.5, 0.5), cplx(0.2, 0.1), cplx(0.0, 1.0));
         if (img) s.segment(0.0, 0.1, -0.3, -0.6, 0.0, 0.8, 0.1, cplx(0.5, 0.5), cplx(-0.2, -0.1), cplx(0.0, 1.0));
       }},
      {"patch",
       [](Structure& s, bool img) {
         s.patch(0.1, -0.1, 0.2, 0.02, cplx(1.0, 0.0), cplx(0.5, 0.5), cplx(0.0, 0.3));
         if (img) s.patch(0.1, -0.1, -0.2, 0.02, cplx(-1.0, 0.0), cplx(-0.5, -0.5), cplx(0.0, 0.3));
       }},
  };
  for (const auto& c : cases) {
    Structure over(2, 2), pair(2, 2);
    c.build(over, false);
    c.build(pair, true);
    over.perfect_ground();
    for (auto [th, ph] : kUpper) {
      const Field a = field(over, th, ph), b = field(pair, th, ph);
      expect_close(a.th, b.th, 1e-10, c.name);
      expect_close(a.ph, b.ph, 1e-10, c.name);
    }
  }
}

// Two segments at different heights, used by the ground tests.
void mixed_structure(Structure& s, double lift = 0.0) {
  s.segment(0.0, 0.0, 0.3 + lift, 0, 0, 1, 0.1, cplx(1.0, 0.0), cplx(0.0, 0.2), cplx(0.5, 0.0));
  s.segment(0.2, 0.1, 0.4 + lift, 0.8, 0.6, 0, 0.1, cplx(0.0, 1.0), 0.0, cplx(0.2, 0.2));
}

TEST(PatternFarField, ReflectingEachSegmentEqualsReflectingTheSum) {
  // Where the screen and the cliff take no part, the per-segment image
  // pass of modes 2 to 6 is the plain reflection of modes 0 and 1.
  struct Case {
    int mode;
    double screen_len, edge;
  };
  const std::vector<Case> cases = {{1, 0, 0}, {2, 0, 1e9}, {3, 0, 1e9}, {4, -1, 0}, {5, -1, 1e9}, {6, -1, 1e9}};
  Structure plain(2, 0);
  mixed_structure(plain);
  plain.finite_ground(cplx(12.0, -4.0));
  for (const auto& c : cases) {
    Structure s(2, 0);
    mixed_structure(s);
    s.finite_ground(cplx(12.0, -4.0));
    s.ctx.rp.far_mode = c.mode;
    s.ctx.gnd.screen_len_wl = c.screen_len;
    s.ctx.gnd.cliff_edge_wl = c.edge;
    s.ctx.gnd.cliff_zrat = 1.0 / std::sqrt(cplx(3.0, -0.5));
    for (auto [th, ph] : kUpper) {
      const Field a = field(s, th, ph), b = field(plain, th, ph);
      expect_close(a.th, b.th, 1e-11, "E-theta");
      expect_close(a.ph, b.ph, 1e-11, "E-phi");
    }
  }
}

TEST(PatternFarField, CliffEverywhereEqualsTheStructureRaisedOverTheSecondMedium) {
  // With every reflection point beyond the edge the structure stands over
  // the second medium, whose surface lies the cliff height lower: the same
  // as the structure raised by that height over a plain ground of the
  // second medium, up to the phase of the raise.
  const double h = 0.15;
  const cplx eps2(5.0, -2.0);
  Structure raised(2, 0);
  mixed_structure(raised, h);
  raised.finite_ground(eps2);
  struct Case {
    int mode;
    double edge;  // a circular edge of radius 0 puts every point beyond it
  };
  for (const Case c : {Case{2, -1e9}, Case{3, 0.0}, Case{5, -1e9}, Case{6, 0.0}}) {
    Structure s(2, 0);
    mixed_structure(s);
    s.finite_ground(cplx(15.0, -1.0));
    s.ctx.rp.far_mode = c.mode;
    s.ctx.gnd.screen_len_wl = -1.0;  // no reflection point under the screen
    s.ctx.gnd.cliff_edge_wl = c.edge;
    s.ctx.gnd.cliff_height_wl = h;
    s.ctx.gnd.cliff_zrat = 1.0 / std::sqrt(eps2);
    for (auto [th, ph] : kUpper) {
      const cplx lift = std::exp(cplx(0.0, 2 * kPi * h * std::cos(th * kPi / 180.0)));
      const Field a = field(s, th, ph), b = field(raised, th, ph);
      expect_close(a.th * lift, b.th, 1e-8, "E-theta");
      expect_close(a.ph * lift, b.ph, 1e-8, "E-phi");
    }
  }
}

TEST(PatternFarField, CliffEdgeSplitsTheSegmentsByTheirReflectionPoints) {
  // Straight edge at x = 0.1: seen straight down, the segment at x = 0 is
  // reflected by the near ground and the one at x = 0.2 by the second
  // medium; the sum is the sum of the two cases built separately.
  const cplx eps1(15.0, -1.0), eps2(2.0, -8.0);
  auto build = [&](Structure& s, int which) {
    if (which != 2) s.segment(0.0, 0.0, 0.3, 1, 0, 0, 0.1, cplx(1.0, 0.0));
    if (which != 1) s.segment(0.2, 0.1, 0.4, 0.8, 0.6, 0, 0.1, cplx(0.0, 1.0));
  };
  Structure both(2, 0), near(2, 0), far(2, 0);
  build(both, 0);
  build(near, 1);
  build(far, 2);
  both.finite_ground(eps1);
  both.ctx.rp.far_mode = 2;
  both.ctx.gnd.cliff_edge_wl = 0.1;
  both.ctx.gnd.cliff_zrat = 1.0 / std::sqrt(eps2);
  near.finite_ground(eps1);
  far.finite_ground(eps2);
  // theta = 0: each reflection point lies straight under its segment.
  const Field a = field(both, 0.0, 0.0), b = field(near, 0.0, 0.0), c = field(far, 0.0, 0.0);
  expect_close(a.th, b.th + c.th, 1e-11, "E-theta");
  expect_close(a.ph, b.ph + c.ph, 1e-11, "E-phi");
  // An edge exactly under the second segment still puts it beyond.
  both.ctx.gnd.cliff_edge_wl = 0.2;
  const Field d = field(both, 0.0, 0.0);
  expect_close(d.th, b.th + c.th, 1e-11, "edge on the point");
}

// A vertical segment standing on a finite ground under a radial screen
// of 30 wires.
void screened(Structure& s, double x, double screen_len) {
  s.segment(x, 0.0, 0.0, 0, 0, 1, 0.05, cplx(1.0, 0.0));  // centred on the ground: reflected below itself
  s.finite_ground(cplx(10.0, -3.0));
  s.ctx.rp.far_mode = 4;
  s.ctx.gnd.screen_len_wl = screen_len;
  s.ctx.gnd.screen_rad_n = 30 * 1e-3;
  s.ctx.gnd.screen_const = cplx(0.0, 2367.067 / 30);
}

TEST(PatternFarField, ScreenCentreReflectsLikePerfectGround) {
  // At the hub of the radials the screen impedance vanishes.
  Structure s(1, 0), perfect(1, 0);
  screened(s, 0.0, 0.3);
  perfect.segment(0.0, 0.0, 0.0, 0, 0, 1, 0.05, cplx(1.0, 0.0));
  perfect.perfect_ground();
  for (auto [th, ph] : kUpper) {
    const Field a = field(s, th, ph), b = field(perfect, th, ph);
    expect_close(a.th, b.th, 1e-10, "E-theta");
  }
}

TEST(PatternFarField, ScreenRadiusCountsAsInside) {
  // A reflection point at the screen radius sees the screened ground: the
  // ground of ratio u Zs / (eta u + Zs) with Zs the screen impedance there;
  // just beyond, the bare ground.
  const double x = 0.5;
  Structure on_edge(1, 0), inside_ground(1, 0), beyond(1, 0), bare(1, 0);
  screened(on_edge, x, 0.5);
  screened(beyond, x, 0.5 - 1e-9);
  const cplx u = on_edge.ctx.gnd.ground_zrat;
  const double n = on_edge.ctx.gnd.screen_rad_n;
  const cplx zs = on_edge.ctx.gnd.screen_const * (x + n) * std::log((x + n) / n);
  const cplx us = u * zs / (static_cast<double>(376.73f) * u + zs);
  inside_ground.segment(x, 0.0, 0.0, 0, 0, 1, 0.05, cplx(1.0, 0.0));
  inside_ground.finite_ground(cplx(10.0, -3.0));
  inside_ground.ctx.gnd.ground_zrat = us;
  bare.segment(x, 0.0, 0.0, 0, 0, 1, 0.05, cplx(1.0, 0.0));
  bare.finite_ground(cplx(10.0, -3.0));
  for (double th : {20.0, 50.0, 80.0}) {
    expect_close(field(on_edge, th, 0).th, field(inside_ground, th, 0).th, 1e-9, "on the radius");
    expect_close(field(beyond, th, 0).th, field(bare, th, 0).th, 1e-11, "beyond the radius");
  }
  EXPECT_GT(std::abs(field(on_edge, 50, 0).th - field(bare, 50, 0).th), 1e-3);
}

TEST(PatternFarField, ScreenOverPerfectGroundChangesNothing) {
  // A perfect ground has no screen constants; it reflects as it is.
  Structure s(2, 0), perfect(2, 0);
  mixed_structure(s);
  mixed_structure(perfect);
  s.perfect_ground();
  perfect.perfect_ground();
  s.ctx.rp.far_mode = 4;
  s.ctx.gnd.screen_len_wl = 10.0;  // every point under the screen, constants unset
  for (auto [th, ph] : kUpper) {
    const Field a = field(s, th, ph), b = field(perfect, th, ph);
    expect_close(a.th, b.th, 1e-11, "E-theta");
    expect_close(a.ph, b.ph, 1e-11, "E-phi");
  }
}

TEST(PatternFarField, FreeSpaceIgnoresTheGroundWords) {
  Structure s(2, 1), plain(2, 1);
  for (Structure* t : {&s, &plain}) {
    mixed_structure(*t);
    t->patch(0.0, 0.1, 0.2, 0.01, cplx(0.0, 1.0), 0.0, 0.0);
  }
  s.ctx.rp.far_mode = 6;
  s.ctx.gnd.ground_type = 0;
  s.ctx.gnd.ground_zrat = cplx(NAN, NAN);
  s.ctx.gnd.cliff_zrat = cplx(NAN, NAN);
  s.ctx.gnd.screen_rad_n = 0.0;
  for (auto [th, ph] : {std::pair{30.0, 10.0}, std::pair{120.0, 250.0}}) {
    const Field a = field(s, th, ph), b = field(plain, th, ph);
    expect_close(a.th, b.th, 0.0, "E-theta");
    expect_close(a.ph, b.ph, 0.0, "E-phi");
  }
}

TEST(PatternFarField, EmptyStructureRadiatesNothing) {
  Structure s(0, 0);
  s.perfect_ground();
  const Field f = field(s, 40.0, 10.0);
  EXPECT_EQ(f.th, cplx(0.0));
  EXPECT_EQ(f.ph, cplx(0.0));
}

}  // namespace

// ---------------------------------------------------------------------
// The far field sums its segments' terms eight at a time with the vector
// sine and cosine and with the moment weights shared by segments of one
// direction and length.  It must give the bits of the plain sum, segment
// by segment with the C library's sines and cosines, written out here.

namespace plain {

using kov::cplx;

struct CVec {
  cplx x, y, z;
};
CVec add(const CVec& a, const CVec& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
CVec reflect(const CVec& f, cplx rv, cplx rh, double phx, double phy) {
  const cplx along_phi = (rh - rv) * (phx * f.x + phy * f.y);
  return {rv * f.x + along_phi * phx, rv * f.y + along_phi * phy, -(rv * f.z)};
}
cplx expj(double a) { return {std::cos(a), std::sin(a)}; }

void far_field(kov::RunContext& ctx, double theta, double phi, cplx& e_theta, cplx& e_phi) {
  const kov::GeometryTable& g = ctx.geo;
  const kov::GroundModel& gnd = ctx.gnd;
  const kov::Solution& sol = ctx.sol;
  const int mode = ctx.rp.far_mode;
  const double two_pi = kov::kTwoPi;
  const double st = std::sin(theta), ct = std::cos(theta);
  const double sp = std::sin(phi), cp = std::cos(phi);
  const double rx = st * cp, ry = st * sp, rz = ct;
  const double thx = ct * cp, thy = ct * sp, thz = -st;
  const double phx = -sp, phy = cp;
  const int passes = gnd.image_passes == 2 ? 2 : 1;
  cplx rv_plain{-1.0, 0.0}, rh_plain{-1.0, 0.0};
  if (passes == 2 && gnd.ground_type != 1) kov::refl_coef(gnd.ground_zrat, ct, st * st, rv_plain, rh_plain);
  CVec direct{}, image{};
  for (int pass = 1; pass <= passes; ++pass) {
    const double dirz = pass == 1 ? rz : -rz;
    const bool per_segment = pass == 2 && mode >= 2;
    const bool cliff_mode = mode == 2 || mode == 3 || mode == 5 || mode == 6;
    const bool screen_mode = mode >= 4 && mode <= 6 && gnd.ground_type != 1;
    double tan_t = 0.0, cliff_phase = 0.0;
    cplx rv_cliff{}, rh_cliff{};
    if (per_segment) {
      tan_t = std::tan(theta);
      if (mode != 4) {
        kov::refl_coef(gnd.cliff_zrat, ct, st * st, rv_cliff, rh_cliff);
        cliff_phase = -2.0 * two_pi * gnd.cliff_height_wl * ct;
      }
    }
    CVec& sum = pass == 1 ? direct : image;
    for (int i = 1; i <= g.seg_count; ++i) {
      const double dx = g.seg_cosx(i), dy = g.seg_cosy(i), dz = static_cast<double>(g.seg_cosz(i));
      const double xi = g.seg_x(i), yi = g.seg_y(i), zi = g.seg_z(i);
      const double omega = -(rx * dx + ry * dy + dirz * dz);
      const cplx q = kov::current_moment(omega, kov::kPi * g.seg_len(i), cplx(sol.cur_const_re(i), sol.cur_const_im(i)),
                                         cplx(sol.cur_sin_re(i), sol.cur_sin_im(i)),
                                         cplx(sol.cur_cos_re(i), sol.cur_cos_im(i)));
      double psi = two_pi * (rx * xi + ry * yi + dirz * zi);
      if (!per_segment) {
        const cplx t = q * expj(psi);
        sum = add(sum, {t * dx, t * dy, t * dz});
        continue;
      }
      cplx rv = rv_plain, rh = rh_plain;
      const double xr = xi + zi * tan_t * cp;
      const double yr = yi + zi * tan_t * sp;
      const double rho = std::sqrt(xr * xr + yr * yr);
      double dist = mode == 2 ? xr : rho;
      if (screen_mode && rho <= gnd.screen_len_wl) {
        const double rhop = rho + gnd.screen_rad_n;
        const cplx zs = gnd.screen_const * rhop * std::log(rhop / gnd.screen_rad_n);
        const cplx u = gnd.ground_zrat;
        kov::refl_coef(u * zs / (kov::kEta * u + zs), ct, st * st, rv, rh);
      } else {
        if (mode == 5) dist = xr;
        if (cliff_mode && dist >= gnd.cliff_edge_wl) {
          rv = rv_cliff;
          rh = rh_cliff;
          psi += cliff_phase;
        }
      }
      const cplx t = q * expj(psi);
      sum = add(sum, reflect({t * dx, t * dy, t * dz}, rv, rh, phx, phy));
    }
  }
  CVec s = direct;
  if (passes == 2) s = add(direct, mode >= 2 ? image : reflect(image, rv_plain, rh_plain, phx, phy));
  const cplx f{0.0, -29.97922085};
  CVec e{f * s.x, f * s.y, f * s.z};
  if (g.patch_count >= 1) {
    const auto p1 = kov::patch_far_field(ctx, rx, ry, rz);
    e = add(e, {p1[0], p1[1], p1[2]});
    if (passes == 2) {
      const auto p2 = kov::patch_far_field(ctx, rx, ry, -rz);
      e = add(e, reflect({p2[0], p2[1], p2[2]}, rv_plain, rh_plain, phx, phy));
    }
  }
  e_theta = thx * e.x + thy * e.y + thz * e.z;
  e_phi = phx * e.x + phy * e.y;
}

}  // namespace plain

bool same_bits(cplx a, cplx b) {
  return std::bit_cast<uint64_t>(a.real()) == std::bit_cast<uint64_t>(b.real()) &&
         std::bit_cast<uint64_t>(a.imag()) == std::bit_cast<uint64_t>(b.imag());
}

TEST(PatternFarField, VectorSumHasTheBitsOfThePlainSum) {
  // 29 segments: three straight wires cut evenly (shared shapes), loose
  // segments of their own, one along each axis (series forms when seen
  // end on or broadside), currents of every part; blocks of eight with a
  // short last one.  Then a patch.
  auto build = [](Structure& s) {
    for (int k = 0; k < 9; ++k) s.segment(0.3, -0.2, 0.1 + 0.05 * k, 0, 0, 1, 0.05, cplx(1.0, 0.2 * k), cplx(0.1, -0.3), cplx(0.4, 0.05 * k));
    const double c = std::sqrt(0.5);
    for (int k = 0; k < 7; ++k) s.segment(-0.5 + 0.06 * c * k, 0.4, 0.3 + 0.06 * c * k, c, 0, c, 0.06, cplx(-0.2, 0.7), cplx(0.3 * k, 0.1), cplx(0.0, -0.4));
    for (int k = 0; k < 6; ++k) s.segment(1.1 + 0.04 * k, 0.2, 0.25, 1, 0, 0, 0.04, cplx(0.5, -0.5 * k), 0.0, cplx(0.2, 0.2));
    s.segment(0.0, 0.9, 0.4, 0, 1, 0, 0.1, cplx(0.3, 0.3), cplx(-0.1, 0.0), cplx(0.0, 0.6));
    for (int k = 0; k < 6; ++k) {
      const double a = 0.7 * k + 0.2, b = 0.4 * k - 1.0;
      s.segment(0.2 * k - 0.6, 0.13 * k, 0.05 + 0.11 * k, std::sin(a) * std::cos(b), std::sin(a) * std::sin(b), std::cos(a),
                0.02 + 0.03 * k, cplx(0.1 * k, 1.0), cplx(0.2, -0.1 * k), cplx(-0.3, 0.4));
    }
  };
  struct Case {
    const char* name;
    int ground;  // 0 free space, 1 perfect, 2 finite
    int mode;
    bool patch;
  } cases[] = {
      {"free space", 0, 0, false}, {"free space, patch", 0, 0, true}, {"perfect", 1, 0, false},
      {"finite", 2, 0, true},      {"linear cliff", 2, 2, false},     {"circular cliff", 2, 3, false},
      {"screen", 2, 4, false},     {"screen, linear cliff", 2, 5, false}, {"screen, circular cliff", 2, 6, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Structure s(29, 1);
    build(s);
    if (c.patch) s.patch(0.1, 0.1, 0.5, 0.01, cplx(0.2, 0.1), cplx(-0.1, 0.3), cplx(0.0, 0.05));
    if (c.ground == 1) s.perfect_ground();
    if (c.ground == 2) s.finite_ground(cplx(12.0, -4.0));
    s.ctx.rp.far_mode = c.mode;
    s.ctx.gnd.screen_len_wl = 0.8;
    s.ctx.gnd.screen_rad_n = 30 * 1e-3;
    s.ctx.gnd.screen_const = cplx(0.0, 2367.067 / 30);
    s.ctx.gnd.cliff_edge_wl = 0.4;
    s.ctx.gnd.cliff_height_wl = 0.15;
    s.ctx.gnd.cliff_zrat = 1.0 / std::sqrt(cplx(3.0, -0.5));
    const kov::FarTable table = kov::far_segments(s.ctx);
    EXPECT_LT(table.shapes.size(), table.segs.size());
    for (int it = 0; it <= 24; ++it) {
      for (int ip = 0; ip <= 24; ++ip) {
        const double th = it * kPi / 24.0, ph = ip * 2.0 * kPi / 24.0 + 0.01 * it;
        cplx et, ep, pt, pp;
        kov::far_field(s.ctx, table, th, ph, et, ep);
        plain::far_field(s.ctx, th, ph, pt, pp);
        ASSERT_TRUE(same_bits(et, pt) && same_bits(ep, pp))
            << "theta " << th << " phi " << ph << ": " << et << " " << ep << " vs " << pt << " " << pp;
      }
    }
  }
}
