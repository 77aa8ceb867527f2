// Automatic test players: a development aid that plays one side by itself, tapping trees and rocks
// near its totem and abodes, steering its settlement towards up to four target points with the
// totem, and smart-sculpting the land so that its followers can reach them, through the same world
// operations a player's input uses. It acts only in game mode 1, only while the development setting
// is on, and only as its tunables ("AIGo", "AIEnableBuildToPoint", ...) say.
#pragma once
#include <cstdint>

constexpr int TEST_PLAYER_COUNT = 1;
constexpr int TEST_PLAYER_POINTS = 4;
constexpr int TEST_PLAYER_DEBUG_BYTES = 4096;
constexpr int32_t TEST_PLAYER_POINTER_ID = 11;  // the pointer the test players' sculpts use

enum TestPlayerActionKind : int32_t {
  TEST_ACTION_NONE = 0,
  TEST_ACTION_TAP = 1,    // value: the tree's or rock's pool index
  TEST_ACTION_SCULPT = 2, // value: x in bits 1..16, y in bits 17..31, bit 0 raise
};

struct TestPlayer {
  float handX, handY;  // map units
  int32_t state;       // 0 moving, 1 tapping
  float thinkTimer;    // seconds
  uint32_t flags;      // point n: bit n-1 done, bit n+3 started
  int32_t player;      // the table index + 1
  char debugText[TEST_PLAYER_DEBUG_BYTES];
};

// The level start's reset of the players (ResetTestPlayers) is declared in frame/game_reset.h.
// Once a frame: "AIGo", then each player's think.
void RunBotPlayers(float seconds);
void DrawTestPlayers();
// The record of a player (0-based), made on first use; null past the count.
TestPlayer* GetTestPlayer(int index);
