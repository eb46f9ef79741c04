// Runs the built program on a deck the way a user does: in a fresh
// temporary directory, with the file dialogue answered on standard input.
//
//   kovtest::DeckRun r = kovtest::run_deck(
//       kovtest::deck({"CM A DIPOLE", "CE", "SZ 10 0", "GW 1 5 0 0 -.25 0 0 .25 .001", "GE",
//                      "EN"}));
//   EXPECT_EQ(r.status, 0);
//   EXPECT_TRUE(kovtest::has_line(r.listing, " ***** DATA CARD NO.  1   EN ..."));
//
// run_deck writes the deck as "deck.kov", answers the two prompts with
// "deck.kov" and "out.lst", then gives `console_tail` (for example the
// answer at the READY > prompt) and one empty line for the final wait.
// run_program gives full control: the files to create and the whole of
// standard input.  The program runs under a 30-second time limit (status
// 124 when it is hit), so a program that waits for ever fails the test
// instead of hanging it.  The directory and everything the run left in it
// are removed when the DeckRun goes away; until then `dir` can be used to
// look at other files of the run (the plot file, for instance).
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "test_text.h"

namespace kovtest {

struct DeckRun {
  int status = -1;      // exit status of the program (124: time limit hit)
  std::string listing;  // the output listing "out.lst" ("" when none was written)
  std::string out;      // standard output (the console)
  std::string err;      // standard error
  ScratchDir scratch;   // working directory of the run
  fs::path dir;         // its path
};

// Joins card images into a deck, one line each.
inline std::string deck(std::initializer_list<std::string> cards) {
  std::string d;
  for (const auto& c : cards) d += c + "\n";
  return d;
}

// Runs the program in a new directory holding `files` (name, contents),
// with `console` as the whole of standard input.
inline DeckRun run_program(const std::vector<std::pair<std::string, std::string>>& files,
                           const std::string& console) {
  DeckRun r;
  if (r.scratch.path().empty()) return r;
  r.dir = r.scratch.path();
  for (const auto& [name, text] : files) write_file(r.dir / name, text);
  write_file(r.dir / "console.in", console);
  const std::string cmd = "cd '" + r.dir.string() + "' && timeout 30 '" KOV2D_EXE
                          "' <console.in >console.out 2>console.err";
  const int w = std::system(cmd.c_str());
  r.status = WIFEXITED(w) ? WEXITSTATUS(w) : -1;
  r.out = read_file(r.dir / "console.out");
  r.err = read_file(r.dir / "console.err");
  if (fs::exists(r.dir / "out.lst")) r.listing = read_file(r.dir / "out.lst");
  return r;
}

// Runs the program on `deck_text` with the usual dialogue.
inline DeckRun run_deck(const std::string& deck_text, const std::string& console_tail = "") {
  return run_program({{"deck.kov", deck_text}}, "deck.kov\nout.lst\n" + console_tail + "\n");
}

}  // namespace kovtest
