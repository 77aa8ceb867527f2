// The GUI's tunables: every name registered with its default in all three value sets, the vectors'
// three parts, and a NaN default reported without losing the tunable.
#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <string>

#include "frame/hashes.h"
#include "frame/tunables.h"
#include "gui/gui_tunables.h"
#include "support/test_world.h"

// Declared at global scope because inside the unnamed namespace the name would get internal
// linkage and mean another variable. The NaN test writes this record directly and later compares
// its address with the one that FindConstant returns.
extern AutoRegConstant belief_SwampAutoReg;

namespace {

class GuiTunables : public testsupport::GameTest {};

struct Default {
  const char* name;
  float value;
};
// Each part of a vector is a row of its own, such as "PageLockedColour.x", since each part is
// looked up under its own name. The values are kept as float, so 0.92f here is rounded as a float
// in the game is, and the tests can compare exactly.
constexpr Default kDefaults[] = {
    {"belief_LandSculpt", 0},
    {"belief_TotemActivate", 100},
    {"belief_TotemActivate_Deactivate", 50},
    {"belief_Totem", 150},
    {"belief_Possess", 250},
    {"belief_Knight", 400},
    {"belief_RaiseLand", 600},
    {"belief_LowerLand", 600},
    {"belief_Settlement_Use1", 2000},
    {"belief_Settlement_Use2", 7500},
    {"belief_Settlement_Use3", 10000},
    {"belief_Settlement_Use4", 5e21f},
    {"belief_Settlement_Use5", 1e22f},
    {"belief_Speedup", 800},
    {"belief_Beautify", 1000},
    {"belief_ForgeOfClubs", 1200},
    {"belief_ForgeOfDaggers", 1700},
    {"belief_ForgeOfSwords", 2500},
    {"belief_TempleOfHealing", 3000},
    {"belief_TempleOfExtremeHealing", 5000},
    {"belief_TempleOfHappiness", 5000},
    {"belief_StatueOfSpeed", 3200},
    {"belief_StatueOfHappiness", 3200},
    {"belief_StatueOfExploration", 3200},
    {"belief_StatueOfFertility", 3200},
    {"belief_FingerOfGod", 3500},
    {"belief_RainOfPurity", 3800},
    {"belief_MusicOfWorking", 4000},
    {"belief_MusicOfFertility", 4000},
    {"belief_Swamp", 6000},
    {"belief_Earthquake", 8000},
    {"belief_MeteorStrike", 10000},
    {"belief_TidalWave", 20000},
    {"belief_Tornado", 30000},
    {"belief_Volcano", 50000},
    {"belief_Armageddon", 80000},
    {"belief_LandExpansion", 80000},
    {"ArmPowerLandManipulation", 1},
    {"ArmPowerTotemActivate", 1},
    {"ArmPowerTotem", 1},
    {"ArmPowerPossess", 1},
    {"ArmPowerChampion", 1},
    {"ArmPowerRaise", 1},
    {"ArmPowerLower", 1},
    {"ArmPowerPlaceSettlement", 1},
    {"ArmPowerSpeedUp", 1},
    {"ArmPowerBeautify", 1},
    {"ArmPowerForgeOfClubs", 1},
    {"ArmPowerForgeOfDaggers", 1},
    {"ArmPowerForgeOfSwords", 1},
    {"ArmPowerTempleOfHealing", 1},
    {"ArmPowerTempleOfExtremeHealing", 1},
    {"ArmPowerTempleOfHappiness", 1},
    {"ArmPowerStatueOfSpeed", 1},
    {"ArmPowerStatueOfFertility", 1},
    {"ArmPowerStatueOfExploration", 1},
    {"ArmPowerFingerOfGod", 1},
    {"ArmPowerRainOfPurity", 1},
    {"ArmPowerMusicOfWorking", 1},
    {"ArmPowerMusicOfFertility", 1},
    {"ArmPowerSwamp", 1},
    {"ArmPowerFissure", 1},
    {"ArmPowerMeteorStrike", 1},
    {"ArmPowerTidalWave", 1},
    {"ArmPowerTornado", 1},
    {"ArmPowerVolcano", 1},
    {"ArmPowerArmageddon", 1},
    {"ArmPowerLandExpansion", 1},
    {"BeautifyLength", 22},
    {"FingerOfGodLength", 22},
    {"KnightInclusionRadius", 6},
    {"SpinningCardNotificationTime", 5},
    {"StoryMessageSpeed", 1},
    {"StoryStarScale", 2},
    {"StoryAdvanceScale", 2},
    {"StoryFinalScale", 3},
    {"StoryStarWobbleSize", 20},
    {"StoryStarWobbleSpeed", 10},
    {"LowBeliefFlashLevel", 10},
    {"LowBeliefFlashAvailableLevel", 50},
    {"ForceSetClanChatNewLevel", 0},
    {"DebugHUDElements", 0},
    {"BeliefTickRate", 0.25f},
    {"HUDTransitionSpeed", 0.92f},
    {"VersionOnMainMenuOnly", 0},
    {"EditorMapDisplay", 0},
    {"EditorMapDisplayScale", 0.01f},
    {"EditorMapDisplayDist", 10},
    {"EditorMapDisplayAngle", 45},
    {"PageUnlockedColour.x", 0.12f},
    {"PageUnlockedColour.y", 0.75f},
    {"PageUnlockedColour.z", 0.18f},
    {"PageCurrentColour.x", 0.4f},
    {"PageCurrentColour.y", 0.75f},
    {"PageCurrentColour.z", 1},
    {"PageLockedColour.x", 1},
    {"PageLockedColour.y", 0.5f},
    {"PageLockedColour.z", 0.5f},
};
// A tunable added to the count without a row here stops the build. The count alone would accept
// one name listed twice in place of a missing one, so the first test also counts the distinct
// names.
static_assert(std::size(kDefaults) == GUI_TUNABLE_COUNT);

TEST_F(GuiTunables, EveryTunableIsRegisteredWithItsDefaultInAllThreeSets) {
  std::set<std::string> names;
  for (const Default& d : kDefaults) {
    names.insert(d.name);
    const AutoRegConstant* record = FindConstant(d.name);
    // A fatal check, because the lines below read through the pointer. The name is printed since
    // the same line runs for every row.
    ASSERT_NE(record, nullptr) << d.name;
    // The live pointer leads to the variable in use, while slot holds one value for each set, so a
    // default has to reach both places.
    EXPECT_EQ(*record->live, d.value) << d.name;
    for (int set = 0; set < AUTOREG_SETS; ++set) EXPECT_EQ(record->slot[set], d.value) << d.name << " set " << set;
  }
  EXPECT_EQ(names.size(), std::size(kDefaults)) << "no name twice";
  // Compares addresses, not values: a live pointer to a copy with the same number would pass the
  // loop above, yet changes through it would never reach the GUI. The middle part also shows that
  // the pointer is not just the start of the vector.
  EXPECT_EQ(&PageCurrentColour.y, FindConstant("PageCurrentColour.y")->live);
}

TEST_F(GuiTunables, AConfigurationLineChangesTheVariableTheGuiReads) {
  ApplyConstantLine(0, "HUDTransitionSpeed,0.5");
  EXPECT_EQ(HUDTransitionSpeed, 0.5f);
  // Several values on a line go to the sets in order: 8 to set 0, 9 to set 1 and 10 to set 2.
  // Selecting set 2 therefore makes 10 the live value.
  ApplyConstantLine(0, "KnightInclusionRadius,8,9,10");
  SelectConstantSet(2);
  EXPECT_EQ(KnightInclusionRadius, 10.0f);
}

TEST_F(GuiTunables, ANaNDefaultIsReportedAndStillRegistered) {
  // The record outlives this test, so its default is put back at the end. The checks between are
  // non-fatal, so a failed one still reaches that line.
  const float saved = belief_SwampAutoReg.defaultValue;
  belief_SwampAutoReg.defaultValue = std::numeric_limits<float>::quiet_NaN();
  // Emptied just before the map is built, so that a line found afterwards must come from this
  // build.
  world().clearDebugLines();
  BuildConstantMap();
  // 7fc00000 is the bit pattern of a quiet float NaN: the exponent bits all set (7f800000) plus
  // the top bit of the fraction (00400000).
  EXPECT_TRUE(world().saw("NAN found at belief_Swamp - 7fc00000"));
  EXPECT_EQ(FindConstant("belief_Swamp"), &belief_SwampAutoReg);
  belief_SwampAutoReg.defaultValue = saved;
}

// These constants are written out apart from the strings they describe, so a change to either side
// alone fails here. The lengths leave out the terminating zero, as strlen does.
TEST_F(GuiTunables, TheStoryStepHashesAreTheGamesHashesOfTheirNames) {
  EXPECT_EQ(StoryStepNormalHash, HashStringId("normal"));
  EXPECT_EQ(StoryStepAdvanceHash, HashStringId("advance"));
  EXPECT_EQ(std::strlen(GUI_TAG_ICON_TEXT[3]), static_cast<size_t>(GUI_TAG_ICON_LENGTH));
  EXPECT_EQ(std::strlen(GUI_TAG_NAME), static_cast<size_t>(GUI_TAG_NAME_LENGTH));
}

}  // namespace
