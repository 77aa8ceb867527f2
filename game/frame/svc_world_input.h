// What the world input, the keyboard actions and the camera use of the other subsystems: the drag
// sculpting control (Landsculpt, the terrain's own: terrain/landsculpt.cpp), the god powers' gesture
// hooks and the world's object pick, the sprite GUI's world clicks, power choice and panels, the
// camera go-to services over the world's objects, and the light override.
#pragma once
#include <cstdint>

struct FollowerAgent;

// ---- the drag sculpting control ----
namespace Landsculpt {
// One start attempt of a drag not yet sculpting; true when it began. refused is set when the
// gesture is refused for good (turned into a swipe, no edge, outside influence, timed out).
bool StartDrag(int32_t pointerId, float startX, float startY, float currentX, float currentY, const float* startMap,
               const float* currentMap, float startTime, uint8_t* refused, uint8_t* unused);
// One frame of a running drag; false when it was ended (turned into a swipe). secondary is in/out:
// the tool raises it when it wants the camera to follow the drag.
bool UpdateDrag(int32_t pointerId, float currentX, float currentY, const float* currentMap, uint8_t* ended,
                uint8_t* secondary);
bool ReleaseDrag(int32_t pointerId, float screenX, float screenY, float mapX, float mapY);
// The camera's follow of a drag: the pointer's tool writes the map point the camera pans to.
void ContinueSecondary(int32_t pointerId, float* panTarget, uint8_t largePan, uint8_t* withinPanBand);
bool IsPointerDragging(int32_t pointerId);
bool HasActiveTool();
// m_NumDragSculpting: the drags that sculpt now (0 to 3).
int32_t NumDragSculpting();
void SetDragHeld(uint8_t held);
bool SmartSculptUp(int32_t pointerId, float screenX, float screenY, const float* map);
bool SmartSculptDown(int32_t pointerId, float screenX, float screenY, const float* map);
// 0 success, 1 no edge near the point, 2 outside influence.
int32_t CanSculptAt(const float* map, uint8_t skipEdgeTest, int32_t skipInfluenceTest);
void ResetSculptIntro();
void StopSculptZoomOut();
void Update();
void EndFrame();
bool UndoLastSculpt();
// What the camera follows during the first sculpts: the zoom-out fraction (-1 = not running), the
// tilt unlock (0 or 1) and the last sculpt's rotate direction (2 floats).
float GetZoomOutFraction();
float GetTiltUnlocked();
void GetRotateDirection(float* out);
}  // namespace Landsculpt

// ---- the god powers and the world's objects ----
// Each takes the screen position, its normalised form and the button; true when the power used it.
bool GodPowerDragBegin(float x, float y, float nx, float ny, int32_t button);
bool GodPowerDragUpdate(float x, float y, float nx, float ny, int32_t button);
bool GodPowerDragEnd(float x, float y, float nx, float ny, int32_t button);
bool GodPowerHoldBegin(float x, float y, float nx, float ny, int32_t button);
bool GodPowerHoldEnd(float x, float y, float nx, float ny, int32_t button);
bool GodPowerHoldFail(float x, float y, float nx, float ny, int32_t button);
bool WorldTap(float x, float y, float nx, float ny);
bool WorldDelayedTap(float x, float y, float nx, float ny);
bool WorldDoubleClick(float x, float y, float nx, float ny);
bool WorldRightTap(float x, float y, float nx, float ny);
// Every press and release of a frame, before the gestures are acted on.
void GodPowersOnPress(int32_t pressed, uint32_t packedPosition, int32_t released, int32_t pointerId);
// Whether an object of the masked kinds lies under the screen point (every kind: PICK_ALL_OBJECTS,
// input/world_input.h).
bool PickWorldObject(float x, float y, float nx, float ny, int32_t kindMask, void** object, int32_t* kind, void* out);
// The follower's fight opponent is set: its body position (x, y) goes to out.
bool FollowerFightPosition(const FollowerAgent* agent, float* out);

// ---- the sprite GUI ----
// True when the GUI took the pointer report (the states: HudPointerState, input/world_input.h).
bool HandleWorldClickGui(float x, float y, int32_t state, int32_t button, float value);
bool IsMenu15Open();
// The god-power bar's own (gui/god_powers.cpp): availability and choice of a power.
bool CanSelectGodPower(int32_t power);
void SelectGodPower(int32_t power);
// A power's key does what its slot's picture does (gui/gui_commands.cpp): chooses the power when
// it can be used, and opens the locked power's info panel, where the player reads why not.
void PressGodPowerKey(int32_t power);
// The scrapbook key (gui/menus.h).
void OpenScrapbookKey();
void FocusCameraOnHome();
void FocusCameraOnLastEvent();

// The light override's blend (GetLightOverrideBlend) is the lighting's: frame/day_night.h.
