// What god-power pricing and selection and the GUI's drawing use of their neighbours: the
// totems' raising, the Finger of God, Armageddon's start, the beautify stroke, the world's power
// interaction mode, the followers' champion fields, the countdown panel and the avatar pictures
// of the battle screen.
#pragma once
#include <cstdint>

#include "hud/shop_catalogue.h"
#include "multiplayer/hub.h"
#include "multiplayer/match_state.h"
#include "multiplayer/prompt_dialogs.h"
#include "multiplayer/text_entry.h"
#include "settlements/totem.h"

struct FollowerAgent;
class CQxTexture;

// ---- settlements, god powers and progression ----
// GodFinger::Start, Stop and Update: settlements/god_finger.h.
// ActivateTotem: settlements/totem.h.
// IsBeautifyStrokeActive: settlements/world_actions.h.
// The world's power interaction mode is the cursor kind: GetCursorKind (frame/cursor_kind.h).

// ---- multiplayer (multiplayer/match_state.h) ----
// StartArmageddon: multiplayer/match_state.h.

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

// ---- what the menus use of panels and dialogs declared elsewhere ----
// The world's two-button question: multiplayer/prompt_dialogs.h.
// The map editor's save of the edited map: SaveStreamedLevel (terrain/level_start.h).
// GetPromptKind: multiplayer/prompt_dialogs.h.
// SetHubPromptAnswer: multiplayer/hub.h.
// CommitTextEntry: multiplayer/text_entry.h.
// BuildClanListText, GetSelectedClanIndex: multiplayer/text_entry.h.
// PromptFeedbackSite: multiplayer/prompt_dialogs.h.
// The design-notes pages: ShowDesignNotesPages (frame/splash_pages.h).
// The card book's requests: 1 open, 2 close.
void ScrapbookHandleRequest(int32_t mode);

// ---- story: what the story map, the GUI effects and the challenge dialog use of neighbours ----
// The mission records' values are gui/challenge_dialog.h's.
// IsRankRewardCard: multiplayer/match_state.h.
// The scrapbook's tiny card panel: IsTinyCardPanelUp (hud/hud_bars.h).
// CheckEventTempleEntry: multiplayer/prompt_dialogs.h.

// ---- the results panel's neighbours (hud/results_panel.cpp) ----
// The rich-text message timers: ResetStoryState (gui/story_map.h).
