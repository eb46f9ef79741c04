#include "deck/main_program.h"

int main() { return kov::main_program(); }
