// Near fields: the electric field of every segment (seg_field) and patch
// (patch_unit_field), the magnetic field of every segment (seg_hfield)
// and patch (patch_hfield), and the table of an NE or NH card.
#include "results/nearfield.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <string>
#include <vector>

#include "common/helpers.h"
#include "common/runend.h"
#include "common/threads.h"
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

// A point whose field the arithmetic cannot give (its squared distance
// overflows): the table stops there with an error line.
struct PointOutOfRange {};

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
void add_parts(const RunContext& ctx, int32_t i, const cplx fk[3], const cplx fs[3], const cplx fc[3],
               cplx e[3]) {
  const Solution& so = ctx.sol;
  const cplx a(so.cur_const_re(i), so.cur_const_im(i));
  const cplx b(so.cur_sin_re(i), so.cur_sin_im(i));
  const cplx c(so.cur_cos_re(i), so.cur_cos_im(i));
  for (int q = 0; q < 3; ++q) e[q] += a * fk[q] + b * fs[q] + c * fc[q];
}

void add_segment_parts(const RunContext& ctx, const SourceBlock& sb, int32_t i, cplx e[3]) {
  add_parts(ctx, i, sb.fld_const, sb.fld_sin, sb.fld_cos, e);
}

// The patches' part of near_efield at one point, added into e.
void add_patch_efield(RunContext& ctx, FieldWork& fw, double x, double y, double z, cplx e[3]) {
  const GeometryTable& g = ctx.geo;
  SourceBlock& sb = fw.sb;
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
}

// near_efield at up to kLanes points at once: each segment's field at all
// of them with the group kernel (one vector sine and cosine for the
// points at the far-form distance), then the patches point by point.
// Every point's sum is formed in near_efield's order, to its bits.  Not
// for the Sommerfeld ground, whose interpolation follows the order of
// the calls.
void near_efield_group(RunContext& ctx, FieldWork& fw, int count, const double* x, const double* y,
                       const double* z, cplx (*f)[3]) {
  const GeometryTable& g = ctx.geo;
  SourceBlock& sb = fw.sb;
  SegFieldGroup grp;
  grp.count = count;
  grp.components = true;
  for (int l = 0; l < count; ++l) {
    grp.x[l] = x[l];
    grp.y[l] = y[l];
    grp.z[l] = z[l];
    grp.a_obs[l] = wire_interior_radius(g, x[l], y[l], z[l]);
    grp.offset[l] = 1;
    grp.dx[l] = grp.dy[l] = grp.dz[l] = 0.0;
    f[l][0] = f[l][1] = f[l][2] = 0.0;
  }
  for (int32_t i = 1; i <= g.seg_count; ++i) {
    load_segment_source(g, sb, i);
    if (sb.ext_kernel == 1) {
      sb.end_cond1 = ek_end_condition(g, i, 1);
      sb.end_cond2 = ek_end_condition(g, i, 2);
    }
    seg_field_group(ctx, fw, seg_far_factor(sb.src_len), grp);
    for (int l = 0; l < count; ++l) add_parts(ctx, i, grp.f_const[l], grp.f_sin[l], grp.f_cos[l], f[l]);
  }
  for (int l = 0; l < count; ++l) add_patch_efield(ctx, fw, x[l], y[l], z[l], f[l]);
}

