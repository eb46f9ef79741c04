#include "deck/main_program.h"

namespace kov {

int main_program() { return 0; }

}  // namespace kov
