// The arrays sized by the SZ card: the shared ones and the main routine's
// own, allocated together right after the SZ card and released together
// at NX.

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>

#include "common/context.h"
#include "common/runend.h"

namespace kov {

namespace {

using u128 = unsigned __int128;

std::string to_text(u128 v) {
  std::string s;
  do {
    s.insert(s.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
    v /= 10;
  } while (v != 0);
  return s;
}

[[noreturn]] void refuse(RunContext& ctx, const std::string& line) {
  ctx.lst.raw(line + "\n");
  ctx.lst.flush();
  end_run(1, main_line(line));
}

// detail, when given, is a further line with the reason.
[[noreturn]] void cannot_allocate(RunContext& ctx, u128 words, const std::string& detail = "") {
  release_arrays(ctx);
  refuse(ctx, " ERROR - SZ COUNTS NEED A MATRIX OF " + to_text(words) +
                  " COMPLEX WORDS, WHICH CANNOT BE ALLOCATED" + (detail.empty() ? "" : "\n" + detail));
}

// Bytes of every D-sized array per unit of D, and of the matrix per D^2.
constexpr u128 kBytesPerD = 416;
constexpr u128 kBytesPerD2 = sizeof(cplx);

constexpr u128 kNoLimit = std::numeric_limits<size_t>::max() / 2;

// A "Name:  value kB" entry of a /proc file, in bytes; false when absent.
bool proc_kb(const char* file, const std::string& name, u128& bytes) {
  std::ifstream in(file);
  const std::string key = name + ":";
  for (std::string line; std::getline(in, line);) {
    if (line.compare(0, key.size(), key) != 0) continue;
    const unsigned long long kb = std::strtoull(line.c_str() + key.size(), nullptr, 10);
    bytes = static_cast<u128>(kb) * 1024u;
    return true;
  }
  return false;
}

// What the process may still add under one of its resource limits, given
// what it uses already.
u128 under_rlimit(int resource, const char* used_name) {
  struct rlimit rl;
  if (getrlimit(resource, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY) return kNoLimit;
  u128 used = 0;
  proc_kb("/proc/self/status", used_name, used);
  const u128 lim = rl.rlim_cur;
  return lim > used ? lim - used : 0;
}

// The most memory the arrays may take: what the system can give now (its
// available memory and free swap, not the physical memory, much of which
// other processes hold) and what the process's limits on address space
// and data still allow.  The arrays are zeroed by the system as their
// pages are first written, so a large SZ with a small structure costs only
// what the structure writes; but a matrix the structure fills must be
// there when it is filled.
u128 memory_limit() {
  u128 limit = kNoLimit;
  u128 avail = 0;
  if (proc_kb("/proc/meminfo", "MemAvailable", avail)) {
    u128 swap = 0;
    proc_kb("/proc/meminfo", "SwapFree", swap);
    limit = std::min(limit, avail + swap);
  } else {
    const long pages = sysconf(_SC_AVPHYS_PAGES), page = sysconf(_SC_PAGESIZE);
    if (pages > 0 && page > 0) limit = std::min(limit, static_cast<u128>(pages) * static_cast<u128>(page));
  }
  limit = std::min(limit, under_rlimit(RLIMIT_AS, "VmSize"));
  limit = std::min(limit, under_rlimit(RLIMIT_DATA, "VmData"));
  return limit;
}

}  // namespace

void allocate_main_own(RunContext& ctx) {
  long long d = ctx.geo.array_dim;
  try {
    LoadSet& l = ctx.lds;
    l.ld_type.alloc(d);
    l.ld_tag.alloc(d);
    l.ld_first.alloc(d);
    l.ld_last.alloc(d);
    l.ld_f1.alloc(d);
    l.ld_f2.alloc(d);
    l.ld_f3.alloc(d);
    ctx.mat.elim_pivots.alloc(2 * d + kNgfExtraUnknowns);
    RunState& s = ctx.st;
    s.geo_save_x.alloc(d);
    s.geo_save_y.alloc(d);
    s.geo_save_z.alloc(d);
    s.geo_save_len.alloc(d);
    s.geo_save_rad.alloc(d);
  } catch (const std::bad_alloc&) {
    cannot_allocate(ctx, static_cast<u128>(d) * static_cast<u128>(d));
  } catch (const std::length_error&) {
    cannot_allocate(ctx, static_cast<u128>(d) * static_cast<u128>(d));
  }
  ctx.lds.seg_load_z.fill(cplx(0.0, 0.0));
}

void allocates_main(RunContext& ctx, int32_t segs, int32_t patches) {
  // The old structure's arrays go first, so that the old and the new
  // never have to be held at once.
  release_arrays(ctx);
  if (segs < 0 || patches < 0) refuse(ctx, " ERROR - SZ CARD COUNTS MAY NOT BE NEGATIVE");
  const long long d = static_cast<long long>(segs) + 2LL * patches;
  const u128 words = static_cast<u128>(d) * static_cast<u128>(d);
  if (d > std::numeric_limits<int32_t>::max()) cannot_allocate(ctx, words);
  const u128 need = words * kBytesPerD2 + static_cast<u128>(d) * kBytesPerD;
  const u128 can = memory_limit();
  if (need > can)
    cannot_allocate(ctx, words,
                    " THE ARRAYS NEED " + to_text(need) + " BYTES, THE SYSTEM CAN GIVE " + to_text(can) +
                        " BYTES NOW");
  try {
    GeometryTable& g = ctx.geo;
    Solution& s = ctx.sol;
    g.seg_cosz.alloc(d);
    s.cur_const_re.alloc(d);
    s.cur_const_im.alloc(d);
    s.cur_sin_re.alloc(d);
    s.cur_sin_im.alloc(d);
    s.cur_cos_re.alloc(d);
    s.cur_cos_im.alloc(d);
    s.cur_vec.alloc(3 * d);
    ctx.mat.core_matrix.alloc(d * d);
    g.seg_x.alloc(d);
    g.seg_y.alloc(d);
    g.seg_z.alloc(d);
    g.seg_len.alloc(d);
    g.seg_rad.alloc(d);
    g.ngf_cosx.alloc(d);
    g.ngf_cosy.alloc(d);
    g.conn_end1.alloc(2 * d);
    g.conn_end2.alloc(2 * d);
    g.ITAG.alloc(2 * d);
    g.ngf_conidx.alloc(d);
    g.seg_x2.alloc(d);
    g.seg_y2.alloc(d);
    g.seg_z2.alloc(d);
    g.seg_cosx.alloc(d);
    g.seg_cosy.alloc(d);
    g.patch_t1x.alloc(d);
    g.patch_t1y.alloc(d);
    g.patch_t1z.alloc(d);
    g.patch_t2x.alloc(d);
    g.patch_t2y.alloc(d);
    g.patch_t2z.alloc(d);
    ctx.mat.pivots.alloc(2 * d + kNgfExtraUnknowns);
    ctx.mat.cwork.alloc(2 * d);
    ctx.lds.seg_load_z.alloc(d);
  } catch (const std::bad_alloc&) {
    cannot_allocate(ctx, words);
  } catch (const std::length_error&) {
    cannot_allocate(ctx, words);
  }
  ctx.geo.array_dim = static_cast<int32_t>(d);
  ctx.plan.IRESRV = d * d;
  allocate_main_own(ctx);
}

void release_arrays(RunContext& ctx) {
  GeometryTable& g = ctx.geo;
  Solution& s = ctx.sol;
  g.seg_cosz.release();
  s.cur_const_re.release();
  s.cur_const_im.release();
  s.cur_sin_re.release();
  s.cur_sin_im.release();
  s.cur_cos_re.release();
  s.cur_cos_im.release();
  s.cur_vec.release();
  ctx.mat.core_matrix.release();
  g.seg_x.release();
  g.seg_y.release();
  g.seg_z.release();
  g.seg_len.release();
  g.seg_rad.release();
  g.ngf_cosx.release();
  g.ngf_cosy.release();
  g.conn_end1.release();
  g.conn_end2.release();
  g.ITAG.release();
  g.ngf_conidx.release();
  g.seg_x2.release();
  g.seg_y2.release();
  g.seg_z2.release();
  g.seg_cosx.release();
  g.seg_cosy.release();
  g.patch_t1x.release();
  g.patch_t1y.release();
  g.patch_t1z.release();
  g.patch_t2x.release();
  g.patch_t2y.release();
  g.patch_t2z.release();
  ctx.mat.pivots.release();
  ctx.mat.cwork.release();
  ctx.lds.seg_load_z.release();
  LoadSet& l = ctx.lds;
  l.ld_type.release();
  l.ld_tag.release();
  l.ld_first.release();
  l.ld_last.release();
  l.ld_f1.release();
  l.ld_f2.release();
  l.ld_f3.release();
  ctx.mat.elim_pivots.release();
  RunState& r = ctx.st;
  r.geo_save_x.release();
  r.geo_save_y.release();
  r.geo_save_z.release();
  r.geo_save_len.release();
  r.geo_save_rad.release();
}

}  // namespace kov
