// For the settlements' fuzz targets: the online targets' runtime, with the game's state reset once
// bound and again before it is unbound, so a run starts from a fresh wallet and unlocks.
#pragma once
#include "frame/game_reset.h"
#include "game/online/fuzz_runtime.h"

namespace settlementsfuzz {

using onlinefuzz::check;

inline void bindOnce() {
  if (onlinefuzz::g_bound) return;
  onlinefuzz::bindOnce();
  GameResetAll();
}

inline void unbind() {
  GameResetAll();
  onlinefuzz::unbind();
}

}  // namespace settlementsfuzz
