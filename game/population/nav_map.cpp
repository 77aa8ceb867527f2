/*
 * Keeps a walkability grid with one cell every half unit and serves the path requests of a fixed
 * table of nav agents. RebuildCells and RefreshArea bring the grid up to date, judging cells with
 * ComputeCellWalkable and storing them with SetCell. A holder claims an agent and calls
 * RequestPath; UpdateNavMap later snaps both ends to usable points, searches the grid and keeps
 * the waypoints in the agent. The holder then alternates TakeResult and Advance, and UpdateNavMap
 * hands out the next waypoint after each Advance. The grid, the agents and the mining regions
 * share the one gNavMap.
 */
#include "population/nav_map.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "frame/game_reset.h"
#include "frame/svc_boot.h"
#include "frame/seam_recorder.h"
#include "frame/svc_render.h"
#include "frame/svc_settlements.h"
#include "frame/tunables.h"
#include "frame/world.h"
#include "population/path_search.h"
#include "population/spatial_partition.h"
#include "terrain/voxel_map.h"

// The search limits by agent kind, chosen by GetNavAgentMaxDist and passed to FindPathCells.
AUTOREG(NavAgentFollowerMaxDist, 100.0f);
AUTOREG(NavAgentVillagerMaxDist, 20.0f);
AUTOREG(NavAgentChampionMaxDist, 200.0f);
AUTOREG(NavAgentWolfMaxDist, 10.0f);
AUTOREG(NavAgentArmagedonMaxDist, 200.0f);
AUTOREG(FollowerMaxStepsPerUnit, 2.0f);
// Registered for the tools that set them; nothing in the game reads them.
AUTOREG(showNavMap, 0.0f);
AUTOREG_NAMED(DebugShowNavPaths, "DEBUG_SHOW_NAV_PATHS", 0.0f);
AUTOREG_NAMED(NavSystemTestConsistency, "NAV_SYSTEM_TEST_CONSISTENCY", 0.0f);

NavMap gNavMap;

namespace {

constexpr int32_t kLand = TERRAIN_WATER_LEVEL;  // a height above this is dry land
constexpr float kSimilarHeight = 0.6f;          // how far a spiral cell's land may lie from the point's
constexpr float kPushDistance = 20.0f;          // how far a goal is walked out of an abode
constexpr float kApproachFirstStep = -1.0f;

// The column heights of a rebuild's unit cells, read once: a rebuild reads each column's height
// some dozen times through the voxel map (a whole map's, at every level start, some 12 million
// reads). Terrain streaming is paused while a rebuild runs and it changes no height, so the table
// gives what each read would.
struct HeightTable {
  bool active = false;
  int32_t u0 = 0, v0 = 0, width = 0, rows = 0;
  std::vector<float> heights;
};
HeightTable gHeights;

// Reads outside the map give 0. A cell outside the table's rectangle, or a call made while the
// table is inactive, goes to the voxel map.
float height(int32_t i, int32_t j) {
  if (i < 0 || j < 0 || i >= VOXEL_MAP_SIDE || j >= VOXEL_MAP_SIDE) return 0.0f;
  if (gHeights.active) {
    const int32_t a = i - gHeights.u0, b = j - gHeights.v0;
    if (a >= 0 && b >= 0 && a < gHeights.width && b < gHeights.rows)
      return gHeights.heights[static_cast<size_t>(b) * gHeights.width + a];
  }
  return GetVoxelHeight(i, j);
}

// Fills the table for the unit cells whose heights cells x0..x1, y0..y1 read (their own and the
// next ones up and to the right), streaming already paused.
void readHeights(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  HeightTable& t = gHeights;
  t.u0 = x0 >> 1;
  t.v0 = y0 >> 1;
  // Cells 4 to 9 lie in units 2 to 4 and also read unit 5: (9 >> 1) + 2 - 2 = 4 columns.
  t.width = (x1 >> 1) + 2 - t.u0;
  t.rows = (y1 >> 1) + 2 - t.v0;
  t.heights.resize(static_cast<size_t>(t.width) * t.rows);
  for (int32_t b = 0; b < t.rows; ++b)
    for (int32_t a = 0; a < t.width; ++a) {
      const int32_t i = t.u0 + a, j = t.v0 + b;
      t.heights[static_cast<size_t>(b) * t.width + a] =
          i < VOXEL_MAP_SIDE && j < VOXEL_MAP_SIDE ? GetVoxelHeight(i, j) : 0.0f;
    }
  t.active = true;
}
bool isLand(float h) { return h > kLand; }

bool occupied(int32_t u, int32_t v) {
  if (!G) return false;
  return (G->occupancyBitmap[v * OCCUPANCY_ROW_WORDS + (u >> 5)] >> (u & 31)) & 1u;
}
uint16_t treeRockAt(int32_t u, int32_t v) { return G ? G->treeRockIdGrid[v * MAP_CELL_SIDE + u] : TREE_ROCK_NONE; }

constexpr int32_t kRockTypeFirst = 15;

float clampToMap(float v) {
  if (!(v >= 0.0f)) return 0.0f;  // NaN too
  return std::min(v, NAV_MAP_MAX);
}

// The offsets of the spiral around a cell, built on first use.
struct Spiral {
  int8_t dx[NAV_SPIRAL_CELLS];
  int8_t dy[NAV_SPIRAL_CELLS];
  // Ring r starts at n = 4 * r * r and has four sides of 2r + 1 cells. Ring 1 begins its sides at
  // n = 4 with (-1, 1), n = 7 with (0, -1), n = 10 with (2, 0) and n = 13 with (1, 2). Counting
  // starts at n = 1 because n = 0 would be the cell itself. Ring r runs from -r to r + 1, so the
  // spiral reaches one cell further towards positive x and y.
  Spiral() {
    for (int n = 1; n <= NAV_SPIRAL_CELLS; ++n) {
      const int k = static_cast<int>(std::sqrt(static_cast<double>(n)));
      const int r = k / 2;
      const int m = n - 4 * r * r;
      const int side = m / (2 * r + 1);
      const int o = m % (2 * r + 1);
      int x = 0, y = 0;
      switch (side) {
        case 0: x = -r, y = r - o; break;
        case 1: x = 1 - r + o, y = -r; break;
        case 2: x = r + 1, y = 1 - r + o; break;
        default: x = r - o, y = r + 1; break;
      }
      dx[n - 1] = static_cast<int8_t>(x);
      dy[n - 1] = static_cast<int8_t>(y);
    }
  }
};
const Spiral& spiral() {
  static const Spiral table;
  return table;
}

// The agent's search ends in the footprint test when every cell around the point names the same
// building: the point is walkable outside the building's turned square only.
bool walkableBeside(const NavBuilding* cells, int count, float px, float py) {
  // One cell without a building, or with another building than the first, is enough to make the
  // point walkable.
  for (int i = 0; i < count; ++i)
    if (!cells[i].IsSet() || !(cells[i] == cells[0])) return true;
  return !cells[0].ContainsPoint(px, py);
}

NavBuilding firstReported(const NavBuilding* cells, int count) {
  for (int i = 0; i < count; ++i)
    if (cells[i].IsSet()) return cells[i];
  return {};
}

// An abode whose footprint holds the cell, as the partition finds it.
void* abodeHoldingCell(PartitionEntry* entry, void* extra) {
  const auto* cell = static_cast<const int32_t*>(extra);
  auto* abode = static_cast<Abode*>(entry->owner);
  return abode && AbodeFootprintContainsCell(abode, cell[0], cell[1]) ? abode : nullptr;
}

}  // namespace

