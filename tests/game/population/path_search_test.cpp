// The jump-point search over hand-set bits: trivial and straight-line goals, the corner rules, the
// distance limit with partial paths, the game-time budget, a property run over random grids
// whose every path must be walkable segment by segment, found wherever a plain A* finds one, and
// the exact waypoints over a table of grids, which a faster search must give unchanged.
#include "population/path_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <queue>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "support/nav_grids.h"
#include "support/test_world.h"

namespace {

using Cells = std::vector<std::pair<int, int>>;

Cells cellsOf(const std::vector<NavPoint>& path) {
  Cells out;
  for (const NavPoint& p : path) out.emplace_back(int(p.x), int(p.y));
  return out;
}

class PathSearch : public testsupport::GameTest {
 protected:
  void SetUp() override { gNavMap.Clear(); }
  static void open(int x0, int y0, int w, int h) {
    for (int y = y0; y < y0 + h; ++y)
      for (int x = x0; x < x0 + w; ++x) gNavMap.SetCell(x, y, true);
  }
  static void block(int x, int y) { gNavMap.SetCell(x, y, false); }

  static std::vector<NavPoint> find(int sx, int sy, int gx, int gy, float limit, bool* partial = nullptr,
                                    bool allowPartial = true) {
    bool ignored = false;
    return FindPathCells(uint16_t(sx), uint16_t(sy), uint16_t(gx), uint16_t(gy), allowPartial,
                         partial ? partial : &ignored, limit);
  }

