// The electric field at points near a lossy ground, where the ground wave
// matters: the direct, ground-reflected and surface-wave fields of every
// segment, or the far field with a spherical-wave factor where that
// suffices; and the report of those points (RP card mode 1).
#pragma once

#include <vector>

#include "common/context.h"
#include "results/farfield.h"

namespace kov {

// Field at horizontal distance rho, azimuth phi (radians) and height z
// (rho and z in wavelengths) of the solved segment currents, as spherical
// components about the origin, in volts per metre.  Over a ground
// (passes 2) of impedance ratio u with |u| <= 0.5, and within 1E5
// wavelengths, it sums the ground-wave elements of the segments (patch
// currents take no part); otherwise it is the far field times
// exp(-j 2 pi R)/R, with no radial component.  The Norton words of fw.ks
// are left as set for the last segment.
//
// At the origin (R = 0) every component is zero; a segment whose centre
// or image coincides with the point, where its field has no finite value,
// is left out of the sum.
//
// segs, when given, is the far-field segment table of far_segments(ctx),
// made once for many points.  The routine only reads ctx.
void ground_wave_field(RunContext& ctx, FieldWork& fw, double rho, double phi, double z, cplx u,
                       int passes, cplx& e_theta, cplx& e_phi, cplx& e_r,
                       const FarTable* segs = nullptr);

// The radiation-pattern report of an RP card with mode 1: one row per
// point, the RP angles taken as heights (theta, metres) and azimuths
// (phi, degrees) at the horizontal distance of the RP range.
void rdpat_near_ground(RunContext& ctx);

}  // namespace kov
