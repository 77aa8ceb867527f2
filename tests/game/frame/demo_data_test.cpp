// The demo data folder as the game reads it: the boot's registration finds every file and fills every
// table with usable values, the hardware level matches, and the home world's land (its terrain
// picture, chunk files and start list) agrees with the influence area over the start.
#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "frame/boot_data.h"
#include "frame/config_files.h"
#include "frame/data_tables.h"
#include "frame/game_log.h"
#include "frame/frame_state.h"
#include "frame/hashes.h"
#include "input/keyboard_state.h"
#include "frame/keyboard.h"
#include "frame/texture_files.h"
#include "frame/world.h"
#include "frame/card_index.h"
#include "hud/hub_lobby.h"
#include "hud/shop_catalogue.h"
#include "hud/store_panel.h"
#include "online/store_pump.h"
#include "online/transactions.h"
#include "render/terrain_chunk_codec.h"
#include "settlements/cards.h"
#include "settlements/unlocks.h"
#include "settlements/wallet.h"
#include "support/demo_data.h"
#include "support/test_world.h"
#include "util/hash.h"

namespace {

namespace fs = std::filesystem;

constexpr int kMap = 1024;

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

class DemoData : public testsupport::GameTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(WorldCreate());
    std::snprintf(gFrame.BalanceFolderName, sizeof gFrame.BalanceFolderName, "BalanceFiles_b1.4");
    testsupport::CopyDemoData(world().folder().path());
  }
  void TearDown() override { WorldDestroy(); }

  static bool anyErrorShown() {
    for (const std::string& event : harness::g_events)
      if (event.rfind("ErrorShow ", 0) == 0 || event.rfind("AssertShow ", 0) == 0) return true;
    return false;
  }

  // Every column height of the home world from its raw chunk files.
  std::vector<uint8_t> heights() {
    std::vector<uint8_t> map(static_cast<size_t>(kMap) * kMap);
    for (int cy = 0; cy < 8; ++cy)
      for (int cx = 0; cx < 8; ++cx) {
        char name[64];
        std::snprintf(name, sizeof name, "stream/homeworld/terrain_%02x%02x", cx, cy);
        const std::string chunk = world().readFile(name);
        std::vector<uint8_t> values(128 * 128);
        if (DecodeTerrainChunkFile(reinterpret_cast<const uint8_t*>(chunk.data()), chunk.size(), values.data()) !=
            CHUNK_FILE_OK) {
          ADD_FAILURE() << name << " is not a chunk file";
          continue;
        }
        for (int y = 0; y < 128; ++y)
          std::memcpy(&map[static_cast<size_t>(cy * 128 + y) * kMap + cx * 128], values.data() + y * 128, 128);
      }
    return map;
  }
};