  // A corridor along row 100 from x = 100 with a notch above every fifth cell: each cell before a
  // notch is a jump point, so a walk along it makes a node every 5 cells.
  static void notchedCorridor(int length) {
    open(100, 100, length, 1);
    for (int x = 105; x < 100 + length; x += 5) open(x, 101, 1, 1);
  }
};

TEST_F(PathSearch, TheSameCellIsOneWaypointWithoutASearch) {
  open(10, 10, 3, 3);
  find(20, 20, 20, 20, 100.0f);  // blocked cells too: no search runs
  EXPECT_EQ(cellsOf(find(11, 11, 11, 11, 100.0f)), (Cells{{11, 11}}));
  EXPECT_EQ(LastNavSearchStats().expansions, 0);
}

TEST_F(PathSearch, AGoalOnAnOpenLineIsFoundInOneExpansion) {
  open(60, 60, 80, 80);
  const std::pair<int, int> goals[] = {{130, 100}, {70, 100}, {100, 131}, {100, 64}, {125, 125},
                                       {80, 120},  {77, 77},  {121, 79}};
  for (const auto& [gx, gy] : goals) {
    EXPECT_EQ(cellsOf(find(100, 100, gx, gy, 100.0f)), (Cells{{gx, gy}, {100, 100}})) << gx << "," << gy;
    EXPECT_EQ(LastNavSearchStats().expansions, 1) << gx << "," << gy;
  }
}

TEST_F(PathSearch, LongStraightWalksReachAsFarAsTheLongestLimitInEveryDirection) {
  // At the longest limit (255) a walk from a node reaches 255 cells: a jump point or the goal at
  // that distance is found and one farther is not. The lengths straddle 127 and 254, where a
  // table of byte-sized distances would have to read on.
  const int dirs[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
  for (const auto& [dx, dy] : dirs)
    for (int d : {1, 2, 126, 127, 128, 129, 253, 254, 255, 256, 300}) {
      gNavMap.Clear();
      const int sx = 1024, sy = 1024;
      for (int k = 0; k <= d + 10; ++k) open(sx + dx * k, sy + dy * k, 1, 1);
      // An opening beside the cell after J makes J a jump point.
      const int jx = sx + dx * d, jy = sy + dy * d;
      const int ox = jx + dx + dy, oy = jy + dy + dx;
      open(ox, oy, 1, 1);
      const bool reached = d <= 255;
      EXPECT_EQ(cellsOf(find(sx, sy, ox, oy, 255.0f, nullptr, false)),
                reached ? (Cells{{ox, oy}, {jx, jy}, {sx, sy}}) : Cells{})
          << dx << "," << dy << " jump point at " << d;
      EXPECT_EQ(cellsOf(find(sx, sy, jx, jy, 255.0f, nullptr, false)), reached ? (Cells{{jx, jy}, {sx, sy}}) : Cells{})
          << dx << "," << dy << " goal at " << d;
    }
  // Walks to the grid's last cell on each side.
  for (const auto& [dx, dy] : dirs) {
    gNavMap.Clear();
    const int ex = dx > 0 ? NAV_MAX_CELL : (dx < 0 ? 0 : 1024), ey = dy > 0 ? NAV_MAX_CELL : (dy < 0 ? 0 : 1024);
    const int sx = ex - dx * 200, sy = ey - dy * 200;
    for (int k = 0; k <= 200; ++k) open(sx + dx * k, sy + dy * k, 1, 1);
    EXPECT_EQ(cellsOf(find(sx, sy, ex, ey, 255.0f, nullptr, false)), (Cells{{ex, ey}, {sx, sy}})) << dx << "," << dy;
  }
}

TEST_F(PathSearch, CornersPassOneBlockedSideButNotTwo) {
  const struct {
    const char* name;
    Cells blocked;
    bool found;
  } cases[] = {
      {"open corner", {}, true},
      {"one side blocked", {{101, 100}}, true},
      {"the other side blocked", {{100, 101}}, true},
      {"both sides blocked", {{101, 100}, {100, 101}}, false},
  };
  for (const auto& c : cases) {
    gNavMap.Clear();
    open(100, 100, 2, 2);
    for (const auto& [x, y] : c.blocked) block(x, y);
    const auto path = find(100, 100, 101, 101, 100.0f, nullptr, false);
    EXPECT_EQ(cellsOf(path), (c.found ? Cells{{101, 101}, {100, 100}} : Cells{})) << c.name;
  }
  // Further along a diagonal the same rule holds for the walk itself.
  gNavMap.Clear();
  open(100, 100, 2, 1), open(101, 101, 2, 1), open(102, 102, 1, 1);
  EXPECT_EQ(cellsOf(find(100, 100, 102, 102, 100.0f, nullptr, false)), (Cells{{102, 102}, {100, 100}}));
  block(102, 101);
  EXPECT_TRUE(find(100, 100, 102, 102, 100.0f, nullptr, false).empty());
}

TEST_F(PathSearch, AHorizontalWalkIntoABlockedCellTurnsNowhere) {
  // The corridor's last cell has an opening above the blocked cell ahead of it, which makes it a
  // jump point; from there nothing is added, not even the way up, which would squeeze between
  // two blocked cells.
  open(100, 100, 5, 1);
  open(105, 101, 3, 1);
  const auto path = find(100, 100, 107, 101, 100.0f, nullptr, false);
  EXPECT_TRUE(path.empty());
  EXPECT_EQ(LastNavSearchStats().expansions, 2);
  EXPECT_EQ(LastNavSearchStats().nodes, 2);
}

TEST_F(PathSearch, BeyondTheLimitThePathEndsAtTheNodeNearestTheGoal) {
  notchedCorridor(200);
  bool partial = false;
  const auto path = find(100, 100, 250, 100, 20.0f, &partial);
  EXPECT_TRUE(partial);
  // Nodes lie every 5 cells; 124 is past the limit of 20 and closed at once, but still nearest.
  EXPECT_EQ(cellsOf(path), (Cells{{124, 100}, {119, 100}, {114, 100}, {109, 100}, {104, 100}, {100, 100}}));

  EXPECT_TRUE(find(100, 100, 250, 100, 20.0f, &partial, false).empty()) << "without partial paths";
  EXPECT_EQ(cellsOf(find(100, 100, 190, 100, 200.0f, &partial)).front(), (std::pair<int, int>{190, 100}));
  EXPECT_FALSE(partial);
}

TEST_F(PathSearch, ASearchThatRunsOutOfGameTimeHasNoPath) {
  notchedCorridor(60);
  ASSERT_FALSE(find(100, 100, 150, 100, 100.0f, nullptr, false).empty());
  world().setClockStepPerRead(30.0);  // the budget of 50 ms passes at the second expansion
  EXPECT_TRUE(find(100, 100, 150, 100, 100.0f, nullptr, false).empty());
  EXPECT_EQ(LastNavSearchStats().expansions, 2);
  bool partial = false;
  EXPECT_EQ(cellsOf(find(100, 100, 150, 100, 100.0f, &partial)).front(), (std::pair<int, int>{109, 100}));
  EXPECT_TRUE(partial) << "with partial paths it ends short";
}

TEST_F(PathSearch, FindPathTakesMapUnitsAndRefusesEndsOffTheMap) {
  open(0, 0, 80, 80);
  const auto path = gNavMap.FindPath(10.0f, 10.0f, 0.0f, 30.2f, 10.0f, 0.0f);
  EXPECT_EQ(cellsOf(path), (Cells{{60, 20}, {20, 20}}));
  for (const auto& [x, y] : std::vector<std::pair<float, float>>{
           {-5.0f, 10.0f}, {10.0f, 1024.0f}, {std::nanf(""), 3.0f}, {3.0f, 1e9f}}) {
    EXPECT_TRUE(gNavMap.FindPath(10.0f, 10.0f, 0.0f, x, y, 0.0f).empty()) << x << "," << y;
    EXPECT_TRUE(gNavMap.FindPath(x, y, 0.0f, 10.0f, 10.0f, 0.0f).empty()) << x << "," << y;
  }
}

// A path is a chain of straight or diagonal runs over walkable cells; a diagonal step may pass one
// blocked corner, never two.
std::string firstFault(const std::vector<NavPoint>& path, float limit) {
  float walked = 0;
  for (size_t i = path.size() - 1; i > 0; --i) {
    const int x0 = int(path[i].x), y0 = int(path[i].y), x1 = int(path[i - 1].x), y1 = int(path[i - 1].y);
    const int dx = (x1 > x0) - (x1 < x0), dy = (y1 > y0) - (y1 < y0);
    if (x0 != x1 && y0 != y1 && std::abs(x1 - x0) != std::abs(y1 - y0)) return "a segment neither straight nor diagonal";
    const int steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
    if (float(steps) > limit) return "a segment longer than the limit";
    if (walked > limit + 1e-3f) return "a node past the limit was expanded";
    for (int s = 1, x = x0, y = y0; s <= steps; ++s) {
      if (dx && dy && !gNavMap.IsWalkableCell(x + dx, y) && !gNavMap.IsWalkableCell(x, y + dy))
        return "a diagonal step between two blocked cells";
      x += dx, y += dy;
      if (!gNavMap.IsWalkableCell(x, y)) return "a blocked cell on the way";
    }
    walked += std::sqrt(float((x1 - x0) * (x1 - x0) + (y1 - y0) * (y1 - y0)));
  }
  return "";
}

// A plain 8-neighbour A* over the same bits with the same corner rule (a diagonal step passes one
// blocked corner, never two) and the same limit (no node beyond it is expanded): the length of a
// shortest path within the limit, or a negative value when there is none.
float shortestWithinLimit(int sx, int sy, int gx, int gy, float limit) {
  struct Open {
    float f, g;
    int x, y;
    bool operator>(const Open& o) const { return f > o.f; }
  };
  std::map<std::pair<int, int>, float> best;
  std::priority_queue<Open, std::vector<Open>, std::greater<Open>> open;
  const auto octile = [&](int x, int y) {
    const float ax = float(std::abs(x - gx)), ay = float(std::abs(y - gy));
    return std::max(ax, ay) + (std::sqrt(2.0f) - 1.0f) * std::min(ax, ay);
  };
  open.push({octile(sx, sy), 0.0f, sx, sy});
  best[{sx, sy}] = 0.0f;
  while (!open.empty()) {
    const Open n = open.top();
    open.pop();
    if (n.g > best[{n.x, n.y}]) continue;
    if (n.x == gx && n.y == gy) return n.g;
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        if ((!dx && !dy) || !gNavMap.IsWalkableCell(n.x + dx, n.y + dy)) continue;
        if (dx && dy && !gNavMap.IsWalkableCell(n.x + dx, n.y) && !gNavMap.IsWalkableCell(n.x, n.y + dy)) continue;
        const float g = n.g + ((dx && dy) ? std::sqrt(2.0f) : 1.0f);
        if (g > limit + 1e-3f) continue;
        const auto key = std::make_pair(n.x + dx, n.y + dy);
        const auto known = best.find(key);
        if (known != best.end() && known->second <= g) continue;
        best[key] = g;
        open.push({g + octile(key.first, key.second), g, key.first, key.second});
      }
  }
  return -1.0f;
}

float lengthOf(const std::vector<NavPoint>& path) {
  float length = 0;
  for (size_t i = 1; i < path.size(); ++i)
    length += std::hypot(float(path[i].x) - float(path[i - 1].x), float(path[i].y) - float(path[i - 1].y));
  return length;
}

TEST_F(PathSearch, EveryPathOverRandomGridsIsWalkableAndWithinTheLimit) {
  constexpr int kGrids = 200, kSide = 48, kX0 = 300, kY0 = 400;
  int found = 0;
  int reference = 0;  // grids where the plain A* reaches the goal within the limit
  float searchLength = 0, shortestLength = 0;
  for (int grid = 0; grid < kGrids; ++grid) {
    const uint32_t seed = world().seed() * 1000u + uint32_t(grid);
    std::mt19937 random(seed);
    gNavMap.Clear();
    const int blockedPercent = 10 + int(random() % 30);
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x) gNavMap.SetCell(kX0 + x, kY0 + y, int(random() % 100) >= blockedPercent);
    const int sx = kX0 + int(random() % kSide), sy = kY0 + int(random() % kSide);
    const int gx = kX0 + int(random() % kSide), gy = kY0 + int(random() % kSide);
    gNavMap.SetCell(sx, sy, true);
    gNavMap.SetCell(gx, gy, true);
    const float limit = (random() % 2) ? 100.0f : 20.0f;
    bool partial = false;
    const auto path = find(sx, sy, gx, gy, limit, &partial);
    // Wherever a path within the limit exists, the search finds one: whole without partial paths,
    // at least a partial one with them. It finds paths fast rather than shortest, so the lengths
    // are only shown.
    const float shortest = shortestWithinLimit(sx, sy, gx, gy, limit);
    if (shortest >= 0) {
      ++reference;
      ASSERT_FALSE(path.empty()) << "seed " << seed;
      bool wholePartial = false;
      const auto whole = find(sx, sy, gx, gy, limit, &wholePartial, false);
      if (!whole.empty()) {
        EXPECT_EQ(cellsOf({whole.front()}), (Cells{{gx, gy}})) << "seed " << seed;
        searchLength += lengthOf(whole);
        shortestLength += shortest;
      } else {
        std::printf("seed %u: no whole path within %.0f cells, though one of %.1f cells exists\n", seed, limit,
                    shortest);
      }
    }
    if (path.empty()) continue;
    ++found;
    ASSERT_EQ(cellsOf({path.back()}), (Cells{{sx, sy}})) << "seed " << seed;
    if (!partial) {
      ASSERT_EQ(cellsOf({path.front()}), (Cells{{gx, gy}})) << "seed " << seed;
    }
    ASSERT_EQ(firstFault(path, limit), "") << "seed " << seed;
  }
  EXPECT_GT(found, kGrids / 2);
  EXPECT_GT(reference, 0);
  std::printf("%d grids with a path within the limit: the search's whole paths %.1f cells in all, the shortest %.1f\n",
              reference, searchLength, shortestLength);
}

