// The Sommerfeld ground correction of a current element (table and
// Norton mode) and its integration over the source segment.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/context.h"
#include "common/runend.h"
#include "common/step_lines.h"
#include "fields/sommerfeld.h"
#include "test_som_grid.h"
#include "test_text.h"

namespace {

using kov::cplx;
using Nine = std::array<cplx, 9>;
constexpr double kPi = 3.14159265358979323846;
constexpr double kK = 2.0 * kPi;
const cplx kJ(0.0, 1.0);

struct Probe {
  std::unique_ptr<kov::RunContext> owned = std::make_unique<kov::RunContext>();
  kov::RunContext& ctx = *owned;
  kov::FieldWork fw;

  Probe(const somtest::GridFn& f, cplx eps) {
    ctx.som = somtest::make_tables(f, eps);
    ctx.gnd.image_passes = 2;
    ctx.gnd.ground_type = 2;
    ctx.gnd.ground_zrat = 1.0 / std::sqrt(eps);
    ctx.gnd.som_refl = (eps - 1.0) / (eps + 1.0);
  }
  // Source segment centred at c along the unit direction d.
  void source(const double c[3], const double d[3], double len) {
    kov::SourceBlock& sb = fw.sb;
    sb.src_x = c[0], sb.src_y = c[1], sb.src_z = c[2];
    sb.src_cosx = d[0], sb.src_cosy = d[1], sb.src_cosz = d[2];
    sb.src_len = len;
    sb.src_rad = 1e-4;
  }
  // Observation point and mode, with the source's horizontal direction
  // as the segment field hands it over.
  void observe(const double p[3], int mode) {
    kov::KernelScratch& ks = fw.ks;
    const kov::SourceBlock& sb = fw.sb;
    ks.gi_mode = mode;
    ks.gi_obs_x = p[0], ks.gi_obs_y = p[1], ks.gi_obs_z = p[2];
    const double h = std::hypot(sb.src_cosx, sb.src_cosy);
    if (h < 1e-5) {
      ks.gi_dir_h = 0.0, ks.gi_dir_x = 1.0, ks.gi_dir_y = 0.0;
    } else {
      ks.gi_dir_h = h, ks.gi_dir_x = sb.src_cosx / h, ks.gi_dir_y = sb.src_cosy / h;
    }
  }
  Nine at(double t) {
    cplx e[9];
    kov::ground_integrand(ctx, fw, t, e);
    Nine v;
    for (int i = 0; i < 9; ++i) v[i] = e[i];
    return v;
  }
};

const cplx kA[4] = {{1.0, 2.0}, {3.0, -1.0}, {-2.0, 0.5}, {0.7, 1.1}};

// Tables that depend on the angle only, linearly, so that the value
// tells the angle used.
cplx linear_in_angle(int, int q, double, double th) { return kA[q - 1] * (1.0 + th); }

TEST(GroundIntegrand, TableModeFieldOfVerticalAndHorizontalElements) {
  Probe s(linear_in_angle, {10.0, -5.0});
  struct Case {
    const char* name;
    double c[3], d[3], p[3];
    double t;
    // expected field in units of exp(-jkR2)/R2 given the quantities V1..V4
    std::function<std::array<cplx, 3>(const cplx* v)> field;
  };
  const double cb = std::cos(0.6), sbeta = std::sin(0.6);
  const std::vector<Case> cases = {
      {"vertical element, point off to the side", {0, 0, 0.1}, {0, 0, 1}, {0.3, 0.4, 0.2}, 0.05,
       [](const cplx* v) { return std::array<cplx, 3>{0.6 * v[0], 0.8 * v[0], v[1]}; }},
      {"horizontal element along the offset", {0, 0, 0.1}, {1, 0, 0}, {0.4, 0, 0.2}, -0.1,
       [](const cplx* v) { return std::array<cplx, 3>{v[2], 0.0, -v[0]}; }},
      {"horizontal element across the offset", {0, 0, 0.1}, {0, 1, 0}, {0.4, 0, 0.2}, 0.0,
       [](const cplx* v) { return std::array<cplx, 3>{0.0, -v[3], 0.0}; }},
      // No horizontal offset: the angle is pi/2 and the frame is x, y.
      {"point straight above the element", {0, 0, 0.1}, {cb, sbeta, 0}, {0, 0, 0.3}, 0.0,
       [cb, sbeta](const cplx* v) { return std::array<cplx, 3>{cb * v[2], -sbeta * v[3], -cb * v[0]}; }},
  };
  for (const Case& c : cases) {
    s.source(c.c, c.d, 0.2);
    s.observe(c.p, 1);
    const double xe = c.c[0] + c.t * c.d[0], ye = c.c[1] + c.t * c.d[1], ze = c.c[2] + c.t * c.d[2];
    const double rho = std::hypot(c.p[0] - xe, c.p[1] - ye), zs = c.p[2] + ze;
    const double r2 = std::hypot(rho, zs);
    const double th = rho > 0.0 ? std::atan(zs / rho) : kPi / 2.0;
    cplx v[4];
    for (int q = 0; q < 4; ++q) v[q] = kA[q] * (1.0 + th);
    const cplx g = std::exp(-kJ * kK * r2) / r2;
    const auto f = c.field(v);
    const Nine e = s.at(c.t);
    for (int i = 0; i < 3; ++i) {
      const cplx want = g * f[i];
      EXPECT_LT(std::abs(e[i] - want), 1e-8) << c.name << " component " << i;
      EXPECT_LT(std::abs(e[3 + i] - std::sin(kK * c.t) * want), 1e-8) << c.name << " sine " << i;
      EXPECT_LT(std::abs(e[6 + i] - std::cos(kK * c.t) * want), 1e-8) << c.name << " cosine " << i;
    }
  }
}

TEST(GroundIntegrand, TurningTheProblemAboutTheVerticalTurnsTheField) {
  // The tables depend on distance and angle only, so a rotation of source
  // and point about the z axis rotates the correction with them.
  for (int mode : {1, 2}) {
    Probe s([](int, int q, double r, double th) { return somtest::smooth(q, r, th); }, {10.0, -5.0});
    const double n = std::sqrt(0.6 * 0.6 + 0.48 * 0.48 + 0.64 * 0.64);
    const double c0[3] = {0.1, -0.05, 0.2}, d0[3] = {0.6 / n, 0.48 / n, 0.64 / n};
    const double pt[3] = {mode == 1 ? 0.3 : 1.1, mode == 1 ? 0.2 : 0.5, 0.1};
    s.source(c0, d0, 0.1);
    s.observe(pt, mode);
    for (double t : {-0.05, 0.0, 0.03}) {
      if (mode == 2 && t != 0.0) continue;
      const Nine e0 = s.at(t);
      for (double a : {0.7, 2.0, -2.5}) {
        const double ca = std::cos(a), sa = std::sin(a);
        auto rot = [&](const double v[3], double out[3]) {
          out[0] = ca * v[0] - sa * v[1];
          out[1] = sa * v[0] + ca * v[1];
          out[2] = v[2];
        };
        double c1[3], d1[3], p1[3];
        rot(c0, c1), rot(d0, d1), rot(pt, p1);
        s.source(c1, d1, 0.1);
        s.observe(p1, mode);
        const Nine e1 = s.at(t);
        for (int part = 0; part < 9; part += 3) {
          const cplx x = ca * e0[part] - sa * e0[part + 1], y = sa * e0[part] + ca * e0[part + 1];
          const double scale = std::abs(e0[0]) + std::abs(e0[1]) + std::abs(e0[2]);
          EXPECT_LT(std::abs(e1[part] - x), 1e-10 * scale) << "mode " << mode << " t " << t << " a " << a;
          EXPECT_LT(std::abs(e1[part + 1] - y), 1e-10 * scale) << "mode " << mode << " t " << t << " a " << a;
          EXPECT_LT(std::abs(e1[part + 2] - e0[part + 2]), 1e-10 * scale) << "mode " << mode;
        }
        s.source(c0, d0, 0.1);
        s.observe(pt, mode);
      }
    }
  }
}

TEST(GroundIntegrand, NortonCorrectionVanishesOverAPerfectConductor) {
  // Far from the source the correction is the ground-wave element less
  // the quasi-static image the image pass has counted.  Over a nearly
  // perfect conductor the image is the whole answer, so the correction is
  // small against the image's own field; over real ground it is not.
  struct Geo {
    double c[3], d[3], p[3];
  };
  const double r = 1.0 / std::sqrt(3.0);
  const std::vector<Geo> geos = {
      {{0, 0, 0.3}, {0, 0, 1}, {1.2, 0.3, 0.4}},
      {{0, 0, 0.3}, {1, 0, 0}, {0.9, 0.6, 0.2}},
      {{0.2, 0.1, 0.5}, {r, r, r}, {-0.4, 1.3, 0.6}},
      {{0, 0, 0.8}, {0, 1, 0}, {0.1, 0.0, 0.9}},  // nearly straight above the image
  };
  for (const Geo& g : geos) {
    const double len = 0.1;
    const double zs = g.p[2] + g.c[2];
    const double r2 = std::sqrt((g.p[0] - g.c[0]) * (g.p[0] - g.c[0]) + (g.p[1] - g.c[1]) * (g.p[1] - g.c[1]) + zs * zs);
    ASSERT_GT(r2 * r2, 0.95);
    const double kr = kK * r2;
    const double image = 188.367 * len / r2 * (1.0 + 1.0 / kr + 1.0 / (kr * kr));
    for (cplx eps : {cplx(1.0, -1e12), cplx(10.0, -5.0)}) {
      Probe s([](int, int, double, double) { return cplx(0.0, 0.0); }, eps);
      s.source(g.c, g.d, len);
      s.observe(g.p, 2);
      const Nine e = s.at(0.0);
      const double corr = std::sqrt(std::norm(e[0]) + std::norm(e[1]) + std::norm(e[2]));
      if (eps.imag() < -1e6)
        EXPECT_LT(corr, 1e-4 * image) << g.p[0];
      else
        EXPECT_GT(corr, 1e-2 * image) << g.p[0];
      // The element stands for the whole segment: no sine part, and the
      // cosine part in the ratio of the cosine current's moment.
      const double sinc = std::sin(kPi * len) / (kPi * len);
      for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(e[3 + i], cplx(0.0, 0.0));
        EXPECT_LT(std::abs(e[6 + i] - sinc * e[i]), 1e-8 * corr);
      }
    }
  }
}

