// The main routine: the console dialogue, the run start, the card loop and
// the execution stages.
#pragma once

namespace kov {

// Runs the whole program; returns the process exit status (0 after EN,
// nonzero when the run ended on a fatal condition).
int main_program();

}  // namespace kov
