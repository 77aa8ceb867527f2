// What god-power pricing and selection and the GUI's drawing use of neighbours not built yet: the
// totems' raising, the Finger of God, Armageddon's start, the beautify stroke, the world's power
// interaction mode, the followers' champion fields, the countdown panel and the avatar pictures
// of the battle screen. Their null forms (gui_neighbours_null.cpp) stand in until the owners land:
// no stroke runs, the interaction mode is 0, followers are plain (not local, no strength), the
// story section's neighbours answer as its comment says. Each owner moves its
// declarations into its own header and deletes the null forms.
#pragma once
#include <cstdint>

#include "hud/shop_catalogue.h"

struct FollowerAgent;
class CQxTexture;

// ---- settlements, god powers and progression ----
// Raises the player's totem and sets the player's bit in the totem-raised mask.
void ActivateTotem(int32_t player);
namespace GodFinger {
void Start();
void Stop();
void Update(float seconds);
}  // namespace GodFinger
// A beautify stroke is in progress.
bool IsBeautifyStrokeActive();
// 0 none (or the GUI holds the pointer), 2 a god power is selected, 3 the Finger of God.
int32_t GetPowerInteractionMode();
constexpr int32_t POWER_INTERACTION_FINGER = 3;

// ---- multiplayer (multiplayer/match_state.h) ----
void StartArmageddon();

// ---- the HUD's shop: GetShopItemState (hud/shop_catalogue.h) ----

// ---- followers (answered by the follower agents, population/follower_agent.cpp) ----
// The agent runs on this machine (in a match, each side owns its own).
bool FollowerIsLocal(const FollowerAgent* agent);
// The agent's state; AGENT_STATE_KNIGHT once it is a champion.
int32_t FollowerAgentState(const FollowerAgent* agent);
constexpr int32_t AGENT_STATE_KNIGHT = 3;
float FollowerStrength(const FollowerAgent* agent);
// Makes the agent a champion of the summed strength of the count followers it gathered.
void MakeFollowerKnight(FollowerAgent* agent, float strength, int32_t count);

// ---- what the menus use of panels and dialogs not built yet ----
// The world's two-button question: while it is up it takes every pointer event the GUI hands it.
bool IsTwoButtonQuestionUp();
void TwoButtonQuestionPointer(float x, float y, int32_t kind, int32_t arg, float wheel);
// The map editor's save of the edited map.
void SaveEditedMap();
// The prompt dialog's kind (2 the hub's question, 5 to 7 text entries), the hub prompt's answer
// (1 declined), and the end of a text entry (multiplayer/prompt_dialogs.h, hub.h, text_entry.h).
int32_t GetPromptKind();
void SetHubPromptAnswer(int32_t answer);
void CommitTextEntry(bool cancel);
// The clan list: its text (shown when asked), the selected clan, and the feedback question
// (multiplayer/text_entry.h, prompt_dialogs.h).
void BuildClanListText(bool show);
int32_t GetSelectedClanIndex();
void PromptFeedbackSite();
// The design-notes pages over the screen.
void ShowDesignNotes();
// The card book's requests: 1 open, 2 close.
void ScrapbookHandleRequest(int32_t mode);

// ---- story: what the story map, the GUI effects and the challenge dialog use of neighbours ----
// Null forms: a mission's current value is 0 and its level multiplier
// 1, and a mission keeps no position. The rank card and the event temple are built.
// A reached rank's reward card has that name (multiplayer/match_state.h).
bool IsRankRewardCard(const char* name);
// The scrapbook's tiny card panel: IsTinyCardPanelUp (hud/hud_bars.h).
// The mission record's current value and its level's multiplier (the level data's).
int32_t GetMissionCurrentValue(int32_t mission);
int32_t GetMissionLevelMultiplier(int32_t mission, int32_t level);
// The mission record's position (a story temple anchors its mission there).
void SetMissionPosition(int32_t mission, float x, float y, float z);
// The prompt dialogs' check of the event temple the story anchored (multiplayer/prompt_dialogs.h).
void CheckEventTempleEntry();

// ---- the results panel's neighbours (hud/results_panel.cpp) ----
// Clears the rich-text message timers and counters of the sprite GUI.
void ResetMessageTimers();
// ---- end of the results panel's neighbours ----
