/*
 * Holds the sprite GUI's shared state in gMenu and answers from it which menu is open and whether
 * the world must stand still. HandleMenuAction turns a clicked row into calls here, and some of
 * these switch CurrentMenu in turn. The resolution rows are derived from the mode table, the first
 * visible index and the screen size, so a change to one of these needs BuildResolutionList again.
 * BeginKeyboardEntry stores a borrowed text buffer and a cursor, on which the cursor functions
 * then work. A panel list needs its extent set before the wheel can move its offset.
 */
#include "gui/menu_state.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "frame/game_clock.h"
#include "frame/frame_state.h"
#include "frame/game_reset.h"
#include "frame/keyboard.h"
#include "frame/svc_gui.h"
#include "frame/svc_settlements.h"
#include "frame/tunables.h"
#include "frame/world.h"
#include "gui/god_powers.h"
#include "gui/gui_settings.h"
#include "gui/gui_tables.h"
#include "gui/menus.h"
#include "hud/hud_manager.h"
#include "input/camera.h"
#include "population/follower.h"
#include "qxcrt/qxcrt.h"
#include "qxcrt/zyr_api.h"
#include "render/sound.h"
#include "settlements/cards.h"

MenuState gMenu;

namespace {
constexpr int32_t kKeyCallbackId = 0;  // key events: {key code, pressed flag}
constexpr int32_t kKeyboardCharInput = 4;
constexpr int32_t kDrainMax = 256;  // pending characters dropped at most (the device queue holds 16)

// Value-initialising the whole struct also empties the mode table, so the list rebuilt at the end
// holds only its Back row until RefreshDisplayModes runs again.
void resetMenuState() {
  gMenu = MenuState{};
  gMenu.CurrentMenu = MENU_PAUSE_HOME;
  gMenu.HoveredMenuItem = -1;
  gMenu.PendingMenuAction = MENU_ACTION_NONE;
  gMenu.completionAnchor = -1;
  std::snprintf(gMenu.profileRow, sizeof gMenu.profileRow, "%s", "UNDEFINED");
  BuildResolutionList();
}
GAME_RESET_HOOK(MenuState, resetMenuState);

// Counts as 0 without a buffer, which keeps LineColumnToOffset from reading a null text.
int32_t entryLength() { return gMenu.entryBuffer ? static_cast<int32_t>(std::strlen(gMenu.entryBuffer)) : 0; }

// Takes the slot (0 to 2), not the list number, and keeps the offset between -extent and 0. With
// an extent of 0.5 and an offset of -0.48, an amount of -5 gives -0.53, which is held at -0.5.
void scrollPanel(int32_t list, float amount) {
  float& offset = gMenu.panelScroll[list];
  offset += amount * PANEL_SCROLL_PER_UNIT;
  if (offset > 0.0f) offset = 0.0f;
  const float limit = -gMenu.panelExtent[list];
  if (offset < limit) offset = limit;
}
}  // namespace

// ---- menu state ----------------------------------------------------------------------------------

bool IsMenuBlockingWorld() {
  // The map editor's menu does not block by itself, but a busy HUD still does while it is open.
  const int32_t menu = gMenu.CurrentMenu;
  if (menu != MENU_NONE && menu != MENU_MAP_EDITOR) return true;
  return gFrame.Hud && gFrame.Hud->IsBusy();
}
bool IsMenuOpen() { return gMenu.CurrentMenu != MENU_NONE; }
bool IsMenu15Open() { return gMenu.CurrentMenu == MENU_MAP_EDITOR; }
bool IsDialogFading() {
  // Targets are tested rather than visibility, so the answer changes as soon as a group is told to
  // open or close, not when its slide ends.
  return GuiGroups[GUI_GROUP_RIGHT_PANEL].target > 0.0f || GuiGroups[GUI_GROUP_DIALOG_SHADE].target > 0.0f;
}

// The story event panel counts as open only once it is wanted and has fully slid in. Its slide
// eases towards 1 and can come to rest one float step below it, so "fully" is where the slide
// stops rather than 1 itself, which it might never reach.
bool IsEventPanelOpen() {
  const GuiGroup& panel = GuiGroups[GUI_GROUP_RIGHT_PANEL];
  return panel.target == 1.0f && (panel.visibility == 1.0f || IsGuiGroupSettled(GUI_GROUP_RIGHT_PANEL));
}

void OpenStartMenu() {
  const int32_t mode = G ? G->gameMode : 0;
  // Relies on the three pause menu ids being consecutive and in game mode order: mode 1 gives menu
  // 2. Without a world, mode 0 is assumed.
  if (mode >= 0 && mode <= 2) gMenu.CurrentMenu = MENU_PAUSE_HOME + mode;
  SoundPostEvent(SOUND_MENU_CLICK, nullptr, 0, SOUND_ONESHOT_OBJECT, 0);
}
void OpenMenu6() { gMenu.CurrentMenu = MENU_CLAN; }
bool IsMapEditorMode() { return gMenu.MapEditorMode; }