float GetNavAgentMaxDist(int32_t kind) {
  switch (kind) {
    case NAV_KIND_VILLAGER: return NavAgentVillagerMaxDist;
    case NAV_KIND_CHAMPION: return NavAgentChampionMaxDist;
    case NAV_KIND_WOLF: return NavAgentWolfMaxDist;
    case NAV_KIND_ARMAGEDDON: return NavAgentArmagedonMaxDist;
    // Armageddon raises the followers' limit, by default from 100 to 200.
    case NAV_KIND_FOLLOWER: return G && G->armageddon ? NavAgentArmagedonMaxDist : NavAgentFollowerMaxDist;
    default: return NavAgentFollowerMaxDist;
  }
}

uint16_t NavCellOf(float v) { return static_cast<uint16_t>(std::trunc((clampToMap(v) + 0.25f) * 2.0f)); }

void NavPoint::ToCell(uint16_t* cx, uint16_t* cy) const {
  if (isWorld) {
    *cx = NavCellOf(x);
    *cy = NavCellOf(y);
    return;
  }
  *cx = static_cast<uint16_t>(x >= 0.0f ? std::min(x, float(NAV_MAX_CELL)) : 0.0f);
  *cy = static_cast<uint16_t>(y >= 0.0f ? std::min(y, float(NAV_MAX_CELL)) : 0.0f);
}

void NavPoint::ToWorld(float* wx, float* wy) const {
  *wx = isWorld ? x : x * 0.5f;
  *wy = isWorld ? y : y * 0.5f;
}

// ---- buildings ----

