// Every god power's row as the game relies on it: the bar's list order, the unlock key, the
// tunables its price and its Armageddon weight are read from, and the named key action of
// keyboard.txt that chooses it with that action's number. A new power, or a table brought into
// another, must leave each row as it is. Each is read through the code that uses it, not from the
// table. The kind each power's use sends to the other player is held, on the wire, by
// tests/game/settlements/god_power_uses_test.cpp.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "input/keyboard_state.h"
#include "frame/keyboard.h"
#include "frame/tunables.h"
#include "gui/god_powers.h"
#include "gui_fixture.h"

namespace {

class GodPowerTable : public guitest::GuiTest {};

struct PowerRow {
  int32_t kind;
  const char* unlockKey;
  const char* priceTunable;  // null: the settlement price, which steps with every settlement placed
  const char* armageddonTunable;
  const char* keyAction;  // null: no key chooses it
  int32_t keyActionNumber;
};

// The bar's in its list order, then the others.
const PowerRow kRows[] = {
    {GOD_POWER_LAND_MANIPULATION, "GodPower_LandManipulation", "belief_LandSculpt", "ArmPowerLandManipulation", "GodPowerSculpt", 14},
    {GOD_POWER_TOTEM_ACTIVATE, "GodPower_TotemActivate", "belief_TotemActivate", "ArmPowerTotemActivate", "GodPowerTotemActivate", 15},
    {GOD_POWER_TOTEM, "GodPower_Totem", "belief_Totem", "ArmPowerTotem", "GodPowerTotemPlace", 16},
    {GOD_POWER_CHAMPION, "GodPower_Champion", "belief_Knight", "ArmPowerChampion", "GodPowerChampion", 21},
    {GOD_POWER_PLACE_SETTLEMENT, "GodPower_PlaceSettlement", nullptr, "ArmPowerPlaceSettlement", "GodPowerSettlement", 22},
    {GOD_POWER_TEMPLE_OF_HEALING, "GodPower_TempleOfHealing", "belief_TempleOfHealing", "ArmPowerTempleOfHealing", "GodPowerTempleOfHealing", 23},
    {GOD_POWER_TEMPLE_OF_HAPPINESS, "GodPower_TempleOfHappiness", "belief_TempleOfHappiness", "ArmPowerTempleOfHappiness", "GodPowerTempleOfHappiness", 24},
    {GOD_POWER_STATUE_OF_SPEED, "GodPower_StatueOfSpeed", "belief_StatueOfSpeed", "ArmPowerStatueOfSpeed", "GodPowerStatueOfSpeed", 25},
    {GOD_POWER_STATUE_OF_FERTILITY, "GodPower_StatueOfFertility", "belief_StatueOfFertility", "ArmPowerStatueOfFertility", "GodPowerStatueOfFertility", 26},
    {GOD_POWER_STATUE_OF_EXPLORATION, "GodPower_StatueOfExploration", "belief_StatueOfExploration", "ArmPowerStatueOfExploration", "GodPowerStatueOfExploration", 27},
    {GOD_POWER_BEAUTIFY, "GodPower_Beautify", "belief_Beautify", "ArmPowerBeautify", "GodPowerBeautify", 17},
    {GOD_POWER_SWAMP, "GodPower_Swamp", "belief_Swamp", "ArmPowerSwamp", "GodPowerSwamp", 18},
    {GOD_POWER_FISSURE, "GodPower_Fissure", "belief_Earthquake", "ArmPowerFissure", nullptr, -1},
    {GOD_POWER_METEOR_STRIKE, "GodPower_MeteorStrike", "belief_MeteorStrike", "ArmPowerMeteorStrike", "GodPowerMeteor", 19},
    {GOD_POWER_TIDAL_WAVE, "GodPower_TidalWave", "belief_TidalWave", "ArmPowerTidalWave", nullptr, -1},
    {GOD_POWER_TORNADO, "GodPower_Tornado", "belief_Tornado", "ArmPowerTornado", nullptr, -1},
    {GOD_POWER_VOLCANO, "GodPower_Volcano", "belief_Volcano", "ArmPowerVolcano", nullptr, -1},
    {GOD_POWER_ARMAGEDDON, "GodPower_Armageddon", "belief_Armageddon", "ArmPowerArmageddon", nullptr, -1},
    {GOD_POWER_FINGER_OF_GOD, "GodPower_FingerOfGod", "belief_FingerOfGod", "ArmPowerFingerOfGod", "GodPowerFingerOfGod", 20},
    // Not on the bar.
    {GOD_POWER_POSSESS, "GodPower_Possess", "belief_Possess", "ArmPowerPossess", nullptr, -1},
    {GOD_POWER_RAISE, "GodPower_Raise", "belief_RaiseLand", "ArmPowerRaise", nullptr, -1},
    {GOD_POWER_LOWER, "GodPower_Lower", "belief_LowerLand", "ArmPowerLower", nullptr, -1},
    {GOD_POWER_SPEED_UP, "GodPower_SpeedUp", "belief_Speedup", "ArmPowerSpeedUp", nullptr, -1},
    {GOD_POWER_FORGE_OF_CLUBS, "GodPower_ForgeOfClubs", "belief_ForgeOfClubs", "ArmPowerForgeOfClubs", nullptr, -1},
    {GOD_POWER_FORGE_OF_DAGGERS, "GodPower_ForgeOfDaggers", "belief_ForgeOfDaggers", "ArmPowerForgeOfDaggers", nullptr, -1},
    {GOD_POWER_FORGE_OF_SWORDS, "GodPower_ForgeOfSwords", "belief_ForgeOfSwords", "ArmPowerForgeOfSwords", nullptr, -1},
    {GOD_POWER_TEMPLE_OF_EXTREME_HEALING, "GodPower_TempleOfExtremeHealing", "belief_TempleOfExtremeHealing", "ArmPowerTempleOfExtremeHealing", nullptr, -1},
    {GOD_POWER_RAIN_OF_PURITY, "GodPower_RainOfPurity", "belief_RainOfPurity", "ArmPowerRainOfPurity", nullptr, -1},
    {GOD_POWER_MUSIC_OF_WORKING, "GodPower_MusicOfWorking", "belief_MusicOfWorking", "ArmPowerMusicOfWorking", nullptr, -1},
    {GOD_POWER_MUSIC_OF_FERTILITY, "GodPower_MusicOfFertility", "belief_MusicOfFertility", "ArmPowerMusicOfFertility", nullptr, -1},
    {GOD_POWER_LAND_EXPANSION, "GodPower_LandExpansion", "belief_LandExpansion", "ArmPowerLandExpansion", nullptr, -1},
};
constexpr int32_t kBarRows = 19;

std::string firstBinding(int32_t action) {
  char text[64];
  FormatKeyBinding(action, text, 0);
  return text;
}

TEST_F(GodPowerTable, EveryPowerKeepsItsBarOrderUnlockKeyTunablesAndKeyAction) {
  ASSERT_EQ(std::size(kRows), static_cast<size_t>(GOD_POWER_KINDS));
  ASSERT_EQ(POWER_BAR_KIND_COUNT, kBarRows);
  // The bar's list order shows where the sort index ties: with one sort index for all, the bar is
  // the list.
  for (int32_t k = 0; k < GOD_POWER_KINDS; ++k)
    gBootTables.miracles[k] = MiracleRow{k, 0, 0, 0, 5, nullptr, nullptr, nullptr, nullptr};
  SortPowerBar();
  ASSERT_EQ(GetGodPowerState().powerBarCount, kBarRows);
  // The tunables are the process's: each is put back as it was.
  std::vector<std::pair<const char*, float>> saved;
  float mark = 1234.5f;
  for (size_t i = 0; i < std::size(kRows); ++i) {
    const PowerRow& row = kRows[i];
    SCOPED_TRACE(row.unlockKey);
    if (i < static_cast<size_t>(kBarRows)) {
      EXPECT_EQ(GetGodPowerState().powerBar[i], row.kind) << "list position " << i;
    }
    EXPECT_EQ(std::string(GodPowerUnlockKeys[row.kind]), row.unlockKey);
    if (row.priceTunable) {
      ASSERT_NE(GetConstant(row.priceTunable), AUTOREG_NO_VALUE) << row.priceTunable;
      saved.emplace_back(row.priceTunable, GetConstant(row.priceTunable));
      SetConstant(row.priceTunable, mark);
      EXPECT_EQ(GodPowerPrice(row.kind), mark) << "the price is read from " << row.priceTunable;
    }
    ASSERT_NE(GetConstant(row.armageddonTunable), AUTOREG_NO_VALUE) << row.armageddonTunable;
    saved.emplace_back(row.armageddonTunable, GetConstant(row.armageddonTunable));
    SetConstant(row.armageddonTunable, 0.0f);
    EXPECT_FALSE(HasArmageddonPower(row.kind)) << "the weight is read from " << row.armageddonTunable;
    SetConstant(row.armageddonTunable, mark);
    EXPECT_TRUE(HasArmageddonPower(row.kind)) << "the weight is read from " << row.armageddonTunable;
    if (row.keyAction) {
      // The action's number is what "keyboard.txt" lines and the options screen reach it by.
      ASSERT_LT(row.keyActionNumber, KEY_ACTION_NAMED_COUNT);
      EXPECT_EQ(firstBinding(row.keyActionNumber), "");
      OnKeyboardFileLine(0, (std::string(row.keyAction) + ",A").c_str());
      EXPECT_EQ(firstBinding(row.keyActionNumber), "A") << row.keyAction << " is action " << row.keyActionNumber;
    }
    mark += 10.0f;
  }
  for (const auto& [name, value] : saved) SetConstant(name, value);
  for (MiracleRow& row : gBootTables.miracles) row = MiracleRow{};
  // Every named god power key is one of the rows'.
  int32_t keyed = 0;
  for (const PowerRow& row : kRows) keyed += row.keyAction ? 1 : 0;
  EXPECT_EQ(KEY_ACTION_GOD_POWER_FIRST + keyed, KEY_ACTION_NAMED_COUNT);
}

}  // namespace
