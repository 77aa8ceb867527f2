// The voxel map: a first read loads its streamed chunk once (and nothing while streaming is
// paused), writes make flat blocks and keep the sea layer in step, a voxel block only gains
// voxels, each writer tells exactly its neighbours, moving land is read from the newest patch,
// pits and peaks are found within their limits, and columns off the map read empty and are never
// requested, written or wrapped into another row.
#include "terrain/voxel_map.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "frame/game_log.h"
#include "level/level_content.h"
#include "terrain/data_chunk.h"
#include "terrain/voxel_map_rows.h"
#include "support/test_land.h"
#include "support/test_world.h"

namespace {

using Args = std::vector<std::vector<double>>;
using testsupport::FakeChunkLoader;

// Each test runs in its own test world with the game log open, so a test can check log lines
// beside heights, block states and the calls the fakes recorded.
class VoxelMap : public testsupport::GameTest {
 protected:
  // The log is opened with the world's clock in whole seconds, hence the division of its
  // milliseconds by 1000.
  void SetUp() override { ASSERT_TRUE(LogOpen(static_cast<uint64_t>(world().utcMs() / 1000))); }
  void TearDown() override { LogClose(); }

  testsupport::GameFakes& fakes() { return world().fakes(); }
  // Counts occurrences of the text rather than lines: a line holding it twice counts twice. The
  // search resumes one character after each match.
  int logLines(const std::string& text) {
    const std::string log = world().logText();
    int n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  }
  // Blocks are 16 x 16 columns, numbered row by row with 64 to a row: (37, 21) lies in block 1 *
  // 64 + 2 = 66. It holds only for columns on the map, since division rounds towards zero and
  // would put x = -1 in block column 0.
  static int32_t blockOf(int32_t x, int32_t y) { return (y / 16) * 64 + x / 16; }
  // A voxel block whose every column is solid up to the height.
  static void voxelBlockAt(int32_t x, int32_t y, int32_t height) {
    VoxelBlock block{};
    // Sets the bits 0 to height - 1, so a height of 10 gives 0x3FF. The height must stay below 64,
    // as a shift by 64 is undefined.
    for (uint64_t& mask : block.masks) mask = (uint64_t{1} << height) - 1;
    // A failed ASSERT returns from this helper only; the calling test runs on.
    ASSERT_TRUE(RestoreVoxelBlock(blockOf(x, y), block));
  }
};

// The land is 25 where x + y is below 100 and 30 elsewhere, so the three reads show that one load
// filled the near and far corners of the chunk alike. Chunks are 128 columns wide: column 127 is
// in the first, 128 in the next.
TEST_F(VoxelMap, AFirstReadLoadsTheStreamedChunkHoldingTheColumnOnce) {
  FakeChunkLoader loader(fakes(), [](int32_t x, int32_t y) { return x + y < 100 ? 25 : 30; });
  EXPECT_EQ(GetVoxelHeight(5, 5), 25);
  EXPECT_EQ(GetVoxelHeight(127, 127), 30);
  EXPECT_EQ(GetVoxelHeight(0, 127), 30);
  // The request carries the column that was read, not the chunk's corner.
  EXPECT_EQ(fakes().argsOf("StreamedTerrain::LoadChunk"), (Args{{5, 5}}));
  EXPECT_TRUE(IsVoxelBlockLoaded(127, 0));
  EXPECT_FALSE(IsVoxelBlockLoaded(128, 0));

  // 200 / 128 = 1 and 300 / 128 = 2, so this read brings in chunk (1, 2) and no other.
  EXPECT_EQ(GetVoxelHeight(200, 300), 30);
  EXPECT_EQ(loader.loaded(), (std::vector<std::pair<int32_t, int32_t>>{{0, 0}, {1, 2}}));
  // Loading sent nothing and changed the sea layer only where the land lies low.
  EXPECT_EQ(fakes().calls("SendLandUpdateEvent"), 0);
  EXPECT_EQ(DataChunkGet(LAYER_SEA, 5, 5), 0.0f);
}

TEST_F(VoxelMap, WhileStreamingIsPausedAReadRequestsNothingAndTheBlockStaysAbsent) {
  FakeChunkLoader loader(fakes(), [](int32_t, int32_t) { return 25; });
  // Pauses nest: after two pauses and one resume, streaming is still paused.
  PauseTerrainStreaming();
  PauseTerrainStreaming();
  ResumeTerrainStreaming();
  EXPECT_EQ(GetVoxelHeight(5, 5), 0);
  // The block stays absent rather than requested. A requested block is not asked for again, so
  // marking it here would keep the read after the last resume from loading it.
  EXPECT_EQ(GetVoxelBlockState(0), BLOCK_ABSENT);
  EXPECT_FALSE(IsVoxelBlockLoaded(5, 5));
  // Starting from 9 shows that ReadHeights writes zeros for an absent block instead of leaving the
  // buffer as it was.
  float heights[4] = {9, 9, 9, 9};
  ReadHeights(heights, 2, 4, 4, 2, 2);
  EXPECT_EQ(heights[0] + heights[1] + heights[2] + heights[3], 0);
  EXPECT_TRUE(loader.loaded().empty());

  ResumeTerrainStreaming();
  EXPECT_EQ(GetVoxelHeight(5, 5), 25);
}

TEST_F(VoxelMap, ABlockIsLoadedOnceItIsEmptyOrHoldsData) {
  EXPECT_FALSE(IsVoxelBlockLoaded(40, 40));  // absent
  EXPECT_EQ(GetVoxelHeight(40, 40), 0);      // nobody streams: requested, and it stays so
  EXPECT_EQ(GetVoxelBlockState(blockOf(40, 40)), BLOCK_REQUESTED);
  EXPECT_FALSE(IsVoxelBlockLoaded(40, 40));
  // The second read finds the block already requested and sends no further request, so the count
  // below stays at 1.
  EXPECT_EQ(GetVoxelHeight(40, 40), 0);
  EXPECT_EQ(fakes().calls("StreamedTerrain::LoadChunk"), 1);

  // MarkBlockEmpty takes a column, while GetVoxelBlockState takes a block number.
  MarkBlockEmpty(40, 40);
  EXPECT_EQ(GetVoxelBlockState(blockOf(40, 40)), BLOCK_EMPTY);
  EXPECT_TRUE(IsVoxelBlockLoaded(40, 40));
  // An empty block counts as loaded yet has no layers, so callers must check the pointer even
  // after IsVoxelBlockLoaded says yes.
  EXPECT_EQ(GetBlockLayers(40, 40), nullptr);

  // A chunk without terrain: its block is found empty on the first read.
  FakeChunkLoader loader(fakes(), [](int32_t, int32_t) { return -1; });
  // The loader's -1 stands for no terrain. The read still returns 0, and only the block's state
  // tells this from land that has yet to arrive.
  EXPECT_EQ(GetVoxelHeight(600, 600), 0);
  EXPECT_EQ(GetVoxelBlockState(blockOf(600, 600)), BLOCK_EMPTY);

  ResetVoxelMap();
  EXPECT_EQ(GetVoxelBlockState(blockOf(40, 40)), BLOCK_ABSENT);
  EXPECT_EQ(GetVoxelBlockState(blockOf(600, 600)), BLOCK_ABSENT);
}

TEST_F(VoxelMap, AWriteIntoABlockWithoutDataMakesAFlatBlockAndTheSeaLayerFollows) {
  // With streaming paused, the written block can only come from the write itself.
  PauseTerrainStreaming();
  // The sea value starts at 1 so that the 0 checked after the write shows the write cleared it.
  DataChunkSet(LAYER_SEA, 37, 21, 1.0f);
  EXPECT_TRUE(SetVoxelHeight(37, 21, 25));
  EXPECT_EQ(GetVoxelBlockState(blockOf(37, 21)), BLOCK_FLAT);
  EXPECT_EQ(GetVoxelHeight(37, 21), 25);
  float heights[16 * 16];
  // Reads the whole block, x 32 to 47 and y 16 to 31. A new flat block starts at height 0, so the
  // written column is its only non-zero one.
  ReadHeights(heights, 16, 32, 16, 16, 16);
  int nonZero = 0;
  for (float h : heights) nonZero += h != 0;
  EXPECT_EQ(nonZero, 1);
  EXPECT_EQ(DataChunkGet(LAYER_SEA, 37, 21), 0.0f);
  EXPECT_EQ(fakes().argsOf("EffectDirtyChunksAround"), (Args{{37, 21}}));

  // The sea limit lies between these two writes: a column of 19 is under water, one of 20 is not.
  // Unlike a voxel block, a flat block accepts the lower height.
  EXPECT_TRUE(SetVoxelHeight(37, 21, 19));
  EXPECT_EQ(DataChunkGet(LAYER_SEA, 37, 21), 1.0f);
  EXPECT_TRUE(SetVoxelHeight(37, 21, 20));
  EXPECT_EQ(DataChunkGet(LAYER_SEA, 37, 21), 0.0f);
  EXPECT_EQ(fakes().calls("StreamedTerrain::LoadChunk"), 0);
}

TEST_F(VoxelMap, AVoxelBlockOnlyGainsVoxelsAndALowerWriteChangesAndSendsNothing) {
  testsupport::FakeMatch match(fakes(), 1);
  voxelBlockAt(50, 70, 10);
  EXPECT_EQ(GetVoxelHeight(50, 70), 10);

  // The column is already solid to 10, so a write of 6 has no voxel to add: it returns false and
  // the height stays.
  EXPECT_FALSE(SetVoxelHeight(50, 70, 6));
  EXPECT_EQ(GetVoxelHeight(50, 70), 10);
  EXPECT_EQ(DataChunkGet(LAYER_SEA, 50, 70), 1.0f);  // still the column of 10, under water
  EXPECT_FALSE(SetVoxelHeight(50, 70, 10));
  EXPECT_EQ(fakes().calls("SendLandUpdateEvent"), 0);
  EXPECT_EQ(fakes().calls("DirtyChunksAround"), 0);

  EXPECT_TRUE(SetVoxelHeight(50, 70, 12));
  EXPECT_EQ(GetVoxelHeight(50, 70), 12);
  // The event carries the column, then the old height and the new one.
  EXPECT_EQ(fakes().sent("SendLandUpdateEvent"), (Args{{50, 70, 10, 12}}));
  // Reads of a voxel block leave no trace outside developer mode: the log would grow without end.
  EXPECT_EQ(logLines("x and y"), 0);
}

TEST_F(VoxelMap, EachWriterTellsItsOwnNeighboursAndOnlyWhenTheHeightChanges) {
  // The four writers share one signature, so a single table can drive them. Only the streamed
  // writer reports a write of the same height as done and tells its neighbour again.
  struct Case {
    const char* title;
    bool (*write)(int32_t, int32_t, int32_t);
    std::vector<std::string> told;  // in order, after a change
    bool sameHeightTells;
  };
  const Case cases[] = {
      {"SetVoxelHeight", &SetVoxelHeight, {"DirtyChunksAround", "SendLandUpdateEvent"}, false},
      {"SetColumnHeight", &SetColumnHeight, {"DirtyChunk", "SendLandUpdateEvent"}, false},
      {"ApplyRemoteColumnHeight", &ApplyRemoteColumnHeight, {"DirtyChunk"}, false},
      {"SetStreamedColumnHeight", &SetStreamedColumnHeight, {"DirtyChunk"}, true},
  };
  testsupport::FakeMatch match(fakes(), 1);
  testsupport::FillLand(256, 256, 16, 16, 30);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    // Clearing the recorded calls and the dirty mask first means that what is checked below comes
    // from this one write.
    fakes().clear();
    ClearPlotGridDirtyMask();
    EXPECT_TRUE(c.write(260, 261, 33));
    // Plot grid cells are 32 columns wide, so (260, 261) falls in cell (8, 8).
    EXPECT_TRUE(IsPlotGridCellDirty(260 / 32, 261 / 32)) << "the plots there are rebuilt";
    // EffectDirtyChunksAround is left out of the compared list, so the table says nothing about
    // which writers call it. The loop over the arguments below still includes it.
    std::vector<std::string> told;
    for (const auto& call : fakes().log())
      if (call.name != "EffectDirtyChunksAround") told.push_back(call.name);
    EXPECT_EQ(told, c.told);
    for (const auto& call : fakes().log()) EXPECT_EQ(call.args.at(0), 260) << call.name;
    if (c.told.back() == "SendLandUpdateEvent") {
      EXPECT_EQ(fakes().lastArgs("SendLandUpdateEvent"), (std::vector<double>{260, 261, 30, 33}));
    }

    fakes().clear();
    EXPECT_EQ(c.write(260, 261, 33), c.sameHeightTells);
    // For the writers that stay silent the whole log must be empty, EffectDirtyChunksAround
    // included.
    EXPECT_EQ(fakes().log().empty(), !c.sameHeightTells);
    EXPECT_EQ(GetVoxelHeight(260, 261), 33);
    // Puts the column back to 30, so that each case starts from the same height and its event can
    // read 30 to 33.
    testsupport::FillLand(260, 261, 1, 1, 30);
  }
}

