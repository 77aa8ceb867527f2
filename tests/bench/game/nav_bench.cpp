// The navigation map's costs. On three grids the jump-point search (FindPathCells, the champion
// limit of 200 cells) races a plain 8-neighbour A* written here over the same bits, with the same
// corner rules (a diagonal step passes one blocked corner, never two) and the same Manhattan
// estimate; the ratio A* / jump-point is the figure to watch:
// - open dry land with about 5 % of its cells blocked in rock-sized and footprint-sized patches,
//   start and goal 150 cells apart (at least 15x);
// - a quarter of the cells blocked one by one at random, the same start and goal (at least 3x);
// - a maze of one-cell corridors, the goal about 190 steps along it (reported only: every turn of
//   a corridor is a jump point, so the search has little to skip).
// Also reported: a search on open land whose goal is walled in, which runs until it has nowhere
// left to go, and rebuilding every cell of a fully loaded map from its heights.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <queue>
#include <random>
#include <unordered_map>
#include <vector>

#include "bench/compare.h"
#include "frame/game_reset.h"
#include "fuzz_on_files.h"
#include "population/nav_map.h"
#include "population/path_search.h"
#include "support/nav_grids.h"
#include "terrain/voxel_map.h"

namespace {

constexpr float kLimit = 200.0f;  // the champion's
constexpr int kStartX = 900, kStartY = 1000;
constexpr int kGoalX = kStartX + 120, kGoalY = kStartY + 90;  // 150 cells apart
constexpr int kWalledX = 1200, kWalledY = 700;

bool walkable(int x, int y) { return gNavMap.IsWalkableCell(x, y); }

// A* over the 8 neighbours, nodes in a hash map, the open list a binary heap with stale entries
// skipped; it ends when the goal is taken from the open list.
class PlainAStar {
 public:
  size_t Run(int sx, int sy, int gx, int gy, float limit) {
    nodes_.clear();
    while (!open_.empty()) open_.pop();
    auto h = [&](int x, int y) { return float(std::abs(x - gx) + std::abs(y - gy)); };
    nodes_[key(sx, sy)] = {0.0f, -1, false};
    open_.push({h(sx, sy), sx, sy});
    while (!open_.empty()) {
      const Entry e = open_.top();
      open_.pop();
      Node& n = nodes_[key(e.x, e.y)];
      if (n.closed) continue;
      n.closed = true;
      if (e.x == gx && e.y == gy) return pathLength(e.x, e.y);
      const float g0 = n.g;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          if (!dx && !dy) continue;
          const int x = e.x + dx, y = e.y + dy;
          if (!walkable(x, y)) continue;
          if (dx && dy && !walkable(e.x + dx, e.y) && !walkable(e.x, e.y + dy)) continue;
          const float g = g0 + ((dx && dy) ? 1.41421356f : 1.0f);
          if (g > limit) continue;
          auto [it, made] = nodes_.try_emplace(key(x, y), Node{g, key(e.x, e.y), false});
          if (!made) {
            if (it->second.closed || !(g < it->second.g)) continue;
            it->second.g = g;
            it->second.parent = key(e.x, e.y);
          }
          open_.push({g + h(x, y), x, y});
        }
    }
    return 0;
  }

 private:
  struct Node {
    float g;
    int64_t parent;
    bool closed;
  };
  struct Entry {
    float f;
    int x, y;
    bool operator>(const Entry& o) const { return f > o.f; }
  };
  static int64_t key(int x, int y) { return int64_t(y) * 4096 + x; }
  size_t pathLength(int x, int y) {
    size_t count = 1;
    for (int64_t k = nodes_[key(x, y)].parent; k >= 0; k = nodes_[k].parent) ++count;
    return count;
  }
  std::unordered_map<int64_t, Node> nodes_;
  std::priority_queue<Entry, std::vector<Entry>, std::greater<>> open_;
};

enum class Grid { kNone, kOpenLand, kScattered, kMaze };

void loadHeights() {
  harness::bindOnFiles();
  QxCrtStart();
  GameResetAll();
  // Rolling dry land, every column loaded, so that the rebuild reads real heights.
  for (int32_t y = 0; y < VOXEL_MAP_SIDE; ++y)
    for (int32_t x = 0; x < VOXEL_MAP_SIDE; ++x)
      SetStreamedColumnHeight(x, y, 24 + int32_t(3.0 * std::sin(x * 0.05) + 2.0 * std::cos(y * 0.07)));
}

// The maze's goal: the cell farthest from the start along the corridors, within 190 steps, so that
// a path lies well inside the limit (the first such cell in row order among equals).
std::pair<int, int> mazeGoal(const navgrids::Square& s, int sx, int sy) {
  std::vector<int> steps(size_t(s.side) * s.side, -1);
  auto at = [&](int x, int y) -> int& { return steps[size_t(y - s.y0) * s.side + (x - s.x0)]; };
  std::queue<std::pair<int, int>> todo;
  todo.push({sx, sy});
  at(sx, sy) = 0;
  while (!todo.empty()) {
    const auto [x, y] = todo.front();
    todo.pop();
    const int near[4][2] = {{x + 1, y}, {x - 1, y}, {x, y + 1}, {x, y - 1}};
    for (const auto& [nx, ny] : near)
      if (nx >= s.x0 && ny >= s.y0 && nx < s.x0 + s.side && ny < s.y0 + s.side && walkable(nx, ny) &&
          at(nx, ny) < 0) {
        at(nx, ny) = at(x, y) + 1;
        todo.push({nx, ny});
      }
  }
  std::pair<int, int> goal{sx, sy};
  int best = 0;
  for (int y = s.y0; y < s.y0 + s.side; ++y)
    for (int x = s.x0; x < s.x0 + s.side; ++x)
      if (at(x, y) > best && at(x, y) <= 190) best = at(x, y), goal = {x, y};
  return goal;
}