// The walks read stops derived from the bits, so a cell changed after a search must reach the
// next one: a wall across an open line bends the path, and a gap in it lets the path through.
TEST_F(PathSearch, ACellChangedBetweenSearchesReachesTheNextSearch) {
  open(200, 200, 60, 60);
  ASSERT_EQ(cellsOf(find(205, 230, 250, 230, 100.0f)), (Cells{{250, 230}, {205, 230}}));
  for (int y = 210; y < 250; ++y) block(230, y);
  const Cells around = cellsOf(find(205, 230, 250, 230, 100.0f));
  ASSERT_GT(around.size(), 2u);
  EXPECT_EQ(firstFault(find(205, 230, 250, 230, 100.0f), 100.0f), "");
  gNavMap.SetCell(230, 230, true);  // the gap's walls make it a turning point
  EXPECT_EQ(cellsOf(find(205, 230, 250, 230, 100.0f)), (Cells{{250, 230}, {230, 230}, {205, 230}}));
  // Columns too.
  ASSERT_EQ(cellsOf(find(240, 205, 240, 255, 100.0f)), (Cells{{240, 255}, {240, 205}}));
  for (int x = 232; x < 250; ++x) block(x, 220);
  EXPECT_GT(find(240, 205, 240, 255, 100.0f).size(), 2u);
}