TEST_F(DemoData, TheBootReadsEveryFileAndFillsEveryTable) {
  RegisterBootData();

  const int files = GetLastConfigFileIndex() + 1;
  EXPECT_GT(files, 40);
  EXPECT_LE(files + GetTableCount(), 512);
  for (int i = 0; i < files; ++i) {
    const ConfigFile* file = GetConfigFile(i);
    EXPECT_TRUE(world().hasFile(lower(file->path))) << file->path;
  }
  for (int t = 0; t < GetTableCount(); ++t) {
    const DataTable* table = GetTable(t);
    // The per-map loading clears the mission list's flag once it has read the list.
    if (table->loadedFlag && std::strcmp(table->name, "MissionNames") != 0) {
      EXPECT_EQ(*table->loadedFlag, 1) << table->name;
    }
  }
  EXPECT_FALSE(anyErrorShown());
  EXPECT_EQ(world().fakes().calls("RequestAsset"), 0);
  for (int32_t action = 0; action < KEY_ACTION_NAMED_COUNT; ++action) {
    char binding[64];
    FormatKeyBinding(action, binding, 0);
    EXPECT_STRNE(binding, "") << "every named action has a key: " << action;
  }
  uint32_t homeRules = 0;
  GetUnlockRules(0, &homeRules);
  EXPECT_GT(homeRules, 0u) << "the home world's unlocks file was read";

  // The map objects: trees 0 to 14, rocks 15 to 21, each with a footprint and a hit box.
  for (int row = 0; row < 22; ++row) {
    const MapObjectValueRow& v = gBootTables.mapObjectValues[row];
    EXPECT_EQ(v.type, row);
    EXPECT_GT(v.xSize, 0) << row;
    EXPECT_GT(v.ySize, 0) << row;
    EXPECT_GT(v.hitBoxX * v.hitBoxY * v.hitBoxZ, 0.0f) << row;
  }
  // Houses: the mud huts, six house ranks and the three castles of every mode can hold, build and
  // breed, since the abodes divide by these.
  for (int m = 0; m < GAME_MODES; ++m)
    for (int row = 0; row <= 10; ++row) {
      const HouseValuesRow& h = gBootTables.houseValues[m][row];
      EXPECT_GT(h.baseSize, 0) << m << "/" << row;
      EXPECT_GT(h.capacity, 0) << m << "/" << row;
      EXPECT_GT(h.buildCapacity, 0) << m << "/" << row;
      EXPECT_GT(h.buildTime, 0.0f) << m << "/" << row;
      EXPECT_GT(h.birthRate, 0.0f) << m << "/" << row;
      EXPECT_GT(h.maxBelief, 0.0f) << m << "/" << row;
      ASSERT_NE(h.houseName, nullptr);
    }
  EXPECT_LT(gBootTables.houseValues[2][2].buildTime, gBootTables.houseValues[0][2].buildTime);
  // All twelve follower tables, every cell, and the battle scores of every mode.
  for (int m = 0; m < GAME_MODES; ++m)
    for (int k = 0; k < FOLLOWER_KINDS; ++k)
      for (int row = 0; row < FOLLOWER_BALANCE_ROWS; ++row)
        for (int v = 0; v < FOLLOWER_BALANCE_VALUES; ++v)
          EXPECT_NE(gBootTables.followerBalance[m][k][row].values[v], 0.0f)
              << "mode " << m << " kind " << k << " row " << row << " " << FollowerBalanceColumns[v];
  for (int m = 0; m < GAME_MODES; ++m)
    for (int row = 0; row < BATTLE_BELIEF_ROWS; ++row) EXPECT_GT(gBootTables.battleBelief[m][row].values[0], 0.0f);

  bool firstHouse = false;
  for (const RewardRow& card : gBootTables.rewards) firstHouse |= card.unlock == HashStringId("Card_FirstHouse");
  EXPECT_TRUE(firstHouse);
  EXPECT_EQ(gBootTables.missionNameCount, 3) << "two story missions and the versus level";
  EXPECT_EQ(gBootTables.storyEventCount, 1);
  EXPECT_GT(gBootTables.hudConfig[0].coreSize, 0.0f);
  EXPECT_NE(gBootTables.quoteLines[0], nullptr);
  EXPECT_NE(gBootTables.disclaimerText[0], 0);
  EXPECT_FLOAT_EQ(gBootTables.currentFollowerBalance[0].values[0], gBootTables.followerBalance[0][0][0].values[0]);
}

// The loader skips a column whose name it does not know, so a misspelt name in a table would leave
// that column at zero without a word: every column the demo's tables name is one the game reads.
TEST_F(DemoData, EveryColumnATableNamesIsOneTheGameReads) {
  RegisterBootData();
  const auto trimmed = [](std::string field) {
    const size_t start = field.find_first_not_of(" \t");
    field = start == std::string::npos ? "" : field.substr(start);
    while (!field.empty() && (field.back() == '\r' || field.back() == ' ')) field.pop_back();
    if (field.size() >= 2 && field.front() == '"' && field.back() == '"') field = field.substr(1, field.size() - 2);
    return field;
  };
  int tablesChecked = 0;
  for (int i = 0; i <= GetLastConfigFileIndex(); ++i) {
    const ConfigFile* file = GetConfigFile(i)->GetPath();
    const DataTable* table = GetTable(file->tableIndex);
    if (!table || !world().hasFile(lower(file->path))) continue;
    ++tablesChecked;
    std::istringstream lines(world().readFile(lower(file->path)));
    std::string line;
    bool header = true;
    while (std::getline(lines, line)) {
      if (trimmed(line).empty() || line[0] == '#') continue;
      std::vector<std::string> names;
      if (table->layout == TABLE_LAYOUT_COLUMNS) {
        names.push_back(trimmed(line.substr(0, line.find(','))));
      } else if (header) {
        std::istringstream fields(line);
        for (std::string field; std::getline(fields, field, ',');) names.push_back(trimmed(field));
      }
      header = false;
      for (const std::string& name : names) {
        if (!name.empty()) {
          EXPECT_GE(FindTableColumn(table, name.c_str()), 0) << file->path << ": " << name;
        }
      }
    }
  }
  EXPECT_GT(tablesChecked, 30);
}

TEST_F(DemoData, TheDesktopFindsItsHardwareLevel) {
  LogOpen(static_cast<uint64_t>(world().utcMs() / 1000));
  RegisterBootData();
  SelectHardwareLevel();
  LogFlush();
  EXPECT_EQ(world().logText().find("Match not found for hardware"), std::string::npos);
  EXPECT_EQ(CurrentHardwareControls()->hwLevel, QxStringHash("Desktop"));
  LogClose();
}

