// Radiation patterns of whole runs: decks whose patterns antenna theory
// knows (power conservation, the dipole and loop patterns, image theory,
// scaling), and the pattern requests that must end the run.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "deck_runner.h"
#include "test_pattern_support.h"
#include "test_run_util.h"

namespace {

using pattest::average_gain;
using kovtest::contains;
using pattest::pattern_tables;
using pattest::Row;
using pattest::rows_of;
using pattest::solid_angle_over_pi;

constexpr double kPi = 3.14159265358979323846;

struct DeckResult {
  int status;
  std::string listing, plot;
};

DeckResult run(const std::string& name) {
  const std::string text = kovtest::fixture_deck(name);
  EXPECT_FALSE(text.empty()) << name;
  kovtest::DeckRun r = kovtest::run_deck(text);
  DeckResult out{r.status, r.listing, ""};
  if (kovtest::fs::exists(r.dir / "PLTDAT.KOV")) out.plot = kovtest::read_file(r.dir / "PLTDAT.KOV");
  return out;
}

double peak_total(const std::vector<Row>& rows) {
  double peak = -1e9;
  for (const Row& r : rows) peak = std::max(peak, r.total);
  return peak;
}

double number_after(const std::string& listing, const std::string& label) {
  const size_t at = listing.find(label);
  EXPECT_NE(at, std::string::npos) << label;
  return at == std::string::npos ? NAN : std::stod(listing.substr(at + label.size(), 12));
}

// Input resistance of the first source, from the antenna input table.
double input_resistance(const std::string& listing) {
  const double r = runtest::input_z(listing).real();
  EXPECT_FALSE(std::isnan(r)) << "no antenna input table";
  return r;
}

TEST(PatternDecks, LosslessDipoleAndLoopRadiateTheirInputPower) {
  // Over the whole sphere the average power gain of a lossless antenna is
  // its radiated power over its input power: 1.
  for (const char* deck : {"pat_dipole_sphere.kov", "pat_loop.kov"}) {
    const DeckResult r = run(deck);
    ASSERT_EQ(r.status, 0) << deck;
    EXPECT_NEAR(average_gain(r.listing), 1.0, 0.005) << deck;
    EXPECT_DOUBLE_EQ(solid_angle_over_pi(r.listing), 4.0) << deck;
    EXPECT_TRUE(contains(r.listing, "SOLID ANGLE USED IN AVERAGING=( 4.0000)*PI STERADIANS.")) << deck;
    EXPECT_EQ(rows_of(r.listing).size(), 37u * 73u) << deck;
  }
}

TEST(PatternDecks, VerticalDipolePatternIsUniformInPhiAndFollowsTheTheory) {
  const DeckResult r = run("pat_dipole_sphere.kov");
  ASSERT_EQ(r.status, 0);
  const auto rows = rows_of(r.listing);
  ASSERT_EQ(rows.size(), 37u * 73u);
  // The same gains in every phi plane, all of them vertically polarised.
  for (size_t k = 0; k < rows.size(); ++k) {
    EXPECT_EQ(rows[k].total, rows[k % 37].total) << k;
    EXPECT_EQ(rows[k].gain2, -999.99) << k;
  }
  // About 2.15 dBi broadside, falling as cos(pi/2 cos theta) / sin theta.
  const double peak = rows[18].total;
  EXPECT_NEAR(peak, 2.15, 0.05);
  for (int k = 4; k <= 32; ++k) {
    const double t = rows[k].theta * kPi / 180;
    const double shape = std::cos(kPi / 2 * std::cos(t)) / std::sin(t);
    EXPECT_NEAR(rows[k].total - peak, 20 * std::log10(shape), 0.2) << rows[k].theta;
  }
}

TEST(PatternDecks, ShortDipoleHasTheSineSquaredPattern) {
  const DeckResult r = run("pat_short_dipole.kov");
  ASSERT_EQ(r.status, 0);
  const auto rows = rows_of(r.listing);
  ASSERT_EQ(rows.size(), 19u * 3u);
  for (const Row& row : rows) {
    const double s = std::sin(row.theta * kPi / 180);
    if (s < 1e-3) continue;
    EXPECT_NEAR(row.total, 10 * std::log10(1.5 * s * s), 0.02) << row.theta << " " << row.phi;
  }
  EXPECT_NEAR(peak_total(rows), 1.76, 0.011);
  // Fed with a triangular current it has R = 20 pi^2 (L / lambda)^2.
  EXPECT_NEAR(input_resistance(r.listing) / (20 * kPi * kPi * 0.05 * 0.05), 1.0, 0.02);
}

TEST(PatternDecks, SmallLoopRadiatesLikeAMagneticDipole) {
  // A loop in the xz plane is a magnetic dipole along y: 1.5 sin^2 of the
  // angle from the y axis, vertically polarised in the xz plane, with the
  // radiation resistance 20 pi^2 (C / lambda)^4.
  const DeckResult r = run("pat_loop.kov");
  ASSERT_EQ(r.status, 0);
  const auto rows = rows_of(r.listing);
  ASSERT_EQ(rows.size(), 37u * 73u);
  for (const Row& row : rows) {
    const double cos_y = std::sin(row.theta * kPi / 180) * std::sin(row.phi * kPi / 180);
    const double s2 = 1 - cos_y * cos_y;
    if (row.phi == 0.0) {
      EXPECT_EQ(row.gain2, -999.99) << row.theta;
    }
    // Within 3 dB of the peak; nearer the axis the loop's small departure
    // from a uniform current shows.
    if (s2 < 0.5) continue;
    EXPECT_NEAR(row.total, 10 * std::log10(1.5 * s2), 0.07) << row.theta << " " << row.phi;
  }
  EXPECT_NEAR(peak_total(rows), 1.76, 0.07);
  const double c = 2 * kPi * 0.01;
  const double resistance = 20 * kPi * kPi * std::pow(c, 4);
  EXPECT_NEAR(input_resistance(r.listing) / resistance, 1.0, 0.03);
}

TEST(PatternDecks, MonopoleOverPerfectGroundGainsThreeDecibels) {
  // The monopole and its image are the half-wave dipole fed across its two
  // centre segments: the same currents radiating into half the space.
  const DeckResult mono = run("pat_monopole.kov"), dip = run("pat_monopole_image.kov");
  ASSERT_EQ(mono.status, 0);
  ASSERT_EQ(dip.status, 0);
  const auto mrows = rows_of(mono.listing), drows = rows_of(dip.listing);
  ASSERT_EQ(mrows.size(), 19u * 73u);  // theta 0 .. 90 only
  ASSERT_EQ(drows.size(), 19u);
  EXPECT_NEAR(peak_total(mrows) - peak_total(drows), 3.01, 0.011);
  for (size_t k = 0; k < drows.size(); ++k) {
    if (drows[k].total < -900) continue;
    EXPECT_NEAR(mrows[k].total - drows[k].total, 3.01, 0.011) << drows[k].theta;
  }
  EXPECT_NEAR(average_gain(mono.listing), 2.0, 0.01);
  EXPECT_DOUBLE_EQ(solid_angle_over_pi(mono.listing), 2.0);
}

TEST(PatternDecks, LoadedDipoleAverageGainIsItsEfficiency) {
  const DeckResult r = run("pat_loaded.kov");
  ASSERT_EQ(r.status, 0);
  const double efficiency = number_after(r.listing, "EFFICIENCY    =") / 100;
  EXPECT_LT(efficiency, 0.9);  // the loads take a fair share
  EXPECT_NEAR(average_gain(r.listing) / efficiency, 1.0, 0.005);
}

TEST(PatternDecks, RangeDividesTheFieldAndTurnsItsPhase) {
  // 200.6 m at 2 m wavelength: 1/R and -360 x 0.3 degrees.
  const DeckResult r = run("pat_range.kov");
  ASSERT_EQ(r.status, 0);
  EXPECT_TRUE(contains(r.listing, "RANGE= 2.006000E+02 METERS"));
  EXPECT_TRUE(contains(r.listing, "EXP(-JKR)/R= 4.98504E-03 AT PHASE-108.00 DEGREES"));
  const auto tables = pattern_tables(r.listing);
  ASSERT_EQ(tables.size(), 2u);
  ASSERT_EQ(tables[0].size(), 14u);
  ASSERT_EQ(tables[1].size(), 14u);
  for (size_t k = 0; k < 14; ++k) {
    const Row &a = tables[0][k], &b = tables[1][k];
    EXPECT_EQ(a.total, b.total);
    EXPECT_NEAR(b.mag_t, a.mag_t / 200.6, 1e-5 * a.mag_t / 200.6);
    EXPECT_NEAR(b.mag_p, a.mag_p / 200.6, 1e-5 * a.mag_p / 200.6 + 1e-30);
    EXPECT_NEAR(b.pha_t, a.pha_t - 108.0, 0.011) << k;
    EXPECT_NEAR(b.pha_p, a.pha_p - 108.0, 0.011) << k;
  }
}

TEST(PatternDecks, CrossedDipolesInQuadratureAreCircularOfEitherSense) {
  // Along +z: y lagging gives right-hand circular, y leading left-hand.
  const DeckResult r = run("pat_crossed.kov");
  ASSERT_EQ(r.status, 0);
  const auto tables = pattern_tables(r.listing);
  ASSERT_EQ(tables.size(), 2u);
  const std::string sense[2] = {" RIGHT", " LEFT "};
  for (int k = 0; k < 2; ++k) {
    ASSERT_EQ(tables[k].size(), 1u);
    const Row& row = tables[k][0];
    EXPECT_EQ(row.sense, sense[k]);
    EXPECT_NEAR(row.axial, 1.0, 1e-3);
    EXPECT_NEAR(row.gain1, row.total - 3.01, 0.011);
    EXPECT_NEAR(row.gain2, row.total - 3.01, 0.011);
  }
}

TEST(PatternDecks, CurrentElementGainsSurviveScaling) {
  // Twice the size at half the frequency: the same problem in wavelengths.
  const DeckResult a = run("pat_element.kov"), b = run("pat_element_scaled.kov");
  ASSERT_EQ(a.status, 0);
  ASSERT_EQ(b.status, 0);
  const auto ra = rows_of(a.listing), rb = rows_of(b.listing);
  ASSERT_EQ(ra.size(), 38u);
  ASSERT_EQ(ra.size(), rb.size());
  for (size_t k = 0; k < ra.size(); ++k) {
    EXPECT_EQ(ra[k].total, rb[k].total) << k;
    EXPECT_EQ(ra[k].gain1, rb[k].gain1) << k;
  }
  EXPECT_GT(peak_total(ra), -30.0);  // the element drives the dipole hard
}

TEST(PatternDecks, PlaneWaveGainsIgnoreTheAxialRatioOfALinearWave) {
  // The z-directed dipole sees only the z part of the wave, the same in all
  // three; the elliptic wave carries 1 + 2^2 times the power.
  const DeckResult r = run("pat_plane_wave.kov");
  ASSERT_EQ(r.status, 0);
  const auto tables = pattern_tables(r.listing);
  ASSERT_EQ(tables.size(), 3u);
  for (size_t k = 0; k < tables[0].size(); ++k) {
    if (tables[0][k].total < -900) continue;
    EXPECT_EQ(tables[1][k].total, tables[0][k].total);
    EXPECT_NEAR(tables[2][k].total, tables[0][k].total - 10 * std::log10(5.0), 0.011);
  }
}

TEST(PatternDecks, PlotFileHoldsThePatternLinesOfEachSelection) {
  // PL 3 1 1 3: theta, |E-theta|, phase, then theta and the total gain;
  // PL 3 2 0 2: phi and the second gain column.
  const DeckResult r = run("pat_plot.kov");
  ASSERT_EQ(r.status, 0);
  const auto tables = pattern_tables(r.listing);
  ASSERT_EQ(tables.size(), 2u);
  const auto lines = kovtest::lines_as_written(r.plot);
  ASSERT_EQ(lines.size(), 5u * 2 + 3u);
  auto values = [](const std::string& l) {
    std::vector<double> v;
    std::istringstream in(l);
    for (std::string t; in >> t;) {
      for (char& ch : t)
        if (ch == 'D') ch = 'E';
      v.push_back(std::stod(t));
    }
    return v;
  };
  for (size_t k = 0; k < 5; ++k) {
    const Row& row = tables[0][k];
    const auto field = values(lines[2 * k]), gain = values(lines[2 * k + 1]);
    ASSERT_EQ(field.size(), 3u);
    ASSERT_EQ(gain.size(), 2u);
    EXPECT_EQ(field[0], row.theta);
    EXPECT_NEAR(field[1], row.mag_t, 1e-5 * row.mag_t);
    EXPECT_NEAR(field[2], row.pha_t, 0.006);
    EXPECT_EQ(gain[0], row.theta);
    EXPECT_NEAR(gain[1], row.total, 0.006);
  }
  for (size_t k = 0; k < 3; ++k) {
    const auto v = values(lines[10 + k]);
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0], tables[1][k].phi);
    EXPECT_NEAR(v[1], tables[1][k].gain2, 0.006);
  }
}

