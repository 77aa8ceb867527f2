#include "population/path_search.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <cstring>

#include "frame/game_clock.h"

namespace {

constexpr uint16_t kNoCell = 0xFFFF;
constexpr int32_t kNoNode = -1;
constexpr uint32_t kKeyRow = 1024;  // node keys are y x 1,024 + x

struct SearchNode {
  uint16_t x = 0, y = 0;
  int32_t parent = kNoNode;  // index, kNoNode for the start
  float g = 0, h = 0, f = 0;
  uint8_t open = 0, closed = 0;
  uint16_t steps = 0;  // nodes from the start to here, so that a path is sized before it is walked
  uint32_t entry = 0;  // the open-list entry that stands for the node; older entries are stale
  uint32_t slot = 0;   // where the key table points at it

  uint32_t Key() const { return uint32_t(y) * kKeyRow + x; }
};

struct Cell {
  uint16_t x = kNoCell, y = kNoCell;
  bool Found() const { return x != kNoCell; }
};

// 64 cells of a line of bits from cell 64k. The grid's 2,049 cells end in the line's last 32-bit
// word, whose bits past the last cell are never set, so cells past the grid read blocked.
inline uint64_t cells64(const uint32_t* line, int32_t k) {
  if (k >= NAV_STOP_WORDS - 1) return line[NAV_ROW_WORDS - 1];
  uint64_t v;
  std::memcpy(&v, line + 2 * k, sizeof v);
  return v;
}

// The stops of one line for both directions: a cell stops a walk when it is blocked or when a
// cell of a neighbouring line opens just ahead of a blocked one (a forced neighbour).
void makeStops(const uint32_t (*lines)[NAV_ROW_WORDS], int32_t line, uint64_t* forward, uint64_t* backward) {
  static const uint32_t kNone[NAV_ROW_WORDS] = {};
  const uint32_t* mid = lines[line];
  const uint32_t* lo = line > 0 ? lines[line - 1] : kNone;
  const uint32_t* hi = line < NAV_MAX_CELL ? lines[line + 1] : kNone;
  for (int32_t k = 0; k < NAV_STOP_WORDS; ++k) {
    const uint64_t m = cells64(mid, k), h = cells64(hi, k), l = cells64(lo, k);
    const bool last = k == NAV_STOP_WORDS - 1;
    const uint64_t hNext = last ? 0 : hi[2 * k + 2] & 1u, lNext = last ? 0 : lo[2 * k + 2] & 1u;
    const uint64_t hPrev = k > 0 ? hi[2 * k - 1] >> 31 : 0, lPrev = k > 0 ? lo[2 * k - 1] >> 31 : 0;
    const uint64_t hAhead = (h >> 1) | (hNext << 63), lAhead = (l >> 1) | (lNext << 63);
    const uint64_t hBehind = (h << 1) | hPrev, lBehind = (l << 1) | lPrev;
    forward[k] = ~m | (hAhead & ~h) | (lAhead & ~l);
    backward[k] = ~m | (hBehind & ~h) | (lBehind & ~l);
  }
  uint64_t forwardWords = 0, backwardWords = 0;
  for (int32_t k = 0; k < NAV_STOP_WORDS; ++k) {
    forwardWords |= uint64_t(forward[k] != 0) << k;
    backwardWords |= uint64_t(backward[k] != 0) << k;
  }
  forward[NAV_STOP_WORDS] = forwardWords;
  backward[NAV_STOP_WORDS] = backwardWords;
}

// How far a straight walk from each cell of gNavMap's lines goes before it meets a stop, by the
// four directions of the stop lines: bits 0..14 the distance (up to 2,049, to the blocked cell just
// past the grid), bit 15 set when the stop cell is walkable (a jump point) rather than blocked. A
// walk then reads one entry where a scan of the stop words reads a word, its trailing zeros and
// the stop cell's bit, one after the other. Two bytes rather than one, so that no walk has to read
// on from a capped distance: the search is bound by its reads of this table, and a second read
// was a second cache line (and a branch) for half the walks on open land. A line's runs are made
// with its stops and share their validity; the table's pages are touched only for lines that are
// searched.
constexpr uint16_t kRunDistance = 0x7FFF;
constexpr uint16_t kRunOpen = 0x8000;
uint16_t gRuns[4][NAV_GRID_SIDE][NAV_GRID_SIDE];

// The runs of one line for walks in direction Dir, counted back from where such walks end.
template <int Dir>
void makeRuns(const uint32_t* line, const uint64_t* stop, uint16_t* runs) {
  uint32_t run = 0, open = 0;
  for (int32_t k = 0; k <= NAV_MAX_CELL; ++k) {
    const int32_t c = Dir > 0 ? NAV_MAX_CELL - k : k;
    if ((stop[c >> 6] >> (c & 63)) & 1u) {
      run = 0;
      open = (line[c >> 5] >> (c & 31)) & 1u;
    } else {
      ++run;
    }
    runs[c] = uint16_t(run | (open ? kRunOpen : 0));
  }
}

// A straight walk along one line from pos in direction Dir: the first cell that stops it, or the
// goal when that comes first. The cell when it is open and within maxSteps of pos, else -1. A
// walk leaving the grid meets a blocked cell. The line's runs are made first when it is not
// valid. Checked false: the caller knows pos lies on the grid.
template <int Dir, bool Checked = true>
__attribute__((always_inline)) inline int32_t walkLine(const NavMap& map, int32_t kind, int32_t line,
                                                       int32_t pos, int32_t maxSteps, int32_t goalPos) {
  if (maxSteps < 0) return -1;
  if (Checked && (pos < 0 || pos > NAV_MAX_CELL)) return -1;
  if (!map.stopsValid[kind >> 1][line]) [[unlikely]]
    map.StopLine(kind, line);
  const uint32_t run = gRuns[kind][line][pos];
  const int32_t steps = int32_t(run & kRunDistance);
  const int32_t found = pos + Dir * steps;
  const bool goalFirst = Dir > 0 ? goalPos >= pos && goalPos < found : goalPos >= 0 && goalPos <= pos && goalPos > found;
  if (goalFirst) return (goalPos - pos) * Dir <= maxSteps ? goalPos : -1;
  if (steps > maxSteps) return -1;
  return (run & kRunOpen) ? found : -1;
}

// The search's storage, kept from one search to the next so that a search allocates nothing once
// the largest has run; each search still starts from an empty node map.
class Search {
 public:
  std::vector<NavPoint> Run(const NavMap& map, uint16_t sx, uint16_t sy, uint16_t gx, uint16_t gy, bool allowPartial,
                            bool* partial, float limit) {
    map_ = &map;
    assert(&map == &gNavMap);  // the runs are kept for it alone
    goalX_ = gx;
    goalY_ = gy;
    limit_ = limit;
    maxDepth_ = static_cast<int32_t>(limit);  // a jump's depth is whole, so it may reach floor(limit)
    if (partial) *partial = false;
    clear();
    std::vector<NavPoint> out;
    if (sx == gx && sy == gy) {
      out.push_back({float(sx), float(sy), 0});
      return out;
    }
    const float started = GetGameTime();
    const int32_t start = node(sx, sy);
    push(start);
    nodes_[start].open = 1;
    openCount_ = 1;
    while (true) {
      const int32_t n = pop();
      if (n == kNoNode) break;  // only stale pairs were left
      --openCount_;
      nodes_[n].closed = 1;
      nodes_[n].open = 0;
      ++expansions_;
      const int32_t goal = expand(n);
      if (goal != kNoNode) return path(goal);
      if (openCount_ <= 0 || expansions_ >= NAV_SEARCH_EXPANSION_CAP) break;
      if (GetGameTime() - started > NAV_SEARCH_BUDGET) break;
    }
    if (!allowPartial) return out;
    int32_t nearest = kNoNode;
    for (int32_t i = 0; i < int32_t(nodes_.size()); ++i) {
      const SearchNode& c = nodes_[i];
      if (c.h == 0.0f) continue;
      if (nearest == kNoNode || c.h < nodes_[nearest].h || (c.h == nodes_[nearest].h && c.Key() < nodes_[nearest].Key()))
        nearest = i;
    }
    if (nearest == kNoNode) return out;
    if (partial) *partial = true;
    return path(nearest);
  }

