// Mined gems with drawing off (the test world has no graphics module): where a gem may be placed,
// its rise out of the ground, its wait for the click, the collected gem's flight and its slot
// given back, and what a damaged saved table does to the slots.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

#include "frame/world.h"
#include "population/mined_gems.h"
#include "population/world_gems.h"
#include "support/living_world.h"

namespace {

class Gems : public testsupport::LivingWorldTest {
 protected:
  static WorldGem& slot(int i) { return GetWorldGems()[i]; }
  static void frames(int n, float dt) {
    for (int i = 0; i < n; ++i) UpdateMinedGems(dt, nullptr);
  }
};

constexpr float kLand = 25 * 0.3f;  // the living world's dry land

TEST_F(Gems, AGemAppearsBelowTheLandOfItsPointWhateverHeightTheMinerGave) {
  ASSERT_TRUE(SpawnMinedGem(100.25f, 120.5f, 99.0f));
  const WorldGem& g = slot(0);
  EXPECT_EQ(g.state, WORLD_GEM_PLACED);
  EXPECT_FLOAT_EQ(g.x, 100.25f);
  EXPECT_FLOAT_EQ(g.y, 120.5f);
  EXPECT_FLOAT_EQ(g.z, kLand - 0.5f);
  EXPECT_EQ(g.timer, 0.0f);
}

TEST_F(Gems, ASecondGemWithinHalfAUnitOfAWaitingOneIsRefused) {
  ASSERT_TRUE(SpawnMinedGem(200, 200, 0));
  struct Case {
    float x, y;
    bool placed;
  };
  const Case cases[] = {
      {200.0f, 200.0f, false}, {200.5f, 200.0f, false}, {200.3f, 200.3f, false},  // 0.42 away
      {200.0f, 200.51f, true},                                                    // just beyond
  };
  for (const Case& c : cases) EXPECT_EQ(SpawnMinedGem(c.x, c.y, 0), c.placed) << c.x << ", " << c.y;
  // A collected gem still holds its slot and its place until it is gone.
  slot(0).state = WORLD_GEM_COLLECTED;
  EXPECT_FALSE(SpawnMinedGem(200.1f, 200.0f, 0));
}

TEST_F(Gems, TheThirtyFirstGemFindsNoSlotAndAFreedSlotIsTakenFirst) {
  for (int i = 0; i < WORLD_GEM_SLOTS; ++i) ASSERT_TRUE(SpawnMinedGem(100.0f + float(i), 100, 0)) << i;
  EXPECT_FALSE(SpawnMinedGem(300, 300, 0));
  EXPECT_EQ(CountMinedGems(), WORLD_GEM_SLOTS);
  slot(7) = WorldGem{};
  ASSERT_TRUE(SpawnMinedGem(300, 300, 0));
  EXPECT_FLOAT_EQ(slot(7).x, 300.0f);
}

TEST_F(Gems, BadPointsAreRefusedAndNothingIsTaken) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  EXPECT_FALSE(SpawnMinedGem(nan, 10, 0));
  EXPECT_FALSE(SpawnMinedGem(10, inf, 0));
  EXPECT_EQ(CountMinedGems(), 0);
}

TEST_F(Gems, AnAppearingGemRisesGrowsAndThenLiesUntilCollected) {
  ASSERT_TRUE(SpawnMinedGem(100, 100, 0));
  frames(1, 0.25f);
  EXPECT_EQ(slot(0).state, WORLD_GEM_PLACED);
  EXPECT_FLOAT_EQ(slot(0).z, kLand - 0.45f) << "0.05 a frame, whatever the frame time";
  frames(1, 0.25f);  // 0.5 s: past GEM_TIME_TO_APPEAR
  EXPECT_EQ(slot(0).state, WORLD_GEM_LYING);
  EXPECT_EQ(slot(0).timer, FLT_MAX);
  frames(3000, 1.0f);
  EXPECT_EQ(slot(0).state, WORLD_GEM_LYING) << "a lying gem waits for its click";
  EXPECT_FLOAT_EQ(slot(0).z, kLand + 0.5f);
}

TEST_F(Gems, TheRiseStopsHalfAUnitAboveTheLand) {
  GEM_TIME_TO_APPEAR = 100.0f;  // stays appearing; tunables are reset after each test
  ASSERT_TRUE(SpawnMinedGem(100, 100, 0));
  frames(40, 0.01f);
  EXPECT_EQ(slot(0).state, WORLD_GEM_PLACED);
  EXPECT_FLOAT_EQ(slot(0).z, kLand + 0.5f);
}

TEST_F(Gems, ACollectedGemFliesOffAndIsFreedAfterExactlyItsDisappearTime) {
  ASSERT_TRUE(SpawnMinedGem(100, 100, 0));
  WorldGem& g = slot(0);
  g.state = WORLD_GEM_COLLECTED;  // as the click leaves it
  g.timer = 0;
  g.z = 10;
  const float dt = GEM_CLICK_TIME_DISSAPEAR / 4;  // 0.125 s: exact in binary
  frames(3, dt);
  EXPECT_EQ(g.state, WORLD_GEM_COLLECTED);
  EXPECT_FLOAT_EQ(g.z, 10 + 3 * GEM_CLICK_Z_MOVE_RATE * dt);
  frames(1, dt);
  EXPECT_EQ(g.state, WORLD_GEM_EMPTY);
  EXPECT_EQ(CountMinedGems(), 0);
}

TEST_F(Gems, ADamagedSavedSlotIsGivenBackRatherThanKeptForever) {
  slot(3) = WorldGem{1, 2, 3, 0, 9, {}};  // no such state
  slot(4) = WorldGem{5, 6, 7, std::numeric_limits<float>::quiet_NaN(), WORLD_GEM_COLLECTED, {}};
  slot(5) = WorldGem{8, 9, 10, 0.1f, WORLD_GEM_PLACED, {}};
  frames(1, 1.0f / 30);
  EXPECT_EQ(slot(3).state, WORLD_GEM_EMPTY);
  EXPECT_EQ(slot(4).state, WORLD_GEM_EMPTY);
  EXPECT_EQ(slot(5).state, WORLD_GEM_PLACED) << "a sound slot keeps going";
}

}  // namespace
