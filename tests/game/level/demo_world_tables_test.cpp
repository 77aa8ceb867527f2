// The demo world's follower, settlement and progress tables, read by the game's own loaders from
// the shipped data folder: every table loads within its rows without a fault, the follower balance
// fills the rows the followers use, every plot size finds an abode rank, a new home world starts
// with the demo's keys unlocked, and the cards the world hands out exist and pay what they say.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "frame/boot_data.h"
#include "frame/game_log.h"
#include "frame/hashes.h"
#include "frame/svc_multiplayer.h"
#include "frame/svc_hud.h"
#include "frame/svc_online.h"
#include "frame/world.h"
#include "frame/card_index.h"
#include "level/level_content.h"
#include "level/level_start.h"
#include "hud/hud_manager.h"
#include "level/names.h"
#include "render/streamed_terrain.h"
#include "settlements/cards.h"
#include "settlements/game_names.h"
#include "settlements/house_values.h"
#include "settlements/temple.h"
#include "settlements/unlocks.h"
#include "settlements/wallet.h"
#include "support/demo_data.h"
#include "support/test_world.h"
#include "terrain/data_chunk.h"
#include "terrain/level_start.h"
#include "terrain/voxel_map.h"
#include "util/hash.h"

namespace {

using Args = std::vector<double>;

// The rows a follower's balance row can be; the follower code never uses 5 and 8.
constexpr int kUsedBalanceRows[] = {0, 1, 2, 3, 4, 6, 7, 9, 10, 11, 12, 13, 14};
constexpr int kSpeedColumn = 27;
constexpr int kLargestPlot = FREE_SQUARE_MAX;  // plots are found up to this side

class DemoWorldTables : public testsupport::GameTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(LogOpen(static_cast<uint64_t>(world().utcMs() / 1000)));
    testsupport::CopyDemoData(world().folder().path());
    ASSERT_TRUE(world().bootWorld());
    // The terrain picture names the level's stream folder; until it is printed the start files and
    // the chunk files stand in.
    world().fakes().onCall("PrintImage", [] {
      StreamedTerrain::SetFolder("Homeworld");
      LoadLevelStartDataFrom("stream/Homeworld/");
    });
    // Land heights come from the landscape; the columns' own stand in.
    world().fakes().answerWith("GetLandHeightBilinear", [](const Args& a) {
      return GetVoxelHeight(static_cast<int32_t>(a.at(0)), static_cast<int32_t>(a.at(1)));
    });
    world().fakes().quiet("GetLandHeightBilinear");
  }
  void TearDown() override { LogClose(); }

  bool logged(const std::string& text) { return world().logText().find(text) != std::string::npos; }
  // The first error the engine showed (a table's faults are shown so), or "" when none; the test
  // world runs without the sound extension, whose absence is reported as an assertion.
  static std::string errorShown() {
    for (const std::string& event : harness::g_events)
      if (event.rfind("ErrorShow ", 0) == 0) return event;
    return "";
  }
  static const RewardRow* card(const char* name) {
    const int32_t row = FindCardRow(HashStringId(name));
    return row >= 0 ? &gBootTables.rewards[row] : nullptr;
  }

  // The house row of a rank: row R + 1.
  static const HouseValuesRow& houseRow(const HouseValuesRow* rows, int rank) { return rows[rank + 1]; }
};

