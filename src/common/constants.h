// Physical and numeric constants used by more than one routine, each with
// the value the results are computed with.  The printed digits depend on
// these exact values (a different rounding of pi moves the last digit of
// some tables), so each value stands here once and every routine uses it.
#pragma once

namespace kov {

// Pi and its multiples, to the ten significant digits the field formulas,
// the sources and the pattern are computed with.
inline constexpr double kPi = 3.141592654;
inline constexpr double kTwoPi = 6.283185308;
inline constexpr double kHalfPi = kPi / 2.0;
inline constexpr double kFourPi = 12.56637062;
inline constexpr double kEightPi = 25.13274123;

// Pi to eight digits, and its double and half: the helix generator and
// the skin-effect formula of the wire loads were written with these, and
// their results keep them.
inline constexpr double kPi8 = 3.1415926;
inline constexpr double kTwoPi8 = 6.2831853;
inline constexpr double kHalfPi8 = 1.5707963;

// A full turn to eleven digits: the phase step between the cells of a
// rotational symmetry.
inline constexpr double kTwoPi11 = 6.2831853072;

// The physical constants are single-precision literals, widened: their
// last bits are those of the float, not of the decimal number.
//
// Speed of light in megametres per second, so 299.8 / f(MHz) is the
// wavelength in metres.
inline constexpr double kLightSpeed = static_cast<double>(299.8f);
// Wave impedance of free space, ohms.
inline constexpr double kEta = static_cast<double>(376.73f);
// eta / (2 pi), so that a conductivity sigma gives the imaginary part
// sigma * 59.96 * lambda of a ground's relative permittivity.
inline constexpr double kEtaOver2Pi = static_cast<double>(59.96f);

// eta / (8 pi^2), the factor of the field of an element of current, in the
// three roundings of the three formulas that use it: the field near a
// segment, a patch's field and the Sommerfeld image term.
inline constexpr double kEtaOver8Pi2Near = 4.771341189;
inline constexpr double kEtaOver8Pi2Patch = 4.771341188;
inline constexpr double kEtaOver8Pi2Image = static_cast<double>(4.77134f);

}  // namespace kov