TEST_F(VoxelMap, ColumnsOffTheMapReadEmptyAndAreNeverRequestedWrittenOrWrapped) {
  FakeChunkLoader loader(fakes(), [](int32_t, int32_t) { return 40; });
  // If x were divided rounding down, (-1, 16) would give block 1 * 64 - 1 = 63, local column 15,
  // row 0, which is (1023, 0). Land of 40 there makes such a wrapped read show up as 40 instead of
  // 0.
  testsupport::FillLand(1008, 0, 16, 16, 40);  // (1,023, 0), where (-1, 16) used to land
  // The gem layer and the gem level are both set at (1023, 0), because IsGemAtLevel needs both.
  // Without either, a wrapped lookup would also answer false and go unnoticed.
  DataChunkSet(LAYER_GEMS, 1023, 0, 1.0f);
  SetVoxelLayerValue(VOXEL_GEM, 1023, 0, 40);
  const std::pair<int32_t, int32_t> off[] = {{-1, 16}, {1024, 0}, {0, 1024}, {-16, -16}, {5000, 5}, {INT32_MIN, 0}};
  for (const auto& [x, y] : off) {
    SCOPED_TRACE(std::to_string(x) + ", " + std::to_string(y));
    EXPECT_EQ(GetVoxelHeight(x, y), 0);
    float occupancy = 7;
    // At level 0 even a flat column of height 0 reads solid, so a 0 here comes from being off the
    // map and not from low land.
    ReadOccupancy(&occupancy, 1, x, y, 1, 1, 0);
    EXPECT_EQ(occupancy, 0);
    EXPECT_FALSE(IsVoxelBlockLoaded(x, y));
    EXPECT_EQ(GetBlockLayers(x, y), nullptr);
    EXPECT_EQ(GetVoxelLayerValue(VOXEL_GEM, x, y), 0);
    EXPECT_FALSE(IsGemAtLevel(x, y, 40));
    EXPECT_FALSE(SetVoxelHeight(x, y, 30));
    EXPECT_FALSE(SetStreamedColumnHeight(x, y, 30));
    // This returns nothing; the loop over all blocks at the end checks that no block on the map
    // was marked in its place.
    MarkBlockEmpty(x, y);
  }
  EXPECT_TRUE(loader.loaded().empty());
  EXPECT_EQ(GetVoxelHeight(1023, 0), 40);
  EXPECT_EQ(logLines("Error in SetVoxelHeight at -1 16 : column off the map"), 1);
  for (int32_t b = 0; b < VOXEL_BLOCK_COUNT; ++b)
    if (b != blockOf(1008, 0)) {
      EXPECT_EQ(GetVoxelBlockState(b), BLOCK_ABSENT) << b;
    }
}

