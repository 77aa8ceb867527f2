/*
 * Keeps the GUI's group fades, modal dim and press animations moving, and answers how a row looks
 * and whether it takes touches. Panels or row commands set a group's target, easing pulls its
 * visibility after it, and the morph, touch pose and touch tests read that visibility. The dim is
 * derived from two group visibilities, so it is only as fresh as the last UpdateGuiDimAmount after
 * easing. A press stores a command in its row, and the press update runs it once the animation has
 * fallen back.
 */
#include "gui/gui_tables.h"

#include "frame/game_clock.h"
#include "frame/game_reset.h"
#include "gui/gui_touch.h"
#include "gui/gui_tunables.h"

GuiGroup GuiGroups[GUI_GROUP_COUNT] = {};
float GuiDimAmount = 0.0f;

namespace {
constexpr int32_t kDimGroupA = 2;
constexpr int32_t kDimGroupB = 37;
// The distance is squared, so the band reaches about 0.316 either side: a row with activeAt 1
// takes touches from a visibility of about 0.684.
constexpr float kTouchBand = 0.1f;  // (visibility - activeAt)^2 within which a row takes touches

bool validGroup(int32_t group) { return group >= 0 && group < GUI_GROUP_COUNT; }
bool validShape(int32_t shape) { return shape >= 0 && shape < GUI_SHAPE_COUNT; }

float visibilityOf(const GuiElement& e) { return validGroup(e.group) ? GuiGroups[e.group].visibility : 0.0f; }

bool dimmed(const GuiElement& e) { return GuiDimAmount > GUI_DIM_THRESHOLD && !IsModalGroup(e.group); }

}  // namespace

void ResetGuiTables() {
  ResetGuiTableData();
  for (GuiGroup& g : GuiGroups) g = GuiGroup{};
  for (GuiElement& e : GuiElements) {
    // Only the held bit is run-time state here; the other flags keep their values through a reset.
    e.flags &= ~GUI_ELEM_HELD;
    e.pressActive = 0;
    e.pressAmount = 0.0f;
    e.pendingCommand = 0;
    e.pendingArg = 0;
  }
  GuiDimAmount = 0.0f;
}
GAME_RESET_HOOK(GuiTables, ResetGuiTables);

namespace {
// Shared by the easing and the settled test, so the exact float comparison there asks precisely
// whether the next step would change anything.
float easedVisibility(const GuiGroup& g) {
  const float k = HUDTransitionSpeed;
  return g.visibility * k + g.target * (1.0f - k);
}
}  // namespace

void EaseGuiGroups() {
  for (GuiGroup& g : GuiGroups) g.visibility = easedVisibility(g);
}

bool IsGuiGroupSettled(int32_t group) {
  if (group < 0 || group >= GUI_GROUP_COUNT) return false;
  return easedVisibility(GuiGroups[group]) == GuiGroups[group].visibility;
}

void UpdateGuiDimAmount() {
  const float d = GuiGroups[kDimGroupA].visibility + GuiGroups[kDimGroupB].visibility;
  GuiDimAmount = d < 0.0f ? 0.0f : d > 1.0f ? 1.0f : d;
}

bool IsModalGroup(int32_t group) {
  switch (group) {
    case 2: case 7: case 19: case 20: case 21: case 22: case 23: case 24: case 25: case 26: case 28: case 30: case 31:
    case 32: case 33: case 34: case 37: return true;
    default: return false;
  }
}

int32_t GuiCommandOf(const GuiElement& element) { return static_cast<int32_t>(element.command); }

bool IsGuiElementSkipped(const GuiElement& element) {
  if (element.flags & GUI_ELEM_HIDDEN) return true;
  return element.tint && (*element.tint >> 24) == 0;
}

float GuiElementMorph(const GuiElement& element) {
  const float t = visibilityOf(element);
  if (element.flags & GUI_ELEM_LINEAR_FADE) return t;
  // Smoothstep: a visibility of 0.25 gives 0.0625 * 2.5 = 0.15625, while 0 and 1 stay put.
  return t * t * (3.0f - 2.0f * t);
}

