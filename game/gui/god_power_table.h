// The god powers, one row each: the kind, the unlock key, the tunables its price and its Armageddon
// weight are read from, its key action, whether it is on the power bar, and the kind of GodPower
// event its use sends to the other player. Everything else that keeps a list of the powers is a
// view of this table, built from it at compile time (the cost table, the unlock keys, the bar's
// list, the named key actions of keyboard.txt and their count, the "Miracle Data" table's rows),
// and a use is sent with its row's kind (SendGodPowerUse, multiplayer/net_events.h), so a power is
// added here once and the views follow.
//
// The use kind is the one event a use sends. The settlement power and the three statues share the
// statue's (NET_GP_STATUE_SPEED: each raises a temple), and the temples of healing and happiness
// have no use on the world. The finger and the totem send more than their use: the finger's drop,
// squash and tree strike and the totem's lowering are sent by their own code with kinds of their
// own (god_finger.h, totem.h).
//
// The rows are in the bar's list order: the bar's own sort (by the "Miracle Data" sort index) keeps
// that order among powers of equal sort index. The powers that are not on the bar follow, by kind.
//
// Adding a power:
//  1. its GodPowerKind (the next number) and its row here; a key, when it has one, takes the next
//     key index, and keyboard.txt may bind it by its action name;
//  2. its price and ArmPower tunables (gui_tunables.h and .cpp), and its "Miracle Data" row in the
//     data (sort index, title, pictures) for the bar to show it;
//  3. its effect, in files of its own, and the one line that calls it where the power is used: a
//     tap on the world (OnWorldTap, settlements/world_actions.cpp), a drag (world_drags.cpp) or
//     the choice on the bar (SelectGodPower, god_powers.cpp);
//  4. when the other player is to see it: a NetGodPowerKind of its own after the last, which
//     becomes NET_GP_LAST (multiplayer/net_records.h), named in the row; the use sends its record
//     through SendGodPowerUse; its fields on the wire in NetGodPower::Serialise (net_records.cpp);
//     what the other machine does with it in OnGodPowerEvent (net_events.cpp);
//  5. its row in tests/game/gui/god_power_table_test.cpp, and its number on the wire as the design
//     gives it in tests/game/settlements/god_power_uses_test.cpp.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "gui/gui_tunables.h"
#include "multiplayer/net_records.h"

// ---- kinds ----------------------------------------------------------------------------------------
enum GodPowerKind : int32_t {
  GOD_POWER_LAND_MANIPULATION = 0,
  GOD_POWER_TOTEM_ACTIVATE = 1,
  GOD_POWER_TOTEM = 2,
  GOD_POWER_POSSESS = 3,
  GOD_POWER_CHAMPION = 4,
  GOD_POWER_RAISE = 5,
  GOD_POWER_LOWER = 6,
  GOD_POWER_PLACE_SETTLEMENT = 7,
  GOD_POWER_SPEED_UP = 8,
  GOD_POWER_BEAUTIFY = 9,
  GOD_POWER_FORGE_OF_CLUBS = 10,
  GOD_POWER_FORGE_OF_DAGGERS = 11,
  GOD_POWER_FORGE_OF_SWORDS = 12,
  GOD_POWER_TEMPLE_OF_HEALING = 13,
  GOD_POWER_TEMPLE_OF_EXTREME_HEALING = 14,
  GOD_POWER_TEMPLE_OF_HAPPINESS = 15,
  GOD_POWER_STATUE_OF_SPEED = 16,
  GOD_POWER_STATUE_OF_FERTILITY = 17,
  GOD_POWER_STATUE_OF_EXPLORATION = 18,
  GOD_POWER_FINGER_OF_GOD = 19,
  GOD_POWER_RAIN_OF_PURITY = 20,
  GOD_POWER_MUSIC_OF_WORKING = 21,
  GOD_POWER_MUSIC_OF_FERTILITY = 22,
  GOD_POWER_SWAMP = 23,
  GOD_POWER_FISSURE = 24,
  GOD_POWER_METEOR_STRIKE = 25,
  GOD_POWER_TIDAL_WAVE = 26,
  GOD_POWER_TORNADO = 27,
  GOD_POWER_VOLCANO = 28,
  GOD_POWER_ARMAGEDDON = 29,
  GOD_POWER_LAND_EXPANSION = 30,
};

// ---- the rows -------------------------------------------------------------------------------------
struct GodPowerRow {
  int32_t kind;           // a GodPowerKind
  const char* unlockKey;  // IsUnlocked's key
  float* price;           // the price tunable; null: the settlement price, which steps with every settlement
  float* armageddon;      // the ArmPower tunable: non-zero while the power may be used during Armageddon
  const char* keyAction;  // the action name in keyboard.txt; null: no key chooses it
  int32_t keyIndex;       // its key is named action KEY_ACTION_GOD_POWER_FIRST + keyIndex; -1 without a key
  bool onBar;             // on the power bar, at its place among the bar's rows
  int32_t useKind;        // the NetGodPowerKind of the event its use sends; NET_GP_NONE when it sends none
};

