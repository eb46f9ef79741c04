// A structure built in two runs, its first part written to the N.G.F. file
// by WG and its second part added after GF, is the same structure as the
// whole one solved in one run: the same currents, input impedance and
// power budget, to the printed digits in the listing and to 1e-8 relative
// through the library.  The cases cover every way the new elements can
// meet the old part (apart, at an end, at a junction, on an old patch, an
// old wire on a new patch, a wire on an old patch's wire), symmetric old
// parts, ground, loads on either part, and every storage case of the old
// matrix and of the new sections.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "test_ngf_support.h"
#include "test_run_util.h"

namespace {

using ngftest::Parts;
using ngftest::section;

struct Sz {
  int segs, patches;
  std::string card() const { return "SZ " + std::to_string(segs) + " " + std::to_string(patches); }
};

struct Scenario {
  const char* name;
  Parts parts;
  Sz wg, gf, whole;
  int store_case;  // of the matrix in the file
  int icasx;       // of the new sections
  int neq2;        // new unknowns
  bool patches_compare = true;  // false when an old patch is split (it keeps its place)
  std::string gf_line = "";      // a line the N.G.F. run's listing holds
};

const std::string kFr = "FR 0 1 0 0 299.8 0";
const std::string kDipole9 = "GW 1 9 0 0 -0.25 0 0 0.25 0.001";
const std::string kArm = "GW 2 4 0 0 0.25 0.2 0 0.25 0.001";  // at the dipole's top end
const std::vector<std::string> kFeed5 = {"EX 0 1 5 0 1 0", "XQ"};
const std::vector<std::string> kPlate8 = {"SM 2 4 0.15 -0.1 -0.2 0.15 0.1 -0.2", "SC 0 0 0.15 0.1 0.2"};
const std::vector<std::string> kPlate4 = {"SM 2 2 -0.1 -0.1 0 0.1 -0.1 0", "SC 0 0 0.1 0.1 0"};
const std::vector<std::string> kMirrored = {"GW 1 5 0 0.05 -0.2 0 0.05 0.2 0.001", "GX 1 010"};

std::vector<std::string> cat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const std::vector<Scenario>& scenarios() {
  static const std::vector<Scenario> s = {
      {"ArmAtTheEnd", {{kDipole9}, {kArm}, {kFr}, kFeed5}, {15, 0}, {16, 0}, {16, 0}, 1, 1, 5},
      {"ArmAtTheEndOldOnFile", {{kDipole9}, {kArm}, {kFr}, kFeed5}, {9, 0}, {20, 0}, {16, 0}, 3, 1, 5},
      {"ArmAtTheEndLittleRoom", {{kDipole9}, {kArm}, {kFr}, kFeed5}, {15, 0}, {13, 0}, {16, 0}, 1, 3, 5},
      {"LongArmSectionsBesideOldFile",
       {{"GW 1 6 0 0 -0.2 0 0 0.2 0.001"}, {"GW 2 8 0 0 0.2 0.3 0 0.2 0.001"}, {kFr},
        {"EX 0 1 3 0 1 0", "XQ"}},
       {6, 0}, {14, 0}, {14, 0}, 3, 2, 9},
      {"PlateBesideDipoleTwoRowBlocks",
       {{"GW 1 12 0 0 -0.25 0 0 0.25 0.001"}, kPlate8, {kFr}, {"EX 0 1 6 0 1 0", "XQ"}},
       {17, 0}, {12, 4}, {12, 4}, 1, 3, 16},
      {"PlateBesideDipoleOutOfCore",
       {{"GW 1 11 0 0 -0.25 0 0 0.25 0.001"}, kPlate8, {kFr}, {"EX 0 1 6 0 1 0", "XQ"}},
       {16, 0}, {11, 4}, {11, 4}, 1, 4, 16},
      {"ParasiticWire", {{kDipole9}, {"GW 2 5 0.1 0 -0.2 0.1 0 0.2 0.001"}, {kFr}, kFeed5},
       {15, 0}, {20, 0}, {16, 0}, 1, 1, 5},
      {"WireFromAnInnerJunction",
       {{kDipole9}, {"GW 2 4 0 0 -0.08333333333333333 0.2 0 -0.08333333333333333 0.001"}, {kFr}, kFeed5},
       {9, 0}, {14, 0}, {16, 0}, 3, 1, 6},
      {"MonopoleOnAnOldPatch",
       {kPlate4, {"GW 2 4 -0.05 -0.05 0 -0.05 -0.05 0.2 0.001"}, {kFr}, {"EX 0 2 1 0 1 0", "XQ"}},
       {0, 4}, {4, 8}, {4, 8}, 3, 3, 14, false},
      {"OldWireOnANewPatch",
       {{"GW 1 4 0 0 0.2 0 0 0.0 0.001"}, {"SP 0 0 0 0 0 90 0 0.04"}, {kFr}, {"EX 0 1 1 0 1 0", "XQ"}},
       {6, 0}, {4, 4}, {4, 4}, 1, 3, 9},
      {"WireOnTopOfAnOldMonopoleOnAPatch",
       {{"SP 0 0 0 0 0 90 0 0.04", "GW 1 1 0 0 0 0 0 0.05 0.001"}, {"GW 2 3 0 0 0.05 0 0 0.2 0.001"},
        {kFr}, {"EX 0 2 1 0 1 0", "XQ"}},
       {2, 4}, {4, 4}, {4, 4}, 3, 1, 4},
      {"SymmetricOldPart", {kMirrored, {"GW 3 4 0.1 0 -0.15 0.1 0 0.15 0.001"}, {kFr}, {"EX 0 1 3 0 1 0", "XQ"}},
       {20, 0}, {20, 0}, {14, 0}, 2, 1, 4},
      {"SymmetricOldPartJoined", {kMirrored, {"GW 3 2 0 0.05 0.2 0 -0.05 0.2 0.001"}, {kFr}, {"EX 0 1 3 0 1 0", "XQ"}},
       {10, 0}, {14, 0}, {14, 0}, 2, 1, 4},
      {"SymmetricCellsOnFileInCore",
       {{"SP 0 0 0.1 0.1 0 90 0 0.01", "GW 1 1 0.1 0.05 0.02 0.1 0.05 0.1 0.001", "GX 1 110"},
        {"GW 5 3 0 0 -0.1 0 0 0.1 0.001"}, {kFr}, {"EX 0 5 2 0 1 0", "XQ"}},
       {4, 2}, {7, 4}, {7, 4}, 4, 1, 3},
      {"SymmetricCellsInBlocksOnFile",
       {{"SM 2 1 0.05 0.05 0 0.15 0.05 0", "SC 0 0 0.15 0.1 0", "GX 1 010"},
        {"GW 5 3 0 0 -0.1 0 0 0.1 0.001"}, {kFr}, {"EX 0 5 2 0 1 0", "XQ"}},
       {0, 2}, {3, 4}, {3, 4}, 5, 1, 3},
      {"TopHatOverPerfectGround",
       {{"GW 1 5 0 0 0 0 0 0.2 0.001"},
        {"GW 2 3 0 0 0.2 0.15 0 0.2 0.001", "GW 3 3 0 0 0.2 -0.15 0 0.2 0.001"},
        {kFr, "GN 1"}, {"EX 0 1 1 0 1 0", "XQ"}, "GE 1"},
       {7, 0}, {11, 0}, {11, 0}, 1, 3, 7},
      {"TopHatOverFiniteGround",
       {{"GW 1 5 0 0 0 0 0 0.2 0.001"},
        {"GW 2 3 0 0 0.2 0.15 0 0.2 0.001", "GW 3 3 0 0 0.2 -0.15 0 0.2 0.001"},
        {kFr, "GN 0 0 0 0 10 0.01"}, {"EX 0 1 1 0 1 0", "XQ"}, "GE 1"},
       {7, 0}, {11, 0}, {11, 0}, 1, 3, 7},
      {"LoadsOfTheOldPartCarryOver",
       {{kDipole9}, {kArm}, {kFr, "LD 0 1 9 9 50 1E-8", "LD 5 1 0 0 3E7"}, kFeed5},
       {15, 0}, {16, 0}, {16, 0}, 1, 1, 5, true, std::string(36, ' ') + "LOADING ONLY IN N.G.F. SECTION"},
      {"LoadsOnBothPartsOldOnFile",
       {{kDipole9}, {kArm}, {kFr, "LD 0 1 9 9 50 1E-8", "LD 5 1 0 0 3E7"}, cat({"LD 4 2 2 2 20 30"}, kFeed5)},
       {9, 0}, {13, 0}, {16, 0}, 3, 1, 5},
      // New loads lower the run to the fill: the sections are filled and
      // factored again, on file, and the second solution is the one kept.
      {"NewLoadsFillTheSectionsAgain",
       {{kDipole9}, {kArm}, {kFr},
        {"LD 4 2 2 2 20 30", "EX 0 1 5 0 1 0", "XQ", "LD 4 2 3 3 100 -50", "EX 0 1 5 0 1 0", "XQ"}},
       {15, 0}, {13, 0}, {16, 0}, 1, 3, 5},
      {"SlantedWiresAt150MHz",
       {{"GW 1 9 0.1 -0.2 -0.5 -0.1 0.3 0.45 0.002"}, {"GW 2 4 -0.1 0.3 0.45 0.3 0.1 0.6 0.002"},
        {"FR 0 1 0 0 150 0"}, kFeed5},
       {15, 0}, {16, 0}, {16, 0}, 1, 1, 5},
  };
  return s;
}

void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

class NgfEquivalence : public ::testing::TestWithParam<Scenario> {};

int number_after(const std::string& lst, const std::string& label) {
  const size_t p = lst.find(label);
  return p == std::string::npos ? -1 : std::atoi(lst.c_str() + p + label.size());
}

// Through the library: the unknowns as the solution leaves them.
TEST_P(NgfEquivalence, SameSolutionThroughTheLibrary) {
  const Scenario& sc = GetParam();
  ngftest::InDir dir;
  const ngftest::LibRun wg = ngftest::run_lib("wg", ngftest::wg_cards(sc.parts), sc.wg.segs, sc.wg.patches);
  ASSERT_FALSE(wg.ended) << kovtest::lines_of(wg.listing).back();
  EXPECT_EQ(wg.ctx->plan.store_case, sc.store_case);
  const ngftest::LibRun gf = ngftest::run_lib("gf", ngftest::gf_cards(sc.parts), sc.gf.segs, sc.gf.patches);
  ASSERT_FALSE(gf.ended) << gf.listing.substr(gf.listing.size() > 2000 ? gf.listing.size() - 2000 : 0);
  const ngftest::LibRun whole =
      ngftest::run_lib("whole", ngftest::whole_cards(sc.parts), sc.whole.segs, sc.whole.patches);
  ASSERT_FALSE(whole.ended);

  const kov::RunContext& a = *gf.ctx;
  const kov::RunContext& b = *whole.ctx;
  EXPECT_EQ(a.plan.ICASX, sc.icasx);
  EXPECT_EQ(a.plan.NEQ2, sc.neq2);
  EXPECT_EQ(number_after(gf.listing, " N.G.F. - NUMBER OF NEW UNKNOWNS IS"), sc.neq2);
  // Only an out-of-core Schur complement is eliminated in blocks.
  EXPECT_EQ(kovtest::count_of(gf.listing, " CP TIME TAKEN FOR FACTORIZATION"), sc.icasx == 4 ? 1u : 0u);

  const kov::cplx za = a.pwr.input_impedance, zb = b.pwr.input_impedance;
  EXPECT_LT(std::abs(za - zb), 1e-8 * std::abs(zb)) << za << " " << zb;
  const int n = b.geo.seg_count;
  ASSERT_EQ(a.geo.seg_count, n);
  double imax = 0.0;
  for (int i = 1; i <= n; ++i) imax = std::max(imax, std::abs(b.sol.cur_vec(i)));
  for (int i = 1; i <= n; ++i)
    EXPECT_LT(std::abs(a.sol.cur_vec(i) - b.sol.cur_vec(i)), 1e-8 * imax) << "segment " << i;
  if (sc.patches_compare) {
    ASSERT_EQ(a.geo.patch_count, b.geo.patch_count);
    double kmax = 0.0;
    for (int k = n + 1; k <= n + 3 * b.geo.patch_count; ++k) kmax = std::max(kmax, std::abs(b.sol.cur_vec(k)));
    for (int k = n + 1; k <= n + 3 * b.geo.patch_count; ++k)
      EXPECT_LE(std::abs(a.sol.cur_vec(k) - b.sol.cur_vec(k)), 1e-8 * kmax) << "patch entry " << k;
  }
  EXPECT_NEAR(a.pwr.struct_loss, b.pwr.struct_loss, 1e-8 * std::abs(b.pwr.input_power));
  EXPECT_NEAR(a.pwr.input_power, b.pwr.input_power, 1e-8 * std::abs(b.pwr.input_power));
}

// Through the program: the tables as printed.
TEST_P(NgfEquivalence, SameTablesInTheListing) {
  const Scenario& sc = GetParam();
  const auto wg = kovtest::run_deck(ngftest::with_sz(sc.wg.card(), ngftest::wg_cards(sc.parts)));
  ASSERT_EQ(wg.status, 0) << kovtest::last_line(wg.listing);
  EXPECT_TRUE(kovtest::has_line(wg.listing, " ****NUMERICAL GREEN'S FUNCTION FILE ON TAPE 20****,"));
  const std::string file = kovtest::read_file(wg.dir / "NGF2D.KOV");
  ASSERT_FALSE(file.empty());
  const auto gf = kovtest::run_program(
      {{"deck.kov", ngftest::with_sz(sc.gf.card(), ngftest::gf_cards(sc.parts))}, {"NGF2D.KOV", file}},
      "deck.kov\nout.lst\n\n");
  ASSERT_EQ(gf.status, 0) << kovtest::last_line(gf.listing) << gf.err;
  EXPECT_EQ(gf.err, "");
  if (!sc.gf_line.empty()) {
    EXPECT_TRUE(kovtest::has_line(gf.listing, sc.gf_line)) << sc.gf_line;
  }
  const auto whole = kovtest::run_deck(ngftest::with_sz(sc.whole.card(), ngftest::whole_cards(sc.parts)));
  ASSERT_EQ(whole.status, 0);

  const char* const kInput = "- - - ANTENNA INPUT PARAMETERS - - -";
  const char* const kCurrents = "- - - CURRENTS AND LOCATION - - -";
  const char* const kPatches = "- - - - SURFACE PATCH CURRENTS - - - -";
  const char* const kPower = "- - - POWER BUDGET - - -";
  const std::string inp = section(gf.listing, kInput, kCurrents);
  ASSERT_NE(inp, "");
  EXPECT_EQ(inp, section(whole.listing, kInput, kCurrents));
  const std::string cur_end = gf.listing.find(kPatches) != std::string::npos ? kPatches : kPower;
  EXPECT_EQ(section(gf.listing, kCurrents, cur_end), section(whole.listing, kCurrents, cur_end));
  if (sc.patches_compare) {
    EXPECT_EQ(section(gf.listing, kPatches, kPower), section(whole.listing, kPatches, kPower));
  }
  EXPECT_EQ(section(gf.listing, kPower, "DATA CARD"), section(whole.listing, kPower, "DATA CARD"));
  EXPECT_NE(section(gf.listing, kPower, "DATA CARD"), "");
}

INSTANTIATE_TEST_SUITE_P(Structures, NgfEquivalence, ::testing::ValuesIn(scenarios()),
                         [](const ::testing::TestParamInfo<Scenario>& i) { return i.param.name; });

}  // namespace
