// The test-script aid's presses on the HUD movie: a hud line presses its clip only once a player's
// press there would reach that clip's click reaction, and a press on the card examiner's card only
// once the card flow takes it, so a line with no wait of its own holds on a slow start instead of
// tapping a screen that is not there yet.
#include <gtest/gtest.h>

#include <string>

#include "gui/test_script.h"
#include "hud_fixture.h"

namespace hudtest {
namespace {

// A button with a label inside it, a clip that is not yet enabled, the card examiner's card, and
// a cover over the whole stage (declared last, so in front) that a player could press instead.
const char kMovie[] = R"(movie 1
stage 1280 720
clip root.mov_Button x=100 y=100 w=200 h=100
clip root.mov_Button.txt_Label x=10 y=10 w=180 h=80
clip root.mov_Later x=400 y=100 w=200 h=100
clip root.mov_CardExaminer x=0 y=0 w=1280 h=720
clip root.mov_CardExaminer.obj_CardGet x=520 y=200 w=240 h=336
clip root.mov_Cover x=0 y=0 w=1280 h=720
on advance call=OBJ_HUD string=Register clip=root
on click root.mov_Button call=OBJ_Button string=ClickEvent
on click root.mov_Later call=OBJ_Later string=ClickEvent
on click root.mov_CardExaminer.obj_CardGet call=OBJ_CardGet string=CardGet_ClickEvent
on click root.mov_Cover call=OBJ_Cover string=ClickEvent
)";

class ScriptedPress : public HudTest {
 protected:
  void SetUp() override {
    HudTest::SetUp();
    ResetTestScript();
    ASSERT_TRUE(load(kMovie));
    gFrame.Player = player;
    frame(0.1f);  // the movie registers its root
  }
  void TearDown() override {
    ResetTestScript();
    gFrame.Player = nullptr;
    HudTest::TearDown();
  }
  void script(const std::string& text) {
    world().folder().write("script.txt", text);
    world().setSetting("ZYR", "TestScript", "script.txt");
  }
  static void steps(int n) {
    for (int i = 0; i < n; ++i) StepTestScript();
  }
  void set(const char* path, const char* member, bool value) {
    movie::Value clip;
    ASSERT_TRUE(movie()->GetVariable(&clip, path)) << path;
    ASSERT_TRUE(clip.SetMember(member, movie::Value(value))) << path;
  }
  // How often the movie raised the reaction that calls the object.
  int calls(const char* object) const {
    int n = 0;
    for (const movie::MovieCall& c : movie()->GetCallLog()) n += c.op == "ExternalInterface" && c.name == object;
    return n;
  }
};

TEST_F(ScriptedPress, WaitsWhileAClipInFrontWouldTakeThePressOrTheClipIsNotEnabledYet) {
  script("hud root.mov_Button.txt_Label\nhud root.mov_Later\n");
  steps(4);
  EXPECT_EQ(TestScriptNextLine(), 0) << "the cover is in front of the button";
  EXPECT_EQ(calls("OBJ_Cover"), 0) << "the cover's reaction is not what the line asks for";
  EXPECT_EQ(calls("OBJ_Button"), 0);

  set("root.mov_Cover", "visible", false);
  set("root.mov_Later", "enabled", false);
  steps(1);
  EXPECT_EQ(calls("OBJ_Button"), 1) << "a press on the label reaches the button around it";
  EXPECT_EQ(TestScriptNextLine(), 1);
  steps(4);
  EXPECT_EQ(calls("OBJ_Later"), 0) << "a clip not yet enabled takes no press";
  EXPECT_EQ(TestScriptNextLine(), 1);

  set("root.mov_Later", "enabled", true);
  steps(1);
  EXPECT_EQ(calls("OBJ_Later"), 1);
  EXPECT_FALSE(IsTestScriptRunning());
  LogFlush();
  EXPECT_NE(world().logText().find("TestScript: line 1 waits for its hud target"), std::string::npos);
  EXPECT_NE(world().logText().find("TestScript: line 2 ran hud root.mov_Later"), std::string::npos);
}

TEST_F(ScriptedPress, APressOnTheCardWaitsUntilTheCardFlowTakesIt) {
  set("root.mov_Cover", "visible", false);
  movie::Value examiner;
  ASSERT_TRUE(movie()->GetVariable(&examiner, "root.mov_CardExaminer"));
  Scrapbook& book = hud.scrapbook;
  book.newCards.RegisterCardExaminer(examiner);
  book.state = SCRAPBOOK_CARD_SHOWN;
  book.tween.Start(1.0f);
  book.tween.elapsed = 0.2f;  // the card is still being brought on: a tap now is ignored
  EXPECT_FALSE(book.CardTakesClick());
  script("try hud root.mov_CardExaminer.obj_CardGet\nhud root.mov_CardExaminer.obj_CardGet\n");
  steps(1);
  EXPECT_EQ(TestScriptNextLine(), 1) << "a try line passes over a card that takes no click yet";
  steps(3);
  EXPECT_EQ(calls("OBJ_CardGet"), 0);
  EXPECT_EQ(TestScriptNextLine(), 1);

  book.tween.elapsed = SCRAPBOOK_TAP_PROGRESS + 0.1f;
  EXPECT_TRUE(book.CardTakesClick());
  steps(1);
  EXPECT_EQ(calls("OBJ_CardGet"), 1);
  EXPECT_TRUE(book.autoAdvance) << "the click moved the card flow on";
  EXPECT_FALSE(IsTestScriptRunning());
}

TEST(ScrapbookCard, TakesAClickInTheFirstOpeningAndOnACardOrElementOnceItsShowIsFarEnoughAlong) {
  Scrapbook book;
  EXPECT_FALSE(book.CardTakesClick()) << "the closed book";
  book.state = SCRAPBOOK_FIRST_OPENING;
  EXPECT_TRUE(book.CardTakesClick()) << "a click skips the preface";
  for (const int32_t shown : {SCRAPBOOK_CARD_SHOWN, SCRAPBOOK_ELEMENT_SHOWN, SCRAPBOOK_ELEMENT_SPENT,
                              SCRAPBOOK_CARD_EXAMINED}) {
    SCOPED_TRACE(shown);
    book.state = shown;
    book.tween.Reset();
    EXPECT_TRUE(book.CardTakesClick()) << "no show under way";
    book.tween.Start(2.0f);
    book.tween.elapsed = 2.0f * SCRAPBOOK_TAP_PROGRESS;
    EXPECT_FALSE(book.CardTakesClick()) << "exactly at the tap's progress";
    book.tween.elapsed = 2.0f * SCRAPBOOK_TAP_PROGRESS + 0.01f;
    EXPECT_TRUE(book.CardTakesClick());
  }
}

}  // namespace
}  // namespace hudtest
