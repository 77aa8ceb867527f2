// The plot rebuild: for each dirty 32 x 32 block, the plots whose corner lies in the 64 x 64 window
// around it grow into free land (absorbing smaller neighbours), are repaired where their land was
// spoiled, or vanish; then new plots are carved from what is left, largest first.
//
// Every cell keeps at most one plot: a plot takes cells only from plots it has listed along the
// side or corner it grows or shifts into, and every plot it took from is examined again in the same
// rebuild, so no plot is left believing it holds cells that now map to another.
#include <algorithm>
#include <cstring>

#include "frame/game_log.h"
#include "frame/seam_recorder.h"
#include "frame/svc_multiplayer.h"
#include "frame/svc_online.h"
#include "frame/svc_render.h"
#include "frame/world.h"
#include "hud/hud_manager.h"
#include "level/level_content.h"
#include "render/landscape_heights.h"
#include "render/sound.h"
#include "settlements/plots.h"
#include "settlements/house_values.h"
#include "population/disasters.h"
#include "terrain/data_chunk.h"
#include "terrain/voxel_map.h"

namespace {

constexpr uint32_t kSizeParameter = 0x4F7BE98Cu;
constexpr uint32_t kGrowSound = 0x9BC07E98u;
constexpr uint32_t kVanishSound = 0xC54BB728u;
constexpr uint32_t kAppearSound = 0x31905B87u;
constexpr uint32_t kFirstNearFocusSound = 0x505DABDAu;
constexpr int32_t kSoundCategory = 3;
constexpr int32_t kPartitionPlot = 7;
constexpr int32_t kWonderPlot = 0;
constexpr int32_t kBlock = PLOT_CELL_SIDE;

bool inMap(int32_t x, int32_t y) { return x >= 0 && y >= 0 && x < MAP_CELL_SIDE && y < MAP_CELL_SIDE; }

int32_t px(const Plot* p) { return static_cast<int32_t>(p->x); }
int32_t py(const Plot* p) { return static_cast<int32_t>(p->y); }

void postAt(const Plot* p, uint32_t event) {
  const float at[3] = {p->x, p->y, p->z};
  SoundPostEvent(event, at, kSoundCategory, SoundNextOneShotObject(), 0);
}

void moveEntry(Plot* p) {
  float cx, cy;
  p->GetCentre(&cx, &cy);
  p->entry.MoveAndResize(cx, cy, static_cast<float>(p->size) / 2.0f);
}

// The work stack of one block; pushes past its capacity are refused (the plot waits for the next
// rebuild of its block, which its changed cells have marked).
struct WorkStack {
  Plot* items[PLOT_WORK_STACK];
  int32_t count = 0;
  bool overflowed = false;
  bool Contains(const Plot* p) const { return std::find(items, items + count, p) != items + count; }
  void Push(Plot* p) {
    if (count < PLOT_WORK_STACK)
      items[count++] = p;
    else
      overflowed = true;
  }
  void PushIfAbsent(Plot* p) {
    if (!Contains(p)) Push(p);
  }
};

// The plots met along one side, at most PLOT_SIDE_LIST of them.
struct SideList {
  Plot* items[PLOT_SIDE_LIST];
  int32_t count = 0;
};

enum Side { LOW_X, HIGH_X, HIGH_Y, LOW_Y };

// The k-th cell of a side of p, and the cell past q's extent along that side.
void sideCell(const Plot* p, Side side, int32_t k, int32_t* cx, int32_t* cy) {
  switch (side) {
    case LOW_X: *cx = px(p) - 1; *cy = py(p) + k; break;
    case HIGH_X: *cx = px(p) + p->size; *cy = py(p) + k; break;
    case HIGH_Y: *cx = px(p) + k; *cy = py(p) + p->size; break;
    case LOW_Y: *cx = px(p) + k; *cy = py(p) - 1; break;
  }
}
int32_t pastExtent(const Plot* p, const Plot* q, Side side) {
  if (side == LOW_X || side == HIGH_X) return py(q) + q->size - py(p);
  return px(q) + q->size - px(p);
}

bool sideFree(const Plot* p, Side side) {
  switch (side) {
    case LOW_X: return p->IsSideFreeLowX();
    case HIGH_X: return p->IsSideFreeHighX();
    case HIGH_Y: return p->IsSideFreeHighY();
    case LOW_Y: return p->IsSideFreeLowY();
  }
  return false;
}

// A side p may take: free, and every plot along it one that p may absorb. growing: the rules of a
// growth (a larger neighbour stops it unless p is selected); otherwise those of a repair (only
// strictly smaller neighbours).
bool sideCheck(const Plot* p, Side side, bool growing, SideList* list) {
  list->count = 0;
  const Plot* selected = GetPlotGrid().selectedPlot;
  if (!growing && p == selected) return true;
  if (!sideFree(p, side)) return false;
  for (int32_t k = 0; k < p->size;) {
    int32_t cx, cy;
    sideCell(p, side, k, &cx, &cy);
    Plot* q = PlotAtCell(cx, cy);
    if (!q) {
      ++k;
      continue;
    }
    if (q == selected || q->locked) return false;
    if (growing ? (q->size > p->size && p != selected) : (q->size >= p->size)) return false;
    if (list->count == PLOT_SIDE_LIST) return false;  // too crowded a side to take in one step
    list->items[list->count++] = q;
    k = std::max(k + 1, pastExtent(p, q, side));
  }
  return true;
}

// A corner cell for a growth; the plot whose square ends exactly at the corner is recorded.
bool cornerCheck(const Plot* p, int32_t cx, int32_t cy, int32_t qxEnd, int32_t qyEnd, bool endIsLowX, bool endIsLowY,
                 Plot** cornerPlot) {
  *cornerPlot = nullptr;
  if (!inMap(cx, cy) || !p->IsCellUsable(cx, cy)) return false;
  Plot* q = PlotAtCell(cx, cy);
  if (!q) return true;
  const Plot* selected = GetPlotGrid().selectedPlot;
  if ((q->size > p->size && p != selected) || q == selected || q->locked) return false;
  // The far corner of q is the corner cell: q lies wholly beyond the corner.
  const bool xTouch = endIsLowX ? px(q) == qxEnd : px(q) + q->size == qxEnd;
  const bool yTouch = endIsLowY ? py(q) == qyEnd : py(q) + q->size == qyEnd;
  if (xTouch && yTouch) *cornerPlot = q;
  return true;
}

// An edge or corner cell that a repair may keep.
bool cellKept(const Plot* p, int32_t cx, int32_t cy) {
  if (!inMap(cx, cy) || !IsFlatLand(cx, cy)) return false;
  const Plot* q = PlotAtCell(cx, cy);
  if (!q) return true;
  const Plot* selected = GetPlotGrid().selectedPlot;
  return (q == p || q->size < p->size || p == selected) && q != selected && !q->locked;
}

bool edgeKept(const Plot* p, int32_t x0, int32_t y0, int32_t dx, int32_t dy) {
  for (int32_t k = 1; k < p->size - 1; ++k)
    if (!cellKept(p, x0 + k * dx, y0 + k * dy)) return false;
  return true;
}

void vanish(Plot* p) {
  p->UnregisterCells();
  p->transition = 0.0f;
  p->prevSize = p->size;
  p->prevRotation = p->rotation;
  p->size = 0;
}

// Maps the square to p; every plot that loses a cell to it is examined again in this rebuild.
void registerTaking(Plot* p, WorkStack* stack) {
  const int32_t x0 = px(p), y0 = py(p);
  for (int32_t cy = y0; cy < y0 + p->size; ++cy)
    for (int32_t cx = x0; cx < x0 + p->size; ++cx) {
      Plot* q = PlotAtCell(cx, cy);
      if (q && q != p) stack->PushIfAbsent(q);
    }
  p->RegisterCells();
}

void grow(Plot* p, WorkStack* stack) {
  const int32_t x = px(p), y = py(p), s = p->size;
  SideList lx, hx, hy, ly;
  const bool LX = sideCheck(p, LOW_X, true, &lx);
  const bool HX = sideCheck(p, HIGH_X, true, &hx);
  const bool HY = sideCheck(p, HIGH_Y, true, &hy);
  const bool LY = sideCheck(p, LOW_Y, true, &ly);
  Plot* corner = nullptr;
  // Corners: C1 (x - 1, y + s), C2 (x + s, y + s), C3 (x - 1, y - 1), C4 (x + s, y - 1).
  const bool C1 = LX && HY && cornerCheck(p, x - 1, y + s, x, y + s, false, true, &corner);
  const bool C2 = HX && HY && cornerCheck(p, x + s, y + s, x + s, y + s, true, true, &corner);
  const bool C3 = LX && LY && cornerCheck(p, x - 1, y - 1, x, y, false, false, &corner);
  const bool C4 = HX && LY && cornerCheck(p, x + s, y - 1, x + s, y, true, false, &corner);
  const int32_t maxSize = GetPlotGrid().maxPlotSize;

  // The lists and corner plots only decide whether p may grow; whoever loses a cell to it is
  // found cell by cell when it registers.
  if (LX && C1 && HY && C2 && HX && C4 && LY && C3 && s < maxSize - 1) {
    p->x -= 1.0f;
    p->y -= 1.0f;
    p->size += 2;
  } else if (LX && C1 && HY && s < maxSize) {
    p->x -= 1.0f;
    p->size += 1;
  } else if (HY && C2 && HX && s < maxSize) {
    p->size += 1;
  } else if (HX && C4 && LY && s < maxSize) {
    p->y -= 1.0f;
    p->size += 1;
  } else if (LY && C3 && LX && s < maxSize) {
    p->x -= 1.0f;
    p->y -= 1.0f;
    p->size += 1;
  } else {
    return;
  }
  registerTaking(p, stack);
  stack->Push(p);
  SoundSetParameter(kSizeParameter, static_cast<float>(p->size), -1);
  postAt(p, kGrowSound);
  p->transition = 0.0f;
  moveEntry(p);
}

void repair(Plot* p, WorkStack* stack) {
  if (!p->IsInteriorIntact()) {
    vanish(p);
    return;
  }
  LogPrint(LOG_PLOT, "Found a plot that had something on its edge.");
  const int32_t x = px(p), y = py(p), s = p->size;
  const bool ELX = edgeKept(p, x, y, 0, 1);
  const bool EHX = edgeKept(p, x + s - 1, y, 0, 1);
  const bool EHY = edgeKept(p, x, y + s - 1, 1, 0);
  const bool ELY = edgeKept(p, x, y, 1, 0);
  const bool K00 = cellKept(p, x, y);
  const bool K10 = cellKept(p, x + s - 1, y);
  const bool K01 = cellKept(p, x, y + s - 1);
  const bool K11 = cellKept(p, x + s - 1, y + s - 1);
  SideList slx, shx, shy, sly;
  const bool SLX = sideCheck(p, LOW_X, false, &slx);
  const bool SHX = sideCheck(p, HIGH_X, false, &shx);
  const bool SHY = sideCheck(p, HIGH_Y, false, &shy);
  const bool SLY = sideCheck(p, LOW_Y, false, &sly);

  p->UnregisterCells();
  p->transition = 0.0f;
  bool ruled = true;
  if ((!EHY && !ELY) || (!ELX && !EHX)) {
    p->x += 1.0f, p->y += 1.0f, p->size -= 2;
  } else if (!(EHY && K01 && K11) && SLY && ELX && K00 && ELY && K10 && EHX) {
    p->y -= 1.0f;
  } else if (!(ELY && K00 && K10) && SHY && ELX && K01 && EHY && K11 && EHX) {
    p->y += 1.0f;
  } else if (!(ELX && K00 && K01) && SHX && EHY && K11 && EHX && K10 && ELY) {
    p->x += 1.0f;
  } else if (!(EHX && K10 && K11) && SLX && EHY && K01 && ELX && K00 && ELY) {
    p->x -= 1.0f;
  } else if (!K00 && !SHY && !SHX) {
    p->x += 1.0f, p->y += 1.0f, p->size -= 1;
  } else if (!K10 && !SLX && !SHY) {
    p->y += 1.0f, p->size -= 1;
  } else if (!K01 && !SLY && !SHX) {
    p->x += 1.0f, p->size -= 1;
  } else if (!K11 && !SLX && !SLY) {
    p->size -= 1;
  } else if (!EHY && !SLY) {
    p->size -= 1;
  } else if (!ELY && !SHY) {
    p->y += 1.0f, p->size -= 1;
  } else if (!EHX && !SLX) {
    p->size -= 1;
  } else if (!ELX && !SHX) {
    p->x += 1.0f, p->size -= 1;
  } else {
    ruled = false;
    p->size = 0;
  }
  if (ruled) {
    moveEntry(p);
    p->locked = 0;
  }
  if (p->size < MinPlotSize) {
    SoundSetParameter(kSizeParameter, static_cast<float>(p->size), -1);
    postAt(p, kVanishSound);
    p->size = 0;
    p->x = static_cast<float>(p->prevX);
    p->y = static_cast<float>(p->prevY);
    p->prevRotation = p->rotation;
    p->transition = 0.0f;
    return;
  }
  registerTaking(p, stack);
  stack->Push(p);
}

bool squareFree(int32_t x, int32_t y, int32_t s) {
  if (!inMap(x, y) || !inMap(x + s - 1, y + s - 1)) return false;
  for (int32_t cy = y; cy < y + s; ++cy)
    for (int32_t cx = x; cx < x + s; ++cx) {
      if (PlotAtCell(cx, cy) || !IsFlatLand(cx, cy) || IsSwampCell(cx, cy)) return false;
      if (G->occupancyBitmap && ((G->occupancyBitmap[cy * OCCUPANCY_ROW_WORDS + (cx >> 5)] >> (cx & 31)) & 1u))
        return false;
      if (DataChunkGet(LAYER_GEMS, cx, cy) > 0.0f) return false;
    }
  return true;
}

// A cell of the window that can still take a plot's corner, with the side of its free square.
struct Candidate {
  int16_t x, y;
  int32_t freeSide;
};

void createPlots(int32_t bx, int32_t by) {
  PlotGridState& grid = GetPlotGrid();
  const int32_t x0 = std::max(bx * kBlock - kBlock, 0), x1 = std::min(bx * kBlock + kBlock, MAP_CELL_SIDE);
  const int32_t y0 = std::max(by * kBlock - kBlock, 0), y1 = std::min(by * kBlock + kBlock, MAP_CELL_SIDE);
  const int32_t smallest = std::max(MinPlotSize, 1);
  // Testing every size at each of the window's 4,096 cells was most of a whole map's rebuild,
  // which every streamed chunk's load asks for. Two facts let the scan skip cells it would refuse:
  // only UpdateFreeSquareMap writes the free squares, before the rebuild; and placing plots only
  // takes cells, so a cell under a plot takes no corner for the rest of the scan. The cells left
  // keep the scan's order, and the tests that placing a plot can change are made for each size.
  static Candidate candidates[4 * kBlock * kBlock];  // kept off the frame's stack
  int32_t count = 0;
  const int32_t* freeSquare = GetLevelGrids().freeSquare;
  for (int32_t y = y0; y < y1; ++y)
    for (int32_t x = x0; x < x1; ++x)
      if (const int32_t side = freeSquare[y * MAP_CELL_SIDE + x]; side >= smallest && !PlotAtCell(x, y))
        candidates[count++] = {static_cast<int16_t>(x), static_cast<int16_t>(y), side};
  for (int32_t s = grid.maxPlotSize; s >= smallest; --s) {
    int32_t kept = 0;
    for (int32_t i = 0; i < count; ++i) {
      const Candidate c = candidates[i];
      const int32_t x = c.x, y = c.y;
      if (PlotAtCell(x, y)) continue;  // taken by a plot placed in this scan
      candidates[kept++] = c;
      if (c.freeSide < s || !IsVoxelBlockLoaded(x, y) || !squareFree(x, y, s)) continue;
      Plot* p = G->plots.Allocate();
      if (!p) continue;
      p->overlayTimer = -1.0f;
      p->x = static_cast<float>(x);
      p->y = static_cast<float>(y);
      p->z = GetLandHeight(p->x, p->y, 0);
      p->dragging = 0;
      p->offsetX = p->offsetY = 0.0f;
      p->locked = 0;
      p->holdTimer = 0.0f;
      SoundSetParameter(kSizeParameter, static_cast<float>(s), -1);
      postAt(p, kAppearSound);
      AddWonderEvent(p->x, p->y, 0.0f, kWonderPlot);
      p->transition = 0.0f;
      p->prevX = x;
      p->prevY = y;
      p->prevSize = 0;
      p->rotation = p->prevRotation = PlotRotationFromByte(GetVoxelLayerValue(VOXEL_PLOTROT, x, y));
      p->size = s;
      p->MeasureSurroundings();
      p->MeasureTreeRockBeauty();
      p->RegisterCells();
      float cx, cy;
      p->GetCentre(&cx, &cy);
      p->entry.Init(p, kPartitionPlot, cx, cy, static_cast<float>(s) / 2.0f);
      if (!(GetPlayerOneTimeFlags() & PLAYER_FLAG_PLOT_EFFECT) && IsNearFocus(p->x, p->y)) {
        SetPlayerOneTimeFlag(PLAYER_FLAG_PLOT_EFFECT);
        postAt(p, kFirstNearFocusSound);
      }
    }
    count = kept;
  }
}

void rebuildBlock(int32_t bx, int32_t by) {
  static WorkStack stack;  // 4 KB of pointers kept off the frame's stack
  stack.count = 0;
  stack.overflowed = false;
  const float lowX = static_cast<float>(bx * kBlock - kBlock), highX = static_cast<float>(bx * kBlock + kBlock);
  const float lowY = static_cast<float>(by * kBlock - kBlock), highY = static_cast<float>(by * kBlock + kBlock);
  for (Plot* p = G->plots.First(); p; p = G->plots.Next(p))
    if (p->size != 0 && lowX < p->x && p->x < highX && lowY < p->y && p->y < highY) stack.Push(p);

  // Every step grows, shrinks, shifts or dissolves a plot, so the work ends; the budget only keeps
  // a pathological window from holding up the frame (the block stays marked for the next one).
  int32_t budget = PLOT_WORK_STACK * 64;
  while (stack.count > 0) {
    if (--budget < 0) {
      stack.overflowed = true;
      break;
    }
    Plot* p = stack.items[--stack.count];
    if (p->size == 0) continue;  // vanished earlier in this rebuild
    if (p->IsIntact()) {
      if (p->locked) continue;
      grow(p, &stack);
    } else {
      repair(p, &stack);
    }
    p->rotation = PlotRotationFromByte(GetVoxelLayerValue(VOXEL_PLOTROT, px(p), py(p)));
  }
  if (MinPlotSize <= GetPlotGrid().maxPlotSize) createPlots(bx, by);
  GetLevelGrids().plotDirtyMask[by] &= ~(1u << bx);
  // Plots refused by a full stack wait for the next frame's rebuild of this block.
  if (stack.overflowed) GetLevelGrids().plotDirtyMask[by] |= 1u << bx;
}

}  // namespace

