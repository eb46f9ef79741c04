#include "deck/stages.h"

namespace kov {

// The stages themselves come with the solver and the reports; until then an
// execute card runs nothing.
void run_stages(RunContext&, const StageRequest&) {}

}  // namespace kov
