// The sprite GUI's small shared state and the questions the rest of the game asks of it: which menu
// is open and whether it holds the world still, the map editor's flag, the menu action that waits
// for a name prompt, the scrolling list of display resolutions, the start of keyboard text entry
// with its cursor operations, and the scroll offsets of three panel lists with the wheel dispatch.
//
// Keyboard entry: the key callback is registered with the system layer once for the run (a second
// registration would deliver every key twice); every entry switches character input on, drops the
// characters typed before it (they were meant for the game, not the field) and closes the game's
// key gate until the entry ends (the editing itself is the prompt dialogs').
//
// Application thread only.
#pragma once
#include <cstdint>

#include "frame/svc_gui.h"
#include "frame/svc_world_input.h"

// Menu ids (the rows of each list are menus.h's).
constexpr int32_t MENU_NONE = 0;
constexpr int32_t MENU_PAUSE_HOME = 1;  // the pause menus of game modes 0, 1 and 2
constexpr int32_t MENU_PAUSE_VERSUS = 2;
constexpr int32_t MENU_PAUSE_NETWORK = 3;
constexpr int32_t MENU_OPTIONS = 5;
constexpr int32_t MENU_CLAN = 6;
constexpr int32_t MENU_RESOLUTION = 7;
constexpr int32_t MENU_CONFIRM_RESOLUTION = 8;
constexpr int32_t MENU_CLAN_LIST = 9;
constexpr int32_t MENU_QUIT = 13;
constexpr int32_t MENU_GAME_OPTIONS = 14;
constexpr int32_t MENU_MAP_EDITOR = 15;
constexpr int32_t MENU_KEYBOARD = 17;
constexpr int32_t MENU_HOMEWORLD = 18;
constexpr int32_t MENU_COUNT = 19;

constexpr int32_t MENU_ACTION_NONE = -2;     // PendingMenuAction when idle
constexpr int32_t MENU_ACTION_WAITING = -1;  // a name prompt shown from outside the menus waits

// GUI groups the menus open and close.
constexpr int32_t GUI_GROUP_RIGHT_PANEL = 2;
constexpr int32_t GUI_GROUP_CLAN_LIST = 4;
constexpr int32_t GUI_GROUP_MENU_PANEL = 8;
constexpr int32_t GUI_GROUP_POWER_INFO = 13;
constexpr int32_t GUI_GROUP_CHALLENGE = 19;
constexpr int32_t GUI_GROUP_PROMPT = 24;
constexpr int32_t GUI_GROUP_HUB = 35;
constexpr int32_t GUI_GROUP_DIALOG_SHADE = 37;

constexpr uint32_t SOUND_MENU_CLICK = 0x417707B0u;

// The resolution list: ten rows visible, actions 23 to 32 for the rows, 33 up, 34 down.
constexpr int32_t RESOLUTION_ROWS = 10;
constexpr int32_t RESOLUTION_MODES_MAX = 128;  // display modes kept; a display offering more is cut
constexpr int32_t RESOLUTION_LABEL_SIZE = 16;
constexpr int32_t MENU_ACTION_RESOLUTION_FIRST = 23;
constexpr int32_t MENU_ACTION_RESOLUTION_UP = 33;
constexpr int32_t MENU_ACTION_RESOLUTION_DOWN = 34;
constexpr int32_t RESOLUTION_MARK_CURRENT = 2;

// Revert kinds of the display confirmation.
constexpr int32_t REVERT_RESOLUTION = 0;
constexpr int32_t REVERT_FULLSCREEN = 1;
constexpr float REVERT_SECONDS = 8.0f;
constexpr int32_t COUNTDOWN_LINE_SIZE = 64;
constexpr int32_t PROFILE_ROW_SIZE = 64;

// Keyboard entry kinds 1 to 5; 5 is the tunable edit box.
constexpr int32_t ENTRY_KIND_TUNABLE = 5;
constexpr int32_t ENTRY_KINDS = 6;  // saved cursors are indexed by kind
constexpr uint16_t KEYBOARD_NO_CHAR = 0xFFFF;

// The three scrolling panel lists (2, 3 and 4) and the wheel keys that reach them.
constexpr int32_t PANEL_LISTS = 3;
constexpr float PANEL_SCROLL_PER_UNIT = 0.01f;

struct MenuItem;

