// The ground correction over finite ground treated by the Sommerfeld
// solution: interpolation of the Sommerfeld integrals from the three grids
// of the tables, the correction field of a current element on the source
// segment, and its integration over the segment.
//
// Everything a call changes lives in its FieldWork: the ground-integrand
// and Norton words of fw.ks and the last interpolation window
// (fw.ks.som_win); ctx is only read, apart from the warning and error
// lines of rom2.
#pragma once

#include "common/context.h"

namespace kov {

// The four Sommerfeld-integral values at distance r and angle th (radians,
// from the ground plane) of the image point: radial and vertical field of
// a vertical element, radial and azimuthal field of a horizontal element.
// The window of the last call is reused while the point stays within one
// cell of its centre in the same grid.  The tables must hold grids as
// read from a grid file (at least four points along each axis).
void som_interp(const SommerfeldTables& som, SomWindow& win, double r, double th, cplx (&v)[4]);

// The ground correction at the observation point of fw.ks (gi_obs_*) of a
// current element at t (wavelengths from the segment centre along the
// source of fw.sb): constant-part x, y, z, sine-part x, y, z, cosine-part
// x, y, z.  gi_mode 1 takes the ground response from the tables, gi_mode
// 2 from the ground-wave element (the caller passes t = 0 there).
void ground_integrand(const RunContext& ctx, FieldWork& fw, double t, cplx (&e)[9]);

// Adaptive Romberg integral of ground_integrand over t from a to b into
// sums; dmin is the absolute floor of the convergence test, which looks
// at the constant part only.
void rom2(RunContext& ctx, FieldWork& fw, double a, double b, cplx (&sums)[9], double dmin);

}  // namespace kov