TEST_F(VoxelMap, HeightsOutsideTheByteAreRefusedAndChangeNothing) {
  PauseTerrainStreaming();
  // Cut down to a byte, 256 would become 0 and -1 would become 255, both valid heights, so the
  // range has to be checked before the value is stored.
  for (int32_t height : {-1, 256, INT32_MAX}) {
    EXPECT_FALSE(SetVoxelHeight(3, 3, height)) << height;
    EXPECT_FALSE(SetStreamedColumnHeight(3, 3, height)) << height;
  }
  // The refusal comes before any storage is made: no flat block appears and the sea layer has no
  // bytes for its chunk.
  EXPECT_EQ(GetVoxelBlockState(0), BLOCK_ABSENT);
  EXPECT_EQ(DataChunkBytes(LAYER_SEA, 0), nullptr);
  EXPECT_EQ(logLines("Error in SetVoxelHeight at 3 3 : height 256 out of range (0 to 255)"), 1);
  EXPECT_TRUE(SetStreamedColumnHeight(3, 3, 255));
  EXPECT_EQ(GetVoxelHeight(3, 3), 255);
}

TEST_F(VoxelMap, OccupancyIsSolidUpToTheHeightOnFlatBlocksAndByVoxelBitsOnVoxelBlocks) {
  testsupport::TextMap(0, 0, "0 1 5");
  voxelBlockAt(16, 0, 3);
  float out[4];
  // The first three values are the flat columns of heights 0, 1 and 5; the fourth is a column of
  // the voxel block, solid up to 3.
  const auto read = [&](int32_t level) {
    ReadOccupancy(out, 4, 0, 0, 3, 1, level);
    ReadOccupancy(out + 3, 4, 16, 0, 1, 1, level);
    return std::vector<float>(out, out + 4);
  };
  // A flat column is solid at every level up to and including its height, so height 0 is solid at
  // level 0. A voxel column answers level n from bit n - 1, and level 0 has no bit.
  EXPECT_EQ(read(0), (std::vector<float>{1, 1, 1, 0}));
  EXPECT_EQ(read(1), (std::vector<float>{0, 1, 1, 1}));
  // Level 3 reads bit 2, the highest one set in the voxel block; level 4 reads bit 3, which is
  // clear.
  EXPECT_EQ(read(3), (std::vector<float>{0, 0, 1, 1}));
  EXPECT_EQ(read(4), (std::vector<float>{0, 0, 1, 0}));
  EXPECT_EQ(read(6), (std::vector<float>{0, 0, 0, 0}));
  // Level 65 would need bit 64, which a 64-bit mask lacks, so it reads empty. A negative level,
  // below, answers as level 0 does.
  EXPECT_EQ(read(65), (std::vector<float>{0, 0, 0, 0}));
  EXPECT_EQ(read(-3), (std::vector<float>{1, 1, 1, 0}));
}

