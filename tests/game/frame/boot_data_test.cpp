// The boot's data tables: the missions' info lines, the per-map tables and their loading, the
// hardware level, the text files, the first-run bundle and the whole boot registration on a small
// data folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "frame/boot_data.h"
#include "frame/loading_screen.h"
#include "frame/config_files.h"
#include "terrain/influence_areas.h"
#include "frame/data_tables.h"
#include "frame/game_log.h"
#include "frame/frame_state.h"
#include "frame/hashes.h"
#include "input/keyboard_state.h"
#include "frame/keyboard.h"
#include "frame/tunables.h"
#include "frame/world.h"
#include "support/test_world.h"
#include "util/hash.h"

namespace {

// Gives each test a fresh world G and an empty data folder. Tests write the tables they need into
// that folder first and then call the loading code, which fills G->mapInfo and gBootTables.
class BootData : public testsupport::GameTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(WorldCreate());
    // Has to match the folder that writeDesktop writes to, or the loader would look for the tables
    // elsewhere.
    std::snprintf(gFrame.BalanceFolderName, sizeof gFrame.BalanceFolderName, "BalanceFiles_b1.4");
  }
  void TearDown() override { WorldDestroy(); }

  // Parent folders are made on the way, so a test can name a nested path directly. The unnamed
  // stream closes at the end of its statement, so the text is on disk when the function returns.
  void write(const std::string& name, const std::string& text) {
    const std::filesystem::path path = world().folder().file(name);
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  void writeDesktop(const std::string& name, const std::string& text) {
    write("BalanceFiles_b1.4/Desktop/" + name, text);
  }
  // Paths are relative to the data folder and use forward slashes. Directory iteration has no
  // fixed order, so a caller comparing whole lists sorts them first.
  std::vector<std::string> files() {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(world().folder().path()))
      if (e.is_regular_file())
        out.push_back(std::filesystem::relative(e.path(), world().folder().path()).generic_string());
    return out;
  }

  // The reference points into G and is good only until TearDown destroys the world.
  static MapInfo& map(int i) { return G->mapInfo[i]; }
  // The line handler takes no map of its own: it fills the record that G->currentTablesMap names,
  // so that is set before the first line. Lines are numbered from 0, as when a file is read.
  static void infoLines(int mapIndex, std::initializer_list<const char*> lines) {
    G->currentTablesMap = mapIndex;
    int n = 0;
    for (const char* line : lines) MissionInfoLineHandler(n++, line);
  }
};

// ---- mission info lines ---------------------------------------------------------------------------

struct CostCase {
  const char* line;
  // The cost expected at each difficulty after the one line; 0 means the line left it alone.
  int easy, medium, hard;
};

void PrintTo(const CostCase& c, std::ostream* out) { *out << c.line; }

class MissionCost : public BootData, public ::testing::WithParamInterface<CostCase> {};

// The prefixes are tried as easy, medium, hard. "easy:hard:" is therefore taken off whole and sets
// both, while after "medium:" the test for "easy:" is already past, so "easy:Cost" stays as the
// key, matches nothing and sets no cost.
TEST_P(MissionCost, DifficultyPrefixesAreTestedOnceEachInOrder) {
  infoLines(2, {GetParam().line});
  EXPECT_EQ(map(2).cost[0], GetParam().easy);
  EXPECT_EQ(map(2).cost[1], GetParam().medium);
  EXPECT_EQ(map(2).cost[2], GetParam().hard);
}

// A line without a prefix sets all three. The prefix matches in any case ("HARD:"), the key does
// not ("cost"). The line's end may be missing.
INSTANTIATE_TEST_SUITE_P(Cases, MissionCost,
                         ::testing::Values(CostCase{"easy:hard:Cost,5\n", 5, 0, 5}, CostCase{"medium:easy:Cost,5\n", 0, 0, 0},
                                           CostCase{"Cost,7\n", 7, 7, 7}, CostCase{"HARD:Cost,9", 0, 0, 9},
                                           CostCase{"cost,5", 0, 0, 0}));

