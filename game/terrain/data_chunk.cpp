/*
 * Stores map attributes as bytes in chunks allocated on demand, and converts them to and from
 * floats. Access to a single cell passes a layer and map check, then finds the chunk through its
 * index and the byte through its interleaved offset. The rectangle and circle operations loop over
 * those single-cell calls and so share their checks and reports, while saving and restoring move
 * whole chunks of raw bytes. All of it works on one global table of chunk pointers, which owns the
 * blocks. Clearing notifies the landscape, but sets and restores do not, so callers that need a
 * redraw must see to it themselves.
 */
#include "terrain/data_chunk.h"

#include <algorithm>
#include <cstring>

#include "frame/game_log.h"
#include "frame/game_reset.h"
#include "render/landscape_jobs.h"
#include "qxcrt/qxcrt.h"

namespace {

struct DataChunkState {
  uint8_t* chunks[DATA_CHUNK_LAYERS * DATA_CHUNK_COUNT];  // layer x 1,024 + chunk index; null reads 0
};
DataChunkState gGrid;

bool onMap(int32_t x, int32_t y) {
  // The unsigned casts fold both bounds into one comparison: -1 becomes 4,294,967,295 and fails.
  return static_cast<uint32_t>(x) < DATA_CHUNK_MAP_SIDE && static_cast<uint32_t>(y) < DATA_CHUNK_MAP_SIDE;
}
bool isLayer(int32_t layer) { return static_cast<uint32_t>(layer) < DATA_CHUNK_LAYERS; }

// The chunk index as the grid addresses it; only meaningful for a cell on the map, but reported
// as it stands for one off it.
uint32_t chunkIndex(int32_t x, int32_t y) {
  // Clearing the low five bits of y gives row * 32 directly, since a chunk is 32 cells high and
  // the grid 32 chunks wide. Cell (70, 40) gives 32 + 2 = 34, which is row 1, column 2.
  return (static_cast<uint32_t>(y) & ~31u) + (static_cast<uint32_t>(x) >> 5);
}
// Returns a reference so that callers can install or null the pointer in place. Nothing is checked
// here, so layer and chunk must already be in range.
uint8_t*& slot(int32_t layer, uint32_t chunk) { return gGrid.chunks[layer * DATA_CHUNK_COUNT + chunk]; }

// The byte a value is stored as: truncated to the step and held inside the byte's range (NaN as 0).
uint8_t encode(float value) {
  // 0.5 is stored as 64 and reads back exactly; 0.99 scales to 126.72, is stored as 126 and reads
  // back as 0.984375.
  const float scaled = value * 128.0f;
  // Written as a negation so that NaN, which fails each comparison, lands here with the negatives.
  // Converting such values to a byte directly would be undefined.
  if (!(scaled >= 1.0f)) return 0;
  if (scaled >= 255.0f) return 255;
  return static_cast<uint8_t>(scaled);
}
float decode(uint8_t byte) { return static_cast<float>(byte) * DATA_CHUNK_STEP; }

// The cell's byte, or null when its chunk is absent; the caller has checked layer and cell.
uint8_t* cellIn(int32_t layer, int32_t x, int32_t y) {
  uint8_t* chunk = slot(layer, chunkIndex(x, y));
  return chunk ? chunk + DataChunkCellIndex(static_cast<uint32_t>(x) & 31, static_cast<uint32_t>(y) & 31) : nullptr;
}

uint8_t* makeChunk(int32_t layer, uint32_t chunk) {
  uint8_t*& s = slot(layer, chunk);
  if (!s) {
    s = static_cast<uint8_t*>(qxcrt::malloc(DATA_CHUNK_BYTES));
    // Zeroing makes the cells not yet written read 0, just as they did while the chunk was absent.
    if (s) std::memset(s, 0, DATA_CHUNK_BYTES);
  }
  return s;
}

// Frees every chunk without telling anyone: the module's state starts again.
void resetGrid() {
  for (uint8_t*& chunk : gGrid.chunks) {
    qxcrt::free(chunk);
    chunk = nullptr;
  }
}

}  // namespace

GAME_RESET_HOOK(DataChunks, resetGrid);

uint32_t DataChunkCellIndex(uint32_t x, uint32_t y) {
  // Five bits spread onto the even positions: abcde -> 0a0b0c0d0e.
  static constexpr auto kSpread = [] {
    struct Table {
      uint16_t v[DATA_CHUNK_SIDE];
    } t{};
    // Worked out at compile time. For i = 5 (binary 101) bits 0 and 2 move to positions 0 and 4,
    // giving 17.
    for (uint32_t i = 0; i < DATA_CHUNK_SIDE; ++i)
      for (uint32_t bit = 0; bit < 5; ++bit) t.v[i] = static_cast<uint16_t>(t.v[i] | (((i >> bit) & 1u) << (2 * bit)));
    return t;
  }();
  // For x = 3 and y = 5 the spreads are 5 and 17, and 5 | 34 = 39. The x and y bits never overlap,
  // so the 1,024 cells get distinct offsets from 0 to 1,023.
  return kSpread.v[x & 31] | (uint32_t{kSpread.v[y & 31]} << 1);
}