// The totem's price moves at run time (to belief_TotemActivate_Deactivate after a raise): the row
// holds where it starts.
inline constexpr GodPowerRow GodPowerRows[] = {
    // kind, unlock key, price, Armageddon weight, key action, key index, on the bar, use kind
    {GOD_POWER_LAND_MANIPULATION, "GodPower_LandManipulation", &belief_LandSculpt, &ArmPowerLandManipulation,
     "GodPowerSculpt", 0, true, NET_GP_NONE},
    {GOD_POWER_TOTEM_ACTIVATE, "GodPower_TotemActivate", &belief_TotemActivate, &ArmPowerTotemActivate,
     "GodPowerTotemActivate", 1, true, NET_GP_TOTEM_ACTIVATE},
    {GOD_POWER_TOTEM, "GodPower_Totem", &belief_Totem, &ArmPowerTotem, "GodPowerTotemPlace", 2, true,
     NET_GP_TOTEM_MOVE},
    {GOD_POWER_CHAMPION, "GodPower_Champion", &belief_Knight, &ArmPowerChampion, "GodPowerChampion", 7, true,
     NET_GP_NONE},
    {GOD_POWER_PLACE_SETTLEMENT, "GodPower_PlaceSettlement", nullptr, &ArmPowerPlaceSettlement,
     "GodPowerSettlement", 8, true, NET_GP_STATUE_SPEED},
    {GOD_POWER_TEMPLE_OF_HEALING, "GodPower_TempleOfHealing", &belief_TempleOfHealing, &ArmPowerTempleOfHealing,
     "GodPowerTempleOfHealing", 9, true, NET_GP_NONE},
    {GOD_POWER_TEMPLE_OF_HAPPINESS, "GodPower_TempleOfHappiness", &belief_TempleOfHappiness,
     &ArmPowerTempleOfHappiness, "GodPowerTempleOfHappiness", 10, true, NET_GP_NONE},
    {GOD_POWER_STATUE_OF_SPEED, "GodPower_StatueOfSpeed", &belief_StatueOfSpeed, &ArmPowerStatueOfSpeed,
     "GodPowerStatueOfSpeed", 11, true, NET_GP_STATUE_SPEED},
    {GOD_POWER_STATUE_OF_FERTILITY, "GodPower_StatueOfFertility", &belief_StatueOfFertility,
     &ArmPowerStatueOfFertility, "GodPowerStatueOfFertility", 12, true, NET_GP_STATUE_SPEED},
    {GOD_POWER_STATUE_OF_EXPLORATION, "GodPower_StatueOfExploration", &belief_StatueOfExploration,
     &ArmPowerStatueOfExploration, "GodPowerStatueOfExploration", 13, true, NET_GP_STATUE_SPEED},
    {GOD_POWER_BEAUTIFY, "GodPower_Beautify", &belief_Beautify, &ArmPowerBeautify, "GodPowerBeautify", 3, true,
     NET_GP_BEAUTIFY},
    {GOD_POWER_SWAMP, "GodPower_Swamp", &belief_Swamp, &ArmPowerSwamp, "GodPowerSwamp", 4, true, NET_GP_SWAMP},
    {GOD_POWER_FISSURE, "GodPower_Fissure", &belief_Earthquake, &ArmPowerFissure, nullptr, -1, true, NET_GP_NONE},
    {GOD_POWER_METEOR_STRIKE, "GodPower_MeteorStrike", &belief_MeteorStrike, &ArmPowerMeteorStrike, "GodPowerMeteor",
     5, true, NET_GP_METEOR},
    {GOD_POWER_TIDAL_WAVE, "GodPower_TidalWave", &belief_TidalWave, &ArmPowerTidalWave, nullptr, -1, true,
     NET_GP_NONE},
    {GOD_POWER_TORNADO, "GodPower_Tornado", &belief_Tornado, &ArmPowerTornado, nullptr, -1, true, NET_GP_NONE},
    {GOD_POWER_VOLCANO, "GodPower_Volcano", &belief_Volcano, &ArmPowerVolcano, nullptr, -1, true, NET_GP_NONE},
    {GOD_POWER_ARMAGEDDON, "GodPower_Armageddon", &belief_Armageddon, &ArmPowerArmageddon, nullptr, -1, true,
     NET_GP_ARMAGEDDON},
    {GOD_POWER_FINGER_OF_GOD, "GodPower_FingerOfGod", &belief_FingerOfGod, &ArmPowerFingerOfGod,
     "GodPowerFingerOfGod", 6, true, NET_GP_FINGER_LAUNCH},
    // Not on the bar.
    {GOD_POWER_POSSESS, "GodPower_Possess", &belief_Possess, &ArmPowerPossess, nullptr, -1, false, NET_GP_NONE},
    {GOD_POWER_RAISE, "GodPower_Raise", &belief_RaiseLand, &ArmPowerRaise, nullptr, -1, false, NET_GP_NONE},
    {GOD_POWER_LOWER, "GodPower_Lower", &belief_LowerLand, &ArmPowerLower, nullptr, -1, false, NET_GP_NONE},
    {GOD_POWER_SPEED_UP, "GodPower_SpeedUp", &belief_Speedup, &ArmPowerSpeedUp, nullptr, -1, false, NET_GP_NONE},
    {GOD_POWER_FORGE_OF_CLUBS, "GodPower_ForgeOfClubs", &belief_ForgeOfClubs, &ArmPowerForgeOfClubs, nullptr, -1,
     false, NET_GP_NONE},
    {GOD_POWER_FORGE_OF_DAGGERS, "GodPower_ForgeOfDaggers", &belief_ForgeOfDaggers, &ArmPowerForgeOfDaggers,
     nullptr, -1, false, NET_GP_NONE},
    {GOD_POWER_FORGE_OF_SWORDS, "GodPower_ForgeOfSwords", &belief_ForgeOfSwords, &ArmPowerForgeOfSwords, nullptr,
     -1, false, NET_GP_NONE},
    {GOD_POWER_TEMPLE_OF_EXTREME_HEALING, "GodPower_TempleOfExtremeHealing", &belief_TempleOfExtremeHealing,
     &ArmPowerTempleOfExtremeHealing, nullptr, -1, false, NET_GP_NONE},
    {GOD_POWER_RAIN_OF_PURITY, "GodPower_RainOfPurity", &belief_RainOfPurity, &ArmPowerRainOfPurity, nullptr, -1,
     false, NET_GP_NONE},
    {GOD_POWER_MUSIC_OF_WORKING, "GodPower_MusicOfWorking", &belief_MusicOfWorking, &ArmPowerMusicOfWorking,
     nullptr, -1, false, NET_GP_NONE},
    {GOD_POWER_MUSIC_OF_FERTILITY, "GodPower_MusicOfFertility", &belief_MusicOfFertility, &ArmPowerMusicOfFertility,
     nullptr, -1, false, NET_GP_NONE},
    {GOD_POWER_LAND_EXPANSION, "GodPower_LandExpansion", &belief_LandExpansion, &ArmPowerLandExpansion, nullptr, -1,
     false, NET_GP_NONE},
};

