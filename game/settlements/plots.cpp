// The plot pool's records, the cell map, the per-frame timers, the overlay timer, the surroundings
// and the ratings. The rebuild is plot_rebuild.cpp.
#include "settlements/plots.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "frame/game_reset.h"
#include "frame/seam_recorder.h"
#include "frame/svc_render.h"
#include "frame/svc_settlements.h"
#include "frame/tunables.h"
#include "frame/world.h"
#include "level/level_content.h"
#include "level/level_neighbours.h"
#include "settlements/building.h"
#include "settlements/house_values.h"
#include "settlements/tree_rocks_near.h"
#include "population/disasters.h"
#include "terrain/data_chunk.h"
#include "terrain/voxel_map.h"

// TickPlots caps a plot's hold timer at this value, so a timer equal to it means the plot has been
// held for the full time.
AUTOREG(timeToStartPlotDrag, 0.5f);
AUTOREG(overlayFadeIn, 1.0f);
AUTOREG(overlayStay, 1.0f);
AUTOREG(overlayFadeOut, 1.0f);

namespace {

constexpr int32_t kCells = MAP_CELL_SIDE * MAP_CELL_SIDE;
constexpr float kTransitionRate = 3.05f;
// Scales a byte so that 255 covers a full turn; PlotRotationFromByte then subtracts pi to centre
// the range on zero.
constexpr float kTwoPiOver255 = 0.02463994f;
constexpr float kPi = 3.1415927f;
constexpr float kHalfPi = 1.5707964f;
constexpr float kTerrainStep = 0.3f;

// The cell map is only looked up, never walked, so a flat array of pool indices serves.
std::vector<uint16_t> g_cells;
PlotGridState g_grid;

// Allocates the map on first use and sets the pointer on each call, because a reset replaces the
// whole of g_grid.
void ensureCells() {
  if (g_cells.empty()) g_cells.assign(kCells, static_cast<uint16_t>(PLOT_NONE));
  g_grid.cellMap = g_cells.data();
}

void resetPlotGrid() {
  if (!g_cells.empty()) std::fill(g_cells.begin(), g_cells.end(), static_cast<uint16_t>(PLOT_NONE));
  g_grid = PlotGridState{};
  g_grid.cellMap = g_cells.empty() ? nullptr : g_cells.data();
  // A zeroed state would read as rank 0 already seen; -1 marks that no rebuild has run yet.
  g_grid.rankSeen = -1;
}
GAME_RESET_HOOK(PlotGrid, resetPlotGrid);

bool inMap(int32_t x, int32_t y) { return x >= 0 && y >= 0 && x < MAP_CELL_SIDE && y < MAP_CELL_SIDE; }

// One bit per cell, 32 cells to a word: x = 37 is bit 5 of the row's second word. The coordinates
// are not checked here, so the caller must have tested inMap first.
bool occupied(int32_t x, int32_t y) {
  if (!G || !G->occupancyBitmap) return false;
  return (G->occupancyBitmap[y * OCCUPANCY_ROW_WORDS + (x >> 5)] >> (x & 31)) & 1u;
}

}  // namespace

PlotGridState& GetPlotGrid() {
  ensureCells();
  return g_grid;
}

Plot* PlotAtCell(int32_t x, int32_t y) {
  if (!inMap(x, y) || !G || g_cells.empty()) return nullptr;
  const uint16_t index = g_cells[static_cast<size_t>(y) * MAP_CELL_SIDE + static_cast<size_t>(x)];
  if (index == PLOT_NONE || index >= G->plots.capacity) return nullptr;
  return &G->plots.nodes[index];
}

void ClearPlotCellMap() {
  ensureCells();
  std::fill(g_cells.begin(), g_cells.end(), static_cast<uint16_t>(PLOT_NONE));
}
void ClearPlotMap() {
  SeamNote("ClearPlotMap");
  ClearPlotCellMap();
}

// Whether a plot may use the cell: flat, free of buildings, trees, rocks, swamps and gems, and held
// by no other plot that the player has placed.
bool Plot::IsCellUsable(int32_t cx, int32_t cy) const {
  // The inMap test has to come first, since occupied() indexes the bitmap with whatever it is
  // given.
  if (!inMap(cx, cy) || !IsFlatLand(cx, cy) || occupied(cx, cy) || IsSwampCell(cx, cy)) return false;
  if (DataChunkGet(LAYER_GEMS, cx, cy) > 0.0f) return false;
  const Plot* holder = PlotAtCell(cx, cy);
  // A cell held by another plot still counts as usable while that plot is not locked.
  return !holder || holder == this || !holder->locked;
}

// ---- the record ----

void Plot::GetCentre(float* outX, float* outY) const {
  *outX = x + static_cast<float>(size) / 2.0f;
  *outY = y + static_cast<float>(size) / 2.0f;
}

