/*
 * Defines the GUI's tunable values and their defaults, which AUTOREG also enters in the tunable
 * registry under the variable's own name. Code elsewhere reads the floats directly, so a value
 * changed by name is seen at the next read. Renaming a variable here also changes the name that
 * configuration lines must use. The two story hashes at the end are compile-time constants and are
 * not registered.
 */
#include "gui/gui_tunables.h"

#include "frame/hashes.h"

// Registration order is the order designers meet them in the edit box's completion, so the prices
// come first, in the order of the power bar's price list.
AUTOREG(belief_LandSculpt, 0.0f);
AUTOREG(belief_TotemActivate, 100.0f);
AUTOREG(belief_TotemActivate_Deactivate, 50.0f);
AUTOREG(belief_Totem, 150.0f);
AUTOREG(belief_Possess, 250.0f);
AUTOREG(belief_Knight, 400.0f);
AUTOREG(belief_RaiseLand, 600.0f);
AUTOREG(belief_LowerLand, 600.0f);
AUTOREG(belief_Settlement_Use1, 2000.0f);
AUTOREG(belief_Settlement_Use2, 7500.0f);
AUTOREG(belief_Settlement_Use3, 10000.0f);
// At this scale one gem is 1e20, since 5e21 / 50 = 1e20. The dearest belief price in the list is
// 80000, so the two currencies cannot be confused.
AUTOREG(belief_Settlement_Use4, 5e21f);  // 50 gems
AUTOREG(belief_Settlement_Use5, 1e22f);  // 100 gems
AUTOREG(belief_Speedup, 800.0f);
AUTOREG(belief_Beautify, 1000.0f);
AUTOREG(belief_ForgeOfClubs, 1200.0f);
AUTOREG(belief_ForgeOfDaggers, 1700.0f);
AUTOREG(belief_ForgeOfSwords, 2500.0f);
AUTOREG(belief_TempleOfHealing, 3000.0f);
AUTOREG(belief_TempleOfExtremeHealing, 5000.0f);
AUTOREG(belief_TempleOfHappiness, 5000.0f);
AUTOREG(belief_StatueOfSpeed, 3200.0f);
AUTOREG(belief_StatueOfHappiness, 3200.0f);
AUTOREG(belief_StatueOfExploration, 3200.0f);
AUTOREG(belief_StatueOfFertility, 3200.0f);
AUTOREG(belief_FingerOfGod, 3500.0f);
AUTOREG(belief_RainOfPurity, 3800.0f);
AUTOREG(belief_MusicOfWorking, 4000.0f);
AUTOREG(belief_MusicOfFertility, 4000.0f);
AUTOREG(belief_Swamp, 6000.0f);
AUTOREG(belief_Earthquake, 8000.0f);
AUTOREG(belief_MeteorStrike, 10000.0f);
AUTOREG(belief_TidalWave, 20000.0f);
AUTOREG(belief_Tornado, 30000.0f);
AUTOREG(belief_Volcano, 50000.0f);
AUTOREG(belief_Armageddon, 80000.0f);
AUTOREG(belief_LandExpansion, 80000.0f);

