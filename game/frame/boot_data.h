// The boot's data tables: every balance, GUI and world set-up file the game reads at start-up, the
// rows they fill (read directly by the subsystems that own them), the per-mode and per-map tables,
// the missions' "info.csv" settings, the choice of hardware level and the small text files.
// RegisterBootData runs once from the game services' start and registers the tables in their fixed
// order (balance per mode, battle belief, house values, per-map tables and missions, hardware
// levels, disclaimers and quotes); LoadMapTables and UpdateHardwareLevel also run from the frame,
// SelectMapTables from the level start.
//
// Every file lies in the balance folder under "Desktop/" except "config.csv" (balance folder, no
// sub-folder) and "keyboard.txt" (its name alone). On the first run the bundle
// "initialBalance.dat" seeds "received/"; its entries may only name files inside that folder.
//
// Application thread only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "frame/data_tables.h"
#include "frame/world.h"
#include "gui/god_power_table.h"

// ---- capacities -----------------------------------------------------------------------------------
constexpr int GAME_MODES = 3;
constexpr int FOLLOWER_KINDS = 4;  // ordinary, "Redhead", "Beardy", "Champion"
constexpr int FOLLOWER_BALANCE_ROWS = 15;
constexpr int FOLLOWER_BALANCE_VALUES = 28;
constexpr int BATTLE_BELIEF_ROWS = 2;
constexpr int BATTLE_BELIEF_VALUES = 29;
constexpr int HOUSE_VALUE_ROWS = 32;
constexpr int TOOLTIP_ROWS = 7;
constexpr int SHOP_PAGE_ROWS = 4;
constexpr int MIRACLE_ROWS = GOD_POWER_KINDS;  // a "Miracle Data" row a god power
constexpr int TEMPLE_POSITION_ROWS = 64;
constexpr int VILLAGE_LIFE_ROWS = 32;
constexpr int MISSION_NAME_ROWS = 64;
constexpr int MAP_OBJECT_VALUE_ROWS = 32;
constexpr int REWARD_ROWS = 256;
constexpr int SPECIAL_CARD_ROWS = 256;
constexpr int POPULATION_LEVEL_ROWS = 256;
constexpr int COMMANDMENT_INFO_ROWS = 32;
constexpr int TEMPLE_TYPE_ROWS = 64;
constexpr int ERA_ROWS = 32;
constexpr int STORY_EVENT_ROWS = 64;
constexpr int STORY_STEP_ROWS = 128;
constexpr int STORY_MESSAGE_ROWS = 256;
constexpr int SYSTEM_TO_HW_ROWS = 1024;
constexpr int HW_CONTROL_ROWS = 256;
constexpr int FLYBY_ROWS = 64;
constexpr int INFLUENCE_ROWS = 64;
constexpr int CAMERA_INTRO_SETS = 8;
constexpr int CAMERA_INTRO_ROWS = 64;
constexpr int MAP_OBJECT_ROWS = 128;
constexpr int FOLLOWER_TIME_ROWS = 64;
constexpr int PER_MAP_TABLES = 5;
constexpr int TEXT_FILE_SIZE = 4096;  // the disclaimers and the warning
constexpr int QUOTE_LINES = 16;
constexpr int MISSION_REWARD_KINDS = 7;  // kinds 0 to 6; any other becomes 2

