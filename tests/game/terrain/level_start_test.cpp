// The level's start files: what a level exports reads back as it was, field by field in
// little-endian order; a missing start list leaves the water sources to be read; counts are held
// to what the file and the list hold; and cells or sources off the map are left out with a log
// line while the rest is kept.
#include "terrain/level_start.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "frame/game_log.h"
#include "game/save/file_faults.h"
#include "frame/world.h"
#include "gui/menus.h"
#include "render/streamed_terrain.h"
#include "terrain/voxel_map.h"
#include "support/test_land.h"
#include "support/test_world.h"

namespace {

// Checks the level start loader and exporter by comparing raw bytes on disk, the lists in G and
// the lines of the log. The fixture opens the log and makes the world, then each test sets up G or
// writes files by hand, calls the load or save, and looks at the other side. words and bitsOf
// build the bytes, so the file format is spelled out independently of the code under test. The
// later tests go through the streamed terrain: chunk exports, the map editor's save through menu
// action 93, and the same save with one file's write made to fail.
const char* const kFolder = "stream/testlevel/";

class LevelStart : public testsupport::GameTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(LogOpen(static_cast<uint64_t>(world().utcMs() / 1000)));
    ASSERT_TRUE(WorldCreate());
  }
  void TearDown() override { LogClose(); }

  // Must name the same folder as kFolder, which is relative to the world's folder; otherwise the
  // hand-written files and the loader would miss each other.
  std::filesystem::path fileOf(const std::string& name) {
    return std::filesystem::path(world().folder().path()) / "stream" / "testlevel" / name;
  }
  void writeFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::filesystem::create_directories(fileOf(name).parent_path());
    // The stream is a temporary that closes at the end of this statement, so the bytes are on disk
    // before the next call reads them.
    std::ofstream(fileOf(name), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                         static_cast<std::streamsize>(bytes.size()));
  }
  std::vector<uint8_t> readFile(const std::string& name) {
    // A missing file also gives an empty vector, so tests that care about the difference ask the
    // file system whether it exists.
    std::ifstream in(fileOf(name), std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  // Counts occurrences in the whole log of the test so far. Where several loads may log the same
  // text, the tests ask for at least one rather than an exact number.
  int logLines(const std::string& text) {
    const std::string log = world().logText();
    int n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  }
  // Needs room made first, as the check against the capacity fails on a full list. The 77 goes
  // into the reserved field as a marker: it must show up neither in the file nor after a load.
  static void addSource(float x, float y, float amount) {
    const int32_t n = G->levelWaterSourceCount;
    ASSERT_LT(n, G->levelWaterSourceCapacity);
    G->levelWaterSources[n] = LevelWaterSource{x, y, amount, 77};
    G->levelWaterSourceCount = n + 1;
  }
  // Sets the buffer and its capacity but not the count, which addSource raises one record at a
  // time.
  static void makeRoomForSources(int32_t n) {
    G->levelWaterSources = static_cast<LevelWaterSource*>(qxcrt::malloc(sizeof(LevelWaterSource) * n));
    G->levelWaterSourceCapacity = n;
  }
};

// Little-endian bytes of 32-bit words.
std::vector<uint8_t> words(std::initializer_list<uint32_t> values) {
  std::vector<uint8_t> out;
  // Shifting puts the low byte first whatever the host's own order: 7173 is 0x1C05 and becomes 05
  // 1C 00 00.
  for (uint32_t v : values)
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  return out;
}
uint32_t bitsOf(float f) {
  uint32_t u = 0;
  // Copies the representation, not the value: 1.0f gives 0x3F800000, where a cast to an integer
  // would give 1.
  std::memcpy(&u, &f, 4);
  return u;
}

TEST_F(LevelStart, AnExportedLevelReadsBackAsItWasWritten) {
  G->playerCount = 2;
  // A cell is a single number, row times 1024 plus column: 5 + 7 * 1024 is 7173, and 1023 + 1023 *
  // 1024 is 1048575, the last cell of the map.
  G->playerStarts[0] = PlayerStartList{{5 + 7 * 1024, 1023 + 1023 * 1024}, 2};
  G->playerStarts[1] = PlayerStartList{{40}, 1};
  makeRoomForSources(4);
  addSource(10.5f, 20.25f, 1.0f);
  addSource(500, 600, 0.5f);
  addSource(0, 1023.5f, 2.0f);
  ASSERT_EQ(SaveLevelStartDataTo(kFolder), 1);

  EXPECT_EQ(readFile("p1start"), words({2, 5 + 7 * 1024, 1023 + 1023 * 1024}));
  EXPECT_EQ(readFile("p2start"), words({1, 40}));
  EXPECT_FALSE(std::filesystem::exists(fileOf("p3start")));
  const std::vector<uint8_t> water = readFile("watersources");
  // Four bytes of count and three records of three floats: 4 + 3 * 12 = 40. A stored reserved
  // field would make it 52.
  ASSERT_EQ(water.size(), 40u);
  EXPECT_EQ(water, words({3, bitsOf(10.5f), bitsOf(20.25f), bitsOf(1.0f), bitsOf(500), bitsOf(600), bitsOf(0.5f),
                          bitsOf(0), bitsOf(1023.5f), bitsOf(2.0f)}));

  // Emptied so that what the checks below find can only have come from the files.
  G->playerStarts[0] = PlayerStartList{};
  G->playerStarts[1] = PlayerStartList{};
  G->levelWaterSourceCount = 0;
  ASSERT_TRUE(LoadLevelStartDataFrom(kFolder));
  EXPECT_EQ(G->playerStarts[0].count, 2);
  EXPECT_EQ(G->playerStarts[0].cells[1], 1023 + 1023 * 1024);
  EXPECT_EQ(G->playerStarts[1].count, 1);
  EXPECT_EQ(G->playerStarts[1].cells[0], 40);
  ASSERT_EQ(G->levelWaterSourceCount, 3);
  EXPECT_EQ(G->levelWaterSources[0].x, 10.5f);
  EXPECT_EQ(G->levelWaterSources[2].y, 1023.5f);
  EXPECT_EQ(G->levelWaterSources[2].amount, 2.0f);
  EXPECT_EQ(G->levelWaterSources[0].reserved, 0);  // not stored: a loaded record has 0
}

TEST_F(LevelStart, WithoutStartListsTheWaterSourcesAreStillRead) {
  G->playerCount = 3;
  G->playerStarts[2] = PlayerStartList{{9, 8}, 2};  // kept: no file for it
  writeFile("watersources", words({1, bitsOf(3), bitsOf(4), bitsOf(5)}));
  // False reports the missing start lists; it does not mean that nothing was loaded.
  EXPECT_FALSE(LoadLevelStartDataFrom(kFolder));
  ASSERT_EQ(G->levelWaterSourceCount, 1);
  EXPECT_EQ(G->levelWaterSources[0].amount, 5.0f);
  EXPECT_EQ(G->playerStarts[2].count, 2);
}

TEST_F(LevelStart, CountsAreHeldToWhatTheFileAndTheListHold) {
  struct Case {
    const char* title;
    std::vector<uint8_t> bytes;
    int32_t count;
    int32_t last;  // the last cell read, when any
  };
  // The file really holds all 300 cells, numbered 0 to 299, so the limit met here is the list's
  // 256 and the last cell kept is 255.
  std::vector<uint8_t> many = words({300});
  for (uint32_t i = 0; i < 300; ++i) {
    const std::vector<uint8_t> cell = words({i});
    many.insert(many.end(), cell.begin(), cell.end());
  }
  // The counts are read as signed, so 0xFFFFFFFF is -1. In the cut short case the count claims 3,
  // but after its 4 bytes come one whole cell, 11, and two bytes of the next, so 1 is read.
  const Case cases[] = {
      {"a count past the list fills its 256 cells", many, 256, 255},
      {"a negative count reads nothing", words({0xFFFFFFFFu, 1, 2}), 0, 0},
      {"the most negative count reads nothing", words({0x80000000u, 1, 2}), 0, 0},
      {"a count past the file's end reads what it holds", words({1000000, 11, 12, 13}), 3, 13},
      {"a cell cut short is not read", {3, 0, 0, 0, 11, 0, 0, 0, 12, 0}, 1, 11},
      {"a file too short for its count reads nothing", {7, 0}, 0, 0},
      {"an empty file reads nothing", {}, 0, 0},
  };
  G->playerCount = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    // Old contents that must be gone after the load: a file that gives no cells has to leave a
    // count of 0, not 3.
    G->playerStarts[0] = PlayerStartList{{99, 99, 99}, 3};
    writeFile("p1start", c.bytes);
    // True even for the empty file: the file being there is what counts, not what could be read
    // from it.
    EXPECT_TRUE(LoadLevelStartDataFrom(kFolder));
    EXPECT_EQ(G->playerStarts[0].count, c.count);
    if (c.count > 0) {
      EXPECT_EQ(G->playerStarts[0].cells[c.count - 1], c.last);
    }
  }

  // Four words follow the count, 16 bytes, which hold one whole 12-byte record; the 4 bytes left
  // over are dropped.
  writeFile("watersources", words({0x7FFFFFFF, bitsOf(1), bitsOf(2), bitsOf(3), bitsOf(4)}));
  LoadLevelStartDataFrom(kFolder);
  EXPECT_EQ(G->levelWaterSourceCount, 1);
  // As a signed number this count is -16, so the whole record behind it is not read and the one
  // source from the load before is cleared.
  writeFile("watersources", words({0xFFFFFFF0u, bitsOf(1), bitsOf(2), bitsOf(3)}));
  LoadLevelStartDataFrom(kFolder);
  EXPECT_EQ(G->levelWaterSourceCount, 0);
  EXPECT_GE(logLines("p1Start: count 300 read as 256 (the file holds 300)"), 1);
}