// These flags are floats like the rest: 1 leaves a power usable during Armageddon and a
// configuration line with 0 bars it.
AUTOREG(ArmPowerLandManipulation, 1.0f);
AUTOREG(ArmPowerTotemActivate, 1.0f);
AUTOREG(ArmPowerTotem, 1.0f);
AUTOREG(ArmPowerPossess, 1.0f);
AUTOREG(ArmPowerChampion, 1.0f);
AUTOREG(ArmPowerRaise, 1.0f);
AUTOREG(ArmPowerLower, 1.0f);
AUTOREG(ArmPowerPlaceSettlement, 1.0f);
AUTOREG(ArmPowerSpeedUp, 1.0f);
AUTOREG(ArmPowerBeautify, 1.0f);
AUTOREG(ArmPowerForgeOfClubs, 1.0f);
AUTOREG(ArmPowerForgeOfDaggers, 1.0f);
AUTOREG(ArmPowerForgeOfSwords, 1.0f);
AUTOREG(ArmPowerTempleOfHealing, 1.0f);
AUTOREG(ArmPowerTempleOfExtremeHealing, 1.0f);
AUTOREG(ArmPowerTempleOfHappiness, 1.0f);
AUTOREG(ArmPowerStatueOfSpeed, 1.0f);
AUTOREG(ArmPowerStatueOfFertility, 1.0f);
AUTOREG(ArmPowerStatueOfExploration, 1.0f);
AUTOREG(ArmPowerFingerOfGod, 1.0f);
AUTOREG(ArmPowerRainOfPurity, 1.0f);
AUTOREG(ArmPowerMusicOfWorking, 1.0f);
AUTOREG(ArmPowerMusicOfFertility, 1.0f);
AUTOREG(ArmPowerSwamp, 1.0f);
AUTOREG(ArmPowerFissure, 1.0f);
AUTOREG(ArmPowerMeteorStrike, 1.0f);
AUTOREG(ArmPowerTidalWave, 1.0f);
AUTOREG(ArmPowerTornado, 1.0f);
AUTOREG(ArmPowerVolcano, 1.0f);
AUTOREG(ArmPowerArmageddon, 1.0f);
AUTOREG(ArmPowerLandExpansion, 1.0f);

AUTOREG(BeautifyLength, 22.0f);
AUTOREG(FingerOfGodLength, 22.0f);
AUTOREG(KnightInclusionRadius, 6.0f);
AUTOREG(SpinningCardNotificationTime, 5.0f);
AUTOREG(StoryMessageSpeed, 1.0f);
AUTOREG(StoryStarScale, 2.0f);
AUTOREG(StoryAdvanceScale, 2.0f);
AUTOREG(StoryFinalScale, 3.0f);
AUTOREG(StoryStarWobbleSize, 20.0f);
AUTOREG(StoryStarWobbleSpeed, 10.0f);
AUTOREG(LowBeliefFlashLevel, 10.0f);
AUTOREG(LowBeliefFlashAvailableLevel, 50.0f);
AUTOREG(ForceSetClanChatNewLevel, 0.0f);
AUTOREG(DebugHUDElements, 0.0f);
AUTOREG(BeliefTickRate, 0.25f);
AUTOREG(HUDTransitionSpeed, 0.92f);
AUTOREG(VersionOnMainMenuOnly, 0.0f);
// An on/off switch held as a float. The map editor flips it with 1 - value, so it should start as
// 0 or 1; the editor's keys also change the distance and angle below.
AUTOREG(EditorMapDisplay, 0.0f);
AUTOREG(EditorMapDisplayScale, 0.01f);
AUTOREG(EditorMapDisplayDist, 10.0f);
AUTOREG(EditorMapDisplayAngle, 45.0f);
// Each colour counts as three floats: the 89 single values above plus 9 make GUI_TUNABLE_COUNT's
// 98, which has to change when a tunable is added.
AUTOREG_VEC3(PageUnlockedColour, "PageUnlockedColour", 0.12f, 0.75f, 0.18f);
AUTOREG_VEC3(PageCurrentColour, "PageCurrentColour", 0.4f, 0.75f, 1.0f);
AUTOREG_VEC3(PageLockedColour, "PageLockedColour", 1.0f, 0.5f, 0.5f);

namespace {
// The hash is worked out by the compiler: a static initialiser may not call into the module
// before its start-up, and these two never change.
constexpr uint32_t hashOf(const char* text) {
  // The one-at-a-time hash with its shift-and-add steps written as multiplications: h + (h << 10)
  // is h * 1025. Overflow wraps, as the type is unsigned. For the letter n, 110 * 1025 = 112750,
  // and xor with 112750 >> 6 = 1761 gives 114319. The cast keeps bytes above 127 from being
  // sign-extended.
  uint32_t h = 0;
  for (; *text; ++text) {
    h = (h + static_cast<unsigned char>(*text)) * 1025u;
    h ^= h >> 6;
  }
  h *= 9u;
  h ^= h >> 11;
  return h * 32769u;
}
}  // namespace

// constinit makes the build fail if the value would need code at start-up.
constinit const uint32_t StoryStepNormalHash = hashOf("normal");
constinit const uint32_t StoryStepAdvanceHash = hashOf("advance");
