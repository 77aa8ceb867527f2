// The map editor on the test world: entering it (once), the tool, size and strength keys, the
// whole-map view's keys, strokes that apply the current tool while held, the wheel's limits, the
// water sources' editing, the layer paint's bounds and the tool tips file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "frame/game_log.h"
#include "frame/frame_state.h"
#include "input/keyboard_state.h"
#include "frame/picking.h"
#include "frame/world.h"
#include "gui/gui_tables.h"
#include "gui/gui_tunables.h"
#include "gui/map_editor.h"
#include "gui/map_editor_overlay.h"
#include "gui/menu_state.h"
#include "support/test_land.h"
#include "support/test_world.h"
#include "terrain/data_chunk.h"
#include "terrain/land_brushes.h"
#include "terrain/voxel_map.h"

namespace {

constexpr float kWidth = 1280, kHeight = 720;
// Height of the flat land in voxel steps. A step is 0.3 world units, so the surface lies at 30 x
// 0.3 = 9, well below the camera at 40.
constexpr int32_t kBase = 30;
constexpr float kCentre[2] = {kWidth / 2, kHeight / 2};

class MapEditor : public testsupport::GameTest {
 protected:
  // The log is opened before the world and closed after it. Streaming is paused before the land is
  // filled and stays so until TearDown. The filled patch starts at 448 and is 128 wide, which puts
  // its middle, 448 + 64 = 512, under the camera.
  void SetUp() override {
    ASSERT_TRUE(LogOpen(static_cast<uint64_t>(world().utcMs() / 1000)));
    ASSERT_TRUE(WorldCreate());
    gFrame.ScreenWidth = kWidth;
    gFrame.ScreenHeight = kHeight;
    InitKeyboardState();
    PauseTerrainStreaming();
    testsupport::FillLand(448, 448, 128, 128, kBase);
    // Straight down onto (512, 512): the screen's centre picks that column.
    const float eye[4] = {512.0f, 512.0f, 40.0f, 0}, focus[4] = {512.0f, 512.0f, kBase * 0.3f, 0};
    // The view runs straight down the z axis, so up has to be another axis: an up vector parallel
    // to the view would leave the picture's rotation undefined.
    const float up[4] = {0, 1, 0, 0};
    SetCameraView(eye, focus, up, kWidth, 1, 300);
  }
  void TearDown() override {
    ResumeTerrainStreaming();
    WorldDestroy();
    LogClose();
  }
  // One frame with the keys down and pressed this frame.
  int32_t frame(std::initializer_list<int32_t> keys = {}, float dt = 1.0f / 30.0f) {
    // The value 3 marks a key as down and newly pressed, and 0 releases it after the update, so
    // each call is a fresh press. A key that must stay held over a frame is set to 1 by the test
    // itself, outside this helper.
    for (int32_t k : keys) world().setKey(k, 3);
    const int32_t running = UpdateMapEditorKeys(dt);
    for (int32_t k : keys) world().setKey(k, 0);
    return running;
  }
  int32_t enter() { return frame({EDITOR_KEY_ENTER}); }
  static int32_t h(int32_t x, int32_t y) { return static_cast<int32_t>(GetVoxelHeight(x, y)); }
};

TEST_F(MapEditor, KeyFiftySixEntersTheEditorOnceAndItsMenuStaysUp) {
  EXPECT_EQ(frame(), 0) << "not running";
  EXPECT_EQ(enter(), 1);
  EXPECT_TRUE(gMenu.MapEditorMode);
  EXPECT_EQ(gMenu.CurrentMenu, MENU_MAP_EDITOR);
  EXPECT_EQ(GuiGroups[GUI_GROUP_MENU_PANEL].visibility, 1.0f);
  // Work in the editor, then press the key again: nothing is reset or reopened.
  frame({52});  // tool 3
  // Menu and panel are put into states that the first entry did not leave, so that a second entry
  // which reopened the menu would show. The tool chosen before serves the same purpose for a
  // reset.
  gMenu.CurrentMenu = MENU_NONE;
  GuiGroups[GUI_GROUP_MENU_PANEL].visibility = 0.3f;
  EXPECT_EQ(enter(), 1);
  EXPECT_EQ(gMapEditor.EditorTool, EDITOR_TOOL_NOISE);
  EXPECT_EQ(gMenu.CurrentMenu, MENU_NONE) << "the menu is not shown a second time";
  EXPECT_EQ(GuiGroups[GUI_GROUP_MENU_PANEL].visibility, 1.0f) << "the panel is held while the editor runs";
  // The "Done" row leaves it.
  gMenu.MapEditorMode = false;
  // Clearing the mode flag is enough to leave: the next update returns 0 without any key.
  EXPECT_EQ(frame(), 0);
}

TEST_F(MapEditor, NumberKeysSetSizeOrWithKeyNinetyNineHeldOnlyStrength) {
  enter();
  frame({51});
  ASSERT_EQ(gMapEditor.EditorTool, EDITOR_TOOL_SMOOTH);
  // Both tables are indexed by the key's offset from the first number key. Offset 0 stands for the
  // top value, size 20 or strength 1.0, and offset 3, for example, gives size 2 or strength 0.3.
  const float sizes[EDITOR_NUMBER_KEYS] = {20, 0.5f, 1, 2, 4, 6, 8, 10, 12, 16};
  const float strengths[EDITOR_NUMBER_KEYS] = {1.0f, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f};
  for (int32_t k = 0; k < EDITOR_NUMBER_KEYS; ++k) {
    SCOPED_TRACE(EDITOR_KEY_NUMBER_FIRST + k);
    // 3.0 is in no row of the sizes, and 0.55 below is in no row of the strengths, so a key that
    // also wrote the other value would be noticed whichever key it was.
    gMapEditor.BrushSize[EDITOR_TOOL_SMOOTH] = 3.0f;
    world().setKey(EDITOR_KEY_STRENGTH, 1);
    frame({EDITOR_KEY_NUMBER_FIRST + k});
    // Released before the second half, where the same number key has to set the size instead.
    world().setKey(EDITOR_KEY_STRENGTH, 0);
    EXPECT_FLOAT_EQ(gMapEditor.BrushStrength[EDITOR_TOOL_SMOOTH], strengths[k]);
    EXPECT_EQ(gMapEditor.BrushSize[EDITOR_TOOL_SMOOTH], 3.0f) << "strength only";
    gMapEditor.BrushStrength[EDITOR_TOOL_SMOOTH] = 0.55f;
    frame({EDITOR_KEY_NUMBER_FIRST + k});
    EXPECT_FLOAT_EQ(gMapEditor.BrushSize[EDITOR_TOOL_SMOOTH], sizes[k]);
    EXPECT_EQ(gMapEditor.BrushStrength[EDITOR_TOOL_SMOOTH], 0.55f) << "size only";
  }
  EXPECT_EQ(gMapEditor.BrushSize[EDITOR_TOOL_LOWER], 1.0f) << "other tools keep theirs";
  EXPECT_EQ(gMapEditor.BrushStrength[EDITOR_TOOL_LOWER], 1.2f);
}

TEST_F(MapEditor, ToolKeysChooseToolsAndRepeatsStepTheContentLayer) {
  enter();
  struct Step {
    int32_t key;
    int32_t tool, subMode;
  };
  // The rows run in sequence and each depends on the one before, so they can't be reordered. Key
  // 58 first selects tool 6 at layer 0; 58, 2, 58 and the repeat key then step it through 1, 2, 3
  // and back to 0. Leaving for tool 7 and returning starts again at layer 0, and pressing 38 twice
  // steps nothing.
  const Step steps[] = {{49, 0, 0}, {50, 1, 0}, {53, 4, 0}, {55, 5, 0},          {58, 6, 0},
                        {58, 6, 1}, {2, 6, 2},  {58, 6, 3}, {EDITOR_KEY_REPEAT, 6, 0}, {38, 7, 0},
                        {58, 6, 0}, {58, 6, 1}, {38, 7, 0}, {38, 7, 0},          {51, 2, 0}};
  for (const Step& s : steps) {
    frame({s.key});
    EXPECT_EQ(gMapEditor.EditorTool, s.tool) << "key " << s.key;
    EXPECT_EQ(gMapEditor.EditorSubMode, s.subMode) << "key " << s.key;
  }
}

TEST_F(MapEditor, TheMapViewKeysWorkOnlyWhileTheViewIsOn) {
  enter();
  // The view is still off here, so both values must keep their defaults of 45 and 10.
  frame({EDITOR_KEY_ANGLE_UP, EDITOR_KEY_DIST_UP});
  EXPECT_EQ(EditorMapDisplayAngle, 45.0f);
  EXPECT_EQ(EditorMapDisplayDist, 10.0f);
  frame({EDITOR_KEY_MAP_DISPLAY});
  EXPECT_EQ(EditorMapDisplay, 1.0f);
  // A press moves the angle by 1 and the distance by 0.5. Two angle presses give 45 - 2 = 43 and
  // one distance press gives 10 - 0.5 = 9.5; one press up of each then gives 44 and 10.
  frame({EDITOR_KEY_ANGLE_DOWN, EDITOR_KEY_DIST_DOWN});
  frame({EDITOR_KEY_ANGLE_DOWN});
  EXPECT_EQ(EditorMapDisplayAngle, 43.0f);
  EXPECT_EQ(EditorMapDisplayDist, 9.5f);
  frame({EDITOR_KEY_ANGLE_UP, EDITOR_KEY_DIST_UP});
  EXPECT_EQ(EditorMapDisplayAngle, 44.0f);
  EXPECT_EQ(EditorMapDisplayDist, 10.0f);
  frame({EDITOR_KEY_MAP_DISPLAY});
  EXPECT_EQ(EditorMapDisplay, 0.0f);
  EXPECT_EQ(DrawMapEditorOverlay(), 1) << "drawing off: nothing drawn, the editor still runs";
  gMenu.MapEditorMode = false;
  EXPECT_EQ(DrawMapEditorOverlay(), 0);
}

TEST_F(MapEditor, AHeldStrokeRaisesOrWithTheOtherButtonLowersUnderThePointer) {
  enter();
  frame({50});                              // raise
  frame({EDITOR_KEY_NUMBER_FIRST + 4});      // size 4: a single raised column would be levelled again
  // The third argument is the kind of event: 0 begins a stroke, 1 ends it, 3 is a move and 4 the
  // wheel. The fourth is the button, where 1 swaps raising and lowering.
  EXPECT_FALSE(EditorPointerInput(kCentre[0], kCentre[1], 0, 0, 0.0f)) << "the rest of the GUI still sees it";
  ASSERT_TRUE(gMapEditor.strokeActive);
  EXPECT_NEAR(gMapEditor.strokePoint[0], 512.0f, 0.6f);
  // The tolerance is a little more than one height step of 0.3.
  EXPECT_NEAR(gMapEditor.strokeStartHeight, kBase * 0.3f, 0.35f);
  frame();
  frame();
  // Two frames have passed with the stroke held, yet the land rose by a single step, from 30 to
  // 31.
  EXPECT_EQ(h(512, 512), kBase + 1) << "once per stroke";
  EXPECT_EQ(h(514, 512), kBase + 1);
  EXPECT_EQ(h(517, 512), kBase) << "outside the brush";
  EXPECT_TRUE(gMapEditor.cursor.shown);
  // With size 4 the cursor's radius is 8, although the column five away from the centre was left
  // alone: the cursor's radius is not the reach of the raise.
  EXPECT_FLOAT_EQ(gMapEditor.cursor.radius, 2.0f * gMapEditor.BrushSize[EDITOR_TOOL_RAISE]);
  EXPECT_EQ(gMapEditor.cursor.colourIndex, 16);
  EditorPointerInput(kCentre[0], kCentre[1], 1, 0, 0.0f);
  EXPECT_FALSE(gMapEditor.strokeActive);

  // A small move does not re-pick; the button of value 1 lowers with the same tool.
  EditorPointerInput(kCentre[0], kCentre[1], 0, 1, 0.0f);
  EXPECT_TRUE(EditorToolsSwapped());
  EditorPointerInput(kCentre[0] + 3.0f, kCentre[1], 3, 1, 0.0f);
  // The move was 3 pixels, so the pick stays at the press's 640. The list test below moves 60
  // pixels, which does pick again.
  EXPECT_EQ(gMapEditor.pickedAt[0], kCentre[0]);
  // The swapped tool takes the column from 31 back down to 30 in this one frame.
  frame();
  EditorPointerInput(kCentre[0], kCentre[1], 1, 1, 0.0f);
  EXPECT_EQ(h(512, 512), kBase);

  // Outside the editor the handler does nothing.
  gMenu.MapEditorMode = false;
  EditorPointerInput(kCentre[0], kCentre[1], 0, 0, 0.0f);
  EXPECT_FALSE(gMapEditor.strokeActive);
}

// The list tool through the editor's own stroke: a cell it toggles stays toggled for the rest of
// the stroke, and the stroke's cell set holds it, also when the stroke began undecided over a
// full list.
TEST_F(MapEditor, AListStrokeTogglesACellOnceThoughThePointerComesBack) {
  enter();
  frame({EditorToolKeys[EDITOR_TOOL_STARTS]});
  ASSERT_EQ(gMapEditor.EditorTool, EDITOR_TOOL_STARTS);
  const float away[2] = {kCentre[0] + 60.0f, kCentre[1]};
  // The stroke point is a position in fractions of a cell, so it is floored first. The key packs
  // the cell as x + 1024 y, which the checks below undo with % and /: cell (512, 512) is 524800.
  auto cellUnderStroke = [] {
    return EditedCellKey(static_cast<int32_t>(std::floor(gMapEditor.strokePoint[0])),
                         static_cast<int32_t>(std::floor(gMapEditor.strokePoint[1])));
  };
  // Counts occurrences rather than stopping at the first, so a cell added twice would show as 2.
  auto listed = [](int32_t key) {
    const int32_t* cells = CellListCells(0);
    int32_t n = 0;
    for (int32_t i = 0; i < CellListCount(0); ++i) n += cells[i] == key;
    return n;
  };
  // Over A, away to B, back to A, a frame at each stop.
  auto stroke = [&](int32_t* a, int32_t* b) {
    // A fatal check in this lambda ends only the lambda, not the test. Frames are run at each stop
    // because the tool is applied by the update, not by the pointer event.
    EditorPointerInput(kCentre[0], kCentre[1], 0, 0, 0.0f);
    ASSERT_TRUE(gMapEditor.strokeActive);
    *a = cellUnderStroke();
    frame();
    EditorPointerInput(away[0], away[1], 3, 0, 0.0f);
    *b = cellUnderStroke();
    // If both points fell in one cell, the pointer would never leave it and coming back would
    // prove nothing.
    ASSERT_NE(*a, *b);
    frame();
    EditorPointerInput(kCentre[0], kCentre[1], 3, 0, 0.0f);
    ASSERT_EQ(cellUnderStroke(), *a);
    frame();
    // A second frame over the same cell: resting on it must not toggle it again either.
    frame();
    EditorPointerInput(kCentre[0], kCentre[1], 1, 0, 0.0f);
  };

  int32_t a = 0, b = 0;
  stroke(&a, &b);
  EXPECT_EQ(CellListCount(0), 2);
  EXPECT_EQ(listed(a), 1) << "added once";
  EXPECT_EQ(listed(b), 1);
  EXPECT_TRUE(IsEditedCell(a % 1024, a / 1024)) << "the stroke holds what it toggled";
  EXPECT_TRUE(IsEditedCell(b % 1024, b / 1024));

  // Fill the list to the brim with A left out: the stroke begins undecided over A, removes B and
  // so takes nothing when it comes back over A.
  stroke(&a, &b);
  // The first stroke's cells were still held after its release, yet this stroke could toggle them
  // again, so a cell is barred only for the stroke that changed it.
  ASSERT_EQ(CellListCount(0), 0) << "the second stroke took both out";
  ClearEditedCells();
  ASSERT_EQ(ToggleListCell(static_cast<float>(b % 1024), static_cast<float>(b / 1024), 0, 1), 1);
  // The filler lies in row 10, far from the two cells near row 512, so of those two only B is
  // listed when the list is full.
  for (int32_t i = 0; CellListCount(0) < CELL_LIST_MAX; ++i)
    ASSERT_NE(ToggleListCell(static_cast<float>(i), 10.0f, 0, 1), -1);
  stroke(&a, &b);
  EXPECT_EQ(listed(a), 0) << "a full list took nothing";
  EXPECT_EQ(listed(b), 0) << "removed once, not put back";
  // Removing B left room for one more cell, so A is missing on the way back not for lack of space
  // but because the stroke had by then become a removing one.
  EXPECT_EQ(CellListCount(0), CELL_LIST_MAX - 1);
  EXPECT_FALSE(IsEditedCell(a % 1024, a / 1024)) << "a cell the stroke left as it was";
  EXPECT_TRUE(IsEditedCell(b % 1024, b / 1024));
}

TEST_F(MapEditor, TheWheelScalesByATenthWithinItsLimits) {
  enter();
  struct Case {
    bool strengthKey;
    float start, wheel, expected;
  };
  // Up multiplies by 1.1 and down by 0.9, then the limits apply. Strength stays within 0.1 and 1:
  // 0.95 x 1.1 = 1.045 becomes 1. Size has a floor of 0.5, so 0.52 x 0.9 = 0.468 becomes 0.5,
  // while 30 x 1.1 = 33 passes although the number keys stop at 20.
  const Case cases[] = {
      {true, 0.105f, -1.0f, 0.1f},  // 0.0945 is below the floor
      {true, 0.5f, 1.0f, 0.55f},    {true, 0.95f, 0.0f, 1.0f},  // a wheel of 0 counts as up
      {false, 0.52f, -1.0f, 0.5f},  {false, 2.0f, 1.0f, 2.2f},  {false, 30.0f, 1.0f, 33.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    world().setKey(EDITOR_KEY_STRENGTH, c.strengthKey ? 1 : 0);
    // Index 0 is the tool in use here, since this test presses no tool key after entering.
    float& value = c.strengthKey ? gMapEditor.BrushStrength[0] : gMapEditor.BrushSize[0];
    value = c.start;
    EditorPointerInput(10, 10, 4, 0, c.wheel);
    EXPECT_NEAR(value, c.expected, 1e-5f);
  }
  world().setKey(EDITOR_KEY_STRENGTH, 0);
  gMapEditor.BrushSize[0] = 2.0f;
  EditorPointerInput(10, 10, 4, 0, NAN);
  EXPECT_EQ(gMapEditor.BrushSize[0], 2.0f) << "a wheel that is not a number changes nothing";
}

TEST_F(MapEditor, WaterSourcesAreReplacedWithinOneUnitAndOnlyRemovedByANegativeStroke) {
  // Copies the list in order, so the comparisons below also check where a replaced source ends up.
  auto sources = [] {
    std::vector<std::vector<float>> out;
    for (int32_t i = 0; i < G->levelWaterSourceCount; ++i)
      out.push_back({G->levelWaterSources[i].x, G->levelWaterSources[i].y, G->levelWaterSources[i].amount});
    return out;
  };
  using V = std::vector<std::vector<float>>;
  ToggleWaterSource(100, 100, 1.0f);
  ToggleWaterSource(200, 200, 1.0f);
  ToggleWaterSource(300, 300, 1.0f);
  EXPECT_EQ(sources(), (V{{100, 100, 1}, {200, 200, 1}, {300, 300, 1}}));
  ToggleWaterSource(101, 100, 0.5f);  // exactly one unit away: a second source
  EXPECT_EQ(sources().size(), 4u);
  // The distance to (200, 200) is about 0.71, which is under one unit.
  ToggleWaterSource(200.5f, 200.5f, 0.7f);  // replaces the one within reach, moved to the end
  EXPECT_EQ(sources(), (V{{100, 100, 1}, {300, 300, 1}, {101, 100, 0.5f}, {200.5f, 200.5f, 0.7f}}));
  // The two within reach are 0.2 and 0.8 away. Only the nearer is removed, so one call never takes
  // out more than one source.
  ToggleWaterSource(100.2f, 100, 1.0f);  // the nearest of two within reach goes
  EXPECT_EQ(sources(), (V{{300, 300, 1}, {101, 100, 0.5f}, {200.5f, 200.5f, 0.7f}, {100.2f, 100, 1}}));
  // The source 0.3 away goes, and the negative amount keeps a new one from being added in its
  // place.
  ToggleWaterSource(300.3f, 300, -1.0f);  // removes only
  ToggleWaterSource(600, 600, -1.0f);     // nothing near: nothing
  EXPECT_EQ(sources(), (V{{101, 100, 0.5f}, {200.5f, 200.5f, 0.7f}, {100.2f, 100, 1}}));
  ToggleWaterSource(NAN, 5, 1.0f);
  ToggleWaterSource(-3, 5, 1.0f);  // off the map: refused
  EXPECT_EQ(sources().size(), 3u);
}

TEST_F(MapEditor, ThePaintStaysWithinItsBytesAndTheGemLayerErasesWithANegativeStroke) {
  // Tool and layer are set by hand because this test calls the paint directly, without entering
  // the editor.
  gMapEditor.EditorTool = EDITOR_TOOL_CONTENT;
  gMapEditor.EditorSubMode = 0;  // trees
  SetVoxelLayerValue(0, 500, 500, 20);
  EditorPaintLayer(500.0f, 500.0f, 3.0f, -5.0f);
  EXPECT_EQ(GetVoxelLayerValue(0, 500, 500), 0) << "never below 0";
  EditorPaintLayer(500.0f, 500.0f, 3.0f, 5.0f);
  EXPECT_EQ(GetVoxelLayerValue(0, 500, 500), 255) << "never above 255";
  EXPECT_GT(GetVoxelLayerValue(0, 502, 500), 0);
  // Four columns from the centre with a radius of 3; the column two away was painted.
  EXPECT_EQ(GetVoxelLayerValue(0, 504, 500), 0) << "outside the radius";

  gMapEditor.EditorSubMode = 2;  // gems
  gMapEditor.BrushStrength[EDITOR_TOOL_CONTENT] = 1.0f;
  EditorPaintLayer(480.0f, 480.0f, 2.0f, 1.0f);
  // At the centre with strength 1, w is 1, which gives 128 + 127 x 2 x 0.5 = 255.
  EXPECT_EQ(GetVoxelLayerValue(2, 480, 480), 255) << "128 + 127 x 2 (w - 0.5)";
  EXPECT_FLOAT_EQ(DataChunkGet(2, 480, 480), 1.0f);
  gMapEditor.BrushStrength[EDITOR_TOOL_CONTENT] = 0.25f;
  EditorPaintLayer(470.0f, 470.0f, 2.0f, 1.0f);
  // Strength 0.25 is below one half and is stored differently: the byte takes the column's height,
  // 30, and the strength goes to chunk 5 as 2 x 0.25 = 0.5.
  EXPECT_EQ(GetVoxelLayerValue(2, 470, 470), kBase) << "the column's height";
  EXPECT_FLOAT_EQ(DataChunkGet(5, 470, 470), 0.5f);
  // The strength is still 0.25, yet the erasing stroke clears the byte and both chunks completely
  // instead of lowering them by a share.
  EditorPaintLayer(480.0f, 480.0f, 2.0f, -1.0f);
  EXPECT_EQ(GetVoxelLayerValue(2, 480, 480), 0);
  EXPECT_EQ(DataChunkGet(2, 480, 480), 0.0f);
  EXPECT_EQ(DataChunkGet(5, 480, 480), 0.0f);
  EXPECT_GT(world().fakes().calls("RebuildRegionList"), 0);

  // Bad brushes change nothing.
  EditorPaintLayer(NAN, 480.0f, 2.0f, 1.0f);
  EditorPaintLayer(470.0f, 470.0f, -2.0f, 1.0f);
  EXPECT_EQ(GetVoxelLayerValue(2, 470, 470), kBase);
}

class EditorToolTips : public MapEditor {
 protected:
  void write(const std::string& text) {
    // Binary mode keeps the line ends exactly as the test spells them, and truncation drops any
    // earlier file. The stream closes on return, so the text is on disk before it is loaded.
    std::ofstream out(world().folder().file("editortooltips.txt"), std::ios::binary | std::ios::trunc);
    out << text;
  }
};

TEST_F(EditorToolTips, AMissingFileLeavesEveryTipEmpty) {
  LoadEditorToolTips();
  // Runs from -1 up to EDITOR_TOOLS itself, one past each end, since an index out of range must
  // also give an empty text and not a null pointer.
  for (int32_t tool = -1; tool <= EDITOR_TOOLS; ++tool) EXPECT_STREQ(EditorToolTip(tool), "") << tool;
}

TEST_F(EditorToolTips, EachNonEmptyLineIsTheNextToolsTipWithItsLineBreaks) {
  const std::string longLine(EDITOR_TIP_LINE_MAX + 100, 'x');
  // The doubled backslash puts a backslash and an n into the file, which the loader turns into a
  // line break inside the tip. The two empty lines use up no tool, so "Raises land" is tip 1 and
  // the long line tip 2.
  write("Lowers land\\nwhere you drag\r\n\n\nRaises land\n" + longLine + "\n4\n5\n6\n7\n8\nnine\n");
  LoadEditorToolTips();
  EXPECT_STREQ(EditorToolTip(0), "Lowers land\r\nwhere you drag");
  EXPECT_STREQ(EditorToolTip(1), "Raises land");
  EXPECT_EQ(std::strlen(EditorToolTip(2)), static_cast<size_t>(EDITOR_TIP_LINE_MAX)) << "cut to its buffer";
  EXPECT_STREQ(EditorToolTip(3), "4") << "the rest of the long line is not a tip";
  EXPECT_STREQ(EditorToolTip(7), "8");
  // A second load with other contents on disk must leave the tips already read in place.
  write("changed\n");
  LoadEditorToolTips();
  EXPECT_STREQ(EditorToolTip(0), "Lowers land\r\nwhere you drag") << "read once";
}

}  // namespace
