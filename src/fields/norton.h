// The field over lossy ground of an elementary current source: the direct
// wave, the ground-reflected space wave and the Norton surface wave, with
// the surface-wave attenuation function.  Used by the Sommerfeld ground
// correction far from the source and by the field near the ground.
#pragma once

#include "common/kernel_records.h"

namespace kov {

// The five field components of a unit current element over the ground,
// for the two paths held in the Norton words of ks (nw_zdif, nw_r1, nw_e1
// of the direct path; nw_zsum, nw_r2, nw_e2 of the reflected path; nw_u =
// 1/sqrt(complex relative permittivity) and nw_u2 its square), in this
// order: radial and vertical field of a vertical element, radial and
// vertical field of a horizontal element along the radial direction, and
// azimuthal field of a horizontal element across it.  Lengths in
// wavelengths.  nw_zdif = nw_r1 = 1 with nw_e1 = 0 leaves the direct path
// out.
void ground_wave_elem(const KernelScratch& ks, cplx (&e)[5]);

// The Norton attenuation function F(p) = 1 - j sqrt(pi p) exp(-p)
// erfc(j sqrt(p)): a power series for |j sqrt(p)| <= 3, else an
// asymptotic series.
cplx atten_fn(cplx p);

// The two series of atten_fn as functions of z = j sqrt(p): the power
// series of erfc, and the six-term asymptotic series (with the reflection
// term for Re z < 0).
cplx atten_power_series(cplx z);
cplx atten_asymptotic(cplx z);

}  // namespace kov