bool NavBuilding::FootprintContainsCell(int32_t u, int32_t v) const {
  // The record is untyped, so kind must be tested before each cast. An unset building answers
  // false, 0 or a zero point.
  if (kind == NAV_BUILDING_ABODE) return AbodeFootprintContainsCell(static_cast<Abode*>(record), u, v);
  if (kind == NAV_BUILDING_TEMPLE) return TempleFootprintContainsCell(static_cast<Temple*>(record), u, v);
  return false;
}
bool NavBuilding::ContainsPoint(float px, float py) const {
  if (kind == NAV_BUILDING_ABODE) return AbodeContainsPoint(static_cast<Abode*>(record), px, py);
  if (kind == NAV_BUILDING_TEMPLE) return TempleContainsPoint(static_cast<Temple*>(record), px, py);
  return false;
}
int32_t NavBuilding::State() const {
  if (kind == NAV_BUILDING_ABODE) return AbodeBuildingState(static_cast<Abode*>(record));
  if (kind == NAV_BUILDING_TEMPLE) return TempleBuildingState(static_cast<Temple*>(record));
  return 0;
}
void NavBuilding::DoorPoint(float* out) const {
  out[0] = out[1] = out[2] = 0;
  if (kind == NAV_BUILDING_ABODE) AbodeDoorPoint(static_cast<Abode*>(record), out);
  if (kind == NAV_BUILDING_TEMPLE) TempleDoorPoint(static_cast<Temple*>(record), out);
}
void NavBuilding::EntryPoint(float* out) const {
  out[0] = out[1] = out[2] = 0;
  if (kind == NAV_BUILDING_ABODE) AbodeEntryPoint(static_cast<Abode*>(record), out);
  if (kind == NAV_BUILDING_TEMPLE) TempleEntryPoint(static_cast<Temple*>(record), out);
}

// Apart from cells off the map, only a tree or rock record of type 15 or above blocks. A cell
// under an abode or temple counts as passable and reports the building in out, so that
// ComputeCellWalkable can test the exact point against it. An occupied cell that nothing claims
// passes too.
bool NavMap::UnitCellPassable(int32_t u, int32_t v, NavBuilding* out) const {
  *out = {};
  if (u < 0 || v < 0 || u >= NAV_UNIT_CELLS || v >= NAV_UNIT_CELLS) return false;
  if (!occupied(u, v)) return true;
  const uint16_t id = treeRockAt(u, v);
  if (id != TREE_ROCK_NONE) {
    const TreeRock* treeRock = G->treeRocks.At(id);
    return !treeRock || TreeRockType(treeRock) < kRockTypeFirst;
  }
  int32_t cell[2] = {u, v};
  void* abode = SpatialQueryCircleFirst(PARTITION_MASK_ABODES, float(u), float(v), 20.0f, nullptr, nullptr, cell,
                                        &abodeHoldingCell, 1);
  if (abode) {
    *out = {NAV_BUILDING_ABODE, abode};
    return true;
  }
  for (Temple* temple = G->temples.First(); temple; temple = G->temples.Next(temple)) {
    if (TempleFootprintContainsCell(temple, u, v)) {
      *out = {NAV_BUILDING_TEMPLE, temple};
      return true;
    }
  }
  return true;
}

// Unlike UnitCellPassable this tests the single point (u, v) against the buildings, not the whole
// cell against their footprints. It leaves record untouched when it returns 0.
int32_t NavMap::BuildingOnUnitCell(int32_t u, int32_t v, void** record) const {
  if (!G || u < 0 || v < 0 || u >= NAV_UNIT_CELLS || v >= NAV_UNIT_CELLS) return 0;
  if (!occupied(u, v) || treeRockAt(u, v) != TREE_ROCK_NONE) return 0;
  for (Abode* abode = G->abodes.First(); abode; abode = G->abodes.Next(abode)) {
    if (AbodeContainsPoint(abode, float(u), float(v))) {
      *record = abode;
      return NAV_BUILDING_ABODE;
    }
  }
  for (Temple* temple = G->temples.First(); temple; temple = G->temples.Next(temple)) {
    if (TempleContainsPoint(temple, float(u), float(v))) {
      *record = temple;
      return NAV_BUILDING_TEMPLE;
    }
  }
  return 0;
}

namespace {

// The unit cells touching a point, in the order the look-ups try them.
int touchingCells(int32_t cx, int32_t cy, int32_t* us, int32_t* vs) {
  // Cell (6, 8) is a unit corner and touches units (3, 4), (2, 4), (2, 3) and (3, 3); cell (7, 9)
  // is the centre of unit (3, 4) alone. At the map's edge u - 1 can be -1, which the look-ups
  // refuse.
  const int32_t u = cx >> 1, v = cy >> 1;
  const bool evenX = (cx & 1) == 0, evenY = (cy & 1) == 0;
  if (evenX && evenY) {
    const int32_t cu[4] = {u, u - 1, u - 1, u}, cv[4] = {v, v, v - 1, v - 1};
    std::copy(cu, cu + 4, us);
    std::copy(cv, cv + 4, vs);
    return 4;
  }
  us[0] = u;
  vs[0] = v;
  if (evenX) {  // the middle of a vertical unit edge
    us[1] = u - 1;
    vs[1] = v;
    return 2;
  }
  if (evenY) {  // the middle of a horizontal unit edge
    us[1] = u;
    vs[1] = v - 1;
    return 2;
  }
  return 1;
}

int32_t buildingAt(const NavMap& map, float x, float y, void** record, bool abodesOnly) {
  if (!record || !(x >= 0.0f) || !(y >= 0.0f)) return 0;
  const float fx = std::trunc((x + 0.25f) * 2.0f), fy = std::trunc((y + 0.25f) * 2.0f);
  if (fx >= NAV_MAX_CELL || fy >= NAV_MAX_CELL) return 0;
  const auto cx = static_cast<int32_t>(fx), cy = static_cast<int32_t>(fy);
  // A walkable cell ends the look-up without a building, so the answer depends on the grid being
  // up to date.
  if (map.IsWalkableCell(cx, cy)) return 0;
  int32_t us[4], vs[4];
  const int count = touchingCells(cx, cy, us, vs);
  for (int i = 0; i < count; ++i) {
    void* found = nullptr;
    const int32_t kind = map.BuildingOnUnitCell(us[i], vs[i], &found);
    if (kind == 0 || (abodesOnly && kind != NAV_BUILDING_ABODE)) continue;
    *record = found;
    return kind;
  }
  return 0;
}

}  // namespace

