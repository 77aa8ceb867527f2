// A player's saved world is never lost to a damaged file or a save that cannot be written, as a
// player meets it: the whole game on its own folder, started again and again.
// - A damaged "state.bin" (one bit of its version word or of its reserved word, or 64 bytes in the
//   middle of its chunks) beside a whole "state.back": the next start says on stderr which file it
//   loaded and where the damaged one went, loads every chunk of the back, and the start after it
//   loads that world again.
// - One flipped bit in a record's name ("housesv12" read as "iousesv12", "followersv9" as
//   "followersv8", "currencyDatav1" as "currencyDatav0") or in the header, in a world with 600
//   bought gems: with a whole "state.back" the back's world is loaded and the file kept aside; with
//   none, the file's own world, every chunk under the name it was written with.
// - A folder in the place of "temporarysavefile.bin" or of "state.bin": every save fails, the
//   player hears it once on stderr (and once through the error report), and the old save stands.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "game/e2e/saves_file.h"
#include "support/game_instance.h"

namespace {

using e2e::ReadSaveFileView;
using e2e::SaveFileView;
using testsupport::GameInstance;

int countOf(const std::string& text, const std::string& piece) {
  int n = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

// The (name, size) of every "Loading key" line of a log, the last size seen for each name.
std::map<std::string, int32_t> loadedKeys(const std::string& log) {
  std::map<std::string, int32_t> keys;
  const std::string mark = "Loading key: ";
  for (size_t at = log.find(mark); at != std::string::npos; at = log.find(mark, at + 1)) {
    const size_t name = at + mark.size(), space = log.find(' ', name);
    const size_t size = log.find("size ", space);
    if (space == std::string::npos || size == std::string::npos) break;
    keys[log.substr(name, space - name)] = std::stoi(log.substr(size + 5));
  }
  return keys;
}

// Where the data of the named chunk begin in a save's bytes, or npos.
size_t largestChunkData(const std::string& bytes, const std::string& chunk) {
  for (size_t at = 8; at + 64 <= bytes.size();) {
    const std::string name(bytes.data() + at, strnlen(bytes.data() + at, 60));
    int32_t length = 0;
    std::memcpy(&length, bytes.data() + at + 60, 4);
    if (name == chunk) return at + 64;
    at += 64 + static_cast<size_t>(length);
  }
  return std::string::npos;
}

// Plays the home world until it has saved, then quits it as a player does.
constexpr auto playUntilSavedAndQuit = e2e::PlayUntilSavedAndQuit;

// ---- a damaged state.bin beside a whole state.back ---------------------------------------------

struct DamageCase {
  const char* name;
  size_t at;     // the byte whose lowest bit is flipped: 0 and 4 are the two words of the header
  size_t bytes;  // or how many bytes are inverted inside the largest chunk's data
  const char* fault;
};
void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

class DamagedSave : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedSave, TheNextStartLoadsTheBackSaysWhereTheDamagedFileWentAndTheStartAfterLoadsThatWorld) {
  const DamageCase& c = GetParam();
  GameInstance game;
  game.write(testsupport::kDemoTunablesFile, "AutoSaveTime,2\n");
  ASSERT_TRUE(playUntilSavedAndQuit(game));
  ASSERT_TRUE(playUntilSavedAndQuit(game));
  const SaveFileView back = ReadSaveFileView(game.file("state.back"));
  ASSERT_TRUE(ReadSaveFileView(game.file("state.bin")).whole);
  ASSERT_TRUE(back.whole);
  ASSERT_GT(back.length("housesv12"), 0);

  std::string damaged = testsupport::ReadWholeFile(game.file("state.bin"));
  if (c.bytes) {
    // In the middle of the largest chunk's data, so that every record still adds up.
    const auto largest = std::max_element(back.chunkLengths.begin(), back.chunkLengths.end(),
                                          [](const auto& a, const auto& b) { return a.second < b.second; });
    const size_t data = largestChunkData(damaged, largest->first);
    ASSERT_NE(data, std::string::npos);
    for (size_t i = data + 1000; i < data + 1000 + c.bytes; ++i) damaged[i] = static_cast<char>(~damaged[i]);
  } else {
    damaged[c.at] = static_cast<char>(damaged[c.at] ^ 0x01);
  }
  std::ofstream(game.file("state.bin"), std::ios::binary | std::ios::trunc) << damaged;