// Writes this plot's pool index over whatever the cells held before. A plot at x = 10 with size 3
// takes columns 10 to 12; cells beyond the map are skipped.
void Plot::RegisterCells() {
  ensureCells();
  if (!G) return;
  const uint16_t index = static_cast<uint16_t>(G->plots.IndexOf(this));
  const int32_t x0 = static_cast<int32_t>(x), y0 = static_cast<int32_t>(y);
  for (int32_t cy = y0; cy < y0 + size; ++cy)
    for (int32_t cx = x0; cx < x0 + size; ++cx)
      if (inMap(cx, cy)) g_cells[static_cast<size_t>(cy) * MAP_CELL_SIDE + static_cast<size_t>(cx)] = index;
}

// The square is worked out from the current x, y and size, so call this before changing any of
// them, or the old cells keep pointing at this plot.
void Plot::UnregisterCells() {
  if (g_cells.empty() || !G) return;
  const uint16_t index = static_cast<uint16_t>(G->plots.IndexOf(this));
  const int32_t x0 = static_cast<int32_t>(x), y0 = static_cast<int32_t>(y);
  for (int32_t cy = y0; cy < y0 + size; ++cy)
    for (int32_t cx = x0; cx < x0 + size; ++cx) {
      if (!inMap(cx, cy)) continue;
      uint16_t& cell = g_cells[static_cast<size_t>(cy) * MAP_CELL_SIDE + static_cast<size_t>(cx)];
      if (cell == index) cell = static_cast<uint16_t>(PLOT_NONE);
    }
}

void Plot::RemoveEntry() { entry.Remove(); }

// The timer counts down through fade in, stay and fade out. With all three at 1 second, a timer of
// 0.25 is a fade out at alpha 0.25; it becomes 2 + 0.75 = 2.75, where the fade in has that same
// alpha, so the overlay does not jump.
void Plot::RefreshOverlay() {
  const float fi = overlayFadeIn, st = overlayStay, fo = overlayFadeOut;
  float& t = overlayTimer;
  if (t <= 0.0f)
    t = fi + st + fo;
  else if (fo + st <= t)
    return;
  else if (fo <= t)
    t = fo + st;
  else
    t = fo + st + fi * (1.0f - t / fo);  // the fade in resumes at the alpha the fade out reached
}

void Plot::MeasureSurroundings() {
  RefreshOverlay();
  float cxf, cyf;
  GetCentre(&cxf, &cyf);
  const int32_t r = static_cast<int32_t>(HouseBeautyRadiusForSize(size));
  const int32_t cx = static_cast<int32_t>(cxf), cy = static_cast<int32_t>(cyf);
  int32_t counted = 0, beautified = 0, scorched = 0;
  for (int32_t i = -r; i <= r; ++i)
    for (int32_t j = -r; j <= r; ++j) {
      // Keeps the cells strictly inside the circle: a radius of 2 counts the 3 x 3 block round the
      // centre, 9 cells.
      if (i * i + j * j >= r * r) continue;
      ++counted;
      if (DataChunkGet(LAYER_BEAUTY, cx + j, cy + i) > BeautifyThreshold) ++beautified;
      if (GetLandBlight(cx + j, cy + i) > ScorchedThreshold) ++scorched;
    }
  // A row without a beauty radius measures nothing rather than dividing by zero.
  beautifiedFraction = counted ? static_cast<float>(beautified) / static_cast<float>(counted) : 0.0f;
  scorchedFraction = counted ? static_cast<float>(scorched) / static_cast<float>(counted) : 0.0f;
}

void Plot::MeasureTreeRockBeauty() {
  RefreshOverlay();
  // Summed afresh, so this replaces whatever PlotAddTreeRockBeauty has added up since the last
  // measurement.
  treeRockBeauty = 0.0f;
  if (!G) return;
  float cx, cy;
  GetCentre(&cx, &cy);
  const float r = HouseBeautyRadiusForSize(size);
  for (const TreeRock* t : TreeRocksNear(cx, cy, r)) {
    const float dx = t->x - cx, dy = t->y - cy;
    if (dx * dx + dy * dy < r * r) treeRockBeauty += t->type >= 15 ? rockBeautyValue : treeBeautyValue;
  }
}

namespace {
// The thresholds must fall from first to last, because the first one reached decides: index 0
// gives 3, index 5 gives -2, and a value below them all gives -3.
int32_t rate(float v, const float* thresholds) {
  // thresholds from +3 down to -2
  for (int i = 0; i < 6; ++i)
    if (v >= thresholds[i]) return 3 - i;
  return -3;
}
}  // namespace

int32_t Plot::GetSurroundingsRating() const {
  const float v = scorchedFraction * maxScorchedBeautyFactor + beautifiedFraction * maxBeautifyBeautyFactor +
                  treeRockBeauty;
  const float t[6] = {surroundingsBeautyPlus3, surroundingsBeautyPlus2,  surroundingsBeautyPlus1,
                      surroundingsBeautyNone,  surroundingsBeautyMinus1, surroundingsBeautyMinus2};
  return rate(v, t);
}

