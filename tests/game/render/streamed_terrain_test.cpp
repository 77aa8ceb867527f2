// Streamed terrain: the chunk files' byte forms (packed, sparse, raw, refused) and the writer's
// choice between them, the run-length code of height changes (a +64 change included), loading a
// chunk into the map (once; saved changes and scenery in the home world only; gem codes into the
// blight and gem layers; absent content clears), the "terrainv2" save chunk through the real save
// file (a failed check refuses the whole save and keeps the last one), and every refusal of
// outside bytes: one log line, nothing written out of bounds, the chunk absent or the record
// skipped.
#include "render/streamed_terrain.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "engine/qxcrt/harness.h"
#include "frame/boot_data.h"
#include "frame/file_utils.h"
#include "frame/game_log.h"
#include "frame/world.h"
#include "level/level_content.h"
#include "population/nav_map.h"
#include "qxcrt/qxcrt.h"
#include "render/terrain_chunk_codec.h"
#include "save/save_file.h"
#include "support/test_land.h"
#include "support/test_world.h"
#include "terrain/data_chunk.h"
#include "terrain/voxel_map.h"

namespace {

using Bytes = std::vector<uint8_t>;
// A chunk is 128 by 128 cells, 16,384 in all, stored row by row: cell (x, y) is at y * 128 + x.
constexpr int kCells = TERRAIN_CHUNK_CELLS;

Bytes constant(uint8_t v) { return Bytes(kCells, v); }
// Values run from 0 to 63, as (127 + 127) / 4 = 63. Neighbours within a row differ by at most 1,
// which suits the packed form.
Bytes ramp() {
  Bytes b(kCells);
  for (int i = 0; i < kCells; ++i) b[i] = static_cast<uint8_t>((i % 128 + i / 128) / 4);
  return b;
}
Bytes checkerboard() {
  Bytes b(kCells);
  // Neighbours within a row alternate between 0 and 64, so the differences there are as large as
  // legal heights allow.
  for (int i = 0; i < kCells; ++i) b[i] = ((i % 128) + (i / 128)) % 2 ? 64 : 0;
  return b;
}
// A fixed seed gives the same bytes on every run, so a failure can be repeated. The cast keeps the
// low eight bits.
Bytes randomBytes(uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(kCells);
  for (uint8_t& v : b) v = static_cast<uint8_t>(rng());
  return b;
}
// A terraced chunk: steps of a few layers in rings.
Bytes terraced() {
  Bytes b(kCells);
  for (int i = 0; i < kCells; ++i) {
    // Coordinates count from the middle of the chunk. The value is 20 + 4096 / 300 = 33 there and
    // falls to 20 at the corner (-64, -64), where the squares add up to 8192 and half of that
    // cancels the 4096.
    const int x = i % 128 - 64, y = i / 128 - 64;
    b[i] = static_cast<uint8_t>(20 + (4096 - (x * x + y * y) / 2 > 0 ? (4096 - (x * x + y * y) / 2) / 300 : 0));
  }
  return b;
}

// Encodes into a buffer of the largest possible size, then cuts it to the length the encoder
// returned.
Bytes encodeFile(const Bytes& values) {
  Bytes out(TERRAIN_FILE_MAX);
  out.resize(EncodeTerrainChunkFile(values.data(), out.data()));
  return out;
}
// Reads a little-endian word. The offset need not be a multiple of four, since the words of a file
// follow a one-byte tag. The caller must make sure that four bytes are there.
uint32_t word(const Bytes& b, size_t at) {
  return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}
// Appends the lowest byte first, the order that word reads back.
void put32(Bytes& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// ---- the byte forms (no game state) ---------------------------------------------------------------

TEST(TerrainChunkCodec, AConstantChunkPacksAsOneModeThreeWordAndZeroRuns) {
  const Bytes file = encodeFile(constant(5));
  ASSERT_EQ(file[0], '9');
  // One tag byte and 586 words, 2,345 bytes in all. The first word holds 7 codes, as its top four
  // bits are the mode and 28 bits are left for codes of four bits.
  ASSERT_EQ(file.size(), 1u + 4u * 586u);
  // Cells are coded as differences from the cell before. The first differs from 0 by 5, which is
  // stored as 10, and the rest differ by 0.
  EXPECT_EQ(word(file, 1), 0x3A000000u) << "mode 3: the code 10, then six zero codes";
  for (size_t w = 1; w < 586; ++w) EXPECT_EQ(word(file, 1 + 4 * w), 0u) << w;
  // 16,377 zero codes: 584 full words of 28 and a last one holding 25.
  EXPECT_EQ(7 + 584 * 28 + 25, kCells);
}

TEST(TerrainChunkCodec, ChunksRoundTripThroughPackAndUnpackAndTheShippedForm) {
  const struct {
    const char* title;
    Bytes values;
  } cases[] = {{"ramp", ramp()},
               {"0/64 checkerboard", checkerboard()},
               {"random", randomBytes(7)},
               {"terraced", terraced()},
               {"zero", constant(0)},
               {"full", constant(255)}};
  // Each pattern takes two ways: always packed, and through the file writer, which picks the form
  // by size.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    // The 99 stands in cells that the decoder fails to write. It is put back before the second
    // decode for the same reason.
    Bytes packed(TERRAIN_PACKED_MAX), back(kCells, 99);
    packed.resize(PackTerrainChunk(c.values.data(), packed.data()));
    ASSERT_EQ(UnpackTerrainChunk(packed.data(), packed.size(), back.data()), CHUNK_FILE_OK);
    EXPECT_EQ(back, c.values);
    const Bytes file = encodeFile(c.values);
    std::fill(back.begin(), back.end(), 99);
    ASSERT_EQ(DecodeTerrainChunkFile(file.data(), file.size(), back.data()), CHUNK_FILE_OK);
    EXPECT_EQ(back, c.values);
  }
  // The checkerboard's differences of 64 need 9-bit codes: three a word.
  Bytes packed(TERRAIN_PACKED_MAX);
  packed.resize(PackTerrainChunk(checkerboard().data(), packed.data()));
  // Offset 5 is the second word: one byte of tag and the four bytes of the first word come before
  // it. The top four bits give its mode.
  EXPECT_EQ(word(packed, 5) >> 28, 6u);
}

TEST(TerrainChunkCodec, TheWriterShipsTheSparseFormWhenThePackedOneIsNoSmaller) {
  Bytes few = constant(0);
  std::mt19937 rng(3);
  // A cell may be drawn twice, so the non-zero cells are counted below instead of being taken as
  // 40. The value is at least 1, so a drawn cell always counts.
  for (int k = 0; k < 40; ++k) few[rng() % kCells] = static_cast<uint8_t>(1 + rng() % 200);
  size_t n = 0;
  for (uint8_t v : few) n += v != 0;
  Bytes packed(TERRAIN_PACKED_MAX);
  packed.resize(PackTerrainChunk(few.data(), packed.data()));
  // Guards the premise of the test: a packed form smaller than the sparse one would rightly be
  // shipped instead.
  ASSERT_GE(packed.size(), 3 * n + 5);
  const Bytes file = encodeFile(few);
  ASSERT_EQ(file[0], 'S');
  // The sparse form takes five bytes for the tag and the count, then two bytes of index and one of
  // value for each non-zero cell. Forty cells would make 125 bytes.
  EXPECT_EQ(file.size(), 3 * n + 5);
  EXPECT_EQ(word(file, 1), n);
  Bytes back(kCells);
  ASSERT_EQ(DecodeTerrainChunkFile(file.data(), file.size(), back.data()), CHUNK_FILE_OK);
  EXPECT_EQ(back, few);
  // A terraced chunk packs far below its raw size.
  EXPECT_EQ(encodeFile(terraced())[0], '9');
  EXPECT_LT(encodeFile(terraced()).size(), static_cast<size_t>(kCells) / 4);
}

TEST(TerrainChunkCodec, TheFileFormsAreReadAndEveryBadOneIsRefusedLeavingZeros) {
  Bytes sparseNone{'S', 0, 0, 0, 0};
  Bytes raw{'B'};
  raw.insert(raw.end(), kCells, 7);
  // One byte short of a whole chunk, the nearest a raw file can come without being complete.
  Bytes shortRaw(raw.begin(), raw.end() - 1);
  Bytes sparseBigCount{'S'};
  // 16,385, one more than the chunk has cells.
  put32(sparseBigCount, kCells + 1);
  Bytes sparseNegative{'S'};
  // Reads as -1 when the count is taken as signed.
  put32(sparseNegative, 0xFFFFFFFFu);
  // The indices come first and the values after them: count 2, indices 1 and 0x4000, values 9 and
  // 9. The last valid index is 16,383.
  Bytes sparseBadIndex{'S', 2, 0, 0, 0, 1, 0, 0x00, 0x40, 9, 9};  // index 16,384
  // Two indices but a single value, so the file is one byte shorter than its count calls for.
  Bytes sparseShort{'S', 2, 0, 0, 0, 1, 0, 2, 0, 9};
  Bytes packedBadMode{'9'};
  // A good first word, which alone decodes to seven cells of 5. The bad mode comes only in the
  // second word, and the expected first value of 0 shows that a refusal also clears what was
  // already decoded.
  put32(packedBadMode, 0x3A000000u);
  put32(packedBadMode, 0x90000000u);  // mode 9
  Bytes packedMode15{'9'};
  put32(packedMode15, 0xF0000000u);
  Bytes packedShort{'9'};
  put32(packedShort, 0x3A000000u);  // seven values then the data ends: the rest read 0
  const struct {
    const char* title;
    Bytes file;
    ChunkFileStatus status;
    int firstValue;
  } cases[] = {
      {"raw", raw, CHUNK_FILE_OK, 7},
      {"sparse with count 0", sparseNone, CHUNK_FILE_OK, 0},
      {"packed that stops short", packedShort, CHUNK_FILE_OK, 5},
      {"empty", {}, CHUNK_FILE_EMPTY, 0},
      {"short raw", shortRaw, CHUNK_FILE_SHORT_RAW, 0},
      {"run-length", {'R', 1, 2, 3}, CHUNK_FILE_RLE, 0},
      {"unknown tag", {'Q', 1, 2, 3}, CHUNK_FILE_UNKNOWN_TAG, 0},
      {"sparse count above the chunk", sparseBigCount, CHUNK_FILE_SPARSE_COUNT, 0},
      {"negative sparse count", sparseNegative, CHUNK_FILE_SPARSE_COUNT, 0},
      {"sparse index of 16384", sparseBadIndex, CHUNK_FILE_SPARSE_INDEX, 0},
      {"sparse shorter than its count", sparseShort, CHUNK_FILE_SPARSE_SHORT, 0},
      {"packed mode 9", packedBadMode, CHUNK_FILE_PACK_MODE, 0},
      {"packed mode 15", packedMode15, CHUNK_FILE_PACK_MODE, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    // Filled with 42, so the zeros expected after a refusal must have been written by the decoder.
    Bytes values(kCells, 42);
    EXPECT_EQ(DecodeTerrainChunkFile(c.file.data(), c.file.size(), values.data()), c.status);
    EXPECT_EQ(values[0], c.firstValue);
    // Only the full raw file reaches the last cell with 7. The packed file that stops short and
    // the sparse file with no cells leave 0 there, as do the refusals.
    EXPECT_EQ(values[kCells - 1], c.status == CHUNK_FILE_OK && c.firstValue == 7 ? 7 : 0);
  }
}

TEST(TerrainChunkCodec, HeightChangesAreRunLengthCodedIncludingARiseOfSixtyFour) {
  Bytes shipped = constant(30), current = constant(29);
  Bytes code(TERRAIN_DIFF_MAX);
  code.resize(EncodeHeightDiff(current.data(), shipped.data(), code.data()));
  // A rise of d is stored as 2d and a fall of d as 2d - 1, so -1 is 0x01. A byte with the top bit
  // set repeats the last change by its low seven bits: 1 + 129 * 127 = 16,384 cells.
  Bytes expected{0x01};
  expected.insert(expected.end(), 129, 0xFF);
  EXPECT_EQ(code, expected) << "-1 everywhere: 0x01 then 129 x 127 repeats";

  code.assign(TERRAIN_DIFF_MAX, 0);
  // Equal maps give no bytes at all, not a run of zero changes, so an unedited chunk needs no
  // saved record.
  EXPECT_EQ(EncodeHeightDiff(shipped.data(), shipped.data(), code.data()), 0u);

  // An empty column raised to the top, a pit dug to the floor, and a run of +64.
  shipped = constant(0);
  shipped[500] = 64;
  current = shipped;
  current[10] = 64;
  current[500] = 0;
  for (int i = 1000; i < 1300; ++i) current[i] = 64;
  code.assign(TERRAIN_DIFF_MAX, 0);
  code.resize(EncodeHeightDiff(current.data(), shipped.data(), code.data()));
  ASSERT_GE(code.size(), 3u);
  // Cells 0 to 9 are unchanged: one zero change and nine repeats. Cell 10 rises by 64, stored as
  // 128 or 0x80, a byte that as a repeat would mean zero times and so is free for this use.
  EXPECT_EQ(code[0], 0x00);
  EXPECT_EQ(code[1], 0x80 | 9);
  EXPECT_EQ(code[2], 0x80) << "+64 is the byte 0x80";
  // The code holds only changes, so the shipped heights must be in place before it is applied.
  // Applied to another base it would give other heights.
  std::vector<int32_t> heights(shipped.begin(), shipped.end());
  ASSERT_EQ(ApplyHeightDiff(code.data(), code.size(), heights.data()), HEIGHT_DIFF_OK);
  EXPECT_EQ(std::vector<int32_t>(current.begin(), current.end()), heights);

  // A code written before (no 0x80 in it) reads as it always did.
  const Bytes old{0x03, 0x85, 0x04};  // -2 six times, then +2
  heights.assign(kCells, 10);
  ASSERT_EQ(ApplyHeightDiff(old.data(), old.size(), heights.data()), HEIGHT_DIFF_OK);
  // 0x85 repeats the -2 five more times, so cells 0 to 5 go from 10 to 8. 0x04 raises cell 6 to
  // 12, and the cells after the end of the code keep their 10.
  EXPECT_EQ(heights[5], 8);
  EXPECT_EQ(heights[6], 12);
  EXPECT_EQ(heights[7], 10);

  // A run past the chunk adds nothing.
  Bytes overrun{0x02};
  // 1 + 130 * 127 = 16,511 cells, 127 too many. No height may change even for the part that would
  // fit.
  overrun.insert(overrun.end(), 130, 0xFF);
  heights.assign(kCells, 10);
  EXPECT_EQ(ApplyHeightDiff(overrun.data(), overrun.size(), heights.data()), HEIGHT_DIFF_OVERRUN);
  EXPECT_EQ(heights, std::vector<int32_t>(kCells, 10));
}

// ---- in the world ---------------------------------------------------------------------------------

class StreamedTerrainTest : public testsupport::GameTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(LogOpen(static_cast<uint64_t>(world().utcMs() / 1000)));
    ASSERT_TRUE(WorldCreate());
    // Mode 0 is the home world, where saved changes apply. The cases for other modes set their
    // own.
    G->gameMode = 0;
    landUnderScenery();
  }
  void TearDown() override { LogClose(); }
  // Scenery stands on the land's surface, which the landscape queries give.
  // Trees and rocks are one cell each: a type without a "Map Object Values" row is never placed.
  void landUnderScenery() {
    world().fakes().answer("GetLandHeightBilinear", 25);
    for (int type = 0; type < 22; ++type)
      gBootTables.mapObjectValues[type] = MapObjectValueRow{type, 1, 1, 0.5f, 0.5f, 1.0f, 0};
  }

