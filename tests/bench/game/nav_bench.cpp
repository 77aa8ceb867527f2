// The navigation map's costs. One grid: open dry land with about 5 % of its cells blocked in
// rock-sized and footprint-sized patches. On it the jump-point search (FindPathCells, the champion
// limit of 200 cells) races a plain 8-neighbour A* written here over the same bits, with the same
// corner rules (a diagonal step passes one blocked corner, never two) and the same Manhattan
// estimate, between a start and a goal 150 cells apart; the ratio A* / jump-point is the figure
// to watch (at least 10). Also reported: a search whose goal is walled in, which runs until it
// has nowhere left to go, and rebuilding every cell of a fully loaded map from its heights.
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

void stamp(int x0, int y0, int side) {
  for (int y = y0; y < y0 + side; ++y)
    for (int x = x0; x < x0 + side; ++x) gNavMap.SetCell(x, y, false);
}

struct NavGrid {
  NavGrid() {
    harness::bindOnFiles();
    QxCrtStart();
    GameResetAll();
    // Rolling dry land, every column loaded, so that the rebuild reads real heights.
    for (int32_t y = 0; y < VOXEL_MAP_SIDE; ++y)
      for (int32_t x = 0; x < VOXEL_MAP_SIDE; ++x)
        SetStreamedColumnHeight(x, y, 24 + int32_t(3.0 * std::sin(x * 0.05) + 2.0 * std::cos(y * 0.07)));
    for (int y = 0; y < NAV_GRID_SIDE; ++y)
      for (int x = 0; x < NAV_GRID_SIDE; ++x) gNavMap.SetCell(x, y, true);
    // Rocks block three cells a side and abode footprints eight to ten, until 5 % is blocked.
    std::mt19937 random(314159);
    const int64_t cells = int64_t(NAV_GRID_SIDE) * NAV_GRID_SIDE;
    int64_t blocked = 0;
    while (blocked * 20 < cells) {
      const bool rock = random() % 3 != 0;
      const int side = rock ? 3 : 8 + int(random() % 3);
      stamp(int(random() % NAV_GRID_SIDE), int(random() % NAV_GRID_SIDE), side);
      blocked += int64_t(side) * side;
    }
    gNavMap.SetCell(kStartX, kStartY, true);
    gNavMap.SetCell(kGoalX, kGoalY, true);
    for (int d = -3; d <= 3; ++d) {  // a wall round the walled-in goal
      gNavMap.SetCell(kWalledX + d, kWalledY - 3, false), gNavMap.SetCell(kWalledX + d, kWalledY + 3, false);
      gNavMap.SetCell(kWalledX - 3, kWalledY + d, false), gNavMap.SetCell(kWalledX + 3, kWalledY + d, false);
    }
    gNavMap.SetCell(kWalledX, kWalledY, true);
    bool partial = false;
    if (FindPathCells(kStartX, kStartY, kGoalX, kGoalY, false, &partial, kLimit).empty() ||
        PlainAStar().Run(kStartX, kStartY, kGoalX, kGoalY, kLimit) == 0) {
      std::fprintf(stderr, "the benchmark grid has no path between its start and goal\n");
      std::abort();
    }
  }
};

const NavGrid& navGrid() {
  static const NavGrid grid;
  return grid;
}

void bench_nav_search_against_plain_astar(benchmark::State& state) {
  navGrid();
  PlainAStar astar;
  size_t sink = 0;
  bench::compare(
      state,
      {{"jps",
        [&](int64_t n) {
          bool partial = false;
          for (int64_t i = 0; i < n; ++i)
            sink += FindPathCells(kStartX, kStartY, kGoalX, kGoalY, false, &partial, kLimit).size();
        }},
       {"astar",
        [&](int64_t n) {
          for (int64_t i = 0; i < n; ++i) sink += astar.Run(kStartX, kStartY, kGoalX, kGoalY, kLimit);
        }}},
      {{"astar", "jps", 10.0, true}}, 8);
  benchmark::DoNotOptimize(sink);
  state.counters["jps_expansions"] = double(LastNavSearchStats().expansions);
}
BENCHMARK(bench_nav_search_against_plain_astar)->Unit(benchmark::kMicrosecond);

void bench_nav_search_walled_in_goal(benchmark::State& state) {
  navGrid();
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
  navGrid();
  auto map = std::make_unique<NavMap>();  // the searches keep their grid
  for (auto _ : state) map->RebuildCells(0, 0, NAV_MAX_CELL, NAV_MAX_CELL);
  state.SetItemsProcessed(state.iterations() * int64_t(NAV_GRID_SIDE) * NAV_GRID_SIDE);
}
BENCHMARK(bench_nav_rebuild_whole_map)->Unit(benchmark::kMillisecond);

}  // namespace
