// Lists every file a run of the game on a data folder would miss, and exits non-zero when there is
// one: the game's own boot registration runs in this process on the folder (the loader's file device,
// no game server), then every registered table and text file, the level's terrain picture and chunk
// files, and the other files the game loads by path are looked up; then the files that other files
// name: the movie fonts of the font list, the effect scripts of the manifest with the particle files
// and textures they load, the WAVs of the sound banks and the followers' layer images; last the resource groups are read as the
// game binds them, and every animation the followers' slot table names, every shader technique,
// every texture of the tables and the wolf's skin, skeleton and animations must be found. Last,
// every model and texture row that the world's drawing asks for must show something of its own: a
// row the demo answers with its placeholder (the crate, the grey picture) is reported and fails the
// check; the rows nothing draws may keep the placeholder and are only counted. Every card a table
// hands out (the population ranks, the missions' card rewards, the temples, the chests, the unlock
// rules a card fires) must have its row in the rewards table with a picture the folder holds: the
// card view answers any other with an error window and the card is never given.
//
// It prints a line for each miss: "missing <kind>: <path>" for a file, "missing animation: <number>
// (slot <s> column <c>)" for an animation of the followers' slot table and "missing shader
// technique: <enum>" for a technique of the shader table that the resource tables and groups do not
// give; "placeholder model: <row> (<what>)" or "placeholder texture: <row> (<what>)" for a row the
// world draws (the scenery, the temples' lists, the chests, the meteor, the flags, the stalls, the
// god finger, the swamps' trunks, the box around the world, the road and the abodes' pictures) that
// the folder answers with its crate or grey picture, and a count of the rows nothing draws that
// keep it. The exit code is 1 when anything is missing or a drawn row is a placeholder, 2 for a
// folder that cannot be read.
//
//   datacheck <data folder>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "anim/anim.h"
#include "bank.h"
#include "frame/boot_data.h"
#include "frame/config_files.h"
#include "frame/frame_state.h"
#include "frame/game_reset.h"
#include "frame/hashes.h"
#include "frame/resource_tables.h"
#include "frame/world.h"
#include "frame/svc_graphics.h"
#include "flash/movie.h"
#include "graphics/model.h"
#include "gx/gx_shader.h"
#include "host.h"
#include "population/follower_anims.h"
#include "population/wolf.h"
#include "qxcrt/files.h"
#include "qxcrt/zyr_api.h"
#include "render/terrain_passes.h"
#include "required_files.h"
#include "settlements/drawn_rows.h"
#include "settlements/god_finger.h"
#include "settlements/god_power_models.h"
#include "settlements/tree_rock.h"
#include "terrain/swamps.h"
#include "util/hash.h"
#include "resources/resmanager.h"
#include "util/util.h"

namespace {

// The balance folder the game names at start-up.
constexpr char kBalanceFolder[] = "BalanceFiles_b1.4";

const char* deviceString(int32_t property) {
  // The desktop identity the loader reports, so the hardware tables are matched as in a real run.
  static const char* const kStrings[] = {"WINDOWS", "Desktop", "Linux"};
  return property >= 0 && property <= 2 ? kStrings[property] : "";
}

void extraEntries(testsupport::TestTable& table) { table.set("zyrDeviceGetString", &deviceString); }

struct Tally {
  int checked = 0;
  int missing = 0;
  int placeholders = 0;       // rows the drawing asks for that the demo answers with a placeholder
  int unusedPlaceholders = 0;  // rows no drawing asks for that keep the placeholder
  int badCards = 0;           // card hashes a table hands out without a row or a picture
  std::set<std::string> seen;  // a file several tables share is looked up once
};

void check(Tally& tally, const char* what, const char* path) {
  if (!tally.seen.insert(path).second) return;
  ++tally.checked;
  if (zyrFileCheckExists(path)) return;
  ++tally.missing;
  std::printf("missing %s: %s\n", what, path);
}

void checkRegisteredFiles(Tally& tally) {
  for (int i = 0; i <= GetLastConfigFileIndex(); ++i) {
    ConfigFile* file = GetConfigFile(i)->GetPath();
    if (file->isUrl || file->path[0] == 0) continue;
    check(tally, file->tableIndex >= 0 ? "table" : "text file", file->path);
  }
}

void checkListedFiles(Tally& tally) {
  for (const datacheck::FileList* list = datacheck::RequiredFileLists; list->what; ++list)
    for (const char* const* path = list->paths; *path; ++path) check(tally, list->what, *path);
  for (const datacheck::ChunkFiles* chunks = datacheck::RequiredChunkFiles; chunks->folder; ++chunks)
    for (const char* const* kind = chunks->kinds; *kind; ++kind)
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
          char path[256];
          std::snprintf(path, sizeof path, "%s%s_%02X%02X", chunks->folder, *kind, x, y);
          check(tally, "chunk file", path);
        }
}