TEST_F(VoxelMap, GemsLieWithinTwoLevelsAboveTheLevelAskedWhereTheGemLayerHoldsSome) {
  testsupport::FillLand(0, 0, 16, 16, 30);
  // Only row 0 of the block holds gems in the layer, one column for each case below.
  DataChunkFillRect(LAYER_GEMS, 0, 0, 16, 1, 0.25f);
  struct Case {
    uint8_t gem;
    int32_t level;
    bool gems;
  };
  // The gem must lie from the level asked up to two above it: for level 10 that is 10 to 12, so 13
  // is too high and 9 too low. For level -5 the range ends at -3, which leaves out a gem at 1.
  const Case cases[] = {{12, 10, true}, {13, 10, false}, {10, 10, true}, {9, 10, false},
                        {0, 0, true},   {200, 199, true}, {1, -5, false}};
  for (int32_t i = 0; i < int32_t(std::size(cases)); ++i) {
    SetVoxelLayerValue(VOXEL_GEM, i, 0, cases[i].gem);
    EXPECT_EQ(IsGemAtLevel(i, 0, cases[i].level), cases[i].gems) << int(cases[i].gem) << " at " << cases[i].level;
  }
  // A gem at 12 would match level 10, but the layer is 0 in this row, so the answer is false while
  // the stored level still reads back.
  SetVoxelLayerValue(VOXEL_GEM, 3, 1, 12);  // no gems in the layer there
  EXPECT_FALSE(IsGemAtLevel(3, 1, 10));
  EXPECT_EQ(GetVoxelLayerValue(VOXEL_GEM, 3, 1), 12);
  // Layer numbers just past either end give a null pointer rather than an address outside the
  // block.
  EXPECT_EQ(GetVoxelLayerPtr(4, 3, 1), nullptr);
  EXPECT_EQ(GetVoxelLayerPtr(-1, 3, 1), nullptr);
}

