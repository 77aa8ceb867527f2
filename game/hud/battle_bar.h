// The battle bar ("OBJ_BattleBar") of a match: the two sides' scores with the balance between
// them, two icons and an objective by the kind of match, and the match's countdown. The HUD
// manager shows it in a versus game and hides it otherwise (requests 2 and 1); a request made
// during the one-second animation waits for it to end.
//
// Kinds of match (the level's "Mode"): 0 the follower race, 1 the battle to destroy the enemy,
// 2 the race for gems mined. Followers are scored in the first two, gems in the third; player 0
// is always on the left.
//
// Application thread only.
#pragma once
#include <cstdint>

#include "hud/hud_coords.h"
#include "hud/hud_panel.h"
#include "hud/hud_text.h"
#include "flash/movie.h"

constexpr float BATTLE_BAR_STEP_SECONDS = 1.0f;

enum BattleKind : int32_t {
  BATTLE_KIND_RACE = 0,
  BATTLE_KIND_BATTLE = 1,
  BATTLE_KIND_FLAG = 2,
};

struct BattleKindInfo {
  const char* iconLabel;
  const char* objective;
  bool gems;  // scored by the gems each side mined, else by followers
};
// The icons' frame label, the objective and the scoring of a kind; any kind outside 0..2 shows
// the battle's icons with "BAD BATTLE TYPE" and scores followers.
const BattleKindInfo& GetBattleKindInfo(int32_t kind);

class BattleBarController : public HudPanel {
 public:
  BattleBarController() : HudPanel("BattleBarController") {}

  // "Register" with the bar's clip; other commands are ignored.
  void OnCommand(movie::Movie* view, const char* name, const movie::Value* args, uint32_t argCount);
  void Register(const movie::Value& barClip);
  void Update(float dt);
  // The objective, the icons and both scores back to 0.
  void SetupBattle();

  HudCountdown countdown;
  int32_t lastLeft = 0, lastRight = 0;
  HudTextField leftPopulation, rightPopulation;  // bound for the movie's own use
  movie::Value leftIcon, rightIcon, objective;
  HudTextField title, content;

 private:
  void UpdateScores();
  void UpdateCountdown();
};

// The current match's kind and the two sides' scores as the bar shows them: once the level has
// ended, the follower counts its end recorded (which the results panel shows), not the world's.
int32_t GetBattleKind();
void GetBattleScores(int32_t* left, int32_t* right);
// What the countdown shows: 0 for a match without a limit, the limit before the clock runs, then
// the clock's whole seconds.
uint32_t GetBattleCountdownSeconds();
