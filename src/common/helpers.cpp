/*
 * Wraps the steady clock, arc tangent and logarithm, settling zero arguments before the library
 * call.
 */
#include "common/helpers.h"

#include <chrono>
#include <cmath>

namespace kov {

double timer_sec() {
  using clock = std::chrono::steady_clock;
  return std::chrono::duration<double>(clock::now().time_since_epoch()).count();
}

double atan2_safe(double y, double x) {
  // Without this test, atan2(0.0, -0.0) would give pi.
  if (y == 0.0 && x == 0.0) return 0.0;
  return std::atan2(y, x);
}

double phase_deg(cplx z) { return atan2_safe(z.imag(), z.real()) * kRadToDeg; }

// The result jumps at the threshold: 1E-20 itself gives -400, anything smaller the floor.
double db_amplitude(double x) { return x < 1.0e-20 ? kDbFloor : std::log10(x) * 20.0; }

double db_power(double x) { return x < 1.0e-20 ? kDbFloor : std::log10(x) * 10.0; }

}  // namespace kov