TEST_F(DemoData, TheStartLiesOnLandUnderTheForcedInfluenceAndThePictureAgrees) {
  RegisterBootData();
  const std::vector<uint8_t> height = heights();

  // The terrain picture: blue marks player 1's start cells, green shows the height (x4), red marks
  // no player-2 cell.
  // Read with libpng itself: the world's table has no decompression entries for the engine's reader.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, world().folder().file("homeworld/hw_terrain.png").c_str()));
  ASSERT_EQ(image.width, static_cast<uint32_t>(kMap));
  ASSERT_EQ(image.height, static_cast<uint32_t>(kMap));
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr));
  std::set<int32_t> marked;
  for (int y = 0; y < kMap; ++y)
    for (int x = 0; x < kMap; ++x) {
      const uint8_t* texel = &pixels[(static_cast<size_t>(y) * kMap + x) * 4];
      EXPECT_LT(texel[0], 128) << x << "," << y;
      if (texel[2] >= 128) marked.insert(y * kMap + x);
      if (texel[2] >= 128 || (x % 61 == 0 && y % 67 == 0)) {
        ASSERT_EQ(texel[1], height[static_cast<size_t>(y) * kMap + x] * 4) << x << "," << y;
      }
    }
  ASSERT_FALSE(marked.empty());
  EXPECT_LE(marked.size(), 256u);
  for (int32_t cell : marked) EXPECT_GT(height[static_cast<size_t>(cell)], 19) << cell % kMap << "," << cell / kMap;

  // The start list beside the chunk files names the same cells.
  const std::string start = world().readFile("stream/homeworld/p1start");
  ASSERT_GE(start.size(), 4u);
  int32_t count;
  std::memcpy(&count, start.data(), 4);
  ASSERT_EQ(start.size(), 4u + 4u * count);
  std::set<int32_t> listed;
  for (int i = 0; i < count; ++i) {
    int32_t cell;
    std::memcpy(&cell, start.data() + 4 + 4 * i, 4);
    listed.insert(cell);
  }
  EXPECT_EQ(listed, marked);

  // Land under every forced influence circle, and the start inside one of them.
  int forced = 0;
  bool startInside = false;
  for (const InfluenceValueRow& area : gBootTables.maps[0].influence) {
    if (area.radius <= 0 || !area.forceOn) continue;
    ++forced;
    const int r = static_cast<int>(area.radius);
    for (int y = static_cast<int>(area.y) - r; y <= static_cast<int>(area.y) + r; ++y)
      for (int x = static_cast<int>(area.x) - r; x <= static_cast<int>(area.x) + r; ++x) {
        const float dx = x - area.x, dy = y - area.y;
        if (dx * dx + dy * dy > area.radius * area.radius) continue;
        ASSERT_TRUE(x >= 0 && x < kMap && y >= 0 && y < kMap);
        EXPECT_GT(height[static_cast<size_t>(y) * kMap + x], 19) << x << "," << y;
      }
    bool all = true;
    for (int32_t cell : marked) {
      const float dx = cell % kMap - area.x, dy = cell / kMap - area.y;
      all &= dx * dx + dy * dy <= area.radius * area.radius;
    }
    startInside |= all;
  }
  EXPECT_GE(forced, 1);
  EXPECT_TRUE(startInside);

  // The listed trees and rocks of the home world stand on land.
  int objects = 0;
  for (const InitialMapObjectRow& object : gBootTables.maps[0].mapObjects) {
    if (object.type == 0) continue;
    ++objects;
    EXPECT_GT(height[static_cast<size_t>(object.y) * kMap + object.x], 19) << object.x << "," << object.y;
  }
  EXPECT_GE(objects, 4);
}

// The story missions come first in the mission list (story step i plays mission i + 1), the versus
// level after them.
constexpr int kVersusLevel = 3;

// The story: one event whose two steps lead to the two story missions, each on the shore the data
// builder makes, short, against a rival side smaller than the most followers the challenge allows,
// with two reward cards that exist; and the story's messages run for a while.
TEST_F(DemoData, TheStoryMapsStepsLeadToTwoShortStoryMissionsWithRewards) {
  RegisterBootData();
  ASSERT_EQ(gBootTables.storyEventCount, 1);
  EXPECT_STREQ(gBootTables.storyEvent.image, "OldTales");
  ASSERT_EQ(gBootTables.storyStepCount[0], 2);
  for (int step = 0; step < 2; ++step) {
    const MapInfo& m = G->mapInfo[step + 1];
    ASSERT_EQ(m.present, 1) << step;
    EXPECT_EQ(m.missionType, 1) << step;
    EXPECT_STREQ(m.mapPrefix, "StoryShore") << step;
    EXPECT_EQ(m.mode, 0) << "won by the larger population when the time runs out";
    for (int d = 0; d < DIFFICULTY_COUNT; ++d) {
      EXPECT_GT(m.time[d], 0) << step;
      EXPECT_LE(m.time[d], 60) << step;
      EXPECT_LT(m.minFollowers[d], m.enemyFollowers) << "the least followers lose";
      EXPECT_GT(m.maxFollowers[d], m.enemyFollowers) << "the most followers can win";
      for (int r = 0; r < 2; ++r) {
        EXPECT_EQ(m.rewards[d][r].kind, 1) << step;
        bool known = false;
        for (const RewardRow& card : gBootTables.rewards) known |= card.unlock == m.rewards[d][r].cardHash;
        EXPECT_TRUE(known) << "mission " << step + 1 << " reward " << r;
      }
    }
    EXPECT_LE(gBootTables.storySteps[0][step].ageId, 1) << "reachable from the first scrapbook level";
  }
  float total = 0.0f;
  for (const StoryMessageRow& row : gBootTables.storyMessages) total += row.interval;
  EXPECT_GT(total, 0.0f);
}

