// The test-script aid: what its reader takes and refuses, that it stays off unless a setting names
// a file of the writable folder, and that its lines wait for their condition and then tap the
// menu row or GUI element as a pointer would, never one a player could not reach.
#include <functional>
#include <string>

#include "frame/game_log.h"
#include "input/keyboard_state.h"
#include "frame/keyboard.h"
#include "frame/world.h"
#include "gui/gui_touch.h"
#include "gui/test_script.h"
#include "hud/hub_lobby.h"
#include "input/camera.h"
#include "input/input_system.h"
#include "input/scripted_key.h"
#include "input/pointers.h"
#include "multiplayer/session.h"
#include "menu_fixture.h"

namespace {

// Checks the script reader on plain text first, then the running of scripts inside the game. The
// reader tests hand bytes to ParseTestScript and look at the lines or at the error. The run tests
// write script.txt into the test's folder, name it in the TestScript setting and call
// StepTestScript once for each frame. They judge the result by the current menu, the pointer
// queue, the key state, the log and TestScriptNextLine. The script's state is global, so a second
// script in one test needs ResetTestScript first.
TEST(TestScriptReader, ReadsEachWaitAndActionWithCommentsAndBlankLines) {
  // The spacing is uneven on purpose of the check: a carriage return, a tab, leading, trailing and
  // doubled blanks must all read like single spaces.
  const std::string text =
      "# a comment\r\n"
      "\n"
      "time 2.5 menu 86\n"
      "  mode 2\tgui 65  \n"
      "hub 4 hud root.mov_Store.mov_Wrapper.btn_Close\n"
      "level 31 gui 100\n"
      "mode 0 world 640 9999\n"
      "after 0.25 menu 87\n"
      "shown root.mov_Gems hud root.mov_Gems\n"
      "try after 2 gui 65\n"
      "try  mode 2 world 640 360\n"
      "level 40 drag 600 200 620 9999\n"
      "try after 1 drag 0 0 1 1\n"
      "heard 4 key 14\n"
      "after 0 key 19";  // no final line break
  TestScript s;
  char error[TEST_SCRIPT_ERROR_MAX];
  ASSERT_TRUE(ParseTestScript(text.data(), text.size(), &s, error, sizeof error)) << error;
  // Fifteen lines of text less the comment and the blank one. Script line i therefore comes from
  // file line i + 3 here.
  ASSERT_EQ(s.count, 13);
  // The last line ends with the text and not with a line break, and must still be read.
  EXPECT_EQ(s.lines[12].action, SCRIPT_DO_KEY);
  EXPECT_EQ(s.lines[12].actionNumber, 19);
  EXPECT_EQ(s.lines[11].wait, SCRIPT_WAIT_HEARD);
  EXPECT_EQ(s.lines[11].waitNumber, 4);
  EXPECT_EQ(s.lines[11].actionNumber, 14);
  EXPECT_EQ(s.lines[9].action, SCRIPT_DO_DRAG);
  EXPECT_EQ(s.lines[9].wait, SCRIPT_WAIT_LEVEL);
  EXPECT_EQ(s.lines[9].actionNumber, 600);
  EXPECT_EQ(s.lines[9].actionY, 200);
  EXPECT_EQ(s.lines[9].actionX2, 620);
  // The reader takes any pixel up to 9999, even one outside the window. Whether the point can be
  // reached is decided when the line runs.
  EXPECT_EQ(s.lines[9].actionY2, 9999);
  EXPECT_EQ(s.lines[10].optional, 1);
  EXPECT_EQ(s.lines[10].action, SCRIPT_DO_DRAG);
  EXPECT_EQ(s.lines[10].actionY2, 1);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(s.lines[i].optional, 0) << i;
  EXPECT_EQ(s.lines[7].optional, 1);
  EXPECT_EQ(s.lines[7].wait, SCRIPT_WAIT_AFTER);
  EXPECT_FLOAT_EQ(s.lines[7].seconds, 2.0f);
  EXPECT_EQ(s.lines[7].action, SCRIPT_DO_GUI);
  EXPECT_EQ(s.lines[7].actionNumber, 65);
  EXPECT_EQ(s.lines[8].optional, 1);
  EXPECT_EQ(s.lines[8].wait, SCRIPT_WAIT_MODE);
  EXPECT_EQ(s.lines[8].action, SCRIPT_DO_WORLD);
  EXPECT_EQ(s.lines[8].actionY, 360);
  // fileLine counts the comment and the blank line, so that messages in the log point at the place
  // in the file.
  EXPECT_EQ(s.lines[0].fileLine, 3);
  EXPECT_EQ(s.lines[0].wait, SCRIPT_WAIT_TIME);
  EXPECT_FLOAT_EQ(s.lines[0].seconds, 2.5f);
  EXPECT_EQ(s.lines[0].action, SCRIPT_DO_MENU);
  EXPECT_EQ(s.lines[0].actionNumber, 86);
  EXPECT_EQ(s.lines[1].wait, SCRIPT_WAIT_MODE);
  EXPECT_EQ(s.lines[1].waitNumber, 2);
  EXPECT_EQ(s.lines[1].action, SCRIPT_DO_GUI);
  EXPECT_EQ(s.lines[1].actionNumber, 65);
  EXPECT_EQ(s.lines[2].wait, SCRIPT_WAIT_HUB);
  EXPECT_EQ(s.lines[2].waitNumber, 4);
  EXPECT_EQ(s.lines[2].action, SCRIPT_DO_HUD);
  EXPECT_STREQ(s.lines[2].actionClip, "root.mov_Store.mov_Wrapper.btn_Close");
  EXPECT_EQ(s.lines[3].wait, SCRIPT_WAIT_LEVEL);
  EXPECT_FLOAT_EQ(s.lines[3].seconds, 31.0f);
  EXPECT_EQ(s.lines[4].action, SCRIPT_DO_WORLD);
  EXPECT_EQ(s.lines[4].actionNumber, 640);
  EXPECT_EQ(s.lines[4].actionY, 9999);
  EXPECT_EQ(s.lines[5].wait, SCRIPT_WAIT_AFTER);
  EXPECT_FLOAT_EQ(s.lines[5].seconds, 0.25f);
  EXPECT_EQ(s.lines[6].wait, SCRIPT_WAIT_SHOWN);
  EXPECT_STREQ(s.lines[6].waitClip, "root.mov_Gems");
  // Seventh script line, ninth file line: 6 + 3.
  EXPECT_EQ(s.lines[6].fileLine, 9);
}

TEST(TestScriptReader, ALineThatStartsWithItsActionWaitsOnlyForItsTarget) {
  const std::string text =
      "hud root.mov_CardExaminer.obj_CardGet\n"
      "world 640 508\n"
      "try gui 65\n"
      "drag 1 2 3 4\n"
      "key 19\n"
      "menu 86\n"
      "after 2 world 9 9\n";
  TestScript s;
  char error[TEST_SCRIPT_ERROR_MAX];
  ASSERT_TRUE(ParseTestScript(text.data(), text.size(), &s, error, sizeof error)) << error;
  ASSERT_EQ(s.count, 7);
  const TestScriptAction actions[] = {SCRIPT_DO_HUD, SCRIPT_DO_WORLD, SCRIPT_DO_GUI, SCRIPT_DO_DRAG, SCRIPT_DO_KEY, SCRIPT_DO_MENU};
  // Only the first six lines start with their action. The seventh has a wait and is checked on its
  // own below.
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(s.lines[i].wait, SCRIPT_WAIT_TARGET) << i;
    EXPECT_EQ(s.lines[i].action, actions[i]) << i;
  }
  EXPECT_STREQ(s.lines[0].actionClip, "root.mov_CardExaminer.obj_CardGet");
  EXPECT_EQ(s.lines[1].actionNumber, 640);
  EXPECT_EQ(s.lines[1].actionY, 508);
  // A try may stand before a bare action as well and does not count as a wait.
  EXPECT_EQ(s.lines[2].optional, 1);
  EXPECT_EQ(s.lines[2].actionNumber, 65);
  EXPECT_EQ(s.lines[3].actionX2, 3);
  EXPECT_EQ(s.lines[3].actionY2, 4);
  EXPECT_EQ(s.lines[4].actionNumber, 19);
  EXPECT_EQ(s.lines[6].wait, SCRIPT_WAIT_AFTER) << "the form with a wait still reads as before";
}

