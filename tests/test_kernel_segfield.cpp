// The field of a segment in x, y, z components: the far form, the dipole
// limit, reciprocity, the ground images, the point on the wire's axis and
// the Sommerfeld ground's entry.
#include <gtest/gtest.h>

#include <array>

#include "common/io.h"
#include "common/runend.h"
#include "deck_runner.h"
#include "test_kernel_util.h"

namespace {

using kt::cplx;

using kt::Field9;
using kt::finite9;
using kt::rel9;
using kt::unit;

Field9 field(kt::Bench& b, const double p[3], double a_obs = 0.0, int offset = 1) {
  kov::seg_field(b.ctx, b.fw, p[0], p[1], p[2], a_obs, offset);
  return kt::parts_of(b.fw.sb);
}

// A very short segment, by its near kernel and by its far form, is the
// Hertzian dipole: the constant part has moment L, the cosine part the
// integral of cos(ks) over the segment, the sine part none.
TEST(KernelSegField, ShortSegmentIsHertzianDipole) {
  kt::Bench b;
  double d[3] = {0.3, -0.5, 0.8};
  unit(d);
  const double c0[3] = {0, 0, 0};
  const double L = 1e-3;
  b.segment(c0, d, L, 1e-5);
  const double pts[][3] = {{0.05, 0.02, 0.0}, {0.1, 0.3, -0.2}, {-0.4, 0.1, 0.6}, {0.9, 0.0, 0.1}};
  for (const auto& p : pts) {
    cplx ek[3], ec[3];
    kt::dipole(d, L, p, ek);
    kt::dipole(d, std::sin(kt::kPi * L) / kt::kPi, p, ec);
    for (double dist : {10.0, 1e-3}) {  // near kernel, then far form
      SCOPED_TRACE(testing::Message()
                   << "p=" << p[0] << "," << p[1] << "," << p[2] << " approx_dist=" << dist);
      b.fw.sb.approx_dist = dist;
      const Field9 f = field(b, p);
      const double tol = dist > 1 ? 1e-3 : 1e-7;
      EXPECT_LT(kt::diff3(f.k, ek), tol * kt::norm3(ek));
      EXPECT_LT(kt::diff3(f.c, ec), tol * kt::norm3(ec));
      EXPECT_LT(kt::norm3(f.s), 1e-3 * kt::norm3(ek));
    }
  }
}

// At the switch distance the far form takes over from the near kernel; the
// step between them is the segment's higher multipoles, about (kL)^2/24
// of the field and shrinking as L^2.
TEST(KernelSegField, FarFormJoinsNearFormAtSwitchDistance) {
  double d[3] = {0.2, 0.4, 0.9};
  unit(d);
  const double c0[3] = {0.1, -0.2, 0.3};
  double prev = 0.0;
  for (double L : {0.2, 0.1, 0.05}) {
    kt::Bench b;
    b.segment(c0, d, L, 0.001);
    const double p[3] = {c0[0] + 0.6, c0[1] + 0.0, c0[2] + 0.8};  // R = 1
    b.fw.sb.approx_dist = 1.01;
    const Field9 nf = field(b, p);
    b.fw.sb.approx_dist = 0.99;
    const Field9 ff = field(b, p);
    const double e =
        std::max(kt::diff3(ff.k, nf.k) / kt::norm3(nf.k), kt::diff3(ff.c, nf.c) / kt::norm3(nf.c));
    EXPECT_LT(e, std::pow(kt::kK * L, 2) / 24.0) << "L=" << L;
    if (prev > 0) {
      EXPECT_GT(prev / e, 3.0) << "L=" << L;
      EXPECT_LT(prev / e, 5.0) << "L=" << L;
    }
    prev = e;
  }
}

// A distance exactly equal to the switch distance takes the far form,
// whose sine part is zero.
TEST(KernelSegField, SwitchDistanceItselfUsesFarForm) {
  kt::Bench b;
  const double c0[3] = {0, 0, 0}, d[3] = {0, 0, 1}, p[3] = {1.0, 0.0, 0.0};
  b.segment(c0, d, 0.1, 0.001);
  b.fw.sb.approx_dist = 1.0;
  const Field9 at = field(b, p);
  EXPECT_EQ(kt::norm3(at.s), 0.0);
  b.fw.sb.approx_dist = std::nextafter(1.0, 2.0);
  const Field9 inside = field(b, p);
  EXPECT_GT(kt::norm3(inside.s), 0.0);
}

// Gauss-Legendre points and weights on [-1, 1].
void gauss_legendre(int n, std::vector<double>& x, std::vector<double>& w) {
  x.resize(n);
  w.resize(n);
  for (int i = 0; i < n; ++i) {
    double z = std::cos(kt::kPi * (i + 0.75) / (n + 0.5));
    for (int it = 0; it < 100; ++it) {
      double p0 = 1.0, p1 = 0.0;
      for (int k = 1; k <= n; ++k) {
        const double p2 = p1;
        p1 = p0;
        p0 = ((2.0 * k - 1.0) * z * p1 - (k - 1.0) * p2) / k;
      }
      const double dp = n * (z * p0 - p1) / (z * z - 1.0);
      const double dz = p0 / dp;
      z -= dz;
      if (std::fabs(dz) < 1e-15) {
        w[i] = 2.0 / ((1.0 - z * z) * dp * dp);
        break;
      }
    }
    x[i] = z;
  }
}

// Reaction of the cosine current of segment A on the constant current of
// segment B, and the reverse: equal by reciprocity, in free space and
// over perfect ground.
TEST(KernelSegField, ReactionIsReciprocal) {
  double dA[3] = {1.0, 0.2, 0.1}, dB[3] = {-0.3, 0.6, 0.7};
  unit(dA);
  unit(dB);
  const double cA[3] = {0.0, 0.0, 0.25}, cB[3] = {0.1, 0.18, 0.3};
  const double LA = 0.2, LB = 0.15;
  std::vector<double> gx, gw;
  gauss_legendre(24, gx, gw);
  for (int passes : {1, 2}) {
    kt::Bench b;
    b.ctx.gnd.image_passes = passes;
    b.ctx.gnd.ground_type = 1;
    // <E_A(cos), J_B(const)>
    b.segment(cA, dA, LA, 0.001);
    cplx ab = 0.0;
    for (size_t i = 0; i < gx.size(); ++i) {
      const double s = 0.5 * LB * gx[i];
      const double p[3] = {cB[0] + s * dB[0], cB[1] + s * dB[1], cB[2] + s * dB[2]};
      const Field9 f = field(b, p);
      ab += 0.5 * LB * gw[i] * (dB[0] * f.c[0] + dB[1] * f.c[1] + dB[2] * f.c[2]);
    }
    // <E_B(const), J_A(cos)>
    b.segment(cB, dB, LB, 0.001);
    cplx ba = 0.0;
    for (size_t i = 0; i < gx.size(); ++i) {
      const double s = 0.5 * LA * gx[i];
      const double p[3] = {cA[0] + s * dA[0], cA[1] + s * dA[1], cA[2] + s * dA[2]};
      const Field9 f = field(b, p);
      ba += 0.5 * LA * gw[i] * std::cos(kt::kK * s) *
            (dA[0] * f.k[0] + dA[1] * f.k[1] + dA[2] * f.k[2]);
    }
    EXPECT_LT(std::abs(ab - ba), 3e-4 * std::abs(ab)) << "passes=" << passes;
  }
}

// Over perfect ground the tangential field vanishes on the ground plane
// and the normal field doubles; above it the field is the direct field
// less that of the segment mirrored in z = 0.
TEST(KernelSegField, PerfectGroundIsDirectPlusImage) {
  double d[3] = {0.6, -0.3, 0.5};
  unit(d);
  const double c0[3] = {0.05, 0.1, 0.3};
  kt::Bench g, fs;
  g.ctx.gnd.image_passes = 2;
  g.ctx.gnd.ground_type = 1;
  g.segment(c0, d, 0.1, 0.002);
  fs.segment(c0, d, 0.1, 0.002);
  for (const auto& p : {std::array<double, 3>{0.2, 0.1, 0.0}, std::array<double, 3>{-0.1, 0.4, 0.0},
                        std::array<double, 3>{1.5, 0.2, 0.0}}) {
    const Field9 f = field(g, p.data());
    const Field9 direct = field(fs, p.data());
    for (auto part : {&Field9::k, &Field9::s, &Field9::c}) {
      const cplx* e = f.*part;
      const cplx* e0 = direct.*part;
      EXPECT_LE(std::abs(e[0]) + std::abs(e[1]), 1e-12 * kt::norm3(e0));
      EXPECT_LE(std::abs(e[2] - 2.0 * e0[2]), 1e-12 * std::abs(e0[2]));
    }
  }
  kt::Bench mirror;
  const double cm[3] = {c0[0], c0[1], -c0[2]}, dm[3] = {d[0], d[1], -d[2]};
  mirror.segment(cm, dm, 0.1, 0.002);
  for (const auto& p : {std::array<double, 3>{0.2, 0.1, 0.25}, std::array<double, 3>{0.0, 0.0, 0.8},
                        std::array<double, 3>{0.7, -0.9, 0.1}}) {
    const Field9 f = field(g, p.data(), 0.001);
    const Field9 a = field(fs, p.data(), 0.001);
    const Field9 m = field(mirror, p.data(), 0.001);
    Field9 sum;
    for (int i = 0; i < 3; ++i) {
      sum.k[i] = a.k[i] - m.k[i];
      sum.s[i] = a.s[i] - m.s[i];
      sum.c[i] = a.c[i] - m.c[i];
    }
    EXPECT_LT(rel9(f, sum), 1e-12);
  }
}

// Reflection-coefficient ground: a ground like free space (eps = 1,
// sigma = 0, u = 1) reflects nothing; a nearly perfect conductor (u -> 0)
// gives the perfect-ground image; straight above the source both
// coefficients take their normal-incidence value (1 - u)/(1 + u).
TEST(KernelSegField, ReflectionCoefficientGroundLimits) {
  double d[3] = {0.5, 0.5, -0.4};
  unit(d);
  const double c0[3] = {0.0, 0.0, 0.2};
  const double pts[][3] = {{0.3, 0.1, 0.25}, {-0.5, 0.8, 0.05}, {2.0, 0.3, 0.6}};
  kt::Bench fs, pg, rc;
  for (kt::Bench* b : {&fs, &pg, &rc}) b->segment(c0, d, 0.12, 0.001);
  pg.ctx.gnd.image_passes = 2;
  pg.ctx.gnd.ground_type = 1;
  rc.ctx.gnd.image_passes = 2;
  rc.ctx.gnd.ground_type = 0;
  for (const auto& p : pts) {
    SCOPED_TRACE(testing::Message() << "p=" << p[0] << "," << p[1] << "," << p[2]);
    rc.ctx.gnd.ground_zrat = 1.0;
    EXPECT_LT(rel9(field(rc, p, 0.001), field(fs, p, 0.001)), 1e-12);
    rc.ctx.gnd.ground_zrat = 1.0 / std::sqrt(cplx(1e12, -1e14));
    EXPECT_LT(rel9(field(rc, p, 0.001), field(pg, p, 0.001)), 1e-5);
  }
  const double above[3] = {0.0, 0.0, 0.9};
  const cplx u = 1.0 / std::sqrt(cplx(10.0, -59.96 * 10.0 * 0.005));
  rc.ctx.gnd.ground_zrat = u;
  const Field9 f = field(rc, above), f0 = field(fs, above), fp = field(pg, above);
  const cplx r = (1.0 - u) / (1.0 + u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_LT(std::abs((f.k[i] - f0.k[i]) - r * (fp.k[i] - f0.k[i])), 1e-12 * kt::norm3(f0.k));
    EXPECT_LT(std::abs((f.c[i] - f0.c[i]) - r * (fp.c[i] - f0.c[i])), 1e-12 * kt::norm3(f0.c));
  }
}

// A radial-wire screen of very low surface impedance makes the ground
// perfect where the path's specular point lies on it, and changes
// nothing beyond its edge.  A source and point both on the ground plane
// still give a finite field.
TEST(KernelSegField, RadialScreenActsOnlyWithinItsRadius) {
  double d[3] = {1.0, 0.0, 0.3};
  unit(d);
  const double c0[3] = {0.0, 0.0, 0.1};
  kt::Bench scr, plain, pg;
  for (kt::Bench* b : {&scr, &plain, &pg}) {
    b->segment(c0, d, 0.1, 0.001);
    b->ctx.gnd.image_passes = 2;
    b->ctx.gnd.ground_zrat = 1.0 / std::sqrt(cplx(4.0, -1.0));
  }
  pg.ctx.gnd.ground_type = 1;
  scr.ctx.gnd.radial_count = 120;
  scr.ctx.gnd.screen_const = cplx(0.0, 1e-9);
  scr.ctx.gnd.screen_rad_n = 0.01;
  scr.ctx.gnd.screen_len_wl = 0.5;
  // Specular points at radius 0.15 (on the screen) and 1.5 (beyond it).
  const double on[3] = {0.3, 0.0, 0.1}, off[3] = {3.0, 0.0, 0.1};
  EXPECT_LT(rel9(field(scr, on), field(pg, on)), 1e-6);
  EXPECT_GT(rel9(field(plain, on), field(pg, on)), 1e-2);
  EXPECT_EQ(rel9(field(scr, off), field(plain, off)), 0.0);

  const double c1[3] = {0.0, 0.0, 0.0}, flat[3] = {0.0, 1.0, 0.0}, p0[3] = {0.2, 0.0, 0.0};
  scr.segment(c1, flat, 0.1, 0.001);
  EXPECT_TRUE(finite9(field(scr, p0)));
}

// A point exactly on the wire's axis, with no observation radius, lies
// where the filament's field is infinite: it is taken on the wire's
// surface, for the segment and for its image, with either kernel.  Past
// the ends (by more than a radius) the axis field stays the filament's.
TEST(KernelSegField, PointOnWireAxisTakesWireRadius) {
  double d[3] = {0.0, 0.6, 0.8};
  const double c0[3] = {0.1, 0.2, 0.3}, L = 0.1, a = 0.002;
  struct Where {
    double s;    // position along the axis from the centre
    bool image;  // on the image's axis below perfect ground
  };
  const Where where[] = {{0.0, false},    {0.02, false}, {0.05, false}, {-0.05, false},
                         {0.0505, false}, {0.0, true},   {-0.05, true}};
  for (int ek : {0, 1}) {
    for (int passes : {1, 2}) {
      kt::Bench b;
      b.ctx.gnd.image_passes = passes;
      b.ctx.gnd.ground_type = 1;
      b.segment(c0, d, L, a);
      b.fw.sb.ext_kernel = ek;
      b.fw.sb.end_cond1 = 1;
      b.fw.sb.end_cond2 = 2;
      for (const Where& w : where) {
        if (w.image && passes == 1) continue;
        SCOPED_TRACE(testing::Message() << "ek=" << ek << " passes=" << passes << " s=" << w.s
                                        << (w.image ? " image" : ""));
        const double p[3] = {c0[0] + w.s * d[0], c0[1] + w.s * d[1],
                             w.image ? -(c0[2] + w.s * d[2]) : c0[2] + w.s * d[2]};
        const Field9 on = field(b, p, 0.0);
        ASSERT_TRUE(finite9(on));
        // Over ground the other pass also sees the radius, a change of
        // order (a / distance)^2.
        EXPECT_LT(rel9(on, field(b, p, a)), passes == 1 ? 1e-10 : 1e-4);
        EXPECT_EQ(b.fw.warnings + b.listing(), "");
      }
    }
  }
  // Beyond the end the field on the axis is the filament's, finite.
  kt::Bench b;
  b.segment(c0, d, L, a);
  const double s = 0.08;
  const double p[3] = {c0[0] + s * d[0], c0[1] + s * d[1], c0[2] + s * d[2]};
  const Field9 f = field(b, p, 0.0);
  ASSERT_TRUE(finite9(f));
  const kov::SegNearField ref = kov::seg_near_field(b.ctx, b.fw, L, s, 0.0, 6.283185308, 1);
  for (int i = 0; i < 3; ++i)
    EXPECT_LT(std::abs(f.k[i] - ref.ezk * d[i]), 1e-12 * std::abs(ref.ezk));
}

// Sommerfeld ground: the ground-integrand words are set (table mode up to
// a squared image distance of 0.95, Norton mode beyond; the observation
// point moved off its wire by the wire's radius, across the image
// segment), and the correction is added without a message.
TEST(KernelSegField, SommerfeldGroundSetsTheIntegrandWords) {
  double d[3] = {0.3, 0.4, 0.5};
  unit(d);
  const double c0[3] = {0.0, 0.0, 0.2};
  struct Case {
    double p[3];
    int mode;
  };
  const double zs = std::sqrt(0.95 - 0.3 * 0.3) - 0.2;  // D^2 just below 0.95
  const Case cases[] = {{{0.3, 0.0, 0.1}, 1},
                        {{0.3, 0.0, zs - 1e-6}, 1},
                        {{0.3, 0.0, zs + 1e-6}, 2},
                        {{2.0, 1.0, 0.4}, 2}};
  for (const Case& c : cases) {
    kt::Bench b;
    b.ctx.gnd.image_passes = 2;
    b.ctx.gnd.ground_type = 2;
    // Tables of zeros, as read from a grid file.
    for (int g = 1; g <= 3; ++g) {
      b.ctx.som.som_r_step(g) = 0.1;
      b.ctx.som.som_th_step(g) = 0.2;
      b.ctx.som.som_r_start(g) = g == 1 ? 0.0 : 0.2;
      b.ctx.som.som_th_start(g) = g == 3 ? 0.6 : 0.0;
      b.ctx.som.som_r_count(g) = g == 1 ? 11 : g == 2 ? 17 : 9;
      b.ctx.som.som_th_count(g) = g == 1 ? 10 : g == 2 ? 5 : 8;
    }
    b.segment(c0, d, 0.1, 0.001);
    const double a_obs = 0.003;
    EXPECT_NO_THROW(kov::seg_field(b.ctx, b.fw, c.p[0], c.p[1], c.p[2], a_obs, 1));
    EXPECT_EQ(b.listing(), "");
    const kov::KernelScratch& ks = b.fw.ks;
    EXPECT_EQ(ks.gi_mode, c.mode);
    const double h = std::hypot(d[0], d[1]);
    EXPECT_DOUBLE_EQ(ks.gi_dir_h, h);
    EXPECT_DOUBLE_EQ(ks.gi_dir_x, d[0] / h);
    EXPECT_DOUBLE_EQ(ks.gi_dir_y, d[1] / h);
    const double m[3] = {ks.gi_obs_x - c.p[0], ks.gi_obs_y - c.p[1], ks.gi_obs_z - c.p[2]};
    const double di[3] = {d[0], d[1], -d[2]};
    const double rp[3] = {c.p[0] - c0[0], c.p[1] - c0[1], c.p[2] + c0[2]};
    EXPECT_NEAR(std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]), a_obs, 1e-15);
    EXPECT_NEAR(m[0] * di[0] + m[1] * di[1] + m[2] * di[2], 0.0, 1e-15);
    EXPECT_NEAR(m[0] * rp[0] + m[1] * rp[1] + m[2] * rp[2], 0.0, 1e-15);
    EXPECT_GE(m[2], 0.0);
  }
}