// A text file of the folder as the game reads it; false when it is not there.
bool readDataFile(const std::string& path, std::string& text) {
  qxcrt::FILE* file = qxcrt::fopen(path.c_str(), "rb");
  if (!file) return false;
  text.clear();
  char buffer[4096];
  size_t n = 0;
  while ((n = qxcrt::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
  qxcrt::fclose(file);
  return true;
}

// The last component of a path as the effect scripts give it ("Particles/fire.ptc").
std::string lastComponent(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The faces the font list maps the movies' fonts to: lines of two quoted texts.
void checkMovieFonts(Tally& tally) {
  const int before = tally.missing;
  check(tally, "font list", datacheck::FontListFile);
  std::string text;
  if (tally.missing != before || !readDataFile(datacheck::FontListFile, text)) return;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t first = line.find('"');
    if (line.empty() || line[0] == '#' || first == std::string::npos) continue;
    const size_t open = line.find('"', line.find('"', first + 1) + 1);
    const size_t close = open == std::string::npos ? open : line.find('"', open + 1);
    if (close != std::string::npos) check(tally, "movie font", line.substr(open + 1, close - open - 1).c_str());
  }
}

// The effect scripts of the manifest, and what each loads by path: its particle files and textures
// (the folders the script language puts them in) and the scripts it includes.
void checkScript(Tally& tally, const std::string& name, int depth) {
  const std::string path = "VFX/Scripts/" + name + ".txt";
  const int before = tally.missing;
  check(tally, "effect script", path.c_str());
  std::string text;
  if (tally.missing != before || depth > 8 || !readDataFile(path, text)) return;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = line.substr(0, equals), value = line.substr(equals + 1);
    if (key == "PTC") check(tally, "particle file", ("VFX/Particles/" + lastComponent(value)).c_str());
    else if (key == "TEX") check(tally, "effect texture", ("VFX/Textures/" + lastComponent(value)).c_str());
    else if (key == "INCLUDE") checkScript(tally, value, depth + 1);
  }
}

void checkEffectScripts(Tally& tally) {
  const int before = tally.missing;
  check(tally, "manifest", datacheck::ManifestFile);
  std::string text;
  if (tally.missing != before || !readDataFile(datacheck::ManifestFile, text)) return;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    checkScript(tally, line, 0);
  }
}

// The WAVs the sound banks play, in the banks' folder.
void checkSounds(Tally& tally) {
  for (const char* const* bank = datacheck::SoundBanks; *bank; ++bank) {
    const std::string path = std::string(datacheck::SoundBankFolder) + *bank;
    const int before = tally.missing;
    check(tally, "sound bank", path.c_str());
    std::string text, error;
    if (tally.missing != before || !readDataFile(path, text)) continue;
    SoundBankText entries;
    if (!SoundBankParse(text.data(), text.size(), &entries, &error)) {
      ++tally.missing;
      std::printf("unreadable sound bank: %s (%s)\n", path.c_str(), error.c_str());
      continue;
    }
    for (const SoundBankEntry& e : entries.entries)
      if (!e.stop) check(tally, "sound", (std::string(datacheck::SoundBankFolder) + e.wav).c_str());
  }
}

