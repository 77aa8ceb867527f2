// The GUI's element, shape and group tables: their structure (counts, touchable and pressed
// shapes, valid indices, the rows the rest of the GUI relies on), the group easing, the touch
// rules, the modal dim and the press animation with its deferred command.
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "frame/frame_state.h"
#include "gui/gui_tables.h"
#include "gui/gui_tunables.h"
#include "gui_fixture.h"

namespace {

// Tests work on the live global tables and change them in place. A row of GuiElements names its
// group and its shape by index; the group's visibility then decides which pose is used for
// touches, whether touches are taken and, through the dim, the tint it is drawn with.
class GuiTables : public guitest::GuiTest {
 protected:
  // Writes the visibility directly, past the target and the easing, so that a test can hold a
  // group at an exact value.
  static void setVisibility(int32_t group, float v) { GuiGroups[group].visibility = v; }
  // Finds the group's first row with the wanted touchability and no tint pointer. The dim checks
  // need an untinted row, because a tint of its own would change the expected colour. The result
  // is -1 when no row fits, so callers assert it before using it as an index.
  static int32_t rowOfGroup(int32_t group, bool touchable) {
    for (int32_t r = 0; r < GUI_ELEMENT_COUNT; ++r)
      if (GuiElements[r].group == group &&
          ((GuiShapes[GuiElements[r].shape].flags & GUI_SHAPE_TOUCHABLE) != 0) == touchable && !GuiElements[r].tint)
        return r;
    return -1;
  }
};

// ---- structure --------------------------------------------------------------------------------

TEST_F(GuiTables, ShapesHaveTheirCountsTouchesPressedPosesAndSharedLists) {
  std::map<int32_t, int> counts;
  int touchable = 0, shared = 0;
  std::set<int> pressed;
  for (int i = 0; i < GUI_SHAPE_COUNT; ++i) {
    const GuiShape& s = GuiShapes[i];
    ++counts[s.count];
    touchable += (s.flags & GUI_SHAPE_TOUCHABLE) != 0;
    // Compares pointers, not vertices: a shared shape uses one list for both poses, so writing to
    // one changes the other.
    shared += s.hiddenPose == s.shownPose;
    if (s.pressedPose) pressed.insert(i);
    ASSERT_NE(s.hiddenPose, nullptr) << i;
    ASSERT_NE(s.shownPose, nullptr) << i;
  }
  // Shapes are tallied by vertex count. The tallies add up to 153, so a shape that changes its
  // count moves two of them.
  EXPECT_EQ(counts, (std::map<int32_t, int>{{2, 62}, {4, 63}, {8, 19}, {10, 2}, {12, 7}}));
  EXPECT_EQ(touchable, 42);
  EXPECT_EQ(shared, 19);
  EXPECT_EQ(pressed, (std::set<int>{1, 9, 35, 60, 61, 66, 68, 70, 81, 83, 85, 88, 89, 109, 111, 115, 138, 144}));
}

TEST_F(GuiTables, EveryRowIndexesAValidGroupAndShapeAndTheUnusedOnesAreUnused) {
  std::set<int> shapesUsed, groupsUsed;
  for (const GuiElement& e : GuiElements) {
    // These assertions come before the inserts and stop at the first bad row, so the sets below
    // hold only valid indices.
    ASSERT_GE(e.group, 0);
    ASSERT_LT(e.group, GUI_GROUP_COUNT);
    ASSERT_GE(e.shape, 0);
    ASSERT_LT(e.shape, GUI_SHAPE_COUNT);
    shapesUsed.insert(e.shape);
    groupsUsed.insert(e.group);
  }
  std::set<int> unusedShapes, emptyGroups;
  for (int i = 0; i < GUI_SHAPE_COUNT; ++i)
    if (!shapesUsed.count(i)) unusedShapes.insert(i);
  for (int g = 0; g < GUI_GROUP_COUNT; ++g)
    if (!groupsUsed.count(g)) emptyGroups.insert(g);
  // The sets must match exactly: a row that starts using shape 37 fails here just as a shape
  // losing its last row does.
  EXPECT_EQ(unusedShapes, (std::set<int>{37, 38, 39, 40, 41, 42, 43, 44, 47, 60, 61, 62, 63, 64, 65, 74, 75, 90, 91, 92,
                                         100, 112, 113, 116}));
  EXPECT_EQ(emptyGroups, (std::set<int>{0, 1, 3, 5, 6, 20, 27}));
}

TEST_F(GuiTables, RowFlagsAndCommandsAreThoseThePanelsExpect) {
  // Rows are keyed by their whole flags value, not by single bits, so a row with 0x14 is not
  // counted under 0x10 as well.
  std::map<uint32_t, std::vector<int>> byFlags;
  std::set<int> commands;
  for (int r = 0; r < GUI_ELEMENT_COUNT; ++r) {
    byFlags[GuiElements[r].flags].push_back(r);
    commands.insert(GuiCommandOf(GuiElements[r]));
  }
  EXPECT_EQ(byFlags[0].size(), 155u);
  EXPECT_EQ(byFlags[0x10].size(), 66u);
  EXPECT_EQ(byFlags[0x14].size(), 4u);
  EXPECT_EQ(byFlags[0x20].size(), 5u);
  // Row 77, and the gem offer's bar and rating marks, which the offer's own draw replaces.
  EXPECT_EQ(byFlags[0x2], (std::vector<int>{77, 231, 232, 233, 234}));
  EXPECT_EQ(byFlags[0x8], (std::vector<int>{51, 54, 75}));
  // -49: the two-button prompts' second button, which answers no.
  std::set<int> expected = {-1, 0, 1, -2, -34, -35, -40, -41, -46, -47, -48, -49, -52, -53, -54, -55, -58, -59, -60,
                            -61, -62, -64, -65, -300};
  // The ranges are written as positive numbers and stored negated: 3 to 7 gives -3 to -7. Whole
  // sets are compared, so both a lost command and a new one fail.
  for (int c = 3; c <= 7; ++c) expected.insert(-c);
  for (int c = 13; c <= 21; ++c) expected.insert(-c);
  for (int c = 70; c <= 77; ++c) expected.insert(-c);
  for (int c = 200; c <= 204; ++c) expected.insert(-c);
  EXPECT_EQ(commands, expected);
}

TEST_F(GuiTables, TheRowsOtherCodeNamesAreWhereItExpectsThem) {
  const GuiElement& shade = GuiElements[0];
  EXPECT_EQ(shade.group, 18);
  EXPECT_EQ(shade.shape, 0);
  EXPECT_EQ(GuiCommandOf(shade), -60);
  EXPECT_EQ(shade.activeAt, 1.0f);
  // The shade is black with alpha 0x77 when shown and 0 when hidden, on corners that reach from
  // -10 to 10.
  const GuiVertex* shown = GuiShapes[0].shownPose;
  EXPECT_EQ(shown[0].x, -10.0f);
  EXPECT_EQ(shown[3].y, 10.0f);
  EXPECT_EQ(shown[0].colour, 0x77000000u);
  EXPECT_EQ(GuiShapes[0].hiddenPose[0].colour, 0u);

  const GuiElement& icon = GuiElements[14];
  EXPECT_EQ(icon.group, 12);
  EXPECT_EQ(icon.shape, 17);
  EXPECT_EQ(icon.anchorX, 0.0f);
  EXPECT_EQ(icon.anchorY, 0.5f);
  EXPECT_EQ(GuiCommandOf(icon), -3);
  // Label and offset are compared by address: the row points into gGuiBindings, so changing the
  // binding changes the row without touching the table.
  EXPECT_EQ(icon.label, &gGuiBindings.godPowerIconSheet);
  EXPECT_EQ(icon.yOffset, &gGuiBindings.powerBarScroll);
  EXPECT_EQ(*icon.tint, 0xFFFFFFFFu);
  // Checks rows 21, 28, 35 and 42, seven apart, for the same offset pointer as row 14.
  for (int k = 1; k < 5; ++k) EXPECT_EQ(GuiElements[14 + 7 * k].yOffset, icon.yOffset) << "the bar scrolls as one";
  EXPECT_FLOAT_EQ(GuiShapes[17].hiddenPose[0].y, -5.5f);
  EXPECT_FLOAT_EQ(GuiShapes[17].shownPose[0].y, -2.5f);
  EXPECT_EQ(GuiShapes[17].shownPose[3].colour, 0xE0FFFFFFu);
  EXPECT_EQ(GuiShapes[17].shownPose[3].u, 128.0f);

  const GuiElement& panel = GuiElements[58];
  EXPECT_EQ(panel.group, 14);
  EXPECT_EQ(panel.flags, GUI_ELEM_ELASTIC);
  EXPECT_EQ(GuiCommandOf(panel), -55);
  EXPECT_EQ(*panel.xOffset, 0.4f);
  // The dim test relies on this tint: it expects 0x70FFC060 with its alpha halved.
  EXPECT_EQ(*panel.tint, 0x70FFC060u);
  EXPECT_EQ(*panel.angle, 4.0f);

  const GuiElement& prompt = GuiElements[130];
  EXPECT_EQ(prompt.group, 45);
  EXPECT_EQ(prompt.shape, 80);
  EXPECT_EQ(prompt.activeAt, 0.0f);
  EXPECT_STREQ(GuiElementText(prompt), "Enter the name you wish to be known by.");
  EXPECT_EQ(*prompt.yOffset, 2.4f);
  const GuiShape& box = GuiShapes[80];
  EXPECT_EQ(box.count, 2);
  EXPECT_EQ(box.hiddenPose[0].colour, 0x00333333u);
  EXPECT_FLOAT_EQ(box.hiddenPose[0].v, 1.2f);
  // 0.66 where the design has 0.8: the followers' longer hint fits the box (docs/DEPARTURES.md).
  EXPECT_FLOAT_EQ(box.shownPose[0].v, 0.66f);
  EXPECT_FLOAT_EQ(box.shownPose[1].u, 1.25f);

  // The hub's six stepping buttons share shape 1 and grow into a reddened pressed pose.
  std::set<int> hubButtons;
  // Collecting into a set means six different commands must turn up among these rows, not merely
  // six buttons.
  for (int r = 153; r <= 198; ++r)
    if (GuiElements[r].shape == 1) hubButtons.insert(GuiCommandOf(GuiElements[r]));
  EXPECT_EQ(hubButtons, (std::set<int>{-70, -71, -72, -73, -74, -75}));
  EXPECT_FLOAT_EQ(GuiShapes[1].pressedPose[1].x, 0.24f * 1.2f);
  EXPECT_EQ(GuiShapes[1].pressedPose[0].colour, 0xFFFFC0C0u);

  // The bar's streaks: every third vertex starts a strip.
  for (int s : {12, 13})
    for (int v = 0; v < 12; ++v) EXPECT_EQ(GuiShapes[s].shownPose[v].u < 0, v % 3 == 0) << s << " " << v;

  // Every label box is drawn with a text.
  for (const GuiElement& e : GuiElements)
    if (GuiShapes[e.shape].count == 2) { EXPECT_NE(GuiElementText(e), nullptr) << &e - GuiElements; }
}

// ---- easing and the touch rules ------------------------------------------------------------------

TEST_F(GuiTables, AGroupEasesPerFrameAndSwitchesItsTouchPoseOnTheNinthFrame) {
  const int32_t row = 14;
  GuiGroups[12].target = 1.0f;
  for (int frame = 1; frame <= 9; ++frame) {
    // At the starting tunable each call closes 8% of the gap that is left, so n calls from 0 give
    // 1 - 0.92^n: 0.4868 after eight and 0.5278 after nine. The touch pose changes between them,
    // as the value passes one half.
    EaseGuiGroups();
    if (frame == 8) {
      EXPECT_NEAR(GuiGroups[12].visibility, 0.4868f, 1e-4);
      EXPECT_EQ(GuiElementTouchPose(GuiElements[row]), GuiShapes[17].hiddenPose);
    }
  }
  EXPECT_NEAR(GuiGroups[12].visibility, 0.5278f, 1e-4);
  EXPECT_EQ(GuiElementTouchPose(GuiElements[row]), GuiShapes[17].shownPose);
  // A speed of 0 closes the whole gap in one call, from 0.5278 to exactly 1.
  ApplyConstantLine(0, "HUDTransitionSpeed,0");
  EaseGuiGroups();
  EXPECT_EQ(GuiGroups[12].visibility, 1.0f) << "the tunable is read every frame";
}

TEST_F(GuiTables, ARowTakesTouchesOnlyNearItsActiveAtValue) {
  struct Case {
    int32_t row;
    float visibility;
    bool takes;
  } cases[] = {
      {14, 0.683f, false}, {14, 0.684f, true}, {14, 1.0f, true},     // activeAt 1
      {132, 0.0f, false},                                              // an entry box while its group is closed
      {1, 0.0f, true},     {1, 1.0f, true},                            // at any visibility
      {77, 1.0f, false},                                               // hidden
  };
  for (const Case& c : cases) {
    // Touches depend on the distance between visibility and activeAt, and the limit lies where its
    // square is about 0.1. For activeAt 1, 0.684 is 0.316 away (0.0999) and passes; 0.683 is 0.317
    // away (0.1005) and fails.
    setVisibility(GuiElements[c.row].group, c.visibility);
    EXPECT_EQ(GuiElementTakesTouches(GuiElements[c.row]), c.takes) << c.row << " at " << c.visibility;
  }
  // A touchable row active at 0 takes touches only up to 0.3162.
  GuiElement probe = GuiElements[0];
  // The probe is a local copy of the shade, so the table's own row keeps its activeAt of 1.
  probe.activeAt = 0.0f;
  for (float v : {0.0f, 0.3162f}) {
    setVisibility(probe.group, v);
    EXPECT_TRUE(GuiElementTakesTouches(probe)) << v;
  }
  setVisibility(probe.group, 0.3163f);
  EXPECT_FALSE(GuiElementTakesTouches(probe));
  // A shape that takes no touches never does.
  setVisibility(12, 1.0f);
  EXPECT_FALSE(GuiElementTakesTouches(GuiElements[2]));
}

TEST_F(GuiTables, WhileTheModalDimIsUpOtherGroupsAreDimmedAndUntouchable) {
  // The visibilities of groups 2 and 37 add up to the dim: 0.25 + 0.25 = 0.5. UpdateGuiDimAmount
  // has to run after each change, since the tint and touch checks use the stored amount.
  setVisibility(2, 0.25f);
  setVisibility(37, 0.25f);
  UpdateGuiDimAmount();
  EXPECT_FLOAT_EQ(GuiDimAmount, 0.5f);
  const int32_t plain = rowOfGroup(18, true);  // the shade, untinted
  ASSERT_GE(plain, 0);
  setVisibility(18, 1.0f);
  // An untinted row counts as white; half of alpha 0xFF, rounded down, is 0x7F.
  EXPECT_EQ(GuiElementDrawTint(GuiElements[plain]), 0x7FFFFFFFu);
  EXPECT_FALSE(GuiElementTakesTouches(GuiElements[plain]));
  // Group 23 is exempt from the dim, so its row still takes touches at the same dim amount.
  const int32_t modal = rowOfGroup(23, true);
  ASSERT_GE(modal, 0);
  setVisibility(23, 1.0f);
  EXPECT_EQ(GuiElementDrawTint(GuiElements[modal]), 0u) << "undimmed: drawn with no tint";
  EXPECT_TRUE(GuiElementTakesTouches(GuiElements[modal]));
  // A tinted row keeps its colour and loses half its alpha.
  EXPECT_EQ(GuiElementDrawTint(GuiElements[58]), 0x38FFC060u);

  setVisibility(2, 1.0f);
  setVisibility(37, 0.5f);
  UpdateGuiDimAmount();
  EXPECT_EQ(GuiDimAmount, 1.0f) << "clamped";
  // The sum is now 0.005, under the 0.01 threshold, so the shade is drawn and touched as if there
  // were no dim.
  setVisibility(2, 0.005f);
  setVisibility(37, 0.0f);
  UpdateGuiDimAmount();
  EXPECT_EQ(GuiElementDrawTint(GuiElements[plain]), 0u) << "a dim of 0.01 or less dims nothing";
  EXPECT_TRUE(GuiElementTakesTouches(GuiElements[plain]));
}

TEST_F(GuiTables, ATransparentTintHidesTheRowAndHoldsItsPress) {
  // At this step thirty updates make one second, far longer than a press needs, so a command that
  // has not run is being held and not merely late.
  gFrame.FrameTime = 1.0f / 30.0f;
  const int32_t row = 14;
  setVisibility(12, 1.0f);
  // Only the alpha is 0; the colour bits are still set, so it is the alpha that hides the row.
  gGuiBindings.slotTint[0] = 0x00FFFFFFu;
  EXPECT_TRUE(IsGuiElementSkipped(GuiElements[row]));
  EXPECT_FALSE(GuiElementTakesTouches(GuiElements[row]));
  PressGuiElement(row, 3, row);
  for (int i = 0; i < 30; ++i) UpdateGuiElementPresses();
  EXPECT_EQ(world().fakes().calls("RunGuiCommand"), 0);
  EXPECT_EQ(GuiElements[row].pressAmount, 0.0f) << "the animation waits";
  // No second press is made: the one already waiting must carry on once the tint is visible again.
  gGuiBindings.slotTint[0] = 0xFFFFFFFFu;
  for (int i = 0; i < 30; ++i) UpdateGuiElementPresses();
  EXPECT_EQ(world().fakes().lastArgs("RunGuiCommand"), (std::vector<double>{3, double(row)}));
}

TEST_F(GuiTables, AHubButtonRunsItsCommandAThirdOfASecondAfterItsTapAndWaitsWhilePaused) {
  int32_t row = -1;
  // The row < 0 condition ends the search at the first hub button.
  for (int r = 153; r <= 198 && row < 0; ++r)
    if (GuiElements[r].shape == 1) row = r;
  ASSERT_GE(row, 0);
  ASSERT_NE(GuiShapes[GuiElements[row].shape].pressedPose, nullptr);
  // The table holds the command negated, while a press takes it positive: -70 in the row becomes
  // 70 here.
  const int32_t command = -GuiCommandOf(GuiElements[row]);
  PressGuiElement(row, command, row);

  // Presses advance by FrameTime, so at 0 even a hundred updates leave both the animation and the
  // command where they were.
  gFrame.FrameTime = 0.0f;  // paused
  for (int i = 0; i < 100; ++i) UpdateGuiElementPresses();
  EXPECT_EQ(GuiElements[row].pressAmount, 0.0f);
  EXPECT_EQ(world().fakes().calls("RunGuiCommand"), 0);

  const float dt = 1.0f / 60.0f;
  gFrame.FrameTime = dt;
  float elapsed = 0.0f, peakAt = -1.0f;
  // The two-second limit ends the loop if the command never runs; the checks on the timing then
  // fail instead of the test hanging.
  while (world().fakes().calls("RunGuiCommand") == 0 && elapsed < 2.0f) {
    UpdateGuiElementPresses();
    elapsed += dt;
    // peakAt starts at -1 as a mark for "not yet", so only the first frame at full press is
    // recorded. At 60 frames a second the peak is due after about 10 frames and the command after
    // about 20, give or take one.
    if (peakAt < 0 && GuiElements[row].pressAmount >= 1.0f) peakAt = elapsed;
  }
  EXPECT_NEAR(peakAt, 1.0f / 6.0f, dt * 1.01f) << "rising for a sixth of a second";
  EXPECT_NEAR(elapsed, 1.0f / 3.0f, dt * 1.01f) << "and falling for another";
  EXPECT_EQ(world().fakes().lastArgs("RunGuiCommand"), (std::vector<double>{double(command), double(row)}));
  EXPECT_EQ(GuiElements[row].pendingCommand, 0);
  // Half a second more is longer than a whole press, so a command left pending would run again
  // here.
  for (int i = 0; i < 30; ++i) UpdateGuiElementPresses();
  EXPECT_EQ(world().fakes().calls("RunGuiCommand"), 1) << "once";
}

TEST_F(GuiTables, CommandsZeroToNineSetOrToggleTheirOwnGroup) {
  GuiGroups[12].target = 0.0f;
  // The argument is a row index, not a command. Row 3 carries command 1 and row 2 command 0, and
  // each writes its value to the group's target; visibility would follow only through easing.
  ApplyGuiGroupCommand(3);  // command 1, active at its own visibility
  EXPECT_EQ(GuiGroups[12].target, 1.0f);
  ApplyGuiGroupCommand(2);  // command 0
  EXPECT_EQ(GuiGroups[12].target, 0.0f);
  const float before = GuiGroups[18].target;
  ApplyGuiGroupCommand(0);  // a GUI command, not a group one
  EXPECT_EQ(GuiGroups[18].target, before);
  // An index just below and one just past the table must be ignored; returning without a crash is
  // all that is asked.
  ApplyGuiGroupCommand(-1);
  ApplyGuiGroupCommand(GUI_ELEMENT_COUNT);
}

TEST_F(GuiTables, AResetPutsBackPosesBindingsGroupsAndPresses) {
  // Each of these lines alters a different kind of state, so a reset that skips one kind fails its
  // own check below.
  GuiShapes[102].shownPose[0].x = 55.0f;
  gGuiBindings.homeText = "Elsewhere";
  GuiGroups[4].target = 1.0f;
  GuiElements[10].flags |= GUI_ELEM_HELD;
  PressGuiElement(10, 300, 10);
  GameResetAll();
  EXPECT_NE(GuiShapes[102].shownPose[0].x, 55.0f);
  // Compares the text, not the pointer, so the reset may bind any string that reads "Home".
  EXPECT_STREQ(gGuiBindings.homeText, "Home");
  EXPECT_EQ(GuiGroups[4].target, 0.0f);
  EXPECT_EQ(GuiElements[10].flags & GUI_ELEM_HELD, 0u);
  EXPECT_EQ(GuiElements[10].pendingCommand, 0);
}

}  // namespace
