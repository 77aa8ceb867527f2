/*
 * Defines the world objects' tunable floats with their defaults, and the tables that tie each
 * temple kind's index to its name and name hash. The floats are registered through AUTOREG and
 * shared through the header's extern declarations, while TempleKindOfHash searches the hash table
 * to turn a hash back into an index.
 */
#include "frame/world_tunables.h"

#include "frame/tunables.h"
#include "zyr/zyr_table.h"

AUTOREG(GEM_TIME_TO_APPEAR, 0.3f);
// The spelling is part of the registered name, so correcting it would cut off configuration files
// that use it.
AUTOREG(GEM_CLICK_TIME_DISSAPEAR, 0.5f);
AUTOREG(GEM_CLICK_Z_MOVE_RATE, 3.0f);
AUTOREG(GEM_ROTATE_RATE, 1.0f);
AUTOREG(GEM_CLICK_ROTATE_RATE_X, 3.0f);
AUTOREG(GEM_CLICK_ROTATE_RATE_Y, 3.0f);
AUTOREG(GEM_CLICK_ROTATE_RATE_Z, 3.0f);

AUTOREG(VSMinTimeFromStartBeforeTimeout, 30.0f);
AUTOREG(RewardFollowersInitialHealth, 1000.0f);
AUTOREG(POPULATION_NEARING_TARGET_FRACTION_LEFT, 0.1f);
AUTOREG(BIG_SOUND_POPULATION_COUNT, 50.0f);
AUTOREG(ArmageddonInfluenceRadius, 50.0f);

AUTOREG(TimeBetweenBuriedTreasureVFXMin, 4.0f);
AUTOREG(TimeBetweenBuriedTreasureVFXMax, 8.0f);
AUTOREG(TreasureEffectHeightThreshold, 0.0f);
AUTOREG(timeToOpenChest, 1.0f);
AUTOREG(timeToDisappearChest, 1.0f);

AUTOREG(TREE_FIRE_W_SCALE_MIN, 0.35f);
AUTOREG(TREE_FIRE_H_SCALE_MIN, 0.2f);
AUTOREG(TREE_FIRE_DESCEND_MAX, 0.2f);
AUTOREG(TREE_FIRE_EXPAND_TILL_BURNFRAC, 0.1f);
// Only the integer part counts, so 4.9 still means 4 taps.
AUTOREG(tapsToDestroyTree, 4.0f);
AUTOREG(tapsToDestroyRock, 4.0f);
AUTOREG(treeAnimationTime, 0.6f);
AUTOREG(beliefPerRock, 80.0f);
AUTOREG(beliefPerTree, 50.0f);
AUTOREG(MODEL_Z_POS_PADDING, 0.02f);
AUTOREG(MAX_WIND_SHEAR_FAC, 0.002f);
AUTOREG(TREE_WAG_FAC, 0.04f);
AUTOREG(TREE_SHEAR_FAC, 0.04f);
AUTOREG(TREE_FIRE_Z_NEGATIVE, 0.2f);
AUTOREG(FOLIAGE_SHIRNK_PER_FRAME, 0.1f);
AUTOREG(FOLIAGE_SHIRNK_ACCEL_PER_FRAME, 0.02f);
AUTOREG(TreeScareDistance, 3.0f);
AUTOREG(SculptingBirdScareRarity, 250.0f);
AUTOREG(GiveFirstCardDelay, 2.6f);
AUTOREG(TreeRockRaiseAnimationTime, 1.0f);
AUTOREG(MIN_WIND_SHEAR_FAC_CHANGE_TIME, 0.5f);
AUTOREG(MAX_WIND_SHEAR_FAC_CHANGE_TIME, 2.0f);
AUTOREG(WIND_SHEAR_SMOOTHING, 0.05f);
AUTOREG(WIND_SHEAR_TARGET_SMOOTHING, 0.05f);
AUTOREG(TREE_DROOP_MODEL_MATRIX, 1.0f);
AUTOREG(FOLIAGE_DROOP_MODEL_MATRIX, 0.0f);
AUTOREG(TREE_BURN_MIN_LIFE, 0.2f);

AUTOREG(DEBUG_VERT_PATCH, 0.0f);

// The position in this list is the kind's index, so the hash table below must keep the same order.
// The header's extern declarations give both const arrays external linkage. If the count grew
// without a new entry, the tail would be a null name and a zero hash.
const char* const TEMPLE_KIND_NAMES[TEMPLE_KIND_COUNT] = {
    "story", "vsFriend",    "vsOther",     "fertility",   "speed",     "settlement", "healing",   "exploration",
    "head",  "ship",        "rockCircle1", "rockCircle2", "rockCircle3", "shrine1x1", "shrine2x2", "shrineLandExp",
};

// The engine's name hash is djb2 with A-Z folded, which the compiler can work out.
constexpr uint32_t TEMPLE_KIND_HASHES[TEMPLE_KIND_COUNT] = {
    zyrHashNameFolded("story"),       zyrHashNameFolded("vsFriend"),    zyrHashNameFolded("vsOther"),
    zyrHashNameFolded("fertility"),   zyrHashNameFolded("speed"),       zyrHashNameFolded("settlement"),
    zyrHashNameFolded("healing"),     zyrHashNameFolded("exploration"), zyrHashNameFolded("head"),
    zyrHashNameFolded("ship"),        zyrHashNameFolded("rockCircle1"), zyrHashNameFolded("rockCircle2"),
    zyrHashNameFolded("rockCircle3"), zyrHashNameFolded("shrine1x1"),   zyrHashNameFolded("shrine2x2"),
    zyrHashNameFolded("shrineLandExp"),
};

// A linear search over the 16 entries that returns the first match: the hash of "speed" gives 4.
// The hash must come from the same case-folding function, and an unknown one gives -1, which
// callers must check before indexing.
int TempleKindOfHash(uint32_t hash) {
  for (int i = 0; i < TEMPLE_KIND_COUNT; ++i)
    if (TEMPLE_KIND_HASHES[i] == hash) return i;
  return -1;
}