TEST_F(LevelStart, CellsAndSourcesOffTheMapAreLeftOutAndTheRestKept) {
  G->playerCount = 1;
  // Of the four cells, -1 and 1048576 lie just outside the range and 1048575 is the last one
  // inside it.
  writeFile("p1start", words({4, 7, 0xFFFFFFFFu, 1024 * 1024, 1024 * 1024 - 1}));
  // NaN makes every ordered comparison false, so a test for being below 0 or at least 1024 would
  // let it through; it needs a check that fails for it.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  writeFile("watersources", words({5, bitsOf(1), bitsOf(2), bitsOf(3),        // kept
                                   bitsOf(-1), bitsOf(2), bitsOf(3),           // off the map
                                   bitsOf(1024), bitsOf(2), bitsOf(3),         // off the map
                                   bitsOf(nan), bitsOf(2), bitsOf(3),          // not a number
                                   bitsOf(5), bitsOf(6), bitsOf(std::numeric_limits<float>::infinity())}));
  ASSERT_TRUE(LoadLevelStartDataFrom(kFolder));
  ASSERT_EQ(G->playerStarts[0].count, 2);
  EXPECT_EQ(G->playerStarts[0].cells[0], 7);
  // The kept cells close up: the fourth cell of the file becomes the second of the list.
  EXPECT_EQ(G->playerStarts[0].cells[1], 1024 * 1024 - 1);
  ASSERT_EQ(G->levelWaterSourceCount, 1);
  EXPECT_EQ(G->levelWaterSources[0].x, 1.0f);
  EXPECT_EQ(logLines("p1Start: 2 start cells off the map left out"), 1);
  // The record with an infinite amount has a good position, yet it is left out and counted here
  // too: one kept and four dropped of five.
  EXPECT_EQ(logLines("waterSources: 4 water sources off the map left out"), 1);
}

