// The sprite GUI's one entry point a frame: DrawGui runs the GUI's update (gui_update.h) and then
// submits what that update left to be seen, in a fixed order (later steps draw over earlier ones
// and read what earlier steps set this frame).
//
// The update holds every step that changes state: the group fades, the shown belief counter and
// its tick sound, the power readiness, the menu state, the GUI hide, the panels, the press
// animations and their deferred commands, the timers, the hint loop, the HUD's frame, the hover
// clock, the gem boost offer, the hub lobby and the survey. The submission only reads; with
// drawing off (headless) it submits nothing, so a game with no display keeps exactly the state a
// drawn one has, frame by frame.
//
// Application thread only.
#pragma once
#include <cstdint>

class CQxTexture;

constexpr uint32_t SOUND_BELIEF_TICK = 0x3F7F1097u;
constexpr uint32_t SOUND_HINT_LOOP_START = 0x87F51579u;
constexpr uint32_t SOUND_HINT_LOOP_STOP = 0x9B9B7437u;
constexpr float GUI_HIDE_TARGET = 2.0f;  // HUD units the edge-anchored elements slide out
constexpr float GUI_HIDE_KEEP = 0.9f;    // per-frame share of the old hide amount
constexpr float BELIEF_COUNTER_SHARE = 0.2f;
constexpr float BELIEF_COUNTER_SNAP = 0.1f;
constexpr float HOVER_CONFIRM_SECONDS = 0.3f;
// A dialog fade below this is a dialog that has closed: eased fades approach 0 without reaching
// it, and the HUD must not count a closed dialog as still fading.
constexpr float DIALOG_FADE_CLOSED = 0.001f;
// A dialog put away holds the world's clicks while at least this much of it shows: its fade-out
// runs some 80 frames, long after a click on the land was meant for the land.
constexpr float DIALOG_CLOSING_HOLDS_UNTIL = 0.5f;

constexpr const char* GUI_ICON_SHEET_FILE = "sprites/Icon_GodPowers_NewSheet.png";
constexpr const char* GUI_UI_SHEET_FILE = "sprites/UITex.png";
constexpr const char* GUI_REWARD_SHEET_FILE = "sprites/Icon_Rewards_Small.png";
// The gem boost offer's two groups of the element table: the bubble, and its pay button.
constexpr int32_t GUI_GROUP_BOOST_OFFER = 53;
constexpr int32_t GUI_GROUP_BOOST_PAY = 54;
constexpr float BOOST_STAR_STEP = 0.2f;  // HUD units between the bubble's rating marks
constexpr const char* BOOST_FULL_TEXT = "FULL";
// The pay button's tint: plain, and dimmed while the wallet lacks the offer's price.
constexpr uint32_t BOOST_PAY_TINT = 0xFFFFFFFFu;
constexpr uint32_t BOOST_PAY_TINT_DIMMED = 0xA0707070u;

// Loaded by a boot step, not by the GUI.
constexpr const char* GUI_LANDSCAPE_FILE = "sprites/landscapeDiffuse.png";

// The steps in the order DrawGui takes them (a test hook sees each as it runs).
enum GuiStep : int32_t {
  GUI_STEP_EDITOR_KEYS,
  GUI_STEP_EDITOR,
  GUI_STEP_SPOTLIGHT,
  GUI_STEP_SETTLEMENT_PRICE,
  GUI_STEP_EASING,
  GUI_STEP_MENU_STATE,
  GUI_STEP_HIDE,
  GUI_STEP_HUB_PROMPT,
  GUI_STEP_TEXT_ENTRY,
  GUI_STEP_BAR_SORT,
  GUI_STEP_BELIEF_COUNTER,
  GUI_STEP_BELIEF_TICK,
  GUI_STEP_READINESS,
  GUI_STEP_TEXTURES,
  GUI_STEP_PANELS,
  GUI_STEP_DIM,
  GUI_STEP_WORLD_HINTS,
  GUI_STEP_STORY_PANEL,
  GUI_STEP_ELEMENTS,
  GUI_STEP_MESSAGE_BOX,
  GUI_STEP_CHALLENGE,
  GUI_STEP_TIMERS,
  GUI_STEP_HINT_SOUND,
  GUI_STEP_HUD,
  GUI_STEP_HOVER,
  GUI_STEP_TOOLTIP,
  GUI_STEP_GEM_OFFER,
  GUI_STEP_HUB,
  GUI_STEP_SURVEY,
  GUI_STEP_COUNT,
};

struct MainGuiState {
  float BeliefTickTimer;
  float GuiHideAmount;
  int32_t* hintSound;  // the hint loop's sound object while it plays
  CQxTexture* sheets[3];  // the icon, GUI and reward sheets as loaded
  bool mapEditorFrame;  // this frame's update found the map editor on: only the editor is drawn
  int32_t beliefTicks;  // ticks posted (a count for the tests and the log)
};
const MainGuiState& GetMainGuiState();
float GetGuiHideAmount();

// Once a frame with the frame time in seconds: the update, then the submission.
void DrawGui(float dt);
// The submission alone (the update must have run this frame).
void SubmitGui();

// Test hook: called with each step as it runs (drawing false in the update, true in the
// submission); null to remove.
using GuiStepHook = void (*)(int32_t step, bool drawing);
void SetGuiStepHook(GuiStepHook hook);

void ResetMainGui();
