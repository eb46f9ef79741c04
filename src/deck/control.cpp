// The program-control cards.  Each card either sets a part of the run
// state (frequency, loads, ground, sources, networks, output selections)
// or asks for an execution.  Two words of state tie the cards together:
// `last_card`, the kind of the last card that sets it, decides whether an
// LD, EX, NT/TL or CP card extends its list or starts a new one; and
// `run_stage`, the first stage the next execution must run, which the
// parameter cards lower to the stage whose results they invalidate.
#include "deck/control.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <string>

#include "common/runend.h"
#include "common/card_range.h"
#include "common/cards.h"
#include "geometry/geometry.h"
#include "solver/ngf.h"

namespace kov {

namespace {

// Kinds of card in `last_card`.
constexpr int32_t kFreqKind = 1;  // FR, KH, EK
constexpr int32_t kCpKind = 2;
constexpr int32_t kLdKind = 3;
constexpr int32_t kGnKind = 4;
constexpr int32_t kExKind = 5;
constexpr int32_t kNetKind = 6;  // NT, TL
constexpr int32_t kPlainXqKind = 7;
constexpr int32_t kNearKind = 8;  // NE, NH
constexpr int32_t kGdKind = 9;
constexpr int32_t kRpKind = 10;
constexpr int32_t kLateXqKind = 11;  // XQ after a card of kind above 7
constexpr int32_t kWgKind = 12;

constexpr int kMaxSources = 30;
constexpr int kMaxNetworks = 30;
constexpr int kMaxPorts = 5;

[[noreturn]] void fatal(RunContext& ctx, const char* layout, const std::vector<FVal>& vals = {}) {
  ctx.lst.layout(layout, vals);
  end_run(1);
}

void lower_stage(RunContext& ctx, int32_t s) { ctx.st.run_stage = std::min(ctx.st.run_stage, s); }

bool ngf_in_use(const RunContext& ctx) { return ctx.plan.ICASX != 0; }

void refuse_with_ngf(RunContext& ctx) {
  if (ngf_in_use(ctx))
    fatal(ctx, "/,' ERROR - ',A2,' CARD IS NOT ALLOWED WITH N.G.F.'", {ctx.st.card_label});
}

void open_plot_file(RunContext& ctx) {
  if (ctx.plot.is_open()) return;
  if (!ctx.plot.open_write("PLTDAT.KOV")) ctx.plot.open_failed(errno);
}

void card_fr(RunContext& ctx) {
  RunState& st = ctx.st;
  refuse_with_ngf(ctx);
  // Every frequency of the sweep must stay above zero: the wavelength is
  // 299.8 / f and the structure is scaled by f.
  const int32_t count = st.card_i2 == 0 ? 1 : st.card_i2;
  if (count < 0) fatal(ctx, "' ERROR - NUMBER OF FREQUENCIES MUST NOT BE NEGATIVE'");
  const double f1 = st.card_f1, step = st.card_f2;
  bool positive = f1 > 0.0;
  if (positive && count > 1) {
    if (st.card_i1 == 1)
      positive = step > 0.0;
    else
      positive = f1 + (count - 1) * step > 0.0;
  }
  if (!positive) fatal(ctx, "' ERROR - FREQUENCY MUST BE GREATER THAN ZERO'");
  // Both ends of the sweep must also give a finite wavelength and scale
  // factor: a subnormal or an overflowing frequency would scale the whole
  // structure to zero or to infinity.
  double last = f1;
  if (count > 1) last = st.card_i1 == 1 ? f1 * std::pow(step, count - 1) : f1 + (count - 1) * step;
  const auto usable = [](double f) { return std::isfinite(f) && std::isfinite(299.8 / f); };
  if (!usable(f1) || !usable(last)) fatal(ctx, "' ERROR - FREQUENCY OUT OF RANGE'");

  st.freq_mode = st.card_i1;
  st.freq_count = count;
  ctx.run.freq_mhz = f1;
  st.freq_step = step;
  if (st.imp_norm_mode == 1) st.imp_norm = 0.0;
  st.last_card = kFreqKind;
  st.run_stage = 1;
}

void card_ld(RunContext& ctx) {
  RunState& st = ctx.st;
  LoadSet& ld = ctx.lds;
  bool store = true;
  if (st.last_card != kLdKind) {
    ld.load_count = 0;
    lower_stage(ctx, 2);
    // LD -1 opening a list only clears the loads.
    if (st.card_i1 == -1) store = false;
  }
  st.last_card = kLdKind;
  if (!store) return;
  // A card added to a list that an execution (XQ with I1 > 0) has already
  // used changes the matrix too: it must be filled again.
  lower_stage(ctx, 2);
  if (ld.load_count + 1 > ctx.geo.array_dim)
    fatal(ctx, "/,/,/,10X,'NUMBER OF LOADING CARDS EXCEEDS STORAGE ALLOTTED'");
  const int32_t k = ++ld.load_count;
  ld.ld_type(k) = st.card_i1;
  ld.ld_tag(k) = st.card_i2;
  ld.ld_first(k) = st.card_i3;
  ld.ld_last(k) = st.card_i4 == 0 ? st.card_i3 : st.card_i4;
  ld.ld_f1(k) = st.card_f1;
  ld.ld_f2(k) = st.card_f2;
  ld.ld_f3(k) = st.card_f3;
  if (ld.ld_last(k) < ld.ld_first(k)) {
    fatal(ctx,
          "/,/,/,10X,'DATA FAULT ON LOADING CARD NO.=',I5,5X,'ITAG STEP1=',I5,"
          "'  IS GREATER THAN ITAG STEP2=',I5",
          {k, st.card_i3, st.card_i4});
  }
}

void card_gn(RunContext& ctx) {
  RunState& st = ctx.st;
  GroundModel& g = ctx.gnd;
  refuse_with_ngf(ctx);
  if (st.card_i1 < -1 || st.card_i1 > 2) fatal(ctx, "' ERROR - GN CARD TYPE MUST BE -1 TO 2'");
  // A GN card describes the whole ground: whatever it does not give (the
  // screen of a ground without radial wires, the second medium of a
  // screened ground, the constants derived for an earlier finite ground)
  // goes back to its start value, so that nothing of an earlier ground is
  // read under this one.  The fill derives the constants of a finite
  // ground again; a perfect ground keeps the ratio 1 of no ground wave.
  if (st.card_i1 == -1) {
    g = GroundModel{};
  } else {
    // A finite ground of zero permittivity and zero conductivity has no
    // reflection coefficient (its wave impedance divides by zero).
    if (st.card_i1 != 1 && st.card_f1 == 0.0 && st.card_f2 == 0.0)
      fatal(ctx, "' ERROR - GN CARD FINITE GROUND NEEDS A DIELECTRIC CONSTANT OR A CONDUCTIVITY'");
    g = GroundModel{};
    g.ground_type = st.card_i1;
    g.ground_eps = st.card_f1;
    g.ground_sigma = st.card_f2;
    g.radial_count = st.card_i2;
    g.image_passes = 2;
    if (st.card_i2 == 0) {
      g.cliff_eps = st.card_f3;
      g.cliff_sigma = st.card_f4;
      g.cliff_edge = st.card_f5;
      g.cliff_height = st.card_f6;
    } else {
      if (st.card_i1 == 2)
        fatal(ctx,
              "' RADIAL WIRE G. S. APPROXIMATION MAY NOT BE USED WITH SOMMERFELD GROUND OPTION'");
      // The screen's surface impedance takes the logarithm of the wires'
      // spacing over their radius: a screen needs wires of some thickness.
      if (st.card_i2 < 0)
        fatal(ctx, "' ERROR - GN CARD NUMBER OF RADIAL WIRES MUST NOT BE NEGATIVE'");
      if (st.card_f4 <= 0.0)
        fatal(ctx, "' ERROR - GN CARD RADIAL WIRE RADIUS MUST BE GREATER THAN ZERO'");
      g.radial_len = st.card_f3;
      g.radial_rad = st.card_f4;
    }
  }
  st.last_card = kGnKind;
  lower_stage(ctx, 2);
}

void card_ex(RunContext& ctx) {
  RunState& st = ctx.st;
  Excitation& ex = ctx.exc;
  if (st.card_i1 < 0 || st.card_i1 > 5) fatal(ctx, "' ERROR - EX CARD TYPE MUST BE 0 TO 5'");
  if (st.last_card != kExKind) {
    st.imp_norm_mode = 0;
    ex.vsrc_count = 0;
    ex.qdsrc_count = 0;
    lower_stage(ctx, 3);
  }
  st.last_card = kExKind;
  // Also a card added to a list that an execution (XQ with I1 > 0) has
  // already used: the currents of that execution are stale.
  lower_stage(ctx, 3);
  ctx.net.asym_print = st.card_i4 / 10;

  if (st.card_i1 >= 1 && st.card_i1 <= 4) {
    // Plane wave or current element: one incidence request, no sources.
    if (ex.exc_type == 0 || ex.exc_type == 5) ctx.net.net_solved = 0;
    st.inc_theta = st.inc_theta0 = st.card_f1;
    st.inc_phi = st.inc_phi0 = st.card_f2;
    st.inc_eta = st.card_f3;
    st.inc_dtheta = st.card_f4;
    st.inc_dphi = st.card_f5;
    ex.exc_f6 = st.card_f6;
    st.inc_ntheta = st.card_i2;
    st.inc_nphi = st.card_i3;
    ex.vsrc_count = 0;
    ex.qdsrc_count = 0;
    ex.exc_type = st.card_i1;
    return;
  }

  // Voltage source: applied field (type 0) or slope discontinuity (type 5).
  ex.exc_type = st.card_i1;
  ctx.net.net_solved = 0;
  int32_t& count = st.card_i1 == 0 ? ex.vsrc_count : ex.qdsrc_count;
  if (count + 1 > kMaxSources)
    fatal(ctx, "/,/,/,10X,'NUMBER OF EXCITATION CARDS EXCEEDS STORAGE ALLOTTED'");
  const int32_t seg = isegno(ctx, st.card_i2, st.card_i3);
  cplx volt(st.card_f1, st.card_f2);
  if (std::abs(volt) < 1.0e-20) volt = cplx(1.0, 0.0);
  ++count;
  if (st.card_i1 == 0) {
    ex.vsrc_seg(count) = seg;
    ex.vsrc_volt(count) = volt;
  } else {
    ex.qdsrc_seg(count) = seg;
    ex.qdsrc_volt(count) = volt;
  }
  st.imp_norm = st.card_f3;
  st.imp_norm_mode = st.card_i4 - 10 * (st.card_i4 / 10);
  if (st.imp_norm_mode == 1 && st.card_f3 > 0.0) st.imp_norm_mode = 2;
}

void card_net(RunContext& ctx, bool is_tl) {
  RunState& st = ctx.st;
  NetworkTable& net = ctx.net;
  bool store = true;
  if (st.last_card != kNetKind) {
    net.net_solved = 0;
    net.net_count = 0;
    lower_stage(ctx, 3);
    if (st.card_i2 == -1) store = false;
  }
  st.last_card = kNetKind;
  if (!store) return;
  // A network added to a list that an execution (XQ with I1 > 0) has
  // already used: the network matrix and the currents are stale.
  net.net_solved = 0;
  lower_stage(ctx, 3);
  if (net.net_count + 1 > kMaxNetworks)
    fatal(ctx, "/,/,/,10X,'NUMBER OF NETWORK CARDS EXCEEDS STORAGE ALLOTTED'");
  // A line of zero impedance has no admittance matrix.
  if (is_tl && st.card_f1 == 0.0)
    fatal(ctx, "' ERROR - TL CARD CHARACTERISTIC IMPEDANCE MUST NOT BE ZERO'");
  const int32_t seg1 = isegno(ctx, st.card_i1, st.card_i2);
  const int32_t seg2 = isegno(ctx, st.card_i3, st.card_i4);
  const int32_t k = ++net.net_count;
  net.net_type(k) = is_tl ? 2 : 1;
  net.net_seg1(k) = seg1;
  net.net_seg2(k) = seg2;
  net.net_p1(k) = st.card_f1;
  net.net_p2(k) = st.card_f2;
  net.net_p3(k) = st.card_f3;
  net.net_p4(k) = st.card_f4;
  net.net_p5(k) = st.card_f5;
  net.net_p6(k) = st.card_f6;
  if (is_tl && st.card_f1 <= 0.0) {  // a crossed line
    net.net_type(k) = 3;
    net.net_p1(k) = -st.card_f1;
  }
}

// PT and PQ: a selection of segments for the current or charge table.
void select_segments(const RunState& st, int32_t& flag, int32_t& tag, int32_t& first,
                     int32_t& last) {
  flag = st.card_i1;
  tag = st.card_i2;
  first = st.card_i3;
  last = st.card_i4;
  if (st.card_i3 == 0 && st.card_i1 != -1) flag = -2;
  if (st.card_i4 == 0) last = st.card_i3;
}

void execute(RunContext& ctx, const ExecDecision& d) {
  ctx.st.last_card = d.last_card;
  if (d.run) run_stages(ctx, d.req);
}

void card_xq(RunContext& ctx) {
  RunState& st = ctx.st;
  ExecDecision d = decide_execution(ExecCard::XQ, st.card_i1, st.last_card, st.freq_count,
                                    st.run_stage);
  if (st.card_i1 != 0) default_pattern(ctx.rp, st.card_i1);
  execute(ctx, d);
}

// A field that steps a point or an angle through a loop: the first value
// F, the step S and the count N, whose last value F + (N - 1) S must stay
// within range; the message names the card and its three fields.
void check_steps(RunContext& ctx, double start, double step, int32_t count, const char* fields) {
  if (steps_in_range(start, step, count)) return;
  fatal(ctx, "' ERROR - ',A2,' CARD ',A,' IS OUT OF RANGE'", {ctx.st.card_label, fields});
}

void card_near(RunContext& ctx, bool magnetic) {
  RunState& st = ctx.st;
  NearGrid& nf = ctx.nf;
  check_steps(ctx, st.card_f1, st.card_f4, st.card_i2, "F1 + (I2 - 1) * F4");
  check_steps(ctx, st.card_f2, st.card_f5, st.card_i3, "F2 + (I3 - 1) * F5");
  check_steps(ctx, st.card_f3, st.card_f6, st.card_i4, "F3 + (I4 - 1) * F6");
  nf.nf_kind = magnetic ? 1 : 0;
  nf.nf_coord = st.card_i1;
  nf.nf_nx = st.card_i2;
  nf.nf_ny = st.card_i3;
  nf.nf_nz = st.card_i4;
  nf.nf_x0 = st.card_f1;
  nf.nf_y0 = st.card_f2;
  nf.nf_z0 = st.card_f3;
  nf.nf_dx = st.card_f4;
  nf.nf_dy = st.card_f5;
  nf.nf_dz = st.card_f6;
  if (st.last_card == kNearKind && st.freq_count != 1) {
    ctx.lst.layout(
        "/,/,/,10X,'WHEN MULTIPLE FREQUENCIES ARE REQUESTED, ONLY ONE NEAR FIELD CARD CAN BE "
        "USED -',/,10X,'LAST CARD READ IS USED'");
  }
  execute(ctx, decide_execution(ExecCard::NE, 0, st.last_card, st.freq_count, st.run_stage));
}

void card_gd(RunContext& ctx) {
  RunState& st = ctx.st;
  ctx.gnd.cliff_eps = st.card_f1;
  ctx.gnd.cliff_sigma = st.card_f2;
  ctx.gnd.cliff_edge = st.card_f3;
  ctx.gnd.cliff_height = st.card_f4;
  st.last_card = kGdKind;
}

void card_rp(RunContext& ctx) {
  RunState& st = ctx.st;
  if (st.card_i1 < 0 || st.card_i1 > 6) fatal(ctx, "' ERROR - RP CARD MODE MUST BE 0 TO 6'");
  // The angles (or, for the fields near the ground, the heights) of the
  // grid; the range F5 is checked against the wavelength by the pattern.
  check_steps(ctx, st.card_f1, st.card_f3, st.card_i2, "F1 + (I2 - 1) * F3");
  check_steps(ctx, st.card_f2, st.card_f4, st.card_i3, "F2 + (I3 - 1) * F4");
  pattern_request(ctx.rp, st);
  execute(ctx, decide_execution(ExecCard::RP, 0, st.last_card, st.freq_count, st.run_stage));
}

void card_kh(RunContext& ctx) {
  RunState& st = ctx.st;
  if (!(st.card_f1 > 0.0)) fatal(ctx, "' ERROR - KH CARD RANGE MUST BE GREATER THAN ZERO'");
  ctx.run.approx_range = st.card_f1;
  st.last_card = kFreqKind;
  lower_stage(ctx, 2);
}

void card_ek(RunContext& ctx) {
  RunState& st = ctx.st;
  ctx.run.ek_flag = st.card_i1 == -1 ? 0 : 1;
  st.last_card = kFreqKind;
  lower_stage(ctx, 2);
}

void card_wg(RunContext& ctx) {
  RunState& st = ctx.st;
  if (ngf_in_use(ctx)) fatal(ctx, "' ERROR - N.G.F. IN USE.  CANNOT WRITE NEW N.G.F.'");
  // Found out now, not after the fill and factorisation.
  ngf_file_check(ctx);
  ctx.plan.core_reserve = ctx.plan.IRESRV / 2;
  execute(ctx, decide_execution(ExecCard::WG, 0, st.last_card, st.freq_count, st.run_stage));
}

void card_cp(RunContext& ctx) {
  RunState& st = ctx.st;
  CouplingPorts& cp = ctx.cp;
  if (st.last_card != kCpKind) cp.cp_count = 0;
  cp.cp_done = 0;
  st.last_card = kCpKind;
  if (st.card_i2 == 0) return;
  const int32_t adding = st.card_i4 != 0 ? 2 : 1;
  if (cp.cp_count + adding > kMaxPorts)
    fatal(ctx, "/,' NUMBER OF SEGMENTS IN COUPLING CALCULATION (CP) EXCEEDS LIMIT'");
  ++cp.cp_count;
  cp.cp_tag(cp.cp_count) = st.card_i1;
  cp.cp_seg(cp.cp_count) = st.card_i2;
  if (st.card_i4 != 0) {
    ++cp.cp_count;
    cp.cp_tag(cp.cp_count) = st.card_i3;
    cp.cp_seg(cp.cp_count) = st.card_i4;
  }
}

void card_pl(RunContext& ctx) {
  RunState& st = ctx.st;
  if (st.card_i1 < 0 || st.card_i1 > 3) fatal(ctx, "' ERROR - PL CARD MODE MUST BE 0 TO 3'");
  ctx.plt.plot_mode = st.card_i1;
  ctx.plt.plot_i2 = st.card_i2;
  ctx.plt.plot_i3 = st.card_i3;
  ctx.plt.plot_i4 = st.card_i4;
  open_plot_file(ctx);
}

}  // namespace

void default_pattern(PatternRequest& rp, int32_t i1) {
  rp.far_mode = 0;
  rp.rp_ntheta = 91;
  rp.rp_nphi = 1;
  rp.rp_theta0 = 0.0;
  rp.rp_dtheta = 1.0;
  rp.rp_phi0 = 0.0;
  rp.rp_dphi = 0.0;
  rp.rp_range = 0.0;
  rp.rp_axis = rp.rp_norm = rp.rp_gain_kind = rp.rp_avg = 0;
  if (i1 == 2) rp.rp_phi0 = 90.0;
  if (i1 == 3) {
    rp.rp_nphi = 2;
    rp.rp_dphi = 90.0;
  }
}

void pattern_request(PatternRequest& rp, const RunState& st) {
  rp.far_mode = st.card_i1;
  rp.rp_ntheta = st.card_i2 == 0 ? 1 : st.card_i2;
  rp.rp_nphi = st.card_i3 == 0 ? 1 : st.card_i3;
  // I4 holds four option digits: axis, normalisation, gain kind, average.
  const int32_t opt = st.card_i4;
  rp.rp_avg = opt % 10;
  rp.rp_gain_kind = (opt / 10) % 10;
  rp.rp_norm = (opt / 100) % 10;
  rp.rp_axis = opt / 1000;
  if (rp.rp_axis != 0) rp.rp_axis = 1;
  if (rp.rp_gain_kind != 0) rp.rp_gain_kind = 1;
  // An average gain needs a surface of directions, not a cut.
  if (rp.rp_ntheta < 2 || rp.rp_nphi < 2 || rp.far_mode == 1) rp.rp_avg = 0;
  rp.rp_theta0 = st.card_f1;
  rp.rp_phi0 = st.card_f2;
  rp.rp_dtheta = st.card_f3;
  rp.rp_dphi = st.card_f4;
  rp.rp_range = st.card_f5;
  rp.rp_gain_norm = st.card_f6;
}

ExecDecision decide_execution(ExecCard card, int32_t i1, int32_t last_card, int32_t freq_count,
                              int32_t run_stage) {
  ExecDecision d;
  d.last_card = last_card;
  d.req.first_stage = run_stage;
  d.req.last_stage = 5;
  switch (card) {
    case ExecCard::XQ:
      if (i1 == 0) {
        // Right after a pattern request, or (with one frequency) after any
        // card that already ran its execution, a plain XQ has nothing to do.
        if (last_card == kRpKind || (freq_count == 1 && last_card > kPlainXqKind)) return d;
        d.last_card = last_card > kPlainXqKind ? kLateXqKind : kPlainXqKind;
        d.req.plain_xq = d.last_card == kPlainXqKind;
      }
      d.run = true;
      break;
    case ExecCard::RP:
      d.last_card = kRpKind;
      d.run = true;
      break;
    case ExecCard::NE:
      d.last_card = kNearKind;
      // With a sweep the request waits for the next execution.
      if (freq_count != 1) return d;
      d.req.first_stage = std::min(run_stage, 4);
      d.req.last_stage = 4;
      d.run = true;
      break;
    case ExecCard::WG:
      d.last_card = kWgKind;
      d.req.write_ngf = true;
      if (run_stage <= 2) {
        d.req.last_stage = 2;
      } else {
        // The matrix is factored already: only the file is written.
        d.req.last_stage = run_stage;
        d.req.ngf_only = true;
      }
      d.run = true;
      break;
  }
  return d;
}

CardResult control_card(RunContext& ctx) {
  RunState& st = ctx.st;
  const std::string& lab = st.card_label;
  if (lab == "FR") {
    card_fr(ctx);
  } else if (lab == "LD") {
    card_ld(ctx);
  } else if (lab == "GN") {
    card_gn(ctx);
  } else if (lab == "EX") {
    card_ex(ctx);
  } else if (lab == "NT") {
    card_net(ctx, false);
  } else if (lab == "TL") {
    card_net(ctx, true);
  } else if (lab == "PT") {
    select_segments(st, st.pt_flag, st.pt_tag, st.pt_first, st.pt_last);
  } else if (lab == "PQ") {
    select_segments(st, st.pq_flag, st.pq_tag, st.pq_first, st.pq_last);
  } else if (lab == "XQ") {
    card_xq(ctx);
  } else if (lab == "NE") {
    card_near(ctx, false);
  } else if (lab == "NH") {
    card_near(ctx, true);
  } else if (lab == "GD") {
    card_gd(ctx);
  } else if (lab == "RP") {
    card_rp(ctx);
  } else if (lab == "KH") {
    card_kh(ctx);
  } else if (lab == "EK") {
    card_ek(ctx);
  } else if (lab == "NX") {
    release_arrays(ctx);
    return CardResult::NewStructure;
  } else if (lab == "WG") {
    card_wg(ctx);
  } else if (lab == "CP") {
    card_cp(ctx);
  } else if (lab == "PL") {
    card_pl(ctx);
  } else if (lab == "EN") {
    return CardResult::End;
  } else {
    fatal(ctx, "/,/,/,10X,'FAULTY DATA CARD LABEL AFTER GEOMETRY SECTION'");
  }
  return CardResult::Next;
}

CardResult card_loop(RunContext& ctx) {
  RunState& st = ctx.st;
  for (;;) {
    read_ctrl_card(ctx, st.card_label, st.card_i1, st.card_i2, st.card_i3, st.card_i4, st.card_f1,
                   st.card_f2, st.card_f3, st.card_f4, st.card_f5, st.card_f6);
    ++st.card_count;
    ctx.lst.layout("1X,'***** DATA CARD NO.',I3,3X,A2,1X,I3,3(1X,I5),6(1X,1P,E12.5)",
                   {st.card_count, st.card_label, st.card_i1, st.card_i2, st.card_i3, st.card_i4,
                    st.card_f1, st.card_f2, st.card_f3, st.card_f4, st.card_f5, st.card_f6});
    const CardResult r = control_card(ctx);
    if (r != CardResult::Next) return r;
  }
}

}  // namespace kov