TEST_F(LevelStart, ManySourcesGrowTheListAndAFolderThatCannotHoldFilesFailsTheExport) {
  std::vector<uint8_t> bytes = words({1000});
  for (int i = 0; i < 1000; ++i) {
    // The remainder keeps x on the map should the loop grow past 1024; with 1000 records x equals
    // the index, which lets record 999 be checked by its x.
    const std::vector<uint8_t> record = words({bitsOf(float(i % 1024)), bitsOf(1), bitsOf(0.5f)});
    bytes.insert(bytes.end(), record.begin(), record.end());
  }
  writeFile("watersources", bytes);
  // No room was made beforehand, so the loader itself has to provide space for all 1000 records.
  LoadLevelStartDataFrom(kFolder);
  ASSERT_EQ(G->levelWaterSourceCount, 1000);
  EXPECT_EQ(G->levelWaterSources[999].x, 999.0f);

  // A plain file where the folder should be.
  std::ofstream(std::filesystem::path(world().folder().path()) / "stream" / "blocked") << "x";
  // The stream folder exists from the write above, so the plain file could be put there, and no
  // folder of that name can be made over it.
  EXPECT_EQ(SaveLevelStartDataTo("stream/blocked/"), 0);
  EXPECT_GE(logLines("cannot be written"), 1);
}

