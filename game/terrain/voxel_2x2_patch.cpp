/*
 * The constructor fills a distance-sorted list once; afterwards only a square grid of flags
 * changes, where one flag means either outside the diamond or already used.
 */
#include "terrain/voxel_2x2_patch.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "frame/game_log.h"
#include "terrain/voxel_map.h"

Voxel2x2SortedPatch::Voxel2x2SortedPatch(int32_t size, float x, float y) {
  if (size >= VOXEL_2X2_PATCH_MAX_SIZE + 1 || size < 0) {
    LogPrint(LOG_TERRAIN, "ERROR: Cannot create voxel2x2sortedpatch of size %d", size);
    return;
  }
  cx_ = static_cast<int32_t>(x);
  cy_ = static_cast<int32_t>(y);
  // Size 4 gives radius 3 and half 2: a 5 x 5 square less its 4 corners, 21 blocks. Size 0 comes
  // out like size 1.
  const int32_t radius = size / 2 + 1, half = (size - 1) / 2 + 1;
  side_ = 2 * half + 1;
  for (int32_t i = -half; i <= half; ++i)
    for (int32_t j = -half; j <= half; ++j) {
      if (std::abs(i) + std::abs(j) > radius) {
        marked_[bit(cx_ + i, cy_ + j)] = true;
        continue;
      }
      const int32_t bx = cx_ + i, by = cy_ + j;
      const float dx = static_cast<float>(bx) + 0.5f - x, dy = static_cast<float>(by) + 0.5f - y;
      entries_[count_++] = Entry{by * VOXEL_MAP_SIDE + bx, bx, by, dx * dx + dy * dy};
    }
  // Blocks at equal distance come in no promised order, as std::sort is not stable.
  std::sort(entries_, entries_ + count_, [](const Entry& a, const Entry& b) { return a.distanceSq < b.distanceSq; });
}

int32_t Voxel2x2SortedPatch::bit(int32_t x, int32_t y) const {
  const int32_t col = x - cx_ + side_ / 2, row = y - cy_ + side_ / 2;
  // After a refused size side_ is 0, so every lookup ends here and no block is available.
  if (col < 0 || row < 0 || col >= side_ || row >= side_) return -1;
  return col + side_ * row;
}

bool Voxel2x2SortedPatch::IsAvailable(int32_t x, int32_t y) const {
  const int32_t b = bit(x, y);
  return b >= 0 && !marked_[b];
}

void Voxel2x2SortedPatch::MarkUsed(int32_t x, int32_t y) {
  const int32_t b = bit(x, y);
  if (b >= 0) marked_[b] = true;
}
