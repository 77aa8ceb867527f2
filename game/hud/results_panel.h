// The results panel ("OBJ_MPResults") that closes a battle mission, a multiplayer match or a story
// battle: it names the mission's objective, counts the two sides' scores up in two columns (blue
// the first player's side, red the second's), plays the win or the lose animation, and on the
// player's click returns the game to the home world, takes the mission's followers out of it and,
// for a won battle, marks the mission done and hands out its reward cards. The HUD gives it focus
// 2 once the level's end asked to show it (RequestShow).
//
// States: 0 closed, 1 counting in, 2 counting (3 s), 3 shown; every step waits out the panel's
// tween. A battle with a side at population 0 ("Last Man Standing"), an Armageddon battle and an
// unknown mode skip the count-up. With both targets 0 the columns are sent 0 and 0 rather than a
// division by zero.
//
// Also the mission progress list: the story battle missions in the order the game offers them,
// each with a done flag; the first not done is the current one (FindCurrentMission). The done
// flags belong to list positions and are what the save keeps ("MissionProgressV2", the player
// data chunks in level/progress_chunks.h); a rebuild never touches them.
//
// Application thread only.
#pragma once
#include <cstdint>

#include "hud/hud_panel.h"
#include "hud/hud_text.h"
#include "flash/movie.h"

constexpr int MISSION_PROGRESS_ENTRIES = 64;

struct MissionProgressEntry {
  bool listed;
  int32_t position;      // the entry's own index
  int32_t missionIndex;  // the mission record's
};
// The done flags live with the save's player data (GetMissionCompletedFlags); the entries say
// which mission each position is.
struct MissionProgressList {
  int32_t listedMissions;
  MissionProgressEntry entries[MISSION_PROGRESS_ENTRIES];
};
extern MissionProgressList gMissionProgress;

// The list from the mission records of kind 1 in index order; done flags stay with positions.
void RebuildMissionList();
// Marks every listed entry of that mission done (and clears the GUI's message timers for it).
void MarkMissionDone(int32_t mission);
bool IsMissionDone(int32_t position);
// FindCurrentMission, declared once in frame/svc_hud.h: the position of the first listed entry not
// done; -1 when every one is done or none is listed.

// Results panel states.
constexpr int32_t RESULTS_CLOSED = 0;
constexpr int32_t RESULTS_COUNTING_IN = 1;
constexpr int32_t RESULTS_COUNTING = 2;
constexpr int32_t RESULTS_SHOWN = 3;
constexpr int32_t RESULTS_REQUEST_CLOSE = 1;
constexpr int32_t RESULTS_REQUEST_OPEN = 2;
constexpr float RESULTS_STEP_SECONDS = 1.0f;
constexpr float RESULTS_COUNT_SECONDS = 3.0f;

class MultiplayerResultsPanel : public HudPanel {
 public:
  MultiplayerResultsPanel();

  // A call of the movie for "OBJ_MPResults".
  void OnCommand(movie::Movie* view, const char* name, const movie::Value* args, uint32_t argCount);
  void Update(float dt);
  // The level's end stored a battle's results: the panel wants the focus.
  void RequestShow() { wantsFocus = true; }
  // From the HUD's panel reset at boot: the mission list again.
  void Reset();
  void RebuildMissionList() { ::RebuildMissionList(); }

  uint32_t redValue = 0, redTarget = 0;
  HudTextField redMax, redCurrent;
  uint32_t blueValue = 0, blueTarget = 0;
  HudTextField blueMax, blueCurrent;
  bool won = false;
  bool firstPlayer = false;
  bool animate = false;
  HudTextField description;

 private:
  void Register(const movie::Value& panelClip);
  void Setup();
  void ShowValues(uint32_t blue, uint32_t red, bool withMaximum);
  void FinishBattle();
  void AwardRewards(int32_t mission, int32_t complexity);
};
