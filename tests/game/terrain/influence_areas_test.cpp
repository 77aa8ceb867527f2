// Influence areas: the soft-edged disc painted into layer 4 (never weakening what is there), the
// box clipped to the map, an unchanged area skipped unless forced, clearing the whole box, the
// rescale in key order, bad circles refused with the key map untouched, and the last-sculpt record.
#include "terrain/influence_areas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "frame/game_log.h"
#include "terrain/data_chunk.h"
#include "terrain/last_sculpt.h"
#include "support/sculpt_test_world.h"

namespace {

// The value follows from squared distances: with radius 6 the disc is full up to 4 and gone at 8,
// so at 6 it gives (64 - 36) / (64 - 16) = 28 / 48. Of 255 that is 148.75, cut to 148, and 148 /
// 255 = 0.5804 is 74.3 steps of 1/128, which the layer stores as 74.
constexpr float kByte74 = 74 * DATA_CHUNK_STEP;  // 0.578125: trunc(255 x 28 / 48) / 255 as stored

class Influence : public testsupport::SculptTest {
 protected:
  // Returns the value as the layer stores it, in whole steps, so exact comparisons hold only for
  // expected values that are themselves multiples of DATA_CHUNK_STEP, such as 0.25, 0.5 or 1.5.
  static float at(int32_t x, int32_t y) { return DataChunkGet(LAYER_INFLUENCE, x, y); }
};

TEST_F(Influence, ARadiusSixDiscIsFullWithinFourFallsToByte74AtSixAndLeavesEightAndBeyond) {
  DataChunkSet(LAYER_INFLUENCE, 108, 100, 0.25f);   // centre 8 away: the disc gives 0 there
  DataChunkSet(LAYER_INFLUENCE, 93, 93, 0.5f);      // box corner, 10.6 away
  // This cell is 3 away, inside the full-strength part, so a plain overwrite would lower it to
  // 1.0.
  DataChunkSet(LAYER_INFLUENCE, 97, 100, 1.5f);     // more than the disc gives: kept
  DataChunkSet(LAYER_INFLUENCE, 106, 106, 0.75f);   // 8.5 away

  // The fifth argument paints (1) or clears (0), and the sixth forces the call past the unchanged
  // check. The return value is 1 when the call was carried out. The key has bits above the low 32,
  // and the log line shows only the low word, 7.
  EXPECT_EQ(SetInfluenceArea(0x500000007ull, 100.5f, 100.5f, 6.0f, 1, 0), 1);
  EXPECT_EQ(logLines("Influence [7] {100.50,100.50} r6.00"), 1);

  EXPECT_EQ(at(100, 100), 1.0f);
  EXPECT_EQ(at(104, 100), 1.0f) << "4 away: the falloff starts at full strength";
  EXPECT_EQ(at(100, 96), 1.0f);
  EXPECT_EQ(at(106, 100), kByte74);
  EXPECT_EQ(at(100, 94), kByte74);
  EXPECT_GT(at(105, 100), kByte74);
  // At 7 away the falloff still gives 15 / 48, so the edge ends between this cell and the one at
  // 8.
  EXPECT_GT(at(107, 100), 0.0f);
  EXPECT_EQ(at(108, 100), 0.25f);
  EXPECT_EQ(at(93, 93), 0.5f);
  EXPECT_EQ(at(97, 100), 1.5f);
  EXPECT_EQ(at(106, 106), 0.75f);
  EXPECT_EQ(at(110, 100), 0.0f) << "outside the box";
}

// A small radius keeps a full core: cells up to 1 away are full and the edge is at 3, so the
// falloff runs over 9 - 1 = 8. At 2 away it gives (9 - 4) / 8, and on the diagonal cell (52, 51),
// squared distance 5, it gives 4 / 8.
TEST_F(Influence, ARadiusOneDiscFallsOffToNothingThreeUnitsOut) {
  SetInfluenceArea(3, 50.5f, 50.5f, 1.0f, 1, 0);
  EXPECT_EQ(at(50, 50), 1.0f);
  EXPECT_EQ(at(51, 50), 1.0f);
  EXPECT_EQ(at(52, 50), 79 * DATA_CHUNK_STEP) << "2 away: trunc(255 x 5 / 8) / 255";
  EXPECT_EQ(at(52, 51), 63 * DATA_CHUNK_STEP);
  EXPECT_EQ(at(53, 50), 0.0f) << "3 away";
  EXPECT_EQ(at(50, 53), 0.0f);
}

TEST_F(Influence, AnUnchangedAreaIsSkippedUnlessForcedAndAChangeIsPaintedAgain) {
  EXPECT_EQ(SetInfluenceArea(9, 300.5f, 300.5f, 6.0f, 1, 0), 1);
  // Wiping the centre cell by hand shows that the skip depends on the stored area and not on the
  // layer: the damage stays until a forced call repaints it.
  DataChunkSet(LAYER_INFLUENCE, 300, 300, 0.0f);
  EXPECT_EQ(SetInfluenceArea(9, 300.5f, 300.5f, 6.0f, 1, 0), 0);
  EXPECT_EQ(logLines("Influence [9]"), 1) << "the skipped call logs nothing";
  EXPECT_EQ(at(300, 300), 0.0f) << "and paints nothing";

  EXPECT_EQ(SetInfluenceArea(9, 300.5f, 300.5f, 6.0f, 1, 1), 1);
  EXPECT_EQ(at(300, 300), 1.0f);
  EXPECT_EQ(SetInfluenceArea(9, 300.5f, 300.5f, 7.0f, 1, 0), 1);
  // The three lines are the first paint, the forced repaint and the change of radius.
  EXPECT_EQ(logLines("Influence [9]"), 3);
  InfluenceArea area{};
  ASSERT_TRUE(FindInfluenceArea(9, &area));
  EXPECT_EQ(area.radius, 7.0f);
  EXPECT_EQ(InfluenceAreaCount(), 1) << "updated in place";
}

TEST_F(Influence, ClearingAnAreaZeroesItsWholeBoxAlsoWhereAnotherAreaPainted) {
  SetInfluenceArea(1, 200.5f, 200.5f, 6.0f, 1, 0);   // box 193..209
  SetInfluenceArea(2, 215.5f, 200.5f, 6.0f, 1, 0);   // box 208..224
  // The corner lies inside the box but outside the disc, so it becomes zero only if the clear
  // covers the box and not just the cells the disc painted.
  DataChunkSet(LAYER_INFLUENCE, 193, 193, 0.5f);
  // Column 208 is 8 from area 1's centre cell, where its disc gives nothing, so this value comes
  // from area 2, 7 away. It lies in both boxes and is lost when area 1 is cleared.
  ASSERT_GT(at(208, 200), 0.0f);
  ASSERT_GT(at(210, 200), 0.0f);

  EXPECT_EQ(SetInfluenceArea(1, 200.5f, 200.5f, 6.0f, 0, 1), 1);
  for (int32_t y = 193; y <= 209; ++y)
    for (int32_t x = 193; x <= 209; ++x) ASSERT_EQ(at(x, y), 0.0f) << x << "," << y;
  EXPECT_GT(at(210, 200), 0.0f) << "the other area's cells past the box stay";
  EXPECT_EQ(InfluenceAreaCount(), 2) << "clearing an area keeps its key";
}

TEST_F(Influence, ABoxNearTheMapsCornerIsClippedToTheMap) {
  // These two marks sit one cell past the clipped box, whose far side is 2 + 6 + 2 = 10, and would
  // be wiped by a clear reaching one column or row too far.
  DataChunkSet(LAYER_INFLUENCE, 11, 2, 0.5f);
  DataChunkSet(LAYER_INFLUENCE, 2, 11, 0.5f);
  SetInfluenceArea(4, 2.0f, 2.0f, 6.0f, 1, 0);
  EXPECT_EQ(at(0, 0), 1.0f);
  SetInfluenceArea(4, 2.0f, 2.0f, 6.0f, 0, 1);
  EXPECT_EQ(at(0, 0), 0.0f);
  EXPECT_EQ(at(10, 10), 0.0f);
  EXPECT_EQ(at(11, 2), 0.5f) << "column 11 lies past the clipped box 0..10";
  EXPECT_EQ(at(2, 11), 0.5f);

  SetInfluenceArea(5, 1023.9f, 1023.9f, 6.0f, 1, 0);
  EXPECT_EQ(at(1023, 1023), 1.0f);
  EXPECT_EQ(SetInfluenceArea(6, 5000.0f, -3000.0f, 6.0f, 1, 0), 1) << "far off the map: stored, nothing painted";
}

TEST_F(Influence, ABadCircleIsRefusedAndTheKeyMapKeepsWhatItHeld) {
  SetInfluenceArea(8, 400.5f, 400.5f, 6.0f, 1, 0);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float x, y, r;
  };
  // Both calls are forced, so the unchanged check cannot be what stops them. Key 8 is held and
  // asks for a clear, which would wipe its paint if it ran; key 77 is new and must not be added.
  // Five circles by two calls make the ten log lines.
  for (const Case& c : {Case{nan, 400.5f, 6}, Case{400.5f, inf, 6}, Case{400.5f, 400.5f, -1}, Case{400.5f, 400.5f, nan},
                        Case{400.5f, 400.5f, inf}}) {
    EXPECT_EQ(SetInfluenceArea(8, c.x, c.y, c.r, 0, 1), 0);
    EXPECT_EQ(SetInfluenceArea(77, c.x, c.y, c.r, 1, 1), 0);
  }
  EXPECT_EQ(logLines("refused: bad circle"), 10);
  InfluenceArea area{};
  ASSERT_TRUE(FindInfluenceArea(8, &area));
  EXPECT_EQ(area.radius, 6.0f);
  EXPECT_FALSE(FindInfluenceArea(77, nullptr));
  EXPECT_EQ(at(400, 400), 1.0f) << "no refused clear touched the layer";