// The start and goal of the grid in gNavMap, which is made anew when another grid was loaded.
struct Ends {
  int sx, sy, gx, gy;
};
Ends useGrid(Grid grid) {
  static Grid loaded = Grid::kNone;
  static std::pair<int, int> mazeEnd;
  static const bool heights = (loadHeights(), true);
  (void)heights;
  const navgrids::Square whole;
  const navgrids::Square mazeSquare{kStartX - 127, kStartY - 127, 255};  // the start is a room
  if (loaded != grid) {
    loaded = grid;
    if (grid == Grid::kOpenLand) {
      navgrids::openLand(whole, 314159);
      gNavMap.SetCell(kStartX, kStartY, true);
      gNavMap.SetCell(kGoalX, kGoalY, true);
      for (int d = -3; d <= 3; ++d) {  // a wall round the walled-in goal
        gNavMap.SetCell(kWalledX + d, kWalledY - 3, false), gNavMap.SetCell(kWalledX + d, kWalledY + 3, false);
        gNavMap.SetCell(kWalledX - 3, kWalledY + d, false), gNavMap.SetCell(kWalledX + 3, kWalledY + d, false);
      }
      gNavMap.SetCell(kWalledX, kWalledY, true);
    } else if (grid == Grid::kScattered) {
      navgrids::scattered(whole, 271828, 25);
      gNavMap.SetCell(kStartX, kStartY, true);
      gNavMap.SetCell(kGoalX, kGoalY, true);
    } else {
      navgrids::fill(whole, false);
      navgrids::maze(mazeSquare, 161803);
      mazeEnd = mazeGoal(mazeSquare, kStartX, kStartY);
    }
  }
  const Ends ends = grid == Grid::kMaze ? Ends{kStartX, kStartY, mazeEnd.first, mazeEnd.second}
                                        : Ends{kStartX, kStartY, kGoalX, kGoalY};
  bool partial = false;
  if (FindPathCells(uint16_t(ends.sx), uint16_t(ends.sy), uint16_t(ends.gx), uint16_t(ends.gy), false, &partial,
                    kLimit)
          .empty() ||
      PlainAStar().Run(ends.sx, ends.sy, ends.gx, ends.gy, kLimit) == 0) {
    std::fprintf(stderr, "a benchmark grid has no path between its start and goal\n");
    std::abort();
  }
  return ends;
}

// The jump-point search against the plain A* between the grid's ends, with the ratio's target
// (none: reported only).
void raceOnGrid(benchmark::State& state, Grid grid, double target) {
  const Ends e = useGrid(grid);
  PlainAStar astar;
  size_t sink = 0;
  bench::compare(
      state,
      {{"jps",
        [&](int64_t n) {
          bool partial = false;
          for (int64_t i = 0; i < n; ++i)
            sink += FindPathCells(uint16_t(e.sx), uint16_t(e.sy), uint16_t(e.gx), uint16_t(e.gy), false, &partial,
                                  kLimit)
                        .size();
        }},
       {"astar",
        [&](int64_t n) {
          for (int64_t i = 0; i < n; ++i) sink += astar.Run(e.sx, e.sy, e.gx, e.gy, kLimit);
        }}},
      {{"astar", "jps", target, true}}, 8);
  benchmark::DoNotOptimize(sink);
  state.counters["jps_expansions"] = double(LastNavSearchStats().expansions);
}

void bench_nav_search_against_plain_astar(benchmark::State& state) { raceOnGrid(state, Grid::kOpenLand, 15.0); }
BENCHMARK(bench_nav_search_against_plain_astar)->Unit(benchmark::kMicrosecond);

void bench_nav_search_scattered_against_plain_astar(benchmark::State& state) {
  raceOnGrid(state, Grid::kScattered, 3.0);
}
BENCHMARK(bench_nav_search_scattered_against_plain_astar)->Unit(benchmark::kMicrosecond);

void bench_nav_search_maze_against_plain_astar(benchmark::State& state) { raceOnGrid(state, Grid::kMaze, 0.0); }
BENCHMARK(bench_nav_search_maze_against_plain_astar)->Unit(benchmark::kMicrosecond);

void bench_nav_search_walled_in_goal(benchmark::State& state) {
  useGrid(Grid::kOpenLand);
  // The clock keeps running while the search does, so a slow machine may cut it at 0.05 s.
  for (auto _ : state) {
    bool partial = false;
    benchmark::DoNotOptimize(FindPathCells(kWalledX - 100, kWalledY, kWalledX, kWalledY, false, &partial, kLimit));
  }
  state.counters["expansions"] = double(LastNavSearchStats().expansions);
  state.counters["nodes"] = double(LastNavSearchStats().nodes);
}
BENCHMARK(bench_nav_search_walled_in_goal)->Unit(benchmark::kMillisecond);

void bench_nav_rebuild_whole_map(benchmark::State& state) {
  useGrid(Grid::kOpenLand);
  auto map = std::make_unique<NavMap>();  // the searches keep their grid
  for (auto _ : state) map->RebuildCells(0, 0, NAV_MAX_CELL, NAV_MAX_CELL);
  state.SetItemsProcessed(state.iterations() * int64_t(NAV_GRID_SIDE) * NAV_GRID_SIDE);
}
BENCHMARK(bench_nav_rebuild_whole_map)->Unit(benchmark::kMillisecond);

}  // namespace