  NavSearchStats stats() const { return {expansions_, int32_t(nodes_.size())}; }

  Cell jumpFrom(const NavMap& map, int32_t x, int32_t y, int32_t px, int32_t py, uint16_t gx, uint16_t gy,
                float limit) {
    map_ = &map;
    goalX_ = gx;
    goalY_ = gy;
    limit_ = limit;
    maxDepth_ = static_cast<int32_t>(limit);
    return jump(x, y, px, py, 0);
  }

 private:
  bool open(int32_t x, int32_t y) const { return map_->IsWalkableCell(x, y); }

  void clear() {
    for (const SearchNode& n : nodes_) table_[n.slot] = 0;
    nodes_.clear();
    heap_.clear();
    entries_.clear();
    order_ = 0;
    openCount_ = 0;
    expansions_ = 0;
    if (table_.empty()) table_.assign(1u << 12, 0);
    tableMask_ = uint32_t(table_.size() - 1);
  }

  static uint32_t hash(uint32_t key) { return key * 2654435761u; }

  // A slot of the key table holds the node's key above its index + 1 (0: empty), so that a probe
  // reads one word and never the node itself.
  static uint64_t slotWord(uint32_t key, int32_t index) { return (uint64_t(key) << 32) | uint32_t(index + 1); }

  void grow() {
    std::vector<uint64_t> bigger(table_.size() * 2, 0);
    const uint32_t mask = uint32_t(bigger.size() - 1);
    for (int32_t i = 0; i < int32_t(nodes_.size()); ++i) {
      uint32_t slot = hash(nodes_[i].Key()) & mask;
      while (bigger[slot] != 0) slot = (slot + 1) & mask;
      bigger[slot] = slotWord(nodes_[i].Key(), i);
      nodes_[i].slot = slot;
    }
    table_.swap(bigger);
    tableMask_ = mask;
  }