TEST(TestScriptReader, ReadsASentWaitAndAnUnlessStateBeforeTheLinesOwnWait) {
  const std::string text =
      "sent 4 key 14\n"
      "unless sent 4 after 5 world 90 660\n"
      "try unless shown root.mov_MPSmallPanels world 640 508\n"
      "unless level 30.5 hud root.mov_Population.btn_Close\n"
      "unless heard 8 mode 2 drag 1 2 3 4\n"
      "unless hidden root.mov_Scrapbook after 3 hud root.mov_Population.btn_Close\n"
      "hidden root.mov_Scrapbook.mov_Content_L.mov_Blurb key 14\n";
  TestScript s;
  char error[TEST_SCRIPT_ERROR_MAX];
  ASSERT_TRUE(ParseTestScript(text.data(), text.size(), &s, error, sizeof error)) << error;
  ASSERT_EQ(s.count, 7);
  // The condition's kind is kept in unlessState but its clip in waitClip. The line's own wait is
  // an after, which needs only seconds, so the two do not collide.
  EXPECT_EQ(s.lines[5].unlessState.wait, SCRIPT_WAIT_HIDDEN);
  EXPECT_STREQ(s.lines[5].waitClip, "root.mov_Scrapbook");
  EXPECT_EQ(s.lines[5].wait, SCRIPT_WAIT_AFTER);
  EXPECT_STREQ(s.lines[5].actionClip, "root.mov_Population.btn_Close");
  EXPECT_EQ(s.lines[6].wait, SCRIPT_WAIT_HIDDEN);
  EXPECT_STREQ(s.lines[6].waitClip, "root.mov_Scrapbook.mov_Content_L.mov_Blurb");
  EXPECT_EQ(s.lines[0].wait, SCRIPT_WAIT_SENT);
  EXPECT_EQ(s.lines[0].waitNumber, 4);
  // A sent count as the line's own wait must not be mistaken for an unless.
  EXPECT_EQ(s.lines[0].hasUnless, 0);
  EXPECT_EQ(s.lines[1].hasUnless, 1);
  EXPECT_EQ(s.lines[1].unlessState.wait, SCRIPT_WAIT_SENT);
  // The unless keeps its 4 in its own number while the line's pause of 5 goes to seconds, so both
  // can be held at once.
  EXPECT_EQ(s.lines[1].unlessState.number, 4);
  EXPECT_EQ(s.lines[1].wait, SCRIPT_WAIT_AFTER);
  EXPECT_FLOAT_EQ(s.lines[1].seconds, 5.0f);
  EXPECT_EQ(s.lines[1].action, SCRIPT_DO_WORLD);
  EXPECT_EQ(s.lines[1].actionY, 660);
  EXPECT_EQ(s.lines[2].optional, 1);
  EXPECT_EQ(s.lines[2].unlessState.wait, SCRIPT_WAIT_SHOWN);
  EXPECT_STREQ(s.lines[2].waitClip, "root.mov_MPSmallPanels");
  // What follows the unless is already the action, so the line has no wait of its own and waits
  // for its target alone.
  EXPECT_EQ(s.lines[2].wait, SCRIPT_WAIT_TARGET);
  EXPECT_EQ(s.lines[3].unlessState.wait, SCRIPT_WAIT_LEVEL);
  EXPECT_FLOAT_EQ(s.lines[3].unlessState.seconds, 30.5f);
  EXPECT_EQ(s.lines[3].wait, SCRIPT_WAIT_TARGET);
  EXPECT_EQ(s.lines[4].unlessState.wait, SCRIPT_WAIT_HEARD);
  EXPECT_EQ(s.lines[4].wait, SCRIPT_WAIT_MODE);
  EXPECT_EQ(s.lines[4].waitNumber, 2);
  EXPECT_EQ(s.lines[4].actionY2, 4);
}

