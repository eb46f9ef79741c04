// Test support for the structure model: a run context with its arrays and
// a listing in a temporary file, and readers of the structure tables.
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

namespace geomtest {

using kov::RunContext;

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline std::string temp_path(const char* stem) {
  static int serial = 0;
  return ::testing::TempDir() + stem + "_" + std::to_string(::getpid()) + "_" +
         std::to_string(++serial);
}

// A context sized for `segs` segments and `patches` patches, its listing
// written to a temporary file.
struct Geo {
  std::unique_ptr<RunContext> ctx = std::make_unique<RunContext>();
  std::string lst_path = temp_path("geom_lst");

  Geo(int segs, int patches) {
    kov::allocates_main(*ctx, segs, patches);
    ctx->lst.open_write(lst_path);
  }
  ~Geo() { std::remove(lst_path.c_str()); }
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
  std::string listing() {
    ctx->lst.flush();
    return read_file(lst_path);
  }
  // Patch j's element index.
  int pk(int j) { return ctx->geo.array_dim + 1 - j; }
};

// Adds a one-segment wire without going through a card.
inline void add_seg(RunContext& ctx, double x1, double y1, double z1, double x2, double y2,
                    double z2, double rad = 0.001, int tag = 0, int ns = 1) {
  kov::wire_gen(ctx, x1, y1, z1, x2, y2, z2, rad, 1.0, 1.0, ns, tag);
}

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream ss(text);
  std::string l;
  while (std::getline(ss, l)) out.push_back(l);
  return out;
}

inline bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Last non-empty line of a listing: the message a run ended with.
inline std::string last_line(const std::string& text) {
  auto ls = lines_of(text);
  for (auto it = ls.rbegin(); it != ls.rend(); ++it)
    if (it->find_first_not_of(' ') != std::string::npos) return *it;
  return "";
}

}  // namespace geomtest
