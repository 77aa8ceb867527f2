// The plot grid's dirty marks and the grids rebuilt from them: flat land, the free-square map and
// the trees and rocks on changed ground.
#include <cstring>

#include "frame/game_reset.h"
#include "frame/svc_render.h"
#include "render/landscape_heights.h"
#include "frame/world.h"
#include "level/level_content.h"
#include "terrain/voxel_map.h"

namespace {

// One bit per map cell, with OCCUPANCY_ROW_WORDS words to a row, the layout freeWord needs to
// combine these bitmaps with G->occupancyBitmap word by word.
constexpr int kBitmapWords = MAP_CELL_SIDE * OCCUPANCY_ROW_WORDS;
uint32_t gFlatLand[kBitmapWords];
uint32_t gSwamp[kBitmapWords];
int32_t gFreeSquare[MAP_CELL_SIDE * MAP_CELL_SIDE];
LevelGrids g_grids{{}, gFlatLand, gSwamp, gFreeSquare};

void resetGrids() { ClearLevelGrids(); }
GAME_RESET_HOOK(LevelGrids, resetGrids);

// No bounds check here, so callers test onMap first. Cell x = 37 is bit 5 of the row's word 1.
bool bitAt(const uint32_t* bitmap, int32_t x, int32_t y) {
  return (bitmap[y * OCCUPANCY_ROW_WORDS + (x >> 5)] >> (x & 31)) & 1u;
}
void setBit(uint32_t* bitmap, int32_t x, int32_t y, bool on) {
  uint32_t& word = bitmap[y * OCCUPANCY_ROW_WORDS + (x >> 5)];
  const uint32_t bit = 1u << (x & 31);
  word = on ? word | bit : word & ~bit;
}
bool onMap(int32_t x, int32_t y) { return x >= 0 && y >= 0 && x < MAP_CELL_SIDE && y < MAP_CELL_SIDE; }

// Runs f(cx, cy) for every dirty plot-grid cell.
template <typename F>
void forEachDirtyCell(F f) {
  // The walk leaves the marks set, so the three upkeep passes can each cover the same cells;
  // ClearPlotGridDirtyMask drops them afterwards.
  for (int32_t cy = 0; cy < PLOT_GRID_SIDE; ++cy)
    for (int32_t cx = 0; cx < PLOT_GRID_SIDE; ++cx)
      if ((g_grids.plotDirtyMask[cy] >> cx) & 1u) f(cx, cy);
}

// The free cells of 32 map cells of a row from x0, as bits: flat, not swamp, not occupied.
uint32_t freeWord(int32_t x0, int32_t y) {
  // x0 must be a multiple of 32, or the word would not begin at that cell.
  const int word = y * OCCUPANCY_ROW_WORDS + (x0 >> 5);
  return gFlatLand[word] & ~gSwamp[word] & ~G->occupancyBitmap[word];
}

// The land under a tree or rock in map units.
float groundUnder(const TreeRock& t) { return GetLandHeightBilinear(t.x, t.y) * TERRAIN_LEVEL_HEIGHT; }

// The rock's gliding entry: its own, a free one, or, with all taken, the first slot's.
void startRockRaise(TreeRock& rock) {
  const auto index = static_cast<uint16_t>(G->treeRocks.IndexOf(&rock));
  ObjectPool<TreeSettle>& list = G->treeSettling;
  TreeSettle* entry = nullptr;
  // A rock that is already gliding keeps its one entry, which is restarted from the rock's present
  // height.
  for (TreeSettle* s = list.First(); s && !entry; s = list.Next(s))
    if (s->treeRock == index) entry = s;
  if (!entry && list.activeCount < ROCK_RAISE_SLOTS) entry = list.Allocate();
  // Whichever rock held the first slot loses its entry to this one.
  if (!entry) entry = &list.nodes[0];
  entry->treeRock = index;
  entry->startHeight = rock.z;
  entry->timer = 0.0f;
}

}  // namespace

LevelGrids& GetLevelGrids() { return g_grids; }

