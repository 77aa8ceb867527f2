// The path search over the navigation map's bits: a jump-point search whose nodes are taken in A*
// order of estimated total cost (the earlier of equal estimates first), with the Manhattan
// distance as the estimate. It stops as soon as the goal is generated, so paths come fast rather
// than shortest. Each search is bounded by a distance limit in cells (jump depth and path length
// share it), by 0.05 s of game time and, as a safety limit, by a count of expansions that no
// search within its distance limit can reach (every node is expanded at most once and all lie
// within twice the limit of the start), so a clock that does not move cannot hold a run.
//
// Cells off the grid count as blocked. A diagonal step is taken past one blocked corner, never
// between two blocked orthogonal cells.
//
// Application thread only.
#pragma once
#include <cstdint>
#include <utility>
#include <vector>

#include "population/nav_map.h"

constexpr float NAV_SEARCH_BUDGET = 0.05f;  // seconds of game time a search may take
constexpr int32_t NAV_SEARCH_EXPANSION_CAP = 1 << 21;  // above (4 x 200 + 1)^2 nodes
// Nodes lie within twice the limit of the start on each axis, so under this limit their keys
// (y x 1,024 + x) stay unique; a larger tunable is held to it.
constexpr float NAV_SEARCH_MAX_LIMIT = 255.0f;

// Waypoints in cell numbers, goal end first. With allowPartial, a search that does not reach the
// goal ends at the node nearest the goal (smallest non-zero estimate, then the lowest key
// y x 1,024 + x) and sets *partial; without, it gives nothing.
std::vector<NavPoint> FindPathCells(uint16_t startX, uint16_t startY, uint16_t goalX, uint16_t goalY, bool allowPartial,
                                    bool* partial, float limit);

// What the last search did, for tests and benchmarks.
struct NavSearchStats {
  int32_t expansions;
  int32_t nodes;
};
NavSearchStats LastNavSearchStats();

// The cell where a search's walk from (x, y), one step on from (fromX, fromY), stops for the given
// goal and distance limit (held as FindPathCells holds it), or (0xFFFF, 0xFFFF) for none: the
// walk an expansion makes towards each of its neighbours. For tests that hold the search's walks,
// which read tables and words of cells, against a plain walk cell by cell.
std::pair<uint16_t, uint16_t> NavJumpFrom(int32_t x, int32_t y, int32_t fromX, int32_t fromY, uint16_t goalX,
                                          uint16_t goalY, float limit);
