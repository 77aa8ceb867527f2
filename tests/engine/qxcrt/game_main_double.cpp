// The game's main function as the runtime's tests play it.
#include "harness.h"

int GameMain(int argc, char** argv) { return harness::g_game ? harness::g_game(argc, argv) : 0; }
