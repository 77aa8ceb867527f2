// The land editor's brushes and the meteor's two land-shaping steps. The editor's tools reshape
// the voxel map under a pointer stroke (raise or lower, smooth, roughen, level to a height) and
// edit two lists of map cells; a meteor impact carves a bowl and clears the ground around it.
//
// A plain or levelling stroke changes each column once, however often the pointer passes over it
// and however long it rests there: the stroke remembers the columns it changed until the next
// stroke starts (ClearEditedCells). A column the brush reached without moving it (at the rim the
// pull rounds to nothing) is not remembered, so a slow stroke still moves every column it passes
// over. Smoothing and roughening work every frame the stroke lasts.
// The brushes keep every column within 1..63: 0 is no land at all and 63 the highest mountain.
//
// The two cell lists hold at most CELL_LIST_MAX cells each; a full list takes no new cell (a line
// on the Terrain channel says so) rather than writing past its end.
//
// Application thread only.
#pragma once
#include <cstdint>

constexpr int32_t CELL_LIST_MAX = 256;  // cells a list of the list tool holds
constexpr int32_t CELL_LISTS = 2;
constexpr int32_t LAND_BRUSH_HEIGHT_MIN = 1;
constexpr int32_t LAND_BRUSH_HEIGHT_MAX = 63;

// A cell's key in the stroke set and the cell lists.
constexpr int32_t EditedCellKey(int32_t x, int32_t y) { return x + y * 1024; }

// ---- the stroke's cell set -----------------------------------------------------------------------
// 1 when the cell was already in the stroke's set, else 0 and it is added. A cell off the map
// counts as already changed, so no brush writes there.
int32_t MarkEditedCell(int32_t x, int32_t y);
bool IsEditedCell(int32_t x, int32_t y);
// A new stroke: the set empties.
void ClearEditedCells();

// ---- brushes -------------------------------------------------------------------------------------
// Every column (u, v) with (x - u)^2 + (y - v)^2 < radius^2: with setHeight the height becomes the
// strength; otherwise c = sign(strength) x (1 - d2 / radius^2) smooths toward the weighted
// neighbourhood mean (smooth), adds a random amount within +-2c (noise) or raises or lowers by c
// rounded (plain). Then single spikes and pits around the circle are levelled. Non-finite input
// or a radius that is not positive changes nothing.
void ApplyLandBrush(float x, float y, float radius, float strength, bool setHeight, bool smooth, bool noise);
// The cell under (x, y) in list 0 or 1: mode -1 undecided, 0 remove only, 1 add only. 1 added,
// 0 removed, -1 nothing (the cell was changed this stroke already, the mode forbids, the list is
// full, or the input is off the map or not a list). A cell it adds or removes joins the stroke's
// set, so the stroke cannot toggle it back however often the pointer returns to it.
int32_t ToggleListCell(float x, float y, int32_t list, int32_t mode);
int32_t CellListCount(int32_t list);
// The list's cells (CellListCount of them); null for a list that does not exist.
const int32_t* CellListCells(int32_t list);

// ---- the meteor's land shaping -------------------------------------------------------------------
// Lowers every column of the circle that stands above the bowl (1 - d2 / r^2) x depth + z / 0.3
// to the bowl, never raising one; then levels spikes and pits around it.
void CarveCrater(float x, float y, float z, float radius, float depth);
// Clears data-chunk layer 1 over the square of side 2R + 1 around the cell (R = radius rounded),
// paints layer 2 with the value over the circle of radius R, refreshes the land statistics there
// and marks the landscape within 2R + 1 dirty.
void ClearCraterArea(float x, float y, float radius, float value);

// ---- a row-major 3 x 3 matrix ------------------------------------------------------------------
struct Matrix3 {
  float m[9];
  // destination = M x source; the destination may be the source.
  float* Transform(float* destination, const float* source) const;
};
