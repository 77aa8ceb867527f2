// The game's own mouse cursor by the world's power interaction mode (app/game_loop_services.cpp
// draws it).
//
// Application thread only.
#pragma once
#include <cstdint>

enum CursorKind : int32_t {
  CURSOR_NONE = 0,
  CURSOR_GOD_POWER = 2,
  CURSOR_GOD_FINGER = 3,
};
int32_t GetCursorKind();
