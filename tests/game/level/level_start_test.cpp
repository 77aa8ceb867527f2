// The level start on the demo data: a new home world (intro, gems, sixteen followers on the demo's
// start cells, the fresh-world sound held back); the catch-up of a saved home world with its mended
// limits; followers spread over start cells in shuffled passes; no starting followers in a match;
// the story result reported before the next level; water sources; and mission overrides that never
// outlive their mission.
#include "level/level_start.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <numeric>
#include <set>
#include <string>
#include <vector>

#include "frame/boot_data.h"
#include "frame/game_clock.h"
#include "frame/game_log.h"
#include "frame/svc_render.h"
#include "frame/svc_online.h"
#include "frame/world.h"
#include "frame/world_update_state.h"
#include "gui/god_powers.h"
#include "input/camera_internal.h"
#include "level/level_content.h"
#include "level/names.h"
#include "online/analytics.h"
#include "online/commandments.h"
#include "population/mined_gems.h"
#include "population/nav_map.h"
#include "settlements/abode.h"
#include "settlements/plots.h"
#include "settlements/wallet.h"
#include "settlements/world_actions.h"
#include "support/demo_data.h"
#include "support/test_world.h"
#include "terrain/dynamic_water.h"
#include "terrain/voxel_map.h"
#include "terrain/level_start.h"

namespace {

using Args = std::vector<double>;

class LevelStartTest : public testsupport::GameTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(LogOpen(static_cast<uint64_t>(world().utcMs() / 1000)));
    testsupport::CopyDemoData(world().folder().path());
    ASSERT_TRUE(world().bootWorld());
    // The terrain image marks the demo's start cells; until it is printed the start files stand in.
    fakes().onCall("PrintImage", [] { LoadLevelStartDataFrom("stream/Homeworld/"); });
    // Land heights come from the landscape; the columns' own stand in.
    fakes().answerWith("GetLandHeightBilinear", [](const Args& a) {
      return GetVoxelHeight(static_cast<int32_t>(a.at(0)), static_cast<int32_t>(a.at(1)));
    });
    fakes().quiet("GetLandHeightBilinear");
    // A level start places the scenery anew and dirties the map's chunks under it many thousand
    // times; no case here reads those calls.
    fakes().quiet("DirtyChunk");
    fakes().clear();
  }
  void TearDown() override { LogClose(); }

  testsupport::GameFakes& fakes() { return world().fakes(); }
  bool logged(const std::string& text) { return world().logText().find(text) != std::string::npos; }
  static std::set<int32_t> startCells(int player) {
    const PlayerStartList& list = G->playerStarts[player];
    return std::set<int32_t>(list.cells, list.cells + list.count);
  }
  // The followers in the pool, oldest first: {pool index, x, y, z, heading, side, kind}.
  static std::vector<Args> madeFollowers() {
    std::vector<Args> out;
    for (FollowerAgent* f = G->followers.First(); f; f = G->followers.Next(f)) {
      const Follower& b = f->body;
      out.insert(out.begin(), Args{double(G->followers.IndexOf(f)), b.position[0], b.position[1], b.position[2],
                                   b.heading, double(f->allegiance), double(f->kind)});
    }
    return out;
  }
  // Every placed follower lies within a unit of one of the cells.
  void expectNearStartCells(const std::set<int32_t>& cells) {
    for (const Args& a : madeFollowers()) {
      bool near = false;
      for (int32_t c : cells) near |= std::fabs(a[1] - (c & 0x3FF)) <= 1 && std::fabs(a[2] - (c >> 10)) <= 1;
      EXPECT_TRUE(near) << a[1] << "," << a[2];
    }
  }
  // An abode standing in the saved world.
  static Abode* builtAbode(int32_t rank, int32_t residents, float birthProgress) {
    Abode* a = G->abodes.Allocate();
    a->building.m_state = ABODE_COMPLETE;
    a->m_rank = rank;
    a->m_settlement = -1;
    for (int32_t i = 0; i < residents; ++i) a->building.AddResident(100.0f, 0);
    a->m_birthProgress = birthProgress;
    return a;
  }
  // Rows that make a point of belief a second, however many residents, with room for it all.
  static void beliefASecond() {
    for (int r = 0; r < HOUSE_VALUE_ROWS; ++r) {
      gBootTables.currentHouseValues[r].sleepModeBeliefModifier = 1.0f;
      gBootTables.currentHouseValues[r].beliefMultiplierPerPeepInHouse = 0.0f;
      gBootTables.currentHouseValues[r].maxBelief = 1e9f;
    }
  }
  static int64_t beliefAccrued() {
    int64_t sum = 0;
    for (Abode* a = G->abodes.First(); a; a = G->abodes.Next(a)) {
      EXPECT_GE(a->building.m_belief, 0.0f) << "no negative belief";
      sum += std::llround(a->building.m_belief);
    }
    return sum;
  }
};