// The integral of the integrand over [a, b] by a fine composite Simpson
// rule.
Nine simpson(Probe& s, double a, double b, int panels) {
  Nine sum{};
  const double h = (b - a) / panels;
  for (int k = 0; k <= panels; ++k) {
    const double w = (k == 0 || k == panels) ? 1.0 : (k % 2 ? 4.0 : 2.0);
    const Nine v = s.at(a + k * h);
    for (int i = 0; i < 9; ++i) sum[i] += w * v[i];
  }
  for (cplx& v : sum) v *= h / 3.0;
  return sum;
}

TEST(Rom2, IntegratesTheCorrectionOverTheSegment) {
  Probe s([](int, int q, double r, double th) { return somtest::smooth(q, r, th) / (0.05 + r); }, {10.0, -5.0});
  struct Geo {
    const char* name;
    double c[3], d[3], p[3], len;
  };
  const double r = 1.0 / std::sqrt(2.0);
  const std::vector<Geo> geos = {
      {"vertical, point beside it", {0, 0, 0.15}, {0, 0, 1}, {0.2, 0.1, 0.1}, 0.1},
      {"horizontal, point beyond its end", {0, 0, 0.05}, {1, 0, 0}, {0.12, 0.0, 0.05}, 0.2},
      {"sloping, point close above", {0.0, 0.0, 0.1}, {r, 0, r}, {0.02, 0.01, 0.13}, 0.15},
      // The horizontal frame turns quickly as the element passes the point.
      {"long horizontal, point just beside its middle", {0.0, 0.0, 0.02}, {0, 1, 0}, {0.01, 0.0, 0.03}, 0.4},
  };
  for (const Geo& g : geos) {
    s.source(g.c, g.d, g.len);
    s.observe(g.p, 1);
    const Nine want = simpson(s, -g.len / 2, g.len / 2, 4000);
    cplx got[9];
    kov::rom2(s.ctx, s.fw, -g.len / 2, g.len / 2, got, 0.0);
    const double scale = std::sqrt(std::norm(want[0]) + std::norm(want[1]) + std::norm(want[2]));
    for (int i = 0; i < 9; ++i) EXPECT_LT(std::abs(got[i] - want[i]), 1e-4 * scale) << g.name << " " << i;
  }
}