// One line to be refused and a piece of the message it must give. The piece is searched for within
// the error, so a short one such as "key code" is enough.
struct BadScript {
  // Written without a line break, because the test puts it between two good lines and adds the
  // breaks itself.
  const char* text;
  const char* reason;  // expected in the error, after "line N: "
};

// Needs no set-up: the reader works on the text alone, without a world or a log.
class TestScriptBadLine : public ::testing::TestWithParam<BadScript> {};

TEST_P(TestScriptBadLine, IsRefusedWholeWithItsLineAndReason) {
  const BadScript& c = GetParam();
  const std::string text = std::string("time 1 menu 86\n") + c.text + "\ntime 2 menu 87\n";
  TestScript s;
  char error[TEST_SCRIPT_ERROR_MAX];
  EXPECT_FALSE(ParseTestScript(text.data(), text.size(), &s, error, sizeof error));
  EXPECT_EQ(s.count, 0) << "nothing of a bad script runs, not even its good lines";
  EXPECT_EQ(std::string(error).rfind("line 2: ", 0), 0u) << error;
  EXPECT_NE(std::string(error).find(c.reason), std::string::npos) << error;
}

// The word counts in the reasons include try and unless: "try time 1" has 3 words, "unless sent 4
// world 1" has 5. A line that starts with its action takes no wait after it, so "hud root time 1"
// is refused for its 4 words. The literal with the control character is split in two because a hex
// escape would otherwise swallow the 6 that follows.
INSTANTIATE_TEST_SUITE_P(
    Lines, TestScriptBadLine,
    ::testing::Values(BadScript{"time 1", "got 2 words"}, BadScript{"time 1 menu 86 extra", "got 5 words"},
                      BadScript{"soon 1 menu 86", "unknown wait"}, BadScript{"time 1 click 86", "unknown action"},
                      BadScript{"time -1 menu 86", "seconds from 0"}, BadScript{"time 1e9 menu 86", "seconds from 0"},
                      BadScript{"level 90000 menu 86", "seconds from 0"}, BadScript{"after -2 menu 86", "an after wait takes seconds"}, BadScript{"time nan menu 86", "seconds"},
                      BadScript{"time 1.2.3 menu 86", "seconds"}, BadScript{"mode 3 menu 86", "game mode from 0 to 2"},
                      BadScript{"hub 0 menu 86", "hub state from 1 to 5"},
                      BadScript{"heard 0 key 14", "count from 1 to 999"}, BadScript{"heard 1000 key 14", "count from 1"},
                      BadScript{"heard -1 key 14", "count from 1"}, BadScript{"heard 2.5 key 14", "count from 1"}, BadScript{"time 1 menu 0", "number from 1"},
                      BadScript{"time 1 gui 1000", "number from 1"}, BadScript{"time 1 gui -3", "number from 1"},
                      BadScript{"time 1 hud mov_Store", "clip path"}, BadScript{"time 1 hud root..mov", "clip path"},
                      BadScript{"shown root. hud root", "clip path"}, BadScript{"time 1 hud root.a/b", "clip path"},
                      BadScript{"time 1 world 640", "got 4 words"}, BadScript{"time 1 world 1 2 3", "got 6 words"},
                      BadScript{"time 1 world 10000 5", "screen pixel"}, BadScript{"time 1 world 5 -1", "screen pixel"},
                      BadScript{"time 1 world 5 2.5", "screen pixel"}, BadScript{"time 1 gui 65 3", "got 5 words"},
                      BadScript{"try", "got 1 words"}, BadScript{"try time 1", "got 3 words"},
                      BadScript{"try try time 1 menu 86", "got 6 words"}, BadScript{"try soon 1 menu 86", "unknown wait"},
                      BadScript{"try time 1 try 86", "unknown action"},
                      BadScript{"try time 1 world 1 2 3", "got 7 words"}, BadScript{"try time 1 menu 0", "number from 1"},
                      BadScript{"time 1 drag 1 2 3", "got 6 words"}, BadScript{"time 1 drag 1 2 3 4 5", "got 8 words"},
                      BadScript{"try time 1 drag 1 2 3 4 5 6", "got 10 words"},
                      BadScript{"time 1 drag 1 2 3 10000", "two screen pixels"},
                      BadScript{"time 1 drag 1 -2 3 4", "two screen pixels"},
                      BadScript{"time 1 drag 1 2 x 4", "two screen pixels"},
                      BadScript{"time 1 key 0", "key code from 1 to 210"}, BadScript{"time 1 key 211", "key code"},
                      BadScript{"time 1 key F1", "key code"}, BadScript{"time 1 key 19 20", "got 5 words"},
                      BadScript{"time 1 menu 8\x01" "6", "control"}, BadScript{"time 1 menu \xc3\xa9", "non-ASCII"},
                      BadScript{"hud", "got 1 words"}, BadScript{"try hud", "got 2 words"},
                      BadScript{"world 5", "got 2 words"}, BadScript{"hud root extra", "got 3 words"},
                      BadScript{"drag 1 2 3", "got 4 words"}, BadScript{"menu 0", "number from 1"},
                      BadScript{"world 5 x", "screen pixel"}, BadScript{"key 211", "key code"},
                      BadScript{"hud root time 1", "got 4 words"},
                      BadScript{"sent 0 key 14", "a sent wait takes a count from 1 to 999"},
                      BadScript{"sent x key 14", "count from 1"}, BadScript{"unless", "an unless takes a wait"},
                      BadScript{"unless sent", "an unless takes a wait"},
                      BadScript{"unless after 2 world 1 1", "an unless takes a state"},
                      BadScript{"unless soon 2 world 1 1", "unknown wait"},
                      BadScript{"unless sent 0 world 1 1", "count from 1"},
                      BadScript{"unless sent 4 world 1", "got 5 words"},
                      BadScript{"unless sent 4 unless sent 5 world 1 1", "got 9 words"},
                      BadScript{"unless sent 4 try world 1 1", "unknown wait"},
                      BadScript{"unless shown root.a shown root.b key 14", "one clip at most"},
                      BadScript{"unless hidden root.a shown root.b key 14", "one clip at most"},
                      BadScript{"hidden mov_Store key 14", "a hidden wait takes a clip path"},
                      BadScript{"try unless mode 2 after 1 drag 1 2 3 4 5", "got 12 words"}));

