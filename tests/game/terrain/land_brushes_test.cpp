// The land editor's brushes on a small voxel map: a plain stroke changes each column once however
// often it passes, every brush keeps heights within 1..63, smoothing and roughening work each
// frame, levelling sets the start height; the list tool toggles a cell once a stroke and a full
// list takes no more; the meteor's bowl never raises a column and its ground clearing paints the
// two layers; the 3 x 3 transform.
#include "terrain/land_brushes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "frame/game_log.h"
#include "support/test_land.h"
#include "support/test_world.h"
#include "terrain/data_chunk.h"
#include "terrain/voxel_map.h"

namespace {

constexpr int32_t kBase = 30;

// Each test starts on a 128 x 128 patch of flat land at step 30, so an expected height reads as
// the base plus or minus the brush's work. The log is opened in SetUp because one test counts its
// messages. TearDown undoes the streaming pause and closes the log again.
class LandBrushes : public testsupport::GameTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(LogOpen(static_cast<uint64_t>(world().utcMs() / 1000)));
    PauseTerrainStreaming();
    testsupport::FillLand(0, 0, 128, 128, kBase);
  }
  void TearDown() override {
    ResumeTerrainStreaming();
    LogClose();
  }
  static int32_t h(int32_t x, int32_t y) { return static_cast<int32_t>(GetVoxelHeight(x, y)); }
  // Counts matches rather than lines: the search resumes one character after each hit, so a line
  // that holds the text twice counts twice.
  int logLines(const std::string& text) {
    const std::string log = world().logText();
    int n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  }
};

TEST_F(LandBrushes, APlainStrokeThatPassesTwiceOverAColumnChangesItOnce) {
  // The set of edited cells is what marks a stroke. It is emptied here and again before the last
  // dab, where (43, 40) would otherwise stay at 31.
  ClearEditedCells();
  // Back and forth over the same columns, as a drag that turns round would.
  for (int pass = 0; pass < 3; ++pass)
    for (float x = 40.0f; x <= 46.0f; x += 0.5f) ApplyLandBrush(x, 40.0f, 2.0f, 1.0f, false, false, false);
  EXPECT_EQ(h(43, 40), kBase + 1) << "raised by one step, not once per pass";
  EXPECT_EQ(h(40, 40), kBase + 1);
  EXPECT_EQ(h(43, 43), kBase) << "outside every circle";
  // A new stroke may change the same columns again.
  ClearEditedCells();
  ApplyLandBrush(43.0f, 40.0f, 2.0f, 1.0f, false, false, false);
  EXPECT_EQ(h(43, 40), kBase + 2);
}