// Only the contents are zeroed; the pointers in g_grids stay. With the marks gone too, nothing is
// rebuilt until cells are marked again.
void ClearLevelGrids() {
  std::memset(g_grids.plotDirtyMask, 0, sizeof g_grids.plotDirtyMask);
  std::memset(gFlatLand, 0, sizeof gFlatLand);
  std::memset(gSwamp, 0, sizeof gSwamp);
  std::memset(gFreeSquare, 0, sizeof gFreeSquare);
}

// Marks the cell's block and its neighbours, because flatness reads the next column and row, and a
// free square can reach into the blocks to the right and below. Map cell (40, 10) lies in block
// (1, 0), so blocks 0..2 of rows 0 and 1 are marked.
void MarkPlotGridDirty(int32_t x, int32_t y) {
  if (!onMap(x, y)) return;
  const int32_t cx = x / PLOT_CELL_SIDE;
  const int32_t cy = y / PLOT_CELL_SIDE;
  for (int32_t row = cy - 1; row <= cy + 1; ++row) {
    if (row < 0 || row >= PLOT_GRID_SIDE) continue;
    for (int32_t col = cx - 1; col <= cx + 1; ++col)
      if (col >= 0 && col < PLOT_GRID_SIDE) g_grids.plotDirtyMask[row] |= 1u << col;
  }
}

void MarkAllPlotGridDirty() {
  // A full word is right only while PLOT_GRID_SIDE is 32, one bit per column.
  for (uint32_t& word : g_grids.plotDirtyMask) word = 0xFFFFFFFFu;
}

void ClearPlotGridDirtyMask() { std::memset(g_grids.plotDirtyMask, 0, sizeof g_grids.plotDirtyMask); }

bool IsPlotGridCellDirty(int32_t cx, int32_t cy) {
  if (cx < 0 || cy < 0 || cx >= PLOT_GRID_SIDE || cy >= PLOT_GRID_SIDE) return false;
  return (g_grids.plotDirtyMask[cy] >> cx) & 1u;
}

bool IsFlatLand(int32_t x, int32_t y) { return onMap(x, y) && bitAt(gFlatLand, x, y); }
bool IsSwampCell(int32_t x, int32_t y) { return onMap(x, y) && bitAt(gSwamp, x, y); }
void SetSwampCell(int32_t x, int32_t y, bool on) {
  if (onMap(x, y)) setBit(gSwamp, x, y, on);
}
int32_t GetFreeSquare(int32_t x, int32_t y) { return onMap(x, y) ? gFreeSquare[y * MAP_CELL_SIDE + x] : 0; }

void UpdateFlatLandBitmap() {
  PauseTerrainStreaming();
  forEachDirtyCell([](int32_t cx, int32_t cy) {
    // The map's last row and column are left out: their far corners would lie off the map.
    for (int32_t y = cy * PLOT_CELL_SIDE; y < (cy + 1) * PLOT_CELL_SIDE && y < MAP_CELL_SIDE - 1; ++y)
      for (int32_t x = cx * PLOT_CELL_SIDE; x < (cx + 1) * PLOT_CELL_SIDE && x < MAP_CELL_SIDE - 1; ++x) {
        const float h = GetVoxelHeight(x, y);
        // The four corner heights must match exactly, and land level with the water does not
        // count.
        const bool flat = h > TERRAIN_WATER_LEVEL && GetVoxelHeight(x + 1, y) == h && GetVoxelHeight(x, y + 1) == h &&
                          GetVoxelHeight(x + 1, y + 1) == h;
        setBit(gFlatLand, x, y, flat);
      }
  });
  ResumeTerrainStreaming();
}

