// The story: the map of the first story event with its step markers and the reward box of the
// current step, the rewards and challenge states of a step's mission, the reward panel of the
// challenge dialog, and the timing of the story messages that the message panel shows.
//
// The steps' table has no mission column: step i plays the mission listed at place i of the story
// missions' list (GetListedMission), the demo's missions 1 and 2. The current step is the first
// open one (FindCurrentMission; -1 when none), and a step counts as reachable once the scrapbook
// level has reached its "ageID".
//
// Application thread only.
#pragma once
#include <cstdint>

#include "level/level_neighbours.h"  // ResetStoryState, which the level start calls

struct MissionReward;

constexpr const char* STORY_SHEET_TEXTURE = "sprites/eventGUI.png";
constexpr const char* STORY_BACKGROUND_FORMAT = "sprites/storyBackgrounds/%s.png";
constexpr float STORY_SHEET_CELL = 0.125f;  // the sheet is 8 x 8 cells
constexpr int32_t REWARD_ICON_COLUMNS = 6;
constexpr float REWARD_ICON_CELL_W = 166.0f;
constexpr float REWARD_ICON_CELL_H = 130.0f;
constexpr int32_t REWARD_ICON_NONE = 41;
constexpr float REWARD_LAYOUT_SPACING_GUI = 0.7153846f;  // 0.6153846 + 0.1
constexpr float REWARD_LAYOUT_SPACING_OTHER = 1.2f;

struct StoryStepRewards {
  int32_t gems, belief, followers;
  int32_t multiplier;
  int32_t slots[4];  // challenge states; -1 for slots not counted
};

// The mission a story step plays; -1 for a step that does not exist.
int32_t StoryStepMission(int32_t step);
int32_t StoryStepCount();
// The current story step, -1 when none.
int32_t CurrentStoryStep();

// Rewards of the step's mission at the level (the map passes level 0).
StoryStepRewards GetStoryStepRewards(int32_t step, int32_t level);
// -1, 0 or 1 by the entry's kind; a card with rewards of its own shows those instead (-1).
int32_t GetChallengeState(const MissionReward& entry, int32_t* gems, int32_t* belief, int32_t* followers);

// The challenge dialog's reward icons, tints and multiplier for the current mission and level.
struct ChallengePanelState {
  uint32_t tints[4];
  int32_t iconCodes[4];
  char multiplierText[16];
  float multiplierIconU, multiplierIconV;
  float layoutOffset;
};
const ChallengePanelState& GetChallengePanel();
void UpdateChallengePanel(float frameTime, int32_t layout);

// Draws the story map at the alpha (0..1).
void DrawStoryEventPanel(float alpha);

// ---- story messages --------------------------------------------------------------------------------
void ComputeStoryMessageTimes();
float StoryMessageStart(int32_t row);
float StoryMessagesTotal();
bool IsStoryTextDone();
void UpdateStoryMessageState();
bool IsStoryMessageShowing();
bool IsStoryMessageRunning();
// The "Sender" of the current step's last message that has one becomes the name invitations show
// (the opponent's name), then the temple the story started at places the mission's event
// (Temple::PlaceMissionEvent), which offers the mission.
void ApplyStoryLevel();
// The mission is offered: every temple places the current mission's event (only a story temple
// acts, and its event record becomes the current mission and asks for the invitation).
void BeginMissionPrompt();
const char* StorySenderName();
bool IsAnyDialogGroupOpen();
bool IsPowerPanelOpen();
// ResetStoryState: level/level_neighbours.h.
void ResetPanelFades();

// The main temple's request, made when the story temple is tapped: pending, the temple's pool
// index and the request's running time (a negative time given keeps the running time).
struct MainTempleRequest {
  bool pending;
  int32_t temple;
  double elapsedSeconds;
};
void RequestMainTempleScreen(int32_t temple, double elapsedSeconds);
