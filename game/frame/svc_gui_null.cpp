#include "frame/svc_gui.h"
#include "frame/svc_null.h"

void OpenTextEntryBox(char*) { SeamNote("OpenTextEntryBox"); }
bool HasGameStarted() { return SeamAnswer("HasGameStarted", false); }
void UpdateGuiEvents() { SeamNote("UpdateGuiEvents"); }
void UpdateLevelLabel() { SeamNote("UpdateLevelLabel"); }
void DrawSpriteGui() { SeamNote("DrawSpriteGui"); }

void FormatGemsText() { SeamNote("FormatGemsText"); }
void MarkGuiHintShown(int32_t hint) { SeamNote("MarkGuiHintShown", hint); }
void RequestGuiScreen(int32_t screen, int32_t page) { SeamNote("RequestGuiScreen", screen, page); }
void RequestMainTempleScreen(int32_t temple, double elapsedSeconds) {
  SeamNote("RequestMainTempleScreen", temple, elapsedSeconds);
}

float GetDialogFadeSum() { return SeamAnswer("GetDialogFadeSum", 0.0f); }
bool IsPeopleNameEmpty() { return SeamAnswer("IsPeopleNameEmpty", false); }
void OpenPeopleNameEntry() { SeamNote("OpenPeopleNameEntry"); }
bool IsPeopleNameEntryWaiting() { return SeamAnswer("IsPeopleNameEntryWaiting", false); }
float GetHudSlide() { return SeamAnswer("GetHudSlide", 0.0f); }
bool IsEventPanelOpen() { return SeamAnswer("IsEventPanelOpen", false); }
