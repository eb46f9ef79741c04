/*
 * Carries out a run in stages: geometry setup, scaling to a frequency, matrix fill and
 * factorisation, solution with its reports, then near and far fields. run_stages enters at the
 * stage a request asks for and loops over the frequencies and, inside them, over the plane-wave
 * angles. The stages hand their results on through RunContext, so each relies on those before it,
 * and run_stage records how far the work has come. Errors go to the listing and end the run with
 * status 1 instead of being passed back.
 */
#include "deck/stages.h"
#include "common/constants.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "common/helpers.h"
#include "common/runend.h"
#include "common/som_record.h"
#include "deck/reports.h"
#include "fields/kernels.h"
#include "geometry/geometry.h"
#include "results/couple.h"
#include "results/excitation.h"
#include "results/loads.h"
#include "results/nearfield.h"
#include "results/network.h"
#include "results/pattern.h"
#include "solver/ngf.h"
#include "solver/solver.h"

namespace kov {

namespace {

// The checks here go straight on after a failure, read_sommerfeld even to unpacking a record it
// found too short, so they depend on end_run not returning.
void fatal(RunContext& ctx, std::string_view lay, const std::vector<FVal>& vals = {}) {
  ctx.lst.layout(lay, vals);
  end_run(1);
}

bool is_plane_wave(int type) { return type >= 1 && type <= 3; }

// The sources, network ports and coupling ports are kept from card to
// card, also across an NX card; one that names a segment the present
// structure lacks is refused before it is used.
void check_segment_refs(RunContext& ctx) {
  const int n = ctx.geo.seg_count;
  auto check = [&](const char* what, int seg) {
    if (seg < 1 || seg > n)
      fatal(ctx, R"~(/," ERROR - ",A," NAMES SEGMENT",I6," BUT THE STRUCTURE HAS",I6," SEGMENTS")~",
            {what, seg, n});
  };
  const Excitation& ex = ctx.exc;
  for (int k = 1; k <= ex.vsrc_count; ++k) check("VOLTAGE SOURCE", ex.vsrc_seg(k));
  for (int k = 1; k <= ex.qdsrc_count; ++k) check("SLOPE SOURCE", ex.qdsrc_seg(k));
  const NetworkTable& net = ctx.net;
  for (int k = 1; k <= net.net_count; ++k) {
    check("NETWORK PORT", net.net_seg1(k));
    check("NETWORK PORT", net.net_seg2(k));
  }
  const CouplingPorts& cp = ctx.cp;
  for (int k = 1; k <= cp.cp_count; ++k) {
    const int tag = cp.cp_tag(k), m = cp.cp_seg(k);
    int found = 0;
    int c = 0;  // segments of the tag
    // With tag 0 the position is the segment number itself. Otherwise it counts within the tag:
    // tags 1,1,2,2,2 with tag 2 and position 2 name segment 4. The loop runs to the end so that c
    // becomes the size of the tag, 3 here, for the message below.
    if (tag == 0) {
      found = m >= 1 && m <= n;
    } else {
      for (int i = 1; i <= n; ++i)
        if (ctx.geo.ITAG(i) == tag && ++c == m) found = 1;
    }
    if (!found) {
      const std::string message = format_layout(
          R"~(/," ERROR - COUPLING PORT WITH TAG",I6," AND SEGMENT",I6," NAMES NO SEGMENT OF THE STRUCTURE")~",
          {tag, m});
      ctx.lst.raw(message);
      // The tag exists but has fewer segments than the position asked for.
      if (c > 0 && m > c)
        ctx.lst.layout("' TAG',I6,' HAS',I6,' SEGMENTS - SEGMENT',I6,' OF IT WAS ASKED FOR'", {tag, c, m});
      end_run(1, main_line(message));
    }
  }
}

// Reads the Sommerfeld interpolation grids from "SOM2D.KOV" and checks
// their shape before any value of them is used.
void read_sommerfeld(RunContext& ctx) {
  auto bad = [&](const char* why) {
    fatal(ctx,
          R"~(/," ERROR - SOMMERFELD GROUND FILE SOM2D.KOV IS NOT A VALID GRID FILE -",/,1X,A)~",
          {why});
  };
  if (!ctx.som_file.is_open() && !ctx.som_file.open_read("SOM2D.KOV"))
    fatal(ctx, R"~(" ERROR OPENING SOMMERFELD GROUND FILE - SOM2D.KOV")~");
  std::vector<unsigned char> rec;
  if (!ctx.som_file.read(rec)) bad("THE FILE HOLDS NO RECORD");
  if (rec.size() < kSomRecordBytes) bad("ITS RECORD IS SHORTER THAN THE 17224 BYTES OF THE GRIDS");
  // Read aside: only a checked grid counts as read (som_r_count(1) != 0).
  auto read = std::make_unique<SommerfeldTables>();
  SommerfeldTables& so = *read;
  RecordReader rd(rec);
  get_som_tables(rd, so);
  if (const char* why = som_tables_fault(so)) bad(why);
  ctx.som = so;
}

// The environment lines of the fill and the ground constants they use.
void ground_constants(RunContext& ctx) {
  GroundModel& gm = ctx.gnd;
  const double lam = ctx.run.wavelength;
  if (gm.image_passes != 2) {
    ctx.lst.layout(R"~(44X,"FREE SPACE")~");
    return;
  }
  gm.som_refl = cplx(1.0, 0.0);
  if (gm.ground_type == 1) {
    ctx.lst.layout(R"~(42X,"PERFECT GROUND")~");
    return;
  }
  // A negative conductivity stands for the imaginary part of the dielectric constant: -13 becomes
  // 13 / (kEtaOver2Pi * lam), and the next line turns that back into -13. The positive value stays
  // in the model, so later frequencies of a sweep keep the conductivity and not the imaginary
  // part.
  if (gm.ground_sigma < 0.0) gm.ground_sigma = -gm.ground_sigma / (kEtaOver2Pi * lam);
  const cplx eps = cplx(gm.ground_eps, -kEtaOver2Pi * lam * gm.ground_sigma);
  ctx.st.eps_c = eps;
  gm.ground_zrat = cplx(1.0, 0.0) / std::sqrt(eps);
  if (gm.radial_count != 0) {
    gm.screen_const = cplx(0.0, 2367.067 / gm.radial_count);
    gm.screen_len_wl = gm.radial_len / lam;
    gm.screen_rad_n = gm.radial_count * gm.radial_rad / lam;
    ctx.lst.layout(
        R"~(40X,"RADIAL WIRE GROUND SCREEN",/,40X,I5," WIRES",/,40X,"WIRE LENGTH=",F8.2," METERS",/,40X,"WIRE RADIUS=",1P,E10.3," METERS")~",
        {gm.radial_count, gm.radial_len, gm.radial_rad});
    ctx.lst.layout(R"~(40X,"MEDIUM UNDER SCREEN -")~");
  }
  if (gm.ground_type == 2) {
    if (ctx.som.som_r_count(1) == 0) read_sommerfeld(ctx);
    gm.som_refl = (eps - 1.0) / (eps + 1.0);
    const cplx se = ctx.som.som_eps;
    // The grids belong to one dielectric constant, which may differ from the requested one by less
    // than 0.1 percent: 10.005 for 10 passes, 10.02 does not. As eps moves with the wavelength
    // wherever there is conductivity, each fill repeats the test. The negated form also refuses a
    // NaN.
    if (!(std::abs((se - eps) / eps) < 0.001))
      fatal(ctx,
            R"~(/," ERROR IN GROUND PARAMETERS -",/," COMPLEX DIELECTRIC CONSTANT FROM FILE IS",1P,2E12.5,/,32X,"REQUESTED",2E12.5)~",
            {se.real(), se.imag(), eps.real(), eps.imag()});
    ctx.lst.layout(R"~(40X,"FINITE GROUND.  SOMMERFELD SOLUTION")~");
  } else {
    ctx.lst.layout(R"~(40X,"FINITE GROUND.  REFLECTION COEFFICIENT APPROXIMATION")~");
  }
  ctx.lst.layout(
      R"~(40X,"RELATIVE DIELECTRIC CONST.=",F7.3,/,40X,"CONDUCTIVITY=",1P,E10.3," MHOS/METER",/,40X,"COMPLEX DIELECTRIC CONSTANT=",2E12.5)~",
      {gm.ground_eps, gm.ground_sigma, eps.real(), eps.imag()});
}

// The segments lying in the ground plane, once for each structure, at its
// first fill over a ground: the ground is known only from the control
// cards after the geometry, and which segments lie in its plane does not
// depend on its constants.
void ground_plane_check(RunContext& ctx) {
  if (ctx.gnd.image_passes != 2 || ctx.ground_plane_checked == ctx.structures_read) return;
  ctx.ground_plane_checked = ctx.structures_read;
  ground_plane_segments(ctx);
}

void write_ngf(RunContext& ctx) { gfout(ctx); }

// Stage 1, steps taken once per execution: the metre copies of the
// geometry and the storage plan.
void structure_setup(RunContext& ctx) {
  GeometryTable& g = ctx.geo;
  RunState& st = ctx.st;
  st.freq_index = 1;
  // The copy is taken once, while the coordinates are still in metres. frequency_top overwrites
  // them with wavelengths, and a second copy on a later execution would store the scaled values as
  // metres.
  if (g.seg_count > 0 && st.seg_saved == 0) {
    st.seg_saved = 1;
    for (int i = 1; i <= g.seg_count; ++i) {
      st.geo_save_x(i) = g.seg_x(i);
      st.geo_save_y(i) = g.seg_y(i);
      st.geo_save_z(i) = g.seg_z(i);
      st.geo_save_len(i) = g.seg_len(i);
      st.geo_save_rad(i) = g.seg_rad(i);
    }
  }
  if (g.patch_count > 0 && st.patch_saved == 0) {
    st.patch_saved = 1;
    for (int j = 1; j <= g.patch_count; ++j) {
      // Patches occupy the arrays from the top down, patch 1 at array_dim, and have no length to
      // save.
      const int k = g.array_dim + 1 - j;
      st.geo_save_x(k) = g.seg_x(k);
      st.geo_save_y(k) = g.seg_y(k);
      st.geo_save_z(k) = g.seg_z(k);
      st.geo_save_rad(k) = g.seg_rad(k);
    }
  }
  st.freq_start = ctx.run.freq_mhz;
  if (ctx.plan.IMAT == 0)
    fblock(ctx, ctx.plan.cell_neq, ctx.plan.NEQ, ctx.plan.IRESRV, ctx.plan.core_reserve,
           g.sym_flag);
}

// Stage 1 from the frequency top: the frequency of this step of the sweep
// and the structure rescaled to its wavelength.
void frequency_top(RunContext& ctx) {
  GeometryTable& g = ctx.geo;
  RunState& st = ctx.st;
  RunParams& rp = ctx.run;
  // The first step keeps the given frequency. From 10 MHz, a factor of 2 gives 10, 20, 40, each
  // from the one before, while an increment of 5 gives 10, 15, 20, each worked from freq_start so
  // that rounding does not pile up.
  if (st.freq_index > 1) {
    if (st.freq_mode == 1)
      rp.freq_mhz *= st.freq_step;
    else
      rp.freq_mhz = st.freq_start + (st.freq_index - 1) * st.freq_step;
  }
  rp.wavelength = kLightSpeed / rp.freq_mhz;
  st.freq_scale = rp.freq_mhz / kLightSpeed;
  ctx.lst.layout(
      R"~(/,/,/,/,33X,"- - - - - - FREQUENCY - - - - - -",/,/,36X,"FREQUENCY=",1P,E11.4," MHZ",/,36X,"WAVELENGTH=",E11.4," METERS")~",
      {rp.freq_mhz, rp.wavelength});
  ctx.lst.layout(
      R"~(/,/,/,/,20X,"APPROXIMATE INTEGRATION EMPLOYED FOR SEGMENTS MORE THAN",F8.3," WAVELENGTHS APART")~",
      {rp.approx_range});
  if (rp.ek_flag == 1) ctx.lst.layout(R"~(/,20X,"THE EXTENDED THIN WIRE KERNEL WILL BE USED")~");

  // The scale is one over the wavelength. Scaling starts from the metre copies, so no frequency
  // inherits the rounding or the scale of the last.
  const double f = st.freq_scale;
  for (int i = 1; i <= g.seg_count; ++i) {
    g.seg_x(i) = st.geo_save_x(i) * f;
    g.seg_y(i) = st.geo_save_y(i) * f;
    g.seg_z(i) = st.geo_save_z(i) * f;
    g.seg_len(i) = st.geo_save_len(i) * f;
    g.seg_rad(i) = st.geo_save_rad(i) * f;
  }
  for (int j = 1; j <= g.patch_count; ++j) {
    const int k = g.array_dim + 1 - j;
    g.seg_x(k) = st.geo_save_x(k) * f;
    g.seg_y(k) = st.geo_save_y(k) * f;
    g.seg_z(k) = st.geo_save_z(k) * f;
    // For a patch this entry is an area and takes the factor twice: 4 square metres at a
    // wavelength of 2 m become 1.
    g.seg_rad(k) = st.geo_save_rad(k) * f * f;
  }
  // Comes after the scaling, because the shortest-segment test compares lengths in wavelengths.
  check_frequency(ctx);
  st.run_stage = 2;
}

// Stage 2: loads, environment, fill and factorisation.
void fill_and_factor(RunContext& ctx) {
  ctx.lst.layout(R"~(/,/,/,30X," - - - STRUCTURE IMPEDANCE LOADING - - -")~");
  if (ctx.lds.load_count != 0)
    load(ctx);
  else if (ctx.lds.ngf_load_flag == 0)
    ctx.lst.layout(R"~(/,35X,"THIS STRUCTURE IS NOT LOADED")~");
  else
    ctx.lst.layout(R"~(/,35X," LOADING ONLY IN N.G.F. SECTION")~");
  ctx.lst.layout(R"~(/,/,/,34X,"- - - ANTENNA ENVIRONMENT - - -",/)~");
  ground_constants(ctx);
  ground_plane_check(ctx);

  const StoragePlan& pl = ctx.plan;
  if (pl.ICASX != 0) {
    // With nothing new beside the N.G.F. part the file's factors serve as
    // they are; the field routines that follow (slope sources, near
    // fields) still take their interaction distance and kernel from the
    // fill stage.
    if (pl.NEQ2 == 0) {
      ctx.fw.sb.approx_dist = ctx.run.approx_range;
      ctx.fw.sb.ext_kernel = ctx.run.ek_flag;
    } else {
      MatrixStore& ms = ctx.mat;
      const GeometryTable& g = ctx.geo;
      // The blocks lie at planned offsets in the one core matrix, so cmngf and facgf work on
      // shared storage and depend on offsets that keep the blocks apart.
      Span<cplx> core = span(ms.core_matrix);
      Span<cplx> B = core.from(pl.ngf_b_off), C = core.from(pl.ngf_c_off),
                 D = core.from(pl.ngf_d_off), W = core.from(pl.ngf_work_off);
      const double t0 = timer_sec();
      cmngf(ctx, ctx.fw, B, C, D, pl.brow_blk_rows, pl.NEQ, pl.NEQ2, ctx.run.approx_range,
            ctx.run.ek_flag);
      const double t1 = timer_sec();
      facgf(ctx, core, B, C, D, W, span(ms.pivots), span(ms.elim_pivots), g.cell_seg_count,
            g.ngf_seg_count, g.cell_patch_count, g.ngf_patch_count, pl.NEQ, pl.NEQ2);
      const double factor = timer_sec() - t1;
      ctx.lst.layout(
          R"~(/,/,/,32X,"- - - MATRIX TIMING - - -",/,/,24X,"FILL=",F10.4," SEC.,  FACTOR=",F10.4," SEC.")~",
          {t1 - t0, factor});
    }
  } else {
    const double t0 = timer_sec();
    cm_fill(ctx, pl.NEQ, ctx.run.approx_range, ctx.run.ek_flag);
    const double fill = timer_sec() - t0;
    const double t1 = timer_sec();
    factrs(ctx, pl.cell_neq, pl.NEQ);
    const double factor = timer_sec() - t1;
    ctx.lst.layout(
        R"~(/,/,/,32X,"- - - MATRIX TIMING - - -",/,/,24X,"FILL=",F10.4," SEC.,  FACTOR=",F10.4," SEC.")~",
        {fill, factor});
  }
  step_lines_summary(ctx);
  ctx.st.run_stage = 3;
  // New factors make the network solution of the old matrix stale. solve_and_report sets the flag
  // again after netwk, so further angles at this frequency find it at 1.
  ctx.net.net_solved = 0;
}

// Stage 3 for one incidence angle: right-hand side, solution, reports.
void solve_and_report(RunContext& ctx) {
  RunState& st = ctx.st;
  Excitation& ex = ctx.exc;
  const int type = ex.exc_type;
  const double lam = ctx.run.wavelength;
  if (!(type <= 0 || type == 5)) {
    if (st.pt_flag <= 0 || type == 4) ctx.lst.layout(R"~(/,/,/,40X,"- - - EXCITATION - - -")~");
    ex.exc_params(4) = st.inc_dtheta * kDegToRad;
    ex.exc_params(5) = st.inc_dphi * kDegToRad;
    // For the current source the angle fields carry other things: inc_theta, inc_phi and inc_eta
    // are x, y and z in metres, and the two increments are its direction in degrees, converted
    // above. The moment is divided by the wavelength squared, so 8 at 2 m gives 2.
    if (!is_plane_wave(type)) {
      ex.exc_params(1) = st.inc_theta / lam;
      ex.exc_params(2) = st.inc_phi / lam;
      ex.exc_params(3) = st.inc_eta / lam;
      ex.exc_params(6) = ex.exc_f6 / (lam * lam);
      ctx.lst.layout(
          R"~(/,31X,"POSITION (METERS)",14X,"ORIENTATION (DEG)=",/,28X,"X",12X,"Y",12X,"Z",10X,"ALPHA",5X,"BETA",4X,"DIPOLE MOMENT",/,/,4X,"CURRENT SOURCE",1X,3(3X,F10.5),1X,2(3X,F7.2),4X,F8.3)~",
          {st.inc_theta, st.inc_phi, st.inc_eta, st.inc_dtheta, st.inc_dphi, ex.exc_f6});
    } else {
      ex.exc_params(1) = st.inc_theta * kDegToRad;
      ex.exc_params(2) = st.inc_phi * kDegToRad;
      ex.exc_params(3) = st.inc_eta * kDegToRad;
      ex.exc_params(6) = ex.exc_f6;
      if (st.pt_flag <= 0) {
        static const char* const kName[3] = {"LINEAR", " RIGHT", " LEFT "};
        ctx.lst.layout(
            R"~(/,4X,"PLANE WAVE",4X,"THETA=",F7.2," DEG,  PHI=",F7.2," DEG,  ETA=",F7.2," DEG,  TYPE -",A6,"=  AXIAL RATIO=",F6.3)~",
            {st.inc_theta, st.inc_phi, st.inc_eta, kName[type - 1], ex.exc_f6});
      }
    }
  }
  set_excitation(ctx, ctx.fw, ex.exc_params, type, ctx.sol.cur_vec);
  if (ctx.net.net_count != 0 && st.inc_count == 1) network_data_table(ctx);
  if (st.inc_count > 1 && st.pt_flag > 0) ctx.net.net_quiet = 1;
  netwk(ctx, ctx.fw);
  ctx.net.net_solved = 1;
  current_reports(ctx);
  st.run_stage = 4;
  if (ctx.cp.cp_count > 0) couple(ctx, ctx.sol.cur_vec, lam);
  step_lines_summary(ctx);
}

// Steps to the next incidence angle; false when the loop is done.
bool next_angle(RunContext& ctx) {
  // Theta runs fastest: three theta and two phi values give six solutions. inc_count goes on
  // through all of them and serves as the index into the pattern store; run_stages sets it back to
  // 1 for the next frequency.
  RunState& st = ctx.st;
  st.inc_theta += st.inc_dtheta;
  ++st.inc_count;
  ++st.inc_ith;
  if (st.inc_ith <= st.inc_ntheta) return true;
  st.inc_phi += st.inc_dphi;
  st.inc_theta = st.inc_theta0;
  st.inc_ith = 1;
  ++st.inc_iph;
  if (st.inc_iph <= st.inc_nphi) return true;
  st.inc_phi = st.inc_phi0;
  st.inc_iph = 1;
  if (st.pt_flag >= 2) receiving_pattern_table(ctx);
  return false;
}

void end_blank(RunContext& ctx) { ctx.lst.layout("/,/,/,/,/"); }

}  // namespace

// A positive frequency is not enough: 1E-310 MHz makes the wavelength overflow. The wavelength and
// its inverse both scale the structure, so neither may come out as zero, nor the wavelength as
// infinite.
bool frequency_meaningful(double freq_mhz) {
  return std::isfinite(freq_mhz) && freq_mhz > 0.0 && std::isfinite(kLightSpeed / freq_mhz) &&
         kLightSpeed / freq_mhz > 0.0 && freq_mhz / kLightSpeed > 0.0;
}

void check_frequency(RunContext& ctx) {
  const double f = ctx.run.freq_mhz;
  if (!frequency_meaningful(f))
    fatal(ctx, R"~(/," ERROR - FREQUENCY",1P,E13.5," MHZ IS NOT A POSITIVE FINITE FREQUENCY")~", {f});
  const GeometryTable& g = ctx.geo;
  int shortest = 0;  // the shortest segment, or the first whose length is no number
  // The negated comparison lets a NaN length win, and the loop stops as soon as one does, so a
  // later ordinary length cannot replace it. Among equal lengths the first is kept.
  for (int i = 1; i <= g.seg_count && !(shortest != 0 && std::isnan(g.seg_len(shortest))); ++i)
    if (shortest == 0 || !(g.seg_len(i) >= g.seg_len(shortest))) shortest = i;
  if (shortest != 0 && !(g.seg_len(shortest) >= kShortestSegmentWl))
    fatal(ctx,
          R"~(/," ERROR - SEGMENT",I6," IS",1P,E12.5," WAVELENGTHS LONG AT THIS FREQUENCY: BELOW",E10.3," WAVELENGTHS THE MATRIX IS SINGULAR TO WORKING PRECISION")~",
          {shortest, g.seg_len(shortest), kShortestSegmentWl});
}

void run_stages(RunContext& ctx, const StageRequest& req) {
  RunState& st = ctx.st;
  if (req.ngf_only) {
    write_ngf(ctx);
    return;
  }
  int s = req.first_stage < 1 ? 1 : req.first_stage;
  // The matrix has already been filled and factored at this point, so the request is met by
  // writing alone.
  if ((req.write_ngf || req.last_stage <= 2) && s >= 3) {
    write_ngf(ctx);
    return;
  }
  // A request that ends with the near field must still enter stage 4, even when that stage was
  // passed before.
  if (req.last_stage == 4 && s > 4) s = 4;
  // The currents left by a sweep over several incidence angles are those
  // of its last angle: a later pattern or near field starts the angles
  // again from the first.
  const long long angles = static_cast<long long>(st.inc_ntheta > 1 ? st.inc_ntheta : 1) *
                           (st.inc_nphi > 1 ? st.inc_nphi : 1);
  if (s >= 4 && is_plane_wave(ctx.exc.exc_type) && angles > 1) s = 3;

  // Stands outside the loop because it sets freq_index to 1 and takes freq_start anew, which would
  // restart the sweep at each step.
  if (s <= 1) structure_setup(ctx);
  for (;;) {
    if (s <= 1) frequency_top(ctx);
    if (s <= 2) {
      fill_and_factor(ctx);
      if (req.write_ngf || req.last_stage <= 2) {
        write_ngf(ctx);
        return;
      }
    }
    if (s <= 3) {
      check_segment_refs(ctx);
      ctx.net.net_quiet = 0;
      st.inc_count = 1;
      st.inc_ith = 1;
      st.inc_iph = 1;
      st.inc_theta = st.inc_theta0;
      st.inc_phi = st.inc_phi0;
    }
    bool skip_to_step3 = false;
    for (;;) {
      bool patterns = true;
      if (s <= 3) {
        solve_and_report(ctx);
        // A plain execution computes no fields. With sources other than plane waves there is one
        // solution per frequency: a single frequency ends here, while a sweep leaves by the break
        // and passes over the reset of far_mode. Plane waves go on to the next angle.
        if (req.plain_xq) {
          patterns = false;
          if (!is_plane_wave(ctx.exc.exc_type)) {
            if (st.freq_count == 1) {
              end_blank(ctx);
              return;
            }
            skip_to_step3 = true;
            break;
          }
        }
      }
      if (patterns) {
        if (s <= 4) {
          st.run_stage = 5;
          if (ctx.nf.nf_coord != -1) {
            nfpat(ctx);
            step_lines_summary(ctx);
            if (st.freq_index == st.freq_count) ctx.nf.nf_coord = -1;
          }
          if (st.freq_count == 1 && req.last_stage == 4) {
            end_blank(ctx);
            return;
          }
        }
        if (ctx.rp.far_mode != -1) {
          ctx.pwr.pat_input_power = ctx.pwr.input_power;
          ctx.pwr.pat_network_loss = ctx.pwr.network_loss;
          rdpat(ctx);
          step_lines_summary(ctx);
        }
      }
      // The order of the test matters: next_angle changes the angle state and is called for plane
      // waves alone.
      if (!is_plane_wave(ctx.exc.exc_type) || !next_angle(ctx)) break;
      s = 3;
    }
    if (!skip_to_step3) {
      // The far-field request lasts through the sweep and is cleared after its final frequency, so
      // a later execution does not repeat it.
      if (st.freq_index == st.freq_count) ctx.rp.far_mode = -1;
      if (st.freq_count == 1) {
        end_blank(ctx);
        return;
      }
    }
    ++st.freq_index;
    ctx.lst.flush();
    // A new frequency changes the wavelength, so the next pass starts from stage 1 with new
    // scaling, fill and factors, but without structure_setup.
    if (st.freq_index <= st.freq_count) {
      s = 1;
      continue;
    }
    if (st.imp_norm_mode != 0) input_impedance_table(ctx);
    // The impedance table above still needs freq_count, so the sweep is reduced to a single
    // frequency after it.
    st.freq_index = 1;
    st.freq_count = 1;
    return;
  }
}

}  // namespace kov
