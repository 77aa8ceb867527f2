// Between two tests (and between two runs of the module) every game module must start from the
// same state. Each module keeps its state in one struct and links a reset hook here from a static
// initialiser; GameResetAll runs every hook. A hook only puts its own module's state back: hooks
// run in no particular order.
//
//   void ResetFrameState();
//   GAME_RESET_HOOK(FrameState, ResetFrameState);
#pragma once
#include "qxcrt/startup.h"

// The runtime's reset record ({name, reset, next}), kept in a list of the game's own: the runtime's
// list runs when the module is detached, this one whenever the game's state must start again.
using GameResetHook = qxcrt::ResetHook;

class GameResetRegistration {
 public:
  explicit GameResetRegistration(GameResetHook& hook);
};

// Runs every linked hook once; the tunables' own hook puts every tunable back to its default.
void GameResetAll();

#define GAME_RESET_HOOK(id, reset)                                  \
  constinit GameResetHook id##GameResetHook{#id, reset, nullptr}; \
  const GameResetRegistration id##GameResetRegistration { id##GameResetHook }

// The automatic test players (app/test_players.h), put back at each level start by the level's
// start: every record made, hand at (0, 0), flags cleared, a new think time.
void ResetTestPlayers();
