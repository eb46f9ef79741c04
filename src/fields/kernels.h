// Field kernels of segments and patches.  Every routine reads its source
// from fw.sb (SourceBlock), leaves intermediate words in fw.ks
// (KernelScratch) and writes its results into fw.sb.fld_const, fld_sin and
// fld_cos; the ground is read from ctx.gnd.  Lengths are in wavelengths.
//
// The routines keep no state of their own: everything a call needs lives
// in its FieldWork, and ctx is only read (apart from the warning lines of
// the adaptive integrations), so one FieldWork per thread lets the matrix
// fill run them on several threads at once.
#pragma once

#include <bit>
#include <cmath>
#if defined(__AVX512F__)
#include <immintrin.h>
#endif

#include "common/context.h"
#include "common/step_lines.h"

namespace kov {

// A vector of doubles that the field kernels work on together: the
// far-form elements of a group of observation points.
inline constexpr int kLanes = 8;
typedef double Lanes __attribute__((vector_size(kLanes * sizeof(double))));

// sin x and cos x of every lane, equal to std::sin and std::cos of it to
// the bit (lanes the vector formulas cannot settle take the library's).
void sincos_lanes(const Lanes& x, Lanes& s, Lanes& c);
// sin x alone, equal to std::sin of it to the bit; fewer lanes go to the
// library than with sincos_lanes, since only the sines must be settled.
void sin_lanes(const Lanes& x, Lanes& s);

// Whether sincos_lanes is cheaper than the library's sin and cos of two
// lanes: with 512-bit vectors.  Without them every lane takes the
// library's values, and callers with a few points take them one by one.
#if defined(__AVX512F__) && defined(__AVX512DQ__)
inline constexpr bool kSinCosLanesPay = true;
#else
inline constexpr bool kSinCosLanesPay = false;
#endif

// The square root of every lane, as std::sqrt has it.
inline void sqrt_lanes(Lanes& v) {
#if defined(__AVX512F__)
  const __m512d a = std::bit_cast<__m512d>(v);
  v = std::bit_cast<Lanes>(_mm512_mask_sqrt_pd(a, 0xFF, a));
#else
  for (int i = 0; i < kLanes; ++i) v[i] = std::sqrt(v[i]);
#endif
}

// Electric field at (x, y, z) of the constant, sine and cosine current
// parts of the source segment, with the ground's image pass.  a_obs is the
// radius of the observation wire (0 for a free point); offset is the
// observation-minus-source segment number (0 = self term).
void seg_field(RunContext& ctx, FieldWork& fw, double x, double y, double z, double a_obs,
               int offset);

// sin(pi L) / pi: the far form's weight of the cosine part of a segment of
// length L (the constant part's is L), a constant of the source segment.
double seg_far_factor(double L);

// seg_field at up to kLanes observation points of one source segment at
// once, giving the components of the three parts' fields along each
// point's direction (dx, dy, dz): e_const[l] = fld_const . d and so on,
// summed x, y, z in turn, equal to the bit to those of seg_field's
// results.  The points at or beyond approx_dist in every pass are taken
// together, with one vector sine and cosine; the others go through
// seg_field one by one, in order.  far_factor is seg_far_factor of the
// source segment's length.
// With `components` set, the group gives instead each point's x, y, z
// components of the three parts, those of seg_field's fld_const, fld_sin
// and fld_cos to the bit, in f_const, f_sin and f_cos (the directions
// are not used).
struct SegFieldGroup {
  int count = 0;  // points in use, 1 .. kLanes
  double x[kLanes], y[kLanes], z[kLanes], a_obs[kLanes];
  double dx[kLanes], dy[kLanes], dz[kLanes];
  int offset[kLanes];
  cplx e_const[kLanes], e_sin[kLanes], e_cos[kLanes];
  bool components = false;
  cplx f_const[kLanes][3], f_sin[kLanes][3], f_cos[kLanes][3];
};
void seg_field_group(RunContext& ctx, FieldWork& fw, double far_factor, SegFieldGroup& grp);

// Magnetic field at (x, y, z) of the source segment's three current parts.
void seg_hfield(RunContext& ctx, FieldWork& fw, double x, double y, double z, double a_obs);

// Electric field at (x, y, z) of unit currents along t1 (fld_const) and t2
// (fld_sin) of the source patch, for the pass in fw.sb.image_pass.
void patch_unit_field(RunContext& ctx, FieldWork& fw, double x, double y, double z);

// Magnetic field at (x, y, z) of unit currents along t1 and t2 of the
// source patch, with the ground image.
void patch_hfield(RunContext& ctx, FieldWork& fw, double x, double y, double z);

// ---------------------------------------------------------------------
// The pieces the four kernels are built from.

// Integrand of the constant-current part: with d = u - kern_z and
// R = sqrt(d^2 + kern_rho2), s = sin R / R and c = cos R / R, or for a self
// term (kern_self = 0) c = (cos R - 1) / R, whose 1/R part is integrated in
// closed form by intx.
void wire_kernel(const KernelScratch& ks, double u, double& c, double& s);

// wire_kernel at the n points u[0..n-1] (1 <= n <= kLanes) together, with
// one vector sine and cosine; the same values to the bit.
void wire_kernel_points(const KernelScratch& ks, const double* u, int n, double* c, double* s);

// Relative differences of two complex estimates a and b, both measured
// against max(|b_re|, |b_im|, dmin); both are 0 when that is below 1E-37.
void conv_test(double a_re, double b_re, double a_im, double b_im, double dmin, double& d_re,
               double& d_im);

// Adaptive Romberg integral of wire_kernel over u from lower to upper.
// self = 0 integrates from lower to 0 only and returns twice that plus the
// closed-form integral of 1/R, b being k times the radius.  The parameter
// words kern_self, kern_rho2 and kern_z must be set in fw.ks.
void intx(RunContext& ctx, FieldWork& fw, double lower, double upper, double b, int self,
          double& c_int, double& s_int);

// The six near-field values of a segment in its own cylindrical frame:
// axial (z) and radial (r) field of the sine, cosine and constant parts.
struct SegNearField {
  cplx ezs, ers, ezc, erc, ezk, erk;
};

// End terms of a current end: A .. F of the near-field combination.
struct EndTerms {
  cplx A, B, C, D, E, F;
};

// exp(-j k R)/R and -(1 + j k R) exp(-j k R)/R^3 with R^2 = z_e^2 + rho^2.
void point_green(double z_e, double rho, double k, cplx& G, cplx& P);

// End terms of a ring of current of radius a evaluated at radial distance
// rho_r (swap = 0), or with the two radii exchanged (swap = 1).
EndTerms ring_green(double z_e, double rho_r, double a, double a2, double k, int swap);

// Thin-wire kernel: filament on the axis, field at radial distance rho.
SegNearField seg_near_field(RunContext& ctx, FieldWork& fw, double L, double z, double rho,
                            double k, int self);

// Extended thin-wire kernel: current on the tube of radius a_s, each end a
// point end (end condition 2) or a ring end (0 or 1).
SegNearField seg_near_field_ext(RunContext& ctx, FieldWork& fw, double a_s, double L, double z,
                                double rho, double k, int self, int end1, int end2);

// Azimuthal magnetic field of the constant, sine and cosine parts of a
// segment of length L centred on its own axis, at (rho, z).
void seg_hfield_fs(RunContext& ctx, FieldWork& fw, double L, double rho, double z, cplx& H_K,
                   cplx& H_S, cplx& H_C);

// (b/2) times the adaptive Romberg integral of filament_kernel over u,
// with fil_rho2 = b^2 and fil_z = z_0.
void hfk(RunContext& ctx, FieldWork& fw, double lower, double upper, double b, double z_0,
         double& h_re, double& h_im);

// exp(-j r)(1 + j r)/r^3 with r^2 = (u - fil_z)^2 + fil_rho2.
void filament_kernel(const KernelScratch& ks, double u, double& g_re, double& g_im);

// filament_kernel at the n points u[0..n-1] (1 <= n <= kLanes) together;
// the same values to the bit.
void filament_kernel_points(const KernelScratch& ks, const double* u, int n, double* g_re,
                            double* g_im);

// Reflection coefficients of the image path over finite ground.  xij, yij
// are the horizontal offsets of the observation point from the source,
// zsum = z + src_z the height of the image path and R its length.  With
// `screen` set and a radial-wire screen defined, the screen's impedance
// modifies the ground's impedance ratio where the path's specular point
// lies within the screen (x, y, z: observation point).
struct GroundRefl {
  cplx rs, rv;    // the two coefficients (R_s, R_v)
  double px, py;  // horizontal unit vector across the plane of incidence
};
GroundRefl ground_refl(const GroundModel& g, const SourceBlock& sb, bool screen, double x, double y,
                       double z, double xij, double yij, double zsum, double R);

}  // namespace kov