// Grids against the map's edges and corners, where the walks meet the first and last lines and
// cells of the bits: every path stays walkable (debug builds also check every walk cell by cell).
TEST_F(PathSearch, PathsAlongTheMapEdgesStayOnWalkableCells) {
  constexpr int kSide = 40, kFar = NAV_GRID_SIDE - kSide;
  const std::pair<int, int> corners[] = {{0, 0}, {kFar, 0}, {0, kFar}, {kFar, kFar}, {1000, 0}, {0, 1000}};
  int found = 0;
  for (const auto& [x0, y0] : corners)
    for (int grid = 0; grid < 10; ++grid) {
      const uint32_t seed = world().seed() * 100u + uint32_t(grid);
      std::mt19937 random(seed);
      gNavMap.Clear();
      for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) gNavMap.SetCell(x0 + x, y0 + y, int(random() % 100) >= 20);
      // Starts and goals on the outermost lines.
      const int sx = x0 + (grid % 2 ? 0 : kSide - 1), sy = y0 + int(random() % kSide);
      const int gx = x0 + int(random() % kSide), gy = y0 + (grid % 3 ? kSide - 1 : 0);
      gNavMap.SetCell(sx, sy, true);
      gNavMap.SetCell(gx, gy, true);
      bool partial = false;
      const auto path = find(sx, sy, gx, gy, 100.0f, &partial);
      if (path.empty()) continue;
      ++found;
      ASSERT_EQ(firstFault(path, 100.0f), "") << x0 << "," << y0 << " seed " << seed;
      if (!partial) { ASSERT_EQ(cellsOf({path.front()}), (Cells{{gx, gy}})) << x0 << "," << y0 << " seed " << seed; }
    }
  EXPECT_GT(found, 30);
}

