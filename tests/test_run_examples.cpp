// The example decks a new user tries first run through and say what their
// comment card promises.
#include <gtest/gtest.h>

#include <string>

#include "deck_runner.h"
#include "test_run_util.h"

namespace {

std::string example(const std::string& name) {
  return kovtest::read_file(std::string(KOV_EXAMPLES_DIR) + "/" + name);
}

TEST(RunExamples, EveryExampleRuns) {
  for (const char* name : {"dipole.kov", "monopole.kov", "loaded_dipole.kov", "sweep.kov"}) {
    auto r = kovtest::run_deck(example(name));
    EXPECT_EQ(r.status, 0) << name << "\n" << kovtest::last_line(r.listing);
    EXPECT_NE(r.listing.find("- - - ANTENNA INPUT PARAMETERS - - -"), std::string::npos) << name;
    EXPECT_EQ(r.listing.find("NaN"), std::string::npos) << name;
    EXPECT_NE(r.out.find("Execution completed successfully."), std::string::npos) << name;
  }
}

// The coil tunes out the short dipole's capacitance: at the dipole's centre
// the line sees a nearly resistive load.
TEST(RunExamples, LoadingCoilTunesTheShortDipole) {
  auto r = kovtest::run_deck(example("loaded_dipole.kov"));
  const auto conn = runtest::connection_tables(r.listing);
  ASSERT_EQ(conn.size(), 1u);
  ASSERT_FALSE(conn[0].empty());
  const auto z = conn[0][0].z;
  EXPECT_LT(std::abs(z.imag()), 0.2 * z.real()) << z;
}

}  // namespace