// The versus level: listed as a multiplayer mission, read from its own folder, short enough for a
// whole match in a test run, with followers for both sides, on land that has both start lists; and
// the hub's mission list offers it.
TEST_F(DemoData, TheVersusLevelIsAShortMultiplayerMissionTheHubOffers) {
  RegisterBootData();
  const MapInfo& vs = G->mapInfo[kVersusLevel];
  ASSERT_EQ(vs.present, 1);
  EXPECT_EQ(vs.missionType, 2);
  EXPECT_STREQ(vs.name, "Meadow");
  EXPECT_EQ(vs.mode, 0);
  for (int d = 0; d < DIFFICULTY_COUNT; ++d) {
    EXPECT_GT(vs.time[d], 30) << "it cannot end before the first 30 s of level time";
    EXPECT_LE(vs.time[d], 120) << d;
    EXPECT_GT(vs.minFollowers[d], 0) << d;
  }
  EXPECT_GT(vs.enemyFollowers, 0);
  EXPECT_GT(vs.maxPopulation, 0);
  // No belief comes in a race this short, so the swamp, the beautify and the sculpting its unlocks
  // give cost none there; a double click raises open land, not only land next to a higher terrace
  // (the meadow is flat); and beauty counts for more there and comes only from the beautify, not from
  // the trees and rocks an abode happens to stand near, so that a side that beautifies its town
  // outgrows one that does not, wherever each side's abodes were built.
  for (int d = 0; d < DIFFICULTY_COUNT; ++d) {
    std::string overrides;
    for (const MissionOverride* o = vs.configOverrides[d]; o; o = o->next) overrides += o->text;
    EXPECT_EQ(overrides,
              "belief_Swamp,0\nBELIEF_FREE_SCULPTING,1\nSMART_SCULPT_NEVER_RAISE,0\nbelief_Beautify,0\n"
              "BELIEF_PER_BEAUTIFY,0\nMaxSurroundingsBeautyBirthRateModifier,3\ntreeBeautyValue,0\n"
              "rockBeautyValue,0\n")
        << d;
  }
  int trees = 0;
  for (const InitialMapObjectRow& object : gBootTables.maps[kVersusLevel].mapObjects) trees += object.type != 0;
  EXPECT_GE(trees, 4) << "its own map objects were read";
  for (const char* start : {"p1start", "p2start"})
    EXPECT_GE(world().readFile(std::string("stream/") + vs.mapPrefix + "/" + start).size(), 8u) << start;
  EXPECT_FALSE(anyErrorShown());

  // Each side's followers settle only inside its own player's influence, and the level's sources
  // alternate between the players (row i serves player i mod 2). So each side's start lies wholly
  // inside a source of its own that is on from the first frame; without one, that side's followers
  // can found nothing and the match is decided before it starts.
  for (int side = 0; side < 2; ++side) {
    const std::string start =
        world().readFile(std::string("stream/") + vs.mapPrefix + "/" + (side == 0 ? "p1start" : "p2start"));
    ASSERT_GE(start.size(), 8u);
    int32_t count;
    std::memcpy(&count, start.data(), 4);
    ASSERT_EQ(start.size(), 4u + 4u * count);
    bool covered = false;
    for (int row = side; row < INFLUENCE_ROWS; row += 2) {
      const InfluenceValueRow& area = gBootTables.maps[kVersusLevel].influence[row];
      if (!(area.radius > 0.0f)) break;
      if (!area.forceOn) continue;
      bool all = true;
      for (int i = 0; i < count; ++i) {
        int32_t cell;
        std::memcpy(&cell, start.data() + 4 + 4 * i, 4);
        const float dx = cell % kMap - area.x, dy = cell / kMap - area.y;
        all &= dx * dx + dy * dy <= area.radius * area.radius;
      }
      covered |= all;
    }
    EXPECT_TRUE(covered) << "side " << side << "'s start lies in no influence source of its own";
  }

  BuildHubMissionList();
  ASSERT_EQ(gHubMissions.count, 1);
  EXPECT_STREQ(gHubMissions.missions[0].name, "Meadow");
  EXPECT_EQ(gHubMissions.missions[0].levels[0], kVersusLevel);
  EXPECT_EQ(gHubMissions.missions[0].levels[1], -1);
  EXPECT_EQ(gHubMissions.missions[0].levels[2], -1);
}

