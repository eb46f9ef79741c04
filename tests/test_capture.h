// Collects what the program writes on one of its text outputs (the
// listing, the console or the plot file) in memory, for a test to read.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/io.h"

namespace kovtest {

class Capture {
 public:
  explicit Capture(kov::TextOut& t) : t_(t) {
    f_ = open_memstream(&buf_, &len_);
    t_.attach(f_);
  }
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;
  ~Capture() {
    t_.close();
    std::fclose(f_);
    std::free(buf_);
  }
  // All written so far.
  std::string text() {
    std::fflush(f_);
    return std::string(buf_, len_);
  }

 private:
  kov::TextOut& t_;
  std::FILE* f_ = nullptr;
  char* buf_ = nullptr;
  size_t len_ = 0;
};

}  // namespace kovtest
