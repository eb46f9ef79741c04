// Small structures for the near-field, coupling and slope-source tests:
// segments and patches go straight into the geometry records (lengths in
// wavelengths), with the currents the current coefficients would leave.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <string>
#include <vector>

#include "common/context.h"
#include "common/runend.h"
#include "test_structure.h"
#include "test_text.h"

namespace neartest {

using kov::cplx;

const double kPi = 3.14159265358979323846;
const double kEta = 376.73;

struct Vec {
  cplx x, y, z;
};

inline double norm(const Vec& v) { return std::sqrt(std::norm(v.x) + std::norm(v.y) + std::norm(v.z)); }
inline Vec operator-(const Vec& a, const Vec& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

// A row of a near-field table: the point (metres), the printed magnitude
// and phase (degrees) of the three field components, and the components
// rebuilt from them.
struct NearRow {
  double x = 0, y = 0, z = 0;
  cplx f[3];
  double mag[3] = {0, 0, 0};
  double ph[3] = {0, 0, 0};
};

// Every near-field table of a listing, in order.
inline std::vector<std::vector<NearRow>> near_tables(const std::string& listing) {
  std::vector<std::vector<NearRow>> out;
  const auto ls = kovtest::lines_as_written(listing);
  for (size_t k = 0; k < ls.size(); ++k) {
    if (ls[k].find("- - - NEAR ") == std::string::npos) continue;
    std::vector<NearRow> rows;
    for (size_t r = k + 5; r < ls.size(); ++r) {
      const auto v = kovtest::numbers_of(ls[r]);
      if (v.size() != 9) break;
      NearRow row;
      row.x = v[0], row.y = v[1], row.z = v[2];
      for (int q = 0; q < 3; ++q) {
        row.mag[q] = v[3 + 2 * q];
        row.ph[q] = v[4 + 2 * q];
        row.f[q] = std::polar(v[3 + 2 * q], v[4 + 2 * q] * kPi / 180.0);
      }
      rows.push_back(row);
    }
    out.push_back(rows);
  }
  return out;
}

// A patch of the surface-current table: J . t1 and J . t2 from their
// printed magnitudes and phases.
struct PatchRow {
  cplx j1, j2;
};

inline std::vector<PatchRow> patch_currents(const std::string& listing) {
  std::vector<PatchRow> out;
  const auto ls = kovtest::lines_as_written(listing);
  size_t k = 0;
  while (k < ls.size() && ls[k].find("SURFACE PATCH CURRENTS") == std::string::npos) ++k;
  for (k += 9; k < ls.size(); k += 2) {
    const auto v = kovtest::numbers_of(ls[k]);
    if (v.size() != 13) break;
    out.push_back({std::polar(v[3], v[4] * kPi / 180.0), std::polar(v[5], v[6] * kPi / 180.0)});
  }
  return out;
}

struct Structure {
  std::unique_ptr<kov::RunContext> owned = std::make_unique<kov::RunContext>();
  kov::RunContext& ctx = *owned;
  std::string listing_path;

  // Room for `segs` segments and `patches` patches; free space; the given
  // wavelength in metres.
  Structure(int segs, int patches, double wavelength = 1.0) {
    kovtest::structure_arrays(ctx, segs, patches);
    ctx.run.wavelength = wavelength;
    ctx.run.freq_mhz = 299.8 / wavelength;
    ctx.fw.sb.approx_dist = 1.0;  // as the fill leaves it
    ctx.fw.sb.ext_kernel = 0;
  }

  // A segment centred at (x, y, z) along the unit (dx, dy, dz), carrying
  // A + B sin ks + C cos ks (held divided by the wavelength, as solved).
  int segment(double x, double y, double z, double dx, double dy, double dz, double len, double rad,
              cplx a = 0.0, cplx b = 0.0, cplx c = 0.0, int tag = 1) {
    kov::GeometryTable& g = ctx.geo;
    const int i = ++g.seg_count;
    g.seg_x(i) = x, g.seg_y(i) = y, g.seg_z(i) = z;
    g.seg_cosx(i) = dx, g.seg_cosy(i) = dy, g.seg_cosz(i) = static_cast<float>(dz);
    g.seg_len(i) = len;
    g.seg_rad(i) = rad;
    g.ITAG(i) = tag;
    g.cell_seg_count = g.seg_count;
    set_current(i, a, b, c);
    return i;
  }
  void set_current(int i, cplx a, cplx b = 0.0, cplx c = 0.0) {
    kov::Solution& s = ctx.sol;
    s.cur_const_re(i) = a.real(), s.cur_const_im(i) = a.imag();
    s.cur_sin_re(i) = b.real(), s.cur_sin_im(i) = b.imag();
    s.cur_cos_re(i) = c.real(), s.cur_cos_im(i) = c.imag();
  }

  // A patch centred at (x, y, z) with tangents t1, t2 (normal t1 x t2),
  // area in square wavelengths and surface current J (A/m).  Patches come
  // after every segment.
  int patch(double x, double y, double z, const double t1[3], const double t2[3], double area, cplx jx,
            cplx jy, cplx jz) {
    kov::GeometryTable& g = ctx.geo;
    const int j = ++g.patch_count;
    const int k = g.array_dim + 1 - j;
    g.seg_x(k) = x, g.seg_y(k) = y, g.seg_z(k) = z;
    g.patch_t1x(k) = t1[0], g.patch_t1y(k) = t1[1], g.patch_t1z(k) = t1[2];
    g.patch_t2x(k) = t2[0], g.patch_t2y(k) = t2[1], g.patch_t2z(k) = t2[2];
    g.seg_rad(k) = area;
    g.seg_cosz(k) = 1.0f;
    g.cell_patch_count = g.patch_count;
    const int n = g.seg_count;
    ctx.sol.cur_vec(n + 3 * j - 2) = jx;
    ctx.sol.cur_vec(n + 3 * j - 1) = jy;
    ctx.sol.cur_vec(n + 3 * j) = jz;
    return j;
  }

  void perfect_ground() { kovtest::perfect_ground(ctx); }

  // Opens the listing (and, when asked, the plot file) in the test's
  // temporary directory.
  void open_listing() {
    listing_path = kovtest::temp_path("listing.txt");
    ASSERT_TRUE(ctx.lst.open_write(listing_path));
  }
  std::string listing() {
    ctx.lst.close();
    return kovtest::read_file(listing_path);
  }
};

}  // namespace neartest