TEST_F(LevelStartTest, ANewHomeWorldStartsItsIntroWithGemsSixteenFollowersOnTheStartCellsAndAHeldSound) {
  StartLevel(0);
  EXPECT_EQ(G->gameMode, 0);
  EXPECT_EQ(G->playerCount, 1);
  EXPECT_EQ(G->saveTimeStamp, 0u);
  EXPECT_TRUE(IsCameraIntroRunning());
  EXPECT_EQ(GetGems(), 100);
  EXPECT_TRUE(logged("Gem count at start is 100"));
  ASSERT_GT(G->playerStarts[0].count, 0) << "the demo has start cells";
  EXPECT_EQ(G->followers.activeCount, 16);
  EXPECT_EQ(madeFollowers().size(), 16u);
  expectNearStartCells(startCells(0));
  EXPECT_EQ(gLevelSoundHold.pending, 1);
  EXPECT_EQ(gLevelSoundHold.freshWorld, 1) << "the new world's sound plays at the release";
  EXPECT_FLOAT_EQ(gLevelSoundHold.releaseTime, GetGameTime() + 2.0f);
  EXPECT_EQ(G->playStats.treesAtSnapshot, CountTrees()) << "a new home world takes the play snapshot";
  EXPECT_EQ(G->playStats.rocksAtSnapshot, CountRocks());
  EXPECT_EQ(fakes().calls("Abode::PrepareAfterLoad"), 0) << "no catch-up";
  EXPECT_GT(G->plots.activeCount, 0);
  EXPECT_EQ(G->wonderEvents.activeCount, 0) << "the level's own plots are no wonder";
}

TEST_F(LevelStartTest, ASavedHomeWorldCatchesUpAnHourOfBeliefAndBirthsUpToCapacity) {
  gBootTables.currentHouseValues[3].sleepModeBirthRate = 600;
  gBootTables.currentHouseValues[3].capacity = 4;
  // What the save's chunk loaders restore while the save is read.
  fakes().onCall("ReadSaveFile", [this] {
    G->saveTimeStamp = static_cast<uint64_t>(world().utcMs() - 3600 * 1000);
    G->loadedFromSave[3] = 1;  // followers
    builtAbode(2, 0, 0.0f);
  });
  beliefASecond();
  G->cameraZoomRatio = 3.0f;
  StartLevel(0);
  EXPECT_EQ(G->followers.activeCount, 0) << "the saved followers are the save's";
  EXPECT_FALSE(IsCameraIntroRunning());
  EXPECT_EQ(gLevelSoundHold.freshWorld, 0);
  EXPECT_EQ(beliefAccrued(), 3600);
  ASSERT_NE(G->abodes.First(), nullptr);
  EXPECT_EQ(G->abodes.First()->Residents(), 4) << "one a 600 s up to the capacity of 4";
  EXPECT_FLOAT_EQ(G->cameraZoomRatio, 1.25f) << "the intro's end zoom";
  EXPECT_FLOAT_EQ(G->cameraZoom, 0.8f);
}