// One long list of lines for one map, checked field by field: a line without a prefix reaches all
// three difficulties, a prefixed one only its own, and an unknown key is passed over.
TEST_F(BootData, MissionInfoKeysFillTheMapsRecord) {
  // Both texts are longer than their fields, to show that they are cut: 400 characters to 258 and
  // 300 to 255.
  const std::string longName = "Name," + std::string(400, 'n') + "\n";
  const std::string longPrefix = "Map Prefix," + std::string(300, 'p') + ",rest\n";
  infoLines(4, {longName.c_str(), longPrefix.c_str(), "Image ID,12\n", "Mode,2\n", "Number of enemy followers,30\n",
                "easy:Minimum followers,3\n", "Maximum followers,9\n", "Maximum Follower Population,100\n",
                "medium:Armageddon Position,1.5,2.5\n", "Reward 2 ID,9\n", "hard:Reward 3 ID,6\n",
                "Reward 4 ID,-1\n", "Reward 1 threshold,40\n", "Reward 1 Card Hash,CARD_A,x\n",
                "Unlock God Powers,1,40,3\n", "easy:Lock God Powers,0x10, 010\n", "Time,600\n", "Colours,7\n",
                "hard:Totem On At Start\n", "OOI Trees\n", "easy:OOI Sculpt\n",
                "PowerDescription2,Burn it,more\n", "RuleDescription4,Be kind\n",
                "BattleExplainTxt,one\\ntwo,three\n", "Unknown key,5\n"});
  const MapInfo& m = map(4);
  EXPECT_EQ(std::strlen(m.name), 258u);
  EXPECT_EQ(std::strlen(m.mapPrefix), 255u);
  EXPECT_EQ(m.imageId, 12);
  EXPECT_EQ(m.mode, 2);
  EXPECT_EQ(m.enemyFollowers, 30);
  EXPECT_EQ(m.minFollowers[0], 3);
  // The line was for easy only, so medium keeps its 0.
  EXPECT_EQ(m.minFollowers[1], 0);
  EXPECT_EQ(m.maxFollowers[2], 9);
  EXPECT_EQ(m.maxPopulation, 100);
  EXPECT_FLOAT_EQ(m.armageddon[1][0], 1.5f);
  EXPECT_FLOAT_EQ(m.armageddon[1][1], 2.5f);
  EXPECT_FLOAT_EQ(m.armageddon[0][0], 0.0f);
  for (int d = 0; d < DIFFICULTY_COUNT; ++d) {
    // The ID 9 is out of range and becomes kind 2, as the -1 of reward 4 does. The 6 given to
    // reward 3 for hard is in range and stays 6.
    EXPECT_EQ(m.rewards[d][1].kind, 2);
    EXPECT_EQ(m.rewards[d][3].kind, 2);  // out of range, like any other
    EXPECT_EQ(m.rewards[d][0].threshold, 40);
    EXPECT_EQ(m.rewards[d][0].cardHash, HashStringId("CARD_A"));
    // Bits 1 and 3 are set. The 40 in the list has no bit in a 32-bit mask and is dropped.
    EXPECT_EQ(m.unlockedPowers[d], (1u << 1) | (1u << 3));
    EXPECT_EQ(m.time[d], 600);
    EXPECT_EQ(m.colours[d], 7);
    // "OOI Trees" sets bit 8 at every difficulty. Easy also gets bit 1 from "OOI Sculpt", which
    // makes the 9 checked further down.
    EXPECT_EQ(m.objectOfInterest[d] & 8, 8);
    ASSERT_NE(m.powerDescription[d][1], nullptr);
    // The text ends at the next comma, so "more" is dropped. Description numbers start at 1 in the
    // file and at 0 in the array.
    EXPECT_STREQ(m.powerDescription[d][1], "Burn it");
    EXPECT_STREQ(m.ruleDescription[d][3], "Be kind");
    // The two characters backslash and n in the file become one carriage return.
    EXPECT_STREQ(m.battleExplain[d], "one\rtwo");
  }
  EXPECT_EQ(m.rewards[2][2].kind, 6);
  EXPECT_EQ(m.rewards[0][2].kind, 0);
  // Numbers are read with their C prefixes: 0x10 is 16 and 010, after a space, is octal 8.
  EXPECT_EQ(m.lockedPowers[0], (1u << 16) | (1u << 8));
  EXPECT_EQ(m.lockedPowers[1], 0u);
  // This key has no value; its presence sets the flag.
  EXPECT_EQ(m.startFlags[2], 1);
  EXPECT_EQ(m.startFlags[0], 0);
  EXPECT_EQ(m.objectOfInterest[0], 9);
}

