/*
 * Drives the battle bar clip from the world's state. The movie registers its clip first; after
 * that, each update takes a pending show or hide request once the running animation is over, and
 * while the bar is shown it sends on scores and countdown. The free functions read the kind,
 * scores and time from the global world and cope with there being none. Scores are compared with
 * the last ones sent, so the movie is called when a number changes and not every frame.
 */
#include "hud/battle_bar.h"

#include <cmath>
#include <cstring>

#include "frame/game_log.h"
#include "frame/world.h"
#include "frame/world_update_state.h"
#include "hud/hud_values.h"

namespace {

// Indexed by BattleKind, so the order has to follow the enum.
constexpr BattleKindInfo kKinds[] = {
    {"RACE", "Grow the larger population in the time limit.", false},
    {"BATTLE", "Destroy the enemy civilisation in the time limit.", false},
    {"FLAG", "Send your Followers to mine more Gems than the enemy civilisation in the time limit.", true},
};
constexpr BattleKindInfo kBadKind = {"BATTLE", "BAD BATTLE TYPE", false};
constexpr const char* kTitle = "Objective";

// Null without a world or when the mission number lies outside the map table, so each caller has
// to test for it.
const MapInfo* currentLevel() {
  if (!G || G->missionMap < 0 || G->missionMap >= MAP_INFO_COUNT) return nullptr;
  return &G->mapInfo[G->missionMap];
}

// A score the movie and the balance can take: a count is never below 0.
int32_t score(int32_t n) { return n > 0 ? n : 0; }

// The record the level's end wrote, once it has ended: the world runs on behind the results panel,
// and its counts with it, while the match's figures are the ones its end was decided on.
const MissionProgress* endRecord() {
  const MapInfo* level = currentLevel();
  // The finished map has to be the current one too, or the record of another level could be taken
  // for this match's. Without a match the caller falls back to the live counts.
  if (!level || !GetWorldUpdateView().levelFinished || G->lastFinishedMissionMap != G->missionMap) return nullptr;
  const int32_t difficulty = G->difficulty >= 0 && G->difficulty < DIFFICULTY_COUNT ? G->difficulty : 0;
  return &level->progress[difficulty];
}

}  // namespace

const BattleKindInfo& GetBattleKindInfo(int32_t kind) {
  return kind >= BATTLE_KIND_RACE && kind <= BATTLE_KIND_FLAG ? kKinds[kind] : kBadKind;
}

int32_t GetBattleKind() {
  const MapInfo* level = currentLevel();
  // The mode is passed on as the level has it, without a range check; GetBattleKindInfo answers
  // for values outside the enum.
  return level ? level->mode : BATTLE_KIND_RACE;
}

void GetBattleScores(int32_t* left, int32_t* right) {
  *left = *right = 0;
  if (!G) return;
  // Gem matches read the totems' own counts, already ordered by side, so neither the end record
  // nor the swap below applies.
  if (GetBattleKindInfo(GetBattleKind()).gems) {
    *left = score(G->totems[0].matchGems);
    *right = score(G->totems[1].matchGems);
    return;
  }
  // The world keeps the local side's count and the other side's; player 0 stands on the left.
  const MissionProgress* ended = endRecord();
  const int32_t own = score(ended ? ended->endFollowers : G->populationCount);
  const int32_t other = score(ended ? ended->endEnemyFollowers : G->enemyPopulationCount);
  // Own and other are seen from the local player. With own 30, other 12 and allegiance 1, the left
  // shows 12 and the right 30, so both players see the same bar.
  const bool localIsFirst = G->playerAllegiance == 0;
  *left = localIsFirst ? own : other;
  *right = localIsFirst ? other : own;
}

uint32_t GetBattleCountdownSeconds() {
  const MapInfo* level = currentLevel();
  if (!level || !G) return 0;
  const int32_t difficulty = G->difficulty >= 0 && G->difficulty < DIFFICULTY_COUNT ? G->difficulty : 0;
  const int32_t limit = level->time[difficulty];
  // A limit of -1 means the match has none, whatever the clock holds.
  if (limit == -1) return 0;
  const float clock = G->levelTimeLeft;
  // A clock of exactly -1 has not started, so the full limit is shown: 600 with a limit of 600.
  // Once it runs, 59.9 shows as 59.
  if (clock == -1.0f) return limit > 0 ? static_cast<uint32_t>(limit) : 0;
  // A clock past its end (or not a number) shows 0 rather than wrapping.
  if (!(clock > 0.0f)) return 0;
  // 4294967040 is the largest float below 2^32; converting a float beyond the range of uint32_t is
  // undefined.
  return clock < 4294967040.0f ? static_cast<uint32_t>(clock) : 4294967040u;
}

