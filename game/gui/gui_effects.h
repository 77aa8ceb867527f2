// The sprite GUI's small self-contained panels and effects: the countdown panel of timed powers
// and offers, the full-screen spotlight, the version line, the survey prompt, the tutorial hint
// glows, the currency icon's pulse with the low-belief warning, a message box, the default
// players of the battle screen and the opening and closing of a parent panel's four sub-panels.
// Each keeps its own fades and textures; none owns game state beyond them.
//
// What changes state runs in the GUI's per-frame update (gui_main_draw.h runs each Update in its
// place), before any drawing and with drawing off too; the Draw functions only read it and draw,
// but for the screen hints, which the frame's pulsing markers run after the GUI and which let go
// of the power bar's hint once the bar is open. The countdown's fade belongs to
// its caller (a float per panel: 0 hidden, rising to 1 shown, 1 to 2 fading out, 2 finished) and
// is advanced by the call itself, so a caller whose panel is not drawn this frame simply stops it.
//
// Application thread only.
#pragma once
#include <cstdint>

#include "frame/svc_gui.h"

// ---- countdown -------------------------------------------------------------------------------------
constexpr const char* COUNTDOWN_UNIT_WORDS[4] = {"day", "hrs", "min", "sec"};
constexpr float COUNTDOWN_THREE_CELLS_FROM = 3599.0f;  // seconds: hours show from here
constexpr float COUNTDOWN_TWO_CELLS_ABOVE = 59.0f;
constexpr float COUNTDOWN_CROSS_FADE = 0.5f;  // seconds before a layout change
constexpr float COUNTDOWN_PITCH_THREE = 0.336f;  // HUD units between cells
constexpr float COUNTDOWN_PITCH_FEWER = 0.378f;

// What a countdown shows at a time: the layout's cells (units 1..3 into the unit words), their
// values, and during a cross-fade the layout it is turning into and how far (0..1).
struct CountdownLayout {
  int32_t cells;        // 1, 2 or 3
  int32_t firstUnit;    // unit of the first cell: 3 - cells + 1
  int32_t values[3];    // per cell, in cell order
  int32_t fadeToCells;  // 0 when not cross-fading
  float fadeAmount;     // 0..1 toward fadeToCells
};
CountdownLayout DescribeCountdown(float secondsLeft, int32_t compact);
// Draws the panel at HUD (x, y) with the anchors and advances its state by the frame time: 1 when
// the state has reached 2 (finished; then nothing is drawn).
int32_t DrawCountdown(float x, float y, float anchorX, float anchorY, float secondsLeft, int32_t compact,
                      float* state, float frameTime, uint32_t tint, float scale);

// ---- spotlight and version ----------------------------------------------------------------------
constexpr const char* VERSION_TEXT = "Varnok beta.1.2.3524";
// The fade toward 1 while the HUD manager is active, else 0, by at most the frame time.
void UpdateSpotlight(float frameTime);
float GetSpotlightFade();
void DrawSpotlight();
void DrawVersionText(float y, int32_t mainMenu);

// ---- survey ------------------------------------------------------------------------------------------
// Once (the check flag clears): shows the survey's groups when a survey card was reached and its
// item is not yet held. The framework's survey-off flag skips it.
void UpdateSurveyPrompt();
void ShowSurveyGroups(bool on);

// ---- hints -------------------------------------------------------------------------------------------
constexpr int32_t HINT_COUNT = 5;  // bits 1, 2, 4, 8, 16
constexpr uint32_t HINT_INITIAL_REQUEST = 4;
struct HintState {
  uint32_t requested;
  uint32_t dismissed;
  float fade[HINT_COUNT];
  float spinningCardTimer;
};
const HintState& GetHintState();
// Sets bit 1 << n of the dismissed mask.
void DismissHint(int32_t n);
bool IsHintActive(int32_t n);
// Requests and fades, every frame.
void UpdateHints(float frameTime);
// The glows over the world's abodes and story temples (drawing only).
void DrawWorldHints();
void DrawScreenHints();
void DrawHintGlow(float x, float y, float size, float alpha);
bool AnyHouseWantsFollower();
void OfferHouseGemBoost(void* abode);

// ---- currency pulse and low-belief warning -----------------------------------------------------
constexpr uint32_t SOUND_LOW_BELIEF_WARNING = 0x4ABE7072u;
constexpr uint32_t SOUND_LOW_BELIEF_STOP = 0xFAC006F4u;
struct CurrencyPulseState {
  float strength;  // 0..1, shared by the pulse and the warning
  float phase;
  bool armed;
  float cycle;  // 0..1 of the warning's 0.5-s cycle
  int32_t* warningSound;  // the sound object of the looping warning, null when none
  float shake;            // pixels, the warning's zigzag
  uint32_t warningColour;
  float iconCorners[4][2];  // the currency icon's pose: (0, 0.4) .. (0.5, 0.9) at rest
  int32_t warningStarts;    // how often the warning sound was started
};
const CurrencyPulseState& GetCurrencyPulse();
// SetGemChangeEffect: declared once, in frame/svc_gui.h, for its callers below.
// The gem counter's text, "Gems - <count>", as FormatGemsText last wrote it from the wallet.
const char* GetGemsText();
void UpdateCurrencyPulse(float frameTime);
void UpdateLowBeliefWarning(float frameTime);
// EndGemChangeEffect: declared once, in frame/svc_gui.h, for its callers below.

// ---- message box -----------------------------------------------------------------------------------
// Rows of the message tables: the story messages (0) and the tooltips (1).
constexpr int32_t MESSAGE_TABLE_STORY = 0;
constexpr int32_t MESSAGE_TABLE_TOOLTIPS = 1;
constexpr int32_t MESSAGE_TABLE_TEXT = 2;  // a text of the caller's, copied (at most 511 bytes)
void ShowMessageBox(int32_t table, int32_t row, const char* title);
void ShowMessageBoxText(const char* title, const char* text);
// Closes the box when it is open (target exactly 1): true then.
bool TakeMessageBoxRequest();
bool IsMessageBoxOpen();
bool IsMessageBoxVisible();
float GetMessageBoxFade();
void UpdateMessageBox();
void DrawMessageBox();

// ---- belief counter --------------------------------------------------------------------------------
// The shown belief (the whole part of DisplayedBelief, the figure the bar prices against) in a box
// at the top left, below the HUD's population bar, where a player looks for what taps collect and
// sculpting and powers spend: on a 1280 x 720 window at (16, 64), 208 x 40 pixels, scaled with the
// window's height.
void DrawBeliefCounter();
// The HUD's refusal line drawn by the GUI while a sprite screen (the story map, a dialog, a power
// panel) hides the HUD movie, so that a refused key on such a screen is still said.
void DrawRefusalOverGui();

// ---- the battle screen's default players -------------------------------------------------------
constexpr int32_t DEFAULT_PLAYERS = 4;
int32_t FindDefaultPlayer(const char* name);
// The picture of default player 0..3 (null for another index).
const char* GetAvatarSpriteFile(int32_t index);

// ---- sub-panels ----------------------------------------------------------------------------------
constexpr int32_t PANEL_EVENT_NONE = 4;
int32_t PanelThresholdEvent(int32_t parent, int32_t a, int32_t b, int32_t c, int32_t d);
