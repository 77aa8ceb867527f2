// The battle bar over the shipped HUD movie: its show and hide steps, the two scores and the
// balance between them by kind of match and side, the objective, and the countdown.
#include <string>
#include <vector>

#include "bars_fixture.h"
#include "frame/world_update_state.h"
#include "hud/battle_bar.h"

namespace {

using hudtest::BarsTest;

const std::string kBattle = "root.mov_BattleBar";

class BattleBar : public BarsTest {
 protected:
  void SetUp() override {
    BarsTest::SetUp();
    ASSERT_TRUE(bar().registered);
    G->gameMode = 2;
    G->missionMap = 3;
    G->difficulty = 1;
    G->mapInfo[3].mode = BATTLE_KIND_RACE;
    G->mapInfo[3].time[1] = 300;
    G->levelTimeLeft = -1.0f;
    G->playerAllegiance = 0;
  }
  BattleBarController& bar() { return hud.battleBar; }
  void step(float dt) { bar().Update(dt); }
  void show() {
    bar().SetRequestedState(2);
    step(0.1f);
    ASSERT_EQ(bar().state, 1);
  }
  static void sides(int32_t own, int32_t other) {
    G->populationCount = own;
    G->enemyPopulationCount = other;
  }
  // The score and balance calls since the mark, as "function(args)".
  std::vector<std::string> scoresSince(size_t m) const {
    std::vector<std::string> out;
    const auto& log = movie()->GetCallLog();
    for (size_t i = m; i < log.size(); ++i) {
      const std::string name = log[i].name.c_str();
      if (log[i].op == "Invoke" && kBattle == log[i].target.c_str() && name.rfind("Set_", 0) == 0)
        out.push_back(name + "(" + log[i].args.c_str() + ")");
    }
    return out;
  }
};

TEST_F(BattleBar, ShowingSendsNoughtsFirstAndTheRealScoresInTheSameFrame) {
  sides(30, 10);
  size_t m = mark();
  show();
  EXPECT_EQ(invokedSince(m, kBattle).front(), "ANIM_Show");
  EXPECT_TRUE(shown(kBattle)) << "the movie declares it hidden";
  EXPECT_EQ(scoresSince(m), (std::vector<std::string>{"Set_LeftScore(0)", "Set_RightScore(0)", "Set_LeftScore(30)",
                                                      "Set_RightScore(10)", "Set_BattlePercent(0.75)"}));
  m = mark();
  step(0.1f);
  EXPECT_TRUE(scoresSince(m).empty()) << "unchanged scores send nothing";
  sides(30, 30);
  step(0.1f);
  EXPECT_EQ(scoresSince(m), (std::vector<std::string>{"Set_RightScore(30)", "Set_BattlePercent(0.5)"}));
  // Both sides down to nothing: the bar stands even instead of dividing 0 by 0.
  m = mark();
  sides(0, 0);
  step(0.1f);
  EXPECT_EQ(scoresSince(m), (std::vector<std::string>{"Set_LeftScore(0)", "Set_RightScore(0)", "Set_BattlePercent(0.5)"}));

  // Scores that are 0 when shown send only the noughts.
  bar().SetRequestedState(1);
  step(1.0f);
  step(1.0f);
  ASSERT_EQ(bar().state, 0);
  m = mark();
  show();
  EXPECT_EQ(scoresSince(m), (std::vector<std::string>{"Set_LeftScore(0)", "Set_RightScore(0)"}));
}

// What a player sees of those calls in the shipped movie: each side's figure in its field, the
// left side's share as the blue part of the balance, and the minutes left in the countdown's box.
TEST_F(BattleBar, TheShippedMovieShowsTheScoresTheShareAndTheTimeLeft) {
  auto shownText = [this](const std::string& path) {
    movie::Value field, text;
    if (!movie()->GetVariable(&field, path.c_str()) || !field.GetText(&text)) return std::string("(none)");
    return std::string(text.GetString());
  };
  auto width = [this](const std::string& path) {
    movie::Value clip, w;
    return movie()->GetVariable(&clip, path.c_str()) && clip.GetMember("width", &w) ? w.GetNumber() : -1.0;
  };
  const double whole = width(kBattle + ".mov_Balance");
  G->levelTimeLeft = 185.0f;
  sides(30, 10);
  show();
  EXPECT_EQ(shownText(kBattle + ".txt_LeftPop.content"), "30");
  EXPECT_EQ(shownText(kBattle + ".txt_RightPop.content"), "10");
  EXPECT_DOUBLE_EQ(width(kBattle + ".mov_Balance"), whole * 0.75);
  EXPECT_EQ(shownText(kBattle + ".obj_timer.obj_Big.obj_AnimNumber.content"), "3") << "3 minutes";
  EXPECT_EQ(shownText(kBattle + ".obj_timer.obj_Med.obj_AnimNumber.content"), "5") << "and 5 seconds";
  // Only the boxes the time needs are on show: no stray third box of nothing.
  const std::string boxes[] = {kBattle + ".obj_timer.obj_Big", kBattle + ".obj_timer.obj_Med",
                               kBattle + ".obj_timer.obj_Small"};
  EXPECT_TRUE(shown(boxes[0]) && shown(boxes[1]));
  EXPECT_FALSE(shown(boxes[2]));
  G->levelTimeLeft = 45.0f;
  step(0.1f);
  EXPECT_EQ(shownText(boxes[0] + ".obj_AnimNumber.content"), "45") << "seconds alone";
  EXPECT_TRUE(shown(boxes[0]));
  EXPECT_FALSE(shown(boxes[1]) || shown(boxes[2]));
  sides(30, 90);
  step(0.1f);
  EXPECT_EQ(shownText(kBattle + ".txt_RightPop.content"), "90");
  EXPECT_DOUBLE_EQ(width(kBattle + ".mov_Balance"), whole * 0.25);
}

TEST_F(BattleBar, EachKindShowsItsIconsObjectiveAndScores) {
  struct Case {
    int32_t kind;
    int32_t local;
    const char* label;
    const char* objective;
    const char* left;
    const char* right;
  } const cases[] = {
      {BATTLE_KIND_RACE, 0, "RACE", "Grow the larger population in the time limit.", "30", "10"},
      {BATTLE_KIND_RACE, 1, "RACE", "Grow the larger population in the time limit.", "10", "30"},
      {BATTLE_KIND_BATTLE, 1, "BATTLE", "Destroy the enemy civilisation in the time limit.", "10", "30"},
      {BATTLE_KIND_FLAG, 1, "FLAG",
       "Send your Followers to mine more Gems than the enemy civilisation in the time limit.", "4", "9"},
      {7, 0, "BATTLE", "BAD BATTLE TYPE", "30", "10"},
      {-2, 1, "BATTLE", "BAD BATTLE TYPE", "10", "30"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind * 10 + c.local);
    G->mapInfo[3].mode = c.kind;
    G->playerAllegiance = c.local;
    sides(30, 10);
    G->totems[0].matchGems = 4;
    G->totems[1].matchGems = 9;
    bar().state = 0;
    bar().tween.Reset();
    const size_t m = mark();
    show();
    EXPECT_EQ(textOf(kBattle + ".txt_Objective.txt_BattleTitle.content"), "\"Objective\"");
    EXPECT_EQ(textOf(kBattle + ".txt_Objective.txt_BattleContent.content"), std::string("\"") + c.objective + "\"");
    for (const char* icon : {".obj_LeftIcon", ".obj_RightIcon"}) {
      std::string label;
      for (const movie::MovieCall& call : movie()->GetCallLog())
        if (call.op == "GotoAndStop" && kBattle + icon == call.target.c_str()) label = call.name.c_str();
      EXPECT_EQ(label, c.label) << icon;
    }
    const std::vector<std::string> scores = scoresSince(m);
    ASSERT_GE(scores.size(), 4u);
    EXPECT_EQ(scores[2], std::string("Set_LeftScore(") + c.left + ")");
    EXPECT_EQ(scores[3], std::string("Set_RightScore(") + c.right + ")");
  }
}

// At the race's end the bar shows the counts the end was decided on, the results panel's: the
// world runs on behind the panel, and a count that grows after the end stays off the bar. A new
// level's bar counts the world again.
TEST_F(BattleBar, AtTheEndTheBarShowsTheCountsTheResultsPanelShows) {
  for (int32_t local : {0, 1}) {
    SCOPED_TRACE(local);
    G->playerAllegiance = local;
    G->lastFinishedMissionMap = 0;
    ClearLevelFinished();
    sides(18, 21);
    bar().state = 0;
    bar().tween.Reset();
    show();
    FinishLevelLost();
    const MissionProgress& results = G->mapInfo[3].progress[1];
    ASSERT_EQ(results.endFollowers, 18);
    ASSERT_EQ(results.endEnemyFollowers, 21);
    sides(19, 22);  // births after the end
    const size_t m = mark();
    step(0.1f);
    EXPECT_TRUE(scoresSince(m).empty()) << "the bar keeps the end's counts";
    int32_t left = 0, right = 0;
    GetBattleScores(&left, &right);
    EXPECT_EQ(left, local == 0 ? 18 : 21);
    EXPECT_EQ(right, local == 0 ? 21 : 18);
  }
  ClearLevelFinished();
  int32_t left = 0, right = 0;
  GetBattleScores(&left, &right);
  EXPECT_EQ(right, 19) << "the next level counts the world";
}

TEST_F(BattleBar, TheCountdownShowsTheLimitUntilTheClockRunsAndThenItsWholeSeconds) {
  struct Case {
    int32_t limit;
    float clock;
    uint32_t seconds;
  } const cases[] = {{300, -1.0f, 300}, {300, 125.9f, 125}, {300, 0.4f, 0}, {300, -0.5f, 0},
                     {-1, 125.9f, 0},   {-1, -1.0f, 0},     {45, 5e12f, 4294967040u}};
  for (const Case& c : cases) {
    G->mapInfo[3].time[1] = c.limit;
    G->levelTimeLeft = c.clock;
    EXPECT_EQ(GetBattleCountdownSeconds(), c.seconds) << c.limit << " " << c.clock;
  }
  // A level number the record does not hold has no limit.
  G->missionMap = 64;
  EXPECT_EQ(GetBattleCountdownSeconds(), 0u);
  G->missionMap = 3;
  G->mapInfo[3].time[1] = 300;
  G->levelTimeLeft = 185.0f;
  show();
  EXPECT_GE(invokes("ANIM_ShowNum", kBattle + ".obj_timer").size(), 1u);
  EXPECT_EQ(textOf(kBattle + ".obj_timer.obj_Big.txt_title"), "\"Min\"");
}

TEST_F(BattleBar, AHideWaitsForTheShowStepAndUnregisteredOrMalformedCallsDoNothing) {
  show();
  bar().SetRequestedState(1);
  step(0.5f);
  EXPECT_EQ(bar().state, 1);
  step(0.5f);
  EXPECT_EQ(bar().state, 0);
  EXPECT_EQ(invokes("ANIM_Hide", kBattle).size(), 1u);
  EXPECT_FALSE(shown(kBattle));

  BattleBarController fresh;
  fresh.SetRequestedState(2);
  fresh.Update(1.0f);
  EXPECT_EQ(fresh.state, 0);
  EXPECT_TRUE(logged("BattleBarController: Updating but not initialized!"));
  const movie::Value noClip[] = {movie::Value("Register"), movie::Value(1)};
  fresh.OnCommand(movie(), "OBJ_BattleBar", noClip, 2);
  fresh.OnCommand(movie(), "OBJ_BattleBar", nullptr, 4);
  EXPECT_FALSE(fresh.registered);
  call("OBJ_BattleBar", {movie::Value("Explode")});
  EXPECT_TRUE(logged("FLASH:: BattleBarController: command Explode ignored"));
}

}  // namespace
