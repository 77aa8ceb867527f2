// The data-chunk grid: six byte layers of per-cell map attributes over the 1,024 x 1,024 cells of
// the map (sea, beauty, blight, swamp blight, influence, buried gems). Each layer is cut into
// 32 x 32 chunks of 32 x 32 cells; a chunk costs a null pointer until its first write, and an
// absent chunk reads 0 everywhere. Inside a chunk the cells lie in Morton order, so cells that are
// near in both directions are near in memory.
//
// A cell holds a byte b and reads as b / 128 (0 to 1.9921875 in steps of 1/128); a written value
// is truncated to that step and held inside the byte's range rather than wrapped, since the
// writers' values come from sums and scales that can stray past 1.
//
// Writes and clears outside the map, or to a layer other than 0..5, change nothing and leave a
// line on the Terrain channel; reads there answer 0. Clearing a cell that held a value tells the
// landscape (EffectDirtyChunksAround); clearing everything tells it around every chunk dropped.
//
// Application thread only.
#pragma once
#include <cstdint>

enum DataChunkLayer : int32_t {
  LAYER_SEA = 0,        // 1.0 where the column is at or below the water level
  LAYER_BEAUTY = 1,     // beautified land, 0..1
  LAYER_BLIGHT = 2,     // blight from mining, scorching, sculpting and the map's own data
  LAYER_SWAMP = 3,      // blight laid by swamps
  LAYER_INFLUENCE = 4,  // the players' influence, 1.0 at full strength
  LAYER_GEMS = 5,       // buried gems; a plot needs 0 here
};
constexpr int DATA_CHUNK_LAYERS = 6;
constexpr int DATA_CHUNK_SIDE = 32;          // cells along a chunk's side
constexpr int DATA_CHUNK_BYTES = 1024;       // one byte a cell
constexpr int DATA_CHUNK_GRID_SIDE = 32;     // chunks along the map's side
constexpr int DATA_CHUNK_COUNT = 1024;       // chunks a layer
constexpr int DATA_CHUNK_MAP_SIDE = 1024;    // cells along the map's side
constexpr float DATA_CHUNK_STEP = 0.0078125f;  // the value of one byte step, 1/128

// The cell's byte offset inside its chunk: the Morton interleave of the offsets (each 0..31),
// bits of x on the even positions and bits of y on the odd ones.
uint32_t DataChunkCellIndex(uint32_t x, uint32_t y);

// The cell's value; 0 where the chunk is absent, outside the map or on a layer that does not exist.
float DataChunkGet(int32_t layer, int32_t x, int32_t y);
// Stores the value, making the chunk (zero-filled) on its first write. A chunk that cannot be
// made is reported and the write dropped.
void DataChunkSet(int32_t layer, int32_t x, int32_t y, float value);
// Sets a cell that holds a value to 0 and tells the landscape around it; a cell already 0, or in
// an absent chunk, changes nothing and tells nobody. Never frees a chunk.
void DataChunkClear(int32_t layer, int32_t x, int32_t y);
// The larger of the two blight layers (the mining and the swamp one); on a tie the first.
float GetLandBlight(int32_t x, int32_t y);
// The sum of the rectangle's values, row by row; cells outside the map add 0.
float DataChunkSumRect(int32_t layer, int32_t x0, int32_t y0, int32_t w, int32_t h);

// Chooses the cells a fill may touch.
using DataChunkPredicate = bool (*)(int32_t x, int32_t y);
// DataChunkSet on every accepted cell of the rectangle, rows outer, cells inner.
void DataChunkFillRectIf(int32_t layer, int32_t x0, int32_t y0, int32_t w, int32_t h, DataChunkPredicate accept,
                         float value);
void DataChunkFillRect(int32_t layer, int32_t x0, int32_t y0, int32_t w, int32_t h, float value);
// Raises every accepted cell at squared distance d2 < r * r from the centre to value * d2 / (r * r)
// where it is lower: 0 at the centre, nearly the value at the rim. The part of the circle that
// lies on the map is painted, whatever lies off it.
void DataChunkFillCircleIf(int32_t layer, int32_t cx, int32_t cy, int32_t r, DataChunkPredicate accept, float value);
void DataChunkFillCircle(int32_t layer, int32_t cx, int32_t cy, int32_t r, float value);
// DataChunkClear on every cell of the rectangle, rows outer; each cleared cell tells on its own.
void DataChunkClearRect(int32_t layer, int32_t x0, int32_t y0, int32_t w, int32_t h);
// Frees every chunk of every layer; for each chunk dropped the landscape is told around its four
// corners. A level does this before it lays down its own data.
void DataChunkClearAll();

// ---- what the save file keeps --------------------------------------------------------------
// The chunk at (layer, chunk index) as its 1,024 stored bytes, or null when it is absent.
const uint8_t* DataChunkBytes(int32_t layer, int32_t chunk);
// Puts 1,024 stored bytes into the chunk at (layer, chunk index), making it when absent. False
// (with a report) for a layer or index out of range or when no memory is left for the chunk.
bool DataChunkRestore(int32_t layer, int32_t chunk, const uint8_t* bytes);
