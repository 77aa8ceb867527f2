#include "frame/svc_null.h"
#include "frame/svc_world_input.h"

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

void FocusCameraOnLastEvent() { SeamNote("FocusCameraOnLastEvent"); }