TEST(TestScriptReader, RefusesOverlongLinesTooManyLinesAndTooLongAFile) {
  TestScript s;
  char error[TEST_SCRIPT_ERROR_MAX];
  // The text before the letters is 16 characters long, so the line has 316 and passes the limit of
  // 255.
  const std::string longLine = "time 1 hud root." + std::string(300, 'a');
  EXPECT_FALSE(ParseTestScript(longLine.data(), longLine.size(), &s, error, sizeof error));
  EXPECT_NE(std::string(error).find("longer than 255"), std::string::npos) << error;

  std::string many;
  // The loop runs up to and including the maximum, which gives 257 lines; the error must name the
  // first line too many.
  for (int i = 0; i <= TEST_SCRIPT_LINES_MAX; ++i) many += "time 1 menu 86\n";
  EXPECT_FALSE(ParseTestScript(many.data(), many.size(), &s, error, sizeof error));
  EXPECT_NE(std::string(error).find("line 257: more than 256"), std::string::npos) << error;

  // One byte over the limit for the whole text. Even a text that is all comment is refused at that
  // size.
  const std::string huge(TEST_SCRIPT_BYTES_MAX + 1, '#');
  EXPECT_FALSE(ParseTestScript(huge.data(), huge.size(), &s, error, sizeof error));
  EXPECT_EQ(s.count, 0);

  // With a size of 0 the reader must accept a null pointer, so it may not look at the data before
  // it looks at the size.
  EXPECT_TRUE(ParseTestScript(nullptr, 0, &s, error, sizeof error)) << "an empty script is a script";
  EXPECT_EQ(s.count, 0);
}

TEST(TestScriptReader, TakesOnlyPlainFileNamesOfTheWritableFolder) {
  for (const char* good : {"script.txt", "host-1_a.txt", "S"}) EXPECT_TRUE(IsTestScriptName(good)) << good;
  for (const char* bad : {"", ".hidden", "../state.bin", "a/b.txt", "ram://x.txt", "a\\b", "/etc/passwd",
                          "name with space"})
    EXPECT_FALSE(IsTestScriptName(bad)) << bad;
  // The two sides of the length limit: 64 characters are too many, 63 are still a name.
  EXPECT_FALSE(IsTestScriptName(std::string(64, 'a').c_str()));
  EXPECT_TRUE(IsTestScriptName(std::string(63, 'a').c_str()));
}

constexpr int32_t kPollRow = 217;  // answer 4 of the question of the day [-203], no pressed pose
char kPollKey[] = "PollOfTheDay";

// Gives each run test an open log, a created world and a script state that starts empty. The
// script helper only prepares the file and the setting; nothing is read or run until frames steps
// the script.
class TestScriptRun : public menutest::MenuTest {
 protected:
  void SetUp() override {
    MenuTest::SetUp();
    // LogOpen gets whole seconds, while the test's clock counts milliseconds.
    ASSERT_TRUE(LogOpen(static_cast<uint64_t>(world().utcMs() / 1000)));
    ASSERT_TRUE(WorldCreate());
    gBootTables.advancedQuoteLines[0] = kPollKey;
    // The script's state outlives a test, so it is cleared before the first step here and again in
    // TearDown. Otherwise a line left waiting by one test would run in the next.
    ResetTestScript();
  }
  // Undoes SetUp in reverse, with the base class last, since the log and the world were opened on
  // top of it.
  void TearDown() override {
    ResetTestScript();
    WorldDestroy();
    LogClose();
    MenuTest::TearDown();
  }
  // A test that calls this a second time must call ResetTestScript before the next step, or the
  // script already under way goes on.
  void script(const std::string& text) {
    world().folder().write("script.txt", text);
    world().setSetting("ZYR", "TestScript", "script.txt");
  }
  std::string log() {
    // Flushed first, so that lines still held back by the log are part of the text the test
    // searches.
    LogFlush();
    return world().logText();
  }
  // Steps the script only and leaves the clock alone. Time passes for a script just when a test
  // calls world().advance, so any number of frames can go by within the same instant.
  static void frames(int n) {
    for (int i = 0; i < n; ++i) StepTestScript();
  }
};

TEST_F(TestScriptRun, IsOffWithoutTheSettingAndWithANameOutsideTheWritableFolder) {
  // The file is there and its line would run at once, but no setting names it yet. A file alone
  // must not start a script.
  world().folder().write("script.txt", "time 0 menu 86\n");
  frames(3);
  // -1 stands for no script at all, unlike 0, which is a script still waiting on its first line.
  EXPECT_EQ(TestScriptNextLine(), -1);
  EXPECT_EQ(gMenu.CurrentMenu, MENU_PAUSE_HOME);

  ResetTestScript();
  // The name is refused by its form, before any attempt to read it, and the log says so.
  world().setSetting("ZYR", "TestScript", "../script.txt");
  frames(3);
  EXPECT_EQ(TestScriptNextLine(), -1);
  EXPECT_EQ(gMenu.CurrentMenu, MENU_PAUSE_HOME);
  EXPECT_NE(log().find("TestScript: \"../script.txt\" is not a file name of the writable folder; the script is off"),
            std::string::npos);

  ResetTestScript();
  // This name is well formed, so here it is the reading that fails, with a message of its own.
  world().setSetting("ZYR", "TestScript", "missing.txt");
  frames(1);
  EXPECT_EQ(TestScriptNextLine(), -1);
  EXPECT_NE(log().find("TestScript: cannot read \"missing.txt\""), std::string::npos);
}

