// Card values that would carry a coordinate, an angle, a distance or a tag
// past the range of the arithmetic are refused at their card, with a
// message that names the card and its fields; quotients without a
// denominator (gains and efficiency without input power) print the floor
// or a blank and a line that says why.  Large values that stay in range
// are not refused, and no listing holds a value that is not a number.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "deck_runner.h"

namespace {


kovtest::DeckRun run_fixture(const std::string& name) {
  const std::string text = kovtest::read_file(std::string(KOV_DECKS_DIR) + "/" + name);
  EXPECT_FALSE(text.empty()) << name;
  return kovtest::run_deck(text);
}

struct Refusal {
  const char* deck;
  const char* message;  // the last line of the listing
};

std::ostream& operator<<(std::ostream& os, const Refusal& c) { return os << c.deck; }

class RefusedCard : public ::testing::TestWithParam<Refusal> {};

TEST_P(RefusedCard, EndsWithItsMessageAndNoNonNumber) {
  const Refusal& c = GetParam();
  const kovtest::DeckRun r = run_fixture(c.deck);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(kovtest::last_line(r.listing), c.message);
  EXPECT_FALSE(kovtest::has_non_number(r.listing)) << r.listing;
  if (std::filesystem::exists(r.dir / "PLTDAT.KOV")) {
    EXPECT_FALSE(kovtest::has_non_number(kovtest::read_file(r.dir / "PLTDAT.KOV")));
  }
  EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Decks, RefusedCard,
    ::testing::Values(
        // Pattern grids: the last angle of each loop, and the distances in
        // wavelengths of the range and of the points near the ground.
        Refusal{"finite_rp_phi_step.kov", " ERROR - RP CARD F2 + (I3 - 1) * F4 IS OUT OF RANGE"},
        Refusal{"finite_rp_theta_span.kov", " ERROR - RP CARD F1 + (I2 - 1) * F3 IS OUT OF RANGE"},
        Refusal{"finite_rp_range.kov", " ERROR - RP CARD F5 IS OUT OF RANGE"},
        Refusal{"finite_rp1_height.kov", " ERROR - RP CARD F1 + (I2 - 1) * F3 IS OUT OF RANGE"},
        Refusal{"finite_rp1_distance.kov", " ERROR - RP CARD F5 IS OUT OF RANGE"},
        // Near-field grids.
        Refusal{"finite_ne_step.kov", " ERROR - NE CARD F3 + (I4 - 1) * F6 IS OUT OF RANGE"},
        Refusal{"finite_nh_step.kov", " ERROR - NH CARD F1 + (I2 - 1) * F4 IS OUT OF RANGE"},
        // Tags of copies past 32 bits.
        Refusal{"finite_gx_tag.kov", " GEOMETRY DATA ERROR--GX CARD I1 AND I2 MAKE A TAG OUT OF RANGE"},
        Refusal{"finite_gm_tag.kov", " GEOMETRY DATA ERROR--GM CARD I1 AND I2 MAKE A TAG OUT OF RANGE"},
        Refusal{"robust_tag_wrap.kov", " GEOMETRY DATA ERROR--GR CARD I1 AND I2 MAKE A TAG OUT OF RANGE"},
        // Coordinates and lengths of the elements a card makes.
        Refusal{"finite_gm_move.kov",
                " GEOMETRY DATA ERROR--GM CARD I2 AND F4 - F6 MAKE A COORDINATE OR A LENGTH OUT OF RANGE"},
        Refusal{"finite_gs_scale.kov",
                " GEOMETRY DATA ERROR--GS CARD F1 MAKES A COORDINATE OR A LENGTH OUT OF RANGE"},
        Refusal{"finite_ga_radius.kov",
                " GEOMETRY DATA ERROR--GA CARD F1 MAKES A COORDINATE OR A LENGTH OUT OF RANGE"},
        Refusal{"finite_gh_spacing.kov",
                " GEOMETRY DATA ERROR--GH CARD F1 - F6 MAKE A COORDINATE OR A LENGTH OUT OF RANGE"},
        Refusal{"finite_gh_turn.kov",
                " GEOMETRY DATA ERROR--GH CARD F1 - F6 MAKE A COORDINATE OR A LENGTH OUT OF RANGE"},
        Refusal{"finite_gw_length.kov",
                " GEOMETRY DATA ERROR--GW CARD F1 - F6 MAKE A COORDINATE OR A LENGTH OUT OF RANGE"},
        Refusal{"finite_sp_area.kov",
                " GEOMETRY DATA ERROR--SP CARD F1 - F6 MAKE A COORDINATE OR A LENGTH OUT OF RANGE"},
        // Degenerate elements end on their own messages, without rows of
        // non-numbers before them.
        Refusal{"robust_flat_patch.kov", " PATCH DATA ERROR"},
        // A line as long as the distance of its ports, which in wavelengths
        // squares past the range: the network table gives the length in
        // metres, and the run ends on the currents.
        Refusal{"finite_tl_length.kov", " ERROR - THE CURRENTS ARE NOT NUMBERS - CHECK THE STRUCTURE DATA"},
        // A field near the ground that the arithmetic cannot give ends
        // the run instead of printing its row.
        Refusal{"finite_ground_wave.kov",
                " ERROR - THE FIELDS NEAR THE GROUND ARE NOT NUMBERS - CHECK THE GROUND DATA"},
        // Far fields of sources near the overflow limit, whose squares
        // would give the gains and the polarisation.
        Refusal{"finite_pattern_voltage.kov",
                " ERROR - THE FIELDS OF THE PATTERN ARE NOT NUMBERS - CHECK THE SOURCE DATA"},
        Refusal{"finite_pattern_moment.kov",
                " ERROR - THE FIELDS OF THE PATTERN ARE NOT NUMBERS - CHECK THE SOURCE DATA"}));

// Two sources of opposite voltage on one segment: the current flows, so
// the field does, but the input powers cancel.  No gain can be formed:
// every gain prints the floor, the average is zero, and the listing says
// why, once for the efficiency and once for the pattern.
TEST(ZeroInputPower, GainsTakeTheFloorAndTheListingSaysWhy) {
  const kovtest::DeckRun r = run_fixture("finite_zero_input_power.kov");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(kovtest::has_non_number(r.listing));
  EXPECT_TRUE(kovtest::has_line(
      r.listing, " THE INPUT POWER IS ZERO - NO GAIN CAN BE FORMED: THE GAINS ARE PRINTED AS -999.99"));
  EXPECT_TRUE(kovtest::has_line(r.listing, std::string(43, ' ') +
                                               "THE INPUT POWER IS ZERO - NO EFFICIENCY CAN BE FORMED"));
  EXPECT_TRUE(kovtest::has_line(r.listing, std::string(43, ' ') + "EFFICIENCY    =        PERCENT"));
  // Every pattern row: a field at theta 30 and 60 and gains at the floor.
  int rows = 0;
  for (const std::string& l : kovtest::lines_of(r.listing)) {
    if (l.size() < 50 || l.find("-999.99 -999.99 -999.99") != 21) continue;
    ++rows;
  }
  EXPECT_EQ(rows, 8);
  const auto ls = kovtest::lines_of(r.listing);
  bool field = false;
  for (const std::string& l : ls)
    if (l.rfind("   30.00     0.00    -999.99 -999.99 -999.99", 0) == 0)
      field = field || l.find("0.00000E+00     0.00    0.00000E+00") == std::string::npos;
  EXPECT_TRUE(field) << "the field itself is not zero";
  EXPECT_TRUE(kovtest::has_line(r.listing,
                                "   AVERAGE POWER GAIN= 0.00000E+00       SOLID ANGLE USED IN "
                                "AVERAGING=( 0.5000)*PI STERADIANS."));
  EXPECT_TRUE(kovtest::has_line(r.listing, "                                      NORMALIZATION FACTOR =  -999.99 DB"));
}

// An active shunt at the source (a negative conductance across the feed
// line) takes in more power than the source gives: the input power is
// negative, and so would be every power gain.  The fields are printed, the
// gains take the floor, and the listing says why.
TEST(ZeroInputPower, ANegativeInputPowerGivesNoGains) {
  const kovtest::DeckRun r = run_fixture("finite_negative_input_power.kov");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(kovtest::has_non_number(r.listing));
  EXPECT_TRUE(kovtest::has_line(
      r.listing, " THE INPUT POWER IS NEGATIVE - NO GAIN CAN BE FORMED: THE GAINS ARE PRINTED AS -999.99"));
  int rows = 0, fields = 0;
  for (const std::string& l : kovtest::lines_of(r.listing)) {
    if (l.size() < 50 || l.find("-999.99 -999.99 -999.99") != 21) continue;
    ++rows;
    if (l.find("LINEAR") != std::string::npos) ++fields;
  }
  EXPECT_EQ(rows, 3);
  EXPECT_EQ(fields, 2) << "the field off the axis is not zero";
}

// Large values that stay in range: a range of 1E5 metres, a phi step of
// 360 degrees, heights near the ground of 1E4 metres, a near field 1E5
// metres out, a GX increment of 2**30 whose tags still fit.  The run
// completes with numbers throughout.
TEST(CardRanges, LargeButFiniteValuesAreNotRefused) {
  const kovtest::DeckRun r = run_fixture("finite_large_values.kov");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(kovtest::has_non_number(r.listing));
  EXPECT_EQ(kovtest::last_line(r.listing).rfind(" RUN TIME =", 0), 0u);
  EXPECT_TRUE(kovtest::has_line(r.listing, "      STRUCTURE REFLECTED ALONG THE AXES X    .  TAGS INCREMENTED BY*****"));
  // A phi step of 360 comes back to the same cut: rows at phi 360 and 720
  // repeat the gains of phi 0.
  const auto ls = kovtest::lines_of(r.listing);
  std::vector<std::string> at45;
  for (const std::string& l : ls)
    if (l.rfind("   45.00", 0) == 0 && l.size() > 50) at45.push_back(l.substr(17, 24));
  ASSERT_EQ(at45.size(), 3u);
  EXPECT_EQ(at45[0], at45[1]);
  EXPECT_EQ(at45[0], at45[2]);
}

// Values around each limit: those just inside run without a non-number,
// those just outside are refused with the card's message.
TEST(CardRanges, SweepAcrossTheLimits) {
  const std::string head =
      "CM SWEEP\nCE\nSZ 5 0\nGW 1 5 0 0 -.25 0 0 .25 .001\nGE 0\nFR 0 1 0 0 299.8\nEX 0 1 3 0 1\n";
  struct Case {
    std::string card;
    int status;
  };
  const std::vector<Case> cases = {
      {"RP 0 2 1 0 0 0 1E300 0", 0},        {"RP 0 3 1 0 0 0 1E300 0", 1},
      {"RP 0 1 2 0 0 0 0 9E299", 0},        {"RP 0 1 2 0 0 -5E299 0 9E299", 1},
      {"RP 0 2 2 1001 0 0 1E299 1E299", 0}, {"RP 0 2 1 0 0 0 10 0 9E299", 0},
      {"RP 0 2 1 0 0 0 10 0 1E301", 1},     {"NE 0 2 1 1 0 0 0 1E300 0 0", 1},
      {"NE 1 1 2 1 1 0 0 0 1E300 0", 0},    {"NH 1 1 1 2 1 0 0 0 0 1E300", 0},
      {"NE 0 1 1 1 1E300 0 0 0 0 0", 1},
  };
  for (const Case& c : cases) {
    const kovtest::DeckRun r = kovtest::run_deck(head + c.card + "\nEN\n");
    EXPECT_EQ(r.status, c.status) << c.card << "\n" << kovtest::last_line(r.listing);
    EXPECT_FALSE(kovtest::has_non_number(r.listing)) << c.card;
    if (c.status == 1 && c.card[0] == 'R') {
      EXPECT_EQ(kovtest::last_line(r.listing).rfind(" ERROR - RP CARD ", 0), 0u) << c.card;
    }
  }
}

// A segment of zero length prints the length it has before its error,
// not zero over zero.
TEST(CardRanges, ZeroLengthSegmentPrintsItsLength) {
  const kovtest::DeckRun r = kovtest::run_deck(
      kovtest::deck({"CM A WIRE WHOSE ENDS MEET", "CE", "SZ 2 0", "GW 1 1 0 0 1 0 0 1 .001", "GE 0", "EN"}));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(kovtest::last_line(r.listing), " SEGMENT DATA ERROR");
  EXPECT_FALSE(kovtest::has_non_number(r.listing));
  EXPECT_TRUE(kovtest::has_line(r.listing, "     1   0.00000   0.00000   1.00000   0.00000   90.00000   0.00000   0.00100     0    1    0      1"));
}

}  // namespace
