// Stand in until their owners land (see gui_neighbours.h).
#include "frame/svc_null.h"
#include "frame/world.h"
#include "gui/gui_neighbours.h"

int32_t GetPowerInteractionMode() { return SeamAnswer("GetPowerInteractionMode", 0); }

bool IsTwoButtonQuestionUp() { return SeamAnswer("IsTwoButtonQuestionUp", false); }
// Consumes nothing and returns nothing: the position, kind, argument and wheel go straight to
// SeamNote.
void TwoButtonQuestionPointer(float x, float y, int32_t kind, int32_t arg, float wheel) {
  SeamNote("TwoButtonQuestionPointer", x, y, kind, arg, wheel);
}
// Writes no level; the call itself is all that is passed on.
void SaveEditedMap() { SeamNote("SaveEditedMap"); }
void ShowDesignNotes() { SeamNote("ShowDesignNotes"); }
int32_t GetMissionCurrentValue(int32_t mission) { return SeamAnswer("GetMissionCurrentValue", 0, mission); }
// The default handed over is 1, where the current value above gets 0: a factor of 1 leaves a
// product unchanged, while 0 would wipe it out.
int32_t GetMissionLevelMultiplier(int32_t mission, int32_t level) {
  return SeamAnswer("GetMissionLevelMultiplier", 1, mission, level);
}
void SetMissionPosition(int32_t mission, float x, float y, float z) { SeamNote("SetMissionPosition", mission, x, y, z); }

// ---- the results panel's neighbours ----
void ResetMessageTimers() { SeamNote("ResetMessageTimers"); }
// ---- end of the results panel's neighbours ----
