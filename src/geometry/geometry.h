// The structure model: geometry cards, generators, transforms, the
// connection and symmetry analysis and the segment lookup by tag.
//
// While the geometry section is read, lengths are in metres and segment i
// holds end 1 in seg_x/y/z and end 2 in seg_x2/y2/z2; patch j lives at
// index array_dim + 1 - j.  At GE the segment ends become centres with
// lengths and direction cosines.
#pragma once

#include <cstdint>

#include "common/context.h"

namespace kov {

// Reads every geometry card up to GE, builds the structure, finds its
// connections and prints the structure tables.
void datagn(RunContext& ctx);

// Segment number of the m-th segment with tag `tag` (tag 0: segment m
// itself).  Ends the run when there is none.
int32_t isegno(RunContext& ctx, int32_t tag, int32_t m);

// Straight wire of ns segments from (x1,y1,z1) to (x2,y2,z2).  Segment
// lengths grow by rlen from one segment to the next and radii by rrad.
void wire_gen(RunContext& ctx, double x1, double y1, double z1, double x2, double y2, double z2,
              double rad, double rlen, double rrad, int32_t ns, int32_t tag);

// Circular arc of ns segments in the x-z plane about the origin, from
// angle ang1 to ang2 (degrees, from +x toward +z).
void arc(RunContext& ctx, int32_t tag, int32_t ns, double rada, double ang1, double ang2,
         double rad);

// Helix or spiral of ns segments rising along +z from z = 0: turn spacing
// s, axial length hl (negative: left-hand winding), x and y radii a1, b1
// at the start and a2, b2 at the end.
void helix(RunContext& ctx, double s, double hl, double a1, double b1, double a2, double b2,
           double rad, int32_t ns, int32_t tag);

// Surface patch or patch mesh.  nx = 0: one patch of shape ny (1 arbitrary:
// c1 = centre, c2 = elevation, azimuth (radians), area; 2 rectangle,
// 3 triangle, 4 quadrilateral from the corners).  nx > 0: an nx by ny mesh
// of parallelograms on the corners c1, c2, c3.
void patch(RunContext& ctx, int32_t nx, int32_t ny, const double c1[3], const double c2[3],
           const double c3[3], const double c4[3]);

// Replaces patch p by four quarter patches.  kind 0: a patch of the new
// structure (the quarters take its place); kind 1: a patch of an N.G.F.
// file (the quarters are appended and the old patch is moved out of the
// way to z = 10000).
void patch_split(RunContext& ctx, int32_t p, int32_t kind);

// GX (ix, iy, iz >= 0: the reflection planes x = 0, y = 0, z = 0; nop = 0
// copies nothing) and GR (ix < 0: nop cells rotated about z).  itx is the
// tag increment.
void reflc(RunContext& ctx, int32_t ix, int32_t iy, int32_t iz, int32_t itx, int32_t nop);

// GM: rotation about x, y, z (radians, in that order, fixed axes) and a
// translation, in place (nrpt = 0) or as nrpt appended copies, of the
// segments from the first with tag its and of every new patch.
void geom_transform(RunContext& ctx, double rox, double roy, double roz, double xs, double ys,
                    double zs, int32_t its, int32_t nrpt, int32_t itgi);

// After the segment table: one line for each pair of segments that
// coincide (centres and lengths the same to a thousandth of their length,
// parallel or antiparallel), naming both.
void coincident_segments(RunContext& ctx);

// One line for each segment lying in the ground plane (both ends within
// its radius of z = 0), naming it; for a structure over ground.
void ground_plane_segments(RunContext& ctx);

// Connection and symmetry analysis at GE.  iground 0: no ground plane;
// nonzero: ground plane; positive: wire ends on z = 0 join their images.
void conect(RunContext& ctx, int32_t iground);

}  // namespace kov