// The followers' layer lists and the layer image of each entry ("<entry>.png" beside the list).
void checkFollowerLayers(Tally& tally) {
  for (const char* const* list = datacheck::FollowerLayerLists; *list; ++list) {
    const int before = tally.missing;
    check(tally, "follower layer list", *list);
    std::string text;
    if (tally.missing != before || !readDataFile(*list, text)) continue;
    const std::string folder = std::string(*list).substr(0, std::string(*list).find_last_of('/') + 1);
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
      if (line.empty() || line[0] == '#') continue;
      const std::string entry = line.substr(0, line.find(','));
      if (!entry.empty()) check(tally, "layer image", (folder + entry + ".png").c_str());
    }
  }
}

// Every entry of the texture table, bound from its group as the game binds them.
void checkTextures(Tally& tally) {
  for (int i = 0; i < TEXTURE_ENUMS; ++i) {
    ++tally.checked;
    if (GetResource(RESOURCE_TEXTURE, i, nullptr)) continue;
    ++tally.missing;
    std::printf("missing texture: %d\n", i);
  }
}

// The wolf's skin and skeleton rows and its animations, found as the wolf finds them.
void checkWolf(Tally& tally) {
  const auto expect = [&tally](bool there, const std::string& what) {
    ++tally.checked;
    if (there) return;
    ++tally.missing;
    std::printf("missing %s\n", what.c_str());
  };
  expect(GetResource(RESOURCE_SKIN, WOLF_SKIN_ENUM, nullptr) != nullptr,
         "skin: the wolf's (skin " + std::to_string(WOLF_SKIN_ENUM) + ")");
  expect(GetResource(RESOURCE_SKELETON, WOLF_SKELETON_ENUM, nullptr) != nullptr,
         "skeleton: the wolf's (skeleton " + std::to_string(WOLF_SKELETON_ENUM) + ")");
  for (int32_t i = 0; i < WOLF_ANIMS; ++i)
    expect(gWolfResourceSource->animation(i) != nullptr, std::string("animation: ") + WolfAnimNames[i] + " (the wolf's)");
}

// Every technique of the shader table, bound from its group as the game binds them.
void checkTechniques(Tally& tally) {
  for (int i = 0; i < SHADER_ENUMS; ++i) {
    ++tally.checked;
    const ShaderTechniqueRef* ref = GetShaderTechnique(i, nullptr);
    if (ref && ref->technique) continue;
    ++tally.missing;
    std::printf("missing shader technique: %d\n", i);
  }
}

// What the demo answers a row with when it has nothing of its own to show.
constexpr char kPlaceholderModel[] = "placeholder_crate";
constexpr char kPlaceholderTexture[] = "tex_placeholder";

bool isPlaceholder(int kind, int row, const char* name) {
  const ResourceKindTable* table = GetResourceKindTable(kind);
  return table && row >= 0 && row < table->enumCount && table->nameHashes[row] == QxStringHash(name);
}

// A row some drawing asks for, with what asks for it.
struct DrawnRow {
  int row;
  std::string what;
};

void addList(std::vector<DrawnRow>& rows, const TempleListRows& list, const std::string& what) {
  for (int i = 0; i < TempleListRowCount(list); ++i) rows.push_back({list.first + i, what});
}