TEST_F(TestScriptRun, ABadLineIsLoggedAndTurnsTheScriptOffLeavingTheGameAsItWas) {
  // The first line could run in the first frame. That the menu stays as it was shows the whole
  // file is read before any line acts.
  script("time 0 menu 86\nlevel soon menu 87\n");
  frames(3);
  EXPECT_EQ(TestScriptNextLine(), -1);
  EXPECT_FALSE(IsTestScriptRunning());
  EXPECT_EQ(gMenu.CurrentMenu, MENU_PAUSE_HOME) << "not even the good first line ran";
  EXPECT_NE(log().find("TestScript: script.txt: line 2: a level wait takes seconds from 0 to 86400; the script is off"),
            std::string::npos)
      << log();
  EXPECT_TRUE(world().hasFile("script.txt")) << "the file is left as it was";
}

TEST_F(TestScriptRun, MenuLinesWaitForTheirTimeAndTapTheRowOfTheCurrentMenu) {
  // Rows are named by number and looked up in the menu that is current at that moment: 86 is on
  // the pause menu, 115 on the quit question that 86 opens.
  script("time 5 menu 86\ntime 0 menu 115\n");
  frames(2);
  EXPECT_EQ(gMenu.CurrentMenu, MENU_PAUSE_HOME) << "five seconds have not passed";
  EXPECT_EQ(TestScriptNextLine(), 0);
  world().advance(5000);
  // The second line's time has passed as well, yet the quit question is still open after this
  // frame: one step runs at most one line.
  frames(1);
  EXPECT_EQ(gMenu.CurrentMenu, MENU_QUIT) << "the pause menu's Quit row was tapped";
  EXPECT_EQ(clicks(), 1);
  frames(1);
  EXPECT_EQ(gMenu.CurrentMenu, MENU_PAUSE_HOME) << "the question's No row";
  // The script counts as finished in the same frame in which its last line ran, with no further
  // step needed.
  EXPECT_FALSE(IsTestScriptRunning());
  const std::string text = log();
  EXPECT_NE(text.find("TestScript: script.txt: 2 lines"), std::string::npos);
  EXPECT_NE(text.find("TestScript: line 1 ran menu 86"), std::string::npos);
  EXPECT_NE(text.find("TestScript: done"), std::string::npos);
}

TEST_F(TestScriptRun, AnAfterWaitCountsFromTheLineBeforeNotFromTheStart) {
  // A start-up slower than the script's times: the first line's time has long passed when the
  // script is read, yet the second still leaves its pause after the first.
  world().advance(60000);
  script("time 5 menu 86\nafter 2 menu 115\n");
  // The clock stands at 60 seconds and the first line asks for 5, so it runs in the first step.
  frames(1);
  EXPECT_EQ(gMenu.CurrentMenu, MENU_QUIT);
  frames(3);
  EXPECT_EQ(gMenu.CurrentMenu, MENU_QUIT) << "two seconds have not passed since the first line ran";
  // 1999 milliseconds are too few and 2000 are enough: the pause ends exactly at its value.
  world().advance(1999);
  frames(1);
  EXPECT_EQ(TestScriptNextLine(), 1);
  world().advance(1);
  frames(1);
  EXPECT_EQ(gMenu.CurrentMenu, MENU_PAUSE_HOME);
  EXPECT_FALSE(IsTestScriptRunning());
}

TEST_F(TestScriptRun, AnActionNoPlayerCouldReachWaitsInsteadOfRunning) {
  // Quit's "Yes" (87) is on the quit question only; the pause menu has no such row.
  script("time 0 menu 87\n");
  frames(5);
  EXPECT_EQ(gFrame.QuitRequested, 0);
  // The line's time holds from the start, so what keeps it at 0 is the missing row alone.
  EXPECT_EQ(TestScriptNextLine(), 0);
  EXPECT_EQ(clicks(), 0);
  EXPECT_NE(log().find("TestScript: line 1 waits for its menu target"), std::string::npos);
  // The menu is changed by hand, without a reset. The waiting line looks for its target again in
  // each frame and runs as soon as the row is there.
  gMenu.CurrentMenu = MENU_QUIT;
  frames(1);
  EXPECT_NE(gFrame.QuitRequested, 0);
}

TEST_F(TestScriptRun, ATryLineOutOfReachIsPassedOverAndTheLinesAfterItStillRun) {
  // A press repeated while a screen needs it: the quit question's "No" (115) is reached once, then
  // the pause menu is back and the row is gone, so the rest of the repeats are passed over at once
  // and the line after them runs on its own "after", counted from the last line that ran.
  script("time 0 menu 86\ntry after 2 menu 115\ntry after 2 menu 115\ntry after 2 menu 87\nafter 3 menu 86\n");
  frames(1);
  ASSERT_EQ(gMenu.CurrentMenu, MENU_QUIT);
  world().advance(2000);
  frames(1);
  EXPECT_EQ(gMenu.CurrentMenu, MENU_PAUSE_HOME) << "a try line within reach runs as any line";
  EXPECT_EQ(TestScriptNextLine(), 2);
  frames(3);
  EXPECT_EQ(TestScriptNextLine(), 2) << "a try line still keeps its own wait";
  world().advance(2000);
  frames(2);
  EXPECT_EQ(TestScriptNextLine(), 4) << "both lines out of reach were passed over, one a frame";
  EXPECT_EQ(gFrame.QuitRequested, 0) << "nothing was tapped for them";
  frames(3);
  EXPECT_EQ(gMenu.CurrentMenu, MENU_PAUSE_HOME) << "three seconds have not passed since line 2 ran";
  world().advance(1000);
  frames(1);
  EXPECT_EQ(gMenu.CurrentMenu, MENU_QUIT);
  EXPECT_FALSE(IsTestScriptRunning());
  const std::string text = log();
  EXPECT_NE(text.find("TestScript: line 2 ran menu 115"), std::string::npos) << text;
  EXPECT_NE(text.find("TestScript: line 3 passed over: its menu target is out of reach"), std::string::npos) << text;
  EXPECT_NE(text.find("TestScript: line 4 passed over: its menu target is out of reach"), std::string::npos) << text;
  // A line with try is either run or passed over, so it must not leave the message of a line that
  // waits for its target.
  EXPECT_EQ(text.find("line 3 waits"), std::string::npos) << text;
}

