// Memory of the SZ-sized arrays: counts the system cannot give now are
// refused with a message in the listing (the process's limits included),
// and a large SZ card with a small structure costs no more than the small
// structure.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "common/context.h"
#include "common/runend.h"
#include "deck_runner.h"
#include "launch.h"
#include "test_capture.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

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
  if (kSanitized) GTEST_SKIP() << "the sanitizer's allocator keeps its own pages";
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
  if (!kSanitized)  // the sanitizer reserves terabytes of address space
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
  if (!kSanitized) {
    EXPECT_LT(ru.ru_maxrss, 200 * 1024) << "kB, the large run";
  }
}

}  // namespace
