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
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace kovtest {

namespace fs = std::filesystem;

inline std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_file(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary);
  out << text;
}

struct DeckRun {
  int status = -1;      // exit status of the program (124: time limit hit)
  std::string listing;  // the output listing "out.lst" ("" when none was written)
  std::string out;      // standard output (the console)
  std::string err;      // standard error
  fs::path dir;         // working directory of the run

  DeckRun() = default;
  DeckRun(const DeckRun&) = delete;
  DeckRun& operator=(const DeckRun&) = delete;
  DeckRun(DeckRun&& o) noexcept
      : status(o.status),
        listing(std::move(o.listing)),
        out(std::move(o.out)),
        err(std::move(o.err)),
        dir(std::move(o.dir)) {
    o.dir.clear();
  }
  ~DeckRun() {
    if (!dir.empty()) {
      std::error_code ec;
      fs::remove_all(dir, ec);
    }
  }
};

// Splits a text into lines, dropping each line's trailing blanks.
inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> v;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
    v.push_back(line);
  }
  return v;
}

// True when some line of `text`, without its trailing blanks, is `line`.
inline bool has_line(const std::string& text, const std::string& line) {
  for (const auto& l : lines_of(text))
    if (l == line) return true;
  return false;
}

// The last line of `text` that is not empty (trailing blanks dropped).
inline std::string last_line(const std::string& text) {
  auto v = lines_of(text);
  for (auto it = v.rbegin(); it != v.rend(); ++it)
    if (!it->empty()) return *it;
  return "";
}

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
  std::string tmpl = (fs::temp_directory_path() / "kovtest-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) return r;
  r.dir = tmpl;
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
