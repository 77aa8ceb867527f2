/*
 * Turns the frame's gesture and press records into GUI reports, god power calls, world taps, land
 * sculpting, and camera pans and zooms. UpdateWorldInput runs the stages in a fixed order: drag
 * anchors, keyboard, GUI, world actions and sculpting, then the camera. What an earlier stage
 * takes reaches the later ones as a false allow flag. The stages share g_input, whose owner field
 * names the role that holds a gesture across frames and may go on with it even when allow is
 * false. The controllers come from CacheInputControllers; a null one is skipped.
 */
#include "input/world_input.h"

#include <cmath>

#include "frame/world_input_state.h"
#include "frame/game_clock.h"
#include "frame/game_log.h"
#include "frame/frame_state.h"
#include "frame/game_reset.h"
#include "input/keyboard_state.h"
#include "frame/picking.h"
#include "frame/svc_hud.h"
#include "render/sound.h"
#include "frame/svc_world_input.h"
#include "frame/tunables.h"
#include "frame/world.h"
#include "input/camera.h"
#include "input/input_system.h"
#include "qxcrt/qxcrt.h"

// Applied together with the frame time, whereas ZOOM_PER_PINCH scales the pinch value alone.
AUTOREG(ZOOM_PER_WHEEL, 0.1f);
AUTOREG(ZOOM_PER_PINCH, 0.01f);
AUTOREG(LARGE_PAN_WORLD_DIST_THRESH, 2.0f);
AUTOREG(REGULAR_PAN_BAND_LOOSE_RADIUS, 1.0f);
AUTOREG(REGULAR_PAN_BAND_LOOSE_RADIUS_ON, 1.0f);
// In screen pixels and compared squared: at 6 a move of (6, 0) gives 36 and does not begin a pan,
// while (5, 4) gives 41 and does.
AUTOREG(PAN_DRAG_DIST_TO_BEGIN, 6.0f);
AUTOREG(SINGLE_POINTER_PANNING, 1.0f);
AUTOREG(USE_SCREEN_POS_FOR_PINCH, 1.0f);
AUTOREG(USE_WORLD_DIST_MULTIPLE, 1.0f);
AUTOREG(SMOOTH_ZOOMING, 0.0f);
// The share of the gap between pinchTarget and pinchCurrent that one frame may close, before
// MAX_PINCH_VALUE times the frame time caps the step.
AUTOREG(SMOOTHING_PINCH_VALUE, 0.9f);
AUTOREG(MAX_PINCH_VALUE, 0.02f);
AUTOREG(DISABLE_DOUBLE_TAP_SCULPT_AFTER_TREE_HIT_TIME, 0.5f);
AUTOREG(DISABLE_DRAG_SCULPT_AFTER_TREE_HIT_TIME, 0.5f);
AUTOREG(DOUBLE_DRAG_SCULPTING, 0.0f);
AUTOREG(GRAB_SOUND_MIN_WAIT, 0.2f);
AUTOREG(ACTIVE_SCULPTING_HOLD_TIME_MS, 10.0f);
AUTOREG(DebugInput, 0.0f);
AUTOREG(DebugVoxelPositions, 0.0f);
AUTOREG(DebugVertCellv4, 0.0f);
// Read here and by the sculpting control, which turns a fast drag near its start into a swipe.
AUTOREG(SWIPE_TO_PAN, 0.0f);