// The plot line of a point, or "" when the selection writes none.
std::string plot_line(const RunContext& ctx, double X, double Y, double Z, const cplx f[3]) {
  const PlotSelect& ps = ctx.plt;
  const double absc = ps.plot_i4 == 2 ? Y : ps.plot_i4 == 3 ? Z : X;
  const bool polar = ps.plot_i2 == 2;
  if (!polar && ps.plot_i2 != 1) return {};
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
    return {};
  return format_free(items);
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
  add_patch_efield(ctx, fw, x, y, z, e);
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
  const bool plotting = ctx.plt.plot_mode == 2;

  // The Sommerfeld interpolation keeps its last window from one point to
  // the next, and its values depend on that history: over that ground the
  // points are taken on this thread, in order, with the run's own working
  // records.  Elsewhere each chunk of points has a copy of them.
  const bool in_order = ctx.gnd.image_passes == 2 && ctx.gnd.ground_type == 2;
  const double per_point = static_cast<double>(ctx.geo.seg_count) + ctx.geo.patch_count + 1.0;

  struct Point {
    double X, Y, Z;
  };
  constexpr size_t kBatch = 1 << 14;
  std::vector<Point> pts;
  pts.reserve(kBatch);
  // Grid position: the loops run z outermost, x innermost, each coordinate
  // stepped by repeated addition.
  int32_t iz = 0, iy = nf.nf_ny, ix = nf.nf_nx;
  double zc = nf.nf_z0 - nf.nf_dz, yc = 0.0, xc = 0.0;
  const bool empty = nf.nf_nx < 1 || nf.nf_ny < 1 || nf.nf_nz < 1;
  for (;;) {
    pts.clear();
    while (!empty && pts.size() < kBatch) {
      if (ix == nf.nf_nx) {
        if (iy == nf.nf_ny) {
          if (iz == nf.nf_nz) break;
          ++iz;
          zc += nf.nf_dz;
          iy = 0;
          yc = nf.nf_y0 - nf.nf_dy;
        }
        ++iy;
        yc += nf.nf_dy;
        ix = 0;
        xc = nf.nf_x0 - nf.nf_dx;
      }
      ++ix;
      xc += nf.nf_dx;
      double X = xc, Y = yc, Z = zc;
      if (nf.nf_coord != 0) {
        // x is the radius, y the azimuth phi, z the polar angle theta.
        const double th = zc * kDegToRad, ph = yc * kDegToRad;
        X = xc * std::sin(th) * std::cos(ph);
        Y = xc * std::sin(th) * std::sin(ph);
        Z = xc * std::cos(th);
      }
      pts.push_back({X, Y, Z});
    }
    if (pts.empty()) break;

    const long long npts = static_cast<long long>(pts.size());
    const long long chunk = 16;
    const long long nchunks = (npts + chunk - 1) / chunk;
    const int threads =
        in_order ? 1 : threads_for(static_cast<double>(npts) * per_point, kNearTermsPerThread, nchunks);
    const bool grouping = !magnetic && ctx.gnd.ground_type != 2;
    // Per chunk: its rows, with the kernels' warnings before the row of
    // their point, the step-size lines it left out, and its plot lines.
    // A point out of range ends its chunk as a failure, so that no later
    // chunk is started.
    std::vector<std::string> rows(static_cast<size_t>(nchunks)), plots(static_cast<size_t>(nchunks));
    std::vector<long long> left_out(static_cast<size_t>(nchunks), 0);
    FieldWork last;
    const bool saved_defer = ctx.fw.defer_warnings;
    ctx.fw.defer_warnings = true;
    const ChunkRun run = run_chunks(threads, nchunks, [&](long long c) {
      FieldWork own;
      if (!in_order) own = ctx.fw;
      FieldWork& fw = in_order ? ctx.fw : own;
      fw.warnings.clear();
      fw.step_lines = 0;
      fw.step_lines_over = 0;
      std::string& out = rows[static_cast<size_t>(c)];
      std::string& plot = plots[static_cast<size_t>(c)];
      const long long end = std::min(npts, (c + 1) * chunk);
      // The point by point path, with the kernels' warnings before the
      // point's row.
      const auto one_point = [&](const Point& p, cplx f[3]) {
        if (magnetic)
          near_h_field(ctx, fw, p.X / lam, p.Y / lam, p.Z / lam, f[0], f[1], f[2]);
        else
          near_efield(ctx, fw, p.X / lam, p.Y / lam, p.Z / lam, f[0], f[1], f[2]);
      };
      try {
        for (long long k0 = c * chunk; k0 < end; k0 += kLanes) {
          const int cnt = static_cast<int>(std::min<long long>(kLanes, end - k0));
          // The electric field of a group of points at once; a group whose
          // kernels warned is taken again point by point, so that each
          // warning stands before the row of its own point.
          cplx fg[kLanes][3];
          bool grouped = grouping;
          if (grouped) {
            double gx[kLanes], gy[kLanes], gz[kLanes];
            for (int l = 0; l < cnt; ++l) {
              const Point& p = pts[static_cast<size_t>(k0 + l)];
              gx[l] = p.X / lam;
              gy[l] = p.Y / lam;
              gz[l] = p.Z / lam;
            }
            const long long lines = fw.step_lines, over = fw.step_lines_over;
            near_efield_group(ctx, fw, cnt, gx, gy, gz, fg);
            if (!fw.warnings.empty() || fw.step_lines != lines || fw.step_lines_over != over) {
              fw.warnings.clear();
              fw.step_lines = lines;
              fw.step_lines_over = over;
              grouped = false;
            }
          }
          for (int l = 0; l < cnt; ++l) {
            const long long k = k0 + l;
            const Point& p = pts[static_cast<size_t>(k)];
            cplx f[3];
            if (grouped) {
              for (int q = 0; q < 3; ++q) f[q] = fg[l][q];
            } else {
              one_point(p, f);
            }
            out += fw.warnings;
            fw.warnings.clear();
            // A point so far out that its squared distance overflows has no
            // field the arithmetic can give.
            bool finite = true;
            for (const cplx& v : f) finite = finite && std::isfinite(v.real()) && std::isfinite(v.imag());
            if (!finite) throw PointOutOfRange{};
            out += format_layout(kRow, {p.X, p.Y, p.Z, std::abs(f[0]), phase_deg(f[0]), std::abs(f[1]),
                                        phase_deg(f[1]), std::abs(f[2]), phase_deg(f[2])});
            if (plotting) plot += plot_line(ctx, p.X, p.Y, p.Z, f);
          }
        }
        // The working records as the point by point path leaves them
        // after the last point.
        if (grouping && c == nchunks - 1 && end > c * chunk) {
          const long long lines = fw.step_lines, over = fw.step_lines_over;
          cplx f[3];
          one_point(pts[static_cast<size_t>(end - 1)], f);
          fw.warnings.clear();
          fw.step_lines = lines;
          fw.step_lines_over = over;
        }
      } catch (...) {
        out += fw.warnings;
        fw.warnings.clear();
        left_out[static_cast<size_t>(c)] = fw.step_lines_over;
        throw;
      }
      left_out[static_cast<size_t>(c)] = fw.step_lines_over;
      if (!in_order && c == nchunks - 1) last = own;
    });
    ctx.fw.defer_warnings = saved_defer;
    ctx.fw.step_lines = 0;
    ctx.fw.step_lines_over = 0;

    for (long long c = 0; c < nchunks; ++c) {
      if (c > run.failed) break;
      const size_t i = static_cast<size_t>(c);
      write_field_warnings(ctx, rows[i], left_out[i]);
      if (!plots[i].empty()) ctx.plot.raw(plots[i]);
      if (c == run.failed) {
        try {
          std::rethrow_exception(run.error);
        } catch (const PointOutOfRange&) {
          ctx.lst.layout("' ERROR - NEAR FIELD POINT OUT OF RANGE'");
          end_run(1);
        }
      }
    }
    // The run's working records as the last point left them.
    if (!in_order) {
      ctx.fw.sb = last.sb;
      ctx.fw.ks = last.ks;
    }
  }
}

}  // namespace kov
