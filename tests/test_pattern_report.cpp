// The radiation-pattern report on structures whose currents are set by
// hand: gains against antenna theory, polarisation, range scaling, the
// average power gain, the normalised-gain table, the plot lines and the
// requests that must end the run.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "test_pattern_support.h"

namespace {

using kov::cplx;
using pattest::average_gain;
using kovtest::contains;
using pattest::Entry;
using pattest::norm_rows;
using pattest::Output;
using pattest::report;
using pattest::Row;
using pattest::rows_of;
using pattest::solid_angle_over_pi;
using pattest::Structure;

constexpr double kPi = 3.14159265358979323846;

void grid(Structure& s, double theta0, double dtheta, int ntheta, double phi0, double dphi, int nphi,
          int digits = 0) {
  kov::PatternRequest& rp = s.ctx.rp;
  rp.far_mode = 0;
  rp.rp_theta0 = theta0;
  rp.rp_dtheta = dtheta;
  rp.rp_ntheta = ntheta;
  rp.rp_phi0 = phi0;
  rp.rp_dphi = dphi;
  rp.rp_nphi = nphi;
  rp.rp_axis = digits / 1000;
  rp.rp_norm = digits / 100 % 10;
  rp.rp_gain_kind = digits / 10 % 10;
  rp.rp_avg = digits % 10;
}

// A short z-directed dipole at the origin fed by a voltage source, with
// the input power it radiates by theory: a uniform current I over L
// radiates I^2 40 pi^2 (L / lambda)^2.
constexpr double kShort = 0.01;
void short_dipole(Structure& s, double lambda = 1.0) {
  s.segment(0, 0, 0, 0, 0, 1, kShort, 1.0);
  s.ctx.run.wavelength = lambda;
  s.ctx.exc.exc_type = 0;
  s.ctx.pwr.pat_input_power = 40 * kPi * kPi * kShort * kShort;
}

TEST(PatternReport, ShortDipoleGainFollowsSineSquared) {
  Structure s(1, 0);
  short_dipole(s);
  grid(s, 0, 15, 13, 0, 45, 3);
  const auto rows = rows_of(report(s).listing);
  ASSERT_EQ(rows.size(), 39u);
  for (const Row& r : rows) {
    // 1.5 sin^2(theta): 1.76 dBi at broadside.
    const double st = std::sin(r.theta * kPi / 180);
    const double want = st < 1e-6 ? -999.99 : 10 * std::log10(1.5 * st * st);
    EXPECT_NEAR(r.total, want, 0.01) << r.theta << " " << r.phi;
    EXPECT_NEAR(r.gain1, want, 0.01);  // all of it in the major axis
    EXPECT_NEAR(r.gain2, -999.99, 1e-9);  // no cross-polarised part
    EXPECT_EQ(r.axial, 0.0);
    if (st > 1e-6) {
      EXPECT_EQ(r.sense, "LINEAR");
    }
    EXPECT_LT(r.mag_p, 1e-30);
  }
  EXPECT_NEAR(rows[6].total, 1.76, 1e-9);
}

TEST(PatternReport, HalfWaveDipolePeakGain) {
  // Half a wavelength with the current cos(ks): 73.08 ohms at the current
  // maximum, 2.15 dBi broadside.
  Structure s(1, 0);
  s.segment(0, 0, 0, 0, 0, 1, 0.5, 0.0, 0.0, 1.0);
  s.ctx.exc.exc_type = 0;
  s.ctx.run.wavelength = 1.0;
  s.ctx.pwr.pat_input_power = 0.5 * 73.08;
  grid(s, 90, 0, 1, 0, 0, 1);
  const auto rows = rows_of(report(s).listing);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_NEAR(rows[0].total, 2.15, 0.006);
}

TEST(PatternReport, AveragePowerGainOfALosslessDipoleIsOne) {
  // The whole sphere on a 5-degree grid, phi from 0 to 360 inclusive.
  Structure s(1, 0);
  short_dipole(s);
  grid(s, 0, 5, 37, 0, 5, 73, 1);
  const Output out = report(s);
  EXPECT_NEAR(average_gain(out.listing), 1.0, 0.005);
  EXPECT_DOUBLE_EQ(solid_angle_over_pi(out.listing), 4.0);
  EXPECT_EQ(rows_of(out.listing).size(), 37u * 73u);
}

TEST(PatternReport, MonopoleOverPerfectGround) {
  // A short element standing on a perfect ground and its image make a
  // dipole of twice the length fed with the same current, radiating into
  // half the space: half that dipole's power, 3 dB more gain, and an
  // average of 2 over the upper half space.
  Structure s(1, 0);
  s.segment(0, 0, kShort / 2, 0, 0, 1, kShort, 1.0);
  s.perfect_ground();
  s.ctx.exc.exc_type = 0;
  s.ctx.run.wavelength = 1.0;
  s.ctx.pwr.pat_input_power = 0.5 * 40 * kPi * kPi * (2 * kShort) * (2 * kShort);
  grid(s, 0, 5, 19, 0, 10, 37, 1);
  const Output out = report(s);
  const auto rows = rows_of(out.listing);
  ASSERT_FALSE(rows.empty());
  double peak = -1e9;
  for (const Row& r : rows) peak = std::max(peak, r.total);
  EXPECT_NEAR(peak, 1.76 + 3.01, 0.011);
  EXPECT_NEAR(average_gain(out.listing), 2.0, 0.01);
  EXPECT_DOUBLE_EQ(solid_angle_over_pi(out.listing), 2.0);
}

TEST(PatternReport, GroundSkipsDirectionsBelowTheHorizon) {
  // theta from 0 to 180 over ground: rows stop at 90 for every phi, and
  // the normalised table holds the computed directions with their angles.
  Structure s(1, 0);
  s.segment(0, 0, 0.05, 0, 0, 1, kShort, 1.0);
  s.perfect_ground();
  s.ctx.exc.exc_type = 0;
  s.ctx.pwr.pat_input_power = 1.0;
  grid(s, 0, 30, 7, 0, 90, 2, 500);
  const Output out = report(s);
  const auto rows = rows_of(out.listing);
  ASSERT_EQ(rows.size(), 8u);
  for (size_t k = 0; k < rows.size(); ++k) {
    EXPECT_EQ(rows[k].theta, 30.0 * (k % 4));
    EXPECT_EQ(rows[k].phi, 90.0 * (k / 4));
  }
  const auto table = norm_rows(out.listing);
  ASSERT_EQ(table.size(), 3u);  // 8 entries: columns of 3, 3 and 2
  const Entry first = table[0][1], last = table[1][2];
  EXPECT_EQ(first.theta, 90.0);  // entry 4
  EXPECT_EQ(first.phi, 0.0);
  EXPECT_EQ(last.theta, 90.0);  // entry 8
  EXPECT_EQ(last.phi, 90.0);
  EXPECT_EQ(table[2].size(), 2u);
}

TEST(PatternReport, RangeDividesTheFieldAndTurnsItsPhase) {
  // At a range R the field is the field times 1/R with the phase -kR.
  const double lambda = 2.0, range = 1234.5;  // R = 617.25 wavelengths
  Structure bare(1, 0), ranged(1, 0);
  for (Structure* s : {&bare, &ranged}) {
    s->segment(0.1, 0.0, 0.0, 0.6, 0.0, 0.8, 0.05, cplx(0.2, 0.7));
    s->ctx.exc.exc_type = 0;
    s->ctx.run.wavelength = lambda;
    s->ctx.pwr.pat_input_power = 1.0;
    grid(*s, 10, 40, 4, 30, 0, 1);
  }
  ranged.ctx.rp.rp_range = range;
  const Output a = report(bare), b = report(ranged);
  EXPECT_FALSE(contains(a.listing, "RANGE="));
  EXPECT_TRUE(contains(b.listing, "RANGE= 1.234500E+03 METERS"));
  EXPECT_TRUE(contains(b.listing, "EXP(-JKR)/R= 8.10045E-04 AT PHASE -90.00 DEGREES"));
  const auto ra = rows_of(a.listing), rb = rows_of(b.listing);
  ASSERT_EQ(ra.size(), 4u);
  ASSERT_EQ(rb.size(), 4u);
  for (size_t k = 0; k < ra.size(); ++k) {
    EXPECT_NEAR(rb[k].mag_t, ra[k].mag_t / range, 1e-5 * ra[k].mag_t / range);
    EXPECT_NEAR(rb[k].mag_p, ra[k].mag_p / range, 1e-5 * ra[k].mag_p / range);
    EXPECT_NEAR(rb[k].pha_t, ra[k].pha_t - 90.0, 0.011);
    EXPECT_NEAR(rb[k].pha_p, ra[k].pha_p - 90.0, 0.011);
    EXPECT_EQ(rb[k].total, ra[k].total);  // gains do not depend on the range
  }
}

TEST(PatternReport, CrossedDipolesInQuadratureAreCircular) {
  // Currents along x and y with y lagging by 90 degrees rotate from x to
  // y: right-hand circular along +z.  Flipping the phase turns the sense.
  struct Case {
    cplx iy;
    const char* sense;
  };
  for (const Case c : {Case{cplx(0, -1), " RIGHT"}, Case{cplx(0, 1), " LEFT "}}) {
    Structure s(2, 0);
    s.segment(0, 0, 0, 1, 0, 0, kShort, 1.0);
    s.segment(0, 0, 0, 0, 1, 0, kShort, c.iy);
    s.ctx.exc.exc_type = 0;
    s.ctx.pwr.pat_input_power = 1e-3;
    grid(s, 0, 0, 1, 0, 0, 1);
    const auto rows = rows_of(report(s).listing);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].sense, c.sense);
    EXPECT_NEAR(rows[0].axial, 1.0, 1e-5);
    EXPECT_NEAR(rows[0].gain1, rows[0].total - 3.01, 0.011);
    EXPECT_NEAR(rows[0].gain2, rows[0].total - 3.01, 0.011);
  }
}

