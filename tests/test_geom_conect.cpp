// Connection and symmetry analysis and the segment lookup by tag, driven
// directly on a context.
#include <cmath>

#include "test_geom_support.h"

namespace {

using geomtest::add_seg;
using kovtest::contains;
using geomtest::Geo;
using kovtest::last_line;

// Heading of the junction table as conect prints it. The tests append what must follow it: "
// NONE" when no junction has more than two ends, otherwise the first junction line.
constexpr const char* kJunctionHead =
    "\n\n         - MULTIPLE WIRE JUNCTIONS -\n JUNCTION    SEGMENTS  (- FOR END 1, + FOR END 2)\n";

// Segment 1 ends at x=1, where segment 2 starts. Each connected end stores the neighbour's segment
// number, and a free end stores 0. A meeting of only two ends is not a multiple junction, so the
// table says NONE.
TEST(GeomConect, TwoSegmentsEndToEnd) {
  Geo t(4, 0);
  add_seg(*t.ctx, 0, 0, 0, 1, 0, 0);
  add_seg(*t.ctx, 1, 0, 0, 2, 0, 0);
  kov::conect(*t.ctx, 0);
  auto& g = t.g();
  EXPECT_EQ(g.conn_end1(1), 0);
  EXPECT_EQ(g.conn_end2(1), 2);
  EXPECT_EQ(g.conn_end1(2), 1);
  EXPECT_EQ(g.conn_end2(2), 0);
  EXPECT_EQ(t.listing(),
            std::string("\n   TOTAL SEGMENTS USED=    2     NO. SEG. IN A SYMMETRIC CELL=    2"
                        "     SYMMETRY FLAG=  0\n") +
                kJunctionHead + "  NONE\n");
}

// The sign tells which ends meet: positive when end 2 meets end 1, negative when two like ends
// meet. Both segments here have end 2 at x=1, so each stores the other's number negated.
TEST(GeomConect, ReversedNeighbourGetsANegativeValue) {
  Geo t(4, 0);
  add_seg(*t.ctx, 0, 0, 0, 1, 0, 0);
  add_seg(*t.ctx, 2, 0, 0, 1, 0, 0);  // end 2 meets end 2 of segment 1
  kov::conect(*t.ctx, 0);
  EXPECT_EQ(t.g().conn_end2(1), -2);
  EXPECT_EQ(t.g().conn_end2(2), -1);
}

TEST(GeomConect, ThreeWaysJunctionIsListedAndItsEndsMeet) {
  Geo t(4, 0);
  // the three ends lie within each other's tolerance, not on one point
  add_seg(*t.ctx, -1, 0, 0, 0, 0, 0);
  add_seg(*t.ctx, 0.0003, 0, 0, 1, 0, 0);
  add_seg(*t.ctx, 0, 0.0003, 0, 0, 1, 0);
  kov::conect(*t.ctx, 0);
  auto& g = t.g();
  // With more than two ends, the values form a ring: end 2 of segment 1 leads to 2, end 1 of
  // segment 2 leads to 3 (negative, since end 1 meets end 1), and end 1 of segment 3 leads back to
  // 1. In the listing the sign means something else: there it gives the end of the listed segment
  // itself, hence 1, -2, -3.
  EXPECT_EQ(g.conn_end2(1), 2);
  EXPECT_EQ(g.conn_end1(2), -3);
  EXPECT_EQ(g.conn_end1(3), 1);
  EXPECT_TRUE(contains(t.listing(), std::string(kJunctionHead) + "     1         1   -2   -3\n"))
      << t.listing();
  EXPECT_FALSE(contains(t.listing(), "NONE"));
  // The joined ends move to their mean position: x is (0 + 0.0003 + 0) / 3 = 0.0001, and y works
  // out the same from the third segment's 0.0003.
  for (double v : {g.seg_x2(1), g.seg_x(2), g.seg_x(3)}) EXPECT_DOUBLE_EQ(v, 0.0001);
  for (double v : {g.seg_y2(1), g.seg_y(2), g.seg_y(3)}) EXPECT_DOUBLE_EQ(v, 0.0001);
  // Compared exactly, because ends of one junction must hold identical coordinates after the move,
  // not merely close ones.
  EXPECT_EQ(g.seg_x2(1), g.seg_x(2));
  EXPECT_EQ(g.seg_y(2), g.seg_y(3));
}

// 22 spokes share end 1 at the origin, while their outer ends are about 0.28 apart and stay free.
// A junction line holds 20 ends; the remaining two go on a second line, indented by 11 blanks so
// that they align under the first end.
TEST(GeomConect, ManyEndsContinueTheJunctionLine) {
  Geo t(30, 0);
  for (int i = 0; i < 22; ++i) {
    const double a = i * 2 * M_PI / 22;
    add_seg(*t.ctx, 0, 0, 0, std::cos(a), std::sin(a), 0);
  }
  kov::conect(*t.ctx, 0);
  std::string first = "     1     ", second = "           ";
  char buf[8];
  for (int i = 1; i <= 22; ++i) {
    std::snprintf(buf, sizeof buf, "%5d", -i);
    (i <= 20 ? first : second) += buf;
  }
  EXPECT_TRUE(contains(t.listing(), first + "\n" + second + "\n")) << t.listing();
}

struct GroundCase {
  const char* what;
  int iground;
  double x1, z1, x2, z2;
  // A segment joined to its image in the ground stores its own number, so 1 here means that
  // segment 1 is grounded.
  int conn1;           // expected conn_end1 when the run goes on
  const char* error;   // or the message that ends it
};

TEST(GeomConect, GroundEnds) {
  const GroundCase cases[] = {
      {"on the ground", 1, 0, 0, 0, 1, 1, nullptr},
      {"image not joined", -1, 0, 0, 0, 1, 0, nullptr},
      {"half a tolerance below", 1, 0, -0.0005, 0, 1, 1, nullptr},
      {"a tolerance below", 1, 0, -0.001, 1, -0.001, 0,
       " GEOMETRY DATA ERROR-- SEGMENT    1 EXTENDS BELOW GROUND"},
      {"end 2 below", 1, 0, 1, 0, -0.5, 0, " GEOMETRY DATA ERROR-- SEGMENT    1 EXTENDS BELOW GROUND"},
      {"in the ground plane", 1, 0, 0, 1, 0, 0, " GEOMETRY DATA ERROR--SEGMENT    1 LIES IN GROUND PLANE."},
  };
  for (const auto& c : cases) {
    // The segments are about 1 long and their tolerance is about 0.001: an end at z=-0.0005 still
    // counts as touching the ground, while one at -0.001 is below it.
    Geo t(2, 0);
    add_seg(*t.ctx, c.x1, 0, c.z1, c.x2, 0, c.z2);
    // run gives -1 when the call returns normally and 1 when conect ends the run with a message,
    // so a failing case does not stop the loop.
    const int st = t.run([&](kov::RunContext& x) { kov::conect(x, c.iground); });
    if (c.error) {
      EXPECT_EQ(st, 1) << c.what;
      EXPECT_EQ(last_line(t.listing()), c.error) << c.what;
      continue;
    }
    EXPECT_EQ(st, -1) << c.what;
    EXPECT_EQ(t.g().conn_end1(1), c.conn1) << c.what;
    // A grounded end is set to exactly z=0. This matters for the case that starts at -0.0005.
    if (c.conn1 == 1) {
      EXPECT_EQ(t.g().seg_z(1), 0.0) << c.what;
    }
    EXPECT_EQ(t.g().conn_end2(1), 0) << c.what;
    EXPECT_EQ(contains(t.listing(), "GROUND PLANE SPECIFIED."), c.iground != 0) << c.what;
    // A negative iground still announces a ground plane, but wire ends are not joined to their
    // images, so the second sentence must be absent.
    EXPECT_EQ(contains(t.listing(), "INTERPOLATED TO IMAGE IN GROUND PLANE."), c.iground > 0);
  }
}

TEST(GeomConect, WireOnAPatchCentreSplitsThatPatch) {
  Geo t(2, 8);
  // Elevation of the patch normal, 90 degrees in radians. In c2 it is followed by the azimuth and
  // the area.
  const double el = 90 * 0.01745329252;
  for (int j = 1; j <= 2; ++j) {
    const double c1[3] = {3.0 * j, 0, 0}, c2[3] = {el, 0, 1.0};
    kov::patch(*t.ctx, 0, 1, c1, c2, c2, c2);
  }
  add_seg(*t.ctx, 6, 0, 0, 6, 0, 1);  // end 1 on the centre of patch 2
  kov::conect(*t.ctx, 0);
  auto& g = t.g();
  // A wire on a patch is stored as 10000 plus a patch number. Patch 2 is replaced by four quarters
  // numbered 2 to 5, and 10002 names the first of them.
  EXPECT_EQ(g.conn_end1(1), 10002);
  EXPECT_EQ(g.conn_end2(1), 0);
  EXPECT_EQ(g.patch_count, 5);
  // Patches share the segment arrays, with pk giving the index for a patch number; seg_rad holds
  // the area there. Patch 1 keeps its area of 1, and each quarter of patch 2 gets 0.25.
  EXPECT_EQ(g.seg_x(t.pk(1)), 3.0);
  EXPECT_EQ(g.seg_rad(t.pk(1)), 1.0);
  for (int j = 2; j <= 5; ++j) EXPECT_EQ(g.seg_rad(t.pk(j)), 0.25);
  EXPECT_TRUE(contains(t.listing(),
                       "   TOTAL PATCHES USED=    5      NO. PATCHES IN A SYMMETRIC CELL=    5\n"));
}

struct BrokenCase {
  const char* what;
  double ends[3][6];
  // Number of rows of ends in use; the other rows are zero and are not added.
  int nseg;
  int iground;
  bool patch;
  const char* error;
};

// The last three cases rely on the tolerance growing with segment length. A segment 10 long
// accepts an end 0.005 away, but one of length 1 or 0.1 does not, so the connection is seen from
// one side only and the walk round the junction cannot close.
TEST(GeomConect, BrokenJunctionsEndTheRunWithAMessage) {
  const BrokenCase cases[] = {
      {"two wire ends on one patch centre",
       {{0, 0, 0, 0, 0, 1}, {0, 0, 0, 1, 0, 1}}, 2, 0, true,
       " CONNECT - MORE THAN ONE SEGMENT END AT THE CENTER OF PATCH    1"},
      // A long segment reaches the end of a short one that reaches no
      // further: the walk meets the short segment's free end.
      {"free end inside a junction",
       {{0, 0.005, 0, 0, 10.005, 0}, {-1, 0, 0, 0, 0, 0}}, 2, 0, false,
       " CONNECT - SEGMENT CONNECTION ERROR FOR SEGMENT    0"},
      // The long segment sits on the ground; the short one, too high for
      // the ground by its own tolerance, was joined to it.
      {"ground end inside a junction",
       {{-1, 0, 0.0025, 0, 0, 0.0025}, {0, 0, 0.002, 0, 0, 10.002}}, 2, 1, false,
       " CONNECT - SEGMENT CONNECTION ERROR FOR SEGMENT    2"},
      // Two short segments pair up; a long third one sees one of them,
      // but the pair's chain never comes back to it.
      {"chain that does not close",
       {{-0.1, 0, 0, 0, 0, 0}, {0, 0, 0, 0.1, 0, 0}, {0, 0.005, 0, 0, 10.005, 0}}, 3, 0, false,
       nullptr},
  };
  for (const auto& c : cases) {
    Geo t(4, 4);
    if (c.patch) {
      const double c1[3] = {0, 0, 0}, c2[3] = {90 * 0.01745329252, 0, 1.0};
      kov::patch(*t.ctx, 0, 1, c1, c2, c2, c2);
    }
    for (int i = 0; i < c.nseg; ++i) {
      const double* e = c.ends[i];
      add_seg(*t.ctx, e[0], e[1], e[2], e[3], e[4], e[5]);
    }
    EXPECT_EQ(t.run([&](kov::RunContext& x) { kov::conect(x, c.iground); }), 1) << c.what;
    const std::string msg = last_line(t.listing());
    // Without an exact message only its beginning is compared, leaving the reported segment number
    // open.
    if (c.error)
      EXPECT_EQ(msg, c.error) << c.what;
    else
      EXPECT_TRUE(contains(msg, " CONNECT - SEGMENT CONNECTION ERROR FOR SEGMENT")) << msg;
  }
}

// A ground plane uses up a symmetry plane in z, so the cell doubles. Reflection in x and z makes 4
// segments in cells of 1; over ground the cell becomes 2, leaving 4 / 2 = 2 cells and one plane.
// With z alone the doubled cell is the whole structure and the flag drops to 0. Rotation about z,
// flagged by a negative value, is unaffected.
TEST(GeomConect, SymmetryLines) {
  struct Case {
    const char* what;
    int iground;
    int kind;  // 0: GR 4 cells, 1: GX in three planes, 2: GX in z, 3: GX in x and z
    int sym, cell;
    const char* line;  // nullptr: no symmetry line
  } cases[] = {
      {"rotation", 0, 0, -1, 1, " STRUCTURE HAS   4 FOLD ROTATIONAL SYMMETRY"},
      {"three planes", 0, 1, 2, 1, " STRUCTURE HAS 3 PLANES OF SYMMETRY"},
      {"z plane over ground covers all", -1, 2, 0, 2, nullptr},
      {"x and z planes over ground", -1, 3, 2, 2, " STRUCTURE HAS 1 PLANES OF SYMMETRY"},
      {"rotation over ground", 1, 0, -1, 1, " STRUCTURE HAS   4 FOLD ROTATIONAL SYMMETRY"},
  };
  for (const auto& c : cases) {
    Geo t(8, 0);
    // The segment lies clear of the axes and coordinate planes, so its copies neither touch one
    // another nor reach the ground.
    add_seg(*t.ctx, 1, 1, 1, 2, 1.5, 2);
    const int st = t.run([&](kov::RunContext& x) {
      if (c.kind == 0) kov::reflc(x, -1, 0, 0, 1, 4);
      if (c.kind == 1) kov::reflc(x, 1, 1, 1, 1, 111);
      if (c.kind == 2) kov::reflc(x, 0, 0, 1, 1, 1);
      if (c.kind == 3) kov::reflc(x, 1, 0, 1, 1, 101);
      kov::conect(x, c.iground);
    });
    ASSERT_EQ(st, -1) << c.what << "\n" << t.listing();
    EXPECT_EQ(t.g().sym_flag, c.sym) << c.what;
    EXPECT_EQ(t.g().cell_seg_count, c.cell) << c.what;
    const std::string lst = t.listing();
    if (c.line)
      EXPECT_TRUE(contains(lst, std::string(c.line) + "\n\n")) << c.what << "\n" << lst;
    else
      EXPECT_FALSE(contains(lst, "STRUCTURE HAS")) << c.what;
  }
}

// With no segments or patches, the ground text and the segment count still appear, but the
// junction table and the patch count do not.
TEST(GeomConect, EmptyStructurePrintsOnlyItsCounts) {
  Geo t(0, 0);
  EXPECT_EQ(t.run([](kov::RunContext& x) { kov::conect(x, 1); }), -1);
  EXPECT_EQ(t.listing(),
            "\n   GROUND PLANE SPECIFIED.\n\n   WHERE WIRE ENDS TOUCH GROUND, CURRENT WILL BE "
            "INTERPOLATED TO IMAGE IN GROUND PLANE.\n\n"
            "\n   TOTAL SEGMENTS USED=    0     NO. SEG. IN A SYMMETRIC CELL=    0     SYMMETRY "
            "FLAG=  0\n");
}

TEST(GeomConect, InconsistentCellsEndWithAMessage) {
  {
    // several cells but no symmetry recorded
    Geo t(4, 0);
    add_seg(*t.ctx, 0, 0, 1, 0, 0, 2);
    add_seg(*t.ctx, 0, 0, 3, 0, 0, 4);
    // Two segments in cells of 1 make two cells, while the symmetry flag is still 0.
    t.g().cell_seg_count = 1;
    EXPECT_EQ(t.run([](kov::RunContext& x) { kov::conect(x, 0); }), 1);
    EXPECT_EQ(last_line(t.listing()), " SYMMETRY ERROR - STRUCTURE OF   2 CELLS HAS NO SYMMETRY FLAG");
  }
  {
    // a cell larger than the structure once the ground doubles it
    Geo t(4, 0);
    add_seg(*t.ctx, 0, 0, 1, 0, 0, 2);
    add_seg(*t.ctx, 0, 0, 3, 0, 0, 4);
    add_seg(*t.ctx, 0, 0, 5, 0, 0, 6);
    // With flag 2 and a ground plane the cell doubles from 2 to 4, which exceeds the 3 segments
    // present.
    t.g().cell_seg_count = 2;
    t.g().sym_flag = 2;
    EXPECT_EQ(t.run([](kov::RunContext& x) { kov::conect(x, 1); }), 1);
    EXPECT_EQ(last_line(t.listing()),
              " SYMMETRY ERROR - CELL OF    4 SEGMENTS IS LARGER THAN THE STRUCTURE OF    3 SEGMENTS");
  }
}

// With a structure from an N.G.F. file (here set up by hand: segment 1
// and patch 1 are old), new elements that touch old ones are listed, and
// an old patch under a new wire is kept and split into appended quarters.
TEST(GeomConect, NewElementsTouchingFileElementsAreListed) {
  Geo t(4, 6);
  auto& g = t.g();
  const double c1[3] = {5, 0, 0}, c2[3] = {90 * 0.01745329252, 0, 1.0};
  kov::patch(*t.ctx, 0, 1, c1, c2, c2, c2);
  add_seg(*t.ctx, 0, 0, 0, 1, 0, 0);
  add_seg(*t.ctx, 1, 0, 0, 2, 0, 0);
  add_seg(*t.ctx, 5, 0, 0, 5, 0, 1);
  g.ngf_seg_count = 1;
  g.first_new_seg = 2;
  g.ngf_patch_count = 1;
  g.first_new_patch = 2;
  kov::conect(*t.ctx, 0);
  // New segment 2 starts where old segment 1 ends, so segment 1 enters the list. ngf_conidx is
  // nonzero for it and stays 0 for segment 2, which is new.
  EXPECT_EQ(g.ngf_seglist_count, 1);
  EXPECT_EQ(g.ngf_seglist(1), 1);
  EXPECT_EQ(g.ngf_conidx(1), 1);
  EXPECT_EQ(g.ngf_conidx(2), 0);
  ASSERT_EQ(g.ngf_patlist_count, 1);
  EXPECT_EQ(g.ngf_patlist(1), 1);
  EXPECT_EQ(g.conn_end1(3), 10002);
  EXPECT_EQ(g.patch_count, 5);
  // The old patch keeps number 1 but its centre is moved from z=0 to 10000. Its quarters are
  // appended as patches 2 to 5, which is why the wire stores 10002.
  EXPECT_EQ(g.seg_z(t.pk(1)), 10000.0);
  EXPECT_EQ(g.seg_rad(t.pk(2)), 0.25);
}

// With tag 0, k is the segment number itself; otherwise it picks the k-th segment carrying that
// tag. Tags 1, 5, 0, 5 put the second segment of tag 5 at number 4.
TEST(GeomIsegno, LookupAndItsErrors) {
  struct Case {
    int tag, k;
    int seg;            // expected segment, or 0 with the error below
    const char* error;
  } cases[] = {
      {0, 3, 3, nullptr},
      {5, 1, 2, nullptr},
      {5, 2, 4, nullptr},
      {0, 5, 0, "    CHECK DATA, SEGMENT NUMBER     5 IS BEYOND THE LAST SEGMENT     4"},
      {5, 0, 0, "    CHECK DATA, PARAMETER SPECIFYING SEGMENT POSITION IN A GROUP OF EQUAL TAGS MUST NOT BE ZERO"},
      {0, -1, 0, "    CHECK DATA, PARAMETER SPECIFYING SEGMENT POSITION IN A GROUP OF EQUAL TAGS MUST NOT BE ZERO"},
      // the tag exists: its count and the position asked for follow
      {5, 3, 0, "          TAG     5 HAS     2 SEGMENTS - SEGMENT     3 OF IT WAS ASKED FOR"},
      {5, 7, 0, "          TAG     5 HAS     2 SEGMENTS - SEGMENT     7 OF IT WAS ASKED FOR"},
      {9, 1, 0, "          NO SEGMENT HAS AN ITAG OF     9"},
  };
  for (const auto& c : cases) {
    Geo t(4, 0);
    const int tags[4] = {1, 5, 0, 5};
    for (int i = 0; i < 4; ++i) add_seg(*t.ctx, i, 0, 0, i + 1, 0, 0, 0.001, tags[i]);
    int got = 0;
    const int st = t.run([&](kov::RunContext& x) { got = kov::isegno(x, c.tag, c.k); });
    if (c.error) {
      EXPECT_EQ(st, 1);
      EXPECT_EQ(last_line(t.listing()), c.error);
      // A failed tag search always reports that no segment has the tag. If the tag does exist, the
      // line with its count follows, so the report is then the second line from the end; for the
      // absent tag 9 it is the last.
      if (c.tag != 0 && c.k > 0) {
        EXPECT_EQ(kovtest::tail(t.listing(), 2 - (c.tag == 9))[0],
                  "          NO SEGMENT HAS AN ITAG OF     " + std::to_string(c.tag));
      }
    } else {
      EXPECT_EQ(st, -1);
      EXPECT_EQ(got, c.seg) << c.tag << " " << c.k;
    }
  }
}

}  // namespace