TEST_F(LandBrushes, EveryBrushKeepsHeightsWithinOneAndSixtyThree) {
  struct Case {
    const char* name;
    int32_t start;
    float strength;
    bool setHeight, smooth, noise;
    // A value of -1 means the height is not predicted, as for roughening, and only the 1..63 range
    // is checked.
    int32_t expected;  // at the centre after many frames
  };
  const Case cases[] = {
      {"plain lowering at the floor", 1, -1.0f, false, false, false, 1},
      {"plain raising at the top", 63, 1.0f, false, false, false, 63},
      {"levelling to nothing", 20, 0.0f, true, false, false, 1},
      {"levelling above the top", 20, 90.0f, true, false, false, 63},
      {"levelling to a height", 20, 44.0f, true, false, false, 44},
      {"roughening at the floor", 1, 5.0f, false, false, true, -1},
      {"roughening at the top", 63, 5.0f, false, false, true, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::FillLand(0, 0, 128, 128, c.start);
    for (int frame = 0; frame < 20; ++frame) {
      // Every frame counts as a new stroke. Without this the plain brush would change a column
      // once and the other 19 frames would never push against the limit.
      ClearEditedCells();
      ApplyLandBrush(64.0f, 64.0f, 4.0f, c.strength, c.setHeight, c.smooth, c.noise);
    }
    // The square reaches 6 columns from the centre, 2 beyond the brush's radius of 4, so columns
    // just outside the circle are checked too.
    for (int32_t y = 58; y <= 70; ++y)
      for (int32_t x = 58; x <= 70; ++x) {
        ASSERT_GE(h(x, y), LAND_BRUSH_HEIGHT_MIN) << x << "," << y;
        ASSERT_LE(h(x, y), LAND_BRUSH_HEIGHT_MAX) << x << "," << y;
      }
    if (c.expected >= 0) {
      EXPECT_EQ(h(64, 64), c.expected);
    }
  }
}

TEST_F(LandBrushes, SmoothingAndRougheningIgnoreTheStrokeSetAndWorkEveryFrame) {
  testsupport::Plateau(60, 60, 3, 3, 50);  // a mound
  ClearEditedCells();
  // Marks every column the radius 3 brush can reach, so the plain brush finds nothing left to
  // change while smoothing must still act.
  for (int32_t y = 55; y <= 67; ++y)
    for (int32_t x = 55; x <= 67; ++x) MarkEditedCell(x, y);
  ApplyLandBrush(61.0f, 61.0f, 3.0f, -1.0f, false, false, false);
  EXPECT_EQ(h(60, 61), 50) << "the plain brush has changed these columns already";
  ApplyLandBrush(61.0f, 61.0f, 3.0f, 1.0f, false, true, false);
  EXPECT_LT(h(60, 61), 50) << "smoothing pulls the mound's edge toward its neighbours";
  EXPECT_GE(h(60, 61), kBase);
  EXPECT_GE(h(59, 61), kBase) << "and never pushes the plain below itself";

  testsupport::FillLand(0, 0, 128, 128, kBase);
  // Adds up over all four frames, so the test does not depend on which columns move or on a column
  // staying away from its start height.
  int changed = 0;
  for (int frame = 0; frame < 4; ++frame) {
    ApplyLandBrush(61.0f, 61.0f, 3.0f, 1.0f, false, false, true);
    for (int32_t y = 59; y <= 63; ++y)
      for (int32_t x = 59; x <= 63; ++x) changed += h(x, y) != kBase;
  }
  EXPECT_GT(changed, 0) << "roughening moves columns within +-2 steps";
  // Four frames of at most 2 steps each can carry a column no further than 8 from the base.
  for (int32_t y = 58; y <= 64; ++y)
    for (int32_t x = 58; x <= 64; ++x) ASSERT_LE(std::abs(h(x, y) - kBase), 8) << x << "," << y;
}

TEST_F(LandBrushes, BadInputChangesNothing) {
  const float bad[] = {NAN, INFINITY, -INFINITY};
  for (float v : bad) {
    ApplyLandBrush(v, 40.0f, 2.0f, 1.0f, false, false, false);
    ApplyLandBrush(40.0f, 40.0f, v, 1.0f, false, false, false);
    // With levelling on, the strength is the height to set, so a bad value here would go straight
    // into the columns.
    ApplyLandBrush(40.0f, 40.0f, 2.0f, v, true, false, false);
    CarveCrater(40.0f, 40.0f, v, 3.0f, 2.0f);
    ClearCraterArea(v, 40.0f, 3.0f, 1.0f);
    EXPECT_EQ(ToggleListCell(v, 3.0f, 0, -1), -1);
  }
  ApplyLandBrush(40.0f, 40.0f, 0.0f, 1.0f, false, false, false);
  ApplyLandBrush(40.0f, 40.0f, -3.0f, 1.0f, false, false, false);
  EXPECT_EQ(ToggleListCell(3.0f, 3.0f, 2, -1), -1) << "no third list";
  // A plain integer cast turns -0.5 into 0, a cell on the map, so the sign has to be judged before
  // the fraction is dropped.
  EXPECT_EQ(ToggleListCell(-0.5f, 3.0f, 0, -1), -1) << "off the map";
  for (int32_t y = 35; y <= 45; ++y)
    for (int32_t x = 35; x <= 45; ++x) ASSERT_EQ(h(x, y), kBase);
  EXPECT_EQ(CellListCount(0), 0);
  // Strokes at the map's edge write only the columns on the map.
  testsupport::FillLand(896, 896, 128, 128, kBase);
  // The circle reaches to 1026.5, past the last column at 1023.
  ApplyLandBrush(1023.5f, 1023.5f, 3.0f, 1.0f, false, false, false);
  EXPECT_EQ(h(1023, 1023), kBase + 1);
}

TEST_F(LandBrushes, TheListToolTogglesACellOncePerStrokeAndAFullListTakesNoMore) {
  ClearEditedCells();
  // The result is 1 for a cell added, 0 for one removed and -1 for no change. The last argument
  // limits the stroke: 1 only adds, 0 only removes, -1 does whichever applies.
  EXPECT_EQ(ToggleListCell(10.2f, 20.7f, 0, -1), 1);
  EXPECT_EQ(ToggleListCell(10.9f, 20.1f, 0, -1), -1) << "the same cell in the same stroke";
  EXPECT_EQ(CellListCount(0), 1);
  EXPECT_EQ(CellListCells(0)[0], EditedCellKey(10, 20));
  ClearEditedCells();
  EXPECT_EQ(ToggleListCell(10.5f, 20.5f, 0, 1), -1) << "an adding stroke keeps what is there";
  // The stroke set is not cleared before this call, so the refused add above must not have marked
  // the cell as used, or this removal would be refused too.
  EXPECT_EQ(ToggleListCell(10.5f, 20.5f, 0, 0), 0) << "a removing stroke takes it out";
  EXPECT_EQ(ToggleListCell(10.5f, 20.5f, 0, 0), -1) << "a removing stroke adds nothing";
  EXPECT_EQ(CellListCount(0), 0);

  // Removal keeps the order of the rest.
  for (int32_t i = 0; i < 3; ++i) ASSERT_EQ(ToggleListCell(static_cast<float>(i), 5.0f, 1, 1), 1);
  ClearEditedCells();  // a removing stroke
  ASSERT_EQ(ToggleListCell(1.0f, 5.0f, 1, 0), 0);
  ASSERT_EQ(CellListCount(1), 2);
  EXPECT_EQ(CellListCells(1)[0], EditedCellKey(0, 5));
  EXPECT_EQ(CellListCells(1)[1], EditedCellKey(2, 5));

  // Every cell is different, so one stroke may add them all. The last one is expected at (255,
  // 100), which makes the limit 256 and keeps the whole list in row 100.
  for (int32_t i = 0; i < CELL_LIST_MAX; ++i)
    ASSERT_EQ(ToggleListCell(static_cast<float>(i % 512), static_cast<float>(100 + i / 512), 0, 1), 1) << i;
  EXPECT_EQ(ToggleListCell(700.0f, 700.0f, 0, -1), -1);
  EXPECT_EQ(CellListCount(0), CELL_LIST_MAX) << "a full list stays full";
  EXPECT_EQ(CellListCells(0)[CELL_LIST_MAX - 1], EditedCellKey(255, 100)) << "its last cell untouched";
  EXPECT_EQ(CellListCount(1), 2) << "nothing spilled into the other list";
  EXPECT_EQ(logLines("is full"), 1);
  // Cell (3, 100) was added during the current stroke and could not be toggled again without a new
  // one.
  ClearEditedCells();
  EXPECT_EQ(ToggleListCell(3.0f, 100.0f, 0, -1), 0) << "a full list still gives up a cell";
}

TEST_F(LandBrushes, ACraterNeverRaisesAColumn) {
  testsupport::Plateau(50, 50, 20, 4, 40);  // a ridge across the bowl
  testsupport::Plateau(50, 60, 20, 4, 5);   // a trench below it
  // The bowl's floor is at step 20 at the centre, its rim at step 30.
  CarveCrater(60.0f, 57.0f, 30.0f * TERRAIN_LEVEL_HEIGHT, 8.0f, -10.0f);
  EXPECT_EQ(h(60, 57), 20) << "the centre at the bottom";
  EXPECT_EQ(h(60, 51), 25) << "the ridge cut down to the bowl";
  // The bowl is no lower than step 20 anywhere, so writing its height without comparing would lift
  // this column from 5.
  EXPECT_EQ(h(60, 61), 5) << "the trench stays as it was";
  EXPECT_EQ(h(60, 40), kBase) << "outside the circle";
  for (int32_t y = 48; y <= 66; ++y)
    for (int32_t x = 50; x <= 70; ++x) {
      // The ridge and the trench cover x 50 to 69, so the loop's last column, 70, was plain land
      // at step 30 before the carving.
      const bool across = x < 70;
      const int32_t before = across && y >= 50 && y < 54 ? 40 : across && y >= 60 && y < 64 ? 5 : kBase;
      ASSERT_LE(h(x, y), before) << x << "," << y;
    }
}

TEST_F(LandBrushes, ClearingTheCraterAreaPaintsBothLayersAroundTheCell) {
  // Layer 1 is filled with ones from 90 to 110 so that the cleared square shows up against it.
  DataChunkFillRect(1, 90, 90, 21, 21, 1.0f);
  ClearCraterArea(100.7f, 100.2f, 3.6f, 1.5f);  // R = 4 around cell (100, 100)
  EXPECT_EQ(DataChunkGet(1, 96, 96), 0.0f);
  EXPECT_EQ(DataChunkGet(1, 104, 104), 0.0f);
  EXPECT_EQ(DataChunkGet(1, 95, 100), 1.0f) << "outside the square of side 9";
  EXPECT_GT(DataChunkGet(2, 102, 100), 0.0f);
  // This corner is 4 cells away on both axes: 16 + 16 = 32 is more than the squared radius of 16.
  EXPECT_EQ(DataChunkGet(2, 104, 104), 0.0f) << "the circle, not the square";
}

TEST(Matrix3Transform, MultipliesARowMajorMatrixIntoTheDestination) {
  const Matrix3 m{{1, 2, 3, 4, 5, 6, 7, 8, 9}};
  float v[3] = {1, 0, -1};
  // Each row gives -2, for example 1 - 3 and 4 - 6. Reading the matrix by columns would give 1 - 7
  // = -6.
  float out[3] = {};
  EXPECT_EQ(m.Transform(out, v), out);
  EXPECT_FLOAT_EQ(out[0], -2.0f);
  EXPECT_FLOAT_EQ(out[1], -2.0f);
  EXPECT_FLOAT_EQ(out[2], -2.0f);
  // All three inputs must be read before the first result is stored. Otherwise the second row
  // would see -2 in v[0] and give -8 - 6 = -14, and v[2] would be wrong as well.
  m.Transform(v, v);  // in place
  EXPECT_FLOAT_EQ(v[0], -2.0f);
  EXPECT_FLOAT_EQ(v[2], -2.0f);
}

}  // namespace