TEST_F(DemoWorldTables, EveryTableLoadsWithinItsRowsWithoutAFault) {
  EXPECT_EQ(errorShown(), "");
  for (const char* fault : {"busted", "Unlock has", "refused", "Bad house list"})
    EXPECT_FALSE(logged(fault)) << fault;
  // Every follower kind in every value set fills the rows in use, and never walks below half speed.
  for (int set = 0; set < GAME_MODES; ++set)
    for (int kind = 0; kind < FOLLOWER_KINDS; ++kind)
      for (int row : kUsedBalanceRows) {
        const float* v = gBootTables.followerBalance[set][kind][row].values;
        EXPECT_GT(v[0], 0.0f) << "vision, set " << set << " kind " << kind << " row " << row;
        EXPECT_GT(v[2], 0.0f) << "life cap, set " << set << " kind " << kind << " row " << row;
        EXPECT_GE(v[kSpeedColumn], 0.5f) << "set " << set << " kind " << kind << " row " << row;
      }
  // The kinds differ where the demo tunes them.
  EXPECT_GT(gBootTables.followerBalance[0][3][0].values[2], gBootTables.followerBalance[0][0][0].values[2])
      << "the champion lives longer";
  // Town life has a row for the start and one for the first home's unlock.
  EXPECT_EQ(gBootTables.villageLife[0].unlock, HashStringId("always"));
  EXPECT_GT(gBootTables.villageLife[0].maxVillagers, 0);
  // Six temple kinds the demo's temples use, each with a footprint and radius; those built by play
  // take time to build, while the story temple stands from the start (its story map is the way to
  // the story missions).
  for (const char* kind : {"story", "fertility", "speed", "settlement", "healing", "exploration"}) {
    bool found = false;
    for (const TempleTypeRow& t : gBootTables.templeTypes) {
      if (t.type != QxStringHash(kind)) continue;
      found = true;
      EXPECT_GT(t.w * t.h * t.radius, 0.0f) << kind;
      if (std::strcmp(kind, "story") == 0)
        EXPECT_EQ(t.timeToBuild, 0.0f) << kind;
      else
        EXPECT_GT(t.timeToBuild, 0.0f) << kind;
    }
    EXPECT_TRUE(found) << kind;
  }
  // The battle scores: a normal row and a champion row in every value set.
  for (int set = 0; set < GAME_MODES; ++set)
    for (int row = 0; row < BATTLE_BELIEF_ROWS; ++row)
      for (int v : {0, 1, 2, 3, 5, BATTLE_BELIEF_VALUES - 1})
        EXPECT_GT(gBootTables.battleBelief[set][row].values[v], 0.0f) << set << "/" << row << "/" << v;
  // The first births of a new world come on the listed seconds, rising, then the house rates take over.
  const FollowerTimeRow* times = gBootTables.maps[0].followerTimes;
  ASSERT_GT(times[0].time, 0);
  for (int i = 1; i < FOLLOWER_TIME_ROWS && times[i].time != 0; ++i) EXPECT_GT(times[i].time, times[i - 1].time);
}

// Through the game's own look-ups on each value set's table, as the level start selects it.
TEST_F(DemoWorldTables, EveryPlotSizeFindsAnEnabledRankInEveryValueSet) {
  for (int set = 0; set < GAME_MODES; ++set) {
    SelectMapTables(set);
    const HouseValuesRow* rows = gBootTables.currentHouseValues;
    ASSERT_EQ(rows, gBootTables.houseValues[set]);
    // The smallest plot the plot update offers is the smallest enabled base size: rank 1's.
    ComputeLowestActiveValue();
    EXPECT_EQ(MinPlotSize, houseRow(rows, 1).baseSize) << "rank 1 is the smallest home, set " << set;
    for (int size = 1; size <= kLargestPlot; ++size) {
      const int rank = FindRankForSize(size);
      ASSERT_LE(rank, 6) << "size " << size << " set " << set;
      EXPECT_NE(GetHouseValuesForSize(size), nullptr) << "size " << size << " set " << set;
      // The rank's house row and its mudhut row (ranks 1 and 2) hold people, builders and weight.
      for (const HouseValuesRow* r : {&houseRow(rows, rank), rank < 3 ? &rows[rank - 1] : nullptr}) {
        if (!r) continue;
        EXPECT_NE(r->enabled, 0) << "size " << size << " set " << set;
        EXPECT_GT(r->buildCapacity, 0) << "size " << size << " set " << set;
        EXPECT_GT(r->weightModifier, 0.0f) << "size " << size << " set " << set;
        EXPECT_GT(r->capacity, 0) << "size " << size << " set " << set;
        EXPECT_LE(r->baseSprogUnlock, r->capacity) << "size " << size << " set " << set;
      }
    }
    // Larger homes are never smaller: the ranks' base sizes rise.
    for (int rank = 2; rank <= 6; ++rank) EXPECT_GT(houseRow(rows, rank).baseSize, houseRow(rows, rank - 1).baseSize);
    // The castles that stand in for ranks 4 to 6 in a match are whole rows.
    for (int rank = 7; rank <= 9; ++rank) EXPECT_GT(houseRow(rows, rank).capacity, 0) << set;
  }
}

