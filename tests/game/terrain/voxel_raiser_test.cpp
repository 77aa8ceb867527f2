// The smart sculpt's raiser on land laid in the voxel map: a block raised against a plateau, the
// land shape that blocks a block and the pit under the click that moves its level, the rule that a
// raise must touch land at its level, houses (own and rivals'), gems and lone columns, the one or
// two candidate levels from the click's height, bounded searches on land all 0 and all 63, and the
// diamond of blocks the search walks.
#include "terrain/voxel_raiser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "frame/game_clock.h"
#include "frame/world.h"
#include "hud/refusal_line.h"
#include "settlements/wallet.h"
#include "support/sculpt_test_world.h"
#include "support/test_land.h"
#include "terrain/data_chunk.h"
#include "terrain/landsculpt.h"
#include "terrain/voxel_2x2_patch.h"
#include "terrain/voxel_map.h"
#include "terrain/voxel_snapper.h"

namespace {

// Heights count layers and kLand is the level of the flat land; map heights are 0.3 a layer, so
// level 20 lies at 6.0. The click sits inside column (100, 100), which makes columns 100 and 101
// on both axes the block under test.
constexpr int32_t kLand = 20;
constexpr float kClick[2] = {100.5f, 100.5f};

class Raiser : public testsupport::SculptTest {
 protected:
  void SetUp() override {
    SculptTest::SetUp();
    ASSERT_TRUE(WorldCreate());
    PauseTerrainStreaming();
    testsupport::FillLand(0, 0, 300, 300, kLand);
    testsupport::GameFakes& f = world().fakes();
    // Land height is answered from the voxel map itself, so what a test lays down or a sculpt
    // changes is what the tool reads back. The floor makes every point within a column give that
    // column's height.
    f.answerWith("GetLandHeight", [](const std::vector<double>& a) {
      return 0.3 * GetVoxelHeight(static_cast<int32_t>(std::floor(a.at(0))), static_cast<int32_t>(std::floor(a.at(1))));
    });
    for (const char* name : {"GetLandHeight", "DirtyChunkVertsAround"}) f.quiet(name);
    ChangeBeliefRaw(1000);
    BindSculptingTools();
  }
  void TearDown() override {
    // The tools are unbound before the base fixture tears down, the reverse of the order in SetUp.
    Landsculpt::BindTools(nullptr, nullptr);
    SculptTest::TearDown();
  }