// Each difficulty has its own linked list in the order of the lines. A node keeps what follows the
// first comma, the line's end included.
TEST_F(BootData, OverrideLinesAreKeptInOrderPerDifficulty) {
  infoLines(5, {"Config,SPEED,2\n", "hard:Table,Units,Speed,1,3\n", "Config,SIZE,4\n"});
  const MissionOverride* first = map(5).configOverrides[0];
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(first->text, "SPEED,2\n");
  ASSERT_NE(first->next, nullptr);
  EXPECT_STREQ(first->next->text, "SIZE,4\n");
  EXPECT_EQ(first->next->next, nullptr);
  // Reading only records the text; no address is filled in yet.
  EXPECT_EQ(first->address, nullptr);
  EXPECT_EQ(map(5).tableOverrides[0], nullptr);
  ASSERT_NE(map(5).tableOverrides[2], nullptr);
  EXPECT_STREQ(map(5).tableOverrides[2]->text, "Units,Speed,1,3\n");
}

TEST_F(BootData, FormatIndexedNameAndEscapedNewlines) {
  char name[12];
  // The buffer holds 11 characters and the terminator, so a long name is cut and loses its index:
  // "House Values2" becomes "House Value".
  EXPECT_STREQ(FormatIndexedName(name, sizeof name, "House Values", 2), "House Value");
  EXPECT_STREQ(FormatIndexedName(name, sizeof name, "Units", 1), "Units1");
  char text[] = "a\\nb\\\\nc\\";
  EXPECT_STREQ(ConvertEscapedNewlines(text), "a\rb\\\rc\\");
}

// ---- per-map tables -------------------------------------------------------------------------------

TEST_F(BootData, AMissionWithoutAFileIsAbsentUntilItsRowIsFilled) {
  int32_t rows = 0;
  // The columns are described by the addresses of the first row's fields. The table is registered
  // before its file, because the file is registered with the table's index.
  const int t = RegisterTable("MissionNames", sizeof(MissionNameRow), MISSION_NAME_ROWS, 3,
                              &gBootTables.missionNamesLoaded, TABLE_LAYOUT_RECORDS, &rows);
  AddTableColumn(t, "Index", &gBootTables.missionNames[0].index, CELL_INT32);
  AddTableColumn(t, "File", &gBootTables.missionNames[0].file, CELL_STRING);
  AddTableColumn(t, "Mission Type", &gBootTables.missionNames[0].missionType, CELL_INT32);
  // The row for mission 3 exists but names no file. The map's own files are on disk all the same,
  // so only the empty cell keeps it absent.
  writeDesktop("InitialWorldSetup/missionNames.csv", "Index,File,Mission Type\n3,,1\n");
  RegisterConfigFile("InitialWorldSetup/missionNames.csv", "Desktop/", t, nullptr, -1);
  writeDesktop("Maps/M3/info.csv", "Name,Third\n");
  writeDesktop("Maps/M3/initialFollowerTimes.csv", "time\n15\n");
  writeDesktop("InitialWorldSetup/initialFollowerTimes.csv", "time\n5\n");

  LoadMapTables();
  EXPECT_EQ(map(3).present, 0);
  // 0 means that no tables were registered for the map. Map 0 gets its tables without a mission
  // row, and its follower times come from InitialWorldSetup.
  EXPECT_EQ(map(3).firstTable, 0);
  EXPECT_NE(map(0).firstTable, 0);
  EXPECT_EQ(gBootTables.maps[0].followerTimes[0].time, 5);
  EXPECT_EQ(gBootTables.currentFollowerTimes, gBootTables.maps[0].followerTimes);

  // File 0 is the mission list because it is the first one this test registered.
  ConfigFile* names = GetConfigFile(0);
  names->LoadFromText("Index,File,Mission Type\n3,Maps/M3,1\n");
  LoadMapTables();
  EXPECT_EQ(map(3).present, 1);
  EXPECT_EQ(map(3).missionType, 1);
  EXPECT_STREQ(map(3).name, "Third");
  EXPECT_NE(map(3).firstTable, 0);
  // The map's own file, with 15, is used rather than the 5 from InitialWorldSetup.
  EXPECT_EQ(gBootTables.maps[3].followerTimes[0].time, 15);
  EXPECT_TRUE(world().saw("Loading new map with filename: Maps/M3/info.csv"));
}