TEST_F(DemoWorldTables, ANewHomeWorldHasTheDemosKeysUnlocked) {
  StartLevel(0);
  for (const char* key : {"Mining", "PlotMoving", "MaxRank_2", "MaxRank_3", "MaxRank_4", "AUTO_COLLECT_BELIEF",
                          "GodPower_LandManipulation", "GodPower_Totem", "GodPower_FingerOfGod",
                          "GodPower_MeteorStrike", "GodPower_Swamp", "DayNightCycle"})
    EXPECT_TRUE(IsUnlocked(key)) << key;
  EXPECT_EQ(GetMaxUnlockedRank(), 4);
  EXPECT_FALSE(IsUnlocked("TownLife")) << "town life waits for the first home";
  EXPECT_FALSE(IsUnlocked("DisableMudhuts")) << "the first homes are mudhuts";
  // Nothing the demo offers waits on a pending key.
  for (const char* key : {"TownLife", "Mining", "PlotMoving"}) EXPECT_FALSE(IsUnlockPendingByName(key)) << key;
  // The first home's card brings town life.
  SetupItemLimits(HashStringId("Card_FirstHouse"), 10, 1);
  EXPECT_TRUE(GiveCardByName("Card_FirstHouse"));
  EXPECT_TRUE(IsUnlocked("TownLife"));
}

TEST_F(DemoWorldTables, TheCardsTheWorldGivesExistAndPayWhatTheySay) {
  ASSERT_NE(card("Card_FirstHouse"), nullptr);
  ASSERT_NE(card("Card_Belief_1000"), nullptr);
  // Every temple the level places for the followers to build rewards a card of the table; the
  // versus temple stands finished from the start and rewards nothing.
  int temples = 0;
  for (const TemplePositionRow& t : gBootTables.templePositions) {
    if (t.type == 0) break;
    ++temples;
    EXPECT_NE(GameNameKind(t.type), GAME_NAME_NONE);
    if (TempleKindOfHash(t.type) == TEMPLE_VS_FRIEND) continue;
    EXPECT_NE(FindCardRow(t.reward), -1) << "the reward of temple " << t.uid;
  }
  EXPECT_GE(temples, 7);
  // Random picks: element cards (kind 3 draws type 1) and advance cards (kind 4 draws type 2) that
  // a new player can draw, and every advance card is made of element cards of the table.
  int elements = 0, advances = 0;
  for (const RewardRow& r : gBootTables.rewards) {
    if (r.unlock == 0) continue;
    const bool drawable = r.ageAvailable == 0 && r.prerequisite == 0 && r.maxCollectable > 0;
    elements += drawable && r.typeId == 1;
    advances += drawable && r.typeId == 2;
    if (r.typeId != 2) continue;
    for (int k = 0; k < 3; ++k) {
      if (r.element[k] == 0) continue;
      const int32_t row = FindCardRow(r.element[k]);
      ASSERT_NE(row, -1) << r.name;
      EXPECT_EQ(gBootTables.rewards[row].typeId, 1) << r.name;
      EXPECT_GT(r.elementCount[k], 0) << r.name;
    }
  }
  EXPECT_GE(elements, 3);
  EXPECT_GE(advances, 2);
  // The card numbers are the menus' and commands' names of the cards: one each.
  std::set<int32_t> numbers;
  for (const RewardRow& r : gBootTables.rewards)
    if (r.unlock != 0) { EXPECT_TRUE(numbers.insert(r.cardNum).second) << r.name; }

  // The belief card pays its thousand; a name card adds the name being entered to the pool.
  for (const RewardRow& r : gBootTables.rewards)
    if (r.unlock != 0) SetupItemLimits(r.unlock, 100, r.maxCollectable);
  const int64_t belief = GetBelief();
  EXPECT_TRUE(GiveCardByName("Card_Belief_1000"));
  EXPECT_EQ(GetBelief(), belief + 1000);
  int nameCards = 0;
  for (const SpecialCardRow& s : gBootTables.specialCards) nameCards += s.name != 0 && s.extra == WinNameTag();
  EXPECT_GE(nameCards, 16);
  const size_t pooled = GetNamePool().size();
  SetPendingName("Aldo");
  EXPECT_TRUE(GiveCardByName("Card_Name_Aldo"));
  ASSERT_EQ(GetNamePool().size(), pooled + 1);
  EXPECT_NE(NamePool::FindByName("Aldo"), 0u);
  int32_t gems = 0, gained = 0, followers = 0;
  EXPECT_EQ(GetCardRewards(HashStringId("Card_Name_Aldo"), &gems, &gained, &followers), 0);
  EXPECT_EQ(followers, 1) << "a name card names one follower";
}

