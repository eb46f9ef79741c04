// Ending the run.  A fatal condition prints its message and then throws
// RunEnd; main_program catches it, flushes and closes every file, tells
// the console's error stream in one line and ends the process with the
// status.  No routine calls exit() itself, so the listing is always
// complete on disk.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace kov {

struct RunEnd {
  int status;  // process exit status: 0 after EN, nonzero on a fatal path
  // The error for the console's error stream.  Empty: the message the
  // listing received last stands for it.
  std::string text;
  // The listing holds the message, so the console line points the user
  // to it.
  bool listed = true;
};

[[noreturn]] inline void end_run(int status = 1) { throw RunEnd{status, {}, true}; }
[[noreturn]] inline void end_run(int status, std::string text, bool listed = true) {
  throw RunEnd{status, std::move(text), listed};
}

// The first line of `text` that holds more than blanks, without its line
// end: the main line of a message of several lines.
inline std::string main_line(std::string_view text) {
  size_t p = 0;
  while (p < text.size()) {
    size_t e = text.find('\n', p);
    if (e == std::string_view::npos) e = text.size();
    const std::string_view line = text.substr(p, e - p);
    if (line.find_first_not_of(" \r") != std::string_view::npos) return std::string(line);
    p = e + 1;
  }
  return {};
}

}  // namespace kov
