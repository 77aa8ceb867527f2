/*
 * Answers GUI queries with false unless the seam recorder chooses otherwise, and only reports the
 * requests and updates.
 */
#include "frame/svc_gui.h"
#include "frame/svc_null.h"

// The recorder answers with a double, cast to bool here: 0 gives false, any other number true.
bool HasGameStarted() { return SeamAnswer("HasGameStarted", false); }
void UpdateGuiEvents() { SeamNote("UpdateGuiEvents"); }
void UpdateLevelLabel() { SeamNote("UpdateLevelLabel"); }

void MarkGuiHintShown(int32_t hint) { SeamNote("MarkGuiHintShown", hint); }
void RequestGuiScreen(int32_t screen, int32_t page) { SeamNote("RequestGuiScreen", screen, page); }
void RequestMainTempleScreen(int32_t temple, double elapsedSeconds) {
  SeamNote("RequestMainTempleScreen", temple, elapsedSeconds);
}

bool IsPeopleNameEmpty() { return SeamAnswer("IsPeopleNameEmpty", false); }
void OpenPeopleNameEntry() { SeamNote("OpenPeopleNameEntry"); }
bool IsPeopleNameEntryWaiting() { return SeamAnswer("IsPeopleNameEntryWaiting", false); }