// ---- what the views are sized by --------------------------------------------------------------------
// god_powers.cpp checks the rows: each kind 0 .. GOD_POWER_KINDS - 1 once, the bar's rows first, each
// key index 0 .. GOD_POWER_KEY_COUNT - 1 once and with its action name.
constexpr int32_t GOD_POWER_KINDS = static_cast<int32_t>(std::size(GodPowerRows));
constexpr int32_t POWER_BAR_KIND_COUNT = [] {
  int32_t n = 0;
  for (const GodPowerRow& row : GodPowerRows) n += row.onBar ? 1 : 0;
  return n;
}();
constexpr int32_t GOD_POWER_KEY_COUNT = [] {
  int32_t n = 0;
  for (const GodPowerRow& row : GodPowerRows) n += row.keyIndex >= 0 ? 1 : 0;
  return n;
}();

// Where each kind's row is, indexed by kind.
inline constexpr std::array<int8_t, GOD_POWER_KINDS> GodPowerRowIndexOfKind = [] {
  std::array<int8_t, GOD_POWER_KINDS> index{};
  for (size_t i = 0; i < std::size(GodPowerRows); ++i)
    if (GodPowerRows[i].kind >= 0 && GodPowerRows[i].kind < GOD_POWER_KINDS)
      index[GodPowerRows[i].kind] = static_cast<int8_t>(i);
  return index;
}();

// The row of a kind of 0 .. GOD_POWER_KINDS - 1 (callers check the kind first).
constexpr const GodPowerRow& GodPowerRowOf(int32_t kind) { return GodPowerRows[GodPowerRowIndexOfKind[kind]]; }

// The kind of GodPower event a use of the power sends: its row's; NET_GP_NONE for a kind outside
// the table.
constexpr int32_t GodPowerUseKind(int32_t kind) {
  return kind >= 0 && kind < GOD_POWER_KINDS ? GodPowerRowOf(kind).useKind : NET_GP_NONE;
}
