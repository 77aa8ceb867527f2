// Every god power's row as the game and its peers rely on it: the bar's list order, the unlock
// key, the tunables its price and its Armageddon weight are read from, and the network kind its
// events carry (the temples and statues share the statue's). A new power, or one table brought
// into another, must leave each row as it is.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "frame/tunables.h"
#include "gui/god_powers.h"
#include "gui_fixture.h"
#include "multiplayer/net_records.h"

namespace {

class GodPowerTable : public guitest::GuiTest {};

struct PowerRow {
  int32_t kind;
  const char* unlockKey;
  const char* priceTunable;  // null: the settlement price, which steps with every settlement placed
  const char* armageddonTunable;
  int32_t netKind;  // the kind of GodPower event a peer reads for it; NET_GP_NONE when it has none
  int32_t netNumber;
};

// In the bar's list order.
const PowerRow kRows[] = {
    {GOD_POWER_LAND_MANIPULATION, "GodPower_LandManipulation", "belief_LandSculpt", "ArmPowerLandManipulation", NET_GP_NONE, 13},
    {GOD_POWER_TOTEM_ACTIVATE, "GodPower_TotemActivate", "belief_TotemActivate", "ArmPowerTotemActivate", NET_GP_TOTEM_ACTIVATE, 10},
    {GOD_POWER_TOTEM, "GodPower_Totem", "belief_Totem", "ArmPowerTotem", NET_GP_TOTEM_MOVE, 11},
    {GOD_POWER_CHAMPION, "GodPower_Champion", "belief_Knight", "ArmPowerChampion", NET_GP_NONE, 13},
    {GOD_POWER_PLACE_SETTLEMENT, "GodPower_PlaceSettlement", nullptr, "ArmPowerPlaceSettlement", NET_GP_NONE, 13},
    {GOD_POWER_TEMPLE_OF_HEALING, "GodPower_TempleOfHealing", "belief_TempleOfHealing", "ArmPowerTempleOfHealing", NET_GP_STATUE_SPEED, 9},
    {GOD_POWER_TEMPLE_OF_HAPPINESS, "GodPower_TempleOfHappiness", "belief_TempleOfHappiness", "ArmPowerTempleOfHappiness", NET_GP_STATUE_SPEED, 9},
    {GOD_POWER_STATUE_OF_SPEED, "GodPower_StatueOfSpeed", "belief_StatueOfSpeed", "ArmPowerStatueOfSpeed", NET_GP_STATUE_SPEED, 9},
    {GOD_POWER_STATUE_OF_FERTILITY, "GodPower_StatueOfFertility", "belief_StatueOfFertility", "ArmPowerStatueOfFertility", NET_GP_STATUE_SPEED, 9},
    {GOD_POWER_STATUE_OF_EXPLORATION, "GodPower_StatueOfExploration", "belief_StatueOfExploration", "ArmPowerStatueOfExploration", NET_GP_STATUE_SPEED, 9},
    {GOD_POWER_BEAUTIFY, "GodPower_Beautify", "belief_Beautify", "ArmPowerBeautify", NET_GP_BEAUTIFY, 0},
    {GOD_POWER_SWAMP, "GodPower_Swamp", "belief_Swamp", "ArmPowerSwamp", NET_GP_SWAMP, 6},
    {GOD_POWER_FISSURE, "GodPower_Fissure", "belief_Earthquake", "ArmPowerFissure", NET_GP_NONE, 13},
    {GOD_POWER_METEOR_STRIKE, "GodPower_MeteorStrike", "belief_MeteorStrike", "ArmPowerMeteorStrike", NET_GP_METEOR, 1},
    {GOD_POWER_TIDAL_WAVE, "GodPower_TidalWave", "belief_TidalWave", "ArmPowerTidalWave", NET_GP_NONE, 13},
    {GOD_POWER_TORNADO, "GodPower_Tornado", "belief_Tornado", "ArmPowerTornado", NET_GP_NONE, 13},
    {GOD_POWER_VOLCANO, "GodPower_Volcano", "belief_Volcano", "ArmPowerVolcano", NET_GP_NONE, 13},
    {GOD_POWER_ARMAGEDDON, "GodPower_Armageddon", "belief_Armageddon", "ArmPowerArmageddon", NET_GP_ARMAGEDDON, 7},
    {GOD_POWER_FINGER_OF_GOD, "GodPower_FingerOfGod", "belief_FingerOfGod", "ArmPowerFingerOfGod", NET_GP_FINGER_LAUNCH, 2},
};

TEST_F(GodPowerTable, EveryPowerOfTheBarKeepsItsOrderUnlockKeyTunablesAndNetworkNumber) {
  ASSERT_EQ(std::size(kRows), static_cast<size_t>(POWER_BAR_KIND_COUNT));
  // The tunables are the process's: each is put back as it was.
  std::vector<std::pair<const char*, float>> saved;
  float mark = 1234.5f;
  for (size_t i = 0; i < std::size(kRows); ++i) {
    const PowerRow& row = kRows[i];
    SCOPED_TRACE(row.unlockKey);
    EXPECT_EQ(PowerBarKinds[i], row.kind) << "list position " << i;
    EXPECT_EQ(std::string(GodPowerUnlockKeys[row.kind]), row.unlockKey);
    if (row.priceTunable) {
      ASSERT_NE(GetConstant(row.priceTunable), AUTOREG_NO_VALUE) << row.priceTunable;
      saved.emplace_back(row.priceTunable, GetConstant(row.priceTunable));
      SetConstant(row.priceTunable, mark);
      EXPECT_EQ(GodPowerPrice(row.kind), mark) << "the price is read from " << row.priceTunable;
    }
    ASSERT_NE(GetConstant(row.armageddonTunable), AUTOREG_NO_VALUE) << row.armageddonTunable;
    saved.emplace_back(row.armageddonTunable, GetConstant(row.armageddonTunable));
    SetConstant(row.armageddonTunable, mark + 1.0f);
    EXPECT_EQ(*GodPowerArmageddonTable[row.kind], mark + 1.0f) << "the weight is read from " << row.armageddonTunable;
    EXPECT_EQ(row.netKind, row.netNumber) << "a peer reads the network kind by its number";
    mark += 10.0f;
  }
  for (const auto& [name, value] : saved) SetConstant(name, value);
}

}  // namespace
