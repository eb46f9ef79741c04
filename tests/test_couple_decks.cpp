// The coupling report of solved antennas: reciprocity of the measured
// admittances, and the maximum coupling of two dipoles falling with their
// distance towards the free-space transmission formula.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "deck_runner.h"
#include "test_near_support.h"
#include "test_run_util.h"

namespace {

using kov::cplx;
using neartest::kPi;

// The maximum coupling (dB) of the single row of the isolation table.
double coupling_db(const std::string& listing) {
  const auto ls = kovtest::lines_as_written(listing);
  for (size_t k = 0; k + 5 < ls.size(); ++k)
    if (ls[k].find("- - - ISOLATION DATA - - -") != std::string::npos) return kovtest::num(ls[k + 5], 36, 9);
  return NAN;
}

// The current that port 1's source drives at port 2 equals the current
// port 2's source drives at port 1: Y21 = Y12, even for two different
// dipoles.  The table comes once, after the second port's solution.
TEST(CoupleDecks, MutualAdmittanceIsReciprocal) {
  kovtest::DeckRun r = kovtest::run_deck(kovtest::fixture_deck("near_coupled_dipoles.kov"));
  ASSERT_EQ(r.status, 0) << r.listing;
  const auto cur = runtest::current_tables(r.listing);
  ASSERT_EQ(cur.size(), 2u);
  const cplx y21 = cur[0][16 - 1].i, y12 = cur[1][6 - 1].i;  // 1 V sources
  EXPECT_GT(std::abs(y12), 1e-3);
  EXPECT_LT(std::abs(y21 - y12), 5e-3 * std::abs(y12));
  EXPECT_EQ(kovtest::count_of(r.listing, "- - - ISOLATION DATA - - -"), 1u);
  EXPECT_GT(r.listing.find("- - - ISOLATION DATA - - -"), r.listing.rfind("CURRENTS AND LOCATION"));
  const auto ls = kovtest::lines_as_written(r.listing.substr(r.listing.find("ISOLATION DATA")));
  ASSERT_GT(ls.size(), 5u);
  EXPECT_EQ(ls[5].substr(0, 36), "    1    6     6      2    5    16  ");
  EXPECT_TRUE(ls[6].empty());
}

// Two side-by-side half-wave dipoles: the further apart, the weaker the
// coupling, and far apart it is the Friis transmission G^2 (1 / (4 pi d))^2
// with the half-wave dipole's gain G = 1.64.
TEST(CoupleDecks, CouplingFallsWithDistanceTowardsFriis) {
  double last = 0;
  for (double d : {0.25, 0.5, 1.0, 2.0, 4.0, 10.0}) {
    SCOPED_TRACE("spacing " + std::to_string(d));
    const std::string dx = std::to_string(d);
    kovtest::DeckRun r = kovtest::run_deck(kovtest::deck(
        {"CM TWO DIPOLES", "CE", "SZ 22 0", "GW 1 11 0 0 -0.25 0 0 0.25 0.001",
         "GW 2 11 " + dx + " 0 -0.25 " + dx + " 0 0.25 0.001", "GE", "CP 1 6 2 6", "EX 0 1 6 0 1", "XQ",
         "EX 0 2 6 0 1", "XQ", "EN"}));
    ASSERT_EQ(r.status, 0) << r.listing;
    const double db = coupling_db(r.listing);
    ASSERT_FALSE(std::isnan(db));
    if (d > 0.25) {
      EXPECT_LT(db, last);
    }
    last = db;
    if (d == 10.0) {
      const double friis = 10 * std::log10(1.64 * 1.64 / std::pow(4 * kPi * d, 2));
      EXPECT_NEAR(db, friis, 0.1);
    }
  }
}

}  // namespace
