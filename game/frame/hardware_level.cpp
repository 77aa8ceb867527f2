/*
 * Chooses shader and shadow settings for the machine the game runs on, from two data tables.
 * RegisterHardwareTables ties both csv files to gBootTables with one shared loaded flag; once that
 * flag is set, UpdateHardwareLevel clears it and runs SelectHardwareLevel. That scores the rows of
 * the first table against three device strings, then uses the winner's level to find a row of the
 * second. CurrentHardwareControls hands out a pointer to that row or to the built-in defaults.
 */
#include <cstdint>
#include <cstring>

#include "frame/boot_data.h"
#include "frame/boot_tables_internal.h"
#include "frame/data_tables.h"
#include "frame/game_log.h"
#include "frame/loading_screen.h"
#include "qxcrt/qxcrt.h"
#include "qxcrt/zyr_api.h"

const HardwareControls DefaultHardwareControls = {0, 4, 2, 1, 0, 0};

namespace {

constexpr char kDesktop[] = "Desktop/";
// While fields stay under 20 characters, the weights rank OS over class over device: one matching
// OS character (160000) beats an equal class and device together (8020), and one class character
// (400) beats an equal device (20).
constexpr int64_t kOsEqual = 3200000;
constexpr int64_t kOsPrefixPerCharacter = 160000;
constexpr int64_t kClassEqual = 8000;
constexpr int64_t kClassPrefixPerCharacter = 400;
constexpr int64_t kDeviceEqual = 20;
constexpr int64_t kDevicePrefixPerCharacter = 1;

const ColumnSpec kSystemColumns[] = {
    COL(SystemToHwLevelRow, hwLevel, "HwLevel", CELL_NAME_HASH), COL(SystemToHwLevelRow, os, "OS", CELL_STRING),
    COL(SystemToHwLevelRow, deviceClass, "Class", CELL_STRING), COL(SystemToHwLevelRow, device, "Device", CELL_STRING)};
const ColumnSpec kControlColumns[] = {
    COL(HardwareControls, hwLevel, "HwLevel", CELL_NAME_HASH),
    COL(HardwareControls, terrainShader, "TerrainShader", CELL_INT8),
    COL(HardwareControls, seaShader, "SeaShader", CELL_INT8),
    COL(HardwareControls, houseShadows, "HouseShadows", CELL_INT8),
    COL(HardwareControls, treeShadows, "TreeShadows", CELL_INT8),
    COL(HardwareControls, followerShadows, "FollowerShadows", CELL_INT8)};

// The score of one field: equal (any case) scores equal; a field the device's string begins with
// scores its length times perCharacter; an empty field scores nothing.
int64_t fieldScore(const char* field, const char* actual, int64_t equal, int64_t perCharacter) {
  if (!field || !field[0]) return 0;
  // Tested before the prefix, because an equal field is a prefix too and would score less: a
  // 7-letter OS gives 3200000 here but 1120000 below.
  if (qxcrt::strcasecmp(actual, field) == 0) return equal;
  const size_t length = std::strlen(field);
  if (qxcrt::strncasecmp(actual, field, length) == 0) return static_cast<int64_t>(length) * perCharacter;
  return 0;
}

// A null from the system layer becomes an empty text, so the comparisons and the %s prints get a
// valid string.
const char* deviceString(int property) {
  const char* text = zyrDeviceGetString(property);
  return text ? text : "";
}

}  // namespace

// The 4 and 6 are the lengths of the column arrays and must change with them.
void RegisterHardwareTables() {
  BootTables& b = gBootTables;
  RegisterConfigFileWithRetry(
      "SystemToHwLevel.csv", kDesktop,
      RegisterSpecTable("SystemToHwLevel", b.systemToHwLevel, sizeof(SystemToHwLevelRow), SYSTEM_TO_HW_ROWS,
                        kSystemColumns, 4, &b.hardwareTablesLoaded, TABLE_LAYOUT_RECORDS, nullptr),
      nullptr, -1, 0);
  RegisterConfigFileWithRetry(
      "HwLevelControls.csv", kDesktop,
      RegisterSpecTable("HwLevelControls", b.hwControls, sizeof(HardwareControls), HW_CONTROL_ROWS, kControlColumns, 6,
                        &b.hardwareTablesLoaded, TABLE_LAYOUT_RECORDS, nullptr),
      nullptr, -1, 0);
}

void SelectHardwareLevel() {
  BootTables& b = gBootTables;
  const char* os = deviceString(0);
  const char* deviceClass = deviceString(1);
  const char* device = deviceString(2);
  const SystemToHwLevelRow* winner = nullptr;
  int64_t best = 0;
  for (const SystemToHwLevelRow& row : b.systemToHwLevel) {
    // A level of 0 marks the end of the filled rows; rows after it are not looked at.
    if (row.hwLevel == 0) break;
    const int64_t score = fieldScore(row.os, os, kOsEqual, kOsPrefixPerCharacter) +
                          fieldScore(row.deviceClass, deviceClass, kClassEqual, kClassPrefixPerCharacter) +
                          fieldScore(row.device, device, kDeviceEqual, kDevicePrefixPerCharacter);
    // Strictly greater, so the earlier of two equal rows wins and a row that scores 0 never does.
    // A field that differs only adds nothing: a row with another OS but an equal class still
    // scores 8000.
    if (score > best) {
      best = score;
      winner = &row;
    }
  }
  // Set first, so that a winning level without a row in the second table also ends with the
  // defaults.
  b.currentHardware = &DefaultHardwareControls;
  if (winner) {
    for (const HardwareControls& controls : b.hwControls) {
      if (controls.hwLevel != winner->hwLevel) continue;
      b.currentHardware = &controls;
      break;
    }
  } else {
    LogPrint(LOG_FRAMEWORK, "Match not found for hardware OS:%s class:%s device:%s", os, deviceClass, device);
  }
  qxcrt::printf("HwLevel OS:%s class:%s device:%s - terrainShader:%d seaShader:%d\n", os, deviceClass, device,
                b.currentHardware->terrainShader, b.currentHardware->seaShader);
}

void UpdateHardwareLevel() {
  if (!gBootTables.hardwareTablesLoaded) return;
  gBootTables.hardwareTablesLoaded = 0;
  SelectHardwareLevel();
}

const HardwareControls* CurrentHardwareControls() {
  // The pointer is null until the first selection; callers get the defaults then, never null.
  return gBootTables.currentHardware ? gBootTables.currentHardware : &DefaultHardwareControls;
}
