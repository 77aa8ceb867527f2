// What god-power pricing and selection and the GUI's drawing use of neighbours not built yet: the
// totems' raising, the Finger of God, Armageddon's start, the beautify stroke, the world's power
// interaction mode, the followers' champion fields, the countdown panel and the avatar pictures
// of the battle screen. Their null forms (gui_neighbours_null.cpp) stand in until the owners land:
// no stroke runs, the interaction mode is 0, followers are plain (not local, no strength), the
// countdown panel draws nothing and counts as faded once its time has run out. Each owner moves its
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

// ---- multiplayer ----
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

// ---- the GUI's panels ----
// The countdown panel at HUD (x, y): the remaining time in the colour and scale; advances the
// panel's fade state by dt (2 = faded out after the time ran out).
void DrawCountdown(float x, float y, int32_t compact, float remaining, uint32_t colour, float scale,
                   float* panelState, float dt);
// The sprite file of a player avatar of the battle screen's default player table (0..3), or null.
const char* GetAvatarSpriteFile(int32_t index);

// ---- the GUI's command runner ----
// Carries out GUI command c (a row's command -c) with its argument, the row index.
void RunGuiCommand(int32_t command, int32_t arg);

// ---- what the menus use of panels and dialogs not built yet ----
// The message box (its target exactly 1 counts as open); taking the request closes it (true when it
// was open).
bool IsMessageBoxOpen();
bool TakeMessageBoxRequest();
// The GUI elements' share of a pointer event (kind 0 press, 1 release, 3 move, 4 wheel); true when
// an element took it.
bool HandleGuiElementTouch(float x, float y, int32_t kind, float wheel);
// The world's two-button question: while it is up it takes every pointer event the GUI hands it.
bool IsTwoButtonQuestionUp();
void TwoButtonQuestionPointer(float x, float y, int32_t kind, int32_t arg, float wheel);
// The map editor's pointer handler (true when it took the event) and its save of the edited map.
bool EditorPointerInput(float x, float y, int32_t kind, int32_t arg, float wheel);
void SaveEditedMap();
// The prompt dialog's kind (2 the hub's question, 5 to 7 text entries), the hub prompt's answer
// (1 declined), and the end of a text entry.
int32_t GetPromptKind();
void SetHubPromptAnswer(int32_t answer);
void CommitTextEntry(bool cancel);
// The clan list: its text (shown when asked), the selected clan, and the feedback question.
void BuildClanListText(bool show);
int32_t GetSelectedClanIndex();
void PromptFeedbackSite();
// The design-notes pages over the screen.
void ShowDesignNotes();
// The card book's requests: 1 open, 2 close.
void ScrapbookHandleRequest(int32_t mode);