int32_t NavMap::FindBuildingAt(float x, float y, float, void** record) const {
  return buildingAt(*this, x, y, record, false);
}
int32_t NavMap::FindAbodeAt(float x, float y, float, void** record) const {
  return buildingAt(*this, x, y, record, true);
}

// ---- walkability ----

bool NavMap::IsWalkable(float x, float y) const {
  const float fx = std::trunc((x + 0.25f) * 2.0f), fy = std::trunc((y + 0.25f) * 2.0f);
  // Written as a negated range so that NaN fails. Unlike in NavCellOf, a point that truncates
  // outside the grid is refused, not clamped.
  if (!(fx >= 0.0f && fy >= 0.0f && fx <= NAV_MAX_CELL && fy <= NAV_MAX_CELL)) return false;
  return IsWalkableCell(static_cast<int32_t>(fx), static_cast<int32_t>(fy));
}

void NavMap::SetCell(int32_t cx, int32_t cy, bool walkable) {
  if (cx < 0 || cy < 0 || cx > NAV_MAX_CELL || cy > NAV_MAX_CELL) return;
  const uint32_t bit = 1u << (cx & 31), columnBit = 1u << (cy & 31);
  // An unchanged cell returns before the stops are marked invalid, so a refresh that finds nothing
  // new leaves them in use.
  if (((bits[cy][cx >> 5] & bit) != 0) == walkable) return;
  // A line's stops read its two neighbours too.
  for (int32_t d = -1; d <= 1; ++d) {
    if (cy + d >= 0 && cy + d <= NAV_MAX_CELL) stopsValid[0][cy + d] = 0;
    if (cx + d >= 0 && cx + d <= NAV_MAX_CELL) stopsValid[1][cx + d] = 0;
  }
  // The columns array is the same grid as bits, turned so that a column can be read as words; both
  // must change together.
  if (walkable) {
    bits[cy][cx >> 5] |= bit;
    columns[cx][cy >> 5] |= columnBit;
  } else {
    bits[cy][cx >> 5] &= ~bit;
    columns[cx][cy >> 5] &= ~columnBit;
  }
}

// The parity of the cell tells what the point is: both odd is a unit's centre, both even a unit
// corner, and one of each the middle of a unit edge. When the answer is false because the point
// lies inside a building, out still names that building, which FindNearestWalkable relies on.
bool NavMap::ComputeCellWalkable(int32_t cx, int32_t cy, NavBuilding* out) const {
  NavBuilding scratch;
  if (!out) out = &scratch;
  *out = {};
  const int32_t u = cx >> 1, v = cy >> 1;
  const float px = cx * 0.5f, py = cy * 0.5f;
  const bool evenX = (cx & 1) == 0, evenY = (cy & 1) == 0;
  if (!evenX && !evenY) {  // the centre of a unit cell
    NavBuilding building;
    if (!UnitCellPassable(u, v, &building)) return false;
    *out = building;
    // The corners at upper left, upper right, lower left and lower right. One diagonal must be
    // wholly above water, one of the two edges along x must climb at most 1, and so must one of
    // the two along y. If all four are dry, heights 3, 5, 3, 3 pass, as only the upper and right
    // edges are steep.
    const float a = height(u, v + 1), b = height(u + 1, v + 1), c = height(u, v), d = height(u + 1, v);
    if (std::min(a, d) <= kLand && std::min(c, b) <= kLand) return false;
    if (std::fabs(a - b) > 1 && std::fabs(c - d) > 1) return false;
    if (std::fabs(a - c) <= 1 || std::fabs(b - d) <= 1) return !building.IsSet() || !building.ContainsPoint(px, py);
    return false;
  }
  int32_t us[4], vs[4];
  const int count = touchingCells(cx, cy, us, vs);
  if (count == 4) {
    if (!isLand(height(u, v))) return false;
  } else {
    // The edge's two ends: one must be land and the climb between them one step at most.
    const float h0 = height(u, v), h1 = evenX ? height(u, v + 1) : height(u + 1, v);
    if (!isLand(h0) && !isLand(h1)) return false;
    if (std::fabs(h0 - h1) > 1) return false;
  }
  NavBuilding cells[4];
  bool anyPassable = false;
  // The |= does not stop early, so every touching cell reports its building before the point is
  // tested.
  for (int i = 0; i < count; ++i) anyPassable |= UnitCellPassable(us[i], vs[i], &cells[i]);
  if (!anyPassable) return false;
  *out = firstReported(cells, count);
  return walkableBeside(cells, count, px, py);
}