struct MenuState {
  int32_t CurrentMenu;
  int32_t HoveredMenuItem;
  int32_t PendingMenuAction;
  bool MapEditorMode;
  float pointerX, pointerY;  // the last pointer position, for the arrow zones
  float MenuScale;
  float MenuArrowScale;  // the option arrows' pixel offsets and zones, shrunk on a small screen
  // The resolution list.
  float modes[RESOLUTION_MODES_MAX][2];
  int32_t modeCount;
  int32_t firstVisible;
  char labels[RESOLUTION_ROWS][RESOLUTION_LABEL_SIZE];
  int32_t markers[RESOLUTION_ROWS];
  // The display confirmation.
  int32_t RevertWidth, RevertHeight;
  int32_t RevertKind;
  float RevertCountdown;
  char countdownLine[COUNTDOWN_LINE_SIZE];
  // The clan menu's first row.
  char profileRow[PROFILE_ROW_SIZE];
  // Keyboard entry.
  char* entryBuffer;
  int32_t entryKind;
  int32_t cursor;
  int32_t lastKey;
  int32_t savedCursor[ENTRY_KINDS];
  int32_t savedLine;
  int32_t completionAnchor;  // -1 = none
  bool entryFinished;
  bool keyCallbackRegistered;
  // The panel lists: offsets (0 at the top, negative when scrolled) and their extents.
  float panelScroll[PANEL_LISTS];
  float panelExtent[PANEL_LISTS];
};
extern MenuState gMenu;

// ---- menu state ----------------------------------------------------------------------------------
// A menu other than none and the map editor's is open, or the HUD manager is busy.
bool IsMenuOpen();
// IsMenuBlockingWorld: declared once, in frame/svc_gui.h, for its callers below.
// IsMenu15Open: declared once, in frame/svc_world_input.h, for its callers below.
// IsDialogFading: declared once, in frame/svc_gui.h, for its callers below.
// The pause menu of the game mode (other modes keep the menu); posts the menu sound either way.
void OpenStartMenu();
void OpenMenu6();
bool IsMapEditorMode();
// Unless a name prompt from outside waits: reopens the panel and performs the pending action; then
// nothing is pending.
void RunDeferredMenuCommand();
bool IsMenuCommandWaiting();

// ---- display resolutions -------------------------------------------------------------------------
// The GUI settings file, then the display modes and the resolution list (a boot step).
void InitGuiSettingsAndModes();
// Lists the display modes afresh and rebuilds the list.
void RefreshDisplayModes();
void BuildResolutionList();
void ScrollResolutionList(int32_t delta);
// Menu action 23 + visible row: that mode, with the confirmation when full screen.
void SelectResolutionRow(int32_t action);
// When full screen: the 8-second confirmation of the revert kind opens (menu 8).
void ConfirmFullscreenChange(int32_t revertKind);

// ---- keyboard entry ------------------------------------------------------------------------------
void BeginKeyboardEntry(char* buffer, int32_t kind);
// The system layer's key event (two words: key code, pressed flag); remembers a pressed key.
int32_t OnKeyboardKey(void* systemData, void* userData);
void BeginTunableEntry(char* buffer);
bool IsEntryKind2();
// IsKeyboardEntryActive: declared once, in frame/svc_gui.h, for its callers below.
// Line ends among the first n characters (to the text's end); *column gets the characters after
// the last one.
int32_t CountEntryLines(int32_t n, int32_t* column);
int32_t LineColumnToOffset(int32_t line, int32_t column);
void SaveEntryCursor();
void MoveEntryCursorLines(int32_t delta);
void CompleteEntryTunableName();

// ---- world services ------------------------------------------------------------------------------
// Cards first..last (first -1: only last); nothing when last < first.
void GiveCardRange(int32_t first, int32_t last, bool withElements);
// The camera to the local player's first abode, else first follower; nothing without either.
// FocusCameraOnHome: declared once, in frame/svc_world_input.h, for its callers below.

// ---- panel lists and the wheel -------------------------------------------------------------------
void ScrollPanelList2(float amount);
void ScrollPanelList3(float amount);
void ScrollPanelList4(float amount);
// The extent a panel list may scroll (list 2, 3 or 4; its owner sets it when it fills the list).
void SetPanelListExtent(int32_t list, float extent);
float GetPanelListScroll(int32_t list);
// Scrolls the list as far as its extent lets it: its last lines in view.
void ScrollPanelListToEnd(int32_t list);
// key: the negated command of the element under the pointer (0 the power bar).
void DispatchWheel(int32_t key, float xAmount, float yAmount);
