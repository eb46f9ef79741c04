// Reflections, rotations and moves against the same structures written
// out card by card: the structure tables must agree to the printed digits,
// with the tags the copies are given, and the copies must carry the
// symmetry words the matrix fill relies on.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "deck_runner.h"

namespace {

using kovtest::deck;
using kovtest::has_line;
using kovtest::fixture_deck;
using kovtest::numbers_of;
using kovtest::table_rows;

// Columns of a patch row up to and including t1; t2 follows.
constexpr size_t kPatchRowToT1 = 95;

struct EquivCase {
  const char* copied;
  const char* written;
  std::vector<std::string> words;  // counts and symmetry lines of the copied deck
  bool mirrored_patches;           // reflected patches: t2 may differ in sign
};

TEST(GeomSymmetry, CopiesMatchTheStructureWrittenOut) {
  const EquivCase cases[] = {
      {"geom_gx1.kov", "geom_gx1_explicit.kov",
       {"   TOTAL SEGMENTS USED=    4     NO. SEG. IN A SYMMETRIC CELL=    2     SYMMETRY FLAG=  1",
        "   TOTAL PATCHES USED=    2      NO. PATCHES IN A SYMMETRIC CELL=    1",
        " STRUCTURE HAS 1 PLANES OF SYMMETRY", "      STRUCTURE REFLECTED ALONG THE AXES X    .  TAGS INCREMENTED BY    1"},
       true},
      {"geom_gx2.kov", "geom_gx2_explicit.kov",
       {"   TOTAL SEGMENTS USED=    8     NO. SEG. IN A SYMMETRIC CELL=    2     SYMMETRY FLAG=  2",
        "   TOTAL PATCHES USED=    4      NO. PATCHES IN A SYMMETRIC CELL=    1",
        " STRUCTURE HAS 2 PLANES OF SYMMETRY", "      STRUCTURE REFLECTED ALONG THE AXES   Y Z.  TAGS INCREMENTED BY    1"},
       true},
      {"geom_gx3.kov", "geom_gx3_explicit.kov",
       {"   TOTAL SEGMENTS USED=    8     NO. SEG. IN A SYMMETRIC CELL=    1     SYMMETRY FLAG=  2",
        " STRUCTURE HAS 3 PLANES OF SYMMETRY"},
       false},
      {"geom_gr.kov", "geom_gr_explicit.kov",
       {"   TOTAL SEGMENTS USED=    6     NO. SEG. IN A SYMMETRIC CELL=    2     SYMMETRY FLAG= -1",
        "   TOTAL PATCHES USED=    3      NO. PATCHES IN A SYMMETRIC CELL=    1",
        " STRUCTURE HAS   3 FOLD ROTATIONAL SYMMETRY",
        "      STRUCTURE ROTATED ABOUT Z-AXIS  3 TIMES.  LABELS INCREMENTED BY    1"},
       false},
      {"geom_gm.kov", "geom_gm_explicit.kov",
       {"   TOTAL SEGMENTS USED=    7     NO. SEG. IN A SYMMETRIC CELL=    7     SYMMETRY FLAG=  0",
        "   TOTAL PATCHES USED=    3      NO. PATCHES IN A SYMMETRIC CELL=    3",
        "        1    2   0.00000   0.00000  30.00000   0.10000   0.20000   0.30000   1.00000"},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.copied);
    kovtest::DeckRun a = kovtest::run_deck(fixture_deck(c.copied));
    kovtest::DeckRun b = kovtest::run_deck(fixture_deck(c.written));
    ASSERT_EQ(a.status, 0) << a.listing;
    ASSERT_EQ(b.status, 0) << b.listing;
    for (const auto& w : c.words) EXPECT_TRUE(has_line(a.listing, w)) << "missing: " << w;
    const auto sa = table_rows(a.listing, "SEGMENTATION DATA");
    ASSERT_FALSE(sa.empty());
    EXPECT_EQ(sa, table_rows(b.listing, "SEGMENTATION DATA"));
    const auto pa = table_rows(a.listing, "SURFACE PATCH DATA");
    const auto pb = table_rows(b.listing, "SURFACE PATCH DATA");
    ASSERT_EQ(pa.size(), pb.size());
    for (size_t j = 0; j < pa.size(); ++j) {
      if (!c.mirrored_patches) {
        EXPECT_EQ(pa[j], pb[j]);
        continue;
      }
      // A reflected patch keeps the mirror images of both tangents, so its
      // t2 may point opposite to the t2 that corners give; centre, normal,
      // area and t1 are the same.
      EXPECT_EQ(pa[j].substr(0, kPatchRowToT1), pb[j].substr(0, kPatchRowToT1));
      const auto ta = numbers_of(pa[j].substr(kPatchRowToT1)), tb = numbers_of(pb[j].substr(kPatchRowToT1));
      ASSERT_EQ(ta.size(), 3u);
      ASSERT_EQ(tb.size(), 3u);
      for (int k = 0; k < 3; ++k) EXPECT_EQ(std::fabs(ta[k]), std::fabs(tb[k])) << pa[j];
    }
  }
}

// The symmetry words the geometry leaves for the matrix fill, as the
// counts line and the symmetry line show them.
TEST(GeomSymmetry, WordsAfterMovesGeneratorsAndGround) {
  const std::string wire = "GW 1 1 .2 .3 .4 .6 .5 .7 .001";
  const struct Case {
    const char* what;
    std::vector<std::string> cards;
    const char* counts;
    const char* sym_line;  // nullptr: none
  } cases[] = {
      {"a move in place about z keeps the reflection",
       {wire, "GX 1 001", "GM 0 0 0 0 90 0 0 0 0", "GE"},
       "   TOTAL SEGMENTS USED=    2     NO. SEG. IN A SYMMETRIC CELL=    1     SYMMETRY FLAG=  2",
       " STRUCTURE HAS 1 PLANES OF SYMMETRY"},
      {"a turn about x triples the flag",
       {wire, "GX 1 001", "GM 0 0 90 0 0 0 0 0 0", "GE"},
       "   TOTAL SEGMENTS USED=    2     NO. SEG. IN A SYMMETRIC CELL=    1     SYMMETRY FLAG=  6",
       " STRUCTURE HAS 1 PLANES OF SYMMETRY"},
      {"over ground the tripled flag makes one cell",
       {wire, "GX 1 001", "GM 0 0 90 0 0 0 0 0 0", "GE -1"},
       "   TOTAL SEGMENTS USED=    2     NO. SEG. IN A SYMMETRIC CELL=    2     SYMMETRY FLAG=  0",
       nullptr},
      {"a move from a later tag ends the symmetry",
       {wire, "GX 1 001", "GM 0 0 0 0 90 0 0 0 2", "GE"},
       "   TOTAL SEGMENTS USED=    2     NO. SEG. IN A SYMMETRIC CELL=    2     SYMMETRY FLAG=  0",
       nullptr},
      {"copies end the symmetry",
       {wire, "GX 1 001", "GM 2 1 0 0 0 0 0 1 0", "GE"},
       "   TOTAL SEGMENTS USED=    4     NO. SEG. IN A SYMMETRIC CELL=    4     SYMMETRY FLAG=  0",
       nullptr},
      {"a wire after the reflection ends the symmetry",
       {wire, "GX 1 001", "GW 9 1 3 3 3 3 3 4 .001", "GE"},
       "   TOTAL SEGMENTS USED=    3     NO. SEG. IN A SYMMETRIC CELL=    3     SYMMETRY FLAG=  0",
       nullptr},
      {"patches alone moved in place keep the reflection",
       {"SP 0 0 .5 .5 .5 90 0 .01", "GX 1 001", "GM 0 0 0 0 90 0 0 0 0", "GE"},
       "   TOTAL PATCHES USED=    2      NO. PATCHES IN A SYMMETRIC CELL=    1",
       " STRUCTURE HAS 1 PLANES OF SYMMETRY"},
      {"a reflection with no planes leaves one cell",
       {wire, "GX 1 0", "GE"},
       "   TOTAL SEGMENTS USED=    1     NO. SEG. IN A SYMMETRIC CELL=    1     SYMMETRY FLAG=  0",
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string d = "CE\nSZ 8 4\n";
    for (const auto& card : c.cards) d += card + "\n";
    kovtest::DeckRun r = kovtest::run_deck(d + "EN\n");
    ASSERT_EQ(r.status, 0) << r.listing;
    EXPECT_TRUE(has_line(r.listing, c.counts)) << r.listing;
    if (c.sym_line)
      EXPECT_TRUE(has_line(r.listing, c.sym_line)) << r.listing;
    else
      EXPECT_EQ(r.listing.find("\n STRUCTURE HAS"), std::string::npos) << r.listing;
  }
}

// The tags GM gives its copies, and GS turning a deck written in
// millimetres into metres.
TEST(GeomSymmetry, CopyTagsAndScaling) {
  kovtest::DeckRun r = kovtest::run_deck(
      deck({"CE", "SZ 6 2", "GW 1 1 0 0 100 0 0 600 1", "GW 0 1 0 100 100 0 100 600 1",
            "SP 0 0 0 500 0 90 0 10000", "GM 3 2 0 0 0 500 0 0 1", "GS 0 0 .001", "GE", "EN"}));
  ASSERT_EQ(r.status, 0) << r.listing;
  EXPECT_TRUE(has_line(r.listing, "      STRUCTURE SCALED BY FACTOR   0.00100"));
  const auto segs = table_rows(r.listing, "SEGMENTATION DATA");
  ASSERT_EQ(segs.size(), 6u);
  // tags: 1, 0, then each copy 3 more, and an untagged wire stays untagged
  const int tags[6] = {1, 0, 4, 0, 7, 0};
  for (int i = 0; i < 6; ++i) {
    const auto v = numbers_of(segs[i]);
    ASSERT_EQ(v.size(), 12u) << segs[i];
    EXPECT_EQ(v[11], tags[i]) << segs[i];
    EXPECT_NEAR(v[1], 0.5 * (i / 2), 1e-9);       // x: each copy moved 0.5 m once more
    EXPECT_NEAR(v[3], 0.35, 1e-9);                 // centre z
    EXPECT_NEAR(v[4], 0.5, 1e-9);                  // length
    EXPECT_NEAR(v[7], 0.001, 1e-9);                // radius
  }
  const auto pats = table_rows(r.listing, "SURFACE PATCH DATA");
  ASSERT_EQ(pats.size(), 3u);
  for (int j = 0; j < 3; ++j) {
    const auto v = numbers_of(pats[j]);
    EXPECT_NEAR(v[1], 0.5 * j, 1e-9);
    EXPECT_NEAR(v[2], 0.5, 1e-9);
    EXPECT_NEAR(v[7], 0.01, 1e-12);  // 10000 square millimetres
  }
}

}  // namespace
