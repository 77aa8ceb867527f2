// Outside bytes as a saved tree, wolf, treasure or swamp chunk: the first byte picks the loader
// (four tree versions, wolves, treasure, swamps), the rest is the chunk. Loading never reads past
// the chunk nor writes outside a grid, and what it loaded saves at the length its records give.
// TreeChunksFuzzOne is the libFuzzer entry when built by hand with clang and VARNOK_FUZZ_ONLY; here
// its corpus, tests/fuzz/corpus/game_online_tree_chunks, replays as an ordinary test.
#include <cstdint>
#include <cstring>
#include <vector>

#include "frame/boot_data.h"
#include "frame/game_reset.h"
#include "frame/world.h"
#include "fuzz_runtime.h"
#include "settlements/tree_chunks.h"
#include "population/spatial_partition.h"
#include "population/wolf.h"
#include "qxcrt/qxcrt.h"
#include "save/save_file.h"
#include "settlements/tree_rock.h"
#include "settlements/treasure.h"
#include "support/fuzz_world.h"
#include "terrain/swamps.h"

namespace {

using onlinefuzz::bindOnce;
using onlinefuzz::check;

constexpr LoadChunkFn kLoaders[] = {LoadTreeV1,  LoadTreeV2,      LoadTreeV3,        LoadTreeV4,
                                    LoadWolfsV1, LoadTreasuresV1, LoadSwampPuddlesV2};

using Bytes = std::vector<uint8_t>;

// For the replay's comparison of the remade world with a fresh one: while set, every chunk the
// entry saves is kept here in order, and the world is made anew when asked to.
std::vector<Bytes>* gKeptSaves = nullptr;
bool gMakeWorldAnew = false;

Bytes saved(SaveChunkFn save) {
  int32_t length = -1;
  uint8_t* block = save(&length);
  check(block != nullptr && length >= 0);
  Bytes bytes(block, block + length);
  qxcrt::free(block);
  if (gKeptSaves) gKeptSaves->push_back(bytes);
  return bytes;
}

// Every id in the grid names an active tree. A row without one is passed over at a memcmp: a
// million cells compared one by one under the coverage hooks were most of an input's time.
void checkTreeGrid() {
  static const std::vector<uint16_t> emptyRow(MAP_CELL_SIDE, TREE_ROCK_NONE);
  for (int y = 0; y < MAP_CELL_SIDE; ++y) {
    const uint16_t* row = G->treeRockIdGrid + y * MAP_CELL_SIDE;
    if (std::memcmp(row, emptyRow.data(), sizeof(uint16_t) * MAP_CELL_SIDE) == 0) continue;
    for (int x = 0; x < MAP_CELL_SIDE; ++x) check(row[x] == TREE_ROCK_NONE || G->treeRocks.IsActive(row[x]));
  }
}

int treeChunksFuzzOne(const uint8_t* data, size_t size) {
  bindOnce();
  if (size < 1 || size > 1 << 20) return 0;
  if (gMakeWorldAnew) {
    GameResetAll();
    check(WorldCreate());
  } else {
    testsupport::freshWorld();
  }
  InitSpatialPartition();
  for (int type = 0; type < 22; ++type)
    gBootTables.mapObjectValues[type] = MapObjectValueRow{type, 1 + type % 3, 1 + type % 2, 0.8f, 0.8f, 1.0f, 0};
  const std::vector<uint8_t> chunk(data + 1, data + size);
  kLoaders[data[0] % 7](static_cast<int32_t>(chunk.size()), chunk.empty() ? nullptr : chunk.data());
  check(saved(SaveTreesChunk).size() == 4 + size_t(TREE_RECORD_BYTES) * G->treeRocks.activeCount);
  check(saved(SaveWolvesChunk).size() == size_t(WOLF_RECORD_BYTES) * G->wolves.activeCount);
  check(saved(SaveTreasuresChunk).size() == size_t(TREASURE_RECORD_BYTES) * G->treasure.activeCount);
  check(saved(SaveSwampsChunk).size() >= 4 + size_t(SWAMP_RECORD_BYTES) * G->swamps.activeCount);
  checkTreeGrid();
  // The remade world keeps its nodes as they were: each one must give up its place in the
  // partition and the fire grid here, before the next input's reset rebuilds those without it.
  for (TreeRock* t = G->treeRocks.First(); t; t = G->treeRocks.Next(t)) t->Release();
  for (Wolf* w = G->wolves.First(); w; w = G->wolves.Next(w)) w->Release();
  for (Treasure* t = G->treasure.First(); t; t = G->treasure.Next(t)) t->Release();
  RemoveAllSwamps();
  return 0;
}

}  // namespace

#ifdef VARNOK_FUZZ_ONLY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return treeChunksFuzzOne(data, size); }
#else
#include <gtest/gtest.h>

#include "support/corpus_replay.h"

TEST(TreeChunksFuzzCorpus, ReplaysWithoutAFault) {
  EXPECT_GT(testsupport::replayCorpus("game_online_tree_chunks", treeChunksFuzzOne), 0);
  GameResetAll();
  onlinefuzz::unbind();
}

// The target remakes its world for each input rather than making it again: every input, loaded
// after the others have left their nodes behind, must save what it saves in a world made anew.
TEST(TreeChunksFuzzCorpus, EachInputSavesInTheRemadeWorldWhatItSavesInANewOne) {
  std::vector<Bytes> anew, remade;
  gKeptSaves = &anew;
  gMakeWorldAnew = true;
  const int inputs = testsupport::replayCorpus("game_online_tree_chunks", treeChunksFuzzOne);
  gKeptSaves = &remade;
  gMakeWorldAnew = false;
  // A first pass, so that even the first input of the second meets nodes another input left.
  testsupport::replayCorpus("game_online_tree_chunks", treeChunksFuzzOne);
  remade.clear();
  testsupport::replayCorpus("game_online_tree_chunks", treeChunksFuzzOne);
  gKeptSaves = nullptr;
  ASSERT_EQ(anew.size(), size_t(4) * inputs);
  ASSERT_EQ(remade.size(), anew.size());
  for (size_t i = 0; i < anew.size(); ++i) EXPECT_EQ(remade[i], anew[i]) << "input " << i / 4 << ", chunk " << i % 4;
  GameResetAll();
  onlinefuzz::unbind();
}
#endif
