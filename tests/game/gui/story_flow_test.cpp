// The story as the home world offers it: a tap on the story temple starts its messages on the
// message panel's clock, and their end makes the invitation, in the story's sender's name, for the
// mission listed at the current place of the mission list, anchored at the temple the story started
// at. A lost mission is offered again on the next tap (the tap tells the story anew), a won one
// offers the next. The real mission list, message panel and prompt dialog take part; only the
// clock is the test world's.
#include <string>

#include "frame/boot_data.h"
#include "frame/svc_hud.h"
#include "frame/world.h"
#include "gui/gui_frame.h"
#include "gui/gui_tables.h"
#include "gui/gui_touch.h"
#include "gui/gui_tunables.h"
#include "gui/menu_state.h"
#include "gui/story_map.h"
#include "gui_fixture.h"
#include "hud/hub_lobby.h"
#include "hud/results_panel.h"
#include "multiplayer/prompt_dialogs.h"
#include "online/player_data.h"
#include "settlements/temple.h"

namespace {

constexpr int32_t kTempleNumber = 7;
constexpr float kTempleAt[3] = {520.0f, 600.0f, 1.5f};

class StoryFlow : public guitest::GuiWorldTest {
 protected:
  void SetUp() override {
    GuiWorldTest::SetUp();
    guitest::listStoryMissions(2);
    gBootTables.storyStepCount[0] = 2;
    for (int32_t i = 0; i < 2; ++i) gBootTables.storySteps[0][i] = StoryStepRow{300.0f, 600.0f, 0, nullptr, 0};
    for (StoryMessageRow& row : gBootTables.storyMessages) row = StoryMessageRow{};
    // Two messages of 3 s each; the second row's sender is the last one given.
    gBootTables.storyMessages[0] = StoryMessageRow{const_cast<char*>("Elder Mara"), const_cast<char*>("One"), 3.0f};
    gBootTables.storyMessages[1] = StoryMessageRow{const_cast<char*>("Elder Mara"), const_cast<char*>("Two"), 3.0f};
    for (int32_t m = 1; m <= 2; ++m)
      for (int32_t& minimum : G->mapInfo[m].minFollowers) minimum = 4;
    G->populationCount = 20;
    temple_ = G->temples.Allocate();
    temple_->Init(kTempleAt[0], kTempleAt[1], kTempleAt[2], 0.0f, TEMPLE_STORY, G->playerAllegiance, 1, 2, 0);
    temple_->building.m_state = TEMPLE_COMPLETE;
    temple_->m_id = kTempleNumber;
    // The message panel's clock runs while its panel stands open.
    GuiGroups[GUI_GROUP_RIGHT_PANEL].visibility = GuiGroups[GUI_GROUP_RIGHT_PANEL].target = 1.0f;
  }
  // The world's tap on the temple, with the elapsed time it passes (0 with StoryReset, -1 without).
  void tap(double elapsed) { RequestMainTempleScreen(G->temples.IndexOf(temple_), elapsed); }
  // The message panel's frames over the given game seconds, a tenth of a second each.
  void run(double seconds) {
    for (int i = 0; i < static_cast<int>(seconds * 10.0); ++i) {
      world().advance(100.0);
      UpdateMessagePanel();
    }
  }
  static void closePrompt() {
    HubPromptButton(0);
    GuiGroups[GUI_GROUP_PROMPT].visibility = 0.0f;
    gPrompt.kind = 0;
  }
  // The invitation stands, in the sender's name, for the mission at the temple.
  static void expectInvitationFor(int32_t mission) {
    EXPECT_EQ(gPrompt.kind, 8);
    EXPECT_EQ(GuiGroups[GUI_GROUP_PROMPT].target, 1.0f);
    EXPECT_STREQ(gPrompt.body, "Elder Mara has invited you to battle!\n");
    EXPECT_STREQ(GetOpponentName(), "Elder Mara");
    EXPECT_EQ(G->missionMap, mission);
    EXPECT_EQ(G->mapInfo[mission].position[0], kTempleAt[0]);
    EXPECT_EQ(G->mapInfo[mission].position[1], kTempleAt[1]);
  }
  Temple* temple_ = nullptr;
};

TEST_F(StoryFlow, TheTemplesStoryEndsInTheSendersInvitationToTheListedMissionAtTheTemple) {
  G->missionMap = 0;
  tap(0.0);
  EXPECT_EQ(GetPlayerData().storyStep, kTempleNumber) << "the story starts at the tapped temple";
  run(5.0);
  EXPECT_EQ(gPrompt.kind, 0) << "the messages are still being told";
  run(2.0);
  expectInvitationFor(1);
  EXPECT_EQ(GetGuiFrameState().storyTimerRunning, false);
}

TEST_F(StoryFlow, ALostMissionIsOfferedAgainOnTheNextTapAndAWonOneOffersTheNext) {
  // The world came back from a lost mission: its story was told before it.
  GetPlayerData().missionElapsedTime = 7.0 / StoryMessageSpeed;
  GetPlayerData().storyStep = kTempleNumber;
  run(10.0);
  EXPECT_EQ(gPrompt.kind, 0) << "a told story does not end again by itself";
  tap(-1.0);
  run(10.0);
  EXPECT_EQ(gPrompt.kind, 0) << "without StoryReset a tap keeps the story's clock";
  tap(0.0);
  run(7.0);
  expectInvitationFor(1);

  closePrompt();
  MarkMissionDone(1);
  EXPECT_EQ(GetListedMission(FindCurrentMission()), 2);
  tap(0.0);
  run(7.0);
  expectInvitationFor(2);
}

TEST_F(StoryFlow, RequestBattleOffersTheMissionAtTheStoryTempleEvenWithoutATappedTemple) {
  GetPlayerData().storyStep = -1;  // a world saved before any temple started the story
  HandleGuiCommand(GUI_CMD_APPLY_STORY, 10);
  expectInvitationFor(1);
  // Too few followers: the gate instead.
  closePrompt();
  G->populationCount = 4;
  HandleGuiCommand(GUI_CMD_APPLY_STORY, 10);
  EXPECT_EQ(gPrompt.kind, 1);
}

TEST_F(StoryFlow, OnlyAStoryTemplePlacesTheEventAndNoneWithEveryMissionDone) {
  temple_->building.m_kind = TEMPLE_SETTLEMENT;
  temple_->PlaceMissionEvent();
  EXPECT_EQ(gPrompt.kind, 0);
  temple_->building.m_kind = TEMPLE_STORY;
  MarkMissionDone(1);
  MarkMissionDone(2);
  G->missionMap = 0;
  temple_->PlaceMissionEvent();
  EXPECT_EQ(gPrompt.kind, 0) << "no current mission names no event";
  EXPECT_EQ(G->missionMap, 0);
}

}  // namespace