TEST(PatternReport, InPhaseCrossedDipolesAreLinearAtTheirTilt) {
  Structure s(2, 0);
  s.segment(0, 0, 0, 1, 0, 0, kShort, 1.0);
  s.segment(0, 0, 0, 0, 1, 0, kShort, 1.0);
  s.ctx.exc.exc_type = 0;
  s.ctx.pwr.pat_input_power = 1e-3;
  grid(s, 0, 0, 1, 0, 0, 1, 1000);  // vertical and horizontal columns
  const auto rows = rows_of(report(s).listing);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].sense, "LINEAR");
  EXPECT_NEAR(rows[0].tilt, 45.0, 0.006);
  EXPECT_NEAR(rows[0].axial, 0.0, 1e-5);
  // Equal parts along theta-hat (x) and phi-hat (y).
  EXPECT_NEAR(rows[0].gain1, rows[0].total - 3.01, 0.011);
  EXPECT_NEAR(rows[0].gain2, rows[0].total - 3.01, 0.011);
}

TEST(PatternReport, NoFieldPrintsFloorGainsAndABlankSense) {
  Structure s(1, 0);
  s.segment(0, 0, 0, 0, 0, 1, kShort, 0.0);
  s.ctx.exc.exc_type = 0;
  s.ctx.pwr.pat_input_power = 1.0;
  grid(s, 45, 0, 1, 0, 0, 1);
  const auto rows = rows_of(report(s).listing);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].sense, "      ");
  EXPECT_NEAR(rows[0].total, -999.99, 1e-9);
  EXPECT_EQ(rows[0].axial, 0.0);
  EXPECT_EQ(rows[0].tilt, 0.0);
}

