/*
 * Fills the global boot tables from CSV files. Column lists pair each heading with a cell of a
 * row; specTable and RegisterSpecTable turn a list into a registered table, whose index then goes
 * with the file's path to desktopFile or homeWorldFile, and the file's rows land in gBootTables.
 * RegisterBootData runs the groups in a fixed order. That order matters: a table must exist before
 * its file is read, a parent before the tables that name it, and the list of story events before
 * the step files it counts.
 */
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>
#include <type_traits>

#include "frame/boot_data.h"
#include "frame/boot_tables_internal.h"
#include "frame/config_files.h"
#include "frame/data_tables.h"
#include "frame/game_reset.h"
#include "frame/keyboard.h"
#include "frame/loading_screen.h"

// Registration hands out raw addresses inside this object, so it has to stay in place for the
// whole run, which static storage gives. Text cells are plain pointers and stay null until a file
// fills them.
BootTables gBootTables{};

// A name's position is its index in FollowerBalanceRow::values: "Vision radius" fills value 0 and
// "Armageddon" value 6. Moving a name moves the value under every reader of that index. A name
// dropped without lowering FOLLOWER_BALANCE_VALUES would leave a null at the end of the list,
// which registerFollowerBalance would pass on as a column name.
const char* const FollowerBalanceColumns[FOLLOWER_BALANCE_VALUES] = {
    "Vision radius", "Life +/- per s", "Life Cap", "Scorched Land Modifier", "Beautified Land Modifier",
    "Build Abode", "Armageddon", "Empty Plot", "Repair Abode", "Enemy Follower", "Enemy Follower vs",
    "Enemy Champion", "Enemy Abode", "Fire", "Fire of Own tribes  Abode", "Build Temple", "Build Statue",
    "Repair Temple", "Enter temple to equip", "Terrain changed", "Mining Gems", "Explore", "Totem", "Disaster",
    "Wonder", "EnterAbode", "SitLifeThreshold", "SpeedMultiplier"};

