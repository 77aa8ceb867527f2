// The land chunks: the data-chunk layers saved and loaded back, layers and chunks a chunk does not
// mention left alone, the old whole-map chunk with its state numbering, and damaged chunks that
// change nothing they cannot vouch for.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "chunk_builder.h"
#include "frame/game_log.h"
#include "frame/world.h"
#include "terrain/land_chunks.h"
#include "qxcrt/qxcrt.h"
#include "save/save_chunks.h"
#include "support/test_world.h"
#include "terrain/data_chunk.h"
#include "terrain/voxel_map.h"

namespace {

using chunktest::Builder;
using chunktest::Bytes;

// The world has to exist before a layer or block is touched, so it is made first and destroyed
// last. Layers and voxel blocks are cleared before it goes, which keeps one test's land out of the
// next.
class LandChunks : public testsupport::GameTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(WorldCreate());
    ASSERT_TRUE(LogOpen(static_cast<uint64_t>(world().utcMs() / 1000)));
  }
  void TearDown() override {
    LogClose();
    DataChunkClearAll();
    ResetVoxelMap();
    WorldDestroy();
  }
  Bytes saved() { return chunktest::savedBy(SaveLandEffectsChunk); }
  void load(const Bytes& chunk) { chunktest::loadWith(LoadLandEffectsChunk, chunk); }
  int lines(const std::string& text) {
    const std::string log = world().logText();
    int n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  }
  // Returns a copy, so the bytes can still be compared after DataChunkClearAll. A chunk that does
  // not exist gives an empty result, which no existing chunk can equal.
  static Bytes chunkBytes(int layer, int chunk) {
    const uint8_t* cells = DataChunkBytes(layer, chunk);
    return cells ? Bytes(cells, cells + DATA_CHUNK_BYTES) : Bytes{};
  }
};

// ---- data-chunk layers -------------------------------------------------------------------------

TEST_F(LandChunks, TheLayersComeBackCellForCell) {
  // A chunk covers 32 by 32 cells and its index is (y / 32) * 32 + x / 32. Cell (1000, 1001) is in
  // chunk 31 * 32 + 31 = 1023, the last one, and (40, 70) in chunk 2 * 32 + 1 = 65. A cell is one
  // byte in steps of 1/128, so all these values are held exactly.
  DataChunkSet(LAYER_BEAUTY, 5, 6, 0.5f);
  DataChunkSet(LAYER_BEAUTY, 1000, 1001, 1.0f);
  DataChunkSet(LAYER_INFLUENCE, 40, 70, 0.25f);
  DataChunkSet(LAYER_GEMS, 999, 3, 1.5f);
  const Bytes chunk = saved();
  // Six counts take 24 bytes. Each of the four chunks adds a 4-byte index and 1,024 cells, 4,136
  // bytes in all.
  ASSERT_EQ(chunk.size(), 6u * 4 + 4u * 1028) << "a count a layer, 1,028 bytes a chunk";
  EXPECT_EQ(chunk[0], 0) << "layer 0 has no chunk";
  EXPECT_EQ(chunk[4], 2) << "layer 1 has two";
  EXPECT_EQ(chunk[8], 0) << "the first of them is chunk 0";
  const Bytes beauty = chunkBytes(LAYER_BEAUTY, 1023), influence = chunkBytes(LAYER_INFLUENCE, 2 * 32 + 1);

  // The check after this call proves the cells are gone, so what is compared later can only come
  // from the load.
  DataChunkClearAll();
  ASSERT_TRUE(chunkBytes(LAYER_BEAUTY, 1023).empty());
  load(chunk);
  EXPECT_EQ(G->loadedFromSave[SAVE_LOADED_LAND_EFFECTS], 1);
  EXPECT_EQ(chunkBytes(LAYER_BEAUTY, 1023), beauty);
  EXPECT_EQ(chunkBytes(LAYER_INFLUENCE, 65), influence);
  EXPECT_FLOAT_EQ(DataChunkGet(LAYER_BEAUTY, 5, 6), 0.5f);
  EXPECT_FLOAT_EQ(DataChunkGet(LAYER_GEMS, 999, 3), 1.5f);
  EXPECT_TRUE(chunkBytes(LAYER_SEA, 0).empty());
  // Saving again also shows that the load created no extra chunks, which the single cells checked
  // above could miss.
  EXPECT_EQ(saved(), chunk);
}