TEST(PatternReport, DirectiveGainDiscountsTheLosses) {
  // Half the input power lost: directive gains 3 dB above the power gains;
  // the average stays the power gain (the efficiency).
  Structure a(1, 0), b(1, 0);
  for (Structure* s : {&a, &b}) {
    short_dipole(*s);
    s->ctx.pwr.pat_input_power *= 2;
    s->ctx.pwr.struct_loss = 0.3 * s->ctx.pwr.pat_input_power;
    s->ctx.pwr.pat_network_loss = 0.2 * s->ctx.pwr.pat_input_power;
  }
  grid(a, 0, 10, 19, 0, 10, 37, 1);
  grid(b, 0, 10, 19, 0, 10, 37, 11);
  const Output pa = report(a), pb = report(b);
  EXPECT_TRUE(contains(pa.listing, "    - POWER GAINS -"));
  EXPECT_TRUE(contains(pb.listing, "- DIRECTIVE GAINS -"));
  const auto ra = rows_of(pa.listing), rb = rows_of(pb.listing);
  ASSERT_EQ(ra.size(), rb.size());
  EXPECT_NEAR(ra[9].total, 1.76 - 3.01, 0.011);
  EXPECT_NEAR(rb[9].total, 1.76, 0.006);
  EXPECT_NEAR(average_gain(pa.listing), 0.5, 0.005);
  EXPECT_EQ(average_gain(pa.listing), average_gain(pb.listing));
}