// The model rows the world's drawing asks for: the scenery's trees and rocks of every type and
// variant, the temples' lists, the treasure, the meteor, the flags, the settlements' decorations,
// the stalls, the god finger, the swamps' trunks and the box around the world.
std::vector<DrawnRow> drawnModelRows() {
  std::vector<DrawnRow> rows;
  for (int32_t type = 0; type < TREE_ROCK_FIRST_ROCK + 7; ++type) {
    const std::string what = (type < TREE_ROCK_FIRST_ROCK ? "tree type " : "rock type ") + std::to_string(type);
    rows.push_back({TreeRockModelId(type, 0, 0), what});
    if (type >= TREE_ROCK_FIRST_ROCK) continue;
    rows.push_back({TreeRockModelId(type, 1, 0), what + " trunk"});
    rows.push_back({TreeRockModelId(type, 2, 0), what + " burnt trunk"});
    for (int32_t part = 0; TreeRockModelId(type, 4, part) < TreeRockModelId(type, 2, 0); ++part)
      rows.push_back({TreeRockModelId(type, 4, part), what + " foliage"});
  }
  for (int32_t i = 0; i < TEMPLE_LISTS; ++i) addList(rows, TEMPLE_LIST_ROWS[i], "temple list " + std::to_string(i));
  for (const ChestModelRows& chest : CHEST_MODEL_ROWS)
    for (int row : {chest.chest, chest.lid, chest.mark}) rows.push_back({row, "treasure chest"});
  rows.push_back({METEOR_ROCK_MODEL, "meteor rock"});
  for (int row : {FLAG_MODEL_ROW, FLAG_POLE_MODEL_ROW, FLAG_TOP_MODEL_ROW}) rows.push_back({row, "abode flag"});
  for (int i = 0; i < 2; ++i) {
    rows.push_back({STORY_TEMPLE_EXTRA_ROW + i, "story temple extra"});
    rows.push_back({SETTLEMENT_TREE_BIG_ROW + i, "settlement tree"});
    rows.push_back({SETTLEMENT_TREE_SMALL_ROW + i, "settlement tree"});
  }
  rows.push_back({STALL_MODEL_PASS_ZERO_ROW, "market stall"});
  rows.push_back({STALL_MODEL_PASS_ONE_ROW, "market stall"});
  rows.push_back({GOD_FINGER_MODEL, "god finger"});
  rows.push_back({SWAMP_TRUNK_MODEL, "swamp trunk"});
  for (int row : {BACKGROUND_BOX_BACK, BACKGROUND_BOX_MIDDLE, BACKGROUND_BOX_FRONT})
    rows.push_back({row, "background box"});
  rows.push_back({WOLF_MODEL_ENUM, "wolf"});
  return rows;
}

// The texture rows the drawing asks for: the road's, the flags' cloths, and the local player's
// abode pictures by land height, found by name.
std::vector<DrawnRow> drawnTextureRows() {
  std::vector<DrawnRow> rows{{22, "road"}};
  for (int i = 0; i < FLAG_TEXTURE_ROWS; ++i) rows.push_back({FLAG_FIRST_TEXTURE_ROW + i, "flag cloth"});
  for (const char* name : {"HouseLevel1", "HouseLevel2", "HouseLevel3"})
    rows.push_back({FindResourceEnum(RESOURCE_TEXTURE, QxStringHash(name)), std::string("abode picture ") + name});
  return rows;
}

// Every row the drawing asks for that the demo answers with a placeholder, or not at all; then
// the number of rows nobody draws that keep the placeholder.
void checkPlaceholders(Tally& tally) {
  std::set<int> drawnModels, drawnTextures;
  const auto report = [&tally](const char* kind, const DrawnRow& r, bool placeholder) {
    ++tally.checked;
    if (r.row >= 0 && !placeholder) return;
    ++tally.placeholders;
    std::printf("%s %s: %d (%s)\n", placeholder ? "placeholder" : "missing", kind, r.row, r.what.c_str());
  };
  for (const DrawnRow& r : drawnModelRows()) {
    if (!drawnModels.insert(r.row).second) continue;
    report("model", r, isPlaceholder(RESOURCE_MODEL, r.row, kPlaceholderModel) || !GetModel(r.row, nullptr));
  }
  for (const DrawnRow& r : drawnTextureRows()) {
    if (r.row >= 0 && !drawnTextures.insert(r.row).second) continue;
    report("texture", r, r.row >= 0 && isPlaceholder(RESOURCE_TEXTURE, r.row, kPlaceholderTexture));
  }
  for (int row = 0; row < MODEL_ENUMS; ++row)
    if (!drawnModels.count(row) && isPlaceholder(RESOURCE_MODEL, row, kPlaceholderModel)) ++tally.unusedPlaceholders;
  for (int row = 0; row < TEXTURE_ENUMS; ++row)
    if (!drawnTextures.count(row) && isPlaceholder(RESOURCE_TEXTURE, row, kPlaceholderTexture))
      ++tally.unusedPlaceholders;
  std::printf("%d rows that nothing draws keep the placeholder\n", tally.unusedPlaceholders);
}