TEST_F(LandChunks, UnchangedLandWritesACountOfNothingForEveryLayer) {
  EXPECT_EQ(saved(), Bytes(24, 0));
}

TEST_F(LandChunks, LayersAndChunksTheChunkDoesNotMentionStayAsTheyWere) {
  DataChunkSet(LAYER_BEAUTY, 100, 100, 0.75f);  // chunk 99 of layer 1: not mentioned
  DataChunkSet(LAYER_SWAMP, 10, 10, 0.5f);      // layer 3: beyond the chunk's three layers
  Builder b;
  // The 0x40 fill is 64, and 64 / 128 gives the 0.5 expected below. Chunk 7 lies in the top row,
  // so its first cell is x = 7 * 32, y = 0.
  b.u32(0).u32(1).u32(7).fill(1024, 0x40).u32(0);  // three layers, one chunk in layer 1
  load(b.bytes);
  EXPECT_FLOAT_EQ(DataChunkGet(LAYER_BEAUTY, 7 * 32, 0), 0.5f);
  EXPECT_FLOAT_EQ(DataChunkGet(LAYER_BEAUTY, 100, 100), 0.75f);
  EXPECT_FLOAT_EQ(DataChunkGet(LAYER_SWAMP, 10, 10), 0.5f);
  EXPECT_EQ(G->loadedFromSave[SAVE_LOADED_LAND_EFFECTS], 1);
}

TEST_F(LandChunks, ABadChunkIndexIsSkippedAndACountBeyondTheChunkChangesNothing) {
  Builder b;
  // Indices run from 0 to 1023, so 1024 is the first bad one. Its 1,024 cells still have to be
  // stepped over, or the index 3 behind them would be read from the wrong place.
  b.u32(2).u32(1024).fill(1024, 0x11).u32(3).fill(1024, 0x22);
  load(b.bytes);
  EXPECT_EQ(lines(" LoadLandEffectsChunk: skipping badchunk layer 0 index 1024 "), 1);
  EXPECT_FLOAT_EQ(DataChunkGet(LAYER_SEA, 3 * 32, 0), 0x22 / 128.0f);

  DataChunkClearAll();
  // The load above may have set this flag, so it is cleared to let the last check speak for the
  // damaged chunk alone.
  G->loadedFromSave[SAVE_LOADED_LAND_EFFECTS] = 0;
  Builder lying;
  // Nine chunks need 9 * 1,028 = 9,252 bytes, but only 104 follow the count. Layer 0 is complete,
  // so its absence afterwards shows that all counts are checked before any cell is written.
  lying.u32(1).u32(4).fill(1024, 0x33).u32(9).u32(5).fill(100, 0x44);  // layer 1 claims nine chunks
  load(lying.bytes);
  EXPECT_TRUE(chunkBytes(LAYER_SEA, 4).empty()) << "the layer before the lie is not loaded either";
  EXPECT_EQ(lines("skipping damaged chunk of " + std::to_string(lying.bytes.size()) + " bytes: layer 1's 9 chunks do not fit"),
            1);
  EXPECT_EQ(G->loadedFromSave[SAVE_LOADED_LAND_EFFECTS], 0);
}

// ---- the old whole map ---------------------------------------------------------------------------

// A "terrainv1" chunk: every block state and index given, then the two block lists.
Bytes voxelMapChunk(const std::vector<int32_t>& states, const std::vector<int32_t>& indices,
                    const std::vector<uint8_t>& voxelFills, const std::vector<uint8_t>& flatFills) {
  // Each block is filled with a single byte value, so reading any one field tells which list entry
  // a map block was given.
  Builder b;
  for (int32_t s : states) b.i32(s);
  for (int32_t i : indices) b.i32(i);
  b.u32(static_cast<uint32_t>(voxelFills.size()));
  for (uint8_t f : voxelFills) b.fill(sizeof(VoxelBlock), f);
  b.u32(static_cast<uint32_t>(flatFills.size()));
  for (uint8_t f : flatFills) b.fill(sizeof(FlatBlock), f);
  return b.bytes;
}