TEST(PatternReport, PlaneWaveGainFactor) {
  // Gains of scattering are 4 pi |E|^2 per unit incident power density:
  // a linear wave of unit field whatever its axial ratio, an elliptic one
  // carrying 1 + AR^2 times as much.
  struct Case {
    int type;
    double ar;
    double offset_db;  // against the linear wave
  };
  const double ref = [] {
    Structure s(1, 0);
    s.segment(0, 0, 0, 0, 0, 1, kShort, 1.0);
    s.ctx.exc.exc_type = 1;
    grid(s, 90, 0, 1, 0, 0, 1);
    const auto rows = rows_of(report(s).listing);
    return rows.empty() ? NAN : rows[0].total;
  }();
  // 4 pi |E|^2 with |E| = 188.4 L: the cross section of the element.
  const double e = 376.73 / 2 * kShort;
  EXPECT_NEAR(ref, 10 * std::log10(4 * kPi * e * e), 0.006);
  for (const Case c : {Case{1, 0.0, 0.0}, Case{1, 2.0, 0.0}, Case{2, 2.0, -10 * std::log10(5.0)},
                       Case{3, 0.5, -10 * std::log10(1.25)}}) {
    for (int kind : {0, 1}) {  // the gain-kind digit changes nothing here
      Structure s(1, 0);
      s.segment(0, 0, 0, 0, 0, 1, kShort, 1.0);
      s.ctx.exc.exc_type = c.type;
      s.ctx.exc.exc_f6 = c.ar;
      s.ctx.pwr.struct_loss = 123.0;
      grid(s, 90, 0, 1, 0, 0, 1, 10 * kind);
      const auto rows = rows_of(report(s).listing);
      ASSERT_EQ(rows.size(), 1u);
      EXPECT_NEAR(rows[0].total, ref + c.offset_db, 0.006) << c.type << " AR " << c.ar << " kind " << kind;
    }
  }
}

TEST(PatternReport, CurrentElementGainsDoNotDependOnTheScale) {
  // The elementary source of moment F6 (ampere metres) induces currents
  // proportional to F6 / lambda^2 on a structure measured in wavelengths.
  // Scaling the whole problem (size and wavelength by s) keeps the gains.
  const double f6 = 0.02;
  std::vector<double> totals;
  for (double lambda : {1.0, 3.0, 0.25}) {
    Structure s(2, 0);
    const double m = f6 / (lambda * lambda);
    s.segment(0, 0, 0.2, 0, 0, 1, 0.1, m * cplx(0.3, 0.1), 0.0, m * cplx(0.5, -0.2));
    s.segment(0.3, 0, 0.2, 1, 0, 0, 0.1, m * cplx(0.0, 0.4));
    s.ctx.run.wavelength = lambda;
    s.ctx.exc.exc_type = 4;
    s.ctx.exc.exc_f6 = f6;
    s.ctx.pwr.pat_input_power = 999.0;  // replaced by the element's own power
    grid(s, 30, 30, 3, 0, 0, 1);
    const auto rows = rows_of(report(s).listing);
    ASSERT_EQ(rows.size(), 3u);
    for (const Row& r : rows) totals.push_back(r.total);
    // 40 pi^2 (F6 / lambda)^2: the power the element radiates.
    EXPECT_NEAR(s.ctx.pwr.pat_input_power, 40 * kPi * kPi * f6 * f6 / (lambda * lambda),
                1e-3 * s.ctx.pwr.pat_input_power);
  }
  for (size_t k = 3; k < totals.size(); ++k) EXPECT_EQ(totals[k], totals[k % 3]) << k;
}