TEST_F(TestScriptRun, GuiLinesTapTheElementOnlyWhenAPlayerCouldTouchIt) {
  // Value and target are both set to 0, so the menu panel is gone at once and is not on its way
  // back in.
  GuiGroups[GUI_GROUP_MENU_PANEL].target = GuiGroups[GUI_GROUP_MENU_PANEL].visibility = 0.0f;
  gMenu.CurrentMenu = 0;
  for (int32_t g : {18, 43}) GuiGroups[g].visibility = GuiGroups[g].target = 1.0f;
  // Guards the test itself: if this element belonged to a modal group, the dimming below would not
  // keep touches from it and the wait would prove nothing.
  ASSERT_FALSE(IsModalGroup(GuiElements[kPollRow].group));
  // A modal dialog dims the screen: only its own elements take touches.
  GuiDimAmount = 1.0f;
  script("time 0 gui 203\n");
  frames(3);
  EXPECT_EQ(TestScriptNextLine(), 0) << "a dimmed answer button is not reached";
  EXPECT_EQ(world().fakes().calls("ClaimUnlockItem"), 0);
  EXPECT_NE(log().find("TestScript: line 1 waits for its gui target"), std::string::npos);
  // With the dimming gone the same line goes on from where it waited. Three frames follow, but the
  // command may be counted only once.
  GuiDimAmount = 0.0f;
  frames(3);
  EXPECT_EQ(TestScriptNextLine(), 1);
  EXPECT_EQ(world().fakes().calls("ClaimUnlockItem"), 1) << "the answer's command ran once, as a tap runs it";
}

TEST_F(TestScriptRun, AWorldLineClicksThroughTheGamesPointerInputAndAPointOffTheWindowWaits) {
  // Must come before the pointer is asked for. The clicks are checked in this mouse's own queue,
  // where the game would read them.
  InputSystem::Init(0, false, true);
  Mouse* mouse = InputSystem::GetMousePointer();
  ASSERT_NE(mouse, nullptr);
  script("time 0 world 1280 10\n");  // one past the window's right edge
  frames(3);
  EXPECT_EQ(TestScriptNextLine(), 0);
  // A line out of reach must leave no event behind, not even a press without its release.
  EXPECT_EQ(mouse->queue[0].count, 0);
  EXPECT_NE(log().find("TestScript: line 1 waits for its world target"), std::string::npos);

  ResetTestScript();
  // The same action at a point inside the window, for contrast with the one refused above.
  script("time 0 world 640 360\n");
  frames(1);
  EXPECT_EQ(TestScriptNextLine(), 1);
  ASSERT_EQ(mouse->queue[0].count, 2) << "a press and a release of the first button, as a click gives";
  EXPECT_EQ(mouse->queue[0].events[0].pressed, 1);
  EXPECT_EQ(mouse->queue[0].events[1].pressed, 0);
  // Both events carry the same point; a release elsewhere would make a stroke of the click.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(mouse->queue[0].events[i].position.x, 640);
    EXPECT_EQ(mouse->queue[0].events[i].position.y, 360);
  }
  EXPECT_NE(log().find("TestScript: line 1 ran world 640 360"), std::string::npos);
}

// The level's opening camera flight drops every touch of the world until it lands: a click or a
// stroke the script let go meanwhile would be lost, however long its line had waited. (A drag's
// press waits on the same test when no GUI element takes it.)
TEST_F(TestScriptRun, AWorldLineWaitsWhileTheOpeningCameraFlightHoldsTheWorldsInput) {
  InputSystem::Init(0, false, true);
  Mouse* mouse = InputSystem::GetMousePointer();
  ASSERT_NE(mouse, nullptr);
  BeginIntroCamera();
  ASSERT_TRUE(IsCameraInputLocked());
  // Neither line has a wait, so the locked camera input is the only thing that can hold them back.
  script("world 640 360\nworld 100 100\n");
  frames(5);
  EXPECT_EQ(TestScriptNextLine(), 0);
  EXPECT_EQ(mouse->queue[0].count, 0) << "nothing is pressed while the flight holds the world";
  EXPECT_NE(log().find("TestScript: line 1 waits for its world target"), std::string::npos);

  EndIntroCamera();
  // One step gives one click, two events in the queue, and the second line stays for a later
  // frame.
  frames(1);
  EXPECT_EQ(TestScriptNextLine(), 1) << "the click, once the flight landed";
  EXPECT_EQ(mouse->queue[0].count, 2);
  // The lock is set again between the lines, which shows that it is tested for each line and not
  // once for the script.
  BeginIntroCamera();
  frames(3);
  EXPECT_EQ(TestScriptNextLine(), 1) << "a later flight holds the next line too";
  EndIntroCamera();
  frames(1);
  EXPECT_EQ(TestScriptNextLine(), 2);
  EXPECT_NE(log().find("TestScript: line 2 ran world 100 100"), std::string::npos);
}

