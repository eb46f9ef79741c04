// Small structures with currents set by hand, for the far-field and
// pattern tests: segments and patches go straight into the geometry and
// solution records, as the current coefficients would leave them.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/context.h"
#include "common/runend.h"
#include "results/pattern.h"
#include "test_structure.h"
#include "test_text.h"

namespace pattest {

using kov::cplx;

struct Structure {
  std::unique_ptr<kov::RunContext> owned = std::make_unique<kov::RunContext>();
  kov::RunContext& ctx = *owned;

  // Room for `segs` segments and `patches` patches; free space, one metre
  // wavelength.
  Structure(int segs, int patches) {
    kovtest::structure_arrays(ctx, segs, patches);
    ctx.run.freq_mhz = 299.8;
    ctx.run.wavelength = 1.0;
    ctx.rp.far_mode = 0;
  }

  // A segment centred at (x, y, z) along (dx, dy, dz) (unit), length in
  // wavelengths, current A + B sin(ks) + C cos(ks).  Segments come before
  // any patch.
  void segment(double x, double y, double z, double dx, double dy, double dz, double len, cplx a, cplx b = 0.0,
               cplx c = 0.0) {
    kov::GeometryTable& g = ctx.geo;
    const int i = ++g.seg_count;
    g.seg_x(i) = x;
    g.seg_y(i) = y;
    g.seg_z(i) = z;
    g.seg_cosx(i) = dx;
    g.seg_cosy(i) = dy;
    g.seg_cosz(i) = static_cast<float>(dz);
    g.seg_len(i) = len;
    g.seg_rad(i) = 1e-4;
    kov::Solution& s = ctx.sol;
    s.cur_const_re(i) = a.real();
    s.cur_const_im(i) = a.imag();
    s.cur_sin_re(i) = b.real();
    s.cur_sin_im(i) = b.imag();
    s.cur_cos_re(i) = c.real();
    s.cur_cos_im(i) = c.imag();
    s.cur_vec(i) = a + c;
  }

  // A patch centred at (x, y, z), area in square wavelengths, surface
  // current (jx, jy, jz) in amperes per metre.
  void patch(double x, double y, double z, double area, cplx jx, cplx jy, cplx jz) {
    kov::GeometryTable& g = ctx.geo;
    const int j = ++g.patch_count;
    const int k = g.array_dim + 1 - j;
    g.seg_x(k) = x;
    g.seg_y(k) = y;
    g.seg_z(k) = z;
    g.seg_rad(k) = area;
    g.seg_cosz(k) = 1.0f;
    const int n = g.seg_count;
    ctx.sol.cur_vec(n + 3 * j - 2) = jx;
    ctx.sol.cur_vec(n + 3 * j - 1) = jy;
    ctx.sol.cur_vec(n + 3 * j) = jz;
  }

  void perfect_ground() { kovtest::perfect_ground(ctx); }
  // Finite ground of complex relative permittivity eps (reflection
  // coefficients).
  void finite_ground(cplx eps) {
    ctx.gnd.image_passes = 2;
    ctx.gnd.ground_type = 0;
    ctx.gnd.ground_zrat = 1.0 / std::sqrt(eps);
  }
};

// One row of the pattern table, read from its fixed columns.
struct Row {
  double theta, phi, gain1, gain2, total, axial, tilt;
  std::string sense;
  double mag_t, pha_t, mag_p, pha_p;
};

// The rows of each pattern table of a listing, table by table.
inline std::vector<std::vector<Row>> pattern_tables(const std::string& listing) {
  std::vector<std::vector<Row>> tables;
  bool in_table = false;
  for (const std::string& l : kovtest::lines_as_written(listing)) {
    if (l.find("- - - RADIATION PATTERNS - - -") != std::string::npos) {
      tables.emplace_back();
      in_table = true;
      continue;
    }
    if (l.find("AVERAGE POWER GAIN") != std::string::npos || l.find("NORMALIZED GAIN") != std::string::npos ||
        l.find("DATA CARD") != std::string::npos)
      in_table = false;
    // A row is 120 columns of numbers, with the sense as its one text.
    const char* numeric = " 0123456789.-+E";
    if (!in_table || l.size() != 120 || l.substr(0, 66).find_first_not_of(numeric) != std::string::npos ||
        l.substr(72).find_first_not_of(numeric) != std::string::npos)
      continue;
    auto num = [&](size_t a, size_t n) { return std::stod(l.substr(a, n)); };
    tables.back().push_back({num(1, 7), num(8, 9), num(20, 8), num(28, 8), num(36, 8), num(44, 11), num(55, 9),
                             l.substr(66, 6), num(72, 15), num(87, 9), num(96, 15), num(111, 9)});
  }
  return tables;
}

// Every row of every pattern table.
inline std::vector<Row> rows_of(const std::string& listing) {
  std::vector<Row> rows;
  for (const auto& t : pattern_tables(listing)) rows.insert(rows.end(), t.begin(), t.end());
  return rows;
}

// The normalised-gain table: the entries of each row, in column order.
struct Entry {
  double theta, phi, gain;
};
inline std::vector<std::vector<Entry>> norm_rows(const std::string& listing) {
  std::vector<std::vector<Entry>> out;
  bool in_table = false;
  for (const std::string& l : kovtest::lines_as_written(listing)) {
    if (l.find("DEGREES  DEGREES") != std::string::npos && l.find("VOLTS") == std::string::npos) {
      in_table = true;
      continue;
    }
    if (!in_table || l.find_first_not_of(' ') == std::string::npos) continue;
    if (l.find_first_not_of(" 0123456789.-") != std::string::npos) {
      in_table = false;  // the table ends at the first line that is not entries
      continue;
    }
    std::vector<Entry> row;
    for (size_t at = 0; at + 29 <= l.size(); at += 35)
      row.push_back({std::stod(l.substr(at + 1, 9)), std::stod(l.substr(at + 10, 9)), std::stod(l.substr(at + 20, 9))});
    out.push_back(row);
  }
  return out;
}

inline double average_gain(const std::string& listing) {
  const size_t at = listing.find("AVERAGE POWER GAIN=");
  EXPECT_NE(at, std::string::npos);
  return at == std::string::npos ? NAN : std::stod(listing.substr(at + 19, 12));
}
inline double solid_angle_over_pi(const std::string& listing) {
  const size_t at = listing.find("AVERAGING=(");
  EXPECT_NE(at, std::string::npos);
  return at == std::string::npos ? NAN : std::stod(listing.substr(at + 11, 7));
}

// What the pattern report wrote: the listing, the plot file (when plotting
// was selected) and whether the run was ended.
struct Output {
  std::string listing, plot;
  bool ended = false;
};

// Runs the pattern report on the structure; plot_mode > 0 opens a plot file.
inline Output report(Structure& s, int plot_mode = 0, int i2 = 0, int i3 = 0, int i4 = 0) {
  Output out;
  const std::string lst = kovtest::temp_path("listing.txt"), plt = kovtest::temp_path("plot.txt");
  EXPECT_TRUE(s.ctx.lst.open_write(lst));
  if (plot_mode > 0) {
    EXPECT_TRUE(s.ctx.plot.open_write(plt));
    s.ctx.plt = {plot_mode, i2, i3, i4};
  }
  try {
    kov::rdpat(s.ctx);
  } catch (const kov::RunEnd&) {
    out.ended = true;
  }
  s.ctx.lst.close();
  s.ctx.plot.close();
  out.listing = kovtest::read_file(lst);
  if (plot_mode > 0) out.plot = kovtest::read_file(plt);
  return out;
}

}  // namespace pattest