TEST(PatternReport, NormalisedTableReadsDownThreeColumns) {
  struct Case {
    int n;
    std::vector<std::vector<int>> rows;  // entry numbers, row by row
  };
  const std::vector<Case> cases = {
      {1, {{1}}}, {3, {{1, 2, 3}}}, {4, {{1, 3, 4}, {2}}}, {5, {{1, 3, 5}, {2, 4}}}, {7, {{1, 4, 6}, {2, 5, 7}, {3}}}};
  for (const Case& c : cases) {
    Structure s(1, 0);
    short_dipole(s);
    grid(s, 0, 10, c.n, 0, 0, 1, 500);
    const Output out = report(s);
    const auto table = norm_rows(out.listing);
    ASSERT_EQ(table.size(), c.rows.size()) << c.n;
    for (size_t r = 0; r < table.size(); ++r) {
      ASSERT_EQ(table[r].size(), c.rows[r].size()) << c.n;
      for (size_t k = 0; k < table[r].size(); ++k)
        EXPECT_EQ(table[r][k].theta, 10.0 * (c.rows[r][k] - 1)) << c.n << " row " << r;
    }
  }
}

TEST(PatternReport, NormalisedTableKeepsEveryDirectionOfASmallStructure) {
  // One segment and 91 directions: every direction is listed and the
  // factor is the maximum over all of them (theta 90 is direction 46).
  Structure s(1, 0);
  short_dipole(s);
  grid(s, 0, 2, 91, 0, 0, 1, 100);
  const Output out = report(s);
  const auto table = norm_rows(out.listing);
  ASSERT_EQ(table.size(), 31u);
  size_t entries = 0;
  for (const auto& row : table) entries += row.size();
  EXPECT_EQ(entries, 91u);
  EXPECT_TRUE(contains(out.listing, "NORMALIZATION FACTOR =     1.76 DB"));
  EXPECT_EQ(table[14][1].theta, 90.0);  // entry 46: column 2, row 15
  EXPECT_NEAR(table[14][1].gain, 0.0, 1e-9);
}

TEST(PatternReport, NormalisedGridBeyondAnyMemoryEndsAsLackOfMemory) {
  Structure s(1, 0);
  short_dipole(s);
  grid(s, 0, 1e-9, 2000000000, 0, 1e-9, 2000000000, 100);
  EXPECT_THROW(kov::rdpat(s.ctx), std::bad_alloc);
}

TEST(PatternReport, NormalisationFactorIsTheMaximumOrTheGivenGain) {
  Structure a(1, 0), b(1, 0);
  for (Structure* s : {&a, &b}) {
    short_dipole(*s);
    grid(*s, 0, 30, 7, 0, 0, 1, 300);  // vertical gain
  }
  b.ctx.rp.rp_gain_norm = 10.0;
  const Output oa = report(a), ob = report(b);
  EXPECT_TRUE(contains(oa.listing, "   VERTICAL GAIN"));
  EXPECT_TRUE(contains(oa.listing, "NORMALIZATION FACTOR =     1.76 DB"));
  EXPECT_TRUE(contains(ob.listing, "NORMALIZATION FACTOR =    10.00 DB"));
  const auto ta = norm_rows(oa.listing), tb = norm_rows(ob.listing);
  ASSERT_EQ(ta.size(), 3u);
  EXPECT_NEAR(ta[0][1].gain, 0.0, 1e-9);  // theta 90: the maximum
  EXPECT_NEAR(ta[1][1].gain, 20 * std::log10(std::sin(kPi / 3)), 0.011);
  EXPECT_NEAR(tb[0][1].gain, 1.76 - 10.0, 0.006);
}

TEST(PatternReport, AverageOnlyPrintsNoRows) {
  Structure s(1, 0);
  short_dipole(s);
  grid(s, 0, 10, 19, 0, 30, 13, 502);
  const Output out = report(s, 3, 1, 1, 3);
  EXPECT_TRUE(rows_of(out.listing).empty());
  EXPECT_NEAR(average_gain(out.listing), 1.0, 0.01);
  EXPECT_FALSE(norm_rows(out.listing).empty());
  EXPECT_TRUE(out.plot.empty());
}

TEST(PatternReport, ZeroStepAverageShowsZero) {
  Structure s(1, 0);
  short_dipole(s);
  grid(s, 0, 10, 19, 0, 0, 3, 1);  // three times the same phi
  const Output out = report(s);
  EXPECT_EQ(average_gain(out.listing), 0.0);
  EXPECT_EQ(solid_angle_over_pi(out.listing), 0.0);
}