// ---- the record's tests ----

bool Plot::IsIntact() const {
  const int32_t x0 = px(this), y0 = py(this);
  for (int32_t cy = y0; cy < y0 + size; ++cy)
    for (int32_t cx = x0; cx < x0 + size; ++cx)
      if (PlotAtCell(cx, cy) != this || !IsCellUsable(cx, cy)) return false;
  return true;
}

bool Plot::IsInteriorIntact() const {
  const int32_t x0 = px(this), y0 = py(this);
  for (int32_t cy = y0 + 1; cy < y0 + size - 1; ++cy)
    for (int32_t cx = x0 + 1; cx < x0 + size - 1; ++cx)
      if (PlotAtCell(cx, cy) != this || !IsCellUsable(cx, cy)) return false;
  return true;
}

namespace {
bool lineUsable(const Plot* p, int32_t x0, int32_t y0, int32_t dx, int32_t dy) {
  for (int32_t k = 0; k < p->size; ++k)
    if (!p->IsCellUsable(x0 + k * dx, y0 + k * dy)) return false;
  return true;
}
}  // namespace

bool Plot::IsSideFreeLowX() const { return px(this) > 0 && lineUsable(this, px(this) - 1, py(this), 0, 1); }
bool Plot::IsSideFreeHighX() const {
  return px(this) + size < MAP_CELL_SIDE && lineUsable(this, px(this) + size, py(this), 0, 1);
}
bool Plot::IsSideFreeHighY() const {
  return py(this) + size < MAP_CELL_SIDE && lineUsable(this, px(this), py(this) + size, 1, 0);
}
bool Plot::IsSideFreeLowY() const { return py(this) > 0 && lineUsable(this, px(this), py(this) - 1, 1, 0); }

void UpdatePlots() {
  SeamNote("UpdatePlots");
  if (!G) return;
  PlotGridState& grid = GetPlotGrid();
  const int32_t rank = GetMaxUnlockedRank();
  if (rank != grid.rankSeen) {
    grid.rankSeen = rank;
    MarkAllPlotGridDirty();
  }
  grid.maxPlotSize = HouseBaseSizeForRank(rank);
  LevelGrids& grids = GetLevelGrids();
  for (int32_t by = 0; by < PLOT_GRID_SIDE; ++by)
    for (int32_t bx = 0; bx < PLOT_GRID_SIDE; ++bx)
      if (grids.plotDirtyMask[by] & (1u << bx)) rebuildBlock(bx, by);
}
