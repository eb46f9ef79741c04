// Test support for the structure model: a run context with its arrays and
// its listing captured, and readers of the structure tables.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/context.h"
#include "common/runend.h"
#include "geometry/geometry.h"
#include "test_capture.h"
#include "test_text.h"

namespace geomtest {

using kov::RunContext;

// A context sized for `segs` segments and `patches` patches, its listing
// captured.
struct Geo {
  std::unique_ptr<RunContext> ctx = std::make_unique<RunContext>();
  kovtest::Capture lst{ctx->lst};

  Geo(int segs, int patches) { kov::allocates_main(*ctx, segs, patches); }
  kov::GeometryTable& g() { return ctx->geo; }

  // Runs f; returns the status of the run end it met (-1: it returned).
  template <class F>
  int run(F&& f) {
    try {
      f(*ctx);
    } catch (const kov::RunEnd& e) {
      return e.status;
    }
    return -1;
  }
  std::string listing() { return lst.text(); }
  // Patch j's element index.
  int pk(int j) { return ctx->geo.array_dim + 1 - j; }
};

// Adds a one-segment wire without going through a card.
inline void add_seg(RunContext& ctx, double x1, double y1, double z1, double x2, double y2,
                    double z2, double rad = 0.001, int tag = 0, int ns = 1) {
  kov::wire_gen(ctx, x1, y1, z1, x2, y2, z2, rad, 1.0, 1.0, ns, tag);
}

}  // namespace geomtest