TEST(PatternReport, PlotLinesFollowTheSelection) {
  // Each selection against the printed row: the abscissa, then the
  // selected field (magnitude, phase) and/or gain.
  struct Case {
    int i2, i3, i4;
    std::vector<std::vector<int>> lines;  // per direction: row columns of each line
  };
  // Columns: 0 theta, 1 phi, 2 gain1, 3 gain2, 4 total, 5 |Et|, 6 phase Et, 7 |Ep|, 8 phase Ep.
  const std::vector<Case> cases = {
      {1, 1, 0, {{0, 5, 6}}},          {2, 2, 0, {{1, 7, 8}}},         {1, 0, 1, {{0, 2}}},
      {2, 0, 2, {{1, 3}}},             {1, 0, 3, {{0, 4}}},            {1, 1, 3, {{0, 5, 6}, {0, 4}}},
      {2, 2, 1, {{1, 7, 8}, {1, 2}}},  {1, 4, 0, {}},                  {1, 0, 0, {}},
      {1, 3, 2, {{0, 3}}},             {3, 1, 1, {}},
  };
  for (const Case& c : cases) {
    Structure s(2, 0);
    s.segment(0, 0, 0, 0.6, 0, 0.8, kShort, 1.0);
    s.segment(0, 0, 0, 0, 1, 0, kShort, cplx(0.0, 0.5));
    s.ctx.exc.exc_type = 0;
    s.ctx.pwr.pat_input_power = 1e-3;
    s.ctx.run.wavelength = 2.0;
    grid(s, 20, 30, 2, 10, 40, 2);
    const Output out = report(s, 3, c.i2, c.i3, c.i4);
    const auto rows = rows_of(out.listing);
    ASSERT_EQ(rows.size(), 4u);
    const auto plot = kovtest::lines_as_written(out.plot);
    ASSERT_EQ(plot.size(), rows.size() * c.lines.size()) << c.i2 << c.i3 << c.i4;
    size_t k = 0;
    for (const Row& r : rows) {
      const double col[9] = {r.theta, r.phi, r.gain1, r.gain2, r.total, r.mag_t, r.pha_t, r.mag_p, r.pha_p};
      for (const auto& want : c.lines) {
        std::istringstream in(plot[k++]);
        std::vector<double> got;
        for (std::string t; in >> t;) {
          for (char& ch : t)
            if (ch == 'D') ch = 'E';
          got.push_back(std::stod(t));
        }
        ASSERT_EQ(got.size(), want.size());
        for (size_t j = 0; j < want.size(); ++j)
          EXPECT_NEAR(got[j], col[want[j]], 1e-5 * std::fabs(col[want[j]]) + 0.006) << c.i2 << c.i3 << c.i4;
      }
    }
  }
  // Pattern lines only in plot mode 3.
  Structure s(1, 0);
  short_dipole(s);
  grid(s, 0, 45, 3, 0, 0, 1);
  EXPECT_TRUE(report(s, 1, 1, 1, 1).plot.empty());
}