TEST_F(LevelStartTest, TheCatchUpNeverRunsBackwardsForeverOrIntoNegativeBelief) {
  const int64_t now = 1796947200000LL;
  const struct {
    int64_t stamp;
    int64_t seconds;
  } away[] = {{now - 3600000, 3600}, {now + 5000, 0}, {now, 0}, {now - 999, 0}, {1, CATCH_UP_MAX_SECONDS}};
  for (const auto& c : away) EXPECT_EQ(SecondsAway(c.stamp, now), c.seconds) << c.stamp;

  gBootTables.currentHouseValues[2].sleepModeBirthRate = 600;
  gBootTables.currentHouseValues[2].capacity = 10;
  gBootTables.currentHouseValues[3].sleepModeBirthRate = 0;  // no births at all
  gBootTables.currentHouseValues[3].capacity = 10;
  beliefASecond();
  gBootTables.currentHouseValues[2].buildTime = 1000.0f;
  Abode* late = builtAbode(1, 0, 900.0f);  // already past its birth: a birth is due now
  Abode* barren = builtAbode(2, 0, 0.0f);
  Abode* building = builtAbode(1, 0, 0.0f);
  building->building.m_state = ABODE_BUILDING;
  CatchUpHomeWorld(3000);
  EXPECT_EQ(late->Residents(), 5) << "3,000 s at one birth a 600 s";
  EXPECT_EQ(barren->Residents(), 0);
  EXPECT_EQ(building->building.m_state, ABODE_COMPLETE);
  EXPECT_FLOAT_EQ(building->m_buildProgress, 1000.0f);
  EXPECT_EQ(building->Residents(), 3) << "the 2,000 s after it was built, the first birth 600 s in";
  EXPECT_EQ(beliefAccrued(), 3000 + 3000 + 2000);

  CatchUpHomeWorld(0);
  EXPECT_EQ(beliefAccrued(), 3000 + 3000 + 2000) << "no time away, nothing more";
  EXPECT_EQ(late->Residents() + building->Residents(), 8);
}

TEST_F(LevelStartTest, AMatchPlacesNoFollowersAndTwentyFollowersOverEightCellsGoEightEightFour) {
  InitAnalytics(0, 0);
  const int32_t queued = AnalyticsCollectQueueCount();
  StartLevel(2);
  EXPECT_EQ(G->playerCount, 2);
  EXPECT_EQ(G->followers.activeCount, 0);
  ASSERT_EQ(AnalyticsCollectQueueCount(), queued + 1);
  EXPECT_NE(std::string(AnalyticsCollectEventAt(queued, nullptr)).find(R"("eventName":"missionStarted")"),
            std::string::npos);

  G->playerStarts[1] = PlayerStartList{};
  for (int i = 0; i < 8; ++i) G->playerStarts[1].cells[i] = (100 + 10 * i) + 200 * 1024;
  G->playerStarts[1].count = 8;
  fakes().clear();
  PlaceInitialFollowers(1, 20, false);
  const std::vector<Args> made = madeFollowers();
  ASSERT_EQ(made.size(), 20u);
  std::vector<int> perCell(8, 0);
  for (size_t k = 0; k < made.size(); ++k) {
    const int cell = static_cast<int>(std::lround((made[k][1] - 100) / 10.0));
    ASSERT_GE(cell, 0);
    ASSERT_LT(cell, 8);
    EXPECT_LE(std::fabs(made[k][1] - (100 + 10 * cell)), 1.0);
    EXPECT_LE(std::fabs(made[k][2] - 200), 1.0);
    EXPECT_EQ(made[k][5], 1) << "player 1's";
    ++perCell[cell];
    if (k == 7 || k == 15) {
      for (int c : perCell) EXPECT_EQ(c, k == 7 ? 1 : 2) << "a whole pass over the cells";
    }
  }
  EXPECT_EQ(std::accumulate(perCell.begin(), perCell.end(), 0), 20);
  EXPECT_EQ(fakes().calls("SendPeepCreateEvent"), 0);

  fakes().clear();
  G->playerStarts[2].count = 0;
  PlaceInitialFollowers(2, 5, true);
  EXPECT_EQ(madeFollowers().size(), 20u) << "no start cells, no followers";
}

TEST_F(LevelStartTest, TheNextLevelBeginsWithNoMinedGemsWhateverStateTheyWereIn) {
  StartLevel(2);
  ASSERT_TRUE(SpawnMinedGem(300.0f, 300.0f, 0.0f));  // appearing
  ASSERT_TRUE(SpawnMinedGem(310.0f, 300.0f, 0.0f));
  ASSERT_TRUE(SpawnMinedGem(320.0f, 300.0f, 0.0f));
  GetWorldGems()[1].state = WORLD_GEM_LYING;
  GetWorldGems()[2].state = WORLD_GEM_COLLECTED;
  ASSERT_EQ(CountMinedGems(), 3);
  StartLevel(2);
  EXPECT_EQ(CountMinedGems(), 0);
  for (int i = 0; i < WORLD_GEM_SLOTS; ++i) EXPECT_EQ(GetWorldGems()[i].state, WORLD_GEM_EMPTY) << i;
  EXPECT_TRUE(SpawnMinedGem(300.0f, 300.0f, 0.0f)) << "the old gem's place is free again";
}

