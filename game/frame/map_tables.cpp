/*
 * Registers five CSV tables for a map, reads a mission's info.csv into its MapInfo and points the
 * game's current-table pointers at one map's set. LoadMapTables walks the maps and hands each
 * info.csv to MissionInfoLineHandler, which learns the map it writes to from G->currentTablesMap,
 * so that field must be set before the file is read. SelectMapTables then picks the map from the
 * game mode, and PointAtMapTables switches the pointers in gBootTables. The mission name rows must
 * be in place before LoadMapTables, since a mission without a row or a folder is skipped.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frame/boot_data.h"
#include "frame/boot_tables_internal.h"
#include "frame/config_files.h"
#include "frame/data_tables.h"
#include "frame/game_log.h"
#include "frame/hashes.h"
#include "terrain/influence_areas.h"
#include "frame/loading_screen.h"
#include "frame/svc_settlements.h"
#include "qxcrt/qxcrt.h"

namespace {

constexpr char kDesktop[] = "Desktop/";
constexpr char kHomeFolder[] = "/InitialWorldSetup";
constexpr int kPathSize = 320;
constexpr int kNameSize = 64;
constexpr int kGodPowerBits = 32;
// Bounds the number of list entries read, whereas kGodPowerBits bounds the value of each entry.
constexpr int kGodPowerValuesMax = 31;  // values taken from one list

// Indexed by difficulty: the position of a prefix is the bit it sets in a line's mask.
const char* const kDifficultyPrefixes[DIFFICULTY_COUNT] = {"easy:", "medium:", "hard:"};

// The lengths of these column arrays are passed as plain numbers in registerMapTables (4, 5, 7 and
// 1), so adding or removing a column means changing the number there too.
const ColumnSpec kFlybyColumns[] = {COL(FlybyEffectRow, x, "x", CELL_FLOAT), COL(FlybyEffectRow, y, "y", CELL_FLOAT),
                                    COL(FlybyEffectRow, z, "z", CELL_FLOAT),
                                    COL(FlybyEffectRow, size, "size", CELL_FLOAT)};
const ColumnSpec kInfluenceColumns[] = {
    COL(InfluenceValueRow, unlock, "Unlock", CELL_HASH), COL(InfluenceValueRow, x, "x", CELL_FLOAT),
    COL(InfluenceValueRow, y, "y", CELL_FLOAT), COL(InfluenceValueRow, radius, "radius", CELL_FLOAT),
    COL(InfluenceValueRow, forceOn, "forceOn", CELL_INT32)};
const ColumnSpec kMapObjectColumns[] = {
    COL(InitialMapObjectRow, type, "Type", CELL_NAME_HASH),   COL(InitialMapObjectRow, x, "x", CELL_INT32),
    COL(InitialMapObjectRow, y, "y", CELL_INT32),             COL(InitialMapObjectRow, rotation, "rotation", CELL_FLOAT),
    COL(InitialMapObjectRow, toBeHit, "To Be Hit", CELL_INT32), COL(InitialMapObjectRow, depth, "Depth", CELL_FLOAT),
    COL(InitialMapObjectRow, cardId, "CardID", CELL_HASH)};
const ColumnSpec kFollowerTimeColumns[] = {COL(FollowerTimeRow, time, "time", CELL_INT32)};

// The per-map tables in their registration order: table name, file name after the map's folder.
struct MapTableName {
  const char* table;
  const char* file;
};
// The order is fixed: registerMapTables uses the positions 0 to 4 by number, and LoadMapTables
// pairs entry k with table firstTable + k.
const MapTableName kMapTables[PER_MAP_TABLES] = {{"InitialFlybyEffects", "InitialFlybyEffects.csv"},
                                                 {"Influence Values", "influence_areas.csv"},
                                                 {"Camera Intro Movement", "cameraIntroPositions.csv"},
                                                 {"Initial Map Objects", "initialMapObjects.csv"},
                                                 {"Initial Follower Times", "initialFollowerTimes.csv"}};

// Load flags whose addresses go to the table registration, so they need to outlive it; hence a
// global.
struct MapTablesState {
  int32_t influenceLoaded;
  int32_t cameraIntroLoaded;
};
MapTablesState g_maps{};

// A decimal integer of a data line; out of range it keeps its low 32 bits rather than being undefined.
int readInt(const char* text) { return static_cast<int32_t>(static_cast<uint32_t>(std::strtoll(text, nullptr, 10))); }

// An index out of range becomes 0, not the nearest end: 7 with a count of 5 gives 0, not 4.
int clampIndex(int value, int count) { return value >= 0 && value < count ? value : 0; }

// One table covers all the camera sets side by side, with seven columns for each set. A column is
// bound to its cell in row 0 of the set, and the row size given is that of a single
// CameraIntroRow. Column "xCamFocus_2" therefore starts at cameraIntro[1][0].camFocus[0].
int registerCameraTable(MapTableSet& set) {
  const int t = RegisterTable(kMapTables[2].table, sizeof(CameraIntroRow), CAMERA_INTRO_ROWS, CAMERA_INTRO_SETS * 7,
                              &g_maps.cameraIntroLoaded, TABLE_LAYOUT_RECORDS, nullptr);
  static const char* const kForms[] = {"xCamFocus_%d", "yCamFocus_%d", "zCamFocus_%d", "xCamPos_%d",
                                       "yCamPos_%d",   "zCamPos_%d",   "zoom_%d"};
  for (int n = 1; n <= CAMERA_INTRO_SETS; ++n) {
    CameraIntroRow& row = set.cameraIntro[n - 1][0];
    // Must stay in the same order as kForms, as the two are paired by position.
    float* cells[] = {&row.camFocus[0], &row.camFocus[1], &row.camFocus[2], &row.camPos[0],
                      &row.camPos[1],   &row.camPos[2],   &row.zoom};
    for (int c = 0; c < 7; ++c) {
      char name[kNameSize];
      std::snprintf(name, sizeof name, kForms[c], n);
      AddTableColumn(t, name, cells[c], CELL_FLOAT);
    }
  }
  return t;
}

void mapFilePath(char* path, size_t size, const char* folder, const char* file) {
  std::snprintf(path, size, "%s/%s", folder, file);
}

// Registers the map's five tables, consecutive, each with its file, and its unlocks file.
void registerMapTables(MapInfo& info, int map, const char* folder) {
  MapTableSet& set = gBootTables.maps[map];
  int tables[PER_MAP_TABLES];
  tables[0] = RegisterSpecTable(kMapTables[0].table, set.flyby, sizeof(FlybyEffectRow), FLYBY_ROWS, kFlybyColumns, 4,
                                nullptr, TABLE_LAYOUT_RECORDS, nullptr);
  tables[1] = RegisterSpecTable(kMapTables[1].table, set.influence, sizeof(InfluenceValueRow), INFLUENCE_ROWS,
                                kInfluenceColumns, 5, &g_maps.influenceLoaded, TABLE_LAYOUT_RECORDS, nullptr);
  tables[2] = registerCameraTable(set);
  tables[3] = RegisterSpecTable(kMapTables[3].table, set.mapObjects, sizeof(InitialMapObjectRow), MAP_OBJECT_ROWS,
                                kMapObjectColumns, 7, nullptr, TABLE_LAYOUT_RECORDS, nullptr);
  tables[4] = RegisterSpecTable(kMapTables[4].table, set.followerTimes, sizeof(FollowerTimeRow), FOLLOWER_TIME_ROWS,
                                kFollowerTimeColumns, 1, nullptr, TABLE_LAYOUT_RECORDS, nullptr);
  // Only the first number is kept; the others are found by adding 1 to 4, which is why nothing
  // else may be registered between these five. LoadMapTables takes 0 here to mean "not registered
  // yet".
  info.firstTable = tables[0];
  char path[kPathSize];
  for (int k = 0; k < PER_MAP_TABLES; ++k) {
    mapFilePath(path, sizeof path, folder, kMapTables[k].file);
    RegisterConfigFileWithRetry(path, kDesktop, tables[k], nullptr, -1, 0);
  }
  // Map 0 has its unlocks in the balance folder instead of its own.
  if (map == 0)
    std::snprintf(path, sizeof path, "Balance/unlocks.csv");
  else
    mapFilePath(path, sizeof path, folder, "unlocks.csv");
  // Unlike the files above, this one has no table (-1) and goes line by line to a handler.
  RegisterConfigFileWithRetry(path, kDesktop, -1, &UnlocksLineHandler, -1, 0);
}

// With duplicate indices the first row wins; null when no row has the index.
const MissionNameRow* findMission(int index) {
  for (const MissionNameRow& row : gBootTables.missionNames)
    if (row.index == index) return &row;
  return nullptr;
}

// ---- mission info lines ---------------------------------------------------------------------------

// The text after the key up to the next comma or the line end, cut to the buffer.
void copyField(char* out, size_t size, const char* value) {
  const size_t length = std::strcspn(value, ",\r\n");
  // Leaves room for the terminator: an 80-character field in a 64-byte buffer keeps 63 characters.
  const size_t taken = length < size ? length : size - 1;
  std::memcpy(out, value, taken);
  out[taken] = 0;
}

char* keepField(const char* value) { return KeepTextCopy(value, std::strcspn(value, ",\r\n")); }

// The bits of a list of god powers; only 0 to 31 name a power.
uint32_t godPowerBits(const char* value) {
  // Reads numbers separated by commas, with blanks allowed around them. "1, 3,40" sets bits 1 and
  // 3 (0xA) and passes over 40. Base 0 means that "0x10" is read as 16 and "010" as 8.
  uint32_t bits = 0;
  const char* p = value;
  for (int taken = 0; taken < kGodPowerValuesMax && *p; ++taken) {
    char* end = nullptr;
    const long power = std::strtol(p, &end, 0);
    // No digits here, as after a trailing comma: the list ends and the bits found so far stand.
    if (end == p) break;
    if (power >= 0 && power < kGodPowerBits) bits |= 1u << power;
    p = end;
    p += std::strspn(p, " \t");
    if (*p != ',') break;
    ++p;
  }
  return bits;
}

// Appends at the tail, so the overrides stay in the order of their lines. When no block can be had
// the line is dropped and the list is unchanged.
void appendOverride(MissionOverride** list, const char* text) {
  auto* entry = static_cast<MissionOverride*>(KeepBlock(sizeof(MissionOverride)));
  if (!entry) return;
  entry->text = KeepText(text);
  while (*list) list = &(*list)->next;
  *list = entry;
}

// A case-sensitive prefix test; value is written only on a match.
bool hasKey(const char* text, const char* key, const char** value) {
  const size_t length = std::strlen(key);
  if (std::strncmp(text, key, length) != 0) return false;
  *value = text + length;
  return true;
}

// Keys with a number 1 to 4 in them ("Reward %d ID,"); the number's index, or -1.
int numberedKey(const char* text, const char* form, const char** value) {
  // Builds and tries each spelling in turn. For "Reward 3 ID,1" the third try matches, the result
  // is 2 and value points at "1".
  char key[kNameSize];
  for (int n = 1; n <= MISSION_REWARDS; ++n) {
    std::snprintf(key, sizeof key, form, n);
    if (hasKey(text, key, value)) return n - 1;
  }
  return -1;
}

// Applies a per-difficulty line to each difficulty of the mask.
template <typename Apply>
void forDifficulties(int mask, Apply apply) {
  // Bit d stands for difficulty d: mask 5 applies to 0 and 2.
  for (int d = 0; d < DIFFICULTY_COUNT; ++d)
    if (mask & (1 << d)) apply(d);
}

// Returns true when the line was one of the numbered keys and has been applied, which ends the
// handler's chain of tests; false lets the later keys be tried.
bool handleNumberedKeys(MapInfo& info, int mask, const char* text) {
  const char* value = nullptr;
  int n = numberedKey(text, "Reward %d threshold,", &value);
  if (n >= 0) {
    const int threshold = readInt(value);
    forDifficulties(mask, [&](int d) { info.rewards[d][n].threshold = threshold; });
    return true;
  }
  if ((n = numberedKey(text, "PowerDescription%d,", &value)) >= 0) {
    // keepField runs once per difficulty, so each has its own copy of the text.
    forDifficulties(mask, [&](int d) { info.powerDescription[d][n] = keepField(value); });
    return true;
  }
  if ((n = numberedKey(text, "RuleDescription%d,", &value)) >= 0) {
    forDifficulties(mask, [&](int d) { info.ruleDescription[d][n] = keepField(value); });
    return true;
  }
  if ((n = numberedKey(text, "Reward %d ID,", &value)) >= 0) {
    const int id = readInt(value);
    // An id outside the known kinds is stored as kind 2, so the stored kind can be relied on to be
    // in range.
    const int kind = id >= 0 && id < MISSION_REWARD_KINDS ? id : 2;
    forDifficulties(mask, [&](int d) { info.rewards[d][n].kind = kind; });
    return true;
  }
  if ((n = numberedKey(text, "Reward %d Card Hash,", &value)) >= 0) {
    char card[kPathSize];
    copyField(card, sizeof card, value);
    LogPrint(LOG_FLASH, "GAINING CARD HASH:: %s", card);
    const uint32_t hash = HashStringId(card);
    forDifficulties(mask, [&](int d) { info.rewards[d][n].cardHash = hash; });
    return true;
  }
  return false;
}

}  // namespace

// The player's progress is set aside and put back, since assigning a fresh MapInfo would wipe it
// along with the data read from files.
void ClearMapInfo() {
  for (MapInfo& info : G->mapInfo) {
    MissionProgress kept[DIFFICULTY_COUNT];
    std::memcpy(kept, info.progress, sizeof kept);
    info = MapInfo{};
    std::memcpy(info.progress, kept, sizeof kept);
  }
}

bool IsCameraIntroLoaded() { return g_maps.cameraIntroLoaded != 0; }
void TakeCameraIntroLoaded() { g_maps.cameraIntroLoaded = 0; }

// Changes pointers only and copies no rows. A map or mode out of range falls back to entry 0. The
// camera set depends on G->playerAllegiance at the time of the call, so a later change of
// allegiance needs another call.
void PointAtMapTables(int map, int mode) {
  BootTables& b = gBootTables;
  MapTableSet& set = b.maps[clampIndex(map, MAP_INFO_COUNT)];
  b.currentFlyby = set.flyby;
  ClearInfluenceAreas();
  b.currentInfluence = set.influence;
  b.currentCameraIntro = set.cameraIntro[clampIndex(G->playerAllegiance, CAMERA_INTRO_SETS)];
  b.currentMapObjects = set.mapObjects;
  b.currentFollowerTimes = set.followerTimes;
  b.currentFollowerBalance = b.followerBalance[0][0];
  b.currentHouseValues = b.houseValues[clampIndex(mode, GAME_MODES)];
}

// Only modes 1 and 2 play on the mission's map; any other mode uses map 0. The choice is also
// recorded in G->currentTablesMap.
void SelectMapTables(int mode) {
  const int map = (mode == 1 || mode == 2) ? clampIndex(G->missionMap, MAP_INFO_COUNT) : 0;
  G->currentTablesMap = map;
  PointAtMapTables(map, mode);
}

void LoadMapTables() {
  gBootTables.missionNamesLoaded = 0;
  // The loop below overwrites both fields for each map it loads, so they are saved here and
  // restored after it.
  const int savedMap = G->currentTablesMap;
  const int savedMission = G->missionMap;
  char path[kPathSize];
  for (int i = 0; i < MAP_INFO_COUNT; ++i) {
    MapInfo& info = G->mapInfo[i];
    info.present = 0;
    const char* folder = kHomeFolder;
    int missionType = 0;
    if (i > 0) {
      const MissionNameRow* row = findMission(i);
      // The map stays marked as not present, and its tables and file names are left as they were.
      if (!row || !row->file || !row->file[0]) continue;
      info.present = 1;
      folder = row->file;
      missionType = row->missionType;
    }
    // Must come before LoadDesktopFile: the line handler writes to the map named here.
    G->currentTablesMap = i;
    G->missionMap = i;
    info.missionType = missionType;
    // The handler only ORs bits into these flags, so without the reset a line removed from
    // info.csv would keep its effect on a reload.
    for (int d = 0; d < DIFFICULTY_COUNT; ++d) {
      info.startFlags[d] = 0;
      info.objectOfInterest[d] = 0;
      // The map's lines are read again below: their overrides must not pile up.
      info.configOverrides[d] = nullptr;
      info.tableOverrides[d] = nullptr;
    }
    if (i > 0) {
      mapFilePath(path, sizeof path, folder, "info.csv");
      LoadDesktopFile(path, &MissionInfoLineHandler);
      qxcrt::printf("Loading new map with filename: %s\n", path);
    }
    // On a repeated load the tables already exist, so only their file names are renewed, in case
    // the mission's folder has changed.
    if (info.firstTable != 0) {
      for (int k = 0; k < PER_MAP_TABLES; ++k) {
        mapFilePath(path, sizeof path, folder, kMapTables[k].file);
        SetTableFileName(info.firstTable + k, path);
      }
      continue;
    }
    registerMapTables(info, i, folder);
  }
  // The map and mission of before come back first, so that a mission in progress gets its own
  // map's tables.
  G->currentTablesMap = savedMap;
  G->missionMap = savedMission;
  SelectMapTables(G->gameMode);
  // SelectMapTables has just stored its own choice in this field, 0 outside modes 1 and 2, so the
  // saved value is put back a second time.
  G->currentTablesMap = savedMap;
}

int MissionInfoLineHandler(int lineIndex, const char* line) {
  if (!line || !G) return 0;
  MapInfo& info = G->mapInfo[clampIndex(G->currentTablesMap, MAP_INFO_COUNT)];
  const char* text = line;
  int mask = 0;
  // Prefixes are stripped in table order, in any letter case, and may be combined:
  // "easy:hard:Cost,50" gives mask 5 and sets the cost for those two. "hard:easy:Cost,50" strips
  // only "hard:", and the remaining text matches no key.
  for (int d = 0; d < DIFFICULTY_COUNT; ++d) {
    const size_t length = std::strlen(kDifficultyPrefixes[d]);
    if (qxcrt::strncasecmp(text, kDifficultyPrefixes[d], length) != 0) continue;
    mask |= 1 << d;
    text += length;
  }
  // A line without a prefix applies to every difficulty.
  if (mask == 0) mask = (1 << DIFFICULTY_COUNT) - 1;

  const char* value = nullptr;
  // The first matching key takes the line, and an unknown line is ignored. Fields with a single
  // value per map, such as the name or mode, are set whatever the mask says.
  if (hasKey(text, "Name,", &value)) {
    copyField(info.name, sizeof info.name, value);
  } else if (hasKey(text, "Image ID,", &value)) {
    info.imageId = readInt(value);
  } else if (hasKey(text, "Mode,", &value)) {
    info.mode = readInt(value);
  } else if (hasKey(text, "Number of enemy followers,", &value)) {
    info.enemyFollowers = readInt(value);
  } else if (hasKey(text, "Cost,", &value)) {
    const int cost = readInt(value);
    forDifficulties(mask, [&](int d) { info.cost[d] = cost; });
  } else if (hasKey(text, "Minimum followers,", &value)) {
    const int count = readInt(value);
    forDifficulties(mask, [&](int d) { info.minFollowers[d] = count; });
  } else if (hasKey(text, "Maximum followers,", &value)) {
    const int count = readInt(value);
    forDifficulties(mask, [&](int d) { info.maxFollowers[d] = count; });
  } else if (hasKey(text, "Maximum Follower Population,", &value)) {
    info.maxPopulation = readInt(value);
  } else if (hasKey(text, "Map Prefix,", &value)) {
    copyField(info.mapPrefix, sizeof info.mapPrefix, value);
  } else if (hasKey(text, "Armageddon Position,", &value)) {
    // A coordinate that can't be read stays 0.
    float x = 0, y = 0;
    std::sscanf(value, "%f,%f", &x, &y);
    forDifficulties(mask, [&](int d) {
      info.armageddon[d][0] = x;
      info.armageddon[d][1] = y;
    });
  } else if (handleNumberedKeys(info, mask, text)) {
  } else if (hasKey(text, "Time,", &value)) {
    const int time = readInt(value);
    forDifficulties(mask, [&](int d) { info.time[d] = time; });
  } else if (hasKey(text, "Colours,", &value)) {
    const int colours = readInt(value);
    forDifficulties(mask, [&](int d) { info.colours[d] = colours; });
  } else if (hasKey(text, "Unlock God Powers,", &value)) {
    const uint32_t bits = godPowerBits(value);
    forDifficulties(mask, [&](int d) { info.unlockedPowers[d] |= bits; });
  } else if (hasKey(text, "Lock God Powers,", &value)) {
    const uint32_t bits = godPowerBits(value);
    forDifficulties(mask, [&](int d) { info.lockedPowers[d] |= bits; });
  } else if (hasKey(text, "Totem On At Start", &value)) {
    // This key and the OOI keys have no comma: their presence alone sets the flag, whatever
    // follows on the line.
    forDifficulties(mask, [&](int d) { info.startFlags[d] |= 1; });
  } else if (hasKey(text, "OOI Sculpt", &value)) {
    // The OOI lines add up as bits: Sculpt and Trees together give 9.
    forDifficulties(mask, [&](int d) { info.objectOfInterest[d] |= 1; });
  } else if (hasKey(text, "OOI Totem", &value)) {
    forDifficulties(mask, [&](int d) { info.objectOfInterest[d] |= 2; });
  } else if (hasKey(text, "OOI Powers", &value)) {
    forDifficulties(mask, [&](int d) { info.objectOfInterest[d] |= 4; });
  } else if (hasKey(text, "OOI Trees", &value)) {
    forDifficulties(mask, [&](int d) { info.objectOfInterest[d] |= 8; });
  } else if (hasKey(text, "Config,", &value)) {
    // The rest of the line is passed on with its commas, not cut at the first one as keepField
    // would. Each difficulty gets its own list entry.
    forDifficulties(mask, [&](int d) { appendOverride(&info.configOverrides[d], value); });
  } else if (hasKey(text, "Table,", &value)) {
    forDifficulties(mask, [&](int d) { appendOverride(&info.tableOverrides[d], value); });
  } else if (hasKey(text, "BattleExplainTxt,", &value)) {
    forDifficulties(mask, [&](int d) {
      char* copy = keepField(value);
      info.battleExplain[d] = ConvertEscapedNewlines(copy);
    });
  }
  (void)lineIndex;
  return 0;
}
