#include "settlements/tree_rocks_near.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "frame/game_reset.h"
#include "frame/world.h"
#include "settlements/tree_rock.h"

namespace {

constexpr int32_t kSquareCells = 16;
constexpr int32_t kSquares = MAP_CELL_SIDE / kSquareCells;  // along a side
// The walks a pool's list is given before an index is built: a question asked once between two
// changes of the list (a tree made, then measured) costs no more than the walk it replaces.
constexpr int32_t kWalksBeforeIndex = 2;

struct NearState {
  const void* nodes = nullptr;  // the pool the index describes, and its list's change count
  uint32_t listChanges = 0;
  int32_t questions = 0;        // asked since that change
  bool indexed = false;
  std::vector<TreeRock*> walk;  // the pool's active list in order
  std::vector<int32_t> squareStart;  // kSquares * kSquares + 1 offsets into inSquare
  std::vector<int32_t> inSquare;     // positions in walk, by square, ascending within each
  std::vector<int32_t> found;
  std::vector<TreeRock*> answer;
};
NearState gNear;

// The square's column or row of a coordinate, held to the map; NaN falls in the first.
int32_t squareOf(float v) {
  if (!(v >= 0.0f)) return 0;
  if (v >= static_cast<float>(MAP_CELL_SIDE)) return kSquares - 1;
  return static_cast<int32_t>(v) / kSquareCells;
}

void walkPool() {
  gNear.walk.clear();
  for (TreeRock* t = G->treeRocks.First(); t; t = G->treeRocks.Next(t)) gNear.walk.push_back(t);
}

void buildIndex() {
  std::vector<int32_t>& start = gNear.squareStart;
  start.assign(kSquares * kSquares + 1, 0);
  std::vector<int32_t> squareOfTree(gNear.walk.size());
  for (size_t i = 0; i < gNear.walk.size(); ++i) {
    const TreeRock* t = gNear.walk[i];
    squareOfTree[i] = squareOf(t->y) * kSquares + squareOf(t->x);
    ++start[squareOfTree[i] + 1];
  }
  for (int32_t s = 0; s < kSquares * kSquares; ++s) start[s + 1] += start[s];
  gNear.inSquare.resize(gNear.walk.size());
  std::vector<int32_t> next(start.begin(), start.end() - 1);
  for (size_t i = 0; i < gNear.walk.size(); ++i) gNear.inSquare[next[squareOfTree[i]]++] = static_cast<int32_t>(i);
  gNear.indexed = true;
}

void resetNear() { gNear = NearState{}; }

}  // namespace

TreeRockSpan TreeRocksNear(float x, float y, float reach) {
  if (!G) return {nullptr, 0};
  const ObjectPool<TreeRock>& pool = G->treeRocks;
  if (gNear.nodes != pool.nodes || gNear.listChanges != pool.listChanges) {
    gNear.nodes = pool.nodes;
    gNear.listChanges = pool.listChanges;
    gNear.questions = 0;
    gNear.indexed = false;
    walkPool();
  }
  reach = std::fabs(reach);
  if (++gNear.questions <= kWalksBeforeIndex || !std::isfinite(x) || !std::isfinite(y) || !std::isfinite(reach))
    return {gNear.walk.data(), static_cast<int32_t>(gNear.walk.size())};
  if (!gNear.indexed) buildIndex();
  // A square of margin on each side: a tree the walk's test takes lies within the reach, give or
  // take the rounding of its distance.
  const int32_t sx0 = std::max(squareOf(x - reach) - 1, 0), sx1 = std::min(squareOf(x + reach) + 1, kSquares - 1);
  const int32_t sy0 = std::max(squareOf(y - reach) - 1, 0), sy1 = std::min(squareOf(y + reach) + 1, kSquares - 1);
  gNear.found.clear();
  for (int32_t sy = sy0; sy <= sy1; ++sy)
    for (int32_t sx = sx0; sx <= sx1; ++sx) {
      const int32_t s = sy * kSquares + sx;
      gNear.found.insert(gNear.found.end(), gNear.inSquare.begin() + gNear.squareStart[s],
                         gNear.inSquare.begin() + gNear.squareStart[s + 1]);
    }
  std::sort(gNear.found.begin(), gNear.found.end());
  gNear.answer.clear();
  for (int32_t i : gNear.found) gNear.answer.push_back(gNear.walk[static_cast<size_t>(i)]);
  return {gNear.answer.data(), static_cast<int32_t>(gNear.answer.size())};
}

GAME_RESET_HOOK(TreeRocksNear, resetNear);