// The name prompts of HandleMenuAction leave behind the action to return to: actions 95 and 96
// store 97, which brings the game options back once the prompt is done.
void RunDeferredMenuCommand() {
  if (gMenu.PendingMenuAction != MENU_ACTION_WAITING) {
    // The action that put up the prompt had closed the panel, so it has to open again for the menu
    // to be seen.
    GuiGroups[GUI_GROUP_MENU_PANEL].target = 1.0f;
    // The idle value matches no action: only the click sound plays.
    HandleMenuAction(gMenu.PendingMenuAction);
  }
  gMenu.PendingMenuAction = MENU_ACTION_NONE;
}
bool IsMenuCommandWaiting() { return gMenu.PendingMenuAction == MENU_ACTION_WAITING; }

// ---- display resolutions -------------------------------------------------------------------------

void InitGuiSettingsAndModes() {
  LoadGuiSettings();
  RefreshDisplayModes();
}

void RefreshDisplayModes() {
  gMenu.modeCount = ListDisplayModes(&gMenu.modes[0][0], RESOLUTION_MODES_MAX);
  if (gMenu.modeCount < 0) gMenu.modeCount = 0;
  BuildResolutionList();
}

// Rewrites the menu table's rows in place. With 25 modes that is an up arrow, ten modes, a down
// arrow, Back and the end mark: 14 entries, the most it ever writes and so the least the table
// must hold.
void BuildResolutionList() {
  MenuItem* items = MenuTable[MENU_RESOLUTION];
  const int32_t count = gMenu.modeCount;
  const int32_t shown = std::min(count, RESOLUTION_ROWS);
  const bool arrows = count > RESOLUTION_ROWS;
  int32_t n = 0;
  auto add = [&](const char* label, int32_t action, int32_t* value) {
    items[n++] = MenuItem{MENU_STACKED, MENU_STACKED, MENU_STACKED, MENU_STACKED, label, action, value, nullptr, 0};
  };
  // An arrow with nowhere to go stays as a plain text row, which the hit test skips, so the other
  // rows do not shift while scrolling.
  if (arrows) add("/\\", gMenu.firstVisible > 0 ? MENU_ACTION_RESOLUTION_UP : MENU_ROW_TEXT, nullptr);
  const int32_t screenW = static_cast<int32_t>(gFrame.ScreenWidth);
  const int32_t screenH = static_cast<int32_t>(gFrame.ScreenHeight);
  for (int32_t i = 0; i < shown; ++i) {
    const float* mode = gMenu.modes[gMenu.firstVisible + i];
    const int32_t w = static_cast<int32_t>(mode[0]);
    const int32_t h = static_cast<int32_t>(mode[1]);
    // The row keeps only a pointer to its label, so the text has to live in gMenu and not in a
    // local buffer.
    std::snprintf(gMenu.labels[i], RESOLUTION_LABEL_SIZE, "%dx%d", w, h);
    gMenu.markers[i] = w == screenW && h == screenH ? RESOLUTION_MARK_CURRENT : 0;
    // The action encodes the visible row, not the mode; SelectResolutionRow adds firstVisible
    // back.
    add(gMenu.labels[i], MENU_ACTION_RESOLUTION_FIRST + i, &gMenu.markers[i]);
  }
  if (arrows)
    add("\\/", gMenu.firstVisible + RESOLUTION_ROWS < count ? MENU_ACTION_RESOLUTION_DOWN : MENU_ROW_TEXT, nullptr);
  add("Back", 116, nullptr);
  // The null label is what stops every walk over the rows, and it must be written again each time
  // because a shorter list leaves old rows behind it.
  items[n] = MenuItem{MENU_STACKED, MENU_STACKED, MENU_STACKED, MENU_STACKED, nullptr, 0, nullptr, nullptr, 0};
}

void ScrollResolutionList(int32_t delta) {
  int32_t first = gMenu.firstVisible + delta;
  if (first + RESOLUTION_ROWS > gMenu.modeCount) first = gMenu.modeCount - RESOLUTION_ROWS;
  // Must follow the upper limit: with 6 modes that limit gives -4, which is brought back to 0
  // here.
  if (first < 0) first = 0;
  gMenu.firstVisible = first;
  BuildResolutionList();
}