TEST_F(TestScriptRun, ADragPressesMovesInStepsOverFramesAndReleasesAtItsEnd) {
  InputSystem::Init(0, false, true);
  Mouse* mouse = InputSystem::GetMousePointer();
  ASSERT_NE(mouse, nullptr);
  script("time 0 drag 100 1280 100 300\n");  // its start one past the window's bottom edge
  frames(3);
  EXPECT_EQ(TestScriptNextLine(), 0);
  EXPECT_EQ(mouse->queue[0].count, 0) << "nothing is pressed for a drag out of reach";
  EXPECT_NE(log().find("TestScript: line 1 waits for its drag target"), std::string::npos);

  // A swipe down the screen, then a click that must wait for the drag's release.
  ResetTestScript();
  // The stroke goes 80 pixels across and 160 down. The second line's time has passed too, so only
  // the unfinished drag can hold it back.
  script("time 0 drag 600 200 680 360\ntime 0 world 10 10\n");
  frames(1);
  ASSERT_EQ(mouse->queue[0].count, 1) << "the press, alone in its frame";
  EXPECT_EQ(mouse->queue[0].events[0].pressed, 1);
  EXPECT_EQ(mouse->queue[0].events[0].position.x, 600);
  EXPECT_EQ(mouse->queue[0].events[0].position.y, 200);
  EXPECT_TRUE(mouse->IsButtonDown(0));
  // The press took the first frame, and each step moves the pointer by its share of the way. In
  // whole numbers, step s is at 600 + 80 * s / TEST_SCRIPT_DRAG_STEPS, rounded down. The position
  // is computed from the start each time, so the rounding does not add up.
  for (int32_t step = 1; step < TEST_SCRIPT_DRAG_STEPS; ++step) {
    frames(1);
    EXPECT_EQ(mouse->queue[0].count, 1) << "no release before the last step " << step;
    EXPECT_EQ(mouse->currentPosition.x, 600 + 80 * step / TEST_SCRIPT_DRAG_STEPS) << step;
    EXPECT_EQ(mouse->currentPosition.y, 200 + 160 * step / TEST_SCRIPT_DRAG_STEPS) << step;
    EXPECT_EQ(TestScriptNextLine(), 0) << "the drag's line runs until its release";
  }
  frames(1);
  ASSERT_EQ(mouse->queue[0].count, 2);
  EXPECT_EQ(mouse->queue[0].events[1].pressed, 0);
  // The release is at the exact end point, where the last step's share is the whole way.
  EXPECT_EQ(mouse->queue[0].events[1].position.x, 680);
  EXPECT_EQ(mouse->queue[0].events[1].position.y, 360);
  EXPECT_FALSE(mouse->IsButtonDown(0));
  EXPECT_EQ(TestScriptNextLine(), 1);
  EXPECT_NE(log().find("TestScript: line 1 ran drag 600 200 680 360"), std::string::npos);
}

TEST_F(TestScriptRun, AKeyLinePressesTheKeyForOneFrameAndWaitsWhileTheGameTakesNoKeys) {
  constexpr int32_t kKey6 = 19;
  InitKeyboardState();
  // Set before the first step, so the line is held back although its time has already passed.
  SetKeyboardBlocked(1);  // a text field has the keys
  script("time 0 key 19\n");
  frames(3);
  EXPECT_EQ(TestScriptNextLine(), 0);
  EXPECT_NE(log().find("TestScript: line 1 waits for its key target"), std::string::npos);
  SetKeyboardBlocked(0);
  frames(1);
  EXPECT_EQ(TestScriptNextLine(), 1);
  EXPECT_TRUE(WasKeyPressed(kKey6));
  // The press must outlast this call, since the game reads some keys of the same frame after it.
  HandleKeyboardActions();
  EXPECT_TRUE(WasKeyPressed(kKey6)) << "the frame's own keys (Escape) are read after the actions";
  // The script has no lines left at this point, yet its next step must still let the key go. A
  // step that returned early once the script was done would leave the key down.
  frames(1);
  EXPECT_FALSE(IsKeyDown(kKey6)) << "up again at the script's next step";
  EXPECT_NE(log().find("TestScript: line 1 ran key 19"), std::string::npos);
}

// One wait to be tested. before brings the world to just short of the condition, and after takes
// the last step that makes it hold.
struct WaitCase {
  const char* line;
  std::function<void()> before, after;
};

TEST_F(TestScriptRun, ALineWithoutAWaitRunsOnceItsTargetIsReachedAndTheNextAfterIt) {
  // Yes (87) is on the quit question only: the second line waits for the first to bring it.
  script("menu 86\nmenu 87\n");
  frames(1);
  EXPECT_EQ(gMenu.CurrentMenu, MENU_QUIT) << "the first line needs no time to pass";
  EXPECT_EQ(TestScriptNextLine(), 1);
  gMenu.CurrentMenu = MENU_PAUSE_HOME;
  frames(4);
  EXPECT_EQ(gFrame.QuitRequested, 0);
  EXPECT_EQ(TestScriptNextLine(), 1) << "the pause menu has no Yes row";
  gMenu.CurrentMenu = MENU_QUIT;
  frames(1);
  EXPECT_NE(gFrame.QuitRequested, 0);
  EXPECT_FALSE(IsTestScriptRunning());
}

