/*
 * Couples two-port networks and transmission lines to the solved structure by a small system of
 * its own, then reports voltage, current and power at the ports. Ports without a source get an
 * unknown voltage and an equation; ports with a source have a known voltage and feed the right
 * side. netwk builds and factors that system unless ctx.net is marked as solved, solves once
 * without the port voltages, corrects the excitation with them and solves again. Matrix, pivots,
 * right sides and port lists stay in ctx.net, where the table code reads them after the solution.
 */
#include "results/network.h"
#include "common/constants.h"

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "common/runend.h"
#include "results/cur_coef.h"
#include "solver/solver.h"

namespace kov {

namespace {

// Callers store the next entry right after this check, so it must not return.
void capacity_error(RunContext& ctx) {
  ctx.lst.layout(R"~(" ERROR - - NETWORK ARRAY DIMENSIONS TOO SMALL")~");
  end_run(1);
}

// Column-major with 30 rows, both indices from 1: row 2 of column 3 is entry 62. The first index
// is the port whose voltage is unknown, the second the port whose current is summed.
cplx& mat(NetworkTable& net, int r, int c) { return net.net_matrix((c - 1) * 30 + r); }

// Position of s in the first n entries of list, 0 when absent.
template <class L>
int find(const L& list, int n, int s) {
  for (int k = 1; k <= n; ++k)
    if (list(k) == s) return k;
  return 0;
}

// Of several sources on one segment the first supplies the port voltage; 0 means that the voltage
// is unknown.
int first_source(const Excitation& ex, int seg) { return find(ex.vsrc_seg, ex.vsrc_count, seg); }

// Turns an excitation vector into currents in place, so a caller that still needs the excitation
// must copy it first.
struct Solver {
  RunContext& ctx;
  FieldWork& fw;
  int neqt;
  void operator()(Arr<cplx>& x, bool slope_sources = true) {
    solgf(ctx, x.ptr(1));
    cur_coef(ctx, fw, x, slope_sources);
  }
  // The structure's response to a unit voltage at segment s alone: the
  // known currents of the slope sources belong to the excitation, not to
  // this response, and stay out of it.
  void unit(Arr<cplx>& w, int s) {
    for (int i = 1; i <= neqt; ++i) w(i) = cplx(0.0, 0.0);
    w(s) = cplx(1.0, 0.0);
    (*this)(w, false);
  }
};

const char* const kHeadings =
    R"~(/,3X,"TAG",3X,"SEG.",4X,"VOLTAGE (VOLTS)",9X,"CURRENT (AMPS)",9X,"IMPEDANCE (OHMS)",8X,"ADMITTANCE (MHOS)",6X,"POWER",/,3X,"NO.",3X,"NO.",4X,"REAL",8X,"IMAG.",3(7X,"REAL",8X,"IMAG."),5X,"(WATTS)")~";

// Solves for each distinct port or source segment in turn and compares the transfer admittances of
// each pair in both directions. The vector work is overwritten.
void asymmetry(RunContext& ctx, Solver& sol, Arr<cplx>& work) {
  const NetworkTable& net = ctx.net;
  const Excitation& ex = ctx.exc;
  FArr<int32_t, 30> list;
  int u = 0;
  auto add = [&](int s) {
    if (find(list, u, s) != 0) return;
    if (u == 30) capacity_error(ctx);
    list(++u) = s;
  };
  for (int k = 1; k <= net.net_count; ++k) {
    add(net.net_seg1(k));
    add(net.net_seg2(k));
  }
  for (int k = 1; k <= ex.vsrc_count; ++k) add(ex.vsrc_seg(k));
  if (u < 2) return;

  FArr<cplx, 900> y;
  for (int c = 1; c <= u; ++c) {
    // The unit entry acts as a field along the segment, so its voltage grows with the length;
    // dividing by the driven segment's length makes columns comparable. The wavelength factor is
    // left out because it cancels in the ratio below.
    sol.unit(work, list(c));
    for (int r = 1; r <= u; ++r) y((c - 1) * 30 + r) = work(list(r)) / ctx.geo.seg_len(list(c));
  }
  double pmax = 0.0, sum = 0.0;
  int a = 0, b = 0;
  for (int i = 2; i <= u; ++i)
    for (int k = 1; k <= i - 1; ++k) {
      const cplx yik = y((k - 1) * 30 + i), yki = y((i - 1) * 30 + k);
      const double p = std::abs((yik - yki) / yik);
      sum += p * p;
      if (p >= pmax) {
        pmax = p;
        a = list(i);
        b = list(k);
      }
    }
  // There are u(u - 1)/2 pairs, hence the 2: three segments give three pairs, and the factor is
  // 2/6 = 1/3.
  const double rms = std::sqrt(2.0 * sum / (u * (u - 1.0)));
  ctx.lst.layout(
      R"~(/,/,/,3X,"MAXIMUM RELATIVE ASYMMETRY OF THE DRIVING POINT"," ADMITTANCE MATRIX IS",1P,E10.3," FOR SEGMENTS",I5," AND",I5,/,3X,"RMS RELATIVE ASYMMETRY IS",E10.3)~",
      {pmax, a, b, rms});
}

// Admittance parameters of network n (mhos).
void admittances(RunContext& ctx, int n, cplx& y11, cplx& y12, cplx& y22) {
  const NetworkTable& net = ctx.net;
  if (net.net_type(n) == 1) {
    y11 = cplx(net.net_p1(n), net.net_p2(n));
    y12 = cplx(net.net_p3(n), net.net_p4(n));
    y22 = cplx(net.net_p5(n), net.net_p6(n));
    return;
  }
  const double z0 = net.net_p1(n);
  const double b = kTwoPi * net.net_p2(n) / ctx.run.wavelength;
  const double sb = std::sin(b);
  // A line of no impedance, or whose length is a whole number of half
  // wavelengths (a zero length between two ports on one segment among
  // them), has no admittance matrix: its equations would be infinite.
  if (z0 == 0.0 || !(std::fabs(sb) >= 1e-6)) {
    ctx.lst.layout(
        R"~(/," ERROR - TRANSMISSION LINE",I3," FROM SEGMENT",I5," TO SEGMENT",I5," HAS NO ADMITTANCE MATRIX -",/,)~"
        R"~(" ITS IMPEDANCE IS ZERO OR ITS LENGTH IS A MULTIPLE OF A HALF WAVELENGTH -",/,)~"
        R"~(" IMPEDANCE=",1P,E11.4," OHMS,  LENGTH=",E11.4," METERS,  WAVELENGTH=",E11.4," METERS")~",
        {n, net.net_seg1(n), net.net_seg2(n), z0, net.net_p2(n), ctx.run.wavelength});
    end_run(1);
  }
  // The end admittances p3 to p6 add to the line's own terms. A 50 ohm line a quarter wavelength
  // long has sin(b) = 1 and cos(b) = 0, so c is 0 and y12 is +0.02j for type 2, -0.02j for the
  // other line type.
  const double c = std::cos(b) / (z0 * sb);
  y11 = cplx(net.net_p3(n), net.net_p4(n) - c);
  y22 = cplx(net.net_p5(n), net.net_p6(n) - c);
  const double t = 1.0 / (z0 * sb);
  y12 = cplx(0.0, net.net_type(n) == 2 ? t : -t);
}

// Forms the port equations: the structure's response less the network admittances, times the
// unknown fields, equals the current without port voltages plus the right side. Entries are
// accumulated, since several networks may share a segment, so everything is cleared first.
void build_network(RunContext& ctx, Solver& sol, Arr<cplx>& work) {
  NetworkTable& net = ctx.net;
  const Excitation& ex = ctx.exc;
  const GeometryTable& g = ctx.geo;
  const double w = ctx.run.wavelength;
  for (int i = 1; i <= 30; ++i) net.net_rhs(i) = cplx(0.0, 0.0);
  net.net_matrix.fill(cplx(0.0, 0.0));
  int& o = net.net_eq_count;
  int& gs = net.net_src_count;
  o = 0;
  gs = 0;

  // Index of a network end: source ends count down from 30, equation
  // ends up from 1.
  auto end_index = [&](int seg, int q) {
    if (q > 0) {
      int pos = find(net.net_src_segs, gs, seg);
      if (pos == 0) {
        // Both kinds of port share the 30 indices from opposite ends, so this one limit keeps them
        // from meeting. The first source port gets 30, the second 29.
        if (o + gs >= 30) capacity_error(ctx);
        pos = ++gs;
        net.net_src_segs(pos) = seg;
        net.net_src_volt(pos) = ex.vsrc_volt(q);
      }
      return 31 - pos;
    }
    int pos = find(net.net_eq_segs, o, seg);
    if (pos == 0) {
      if (o + gs >= 30) capacity_error(ctx);
      pos = ++o;
      net.net_eq_segs(pos) = seg;
    }
    return pos;
  };

  for (int n = 1; n <= net.net_count; ++n) {
    cplx y11, y12, y22;
    admittances(ctx, n, y11, y12, y22);
    const int s1 = net.net_seg1(n), s2 = net.net_seg2(n);
    const int q1 = first_source(ex, s1);
    const int t = end_index(s1, q1);
    const int q2 = first_source(ex, s2);
    const int s = end_index(s2, q2);
    if (q1 > 0) {
      // A known voltage goes to the right side. Solved currents are multiplied by the wavelength
      // to give amperes, so the network currents are divided by it here.
      net.net_rhs(t) += y11 * ex.vsrc_volt(q1) / w;
      net.net_rhs(s) += y12 * ex.vsrc_volt(q1) / w;
    } else {
      // The unknown is a field; times segment length and wavelength it is a voltage. The
      // wavelength cancels against the current scaling, which leaves the length alone. Columns of
      // source ports are filled too, and netwk reads them for the source current.
      mat(net, t, t) -= y11 * g.seg_len(s1);
      mat(net, t, s) -= y12 * g.seg_len(s1);
    }
    if (q2 > 0) {
      net.net_rhs(t) += y12 * ex.vsrc_volt(q2) / w;
      net.net_rhs(s) += y22 * ex.vsrc_volt(q2) / w;
    } else {
      mat(net, s, s) -= y22 * g.seg_len(s2);
      mat(net, s, t) -= y12 * g.seg_len(s2);
    }
  }

  for (int k = 1; k <= o; ++k) {
    // Row k takes the currents that a unit excitation at port k causes at the equation ports, the
    // same index order as the admittance terms.
    sol.unit(work, net.net_eq_segs(k));
    for (int j = 1; j <= o; ++j) mat(net, k, j) += work(net.net_eq_segs(j));
  }
  // Only the leading o by o block is factored, with 30 as the column stride; the source-port
  // columns beyond it stay as built. With a source at every port there is nothing to factor.
  if (o >= 1) factr(ctx, o, net.net_matrix.ptr(1), net.net_pivots.ptr(1), 30);
}

void row(RunContext& ctx, bool slope, int e, cplx u, cplx i, cplx z, cplx y, double p) {
  // Without current there is no impedance and without voltage no
  // admittance (zero over zero, or an open or shorted port): such a pair of
  // columns stays blank.
  std::string lay = slope ? R"~(1X,I5," *",I4,1P,4E12.5)~" : R"~(1X,I5,1X,I5,1P,4E12.5)~";
  std::vector<FVal> vals{ctx.geo.ITAG(e), e, u.real(), u.imag(), i.real(), i.imag()};
  // A current or voltage so small that its quotient overflows is treated
  // the same way.
  const auto finite = [](cplx q) { return std::isfinite(q.real()) && std::isfinite(q.imag()); };
  // Impedance comes before admittance, as in the headings. The 24 blanks match two fields of 12
  // characters, so later columns keep their place, and values are pushed only when their fields
  // are added.
  for (const auto& [undefined, w] : {std::pair{i == 0.0 || !finite(z), z}, std::pair{u == 0.0 || !finite(y), y}}) {
    if (undefined) {
      lay += ",24X";
    } else {
      lay += ",2E12.5";
      vals.push_back(w.real());
      vals.push_back(w.imag());
    }
  }
  lay += ",E12.5";
  vals.push_back(p);
  ctx.lst.layout(lay, vals);
}

}  // namespace

void netwk(RunContext& ctx, FieldWork& fw) {
  NetworkTable& net = ctx.net;
  const Excitation& ex = ctx.exc;
  const GeometryTable& g = ctx.geo;
  PowerBudget& pw = ctx.pwr;
  Arr<cplx>& v = ctx.sol.cur_vec;
  const double w = ctx.run.wavelength;

  Arr<cplx> work;
  work.alloc(3LL * g.array_dim);
  Solver sol{ctx, fw, ctx.plan.NEQ + ctx.plan.NEQ2};
  pw.input_power = 0.0;
  pw.network_loss = 0.0;

  // When this is skipped, the port lists, right sides and factored matrix in ctx.net must still
  // hold from an earlier build.
  if (net.net_solved == 0) {
    if (net.asym_print != 0) asymmetry(ctx, sol, work);
    if (net.net_count > 0) build_network(ctx, sol, work);
  }

  const int o = net.net_eq_count;
  if (net.net_count == 0) {
    sol(v);
    net.net_src_count = 0;
  } else {
    // The first solution runs on a copy because v is needed again as the excitation, corrected by
    // the port fields.
    for (int i = 1; i <= sol.neqt; ++i) work(i) = v(i);
    sol(work);
    for (int j = 1; j <= o; ++j) net.net_sol(j) = net.net_rhs(j) + work(net.net_eq_segs(j));
    if (o >= 1) solve(ctx, o, net.net_matrix.ptr(1), net.net_pivots.ptr(1), net.net_sol.ptr(1), 30);
    for (int j = 1; j <= o; ++j) v(net.net_eq_segs(j)) -= net.net_sol(j);
    sol(v);
  }
  // A structure beyond the range of the arithmetic (a wire radius or a
  // coordinate near the overflow limit, say) leaves currents that are not
  // numbers; say so instead of printing tables of them.
  for (int i = 1; i <= sol.neqt; ++i) {
    if (!std::isfinite(v(i).real()) || !std::isfinite(v(i).imag())) {
      ctx.lst.layout("' ERROR - THE CURRENTS ARE NOT NUMBERS - CHECK THE STRUCTURE DATA'");
      end_run(1);
    }
  }
  const int gsrc = net.net_src_count;

  // Voltages near the overflow limit give currents whose power product
  // overflows: a message rather than a budget of infinities.
  auto power = [&ctx](cplx u, cplx i) {
    // Half the real part of voltage times conjugate current, for peak values: 1 V with 0.02 -
    // 0.01j A gives 0.01 W.
    const double p = 0.5 * (u.real() * i.real() + u.imag() * i.imag());
    if (!std::isfinite(p)) {
      ctx.lst.layout(
          "' ERROR - THE POWER AT A PORT IS NOT A NUMBER - CHECK THE SOURCE VOLTAGES'");
      end_run(1);
    }
    return p;
  };

  if (net.net_count > 0) {
    const bool show = net.net_quiet == 0;
    if (show) {
      ctx.lst.layout(
          R"~(/,/,/,27X,"- - - STRUCTURE EXCITATION DATA AT NETWORK CONNECTION POINTS - - -")~");
      ctx.lst.layout(kHeadings);
    }
    for (int k = 1; k <= o + gsrc; ++k) {
      const bool eq = k <= o;
      const int e = eq ? net.net_eq_segs(k) : net.net_src_segs(k - o);
      // Field times length in metres: a solution of 2 V/m on a segment of 0.05 wavelengths at a 10
      // m wavelength is 1 V.
      const cplx u = eq ? net.net_sol(k) * g.seg_len(e) * w : net.net_src_volt(k - o);
      const cplx i = v(e) * w;
      const cplx z = u / i;
      const cplx y = i / u;
      const double p = power(u, i);
      pw.input_impedance = z;
      // Power entering the structure at the ports is subtracted here, and the power of sources on
      // network ports is added below. A source giving 10 W, with 6 W and 3 W entering at two
      // ports, leaves a loss of 1 W. The sum runs even when the table is not printed.
      pw.network_loss -= p;
      if (show) row(ctx, false, e, u, i, z, y, p);
    }
  }

  if (ex.vsrc_count + ex.qdsrc_count > 0) {
    ctx.lst.layout(R"~(/,/,/,42X,"- - - ANTENNA INPUT PARAMETERS - - -")~");
    ctx.lst.layout(kHeadings);
    for (int k = 1; k <= ex.vsrc_count; ++k) {
      const int e = ex.vsrc_seg(k);
      const cplx u = ex.vsrc_volt(k);
      const int j = find(net.net_src_segs, gsrc, e);
      cplx i;
      if (j > 0) {
        const int s = 31 - j;
        // A source on a network port feeds the network as well as the segment. The network's share
        // is the right side from known voltages plus the terms of the solved ones; those are
        // stored negated, hence the subtraction.
        cplx in = net.net_rhs(s);
        for (int q = 1; q <= o; ++q) in -= mat(net, q, s) * net.net_sol(q);
        i = (in + v(e)) * w;
      } else {
        i = v(e) * w;
      }
      const cplx y = i / u;
      const cplx z = u / i;
      const double p = power(u, i);
      // Each row overwrites the impedance, so the last source handled is the one kept, while input
      // power accumulates.
      pw.input_impedance = z;
      pw.input_power += p;
      if (j > 0) pw.network_loss += p;
      row(ctx, false, e, u, i, z, y, p);
    }
    const Solution& so = ctx.sol;
    for (int k = 1; k <= ex.qdsrc_count; ++k) {
      const int e = ex.qdsrc_seg(k);
      const cplx u = ex.qdsrc_volt(k);
      // Half the segment length as a phase angle, so the current below is taken at the segment's
      // first end rather than its centre: the sine term changes sign and the cosine term does not.
      // A length of 0.1 wavelengths gives x = 0.314.
      const double x = kTwoPi * 0.5 * g.seg_len(e);
      const cplx a(so.cur_const_re(e), so.cur_const_im(e));
      const cplx b(so.cur_sin_re(e), so.cur_sin_im(e));
      const cplx c(so.cur_cos_re(e), so.cur_cos_im(e));
      const cplx i = (a - b * std::sin(x) + c * std::cos(x)) * w;
      const cplx y = i / u;
      const cplx z = u / i;
      const double p = power(u, i);
      pw.input_impedance = z;
      pw.input_power += p;
      row(ctx, true, e, u, i, z, y, p);
    }
  }
}

}  // namespace kov