uint32_t GuiElementDrawTint(const GuiElement& element) {
  uint32_t tint = element.tint ? *element.tint : 0u;
  if (!dimmed(element)) return tint;
  // White stands in only while dimming, since a tint of 0 has no alpha to scale; at a dim of 0.5
  // its alpha becomes 127.
  if (!element.tint) tint = 0xFFFFFFFFu;
  const auto alpha = static_cast<uint32_t>(static_cast<float>(tint >> 24) * (1.0f - GuiDimAmount));
  return (tint & 0x00FFFFFFu) | alpha << 24;
}

const GuiVertex* GuiElementTouchPose(const GuiElement& element) {
  if (!validShape(element.shape)) return nullptr;
  const GuiShape& shape = GuiShapes[element.shape];
  return visibilityOf(element) < 0.5f ? shape.hiddenPose : shape.shownPose;
}

bool IsCloseComingIn(const GuiElement& element) {
  // Rows store these commands negated, hence the sign change before comparing.
  const int32_t command = -GuiCommandOf(element);
  if ((command != GUI_CMD_GROUP_CLOSE && command != GUI_CMD_PROMPT_CANCEL) || !validGroup(element.group)) return false;
  const GuiGroup& g = GuiGroups[element.group];
  const float d = g.visibility - element.activeAt;
  // The target test leaves out a dialog that is fading away. With activeAt 1 and visibility 0.3, d
  // * d is 0.49, outside the normal band, so the early press applies.
  return g.target >= 1.0f && g.visibility >= GUI_CLOSE_SEEN_AT && d * d > kTouchBand;
}

bool GuiElementTakesTouches(const GuiElement& element) {
  if (IsGuiElementSkipped(element) || dimmed(element) || !validShape(element.shape)) return false;
  if (!(GuiShapes[element.shape].flags & GUI_SHAPE_TOUCHABLE)) return false;
  if (element.activeAt >= GUI_ACTIVE_ANYWHERE || IsCloseComingIn(element)) return true;
  const float d = visibilityOf(element) - element.activeAt;
  return d * d <= kTouchBand;
}

CQxTexture* GuiElementTexture(const GuiElement& element) {
  return element.label ? *static_cast<CQxTexture* const*>(element.label) : nullptr;
}

const char* GuiElementText(const GuiElement& element) {
  return element.label ? *static_cast<const char* const*>(element.label) : nullptr;
}

void PressGuiElement(int32_t row, int32_t command, int32_t arg) {
  if (row < 0 || row >= GUI_ELEMENT_COUNT) return;
  GuiElement& e = GuiElements[row];
  e.pressActive = 1;
  e.pendingCommand = command;
  e.pendingArg = arg;
}

void UpdateGuiElementPresses() {
  const float step = GUI_PRESS_RATE * GetFrameTime();
  for (GuiElement& e : GuiElements) {
    // A skipped row's press freezes, pending command included, and resumes when the row is
    // drawable again.
    if (IsGuiElementSkipped(e)) continue;
    if (e.pressActive) {
      e.pressAmount += step;
      if (e.pressAmount >= 1.0f) {
        e.pressAmount = 1.0f;
        e.pressActive = 0;
      }
      continue;
    }
    if (e.pressAmount <= 0.0f) continue;
    e.pressAmount -= step;
    if (e.pressAmount > 0.0f) continue;
    e.pressAmount = 0.0f;
    if (e.pendingCommand != 0) {
      // Copied and cleared before the call, so a press the command makes on this same row is not
      // wiped afterwards.
      const int32_t command = e.pendingCommand, arg = e.pendingArg;
      e.pendingCommand = 0;
      e.pendingArg = 0;
      RunGuiCommand(command, arg);
    }
  }
}

void ApplyGuiGroupCommand(int32_t row) {
  if (row < 0 || row >= GUI_ELEMENT_COUNT) return;
  const GuiElement& e = GuiElements[row];
  const int32_t c = GuiCommandOf(e);
  if (c < 0 || c > 9 || !validGroup(e.group)) return;
  GuiGroup& g = GuiGroups[e.group];
  g.target = e.activeAt < GUI_ACTIVE_ANYWHERE ? static_cast<float>(c) : 1.0f - g.target;
}
