// The shared records of a run.  Field names are those the report and the
// routines use throughout; every D-sized array is allocated after the SZ
// card (allocates_main) and indexed from 1 through Arr.
#pragma once

#include <complex>
#include <cstdint>
#include <string>
#include <vector>

#include "common/arrays.h"

namespace kov {

using cplx = std::complex<double>;

// The structure: segments at indices 1..N, patch j at index D + 1 - j.
struct GeometryTable {
  int32_t seg_count = 0;
  int32_t patch_count = 0;
  int32_t cell_seg_count = 0;
  int32_t cell_patch_count = 0;
  int32_t sym_flag = 0;
  int32_t ngf_seg_count = 0;
  int32_t ngf_patch_count = 0;
  int32_t first_new_seg = 1;
  int32_t first_new_patch = 1;
  int32_t array_dim = 0;

  Arr<double> seg_x, seg_y, seg_z;     // end 1 while read, then centre
  Arr<double> seg_x2, seg_y2, seg_z2;  // end 2, metres
  Arr<double> seg_len;
  Arr<double> seg_rad;  // wire radius; area for a patch
  Arr<double> seg_cosx, seg_cosy;
  Arr<float> seg_cosz;  // single precision; for a patch the normal's sign
  Arr<double> patch_t1x, patch_t1y, patch_t1z;
  Arr<double> patch_t2x, patch_t2y, patch_t2z;
  Arr<int32_t> conn_end1, conn_end2;  // 2D entries
  Arr<int32_t> ITAG;                  // 2D entries
  Arr<int32_t> ngf_conidx;
  Arr<double> ngf_cosx, ngf_cosy;
  int32_t ngf_seglist_count = 0;
  FArr<int32_t, 50> ngf_seglist;
  int32_t ngf_patlist_count = 0;
  FArr<int32_t, 10> ngf_patlist;
  // Segment numbers ordered by tag, then by number, for the lookup by tag
  // once the connection analysis has seen the complete structure; empty
  // while the geometry is being read.
  std::vector<int32_t> segs_by_tag;
};

struct RunParams {
  double freq_mhz = 0.0;
  double wavelength = 0.0;
  double approx_range = 1.0;
  int32_t ek_flag = 0;
  int32_t comment_count = 0;
  std::string comment_rows[5];  // 76 characters each
};

struct GroundModel {
  int32_t image_passes = 1;
  int32_t ground_type = 0;
  int32_t radial_count = 0;
  double ground_eps = 0.0;
  double ground_sigma = 0.0;
  double radial_len = 0.0, radial_rad = 0.0;
  cplx ground_zrat{1.0, 0.0};
  cplx som_refl{1.0, 0.0};
  double screen_len_wl = 0.0;
  double screen_rad_n = 0.0;
  cplx screen_const{};
  // second medium (cliff_data)
  double cliff_eps = 0.0, cliff_sigma = 0.0;
  double cliff_edge = 0.0, cliff_height = 0.0;
  cplx cliff_zrat{};
  double cliff_edge_wl = 0.0, cliff_height_wl = 0.0;
};

struct SommerfeldTables {
  FArr<cplx, 440> som_grid1;  // 11 x 10 x 4, first index fastest
  FArr<cplx, 340> som_grid2;  // 17 x 5 x 4
  FArr<cplx, 288> som_grid3;  // 9 x 8 x 4
  cplx som_eps{};
  FArr<double, 3> som_r_step, som_th_step;
  FArr<double, 3> som_r_start, som_th_start;
  FArr<int32_t, 3> som_r_count, som_th_count;  // som_r_count(1) = 0: none read
};

struct StoragePlan {
  int32_t NEQ = 0;
  int32_t NEQ2 = 0;
  int32_t cell_neq = 0;
  int64_t IRESRV = 0;  // D^2, kept in 64 bits
  int64_t core_reserve = 0;
  int32_t store_case = 0;
  int32_t blk_count = 0, blk_cols = 0, blk_last_cols = 0;
  int32_t cell_blk_count = 0, cell_blk_cols = 0, cell_blk_last_cols = 0;
  int64_t IMAT = 0;
  int32_t ICASX = 0;
  int32_t brow_blk_count = 0, brow_blk_rows = 0, brow_blk_last_rows = 0;
  int32_t ngf_blk_count = 0, ngf_blk_rc = 0, ngf_blk_last_rc = 0;
  int64_t ngf_b_off = 1, ngf_c_off = 1, ngf_d_off = 1, ngf_work_off = 1;
};

struct MatrixStore {
  Arr<cplx> core_matrix;  // D^2, transposed, factored in place
  Arr<int32_t> pivots;       // 2D
  Arr<int32_t> elim_pivots;  // 2D, owned by the main routine
  Arr<cplx> cwork;           // 2D
  FArr<cplx, 256> sym_factor;  // 16 x 16, column by column
};

struct Solution {
  Arr<cplx> cur_vec;  // 3D
  Arr<double> cur_const_re, cur_const_im;
  Arr<double> cur_sin_re, cur_sin_im;
  Arr<double> cur_cos_re, cur_cos_im;
};

struct PowerBudget {
  cplx input_impedance{};
  double input_power = 0.0;
  double network_loss = 0.0;
  double struct_loss = 0.0;
  double pat_input_power = 0.0, pat_network_loss = 0.0;
};

struct LoadSet {
  int32_t load_count = 0;
  Arr<int32_t> ld_type, ld_tag, ld_first, ld_last;  // main routine's arrays
  Arr<double> ld_f1, ld_f2, ld_f3;
  Arr<cplx> seg_load_z;
  int32_t ngf_load_flag = 0;
};

struct Excitation {
  int32_t exc_type = 0;
  double exc_f6 = 0.0;
  FArr<double, 6> exc_params;
  // applied-field voltage sources (type 0)
  int32_t vsrc_count = 0;
  FArr<int32_t, 30> vsrc_seg;
  FArr<cplx, 30> vsrc_volt;
  // current-slope-discontinuity voltage sources (type 5)
  int32_t qdsrc_count = 0;
  FArr<int32_t, 30> qdsrc_seg;
  FArr<cplx, 30> qdsrc_volt;
  // slope sources applied to the current right-hand side
  int32_t qdsrc_applied_count = 0;
  FArr<int32_t, 30> qdsrc_applied_seg;
  FArr<cplx, 30> qdsrc_applied_volt;
};

struct NetworkTable {
  int32_t net_count = 0;
  FArr<int32_t, 30> net_type;
  FArr<int32_t, 30> net_seg1, net_seg2;
  FArr<double, 30> net_p1, net_p2, net_p3, net_p4, net_p5, net_p6;
  int32_t net_solved = 0;
  int32_t net_quiet = 0;
  int32_t asym_print = 0;
  // The network equations of the last rebuild, kept while net_solved = 1.
  FArr<cplx, 900> net_matrix;  // 30 x 30, by columns
  FArr<int32_t, 30> net_pivots;
  FArr<cplx, 30> net_rhs, net_sol;
  int32_t net_eq_count = 0;
  FArr<int32_t, 30> net_eq_segs;
  int32_t net_src_count = 0;
  FArr<int32_t, 30> net_src_segs;
  FArr<cplx, 30> net_src_volt;
};

struct CouplingPorts {
  int32_t cp_count = 0;
  FArr<int32_t, 5> cp_tag, cp_seg;
  int32_t cp_done = 0;
  FArr<cplx, 5> cp_y11;
  FArr<cplx, 20> cp_y12;
};

struct NearGrid {
  int32_t nf_kind = 0;
  int32_t nf_coord = -1;
  int32_t nf_nx = 0, nf_ny = 0, nf_nz = 0;
  double nf_x0 = 0.0, nf_y0 = 0.0, nf_z0 = 0.0;
  double nf_dx = 0.0, nf_dy = 0.0, nf_dz = 0.0;
};

struct PatternRequest {
  int32_t far_mode = -1;
  int32_t rp_ntheta = 0, rp_nphi = 0;
  int32_t rp_axis = 0, rp_norm = 0, rp_gain_kind = 0, rp_avg = 0;
  double rp_theta0 = 0.0, rp_phi0 = 0.0, rp_dtheta = 0.0, rp_dphi = 0.0;
  double rp_range = 0.0;
  double rp_gain_norm = 0.0;
};

struct PlotSelect {
  int32_t plot_mode = 0, plot_i2 = 0, plot_i3 = 0, plot_i4 = 0;
};

// The main routine's own run state (card loop, stages and sweeps).
struct RunState {
  double run_start = 0.0;
  int32_t sz_segs = 0, sz_patches = 0;
  int32_t seg_saved = 0, patch_saved = 0;
  std::string deck_name, listing_name;
  std::string card_label;
  int32_t card_i1 = 0, card_i2 = 0, card_i3 = 0, card_i4 = 0;
  double card_f1 = 0, card_f2 = 0, card_f3 = 0, card_f4 = 0, card_f5 = 0, card_f6 = 0;
  int32_t card_count = 0;
  int32_t last_card = 1;
  int32_t run_stage = 1;
  int32_t freq_mode = 0, freq_count = 1;
  double freq_step = 0.0;
  int32_t pt_flag = -2, pt_tag = 0, pt_first = 0, pt_last = 0;
  int32_t pq_flag = -1, pq_tag = 0, pq_first = 0, pq_last = 0;
  double inc_theta = 0, inc_phi = 0, inc_eta = 0, inc_dtheta = 0, inc_dphi = 0;
  double inc_theta0 = 0, inc_phi0 = 0;
  int32_t inc_ntheta = 0, inc_nphi = 0;
  int32_t imp_norm_mode = 0;
  double imp_norm = 0.0;
  // metre copies of the geometry, taken at the first execution
  Arr<double> geo_save_x, geo_save_y, geo_save_z, geo_save_len, geo_save_rad;
  // execution stages: frequency sweep and incidence-angle loop
  int32_t freq_index = 1;
  double freq_start = 0.0;
  double freq_scale = 1.0;
  cplx eps_c{};
  int32_t inc_ith = 1, inc_iph = 1, inc_count = 1;
  // gathered over a run: receiving pattern or input impedance per frequency
  FArr<double, 200> norm_store;
  int32_t rx_seg = 0;
};

}  // namespace kov
