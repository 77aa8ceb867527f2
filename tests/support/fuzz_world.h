// For the game's fuzz targets: every module as GameResetAll leaves it and a world as WorldCreate
// makes it, for each input. The world is made once for the process and then remade keeping its
// pools' storage: making the pools anew was nearly all of an input's time (a few inputs a second).
#pragma once
#include <cstdlib>

#include "frame/game_reset.h"
#include "frame/world.h"

namespace testsupport {

inline void freshWorld() {
  // The world's own reset hook would free it; the world is held aside while the others run and
  // is remade after them. A fuzz target releases what its input made before asking again.
  World* kept = G;
  G = nullptr;
  GameResetAll();
  G = kept;
  if (!WorldRemake()) std::abort();
}

}  // namespace testsupport
