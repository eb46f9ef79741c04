// Structures for the benchmarks: geometry cards read through the program's
// own geometry loop, and the matrix plan set up for the fill at a
// wavelength of one metre.
#pragma once

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

#include "common/context.h"
#include "geometry/geometry.h"

namespace kovbench {

// GW cards of a square grid of half-wave dipoles, ten segments each, 0.3
// wavelengths apart, so that the fill sees near and far interactions alike.
inline std::string dipole_grid_cards(int segs) {
  const int per = 10, wires = segs / per;
  const int side = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(wires))));
  std::string cards;
  for (int w = 0; w < wires; ++w) {
    const double x = 0.3 * (w % side), y = 0.3 * (w / side);
    char buf[100];
    std::snprintf(buf, sizeof buf, "GW %d %d %.4f %.4f -0.25 %.4f %.4f 0.25 .001\n", w + 1, per, x, y, x,
                  y);
    cards += buf;
  }
  return cards;
}

// Reads `cards` (without GE) as the geometry of a structure of `segs`
// segments and sets the plan and the frequency (299.8 MHz) for the fill.
inline void build_structure(kov::RunContext& ctx, const std::string& cards, int segs) {
  const std::string path = "/tmp/kov_bench_" + std::to_string(getpid()) + ".geo";
  {
    std::ofstream f(path);
    f << cards << "GE 0\n";
  }
  ctx.deck.open(path);
  kov::allocates_main(ctx, segs, 0);
  kov::datagn(ctx);
  std::remove(path.c_str());
  ctx.plan.NEQ = ctx.geo.seg_count;
  ctx.plan.cell_neq = ctx.geo.cell_seg_count;
  ctx.run.freq_mhz = static_cast<double>(299.8f);
  ctx.run.wavelength = 1.0;
}

}  // namespace kovbench
