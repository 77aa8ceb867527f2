/*
 * Runs the follower challenge before a level and builds the text for reward slots. The two halves
 * share only the bounds-checked accessors over the world's map records. Opening sets gChallenge
 * and the dialog group's target; each frame the update then checks for a closed dialog or too few
 * followers, limits the slider, fills the texts and bar shapes, writes the choice into the level's
 * record and runs the countdown down. A countdown at zero saves and starts the mission. Drawing
 * only reads what the last update placed, so it has to come after it.
 */
#include "gui/challenge_dialog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "frame/boot_data.h"
#include "frame/frame_state.h"
#include "frame/game_reset.h"
#include "frame/svc_gui.h"
#include "frame/svc_multiplayer.h"
#include "frame/svc_online.h"
#include "render/sound.h"
#include "frame/world.h"
#include "gui/gui_effects.h"
#include "gui/gui_frame.h"
#include "gui/gui_neighbours.h"
#include "gui/gui_tables.h"
#include "gui/menu_state.h"
#include "gui/story_map.h"
#include "hud/hud_coords.h"
#include "level/level_start.h"
#include "multiplayer/prompt_dialogs.h"
#include "settlements/cards.h"

namespace {

// The first two index GuiShapes, the label rows index GuiElements and the last indexes GuiGroups.
constexpr int32_t kCurrentBarShape = 102;
constexpr int32_t kChoiceBarShape = 103;
constexpr int32_t kCurrentLabelRow = 88;
constexpr int32_t kChoiceLabelRow = 90;
constexpr int32_t kPowerBarGroup = 12;

// Reach starts at 1 because DragLevelSlider clamps to it: from a zeroed state, a drag made before
// the first update would be pinned at 0.
ChallengeState initialChallenge() {
  ChallengeState s{};
  s.Reach = 1.0f;
  return s;
}

// Also detaches the two label rows from gChallenge's offsets; the next update that gets as far as
// the bars attaches them again.
void resetChallenge() {
  gChallenge = initialChallenge();
  GuiElements[kCurrentLabelRow].xOffset = nullptr;
  GuiElements[kChoiceLabelRow].xOffset = nullptr;
}
GAME_RESET_HOOK(ChallengeDialog, resetChallenge);

// The one bounds check behind the mission accessors: null without a world or for a mission outside
// the table, which they turn into 0 or null.
MapInfo* record(int32_t mission) {
  if (!G || mission < 0 || mission >= MAP_INFO_COUNT) return nullptr;
  return &G->mapInfo[mission];
}
bool validLevel(int32_t level) { return level >= 0 && level < DIFFICULTY_COUNT; }

// A bar's shape grows leftwards from CHALLENGE_BAR_RIGHT: its first vertex pair at the left end,
// its last at the right, the pairs between spread evenly.
void shapeBar(int32_t shape, float length) {
  GuiShape& s = GuiShapes[shape];
  const int32_t pairs = s.count / 2;
  // A single pair would make the divisor pairs - 1 zero.
  if (pairs < 2) return;
  GuiVertex* poses[2] = {s.hiddenPose, s.shownPose};
  for (GuiVertex* pose : poses) {
    if (!pose) continue;
    for (int32_t p = 0; p < pairs; ++p) {
      // With length 3.5 and three pairs, x runs -1, 0.75, 2.5. Both poses get the same x values,
      // so the bar keeps its length whichever pose is shown; y is left alone.
      const float x = CHALLENGE_BAR_RIGHT - length + length * static_cast<float>(p) / static_cast<float>(pairs - 1);
      pose[2 * p].x = x;
      pose[2 * p + 1].x = x;
    }
  }
}

// Unlike EndChallenge, this closes the related panels as well and tells the player through a hub
// prompt.
void loseChallenge() {
  gChallenge.ChallengeActive = 0;
  gChallenge.ChallengeTimer = 0.0f;
  for (int32_t g : {GUI_GROUP_CHALLENGE, GUI_GROUP_POWER_INFO, GUI_GROUP_MENU_PANEL, GUI_GROUP_PROMPT})
    GuiGroups[g].target = 0.0f;
  ResetPanelFades();
  ShowOrQueueHubPrompt(CHALLENGE_LOST_PROMPT);
}

// Maps the slider to a whole follower count, dropping the fraction: 10 to 25 at 0.5 gives 10 +
// trunc(7.5) = 17. Doubles hold every int32 exactly and keep the subtraction from overflowing; the
// clamp keeps the final cast in range.
int32_t choiceOf(int32_t start, int32_t end, float slider) {
  const double span = static_cast<double>(end) - static_cast<double>(start);
  const double v = static_cast<double>(start) + std::trunc(span * static_cast<double>(slider));
  return static_cast<int32_t>(std::clamp(v, -2147483648.0, 2147483647.0));
}

// The first match wins: advance card, gems, belief, followers, then the card's name from the
// reward table. A card without rewards data (-1) leaves the buffer as it was, so the caller has to
// empty it first.
void cardLabel(uint32_t card, char* out) {
  int32_t gems = 0, belief = 0, followers = 0;
  if (GetCardRewards(card, &gems, &belief, &followers) == -1) return;
  if (card == RandomAdvanceCard()) {
    std::snprintf(out, REWARD_LABEL_SIZE, "Advance Card");
  } else if (gems >= 1) {
    std::snprintf(out, REWARD_LABEL_SIZE, gems == 1 ? "%d Gem" : "%d Gems", gems);
  } else if (belief > 0) {
    std::snprintf(out, REWARD_LABEL_SIZE, "%d Belief", belief);
  } else if (followers > 0) {
    std::snprintf(out, REWARD_LABEL_SIZE, followers == 1 ? "%d Follower" : "%d Followers", followers);
  } else {
    const char* name = "";
    for (const RewardRow& row : gBootTables.rewards)
      if (row.unlock == card && row.name) {
        name = row.name;
        break;
      }
    std::snprintf(out, REWARD_LABEL_SIZE, "%s", name);
  }
}

}  // namespace

