#include "results/pattern.h"
#include "common/constants.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/card_range.h"
#include "common/helpers.h"
#include "common/threads.h"
#include "common/runend.h"
#include "results/farfield.h"
#include "results/ground_field.h"

namespace kov {

namespace {

// A direction whose field squares past the range of the arithmetic (a
// source of a voltage or moment near the overflow limit): no gain, axial
// ratio or magnitude can be formed from it.
struct FieldNotNumber {};

// Single-precision constants, widened.
constexpr double kDipolePower = static_cast<double>(394.51f);
constexpr double kHorizon = static_cast<double>(90.01f);

[[noreturn]] void refuse(RunContext& ctx, const char* layout, const std::vector<FVal>& vals = {}) {
  ctx.lst.layout(layout, vals);
  end_run(1);
}

// Requests whose numbers would be meaningless end the run before anything
// of the pattern is printed.
void check_request(RunContext& ctx) {
  const PatternRequest& rp = ctx.rp;
  const GroundModel& gnd = ctx.gnd;
  const int mode = rp.far_mode;
  if (mode < 0 || mode > 6)
    refuse(ctx, "/,' ERROR - RADIATION PATTERN MODE',I5,' IS NOT DEFINED (RP CARD I1 = 0 TO 6)'", {mode});
  // Distances in wavelengths: the range of a far-field pattern gives its
  // phase, and the points near the ground a distance whose square the
  // field needs.  The card's values are checked against the wavelength of
  // this execution.
  const double wl = ctx.run.wavelength;
  const double reach = std::sqrt(kCardValueLimit);
  if (mode == 1) {
    const long long n = rp.rp_ntheta < 1 ? 1 : rp.rp_ntheta;
    const double height = std::fabs(rp.rp_theta0) + (n - 1) * std::fabs(rp.rp_dtheta);
    if (!(std::fabs(rp.rp_range / wl) <= reach))
      refuse(ctx, "' ERROR - RP CARD F5 IS OUT OF RANGE'");
    if (!(height / wl <= reach)) refuse(ctx, "' ERROR - RP CARD F1 + (I2 - 1) * F3 IS OUT OF RANGE'");
  } else if (rp.rp_range >= 1e-20 && !(rp.rp_range / wl <= kCardValueLimit)) {
    refuse(ctx, "' ERROR - RP CARD F5 IS OUT OF RANGE'");
  }
  // In free space the screen and cliff modes have no ground to act on:
  // their pattern is the free-space one and needs neither.
  if (gnd.image_passes != 2) return;
  // Without wires (or with wires of no radius) the screen impedance is the
  // logarithm of an infinite ratio.
  if (mode >= 4 && (gnd.radial_count <= 0 || gnd.radial_rad <= 0.0))
    refuse(ctx,
           "/,' ERROR - RP CARD I1 =',I2,' NEEDS A RADIAL WIRE GROUND SCREEN (GN CARD WITH RADIAL WIRES OF ',"
           "'NONZERO RADIUS)'",
           {mode});
  // A second medium of zero complex permittivity has no impedance ratio.
  if (mode >= 2 && mode != 4 && gnd.cliff_eps == 0.0 && gnd.cliff_sigma == 0.0)
    refuse(ctx,
           "/,' ERROR - RP CARD I1 =',I2,' NEEDS A SECOND MEDIUM WITH A DIELECTRIC CONSTANT OR A ',"
           "'CONDUCTIVITY (GN OR GD CARD)'",
           {mode});
}

const char* const kGainKind[2][2] = {{"    - ", "POWER "}, {"- DIRE", "CTIVE "}};
const char* const kGainColumns[2][2] = {{" MAJOR", " MINOR"}, {" VERT.", " HOR. "}};

void norm_heading(int norm, const char*& a, const char*& b) {
  switch (norm) {
    case 2: a = " MINOR"; b = " AXIS "; break;
    case 3: a = "   VER"; b = "TICAL "; break;
    case 4: a = " HORIZ"; b = "ONTAL "; break;
    case 5: a = "      "; b = "TOTAL "; break;
    default: a = " MAJOR"; b = " AXIS "; break;  // 1, and the digits that select the major axis
  }
}

// Ground-screen and second-medium lines; derives the second-medium words
// that the far field reads.
void ground_parameters(RunContext& ctx) {
  GroundModel& gnd = ctx.gnd;
  const int mode = ctx.rp.far_mode;
  const double wl = ctx.run.wavelength;
  ctx.lst.layout("/,/,/,31X,'- - - FAR FIELD GROUND PARAMETERS - - -',/,/");
  if (mode >= 4)
    ctx.lst.layout(
        "40X,'RADIAL WIRE GROUND SCREEN',/,40X,I5,' WIRES',/,40X,'WIRE LENGTH=',F8.2,' METERS',/,"
        "40X,'WIRE RADIUS=',1P,E10.3,' METERS'",
        {gnd.radial_count, gnd.radial_len, gnd.radial_rad});
  if (mode == 4) return;
  gnd.cliff_edge_wl = gnd.cliff_edge / wl;
  gnd.cliff_height_wl = gnd.cliff_height / wl;
  gnd.cliff_zrat = std::sqrt(1.0 / cplx(gnd.cliff_eps, -kEtaOver2Pi * wl * gnd.cliff_sigma));
  ctx.lst.layout(
      "40X,A6,' CLIFF',/,40X,'EDGE DISTANCE=',F9.2,' METERS',/,40X,'HEIGHT=',F8.2,' METERS',/,"
      "40X,'SECOND MEDIUM -',/,40X,'RELATIVE DIELECTRIC CONST.=',F7.3,/,40X,'CONDUCTIVITY=',1P,E10.3,' MHOS'",
      {(mode == 2 || mode == 5) ? "LINEAR" : "CIRCLE", gnd.cliff_edge, gnd.cliff_height, gnd.cliff_eps,
       gnd.cliff_sigma});
}

// One direction of the grid, with what the table gathers from it after
// the rows: its normalisation gain and its term of the average.
struct Direction {
  double theta, phi;
  int kth, kph;
  double norm_gain, avg_term;
  bool has_field;
};

struct Ellipse {
  double major2 = 0.0, minor2 = 0.0, axial = 0.0, tilt_deg = 0.0;
  const char* sense = "      ";
};

// Polarisation ellipse of the field (E_theta, E_phi) from the squared
// magnitudes and the phases in degrees.
Ellipse ellipse(double t2, double p2, double pha_t, double pha_p) {
  Ellipse el;
  if (t2 <= 1e-20 && p2 <= 1e-20) return el;
  double delta = pha_p - pha_t;
  const double alt = pha_p >= 0.0 ? delta - 360.0 : delta + 360.0;
  if (std::fabs(alt) < std::fabs(delta)) delta = alt;
  const double t1 = t2 - p2;
  const double tt2 = 2.0 * std::sqrt(t2) * std::sqrt(p2) * std::cos(delta * kDegToRad);
  const double tau = atan2_safe(tt2, t1) / 2.0;
  const double s = std::sin(tau), c = std::cos(tau);
  el.major2 = t2 - t1 * s * s + tt2 * s * c;
  el.minor2 = p2 + t1 * s * s - tt2 * s * c;
  if (el.minor2 < 0.0) el.minor2 = 0.0;
  el.axial = std::sqrt(el.minor2 / el.major2);
  el.tilt_deg = tau * kRadToDeg;
  if (el.axial <= 1e-5)
    el.sense = "LINEAR";
  else
    el.sense = delta <= 0.0 ? " RIGHT" : " LEFT ";
  return el;
}

}  // namespace

void rdpat(RunContext& ctx) {
  PatternRequest& rp = ctx.rp;
  PowerBudget& pwr = ctx.pwr;
  const double wl = ctx.run.wavelength;
  const int mode = rp.far_mode;
  check_request(ctx);
  if (mode == 1) {
    rdpat_near_ground(ctx);
    return;
  }
  if (mode >= 2 && ctx.gnd.image_passes == 2) ground_parameters(ctx);

  // Headings.
  ctx.lst.layout("/,/,/,48X,'- - - RADIATION PATTERNS - - -'");
  const bool ranged = rp.rp_range >= 1e-20;
  double range_factor = 1.0, range_phase = 0.0;
  if (ranged) {
    range_factor = 1.0 / rp.rp_range;
    const double x = rp.rp_range / wl;
    range_phase = -360.0 * (x - std::trunc(x));
    ctx.lst.layout(
        "54X,'RANGE=',1P,E13.6,' METERS',/,54X,'EXP(-JKR)/R=',E12.5,' AT PHASE',0P,F7.2,' DEGREES',/",
        {rp.rp_range, range_factor, range_phase});
  }
  const int kind = rp.rp_gain_kind != 0 ? 1 : 0;
  const int axis = rp.rp_axis != 0 ? 1 : 0;
  // Gain factors.  g_pow turns |E|^2 into power gain; g is the factor of
  // the printed gains.
  const int et = ctx.exc.exc_type;
  double g_pow, g;
  // Why the gains cannot be formed: which power is zero, too small or
  // negative, and which gain it leaves without a value.
  struct NoPower {
    const char* which = nullptr;
    const char* state = nullptr;
    const char* gain = nullptr;
  } no_power;
  if (et >= 1 && et <= 3) {
    // Incident plane wave: the gains are scattering cross sections per
    // square wavelength.  An elliptic wave carries 1 + AR^2 times the power
    // of the unit linear wave; a linear wave has no axial ratio.
    g_pow = 2.0 * kTwoPi;
    if (et != 1) g_pow /= 1.0 + ctx.exc.exc_f6 * ctx.exc.exc_f6;
    g = g_pow;
  } else {
    if (et == 4 || et > 5) {
      // The power radiated by the elementary source in free space: its
      // moment per square wavelength m, so that the gains stay the same
      // when the problem is scaled in size and frequency.
      const double m = ctx.exc.exc_f6 / (wl * wl);
      pwr.pat_input_power = kDipolePower * m * m * wl * wl;
    }
    const double pin = pwr.pat_input_power;
    g_pow = kTwoPi * wl * wl / (kEta * pin);
    g = g_pow;
    const double radiated = pin - pwr.struct_loss - pwr.pat_network_loss;
    if (kind == 1) g = g_pow * pin / radiated;
    // Gains are powers per unit of input (or radiated) power: without that
    // power, or with one of the wrong sign (sources that take in more
    // power than they give, a receiving port driven against the others),
    // there is none to print, and every gain takes the floor of the
    // decibel scale, as for a direction without field.
    const auto state = [](double power) { return power == 0.0 ? "ZERO" : "TOO SMALL"; };
    if (!std::isfinite(g_pow)) {
      no_power = {"INPUT", state(pin), ""};
    } else if (!std::isfinite(g)) {
      no_power = {"RADIATED", state(radiated), "DIRECTIVE "};
    } else if (g < 0.0) {
      no_power = kind == 1 ? NoPower{"RADIATED", "NEGATIVE", "DIRECTIVE "} : NoPower{"INPUT", "NEGATIVE", ""};
    }
  }
  if (no_power.which != nullptr)
    ctx.lst.layout("' THE ',A,' POWER IS ',A,' - NO ',A,'GAIN CAN BE FORMED: THE GAINS ARE PRINTED AS -999.99'",
                   {no_power.which, no_power.state, no_power.gain});
  ctx.lst.layout(
      "/,2X,'- - ANGLES - -',7X,2A6,'GAINS -',7X,'- - - POLARIZATION - - -',4X,'- - - E(THETA) - - -',4X,"
      "'- - - E(PHI) - - -',/,2X,'THETA',5X,'PHI',7X,A6,2X,A6,3X,'TOTAL',6X,'AXIAL',5X,'TILT',3X,'SENSE',"
      "2(5X,'MAGNITUDE',4X,'PHASE '),/,2(1X,'DEGREES',1X),3(6X,'DB'),8X,'RATIO',5X,'DEG.',8X,"
      "2(6X,'VOLTS/M',4X,'DEGREES')",
      {kGainKind[kind][0], kGainKind[kind][1], kGainColumns[axis][0], kGainColumns[axis][1]});

  const bool gains = no_power.which == nullptr;

  const int ntheta = rp.rp_ntheta < 1 ? 1 : rp.rp_ntheta;
  const int nphi = rp.rp_nphi < 1 ? 1 : rp.rp_nphi;
  // The normalisation store keeps every direction of the grid: a store
  // sized by the structure would drop directions from the table and from
  // its maximum without a word.
  const long long directions = static_cast<long long>(ntheta) * nphi;
  Arr<double> store_gain, store_theta, store_phi;
  if (rp.rp_norm > 0) {
    try {
      store_gain.alloc(directions);
      store_theta.alloc(directions);
      store_phi.alloc(directions);
    } catch (const std::length_error&) {
      throw std::bad_alloc();  // a grid beyond any memory: ends the run as such
    }
  }
  long long stored = 0;
  double gmax = -1e10;
  double avg_sum = 0.0;
  const bool ground = ctx.gnd.image_passes == 2;
  const bool plotting = ctx.plt.plot_mode == 3 && ctx.plot.is_open();
  const double half_step = rp.rp_dtheta * kDegToRad / 2.0;

  // The directions of the grid in the order of the table, the angles
  // stepped by repeated addition as the rows print them, taken a batch at
  // a time so that a vast grid needs no more memory than a small one.
  const FarTable segs = far_segments(ctx);
  const double per_dir = static_cast<double>(segs.segs.size()) + ctx.geo.patch_count + 1.0;
  constexpr size_t kBatch = 1 << 14;
  std::vector<Direction> dirs;
  dirs.reserve(static_cast<size_t>(std::min<long long>(directions, kBatch)));
  int kph = 0, kth = ntheta;
  double phi = rp.rp_phi0 - rp.rp_dphi, theta = 0.0;
  for (;;) {
    dirs.clear();
    while (dirs.size() < kBatch) {
      if (kth == ntheta) {
        if (kph == nphi) break;
        ++kph;
        phi += rp.rp_dphi;
        kth = 0;
        theta = rp.rp_theta0 - rp.rp_dtheta;
      }
      ++kth;
      theta += rp.rp_dtheta;
      if (ground && theta > kHorizon) continue;  // below the ground plane
      dirs.push_back({theta, phi, kth, kph, 0.0, 0.0, false});
    }
    if (dirs.empty()) break;

    // The fields, gains and rows of the batch, chunk by chunk on the
    // threads; each chunk formats its own rows and plot lines.
    const long long ndir = static_cast<long long>(dirs.size());
    const long long chunk = 32;
    const long long nchunks = (ndir + chunk - 1) / chunk;
    const int threads = threads_for(static_cast<double>(ndir) * per_dir, kFarTermsPerThread, nchunks);
    std::vector<std::string> rows(static_cast<size_t>(nchunks)), plots(static_cast<size_t>(nchunks));
    const ChunkRun run = run_chunks(threads, nchunks, [&](long long c) {
      std::string& out = rows[static_cast<size_t>(c)];
      std::string& plot = plots[static_cast<size_t>(c)];
      for (long long d = c * chunk; d < std::min(ndir, (c + 1) * chunk); ++d) {
        Direction& dir = dirs[static_cast<size_t>(d)];
        const double theta = dir.theta, phi = dir.phi;
        const double th_rad = theta * kDegToRad, ph_rad = phi * kDegToRad;
        cplx eth, eph;
        far_field(ctx, segs, th_rad, ph_rad, eth, eph);
        const double t2 = std::norm(eth), p2 = std::norm(eph);
        if (!std::isfinite(t2 + p2)) throw FieldNotNumber{};
        double mag_t = std::sqrt(t2), mag_p = std::sqrt(p2);
        double pha_t = phase_deg(eth), pha_p = phase_deg(eph);
        const Ellipse el = ellipse(t2, p2, pha_t, pha_p);

        // A direction without field, or a component without power, has the
        // floor gain whatever the factor: without input power (nothing
        // excites the structure) the factor is infinite and its product with
        // a zero field is not a number.
        const bool no_field = !gains || (t2 <= 1e-20 && p2 <= 1e-20);
        const auto gain = [&](double x) { return no_field || x == 0.0 ? db_power(0.0) : db_power(g * x); };
        const double g_major = gain(el.major2);
        const double g_minor = gain(el.minor2);
        const double g_vert = gain(t2);
        const double g_hor = gain(p2);
        const double g_total = gain(t2 + p2);

        switch (rp.rp_norm) {
          case 2: dir.norm_gain = g_minor; break;
          case 3: dir.norm_gain = g_vert; break;
          case 4: dir.norm_gain = g_hor; break;
          case 5: dir.norm_gain = g_total; break;
          default: dir.norm_gain = g_major; break;
        }

        if (rp.rp_avg != 0) {
          const double lo = dir.kth == 1 ? th_rad : th_rad - half_step;
          const double hi = dir.kth == ntheta ? th_rad : th_rad + half_step;
          double weight = std::fabs(std::cos(lo) - std::cos(hi)) * rp.rp_dphi * kDegToRad;
          if (dir.kph == 1 || dir.kph == nphi) weight *= 0.5;
          dir.has_field = !no_field;
          if (!no_field) dir.avg_term = (t2 + p2) * g_pow * weight;
          if (rp.rp_avg == 2) continue;
        }

        const double gain1 = axis == 0 ? g_major : g_vert;
        const double gain2 = axis == 0 ? g_minor : g_hor;
        mag_t *= wl;
        mag_p *= wl;
        if (ranged) {
          mag_t *= range_factor;
          mag_p *= range_factor;
          pha_t += range_phase;
          pha_p += range_phase;
        }
        out += format_layout(
            "1X,F7.2,F9.2,3X,3F8.2,F11.5,F9.2,2X,A6,2(1P,E15.5,0P,F9.2)",
            {theta, phi, gain1, gain2, g_total, el.axial, el.tilt_deg, el.sense, mag_t, pha_t, mag_p, pha_p});

        if (plotting && (ctx.plt.plot_i2 == 1 || ctx.plt.plot_i2 == 2)) {
          const double absc = ctx.plt.plot_i2 == 1 ? theta : phi;
          const int i3 = ctx.plt.plot_i3, i4 = ctx.plt.plot_i4;
          if (i3 == 1) plot += format_free({absc, mag_t, pha_t});
          if (i3 == 2) plot += format_free({absc, mag_p, pha_p});
          if (i4 == 1) plot += format_free({absc, gain1});
          if (i4 == 2) plot += format_free({absc, gain2});
          if (i4 == 3) plot += format_free({absc, g_total});
        }
      }
    });
    if (run.error) {
      try {
        std::rethrow_exception(run.error);
      } catch (const FieldNotNumber&) {
        ctx.lst.layout("' ERROR - THE FIELDS OF THE PATTERN ARE NOT NUMBERS - CHECK THE SOURCE DATA'");
        end_run(1);
      }
    }

    // In the order of the table: the rows, the normalisation store and its
    // maximum, and the average's sum.
    for (long long c = 0; c < nchunks; ++c) {
      if (!rows[static_cast<size_t>(c)].empty()) ctx.lst.raw(rows[static_cast<size_t>(c)]);
      if (!plots[static_cast<size_t>(c)].empty()) ctx.plot.raw(plots[static_cast<size_t>(c)]);
    }
    for (const Direction& dir : dirs) {
      if (rp.rp_norm > 0) {
        ++stored;
        store_gain(stored) = dir.norm_gain;
        store_theta(stored) = dir.theta;
        store_phi(stored) = dir.phi;
        if (dir.norm_gain > gmax) gmax = dir.norm_gain;
      }
      if (rp.rp_avg != 0 && dir.has_field) avg_sum += dir.avg_term;
    }
  }

  if (rp.rp_avg != 0) {
    const double th1 = rp.rp_theta0 * kDegToRad;
    const double th2 = (rp.rp_theta0 + rp.rp_dtheta * (ntheta - 1)) * kDegToRad;
    const double omega = std::fabs(std::cos(th1) - std::cos(th2)) * (nphi - 1) * rp.rp_dphi * kDegToRad;
    // A grid without extent covers no solid angle: there is nothing to
    // average, and the line shows zero rather than 0/0.
    const double average = omega != 0.0 ? avg_sum / omega : 0.0;
    ctx.lst.layout(
        "/,/,3X,'AVERAGE POWER GAIN=',1P,E12.5,7X,'SOLID ANGLE USED IN AVERAGING=(',0P,F7.4,"
        "')*PI STERADIANS.',/,/",
        {average, omega / kPi});
  }

  if (rp.rp_norm > 0) {
    const double factor = std::fabs(rp.rp_gain_norm) > 1e-20 ? rp.rp_gain_norm : gmax;
    const char *ha, *hb;
    norm_heading(rp.rp_norm, ha, hb);
    ctx.lst.layout(
        "/,/,37X,'- - - - NORMALIZED GAIN - - - -',/,/,37X,2A6,'GAIN',/,38X,'NORMALIZATION FACTOR =',F9.2,"
        "' DB',/,/,3(4X,'- - ANGLES - -',6X,'GAIN',7X),/,3(4X,'THETA',5X,'PHI',8X,'DB',8X),/,"
        "3(3X,'DEGREES',2X,'DEGREES',16X)",
        {ha, hb, factor});
    // Three columns read down: the first holds `rows` entries, the second
    // and third as many, except that a short grid leaves the last row with
    // one or two entries.
    const long long n = stored;
    const long long rows = (n + 2) / 3;
    const long long short_by = 3 * rows - n;
    const long long len2 = short_by == 2 ? rows - 1 : rows;
    const long long len3 = n - rows - len2;
    const auto text = format_in_chunks(rows, [&](long long r, TextChunk& t) {
      const long long i = r + 1;
      std::vector<FVal> vals;
      auto put = [&](long long k) {
        vals.emplace_back(store_theta(k));
        vals.emplace_back(store_phi(k));
        vals.emplace_back(store_gain(k) - factor);
      };
      put(i);
      if (i <= len2) put(rows + i);
      if (i <= len3) put(rows + len2 + i);
      t.lst += format_layout("3(1X,2F9.2,1X,F9.2,6X)", vals);
    });
    for (const TextChunk& t : text) ctx.lst.raw(t.lst);
  }
}

}  // namespace kov
