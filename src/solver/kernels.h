// Field kernels of segments and patches.  Every routine reads its source
// from fw.sb (SourceBlock), leaves intermediate words in fw.ks
// (KernelScratch) and writes its results into fw.sb.fld_const, fld_sin and
// fld_cos; the ground is read from ctx.gnd.  Lengths are in wavelengths.
#pragma once

#include "common/context.h"

namespace kov {

// Electric field at (x, y, z) of the constant, sine and cosine current
// parts of the source segment, with the ground's image pass.  a_obs is the
// radius of the observation wire (0 for a free point); offset is the
// observation-minus-source segment number (0 = self term).
void seg_field(RunContext& ctx, FieldWork& fw, double x, double y, double z, double a_obs,
               int offset);

// Magnetic field at (x, y, z) of the source segment's three current parts.
void seg_hfield(RunContext& ctx, FieldWork& fw, double x, double y, double z, double a_obs);

// Electric field at (x, y, z) of unit currents along t1 (fld_const) and t2
// (fld_sin) of the source patch, for the pass in fw.sb.image_pass.
void patch_unit_field(RunContext& ctx, FieldWork& fw, double x, double y, double z);

// Magnetic field at (x, y, z) of unit currents along t1 and t2 of the
// source patch, with the ground image.
void patch_hfield(RunContext& ctx, FieldWork& fw, double x, double y, double z);

}  // namespace kov