TEST_F(VoxelMap, PitsAndPeaksAreFoundWithinTheirLimits) {
  testsupport::FlatLand(30);
  // The limit counts the columns a pit or peak may have beyond the one asked: a single column
  // passes with 0, a pair needs 1.
  struct Case {
    const char* map;
    int32_t x, y, limit;
    bool pit, peak;
  };
  const Case cases[] = {
      {"30 30 30\n30 31 30\n30 30 30", 1, 1, 0, false, true},   // a one-column spike
      {"30 30 30 30\n30 31 31 30\n30 30 30 30", 1, 1, 0, false, false},
      {"30 30 30 30\n30 31 31 30\n30 30 30 30", 1, 1, 1, false, true},
      {"30 30 30\n30 29 31\n30 30 30", 1, 1, 0, true, false},   // a hole: nothing around is lower
      {"30 30 30\n30 29 30\n30 30 30", 1, 1, 0, true, false},
      {"30 30 30\n30 31 32\n30 30 30", 1, 1, 0, false, false},  // neither: lower and higher sides
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.map);
    testsupport::TextMap(100, 100, c.map);
    EXPECT_EQ(IsSmallPit(100 + c.x, 100 + c.y, c.limit), c.pit);
    EXPECT_EQ(IsSmallPeak(100 + c.x, 100 + c.y, c.limit), c.peak);
    // Levels the 4 x 3 area, the size of the largest map in the table, so that no case leaves a
    // bump for the next.
    testsupport::FillLand(100, 100, 4, 3, 30);
  }
  // A plateau of 400 columns: the walk outgrows its short list and still counts right.
  testsupport::Plateau(300, 300, 20, 20, 35);
  // 400 columns are the one asked and 399 more, so a limit of 399 just passes and 398 just fails.
  EXPECT_TRUE(IsSmallPeak(310, 310, 399));
  EXPECT_FALSE(IsSmallPeak(310, 310, 398));
  // In the map's corner the walk keeps to the map.
  testsupport::Plateau(0, 0, 2, 1, 31);
  // The plateau is two columns wide, so a limit of 1 takes it in. The sides beyond the map's edge
  // neither stop it being a peak nor make it a pit.
  EXPECT_TRUE(IsSmallPeak(0, 0, 1));
  EXPECT_FALSE(IsSmallPit(0, 0, 5));
}

TEST_F(VoxelMap, LayerRegionsCopyWholeBlocksIntoBlocksThatHoldData) {
  PauseTerrainStreaming();
  testsupport::FillLand(0, 0, 16, 16, 25);  // block 0 holds data, block 1 has none
  std::vector<uint8_t> src(32 * 16);
  // Values run from 1 to 251, so a copied byte can never be mistaken for an empty 0.
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i % 251 + 1);
  WriteVoxelLayerRegion(VOXEL_TREE, 0, 0, src.data(), 32, 16);
  EXPECT_EQ(GetVoxelLayerValue(VOXEL_TREE, 0, 0), src[0]);
  // The source row is 32 wide although a block is 16: column (5, 3) comes from index 101 and holds
  // 102. Stepping by 16 would pick index 53 and give 54.
  EXPECT_EQ(GetVoxelLayerValue(VOXEL_TREE, 5, 3), src[3 * 32 + 5]);
  EXPECT_EQ(GetVoxelLayerValue(VOXEL_TREE, 15, 15), src[15 * 32 + 15]);
  EXPECT_EQ(GetVoxelLayerValue(VOXEL_ROCK, 5, 3), 0);
  // The right half of the source lies over block 1, which has no data; that half is dropped and
  // the block is not created.
  EXPECT_EQ(GetVoxelBlockState(1), BLOCK_ABSENT);

  // Both calls are refused with a log line: 30 is not a multiple of 16, and 7 is not a layer.
  WriteVoxelLayerRegion(VOXEL_TREE, 0, 0, src.data(), 30, 16);  // not whole blocks
  WriteVoxelLayerRegion(7, 0, 0, src.data(), 32, 16);
  EXPECT_EQ(logLines("is not whole blocks of a layer"), 2);
  ClearVoxelLayerRegion(VOXEL_TREE, 0, 0, 16, 16);
  EXPECT_EQ(GetVoxelLayerValue(VOXEL_TREE, 5, 3), 0);
  // Blocks of the region off the map are skipped.
  ClearVoxelLayerRegion(VOXEL_TREE, 1008, 1008, 64, 64);
  EXPECT_EQ(fakes().calls("StreamedTerrain::LoadChunk"), 0);
}

