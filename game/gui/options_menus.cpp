// The menus that change settings: the display confirmation's countdown and revert, the keyboard
// help page, and the menus' half of the menu panel's open and close.
#include <cstdio>
#include <cstring>

#include "frame/bitmap_font.h"
#include "frame/game_clock.h"
#include "frame/frame_state.h"
#include "frame/keyboard.h"
#include "frame/quad_batch.h"
#include "gui/gui_neighbours.h"
#include "gui/gui_tables.h"
#include "gui/menu_state.h"
#include "gui/menus.h"
#include "render/sound.h"

namespace {
// The top byte of these colours is the alpha: the box is white at 0x40, 64 of 255 or about a
// quarter, and a band lays a fainter white, 16 of 255, over it.
constexpr uint32_t kHelpBoxColour = 0x40FFFFFFu;
constexpr uint32_t kHelpBandColour = 0x10FFFFFFu;
constexpr uint32_t kHelpNameColour = 0xFF202020u;
constexpr uint32_t kHelpKeyColour = 0xFF402020u;
constexpr uint32_t kHelpFootColour = 0xFF000000u;
constexpr int32_t kQuadAlphaBlend = 0x40;
constexpr char kHelpFoot[] = "Edit keyboard.txt to configure keys";

// A null font draws nothing, so the help page passes the frame's fonts without testing them first.
void drawWith(BitmapFont* font, float x, float y, float scale, uint32_t colour, const char* text) {
  if (!font) return;
  FontText t{x, y, scale, colour, 0, -1, -1, text};
  font->DrawText(t);
}
void fillRect(float x, float y, float w, float h, uint32_t colour) {
  DrawQuad(x, y, w, h, 0.0f, colour, nullptr, kQuadAlphaBlend, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f);
}
}  // namespace

// The cast drops the fraction: 7.9 reads "7 seconds", 1.9 reads "1 second" and 0.4 reads "0
// seconds", so the line shows a zero during the last second.
void FormatRevertCountdown(float secondsLeft, char* out, int32_t size) {
  const int32_t whole = static_cast<int32_t>(secondsLeft);
  std::snprintf(out, static_cast<size_t>(size), "Resolution will revert in %d second%s", whole, whole == 1 ? "" : "s");
}

// The line is written before this frame's time is taken off, so the first frame shows the full
// time. While time remains the function ends early; the frame that reaches zero clicks, reverts
// and goes back to the options list.
void StepRevertCountdown() {
  FormatRevertCountdown(gMenu.RevertCountdown, gMenu.countdownLine, COUNTDOWN_LINE_SIZE);
  gMenu.RevertCountdown -= GetFrameTime();
  if (gMenu.RevertCountdown > 0.0f) return;
  SoundPostEvent(SOUND_MENU_CLICK, nullptr, 0, SOUND_ONESHOT_OBJECT, 0);
  RevertDisplayChange();
  gMenu.CurrentMenu = MENU_OPTIONS;
}

void RevertDisplayChange() {
  if (gMenu.RevertKind == REVERT_RESOLUTION) {
    FrameworkSetRes(gMenu.RevertWidth, gMenu.RevertHeight);
  } else {
    ApplyDisplayMode();
    // Leaving full screen keeps the mode's size; a reverted switch must leave the window as the
    // player had it.
    const bool resized = static_cast<int32_t>(gFrame.ScreenWidth) != gMenu.RevertWidth ||
                         static_cast<int32_t>(gFrame.ScreenHeight) != gMenu.RevertHeight;
    // A saved size of zero or less means there is nothing to restore, and an unchanged size needs
    // no second mode change.
    if (!IsFullscreen() && resized && gMenu.RevertWidth > 0 && gMenu.RevertHeight > 0)
      FrameworkSetRes(gMenu.RevertWidth, gMenu.RevertHeight);
  }
  // The list marks the mode in use.
  BuildResolutionList();
}

