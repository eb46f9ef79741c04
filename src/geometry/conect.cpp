// Connection and symmetry analysis at the end of the geometry, and the
// lookup of a segment by tag.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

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
// This scan over every segment serves the ends that the point grid below
// cannot place.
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

// The tolerance the connection analysis gives segment j at a patch centre.
double patch_tol(GeometryTable& g, int32_t j) {
  return 0.001 * l1(g.seg_x(j), g.seg_y(j), g.seg_z(j), g.seg_x2(j), g.seg_y2(j), g.seg_z2(j));
}

// A point to be placed in a grid: its coordinates and the number of the
// segment end it stands for (2 (j - 1) + side - 1).
struct GridPoint {
  double x, y, z;
  int32_t id;
};

// Segment ends in cubic cells of side h (a power of two), so that the
// ends near a point are found by looking at a few cells instead of at
// every segment.  The grid only narrows the search: every end it hands
// out is tested with the exact tolerance test afterwards, so a grid that
// hands out a few ends too many changes nothing.
class PointGrid {
 public:
  PointGrid(double h, const std::vector<GridPoint>& pts) : h_(h) {
    std::vector<Cell> cells;
    cells.reserve(pts.size());
    for (const GridPoint& p : pts) {
      Cell c;
      if (cell_of(p.x, c.x) && cell_of(p.y, c.y) && cell_of(p.z, c.z)) {
        c.id = p.id;
        cells.push_back(c);
      } else {
        loose_.push_back(p.id);
      }
    }
    std::sort(cells.begin(), cells.end(), [](const Cell& a, const Cell& b) {
      if (a.x != b.x) return a.x < b.x;
      if (a.y != b.y) return a.y < b.y;
      return a.z < b.z;
    });
    ids_.resize(cells.size());
    for (size_t k = 0; k < cells.size(); ++k) {
      ids_[k] = cells[k].id;
      if (k == 0 || !same(cells[k], cells[k - 1])) {
        Cell head = cells[k];
        head.id = static_cast<int32_t>(k);  // the cell's first entry in ids_
        heads_.push_back(head);
      }
    }
    size_t slots = 16;
    while (slots < 2 * heads_.size()) slots *= 2;
    table_.assign(slots, -1);
    for (size_t c = 0; c < heads_.size(); ++c) {
      size_t s = hash(heads_[c]) & (slots - 1);
      while (table_[s] >= 0) s = (s + 1) & (slots - 1);
      table_[s] = static_cast<int32_t>(c);
    }
  }

  // Calls f(id) for every end whose cell meets the box of half-width r
  // about (x, y, z), and for every end the grid could not place.  Returns
  // false, without calling f, when the box cannot be laid on the grid; the
  // caller must then look at every end itself.
  template <class F>
  bool visit(double x, double y, double z, double r, F&& f) const {
    int64_t lo[3], hi[3];
    const double v[3] = {x, y, z};
    for (int a = 0; a < 3; ++a) {
      // Widened so that rounding in the box corners cannot leave out an
      // end that passes the tolerance test.
      const double w = r * 1.0001 + std::fabs(v[a]) * 1.0e-15;
      if (!cell_of(v[a] - w, lo[a]) || !cell_of(v[a] + w, hi[a]) || hi[a] - lo[a] > 2) return false;
    }
    for (int64_t cx = lo[0]; cx <= hi[0]; ++cx)
      for (int64_t cy = lo[1]; cy <= hi[1]; ++cy)
        for (int64_t cz = lo[2]; cz <= hi[2]; ++cz) {
          const int32_t c = find(Cell{cx, cy, cz, 0});
          if (c < 0) continue;
          const size_t end = static_cast<size_t>(c) + 1 < heads_.size()
                                 ? static_cast<size_t>(heads_[static_cast<size_t>(c) + 1].id)
                                 : ids_.size();
          for (size_t k = static_cast<size_t>(heads_[static_cast<size_t>(c)].id); k < end; ++k)
            f(ids_[k]);
        }
    for (int32_t id : loose_) f(id);
    return true;
  }

