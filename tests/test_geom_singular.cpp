// Structures whose matrix is singular in all but rounding: segments that
// coincide are named after the segment table, and over ground a segment
// lying in the ground plane is named with the environment of the fill.
// The run goes on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "common/context.h"
#include "deck_runner.h"
#include "geometry/geometry.h"
#include "test_structure.h"

namespace {

using kovtest::contains;

// The warning lines of a listing, without their trailing blanks.
std::vector<std::string> warnings_of(const std::string& listing) {
  std::vector<std::string> out;
  for (const std::string& l : kovtest::lines_of(listing))
    if (l.rfind(" WARNING - SEGMENT", 0) == 0) out.push_back(l);
  return out;
}

std::string pair_line(int i, int j) {
  char buf[100];
  std::snprintf(buf, sizeof buf, " WARNING - SEGMENTS%6d AND%6d COINCIDE: THE MATRIX IS NEARLY SINGULAR", i, j);
  return buf;
}

std::string ground_line(int i) {
  char buf[100];
  std::snprintf(buf, sizeof buf, " WARNING - SEGMENT%6d LIES IN THE GROUND PLANE: THE MATRIX IS NEARLY SINGULAR", i);
  return buf;
}

// A deck of the given wires in free space, fed on segment 2 of wire 1.
std::string wires_deck(const std::vector<std::string>& wires, const std::string& ground = "") {
  std::string d = "CE WIRES\nSZ 20 0\n";
  for (const auto& w : wires) d += w + "\n";
  d += "GE 0\nFR 0 1 0 0 299.8\n" + ground + "EX 0 1 2 0 1\nXQ\nEN\n";
  return d;
}

TEST(SingularStructures, CoincidentSegmentsAreNamedAfterTheSegmentTable) {
  // Wire 1 has three segments of 0.1 m; the second wire lies on it, on a
  // thousandth of its segment length or farther off.
  const std::string w1 = "GW 1 3 0 0 -0.15 0 0 0.15 0.001";
  struct Case {
    const char* name;
    std::string w2;
    std::vector<std::string> want;
  } cases[] = {
      {"the same wire", "GW 2 3 0 0 -0.15 0 0 0.15 0.001", {pair_line(1, 4), pair_line(2, 5), pair_line(3, 6)}},
      {"the same wire drawn the other way", "GW 2 3 0 0 0.15 0 0 -0.15 0.001",
       {pair_line(1, 6), pair_line(2, 5), pair_line(3, 4)}},
      {"shifted by a twentieth of the tolerance", "GW 2 3 0.000005 0 -0.15 0.000005 0 0.15 0.001",
       {pair_line(1, 4), pair_line(2, 5), pair_line(3, 6)}},
      {"shifted along itself, of another radius", "GW 2 3 0 0 -0.14995 0 0 0.15005 0.002",
       {pair_line(1, 4), pair_line(2, 5), pair_line(3, 6)}},
      {"twice the tolerance to the side", "GW 2 3 0.0002 0 -0.15 0.0002 0 0.15 0.001", {}},
      {"parallel, a few radii apart", "GW 2 3 0.005 0 -0.15 0.005 0 0.15 0.001", {}},
      {"crossing it at its centre", "GW 2 3 -0.15 0 0 0.15 0 0 0.001", {}},
      {"tilted about its centre by half a degree", "GW 2 3 -0.0013 0 -0.15 0.0013 0 0.15 0.001", {}},
      {"of other segment lengths", "GW 2 4 0 0 -0.15 0 0 0.15 0.001", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const kovtest::DeckRun r = kovtest::run_deck(wires_deck({w1, c.w2}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(warnings_of(r.listing), c.want);
    EXPECT_TRUE(contains(r.listing, "- - - ANTENNA INPUT PARAMETERS - - -"));  // the run goes on
    if (c.want.empty()) continue;
    // One empty line below the last row of the segment table.
    const auto ls = kovtest::lines_of(r.listing);
    const size_t at = static_cast<size_t>(std::find(ls.begin(), ls.end(), c.want[0]) - ls.begin());
    ASSERT_GE(at, 2u);
    EXPECT_EQ(ls[at - 1], "");
    EXPECT_EQ(ls[at - 2].rfind("     6 ", 0), 0u) << ls[at - 2];
  }
}

TEST(SingularStructures, StructuresBuiltBySymmetryDoNotCoincide) {
  // Copies by reflection, rotation and moves lie apart from their
  // originals, even where a wire ends on the plane of its image.
  for (const char* deck : {"geom_gx1.kov", "geom_gx2.kov", "geom_gx3.kov", "geom_gr.kov", "geom_gm.kov",
                           "geom_topdown.kov", "audit_rx_15x15.kov"}) {
    SCOPED_TRACE(deck);
    const kovtest::DeckRun r = kovtest::run_deck(kovtest::fixture_deck(deck));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.listing, "SEGMENTATION DATA"));
    EXPECT_EQ(warnings_of(r.listing), std::vector<std::string>{});
  }
  // A dipole copied onto itself by a rotation of one cell in four about
  // its own axis does coincide with its copies.
  const kovtest::DeckRun r = kovtest::run_deck(
      kovtest::deck({"CE", "SZ 8 0", "GW 1 2 0 0 -0.25 0 0 0.25 0.001", "GR 1 4", "GE", "EN"}));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(warnings_of(r.listing).size(), 12u);  // six pairs of each segment's four copies
}

TEST(SingularStructures, ASegmentLyingInTheGroundPlaneIsNamedAtTheFill) {
  // A horizontal wire of radius 1 mm at the height z.  The line comes with
  // the environment of the first fill of each structure and ground, not
  // at every frequency of the sweep.
  struct Case {
    const char* name;
    const char* z;
    const char* ground;
    bool lies;
  } cases[] = {
      {"on perfect ground", "0", "GN 1", true},
      {"half its radius up", "0.0005", "GN 1", true},
      {"half its radius down", "-0.0005", "GN 1", true},
      {"three radii up", "0.003", "GN 1", false},
      {"on finite ground", "0", "GN 0 0 0 0 10 0.01", true},
      {"in free space", "0", "", false},
      {"back in free space", "0", "GN -1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string z = c.z;
    std::string deck = "CE HORIZONTAL WIRE\nSZ 5 0\nGW 1 3 -0.15 0 " + z + " 0.15 0 " + z +
                       " 0.001\nGE 0\nFR 0 2 0 0 299.8 10\n" + (*c.ground ? std::string(c.ground) + "\n" : "") +
                       "EX 0 1 2 0 1\nXQ\nEN\n";
    const kovtest::DeckRun r = kovtest::run_deck(deck);
    EXPECT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> want =
        c.lies ? std::vector<std::string>{ground_line(1), ground_line(2), ground_line(3)} : std::vector<std::string>{};
    EXPECT_EQ(warnings_of(r.listing), want);
    EXPECT_EQ(kovtest::count_of(r.listing, "- - - ANTENNA INPUT PARAMETERS - - -"), 2u);
    if (!c.lies) continue;
    const auto ls = kovtest::lines_of(r.listing);
    const size_t at = static_cast<size_t>(std::find(ls.begin(), ls.end(), want[0]) - ls.begin());
    ASSERT_GE(at, 2u);
    EXPECT_EQ(ls[at - 1], "");
    EXPECT_TRUE(contains(ls[at - 2], "GROUND") || contains(ls[at - 2], "DIELECTRIC CONSTANT=")) << ls[at - 2];
  }
  // A vertical monopole standing on the ground plane does not lie in it.
  const kovtest::DeckRun r = kovtest::run_deck(
      kovtest::deck({"CE", "SZ 4 0", "GW 1 4 0 0 0 0 0 0.25 0.001", "GE 1", "GN 1", "EX 0 1 1 0 1", "XQ", "EN"}));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(warnings_of(r.listing), std::vector<std::string>{});
}

TEST(SingularStructures, EveryCoincidingPairIsFoundWhereverItLies) {
  // Pairs of segments a tenth of the tolerance apart, of lengths over six
  // decades, at random places and in random directions (so that pairs
  // straddle the cells and length classes of any search), among segments
  // of their own length that lie well apart: exactly the pairs are named.
  std::mt19937_64 rng(12345);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  const int pairs = 3000;
  kov::RunContext ctx;
  kovtest::structure_arrays(ctx, 2 * pairs + 1000, 0);
  kov::GeometryTable& g = ctx.geo;
  auto add = [&](double x, double y, double z, const double d[3], double len) {
    const int i = ++g.seg_count;
    g.seg_x(i) = x, g.seg_y(i) = y, g.seg_z(i) = z;
    g.seg_cosx(i) = d[0], g.seg_cosy(i) = d[1], g.seg_cosz(i) = static_cast<float>(d[2]);
    g.seg_len(i) = len;
    g.seg_rad(i) = 1e-3 * len;
    return i;
  };
  auto direction = [&](double d[3]) {
    double n = 0.0;
    do {
      for (int k = 0; k < 3; ++k) d[k] = u(rng);
      n = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    } while (n < 0.1 || n > 1.0);
    for (int k = 0; k < 3; ++k) d[k] /= n;
    d[2] = static_cast<float>(d[2]);  // as the segment table stores it
  };
  std::vector<std::string> want;
  for (int p = 0; p < pairs; ++p) {
    const double len = std::pow(10.0, 3.0 * u(rng));
    const double x = 50.0 * u(rng) * len, y = 50.0 * u(rng) * len, z = 50.0 * u(rng) * len;
    double d[3], e[3];
    direction(d);
    direction(e);
    const double off = 1e-4 * len;  // a tenth of the tolerance
    const double s = p % 2 == 0 ? 1.0 : -1.0;  // every other pair antiparallel
    const double dd[3] = {s * d[0], s * d[1], s * d[2]};
    const int i = add(x, y, z, d, len);
    const int j = add(x + off * e[0], y + off * e[1], z + off * e[2], dd, len * (1.0 + 1e-4 * u(rng)));
    want.push_back(pair_line(i, j));
    // A neighbour of the same length, a hundredth of its length away.
    if (p % 3 == 0) add(x + 0.01 * len, y, z, d, len);
  }
  const std::string path = kovtest::temp_path("listing.txt");
  ASSERT_TRUE(ctx.lst.open_write(path));
  kov::coincident_segments(ctx);
  ctx.lst.close();
  const std::vector<std::string> got = warnings_of(kovtest::read_file(path));
  std::vector<std::string> missed, extra;
  std::set_difference(want.begin(), want.end(), got.begin(), got.end(), std::back_inserter(missed));
  std::set_difference(got.begin(), got.end(), want.begin(), want.end(), std::back_inserter(extra));
  EXPECT_EQ(missed, std::vector<std::string>{});
  EXPECT_EQ(extra, std::vector<std::string>{});
  EXPECT_EQ(got.size(), want.size());
}

}  // namespace
