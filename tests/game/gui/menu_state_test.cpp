// The GUI's shared menu state: the blocking question, the resolution list with its arrows and
// scrolling, keyboard entry's start, the entry cursor operations and the panel lists' wheel.
#include <cstring>
#include <string>

#include "frame/keyboard.h"
#include "frame/svc_gui.h"
#include "frame/world.h"
#include "gui/gui_tables.h"
#include "hud/hud_manager.h"
#include "input/camera.h"
#include "input/camera_internal.h"
#include "population/follower.h"
#include "qxcrt/zyr_api.h"
#include "menu_fixture.h"

namespace {

using menutest::MenuTest;

// ---- blocking -------------------------------------------------------------------------------------

struct BlockCase {
  int32_t menu;
  // True sets the results state to 1, which holds the world even with no menu open.
  bool hudBusy;
  bool blocks;
};

// The inherited set-up opens the panel on MENU_PAUSE_HOME before each case, so the test body must
// put its own menu in place.
class MenuBlocking : public MenuTest, public ::testing::WithParamInterface<BlockCase> {};

TEST_P(MenuBlocking, OnlyAMenuOtherThanTheEditorsOrABusyHudHoldsTheWorld) {
  const BlockCase& c = GetParam();
  HudManager hud;
  if (c.hudBusy) hud.results.state = 1;
  // The frame state only borrows this stack object, so the pointer is cleared at the end. The
  // checks between are EXPECTs, which carry on after a failure and still reach that line.
  gFrame.Hud = &hud;
  gMenu.CurrentMenu = c.menu;
  EXPECT_EQ(IsMenuBlockingWorld(), c.blocks);
  // The map editor's menu is where the three queries part: it counts as open, yet does not hold
  // the world by itself.
  EXPECT_EQ(IsMenu15Open(), c.menu == MENU_MAP_EDITOR);
  EXPECT_EQ(IsMenuOpen(), c.menu != MENU_NONE);
  gFrame.Hud = nullptr;
}

// The editor's menu and MENU_NONE each appear with an idle and a busy HUD, which shows that the
// HUD's state decides for both. The other two menus block with the HUD idle.
INSTANTIATE_TEST_SUITE_P(Menus, MenuBlocking,
                         ::testing::Values(BlockCase{MENU_NONE, false, false}, BlockCase{MENU_PAUSE_HOME, false, true},
                                           BlockCase{MENU_OPTIONS, false, true},
                                           BlockCase{MENU_MAP_EDITOR, false, false},
                                           BlockCase{MENU_MAP_EDITOR, true, true}, BlockCase{MENU_NONE, true, true}),
                         [](const ::testing::TestParamInfo<BlockCase>& info) {
                           // The suffix keeps the names unique, since two menus occur twice and
                           // googletest refuses duplicate names in a suite.
                           return "Menu" + std::to_string(info.param.menu) + (info.param.hudBusy ? "HudBusy" : "");
                         });

TEST_F(MenuTest, TheEventPanelCountsAsOpenOnlyWhileFullySlidInAndStillWanted) {
  GameResetAll();
  GuiGroup& panel = GuiGroups[GUI_GROUP_RIGHT_PANEL];
  EXPECT_FALSE(IsEventPanelOpen());
  panel.target = 1.0f;
  // One easing step moves the visibility off zero but not to its target, so the panel is shown in
  // part and must not count as open.
  EaseGuiGroups();
  EXPECT_GT(panel.visibility, 0.0f);
  EXPECT_FALSE(IsEventPanelOpen()) << "still sliding in";
  for (int i = 0; i < 30; ++i) EaseGuiGroups();
  EXPECT_FALSE(IsEventPanelOpen()) << "nearly there, still moving";
  // The step limit ends the loop even if the group never comes to rest; the ASSERT below then
  // reports it instead of the test hanging.
  for (int i = 0; i < 10000 && !IsGuiGroupSettled(GUI_GROUP_RIGHT_PANEL); ++i) EaseGuiGroups();
  ASSERT_TRUE(IsGuiGroupSettled(GUI_GROUP_RIGHT_PANEL));
  EXPECT_NEAR(panel.visibility, 1.0f, 1e-6f);
  EXPECT_TRUE(IsEventPanelOpen()) << "at rest, even where the rest is a float step short of 1";
  panel.visibility = 1.0f;
  EXPECT_TRUE(IsEventPanelOpen());
  panel.target = 0.0f;
  EXPECT_FALSE(IsEventPanelOpen()) << "closing, though still fully shown";
  panel = GuiGroup{1.0f, 1.0f};
  GuiGroups[GUI_GROUP_DIALOG_SHADE] = GuiGroup{1.0f, 1.0f};
  // Only the panel drops below full while the shade stays at 1, so a query that read the shade's
  // group by mistake would answer true here.
  panel.visibility = 0.999f;
  EXPECT_FALSE(IsEventPanelOpen()) << "the shade does not stand in for the panel";
}

TEST_F(MenuTest, TheGameStartsInMenuOneWithNothingPending) {
  GameResetAll();
  EXPECT_EQ(gMenu.CurrentMenu, MENU_PAUSE_HOME);
  EXPECT_EQ(gMenu.PendingMenuAction, MENU_ACTION_NONE);
  EXPECT_EQ(gMenu.HoveredMenuItem, -1);
  EXPECT_STREQ(gMenu.profileRow, "UNDEFINED");
}

// ---- the resolution list --------------------------------------------------------------------------

std::vector<std::pair<std::string, int32_t>> resolutionRows() {
  // The list ends at the first item with a null label. Labels are copied into strings, so a result
  // can still be compared after a scroll or a new set of modes has changed the table.
  std::vector<std::pair<std::string, int32_t>> rows;
  for (const MenuItem* item = MenuTable[MENU_RESOLUTION]; item->label; ++item) rows.emplace_back(item->label, item->action);
  return rows;
}

TEST_F(MenuTest, TenModesShowNoArrowsAndMarkTheModeInUse) {
  // 1216 is 1024 + 64 * 3, the width of the fourth mode offered, so row 3 is the one expected to
  // carry the mark. The size is set before the modes are offered, so that the refresh already sees
  // it.
  gFrame.ScreenWidth = 1216.0f;
  gFrame.ScreenHeight = 768.0f;
  offerModeCount(10);
  const auto rows = resolutionRows();
  ASSERT_EQ(rows.size(), 11u) << "ten modes and Back";
  // The ten mode rows carry the actions 23 to 32 in order, while Back keeps 116 whatever the
  // number of modes.
  EXPECT_EQ(rows[0], std::make_pair(std::string("1024x768"), 23));
  EXPECT_EQ(rows[9], std::make_pair(std::string("1600x768"), 32));
  EXPECT_EQ(rows[10], std::make_pair(std::string("Back"), 116));
  for (int i = 0; i < 10; ++i)
    EXPECT_EQ(*MenuTable[MENU_RESOLUTION][i].value, i == 3 ? RESOLUTION_MARK_CURRENT : 0) << "row " << i;
}

TEST_F(MenuTest, ElevenModesShowAnInactiveUpArrowAndAnActiveDownArrow) {
  offerModeCount(11);
  const auto rows = resolutionRows();
  // One mode more than the ten that fit brings in both arrows: ten modes, two arrows and Back make
  // 13 rows.
  ASSERT_EQ(rows.size(), 13u);
  // An arrow that cannot scroll keeps its label and its place but carries MENU_ROW_TEXT as its
  // action, so the mode rows do not shift when it turns active.
  EXPECT_EQ(rows[0], std::make_pair(std::string("/\\"), MENU_ROW_TEXT));
  // The up arrow pushes the first mode to row 1, but its action is still 23: actions count the
  // visible modes, not the table's rows.
  EXPECT_EQ(rows[1].second, 23);
  EXPECT_EQ(rows[11], std::make_pair(std::string("\\/"), MENU_ACTION_RESOLUTION_DOWN));
  ScrollResolutionList(1);
  EXPECT_EQ(resolutionRows()[0].second, MENU_ACTION_RESOLUTION_UP);
  // Scrolled by one, the first visible mode is the second offered: 1024 + 64 * 1 = 1088.
  EXPECT_EQ(resolutionRows()[1].first, "1088x768");
  EXPECT_EQ(resolutionRows()[11].second, MENU_ROW_TEXT) << "the last mode shows: no further down";
}

TEST_F(MenuTest, ScrollingPastEitherEndStopsAtTheEnd) {
  offerModeCount(13);
  // With 13 modes and ten visible, the first visible one can be 3 at most, so a step of 50 is cut
  // to 3 and the step of -50 back to 0.
  ScrollResolutionList(50);
  EXPECT_EQ(gMenu.firstVisible, 3) << "count - 10";
  ScrollResolutionList(-50);
  EXPECT_EQ(gMenu.firstVisible, 0);
  offerModeCount(4);
  ScrollResolutionList(2);
  EXPECT_EQ(gMenu.firstVisible, 0) << "a short list never scrolls";
}

TEST_F(MenuTest, SmallModesAreNotListedAndADisplayWithoutModesListsOnlyBack) {
  // Both dimensions must reach the minimum: 1280x720 is wide enough but too low, 800x600 fails on
  // both, and 1024x768 just passes.
  offerModes({menutest::mode(800, 600), menutest::mode(1280, 720), menutest::mode(1024, 768)});
  EXPECT_EQ(resolutionRows(), (std::vector<std::pair<std::string, int32_t>>{{"1024x768", 23}, {"Back", 116}}));
  offerModes({});
  EXPECT_EQ(resolutionRows(), (std::vector<std::pair<std::string, int32_t>>{{"Back", 116}}));
  HandleMenuAction(23);  // a stale row of a list that shrank
  EXPECT_TRUE(menutest::g_display.sizes.empty()) << "nothing is set";
}

// ---- keyboard entry -------------------------------------------------------------------------------

TEST_F(MenuTest, EveryEntryDropsWhatWasTypedBeforeButTheKeyCallbackIsRegisteredOnce) {
  char first[64] = "abc";
  // These characters were queued before the entry began. Left in the queue, they would be read as
  // if typed into the new field.
  menutest::g_chars = {'x', 'y', 'z'};
  BeginKeyboardEntry(first, 1);
  EXPECT_TRUE(menutest::g_chars.empty());
  EXPECT_TRUE(IsKeyboardEntryActive());
  EXPECT_EQ(gMenu.cursor, 3);
  EXPECT_EQ(gMenu.entryKind, 1);
  ASSERT_FALSE(menutest::g_keyboardInts.empty());
  EXPECT_EQ(menutest::g_keyboardInts.back(), std::make_pair(4, 1)) << "character input on";

  // The second entry starts while the first is still active. Its empty buffer puts the cursor at
  // 0, where "abc" had put it at 3.
  char second[64] = "";
  menutest::g_chars = {'q'};
  BeginKeyboardEntry(second, 2);
  EXPECT_TRUE(menutest::g_chars.empty());
  EXPECT_TRUE(IsEntryKind2());
  EXPECT_EQ(gMenu.cursor, 0);
  // The count covers both entries; a second registration would make it 2.
  EXPECT_EQ(world().calls("zyrKeyboardRegister"), 1);

  // The game's keys are shut while the field has the keyboard.
  world().setKey(23, 0x3);
  // The device reports key 23 as down, but the game's query must say no as long as the entry is
  // active.
  EXPECT_FALSE(IsKeyDown(23));

  // A key press reaches the entry through the registered callback; a release does not count.
  const int32_t press[2] = {48, 1};
  // The payload is the key followed by its state, 1 for a press and 0 for a release. The result is
  // read only after the yield, which lets the registered callback run.
  world().raise(testsupport::kDeviceKeyboard, 0, press);
  zyrDeviceYield(0);
  EXPECT_EQ(gMenu.lastKey, 48);
  const int32_t release[2] = {12, 0};
  world().raise(testsupport::kDeviceKeyboard, 0, release);
  zyrDeviceYield(0);
  // Had the release counted, the last key would now be 12.
  EXPECT_EQ(gMenu.lastKey, 48);
}

// A keyboard that never reports "no character" (a stuck device, or a driver that answers 0) must
// not hang the entry's start: the drain gives up, and the entry still opens over its buffer.
TEST_F(MenuTest, AKeyboardThatNeverRunsDryStillLetsTheEntryBegin) {
  // A member function of a local struct cannot use the test's automatic variables, so the counter
  // is static. It is set to zero by hand because a static keeps its value when the test is
  // repeated in one process.
  static int64_t reads;
  reads = 0;
  struct NeverDry {
    static uint16_t getChar() {
      // Dry after a million reads, so that a drain without a bound fails here rather than hanging.
      return ++reads > 1000000 ? KEYBOARD_NO_CHAR : uint16_t{0};
    }
  };
  testsupport::TestTable table(false);
  table.set("zyrKeyboardGetChar", &NeverDry::getChar);
  ASSERT_EQ(QxAppBindLoaderTable(table.table()), nullptr);
  char buffer[256] = "Speedup";
  OpenTextEntryBox(buffer);
  EXPECT_LT(reads, 1000000) << "the drain gave up";
  EXPECT_GE(reads, 16) << "at least a full device queue is dropped";
  EXPECT_TRUE(IsKeyboardEntryActive());
  // This compares addresses: the entry works on the caller's own buffer, which must therefore
  // outlive it.
  EXPECT_EQ(gMenu.entryBuffer, buffer);
  EXPECT_EQ(gMenu.entryKind, ENTRY_KIND_TUNABLE);
  EXPECT_EQ(gMenu.cursor, 7);
  EXPECT_STREQ(buffer, "Speedup") << "the text is kept";
}

struct OffsetCase {
  const char* text;
  // Line and column count from zero, and the offset is the index expected in the text.
  int32_t line, column, offset;
};
class EntryOffsets : public MenuTest, public ::testing::WithParamInterface<OffsetCase> {};

TEST_P(EntryOffsets, LineAndColumnFindTheirOffset) {
  const OffsetCase& c = GetParam();
  // The entry needs a writable buffer and the case holds a string literal, so the text is copied
  // first.
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%s", c.text);
  // LineColumnToOffset takes no buffer and looks at the active entry's text, so an entry has to
  // begin before it is called.
  BeginKeyboardEntry(buffer, 2);
  EXPECT_EQ(LineColumnToOffset(c.line, c.column), c.offset);
}

INSTANTIATE_TEST_SUITE_P(Cursor, EntryOffsets,
                         ::testing::Values(OffsetCase{"ab\ncde\nf", 1, 1, 4},   // inside the second line
                                           OffsetCase{"ab\ncde\nf", 1, 9, 5},   // past its end: its last char
                                           OffsetCase{"ab\rcde", 1, 0, 3},      // "\r" ends a line too
                                           OffsetCase{"ab\ncde", 5, 0, 6},      // past the text: its length
                                           OffsetCase{"", 0, 3, 0}),
                         [](const ::testing::TestParamInfo<OffsetCase>& info) {
                           return "Line" + std::to_string(info.param.line) + "Column" +
                                  std::to_string(info.param.column) + "Case" + std::to_string(info.index);
                         });

TEST_F(MenuTest, LinesAreCountedUpToTheCursorAndMovesKeepTheColumn) {
  char buffer[64] = "one\ntwo\nthree";
  BeginKeyboardEntry(buffer, 2);
  int32_t column = -1;
  EXPECT_EQ(CountEntryLines(6, &column), 1);
  EXPECT_EQ(column, 2);
  EXPECT_EQ(CountEntryLines(100, &column), 2) << "counting stops at the text's end";
  EXPECT_EQ(column, 5);
  gMenu.cursor = 5;  // "two", column 1
  MoveEntryCursorLines(1);
  EXPECT_EQ(gMenu.cursor, 9) << "column 1 of \"three\"";
  MoveEntryCursorLines(-5);
  EXPECT_EQ(gMenu.cursor, 9) << "a line above the first: no move";
  SaveEntryCursor();
  EXPECT_EQ(gMenu.savedCursor[2], 9);
  EXPECT_EQ(gMenu.savedLine, 2);
}

// ---- panel lists and the wheel --------------------------------------------------------------------

TEST_F(MenuTest, TheWheelScrollsThePanelListUnderThePointerWithinItsExtent) {
  // An extent is how far a list may move. Scroll values run from 0 at the top down to minus the
  // extent, here -1.5 for list 2 and -3 for list 4.
  SetPanelListExtent(2, 1.5f);
  SetPanelListExtent(4, 3.0f);
  // A wheel step of 100 moves the list by 1. Key -18 belongs to list 2, -19 to list 3 and -21 to
  // list 4, so a list's number cannot be worked out from its key by a fixed offset.
  DispatchWheel(-18, 0.0f, -100.0f);
  EXPECT_FLOAT_EQ(GetPanelListScroll(2), -1.0f);
  DispatchWheel(-18, 0.0f, -100.0f);
  EXPECT_FLOAT_EQ(GetPanelListScroll(2), -1.5f) << "stops at the extent";
  // 500 would move the list by 5, from -1.5 to 3.5, and is cut to 0.
  DispatchWheel(-18, 0.0f, 500.0f);
  EXPECT_FLOAT_EQ(GetPanelListScroll(2), 0.0f) << "and at the top";
  DispatchWheel(-21, 0.0f, -120.0f);
  EXPECT_FLOAT_EQ(GetPanelListScroll(4), -1.2f);
  DispatchWheel(-19, 0.0f, -120.0f);
  EXPECT_FLOAT_EQ(GetPanelListScroll(3), 0.0f) << "a list without extent does not move";
  DispatchWheel(-7, 0.0f, -120.0f);
  EXPECT_FLOAT_EQ(GetPanelListScroll(4), -1.2f) << "other keys do nothing";
}

// ---- world services -------------------------------------------------------------------------------

TEST_F(MenuTest, OpenStartMenuPicksThePauseMenuOfTheGameModeWithItsSound) {
  ASSERT_TRUE(WorldCreate());
  for (int32_t mode : {0, 1, 2}) {
    G->gameMode = mode;
    // The menu is cleared before each mode, so that a menu left by the previous round cannot pass
    // for the result.
    gMenu.CurrentMenu = MENU_NONE;
    OpenStartMenu();
    // The three pause menus are numbered in a row, in the order of the game modes 0 to 2.
    // Renumbering one of them breaks this sum.
    EXPECT_EQ(gMenu.CurrentMenu, MENU_PAUSE_HOME + mode);
  }
  G->gameMode = 7;
  gMenu.CurrentMenu = MENU_OPTIONS;
  OpenStartMenu();
  EXPECT_EQ(gMenu.CurrentMenu, MENU_OPTIONS) << "other modes keep the menu";
  // Three calls in the loop and one with mode 7: the click sounds even when the menu is kept.
  EXPECT_EQ(clicks(), 4);
}

}  // namespace

namespace {

TEST_F(MenuTest, HomeIsTheLocalPlayersFirstFollowerWhenItHasNoAbode) {
  ASSERT_TRUE(WorldCreate());
  G->playerAllegiance = 1;
  FocusCameraOnHome();
  EXPECT_FALSE(HasCameraTarget()) << "nothing of the player's stands";
  // The enemy is allocated first, so a search that ignored allegiance would stop at it and aim the
  // camera at x 10 instead of 300.
  FollowerAgent* enemy = G->followers.Allocate();
  FollowerAgent* own = G->followers.Allocate();
  ASSERT_TRUE(enemy && own);
  enemy->allegiance = 0;
  enemy->body.position[0] = 10.0f;
  own->allegiance = 1;
  own->body.position[0] = 300.0f;
  own->body.position[1] = 400.0f;
  FocusCameraOnHome();
  ASSERT_TRUE(HasCameraTarget());
  EXPECT_FLOAT_EQ(gCamera.moveToTarget[0], 300.0f);
  EXPECT_FLOAT_EQ(gCamera.moveToTarget[1], 400.0f);
}

}  // namespace