void NavMap::RebuildCells(int32_t cx0, int32_t cy0, int32_t cx1, int32_t cy1) {
  const int32_t x0 = std::max(cx0 - 5, 0), y0 = std::max(cy0 - 5, 0);
  const int32_t x1 = std::min(cx1 + 4, NAV_MAX_CELL), y1 = std::min(cy1 + 4, NAV_MAX_CELL);
  PauseTerrainStreaming();
  if (x0 <= x1 && y0 <= y1) readHeights(x0, y0, x1, y1);
  for (int32_t cy = y0; cy <= y1; ++cy)
    for (int32_t cx = x0; cx <= x1; ++cx) SetCell(cx, cy, ComputeCellWalkable(cx, cy, nullptr));
  // The table must not outlive the rebuild, because later height changes would not show in it.
  gHeights.active = false;
  ResumeTerrainStreaming();
}

void NavMap::RefreshArea(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  // Four units around the change: a footprint or a height reaches the rules of the cells that
  // touch it, and the search's corner rules reach one cell further.
  const int32_t cx0 = 2 * std::max(x0 - 4, 0), cy0 = 2 * std::max(y0 - 4, 0);
  const int32_t cx1 = 2 * std::min(x1 + 4, NAV_UNIT_CELLS), cy1 = 2 * std::min(y1 + 4, NAV_UNIT_CELLS);
  if (cx1 < cx0 || cy1 < cy0) return;
  // While a hold is open the cells are only marked, one bit each, and ReleaseRefreshes judges them
  // later. These loops stop at NAV_MAX_CELL because writing a mark, unlike SetCell, has no bounds
  // check.
  if (refreshHolds > 0) {
    for (int32_t cy = cy0; cy <= std::min(cy1, NAV_MAX_CELL); ++cy)
      for (int32_t cx = cx0; cx <= std::min(cx1, NAV_MAX_CELL); ++cx)
        heldCells[static_cast<size_t>(cy) * NAV_ROW_WORDS + (cx >> 5)] |= 1u << (cx & 31);
    return;
  }
  PauseTerrainStreaming();
  for (int32_t cy = cy0; cy <= cy1; ++cy)
    for (int32_t cx = cx0; cx <= cx1; ++cx) SetCell(cx, cy, ComputeCellWalkable(cx, cy, nullptr));
  ResumeTerrainStreaming();
}

void NavMap::HoldRefreshes() {
  // Holds nest; only the outermost clears the marks.
  if (refreshHolds++ == 0) heldCells.assign(static_cast<size_t>(NAV_GRID_SIDE) * NAV_ROW_WORDS, 0u);
}

void NavMap::ReleaseRefreshes() {
  // A release without a hold does nothing, and an inner one only counts down. The last one judges
  // each marked cell once, however many refreshes covered it.
  if (refreshHolds <= 0 || --refreshHolds > 0) return;
  std::vector<uint32_t> held;
  held.swap(heldCells);
  PauseTerrainStreaming();
  for (int32_t cy = 0; cy < NAV_GRID_SIDE; ++cy)
    for (int32_t w = 0; w < NAV_ROW_WORDS; ++w)
      for (uint32_t marks = held[static_cast<size_t>(cy) * NAV_ROW_WORDS + w]; marks; marks &= marks - 1) {
        // Takes the lowest mark, which the loop then clears: word 3 with bits 2 and 4 set gives
        // cells 98 and 100.
        const int32_t cx = w * 32 + __builtin_ctz(marks);
        SetCell(cx, cy, ComputeCellWalkable(cx, cy, nullptr));
      }
  ResumeTerrainStreaming();
}

void NavMap::Clear() {
  for (auto& row : bits) std::fill(std::begin(row), std::end(row), 0u);
  for (auto& column : columns) std::fill(std::begin(column), std::end(column), 0u);
  std::memset(stopsValid, 0, sizeof stopsValid);
}

bool NavMap::CanStep(float distance, float a, float b) {
  // A climb of up to 1 is allowed over whatever distance. Above that the slope counts: with the
  // default limit of 2, a climb of 1.5 passes over distance 1 (slope 1.5) and fails over 0.5
  // (slope 3).
  const float climb = std::fabs(a - b);
  return !(climb > 1 && climb / distance > FollowerMaxStepsPerUnit);
}

void ResumeTerrainStreamingOnExit() { ResumeTerrainStreaming(); }

// ---- snapping points ----