// Override lines are appended to a list, so the second load has to start from an empty one.
// Otherwise the same line would be there twice and first->next would not be null.
TEST_F(BootData, ReadingTheMissionListAgainDoesNotPileUpAMapsOverrides) {
  gBootTables.missionNames[0] = MissionNameRow{1, KeepText("Maps/M1"), 1};
  writeDesktop("Maps/M1/info.csv", "Config,SPEED,2\n");
  LoadMapTables();
  LoadMapTables();
  ASSERT_NE(map(1).configOverrides[0], nullptr);
  EXPECT_EQ(map(1).configOverrides[0]->next, nullptr);
}

// Map 2 is the mission map and the player is number 3. Mode 1 takes the flyby of map 2, the camera
// intro of player 3 and the second set of house values; mode 0 goes back to map 0.
TEST_F(BootData, SelectingTablesFollowsTheModeMissionAndPlayer) {
  gBootTables.missionNames[0] = MissionNameRow{2, KeepText("Maps/M2"), 1};
  LoadMapTables();
  G->missionMap = 2;
  G->playerAllegiance = 3;
  SelectMapTables(1);
  EXPECT_EQ(gBootTables.currentFlyby, gBootTables.maps[2].flyby);
  EXPECT_EQ(gBootTables.currentCameraIntro, gBootTables.maps[2].cameraIntro[3]);
  EXPECT_EQ(gBootTables.currentHouseValues, gBootTables.houseValues[1]);
  EXPECT_EQ(gBootTables.currentFollowerBalance, gBootTables.followerBalance[0][0]);
  // Placed under the mission's tables so that the next selection has something to clear.
  SetInfluenceArea(1, 5.0f, 5.0f, 2.0f, 1, 0);
  SelectMapTables(0);
  EXPECT_EQ(gBootTables.currentMapObjects, gBootTables.maps[0].mapObjects);
  EXPECT_EQ(InfluenceAreaCount(), 0) << "a map's tables start without the last map's influence areas";
  // A mission number without tables falls back to map 0 instead of indexing past the maps.
  G->missionMap = 99;
  SelectMapTables(2);
  EXPECT_EQ(gBootTables.currentFlyby, gBootTables.maps[0].flyby);
}

TEST_F(BootData, TheCameraTableFillsOneArrayPerPlayerNumber) {
  LoadMapTables();
  // The index returned is that of the last file, hence the <=.
  for (int i = 0; i <= GetLastConfigFileIndex(); ++i) {
    // The camera intro is the third table registered for a map, so its index is the first table's
    // plus 2. Adding a table before it would move it.
    if (GetConfigFile(i)->tableIndex != map(0).firstTable + 2) continue;
    // The number after the underscore picks the player, counted from 1, so _1 fills array 0 and _8
    // fills array 7. A leading x or y picks the component: yCamPos_3 is camPos[1] of array 2.
    GetConfigFile(i)->LoadFromText("xCamFocus_1,zoom_8,yCamPos_3\n1,2,3\n");
  }
  EXPECT_FLOAT_EQ(gBootTables.maps[0].cameraIntro[0][0].camFocus[0], 1.0f);
  EXPECT_FLOAT_EQ(gBootTables.maps[0].cameraIntro[7][0].zoom, 2.0f);
  EXPECT_FLOAT_EQ(gBootTables.maps[0].cameraIntro[2][0].camPos[1], 3.0f);
}

// ---- hardware level -------------------------------------------------------------------------------

class Hardware : public BootData {
 protected:
  // The device strings and both files have to be in place before the last two calls: registering
  // reads the files, and the update scores the rows of the first against the strings and looks up
  // the controls of the winner in the second. An empty cell asks for nothing, so a row can match
  // on its other cells.
  void load(const std::string& os, const std::string& deviceClass, const std::string& device) {
    world().setDeviceString(0, os);
    world().setDeviceString(1, deviceClass);
    world().setDeviceString(2, device);
    writeDesktop("SystemToHwLevel.csv",
                 "HwLevel,OS,Class,Device\n"
                 "Low,,Desk,\n"
                 "High,WINDOWS,,\n"
                 "Mid,WIN,Desktop,Test\n");
    writeDesktop("HwLevelControls.csv",
                 "HwLevel,TerrainShader,SeaShader,HouseShadows,TreeShadows,FollowerShadows\n"
                 "Low,1,1,0,0,0\n"
                 "Mid,2,2,1,0,0\n"
                 "High,3,3,1,1,1\n");
    RegisterHardwareTables();
    UpdateHardwareLevel();
  }
};

