#include "hud/results_panel.h"

#include <algorithm>
#include <cstring>

#include "frame/game_log.h"
#include "frame/frame_state.h"
#include "frame/game_reset.h"
#include "frame/svc_hud.h"
#include "frame/svc_online.h"
#include "frame/seam_recorder.h"
#include "frame/svc_world_update.h"
#include "frame/world.h"
#include "gui/challenge_dialog.h"
#include "gui/gui_neighbours.h"
#include "gui/story_map.h"
#include "hud/card_picks.h"
#include "hud/hud_manager.h"
#include "hud/hud_values.h"
#include "level/level_start.h"
#include "multiplayer/match_state.h"
#include "level/progress_chunks.h"

MissionProgressList gMissionProgress;

namespace {

constexpr const char* kRaceText = "Grow the larger population in the time limit.";
constexpr const char* kArmageddonText = "Destroy the enemy civilisation in the time limit.";
constexpr const char* kPointCaptureText =
    "Send your Followers to mine more Gems than the enemy civilisation in the time limit.";
constexpr const char* kBadTypeText = "BAD BATTLE TYPE";
constexpr const char* kLastManText = "Last Man Standing";

void resetMissionProgress() {
  gMissionProgress.listedMissions = 0;
  for (int i = 0; i < MISSION_PROGRESS_ENTRIES; ++i) gMissionProgress.entries[i] = MissionProgressEntry{false, i, 0};
}
GAME_RESET_HOOK(MissionProgress, resetMissionProgress);

bool validMission(int32_t mission) { return G && mission > 0 && mission < MAP_INFO_COUNT; }
int32_t complexity() { return G ? std::clamp(G->difficulty, 0, DIFFICULTY_COUNT - 1) : 0; }

// Noted for the game's tests, which cannot see the followers once the home world has started.
void removeFollowers(int32_t count) {
  SeamNote("RemoveFollowers", count);
  TakeFollowersAway(count);
}

// The movie takes the values as unsigned: a count past 2^31 must not turn negative on the way.
void setCount(HudTextField& field, uint32_t value) {
  HudNumberText::SetCapped(field, static_cast<int32_t>(value), false);
}

}  // namespace

// ---- the mission progress list ----------------------------------------------------------------------

void RebuildMissionList() {
  resetMissionProgress();
  if (!G) return;
  MissionProgressList& list = gMissionProgress;
  for (int32_t id = 0; id < MAP_INFO_COUNT && list.listedMissions < MISSION_PROGRESS_ENTRIES; ++id) {
    const MapInfo& info = G->mapInfo[id];
    if (!info.present || info.missionType != 1) continue;
    MissionProgressEntry& entry = list.entries[list.listedMissions];
    entry.listed = true;
    entry.missionIndex = id;
    entry.position = list.listedMissions;
    ++list.listedMissions;
  }
}

bool IsMissionDone(int32_t position) {
  return position >= 0 && position < MISSION_PROGRESS_ENTRIES && GetMissionCompletedFlags()[position] != 0;
}

void MarkMissionDone(int32_t mission) {
  for (int32_t i = 0; i < gMissionProgress.listedMissions; ++i) {
    if (!gMissionProgress.entries[i].listed || gMissionProgress.entries[i].missionIndex != mission) continue;
    GetMissionCompletedFlags()[i] = 1;
    ResetStoryState();
  }
}

int32_t FindCurrentMission() {
  int32_t scripted = 0;
  if (SeamOverride("FindCurrentMission", &scripted)) return scripted;
  for (int32_t i = 0; i < gMissionProgress.listedMissions; ++i)
    if (gMissionProgress.entries[i].listed && !IsMissionDone(i)) return i;
  return -1;
}

int32_t GetListedMission(int32_t position) {
  if (position < 0 || position >= gMissionProgress.listedMissions || !gMissionProgress.entries[position].listed)
    return -1;
  return gMissionProgress.entries[position].missionIndex;
}

int32_t GetMissionCount() {
  int32_t scripted = 0;
  if (SeamOverride("GetMissionCount", &scripted)) return scripted;
  return gMissionProgress.listedMissions;
}

// The story temple's label names the mission it offers next; with every mission done it names none.
const char* GetCurrentMissionTitle() {
  const int32_t mission = GetListedMission(FindCurrentMission());
  if (!G || mission < 0 || mission >= MAP_INFO_COUNT) return "";
  return G->mapInfo[mission].name;
}