TEST_F(LevelStartTest, TheNextLevelAfterAStoryMissionReportsItsResultFirst) {
  G->missionMap = 2;
  G->difficulty = 1;
  for (int won : {1, 0}) {
    G->mapInfo[2].progress[1] = MissionProgress{12, 0, 0, 0, static_cast<uint8_t>(won)};
    StartLevel(1);
    StartLevel(0);
    EXPECT_TRUE(logged(won ? "gamelogic:story:won 12" : "gamelogic:story:lost 12"));
  }
  EXPECT_FALSE(logged("gamelogic:story:won 0"));
}

TEST_F(LevelStartTest, TwoLevelWaterSourcesLeaveOneSourceWithTheSecondsValuesAndOnlyTheFirstCellWritten) {
  // The fixture's level start may already have read sources of its own.
  qxcrt::free(G->levelWaterSources);
  G->levelWaterSources = static_cast<LevelWaterSource*>(qxcrt::malloc(2 * sizeof(LevelWaterSource)));
  G->levelWaterSourceCapacity = 2;
  G->levelWaterSources[0] = LevelWaterSource{10.7f, 20.2f, 3.0f, 0};
  G->levelWaterSources[1] = LevelWaterSource{30.9f, 40.1f, 5.0f, 0};
  G->levelWaterSourceCount = 2;
  AddWaterSource(7.0f, 1, 1);     // the last level's source goes
  SetWaterCell(500, 500, 2.0f);   // and so does its water
  PlaceLevelWaterSources();
  ASSERT_EQ(WaterSourceCount(), 1);
  const WaterSource& source = *GetWaterSource(0);
  EXPECT_EQ(source.amount, 5.0f);
  EXPECT_EQ(source.x, 30);
  EXPECT_EQ(source.y, 40);
  EXPECT_EQ(GetWaterCell(10, 20)->depth, 3.0f);
  EXPECT_EQ(GetWaterCell(30, 40)->depth, 0.0f);
  EXPECT_EQ(GetWaterCell(500, 500)->depth, 0.0f);
}

TEST_F(LevelStartTest, AMissionsOverridesAreUndoneAtTheNextLevelWhicheverItIs) {
  G->difficulty = 0;
  const int32_t before = gBootTables.houseValues[1][1].capacity;
  char config[] = "InitialBelief,50";
  char table[] = "House Values,Capacity,2,97";
  char bad[] = "NoSuchTunable,3";
  char shortTable[] = "House Values,Capacity,2";
  MissionOverride configs[2] = {{config, nullptr, 0, &configs[1]}, {bad, nullptr, 0, nullptr}};
  MissionOverride tables[2] = {{table, nullptr, 0, &tables[1]}, {shortTable, nullptr, 0, nullptr}};
  G->mapInfo[5].configOverrides[0] = configs;
  G->mapInfo[5].tableOverrides[0] = tables;

  G->missionMap = 5;
  StartLevel(1);
  EXPECT_EQ(InitialBelief, 50.0f);
  EXPECT_EQ(gBootTables.houseValues[1][1].capacity, 97);
  EXPECT_EQ(AppliedOverrideCount(), 2) << "the bad and short lines change nothing";
  EXPECT_TRUE(logged("Config override: InitialBelief,50"));
  EXPECT_TRUE(logged("Table override: House Values,Capacity,2"));
  EXPECT_TRUE(logged("Unregistered variable found in config file (NoSuchTunable)"));

  G->missionMap = 6;  // another mission of the same mode: the value set is not chosen again
  StartLevel(1);
  EXPECT_EQ(InitialBelief, 0.0f);
  EXPECT_EQ(gBootTables.houseValues[1][1].capacity, before);
  EXPECT_EQ(AppliedOverrideCount(), 0);

  G->missionMap = 5;
  StartLevel(1);
  G->missionMap = 0;  // the rewards' return home
  StartLevel(0);
  EXPECT_EQ(gBootTables.houseValues[1][1].capacity, before);
  EXPECT_EQ(InitialBelief, 0.0f);
}