int32_t ListKeyboardHelpLines(KeyHelpLine* out, int32_t max) {
  int32_t n = 0;
  for (int32_t action = 0; action < KEY_HELP_ACTIONS && n < max; ++action) {
    const char* name = GetKeyActionName(action);
    if (!name) continue;
    KeyHelpLine& line = out[n++];
    line.action = action;
    line.name = name;
    for (int32_t slot = 0; slot < 4; ++slot) {
      // The binding text is at most three modifiers and a key name; the buffer holds that.
      char text[3 * 6 + KEY_NAME_SIZE + 1] = {};
      // The text starts out empty, so a slot for which nothing is written gives an empty string,
      // which the drawing code skips.
      FormatKeyBinding(action, text, slot);
      std::snprintf(line.keys[slot], KEY_HELP_TEXT_SIZE, "%s", text);
    }
  }
  return n;
}

// The box runs from 1.5 rows below the first row's text to the last stacked row: with 14 rows it
// is 13 - 1.5 = 11.5 rows high. A help line is 8% of that height, so the text spacing follows the
// menu's layout.
void DrawKeyboardHelp(float firstRowTextY, float rowHeight, int32_t stackedRows) {
  const float w = gFrame.ScreenWidth;
  const float boxX = w * 0.25f, boxW = w * 0.5f;
  const float boxTop = firstRowTextY + 1.5f * rowHeight;
  const float boxBottom = firstRowTextY + static_cast<float>(stackedRows - 1) * rowHeight;
  const float boxH = boxBottom - boxTop;
  fillRect(boxX, boxTop, boxW, boxH, kHelpBoxColour);

  const float line = boxH * 0.08f;
  const float margin = w * 0.02f;
  const float nameColumn = w * 0.5f * 0.28f;
  const float keyColumn = w * 0.5f * 0.11f;
  const float bandX = boxX + margin;
  KeyHelpLine lines[KEY_HELP_ACTIONS];
  const int32_t count = ListKeyboardHelpLines(lines, KEY_HELP_ACTIONS);
  float y = boxTop + line;
  for (int32_t i = 0; i < count; ++i, y += line) {
    fillRect(bandX, y - 0.1f * line, boxW - 2.0f * margin, 0.6f * line, kHelpBandColour);
    drawWith(gFrame.NormalFont, bandX, y - 0.05f * line, 0.8f, kHelpNameColour, lines[i].name);
    for (int32_t slot = 0; slot < 4; ++slot) {
      if (lines[i].keys[slot][0] == '\0') continue;
      // Slots fill from the right: slot 0 takes the rightmost column and slot 3 the one beside the
      // names. At a width of 1000 the columns step by 20 + 55 = 75 pixels.
      const float x = bandX + margin + nameColumn + (margin + keyColumn) * static_cast<float>(3 - slot);
      drawWith(gFrame.ThinFont, x, y, 0.7f, kHelpKeyColour, lines[i].keys[slot]);
    }
  }
  // One empty line between the last action and the note.
  y += line;
  // The measuring text uses the same 0.6 scale as the drawing call, or the note would sit off
  // centre.
  if (BitmapFont* thin = gFrame.ThinFont) {
    FontText t{0, 0, 0.6f, 0, 0, -1, -1, kHelpFoot};
    drawWith(thin, boxX + (boxW - thin->MeasureText(t)) * 0.5f, y, 0.6f, kHelpFootColour, kHelpFoot);
  }
}

void SyncMenuWithPanel() {
  const float target = GuiGroups[GUI_GROUP_MENU_PANEL].target;
  if (target > 0.0f && !IsMenuOpen()) {
    OpenStartMenu();
  } else if (target == 0.0f && IsMenuOpen()) {
    // A text entry still in progress is ended before the menu closes.
    if (IsKeyboardEntryActive()) CommitTextEntry(true);
    gMenu.CurrentMenu = MENU_NONE;
    SoundPostEvent(SOUND_MENU_CLICK, nullptr, 0, SOUND_ONESHOT_OBJECT, 0);
  }
}
