/*
 * Checks the named float tunables and the temple kind tables. One table of names and expected
 * values drives the default checks: each name is looked up with GetConstant, first as the fixture
 * leaves things and then after each change of constant set. A second test feeds in one
 * configuration line and follows its values through set changes, and a third ties temple kind
 * names, hashes and indexes together.
 */
#include "frame/world_tunables.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "frame/tunables.h"
#include "support/test_world.h"
#include "util/hash.h"

namespace {

class WorldTunables : public testsupport::GameTest {};

// The values are compared with EXPECT_EQ, so each literal must give exactly the same float as the
// tunable's default; a changed default has to be changed here too.
const std::vector<std::pair<const char*, float>>& defaults() {
  static const std::vector<std::pair<const char*, float>> table = {
      {"GEM_TIME_TO_APPEAR", 0.3f},
      {"GEM_CLICK_TIME_DISSAPEAR", 0.5f},
      {"GEM_CLICK_Z_MOVE_RATE", 3.0f},
      {"GEM_ROTATE_RATE", 1.0f},
      {"GEM_CLICK_ROTATE_RATE_X", 3.0f},
      {"GEM_CLICK_ROTATE_RATE_Y", 3.0f},
      {"GEM_CLICK_ROTATE_RATE_Z", 3.0f},
      {"VSMinTimeFromStartBeforeTimeout", 30.0f},
      {"RewardFollowersInitialHealth", 1000.0f},
      {"POPULATION_NEARING_TARGET_FRACTION_LEFT", 0.1f},
      {"BIG_SOUND_POPULATION_COUNT", 50.0f},
      {"ArmageddonInfluenceRadius", 50.0f},
      {"TimeBetweenBuriedTreasureVFXMin", 4.0f},
      {"TimeBetweenBuriedTreasureVFXMax", 8.0f},
      {"TreasureEffectHeightThreshold", 0.0f},
      {"timeToOpenChest", 1.0f},
      {"timeToDisappearChest", 1.0f},
      {"TREE_FIRE_W_SCALE_MIN", 0.35f},
      {"TREE_FIRE_H_SCALE_MIN", 0.2f},
      {"TREE_FIRE_DESCEND_MAX", 0.2f},
      {"TREE_FIRE_EXPAND_TILL_BURNFRAC", 0.1f},
      {"tapsToDestroyTree", 4.0f},
      {"tapsToDestroyRock", 4.0f},
      {"treeAnimationTime", 0.6f},
      {"beliefPerRock", 80.0f},
      {"beliefPerTree", 50.0f},
      {"MODEL_Z_POS_PADDING", 0.02f},
      {"MAX_WIND_SHEAR_FAC", 0.002f},
      {"TREE_WAG_FAC", 0.04f},
      {"TREE_SHEAR_FAC", 0.04f},
      {"TREE_FIRE_Z_NEGATIVE", 0.2f},
      {"FOLIAGE_SHIRNK_PER_FRAME", 0.1f},
      {"FOLIAGE_SHIRNK_ACCEL_PER_FRAME", 0.02f},
      {"TreeScareDistance", 3.0f},
      {"SculptingBirdScareRarity", 250.0f},
      {"GiveFirstCardDelay", 2.6f},
      {"TreeRockRaiseAnimationTime", 1.0f},
      {"MIN_WIND_SHEAR_FAC_CHANGE_TIME", 0.5f},
      {"MAX_WIND_SHEAR_FAC_CHANGE_TIME", 2.0f},
      {"WIND_SHEAR_SMOOTHING", 0.05f},
      {"WIND_SHEAR_TARGET_SMOOTHING", 0.05f},
      {"TREE_DROOP_MODEL_MATRIX", 1.0f},
      {"FOLIAGE_DROOP_MODEL_MATRIX", 0.0f},
      {"TREE_BURN_MIN_LIFE", 0.2f},
      {"DEBUG_VERT_PATCH", 0.0f},
  };
  return table;
}

TEST_F(WorldTunables, EveryNameHasItsDefaultInEveryValueSet) {
  for (const auto& [name, value] : defaults()) EXPECT_EQ(GetConstant(name), value) << name;
  // Set 0 comes last, so the test also covers going back to it after the others.
  for (int set : {1, 2, 0}) {
    SelectConstantSet(set);
    for (const auto& [name, value] : defaults()) EXPECT_EQ(GetConstant(name), value) << name << " set " << set;
  }
}

TEST_F(WorldTunables, AConfigurationLineChangesOnlyTheSetsItNames) {
  // The values after the name go to the sets in order: 50 to set 0, 70 to set 1.
  ApplyConstantLine(0, "beliefPerTree,50,70");
  EXPECT_EQ(beliefPerTree, 50.0f);
  SelectConstantSet(1);
  EXPECT_EQ(beliefPerTree, 70.0f);
  // The line did not name this tunable, so it keeps its default in set 1.
  EXPECT_EQ(beliefPerRock, 80.0f);
  SelectConstantSet(0);
  EXPECT_EQ(beliefPerTree, 50.0f);
}

TEST_F(WorldTunables, TempleKindHashesAreTheEngineNameHashesInKindOrder) {
  for (int kind = 0; kind < TEMPLE_KIND_COUNT; ++kind) {
    EXPECT_EQ(TEMPLE_KIND_HASHES[kind], QxStringHash(TEMPLE_KIND_NAMES[kind])) << TEMPLE_KIND_NAMES[kind];
    // The way back from hash to index would fail if two kinds shared a hash.
    EXPECT_EQ(TempleKindOfHash(QxStringHash(TEMPLE_KIND_NAMES[kind])), kind);
  }
  // The loop would still pass if names and hashes were reordered together; these fixed positions
  // catch that at both places.
  EXPECT_STREQ(TEMPLE_KIND_NAMES[0], "story");
  EXPECT_STREQ(TEMPLE_KIND_NAMES[15], "shrineLandExp");
  // An unmatched hash gives -1, since 0 is a valid kind.
  EXPECT_EQ(TempleKindOfHash(QxStringHash("tree1")), -1);
}

}  // namespace