// GuiElements rows hold pointers to the label offsets in here, so the object has to stay at one
// address while the GUI runs.
ChallengeState gChallenge = initialChallenge();

// ---- the mission records ---------------------------------------------------------------------------

int32_t CurrentMission() { return G ? G->missionMap : -1; }
int32_t CurrentLevel() { return G ? G->difficulty : 0; }

const MissionReward* MissionRewards(int32_t mission, int32_t level) {
  MapInfo* info = record(mission);
  return info && validLevel(level) ? info->rewards[level] : nullptr;
}
int32_t MissionLevelStart(int32_t mission, int32_t level) {
  MapInfo* info = record(mission);
  return info && validLevel(level) ? info->minFollowers[level] : 0;
}
int32_t MissionLevelEnd(int32_t mission, int32_t level) {
  MapInfo* info = record(mission);
  return info && validLevel(level) ? info->maxFollowers[level] : 0;
}
int32_t* MissionLevelChoice(int32_t mission, int32_t level) {
  MapInfo* info = record(mission);
  return info && validLevel(level) ? &info->progress[level].startFollowers : nullptr;
}

// The mission only decides whether there is a value at all; the count is the same for every valid
// mission.
int32_t GetMissionCurrentValue(int32_t mission) { return record(mission) ? G->populationCount : 0; }

int32_t GetMissionLevelMultiplier(int32_t mission, int32_t level) {
  return record(mission) && validLevel(level) ? level + 1 : 0;
}

void SetMissionPosition(int32_t mission, float x, float y, float z) {
  MapInfo* info = record(mission);
  if (!info) return;
  info->position[0] = x;
  info->position[1] = y;
  info->position[2] = z;
}

float RewardEntryBonus() {
  const float v = G ? G->upgradeFactors[UPGRADE_MP_REWARDS] : 0.0f;
  return std::isfinite(v) ? v : 0.0f;
}

int32_t CountedRewardSlots(const MissionReward* entries) {
  if (!entries) return 0;
  int32_t set = 0;
  for (int32_t i = 0; i < REWARD_SLOTS; ++i) set += entries[i].kind != 0;
  // Limiting the bonus before the cast keeps a huge value from overflowing the integer; 8 either
  // way is already enough to reach both ends of 0..4. Three set slots with a bonus of 1.5 count 3
  // + 1 - 1 = 3.
  const float bonus = std::clamp(std::trunc(RewardEntryBonus()), -8.0f, 8.0f);
  return std::clamp(set + static_cast<int32_t>(bonus) - 1, 0, REWARD_SLOTS);
}

