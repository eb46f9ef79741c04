#include "results/couple.h"

#include <cmath>
#include <string>
#include <vector>

#include "common/helpers.h"
#include "geometry/geometry.h"

namespace kov {

namespace {

const double kSeriesLimit = static_cast<double>(0.01f);

const char* const kHead =
    R"~(/,/,/,36X,"- - - ISOLATION DATA - - -",/,/,6X,"- - COUPLING BETWEEN - -",8X,"MAXIMUM",15X,"- - - FOR MAXIMUM COUPLING - - -",/,12X,"SEG.",14X,"SEG.",3X,"COUPLING",4X,"LOAD IMPEDANCE (2ND SEG.)",7X,"INPUT IMPEDANCE",/,2X,"TAG/SEG.",3X,"NO.",4X,"TAG/SEG.",3X,"NO.",6X,"(DB)",8X,"REAL",9X,"IMAG.",9X,"REAL",9X,"IMAG.")~";
const char* const kErrorRow =
    R"~(2(1X,I4,1X,I4,1X,I5,2X),"**ERROR** COUPLING IS NOT BETWEEN 0 AND 1. (=",1P,E12.5,")")~";
// A coupling factor whose denominator vanishes is no number at all: the
// row keeps its place and a line says why it has no value.
const char* const kUndefinedRow =
    R"~(2(1X,I4,1X,I4,1X,I5,2X),"**ERROR** COUPLING IS NOT BETWEEN 0 AND 1. (=",12X,")",/,36X,"THE DENOMINATOR 2*G11*G22 - RE(Y12*Y12) IS ZERO")~";

// Admittance measured at port `at` while port `driven` was driven.
cplx mutual(const CouplingPorts& cp, int driven, int at) {
  // Each driven port owns n - 1 consecutive entries, with its own place skipped, so `at` must
  // differ from `driven`. With n = 3 and driven = 2, base is 2: port 1 is entry 3 and port 3 is
  // entry 4.
  const int n = cp.cp_count;
  const int base = (driven - 1) * (n - 1);
  return cp.cp_y12(at > driven ? base + at - 1 : base + at);
}

void print_table(RunContext& ctx) {
  CouplingPorts& cp = ctx.cp;
  const int n = cp.cp_count;
  ctx.lst.layout(kHead);
  for (int i = 1; i < n; ++i) {
    for (int j = i + 1; j <= n; ++j) {
      const int si = isegno(ctx, cp.cp_tag(i), cp.cp_seg(i));
      const int sj = isegno(ctx, cp.cp_tag(j), cp.cp_seg(j));
      const cplx y11 = cp.cp_y11(i), y22 = cp.cp_y11(j);
      const cplx y12 = 0.5 * (mutual(cp, i, j) + mutual(cp, j, i));
      const cplx p = y12 * y12;
      const double ap = std::abs(p);
      const double c = ap / (2.0 * y11.real() * y22.real() - p.real());
      if (!std::isfinite(c)) {
        ctx.lst.layout(kUndefinedRow, {cp.cp_tag(i), cp.cp_seg(i), si, cp.cp_tag(j), cp.cp_seg(j), sj});
        continue;
      }
      if (c < 0.0 || !(c <= 1.0)) {
        ctx.lst.layout(kErrorRow, {cp.cp_tag(i), cp.cp_seg(i), si, cp.cp_tag(j), cp.cp_seg(j), sj, c});
        continue;
      }
      const double g = c < kSeriesLimit ? 0.5 * (c + 0.25 * c * c * c) : (1.0 - std::sqrt(1.0 - c * c)) / c;
      // Ports with no mutual admittance at all: no coupling, and the best
      // load is the conjugate match of the second port alone.
      const cplx t = ap > 0.0 ? g * std::conj(p) / ap : cplx(0.0, 0.0);
      const cplx w = (1.0 - t) / (1.0 + t);
      const cplx yl = y22.real() * (w + 1.0) - y22;
      const cplx zl = 1.0 / yl;
      const cplx zin = 1.0 / (y11 - p / (y22 + yl));
      // A load or input admittance of zero has no impedance: its pair of
      // columns stays blank, as in the tables of the input parameters.
      std::string lay = "2(1X,I4,1X,I4,1X,I5,2X),F9.3,2X,1P";
      std::vector<FVal> vals{cp.cp_tag(i), cp.cp_seg(i), si, cp.cp_tag(j), cp.cp_seg(j), sj, db_power(g)};
      for (const cplx z : {zl, zin}) {
        if (std::isfinite(z.real()) && std::isfinite(z.imag())) {
          lay += ",2X,E12.5,1X,E12.5";
          vals.push_back(z.real());
          vals.push_back(z.imag());
        } else {
          lay += ",27X";
        }
      }
      ctx.lst.layout(lay, vals);
    }
  }
}

}  // namespace

void couple(RunContext& ctx, const Arr<cplx>& v, double wavelength) {
  CouplingPorts& cp = ctx.cp;
  const Excitation& ex = ctx.exc;
  // Once the set is complete this returns early, so the table prints once.
  if (ex.vsrc_count != 1 || ex.qdsrc_count != 0 || cp.cp_done >= cp.cp_count) return;
  const int k = cp.cp_done + 1;
  const int sk = isegno(ctx, cp.cp_tag(k), cp.cp_seg(k));
  if (sk != ex.vsrc_seg(1)) return;
  cp.cp_done = k;
  const cplx u = ex.vsrc_volt(1);
  cp.cp_y11(k) = v(sk) * wavelength / u;
  // Fills the block in ascending port order without k, the order mutual() indexes.
  int next = (k - 1) * (cp.cp_count - 1) + 1;
  for (int m = 1; m <= cp.cp_count; ++m) {
    if (m == k) continue;
    const int sm = isegno(ctx, cp.cp_tag(m), cp.cp_seg(m));
    cp.cp_y12(next++) = v(sm) * wavelength / u;
  }
  if (cp.cp_done == cp.cp_count) print_table(ctx);
}

}  // namespace kov
