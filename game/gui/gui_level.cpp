#include "gui/gui_level.h"

#include "frame/game_reset.h"
#include "frame/seam_recorder.h"

namespace {
struct GuiLevelState {
  bool gameStarted = false;
};
GuiLevelState g_guiLevel;
void resetGuiLevel() { g_guiLevel = GuiLevelState{}; }
GAME_RESET_HOOK(GuiLevel, resetGuiLevel);
}  // namespace

void GuiLevelStart() {
  SeamNote("GuiLevelStart");  // the boot's tests follow its steps by their calls
  g_guiLevel.gameStarted = true;
}
void NoteWorldKeyPress() { g_guiLevel.gameStarted = true; }
bool HasGameStarted() { return g_guiLevel.gameStarted; }
