// Listing lines of whole runs, worked out by hand from their layouts: the
// tables that no other deck test reads line by line (patch currents, the
// current-element line, the move echo, the charge table's location
// columns, the network connection points and the admittance asymmetry) and
// the two truncated gathered reports.  The decks run off 299.8 MHz where a
// unit matters, so that metres and wavelengths cannot be confused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "deck_runner.h"

namespace {

// Listing lines (trailing blanks dropped) that are `text` exactly, or that
// start with `text` and end with `suffix`; `count` is how many such lines
// the listing holds.
struct Expect {
  std::string text, suffix;
  bool whole;
  int count;
};

Expect line(std::string text, int count = 1) { return {std::move(text), "", true, count}; }
Expect starts(std::string text, std::string suffix, int count = 1) {
  return {std::move(text), std::move(suffix), false, count};
}

int matches(const std::vector<std::string>& lines, const Expect& e) {
  int n = 0;
  for (const std::string& l : lines) {
    if (e.whole ? l == e.text
                : l.size() >= e.text.size() + e.suffix.size() && l.starts_with(e.text) &&
                      l.ends_with(e.suffix))
      ++n;
  }
  return n;
}

struct Case {
  const char* deck;
  std::vector<Expect> lines;
};

const std::string kMaxAsym =
    "   MAXIMUM RELATIVE ASYMMETRY OF THE DRIVING POINT ADMITTANCE MATRIX IS";

const Case kCases[] = {
    // A flat plate: coplanar patches do not couple, so each carries
    // J = 2 n x H of the 1 V/m wave, 2 / 376.73 = 5.3088E-03 A/m along x
    // (t1) in phase with the wave; the centres of the 0.2 m cells are
    // printed in wavelengths (0.05 at a 2 m wavelength).
    {"audit_patch_plate.kov",
     {line("    1"), line("    4"),
      line("  -0.050 -0.050  0.000 5.3088E-03    0.00 0.0000E+00    0.00  5.31E-03  0.00E+00"
           "  0.00E+00  0.00E+00  0.00E+00  0.00E+00"),
      line("   0.050  0.050  0.000 5.3088E-03    0.00 0.0000E+00    0.00  5.31E-03  0.00E+00"
           "  0.00E+00  0.00E+00  0.00E+00  0.00E+00")}},
    // The move echo and the element line keep the card's degrees and
    // metres; the segment rows have the centre (0.8, 0, -0.2) m and the
    // length 0.2 m in wavelengths, the second segment of tag 1 in the
    // current and in the charge table, the third in the current table only.
    {"audit_element_moved.kov",
     {line("      THE STRUCTURE HAS BEEN MOVED, MOVE DATA CARD IS -"),
      line("        0    0   0.00000   0.00000  90.00000   0.80000   0.00000   0.00000   1.00000"),
      line("                                        - - - EXCITATION - - -"),
      line("    CURRENT SOURCE       0.20000      0.40000      0.60000      30.00     60.00       0.010"),
      starts("     2    1   0.4000   0.0000  -0.1000  0.10000 ", "", 2),
      starts("     3    1   0.4000   0.0000   0.0000  0.10000 ", "", 1)}},
    // The line runs from the source segment 3 to the free segment 8: the
    // equation end is listed first, the source end shows the source's own
    // voltage (again in the input-parameter row), and the asymmetry names
    // the pair (8, 3) of the two distinct segments.
    {"audit_line_ports.kov",
     {line("        1     3     2     8     7.5000E+01    1.0000E-01    0.0000E+00    0.0000E+00"
           "    0.0000E+00    0.0000E+00   STRAIGHT"),
      starts(kMaxAsym, " FOR SEGMENTS    8 AND    3"),
      starts("   RMS RELATIVE ASYMMETRY IS", ""),
      starts("     2     8 ", ""),
      starts("     1     3 2.00000E+00 1.00000E+00 ", "", 2)}},
    // Sixty frequencies from 200 MHz in steps of 2: the truncation line,
    // then rows from 200 to 298 MHz only.
    {"audit_sweep_60.kov",
     {line("                                             SOURCE SEGMENT NO.   3"),
      line("    STORAGE FOR IMPEDANCE NORMALIZATION TOO SMALL, ARRAY TRUNCATED"),
      starts("     200.000  ", ""), starts("     298.000  ", ""), starts("     300.000  ", "", 0)}},
    // 15 x 15 incidence angles: 200 entries, the last at theta 40 of the
    // fourteenth phi (130 degrees).
    {"audit_rx_15x15.kov",
     {line("    RECEIVING PATTERN STORAGE TOO SMALL,ARRAY TRUNCATED"),
      line("                                         SEGMENT NO.=    3"),
      starts("                      40.00    130.00  ", ""),
      starts("                      50.00    130.00  ", "", 0),
      starts("                       0.00    140.00  ", "", 0)}},
};

TEST(AuditLayouts, ListingLinesWorkedOutByHand) {
  for (const Case& c : kCases) {
    const std::string text = kovtest::fixture_deck(c.deck);
    ASSERT_FALSE(text.empty()) << c.deck;
    const kovtest::DeckRun r = kovtest::run_deck(text);
    ASSERT_EQ(r.status, 0) << c.deck << "\n" << r.listing;
    const auto lines = kovtest::lines_of(r.listing);
    for (const Expect& e : c.lines) {
      EXPECT_EQ(matches(lines, e), e.count)
          << c.deck << ": line \"" << e.text << (e.whole ? "" : "...") << e.suffix << "\"";
    }
  }
}

}  // namespace
