#include "frame/game_reset.h"

namespace {
constinit qxcrt::StaticList<GameResetHook> g_resetHooks;
}  // namespace

GameResetRegistration::GameResetRegistration(GameResetHook& hook) { g_resetHooks.Link(&hook); }

void GameResetAll() {
  for (GameResetHook* hook = g_resetHooks.Head(); hook; hook = hook->next) hook->reset();
}

// Several resets set values a static initialiser cannot (tables filled with -1, a countdown, the
// balance-folder flag, blocks made up front). The tests start every module from its reset, so the
// module starts from it too, once the runtime and the function table are up and before GameMain:
// a game fresh from its load then runs exactly as the tests do. Every hook is safe on the state a
// load leaves, since each test process starts the same way.
QX_STARTUP_STEP(GameResetAtStart, qxcrt::QX_STARTUP_GAME, GameResetAll, nullptr);
