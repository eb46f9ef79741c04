// Every refusal of the geometry section, each shown by a small deck: the
// run ends with a nonzero status and the listing ends with the message
// (and, where the card's own line comes first, with that line before it).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "deck_runner.h"

namespace {

using kovtest::lines_of;

// One refused deck and what its listing must end with. The test puts CE and the SZ card ahead of
// the cards and EN after them, so a row holds just the part that differs.
struct ErrorDeck {
  // Goes into the trace of the loop, so that a failed check names its deck.
  const char* what;
  // The whole SZ card, segments first and then patches. The rows for the element limit depend on
  // it: with "SZ 2 0", a wire of three segments must report 3 reached against 2 given.
  const char* sz;
  // Cards in input order, without line ends. Many rows stop before a GE card because the refusal
  // comes at the card itself; the rows that need the segment check or the connection analysis
  // carry their own GE.
  std::vector<std::string> cards;
  // Compared as a whole line, so leading blanks and column spacing count.
  std::string message;   // the last line of the listing
  // An empty string means that the line before is not checked.
  std::string before;    // the line before it, when it matters
};

// In the limit rows this text is the line before the last, because the line with the counts
// follows it. It therefore stands in the field before, with reaches() as the message.
const std::string kLimit = " NUMBER OF WIRE SEGMENTS AND SURFACE PATCHES EXCEEDS DIMENSION LIMIT.";

// The line after kLimit: the counts the structure would reach and the SZ card's.
std::string reaches(long long segs, long long patches, int sz_segs, int sz_patches) {
  // The reached counts are long long because the mesh row asks for 100000 by 100000 patches, and
  // the expected 10000000000 does not fit a 32-bit int.
  return " THE STRUCTURE REACHES " + std::to_string(segs) + " SEGMENTS AND " + std::to_string(patches) +
         " PATCHES; THE SZ CARD GIVES " + std::to_string(sz_segs) + " SEGMENTS AND " + std::to_string(sz_patches) +
         " PATCHES";
}
// Its place depends on the refusal. For an unknown mnemonic, or a GC without a GW, the echo of the
// card comes last and this line stands before it; for a missing or zero radius this line is itself
// the last.
const std::string kCard = " GEOMETRY DATA CARD ERROR";
const std::string kPatch = " PATCH DATA ERROR";
// Expected from decks whose wire card is accepted and whose bad segment is found at GE, such as a
// zero length or a negative radius.
const std::string kSegData = " SEGMENT DATA ERROR";

// The counts in the limit rows can be worked out from the cards. One segment mirrored once gives
// 2, rotated into 4 cells gives 4, and with 3 copies added also gives 4. In the split row the wire
// starts on the centre of the single patch, so GE replaces that patch by four quarters and the
// structure reaches 1 segment and 4 patches.
const std::vector<ErrorDeck>& error_decks() {
  // Built at the first call, when the message constants above are already constructed; later calls
  // return the same table.
  static const std::vector<ErrorDeck> decks = {
      // card order and card syntax
      // a program-control card before the GE card: the card, then what to change
      {"no GE card before the control cards", "SZ 4 0", {"GW 1 2 0 0 0 1 0 0 .001", "fr 0 1 0 0 10"},
       " THE GEOMETRY SECTION MUST END WITH A GE CARD BEFORE THE FR CARD",
       " FR  0    1   0.00000   0.00000  10.00000   0.00000   0.00000   0.00000   0.00000"},
      {"unknown mnemonic", "SZ 4 0", {"GZ 1 2 3"},
       " GZ  1    2   3.00000   0.00000   0.00000   0.00000   0.00000   0.00000   0.00000", kCard},
      {"GC without a GW before it", "SZ 4 0", {"GC 0 0 1 .001 .002"},
       " GC  0    0   1.00000   0.00100   0.00200   0.00000   0.00000   0.00000   0.00000", kCard},
      {"GW without radius and no GC", "SZ 4 0", {"GW 1 2 0 0 0 1 0 0", "GE"}, kCard,
       "     1    0.00000    0.00000    0.00000     1.00000    0.00000    0.00000    0.00000      2        1     2       1"},
      {"GC with a zero radius", "SZ 4 0", {"GW 1 2 0 0 0 1 0 0", "GC 0 0 1 .001 0"}, kCard,
       "                                 RADIUS FROM  0.00100 TO  0.00000"},
      {"GF after elements", "SZ 4 0", {"GW 1 2 0 0 0 1 0 0 .001", "GF"},
       " ERROR - GF MUST BE FIRST GEOMETRY DATA CARD", ""},
      // patches
      {"SP with I1 set", "SZ 0 2", {"SP 1 0 0 0 0 90 0 1"}, kPatch,
       "  NO.        X1         Y1         Z1          X2         Y2         Z2      RADIUS   SEG.     SEG.   SEG.     NO."},
      {"SP shape outside 0 to 3", "SZ 0 2", {"SP 0 4 0 0 0 1 0 0", "SC 0 0 1 1 0"}, kPatch, ""},
      {"SP rectangle without its SC", "SZ 0 2", {"SP 0 1 0 0 0 1 0 0", "GE"}, kPatch,
       "     1R   0.00000    0.00000    0.00000     1.00000    0.00000    0.00000"},
      {"SM with no rows", "SZ 0 2", {"SM 2 0 0 0 0 1 0 0", "SC 0 0 1 1 0"}, kPatch,
       "     1R   0.00000    0.00000    0.00000     1.00000    0.00000    0.00000     SURFACE -   2 BY  0 PATCHES"},
      {"SM without its SC", "SZ 0 8", {"SM 2 2 0 0 0 1 0 0", "GE"}, kPatch, ""},
      {"lone SC", "SZ 0 2", {"SC 0 1 1 1 0"}, kPatch, ""},
      {"lone SC after a triangle", "SZ 0 4", {"SP 0 2 0 0 0 1 0 0", "SC 0 0 1 1 0", "SC 0 1 2 2 0"}, kPatch, ""},
      {"lone SC after a mesh", "SZ 0 8", {"SM 1 1 0 0 0 1 0 0", "SC 0 0 1 1 0", "SC 0 1 2 2 0"}, kPatch, ""},
      {"lone SC with a triangle shape", "SZ 0 4", {"SP 0 1 0 0 0 1 0 0", "SC 0 0 1 1 0", "SC 0 2 2 2 0"}, kPatch, ""},
      {"lone SC with I1 set", "SZ 0 4", {"SP 0 1 0 0 0 1 0 0", "SC 0 0 1 1 0", "SC 1 1 2 2 0"}, kPatch, ""},
      {"quadrilateral out of its plane", "SZ 0 2", {"SP 0 3 0 0 0 1 0 0", "SC 0 0 1 1 0 0 1 .1"},
       " ERROR -- CORNERS OF QUADRILATERAL PATCH DO NOT LIE IN A PLANE", ""},
      // the element limit
      {"wire beyond the arrays", "SZ 2 0", {"GW 1 3 0 0 0 1 0 0 .001"}, reaches(3, 0, 2, 0), kLimit},
      {"mesh beyond the arrays", "SZ 0 100", {"SM 100000 100000 0 0 0 1 0 0", "SC 0 0 1 1 0"},
       reaches(0, 10000000000, 0, 100), kLimit},
      {"reflection beyond the arrays", "SZ 1 0", {"GW 1 1 1 0 0 2 0 0 .001", "GX 1 100"}, reaches(2, 0, 1, 0),
       kLimit},
      {"rotation beyond the arrays", "SZ 3 0", {"GW 1 1 1 0 0 2 0 0 .001", "GR 1 4"}, reaches(4, 0, 3, 0), kLimit},
      {"copies beyond the arrays", "SZ 3 0", {"GW 1 1 1 0 0 2 0 0 .001", "GM 1 3 0 0 0 0 0 1 0"},
       reaches(4, 0, 3, 0), kLimit},
      {"patch split beyond the arrays", "SZ 1 1", {"SP 0 0 0 0 0 90 0 1", "GW 1 1 0 0 0 0 0 1 .001", "GE"},
       reaches(1, 4, 1, 1), kLimit},
      // generators and transforms
      {"arc over 360 degrees", "SZ 8 0", {"GA 1 8 1 0 360.0001 .001"},
       " ERROR -- ARC ANGLE EXCEEDS 360. DEGREES", ""},
      {"segment across a reflection plane", "SZ 4 0", {"GW 1 1 -1 0 1 1 0 1 .001", "GX 1 100"},
       " GEOMETRY DATA ERROR--SEGMENT    1 LIES IN PLANE OF SYMMETRY", ""},
      {"segment in a reflection plane", "SZ 4 0", {"GW 1 1 1 0 0 2 0 0 .001", "GW 2 1 1 1 1 2 1 1 .001", "GX 1 001"},
       " GEOMETRY DATA ERROR--SEGMENT    1 LIES IN PLANE OF SYMMETRY", ""},
      {"patch in a reflection plane", "SZ 0 4", {"SP 0 0 1 1 1 90 0 1", "SP 0 0 1 1 0 90 0 1", "GX 1 001"},
       " GEOMETRY DATA ERROR--PATCH   2 LIES IN PLANE OF SYMMETRY", ""},
      {"rotation into no cells", "SZ 4 0", {"GW 1 1 1 0 0 2 0 0 .001", "GR 1 0"},
       " GEOMETRY DATA ERROR--NUMBER OF ROTATED CELLS     0 IS NOT 1 TO 16",
       "      STRUCTURE ROTATED ABOUT Z-AXIS  0 TIMES.  LABELS INCREMENTED BY    1"},
      {"rotation into more cells than the symmetry holds", "SZ 40 0", {"GW 1 1 1 0 0 2 0 0 .001", "GR 1 17"},
       " GEOMETRY DATA ERROR--NUMBER OF ROTATED CELLS    17 IS NOT 1 TO 16", ""},
      {"move from a tag no segment has", "SZ 4 0", {"GW 1 1 1 0 0 2 0 0 .001", "GM 0 1 0 0 0 0 0 1 9"},
       "          NO SEGMENT HAS AN ITAG OF     9", ""},
      // the segment check and the connection analysis at GE
      {"segment of zero length", "SZ 4 0", {"GW 1 1 1 0 0 1 0 0 .001", "GE"}, kSegData, ""},
      {"negative radius", "SZ 4 0", {"GW 1 1 0 0 0 1 0 0 -.001", "GE"}, kSegData,
       "     1   0.50000   0.00000   0.00000   1.00000    0.00000   0.00000  -0.00100     0    1    0      1"},
      // Its points are not numbers: refused at its card, before any row.
      {"helix without a turn spacing", "SZ 4 0", {"GH 1 4 0 1 .5 .5 .5 .5 .001", "GE"},
       " GEOMETRY DATA ERROR--GH CARD F1 - F6 MAKE A COORDINATE OR A LENGTH OUT OF RANGE", ""},
      {"segment below the ground", "SZ 4 0", {"GW 1 1 0 0 -1 0 0 1 .001", "GE 1"},
       " GEOMETRY DATA ERROR-- SEGMENT    1 EXTENDS BELOW GROUND", ""},
      {"segment in the ground plane", "SZ 4 0", {"GW 1 1 0 0 0 1 0 0 .001", "GE 1"},
       " GEOMETRY DATA ERROR--SEGMENT    1 LIES IN GROUND PLANE.", ""},
      {"two wires on one patch centre", "SZ 2 4",
       {"SP 0 0 0 0 0 90 0 1", "GW 1 1 0 0 0 0 0 1 .001", "GW 2 1 0 0 0 1 0 1 .001", "GE"},
       " CONNECT - MORE THAN ONE SEGMENT END AT THE CENTER OF PATCH    1", ""},
      // a long wire reaches the end of a short one that reaches nothing
      {"junction that does not close", "SZ 4 0",
       {"GW 1 1 0 .005 0 0 10.005 0 .001", "GW 2 1 -1 0 0 0 0 0 .001", "GE"},
       " CONNECT - SEGMENT CONNECTION ERROR FOR SEGMENT    0", ""},
      // segment numbers asked for by program-control cards
      {"source beyond the last segment", "SZ 4 0", {"GW 1 3 0 0 0 1 0 0 .001", "GE", "EX 0 0 5 0 1"},
       "    CHECK DATA, SEGMENT NUMBER     5 IS BEYOND THE LAST SEGMENT     3", ""},
      {"source at position zero of a tag", "SZ 4 0", {"GW 1 3 0 0 0 1 0 0 .001", "GE", "EX 0 1 0 0 1"},
       "    CHECK DATA, PARAMETER SPECIFYING SEGMENT POSITION IN A GROUP OF EQUAL TAGS MUST NOT BE ZERO", ""},
  };
  return decks;
}

// The EXPECT checks let the loop go on to the next deck, while the ASSERT on the number of lines
// leaves the test, so the decks after it are then not run.
TEST(GeomErrors, EachRefusalEndsTheRunWithItsMessage) {
  for (const auto& d : error_decks()) {
    SCOPED_TRACE(d.what);
    // The first row, for example, becomes CE, SZ 4 0, GW, fr and EN, one card to a line. The
    // mnemonic fr stays in lower case here, although its echo in the listing is expected as FR.
    std::string text = std::string("CE\n") + d.sz + "\n";
    for (const auto& c : d.cards) text += c + "\n";
    // With EN always there, a deck that merely runs out of cards cannot be the reason for the
    // refusal.
    kovtest::DeckRun r = kovtest::run_deck(text + "EN\n");
    EXPECT_NE(r.status, 0);
    // 124 is itself nonzero, so the check above would let it pass.
    EXPECT_NE(r.status, 124);  // ended, not hung
    // One line on the error stream, pointing to the listing.
    EXPECT_EQ(r.err.rfind("kov2d: ", 0), 0u) << r.err;
    // Together with the prefix before it and the ending after it, a single line end means that the
    // whole stream is one line.
    EXPECT_EQ(kovtest::count_of(r.err, "\n"), 1u) << r.err;
    EXPECT_TRUE(r.err.ends_with(" (see out.lst)\n")) << r.err;
    // Empty lines at the end are removed below, so that the last element is the last line with
    // text.
    auto ls = lines_of(r.listing);
    while (!ls.empty() && ls.back().empty()) ls.pop_back();
    // Guards back() and the index size() - 2, which would wrap around for a shorter listing.
    ASSERT_GE(ls.size(), 2u) << r.listing;
    EXPECT_EQ(ls.back(), d.message) << r.listing;
    if (!d.before.empty()) {
      EXPECT_EQ(ls[ls.size() - 2], d.before) << r.listing;
    }
  }
}

// Complements the table row where GF comes after an element. Here GF is the first geometry card
// and the run is still refused, but the listing must not contain the structure heading; the
// message itself is not checked.
TEST(GeomErrors, GfFirstPrintsNoStructureHeader) {
  kovtest::DeckRun r = kovtest::run_deck(kovtest::deck({"CE", "SZ 4 0", "GF", "GE", "EN"}));
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(r.listing.find("STRUCTURE SPECIFICATION"), std::string::npos) << r.listing;
}

}  // namespace