// "WINDOWS" matches "windows" whole and in any case, and that alone outweighs the Low row, which
// matches only because "Desktop PC" starts with "Desk".
TEST_F(Hardware, AnExactOsBeatsAClassPrefix) {
  load("windows", "Desktop PC", "x");
  EXPECT_EQ(gBootTables.currentHardware->hwLevel, QxStringHash("High"));
  EXPECT_EQ(gBootTables.currentHardware->terrainShader, 3);
  EXPECT_TRUE(world().saw("HwLevel OS:windows class:Desktop PC device:x - terrainShader:3 seaShader:3"));
  EXPECT_EQ(gBootTables.hardwareTablesLoaded, 0);
}

TEST_F(Hardware, PrefixScoresAddUp) {
  // The sum for Mid is 488,004: three letters of the system's name, the class matched whole and
  // four letters of the device. Low has only the four letters of "Desk", 1,600.
  load("WIN7", "Desktop", "TestWorld");  // Mid: 3 x 160,000 + 8,000 + 4; Low: 4 x 400
  EXPECT_EQ(gBootTables.currentHardware->hwLevel, QxStringHash("Mid"));
}

TEST_F(Hardware, NoMatchTakesTheDefaultControlsAndSaysSo) {
  // The log is opened because the message is looked for in the log file's text, and flushed before
  // it is read.
  LogOpen(static_cast<uint64_t>(world().utcMs() / 1000));
  load("LINUX", "Server", "y");
  const HardwareControls& c = *gBootTables.currentHardware;
  // No row was chosen, so there is no level name to hash. The values after it are the built-in
  // defaults and equal no row of the table.
  EXPECT_EQ(c.hwLevel, 0u);
  EXPECT_EQ(c.terrainShader, 4);
  EXPECT_EQ(c.seaShader, 2);
  EXPECT_EQ(c.houseShadows, 1);
  EXPECT_EQ(c.treeShadows, 0);
  EXPECT_EQ(c.followerShadows, 0);
  LogFlush();
  EXPECT_NE(world().logText().find("Match not found for hardware OS:LINUX class:Server device:y"), std::string::npos);
  LogClose();
}

// ---- texts ----------------------------------------------------------------------------------------

TEST_F(BootData, TextFilesAreBoundedAndQuotesPastSixteenAreIgnored) {
  const std::string line(1000, 'd');
  // Six lines of 1,001 characters are more than the text can take; it ends full, with room left
  // for the terminator.
  for (int i = 0; i < 6; ++i) AppendDisclaimerLine(i, (line + "\n").c_str());
  EXPECT_EQ(std::strlen(gBootTables.disclaimerText), TEXT_FILE_SIZE - 1u);
  AppendDisclaimerLine(0, "fresh\n");
  EXPECT_STREQ(gBootTables.disclaimerText, "fresh\n");
  AppendWarningLine(0, "w\n");
  AppendWarningLine(1, "x\n");
  EXPECT_STREQ(gBootTables.warningText, "w\nx\n");
  for (int i = 0; i < 20; ++i) StoreQuoteLine(i, ("q" + std::to_string(i) + "\\nend").c_str());
  EXPECT_STREQ(gBootTables.quoteLines[15], "q15\rend");
  // The two indexes just outside the array, one at each end.
  StoreAdvancedQuoteLine(16, "ignored");
  StoreAdvancedQuoteLine(-1, "ignored");
  for (char* q : gBootTables.advancedQuoteLines) EXPECT_EQ(q, nullptr);
}

// ---- first-run bundle ---------------------------------------------------------------------------

std::string word(uint32_t v) {
  // Four bytes, lowest first.
  return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
                     static_cast<char>((v >> 16) & 0xFF), static_cast<char>(v >> 24)};
}
// An entry is its size, a name field of 256 bytes filled up with zeros, and the data. The size is
// passed apart from the data so that a test can claim more bytes than there are.
std::string entry(const std::string& name, const std::string& data, uint32_t size) {
  std::string padded = name;
  padded.resize(256, '\0');
  return word(size) + padded + data;
}

