// The sprite menus: static lists of text rows, one list a menu id, drawn as centred rows of bitmap
// text over the menu panel (GUI group 8, whose eased visibility is the menu's fade). A row carries an
// action number that one dispatcher performs; option rows step a settings value with two arrows.
//
// The menus share the pointer with the rest of the sprite GUI and test every event first, in a fixed
// order: the message box, the world's two-button question, the rows, the map editor's pointer
// handler, then the GUI elements. While a menu is open the world never receives a pointer event.
//
// A row acts on the release, and only when the press or the last move was over that same row: a
// release that ends a drag from elsewhere (a sculpt stroke, a swipe) must not click whatever row it
// lands on.
//
// The options rows are bound to the GUI settings file's three values, and a value changed by an
// arrow is saved at once (which also hands it to the sound layer). A display change made full screen
// must be confirmed within 8 seconds or it reverts: a mode the monitor cannot show would otherwise
// leave the player with a black screen and no way back.
//
// Application thread only.
#pragma once
#include <cstdint>

#include "frame/svc_world_input.h"

// One row; a null label ends a list.
struct MenuItem {
  float x;       // -1 = stacked (laid out automatically); else left edge, a fraction of the width
  float y;       // top, a fraction of the height (positioned rows)
  float width;   // fraction of the width (positioned rows)
  float height;  // fraction of the height (positioned rows)
  const char* label;
  int32_t action;  // MENU_ROW_TEXT plain text, MENU_ROW_OPTION value selector, else the action
  int32_t* value;  // option rows: the index into options; other rows: a colour marker (1, 2)
  const char* const* options;  // null-terminated
  uint32_t arrowHot;  // bit 0 over the left arrow, bit 1 over the right; recomputed as drawn
};

constexpr int32_t MENU_ROW_TEXT = -1;
constexpr int32_t MENU_ROW_OPTION = -2;
constexpr float MENU_STACKED = -1.0f;
constexpr uint32_t MENU_ARROW_LEFT = 0x1;
constexpr uint32_t MENU_ARROW_RIGHT = 0x2;
constexpr int32_t MENU_ITEMS_MAX = 24;  // rows of the longest list and its end

// Pointer event kinds as the world input hands them over.
constexpr int32_t MENU_POINTER_PRESS = 0;
constexpr int32_t MENU_POINTER_RELEASE = 1;
constexpr int32_t MENU_POINTER_MOVE = 3;
constexpr int32_t MENU_POINTER_WHEEL = 4;

// Layout: a row is 25 pixels and text 0.625 at a 640-pixel screen side.
constexpr float MENU_REFERENCE_SIDE = 640.0f;
constexpr float MENU_WIDE_HEIGHT_PER_WIDTH = 9.0f / 16.0f;  // the narrowest screen the design's scale fits
constexpr float MENU_DEFAULT_WINDOW_SCALE = 720.0f / 640.0f;  // the menus' scale in the 1280 x 720 window
constexpr float MENU_ROW_PIXELS = 25.0f;
constexpr float MENU_TEXT_SCALE = 0.625f;
constexpr float MENU_PANEL_TOP_HUD = -2.8f;  // the menu panel's edges, HUD y at the middle anchor
constexpr float MENU_PANEL_BOTTOM_HUD = 3.0f;
constexpr int32_t MENU_PANEL_SHAPE = 46;  // its hidden and shown colours fade the text
constexpr float MENU_ARROW_OFFSET = 80.0f;  // pixels between an arrow's outer edge and the box
constexpr float MENU_ARROW_ZONE_NEAR = 20.0f;
constexpr float MENU_ARROW_ZONE_FAR = 120.0f;

constexpr uint32_t MENU_COLOUR_HOVER_OPTION = 0xF0F0FF;
constexpr uint32_t MENU_COLOUR_HOVER = 0x4040FF;
constexpr uint32_t MENU_COLOUR_TEXT_ROW = 0xA0A0A0;
constexpr uint32_t MENU_COLOUR_MARK_1 = 0xC02020;
constexpr uint32_t MENU_COLOUR_MARK_2 = 0x00FFFF;
constexpr uint32_t MENU_COLOUR_PLAIN = 0xFFFFFF;
constexpr uint32_t MENU_ARROW_GREY = 0xFFA0A0A0u;
constexpr uint32_t MENU_ARROW_HOT = 0xFF4040FFu;
constexpr uint32_t MENU_ARROW_WHITE = 0xFFFFFFFFu;

// The lists by menu id (0 to 18).
extern MenuItem* const MenuTable[];

// A row's rectangle in pixels as laid out this frame.
struct MenuRowRect {
  float x, y, width, height;
};

// The current list (never null).
MenuItem* CurrentMenuList();
int32_t MenuRowCount(const MenuItem* list);
// The row's rectangle under the current screen size; stacked rows are centred between the panel's
// edges, one row height apart.
MenuRowRect LayOutMenuRow(const MenuItem* list, int32_t row);
// The row's text width as the menus measure it (a multi-byte sequence counts as one '#').
float MeasureMenuText(const char* text, float scale);

// Once a frame: the display countdown, the rows, the keyboard page and the clan list's panel.
void DrawMenus();
// The GUI's share of a pointer event: true when the GUI took it (always while a menu is open).
void HandleMenuAction(int32_t action);
// HandleWorldClickGui: declared once, in frame/svc_world_input.h, for its callers below.
// The Escape key.
void MenuBack();
// The scrapbook key.
// OpenScrapbookKey: declared once, in frame/svc_world_input.h, for its callers below.
// Closes the topmost open dialog; false when none was open.
bool CloseTopDialog();
// The panel and action 13 (the clan menu, or the name prompt first).
void OpenClanMenu();
void RefreshClanMenuTexts();

// ---- options, display and keyboard menus ---------------------------------------------------------
constexpr int32_t KEY_HELP_ACTIONS = 28;
constexpr int32_t KEY_HELP_STACKED_ROWS = 14;
// The countdown line of menu 8 from the seconds left.
void FormatRevertCountdown(float secondsLeft, char* out, int32_t size);
// One frame of the confirmation: the line, the time, and at 0 the revert and the options menu.
void StepRevertCountdown();
// Undoes the confirmed change (action 36's revert without the menu).
void RevertDisplayChange();
// The keyboard page's lines: each key action with a name, in order, with the names of up to four
// bound keys (empty where a slot holds none).
constexpr int32_t KEY_HELP_TEXT_SIZE = 64;
struct KeyHelpLine {
  int32_t action;
  const char* name;
  char keys[4][KEY_HELP_TEXT_SIZE];
};
int32_t ListKeyboardHelpLines(KeyHelpLine* out, int32_t max);
// The keyboard page over the stacked rows of menu 17.
void DrawKeyboardHelp(float firstRowTextY, float rowHeight, int32_t stackedRows);
// The menus' half of the panel's open and close, once a frame before the menus are drawn: an opened
// panel with no menu shows the pause menu of the game mode; a closed panel ends the menu (and any
// text entry), which also stops a display confirmation and keeps the new mode.
void SyncMenuWithPanel();
