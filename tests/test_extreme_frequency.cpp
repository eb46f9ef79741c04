// Frequencies at which nothing is meaningful: a structure whose segments
// are so short in wavelengths that the matrix is singular to working
// precision is refused with a message, while every deck with meaningful
// results still runs; and the step-size lines of the integrations are
// bounded, however many steps fail.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>
#include <string>

#include "deck/stages.h"
#include "deck_runner.h"

namespace {

using kovtest::contains;
using kovtest::DeckRun;

std::string with_fr(std::string deck, const std::string& fr) {
  const size_t p = deck.find("FR ");
  deck.replace(p, deck.find('\n', p) - p, fr);
  return deck;
}

// The input impedance (real, imaginary) of each frequency of a listing.
std::vector<std::pair<double, double>> impedances(const std::string& listing) {
  // The row of tag 1, segment 6 under each ANTENNA INPUT PARAMETERS heading:
  // voltage, current, then the impedance in columns 61 .. 84.
  std::vector<std::pair<double, double>> z;
  for (const auto& l : kovtest::lines_of(listing))
    if (l.rfind("     1     6 1.00000E+00 0.00000E+00 ", 0) == 0 && l.size() >= 84)
      z.emplace_back(kovtest::num(l, 60, 12), kovtest::num(l, 72, 12));
  return z;
}

TEST(ExtremeFrequency, MeaningfulDeepSubresonantDipoleStillRuns) {
  // A segment of 4.5E-7 wavelengths is a thousand times above the limit,
  // where the impedance is still right to four digits: the radiation
  // resistance falls with the square of the frequency, the reactance of
  // the short dipole rises with its inverse.
  const DeckRun r = kovtest::run_deck(kovtest::fixture_deck("freq_short_dipole.kov"));
  ASSERT_EQ(r.status, 0) << r.err;
  const auto z = impedances(r.listing);
  ASSERT_EQ(z.size(), 2u);
  EXPECT_NEAR(z[0].first / z[1].first, 100.0, 0.1);
  EXPECT_NEAR(z[1].second / z[0].second, 10.0, 0.01);
  // Radiation resistance of a short dipole with a triangular current:
  // 20 pi^2 (L / lambda)^2 with L = 1 m (eleven segments of a wire of
  // finite radius give a current a few percent fuller than a triangle).
  const double lam = 299.8 / 1.5e-2;
  EXPECT_NEAR(z[0].first / (20 * M_PI * M_PI / (lam * lam)), 1.0, 0.08);
}

TEST(ExtremeFrequency, SegmentsTooShortInWavelengthsAreRefused) {
  struct Case {
    const char* fr;
    const char* length;  // the shortest segment's length in wavelengths as printed
  };
  // 1E-50 MHz once gave an impedance of -9.08E-14 + j1.96E+55 with exit
  // status 0, and 1E-200 MHz filled the disk with step-size lines.
  const Case cases[] = {
      {"FR 0 1 0 0 1E-50", "3.03232E-54"},
      {"FR 0 1 0 0 1E-200", "3.03232-204"},
      {"FR 0 1 0 0 2.9E-6", "8.79374E-10"},  // just below the limit
  };
  for (const Case& c : cases) {
    const DeckRun r = kovtest::run_deck(with_fr(kovtest::fixture_deck("freq_short_dipole.kov"), c.fr));
    EXPECT_NE(r.status, 0) << c.fr;
    EXPECT_EQ(kovtest::last_line(r.listing),
              std::string(" ERROR - SEGMENT    11 IS ") + c.length +
                  " WAVELENGTHS LONG AT THIS FREQUENCY: BELOW 2.000E-09 WAVELENGTHS THE MATRIX IS "
                  "SINGULAR TO WORKING PRECISION")
        << c.fr;
    EXPECT_FALSE(contains(r.listing, "STEP SIZE LIMITED")) << c.fr;
    EXPECT_FALSE(contains(r.listing, "MATRIX TIMING")) << c.fr;
  }
}

TEST(ExtremeFrequency, OnlyPositiveFiniteFrequenciesAreMeaningful) {
  for (double f : {1.0, 299.8, 1e-50, 1e300})
    EXPECT_TRUE(kov::frequency_meaningful(f)) << f;
  const double inf = HUGE_VAL;
  for (double f : {0.0, -10.0, std::nan(""), inf, -inf, 1e-320})
    EXPECT_FALSE(kov::frequency_meaningful(f)) << f;
}

TEST(ExtremeFrequency, AStoredNgfFrequencyThatIsNotPositiveIsRefused) {
  // A matrix file written at 299.8 MHz whose stored frequency then reads
  // -1 MHz (the 64-bit real after the four counts and the wavelength of
  // the first record): the run that adds to it refuses to work at it.
  const DeckRun w = kovtest::run_deck(kovtest::deck(
      {"CM WRITE", "CE", "SZ 10 0", "GW 1 5 0 0 -0.25 0 0 0.25 0.001", "GE", "FR 0 1 0 0 299.8", "WG", "EN"}));
  ASSERT_EQ(w.status, 0) << w.err;
  std::string ngf = kovtest::read_file(w.dir / "NGF2D.KOV");
  ASSERT_GT(ngf.size(), 36u);
  const double bad = -1.0;
  std::memcpy(ngf.data() + 4 + 16 + 8, &bad, sizeof bad);
  const DeckRun r = kovtest::run_program(
      {{"deck.kov", kovtest::deck({"CM READ", "CE", "SZ 20 0", "GF 0", "GW 2 5 1 0 -0.25 1 0 0.25 0.001", "GE",
                                   "EX 0 2 3 0 1 0", "XQ", "EN"})},
       {"NGF2D.KOV", ngf}},
      "deck.kov\nout.lst\n\n");
  EXPECT_NE(r.status, 0);
  const std::string last = kovtest::last_line(r.listing);
  EXPECT_EQ(last.rfind(" ERROR", 0), 0u) << last;
  EXPECT_TRUE(contains(last, "FREQUENCY")) << last;
  EXPECT_FALSE(contains(r.listing, "MATRIX TIMING"));
}

// The number in each " STEP SIZE LIMITED AT n FURTHER POINTS" line.
long long counted(const std::string& listing) {
  long long n = 0;
  const std::string head = " STEP SIZE LIMITED AT ";
  for (const auto& l : kovtest::lines_of(listing))
    if (l.rfind(head, 0) == 0 && kovtest::contains(l, " FURTHER POINTS, NOT LISTED"))
      n += std::atoll(l.c_str() + head.size());
  return n;
}

TEST(ExtremeFrequency, StepSizeLinesStopAtAThousandAndTheRestAreCounted) {
  const std::string deck = kovtest::fixture_deck("step_lines_sweep.kov");
  const DeckRun one = kovtest::run_deck(with_fr(deck, "FR 0 1 0 0 299.8"));
  ASSERT_EQ(one.status, 0) << one.err;
  const size_t per_fill = kovtest::count_of(one.listing, " STEP SIZE LIMITED AT Z=");
  ASSERT_GT(per_fill, 10u);
  ASSERT_LT(per_fill, 1000u / 2);
  EXPECT_EQ(counted(one.listing), 0);

  // 25 fills of the same structure, each on several threads: the fill
  // that reaches the thousandth line prints part of its lines, the later
  // ones only count theirs.
  const DeckRun sweep = kovtest::run_deck(deck);
  ASSERT_EQ(sweep.status, 0) << sweep.err;
  EXPECT_EQ(kovtest::count_of(sweep.listing, " STEP SIZE LIMITED AT Z="), 1000u);
  EXPECT_EQ(counted(sweep.listing), static_cast<long long>(25 * per_fill) - 1000);
  // One count line for each fill past the first thousand lines.
  EXPECT_EQ(kovtest::count_of(sweep.listing, "FURTHER POINTS, NOT LISTED: A RUN PRINTS ONLY ITS FIRST 1000 SUCH LINES"),
            25u - 1000 / per_fill);
}

TEST(ExtremeFrequency, NearFieldStepLinesShareTheRunsThousand) {
  // Every point of the table meets thousands of unresolved steps.  Their
  // lines count against the run's one share, whatever the number of
  // points and of their chunks: the first thousand stand before the rows
  // of their points, and one line after the table gives the number of the
  // rest.
  const std::string deck = kovtest::fixture_deck("near_step_flood.kov");
  for (const char* nh : {"NH 0 48 1 1 0.001 0 0.01 0.0001 0 0", "NH 0 200 1 1 0.001 0 0.01 0.0001 0 0"}) {
    SCOPED_TRACE(nh);
    std::string d = deck;
    const size_t p = d.find("NH ");
    d.replace(p, d.find('\n', p) - p, nh);
    const DeckRun r = kovtest::run_deck(d);
    ASSERT_EQ(r.status, 0) << r.err;
    const int points = std::atoi(nh + 5);
    const auto ls = kovtest::lines_of(r.listing);
    size_t k = 0;
    while (k < ls.size() && !contains(ls[k], "- - - NEAR MAGNETIC FIELDS - - -")) ++k;
    ASSERT_LT(k, ls.size());
    EXPECT_EQ(kovtest::count_of(r.listing.substr(0, r.listing.find("NEAR MAGNETIC")), "STEP SIZE"), 0u);
    // The table: step-size lines and rows, then the count line.
    int rows = 0;
    size_t steps = 0;
    for (k += 5; k < ls.size(); ++k) {
      if (ls[k].rfind(" STEP SIZE LIMITED AT Z=", 0) == 0) {
        ++steps;
        EXPECT_EQ(rows, 0) << "a step-size line after the first point's row";
      } else if (kovtest::numbers_of(ls[k]).size() == 9) {
        ++rows;
      } else {
        break;
      }
    }
    EXPECT_EQ(rows, points);
    EXPECT_EQ(steps, 1000u);
    ASSERT_LT(k, ls.size());
    EXPECT_TRUE(contains(ls[k], " FURTHER POINTS, NOT LISTED: A RUN PRINTS ONLY ITS FIRST 1000 SUCH LINES")) << ls[k];
    EXPECT_GT(counted(r.listing), 1000LL * points);
    EXPECT_EQ(kovtest::count_of(r.listing, " STEP SIZE LIMITED AT Z="), 1000u);
    EXPECT_EQ(kovtest::count_of(r.listing, "FURTHER POINTS, NOT LISTED"), 1u);
  }
}

}  // namespace