// ---- rows of the layout-0 tables ------------------------------------------------------------------
struct HudConfigRow {
  float coreSize, fontSize, mobileSize;
};
struct TooltipRow {
  int32_t id;
  char* text;
};
struct ShopItemRow {
  int32_t powerId, itemId, gemCost, beliefCost;
};
struct ShopPageRow {
  int32_t itemId, imageIndex;
  char* title;
  char* description;
};
struct MiracleRow {
  int32_t id, imageId, altImageId, imageIndex, sortIndex;
  char* title;
  char* altTitle;
  char* activeTitle;
  char* description;
};
struct TemplePositionRow {
  uint32_t type;  // name hash
  int32_t uid, x, y, height;
  float rotation;
  int32_t mission;
  char* title;
  char* desc;
  float timeToBuild;
  uint32_t reward;
};
struct VillageLifeRow {
  uint32_t unlock;
  int32_t maxVillagers;
  float searchRadius, sculptScareRadius, beliefScareRadius, treeScareRadius;
};
struct MissionNameRow {
  int32_t index;
  char* file;
  int32_t missionType;
};
struct MapObjectValueRow {
  int32_t type, xSize, ySize;
  float hitBoxX, hitBoxY, hitBoxZ;
  int32_t belief;
};
struct RewardRow {
  uint32_t unlock;
  char* unlockName;
  uint32_t element[3];
  int32_t elementCount[3];
  uint32_t prerequisite;
  int32_t typeId, subtypeId, canBuy, gemCost, ageAvailable, maxCollectable, cardNum, isRare;
  char* name;
  char* typeName;
  char* description;
  char* unlockHint;
  char* detailedDescription[2];
  char* imagePath;
};
struct SpecialCardRow {
  uint32_t name;
  int32_t gems, belief, followers, type;
  uint32_t extra;  // name hash
};
struct PopulationLevelRow {
  uint32_t unlock;
  int32_t populationLevels;
};
struct CommandmentInfoRow {
  char* type;
  float threshold, priority, usedPriority;
  char* text;
};
struct TempleTypeRow {
  uint32_t type;  // name hash
  float w, h;
  char* name;
  char* description;
  float radius, timeToBuild, effect;
};
struct EraRow {
  char* name;
  char* blurb;
  char* periodName[4];
  char* periodBlurb[4];
};
struct StoryEventRow {
  char* name;
  char* image;
};
struct StoryStepRow {
  float x, y;
  uint32_t challengeType;
  char* age;
  int32_t ageId;
};
struct StoryMessageRow {
  char* sender;
  char* message;
  float interval;
};
struct SystemToHwLevelRow {
  uint32_t hwLevel;  // name hash
  char* os;
  char* deviceClass;
  char* device;
};
struct HardwareControls {
  uint32_t hwLevel;  // name hash
  uint8_t terrainShader, seaShader, houseShadows, treeShadows, followerShadows;
};

// ---- per-mode tables ------------------------------------------------------------------------------
struct FollowerBalanceRow {
  float values[FOLLOWER_BALANCE_VALUES];  // in the order of FollowerBalanceColumns
};
struct BattleBeliefRow {
  float values[BATTLE_BELIEF_VALUES];  // value 4 is filled by no column
};
struct HouseValuesRow {
  int32_t houseRank, baseSize;
  char* houseName;
  int32_t capacity, buildCapacity, enemyCapacity;
  float buildTime;
  int32_t baseSprogUnlock, sprog50, sprog75, sprog100;
  float autoSprog, sprogBeliefScore, sleepModeBeliefModifier, sleepModeBirthRate, beliefModifier,
      beliefMultiplierPerPeepInHouse, birthRate, lifeModifier, maxBelief, minBelief, beliefHeightModifier,
      destructionDeath, weightModifier, beautyRadius, newBuilderContribution, bbHeight, bbWidth;
  int32_t isBirthrateLog, enabled;
  float bubbleMin, bubbleMax, maxHealthTransferPerSecond, enemyHealthTransferMultiplier, healthGainPerSecond;
  int32_t conquerable, destructionBelief, enemyDestructionBelief;
  float lifeAttackMultiplier;
};
extern const char* const FollowerBalanceColumns[FOLLOWER_BALANCE_VALUES];

// ---- per-map tables -------------------------------------------------------------------------------
struct FlybyEffectRow {
  float x, y, z, size;
  int32_t instance;  // the running effect instance + 1, 0 = none
};
struct InfluenceValueRow {
  uint32_t unlock;
  float x, y, radius;
  int32_t forceOn;
};
struct CameraIntroRow {
  float camFocus[3];
  float camPos[3];
  float zoom;
};
struct InitialMapObjectRow {
  uint32_t type;  // name hash
  int32_t x, y;
  float rotation;
  int32_t toBeHit;
  float depth;
  uint32_t cardId;
};
struct FollowerTimeRow {
  int32_t time;
};

struct MapTableSet {
  FlybyEffectRow flyby[FLYBY_ROWS];
  InfluenceValueRow influence[INFLUENCE_ROWS];
  CameraIntroRow cameraIntro[CAMERA_INTRO_SETS][CAMERA_INTRO_ROWS];
  InitialMapObjectRow mapObjects[MAP_OBJECT_ROWS];
  FollowerTimeRow followerTimes[FOLLOWER_TIME_ROWS];
};