int32_t NavMap::FindNearestWalkable(NavPoint* point, float x, float y, int32_t skipCount, bool isStart, NavBuilding* out,
                                    NavAgent* agent) const {
  // Returns 0 when nothing fits, 1 when the point was walkable already and is unchanged, 2 when it
  // was moved, and 3 when it was moved to a building's entry point, from where serveRequest goes
  // on to the door. skipCount passes over that many walkable cells, so a repeated request can
  // start elsewhere; a count beyond the spiral is taken as 0.
  if (skipCount > NAV_SPIRAL_CELLS) skipCount = 0;
  uint16_t cx = 0, cy = 0;
  point->ToCell(&cx, &cy);
  if (IsWalkableCell(cx, cy)) return 1;
  NavBuilding building;
  ComputeCellWalkable(cx, cy, &building);
  if (out) *out = building;
  if (!building.IsSet()) {
    const float here = GetLandHeight(x, y, 0);
    const Spiral& offsets = spiral();
    int32_t counted = 0;
    for (int n = 0; n < NAV_SPIRAL_CELLS; ++n) {
      const int32_t ox = cx + offsets.dx[n], oy = cy + offsets.dy[n];
      if (!IsWalkableCell(ox, oy)) continue;
      // Skips are counted before the height test, so a cell at the wrong height uses one up too.
      if (counted++ < skipCount) continue;
      if (std::fabs(GetLandHeight(ox * 0.5f, oy * 0.5f, 0) - here) > kSimilarHeight) continue;
      *point = {float(ox), float(oy), 0};
      return 2;
    }
    return 0;
  }
  const bool goalOfAgent = agent && !isStart;
  float p[3] = {};
  auto setWorld = [&](const float* w) { *point = {w[0], w[1], 1}; };
  if (building.kind == NAV_BUILDING_ABODE && building.State() == 1) {
    // A goal in such an abode is pushed out of it unless the request carries
    // NAV_REQUEST_BUILDING_AS_IS. A start, or a goal that cannot be pushed out, gets the entry
    // point instead.
    if (goalOfAgent && !(agent->request & NAV_REQUEST_BUILDING_AS_IS) &&
        AbodePushToWalkable(static_cast<Abode*>(building.record), p, x, y, 0.0f, kPushDistance)) {
      setWorld(p);
      return 2;
    }
    building.EntryPoint(p);
    setWorld(p);
    return 3;
  }
  if (building.kind == NAV_BUILDING_TEMPLE && building.State() == 7) {
    building.EntryPoint(p);
    setWorld(p);
    return 3;
  }
  if (goalOfAgent) {
    float t = agent->approach;
    if (building.kind == NAV_BUILDING_ABODE)
      AbodeApproachPoint(static_cast<Abode*>(building.record), p, agent->position[0], agent->position[1], &t,
                         kApproachFirstStep);
    else
      TempleApproachPoint(static_cast<Temple*>(building.record), p, agent->position[0], agent->position[1], &t,
                          kApproachFirstStep);
    // The approach value is kept in the agent, so the next call for it starts from what this one
    // left.
    agent->approach = t;
  } else {
    building.EntryPoint(p);
  }
  setWorld(p);
  return 2;
}

// ---- agents ----

void NavAgent::Start(float x, float y, float z) {
  status |= NAV_STATUS_IN_USE;
  SetPosition(x, y, z);
}

void NavAgent::SetPosition(float x, float y, float z) {
  position[0] = x;
  position[1] = y;
  position[2] = z;
}

// Only notes the request; the search runs in UpdateNavMap, and a second call before then replaces
// the first. The agent's old path and state are left as they are until then.
void NavAgent::RequestPath(float gx, float gy, float gz, float sx, float sy, float sz, int32_t pathMode) {
  destination[0] = gx;
  destination[1] = gy;
  destination[2] = gz;
  SetPosition(sx, sy, sz);
  mode = pathMode;
  status |= NAV_STATUS_PENDING;
  request |= NAV_REQUEST_MADE;
}

void NavAgent::RequestPathVia(float gx, float gy, float gz, float sx, float sy, float sz, int32_t pathMode, float ax,
                              float ay, float az, float bx, float by, float bz) {
  RequestPath(gx, gy, gz, sx, sy, sz, pathMode);
  viaA[0] = ax, viaA[1] = ay, viaA[2] = az;
  viaB[0] = bx, viaB[1] = by, viaB[2] = bz;
}

void NavAgent::TakeResult(float* out) {
  out[0] = result[0];
  out[1] = result[1];
  out[2] = result[2];
  SetState(NAV_STATE_RESULT_TAKEN);
  request &= ~NAV_REQUEST_FRESH_PATH;
}

// The last mark was stored by SetResult together with the waypoint. Without it the agent waits,
// and UpdateNavMap answers with the next waypoint of its path.
void NavAgent::Advance() { SetState((status & NAV_STATUS_LAST_MASK) ? NAV_STATE_ARRIVED : NAV_STATE_WAITING); }

void NavAgent::SetResult(float x, float y, float z, uint32_t lastCode, uint32_t flag) {
  // A NaN coordinate becomes 0 and one that is too large the map's limit, so holders get a point
  // on the map.
  result[0] = clampToMap(x);
  result[1] = clampToMap(y);
  result[2] = std::isfinite(z) ? z : 0.0f;
  SetState(NAV_STATE_RESULT_READY);
  status = (status & ~NAV_STATUS_LAST_MASK) | ((lastCode & 3u) << NAV_STATUS_LAST_SHIFT);
  status = flag ? status | NAV_STATUS_RESULT : status & ~NAV_STATUS_RESULT;
  status &= ~NAV_STATUS_PENDING;
}

