#include "frame/game_reset.h"

namespace {
constinit qxcrt::StaticList<GameResetHook> g_resetHooks;
}  // namespace

GameResetRegistration::GameResetRegistration(GameResetHook& hook) { g_resetHooks.Link(&hook); }

void GameResetAll() {
  for (GameResetHook* hook = g_resetHooks.Head(); hook; hook = hook->next) hook->reset();
}

int GameResetHookCount() { return g_resetHooks.Count(); }