  UpdateInfluenceAreas(nan);
  UpdateInfluenceAreas(-2.0f);
  EXPECT_EQ(logLines("rescale refused"), 2);
  ASSERT_TRUE(FindInfluenceArea(8, &area));
  EXPECT_EQ(area.radius, 6.0f);
}

TEST_F(Influence, RescalingRepaintsEveryAreaInKeyOrderAndKeepsTheScaledRadius) {
  // Its low word is 1, below key 2, so comparing low words alone would put it first. It is also
  // inserted first, so neither insertion order nor a truncated key gives the order expected below.
  const uint64_t highKey = (uint64_t{1} << 32) | 1u;  // ordered by the high word first
  SetInfluenceArea(highKey, 600.5f, 600.5f, 4.0f, 1, 0);
  SetInfluenceArea(2, 700.5f, 700.5f, 4.0f, 1, 0);
  // With radius 4 the disc ends at 6 away, exactly here. Doubled to 8 it is full up to 6, so the
  // same cell goes from nothing to full strength.
  ASSERT_EQ(at(606, 600), 0.0f);

  UpdateInfluenceAreas(2.0f);
  InfluenceArea area{};
  ASSERT_TRUE(FindInfluenceArea(highKey, &area));
  EXPECT_EQ(area.radius, 8.0f);
  EXPECT_EQ(at(606, 600), 1.0f);
  const std::string log = world().logText();
  // The names follow the order of insertion, not of the log: key 2 was inserted second but must be
  // logged first.
  const size_t second = log.find("Influence [2] {700.50,700.50} r8.00");
  const size_t first = log.find("Influence [1] {600.50,600.50} r8.00");
  ASSERT_NE(second, std::string::npos);
  ASSERT_NE(first, std::string::npos);
  EXPECT_LT(second, first);

  UpdateInfluenceAreas(1.0f);
  EXPECT_EQ(logLines("r8.00"), 2) << "a scale of 1 changes nothing and logs nothing";
}

