/*
 * Passes argv to the BLAS pool restart before running the main program.
 */
#include "common/threads.h"
#include "deck/main_program.h"

int main(int /*argc*/, char** argv) {
  kov::restart_with_small_blas_pool(argv);
  return kov::main_program();
}