// With firstVisible at 5, action 25 is row 2 and so mode 7.
void SelectResolutionRow(int32_t action) {
  const int32_t row = action - MENU_ACTION_RESOLUTION_FIRST;
  const int32_t entry = gMenu.firstVisible + row;
  // Only rows that show a mode act: a stale action must not index past the list.
  if (row < 0 || row >= RESOLUTION_ROWS || entry >= gMenu.modeCount) return;
  // The old size must be stored before the switch, as it is what a revert goes back to.
  gMenu.RevertWidth = static_cast<int32_t>(gFrame.ScreenWidth);
  gMenu.RevertHeight = static_cast<int32_t>(gFrame.ScreenHeight);
  FrameworkSetRes(static_cast<int>(gMenu.modes[entry][0]), static_cast<int>(gMenu.modes[entry][1]));
  ConfirmFullscreenChange(REVERT_RESOLUTION);
  BuildResolutionList();
}

void ConfirmFullscreenChange(int32_t revertKind) {
  // Call this after the display change, since the state tested is the new one. In a window no
  // confirmation opens and the current menu stays.
  if (!IsFullscreen()) return;
  gMenu.RevertCountdown = REVERT_SECONDS;
  gMenu.RevertKind = revertKind;
  // DrawMenus steps the countdown only while this menu is the current one.
  gMenu.CurrentMenu = MENU_CONFIRM_RESOLUTION;
}

// ---- keyboard entry ------------------------------------------------------------------------------

int32_t OnKeyboardKey(void* systemData, void*) {
  const auto* event = static_cast<const int32_t*>(systemData);
  // Releases are ignored, so lastKey keeps the last press until the next entry clears it.
  if (event && event[1] != 0) gMenu.lastKey = event[0];
  return 0;
}

void BeginKeyboardEntry(char* buffer, int32_t kind) {
  if (!gMenu.keyCallbackRegistered) {
    zyrKeyboardRegister(kKeyCallbackId, &OnKeyboardKey, nullptr);
    gMenu.keyCallbackRegistered = true;
  }
  gMenu.entryFinished = false;
  gMenu.entryKind = kind;
  zyrKeyboardSetInt(kKeyboardCharInput, 1);
  // Drop what was typed before the entry began. A keyboard that never runs dry (a stuck device, a
  // driver that answers 0) must not hang the game, so the drain stops after more characters than
  // any queue holds.
  for (int32_t dropped = 0; dropped < kDrainMax && zyrKeyboardGetChar() != KEYBOARD_NO_CHAR; ++dropped) {
  }
  SetKeyboardBlocked(1);
  gMenu.lastKey = 0;
  // The buffer stays the caller's and must outlive the entry. It is set before the cursor because
  // entryLength reads it, and the cursor then starts at the end of the text.
  gMenu.entryBuffer = buffer;
  gMenu.cursor = entryLength();
}

void BeginTunableEntry(char* buffer) { BeginKeyboardEntry(buffer, ENTRY_KIND_TUNABLE); }
void OpenTextEntryBox(char* buffer) { BeginTunableEntry(buffer); }
bool IsKeyboardEntryActive() { return gMenu.entryBuffer != nullptr; }
bool IsEntryKind2() { return gMenu.entryKind == 2; }

// For "ab\ncd" and n = 4 this gives 1 line and column 1. A "\r\n" pair counts as two line ends,
// and LineColumnToOffset steps over them the same way, so the two agree.
int32_t CountEntryLines(int32_t n, int32_t* column) {
  int32_t lines = 0, after = 0;
  const char* text = gMenu.entryBuffer;
  for (int32_t i = 0; text && i < n && text[i] != '\0'; ++i) {
    if (text[i] == '\n' || text[i] == '\r') {
      ++lines;
      after = 0;
    } else {
      ++after;
    }
  }
  if (column) *column = after;
  return lines;
}

int32_t LineColumnToOffset(int32_t line, int32_t column) {
  const char* text = gMenu.entryBuffer;
  const int32_t length = entryLength();
  int32_t i = 0;
  for (int32_t l = 0; l < line; ++l) {
    while (i < length && text[i] != '\n' && text[i] != '\r') ++i;
    if (i >= length) return length;
    ++i;  // past the line end
  }
  const int32_t lineStart = i;
  int32_t lineEnd = lineStart;
  while (lineEnd < length && text[lineEnd] != '\n' && text[lineEnd] != '\r') ++lineEnd;
  if (column < 0) column = 0;
  if (lineStart + column < lineEnd) return lineStart + column;
  // Beyond the line's end: its last character (an empty line has only its start).
  return lineEnd > lineStart ? lineEnd - 1 : lineStart;
}

