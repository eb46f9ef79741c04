// Sommerfeld ground and fields near the ground through the whole program:
// the grid file "SOM2D.KOV" is read and used in the fill, and an RP card
// with mode 1 prints its table.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <sstream>
#include <string>
#include <vector>

#include "deck_runner.h"
#include "test_run_util.h"
#include "test_som_grid.h"

namespace {

using kov::cplx;

// A horizontal half-wave dipole at height h wavelengths (299.8 MHz, one
// metre wavelength), fed at its centre, with the given ground card.
std::string dipole(double h, const std::string& ground, const std::string& more = "") {
  std::ostringstream d;
  d << "CE HORIZONTAL DIPOLE OVER GROUND\nSZ 11 0\nGW 1 11 -0.25 0 " << h << " 0.25 0 " << h
    << " 0.001\nGE 1\nFR 0 1 0 0 299.8\n"
    << ground << "\nEX 0 1 6 0 1\nXQ\n"
    << more << "EN\n";
  return d.str();
}

cplx input_impedance(const kovtest::DeckRun& r) {
  const auto tables = runtest::input_tables(r.listing);
  if (tables.empty() || tables.back().empty()) return {NAN, NAN};
  return tables.back().back().z;
}

// Zero tables are the exact Sommerfeld correction of a perfect conductor.
std::string zero_grid_file(cplx eps) {
  return somtest::som_file(somtest::make_tables([](int, int, double, double) { return cplx(0.0, 0.0); }, eps));
}

TEST(SommerfeldDeck, NearlyPerfectGroundGivesThePerfectGroundImpedance) {
  // At 0.3 wavelengths every pair of segments is near its image and uses
  // the tables; at 0.6 every pair is far and uses the ground-wave element;
  // 0.45 mixes both.  Over a ground of huge conductivity the correction
  // vanishes in both, and the impedance is that over perfect ground.
  const cplx eps(1.0, -59.96e6);  // GN 2 0 0 0 1 1E6 at one metre wavelength
  for (double h : {0.3, 0.45, 0.6}) {
    kovtest::DeckRun som = kovtest::run_program(
        {{"deck.kov", dipole(h, "GN 2 0 0 0 1 1E6")}, {"SOM2D.KOV", zero_grid_file(eps)}}, "deck.kov\nout.lst\n\n");
    ASSERT_EQ(som.status, 0) << som.listing << som.err;
    EXPECT_NE(som.listing.find("FINITE GROUND.  SOMMERFELD SOLUTION"), std::string::npos);
    kovtest::DeckRun perfect = kovtest::run_deck(dipole(h, "GN 1"));
    ASSERT_EQ(perfect.status, 0);
    const cplx zs = input_impedance(som), zp = input_impedance(perfect);
    EXPECT_LT(std::abs(zs - zp), 2e-3 * std::abs(zp)) << "h=" << h << " " << zs << " " << zp;
  }
}

// The rows of numbers (nine per row) after the line holding `heading`.
std::vector<std::vector<double>> rows_after(const std::string& listing, const std::string& heading) {
  std::vector<std::vector<double>> rows;
  std::istringstream in(listing);
  std::string l;
  while (std::getline(in, l) && l.find(heading) == std::string::npos) {
  }
  while (std::getline(in, l)) {
    std::istringstream ss(l);
    std::vector<double> v;
    for (double x; ss >> x;) v.push_back(x);
    if (v.size() == 9)
      rows.push_back(v);
    else if (!rows.empty())
      break;
  }
  return rows;
}

TEST(SommerfeldDeck, NearFieldsOverNearlyPerfectGroundAreThoseOverPerfectGround) {
  // Points below, beside and above a dipole at 0.3 wavelengths: close to
  // their images (tables) and far from them (ground-wave element).
  const cplx eps(1.0, -59.96e6);
  const std::string ne = "NE 0 1 1 4 0.1 0.2 0.05 0 0 0.3\n";
  kovtest::DeckRun som = kovtest::run_program(
      {{"deck.kov", dipole(0.3, "GN 2 0 0 0 1 1E6", ne)}, {"SOM2D.KOV", zero_grid_file(eps)}},
      "deck.kov\nout.lst\n\n");
  kovtest::DeckRun perfect = kovtest::run_deck(dipole(0.3, "GN 1", ne));
  ASSERT_EQ(som.status, 0) << som.listing;
  ASSERT_EQ(perfect.status, 0);
  const auto a = rows_after(som.listing, "NEAR ELECTRIC FIELDS"), b = rows_after(perfect.listing, "NEAR ELECTRIC FIELDS");
  ASSERT_EQ(a.size(), 4u);
  ASSERT_EQ(b.size(), 4u);
  for (size_t k = 0; k < a.size(); ++k)
    for (int c = 3; c < 9; c += 2) {
      EXPECT_NEAR(a[k][c], b[k][c], 1e-3 * b[k][c]) << "row " << k << " column " << c;
      if (b[k][c] > 1e-3 * b[k][3]) {
        EXPECT_NEAR(std::remainder(a[k][c + 1] - b[k][c + 1], 360.0), 0.0, 0.05) << "row " << k;
      }
    }
}

TEST(SommerfeldDeck, HighAboveRealGroundItApproachesTheReflectionCoefficients) {
  // From 0.6 wavelengths up every interaction takes the ground-wave
  // element, whose space wave is the one the reflection-coefficient
  // ground uses; the two ground effects (against free space) differ by
  // the near-field terms of the ground wave, less the higher the dipole.
  const cplx eps(10.0, -59.96 * 0.01);
  double last = 1.0;
  for (double h : {0.6, 1.0, 1.5}) {
    kovtest::DeckRun som = kovtest::run_program(
        {{"deck.kov", dipole(h, "GN 2 0 0 0 10 0.01")}, {"SOM2D.KOV", zero_grid_file(eps)}},
        "deck.kov\nout.lst\n\n");
    ASSERT_EQ(som.status, 0) << som.listing << som.err;
    kovtest::DeckRun rc = kovtest::run_deck(dipole(h, "GN 0 0 0 0 10 0.01"));
    kovtest::DeckRun free = kovtest::run_deck(dipole(h, "GN -1"));
    const cplx zs = input_impedance(som), zr = input_impedance(rc), zf = input_impedance(free);
    const double apart = std::abs(zs - zr) / std::abs(zr - zf);
    EXPECT_LT(apart, 0.1) << "h=" << h << " " << zs << " " << zr << " " << zf;
    EXPECT_LT(apart, last) << "h=" << h;
    last = apart;
  }
}

// The numbers of the first row after the line holding `heading` and the
// next line with "VOLTS/M" (the last column heading).
std::vector<double> first_row_after(const std::string& listing, const std::string& heading) {
  std::istringstream in(listing);
  std::string l;
  while (std::getline(in, l) && l.find(heading) == std::string::npos) {
  }
  while (std::getline(in, l) && l.find("VOLTS/M") == std::string::npos) {
  }
  std::vector<double> v;
  while (v.empty() && std::getline(in, l)) {
    std::istringstream ss(l);
    for (std::string tok; ss >> tok;) {
      char* end = nullptr;
      const double x = std::strtod(tok.c_str(), &end);
      if (*end == '\0') v.push_back(x);  // the polarisation sense is text
    }
  }
  return v;
}

TEST(NearGroundDeck, FarOutTheFieldsNearTheGroundAreThoseOfThePattern) {
  // A vertical dipole 0.3 to 0.8 wavelengths up; one direction 30 degrees
  // above the horizon at 10 km, once as a pattern with that range and
  // once as a point near the ground (rho, z) at the same place.  Over
  // real ground the point takes the ground-wave sum, in free space the
  // far form; both agree with the pattern's ranged field.
  for (const std::string ground : {"GN 0 0 0 0 10 0.01\n", "GN 2 0 0 0 10 0.01\n", ""}) {
    const std::string deck = "CE VERTICAL DIPOLE\nSZ 9 0\nGW 1 9 0 0 0.3 0 0 0.8 0.001\nGE 1\nFR 0 1 0 0 299.8\n" +
                             ground +
                             "EX 0 1 5 0 1\nRP 0 1 1 0 60 0 0 0 10000\nRP 1 1 1 0 5000 0 0 0 8660.2540378\nEN\n";
    const cplx eps(10.0, -59.96 * 0.01);
    kovtest::DeckRun r = kovtest::run_program({{"deck.kov", deck}, {"SOM2D.KOV", zero_grid_file(eps)}},
                                              "deck.kov\nout.lst\n\n");
    ASSERT_EQ(r.status, 0) << r.listing;
    const auto pat = first_row_after(r.listing, "- - - RADIATION PATTERNS - - -");
    const auto pt = first_row_after(r.listing, "- - - RADIATED FIELDS NEAR GROUND - - -");
    ASSERT_GE(pat.size(), 11u) << r.listing;
    ASSERT_EQ(pt.size(), 9u) << r.listing;
    EXPECT_DOUBLE_EQ(pt[0], 8660.25);
    EXPECT_DOUBLE_EQ(pt[2], 5000.0);
    const double mag = pat[pat.size() - 4], phase = pat[pat.size() - 3];
    EXPECT_NEAR(pt[3], mag, 2e-4 * mag) << ground;
    EXPECT_NEAR(std::remainder(pt[4] - phase, 360.0), 0.0, 0.1) << ground;
    EXPECT_LT(pt[5], 1e-6 * mag) << ground;  // no azimuthal field
    // A radial field of order 1/(kR) over ground, none in free space.
    if (ground.empty())
      EXPECT_EQ(pt[7], 0.0);
    else
      EXPECT_LT(pt[7], 1e-3 * mag) << ground;
  }
}

TEST(SommerfeldDeck, StepLinesOfTheGroundCorrectionShareTheRunsThousand) {
  // Tables so large that the correction overflows wherever it is looked
  // up: no step of the integration over the segment settles, and each of
  // its 65536 finest steps is reported, once in the fill (one segment,
  // one pair) and once for each segment at each near-field point.  The
  // run prints its first thousand such lines and counts the rest, in one
  // line after the stage that met them.
  const cplx eps(1.0, -59.96e6);
  const std::string grid =
      somtest::som_file(somtest::make_tables([](int, int, double, double) { return cplx(1e300, 0.0); }, eps));
  const std::string deck = kovtest::deck({"CE SHORT WIRE OVER GROUND", "SZ 1 0", "GW 1 1 -0.05 0 0.3 0.05 0 0.3 0.001",
                                          "GE 1", "FR 0 1 0 0 299.8", "GN 2 0 0 0 1 1E6", "EX 0 1 1 0 1",
                                          "NE 0 1 1 2 0.1 0 0.1 0 0 0.1", "EN"});
  kovtest::DeckRun r = kovtest::run_program({{"deck.kov", deck}, {"SOM2D.KOV", grid}}, "deck.kov\nout.lst\n\n");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string fill = r.listing.substr(0, r.listing.find("MATRIX TIMING"));
  EXPECT_EQ(kovtest::count_of(fill, " ROM2 -- STEP SIZE LIMITED AT Z ="), 1000u);
  EXPECT_EQ(kovtest::count_of(r.listing, " ROM2 -- STEP SIZE LIMITED AT Z ="), 1000u);
  const char* const tail = " FURTHER POINTS, NOT LISTED: A RUN PRINTS ONLY ITS FIRST 1000 SUCH LINES";
  const auto ls = kovtest::lines_of(r.listing);
  std::vector<size_t> at;
  for (size_t k = 0; k < ls.size(); ++k)
    if (ls[k].find(tail) != std::string::npos) at.push_back(k);
  ASSERT_EQ(at.size(), 2u);
  EXPECT_EQ(ls[at[0]], std::string(" STEP SIZE LIMITED AT       64536") + tail);
  EXPECT_NE(ls[at[0] - 1].find("FILL="), std::string::npos);
  EXPECT_EQ(ls[at[1]], std::string(" STEP SIZE LIMITED AT      131072") + tail);
  // The second stands right after the near-field table's two rows.
  EXPECT_NE(ls[at[1] - 3].find("VOLTS/M"), std::string::npos) << ls[at[1] - 3];
}

}  // namespace