TEST(PatternDecks, CliffOfTheSameGroundChangesNothing) {
  const DeckResult r = run("pat_cliff_same.kov");
  ASSERT_EQ(r.status, 0);
  EXPECT_TRUE(contains(r.listing, "LINEAR CLIFF"));
  const auto tables = pattern_tables(r.listing);
  ASSERT_EQ(tables.size(), 2u);
  ASSERT_EQ(tables[0].size(), 20u);
  ASSERT_EQ(tables[1].size(), 20u);
  for (size_t k = 0; k < 20; ++k) {
    EXPECT_EQ(tables[1][k].total, tables[0][k].total) << k;
    EXPECT_NEAR(tables[1][k].mag_t, tables[0][k].mag_t, 1e-5 * tables[0][k].mag_t) << k;
  }
}

TEST(PatternDecks, ScreenOrCliffWithoutItsGroundEndsTheRun) {
  const std::map<std::string, std::string> cases = {
      {"pat_no_screen.kov",
       " ERROR - RP CARD I1 = 4 NEEDS A RADIAL WIRE GROUND SCREEN (GN CARD WITH RADIAL WIRES OF NONZERO RADIUS)"},
      {"pat_no_medium.kov",
       " ERROR - RP CARD I1 = 3 NEEDS A SECOND MEDIUM WITH A DIELECTRIC CONSTANT OR A CONDUCTIVITY (GN OR GD CARD)"},
  };
  for (const auto& [deck, message] : cases) {
    const DeckResult r = run(deck);
    EXPECT_NE(r.status, 0) << deck;
    EXPECT_EQ(kovtest::last_line(r.listing), message) << deck;
    EXPECT_FALSE(contains(r.listing, "RADIATION PATTERNS")) << deck;
  }
}

