/*
 * Converts load cards into a series impedance per wavelength for each segment and prints one table
 * line per card. The main routine clears the array, then checks each card, selects its segments,
 * adds the impedance for its type and prints its line, so several cards can build up on one
 * segment. Wire conductivity goes through a separate routine based on Kelvin functions. Card
 * errors print a message and end the run. Copying to symmetric cells comes last, once the first
 * cell's sums are complete.
 */
#include "results/loads.h"
#include "common/constants.h"

#include <cmath>
#include <string>

#include "common/runend.h"

namespace kov {

namespace {

// Angular frequency times wavelength, 2 pi x 299.8 x 10^6.
const cplx kJOmega(0.0, 1883698955.0);

std::string field(std::string_view lay, const FVal& v) { return format_layout(lay, {v}); }

// Callers continue as if this does not return: a load type of 6, for instance, would otherwise
// index past the six entries of kText.
void load_error(RunContext& ctx, std::string_view lay, const std::vector<FVal>& vals = {}) {
  ctx.lst.layout(lay, vals);
  end_run(1);
}

}  // namespace

void prnt(RunContext& ctx, int tag, int first, int last, const double vals[6],
          const std::string& text) {
  // Numbers are turned into text first so that a zero can appear as blanks; the five spaces here
  // and the thirteen below match the A5 and A13 columns.
  std::string cells[3] = {"     ", "     ", "     "};
  if (tag == 0 && first == 0 && last == 0) {
    cells[0] = "  ALL";
  } else {
    const int ints[3] = {tag, first, last};
    for (int i = 0; i < 3; ++i)
      if (ints[i] != 0) cells[i] = field("I5$", ints[i]);
  }
  // 1E-30 as the single-precision value it was written as.
  const double tiny = static_cast<double>(1.0e-30f);
  std::string reals[6];
  for (int i = 0; i < 6; ++i)
    reals[i] = std::fabs(vals[i]) > tiny ? field("1P,E13.4$", vals[i]) : std::string(13, ' ');
  ctx.lst.layout("/,3X,3(A5),3X,6(A13),3X,A",
                 {cells[0], cells[1], cells[2], reals[0], reals[1], reals[2], reals[3], reals[4],
                  reals[5], text});
}

// Uses the ratio of ber + j bei to its derivative at x, by polynomials up to 8, asymptotic forms
// up to 110 and a constant beyond. For small x the ratio tends to -2j / x, and the result becomes
// 1 / (pi a^2 sigma_wl), the direct-current resistance.
cplx skin_impedance(double sigma_wl, double a) {
  const double x = a * std::sqrt(2368.705 * sigma_wl);
  cplx r;
  if (x <= 8.0) {
    const double q = x / 8.0;
    // The polynomials run in powers of (x / 8)^4, so h stays within 0 to 1; x = 4 gives h =
    // 0.0625.
    const double h = q * q * q * q;
    const double ber =
        1.0 + h * (-64.0 + h * (113.77778 +
                                h * (-32.363456 +
                                     h * (2.641914 + h * (-0.08349609 +
                                                          h * (0.00122552 - 0.00000901 * h))))));
    const double bei =
        q * q *
        (16.0 + h * (-113.77778 +
                     h * (72.817777 +
                          h * (-10.567658 +
                               h * (0.52185615 + h * (-0.01103667 + 0.00011346 * h))))));
    const double dber =
        x * q * q *
        (-4.0 + h * (14.222222 +
                     h * (-6.0681481 +
                          h * (0.66047849 + h * (-0.02609253 +
                                                 h * (0.00045957 - 0.00000394 * h))))));
    const double dbei =
        x * (0.5 + h * (-10.666667 +
                        h * (11.377778 +
                             h * (-2.3116751 +
                                  h * (0.14677204 + h * (-0.00379386 + 0.00004609 * h))))));
    r = cplx(ber, bei) / cplx(dber, dbei);
  } else if (x <= 110.0) {
    static const cplx c[7] = {{0.0, -0.3926991},      {0.0110486, -0.0110485},
                              {0.0, -0.0009765},      {-0.0000906, -0.0000901},
                              {-0.0000252, 0.0},      {-0.0000034, 0.0000051},
                              {0.0000006, 0.0000019}};
    static const cplx p[7] = {{0.7071068, 0.7071068},  {-0.0625001, -0.0000001},
                              {-0.0013813, 0.0013811}, {0.0000005, 0.0002452},
                              {0.0000346, 0.0000338},  {0.0000117, -0.0000024},
                              {0.0000016, -0.0000032}};
    // Called with both signs of x: the leading term makes exp(theta(x)) grow and exp(theta(-x))
    // decay. Since x exceeds 8 here, the powers of 8 / z shrink.
    auto theta = [&](double z) {
      cplx s = cplx(0.70710678, 0.70710678) * z;
      double w = 1.0;
      for (int k = 0; k < 7; ++k) {
        s += c[k] * w;
        w *= 8.0 / z;
      }
      return s;
    };
    auto phi = [&](double w) {
      cplx s{};
      double wk = 1.0;
      for (int k = 0; k < 7; ++k) {
        s += p[k] * wk;
        wk *= w;
      }
      return s;
    };
    const cplx kk = cplx(0.0, 1.0 / kPi8) * std::sqrt(kHalfPi8 / x) * std::exp(theta(-x));
    const cplx et = std::exp(theta(x));
    const double root = std::sqrt(kTwoPi8 * x);
    const cplx b = et / root + kk;
    // The derivative counterpart of b; the decaying part enters with a minus sign. Both b and d
    // carry the growing factor et, about e^78 at x = 110, which largely cancels in the ratio.
    const cplx d = et * phi(8.0 / x) / root - kk * phi(-8.0 / x);
    r = b / d;
  } else {
    // The limit for large x: multiplied by j below, it gives equal resistance and reactance.
    r = cplx(0.70710678, -0.70710678);
  }
  return cplx(0.0, 1.0) * r * std::sqrt(60.0 / sigma_wl) / a;
}

void load(RunContext& ctx) {
  GeometryTable& g = ctx.geo;
  LoadSet& ls = ctx.lds;
  const int n = g.seg_count;
  const double lam = ctx.run.wavelength;

  ctx.lst.layout(
      R"~(/,/,7X,"LOCATION",10X,"RESISTANCE",3X,"INDUCTANCE",2X,"CAPACITANCE",7X,"IMPEDANCE (OHMS)",5X,"CONDUCTIVITY",4X,"TYPE",/,4X,"ITAG"," FROM THRU",10X,"OHMS",8X,"HENRYS",7X,"FARADS",8X,"REAL",6X,"IMAGINARY",4X,"MHOS/METER")~");

  // Only segments from first_new_seg on are reset; the loads of earlier ones are left as they are.
  for (int i = g.first_new_seg; i <= n; ++i) ls.seg_load_z(i) = cplx(0.0, 0.0);

  static const char* const kText[6] = {" SERIES ", "PARALLEL", " SERIES (PER METER) ",
                                       "PARALLEL (PER METER)", "FIXED IMPEDANCE ", "  WIRE  "};
  bool twice = false;
  for (int k = 1; k <= ls.load_count; ++k) {
    int type = ls.ld_type(k);
    if (type > 5) load_error(ctx, R"~(/,10X,"IMPROPER LOAD TYPE CHOOSEN, REQUESTED TYPE IS ",I3)~", {type});
    if (type < 0) type = 0;
    const int tag = ls.ld_tag(k);
    const int first = ls.ld_first(k);
    const int last = ls.ld_last(k);
    const double f1 = ls.ld_f1(k), f2 = ls.ld_f2(k), f3 = ls.ld_f3(k);

    // Loads that have no finite impedance cannot enter the matrix.
    if (type == 5 && !(f1 > 0.0))
      load_error(ctx, R"~(/,10X,"LOADING DATA CARD ERROR, WIRE CONDUCTIVITY MUST BE POSITIVE, CARD NO.=",I5)~", {k});
    // A parallel load with no branch has zero admittance, and 1 / y would be infinite. R and L are
    // tested against 1e-20 because the code below skips them under that limit, while C always
    // enters y.
    if ((type == 1 || type == 3) && std::fabs(f1) <= 1e-20 && std::fabs(f2) <= 1e-20 && f3 == 0.0)
      load_error(ctx, R"~(/,10X,"LOADING DATA CARD ERROR, PARALLEL LOAD WITHOUT R, L OR C, CARD NO.=",I5)~", {k});

    int lo = g.first_new_seg, hi = n;
    // Without a tag, first and last are absolute segment numbers; with a tag they count within the
    // segments carrying it.
    if (tag == 0 && (first != 0 || last != 0)) {
      lo = first;
      hi = last;
      if (g.ngf_seg_count > 0 && first <= g.ngf_seg_count)
        load_error(ctx, R"~(" ERROR - LOADING MAY NOT BE ADDED TO SEGMENTS IN N.G.F. SECTION")~");
      if (hi > n || lo > n)
        load_error(ctx, R"~(/,10X,"LOADING DATA CARD ERROR, SEGMENT",I5," IS NOT IN THE STRUCTURE OF",I5," SEGMENTS")~",
                   {hi > n ? hi : lo, n});
      if (lo < 1) lo = 1;
    }

    // Counts the tag's segments when a range is given, and otherwise just marks that one was
    // found. If tag 2 covers segments 11 to 20, first = 3 and last = 4 load segments 13 and 14,
    // and c ends at 10 for the error text.
    int c = 0;
    bool any = false;
    for (int i = lo; i <= hi; ++i) {
      if (tag != 0) {
        if (g.ITAG(i) != tag) continue;
        if (first != 0) {
          ++c;
          if (c < first || c > last) continue;
        } else {
          c = 1;
        }
      } else {
        c = 1;
      }
      const double l = g.seg_len(i);
      cplx z;
      switch (type) {
        case 0:
          // The card gives totals for the segment, so dividing by its length in wavelengths
          // spreads them: 50 ohms on l = 0.05 becomes 1000 ohms per wavelength. kJOmega contains
          // the wavelength, hence the division by lam.
          z = f1 / l + kJOmega * f2 / (lam * l);
          // A zero capacitance means that no capacitor is present, not an open circuit, so the
          // term is left out.
          if (std::fabs(f3) > 1e-20) z += lam / (kJOmega * f3 * l);
          break;
        case 1: {
          cplx y = kJOmega * f3 * l / lam;
          if (std::fabs(f2) > 1e-20) y += l * lam / (kJOmega * f2);
          if (std::fabs(f1) > 1e-20) y += l / f1;
          z = 1.0 / y;
          break;
        }
        case 2:
          z = f1 * lam + kJOmega * f2;
          // The length enters twice: once to turn farads per metre into the segment's capacitance,
          // and once to spread the resulting impedance over the segment.
          if (std::fabs(f3) > 1e-20) z += 1.0 / (kJOmega * f3 * l * l);
          break;
        case 3: {
          cplx y = kJOmega * f3 * l * l;
          if (std::fabs(f2) > 1e-20) y += 1.0 / (kJOmega * f2);
          if (std::fabs(f1) > 1e-20) y += 1.0 / (f1 * lam);
          z = 1.0 / y;
          break;
        }
        case 4:
          z = cplx(f1, f2) / l;
          break;
        default:
          z = skin_impedance(f1 * lam, g.seg_rad(i));
          break;
      }
      // Has to be tested before the addition, while the entry still shows only what earlier cards
      // put there.
      if (std::fabs(ls.seg_load_z(i).real()) + std::fabs(ls.seg_load_z(i).imag()) > 1e-20)
        twice = true;
      ls.seg_load_z(i) += z;
      any = true;
    }
    if (c == 0)
      load_error(ctx, R"~(/,10X,"LOADING DATA CARD ERROR, NO SEGMENT HAS AN ITAG = ",I5)~", {tag});
    // A tagged card whose range lies beyond the segments of its tag.
    if (!any)
      load_error(ctx, R"~(/,10X,"LOADING DATA CARD ERROR, NO SEGMENT",I5," THRU",I5," OF ITAG =",I5," EXISTS; ONLY",I5," SEGMENTS HAVE THAT TAG")~",
                 {first, last, tag, c});

    // Types 0 to 3 show their three card values as R, L and C; a fixed impedance moves to the
    // fourth and fifth columns and a conductivity to the sixth.
    double cells[6] = {f1, f2, f3, 0.0, 0.0, 0.0};
    if (type == 4) {
      cells[0] = cells[1] = cells[2] = 0.0;
      cells[3] = f1;
      cells[4] = f2;
    } else if (type == 5) {
      cells[0] = cells[1] = cells[2] = 0.0;
      cells[5] = f1;
    }
    prnt(ctx, tag, first, last, cells, kText[type]);
  }
  if (twice)
    ctx.lst.layout(R"~(/,10X,"NOTE, SOME OF THE ABOVE SEGMENTS HAVE BEEN LOADED TWICE - IMPEDANCES ADDED")~");

  // Symmetric cells share the first cell's loads.
  if (g.ngf_seg_count + 2 * g.ngf_patch_count == 0 && g.cell_seg_count > 0) {
    // With 12 segments in cells of 4 there are 3 cells, and segment 2 is copied to 6 and 10. The
    // copy overwrites whatever a card put on segments outside the first cell.
    const int cells = n / g.cell_seg_count;
    for (int m = 2; m <= cells; ++m)
      for (int i = 1; i <= g.cell_seg_count; ++i)
        ls.seg_load_z(i + (m - 1) * g.cell_seg_count) = ls.seg_load_z(i);
  }
}

}  // namespace kov