  // The node of a cell, made when the search has not reached the cell yet.
  int32_t node(uint16_t x, uint16_t y) {
    const uint32_t key = uint32_t(y) * kKeyRow + x;
    uint32_t slot = hash(key) & tableMask_;
    for (uint64_t word; (word = table_[slot]) != 0; slot = (slot + 1) & tableMask_) {
      if (uint32_t(word >> 32) != key) continue;
      const int32_t found = int32_t(uint32_t(word)) - 1;
      // The distance limit keeps a search within 1,023 cells on each axis, so one key is one cell.
      assert(nodes_[found].x == x && nodes_[found].y == y);
      return found;
    }
    const int32_t made = int32_t(nodes_.size());
    table_[slot] = slotWord(key, made);
    // Field by field into its place: a record built elsewhere and copied in whole is read back
    // wider than it was written, which stalls the copy on every new node.
    SearchNode& n = nodes_.emplace_back();
    n.x = x;
    n.y = y;
    n.parent = kNoNode;
    n.slot = slot;
    if (uint32_t(made + 1) * 2 > tableMask_) grow();
    return made;
  }

  // A heap entry is f's bits (f is never negative, so its bits order as the floats do) above the
  // order of entry, so that one integer comparison takes the earlier of equal f first, as a list
  // sorted on insertion would. A pair taken out of the list is left in the heap and skipped when
  // it surfaces.
  __attribute__((always_inline)) void push(int32_t n) {
    nodes_[n].entry = ++order_;
    entries_.push_back(n);
    uint32_t fBits;
    std::memcpy(&fBits, &nodes_[n].f, sizeof fBits);
    const uint64_t key = (uint64_t(fBits) << 32) | order_;
    size_t at = heap_.size();
    heap_.push_back(key);
    while (at > 0) {
      const size_t parent = (at - 1) / 2;
      if (heap_[parent] <= key) break;
      heap_[at] = heap_[parent];
      at = parent;
    }
    heap_[at] = key;
  }

  int32_t pop() {
    while (!heap_.empty()) {
      const uint64_t top = heap_[0], last = heap_.back();
      heap_.pop_back();
      const size_t size = heap_.size();
      if (size > 0) {
        size_t at = 0;
        for (size_t child = 1; child < size; child = 2 * at + 1) {
          if (child + 1 < size && heap_[child + 1] < heap_[child]) ++child;
          if (last <= heap_[child]) break;
          heap_[at] = heap_[child];
          at = child;
        }
        heap_[at] = last;
      }
      const uint32_t order = uint32_t(top);
      const int32_t n = entries_[order - 1];
      if (nodes_[n].open && !nodes_[n].closed && nodes_[n].entry == order) return n;
    }
    return kNoNode;
  }