  // Counts places where the text occurs, so a line holding it twice counts twice.
  int logLines(const std::string& text) {
    const std::string log = world().logText();
    int n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  }
  // A chunk file of the level, written as the game writes files.
  static void writeFile(const std::string& name, const Bytes& bytes) {
    // A folder must have been set with SetFolder first, as GetFolder gives null without one.
    const std::string path = std::string(StreamedTerrain::GetFolder()) + name;
    MakeDirectories(path.c_str());
    qxcrt::FILE* file = qxcrt::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    if (!bytes.empty()) {
      ASSERT_EQ(qxcrt::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    }
    qxcrt::fclose(file);
  }
  // Not a plain read: the first height asked of a chunk loads it from its file, so tests use this
  // to bring chunks in as well as to check them.
  static int height(int32_t x, int32_t y) { return static_cast<int>(GetVoxelHeight(x, y)); }
  // Gives an empty vector when the file is refused. ReadChunkFile hands over a buffer that the
  // caller must free, so the values are copied out first.
  static Bytes read(int32_t x, int32_t y, int32_t layer) {
    uint8_t* values = StreamedTerrain::ReadChunkFile(x, y, layer);
    if (!values) return {};
    Bytes out(values, values + kCells);
    qxcrt::free(values);
    return out;
  }
};

TEST_F(StreamedTerrainTest, TheLevelNameSetsTheFolderAndAnUnsafeOneSetsNone) {
  const struct {
    const char* name;
    const char* folder;  // null: none
  } cases[] = {{"Homeworld/hw_terrain.png", "stream/Homeworld/"},
               {"Island", "stream/Island/"},
               {".", nullptr},
               {"../secrets", nullptr},
               {"..", nullptr},
               {"a\\b", nullptr},
               {nullptr, nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name ? c.name : "(null)");
    // Only the part before the first slash names the folder, so "../secrets" is judged as ".." and
    // refused. A refused name also drops the folder set by the case before.
    StreamedTerrain::SetFolder(c.name);
    const char* folder = StreamedTerrain::GetFolder();
    if (c.folder) {
      ASSERT_NE(folder, nullptr);
      EXPECT_STREQ(folder, c.folder);
    } else {
      EXPECT_EQ(folder, nullptr);
    }
  }
  // Long names are cut to 128 characters.
  const std::string longName(300, 'a');
  StreamedTerrain::SetFolder(longName.c_str());
  EXPECT_EQ(std::string(StreamedTerrain::GetFolder()), "stream/" + std::string(128, 'a') + "/");
}

TEST_F(StreamedTerrainTest, TheWriterNamesChunksInHexAndReadsBackWhatTheMapHolds) {
  StreamedTerrain::SetFolder("Test");
  // Covers exactly the chunk with cells 384 to 511 by 640 to 767.
  testsupport::FillLand(384, 640, 128, 128, 27);
  testsupport::Plateau(400, 650, 10, 10, 64);
  SetVoxelLayerValue(VOXEL_TREE, 390, 700, 200);
  // Any cell of a chunk names it: 390 / 128 = 3 and 700 / 128 = 5 give the file ending 0305, two
  // hex digits for x and then two for y.
  StreamedTerrain::WriteChunkFile(390, 700, 0);
  StreamedTerrain::WriteChunkFile(390, 700, 1);
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(world().folder().path()) / "stream/test/terrain_0305"));
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(world().folder().path()) / "stream/test/tree_0305"));
  const Bytes heights = read(384, 640, 0);
  ASSERT_EQ(heights.size(), static_cast<size_t>(kCells));
  EXPECT_EQ(heights[0], 27);
  // Cell (405, 655) lies on the plateau of height 64, at row 15 and column 21 of the chunk.
  EXPECT_EQ(heights[(655 - 640) * 128 + (405 - 384)], 64);
  const Bytes trees = read(384, 640, 1);
  ASSERT_EQ(trees.size(), static_cast<size_t>(kCells));
  EXPECT_EQ(trees[(700 - 640) * 128 + 6], 200);
  EXPECT_EQ(world().readFile("stream/test/tree_0305")[0], 'S') << "one tree: sparse";

  // No folder, a layer past plotrot or a column off the map: nothing written.
  StreamedTerrain::WriteChunkFile(390, 700, 5);
  // Column 2000 would be chunk 15, or 0F in hex, but the map is only 8 chunks wide.
  StreamedTerrain::WriteChunkFile(2000, 0, 0);
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(world().folder().path()) / "stream/test/terrain_0F00"));
}

