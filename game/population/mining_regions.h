// Mining regions: the buried gems of the map (data-chunk layer 5, one cell a map unit) grouped into
// 4-connected regions, each knowing which of its cells lie exposed at the land surface and so can be
// mined now. The mining job picks regions and cells from the list; gem pickups, the level editor,
// land changes from the other player and level start rebuild it whole.
//
// A rebuild leaves every cell buried; the per-frame upkeep brings one region up to date at a time,
// so a fresh list becomes minable region by region over the following frames. Regions are never
// merged or split between rebuilds: a gem layer that changes shape needs a rebuild.
//
// Application thread only.
#pragma once
#include <cstdint>
#include <vector>

struct MiningCell {
  uint16_t x = 0;
  uint16_t y = 0;
  bool operator==(const MiningCell&) const = default;
};

struct MiningRegion {
  float centreX = 0;  // the middle of the exposed cells' box
  float centreY = 0;
  uint16_t minX = 0, maxX = 0, minY = 0, maxY = 0;  // box of the exposed cells
  uint16_t id = 0;      // position in the list at the last rebuild
  uint16_t extent = 0;  // smaller side of the box, at least 1 while any cell is exposed
  uint8_t hasCells = 0;
  std::vector<MiningCell> exposed;
  std::vector<MiningCell> buried;

  // Recomputes hasCells, the box, the extent and the centre from the exposed cells.
  void UpdateBounds();
};

struct RegionList {
  std::vector<MiningRegion> regions;

  // Every region again from the gem layer; all cells start buried.
  void Rebuild();
  // Moves the cells of the region at the cursor (kept by the navigation map) between buried and
  // exposed, then steps the cursor; at the end of the list it only returns the cursor to the start.
  void UpdateOne(uint16_t& cursor);
  void Reset();
};

// Whether the gem of the column lies within reach of its surface, as the upkeep judges it.
bool IsMiningCellExposed(int32_t x, int32_t y);