float DataChunkGet(int32_t layer, int32_t x, int32_t y) {
  if (!isLayer(layer) || !onMap(x, y)) return 0.0f;
  const uint8_t* cell = cellIn(layer, x, y);
  return cell ? decode(*cell) : 0.0f;
}

void DataChunkSet(int32_t layer, int32_t x, int32_t y, float value) {
  if (!isLayer(layer)) {
    LogPrint(LOG_TERRAIN, "Error when setting DataChunk at %i %i : layer %i out of range (layers 0 to %i)", x, y, layer,
             DATA_CHUNK_LAYERS - 1);
    return;
  }
  if (!onMap(x, y)) {
    LogPrint(LOG_TERRAIN, "Error when setting DataChunk at %i %i : coord out of range (chunkaddress %i of %i)", x, y,
             static_cast<int32_t>(chunkIndex(x, y)), DATA_CHUNK_COUNT);
    return;
  }
  const uint32_t chunk = chunkIndex(x, y);
  // This must come before cellIn, whose result is dereferenced below without a check. Storing 0 in
  // an absent chunk allocates it too.
  if (!makeChunk(layer, chunk)) {
    LogPrint(LOG_TERRAIN, "Error when setting DataChunk at %i %i : no memory for chunk %i of layer %i", x, y,
             static_cast<int32_t>(chunk), layer);
    return;
  }
  *cellIn(layer, x, y) = encode(value);
}

void DataChunkClear(int32_t layer, int32_t x, int32_t y) {
  if (!isLayer(layer)) {
    LogPrint(LOG_TERRAIN, "Error when clearing DataChunk at %i %i : layer %i out of range (layers 0 to %i)", x, y,
             layer, DATA_CHUNK_LAYERS - 1);
    return;
  }
  if (!onMap(x, y)) {
    LogPrint(LOG_TERRAIN, "Error when clearing DataChunk at %i %i : coord out of range", x, y);
    return;
  }
  uint8_t* cell = cellIn(layer, x, y);
  // Leaving early for empty cells keeps DataChunkClearRect from notifying the landscape about
  // ground that did not change.
  if (!cell || *cell == 0) return;
  *cell = 0;
  // Called after the byte is zeroed, so a read of the cell from then on gives the new value.
  EffectDirtyChunksAround(x, y);
}

float GetLandBlight(int32_t x, int32_t y) {
  const float mining = DataChunkGet(LAYER_BLIGHT, x, y);
  const float swamp = DataChunkGet(LAYER_SWAMP, x, y);
  return swamp > mining ? swamp : mining;
}

float DataChunkSumRect(int32_t layer, int32_t x0, int32_t y0, int32_t w, int32_t h) {
  // Cells off the map add 0, so only the part on it is walked.
  const int64_t xFirst = std::max<int64_t>(x0, 0), xEnd = std::min<int64_t>(int64_t{x0} + w, DATA_CHUNK_MAP_SIDE);
  // The ends are summed in 64 bits so that a start plus a large size cannot overflow. A zero or
  // negative size leaves the loops empty and the sum 0.
  const int64_t yFirst = std::max<int64_t>(y0, 0), yEnd = std::min<int64_t>(int64_t{y0} + h, DATA_CHUNK_MAP_SIDE);
  float sum = 0.0f;
  for (int64_t y = yFirst; y < yEnd; ++y)
    for (int64_t x = xFirst; x < xEnd; ++x) sum += DataChunkGet(layer, static_cast<int32_t>(x), static_cast<int32_t>(y));
  return sum;
}

void DataChunkFillRectIf(int32_t layer, int32_t x0, int32_t y0, int32_t w, int32_t h, DataChunkPredicate accept,
                         float value) {
  // Unlike the sum, this is not clipped to the map: accept is asked about outside cells too, and
  // each one accepted costs a log line in DataChunkSet.
  for (int64_t y = y0; y < int64_t{y0} + h; ++y)
    for (int64_t x = x0; x < int64_t{x0} + w; ++x) {
      const auto cx = static_cast<int32_t>(x), cy = static_cast<int32_t>(y);
      if (!accept || accept(cx, cy)) DataChunkSet(layer, cx, cy, value);
    }
}

void DataChunkFillRect(int32_t layer, int32_t x0, int32_t y0, int32_t w, int32_t h, float value) {
  DataChunkFillRectIf(layer, x0, y0, w, h, nullptr, value);
}

