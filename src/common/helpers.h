// Small numeric helpers shared by the whole program: the elapsed-time
// clock, the arc tangent that is defined at the origin, the phase of a
// complex number and the decibel conversions with their floor.
#pragma once

#include <complex>

namespace kov {

using cplx = std::complex<double>;

// Seconds of a monotonic clock with an arbitrary origin: only differences
// of two readings mean anything.
double timer_sec();
inline void timer_sec(double& t) { t = timer_sec(); }

// atan2(y, x) in radians (-pi .. pi); 0.0 when y and x are both zero (of
// either sign), so y = +-0 with x < 0 gives +-pi.
double atan2_safe(double y, double x);

// Phase of z in degrees; 0.0 for z = 0.
double phase_deg(cplx z);

// 20 log10(x) and 10 log10(x); -999.99 (the single-precision constant,
// widened) when x < 1E-20, zero and negative values included.
double db_amplitude(double x);
double db_power(double x);

// The floor of the decibel helpers.
// Degrees to radians and back, with the ten digits the report's arithmetic uses.
inline constexpr double kDegToRad = 0.01745329252;
inline constexpr double kRadToDeg = 57.29577951;

inline constexpr double kDbFloor = static_cast<double>(-999.99f);  // -999.989990234375

}  // namespace kov
