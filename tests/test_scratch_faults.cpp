// Faults of the scratch files of the out-of-core matrix: a full disk is
// reported in the listing with the file's path, and the files vanish with
// the run.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "deck_runner.h"

namespace {

namespace fs = std::filesystem;

// Runs the program on `deck` in a new directory with `shell` wrapped
// around it: "%s" in `shell` stands for the program's command line, which
// runs with the directory as its working directory.
kovtest::DeckRun run_wrapped(const std::string& deck, const std::string& shell) {
  kovtest::DeckRun r;
  if (r.scratch.path().empty()) return r;
  r.dir = r.scratch.path();
  kovtest::write_file(r.dir / "deck.kov", deck);
  kovtest::write_file(r.dir / "console.in", "deck.kov\nout.lst\n\n");
  std::string cmd = shell;
  cmd.replace(cmd.find("%s"), 2, "timeout 30 '" KOV2D_EXE "' <console.in >console.out 2>console.err");
  const int w = std::system(("cd '" + r.dir.string() + "' && " + cmd).c_str());
  r.status = WIFEXITED(w) ? WEXITSTATUS(w) : -1;
  r.err = kovtest::read_file(r.dir / "console.err");
  if (fs::exists(r.dir / "out.lst")) r.listing = kovtest::read_file(r.dir / "out.lst");
  return r;
}

TEST(ScratchFaults, AFullDiskIsReportedInTheListingWithThePath) {
  // A 16 KB file system of its own, in a mount namespace that ends with
  // the run, holds the scratch files; the matrix needs more.
  if (std::system("unshare -rm true >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "no mount namespace can be made here for a small file system";
  const kovtest::DeckRun r = run_wrapped(
      kovtest::fixture_deck("scratch_out_of_core.kov"),
      "mkdir tfs && unshare -rm sh -c 'mount -t tmpfs -o size=16k tmpfs tfs && TMPDIR=$PWD/tfs %s; "
      "echo $? >status; ls -A tfs >left'");
  ASSERT_TRUE(fs::exists(r.dir / "status")) << r.err;
  EXPECT_NE(kovtest::read_file(r.dir / "status"), "0\n");
  const std::string tfs = (r.dir / "tfs").string();
  const std::string last = kovtest::last_line(r.listing);
  EXPECT_EQ(last.rfind(" ERROR WRITING SCRATCH FILE OF UNIT 11 (" + tfs + "/kov2d-unit11-", 0), 0u) << last;
  EXPECT_EQ(last.substr(last.size() - 26), "): NO SPACE LEFT ON DEVICE") << last;
  // One line on the error stream, in the wording of every file failure.
  EXPECT_EQ(r.err.rfind("kov2d: " + tfs + "/kov2d-unit11-", 0), 0u) << r.err;
  EXPECT_TRUE(r.err.ends_with(": output error: No space left on device (see out.lst)\n")) << r.err;
  // The listing shows how far the run came: the fill stage had begun.
  EXPECT_TRUE(kovtest::contains(r.listing, "MATRIX FILE STORAGE"));
  EXPECT_EQ(kovtest::read_file(r.dir / "left"), "");  // the file went with the run
}

TEST(ScratchFaults, ScratchFilesVanishWithTheRun) {
  // The same matrix on files in a directory of its own: the run completes
  // and leaves the directory as empty as it found it.
  const kovtest::DeckRun r =
      run_wrapped(kovtest::fixture_deck("scratch_out_of_core.kov"), "mkdir tmp && TMPDIR=$PWD/tmp %s");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(kovtest::contains(r.listing, "MATRIX FILE STORAGE"));
  EXPECT_TRUE(fs::is_empty(r.dir / "tmp"));
}

}  // namespace
