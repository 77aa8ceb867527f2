/*
 * Turns one pointer's events into element commands. HandleGuiElementTouch asks GuiElementUnder for
 * the smallest element hit, and a press or wheel turn may capture that element in gGuiTouch. Later
 * moves are routed by the captured kind, not by what lies under the pointer by then. A release
 * over the captured row goes to releaseCaptured, which decides from the kind, the pressed pose and
 * the number of moves whether a command follows.
 */
#include "gui/gui_touch.h"

#include <algorithm>
#include <cmath>

#include "frame/game_log.h"
#include "frame/seam_recorder.h"
#include "gui/challenge_dialog.h"
#include "gui/gui_draw.h"
#include "gui/gui_frame.h"
#include "gui/gui_neighbours.h"
#include "gui/menu_state.h"
#include "hud/hud_coords.h"
#include "multiplayer/text_entry.h"
#include "qxcrt/qxcrt.h"
#include "render/sound.h"
#include "frame/game_reset.h"
#include "gui/god_powers.h"

GuiTouchState gGuiTouch;

namespace {

constexpr int32_t kMessageInputGroup = 5;
constexpr float kNoHit = GUI_NO_HIT;

bool validRow(int32_t row) { return row >= 0 && row < GUI_ELEMENT_COUNT; }

// A group number outside the table counts as fully hidden, so a row without a group can still be
// passed to the hit test.
float visibilityOf(const GuiElement& e) {
  return e.group >= 0 && e.group < GUI_GROUP_COUNT ? GuiGroups[e.group].visibility : 0.0f;
}

// Null when the row has no valid shape number; callers must test for it before they read a pose.
const GuiShape* shapeOf(const GuiElement& e) {
  return e.shape >= 0 && e.shape < GUI_SHAPE_COUNT ? &GuiShapes[e.shape] : nullptr;
}

bool hasPressedPose(const GuiElement& e) {
  const GuiShape* s = shapeOf(e);
  return s && s->pressedPose;
}

// The pointer in the HUD units of an element's anchors; an axis anchored at its far edge counts
// inwards, as the element's poses do. The rows use three anchor values an axis, so each event
// converts the pointer at most three times an axis.
struct PointerInHud {
  float x, y;
  float byX[3], byY[3];
  bool haveX[3], haveY[3];

