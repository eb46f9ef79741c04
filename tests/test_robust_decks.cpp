// Unusual and faulty decks found by throwing mutated decks at the program:
// each must end cleanly, with its message as the last line of the listing
// (or the run time when the deck is legitimate), and no table of a run that
// completes may hold a value that is not a number.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "deck_runner.h"

namespace {

struct RobustCase {
  const char* deck;
  int status;
  const char* last;  // the last listing line, or its opening when it ends in ...
};

std::ostream& operator<<(std::ostream& os, const RobustCase& c) { return os << c.deck; }

bool matches(const std::string& line, const std::string& want) {
  const std::string dots = "...";
  if (want.size() > dots.size() && want.compare(want.size() - 3, 3, dots) == 0)
    return line.rfind(want.substr(0, want.size() - 3), 0) == 0;
  return line == want;
}


class RobustDeck : public ::testing::TestWithParam<RobustCase> {};

TEST_P(RobustDeck, EndsCleanly) {
  const RobustCase& c = GetParam();
  const std::string text = kovtest::read_file(std::string(KOV_DECKS_DIR) + "/" + c.deck);
  ASSERT_FALSE(text.empty()) << c.deck;
  const kovtest::DeckRun r = kovtest::run_deck(text);
  EXPECT_EQ(r.status, c.status) << r.err;
  EXPECT_TRUE(matches(kovtest::last_line(r.listing), c.last)) << kovtest::last_line(r.listing);
  EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << r.err;
  if (c.status == 0) {
    EXPECT_FALSE(kovtest::has_non_number(r.listing));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Decks, RobustDeck,
    ::testing::Values(
        // A tag increment that runs the copies' tags past the 32-bit range.
        RobustCase{"robust_tag_wrap.kov", 1,
                   " GEOMETRY DATA ERROR--GR CARD I1 AND I2 MAKE A TAG OUT OF RANGE"},
        // A radius whose square is zero is no radius for the kernels.
        RobustCase{"robust_tiny_radius.kov", 1, " SEGMENT DATA ERROR"},
        // Corners on one line give a patch without area or tangents.
        RobustCase{"robust_flat_patch.kov", 1, " PATCH DATA ERROR"},
        // Frequencies whose wavelength or scale factor is not finite.
        RobustCase{"robust_subnormal_freq.kov", 1, " ERROR - FREQUENCY OUT OF RANGE"},
        RobustCase{"robust_sweep_overflow.kov", 1, " ERROR - FREQUENCY OUT OF RANGE"},
        // Nothing excites the structure: zero fields, no input power.
        RobustCase{"robust_pattern_no_source.kov", 0, " RUN TIME =..."},
        RobustCase{"robust_network_no_source.kov", 0, " RUN TIME =..."},
        RobustCase{"robust_rx_no_segment.kov", 0, " RUN TIME =..."},
        RobustCase{"robust_impedance_no_source.kov", 0, " RUN TIME =..."},
        // Numbers beyond the range of the arithmetic: a message, not a table.
        RobustCase{"robust_huge_radius.kov", 1,
                   " ERROR - THE CURRENTS ARE NOT NUMBERS - CHECK THE STRUCTURE DATA"},
        RobustCase{"robust_near_far_point.kov", 1, " ERROR - NEAR FIELD POINT OUT OF RANGE"},
        RobustCase{"robust_huge_voltage.kov", 1,
                   " ERROR - THE POWER AT A PORT IS NOT A NUMBER - CHECK THE SOURCE VOLTAGES"},
        // A finite ground needs some permittivity or conductivity.
        RobustCase{"robust_ground_no_medium.kov", 1,
                   " ERROR - GN CARD FINITE GROUND NEEDS A DIELECTRIC CONSTANT OR A "
                   "CONDUCTIVITY"}));

// Without a source the fields are zero: every gain sits at the floor and
// the average over the grid is zero, not the product of zero and infinity.
TEST(RobustDeck, PatternWithoutSourceHasFloorGains) {
  const std::string text =
      kovtest::read_file(std::string(KOV_DECKS_DIR) + "/robust_pattern_no_source.kov");
  const kovtest::DeckRun r = kovtest::run_deck(text);
  ASSERT_EQ(r.status, 0);
  EXPECT_TRUE(kovtest::has_line(r.listing,
                                "   45.00    90.00    -999.99 -999.99 -999.99    0.00000     0.00"
                                "            0.00000E+00     0.00    0.00000E+00     0.00"));
  EXPECT_TRUE(kovtest::has_line(r.listing,
                                "   AVERAGE POWER GAIN= 0.00000E+00       SOLID ANGLE USED IN "
                                "AVERAGING=( 0.5000)*PI STERADIANS."));
}

// A connection point that carries neither voltage nor current has no
// impedance or admittance to print.
TEST(RobustDeck, UnexcitedConnectionPointLeavesImpedanceBlank) {
  const std::string text =
      kovtest::read_file(std::string(KOV_DECKS_DIR) + "/robust_network_no_source.kov");
  const kovtest::DeckRun r = kovtest::run_deck(text);
  ASSERT_EQ(r.status, 0);
  const std::string zeros = " 0.00000E+00 0.00000E+00 0.00000E+00 0.00000E+00";
  const std::string blank(48, ' ');
  EXPECT_TRUE(kovtest::has_line(r.listing, "     1     3" + zeros + blank + " 0.00000E+00"));
  EXPECT_TRUE(kovtest::has_line(r.listing, "     2     8" + zeros + blank + " 0.00000E+00"));
}

// No segment carries the chosen tag, so no current was gathered: the
// normalised pattern is zero at each angle, not zero over zero.
TEST(RobustDeck, ReceivingPatternWithoutCurrentIsZero) {
  const std::string text =
      kovtest::read_file(std::string(KOV_DECKS_DIR) + "/robust_rx_no_segment.kov");
  const kovtest::DeckRun r = kovtest::run_deck(text);
  ASSERT_EQ(r.status, 0);
  EXPECT_TRUE(
      kovtest::has_line(r.listing, std::string(41, ' ') + "NORMALIZATION FACTOR= 0.0000E+00"));
  for (const char* theta : {"  0.00", " 30.00", " 60.00"})
    EXPECT_TRUE(kovtest::has_line(r.listing, std::string("                     ") + theta +
                                                 "      0.00    -999.99     0.0000E+00"))
        << theta;
}

// Every impedance of the sweep is zero, so the normalisation factor is
// zero too: the normalised columns are left blank rather than zero over
// zero, and the table says why.
TEST(RobustDeck, ImpedanceTableWithoutSourceIsZero) {
  const std::string text =
      kovtest::read_file(std::string(KOV_DECKS_DIR) + "/robust_impedance_no_source.kov");
  const kovtest::DeckRun r = kovtest::run_deck(text);
  ASSERT_EQ(r.status, 0);
  const std::string zeros = "     0.00000E+00   0.00000E+00    0.00000E+00     0.00";
  EXPECT_TRUE(kovtest::has_line(r.listing, "      10.000" + zeros));
  EXPECT_TRUE(kovtest::has_line(r.listing, "      11.500" + zeros));
  EXPECT_TRUE(kovtest::has_line(r.listing,
                                "       THE NORMALIZATION FACTOR IS ZERO - NO NORMALIZED IMPEDANCE CAN BE FORMED"));
}

// The rows of every ANTENNA INPUT PARAMETERS table, table by table, each
// row split into its numbers.
std::vector<std::vector<std::vector<double>>> input_tables(const std::string& listing) {
  std::vector<std::vector<std::vector<double>>> tables;
  const auto ls = kovtest::lines_of(listing);
  for (size_t i = 0; i < ls.size(); ++i) {
    if (ls[i].find("- - - ANTENNA INPUT PARAMETERS - - -") == std::string::npos) continue;
    tables.emplace_back();
    for (i += 4; i < ls.size() && !ls[i].empty(); ++i) {
      // The nine E12.5 fields can touch: read them by their columns.
      std::vector<double> row{std::stod(ls[i].substr(0, 6)), std::stod(ls[i].substr(6, 6))};
      for (size_t c = 12; c + 12 <= ls[i].size(); c += 12)
        row.push_back(std::stod(ls[i].substr(c, 12)));
      tables.back().push_back(row);
    }
  }
  return tables;
}

// A load or a source added to its list after an XQ 1 has used the list
// enters the next solution: the series load on the feed segment adds its
// resistance to the input impedance, and the second source gets its row.
TEST(RobustDeck, CardsAddedAfterAnExecutionEnterTheNextOne) {
  const std::string text =
      kovtest::read_file(std::string(KOV_DECKS_DIR) + "/robust_list_after_xq.kov");
  const kovtest::DeckRun r = kovtest::run_deck(text);
  ASSERT_EQ(r.status, 0);
  const auto t = input_tables(r.listing);
  ASSERT_EQ(t.size(), 4u);
  ASSERT_EQ(t[0].size(), 1u);
  ASSERT_EQ(t[1].size(), 1u);
  // Columns: tag, segment, voltage, current, impedance (re, im), ...
  EXPECT_NEAR(t[1][0][6] - t[0][0][6], 1000.0, 0.05);
  EXPECT_NEAR(t[1][0][7], t[0][0][7], 0.01);
  ASSERT_EQ(t[3].size(), 2u);
  EXPECT_EQ(t[3][0][1], 6.0);
  EXPECT_EQ(t[3][1][1], 9.0);
  // The second source drives current through the first one's segment, so
  // the impedance seen there moves away from that of the source alone.
  EXPECT_GT(std::abs(t[3][0][6] - t[2][0][6]), 1.0);
}

}  // namespace