// The groups the resource tables list, then the follower skeleton and every animation of the slot
// table and every shader technique, bound from their group as the game binds them.
void checkResources(Tally& tally) {
  QxUtilInit();
  QxResManagerInit();
  QxAnimInit();
  // The game's graphics module registers the technique class before the tables are read; no GL
  // is needed to read a technique, only to build its program.
  QxGxRegisterShaderTechnique();
  // The follower group holds the bodies' models, materials and pictures too.
  QxGraphicsInit();
  InitResourceTables();
  bool groupsThere = true;
  for (int g = 0; g < GetResourceGroupCount(); ++g) {
    const ResourceGroup* group = GetResourceGroup(g);
    if (!group || !group->name || group->loadType == RESOURCE_LOAD_NEVER) continue;
    const std::string path = std::string(group->name) + ".group.bin";
    const int before = tally.missing;
    check(tally, "resource group", path.c_str());
    groupsThere = groupsThere && tally.missing == before;
  }
  if (groupsThere) {
    ++tally.checked;
    if (!GetFollowerSkeleton()) {
      ++tally.missing;
      std::printf("missing skeleton: the follower skeleton (skeleton %d)\n", FOLLOWER_SKELETON_ENUM);
    }
    std::set<int> seen;
    for (int32_t slot = 0; slot < FOLLOWER_ANIM_SLOTS; ++slot)
      for (int32_t column = 0; column < FOLLOWER_ANIM_USED_COLUMNS; ++column) {
        const int entry = FollowerAnimEntry(slot, column);
        if (entry == FOLLOWER_ANIM_NONE || !seen.insert(entry).second) continue;
        ++tally.checked;
        if (GetFollowerAnimByNumber(entry)) continue;
        ++tally.missing;
        std::printf("missing animation: %d (slot %d column %d)\n", entry, slot, column);
      }
    checkWolf(tally);
    checkTechniques(tally);
    checkTextures(tally);
    checkPlaceholders(tally);
  }
  FreeResourceGroups();
  QxGraphicsTerminate();
  QxGxUnregisterShaderTechnique();
  QxAnimTerminate();
  QxResManagerTerminate();
  QxUtilStop();
}

// ---- the cards the tables hand out -----------------------------------------------------------------

const RewardRow* cardRow(uint32_t card) {
  for (const RewardRow& row : gBootTables.rewards)
    if (row.unlock == card) return &row;
  return nullptr;
}

// A card a table names: its row, and the picture the card view shows for it.
void checkCard(Tally& tally, uint32_t card, const std::string& where) {
  ++tally.checked;
  const RewardRow* row = cardRow(card);
  if (!row) {
    ++tally.badCards;
    std::printf("card without a row: %x (%s)\n", card, where.c_str());
    return;
  }
  movie::String file;
  if (!row->imagePath || !movie::PictureFile(row->imagePath, &file)) {
    ++tally.badCards;
    std::printf("card without a picture: %x %s (%s)\n", card, row->unlockName ? row->unlockName : "", where.c_str());
    return;
  }
  const int before = tally.missing;
  check(tally, "card picture", file.c_str());
  if (tally.missing != before) ++tally.badCards;
}