// Gives each cell the side of the largest free square whose lowest-x, lowest-y corner it is, up to
// FREE_SQUARE_MAX. It reads the flat-land bitmap, so UpdateFlatLandBitmap has to run first. In a
// lone 3 x 3 free patch the first cell gets 3, the middle one 2 and the last one 1.
void UpdateFreeSquareMap() {
  if (!G) return;
  forEachDirtyCell([](int32_t cx, int32_t cy) {
    const int32_t x0 = cx * PLOT_CELL_SIDE;
    const int32_t y0 = cy * PLOT_CELL_SIDE;
    for (int32_t y = y0; y < y0 + PLOT_CELL_SIDE; ++y)
      std::memset(&gFreeSquare[y * MAP_CELL_SIDE + x0], 0, PLOT_CELL_SIDE * sizeof(int32_t));
    // The block's rows and the 32 below; the columns to the right in the high half, so that a
    // square may reach past the block's edges.
    uint64_t rows[2 * PLOT_CELL_SIDE] = {};
    // Below the last blocks there is no map; the rows left at zero stop squares at its edge.
    const int32_t rowCount = cy == PLOT_GRID_SIDE - 1 ? PLOT_CELL_SIDE : 2 * PLOT_CELL_SIDE;
    for (int32_t r = 0; r < rowCount; ++r) {
      const uint64_t low = freeWord(x0, y0 + r);
      const uint64_t high = cx == PLOT_GRID_SIDE - 1 ? 0 : freeWord(x0 + PLOT_CELL_SIDE, y0 + r);
      rows[r] = low | (high << 32);
    }
    // The cast keeps only the block's own 32 columns. Each turn handles the lowest set bit and
    // clears it, and larger sides overwrite smaller ones.
    auto write = [&](int32_t side) {
      for (int32_t r = 0; r < PLOT_CELL_SIDE; ++r)
        for (uint32_t bits = static_cast<uint32_t>(rows[r]); bits; bits &= bits - 1)
          gFreeSquare[(y0 + r) * MAP_CELL_SIDE + x0 + __builtin_ctz(bits)] = side;
    };
    write(1);
    for (int32_t side = 2; side <= FREE_SQUARE_MAX; ++side) {
      // A bit survives only if its right neighbour, and then the row below, survived the previous
      // pass. Side 16 looks 15 cells ahead, from column 31 to 46, well inside the 64 bits.
      for (uint64_t& row : rows) row &= row >> 1;
      // Ascending order matters: each row must meet the next one before that one is narrowed in
      // this pass.
      for (int32_t r = 0; r + 1 < 2 * PLOT_CELL_SIDE; ++r) rows[r] &= rows[r + 1];
      write(side);
    }
  });
}

void SettleTreesRocksInDirtyCells() {
  if (!G) return;
  PauseTerrainStreaming();
  forEachDirtyCell([](int32_t cx, int32_t cy) {
    for (int32_t y = cy * PLOT_CELL_SIDE; y < (cy + 1) * PLOT_CELL_SIDE && y < MAP_CELL_SIDE - 1; ++y)
      for (int32_t x = cx * PLOT_CELL_SIDE; x < (cx + 1) * PLOT_CELL_SIDE && x < MAP_CELL_SIDE - 1; ++x) {
        const uint16_t index = G->treeRockIdGrid[y * MAP_CELL_SIDE + x];
        if (index == TREE_ROCK_NONE || index >= G->treeRocks.capacity) continue;
        TreeRock& t = G->treeRocks.nodes[index];
        const float ground = groundUnder(t);
        if (t.type >= TREE_TYPES) {
          // The rock's z is left alone here; the entry records it as the start of the glide.
          if (ground != t.z) startRockRaise(t);
          continue;
        }
        // A tree sinks away while its ground is moved and stands again when the ground returns.
        if (ground == t.z && !t.standing) {
          // A sinking tree keeps its z, so the exact match means the ground is back at the height
          // it stood on.
          t.raised = 0;
          t.standing = 1;
          t.MarkFootprint();
          t.animTimer = 0.0f;
        } else if (ground != t.z && t.standing) {
          // The standing test lets this run once per sinking, so later passes do not restart the
          // timer.
          t.standing = 0;
          t.animTimer = 0.0f;
          t.ClearFootprint();
        }
      }
  });
  ResumeTerrainStreaming();
}
