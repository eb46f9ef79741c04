// The execution stages seen from the listing: what each execution redoes,
// the frequency sweeps, the environment lines, the incidence-angle loop,
// the Sommerfeld grid file and the decks that must end with a message.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "common/io.h"
#include "deck_runner.h"
#include "test_run_util.h"

namespace {

using kovtest::count_of;
using kovtest::deck;
using kovtest::has_line;
using kovtest::run_deck;

const std::string kDipole5 = "GW 1 5 0 0 -0.25 0 0 0.25 0.001";

std::string dipole_deck(std::initializer_list<std::string> control) {
  std::string d = deck({"CE STAGE TEST", "SZ 5 0", kDipole5, "GE 0"});
  for (const auto& c : control) d += c + "\n";
  return d;
}

TEST(RunStages, FrequencySweeps) {
  struct Case {
    const char* fr;
    std::vector<const char*> freqs;
  } cases[] = {
      {"FR 0 3 0 0 10 5", {"1.0000E+01", "1.5000E+01", "2.0000E+01"}},
      {"FR 1 3 0 0 10 2", {"1.0000E+01", "2.0000E+01", "4.0000E+01"}},
  };
  for (const auto& c : cases) {
    auto r = run_deck(dipole_deck({c.fr, "EX 0 1 3 1 1 0", "XQ", "EN"}));
    ASSERT_EQ(r.status, 0) << r.err;
    size_t at = 0;
    for (const char* f : c.freqs) {
      const std::string line = std::string(36, ' ') + "FREQUENCY= " + f + " MHZ";
      const size_t p = r.listing.find("\n" + line + "\n", at);
      ASSERT_NE(p, std::string::npos) << c.fr << " " << f;
      at = p + 1;
    }
    // Every frequency reloads, describes its environment and fills anew.
    EXPECT_EQ(count_of(r.listing, "- - - - - - FREQUENCY - - - - - -"), 3u) << c.fr;
    EXPECT_EQ(count_of(r.listing, "THIS STRUCTURE IS NOT LOADED"), 3u) << c.fr;
    EXPECT_EQ(count_of(r.listing, "FREE SPACE"), 3u) << c.fr;
    EXPECT_EQ(count_of(r.listing, "- - - MATRIX TIMING - - -"), 3u) << c.fr;
    EXPECT_EQ(count_of(r.listing, "- - - INPUT IMPEDANCE DATA - - -"), 1u) << c.fr;
    const auto rows = runtest::impedance_rows(r.listing);
    ASSERT_EQ(rows.size(), 3u) << c.fr;
    for (size_t k = 0; k < 3; ++k)
      EXPECT_NEAR(rows[k][0], std::strtod(c.freqs[k], nullptr), 1e-9) << c.fr;
  }
}

// One metre is one wavelength at the default frequency: the current table
// shows the structure's coordinates in metres.
TEST(RunStages, DefaultFrequencyKeepsMetres) {
  auto r = run_deck(dipole_deck({"EX 0 1 3 0 1 0", "XQ", "EN"}));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.listing.find("FREQUENCY= 2.9980E+02 MHZ"), std::string::npos);
  const auto t = runtest::current_tables(r.listing);
  ASSERT_EQ(t.size(), 1u);
  ASSERT_EQ(t[0].size(), 5u);
  EXPECT_NEAR(t[0][0].z, -0.2, 1e-4);
  EXPECT_NEAR(t[0][4].z, 0.2, 1e-4);
  EXPECT_NEAR(t[0][2].len, 0.1, 1e-5);
}

// A second XQ after a complete execution recomputes nothing.
TEST(RunStages, RepeatedExecutionRedoesNothing) {
  auto r = run_deck(dipole_deck({"FR 0 1 0 0 10 0", "EX 0 1 3 0 1 0", "XQ", "XQ", "EN"}));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(count_of(r.listing, "- - - MATRIX TIMING - - -"), 1u);
  EXPECT_EQ(count_of(r.listing, "- - - CURRENTS AND LOCATION - - -"), 1u);
  // A new source only solves again: no new fill.
  auto s = run_deck(dipole_deck({"EX 0 1 3 0 1 0", "XQ", "EX 0 1 2 0 1 0", "XQ", "EN"}));
  EXPECT_EQ(count_of(s.listing, "- - - MATRIX TIMING - - -"), 1u);
  EXPECT_EQ(count_of(s.listing, "- - - CURRENTS AND LOCATION - - -"), 2u);
  // A load needs a new fill, without a new frequency block.
  auto t = run_deck(dipole_deck({"EX 0 1 3 0 1 0", "XQ", "LD 4 1 3 3 50", "XQ", "EN"}));
  EXPECT_EQ(count_of(t.listing, "- - - - - - FREQUENCY - - - - - -"), 1u);
  EXPECT_EQ(count_of(t.listing, "- - - MATRIX TIMING - - -"), 2u);
}