// The search's storage and walks may be made faster, but what it finds must not move: the same
// waypoints, partial flags and expansion counts for the same inputs. Each grid of the table runs
// searches between cells drawn by a fixed seed (blocked ones included) at every agent's limit,
// with and without partial paths, and the whole record is folded into one hash, taken from the
// search as it was first written. A changed hash means a changed path: find the first search
// that differs (print the records) rather than updating the figure.
TEST_F(PathSearch, WaypointsStayTheSameOverATableOfGrids) {
  struct GridCase {
    const char* name;
    std::function<void()> make;
    navgrids::Square square;
    uint64_t hash;
  };
  const navgrids::Square land{300, 400, 320}, edge{0, 0, 160}, rooms{700, 700, 121};
  const GridCase grids[] = {
      {"open land", [&] { navgrids::openLand(land, 11); }, land, 11174534426790492078ull},
      {"a quarter scattered", [&] { navgrids::scattered(land, 12, 25); }, land, 2831094116986709440ull},
      {"two fifths scattered", [&] { navgrids::scattered(land, 13, 40); }, land, 13089512825738081953ull},
      {"scattered at the map's corner", [&] { navgrids::scattered(edge, 14, 20); }, edge, 16215192384872399994ull},
      {"maze", [&] { navgrids::maze(rooms, 15); }, rooms, 16542927401535634691ull},
  };
  const float limits[] = {10.0f, 20.0f, 100.0f, 200.0f, 255.0f};
  for (const GridCase& grid : grids) {
    gNavMap.Clear();
    grid.make();
    std::mt19937 random(99);
    uint64_t hash = 1469598103934665603ull;
    auto fold = [&hash](int64_t v) {
      for (int b = 0; b < 8; ++b) hash = (hash ^ uint64_t((v >> (8 * b)) & 0xFF)) * 1099511628211ull;
    };
    int found = 0;
    for (int i = 0; i < 400; ++i) {
      const auto& s = grid.square;
      const int sx = s.x0 + int(random() % uint32_t(s.side)), sy = s.y0 + int(random() % uint32_t(s.side));
      const int gx = s.x0 + int(random() % uint32_t(s.side)), gy = s.y0 + int(random() % uint32_t(s.side));
      const float limit = limits[i % 5];
      const bool allowPartial = (i / 5) % 2 == 0;
      bool partial = false;
      const auto path = find(sx, sy, gx, gy, limit, &partial, allowPartial);
      found += !path.empty();
      fold(int64_t(path.size()));
      for (const NavPoint& p : path) fold(int64_t(p.x) * 4096 + int64_t(p.y));
      fold(partial);
      fold(LastNavSearchStats().expansions);
    }
    EXPECT_GT(found, 100) << grid.name;
    EXPECT_EQ(hash, grid.hash) << grid.name;
  }
}

