// Every deck of examples/ runs as a user runs it (a child kov2d in a fresh
// directory) and its key figure is what its comment cards promise, checked
// against the physics rather than against earlier output.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <complex>
#include <cstdlib>
#include <string>
#include <vector>

#include "test_pattern_support.h"
#include "test_run_util.h"
#include "test_text.h"

namespace {

namespace fs = std::filesystem;
using cplx = std::complex<double>;

struct ExampleRun {
  int status = -1;
  std::string listing, plot;
};

// Runs the examples `names` one after the other in one scratch directory
// (a later deck sees the files an earlier one left, as NGF2D.KOV), each
// with its own listing; returns the runs in order.
std::vector<ExampleRun> run_examples(const std::vector<std::string>& names) {
  kovtest::ScratchDir dir;
  std::vector<ExampleRun> runs;
  if (dir.path().empty()) return runs;
  for (const auto& name : names) {
    fs::copy_file(fs::path(KOV_EXAMPLES_DIR) / name, dir / name);
    const std::string lst = name + ".lst";
    kovtest::write_file(dir / "console.in", name + "\n" + lst + "\n\n");
    const std::string cmd = "cd '" + dir.path().string() + "' && timeout 30 '" KOV2D_EXE
                            "' <console.in >console.out 2>console.err";
    const int w = std::system(cmd.c_str());
    ExampleRun r;
    r.status = WIFEXITED(w) ? WEXITSTATUS(w) : -1;
    r.listing = kovtest::read_file(dir / lst);
    if (fs::exists(dir / "PLTDAT.KOV")) r.plot = kovtest::read_file(dir / "PLTDAT.KOV");
    runs.push_back(r);
  }
  return runs;
}

ExampleRun run_example(const std::string& name) {
  auto runs = run_examples({name});
  return runs.empty() ? ExampleRun{} : runs[0];
}

// The rows of each radiation-pattern table: the rows stand five lines
// below the title and end at the first empty line.
std::vector<std::vector<pattest::Row>> patterns(const std::string& lst) {
  std::vector<std::vector<pattest::Row>> out;
  const auto ls = kovtest::lines_as_written(lst);
  for (size_t k = 0; k < ls.size(); ++k) {
    if (ls[k].find("- - - RADIATION PATTERNS - - -") == std::string::npos) continue;
    size_t r = k + 1;
    while (r < ls.size() && ls[r].find("DEGREES  DEGREES") == std::string::npos) ++r;
    std::vector<pattest::Row> rows;
    for (++r; r < ls.size() && ls[r].size() >= 66; ++r) {
      const std::string& l = ls[r];
      if (l.substr(0, 66).find_first_not_of(" 0123456789.-+E") != std::string::npos) break;
      rows.push_back({kovtest::num(l, 1, 7), kovtest::num(l, 8, 9), kovtest::num(l, 20, 8),
                      kovtest::num(l, 28, 8), kovtest::num(l, 36, 8), kovtest::num(l, 44, 11),
                      kovtest::num(l, 55, 9), l.substr(66, 6), 0, 0, 0, 0});
    }
    out.push_back(rows);
  }
  return out;
}

// The total gain of the pattern row at (theta, phi), in the first table
// from `table` on that has it; NaN when there is none.
double gain_at(const std::string& lst, double theta, double phi, size_t table = 0) {
  const auto t = patterns(lst);
  for (size_t k = table; k < t.size(); ++k)
    for (const auto& r : t[k])
      if (std::fabs(r.theta - theta) < 1e-6 && std::fabs(r.phi - phi) < 1e-6) return r.total;
  return NAN;
}

// The row of the first pattern table at (theta, phi).
pattest::Row row_at(const std::string& lst, double theta, double phi) {
  const auto t = patterns(lst);
  if (!t.empty())
    for (const auto& r : t[0])
      if (std::fabs(r.theta - theta) < 1e-6 && std::fabs(r.phi - phi) < 1e-6) return r;
  return pattest::Row{NAN, NAN, NAN, NAN, NAN, NAN, NAN, "", NAN, NAN, NAN, NAN};
}

// Every example runs to its EN card: exit 0, the run-time line last, and no
// number that is not one.
TEST(Examples, EveryExampleEndsWithItsRunTime) {
  const std::vector<std::string> single = {
      "dipole.kov",     "monopole.kov",    "loaded_dipole.kov", "sweep.kov",
      "yagi.kov",       "ground_plane.kov", "helix.kov",        "patch_monopole.kov",
      "lpda.kov",       "phased_pair.kov", "near_fields.kov",   "coupling.kov",
      "symmetry.kov",   "loop.kov",        "vertical_ground.kov"};
  for (const auto& name : single) {
    const auto r = run_example(name);
    EXPECT_EQ(r.status, 0) << name << "\n" << kovtest::last_line(r.listing);
    EXPECT_EQ(kovtest::last_line(r.listing).rfind(" RUN TIME =", 0), 0u) << name;
    EXPECT_FALSE(kovtest::contains(r.listing, "NaN") || kovtest::contains(r.listing, "Inf")) << name;
  }
  // The matrix-file pair, in its order in one directory.
  const auto pair = run_examples({"wg_reflector.kov", "gf_dipole.kov"});
  ASSERT_EQ(pair.size(), 2u);
  for (const auto& r : pair) {
    EXPECT_EQ(r.status, 0) << kovtest::last_line(r.listing);
    EXPECT_EQ(kovtest::last_line(r.listing).rfind(" RUN TIME =", 0), 0u);
  }
}

// Every card of the program appears in at least one example.
TEST(Examples, TogetherUseEveryCard) {
  std::string all;
  for (const auto& e : fs::directory_iterator(KOV_EXAMPLES_DIR))
    if (e.path().extension() == ".kov") {
      all += '\n';
      all += kovtest::read_file(e.path());
    }
  for (const char* card : {"CM", "CE", "SZ", "GW", "GC", "GA", "GH", "SP", "SC", "SM", "GX", "GR",
                           "GM", "GS", "GF", "GE", "FR", "LD", "GN", "GD", "EX", "NT", "TL", "PT",
                           "PQ", "XQ", "RP", "NE", "NH", "KH", "EK", "CP", "PL", "WG", "NX", "EN"}) {
    std::string at_start = "\n";
    at_start += card;
    bool found = false;
    for (size_t p = all.find(at_start); p != std::string::npos && !found; p = all.find(at_start, p + 1)) {
      const char next = p + 3 < all.size() ? all[p + 3] : '\n';
      found = next == ' ' || next == '\n';
    }
    EXPECT_TRUE(found) << card;
  }
}

// The Yagi beats the lone dipole forward and has a front-to-back ratio.
TEST(Examples, YagiGainAndFrontToBack) {
  const auto yagi = run_example("yagi.kov");
  const auto dip = run_example("dipole.kov");
  const double fwd = gain_at(yagi.listing, 90, 0), back = gain_at(yagi.listing, 90, 180);
  const double dipole_gain = gain_at(dip.listing, 90, 0);
  EXPECT_NEAR(dipole_gain, 2.15, 0.1);
  EXPECT_GT(fwd, dipole_gain + 4.0);
  EXPECT_GT(fwd - back, 8.0);
  const cplx z = runtest::input_z(yagi.listing);
  EXPECT_GT(z.real(), 10.0);
  EXPECT_LT(z.real(), 40.0);
}

// Horizontal radials: the vertical's radiation resistance near 22 ohms and
// the pattern's maximum at the horizon.
TEST(Examples, GroundPlaneVertical) {
  const auto r = run_example("ground_plane.kov");
  const cplx z = runtest::input_z(r.listing);
  EXPECT_NEAR(z.real(), 22.0, 5.0);
  EXPECT_LT(std::abs(z.imag()), 20.0);
  EXPECT_GT(gain_at(r.listing, 90, 0), gain_at(r.listing, 40, 0) + 2.0);
  EXPECT_GT(gain_at(r.listing, 90, 0), gain_at(r.listing, 140, 0) + 2.0);
  // PL 1 2: one line of magnitude and phase for each of the 30 segments.
  EXPECT_EQ(kovtest::lines_as_written(r.plot).size(), 30u);
}

// The axial mode: nearly circular along the axis, with high gain, and the
// helix receives the wave of its own hand far better than the other.
TEST(Examples, HelixAxialMode) {
  const auto r = run_example("helix.kov");
  const auto axis = row_at(r.listing, 0, 0);
  EXPECT_GT(axis.axial, 0.7);
  EXPECT_LE(axis.axial, 1.0);
  EXPECT_GT(axis.total, 8.0);
  // The receiving rows: magnitude of the feed current for each hand.
  auto feed_current = [&](const std::string& type) {
    const size_t at = r.listing.find("TYPE - " + type);
    const size_t row = r.listing.find("0.00      0.00", at);
    return kovtest::num(r.listing.substr(row), 14, 16);
  };
  const double same = feed_current(axis.sense == " RIGHT" ? "RIGHT" : "LEFT ");
  const double other = feed_current(axis.sense == " RIGHT" ? "LEFT " : "RIGHT");
  EXPECT_GT(same, 5.0 * other) << same << " " << other;
}

// Lossless patches and wire: the power radiated over the sphere is the
// input power; the monopole's resistance near that on perfect ground.
TEST(Examples, MonopoleOnPatchPlate) {
  const auto r = run_example("patch_monopole.kov");
  EXPECT_NEAR(pattest::average_gain(r.listing), 1.0, 0.1);
  EXPECT_NEAR(runtest::input_z(r.listing).real(), 42.0, 8.0);
  EXPECT_TRUE(kovtest::contains(r.listing, "- - - - SURFACE PATCH CURRENTS - - - -"));
  EXPECT_FALSE(r.plot.empty());
}

// The log-periodic array: broadband, forward gain at every frequency.
TEST(Examples, LogPeriodicIsBroadband) {
  const auto r = run_example("lpda.kov");
  const auto t = runtest::input_tables(r.listing);
  ASSERT_EQ(t.size(), 3u);
  const auto p = patterns(r.listing);
  ASSERT_EQ(p.size(), 3u);
  for (size_t k = 0; k < 3; ++k) {
    ASSERT_FALSE(t[k].empty());
    EXPECT_GT(t[k][0].z.real(), 40.0) << k;
    EXPECT_LT(t[k][0].z.real(), 100.0) << k;
    ASSERT_EQ(p[k].size(), 2u);
    EXPECT_GT(p[k][0].total, 5.0) << k;
    EXPECT_GT(p[k][0].total - p[k][1].total, 10.0) << k;
  }
}

// An NT card holding a line's admittance matrix gives what the TL card of
// that line gives.
TEST(Examples, NetworkCardEqualsItsLine) {
  const auto r = run_example("phased_pair.kov");
  const auto t = runtest::input_tables(r.listing);
  ASSERT_EQ(t.size(), 2u);
  ASSERT_FALSE(t[0].empty());
  ASSERT_FALSE(t[1].empty());
  EXPECT_LT(std::abs(t[0][0].z - t[1][0].z), 1e-4 * std::abs(t[1][0].z));
  EXPECT_GT(gain_at(r.listing, 90, 0) - gain_at(r.listing, 90, 180), 10.0);
}

// Five wavelengths out, E over H is the wave impedance of free space.
TEST(Examples, NearFieldsWaveImpedance) {
  const auto r = run_example("near_fields.kov");
  const auto ls = kovtest::lines_as_written(r.listing);
  std::vector<std::vector<double>> far_rows;
  for (size_t k = 0; k < ls.size(); ++k) {
    if (ls[k].find("- - - NEAR ") == std::string::npos) continue;
    const auto v = kovtest::numbers_of(ls[k + 5]);
    ASSERT_EQ(v.size(), 9u);
    if (std::fabs(v[0] - 5.0) < 1e-6) far_rows.push_back(v);
  }
  ASSERT_EQ(far_rows.size(), 2u);  // E, then H
  EXPECT_NEAR(far_rows[0][7] / far_rows[1][5], 376.73, 0.01 * 376.73);
  // PL 2 2 4 3: five lines of z and three magnitudes and phases.
  size_t numbers = kovtest::numbers_of(r.plot).size();
  EXPECT_EQ(numbers, 5u * 7u);
}

// Reciprocity: the current at the idle port is the same both ways, and so
// is the coupling.
TEST(Examples, CouplingIsReciprocal) {
  const auto r = run_example("coupling.kov");
  const auto cur = runtest::current_tables(r.listing);
  ASSERT_EQ(cur.size(), 2u);
  auto at = [](const std::vector<runtest::CurrentRow>& rows, int seg) {
    for (const auto& c : rows)
      if (c.seg == seg) return c.i;
    return cplx(NAN, NAN);
  };
  const cplx i21 = at(cur[0], 17), i12 = at(cur[1], 6);
  EXPECT_LT(std::abs(i21 - i12), 1e-3 * std::abs(i12)) << i21 << " " << i12;
  EXPECT_EQ(kovtest::count_of(r.listing, "- - - ISOLATION DATA - - -"), 1u);
  const size_t iso = r.listing.find("- - - ISOLATION DATA - - -");
  const auto rows = kovtest::lines_as_written(r.listing.substr(iso));
  const double db = kovtest::num(rows[5], 36, 11);
  EXPECT_LT(db, -10.0);
  EXPECT_GT(db, -30.0);
}

// Built by reflection and scaling, or wire by wire: one structure.
TEST(Examples, SymmetryBuiltEqualsWireByWire) {
  const auto r = run_example("symmetry.kov");
  EXPECT_TRUE(kovtest::contains(r.listing, " STRUCTURE HAS 2 PLANES OF SYMMETRY"));
  const auto t = runtest::input_tables(r.listing);
  ASSERT_EQ(t.size(), 2u);
  ASSERT_EQ(t[0].size(), 4u);
  ASSERT_EQ(t[1].size(), 4u);
  for (size_t k = 0; k < 4; ++k) {
    EXPECT_LT(std::abs(t[0][k].z - t[1][k].z), 1e-4 * std::abs(t[1][k].z)) << k;
    EXPECT_LT(std::abs(t[0][k].z - t[0][0].z), 1e-4 * std::abs(t[0][0].z)) << k;
  }
  EXPECT_NEAR(gain_at(r.listing, 90, 45, 0), gain_at(r.listing, 90, 45, 1), 0.011);
  EXPECT_LT(gain_at(r.listing, 90, 0), gain_at(r.listing, 90, 45) - 20.0);
}

// The copper loop radiates what it does not lose: average gain equals the
// efficiency of the power budget.
TEST(Examples, LoopAverageGainIsItsEfficiency) {
  const auto r = run_example("loop.kov");
  EXPECT_TRUE(kovtest::contains(r.listing, " STRUCTURE HAS   4 FOLD ROTATIONAL SYMMETRY"));
  const double eff = kovtest::value_after(r.listing, "EFFICIENCY    =") / 100.0;
  EXPECT_GT(eff, 0.98);
  EXPECT_LT(eff, 1.0);
  EXPECT_NEAR(pattest::average_gain(r.listing), eff, 0.01);
}

// The vertical on the ground: GN 1 gives about half the dipole, the
// reflection-coefficient ground something far from it.
TEST(Examples, VerticalOverTheGroundModels) {
  const auto r = run_example("vertical_ground.kov");
  const auto t = runtest::input_tables(r.listing);
  ASSERT_GE(t.size(), 2u);
  const cplx perfect = t[0][0].z, refl = t[1][0].z;
  EXPECT_NEAR(perfect.real(), 34.0, 3.0);
  EXPECT_NEAR(perfect.imag(), -18.0, 3.0);
  EXPECT_NEAR(refl.real(), 97.0, 5.0);
  EXPECT_NEAR(refl.imag(), -413.0, 10.0);
  EXPECT_TRUE(kovtest::contains(r.listing, "- - - RADIATED FIELDS NEAR GROUND - - -"));
  // The sea beyond the edge lifts the low-angle gain.
  EXPECT_GT(gain_at(r.listing, 88, 0, 1), gain_at(r.listing, 88, 0, 0) + 5.0);
}

// The dipole in front of the stored screen: forward gain and a back lobe
// held down by the screen.
TEST(Examples, ScreenFromFileAndDipole) {
  const auto runs = run_examples({"wg_reflector.kov", "gf_dipole.kov"});
  ASSERT_EQ(runs.size(), 2u);
  const auto& gf = runs[1];
  EXPECT_GT(gain_at(gf.listing, 90, 0), 5.0);
  EXPECT_GT(gain_at(gf.listing, 90, 0) - gain_at(gf.listing, 90, 180), 10.0);
  EXPECT_GT(runtest::input_z(gf.listing).real(), 50.0);
}

}  // namespace