// Three patches over one vertex: the newest moved one answers.
class MovingLand : public VoxelMap {
 protected:
  // Fills the patches' fields directly instead of calling Init, so each test sets just the
  // heights, stamps and masks it needs. The squares cover 100 to 105 both ways, inside the one
  // block of land at height 20. An override must run the base SetUp first, as it opens the log.
  void SetUp() override {
    VoxelMap::SetUp();
    PauseTerrainStreaming();
    testsupport::FillLand(96, 96, 16, 16, 20);
    for (int i = 0; i < 3; ++i) {
      VertexAdjustmentPatch& p = gVertexAdjustmentPatches[i];
      p.m_id = static_cast<uint32_t>(i);
      p.m_x = 100;
      p.m_y = 100;
      p.m_width = 6;
      p.m_inactive = 0;
    }
    SetAdjustmentPatches(gVertexAdjustmentPatches, VERTEX_PATCH_COUNT);
  }
  // Writes the entry straight into the patch's arrays, past the checks in VertAdjusted, so the
  // vertex must lie in the square. Entries go row by row: (102, 103) is 3 * 6 + 2 = 20. The stamp
  // belongs to the whole patch, so the latest call sets it for all of that patch's vertices.
  static void move(int i, int32_t x, int32_t y, float original, float diff, float stamp) {
    VertexAdjustmentPatch& p = gVertexAdjustmentPatches[i];
    const int32_t e = VertexPatchEntry(p, x, y);
    p.m_originalHeight[e] = original;
    p.m_hDiffApplied[e] = diff;
    p.m_stamp = stamp;
  }
};

TEST_F(MovingLand, TheNewestPatchThatMovedAVertexGivesItsHeightAndTarget) {
  move(0, 102, 103, 20, 1.5f, 4.0f);
  move(1, 102, 103, 20, 0.5f, 9.0f);
  move(2, 104, 104, 20, 2.0f, 12.0f);  // newer, but has not moved this vertex
  gVertexAdjustmentPatches[1].m_targetHeight = 23;
  float h = 0;
  // Patch 2 has the highest stamp, but its difference at this vertex is 0, so it is passed over.
  // Patch 1 is the newest of the rest and gives 20 + 0.5.
  ASSERT_TRUE(TryGetPatchedHeight(102, 103, &h));
  EXPECT_EQ(h, 20.5f);
  EXPECT_EQ(GetVoxelHeightPatched(102, 103), 20.5f);
  EXPECT_EQ(GetVoxelTargetHeight(102, 103), 23.0f);
  // The target is held on the side of the last change: the higher of original and target while it
  // is 0 or more, max(20, 23) = 23, and the lower once it is negative, min(20, 23) = 20.
  gVertexAdjustmentPatches[1].m_lastFrameMaxDiff = -0.25f;  // moving down: held at the original
  EXPECT_EQ(GetVoxelTargetHeight(102, 103), 20.0f);

  // With no patch moving the vertex the lookup fails, and GetVoxelHeightPatched falls back on the
  // map's own 20.
  EXPECT_FALSE(TryGetPatchedHeight(101, 103, &h));
  EXPECT_EQ(GetVoxelHeightPatched(101, 103), 20.0f);
  EXPECT_EQ(GetVoxelHeightPatched(106, 103), 20.0f);  // outside the square
  // With patch 1 inactive the older patch 0 answers again: 20 + 1.5 = 21.5.
  gVertexAdjustmentPatches[1].m_inactive = 1;
  EXPECT_EQ(GetVoxelHeightPatched(102, 103), 21.5f);
}

TEST_F(MovingLand, TheOriginalHeightComesFromThePatchStillMovingTheVertex) {
  move(0, 102, 103, 20, 1.0f, 4.0f);
  move(1, 102, 103, 21, 0.0f, 9.0f);  // moved back to no difference
  float h = 0;
  // Patch 1 is newer, but its difference is 0, so patch 0, which still moves the vertex, gives the
  // original.
  ASSERT_TRUE(TryGetPatchOriginalHeight(102, 103, &h));
  EXPECT_EQ(h, 20.0f);
  // Once no active patch moves the vertex, the original that patch 1 recorded is used, even though
  // its difference is 0.
  gVertexAdjustmentPatches[0].m_inactive = 1;
  ASSERT_TRUE(TryGetPatchOriginalHeight(102, 103, &h));
  EXPECT_EQ(h, 21.0f);
  // No patch has recorded an original for this vertex, so there is nothing to return.
  EXPECT_FALSE(TryGetPatchOriginalHeight(101, 101, &h));
}