TEST(RunStages, GroundLines) {
  struct Case {
    const char* gn;
    std::vector<std::string> lines;
  } cases[] = {
      {"GN 1", {std::string(42, ' ') + "PERFECT GROUND"}},
      // A negative conductivity is the imaginary part of the permittivity.
      {"GN 0 0 0 0 4 -10",
       {std::string(40, ' ') + "FINITE GROUND.  REFLECTION COEFFICIENT APPROXIMATION",
        std::string(40, ' ') + "RELATIVE DIELECTRIC CONST.=  4.000",
        std::string(40, ' ') + "CONDUCTIVITY= 5.563E-03 MHOS/METER",
        std::string(40, ' ') + "COMPLEX DIELECTRIC CONSTANT= 4.00000E+00-1.00000E+01"}},
      {"GN 0 4 0 0 10 0.01 5 0.002",
       {std::string(40, ' ') + "RADIAL WIRE GROUND SCREEN", std::string(40, ' ') + "    4 WIRES",
        std::string(40, ' ') + "WIRE LENGTH=    5.00 METERS",
        std::string(40, ' ') + "WIRE RADIUS= 2.000E-03 METERS",
        std::string(40, ' ') + "MEDIUM UNDER SCREEN -",
        std::string(40, ' ') + "COMPLEX DIELECTRIC CONSTANT= 1.00000E+01-1.79760E+01"}},
  };
  for (const auto& c : cases) {
    auto r = run_deck(deck({"CE GROUND", "SZ 5 0", "GW 1 5 0 0 1 0 0 1.5 0.001", "GE 1",
                            "FR 0 1 0 0 10 0", c.gn, "EX 0 1 3 0 1 0", "XQ", "EN"}));
    ASSERT_EQ(r.status, 0) << c.gn << r.err;
    for (const auto& l : c.lines) EXPECT_TRUE(has_line(r.listing, l)) << c.gn << ": " << l;
  }
}

// The Sommerfeld grid file: a grid made for the requested ground is read
// and accepted; a missing, short, misshapen or mismatched one ends the run.
struct SomFile {
  std::vector<unsigned char> bytes;
  static SomFile make(kov::cplx eps, int r1 = 11, int32_t total = 17224) {
    kov::RecordWriter w;
    for (int i = 0; i < 440 + 340 + 288; ++i) w.c128(kov::cplx(0.0, 0.0));
    w.c128(eps);
    for (double v : {0.02, 0.05, 0.2}) w.f64(v);
    for (double v : {0.15, 0.3, 0.2}) w.f64(v);
    for (double v : {0.0, 0.2, 0.2}) w.f64(v);
    for (double v : {0.0, 0.35, 0.0}) w.f64(v);
    for (int v : {r1, 17, 9}) w.i32(v);
    for (int v : {10, 5, 8}) w.i32(v);
    std::vector<unsigned char> d = w.data();
    d.resize(static_cast<size_t>(total));
    SomFile f;
    f.bytes.assign(d.size() + 8, 0);
    for (int k = 0; k < 4; ++k) {
      unsigned char b = static_cast<unsigned char>((total >> (8 * k)) & 0xff);
      f.bytes[static_cast<size_t>(k)] = b;
      f.bytes[d.size() + 4 + static_cast<size_t>(k)] = b;
    }
    std::copy(d.begin(), d.end(), f.bytes.begin() + 4);
    return f;
  }
  std::string text() const { return std::string(bytes.begin(), bytes.end()); }
};