  // A straight or diagonal walk from (x, y), one step away from (px, py), to the next cell where
  // the way can turn; none past the distance limit or into a blocked cell. Straight walks scan a
  // word of cells at a time; a diagonal steps cell by cell and walks straight from each cell.
  Cell jump(int32_t x, int32_t y, int32_t px, int32_t py, int32_t depth) const {
    const Cell found = jumpWords(x, y, px, py, depth);
#ifndef NDEBUG
    const Cell byCells = jumpCells(x, y, px, py, depth);
    assert(found.x == byCells.x && found.y == byCells.y);
#endif
    return found;
  }

  Cell jumpWords(int32_t x, int32_t y, int32_t px, int32_t py, int32_t depth) const {
    const int32_t dx = x - px, dy = y - py;
    if (dy == 0) return dx > 0 ? rowJump<1>(x, y, depth) : rowJump<-1>(x, y, depth);
    if (dx == 0) return dy > 0 ? columnJump<1>(x, y, depth) : columnJump<-1>(x, y, depth);
    if (dx > 0) return dy > 0 ? diagonalJump<1, 1>(x, y, depth) : diagonalJump<1, -1>(x, y, depth);
    return dy > 0 ? diagonalJump<-1, 1>(x, y, depth) : diagonalJump<-1, -1>(x, y, depth);
  }

  // A diagonal walk, one instance a direction so that every offset is a constant. Away from the
  // grid's edge a step reads its 3 x 3 cells straight from three lines of bits; the last cell of
  // each side is walked with the checked reads.
  template <int Dx, int Dy>
  Cell diagonalJump(int32_t x, int32_t y, int32_t depth) const {
    const NavMap& m = *map_;
    while (true) {
      if (x < 1 || y < 1 || x >= NAV_MAX_CELL || y >= NAV_MAX_CELL) [[unlikely]]
        return diagonalJumpAtEdge(x, y, Dx, Dy, depth);
      if (++depth > maxDepth_) return {};
      // Cells x - 1 .. x + 1 of the three lines, each from the two words that hold them.
      const int32_t word = (x - 1) >> 5, shift = (x - 1) & 31;
      auto three = [&](int32_t line) {
        uint64_t pair;
        std::memcpy(&pair, m.bits[line] + word, sizeof pair);
        return uint32_t(pair >> shift);
      };
      const uint32_t here = three(y);
      if (!(here & 2u)) return {};
      if (x == goalX_ && y == goalY_) return {uint16_t(x), uint16_t(y)};
      const uint32_t ahead = three(y + Dy), behind = three(y - Dy);
      constexpr uint32_t kBack = Dx > 0 ? 1u : 4u, kOn = Dx > 0 ? 4u : 1u;  // cells x - Dx, x + Dx
      if (((ahead & kBack) && !(here & kBack)) || ((behind & kOn) && !(behind & 2u)))
        return {uint16_t(x), uint16_t(y)};
      // A straight walk that starts on a blocked cell finds nothing, the goal included.
      const bool alongX = (here & kOn) != 0, alongY = (ahead & 2u) != 0;
      // Both walks start on the grid: (x, y) lies at least one cell inside it.
      if ((alongX && rowJump<Dx, false>(x + Dx, y, depth).Found()) ||
          (alongY && columnJump<Dy, false>(x, y + Dy, depth).Found()))
        return {uint16_t(x), uint16_t(y)};
      // Past one blocked corner a diagonal goes on; between two it stops.
      if (!alongX && !alongY) return {};
      x += Dx;
      y += Dy;
    }
  }