TEST_F(TestScriptRun, ModeHubLevelAndHeardWaitsHoldTheLineUntilTheWorldGetsThere) {
  // Each case stops just below its mark: 30.0 against 30.5 seconds, or 3 columns against 4.
  // Reaching the value exactly is enough.
  const WaitCase cases[] = {
      {"mode 2 menu 86", [] { G->gameMode = 0; }, [] { G->gameMode = 2; }},
      {"hub 3 menu 86", [] { gHubLobby.state = HUB_STATE_ACTIVE; }, [] { gHubLobby.state = HUB_STATE_COUNTDOWN; }},
      {"level 30.5 menu 86", [] { G->levelTime = 30.0f; }, [] { G->levelTime = 30.5f; }},
      // The other machine's raise arrives a column at a time; what an earlier session heard
      // does not count.
      {"heard 4 menu 86",
       [] {
         // The five heard before the session would already satisfy the 4. If StartSession did not
         // clear the count, the line would run too early.
         for (int i = 0; i < 5; ++i) NoteLandChangeHeard();
         StartSession();
         for (int i = 0; i < 3; ++i) NoteLandChangeHeard();
       },
       [] { NoteLandChangeHeard(); }},
      // Our own raise goes out a column at a time as well; the heard count is not ours.
      {"sent 4 menu 86",
       [] {
         // Three sent and four heard: if the two counts were mixed up, the wait would hold before
         // the fourth column went out.
         StartSession();
         for (int i = 0; i < 3; ++i) NoteLandChangeSent();
         for (int i = 0; i < 4; ++i) NoteLandChangeHeard();
       },
       [] { NoteLandChangeSent(); }},
  };
  for (const WaitCase& c : cases) {
    SCOPED_TRACE(c.line);
    ResetTestScript();
    // The case before has left the quit question open, where row 86 is not the one to press, so
    // each case starts from the pause menu.
    openMenu(MENU_PAUSE_HOME);
    script(std::string(c.line) + "\n");
    c.before();
    // Three frames at the unmet state, so that a line that runs late by a frame or two is noticed
    // as well.
    frames(3);
    EXPECT_EQ(gMenu.CurrentMenu, MENU_PAUSE_HOME);
    c.after();
    frames(1);
    EXPECT_EQ(gMenu.CurrentMenu, MENU_QUIT);
  }
  // The hub and the session are global, so they are put back for the tests that follow.
  gHubLobby.state = HUB_STATE_INACTIVE;
  SessionReset();
}

TEST_F(TestScriptRun, AnUnlessLineIsPassedOverOnceItsStateHoldsAndRetriesOnlyWhatDidNotTake) {
  // A player's retry: the Quit row pressed (86), then again every two seconds while nothing has
  // gone out; the question's No (115) brings the pause menu back between tries.
  script("time 0 menu 86\n"
         "after 0 menu 115\n"
         "unless sent 4 after 2 menu 86\n"
         "unless sent 4 after 0 menu 115\n"
         "unless sent 4 after 2 menu 86\n"
         "unless sent 4 after 0 menu 115\n"
         "after 1 menu 86\n");
  // Starts the sent count at 0; without it, columns counted earlier could make the unless hold
  // from the start.
  StartSession();
  // One frame for each of the first two lines: the quit question opens and closes again, and the
  // retries begin at index 2.
  frames(2);
  ASSERT_EQ(TestScriptNextLine(), 2);
  world().advance(2000);
  frames(1);
  EXPECT_EQ(gMenu.CurrentMenu, MENU_QUIT) << "the first retry ran: nothing went out";
  frames(1);
  EXPECT_EQ(gMenu.CurrentMenu, MENU_PAUSE_HOME);
  ASSERT_EQ(TestScriptNextLine(), 4);
  // While the next retry waits for its pause, the step takes: it is passed over without acting,
  // and so is its partner, one a frame.
  frames(2);
  EXPECT_EQ(TestScriptNextLine(), 4);
  for (int i = 0; i < 4; ++i) NoteLandChangeSent();
  // Taken before the frames that pass over the retries, since the click count also holds the
  // presses made earlier.
  const int pressed = clicks();
  world().advance(2000);
  frames(2);
  EXPECT_EQ(TestScriptNextLine(), 6);
  EXPECT_EQ(clicks(), pressed) << "the passed-over copies pressed nothing";
  EXPECT_EQ(gMenu.CurrentMenu, MENU_PAUSE_HOME);
  // The line after them counts its pause from the last line that ran, long past.
  frames(1);
  EXPECT_EQ(gMenu.CurrentMenu, MENU_QUIT);
  EXPECT_FALSE(IsTestScriptRunning());
  const std::string text = log();
  EXPECT_NE(text.find("TestScript: line 4 ran menu 115"), std::string::npos) << text;
  EXPECT_NE(text.find("TestScript: line 5 passed over: its unless holds"), std::string::npos) << text;
  EXPECT_NE(text.find("TestScript: line 6 passed over: its unless holds"), std::string::npos) << text;
  SessionReset();
}

TEST_F(TestScriptRun, AnUnlessThatHoldsFromTheStartPassesOverATryLineAndAWaitingOneAlike) {
  // Neither line's own wait ever holds; the unless alone lets the script go on.
  // Yes (87) is not on the pause menu, so line 2 would wait for ever.
  openMenu(MENU_PAUSE_HOME);
  script("try unless level 5 time 86400 menu 86\nunless level 5 menu 87\nmenu 86\n");
  // Set after the script is written but before its first step, so the unless already holds when
  // each line is first looked at.
  G->levelTime = 5.0f;
  frames(3);
  EXPECT_EQ(gMenu.CurrentMenu, MENU_QUIT) << "only the third line pressed";
  EXPECT_EQ(gFrame.QuitRequested, 0) << "line 2's Yes was never pressed";
  EXPECT_FALSE(IsTestScriptRunning());
  const std::string text = log();
  EXPECT_NE(text.find("TestScript: line 1 passed over: its unless holds"), std::string::npos) << text;
  EXPECT_NE(text.find("TestScript: line 2 passed over: its unless holds"), std::string::npos) << text;
}

TEST_F(TestScriptRun, AHiddenStateHoldsWhileTheClipIsOffTheStage) {
  // No HUD movie is loaded here, so no clip is on the stage: a shown wait would wait for ever, a
  // hidden one holds at once, and so does an unless on it.
  openMenu(MENU_PAUSE_HOME);
  // The first line's own wait is a whole day, so the script can get past it only through its
  // unless.
  script("unless hidden root.mov_Gems time 86400 menu 86\nshown root.mov_Gems menu 86\n");
  frames(4);
  EXPECT_EQ(TestScriptNextLine(), 1);
  EXPECT_EQ(gMenu.CurrentMenu, MENU_PAUSE_HOME) << "neither line pressed";
  // Drops the line that still waits for its clip, so that the next script is read from its
  // beginning.
  ResetTestScript();
  script("hidden root.mov_Gems menu 86\n");
  frames(1);
  EXPECT_EQ(gMenu.CurrentMenu, MENU_QUIT);
}

}  // namespace
