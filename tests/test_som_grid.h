// Sommerfeld tables made from analytic functions, for the tests of the
// interpolation, the ground integrand and the grid-file path.  The values
// are not Sommerfeld integrals: a smooth function sampled on the three
// grids shows whether the interpolation reproduces it, and a table of
// zeros is the exact correction of a perfectly conducting ground.
#pragma once

#include <cmath>
#include <complex>
#include <cstdint>
#include <functional>
#include <string>

#include "common/io.h"
#include "common/records.h"
#include "common/som_record.h"

namespace somtest {

using kov::cplx;

constexpr double kHalfPi = 1.5707963267948966;

// Where the three grids lie.  Grid 1 holds the short distances up to the
// first distance of grids 2 and 3; grid 2 the low angles above it, up to
// the first angle of grid 3, and grid 3 the rest up to pi/2.
struct GridSpec {
  double r_start[3] = {0.0, 0.2, 0.2};
  double r_step[3] = {0.02, 0.05, 0.1};
  double th_start[3] = {0.0, 0.0, 0.5};
  double th_step[3] = {kHalfPi / 9.0, 0.5 / 4.0, (kHalfPi - 0.5) / 7.0};
};

// f(grid, quantity, r, theta); grid and quantity count from 1.
using GridFn = std::function<cplx(int, int, double, double)>;

inline constexpr int kRCount[3] = {11, 17, 9};
inline constexpr int kThCount[3] = {10, 5, 8};

inline kov::SommerfeldTables make_tables(const GridFn& f, cplx eps = {10.0, -5.0},
                                         const GridSpec& spec = GridSpec{}) {
  kov::SommerfeldTables t;
  for (int g = 1; g <= 3; ++g) {
    const int nr = kRCount[g - 1], nt = kThCount[g - 1];
    for (int q = 1; q <= 4; ++q)
      for (int j = 1; j <= nt; ++j)
        for (int i = 1; i <= nr; ++i) {
          const double r = spec.r_start[g - 1] + (i - 1) * spec.r_step[g - 1];
          const double th = spec.th_start[g - 1] + (j - 1) * spec.th_step[g - 1];
          const int k = i + nr * (j - 1) + nr * nt * (q - 1);
          const cplx v = f(g, q, r, th);
          if (g == 1) t.som_grid1(k) = v;
          if (g == 2) t.som_grid2(k) = v;
          if (g == 3) t.som_grid3(k) = v;
        }
    t.som_r_step(g) = spec.r_step[g - 1];
    t.som_th_step(g) = spec.th_step[g - 1];
    t.som_r_start(g) = spec.r_start[g - 1];
    t.som_th_start(g) = spec.th_start[g - 1];
    t.som_r_count(g) = nr;
    t.som_th_count(g) = nt;
  }
  t.som_eps = eps;
  return t;
}

// The bytes of a "SOM2D.KOV" holding the tables: one record, framed by
// its byte count before and after.
inline std::string som_file(const kov::SommerfeldTables& t) {
  kov::RecordWriter w;
  kov::put_som_tables(w, t);
  const auto& d = w.data();
  const uint32_t n = static_cast<uint32_t>(d.size());
  std::string out;
  auto count = [&] {
    for (int b = 0; b < 4; ++b) out.push_back(static_cast<char>((n >> (8 * b)) & 0xFF));
  };
  count();
  out.append(reinterpret_cast<const char*>(d.data()), d.size());
  count();
  return out;
}

// A smooth, non-polynomial test function, different for each quantity.
inline cplx smooth(int q, double r, double th) {
  return cplx(std::exp(-q * r) * std::cos(3.0 * th + q), std::sin(2.0 * r + 0.5 * q) * (1.0 + th * th));
}

}  // namespace somtest
