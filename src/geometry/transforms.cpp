// Operations on the elements already defined: reflection in coordinate
// planes and rotation about z (GX, GR), which also record the symmetry the
// matrix fill exploits, and move and copy (GM).  Only the part added after
// an N.G.F. file is touched.
#include <cmath>

#include "geometry/geom_internal.h"
#include "common/card_range.h"
#include "common/constants.h"
#include "geometry/geometry.h"

namespace kov {

namespace {

// The symmetry factor matrix holds at most this many cells.
constexpr int32_t max_sym_cells = 16;

// The tag of a copy: its source's tag plus the increment, 0 staying 0.
// The card's tags were checked to fit a 32-bit tag before any copy.
int32_t next_tag(int32_t tag, long long inc) {
  if (tag == 0) return 0;
  return static_cast<int32_t>(tag + inc);
}

// Segments first..last are copied `copies` times, copy k with the tags
// of the source plus k times the increment: every such tag must be a
// 32-bit tag, or the card is refused before anything is stored.
void check_copy_tags(RunContext& ctx, const char* card, int32_t first, int32_t last,
                     long long inc, long long copies) {
  const GeometryTable& g = ctx.geo;
  for (int32_t i = first; i <= last; ++i) {
    if (!tags_in_range(g.ITAG(i), inc, copies))
      geom_fail(ctx, "' GEOMETRY DATA ERROR--',A2,' CARD I1 AND I2 MAKE A TAG OUT OF RANGE'", {card});
  }
}

// Mirror of segment i in the plane normal to axis (0 x, 1 y, 2 z) into dst.
void mirror_segment(GeometryTable& g, int32_t dst, int32_t i, int axis, long long inc) {
  g.seg_x(dst) = g.seg_x(i);
  g.seg_y(dst) = g.seg_y(i);
  g.seg_z(dst) = g.seg_z(i);
  g.seg_x2(dst) = g.seg_x2(i);
  g.seg_y2(dst) = g.seg_y2(i);
  g.seg_z2(dst) = g.seg_z2(i);
  Arr<double>& e1 = axis == 0 ? g.seg_x : axis == 1 ? g.seg_y : g.seg_z;
  Arr<double>& e2 = axis == 0 ? g.seg_x2 : axis == 1 ? g.seg_y2 : g.seg_z2;
  e1(dst) = -e1(i);
  e2(dst) = -e2(i);
  g.seg_rad(dst) = g.seg_rad(i);
  g.ITAG(dst) = next_tag(g.ITAG(i), inc);
}

// Negating one component of both tangents reverses the sense of t1 x t2, so seg_cosz flips to make
// up for it. Mirroring t1 = (1,0,0), t2 = (0,1,0) in x = 0 gives t1 x t2 = (0,0,-1), while the
// mirrored normal is still (0,0,1). A second reflection restores the sign.
void mirror_patch(GeometryTable& g, int32_t dst, int32_t src, int axis) {
  copy_patch_fields(g, dst, src);
  Arr<double>& c = axis == 0 ? g.seg_x : axis == 1 ? g.seg_y : g.seg_z;
  Arr<double>& t1 = axis == 0 ? g.patch_t1x : axis == 1 ? g.patch_t1y : g.patch_t1z;
  Arr<double>& t2 = axis == 0 ? g.patch_t2x : axis == 1 ? g.patch_t2y : g.patch_t2z;
  c(dst) = -c(src);
  t1(dst) = -t1(src);
  t2(dst) = -t2(src);
  g.seg_cosz(dst) = -g.seg_cosz(src);
}

}  // namespace

void reflc(RunContext& ctx, int32_t ix, int32_t iy, int32_t iz, int32_t itx, int32_t nop) {
  GeometryTable& g = ctx.geo;
  int32_t n = g.seg_count, m = g.patch_count;
  const int32_t ng = g.ngf_seg_count, np = g.ngf_patch_count;
  const bool segs = g.first_new_seg <= n;
  const bool pats = g.first_new_patch <= m;
  g.cell_seg_count = n;
  g.cell_patch_count = m;
  g.sym_flag = 0;
  // The increment doubles after each plane: it is carried in 64 bits.
  long long inc = itx;

  if (ix < 0) {
    // Rotation about z into nop cells.
    if (nop < 1 || nop > max_sym_cells)
      geom_fail(ctx, "' GEOMETRY DATA ERROR--NUMBER OF ROTATED CELLS',I6,' IS NOT 1 TO',I3",
                {nop, max_sym_cells});
    const long long nn = segs ? static_cast<long long>(n - ng) * nop + ng : n;
    const long long mm = pats ? static_cast<long long>(m - np) * nop + np : m;
    check_element_limit(ctx, nn, mm);
    if (segs) check_copy_tags(ctx, "GR", ng + 1, n, inc, nop - 1);
    g.sym_flag = -1;
    const double fi = kTwoPi / nop;
    const double co = std::cos(fi), si = std::sin(fi);
    if (segs) {
      for (int32_t i = n + 1; i <= nn; ++i) {
        const int32_t k = i - (n - ng);
        g.seg_x(i) = g.seg_x(k) * co - g.seg_y(k) * si;
        g.seg_y(i) = g.seg_y(k) * co + g.seg_x(k) * si;
        g.seg_z(i) = g.seg_z(k);
        g.seg_x2(i) = g.seg_x2(k) * co - g.seg_y2(k) * si;
        g.seg_y2(i) = g.seg_y2(k) * co + g.seg_x2(k) * si;
        g.seg_z2(i) = g.seg_z2(k);
        g.seg_rad(i) = g.seg_rad(k);
        g.ITAG(i) = next_tag(g.ITAG(k), inc);
      }
      g.seg_count = static_cast<int32_t>(nn);
    }
    if (pats) {
      for (int32_t j = m + 1; j <= mm; ++j) {
        const int32_t d = patch_index(g, j), s = patch_index(g, j - (m - np));
        copy_patch_fields(g, d, s);
        g.seg_x(d) = g.seg_x(s) * co - g.seg_y(s) * si;
        g.seg_y(d) = g.seg_y(s) * co + g.seg_x(s) * si;
        g.patch_t1x(d) = g.patch_t1x(s) * co - g.patch_t1y(s) * si;
        g.patch_t1y(d) = g.patch_t1y(s) * co + g.patch_t1x(s) * si;
        g.patch_t2x(d) = g.patch_t2x(s) * co - g.patch_t2y(s) * si;
        g.patch_t2y(d) = g.patch_t2y(s) * co + g.patch_t2x(s) * si;
      }
      g.patch_count = static_cast<int32_t>(mm);
    }
    return;
  }

  // Reflection in up to three planes, each doubling the structure.
  if (nop == 0) return;
  const int planes = (ix != 0) + (iy != 0) + (iz != 0);
  const long long nn = segs ? (static_cast<long long>(n - ng) << planes) + ng : n;
  const long long mm = pats ? (static_cast<long long>(m - np) << planes) + np : m;
  check_element_limit(ctx, nn, mm);
  if (segs) check_copy_tags(ctx, "GX", g.first_new_seg, n, inc, (1LL << planes) - 1);
  g.sym_flag = 1;
  const int32_t flags[3] = {iz, iy, ix};
  const int axes[3] = {2, 1, 0};
  for (int q = 0; q < 3; ++q) {
    if (flags[q] == 0) continue;
    const int axis = axes[q];
    if (axis == 2) g.sym_flag = 2;
    if (segs) {
      Arr<double>& e1 = axis == 0 ? g.seg_x : axis == 1 ? g.seg_y : g.seg_z;
      Arr<double>& e2 = axis == 0 ? g.seg_x2 : axis == 1 ? g.seg_y2 : g.seg_z2;
      for (int32_t i = g.first_new_seg; i <= n; ++i) {
        const double a1 = e1(i), a2 = e2(i);
        if (std::fabs(a1) + std::fabs(a2) <= 1.0e-5 || a1 * a2 < -1.0e-6)
          geom_fail(ctx, "' GEOMETRY DATA ERROR--SEGMENT',I5,' LIES IN PLANE OF SYMMETRY'", {i});
        mirror_segment(g, i + (n - ng), i, axis, inc);
      }
      n = 2 * n - ng;
      g.seg_count = n;
      inc *= 2;
    }
    if (pats) {
      Arr<double>& c = axis == 0 ? g.seg_x : axis == 1 ? g.seg_y : g.seg_z;
      for (int32_t p = g.first_new_patch; p <= m; ++p) {
        const int32_t k = patch_index(g, p);
        if (std::fabs(c(k)) <= 1.0e-10)
          geom_fail(ctx, "' GEOMETRY DATA ERROR--PATCH',I4,' LIES IN PLANE OF SYMMETRY'", {p});
        mirror_patch(g, patch_index(g, p + (m - np)), k, axis);
      }
      m = 2 * m - np;
      g.patch_count = m;
    }
  }
}

void geom_transform(RunContext& ctx, double rox, double roy, double roz, double xs, double ys,
                    double zs, int32_t its, int32_t nrpt, int32_t itgi) {
  GeometryTable& g = ctx.geo;
  const int32_t n = g.seg_count, m = g.patch_count;
  if (std::fabs(rox) + std::fabs(roy) > 1.0e-10) g.sym_flag *= 3;
  const double sa = std::sin(rox), ca = std::cos(rox);
  const double sb = std::sin(roy), cb = std::cos(roy);
  const double sg = std::sin(roz), cg = std::cos(roz);
  const double xx = cg * cb, xy = cg * sb * sa - sg * ca, xz = cg * sb * ca + sg * sa;
  const double yx = sg * cb, yy = sg * sb * sa + cg * ca, yz = sg * sb * ca - cg * sa;
  const double zx = -sb, zy = cb * sa, zz = cb * ca;
  auto move = [&](double& x, double& y, double& z, double x0, double y0, double z0) {
    x = xx * x0 + xy * y0 + xz * z0 + xs;
    y = yx * x0 + yy * y0 + yz * z0 + ys;
    z = zx * x0 + zy * y0 + zz * z0 + zs;
  };
  auto turn = [&](double& x, double& y, double& z, double x0, double y0, double z0) {
    x = xx * x0 + xy * y0 + xz * z0;
    y = yx * x0 + yy * y0 + yz * z0;
    z = zx * x0 + zy * y0 + zz * z0;
  };

  const bool segs = g.first_new_seg <= n;
  const bool pats = g.first_new_patch <= m;
  // Without new segments there is no start segment to look up; the range
  // then starts at the first new one, which keeps the cell test below sound.
  int32_t b = g.first_new_seg;
  if (segs) {
    b = its == 0 ? 1 : isegno(ctx, its, 1);
    if (b < g.first_new_seg) b = g.first_new_seg;
  }
  const long long seg_run = segs ? n - b + 1 : 0;
  const long long pat_run = pats ? m - g.first_new_patch + 1 : 0;
  if (nrpt > 0)
    check_element_limit(ctx, static_cast<long long>(n) + nrpt * seg_run, static_cast<long long>(m) + nrpt * pat_run);
  // In place the elements take one increment; otherwise copy k takes k.
  if (segs) check_copy_tags(ctx, "GM", b, n, itgi, nrpt > 0 ? nrpt : nrpt == 0 ? 1 : 0);

  auto seg_move = [&](int32_t dst, int32_t src) {
    double x1, y1, z1, x2, y2, z2;
    move(x1, y1, z1, g.seg_x(src), g.seg_y(src), g.seg_z(src));
    move(x2, y2, z2, g.seg_x2(src), g.seg_y2(src), g.seg_z2(src));
    g.seg_x(dst) = x1;
    g.seg_y(dst) = y1;
    g.seg_z(dst) = z1;
    g.seg_x2(dst) = x2;
    g.seg_y2(dst) = y2;
    g.seg_z2(dst) = z2;
    g.seg_rad(dst) = g.seg_rad(src);
    g.ITAG(dst) = next_tag(g.ITAG(src), itgi);
  };
  auto pat_move = [&](int32_t dst, int32_t src) {
    const int32_t d = patch_index(g, dst), s = patch_index(g, src);
    double cx, cy, cz, ax, ay, az, bx, by, bz;
    move(cx, cy, cz, g.seg_x(s), g.seg_y(s), g.seg_z(s));
    turn(ax, ay, az, g.patch_t1x(s), g.patch_t1y(s), g.patch_t1z(s));
    turn(bx, by, bz, g.patch_t2x(s), g.patch_t2y(s), g.patch_t2z(s));
    if (d != s) copy_patch_fields(g, d, s);
    g.seg_x(d) = cx;
    g.seg_y(d) = cy;
    g.seg_z(d) = cz;
    g.patch_t1x(d) = ax;
    g.patch_t1y(d) = ay;
    g.patch_t1z(d) = az;
    g.patch_t2x(d) = bx;
    g.patch_t2y(d) = by;
    g.patch_t2z(d) = bz;
  };

  // Without copies the elements first..last move in place; otherwise nrpt
  // copies of them follow, each moved from the one before.  Returns the
  // new element count.
  auto repeat = [nrpt](int32_t first, int32_t last, const auto& element_move) {
    if (nrpt == 0) {
      for (int32_t i = first; i <= last; ++i) element_move(i, i);
      return last;
    }
    const int32_t run = last - first + 1;
    int32_t from = first, top = last;
    for (int32_t k = 1; k <= nrpt; ++k) {
      for (int32_t q = 0; q < run; ++q) element_move(top + 1 + q, from + q);
      from = top + 1;
      top += run;
    }
    return top;
  };
  if (segs) g.seg_count = repeat(b, n, seg_move);
  if (pats) g.patch_count = repeat(g.first_new_patch, m, pat_move);
  if (nrpt != 0 || b != 1) {
    g.cell_seg_count = g.seg_count;
    g.cell_patch_count = g.patch_count;
    g.sym_flag = 0;
  }
}

}  // namespace kov