// The fields of an unlock rule's line that name a card ("Card_..."): a rule a card fires never
// fires for a card nobody can be given.
void checkUnlockRuleCards(Tally& tally, const char* path) {
  std::string text;
  if (!readDataFile(path, text)) return;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string field;
    while (std::getline(fields, field, ','))
      if (field.rfind("Card_", 0) == 0) checkCard(tally, HashStringId(field.c_str()), std::string(path) + ": " + line);
  }
}

bool endsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

void checkCardHashes(Tally& tally) {
  for (const PopulationLevelRow& rank : gBootTables.populationLevels) {
    if (rank.unlock == 0) break;
    checkCard(tally, rank.unlock, "the rank at " + std::to_string(rank.populationLevels) + " followers");
  }
  for (int map = 0; map < MAP_INFO_COUNT; ++map) {
    const MapInfo& info = G->mapInfo[map];
    if (map > 0 && !info.present) continue;
    for (int d = 0; d < DIFFICULTY_COUNT; ++d)
      for (int n = 0; n < MISSION_REWARDS; ++n) {
        const MissionReward& reward = info.rewards[d][n];
        if (reward.kind == 1 && reward.cardHash != 0)
          checkCard(tally, reward.cardHash,
                    "mission " + std::to_string(map) + " difficulty " + std::to_string(d) + " reward " +
                        std::to_string(n + 1));
      }
    for (const InitialMapObjectRow& object : gBootTables.maps[map].mapObjects)
      if (object.type != 0 && object.cardId != 0)
        checkCard(tally, object.cardId,
                  "chest of map " + std::to_string(map) + " at " + std::to_string(object.x) + " " + std::to_string(object.y));
  }
  for (const TemplePositionRow& temple : gBootTables.templePositions)
    if (temple.type != 0 && temple.reward != 0)
      checkCard(tally, temple.reward, std::string("temple ") + (temple.title ? temple.title : "") + " (uID " +
                                          std::to_string(temple.uid) + ")");
  for (int i = 0; i <= GetLastConfigFileIndex(); ++i) {
    const ConfigFile* file = GetConfigFile(i)->GetPath();
    if (!file->isUrl && file->tableIndex < 0 && endsWith(file->path, "unlocks.csv"))
      checkUnlockRuleCards(tally, file->path);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: datacheck <data folder>\n");
    return 2;
  }
  std::error_code ec;
  if (!std::filesystem::is_directory(argv[1], ec)) {
    std::fprintf(stderr, "datacheck: no data folder at %s\n", argv[1]);
    return 2;
  }
  if (!datahost::Start(argv[1], &extraEntries)) return 2;
  // Every module's state as the game module starts it.
  GameResetAll();
  if (!WorldCreate()) {
    std::fprintf(stderr, "datacheck: the world record could not be made\n");
    datahost::Stop();
    return 2;
  }
  std::snprintf(gFrame.BalanceFolderName, sizeof gFrame.BalanceFolderName, "%s", kBalanceFolder);
  RegisterBootData();
  Tally tally;
  checkRegisteredFiles(tally);
  checkListedFiles(tally);
  checkMovieFonts(tally);
  checkEffectScripts(tally);
  checkSounds(tally);
  checkFollowerLayers(tally);
  checkCardHashes(tally);
  checkResources(tally);
  const int reports = datahost::ReportCount();
  WorldDestroy();
  datahost::Stop();
  if (tally.missing == 0 && reports == 0 && tally.placeholders == 0 && tally.badCards == 0) {
    std::printf("nothing missing: %d files checked\n", tally.checked);
    return 0;
  }
  std::printf("%d of %d files missing", tally.missing, tally.checked);
  if (tally.placeholders) std::printf(", %d drawn rows with a placeholder", tally.placeholders);
  if (tally.badCards) std::printf(", %d cards handed out without a row or picture", tally.badCards);
  if (reports) std::printf(", %d faults reported while reading", reports);
  std::printf("\n");
  return 1;
}
