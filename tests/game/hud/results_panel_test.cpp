// The results panel through the demo movie's clips, opened the way a battle's end opens it: the
// objective and the two columns by mission mode, the count-up, the win or lose animation, the click
// that returns home (followers taken, the mission marked, its rewards given when won); and the
// mission progress list with its saved done flags.
#include <cstdio>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "frame/world_update_state.h"
#include "hud/results_panel.h"
#include "mp_fixture.h"
#include "online/player_data.h"
#include "level/progress_chunks.h"
#include "qxcrt/qxcrt.h"
#include "save/save_file.h"

namespace {

// The object name that the panel's movie calls carry; the tests send clicks and malformed calls
// under it so that they reach the results panel.
constexpr const char* kResults = "OBJ_MPResults";
// The trailing dot matters: field() appends the field's clip name and ".content" straight onto
// this path.
constexpr const char* kColumns = "root.mov_MPResults.mov_Wrapper.mov_ColumnsWrapper.";
constexpr int32_t kBattle = 7;

class ResultsPanelTest : public hudtest::MultiplayerHudTest {
 protected:
  // The base fixture is set up first, then three missions of type 1 and one battle of type 2; only
  // type 1 missions reach the progress list. The populations 30 and 50 give the 0.6 share (30 /
  // 50) expected later, and difficulty 1 goes with the index 1 used for progress, rewards and
  // minFollowers below.
  void SetUp() override {
    MultiplayerHudTest::SetUp();
    mission(2, "First", 1, 0);
    mission(5, "Second", 1, 1);
    mission(kBattle, "Battle", 2, 0);
    mission(9, "Third", 1, 2);
    G->populationCount = 30;
    G->enemyPopulationCount = 50;
    G->difficulty = 1;
  }
  MultiplayerResultsPanel& panel() { return hud.results; }
  // A battle of that mode ends and the panel opens: the focus, then the open request.
  void finish(int32_t map, int32_t mode, bool won) {
    // The mode is set before the level finishes, because the panel picks its text and its figures
    // by it. The single frame at the end only hands the panel the focus; the frame that opens it
    // is left to the caller, so that a test can mark the call log in between.
    G->mapInfo[map].mode = mode;
    G->missionMap = map;
    FinishLevel(won);
    frame(0.1f);
    ASSERT_EQ(hud.focusPanel, HUD_FOCUS_RESULTS);
  }
  std::string field(const char* name) const { return text((std::string(kColumns) + name + ".content").c_str()); }
  // The order is blue current, blue maximum, red current, red maximum. Every expected list of four
  // strings in these tests relies on it.
  std::vector<std::string> fields() const {
    return {field("txt_BlueCur"), field("txt_BlueMax"), field("txt_RedCur"), field("txt_RedMax")};
  }
  std::string descriptionText() const { return text("root.mov_MPResults.mov_Wrapper.txt_Description.content"); }
  void click() { send(kResults, "Rewards Clicked"); }
  // Cards the award handed out so far.
  int awards() const {
    // The cast is needed because world() is not callable on a const fixture. The count covers the
    // whole log text as it stands, so a test that runs several rounds must put those without
    // awards first.
    const std::string log = const_cast<ResultsPanelTest*>(this)->world().logText();
    int n = 0;
    for (size_t at = log.find("AwardPlayer:: Got card hash"); at != std::string::npos;
         at = log.find("AwardPlayer:: Got card hash", at + 1))
      ++n;
    return n;
  }
  // Frames of dt until the panel reaches the state (at most n frames).
  void runTo(int32_t state, float dt = 0.5f, int n = 40) {
    // The state is checked before each frame, so a panel already there gets no extra frame. The
    // defaults allow 40 frames of 0.5, which is 20 seconds; with a dt of 0.1 the limit is 4
    // seconds. A failed assertion leaves only this helper, and the calling test goes on.
    for (int i = 0; i < n && panel().state != state; ++i) frame(dt);
    ASSERT_EQ(panel().state, state);
  }
};

// With the local player on side 1, the blue column takes the enemy population (50) and the red one
// the player's own (30). The win animation goes by side while the closing banner goes by the local
// player, so here blue wins and the panel still plays the lose animation.
TEST_F(ResultsPanelTest, ARaceSeenByTheSecondPlayerCountsTheOpponentInBlue) {
  loadPanels();
  G->playerAllegiance = 1;  // the local player is player 2
  finish(kBattle, 0, false);
  // Calls are counted from this mark on, so whatever the movie was sent while loading or taking
  // the focus is left out.
  size_t from = mark();
  frame(0.1f);  // opens
  EXPECT_EQ(panel().state, RESULTS_COUNTING_IN);
  EXPECT_EQ(calls("Invoke", "ANIM_Open", from), std::vector<std::string>{"false, true, false"});
  EXPECT_FALSE(shown("root.mov_MPResults.mov_Wrapper.btn_Back")) << "no way back before the result shows";
  EXPECT_EQ(descriptionText(), "Grow the larger population in the time limit.");
  EXPECT_EQ(fields(), (std::vector<std::string>{"0", "0", "0", "0"}));
  // Once open, the panel has used up its request for the focus; if it kept asking, it would be
  // opened again after closing.
  EXPECT_FALSE(panel().WantsFocus());

  frame(1.0f);
  EXPECT_EQ(panel().state, RESULTS_COUNTING);
  // The larger side is sent as 1 and the other as its share of it: 50 / 50 = 1 and 30 / 50 = 0.6.
  // The 3 agrees with the count's length, since two frames of 1.5 seconds finish it.
  EXPECT_EQ(calls("Invoke", "Set_ResultsPercent", from), std::vector<std::string>{"1, 0.6, 3"});
  EXPECT_EQ(calls("Invoke", "Set_WinAnimation", from), std::vector<std::string>{"true"})
      << "the blue side, the opponent's, won";
  frame(1.5f);
  // Halfway through the three seconds each figure stands at half its final value: 50 * 0.5 = 25
  // and 30 * 0.5 = 15.
  EXPECT_EQ(field("txt_BlueCur"), "25");
  EXPECT_EQ(field("txt_RedCur"), "15");
  // A new mark, so that the lose animation is counted for the last step alone.
  from = mark();
  frame(1.5f);
  EXPECT_EQ(panel().state, RESULTS_SHOWN);
  EXPECT_EQ(calls("Invoke", "ANIM_Lose", from).size(), 1u);
  EXPECT_EQ(fields(), (std::vector<std::string>{"50", "0", "30", "0"})) << "the maximum fields are set only on opening";
}

// Once counted, the panel says in words who won: the winner sees the won banner, the loser the lost
// one, and neither shows while the figures count up.
class ResultsBanner : public ResultsPanelTest, public ::testing::WithParamInterface<bool> {};

// Runs once for a winner and once for a loser; the parameter is passed to FinishLevel as the
// outcome. The populations are the same in both runs, so only that outcome can change the banner.
TEST_P(ResultsBanner, TheCountedResultSaysWonToTheWinnerAndLostToTheLoser) {
  const bool winner = GetParam();
  const std::string won = "root.mov_MPResults.mov_Wrapper.mov_Won", lost = "root.mov_MPResults.mov_Wrapper.mov_Lost";
  loadPanels();
  finish(kBattle, 0, winner);
  frame(0.1f);  // opens
  frame(1.0f);  // counts
  EXPECT_FALSE(shown(won) || shown(lost)) << "not before the count";
  // Two frames of 1.5 seconds cover the three-second count, after which the panel reaches its
  // shown state and may name the winner.
  frame(1.5f);
  frame(1.5f);
  ASSERT_EQ(panel().state, RESULTS_SHOWN);
  EXPECT_EQ(shown(won), winner);
  EXPECT_EQ(shown(lost), !winner);
}

// The generator gives both bool values, and the lambda turns them into the test name endings Won
// and Lost, which keeps a failing case readable.
INSTANTIATE_TEST_SUITE_P(WinnerAndLoser, ResultsBanner, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Won" : "Lost"; });

// Three ways to have no count-up: a race in which one side has no population left, mode 1, and a
// mode number the panel has no text for. They share one expectation: the count-in state is
// skipped, no percentages are sent and all four fields stay at zero to the end.
TEST_F(ResultsPanelTest, ModesWithoutACountUpShowTheirTextAndZerosUntilTheLastStep) {
  loadPanels();
  const struct {
    const char* title;
    int32_t mode;
    int32_t enemies;
    const char* text;
  } cases[] = {
      {"a side at population 0", 0, 0, "Last Man Standing"},
      {"Armageddon", 1, 50, "Destroy the enemy civilisation in the time limit."},
      {"mode 5", 5, 50, "BAD BATTLE TYPE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    // The results of a mission are stored only once while it is the last finished one. Each case
    // ends the same battle, so without this reset the second case would store nothing and the
    // panel would not open.
    G->lastFinishedMissionMap = 0;
    G->enemyPopulationCount = c.enemies;
    // Gems are given on purpose: the columns must stay at zero even though there is a figure that
    // another mode would show.
    G->totems[0].matchGems = 12;
    finish(kBattle, c.mode, true);
    const size_t from = mark();
    frame(0.1f);
    EXPECT_EQ(panel().state, RESULTS_COUNTING) << "the count-in is skipped";
    EXPECT_EQ(descriptionText(), c.text);
    frame(0.5f);
    EXPECT_EQ(fields(), (std::vector<std::string>{"0", "0", "0", "0"}));
    runTo(RESULTS_SHOWN);
    EXPECT_TRUE(calls("Invoke", "Set_ResultsPercent", from).empty());
    EXPECT_EQ(calls("Invoke", "ANIM_Win", from).size(), 1u);
    EXPECT_EQ(fields(), (std::vector<std::string>{"0", "0", "0", "0"}));
    // Close it for the next case.
    panel().RequestState(RESULTS_REQUEST_CLOSE);
    runTo(RESULTS_CLOSED);
    EXPECT_FALSE(shown("root.mov_MPResults"));
    // The closed panel still needs frames before the HUD gives up its focus. The next case must
    // begin from there, as finish() checks that the focus has come to the panel.
    frame(1.0f);
    frame(1.0f);
  }
}

// The shares are taken of the larger gem count: 10 and 4 give 1 and 0.4, 0 and 7 give 0 and 1.
// With no gems on either side there is nothing to divide by, and both shares must come out as 0.
TEST_F(ResultsPanelTest, APointCaptureSendsTheGemShareAndZeroAndZeroWhenNobodyMined) {
  loadPanels();
  const struct {
    int32_t blueGems, redGems;
    const char* percents;
  } cases[] = {{10, 4, "1, 0.4, 3"}, {0, 0, "0, 0, 3"}, {0, 7, "0, 1, 3"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.percents);
    G->lastFinishedMissionMap = 0;
    G->totems[0].matchGems = c.blueGems;
    G->totems[1].matchGems = c.redGems;
    finish(kBattle, 2, true);
    const size_t from = mark();
    // Small frames are used here so that the run stops soon after counting begins, before the
    // figures have gone far.
    runTo(RESULTS_COUNTING, 0.1f);
    EXPECT_EQ(descriptionText(),
              "Send your Followers to mine more Gems than the enemy civilisation in the time limit.");
    EXPECT_EQ(calls("Invoke", "Set_ResultsPercent", from), std::vector<std::string>{c.percents});
    runTo(RESULTS_SHOWN);
    EXPECT_EQ(field("txt_BlueCur"), std::to_string(c.blueGems));
    EXPECT_EQ(field("txt_RedCur"), std::to_string(c.redGems));
    panel().RequestState(RESULTS_REQUEST_CLOSE);
    runTo(RESULTS_CLOSED);
    frame(1.0f);
    frame(1.0f);
  }
}

TEST_F(ResultsPanelTest, TheClickReturnsHomeAndOnlyAWonBattleMarksAndAwards) {
  loadPanels();
  MapInfo& first = G->mapInfo[2];
  // The click takes 10 followers, the sum of the 6 required by the mission and the 4 recorded at
  // its start. Two different numbers are used so that leaving either one out would show in the
  // result.
  first.minFollowers[1] = 6;
  first.progress[1].startFollowers = 4;
  // Slots 0 and 2 are filled and slot 1 is left alone, so the award must go on past a gap. Slot 2
  // has a zero second value and still counts as set, which is why two awards are expected.
  first.rewards[1][0] = MissionReward{1, 0xC0DE, 0};
  first.rewards[1][2] = MissionReward{3, 0, 0};
  // The mission progress is written and read back only through these registered functions, so both
  // must be in place before the first click saves.
  ASSERT_TRUE(RegisterChunkSaver("MissionProgressV2", SaveMissionProgressChunk));
  ASSERT_TRUE(RegisterChunkLoader("MissionProgressV2", LoadMissionProgressV2));
  // The lost round has to come first. The won one marks the mission done, RebuildMissionList()
  // keeps that flag, and a later round would no longer start with mission 0 as the current one.
  for (bool won : {false, true}) {
    SCOPED_TRACE(won ? "won" : "lost");
    RebuildMissionList();
    world().fakes().clear();
    G->lastFinishedMissionMap = 0;
    finish(2, 0, won);
    runTo(RESULTS_SHOWN);
    // Nothing is marked when the results appear, not even for a win; the click does it.
    EXPECT_EQ(FindCurrentMission(), 0);
    click();
    EXPECT_TRUE(logged("[X] Clicked rewards"));
    EXPECT_EQ(G->gameMode, 0) << "the home world";
    EXPECT_EQ(G->missionMap, 0);
    EXPECT_EQ(G->previousMissionMap, 2);
    EXPECT_EQ(G->lastFinishedMissionMap, 0) << "the next battle's results are stored again";
    ASSERT_EQ(world().fakes().calls("RemoveFollowers"), 1);
    EXPECT_EQ(world().fakes().lastArgs("RemoveFollowers")[0], 10.0);
    EXPECT_EQ(panel().requestedState, RESULTS_REQUEST_CLOSE);
    // The home world is saved once it is back with the click's changes: the gift cards that come
    // on show next hold the autosave back, and a game ended then would lose the win.
    const std::string log = world().logText();
    // The search goes backwards to find this round's click, as the log may still hold an earlier
    // one. The save is then looked for only from that point on.
    const size_t clicked = log.rfind("[X] Clicked rewards");
    const size_t saved = log.find("SaveLoad: SAVING: MissionProgressV2", clicked);
    EXPECT_NE(saved, std::string::npos) << "no save after the click";
    if (won) {
      EXPECT_EQ(FindCurrentMission(), 1) << "the first mission is done";
      EXPECT_EQ(awards(), 2) << "the two slots that are set";
      // 49374 is 0xC0DE in decimal, the value put in the first reward slot.
      EXPECT_TRUE(logged("AwardPlayer:: Got card hash 49374"));
      EXPECT_LT(log.rfind("AwardPlayer:: Got card hash"), saved) << "saved before the gifts were given";
      // The save holds the win: read back over a list that forgot it, the mission is done again.
      std::fill(GetMissionCompletedFlags(), GetMissionCompletedFlags() + MISSION_PROGRESS_ENTRIES, uint8_t{0});
      // Checks that the flag really is gone from memory, so that the 1 expected after
      // ReadSaveFile() can only have come from the save.
      ASSERT_EQ(FindCurrentMission(), 0);
      ReadSaveFile();
      EXPECT_EQ(FindCurrentMission(), 1) << "the save does not hold the win";
    } else {
      EXPECT_EQ(FindCurrentMission(), 0) << "a lost battle marks nothing";
      EXPECT_EQ(awards(), 0);
    }
    runTo(RESULTS_CLOSED);
    frame(1.0f);
    frame(1.0f);
    EXPECT_EQ(hud.focusPanel, HUD_FOCUS_NONE);
  }
}

// The click arrives while the panel is still counting in. It is logged, but the mission stays
// current, no followers are taken and no close is requested.
TEST_F(ResultsPanelTest, AClickBeforeTheResultsAreShownIsLoggedAndIgnored) {
  loadPanels();
  finish(kBattle, 0, true);
  frame(0.1f);
  ASSERT_EQ(panel().state, RESULTS_COUNTING_IN);
  send(kResults, "Back Clicked");
  EXPECT_TRUE(logged("Network: MultiplayerController:: Alert! Managed to hit the reward screen completion early!"));
  EXPECT_EQ(G->missionMap, kBattle);
  EXPECT_EQ(G->gameMode, 0);
  EXPECT_EQ(world().fakes().calls("RemoveFollowers"), 0);
  EXPECT_EQ(panel().requestedState, 0);
}

// The second finish comes with 99 followers and a loss, both different from the first. The stored
// 30 and the win show that it was dropped as a whole, not merged in.
TEST_F(ResultsPanelTest, TwoFinishesOfOneMissionStoreTheResultsOnce) {
  loadPanels();
  G->missionMap = kBattle;
  FinishLevel(true);
  G->populationCount = 99;
  FinishLevel(false);
  EXPECT_EQ(world().fakes().calls("HudScrapbookMissionFinished"), 1);
  const MissionProgress& stored = G->mapInfo[kBattle].progress[1];
  EXPECT_EQ(stored.endFollowers, 30);
  EXPECT_EQ(stored.won, 1);
  EXPECT_TRUE(panel().WantsFocus());
}

// Works on the list itself, without the panel. MarkMissionDone() takes a mission's index while
// FindCurrentMission() and IsMissionDone() speak of list positions: missions 2, 5 and 9 sit at
// positions 0, 1 and 2.
TEST_F(ResultsPanelTest, TheCurrentMissionIsTheFirstListedOneNotDone) {
  for (int32_t id : {2, 5, 9}) std::snprintf(G->mapInfo[id].name, sizeof G->mapInfo[id].name, "Mission%d", id);
  RebuildMissionList();
  ASSERT_EQ(gMissionProgress.listedMissions, 3) << "the story missions, not the battle";
  EXPECT_EQ(GetMissionCount(), 3);
  EXPECT_EQ(gMissionProgress.entries[1].missionIndex, 5);
  EXPECT_EQ(gMissionProgress.entries[1].position, 1);
  EXPECT_EQ(FindCurrentMission(), 0);
  EXPECT_STREQ(GetCurrentMissionTitle(), "Mission2");
  GetPlayerData().missionElapsedTime = 12.5;  // the story's messages have been running
  MarkMissionDone(kBattle);  // a multiplayer mission is never listed
  EXPECT_EQ(GetPlayerData().missionElapsedTime, 12.5);
  // Marking the second mission first leaves a gap: position 0 is still open and stays current.
  // Once mission 2 is done as well, the search passes both and stops at position 2.
  MarkMissionDone(5);
  EXPECT_EQ(GetPlayerData().missionElapsedTime, 0.0) << "a mission done starts the story's messages over";
  EXPECT_EQ(FindCurrentMission(), 0);
  MarkMissionDone(2);
  EXPECT_EQ(FindCurrentMission(), 2);
  EXPECT_STREQ(GetCurrentMissionTitle(), "Mission9") << "the title of the list position's mission";
  MarkMissionDone(9);
  EXPECT_EQ(FindCurrentMission(), -1) << "all done";
  EXPECT_STREQ(GetCurrentMissionTitle(), "") << "no mission, no title";
  EXPECT_EQ(GetMissionCount(), 3) << "done missions still count";

  // A rebuild keeps the done flags with their positions; with no story missions nothing is open.
  for (int32_t id : {2, 5, 9}) G->mapInfo[id].missionType = 2;
  RebuildMissionList();
  EXPECT_EQ(gMissionProgress.listedMissions, 0);
  EXPECT_EQ(FindCurrentMission(), -1);
  // The flags belong to positions, not to missions, so position 0 still reads as done although the
  // list is now empty.
  EXPECT_TRUE(IsMissionDone(0));
}

TEST_F(ResultsPanelTest, TheDoneFlagsSurviveTheSavedChunkAndADamagedChunkIsRefused) {
  RebuildMissionList();
  MarkMissionDone(2);
  MarkMissionDone(9);
  int32_t length = 0;
  // The buffer belongs to the caller and must be released with qxcrt::free. The bytes are copied
  // out first, since the loader is given them after the release.
  uint8_t* saved = SaveMissionProgressChunk(&length);
  ASSERT_NE(saved, nullptr);
  const std::vector<uint8_t> bytes(saved, saved + length);
  qxcrt::free(saved);
  ASSERT_EQ(length, MISSION_PROGRESS_ENTRIES);

  // A fresh start: nothing done until the chunk is read.
  std::fill(GetMissionCompletedFlags(), GetMissionCompletedFlags() + MISSION_PROGRESS_ENTRIES, uint8_t{0});
  EXPECT_EQ(FindCurrentMission(), 0);
  LoadMissionProgressV2(length, bytes.data());
  EXPECT_TRUE(IsMissionDone(0));
  EXPECT_FALSE(IsMissionDone(1));
  EXPECT_TRUE(IsMissionDone(2));
  EXPECT_EQ(FindCurrentMission(), 1);

  // A chunk naming a 65th position is refused whole: the list keeps its defaults.
  std::fill(GetMissionCompletedFlags(), GetMissionCompletedFlags() + MISSION_PROGRESS_ENTRIES, uint8_t{0});
  // All 65 bytes are 1, so a loader that took the first 64 and dropped the rest would mark every
  // position done, and the loop below would show it.
  std::vector<uint8_t> longer(MISSION_PROGRESS_ENTRIES + 1, 1);
  LoadMissionProgressV2(static_cast<int32_t>(longer.size()), longer.data());
  EXPECT_EQ(FindCurrentMission(), 0);
  for (int i = 0; i < MISSION_PROGRESS_ENTRIES; ++i) EXPECT_FALSE(IsMissionDone(i)) << i;
  EXPECT_TRUE(logged("MissionProgressV2 chunk of 65 bytes is damaged"));
}

// The first call gives a string where a clip is needed, and the second announces one argument with
// a null list. Neither may register the panel, and a show request followed by an update must then
// leave it closed.
TEST_F(ResultsPanelTest, MalformedCallsAndUpdatesBeforeRegistrationChangeNothing) {
  ASSERT_TRUE(load(hudtest::multiplayerMovie(false)));
  const movie::Value noClip[] = {movie::Value("Register"), movie::Value("root")};
  hud.OnFlashCallback(movie(), kResults, noClip, 2);
  hud.OnFlashCallback(movie(), kResults, nullptr, 1);
  EXPECT_FALSE(panel().registered);
  panel().RequestShow();
  panel().Update(0.1f);
  EXPECT_TRUE(logged("MultiplayerController: Updating but not initialized!"));
  EXPECT_EQ(panel().state, RESULTS_CLOSED);
  EXPECT_TRUE(logged("FLASH:: Ignored OBJ_MPResults call"));
}

}  // namespace
