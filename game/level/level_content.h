// The level's content: the objects its tables list (trees, rocks, a wolf, buried treasure), trees
// and rocks scattered over the land from the voxel map's density layers, the temples of the
// temple table, and the grids the plots are built from, kept in step with the land: the dirty
// marks of the plot grid, the flat-land bitmap, the swamp bitmap and the free-square map; trees
// and rocks react to the ground moving under them.
//
// The scatter draws every choice from hash randoms keyed by the cell, so a cell always yields the
// same tree or rock: an area cleared and scattered again (the map editor, streamed terrain) comes
// back as it was.
//
// Application thread only.
#pragma once
#include <cstdint>

#include "frame/svc_level.h"

// ---- name hashes of the level's tables ----
// The temple kinds' hashes and TempleKindOfHash are the world tunables' (frame/world_tunables.h).
constexpr int SCENERY_TEMPLE_KINDS = 16;
constexpr int SCENERY_CODE_COUNT = 17;  // tree1..5, rock1..7, wolf1, treasure1..4
constexpr int SCENERY_HASH_COUNT = SCENERY_TEMPLE_KINDS + SCENERY_CODE_COUNT;
constexpr int SCENERY_TREE_CODES = 5;
constexpr int SCENERY_ROCK_CODE_END = 12;  // codes 5..11 are rocks
constexpr int SCENERY_WOLF_CODE = 12;
constexpr int SCENERY_TREASURE_CODE = 13;  // 13..16
// The name hashes (QxStringHash) the "Type" cells of the level's tables are compared with:
// entries 0..15 the temple kinds (kind = index), 16..32 the scenery codes (code = index - 16).
extern const uint32_t SceneryCodeHashes[SCENERY_HASH_COUNT];
// The scenery code (0..16) of a name hash, -1 when none matches.
int32_t SceneryCodeOfHash(uint32_t hash);

// ---- tree-and-rock types ----
constexpr int32_t TREE_TYPES = 15;  // 0..14 trees (kind + 5 x altitude band), 15..21 rocks
constexpr int32_t ROCK_TYPE_FIRST = 15;
constexpr int32_t ROCK_TYPE_END = 22;
constexpr float MODEL_SCALE = 0.003f;
constexpr float SCENERY_MIN_HEIGHT = 5.7000003f;  // a centre this low (map units) gets nothing

// ---- the grids over the map ----
constexpr int PLOT_GRID_SIDE = 32;   // plot-grid cells along a side
constexpr int PLOT_CELL_SIDE = 32;   // map cells along a plot-grid cell
constexpr int FREE_SQUARE_MAX = 16;  // the largest side the free-square map records
constexpr int ROCK_RAISE_SLOTS = 12;

struct LevelGrids {
  uint32_t plotDirtyMask[PLOT_GRID_SIDE];  // bit cx of word cy
  uint32_t* flatLand;                      // occupancy layout: bit x mod 32 of word y x 32 + x / 32
  uint32_t* swamp;                         // same layout; swamps set it
  int32_t* freeSquare;                     // y x 1,024 + x
};
// The grids; they live for the whole run.
LevelGrids& GetLevelGrids();

// MarkPlotGridDirty is frame/svc_level.h's, as the land below calls it.
void MarkAllPlotGridDirty();
bool IsPlotGridCellDirty(int32_t cx, int32_t cy);
// The plots' rebuild takes the marks once it has rebuilt their cells.
void ClearPlotGridDirtyMask();
bool IsFlatLand(int32_t x, int32_t y);
bool IsSwampCell(int32_t x, int32_t y);
void SetSwampCell(int32_t x, int32_t y, bool on);
int32_t GetFreeSquare(int32_t x, int32_t y);
// Zeroes the dirty mask and the three bitmaps' contents (the level start).
void ClearLevelGrids();

// The upkeep over the dirty plot-grid cells (the plots are rebuilt after it, which clears them).
void UpdateFlatLandBitmap();
void UpdateFreeSquareMap();
void SettleTreesRocksInDirtyCells();

// ---- placement ----
void PlaceInitialMapObjects();
// Trees and rocks over the cells x0..x1-1, y0..y1-1.
void PlaceScenery(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1);
void ClearSceneryInRect(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1);
// Creates the temples the temple table lists and updates the ones standing; the home world only.
void SyncTemplesWithLevelData();
// The row marked "To Be Hit" makes its tree or rock the followers' marked target:
// G->rememberedTreeNode, which the save keeps.
