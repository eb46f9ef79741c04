/*
 * Prints the result tables of a run from the shared RunContext and leaves a few numbers in it for
 * later ones. After each solution the segment pass comes first, because it forms the structure
 * loss that the power budget subtracts. The two summary tables read norm_store, filled beforehand
 * with one magnitude per incidence angle or four numbers per frequency, so they have to wait until
 * their loop has ended. The network table does more than print: it also completes line lengths in
 * the entries.
 */
#include "deck/reports.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/helpers.h"
#include "common/threads.h"

namespace kov {

namespace {

// Name of a plane-wave type, or blanks for any other excitation.
std::string wave_type_name(int type) {
  switch (type) {
    case 1:
      return "LINEAR";
    case 2:
      return " RIGHT";
    case 3:
      return " LEFT ";
    default:
      return "      ";
  }
}

// Running selection of segments by tag and position within the tag.
struct Selection {
  // The count covers matching segments before, inside and after the range, so take must be called
  // once per segment in ascending order. With tag 5, first 2 and last 3, the tags 5,1,5,5,5 select
  // segments 3 and 4. With tag 0 the position is the segment number itself.
  int tag, first, last, count = 0;
  bool take(int seg_tag) {
    if (tag != 0 && seg_tag != tag) return false;
    ++count;
    return count >= first && count <= last;
  }
};

// The 0P ahead of the last field takes back the scale factor of the E fields, which stays in force
// otherwise and would print a phase of 45 degrees as 450.
const char* const kSegRow = "1X,2I5,3F9.4,F9.5,1X,1P,3E12.4,0P,F9.3";

// One pass serves both the loss sum, which needs every segment, and the table, which takes the
// chosen ones. Rows of the full table are gathered and formatted afterwards; receiving-pattern
// rows are printed at once, under the heading of the first angle.
void segment_currents(RunContext& ctx) {
  const GeometryTable& g = ctx.geo;
  RunState& st = ctx.st;
  PowerBudget& pw = ctx.pwr;
  const double w = ctx.run.wavelength;
  // The flag decides what comes out: -2 prints every segment, -1 none, 0 the selected ones; 1
  // prints a line per incidence angle, 2 prints and stores it, 3 stores it without printing.
  const int flag = st.pt_flag;

  if (flag == -2 || flag == 0) {
    ctx.lst.layout(
        R"~(/,/,/,29X,"- - - CURRENTS AND LOCATION - - -",/,/,33X,"DISTANCES IN WAVELENGTHS")~");
    ctx.lst.layout(
        R"~(/,/,2X,"SEG.",2X,"TAG",4X,"COORD. OF SEG. CENTER",5X,"SEG.",12X,"- - - CURRENT (AMPS) - - -",/,2X,"NO.",3X,"NO.",5X,"X",8X,"Y",8X,"Z",6X,"LENGTH",5X,"REAL",8X,"IMAG.",7X,"MAG.",8X,"PHASE")~");
  } else if ((flag == 1 || flag == 2) && st.inc_count == 1) {
    ctx.lst.layout(
        R"~(/,/,/,33X,"- - - RECEIVING PATTERN PARAMETERS - - -",/,43X,"ETA=",F7.2," DEGREES",/,43X,"TYPE -",A6,/,43X,"AXIAL RATIO=",F6.3,/,/,11X,"THETA",6X,"PHI",10X,"-  CURRENT  -",9X,"SEG",/,11X,"(DEG)",5X,"(DEG)",7X,"MAGNITUDE",4X,"PHASE",6X,"NO.",/)~",
        {st.inc_eta, wave_type_name(ctx.exc.exc_type), ctx.exc.exc_f6});
  }

  const bool loaded = ctx.lds.load_count != 0 || ctx.lds.ngf_load_flag != 0;
  pw.struct_loss = 0.0;
  Selection sel{st.pt_tag, st.pt_first, st.pt_last};
  std::vector<int> rows;  // segments of the table, formatted below
  for (int i = 1; i <= g.seg_count; ++i) {
    const cplx cur = ctx.sol.cur_vec(i) * w;
    const double mag = std::abs(cur);
    if (loaded) {
      const double r = ctx.lds.seg_load_z(i).real();
      // The loss is half the squared current magnitude times the resistance of the segment: 2 A
      // through r * length = 3 ohms adds 0.5 * 4 * 3 = 6 W.
      if (std::fabs(r) >= 1e-20) pw.struct_loss += 0.5 * mag * mag * r * g.seg_len(i);
    }
    // The skip stands after the loss sum, so suppressing the table does not change the power
    // budget.
    if (flag == -1) continue;
    const bool selected = flag == -2 || sel.take(g.ITAG(i));
    if (!selected) continue;
    if (flag == -2 || flag == 0) {
      rows.push_back(i);
    } else {
      const double ph = phase_deg(cur);
      // The store has room for 200 angles. When the selection covers several segments, each
      // overwrites the one before, and the last supplies both the magnitude and the segment number
      // of the pattern table.
      if (flag >= 2 && st.inc_count <= 200) {
        st.norm_store(st.inc_count) = mag;
        st.rx_seg = i;
      }
      if (flag != 3)
        ctx.lst.layout("10X,2(F7.2,3X),1X,1P,E11.4,3X,0P,F7.2,4X,I5",
                       {st.inc_theta, st.inc_phi, mag, ph, i});
    }
  }
  if (rows.empty()) return;
  // Each call appends only to the chunk it is handed and otherwise just reads the context, so no
  // row depends on another. The text is written out afterwards, in the order of the chunks.
  const auto text = format_in_chunks(static_cast<long long>(rows.size()), [&](long long k, TextChunk& t) {
    const int i = rows[static_cast<size_t>(k)];
    const cplx cur = ctx.sol.cur_vec(i) * w;
    const double mag = std::abs(cur);
    const double ph = phase_deg(cur);
    t.lst += format_layout(kSegRow, {i, g.ITAG(i), g.seg_x(i), g.seg_y(i), g.seg_z(i), g.seg_len(i),
                                     cur.real(), cur.imag(), mag, ph});
    if (ctx.plt.plot_mode == 1) {
      if (ctx.plt.plot_i2 == 1)
        t.plot += format_free({cur});
      else if (ctx.plt.plot_i2 == 2)
        t.plot += format_free({mag, ph});
    }
  });
  for (const TextChunk& t : text) {
    ctx.lst.raw(t.lst);
    if (!t.plot.empty()) ctx.plot.raw(t.plot);
  }
}

void charge_densities(RunContext& ctx) {
  const GeometryTable& g = ctx.geo;
  const RunState& st = ctx.st;
  const Solution& so = ctx.sol;
  ctx.lst.layout(
      R"~(/,/,/,34X,"- - - CHARGE DENSITIES - - -",/,/,36X,"DISTANCES IN WAVELENGTHS",/,/,/,2X,"SEG.",2X,"TAG",4X,"COORD. OF SEG. CENTER",5X,"SEG.",10X,"CHARGE DENSITY (COULOMBS/METER)",/,2X,"NO.",3X,"NO.",5X,"X",8X,"Y",8X,"Z",6X,"LENGTH",5X,"REAL",8X,"IMAG.",7X,"MAG.",8X,"PHASE")~");
  const double f = 1.0e-6 / ctx.run.freq_mhz;
  Selection sel{st.pq_tag, st.pq_first, st.pq_last};
  std::vector<int> rows;
  for (int i = 1; i <= g.seg_count; ++i)
    if (st.pq_flag == -2 || sel.take(g.ITAG(i))) rows.push_back(i);
  const auto text = format_in_chunks(static_cast<long long>(rows.size()), [&](long long k, TextChunk& t) {
    const int i = rows[static_cast<size_t>(k)];
    // The factor i * f turns the pair (re, im) into (-f * im, f * re). At 2 MHz f is 5E-7, so the
    // pair (4, 6) becomes (-3E-6, 2E-6).
    const cplx q = cplx(0.0, f) * cplx(so.cur_sin_re(i), so.cur_sin_im(i));
    t.lst += format_layout(kSegRow, {i, g.ITAG(i), g.seg_x(i), g.seg_y(i), g.seg_z(i), g.seg_len(i),
                                     q.real(), q.imag(), std::abs(q), phase_deg(q)});
  });
  for (const TextChunk& t : text) ctx.lst.raw(t.lst);
}

void patch_currents(RunContext& ctx) {
  const GeometryTable& g = ctx.geo;
  const Arr<cplx>& v = ctx.sol.cur_vec;
  const int n = g.seg_count;
  ctx.lst.layout(
      R"~(/,/,/,/,41X,"- - - - SURFACE PATCH CURRENTS - - - -",/,/,50X,"DISTANCE IN WAVELENGTHS",/,50X,"CURRENT IN AMPS/METER",/,/,28X,"- - SURFACE COMPONENTS - -",19X,"- - - RECTANGULAR COMPONENTS - - -",/,6X,"PATCH CENTER",6X,"TANGENT VECTOR 1",3X,"TANGENT VECTOR 2",11X,"X",19X,"Y",19X,"Z",/,5X,"X",6X,"Y",6X,"Z",5X,"MAG.",7X,"PHASE",3X,"MAG.",7X,"PHASE",3(4X,"REAL",6X,"IMAG. "))~");
  for (int j = 1; j <= g.patch_count; ++j) {
    // Patches fill the geometry arrays from the top downwards: with array_dim 100, patch 1 sits at
    // 100 and patch 2 at 99.
    const int k = g.array_dim + 1 - j;
    // Patch currents follow the segment currents, three to a patch: for n = 10, patch 1 takes
    // entries 11 to 13 and patch 2 entries 14 to 16.
    const cplx jx = v(n + 3 * j - 2), jy = v(n + 3 * j - 1), jz = v(n + 3 * j);
    const cplx a = jx * g.patch_t1x(k) + jy * g.patch_t1y(k) + jz * g.patch_t1z(k);
    const cplx b = jx * g.patch_t2x(k) + jy * g.patch_t2y(k) + jz * g.patch_t2z(k);
    ctx.lst.layout("1X,I4,/,1X,3F7.3,2(1P,E11.4,0P,F8.2),1P,6E10.2",
                   {j, g.seg_x(k), g.seg_y(k), g.seg_z(k), std::abs(a), phase_deg(a),
                    std::abs(b), phase_deg(b), jx.real(), jx.imag(), jy.real(), jy.imag(),
                    jz.real(), jz.imag()});
    if (ctx.plt.plot_mode == 1) {
      switch (ctx.plt.plot_i3) {
        case 1:
          ctx.plot.free({jx});
          break;
        case 2:
          ctx.plot.free({jy});
          break;
        case 3:
          ctx.plot.free({jz});
          break;
        case 4:
          ctx.plot.free({jx, jy, jz});
          break;
        default:
          break;
      }
    }
  }
}

void power_budget(RunContext& ctx) {
  const PowerBudget& pw = ctx.pwr;
  const double rad = pw.input_power - pw.network_loss - pw.struct_loss;
  std::string lay =
      R"~(/,/,/,40X,"- - - POWER BUDGET - - -",/,/,43X,"INPUT POWER   =",1P,E11.4," WATTS",/,43X,"RADIATED POWER=",E11.4," WATTS",/,43X,"STRUCTURE LOSS=",E11.4," WATTS",/,43X,"NETWORK LOSS  =",E11.4," WATTS",/,43X,"EFFICIENCY    =")~";
  // Without input power (no source at all) there is no efficiency: the
  // field stays blank and a line says why.
  const double eff = 100.0 * rad / pw.input_power;
  // The finite test catches an input power so small that the quotient overflows. The blank variant
  // of the layout has no field for the efficiency, so it is given four values instead of five.
  if (pw.input_power != 0.0 && std::isfinite(eff)) {
    ctx.lst.layout(lay + R"~(,0P,F7.2," PERCENT")~",
                   {pw.input_power, rad, pw.struct_loss, pw.network_loss, eff});
  } else {
    ctx.lst.layout(lay + R"~(,7X," PERCENT")~",
                   {pw.input_power, rad, pw.struct_loss, pw.network_loss});
    ctx.lst.layout(pw.input_power == 0.0
                       ? R"~(43X,"THE INPUT POWER IS ZERO - NO EFFICIENCY CAN BE FORMED")~"
                       : R"~(43X,"THE INPUT POWER IS TOO SMALL - NO EFFICIENCY CAN BE FORMED")~");
  }
}

}  // namespace

// Needs at least one entry, since the type of the first is read before any loop; the caller checks
// net_count. It runs ahead of netwk, so a derived line length is in the table by then.
void network_data_table(RunContext& ctx) {
  NetworkTable& net = ctx.net;
  const GeometryTable& g = ctx.geo;
  ctx.lst.layout(R"~(/,/,/,44X,"- - - NETWORK DATA - - -")~");
  // The kind of the first entry is listed first, and 3 - first_kind gives the other: 1 for 2, 2
  // for 1. A kind without entries gets no heading.
  const int first_kind = net.net_type(1) == 1 ? 1 : 2;
  for (int pass = 1; pass <= 2; ++pass) {
    const int kind = pass == 1 ? first_kind : 3 - first_kind;
    bool any = false;
    for (int k = 1; k <= net.net_count; ++k) any = any || (net.net_type(k) == 1 ? 1 : 2) == kind;
    if (!any) continue;
    if (kind == 2)
      ctx.lst.layout(
          R"~(/,6X,"- FROM -    - TO -",11X,"TRANSMISSION LINE",15X,"-  -  SHUNT ADMITTANCES (MHOS)  -  -",14X,"LINE",/,6X,"TAG  SEG.","   TAG  SEG.",6X,"IMPEDANCE",6X,"LENGTH",12X,"- END ONE -",17X,"- END TWO -",12X,"TYPE",/,6X,"NO.   NO.   NO.   NO.",9X,"OHMS",8X,"METERS",9X,"REAL",10X,"IMAG.",9X,"REAL",10X,"IMAG.")~");
    else
      ctx.lst.layout(
          R"~(/,6X,"- FROM -",4X,"- TO -",26X,"-  -  ADMITTANCE MATRIX"," ELEMENTS (MHOS)  -  -",/,6X,"TAG  SEG.   TAG  SEG.",13X,"(ONE,ONE)",19X,"(ONE,TWO)",19X,"(TWO,TWO)",/,6X,"NO.   NO.   NO",".   NO.",8X,"REAL",10X,"IMAG.",9X,"REAL",10X,"IMAG.",9X,"REAL",10X,"IMAG.")~");
    for (int k = 1; k <= net.net_count; ++k) {
      const int type = net.net_type(k);
      if ((type == 1 ? 1 : 2) != kind) continue;
      const int s1 = net.net_seg1(k), s2 = net.net_seg2(k);
      // Coordinates are in wavelengths here, so the product with the wavelength is in metres. It
      // is written back, and for segments that lie apart later calls find a positive length and
      // leave it alone.
      if (type != 1 && net.net_p2(k) <= 0.0) {
        const double dx = g.seg_x(s2) - g.seg_x(s1), dy = g.seg_y(s2) - g.seg_y(s1),
                     dz = g.seg_z(s2) - g.seg_z(s1);
        const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
        // The distance in wavelengths at a very high frequency can square
        // past the range of the arithmetic while it stays in range itself.
        net.net_p2(k) = ctx.run.wavelength * (std::isfinite(d) ? d : std::hypot(dx, dy, dz));
      }
      const char* name = type == 1 ? "        " : type == 2 ? "STRAIGHT" : " CROSSED";
      ctx.lst.layout("4X,4(I5,1X),1P,6(3X,E11.4),3X,A8",
                     {g.ITAG(s1), s1, g.ITAG(s2), s2, net.net_p1(k), net.net_p2(k),
                      net.net_p3(k), net.net_p4(k), net.net_p5(k), net.net_p6(k), name});
    }
  }
}

void current_reports(RunContext& ctx) {
  RunState& st = ctx.st;
  const GeometryTable& g = ctx.geo;
  // Four numbers go in per frequency: index 1 fills entries 1 to 4, index 2 entries 5 to 8, and
  // index 50 the last four from 197. Later frequencies are not stored.
  if (st.imp_norm_mode != 0) {
    const int j = 4 * st.freq_index - 3;
    if (j <= 197) {
      const cplx z = ctx.pwr.input_impedance;
      const double mag = std::abs(z);
      st.norm_store(j) = z.real();
      st.norm_store(j + 1) = z.imag();
      st.norm_store(j + 2) = mag;
      st.norm_store(j + 3) = phase_deg(z);
      // Mode 2 keeps the factor as it stands; otherwise it grows to the largest finite magnitude,
      // so a frequency without an impedance cannot spoil it.
      if (st.imp_norm_mode != 2 && std::isfinite(mag) && mag > st.imp_norm) st.imp_norm = mag;
    }
  }
  if (g.seg_count > 0) segment_currents(ctx);
  if (g.seg_count > 0 && st.pq_flag != -1) charge_densities(ctx);
  if (g.patch_count > 0) patch_currents(ctx);
  const int type = ctx.exc.exc_type;
  if (type == 0 || type == 5) power_budget(ctx);
}

void receiving_pattern_table(RunContext& ctx) {
  RunState& st = ctx.st;
  // The product of two card counts may pass the range of a 32-bit word.
  const long long angles = static_cast<long long>(st.inc_ntheta) * st.inc_nphi;
  // The bound is applied before narrowing: 70000 by 70000 angles is 4.9E9, too much for an int,
  // yet comes out as 201. That one extra marks an overfull grid and sets off the message below.
  int n = static_cast<int>(std::min<long long>(angles, 201));
  if (n > 200) {
    n = 200;
    ctx.lst.layout(R"~(/,/,/,4X,"RECEIVING PATTERN STORAGE TOO SMALL,ARRAY TRUNCATED")~");
  }
  double factor = st.norm_store(1);
  for (int k = 2; k <= n; ++k)
    if (st.norm_store(k) > factor) factor = st.norm_store(k);
  ctx.lst.layout(
      R"~(/,/,/,32X,"- - - NORMALIZED RECEIVING PATTERN - - -",/,41X,"NORMALIZATION FACTOR=",1P,E11.4,/,41X,"ETA=",0P,F7.2," DEGREES",/,41X,"TYPE -",A6,/,41X,"AXIAL RATIO=",F6.3,/,41X,"SEGMENT NO.=",I5,/,/,21X,"THETA",6X,"PHI",9X,"-  PATTERN  -",/,21X,"(DEG)",5X,"(DEG)",8X,"DB",8X,"MAGNITUDE",/)~",
      {factor, st.inc_eta, wave_type_name(ctx.exc.exc_type), ctx.exc.exc_f6, st.rx_seg});
  double phi = st.inc_phi0;
  for (int ip = 1; ip <= st.inc_nphi; ++ip) {
    double theta = st.inc_theta0;
    for (int it = 1; it <= st.inc_ntheta; ++it) {
      // Theta runs fastest, as in the incidence loop that filled the store: with three theta
      // values, the first angle of the second phi is entry 4.
      const int e = (ip - 1) * st.inc_ntheta + it;
      if (e > n) break;
      // Without any current on the chosen segment the pattern is zero at
      // every angle rather than zero over zero.
      const double val = factor != 0.0 ? st.norm_store(e) / factor : 0.0;
      ctx.lst.layout("20X,2(F7.2,3X),1X,F7.2,4X,1P,E11.4", {theta, phi, db_amplitude(val), val});
      theta += st.inc_dtheta;
    }
    phi += st.inc_dphi;
  }
  st.inc_theta = st.inc_theta0;
  st.inc_phi = st.inc_phi0;
}

void input_impedance_table(RunContext& ctx) {
  RunState& st = ctx.st;
  const Excitation& ex = ctx.exc;
  int seg = 0;
  if (ex.qdsrc_count > 0)
    seg = ex.qdsrc_seg(ex.qdsrc_count);
  else if (ex.vsrc_count > 0)
    seg = ex.vsrc_seg(ex.vsrc_count);
  // With no source left in the lists there is no segment to name.
  const bool named = ex.qdsrc_count > 0 || ex.vsrc_count > 0;
  std::string lay = R"~(/,/,/,36X,"- - - INPUT IMPEDANCE DATA - - -",/,45X,"SOURCE SEGMENT NO.",)~";
  // Both variants are four columns wide, but I4 consumes a value and 4X does not, so the value
  // list has to change along with the layout.
  lay += named ? "I4" : "4X";
  lay +=
      R"~(,/,45X,"NORMALIZATION FACTOR=",1P,E12.5,/,/,7X,"FREQ.",13X,"-  -  UNNORMALIZED IMPEDANCE  -  -",21X,"- -  NORMALIZED IMPEDANCE  -  -,",/,19X,"RESISTANCE",4X,"REACTANCE",6X,"MAGNITUDE",4X,"PHASE",7X,"RESISTANCE",4X,"REACTANCE",6X,"MAGNITUDE",4X,"PHASE",/,8X,"MHZ",11X,"OHMS",10X,"OHMS",11X,"OHMS",5X,"DEGREES",47X,"DEGREES",/)~";
  if (named)
    ctx.lst.layout(lay, {seg, st.imp_norm});
  else
    ctx.lst.layout(lay, {st.imp_norm});

  int count = st.freq_count;
  if (count > 50) {
    count = 50;
    ctx.lst.layout(
        R"~(/,/,/,4X,"STORAGE FOR IMPEDANCE NORMALIZATION TOO SMALL, ARRAY TRUNCATED")~");
  }
  // The sweep has ended, so its first frequency is worked back from the last: three frequencies
  // with a factor of 2 ending at 40 MHz began at 40 / 4 = 10, and three with an increment of 5
  // ending at 20 began at 20 - 10 = 10. This takes the full freq_count, as the truncated one would
  // shift the start.
  double f = st.freq_mode == 1
                 ? ctx.run.freq_mhz / std::pow(st.freq_step, st.freq_count - 1)
                 : ctx.run.freq_mhz - (st.freq_count - 1) * st.freq_step;
  // The factor is the largest magnitude of the sweep unless the deck gave
  // one; it is zero when every impedance is zero (no source on the
  // structure) or when the deck gave zero, and then there is nothing to
  // normalise by: the normalised columns stay blank, and a line says why.
  const double nf = st.imp_norm;
  if (nf == 0.0)
    ctx.lst.layout("7X,'THE NORMALIZATION FACTOR IS ZERO - NO NORMALIZED IMPEDANCE CAN BE FORMED',/");
  for (int k = 1; k <= count; ++k) {
    const int j = 4 * k - 3;
    const double r = st.norm_store(j), x = st.norm_store(j + 1), m = st.norm_store(j + 2),
                 p = st.norm_store(j + 3);
    // A frequency at which the source had no current has no impedance: the
    // row gives its frequency alone, as the input parameters leave the
    // impedance blank.
    if (!(std::isfinite(r) && std::isfinite(x) && std::isfinite(m)))
      ctx.lst.layout("3X,F9.3", {f});
    else if (nf == 0.0)
      ctx.lst.layout("3X,F9.3,2X,1P,2(2X,E12.5),3X,E12.5,2X,0P,F7.2", {f, r, x, m, p});
    else
      ctx.lst.layout(
          "3X,F9.3,2X,1P,2(2X,E12.5),3X,E12.5,2X,0P,F7.2,2X,1P,2(2X,E12.5),3X,E12.5,2X,0P,F7.2",
          {f, r, x, m, p, r / nf, x / nf, m / nf, p});
    if (st.freq_mode == 1)
      f *= st.freq_step;
    else
      f += st.freq_step;
  }
  ctx.lst.layout("/,/,/,/,/");
}

}  // namespace kov
