// Walkability grids for the path search's tests and benchmarks, written into gNavMap over a square
// of it (every other cell is left as it was): open land with rock- and footprint-sized patches,
// cells blocked one by one at random, and a maze of one-cell corridors. Each is fixed by its seed,
// so a grid made today is the grid made tomorrow.
#pragma once
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "population/nav_map.h"

namespace navgrids {

struct Square {
  int x0 = 0, y0 = 0, side = NAV_GRID_SIDE;
};

inline void fill(const Square& s, bool walkable) {
  for (int y = s.y0; y < s.y0 + s.side; ++y)
    for (int x = s.x0; x < s.x0 + s.side; ++x) gNavMap.SetCell(x, y, walkable);
}

// Open land: rocks block three cells a side and abode footprints eight to ten, until a twentieth
// of the square is blocked. Patches may reach past the square's far edges.
inline void openLand(const Square& s, uint32_t seed) {
  fill(s, true);
  std::mt19937 random(seed);
  const int64_t cells = int64_t(s.side) * s.side;
  int64_t blocked = 0;
  while (blocked * 20 < cells) {
    const bool rock = random() % 3 != 0;
    const int side = rock ? 3 : 8 + int(random() % 3);
    // The row is drawn before the column, as the benchmark's grid has always been made.
    const int y0 = s.y0 + int(random() % uint32_t(s.side));
    const int x0 = s.x0 + int(random() % uint32_t(s.side));
    for (int y = y0; y < y0 + side; ++y)
      for (int x = x0; x < x0 + side; ++x) gNavMap.SetCell(x, y, false);
    blocked += int64_t(side) * side;
  }
}

// Each cell blocked on its own with the given chance in a hundred.
inline void scattered(const Square& s, uint32_t seed, int blockedPercent) {
  std::mt19937 random(seed);
  for (int y = s.y0; y < s.y0 + s.side; ++y)
    for (int x = s.x0; x < s.x0 + s.side; ++x) gNavMap.SetCell(x, y, int(random() % 100) >= blockedPercent);
}

// A perfect maze (one way between any two rooms) dug by a random depth-first walk: rooms at the
// square's odd offsets, walls one cell thick, the square's border walled.
inline void maze(const Square& s, uint32_t seed) {
  fill(s, false);
  const int rooms = (s.side - 1) / 2;
  std::vector<uint8_t> seen(size_t(rooms) * rooms, 0);
  std::mt19937 random(seed);
  std::vector<std::pair<int, int>> stack{{0, 0}};
  seen[0] = 1;
  gNavMap.SetCell(s.x0 + 1, s.y0 + 1, true);
  const int steps[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
  while (!stack.empty()) {
    const auto [rx, ry] = stack.back();
    int choices[4], count = 0;
    for (int d = 0; d < 4; ++d) {
      const int nx = rx + steps[d][0], ny = ry + steps[d][1];
      if (nx >= 0 && ny >= 0 && nx < rooms && ny < rooms && !seen[size_t(ny) * rooms + nx]) choices[count++] = d;
    }
    if (count == 0) {
      stack.pop_back();
      continue;
    }
    const int d = choices[random() % uint32_t(count)];
    const int nx = rx + steps[d][0], ny = ry + steps[d][1];
    seen[size_t(ny) * rooms + nx] = 1;
    gNavMap.SetCell(s.x0 + 2 * rx + 1 + steps[d][0], s.y0 + 2 * ry + 1 + steps[d][1], true);
    gNavMap.SetCell(s.x0 + 2 * nx + 1, s.y0 + 2 * ny + 1, true);
    stack.emplace_back(nx, ny);
  }
}

}  // namespace navgrids