  // The anchors are compared exactly. Any other value gets -1 and is converted afresh on each
  // call, so it costs time but still gives the right point.
  static int slotOf(float anchor) { return anchor == 0.0f ? 0 : anchor == 0.5f ? 1 : anchor == 1.0f ? 2 : -1; }
  float hudX(float anchor) {
    const int i = slotOf(anchor);
    if (i < 0) return ScreenToHudX(x, anchor);
    if (!haveX[i]) byX[i] = ScreenToHudX(x, anchor), haveX[i] = true;
    return byX[i];
  }
  float hudY(float anchor) {
    const int i = slotOf(anchor);
    if (i < 0) return ScreenToHudY(y, anchor);
    if (!haveY[i]) byY[i] = ScreenToHudY(y, anchor), haveY[i] = true;
    return byY[i];
  }
  GuiPoint forElement(const GuiElement& e) {
    const float hx = hudX(e.anchorX), hy = hudY(e.anchorY);
    // The far-edge axis is turned round here: with anchorX 1, a converted x of -30 becomes 30.
    return {e.anchorX == 1.0f ? -hx : hx, e.anchorY == 1.0f ? -hy : hy};
  }
};

// A slot's info area is one shape for all five slots, as wide as the longest name; a slot takes
// only the part under its own "i", name and price as they are drawn, so the land right of a short
// name keeps its clicks and drags.
constexpr int32_t kSlotInfoShape = 18;
constexpr int32_t kSlotPriceShape = 21;

bool pastSlotTexts(const GuiElement& e, int32_t command, const GuiPoint& point) {
  // Command 15 gives slot 2. The range test must come before slotName and slotPrice are indexed,
  // since this is called with the command of whichever element was hit.
  const int32_t slot = command - GUI_CMD_SLOT_INFO_FIRST;
  if (e.shape != kSlotInfoShape || slot < 0 || slot >= GUI_POWER_SLOTS) return false;
  const GuiVertex* name = GuiShapes[SLOT_NAME_SHAPE].shownPose;
  const GuiVertex* price = GuiShapes[kSlotPriceShape].shownPose;
  if (!name || !price) return false;
  // With the name starting at 10 and 80 wide, and the price starting at 10, offset by 20 and 40
  // wide, the ends are 90 and 70. A point more than 90 right of the element's x is then left to
  // whatever else lies there.
  const float nameEnd = name[0].x + SlotLabelWidth(gGuiBindings.slotName[slot]);
  const float priceEnd = price[0].x + gGuiBindings.slotPriceX[slot] + SlotLabelWidth(gGuiBindings.slotPrice[slot]);
  const float x = e.x + (e.xOffset ? *e.xOffset : 0.0f);
  return point.x > x + std::max(nameEnd, priceEnd);
}

int32_t interactionOf(int32_t command) {
  // Takes the positive number. The carousel steps and the message field are missing here because
  // pressAction has already done their work, so they capture nothing and their release does
  // nothing.
  switch (command) {
    case 300: case 200: case 201: case 202: case 203: case 204: case 100:
    case 70: case 71: case 72: case 73: case 74: case 75: case 76: case 77:
    case 58: case 59: case 60: case 61: case 62: case 63: case 64: case 65:
    case 53: case 54: case 45: case 46: case 47: case 48: case 49: case 41: case 40:
      return TOUCH_BUTTON;
    case GUI_CMD_WHEEL_DRAG: return TOUCH_WHEEL_DRAG;
    case GUI_CMD_VERTICAL_DRAG: return TOUCH_VERTICAL_DRAG;
    case 18: case 19: case 20: case 21: return TOUCH_SLIDER;
    case 2: case 3: case 4: case 5: case 6: case 7:
    case 12: case 13: case 14: case 15: case 16: case 17:
      return TOUCH_DRAG_SCROLL;
    default: return TOUCH_NONE;
  }
}

// What a press on some commands does at once, before any capture.
void pressAction(int32_t command) {
  switch (command) {
    case GUI_CMD_CAROUSEL_NEXT: StepPowerFocus(50.0f); break;
    case GUI_CMD_CAROUSEL_PREVIOUS: StepPowerFocus(-50.0f); break;
    case GUI_CMD_MESSAGE_FIELD: {
      char* buffer = GetChatLineBuffer();
      buffer[0] = '\0';
      BeginKeyboardEntry(buffer, ENTRY_CHAT);
      GuiGroups[kMessageInputGroup].target = 1.0f;
      qxcrt::printf("%s", GUI_MESSAGE_ENTRY_NOTICE);
      break;
    }
    default: break;
  }
}

void postClickSound(const GuiElement& e) {
  const GuiShape* s = shapeOf(e);
  if (!s) return;
  // The hidden pose's first vertex is asked first and the shown pose's is the fallback; 0 in both
  // means no sound.
  uint32_t sound = s->hiddenPose ? s->hiddenPose[0].clickSound : 0;
  if (sound == 0 && s->shownPose) sound = s->shownPose[0].clickSound;
  if (sound != 0) SoundPostEvent(sound, nullptr, 0, SOUND_ONESHOT_OBJECT, 0);
}

// CapturedCommand and TouchMoves keep their old values, so test the kind or the element to learn
// whether a capture is live.
void endCapture() {
  gGuiTouch.TouchKind = TOUCH_NONE;
  gGuiTouch.CapturedElement = GUI_NO_ELEMENT;
}

// The release over the captured element.
void releaseCaptured(int32_t row, const GuiPoint& point) {
  GuiElement& e = GuiElements[row];
  const int32_t command = gGuiTouch.CapturedCommand;
  switch (gGuiTouch.TouchKind) {
    case TOUCH_GROUP_SWITCH:
      // Two moves still count as a tap; the third cancels the switch.
      if (gGuiTouch.TouchMoves <= 2) {
        postClickSound(e);
        ApplyGuiGroupCommand(row);
      }
      break;
    case TOUCH_BUTTON:
    case TOUCH_DRAG_SCROLL:
      // With a pressed pose the move count is not looked at, and PressGuiElement defers the
      // command. Without one the command runs at once, but from the third move on the release is
      // taken as the end of a drag.
      if (hasPressedPose(e)) PressGuiElement(row, command, row);
      else if (gGuiTouch.TouchMoves < GUI_TAP_MOVES) HandleGuiCommand(command, row);
      break;
    case TOUCH_SLIDER:
      // Passes the field as the table stores it, still negative, because the CLAN_FIELD values are
      // negative too.
      if (gGuiTouch.TouchMoves < GUI_TAP_MOVES) HandleSliderCommand(GuiCommandOf(e), e.DistanceBelowTop(visibilityOf(e), point));
      break;
    default: break;
  }
  endCapture();
}

}  // namespace