TEST_F(StreamedTerrainTest, ABadChunkFileIsRefusedWithOneLineAndTheChunkIsAbsent) {
  StreamedTerrain::SetFolder("Bad");
  Bytes tooHigh = constant(30);
  // Heights go from 0 to 64. A single cell one above that refuses the whole terrain file.
  tooHigh[777] = 65;
  Bytes shortRaw{'B'};
  shortRaw.insert(shortRaw.end(), 100, 5);
  // The index bytes 0x00 0x40 are 0x4000, or 16,384, one past the last cell.
  Bytes badIndex{'S', 1, 0, 0, 0, 0x00, 0x40, 9};
  Bytes badCount{'S'};
  put32(badCount, 20000);
  Bytes badMode{'9'};
  put32(badMode, 0xA0000000u);
  const struct {
    const char* title;
    Bytes file;
    // Some refusals are printed and some go to the log, so the flag says where to look for the
    // text.
    const char* said;  // printed or logged
    bool printed;
  } cases[] = {
      {"a height above 64", encodeFile(tooHigh), "height 65 above 64 at cell 777", false},
      {"a short raw file", shortRaw, "Error reading from raw stream, got 100 bytes of expected 16384", true},
      {"the run-length form", {'R', 0, 0}, "ERROR - Unsupported chunk (RLE) 1,2", true},
      {"a sparse cell index of 16384", badIndex, "a sparse cell index past the chunk", false},
      {"a sparse count above 16384", badCount, "a sparse count outside 0 to 16384", false},
      {"a packed mode of 10", badMode, "a packed word of mode 9 to 15", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    // Each case overwrites the same file, that of chunk (1, 2). The logged texts differ from case
    // to case, so a count of 1 holds although the log is never cleared.
    writeFile("terrain_0102", c.file);
    EXPECT_TRUE(read(128, 256, 0).empty());
    if (c.printed)
      EXPECT_TRUE(world().saw(c.said));
    else
      EXPECT_EQ(logLines(c.said), 1);
  }
  // The same bytes over 64 are a fine tree layer.
  writeFile("tree_0102", encodeFile(tooHigh));
  EXPECT_EQ(read(128, 256, 1)[777], 65);

  // Loading with a refused terrain file: the block is found empty, the height stays 0.
  writeFile("terrain_0102", encodeFile(tooHigh));
  // Cell (130, 260) is in chunk (1, 2), whose slot is 1 + 2 * 8 = 17. The slot counts as loaded
  // even though its file was refused.
  EXPECT_EQ(height(130, 260), 0);
  EXPECT_TRUE(StreamedTerrain::IsSlotLoaded(1 + 2 * 8));
  // Blocks are 16 cells wide, with 64 to a row of the map: 16 * 64 + 8 = 1032.
  EXPECT_EQ(GetVoxelBlockState((260 / 16) * 64 + 130 / 16), BLOCK_EMPTY);
}

TEST_F(StreamedTerrainTest, LoadingAChunkWritesTheMapOnceAndRebuildsWhatStandsOnIt) {
  StreamedTerrain::SetFolder("Load");
  Bytes heights = constant(25);
  // Row 5 stands out from the rest, so swapping x and y would show in the reads below.
  for (int i = 0; i < 128; ++i) heights[5 * 128 + i] = 40;
  writeFile("terrain_0000", encodeFile(heights));
  Bytes gems = constant(0);
  gems[3 * 128 + 4] = 200;  // blight (200 - 128) / 127
  gems[3 * 128 + 5] = 31;   // gems 31 / 63
  writeFile("gem_0000", encodeFile(gems));
  writeFile("tree_0000", encodeFile(constant(255)));
  // Cleared before anything is loaded, so a cell found dirty later was marked by the load.
  ClearPlotGridDirtyMask();

  EXPECT_EQ(height(10, 5), 40);  // the first read loads the chunk
  EXPECT_EQ(height(127, 127), 25);
  EXPECT_EQ(GetVoxelLayerValue(VOXEL_TREE, 60, 60), 255);
  EXPECT_EQ(GetVoxelLayerValue(VOXEL_GEM, 4, 3), 200);
  // The data layers hold whole 128ths. 72 / 127 is about 0.5669, times 128 is 72.56, stored as 72
  // / 128 = 0.5625. In the same way 31 / 63 becomes 62 / 128.
  EXPECT_EQ(DataChunkGet(LAYER_BLIGHT, 4, 3), static_cast<int>(0.5669f * 128) / 128.0f);
  EXPECT_EQ(DataChunkGet(LAYER_GEMS, 5, 3), static_cast<int>(0.4921f * 128) / 128.0f);
  EXPECT_EQ(DataChunkGet(LAYER_GEMS, 4, 3), 0.0f);
  EXPECT_TRUE(IsPlotGridCellDirty(31, 31)) << "every plot-grid cell is rebuilt";
  EXPECT_GT(G->treeRocks.activeCount, 0) << "the dense tree layer grew trees";
  EXPECT_EQ(StreamedTerrain::GetSlotFlags(0) & STREAMED_FLAG_SCENERY_PLACED, 1u);
  // The navigation map is asked at twice the map cell's coordinates.
  EXPECT_TRUE(gNavMap.IsWalkableCell(2 * 60, 2 * 60)) << "the navigation map was rebuilt over the chunk";
  for (const char* line : {"StreamedTerrain: Loading chunk for 10,5", "StreamedTerrain: Loaded, dirtying the map",
                           "StreamedTerrain: Loaded, generating trees", "StreamedTerrain: Loaded, updating nav"})
    EXPECT_EQ(logLines(line), 1) << line;

  const int trees = G->treeRocks.activeCount;
  // Another cell of the same chunk. A second load would log its lines again and could plant more
  // trees, so both counts must stand still.
  StreamedTerrain::LoadChunk(50, 50);
  EXPECT_EQ(logLines("StreamedTerrain: Loaded all done"), 1) << "a loaded chunk loads once";
  EXPECT_EQ(G->treeRocks.activeCount, trees);
}

TEST_F(StreamedTerrainTest, AbsentContentFilesClearTheirLayers) {
  StreamedTerrain::SetFolder("Clear");
  writeFile("terrain_0000", encodeFile(constant(25)));
  testsupport::FillLand(0, 0, 128, 128, 25);  // blocks holding data before the chunk loads
  // Leftover values in all four content layers. Only a terrain file was written, so the load must
  // set these to 0 rather than leave them.
  for (int32_t layer = 0; layer < 4; ++layer) SetVoxelLayerValue(layer, 20, 20, 77);
  StreamedTerrain::LoadChunk(0, 0);
  for (int32_t layer = 0; layer < 4; ++layer) EXPECT_EQ(GetVoxelLayerValue(layer, 20, 20), 0) << layer;
}

TEST_F(StreamedTerrainTest, TheHomeWorldCarriesSavedChangesAndPlacesSceneryOnceAVersusMatchStartsShipped) {
  const struct {
    const char* title;
    int32_t mode;
    bool sceneryPlacedBefore;
    int expectedHeight;
    bool placesScenery;
  } cases[] = {
      {"home world, scenery not yet placed", 0, false, 33, true},
      {"home world, scenery placed before", 0, true, 33, false},
      {"versus, flag set", 2, true, 30, true},
      {"a story battle, a versus mode here", 1, false, 30, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    // The reset drops what SetUp made, so the log, the world and the scenery answers are set up
    // again for each case.
    GameResetAll();
    ASSERT_TRUE(LogOpen(static_cast<uint64_t>(world().utcMs() / 1000)));
    ASSERT_TRUE(WorldCreate());
    landUnderScenery();
    G->gameMode = c.mode;
    StreamedTerrain::SetFolder("Modes");
    writeFile("terrain_0101", encodeFile(constant(30)));
    writeFile("tree_0101", encodeFile(constant(255)));
    // A saved state: slot 9 raised by 3 everywhere, its flag as the case says.
    Bytes payload(STREAMED_STATE_FLAG_BYTES, 0);
    // The state opens with one 32-bit word for each slot, so the flag of slot 9 is at byte 36.
    // Slot 9 is chunk (1, 1), the one whose files were just written.
    payload[9 * 4] = c.sceneryPlacedBefore ? 1 : 0;
    put32(payload, 9);
    put32(payload, 130);
    // A record is the slot, the length of the code and the code itself: here 130 bytes, 0x06 for
    // +3 and then 129 bytes of repeats. In the home world the shipped 30 thus becomes 33.
    payload.push_back(0x06);
    payload.insert(payload.end(), 129, 0xFF);
    ASSERT_TRUE(StreamedTerrain::LoadState(payload.data(), payload.size()));

    EXPECT_EQ(height(200, 200), c.expectedHeight);
    EXPECT_EQ(G->treeRocks.activeCount > 0, c.placesScenery);
    // The home world sets the flag once scenery is placed, so a later load does not place it
    // twice. The other modes ignore the saved flag and leave it as it was.
    EXPECT_EQ(StreamedTerrain::GetSlotFlags(9) & 1u, c.mode == 0 ? 1u : (c.sceneryPlacedBefore ? 1u : 0u));
  }
}

TEST_F(StreamedTerrainTest, ASavedHomeWorldKeepsItsSlotsLoadedAndAVersusLevelStartsOver) {
  StreamedTerrain::SetFolder("Again");
  writeFile("terrain_0000", encodeFile(constant(25)));
  EXPECT_EQ(height(1, 1), 25);
  // Marks the map as restored from a save. SetFolder then treats all the slots as loaded, so no
  // chunk file is read over the restored land.
  G->loadedFromSave[0] = 1;
  StreamedTerrain::SetFolder("Again");
  for (int32_t slot = 0; slot < STREAMED_SLOTS; ++slot) EXPECT_TRUE(StreamedTerrain::IsSlotLoaded(slot));
  EXPECT_EQ(height(1, 1), 25) << "the map was kept";
  G->gameMode = 2;
  StreamedTerrain::SetFolder("Again");
  // Outside the home world the mark counts for nothing, and the chunks are read anew.
  EXPECT_FALSE(StreamedTerrain::IsSlotLoaded(0));
  EXPECT_EQ(GetVoxelBlockState(0), BLOCK_ABSENT) << "the voxel map starts over";
}

// ---- the save chunk ------------------------------------------------------------------------------

class TerrainSave : public StreamedTerrainTest {
 protected:
  void SetUp() override {
    // The base set-up comes first, since the folder and the height reads below need the log and
    // the world.
    StreamedTerrainTest::SetUp();
    ASSERT_TRUE(RegisterChunkSaver(STREAMED_TERRAIN_CHUNK, SaveStreamedTerrainChunk));
    ASSERT_TRUE(RegisterChunkLoader(STREAMED_TERRAIN_CHUNK, LoadStreamedTerrainChunk));
    StreamedTerrain::SetFolder("Saved");
    Bytes shipped = constant(30);
    shipped[0] = 0;  // an empty column, to be raised to the top
    writeFile("terrain_0000", encodeFile(shipped));
    writeFile("terrain_0100", encodeFile(constant(22)));
    // These two reads load chunks (0, 0) and (1, 0), so the edits the tests make have shipped
    // heights to be compared with.
    EXPECT_EQ(height(5, 5), 30);
    EXPECT_EQ(height(130, 5), 22);
  }
  std::string saveBytes() { return world().readFile(SAVE_FILE_CURRENT); }
};

TEST_F(TerrainSave, AnUnchangedMapSavesOnlyTheFlagWords) {
  int32_t size = -1;
  uint8_t* payload = StreamedTerrain::SaveState(&size);
  ASSERT_NE(payload, nullptr);
  // One word for each of the 64 slots and no records, because no height differs from its file.
  EXPECT_EQ(size, static_cast<int32_t>(STREAMED_STATE_FLAG_BYTES));
  EXPECT_EQ(payload[0], 1) << "slot 0's scenery was placed";
  qxcrt::free(payload);
}

TEST_F(TerrainSave, EditedHeightsComeBackThroughTheSaveFileARiseOfSixtyFourIncluded) {
  // The shipped height here is 0, so this is the largest rise there is, +64. The next two are a
  // fall of 18 and a rise of 18, the last in a second chunk.
  EXPECT_TRUE(SetColumnHeight(0, 0, 64));
  EXPECT_TRUE(SetColumnHeight(7, 9, 12));
  EXPECT_TRUE(SetColumnHeight(140, 3, 40));
  WriteSaveFile();
  ASSERT_FALSE(saveBytes().empty());

  // A fresh run: nothing in memory, the voxel map unknown.
  GameResetAll();
  ASSERT_TRUE(WorldCreate());
  // GameResetAll also drops the registered loaders, so the chunk's loader must be back before the
  // save is read.
  ASSERT_TRUE(RegisterChunkLoader(STREAMED_TERRAIN_CHUNK, LoadStreamedTerrainChunk));
  G->gameMode = 0;
  ReadSaveFile();
  EXPECT_EQ(G->loadedFromSave[0], 0) << "differences are no whole map: the land is streamed in again";
  EXPECT_EQ(StreamedTerrain::GetSlotFlags(0) & 1u, 1u) << "every slot's scenery counts as placed";
  int32_t size = 0;
  // The changes wait in the slot until its chunk is loaded. They must be there before the first
  // height is asked, because they are added to the shipped heights during that load.
  EXPECT_NE(StreamedTerrain::GetSlotDiff(0, &size), nullptr);
  EXPECT_GT(size, 0);
  StreamedTerrain::SetFolder("Saved");
  EXPECT_EQ(height(0, 0), 64);
  EXPECT_EQ(height(7, 9), 12);
  // The neighbour of an edited cell keeps its shipped height, so the runs between the changes were
  // counted right.
  EXPECT_EQ(height(8, 9), 30);
  EXPECT_EQ(height(140, 3), 40);
  EXPECT_EQ(height(141, 3), 22);
}

TEST_F(TerrainSave, AChangeTheCodeCannotHoldRefusesTheWholeSaveAndTheLastOneStands) {
  EXPECT_TRUE(SetColumnHeight(3, 3, 31));
  WriteSaveFile();
  const std::string good = saveBytes();
  ASSERT_FALSE(good.empty());

  // Writes the height without the limit of 64. The shipped height is 30, so the change would be
  // 170, while a code reaches from -64 to +64.
  SetStreamedColumnHeight(4, 4, 200);  // more than any sculpt makes: no code holds +170
  // Cleared so that the error found below must come from this save.
  harness::g_events.clear();
  WriteSaveFile();
  EXPECT_EQ(saveBytes(), good) << "the save before stands";
  // The unfinished temporary file must be gone too, and not just the current save left alone.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(world().folder().path()) / SAVE_FILE_TEMPORARY));
  EXPECT_NE(std::find(harness::g_events.begin(), harness::g_events.end(), "ErrorShow Terrain data corruption."),
            harness::g_events.end());
  EXPECT_EQ(logLines("StreamedTerrain COMPRESSION ERROR : (4,4) was"), 1);
  EXPECT_EQ(logLines("FATAL WAIT ."), 1);
  EXPECT_EQ(logLines("terrainv2 refused to be saved"), 1);

  // The run goes on: once the land is sound again, saving works.
  SetStreamedColumnHeight(4, 4, 30);
  EXPECT_TRUE(SetColumnHeight(5, 5, 33));
  WriteSaveFile();
  EXPECT_NE(saveBytes(), good);
}

TEST_F(TerrainSave, BadSavedRecordsAreSkippedAndTheRestIsTaken) {
  Bytes code{0x02};  // +1 once
  Bytes overrun{0x02};
  overrun.insert(overrun.end(), 130, 0xFF);
  Bytes payload(STREAMED_STATE_FLAG_BYTES, 0);
  payload[4 * 5] = 1;
  // Appends one record as the payload holds it: slot, length, bytes. The reader steps by the
  // length, so a skipped record does not upset those after it.
  const auto record = [&payload](uint32_t slot, const Bytes& bytes) {
    put32(payload, slot);
    put32(payload, static_cast<uint32_t>(bytes.size()));
    payload.insert(payload.end(), bytes.begin(), bytes.end());
  };
  record(64, code);        // names no slot
  record(0xFFFFFFFF, code);  // nor does -1
  // 1 + 130 * 127 cells are more than the chunk has, so the slot must keep no code at all.
  record(3, overrun);      // runs past the chunk
  record(7, code);         // taken
  put32(payload, 8);
  // The length claims 1,000 bytes and only one follows. The next record cannot be found after
  // that, so reading stops instead of skipping.
  put32(payload, 1000);  // runs past the payload: the reading ends here
  payload.push_back(0x02);
  // Bad records do not make the whole state fail. Only a payload too short for the flag words
  // does, as the case of 255 bytes shows.
  ASSERT_TRUE(StreamedTerrain::LoadState(payload.data(), payload.size()));
  EXPECT_EQ(StreamedTerrain::GetSlotFlags(5), 1u);
  int32_t size = 0;
  EXPECT_EQ(StreamedTerrain::GetSlotDiff(3, nullptr), nullptr);
  EXPECT_NE(StreamedTerrain::GetSlotDiff(7, &size), nullptr);
  EXPECT_EQ(size, 1);
  EXPECT_EQ(StreamedTerrain::GetSlotDiff(8, nullptr), nullptr);
  EXPECT_EQ(logLines("names no slot; skipped"), 2);
  EXPECT_EQ(logLines("slot 3 run past the chunk; skipped"), 1);
  EXPECT_EQ(logLines("runs past the terrain's"), 1);

  // Fewer bytes than the flag words: refused whole, nothing changes.
  ASSERT_FALSE(StreamedTerrain::LoadState(payload.data(), 255));
  EXPECT_EQ(StreamedTerrain::GetSlotFlags(5), 1u);
  EXPECT_NE(StreamedTerrain::GetSlotDiff(7, nullptr), nullptr);
  G->loadedFromSave[0] = 0;
  // The chunk loader gets only ten bytes. It must leave loadedFromSave alone, or SetFolder would
  // take the slots as loaded with no land behind them.
  LoadStreamedTerrainChunk(10, payload.data());
  EXPECT_EQ(G->loadedFromSave[0], 0) << "a refused chunk restores nothing";

  StreamedTerrain::FreeAll();
  EXPECT_EQ(StreamedTerrain::GetSlotDiff(7, nullptr), nullptr);
  StreamedTerrain::MarkAll();
  // Slot 63 is the last one, and its flag was 0 in the payload, so MarkAll must have set it.
  EXPECT_EQ(StreamedTerrain::GetSlotFlags(63), 1u);
}

}  // namespace
