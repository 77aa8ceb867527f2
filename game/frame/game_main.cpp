// The game's main function.
#include <cstdio>

int GameMain(int argc, char** argv) {
  for (int i = 0; i < argc; ++i) std::printf("Argument %i : \"%s\"\n", i, argv[i]);
  std::fflush(stdout);
  return 0;
}
