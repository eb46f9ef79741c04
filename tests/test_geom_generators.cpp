// The element generators: straight wires, arcs, helices, patches and the
// patch split, driven directly on a context.
#include <cmath>

#include "test_geom_support.h"

namespace {

using geomtest::add_seg;
using kovtest::contains;
using geomtest::Geo;
using kovtest::last_line;

// Straight distance between the two stored ends of segment i; segments are numbered from 1.
double seg_length(kov::GeometryTable& g, int i) {
  return std::hypot(g.seg_x2(i) - g.seg_x(i), g.seg_y2(i) - g.seg_y(i), g.seg_z2(i) - g.seg_z(i));
}

// The ratio is the length of a segment over that of the one before it. The expected lengths add up
// to 1, the length of the wire.
struct GradedCase {
  double ratio;
  double lengths[4];
};

// With ratio 2 the four lengths are as 1, 2, 4 and 8, which sum to 15, so the first is 1/15 of the
// wire. Ratio 0.5 gives the same lengths in reverse.
TEST(GeomWire, GradedLengthsFollowTheRatioAndEndExactly) {
  const GradedCase cases[] = {
      {2.0, {1.0 / 15, 2.0 / 15, 4.0 / 15, 8.0 / 15}},
      {0.5, {8.0 / 15, 4.0 / 15, 2.0 / 15, 1.0 / 15}},
      {1.0000005, {0.25, 0.25, 0.25, 0.25}},  // within 1E-6 of 1: uniform
  };
  for (const auto& c : cases) {
    Geo t(10, 0);
    // After the two end points come the radius, the length ratio, the radius ratio, the number of
    // segments and the tag.
    kov::wire_gen(*t.ctx, 0, 0, 0, 1, 0, 0, 0.01, c.ratio, 1.0, 4, 7);
    auto& g = t.g();
    ASSERT_EQ(g.seg_count, 4);
    for (int i = 1; i <= 4; ++i) {
      // The tolerance is tight enough to prove the uniform case: grading by 1.0000005 would make
      // the first segment about 1.9E-7 shorter than 0.25.
      EXPECT_NEAR(seg_length(g, i), c.lengths[i - 1], 1e-14) << c.ratio << " seg " << i;
      EXPECT_EQ(g.ITAG(i), 7);
      if (i > 1) {
        // Compared exactly, so a start point that differs from the previous end by rounding alone
        // would fail.
        EXPECT_EQ(g.seg_x(i), g.seg_x2(i - 1));  // a connected chain
      }
    }
    EXPECT_EQ(g.seg_x2(4), 1.0);  // the far end exactly
    // A new wire ends any symmetry: the cell covers all segments and the flag is 0.
    EXPECT_EQ(g.cell_seg_count, 4);
    EXPECT_EQ(g.sym_flag, 0);
  }
}

// Each radius is half the one before. Halving is exact in binary, so 0.01, 0.005 and 0.0025 can be
// compared with equality.
TEST(GeomWire, TaperedRadiiAreARunningProduct) {
  Geo t(10, 0);
  kov::wire_gen(*t.ctx, 0, 0, 0, 0, 0, 3, 0.01, 1.0, 0.5, 3, 1);
  EXPECT_EQ(t.g().seg_rad(1), 0.01);
  EXPECT_EQ(t.g().seg_rad(2), 0.005);
  EXPECT_EQ(t.g().seg_rad(3), 0.0025);
}

TEST(GeomWire, NoSegmentsStillResetsTheCell) {
  Geo t(10, 2);
  auto& g = t.g();
  add_seg(*t.ctx, 0, 0, 1, 0, 0, 2, 0.001, 1);
  kov::reflc(*t.ctx, 0, 0, 1, 1, 1);
  // The reflection must really have left a symmetric structure, two segments with a cell of one,
  // or the reset checked below would show nothing.
  ASSERT_EQ(g.sym_flag, 2);
  ASSERT_EQ(g.cell_seg_count, 1);
  kov::wire_gen(*t.ctx, 0, 0, 0, 1, 0, 0, 0.01, 1.0, 1.0, 0, 1);
  // A span of 720 degrees is refused when there are segments to make, as the 360.0001 case further
  // down shows.
  kov::arc(*t.ctx, 1, -2, 1.0, 0.0, 720.0, 0.01);  // no segments: span not tested
  EXPECT_EQ(g.seg_count, 2);
  EXPECT_EQ(g.cell_seg_count, 2);
  EXPECT_EQ(g.sym_flag, 0);
}

TEST(GeomWire, ElementLimitIsTestedBeforeAnythingIsStored) {
  Geo t(3, 0);
  // Set by hand because no SZ card is read here; the message reports this number.
  t.ctx->st.sz_segs = 3;
  add_seg(*t.ctx, 0, 0, 0, 1, 0, 0);
  // One segment is stored and three are asked for, so the structure would reach 4 against 3. The
  // result 1 is the status of a refused call; a call that returns normally gives -1.
  EXPECT_EQ(t.run([](kov::RunContext& c) { kov::wire_gen(c, 0, 0, 0, 0, 1, 0, 0.01, 1, 1, 3, 2); }), 1);
  EXPECT_EQ(t.g().seg_count, 1);
  // The message, then the counts it would reach against those of the SZ card.
  EXPECT_EQ(kovtest::tail(t.listing(), 2),
            (std::vector<std::string>{" NUMBER OF WIRE SEGMENTS AND SURFACE PATCHES EXCEEDS DIMENSION LIMIT.",
                                      " THE STRUCTURE REACHES 4 SEGMENTS AND 0 PATCHES; THE SZ CARD GIVES 3 "
                                      "SEGMENTS AND 0 PATCHES"}));
}

// Four segments over 90 degrees take 22.5 degrees each. Angles run from the x axis towards z, and
// both ends of a segment lie on the circle of radius 2, so the segments are chords.
TEST(GeomArc, SegmentsLieOnTheCircleInTheXzPlane) {
  Geo t(10, 0);
  kov::arc(*t.ctx, 3, 4, 2.0, 0.0, 90.0, 0.01);
  auto& g = t.g();
  ASSERT_EQ(g.seg_count, 4);
  for (int i = 1; i <= 4; ++i) {
    const double a0 = (i - 1) * 22.5 * M_PI / 180, a1 = i * 22.5 * M_PI / 180;
    EXPECT_NEAR(g.seg_x(i), 2 * std::cos(a0), 1e-9);
    EXPECT_NEAR(g.seg_z(i), 2 * std::sin(a0), 1e-9);
    EXPECT_NEAR(g.seg_x2(i), 2 * std::cos(a1), 1e-9);
    EXPECT_NEAR(g.seg_z2(i), 2 * std::sin(a1), 1e-9);
    EXPECT_EQ(g.seg_y(i), 0.0);
    EXPECT_EQ(g.ITAG(i), 3);
  }
}

// The two spans differ by 0.0001 degree, which pins the limit closely from both sides.
TEST(GeomArc, FullCircleAcceptedAndLargerSpanRefused) {
  {
    Geo t(20, 0);
    EXPECT_EQ(t.run([](kov::RunContext& c) { kov::arc(c, 1, 12, 1.0, 0.0, 360.0, 0.01); }), -1);
    EXPECT_NEAR(t.g().seg_x2(12), t.g().seg_x(1), 1e-9);  // the ring closes
    EXPECT_NEAR(t.g().seg_z2(12), t.g().seg_z(1), 1e-9);
  }
  {
    Geo t(20, 0);
    EXPECT_EQ(t.run([](kov::RunContext& c) { kov::arc(c, 1, 12, 1.0, 0.0, 360.0001, 0.01); }), 1);
    EXPECT_EQ(last_line(t.listing()), " ERROR -- ARC ANGLE EXCEEDS 360. DEGREES");
  }
}

TEST(GeomHelix, CircularHelixTurnsAboutZ) {
  Geo t(10, 0);
  // spacing 4, length 4, radius 1 (b1 = 0 is taken as a1): quarter turns
  kov::helix(*t.ctx, 4.0, 4.0, 1.0, 0.0, 1.0, 0.0, 0.001, 4, 5);
  auto& g = t.g();
  // Four segments have five points: segment i runs from entry i - 1 to entry i of these arrays.
  const double ex[5] = {1, 0, -1, 0, 1}, ey[5] = {0, 1, 0, -1, 0};
  for (int i = 1; i <= 4; ++i) {
    EXPECT_NEAR(g.seg_x(i), ex[i - 1], 1e-6);
    EXPECT_NEAR(g.seg_y(i), ey[i - 1], 1e-6);
    EXPECT_NEAR(g.seg_x2(i), ex[i], 1e-6);
    EXPECT_NEAR(g.seg_y2(i), ey[i], 1e-6);
    EXPECT_EQ(g.seg_z(i), i - 1.0);
    EXPECT_EQ(g.seg_z2(i), i);
    // Much tighter than the coordinate checks, because a small error in the angle moves a point
    // along the circle without changing its distance from the axis.
    EXPECT_NEAR(std::hypot(g.seg_x(i), g.seg_y(i)), 1.0, 1e-15);
  }
}

// Swapping x and y mirrors the helix in the plane x = y, which reverses its winding. The second
// call appends its segments, so segment i + 6 is the mirror of segment i.
TEST(GeomHelix, NegativeLengthWindsTheMirrorWay) {
  Geo t(20, 0);
  kov::helix(*t.ctx, 1.5, 3.0, 1.0, 0.5, 2.0, 0.7, 0.001, 6, 1);
  kov::helix(*t.ctx, 1.5, -3.0, 1.0, 0.5, 2.0, 0.7, 0.001, 6, 1);
  auto& g = t.g();
  for (int i = 1; i <= 6; ++i) {
    EXPECT_EQ(g.seg_x(i + 6), g.seg_y(i));
    EXPECT_EQ(g.seg_y(i + 6), g.seg_x(i));
    EXPECT_EQ(g.seg_x2(i + 6), g.seg_y2(i));
    EXPECT_EQ(g.seg_y2(i + 6), g.seg_x2(i));
    EXPECT_EQ(g.seg_z(i + 6), g.seg_z(i));  // still rising from 0 to 3
  }
  EXPECT_EQ(g.seg_z2(12), 3.0);
}

TEST(GeomHelix, SpiralRadiusGrowsLinearly) {
  Geo t(10, 0);
  // a1 = 1 to a2 = 3 over 4 turns of spacing 1; b2 = 0 is taken as a2
  kov::helix(*t.ctx, 1.0, 4.0, 1.0, 1.0, 3.0, 0.0, 0.001, 8, 1);
  auto& g = t.g();
  // The radius at height z is 1 + 2z/4, so it reaches 3 at the top, where z is 4.
  for (int i = 1; i <= 8; ++i)
    EXPECT_NEAR(std::hypot(g.seg_x2(i), g.seg_y2(i)), 1.0 + 2.0 * g.seg_z2(i) / 4.0, 1e-12);
  // This is the arctangent of the radius growth over the length, atan(2/4) = 0.4636, in radians.
  EXPECT_TRUE(contains(t.listing(), "     THE CONE ANGLE OF THE SPIRAL IS    0.4636\n"));
}

// For the circular case one turn is the slant of the circumference 6.2832 and the spacing 1: its
// length is 6.3623 and its angle 9.0431 degrees. The whole listing is compared, so an extra line
// would fail too.
TEST(GeomHelix, ReportLines) {
  struct Case {
    double s, a1, b1;
    const char* text;
  } cases[] = {
      {1.0, 1.0, 1.0, "     THE PITCH ANGLE IS    9.0431\n     THE LENGTH OF WIRE/TURN IS    6.3623\n"},
      {1.0, 2.0, 1.0, "     THE PITCH ANGLE IS    2.8812\n     THE LENGTH OF WIRE/TURN IS   39.7384\n"},
  };
  for (const auto& c : cases) {
    Geo t(10, 0);
    kov::helix(*t.ctx, c.s, 2.0, c.a1, c.b1, c.a1, c.b1, 0.001, 4, 1);
    EXPECT_EQ(t.listing(), c.text);
  }
}

// ---------------------------------------------------------------------------
// Patches

struct PatchCase {
  const char* what;
  // With nx = 0 the second number selects the shape of a single patch; with nx above 0 it is the
  // number of rows of a mesh, as in the mesh test below.
  int nx, shape;
  // For shape 1, c1 is the centre and c2 holds the elevation and azimuth of the normal in radians,
  // then the area. For the other shapes these are corners.
  double c1[3], c2[3], c3[3], c4[3];
  // The cross product of t1 and t2 gives the normal: x and y for +z, y and x for -z.
  double centre[3], area, t1[3], t2[3];
};

// The quadrilateral is the weighted case. Its triangles have centroids (4/3, 1/3) and (1, 2/3)
// with areas 1 and 0.5, so the centre is their sum weighted by area and divided by 1.5.
TEST(GeomPatch, ShapesGiveCentreAreaAndTangents) {
  // The rounded degree factor makes this angle differ from a right angle by about 5E-12, which the
  // 1E-10 tolerance on the tangents allows for.
  const double d90 = 90 * 0.01745329252;
  const PatchCase cases[] = {
      {"arbitrary, normal +z", 0, 1, {1, 2, 3}, {d90, 0, 0.25}, {}, {}, {1, 2, 3}, 0.25, {1, 0, 0}, {0, 1, 0}},
      {"arbitrary, normal +x", 0, 1, {0, 0, 0}, {0, 0, 2}, {}, {}, {0, 0, 0}, 2, {0, 1, 0}, {0, 0, 1}},
      {"rectangle", 0, 2, {0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0.5, 0.5, 0}, 1, {1, 0, 0}, {0, 1, 0}},
      {"triangle", 0, 3, {0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {}, {2.0 / 3, 1.0 / 3, 0}, 0.5, {1, 0, 0}, {0, 1, 0}},
      // a trapezium: triangles of areas 1 (c1 c2 c3) and 0.5 (c1 c3 c4)
      {"quadrilateral", 0, 4, {0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}, {(4.0 / 3 + 0.5) / 1.5, (1.0 / 3 + 1.0 / 3) / 1.5, 0}, 1.5, {1, 0, 0}, {0, 1, 0}},
      // corners c1 -> c2 -> c3 turning the other way: the normal is -z
      {"rectangle, normal -z", 0, 2, {0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}, {0.5, 0.5, 0}, 1, {0, 1, 0}, {1, 0, 0}},
  };
  for (const auto& c : cases) {
    Geo t(0, 2);
    kov::patch(*t.ctx, c.nx, c.shape, c.c1, c.c2, c.c3, c.c4);
    auto& g = t.g();
    ASSERT_EQ(g.patch_count, 1) << c.what;
    const int k = t.pk(1);
    // Patches fill the shared arrays from the top down. There is room for 4 elements here, so
    // patch 1 sits at index 4 and patch 2 would sit at 3.
    EXPECT_EQ(k, 4);
    EXPECT_NEAR(g.seg_x(k), c.centre[0], 1e-15) << c.what;
    EXPECT_NEAR(g.seg_y(k), c.centre[1], 1e-15) << c.what;
    EXPECT_NEAR(g.seg_z(k), c.centre[2], 1e-15) << c.what;
    // For a patch the radius array holds the area.
    EXPECT_NEAR(g.seg_rad(k), c.area, 1e-15) << c.what;
    EXPECT_NEAR(g.patch_t1x(k), c.t1[0], 1e-10) << c.what;
    EXPECT_NEAR(g.patch_t1y(k), c.t1[1], 1e-10) << c.what;
    EXPECT_NEAR(g.patch_t1z(k), c.t1[2], 1e-10) << c.what;
    EXPECT_NEAR(g.patch_t2x(k), c.t2[0], 1e-10) << c.what;
    EXPECT_NEAR(g.patch_t2y(k), c.t2[1], 1e-10) << c.what;
    EXPECT_NEAR(g.patch_t2z(k), c.t2[2], 1e-10) << c.what;
    EXPECT_EQ(g.seg_cosz(k), 1.0f);
  }
}

TEST(GeomPatch, QuadrilateralMustBePlanar) {
  // Lifting corner 4 tilts the second triangle: about 0.8 degrees passes,
  // about 2.4 degrees does not (the limit is near 1.15 degrees).
  const double lifts[] = {0.01, 0.03};
  for (double lift : lifts) {
    Geo t(0, 2);
    const double c1[3] = {0, 0, 0}, c2[3] = {1, 0, 0}, c3[3] = {1, 1, 0}, c4[3] = {0, 1, lift};
    int st = t.run([&](kov::RunContext& c) { kov::patch(c, 0, 4, c1, c2, c3, c4); });
    if (lift < 0.02) {
      EXPECT_EQ(st, -1);
    } else {
      EXPECT_EQ(st, 1);
      EXPECT_EQ(last_line(t.listing()),
                " ERROR -- CORNERS OF QUADRILATERAL PATCH DO NOT LIE IN A PLANE");
      // A refused patch is not counted.
      EXPECT_EQ(t.g().patch_count, 0);
    }
  }
}

TEST(GeomPatch, MeshNumbersAlongTheFirstEdgeFirst) {
  Geo t(1, 6);
  add_seg(*t.ctx, 5, 5, 5, 6, 5, 5);
  const double c1[3] = {0, 0, 0}, c2[3] = {1, 0, 0}, c3[3] = {1, 1, 0}, c4[3] = {0, 1, 0};
  kov::patch(*t.ctx, 2, 3, c1, c2, c3, c4);
  auto& g = t.g();
  ASSERT_EQ(g.patch_count, 6);
  EXPECT_EQ(g.cell_patch_count, 6);
  for (int j = 1; j <= 6; ++j) {
    // Column a along c1 to c2 runs fastest, row b follows. Patch 3, for example, has a = 1 and b =
    // 2, so its centre is at (0.25, 0.5).
    const int a = (j - 1) % 2 + 1, b = (j - 1) / 2 + 1;
    const int k = t.pk(j);
    EXPECT_NEAR(g.seg_x(k), (a - 0.5) / 2, 1e-15) << j;
    EXPECT_NEAR(g.seg_y(k), (b - 0.5) / 3, 1e-15) << j;
    EXPECT_NEAR(g.seg_rad(k), 1.0 / 6, 1e-15);
  }
  // the segment below the patches is untouched
  EXPECT_EQ(g.seg_x(1), 5.0);
}

TEST(GeomPatch, SplitInPlaceMovesTheLaterPatchesUp) {
  Geo t(0, 6);
  auto& g = t.g();
  for (int j = 1; j <= 3; ++j) {
    // Centres at x = 2, 4 and 6 with areas 8, 16 and 24, so each patch can be recognised after the
    // move.
    const double c1[3] = {2.0 * j, 0, 0}, c2[3] = {90 * 0.01745329252, 0, 8.0 * j};
    kov::patch(*t.ctx, 0, 1, c1, c2, c2, c2);
  }
  ASSERT_EQ(g.cell_patch_count, 3);
  // The last argument 0 replaces the patch where it stands: the quarters become patches 2 to 5 and
  // old patch 3 becomes patch 6, a net gain of three.
  kov::patch_split(*t.ctx, 2, 0);
  ASSERT_EQ(g.patch_count, 6);
  EXPECT_EQ(g.cell_patch_count, 6);
  EXPECT_EQ(g.seg_x(t.pk(1)), 2.0);
  EXPECT_EQ(g.seg_x(t.pk(6)), 6.0);  // old patch 3
  EXPECT_EQ(g.seg_rad(t.pk(6)), 24.0);
  // quarters of patch 2 (area 16, normal +z, t1 = x, t2 = y): squares of side 2
  const double e1[4] = {1, -1, -1, 1}, e2[4] = {1, 1, -1, -1};
  double ax = 0, ay = 0;
  // The signs go round the centre in the order (+,+), (-,+), (-,-), (+,-) along t1 and t2.
  for (int q = 0; q < 4; ++q) {
    const int k = t.pk(2 + q);
    EXPECT_NEAR(g.seg_x(k), 4.0 + e1[q], 1e-15);
    EXPECT_NEAR(g.seg_y(k), e2[q], 1e-15);
    EXPECT_EQ(g.seg_rad(k), 4.0);
    EXPECT_EQ(g.patch_t1x(k), 1.0);
    ax += g.seg_x(k);
    ay += g.seg_y(k);
  }
  EXPECT_NEAR(ax / 4, 4.0, 1e-15);  // the quarters keep the centre
  EXPECT_NEAR(ay / 4, 0.0, 1e-15);
}

// With 1 as the last argument the split patch keeps its number, so patch 2 does not move either,
// and the four quarters follow as patches 3 to 6.
TEST(GeomPatch, SplitOfAFilePatchAppendsTheQuarters) {
  Geo t(0, 8);
  auto& g = t.g();
  for (int j = 1; j <= 2; ++j) {
    const double c1[3] = {2.0 * j, 0, 1}, c2[3] = {90 * 0.01745329252, 0, 4.0};
    kov::patch(*t.ctx, 0, 1, c1, c2, c2, c2);
  }
  kov::patch_split(*t.ctx, 1, 1);
  ASSERT_EQ(g.patch_count, 6);
  EXPECT_EQ(g.seg_z(t.pk(1)), 10000.0);  // kept, out of every wire's way
  EXPECT_EQ(g.seg_x(t.pk(2)), 4.0);
  for (int j = 3; j <= 6; ++j) {
    // Area 4 gives quarters of area 1 with centres half a unit off along each tangent, hence x =
    // 2.5 for the first quarter and y = -0.5 for the third.
    EXPECT_EQ(g.seg_rad(t.pk(j)), 1.0);
    EXPECT_EQ(g.seg_z(t.pk(j)), 1.0);
  }
  EXPECT_NEAR(g.seg_x(t.pk(3)), 2.5, 1e-15);
  EXPECT_NEAR(g.seg_y(t.pk(5)), -0.5, 1e-15);
}

// Splitting one of two patches in place would make five elements where four fit. The call is
// refused and the patch count stays at 2.
TEST(GeomPatch, SplitChecksTheElementLimit) {
  Geo t(0, 2);  // room for 4 elements
  const double c1[3] = {0, 0, 0}, c2[3] = {0, 0, 1};
  kov::patch(*t.ctx, 0, 1, c1, c2, c2, c2);
  kov::patch(*t.ctx, 0, 1, c1, c2, c2, c2);
  EXPECT_EQ(t.run([](kov::RunContext& c) { kov::patch_split(c, 1, 0); }), 1);
  EXPECT_EQ(t.g().patch_count, 2);
}

}  // namespace
