// Far field of the solved currents: the radiated field of every wire
// segment and surface patch in one direction, with the ground-reflected
// field when a ground is present (plain reflection coefficients, a radial
// wire screen, a second medium beyond a straight or circular edge, or
// perfect-ground imaging).
#pragma once

#include <array>
#include <vector>

#include "common/context.h"
#include "fields/kernels.h"

namespace kov {

// What the far field needs of segment i that does not depend on the
// direction: its direction cosines, centre, pi x length and current
// coefficients, gathered once for a whole pattern.  Segments of the same
// direction and length (every segment of a straight wire cut evenly, and
// the wires of an array) have the same radiation-moment weights in every
// direction: they share a shape, whose weights are found once per
// direction.
struct FarSegment {
  double dx, dy, dz;
  double x, y, z;
  double len_pi;
  cplx a, b, c;
  int shape;  // index into FarTable::shapes
};
struct FarShape {
  double dx, dy, dz, len_pi;
};
// The segments again in blocks of kLanes, lane by lane (the unused lanes
// of the last block repeat its first segment).
struct FarBlock {
  Lanes x, y, z, dx, dy, dz, ar, ai, br, bi, cr, ci;
  int shape[kLanes];
  int count;
};
struct FarTable {
  std::vector<FarSegment> segs;
  std::vector<FarShape> shapes;
  std::vector<FarBlock> blocks;
};
FarTable far_segments(const RunContext& ctx);

// Radiated field in the direction (theta, phi), radians, theta from +z.
// Returns the components along theta-hat and phi-hat on the scale of the
// held currents: times the wavelength in metres they give r E in volts
// (r the distance), so a pattern divides by the range to print V/m.
// Ground handling follows ctx.gnd and ctx.rp.far_mode.
void far_field(RunContext& ctx, double theta, double phi, cplx& e_theta, cplx& e_phi);
// The same with the segment table of far_segments(ctx) made beforehand.
// It only reads ctx, so that threads may share it.
void far_field(RunContext& ctx, const FarTable& table, double theta, double phi,
               cplx& e_theta, cplx& e_phi);

// Field of the patch currents in the direction r (unit vector; the image
// pass hands in the direction with its z component negated): Cartesian
// components, patch factor included.
std::array<cplx, 3> patch_far_field(RunContext& ctx, double rx, double ry, double rz);

// Radiation moment of a segment of length x / pi wavelengths carrying
// A + B sin(ks) + C cos(ks), seen from a direction r with omega = -(r . d):
// 2 pi times the integral over the segment of the current weighted by the
// phase exp(j k (r . d) s).
cplx current_moment(double omega, double x, cplx a, cplx b, cplx c);
// The same in two steps: its real weights of the three parts for kLanes
// segments at once (the sines with the vector routine), and the moment
// from one segment's weights; together they give current_moment's bits.
void moment_weight_lanes(const Lanes& omega, const Lanes& x, Lanes& ta, Lanes& tb, Lanes& tc);
cplx moment_of_weights(double ta, double tb, double tc, cplx a, cplx b, cplx c);

// Reflection coefficients of a ground of impedance ratio w for a ray at
// cos(theta) = c, sin^2(theta) = s2: vertical and horizontal polarisation.
void refl_coef(cplx w, double c, double s2, cplx& rv, cplx& rh);

}  // namespace kov
