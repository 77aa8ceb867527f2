// The data-chunk grid: values are stored as bytes of 1/128 held inside the byte's range, cells lie
// in Morton order inside their chunk, clears tell the landscape only when a value goes, circles
// only raise and paint whatever part of them lies on the map, and bad layers and cells are
// refused with a log line and write nothing anywhere.
#include "terrain/data_chunk.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "frame/game_log.h"
#include "qxcrt/qxcrt.h"
#include "support/test_world.h"

namespace {

using Args = std::vector<std::vector<double>>;

// The log is opened for each test because refused writes are checked by their text in it. The
// helpers only read what the fakes and the log have recorded, and the casts are there because
// world() is not const.
class DataChunks : public testsupport::GameTest {
 protected:
  void SetUp() override { ASSERT_TRUE(LogOpen(static_cast<uint64_t>(world().utcMs() / 1000))); }
  void TearDown() override { LogClose(); }

  // Gives one row of arguments for each call that told the landscape of a change, in the order of
  // the calls.
  Args notified() const { return const_cast<DataChunks*>(this)->world().fakes().argsOf("EffectDirtyChunksAround"); }
  // Counts occurrences of the text rather than whole lines, so a test may pass just the beginning
  // of a message.
  int logLines(const std::string& text) const {
    const std::string log = const_cast<DataChunks*>(this)->world().logText();
    int n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  }
  // Chunks allocated in a layer.
  static int chunksIn(int32_t layer) {
    int n = 0;
    for (int32_t i = 0; i < DATA_CHUNK_COUNT; ++i) n += DataChunkBytes(layer, i) != nullptr;
    return n;
  }
};

TEST_F(DataChunks, ValuesAreStoredInStepsOfOne128thAndHeldInsideTheByte) {
  struct Case {
    float written;
    float read;
  };
  // A value is multiplied by 128 and cut, not rounded: 0.3 gives 38.4, stored as 38. The highest
  // byte, 255, reads back as 1.9921875, which is where larger values and infinity end. A NaN is
  // stored as 0.
  const Case cases[] = {
      {0.5f, 0.5f},
      {0.3f, 0.296875f},            // 38 / 128
      {1.0f, 1.0f},
      {0.0078125f, 0.0078125f},     // one step
      {0.007f, 0.0f},               // below one step
      {2.0f, 1.9921875f},           // 256 would wrap to 0
      {1000.0f, 1.9921875f},
      {-0.5f, 0.0f},                // would wrap to 1.5
      {std::numeric_limits<float>::quiet_NaN(), 0.0f},
      {std::numeric_limits<float>::infinity(), 1.9921875f},
  };
  EXPECT_EQ(DataChunkGet(LAYER_BEAUTY, 700, 900), 0.0f);  // a fresh grid
  for (const Case& c : cases) {
    // The cases write to one cell in turn, so a lower value must also replace a higher one here,
    // unlike with the circles.
    DataChunkSet(LAYER_BEAUTY, 700, 900, c.written);
    EXPECT_EQ(DataChunkGet(LAYER_BEAUTY, 700, 900), c.read) << "written " << c.written;
  }
  // The layers and the neighbouring cells are apart.
  EXPECT_EQ(DataChunkGet(LAYER_BLIGHT, 700, 900), 0.0f);
  EXPECT_EQ(DataChunkGet(LAYER_BEAUTY, 701, 900), 0.0f);
  EXPECT_EQ(DataChunkGet(LAYER_BEAUTY, 700, 901), 0.0f);
}

TEST_F(DataChunks, CellsLieInMortonOrderInsideARowMajorChunk) {
  struct Case {
    uint32_t x, y, index;
  };
  // The bits of x go to the even places of the index and those of y to the odd ones. For (5, 9), x
  // = 101b gives 1 + 16 = 17 and y = 1001b gives 2 + 128 = 130, together 147 or 0x93.
  const Case cases[] = {{0, 0, 0},   {1, 0, 1},     {0, 1, 2},     {1, 1, 3},    {2, 0, 4},
                        {0, 2, 8},   {31, 0, 341},  {0, 31, 682},  {31, 31, 1023}, {5, 9, 0x93}};
  for (const Case& c : cases) EXPECT_EQ(DataChunkCellIndex(c.x, c.y), c.index) << c.x << ", " << c.y;

  // Cell (65, 98) is chunk 3 x 32 + 2 = 98 at offset (1, 2), byte 1 + 8.
  DataChunkSet(LAYER_GEMS, 65, 98, 0.5f);
  const uint8_t* bytes = DataChunkBytes(LAYER_GEMS, 98);
  ASSERT_NE(bytes, nullptr);
  // 0.5 x 128 = 64.
  EXPECT_EQ(bytes[9], 64);
  EXPECT_EQ(chunksIn(LAYER_GEMS), 1);
}

TEST_F(DataChunks, AClearTellsTheLandscapeOnlyWhenAValueGoes) {
  DataChunkClear(LAYER_SEA, 10, 10);  // an absent chunk
  DataChunkSet(LAYER_SEA, 10, 11, 0.0f);
  DataChunkClear(LAYER_SEA, 10, 11);  // a cell holding 0
  EXPECT_TRUE(notified().empty());

  // One step is the smallest value a cell can hold above zero, and clearing it must already be
  // reported.
  DataChunkSet(LAYER_SEA, 10, 12, 0.0078125f);
  DataChunkClear(LAYER_SEA, 10, 12);
  EXPECT_EQ(notified(), (Args{{10, 12}}));
  EXPECT_EQ(DataChunkGet(LAYER_SEA, 10, 12), 0.0f);
  EXPECT_NE(DataChunkBytes(LAYER_SEA, 0), nullptr);  // a clear never frees its chunk

  // Drops the calls recorded so far, so the list below holds only what follows.
  world().fakes().clear();
  DataChunkFillRect(LAYER_SEA, 0, 0, 3, 2, 1.0f);
  DataChunkSet(LAYER_SEA, 1, 0, 0.0f);
  DataChunkClearRect(LAYER_SEA, 0, 0, 3, 2);
  // The rectangle is 3 wide and 2 high and is cleared row by row. Cell (1, 0) was set to 0 first
  // and is left out. Five rows in all also show that neither the fill nor the set to 0 tells the
  // landscape anything.
  EXPECT_EQ(notified(), (Args{{0, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}}));
  EXPECT_EQ(DataChunkSumRect(LAYER_SEA, 0, 0, 32, 32), 0.0f);
}

TEST_F(DataChunks, ACircleRisesFromZeroAtItsCentreTowardsItsValueAndOnlyRaises) {
  DataChunkFillCircle(LAYER_INFLUENCE, 100, 100, 4, 1.0f);
  struct Probe {
    int32_t x, y;
    float value;
  };
  // The value grows with the squared distance over the squared radius: 3 cells out gives 9/16 =
  // 0.5625, and (2, 2) gives 8/16 = 0.5. A cell at exactly 4 has 16/16 and is already outside, so
  // the full value is never painted.
  const Probe probes[] = {
      {100, 100, 0.0f},    {103, 100, 0.5625f}, {97, 100, 0.5625f}, {100, 103, 0.5625f},
      {101, 100, 0.0625f}, {102, 102, 0.5f},    {104, 100, 0.0f},   {96, 100, 0.0f},
      {100, 104, 0.0f},    {100, 96, 0.0f},     {103, 103, 0.0f},
  };
  for (const Probe& p : probes) EXPECT_EQ(DataChunkGet(LAYER_INFLUENCE, p.x, p.y), p.value) << p.x << ", " << p.y;

  const float before = DataChunkSumRect(LAYER_INFLUENCE, 90, 90, 20, 20);
  // At half strength the cell (101, 100) would get 0.5/16 = 0.03125, below the 0.0625 it holds, so
  // it keeps its value. The unchanged sum shows the same for the whole circle.
  DataChunkFillCircle(LAYER_INFLUENCE, 100, 100, 4, 0.5f);
  EXPECT_EQ(DataChunkSumRect(LAYER_INFLUENCE, 90, 90, 20, 20), before);
  EXPECT_EQ(DataChunkGet(LAYER_INFLUENCE, 101, 100), 0.0625f);

  // A stronger circle raises the cells it reaches; a predicate keeps cells out.
  DataChunkFillCircleIf(LAYER_INFLUENCE, 100, 100, 4, [](int32_t x, int32_t) { return x >= 100; }, 1.5f);
  // 1.5 x 1/16 = 0.09375 replaces the lower 0.0625. Its mirror cell at x = 99 fails the predicate
  // and stays as it was.
  EXPECT_EQ(DataChunkGet(LAYER_INFLUENCE, 101, 100), 0.09375f);
  EXPECT_EQ(DataChunkGet(LAYER_INFLUENCE, 99, 100), 0.0625f);
}

TEST_F(DataChunks, ACircleNearTheMapsEdgePaintsTheQuarterOnTheMap) {
  DataChunkFillCircle(LAYER_BEAUTY, 1, 1, 4, 1.0f);
  float expected = 0;
  // The loops run one row and no column beyond the painted cells, whose last coordinate is 4. Each
  // value is a whole number of steps, d2 x 8, so the comparison can be exact.
  for (int y = 0; y <= 5; ++y)
    for (int x = 0; x <= 4; ++x) {
      const int d2 = (x - 1) * (x - 1) + (y - 1) * (y - 1);
      const float v = d2 < 16 ? std::trunc(d2 / 16.0f * 128) / 128 : 0.0f;
      EXPECT_EQ(DataChunkGet(LAYER_BEAUTY, x, y), v) << x << ", " << y;
      expected += v;
    }
  EXPECT_EQ(DataChunkGet(LAYER_BEAUTY, 0, 0), 0.125f);
  // The rectangle starts at -10, and the cells off the map add nothing to its sum.
  EXPECT_EQ(DataChunkSumRect(LAYER_BEAUTY, -10, -10, 30, 30), expected);

  DataChunkFillCircle(LAYER_BEAUTY, 1022, 1023, 4, 1.0f);
  EXPECT_EQ(DataChunkGet(LAYER_BEAUTY, 1023, 1023), 0.0625f);
  EXPECT_EQ(DataChunkGet(LAYER_BEAUTY, 1019, 1021), 0.8125f);
  // The two circles lie in opposite corners of the map, in the first and the last chunk.
  EXPECT_EQ(chunksIn(LAYER_BEAUTY), 2);  // nothing written past the edge
  // A circle leaves out cells off the map without a log line, while a filled rectangle reports
  // each of them.
  EXPECT_EQ(logLines("Error when setting DataChunk"), 0);
}

TEST_F(DataChunks, ClearingEverythingTellsTheLandscapeAtTheFourCornersOfEachChunkDropped) {
  DataChunkSet(LAYER_SWAMP, 40, 40, 1.0f);  // chunk 33
  ASSERT_NE(DataChunkBytes(LAYER_SWAMP, 33), nullptr);
  DataChunkClearAll();
  // Chunk 33 is column 1, row 1 and covers 32 to 63 on both axes. The far corners are given as 64,
  // the first cell after it.
  EXPECT_EQ(notified(), (Args{{32, 32}, {64, 32}, {32, 64}, {64, 64}}));
  EXPECT_EQ(DataChunkBytes(LAYER_SWAMP, 33), nullptr);
  EXPECT_EQ(DataChunkGet(LAYER_SWAMP, 40, 40), 0.0f);

  world().fakes().clear();
  // No chunk is left to drop, so a second clear tells the landscape nothing.
  DataChunkClearAll();
  EXPECT_TRUE(notified().empty());
}

TEST_F(DataChunks, BlightIsTheLargerOfTheMiningAndTheSwampLayer) {
  DataChunkSet(LAYER_BLIGHT, 5, 5, 0.25f);
  DataChunkSet(LAYER_SWAMP, 5, 5, 0.5f);
  DataChunkSet(LAYER_BLIGHT, 6, 5, 0.75f);
  DataChunkSet(LAYER_SWAMP, 6, 5, 0.5f);
  DataChunkSet(LAYER_SWAMP, 7, 5, 0.125f);
  // Both orders are covered: the swamp is larger at x = 5, the mining at x = 6, and at x = 7 the
  // swamp stands alone. A place off the map reads as 0.
  EXPECT_EQ(GetLandBlight(5, 5), 0.5f);
  EXPECT_EQ(GetLandBlight(6, 5), 0.75f);
  EXPECT_EQ(GetLandBlight(7, 5), 0.125f);
  EXPECT_EQ(GetLandBlight(8, 5), 0.0f);
  EXPECT_EQ(GetLandBlight(-1, 5), 0.0f);
}

TEST_F(DataChunks, BadLayersAndCellsAreRefusedWithALogLineAndWriteNothing) {
  struct Case {
    int32_t layer, x, y;
    const char* line;
  };
  // The chunk address alone cannot refuse a bad cell: (1024, 0) gives 32, a valid chunk that
  // belongs to (0, 32). Likewise -1 / 32 is 0 in C++, so a negative coordinate has to be caught
  // before it is divided.
  const Case cases[] = {
      {LAYER_BEAUTY, 0, 1024, "Error when setting DataChunk at 0 1024 : coord out of range (chunkaddress 1024 of 1024)"},
      {LAYER_BEAUTY, 1024, 0, "Error when setting DataChunk at 1024 0 : coord out of range (chunkaddress 32 of 1024)"},
      {LAYER_BEAUTY, -1, 5, "Error when setting DataChunk at -1 5 : coord out of range"},
      {LAYER_BEAUTY, 5, -32, "Error when setting DataChunk at 5 -32 : coord out of range"},
      {6, 5, 5, "Error when setting DataChunk at 5 5 : layer 6 out of range (layers 0 to 5)"},
      {-1, 5, 5, "Error when setting DataChunk at 5 5 : layer -1 out of range (layers 0 to 5)"},
  };
  for (const Case& c : cases) {
    DataChunkSet(c.layer, c.x, c.y, 1.0f);
    EXPECT_EQ(logLines(c.line), 1) << c.line;
    EXPECT_EQ(DataChunkGet(c.layer, c.x, c.y), 0.0f) << c.line;
  }
  for (int32_t layer = 0; layer < DATA_CHUNK_LAYERS; ++layer) EXPECT_EQ(chunksIn(layer), 0) << layer;
  EXPECT_EQ(DataChunkGet(LAYER_BEAUTY, 0, 32), 0.0f);  // where (1024, 0) would have aliased

  DataChunkClear(LAYER_BEAUTY, 1024, 3);
  DataChunkClear(7, 3, 3);
  EXPECT_EQ(logLines("Error when clearing DataChunk at 1024 3 : coord out of range"), 1);
  EXPECT_EQ(logLines("Error when clearing DataChunk at 3 3 : layer 7 out of range"), 1);

  // A rectangle across the edge writes its cells on the map and reports each one off it.
  DataChunkFillRect(LAYER_BLIGHT, 1022, 10, 4, 2, 1.0f);
  // Columns 1022 and 1023 over two rows make four cells of 1.0, and the four cells beyond the edge
  // add nothing.
  EXPECT_EQ(DataChunkSumRect(LAYER_BLIGHT, 1000, 0, 100, 100), 4.0f);
  for (const char* cell : {"1024 10 ", "1025 10 ", "1024 11 ", "1025 11 "})
    EXPECT_EQ(logLines(std::string("Error when setting DataChunk at ") + cell), 1) << cell;
  // The refused clears above must not have told the landscape anything either.
  EXPECT_TRUE(notified().empty());
}

// An allocator with nothing to give.
void* noMemory(size_t) { return nullptr; }
// Growing a block fails in the same way as making one, while freeing still works, so blocks made
// earlier can be given back during the swap.
void* noMoreMemory(void*, size_t) { return nullptr; }
void freeHostBlock(void* pointer) { std::free(pointer); }  // the test table's heap is the host's

TEST_F(DataChunks, AChunkThatCannotBeMadeIsReportedAndTheWriteDropped) {
  DataChunkSet(LAYER_GEMS, 3, 3, 0.5f);  // an existing chunk needs no memory
  const QxCrtAllocatorRecord empty{&noMemory, &noMoreMemory, &freeHostBlock};
  QxCrtAllocatorRecord saved{};
  QxCrtGetThreadAllocator(&saved);
  QxCrtSetThreadAllocator(&empty);
  // Cell (4, 3) shares the chunk already made for (3, 3), so this write must succeed without
  // memory. The next one needs a new chunk.
  DataChunkSet(LAYER_GEMS, 4, 3, 1.0f);
  DataChunkSet(LAYER_GEMS, 500, 500, 1.0f);
  // The saved allocator is put back before the checks, so the rest of the test runs with working
  // memory.
  QxCrtSetThreadAllocator(&saved);

  EXPECT_EQ(DataChunkGet(LAYER_GEMS, 4, 3), 1.0f);
  EXPECT_EQ(DataChunkGet(LAYER_GEMS, 500, 500), 0.0f);
  // 500 / 32 is 15 on both axes, so the chunk is 15 x 32 + 15 = 495.
  EXPECT_EQ(logLines("Error when setting DataChunk at 500 500 : no memory for chunk 495 of layer 5"), 1);
  // The failed attempt must leave the slot usable, so the same write now makes its chunk.
  DataChunkSet(LAYER_GEMS, 500, 500, 1.0f);  // memory is back
  EXPECT_EQ(DataChunkGet(LAYER_GEMS, 500, 500), 1.0f);
}

TEST_F(DataChunks, ASavedChunkComesBackInItsSlot) {
  DataChunkSet(LAYER_INFLUENCE, 300, 200, 0.75f);
  // Cell (300, 200) lies in column 300 / 32 = 9 and row 200 / 32 = 6.
  const int32_t chunk = 6 * 32 + 9;
  // The 1024 bytes, one for each of the 32 x 32 cells, are copied out first, because clearing
  // everything drops the chunk they lie in.
  std::vector<uint8_t> saved(DataChunkBytes(LAYER_INFLUENCE, chunk), DataChunkBytes(LAYER_INFLUENCE, chunk) + 1024);
  DataChunkClearAll();
  ASSERT_TRUE(DataChunkRestore(LAYER_INFLUENCE, chunk, saved.data()));
  EXPECT_EQ(DataChunkGet(LAYER_INFLUENCE, 300, 200), 0.75f);
  // Chunk indices end at 1023 and layers at 5, so both calls are one past the last valid value.
  EXPECT_FALSE(DataChunkRestore(LAYER_INFLUENCE, 1024, saved.data()));
  EXPECT_FALSE(DataChunkRestore(6, 0, saved.data()));
  EXPECT_EQ(chunksIn(LAYER_INFLUENCE), 1);
}

}  // namespace