TEST_F(MovingLand, OccupancyShowsTheMovedFractionAndItsFadeAtTheLevelsAPatchChanges) {
  VertexAdjustmentPatch& raise = gVertexAdjustmentPatches[0];
  raise.m_raise = 1;
  // The mask names the levels a patch changes; at other levels the map's own occupancy is read, as
  // the read at level 22 shows.
  raise.m_layerMask = uint64_t{1} << 21;
  move(0, 101, 101, 20, 0.8f, 3.0f);
  raise.m_fracRangeApplied[VertexPatchEntry(raise, 101, 101)] = 0.8f;
  move(0, 102, 101, 22, 0.3f, 3.0f);  // already above the level: a raise leaves it
  raise.m_fracRangeApplied[VertexPatchEntry(raise, 102, 101)] = 0.3f;

  // The fades start at -1 to show that only columns a patch changes at this level get one; the
  // others keep what the caller put there.
  float out[3] = {}, fade[3] = {-1, -1, -1};
  ReadPatchedOccupancy(out, 3, 100, 101, 3, 1, 21, fade);
  EXPECT_EQ(out[0], 0.0f);
  EXPECT_FLOAT_EQ(out[1], 0.8f);
  // For a fraction of 0.8 the fade is 2 * 0.21 = 0.42, so it shrinks as the column nears full.
  EXPECT_FLOAT_EQ(fade[1], 2 * (1.01f - 0.8f));
  EXPECT_EQ(out[2], 0.0f);
  EXPECT_EQ(fade[0], -1);
  EXPECT_EQ(fade[2], -1);

  ReadPatchedOccupancy(out, 3, 100, 101, 3, 1, 22, fade);  // not a level of the patch
  EXPECT_EQ(out[1], 0.0f);

  VertexAdjustmentPatch& lower = gVertexAdjustmentPatches[1];
  lower.m_layerMask = uint64_t{1} << 20;
  move(1, 101, 101, 20, -0.2f, 5.0f);
  // A lowering fraction is negative and is taken away from a full level: 1 - 0.2 = 0.8, the same
  // occupancy and fade as a raise that is 0.8 done.
  lower.m_fracRangeApplied[VertexPatchEntry(lower, 101, 101)] = -0.2f;
  ReadPatchedOccupancy(out, 3, 100, 101, 3, 1, 20, fade);
  EXPECT_FLOAT_EQ(out[1], 0.8f);
  EXPECT_FLOAT_EQ(fade[1], 2 * (1.01f - 0.8f));
}

TEST_F(VoxelMap, SavedBlocksComeBackOnlyIntoBlocksWithoutData) {
  PauseTerrainStreaming();
  testsupport::TextMap(0, 0, "7 8\n9");
  const FlatBlock* flat = GetFlatBlockData(0);
  ASSERT_NE(flat, nullptr);
  // Copied by value, because the pointer leads into the map's own block and the map is reset
  // before the copy is restored.
  const FlatBlock saved = *flat;
  EXPECT_EQ(GetVoxelBlockData(0), nullptr);
  // Block 0 still holds data, so the restore is refused. The next call is refused because
  // VOXEL_BLOCK_COUNT is one past the last block number.
  EXPECT_FALSE(RestoreFlatBlock(0, saved));
  EXPECT_FALSE(RestoreFlatBlock(VOXEL_BLOCK_COUNT, saved));
  ResetVoxelMap();
  // After the reset the block is absent and takes the saved data. The expected log count stays at
  // 1, as this success logs nothing.
  ASSERT_TRUE(RestoreFlatBlock(0, saved));
  EXPECT_EQ(GetVoxelHeight(1, 0), 8);
  EXPECT_EQ(GetVoxelHeight(0, 1), 9);
  EXPECT_EQ(logLines("Error when restoring flat block 0 : off the map or already holding data"), 1);
}

