// Text and file helpers shared by the tests: reading and writing files,
// splitting a listing into lines, finding lines and numbers in it, fixture
// decks, and scratch files and directories that tests running at the same
// time cannot share by accident.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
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

// The text of a fixture deck of tests/decks.
inline std::string fixture_deck(const std::string& name) {
  return read_file(fs::path(KOV_DECKS_DIR) / name);
}

// The lines of a text exactly as written, trailing blanks included (for
// checks of a line's full layout and of fixed columns).
inline std::vector<std::string> lines_as_written(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// Splits a text into lines, dropping each line's trailing blanks.
inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> v = lines_as_written(text);
  for (auto& line : v)
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
  return v;
}

// True when some line of `text`, without its trailing blanks, is `line`.
inline bool has_line(const std::string& text, const std::string& line) {
  for (const auto& l : lines_of(text))
    if (l == line) return true;
  return false;
}

// The last line of `text` that is not empty (trailing blanks dropped):
// the message a run ended with.
inline std::string last_line(const std::string& text) {
  auto v = lines_of(text);
  for (auto it = v.rbegin(); it != v.rend(); ++it)
    if (!it->empty()) return *it;
  return "";
}

// The last `n` lines of a text up to its last line that is not empty
// (trailing blanks dropped), fewer when the text is shorter.
inline std::vector<std::string> tail(const std::string& text, size_t n) {
  std::vector<std::string> l = lines_of(text);
  while (!l.empty() && l.back().empty()) l.pop_back();
  if (l.size() < n) return l;
  return std::vector<std::string>(l.end() - static_cast<long>(n), l.end());
}

// The rows of the table under `title`: the lines (trailing blanks
// dropped) after its column heads, the second line opening with "  NO.",
// up to the next empty line.
inline std::vector<std::string> table_rows(const std::string& listing, const std::string& title) {
  const auto ls = lines_of(listing);
  size_t i = 0;
  while (i < ls.size() && ls[i].find(title) == std::string::npos) ++i;
  while (i < ls.size() && ls[i].rfind("  NO.", 0) != 0) ++i;
  std::vector<std::string> rows;
  for (++i; i < ls.size() && !ls[i].empty(); ++i) rows.push_back(ls[i]);
  return rows;
}

inline bool contains(const std::string& text, const std::string& what) {
  return text.find(what) != std::string::npos;
}

// How often `what` stands in `text`.
// True when the text holds the word NaN or Inf (any case) standing alone,
// not inside a longer word such as INFO or INFINITE.
inline bool has_non_number(const std::string& text) {
  auto letter = [](char ch) { return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z'); };
  auto upper = [](char ch) { return ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 32) : ch; };
  for (size_t i = 0; i + 3 <= text.size(); ++i) {
    const std::string w{upper(text[i]), upper(text[i + 1]), upper(text[i + 2])};
    if (w != "NAN" && w != "INF") continue;
    const bool before = i > 0 && letter(text[i - 1]);
    const bool after = i + 3 < text.size() && letter(text[i + 3]);
    if (!before && !after) return true;
  }
  return false;
}

inline size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

// Every number of a free-format text (complex values as two numbers).
inline std::vector<double> numbers_of(std::string text) {
  for (char& c : text)
    if (c == '(' || c == ')' || c == ',') c = ' ';
    else if (c == 'D') c = 'E';
  std::vector<double> v;
  std::istringstream in(text);
  for (double x; in >> x;) v.push_back(x);
  return v;
}

// The number in columns col .. col + width - 1 of a line (counting from 0);
// NaN when the line is shorter.
inline double num(const std::string& line, size_t col, size_t width) {
  if (col >= line.size()) return NAN;
  return std::strtod(line.substr(col, width).c_str(), nullptr);
}

// The value printed after `label` (the first one after `from`); NaN when
// the label is missing.
inline double value_after(const std::string& text, const std::string& label, size_t from = 0) {
  const size_t p = text.find(label, from);
  if (p == std::string::npos) return NAN;
  return std::strtod(text.c_str() + p + label.size(), nullptr);
}

namespace detail {

// The running test's scratch directory: made in the temporary directory
// (TMPDIR, else /tmp) at the test's first temp_path and removed, with all
// it holds, when the test ends, so that a run of the suite leaves nothing
// behind.
class TestScratch : public testing::EmptyTestEventListener {
 public:
  static TestScratch& get() {
    static TestScratch* const me = [] {
      auto* t = new TestScratch;
      testing::UnitTest::GetInstance()->listeners().Append(t);  // gtest owns it
      return t;
    }();
    return *me;
  }
  // Empty when the directory could not be made.
  const fs::path& dir() {
    if (dir_.empty()) {
      std::error_code ec;
      std::string tmpl = (fs::temp_directory_path(ec) / "kovtest-XXXXXX").string();
      if (!ec && mkdtemp(tmpl.data())) dir_ = tmpl;
    }
    return dir_;
  }
  void OnTestEnd(const testing::TestInfo&) override { remove(); }
  void OnTestProgramEnd(const testing::UnitTest&) override { remove(); }

 private:
  void remove() {
    if (dir_.empty()) return;
    std::error_code ec;
    fs::remove_all(dir_, ec);
    dir_.clear();
  }
  fs::path dir_;
};

}  // namespace detail

// A path in the running test's scratch directory, unique to this call:
// it holds the test's name and a serial number, so that two scratch files
// of one test never meet.  The directory and everything in it go when the
// test ends.
inline std::string temp_path(const std::string& name) {
  static int serial = 0;
  const auto* t = testing::UnitTest::GetInstance()->current_test_info();
  const std::string test =
      t ? std::string(t->test_suite_name()) + "_" + t->name() : std::string("no_test");
  std::string stem = test + "_" + std::to_string(::getpid()) + "_" + std::to_string(++serial) + "_" + name;
  for (char& c : stem)
    if (c == '/') c = '_';  // parameterised test names hold a slash
  fs::path dir = detail::TestScratch::get().dir();
  if (dir.empty()) dir = testing::TempDir();
  return (dir / stem).string();
}

// A new, empty directory, removed with all it holds when the object goes.
class ScratchDir {
 public:
  ScratchDir() {
    std::error_code ec;
    std::string tmpl = (fs::temp_directory_path(ec) / "kovtest-XXXXXX").string();
    if (!ec && mkdtemp(tmpl.data())) dir_ = tmpl;
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  ScratchDir(ScratchDir&& o) noexcept : dir_(std::move(o.dir_)) { o.dir_.clear(); }
  ~ScratchDir() {
    if (!dir_.empty()) {
      std::error_code ec;
      fs::remove_all(dir_, ec);
    }
  }
  // Empty when the directory could not be made.
  const fs::path& path() const { return dir_; }
  fs::path operator/(const std::string& name) const { return dir_ / name; }

 private:
  fs::path dir_;
};

}  // namespace kovtest
