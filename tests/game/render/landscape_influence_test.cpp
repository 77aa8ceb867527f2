// The influence effects frame by frame: a map source grows toward its radius by a tenth of it
// and 92 % of its own, dirtying the landscape under it while an area changed; a reload starts the
// sources again from nothing; locked sources and a blocking menu hold them; every 4 s the level
// unlocks are claimed; the local player's abodes paint circles sized by rank and held belief.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "frame/boot_data.h"
#include "frame/game_log.h"
#include "frame/frame_state.h"
#include "frame/hashes.h"
#include "frame/world.h"
#include "render/landscape_draw.h"
#include "render/landscape_jobs.h"
#include "settlements/unlocks.h"
#include "support/test_world.h"
#include "terrain/data_chunk.h"
#include "gui/menu_state.h"
#include "terrain/influence_areas.h"
#include "terrain/voxel_map.h"

namespace {

uint64_t sourceKey(int index) { return uint64_t{INFLUENCE_SOURCE_KEY_HIGH} << 32 | static_cast<uint32_t>(index); }

class InfluenceEffects : public testsupport::GameTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(LogOpen(static_cast<uint64_t>(world().utcMs() / 1000)));
    ASSERT_TRUE(WorldCreate());
    gMenu.CurrentMenu = MENU_NONE;  // the game's first frame closes the start menu
    G->playerCount = 1;
    rows_[0] = InfluenceValueRow{0, 100.0f, 100.0f, 10.0f, 1};
    rows_[1] = InfluenceValueRow{HashStringId("LockedArea"), 300.0f, 300.0f, 6.0f, 0};
    rows_[2] = InfluenceValueRow{0, 0, 0, 0.0f, 0};  // closes the table
    rows_[3] = InfluenceValueRow{0, 500.0f, 500.0f, 5.0f, 1};  // beyond the close: never read
    gBootTables.currentInfluence = rows_;
    SetInfluenceEffectsRefresh(1);
    gFrame.FrameTime = 1.0f / 30;
    InitLandscape();
    PauseTerrainStreaming();
    SetLandscapeFocus(76, 76);  // chunks 64..112 around the first source
    for (int i = 0; i < 10; ++i) UpdateChunkJobs();
  }
  void TearDown() override {
    gBootTables.currentInfluence = nullptr;
    LogClose();
  }

  static float areaRadius(uint64_t key) {
    InfluenceArea a{};
    return FindInfluenceArea(key, &a) ? a.radius : -1.0f;
  }
  static bool anyChunkQueued() { return GetDirtyChunkQueueLength() > 0; }
  static void drain() {
    for (int i = 0; i < 10; ++i) UpdateChunkJobs();
  }
  int logLines(const std::string& text) {
    const std::string log = world().logText();
    int n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  }

  InfluenceValueRow rows_[8]{};
};

TEST_F(InfluenceEffects, ASourceGrowsTowardItsRadiusAndDirtiesTheLandWhileItChanges) {
  float expected = 0.0f;
  for (int frame = 0; frame < 5; ++frame) {
    drain();
    UpdateInfluenceEffects();
    expected = std::fmin(10.0f * 0.100000024f + expected * 0.91999996f, 10.0f);
    EXPECT_FLOAT_EQ(GetInfluenceSourceRadius(0), expected) << frame;
    EXPECT_FLOAT_EQ(areaRadius(sourceKey(0)), expected);
    EXPECT_TRUE(anyChunkQueued()) << frame;
  }
  EXPECT_GT(DataChunkGet(LAYER_INFLUENCE, 100, 100), 0.0f);
  EXPECT_EQ(logLines("Influence update causing effect chunk update 100.000000,100.000000,1.000000"), 1);
  EXPECT_EQ(areaRadius(sourceKey(1)), -1.0f) << "a locked source is not painted";
  EXPECT_EQ(areaRadius(sourceKey(3)), -1.0f) << "nothing past the closing entry";

  // Grown all the way it is capped at its radius; unforced updates of an unchanged circle dirty
  // nothing until the 4-second refresh forces them.
  for (int frame = 0; frame < 100; ++frame) UpdateInfluenceEffects();
  EXPECT_FLOAT_EQ(GetInfluenceSourceRadius(0), 10.0f);
  drain();
  UpdateInfluenceEffects();
  EXPECT_FALSE(anyChunkQueued());
  gFrame.FrameTime = 5.0f;
  UpdateInfluenceEffects();
  EXPECT_TRUE(anyChunkQueued()) << "the forced refresh counts as a change";
}

TEST_F(InfluenceEffects, AReloadStartsTheSourcesFromNothing) {
  for (int frame = 0; frame < 3; ++frame) UpdateInfluenceEffects();
  EXPECT_GT(GetInfluenceSourceRadius(0), 2.0f);
  SetInfluenceEffectsRefresh(1);
  UpdateInfluenceEffects();
  EXPECT_FLOAT_EQ(GetInfluenceSourceRadius(0), 10.0f * 0.100000024f);
}

