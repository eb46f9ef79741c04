// Records through which the field kernels pass their parameters and
// results, and the basis-function table of a junction.  These are working
// records of one field computation, not state of the run: the matrix fill
// gives every thread its own FieldWork, so no two concurrent kernel calls
// share one.
#pragma once

#include <complex>
#include <cstdint>
#include <limits>
#include <string>

#include "common/arrays.h"

namespace kov {

using cplx = std::complex<double>;

// The source segment or patch of a kernel call, its options and the field
// of its constant, sine and cosine current parts.  Lengths in wavelengths.
struct SourceBlock {
  double src_x = 0, src_y = 0, src_z = 0;
  double src_len = 0;
  double src_rad = 0;
  double src_cosx = 0, src_cosy = 0, src_cosz = 0;
  double src_t1[3] = {0, 0, 0};
  double src_t2[3] = {0, 0, 0};
  int32_t end_cond1 = 0, end_cond2 = 0;
  int32_t ext_kernel = 0;
  int32_t image_pass = 1;
  double approx_dist = 0;
  cplx fld_const[3];
  cplx fld_sin[3];
  cplx fld_cos[3];
};

// The last interpolation window of the Sommerfeld tables (som_interp):
// the grid it was built from with that grid's steps, starts, fixed
// dimensions and counts, the window centres l (distance) and h (angle),
// the lowest cell indices that may still use it, its base coordinates and
// the cubic coefficients of its rows: coef(16 (q - 1) + 4 (row - 1) + k)
// is coefficient a(k - 1) in R of quantity q on angle row h - 2 + row.
struct SomWindow {
  int32_t grid = -10;  // none yet
  double r_step = 1.0, th_step = 1.0;
  double r_start = 0.0, th_start = 0.0;
  int32_t r_dim = 0, plane_dim = 0;  // fixed dimensions n_R and n_R x n_theta
  int32_t r_count = 0, th_count = 0;
  int32_t l = -10, h = -10;
  int32_t r_mark = 0, th_mark = 0;
  double r_base = 0.0, th_base = 0.0;
  FArr<cplx, 64> coef;
};

// Parameter words that one field routine leaves for another.
struct KernelScratch {
  int32_t kern_self = 1;
  double kern_rho2 = 0;
  double kern_z = 0;
  double fil_rho2 = 0;
  double fil_z = 0;
  // sin(k h) and cos(k h) of the last source half-length h and wave
  // number k of the near field, kept while the source stays the same
  // (NaN: none yet).
  double near_h = std::numeric_limits<double>::quiet_NaN();
  double near_k = std::numeric_limits<double>::quiet_NaN();
  double near_sin_kh = 0, near_cos_kh = 0;
  int32_t gi_mode = 0;
  double gi_obs_x = 0, gi_obs_y = 0, gi_obs_z = 0;
  double gi_dir_x = 0, gi_dir_y = 0;
  double gi_dir_h = 0;
  double nw_zsum = 0, nw_zdif = 0;
  double nw_r2 = 0, nw_r1 = 0;
  cplx nw_e2{}, nw_e1{};
  cplx nw_u2{}, nw_u{};
  SomWindow som_win;  // kept from one interpolation to the next
};

// The basis function on up to 30 segments of a junction (entries from 1).
struct BasisTable {
  int32_t basis_count = 0;
  FArr<int32_t, 30> basis_seg;
  FArr<double, 30> basis_cos;
  FArr<double, 30> basis_sin;
  FArr<double, 30> basis_const;
};

// One thread's working records for the field routines.
struct FieldWork {
  SourceBlock sb;
  KernelScratch ks;
  BasisTable bt;
  bool defer_warnings = false;  // keep warnings in `warnings` (threaded fill)
  std::string warnings;
  // Step-size lines of the integrations kept in `warnings`, and those left
  // out because the run could print no more of them.
  long long step_lines = 0;
  long long step_lines_over = 0;
};

}  // namespace kov