// A radius scaled past what 32 bits hold (a large "InfluenceRadiusMultiplier") covers the whole
// map; its box used to come from a conversion out of range, which left the map unpainted.
TEST_F(Influence, ARadiusPastThirtyTwoBitsPaintsTheWholeMap) {
  // The scaled radius, 4 x 1.0e9 = 4.0e9, is above the signed 32-bit maximum of about 2.1e9, yet a
  // float holds it exactly, so the stored radius can be compared for equality.
  SetInfluenceArea(1, 500.5f, 500.5f, 4.0f, 1, 0);
  UpdateInfluenceAreas(1.0e9f);
  InfluenceArea area{};
  ASSERT_TRUE(FindInfluenceArea(1, &area));
  EXPECT_EQ(area.radius, 4.0e9f);
  // Two passes check all four corners: each takes one corner on the main diagonal and one on the
  // other.
  for (const int32_t corner : {0, DATA_CHUNK_MAP_SIDE - 1}) {
    EXPECT_EQ(at(corner, corner), 1.0f) << corner;
    EXPECT_EQ(at(corner, DATA_CHUNK_MAP_SIDE - 1 - corner), 1.0f) << corner;
  }
  // The radius is close to the largest float, about 3.4e38, but still finite, so it does not count
  // as a bad circle. Key 2 is not held yet, and a clear under a new key still works on the layer.
  EXPECT_EQ(SetInfluenceArea(2, 10.5f, 10.5f, 3.0e38f, 0, 1), 1) << "cleared over the whole map";
  EXPECT_EQ(at(DATA_CHUNK_MAP_SIDE - 1, DATA_CHUNK_MAP_SIDE - 1), 0.0f);
}