  // The third start: the back is loaded, every chunk of it, and stderr says what happened.
  ASSERT_TRUE(game.start({}, 300));
  ASSERT_TRUE(game.waitFor("Loading key: NamesV1", 240000)) << game.output() << game.log();
  ASSERT_TRUE(game.waitFor("SAVING: NamesV1", 240000)) << game.output() << game.log();
  const std::string output = game.output(), log = game.log();
  EXPECT_NE(output.find(std::string("Varnok: state.bin is damaged (") + c.fault), std::string::npos) << output;
  EXPECT_NE(output.find("it was kept aside as state.damaged1.bin"), std::string::npos) << output;
  EXPECT_NE(output.find("Varnok: the saved world is loaded from state.back"), std::string::npos) << output;
  EXPECT_EQ(loadedKeys(log), back.chunkLengths) << log;
  EXPECT_EQ(log.find("checksum has failed"), std::string::npos) << "nothing of the damaged file was read";
  EXPECT_EQ(testsupport::ReadWholeFile(game.file("state.damaged1.bin")), damaged);
  game.signal(SIGINT);
  ASSERT_EQ(game.waitExit(120000), 0) << game.output();
  const SaveFileView saved = ReadSaveFileView(game.file("state.bin"));
  ASSERT_TRUE(saved.whole);