// A deck over Sommerfeld ground with a grid file made for its ground runs
// through the matrix fill to its end.
TEST(KernelSegField, SommerfeldDeckRunsThroughTheFill) {
  // At 299.8 MHz, GN 2 0 0 0 4 0.001 asks for eps = 4 - j 59.96 * 0.001.
  const cplx eps(4.0, -static_cast<double>(59.96f) * 0.001);
  kov::RecordWriter w;
  for (int i = 0; i < 440 + 340 + 288; ++i) w.c128(0.0);
  w.c128(eps);
  for (double v : {0.02, 0.05, 0.2, 0.15, 0.3, 0.2, 0.0, 0.2, 0.2, 0.0, 0.35, 0.0}) w.f64(v);
  for (int v : {11, 17, 9, 10, 5, 8}) w.i32(v);
  const std::vector<unsigned char>& d = w.data();
  ASSERT_EQ(d.size(), 17224u);
  std::string som(4, '\0');
  for (int k = 0; k < 4; ++k) som[k] = static_cast<char>((17224 >> (8 * k)) & 0xff);
  som += std::string(d.begin(), d.end()) + som.substr(0, 4);

  const std::string deck =
      kovtest::deck({"CE SOMMERFELD", "SZ 5 0", "GW 1 5 0 0 1 0 0 1.5 0.001", "GE 1",
                     "GN 2 0 0 0 4 0.001", "EX 0 1 3 0 1 0", "XQ", "EN"});
  auto r = kovtest::run_program({{"deck.kov", deck}, {"SOM2D.KOV", som}}, "deck.kov\nout.lst\n\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(
      kovtest::has_line(r.listing, std::string(40, ' ') + "FINITE GROUND.  SOMMERFELD SOLUTION"));
  EXPECT_NE(r.listing.find("MATRIX TIMING"), std::string::npos);
  EXPECT_EQ(r.listing.find("NOT AVAILABLE"), std::string::npos);
}

}  // namespace