// Only the top is limited: 15 in 10..30 gives 0.25, while a value below start comes out negative
// when end is the larger.
float ChallengeFraction(int32_t value, int32_t start, int32_t end) {
  if (start == end) return 1.0f;
  const double f = (static_cast<double>(value) - start) / (static_cast<double>(end) - start);
  return static_cast<float>(std::min(f, 1.0));
}

// ---- the dialog ---------------------------------------------------------------------------------------

void OpenMissionChallenge() { OpenChallengeDialog(GUI_CHALLENGE_PANEL_SECONDS); }

void OpenChallengeDialog(float seconds) {
  gChallenge.ChallengeActive = 1;
  // A non-finite or negative time becomes 0, which makes the next update start the mission unless
  // it ends the challenge first. The slider keeps its earlier position.
  gChallenge.ChallengeTimer = std::isfinite(seconds) ? std::max(seconds, 0.0f) : 0.0f;
  GuiGroups[GUI_GROUP_CHALLENGE].target = 1.0f;
}

// ChallengeActive stays set on purpose: the update needs it to reach the start of the mission,
// whereas EndChallenge clears it so that nothing starts.
void CloseChallengeDialog() { gChallenge.ChallengeTimer = 0.0f; }

void EndChallenge() {
  gChallenge.ChallengeActive = 0;
  gChallenge.ChallengeTimer = 0.0f;
  GuiGroups[GUI_GROUP_CHALLENGE].target = 0.0f;
}

void UpdateChallengeDialog(float frameTime) {
  ChallengeState& c = gChallenge;
  // Cleared before the early returns, so a frame that ends or loses the challenge draws no
  // countdown.
  c.countdownShown = 0;
  if (!c.ChallengeActive) return;
  // Whatever closed the dialog (its "x" closes its group as any panel's does) ended the challenge:
  // a countdown left running behind a closed dialog started the mission no one had chosen.
  if (GuiGroups[GUI_GROUP_CHALLENGE].target == 0.0f) {
    EndChallenge();
    return;
  }
  const int32_t mission = CurrentMission(), level = CurrentLevel();
  const int32_t start = MissionLevelStart(mission, level), end = MissionLevelEnd(mission, level);
  const int32_t P = G ? G->populationCount : 0;
  // The count is checked every frame, so followers lost while the dialog is open can still lose
  // the challenge. Past this point P is above start.
  if (P <= start) {
    loseChallenge();
    return;
  }
  c.Reach = P >= end ? 1.0f : ChallengeFraction(P, start, end);
  // With 20 followers in a 10..30 level Reach is 0.5, so a slider at 0.8 drops to 0.5 and the
  // choice to 20. It does not climb back when followers return.
  if (c.ChallengeSlider > c.Reach) c.ChallengeSlider = c.Reach;

  const MapInfo* info = record(mission);
  std::snprintf(c.title, sizeof c.title, "%s", info ? info->name : "");
  std::snprintf(c.minText, sizeof c.minText, "%dx \nmin", start);
  std::snprintf(c.maxText, sizeof c.maxText, "%dx \nmax", end);
  gGuiBindings.challengeTitle = c.title;
  gGuiBindings.challengeMinText = c.minText;
  gGuiBindings.challengeMaxText = c.maxText;

  const int32_t value = mission >= 0 ? GetMissionCurrentValue(mission) : 0;
  // A fraction of 0.5 gives 0.75 + 2.75 * 0.5 = 2.125 HUD units, and the label moves left by the
  // same amount.
  c.currentLength = CHALLENGE_BAR_BASE + CHALLENGE_BAR_SPAN * ChallengeFraction(value, start, end);
  shapeBar(kCurrentBarShape, c.currentLength);
  c.currentLabelOffset = -c.currentLength;
  std::snprintf(c.currentText, sizeof c.currentText, "%dx", value);
  gGuiBindings.challengeOwnCount = c.currentText;
  GuiElements[kCurrentLabelRow].xOffset = &c.currentLabelOffset;

  const int32_t choice = choiceOf(start, end, c.ChallengeSlider);
  // Written every frame, so the record already holds the choice when SaveAndStartMission runs;
  // DragLevelSlider also compares against it.
  if (int32_t* slot = MissionLevelChoice(mission, level)) *slot = choice;
  c.choiceLength = CHALLENGE_BAR_BASE + CHALLENGE_BAR_SPAN * ChallengeFraction(choice, start, end);
  shapeBar(kChoiceBarShape, c.choiceLength);
  c.choiceLabelOffset = -c.choiceLength;
  std::snprintf(c.choiceText, sizeof c.choiceText, "%dx", choice);
  gGuiBindings.challengeEnemyCount = c.choiceText;
  GuiElements[kChoiceLabelRow].xOffset = &c.choiceLabelOffset;

  UpdateChallengePanel(frameTime, 1);
  // A visible message box holds the countdown. Stopping at exactly 0 is what lets the test below
  // compare for equality.
  if (!IsMessageBoxVisible()) c.ChallengeTimer = std::max(0.0f, c.ChallengeTimer - frameTime);
  c.countdownX = ScreenToHudX(0.68f * gFrame.ScreenWidth, 0.0f) * 0.5f;
  c.countdownY = ScreenToHudY(0.21f * gFrame.ScreenHeight, 0.0f) * 0.5f;
  c.countdownSeconds = c.ChallengeTimer;
  c.countdownShown = 1;
  if (c.ChallengeTimer != 0.0f) return;
  // Cleared before the start, so the next update returns at once and cannot start the mission a
  // second time.
  c.ChallengeActive = 0;
  for (int32_t g : {GUI_GROUP_CHALLENGE, kPowerBarGroup, GUI_GROUP_RIGHT_PANEL}) GuiGroups[g].target = 0.0f;
  SaveAndStartMission();
}

