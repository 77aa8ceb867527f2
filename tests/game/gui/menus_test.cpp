// The sprite menus: every action of the dispatcher, the pointer's routing and its press-release
// rule, Escape, the top dialog's close, and the clan menu's texts.
#include <algorithm>
#include <cstring>
#include <string>

#include "frame/game_log.h"
#include "app/splash.h"
#include "frame/splash_pages.h"
#include "frame/world.h"
#include "app/world_update.h"
#include "frame/world_update_state.h"
#include "app/game_main.h"
#include "menu_fixture.h"
#include "multiplayer/prompt_dialogs.h"
#include "multiplayer/session.h"
#include "online/player_profile.h"

namespace {

using menutest::MenuTest;

// ---- the action table -----------------------------------------------------------------------------

constexpr int32_t kSame = -100;  // the menu or panel is left as it was

struct ActionCase {
  int32_t action;
  int32_t menuAfter;     // kSame: unchanged
  float panelAfter;      // kSame: unchanged
  // Null means that no neighbour call is checked, not that none is made.
  const char* call;      // a neighbour call the action makes, or null
  std::vector<double> callArgs;
};

// googletest finds this overload by argument-dependent lookup and uses it in failure messages,
// where it would otherwise print the struct's raw bytes.
void PrintTo(const ActionCase& c, std::ostream* os) { *os << "action " << c.action; }

class MenuActions : public MenuTest, public ::testing::WithParamInterface<ActionCase> {};

TEST_P(MenuActions, EachActionClicksThenDoesItsWork) {
  const ActionCase& c = GetParam();
  SetPersonaName("Ann");  // a name: action 13 goes straight to the clan menu
  // Each case starts from MENU_OPTIONS with the panel's target at 1. These are the values that
  // kSame stands for in the checks below.
  openMenu(MENU_OPTIONS);
  HandleMenuAction(c.action);
  ASSERT_FALSE(sound_.events.empty());
  EXPECT_EQ(sound_.events.front(), SOUND_MENU_CLICK) << "the click comes first";
  EXPECT_EQ(gMenu.CurrentMenu, c.menuAfter == kSame ? MENU_OPTIONS : c.menuAfter);
  EXPECT_FLOAT_EQ(GuiGroups[GUI_GROUP_MENU_PANEL].target, c.panelAfter == kSame ? 1.0f : c.panelAfter);
  if (c.call) {
    // The fakes keep one argument list for each call. Asking for exactly one list also catches an
    // action that makes its call twice.
    const auto calls = world().fakes().argsOf(c.call);
    ASSERT_EQ(calls.size(), 1u) << c.call;
    EXPECT_EQ(calls[0], c.callArgs) << c.call;
  }
}

// Closing the panel and leaving the menu are separate effects. Actions 84, 85, 88 and 114 set only
// the panel's target to 0, and 92 only ends the menu. Actions 19, 95 and 96 do both and ask for
// the prompts 6, 5 and 7. Action 0 and MENU_ROW_OPTION click and change nothing.
INSTANTIATE_TEST_SUITE_P(
    Table, MenuActions,
    ::testing::Values(ActionCase{1, MENU_HOMEWORLD, kSame, nullptr, {}},
                      ActionCase{13, MENU_CLAN, kSame, nullptr, {}},
                      ActionCase{14, MENU_OPTIONS, kSame, nullptr, {}},
                      ActionCase{35, MENU_OPTIONS, kSame, nullptr, {}},
                      ActionCase{116, MENU_OPTIONS, kSame, nullptr, {}},
                      ActionCase{118, MENU_OPTIONS, kSame, nullptr, {}},
                      ActionCase{15, MENU_RESOLUTION, kSame, nullptr, {}},
                      ActionCase{18, MENU_CLAN_LIST, kSame, "BuildClanListText", {1}},
                      ActionCase{19, MENU_NONE, 0.0f, "ShowOrQueueHubPrompt", {6}},
                      ActionCase{84, kSame, 0.0f, nullptr, {}},
                      ActionCase{85, kSame, 0.0f, nullptr, {}},
                      ActionCase{86, MENU_QUIT, kSame, nullptr, {}},
                      ActionCase{88, kSame, 0.0f, "PromptFeedbackSite", {}},
                      ActionCase{92, MENU_NONE, kSame, nullptr, {}},
                      ActionCase{93, kSame, kSame, "SaveStreamedLevel", {}},
                      ActionCase{95, MENU_NONE, 0.0f, "ShowOrQueueHubPrompt", {5}},
                      ActionCase{96, MENU_NONE, 0.0f, "ShowOrQueueHubPrompt", {7}},
                      ActionCase{97, MENU_GAME_OPTIONS, kSame, nullptr, {}},
                      ActionCase{98, MENU_KEYBOARD, kSame, nullptr, {}},
                      ActionCase{114, kSame, 0.0f, nullptr, {}},
                      ActionCase{115, MENU_PAUSE_HOME, kSame, nullptr, {}},
                      ActionCase{117, MENU_CLAN, kSame, nullptr, {}},
                      ActionCase{83, MENU_CLAN, kSame, "GetSelectedClanIndex", {}},
                      ActionCase{0, kSame, kSame, nullptr, {}},
                      ActionCase{MENU_ROW_OPTION, kSame, kSame, nullptr, {}}),
    [](const ::testing::TestParamInfo<ActionCase>& info) {
      // A minus sign is not allowed in a googletest name, so a negative action is spelled out as
      // ActionMinus and its absolute value.
      const int32_t a = info.param.action;
      return a < 0 ? "ActionMinus" + std::to_string(-a) : "Action" + std::to_string(a);
    });

TEST_F(MenuTest, TheNamePromptComesBeforeTheClanMenuAndTheMenuReturnsAfterIt) {
  // No persona name has been set in this test, so action 13 asks for one first and stores itself
  // as the pending action.
  HandleMenuAction(13);
  EXPECT_EQ(gMenu.CurrentMenu, MENU_NONE);
  EXPECT_EQ(gMenu.PendingMenuAction, 13);
  // A stored action such as 13 does not count as waiting; only the MENU_ACTION_WAITING marker
  // does, as the next test shows.
  EXPECT_TRUE(IsMenuCommandWaiting() == false);
  EXPECT_EQ(world().fakes().argsOf("ShowOrQueueHubPrompt"), (std::vector<std::vector<double>>{{5}}));
  // The prompt answered with a name: the panel reopens on the clan menu.
  SetPersonaName("Ann");
  // The deferred run takes up the pending 13 again. With a name present it now reaches the clan
  // menu and clears the pending action.
  RunDeferredMenuCommand();
  EXPECT_EQ(gMenu.CurrentMenu, MENU_CLAN);
  EXPECT_FLOAT_EQ(GuiGroups[GUI_GROUP_MENU_PANEL].target, 1.0f);
  EXPECT_EQ(gMenu.PendingMenuAction, MENU_ACTION_NONE);
}

TEST_F(MenuTest, APromptShownFromOutsideTheMenusRunsNothingWhenAnswered) {
  gMenu.PendingMenuAction = MENU_ACTION_WAITING;
  GuiGroups[GUI_GROUP_MENU_PANEL].target = 0.0f;
  EXPECT_TRUE(IsMenuCommandWaiting());
  // The marker is used up by this call with no click and no panel opened. That is why the same
  // call further down, with nothing pending, behaves differently.
  RunDeferredMenuCommand();
  EXPECT_FLOAT_EQ(GuiGroups[GUI_GROUP_MENU_PANEL].target, 0.0f);
  EXPECT_EQ(clicks(), 0);
  EXPECT_EQ(gMenu.PendingMenuAction, MENU_ACTION_NONE);
  // Idle, the deferred call only reopens the panel and clicks.
  RunDeferredMenuCommand();
  EXPECT_FLOAT_EQ(GuiGroups[GUI_GROUP_MENU_PANEL].target, 1.0f);
  EXPECT_EQ(clicks(), 1);
}

TEST_F(MenuTest, TheClanMenuShowsTheProfileNameOrItsFallback) {
  SetPersonaName("Ann");
  openMenu(MENU_OPTIONS);
  OpenClanMenu();
  EXPECT_EQ(gMenu.CurrentMenu, MENU_CLAN);
  // The fallback shows although a persona name is set, so this row's label does not come from the
  // persona name.
  EXPECT_STREQ(MenuTable[MENU_CLAN][0].label, "Billy No-mates");
  EXPECT_EQ(MenuTable[MENU_CLAN][0].action, MENU_ROW_TEXT);
}

TEST_F(MenuTest, JoiningAClanPrintsItsNameAndClosesTheList) {
  openMenu(MENU_CLAN_LIST);
  // The list's panel is opened by hand, since openMenu touches only the menu panel. Without this
  // the check for its closing would prove nothing.
  GuiGroups[GUI_GROUP_CLAN_LIST].target = 1.0f;
  HandleMenuAction(83);
  EXPECT_TRUE(world().saw("Joining clan ")) << "the table holds no clans: an empty name";
  EXPECT_FLOAT_EQ(GuiGroups[GUI_GROUP_CLAN_LIST].target, 0.0f);
}

TEST_F(MenuTest, QuitYesEndsTheRunThroughTheGamesOwnRequest) {
  openMenu(MENU_QUIT);
  HandleMenuAction(87);
  EXPECT_NE(gFrame.QuitRequested, 0);
  EXPECT_TRUE(GameShouldQuit());
}

TEST_F(MenuTest, HowToPlayStartsTheTipsPages) {
  HandleMenuAction(84);
  EXPECT_TRUE(IsSplashShowing());
}

TEST_F(MenuTest, LeavingForTheHomeworldLeavesTheSessionAndFinishesTheLevelLost) {
  // The log is opened first because the checks below read its text. The fake clock counts
  // milliseconds and is divided by 1000 to give seconds.
  ASSERT_TRUE(LogOpen(static_cast<uint64_t>(world().utcMs() / 1000)));
  ASSERT_TRUE(WorldCreate());
  G->gameMode = 2;
  G->playerAllegiance = 1;
  // A session is joined first and the join confirmed, so that the later check shows it was left
  // and not that it was never there.
  SetSessionId(42);
  JoinSession();
  ASSERT_TRUE(IsSessionJoinRequested());
  openMenu(MENU_HOMEWORLD);
  HandleMenuAction(112);
  EXPECT_FALSE(IsSessionJoinRequested()) << "the session was left";
  // Both log lines are matched by their exact text, spelling included, so a reworded message in
  // the game fails this test.
  EXPECT_TRUE(world().logText().find("en_TriggerGoToHomeworldConfirm") != std::string::npos);
  EXPECT_TRUE(world().logText().find("G.player allegience set back to 0") != std::string::npos);
  EXPECT_EQ(G->playerAllegiance, 0);
  EXPECT_TRUE(GetWorldUpdateView().levelFinished);
  EXPECT_FLOAT_EQ(GuiGroups[GUI_GROUP_MENU_PANEL].target, 0.0f);
  // The sound must play exactly once; a level finished twice on the way out would count 2.
  EXPECT_EQ(std::count(sound_.events.begin(), sound_.events.end(), SOUND_LEVEL_LOST), 1);
  LogClose();
}

TEST_F(MenuTest, TheMapEditorsDoneLeavesEditorMode) {
  // openMenu changes only the panel and the current menu, so the editor's mode is switched on
  // separately.
  gMenu.MapEditorMode = true;
  openMenu(MENU_MAP_EDITOR);
  // This goes through the drawn layout and the pointer rather than straight to the action, so it
  // also proves that the row can be hit.
  click(rowOf("Done"));
  EXPECT_FALSE(IsMapEditorMode());
  EXPECT_EQ(gMenu.CurrentMenu, MENU_NONE);
}

// ---- the pointer ----------------------------------------------------------------------------------

TEST_F(MenuTest, PressAndReleaseOnARowActOnceOnTheRelease) {
  openMenu(MENU_PAUSE_HOME);
  const auto [x, y] = centre(rowOf("Quit"));
  // There is no move before this press: the press itself hovers the row, and that is what the
  // release then acts on.
  EXPECT_TRUE(pointer(x, y, MENU_POINTER_PRESS));
  EXPECT_EQ(gMenu.CurrentMenu, MENU_PAUSE_HOME) << "nothing on the press";
  EXPECT_TRUE(pointer(x, y, MENU_POINTER_RELEASE));
  EXPECT_EQ(gMenu.CurrentMenu, MENU_QUIT);
  EXPECT_EQ(clicks(), 1);
  EXPECT_EQ(gMenu.HoveredMenuItem, -1) << "no row stays hovered after a release";
}

TEST_F(MenuTest, AReleaseActsOnTheRowTheLastMoveHovered) {
  openMenu(MENU_PAUSE_HOME);
  // Both centres are taken while the pause menu is current, because rowOf and centre look at
  // whatever menu is open at the time of the call.
  const auto [qx, qy] = centre(rowOf("Quit"));
  const auto [ox, oy] = centre(rowOf("Options"));
  pointer(qx, qy, MENU_POINTER_PRESS);
  // The press hovered Quit and this move hovers Options instead. The release follows the latest
  // hover, so a press can still be taken to another row.
  pointer(ox, oy, MENU_POINTER_MOVE);
  pointer(ox, oy, MENU_POINTER_RELEASE);
  EXPECT_EQ(gMenu.CurrentMenu, MENU_OPTIONS);
  EXPECT_EQ(clicks(), 1);
}

TEST_F(MenuTest, AReleaseOverARowNoPressOrMoveHoveredDoesNothing) {
  openMenu(MENU_PAUSE_HOME);
  const auto [x, y] = centre(rowOf("Quit"));
  pointer(10.0f, 10.0f, MENU_POINTER_PRESS);  // a drag started elsewhere
  // The release is reported as taken even though no row acts, because an open menu keeps pointer
  // events from the world.
  EXPECT_TRUE(pointer(x, y, MENU_POINTER_RELEASE));
  EXPECT_EQ(gMenu.CurrentMenu, MENU_PAUSE_HOME);
  EXPECT_EQ(clicks(), 0);
}

TEST_F(MenuTest, PlainTextRowsAndGapsTakeNoClick) {
  openMenu(MENU_QUIT);
  // The text row is hovered, pressed and released like any other, but its action is no command:
  // the menu stays and no click sounds.
  click(rowOf("Are you sure?"));
  click(1);  // the gap
  EXPECT_EQ(gMenu.CurrentMenu, MENU_QUIT);
  EXPECT_EQ(clicks(), 0);
}

// Two positioned rows that overlap: the nearer centre wins, the earlier row at equal distance.
struct OverlapCase {
  float x;  // fraction of the width; y is 0.2 (both centres' height)
  bool first;
};
class OverlappingRows : public MenuTest, public ::testing::WithParamInterface<OverlapCase> {};

TEST_P(OverlappingRows, TheNearerCentreThenTheEarlierRowTakesTheClick) {
  // The map editor's two rows ("Done", then "Save") moved to overlap: centres at x 0.3 and 0.5.
  MenuItem* rows = MenuTable[MENU_MAP_EDITOR];
  // The menu table is shared by every test in the process, so the two rows are saved here and put
  // back before the checks run.
  const MenuItem saved[2] = {rows[0], rows[1]};
  // With a width of 0.4, the first row spans 0.1 to 0.5 and the second 0.3 to 0.7. They overlap
  // from 0.3 to 0.5.
  rows[0].x = 0.1f;
  rows[1].x = 0.3f;
  for (int i : {0, 1}) {
    rows[i].y = 0.1f;
    rows[i].width = 0.4f;
    rows[i].height = 0.2f;
  }
  openMenu(MENU_MAP_EDITOR);
  // Rows are placed in fractions of the screen and the pointer in pixels: x 0.35 becomes 448 and y
  // 0.2 becomes 144 at 1280 x 720.
  clickAt(GetParam().x * 1280.0f, 0.2f * 720.0f);
  rows[0] = saved[0];
  rows[1] = saved[1];
  EXPECT_EQ(gMenu.CurrentMenu, GetParam().first ? MENU_NONE : MENU_MAP_EDITOR) << "Done leaves the editor";
  // This second sign tells a click on Save from one that hit nothing, since the editor's menu
  // stays open in both cases.
  EXPECT_EQ(world().fakes().argsOf("SaveStreamedLevel").size(), GetParam().first ? 0u : 1u);
}

// At 0.35 the first centre is 0.05 away and the second 0.15, so the first row wins; 0.45 is the
// mirror case. 0.4 is equally far from both and goes to the earlier row. 0.2 and 0.6 each lie in
// one row only.
INSTANTIATE_TEST_SUITE_P(Rows, OverlappingRows,
                         ::testing::Values(OverlapCase{0.35f, true}, OverlapCase{0.45f, false},
                                           OverlapCase{0.4f, true}, OverlapCase{0.2f, true},
                                           OverlapCase{0.6f, false}),
                         [](const ::testing::TestParamInfo<OverlapCase>& info) {
                           // The added 0.5 rounds to the nearest percent; a product just under a
                           // whole number would otherwise be cut to the percent below.
                           return "AtPercent" + std::to_string(static_cast<int>(info.param.x * 100.0f + 0.5f));
                         });

TEST_F(MenuTest, EmptySpaceUnderAnOpenMenuReachesTheElementsButNeverTheWorld) {
  openMenu(MENU_PAUSE_HOME);
  EXPECT_TRUE(pointer(5.0f, 5.0f, MENU_POINTER_PRESS)) << "the world must not get it";
  // The elements receive x, y, the kind and the argument; the wheel value is not passed on.
  EXPECT_EQ(world().fakes().argsOf("HandleGuiElementTouch"),
            (std::vector<std::vector<double>>{{5.0, 5.0, double(MENU_POINTER_PRESS), 0.0}}));
  // The editor was asked about the same event as well, exactly once.
  EXPECT_EQ(world().fakes().argsOf("EditorPointerInput").size(), 1u);
  // With no menu the event goes on to the world unless an element takes it.
  gMenu.CurrentMenu = MENU_NONE;
  // The fake's answer stands for whether an element took the event. With no menu open this alone
  // decides the result: 0 lets the event through to the world, 1 holds it.
  world().fakes().answer("HandleGuiElementTouch", 0);
  EXPECT_FALSE(pointer(5.0f, 5.0f, MENU_POINTER_PRESS));
  world().fakes().answer("HandleGuiElementTouch", 1);
  EXPECT_TRUE(pointer(5.0f, 5.0f, MENU_POINTER_PRESS));
}

TEST_F(MenuTest, TheMessageBoxAndTheTwoButtonQuestionTakeThePointerFirst) {
  openMenu(MENU_PAUSE_HOME);
  const auto [x, y] = centre(rowOf("Quit"));
  world().fakes().answer("IsMessageBoxOpen", 1);
  // The pointer is over Quit, yet the move ends at the open message box.
  EXPECT_TRUE(pointer(x, y, MENU_POINTER_MOVE));
  EXPECT_TRUE(world().fakes().argsOf("TakeMessageBoxRequest").empty()) << "only a press closes it";
  EXPECT_TRUE(pointer(x, y, MENU_POINTER_PRESS));
  EXPECT_EQ(world().fakes().argsOf("TakeMessageBoxRequest").size(), 1u);
  world().fakes().answer("IsMessageBoxOpen", 0);
  // The feedback question, with its two answers, shows over the menu.
  ShowHubPrompt(3);
  // No frame runs here to slide the prompt in, so its visibility is set by hand before the
  // question is expected to be up.
  GuiGroups[GUI_GROUP_PROMPT].visibility = 1.0f;
  ASSERT_TRUE(IsTwoButtonQuestionUp());
  // A press and release at this spot would open the quit menu if the rows were still asked.
  pointer(x, y, MENU_POINTER_PRESS);
  EXPECT_TRUE(pointer(x, y, MENU_POINTER_RELEASE));
  EXPECT_EQ(gMenu.CurrentMenu, MENU_PAUSE_HOME) << "no row saw either event";
  // The two calls are this press and release. The move and press under the message box never
  // reached the elements, or there would be four.
  EXPECT_EQ(world().fakes().argsOf("HandleGuiElementTouch").size(), 2u) << "only the GUI's elements, its buttons";
  EXPECT_TRUE(world().fakes().argsOf("EditorPointerInput").empty());
  // A prompt with one button is no question: the rows take the pointer again.
  ShowHubPrompt(1);
  EXPECT_FALSE(IsTwoButtonQuestionUp());
}

TEST_F(MenuTest, DesignNotesShowTheirPagesUntilTapped) {
  openMenu(MENU_PAUSE_HOME);
  HandleMenuAction(85);
  EXPECT_TRUE(IsSplashShowing());
  // The ASSERT stops the test on a null entry, which the lines below would otherwise dereference.
  ASSERT_NE(GetSplashEntry(0), nullptr);
  EXPECT_STREQ(GetSplashEntry(0)->image, "splash/DesignNotes_Square.png");
  EXPECT_EQ(GetSplashEntry(0)->waitForTap, 1);
}

TEST_F(MenuTest, TheMapEditorTakesWhatNoRowTakes) {
  openMenu(MENU_MAP_EDITOR);
  // The editor is asked before the GUI's elements, so its answer of 1 ends the routing and the
  // elements hear nothing.
  world().fakes().answer("EditorPointerInput", 1);
  EXPECT_TRUE(pointer(100.0f, 100.0f, MENU_POINTER_PRESS));
  EXPECT_TRUE(world().fakes().argsOf("HandleGuiElementTouch").empty()) << "the editor took it";
}

TEST_F(MenuTest, TheWheelScrollsTheResolutionList) {
  // Fourteen modes with ten visible let the first visible one go up to 4, so none of the steps
  // below is cut short at an end.
  offerModeCount(14);
  openMenu(MENU_RESOLUTION);
  pointer(10.0f, 10.0f, MENU_POINTER_WHEEL, -1.0f);
  pointer(10.0f, 10.0f, MENU_POINTER_WHEEL, -1.0f);
  EXPECT_EQ(gMenu.firstVisible, 2) << "towards the user: down the list";
  pointer(10.0f, 10.0f, MENU_POINTER_WHEEL, 1.0f);
  EXPECT_EQ(gMenu.firstVisible, 1);
  // The arrows are looked up by their labels and clicked as drawn. The first click takes the list
  // from 1 to 0 and the second back to 1, so each arrow moves it by a single mode.
  click(rowOf("/\\"));
  EXPECT_EQ(gMenu.firstVisible, 0);
  click(rowOf("\\/"));
  EXPECT_EQ(gMenu.firstVisible, 1);
}

// ---- Escape and the dialogs -----------------------------------------------------------------------

struct BackCase {
  int32_t menu;
  // Where the panel closes this is the starting menu, because MenuBack leaves the current menu as
  // it is in that case.
  int32_t menuAfter;
  float panelAfter;
};
class MenuBackKey : public MenuTest, public ::testing::WithParamInterface<BackCase> {};

TEST_P(MenuBackKey, EscapeRunsTheFirstRowAbove113OrClosesThePanel) {
  const BackCase& c = GetParam();
  openMenu(c.menu);
  MenuBack();
  EXPECT_EQ(gMenu.CurrentMenu, c.menuAfter);
  EXPECT_FLOAT_EQ(GuiGroups[GUI_GROUP_MENU_PANEL].target, c.panelAfter);
}

// The expected menus match the action table above: 114 closes the panel, 115 leads to the pause
// menu, 116 and 118 to the options and 117 to the clan menu. Confirming a resolution ends with the
// panel closed and its menu still current.
INSTANTIATE_TEST_SUITE_P(Menus, MenuBackKey,
                         ::testing::Values(BackCase{MENU_PAUSE_HOME, MENU_PAUSE_HOME, 0.0f},  // Continue
                                           BackCase{MENU_OPTIONS, MENU_PAUSE_HOME, 1.0f},     // Back (115)
                                           BackCase{MENU_QUIT, MENU_PAUSE_HOME, 1.0f},        // No
                                           BackCase{MENU_GAME_OPTIONS, MENU_OPTIONS, 1.0f},   // Back (118)
                                           BackCase{MENU_CLAN_LIST, MENU_CLAN, 1.0f},         // Cancel
                                           BackCase{MENU_CONFIRM_RESOLUTION, MENU_CONFIRM_RESOLUTION, 0.0f}),
                         [](const ::testing::TestParamInfo<BackCase>& info) {
                           return "Menu" + std::to_string(info.param.menu);
                         });

TEST_F(MenuTest, EscapeWithoutAMenuClosesTheTopDialogElseOpensThePanel) {
  gMenu.CurrentMenu = MENU_NONE;
  // The fixture opened the menu panel, so it is closed by hand; the last MenuBack can then be seen
  // to open it.
  GuiGroups[GUI_GROUP_MENU_PANEL].target = 0.0f;
  GuiGroups[GUI_GROUP_CHALLENGE].target = 1.0f;
  GuiGroups[GUI_GROUP_RIGHT_PANEL].target = 1.0f;
  MenuBack();
  EXPECT_FLOAT_EQ(GuiGroups[GUI_GROUP_CHALLENGE].target, 0.0f) << "the challenge dialog lies above the right panel";
  EXPECT_FLOAT_EQ(GuiGroups[GUI_GROUP_RIGHT_PANEL].target, 1.0f);
  // Each press closes a single dialog, from the top down. Only when none is left does the third
  // press open the menu panel.
  MenuBack();
  EXPECT_FLOAT_EQ(GuiGroups[GUI_GROUP_RIGHT_PANEL].target, 0.0f);
  MenuBack();
  EXPECT_FLOAT_EQ(GuiGroups[GUI_GROUP_MENU_PANEL].target, 1.0f);
  // The next frame's draw opens the pause menu of the game mode.
  DrawMenus();
  // MenuBack only set the panel's target. The current menu stays MENU_NONE until a draw finds the
  // panel wanted with no menu chosen.
  EXPECT_EQ(gMenu.CurrentMenu, MENU_PAUSE_HOME);
}

TEST_F(MenuTest, ClosingThePromptDeclinesTheHubQuestionOrCancelsTheEntry) {
  gMenu.CurrentMenu = MENU_NONE;
  GuiGroups[GUI_GROUP_MENU_PANEL].target = 0.0f;
  GuiGroups[GUI_GROUP_PROMPT].target = 1.0f;
  GuiGroups[GUI_GROUP_HUB].target = 1.0f;
  // The prompt's kind decides how closing is passed on: kind 2 answers the hub question with 1 and
  // closes the hub as well, while kind 6 ends the text entry through CommitTextEntry with 1.
  world().fakes().answer("GetPromptKind", 2);
  EXPECT_TRUE(CloseTopDialog());
  EXPECT_FLOAT_EQ(GuiGroups[GUI_GROUP_PROMPT].target, 0.0f);
  EXPECT_FLOAT_EQ(GuiGroups[GUI_GROUP_HUB].target, 0.0f);
  EXPECT_EQ(world().fakes().argsOf("SetHubPromptAnswer"), (std::vector<std::vector<double>>{{1}}));
  GuiGroups[GUI_GROUP_PROMPT].target = 1.0f;
  world().fakes().answer("GetPromptKind", 6);
  EXPECT_TRUE(CloseTopDialog());
  EXPECT_EQ(world().fakes().argsOf("CommitTextEntry"), (std::vector<std::vector<double>>{{1}}));
  // False tells the caller that there was nothing to close.
  EXPECT_FALSE(CloseTopDialog()) << "nothing left open";
  // The message box goes first, alone.
  GuiGroups[GUI_GROUP_POWER_INFO].target = 1.0f;
  // An answer of 1 means a message box was there to be taken. That uses up the whole call, so the
  // power dialog beneath keeps its target.
  world().fakes().answer("TakeMessageBoxRequest", 1);
  EXPECT_TRUE(CloseTopDialog());
  EXPECT_FLOAT_EQ(GuiGroups[GUI_GROUP_POWER_INFO].target, 1.0f);
}

TEST_F(MenuTest, TheScrapbookKeyClosesWhatIsOpenAndAsksForTheBook) {
  // The menu panel is still open from the set-up, so the key finds two groups open and has to
  // close both.
  GuiGroups[GUI_GROUP_POWER_INFO].target = 1.0f;
  OpenScrapbookKey();
  EXPECT_FLOAT_EQ(GuiGroups[GUI_GROUP_POWER_INFO].target, 0.0f);
  EXPECT_FLOAT_EQ(GuiGroups[GUI_GROUP_MENU_PANEL].target, 0.0f);
  EXPECT_EQ(world().fakes().argsOf("ScrapbookHandleRequest"), (std::vector<std::vector<double>>{{1}}));
}

TEST_F(MenuTest, AClosedPanelEndsTheMenuAndAnOpenedOneStartsAtThePauseMenu) {
  openMenu(MENU_OPTIONS);
  GuiGroups[GUI_GROUP_MENU_PANEL].target = 0.0f;
  // Closing the panel does not change the menu by itself; the draw sees the target at 0 and ends
  // the menu, which also frees the world.
  DrawMenus();
  EXPECT_EQ(gMenu.CurrentMenu, MENU_NONE);
  EXPECT_FALSE(IsMenuBlockingWorld());
  GuiGroups[GUI_GROUP_MENU_PANEL].target = 1.0f;
  DrawMenus();
  // The options menu that was open before is not remembered: a reopened panel starts again from
  // the pause menu.
  EXPECT_EQ(gMenu.CurrentMenu, MENU_PAUSE_HOME);
}

TEST_F(MenuTest, TheClanListPanelShowsOnlyWithItsMenu) {
  GuiGroups[GUI_GROUP_CLAN_LIST].target = 1.0f;
  openMenu(MENU_CLAN_LIST);
  DrawMenus();
  EXPECT_FLOAT_EQ(GuiGroups[GUI_GROUP_CLAN_LIST].target, 1.0f);
  openMenu(MENU_CLAN);
  DrawMenus();
  // The draw closes the list once another menu is current, so code that leaves MENU_CLAN_LIST by
  // any route need not close the panel itself.
  EXPECT_FLOAT_EQ(GuiGroups[GUI_GROUP_CLAN_LIST].target, 0.0f);
}

}  // namespace