TEST_F(InfluenceEffects, AnUnlockedKeyOpensASourceAndABlockingMenuOrTheFirstHouseCountdownHoldsThem) {
  gMenu.CurrentMenu = MENU_PAUSE_HOME;
  UpdateInfluenceEffects();
  EXPECT_EQ(GetInfluenceSourceRadius(0), 0.0f);
  gMenu.CurrentMenu = MENU_NONE;
  G->firstHouseCardCountdown = 2.0f;
  UpdateInfluenceEffects();
  EXPECT_EQ(GetInfluenceSourceRadius(0), 0.0f);
  G->firstHouseCardCountdown = 0.0f;

  AddUnlockRuleByName("LockedArea", "always");
  ClaimKeyByName("always");
  RebuildUnlocks();
  ASSERT_TRUE(IsUnlocked("LockedArea"));
  UpdateInfluenceEffects();
  EXPECT_GT(GetInfluenceSourceRadius(0), 0.0f);
  EXPECT_FLOAT_EQ(GetInfluenceSourceRadius(1), 6.0f * 0.100000024f);
}

// Only the ranks announced are looked at: a rank reached whose tiny card still waits has not claimed
// its unlock yet, and is no fault to report.
TEST_F(InfluenceEffects, EveryFourSecondsEachLevelUnlockUpToTheRanksAnnouncedIsClaimed) {
  G->populationLevel = 3;
  G->populationLevelAnnounced = 2;
  gFrame.FrameTime = 1.0f;
  for (int frame = 0; frame < 4; ++frame) UpdateInfluenceEffects();
  EXPECT_EQ(world().fakes().calls("ClaimUnlockItem"), 0) << "the countdown runs out below 0";
  UpdateInfluenceEffects();
  const auto claims = world().fakes().argsOf("ClaimUnlockItem");
  ASSERT_EQ(claims.size(), 2u);
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(claims[i].at(0), HashStringId(("PLAYER_LEVEL_" + std::to_string(i + 1)).c_str())) << i;
  EXPECT_EQ(logLines("ERROR, found level that hasn't been leveled up (level: 2)! error code: 76732123."), 1);
  EXPECT_EQ(logLines("ERROR, found level that hasn't been leveled up (level: 3)! error code: 76732123."), 0)
      << "rank 3's card still waits";
  for (int frame = 0; frame < 4; ++frame) UpdateInfluenceEffects();
  EXPECT_EQ(world().fakes().calls("ClaimUnlockItem"), 2) << "once per 4 s";
  // The card collected: rank 3 is announced and checked from the next round on.
  G->populationLevelAnnounced = 3;
  UpdateInfluenceEffects();
  EXPECT_EQ(world().fakes().calls("ClaimUnlockItem"), 5);
  // A rank announced but no longer held (the count fell) is not checked either.
  G->populationLevel = 1;
  for (int frame = 0; frame < 5; ++frame) UpdateInfluenceEffects();
  EXPECT_EQ(world().fakes().calls("ClaimUnlockItem"), 6);
}

TEST_F(InfluenceEffects, TheLocalPlayersAbodesPaintCirclesByRankAndHeldBelief) {
  InfluenceMapFromHouses = 1.0f;
  Abode* home = G->abodes.Allocate();
  ASSERT_NE(home, nullptr);
  home->m_rank = 2;
  home->building.m_belief = 5.0f;
  HouseValuesRow rows[HOUSE_VALUE_ROWS] = {};
  rows[2 + 1].maxBelief = 10.0f;  // the house row of rank 2
  gBootTables.currentHouseValues = rows;
  testsupport::GameFakes& f = world().fakes();
  f.answer("AbodeOwner", G->playerAllegiance);
  f.answer("AbodeCollectsBelief", 1);
  f.answer("AbodeId", 77);
  f.answer("AbodeBuildingX", 90);
  f.answer("AbodeBuildingY", 95);
  drain();
  UpdateInfluenceEffects();
  InfluenceArea a{};
  ASSERT_TRUE(FindInfluenceArea(77, &a));
  EXPECT_FLOAT_EQ(a.radius, (2 * 2 * 1.0f + 3.0f) * 0.5f);
  EXPECT_FLOAT_EQ(a.x, 90.0f);
  EXPECT_TRUE(anyChunkQueued());

  // Another player's abode, or one that neither collects nor changed, paints nothing.
  f.answer("AbodeId", 78);
  f.answer("AbodeOwner", G->playerAllegiance + 1);
  UpdateInfluenceEffects();
  EXPECT_FALSE(FindInfluenceArea(78, &a));
  f.answer("AbodeOwner", G->playerAllegiance);
  f.answer("AbodeCollectsBelief", 0);
  UpdateInfluenceEffects();
  EXPECT_FALSE(FindInfluenceArea(78, &a));
  f.answer("TakeAbodeInfluenceChanged", 1);
  UpdateInfluenceEffects();
  ASSERT_TRUE(FindInfluenceArea(78, &a));
  EXPECT_FLOAT_EQ(a.radius, 7.0f) << "a changed abode that does not collect keeps its full circle";
}

}  // namespace