void ResetGuiTouch() {
  gGuiTouch = GuiTouchState{};
  // Zeroing is not enough for these two fields, as 0 is a valid row.
  gGuiTouch.HeldGuiElement = GUI_NO_ELEMENT;
  gGuiTouch.CapturedElement = GUI_NO_ELEMENT;
}
GAME_RESET_HOOK(GuiTouch, ResetGuiTouch);

int32_t GuiElementUnder(float x, float y, GuiPoint* hitPoint) {
  int32_t hit = GUI_NO_ELEMENT;
  float best = kNoHit;
  // One pointer serves the whole loop, so rows with the same anchor share a conversion.
  PointerInHud pointer{x, y, {}, {}, {}, {}};
  for (int32_t row = 0; row < GUI_ELEMENT_COUNT; ++row) {
    const GuiElement& e = GuiElements[row];
    if (!GuiElementTakesTouches(e)) continue;
    const GuiPoint point = pointer.forElement(e);
    const float size = e.HitTest(visibilityOf(e), point, false);
    // The comparison is strict, so of two equally small elements the lower row wins, and a result
    // of GUI_NO_HIT is not a hit. hitPoint is written only on a hit and ends up with the winner's
    // point.
    if (size < best && !pastSlotTexts(e, -GuiCommandOf(e), point)) {
      best = size;
      hit = row;
      if (hitPoint) *hitPoint = point;
    }
  }
  return hit;
}