// A GN card replaces the whole ground: what a run gives under it does not
// depend on the grounds before it.  Each deck's second ground must give
// what that ground gives in a deck of its own.
TEST(PatternDecks, EachGroundCardReplacesTheWholeGround) {
  struct Case {
    const char* name;
    std::string first, second;  // the earlier run, and the ground and request after it
  };
  const std::string fixture = kovtest::fixture_deck("gnd_perfect_after_finite.kov");
  const size_t split = fixture.find("GN 0 0 0 0 20 0.01");
  const size_t again = fixture.find("GN 1");
  ASSERT_NE(split, std::string::npos);
  ASSERT_NE(again, std::string::npos);
  const std::string head = fixture.substr(0, split);
  const Case cases[] = {
      {"perfect ground after a finite one", fixture.substr(split, again - split),
       "EX 0 1 1 0 1\n" + fixture.substr(again)},
      {"screen without a second medium after a cliff",
       "GN 0 0 0 0 20 0.01 4 0.001 0.2 0\nEX 0 1 1 0 1\nRP 2 3 1 0 0 0 30 0\n",
       "GN 0 8 0 0 20 0.01 0.2 0.001\nEX 0 1 1 0 1\nRP 5 3 1 0 0 0 30 0\nEN\n"},
      {"finite ground after a screened one", "GN 0 8 0 0 20 0.01 0.2 0.001\nEX 0 1 1 0 1\nXQ\n",
       "GN 0 0 0 0 20 0.01\nEX 0 1 1 0 1\nRP 1 2 1 0 0 0 .5 0 5 0\nEN\n"},
  };
  // The report of the last execution: from the last environment heading
  // on, without the card echoes (their numbers differ between the decks).
  auto last_run = [](const std::string& listing) {
    const size_t at = listing.rfind("- - - ANTENNA ENVIRONMENT - - -");
    std::string out;
    for (const std::string& l : kovtest::lines_of(at == std::string::npos ? "" : listing.substr(at)))
      if (!contains(l, "DATA CARD NO.") && !contains(l, "TIME") && !contains(l, "SEC.")) out += l + "\n";
    return out;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const kovtest::DeckRun both = kovtest::run_deck(head + c.first + c.second);
    const kovtest::DeckRun alone = kovtest::run_deck(head + c.second);
    EXPECT_EQ(both.status, alone.status);
    EXPECT_FALSE(last_run(alone.listing).empty());
    EXPECT_EQ(last_run(both.listing), last_run(alone.listing));
  }
}

