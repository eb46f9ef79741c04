// Surface patches: one patch from its centre and normal or from its
// corners, a mesh of parallelograms, and the split of a patch into four
// quarters where a wire ends on its centre.
#include <cmath>

#include "geometry/geom_internal.h"
#include "geometry/geometry.h"

namespace kov {

namespace {

// Builds surface patches from a centre and angles or from corners, and splits a patch into four.
// Both patch and patch_split check the element limit before storing anything, then write through
// patch_index into the arrays that segments also use. Each patch ends up as a centre, an area and
// two unit tangents whose cross product is the normal; the corners are not kept.
void cross(const double a[3], const double b[3], double r[3]) {
  r[0] = a[1] * b[2] - a[2] * b[1];
  r[1] = a[2] * b[0] - a[0] * b[2];
  r[2] = a[0] * b[1] - a[1] * b[0];
}

double norm(const double a[3]) { return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]); }

// Patches borrow segment fields: seg_rad holds the area, and seg_cosz the factor that patch_table
// applies to the normal.
void store_patch(GeometryTable& g, int32_t k, const double cen[3], double area,
                 const double t1[3], const double t2[3]) {
  g.seg_x(k) = cen[0];
  g.seg_y(k) = cen[1];
  g.seg_z(k) = cen[2];
  g.seg_rad(k) = area;
  g.patch_t1x(k) = t1[0];
  g.patch_t1y(k) = t1[1];
  g.patch_t1z(k) = t1[2];
  g.patch_t2x(k) = t2[0];
  g.patch_t2y(k) = t2[1];
  g.patch_t2z(k) = t2[2];
  g.seg_cosz(k) = 1.0f;
}

}  // namespace

void patch(RunContext& ctx, int32_t nx, int32_t ny, const double c1[3], const double c2[3],
           const double c3[3], const double c4[3]) {
  GeometryTable& g = ctx.geo;
  const int32_t m = g.patch_count;
  const bool mesh = nx > 0;
  // Widened before multiplying: a mesh of 100000 by 100000 would overflow int32_t and could slip
  // past the limit check.
  const long long added = mesh ? (ny > 0 ? static_cast<long long>(nx) * ny : 0) : 1;
  check_element_limit(ctx, g.seg_count, m + added);

  double cen[3], t1[3], t2[3], n[3];
  double area;
  double s1[3] = {0, 0, 0}, s2[3] = {0, 0, 0};
  if (!mesh && ny <= 1) {
    // Arbitrary shape: centre, normal direction and area as given.
    const double el = c2[0], az = c2[1];
    for (int c = 0; c < 3; ++c) cen[c] = c1[c];
    area = c2[2];
    n[0] = std::cos(el) * std::cos(az);
    n[1] = std::cos(el) * std::sin(az);
    n[2] = std::sin(el);
    const double r = std::sqrt(n[0] * n[0] + n[1] * n[1]);
    // r is the horizontal part of the normal. For a nearly vertical normal it is too small to
    // divide by, so t1 is set along x. Otherwise t1 is horizontal: elevation 0 and azimuth 90
    // degrees give n = (0,1,0), t1 = (-1,0,0) and t2 = (0,0,1).
    if (r < 1.0e-6) {
      t1[0] = 1.0;
      t1[1] = 0.0;
      t1[2] = 0.0;
    } else {
      t1[0] = -n[1] / r;
      t1[1] = n[0] / r;
      t1[2] = 0.0;
    }
  } else {
    for (int c = 0; c < 3; ++c) {
      s1[c] = c2[c] - c1[c];
      s2[c] = c3[c] - c2[c];
    }
    // From here on s1 and s2 are the sides of one cell, so q below is the area of a cell and not
    // of the whole mesh.
    if (mesh) {
      for (int c = 0; c < 3; ++c) {
        s1[c] /= nx;
        s2[c] /= ny;
      }
    }
    const double len1 = norm(s1);
    for (int c = 0; c < 3; ++c) t1[c] = s1[c] / len1;
    double sn[3];
    cross(s1, s2, sn);
    const double q = norm(sn);
    // Corners in a line make q zero and n NaN; patch_table later refuses the tangents that result.
    for (int c = 0; c < 3; ++c) n[c] = sn[c] / q;
    if (mesh || ny == 2) {
      for (int c = 0; c < 3; ++c) cen[c] = c1[c] + 0.5 * (s1[c] + s2[c]);
      area = q;
    } else if (ny == 4) {
      // The diagonal from c1 to c3 cuts the patch into two triangles of areas q/2 and z/2, whose
      // centroids are averaged by area. Corners (0,0), (4,0), (2,2), (0,2) give q = 8, z = 4, area
      // 6 and centre (1.556, 0.889).
      double d13[3], d14[3], mq[3];
      for (int c = 0; c < 3; ++c) {
        d13[c] = c3[c] - c1[c];
        d14[c] = c4[c] - c1[c];
      }
      cross(d13, d14, mq);
      const double z = norm(mq);
      for (int c = 0; c < 3; ++c)
        cen[c] = (q * (c1[c] + c2[c] + c3[c]) + z * (c1[c] + c3[c] + c4[c])) / (3.0 * (q + z));
      area = 0.5 * (q + z);
      // The cosine of the angle between the two triangles' normals; the limit allows about 1.1
      // degrees. The negated test also refuses NaN from a triangle without area.
      const double planar = (n[0] * mq[0] + n[1] * mq[1] + n[2] * mq[2]) / z;
      if (!(planar > static_cast<double>(0.9998f)))
        geom_fail(ctx, "' ERROR -- CORNERS OF QUADRILATERAL PATCH DO NOT LIE IN A PLANE'");
    } else {
      for (int c = 0; c < 3; ++c) cen[c] = (c1[c] + c2[c] + c3[c]) * 0.3333333333333333;
      area = 0.5 * q;
    }
  }
  cross(n, t1, t2);

  if (mesh) {
    for (int32_t b = 1; b <= ny; ++b) {
      for (int32_t a = 1; a <= nx; ++a) {
        double cc[3];
        for (int c = 0; c < 3; ++c) cc[c] = c1[c] + (a - 0.5) * s1[c] + (b - 0.5) * s2[c];
        // The index a runs fastest: with nx = 3, the cell a = 1, b = 2 is patch m + 4.
        store_patch(g, patch_index(g, m + (b - 1) * nx + a), cc, area, t1, t2);
      }
    }
  } else {
    store_patch(g, patch_index(g, m + 1), cen, area, t1, t2);
  }
  g.patch_count = m + static_cast<int32_t>(added);
  // New patches void any symmetry found so far, so the whole structure becomes one cell.
  g.sym_flag = 0;
  g.cell_seg_count = g.seg_count;
  g.cell_patch_count = g.patch_count;
}