TEST(PatternReport, GroundParametersAndSecondMediumWords) {
  Structure s(1, 0);
  short_dipole(s, 2.0);
  s.finite_ground(cplx(10.0, -2.0));
  kov::GroundModel& g = s.ctx.gnd;
  g.radial_count = 16;
  g.radial_len = 3.0;
  g.radial_rad = 0.001;
  g.screen_len_wl = 1.5;
  g.screen_rad_n = 16 * 0.001 / 2.0;
  g.screen_const = cplx(0.0, 2367.067 / 16);
  g.cliff_eps = 4.0;
  g.cliff_sigma = 0.01;
  g.cliff_edge = 5.0;
  g.cliff_height = 1.0;
  grid(s, 0, 45, 3, 0, 0, 1);
  s.ctx.rp.far_mode = 5;
  const Output out = report(s);
  EXPECT_FALSE(out.ended);
  for (const char* line : {"- - - FAR FIELD GROUND PARAMETERS - - -", "RADIAL WIRE GROUND SCREEN", "   16 WIRES",
                           "WIRE LENGTH=    3.00 METERS", "WIRE RADIUS= 1.000E-03 METERS", "LINEAR CLIFF",
                           "EDGE DISTANCE=     5.00 METERS", "HEIGHT=    1.00 METERS", "SECOND MEDIUM -",
                           "RELATIVE DIELECTRIC CONST.=  4.000", "CONDUCTIVITY= 1.000E-02 MHOS"})
    EXPECT_TRUE(contains(out.listing, line)) << line;
  EXPECT_DOUBLE_EQ(g.cliff_edge_wl, 2.5);
  EXPECT_DOUBLE_EQ(g.cliff_height_wl, 0.5);
  const cplx eps2(4.0, -static_cast<double>(59.96f) * 2.0 * 0.01);
  EXPECT_NEAR(std::abs(g.cliff_zrat * g.cliff_zrat * eps2 - 1.0), 0.0, 1e-14);
  EXPECT_GT(g.cliff_zrat.real(), 0.0);

  s.ctx.rp.far_mode = 6;
  EXPECT_TRUE(contains(report(s).listing, "CIRCLE CLIFF"));
  s.ctx.rp.far_mode = 3;
  const Output cliff_only = report(s);
  EXPECT_FALSE(contains(cliff_only.listing, "RADIAL WIRE"));
  EXPECT_TRUE(contains(cliff_only.listing, "CIRCLE CLIFF"));
  s.ctx.rp.far_mode = 4;
  const Output screen_only = report(s);
  EXPECT_TRUE(contains(screen_only.listing, "RADIAL WIRE GROUND SCREEN"));
  EXPECT_FALSE(contains(screen_only.listing, "CLIFF"));
  s.ctx.rp.far_mode = 0;
  EXPECT_FALSE(contains(report(s).listing, "FAR FIELD GROUND"));
}

TEST(PatternReport, RequestsWithoutMeaningfulNumbersEndTheRun) {
  struct Case {
    const char* name;
    int mode;
    int radials;
    double radius, eps, sigma;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"screen without wires", 4, 0, 0.001, 4, 0, "NEEDS A RADIAL WIRE GROUND SCREEN"},
      {"screen and cliff without wires", 6, 0, 0.001, 4, 0.01, "NEEDS A RADIAL WIRE GROUND SCREEN"},
      {"wires without radius", 5, 8, 0.0, 4, 0.01, "NEEDS A RADIAL WIRE GROUND SCREEN"},
      {"cliff without medium", 2, 0, 0, 0, 0, "NEEDS A SECOND MEDIUM"},
      {"screened cliff without medium", 6, 8, 0.001, 0, 0, "NEEDS A SECOND MEDIUM"},
      {"mode out of range", 7, 8, 0.001, 4, 0.01, "MODE    7 IS NOT DEFINED"},
  };
  for (const Case& c : cases) {
    Structure s(1, 0);
    short_dipole(s);
    s.finite_ground(cplx(10.0, -2.0));
    s.ctx.gnd.radial_count = c.radials;
    s.ctx.gnd.radial_len = 1.0;
    s.ctx.gnd.radial_rad = c.radius;
    s.ctx.gnd.cliff_eps = c.eps;
    s.ctx.gnd.cliff_sigma = c.sigma;
    grid(s, 0, 10, 10, 0, 0, 1);
    s.ctx.rp.far_mode = c.mode;
    const Output out = report(s);
    EXPECT_TRUE(out.ended) << c.name;
    EXPECT_TRUE(contains(out.listing, c.message)) << c.name << ":\n" << out.listing;
    EXPECT_FALSE(contains(out.listing, "RADIATION PATTERNS")) << c.name;
    EXPECT_FALSE(contains(out.listing, "999")) << c.name;
  }
  // A second medium with only a conductivity, or only a dielectric
  // constant, is a medium.
  for (auto [eps, sigma] : {std::pair{0.0, 0.01}, std::pair{4.0, 0.0}}) {
    Structure s(1, 0);
    short_dipole(s);
    s.finite_ground(cplx(10.0, -2.0));
    s.ctx.gnd.cliff_eps = eps;
    s.ctx.gnd.cliff_sigma = sigma;
    s.ctx.gnd.cliff_edge = 0.5;
    grid(s, 0, 30, 4, 0, 0, 1);
    s.ctx.rp.far_mode = 2;
    const Output out = report(s);
    EXPECT_FALSE(out.ended);
    EXPECT_EQ(rows_of(out.listing).size(), 4u);
  }
}

}  // namespace