TEST(RunStages, SommerfeldGridFile) {
  // At 299.8 MHz GN 2 0 0 0 4 0.001 asks for 4 - 0.05995998j.
  const kov::cplx eps(4.0, -static_cast<double>(59.96f) * (299.8f / 299.8) * 0.001);
  const std::string d = deck({"CE SOMMERFELD", "SZ 5 0", "GW 1 5 0 0 1 0 0 1.5 0.001", "GE 1",
                              "GN 2 0 0 0 4 0.001", "EX 0 1 3 0 1 0", "XQ", "EN"});
  struct Case {
    const char* what;
    bool file;
    SomFile som;
    const char* message;
  } cases[] = {
      {"no file", false, {}, " ERROR OPENING SOMMERFELD GROUND FILE - SOM2D.KOV"},
      {"short record", true, SomFile::make(eps, 11, 17000),
       " ITS RECORD IS SHORTER THAN THE 17224 BYTES OF THE GRIDS"},
      {"wrong grid counts", true, SomFile::make(eps, 12),
       " ITS GRID COUNTS ARE NOT 11 X 10, 17 X 5 AND 9 X 8"},
      {"other permittivity", true, SomFile::make(kov::cplx(10.0, -1.0)),
       " COMPLEX DIELECTRIC CONSTANT FROM FILE IS 1.00000E+01-1.00000E+00"},
  };
  for (const auto& c : cases) {
    std::vector<std::pair<std::string, std::string>> files = {{"deck.kov", d}};
    if (c.file) files.push_back({"SOM2D.KOV", c.som.text()});
    auto r = kovtest::run_program(files, "deck.kov\nout.lst\n\n");
    EXPECT_NE(r.status, 0) << c.what;
    EXPECT_TRUE(has_line(r.listing, c.message)) << c.what << "\n" << kovtest::last_line(r.listing);
  }
  // The mismatch prints both permittivities.
  std::vector<std::pair<std::string, std::string>> files = {
      {"deck.kov", d}, {"SOM2D.KOV", SomFile::make(kov::cplx(10.0, -1.0)).text()}};
  auto r = kovtest::run_program(files, "deck.kov\nout.lst\n\n");
  EXPECT_TRUE(has_line(r.listing, " ERROR IN GROUND PARAMETERS -"));
  EXPECT_TRUE(has_line(r.listing, std::string(32, ' ') + "REQUESTED 4.00000E+00-5.99600E-02"));
  // The right grid is accepted.
  files[1].second = SomFile::make(eps).text();
  auto ok = kovtest::run_program(files, "deck.kov\nout.lst\n\n");
  EXPECT_TRUE(has_line(ok.listing, std::string(40, ' ') + "FINITE GROUND.  SOMMERFELD SOLUTION"))
      << kovtest::last_line(ok.listing);
}

// Six incidence angles, theta inner and phi outer, solved from one
// factorisation; the network table only with the first.
TEST(RunStages, PlaneWaveAngleLoop) {
  auto r = run_deck(deck({"CE PLANE WAVE", "SZ 6 0", kDipole5, "GW 2 1 1 0 -0.01 1 0 0.01 0.001",
                          "GE 0", "TL 1 3 2 1 50 0.3", "EX 1 3 2 0 0 0 0 30 45", "XQ", "EN"}));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(count_of(r.listing, "- - - MATRIX TIMING - - -"), 1u);
  EXPECT_EQ(count_of(r.listing, "- - - NETWORK DATA - - -"), 1u);
  EXPECT_EQ(count_of(r.listing, "- - - CURRENTS AND LOCATION - - -"), 6u);
  const char* angles[6][2] = {{"  0.00", "  0.00"}, {" 30.00", "  0.00"}, {" 60.00", "  0.00"},
                              {"  0.00", " 45.00"}, {" 30.00", " 45.00"}, {" 60.00", " 45.00"}};
  size_t at = 0;
  for (auto& a : angles) {
    const std::string line = std::string("    PLANE WAVE    THETA= ") + a[0] + " DEG,  PHI= " + a[1] +
                             " DEG,  ETA=   0.00 DEG,  TYPE -LINEAR=  AXIAL RATIO= 0.000";
    const size_t p = r.listing.find(line, at);
    ASSERT_NE(p, std::string::npos) << line;
    at = p + 1;
  }
  // No power budget for a plane wave.
  EXPECT_EQ(count_of(r.listing, "- - - POWER BUDGET - - -"), 0u);
}

// A pattern requested after a sweep over angles starts again at the first
// angle instead of pairing the last angle's currents with the first angle.
TEST(RunStages, PatternAfterAnAngleSweepStartsAtTheFirstAngle) {
  auto r = run_deck(dipole_deck({"EX 1 2 1 0 10 0 0 20 0", "XQ", "RP 0 1 1 1000 90 0 0 0", "EN"}));
  ASSERT_EQ(r.status, 0) << r.err;
  const size_t rp = r.listing.find("***** DATA CARD NO.  3   RP");
  ASSERT_NE(rp, std::string::npos);
  const std::string after = r.listing.substr(rp);
  EXPECT_EQ(count_of(after, "- - - CURRENTS AND LOCATION - - -"), 2u);
  const size_t first = after.find("PLANE WAVE    THETA=");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(after.substr(first, 30), "PLANE WAVE    THETA=  10.00 DE");
}

// The receiving-pattern tables: rows per angle and the normalised table.
TEST(RunStages, ReceivingPattern) {
  auto r = run_deck(dipole_deck({"PT 2 1 3 3", "EX 1 3 1 0 0 0 0 30 0", "XQ", "EN"}));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(count_of(r.listing, "- - - RECEIVING PATTERN PARAMETERS - - -"), 1u);
  EXPECT_EQ(count_of(r.listing, "- - - NORMALIZED RECEIVING PATTERN - - -"), 1u);
  EXPECT_TRUE(has_line(r.listing, std::string(41, ' ') + "SEGMENT NO.=    3"));
  EXPECT_EQ(count_of(r.listing, "PLANE WAVE"), 0u);  // not with PT 1 or 2
  // With a voltage source the type name is left blank.
  auto v = run_deck(dipole_deck({"PT 2 1 3 3", "EX 0 1 3 0 1 0", "XQ", "EN"}));
  EXPECT_TRUE(has_line(v.listing, std::string(43, ' ') + "TYPE -")) << v.listing;
}