  __attribute__((noinline)) Cell diagonalJumpAtEdge(int32_t x, int32_t y, int32_t dx, int32_t dy, int32_t depth) const {
    while (true) {
      if (++depth > maxDepth_) return {};
      if (!open(x, y)) return {};
      if (x == goalX_ && y == goalY_) return {uint16_t(x), uint16_t(y)};
      if ((open(x - dx, y + dy) && !open(x - dx, y)) || (open(x + dx, y - dy) && !open(x, y - dy)))
        return {uint16_t(x), uint16_t(y)};
      if (jumpStraight(x + dx, y, dx, 0, depth).Found() || jumpStraight(x, y + dy, 0, dy, depth).Found())
        return {uint16_t(x), uint16_t(y)};
      if (!open(x + dx, y) && !open(x, y + dy)) return {};
      x += dx;
      y += dy;
    }
  }

  // A straight walk from (x, y) on; its k-th cell is at depth + k + 1, and no deeper than the
  // limit allows.
  Cell jumpStraight(int32_t x, int32_t y, int32_t dx, int32_t dy, int32_t depth) const {
    if (dy == 0) return dx > 0 ? rowJump<1>(x, y, depth) : rowJump<-1>(x, y, depth);
    return dy > 0 ? columnJump<1>(x, y, depth) : columnJump<-1>(x, y, depth);
  }

  template <int Dx, bool Checked = true>
  __attribute__((always_inline)) Cell rowJump(int32_t x, int32_t y, int32_t depth) const {
    if (Checked && (y < 0 || y > NAV_MAX_CELL)) return {};
    const int32_t at = walkLine<Dx, Checked>(*map_, Dx > 0 ? 0 : 1, y, x, maxDepth_ - depth - 1,
                                             y == goalY_ ? goalX_ : -1);
    return at < 0 ? Cell{} : Cell{uint16_t(at), uint16_t(y)};
  }

  template <int Dy, bool Checked = true>
  __attribute__((always_inline)) Cell columnJump(int32_t x, int32_t y, int32_t depth) const {
    if (Checked && (x < 0 || x > NAV_MAX_CELL)) return {};
    const int32_t at = walkLine<Dy, Checked>(*map_, Dy > 0 ? 2 : 3, x, y, maxDepth_ - depth - 1,
                                             x == goalX_ ? goalY_ : -1);
    return at < 0 ? Cell{} : Cell{uint16_t(x), uint16_t(at)};
  }

  // The walk cell by cell, as the word scans must find it (checked in debug builds).
  Cell jumpCells(int32_t x, int32_t y, int32_t px, int32_t py, int32_t depth) const {
    const int32_t dx = x - px, dy = y - py;
    while (true) {
      if (float(++depth) > limit_) return {};
      if (!open(x, y)) return {};
      if (x == goalX_ && y == goalY_) return {uint16_t(x), uint16_t(y)};
      if (dx != 0 && dy != 0) {
        if ((open(x - dx, y + dy) && !open(x - dx, y)) || (open(x + dx, y - dy) && !open(x, y - dy)))
          return {uint16_t(x), uint16_t(y)};
        if (jumpCells(x + dx, y, x, y, depth).Found() || jumpCells(x, y + dy, x, y, depth).Found())
          return {uint16_t(x), uint16_t(y)};
      } else if (dx != 0) {
        if ((open(x + dx, y + 1) && !open(x, y + 1)) || (open(x + dx, y - 1) && !open(x, y - 1)))
          return {uint16_t(x), uint16_t(y)};
      } else {
        if ((open(x + 1, y + dy) && !open(x + 1, y)) || (open(x - 1, y + dy) && !open(x - 1, y)))
          return {uint16_t(x), uint16_t(y)};
      }
      // Past one blocked corner a diagonal goes on; between two it stops.
      if (!open(x + dx, y) && !open(x, y + dy)) return {};
      x += dx;
      y += dy;
    }
  }

  // The 3 x 3 cells around (x, y) as bits: bit (b + 1) x 3 + (a + 1) is cell (x + a, y + b).
  uint32_t around(int32_t x, int32_t y) const {
    if (x < 1 || y < 1 || x >= NAV_MAX_CELL || y >= NAV_MAX_CELL) [[unlikely]] {
      uint32_t cells = 0;
      for (int32_t b = -1; b <= 1; ++b)
        for (int32_t a = -1; a <= 1; ++a) cells |= uint32_t(open(x + a, y + b)) << ((b + 1) * 3 + (a + 1));
      return cells;
    }
    // Cells x - 1 .. x + 1 of a line from the two words that hold them; x + 1 is at most the
    // line's last cell, so both words lie in the line.
    const int32_t word = (x - 1) >> 5, shift = (x - 1) & 31;
    auto three = [&](const uint32_t* line) {
      uint64_t pair;
      std::memcpy(&pair, line + word, sizeof pair);
      return uint32_t(pair >> shift) & 7u;
    };
    return three(map_->bits[y - 1]) | three(map_->bits[y]) << 3 | three(map_->bits[y + 1]) << 6;
  }

