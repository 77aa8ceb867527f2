// The 2 x 2 blocks of columns round a map point, in a diamond, nearest first: the search order of
// the smart sculpt. Size 1 is the block under the point and its four edge neighbours (5 blocks);
// sizes 2, 3 and 4 give 9, 13 and 21. A block is named by its lower corner; a block can be marked
// used so that a search tries it once.
//
// Application thread only.
#pragma once
#include <cstdint>

constexpr int VOXEL_2X2_PATCH_MAX_SIZE = 4;
constexpr int VOXEL_2X2_PATCH_MAX_SIDE = 2 * ((VOXEL_2X2_PATCH_MAX_SIZE - 1) / 2 + 1) + 1;
constexpr int VOXEL_2X2_PATCH_MAX_ENTRIES = VOXEL_2X2_PATCH_MAX_SIDE * VOXEL_2X2_PATCH_MAX_SIDE;

class Voxel2x2SortedPatch {
 public:
  struct Entry {
    int32_t index;  // y x 1,024 + x of the lower corner
    int32_t x, y;   // the lower corner
    float distanceSq;  // from the point to the block's centre (corner + 0.5)
  };

  // A size of 5 or more is refused with a log line and leaves the list empty.
  Voxel2x2SortedPatch(int32_t size, float x, float y);

  int32_t Count() const { return count_; }
  const Entry& At(int32_t i) const { return entries_[i]; }
  // Whether the block lies in the patch's square and is not marked.
  bool IsAvailable(int32_t x, int32_t y) const;
  void MarkUsed(int32_t x, int32_t y);

 private:
  int32_t bit(int32_t x, int32_t y) const;

  int32_t cx_ = 0, cy_ = 0;
  int32_t side_ = 0;
  int32_t count_ = 0;
  Entry entries_[VOXEL_2X2_PATCH_MAX_ENTRIES] = {};
  bool marked_[VOXEL_2X2_PATCH_MAX_ENTRIES] = {};
};
