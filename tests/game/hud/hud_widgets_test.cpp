// The HUD's shared pieces: tweens, the step between layout points, coordinates, anchors, the
// countdown, the menu icon list, number texts, the tunables and the name hashes.
#include <cmath>
#include <string>
#include <vector>

#include "frame/boot_data.h"
#include "frame/tunables.h"
#include "hud/hud_coords.h"
#include "hud/hud_tables.h"
#include "hud/hud_text.h"
#include "hud_fixture.h"

namespace {

using hudtest::HudTest;

// Checks the small building blocks the HUD draws with, mostly by comparing their results with
// numbers worked out by hand. The plain TEST cases need no game state; the others run on this
// fixture, which fixes a 1280 x 720 screen and sizes of 1 so that the expected pixels hold. Tests
// that need clips load a short text description of a movie, bind the object under test to a clip
// of it, and then read back the object's fields, the log or the movie's call log. The countdown's
// fixture adds its own three-slot movie on top of this one.
class HudWidgets : public HudTest {
 protected:
  // Runs before each test, so a core size that one test changes does not reach the next. The base
  // set-up goes first and the values the expected numbers rest on are written after it.
  void SetUp() override {
    HudTest::SetUp();
    gFrame.ScreenWidth = 1280;
    gFrame.ScreenHeight = 720;
    gBootTables.hudConfig[0].coreSize = 1.0f;
    gBootTables.hudConfig[0].fontSize = 1.0f;
  }
};

// ---- tweens -----------------------------------------------------------------------------------

TEST(HudTweenTest, RunsToItsDurationAndInstantOrZeroStepsAsDocumented) {
  HudTween t;
  // True from Update means that nothing is in progress, not that a run has just ended: a tween
  // that was never started gives it too, with its progress still at 0.
  EXPECT_TRUE(t.Update(0.5f)) << "idle";
  EXPECT_EQ(t.Progress(), 0.0f);
  t.Start(1.0f);
  EXPECT_FALSE(t.Update(0.25f));
  EXPECT_FLOAT_EQ(t.Progress(), 0.25f);
  EXPECT_TRUE(t.IsRunning());
  // 0.25 + 0.9 = 1.15 passes the duration of 1, so the elapsed time is cut back to exactly 1 and
  // the progress cannot exceed 1.
  EXPECT_TRUE(t.Update(0.9f));
  EXPECT_TRUE(t.IsFinished());
  EXPECT_EQ(t.elapsed, 1.0f) << "held at the duration";
  EXPECT_EQ(t.Progress(), 1.0f);
  t.Reset();
  EXPECT_FALSE(t.IsFinished());
  EXPECT_FALSE(t.IsRunning());

  HudTween instant;
  instant.instant = true;
  instant.Start(100.0f);
  // An instant tween reports full progress from its start, yet counts as finished only after an
  // update, so its owner still has to call Update once.
  EXPECT_EQ(instant.Progress(), 1.0f);
  EXPECT_TRUE(instant.Update(0.0f)) << "ends at the first update whatever the step";
  EXPECT_TRUE(instant.IsFinished());

  HudTween still;
  still.Start(1.0f);
  for (int i = 0; i < 1000; ++i) EXPECT_FALSE(still.Update(0.0f));
  EXPECT_TRUE(still.IsRunning()) << "a step of 0 never ends it";

  HudTween zero;
  zero.Start(0.0f);
  // Update keeps returning false here, however large the step, so an owner that waits for true on
  // a duration of 0 would wait until it resets the tween itself.
  for (int i = 0; i < 10; ++i) EXPECT_FALSE(zero.Update(1.0f));
  EXPECT_FALSE(zero.IsFinished()) << "a duration of 0 stays in progress until its owner resets it";
}

TEST(HudLerpTest, StepsLinearlyOrEasedBySquare) {
  const HudPoint from{1, 2}, to{3, 6};
  HudPoint out{};
  // The last argument picks the curve. With 0 the step is used as it is: x = 1 + (3 - 1) * 0.5 = 2
  // and y = 2 + (6 - 2) * 0.5 = 4.
  HudLerp2D(from, to, &out, 0.5f, 0);
  EXPECT_FLOAT_EQ(out.x, 2.0f);
  EXPECT_FLOAT_EQ(out.y, 4.0f);
  // With 1 the step is squared first, 0.5 * 0.5 = 0.25, which gives x = 1 + 2 * 0.25 = 1.5 and y =
  // 2 + 4 * 0.25 = 3.
  HudLerp2D(from, to, &out, 0.5f, 1);
  EXPECT_FLOAT_EQ(out.x, 1.5f);
  EXPECT_FLOAT_EQ(out.y, 3.0f);
}

// ---- coordinates -------------------------------------------------------------------------------

TEST_F(HudWidgets, CoordinatesMirrorAcrossTheSidesAndRoundTrip) {
  // Normalized coordinates span 2 across the width, so 0.1 units are 0.1 / 2 * 1280 = 64 pixels.
  // The top margin is also 64, not 36, because vertical offsets are scaled by the width as well.
  EXPECT_FLOAT_EQ(HudToScreenY(0, 0), 64.0f) << "the top margin of 0.1 HUD units at 1280 x 720";
  EXPECT_FLOAT_EQ(HudToScreenX(0, 0), 64.0f);
  EXPECT_FLOAT_EQ(HudUnitPixels(), 5.0f);
  struct Case {
    float core, slide, a;
  };
  // The last two cases slide further than the margin and the offset together, which puts the point
  // outside the screen: 0.8 * (0.25 + 0.1 - 0.4) = -0.04 gives -1.04 on the left side. The
  // conversions must not clamp, or the way back would fail.
  for (const Case& c : {Case{1, 0, 0.3f}, Case{1.5f, 0, 0.7f}, Case{0.8f, 0.4f, 0.25f}, Case{1, 2, 0}}) {
    SCOPED_TRACE(testing::Message() << "S " << c.core << " G " << c.slide << " a " << c.a);
    gBootTables.hudConfig[0].coreSize = c.core;
    world().fakes().answer("GetHudSlide", c.slide);
    // The slide is taken off the margin before the core size scales the sum, so a larger core size
    // enlarges the slide too.
    const float m = 0.1f - c.slide;
    EXPECT_NEAR(HudToNdcX(c.a, 0), -1 + c.core * (c.a + m), 1e-5);
    EXPECT_NEAR(HudToNdcX(c.a, 1), 1 - c.core * (c.a + m), 1e-5);
    EXPECT_NEAR(HudToNdcX(c.a, 1), -HudToNdcX(c.a, 0), 1e-5);
    EXPECT_NEAR(HudToNdcY(c.a, 1), -HudToNdcY(c.a, 0), 1e-5);
    // The middle side, 0.5, has no expected position here; it is checked only by converting there
    // and back.
    for (float b : {0.0f, 0.5f, 1.0f}) {
      EXPECT_NEAR(NdcToHudX(HudToNdcX(c.a, b), b), c.a, 1e-4) << b;
      EXPECT_NEAR(NdcToHudY(HudToNdcY(c.a, b), b), c.a, 1e-4) << b;
      EXPECT_NEAR(ScreenToHudX(HudToScreenX(c.a, b), b), c.a, 1e-4) << b;
      EXPECT_NEAR(ScreenToHudY(HudToScreenY(c.a, b), b), c.a, 1e-4) << b;
    }
  }
  // A bottom-right offset lands as far from the bottom-right corner as a top-left one from it.
  gBootTables.hudConfig[0].coreSize = 1;
  // The last case left a slide of 2 behind, so it is put back to 0 before the corner distances are
  // compared.
  world().fakes().answer("GetHudSlide", 0);
  // With the margin, 0.2 becomes 0.3 units or 192 pixels, so the two sides land at 192 and 1280 -
  // 192 = 1088.
  EXPECT_NEAR(HudToScreenX(0.2f, 1), 1280 - HudToScreenX(0.2f, 0), 1e-3);
  EXPECT_NEAR(HudToScreenY(0.2f, 1), 720 - HudToScreenY(0.2f, 0), 1e-3);
}

TEST_F(HudWidgets, AModalDialogIsUpFromAFadeSumOfOne) {
  // 0.999 and 1.0 stand on either side of the limit, which itself counts as up.
  for (double fade : {0.0, 0.5, 0.999, 1.0, 2.5}) {
    world().fakes().answer("GetDialogFadeSum", fade);
    EXPECT_EQ(IsModalDialogUp(), fade >= 1.0) << fade;
  }
}

// ---- anchors -----------------------------------------------------------------------------------

TEST_F(HudWidgets, AnAnchorFollowsItsClipAndAPositionWithoutXOrYLeavesItUnbound) {
  // The three anchors differ in what their position call returns: coordinates worked out from the
  // clips, a bare number, and an object with a fixed x and y.
  ASSERT_TRUE(load(R"(movie 1
stage 1280 720
clip root.mov_Bar x=100 y=50 w=200 h=40
clip root.mov_Bar.anchor_Icon x=30 y=5 w=10 h=10
function root.mov_Bar.anchor_Icon FETCH_GlobalCoords returns=coords
clip root.mov_Bar.anchor_Broken x=1 y=1 w=1 h=1
function root.mov_Bar.anchor_Broken FETCH_GlobalCoords returns=number value=4
clip root.mov_Bar.anchor_Fixed
function root.mov_Bar.anchor_Fixed FETCH_GlobalCoords returns=object x=7 y=-3
)"));
  movie::Value bar;
  ASSERT_TRUE(movie()->GetRoot().GetMember("mov_Bar", &bar));
  FlashAnchor icon;
  icon.Bind(bar, "anchor_Icon");
  ASSERT_TRUE(icon.bound);
  // The position includes the parent's: 100 + 30 = 130 across and 50 + 5 = 55 down.
  EXPECT_EQ(icon.x, 130.0);
  EXPECT_EQ(icon.y, 55.0);
  ASSERT_TRUE(bar.SetMember("x", movie::Value(300.0)));
  icon.Refresh();
  EXPECT_EQ(icon.x, 330.0) << "the clip moved";

  FlashAnchor fixed;
  fixed.Bind(bar, "anchor_Fixed");
  EXPECT_TRUE(fixed.bound);
  EXPECT_EQ(fixed.y, -3.0);

  FlashAnchor missing;
  missing.Bind(bar, "anchor_Nothing");
  EXPECT_FALSE(missing.bound);
  // Asked before the broken anchor is bound, since that bind does write a DANGER line.
  EXPECT_FALSE(logged("DANGER")) << "a missing clip is no error";

  FlashAnchor broken;
  // A value other than 0 is planted so that the last check can tell a kept position from a cleared
  // one.
  broken.x = 11;
  broken.Bind(bar, "anchor_Broken");
  EXPECT_FALSE(broken.bound);
  EXPECT_TRUE(logged("Flash: DANGER: Failed to initialize a FlashAnchor correctly."));
  broken.Refresh();
  EXPECT_TRUE(logged("Flash: DANGER: Requested Data from an uninitialized anchor."));
  EXPECT_EQ(broken.x, 11.0) << "keeps its last position";
}

// ---- the countdown ------------------------------------------------------------------------------

TEST(SplitDurationTest, SplitsIntoDaysHoursMinutesAndSeconds) {
  struct Case {
    uint32_t s;
    HudDuration d;
  };
  // 90061 is 86400 + 3600 + 60 + 1, one of each unit. The last case is the largest 32-bit value:
  // 49710 days leave 23295 seconds, which are 6 hours, 28 minutes and 15 seconds.
  for (const Case& c : {Case{0, {0, 0, 0, 0}}, Case{59, {0, 0, 0, 59}}, Case{3661, {0, 1, 1, 1}},
                        Case{86399, {0, 23, 59, 59}}, Case{90061, {1, 1, 1, 1}},
                        Case{4294967295u, {49710, 6, 28, 15}}}) {
    const HudDuration d = SplitDuration(c.s);
    EXPECT_EQ(std::vector<uint32_t>({d.days, d.hours, d.minutes, d.seconds}),
              std::vector<uint32_t>({c.d.days, c.d.hours, c.d.minutes, c.d.seconds}))
        << c.s;
  }
}

class Countdown : public HudWidgets {
 protected:
  void SetUp() override {
    HudWidgets::SetUp();
    std::string text = "movie 1\nstage 640 480\nclip root.box\n";
    for (const char* slot : {"obj_Big", "obj_Med", "obj_Small"}) {
      text += std::string("clip root.box.") + slot + "\n";
      text += std::string("clip root.box.") + slot + ".obj_AnimNumber\n";
      text += std::string("text root.box.") + slot + ".txt_title w=100 h=20\n";
    }
    ASSERT_TRUE(load(text));
    ASSERT_TRUE(movie()->GetRoot().GetMember("box", &box));
    countdown.Bind(box);
    // Drops whatever loading and binding logged, so that a test sees only the calls its own steps
    // caused.
    movie()->ClearCallLog();
  }
  // The calls of the countdown: "ANIM_ShowNum n" and "<slot> n <label>".
  std::vector<std::string> calls() {
    // Reading also empties the log, so each result covers the time since the previous read. Text
    // entries keep the quotes of the logged argument, which is why the expected lists hold escaped
    // quotes.
    std::vector<std::string> out;
    for (const movie::MovieCall& c : movie()->GetCallLog()) {
      if (c.op == "Invoke" && c.name == "ANIM_ShowNum") out.push_back("ShowNum " + std::string(c.args.c_str()));
      if (c.op == "Invoke" && c.name == "ANIM_SetNumber") {
        const std::string target = c.target.c_str();
        // The prefix "root.box." is 9 characters long. In "root.box.obj_Big.obj_AnimNumber" the
        // suffix starts at 16, so 16 - 9 = 7 characters remain: "obj_Big".
        const std::string slot = target.substr(9, target.find(".obj_AnimNumber") - 9);
        out.push_back(slot + " " + c.args.c_str());
      }
      if (c.op == "SetText") out.push_back("text " + std::string(c.args.c_str()));
    }
    movie()->ClearCallLog();
    return out;
  }
  movie::Value box;
  HudCountdown countdown;
};

TEST_F(Countdown, ShowsTheThreeLargestUnitsAndAsManyDigitsAsTheTypeAllows) {
  ASSERT_TRUE(countdown.bound);
  // 3661 seconds are 0 days, 1 hour, 1 minute and 1 second. The empty day is skipped, so the hour
  // takes the big slot.
  countdown.SetSeconds(3661, 0);
  EXPECT_EQ(countdown.digitsShown, 3);
  EXPECT_EQ(calls(), (std::vector<std::string>{"ShowNum 3", "obj_Big 1", "text \"Hour\"", "obj_Med 1",
                                               "text \"Min\"", "obj_Small 1", "text \"Sec\""}));
  countdown.SetSeconds(3661, 1);
  EXPECT_EQ(countdown.digitsShown, 2);
  // The same value again: only the digit count goes out (no slot is without a unit here).
  EXPECT_EQ(calls(), (std::vector<std::string>{"ShowNum 2"}));
  // 75 seconds have only minutes and seconds, which leaves the small slot without a unit; it gets
  // 0 and an empty label.
  countdown.SetSeconds(75, 0);
  EXPECT_EQ(countdown.digitsShown, 2);
  countdown.SetSeconds(75, 0);
  EXPECT_EQ(calls().back(), "text \"\"") << "the slot without a unit is sent every time";
  countdown.SetSeconds(75, 0);
  EXPECT_EQ(calls(), (std::vector<std::string>{"ShowNum 2", "obj_Small 0", "text \"\""}));
  // The count is the smaller of 3 minus the type and the units from the largest non-zero one down,
  // and it stops at 0. So 90061 with type 0 shows 3 of its 4 units, 5 seconds show 1 under type 0
  // or 1, and types 3 and 7 show none.
  const struct {
    uint32_t s;
    int32_t type;
    int32_t shown;
  } types[] = {{90061, 2, 1}, {5, 0, 1}, {5, 1, 1}, {90061, 3, 0}, {90061, 7, 0}, {90061, 0, 3}};
  for (const auto& t : types) {
    countdown.SetSeconds(t.s, t.type);
    EXPECT_EQ(countdown.digitsShown, t.shown) << t.s << " type " << t.type;
  }
}

TEST_F(Countdown, ADigitWithoutALabelShowsNull) {
  countdown.SetDigit(0, nullptr, 4);
  countdown.SetDigit(5, "Day", 4);  // no such slot
  EXPECT_EQ(calls(), (std::vector<std::string>{"obj_Big 4", "text \"NULL\""}));
}

// ---- menu icons ----------------------------------------------------------------------------------

TEST_F(HudWidgets, MenuIconIdsAndTheSlotBound) {
  // Slots 18 to 20 and slot -1 all give 9, the same id as slot 0, so that id alone does not tell
  // which slot was asked for.
  const int32_t wanted[21] = {9, 10, 0, 17, 3, 2, 11, 16, 15, 13, 5, 19, 6, 7, 12, 18, 8, 1, 9, 9, 9};
  for (int i = 0; i < 21; ++i) EXPECT_EQ(MenuIconTextureId(i), wanted[i]) << i;
  EXPECT_EQ(MenuIconTextureId(-1), 9);
  EXPECT_EQ(GetGameTexture(103), nullptr);
  EXPECT_EQ(GetGameTexture(-1), nullptr);

  MenuIconTextures icons;
  EXPECT_EQ(icons.Get(0), nullptr) << "before Load";
  // The first argument is the highest slot, not a count: 40 means slots 0 to 40. The refusal
  // leaves the list unloaded.
  icons.Load(40, &MenuIconTextureId);
  EXPECT_FALSE(icons.loaded) << "41 slots do not fit in 32";
  EXPECT_TRUE(logged("Flash: MenuIconTextures: 41 slots refused, at most 32"));
  // These ids have no texture, so the list counts as loaded although its entries are null; a
  // caller has to check the pointer and not just the loaded flag.
  icons.Load(20, [](int32_t slot) { return slot == 3 ? 103 : -1; });
  EXPECT_TRUE(icons.loaded);
  EXPECT_EQ(icons.highest, 20u);
  // Slots 21 and 31 would fit in the 32 entries but lie above the highest slot loaded, and -1 lies
  // below the first.
  for (int i : {-1, 0, 3, 20, 21, 31}) EXPECT_EQ(icons.Get(i), nullptr) << i;
}

// ---- numbers, tunables, hashes ----------------------------------------------------------------

TEST_F(HudWidgets, NumberTextsAbbreviateFromTenThousandAndCap) {
  ASSERT_TRUE(load("movie 1\nstage 64 64\ntext root.txt w=60 h=20\n"));
  HudTextField field;
  movie::Value text;
  ASSERT_TRUE(movie()->GetRoot().GetMember("txt", &text));
  EXPECT_STREQ(HudNumberText::Set(field, 5, false), "5") << "unbound: formatted, not set";
  field.Bind(text);
  struct Case {
    int32_t value;
    bool abbreviate, capped;
    const char* shown;
  };
  // Thousands round at the half: 10499 gives 10k and 10500 gives 11k. Millions begin at 9990000,
  // not at ten million. The cap is applied before shortening, so 1500000000 becomes 999999999 and
  // then 1000m. A negative value also shows the cap in the capped form, while the plain form
  // prints it as it is.
  for (const Case& c : {Case{9999, true, false, "9999"}, Case{10000, true, false, "10k"},
                        Case{10499, true, false, "10k"}, Case{10500, true, false, "11k"},
                        Case{12345, false, false, "12345"}, Case{9989999, true, false, "9990k"},
                        Case{9990000, true, false, "10m"}, Case{2147483647, true, false, "2147m"},
                        Case{-5, true, false, "-5"}, Case{1500000000, false, true, "999999999"},
                        Case{1500000000, true, true, "1000m"}, Case{-1, false, true, "999999999"},
                        Case{42, false, true, "42"}}) {
    const char* shown = c.capped ? HudNumberText::SetCapped(field, c.value, c.abbreviate)
                                 : HudNumberText::Set(field, c.value, c.abbreviate);
    // Both the returned text and the text in the movie's field are compared, since callers can use
    // either.
    EXPECT_STREQ(shown, c.shown) << c.value;
    movie::Value now;
    ASSERT_TRUE(text.GetText(&now));
    EXPECT_STREQ(now.GetString(), c.shown);
  }
}

TEST_F(HudWidgets, TheTunablesAreRegisteredAndReadAtTheirNextUse) {
  const struct {
    const char* name;
    float value;
  } tunables[] = {{"Scaleform_IsFastCardAnims", 0},  {"scrapbook_UseDemoCommandments", 0}, {"Bubble_HoldLimit", 1},
                  {"Bubble_DisplayLimit", 2},        {"Bubble_TransformSpeed", 0.33f},     {"Bubble_ShowSpeed", 0.6f},
                  {"Bubble_ShowSpeedFast", 0.2f},    {"Bubble_FadeSpeed", 1},              {"Bubble_FadeSpeedFast", 0.25f},
                  {"LockBeliefBuyingInHouses", 1},   {"Scaleform_IsPlayingAsHost", 0},     {"Scaleform_Hack_GemsOffset", 0},
                  {"Scaleform_IsDebugging", 0},      {"ForcePeopleNameEntry", 0}};
  BuildConstantMap();
  for (const auto& t : tunables) EXPECT_EQ(GetConstant(t.name), t.value) << t.name;
  // A configuration line changes the debug display at the HUD's next frame.
  ASSERT_TRUE(load());
  throughLayout();
  // The zero count shows that the call found after the next frame comes from the changed tunable
  // and not from the layout.
  EXPECT_EQ(invoked("ShowDebug"), 0);
  ApplyConstantLine(0, "Scaleform_IsDebugging,1");
  frame(0.1f);
  EXPECT_EQ(invoked("ShowDebug"), 1);
}

TEST(HudNamesTest, TheSixteenHashesAreTheEnginesNameHashes) {
  const char* names[16] = {"story",   "vsFriend", "vsOther", "fertility",   "speed",       "settlement",
                           "healing", "exploration", "head", "ship",        "rockCircle1", "rockCircle2",
                           "rockCircle3", "shrine1x1", "shrine2x2", "shrineLandExp"};
  // The hashes are compared by position, so this list has to keep the order of kAll; a new name
  // must go to the same place in both.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(hudnames::kAll[i], QxStringHash(names[i])) << names[i];
  EXPECT_EQ(HudInfoBubbleLayout.base.colour, 0xDD333333u);
  EXPECT_EQ(HudInfoBubbleLayout.bars[0].colour, 0xFF8A6A00u);
  EXPECT_FLOAT_EQ(HudInfoBubbleLayout.base.w, 1.7f);
}

}  // namespace