// Entry 0 is written, with its name in lower case. Entries 1 to 3 would leave the folder by a
// parent path, an absolute path and a drive letter; the name of entry 4 fills its field with no
// terminator; entry 5 claims 1,000 bytes with one left. A refused entry does not stop the reading,
// as the later ones are still reported.
TEST_F(BootData, TheBundleWritesOnlyInsideReceivedAndReportsTheRest) {
  const std::string bundle = word(6) + entry("A/B.csv", "ab", 2) + entry("../x.csv", "xx", 2) +
                             entry("/abs.csv", "aa", 2) + entry("c:\\d.csv", "cc", 2) +
                             entry(std::string(256, 'n'), "nn", 2) + entry("big.csv", "b", 1000);
  write("initialBalance.dat", bundle);
  EXPECT_EQ(UnpackInitialBalance(), 1);
  EXPECT_EQ(world().readFile("received/a/b.csv"), "ab");
  std::vector<std::string> all = files();
  std::sort(all.begin(), all.end());
  // The whole data folder is compared, not only received/: "../x.csv" would have landed right
  // beside it.
  EXPECT_EQ(all, (std::vector<std::string>{"initialBalance.dat", "received/a/b.csv"}));
  EXPECT_TRUE(world().saw("entry 1 refused"));
  EXPECT_TRUE(world().saw("entry 2 refused"));
  EXPECT_TRUE(world().saw("entry 3 refused"));
  EXPECT_TRUE(world().saw("entry 4 refused"));
  EXPECT_TRUE(world().saw("entry 5 claims 1000 bytes"));
}

// A received folder that already exists marks the bundle as unpacked, so files a player already
// has are not overwritten.
TEST_F(BootData, WithAReceivedFolderTheBundleIsNotRead) {
  write("received/keep.csv", "k");
  write("initialBalance.dat", word(1) + entry("new.csv", "n", 1));
  EXPECT_EQ(UnpackInitialBalance(), 0);
  EXPECT_FALSE(world().hasFile("received/new.csv"));
}

// ---- the whole boot -------------------------------------------------------------------------------

