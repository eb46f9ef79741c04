/*
 * Checks the numeric helpers against exact or closely bounded values: angles and phases, decibels
 * with their floor, and the two forms of the timer.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "common/helpers.h"

namespace {

using kov::cplx;
const double kPi = 3.141592653589793;

TEST(Helpers, Atan2SafeAtTheOriginAndOnTheAxes) {
  struct Case {
    double y, x, expect;
  };
  const Case cases[] = {
      {0.0, 0.0, 0.0},         {-0.0, 0.0, 0.0},        {0.0, -0.0, 0.0},  {-0.0, -0.0, 0.0},
      {0.0, -1.0, kPi},        {-0.0, -1.0, -kPi},      {-1.0, 0.0, -kPi / 2},
      {1.0, 0.0, kPi / 2},     {1.0, 1.0, kPi / 4},     {-1.0, -1.0, -3 * kPi / 4},
  };
  for (const Case& c : cases) {
    double r = kov::atan2_safe(c.y, c.x);
    EXPECT_EQ(r, c.expect) << c.y << ", " << c.x;
    // EXPECT_EQ takes -0.0 and 0.0 as equal, so the sign is tested apart; plain atan2 would give
    // -0.0 for (-0.0, 0.0).
    if (c.expect == 0.0) {
      EXPECT_FALSE(std::signbit(r)) << c.y << ", " << c.x;
    }
  }
}

TEST(Helpers, PhaseInDegreesWithTheTenDigitFactor) {
  // The short factor costs about 1e-8 degrees at a half turn, well inside this tolerance.
  EXPECT_NEAR(kov::phase_deg(cplx(-1.0, 0.0)), 180.0, 1e-7);
  EXPECT_NEAR(kov::phase_deg(cplx(0.0, 1.0)), 90.0, 1e-7);
  EXPECT_NEAR(kov::phase_deg(cplx(1.0, -1.0)), -45.0, 1e-7);
  EXPECT_EQ(kov::phase_deg(cplx(0.0, 0.0)), 0.0);
  // The factor is 57.29577951, a little below 180/pi: a half turn is a
  // hair short of 180 degrees.
  EXPECT_EQ(kov::phase_deg(cplx(-1.0, 0.0)), kPi * 57.29577951);
  EXPECT_LT(kov::phase_deg(cplx(-1.0, 0.0)), 180.0);
}

TEST(Helpers, DecibelsAndTheirFloor) {
  // This is -999.99 rounded to single precision, written out in full because the comparison is
  // exact.
  const double floor = -999.989990234375;
  EXPECT_EQ(kov::kDbFloor, floor);
  struct Case {
    double (*fn)(double);
    double x, expect;
  };
  // The argument decides the floor, not the result: 1e-20 is still converted, to -400 as an
  // amplitude, while 9.9e-21 as a power gets the floor.
  const Case cases[] = {
      {kov::db_amplitude, 1.0, 0.0},      {kov::db_amplitude, 10.0, 20.0},
      {kov::db_amplitude, 0.1, -20.0},    {kov::db_power, 100.0, 20.0},
      {kov::db_power, 1e-20, -200.0},     {kov::db_amplitude, 1e-20, -400.0},
      {kov::db_power, 0.0, floor},        {kov::db_amplitude, 0.0, floor},
      {kov::db_amplitude, -5.0, floor},   {kov::db_power, -1.0, floor},
      {kov::db_power, 9.9e-21, floor},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(c.fn(c.x), c.expect) << c.x;
}

TEST(Helpers, TimerMeasuresElapsedSeconds) {
  double t0 = kov::timer_sec();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  double t1 = 0.0;
  kov::timer_sec(t1);
  EXPECT_GE(t1 - t0, 0.029);
  // A timer counting milliseconds would give about 30 here and fail.
  EXPECT_LT(t1 - t0, 5.0);
  EXPECT_GE(kov::timer_sec(), t1);
}

}  // namespace