void NavAgent::CancelPath() {
  status &= ~(NAV_STATUS_PENDING | NAV_STATUS_STATE_MASK);
  path.clear();
}

void NavAgent::Fail() {
  request |= NAV_REQUEST_PARTIAL;
  SetState(NAV_STATE_FAILED);
  status &= ~NAV_STATUS_PENDING;
  path.clear();
}

void NavAgent::Reset() {
  // A record handed to a new holder must carry nothing of the last one's request.
  std::vector<NavPoint> keep;
  // The path's storage is moved aside because assigning a fresh record would drop it.
  keep.swap(path);
  keep.clear();
  *this = NavAgent{};
  path.swap(keep);  // keeps its storage for the next holder
}

NavAgent* NavMap::RequestAgent(float x, float y, float z, int32_t kind) {
  // The first free slot in table order is taken; with none left the caller gets null.
  for (int i = 0; i < NAV_AGENT_COUNT; ++i) {
    NavAgent& agent = agents[i];
    if (agent.IsInUse()) continue;
    agent.Start(x, y, z);
    agent.kind = kind;
    return &agent;
  }
  return nullptr;
}

void NavMap::ReleaseAgent(NavAgent** holder) {
  if (!holder || !*holder) return;
  (*holder)->Reset();
  *holder = nullptr;
}

// ---- the frame's step ----

namespace {

void handOut(NavAgent& agent, const NavPoint& point, float z, bool last) {
  float x = 0, y = 0;
  point.ToWorld(&x, &y);
  agent.SetResult(x, y, z, last ? 1u : 0u, 1u);
}

void failRequest(NavAgent& agent) {
  agent.Fail();
  // The next try of the same request starts from another nearby cell.
  const uint32_t retries = std::min<uint32_t>(agent.RetryCount() + 1u, NAV_REQUEST_RETRY_MASK);
  // The count stops at the mask's value and so cannot spill into the other request flags.
  // serveRequest passes it on as the start's skipCount.
  agent.request = (agent.request & ~NAV_REQUEST_RETRY_MASK) | retries;
}

// Turns a pending request into a list of waypoints, goal first, so that the next one is taken from
// the back. Both ends are snapped, the grid is searched, the exact end point is put in and the
// first waypoint is handed out. A failure leaves no path and raises the retry count.
void serveRequest(NavMap& map, NavAgent& agent) {
  const bool fromA = agent.mode == NAV_MODE_FROM_A || agent.mode == NAV_MODE_A_TO_B;
  const bool toB = agent.mode == NAV_MODE_TO_B || agent.mode == NAV_MODE_A_TO_B;
  const float* from = fromA ? agent.viaA : agent.position;
  const float* to = toB ? agent.viaB : agent.destination;
  NavPoint start{from[0], from[1], 1}, goal{to[0], to[1], 1};
  int32_t startResult = 1, goalResult = 1;
  NavBuilding startBuilding, goalBuilding;
  // A straight walk skips both the snapping and the search, so its cells are not tested for being
  // walkable.
  if (agent.mode != NAV_MODE_STRAIGHT) {
    startResult = map.FindNearestWalkable(&start, from[0], from[1], agent.RetryCount(), true, &startBuilding, &agent);
    goalResult = map.FindNearestWalkable(&goal, to[0], to[1], 0, false, &goalBuilding, &agent);
    agent.request &= ~NAV_REQUEST_BUILDING_AS_IS;
  }
  float door[3] = {};
  if (startResult == 3 && goalResult == 3 && startBuilding == goalBuilding) {
    // Already inside the building it is going to.
    goalBuilding.DoorPoint(door);
    agent.path.clear();
    agent.SetResult(door[0], door[1], door[2], 1u, 1u);
    agent.request = (agent.request & ~NAV_REQUEST_PARTIAL) | NAV_REQUEST_FRESH_PATH;
    return;
  }
  // A start with no usable point near it fails the request. A goal without one fails it only if
  // NAV_REQUEST_MADE is unset; otherwise the search still runs towards the goal's own cell.
  if (startResult == 0 || (!(agent.request & NAV_REQUEST_MADE) && goalResult == 0)) {
    failRequest(agent);
    return;
  }
  uint16_t sx = 0, sy = 0, gx = 0, gy = 0;
  start.ToCell(&sx, &sy);
  goal.ToCell(&gx, &gy);
  bool partial = false;
  std::vector<NavPoint> waypoints;
  if (agent.mode == NAV_MODE_STRAIGHT)
    waypoints = {{float(gx), float(gy), 0}, {float(sx), float(sy), 0}};
  else
    waypoints = FindPathCells(sx, sy, gx, gy, true, &partial, GetNavAgentMaxDist(agent.kind));
  if (waypoints.empty()) {
    failRequest(agent);
    return;
  }
  // Unless the walk stops short, its end is the point the holder asked for, or the door of the
  // building it enters.
  const bool endAsFound = partial || goalResult == 0;
  // A goal result of 3 ends the walk at the door; failing that, a walk to B ends at the
  // destination itself, and other walks at the snapped goal.
  NavPoint end = goal;
  float endZ = 0.0f;
  if (goalResult == 3) {
    goalBuilding.DoorPoint(door);
    end = {door[0], door[1], 1};
    endZ = door[2];
  } else if (toB) {
    end = {agent.destination[0], agent.destination[1], 1};
    endZ = agent.destination[2];
  }
  if (waypoints.size() == 1) {
    handOut(agent, endAsFound ? waypoints[0] : end, endAsFound ? 0.0f : endZ, true);
    waypoints.clear();
  } else {
    // With a start that needed no snapping, [goal, w, start] becomes [goal, w]; the front takes
    // the exact end, w is handed out and [end] is kept. For a building the door is put ahead of
    // the entry, so the walker passes the entry first. The list had at least two entries, so it is
    // not empty when back is read.
    if (startResult == 1) waypoints.pop_back();  // the holder stands there already
    if (!endAsFound) {
      if (goalResult == 3)
        waypoints.insert(waypoints.begin(), end);
      else
        waypoints.front() = end;
    }
    const NavPoint next = waypoints.back();
    waypoints.pop_back();
    handOut(agent, next, 0.0f, waypoints.empty());
  }
  agent.path = std::move(waypoints);
  agent.request = (agent.request & ~NAV_REQUEST_PARTIAL) | (partial ? NAV_REQUEST_PARTIAL : 0u) | NAV_REQUEST_FRESH_PATH;
}

}  // namespace