TEST_F(BootData, TheBootRegistersItsFilesInOrderAndFillsTheTables) {
  // All files are written first because RegisterBootData reads them as it registers them. The
  // bundle is there to show that unpacking is part of the boot.
  write("initialBalance.dat", word(1) + entry("seeded.txt", "s", 1));
  write("BalanceFiles_b1.4/config.csv", "ClearConfigDebug,2\n");
  write("keyboard.txt", "MoveLeft,A\n");
  writeDesktop("GUI/hud.csv", "Core Size,Font Size\n1.5,12\n");
  writeDesktop("GUI/disclaimer.txt", "Line one\nLine two\n");
  writeDesktop("GUI/qotd.txt", "Be\\nwise\n");
  writeDesktop("Balance/balance.csv", "Vision radius,10,11\nSpeedMultiplier,2\n");
  // The empty first value is on purpose: it has to be filled from the home world's table, while
  // the 21 replaces that table's 11.
  writeDesktop("BattleMode/Balance/balance.csv", "Vision radius,,21\n");
  writeDesktop("Balance/UniqueFollowers/F001_Alpha_RedHead/balance.csv", "Life Cap,,\n");
  writeDesktop("Balance/battleBeliefScores.csv", "Follower Win,1,2\nRank 6 Destroy Win,9\n");
  // This table gives a death percentage but no house name; the name has to come from the home
  // world's table for the same rank.
  writeDesktop("VS/Balance/HouseValues.csv", "House Rank,House Name,Destruction Death %\n1,,0.5\n");
  writeDesktop("Balance/HouseValues.csv", "House Rank,House Name\n1,Hut\n");
  writeDesktop("Balance/Story/storyEventDetails.csv", "Name,Image\nFirst,a.png\nSecond,b.png\n");
  writeDesktop("Balance/Story/storyEventSteps002.csv", "x,y,age\n1,2,Stone\n3,4,Bronze\n");
  writeDesktop("Balance/Story/storyLevel2.csv", "Sender,Message,Interval\nGod,Hello,1.5\n");

  RegisterBootData();

  EXPECT_TRUE(world().hasFile("received/seeded.txt"));
  EXPECT_EQ(GetConstant("ClearConfigDebug"), 2.0f);
  char binding[64];
  FormatKeyBinding(KEY_ACTION_MOVE_LEFT, binding, 0);
  EXPECT_STREQ(binding, "A") << "keyboard.txt was read";
  EXPECT_FLOAT_EQ(gBootTables.hudConfig[0].coreSize, 1.5f);
  EXPECT_STREQ(gBootTables.disclaimerText, "Line one\nLine two\n");
  EXPECT_STREQ(gBootTables.quoteLines[0], "Be\rwise\n");

  const auto& balance = gBootTables.followerBalance;
  // The third index is the value's column in the file: 10 goes to 0 and 11 to 1.
  EXPECT_FLOAT_EQ(balance[0][0][1].values[0], 11.0f);
  // The SpeedMultiplier line fills the last value of the record, so the record's end is checked
  // along with its start.
  EXPECT_FLOAT_EQ(balance[0][0][0].values[FOLLOWER_BALANCE_VALUES - 1], 2.0f);
  EXPECT_FLOAT_EQ(balance[1][0][0].values[0], 10.0f);  // from the home world's table
  EXPECT_FLOAT_EQ(balance[1][0][1].values[0], 21.0f);
  EXPECT_FLOAT_EQ(gBootTables.battleBelief[0][0].values[0], 1.0f);
  EXPECT_FLOAT_EQ(gBootTables.battleBelief[0][1].values[0], 2.0f);
  EXPECT_FLOAT_EQ(gBootTables.battleBelief[0][0].values[BATTLE_BELIEF_VALUES - 1], 9.0f);
  EXPECT_STREQ(gBootTables.houseValues[2][0].houseName, "Hut");  // from the home world's table
  EXPECT_FLOAT_EQ(gBootTables.houseValues[2][0].destructionDeath, 0.5f);
  EXPECT_EQ(gBootTables.houseValuesLoaded, 1);

  EXPECT_EQ(gBootTables.storyEventCount, 2);
  // There is one record for all events and each row overwrites it, so it holds the last row, while
  // the count still tells 2.
  EXPECT_STREQ(gBootTables.storyEvent.name, "Second");
  // File numbers start at 1 and the arrays at 0: storyEventSteps002 fills storySteps[1]. In the
  // same way storyLevel2.csv belongs to the table named "Level 1".
  EXPECT_EQ(gBootTables.storyStepCount[1], 2);
  EXPECT_STREQ(gBootTables.storySteps[1][1].age, "Bronze");
  EXPECT_STREQ(gBootTables.storyMessages[0].message, "Hello");
  EXPECT_EQ(FindTable("Story Messages Level 1") >= 0, true);

  EXPECT_NE(G->mapInfo[0].firstTable, 0);
  EXPECT_EQ(gBootTables.currentFollowerTimes, gBootTables.maps[0].followerTimes);
  // The loading screen's pictures were given back when the files were in.
  EXPECT_FALSE(gLoadingScreen.texturesLoaded);
  EXPECT_EQ(gLoadingScreen.logo, nullptr);
  EXPECT_GE(FindTable("HwLevelControls"), 0);

  // The first files in their order.
  std::vector<std::string> first;
  // The order of registration matters because files are looked up by index. Files that are not on
  // disk keep their place: four of these eight were never written by this test.
  for (int i = 0; i < 8; ++i) first.push_back(GetConfigFile(i)->path);
  EXPECT_EQ(first, (std::vector<std::string>{"BalanceFiles_b1.4/config.csv",
                                             "BalanceFiles_b1.4/Desktop/Balance/config.csv", "keyboard.txt",
                                             "BalanceFiles_b1.4/Desktop/GUI/disclaimer.txt",
                                             "BalanceFiles_b1.4/Desktop/GUI/disclaimer2.txt",
                                             "BalanceFiles_b1.4/Desktop/GUI/warning.txt",
                                             "BalanceFiles_b1.4/Desktop/GUI/qotd.txt",
                                             "BalanceFiles_b1.4/Desktop/GUI/qotdAdvanced.txt"}));
  // The boot reads its tables from the local folder without requesting an asset.
  EXPECT_EQ(world().fakes().calls("RequestAsset"), 0);
}

}  // namespace
