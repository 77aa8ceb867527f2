// The save file: its bytes, the chunk registry, the rotation of the files, reading with the digest
// check, damaged files, and failed saves that must not cost a good one.
#include <gmock/gmock.h>
#include <signal.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstring>
#include <tuple>

#include "save_fixture.h"
#include "support/unprivileged.h"
#include "system_faults.h"

namespace savetest {
namespace {

using ::testing::HasSubstr;

std::string fromHex(const char* hex) {
  std::string out;
  for (size_t i = 0; hex[i] && hex[i + 1]; i += 2) out += static_cast<char>(std::stoi(std::string(hex + i, 2), nullptr, 16));
  return out;
}

int countOf(const std::string& text, const std::string& piece) {
  int n = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

// ---- the file's bytes and the registry ---------------------------------------------------------

TEST_F(SaveTest, AnEmptyRegistryWritesTheHeaderAnEmptyListAndTheEndRecordOfNoBytes) {
  WriteSaveFile();
  const std::string bytes = file("state.bin");
  ASSERT_EQ(bytes.size(), 152u);
  EXPECT_EQ(bytes, header() + record(SAVE_RECORD_LIST_CHUNK, "") + std::string(60, '\0') + word(16) +
                       fromHex("d41d8cd98f00b204e9800998ecf8427e"));
  for (const char* gone : {"temporarysavefile.bin", "temporarysavefileready.bin", "state.back"})
    EXPECT_FALSE(has(gone)) << gone;
}

TEST_F(SaveTest, SaversWriteTheirBlocksInOrderAndLoadersGetTheSameBytesBack) {
  ASSERT_TRUE(RegisterChunkSaver("alpha", alphaSaver));
  ASSERT_TRUE(RegisterChunkSaver("empty", emptySaver));
  ASSERT_TRUE(RegisterChunkSaver("broken", brokenSaver));
  WriteSaveFile();
  // The writer's list names the records and their lengths; the digest covers the data fields only:
  // "ALPHA", nothing from the two empty records, and the list.
  const std::string list = std::string("alpha\0", 6) + word(5) + std::string("empty\0", 6) + word(0) +
                           std::string("broken\0", 7) + word(0);
  EXPECT_EQ(file("state.bin"), header() + record("alpha", "ALPHA") + record("empty", "") + record("broken", "") +
                                   record(SAVE_RECORD_LIST_CHUNK, list) + record("", digestOf("ALPHA" + list)));
  for (const char* line : {"SaveLoad: SAVING: alpha with size 5 @ 8\n", "SaveLoad: SAVING: empty with size 0 @ 77\n",
                           "SaveLoad: ERROR: saving system is not saving broken because the length is wrong\n",
                           "SaveLoad: SAVING: broken with size 0 @ 141\n"})
    EXPECT_THAT(log(), HasSubstr(line));

  registerRecordingLoaders();
  ReadSaveFile();
  EXPECT_EQ(g_loaded, (std::vector<Loaded>{{"alpha", "ALPHA"}, {"empty", ""}, {"broken", ""}}));
  EXPECT_THAT(log(), HasSubstr("SaveLoad: Loading key: alpha size 5 @ 8\n"));
  EXPECT_THAT(log(), HasSubstr("SaveLoad: Loading key: broken size 0 @ 141\n"));
  char digest[33];
  Md5HexText(reinterpret_cast<const uint8_t*>(digestOf("ALPHA" + list).data()), digest);
  EXPECT_THAT(log(), HasSubstr(std::string("SaveLoad: checksum has succeeded: expected ") + digest + "\n"));
  EXPECT_THAT(log(), HasSubstr("SaveLoad: SAVING: RecordListV1 with size 31 @ 205\n"));
  EXPECT_EQ(hackClaims(), 0);
}

// The first read at start-up has only the time chunk's loader: a chunk of the catalogue whose
// loader is not registered yet is skipped without a word, and the file stays whole.
TEST_F(SaveTest, ACatalogueChunkWithoutALoaderIsSkippedButHashedAndTheFirstOfTwoLoadersServesAName) {
  registerRecordingLoaders();
  ASSERT_TRUE(RegisterChunkLoader("dup", secondLoader));
  EXPECT_EQ(SaveChunkLoaderCount(), 7);
  const std::string bytes = writtenSaveOf({{"alpha", "ALPHA"}, {"housesv12", "abodes"}, {"dup", "once"}});
  put("state.bin", bytes);
  ReadSaveFile();
  EXPECT_EQ(g_loaded, (std::vector<Loaded>{{"alpha", "ALPHA"}, {"dup", "once"}}));
  EXPECT_THAT(log(), Not(HasSubstr("housesv12")));
  EXPECT_THAT(log(), HasSubstr("checksum has succeeded"));
  EXPECT_EQ(hackClaims(), 0);
  EXPECT_EQ(file("state.bin"), bytes);
  EXPECT_EQ(console().find("Varnok"), std::string::npos) << console();
}

// A record whose name changed on the disk: the digest covers only the data, so the file's list of
// records (or, in a file from before the list, the catalogue) is what shows it.
struct MisnamedCase {
  const char* name;
  bool listed;         // the file carries the writer's list
  size_t record;       // which record's name is changed (0 = the first)
  size_t at;           // the byte of the name field changed
  uint8_t bit;
  const char* fault;   // as stderr names it; null when the file stays whole
  const char* told;    // what the load alone says of the record
  std::vector<Loaded> alone;  // what is loaded when nothing better is left
};
void PrintTo(const MisnamedCase& c, std::ostream* os) { *os << c.name; }

class Misnamed : public SaveTest, public ::testing::WithParamInterface<MisnamedCase> {};

const Chunks kNamedChunks = {{"alpha", "ALPHA"}, {"bulk", std::string(200, 'b')}, {"counter", word(7)}};

std::string misnamed(const MisnamedCase& c) {
  std::string bytes = c.listed ? writtenSaveOf(kNamedChunks) : saveOf(kNamedChunks);
  size_t at = 8;
  for (size_t i = 0; i < c.record; ++i) at += SAVE_RECORD_HEAD_BYTES + counterIn(bytes.substr(at + SAVE_CHUNK_NAME_SIZE, 4));
  bytes[at + c.at] = static_cast<char>(bytes[at + c.at] ^ c.bit);
  return bytes;
}

TEST_P(Misnamed, IsRefusedForAWholeBackAndAloneLoadsWhatWasWritten) {
  const MisnamedCase& c = GetParam();
  registerRecordingLoaders();
  ASSERT_TRUE(RegisterChunkLoader("bounter", secondLoader));  // one bit from "counter"
  const std::string bytes = misnamed(c);
  put("state.bin", bytes);
  ReadSaveFile();
  ReadSaveFile();  // the start-up's second read says nothing more
  EXPECT_EQ(g_loaded.size(), 2 * c.alone.size());
  g_loaded.resize(c.alone.size());
  EXPECT_EQ(g_loaded, c.alone);
  EXPECT_EQ(file("state.bin"), bytes) << "the file loaded stays";
  EXPECT_EQ(hackClaims(), 0);
  if (!c.fault) {
    EXPECT_EQ(console().find("Varnok"), std::string::npos) << console();
    return;
  }
  EXPECT_EQ(countOf(console(), std::string("Varnok: state.bin is damaged (") + c.fault + ") and no whole save is left"), 1)
      << console();
  EXPECT_THAT(console(), HasSubstr("; a copy of it is kept as state.damaged1.bin"));
  EXPECT_EQ(file("state.damaged1.bin"), bytes) << "what the file held outlives the saves that follow";
  EXPECT_FALSE(has("state.damaged2.bin")) << "one copy, though the file is read twice";
  EXPECT_EQ(countOf(console(), std::string("Varnok: state.bin: ") + c.told), 1) << console();

  const std::string back = writtenSaveOf({{"counter", word(99)}});
  put("state.back", back);
  g_loaded.clear();
  ReadSaveFile();
  EXPECT_EQ(g_loaded, (std::vector<Loaded>{{"counter", word(99)}}));
  EXPECT_FALSE(has("state.bin"));
  EXPECT_EQ(file("state.damaged2.bin"), bytes);
  EXPECT_THAT(console(), HasSubstr(std::string("Varnok: state.bin is damaged (") + c.fault +
                                   "): it was kept aside as state.damaged2.bin"));
}

const std::vector<Loaded> kAllNamed = {{"alpha", "ALPHA"}, {"bulk", std::string(200, 'b')}, {"counter", word(7)}};

INSTANTIATE_TEST_SUITE_P(
    Cases, Misnamed,
    ::testing::Values(
        MisnamedCase{"ToAnotherLoadersName", true, 2, 0, 0x01, "record 3 reads bounter where counter was written",
                     "record 3 reads bounter where counter was written: it is loaded as counter", kAllNamed},
        MisnamedCase{"ToANameNoChunkHas", true, 0, 4, 0x02, "record 1 reads alphc where alpha was written",
                     "record 1 reads alphc where alpha was written: it is loaded as alpha", kAllNamed},
        MisnamedCase{"ItsNul", true, 1, 4, 0x01, "record 2 reads bulk\\x01 where bulk was written",
                     "record 2 reads bulk\\x01 where bulk was written: it is loaded as bulk", kAllNamed},
        MisnamedCase{"TheListsName", true, 3, 11, 0x02, "record 4 reads RecordListV3, a name no save chunk has",
                     "record 4 reads RecordListV3, a name no save chunk has: it is passed over", kAllNamed},
        MisnamedCase{"WithoutAListToANameNoChunkHas", false, 1, 0, 0x20, "record 2 reads Bulk, a name no save chunk has",
                     "record 2 reads Bulk, a name no save chunk has: it is passed over",
                     {{"alpha", "ALPHA"}, {"counter", word(7)}}},
        // Bytes after the NUL have no meaning; and a file from before the list cannot tell a name
        // that became another loader's: both stay whole, as they were judged before.
        MisnamedCase{"AfterItsNul", true, 0, 30, 0x10, nullptr, nullptr, kAllNamed},
        MisnamedCase{"WithoutAListToAnotherLoadersName", false, 2, 0, 0x01, nullptr, nullptr,
                     {{"alpha", "ALPHA"}, {"bulk", std::string(200, 'b')}, {"second", word(7)}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SaveTest, RegistrationRefusesNamesThatDoNotFitAndMissingFunctions) {
  const std::string longest(59, 'n'), tooLong(60, 'n');
  EXPECT_TRUE(RegisterChunkLoader(longest.c_str(), recordLoader<0>));
  EXPECT_TRUE(RegisterChunkSaver(longest.c_str(), alphaSaver));
  EXPECT_FALSE(RegisterChunkLoader(tooLong.c_str(), recordLoader<0>));
  EXPECT_FALSE(RegisterChunkSaver(tooLong.c_str(), alphaSaver));
  EXPECT_FALSE(RegisterChunkLoader("", recordLoader<0>));
  EXPECT_FALSE(RegisterChunkLoader(nullptr, recordLoader<0>));
  EXPECT_FALSE(RegisterChunkSaver("alpha", nullptr));
  EXPECT_FALSE(RegisterChunkLoader("alpha", nullptr));
  EXPECT_EQ(SaveChunkLoaderCount(), 1);
  EXPECT_EQ(SaveChunkSaverCount(), 1);
  EXPECT_EQ(countOf(log(), "SaveLoad: ERROR: "), 6) << log();
}

// ---- rotation ---------------------------------------------------------------------------------

TEST_F(SaveTest, TheSaveThatReachesCount720KeepsAByteCopyOfThePreviousSave) {
  ASSERT_TRUE(RegisterChunkSaver("counter", counterSaver));
  auto backups = [&] {
    int n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(world().folder().path()))
      n += entry.path().filename().string().rfind("statebackup", 0) == 0;
    return n;
  };
  SetSaveCounter(718);
  WriteSaveFile();
  EXPECT_EQ(GetSaveCounter(), 719u);
  EXPECT_EQ(backups(), 0) << "718 makes no copy";
  const std::string previous = file("state.bin");
  WriteSaveFile();
  EXPECT_EQ(GetSaveCounter(), 720u);
  EXPECT_EQ(file("state.bin"), writtenSaveOf({{"counter", word(719)}}));
  // The file device keeps drive paths in lower case.
  EXPECT_EQ(file("statebackup0001.bin"), previous);
  EXPECT_EQ(file("state.back"), previous);
  WriteSaveFile();
  EXPECT_EQ(backups(), 1);
}

TEST_F(SaveTest, ALeftoverReadyFileIsPutInPlaceBeforeAnythingIsRead) {
  registerRecordingLoaders();
  const std::string older = saveOf({{"counter", word(1)}}), newer = saveOf({{"counter", word(2)}});
  put("state.bin", older);
  put("temporarysavefileready.bin", newer);
  ReadSaveFile();
  EXPECT_EQ(g_loaded, (std::vector<Loaded>{{"counter", word(2)}}));
  EXPECT_EQ(file("state.bin"), newer);
  EXPECT_EQ(file("state.back"), older);
  EXPECT_FALSE(has("temporarysavefileready.bin"));
}

TEST_F(SaveTest, WithoutStateBinTheBackIsReadAndWithNeitherNothingHappensSilently) {
  registerRecordingLoaders();
  addFollower();
  ReadSaveFile();
  EXPECT_TRUE(g_loaded.empty());
  EXPECT_FALSE(followerLinksRan());
  EXPECT_THAT(log(), Not(HasSubstr("SaveLoad")));

  put("state.back", saveOf({{"counter", word(4)}}));
  ReadSaveFile();
  EXPECT_EQ(g_loaded, (std::vector<Loaded>{{"counter", word(4)}}));
  EXPECT_TRUE(followerLinksRan());
}

// ---- reading ----------------------------------------------------------------------------------

// A file the reader cannot load: its header read as another version or reserved word (one bit of
// either word flipped among them), or its digest failed while a whole state.back stands beside it.
struct UnloadableCase {
  const char* name;
  size_t byte;   // the byte of the whole file flipped
  uint8_t bit;
  const char* fault;
};
void PrintTo(const UnloadableCase& c, std::ostream* os) { *os << c.name; }

class Unloadable : public SaveTest, public ::testing::WithParamInterface<UnloadableCase> {};

// The back is loaded, the file is kept aside once under a name no save uses, both are said on
// stderr, nothing is claimed, and the next saves never rotate the file over the good back.
TEST_P(Unloadable, IsKeptAsideTheWholeBackIsLoadedAndNoSaveCostsTheBack) {
  const UnloadableCase& c = GetParam();
  registerRecordingLoaders();
  ASSERT_TRUE(RegisterChunkSaver("counter", counterSaver));
  addFollower();
  std::string damaged = saveOf({{"alpha", "ALPHA"}, {"bulk", std::string(200, 'b')}});
  damaged[c.byte] = static_cast<char>(damaged[c.byte] ^ c.bit);
  const std::string back = saveOf({{"counter", word(3)}});
  put("state.bin", damaged);
  put("state.back", back);

  ReadSaveFile();
  EXPECT_EQ(g_loaded, (std::vector<Loaded>{{"counter", word(3)}}));
  EXPECT_TRUE(followerLinksRan());
  EXPECT_EQ(hackClaims(), 0) << "a file kept aside and not loaded claims nothing";
  EXPECT_FALSE(has("state.bin"));
  EXPECT_EQ(file("state.damaged1.bin"), damaged);
  EXPECT_EQ(file("state.back"), back);
  EXPECT_THAT(console(), HasSubstr(std::string("Varnok: state.bin is damaged (") + c.fault));
  EXPECT_THAT(console(), HasSubstr("it was kept aside as state.damaged1.bin"));
  // A file whose header alone is wrong still holds a whole world: the player hears so.
  const bool headerOnly = std::string(c.fault).rfind("its header", 0) == 0;
  EXPECT_EQ(console().find("state.damaged1.bin; its records and digest are whole, only its header is wrong") !=
                std::string::npos,
            headerOnly)
      << console();
  EXPECT_THAT(console(), HasSubstr("Varnok: the saved world is loaded from state.back"));
  EXPECT_THAT(log(), HasSubstr("SaveLoad: the saved world is loaded from state.back"));

  // The second read of the start-up picks the same file and says nothing more.
  g_loaded.clear();
  const std::string told = console();
  ReadSaveFile();
  EXPECT_EQ(g_loaded, (std::vector<Loaded>{{"counter", word(3)}}));
  EXPECT_EQ(console(), told);

  SetSaveCounter(4);
  ASSERT_TRUE(WriteSaveFile());
  EXPECT_EQ(file("state.back"), back) << "the last good save is not rotated away";
  EXPECT_EQ(file("state.bin"), writtenSaveOf({{"counter", word(4)}}));
  ASSERT_TRUE(WriteSaveFile());
  EXPECT_EQ(file("state.back"), writtenSaveOf({{"counter", word(4)}}));
  EXPECT_EQ(file("state.damaged1.bin"), damaged);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Unloadable,
    ::testing::Values(UnloadableCase{"VersionBitFlipped", 0, 0x01, "its header reads version 23, reserved word 0"},
                      UnloadableCase{"VersionHighBitFlipped", 2, 0x40, "its header reads version 4194326"},
                      UnloadableCase{"ReservedBitFlipped", 4, 0x01, "its header reads version 22, reserved word 1"},
                      UnloadableCase{"ReservedHighBitFlipped", 7, 0x80, "its header reads version 22, reserved word 2147483648"},
                      UnloadableCase{"DigestFailed", 8 + SAVE_RECORD_HEAD_BYTES + 69 + 100, 0xFF,
                                     "its data do not match the digest of its end record"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SaveTest, WhenNeitherFileCanBeLoadedANewWorldStartsAndBothAreKeptAsideAndNamed) {
  registerRecordingLoaders();
  addFollower();
  // Another version whose records break off too; and a back cut inside its first record.
  const std::string current = header(21, 0) + saveOf({{"alpha", "ALPHA"}}).substr(8, 60);
  const std::string previous = saveOf({{"alpha", "ALPHA"}}).substr(0, 20);
  put("state.bin", current);
  put("state.back", previous);
  ReadSaveFile();
  EXPECT_TRUE(g_loaded.empty());
  EXPECT_FALSE(followerLinksRan());
  EXPECT_FALSE(has("state.bin"));
  EXPECT_FALSE(has("state.back"));
  EXPECT_EQ(file("state.damaged1.bin"), current);
  EXPECT_EQ(file("state.damaged2.bin"), previous);
  EXPECT_THAT(console(), HasSubstr("state.bin is damaged (its header reads version 21, reserved word 0, not 22 and "
                                   "0): it was kept aside as state.damaged1.bin"));
  EXPECT_THAT(console(), HasSubstr("state.back is damaged (a record is cut short at byte 8): it was kept aside as "
                                   "state.damaged2.bin"));
  EXPECT_THAT(console(), HasSubstr("Varnok: no saved world could be loaded: a new world starts"));
}

// A flipped header word leaves the records and the digest whole: with no whole save left, that is
// the player's world. It ranks above a cut file and a failed digest, a copy is kept aside, and the
// next save takes its place rather than rotating it into state.back.
TEST_F(SaveTest, AFileWhoseHeaderAloneIsWrongIsLoadedWhenNoWholeSaveIsLeftAndACopyIsKept) {
  registerRecordingLoaders();
  ASSERT_TRUE(RegisterChunkSaver("counter", counterSaver));
  const std::string current = header(23, 0) + writtenSaveOf({{"counter", word(5)}}).substr(8);
  std::string back = writtenSaveOf({{"alpha", "ALPHA"}, {"counter", word(4)}});
  back[8 + SAVE_RECORD_HEAD_BYTES + 1] ^= 0x01;  // its digest fails
  put("state.bin", current);
  put("state.back", back);
  ReadSaveFile();
  ReadSaveFile();
  EXPECT_EQ(g_loaded, (std::vector<Loaded>{{"counter", word(5)}, {"counter", word(5)}}));
  EXPECT_EQ(hackClaims(), 0);
  EXPECT_EQ(file("state.bin"), current);
  EXPECT_EQ(file("state.damaged1.bin"), back) << "the file not loaded goes aside";
  EXPECT_EQ(file("state.damaged2.bin"), current) << "a copy of the file loaded";
  EXPECT_FALSE(has("state.damaged3.bin")) << "one copy, though the file is read twice";
  EXPECT_EQ(countOf(console(), "Varnok: state.bin is damaged (its header reads version 23, reserved word 0, not 22 "
                               "and 0) and no whole save is left: its records and digest are whole, so it is loaded; "
                               "a copy of it is kept as state.damaged2.bin"),
            1)
      << console();

  SetSaveCounter(5);
  ASSERT_TRUE(WriteSaveFile());
  EXPECT_EQ(file("state.bin"), writtenSaveOf({{"counter", word(5)}}));
  EXPECT_FALSE(has("state.back")) << "the damaged file is not rotated in; its copy is kept";
  EXPECT_EQ(file("state.damaged2.bin"), current);
}

TEST_F(SaveTest, AStateBinThatIsAFolderIsCalledThatAndLeftWhileTheBackIsLoaded) {
  registerRecordingLoaders();
  std::filesystem::create_directory(world().folder().file("state.bin"));
  put("state.back", saveOf({{"counter", word(8)}}));
  ReadSaveFile();
  ReadSaveFile();
  EXPECT_EQ(g_loaded, (std::vector<Loaded>{{"counter", word(8)}, {"counter", word(8)}}));
  EXPECT_TRUE(std::filesystem::is_directory(world().folder().file("state.bin")));
  EXPECT_EQ(countOf(console(), "Varnok: state.bin is a folder, not a save: it is left as it is"), 1) << console();
  EXPECT_EQ(countOf(console(), "Varnok: the saved world is loaded from state.back"), 1) << console();
  EXPECT_THAT(log(), Not(HasSubstr("damaged")));
}

TEST_F(SaveTest, AReadyFileThatIsNotWholeIsKeptAsideAndADamagedStateBinIsNotRotatedOverTheBack) {
  registerRecordingLoaders();
  const std::string current = saveOf({{"counter", word(5)}}), back = saveOf({{"counter", word(4)}});
  // A ready file of another version is no save, though its records are whole and a start with no
  // whole save left would load it: it does not take state.bin's place.
  const std::string foreign = header(23, 0) + saveOf({{"counter", word(6)}}).substr(8);
  put("state.bin", current);
  put("state.back", back);
  put("temporarysavefileready.bin", foreign);
  ReadSaveFile();
  EXPECT_EQ(g_loaded, (std::vector<Loaded>{{"counter", word(5)}}));
  EXPECT_EQ(file("state.damaged1.bin"), foreign);
  EXPECT_EQ(file("state.back"), back);
  EXPECT_FALSE(has("temporarysavefileready.bin"));

  // A whole ready file goes in place; a damaged state.bin beside it goes aside, not over the back.
  const std::string ready = saveOf({{"counter", word(7)}});
  std::string damaged = current;
  damaged[0] = 99;
  put("state.bin", damaged);
  put("temporarysavefileready.bin", ready);
  g_loaded.clear();
  ReadSaveFile();
  EXPECT_EQ(g_loaded, (std::vector<Loaded>{{"counter", word(7)}}));
  EXPECT_EQ(file("state.bin"), ready);
  EXPECT_EQ(file("state.back"), back);
  EXPECT_EQ(file("state.damaged1.bin"), foreign);
  EXPECT_EQ(file("state.damaged2.bin"), damaged);
}

TEST_F(SaveTest, AtMostFourFilesAreKeptAsideAndWhenAllAreTakenTheOldestIsReplaced) {
  const auto age = [&](int slot, int seconds) {
    const std::filesystem::path kept = world().folder().file("state.damaged" + std::to_string(slot) + ".bin");
    std::filesystem::last_write_time(kept, std::filesystem::file_time_type::clock::now() - std::chrono::seconds(seconds));
  };
  for (int i = 0; i < SAVE_KEPT_FILES; ++i) {
    put("state.bin", header(30 + i, 0));
    ReadSaveFile();
    age(i + 1, 100 - i);  // the first kept is the oldest
  }
  age(1, 50);  // ... until another is older still
  put("state.bin", header(40, 0));
  ReadSaveFile();
  EXPECT_EQ(file("state.damaged1.bin"), header(30, 0));
  EXPECT_EQ(file("state.damaged2.bin"), header(40, 0));
  EXPECT_EQ(file("state.damaged3.bin"), header(32, 0));
  EXPECT_EQ(file("state.damaged4.bin"), header(33, 0));
  EXPECT_FALSE(has("state.damaged5.bin"));
  EXPECT_THAT(console(), HasSubstr("kept aside as state.damaged2.bin"));
}

TEST_F(SaveTest, ADigestMismatchLoadsEveryChunkLogsBothDigestsAndClaimsTheKey) {
  registerRecordingLoaders();
  std::string bytes = saveOf({{"alpha", "ALPHA"}, {"counter", word(5)}});
  bytes[8 + SAVE_RECORD_HEAD_BYTES] = 'B';  // "BLPHA"
  put("state.bin", bytes);
  ReadSaveFile();
  EXPECT_EQ(g_loaded, (std::vector<Loaded>{{"alpha", "BLPHA"}, {"counter", word(5)}}));
  Md5Context computed;
  Md5Start(&computed);
  computed.Update("BLPHA", 5);
  computed.Update(word(5).data(), 4);
  computed.Final();
  char stored[33];
  Md5HexText(reinterpret_cast<const uint8_t*>(digestOf("ALPHA" + word(5)).data()), stored);
  EXPECT_THAT(log(), HasSubstr(std::string("SaveLoad: checksum has failed:\nexpected ") + computed.hex + "\nreceived " +
                               stored + "\n"));
  EXPECT_EQ(hackClaims(), 1);
  // With no whole save beside it, the file is what the player has: it stays and is said once.
  EXPECT_EQ(file("state.bin"), bytes);
  ReadSaveFile();
  EXPECT_EQ(countOf(console(), "state.bin is damaged (its data do not match the digest of its end record) and no "
                               "whole save is left: it is loaded as it is"),
            1)
      << console();
}

// Damaged files: every loader call must be one of the file's complete chunks, in order.
const Chunks kDamagedChunks = {{"alpha", "ALPHA"}, {"bulk", std::string(200, 'b')}, {"counter", word(7)}};

bool isCompletePrefix(const std::vector<Loaded>& loaded) {
  if (loaded.size() > kDamagedChunks.size()) return false;
  for (size_t i = 0; i < loaded.size(); ++i)
    if (loaded[i] != Loaded{kDamagedChunks[i].first, kDamagedChunks[i].second}) return false;
  return true;
}

TEST_F(SaveTest, AFileCutAtAnyOffsetNeverHandsALoaderUnreadBytesAndTheBackTakesItsPlace) {
  registerRecordingLoaders();
  const std::string whole = saveOf(kDamagedChunks);
  const std::string back = saveOf({{"counter", word(99)}});
  for (size_t cut = 0; cut < whole.size(); ++cut) {
    removeFile("state.back");
    put("state.bin", whole.substr(0, cut));
    g_loaded.clear();
    ReadSaveFile();
    ASSERT_TRUE(isCompletePrefix(g_loaded)) << "cut at " << cut;
    if (cut >= whole.size() - 80) {
      ASSERT_EQ(g_loaded.size(), kDamagedChunks.size()) << "every chunk before the end record is whole";
    }

    put("state.back", back);
    g_loaded.clear();
    ReadSaveFile();
    ASSERT_EQ(g_loaded, (std::vector<Loaded>{{"counter", word(99)}})) << "cut at " << cut;
  }
  EXPECT_THAT(log(), HasSubstr("SaveLoad: state.bin is damaged (a record is cut short at byte 8): it was kept aside"));
  EXPECT_THAT(log(), HasSubstr("SaveLoad: the saved world is loaded from state.back"));
  EXPECT_EQ(hackClaims(), 0);
}

struct DamageCase {
  const char* name;
  size_t at;           // the byte changed, counted from the first chunk record
  std::string bytes;   // what is written there
  const char* fault;   // as the log names it
  size_t wholeChunks;  // the chunks still read when no whole save is left
  bool dropEndRecord = false;
};
void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

class Damage : public SaveTest, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(Damage, IsRefusedForTheBackOrReadOnlyUpToTheDamage) {
  const DamageCase& c = GetParam();
  registerRecordingLoaders();
  std::string bytes = saveOf(kDamagedChunks);
  bytes.replace(8 + c.at, c.bytes.size(), c.bytes);
  if (c.dropEndRecord) bytes.resize(bytes.size() - 80);
  put("state.bin", bytes);
  ReadSaveFile();
  ASSERT_TRUE(isCompletePrefix(g_loaded));
  EXPECT_EQ(g_loaded.size(), c.wholeChunks);
  EXPECT_THAT(console(), HasSubstr(std::string("Varnok: state.bin is damaged (") + c.fault));
  EXPECT_THAT(console(), HasSubstr("no whole save is left: only its complete chunks are loaded; a copy of it is "
                                   "kept as state.damaged1.bin"));
  EXPECT_EQ(file("state.bin"), bytes) << "the file loaded stays";
  // The records past the damage outlive the saves that follow: the copy stays, and the partial
  // world replaces state.bin rather than being rotated over a backup.
  EXPECT_EQ(file("state.damaged1.bin"), bytes);
  ASSERT_TRUE(WriteSaveFile());
  ASSERT_TRUE(WriteSaveFile());
  EXPECT_EQ(file("state.damaged1.bin"), bytes);
  EXPECT_FALSE(has("state.damaged2.bin"));

  put("state.bin", bytes);
  put("state.back", saveOf({{"counter", word(99)}}));
  g_loaded.clear();
  ReadSaveFile();
  EXPECT_EQ(g_loaded, (std::vector<Loaded>{{"counter", word(99)}}));
  EXPECT_FALSE(has("state.bin"));
  EXPECT_EQ(file("state.damaged2.bin"), bytes) << "a file kept aside is kept as it was";
}

// Offsets from the first record: alpha's record is 69 bytes, bulk's 264, counter's 68.
const size_t kBulkLength = 69 + 60, kCounterName = 69 + 264, kEndLength = 69 + 264 + 68 + 60;

INSTANTIATE_TEST_SUITE_P(
    Cases, Damage,
    ::testing::Values(DamageCase{"NegativeLength", kBulkLength, word(0xFFFFFFFBu), "a chunk length is negative", 1},
                      DamageCase{"OversizedLength", kBulkLength, word(1000000), "a chunk runs past the end of the file", 1},
                      DamageCase{"NameWithoutNul", kCounterName, std::string(60, 'x'),
                                 "a chunk name has no end within its 60 bytes", 2},
                      DamageCase{"ShortEndRecord", kEndLength, word(8), "the end record is too short", 3},
                      DamageCase{"NoEndRecord", 0, "", "the end record is missing", 3, true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- failed saves -----------------------------------------------------------------------------

struct FailureCase {
  const char* name;
  filefaults::Plan plan;
  bool readyWaits;  // the failed save's file was complete: only putting it in place failed
  const char* advice;  // what the error report tells the player to do
};
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

constexpr char kWritableFolder[] = "make the data folder writable";
constexpr char kFreeSpace[] = "free some disk space";
constexpr char kRenameAdvice[] = "make the data folder writable, or move away what stands in the place of the save's files";

class FailedSaves : public SaveTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailedSaves, TwiceInARowKeepTheLastTwoGoodSaves) {
  const FailureCase& c = GetParam();
  ASSERT_TRUE(RegisterChunkSaver("counter", counterSaver));
  registerRecordingLoaders();
  WriteSaveFile();
  WriteSaveFile();
  const std::string first = file("state.back"), second = file("state.bin");
  ASSERT_EQ(second, writtenSaveOf({{"counter", word(1)}}));

  filefaults::arm(c.plan);
  const std::string before = log();
  EXPECT_FALSE(WriteSaveFile());
  EXPECT_FALSE(WriteSaveFile());
  filefaults::disarm();
  const std::string during = log().substr(before.size());
  EXPECT_EQ(countOf(during, "SaveLoad: ERROR: "), 2) << during;
  EXPECT_FALSE(has("temporarysavefile.bin"));
  // The player hears of it once, however often it fails: through the error report and on stderr.
  ASSERT_EQ(errorReports().size(), 1u);
  EXPECT_THAT(errorReports()[0], HasSubstr("Your world could not be saved: "));
  EXPECT_THAT(errorReports()[0], HasSubstr(std::string("unless this is put right (") + c.advice + ")."));
  EXPECT_EQ(countOf(console(), "Varnok cannot save the world: "), 1) << console();

  if (!c.readyWaits) {
    EXPECT_EQ(file("state.bin"), second);
    EXPECT_EQ(file("state.back"), first);
    EXPECT_FALSE(has("temporarysavefileready.bin"));
    ReadSaveFile();
    EXPECT_EQ(g_loaded, (std::vector<Loaded>{{"counter", word(1)}}));
  } else {
    // The rotation had moved the last save to state.back; the first failed save's file is complete
    // and waits, and the second did not replace it.
    EXPECT_EQ(file("state.back"), second);
    EXPECT_EQ(file("temporarysavefileready.bin"), writtenSaveOf({{"counter", word(2)}}));
    ReadSaveFile();
    EXPECT_EQ(g_loaded, (std::vector<Loaded>{{"counter", word(2)}}));
    EXPECT_EQ(file("state.back"), second);
  }
  EXPECT_THAT(log(), HasSubstr("checksum has succeeded"));
}

using filefaults::Fault;
INSTANTIATE_TEST_SUITE_P(
    Cases, FailedSaves,
    ::testing::Values(
        FailureCase{"TemporaryFileCannotBeMade", {Fault::CreateTemporary}, false, kWritableFolder},
        FailureCase{"ShortWrite", {Fault::ShortWrite}, false, kFreeSpace},
        FailureCase{"DiskFullAtFlush", {Fault::FlushTemporary}, false, kFreeSpace},
        FailureCase{"DiskFullAtSync", {Fault::SyncTemporary}, false, kFreeSpace},
        FailureCase{"DiskFullAtClose", {Fault::CloseTemporary}, false, kFreeSpace},
        FailureCase{"TemporaryNotRenamed", {Fault::Replace, "temporarysavefile.bin", "temporarysavefileready.bin"}, false,
                    kRenameAdvice},
        FailureCase{"StateNotMovedToBack", {Fault::Replace, "state.bin", "state.back"}, false, kRenameAdvice},
        FailureCase{"ReadyNotMovedToState", {Fault::Replace, "temporarysavefileready.bin", "state.bin"}, true,
                    kRenameAdvice}),
    [](const auto& info) { return std::string(info.param.name); });

// A name the writer cannot use, for any user, root included: a folder in its place.
struct BlockedCase {
  const char* name;
  const char* folder;  // made a folder before the start
  bool probeFails;     // the start-up's check already finds it
  const char* said;
};
void PrintTo(const BlockedCase& c, std::ostream* os) { *os << c.name; }

class Blocked : public SaveTest, public ::testing::WithParamInterface<BlockedCase> {};

TEST_P(Blocked, TheStartOrTheFirstSaveSaysOnceThatTheWorldCannotBeSavedAndTheOldSaveStands) {
  const BlockedCase& c = GetParam();
  ASSERT_TRUE(RegisterChunkSaver("counter", counterSaver));
  const std::string back = saveOf({{"counter", word(3)}});
  put("state.back", back);
  std::filesystem::create_directory(world().folder().file(c.folder));
  EXPECT_EQ(CheckSaveFolderWritable(), !c.probeFails);
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(WriteSaveFile());
  EXPECT_EQ(file("state.back"), back);
  EXPECT_TRUE(std::filesystem::is_directory(world().folder().file(c.folder)));
  EXPECT_EQ(countOf(console(), "Varnok cannot save the world: "), 1) << console();
  EXPECT_THAT(console(), HasSubstr(c.said));
  ASSERT_EQ(errorReports().size(), 1u);
  EXPECT_THAT(errorReports()[0], HasSubstr(c.said));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Blocked,
    ::testing::Values(BlockedCase{"TemporaryFile", "temporarysavefile.bin", true,
                                  "a folder stands in the place of temporarysavefile.bin"},
                      BlockedCase{"StateBin", "state.bin", false, "a folder stands in the place of state.bin"}),
    [](const auto& info) { return std::string(info.param.name); });

// Past a file-size limit set on the process the write fails with its own reason, and the advice
// is about that limit: freeing disk space would not help.
TEST_F(SaveTest, ASaveStoppedByTheFileSizeLimitAdvisesOnTheLimitNotOnDiskSpace) {
  ASSERT_TRUE(RegisterChunkSaver("bulk", [](int32_t* length) {
    *length = 256 * 1024;
    uint8_t* block = static_cast<uint8_t*>(qxcrt::malloc(static_cast<size_t>(*length)));
    if (block) std::memset(block, 'b', static_cast<size_t>(*length));
    return block;
  }));
  struct rlimit before {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  struct rlimit limited = before;
  limited.rlim_cur = 64 * 1024;
  struct sigaction ignore {}, previous {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGXFSZ, &ignore, &previous);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  const bool saved = WriteSaveFile();
  ::setrlimit(RLIMIT_FSIZE, &before);
  ::sigaction(SIGXFSZ, &previous, nullptr);
  EXPECT_FALSE(saved);
  ASSERT_EQ(errorReports().size(), 1u);
  EXPECT_THAT(errorReports()[0], HasSubstr("the file-size limit was reached"));
  EXPECT_THAT(errorReports()[0], HasSubstr("raise the file-size limit set on the game's process, such as the one "
                                           "`ulimit -f` sets"));
  EXPECT_EQ(errorReports()[0].find("disk space"), std::string::npos) << errorReports()[0];
}

// The system's reason for a failed create of the save's file, as the file device's own open gives
// it, decides the advice: a read-only disk, a full one, a quota and a failing disk each need
// another remedy, and none of them is "make the folder writable".
struct ReasonCase {
  const char* name;
  int error;
  const char* reason;  // the system's text
  const char* advice;
};
void PrintTo(const ReasonCase& c, std::ostream* os) { *os << c.name; }

class CreateRefused : public SaveTest, public ::testing::WithParamInterface<std::tuple<ReasonCase, bool>> {
 protected:
  void TearDown() override {
    systemfaults::disarm();
    SaveTest::TearDown();
  }
};

TEST_P(CreateRefused, AtTheStartUpCheckOrASaveSaysTheSystemsReasonAndTheAdviceThatFitsIt) {
  const auto& [c, atTheCheck] = GetParam();
  ASSERT_TRUE(RegisterChunkSaver("counter", counterSaver));
  ASSERT_TRUE(WriteSaveFile());
  const std::string saved = file("state.bin");
  systemfaults::failCreate("temporarysavefile.bin", c.error);
  EXPECT_FALSE(atTheCheck ? CheckSaveFolderWritable() : WriteSaveFile());
  systemfaults::disarm();
  EXPECT_THAT(console(), HasSubstr(std::string("Varnok cannot save the world: temporarysavefile.bin cannot be created "
                                               "in the data folder: ") + c.reason + ". The last save stands."));
  ASSERT_EQ(errorReports().size(), 1u);
  EXPECT_THAT(errorReports()[0], HasSubstr(std::string("unless this is put right (") + c.advice + ")."));
  EXPECT_EQ(file("state.bin"), saved);
  EXPECT_FALSE(has("temporarysavefile.bin"));
  EXPECT_TRUE(WriteSaveFile()) << "with the reason gone the next save is made";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CreateRefused,
    ::testing::Combine(
        ::testing::Values(
            ReasonCase{"ReadOnlyDisk", EROFS, "Read-only file system",
                       "the data folder lies on a disk mounted read-only: mount it writable or move the data folder "
                       "to a writable disk"},
            ReasonCase{"FullDisk", ENOSPC, "No space left on device", "free some disk space"},
            ReasonCase{"QuotaUsedUp", EDQUOT, "Disk quota exceeded",
                       "free some space within the disk quota of the game's user, or have the quota raised"},
            ReasonCase{"FailingDisk", EIO, "Input/output error",
                       "the disk reported an input/output error: check it, or move the data folder to a sound disk"},
            ReasonCase{"NoWriteAccess", EACCES, "Permission denied",
                       "give the game's user write access to the data folder"}),
        ::testing::Bool()),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "AtTheCheck" : "AtASave");
    });

// Past the create, the sync of the save's file and each rename of the rotation carry the system's
// reason too, and the advice fits it: a failing disk is not a full one. Nothing the last save
// holds is lost, and the next save, with the reason gone, is made.
struct StepCase {
  const char* name;
  const char* renamed;  // the file whose rename fails; null: the sync fails
  int error;
  const char* said;     // what the player hears failed, with the system's reason
  const char* advice;
  bool readyWaits = false;  // the failure came after state.bin became the back
};
void PrintTo(const StepCase& c, std::ostream* os) { *os << c.name; }

class StepRefused : public SaveTest, public ::testing::WithParamInterface<StepCase> {
 protected:
  void TearDown() override {
    systemfaults::disarm();
    SaveTest::TearDown();
  }
};

TEST_P(StepRefused, TheSaveSaysTheSystemsReasonAndFittingAdviceAndTheLastSaveStands) {
  const StepCase& c = GetParam();
  ASSERT_TRUE(RegisterChunkSaver("counter", counterSaver));
  SetSaveCounter(1);
  ASSERT_TRUE(WriteSaveFile());
  ASSERT_TRUE(WriteSaveFile());
  const std::string current = file("state.bin"), back = file("state.back");
  if (c.renamed)
    systemfaults::failRename(c.renamed, c.error);
  else
    systemfaults::failSync(c.error);
  EXPECT_FALSE(WriteSaveFile());
  systemfaults::disarm();
  EXPECT_THAT(console(), HasSubstr(std::string("Varnok cannot save the world: ") + c.said + ". The last save stands."));
  ASSERT_EQ(errorReports().size(), 1u);
  EXPECT_THAT(errorReports()[0], HasSubstr(std::string("unless this is put right (") + c.advice + ")."));
  EXPECT_FALSE(has("temporarysavefile.bin"));
  if (c.readyWaits) {
    // state.bin has already become the back: the new save waits whole, and the next read or save
    // puts it in place.
    EXPECT_EQ(file("state.back"), current);
    EXPECT_FALSE(has("state.bin"));
    EXPECT_TRUE(has("temporarysavefileready.bin"));
  } else {
    EXPECT_EQ(file("state.bin"), current);
    EXPECT_EQ(file("state.back"), back);
    EXPECT_FALSE(has("temporarysavefileready.bin"));
  }
  ASSERT_TRUE(WriteSaveFile()) << "with the reason gone the next save is made";
  EXPECT_FALSE(has("temporarysavefileready.bin"));
  EXPECT_NE(file("state.bin"), current);
  EXPECT_NE(file("state.back"), back);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StepRefused,
    ::testing::Values(
        StepCase{"SyncOnAFailingDisk", nullptr, EIO,
                 "temporarysavefile.bin could not be synced to the disk: Input/output error",
                 "the disk reported an input/output error: check it, or move the data folder to a sound disk"},
        StepCase{"SyncOnAFullDisk", nullptr, ENOSPC,
                 "temporarysavefile.bin could not be synced to the disk: No space left on device",
                 "free some disk space"},
        StepCase{"SyncPastTheQuota", nullptr, EDQUOT,
                 "temporarysavefile.bin could not be synced to the disk: Disk quota exceeded",
                 "free some space within the disk quota of the game's user, or have the quota raised"},
        StepCase{"TheTemporaryFilesRename", "temporarysavefile.bin", EIO,
                 "temporarysavefile.bin could not become temporarysavefileready.bin: Input/output error",
                 "the disk reported an input/output error: check it, or move the data folder to a sound disk"},
        StepCase{"StateBinsRenameToTheBack", "state.bin", EACCES,
                 "state.bin could not become state.back: Permission denied",
                 "give the game's user write access to the data folder"},
        StepCase{"TheReadyFilesRename", "temporarysavefileready.bin", EROFS,
                 "temporarysavefileready.bin could not become state.bin: Read-only file system",
                 "the data folder lies on a disk mounted read-only: mount it writable or move the data folder "
                 "to a writable disk",
                 true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SaveTest, AWritableFolderPassesTheStartUpCheckSilentlyAndKeepsNoFile) {
  EXPECT_TRUE(CheckSaveFolderWritable());
  EXPECT_FALSE(has("temporarysavefile.bin"));
  EXPECT_TRUE(errorReports().empty());
  EXPECT_EQ(console().find("Varnok"), std::string::npos) << console();
}

// ---- files this user cannot read ----------------------------------------------------------------

// A save's file is there but this user may not read it (another user's file, mode 000): it is
// neither missing nor damaged. It is moved aside unread and never replaced or rotated over; with
// nothing else to load, the start ends and every file stays as it is.
class UnreadableSave : public SaveTest {
 protected:
  void putUnreadable(const std::string& name, const std::string& bytes) {
    put(name, bytes);
    std::filesystem::permissions(world().folder().file(name), std::filesystem::perms::none);
  }
  // The bytes of a file whatever its mode.
  std::string bytesOf(const std::string& name) {
    const std::filesystem::path path = world().folder().file(name);
    std::filesystem::permissions(path, std::filesystem::perms::owner_read, std::filesystem::perm_options::add);
    const std::string bytes = file(name);
    std::filesystem::permissions(path, std::filesystem::perms::owner_read, std::filesystem::perm_options::remove);
    return bytes;
  }
  std::filesystem::perms modeOf(const std::string& name) {
    return std::filesystem::status(world().folder().file(name)).permissions();
  }
  bool exited() {
    return std::find(harness::g_events.begin(), harness::g_events.end(), "Exit 1") != harness::g_events.end();
  }
  testsupport::Unprivileged unprivileged_;
};

TEST_F(UnreadableSave, StateBinIsMovedAsideUnreadTheBackLoadsAndNoSaveRunsOverIt) {
  registerRecordingLoaders();
  ASSERT_TRUE(RegisterChunkSaver("counter", counterSaver));
  const std::string current = saveOf({{"counter", word(9)}}), back = saveOf({{"counter", word(8)}});
  putUnreadable("state.bin", current);
  put("state.back", back);
  ReadSaveFile();
  ReadSaveFile();
  EXPECT_EQ(g_loaded, (std::vector<Loaded>{{"counter", word(8)}, {"counter", word(8)}}));
  EXPECT_FALSE(exited());
  EXPECT_FALSE(has("state.bin"));
  EXPECT_EQ(bytesOf("state.damaged1.bin"), current);
  EXPECT_EQ(modeOf("state.damaged1.bin"), std::filesystem::perms::none);
  EXPECT_EQ(countOf(console(), "Varnok: state.bin cannot be read by this user (Permission denied): it was moved aside "
                               "unread as state.damaged1.bin; to play that world, give the game's user read access "
                               "and put it back as state.bin"),
            1)
      << console();
  EXPECT_THAT(console(), Not(HasSubstr("damaged (")));
  // Saves go on from the back's world; the world moved aside stays as it is.
  SetSaveCounter(8);
  ASSERT_TRUE(WriteSaveFile());
  ASSERT_TRUE(WriteSaveFile());
  EXPECT_EQ(file("state.bin"), writtenSaveOf({{"counter", word(9)}}));
  EXPECT_EQ(file("state.back"), writtenSaveOf({{"counter", word(8)}}));
  EXPECT_EQ(bytesOf("state.damaged1.bin"), current);
}

TEST_F(UnreadableSave, TheBackAloneIsMovedAsideAndStateBinLoads) {
  registerRecordingLoaders();
  const std::string current = saveOf({{"counter", word(9)}}), back = saveOf({{"counter", word(8)}});
  put("state.bin", current);
  putUnreadable("state.back", back);
  ReadSaveFile();
  EXPECT_EQ(g_loaded, (std::vector<Loaded>{{"counter", word(9)}}));
  EXPECT_FALSE(exited());
  EXPECT_FALSE(has("state.back"));
  EXPECT_EQ(bytesOf("state.damaged1.bin"), back);
  EXPECT_THAT(console(), HasSubstr("Varnok: state.back cannot be read by this user (Permission denied): it was moved "
                                   "aside unread as state.damaged1.bin"));
}

TEST_F(UnreadableSave, WithNothingElseToLoadTheStartEndsNamingTheFilesAndChangesNothing) {
  registerRecordingLoaders();
  const std::string current = saveOf({{"counter", word(9)}}), back = saveOf({{"counter", word(8)}});
  putUnreadable("state.bin", current);
  putUnreadable("state.back", back);
  ReadSaveFile();
  EXPECT_TRUE(g_loaded.empty());
  EXPECT_TRUE(exited());
  EXPECT_EQ(bytesOf("state.bin"), current);
  EXPECT_EQ(bytesOf("state.back"), back);
  EXPECT_FALSE(has("state.damaged1.bin"));
  EXPECT_THAT(console(), HasSubstr("Varnok cannot start: no saved world could be read: state.bin (Permission denied) "
                                   "and state.back (Permission denied) cannot be read by this user."));
  EXPECT_THAT(console(), Not(HasSubstr("a new world starts")));

  // Alone, and beside a back that is only damaged, the same.
  harness::g_events.clear();
  std::filesystem::remove(world().folder().file("state.back"));
  put("state.back", back.substr(0, 20));
  ReadSaveFile();
  EXPECT_TRUE(exited());
  EXPECT_EQ(bytesOf("state.bin"), current);
  EXPECT_EQ(file("state.back"), back.substr(0, 20));
}

// A kept file this user cannot read is a world: no later file kept aside takes its name.
TEST_F(UnreadableSave, AKeptFileThatCannotBeReadIsNeverTheOneReplaced) {
  const auto age = [&](int slot, int seconds) {
    const std::filesystem::path kept = world().folder().file("state.damaged" + std::to_string(slot) + ".bin");
    std::filesystem::last_write_time(kept, std::filesystem::file_time_type::clock::now() - std::chrono::seconds(seconds));
  };
  putUnreadable("state.damaged1.bin", "the oldest, unreadable");
  for (int slot = 2; slot <= SAVE_KEPT_FILES; ++slot) put("state.damaged" + std::to_string(slot) + ".bin", "kept");
  for (int slot = 1; slot <= SAVE_KEPT_FILES; ++slot) age(slot, 100 - slot);
  put("state.bin", header(40, 0));
  ReadSaveFile();
  EXPECT_EQ(bytesOf("state.damaged1.bin"), "the oldest, unreadable");
  EXPECT_EQ(modeOf("state.damaged1.bin"), std::filesystem::perms::none);
  EXPECT_EQ(file("state.damaged2.bin"), header(40, 0));

  // With every name held by a world that cannot be read, the damaged file stays where it is.
  for (int slot = 2; slot <= SAVE_KEPT_FILES; ++slot)
    std::filesystem::permissions(world().folder().file("state.damaged" + std::to_string(slot) + ".bin"),
                                 std::filesystem::perms::none);
  put("state.bin", header(41, 0));
  ReadSaveFile();
  EXPECT_EQ(file("state.bin"), header(41, 0));
  EXPECT_EQ(bytesOf("state.damaged2.bin"), header(40, 0));
}

// An unreadable state.bin that cannot be moved aside (every kept name holds a world this user
// cannot read either) would be replaced by the first save from the back: the start ends instead,
// naming it, and every file stays as it was.
TEST_F(UnreadableSave, AStateBinThatCannotBeMovedAsideEndsTheStartThoughTheBackLoads) {
  registerRecordingLoaders();
  const std::string current = saveOf({{"counter", word(9)}}), back = saveOf({{"counter", word(8)}});
  for (int slot = 1; slot <= SAVE_KEPT_FILES; ++slot)
    putUnreadable("state.damaged" + std::to_string(slot) + ".bin", "kept " + std::to_string(slot));
  putUnreadable("state.bin", current);
  put("state.back", back);
  ReadSaveFile();
  EXPECT_TRUE(exited());
  EXPECT_TRUE(g_loaded.empty()) << "nothing is loaded that a save would then write over state.bin";
  EXPECT_EQ(bytesOf("state.bin"), current);
  EXPECT_EQ(modeOf("state.bin"), std::filesystem::perms::none);
  EXPECT_EQ(file("state.back"), back);
  for (int slot = 1; slot <= SAVE_KEPT_FILES; ++slot)
    EXPECT_EQ(bytesOf("state.damaged" + std::to_string(slot) + ".bin"), "kept " + std::to_string(slot));
  EXPECT_THAT(console(), HasSubstr("state.bin (Permission denied) cannot be read by this user and could not be moved "
                                   "aside, so a save from state.back would replace it."));
}

// A file made unreadable while the game runs is moved aside by the next save, not rotated.
TEST_F(UnreadableSave, ASaveMovesAsideAStateBinOrBackThatCannotBeReadBeforeItRotates) {
  ASSERT_TRUE(RegisterChunkSaver("counter", counterSaver));
  SetSaveCounter(1);
  ASSERT_TRUE(WriteSaveFile());
  ASSERT_TRUE(WriteSaveFile());
  const std::string current = file("state.bin"), back = file("state.back");
  std::filesystem::permissions(world().folder().file("state.back"), std::filesystem::perms::none);
  ASSERT_TRUE(WriteSaveFile());
  EXPECT_EQ(bytesOf("state.damaged1.bin"), back);
  EXPECT_EQ(file("state.back"), current);
  std::filesystem::permissions(world().folder().file("state.bin"), std::filesystem::perms::none);
  const std::string unreadable = bytesOf("state.bin");
  ASSERT_TRUE(WriteSaveFile());
  EXPECT_EQ(bytesOf("state.damaged2.bin"), unreadable);
  EXPECT_EQ(file("state.back"), current) << "the unreadable file is not rotated over the back";
  EXPECT_THAT(console(), HasSubstr("Varnok: state.bin cannot be read by this user (Permission denied): it was moved "
                                   "aside unread as state.damaged2.bin"));
}

// The reason the system gave decides the advice: a folder this user may not write is no full
// disk and no read-only disk.
TEST_F(UnreadableSave, AFolderThisUserMayNotWriteIsSaidWithTheSystemsReasonAndFittingAdvice) {
  const std::filesystem::path folder = world().folder().path();
  std::filesystem::permissions(folder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  const bool writable = CheckSaveFolderWritable();
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
  EXPECT_FALSE(writable);
  EXPECT_THAT(console(), HasSubstr("Varnok cannot save the world: temporarysavefile.bin cannot be created in the data "
                                   "folder: Permission denied."));
  ASSERT_EQ(errorReports().size(), 1u);
  EXPECT_THAT(errorReports()[0], HasSubstr("(give the game's user write access to the data folder)"));
  EXPECT_THAT(errorReports()[0], Not(HasSubstr("read-only")));
}

// A save whose folder could not be synced is made, but a power cut may still undo its rename:
// the player hears it once, and the orders that wait for a save go on waiting.
TEST_F(SaveTest, AFailedSyncOfTheFolderIsSaidOnceAndTheSaveStillStands) {
  ASSERT_TRUE(RegisterChunkSaver("counter", counterSaver));
  filefaults::arm({Fault::SyncFolder});
  EXPECT_TRUE(WriteSaveFile());
  EXPECT_TRUE(WriteSaveFile());
  EXPECT_EQ(countOf(console(), "Varnok: the save may not survive a power cut: "), 1) << console();
  EXPECT_TRUE(errorReports().empty());
  EXPECT_EQ(file("state.bin"), writtenSaveOf({{"counter", word(1)}}));
}

}  // namespace
}  // namespace savetest