// An input-impedance table whose source list was emptied by a later EX
// card of the same list names no segment.
TEST(RunStages, ImpedanceTableWithoutASource) {
  auto r = run_deck(dipole_deck({"FR 0 2 0 0 100 10", "EX 0 1 3 1 1 0", "EX 4 0 0 0 0 0 1 0 0 1",
                                 "XQ", "EN"}));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has_line(r.listing, std::string(45, ' ') + "SOURCE SEGMENT NO.")) << r.listing;
}

// A normalisation factor of zero (given so on the EX card, or the largest
// magnitude of a sweep without current) normalises nothing: the
// normalised columns stay blank and a line says why; a factor given
// normalises by itself.
TEST(RunStages, ImpedanceTableNormalisedByZeroOrByTheGivenFactor) {
  auto zero = run_deck(dipole_deck({"FR 0 2 0 0 290 10", "EX 0 1 3 2 1 0", "XQ", "EN"}));
  ASSERT_EQ(zero.status, 0) << zero.err;
  EXPECT_TRUE(has_line(zero.listing, "       THE NORMALIZATION FACTOR IS ZERO - NO NORMALIZED IMPEDANCE CAN BE FORMED"))
      << zero.listing;
  const auto blank = runtest::impedance_rows(zero.listing);
  ASSERT_EQ(blank.size(), 2u);
  for (const auto& row : blank) EXPECT_EQ(row.size(), 5u);  // frequency and the four unnormalised
  auto given = run_deck(dipole_deck({"FR 0 2 0 0 290 10", "EX 0 1 3 2 1 0 50", "XQ", "EN"}));
  ASSERT_EQ(given.status, 0) << given.err;
  EXPECT_FALSE(kovtest::contains(given.listing, "NORMALIZATION FACTOR IS ZERO"));
  const auto rows = runtest::impedance_rows(given.listing);
  ASSERT_EQ(rows.size(), 2u);
  for (const auto& row : rows) {
    ASSERT_EQ(row.size(), 9u);
    EXPECT_NEAR(row[5], row[1] / 50.0, 1e-5 * std::abs(row[1]) + 1e-5);
    EXPECT_NEAR(row[7], row[3] / 50.0, 1e-5 * std::abs(row[3]) + 1e-5);
  }
}

TEST(RunStages, DecksThatEndWithAMessage) {
  struct Case {
    const char* deck;
    const char* message;
  } cases[] = {
      {"run_nx_stale_source.kov",
       " ERROR - VOLTAGE SOURCE NAMES SEGMENT     9 BUT THE STRUCTURE HAS     5 SEGMENTS"},
      {"run_tl_half_wave.kov", " ITS IMPEDANCE IS ZERO OR ITS LENGTH IS A MULTIPLE OF A HALF WAVELENGTH -"},
      {"run_tl_zero_length.kov", " ITS IMPEDANCE IS ZERO OR ITS LENGTH IS A MULTIPLE OF A HALF WAVELENGTH -"},
      {"run_ld_tag_range.kov",
       "          LOADING DATA CARD ERROR, NO SEGMENT    7 THRU    8 OF ITAG =    1 EXISTS; ONLY    5 SEGMENTS HAVE THAT TAG"},
  };
  for (const auto& c : cases) {
    auto r = run_deck(kovtest::fixture_deck(c.deck));
    EXPECT_NE(r.status, 0) << c.deck;
    EXPECT_TRUE(has_line(r.listing, c.message)) << c.deck << "\n" << kovtest::last_line(r.listing);
    EXPECT_EQ(r.listing.find("NaN"), std::string::npos) << c.deck;
    EXPECT_EQ(r.listing.find("Inf"), std::string::npos) << c.deck;
  }
}

// LD with tag 0, no first segment and a last one: the first segments are
// loaded and no N.G.F. error is claimed without an N.G.F. file.
TEST(RunStages, AbsoluteLoadRangeFromZero) {
  auto r = run_deck(dipole_deck({"LD 4 0 0 2 50 0", "EX 0 1 3 0 1 0", "XQ", "EN"}));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.listing.find("N.G.F."), std::string::npos);
  EXPECT_TRUE(has_line(r.listing, "                 2" + std::string(3 + 13 * 3, ' ') +
                                      "   5.0000E+01" + std::string(13 * 2, ' ') +
                                      "   FIXED IMPEDANCE"));
}

}  // namespace
