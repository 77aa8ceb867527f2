// The HUD's tunables, registered by name before GameMain runs (a NaN default is reported first);
// their users read the current value every time, so a change made while the game runs acts at its
// next use. Also the event-flag keys and the constants the HUD shares with the game frame.
#pragma once
#include <cstdint>

extern float Scaleform_IsFastCardAnims;      // non-zero: every card book state change waits 0.1 s
extern float scrapbook_UseDemoCommandments;  // non-zero: the book opens before its preface was seen
extern float Bubble_HoldLimit;
extern float Bubble_DisplayLimit;
extern float Bubble_TransformSpeed;
extern float Bubble_ShowSpeed;
extern float Bubble_ShowSpeedFast;  // read by nothing
extern float Bubble_FadeSpeed;
extern float Bubble_FadeSpeedFast;
extern float LockBeliefBuyingInHouses;  // the info bubble's gem offer
extern float Scaleform_IsPlayingAsHost;  // the multiplayer settings panel
extern float Scaleform_Hack_GemsOffset;  // the gems counter
extern float Scaleform_IsDebugging;      // the HUD's debug display
extern float ForcePeopleNameEntry;       // the card book's focus asks for the followers' name first
extern float Store_CatalogueWaitSeconds;  // the store's wait for the server's catalogue

constexpr int HUD_TUNABLE_COUNT = 15;

// Event-flag keys.
constexpr int32_t HUD_EVENT_LEVEL_STARTED = 5;       // the level has a recorded start time
constexpr int32_t HUD_EVENT_GEM_SPENDING_SHOWN = 6;  // the unlock "DisplayGemSpend" is held

constexpr int32_t HUD_MIN_PLOT_SIZE_START = 20;