TEST_F(Influence, ClearingTheMapForgetsTheAreasButNotThePaint) {
  SetInfluenceArea(1, 10.5f, 10.5f, 3.0f, 1, 0);
  SetInfluenceArea(2, 30.5f, 10.5f, 3.0f, 1, 0);
  ClearInfluenceAreas();
  EXPECT_EQ(InfluenceAreaCount(), 0);
  EXPECT_EQ(at(10, 10), 1.0f);
  // The same call would return 0 as unchanged if the key were still held.
  EXPECT_EQ(SetInfluenceArea(1, 10.5f, 10.5f, 3.0f, 1, 0), 1) << "a forgotten area is new again";
}

TEST_F(Influence, TheDirtyMarkIsTakenOnce) {
  EXPECT_FALSE(TakeInfluenceMapDirty());
  SetInfluenceMapDirty();
  // Marking twice before a take leaves one mark, not two: the second take below finds nothing.
  SetInfluenceMapDirty();
  EXPECT_TRUE(TakeInfluenceMapDirty());
  EXPECT_FALSE(TakeInfluenceMapDirty());
}

TEST_F(Influence, TheLastSculptIsReadAsTheControlRecordedIt) {
  // Starting from 5 shows that the getter really writes zeros when nothing has been recorded,
  // rather than leaving the array alone.
  float pos[2] = {5, 5};
  EXPECT_EQ(Landsculpt::GetLastSculptTime(), 0.0f);
  Landsculpt::GetLastSculptPos(pos);
  EXPECT_EQ(pos[0], 0.0f);
  Landsculpt::RecordLastSculpt(12.5f, 300.25f, 410.5f);
  // The unqualified getters must read the same record that was written through the Landsculpt
  // namespace.
  EXPECT_EQ(GetLastSculptTime(), 12.5f);
  GetLastSculptPos(pos);
  EXPECT_EQ(pos[0], 300.25f);
  EXPECT_EQ(pos[1], 410.5f);
}

}  // namespace