  static VoxelRaiser& tool() { return *GetRaiser(0); }
  // A double-click at the point of land at the height (layers, fractional).
  static bool start(float height, bool up = true, const float* at = kClick) {
    // The same map point serves as press and current position, because a double-click has no drag.
    const float map[4] = {at[0], at[1], 0.3f * height, 0.0f};
    // The target is the nearest whole level plus or minus one: 12.4 raised gives 13, and 20
    // lowered gives 19. The unrounded height goes along as the last argument, which is how two
    // clicks with the same target can still differ.
    const float target = std::floor(height + 0.5f) + (up ? 1.0f : -1.0f);
    return tool().Start(1, target, up, 0, 0, map, 0, 0, map, at[0], at[1], GetGameTime(), false, height);
  }
  // Runs the tool to its end; whether it ran the search to a full success.
  static bool run(uint8_t* full = nullptr) {
    // The two results differ: a block that only bounces returns true here but leaves success at 0.
    // Tests that expect a bounce must therefore look at full.
    uint8_t up = 0, success = 0;
    const bool moved = tool().RunSmartSculpt(&up, &success);
    if (full) *full = success;
    return moved;
  }
  // Marks the smart sculpt done by hand, then runs frames until the slot is free. It gives up
  // silently after 200 frames, so callers that depend on a free tool check IsFree themselves.
  static void settle() {
    tool().m_smartSculptDone = 1;
    for (int i = 0; i < 200 && !tool().IsFree(); ++i) {
      tool().Update();
      Landsculpt::EndFrame();
    }
  }
  static RaiseBlockResult evaluate(bool up, float target, float* level = nullptr, float* fractions = nullptr,
                                   bool retry = false) {
    RaiseBlockResult result;
    // t goes in as the wanted level and may come back changed, which is why callers can ask for
    // the level as well as the result.
    float t = target, cost = 0, f[RAISER_CELLS] = {};
    int32_t corner[2] = {};
    const bool ok = EvaluateRaiseBlock(up, kClick[0], kClick[1], kClick[0], kClick[1], &t, &cost, &result, f, corner, retry);
    // Two rules are checked on each evaluation: the return value agrees with the code, and a cost
    // is given exactly when the block can be raised.
    EXPECT_EQ(ok, result.code == RAISE_OK);
    EXPECT_EQ(ok, cost != 0.0f);
    if (level) *level = t;
    if (fractions)
      for (int i = 0; i < RAISER_CELLS; ++i) fractions[i] = f[i];
    return result;
  }
};

TEST_F(Raiser, ADoubleClickBesideAPlateauRaisesTheBlockUnderIt) {
  // The plateau begins at x = 102, directly beside the block's last column, so the raised block
  // touches land at level 21.
  testsupport::FillLand(102, 0, 100, 300, kLand + 1);
  ASSERT_TRUE(start(kLand));
  uint8_t full = 0;
  ASSERT_TRUE(run(&full));
  EXPECT_EQ(full, 1);
  EXPECT_EQ(tool().m_targetHeight, kLand + 1);
  EXPECT_EQ(tool().m_fromHeight, kLand);
  EXPECT_EQ(tool().m_gridOrigin[0], 100.0f);
  EXPECT_EQ(tool().m_gridOrigin[1], 100.0f);
  EXPECT_GT(tool().m_cost, 0.0f);
  settle();
  EXPECT_TRUE(tool().IsFree());
  // The row spans one column either side of the block: 99 must stay at 20, 100 and 101 must have
  // risen, and 102 was already at 21.
  for (int32_t y = 100; y <= 101; ++y)
    for (int32_t x = 99; x <= 102; ++x) EXPECT_EQ(GetVoxelHeight(x, y), x == 99 ? kLand : kLand + 1) << x << " " << y;
  EXPECT_LT(GetBelief(), 1000);
}

TEST_F(Raiser, SteepLandBlocksAndAPitUnderTheClickMovesTheLevelAboveIt) {
  testsupport::FillLand(99, 0, 1, 300, kLand - 3);  // a long trench three layers down beside the block
  const RaiseBlockResult trench = evaluate(true, kLand + 1);
  EXPECT_EQ(trench.code, RAISE_LAND_SHAPE);
  // The column reported is the one in the way, which here lies outside the block being raised.
  EXPECT_EQ(trench.x, 99);
  EXPECT_LT(trench.distance, 2.0f);

  // The trench is filled again so that the pit is the only unevenness left.
  testsupport::FillLand(99, 0, 1, 300, kLand);
  SetStreamedColumnHeight(100, 100, kLand - 3);  // a one-column pit in the click's block
  float level = 0, fractions[RAISER_CELLS] = {};
  EXPECT_EQ(evaluate(true, kLand + 1, &level, fractions).code, RAISE_OK);
  // The pit is at 17, so the wanted 21 comes back as 18. The other three columns stand at 20,
  // already above that, so the fractions move cell 0 alone.
  EXPECT_EQ(level, kLand - 2) << "one above the pit";
  EXPECT_EQ(fractions[0], 1.0f);
  EXPECT_EQ(fractions[1] + fractions[2] + fractions[3], 0.0f);
}

TEST_F(Raiser, ARaiseMustTouchLandAtItsLevel) {
  ASSERT_TRUE(start(kLand));
  // Starting at 1 proves that the run itself writes the 0.
  uint8_t full = 1;
  EXPECT_TRUE(run(&full)) << "flat land: the first block only bounces";
  EXPECT_EQ(full, 0);
  EXPECT_TRUE(tool().m_bouncingBack);
  EXPECT_EQ(logLines(std::string("Refusal line: ") + REFUSAL_SMART_NO_STEP), 1) << "the bounce says why";
  settle();
  EXPECT_EQ(GetVoxelHeight(100, 100), kLand);

  // Setting this to 0 lifts the rule that a raise needs a neighbour at its level. The same click
  // on the same flat land then succeeds in full, which relies on the bounce above having restored
  // the land and freed the tool.
  SMART_SCULPT_NEVER_RAISE = 0.0f;
  ASSERT_TRUE(start(kLand));
  EXPECT_TRUE(run(&full));
  EXPECT_EQ(full, 1) << "allowed, a raise on flat land is a small plateau";
}

TEST_F(Raiser, HousesStopTheColumnsOnThemOwnWithoutAndRivalsWithAMargin) {
  testsupport::FillLand(102, 0, 100, 300, kLand + 1);
  testsupport::GameFakes& f = world().fakes();
  ASSERT_NE(G->abodes.Allocate(), nullptr);
  f.answer("AbodeFootprintSize", 2);
  f.answer("AbodeBuildingY", 100.0);
  struct Case {
    int32_t owner;
    double x;  // the house's centre; 2 x 2
    int32_t code;
  };
  // A 2 x 2 house centred on 101 spans 100 to 102 and overlaps the block. Centred on 104 it spans
  // 103 to 105, clear for its owner but within a rival's margin; at 106 it starts at 105 and even
  // a rival's is far enough away.
  for (const Case& c : {Case{0, 101, RAISE_HOUSE}, Case{0, 104, RAISE_OK}, Case{1, 104, RAISE_HOUSE},
                        Case{1, 106, RAISE_OK}}) {
    f.answer("AbodeOwner", c.owner);
    f.answer("AbodeBuildingX", c.x);
    EXPECT_EQ(evaluate(true, kLand + 1).code, c.code) << "owner " << c.owner << " at " << c.x;
  }
  // A rival's house over the whole neighbourhood: nothing else succeeds.
  f.answer("AbodeFootprintSize", 12);
  // Owner and centre remain from the last case, so this is a rival's house spanning 100 to 112 in
  // x and 94 to 106 in y, before its margin.
  ASSERT_TRUE(start(kLand));
  uint8_t full = 1;
  EXPECT_TRUE(run(&full));
  EXPECT_EQ(full, 0);
  EXPECT_EQ(logLines("Sculpt progress:smartsculpt:failed:houseblocked"), 1);
  EXPECT_EQ(logLines(std::string("Refusal line: ") + REFUSAL_SMART_HOMES), 1) << "the bounce says why";
}

TEST_F(Raiser, GemsAndLoneColumnsStayWhereTheyAre) {
  testsupport::FillLand(102, 0, 100, 300, kLand + 1);
  // i % 2 and i / 2 walk the four columns of the block, from (100, 100) to (101, 101).
  for (int32_t i = 0; i < RAISER_CELLS; ++i) {
    SetVoxelLayerValue(VOXEL_GEM, 100 + i % 2, 100 + i / 2, kLand);
    DataChunkSet(LAYER_GEMS, 100 + i % 2, 100 + i / 2, 1.0f);
  }
  EXPECT_EQ(evaluate(true, kLand + 1).code, RAISE_GEM);

  // The gem amounts return to 0 so that the next evaluation gets past the gem check and reaches
  // the land's shape.
  for (int32_t i = 0; i < RAISER_CELLS; ++i) DataChunkSet(LAYER_GEMS, 100 + i % 2, 100 + i / 2, 0.0f);
  testsupport::FillLand(0, 0, 300, 300, kLand);
  testsupport::TextMap(99, 99, " 0 20  0  0\n20 20 19  0\n20 19 19  0\n 0  0  0  0");
  EXPECT_EQ(evaluate(true, kLand + 1).code, RAISE_NIPPLE) << "(100, 100) alone would stand above its four sides";
  EXPECT_GE(logLines("sculpting attempting to create nipple at 100 100"), 1);
}

TEST_F(Raiser, TheClicksHeightGivesOneOrTwoCandidateLevels) {
  testsupport::FillLand(0, 0, 300, 300, 13);
  testsupport::FillLand(102, 0, 100, 300, 14);
  struct Case {
    float height;
    uint8_t full;
    float target;
  };
  // Both heights round to 12, so start passes 13 for each. Land at 13 has nothing to gain from
  // that level; 12.4 also reaches 14, the plateau's level, and succeeds there.
  for (const Case& c : {Case{12.1f, 0, 13}, Case{12.4f, 1, 14}}) {
    ASSERT_TRUE(start(c.height));
    uint8_t full = 0;
    run(&full);
    EXPECT_EQ(full, c.full) << c.height;
    if (c.full) { EXPECT_EQ(tool().m_targetHeight, c.target) << c.height; }
  }
}

TEST_F(Raiser, SearchesOnLandAllZeroOrAllTopEnd) {
  struct Case {
    int32_t land;
    bool up;
    uint8_t full;
    int32_t after;
  };
  // Below 0 and above 63 there is no level; a raise on flat land touches nothing at its level; a
  // lowering needs no neighbour.
  for (const Case& c : {Case{0, false, 0, 0}, Case{63, true, 0, 63}, Case{0, true, 0, 0}, Case{63, false, 1, 62}}) {
    testsupport::FillLand(0, 0, 300, 300, c.land);
    ASSERT_TRUE(start(static_cast<float>(c.land), c.up));
    // 9 is neither result, so a run that left full untouched would fail the comparison.
    uint8_t full = 9;
    run(&full);
    EXPECT_EQ(full, c.full) << c.land << " up " << c.up;
    // A bounced block needs these frames to come back to its old level before the height is read.
    settle();
    EXPECT_TRUE(tool().IsFree());
    EXPECT_EQ(GetVoxelHeight(100, 100), c.after) << c.land << " up " << c.up;
  }
}

TEST(Voxel2x2SortedPatch, TheDiamondOfBlocksNearestFirst) {
  const Voxel2x2SortedPatch one(1, 100.2f, 100.9f);
  ASSERT_EQ(one.Count(), 5);
  EXPECT_EQ(one.At(0).x, 100);
  EXPECT_EQ(one.At(0).y, 100);
  // The index numbers the map's columns in rows of 1024, here 102500.
  EXPECT_EQ(one.At(0).index, 100 * 1024 + 100);
  EXPECT_EQ(one.At(1).y, 101) << "the block above lies nearest to a click near the top";
  for (int32_t i = 1; i < one.Count(); ++i) EXPECT_LE(one.At(i - 1).distanceSq, one.At(i).distanceSq);
  // The size is a step, not a radius. The 21 blocks of size 4 fit a 5 x 5 square around (50, 50)
  // without its corners: (52, 51) belongs to it, the corner (52, 52) does not.
  const int32_t sizes[4][2] = {{1, 5}, {2, 9}, {3, 13}, {4, 21}};
  for (const auto& s : sizes) EXPECT_EQ(Voxel2x2SortedPatch(s[0], 50, 50).Count(), s[1]) << s[0];
  Voxel2x2SortedPatch four(4, 50.5f, 50.5f);
  EXPECT_TRUE(four.IsAvailable(52, 51));
  EXPECT_FALSE(four.IsAvailable(52, 52)) << "outside the diamond";
  EXPECT_FALSE(four.IsAvailable(60, 50)) << "outside the square";
  four.MarkUsed(52, 51);
  EXPECT_FALSE(four.IsAvailable(52, 51));
  // A size beyond 4 yields an empty patch, so a search over it has no block to try.
  EXPECT_EQ(Voxel2x2SortedPatch(5, 50, 50).Count(), 0) << "refused";
}

}  // namespace
