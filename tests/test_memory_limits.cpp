// Memory of the SZ-sized arrays: counts the system cannot give now are
// refused with a message in the listing (the process's limits included),
// and a large SZ card with a small structure costs no more than the small
// structure.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/context.h"
#include "common/runend.h"
#include "deck_runner.h"
#include "launch.h"
#include "test_capture.h"

namespace {

namespace fs = std::filesystem;

// A /proc/self/status entry in bytes.
long long status_bytes(const std::string& name) {
  std::ifstream in("/proc/self/status");
  const std::string key = name + ":";
  for (std::string line; std::getline(in, line);)
    if (line.compare(0, key.size(), key) == 0) return std::atoll(line.c_str() + key.size()) * 1024;
  return -1;
}

// In a child process under a soft limit of `room` bytes beyond what the
// process uses already, allocates for SZ `segs` 0 and reports through the
// exit status: 0 refused with the message, 1 refused without it, 2 not
// refused.
int allocate_under_limit(int resource, const char* used, long long room, int32_t segs) {
  const pid_t pid = fork();
  if (pid == 0) {
    struct rlimit rl;
    getrlimit(resource, &rl);
    rl.rlim_cur = static_cast<rlim_t>(status_bytes(used) + room);
    setrlimit(resource, &rl);
    int code = 2;
    try {
      auto ctx = std::make_unique<kov::RunContext>();
      kovtest::Capture lst(ctx->lst);
      testing::internal::CaptureStderr();
      try {
        kov::allocates_main(*ctx, segs, 0);
      } catch (const kov::RunEnd&) {
        const std::string t = lst.text();
        code = t.rfind(" ERROR - SZ COUNTS NEED A MATRIX OF ", 0) == 0 &&
                       t.find(" COMPLEX WORDS, WHICH CANNOT BE ALLOCATED\n THE ARRAYS NEED ") !=
                           std::string::npos &&
                       t.find(" BYTES NOW\n") != std::string::npos
                   ? 0
                   : 1;
      }
      const std::string err = testing::internal::GetCapturedStderr();
      if (code == 1) std::fprintf(stderr, "child: %s\n", err.c_str());
    } catch (...) {
      code = 3;  // anything else went wrong in the child
    }
    _exit(code);
  }
  int w = 0;
  waitpid(pid, &w, 0);
  return WIFEXITED(w) ? WEXITSTATUS(w) : -1;
}

TEST(MemoryLimits, CountsBeyondTheProcessLimitsAreRefusedInTheListing) {
  // SZ 5000: a matrix of 400 MB against 64 MB of room; SZ 1000 (16 MB)
  // fits in that room.
  struct Case {
    int resource;
    const char* used;
    int32_t segs;
    int want;
  };
  const Case cases[] = {
      {RLIMIT_DATA, "VmData", 5000, 0},
      {RLIMIT_DATA, "VmData", 1000, 2},
      {RLIMIT_AS, "VmSize", 5000, 0},
      {RLIMIT_AS, "VmSize", 1000, 2},
  };
  for (const Case& c : cases)
    EXPECT_EQ(allocate_under_limit(c.resource, c.used, 64LL << 20, c.segs), c.want)
        << c.used << ", SZ " << c.segs;
}

TEST(MemoryLimits, ALargeSzTouchesOnlyWhatIsWritten) {
  if (kovtest::kSanitized) GTEST_SKIP() << "the sanitizer's allocator keeps its own pages";
  auto ctx = std::make_unique<kov::RunContext>();
  const long long before = status_bytes("VmRSS");
  try {
    kov::allocates_main(*ctx, 8000, 0);  // 1 GB of matrix
  } catch (const kov::RunEnd&) {
    GTEST_SKIP() << "this machine cannot give 1 GB now";
  }
  ASSERT_EQ(ctx->mat.core_matrix.size(), 8000LL * 8000);
  // A small structure's corner is written and read back; the rest stays zero.
  for (long long i = 1; i <= 100; ++i) ctx->mat.core_matrix(i) = kov::cplx(1.0, -1.0);
  EXPECT_EQ(ctx->mat.core_matrix(100), kov::cplx(1.0, -1.0));
  EXPECT_EQ(ctx->mat.core_matrix(8000LL * 8000), kov::cplx(0.0, 0.0));
  EXPECT_LT(status_bytes("VmRSS") - before, 64LL << 20);
}

// A fake cgroup file system in a scratch directory: the membership file
// "cgroup" beside the tree "fs".
class FakeCgroups {
 public:
  FakeCgroups() : base_(kovtest::temp_path("cgroups")) { fs::create_directories(base_ / "fs"); }
  ~FakeCgroups() {
    std::error_code ec;
    fs::remove_all(base_, ec);
  }
  // Writes `text` to `file` of the tree, making its directories.
  void put(const std::string& file, const std::string& text) const {
    const fs::path p = base_ / "fs" / file;
    fs::create_directories(p.parent_path());
    kovtest::write_file(p, text);
  }
  // A directory where a file is read: present, but unreadable as a file.
  void block(const std::string& file) const { fs::create_directories(base_ / "fs" / file); }
  void member_of(const std::string& text) const { kovtest::write_file(base_ / "cgroup", text); }
  std::string membership() const { return (base_ / "cgroup").string(); }
  std::string root() const { return (base_ / "fs").string(); }