TEST_F(LevelStart, TheDemoHomeWorldsStartFilesReadWhole) {
  const std::filesystem::path demo = std::filesystem::path(VARNOK_SOURCE_DIR) / "data" / "stream" / "homeworld";
  ASSERT_TRUE(std::filesystem::exists(demo / "p1start")) << "the build makes the demo's land";
  const std::filesystem::path here = std::filesystem::path(world().folder().path()) / "stream" / "homeworld";
  std::filesystem::create_directories(here);
  for (const char* name : {"p1start", "watersources"}) std::filesystem::copy_file(demo / name, here / name);
  G->playerCount = 1;
  // Asked for with a capital H although the copy's folder is in lower case, so the lookup must not
  // depend on case.
  ASSERT_TRUE(LoadLevelStartDataFrom("stream/Homeworld/"));
  const auto startBytes = std::filesystem::file_size(here / "p1start");
  const PlayerStartList& list = G->playerStarts[0];
  EXPECT_GT(list.count, 0);
  // Works back from the count to the file size: 10 cells need 4 + 4 * 10 = 44 bytes. Both sides
  // stop at 256 cells, 1028 bytes, so a longer file still matches.
  EXPECT_EQ(uint64_t(std::min(list.count, PLAYER_START_CELLS)) * 4 + 4, std::min<uint64_t>(startBytes, 4 + 4 * 256));
  EXPECT_EQ(uint64_t(G->levelWaterSourceCount) * 12 + 4, std::filesystem::file_size(here / "watersources"));
  EXPECT_EQ(logLines("left out"), 0);
}

TEST_F(LevelStart, WithoutAStreamFolderNothingIsReadOrWritten) {
  G->playerCount = 1;
  // The file is there to be found, but no stream folder has been set, so the calls without a
  // folder argument must not fall back on it.
  writeFile("p1start", words({1, 5}));
  EXPECT_FALSE(LoadLevelStartData());
  EXPECT_EQ(SaveLevelStartData(), 0);
  EXPECT_EQ(G->playerStarts[0].count, 0);
}

TEST_F(LevelStart, AStreamedLevelExportWritesFiveLayersOfEveryLoadedChunk) {
  PauseTerrainStreaming();
  testsupport::FillLand(0, 0, 16, 16, 25);
  testsupport::FillLand(384, 256, 16, 16, 25);
  // Chunks are 128 wide, so x = 150 lies in the chunk that starts at 128. The block at its corner
  // stays empty, and the expected list has no entry for it.
  testsupport::FillLand(150, 0, 16, 16, 25);  // a chunk whose first block is not loaded
  SaveStreamedLevel();
  std::vector<std::vector<double>> expected;
  for (const auto& corner : {std::pair{0, 0}, std::pair{384, 256}})
    for (int layer = 0; layer < 5; ++layer) expected.push_back({double(corner.first), double(corner.second), double(layer)});
  // Comparing whole lists also holds the order, all five layers of one chunk before the next, and
  // rules out extra writes.
  EXPECT_EQ(world().fakes().argsOf("StreamedTerrain::WriteChunkFile"), expected);
  // The folder is looked up once for the export, not once for each of the ten files.
  EXPECT_EQ(world().fakes().calls("StreamedTerrain::GetFolder"), 1);
}

// The map editor's Save (menu action 93) writes the edited map into the level's stream folder,
// and its chunk files read back give the heights the map held.
TEST_F(LevelStart, TheMapEditorsSaveWritesTheEditedMapThatReadsBackWithTheSameHeights) {
  StreamedTerrain::SetFolder("edited");
  PauseTerrainStreaming();
  testsupport::FillLand(0, 0, 128, 128, 25);
  // Two patches of other heights on the flat 25, so that a shifted or transposed file would not
  // match.
  testsupport::FillLand(10, 20, 30, 12, 31);
  testsupport::FillLand(90, 100, 8, 8, 19);
  ResumeTerrainStreaming();
  HandleMenuAction(93);
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(world().folder().path()) / "stream" / "edited"));
  // The buffer belongs to the caller, who gives it back with qxcrt::free below.
  uint8_t* heights = StreamedTerrain::ReadChunkFile(0, 0, 0);
  ASSERT_NE(heights, nullptr) << "the terrain chunk file was written";
  // Differences are summed so that a bad file gives one failure instead of up to 16384.
  int differ = 0;
  for (int32_t y = 0; y < 128; ++y)
    for (int32_t x = 0; x < 128; ++x) differ += heights[y * 128 + x] != static_cast<uint8_t>(GetVoxelHeight(x, y));
  EXPECT_EQ(differ, 0);
  // Rows of 128: this is column 15, row 25, inside the raised patch (columns 10 to 39, rows 20 to
  // 31). The next check is column 94, row 104, in the lowered one.
  EXPECT_EQ(heights[25 * 128 + 15], 31);
  EXPECT_EQ(heights[104 * 128 + 94], 19);
  qxcrt::free(heights);
}