// Everything the boot tables fill; zero at start.
struct BootTables {
  HudConfigRow hudConfig[1];
  TooltipRow tooltips[TOOLTIP_ROWS];
  ShopItemRow shopItems[1];
  ShopPageRow shopPages[SHOP_PAGE_ROWS];
  MiracleRow miracles[MIRACLE_ROWS];
  TemplePositionRow templePositions[TEMPLE_POSITION_ROWS];
  int32_t templePositionsLoaded;
  VillageLifeRow villageLife[VILLAGE_LIFE_ROWS];
  MissionNameRow missionNames[MISSION_NAME_ROWS];
  int32_t missionNamesLoaded;
  int32_t missionNameCount;
  MapObjectValueRow mapObjectValues[MAP_OBJECT_VALUE_ROWS];
  FollowerBalanceRow followerBalance[GAME_MODES][FOLLOWER_KINDS][FOLLOWER_BALANCE_ROWS];
  BattleBeliefRow battleBelief[GAME_MODES][BATTLE_BELIEF_ROWS];
  HouseValuesRow houseValues[GAME_MODES][HOUSE_VALUE_ROWS];
  int32_t houseValuesLoaded;
  RewardRow rewards[REWARD_ROWS];
  int32_t rewardsLoaded;
  SpecialCardRow specialCards[SPECIAL_CARD_ROWS];
  PopulationLevelRow populationLevels[POPULATION_LEVEL_ROWS];
  CommandmentInfoRow commandments[COMMANDMENT_INFO_ROWS];
  int32_t commandmentsLoaded;
  TempleTypeRow templeTypes[TEMPLE_TYPE_ROWS];
  int32_t templeTypesLoaded;
  EraRow eras[ERA_ROWS];
  int32_t eraCount;
  StoryEventRow storyEvent;  // every row writes these cells: the last row's values remain
  int32_t storyEventCount;
  StoryStepRow storySteps[STORY_EVENT_ROWS][STORY_STEP_ROWS];
  int32_t storyStepCount[STORY_EVENT_ROWS];
  StoryMessageRow storyMessages[STORY_MESSAGE_ROWS];
  int32_t storyMessageCount;
  SystemToHwLevelRow systemToHwLevel[SYSTEM_TO_HW_ROWS];
  HardwareControls hwControls[HW_CONTROL_ROWS];
  int32_t hardwareTablesLoaded;  // shared by the two hardware tables
  MapTableSet maps[MAP_INFO_COUNT];

  // The texts.
  char disclaimerText[TEXT_FILE_SIZE];
  char disclaimer2Text[TEXT_FILE_SIZE];
  char warningText[TEXT_FILE_SIZE];
  char* quoteLines[QUOTE_LINES];
  char* advancedQuoteLines[QUOTE_LINES];

  // What the current level reads (SelectMapTables).
  FlybyEffectRow* currentFlyby;
  InfluenceValueRow* currentInfluence;
  CameraIntroRow* currentCameraIntro;
  InitialMapObjectRow* currentMapObjects;
  FollowerTimeRow* currentFollowerTimes;
  FollowerBalanceRow* currentFollowerBalance;
  HouseValuesRow* currentHouseValues;
  const HardwareControls* currentHardware;
};
extern BootTables gBootTables;

// The controls used when no hardware row matches: level 0, terrain shader 4, sea shader 2, house
// shadows on.
extern const HardwareControls DefaultHardwareControls;

// ---- the boot -------------------------------------------------------------------------------------
void RegisterBootData();
void LoadMapTables();
void SelectMapTables(int mode);
// Set when the camera intro table has been loaded; the camera takes the flag when it reads the rows.
bool IsCameraIntroLoaded();
void TakeCameraIntroLoaded();
int MissionInfoLineHandler(int lineIndex, const char* line);
void RegisterHardwareTables();
void SelectHardwareLevel();
void UpdateHardwareLevel();
// What world rendering reads for its shader and shadow choices; the default until a level is chosen.
const HardwareControls* CurrentHardwareControls();

// Writes name and the decimal index ("%s%i") into the buffer, cut to its size.
char* FormatIndexedName(char* buffer, size_t size, const char* name, int index);

int AppendDisclaimerLine(int lineIndex, const char* line);
int AppendDisclaimer2Line(int lineIndex, const char* line);
int AppendWarningLine(int lineIndex, const char* line);
int StoreQuoteLine(int lineIndex, const char* line);
int StoreAdvancedQuoteLine(int lineIndex, const char* line);

// First run: seeds "received/" from "initialBalance.dat" unless "received/" exists. Entries whose
// name is absolute, has a drive prefix or a ".." component, or has no zero inside its 256 bytes,
// are reported and skipped; a size beyond the rest of the file ends the unpacking. The number of
// files written.
int UnpackInitialBalance();