void SaveEntryCursor() {
  const int32_t c = gMenu.cursor;
  switch (gMenu.entryKind) {
    case 1:
      gMenu.savedCursor[1] = c;
      break;
    case 2:
      gMenu.savedCursor[2] = c;
      gMenu.savedLine = CountEntryLines(c, nullptr);
      break;
    case 3:
      gMenu.savedCursor[3] = c;
      // Kind 3 also overwrites the position of kind 4, while kind 4 leaves that of kind 3 alone.
      gMenu.savedCursor[4] = c;
      break;
    case 4:
      gMenu.savedCursor[4] = c;
      break;
    default:
      break;
  }
}

// Moving up from the first line does nothing; moving down from the last goes to the end of the
// text. The column is taken afresh from the cursor each time, so crossing a shorter line loses the
// original one.
void MoveEntryCursorLines(int32_t delta) {
  int32_t column = 0;
  const int32_t line = CountEntryLines(gMenu.cursor, &column);
  const int32_t target = line + delta;
  if (target < 0) return;
  gMenu.cursor = LineColumnToOffset(target, column);
}

void CompleteEntryTunableName() {
  char* text = gMenu.entryBuffer;
  if (!text) return;
  // The anchor remembers how much was typed by hand. Without it a repeated call would use the
  // cursor, by then at the end of the completed name, and match on that whole name.
  if (gMenu.completionAnchor < 0) gMenu.completionAnchor = gMenu.cursor;
  // The whole text goes in: once it holds a candidate, the look-up steps on to the next name that
  // shares the anchor's characters.
  const char* found = CompleteConstantName(text, gMenu.completionAnchor);
  if (!found) return;
  // Names are cut to the tunable line's buffer, the one entry that completes names.
  std::snprintf(text, DEBUG_COMMAND_MAX, "%s", found);
  gMenu.cursor = entryLength();
}

// ---- world services ------------------------------------------------------------------------------

void GiveCardRange(int32_t first, int32_t last, bool withElements) {
  // Must come before the range check: otherwise first -1 with last 5 would loop from -1 to 5
  // instead of giving card 5 alone.
  if (first == -1) first = last;
  if (last < first) return;
  for (int32_t card = first; card <= last; ++card) GiveCardById(card, withElements);
}

void FocusCameraOnHome() {
  if (!G) return;
  const int32_t side = G->playerAllegiance;
  const Abode* home = nullptr;
  int32_t lowest = -1;
  for (Abode* a = G->abodes.First(); a; a = G->abodes.Next(a)) {
    const int32_t index = G->abodes.IndexOf(a);
    // The lowest index wins whatever order the walk visits the abodes in; a negative lowest means
    // none has been found yet.
    if (AbodeOwner(a) == side && (lowest < 0 || index < lowest)) {
      lowest = index;
      home = a;
    }
  }
  if (home) {
    SetCameraTarget(AbodeBuildingX(home), AbodeBuildingY(home), 0.0f, 1.0f);
    return;
  }
  const FollowerAgent* follower = nullptr;
  lowest = -1;
  for (FollowerAgent* f = G->followers.First(); f; f = G->followers.Next(f)) {
    const int32_t index = G->followers.IndexOf(f);
    if (f->allegiance == side && (lowest < 0 || index < lowest)) {
      lowest = index;
      follower = f;
    }
  }
  if (follower) SetCameraTarget(follower->body.position[0], follower->body.position[1], 0.0f, 1.0f);
}

// ---- panel lists and the wheel -------------------------------------------------------------------

void ScrollPanelList2(float amount) { scrollPanel(0, amount); }
void ScrollPanelList3(float amount) { scrollPanel(1, amount); }
void ScrollPanelList4(float amount) { scrollPanel(2, amount); }

void SetPanelListExtent(int32_t list, float extent) {
  if (list < 2 || list > 4) return;
  // A negative extent would put the scroll limit above 0, so it becomes 0, meaning no scrolling.
  // The current offset is left as it is until the next scroll clamps it.
  gMenu.panelExtent[list - 2] = extent > 0.0f ? extent : 0.0f;
}
float GetPanelListScroll(int32_t list) { return list >= 2 && list <= 4 ? gMenu.panelScroll[list - 2] : 0.0f; }
void ScrollPanelListToEnd(int32_t list) {
  // Uses the stored extent, so set the new extent first when lines were added.
  if (list >= 2 && list <= 4) gMenu.panelScroll[list - 2] = -gMenu.panelExtent[list - 2];
}

void DispatchWheel(int32_t key, float xAmount, float yAmount) {
  switch (key) {
    case 0:
      ScrollPowerList(yAmount);
      break;
    case -55:
      // The only key that takes the horizontal amount; the others scroll by the vertical one.
      StepPowerFocus(xAmount);
      break;
    case -21:
      ScrollPanelList4(yAmount);
      break;
    case -19:
      ScrollPanelList3(yAmount);
      break;
    case -18:
      ScrollPanelList2(yAmount);
      break;
    default:
      break;
  }
}