TEST_F(LandChunks, TheOldWholeMapTakesItsStatesTwoHigherAndItsBlocksFromTheLists) {
  // In this old numbering -2 is absent, 0 empty, 1 voxel and 2 flat. An index counts within the
  // list of the block's own kind, so voxel and flat blocks may share a number.
  std::vector<int32_t> states(VOXEL_BLOCK_COUNT, -2), indices(VOXEL_BLOCK_COUNT, 0);
  states[0] = 1;  // voxel
  // The second entry, so a loader that handed out blocks in list order would give 0x01 and fail.
  indices[0] = 1;
  states[1] = 2;  // flat
  indices[1] = 0;
  states[2] = 0;  // empty
  states[3] = 2;
  indices[3] = 1;
  const Bytes chunk = voxelMapChunk(states, indices, {0x01, 0x7E}, {0x05, 0x0A});
  LoadVoxelMapChunk(static_cast<int32_t>(chunk.size()), chunk.data());
  EXPECT_EQ(GetVoxelBlockState(0), BLOCK_VOXEL);
  EXPECT_EQ(GetVoxelBlockState(1), BLOCK_FLAT);
  EXPECT_EQ(GetVoxelBlockState(2), BLOCK_EMPTY);
  EXPECT_EQ(GetVoxelBlockState(4), BLOCK_ABSENT);
  ASSERT_NE(GetVoxelBlockData(0), nullptr);
  EXPECT_EQ(GetVoxelBlockData(0)->masks[0], 0x7E7E7E7E7E7E7E7Eull) << "the second voxel block";
  EXPECT_EQ(GetFlatBlockData(1)->heights[0], 0x05);
  EXPECT_EQ(GetFlatBlockData(3)->layers[3][255], 0x0A);
  // Blocks are 16 cells wide, so x = 16 is the first column of block 1, whose heights are all 5.
  EXPECT_FLOAT_EQ(GetVoxelHeight(16, 0), 5.0f);
  EXPECT_EQ(G->loadedFromSave[SAVE_LOADED_TERRAIN], 1);
}

TEST_F(LandChunks, DamagedOldMapsSkipTheBadBlocksOrChangeNothing) {
  std::vector<int32_t> states(VOXEL_BLOCK_COUNT, -2), indices(VOXEL_BLOCK_COUNT, 0);
  states[0] = 2;
  indices[0] = 5;  // only one flat block
  states[1] = 2;
  indices[1] = -1;
  states[2] = 7;  // no such state
  // Its index stays 0, the one valid entry, so this block has to load although the three before it
  // are skipped.
  states[3] = 2;
  Bytes chunk = voxelMapChunk(states, indices, {}, {0x03});
  LoadVoxelMapChunk(static_cast<int32_t>(chunk.size()), chunk.data());
  EXPECT_EQ(GetVoxelBlockState(0), BLOCK_ABSENT);
  EXPECT_EQ(GetVoxelBlockState(1), BLOCK_ABSENT);
  EXPECT_EQ(GetVoxelBlockState(2), BLOCK_ABSENT);
  EXPECT_EQ(GetVoxelBlockState(3), BLOCK_FLAT);
  EXPECT_EQ(lines(" LoadVoxelMapChunk: skipping badblock 0: index 5 of 1 "), 1);
  EXPECT_EQ(lines(" LoadVoxelMapChunk: skipping badblock 1: index -1 of 1 "), 1);
  EXPECT_EQ(lines(" LoadVoxelMapChunk: skipping badblock 2: state 7 "), 1);

  // Block 3 was loaded above, so the map is reset; otherwise its state would say nothing about the
  // second load.
  ResetVoxelMap();
  G->loadedFromSave[SAVE_LOADED_TERRAIN] = 0;
  // One missing byte is enough to turn down the whole chunk, even though its states and indices
  // are complete.
  chunk.resize(chunk.size() - 1);  // the last flat block cut short
  LoadVoxelMapChunk(static_cast<int32_t>(chunk.size()), chunk.data());
  EXPECT_EQ(GetVoxelBlockState(3), BLOCK_ABSENT);
  EXPECT_EQ(lines("skipping damaged chunk of " + std::to_string(chunk.size()) + " bytes: its blocks do not fit"), 1);
  EXPECT_EQ(G->loadedFromSave[SAVE_LOADED_TERRAIN], 0);
}

}  // namespace
