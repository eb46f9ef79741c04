#include <cstdio>

#include "deck/main_program.h"
#include "solver/lapack.h"

int main() {
  // The BLAS library first, while this is the process's only thread: it
  // is loaded with its pool held to one thread, and the environment is
  // changed for the load alone.
  if (const std::string& why = kov::load_blas(); !why.empty()) {
    std::fprintf(stderr, "kov2d: %s\n", why.c_str());
    return 1;
  }
  return kov::main_program();
}
