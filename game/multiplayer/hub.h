// The multiplayer hub: the stage between two players sharing a store lobby (or a matchmaking
// request) and their versus level being loaded. It names the session after the lobby, shows the
// "Multiplayer Battle" prompt, lets the players choose map, mode and speed over the session's
// WhiteBoard ("targetmissionindex" and "targetmissionindex:complexity"), waits for the hub lobby's
// hand-shake (both ready, countdown) and then loads the chosen level in game mode 2.
//
// The choice comes from the other machine, so a level id is used only when it names a level record
// of mission type 2 and the speed is 0..2; a conclusion on anything else is refused with a log line
// and the lobby goes back to searching (nothing is saved or started).
//
// Application thread only.
#pragma once
#include <cstdint>

#include "online/store_neighbours.h"

constexpr int32_t HUB_DEFAULT_LEVEL = 1;
constexpr int32_t HUB_SPEEDS = 3;
constexpr int HUB_BODY_SIZE = 512;
constexpr const char* HUB_KEY_LEVEL = "targetmissionindex";
constexpr const char* HUB_KEY_SPEED = "targetmissionindex:complexity";
// Settings of ChangeHubSetting.
constexpr int32_t HUB_SETTING_MAP = 0;
constexpr int32_t HUB_SETTING_MODE = 1;
constexpr int32_t HUB_SETTING_SPEED = 2;

// StartMultiplayerHubSession: declared once, in online/store_neighbours.h, for its callers in
// game/online.
// The mission holding the WhiteBoard's level (mode 1, then 0, then 2 per mission); 0 with mode 0
// when none holds it. The level becomes the mission list's target.
int32_t GetSelectedMission(int32_t* mode);
void SelectMission(int32_t index, int32_t mode);
void ChangeHubSetting(int32_t setting, int32_t step);
void RefreshHubDisplay();
// A level record the hub may load: mission type 2.
bool IsVersusLevel(int32_t levelId);

// The hub's branch of the prompt: its set-up, its per-frame check, its accept and its decline.
void ShowHubPromptStart();
void CheckHubPrompt();
void ConcludeHub();
void DeclineHub();
// The prompt answer the lobby acts on: 0 none, 1 declined or closed, 2 accepted.
void SetHubPromptAnswer(int32_t answer);
int32_t GetHubPromptAnswer();