TEST_F(LevelStartTest, AStoryMissionPlacesBothSidesATotemAtTheCentreAndStartsItsClockAfterTheIntro) {
  fakes().onCall("PrintImage", [] {
    G->playerStarts[0] = PlayerStartList{{100 + 200 * 1024, 110 + 220 * 1024}, 2};
    G->playerStarts[1] = PlayerStartList{{800 + 800 * 1024}, 1};
  });
  G->missionMap = 7;
  G->difficulty = 2;
  MapInfo& info = G->mapInfo[7];
  info.progress[2].startFollowers = 5;
  info.enemyFollowers = 3;
  info.startFlags[2] = 1;
  info.objectOfInterest[2] = 0x9;
  info.time[2] = 240;
  StartLevel(1);
  EXPECT_EQ(G->followers.activeCount, 8);
  int mine = 0;
  for (const Args& a : madeFollowers()) mine += a.at(5) == 0;
  EXPECT_EQ(mine, 5);
  EXPECT_EQ(fakes().argsOf("PlaceTotem"), (std::vector<Args>{{0, 105, 210, 0, 1, 0}})) << "at the start cells' centre";
  EXPECT_EQ(G->objectOfInterestFlags, 0x9);
  bool onMine = false;
  for (const Args& a : madeFollowers())
    onMine |= a.at(5) == 0 && G->cameraFocusX == float(a.at(1)) && G->cameraFocusY == float(a.at(2));
  EXPECT_TRUE(onMine) << "on one of the local player's followers";
  EXPECT_EQ(G->levelTimeLeft, -1.0f) << "the clock waits for the intro";
  SetLevelTimeLimit();
  EXPECT_EQ(G->levelTimeLeft, 240.0f);
  EXPECT_EQ(fakes().calls("SetSessionLevelTime"), 0);

  fakes().onCall("PrintImage", [] {});
  harness::g_events.clear();
  StartLevel(1);
  EXPECT_EQ(G->followers.activeCount, 0) << "no start cells";
  EXPECT_EQ(fakes().calls("PlaceTotem"), 1) << "none the second time";
  EXPECT_NE(std::find(harness::g_events.begin(), harness::g_events.end(),
                      "ErrorShow Attempting to use initial totem mode with no start positions"),
            harness::g_events.end())
      << ::testing::PrintToString(harness::g_events);
}

// The god-power bar's flag word belongs to one level: a totem the player lowered (or land
// expansion chosen) in the last level must not make the next level's starting totem a lowered one.
TEST_F(LevelStartTest, TheLastLevelsLoweredTotemAndLandExpansionDoNotCarryOver) {
  fakes().onCall("PrintImage", [] { G->playerStarts[0] = PlayerStartList{{300 + 400 * 1024}, 1}; });
  G->missionMap = 7;
  G->mapInfo[7].startFlags[G->difficulty] = 1;
  for (int32_t mode : {1, 2}) {
    fakes().clear();
    G->totemFlags = POWER_FLAG_TOTEM_LOWERED | POWER_FLAG_LAND_EXPANSION;
    StartLevel(mode);
    EXPECT_EQ(G->totemFlags, 0u) << "mode " << mode;
    EXPECT_EQ(fakes().argsOf("PlaceTotem"), (std::vector<Args>{{0, 300, 400, 0, 1, 0}})) << "raised, mode " << mode;
    EXPECT_TRUE(IsTotemActive(0)) << "mode " << mode;
  }
}

// The second machine of a match plays side 1: the level start makes that its player number, which
// picks its influence sources, totem and start point; a home world plays side 0 again.
TEST_F(LevelStartTest, TheSideAMachinePlaysIsItsPlayerNumberForTheLevel) {
  G->playerAllegiance = 1;
  StartLevel(2);
  EXPECT_EQ(G->localPlayer, 1);
  StartLevel(0);
  EXPECT_EQ(G->playerAllegiance, 0);
  EXPECT_EQ(G->localPlayer, 0);
}

// The difficulty's object-of-interest bits are what the world actions may do outside the
// player's influence; the next level takes them away again.
TEST_F(LevelStartTest, AMissionsObjectOfInterestBitsLetItsActionsReachBeyondTheInfluence) {
  G->missionMap = 7;
  G->difficulty = 1;
  G->mapInfo[7].objectOfInterest[1] = ACTION_AREA_TREES;
  StartLevel(1);
  fakes().answer("IsInInfluence", 0);
  const float far[2] = {900.0f, 900.0f};
  EXPECT_TRUE(CanActAt(far, ACTION_AREA_TREES));
  EXPECT_FALSE(CanActAt(far, ACTION_AREA_POWERS));
  EXPECT_FALSE(CanActAt(far, ACTION_AREA_TOTEM));

  G->missionMap = 0;
  StartLevel(0);
  EXPECT_FALSE(CanActAt(far, ACTION_AREA_TREES)) << "the home world lets nothing reach beyond";
}

