// The challenge dialog and the reward labels on the test world: the lose check, the reach that
// holds the slider back, the labels and bars (also when the level's two values are equal), the
// slider's tick, the countdown that saves and starts the mission; the reward labels with and
// without the "Increase_MP_Rewards" upgrade and with an upgrade that would pass the four slots.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "frame/boot_data.h"
#include "frame/game_log.h"
#include "frame/hashes.h"
#include "frame/world.h"
#include "frame/card_index.h"
#include "gui/challenge_dialog.h"
#include "gui/gui_effects.h"
#include "gui/gui_tables.h"
#include "gui/gui_touch.h"
#include "hud/hud_coords.h"
#include "gui/menu_state.h"
#include "gui/story_map.h"
#include "multiplayer/prompt_dialogs.h"
#include "gui_fixture.h"
#include "settlements/cards.h"

namespace {

constexpr int32_t kMission = 3;
constexpr int32_t kStart = 20;

class Challenge : public guitest::GuiWorldTest {
 protected:
  void SetUp() override {
    GuiWorldTest::SetUp();
    G->missionMap = kMission;
    G->difficulty = 0;
    level(kStart, kStart + 4);
    std::snprintf(G->mapInfo[kMission].name, sizeof G->mapInfo[kMission].name, "The Ford");
  }
  static void level(int32_t start, int32_t end) {
    G->mapInfo[kMission].minFollowers[0] = start;
    G->mapInfo[kMission].maxFollowers[0] = end;
  }
  static int32_t choice() { return *MissionLevelChoice(kMission, 0); }
  int ticks() const {
    int n = 0;
    for (uint32_t e : sound_.events) n += e == SOUND_SLIDER_TICK;
    return n;
  }
};

TEST_F(Challenge, OneFollowerAboveTheStartReachesAQuarterAndPullsTheSliderBack) {
  G->populationCount = kStart + 1;
  OpenChallengeDialog(30.0f);
  gChallenge.ChallengeSlider = 0.5f;
  UpdateChallengeDialog(0.1f);
  EXPECT_FLOAT_EQ(gChallenge.Reach, 0.25f);
  EXPECT_FLOAT_EQ(gChallenge.ChallengeSlider, 0.25f);
  EXPECT_EQ(choice(), kStart + 1);
  EXPECT_STREQ(gGuiBindings.challengeTitle, "The Ford");
  EXPECT_STREQ(gGuiBindings.challengeMinText, "20x \nmin");
  EXPECT_STREQ(gGuiBindings.challengeMaxText, "24x \nmax");
  EXPECT_STREQ(gGuiBindings.challengeEnemyCount, "21x");
  EXPECT_FLOAT_EQ(gChallenge.choiceLength, 0.75f + 2.75f * 0.25f);
  EXPECT_FLOAT_EQ(GuiShapes[103].shownPose[0].x, 2.5f - gChallenge.choiceLength) << "the bar grows leftwards";
  EXPECT_FLOAT_EQ(GuiShapes[103].shownPose[GuiShapes[103].count - 1].x, 2.5f);
  EXPECT_FLOAT_EQ(gChallenge.ChallengeTimer, 29.9f);
  EXPECT_EQ(gChallenge.ChallengeActive, 1);

  // The drag: up raises the slider, never past the reach; a new value ticks.
  DragLevelSlider(0.0f, 100.0f);
  EXPECT_FLOAT_EQ(gChallenge.ChallengeSlider, 0.0f);
  EXPECT_EQ(ticks(), 1) << "21 to 20";
  UpdateChallengeDialog(0.1f);
  DragLevelSlider(0.0f, -1000.0f);
  EXPECT_FLOAT_EQ(gChallenge.ChallengeSlider, 0.25f);
  UpdateChallengeDialog(0.1f);
  DragLevelSlider(5.0f, 0.0f);
  EXPECT_EQ(ticks(), 2) << "dx is not used, and an unchanged value does not tick";
  DragLevelSlider(0.0f, NAN);
  EXPECT_FLOAT_EQ(gChallenge.ChallengeSlider, 0.25f);

  // With the whole population the slider reaches the end.
  G->populationCount = 500;
  gChallenge.ChallengeSlider = 1.0f;
  UpdateChallengeDialog(0.1f);
  EXPECT_EQ(gChallenge.Reach, 1.0f);
  EXPECT_EQ(choice(), kStart + 4);
}

// A player drags the dialog's panel, not a hidden handle: a drag from anywhere on its inner panel
// (row 82, which a touch over it would otherwise find) moves the slider by 0.005 a pixel, up
// raising it, and the GO button still takes its own press.
TEST_F(Challenge, ADragFromAnywhereOnTheInnerPanelMovesTheSliderAndGoKeepsItsPress) {
  constexpr int32_t kInnerPanelRow = 82, kGoRow = 94;
  gBootTables.hudConfig[0] = guitest::demoHudConfig();
  G->populationCount = 500;
  OpenChallengeDialog(30.0f);
  for (int32_t g : {GUI_GROUP_CHALLENGE, 21, 22, 23}) GuiGroups[g].visibility = GuiGroups[g].target = 1.0f;
  UpdateChallengeDialog(0.0f);
  const GuiBounds inner = GuiElements[kInnerPanelRow].GetBounds(1.0f);
  const float cx = (inner.minX + inner.maxX) * 0.5f, cy = (inner.minY + inner.maxY) * 0.5f;
  const float hx = (inner.maxX - inner.minX) * 0.45f, hy = (inner.maxY - inner.minY) * 0.45f;
  // The middle and the middles of the four sides (its corners hold the dialog's buttons).
  const GuiPoint starts[] = {{cx, cy}, {cx - hx, cy}, {cx + hx, cy}, {cx, cy - hy}, {cx, cy + hy}};
  for (const GuiPoint& at : starts) {
    const float x = HudToScreenX(at.x, 0.5f), y = HudToScreenY(at.y, 0.5f);
    SCOPED_TRACE(std::to_string(x) + ", " + std::to_string(y));
    gChallenge.ChallengeSlider = 0.0f;
    HandleGuiElementTouch(x, y, GUI_TOUCH_PRESS, 0.0f);
    for (int i = 1; i <= 10; ++i) HandleGuiElementTouch(x, y - 10.0f * static_cast<float>(i), GUI_TOUCH_MOVE, 0.0f);
    HandleGuiElementTouch(x, y - 100.0f, GUI_TOUCH_RELEASE, 0.0f);
    EXPECT_NEAR(gChallenge.ChallengeSlider, 0.5f, 1e-4f);
  }
  const GuiBounds go = GuiElements[kGoRow].GetBounds(1.0f);
  HandleGuiElementTouch(HudToScreenX((go.minX + go.maxX) * 0.5f, 0.5f), HudToScreenY((go.minY + go.maxY) * 0.5f, 0.5f), GUI_TOUCH_PRESS, 0.0f);
  EXPECT_EQ(gGuiTouch.HeldGuiElement, kGoRow);
}

TEST_F(Challenge, EqualStartAndEndValuesGiveFullBarsAndDivideByNothing) {
  level(kStart, kStart);
  G->populationCount = kStart + 1;
  OpenChallengeDialog(30.0f);
  gChallenge.ChallengeSlider = 0.7f;
  UpdateChallengeDialog(0.1f);
  EXPECT_EQ(gChallenge.Reach, 1.0f);
  EXPECT_FLOAT_EQ(gChallenge.currentLength, 3.5f);
  EXPECT_FLOAT_EQ(gChallenge.choiceLength, 3.5f);
  EXPECT_EQ(choice(), kStart);
  EXPECT_STREQ(gGuiBindings.challengeOwnCount, "21x") << "the followers the player has now";
  EXPECT_EQ(ChallengeFraction(7, 5, 5), 1.0f);
  EXPECT_EQ(ChallengeFraction(100, 5, 10), 1.0f) << "at most 1";
}

TEST_F(Challenge, APopulationAtTheStartLosesTheChallengeAndShowsThePrompt) {
  G->populationCount = kStart;
  OpenChallengeDialog(30.0f);
  for (int32_t g : {GUI_GROUP_POWER_INFO, GUI_GROUP_MENU_PANEL, GUI_GROUP_PROMPT}) GuiGroups[g].target = 1.0f;
  UpdateChallengeDialog(0.1f);
  EXPECT_EQ(gChallenge.ChallengeActive, 0);
  EXPECT_EQ(gChallenge.ChallengeTimer, 0.0f);
  for (int32_t g : {GUI_GROUP_CHALLENGE, GUI_GROUP_POWER_INFO, GUI_GROUP_MENU_PANEL})
    EXPECT_EQ(GuiGroups[g].target, 0.0f) << g;
  EXPECT_EQ(world().fakes().argsOf("ShowOrQueueHubPrompt"), (std::vector<std::vector<double>>{{1}}));
  // The challenge gate's prompt takes the dialog the panels closed.
  EXPECT_EQ(GetPromptKind(), 1);
  EXPECT_EQ(GuiGroups[GUI_GROUP_PROMPT].target, 1.0f);
  EXPECT_EQ(G->gameMode, 0) << "no level started";
}

TEST_F(Challenge, TheTimerWaitsForTheMessageBoxThenAtZeroSavesAndStartsTheMission) {
  G->populationCount = kStart + 2;
  OpenChallengeDialog(1.0f);
  ShowMessageBox(MESSAGE_TABLE_STORY, 0, "Wait");
  UpdateMessageBox();
  UpdateChallengeDialog(0.5f);
  EXPECT_EQ(gChallenge.ChallengeTimer, 1.0f) << "held while the message box shows";
  TakeMessageBoxRequest();
  for (int i = 0; i < 80; ++i) UpdateMessageBox();
  bool savedFirst = false;
  world().fakes().onCall("ResetSettlements", [&] { savedFirst = world().hasFile("state.bin"); });
  UpdateChallengeDialog(0.6f);
  EXPECT_FLOAT_EQ(gChallenge.ChallengeTimer, 0.4f);
  CloseChallengeDialog();  // GO
  UpdateChallengeDialog(0.1f);
  EXPECT_EQ(gChallenge.ChallengeActive, 0);
  EXPECT_EQ(G->gameMode, 1) << "the mission started in mode 1";
  EXPECT_GT(world().fakes().calls("ResetSettlements"), 0) << "the level started";
  EXPECT_TRUE(savedFirst) << "after the save";
  UpdateChallengeDialog(0.1f);  // inactive: nothing more
  EXPECT_EQ(G->gameMode, 1);
}

// The countdown is drawn at the dialog's visibility and moves it not at all: the group easing
// alone takes a closing dialog down (once the countdown's steps held it half drawn, taking no
// touches, for as long as the countdown ran). A frame here is the GUI's: the groups eased, the
// dialog's update, then the submission's draw of the countdown.
TEST_F(Challenge, TheCountdownLeavesTheDialogsFadeToTheGroupEasing) {
  G->populationCount = kStart + 2;
  OpenChallengeDialog(10.0f);
  GuiGroup& dialog = GuiGroups[GUI_GROUP_CHALLENGE];
  ASSERT_EQ(dialog.visibility, 0.0f);
  UpdateChallengeDialog(0.1f);
  DrawChallengeCountdown();
  EXPECT_EQ(dialog.visibility, 0.0f) << "the countdown steps no fade of its own";
  ASSERT_EQ(world().fakes().calls("DrawCountdown"), 1);
  EXPECT_EQ(world().fakes().lastArgs("DrawCountdown").back(), 0.0) << "drawn with no frame time to step";
  auto frame = [&] {
    EaseGuiGroups();
    UpdateChallengeDialog(0.1f);
    DrawChallengeCountdown();
  };
  for (int i = 0; i < 60; ++i) frame();
  EXPECT_GT(dialog.visibility, 0.99f);
  dialog.target = 0.0f;  // the dialog's "x"
  const std::vector<double> drawnAt = [&] {
    std::vector<double> v;
    for (int i = 0; i < 60; ++i) {
      frame();
      v.push_back(dialog.visibility);
    }
    return v;
  }();
  for (size_t i = 1; i < drawnAt.size(); ++i) EXPECT_LE(drawnAt[i], drawnAt[i - 1]) << "frame " << i;
  EXPECT_LT(dialog.visibility, 0.01f) << "faded out whole";
}

// The update only places the countdown (its point, its seconds) in the dialog's state; the
// submission draws it, after the elements, so it is never drawn under the dialog's rows. A frame
// whose update places none (a lost, given-up or ended challenge) draws none.
TEST_F(Challenge, TheUpdatePlacesTheCountdownAndOnlyTheSubmissionDrawsIt) {
  gBootTables.hudConfig[0] = guitest::demoHudConfig();
  gFrame.ScreenWidth = 1280;
  gFrame.ScreenHeight = 720;
  G->populationCount = kStart + 2;
  OpenChallengeDialog(10.0f);
  UpdateChallengeDialog(0.5f);
  EXPECT_EQ(world().fakes().calls("DrawCountdown"), 0) << "the update draws nothing";
  ASSERT_EQ(gChallenge.countdownShown, 1);
  EXPECT_FLOAT_EQ(gChallenge.countdownX, ScreenToHudX(0.68f * 1280.0f, 0.0f) * 0.5f);
  EXPECT_FLOAT_EQ(gChallenge.countdownY, ScreenToHudY(0.21f * 720.0f, 0.0f) * 0.5f);
  EXPECT_FLOAT_EQ(gChallenge.countdownSeconds, 9.5f);
  DrawChallengeCountdown();
  // The seam's numbers: x, y, compact, seconds left, tint, scale, frame time.
  const std::vector<double> drawn = world().fakes().lastArgs("DrawCountdown");
  ASSERT_EQ(drawn.size(), 7u);
  EXPECT_FLOAT_EQ(static_cast<float>(drawn[0]), gChallenge.countdownX);
  EXPECT_FLOAT_EQ(static_cast<float>(drawn[1]), gChallenge.countdownY);
  EXPECT_EQ(drawn[2], 1) << "compact";
  EXPECT_FLOAT_EQ(static_cast<float>(drawn[3]), 9.5f);
  EXPECT_EQ(static_cast<uint32_t>(drawn[4]), CHALLENGE_TIMER_TINT);
  EXPECT_FLOAT_EQ(static_cast<float>(drawn[5]), 2.0f);
  DrawChallengeCountdown();
  EXPECT_EQ(world().fakes().calls("DrawCountdown"), 2) << "a second submission of the frame draws it again";

  struct Case {
    const char* name;
    void (*leave)();
  };
  const Case cases[] = {
      {"lost: the population fell to the start", [] { G->populationCount = kStart; }},
      {"given up: the dialog's group closed", [] { GuiGroups[GUI_GROUP_CHALLENGE].target = 0.0f; }},
      {"no challenge running", [] { gChallenge.ChallengeActive = 0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    G->populationCount = kStart + 2;
    OpenChallengeDialog(10.0f);
    UpdateChallengeDialog(0.1f);
    ASSERT_EQ(gChallenge.countdownShown, 1);
    c.leave();
    UpdateChallengeDialog(0.1f);
    EXPECT_EQ(gChallenge.countdownShown, 0);
    world().fakes().clear();
    DrawChallengeCountdown();
    EXPECT_EQ(world().fakes().calls("DrawCountdown"), 0);
  }
}

// The dialog's "x" closes its group as any panel's close does; the challenge then ends with it: no
// countdown runs on behind it, nothing starts and the world is not saved for a mission, where GO
// (and the countdown's end) still start the mission.
TEST_F(Challenge, ClosingTheDialogEndsTheChallengeWhereGoStartsTheMission) {
  constexpr int32_t kCloseRow = 83, kGoRow = 94;
  G->populationCount = kStart + 2;
  struct Case {
    int32_t row;
    bool starts;
  };
  for (const Case& c : {Case{kCloseRow, false}, Case{kGoRow, true}}) {
    SCOPED_TRACE("row " + std::to_string(c.row));
    G->gameMode = 0;
    OpenChallengeDialog(30.0f);
    UpdateChallengeDialog(0.1f);
    HandleGuiCommand(-GuiCommandOf(GuiElements[c.row]), c.row);
    for (int i = 0; i < 200; ++i) UpdateChallengeDialog(0.25f);  // 50 s, past the countdown
    EXPECT_EQ(gChallenge.ChallengeActive, 0);
    EXPECT_EQ(GuiGroups[GUI_GROUP_CHALLENGE].target, 0.0f);
    EXPECT_EQ(G->gameMode, c.starts ? 1 : 0);
    EXPECT_EQ(world().fakes().calls("ResetSettlements") > 0, c.starts);
  }
}

TEST_F(Challenge, TheRewardPanelTintsEntriesByTheChoiceAndCentresThem) {
  MissionReward* r = G->mapInfo[kMission].rewards[0];
  r[0] = {3, 0, 30};  // shown white while the choice is at most 30
  r[1] = {5, 0, 10};
  r[2] = {2, 0, 99};  // left out without the upgrade
  G->populationCount = 100;
  level(20, 40);
  OpenChallengeDialog(10.0f);
  gChallenge.ChallengeSlider = 0.25f;  // choice 25
  UpdateChallengeDialog(0.0f);
  const ChallengePanelState& p = GetChallengePanel();
  EXPECT_EQ(p.tints[0], 0xFFFFFFFFu);
  EXPECT_EQ(p.tints[1], 0x30FFFFFFu);
  EXPECT_EQ(p.tints[2], 0x00FFFFFFu);
  EXPECT_EQ(p.tints[3], 0x00FFFFFFu);
  EXPECT_EQ(p.iconCodes[0], 10) << "a state other than -1, white";
  EXPECT_EQ(p.iconCodes[1], 11);
  EXPECT_FLOAT_EQ(gGuiBindings.rewardIconU[1], 5 * 166.0f);
  EXPECT_FLOAT_EQ(gGuiBindings.rewardIconV[1], 1 * 130.0f);
  EXPECT_STREQ(p.multiplierText, "1x");
  EXPECT_FLOAT_EQ(p.layoutOffset, 0.5f * 0.7153846f * (1 - 2) - 0.6f);
  EXPECT_EQ(GuiElements[106].tint, &p.tints[0]);
}

class RewardLabels : public Challenge {
 protected:
  void SetUp() override {
    Challenge::SetUp();
    card(0, "Card_OneGem", 1, 0, 0);
    card(1, "Card_Gems", 5, 0, 0);
    card(2, "Card_Belief", 0, 200, 0);
    card(3, "Card_Follower", 0, 0, 1);
    card(4, "Card_Plain", 0, 0, 0);
    gBootTables.rewardsLoaded = 1;
    RebuildCardIndex();
    for (int i = 0; i < 4; ++i) {
      labels_[i] = buffers_[i];
      std::memset(buffers_[i], 'z', sizeof buffers_[i]);
      buffers_[i][REWARD_LABEL_SIZE - 1] = '\0';
    }
  }
  void card(int32_t row, const char* name, int32_t gems, int32_t belief, int32_t followers) {
    const uint32_t hash = HashStringId(name);
    gBootTables.rewards[row].unlock = hash;
    gBootTables.rewards[row].name = const_cast<char*>(name);
    gBootTables.rewards[row].typeId = 1;
    hashes_.push_back(hash);
    if (gems || belief || followers) {
      SpecialCardRow& s = gBootTables.specialCards[special_++];
      s = SpecialCardRow{hash, gems, belief, followers, 0, 0};
    }
  }
  std::vector<std::string> format(std::vector<MissionReward> slots, float bonus) {
    MissionReward* r = G->mapInfo[kMission].rewards[1];
    for (int i = 0; i < 4; ++i) r[i] = i < static_cast<int>(slots.size()) ? slots[i] : MissionReward{};
    G->upgradeFactors[UPGRADE_MP_REWARDS] = bonus;
    FormatRewardSlotLabels(kMission, 1, labels_);
    return {buffers_[0], buffers_[1], buffers_[2], buffers_[3]};
  }
  using L = std::vector<std::string>;
  std::vector<uint32_t> hashes_;
  int special_ = 0;
  char buffers_[4][REWARD_LABEL_SIZE];
  char* labels_[4];
};

TEST_F(RewardLabels, EachKindNamesItsRewardAndTheUpgradeDecidesHowManyShow) {
  const MissionReward oneGem{1, hashes_[0], 0}, gems{1, hashes_[1], 0}, belief{1, hashes_[2], 0},
      follower{1, hashes_[3], 0}, plain{1, hashes_[4], 0}, base{2, 0, 0}, element{3, 0, 0}, nonBase{5, 0, 0},
      random{6, 0, 0}, unknownCard{1, 12345, 0}, advance{1, RandomAdvanceCard(), 0}, odd{4, 0, 0};
  struct Case {
    const char* name;
    std::vector<MissionReward> slots;
    float bonus;
    L expected;
  };
  const Case cases[] = {
      {"one gem reads without an s", {oneGem, gems, belief, follower}, 1, {"1 Gem", "5 Gems", "200 Belief", "1 Follower"}},
      {"no upgrade: all four set, three shown", {oneGem, gems, belief, follower}, 0, {"1 Gem", "5 Gems", "200 Belief", ""}},
      {"no upgrade: one set, none shown", {base}, 0, {"", "", "", ""}},
      {"upgrade 1: a gap still counts", {base, {}, element}, 1, {"Base Card", "", "", ""}},
      {"upgrade 3: four, no more", {base, element, nonBase, random}, 3, {"Base Card", "Element Card", "Non-base Card", "Random Card"}},
      {"card names and odd kinds", {plain, unknownCard, advance, odd}, 1, {"Card_Plain", "", "Advance Card", ""}},
      {"a negative upgrade shows nothing", {base, element}, -5, {"", "", "", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(format(c.slots, c.bonus), c.expected);
  }
  // A mission or level that does not exist empties the labels and writes nowhere else.
  FormatRewardSlotLabels(kMission, 3, labels_);
  FormatRewardSlotLabels(-1, 0, labels_);
  for (const char* label : buffers_) EXPECT_STREQ(label, "");
  FormatRewardSlotLabels(kMission, 0, nullptr);
}

}  // namespace
