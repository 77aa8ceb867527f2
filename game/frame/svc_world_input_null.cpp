#include "frame/svc_null.h"
#include "frame/svc_world_input.h"

namespace Landsculpt {
bool StartDrag(int32_t pointerId, float startX, float startY, float currentX, float currentY, const float*,
               const float*, float startTime, uint8_t* refused, uint8_t*) {
  const bool begun = SeamAnswer("Landsculpt::StartDrag", false, pointerId, startX, startY, currentX, currentY, startTime);
  // Nothing sculpts yet, so every drag is refused for good and pans instead.
  if (refused) *refused = begun ? 0 : SeamAnswer<uint8_t>("Landsculpt::StartDragRefused", 1);
  return begun;
}
bool UpdateDrag(int32_t pointerId, float currentX, float currentY, const float*, uint8_t* ended, uint8_t* secondary) {
  const bool running = SeamAnswer("Landsculpt::UpdateDrag", true, pointerId, currentX, currentY);
  if (ended) *ended = SeamAnswer<uint8_t>("Landsculpt::UpdateDragEnded", *ended);
  if (secondary) *secondary = SeamAnswer<uint8_t>("Landsculpt::UpdateDragSecondary", *secondary);
  return running;
}
bool ReleaseDrag(int32_t pointerId, float screenX, float screenY, float mapX, float mapY) {
  return SeamAnswer("Landsculpt::ReleaseDrag", true, pointerId, screenX, screenY, mapX, mapY);
}
void ContinueSecondary(int32_t pointerId, const float*, uint8_t largePan, uint8_t*) {
  SeamNote("Landsculpt::ContinueSecondary", pointerId, largePan);
}
bool IsPointerDragging(int32_t pointerId) { return SeamAnswer("Landsculpt::IsPointerDragging", false, pointerId); }
bool HasActiveTool() { return SeamAnswer("Landsculpt::HasActiveTool", false); }
int32_t NumDragSculpting() { return SeamAnswer<int32_t>("Landsculpt::NumDragSculpting", 0); }
void SetDragHeld(uint8_t held) { SeamNote("Landsculpt::SetDragHeld", held); }
bool SmartSculptUp(int32_t pointerId, float screenX, float screenY, const float*) {
  return SeamAnswer("Landsculpt::SmartSculptUp", false, pointerId, screenX, screenY);
}
bool SmartSculptDown(int32_t pointerId, float screenX, float screenY, const float*) {
  return SeamAnswer("Landsculpt::SmartSculptDown", false, pointerId, screenX, screenY);
}
int32_t CanSculptAt(const float* map, uint8_t skipEdgeTest, int32_t skipInfluenceTest) {
  return SeamAnswer<int32_t>("Landsculpt::CanSculptAt", 1, map ? map[0] : 0.0f, map ? map[1] : 0.0f, skipEdgeTest,
                             skipInfluenceTest);
}
void ResetSculptIntro() { SeamNote("Landsculpt::ResetSculptIntro"); }
void StopSculptZoomOut() { SeamNote("Landsculpt::StopSculptZoomOut"); }
void Update() { SeamNote("Landsculpt::Update"); }
void EndFrame() { SeamNote("Landsculpt::EndFrame"); }
bool UndoLastSculpt() { return SeamAnswer("Landsculpt::UndoLastSculpt", false); }
float GetZoomOutFraction() { return SeamAnswer("Landsculpt::GetZoomOutFraction", -1.0f); }
float GetTiltUnlocked() { return SeamAnswer("Landsculpt::GetTiltUnlocked", 0.0f); }
void GetRotateDirection(float* out) {
  out[0] = SeamAnswer("Landsculpt::GetRotateDirectionX", 0.0f);
  out[1] = SeamAnswer("Landsculpt::GetRotateDirectionY", 0.0f);
}
}  // namespace Landsculpt

bool GodPowerDragBegin(float x, float y, float, float, int32_t button) {
  return SeamAnswer("GodPowerDragBegin", false, x, y, button);
}
bool GodPowerDragUpdate(float x, float y, float, float, int32_t button) {
  return SeamAnswer("GodPowerDragUpdate", false, x, y, button);
}
bool GodPowerDragEnd(float x, float y, float, float, int32_t button) {
  return SeamAnswer("GodPowerDragEnd", false, x, y, button);
}
bool GodPowerHoldBegin(float x, float y, float, float, int32_t button) {
  return SeamAnswer("GodPowerHoldBegin", false, x, y, button);
}
bool GodPowerHoldEnd(float x, float y, float, float, int32_t button) {
  return SeamAnswer("GodPowerHoldEnd", false, x, y, button);
}
bool GodPowerHoldFail(float x, float y, float, float, int32_t button) {
  return SeamAnswer("GodPowerHoldFail", false, x, y, button);
}
bool WorldTap(float x, float y, float, float) { return SeamAnswer("WorldTap", false, x, y); }
bool WorldDelayedTap(float x, float y, float, float) { return SeamAnswer("WorldDelayedTap", false, x, y); }
bool WorldDoubleClick(float x, float y, float, float) { return SeamAnswer("WorldDoubleClick", false, x, y); }
bool WorldRightTap(float x, float y, float, float) { return SeamAnswer("WorldRightTap", false, x, y); }
void GodPowersOnPress(int32_t pressed, uint32_t packedPosition, int32_t released, int32_t pointerId) {
  SeamNote("GodPowersOnPress", pressed, packedPosition, released, pointerId);
}
bool PickWorldObject(float x, float y, float, float, int32_t kindMask, void** object, int32_t*, void*) {
  if (object) *object = nullptr;
  return SeamAnswer("PickWorldObject", false, x, y, kindMask);
}
bool FollowerFightPosition(const FollowerAgent*, float*) { return SeamAnswer("FollowerFightPosition", false); }

bool HandleWorldClickGui(float x, float y, int32_t state, int32_t button, float value) {
  return SeamAnswer("HandleWorldClickGui", false, x, y, state, button, value);
}
bool IsMenu15Open() { return SeamAnswer("IsMenu15Open", false); }
bool CanSelectGodPower(int32_t power) { return SeamAnswer("CanSelectGodPower", false, power); }
void SelectGodPower(int32_t power) { SeamNote("SelectGodPower", power); }
void OpenBook() { SeamNote("OpenBook"); }
void FocusCameraOnHome() { SeamNote("FocusCameraOnHome"); }
void FocusCameraOnLastEvent() { SeamNote("FocusCameraOnLastEvent"); }

float GetLightOverrideBlend(float* colour) {
  colour[0] = colour[1] = colour[2] = 1.0f;
  return SeamAnswer("GetLightOverrideBlend", 0.0f);
}
