// Small scenes for the job choice and the job start: agents on the living world's land (dry at
// level 25, 7.5 units; the lake round (300, 300)), a house-values table of our own (the house row
// of rank R at data row R + 1, mudhut rows below it, base size R + 1), balance rows whose weights
// are all 0 but the vision radius, every point in the influence area, and abodes, plots and
// temples laid down by hand with their partition entries.
//
//   class Choice : public testsupport::JobTest {};
//   TEST_F(Choice, Something) { FollowerAgent& a = spawn(100, 100); plot(110, 100, 4); EXPECT_EQ(choose(a).job, 4); }
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "agent_fixture.h"
#include "frame/boot_data.h"
#include "frame/world.h"
#include "population/job.h"
#include "population/nav_map.h"
#include "population/spatial_partition.h"
#include "settlements/abode.h"
#include "settlements/house_values.h"
#include "settlements/plots.h"
#include "settlements/temple.h"

namespace testsupport {

constexpr float kVision = 20.0f;
constexpr float kGroundHeight = 7.5f;  // level 25

struct Choice {
  int32_t job;
  float point[2];
  void* object;
};

class JobTest : public AgentTest {
 protected:
  JobTest() {
    std::memset(rows_, 0, sizeof rows_);
    for (int32_t rank = 0; rank <= 6; ++rank) {
      HouseValuesRow& r = rows_[rank + 1];
      r.houseRank = rank;
      r.baseSize = rank + 1;
      r.enabled = 1;
      r.capacity = 4;
      r.buildCapacity = 2;
      r.enemyCapacity = 2;
      r.weightModifier = 1.0f;
      r.buildTime = 60.0f;
      r.maxBelief = 100.0f;
    }
    gBootTables.currentHouseValues = rows_;
    for (int set = 0; set < GAME_MODES; ++set)
      for (int kind = 0; kind < FOLLOWER_KINDS; ++kind)
        for (int row = 0; row < FOLLOWER_BALANCE_ROWS; ++row)
          gBootTables.followerBalance[set][kind][row].values[BAL_VISION_RADIUS] = kVision;
    G->playerAllegiance = 0;
    // Walkable ground where the scenes stand (the lake excepted).
    gNavMap.RefreshArea(60, 60, 560, 440);
    fakes().answer("IsInInfluence", 1);
    fakes().quiet("IsInInfluence");
  }
  ~JobTest() override {
    for (PartitionEntry* e : entries_) e->Remove();
  }

  HouseValuesRow& house(int32_t rank) { return rows_[rank + 1]; }

  // Every kind's row gets the column's value.
  static void weigh(int row, int column, float value) {
    for (int kind = 0; kind < FOLLOWER_KINDS; ++kind) gBootTables.followerBalance[0][kind][row].values[column] = value;
  }

  // An abode of the rank (footprint rank + 1) standing at (x, y) on the ground.
  Abode* abode(float x, float y, int32_t side, int32_t state, float health, int32_t rank = 2, int32_t residents = 0) {
    Abode* a = G->abodes.Allocate();
    EXPECT_NE(a, nullptr);
    a->m_rank = rank;
    a->m_isMudhut = 0;
    a->building.Init(side, x, y, kGroundHeight, 0.0f, rank + 1, 1.0f, nullptr, nullptr, 0, 0.0f);
    a->building.m_state = state;
    a->building.m_health = health;
    for (int32_t i = 0; i < residents; ++i) a->building.m_residents.count++;
    a->m_partitionEntry.Init(a, PARTITION_ABODE, x, y, (rank + 1) * 0.5f);
    entries_.push_back(&a->m_partitionEntry);
    UpdateSpatialPartition();
    return a;
  }
  // A plot with its low corner at (x, y); its centre is (x + size / 2, y + size / 2).
  Plot* plot(float x, float y, int32_t size) {
    Plot* p = G->plots.Allocate();
    EXPECT_NE(p, nullptr);
    p->x = x, p->y = y;
    p->size = p->prevSize = size;
    p->transition = 1.0f;
    p->entry.Init(p, PARTITION_PLOT, x + size / 2.0f, y + size / 2.0f, size / 2.0f);
    entries_.push_back(&p->entry);
    UpdateSpatialPartition();
    return p;
  }
  Temple* temple(float x, float y, int32_t kind, int32_t state) {
    Temple* t = G->temples.Allocate();
    EXPECT_NE(t, nullptr);
    t->building.Init(0, x, y, kGroundHeight, 0.0f, 4, 1.0f, nullptr, nullptr, 0, 0.0f);
    t->building.m_kind = kind;
    t->building.m_state = state;
    return t;
  }
  static Disaster* disaster(float x, float y) {
    Disaster* d = G->disasters.Allocate();
    d->position[0] = x, d->position[1] = y, d->position[2] = kGroundHeight;
    d->age = 0;
    return d;
  }
  static void raiseTotem(int32_t side, float x, float y) {
    G->totems[side].position[0] = x;
    G->totems[side].position[1] = y;
    G->totemRaisedMask |= 1u << side;
    G->totemPresentMask |= 1u << side;
  }

  // The agent's own choice, as its job step asks for it.
  // The partition's extents are refreshed first, as the frame does before the followers' pass.
  static Choice choose(FollowerAgent& a, float factor = 1.0f) {
    UpdateSpatialPartition();
    Choice c{JOB_KEEP, {a.body.position[0], a.body.position[1]}, nullptr};
    c.job = FollowerAgent::ChooseJob(a.body.position[0], a.body.position[1], a.body.level, a.kind, a.balanceRow, a.job,
                                     a.jobTarget[0], a.jobTarget[1], c.point, &c.object, a.allegiance, &a, factor);
    return c;
  }
  static Choice champion(FollowerAgent& a) {
    Choice c{JOB_KEEP, {a.body.position[0], a.body.position[1]}, nullptr};
    c.job = FollowerAgent::ChooseChampionTarget(&a, a.body.position[0], a.body.position[1], a.body.position[2], a.job,
                                                a.allegiance, &c.object, c.point);
    return c;
  }

 private:
  HouseValuesRow rows_[HOUSE_VALUE_ROWS];
  std::vector<PartitionEntry*> entries_;
};

}  // namespace testsupport
