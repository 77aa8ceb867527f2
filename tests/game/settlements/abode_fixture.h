// A small world for the abodes' tests: the world record with its pools and the spatial partition,
// flat land at 25 terrain steps (7.5 units, location level 2), a house-values table of our own
// (house row of rank R at data row R + 1, mudhut rows below it), no initial follower times, and
// an abode founded through the same entry the save loader and the "House" receiver use.
//
//   AbodeWorld w(world());
//   Abode* a = w.found(100.5f, 100.5f, 2);
//   w.run(a, 30.0f);  // 30 s of frames of 0.1 s
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "frame/boot_data.h"
#include "frame/world.h"
#include "population/nav_map.h"
#include "population/spatial_partition.h"
#include "settlements/abode.h"
#include "settlements/house_values.h"
#include "settlements/unlocks.h"
#include "support/test_land.h"
#include "support/test_world.h"

namespace testsupport {

constexpr int32_t kGround = 25;                  // terrain steps
constexpr float kGroundZ = kGround * 0.3f;       // world units
constexpr float kFrame = 0.1f;                   // seconds a frame in run()

// Unlocks a progression key the way a claimed key unlocks it through a rule.
inline void Unlock(const char* name) {
  const std::string key = std::string(name) + " (claimed by the test)";
  AddUnlockRuleByName(name, key.c_str());
  ClaimKeyByName(key.c_str());
  EXPECT_TRUE(IsUnlocked(name)) << name;
}

class AbodeWorld {
 public:
  explicit AbodeWorld(TestWorld& world) : world_(world) {
    if (!WorldCreate()) ADD_FAILURE() << "no world";
    InitSpatialPartition();
    FlatLand(kGround);
    gNavMap.RebuildCells(0, 0, NAV_GRID_SIDE, NAV_GRID_SIDE);
    std::memset(rows, 0, sizeof rows);
    std::memset(times, 0, sizeof times);
    for (int32_t rank = 0; rank <= 9; ++rank) house(rank) = plainRow(rank, rank + 1);
    mudhut(1) = plainRow(1, 2);
    mudhut(2) = plainRow(2, 3);
    mudhut(1).capacity = mudhut(2).capacity = 2;  // tells a mudhut row from a house row
    gBootTables.currentHouseValues = rows;
    gBootTables.currentFollowerTimes = times;
    G->playerAllegiance = 0;
  }

  HouseValuesRow& house(int32_t rank) { return rows[rank + 1]; }
  HouseValuesRow& mudhut(int32_t rank) { return rows[rank - 1]; }

  // Founds an abode (not a mudhut) with the given residents.
  Abode* found(float x, float y, int32_t rank, int32_t residents = 0, int32_t owner = 0, int32_t floors = 0) {
    Abode* a = CreateAbode(x, y, kGroundZ, 0.0f, rank, owner, floors, 0);
    if (!a) return nullptr;
    for (int32_t i = 0; i < residents; ++i) a->building.AddResident(100.0f, 0);
    return a;
  }
  // Runs frames of kFrame, each after the clock moved on by one, for that many seconds (a
  // multiple of kFrame).
  void run(Abode* a, float seconds) {
    const long frames = std::lround(seconds / kFrame);
    for (long f = 0; f < frames; ++f) {
      world_.advance(kFrame * 1000.0);
      a->Update(kFrame);
    }
  }
  // Completes an abode under construction at once.
  static void complete(Abode* a) {
    a->building.m_state = ABODE_COMPLETE;
    a->m_buildProgress = a->GetBuildTime();
  }

  HouseValuesRow rows[HOUSE_VALUE_ROWS];
  FollowerTimeRow times[FOLLOWER_TIME_ROWS];

 private:
  static HouseValuesRow plainRow(int32_t rank, int32_t baseSize) {
    HouseValuesRow r{};
    r.houseRank = rank;
    r.baseSize = baseSize;
    r.enabled = 1;
    r.capacity = 4 + rank;
    r.buildCapacity = 2;
    r.enemyCapacity = 2;
    r.buildTime = 60.0f;
    r.baseSprogUnlock = 2;
    r.sprog50 = 3;
    r.sprog75 = 4;
    r.sprog100 = 5;
    r.autoSprog = 1.0f;
    r.sleepModeBeliefModifier = 0.5f;
    r.sleepModeBirthRate = 120.0f;
    r.beliefModifier = 1.0f;
    r.beliefMultiplierPerPeepInHouse = 1.0f;
    r.birthRate = 30.0f;
    r.lifeModifier = 1.0f;
    r.maxBelief = 100.0f + rank;
    r.minBelief = 10.0f;
    r.beautyRadius = 2.0f;
    r.newBuilderContribution = 1.0f;
    r.bubbleMin = 0.5f;
    r.bubbleMax = 1.5f;
    r.maxHealthTransferPerSecond = 0.1f;
    r.enemyHealthTransferMultiplier = 1.0f;
    r.lifeAttackMultiplier = 0.1f;
    return r;
  }

  TestWorld& world_;
};

}  // namespace testsupport
