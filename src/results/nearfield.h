// Near electric and magnetic fields of the solved currents, and the table
// an NE or NH card asks for.
#pragma once

#include <cstdint>

#include "common/context.h"
#include "fields/source_setup.h"

namespace kov {

// Prints the near-field table of the pending request (ctx.nf) on its
// rectangular or spherical grid, with the plot lines of plot_mode 2.
void nfpat(RunContext& ctx);

// Electric field (V/m) at (x, y, z), wavelengths, of every segment and
// patch current, with the ground's image.
void near_efield(RunContext& ctx, FieldWork& fw, double x, double y, double z, cplx& ex, cplx& ey,
                 cplx& ez);

// Magnetic field (A/m) at (x, y, z), wavelengths.  Over a Sommerfeld
// ground it is the curl of the electric field (near_h_curl).
void near_h_field(RunContext& ctx, FieldWork& fw, double x, double y, double z, cplx& hx, cplx& hy,
                  cplx& hz);

// The magnetic field as the curl of near_efield, by central differences
// a thousandth of a wavelength wide (six electric-field evaluations).
void near_h_curl(RunContext& ctx, FieldWork& fw, double x, double y, double z, cplx& hx, cplx& hy,
                 cplx& hz);

// Radius of the wire whose interior holds (x, y, z): the first segment
// whose length (plus 0.01 percent) spans the point along its axis and
// whose radius (times sqrt(0.9)) reaches it; 0 for a point off every
// wire.
double wire_interior_radius(const GeometryTable& g, double x, double y, double z);

}  // namespace kov