// The level's end calls this once it has stored a battle's results.
void HudScrapbookMissionFinished(int32_t map) {
  SeamNote("HudScrapbookMissionFinished", map);
  const MapInfo* info = validMission(map) ? &G->mapInfo[map] : nullptr;
  LogPrint(LOG_FLASH, "Scrapbook: told of mission %d (%s), %s", map, info ? info->name : "",
           info && info->progress[complexity()].won ? "won" : "lost");
  if (gFrame.Hud) gFrame.Hud->results.RequestShow();
}

// ---- the panel --------------------------------------------------------------------------------------

MultiplayerResultsPanel::MultiplayerResultsPanel() : HudPanel("MultiplayerResultsPanel") {
  tween.duration = RESULTS_STEP_SECONDS;
}

void MultiplayerResultsPanel::Reset() { RebuildMissionList(); }

void MultiplayerResultsPanel::OnCommand(movie::Movie*, const char* name, const movie::Value* args,
                                        uint32_t argCount) {
  if (!HudCallHasShape(name, args, argCount, "s*")) return;
  LogPrint(LOG_FLASH, "MultiplayerController:: Recieved Flash Callback: %s", name);
  const char* command = args[0].GetString();
  if (std::strcmp(command, "Register") == 0) {
    if (HudCallHasShape(name, args, argCount, "sc*")) Register(args[1]);
  } else if (std::strcmp(command, "Rewards Clicked") == 0 || std::strcmp(command, "Back Clicked") == 0) {
    FinishBattle();
  }
}

void MultiplayerResultsPanel::Register(const movie::Value& panelClip) {
  registered = true;
  clip = panelClip;
  const movie::Value wrapper = HudMemberOf(clip, "mov_Wrapper");
  description.BindMember(HudMemberOf(wrapper, "txt_Description"), "content");
  const movie::Value columns = HudMemberOf(wrapper, "mov_ColumnsWrapper");
  blueCurrent.BindMember(HudMemberOf(columns, "txt_BlueCur"), "content");
  blueMax.BindMember(HudMemberOf(columns, "txt_BlueMax"), "content");
  redCurrent.BindMember(HudMemberOf(columns, "txt_RedCur"), "content");
  redMax.BindMember(HudMemberOf(columns, "txt_RedMax"), "content");
}

void MultiplayerResultsPanel::Setup() {
  blueValue = redValue = 0;
  blueTarget = redTarget = 0;
  animate = false;
  won = false;
  firstPlayer = !G || G->playerAllegiance == 0;
  const int32_t mission = G ? G->missionMap : 0;
  const MapInfo* info = validMission(mission) ? &G->mapInfo[mission] : nullptr;
  const MissionProgress* results = info ? &info->progress[complexity()] : nullptr;
  if (results) won = results->won != 0;
  const char* text = kBadTypeText;
  if (G && (G->populationCount == 0 || G->enemyPopulationCount == 0)) {
    text = kLastManText;
  } else {
    switch (info ? info->mode : -1) {
      case 0: {
        const uint32_t local = static_cast<uint32_t>(results->endFollowers);
        const uint32_t opposing = static_cast<uint32_t>(results->endEnemyFollowers);
        blueTarget = firstPlayer ? local : opposing;
        redTarget = firstPlayer ? opposing : local;
        animate = true;
        text = kRaceText;
        break;
      }
      case 1:
        text = kArmageddonText;
        break;
      case 2:
        blueTarget = static_cast<uint32_t>(G->totems[0].matchGems);
        redTarget = static_cast<uint32_t>(G->totems[1].matchGems);
        animate = true;
        text = kPointCaptureText;
        break;
      default:
        break;
    }
  }
  description.SetText(text);
}

void MultiplayerResultsPanel::ShowValues(uint32_t blue, uint32_t red, bool withMaximum) {
  setCount(blueCurrent, blue);
  setCount(redCurrent, red);
  if (!withMaximum) return;
  setCount(blueMax, blue);
  setCount(redMax, red);
}

