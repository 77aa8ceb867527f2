// What god-power pricing and selection and the GUI's drawing use of their neighbours: the
// totems' raising, the Finger of God, Armageddon's start, the beautify stroke, the world's power
// interaction mode, the followers' champion fields, the countdown panel and the avatar pictures
// of the battle screen.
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
// The world's power interaction mode is the cursor kind: GetCursorKind (frame/game_loop_services.h).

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
// The world's two-button question: multiplayer/prompt_dialogs.h.
// The map editor's save of the edited map: SaveStreamedLevel (terrain/level_start.h).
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
// The design-notes pages: ShowDesignNotesPages (frame/splash.h).
// The card book's requests: 1 open, 2 close.
void ScrapbookHandleRequest(int32_t mode);

// ---- story: what the story map, the GUI effects and the challenge dialog use of neighbours ----
// The mission records' values are gui/challenge_dialog.h's.
// A reached rank's reward card has that name (multiplayer/match_state.h).
bool IsRankRewardCard(const char* name);
// The scrapbook's tiny card panel: IsTinyCardPanelUp (hud/hud_bars.h).
// The prompt dialogs' check of the event temple the story anchored (multiplayer/prompt_dialogs.h).
void CheckEventTempleEntry();

// ---- the results panel's neighbours (hud/results_panel.cpp) ----
// The rich-text message timers: ResetStoryState (gui/story_map.h).