  int prunedNeighbours(const SearchNode& n, int32_t* xs, int32_t* ys) const {
    const int32_t x = n.x, y = n.y;
    const uint32_t cells = around(x, y);
    auto open = [cells](int32_t a, int32_t b) { return ((cells >> ((b + 1) * 3 + (a + 1))) & 1u) != 0; };
    int count = 0;
    auto add = [&](int32_t a, int32_t b) {
      xs[count] = x + a;
      ys[count] = y + b;
      ++count;
    };
    if (n.parent == kNoNode) {
      const int32_t sa[4] = {-1, 0, 1, 0}, sb[4] = {0, 1, 0, -1};
      for (int i = 0; i < 4; ++i)
        if (open(sa[i], sb[i])) add(sa[i], sb[i]);
      if (open(-1, 1) && (open(-1, 0) || open(0, 1))) add(-1, 1);
      if (open(1, 1) && (open(0, 1) || open(1, 0))) add(1, 1);
      if (open(1, -1) && (open(1, 0) || open(0, -1))) add(1, -1);
      if (open(-1, -1) && (open(0, -1) || open(-1, 0))) add(-1, -1);
      return count;
    }
    const SearchNode& p = nodes_[n.parent];
    const int32_t dx = (x > p.x) - (x < p.x), dy = (y > p.y) - (y < p.y);
    if (dx != 0 && dy != 0) {
      const bool alongY = open(0, dy), alongX = open(dx, 0);
      if (alongY) add(0, dy);
      if (alongX) add(dx, 0);
      if (alongY || alongX) add(dx, dy);
      if (!open(-dx, 0) && alongY) add(-dx, dy);
      if (!open(0, -dy) && alongX) add(dx, -dy);
    } else if (dx != 0) {
      if (!open(dx, 0)) return 0;
      add(dx, 0);
      if (!open(0, 1)) add(dx, 1);
      if (!open(0, -1)) add(dx, -1);
    } else {
      if (!open(0, dy)) return 0;
      add(0, dy);
      if (!open(1, 0)) add(1, dy);
      if (!open(-1, 0)) add(-1, dy);
    }
    return count;
  }

  // The goal node when it was generated, else kNoNode.
  int32_t expand(int32_t from) {
    int32_t xs[8], ys[8];
    const int count = prunedNeighbours(nodes_[from], xs, ys);
    // Copies: making a node may move the table.
    const int32_t x = nodes_[from].x, y = nodes_[from].y;
    const float fromG = nodes_[from].g;
    const uint16_t steps = uint16_t(nodes_[from].steps + 1);
    for (int i = 0; i < count; ++i) {
      const Cell j = jump(xs[i], ys[i], x, y, 0);
      if (!j.Found()) continue;
      const int32_t at = node(j.x, j.y);
      SearchNode& n = nodes_[at];
      if (n.closed) continue;
      const float g = fromG + stepLength(j.x - x, j.y - y);
      if (n.open && !(g < n.g)) continue;
      n.g = g;
      if (n.h == 0.0f) {
        n.h = float(std::abs(int32_t(j.x) - goalX_) + std::abs(int32_t(j.y) - goalY_));
        if (n.h == 0.0f) {
          n.f = g;
          n.parent = from;
          n.steps = steps;
          if (!n.open) ++openCount_;
          n.open = 1;
          return at;
        }
      }
      n.f = g + n.h;
      n.parent = from;
      n.steps = steps;
      if (!n.open) {
        n.open = 1;
        ++openCount_;
      }
      if (g <= limit_) {
        push(at);
      } else {
        --openCount_;
        n.open = 0;
        n.closed = 1;
      }
    }
    return kNoNode;
  }