TEST(Rom2, BackwardIntervalEndsTheRunAndAnEmptyOneGivesZero) {
  Probe s([](int, int q, double r, double th) { return somtest::smooth(q, r, th); }, {10.0, -5.0});
  const double c[3] = {0, 0, 0.1}, d[3] = {0, 0, 1}, p[3] = {0.2, 0, 0.1};
  s.source(c, d, 0.1);
  s.observe(p, 1);
  const std::string lst = kovtest::temp_path("listing.txt");
  ASSERT_TRUE(s.ctx.lst.open_write(lst));
  cplx sums[9];
  bool ended = false;
  try {
    kov::rom2(s.ctx, s.fw, 0.05, -0.05, sums, 0.0);
  } catch (const kov::RunEnd&) {
    ended = true;
  }
  // An interval of no length has nothing to add (and must not loop for
  // ever waiting for its end).
  kov::rom2(s.ctx, s.fw, 0.03, 0.03, sums, 0.0);
  s.ctx.lst.close();
  EXPECT_TRUE(ended);
  EXPECT_EQ(kovtest::read_file(lst), " ERROR - B LESS THAN A IN ROM2\n");
  for (const cplx& v : sums) EXPECT_EQ(v, cplx(0.0, 0.0));
}

TEST(Rom2, AnIntegrandThatNeverSettlesIsLimitedAndReported) {
  // Tables without numbers: no step converges, the finest step is used
  // over the whole segment and each step is reported once, against the
  // run's share of such lines: the first thousand are kept (or printed)
  // and the rest counted.
  for (bool defer : {true, false}) {
    SCOPED_TRACE(defer ? "kept by the call" : "printed");
    Probe s([](int, int, double, double) { return cplx(NAN, 0.0); }, {10.0, -5.0});
    const double c[3] = {0, 0, 0.1}, d[3] = {0, 0, 1}, p[3] = {0.2, 0, 0.1};
    s.source(c, d, 0.1);
    s.observe(p, 1);
    s.fw.defer_warnings = defer;
    const std::string lst = kovtest::temp_path("listing.txt");
    ASSERT_TRUE(s.ctx.lst.open_write(lst));
    cplx sums[9];
    kov::rom2(s.ctx, s.fw, -0.05, 0.05, sums, 0.0);
    s.ctx.lst.close();
    const std::string w = defer ? s.fw.warnings : kovtest::read_file(lst);
    EXPECT_EQ(w.substr(0, w.find('\n') + 1), " ROM2 -- STEP SIZE LIMITED AT Z =-5.00000E-02\n");
    const long long lines = std::count(w.begin(), w.end(), '\n');
    EXPECT_EQ(lines, kov::kStepLineLimit);
    EXPECT_EQ(kovtest::count_of(w, " ROM2 -- STEP SIZE LIMITED AT Z ="), 1000u);
    const long long left_out = defer ? s.fw.step_lines_over : s.ctx.step_lines_unprinted;
    EXPECT_GE(lines + left_out, 65536);
    EXPECT_LE(lines + left_out, 65537);
    if (defer) {
      EXPECT_EQ(kovtest::read_file(lst), "");
    }
    std::filesystem::remove(lst);
  }
}

}  // namespace
