// Near fields: the electric field of every segment (seg_field) and patch
// (patch_unit_field), the magnetic field of every segment (seg_hfield)
// and patch (patch_hfield), and the table of an NE or NH card.
#include "results/nearfield.h"

#include <cmath>
#include <vector>

#include "common/helpers.h"
#include "common/runend.h"
#include "fields/kernels.h"

namespace kov {

namespace {

// Single-precision constants of the program, widened.
const double kAlongSlack = static_cast<double>(0.5001f);
const double kRadialSlack = static_cast<double>(0.9f);
const double kCurlStep = static_cast<double>(0.001f);  // wavelengths
// j / (2 pi eta): the curl of E in per-wavelength units turned into H.
const cplx kCurlFactor(0.0, static_cast<double>(4.2246e-4f));

const char* const kElectricHead =
    R"~(/,/,/,35X,"- - - NEAR ELECTRIC FIELDS - - -",/,/,12X,"-  LOCATION  -",21X,"-  EX  -",15X,"-  EY  -",15X,"-  EZ  -",/,8X,"X",10X,"Y",10X,"Z",10X,"MAGNITUDE",3X,"PHASE",6X,"MAGNITUDE",3X,"PHASE",6X,"MAGNITUDE",3X,"PHASE",/,6X,"METERS",5X,"METERS",5X,"METERS",8X,"VOLTS/M",3X,"DEGREES",6X,"VOLTS/M",3X,"DEGREES",6X,"VOLTS/M",3X,"DEGREES")~";
const char* const kMagneticHead =
    R"~(/,/,/,35X,"- - - NEAR MAGNETIC FIELDS - - -",/,/,12X,"-  LOCATION  -",21X,"-  HX  -",15X,"-  HY  -",15X,"-  HZ  -",/,8X,"X",10X,"Y",10X,"Z",10X,"MAGNITUDE",3X,"PHASE",6X,"MAGNITUDE",3X,"PHASE",6X,"MAGNITUDE",3X,"PHASE",/,6X,"METERS",5X,"METERS",5X,"METERS",9X,"AMPS/M",3X,"DEGREES",7X,"AMPS/M",3X,"DEGREES",7X,"AMPS/M",3X,"DEGREES")~";
const char* const kRow = "2X,3(2X,F9.4),1X,3(3X,1P,E11.4,2X,0P,F7.2)";

// The patch current J of patch j projected on its tangents.
void patch_projections(const RunContext& ctx, int32_t j, int32_t k, cplx& c1, cplx& c2) {
  const GeometryTable& g = ctx.geo;
  const int32_t n = g.seg_count;
  const cplx jx = ctx.sol.cur_vec(n + 3 * j - 2);
  const cplx jy = ctx.sol.cur_vec(n + 3 * j - 1);
  const cplx jz = ctx.sol.cur_vec(n + 3 * j);
  c1 = jx * g.patch_t1x(k) + jy * g.patch_t1y(k) + jz * g.patch_t1z(k);
  c2 = jx * g.patch_t2x(k) + jy * g.patch_t2y(k) + jz * g.patch_t2z(k);
}

// Adds A f_const + B f_sin + C f_cos of segment i into e.
void add_segment_parts(const RunContext& ctx, const SourceBlock& sb, int32_t i, cplx e[3]) {
  const Solution& so = ctx.sol;
  const cplx a(so.cur_const_re(i), so.cur_const_im(i));
  const cplx b(so.cur_sin_re(i), so.cur_sin_im(i));
  const cplx c(so.cur_cos_re(i), so.cur_cos_im(i));
  for (int q = 0; q < 3; ++q) e[q] += a * sb.fld_const[q] + b * sb.fld_sin[q] + c * sb.fld_cos[q];
}

void plot_line(RunContext& ctx, double X, double Y, double Z, const cplx f[3]) {
  const PlotSelect& ps = ctx.plt;
  const double absc = ps.plot_i4 == 2 ? Y : ps.plot_i4 == 3 ? Z : X;
  const bool polar = ps.plot_i2 == 2;
  if (!polar && ps.plot_i2 != 1) return;
  std::vector<FreeItem> items{absc};
  auto add = [&](const cplx& v) {
    if (polar) {
      items.emplace_back(std::abs(v));
      items.emplace_back(phase_deg(v));
    } else {
      items.emplace_back(v);
    }
  };
  if (ps.plot_i3 >= 1 && ps.plot_i3 <= 3)
    add(f[ps.plot_i3 - 1]);
  else if (ps.plot_i3 == 4)
    for (int q = 0; q < 3; ++q) add(f[q]);
  else
    return;
  ctx.plot.free(items);
}

}  // namespace

double wire_interior_radius(const GeometryTable& g, double x, double y, double z) {
  for (int32_t i = 1; i <= g.seg_count; ++i) {
    const double dx = x - g.seg_x(i), dy = y - g.seg_y(i), dz = z - g.seg_z(i);
    const double t = dx * g.seg_cosx(i) + dy * g.seg_cosy(i) + dz * static_cast<double>(g.seg_cosz(i));
    if (std::fabs(t) > kAlongSlack * g.seg_len(i)) continue;
    const double r2 = dx * dx + dy * dy + dz * dz - t * t;
    if (r2 <= kRadialSlack * g.seg_rad(i) * g.seg_rad(i)) return g.seg_rad(i);
  }
  return 0.0;
}

void near_efield(RunContext& ctx, FieldWork& fw, double x, double y, double z, cplx& ex, cplx& ey,
                 cplx& ez) {
  const GeometryTable& g = ctx.geo;
  SourceBlock& sb = fw.sb;
  cplx e[3] = {};
  const double a_obs = wire_interior_radius(g, x, y, z);
  for (int32_t i = 1; i <= g.seg_count; ++i) {
    load_segment_source(g, sb, i);
    if (sb.ext_kernel == 1) {
      sb.end_cond1 = ek_end_condition(g, i, 1);
      sb.end_cond2 = ek_end_condition(g, i, 2);
    }
    seg_field(ctx, fw, x, y, z, a_obs, 1);
    add_segment_parts(ctx, sb, i, e);
  }
  for (int32_t j = 1; j <= g.patch_count; ++j) {
    const int32_t k = g.array_dim + 1 - j;
    load_patch_source(g, sb, j);
    cplx c1, c2;
    patch_projections(ctx, j, k, c1, c2);
    for (int32_t p = 1; p <= ctx.gnd.image_passes; ++p) {
      sb.image_pass = p;
      patch_unit_field(ctx, fw, x, y, z);
      for (int q = 0; q < 3; ++q) e[q] += c1 * sb.fld_const[q] + c2 * sb.fld_sin[q];
    }
  }
  ex = e[0];
  ey = e[1];
  ez = e[2];
}

void near_h_curl(RunContext& ctx, FieldWork& fw, double x, double y, double z, cplx& hx, cplx& hy,
                 cplx& hz) {
  const double d = kCurlStep;
  cplx xp[3], xm[3], yp[3], ym[3], zp[3], zm[3];
  near_efield(ctx, fw, x + d, y, z, xp[0], xp[1], xp[2]);
  near_efield(ctx, fw, x - d, y, z, xm[0], xm[1], xm[2]);
  near_efield(ctx, fw, x, y + d, z, yp[0], yp[1], yp[2]);
  near_efield(ctx, fw, x, y - d, z, ym[0], ym[1], ym[2]);
  near_efield(ctx, fw, x, y, z + d, zp[0], zp[1], zp[2]);
  near_efield(ctx, fw, x, y, z - d, zm[0], zm[1], zm[2]);
  const cplx k = kCurlFactor / (2.0 * d);
  hx = k * ((yp[2] - ym[2]) - (zp[1] - zm[1]));
  hy = k * ((zp[0] - zm[0]) - (xp[2] - xm[2]));
  hz = k * ((xp[1] - xm[1]) - (yp[0] - ym[0]));
}

void near_h_field(RunContext& ctx, FieldWork& fw, double x, double y, double z, cplx& hx, cplx& hy,
                  cplx& hz) {
  if (ctx.gnd.ground_type == 2) {
    near_h_curl(ctx, fw, x, y, z, hx, hy, hz);
    return;
  }
  const GeometryTable& g = ctx.geo;
  SourceBlock& sb = fw.sb;
  cplx h[3] = {};
  const double a_obs = wire_interior_radius(g, x, y, z);
  for (int32_t i = 1; i <= g.seg_count; ++i) {
    load_segment_source(g, sb, i);
    seg_hfield(ctx, fw, x, y, z, a_obs);
    add_segment_parts(ctx, sb, i, h);
  }
  for (int32_t j = 1; j <= g.patch_count; ++j) {
    const int32_t k = g.array_dim + 1 - j;
    load_patch_source(g, sb, j);
    patch_hfield(ctx, fw, x, y, z);
    cplx c1, c2;
    patch_projections(ctx, j, k, c1, c2);
    for (int q = 0; q < 3; ++q) h[q] += c1 * sb.fld_const[q] + c2 * sb.fld_sin[q];
  }
  hx = h[0];
  hy = h[1];
  hz = h[2];
}

void nfpat(RunContext& ctx) {
  const NearGrid& nf = ctx.nf;
  const bool magnetic = nf.nf_kind == 1;
  const double lam = ctx.run.wavelength;
  ctx.lst.layout(magnetic ? kMagneticHead : kElectricHead);

  double zc = nf.nf_z0 - nf.nf_dz;
  for (int32_t iz = 1; iz <= nf.nf_nz; ++iz) {
    zc += nf.nf_dz;
    double yc = nf.nf_y0 - nf.nf_dy;
    for (int32_t iy = 1; iy <= nf.nf_ny; ++iy) {
      yc += nf.nf_dy;
      double xc = nf.nf_x0 - nf.nf_dx;
      for (int32_t ix = 1; ix <= nf.nf_nx; ++ix) {
        xc += nf.nf_dx;
        double X = xc, Y = yc, Z = zc;
        if (nf.nf_coord != 0) {
          // x is the radius, y the azimuth phi, z the polar angle theta.
          const double th = zc * kDegToRad, ph = yc * kDegToRad;
          X = xc * std::sin(th) * std::cos(ph);
          Y = xc * std::sin(th) * std::sin(ph);
          Z = xc * std::cos(th);
        }
        cplx f[3];
        if (magnetic)
          near_h_field(ctx, ctx.fw, X / lam, Y / lam, Z / lam, f[0], f[1], f[2]);
        else
          near_efield(ctx, ctx.fw, X / lam, Y / lam, Z / lam, f[0], f[1], f[2]);
        // A point so far out that its squared distance overflows has no
        // field the arithmetic can give.
        for (const cplx& c : f) {
          if (!std::isfinite(c.real()) || !std::isfinite(c.imag())) {
            ctx.lst.layout("' ERROR - NEAR FIELD POINT OUT OF RANGE'");
            end_run(1);
          }
        }
        ctx.lst.layout(kRow, {X, Y, Z, std::abs(f[0]), phase_deg(f[0]), std::abs(f[1]),
                              phase_deg(f[1]), std::abs(f[2]), phase_deg(f[2])});
        if (ctx.plt.plot_mode == 2) plot_line(ctx, X, Y, Z, f);
      }
    }
  }
}

}  // namespace kov