void DataChunkFillCircleIf(int32_t layer, int32_t cx, int32_t cy, int32_t r, DataChunkPredicate accept, float value) {
  if (r <= 0) return;  // no cell lies closer than a radius of 0
  const int64_t r2 = int64_t{r} * r;
  // With r = 4 and value 1 the scale is 1/16: a cell offset by (2, 0) has d2 = 4 and gets 0.25,
  // one at (3, 2) has d2 = 13 and gets 0.8125, and one at (4, 0) is left out.
  const float scale = value * (1.0f / static_cast<float>(r2));
  // Only the rows and cells on the map; the circle's rim runs to (but never reaches) cx + r.
  const int64_t yFirst = std::max<int64_t>(int64_t{cy} - r, 0);
  const int64_t yLast = std::min<int64_t>(int64_t{cy} + r, DATA_CHUNK_MAP_SIDE - 1);
  const int64_t xFirst = std::max<int64_t>(int64_t{cx} - r, 0);
  const int64_t xEnd = std::min<int64_t>(int64_t{cx} + r, DATA_CHUNK_MAP_SIDE);
  for (int64_t y = yFirst; y <= yLast; ++y)
    for (int64_t x = xFirst; x < xEnd; ++x) {
      const int64_t d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
      const auto px = static_cast<int32_t>(x), py = static_cast<int32_t>(y);
      // The distance is tested first, so accept is asked only about cells inside the circle.
      if (d2 >= r2 || (accept && !accept(px, py))) continue;
      const float raised = static_cast<float>(d2) * scale;
      // Cells already higher keep their value. The centre's 0 is never above what is stored, so it
      // is never written.
      if (raised > DataChunkGet(layer, px, py)) DataChunkSet(layer, px, py, raised);
    }
}

void DataChunkFillCircle(int32_t layer, int32_t cx, int32_t cy, int32_t r, float value) {
  DataChunkFillCircleIf(layer, cx, cy, r, nullptr, value);
}

void DataChunkClearRect(int32_t layer, int32_t x0, int32_t y0, int32_t w, int32_t h) {
  // Not clipped either: each cell outside the map is reported by DataChunkClear.
  for (int64_t y = y0; y < int64_t{y0} + h; ++y)
    for (int64_t x = x0; x < int64_t{x0} + w; ++x) DataChunkClear(layer, static_cast<int32_t>(x), static_cast<int32_t>(y));
}

void DataChunkClearAll() {
  for (int32_t layer = 0; layer < DATA_CHUNK_LAYERS; ++layer)
    for (uint32_t i = 0; i < DATA_CHUNK_COUNT; ++i) {
      uint8_t*& chunk = slot(layer, i);
      if (!chunk) continue;
      qxcrt::free(chunk);
      chunk = nullptr;
      // Undoes chunkIndex to get the chunk's first cell: index 34 gives x = 64, y = 32. The
      // pointer is already null by the time the landscape is told, so the chunk reads 0 from
      // there.
      const int32_t x = static_cast<int32_t>(i % DATA_CHUNK_GRID_SIDE) * DATA_CHUNK_SIDE;
      const int32_t y = static_cast<int32_t>(i / DATA_CHUNK_GRID_SIDE) * DATA_CHUNK_SIDE;
      EffectDirtyChunksAround(x, y);
      EffectDirtyChunksAround(x + DATA_CHUNK_SIDE, y);
      EffectDirtyChunksAround(x, y + DATA_CHUNK_SIDE);
      EffectDirtyChunksAround(x + DATA_CHUNK_SIDE, y + DATA_CHUNK_SIDE);
    }
}

// The pointer leads into the live grid, not to a copy. It shows later writes and dangles once the
// chunk is freed by DataChunkClearAll or a reset.
const uint8_t* DataChunkBytes(int32_t layer, int32_t chunk) {
  if (!isLayer(layer) || static_cast<uint32_t>(chunk) >= DATA_CHUNK_COUNT) return nullptr;
  return slot(layer, static_cast<uint32_t>(chunk));
}

bool DataChunkRestore(int32_t layer, int32_t chunk, const uint8_t* bytes) {
  if (!isLayer(layer) || static_cast<uint32_t>(chunk) >= DATA_CHUNK_COUNT || !bytes) {
    LogPrint(LOG_TERRAIN, "Error when restoring DataChunk %i of layer %i : out of range", chunk, layer);
    return false;
  }
  uint8_t* block = makeChunk(layer, static_cast<uint32_t>(chunk));
  if (!block) {
    LogPrint(LOG_TERRAIN, "Error when restoring DataChunk %i of layer %i : no memory for the chunk", chunk, layer);
    return false;
  }
  // Replaces the whole chunk, including cells set earlier, so bytes must hold a full 1,024 in the
  // same interleaved order that DataChunkBytes exposes.
  std::memcpy(block, bytes, DATA_CHUNK_BYTES);
  return true;
}
