// The voxel map: the height of every column of the 1,024 x 1,024 map in terrain steps (0.3 map
// units each; the water level is step 19, the highest mountain step 63) and four byte layers of
// per-column content (tree, rock, gem and plot-rotation codes).
//
// The map is 64 x 64 blocks of 16 x 16 columns, stored lazily in one of two forms: a flat block
// keeps a height byte a column (1,280 bytes), a voxel block a 64-bit occupancy mask a column
// (3,072 bytes; only a restored save makes one). The first read of a column in a block that was
// never asked for requests the 128 x 128 streamed chunk holding it, which loads inside the call;
// while streaming is paused nothing is requested and such a column reads 0.
//
// Columns off the map read as height 0 with no content and are never requested or written.
// A height change tells the landscape, the plot grid and, unless it came from the network or
// from streaming, the other players ("Land" update); a write that leaves the height as it was
// tells nobody.
//
// Application thread only.
#pragma once
#include <cstdint>

#include "terrain/vertex_patch.h"

constexpr int TERRAIN_WATER_LEVEL = 19;       // a column of 19 or less is under water
constexpr float TERRAIN_LEVEL_HEIGHT = 0.3f;  // map units a terrain step
constexpr int VOXEL_MAP_SIDE = 1024;          // columns along the map's side
constexpr int VOXEL_BLOCK_SIDE = 16;          // columns along a block's side
constexpr int VOXEL_BLOCK_GRID_SIDE = 64;     // blocks along the map's side
constexpr int VOXEL_BLOCK_COUNT = 4096;
constexpr int VOXEL_BLOCK_COLUMNS = 256;
constexpr int VOXEL_LAYER_COUNT = 4;
constexpr int VOXEL_HEIGHT_MAX = 255;         // a flat block's byte; writers keep heights to 63
constexpr int STREAMED_CHUNK_SIDE = 128;      // columns along a streamed chunk's side

enum VoxelBlockState : int32_t {
  BLOCK_ABSENT = 0,     // never requested
  BLOCK_REQUESTED = 1,  // asked of streaming, no data arrived; reads as height 0
  BLOCK_EMPTY = 2,      // streaming found no terrain for it; reads as height 0
  BLOCK_VOXEL = 3,
  BLOCK_FLAT = 4,
};

enum VoxelLayer : int32_t {
  VOXEL_TREE = 0,     // tree density ("tree")
  VOXEL_ROCK = 1,     // rock density ("rock")
  VOXEL_GEM = 2,      // gem height 1..62, or 128 + blight x 127 ("gem")
  VOXEL_PLOTROT = 3,  // plot rotation ("plotrot")
};

// The stored forms of a block; columns in row-major order inside the block.
struct VoxelBlock {
  uint64_t masks[VOXEL_BLOCK_COLUMNS];  // bit k: the voxel between steps k and k + 1 is solid
  uint8_t layers[VOXEL_LAYER_COUNT][VOXEL_BLOCK_COLUMNS];
};
struct FlatBlock {
  uint8_t heights[VOXEL_BLOCK_COLUMNS];
  uint8_t layers[VOXEL_LAYER_COUNT][VOXEL_BLOCK_COLUMNS];
};
static_assert(sizeof(VoxelBlock) == 3072 && sizeof(FlatBlock) == 1280);

// The height of a column mask: the step above its highest solid voxel, modulo 64.
uint32_t ColumnMaskHeight(uint64_t mask);

// ---- reading ----------------------------------------------------------------------------------
// The column's height; an absent block is requested first.
float GetVoxelHeight(int32_t x, int32_t y);
// Heights of rows y0..y0+h-1 and columns x0..x0+w-1 into out[row x stride + column], as
// GetVoxelHeight gives them (requests included).
void ReadHeights(float* out, int32_t stride, int32_t x0, int32_t y0, int32_t w, int32_t h);
// The same walk, 1.0 where the column is solid at the level (the band between level - 1 and
// level) and 0.0 elsewhere. On a flat block a column is solid at every level up to its height
// (level 0 included); on a voxel block level 0 is never solid.
void ReadOccupancy(float* out, int32_t stride, int32_t x0, int32_t y0, int32_t w, int32_t h, int32_t level);
// ReadOccupancy, then the land still moving under the registered patches drawn over it: the moved
// fraction in out and a fade in fadeOut (same layout) for every cell a patch has moved at the level.
void ReadPatchedOccupancy(float* out, int32_t stride, int32_t x0, int32_t y0, int32_t w, int32_t h, int32_t level,
                          float* fadeOut);
