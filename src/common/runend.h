// Ending the run.  A fatal condition prints its message and then throws
// RunEnd; main_program catches it, flushes and closes every file and ends
// the process with the status.  No routine calls exit() itself, so the
// listing is always complete on disk.
#pragma once

namespace kov {

struct RunEnd {
  int status;  // process exit status: 0 after EN, nonzero on a fatal path
};

[[noreturn]] inline void end_run(int status = 1) { throw RunEnd{status}; }

}  // namespace kov