namespace {

constexpr char kDesktop[] = "Desktop/";
// Holds any table name, column name or path put together here; the longest, a unique follower's
// balance path, takes well under half of it. snprintf would cut a longer one, and the cut path
// would name another file.
constexpr int kNameSize = 128;
// Six ranks of four columns make 24 values; with the four leading ones and the unfilled one that
// is 29, exactly BATTLE_BELIEF_VALUES. Raising the number of ranks needs the row widened by four
// values each.
constexpr int kBattleBeliefRanks = 6;
constexpr int kBattleBeliefUnfilled = 4;  // the value no column fills

// Indexed by game mode. Mode 0 is the home world, whose tables serve as parents for the other two
// modes.
const char* const kModeFolders[GAME_MODES] = {"Balance", "BattleMode/Balance", "VS/Balance"};
// Indexed by follower kind; the mode number is added straight after the name, so kind 1 in mode 2
// is registered as "Balance Redhead2".
const char* const kFollowerTables[FOLLOWER_KINDS] = {"Balance", "Balance Redhead", "Balance Beardy",
                                                     "Balance Champion"};
// Kind 0 has no folder of its own because it takes the mode's folder from kModeFolders. The other
// three do not depend on the mode, so all three modes read the same file for such a kind.
const char* const kUniqueFollowerFolders[FOLLOWER_KINDS] = {
    nullptr, "Balance/UniqueFollowers/F001_Alpha_RedHead", "Balance/UniqueFollowers/F002_Alpha_Beardy",
    "Balance/UniqueFollowers/F003_Alpha_Knight"};

// Built in place: the tables take 1.7 MB, and assigning a value-initialised temporary may build it
// on the application stack first, which an unoptimised build does, and which is smaller than that.
static_assert(std::is_trivially_destructible_v<BootTables>, "the reset builds over the old tables");
// The empty parentheses value-initialise the object, which sets every count, pointer and cell back
// to zero. Without them the rows would be left without defined values. The address does not
// change, so pointers to the tables still point at them.
void resetBootTables() { new (&gBootTables) BootTables(); }
GAME_RESET_HOOK(BootTables, resetBootTables);


// In this and the lists below, the kind must fit the type of the member it fills, since the cell
// is handed on as a bare address. The headings are the text of the file's columns, so their
// spelling, spaces and letter case belong to the data and not to the code.
const ColumnSpec kHudColumns[] = {COL(HudConfigRow, coreSize, "Core Size", CELL_FLOAT),
                                  COL(HudConfigRow, fontSize, "Font Size", CELL_FLOAT),
                                  COL(HudConfigRow, mobileSize, "Mobile Size", CELL_FLOAT)};
const ColumnSpec kTooltipColumns[] = {COL(TooltipRow, id, "ID", CELL_INT32), COL(TooltipRow, text, "Text", CELL_STRING)};
const ColumnSpec kShopItemColumns[] = {
    COL(ShopItemRow, powerId, "Power_ID", CELL_INT32), COL(ShopItemRow, itemId, "Item ID", CELL_INT32),
    COL(ShopItemRow, gemCost, "Gem Cost", CELL_INT32), COL(ShopItemRow, beliefCost, "Belief Cost", CELL_INT32)};
const ColumnSpec kShopPageColumns[] = {
    COL(ShopPageRow, itemId, "Item ID", CELL_INT32), COL(ShopPageRow, imageIndex, "Image Index", CELL_INT32),
    COL(ShopPageRow, title, "Title", CELL_STRING), COL(ShopPageRow, description, "Description", CELL_STRING)};
const ColumnSpec kMiracleColumns[] = {
    COL(MiracleRow, id, "ID", CELL_INT32),
    COL(MiracleRow, imageId, "Image ID", CELL_INT32),
    COL(MiracleRow, altImageId, "Alt Image ID", CELL_INT32),
    COL(MiracleRow, imageIndex, "Image Index", CELL_INT32),
    COL(MiracleRow, sortIndex, "Sort Index", CELL_INT32),
    COL(MiracleRow, title, "Title", CELL_STRING),
    COL(MiracleRow, altTitle, "Alt Title", CELL_STRING),
    COL(MiracleRow, activeTitle, "Active Title", CELL_STRING),
    COL(MiracleRow, description, "Description", CELL_STRING)};
// Both hash kinds, CELL_NAME_HASH and CELL_HASH, fill a uint32_t, but they are separate kinds: a
// column has to keep the one it has, here the first for the type and the second for the reward.
const ColumnSpec kTemplePositionColumns[] = {
    COL(TemplePositionRow, type, "Type", CELL_NAME_HASH),
    COL(TemplePositionRow, uid, "uID", CELL_INT32),
    COL(TemplePositionRow, x, "x", CELL_INT32),
    COL(TemplePositionRow, y, "y", CELL_INT32),
    COL(TemplePositionRow, height, "height", CELL_INT32),
    COL(TemplePositionRow, rotation, "rotation", CELL_FLOAT),
    COL(TemplePositionRow, mission, "mission", CELL_INT32),
    COL(TemplePositionRow, title, "title", CELL_STRING),
    COL(TemplePositionRow, desc, "desc", CELL_STRING),
    COL(TemplePositionRow, timeToBuild, "timeToBuild", CELL_FLOAT),
    COL(TemplePositionRow, reward, "reward", CELL_HASH)};
const ColumnSpec kVillageLifeColumns[] = {
    COL(VillageLifeRow, unlock, "Unlock", CELL_HASH),
    COL(VillageLifeRow, maxVillagers, "Max Villagers", CELL_INT32),
    COL(VillageLifeRow, searchRadius, "Search Radius", CELL_FLOAT),
    COL(VillageLifeRow, sculptScareRadius, "Sculpt Scare Radius", CELL_FLOAT),
    COL(VillageLifeRow, beliefScareRadius, "Belief Scare Radius", CELL_FLOAT),
    COL(VillageLifeRow, treeScareRadius, "Tree Scare Radius", CELL_FLOAT)};
const ColumnSpec kMissionNameColumns[] = {COL(MissionNameRow, index, "Index", CELL_INT32),
                                          COL(MissionNameRow, file, "File", CELL_STRING),
                                          COL(MissionNameRow, missionType, "Mission Type", CELL_INT32)};
const ColumnSpec kMapObjectValueColumns[] = {
    COL(MapObjectValueRow, type, "Type", CELL_INT32),       COL(MapObjectValueRow, xSize, "xSize", CELL_INT32),
    COL(MapObjectValueRow, ySize, "ySize", CELL_INT32),     COL(MapObjectValueRow, hitBoxX, "hitBoxX", CELL_FLOAT),
    COL(MapObjectValueRow, hitBoxY, "hitBoxY", CELL_FLOAT), COL(MapObjectValueRow, hitBoxZ, "hitBoxZ", CELL_FLOAT),
    COL(MapObjectValueRow, belief, "belief", CELL_INT32)};
// The headings count from 1 and the arrays from 0: "Element 1" and "Element Count 1" fill
// element[0] and elementCount[0], so one index gives an element together with its count.
const ColumnSpec kRewardColumns[] = {
    COL(RewardRow, unlock, "Unlock", CELL_HASH),
    COL(RewardRow, unlockName, "Unlock Name", CELL_STRING),
    COL(RewardRow, element[0], "Element 1", CELL_HASH),
    COL(RewardRow, element[1], "Element 2", CELL_HASH),
    COL(RewardRow, element[2], "Element 3", CELL_HASH),
    COL(RewardRow, elementCount[0], "Element Count 1", CELL_INT32),
    COL(RewardRow, elementCount[1], "Element Count 2", CELL_INT32),
    COL(RewardRow, elementCount[2], "Element Count 3", CELL_INT32),
    COL(RewardRow, prerequisite, "Prerequisite", CELL_HASH),
    COL(RewardRow, typeId, "Type ID", CELL_INT32),
    COL(RewardRow, subtypeId, "Subtype ID", CELL_INT32),
    COL(RewardRow, canBuy, "Can Buy", CELL_INT32),
    COL(RewardRow, gemCost, "Gem Cost", CELL_INT32),
    COL(RewardRow, ageAvailable, "Age Available", CELL_INT32),
    COL(RewardRow, maxCollectable, "Max Collectable", CELL_INT32),
    COL(RewardRow, cardNum, "Card Num", CELL_INT32),
    COL(RewardRow, isRare, "Is Rare", CELL_INT32),
    COL(RewardRow, name, "Name", CELL_STRING),
    COL(RewardRow, typeName, "Type Name", CELL_STRING),
    COL(RewardRow, description, "Description", CELL_STRING),
    COL(RewardRow, unlockHint, "Unlock Hint", CELL_STRING),
    COL(RewardRow, detailedDescription[0], "Detailed Description 1", CELL_STRING),
    COL(RewardRow, detailedDescription[1], "Detailed Description 2", CELL_STRING),
    COL(RewardRow, imagePath, "Image Path", CELL_STRING)};
const ColumnSpec kSpecialCardColumns[] = {
    COL(SpecialCardRow, name, "Name", CELL_HASH),          COL(SpecialCardRow, gems, "Gems", CELL_INT32),
    COL(SpecialCardRow, belief, "Belief", CELL_INT32),     COL(SpecialCardRow, followers, "Followers", CELL_INT32),
    COL(SpecialCardRow, type, "Type", CELL_INT32),         COL(SpecialCardRow, extra, "Extra", CELL_NAME_HASH)};
const ColumnSpec kPopulationLevelColumns[] = {
    COL(PopulationLevelRow, unlock, "Unlock", CELL_HASH),
    COL(PopulationLevelRow, populationLevels, "Population Levels", CELL_INT32)};
const ColumnSpec kCommandmentColumns[] = {
    COL(CommandmentInfoRow, type, "Type", CELL_STRING),
    COL(CommandmentInfoRow, threshold, "Threshold", CELL_FLOAT),
    COL(CommandmentInfoRow, priority, "Priority", CELL_FLOAT),
    COL(CommandmentInfoRow, usedPriority, "UsedPriority", CELL_FLOAT),
    COL(CommandmentInfoRow, text, "Text", CELL_STRING)};
const ColumnSpec kTempleTypeColumns[] = {
    COL(TempleTypeRow, type, "Type", CELL_NAME_HASH),     COL(TempleTypeRow, w, "w", CELL_FLOAT),
    COL(TempleTypeRow, h, "h", CELL_FLOAT),               COL(TempleTypeRow, name, "name", CELL_STRING),
    COL(TempleTypeRow, description, "description", CELL_STRING), COL(TempleTypeRow, radius, "radius", CELL_FLOAT),
    COL(TempleTypeRow, timeToBuild, "timeToBuild", CELL_FLOAT),  COL(TempleTypeRow, effect, "effect", CELL_FLOAT)};
// As with the rewards, "Period Name 1" fills periodName[0], and the blurb of the same period has
// the same index in periodBlurb.
const ColumnSpec kEraColumns[] = {
    COL(EraRow, name, "Name", CELL_STRING),
    COL(EraRow, blurb, "Blurb", CELL_STRING),
    COL(EraRow, periodName[0], "Period Name 1", CELL_STRING),
    COL(EraRow, periodName[1], "Period Name 2", CELL_STRING),
    COL(EraRow, periodName[2], "Period Name 3", CELL_STRING),
    COL(EraRow, periodName[3], "Period Name 4", CELL_STRING),
    COL(EraRow, periodBlurb[0], "Period Blurb 1", CELL_STRING),
    COL(EraRow, periodBlurb[1], "Period Blurb 2", CELL_STRING),
    COL(EraRow, periodBlurb[2], "Period Blurb 3", CELL_STRING),
    COL(EraRow, periodBlurb[3], "Period Blurb 4", CELL_STRING)};
const ColumnSpec kStoryEventColumns[] = {COL(StoryEventRow, name, "Name", CELL_STRING),
                                         COL(StoryEventRow, image, "Image", CELL_STRING)};
const ColumnSpec kStoryStepColumns[] = {
    COL(StoryStepRow, x, "x", CELL_FLOAT), COL(StoryStepRow, y, "y", CELL_FLOAT),
    COL(StoryStepRow, challengeType, "challenge type", CELL_HASH), COL(StoryStepRow, age, "age", CELL_STRING),
    COL(StoryStepRow, ageId, "ageID", CELL_INT32)};
const ColumnSpec kStoryMessageColumns[] = {COL(StoryMessageRow, sender, "Sender", CELL_STRING),
                                           COL(StoryMessageRow, message, "Message", CELL_STRING),
                                           COL(StoryMessageRow, interval, "Interval", CELL_FLOAT)};
// One list serves the house tables of all three modes, so a column added here is looked for in
// each mode's file. A new column also needs its member in HouseValuesRow.
const ColumnSpec kHouseValueColumns[] = {
    COL(HouseValuesRow, houseRank, "House Rank", CELL_INT32),
    COL(HouseValuesRow, baseSize, "Base size", CELL_INT32),
    COL(HouseValuesRow, houseName, "House Name", CELL_STRING),
    COL(HouseValuesRow, capacity, "Capacity", CELL_INT32),
    COL(HouseValuesRow, buildCapacity, "Build Capacity", CELL_INT32),
    COL(HouseValuesRow, enemyCapacity, "Enemy Capacity", CELL_INT32),
    COL(HouseValuesRow, buildTime, "Build Time", CELL_FLOAT),
    COL(HouseValuesRow, baseSprogUnlock, "Base Sprog Unlock", CELL_INT32),
    COL(HouseValuesRow, sprog50, "50% Sprog", CELL_INT32),
    COL(HouseValuesRow, sprog75, "75% Sprog", CELL_INT32),
    COL(HouseValuesRow, sprog100, "100% Sprog", CELL_INT32),
    COL(HouseValuesRow, autoSprog, "Auto Sprog", CELL_FLOAT),
    COL(HouseValuesRow, sprogBeliefScore, "Sprog Belief Score", CELL_FLOAT),
    COL(HouseValuesRow, sleepModeBeliefModifier, "Sleep Mode Belief Modifier", CELL_FLOAT),
    COL(HouseValuesRow, sleepModeBirthRate, "Sleep Mode Birth Rate", CELL_FLOAT),
    COL(HouseValuesRow, beliefModifier, "Belief Modifier", CELL_FLOAT),
    COL(HouseValuesRow, beliefMultiplierPerPeepInHouse, "Belief Multiplier Per Peep In House", CELL_FLOAT),
    COL(HouseValuesRow, birthRate, "Birth Rate", CELL_FLOAT),
    COL(HouseValuesRow, lifeModifier, "Life Modifier", CELL_FLOAT),
    COL(HouseValuesRow, maxBelief, "Max Belief", CELL_FLOAT),
    COL(HouseValuesRow, minBelief, "Min Belief", CELL_FLOAT),
    COL(HouseValuesRow, beliefHeightModifier, "Belief Height Modifier", CELL_FLOAT),
    COL(HouseValuesRow, destructionDeath, "Destruction Death %", CELL_FLOAT),
    COL(HouseValuesRow, weightModifier, "Weight Modifier", CELL_FLOAT),
    COL(HouseValuesRow, beautyRadius, "Beauty Radius", CELL_FLOAT),
    COL(HouseValuesRow, newBuilderContribution, "New builder contribution", CELL_FLOAT),
    COL(HouseValuesRow, bbHeight, "bbHeight", CELL_FLOAT),
    COL(HouseValuesRow, bbWidth, "bbWidth", CELL_FLOAT),
    COL(HouseValuesRow, isBirthrateLog, "Is Birthrate Log", CELL_INT32),
    COL(HouseValuesRow, enabled, "Enabled", CELL_INT32),
    COL(HouseValuesRow, bubbleMin, "BubbleMin", CELL_FLOAT),
    COL(HouseValuesRow, bubbleMax, "BubbleMax", CELL_FLOAT),
    COL(HouseValuesRow, maxHealthTransferPerSecond, "MaxHealthTransferPerSecond", CELL_FLOAT),
    COL(HouseValuesRow, enemyHealthTransferMultiplier, "EnemyHealthTransferMultiplier", CELL_FLOAT),
    COL(HouseValuesRow, healthGainPerSecond, "HealthGainPerSecond", CELL_FLOAT),
    COL(HouseValuesRow, conquerable, "Conquerable", CELL_INT32),
    COL(HouseValuesRow, destructionBelief, "DestructionBelief", CELL_INT32),
    COL(HouseValuesRow, enemyDestructionBelief, "EnemyDestructionBelief", CELL_INT32),
    COL(HouseValuesRow, lifeAttackMultiplier, "LifeAttackMultiplier", CELL_FLOAT)};


// The column count is deduced from the array, so it cannot drift from the list when a column is
// added. The result is the table's index, ready to go to a file registration. The loaded flag and
// the row count stay null for tables that have no such field to fill.
template <size_t N>
int specTable(const char* name, void* rows, size_t stride, int capacity, const ColumnSpec (&columns)[N],
              int32_t* loaded = nullptr, int32_t* rowCount = nullptr) {
  return RegisterSpecTable(name, rows, stride, capacity, columns, static_cast<int>(N), loaded, TABLE_LAYOUT_RECORDS,
                           rowCount);
}

// There is no line handler, because the rows go into the table whose index is given. The last
// argument, 0, leaves the player's retry question allowed. A parent of -1 means the table has
// none.
int desktopFile(const char* name, int table, int parent) {
  return RegisterConfigFileWithRetry(name, kDesktop, table, nullptr, parent, 0);
}

// The home world's balance tables: without their rows its rules are zeros.
int homeWorldFile(const char* name, int table, int parent) {
  return RegisterRequiredTableFile(name, kDesktop, table, parent);
}

void registerTextFiles() {
  gBootTables.disclaimerText[0] = 0;
  gBootTables.warningText[0] = 0;
  // These files fill no table, hence the index -1; each line goes to a handler instead. The final
  // 1 is noDialog: a text that cannot be read must not stop the boot with a question to the
  // player.
  RegisterConfigFileWithRetry("GUI/disclaimer.txt", kDesktop, -1, &AppendDisclaimerLine, -1, 1);
  RegisterConfigFileWithRetry("GUI/disclaimer2.txt", kDesktop, -1, &AppendDisclaimer2Line, -1, 1);
  RegisterConfigFileWithRetry("GUI/warning.txt", kDesktop, -1, &AppendWarningLine, -1, 1);
  // The quotes are registered directly, without the retry, so a missing file costs one attempt and
  // the boot goes on.
  RegisterConfigFile("GUI/qotd.txt", kDesktop, -1, &StoreQuoteLine, -1);
  RegisterConfigFile("GUI/qotdAdvanced.txt", kDesktop, -1, &StoreAdvancedQuoteLine, -1);
}

// In each call the inner specTable is an argument and so finishes first: the table and its columns
// are in place before the file is opened to fill them.
void registerGuiAndWorldTables() {
  BootTables& b = gBootTables;
  // A capacity of one row: the HUD settings are a single record, read as hudConfig[0].
  desktopFile("GUI/hud.csv", specTable("Hud Config", b.hudConfig, sizeof(HudConfigRow), 1, kHudColumns), -1);
  desktopFile("GUI/Tooltips.csv",
              specTable("Tooltips", b.tooltips, sizeof(TooltipRow), TOOLTIP_ROWS, kTooltipColumns), -1);
  desktopFile("GUI/shopItemData.csv",
              specTable("Shop Item Data", b.shopItems, sizeof(ShopItemRow), 1, kShopItemColumns), -1);
  desktopFile("GUI/shopPageData.csv",
              specTable("Shop Page Contents", b.shopPages, sizeof(ShopPageRow), SHOP_PAGE_ROWS, kShopPageColumns), -1);
  desktopFile("GUI/miracleData.csv",
              specTable("Miracle Data", b.miracles, sizeof(MiracleRow), MIRACLE_ROWS, kMiracleColumns), -1);
  desktopFile("InitialWorldSetup/templePositions.csv",
              specTable("Temple Positions", b.templePositions, sizeof(TemplePositionRow), TEMPLE_POSITION_ROWS,
                        kTemplePositionColumns, &b.templePositionsLoaded),
              -1);
  desktopFile("InitialWorldSetup/villageLife.csv",
              specTable("VillageLife", b.villageLife, sizeof(VillageLifeRow), VILLAGE_LIFE_ROWS, kVillageLifeColumns),
              -1);
  // Besides the loaded flag this table hands over a row count, so readers can tell how many of the
  // 64 rows are in use.
  desktopFile("InitialWorldSetup/missionNames.csv",
              specTable("MissionNames", b.missionNames, sizeof(MissionNameRow), MISSION_NAME_ROWS, kMissionNameColumns,
                        &b.missionNamesLoaded, &b.missionNameCount),
              -1);
}

// Registers twelve tables, four follower kinds in each of three modes. The columns come from
// FollowerBalanceColumns and not from a spec list, as each value is a float in one array.
void registerFollowerBalance() {
  // The table index of each mode's ordinary followers, kept as a parent for later tables. Kind 0
  // comes first in the inner loop, so the entry is set before kinds 1 to 3 of that mode ask for
  // it.
  int ordinary[GAME_MODES] = {};
  char name[kNameSize];
  char path[kNameSize];
  for (int m = 0; m < GAME_MODES; ++m) {
    for (int k = 0; k < FOLLOWER_KINDS; ++k) {
      FormatIndexedName(name, sizeof name, kFollowerTables[k], m);
      const int t = RegisterTable(name, sizeof(FollowerBalanceRow), FOLLOWER_BALANCE_ROWS, FOLLOWER_BALANCE_VALUES,
                                  nullptr, TABLE_LAYOUT_COLUMNS, nullptr);
      FollowerBalanceRow* rows = gBootTables.followerBalance[m][k];
      // Only the cell in the first row is given for each column; the stride passed above, the size
      // of a whole row, is what leads from there to the other rows.
      for (int v = 0; v < FOLLOWER_BALANCE_VALUES; ++v)
        AddTableColumn(t, FollowerBalanceColumns[v], &rows[0].values[v], CELL_FLOAT);
      // Mode 1 with kind 0 gives "BattleMode/Balance/balance.csv"; kind 2 gives
      // "Balance/UniqueFollowers/F002_Alpha_Beardy/balance.csv" in any mode.
      std::snprintf(path, sizeof path, "%s/balance.csv", k == 0 ? kModeFolders[m] : kUniqueFollowerFolders[k]);
      // The parents form two levels. Mode 0, kind 0 has none; kind 0 of modes 1 and 2 hangs on the
      // home world's table; a unique kind hangs on the ordinary table of its own mode. So mode 2,
      // kind 3 has ordinary[2] as its parent, and that one has ordinary[0].
      int parent = -1;
      if (k == 0 && m > 0) parent = ordinary[0];
      if (k > 0) parent = ordinary[m];
      if (k == 0) ordinary[m] = t;
      (m == 0 && k == 0 ? homeWorldFile : desktopFile)(path, t, parent);
    }
  }
}

// Registers one table a mode, with the value index counted by hand: four leading columns, one gap,
// then four columns for each rank.
void registerBattleBelief() {
  int first = -1;
  char name[kNameSize];
  char path[kNameSize];
  static const char* const kLeading[] = {"Follower Win", "Follower Lose", "Champion Win", "Champion Lose"};
  static const char* const kRankForms[] = {"Rank %i Convert Win", "Rank %i Destroy Lose", "Rank %i Convert Lose",
                                           "Rank %i Destroy Win"};
  for (int m = 0; m < GAME_MODES; ++m) {
    FormatIndexedName(name, sizeof name, "Battle Belief Score", m);
    const int t = RegisterTable(name, sizeof(BattleBeliefRow), BATTLE_BELIEF_ROWS, BATTLE_BELIEF_VALUES, nullptr,
                                TABLE_LAYOUT_COLUMNS, nullptr);
    float* values = gBootTables.battleBelief[m][0].values;
    int v = 0;
    for (const char* column : kLeading) AddTableColumn(t, column, &values[v++], CELL_FLOAT);
    // The leading columns have used values 0 to 3, and this steps over value 4. Rank r then starts
    // at 5 + (r - 1) * 4: rank 1 fills 5 to 8 and rank 6 fills 25 to 28, the last values of the
    // row. The order of kRankForms decides which of the four is which.
    v = kBattleBeliefUnfilled + 1;
    for (int r = 1; r <= kBattleBeliefRanks; ++r) {
      for (const char* form : kRankForms) {
        char column[kNameSize];
        std::snprintf(column, sizeof column, form, r);
        AddTableColumn(t, column, &values[v++], CELL_FLOAT);
      }
    }
    // Has to come before the file is registered, since mode 0 already passes this index as its
    // parent; modes 1 and 2 pass the same one.
    if (m == 0) first = t;
    std::snprintf(path, sizeof path, "%s/battleBeliefScores.csv", kModeFolders[m]);
    // The home world's table is its own parent: an empty cell keeps the value it has.
    (m == 0 ? homeWorldFile : desktopFile)(path, t, first);
  }
}

// Modes 1 and 2 take the home world's table as parent. Unlike the battle belief, mode 0 has no
// parent here, not even itself.
void registerHouseValues() {
  int first = -1;
  char name[kNameSize];
  char path[kNameSize];
  for (int m = 0; m < GAME_MODES; ++m) {
    FormatIndexedName(name, sizeof name, "House Values", m);
    // All three modes share one loaded flag, so it cannot tell which mode's table was read.
    const int t = specTable(name, gBootTables.houseValues[m], sizeof(HouseValuesRow), HOUSE_VALUE_ROWS,
                            kHouseValueColumns, &gBootTables.houseValuesLoaded);
    if (m == 0) first = t;
    std::snprintf(path, sizeof path, "%s/HouseValues.csv", kModeFolders[m]);
    (m == 0 ? homeWorldFile : desktopFile)(path, t, m == 0 ? -1 : first);
  }
}

// Works in three stages, each driven by what the one before has read: the events give the number
// of step files, and the steps of an event give the number of message files. This relies on a
// registration reading its file before it returns.
void registerStory() {
  BootTables& b = gBootTables;
  // A row stride of 0: every row writes the same cells, and the row count says how many events
  // there are.
  desktopFile("Balance/Story/storyEventDetails.csv",
              specTable("Story Events", &b.storyEvent, 0, STORY_EVENT_ROWS, kStoryEventColumns, nullptr,
                        &b.storyEventCount),
              -1);
  char name[kNameSize];
  char path[kNameSize];
  // Keeps e - 1 inside storySteps and storyStepCount, whatever count the event file leaves. With
  // no events read the count is 0 and neither step nor message files are asked for.
  const int events = b.storyEventCount < STORY_EVENT_ROWS ? b.storyEventCount : STORY_EVENT_ROWS;
  for (int e = 1; e <= events; ++e) {
    std::snprintf(name, sizeof name, "Story Steps %d", e);
    // The number is padded to three digits: event 7 reads "storyEventSteps007.csv". The message
    // files below are not padded.
    std::snprintf(path, sizeof path, "Balance/Story/storyEventSteps%3.3d.csv", e);
    desktopFile(path,
                specTable(name, b.storySteps[e - 1], sizeof(StoryStepRow), STORY_STEP_ROWS, kStoryStepColumns,
                          nullptr, &b.storyStepCount[e - 1]),
                -1);
    // Message files are numbered by step alone, so step 2 of any event reads "storyLevel2.csv".
    // Every one of them fills the same storyMessages rows and the same count, and a later file
    // writes over the rows of an earlier one.
    for (int n = 1; n <= b.storyStepCount[e - 1]; ++n) {
      std::snprintf(name, sizeof name, "Story Messages Level %d", n);
      std::snprintf(path, sizeof path, "Balance/Story/storyLevel%d.csv", n);
      desktopFile(path,
                  specTable(name, b.storyMessages, sizeof(StoryMessageRow), STORY_MESSAGE_ROWS, kStoryMessageColumns,
                            nullptr, &b.storyMessageCount),
                  -1);
    }
  }
}

// The five balance files here are required ones; the era texts are not and go through the ordinary
// registration. Only some of the tables have a loaded flag, so the others give their readers no
// such sign.
void registerCardTables() {
  BootTables& b = gBootTables;
  homeWorldFile("Balance/cards.csv",
              specTable("Rewards Table", b.rewards, sizeof(RewardRow), REWARD_ROWS, kRewardColumns, &b.rewardsLoaded),
              -1);
  homeWorldFile("Balance/specialCards.csv",
              specTable("Special Cards Table", b.specialCards, sizeof(SpecialCardRow), SPECIAL_CARD_ROWS,
                        kSpecialCardColumns),
              -1);
  homeWorldFile("Balance/populationLevels.csv",
              specTable("Population Levels Table", b.populationLevels, sizeof(PopulationLevelRow),
                        POPULATION_LEVEL_ROWS, kPopulationLevelColumns),
              -1);
  homeWorldFile("Balance/commandmentsInfo.csv",
              specTable("Commandments Info", b.commandments, sizeof(CommandmentInfoRow), COMMANDMENT_INFO_ROWS,
                        kCommandmentColumns, &b.commandmentsLoaded),
              -1);
  homeWorldFile("Balance/templeTypes.csv",
              specTable("Temple Types", b.templeTypes, sizeof(TempleTypeRow), TEMPLE_TYPE_ROWS, kTempleTypeColumns,
                        &b.templeTypesLoaded),
              -1);
  desktopFile("InitialWorldSetup/eraData.csv",
              specTable("Era Data Table", b.eras, sizeof(EraRow), ERA_ROWS, kEraColumns, nullptr, &b.eraCount), -1);
}

}  // namespace

