#include "frame/game_reset.h"
#include "frame/svc_gui.h"
#include "frame/svc_null.h"

int32_t GlobalGUIDisable = 0;

namespace {
void resetGuiSeam() { GlobalGUIDisable = 0; }
GAME_RESET_HOOK(GuiSeam, resetGuiSeam);
}  // namespace

void OpenTextEntryBox(char*) { SeamNote("OpenTextEntryBox"); }
bool IsKeyboardEntryActive() { return SeamAnswer("IsKeyboardEntryActive", false); }
bool IsMenuBlockingWorld() { return SeamAnswer("IsMenuBlockingWorld", false); }
bool HasGameStarted() { return SeamAnswer("HasGameStarted", false); }
void UpdateGuiEvents() { SeamNote("UpdateGuiEvents"); }
void UpdateLevelLabel() { SeamNote("UpdateLevelLabel"); }
void DrawSpriteGui() { SeamNote("DrawSpriteGui"); }
void UpdateMenus() { SeamNote("UpdateMenus"); }
void HandleMenuBack() { SeamNote("HandleMenuBack"); }