// In free space the screen and cliff modes have no ground to act on: each
// prints the free-space pattern of mode 0, also when an earlier ground had
// a screen or a second medium.
TEST(PatternDecks, GroundModesInFreeSpacePrintTheFreeSpacePattern) {
  const std::string head = "CM FREE SPACE\nCE\nSZ 11 0\nGW 1 11 0 0 -.25 0 0 .25 .001\nGE 0\n";
  const std::string earlier = "GN 0 8 0 0 10 0.01 0.5 0.001\nGD 0 0 0 0 4 0.001 0.3 0\nEX 0 1 6 0 1\nXQ\nGN -1\n";
  auto pattern = [](const std::string& listing) {
    const size_t at = listing.rfind("- - - RADIATION PATTERNS - - -");
    const size_t end = listing.find("STERADIANS.", at);
    return at == std::string::npos || end == std::string::npos ? std::string()
                                                                : listing.substr(at, end - at);
  };
  for (const std::string& before : {std::string(), earlier}) {
    const std::string rp = " 19 2 1001 0 0 10 90\nEN\n";
    const kovtest::DeckRun plain = kovtest::run_deck(head + before + "EX 0 1 6 0 1\nRP 0" + rp);
    ASSERT_EQ(plain.status, 0) << plain.listing;
    const std::string expected = pattern(plain.listing);
    ASSERT_TRUE(contains(expected, "AVERAGE POWER GAIN="));
    for (int mode = 2; mode <= 6; ++mode) {
      SCOPED_TRACE("mode " + std::to_string(mode) + (before.empty() ? "" : " after a ground"));
      const kovtest::DeckRun r =
          kovtest::run_deck(head + before + "EX 0 1 6 0 1\nRP " + std::to_string(mode) + rp);
      EXPECT_EQ(r.status, 0) << kovtest::last_line(r.listing);
      EXPECT_FALSE(contains(r.listing, "FAR FIELD GROUND PARAMETERS"));
      EXPECT_EQ(pattern(r.listing), expected);
    }
  }
}

}  // namespace