 private:
  struct Cell {
    int64_t x = 0, y = 0, z = 0;
    int32_t id = 0;
  };
  static bool same(const Cell& a, const Cell& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
  static size_t hash(const Cell& c) {
    uint64_t h = static_cast<uint64_t>(c.x) * 0x9E3779B97F4A7C15ull;
    h ^= static_cast<uint64_t>(c.y) * 0xC2B2AE3D27D4EB4Full + (h << 6) + (h >> 2);
    h ^= static_cast<uint64_t>(c.z) * 0x165667B19E3779F9ull + (h << 6) + (h >> 2);
    return static_cast<size_t>(h ^ (h >> 29));
  }
  int32_t find(const Cell& c) const {
    const size_t mask = table_.size() - 1;
    for (size_t s = hash(c) & mask;; s = (s + 1) & mask) {
      const int32_t k = table_[s];
      if (k < 0) return -1;
      if (same(heads_[static_cast<size_t>(k)], c)) return k;
    }
  }
  // The cell number of a coordinate; false when it has none (not finite,
  // or too far out for the cell numbers).
  bool cell_of(double v, int64_t& c) const {
    const double q = v / h_;
    if (!(std::fabs(q) < 4.0e15)) return false;
    c = static_cast<int64_t>(std::floor(q));
    return true;
  }

  double h_;
  std::vector<int32_t> ids_;     // ends, cell by cell
  std::vector<Cell> heads_;      // each cell and its first entry in ids_
  std::vector<int32_t> table_;   // open-addressed index into heads_
  std::vector<int32_t> loose_;   // ends without a cell
};

// Cells for tolerances up to half their side.  Tolerances are grouped by
// their binary exponent, four exponents to a grid, so that a structure of
// many segment lengths needs only a few grids.
int grid_level(double tol) {
  int e = 0;
  std::frexp(tol, &e);  // tol < 2^e
  const int k = e + 1;  // cells of side 2^k >= 2 tol
  return k >= 0 ? (k + 3) / 4 * 4 : -((-k) / 4 * 4);
}

// The end matching of every segment, through grids of all segment ends.
class EndSearch {
 public:
  EndSearch(GeometryTable& g, int32_t iground) : g_(g) {
    const int32_t n = g.seg_count;
    pts_.reserve(2 * static_cast<size_t>(n));
    for (int32_t j = 1; j <= n; ++j) {
      const double tol = seg_tol(j);
      for (int side = 1; side <= 2; ++side) {
        const int32_t id = 2 * (j - 1) + side - 1;
        const double x = end_x(g, j, side), y = end_y(g, j, side), z = end_z(g, j, side);
        pts_.push_back({x, y, z, id});
        // An end that will be put on the ground when its own segment comes
        // is found at both places: the later searches see it there.
        if (iground > 0 && z <= tol && z != 0.0) pts_.push_back({x, y, 0.0, id});
      }
    }
  }

  // Euclidean tolerance of segment i, as the end matching uses it.
  double seg_tol(int32_t i) const {
    const double dx = g_.seg_x2(i) - g_.seg_x(i), dy = g_.seg_y2(i) - g_.seg_y(i),
                 dz = g_.seg_z2(i) - g_.seg_z(i);
    return 0.001 * std::sqrt(dx * dx + dy * dy + dz * dz);
  }

