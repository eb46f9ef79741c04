#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "common/context.h"
#include "common/runend.h"
#include "test_text.h"

namespace {

using kov::RunContext;

// Length of every SZ-sized array, with its length as a multiple of D
// (0 stands for D^2).
struct Sized {
  const char* name;
  // Reads the length at the time of the call, so one table serves before and after a release
  // whatever the element type.
  std::function<long long(RunContext&)> size;
  int per_d;
  long long extra = 0;  // entries beyond per_d * D
};

// expr is pasted after "c.", so it must be a member path of RunContext; its text also becomes the
// label in failure messages.
#define SZ_ARRAY(expr, per) \
  Sized { #expr, [](RunContext& c) { return c.expr.size(); }, per }
// The pivot vectors also hold the unknowns an N.G.F. run adds.
#define SZ_PIVOTS(expr) \
  Sized { #expr, [](RunContext& c) { return c.expr.size(); }, 2, kov::kNgfExtraUnknowns }

const std::vector<Sized> kArrays = {
    SZ_ARRAY(geo.seg_cosz, 1),      SZ_ARRAY(sol.cur_const_re, 1),  SZ_ARRAY(sol.cur_const_im, 1),
    SZ_ARRAY(sol.cur_sin_re, 1),    SZ_ARRAY(sol.cur_sin_im, 1),    SZ_ARRAY(sol.cur_cos_re, 1),
    SZ_ARRAY(sol.cur_cos_im, 1),    SZ_ARRAY(sol.cur_vec, 3),       SZ_ARRAY(mat.core_matrix, 0),
    SZ_ARRAY(geo.seg_x, 1),         SZ_ARRAY(geo.seg_y, 1),         SZ_ARRAY(geo.seg_z, 1),
    SZ_ARRAY(geo.seg_len, 1),       SZ_ARRAY(geo.seg_rad, 1),       SZ_ARRAY(geo.ngf_cosx, 1),
    SZ_ARRAY(geo.ngf_cosy, 1),      SZ_ARRAY(geo.conn_end1, 2),     SZ_ARRAY(geo.conn_end2, 2),
    SZ_ARRAY(geo.ITAG, 2),          SZ_ARRAY(geo.ngf_conidx, 1),    SZ_ARRAY(geo.seg_x2, 1),
    SZ_ARRAY(geo.seg_y2, 1),        SZ_ARRAY(geo.seg_z2, 1),        SZ_ARRAY(geo.seg_cosx, 1),
    SZ_ARRAY(geo.seg_cosy, 1),      SZ_ARRAY(geo.patch_t1x, 1),     SZ_ARRAY(geo.patch_t1y, 1),
    SZ_ARRAY(geo.patch_t1z, 1),     SZ_ARRAY(geo.patch_t2x, 1),     SZ_ARRAY(geo.patch_t2y, 1),
    SZ_ARRAY(geo.patch_t2z, 1),     SZ_PIVOTS(mat.pivots),        SZ_ARRAY(mat.cwork, 2),
    SZ_ARRAY(lds.seg_load_z, 1),
    // the main routine's own
    SZ_ARRAY(lds.ld_type, 1),       SZ_ARRAY(lds.ld_tag, 1),        SZ_ARRAY(lds.ld_first, 1),
    SZ_ARRAY(lds.ld_last, 1),       SZ_ARRAY(lds.ld_f1, 1),         SZ_ARRAY(lds.ld_f2, 1),
    SZ_ARRAY(lds.ld_f3, 1),         SZ_PIVOTS(mat.elim_pivots),   SZ_ARRAY(st.geo_save_x, 1),
    SZ_ARRAY(st.geo_save_y, 1),     SZ_ARRAY(st.geo_save_z, 1),     SZ_ARRAY(st.geo_save_len, 1),
    SZ_ARRAY(st.geo_save_rad, 1),
};

// For D = 13 an entry with per_d 2 must hold 26 elements and the matrix 169; the pivot vectors
// hold 26 plus their extra entries.
void expect_sizes(RunContext& ctx, long long d) {
  for (const Sized& a : kArrays)
    EXPECT_EQ(a.size(ctx), a.per_d == 0 ? d * d : a.per_d * d + a.extra) << a.name << " with D = " << d;
}

TEST(Allocation, EveryArrayFromTheSzCounts) {
  // An array dropped from the table would go unchecked without any failure, so the count is pinned
  // and must change with the table.
  ASSERT_EQ(kArrays.size(), 34u + 13u);
  struct Case {
    int32_t segs, patches;
    long long d;
  };
  // Segments alone, patches alone, both (7 + 2 * 3 = 13) and an empty structure, where the pivot
  // vectors still keep their extra entries.
  for (const Case& c : {Case{200, 0, 200}, Case{0, 10, 20}, Case{7, 3, 13}, Case{0, 0, 0}}) {
    auto ctx = std::make_unique<RunContext>();
    kov::allocates_main(*ctx, c.segs, c.patches);
    EXPECT_EQ(ctx->geo.array_dim, c.d);
    EXPECT_EQ(ctx->plan.IRESRV, c.d * c.d);
    expect_sizes(*ctx, c.d);
    for (long long i = 1; i <= c.d; ++i) EXPECT_EQ(ctx->lds.seg_load_z(i), kov::cplx(0.0, 0.0));
  }
}

TEST(Allocation, PatchesFillTheArraysFromTheTop) {
  auto ctx = std::make_unique<RunContext>();
  kov::allocates_main(*ctx, 0, 10);
  const long long d = ctx->geo.array_dim;
  // Ten patches give D = 20, so patch 1 lands on element 20 and patch 10 on element 11.
  for (int j = 1; j <= 10; ++j) ctx->geo.seg_x(d + 1 - j) = j;  // patch j at D + 1 - j
  EXPECT_EQ(ctx->geo.seg_x(20), 1.0);
  EXPECT_EQ(ctx->geo.seg_x(11), 10.0);
}

TEST(Allocation, NextStructureStartsAfresh) {
  auto ctx = std::make_unique<RunContext>();
  kov::allocates_main(*ctx, 5, 0);
  ctx->lds.seg_load_z(3) = kov::cplx(50.0, -2.0);
  kov::release_arrays(*ctx);
  // Not expect_sizes with D = 0, which would still expect the extra pivot entries; after a release
  // these must be gone too.
  for (const Sized& a : kArrays) EXPECT_EQ(a.size(*ctx), 0) << a.name << " after release";
  kov::allocates_main(*ctx, 40, 2);  // larger than the first
  EXPECT_EQ(ctx->geo.array_dim, 44);
  expect_sizes(*ctx, 44);
  for (long long i = 1; i <= 44; ++i) EXPECT_EQ(ctx->lds.seg_load_z(i), kov::cplx(0.0, 0.0));
  // A second allocation without a release in between gives the same.
  ctx->lds.seg_load_z(1) = kov::cplx(1.0, 1.0);
  // The marked element 1 also exists at D = 3, so a load kept from the larger structure would be
  // seen here.
  kov::allocates_main(*ctx, 3, 0);
  expect_sizes(*ctx, 3);
  EXPECT_EQ(ctx->lds.seg_load_z(1), kov::cplx(0.0, 0.0));
}

// Runs allocates_main on counts that must be refused; returns the listing,
// and in err the text for the error stream.
std::string refused(int32_t segs, int32_t patches, std::string* err) {
  const std::string path = kovtest::temp_path("listing.txt");
  auto ctx = std::make_unique<RunContext>();
  EXPECT_TRUE(ctx->lst.open_write(path));
  kov::allocates_main(*ctx, 2, 0);
  int status = 0;
  try {
    kov::allocates_main(*ctx, segs, patches);
  } catch (const kov::RunEnd& e) {
    status = e.status;
    *err = e.text;  // the error stream's line
  }
  EXPECT_NE(status, 0) << segs << ", " << patches;
  EXPECT_EQ(ctx->mat.core_matrix.size(), 0);  // nothing of a wrong size is left
  ctx->lst.close();
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(Allocation, ImpossibleCountsEndTheRunWithAMessage) {
  struct Case {
    int32_t segs, patches;
    const char* line;
  };
  const Case cases[] = {
      {-1, 0, " ERROR - SZ CARD COUNTS MAY NOT BE NEGATIVE\n"},
      {10, -5, " ERROR - SZ CARD COUNTS MAY NOT BE NEGATIVE\n"},
      {1000000, 0, " ERROR - SZ COUNTS NEED A MATRIX OF 1000000000000 COMPLEX WORDS, WHICH CANNOT BE ALLOCATED\n"},
      {2000000000, 0,
       " ERROR - SZ COUNTS NEED A MATRIX OF 4000000000000000000 COMPLEX WORDS, WHICH CANNOT BE ALLOCATED\n"},
      // D beyond 32 bits: the count is formed without overflow
      {2147483647, 2147483647,
       " ERROR - SZ COUNTS NEED A MATRIX OF 41505174127191785481 COMPLEX WORDS, WHICH CANNOT BE ALLOCATED\n"},
  };
  for (const Case& c : cases) {
    std::string err;
    // A matrix the system cannot give is followed by a line with what it
    // can give now.
    const std::string lst = refused(c.segs, c.patches, &err);
    EXPECT_EQ(lst.substr(0, std::strlen(c.line)), c.line);
    if (lst.size() > std::strlen(c.line)) {
      EXPECT_EQ(lst.rfind(" THE ARRAYS NEED ", std::string::npos), std::strlen(c.line)) << lst;
    }
    EXPECT_EQ(err, kov::main_line(c.line));
  }
}

}  // namespace