void MultiplayerResultsPanel::Update(float dt) {
  if (!registered) {
    LogPrint(LOG_FLASH, "MultiplayerController: Updating but not initialized!");
    return;
  }
  tween.Update(dt);
  const bool busy = tween.IsRunning();
  switch (state) {
    case RESULTS_CLOSED: {
      if (busy || requestedState == 0) return;
      tween.Reset();
      const int32_t request = requestedState;
      requestedState = 0;
      if (request != RESULTS_REQUEST_OPEN) return;
      Setup();
      const int32_t mission = G ? G->missionMap : 0;
      const bool notRace = validMission(mission) && G->mapInfo[mission].mode != 0;
      const movie::Value args[3] = {movie::Value(won), movie::Value(animate), movie::Value(notRace)};
      clip.Invoke("ANIM_Open", nullptr, args, 3);
      HudShowClip(clip, true);
      ShowValues(blueValue, redValue, true);
      tween.Start(RESULTS_STEP_SECONDS);
      wantsFocus = false;
      state = animate ? RESULTS_COUNTING_IN : RESULTS_COUNTING;
      return;
    }
    case RESULTS_COUNTING_IN: {
      if (busy) return;
      const uint32_t most = std::max(blueTarget, redTarget);
      // Nobody scored (a gem race without a gem mined): both columns stay empty rather than
      // dividing zero by zero.
      const double blue = most == 0 ? 0.0 : static_cast<double>(blueTarget) / most;
      const double red = most == 0 ? 0.0 : static_cast<double>(redTarget) / most;
      const movie::Value percents[3] = {movie::Value(blue), movie::Value(red), movie::Value(double{RESULTS_COUNT_SECONDS})};
      clip.Invoke("Set_ResultsPercent", nullptr, percents, 3);
      const movie::Value blueWon(won == firstPlayer);
      clip.Invoke("Set_WinAnimation", nullptr, &blueWon, 1);
      tween.Start(RESULTS_COUNT_SECONDS);
      state = RESULTS_COUNTING;
      return;
    }
    case RESULTS_COUNTING:
      if (busy) {
        const double p = tween.Progress();
        blueValue = static_cast<uint32_t>(p * blueTarget);
        redValue = static_cast<uint32_t>(p * redTarget);
        ShowValues(blueValue, redValue, false);
        return;
      }
      clip.Invoke(won ? "ANIM_Win" : "ANIM_Lose");
      blueValue = blueTarget;
      redValue = redTarget;
      ShowValues(blueTarget, redTarget, false);
      tween.Start(RESULTS_STEP_SECONDS);
      state = RESULTS_SHOWN;
      return;
    case RESULTS_SHOWN:
      if (busy || requestedState == 0) return;
      tween.Reset();
      clip.Invoke("ANIM_Close");
      HudShowClip(clip, false);
      requestedState = 0;
      tween.Start(RESULTS_STEP_SECONDS);
      state = RESULTS_CLOSED;
      return;
    default:
      LogPrint(LOG_FLASH, "MultiplayerController: ASSERT:: Updating while in a BAD state: %d", state);
      return;
  }
}

void MultiplayerResultsPanel::FinishBattle() {
  if (state != RESULTS_SHOWN) {
    LogPrint(LOG_NETWORK, "MultiplayerController:: Alert! Managed to hit the reward screen completion early!");
    return;
  }
  if (!G) return;
  const int32_t level = complexity();
  G->previousMissionMap = G->missionMap;
  G->missionMap = 0;
  const int32_t previous = G->previousMissionMap;
  LogPrint(LOG_NETWORK, "[X] Clicked rewards");
  StartLevel(0);
  if (validMission(previous)) {
    const MapInfo& info = G->mapInfo[previous];
    const int64_t taken = int64_t{info.minFollowers[level]} + info.progress[level].startFollowers;
    removeFollowers(static_cast<int32_t>(std::clamp<int64_t>(taken, 0, INT32_MAX)));
  }
  if (won) {
    MarkMissionDone(previous);
    if (validMission(previous)) AwardRewards(previous, level);
  }
  G->lastFinishedMissionMap = 0;
  // Only now has the mission's end reached the home world: marked done, its gifts given. The gift
  // cards then hold the HUD busy, which holds the autosave back until the last is put away, so a
  // game ended while one is on show came back with the mission unwon and its gifts gone. The
  // mission's world is gone by now (the mode is the home world's again): this save writes home.
  if (G->gameMode == 0) WriteSaveFile();
  RequestState(RESULTS_REQUEST_CLOSE);
}

void MultiplayerResultsPanel::AwardRewards(int32_t mission, int32_t level) {
  const MissionReward* slots = G->mapInfo[mission].rewards[level];
  int32_t set = 0;
  for (int32_t i = 0; i < MISSION_REWARDS; ++i) set += slots[i].kind != 0;
  // The sprite screens that list a mission's rewards count the mission rewards' upgrade in; the
  // grant does so only in game mode 2, and it reads the mode after the home world's start has set
  // it to 0. Whether a multiplayer battle without the upgrade should award one card fewer is an
  // open question; the order is kept as it is until it is settled.
  const int32_t count = G->gameMode == 2 ? CountedRewardSlots(slots) : set;
  int32_t given = 0;
  for (int32_t i = 0; i < MISSION_REWARDS && given < count; ++i) {
    if (slots[i].kind == 0) continue;
    AwardPlayer(slots[i].kind, slots[i].cardHash);
    ++given;
  }
}