void BattleBarController::OnCommand(movie::Movie*, const char* name, const movie::Value* args, uint32_t argCount) {
  // The shape has to hold before args[0] is read as a string; Register checks again because it
  // needs a second argument.
  if (!HudCallHasShape(name, args, argCount, "s*")) return;
  const char* command = args[0].GetString();
  LogPrint(LOG_FLASH, "MultiplayerController:: Recieved Flash Callback: %s", command);
  if (std::strcmp(command, "Register") == 0) {
    if (HudCallHasShape(name, args, argCount, "sc")) Register(args[1]);
  } else {
    LogPrint(LOG_FLASH, "FLASH:: %s: command %s ignored", Name(), command);
  }
}

void BattleBarController::Register(const movie::Value& barClip) {
  registered = true;
  clip = barClip;
  leftPopulation.Bind(HudMemberPath(clip, {"txt_LeftPop", "content"}));
  rightPopulation.Bind(HudMemberPath(clip, {"txt_RightPop", "content"}));
  leftIcon = HudMemberPath(clip, {"obj_LeftIcon"});
  rightIcon = HudMemberPath(clip, {"obj_RightIcon"});
  objective = HudMemberPath(clip, {"txt_Objective"});
  title.Bind(HudMemberPath(objective, {"txt_BattleTitle", "content"}));
  content.Bind(HudMemberPath(objective, {"txt_BattleContent", "content"}));
  countdown.Bind(HudMemberPath(clip, {"obj_timer"}));
}

void BattleBarController::SetupBattle() {
  title.SetText(kTitle);
  const BattleKindInfo& kind = GetBattleKindInfo(GetBattleKind());
  if (leftIcon.IsObject()) leftIcon.GotoAndStop(kind.iconLabel);
  if (rightIcon.IsObject()) rightIcon.GotoAndStop(kind.iconLabel);
  content.SetText(kind.objective);
  // Set together with the zeros sent to the movie. If these kept their old values, a score equal
  // to the old one would not be sent and the bar would stay at 0.
  lastLeft = lastRight = 0;
  HudInvoke(clip, "Set_LeftScore", {movie::Value(0)});
  HudInvoke(clip, "Set_RightScore", {movie::Value(0)});
}

void BattleBarController::Update(float dt) {
  if (!registered) {
    LogPrint(LOG_FLASH, "BattleBarController: Updating but not initialized!");
    return;
  }
  tween.Update(dt);
  // While the tween runs the request stays stored, and a later one replaces it.
  if (!tween.IsRunning() && requestedState != 0) {
    const int32_t request = requestedState;
    // Cleared before it is judged, so a request that doesn't fit the state, such as hiding a
    // hidden bar, is dropped and not tried again every frame.
    requestedState = 0;
    tween.Reset();
    if (state == 1 && request == 1) {
      HudInvoke(clip, "ANIM_Hide");
      HudShowClip(clip, false);
      state = 0;
      tween.Start(BATTLE_BAR_STEP_SECONDS);
    } else if (state == 0 && request == 2) {
      HudInvoke(clip, "ANIM_Show");
      HudShowClip(clip, true);
      state = 1;
      tween.Start(BATTLE_BAR_STEP_SECONDS);
      // Runs before UpdateScores in the same update, so the real scores follow the zeros at once.
      SetupBattle();
    }
  }
  if (state != 1) return;
  UpdateScores();
  UpdateCountdown();
}

void BattleBarController::UpdateScores() {
  int32_t left = 0, right = 0;
  GetBattleScores(&left, &right);
  bool changed = false;
  if (left != lastLeft) {
    lastLeft = left;
    HudInvoke(clip, "Set_LeftScore", {movie::Value(left)});
    changed = true;
  }
  if (right != lastRight) {
    lastRight = right;
    HudInvoke(clip, "Set_RightScore", {movie::Value(right)});
    changed = true;
  }
  if (!changed) return;
  // Both sides down to nothing leaves no ratio to show: the bar stands even rather than 0 / 0.
  const float sum = static_cast<float>(static_cast<uint32_t>(left)) + static_cast<float>(static_cast<uint32_t>(right));
  const float balance = sum > 0.0f ? static_cast<float>(static_cast<uint32_t>(left)) / sum : 0.5f;
  HudInvoke(clip, "Set_BattlePercent", {movie::Value(static_cast<double>(balance))});
}

void BattleBarController::UpdateCountdown() { countdown.SetSeconds(GetBattleCountdownSeconds(), 0); }