bool HandleGuiElementTouch(float x, float y, int32_t kind, float wheel) {
  bool scripted = false;
  if (SeamOverride("HandleGuiElementTouch", &scripted, x, y, kind, wheel)) return scripted;
  GuiTouchState& t = gGuiTouch;
  t.PointerOverGui = 0;
  // The flag is taken off every row here and put back on the captured row at the end, so it
  // follows the capture from event to event.
  for (GuiElement& e : GuiElements) e.flags &= ~GUI_ELEM_HELD;
  GuiPoint hitPoint{};
  const int32_t hit = GuiElementUnder(x, y, &hitPoint);

  bool ended = false;
  if (hit == GUI_NO_ELEMENT) {
    t.HeldGuiElement = GUI_NO_ELEMENT;
  } else {
    t.PointerOverGui = 1;
    t.HeldGuiElement = hit;
    GuiElement& e = GuiElements[hit];
    // Group switches hold their number as it stands, every other command negated; -1 is none.
    const int32_t field = GuiCommandOf(e);
    const bool groupSwitch = field >= 0 && field <= 9;
    const int32_t number = groupSwitch ? field : field == -1 ? -1 : -field;
    const int32_t interaction = groupSwitch ? (kind == GUI_TOUCH_PRESS ? TOUCH_GROUP_SWITCH : TOUCH_NONE)
                                            : interactionOf(number);
    if (kind == GUI_TOUCH_PRESS && !groupSwitch) pressAction(number);
    if (hasPressedPose(e) && (kind == GUI_TOUCH_PRESS || kind == GUI_TOUCH_HELD)) e.pressActive = 1;
    // A wheel turn captures as well, so that the wheel branch below can route it by kind just like
    // a drag.
    if ((kind == GUI_TOUCH_PRESS || kind == GUI_TOUCH_WHEEL) && interaction != TOUCH_NONE) {
      t.TouchKind = interaction;
      t.TouchMoves = 0;
      t.CapturedCommand = number;
      t.CapturedElement = hit;
      t.CapturedFlag = number == GUI_CMD_WHEEL_DRAG ? 1 : 0;
    }
    if (kind == GUI_TOUCH_RELEASE && hit == t.CapturedElement && t.TouchKind != TOUCH_NONE) {
      releaseCaptured(hit, hitPoint);
      ended = true;
    }
  }
  // A vertical drag may end with the pointer anywhere, so a release off its element also closes
  // the capture.
  if (kind == GUI_TOUCH_RELEASE && !ended && hit != t.CapturedElement && t.TouchKind == TOUCH_VERTICAL_DRAG) {
    endCapture();
    ended = true;
  }

  // Stored on every press, so the first move is measured from the press: down at y 300, then moves
  // to 310 and 316, give dy 10 and 6.
  if (kind == GUI_TOUCH_PRESS) t.LastTouchPoint = {x, y};
  if (kind == GUI_TOUCH_MOVE) {
    ++t.TouchMoves;
    const float dx = x - t.LastTouchPoint.x, dy = y - t.LastTouchPoint.y;
    t.LastTouchPoint = {x, y};
    switch (t.TouchKind) {
      case TOUCH_SLIDER:
      // The captured number is positive, and negating it restores the element's field value.
      case TOUCH_WHEEL_DRAG: DispatchWheel(-t.CapturedCommand, dx, dy); break;
      case TOUCH_DRAG_SCROLL: ScrollPowerList(dy); break;
      case TOUCH_VERTICAL_DRAG: DragLevelSlider(y, dy); break;
      default: break;
    }
  }
  if (kind == GUI_TOUCH_WHEEL) {
    // Two notches give 100, passed as both dx and dy because a wheel has no direction of its own.
    const float value = wheel * GUI_WHEEL_STEP;
    switch (t.TouchKind) {
      case TOUCH_SLIDER:
      case TOUCH_WHEEL_DRAG: DispatchWheel(-t.CapturedCommand, value, value); break;
      case TOUCH_DRAG_SCROLL: ScrollPowerList(value); break;
      default: break;
    }
    // No release follows a wheel turn, so its capture has to end within the same event.
    endCapture();
  }
  // endCapture leaves -1 in CapturedElement, which validRow rejects before the table is indexed.
  if (!(kind == GUI_TOUCH_RELEASE && ended) && validRow(t.CapturedElement))
    GuiElements[t.CapturedElement].flags |= GUI_ELEM_HELD;
  return hit != GUI_NO_ELEMENT;
}

void HandleSliderCommand(int32_t fieldValue, float value) {
  switch (fieldValue) {
    case CLAN_FIELD_DESCRIPTION: SwitchClanTextField(false); break;
    case CLAN_FIELD_NAME: SwitchClanTextField(true); break;
    case CLAN_FIELD_LIST: {
      float scale = 1.0f, spacing = 1.0f;
      const GuiElement& list = GuiElements[CLAN_LIST_TEXT_ROW];
      // The label box's first vertex carries the text scale in v and its second the line spacing
      // in u, whose sign is dropped. Without such a box both stay 1.
      if (const GuiShape* s = shapeOf(list); s && s->count == 2 && s->shownPose) {
        scale = s->shownPose[0].v;
        spacing = std::fabs(s->shownPose[1].u);
      }
      const float line = HudUnitPixels() * CLAN_LIST_GLYPH_UNITS * scale * spacing;
      // Written as a negation so that a NaN line height is refused along with zero and negative
      // ones; the division and the integer cast below need finite input.
      if (!(line > 0.0f) || !std::isfinite(value)) return;
      const float scrolled = -GetPanelListScroll(3) * HudUnitPixels();
      // With 2 pixels a HUD unit, scale 0.5 and spacing 1, a line is 32 pixels. A scroll of -32
      // units gives 64, and a press 40 below the top gives 104 / 32 = 3.25, so entry 3. Rounding
      // down keeps a point above the list negative instead of turning it into entry 0.
      SelectClanListEntry(static_cast<int32_t>(std::floor((scrolled + value) / line)));
      break;
    }
    default: break;
  }
}