namespace {

constexpr uint32_t kSoundSculptRefused = 0x7BBA1300u;
constexpr uint32_t kSoundSculptGrab = 0x02D04A1Fu;
constexpr uint32_t kSoundSculptRelease = 0x96A63A61u;
constexpr int32_t kSoundObject = 5;
// Must differ from kMousePointerId and from the touch ids, since an id of -1 is a valid HUD press
// by the mouse.
constexpr int32_t kHudNoPointer = -2;
constexpr int32_t kHudNoButton = -1;
constexpr int32_t kMousePointerId = -1;
constexpr int kTrackedPointers = 12;  // the mouse and the ten touch ids, and one spare for odd ids

// Everything that has to survive from one frame to the next. A new field needs a start value here,
// because a reset assigns a default-constructed state.
struct WorldInputState {
  MouseController* mouse = nullptr;
  TouchController* touch = nullptr;
  int32_t owner = GESTURE_OWNER_NONE;
  // A fourth component of -1 means there is no anchor; any anchor found on the land must carry
  // another value there.
  float panAnchor[4] = {0, 0, 0, -1};
  float panTarget[4] = {};
  float dragWorldPoint[4] = {-1, -1, -1, 0};
  float dragScreen[2] = {-1, -1};
  uint8_t dragActive = 0;
  // A pan has been asked for but the pointer has not yet moved PAN_DRAG_DIST_TO_BEGIN pixels;
  // panFromGesture holds the camera still meanwhile.
  uint8_t panPending = 0;
  uint8_t largePan = 0;
  // The current drag belongs to the camera rather than the land. The sculpting control writes it
  // through StartDrag and UpdateDrag, a panning camera sets it, and the next drag's first sculpt
  // call clears it.
  uint8_t dragIsPan = 0;
  // Written by UpdateDrag: the sculpt goes on but also asks for the camera, so panFromGesture may
  // move it while the owner is still the sculpt.
  uint8_t sculptWantsPan = 0;
  uint8_t withinPanBand = 0;
  uint8_t pinchActive = 0;
  // The sum of the zoom asked for since the pinch began; pinchCurrent follows it in capped steps.
  float pinchTarget = 0;
  float pinchCurrent = 0;
  float pinchWorldDistance = 0;
  // The land height under the first finger when the pinch began, or 0 off the land. Later picks of
  // both fingers pass this same height, so hills under them do not change the measured distance.
  float pinchAnchorHeight = 0;
  uint8_t smartSculpt = 0;
  int32_t hudPointerId = kHudNoPointer;
  int32_t hudPointerButton = kHudNoButton;
  uint8_t hudPointerMovie = 0;  // the HUD's press is the movie's (a clip took it), not a GUI element's
  float lastGrabSoundTime = 0;
  float lastReleaseSoundTime = 0;
  // The last map point each pointer's sculpt was given, used when a later pick misses the land.
  float lastSculptMap[kTrackedPointers][4] = {};
};
WorldInputState g_input;

// Also drops the controller pointers, so CacheInputControllers has to run again before any gesture
// is read.
void resetWorldInput() { g_input = WorldInputState{}; }
GAME_RESET_HOOK(WorldInputState, resetWorldInput);

void toScreen(CQxSVec2 p, float* out) {
  out[0] = static_cast<float>(p.x);
  out[1] = static_cast<float>(p.y);
}

bool landUnder(CQxSVec2 p, float* out, float height) {
  const int16_t screen[2] = {p.x, p.y};
  return ScreenToLandscapeS16(screen, out, height);
}

float distance3(const float* a, const float* b) {
  const float d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
  return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

// Id and button are set and cleared together in reportGuiPointerEvents, so either one being set
// means that a press is captured.
bool hasHudPress() { return g_input.hudPointerId != kHudNoPointer || g_input.hudPointerButton != kHudNoButton; }

// The map point of a sculpt under a screen position: the exact voxel face, or where the voxel walk
// gives up (a ray too steep for its window) the landscape's surface point. False off the land.
bool sculptMapPoint(const float* screen, float* out) {
  return ScreenToVoxelSurface(screen, out) || ScreenToLandscape(screen, out, -1.0f);
}

float* sculptMapSlot(int32_t pointerId) {
  // Id -1 uses slot 0, id 0 slot 1 and id 10 slot 11. Ids outside that range share slot 11, which
  // keeps the index inside the table.
  const int32_t slot = pointerId + 1;
  return g_input.lastSculptMap[slot >= 0 && slot < kTrackedPointers ? slot : kTrackedPointers - 1];
}

// ---- anchor tracking ----------------------------------------------------------------------------

void trackDrag(const PointerEvent& r) {
  WorldInputState& s = g_input;
  s.dragActive = 1;
  toScreen(r.position, s.dragScreen);
  landUnder(r.position, s.dragWorldPoint, -1.0f);
}

// Records where the drag is now and fixes the land point it started from. The double drag is
// handled after the single one, so when both are actionable its position and anchor are the ones
// that stay.
void trackDragAnchor(InputControllerBase* controller) {
  if (!controller) return;
  WorldInputState& s = g_input;
  const PointerEvent* r = controller->GetGesture(GESTURE_DRAG, 0);
  if (r && r->IsActionable()) {
    trackDrag(*r);
    // The anchor is taken when the drag begins. If the start missed the land, the -1 makes each
    // later frame try again.
    if (s.panAnchor[3] == -1 || r->phase == GESTURE_PHASE_BEGAN) {
      s.largePan = 0;
      s.sculptWantsPan = 0;
      if (!landUnder(r->startPosition, s.panAnchor, -1.0f)) s.panAnchor[3] = -1;
      for (int i = 0; i < 4; ++i) s.panTarget[i] = s.panAnchor[i];
    }
    float p[4];
    // The band applies only once the drag is a pan; a sculpting drag leaves panTarget at the
    // anchor.
    if (r->phase == GESTURE_PHASE_IN_PROGRESS && s.dragIsPan && REGULAR_PAN_BAND_LOOSE_RADIUS_ON != 0 &&
        s.panAnchor[3] != -1 && landUnder(r->position, p, -1.0f)) {
      const float d[3] = {p[0] - s.panAnchor[0], p[1] - s.panAnchor[1], p[2] - s.panAnchor[2]};
      const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
      // Leaving short distances out also keeps a zero length away from the division below, as long
      // as the radius is positive.
      if (length < REGULAR_PAN_BAND_LOOSE_RADIUS) {
        s.withinPanBand = 1;
      } else {
        // The target trails the finger by at most the band's radius.
        s.withinPanBand = 0;
        // With the anchor at (0, 0, 0), the finger at (3, 4, 0) and a radius of 1, length is 5 and
        // the target becomes (0.6, 0.8, 0).
        for (int i = 0; i < 3; ++i) s.panTarget[i] = s.panAnchor[i] + d[i] / length * REGULAR_PAN_BAND_LOOSE_RADIUS;
        s.panTarget[3] = 0;
      }
    }
    // trackDrag has just set the flag, so the last record must clear it again; the drag's final
    // screen and land points stay readable for this frame.
    if (r->phase == GESTURE_PHASE_ENDED || r->phase == GESTURE_PHASE_FAILED) s.dragActive = 0;
  }
  const PointerEvent* d = controller->GetGesture(GESTURE_DOUBLE_DRAG, 0);
  if (d && d->IsActionable()) {
    trackDrag(*d);
    if (s.panAnchor[3] == -1 || d->phase == GESTURE_PHASE_BEGAN) {
      s.largePan = 0;
      float first[4], second[4];
      if (!landUnder(d->startPosition, first, -1.0f)) {
        s.panAnchor[3] = -1;
      } else {
        // A second start off the land anchors at the first alone.
        if (!landUnder(d->secondStartPosition, second, -1.0f))
          for (int i = 0; i < 4; ++i) second[i] = first[i];
        // Starts at (2, 0, 0) and (4, 2, 0) anchor at (3, 1, 0). The fourth component is set to 0
        // because only -1 stands for no anchor.
        for (int i = 0; i < 3; ++i) s.panAnchor[i] = (first[i] + second[i]) * 0.5f;
        s.panAnchor[3] = 0;
      }
      for (int i = 0; i < 4; ++i) s.panTarget[i] = s.panAnchor[i];
    }
    if (d->phase == GESTURE_PHASE_ENDED || d->phase == GESTURE_PHASE_FAILED) {
      s.dragActive = 0;
      // Undoes the SetDragHeld(1) that a sculpting double drag makes in
      // processSculptFromGenericDrag.
      Landsculpt::SetDragHeld(0);
    }
  }
}

// Has to run before the other stages: it clears last frame's drag point and then refills it, along
// with the pan anchor and target that sculpting and panning read.
void beginWorldInputFrame() {
  WorldInputState& s = g_input;
  const float none[4] = {-1, -1, -1, 0};
  for (int i = 0; i < 4; ++i) s.dragWorldPoint[i] = none[i];
  s.dragScreen[0] = s.dragScreen[1] = -1;
  s.dragActive = 0;
  trackDragAnchor(s.mouse);
  trackDragAnchor(s.touch);
  // Once set, largePan stays set until trackDragAnchor takes a new anchor, even if the pointer
  // comes back close to the target.
  if (IsCameraPanning() && !s.largePan) {
    const float d[3] = {s.panTarget[0] - s.dragWorldPoint[0], s.panTarget[1] - s.dragWorldPoint[1],
                        s.panTarget[2] - s.dragWorldPoint[2]};
    if (d[0] * d[0] + d[1] * d[1] + d[2] * d[2] > LARGE_PAN_WORLD_DIST_THRESH * LARGE_PAN_WORLD_DIST_THRESH)
      s.largePan = 1;
  }
}

// ---- the GUI's look at the pointers -------------------------------------------------------------

bool reportGui(CQxSVec2 position, int32_t state, int32_t button, float value) {
  float p[2];
  toScreen(position, p);
  return HandleWorldClickGui(p[0], p[1], state, button, value);
}

// Tells whether the pointer that the HUD captured belongs to this controller and is still down,
// and where it is. position is written only when the answer is true.
bool heldPointerIsDown(InputControllerBase* controller, CQxSVec2* position) {
  const WorldInputState& s = g_input;
  if (controller->IsMouse()) {
    if (s.hudPointerId != kMousePointerId) return false;
    const Mouse* mouse = InputSystem::GetMousePointer();
    const int32_t b = s.hudPointerButton;
    // The range test comes before the array access, since hudPointerButton is -1 when nothing is
    // captured.
    if (!mouse || b < 0 || b >= MOUSE_BUTTONS || mouse->buttonState[b] == POINTER_UP) return false;
    *position = mouse->currentPosition;
    return true;
  }
  // Turns away both the mouse's -1 and the -2 of no capture before the touch lookup.
  if (s.hudPointerId < 0) return false;
  const Touch* touch = InputSystem::GetTouchById(s.hudPointerId);
  if (!touch || !touch->IsDown()) return false;
  *position = touch->currentPosition;
  return true;
}

// The movie hears the pointer before the frame's input is read (its callbacks run in the yield),
// so by a press's record it has answered whether one of its clips took that press.
bool hudMovieTookPress(const PressRecord* r) {
  return r->button == 0 && gFrame.Player && gFrame.Player->TookPressAt(r->position.x, r->position.y);
}

// Walks the press records in order and captures at most one press for the HUD. While one is
// captured, further presses are not offered, and only the release with the same id and button ends
// it.
bool reportGuiPointerEvents(InputControllerBase* controller) {
  WorldInputState& s = g_input;
  bool taken = false;
  for (int32_t i = 0; i < controller->GetPressRecordCount(); ++i) {
    const PressRecord* r = controller->GetPressRecord(i);
    if (r->kind == PRESS_KIND_PRESS && !hasHudPress()) {
      LogPrint(LOG_INPUT, "MouseHud HUD_PTR_STATE_DOWN mousebutton %d ", r->button);
      const bool gui = reportGui(r->position, HUD_PTR_STATE_DOWN, r->button, 0);
      // A press the HUD movie took is the HUD's capture as a GUI element's is: the world takes
      // neither it nor its release (a "New card!" tile over an abode collected the abode too).
      const bool movie = hudMovieTookPress(r);
      if (gui || movie) {
        taken = true;
        // A mouse press is stored under -1 and a touch press under button 0. The release test
        // below maps its record the same way, so the two pairs can be compared directly.
        s.hudPointerId = r->isMouse ? kMousePointerId : r->pointerId;
        s.hudPointerButton = r->isMouse ? r->button : 0;
        // The GUI may answer false to the release of a press that only the movie took, so this
        // flag is what marks that release as taken.
        s.hudPointerMovie = movie && !gui;
      }
    } else if (r->kind == PRESS_KIND_RELEASE && hasHudPress() &&
               (r->isMouse ? kMousePointerId : r->pointerId) == s.hudPointerId &&
               (r->isMouse ? r->button : 0) == s.hudPointerButton) {
      LogPrint(LOG_INPUT, "MouseHud HUD_PTR_STATE_UP mouse button %d", r->button);
      // reportGui stands first so that it runs whatever was taken before; the GUI must hear of the
      // release.
      taken = reportGui(r->position, HUD_PTR_STATE_UP, r->button, 0) || s.hudPointerMovie || taken;
      // Without this the same press could still reach the world as a tap. It has to come before
      // the reset below, which wipes the id it passes.
      InputSystem::CancelTapGestures(GESTURE_TAP_IMMEDIATE, s.hudPointerId, controller->IsMouse());
      s.hudPointerId = kHudNoPointer;
      s.hudPointerButton = kHudNoButton;
      s.hudPointerMovie = 0;
    }
  }
  // A press held by the movie keeps the world blocked on every frame until its release, whatever
  // the GUI answers to the held report.
  if (hasHudPress() && s.hudPointerMovie) taken = true;
  CQxSVec2 position{};
  if (hasHudPress() && heldPointerIsDown(controller, &position))
    taken = reportGui(position, HUD_PTR_STATE_HELD, s.hudPointerButton, 0) || taken;
  return taken;
}

// Offers a drag to the GUI unless another role owns the gesture. The world may still use a drag
// that the GUI declines.
bool reportGuiDrag(const PointerEvent* r) {
  WorldInputState& s = g_input;
  if (!r || (s.owner != GESTURE_OWNER_NONE && s.owner != GESTURE_OWNER_GUI_DRAG)) return false;
  // Relies on the numeric order of the phases: those from FAILED up to ENDED are accepted.
  if (r->phase < GESTURE_PHASE_FAILED || r->phase > GESTURE_PHASE_ENDED) return false;
  if (r->phase == GESTURE_PHASE_FAILED || r->phase == GESTURE_PHASE_ENDED) {
    const bool taken = reportGui(r->position, HUD_PTR_STATE_DRAG, r->button, 0);
    // The guard at the top leaves only no owner or the GUI drag here, so clearing the owner cannot
    // take the role from the camera or a sculpt.
    s.owner = GESTURE_OWNER_NONE;
    return taken;
  }
  LogPrint(LOG_INPUT, "MouseHud HUD_PTR_STATE_DRAG");
  const bool taken = reportGui(r->position, HUD_PTR_STATE_DRAG, r->button, 0);
  // The role stays with the GUI until the drag ends, even on frames it answers with false, so the
  // world cannot pick the drag up halfway.
  if (taken) s.owner = GESTURE_OWNER_GUI_DRAG;
  return taken;
}

bool reportGuiWheel(const PointerEvent* r) {
  if (!r || r->phase != GESTURE_PHASE_ENDED) return false;
  // A value above 0 is reported as button 3 and any other as 4, the same numbers as MOUSE_WHEEL_UP
  // and MOUSE_WHEEL_DOWN.
  return reportGui(r->position, HUD_PTR_STATE_WHEEL, r->value > 0 ? 3 : 4, r->value);
}

void reportGuiHover() {
  const Mouse* mouse = InputSystem::GetMousePointer();
  if (!mouse || mouse->AnyButtonDown()) return;
  // The answer is dropped on purpose of the flow: hovering over the GUI does not block the world's
  // input.
  reportGui(mouse->currentPosition, HUD_PTR_STATE_HOVER, 5, 0);
}

// Each report is the left operand of its ||, so it is made even when an earlier one was taken;
// swapping the operands would silence later reports.
bool updateGuiPointer() {
  WorldInputState& s = g_input;
  bool taken = false;
  if (s.mouse) {
    reportGuiHover();
    taken = reportGuiDrag(s.mouse->GetGesture(GESTURE_DRAG, 0)) || taken;
    taken = reportGuiWheel(s.mouse->GetGesture(GESTURE_MOUSE_WHEEL_ROLLED, 0)) || taken;
    taken = reportGuiPointerEvents(s.mouse) || taken;
  }
  if (s.touch) {
    taken = reportGuiDrag(s.touch->GetGesture(GESTURE_DRAG, 0)) || taken;
    taken = reportGuiPointerEvents(s.touch) || taken;
  }
  return taken;
}

// ---- god powers ---------------------------------------------------------------------------------

void reportPressesToGodPowers(InputControllerBase* controller) {
  // Takes no allow flag: god powers hear presses and releases even on frames when the GUI took the
  // pointer, so a release is not lost to them.
  if (!controller) return;
  for (int32_t i = 0; i < controller->GetPressRecordCount(); ++i) {
    const PressRecord* r = controller->GetPressRecord(i);
    const bool press = r->kind == PRESS_KIND_PRESS;
    // The position travels as one word with x in the low half: (3, 2) becomes 0x00020003.
    GodPowersOnPress(press ? 1 : 0, PackPosition(r->position), press ? 0 : 1, r->pointerId);
  }
}

// Picks the world call from button and kind. For button 0 an immediate tap goes to WorldTap, a
// plain tap to WorldDelayedTap and a double tap to WorldDoubleClick; button 1 has only the
// immediate tap. True means the world used it.
bool processWorldTapAction(const PointerEvent& r) {
  if (r.phase != GESTURE_PHASE_ENDED) return false;
  float p[2], n[2];
  toScreen(r.position, p);
  ScreenToNormalised(p, n);
  const bool tapKind = r.kind == GESTURE_TAP || r.kind == GESTURE_DOUBLE_TAP || r.kind == GESTURE_TAP_IMMEDIATE;
  if (!tapKind) {
    LogPrint(LOG_INPUT, "ERROR: Attempting to process a non tap gesture in the ProcessWorldTapAction method");
    return false;
  }
  if (r.button == 0) {
    if (r.kind == GESTURE_TAP) return WorldDelayedTap(p[0], p[1], n[0], n[1]);
    if (r.kind == GESTURE_DOUBLE_TAP) return WorldDoubleClick(p[0], p[1], n[0], n[1]);
    return WorldTap(p[0], p[1], n[0], n[1]);
  }
  if (r.button == 1 && r.kind == GESTURE_TAP_IMMEDIATE) return WorldRightTap(p[0], p[1], n[0], n[1]);
  return false;
}

void processWorldTaps(bool allow) {
  if (!allow) return;
  InputControllerBase* list[2] = {g_input.mouse, g_input.touch};
  for (InputControllerBase* c : list) {
    if (!c) continue;
    for (int32_t kind : {GESTURE_TAP_IMMEDIATE, GESTURE_TAP, GESTURE_DOUBLE_TAP}) {
      // Count and record are read afresh on each pass and null is checked, because a tap that was
      // used cancels gestures inside this loop.
      for (int32_t i = 0; i < c->GetGestureCount(kind); ++i) {
        const PointerEvent* r = c->GetGesture(kind, i);
        if (r && processWorldTapAction(*r)) InputSystem::CancelTapGestures(r->kind, r->pointerId, c->IsMouse());
      }
    }
  }
}

// The allow flag matters only for starting. An action that already owns the gesture continues with
// allow false, so it still receives its end.
bool mayTakeWorldAction(bool allow) {
  const int32_t owner = g_input.owner;
  return (owner == GESTURE_OWNER_NONE && allow) || owner == GESTURE_OWNER_WORLD_ACTION;
}

using PowerHook = bool (*)(float, float, float, float, int32_t);

bool callPower(PowerHook hook, const PointerEvent& r) {
  float p[2], n[2];
  toScreen(r.position, p);
  ScreenToNormalised(p, n);
  return hook(p[0], p[1], n[0], n[1], r.button);
}

// A drag whose begin was declined can still be taken by a later update, as the owner is set by
// whichever call first answers true.
bool worldDragAction(const PointerEvent& r, bool allow) {
  if (!mayTakeWorldAction(allow)) return false;
  int32_t& owner = g_input.owner;
  if (r.phase == GESTURE_PHASE_BEGAN || r.phase == GESTURE_PHASE_IN_PROGRESS) {
    const bool taken = callPower(r.phase == GESTURE_PHASE_BEGAN ? &GodPowerDragBegin : &GodPowerDragUpdate, r);
    if (taken) owner = GESTURE_OWNER_WORLD_ACTION;
    return taken;
  }
  if (r.phase == GESTURE_PHASE_FAILED || r.phase == GESTURE_PHASE_ENDED) {
    // The role is given back before the hook is called and whatever it answers. A failed drag ends
    // through the same hook, while a failed hold has its own.
    owner = GESTURE_OWNER_NONE;
    return callPower(&GodPowerDragEnd, r);
  }
  return false;
}

bool worldHoldAction(const PointerEvent& r, bool allow) {
  if (!mayTakeWorldAction(allow)) return false;
  int32_t& owner = g_input.owner;
  switch (r.phase) {
    case GESTURE_PHASE_BEGAN: {
      const bool taken = callPower(&GodPowerHoldBegin, r);
      if (taken) owner = GESTURE_OWNER_WORLD_ACTION;
      return taken;
    }
    case GESTURE_PHASE_ENDED:
      owner = GESTURE_OWNER_NONE;
      return callPower(&GodPowerHoldEnd, r);
    case GESTURE_PHASE_FAILED:
      owner = GESTURE_OWNER_NONE;
      return callPower(&GodPowerHoldFail, r);
    // A hold in progress calls no hook and counts as not taken, but the owner stays on the world
    // action, which keeps drag sculpting, panning and pinching out.
    default:
      return false;
  }
}

// Gives the first record of the kind from each controller to action. Both get their turn even if
// the mouse's was taken, and a taken gesture cancels that pointer's taps.
bool processWorldGestures(int32_t kind, bool (*action)(const PointerEvent&, bool), bool allow) {
  bool taken = false;
  InputControllerBase* list[2] = {g_input.mouse, g_input.touch};
  for (InputControllerBase* c : list) {
    if (!c) continue;
    const PointerEvent* r = c->GetGesture(kind, 0);
    if (r && action(*r, allow)) {
      InputSystem::CancelTapGestures(kind, r->pointerId, c->IsMouse());
      taken = true;
    }
  }
  return taken;
}

// ---- sculpting ----------------------------------------------------------------------------------

bool touchIsDown(int32_t pointerId) {
  const Touch* t = InputSystem::GetTouchById(pointerId);
  return t && t->IsDown();
}

void releaseIfNoneSculpts() {
  // Several touches can sculpt at once, so the role is given back only when the last of them has
  // stopped.
  if (Landsculpt::NumDragSculpting() == 0) g_input.owner = GESTURE_OWNER_NONE;
}

// Carries one pointer's drag through start, update and release in the sculpting control; a double
// drag calls it once per finger. It returns true when the land used the drag, which blocks the
// camera from starting anything this frame.
bool processSculptFromGenericDrag(int32_t pointerId, CQxSVec2 start, CQxSVec2 current, int32_t phase, float startMs,
                                  bool isDouble, bool isMouse, bool allow) {
  WorldInputState& s = g_input;
  // A double drag can only carry on a sculpt that a single drag began; it never starts one.
  if (isDouble && s.owner != GESTURE_OWNER_SCULPT) {
    LogPrint(LOG_SCULPTING,
             "ProcessSculptFromGenericDrag: doubleDrag cannot perform sculpt, since nonInstantGestureOwner != Sculpt \n");
    return false;
  }
  if (!((s.owner == GESTURE_OWNER_NONE && allow) || s.owner == GESTURE_OWNER_SCULPT)) return false;
  float startScreen[2], currentScreen[2];
  toScreen(start, startScreen);
  toScreen(current, currentScreen);
  float startMap[4] = {}, currentMap[4] = {};
  const bool startHit = sculptMapPoint(startScreen, startMap);
  float* last = sculptMapSlot(pointerId);
  // A current position off the land keeps the pointer's last map point.
  if (sculptMapPoint(currentScreen, currentMap)) {
    for (int i = 0; i < 4; ++i) last[i] = currentMap[i];
  } else {
    for (int i = 0; i < 4; ++i) currentMap[i] = last[i];
  }
  // Two fingers while a pan is wanted: this finger's sculpt is let go and false returned, so that
  // the double drag can move the camera once no sculpt is left.
  if (isDouble && (s.dragIsPan || s.sculptWantsPan)) {
    Landsculpt::ReleaseDrag(pointerId, currentScreen[0], currentScreen[1], currentMap[0], currentMap[1]);
    if (Landsculpt::NumDragSculpting() == 0) {
      s.owner = GESTURE_OWNER_NONE;
      s.sculptWantsPan = 0;
    }
    return false;
  }
  if (phase == GESTURE_PHASE_ENDED || phase == GESTURE_PHASE_FAILED) {
    // A touch's drag gesture can end while the finger stays on the screen, for example when
    // another gesture takes over; its sculpt is then kept. The mouse is always released.
    if (isMouse || !touchIsDown(pointerId)) {
      Landsculpt::ReleaseDrag(pointerId, currentScreen[0], currentScreen[1], currentMap[0], currentMap[1]);
      releaseIfNoneSculpts();
    }
    return phase == GESTURE_PHASE_ENDED;
  }
  if (phase != GESTURE_PHASE_BEGAN && phase != GESTURE_PHASE_IN_PROGRESS) return false;
  // Forgets the last drag's verdict, so that a new drag is offered to sculpting afresh.
  if (phase == GESTURE_PHASE_BEGAN) s.dragIsPan = 0;
  // A pointer that is not yet sculpting is offered again on each frame of its drag, not only on
  // the first.
  if (!Landsculpt::IsPointerDragging(pointerId)) {
    // A start off the land (the sea, the sky) is never offered to the sculpting control.
    const bool treeWaitOver = !G || GetGameTime() - G->lastTreeTapTime > DISABLE_DRAG_SCULPT_AFTER_TREE_HIT_TIME;
    if (startHit && treeWaitOver) {
      uint8_t refused = s.dragIsPan;
      uint8_t unused = 0;
      // The start time goes from milliseconds to seconds: 2500 becomes 2.5.
      Landsculpt::StartDrag(pointerId, startScreen[0], startScreen[1], currentScreen[0], currentScreen[1], startMap,
                            currentMap, startMs * 0.001f, &refused, &unused);
      s.dragIsPan = refused;
    }
    s.sculptWantsPan = 0;
  } else {
    uint8_t ended = s.dragIsPan;
    uint8_t secondary = s.sculptWantsPan;
    const bool running =
        Landsculpt::UpdateDrag(pointerId, currentScreen[0], currentScreen[1], currentMap, &ended, &secondary);
    s.dragIsPan = ended;
    s.sculptWantsPan = secondary;
    if (!running) {
      releaseIfNoneSculpts();
      LogPrint(LOG_SCULPTING, "ProcessSculptFromGenericDrag: Update Drag returned false, ending, numDragSculpting %d ",
               Landsculpt::NumDragSculpting());
      return false;
    }
    // Hands over the pan target computed at the start of the frame and lets the control update
    // withinPanBand, which usesForPan reads later in the same frame.
    if (s.sculptWantsPan && !isDouble)
      Landsculpt::ContinueSecondary(pointerId, s.panTarget, s.largePan, &s.withinPanBand);
  }
  // The role depends on whether a tool is active, not on which branch ran, so a refused start
  // leaves the owner as it was.
  if (Landsculpt::HasActiveTool()) {
    if (isDouble) Landsculpt::SetDragHeld(1);
    s.owner = GESTURE_OWNER_SCULPT;
    return true;
  }
  LogPrint(LOG_SCULPTING, "ProcessSculptFromGenericDrag: Land Sculptor Drag has begun = false");
  return false;
}

bool sculptFromDrag(const PointerEvent* r, bool isMouse, bool allow) {
  if (!r || !r->IsActionable()) return false;
  return processSculptFromGenericDrag(r->pointerId, r->startPosition, r->position, r->phase,
                                      static_cast<float>(r->startTime), r->kind == GESTURE_DOUBLE_DRAG, isMouse, allow);
}

bool sculptFromDoubleDrag(const PointerEvent* r, bool allow) {
  if (!r || DOUBLE_DRAG_SCULPTING == 0 || !r->IsActionable()) return false;
  const float startMs = static_cast<float>(r->startTime);
  // Both fingers are processed before the results are joined; a direct || would leave the second
  // one without updates whenever the first was taken.
  const bool first =
      processSculptFromGenericDrag(r->pointerId, r->startPosition, r->position, r->phase, startMs, true, false, allow);
  const bool second = processSculptFromGenericDrag(r->secondPointerId, r->secondStartPosition, r->secondPosition,
                                                   r->phase, startMs, true, false, allow);
  return first || second;
}

bool smartSculptFromDoubleTap(const PointerEvent* r, bool up, bool allow) {
  if (!allow || !r || !r->IsActionable() || r->phase != GESTURE_PHASE_ENDED) return false;
  // Exactly at the limit still counts as waiting: with 0.5 the double tap works only after more
  // than 0.5 has passed since the last tree tap.
  if (G && !(GetGameTime() - G->lastTreeTapTime > DISABLE_DOUBLE_TAP_SCULPT_AFTER_TREE_HIT_TIME)) return false;
  float screen[2], map[4];
  toScreen(r->position, screen);
  if (!sculptMapPoint(screen, map)) return false;
  return up ? Landsculpt::SmartSculptUp(r->pointerId, screen[0], screen[1], map)
            : Landsculpt::SmartSculptDown(r->pointerId, screen[0], screen[1], map);
}

// Frames whose pointers the GUI or the HUD took still sound the land's grab and release.
void playGrabSounds(InputControllerBase* controller, bool allow) {
  if (allow || !controller) return;
  WorldInputState& s = g_input;
  float point[4];
  bool havePoint = false;
  bool grab = false;
  CQxSVec2 position{};
  // The last record that hits the land decides: a press and its release in one frame sound only
  // the release.
  for (int32_t i = 0; i < controller->GetPressRecordCount(); ++i) {
    const PressRecord* r = controller->GetPressRecord(i);
    if ((r->button != 0 && r->button != 1) || hasHudPress()) continue;
    if (!landUnder(r->position, point, -1.0f)) continue;
    havePoint = true;
    grab = r->kind == PRESS_KIND_PRESS;
    position = r->position;
  }
  if (!havePoint) return;
  float p[2], n[2];
  toScreen(position, p);
  ScreenToNormalised(p, n);
  void* object = nullptr;
  int32_t kind = 0;
  float value[4] = {};
  // Any object under the pointer silences the land's sounds.
  if (PickWorldObject(p[0], p[1], n[0], n[1], PICK_ALL_OBJECTS, &object, &kind, value)) return;
  const float now = GetGameTime();
  if (grab && now - s.lastGrabSoundTime > GRAB_SOUND_MIN_WAIT) {
    const int32_t answer = Landsculpt::CanSculptAt(point, 0, 0);
    // Answers 1 and 2 of CanSculptAt choose the refused sound, every other answer the grab. Grab
    // and release keep separate times, so one does not delay the other.
    const bool refused = answer == 1 || answer == 2;
    SoundPostEvent(refused ? kSoundSculptRefused : kSoundSculptGrab, point, 0, kSoundObject, 0);
    LogPrint(LOG_SCULPTING_AUDIO, refused ? "Play_sculpt_drag_false %f %f %f" : "Play_sculpt_drag_true %f %f %f",
             static_cast<double>(point[0]), static_cast<double>(point[1]), static_cast<double>(point[2]));
    s.lastGrabSoundTime = now;
  } else if (!grab && now - s.lastReleaseSoundTime > GRAB_SOUND_MIN_WAIT) {
    SoundPostEvent(kSoundSculptRelease, point, 0, kSoundObject, 0);
    s.lastReleaseSoundTime = now;
  }
}

bool processSculptGestures(bool allow) {
  WorldInputState& s = g_input;
  playGrabSounds(s.mouse, allow);
  playGrabSounds(s.touch, allow);
  // While the camera pans, drags are marked as pans, and the mark outlasts the pan itself; a drag
  // already in use by the camera therefore does not count as a fresh sculpt.
  if (IsCameraPanning() && s.owner != GESTURE_OWNER_SCULPT) {
    s.dragIsPan = 1;
    return false;
  }
  bool taken = false;
  if (s.mouse) {
    const PointerEvent* drag = s.mouse->GetGesture(GESTURE_DRAG, 0);
    if (drag && drag->button == 0 && sculptFromDrag(drag, true, allow)) {
      s.smartSculpt = 0;
      InputSystem::CancelTapGestures(GESTURE_DRAG, drag->pointerId, true);
      taken = true;
    }
    const PointerEvent* doubleTap = s.mouse->GetGesture(GESTURE_DOUBLE_TAP, 0);
    if (doubleTap && (doubleTap->button == 0 || doubleTap->button == 1) &&
        smartSculptFromDoubleTap(doubleTap, doubleTap->button == 0, allow)) {
      s.smartSculpt = 1;
      taken = true;
    }
  }
  if (s.touch) {
    // The double drag is tried before the single drag, so a sculpt it releases for a pan is
    // settled first.
    const PointerEvent* doubleDrag = s.touch->GetGesture(GESTURE_DOUBLE_DRAG, 0);
    if (sculptFromDoubleDrag(doubleDrag, allow)) {
      s.smartSculpt = 0;
      InputSystem::CancelTapGestures(GESTURE_DOUBLE_DRAG, doubleDrag->pointerId, false);
      InputSystem::CancelTapGestures(GESTURE_DOUBLE_DRAG, doubleDrag->secondPointerId, false);
      taken = true;
    }
    const PointerEvent* drag = s.touch->GetGesture(GESTURE_DRAG, 0);
    if (sculptFromDrag(drag, false, allow)) {
      s.smartSculpt = 0;
      InputSystem::CancelTapGestures(GESTURE_DRAG, drag->pointerId, false);
      taken = true;
    }
    for (int32_t i = 0; i < s.touch->GetGestureCount(GESTURE_DOUBLE_TAP); ++i) {
      if (smartSculptFromDoubleTap(s.touch->GetGesture(GESTURE_DOUBLE_TAP, i), true, allow)) {
        s.smartSculpt = 0;
        taken = true;
      }
    }
  }
  return taken;
}

// Returns true when a drag, a hold or sculpting took the input. Taps cancel their own gestures but
// do not count, so they leave sculpting and the camera free in the same frame.
bool dispatchWorldActions(bool allow) {
  WorldInputState& s = g_input;
  reportPressesToGodPowers(s.mouse);
  reportPressesToGodPowers(s.touch);
  // An active sculpting tool keeps taps and god powers out, so that a running sculpt is not
  // interrupted.
  if (!Landsculpt::HasActiveTool()) {
    processWorldTaps(allow);
    const bool drags = processWorldGestures(GESTURE_DRAG, &worldDragAction, allow);
    const bool holds = processWorldGestures(GESTURE_HOLD, &worldHoldAction, allow);
    if (drags || holds) return true;
  }
  // A selected god power switches sculpting off, but false leaves the camera free to move.
  if (G && G->selectedGodPower != 0) return false;
  return processSculptGestures(allow);
}

// ---- camera -------------------------------------------------------------------------------------

CQxSVec2 midpoint(CQxSVec2 a, CQxSVec2 b) {
  // The sum is formed as int, so 30000 and 30000 give 30000 without a 16-bit overflow. Halves are
  // cut toward zero: -3 and 0 give -1.
  return CQxSVec2{static_cast<int16_t>((a.x + b.x) / 2), static_cast<int16_t>((a.y + b.y) / 2)};
}

// Moves the camera by one drag or double drag and takes the camera role. True means the gesture is
// in use for panning, even on frames when the camera does not move.
bool panFromGesture(const PointerEvent* r, bool allow) {
  WorldInputState& s = g_input;
  if (!r) return false;
  if (!((s.owner == GESTURE_OWNER_NONE && allow) || s.owner == GESTURE_OWNER_CAMERA ||
        (s.owner == GESTURE_OWNER_SCULPT && s.sculptWantsPan)))
    return false;
  if (r->phase == GESTURE_PHASE_ENDED || r->phase == GESTURE_PHASE_FAILED) {
    s.owner = GESTURE_OWNER_NONE;
    return false;
  }
  if (r->phase != GESTURE_PHASE_IN_PROGRESS && r->phase != GESTURE_PHASE_BEGAN) return false;
  // The middle button skips the wait and pans at once, since it has no other use to be told apart
  // from.
  if (!IsCameraPanning() && s.owner == GESTURE_OWNER_NONE && r->button != 2) s.panPending = 1;
  // With REGULAR_ELASTIC_PANNING_BOUNCING at 0, a single drag that sculpting did not ask to pan
  // takes the role below without moving the camera. A double drag always moves it.
  const bool moves = !(REGULAR_ELASTIC_PANNING_BOUNCING == 0 && !s.sculptWantsPan && r->kind == GESTURE_DRAG);
  if (moves) {
    CQxSVec2 start = r->startPosition, current = r->position, previous = r->previousPosition;
    if (r->kind == GESTURE_DOUBLE_DRAG) {
      start = midpoint(r->startPosition, r->secondStartPosition);
      current = midpoint(r->position, r->secondPosition);
      previous = midpoint(r->previousPosition, r->secondPreviousPosition);
      s.panPending = 0;
    }
    if (s.panPending && SquaredDistance(start, current) > PAN_DRAG_DIST_TO_BEGIN * PAN_DRAG_DIST_TO_BEGIN) {
      s.panPending = 0;
      // Puts the elastic pan's target under the pointer, so that the pixels spent on reaching the
      // threshold do not become a jump.
      if (!s.sculptWantsPan) landUnder(current, s.panTarget, -1.0f);
    }
    if (!s.panPending) {
      const bool direct =
          REGULAR_ELASTIC_PANNING_BOUNCING == 0 && (!s.sculptWantsPan || DRAG_ELASTIC_PANNING_BOUNCING == 0);
      bool hit = false;
      if (direct) {
        float w1[4], w2[4];
        if (landUnder(current, w1, -1.0f)) {
          LogPrint(LOG_CAMERA, " world pos 1 %f %f %f ", static_cast<double>(w1[0]), static_cast<double>(w1[1]),
                   static_cast<double>(w1[2]));
          // The previous position is picked with the height of the current point. Passing previous
          // minus current makes the land follow the finger: from x 10 to x 12 the camera pans by
          // -2.
          if (landUnder(previous, w2, w1[2])) {
            hit = true;
            CameraPanBy(w2[0] - w1[0], w2[1] - w1[1], w2[2] - w1[2], 0, false);
          }
        }
      } else {
        float w[4];
        if (landUnder(current, w, s.panTarget[2])) {
          hit = true;
          CameraPanElastic(w, s.panTarget);
        }
      }
      // Only a pan that found the land stops the keyboard's pan, so the two do not add up.
      if (hit) {
        StopKeyPanVelocity();
        Landsculpt::ResetSculptIntro();
      }
    }
  }
  // A sculpt that asked for the pan keeps its role; only a free gesture becomes the camera's.
  if (s.owner == GESTURE_OWNER_NONE) s.owner = GESTURE_OWNER_CAMERA;
  return true;
}

// Decides whether a single drag is meant for the camera. The double drag does not pass through
// here.
bool usesForPan(const PointerEvent* r, bool mouse) {
  const WorldInputState& s = g_input;
  if (!r) return false;
  // A pan that ends or fails always gives the camera role back, even with the finger inside the
  // pan band: otherwise no later gesture could take a role.
  if (s.owner == GESTURE_OWNER_CAMERA && (r->phase == GESTURE_PHASE_ENDED || r->phase == GESTURE_PHASE_FAILED))
    return true;
  if (mouse && r->button == 2) return true;
  if (SINGLE_POINTER_PANNING == 0) return false;
  // With SWIPE_TO_PAN on, a drag marked as a pan moves the camera even inside the loose band that
  // the last line respects.
  if (SWIPE_TO_PAN != 0 && s.dragIsPan && (!mouse || r->button == 0)) return true;
  return (s.dragIsPan || s.sculptWantsPan) && !s.withinPanBand;
}

// At most one gesture pans per frame, in the order mouse drag, touch drag, touch double drag, so
// the camera is not moved twice.
void updatePanning(bool allow) {
  WorldInputState& s = g_input;
  if (s.mouse) {
    const PointerEvent* r = s.mouse->GetGesture(GESTURE_DRAG, 0);
    if (usesForPan(r, true) && panFromGesture(r, allow)) return;
  }
  if (!s.touch) return;
  const PointerEvent* r = s.touch->GetGesture(GESTURE_DRAG, 0);
  if (usesForPan(r, false) && panFromGesture(r, allow)) return;
  panFromGesture(s.touch->GetGesture(GESTURE_DOUBLE_DRAG, 0), allow);
}

// Follows a pinch from start to end, holding the camera role in between. The zoom is either the
// raw change of the frame or, with SMOOTH_ZOOMING, a capped step toward the sum.
void pinchZoom(const PointerEvent* r, bool allow) {
  WorldInputState& s = g_input;
  if (!r) return;
  if (!((s.owner == GESTURE_OWNER_NONE && allow) || s.owner == GESTURE_OWNER_CAMERA)) return;
  const bool running = r->phase == GESTURE_PHASE_BEGAN || r->phase == GESTURE_PHASE_IN_PROGRESS;
  float w1[4], w2[4];
  // Only a running pinch takes the camera: an idle record must not hold it.
  if (running && (r->phase == GESTURE_PHASE_BEGAN || !s.pinchActive)) {
    // Also reached when the pinch is already in progress but was not allowed at its beginning, so
    // the sums start from zero then too.
    s.pinchTarget = s.pinchCurrent = 0;
    s.owner = GESTURE_OWNER_CAMERA;
    if (!landUnder(r->position, w1, -1.0f)) w1[2] = 0;
    s.pinchAnchorHeight = w1[2];
    const bool hits = landUnder(r->position, w1, s.pinchAnchorHeight) && landUnder(r->secondPosition, w2, s.pinchAnchorHeight);
    s.pinchWorldDistance = USE_SCREEN_POS_FOR_PINCH != 0 && hits ? distance3(w1, w2) : 0.0f;
    s.pinchActive = 1;
  }
  // The pinchActive test matters: a pan shares the camera role, and an old ended pinch record must
  // not take it away.
  if ((r->phase == GESTURE_PHASE_ENDED || r->phase == GESTURE_PHASE_FAILED) && s.pinchActive) {
    s.owner = GESTURE_OWNER_NONE;
    s.pinchWorldDistance = 0;
    s.pinchActive = 0;
  }
  // The frame that begins the pinch only sets it up; zooming starts with the next record in
  // progress.
  if (r->phase != GESTURE_PHASE_IN_PROGRESS) return;
  float dist = 0;
  if (landUnder(r->position, w1, s.pinchAnchorHeight) && landUnder(r->secondPosition, w2, s.pinchAnchorHeight))
    dist = distance3(w1, w2);
  float delta = r->value * ZOOM_PER_PINCH;
  if (USE_SCREEN_POS_FOR_PINCH == 0 && USE_WORLD_DIST_MULTIPLE != 0) delta *= dist;
  s.pinchTarget += delta;
  const float limit = MAX_PINCH_VALUE * GetFrameTime();
  // With a limit of 0.02, a gap of 0.5 gives 0.45 and is cut to 0.02, while a gap of 0.01 gives
  // 0.009 and passes uncut. The lower bound does the same for zooming the other way.
  const float step = std::fmin(limit, std::fmax(-limit, (s.pinchTarget - s.pinchCurrent) * SMOOTHING_PINCH_VALUE));
  s.pinchCurrent += step;
  if (SMOOTH_ZOOMING == 0) {
    CameraZoomBy(delta);
    qxcrt::printf("pinchGesture->gesturevalue used %f dist %f \n", static_cast<double>(delta),
                  static_cast<double>(dist));
  } else {
    CameraZoomBy(step);
    qxcrt::printf("pinchGesture->gesturv value used %f dist %f currpinchVal %f pinchTarget %f \n",
                  static_cast<double>(step), static_cast<double>(dist), static_cast<double>(s.pinchCurrent),
                  static_cast<double>(s.pinchTarget));
  }
  if (USE_SCREEN_POS_FOR_PINCH == 0) Landsculpt::StopSculptZoomOut();
  s.pinchWorldDistance = dist;
}

}  // namespace

// Either controller may be null; its stages are then skipped.
void CacheInputControllers() {
  g_input.mouse = InputSystem::GetMouseController();
  g_input.touch = InputSystem::GetTouchController();
}

// The frame's entry point; the order of the calls is what gives the GUI priority over the world
// and the world priority over the camera.
void UpdateWorldInput() {
  WorldInputState& s = g_input;
  beginWorldInputFrame();
  HandleKeyboardActions();
  const bool gui = updateGuiPointer();
  const bool consumed = gui || (gFrame.Hud && gFrame.Hud->IsModal());
  bool blocked = true;
  // dispatchWorldActions stands before the || so that it runs on consumed frames too, for god
  // power presses, grab sounds and gestures already owned. With the camera input locked it is not
  // called and blocked stays true.
  if (!IsCameraInputLocked()) blocked = dispatchWorldActions(!consumed) || consumed;
  const bool allow = !blocked;
  // Called even when blocked, since a pan that owns the camera has to continue and give the role
  // back at its end.
  updatePanning(allow);
  if (s.mouse) {
    const PointerEvent* wheel = s.mouse->GetGesture(GESTURE_MOUSE_WHEEL_ROLLED, 0);
    if (allow && wheel && wheel->phase == GESTURE_PHASE_ENDED) {
      CameraZoomBy(GetFrameTime() * wheel->value * ZOOM_PER_WHEEL);
      Landsculpt::StopSculptZoomOut();
    }
  }
  if (s.touch) pinchZoom(s.touch->GetGesture(GESTURE_PINCH, 0), allow);
  // Comes after the drags and the camera have had their turn, so the sculpting control works with
  // this frame's input.
  Landsculpt::Update();
}

void EndWorldInputFrame() { Landsculpt::EndFrame(); }

const int32_t* GetMouseButtonStates() {
  // The result points at the controller's live array of MOUSE_BUTTONS states, not a copy; it is
  // null without a mouse controller.
  if (!g_input.mouse) return nullptr;
  return g_input.mouse->mouse.buttonState;
}

int32_t GetGestureOwner() { return g_input.owner; }
// Four floats inside g_input, rewritten at the start of each frame; they are put back to (-1, -1,
// -1, 0) before the drags are read.
const float* GetDragWorldPoint() { return g_input.dragWorldPoint; }
bool IsWorldDragActive() { return g_input.dragActive != 0; }
bool WorldInputSculptWantsPan() { return g_input.sculptWantsPan != 0; }
bool IsSmartSculpting() { return g_input.smartSculpt != 0; }
