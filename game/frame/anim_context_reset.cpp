// The animation context belongs to the engine, but the game names its skeleton and skin around
// each skinned draw: a game reset leaves none behind, as a cleared draw would.
#include "frame/game_reset.h"
#include "anim/anim.h"

namespace {
void resetAnimContext() { *QxAnimGetContext() = QxAnimContext{}; }
GAME_RESET_HOOK(AnimContext, resetAnimContext);
}  // namespace
