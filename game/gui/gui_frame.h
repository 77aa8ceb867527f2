// The sprite GUI's per-frame bookkeeping before its elements are drawn: the scroll positions ease,
// the four dialogs stay exclusive, the feedback question is asked once per save, the five
// god-power slots get their look and price, panels open and close their sub-panels, a text entry
// whose dialog has gone is abandoned, the power information panel is filled, and the message
// panel is rebuilt from the chat log.
//
// Everything here is recomputed each frame from the groups, the wallet, the unlocks and the
// profile; only the pulse of the selected slot, the scroll positions, the message panel's timer
// and the "SurveyHasBeenShown" key (saved with the unlocks) carry over. It runs in the GUI's
// update, with drawing on or off.
//
// Application thread only.
#pragma once
#include <cstdint>

#include "gui/gui_draw.h"

constexpr int32_t GUI_POWER_SLOTS = 5;
constexpr int32_t GUI_GROUP_POWER_BAR = 12;
constexpr int32_t GUI_GROUP_SHADE = 18;
constexpr int32_t GUI_GROUP_MESSAGE_INPUT = 5;
constexpr float GUI_SCROLL_EASE = 0.1f;  // of the target per frame
constexpr float GUI_PULSE_RATE = 2.0f;   // SelectedPulse per second
constexpr float GUI_CAROUSEL_STEP = 0.05f;
constexpr float GUI_CHALLENGE_PANEL_SECONDS = 30.0f;
constexpr uint32_t SLOT_ICON_WHITE = 0xFFFFFFFFu;
constexpr uint32_t SLOT_ICON_UNAVAILABLE = 0x80FFFFFFu;
constexpr uint32_t SLOT_MARKER_HIDDEN = 0x00FFFFFFu;
constexpr uint32_t SLOT_MARKER_SHOWN = 0xFFFFFFFFu;
constexpr uint32_t SLOT_SELECTED_DIM = 0xE0B0B0B0u;
constexpr uint32_t SLOT_SELECTED_DIM_SCULPT = 0xE0D0D0D0u;
constexpr uint32_t SLOT_FRAME_FOCUSED = 0xB0A000FFu;
constexpr uint32_t SLOT_FRAME_PLAIN = 0xB0FFA000u;
constexpr uint32_t SLOT_GLOW = 0x80FFFFFFu;
// Where the lock and the shop marker sit on the GUI sheet, from the glow's cell.
constexpr float SLOT_LOCK_CELL_U = -128.0f, SLOT_LOCK_CELL_V = 128.0f;
constexpr float SLOT_SHOP_CELL_U = 0.0f, SLOT_SHOP_CELL_V = 128.0f;
constexpr float SLOT_ICON_CELL = 128.0f;
constexpr int32_t SLOT_ICON_COLUMNS = 8;
constexpr float SLOT_TITLE_GAP = 0.08f;
constexpr int32_t SLOT_NAME_SHAPE = 20;  // the slot name's label box, whose size the titles are measured at
constexpr int32_t POWER_PRICE_ROW = 63;  // the information panel's price, where its padlock stands instead
constexpr int32_t POWER_LOCK_SHAPE = 37;
// The information panel counts as open, and its carousel slides to a new power, from this much of
// its fade on; before that it comes in on the last power asked for, at rest.
constexpr float POWER_INFO_OPEN = 0.9f;
constexpr uint32_t CURSOR_COLOUR = 0xFF8080u;
constexpr uint32_t SOUND_NEW_MESSAGE = 0x44623623u;
constexpr const char* SURVEY_UNLOCK_KEY = "ShowSurvey";
constexpr const char* SURVEY_SHOWN_KEY = "SurveyHasBeenShown";
constexpr int32_t MESSAGE_PANEL_TEXT_MAX = 8192;

// The look of the five visible power slots (ARGB; the slot rows' tints read them).
struct SlotLook {
  uint32_t icon[GUI_POWER_SLOTS];
  uint32_t lock[GUI_POWER_SLOTS];
  uint32_t shop[GUI_POWER_SLOTS];
  uint32_t frame[GUI_POWER_SLOTS];
};

struct GuiFrameState {
  float powerBarPosition;  // eased toward the power list's scroll offset
  int32_t powerBarPage;    // whole slots scrolled
  float powerBarRemainder;  // HUD units within a slot
  float messageScroll, clanListScroll, textFieldHeight;
  float SelectedPulse;
  int32_t pulseDirection;  // 1 rising, -1 falling
  SlotLook slots;
  char prices[GUI_POWER_SLOTS][GUI_COST_TEXT_MAX];
  float titleOffset[GUI_POWER_SLOTS];
  uint32_t cursorColour;
  char powerInfoPrice[GUI_COST_TEXT_MAX];  // the focused power's price on the information panel
  bool powerInfoLocked;  // ... or, for a power not unlocked, its padlock
  // The challenge dialog's 30-second timer, from its opening.
  bool challengeTimerRunning;
  float challengeTimer;
  // The message panel.
  char MessagePanelText[MESSAGE_PANEL_TEXT_MAX];
  int32_t messageLength;  // the text's length last frame
  int32_t messageLines;
  float messageLineHeight;  // HUD units
  bool messagePanelActive;
  bool storyTimerRunning;
  int64_t storyTimerLastMs;
  // A power's panel asked for while the bar was away: opened once the bar is half in, dropped if
  // the bar is sent away first.
  bool powerInfoPending;
  int32_t pendingPowerIndex;
};
const GuiFrameState& GetGuiFrameState();
// Brings the power bar in and, once it is half shown, the information panel on the power at that
// index of the bar.
void OpenPowerInfoWithTheBar(int32_t index);
// A slot label's text width in HUD units as the slot's name and price labels draw it (0 for none).
float SlotLabelWidth(const char* text);

// Each frame, from the GUI's update: the scrolls, then UpdateGuiState.
void UpdateGuiScrolls(float frameTime);
void UpdateGuiState(float frameTime);
// Rebuilds the message panel's text; the number of lines it takes.
int32_t UpdateMessagePanel();
// The panel's story display from the start: its text, length, lines, and the story timer's run and
// last reading (the story's clock is the player data's).
void ResetMessagePanelStory();

// Whether a power the player cannot use now shows the lock marker (on its slot and its information
// panel): it is not unlocked, and not for sale in the store.
bool ShowsPowerLock(int32_t kind);
// The information panel's padlock, drawn over the panel's rows (after them, once a frame).
void DrawPowerInfoLock();

// The power at bar slot s (0..4) of the bar's current page; -1 past the bar's end.
int32_t PowerInSlot(int32_t slot);
int32_t PowerBarPage();

// The message box with the mission chosen in the hub, or with the current mission and level.
void ShowHubMissionText();
void ShowStoryMissionText();

void ResetGuiFrame();