  // The straight distance of a jump, which runs along a row, a column or a diagonal: the same
  // float the square root of the squared differences gives, without taking one each time.
  static float stepLength(int32_t dx, int32_t dy) {
    const int32_t n = std::max(std::abs(dx), std::abs(dy));
    if (dx == 0 || dy == 0) return float(n);
    static const auto diagonals = [] {
      std::array<float, 256> table{};
      for (int32_t i = 0; i < 256; ++i) table[i] = std::sqrt(float(i) * float(i) + float(i) * float(i));
      return table;
    }();
    if (n < 256 && std::abs(dx) == std::abs(dy)) [[likely]] return diagonals[n];
    const float fx = float(dx), fy = float(dy);
    return std::sqrt(fx * fx + fy * fy);
  }

  // Each point written once: sized by count and then filled, the points were cleared first.
  std::vector<NavPoint> path(int32_t from) const {
    std::vector<NavPoint> out;
    out.reserve(size_t(nodes_[from].steps) + 1);
    for (int32_t n = from; n != kNoNode; n = nodes_[n].parent)
      out.push_back({float(nodes_[n].x), float(nodes_[n].y), 0});
    return out;
  }

  const NavMap* map_ = nullptr;
  int32_t goalX_ = 0, goalY_ = 0;
  float limit_ = 0;
  int32_t maxDepth_ = 0;
  std::vector<SearchNode> nodes_;
  std::vector<uint64_t> table_;
  uint32_t tableMask_ = 0;
  std::vector<uint64_t> heap_;    // the open list
  std::vector<int32_t> entries_;  // the node of each entry, by order of entry
  uint32_t order_ = 0;
  int32_t openCount_ = 0;
  int32_t expansions_ = 0;
};

Search& search() {
  static Search s;
  return s;
}

bool offMap(float v) { return !(v >= 0.0f && v < float(NAV_UNIT_CELLS)); }

}  // namespace

namespace {

float heldLimit(float limit) { return limit >= 0.0f ? std::min(limit, NAV_SEARCH_MAX_LIMIT) : 0.0f; }  // NaN too

}  // namespace

std::vector<NavPoint> FindPathCells(uint16_t startX, uint16_t startY, uint16_t goalX, uint16_t goalY, bool allowPartial,
                                    bool* partial, float limit) {
  gNavMap.goalX = goalX;
  gNavMap.goalY = goalY;
  gNavMap.searchLimit = heldLimit(limit);
  return search().Run(gNavMap, startX, startY, goalX, goalY, allowPartial, partial, gNavMap.searchLimit);
}

NavSearchStats LastNavSearchStats() { return search().stats(); }

std::pair<uint16_t, uint16_t> NavJumpFrom(int32_t x, int32_t y, int32_t fromX, int32_t fromY, uint16_t goalX,
                                          uint16_t goalY, float limit) {
  const Cell found = search().jumpFrom(gNavMap, x, y, fromX, fromY, goalX, goalY, heldLimit(limit));
  return {found.x, found.y};
}

const uint64_t* NavMap::StopLine(int32_t kind, int32_t line) const {
  const int32_t axis = kind >> 1;  // 0 rows, 1 columns
  if (!stopsValid[axis][line]) [[unlikely]] {
    const uint32_t(*lines)[NAV_ROW_WORDS] = axis == 0 ? bits : columns;
    makeStops(lines, line, stops[2 * axis][line], stops[2 * axis + 1][line]);
    // Only the searched map keeps runs (other maps are rebuilt, never searched).
    if (this == &gNavMap) {
      makeRuns<1>(lines[line], stops[2 * axis][line], gRuns[2 * axis][line]);
      makeRuns<-1>(lines[line], stops[2 * axis + 1][line], gRuns[2 * axis + 1][line]);
    }
    stopsValid[axis][line] = 1;
  }
  return stops[kind][line];
}

std::vector<NavPoint> NavMap::FindPath(float sx, float sy, float, float gx, float gy, float) {
  if (offMap(sx) || offMap(sy) || offMap(gx) || offMap(gy)) return {};
  bool partial = false;
  return FindPathCells(NavCellOf(sx), NavCellOf(sy), NavCellOf(gx), NavCellOf(gy), false, &partial,
                       GetNavAgentMaxDist(NAV_KIND_FOLLOWER));
}
