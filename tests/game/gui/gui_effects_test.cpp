// The GUI's small panels and effects on the test world: the countdown's layouts and its fade, the
// spotlight's fade, the currency pulse of a gem change, the low-belief warning's sound cycle, the
// message box, the default players, the sub-panels' thresholds, the hints, and the story map's
// current step, reward box and message timing.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "frame/boot_data.h"
#include "frame/game_log.h"
#include "frame/frame_state.h"
#include "frame/world.h"
#include "gui/challenge_dialog.h"
#include "gui/gui_effects.h"
#include "gui/gui_tables.h"
#include "gui/gui_tunables.h"
#include "gui/menu_state.h"
#include "gui/story_map.h"
#include "gui_fixture.h"
#include "hud/hud_manager.h"
#include "online/player_data.h"
#include "qxcrt/qxcrt.h"
#include "settlements/wallet.h"

namespace {

class GuiEffects : public guitest::GuiWorldTest {
 protected:
  // A test may point gFrame.Hud at a HudManager on its own stack, which is gone by now. The
  // pointer is cleared before the base class runs its teardown.
  void TearDown() override {
    gFrame.Hud = nullptr;
    GuiWorldTest::TearDown();
  }
  // Counts matching entries in the sound events recorded by the fixture. Each comparison adds 0 or
  // 1.
  int warningStarts() const {
    int n = 0;
    for (uint32_t e : sound_.events) n += e == SOUND_LOW_BELIEF_WARNING;
    return n;
  }
  int warningStops() const {
    int n = 0;
    for (uint32_t e : sound_.events) n += e == SOUND_LOW_BELIEF_STOP;
    return n;
  }
};

TEST_F(GuiEffects, TheCountdownChoosesItsCellsAndCrossFadesBeforeALayoutChange) {
  // One row holds the input time and mode, then the layout expected for it. A fadeTo of 0 means
  // that no change of layout is near.
  struct Case {
    float seconds;
    int32_t compact;
    int32_t cells;
    std::vector<int32_t> values;
    int32_t fadeTo;
    float fade;
  };
  // Times go to the nearest second: 7384.6 becomes 7385, shown as 2, 3 and 5. At 59.2 the minute
  // cell is still there but fades towards the one-cell layout, which has taken over at 59.0.
  // Without compact the three cells stay, and negative or NaN times show zeros.
  const Case cases[] = {
      {3600.2f, 1, 3, {1, 0, 0}, 0, 0.0f},   {3599.2f, 1, 3, {0, 59, 59}, 2, 0.6f},
      {3598.0f, 1, 2, {59, 58}, 0, 0.0f},    {120.0f, 1, 2, {2, 0}, 0, 0.0f},
      {59.2f, 1, 2, {0, 59}, 1, 0.6f},       {59.0f, 1, 1, {59}, 0, 0.0f},
      {30.0f, 1, 1, {30}, 0, 0.0f},          {30.0f, 0, 3, {0, 0, 30}, 0, 0.0f},
      {7384.6f, 0, 3, {2, 3, 5}, 0, 0.0f},   {-5.0f, 1, 1, {0}, 0, 0.0f},
      {NAN, 0, 3, {0, 0, 0}, 0, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    const CountdownLayout l = DescribeCountdown(c.seconds, c.compact);
    EXPECT_EQ(l.cells, c.cells);
    // Units are numbered so that seconds are 3. Three cells therefore start at 1, two at 2 and one
    // at 3.
    EXPECT_EQ(l.firstUnit, 4 - c.cells) << "the last cell is always seconds";
    EXPECT_EQ(std::vector<int32_t>(l.values, l.values + l.cells), c.values);
    EXPECT_EQ(l.fadeToCells, c.fadeTo);
    EXPECT_NEAR(l.fadeAmount, c.fade, 1e-3f);
  }
  EXPECT_STREQ(COUNTDOWN_UNIT_WORDS[DescribeCountdown(120.0f, 1).firstUnit], "min");
  EXPECT_STREQ(COUNTDOWN_UNIT_WORDS[DescribeCountdown(30.0f, 1).firstUnit], "sec");
}

TEST_F(GuiEffects, TheCountdownFadesInHoldsWhileTimeIsLeftThenFadesOutAndFinishes) {
  float state = 0.0f;
  EXPECT_EQ(DrawCountdown(0, 0, 0, 0, 10.0f, 1, &state, 0.1f, 0xFFFFFFFFu, 1.0f), 0);
  // The state rises by twice the frame time, so 0.1 s adds 0.2. It runs from 0 to 1 while fading
  // in and from 1 to 2 while fading out.
  EXPECT_FLOAT_EQ(state, 0.2f);
  EXPECT_EQ(DrawCountdown(0, 0, 0, 0, 10.0f, 1, &state, 0.0f, 0xFFFFFFFFu, 1.0f), 0);
  EXPECT_FLOAT_EQ(state, 0.2f) << "no frame time, no fade";
  // Ten such steps would add 2.0, but the state stops at 1 while the countdown has time left.
  for (int i = 0; i < 10; ++i) DrawCountdown(0, 0, 0, 0, 10.0f, 1, &state, 0.1f, 0xFFFFFFFFu, 1.0f);
  EXPECT_FLOAT_EQ(state, 1.0f) << "held while time is left";
  EXPECT_EQ(DrawCountdown(0, 0, 0, 0, 0.0f, 1, &state, 0.25f, 0xFFFFFFFFu, 1.0f), 0);
  // With no time left the state moves on from 1 by 0.25 * 2. The next call brings it to 2, and
  // from then on the function returns 1.
  EXPECT_FLOAT_EQ(state, 1.5f);
  EXPECT_EQ(DrawCountdown(0, 0, 0, 0, -1.0f, 1, &state, 0.25f, 0xFFFFFFFFu, 1.0f), 1);
  EXPECT_FLOAT_EQ(state, 2.0f);
  EXPECT_EQ(DrawCountdown(0, 0, 0, 0, 50.0f, 1, &state, 0.25f, 0xFFFFFFFFu, 1.0f), 1) << "finished stays finished";
  EXPECT_EQ(DrawCountdown(0, 0, 0, 0, 5.0f, 1, nullptr, 0.25f, 0xFFFFFFFFu, 1.0f), 0) << "no state: a plain draw";
}

TEST_F(GuiEffects, TheSpotlightFollowsTheHudByAtMostTheFrameTime) {
  // This must stay alive while gFrame.Hud points at it; TearDown clears the pointer afterwards.
  HudManager hud;
  gFrame.Hud = &hud;
  UpdateSpotlight(1.0f / 60.0f);
  EXPECT_EQ(GetSpotlightFade(), 0.0f) << "the HUD is idle";
  hud.focusPanel = HUD_FOCUS_STORE;
  std::vector<int32_t> alphas;
  for (int frame = 0; frame < 4; ++frame) {
    UpdateSpotlight(1.0f / 60.0f);
    alphas.push_back(static_cast<int32_t>(GetSpotlightFade() * 255.0f));
  }
  // One frame adds its own length to the fade: 1 / 60 of 255 is 4.25, cut to 4.
  EXPECT_EQ(alphas[0], 4) << "seen from the first frame";
  EXPECT_TRUE(alphas[0] < alphas[1] && alphas[1] < alphas[2] && alphas[2] < alphas[3]);
  // Together with the four frames above this is more than one second, so the fade would pass 1 if
  // it were not held there.
  for (int frame = 0; frame < 60; ++frame) UpdateSpotlight(1.0f / 60.0f);
  EXPECT_EQ(GetSpotlightFade(), 1.0f);
  hud.focusPanel = HUD_FOCUS_NONE;
  UpdateSpotlight(0.25f);
  EXPECT_FLOAT_EQ(GetSpotlightFade(), 0.75f);
  // A NaN frame time must leave the fade alone; added in, it would stay NaN in every later frame.
  UpdateSpotlight(NAN);
  EXPECT_FLOAT_EQ(GetSpotlightFade(), 0.75f);
}

TEST_F(GuiEffects, AChangeOfMoreThanTenPulsesFullyAndTheIconReturnsToRest) {
  // The limit itself counts as a small change: 10 gives half strength and 11 gives full strength.
  AddBeliefRaw(10);
  EXPECT_EQ(GetCurrencyPulse().strength, 0.5f) << "exactly 10";
  AddBeliefRaw(11);
  EXPECT_EQ(GetCurrencyPulse().strength, 1.0f) << "11";
  UpdateCurrencyPulse(0.1f);
  // The reference follows the live pulse state, so the checks after the loop see the updated
  // values without fetching it again.
  const CurrencyPulseState& p = GetCurrencyPulse();
  // The strength falls by half the frame time, so 0.1 s takes 0.05. The 30 further steps below
  // take 1.5 and so bring it to rest.
  EXPECT_FLOAT_EQ(p.strength, 0.95f);
  EXPECT_NE(p.iconCorners[0][0], 0.0f) << "the icon wobbles";
  EXPECT_FLOAT_EQ(p.iconCorners[1][0] - 0.5f, -p.iconCorners[0][0]) << "symmetrically";
  for (int i = 0; i < 30; ++i) UpdateCurrencyPulse(0.1f);
  EXPECT_LE(p.strength, 0.0f);
  // At rest the icon covers x from 0 to 0.5 and y from 0.4 to 0.9. Corner 0 is the lowest pair of
  // values and corner 3 the highest.
  EXPECT_FLOAT_EQ(p.iconCorners[0][0], 0.0f);
  EXPECT_FLOAT_EQ(p.iconCorners[0][1], 0.4f);
  EXPECT_FLOAT_EQ(p.iconCorners[3][0], 0.5f);
  EXPECT_FLOAT_EQ(p.iconCorners[3][1], 0.9f);
}

TEST_F(GuiEffects, TheGemCounterTextFollowsEveryWalletChangeAndALoadWithTheWholeCount) {
  ResetWallet();
  ChangeGems(12);
  EXPECT_STREQ(GetGemsText(), "Gems - 12");
  ASSERT_TRUE(UseGems(5, 0));
  EXPECT_STREQ(GetGemsText(), "Gems - 7");
  // The wallet holds 7 at this point, so the sum is exactly 3000000000, which is beyond the signed
  // 32-bit range.
  ChangeGems(int64_t{3000000000} - 7);
  EXPECT_STREQ(GetGemsText(), "Gems - 3000000000") << "not wrapped to 32 bits";
  int32_t length = 0;
  uint8_t* saved = SaveCurrencyData(&length);
  ASSERT_NE(saved, nullptr);
  const std::vector<uint8_t> bytes(saved, saved + length);
  // The saved buffer belongs to the caller and goes back through qxcrt. The bytes were copied
  // first because they are loaded again below.
  qxcrt::free(saved);
  ResetWallet();
  // A different count is set before loading, so the text expected afterwards has to come from the
  // loaded data and not from an old string.
  ChangeGems(1);
  LoadCurrencyData(length, bytes.data());
  EXPECT_STREQ(GetGemsText(), "Gems - 3000000000") << "a loaded wallet shows its own count";
}

TEST_F(GuiEffects, BeliefHoveringAroundTenStartsTheWarningAtMostOnceACycleAndStopsItAtACycleEnd) {
  // The belief has to be high once to arm the warning. Spending 51 of the 60 then drops it below
  // the level.
  AddBeliefRaw(60);
  UpdateLowBeliefWarning(1.0f / 60.0f);
  ASSERT_TRUE(GetCurrencyPulse().armed);
  SpendBeliefRaw(51);  // 9: below the flash level
  // Two seconds of belief going 9, 10, 9, 10 ... every frame: four cycles of 0.5 s.
  for (int frame = 0; frame < 120; ++frame) {
    // Frame 0 leaves the belief at 9, odd frames raise it to 10 and even frames bring it back, so
    // the level is crossed on every frame after the first.
    if (frame % 2) AddBeliefRaw(1);
    else if (frame) SpendBeliefRaw(1);
    UpdateLowBeliefWarning(1.0f / 60.0f);
  }
  EXPECT_GE(warningStarts(), 1);
  // The 120 frames last 2 s, or four cycles. The bound of five allows for a start at each end of
  // that span.
  EXPECT_LE(warningStarts(), 5) << "at most once a cycle, never every frame";
  EXPECT_EQ(GetCurrencyPulse().warningStarts, warningStarts());
  // Belief well above: the sound stops at the end of the running cycle, once.
  AddBeliefRaw(100);
  const int stopsBefore = warningStops();
  int framesToStop = 0;
  // The limit of 100 frames ends the loop with a failed check below if the stop sound is not
  // played.
  while (warningStops() == stopsBefore && framesToStop < 100) {
    UpdateLowBeliefWarning(1.0f / 60.0f);
    ++framesToStop;
  }
  EXPECT_EQ(warningStops(), stopsBefore + 1);
  // A cycle of 0.5 s is 30 frames, and one more is allowed for rounding in the summed frame times.
  EXPECT_LE(framesToStop, 31) << "within one cycle";
  for (int i = 0; i < 60; ++i) UpdateLowBeliefWarning(1.0f / 60.0f);
  EXPECT_EQ(warningStops(), stopsBefore + 1) << "stopped once";
  EXPECT_EQ(GetCurrencyPulse().warningSound, nullptr);
}

TEST_F(GuiEffects, TheMessageBoxOpensFadesAndClosesOnTheTake) {
  gBootTables.storyMessages[3].message = const_cast<char*>("Hello");
  EXPECT_FALSE(IsMessageBoxOpen());
  EXPECT_FALSE(TakeMessageBoxRequest());
  ShowMessageBox(MESSAGE_TABLE_STORY, 3, "A title that is long enough to be cut somewhere past sixty-four bytes of it");
  EXPECT_TRUE(IsMessageBoxOpen());
  // Open and visible are separate states: the request opens the box at once, but it becomes
  // visible when an update has raised the fade above zero.
  EXPECT_FALSE(IsMessageBoxVisible());
  UpdateMessageBox();
  EXPECT_FLOAT_EQ(GetMessageBoxFade(), 0.1f);
  EXPECT_TRUE(IsMessageBoxVisible());
  DrawMessageBox();  // headless: nothing drawn, nothing changed
  // Taking the request succeeds once and starts the closing. The box still needs further updates
  // to fade out, which the loop below provides.
  EXPECT_TRUE(TakeMessageBoxRequest());
  EXPECT_FALSE(TakeMessageBoxRequest()) << "already closing";
  for (int i = 0; i < 60; ++i) UpdateMessageBox();
  EXPECT_FALSE(IsMessageBoxVisible());
  ShowMessageBox(99, -5, nullptr);  // a table or row that does not exist shows no text
  DrawMessageBox();
}

TEST_F(GuiEffects, DefaultPlayersAreFoundByAnyOfTheirNamesWhateverTheCaseAndHavePictures) {
  // The result is the player's index, or -1 for an unknown, empty or null name, so callers must
  // check it before using it as an index.
  EXPECT_EQ(FindDefaultPlayer("aldra"), 0);
  EXPECT_EQ(FindDefaultPlayer("THE HERMIT"), 3);
  EXPECT_EQ(FindDefaultPlayer("nobody"), -1);
  EXPECT_EQ(FindDefaultPlayer(""), -1);
  EXPECT_EQ(FindDefaultPlayer(nullptr), -1);
  for (int32_t i = 0; i < DEFAULT_PLAYERS; ++i) EXPECT_NE(GetAvatarSpriteFile(i), nullptr) << i;
  EXPECT_EQ(GetAvatarSpriteFile(DEFAULT_PLAYERS), nullptr);
  EXPECT_EQ(GetAvatarSpriteFile(-1), nullptr);
}

TEST_F(GuiEffects, SubPanelsOpenAndCloseOneAfterAnotherAsTheParentFades) {
  constexpr int32_t P = 50, A = 51, B = 52, C = 53, D = 54;
  // Sets the parent's state and asks for the event. The sub-panels' targets carry over from call
  // to call, so the order of the checks below is part of the test.
  auto at = [&](float target, float visibility) {
    GuiGroups[P].target = target;
    GuiGroups[P].visibility = visibility;
    return PanelThresholdEvent(P, A, B, C, D);
  };
  EXPECT_EQ(at(1, 0.1f), PANEL_EVENT_NONE);
  // Events 0 and 1 report the first panel opening and closing, and 2 and 3 the third panel doing
  // the same. The second and fourth panels move without events of their own.
  EXPECT_EQ(at(1, 0.3f), 0) << "a opens";
  EXPECT_EQ(at(1, 0.3f), PANEL_EVENT_NONE) << "once";
  EXPECT_EQ(at(1, 0.5f), PANEL_EVENT_NONE) << "b opens without an event";
  EXPECT_EQ(GuiGroups[B].target, 1.0f);
  EXPECT_EQ(at(1, 0.9f), 2) << "c and d open; c's event";
  EXPECT_EQ(GuiGroups[D].target, 1.0f);
  EXPECT_EQ(at(0, 0.9f), PANEL_EVENT_NONE);
  EXPECT_EQ(at(0, 0.7f), 1) << "a and d close below 0.8";
  EXPECT_EQ(GuiGroups[D].target, 0.0f);
  EXPECT_EQ(at(0, 0.3f), 3) << "b and c close";
  EXPECT_EQ(GuiGroups[B].target, 0.0f);
  // Both at once: c's event wins over a's.
  for (int32_t g : {A, B, C, D}) GuiGroups[g].target = 0.0f;
  // The parent jumps straight to full visibility, so all four thresholds are passed in one call
  // although a single event can be returned.
  EXPECT_EQ(at(1, 1.0f), 2);
  EXPECT_EQ(at(0.5f, 0.0f), PANEL_EVENT_NONE) << "a parent between targets changes nothing";
  EXPECT_EQ(GuiGroups[A].target, 1.0f);
  EXPECT_EQ(PanelThresholdEvent(P, A, B, C, GUI_GROUP_COUNT), PANEL_EVENT_NONE) << "no such group";
}

TEST_F(GuiEffects, HintFourFadesInUntilTheFirstSprogDismissesIt) {
  ASSERT_TRUE(IsHintActive(2)) << "requested at start";
  for (int i = 0; i < 30; ++i) UpdateHints(1.0f / 30.0f);
  EXPECT_GT(GetHintState().fade[2], 0.9f);
  DismissHint(2);
  for (int i = 0; i < 60; ++i) UpdateHints(1.0f / 30.0f);
  EXPECT_LT(GetHintState().fade[2], 0.01f);
  EXPECT_FALSE(AnyHouseWantsFollower());
  // The fake makes the panel report itself as up. The two updates of 3 s add up to 6 s, so the
  // hint is still off after the first and on after the second.
  world().fakes().answer("IsTinyCardPanelUp", 1);
  UpdateHints(3.0f);
  EXPECT_FALSE(IsHintActive(4));
  UpdateHints(3.0f);
  EXPECT_TRUE(IsHintActive(4)) << "the tiny card panel has been up longer than 5 s";
  world().fakes().answer("IsTinyCardPanelUp", 0);
  UpdateHints(0.1f);
  EXPECT_FALSE(IsHintActive(4));
}

class StoryMap : public GuiEffects {
 protected:
  // Fills the first story level with n steps, 100 units apart in x, and lists matching missions.
  // Step 1 has an empty age name, so the tests also cover a row without one.
  void steps(int32_t n) {
    gBootTables.storyStepCount[0] = n;
    guitest::listStoryMissions(n);
    for (int32_t i = 0; i < n; ++i) {
      StoryStepRow& row = gBootTables.storySteps[0][i];
      row.x = 100.0f * static_cast<float>(i);
      row.y = 200.0f;
      row.challengeType = StoryStepNormalHash;
      row.ageId = 0;
      row.age = const_cast<char*>(i == 1 ? "" : "Age");
    }
  }
};

TEST_F(StoryMap, WithNoCurrentStepNothingCountsAsDoneAndNoRewardsAreReckoned) {
  steps(3);
  world().fakes().answer("FindCurrentMission", -1);
  EXPECT_EQ(CurrentStoryStep(), -1);
  EXPECT_FALSE(IsStoryTextDone());
  const StoryStepRewards r = GetStoryStepRewards(CurrentStoryStep(), 0);
  EXPECT_EQ(r.slots[0], -1);
  EXPECT_EQ(r.gems + r.belief + r.followers, 0);
  DrawStoryEventPanel(1.0f);  // headless: nothing drawn
  // Three steps exist, so the mission index 7 lies outside the table and must give the same -1 as
  // having no mission.
  world().fakes().answer("FindCurrentMission", 7);
  EXPECT_EQ(CurrentStoryStep(), -1) << "a step past the table is none";
  world().fakes().answer("FindCurrentMission", 2);
  // At step 2 the text counts as done without this test setting a clock, while at step 0 it
  // depends on the elapsed time.
  EXPECT_TRUE(IsStoryTextDone());
}

TEST_F(StoryMap, AStepsRewardsCountItsSetSlotsAndNeverMoreThanFour) {
  steps(2);
  MapInfo& mission = G->mapInfo[StoryStepMission(0)];
  for (int32_t i = 0; i < 4; ++i) mission.rewards[0][i].kind = 3;  // element cards
  // Four entries are set on the mission, but with the factor at 0 the fourth slot stays at -1.
  // Raising the factor to 3 below fills it.
  G->upgradeFactors[UPGRADE_MP_REWARDS] = 0.0f;
  StoryStepRewards r = GetStoryStepRewards(0, 0);
  EXPECT_EQ(std::vector<int32_t>(r.slots, r.slots + 4), (std::vector<int32_t>{1, 1, 1, -1}))
      << "without the upgrade the last entry is left out";
  G->upgradeFactors[UPGRADE_MP_REWARDS] = 3.0f;
  r = GetStoryStepRewards(0, 0);
  EXPECT_EQ(std::vector<int32_t>(r.slots, r.slots + 4), (std::vector<int32_t>{1, 1, 1, 1})) << "four, no more";
  EXPECT_EQ(r.multiplier, 1);
  EXPECT_EQ(StoryStepMission(2), -1);
  // A step outside the table gives a multiplier of 0, where a real step gives 1.
  EXPECT_EQ(GetStoryStepRewards(5, 0).multiplier, 0);
}

TEST_F(StoryMap, StoryTextIsDoneOnceTheClockPassesTheFirstMessage) {
  steps(2);
  world().fakes().answer("FindCurrentMission", 0);
  gBootTables.storyMessages[0].interval = 4.0f;
  gBootTables.storyMessages[1].interval = 6.0f;
  // Start times and the total are sums of the intervals, so this must run after they are set. With
  // 4 and 6 the second message starts at 4 and the total is 10.
  ComputeStoryMessageTimes();
  EXPECT_EQ(StoryMessageStart(1), 4.0f);
  EXPECT_EQ(StoryMessagesTotal(), 10.0f);
  // Message time is the mission clock multiplied by StoryMessageSpeed. Dividing by the speed finds
  // the clock value at which the first message ends, and 0.01 to either side tests both answers.
  GetPlayerData().missionElapsedTime = 4.0 / StoryMessageSpeed - 0.01;
  EXPECT_FALSE(IsStoryTextDone());
  GetPlayerData().missionElapsedTime = 4.0 / StoryMessageSpeed + 0.01;
  EXPECT_TRUE(IsStoryTextDone());
  GetPlayerData().missionElapsedTime = 5.0;
  UpdateStoryMessageState();
  EXPECT_TRUE(IsStoryMessageRunning());
  // A running message counts as showing once the right panel is also set to open.
  GuiGroups[GUI_GROUP_RIGHT_PANEL].target = 1.0f;
  EXPECT_TRUE(IsStoryMessageShowing());
  ResetStoryState();
  EXPECT_EQ(GetPlayerData().missionElapsedTime, 0.0);
  EXPECT_FALSE(IsStoryMessageShowing());
  gBootTables.storyMessages[1].sender = const_cast<char*>("Elder");
  // The sender is put into row 1 beforehand, and the name has to be the new one after the level is
  // applied.
  ApplyStoryLevel();
  EXPECT_STREQ(StorySenderName(), "Elder");
}

}  // namespace
