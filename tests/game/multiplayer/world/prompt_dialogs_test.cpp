// The prompt dialog: the kinds' set-up and answers, the queue of four that only the hub's prompt
// waits in, the event temple gate, and the feedback page that only a configured https address opens.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/boot_data.h"
#include "frame/game_log.h"
#include "frame/frame_state.h"
#include "frame/world.h"
#include "hud/hud_manager.h"
#include "gui/challenge_dialog.h"
#include "gui/gui_frame.h"
#include "gui/gui_tables.h"
#include "gui/gui_touch.h"
#include "hud/hud_coords.h"
#include "gui/menu_state.h"
#include "hub_world.h"
#include "hud/hub_lobby.h"
#include "multiplayer/hub.h"
#include "multiplayer/prompt_dialogs.h"
#include "multiplayer/session.h"
#include "multiplayer/text_entry.h"
#include "online/player_profile.h"
#include "support/test_world.h"

namespace {

constexpr int32_t kEventMap = 4;

// Each test gets a newly created world with an open log, on one map and difficulty whose follower
// minimum is known, so the temple gate has a fixed number to compare with.
class PromptTest : public testsupport::GameTest {
 protected:
  // The order matters: the log's start time comes from the world's clock, turned from milliseconds
  // to seconds, so the world must exist first. A failed ASSERT here ends the set-up and the test
  // body is not run.
  void SetUp() override {
    ASSERT_TRUE(WorldCreate());
    ASSERT_TRUE(LogOpen(static_cast<uint64_t>(world().utcMs() / 1000)));
    G->missionMap = kEventMap;
    G->difficulty = 1;
    // The index 1 is the difficulty set just above; the gate looks up the minimum by map and
    // difficulty, so the two must change together.
    G->mapInfo[kEventMap].minFollowers[1] = 12;
  }
  // Undoes the set-up in reverse, with the session reset while the log and world still exist.
  void TearDown() override {
    SessionReset();
    LogClose();
    WorldDestroy();
  }
  // The dialogs ask for the sum of the fades to learn whether the screen is taken: 1.0 counts as
  // busy, 0.5 as idle.
  void busy(bool on) { world().fakes().answer("GetDialogFadeSum", on ? 1.0 : 0.5); }
  hubtest::DeviceScope devices_;
};

TEST_F(PromptTest, OnlyFourHubPromptsWaitWhileTheScreenIsBusyAndOthersAreDropped) {
  busy(true);
  // Five requests are one more than the queue holds, so the count stops at 4.
  for (int i = 0; i < 5; ++i) ShowOrQueueHubPrompt(2);
  ShowOrQueueHubPrompt(3);
  EXPECT_EQ(gPrompt.queued, PROMPT_QUEUE_MAX);
  EXPECT_EQ(GetPromptKind(), 0) << "nothing is shown while busy";
  EXPECT_EQ(GetPromptTarget(), 0.0f);

  DrainHubPromptQueue();
  EXPECT_EQ(gPrompt.queued, 4) << "still busy: the fades sum to 1";
  busy(false);
  // One drain shows one prompt and leaves the rest waiting, so the count goes from 4 to 3.
  DrainHubPromptQueue();
  EXPECT_EQ(gPrompt.queued, 3);
  EXPECT_EQ(GetPromptKind(), 2);
  EXPECT_EQ(GetPromptTarget(), 1.0f);
}

TEST_F(PromptTest, AQueuedPromptShowsOnTheFirstFrameTheHudIsIdle) {
  // The test owns this HUD and must delete it and clear the pointer at the end. The checks in
  // between are EXPECTs, which do not return early, so that clean-up is reached even when one
  // fails.
  gFrame.Hud = new HudManager();
  gFrame.Hud->focusPanel = HUD_FOCUS_SCRAPBOOK;
  // With the fades out of the way, the focused panel alone keeps the prompt waiting.
  busy(false);
  ShowOrQueueHubPrompt(2);
  DrainHubPromptQueue();
  EXPECT_EQ(GetPromptKind(), 0) << "the HUD holds the screen";
  gFrame.Hud->focusPanel = HUD_FOCUS_NONE;
  DrainHubPromptQueue();
  EXPECT_EQ(GetPromptKind(), 2);
  EXPECT_EQ(gPrompt.queued, 0);
  delete gFrame.Hud;
  gFrame.Hud = nullptr;
}

TEST_F(PromptTest, TheEventTempleNeedsMoreThanTheMinimumOfFollowers) {
  struct Case {
    int32_t followers;
    int32_t kind;
  };
  // With a minimum of 12 the comparison is strict: 12 followers are still refused with kind 1, and
  // 13 get the invitation, kind 8.
  const Case cases[] = {{11, 1}, {12, 1}, {13, 8}};
  for (const Case& c : cases) {
    G->populationCount = c.followers;
    CheckEventTempleEntry();
    EXPECT_EQ(GetPromptKind(), c.kind) << c.followers;
  }
  // The gate's text is the level's minimum for its difficulty.
  CheckEventTempleEntry();
  // No followers brings the refusal back after the invitation of the last row. The text must still
  // say 12, the limit, and not the current count.
  G->populationCount = 0;
  CheckEventTempleEntry();
  // Nothing in this test eases the groups, so the panel is made half visible by hand before the
  // update.
  GuiGroups[GUI_GROUP_PROMPT].visibility = 0.5f;
  UpdateHubPrompt(0);
  EXPECT_NE(std::string(gPrompt.body).find("more than \n12 followers"), std::string::npos) << gPrompt.body;
  EXPECT_STREQ(gPrompt.singleButton, "BACK TO HOMEWORLD");
  EXPECT_EQ(gPrompt.tint, PROMPT_TINT_PLAIN);
  // Nothing while a dialog is up.
  gPrompt.kind = 0;
  busy(true);
  CheckEventTempleEntry();
  EXPECT_EQ(GetPromptKind(), 0);
}

TEST_F(PromptTest, TheInvitationNamesTheOpponentAndProceedOpensTheBattlePanel) {
  // The debug line sets the opponent's name, which the invitation puts into its body, so it has to
  // run before the prompt is shown.
  HandleDebugCommandLine("name,Rival Clan");
  ShowHubPrompt(8);
  EXPECT_STREQ(gPrompt.body, "Rival Clan has invited you to battle!\n");
  EXPECT_STREQ(gPrompt.acceptButton, "PROCEED");
  EXPECT_STREQ(gPrompt.declineButton, "NOT NOW");
  EXPECT_EQ(gPrompt.tint, PROMPT_TINT_BATTLE);
  ASSERT_EQ(G->gameMode, 0) << "taken in the home world";
  // The challenge dialog must start closed, or its target of 1 below would not prove that the
  // answer opened it.
  ASSERT_EQ(GuiGroups[GUI_GROUP_CHALLENGE].target, 0.0f);
  // Answer 1 is the accept button. It closes the prompt and opens both panels within the call, so
  // no frame has to run before the checks, and the challenge's timer is still full.
  HubPromptButton(1);
  EXPECT_EQ(GetPromptTarget(), 0.0f);
  EXPECT_EQ(GuiGroups[PROMPT_GROUP_BATTLE].target, 1.0f);
  // Proceed leads to the mission's challenge: its dialog opens, running, on its full time.
  EXPECT_EQ(GuiGroups[GUI_GROUP_CHALLENGE].target, 1.0f);
  EXPECT_EQ(gChallenge.ChallengeActive, 1);
  EXPECT_EQ(gChallenge.ChallengeTimer, GUI_CHALLENGE_PANEL_SECONDS);
}

TEST_F(PromptTest, TheFeedbackPageIsOnlyTheConfiguredHttpsAddress) {
  struct Case {
    const char* setting;  // null: none
    int32_t answer;
    std::vector<std::string> opened;
  };
  // The first four rows answer yes, so their empty lists come from the address: none, not https, a
  // space, a semicolon. The fifth has a good address but answers no; the last has both and opens
  // the page once.
  const Case cases[] = {
      {nullptr, 1, {}},
      {"http://plain.test/form", 1, {}},
      {"https://x.test/a b", 1, {}},
      {"https://x.test/;xterm", 1, {}},
      {"https://feedback.test/form?v=1", 0, {}},
      {"https://feedback.test/form?v=1", 1, {"https://feedback.test/form?v=1"}},
  };
  for (const Case& c : cases) {
    devices_.devices.opened.clear();
    // A row without a setting writes nothing, so it has to come first, before another row stores
    // an address.
    if (c.setting) world().setSetting("ZYR", "FeedbackSiteAddress", c.setting);
    PromptFeedbackSite();
    // The question appears whatever the address is; a bad one shows its effect only once the
    // answer is given.
    EXPECT_EQ(GetPromptKind(), 3);
    EXPECT_STREQ(gPrompt.title, "GIVE FEEDBACK?");
    HubPromptButton(c.answer);
    EXPECT_EQ(devices_.devices.opened, c.opened) << (c.setting ? c.setting : "(none)");
  }
}

// The feedback question answered by a click on its buttons as they are drawn: NO, its second
// button, opens nothing (it once carried the first button's command and so opened the page); YES
// opens the configured page.
TEST_F(PromptTest, TheFeedbackQuestionsNoButtonOpensNoPage) {
  // Indexes of the two buttons in GuiElements, also compared with the held element after the
  // press.
  constexpr int32_t kYesRow = 124, kNoRow = 128;
  gFrame.ScreenWidth = 1280;
  gFrame.ScreenHeight = 720;
  gFrame.FrameTime = 1.0f / 60.0f;
  gBootTables.hudConfig[0] = HudConfigRow{1.0f, 1.0f, 1.5f};
  world().setSetting("ZYR", "FeedbackSiteAddress", "https://feedback.test/form");
  struct Case {
    int32_t row;
    std::vector<std::string> opened;
  };
  const Case cases[] = {{kNoRow, {}}, {kYesRow, {"https://feedback.test/form"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE("row " + std::to_string(c.row));
    devices_.devices.opened.clear();
    PromptFeedbackSite();
    ASSERT_EQ(GetPromptKind(), 3);
    // At a sixtieth of a second a step, 120 steps are two seconds, which lets the panel open
    // before its button is touched.
    for (int i = 0; i < 120; ++i) EaseGuiGroups();
    const GuiElement& button = GuiElements[c.row];
    const GuiBounds b = button.GetBounds(1.0f);
    // Touches arrive in screen pixels while the bounds are in HUD units, so the middle of the
    // button is converted with the button's own anchor.
    const float x = HudToScreenX((b.minX + b.maxX) * 0.5f, button.anchorX);
    const float y = HudToScreenY((b.minY + b.maxY) * 0.5f, button.anchorY);
    HandleGuiElementTouch(x, y, GUI_TOUCH_PRESS, 0.0f);
    // The press must have caught the intended row, or the release would test some other button.
    ASSERT_EQ(gGuiTouch.HeldGuiElement, c.row);
    HandleGuiElementTouch(x, y, GUI_TOUCH_RELEASE, 0.0f);
    // The button's press animation rises and falls before its command runs.
    for (int i = 0; i < 120; ++i) UpdateGuiElementPresses();
    EXPECT_EQ(GetPromptTarget(), 0.0f) << "the question is answered";
    EXPECT_EQ(devices_.devices.opened, c.opened);
    // Lets the closed panel fade for two seconds before the next row asks the question again.
    for (int i = 0; i < 120; ++i) EaseGuiGroups();
  }
}

TEST_F(PromptTest, TheNamePromptEditsTheChosenNameAndOkStoresIt) {
  // Cleared first, so that the waiting action checked at the end can only come from the followers'
  // prompt.
  gMenu.PendingMenuAction = MENU_ACTION_NONE;
  ShowPlayerNamePrompt();
  EXPECT_EQ(GetPromptKind(), 5);
  EXPECT_STREQ(gPrompt.hint, "Enter the name you wish to be known by.");
  ASSERT_TRUE(IsKeyboardEntryActive());
  devices_.type("Ada");
  // The entry takes one character a frame, so the three letters need three updates.
  for (int i = 0; i < 3; ++i) UpdateTextEntry();
  EXPECT_STREQ(G->ChosenName, "Ada");
  // The typing has so far changed only ChosenName; the OK answer closes the entry and makes it the
  // display name.
  HubPromptButton(1);
  EXPECT_FALSE(IsKeyboardEntryActive());
  EXPECT_EQ(GetPlayerDisplayName(), "Ada");

  // The followers' name prompt marks the menu action as waiting, also when it cannot show.
  busy(true);
  ShowFollowersNamePrompt();
  EXPECT_EQ(gMenu.PendingMenuAction, MENU_ACTION_WAITING);
  // Kind 5 is still that of the player's name prompt, as the busy screen kept the followers'
  // prompt from replacing it.
  EXPECT_EQ(GetPromptKind(), 5);
}

TEST_F(PromptTest, TheClanPromptStartsOnTheNameFieldAndCancelReturnsToTheClanMenu) {
  ShowHubPrompt(6);
  EXPECT_STREQ(gPrompt.title, "NAME AND DESCRIPTION");
  // Showing this prompt opens the keyboard entry by itself, with no separate call.
  ASSERT_TRUE(IsKeyboardEntryActive());
  EXPECT_EQ(gMenu.entryKind, ENTRY_CLAN_NAME);
  EXPECT_EQ(GetClanFieldTint(0), ENTRY_FIELD_BRIGHT);
  // Moving to the other field changes the entry kind while the entry stays open, and the tints
  // follow: the field being edited is bright, the other dim.
  SwitchClanTextField(false);
  EXPECT_EQ(gMenu.entryKind, ENTRY_CLAN_DESCRIPTION);
  EXPECT_EQ(GetClanFieldTint(0), ENTRY_FIELD_DIM);
  EXPECT_EQ(GetClanFieldTint(1), ENTRY_FIELD_BRIGHT);
  // Answer 0 is the cancel button: it must also end the keyboard entry, or keys would go on
  // editing a field whose prompt is closed.
  HubPromptButton(0);
  EXPECT_FALSE(IsKeyboardEntryActive());
  EXPECT_EQ(gMenu.CurrentMenu, MENU_CLAN);
}

}  // namespace