// Turns each column's byte offset into the address of that cell in the first row: fontSize, the
// second float of HudConfigRow, lies at rows + 4. The cast to bytes is needed because offsets
// count bytes. A stride of 0 is accepted and used for the story events, whose rows all share one
// set of cells.
int RegisterSpecTable(const char* name, void* rows, size_t stride, int capacity, const ColumnSpec* columns, int count,
                      int32_t* loaded, int layout, int32_t* rowCount) {
  const int t = RegisterTable(name, static_cast<int>(stride), capacity, count, loaded, layout, rowCount);
  for (int c = 0; c < count; ++c)
    AddTableColumn(t, columns[c].name, static_cast<uint8_t*>(rows) + columns[c].offset, columns[c].kind);
  return t;
}

// "House Values" with index 2 becomes "House Values2", with no space between. A null name leaves
// the number alone. The result is terminated even when cut, provided size is not 0, and it is the
// caller's own buffer.
char* FormatIndexedName(char* buffer, size_t size, const char* name, int index) {
  std::snprintf(buffer, size, "%s%i", name ? name : "", index);
  return buffer;
}

void RegisterBootData() {
  // Comes first, as the reads that follow take time and may ask the player to retry; the screen's
  // textures are released only after the last registration.
  DrawLoadingScreen();
  // Has to run before the first file is registered, so that on a first run the seeded files are
  // there when the reading starts.
  UnpackInitialBalance();

  RegisterConfigFileWithRetry("config.csv", nullptr, -1, &ConstantFileLineHandler, -1, 0);
  // The parent is whichever file was registered last, here "config.csv". A registration put
  // between these two calls would silently become the parent instead.
  RegisterConfigFileWithRetry("Balance/config.csv", kDesktop, -1, &ConstantFileLineHandler, GetLastConfigFileIndex(),
                              0);

  // The key bindings are read from their name alone.
  SetUseBalanceFolder(0);
  RegisterConfigFile("keyboard.txt", nullptr, -1, &OnKeyboardFileLine, -1);
  // Only makes sense once the lines of the key file have been handled, since before that every
  // binding would count as missing.
  ReportMissingKeyBindings();
  // Must be set back before anything else is registered: the files below are all looked for in the
  // balance folder.
  SetUseBalanceFolder(1);

  registerTextFiles();
  registerGuiAndWorldTables();

  ClearMapInfo();
  LoadMapTables();
  // The start is on map 0: the two indices and the pointers to the current tables are set together
  // so that they agree, and after LoadMapTables, so the rows pointed at have been through their
  // loading.
  G->currentTablesMap = 0;
  G->missionMap = 0;
  PointAtMapTables(0, 0);

  desktopFile("Assets/map_object_values.csv",
              specTable("Map Object Values", gBootTables.mapObjectValues, sizeof(MapObjectValueRow),
                        MAP_OBJECT_VALUE_ROWS, kMapObjectValueColumns),
              -1);
  registerFollowerBalance();
  registerBattleBelief();
  registerHouseValues();
  registerCardTables();
  registerStory();
  RegisterHardwareTables();
  ReleaseLoadingScreenTextures();
}
