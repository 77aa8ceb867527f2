// Plots: squares of flat, free land on which followers may found an abode. Nobody places them: the
// rebuild carves the map into non-overlapping squares of whole cells and keeps them in step with
// the land, letting them grow into free land and absorb smaller neighbours, shrinking, shifting or
// dissolving them when their land is spoiled, and creating new ones in free land. Their side lies
// between the smallest base size of the abode ranks in use and the base size of the highest rank
// the player has unlocked. Plots are not saved: they are rebuilt from the land.
//
// Only blocks of 32 x 32 cells marked dirty (MarkPlotGridDirty) are rebuilt, each looking at the
// plots whose corner lies in the 64 x 64 window around it.
//
// Application thread only.
#pragma once
#include <cstdint>

#include "frame/object_pool.h"
#include "frame/svc_world_update.h"
#include "population/spatial_partition.h"

struct Plot {
  PoolLinks links;
  int32_t size;  // side in cells; 0 = vanishing, freed once its transition ends
  float x, y;    // low corner, whole numbers
  float z;       // land height at the corner when it appeared
  float rotation;  // radians, the facing of an abode founded on it
  int32_t prevSize;
  int32_t prevX, prevY;
  float prevRotation;
  float overlayTimer;  // seconds; 0 or less = the overlay is not shown
  float holdTimer;     // seconds held as the selected plot
  int32_t dragging;
  float offsetX, offsetY;  // sub-cell drag offset, -1..1
  float treeRockBeauty;
  float beautifiedFraction;
  float scorchedFraction;
  int32_t locked;  // moved by the player: never grows and is never taken by another plot
  float transition;  // 0..1 from the previous square to the current one
  PartitionEntry entry;  // type plot, at the centre, radius size / 2

  // (x + size / 2, y + size / 2).
  void GetCentre(float* outX, float* outY) const;
  void RegisterCells();
  // Only the cells that map to this plot lose their mapping.
  void UnregisterCells();
  void RemoveEntry();
  void RefreshOverlay();
  void MeasureSurroundings();
  void MeasureTreeRockBeauty();
  int32_t GetSurroundingsRating() const;
  int32_t GetHeightRating() const;
  bool IsCellUsable(int32_t cx, int32_t cy) const;
  bool IsIntact() const;
  bool IsInteriorIntact() const;
  // The four sides: low x (column x - 1), high x (column x + size), high y (row y + size), low y
  // (row y - 1). False at the map's edge.
  bool IsSideFreeLowX() const;
  bool IsSideFreeHighX() const;
  bool IsSideFreeHighY() const;
  bool IsSideFreeLowY() const;
};

constexpr int32_t PLOT_NONE = 0xFFFF;  // a cell of the plot cell map that no plot holds
constexpr int PLOT_WORK_STACK = 512;
constexpr int PLOT_SIDE_LIST = 6;
constexpr int32_t PLOT_MAX_SIZE_LIMIT = 20;

// The plot grid's own state beside G's pools.
struct PlotGridState {
  uint16_t* cellMap;  // pool index per map cell (y x 1,024 + x), PLOT_NONE when none
  Plot* selectedPlot;
  int32_t maxPlotSize;  // the base size of the highest unlocked rank; the smallest is the HUD's MinPlotSize
  int32_t rankSeen;  // the highest unlocked rank at the previous rebuild, -1 before the first
  uint32_t effectFlags;  // bit 0: a new plot has appeared near the camera focus once
};
PlotGridState& GetPlotGrid();

Plot* PlotAtCell(int32_t x, int32_t y);
// Empties the cell map (level start); the pool is left as it is.
void ClearPlotCellMap();
void TickPlots(float dt);
// UpdatePlots: declared once, in frame/svc_world_update.h, for its callers below.
// The plot that was selected, or null.
Plot* StopMovingPlot();
// A plot founded on or built over goes at once: its cells, its block's mark, its node, its entry.
void ReleasePlot(Plot* plot);
// The beauty radius of the plot's size; a tree or rock near it changes its tree-and-rock beauty,
// which shows its overlay again.
float PlotBeautyRadius(const Plot* plot);
void PlotAddTreeRockBeauty(Plot* plot, float delta);
// Plot rotation from the "plotrot" layer byte v.
float PlotRotationFromByte(uint8_t v);
