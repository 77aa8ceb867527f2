// The options menu's volume rows, the display changes with their confirmation and revert, and the
// keyboard help page.
#include <fstream>
#include <sstream>
#include <string>

#include "frame/keyboard.h"
#include "gui/gui_settings.h"
#include "menu_fixture.h"

namespace {

using menutest::MenuTest;

// Shared base for the options menu tests: each starts with the options menu open and works it
// through pointer clicks at row positions, then reads back the settings, the click count and the
// saved file. DisplayTest builds on it.
class OptionsTest : public MenuTest {
 protected:
  void SetUp() override {
    MenuTest::SetUp();
    openMenu(MENU_OPTIONS);
  }
  // The x of the middle of an arrow's zone: left of the box for -1, right of it for +1.
  static float arrowX(int32_t row, int side) {
    // Only the x is used here; clickArrow takes the y from the same centre, so the click stays on
    // the row and differs from a plain row click only sideways.
    const auto [cx, cy] = centre(row);
    (void)cy;
    // Without a font the box has no width: the zones run 20 to 120 pixels from the centre.
    return cx + static_cast<float>(side) * 70.0f;
  }
  static void clickArrow(int32_t row, int side) { clickAt(arrowX(row, side), centre(row).second); }
  // A file that can't be opened gives an empty string, the same as an empty file, so a test that
  // nothing was saved has to try opening the file itself.
  std::string settingsFile() {
    std::ifstream in(world().folder().file("gameconfig.txt"));  // paths are kept in lower case
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
};

// The defaults matter here: SFX and dialogue start at 5 and music at 1. One step left makes SFX 4,
// and 4 of 5 steps is the 0.8 expected as the sound parameter.
TEST_F(OptionsTest, AnArrowStepsTheValueSavesItAndMakesNoClick) {
  const int32_t sfx = rowOf("Set SFX Volume");
  clickArrow(sfx, -1);
  EXPECT_EQ(gGuiSettings.SfxVolume, 4);
  EXPECT_EQ(clicks(), 0);
  // The whole text is compared, so the order of the keys, their spelling and the final newline all
  // count, and so does the absence of any other setting.
  EXPECT_EQ(settingsFile(), "SFXVolume=4\nDialogVolume=5\nMusicVolume=1\n");
  EXPECT_FLOAT_EQ(lastParameter(SOUND_PARAM_SFX_VOLUME), 0.8f) << "saving applies the volume";
  clickArrow(rowOf("Music"), -1);
  EXPECT_EQ(gGuiSettings.MusicVolume, 0);
  clickArrow(rowOf("Music"), +1);
  EXPECT_EQ(gGuiSettings.MusicVolume, 1);
  // Music went 1, 0, 1, so the file must read as it did after the SFX step.
  EXPECT_EQ(settingsFile(), "SFXVolume=4\nDialogVolume=5\nMusicVolume=1\n");
}

TEST_F(OptionsTest, AnArrowAtTheEndOfItsListIsGreyAndInert) {
  // Set directly rather than by a click, so that no save happens and the check for a missing file
  // below still means something.
  gGuiSettings.SfxVolume = 0;  // "Off"
  const int32_t sfx = rowOf("Set SFX Volume");
  for (int i = 0; i < 3; ++i) clickArrow(sfx, -1);
  EXPECT_EQ(gGuiSettings.SfxVolume, 0) << "the index never leaves the list";
  EXPECT_EQ(MenuTable[MENU_OPTIONS][sfx].arrowHot, 0u);
  EXPECT_EQ(clicks(), 3) << "an inert arrow is a plain click on the row";
  EXPECT_FALSE(std::ifstream(world().folder().file("gameconfig.txt")).good()) << "nothing changed, nothing saved";
  const int32_t dialog = rowOf("Set Dialogue Volume");  // at "Max"
  clickArrow(dialog, +1);
  EXPECT_EQ(gGuiSettings.DialogVolume, 5);
  // Hovered and in the zone, the live arrow is marked as it is drawn.
  const auto [x, y] = centre(dialog);
  // This only moves the pointer; the mark is read after DrawMenus, because drawing is what sets
  // arrowHot.
  pointer(arrowX(dialog, -1), y, MENU_POINTER_MOVE);
  DrawMenus();
  EXPECT_EQ(MenuTable[MENU_OPTIONS][dialog].arrowHot, MENU_ARROW_LEFT);
  (void)x;
}

TEST_F(OptionsTest, ARowClickedAwayFromItsArrowsOnlyClicks) {
  const int32_t sfx = rowOf("Set SFX Volume");
  click(sfx);
  EXPECT_EQ(gGuiSettings.SfxVolume, 5);
  EXPECT_EQ(gMenu.CurrentMenu, MENU_OPTIONS);
  EXPECT_EQ(clicks(), 1);
}

// Music has just the indices 0 and 1, so 9 lies past its end. The right arrow must leave it at 9,
// while the left one must reach 0: merely subtracting one would give 8, still outside the list.
TEST_F(OptionsTest, AValueFromOutsideTheScaleIsDrawnWithoutReadingPastTheList) {
  gGuiSettings.MusicVolume = 9;
  DrawMenus();  // must not read past "On"
  const int32_t music = rowOf("Music");
  clickArrow(music, +1);
  EXPECT_EQ(gGuiSettings.MusicVolume, 9) << "the right arrow is at its end: nothing steps";
  clickArrow(music, -1);
  EXPECT_EQ(gGuiSettings.MusicVolume, 0) << "a step lands inside the list";
}

// ---- display --------------------------------------------------------------------------------------

struct CountdownCase {
  float seconds;
  const char* line;
};
class RevertCountdownLine : public MenuTest, public ::testing::WithParamInterface<CountdownCase> {};

TEST_P(RevertCountdownLine, ShowsWholeSecondsWithTheRightPlural) {
  char line[COUNTDOWN_LINE_SIZE];
  FormatRevertCountdown(GetParam().seconds, line, sizeof line);
  EXPECT_STREQ(line, GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(Seconds, RevertCountdownLine,
                         ::testing::Values(CountdownCase{1.5f, "Resolution will revert in 1 second"},
                                           CountdownCase{2.9f, "Resolution will revert in 2 seconds"},
                                           CountdownCase{8.0f, "Resolution will revert in 8 seconds"},
                                           CountdownCase{0.4f, "Resolution will revert in 0 seconds"}),
                         [](const ::testing::TestParamInfo<CountdownCase>& info) {
                           // Test names can't hold a decimal point, so the seconds are given in
                           // tenths: 1.5 becomes 15. Adding 0.5 before the cut keeps a float
                           // product just under a whole number from losing a tenth.
                           return "TenthsLeft" + std::to_string(static_cast<int>(info.param.seconds * 10.0f + 0.5f));
                         });

class DisplayTest : public OptionsTest {
 protected:
  void SetUp() override {
    OptionsTest::SetUp();
    // 1280 x 720 is too low for the list but a full-screen mode all the same.
    offerModes({menutest::mode(1024, 768), menutest::mode(1280, 720), menutest::mode(1920, 1080)});
    // The base SetUp opened this menu before the modes were offered, so it is opened again now
    // that they are known.
    openMenu(MENU_OPTIONS);
  }
  // Frames of the menus' draw at the frame time.
  void frames(int n, float seconds) {
    // The frame time stays set after the loop, so later draws in the same test use it too.
    gFrame.FrameTime = seconds;
    for (int i = 0; i < n; ++i) DrawMenus();
  }
};

// Action 15 leads to the resolution list. In a window the choice applies at once, to both the
// display and gFrame's screen size, and the list stays open instead of giving way to the
// confirmation.
TEST_F(DisplayTest, AWindowedResolutionChangeTakesEffectWithoutAsking) {
  HandleMenuAction(15);
  click(rowOf("1920x1080"));
  EXPECT_EQ(gMenu.CurrentMenu, MENU_RESOLUTION);
  EXPECT_EQ(std::make_pair(menutest::g_display.width, menutest::g_display.height), std::make_pair(1920, 1080));
  EXPECT_FLOAT_EQ(gFrame.ScreenWidth, 1920.0f);
  // 1280 x 720 is left out of the list, which makes 1920 x 1080 its second row, index 1.
  EXPECT_EQ(*MenuTable[MENU_RESOLUTION][1].value, RESOLUTION_MARK_CURRENT) << "the list marks the new mode";
}

// Action 16 switches between window and full screen. Going to full screen applies the mode first
// and asks afterwards, with 8 seconds to answer.
TEST_F(DisplayTest, WindowedToFullScreenAsksAndRevertGoesBackToWindowed) {
  HandleMenuAction(16);
  ASSERT_TRUE(IsFullscreen());
  EXPECT_EQ(gMenu.CurrentMenu, MENU_CONFIRM_RESOLUTION);
  EXPECT_EQ(gMenu.RevertKind, REVERT_FULLSCREEN);
  EXPECT_FLOAT_EQ(gMenu.RevertCountdown, 8.0f);
  click(rowOf("Revert Resolution"));
  EXPECT_FALSE(IsFullscreen());
  EXPECT_EQ(gMenu.CurrentMenu, MENU_OPTIONS);
  EXPECT_EQ(std::make_pair(menutest::g_display.width, menutest::g_display.height), std::make_pair(1280, 720)) << "the window keeps its size";
}

// Full screen has to take a real mode, here 1280 x 720 for a 1200 x 700 window. Action 36, the
// revert, must therefore bring back the remembered window size and not the size of the mode.
TEST_F(DisplayTest, ARevertedSwitchLeavesTheWindowAtItsFirstSize) {
  gFrame.ScreenWidth = 1200.0f;  // a window size no mode has
  gFrame.ScreenHeight = 700.0f;
  HandleMenuAction(16);
  EXPECT_EQ(menutest::g_display.fullscreen.width, 1280) << "the nearest mode";
  HandleMenuAction(36);
  EXPECT_FALSE(IsFullscreen());
  EXPECT_EQ(std::make_pair(menutest::g_display.width, menutest::g_display.height), std::make_pair(1200, 700));
  EXPECT_FLOAT_EQ(gFrame.ScreenWidth, 1200.0f);
  EXPECT_FLOAT_EQ(gFrame.ScreenHeight, 700.0f);
}

TEST_F(DisplayTest, FullScreenToWindowedDoesNotAsk) {
  HandleMenuAction(16);
  // Leaves the confirmation unanswered, so the second switch starts from the options menu while
  // still in full screen.
  openMenu(MENU_OPTIONS);
  HandleMenuAction(16);
  EXPECT_FALSE(IsFullscreen());
  EXPECT_EQ(gMenu.CurrentMenu, MENU_OPTIONS);
}

TEST_F(DisplayTest, AFullScreenResolutionChangeRevertsWhenTheCountdownRunsOut) {
  HandleMenuAction(16);  // full screen at 1280 x 720
  // Without confirming first, the way back would still be the window. Once confirmed, the next
  // change is from one full-screen mode to another, hence REVERT_RESOLUTION below.
  HandleMenuAction(35);  // confirmed
  HandleMenuAction(15);
  click(rowOf("1920x1080"));
  ASSERT_EQ(gMenu.CurrentMenu, MENU_CONFIRM_RESOLUTION);
  EXPECT_EQ(gMenu.RevertKind, REVERT_RESOLUTION);
  EXPECT_EQ(menutest::g_display.fullscreen.width, 1920);
  frames(1, 0.1f);
  // After one frame 7.9 seconds remain, which would be cut to 7, so the first line drawn must
  // still show the full 8.
  EXPECT_STREQ(gMenu.countdownLine, "Resolution will revert in 8 seconds");
  // 67 frames of 0.1 s make 6.7 s, leaving a little over one second: the singular line, with the
  // question still open.
  frames(66, 0.1f);
  EXPECT_STREQ(gMenu.countdownLine, "Resolution will revert in 1 second");
  EXPECT_EQ(gMenu.CurrentMenu, MENU_CONFIRM_RESOLUTION);
  const int before = clicks();
  // Another 2 s brings the total to 8.7 s, past the limit. The automatic revert adds one click to
  // the count, though no pointer was pressed.
  frames(20, 0.1f);
  EXPECT_EQ(gMenu.CurrentMenu, MENU_OPTIONS);
  EXPECT_EQ(clicks(), before + 1);
  EXPECT_TRUE(IsFullscreen());
  EXPECT_EQ(menutest::g_display.fullscreen.width, 1280) << "back to the mode before";
  EXPECT_FLOAT_EQ(gFrame.ScreenWidth, 1280.0f);
}

TEST_F(DisplayTest, EscapeInTheConfirmationClosesThePanelAndKeepsTheNewMode) {
  HandleMenuAction(16);
  ASSERT_EQ(gMenu.CurrentMenu, MENU_CONFIRM_RESOLUTION);
  MenuBack();
  EXPECT_FLOAT_EQ(GuiGroups[GUI_GROUP_MENU_PANEL].target, 0.0f);
  // 20 seconds of frames, well beyond the 8 second countdown, so a countdown still running would
  // have reverted the mode by now.
  frames(200, 0.1f);
  EXPECT_EQ(gMenu.CurrentMenu, MENU_NONE);
  EXPECT_TRUE(IsFullscreen()) << "no revert once the confirmation ended";
}

TEST_F(DisplayTest, ConfirmingKeepsTheNewMode) {
  HandleMenuAction(16);
  click(rowOf("Confirm Resolution"));
  // Again 20 seconds, to show that confirming stops the countdown and does not just leave the
  // menu.
  frames(200, 0.1f);
  EXPECT_EQ(gMenu.CurrentMenu, MENU_OPTIONS);
  EXPECT_TRUE(IsFullscreen());
}

// ---- the keyboard page ----------------------------------------------------------------------------

TEST_F(MenuTest, TheKeyboardPageListsNamedActionsWithTheirKeys) {
  // Two lines for the same action fill its key slots in the order they arrive: A in slot 0,
  // Shift+Left in slot 1, with slot 2 left empty.
  OnKeyboardFileLine(0, "MoveLeft,A");
  OnKeyboardFileLine(1, "MoveLeft,Shift+Left");
  OnKeyboardFileLine(2, "GoToFight,F");  // an action without a name
  KeyHelpLine lines[KEY_HELP_ACTIONS];
  const int32_t n = ListKeyboardHelpLines(lines, KEY_HELP_ACTIONS);
  std::vector<std::string> names;
  for (int32_t i = 0; i < n; ++i) names.push_back(lines[i].name);
  // All nine named actions appear in a fixed order, even those without a key, while GoToFight is
  // left out although it has one.
  EXPECT_EQ(names, (std::vector<std::string>{"Move Left", "Move Right", "Move Up", "Move Down", "Rotate Left",
                                             "Rotate Right", "Zoom In", "Zoom Out", "Open Book"}));
  EXPECT_STREQ(lines[0].keys[0], "A");
  EXPECT_STREQ(lines[0].keys[1], "Shift+Left");
  EXPECT_STREQ(lines[0].keys[2], "");
  for (int slot = 0; slot < 4; ++slot) EXPECT_STREQ(lines[1].keys[slot], "") << "no key: only the name";
  openMenu(MENU_KEYBOARD);
  DrawMenus();  // draws without a font or a surface
  EXPECT_EQ(MenuRowCount(CurrentMenuList()), KEY_HELP_STACKED_ROWS);
}

}  // namespace