  // The value find_end gives, found through the grids.
  int32_t find(int32_t i, int side, double tol) {
    if (!(tol > 0.0) || !std::isfinite(tol)) return find_end(g_, i, side, tol);
    const int32_t n = g_.seg_count;
    const double x = end_x(g_, i, side), y = end_y(g_, i, side), z = end_z(g_, i, side);
    // The first match in the search order is the one of lowest rank:
    // segments from i + 1 round to i - 1, end 1 of a segment before end 2.
    int64_t best = INT64_MAX;
    const bool placed = grid(grid_level(tol)).visit(x, y, z, tol, [&](int32_t id) {
      const int32_t j = id / 2 + 1;
      const int e = id % 2 + 1;
      if (j == i) return;
      if (!(l1(x, y, z, end_x(g_, j, e), end_y(g_, j, e), end_z(g_, j, e)) <= tol)) return;
      const int64_t rank = 2 * static_cast<int64_t>(j > i ? j - i : j - i + n) + e - 1;
      best = std::min(best, rank);
    });
    if (!placed) return find_end(g_, i, side, tol);
    if (best == INT64_MAX) return 0;
    int32_t j = i + static_cast<int32_t>(best / 2);
    if (j > n) j -= n;
    const int e = static_cast<int>(best % 2) + 1;
    return e == side ? -j : j;
  }

 private:
  const PointGrid& grid(int level) {
    auto it = grids_.find(level);
    if (it == grids_.end()) it = grids_.emplace(level, PointGrid(std::ldexp(1.0, level), pts_)).first;
    return it->second;
  }

  GeometryTable& g_;
  std::vector<GridPoint> pts_;
  std::map<int, PointGrid> grids_;
};

// Ground ends and end matching of every segment.
void match_ends(RunContext& ctx, int32_t iground) {
  GeometryTable& g = ctx.geo;
  const int32_t n = g.seg_count;
  EndSearch search(g, iground);
  for (int32_t i = 1; i <= n; ++i) {
    g.ngf_conidx(i) = 0;
    const double tol = search.seg_tol(i);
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
      const int32_t v = search.find(i, side, tol);
      if (v != 0 || !old || conn(g, i, side) <= 10000) conn(g, i, side) = v;
    }
  }
}

// The segment ends that lie on patch centres, each within its own
// segment's tolerance.  The ends do not move while patches are joined.
class PatchEnds {
 public:
  explicit PatchEnds(GeometryTable& g) : g_(g) {
    std::map<int, std::vector<GridPoint>> by_level;
    for (int32_t j = 1; j <= g.seg_count; ++j) {
      const double t = patch_tol(g, j);
      for (int side = 1; side <= 2; ++side) {
        const GridPoint p{end_x(g, j, side), end_y(g, j, side), end_z(g, j, side),
                          2 * (j - 1) + side - 1};
        if (t > 0.0 && std::isfinite(t))
          by_level[grid_level(t)].push_back(p);
        else
          loose_.push_back(p.id);
      }
    }
    for (auto& [level, pts] : by_level) {
      const double h = std::ldexp(1.0, level);
      grids_.emplace_back(h, PointGrid(h, pts));
    }
  }

  // Every end (as 2 (j - 1) + side - 1) on the point (cx, cy, cz), in
  // increasing order.
  std::vector<int32_t> on_point(double cx, double cy, double cz) {
    std::vector<int32_t> found;
    auto test = [&](int32_t id) {
      const int32_t j = id / 2 + 1;
      const int e = id % 2 + 1;
      if (l1(end_x(g_, j, e), end_y(g_, j, e), end_z(g_, j, e), cx, cy, cz) <= patch_tol(g_, j))
        found.push_back(id);
    };
    bool placed = true;
    for (const auto& [h, grid] : grids_) {
      if (!grid.visit(cx, cy, cz, 0.5 * h, test)) {
        placed = false;
        break;
      }
    }
    if (placed) {
      for (int32_t id : loose_) test(id);
    } else {
      found.clear();
      for (int32_t id = 0; id < 2 * g_.seg_count; ++id) test(id);
    }
    std::sort(found.begin(), found.end());
    return found;
  }

 private:
  GeometryTable& g_;
  std::vector<std::pair<double, PointGrid>> grids_;
  std::vector<int32_t> loose_;
};