int32_t Plot::GetHeightRating() const {
  float cx, cy;
  GetCentre(&cx, &cy);
  // The height is compared in whole terrain steps: 1.0 / 0.3 is 3.33, which counts as 3.
  const float h = static_cast<float>(static_cast<int32_t>(GetLandHeight(cx, cy, 0) / kTerrainStep));
  const float t[6] = {beautyHeightPlus3, beautyHeightPlus2,  beautyHeightPlus1,
                      beautyHeightNone,  beautyHeightMinus1, beautyHeightMinus2};
  return rate(h, t);
}

// fmod keeps the sign of its first argument, so the result lies within a quarter turn either side
// of zero. Byte 200 gives 4.928 - 3.142 = 1.786, which folds to about 0.216.
float PlotRotationFromByte(uint8_t v) {
  return std::fmod(static_cast<float>(v) * kTwoPiOver255 - kPi, kHalfPi);
}

// ---- per-frame timers ----

void TickPlots(float dt) {
  if (!G) return;
  Plot* selected = g_grid.selectedPlot;
  if (selected) selected->holdTimer = std::min(selected->holdTimer + dt, timeToStartPlotDrag);
  for (Plot* p = G->plots.First(); p;) {
    if (p != selected && p->holdTimer > 0.0f) p->holdTimer = std::max(p->holdTimer - dt, 0.0f);
    if (p->overlayTimer > 0.0f) p->overlayTimer -= dt;
    // The branches after this one wait for the transition to reach 1, so the previous square stays
    // unchanged while the plot is still moving away from it.
    if (p->transition < 1.0f) {
      p->transition = std::min(p->transition + kTransitionRate * dt, 1.0f);
    } else if (p->size == 0) {
      // Vanished plots wait for their fade to end before their node goes back to the pool.
      p->RemoveEntry();
      // Both pointers are dropped before the node is freed, or they would refer to a node the pool
      // may hand out again. Free gives the next plot, hence no call to Next.
      if (g_grid.selectedPlot == p) g_grid.selectedPlot = nullptr;
      if (G->movingPlot == p) G->movingPlot = nullptr;
      p = G->plots.Free(p);
      continue;
    } else if (p->size != p->prevSize || static_cast<int32_t>(p->x) != p->prevX ||
               static_cast<int32_t>(p->y) != p->prevY) {
      p->RefreshOverlay();
      p->prevSize = p->size;
      p->prevX = static_cast<int32_t>(p->x);
      p->prevY = static_cast<int32_t>(p->y);
      p->prevRotation = p->rotation;
    }
    p = G->plots.Next(p);
  }
}

// The hold timer is left as it is; once the plot is no longer selected, TickPlots runs it down.
Plot* StopMovingPlot() {
  Plot* plot = g_grid.selectedPlot;
  if (plot) plot->dragging = 0;
  g_grid.selectedPlot = nullptr;
  return plot;
}

void ReleasePlot(Plot* plot) {
  if (!plot || !G) return;
  // The cells must be cleared while the plot still has its pool index and its square, as both are
  // needed to find them.
  plot->UnregisterCells();
  MarkPlotGridDirty(static_cast<int32_t>(plot->x), static_cast<int32_t>(plot->y));
  if (g_grid.selectedPlot == plot) g_grid.selectedPlot = nullptr;
  if (G->movingPlot == plot) G->movingPlot = nullptr;
  G->plots.Free(plot);
  plot->RemoveEntry();
}

// ---- what the trees and rocks ask of plots ----

float PlotBeautyRadius(const Plot* plot) { return plot ? HouseBeautyRadiusForSize(plot->size) : 0.0f; }

void PlotAddTreeRockBeauty(Plot* plot, float delta) {
  if (!plot) return;
  // Adjusts the running sum without a new search; a negative delta takes beauty away.
  plot->treeRockBeauty += delta;
  plot->RefreshOverlay();
}

// ---- what the land statistics refresh asks of plots ----

bool PlotCentre(const Plot* plot, float* out) {
  const double index = plot && G ? G->plots.IndexOf(plot) : -1;
  bool scripted;
  // A scripted answer replaces the real one entirely; the two coordinates are asked for only when
  // that answer is true, so on false the caller must not read out.
  if (SeamOverride("PlotCentre", &scripted, index)) {
    if (scripted) SeamOverride("PlotCentre.x", &out[0], index), SeamOverride("PlotCentre.y", &out[1], index);
    return scripted;
  }
  if (!plot) return false;
  plot->GetCentre(&out[0], &out[1]);
  return true;
}

float PlotHouseSize(const Plot* plot) {
  float scripted;
  if (SeamOverride("PlotHouseSize", &scripted, plot && G ? G->plots.IndexOf(plot) : -1)) return scripted;
  return plot ? static_cast<float>(plot->size) : 0.0f;
}

void PlotMeasureSurroundings(Plot* plot) {
  SeamNote("PlotMeasureSurroundings", plot && G ? G->plots.IndexOf(plot) : -1);
  if (!plot) return;
  // Both calls refresh the overlay. The second finds the timer already in its fade in or at the
  // start of its stay, and leaves it alone.
  plot->MeasureSurroundings();
  plot->MeasureTreeRockBeauty();
}