// The followers' layer lists as the follower drawing reads them (every list of the five bodies,
// both kinds), and their layer images: each covers one band of the bodies' pictures.
TEST_F(DemoData, EveryFollowerLayerListNamesItsLayersWithATintForEachPlayer) {
  const std::string folder = "art/characters/follower_group/PNG_layers/";
  for (const char* list : {"female_type001.csv", "male_type001.csv", "male_alphareward_type001.csv",
                           "male_alphareward_parts_type001.csv", "male_big_type001.csv", "male_big_parts_type001.csv",
                           "male_champion_type001.csv", "female_type002.csv", "male_type002.csv",
                           "male_alphareward_type002.csv", "male_alphareward_parts_type002.csv", "male_big_type002.csv"}) {
    TintPack pack{};
    TextureTintPack(&pack, (folder + list).c_str());
    ASSERT_EQ(pack.entryCount, 3) << list;
    EXPECT_STREQ(TintPackEntryName(1), "layer_cloth") << list;
    for (int entry = 0; entry < 3; ++entry)
      for (int player = 0; player < 2; ++player) EXPECT_NE(pack.colours[player][entry], 0u) << list << " " << entry;
    if (std::string(list).find("parts") == std::string::npos) {
      EXPECT_NE(pack.colours[0][1], pack.colours[1][1]) << list << ": the players' followers are told apart by their cloth";
    }
    FreeTintPack(&pack);
  }
  for (int band = 0; band < 3; ++band) {
    static const char* const kLayers[] = {"layer_skin.png", "layer_cloth.png", "layer_trim.png"};
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, world().folder().file(lower(folder) + kLayers[band]).c_str()));
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr));
    ASSERT_EQ(image.width, 64u);
    for (uint32_t x = 0; x < 64; x += 7) {
      const uint8_t alpha = pixels[(5 * 64 + x) * 4 + 3];
      EXPECT_EQ(alpha, static_cast<int>(x * 3 / 64) == band ? 255 : 0) << kLayers[band] << " x " << x;
    }
  }
}

// The demo's gifts of belief (the chest beside the start, the story missions' rewards): each card
// given books its belief once in the ledger, as one award of the card's whole amount, and the
// wallet grows by that much; a second copy books a second award, no more.
TEST_F(DemoData, EachGiftOfBeliefIsCreditedOnceInTheLedger) {
  RegisterBootData();
  RebuildCardIndex();
  int gifts = 0;
  for (const SpecialCardRow& row : gBootTables.specialCards) {
    if (row.name == 0) break;
    if (row.belief <= 0) continue;
    SCOPED_TRACE(row.name);
    ++gifts;
    for (int copy = 1; copy <= 2; ++copy) {
      ResetTransactionChain();
      const int64_t before = GetBelief();
      ASSERT_TRUE(GiveCardByHash(row.name));
      int credits = 0, beliefBooked = 0;
      for (const Transaction& t : GetTransactionChain()) {
        if (t.amount > 0) beliefBooked += t.amount;
        credits += t.type == TRT_PLAYER_AWARD && t.amount == row.belief;
      }
      EXPECT_EQ(credits, 1) << "copy " << copy;
      EXPECT_EQ(beliefBooked, row.belief) << "nothing else credited";
      EXPECT_EQ(GetBelief() - before, row.belief);
    }
  }
  EXPECT_GE(gifts, 1) << "the demo's gift of a thousand";
  EXPECT_EQ(FindCardRow(HashStringId("Card_Belief_1000")) >= 0, true);
}

// The store's local catalogue: every bundle can be sold in each currency it is priced in, and the
// gem bundle the purchase tests buy is there.
TEST_F(DemoData, TheStoreCatalogueOffersEveryBundleInItsCurrencies) {
  RegisterBootData();
  RebuildCardIndex();  // as the level start does: bundles are checked against the card table
  const std::string text = world().readFile(SHOP_CATALOGUE_FILE);
  EXPECT_NE(text.find("\"name\": \"GENERIC_GEM\""), std::string::npos);
  for (const char* currency : {"USD", "EUR", "GBP"}) {
    SetStoreLocale("US", currency);
    LoadLocalCatalogue();
    ASSERT_EQ(GetShopBundleCount(), 4) << currency;
    for (int32_t i = 0; i < GetShopBundleCount(); ++i) {
      const ShopBundle* bundle = GetShopBundle(i);
      EXPECT_TRUE(IsBundleOffered(*bundle)) << currency << " bundle " << bundle->id;
      EXPECT_GT(bundle->cost, 0) << currency << " bundle " << bundle->id;
    }
  }
  EXPECT_FALSE(anyErrorShown());
}

}  // namespace