// The home world's content as a new game places it: the seven temples on dry land, the versus
// temple among them finished and the player's from the start (a click on it opens the multiplayer
// panel), the wolf, the four treasure chests and the listed trees and rocks, the gem seam in the
// land, and a start list for each side.
TEST_F(DemoWorldTables, ANewHomeWorldPlacesItsTemplesWolfTreasureAndGems) {
  StartLevel(0);
  EXPECT_EQ(G->temples.activeCount, 7);
  for (const TemplePositionRow& t : gBootTables.templePositions)
    if (t.type != 0) { EXPECT_GE(GetVoxelHeight(t.x, t.y), 20.0f) << t.x << "," << t.y; }
  int versus = 0;
  for (Temple* t = G->temples.First(); t; t = G->temples.Next(t)) {
    if (t->Kind() != TEMPLE_VS_FRIEND) continue;
    ++versus;
    EXPECT_EQ(t->State(), TEMPLE_COMPLETE);
    EXPECT_EQ(t->building.m_Allegiance, G->playerAllegiance);
  }
  EXPECT_EQ(versus, 1);
  EXPECT_EQ(G->wolves.activeCount, 1);
  EXPECT_EQ(G->treasure.activeCount, 4);
  EXPECT_NE(G->rememberedTreeNode, nullptr) << "the marked rock";
  int gems = 0;
  for (int y = 455; y <= 485; ++y)
    for (int x = 550; x <= 582; ++x) {
      const float ground = GetVoxelHeight(x, y);  // brings the column's chunk in
      const uint8_t level = GetVoxelLayerValue(VOXEL_GEM, x, y);
      if (level == 0) continue;
      ++gems;
      EXPECT_EQ(level, static_cast<int>(ground)) << "gems at the surface, " << x << "," << y;
    }
  EXPECT_GT(gems, 100);
  // The other side's start, for a match of two on this land, apart from the first side's.
  G->playerCount = 2;
  ASSERT_TRUE(LoadLevelStartDataFrom("stream/Homeworld/"));
  ASSERT_GT(G->playerStarts[0].count, 0);
  ASSERT_GT(G->playerStarts[1].count, 0);
  const int32_t own = G->playerStarts[0].cells[0], rival = G->playerStarts[1].cells[0];
  EXPECT_GT(std::hypot((own & 0x3FF) - (rival & 0x3FF), (own >> 10) - (rival >> 10)), 50.0);
}

}  // namespace
