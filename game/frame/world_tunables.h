// Tunables of the world's objects (gems, versus matches, buried treasure and chests, trees and
// rocks, landscape patches), each a float under its registered name with its default, and the
// temple kinds' name hashes. The code that reads them belongs to the objects' own modules; some
// are registered so that configuration files that name them stay valid though nothing reads them.
#pragma once
#include <cstdint>

// Gems drawn with followers.
extern float GEM_TIME_TO_APPEAR;        // seconds a new gem takes to grow to full size
extern float GEM_CLICK_TIME_DISSAPEAR;  // seconds a clicked gem takes to shrink away
extern float GEM_CLICK_Z_MOVE_RATE;     // height per second a clicked gem rises
extern float GEM_ROTATE_RATE;           // radians per second of an idle gem
extern float GEM_CLICK_ROTATE_RATE_X, GEM_CLICK_ROTATE_RATE_Y, GEM_CLICK_ROTATE_RATE_Z;

// Versus matches.
extern float VSMinTimeFromStartBeforeTimeout;  // level seconds before a versus match may end
extern float RewardFollowersInitialHealth;
extern float POPULATION_NEARING_TARGET_FRACTION_LEFT;
extern float BIG_SOUND_POPULATION_COUNT;  // nothing reads it
extern float ArmageddonInfluenceRadius;

// Buried treasure and chests.
extern float TimeBetweenBuriedTreasureVFXMin, TimeBetweenBuriedTreasureVFXMax;
extern float TreasureEffectHeightThreshold;
extern float timeToOpenChest;
extern float timeToDisappearChest;

// Trees and rocks.
extern float TREE_FIRE_W_SCALE_MIN, TREE_FIRE_H_SCALE_MIN;
extern float TREE_FIRE_DESCEND_MAX;
extern float TREE_FIRE_EXPAND_TILL_BURNFRAC;
extern float tapsToDestroyTree, tapsToDestroyRock;  // integer part
extern float treeAnimationTime;
extern float beliefPerRock, beliefPerTree;
extern float MODEL_Z_POS_PADDING;
extern float MAX_WIND_SHEAR_FAC;
extern float TREE_WAG_FAC, TREE_SHEAR_FAC;
extern float TREE_FIRE_Z_NEGATIVE;
extern float FOLIAGE_SHIRNK_PER_FRAME, FOLIAGE_SHIRNK_ACCEL_PER_FRAME;
extern float TreeScareDistance;
extern float SculptingBirdScareRarity;  // integer part N: a chance of 1 in N
extern float GiveFirstCardDelay;
extern float TreeRockRaiseAnimationTime;
// Registered; nothing reads them.
extern float MIN_WIND_SHEAR_FAC_CHANGE_TIME, MAX_WIND_SHEAR_FAC_CHANGE_TIME, WIND_SHEAR_SMOOTHING,
    WIND_SHEAR_TARGET_SMOOTHING, TREE_DROOP_MODEL_MATRIX, FOLIAGE_DROOP_MODEL_MATRIX, TREE_BURN_MIN_LIFE;

// Landscape patches: not 0 draws their debug view.
extern float DEBUG_VERT_PATCH;

// The temple kinds by index, and the engine's name hash of each (computed by the compiler, so no
// initialiser runs for them).
constexpr int TEMPLE_KIND_COUNT = 16;
extern const char* const TEMPLE_KIND_NAMES[TEMPLE_KIND_COUNT];
extern const uint32_t TEMPLE_KIND_HASHES[TEMPLE_KIND_COUNT];
// The kind of a name hash, or -1.
int TempleKindOfHash(uint32_t hash);
