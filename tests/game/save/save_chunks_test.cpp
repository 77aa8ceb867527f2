// The chunk catalogue: what the registry holds and in which order the chunks are written, an old
// save's flags, and a whole world through save, load and save again.
#include <gmock/gmock.h>

#include <optional>
#include <utility>

#include "frame/frame_state.h"
#include "frame/game_reset.h"
#include "hud/hud_manager.h"
#include "level/names.h"
#include "online/acquisitions.h"
#include "online/player_data.h"
#include "level/progress_chunks.h"
#include "online/store_pump.h"
#include "population/follower_agent.h"
#include "population/spatial_partition.h"
#include "population/world_gems.h"
#include "save/save_chunks.h"
#include "save_fixture.h"
#include "settlements/cards.h"
#include "settlements/tree_rock.h"
#include "terrain/data_chunk.h"
#include "frame/boot_data.h"
#include "settlements/wallet.h"

namespace savetest {
namespace {

// The records of a save file in order (the end record under the empty name).
std::vector<std::pair<std::string, std::string>> chunksOf(const std::string& file) {
  std::vector<std::pair<std::string, std::string>> out;
  size_t at = 8;
  while (at + SAVE_RECORD_HEAD_BYTES <= file.size()) {
    const std::string name(file.c_str() + at);
    const uint32_t length = counterIn(file.substr(at + SAVE_CHUNK_NAME_SIZE, 4));
    out.emplace_back(name, file.substr(at + SAVE_RECORD_HEAD_BYTES, length));
    at += SAVE_RECORD_HEAD_BYTES + length;
  }
  return out;
}

std::vector<std::string> namesOf(const std::string& file) {
  std::vector<std::string> out;
  for (const auto& [name, data] : chunksOf(file)) out.push_back(name);
  return out;
}

class Catalogue : public SaveTest {};

TEST_F(Catalogue, TheRegistryHoldsEveryBuiltChunkAndWritesThemInTheCataloguesOrder) {
  int rows = 0;
  const SaveChunkRow* catalogue = GetSaveChunkCatalogue(&rows);
  ASSERT_EQ(rows, 76) << "the 75 loaders of the game's chunks and the purchase orders' one";
  int built = 0, savers = 0;
  for (int i = 0; i < rows; ++i) {
    built += catalogue[i].load != nullptr;
    savers += catalogue[i].save != nullptr;
    EXPECT_TRUE(catalogue[i].load || !catalogue[i].save) << catalogue[i].name;
  }
  RegisterSaveChunks();
  EXPECT_EQ(SaveChunkLoaderCount(), built);
  EXPECT_EQ(SaveChunkSaverCount(), savers);
  RegisterEarlyTimeLoader();
  EXPECT_EQ(SaveChunkLoaderCount(), built + 1) << "the early time loader is one more";

  WriteSaveFile();
  // The newest version of each kind whose module is built, in file order; the purchase orders come
  // just before the names, which stay the last saver's; the writer's list of records follows.
  EXPECT_EQ(namesOf(file("state.bin")),
            (std::vector<std::string>{"housesv12", "terrainv2", "landeffectv1", "treesv4", "followersv9",
                                      "templesv10", "playerdatav16", "timev4", "currencyDatav1", "cardData_V1", "tutorialData_V1",
                                      "WorldGemsv1",
                                      "wolfsv1", "UnlocksV2", "TreasuresV1", "AcquisitionsV1", "CommandmentsV2",
                                      "SwampPuddlesV2", "MissionProgressV2", "TransactionsV1", "IapOrdersV1",
                                      "NamesV1", SAVE_RECORD_LIST_CHUNK, ""}));
}

TEST_F(Catalogue, AnOldSaveLeavesTheFlagsOfWhatItLacksClearAndPlayerDataSetsItsOwn) {
  RegisterSaveChunks();
  put("state.bin", saveOf({{"housesv3", std::string(40, 'h')}, {"followersv5", std::string(12, 'f')}}));
  ReadSaveFile();
  for (int flag = 0; flag < LOADED_FROM_SAVE_FLAGS; ++flag) EXPECT_EQ(G->loadedFromSave[flag], 0) << flag;
  EXPECT_TRUE(logged("checksum has succeeded"));

  std::string v5(76, '\0');
  put("state.bin", saveOf({{"housesv3", std::string(40, 'h')}, {"playerdatav5", v5}}));
  ReadSaveFile();
  EXPECT_EQ(G->loadedFromSave[SAVE_LOADED_PLAYER_DATA], 1);
  for (int flag : {SAVE_LOADED_TERRAIN, SAVE_LOADED_TEMPLES, SAVE_LOADED_LAND_EFFECTS, SAVE_LOADED_FOLLOWERS,
                   SAVE_LOADED_TREES})
    EXPECT_EQ(G->loadedFromSave[flag], 0) << flag;
}

TEST_F(Catalogue, TheEarlyReadRestoresOnlyTheTime) {
  RegisterSaveChunks();
  SetStoreLocale("FR", "EUR");
  std::strcpy(G->ChosenName, "Saved");
  WriteSaveFile();
  WorldDestroy();
  GameResetAll();
  LogOpen(static_cast<uint64_t>(world().utcMs() / 1000));
  ASSERT_TRUE(WorldCreate());
  RegisterEarlyTimeLoader();
  ReadSaveFile();
  EXPECT_NE(G->saveTimeStamp, 0u);
  EXPECT_STREQ(GetStoreCurrency(), "EUR");
  EXPECT_STREQ(G->ChosenName, "") << "nothing but the time chunk is read";
}

// ---- a whole world ---------------------------------------------------------------------------------

class WholeWorld : public SaveTest {
 protected:
  void TearDown() override {
    gFrame.Hud = nullptr;
    SaveTest::TearDown();
  }
  // A world with something in every built chunk.
  void fill() {
    GetHudCardData() = {11, 12};
    HudEventFlags::Set(3);
    G->cameraFocusX = 300.5f;
    G->birthCount = 17;
    G->populationLevelHighest = 4;
    G->playStats.treesAtSnapshot = 90;
    G->timeOfDay = 4.25f;  // within the cycle: a time outside it is brought into it as it loads
    G->worldPlayTime = 5000.0f;
    GetPlayerData().storyStep = 2;
    GetPlayerData().missionElapsedTime = 3.5;
    ASSERT_TRUE(AddName(1, "Anna", 1));
    ASSERT_TRUE(AddName(2, "Bo", 0));
    SetNextNameId(3);
    std::strcpy(G->ChosenName, "Player");
    std::strcpy(G->FollowersName, "Flock");
    SetStoreLocale("GB", "GBP");
    GainGems(7, TRT_BASIC_GEMS);
    GainBeliefWhole(25, TRT_NEW_ONE);
    ClaimKeyWithTime(0x1234, 1000);
    SetupItemLimits(0xABCD, 5, 5);
    ASSERT_TRUE(AcquireItem(0xABCD, 2));
    ASSERT_TRUE(ConsumeItem(0xABCD, 1));
    ClaimKeyWithTime(0xABCD, 1001);  // an item acquired has its key claimed, as loading claims it
    GetWorldGems()[4] = WorldGem{1, 2, 3, 9, WORLD_GEM_PLACED, {}};
    GetMissionCompletedFlags()[6] = 1;
    // One of each world object, so that the order of a pool's list does not matter.
    InitSpatialPartition();
    gBootTables.mapObjectValues[17] = MapObjectValueRow{17, 1, 1, 0.8f, 0.8f, 1.0f, 0};
    ASSERT_NE(CreateTreeRock(17, 50.5f, 60.5f, 7.5f, 0.5f, 3), nullptr);
    FollowerAgent* agent = G->followers.Allocate();
    ASSERT_NE(agent, nullptr);
    agent->Init(70.5f, 80.5f, 7.5f, 0.25f, 0, nullptr, KIND_REDHEAD);
    agent->life = 60.0f;
    agent->nameId = 1;
    Wolf* wolf = G->wolves.Allocate();
    wolf->Init(90.0f, 91.0f, 0.0f, 1.5f);
    Treasure* chest = G->treasure.Allocate();
    *chest = Treasure{chest->links, 0xBEEFu, 95.0f, 96.0f, 7.0f, 6.5f, 2, 45.0f, 1, nullptr, nullptr, nullptr, nullptr, {}, {}, 0.0f, 0.0f, {}};
    DataChunkSet(LAYER_BEAUTY, 40, 41, 0.5f);
    SetSaveCounter(41);
  }
  // Starts the program again over the same files: every module from nothing, then the read.
  std::string reloadAndSave() {
    gFrame.Hud = nullptr;
    WorldDestroy();
    GameResetAll();
    LogOpen(static_cast<uint64_t>(world().utcMs() / 1000));
    EXPECT_TRUE(WorldCreate());
    hud_.emplace();
    gFrame.Hud = &*hud_;
    RegisterSaveChunks();
    InitSpatialPartition();
    gBootTables.mapObjectValues[17] = MapObjectValueRow{17, 1, 1, 0.8f, 0.8f, 1.0f, 0};
    DataChunkClearAll();
    ReadSaveFile();
    EXPECT_TRUE(logged("checksum has succeeded"));
    WriteSaveFile();
    return file("state.bin");
  }
  std::optional<HudManager> hud_{std::in_place};
};

// The parts of a chunk that differ from save to save by their nature: the clock, the server
// flags' random words and the save counter.
std::string masked(const std::string& name, std::string data) {
  if (name == "timev4" && data.size() >= 20) data.replace(0, 20, 20, '*');
  if (name == "NamesV1" && data.size() >= 4) data.replace(data.size() - 4, 4, 4, '*');
  if (name.empty()) data = "digest";
  return data;
}

TEST_F(WholeWorld, SavedLoadedAndSavedAgainEveryChunkComesBackTheSame) {
  gFrame.Hud = &*hud_;
  RegisterSaveChunks();
  fill();
  WriteSaveFile();
  const std::string a = file("state.bin");
  const std::string b = reloadAndSave();
  const std::string c = reloadAndSave();

  const auto chunksA = chunksOf(a), chunksB = chunksOf(b), chunksC = chunksOf(c);
  ASSERT_EQ(namesOf(a), namesOf(b));
  ASSERT_EQ(namesOf(b), namesOf(c));
  for (size_t i = 0; i < chunksB.size(); ++i) {
    const std::string& name = chunksB[i].first;
    std::string fromA = masked(name, chunksA[i].second);
    // Loading the land marks every slot's scenery as placed (bit 0 of its flag word), so that a
    // restored world does not place it twice.
    if (name == "terrainv2")
      for (size_t flag = 0; flag + 4 <= fromA.size() && flag < 4 * 64; flag += 4) fromA[flag] |= 1;
    // Loading the followers starts every navigation group's state over at 0 (the 256 u16 words
    // after the group goals).
    if (name == "followersv9" && fromA.size() >= 1544) {
      const size_t goals = static_cast<uint8_t>(fromA[1024]) | static_cast<uint8_t>(fromA[1025]) << 8;
      fromA.replace(1024 + 4 + 16 * goals + 4, 512, 512, '\0');
    }
    EXPECT_EQ(fromA, masked(name, chunksB[i].second)) << "A and B: " << name;
    EXPECT_EQ(masked(name, chunksB[i].second), masked(name, chunksC[i].second)) << "B and C: " << name;
  }
  // The counter is stored as it was before the save that wrote it, so each run's first save writes
  // the number the last one did, and the run counts on from there.
  auto counterOf = [](const std::vector<std::pair<std::string, std::string>>& chunks) {
    const auto names = std::find_if(chunks.begin(), chunks.end(), [](const auto& c) { return c.first == "NamesV1"; });
    return counterIn(names->second.substr(names->second.size() - 4));
  };
  EXPECT_EQ(counterOf(chunksA), 41u);
  EXPECT_EQ(counterOf(chunksC), 41u);
  EXPECT_EQ(GetSaveCounter(), 42u);
  // And what came back is the world that was saved.
  EXPECT_EQ(G->cameraFocusX, 300.5f);
  EXPECT_STREQ(NameText(1), "Anna");
  EXPECT_STREQ(G->FollowersName, "Flock");
  EXPECT_EQ(GetItemHeldCount(0xABCD), 1);
  EXPECT_EQ(GetClaimTime(0x1234), 1000);
  EXPECT_EQ(GetGems(), 7);
  EXPECT_EQ(GetHudCardData(), (std::vector<uint32_t>{11, 12}));
  EXPECT_TRUE(HudEventFlags::IsSet(3));
  EXPECT_EQ(GetWorldGems()[4].timer, 9u);
  EXPECT_EQ(GetMissionCompletedFlags()[6], 1);
  ASSERT_EQ(G->treeRocks.activeCount, 1);
  EXPECT_EQ(G->treeRocks.First()->type, 17);
  ASSERT_EQ(G->followers.activeCount, 1);
  EXPECT_EQ(G->followers.First()->kind, KIND_REDHEAD);
  EXPECT_FLOAT_EQ(G->followers.First()->life, 60.0f);
  ASSERT_EQ(G->wolves.activeCount, 1);
  EXPECT_FLOAT_EQ(G->wolves.First()->heading, 1.5f);
  ASSERT_EQ(G->treasure.activeCount, 1);
  EXPECT_EQ(G->treasure.First()->cardHash, 0xBEEFu);
  EXPECT_FLOAT_EQ(DataChunkGet(LAYER_BEAUTY, 40, 41), 0.5f);
  for (int flag : {SAVE_LOADED_LAND_EFFECTS, SAVE_LOADED_FOLLOWERS, SAVE_LOADED_TREES, SAVE_LOADED_PLAYER_DATA})
    EXPECT_EQ(G->loadedFromSave[flag], 1) << flag;
  for (FollowerAgent* a = G->followers.First(); a; a = G->followers.Next(a)) a->body.Release();
}

// The bytes the writer gives for the filled world on the default seed, whole, as their digest: an
// older build or a peer reads a save as these bytes, so a change to any chunk's layout, to the
// order of the records or to the file's framing shows here, and belongs with a new chunk version.
TEST_F(WholeWorld, TheWriterGivesTheFilledWorldTheSameBytes) {
  qxcrt::srand(testsupport::kDefaultWorldSeed);  // the names chunk's random words
  gFrame.Hud = &*hud_;
  RegisterSaveChunks();
  fill();
  ASSERT_TRUE(WriteSaveFile());
  const std::string saved = file("state.bin");
  Md5Context md5;
  Md5Start(&md5);
  md5.Update(saved.data(), saved.size());
  md5.Final();
  EXPECT_EQ(saved.size(), 6324u);
  EXPECT_STREQ(md5.hex, "aba3076c7e45e324a9a4a4510437ade2");
  for (FollowerAgent* a = G->followers.First(); a; a = G->followers.Next(a)) a->body.Release();
}

// ---- the shipped story save: what its loaders receive and what a save of it writes ----------------

const std::string kStorySave = VARNOK_SOURCE_DIR "/tests/fixtures/saves/home_world_story.bin";

std::string storySave() {
  std::ifstream in(kStorySave, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Every chunk of the story save as its loader must receive it: name, length and the MD5 of the
// bytes, taken from the file by hand when the reader first checked digests before loading. A
// change to the reader that changed what a loader is handed shows here.
struct Received {
  std::string name;
  int32_t length;
  std::string md5;
  bool operator==(const Received&) const = default;
};
void PrintTo(const Received& r, std::ostream* os) { *os << r.name << " " << r.length << " " << r.md5; }

const std::vector<Received> kStoryChunks = {
    {"housesv12", 3328, "ba7d629bcb504469a95573e151e89450"},
    {"terrainv2", 256, "a8530400f59ff07ddf55af504d24e620"},
    {"landeffectv1", 65816, "5c76c8b921174b7a908c00b25e0fd208"},
    {"treesv4", 280740, "13ec9c3576983f4591b4be6b4e9fa048"},
    {"followersv9", 1544, "decf5bb1b67e5880d860d6f89f453ac3"},
    {"templesv10", 2268, "1527fdd7a07593b66bb1723b67334bd1"},
    {"playerdatav16", 168, "b429b2f3abe4f5f99d0f1f8ea5409073"},
    {"timev4", 52, "822879fa935c49915e9da76925a775d5"},
    {"currencyDatav1", 56, "291aa279c1bf8f606e1d62d0bdd4c9c1"},
    {"cardData_V1", 4, "f1d3ff8443297732862df21dc4e57262"},
    {"tutorialData_V1", 0, "d41d8cd98f00b204e9800998ecf8427e"},
    {"WorldGemsv1", 600, "b89c9e6a775567fb289ff3a4e15e9f5a"},
    {"wolfsv1", 12, "aed2dfe72f27002447d461f86f521330"},
    {"UnlocksV2", 16, "32060f26f1c0d9f99771f6569968731a"},
    {"TreasuresV1", 112, "ff56d7dc897e1459b33b324143b031c7"},
    {"AcquisitionsV1", 616, "c46e4d53e9744434c7cf9aa784a7df8a"},
    {"CommandmentsV2", 4, "f1d3ff8443297732862df21dc4e57262"},
    {"SwampPuddlesV2", 4, "f1d3ff8443297732862df21dc4e57262"},
    {"MissionProgressV2", 64, "3b5d3c7d207e37dceeedd301e35e2e58"},
    {"TransactionsV1", 196, "9ed95ed01fd17dfd0b3b1ec3aebeaa25"},
    {"IapOrdersV1", 4, "f1d3ff8443297732862df21dc4e57262"},
    {"NamesV1", 24, "5a9672ccde3a2c0a938330a8a1fdf740"},
};
std::vector<Received> g_received;

template <size_t N>
void receive(int32_t length, const uint8_t* data) {
  Md5Context md5;
  Md5Start(&md5);
  md5.Update(data, static_cast<size_t>(length));
  md5.Final();
  g_received.push_back({kStoryChunks[N].name, length, md5.hex});
}
template <size_t... N>
void registerReceivers(std::index_sequence<N...>) {
  (RegisterChunkLoader(kStoryChunks[N].name.c_str(), receive<N>), ...);
}

// The other shipped save, also written before the writer listed its records (the same chunk names
// in the same order), taken from the file by hand in the same way.
const std::vector<Received> kRank23Chunks = {
    {"housesv12", 3328, "d5d2fc90ab5425bbc5dddd551b58b24e"},
    {"terrainv2", 256, "a8530400f59ff07ddf55af504d24e620"},
    {"landeffectv1", 65816, "5c76c8b921174b7a908c00b25e0fd208"},
    {"treesv4", 280740, "13ec9c3576983f4591b4be6b4e9fa048"},
    {"followersv9", 1544, "decf5bb1b67e5880d860d6f89f453ac3"},
    {"templesv10", 2268, "1527fdd7a07593b66bb1723b67334bd1"},
    {"playerdatav16", 168, "9b9dda02f25fb5c3baf34b49d38f09f7"},
    {"timev4", 52, "3d89a9f872e67aafab1614e1b5a67c45"},
    {"currencyDatav1", 56, "291aa279c1bf8f606e1d62d0bdd4c9c1"},
    {"cardData_V1", 4, "f1d3ff8443297732862df21dc4e57262"},
    {"tutorialData_V1", 0, "d41d8cd98f00b204e9800998ecf8427e"},
    {"WorldGemsv1", 600, "b89c9e6a775567fb289ff3a4e15e9f5a"},
    {"wolfsv1", 12, "20cba3a6834a7152a2efe4787c65025b"},
    {"UnlocksV2", 16, "32060f26f1c0d9f99771f6569968731a"},
    {"TreasuresV1", 112, "ff56d7dc897e1459b33b324143b031c7"},
    {"AcquisitionsV1", 680, "280a8d7948c106ddbc3abd41fde9cbbe"},
    {"CommandmentsV2", 4, "f1d3ff8443297732862df21dc4e57262"},
    {"SwampPuddlesV2", 4, "f1d3ff8443297732862df21dc4e57262"},
    {"MissionProgressV2", 64, "3b5d3c7d207e37dceeedd301e35e2e58"},
    {"TransactionsV1", 196, "9ed95ed01fd17dfd0b3b1ec3aebeaa25"},
    {"IapOrdersV1", 4, "f1d3ff8443297732862df21dc4e57262"},
    {"NamesV1", 24, "d498ff71b1e74b96e5363946783a7dfd"},
};

TEST_F(SaveTest, TheShippedSavesChunksReachTheirLoadersUnchanged) {
  ASSERT_EQ(kStoryChunks.size(), 22u);
  registerReceivers(std::make_index_sequence<22>());
  for (const auto& [fixture, chunks] : {std::pair{kStorySave, &kStoryChunks},
                                        std::pair{std::string(VARNOK_SOURCE_DIR "/tests/fixtures/saves/home_world_rank23.bin"),
                                                  &kRank23Chunks}}) {
    SCOPED_TRACE(fixture);
    std::ifstream in(fixture, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    g_received.clear();
    put("state.bin", bytes);
    ReadSaveFile();
    EXPECT_EQ(g_received, *chunks);
    EXPECT_EQ(file("state.bin"), bytes) << "a whole save stays where it is";
  }
  EXPECT_TRUE(logged("checksum has succeeded"));
  EXPECT_FALSE(logged("checksum has failed"));
  EXPECT_EQ(console().find("Varnok"), std::string::npos) << console();
}

TEST_F(WholeWorld, ASaveOfTheLoadedStoryWorldHasTheHeaderAndTheChunkNamesOfTheStorySave) {
  gFrame.Hud = &*hud_;
  RegisterSaveChunks();
  const std::string story = storySave();
  put("state.bin", story);
  ReadSaveFile();
  EXPECT_TRUE(logged("checksum has succeeded"));
  ASSERT_TRUE(WriteSaveFile());
  const std::string saved = file("state.bin");
  EXPECT_EQ(saved.substr(0, 8), header(22, 0));
  // The story's names, then the writer's list of them with their lengths, then the end record.
  std::vector<std::string> names = namesOf(story);
  names.insert(names.end() - 1, SAVE_RECORD_LIST_CHUNK);
  EXPECT_EQ(namesOf(saved), names);
  auto records = chunksOf(saved);
  ASSERT_GE(records.size(), 2u);
  const std::string list = records[records.size() - 2].second;
  records.resize(records.size() - 2);
  EXPECT_EQ(list, recordListOf(records));
  EXPECT_EQ(file("state.back"), story);
  for (FollowerAgent* a = G->followers.First(); a; a = G->followers.Next(a)) a->body.Release();
}

// ---- one flipped bit anywhere in a played save: the reader's verdict with the real catalogue ----------

// Where each record of a save starts, with its name and length (the end record under "").
struct RecordAt {
  size_t at;
  std::string name;
  uint32_t length;
};
std::vector<RecordAt> recordsOf(const std::string& file) {
  std::vector<RecordAt> out;
  for (size_t at = 8; at + SAVE_RECORD_HEAD_BYTES <= file.size();) {
    const uint32_t length = counterIn(file.substr(at + SAVE_CHUNK_NAME_SIZE, 4));
    out.push_back({at, std::string(file.c_str() + at), length});
    at += SAVE_RECORD_HEAD_BYTES + length;
  }
  return out;
}

// What reached a loader: its length and the MD5 of its bytes, whatever name it was registered for.
std::vector<std::pair<int32_t, std::string>> g_handed;
void handedLoader(int32_t length, const uint8_t* data) {
  Md5Context md5;
  Md5Start(&md5);
  md5.Update(data, static_cast<size_t>(length));
  md5.Final();
  g_handed.emplace_back(length, md5.hex);
}
// What a loader for every name of the catalogue is handed when the file loads whole.
std::vector<std::pair<int32_t, std::string>> handedOf(const std::string& file) {
  std::vector<std::pair<int32_t, std::string>> out;
  for (const auto& [name, data] : chunksOf(file)) {
    if (name.empty() || name == SAVE_RECORD_LIST_CHUNK) continue;
    Md5Context md5;
    Md5Start(&md5);
    md5.Update(data.data(), data.size());
    md5.Final();
    out.emplace_back(static_cast<int32_t>(data.size()), md5.hex);
  }
  return out;
}

struct Flip {
  std::string what;
  size_t at;
  uint8_t bit;
};

// Every flip the save can take where the data digest alone would not see it, and some where it would:
// each character of each name, each name's NUL, a byte after it, the list's data, each length
// field, both header words and ten bytes of data. Only a flip after a NUL leaves the file whole.
TEST_F(WholeWorld, AnyFlippedBitOfAPlayedSaveLoadsTheBackAndKeepsTheFileAsideButOneAfterANul) {
  gFrame.Hud = &*hud_;
  RegisterSaveChunks();
  put("state.bin", storySave());
  ReadSaveFile();
  ASSERT_TRUE(WriteSaveFile());
  ASSERT_TRUE(WriteSaveFile());
  const std::string played = file("state.bin"), back = file("state.back");
  ASSERT_NE(handedOf(played), handedOf(back)) << "the two saves can be told apart";
  for (FollowerAgent* a = G->followers.First(); a; a = G->followers.Next(a)) a->body.Release();

  std::vector<Flip> flips;
  std::vector<size_t> dataAt;
  for (const RecordAt& r : recordsOf(played)) {
    for (size_t i = 0; i < r.name.size(); ++i) flips.push_back({r.name + " name " + std::to_string(i), r.at + i, 0x01});
    if (!r.name.empty()) flips.push_back({r.name + " NUL", r.at + r.name.size(), 0x01});
    flips.push_back({"after the NUL of " + r.name, r.at + r.name.size() + 1, 0x04});
    flips.push_back({r.name + " length", r.at + SAVE_CHUNK_NAME_SIZE, 0x01});
    if (r.name == SAVE_RECORD_LIST_CHUNK) flips.push_back({"the list's data", r.at + SAVE_RECORD_HEAD_BYTES + 3, 0x01});
    if (r.length > 0 && !r.name.empty()) dataAt.push_back(r.at + SAVE_RECORD_HEAD_BYTES + r.length / 2);
  }
  flips.push_back({"the version word", 0, 0x01});
  flips.push_back({"the reserved word", 4, 0x01});
  for (size_t i = 0; i < 10; ++i) {
    const size_t at = dataAt[i * dataAt.size() / 10];
    flips.push_back({"data at " + std::to_string(at), at, 0x80});
  }
  ASSERT_EQ(recordsOf(played).size(), 24u) << "22 chunks, the list and the end record";

  for (const Flip& flip : flips) {
    SCOPED_TRACE(flip.what);
    std::string damaged = played;
    damaged[flip.at] = static_cast<char>(damaged[flip.at] ^ flip.bit);
    for (int n = 1; n <= SAVE_KEPT_FILES; ++n) removeFile("state.damaged" + std::to_string(n) + ".bin");
    put("state.bin", damaged);
    put("state.back", back);
    ReleaseSaveChunkRegistry();  // and the lines said once a run
    int rows = 0;
    const SaveChunkRow* catalogue = GetSaveChunkCatalogue(&rows);
    for (int i = 0; i < rows; ++i) RegisterChunkLoader(catalogue[i].name, handedLoader);
    g_handed.clear();
    ReadSaveFile();
    const bool whole = flip.what.rfind("after the NUL", 0) == 0;
    ASSERT_EQ(g_handed, handedOf(whole ? played : back));
    EXPECT_EQ(has("state.bin"), whole);
    EXPECT_EQ(file(whole ? "state.bin" : "state.damaged1.bin"), damaged);
    EXPECT_EQ(file("state.back"), back);
    EXPECT_EQ(hackClaims(), 0);
  }
}

}  // namespace
}  // namespace savetest