// The height of the moving land where a registered patch holds the column, else GetVoxelHeight.
float GetVoxelHeightPatched(int32_t x, int32_t y);
// Where the moving land is going, else GetVoxelHeight.
float GetVoxelTargetHeight(int32_t x, int32_t y);
// Over the registered patches, the newest (largest stamp; on a tie the first) that has moved the
// vertex: its current height (level is always -1, any level) or its held target.
bool TryGetPatchedHeight(int32_t x, int32_t y, float* out, int32_t level = -1);
bool TryGetPatchedTarget(int32_t x, int32_t y, float* out);
// Over the ten tools' patches: the height the vertex had before the sculpt that holds it (a
// vertex moved back to no difference still answers, behind any patch that still moves it).
bool TryGetPatchOriginalHeight(int32_t x, int32_t y, float* out);

// True when the block is empty or holds data; never requests.
bool IsVoxelBlockLoaded(int32_t x, int32_t y);
// The block's first byte layer (each layer 256 bytes), null unless it holds data. Never requests.
uint8_t* GetBlockLayers(int32_t x, int32_t y);
// The column's byte in a layer 0..3; null (or 0, or no write) without data or for another layer.
uint8_t* GetVoxelLayerPtr(int32_t layer, int32_t x, int32_t y);
uint8_t GetVoxelLayerValue(int32_t layer, int32_t x, int32_t y);
void SetVoxelLayerValue(int32_t layer, int32_t x, int32_t y, uint8_t value);
// True when gems lie at level..level + 2 in the column (its gem byte) and the gem layer of the
// data-chunk grid holds some there; keeps sculpting from cutting into gems.
bool IsGemAtLevel(int32_t x, int32_t y, int32_t level);
// Whether the column sits in a plateau of equal height of at most limit + 1 columns that has no
// lower (pit) or higher (peak) neighbour on the map.
bool IsSmallPit(int32_t x, int32_t y, int32_t limit);
bool IsSmallPeak(int32_t x, int32_t y, int32_t limit);

// ---- writing ----------------------------------------------------------------------------------
// Each returns whether the column's height changed (nothing happens when it would not). A height
// outside 0..255 or a column off the map is refused with a log line. On a voxel block a write
// only adds solid voxels, so a lower height leaves the column as it was.
// A sculpt: the landscape around the column, the plot grid and the other players are told.
bool SetVoxelHeight(int32_t x, int32_t y, int32_t height);
// The same, telling only the landscape chunk holding the column.
bool SetColumnHeight(int32_t x, int32_t y, int32_t height);
// A change another player made: landscape chunk and plot grid, nothing sent back.
bool ApplyRemoteColumnHeight(int32_t x, int32_t y, int32_t height);
// A column streamed in: written as it stands without a request, landscape chunk and plot grid
// told, nothing sent. True when written.
bool SetStreamedColumnHeight(int32_t x, int32_t y, int32_t height);
// Copies (or zeroes) one byte layer over a region of whole blocks (x0, y0, w and h multiples of
// 16), block by block where a block holds data; src holds rows of w bytes. Never requests.
void WriteVoxelLayerRegion(int32_t layer, int32_t x0, int32_t y0, const uint8_t* src, int32_t w, int32_t h);
void ClearVoxelLayerRegion(int32_t layer, int32_t x0, int32_t y0, int32_t w, int32_t h);

// ---- streaming control -------------------------------------------------------------------------
// Callers pair them around work that must not load chunks (navigation rebuilds, placement, the
// streamer itself).
void PauseTerrainStreaming();
void ResumeTerrainStreaming();
// Streaming found no terrain for the column's chunk: its block becomes empty (requested first
// when it was never asked for and streaming runs).
void MarkBlockEmpty(int32_t x, int32_t y);
// The patches that moving land is read from (the sculpting tools register their ten).
void SetAdjustmentPatches(VertexAdjustmentPatch* patches, int32_t count);
// Every block back to never requested and released.
void ResetVoxelMap();

// ---- what the save file keeps ------------------------------------------------------------------
// The block's state (BLOCK_ABSENT for an index off the map) and its data when it holds some.
int32_t GetVoxelBlockState(int32_t block);
const VoxelBlock* GetVoxelBlockData(int32_t block);
const FlatBlock* GetFlatBlockData(int32_t block);
// Puts a saved block into a block that holds no data yet. False (with a report) for an index off
// the map, a block that already holds data, or no memory.
bool RestoreVoxelBlock(int32_t block, const VoxelBlock& data);
bool RestoreFlatBlock(int32_t block, const FlatBlock& data);
// A saved block that streaming had found without terrain: empty, and never requested again.
bool RestoreEmptyBlock(int32_t block);