namespace {

// The checker on a copy of the demo data: its exit code, with what it printed in output.
int runChecker(const std::string& folder, std::string& output) {
  const std::string log = folder + ".out";
  const std::string command = std::string(VARNOK_DATACHECK_PROGRAM) + " '" + folder + "' >'" + log + "' 2>&1";
  const int status = std::system(command.c_str());
  std::ifstream in(log, std::ios::binary);
  output.assign((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  fs::remove(log);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(DemoFolderComplete, NothingIsMissingAndAMissingTableIsNamed) {
  testsupport::TempFolder folder;
  testsupport::CopyDemoData(folder.path());
  std::string output;
  EXPECT_EQ(runChecker(folder.path(), output), 0) << output;
  EXPECT_NE(output.find("nothing missing"), std::string::npos) << output;

  // Without the cards table the checker names it and fails; nothing else is missing.
  ASSERT_TRUE(fs::remove(folder.file("balancefiles_b1.4/desktop/balance/cards.csv")));
  EXPECT_EQ(runChecker(folder.path(), output), 1) << output;
  EXPECT_NE(output.find("missing table: BalanceFiles_b1.4/Desktop/Balance/cards.csv"), std::string::npos) << output;
  EXPECT_NE(output.find("1 of "), std::string::npos) << output;
  EXPECT_EQ(fs::exists(folder.file("received")), false);

  // A folder that is not there is refused, not listed as empty.
  EXPECT_EQ(runChecker(folder.file("nowhere"), output), 2) << output;
  EXPECT_NE(output.find("no data folder at"), std::string::npos) << output;
}

// The world's follower, settlement and progress tables, each named by the path the game reads it
// from, whichever value set, kind or folder it belongs to; the card rewards table too, which the
// build places rather than the repository holding it.
TEST(DemoFolderComplete, EveryMissingWorldTableIsNamedByItsPath) {
  testsupport::TempFolder folder;
  testsupport::CopyDemoData(folder.path());
  const std::string desktop = "BalanceFiles_b1.4/Desktop/";
  const std::vector<std::string> gone = {"Balance/specialCards.csv",
                                         "Balance/unlocks.csv",
                                         "Balance/templeTypes.csv",
                                         "Balance/UniqueFollowers/F003_Alpha_Knight/balance.csv",
                                         "VS/Balance/balance.csv",
                                         "VS/Balance/HouseValues.csv",
                                         "BattleMode/Balance/battleBeliefScores.csv",
                                         "InitialWorldSetup/initialFollowerTimes.csv",
                                         "InitialWorldSetup/villageLife.csv",
                                         "InitialWorldSetup/templePositions.csv",
                                         "Assets/map_object_values.csv"};
  for (const std::string& path : gone) ASSERT_TRUE(fs::remove(folder.file(lower(desktop + path)))) << path;
  std::string output;
  EXPECT_EQ(runChecker(folder.path(), output), 1) << output;
  for (const std::string& path : gone) {
    const std::string kind = path == "Balance/unlocks.csv" ? "text file" : "table";  // read line by line, no columns
    EXPECT_NE(output.find("missing " + kind + ": " + desktop + path + "\n"), std::string::npos) << path << "\n" << output;
  }
  EXPECT_NE(output.find(std::to_string(gone.size()) + " of "), std::string::npos) << output;
}

// The followers' animations as the game binds them: a row gone from the animation table, or the
// group gone, is named with what it leaves the followers without.
TEST(DemoFolderComplete, AMissingAnimationOrFollowerGroupIsNamed) {
  testsupport::TempFolder folder;
  testsupport::CopyDemoData(folder.path());
  const std::string table = folder.file("generateddatafiles/anims.csv");
  std::ifstream in(table, std::ios::binary);
  std::string rows((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  const size_t death = rows.find("fol_death,32,0\n");
  ASSERT_NE(death, std::string::npos) << "slot 57 plays animation 32";
  rows.erase(death, std::strlen("fol_death,32,0\n"));
  std::ofstream(table, std::ios::binary) << rows;
  std::string output;
  EXPECT_EQ(runChecker(folder.path(), output), 1) << output;
  EXPECT_NE(output.find("missing animation: 32 (slot 57 column 0)"), std::string::npos) << output;
  EXPECT_NE(output.find("1 of "), std::string::npos) << output;

  ASSERT_TRUE(fs::remove(folder.file("characters/followers.group.bin")));
  EXPECT_EQ(runChecker(folder.path(), output), 1) << output;
  EXPECT_NE(output.find("missing resource group: Characters/Followers.group.bin"), std::string::npos) << output;
}

// The shader techniques as the game binds them: a row gone from the shader table leaves its enum id
// without a technique, and the group gone is named.
TEST(DemoFolderComplete, AMissingTechniqueOrTechniqueGroupIsNamed) {
  testsupport::TempFolder folder;
  testsupport::CopyDemoData(folder.path());
  const std::string table = folder.file("generateddatafiles/shaders.csv");
  std::ifstream in(table, std::ios::binary);
  std::string rows((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  const size_t quad = rows.find("quad_plain,18,1\n");
  ASSERT_NE(quad, std::string::npos);
  rows.erase(quad, std::strlen("quad_plain,18,1\n"));
  std::ofstream(table, std::ios::binary) << rows;
  std::string output;
  EXPECT_EQ(runChecker(folder.path(), output), 1) << output;
  EXPECT_NE(output.find("missing shader technique: 18\n"), std::string::npos) << output;
  EXPECT_NE(output.find("1 of "), std::string::npos) << output;

  ASSERT_TRUE(fs::remove(folder.file("shaders/techniques.group.bin")));
  EXPECT_EQ(runChecker(folder.path(), output), 1) << output;
  EXPECT_NE(output.find("missing resource group: Shaders/Techniques.group.bin"), std::string::npos) << output;
}

// A text of a data file of the folder replaced; the link to the shared file goes first.
void replaceLine(const testsupport::TempFolder& folder, const std::string& name, const std::string& line,
                 const std::string& with) {
  const std::string path = folder.file(name);
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  const size_t at = text.find(line);
  ASSERT_NE(at, std::string::npos) << line;
  text.replace(at, line.size(), with);
  std::error_code ec;
  fs::remove(path, ec);
  std::ofstream(path, std::ios::binary) << text;
}

// One row of a resource table of the folder replaced.
void replaceTableRow(const testsupport::TempFolder& folder, const std::string& name, const std::string& row,
                     const std::string& with) {
  replaceLine(folder, "generateddatafiles/" + name, "\n" + row + "\n", "\n" + with + "\n");
}

// A row the world's drawing asks for that the demo answers with its placeholder is named with what
// draws it and fails the check; the demo's own tables have none.
TEST(DemoFolderComplete, ADrawnRowLeftToThePlaceholderIsNamed) {
  testsupport::TempFolder folder;
  testsupport::CopyDemoData(folder.path());
  replaceTableRow(folder, "models.csv", "tree_0_0,1500,0", "placeholder_crate,1500,0");
  replaceTableRow(folder, "textures.csv", "road_stones,22,0", "tex_placeholder,22,0");
  std::string output;
  EXPECT_EQ(runChecker(folder.path(), output), 1) << output;
  EXPECT_NE(output.find("placeholder model: 1500 (tree type 0)\n"), std::string::npos) << output;
  EXPECT_NE(output.find("placeholder texture: 22 (road)\n"), std::string::npos) << output;
  EXPECT_NE(output.find("0 of "), std::string::npos) << "no file is missing\n" << output;
  EXPECT_NE(output.find(", 2 drawn rows with a placeholder"), std::string::npos) << output;
}

// The wolf's model row left to the crate is named like any drawn row, its skeleton row naming
// nothing of its group is named too; with its group gone, the group is.
TEST(DemoFolderComplete, TheWolfsRowsAndGroupAreChecked) {
  testsupport::TempFolder folder;
  testsupport::CopyDemoData(folder.path());
  replaceTableRow(folder, "models.csv", "wolf,36,2", "placeholder_crate,36,0");
  replaceTableRow(folder, "skels.csv", "WolfSkeleton,1,2", "NoSuchSkeleton,1,2");
  std::string output;
  EXPECT_EQ(runChecker(folder.path(), output), 1) << output;
  EXPECT_NE(output.find("placeholder model: 36 (wolf)\n"), std::string::npos) << output;
  EXPECT_NE(output.find("missing skeleton: the wolf's (skeleton 1)\n"), std::string::npos) << output;
  EXPECT_EQ(output.find("missing animation: wolf_"), std::string::npos) << "its animations are in its group\n" << output;

  ASSERT_TRUE(fs::remove(folder.file("characters/wolves.group.bin")));
  EXPECT_EQ(runChecker(folder.path(), output), 1) << output;
  EXPECT_NE(output.find("missing resource group: Characters/Wolves.group.bin"), std::string::npos) << output;
}

// Every card a table hands out has its row and its picture: the rank table as it stood, naming the
// ranks' unlock keys where cards belong, fails on the four hashes the card view refused; so does a
// temple's, a chest's, a mission's or an unlock rule's card without a row, and a card whose picture
// is gone.
TEST(DemoFolderComplete, EveryCardATableHandsOutHasItsRowAndPicture) {
  testsupport::TempFolder folder;
  testsupport::CopyDemoData(folder.path());
  const std::string balance = "balancefiles_b1.4/desktop/";
  {
    std::error_code ec;
    fs::remove(folder.file(balance + "balance/populationlevels.csv"), ec);
    std::ofstream(folder.file(balance + "balance/populationlevels.csv"), std::ios::binary)
        << "Unlock,Population Levels\nCard_Advance_Kinship,10\nMaxRank_3,25\nMaxRank_4,50\nMaxRank_5,100\nMaxRank_6,200\n";
  }
  std::string output;
  EXPECT_EQ(runChecker(folder.path(), output), 1) << output;
  for (const char* line : {"card without a row: fd325e3b (the rank at 25 followers)\n",
                           "card without a row: 47e8f3a7 (the rank at 50 followers)\n",
                           "card without a row: 19cf1774 (the rank at 100 followers)\n",
                           "card without a row: afafc337 (the rank at 200 followers)\n",
                           "0 of ", ", 4 cards handed out without a row or picture\n"})
    EXPECT_NE(output.find(line), std::string::npos) << line << "\n" << output;
  EXPECT_EQ(output.find("Kinship"), std::string::npos) << output;

  testsupport::TempFolder other;
  testsupport::CopyDemoData(other.path());
  replaceLine(other, balance + "initialworldsetup/templepositions.csv", "Card_Temple_Speed", "Card_Temple_Sped");
  replaceLine(other, balance + "initialworldsetup/initialmapobjects.csv", "Card_Element_Stone", "Card_Element_Ston");
  replaceLine(other, balance + "storyridge/info.csv", "Reward 1 Card Hash,Card_Belief_1000",
              "Reward 1 Card Hash,Card_Belief_100");
  replaceLine(other, balance + "balance/unlocks.csv", "MaxRank_6,Card_Temple_Story", "MaxRank_6,Card_Temple_Stories");
  ASSERT_TRUE(fs::remove(other.file("cards/advance_village.png")));
  EXPECT_EQ(runChecker(other.path(), output), 1) << output;
  for (const char* card : {"Card_Temple_Sped", "Card_Element_Ston", "Card_Belief_100", "Card_Temple_Stories"}) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%x", HashStringId(card));
    EXPECT_NE(output.find(std::string("card without a row: ") + hex + " ("), std::string::npos) << card << "\n" << output;
  }
  for (const char* line : {"(temple The Runners' Shrine (uID 3))", "(chest of map 0 at 610 470)", "reward 1)\n",
                           "unlocks.csv: MaxRank_6,Card_Temple_Stories)", "missing card picture: cards/advance_village.png\n"})
    EXPECT_NE(output.find(line), std::string::npos) << line << "\n" << output;
}

TEST(DemoFolderComplete, MissingLandFontsAndTextFilesAreListed) {
  testsupport::TempFolder folder;
  testsupport::CopyDemoData(folder.path());
  fs::remove(folder.file("stream/homeworld/terrain_0305"));
  fs::remove(folder.file("homeworld/hw_terrain.png"));
  fs::remove(folder.file("ariel_36i.font"));
  fs::remove(folder.file("keyboard.txt"));
  fs::remove(folder.file("generateddatafiles/models.csv"));
  fs::remove(folder.file("scaleform/hud.swf"));
  // Files that other files name: a movie font, a sound of a bank, a particle file of a script; and
  // the store's catalogue.
  fs::remove(folder.file("fonts/dejavusans-bold.ttf"));
  fs::remove(folder.file("soundbanks/windows/chime.wav"));
  fs::remove(folder.file("vfx/particles/magic.ptc"));
  fs::remove(folder.file("iapstore.json"));
  fs::remove(folder.file("art/characters/follower_group/png_layers/layer_cloth.png"));
  std::string output;
  EXPECT_EQ(runChecker(folder.path(), output), 1) << output;
  for (const char* line : {"missing chunk file: stream/Homeworld/terrain_0305", "missing level file: Homeworld/hw_terrain.png",
                           "missing font: Ariel_36I.font", "missing text file: keyboard.txt",
                           "missing resource table: GeneratedDataFiles/Models.csv",
                           "missing HUD movie: Scaleform/hud.swf", "missing movie font: fonts/dejavusans-bold.ttf",
                           "missing sound: SoundBanks/Windows/chime.wav", "missing particle file: VFX/Particles/magic.ptc",
                           "missing store catalogue: iapstore.json",
                           "missing layer image: art/characters/follower_group/PNG_layers/layer_cloth.png", "11 of "})
    EXPECT_NE(output.find(line), std::string::npos) << line << "\n" << output;
}

}  // namespace
