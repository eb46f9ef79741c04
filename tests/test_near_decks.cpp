// Near fields of solved antennas, run as a user runs the program: the
// boundary condition on the wire, the dipole's far field against its
// current moment, Ampere's law beside a wire, the plane-wave ratio far
// out, perfect ground, the frequency sweep and the plot file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <string>

#include "deck_runner.h"
#include "test_near_support.h"
#include "test_run_util.h"

namespace {

using kov::cplx;
using neartest::kEta;
using neartest::kPi;

// On the wire the scattered field cancels the applied field: zero at the
// centre of every segment but the source's, where it is -V / length.
TEST(NearDecks, FieldOnTheWireCancelsTheSource) {
  kovtest::DeckRun r = kovtest::run_deck(kovtest::fixture_deck("near_dipole_axis.kov"));
  ASSERT_EQ(r.status, 0) << r.listing;
  const auto tables = neartest::near_tables(r.listing);
  ASSERT_EQ(tables.size(), 1u);
  ASSERT_EQ(tables[0].size(), 11u);
  const double applied = 1.0 / (0.5 / 11);  // V / segment length, V/m
  for (size_t k = 0; k < 11; ++k) {
    const auto& row = tables[0][k];
    SCOPED_TRACE("segment " + std::to_string(k + 1));
    EXPECT_NEAR(row.z, -0.25 + (k + 0.5) * 0.5 / 11, 1e-4);
    EXPECT_EQ(row.mag[0], 0.0);
    EXPECT_EQ(row.mag[1], 0.0);
    if (k == 5)
      EXPECT_LT(std::abs(row.f[2] + applied), 1e-4 * applied);
    else
      EXPECT_LT(row.mag[2], 1e-5 * applied);
  }
}

// Far field of a thin dipole of half-length h (wavelengths) carrying a
// sinusoidal current, relative to broadside, and its directivity.
double dipole_pattern(double h, double theta) {
  const double kh = 2 * kPi * h;
  return (std::cos(kh * std::cos(theta)) - std::cos(kh)) / (std::sin(theta) * (1 - std::cos(kh)));
}
double dipole_directivity(double h) {
  const int n = 2000;  // Simpson's rule over theta
  double sum = 0;
  for (int i = 1; i < n; ++i) {
    const double th = kPi * i / n, f = dipole_pattern(h, th);
    sum += (i % 2 ? 4 : 2) * f * f * std::sin(th);
  }
  return 2.0 / (sum * kPi / (3 * n));
}

// A short dipole seen from far away: its field follows the input power
// through the dipole's directivity (about 1.5: E^2 = D eta P / (2 pi r^2)
// broadside), falls off almost as sin(theta), and E / H = eta.
TEST(NearDecks, ShortDipoleFarFieldFollowsItsInputPower) {
  const std::string deck = kovtest::deck({"CM SHORT DIPOLE", "CE", "SZ 21 0",
                                          "GW 1 21 0 0 -0.05 0 0 0.05 0.0005", "GE", "EX 0 1 11 0 1",
                                          "NE 1 1 2 2 30 0 30 0 45 60", "NH 1 1 2 2 30 0 30 0 45 60", "EN"});
  kovtest::DeckRun r = kovtest::run_deck(deck);
  ASSERT_EQ(r.status, 0) << r.listing;
  const double power = kovtest::value_after(r.listing, "INPUT POWER   =");
  const auto t = neartest::near_tables(r.listing);
  ASSERT_EQ(t.size(), 2u);
  ASSERT_EQ(t[0].size(), 4u);
  const double rng = 30.0, h = 0.05;
  const double d = dipole_directivity(h);
  EXPECT_NEAR(d, 1.5, 0.01);
  const double broadside = std::sqrt(d * kEta * power / (2 * kPi * rng * rng));
  for (int p = 0; p < 4; ++p) {
    const double th = (p < 2 ? 30.0 : 90.0) * kPi / 180;
    SCOPED_TRACE("point " + std::to_string(p));
    const auto& e = t[0][p];
    const auto& hf = t[1][p];
    EXPECT_NEAR(std::sqrt(e.x * e.x + e.y * e.y + e.z * e.z), rng, 1e-4);
    const double em = std::sqrt(e.mag[0] * e.mag[0] + e.mag[1] * e.mag[1] + e.mag[2] * e.mag[2]);
    const double hm = std::sqrt(hf.mag[0] * hf.mag[0] + hf.mag[1] * hf.mag[1] + hf.mag[2] * hf.mag[2]);
    EXPECT_NEAR(em, broadside * dipole_pattern(h, th), 2e-3 * broadside);
    EXPECT_NEAR(em / hm, kEta, 1e-3 * kEta);
    // H is azimuthal, E lies in the plane of the axis: E . H = 0.
    EXPECT_LT(std::abs(e.f[0] * hf.f[0] + e.f[1] * hf.f[1] + e.f[2] * hf.f[2]), 1e-3 * em * hm);
    EXPECT_LT(hf.mag[2], 1e-6 * hm);
  }
}

// Close beside a wire the magnetic field circles it with I / (2 pi rho).
TEST(NearDecks, MagneticFieldBesideAWireIsAmperesLaw) {
  const std::string deck = kovtest::deck({"CM TWO WAVELENGTH WIRE", "CE", "SZ 40 0",
                                          "GW 1 40 0 0 -1 0 0 1 0.0001", "GE", "EX 0 1 20 0 1",
                                          "NH 0 1 1 3 0.004 0 -0.775 0 0 0.25", "EN"});
  kovtest::DeckRun r = kovtest::run_deck(deck);
  ASSERT_EQ(r.status, 0) << r.listing;
  const auto cur = runtest::current_tables(r.listing);
  ASSERT_EQ(cur.size(), 1u);
  const auto t = neartest::near_tables(r.listing);
  ASSERT_EQ(t.size(), 1u);
  ASSERT_EQ(t[0].size(), 3u);
  const int segs[3] = {5, 10, 15};  // centres at z = -0.775, -0.525, -0.275
  for (int p = 0; p < 3; ++p) {
    SCOPED_TRACE("segment " + std::to_string(segs[p]));
    const auto& c = cur[0][segs[p] - 1];
    EXPECT_NEAR(t[0][p].z, c.z, 1e-4);
    const cplx want = c.i / (2 * kPi * 0.004);
    EXPECT_LT(std::abs(t[0][p].f[1] - want), 0.01 * std::abs(want));
    EXPECT_LT(t[0][p].mag[0] + t[0][p].mag[2], 1e-6 * std::abs(want));
  }
}

// On a perfectly conducting ground the tangential electric field and the
// normal magnetic field vanish.
TEST(NearDecks, PerfectGroundPlaneKeepsItsBoundaryConditions) {
  kovtest::DeckRun r = kovtest::run_deck(kovtest::fixture_deck("near_ground_plane.kov"));
  ASSERT_EQ(r.status, 0) << r.listing;
  const auto t = neartest::near_tables(r.listing);
  ASSERT_EQ(t.size(), 2u);
  ASSERT_EQ(t[0].size(), 9u);
  ASSERT_EQ(t[1].size(), 9u);
  double emax = 0, hmax = 0;
  for (size_t p = 0; p < 9; ++p) {
    emax = std::max(emax, t[0][p].mag[2]);
    hmax = std::max(hmax, std::hypot(t[1][p].mag[0], t[1][p].mag[1]));
  }
  EXPECT_GT(emax, 0.1);
  EXPECT_GT(hmax, 1e-4);
  for (size_t p = 0; p < 9; ++p) {
    SCOPED_TRACE("point " + std::to_string(p));
    const auto& e = t[0][p];
    const auto& h = t[1][p];
    EXPECT_EQ(e.z, 0.0);
    EXPECT_LT(std::hypot(e.mag[0], e.mag[1]), 1e-9 * emax);
    EXPECT_LT(h.mag[2], 1e-9 * hmax);
  }
}

// With several frequencies the request waits for the sweep, is served at
// every frequency and is used up after the last.
TEST(NearDecks, SweepServesTheRequestAtEveryFrequency) {
  const std::string deck = kovtest::deck({"CM DIPOLE", "CE", "SZ 11 0", "GW 1 11 0 0 -0.25 0 0 0.25 0.001", "GE",
                                          "FR 0 2 0 0 299.8 29.98", "EX 0 1 6 0 1", "NE 0 1 1 1 0.5 0.5 0.5",
                                          "XQ", "RP 0 1 1 0 90 0", "EN"});
  kovtest::DeckRun r = kovtest::run_deck(deck);
  ASSERT_EQ(r.status, 0) << r.listing;
  const auto t = neartest::near_tables(r.listing);
  ASSERT_EQ(t.size(), 2u);
  // The same point, another wavelength: another field.
  ASSERT_EQ(t[0].size(), 1u);
  ASSERT_EQ(t[1].size(), 1u);
  EXPECT_EQ(t[0][0].x, t[1][0].x);
  EXPECT_NE(t[0][0].mag[2], t[1][0].mag[2]);
  EXPECT_EQ(kovtest::count_of(r.listing, "- - - FREQUENCY - - -"), 2u);
  EXPECT_GT(r.listing.find("RADIATION PATTERNS"), r.listing.rfind("NEAR ELECTRIC FIELDS"));
}

// PL 2 sends one plot record per point: here the abscissa X and the
// magnitude and phase of the three components.
TEST(NearDecks, PlotFileHoldsOneRecordPerPoint) {
  const std::string deck = kovtest::deck({"CM DIPOLE", "CE", "SZ 11 0", "GW 1 11 0 0 -0.25 0 0 0.25 0.001", "GE",
                                          "EX 0 1 6 0 1", "PL 2 2 4 1", "NE 0 3 1 1 0.2 0.1 0.3 0.25", "EN"});
  kovtest::DeckRun r = kovtest::run_deck(deck);
  ASSERT_EQ(r.status, 0) << r.listing;
  const auto plot = kovtest::numbers_of(kovtest::read_file(r.dir / "PLTDAT.KOV"));
  const auto t = neartest::near_tables(r.listing);
  ASSERT_EQ(t.size(), 1u);
  ASSERT_EQ(t[0].size(), 3u);
  ASSERT_EQ(plot.size(), 3u * 7);
  for (size_t p = 0; p < 3; ++p) {
    EXPECT_NEAR(plot[7 * p], 0.2 + 0.25 * p, 1e-12);
    for (int q = 0; q < 3; ++q)
      EXPECT_NEAR(plot[7 * p + 1 + 2 * q], t[0][p].mag[q], 1e-4 * t[0][p].mag[q] + 1e-30);
  }
}

// Sweeps of the distance from a thin dipole across the windows where a
// coarse integration step once passed its convergence test by chance: the
// magnetic field at the centre of the feed segment follows Ampere's law
// I / (2 pi rho) at every point, and the electric field beside the
// junction above it changes smoothly with the distance (no jump between
// neighbouring points beyond the printed digits).
TEST(NearDecks, FieldsCloseToAWireAreSmoothAcrossEveryDistance) {
  kovtest::DeckRun r = kovtest::run_deck(kovtest::fixture_deck("near_wire_window.kov"));
  ASSERT_EQ(r.status, 0) << r.listing;
  const auto cur = runtest::current_tables(r.listing);
  ASSERT_EQ(cur.size(), 1u);
  ASSERT_GE(cur[0].size(), 11u);
  const auto t = neartest::near_tables(r.listing);
  ASSERT_EQ(t.size(), 2u);
  ASSERT_EQ(t[0].size(), 41u);
  ASSERT_EQ(t[1].size(), 41u);

  const cplx i11 = cur[0][10].i;
  for (size_t k = 0; k < t[0].size(); ++k) {
    const double rho = 0.0028 + 0.00001 * static_cast<double>(k);
    const cplx want = i11 / (2 * kPi * rho);
    EXPECT_LT(std::abs(t[0][k].f[1] - want), 0.005 * std::abs(want)) << "rho " << rho;
  }
  // Second differences along the sweep, against the value itself.
  for (int table = 0; table < 2; ++table) {
    const auto& rows = t[table];
    for (int q = 0; q < 3; ++q) {
      if (rows[0].mag[q] == 0.0) continue;
      for (size_t k = 1; k + 1 < rows.size(); ++k) {
        SCOPED_TRACE("table " + std::to_string(table) + " component " + std::to_string(q) + " point " +
                     std::to_string(k));
        const double m = rows[k].mag[q];
        EXPECT_LT(std::fabs(rows[k - 1].mag[q] - 2 * m + rows[k + 1].mag[q]), 1e-3 * m);
        EXPECT_LT(std::fabs(rows[k - 1].ph[q] - 2 * rows[k].ph[q] + rows[k + 1].ph[q]), 0.05);
      }
    }
  }
}

}  // namespace
