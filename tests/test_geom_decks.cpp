// Structure decks run through the program: the descriptive lines of the
// geometry cards and the two structure tables, against values worked out
// by hand from the generators' arithmetic.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "deck_runner.h"

namespace {

using kovtest::fixture_deck;
using kovtest::has_line;
using kovtest::table_rows;

// These titles serve two purposes: table_rows uses them to find a table in the listing, and a
// plain search for them proves that a table was not printed.
const char* const kSegTitle = "- - - - SEGMENTATION DATA - - - -";
const char* const kPatchTitle = "- - - SURFACE PATCH DATA - - -";

// One deck file with the output expected from it. The descriptive lines may stand anywhere in the
// listing, while the two tables must match row for row. An empty table vector is a claim too: the
// title of that table must be absent.
struct TableDeck {
  const char* file;
  std::vector<std::string> lines;  // descriptive and count lines, each somewhere
  // A row holds the segment number, centre, length, the angles alpha and beta, radius, the links
  // I-, I, I+ and the tag. In the ring, segment 1 has I- = 8 and segment 8 has I+ = 1 because the
  // arc closes on itself.
  std::vector<std::string> segs;   // the segmentation table, in full
  // A row holds the patch number, centre, unit normal, area and two unit tangents. The normal is
  // the cross product of the tangents in that order: (1, 0, 0) and (0, 0, 1) give (0, -1, 0), as
  // in patches 5 and 6 of the patch deck.
  std::vector<std::string> patches;
};

const std::vector<TableDeck>& table_decks() {
  static const std::vector<TableDeck> decks = {
      {"geom_taper.kov",
       {"     1    0.00000    0.00000    0.00000     0.00000    0.00000    1.00000    0.00000      4        1     4       1",
        "         ABOVE WIRE IS TAPERED.  SEG. LENGTH RATIO =  2.00000",
        "                                 RADIUS FROM  0.00100 TO  0.00800",
        "   TOTAL SEGMENTS USED=    4     NO. SEG. IN A SYMMETRIC CELL=    4     SYMMETRY FLAG=  0",
        "  NONE"},
       {"     1   0.00000   0.00000   0.03333   0.06667   90.00000   0.00000   0.00100     0    1    2      1",
        "     2   0.00000   0.00000   0.13333   0.13333   90.00000   0.00000   0.00200     1    2    3      1",
        "     3   0.00000   0.00000   0.33333   0.26667   90.00000   0.00000   0.00400     2    3    4      1",
        "     4   0.00000   0.00000   0.73333   0.53333   90.00000   0.00000   0.00800     3    4    0      1"},
       {}},
      {"geom_helix.kov",
       {"     HELIX STRUCTURE-   AXIAL SPACING BETWEEN TURNS =   1.000 TOTAL AXIAL LENGTH =   2.000",
        "     1  RADIUS OF HELIX =     0.500     0.000     0.500     0.000           0.00200       8        1     8       3",
        "     THE PITCH ANGLE IS   17.6568", "     THE LENGTH OF WIRE/TURN IS    3.2969"},
       {"     1   0.25000   0.25000   0.12500   0.75000   19.47122 135.00000   0.00200     0    1    2      3",
        "     2  -0.25000   0.25000   0.37500   0.75000   19.47122-135.00000   0.00200     1    2    3      3",
        "     3  -0.25000  -0.25000   0.62500   0.75000   19.47122 -45.00000   0.00200     2    3    4      3",
        "     4   0.25000  -0.25000   0.87500   0.75000   19.47122  44.99999   0.00200     3    4    5      3",
        "     5   0.25000   0.25000   1.12500   0.75000   19.47122 134.99999   0.00200     4    5    6      3",
        "     6  -0.25000   0.25000   1.37500   0.75000   19.47122-135.00001   0.00200     5    6    7      3",
        "     7  -0.25000  -0.25000   1.62500   0.75000   19.47122 -45.00001   0.00200     6    7    8      3",
        "     8   0.25000  -0.25000   1.87500   0.75000   19.47122  44.99999   0.00200     7    8    0      3"},
       {}},
      {"geom_ring.kov",
       {"     1  ARC RADIUS =  1.00000  FROM   0.000 TO 360.000 DEGREES               0.01000      8        1     8       2"},
       {"     1   0.85355   0.00000   0.35355   0.76537   67.50000 180.00000   0.01000     8    1    2      2",
        "     2   0.35355   0.00000   0.85355   0.76537   22.50000 180.00000   0.01000     1    2    3      2",
        "     3  -0.35355   0.00000   0.85355   0.76537  -22.50000 180.00000   0.01000     2    3    4      2",
        "     4  -0.85355   0.00000   0.35355   0.76537  -67.50000 180.00000   0.01000     3    4    5      2",
        "     5  -0.85355   0.00000  -0.35355   0.76537  -67.50000   0.00000   0.01000     4    5    6      2",
        "     6  -0.35355   0.00000  -0.85355   0.76537  -22.50000   0.00000   0.01000     5    6    7      2",
        "     7   0.35355   0.00000  -0.85355   0.76537   22.50000   0.00000   0.01000     6    7    8      2",
        "     8   0.85355   0.00000  -0.35355   0.76537   67.50000   0.00000   0.01000     7    8    1      2"},
       {}},
      {"geom_patches.kov",
       {"     1R   0.00000    0.00000    0.00000     1.00000    0.00000    0.00000     SURFACE -   2 BY  2 PATCHES",
        "          1.00000    1.00000    0.00000     0.00000    1.00000    0.00000",
        "     5R   2.00000    0.00000    0.00000     3.00000    0.00000    0.00000",
        "          3.00000    0.00000    1.00000     2.00000    0.00000    1.00000",
        "     6R   2.00000    0.00000    1.00000     3.00000    0.00000    1.00000",
        "          3.00000    0.00000    2.00000     2.00000    0.00000    2.00000",
        "     7T   5.00000    0.00000    0.00000     6.00000    0.00000    0.00000",
        "          6.00000    1.00000    0.00000     0.00000    0.00000    0.00000",
        "     8Q   7.00000    0.00000    0.00000     9.00000    0.00000    0.00000",
        "          9.00000    1.00000    0.00000     8.00000    1.00000    0.00000",
        "   TOTAL SEGMENTS USED=    0     NO. SEG. IN A SYMMETRIC CELL=    0     SYMMETRY FLAG=  0",
        "   TOTAL PATCHES USED=    8      NO. PATCHES IN A SYMMETRIC CELL=    8"},
       {},
       {"    1   0.25000   0.25000   0.00000   0.0000  0.0000  1.0000   0.25000   1.0000  0.0000  0.0000   0.0000  1.0000  0.0000",
        "    2   0.75000   0.25000   0.00000   0.0000  0.0000  1.0000   0.25000   1.0000  0.0000  0.0000   0.0000  1.0000  0.0000",
        "    3   0.25000   0.75000   0.00000   0.0000  0.0000  1.0000   0.25000   1.0000  0.0000  0.0000   0.0000  1.0000  0.0000",
        "    4   0.75000   0.75000   0.00000   0.0000  0.0000  1.0000   0.25000   1.0000  0.0000  0.0000   0.0000  1.0000  0.0000",
        "    5   2.50000   0.00000   0.50000   0.0000 -1.0000  0.0000   1.00000   1.0000  0.0000  0.0000   0.0000  0.0000  1.0000",
        "    6   2.50000   0.00000   1.50000   0.0000 -1.0000  0.0000   1.00000   1.0000  0.0000  0.0000   0.0000  0.0000  1.0000",
        "    7   5.66667   0.33333   0.00000   0.0000  0.0000  1.0000   0.50000   1.0000  0.0000  0.0000   0.0000  1.0000  0.0000",
        "    8   8.22222   0.44444   0.00000   0.0000  0.0000  1.0000   1.50000   1.0000  0.0000  0.0000   0.0000  1.0000  0.0000"}},
      {"geom_split.kov",
       {"     1P   0.00000    0.00000    0.00000    90.00000    0.00000    1.00000",
        "   TOTAL SEGMENTS USED=    2     NO. SEG. IN A SYMMETRIC CELL=    2     SYMMETRY FLAG=  0",
        "   TOTAL PATCHES USED=    4      NO. PATCHES IN A SYMMETRIC CELL=    4"},
       {"     1   0.00000   0.00000   0.25000   0.50000   90.00000   0.00000   0.00100 10001    1    2      1",
        "     2   0.00000   0.00000   0.75000   0.50000   90.00000   0.00000   0.00100     1    2    0      1"},
       {"    1   0.25000   0.25000   0.00000   0.0000  0.0000  1.0000   0.25000   1.0000  0.0000  0.0000   0.0000  1.0000  0.0000",
        "    2  -0.25000   0.25000   0.00000   0.0000  0.0000  1.0000   0.25000   1.0000  0.0000  0.0000   0.0000  1.0000  0.0000",
        "    3  -0.25000  -0.25000   0.00000   0.0000  0.0000  1.0000   0.25000   1.0000  0.0000  0.0000   0.0000  1.0000  0.0000",
        "    4   0.25000  -0.25000   0.00000   0.0000  0.0000  1.0000   0.25000   1.0000  0.0000  0.0000   0.0000  1.0000  0.0000"}},
      {"geom_topdown.kov",
       {"     2P   3.00000    3.00000    3.00000     0.00000   45.00000    2.00000",
        "   TOTAL PATCHES USED=    2      NO. PATCHES IN A SYMMETRIC CELL=    2"},
       {"     1   0.50000   0.00000   1.00000   1.00000    0.00000   0.00000   0.00100     0    1    2      1",
        "     2   1.50000   0.00000   1.00000   1.00000    0.00000   0.00000   0.00100     1    2    3      1",
        "     3   2.50000   0.00000   1.00000   1.00000    0.00000   0.00000   0.00100     2    3    4      1",
        "     4   3.50000   0.00000   1.00000   1.00000    0.00000   0.00000   0.00100     3    4    5      1",
        "     5   4.50000   0.00000   1.00000   1.00000    0.00000   0.00000   0.00100     4    5    6      1",
        "     6   5.50000   0.00000   1.00000   1.00000    0.00000   0.00000   0.00100     5    6    0      1"},
       {"    1   0.50000   0.50000   0.00000   0.0000  0.0000  1.0000   1.00000   1.0000  0.0000  0.0000   0.0000  1.0000  0.0000",
        "    2   3.00000   3.00000   3.00000   0.7071  0.7071  0.0000   2.00000  -0.7071  0.7071  0.0000   0.0000  0.0000  1.0000"}},
  };
  // Patch figures can be checked the same way. The triangle's centre has x = (5 + 6 + 6) / 3 =
  // 5.66667. The quadrilateral divides into triangles of area 1 and 0.5 with centres at x =
  // 8.33333 and 8, so its own centre is (8.33333 + 4) / 1.5 = 8.22222. In the split deck a patch
  // of area 1 under a wire becomes four of 0.25, centred at plus and minus 0.25, and the wire's I-
  // is 10001.
  return decks;
}

// Every deck goes through the whole program, so card reading, generation, connection and printing
// are checked together. The expected text is exact to the last printed digit and column; a change
// of format or rounding shows up here as well as an error in the geometry.
TEST(GeomDecks, StructureTablesAsWorkedOutByHand) {
  for (const auto& d : table_decks()) {
    // The trace adds the deck's file name to failures in this pass of the loop, since the checks
    // themselves do not say which deck they belong to.
    SCOPED_TRACE(d.file);
    kovtest::DeckRun r = kovtest::run_deck(fixture_deck(d.file));
    // A failed run leaves the test at once, so the decks after it are not tried; the listing and
    // error output are shown to explain the failure.
    ASSERT_EQ(r.status, 0) << r.listing << r.err;
    for (const auto& l : d.lines) EXPECT_TRUE(has_line(r.listing, l)) << "missing: " << l;
    if (!d.segs.empty()) {
      // Comparing whole vectors catches extra, missing and reordered rows as well as wrong values.
      EXPECT_EQ(table_rows(r.listing, kSegTitle), d.segs);
    } else {
      // A deck without wires, such as the patch deck, must not print even the title of the
      // segmentation table.
      EXPECT_EQ(r.listing.find(kSegTitle), std::string::npos);
    }
    if (!d.patches.empty()) {
      EXPECT_EQ(table_rows(r.listing, kPatchTitle), d.patches);
    } else {
      // The same holds for wire-only decks and the patch table.
      EXPECT_EQ(r.listing.find(kPatchTitle), std::string::npos);
    }
  }
}

// The structure header comes once, before the first card; the plot file
// gets one line of numbers per segment when GE asks for them.
TEST(GeomDecks, HeaderOnceAndSegmentPlotLines) {
  // Wire 1 supplies segments 1 and 2 along x, and wire 2 supplies segment 3 from z = 1 to z = 2.
  // The two wires do not touch, so segment 3 has 0 on both sides in its links.
  kovtest::DeckRun r = kovtest::run_deck(kovtest::deck(
      {"CE", "SZ 4 0", "GW 1 2 0 0 0 1 0 0 .001", "GW 2 1 0 0 1 0 0 2 .001", "GE 0 1", "EN"}));
  ASSERT_EQ(r.status, 0) << r.listing;
  size_t n = 0;
  // The search resumes one character past the previous hit, so every occurrence is counted and a
  // repeated header makes n larger than 1.
  for (size_t p = r.listing.find("STRUCTURE SPECIFICATION"); p != std::string::npos;
       p = r.listing.find("STRUCTURE SPECIFICATION", p + 1))
    ++n;
  EXPECT_EQ(n, 1u);
  // the numbers of the plot file, ten per segment
  std::string text = kovtest::read_file(r.dir / "PLTDAT.KOV");
  // The exponents are rewritten from D to E because stream extraction of a double does not accept
  // the letter D.
  for (char& c : text)
    if (c == 'D') c = 'E';
  std::istringstream in(text);
  std::vector<double> v;
  // Reading stops at the first piece of text that is not a number, so stray words in the file
  // would show up as a wrong count below.
  for (double x; in >> x;) v.push_back(x);
  // Three segments of ten numbers make 30. The count must be settled before the loop reads v[20]
  // to v[29], the group for segment 3. Values are compared within 1e-8 because the ten-digit
  // factor puts the 90 degree angle off by about 5e-9.
  ASSERT_EQ(v.size(), 30u) << text;
  // segment 3: centre (0, 0, 1.5), length 1, alpha 90, beta 0, radius
  // .001, then I-, I, I+
  const double want[10] = {0, 0, 1.5, 1, 90, 0, 0.001, 0, 3, 0};
  // (90 degrees is pi/2 times the ten-digit factor 57.29577951)
  for (int k = 0; k < 10; ++k) EXPECT_NEAR(v[20 + k], want[k], 1e-8) << k;
}

// The end of the deck inside the geometry section closes it like GE; a
// structure without elements prints its counts and nothing that would need
// a cell to divide by.
TEST(GeomDecks, DeckEndClosesTheGeometryAndEmptyStructureRuns) {
  {
    // The deck stops after the wire card, with neither GE nor EN.
    kovtest::DeckRun r = kovtest::run_deck(kovtest::deck({"CE", "SZ 4 0", "GW 1 2 0 0 0 1 0 0 .001"}));
    EXPECT_EQ(r.status, 0) << r.listing;
    // Two rows for the two segments show that the geometry was really finished and printed, not
    // just that the program ended without an error.
    EXPECT_EQ(table_rows(r.listing, kSegTitle).size(), 2u);
  }
  {
    // Zero sizes and no element cards at all: the run must still succeed, with the counts printed
    // as zeros.
    kovtest::DeckRun r = kovtest::run_deck(kovtest::deck({"CE", "SZ 0 0", "GE", "EN"}));
    EXPECT_EQ(r.status, 0) << r.listing;
    EXPECT_TRUE(has_line(
        r.listing,
        "   TOTAL SEGMENTS USED=    0     NO. SEG. IN A SYMMETRIC CELL=    0     SYMMETRY FLAG=  0"));
    // The leading line break ties the search to the start of a line, where the symmetry line would
    // begin.
    EXPECT_EQ(r.listing.find("\n STRUCTURE HAS"), std::string::npos);
    EXPECT_EQ(r.listing.find(kSegTitle), std::string::npos);
    EXPECT_EQ(r.listing.find(kPatchTitle), std::string::npos);
  }
}

}  // namespace