void patch_split(RunContext& ctx, int32_t p, int32_t kind) {
  GeometryTable& g = ctx.geo;
  int32_t m = g.patch_count;
  check_element_limit(ctx, g.seg_count, static_cast<long long>(m) + (kind == 0 ? 3 : 4));
  const int32_t ip = patch_index(g, p);
  // Copied to locals first, because with kind 0 the first quarter overwrites patch p.
  const double area = g.seg_rad(ip);
  const double cx = g.seg_x(ip), cy = g.seg_y(ip), cz = g.seg_z(ip);
  const double t1[3] = {g.patch_t1x(ip), g.patch_t1y(ip), g.patch_t1z(ip)};
  const double t2[3] = {g.patch_t2x(ip), g.patch_t2y(ip), g.patch_t2z(ip)};
  // Half the side of a quarter, taking the patch as a square: area 4 gives quarters of side 1,
  // centred 0.5 from the old centre along each tangent.
  const double d = std::sqrt(area * 0.25) * 0.5;

  int32_t first;
  if (kind == 0) {
    // Make room: the patches above p move up by three, the highest first.
    for (int32_t j = m; j >= p + 1; --j) copy_patch_fields(g, patch_index(g, j + 3), patch_index(g, j));
    first = p;
  } else {
    m += 1;
    g.cell_patch_count += 1;
    first = m;
  }
  static const int e1[4] = {1, -1, -1, 1};
  static const int e2[4] = {1, 1, -1, -1};
  for (int q = 0; q < 4; ++q) {
    const int32_t k = patch_index(g, first + q);
    if (k != ip) copy_patch_fields(g, k, ip);
  }
  for (int q = 0; q < 4; ++q) {
    const int32_t k = patch_index(g, first + q);
    const double a = e1[q] * d, b = e2[q] * d;
    g.seg_x(k) = cx + a * t1[0] + b * t2[0];
    g.seg_y(k) = cy + a * t1[1] + b * t2[1];
    g.seg_z(k) = cz + a * t1[2] + b * t2[2];
    g.seg_rad(k) = area / 4;
  }
  // An N.G.F. patch stays in its file's place, moved out of every wire's way.
  if (kind != 0) g.seg_z(ip) = 10000.0;
  m += 3;
  // The symmetry cell grows only if patch p lies inside it: with 6 patches in the cell, splitting
  // patch 4 makes it 9.
  if (g.cell_patch_count >= p) g.cell_patch_count += 3;
  g.patch_count = m;
}

}  // namespace kov
