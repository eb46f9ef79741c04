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

// Limits of a control group at or above this (the v1 files show 2^63 less
// a page for none) are no limit.
constexpr uint64_t kNoCgroupLimit = uint64_t{1} << 62;

// The whole of a small file, as long as it is no longer than `most` bytes.
bool small_file(const std::string& path, size_t most, std::string& text) {
  text.clear();
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  char buf[4096];
  size_t n = 0;
  bool ok = true;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
    text.append(buf, n);
    if (text.size() > most) {
      ok = false;
      break;
    }
  }
  if (std::ferror(f)) ok = false;
  std::fclose(f);
  return ok;
}

// A byte count of a cgroup file: decimal digits and one line end, or,
// where `max_word` is allowed, "max" (no limit, given as kNoCgroupLimit).
// false when the file is missing, unreadable or holds anything else.
bool cgroup_number(const std::string& path, bool max_word, uint64_t& v) {
  std::string t;
  if (!small_file(path, 64, t)) return false;
  if (!t.empty() && t.back() == '\n') t.pop_back();
  if (max_word && t == "max") {
    v = kNoCgroupLimit;
    return true;
  }
  if (t.empty() || t.size() > 20) return false;
  u128 x = 0;
  for (const char c : t) {
    if (c < '0' || c > '9') return false;
    x = x * 10 + static_cast<unsigned>(c - '0');
  }
  if (x > std::numeric_limits<uint64_t>::max()) return false;
  v = static_cast<uint64_t>(x);
  return true;
}

// A cgroup path of the membership file: absolute, without "." or ".."
// steps, so that it stays inside the cgroup file system.
bool sound_cgroup_path(const std::string& p) {
  if (p.empty() || p[0] != '/' || p.find('\0') != std::string::npos) return false;
  size_t i = 1;
  while (i <= p.size()) {
    const size_t j = std::min(p.find('/', i), p.size());
    const std::string step = p.substr(i, j - i);
    if (step == "." || step == "..") return false;
    i = j + 1;
  }
  return true;
}

// The room under the limits of the group at `path` and of every group
// above it: limit less use, the least of them; false when none sets one.
bool room_up_the_tree(const std::string& base, std::string path, const char* limit_file,
                      const char* use_file, bool max_word, uint64_t& room) {
  bool any = false;
  for (;;) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const std::string dir = base + (path == "/" ? std::string() : path);
    uint64_t limit = 0, use = 0;
    if (cgroup_number(dir + "/" + limit_file, max_word, limit) && limit < kNoCgroupLimit) {
      // A use that cannot be read counts as none: the limit alone still
      // bounds what the group can have.
      if (!cgroup_number(dir + "/" + use_file, false, use)) use = 0;
      const uint64_t r = limit > use ? limit - use : 0;
      room = any ? std::min(room, r) : r;
      any = true;
    }
    if (path == "/") return any;
    const size_t slash = path.rfind('/');
    path = slash == 0 ? std::string("/") : path.substr(0, slash);
  }
}

}  // namespace

bool cgroup_room(const std::string& membership, const std::string& root, unsigned long long& room) {
  std::string text;
  if (!small_file(membership, 1 << 16, text)) return false;
  bool any = false;
  uint64_t r = 0;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = std::min(text.find('\n', start), text.size());
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    // hierarchy-ID:controllers:path
    const size_t c1 = line.find(':');
    const size_t c2 = c1 == std::string::npos ? c1 : line.find(':', c1 + 1);
    if (c2 == std::string::npos) continue;
    const std::string id = line.substr(0, c1), controllers = line.substr(c1 + 1, c2 - c1 - 1);
    const std::string path = line.substr(c2 + 1);
    if (!sound_cgroup_path(path)) continue;
    bool found = false;
    uint64_t here = 0;
    if (id == "0" && controllers.empty()) {
      found = room_up_the_tree(root, path, "memory.max", "memory.current", true, here);
    } else {
      bool memory = false;
      for (size_t i = 0; i <= controllers.size();) {
        const size_t j = std::min(controllers.find(',', i), controllers.size());
        if (controllers.compare(i, j - i, "memory") == 0) memory = true;
        i = j + 1;
      }
      if (memory)
        found = room_up_the_tree(root + "/memory", path, "memory.limit_in_bytes", "memory.usage_in_bytes",
                                 false, here);
    }
    if (found) {
      r = any ? std::min(r, here) : here;
      any = true;
    }
  }
  if (any) room = r;
  return any;
}

namespace {

// The most memory the arrays may take: what the system can give now (its
// available memory and free swap, not the physical memory, much of which
// other processes hold), what the process's limits on address space and
// data still allow, and what its control group (a container's, say)
// still lets it have.  The arrays are zeroed by the system as their
// pages are first written, so a large SZ with a small structure costs only
// what the structure writes; but a matrix the structure fills must be
// there when it is filled.
u128 memory_limit(const RunContext& ctx) {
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
  unsigned long long group = 0;
  if (cgroup_room(ctx.cgroup_membership, ctx.cgroup_root, group)) limit = std::min<u128>(limit, group);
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
  const u128 can = memory_limit(ctx);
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