// The first end of a segment from `first` on that lies on the centre of
// patch p, as (segment, side); (0, 0) when there is none.  A patch takes
// one wire end at its centre: a second end there would be left joined to
// the first by a junction that no basis function can walk.
std::pair<int32_t, int> patch_end(RunContext& ctx, PatchEnds& ends, int32_t p, int32_t first,
                                  int32_t ngf_limit_at) {
  GeometryTable& g = ctx.geo;
  const int32_t k = patch_index(g, p);
  const std::vector<int32_t> on = ends.on_point(g.seg_x(k), g.seg_y(k), g.seg_z(k));
  for (int32_t id : on) {
    const int32_t j = id / 2 + 1;
    if (j < first) continue;
    if (ngf_limit_at >= 0 && g.ngf_patlist_count >= ngf_limit_at) ngf_limit(ctx, ngf_limit_at);
    if (on.size() > 1)
      geom_fail(ctx, "' CONNECT - MORE THAN ONE SEGMENT END AT THE CENTER OF PATCH',I5", {p});
    return {j, id % 2 + 1};
  }
  return {0, 0};
}

// Wire ends on the centres of new patches split them into quarters; new
// wire ends on N.G.F. patches split those too.
void join_patches(RunContext& ctx) {
  GeometryTable& g = ctx.geo;
  const int32_t n = g.seg_count;
  PatchEnds ends(g);
  for (int32_t p = g.first_new_patch; p <= g.patch_count; ++p) {
    const auto [j, side] = patch_end(ctx, ends, p, 1, -1);
    if (j == 0) continue;
    conn(g, j, side) = 10000 + p;
    patch_split(ctx, p, 0);
  }
  if (g.ngf_patch_count == 0 || g.first_new_seg > n) return;
  for (int32_t p = 1; p <= g.ngf_patch_count; ++p) {
    const auto [j, side] = patch_end(ctx, ends, p, g.first_new_seg, max_ngf_patches);
    if (j == 0) continue;
    conn(g, j, side) = 10000 + g.patch_count + 1;
    g.ngf_patlist(++g.ngf_patlist_count) = p;
    patch_split(ctx, p, 1);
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

  // The structure is complete: the lookup by tag may use an ordered list.
  g.segs_by_tag.resize(static_cast<size_t>(g.seg_count));
  for (int32_t i = 1; i <= g.seg_count; ++i) g.segs_by_tag[static_cast<size_t>(i - 1)] = i;
  std::stable_sort(g.segs_by_tag.begin(), g.segs_by_tag.end(),
                   [&g](int32_t a, int32_t b) { return g.ITAG(a) < g.ITAG(b); });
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
  const std::vector<int32_t>& order = g.segs_by_tag;
  if (g.seg_count > 0 && order.size() == static_cast<size_t>(g.seg_count)) {
    // The segments of one tag stand together, in segment order.
    const auto first = std::lower_bound(order.begin(), order.end(), tag,
                                        [&g](int32_t s, int32_t t) { return g.ITAG(s) < t; });
    const size_t at = static_cast<size_t>(first - order.begin()) + static_cast<size_t>(m - 1);
    if (at < order.size() && g.ITAG(order[at]) == tag) return order[at];
  } else {
    int32_t found = 0;
    for (int32_t i = 1; i <= g.seg_count; ++i) {
      if (g.ITAG(i) == tag && ++found == m) return i;
    }
  }
  ctx.lst.layout("/,/,/,10X,'NO SEGMENT HAS AN ITAG OF ',I5", {tag});
  // The tag exists but has fewer segments than the position asked for.
  int32_t count = 0;
  for (int32_t i = 1; i <= g.seg_count; ++i) count += g.ITAG(i) == tag;
  if (count > 0)
    ctx.lst.layout("10X,'TAG',I6,' HAS',I6,' SEGMENTS - SEGMENT',I6,' OF IT WAS ASKED FOR'", {tag, count, m});
  end_run(1, "NO SEGMENT HAS AN ITAG OF " + std::to_string(tag));
}

}  // namespace kov