 private:
  fs::path base_;
};

TEST(MemoryLimits, ControlGroupRoomFromAFakeTree) {
  const std::string v2 = "0::/user/job\n";
  const std::string v1 = "9:cpu,memory:/box\n3:pids:/box\n";
  constexpr unsigned long long G = 1ULL << 30;
  struct Case {
    const char* what;
    std::string membership;
    std::vector<std::pair<std::string, std::string>> files;  // "" contents: a directory
    bool limited;
    unsigned long long room;
  };
  const Case cases[] = {
      {"v2 limit", v2, {{"user/job/memory.max", "1073741824\n"}, {"user/job/memory.current", "73741824\n"}},
       true, G - 73741824},
      {"v2 without a line end", v2, {{"user/job/memory.max", "1073741824"}}, true, G},
      {"v2 max", v2, {{"user/job/memory.max", "max\n"}, {"user/job/memory.current", "5000\n"}}, false, 0},
      {"v2 a group above sets less",
       v2,
       {{"user/job/memory.max", "max\n"},
        {"user/memory.max", "500000000\n"},
        {"user/memory.current", "100000000\n"},
        {"memory.max", "2000000000\n"}},
       true, 400000000},
      {"v2 the root of a container's namespace", "0::/\n", {{"memory.max", "268435456\n"}}, true, 268435456},
      {"v2 use above the limit", v2, {{"user/job/memory.max", "1000\n"}, {"user/job/memory.current", "4096\n"}},
       true, 0},
      {"v2 use unreadable: the limit alone", v2,
       {{"user/job/memory.max", "1073741824\n"}, {"user/job/memory.current", ""}}, true, G},
      {"v2 limit unreadable", v2, {{"user/job/memory.max", ""}}, false, 0},
      {"v2 limit garbage", v2, {{"user/job/memory.max", "1073741824k\n"}}, false, 0},
      {"v2 limit negative", v2, {{"user/job/memory.max", "-1\n"}}, false, 0},
      {"v2 limit empty", v2, {{"user/job/memory.max", "\n"}}, false, 0},
      {"v2 limit beyond 64 bits", v2, {{"user/job/memory.max", "99999999999999999999\n"}}, false, 0},
      {"v1 limit", v1,
       {{"memory/box/memory.limit_in_bytes", "2147483648\n"}, {"memory/box/memory.usage_in_bytes", "147483648\n"}},
       true, 2000000000},
      {"v1 unlimited", v1,
       {{"memory/box/memory.limit_in_bytes", "9223372036854771712\n"},
        {"memory/box/memory.usage_in_bytes", "147483648\n"}},
       false, 0},
      {"v1 max is no word of its", v1, {{"memory/box/memory.limit_in_bytes", "max\n"}}, false, 0},
      {"v1 and v2 both: the least", v1 + v2,
       {{"memory/box/memory.limit_in_bytes", "2147483648\n"}, {"user/job/memory.max", "1073741824\n"}}, true,
       G},
      {"no memory controller", "3:pids:/box\n", {{"memory/box/memory.limit_in_bytes", "1000\n"}}, false, 0},
      {"a path out of the tree", "0::/../../etc\n", {{"memory.max", "1000\n"}}, false, 0},
      {"a membership file of garbage", "garbage\n\n:::\n", {{"memory.max", "1000\n"}}, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeCgroups t;
    t.member_of(c.membership);
    for (const auto& [file, text] : c.files) {
      if (text.empty())
        t.block(file);
      else
        t.put(file, text);
    }
    unsigned long long room = 12345;
    EXPECT_EQ(kov::cgroup_room(t.membership(), t.root(), room), c.limited);
    EXPECT_EQ(room, c.limited ? c.room : 12345ULL);
  }
  // No membership file at all.
  unsigned long long room = 12345;
  EXPECT_FALSE(kov::cgroup_room(kovtest::temp_path("none"), kovtest::temp_path("none"), room));
}

TEST(MemoryLimits, CountsBeyondTheControlGroupAreRefusedInTheListing) {
  // A container of 64 MB of which 16 MB are used: SZ 5000 (a matrix of
  // 400 MB) is refused with the figures, SZ 1000 (16 MB) fits.
  FakeCgroups t;
  t.member_of("0::/\n");
  t.put("memory.max", "67108864\n");
  t.put("memory.current", "16777216\n");
  for (const int32_t segs : {5000, 1000}) {
    SCOPED_TRACE(segs);
    auto ctx = std::make_unique<kov::RunContext>();
    ctx->cgroup_membership = t.membership();
    ctx->cgroup_root = t.root();
    kovtest::Capture lst(ctx->lst);
    testing::internal::CaptureStderr();
    bool refused = false;
    try {
      kov::allocates_main(*ctx, segs, 0);
    } catch (const kov::RunEnd& e) {
      refused = true;
      EXPECT_EQ(e.status, 1);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    if (segs == 1000) {
      EXPECT_FALSE(refused) << lst.text();
      EXPECT_EQ(ctx->mat.core_matrix.size(), 1000LL * 1000);
      continue;
    }
    ASSERT_TRUE(refused);
    const std::string want =
        " ERROR - SZ COUNTS NEED A MATRIX OF 25000000 COMPLEX WORDS, WHICH CANNOT BE ALLOCATED\n"
        " THE ARRAYS NEED 402080000 BYTES, THE SYSTEM CAN GIVE 50331648 BYTES NOW\n";
    EXPECT_EQ(lst.text(), want);
    // The main routine tells the error stream once the files are closed.
    EXPECT_EQ(err, "");
    EXPECT_EQ(ctx->mat.core_matrix.size(), 0);
  }
}

// The same dipole with room for 8000 segments and for 5: the same listing,
// and no more memory.  The large run is held to an address space of 1.5
// GB (which its 1 GB matrix fits), a limit set for that program alone, so
// that what this process or its other children use does not count.
TEST(MemoryLimits, ALargeSzWithASmallStructureCostsNoMore) {
  const std::string big = kovtest::fixture_deck("mem_large_sz.kov");
  std::string small = big;
  small.replace(small.find("SZ 8000 0"), 9, "SZ 5 0");
  const kovtest::DeckRun s = kovtest::run_deck(small);
  ASSERT_EQ(s.status, 0) << s.err;
  kovtest::Launch how;
  if (!kovtest::kSanitized)  // the sanitizer reserves terabytes of address space
    how.shell_setup = "ulimit -v " + std::to_string(1536 << 10) + " &&";
  struct rusage ru {};
  const kovtest::DeckRun b = kovtest::launch_deck(big, how, &ru);
  if (b.status != 0 && kovtest::contains(b.listing, "SYSTEM CAN GIVE"))
    GTEST_SKIP() << "this machine cannot give 1 GB now";
  ASSERT_EQ(b.status, 0) << b.err;
  // Apart from the comment lines and the timing lines, the two listings agree.
  auto body = [](const std::string& t) {
    std::string out;
    for (const auto& l : kovtest::lines_of(t))
      if (l.find("ROOM FOR") == std::string::npos && l.find("COMPLEX WORDS") == std::string::npos &&
          l.find("SEC.") == std::string::npos && l.find("RUN TIME") == std::string::npos)
        out += l + "\n";
    return out;
  };
  EXPECT_EQ(body(b.listing), body(s.listing));
  if (!kovtest::kSanitized) {
    EXPECT_LT(ru.ru_maxrss, 200 * 1024) << "kB, the large run";
  }
}

}  // namespace