  // The fourth start loads that world, whole, and has nothing to say.
  ASSERT_TRUE(game.start({}, 300));
  ASSERT_TRUE(game.waitFor("Loading key: NamesV1", 240000)) << game.output() << game.log();
  ASSERT_TRUE(game.waitFor("checksum has succeeded: expected " + saved.digest, 120000)) << game.log();
  EXPECT_EQ(loadedKeys(game.log()), saved.chunkLengths);
  EXPECT_EQ(game.output().find("Varnok: state."), std::string::npos) << game.output();
  game.signal(SIGINT);
  EXPECT_EQ(game.waitExit(120000), 0) << game.output();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedSave,
    ::testing::Values(DamageCase{"VersionWord", 0, 0, "its header reads version 23, reserved word 0"},
                      DamageCase{"ReservedWord", 4, 0, "its header reads version 22, reserved word 1"},
                      DamageCase{"SixtyFourBytesMidFile", 0, 64, "its data do not match the digest"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- one flipped bit in a record's name or the header, with and without a whole state.back ----------

// The data of the named chunk in a save's bytes, or empty.
std::string chunkData(const std::string& bytes, const std::string& chunk) {
  const size_t data = largestChunkData(bytes, chunk);
  if (data == std::string::npos) return {};
  int32_t length = 0;
  std::memcpy(&length, bytes.data() + data - 4, 4);
  return bytes.substr(data, static_cast<size_t>(length));
}

// The wallet's chunk, "currencyDatav1": a u64 version, then gems in, gems out, belief in, belief
// out, belief and gems as i64; the gems loaded are those in less those out.
constexpr size_t kGemsInAt = 8, kGemsAt = 48;
int64_t gemsOf(const std::string& path) {
  const std::string data = chunkData(testsupport::ReadWholeFile(path), "currencyDatav1");
  int64_t gems = -1;
  if (data.size() >= kGemsAt + 8) std::memcpy(&gems, data.data() + kGemsAt, 8);
  return gems;
}

// 600 gems in a whole save, as a player who bought them has: more gems in.
::testing::AssertionResult giveBoughtGems(const std::string& path) {
  if (e2e::EditSaveChunk(path, "currencyDatav1", [](std::string& data) {
        int64_t in = 0, gems = 0;
        std::memcpy(&in, data.data() + kGemsInAt, 8);
        std::memcpy(&gems, data.data() + kGemsAt, 8);
        in += 600 - gems;
        gems = 600;
        std::memcpy(data.data() + kGemsInAt, &in, 8);
        std::memcpy(data.data() + kGemsAt, &gems, 8);
      }))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "no wallet chunk in " << path;
}

struct FlipCase {
  const char* name;
  const char* chunk;  // the record whose name has a bit flipped; null for the header's version word
  size_t at;          // the byte of the name flipped (bit 0)
  const char* fault;
  bool back;          // a whole state.back stands beside it
};
void PrintTo(const FlipCase& c, std::ostream* os) { *os << c.name; }

class FlippedSave : public ::testing::TestWithParam<FlipCase> {};

TEST_P(FlippedSave, LoadsTheBacksWorldOrAloneItsOwnWithAbodesFollowersAndBoughtGems) {
  const FlipCase& c = GetParam();
  GameInstance game;
  game.write(testsupport::kDemoTunablesFile, "AutoSaveTime,2\n");
  ASSERT_TRUE(playUntilSavedAndQuit(game));
  ASSERT_TRUE(playUntilSavedAndQuit(game));
  ASSERT_TRUE(giveBoughtGems(game.file("state.bin")));
  ASSERT_TRUE(giveBoughtGems(game.file("state.back")));
  const SaveFileView current = ReadSaveFileView(game.file("state.bin"));
  const SaveFileView expected = c.back ? ReadSaveFileView(game.file("state.back")) : current;
  ASSERT_TRUE(current.whole && current.listed);
  ASSERT_TRUE(expected.whole);
  ASSERT_GT(expected.length("housesv12"), 0);
  ASSERT_GT(expected.length("followersv9"), 0);

  std::string damaged = testsupport::ReadWholeFile(game.file("state.bin"));
  const size_t at = c.chunk ? largestChunkData(damaged, c.chunk) - 64 + c.at : 0;
  ASSERT_LT(at, damaged.size());
  damaged[at] = static_cast<char>(damaged[at] ^ 0x01);
  std::ofstream(game.file("state.bin"), std::ios::binary | std::ios::trunc) << damaged;
  if (!c.back) std::filesystem::remove(game.file("state.back"));

  ASSERT_TRUE(game.start({}, 300));
  ASSERT_TRUE(game.waitFor("Loading key: NamesV1", 240000)) << game.output() << game.log();
  ASSERT_TRUE(game.waitFor("SAVING: NamesV1", 240000)) << game.output() << game.log();
  const std::string output = game.output(), log = game.log();
  const std::string said = std::string("Varnok: state.bin is damaged (") + c.fault;
  if (c.back) {
    EXPECT_NE(output.find(said + "): it was kept aside as state.damaged1.bin"), std::string::npos) << output;
    EXPECT_NE(output.find("Varnok: the saved world is loaded from state.back"), std::string::npos) << output;
    EXPECT_EQ(testsupport::ReadWholeFile(game.file("state.damaged1.bin")), damaged);
  } else {
    EXPECT_EQ(countOf(output, said), 1) << output;
    EXPECT_NE(output.find("and no whole save is left"), std::string::npos) << output;
  }
  // Every chunk reached its loader, under the name it was written with and whole.
  EXPECT_EQ(loadedKeys(log), expected.chunkLengths) << log;
  EXPECT_EQ(log.find("checksum has failed"), std::string::npos) << log;
  game.signal(SIGINT);
  ASSERT_EQ(game.waitExit(120000), 0) << game.output();
  const SaveFileView saved = ReadSaveFileView(game.file("state.bin"));
  ASSERT_TRUE(saved.whole);
  EXPECT_EQ(gemsOf(game.file("state.bin")), 600);
  EXPECT_EQ(saved.length("housesv12"), expected.length("housesv12")) << "the abodes";
  EXPECT_GT(saved.length("followersv9"), 0);
  if (!c.back) return;

  // The next start loads that world whole and says nothing of a damaged file.
  ASSERT_TRUE(game.start({}, 300));
  ASSERT_TRUE(game.waitFor("Loading key: NamesV1", 240000)) << game.output() << game.log();
  ASSERT_TRUE(game.waitFor("checksum has succeeded: expected " + saved.digest, 120000)) << game.log();
  EXPECT_EQ(loadedKeys(game.log()), saved.chunkLengths);
  EXPECT_EQ(game.output().find("damaged"), std::string::npos) << game.output();
  game.signal(SIGINT);
  EXPECT_EQ(game.waitExit(120000), 0) << game.output();
}

constexpr char kHousesFault[] = "record 1 reads iousesv12 where housesv12 was written";
constexpr char kFollowersFault[] = "record 5 reads followersv8 where followersv9 was written";
constexpr char kCurrencyFault[] = "record 9 reads currencyDatav0 where currencyDatav1 was written";
constexpr char kHeaderFault[] = "its header reads version 23, reserved word 0, not 22 and 0";

INSTANTIATE_TEST_SUITE_P(
    Cases, FlippedSave,
    ::testing::Values(FlipCase{"HousesBesideTheBack", "housesv12", 0, kHousesFault, true},
                      FlipCase{"FollowersBesideTheBack", "followersv9", 10, kFollowersFault, true},
                      FlipCase{"CurrencyBesideTheBack", "currencyDatav1", 13, kCurrencyFault, true},
                      FlipCase{"HeaderBesideTheBack", nullptr, 0, kHeaderFault, true},
                      FlipCase{"HousesAlone", "housesv12", 0, kHousesFault, false},
                      FlipCase{"FollowersAlone", "followersv9", 10, kFollowersFault, false},
                      FlipCase{"CurrencyAlone", "currencyDatav1", 13, kCurrencyFault, false},
                      FlipCase{"HeaderAlone", nullptr, 0, kHeaderFault, false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- a save that cannot be written --------------------------------------------------------------

struct BlockedCase {
  const char* name;
  const char* folder;  // the name a folder takes
  const char* said;
};
void PrintTo(const BlockedCase& c, std::ostream* os) { *os << c.name; }

class BlockedSave : public ::testing::TestWithParam<BlockedCase> {};

// A folder in the way fails the save for any user, root included.
TEST_P(BlockedSave, EverySaveFailsThePlayerHearsItOnceAndTheOldSaveStands) {
  const BlockedCase& c = GetParam();
  GameInstance game;
  game.write(testsupport::kDemoTunablesFile, "AutoSaveTime,2\n");
  ASSERT_TRUE(playUntilSavedAndQuit(game));
  ASSERT_TRUE(playUntilSavedAndQuit(game));
  // The old save the player has: state.bin and state.back, or only the back when the folder takes
  // state.bin's place.
  if (std::string(c.folder) == "state.bin") std::filesystem::remove(game.file("state.bin"));
  const std::string current = testsupport::ReadWholeFile(game.file("state.bin"));
  const std::string back = testsupport::ReadWholeFile(game.file("state.back"));
  ASSERT_TRUE(ReadSaveFileView(game.file("state.back")).whole);
  std::filesystem::create_directory(game.file(c.folder));

  ASSERT_TRUE(game.start({}, 300));
  ASSERT_TRUE(game.waitFor("Loading key: NamesV1", 240000)) << game.output() << game.log();
  // Three failed saves at least: the autosaves come every 2 s of play.
  for (int i = 0; i < 3; ++i) {
    const auto failures = [&] { return countOf(game.log(), "ERROR: the save failed: "); };
    for (int wait = 0; failures() <= i && wait < 2400; ++wait) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_GT(failures(), i) << game.output() << game.log();
  }
  // The quit's save fails as well: the player hears it again, as the play since the last save is
  // lost, and a script sees a failure.
  game.signal(SIGINT);
  ASSERT_EQ(game.waitExit(120000), 1) << game.output();
  const std::string output = game.output();
  EXPECT_EQ(countOf(output, "Varnok cannot save the world: "), 1) << output;
  EXPECT_NE(output.find(std::string("Varnok cannot save the world: ") + c.said), std::string::npos) << output;
  EXPECT_EQ(countOf(output, "Varnok cannot save the world as it ends: "), 1) << output;
  EXPECT_EQ(countOf(output, ". The play since the last save is lost.\n"), 1) << output;
  EXPECT_EQ(countOf(output, "Your world could not be saved: "), 1) << "the error report, once\n" << output;
  EXPECT_TRUE(std::filesystem::is_directory(game.file(c.folder)));
  EXPECT_EQ(testsupport::ReadWholeFile(game.file("state.back")), back);
  if (!current.empty()) {
    EXPECT_EQ(testsupport::ReadWholeFile(game.file("state.bin")), current);
  }
}

// Saves fail while a folder stands in the way; it goes before the quit, whose save then puts the
// world in place: the quit is a success, and nothing more is said.
TEST(ClearedSave, OnceTheWayIsClearAgainTheQuitSavesAndEndsWithZero) {
  GameInstance game;
  game.write(testsupport::kDemoTunablesFile, "AutoSaveTime,2\n");
  std::filesystem::create_directory(game.file("temporarysavefile.bin"));
  ASSERT_TRUE(game.start({}, 300));
  // The start's probe of the folder, then an autosave: the home world is being played.
  const auto failures = [&] { return countOf(game.log(), "ERROR: the save failed: "); };
  for (int wait = 0; failures() < 2 && wait < 2400; ++wait) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_GE(failures(), 2) << game.output() << game.log();
  std::filesystem::remove(game.file("temporarysavefile.bin"));
  game.signal(SIGINT);
  ASSERT_EQ(game.waitExit(120000), 0) << game.output();
  EXPECT_EQ(countOf(game.output(), "Varnok cannot save the world as it ends: "), 0) << game.output();
  EXPECT_TRUE(ReadSaveFileView(game.file("state.bin")).whole);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BlockedSave,
    ::testing::Values(BlockedCase{"TemporaryFile", "temporarysavefile.bin",
                                  "a folder stands in the place of temporarysavefile.bin"},
                      BlockedCase{"StateBin", "state.bin", "a folder stands in the place of state.bin"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