TEST_F(VoxelMap, TheTestLandBuildersStreamTheirColumnsInWithoutSendingAnything) {
  testsupport::FakeMatch match(fakes(), 1);
  struct Probe {
    int32_t x, y, height;
  };
  struct Case {
    const char* title;
    std::function<void()> build;
    std::vector<Probe> probes;
  };
  // The order of the cases matters, as the map is not reset between them: the plateau's probes
  // expect the 25 left by the flat land. In the text map, 21 falls at x = 1024, off the map, and x
  // is no height, so 4 columns are counted.
  const Case cases[] = {
      {"flat", [] { testsupport::FlatLand(25); }, {{0, 0, 25}, {1023, 1023, 25}, {512, 3, 25}}},
      {"plateau", [] { testsupport::Plateau(10, 20, 3, 2, 40); }, {{10, 20, 40}, {12, 21, 40}, {13, 21, 25}, {9, 20, 25}}},
      {"one-layer step", [] { testsupport::OneLayerStep(600, 25); }, {{599, 5, 25}, {600, 5, 26}, {1023, 1023, 26}}},
      {"cliff", [] { testsupport::Cliff(300, 22, 30); }, {{299, 7, 22}, {300, 7, 30}}},
      {"sea", [] { testsupport::Sea(); }, {{0, 0, testsupport::kSeaFloor}, {700, 700, testsupport::kSeaFloor}}},
      {"text map", [] { EXPECT_EQ(testsupport::TextMap(1021, 5, "19 19 20 21\n18 x"), 4); },
       {{1021, 5, 19}, {1023, 5, 20}, {1021, 6, 18}, {1022, 6, 15}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    c.build();
    for (const Probe& p : c.probes) EXPECT_EQ(GetVoxelHeight(p.x, p.y), p.height) << p.x << ", " << p.y;
  }
  EXPECT_EQ(DataChunkGet(LAYER_SEA, 700, 700), 1.0f);
  // A match is running, so an event sent by any builder would have been recorded here.
  EXPECT_TRUE(fakes().log().empty());
}

TEST(ColumnMasks, TheHeightIsTheStepAboveTheHighestSolidVoxelModulo64) {
  EXPECT_EQ(ColumnMaskHeight(0), 0u);
  EXPECT_EQ(ColumnMaskHeight(1), 1u);
  EXPECT_EQ(ColumnMaskHeight(0x3FF), 10u);
  // Only the highest set bit counts: bit 40 alone gives 41, though everything beneath it is empty.
  EXPECT_EQ(ColumnMaskHeight(uint64_t{1} << 40), 41u);
  EXPECT_EQ(ColumnMaskHeight(uint64_t{1} << 62), 63u);
  // With bit 63 set the height would be 64, which wraps to 0, so a completely solid column reads
  // the same as an empty one.
  EXPECT_EQ(ColumnMaskHeight(~uint64_t{0}), 0u);
}

// A row read in one call answers, requests and traces as reading its columns one by one: across
// streamed chunks and blocks, a chunk without terrain, a voxel block, both edges of the map, rows
// off the map, and with streaming paused.
TEST_F(VoxelMap, ARowReadAnswersRequestsAndTracesAsColumnReads) {
  // Both ends are included: x0 = x1 reads one column, and x1 below x0 reads none.
  struct Row {
    int32_t x0, x1, y;
    bool paused;
  };
  const Row rows[] = {{-3, 40, 5, false},   {100, 300, 7, false}, {1000, 1030, 9, false}, {0, 20, -1, false},
                      {0, 20, 1024, false}, {17, 17, 3, false},   {100, 300, 7, true},    {30, 10, 5, false}};
  struct Read {
    std::vector<float> heights;
    std::vector<std::pair<int32_t, int32_t>> loaded;
    int traces = 0;
  };
  // Each read starts from a reset map and a new loader, so the row read and the column reads meet
  // the same state and their requests can be compared.
  const auto read = [this](const Row& r, bool asRow) {
    ResetVoxelMap();
    Read out;
    {
      // Chunk (1, 0) has no terrain; block (1, 0) holds voxels up to step 24.
      FakeChunkLoader loader(fakes(), [](int32_t x, int32_t y) {
        return x / STREAMED_CHUNK_SIDE == 1 && y / STREAMED_CHUNK_SIDE == 0 ? -1 : (x * 7 + y * 3) % 40 + 5;
      });
      voxelBlockAt(16, 0, 24);
      if (r.paused) PauseTerrainStreaming();
      // The log runs on through the whole test, so traces are counted as a difference.
      const int traces = logLines("x and y");
      // Filled with -1, which no read returns, so a column the row read skipped would show. The
      // check on x1 keeps a reversed row from asking for a negative size.
      out.heights.assign(r.x1 >= r.x0 ? r.x1 - r.x0 + 1 : 0, -1.0f);
      if (asRow)
        ReadHeightRow(out.heights.data(), r.x0, r.x1, r.y);
      else
        for (int32_t x = r.x0; x <= r.x1; ++x) out.heights[x - r.x0] = GetVoxelHeight(x, r.y);
      // Pauses nest, so one left open here would keep the later reads from loading anything.
      if (r.paused) ResumeTerrainStreaming();
      out.traces = logLines("x and y") - traces;
      // The list is taken inside the inner block, while the loader still exists.
      out.loaded = loader.loaded();
    }
    return out;
  };
  for (const Row& r : rows) {
    const Read columns = read(r, false), row = read(r, true);
    EXPECT_EQ(row.heights, columns.heights) << r.x0 << ".." << r.x1 << " row " << r.y << " paused " << r.paused;
    EXPECT_EQ(row.loaded, columns.loaded) << r.x0 << ".." << r.x1 << " row " << r.y;
    EXPECT_EQ(row.traces, columns.traces) << r.x0 << ".." << r.x1 << " row " << r.y;
  }
  // The table reached what it means to: loaded, empty and voxel blocks; no trace of the reads.
  const Read wide = read(rows[0], true);
  EXPECT_EQ(wide.traces, 0);
  EXPECT_EQ(wide.heights[0], 0.0f);
  // Streaming in the chunk around it has left the voxel block a voxel block. This must come before
  // the next read, which resets the map.
  EXPECT_EQ(GetVoxelBlockState(1), BLOCK_VOXEL);
  // Index 50 is column 150, in chunk (1, 0), which spans 128 to 255 and has no terrain.
  EXPECT_EQ(read(rows[1], true).heights[150 - 100], 0.0f) << "a chunk without terrain reads 0";
  EXPECT_TRUE(read(rows[6], true).loaded.empty());
}

}  // namespace