// The walk of an expansion, written plainly cell by cell: the reference the search's walks (table
// reads for straight walks, three words of bits for a diagonal step) must match.
std::pair<uint16_t, uint16_t> plainJump(int x, int y, int px, int py, int depth, int gx, int gy, float limit) {
  constexpr std::pair<uint16_t, uint16_t> kNone{0xFFFF, 0xFFFF};
  const auto open = [](int a, int b) { return gNavMap.IsWalkableCell(a, b); };
  depth += 1;
  if (float(depth) > limit) return kNone;
  const int dx = x - px, dy = y - py;
  if (!open(x, y)) return kNone;
  const std::pair<uint16_t, uint16_t> here{uint16_t(x), uint16_t(y)};
  if (x == gx && y == gy) return here;
  if (dx == 0) {
    if ((open(x + 1, y + dy) && !open(x + 1, y)) || (open(x - 1, y + dy) && !open(x - 1, y))) return here;
  } else if (dy == 0) {
    if ((open(x + dx, y + 1) && !open(x, y + 1)) || (open(x + dx, y - 1) && !open(x, y - 1))) return here;
  } else {
    if ((open(x - dx, y + dy) && !open(x - dx, y)) || (open(x + dx, y - dy) && !open(x, y - dy))) return here;
    const bool alongX = plainJump(x + dx, y, x, y, depth, gx, gy, limit) != kNone;
    const bool alongY = plainJump(x, y + dy, x, y, depth, gx, gy, limit) != kNone;
    if (alongX || alongY) return here;
  }
  if (!open(x + dx, y) && !open(x, y + dy)) return kNone;
  return plainJump(x + dx, y + dy, x, y, depth, gx, gy, limit);
}

// From every cell of a square, in all eight directions, at several limits and with the goal on
// the walk's line, on a crossing line or anywhere, the search's walk stops where the plain walk
// does (or neither finds a cell). The walks run on past the square over the grids round it, and
// the squares include the map's corners and edges.
TEST_F(PathSearch, WalksStopWhereAPlainWalkCellByCellStops) {
  struct GridCase {
    const char* name;
    std::function<void()> make;
    navgrids::Square square;
  };
  const int far = NAV_GRID_SIDE - 120;
  const navgrids::Square land{600, 600, 300}, corner{0, 0, 120}, farCorner{far, far, 120}, rooms{700, 700, 121};
  const GridCase grids[] = {
      {"open land", [&] { navgrids::openLand(land, 21); }, {700, 700, 40}},
      {"a tenth scattered", [&] { navgrids::scattered(land, 22, 10); }, {700, 700, 40}},
      {"a quarter scattered", [&] { navgrids::scattered(land, 23, 25); }, {700, 700, 40}},
      {"two fifths scattered", [&] { navgrids::scattered(land, 24, 40); }, {700, 700, 40}},
      {"all open", [&] { navgrids::fill(land, true); }, {700, 700, 12}},
      {"maze", [&] { navgrids::maze(rooms, 25); }, {740, 740, 40}},
      {"scattered at the map's corner", [&] { navgrids::scattered(corner, 26, 20); }, {0, 0, 24}},
      {"open at the far corner", [&] { navgrids::openLand(farCorner, 27); }, {far + 96, far + 96, 24}},
  };
  const float limits[] = {1.0f, 3.0f, 10.0f, 20.0f, 100.0f, 255.0f};
  const int dirs[8][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
  for (const GridCase& grid : grids) {
    gNavMap.Clear();
    grid.make();
    std::mt19937 random(31);
    const auto& s = grid.square;
    int checked = 0, found = 0, mismatches = 0;
    for (int y = s.y0; y < s.y0 + s.side; ++y)
      for (int x = s.x0; x < s.x0 + s.side; ++x)
        for (const auto& [dx, dy] : dirs) {
          const int k = 1 + int(random() % 40), j = int(random() % 30) - 15;
          const int goals[4][2] = {
              {x + dx * k, y + dy * k},        // on the walk's line
              {x + dx * (k + j), y + dy * k},  // on the row of a diagonal's k-th cell, either side of it
              {x + dx * k, y + dy * (k + j)},  // on its column
              {s.x0 + int(random() % 200) - 80, s.y0 + int(random() % 200) - 80},
          };
          for (const auto& [gx, gy] : goals) {
            if (gx < 0 || gy < 0 || gx > NAV_MAX_CELL || gy > NAV_MAX_CELL) continue;
            for (float limit : limits) {
              const auto want = plainJump(x + dx, y + dy, x, y, 0, gx, gy, limit);
              const auto got = NavJumpFrom(x + dx, y + dy, x, y, uint16_t(gx), uint16_t(gy), limit);
              ++checked;
              found += want.first != 0xFFFF;
              if (got != want && ++mismatches <= 5)
                ADD_FAILURE() << grid.name << ": from " << x << "," << y << " towards " << dx << "," << dy << " goal "
                              << gx << "," << gy << " limit " << limit << ": " << got.first << "," << got.second
                              << " against " << want.first << "," << want.second;
            }
          }
        }
    EXPECT_EQ(mismatches, 0) << grid.name;
    EXPECT_GT(found, checked / 20) << grid.name;  // the walks find cells, not only nothing
  }
}

}  // namespace
