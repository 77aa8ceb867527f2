/*
 * Groups the map's gem cells into regions by flood fill and sorts each region's cells into exposed
 * and buried. Rebuild scans the whole map and hands each gem cell not yet visited to FloodFill,
 * which fills one region's buried list. UpdateOne then tests the cells of one region a call and
 * refreshes its box through UpdateBounds when a cell has changed lists. The visited bits live for
 * one rebuild, so the regions match the gem layer as it was then.
 */
#include "population/mining_regions.h"

#include <algorithm>
#include <cmath>

#include "terrain/data_chunk.h"
#include "terrain/voxel_map.h"

namespace {

constexpr int32_t kSide = DATA_CHUNK_MAP_SIDE;

// One bit a map cell, rows of 32 words.
class VisitedBits {
 public:
  VisitedBits() : words_(size_t{kSide} * kSide / 32, 0u) {}
  bool test(int32_t x, int32_t y) const { return (words_[index(x, y)] >> (x & 31)) & 1u; }
  void set(int32_t x, int32_t y) { words_[index(x, y)] |= 1u << (x & 31); }

 private:
  // The word of a cell: x = 37, y = 2 gives word 2 * (kSide / 32) + 1, where test and set pick bit
  // 5. The side must be a multiple of 32.
  static size_t index(int32_t x, int32_t y) { return size_t(y) * (kSide / 32) + size_t(x) / 32; }
  std::vector<uint32_t> words_;
};

bool holdsGem(int32_t x, int32_t y) { return DataChunkGet(LAYER_GEMS, x, y) != 0.0f; }

class FloodFill {
 public:
  FloodFill(VisitedBits& visited, MiningRegion& region) : visited_(visited), region_(region) {}

  void run(int32_t seedX, int32_t seedY) {
    stack_.push_back({uint16_t(seedX), uint16_t(seedY)});
    while (!stack_.empty()) {
      const MiningCell cell = stack_.back();
      stack_.pop_back();
      // A cell can be pushed from above and below, or swept into a run, before it is popped; it
      // must still join the region once.
      if (visited_.test(cell.x, cell.y)) continue;
      take(cell.x, cell.y);
      for (int32_t x = cell.x - 1; x >= 0 && !visited_.test(x, cell.y) && holdsGem(x, cell.y); --x) take(x, cell.y);
      for (int32_t x = cell.x + 1; x < kSide && !visited_.test(x, cell.y) && holdsGem(x, cell.y); ++x) take(x, cell.y);
    }
  }

 private:
  void take(int32_t x, int32_t y) {
    region_.buried.push_back({uint16_t(x), uint16_t(y)});
    visited_.set(x, y);
    if (y > 0) visit(x, y - 1);
    if (y < kSide - 1) visit(x, y + 1);
  }
  // A neighbour without a gem is marked at once, so it is not looked up again. A gem cell is
  // pushed unmarked, since run drops a marked cell when it pops it.
  void visit(int32_t x, int32_t y) {
    if (visited_.test(x, y)) return;
    if (holdsGem(x, y))
      stack_.push_back({uint16_t(x), uint16_t(y)});
    else
      visited_.set(x, y);
  }

  VisitedBits& visited_;
  MiningRegion& region_;
  std::vector<MiningCell> stack_;
};

// Moves the cells of from that pass (or fail) the test to the end of to, keeping both orders.
// Returns whether any moved.
bool moveCells(std::vector<MiningCell>& from, std::vector<MiningCell>& to, bool exposed) {
  const size_t before = to.size();
  auto stays = [&](const MiningCell& c) {
    if (IsMiningCellExposed(c.x, c.y) != exposed) return true;
    to.push_back(c);
    return false;
  };
  // The test copies each leaving cell into to; stable_partition applies it exactly once a cell, so
  // none is copied twice.
  from.erase(std::stable_partition(from.begin(), from.end(), stays), from.end());
  return to.size() != before;
}

}  // namespace

bool IsMiningCellExposed(int32_t x, int32_t y) {
  return IsGemAtLevel(x, y, static_cast<int32_t>(std::trunc(GetVoxelHeight(x, y))));
}

void MiningRegion::UpdateBounds() {
  hasCells = exposed.empty() ? 0 : 1;
  if (exposed.empty()) {
    extent = 0;
    return;
  }
  minX = maxX = exposed.front().x;
  minY = maxY = exposed.front().y;
  for (const MiningCell& c : exposed) {
    minX = std::min(minX, c.x);
    maxX = std::max(maxX, c.x);
    minY = std::min(minY, c.y);
    maxY = std::max(maxY, c.y);
  }
  // A box from x 10 to 14 and y 3 to 3 gives min(4, 0) = 0, raised to 1; its centre is (12, 3).
  extent = static_cast<uint16_t>(std::max(1, std::min(maxX - minX, maxY - minY)));
  centreX = minX + (maxX - minX) * 0.5f;
  centreY = minY + (maxY - minY) * 0.5f;
}

void RegionList::Rebuild() {
  regions.clear();
  VisitedBits visited;
  for (int32_t x = 0; x < kSide; ++x) {
    for (int32_t y = 0; y < kSide; ++y) {
      if (visited.test(x, y)) continue;
      if (!holdsGem(x, y)) {
        visited.set(x, y);
        continue;
      }
      MiningRegion region;
      region.id = static_cast<uint16_t>(regions.size());
      region.hasCells = 1;
      FloodFill(visited, region).run(x, y);
      regions.push_back(std::move(region));
    }
  }
}

void RegionList::UpdateOne(uint16_t& cursor) {
  // With three regions the cursor runs 0, 1, 2, 3, and the call at 3 only wraps it. The test also
  // catches a cursor left past the end by a rebuild with fewer regions.
  if (cursor >= regions.size()) {
    cursor = 0;
    return;
  }
  MiningRegion& region = regions[cursor];
  // Held apart so that a cell moved one way is not judged again on the other list.
  std::vector<MiningCell> newlyExposed;
  const bool exposedNow = moveCells(region.buried, newlyExposed, true);
  const bool buriedAgain = moveCells(region.exposed, region.buried, false);
  region.exposed.insert(region.exposed.end(), newlyExposed.begin(), newlyExposed.end());
  if (buriedAgain || exposedNow) region.UpdateBounds();
  ++cursor;
}

void RegionList::Reset() { regions.clear(); }
