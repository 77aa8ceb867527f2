// The challenge dialog and the reward labels: two pieces of the sprite GUI that read the mission
// records of the level data. The dialog is shown before a challenge level starts: the player picks
// how many followers to take (between the level's lower and upper values) with a slider while a
// countdown runs; when it runs out the world is saved and the level starts in mode 1. The reward
// labels name what each reward slot of a mission's level gives, for the multiplayer hub.
//
// A mission's level has four reward slots; how many count is the number of set slots plus the
// whole part of the "Increase_MP_Rewards" upgrade less one, never more than the four there are
// (an upgrade above 1 must not read or write past them). A level whose lower and upper values are
// equal shows full bars and a reach of 1: nothing divides by their difference then.
//
// The mission records are the world's map records (CurrentMission is G->missionMap, CurrentLevel
// G->difficulty; LevelStart and LevelEnd the level's minimum and maximum followers; LevelChoice
// its result slot's starting followers). Its current value and its level multipliers come from
// the level data through gui_neighbours.h.
//
// Application thread only.
#pragma once
#include <cstddef>
#include <cstdint>

struct MissionReward;

constexpr int32_t REWARD_SLOTS = 4;
constexpr size_t REWARD_LABEL_SIZE = 64;  // bytes of each label buffer FormatRewardSlotLabels fills
constexpr float CHALLENGE_BAR_BASE = 0.75f;  // HUD units of an empty bar
constexpr float CHALLENGE_BAR_SPAN = 2.75f;  // 3.5 - 0.75: what a full bar adds
constexpr float CHALLENGE_BAR_RIGHT = 2.5f;
constexpr float CHALLENGE_SLIDER_PER_UNIT = 0.005f;
constexpr uint32_t CHALLENGE_TIMER_TINT = 0xFFAAAAAAu;
constexpr uint32_t SOUND_SLIDER_TICK = 0x0A7AD6BEu;
constexpr int32_t CHALLENGE_LOST_PROMPT = 1;
constexpr int32_t CHALLENGE_LABEL_SIZE = 48;

struct ChallengeState {
  uint8_t ChallengeActive;
  float ChallengeTimer;   // seconds
  float ChallengeSlider;  // 0..1
  float Reach;            // how far the slider may go: 1 at start
  char title[CHALLENGE_LABEL_SIZE];
  char minText[CHALLENGE_LABEL_SIZE];
  char maxText[CHALLENGE_LABEL_SIZE];
  char currentText[CHALLENGE_LABEL_SIZE];
  char choiceText[CHALLENGE_LABEL_SIZE];
  float currentLength;  // HUD units of the two bars
  float choiceLength;
  float currentLabelOffset;  // the bars' labels follow their left ends
  float choiceLabelOffset;
  // Where this frame's update placed the countdown and what it shows; the submission draws it
  // after the elements, so it stands over the dialog's rows. Cleared by every update that places
  // none.
  uint8_t countdownShown;
  float countdownX;  // HUD units, anchored at the screen's top-left
  float countdownY;
  float countdownSeconds;
};
extern ChallengeState gChallenge;

// ---- the mission records ---------------------------------------------------------------------------
int32_t CurrentMission();
int32_t CurrentLevel();
// The level's four reward entries; null for a mission or level that does not exist.
const MissionReward* MissionRewards(int32_t mission, int32_t level);
int32_t MissionLevelStart(int32_t mission, int32_t level);
int32_t MissionLevelEnd(int32_t mission, int32_t level);
// The chosen value of the level's result slot; null for a mission or level that does not exist.
int32_t* MissionLevelChoice(int32_t mission, int32_t level);
// The mission's current value, which the challenge bar sets between the level's minimum and
// maximum followers: the followers the local player has now (0 for a mission that does not exist).
int32_t GetMissionCurrentValue(int32_t mission);
// The level's reward multiplier: the mission data carries none, so the harder the level the more
// it multiplies (easy 1, medium 2, hard 3); 0 for a mission or level that does not exist.
int32_t GetMissionLevelMultiplier(int32_t mission, int32_t level);
// The mission's position, where the story temple that anchors it stands.
void SetMissionPosition(int32_t mission, float x, float y, float z);
// 0 until the "Increase_MP_Rewards" upgrade is held, then its value.
float RewardEntryBonus();
// Set slots + trunc(RewardEntryBonus) - 1, within 0..4.
int32_t CountedRewardSlots(const MissionReward* entries);
// (value - start) / (end - start), at most 1, and 1 when start and end are equal.
float ChallengeFraction(int32_t value, int32_t start, int32_t end);

// ---- the dialog ------------------------------------------------------------------------------------
// Opens the dialog for the current mission with the countdown's seconds.
void OpenChallengeDialog(float seconds);
// Once a frame (the GUI's update calls it): while ChallengeActive, the dialog's frame and the
// countdown's place; otherwise it only forgets the countdown's place, so none is drawn.
void UpdateChallengeDialog(float frameTime);
// The submission's part: the countdown the update placed this frame (nothing when it placed none),
// at the dialog's visibility. It steps no fade of its own, so the dialog's group eases alone.
void DrawChallengeCountdown();
// GO: the countdown ends now, so the next update starts the mission.
void CloseChallengeDialog();
// The challenge given up: nothing starts, no followers are taken and the dialog fades out; the
// story's invitation stays on offer. A dialog whose group is closed (its "x") ends so at its next
// update.
void EndChallenge();
// The slider's drag (dy in screen units; dx is not used): moves within 0..Reach and ticks when the
// chosen value changes.
void DragLevelSlider(float dx, float dy);

// ---- reward labels ---------------------------------------------------------------------------------
// Fills four buffers of REWARD_LABEL_SIZE bytes with the labels of the level's counted slots; the
// rest are emptied. A missing mission or level empties all four.
void FormatRewardSlotLabels(int32_t mission, int32_t entry, char* labels[4]);