void DrawChallengeCountdown() {
  const ChallengeState& c = gChallenge;
  if (!c.countdownShown) return;
  // At the dialog's own visibility, on a copy: had the countdown stepped group 19's visibility as
  // its fade state, it would hold a closing dialog up against the group's easing.
  float shown = std::clamp(GuiGroups[GUI_GROUP_CHALLENGE].visibility, 0.0f, 1.0f);
  DrawCountdown(c.countdownX, c.countdownY, 0.0f, 0.0f, c.countdownSeconds, 1, &shown, 0.0f, CHALLENGE_TIMER_TINT,
                2.0f);
}

void DragLevelSlider(float, float dy) {
  ChallengeState& c = gChallenge;
  if (!std::isfinite(dy)) return;
  // A positive dy lowers the slider: 100 units take off 0.5. The inner max keeps the upper bound
  // from falling below the lower one, which std::clamp does not allow.
  c.ChallengeSlider = std::clamp(c.ChallengeSlider - CHALLENGE_SLIDER_PER_UNIT * dy, 0.0f, std::max(c.Reach, 0.0f));
  const int32_t mission = CurrentMission(), level = CurrentLevel();
  // The record still holds the last update's choice, so small moves that round to the same
  // follower count stay silent.
  const int32_t picked =
      choiceOf(MissionLevelStart(mission, level), MissionLevelEnd(mission, level), c.ChallengeSlider);
  const int32_t* choice = MissionLevelChoice(mission, level);
  if (!choice || picked != *choice) SoundPostEvent(SOUND_SLIDER_TICK, nullptr, 0, SOUND_ONESHOT_OBJECT, 0);
}

// ---- reward labels --------------------------------------------------------------------------------------

void FormatRewardSlotLabels(int32_t mission, int32_t entry, char* labels[4]) {
  if (!labels) return;
  // All the buffers are emptied first, because slots past the count, unknown kinds and cards
  // without rewards data write nothing later.
  for (int32_t i = 0; i < REWARD_SLOTS; ++i)
    if (labels[i]) labels[i][0] = '\0';
  const MissionReward* slots = MissionRewards(mission, entry);
  // Null entries count as 0, so the loop never reads through a null slots pointer.
  const int32_t n = CountedRewardSlots(slots);
  for (int32_t i = 0; i < n; ++i) {
    char* out = labels[i];
    if (!out) continue;
    switch (slots[i].kind) {
      case 1:
        cardLabel(slots[i].cardHash, out);
        break;
      case 2:
        std::snprintf(out, REWARD_LABEL_SIZE, "Base Card");
        break;
      case 3:
        std::snprintf(out, REWARD_LABEL_SIZE, "Element Card");
        break;
      case 5:
        std::snprintf(out, REWARD_LABEL_SIZE, "Non-base Card");
        break;
      case 6:
        std::snprintf(out, REWARD_LABEL_SIZE, "Random Card");
        break;
      // An unset or unlisted kind keeps its empty label but still uses up one of the counted
      // places.
      default:
        break;
    }
  }
}
