// Stand in until their owners land (see gui_neighbours.h).
#include "frame/svc_null.h"
#include "frame/world.h"
#include "gui/gui_neighbours.h"

void ActivateTotem(int32_t player) { SeamNote("ActivateTotem", player); }
void GodFinger::Start() { SeamNote("GodFinger::Start"); }
void GodFinger::Update(float seconds) { SeamNote("GodFinger::Update", seconds); }
bool IsBeautifyStrokeActive() { return SeamAnswer("IsBeautifyStrokeActive", false); }
int32_t GetPowerInteractionMode() { return SeamAnswer("GetPowerInteractionMode", 0); }
void StartArmageddon() { SeamNote("StartArmageddon"); }


void DrawCountdown(float x, float y, int32_t compact, float remaining, uint32_t colour, float scale,
                   float* panelState, float dt) {
  SeamNote("DrawCountdown", x, y, compact, remaining, colour, scale, dt);
  // Without the panel there is nothing to fade: it is gone as soon as the time is up.
  if (panelState && remaining <= 0.0f) *panelState = 2.0f;
}
const char* GetAvatarSpriteFile(int32_t index) {
  SeamNote("GetAvatarSpriteFile", index);
  return nullptr;
}
void RunGuiCommand(int32_t command, int32_t arg) { SeamNote("RunGuiCommand", command, arg); }

bool IsMessageBoxOpen() { return SeamAnswer("IsMessageBoxOpen", false); }
bool TakeMessageBoxRequest() { return SeamAnswer("TakeMessageBoxRequest", false); }
bool HandleGuiElementTouch(float x, float y, int32_t kind, float wheel) {
  return SeamAnswer("HandleGuiElementTouch", false, x, y, kind, wheel);
}
bool IsTwoButtonQuestionUp() { return SeamAnswer("IsTwoButtonQuestionUp", false); }
void TwoButtonQuestionPointer(float x, float y, int32_t kind, int32_t arg, float wheel) {
  SeamNote("TwoButtonQuestionPointer", x, y, kind, arg, wheel);
}
bool EditorPointerInput(float x, float y, int32_t kind, int32_t arg, float wheel) {
  return SeamAnswer("EditorPointerInput", false, x, y, kind, arg, wheel);
}
void SaveEditedMap() { SeamNote("SaveEditedMap"); }
int32_t GetPromptKind() { return SeamAnswer("GetPromptKind", 0); }
void SetHubPromptAnswer(int32_t answer) { SeamNote("SetHubPromptAnswer", answer); }
void CommitTextEntry(bool cancel) { SeamNote("CommitTextEntry", cancel); }
void BuildClanListText(bool show) { SeamNote("BuildClanListText", show); }
int32_t GetSelectedClanIndex() { return SeamAnswer("GetSelectedClanIndex", 0); }
void PromptFeedbackSite() { SeamNote("PromptFeedbackSite"); }
void ShowDesignNotes() { SeamNote("ShowDesignNotes"); }
void ScrapbookHandleRequest(int32_t mode) { SeamNote("ScrapbookHandleRequest", mode); }
