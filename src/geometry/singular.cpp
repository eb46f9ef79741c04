// Structures whose interaction matrix is singular in all but rounding: two
// segments in the same place, or a horizontal segment lying on its own
// image in the ground plane.  The factorisation meets no exact zero pivot
// there and the currents come out as large as they are meaningless, so
// the listing says which segments are at fault; the run goes on.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "geometry/geometry.h"

namespace kov {

namespace {

// Two segments coincide when their centres and lengths agree to this
// fraction of their length and their directions to this much.
constexpr double kCoincide = 1.0e-3;

// The search for coinciding pairs: segments of similar length (bins in
// the logarithm of the length) in a grid of cubes four times the largest
// distance at which the centres of partners of the bin can lie.  Each
// centre is compared only with those of its own cube and of the
// neighbouring cubes and bins it lies close enough to, so that a
// structure of many thousand segments costs well under a millisecond.
const double kBinWidth = std::log1p(8.0 * kCoincide);
// How far apart in the logarithm of their length partners can be.
const double kLogReach = -std::log1p(-kCoincide);

double log_bin(double len) { return std::log(len) / kBinWidth; }

// The largest distance of the centres of partners in bin b (whose
// lengths reach at most the top of bin b + 1).
double reach(int64_t b) { return kCoincide * std::exp(static_cast<double>(b + 2) * kBinWidth); }

double cube_edge(int64_t b) { return 4.0 * reach(b); }

int64_t clamp_cell(double q) {
  constexpr double kFar = 4.0e18;  // beyond this all cells are one
  if (std::isnan(q)) return 0;
  return static_cast<int64_t>(std::clamp(q, -kFar, kFar));
}

using Key = std::array<int64_t, 4>;  // bin, cube x, y, z

bool usable(const GeometryTable& g, int32_t i) {
  return g.seg_len(i) > 0.0 && std::isfinite(g.seg_len(i)) && std::isfinite(g.seg_x(i)) &&
         std::isfinite(g.seg_y(i)) && std::isfinite(g.seg_z(i));
}

bool coincide(const GeometryTable& g, int32_t i, int32_t j) {
  const double li = g.seg_len(i), lj = g.seg_len(j);
  const double tol = kCoincide * std::max(li, lj);
  if (!(std::fabs(li - lj) <= tol)) return false;
  const double dx = g.seg_x(i) - g.seg_x(j), dy = g.seg_y(i) - g.seg_y(j), dz = g.seg_z(i) - g.seg_z(j);
  if (!(dx * dx + dy * dy + dz * dz <= tol * tol)) return false;
  const double ax = g.seg_cosx(i), ay = g.seg_cosy(i), az = g.seg_cosz(i);
  const double bx = g.seg_cosx(j), by = g.seg_cosy(j), bz = g.seg_cosz(j);
  const double s = ax * bx + ay * by + az * bz < 0.0 ? -1.0 : 1.0;  // antiparallel: the same line
  const double ex = ax - s * bx, ey = ay - s * by, ez = az - s * bz;
  return ex * ex + ey * ey + ez * ez <= kCoincide * kCoincide;
}

}  // namespace

void coincident_segments(RunContext& ctx) {
  const GeometryTable& g = ctx.geo;
  const int32_t n = g.seg_count;
  const auto key_of = [&](int32_t i, int64_t bin) {
    const double e = cube_edge(bin);
    return Key{bin, clamp_cell(std::floor(g.seg_x(i) / e)), clamp_cell(std::floor(g.seg_y(i) / e)),
               clamp_cell(std::floor(g.seg_z(i) / e))};
  };
  std::vector<std::pair<Key, int32_t>> cells;
  cells.reserve(static_cast<size_t>(std::max(n, 0)));
  for (int32_t i = 1; i <= n; ++i)
    if (usable(g, i)) cells.emplace_back(key_of(i, clamp_cell(std::floor(log_bin(g.seg_len(i))))), i);
  std::sort(cells.begin(), cells.end());

  std::vector<std::pair<int32_t, int32_t>> pairs;
  for (int32_t i = 1; i <= n; ++i) {
    if (!usable(g, i)) continue;
    const double lb = log_bin(g.seg_len(i));
    const int64_t b = clamp_cell(std::floor(lb));
    const double in_bin = (lb - std::floor(lb)) * kBinWidth;  // log-length above the bin's foot
    for (int64_t bin = b - 1; bin <= b + 1; ++bin) {
      if (bin < b && in_bin > kLogReach) continue;
      if (bin > b && kBinWidth - in_bin > kLogReach) continue;
      const double e = cube_edge(bin), r = reach(bin);
      const double c[3] = {g.seg_x(i), g.seg_y(i), g.seg_z(i)};
      int64_t from[3], to[3];
      for (int d = 0; d < 3; ++d) {
        const double q = std::floor(c[d] / e);
        const double off = c[d] - q * e;  // position within the cube
        from[d] = off <= r ? -1 : 0;
        to[d] = e - off <= r ? 1 : 0;
      }
      const Key k = key_of(i, bin);
      for (int64_t cx = from[0]; cx <= to[0]; ++cx)
        for (int64_t cy = from[1]; cy <= to[1]; ++cy)
          for (int64_t cz = from[2]; cz <= to[2]; ++cz) {
            const Key at = {bin, k[1] + cx, k[2] + cy, k[3] + cz};
            auto it = std::lower_bound(cells.begin(), cells.end(), std::make_pair(at, int32_t{0}));
            for (; it != cells.end() && it->first == at; ++it)
              if (it->second > i && coincide(g, i, it->second)) pairs.emplace_back(i, it->second);
          }
    }
  }
  std::sort(pairs.begin(), pairs.end());
  // The first line stands one empty line below the table.
  const char* const kLine = "/,' WARNING - SEGMENTS',I6,' AND',I6,' COINCIDE: THE MATRIX IS NEARLY SINGULAR'";
  for (size_t k = 0; k < pairs.size(); ++k)
    ctx.lst.layout(k == 0 ? kLine : kLine + 2, {pairs[k].first, pairs[k].second});
}

void ground_plane_segments(RunContext& ctx) {
  const GeometryTable& g = ctx.geo;
  bool first = true;
  for (int32_t i = 1; i <= g.seg_count; ++i) {
    // Both ends within the radius of the plane z = 0: a horizontal
    // segment lying on its own image.
    const double rise = 0.5 * g.seg_len(i) * std::fabs(static_cast<double>(g.seg_cosz(i)));
    if (!(std::fabs(g.seg_z(i)) + rise <= g.seg_rad(i))) continue;
    // The first line stands one empty line below the environment lines.
    const char* const kLine = "/,' WARNING - SEGMENT',I6,' LIES IN THE GROUND PLANE: THE MATRIX IS NEARLY SINGULAR'";
    ctx.lst.layout(first ? kLine : kLine + 2, {i});
    first = false;
  }
}

}  // namespace kov