TEST_F(LevelStartTest, OnlyTheFirstTapOfANewLevelCountsAsItsFirstClick) {
  StartLevel(0);
  ASSERT_EQ(G->firstClickMetric, 1);
  HandleWorldClick(640.0f, 360.0f);
  EXPECT_EQ(G->firstClickMetric, 0);
  StartLevel(2);
  EXPECT_EQ(G->firstClickMetric, 1) << "every level start raises it again";
}

// The home world loaded from the shipped story save (a grown town: some 8,800 trees and rocks, 16
// abodes, over 5,000 plots once its land is read), as a mission's return and a start on an existing
// save load it: the level start, every block of land read as the frames after it read them, the
// plots rebuilt over the whole map as each streamed chunk asks, and the land statistics refreshed.
// What that leaves (every plot with its surroundings and tree-and-rock beauty, every abode's
// beauty, the navigation map) is pinned by a digest taken when the plot scan tested every cell at
// every size, each plot summed its beauty over the whole tree pool and every loaded tree refreshed
// the navigation map around it: the faster forms must leave the world to the bit as those did.
struct Digest {
  uint64_t h = 1469598103934665603ull;  // FNV-1a
  void bytes(const void* data, size_t size) {
    const auto* b = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) h = (h ^ b[i]) * 1099511628211ull;
  }
  template <class T>
  void add(const T& v) {
    bytes(&v, sizeof v);
  }
};

uint64_t loadedWorldDigest() {
  Digest d;
  for (Plot* p = G->plots.First(); p; p = G->plots.Next(p)) {
    d.add(G->plots.IndexOf(p));
    for (float v : {p->x, p->y, p->z, p->rotation, p->treeRockBeauty, p->beautifiedFraction, p->scorchedFraction})
      d.add(v);
    d.add(p->size);
  }
  for (Abode* a = G->abodes.First(); a; a = G->abodes.Next(a)) {
    d.add(G->abodes.IndexOf(a));
    for (float v : {a->m_treeRockBeauty, a->m_beautifiedFraction, a->m_scorchedFraction}) d.add(v);
  }
  d.bytes(gNavMap.bits, sizeof gNavMap.bits);
  return d.h;
}

TEST_F(LevelStartTest, TheStorySavesTownLoadsToTheSamePlotsBeautyAndPathsAsEveryCellAndTreeWalked) {
  std::filesystem::copy_file(VARNOK_SOURCE_DIR "/tests/fixtures/saves/home_world_story.bin",
                             world().folder().path() + "/state.bin", std::filesystem::copy_options::overwrite_existing);
  StartLevel(0);
  ASSERT_NE(G->saveTimeStamp, 0u) << "the story save was read";
  for (int32_t y = 0; y < VOXEL_MAP_SIDE; y += VOXEL_BLOCK_SIDE)
    for (int32_t x = 0; x < VOXEL_MAP_SIDE; x += VOXEL_BLOCK_SIDE) GetVoxelHeight(x, y);
  UpdateFlatLandBitmap();
  UpdateFreeSquareMap();
  UpdatePlots();
  MarkAllPlotGridDirty();
  UpdatePlots();
  RefreshAllLandStats();
  EXPECT_EQ(G->treeRocks.activeCount, 8773);
  EXPECT_EQ(G->abodes.activeCount, 16);
  EXPECT_GT(G->plots.activeCount, 5000);
  EXPECT_EQ(loadedWorldDigest(), 0x0a1555d8ee80d6c7ull) << "the load left other plots, beauty or paths";
}

TEST_F(LevelStartTest, AnUnknownModeIsRefusedAndChangesNothing) {
  G->gameMode = 0;
  const int followers = G->followers.activeCount;
  gCamera.introT = 0.25f;
  for (int mode : {-1, 3}) StartLevel(mode);
  EXPECT_EQ(G->gameMode, 0);
  EXPECT_EQ(G->followers.activeCount, followers);
  EXPECT_EQ(gCamera.introT, 0.25f) << "the intro was not ended";
  EXPECT_TRUE(logged("StartLevel: no game mode 3; the level is not started"));
}

}  // namespace