void UpdateNavMap() {
  NavMap& map = gNavMap;
  map.regions.UpdateOne(map.regionCursor);
  bool searched = false;
  for (int i = 0; i < NAV_AGENT_COUNT; ++i) {
    NavAgent& agent = map.agents[i];
    if (!agent.IsInUse()) continue;
    if ((agent.status & NAV_STATUS_PENDING) && !agent.hold && !searched) {
      // One search a frame; the others wait their turn in table order.
      searched = true;
      serveRequest(map, agent);
    }
    // An agent whose holder called Advance gets its next waypoint here without a new search; it is
    // marked as the last when the path has run empty.
    if (agent.GetState() == NAV_STATE_WAITING && !agent.path.empty()) {
      const NavPoint next = agent.path.back();
      agent.path.pop_back();
      handOut(agent, next, 0.0f, agent.path.empty());
    }
  }
}

// The list the boot, level start, the level editor and the other player's land changes rebuild.
// The call is noted first so that the tests that follow those callers still see it.
void RebuildRegionList() {
  SeamNote("RebuildRegionList");
  gNavMap.regions.Rebuild();
}

// ---- the totem target ----

void UpdateTotemTarget() {
  if (!G) return;
  const int32_t p = G->playerAllegiance;
  if (p < 0 || p >= MAX_PLAYERS) return;
  PlayerTotem& totem = G->totems[p];
  // The building is looked up only while none is known, so a found target stays until it is
  // cleared, as ClearTotemTarget does; a totem still raised is then looked up again.
  if (!((G->totemRaisedMask >> p) & 1u) || totem.buildingKind != 0) return;
  void* record = nullptr;
  totem.buildingKind = gNavMap.FindBuildingAt(totem.position[0], totem.position[1], 0.0f, &record);
  totem.building = totem.buildingKind ? record : nullptr;
}

bool IsTotemTarget(const void* buildingRecord) {
  if (!G || !buildingRecord) return false;
  const int32_t p = G->playerAllegiance;
  if (p < 0 || p >= MAX_PLAYERS) return false;
  const PlayerTotem& totem = G->totems[p];
  return totem.buildingKind != 0 && totem.building == buildingRecord;
}

void ClearTotemTarget(const void* buildingRecord) {
  if (!IsTotemTarget(buildingRecord)) return;
  PlayerTotem& totem = G->totems[G->playerAllegiance];
  totem.building = nullptr;
  totem.buildingKind = 0;
}

namespace {
void resetNavMap() {
  gNavMap.regions.Reset();
  gNavMap.regionCursor = 0;
  gNavMap.Clear();
  gNavMap.scratchBuilding = {};
  gNavMap.goalX = gNavMap.goalY = 0;
  gNavMap.searchLimit = 0;
  // A hold still open is dropped with its marks; its later release then finds a count of 0 and
  // does nothing.
  gNavMap.refreshHolds = 0;
  gNavMap.heldCells.clear();
  gHeights = HeightTable{};
  // Pointers kept by holders are not touched here, so they must be reset as well, as the
  // navigation groups do in their own hook.
  for (NavAgent& agent : gNavMap.agents) agent = NavAgent{};
}
}  // namespace

GAME_RESET_HOOK(NavMap, resetNavMap);
