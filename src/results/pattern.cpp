#include "results/pattern.h"

namespace kov {

// The pattern report comes with the far-field routines.
void rdpat(RunContext&) {}

}  // namespace kov
