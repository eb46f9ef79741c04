// Connection and symmetry analysis at the end of the geometry, and the
// lookup of a segment by tag.
#include <cmath>
#include <cstdlib>

#include "geometry/geom_internal.h"
#include "geometry/geometry.h"

namespace kov {

namespace {

// Ends that may meet at one wire junction.
constexpr int32_t max_junction_ends = 30;
// N.G.F. elements that new elements may touch.
constexpr int32_t max_ngf_segs = 50;
constexpr int32_t max_ngf_patches = 10;

double l1(double ax, double ay, double az, double bx, double by, double bz) {
  return std::fabs(ax - bx) + std::fabs(ay - by) + std::fabs(az - bz);
}

[[noreturn]] void connection_error(RunContext& ctx, int32_t seg) {
  geom_fail(ctx, "' CONNECT - SEGMENT CONNECTION ERROR FOR SEGMENT',I5", {seg});
}

[[noreturn]] void ngf_limit(RunContext& ctx, int32_t limit) {
  geom_fail(ctx,
            "' ERROR - NO. NEW SEGMENTS CONNECTED TO N.G.F. SEGMENTS ','OR PATCHES EXCEEDS "
            "LIMIT OF',I5",
            {limit});
}

// Appends an N.G.F. segment whose basis function new elements change.
void list_ngf_seg(RunContext& ctx, int32_t seg) {
  GeometryTable& g = ctx.geo;
  if (g.ngf_conidx(seg) != 0) return;
  if (g.ngf_seglist_count >= max_ngf_segs) ngf_limit(ctx, max_ngf_segs);
  g.ngf_seglist(++g.ngf_seglist_count) = seg;
  g.ngf_conidx(seg) = g.ngf_seglist_count;
}

// Coordinates of end `side` (1 or 2) of segment i, by reference.
double& end_x(GeometryTable& g, int32_t i, int side) { return side == 1 ? g.seg_x(i) : g.seg_x2(i); }
double& end_y(GeometryTable& g, int32_t i, int side) { return side == 1 ? g.seg_y(i) : g.seg_y2(i); }
double& end_z(GeometryTable& g, int32_t i, int side) { return side == 1 ? g.seg_z(i) : g.seg_z2(i); }
int32_t& conn(GeometryTable& g, int32_t i, int side) {
  return side == 1 ? g.conn_end1(i) : g.conn_end2(i);
}

// The first segment, searching from i + 1 round to i - 1, that has an end
// within tol of end `side` of segment i.  The result is a connection
// value: +j when the matched end of j is the other end kind than `side`
// (same sense), -j when it is the same kind; 0 when nothing matches.
int32_t find_end(GeometryTable& g, int32_t i, int side, double tol) {
  const int32_t n = g.seg_count;
  const double x = end_x(g, i, side), y = end_y(g, i, side), z = end_z(g, i, side);
  for (int32_t q = 1; q < n; ++q) {
    int32_t j = i + q;
    if (j > n) j -= n;
    if (l1(x, y, z, g.seg_x(j), g.seg_y(j), g.seg_z(j)) <= tol) return side == 1 ? -j : j;
    if (l1(x, y, z, g.seg_x2(j), g.seg_y2(j), g.seg_z2(j)) <= tol) return side == 1 ? j : -j;
  }
  return 0;
}

// The end of a segment that lies on the centre (cx, cy, cz) of a patch,
// with the tolerance the connection analysis gives segment j: 1, 2 or 0.
int end_on_point(GeometryTable& g, int32_t j, double cx, double cy, double cz) {
  const double t = 0.001 * l1(g.seg_x(j), g.seg_y(j), g.seg_z(j), g.seg_x2(j), g.seg_y2(j),
                              g.seg_z2(j));
  if (l1(g.seg_x(j), g.seg_y(j), g.seg_z(j), cx, cy, cz) <= t) return 1;
  if (l1(g.seg_x2(j), g.seg_y2(j), g.seg_z2(j), cx, cy, cz) <= t) return 2;
  return 0;
}

// A patch takes one wire end at its centre; a second end there would be
// left joined to the first by a junction that no basis function can walk.
void check_single_end(RunContext& ctx, int32_t p, int32_t j, int side, double cx, double cy,
                      double cz) {
  GeometryTable& g = ctx.geo;
  for (int32_t k = 1; k <= g.seg_count; ++k) {
    const double t = 0.001 * l1(g.seg_x(k), g.seg_y(k), g.seg_z(k), g.seg_x2(k), g.seg_y2(k),
                                g.seg_z2(k));
    for (int s = 1; s <= 2; ++s) {
      if (k == j && s == side) continue;
      if (l1(end_x(g, k, s), end_y(g, k, s), end_z(g, k, s), cx, cy, cz) <= t)
        geom_fail(ctx, "' CONNECT - MORE THAN ONE SEGMENT END AT THE CENTER OF PATCH',I5", {p});
    }
  }
}

// Ground ends and end matching of every segment.
void match_ends(RunContext& ctx, int32_t iground) {
  GeometryTable& g = ctx.geo;
  const int32_t n = g.seg_count;
  for (int32_t i = 1; i <= n; ++i) {
    g.ngf_conidx(i) = 0;
    const double dx = g.seg_x2(i) - g.seg_x(i), dy = g.seg_y2(i) - g.seg_y(i),
                 dz = g.seg_z2(i) - g.seg_z(i);
    const double tol = 0.001 * std::sqrt(dx * dx + dy * dy + dz * dz);
    const bool old = i < g.first_new_seg;
    bool end1_ground = false;
    for (int side = 1; side <= 2; ++side) {
      double& z = end_z(g, i, side);
      if (iground > 0) {
        if (z <= -tol) geom_fail(ctx, "' GEOMETRY DATA ERROR-- SEGMENT',I5,' EXTENDS BELOW GROUND'", {i});
        if (z <= tol) {
          if (side == 2 && end1_ground)
            geom_fail(ctx, "' GEOMETRY DATA ERROR--SEGMENT',I5,' LIES IN GROUND ','PLANE.'", {i});
          conn(g, i, side) = i;
          z = 0.0;
          end1_ground = side == 1;
          continue;
        }
      }
      const int32_t v = find_end(g, i, side, tol);
      if (v != 0 || !old || conn(g, i, side) <= 10000) conn(g, i, side) = v;
    }
  }
}

// Wire ends on the centres of new patches split them into quarters; new
// wire ends on N.G.F. patches split those too.
void join_patches(RunContext& ctx) {
  GeometryTable& g = ctx.geo;
  const int32_t n = g.seg_count;
  for (int32_t p = g.first_new_patch; p <= g.patch_count; ++p) {
    const int32_t k = patch_index(g, p);
    const double cx = g.seg_x(k), cy = g.seg_y(k), cz = g.seg_z(k);
    for (int32_t j = 1; j <= n; ++j) {
      const int side = end_on_point(g, j, cx, cy, cz);
      if (side == 0) continue;
      check_single_end(ctx, p, j, side, cx, cy, cz);
      conn(g, j, side) = 10000 + p;
      patch_split(ctx, p, 0);
      break;
    }
  }
  if (g.ngf_patch_count == 0 || g.first_new_seg > n) return;
  for (int32_t p = 1; p <= g.ngf_patch_count; ++p) {
    const int32_t k = patch_index(g, p);
    const double cx = g.seg_x(k), cy = g.seg_y(k), cz = g.seg_z(k);
    for (int32_t j = g.first_new_seg; j <= n; ++j) {
      const int side = end_on_point(g, j, cx, cy, cz);
      if (side == 0) continue;
      if (g.ngf_patlist_count >= max_ngf_patches) ngf_limit(ctx, max_ngf_patches);
      check_single_end(ctx, p, j, side, cx, cy, cz);
      conn(g, j, side) = 10000 + g.patch_count + 1;
      g.ngf_patlist(++g.ngf_patlist_count) = p;
      patch_split(ctx, p, 1);
      break;
    }
  }
}

// Element counts and the symmetry line.
void print_counts(RunContext& ctx) {
  GeometryTable& g = ctx.geo;
  const int32_t n = g.seg_count, m = g.patch_count;
  ctx.lst.layout(
      "/,3X,'TOTAL SEGMENTS USED=',I5,5X,'NO. SEG. IN ','A SYMMETRIC CELL=',I5,5X,"
      "'SYMMETRY FLAG=',I3",
      {n, g.cell_seg_count, g.sym_flag});
  if (m > 0)
    ctx.lst.layout("3X,'TOTAL PATCHES USED=',I5,6X,'NO. PATCHES IN A SYMMETRIC CELL=',I5",
                   {m, g.cell_patch_count});
  // An empty structure is one cell: no symmetry line.
  const int32_t cell = g.cell_seg_count + g.cell_patch_count;
  const int32_t cells = cell > 0 ? (n + m) / cell : 1;
  if (cells == 1) return;
  if (g.sym_flag == 0)
    geom_fail(ctx, "' SYMMETRY ERROR - STRUCTURE OF',I4,' CELLS HAS NO SYMMETRY FLAG'", {cells});
  if (g.sym_flag < 0) {
    ctx.lst.layout("' STRUCTURE HAS',I4,' FOLD ROTATIONAL SYMMETRY',/", {cells});
  } else {
    const int32_t planes = cells == 8 ? 3 : cells / 2;
    ctx.lst.layout("' STRUCTURE HAS',I2,' PLANES OF SYMMETRY',/", {planes});
  }
}

// Every junction of two or more wire ends: the ends are moved to their
// common mean point, and junctions of three or more ends are listed.
void walk_junctions(RunContext& ctx) {
  GeometryTable& g = ctx.geo;
  const int32_t n = g.seg_count;
  ctx.lst.layout(
      "/,/,9X,'- MULTIPLE WIRE JUNCTIONS -',/,1X,'JUNCTION',4X,'SEGMENTS  (- FOR END 1, + FOR "
      "END 2)'");
  FArr<int32_t, max_junction_ends> marks;
  int32_t junctions = 0;
  for (int32_t i = 1; i <= n; ++i) {
    for (int side = 1; side <= 2; ++side) {
      int32_t v = conn(g, i, side);
      if (v == 0 || v == i || v > 10000) continue;
      if (std::abs(v) > n) connection_error(ctx, i);
      int32_t count = 1;
      marks(1) = side == 1 ? -i : i;
      double sx = end_x(g, i, side), sy = end_y(g, i, side), sz = end_z(g, i, side);
      bool new_met = i > g.ngf_seg_count;
      bool handled = false;
      int cur_side = side;
      for (;;) {
        if (v == 0) connection_error(ctx, 0);
        int next_side;
        int32_t j;
        if (v < 0) {
          next_side = cur_side;
          j = -v;
        } else {
          next_side = 3 - cur_side;
          j = v;
        }
        if (j == i) break;
        // A junction reached from a lower segment was handled from there;
        // the walk still goes round to prove that the chain closes.
        if (j < i) handled = true;
        if (++count > max_junction_ends) connection_error(ctx, j);
        marks(count) = next_side == 1 ? -j : j;
        sx += end_x(g, j, next_side);
        sy += end_y(g, j, next_side);
        sz += end_z(g, j, next_side);
        if (j > g.ngf_seg_count) new_met = true;
        v = conn(g, j, next_side);
        // A ground or patch end, or a value outside the segments, cannot
        // stand inside a junction of wire ends.
        if (v == j || std::abs(v) > n) connection_error(ctx, j);
        cur_side = next_side;
      }
      if (handled) continue;
      const double f = 1.0 / count;
      for (int32_t q = 1; q <= count; ++q) {
        const int32_t s = std::abs(marks(q));
        const int e = marks(q) < 0 ? 1 : 2;
        end_x(g, s, e) = sx * f;
        end_y(g, s, e) = sy * f;
        end_z(g, s, e) = sz * f;
      }
      if (g.ngf_seg_count != 0 && new_met) {
        for (int32_t q = 1; q <= count; ++q)
          if (std::abs(marks(q)) <= g.ngf_seg_count) list_ngf_seg(ctx, std::abs(marks(q)));
      }
      if (count >= 3) {
        ++junctions;
        std::vector<FVal> row{junctions};
        int32_t q = 1;
        for (; q <= count && q <= 20; ++q) row.emplace_back(marks(q));
        ctx.lst.layout("1X,I5,5X,20I5", row);
        while (q <= count) {
          std::vector<FVal> more;
          for (int32_t r = 0; r < 20 && q <= count; ++r, ++q) more.emplace_back(marks(q));
          ctx.lst.layout("11X,20I5", more);
        }
      }
    }
  }
  if (junctions == 0) ctx.lst.layout("2X,'NONE'");
}

}  // namespace

void conect(RunContext& ctx, int32_t iground) {
  GeometryTable& g = ctx.geo;
  g.ngf_seglist_count = 0;
  g.ngf_patlist_count = 0;
  if (iground != 0) {
    ctx.lst.layout("/,3X,'GROUND PLANE SPECIFIED.'");
    if (iground > 0)
      ctx.lst.layout(
          "/,3X,'WHERE WIRE ENDS TOUCH GROUND, CURRENT WILL BE ','INTERPOLATED TO IMAGE IN "
          "GROUND PLANE.',/");
    // The ground is a mirror in z = 0: a z-plane reflection no longer
    // halves the problem, and a tilted structure is not symmetric at all.
    if (g.sym_flag == 2) {
      g.cell_seg_count *= 2;
      g.cell_patch_count *= 2;
    }
    if (std::abs(g.sym_flag) > 2) {
      g.cell_seg_count = g.seg_count;
      g.cell_patch_count = g.patch_count;
    }
    if (g.cell_seg_count > g.seg_count)
      geom_fail(ctx,
                "' SYMMETRY ERROR - CELL OF',I5,' SEGMENTS IS LARGER THAN THE STRUCTURE OF',I5,"
                "' SEGMENTS'",
                {g.cell_seg_count, g.seg_count});
    if (g.cell_seg_count == g.seg_count && g.cell_patch_count == g.patch_count) g.sym_flag = 0;
  }
  match_ends(ctx, iground);
  if (g.patch_count != 0) join_patches(ctx);
  print_counts(ctx);
  if (g.seg_count != 0) walk_junctions(ctx);

  // N.G.F. segments with an end on a patch added after the file.
  if (g.ngf_seg_count != 0 && g.ngf_patch_count != g.patch_count) {
    for (int32_t i = 1; i <= g.ngf_seg_count; ++i) {
      const int32_t c1 = g.conn_end1(i), c2 = g.conn_end2(i);
      if ((c1 >= 10000 && c1 - 10000 > g.ngf_patch_count) ||
          (c2 >= 10000 && c2 - 10000 >= g.first_new_patch))
        list_ngf_seg(ctx, i);
    }
  }
}

int32_t isegno(RunContext& ctx, int32_t tag, int32_t m) {
  GeometryTable& g = ctx.geo;
  if (m < 1)
    geom_fail(ctx,
              "4X,'CHECK DATA, PARAMETER SPECIFYING SEGMENT POSITION IN A GROUP OF EQUAL TAGS "
              "MUST NOT BE ZERO'");
  if (tag == 0) {
    if (m > g.seg_count)
      geom_fail(ctx, "4X,'CHECK DATA, SEGMENT NUMBER',I6,' IS BEYOND THE LAST SEGMENT',I6",
                {m, g.seg_count});
    return m;
  }
  int32_t found = 0;
  for (int32_t i = 1; i <= g.seg_count; ++i) {
    if (g.ITAG(i) == tag && ++found == m) return i;
  }
  geom_fail(ctx, "/,/,/,10X,'NO SEGMENT HAS AN ITAG OF ',I5", {tag});
}

}  // namespace kov