// A map editor's Save whose write fails part-way (a full disk at one file): every file that failed
// is as it was before, none is left half written or under its temporary name, the others are
// written, and the editor's user is told through the error report. Each file is written beside
// itself and renamed over the old one only once whole.
struct EditorFault {
  const char* name;
  const char* file;  // the file whose write comes up short
};
// GoogleTest finds this by its name and uses it to print the parameter, which would otherwise
// appear as raw bytes.
void PrintTo(const EditorFault& c, std::ostream* os) { *os << c.name; }

class EditorSave : public LevelStart, public ::testing::WithParamInterface<EditorFault> {
 protected:
  void SetUp() override {
    // The base comes first, as the faults are laid over the world it sets up; the events are
    // cleared last so that reports sees nothing from the setup.
    LevelStart::SetUp();
    filefaults::bindOverWorld();
    harness::g_events.clear();
  }
  void TearDown() override {
    // Disarmed here as well, so that a test that ends early leaves no fault for the next.
    filefaults::disarm();
    LevelStart::TearDown();
  }
  std::vector<uint8_t> edited(const std::string& name) {
    std::ifstream in(std::filesystem::path(world().folder().path()) / "stream" / "edited" / name, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  std::vector<std::string> reports() {
    std::vector<std::string> out;
    // Searching backwards from position 0 makes this a test for the prefix, whose 10 characters,
    // with the space, are cut off to leave the message.
    for (const std::string& event : harness::g_events)
      if (event.rfind("ErrorShow ", 0) == 0) out.push_back(event.substr(10));
    return out;
  }
};

TEST_P(EditorSave, AWriteThatFailsPartWayLeavesTheOldFileWholeAndTellsTheEditor) {
  G->playerCount = 1;
  G->playerStarts[0] = PlayerStartList{{5, 6, 7}, 3};
  StreamedTerrain::SetFolder("edited");
  PauseTerrainStreaming();
  testsupport::FillLand(0, 0, 128, 128, 25);
  ResumeTerrainStreaming();
  // The first save runs without a fault and gives the old files that the second is compared with.
  HandleMenuAction(93);
  ASSERT_TRUE(reports().empty());
  const std::vector<uint8_t> oldFile = edited(GetParam().file), oldTerrain = edited("terrain_0000");
  const std::vector<uint8_t> oldStart = edited("p1start");
  // A file that was not written reads as empty, and comparing empty with empty below would prove
  // nothing.
  ASSERT_FALSE(oldFile.empty());

  PauseTerrainStreaming();
  // Both the land and the start list change before the second save, so their files show whether
  // they were replaced or left alone.
  testsupport::FillLand(10, 20, 30, 12, 31);
  ResumeTerrainStreaming();
  G->playerStarts[0] = PlayerStartList{{8, 9}, 2};
  filefaults::arm({filefaults::Fault::ShortWriteTo, GetParam().file});
  HandleMenuAction(93);
  filefaults::disarm();

  EXPECT_EQ(edited(GetParam().file), oldFile) << "the file that failed is as it was";
  const std::filesystem::path folder = std::filesystem::path(world().folder().path()) / "stream" / "edited";
  EXPECT_FALSE(std::filesystem::exists(folder / (std::string(GetParam().file) + ".new")));
  // The file that failed keeps its old bytes, so it is left out here; in the other cases one bad
  // file must not stop the terrain from being saved.
  if (std::string(GetParam().file) != "terrain_0000") {
    EXPECT_NE(edited("terrain_0000"), oldTerrain);
  }
  if (std::string(GetParam().file) != "p1start") {
    EXPECT_EQ(edited("p1start"), words({2, 8, 9}));
  }
  // One report for the whole save, not one for each file.
  ASSERT_EQ(reports().size(), 1u);
  EXPECT_THAT(reports()[0], testing::HasSubstr("The level was not saved whole: 1 of its "));
  std::string report = reports()[0];
  // The unsigned char parameter matters: tolower is undefined for negative values, which a plain
  // char can hold.
  std::transform(report.begin(), report.end(), report.begin(), [](unsigned char ch) { return std::tolower(ch); });
  EXPECT_THAT(report, testing::HasSubstr(GetParam().file)) << "the file is named (in any case)";
  EXPECT_GE(logLines("the old file stands"), 1);
}

// The last argument names each case after its name field, which therefore has to be unique and
// made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Files, EditorSave,
                         ::testing::Values(EditorFault{"TerrainChunk", "terrain_0000"},
                                           EditorFault{"StartList", "p1start"},
                                           EditorFault{"WaterSources", "watersources"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
