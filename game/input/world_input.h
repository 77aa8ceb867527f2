// The world input: once a frame it decides what the player's gestures do. The sprite GUI and the
// HUD get the first look at every press; then a god power may take taps, drags and holds; sculpt
// drags, double drags and smart sculpts go to the sculpting control; the rest moves the camera: a
// middle-button drag always pans, a left drag pans only once the sculpt refused it, turned it into
// a swipe or asked the camera to follow; the wheel and the pinch zoom. One gesture keeps one role
// until it ends or fails (the gesture owner), so a drag that began as a sculpt never turns into a
// god power's drag halfway.
//
// What the land and the landscape mesher read of it is in frame/world_input_state.h.
//
// Code in input/world_input.cpp. Application thread only.
#pragma once
#include <cstdint>

// The roles a running gesture can be given.
enum GestureOwner : int32_t {
  GESTURE_OWNER_NONE = 0,
  GESTURE_OWNER_SCULPT = 1,
  GESTURE_OWNER_WORLD_ACTION = 2,
  GESTURE_OWNER_GUI_DRAG = 3,
  GESTURE_OWNER_CAMERA = 4,
};

void CacheInputControllers();
// Between the input system's update and its acknowledgement of the gestures.
void UpdateWorldInput();
void EndWorldInputFrame();
// The Mouse's three button states, null without a mouse controller.
const int32_t* GetMouseButtonStates();

int32_t GetGestureOwner();
bool IsWorldDragActive();
// The sculpting tool asked the camera to follow the drag.
bool WorldInputSculptWantsPan();

// The states of a world click the input reports to the sprite GUI (HandleWorldClickGui): down, up,
// a held press, a drag, a wheel roll, a hover.
enum HudPointerState : int32_t {
  HUD_PTR_STATE_DOWN = 0,
  HUD_PTR_STATE_UP = 1,
  HUD_PTR_STATE_HELD = 2,
  HUD_PTR_STATE_DRAG = 3,
  HUD_PTR_STATE_WHEEL = 4,
  HUD_PTR_STATE_HOVER = 5,
};
// The kind mask of PickWorldObject that takes every kind.
constexpr int32_t PICK_ALL_OBJECTS = 4095;
