// The spatial partition: leaves split at their fifth entry and collapse when their subtree
// empties, moves stay put or climb to the nearest enclosing node, queries match on the min edges
// and prune with the extents of the last refresh, and a random mix of inserts, moves and removes
// answers every query as a plain list does. Bad positions and dry pools lose nothing.
#include "population/spatial_partition.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/qxcrt/harness.h"
#include "frame/game_log.h"
#include "support/test_world.h"

namespace {

// A NaN makes every ordered comparison false, so range checks written as "reject if below or
// above" let it through. The bad-input tests feed it to each coordinate in turn.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Owners are numbered: an entry's owner is its index cast to a pointer.
void* ownerOf(intptr_t id) { return reinterpret_cast<void*>(id); }
// Id 0 casts to a null owner, and several tests use it, so entries are told apart by number and
// never by whether the owner is null.
intptr_t idOf(const PartitionEntry* e) { return reinterpret_cast<intptr_t>(e->owner); }

// The owners of a ring in walking order from its head; the ring is released.
std::vector<intptr_t> takeRing(SpatialQueryResult* head) {
  // The ids are copied out before the release, because the nodes go back to the pool and may not
  // be read afterwards. An empty result is a null head, not an empty ring.
  std::vector<intptr_t> ids;
  if (!head) return ids;
  const SpatialQueryResult* node = head;
  // The ring is circular, so the walk ends on meeting the head again. Testing after the step also
  // handles a ring of one, whose next is itself.
  do {
    ids.push_back(idOf(node->entry));
    node = node->next;
  } while (node != head);
  ReleaseSpatialQueryRing(head);
  return ids;
}

// Order and repeats are lost here, so it suits comparisons of which entries were found and not of
// how they were listed.
std::set<intptr_t> asSet(const std::vector<intptr_t>& ids) { return {ids.begin(), ids.end()}; }

// Every entry matching a rectangle, found through a filter that keeps no result node, so that any
// number of entries can be listed.
std::vector<intptr_t>* g_collected = nullptr;
// The filter is a plain function without a user argument, so it reaches its list through
// g_collected, which must be set before the query and is cleared after it. Returning null keeps
// the entry out of the ring, which is why such a query is expected to return null.
SpatialQueryResult* collect(PartitionEntry* e) {
  g_collected->push_back(idOf(e));
  return nullptr;
}
// Entry radii count here, so an entry is listed when the square around its circle overlaps the
// rectangle, even if its centre lies outside. Like any query it prunes with the stored extents, so
// a small rectangle needs a refresh after inserts or moves.
std::set<intptr_t> everythingIn(float minX, float minY, float maxX, float maxY, uint32_t mask = 0xFFF) {
  std::vector<intptr_t> ids;
  g_collected = &ids;
  EXPECT_EQ(SpatialQueryRectFiltered(mask, minX, minY, maxX, maxY, nullptr, nullptr, collect, 1, 1), nullptr);
  g_collected = nullptr;
  return asSet(ids);
}
// The far edges of 1024 are clamped to 1023 and the max edge is exclusive, so an entry of radius 0
// at x = 1023.5 would not be listed.
std::set<intptr_t> everything() { return everythingIn(0, 0, 1024, 1024); }

// Free items in the three pools. Equal counts before and after a run of operations mean that every
// node taken was given back.
struct PoolCounts {
  int tree, maxLayer, results;
  bool operator==(const PoolCounts&) const = default;
};
PoolCounts poolCounts() {
  return {gPartition.treeNodes.list.freeCount, gPartition.maxLayerNodes.list.freeCount, gPartition.resultList.freeCount};
}

// Walks a free list by its links and checks it against its count and its taken flags.
template <int N>
void expectFreeListWhole(const IndexFreeList<N>& list, const char* name) {
  // The seen flags catch an item linked twice. Without them a cycle in the links would keep the
  // walk going for ever; the failed assertion leaves the function instead.
  std::vector<uint8_t> seen(N, 0);
  int walked = 0;
  for (int i = list.freeHead; i >= 0; i = list.nextFree[i]) {
    ASSERT_LT(i, N) << name;
    ASSERT_FALSE(seen[i]) << name << ": item " << i << " twice on the free list";
    ASSERT_FALSE(list.taken[i]) << name << ": a taken item on the free list";
    seen[i] = 1;
    ++walked;
  }
  int taken = 0;
  for (int i = 0; i < N; ++i) taken += list.taken[i];
  EXPECT_EQ(walked, list.freeCount) << name;
  // Every item must be either on the free list or taken. An item that is neither has leaked, and
  // only this sum shows it, since the walk and freeCount could still agree with each other.
  EXPECT_EQ(walked + taken, N) << name;
}

// A fatal failure in one call leaves only that call, so the other lists are still checked.
void expectPoolsWhole() {
  expectFreeListWhole(gPartition.treeNodes.list, "tree nodes");
  expectFreeListWhole(gPartition.maxLayerNodes.list, "max-layer nodes");
  expectFreeListWhole(gPartition.resultList, "result nodes");
}

// Each node's count is the number of entries below it and every held entry points back at its
// node and slot.
int checkSubtree(NodeBase* node, NodeBase* parent, NodeBase* root) {
  // Works bottom up: each call returns the number of entries it found below its node, and the
  // parent adds up its children's results before comparing the sum with its own count. One wrong
  // count is thus reported at the level where it arises.
  EXPECT_EQ(node->parent, parent);
  EXPECT_EQ(node->root, root);
  int held = 0;
  // Filled only by see, that is, for entries held directly by this node. For an inner node it
  // stays all zero, so the type checks at the end skip inner nodes.
  int types[PARTITION_TYPE_COUNT] = {};
  auto see = [&](PartitionEntry* e, int slot) {
    EXPECT_EQ(e->node, node);
    EXPECT_EQ(e->slot, slot);
    ++held;
    ++types[e->type];
  };
  if (node->kind == PARTITION_NODE_INNER) {
    for (NodeBase* child : static_cast<TreeNode_Inhouse*>(node)->hold.children) held += checkSubtree(child, node, root);
  } else if (node->kind == PARTITION_NODE_LEAF) {
    // A leaf may have gaps between its entries, so every slot is looked at. A max-layer node is
    // read as packed, with entries in 0 to size - 1 and no null among them.
    for (int s = 0; s < PARTITION_LEAF_SLOTS; ++s)
      if (PartitionEntry* e = static_cast<TreeNode_Inhouse*>(node)->hold.slots[s]) see(e, s);
  } else {
    auto* deep = static_cast<MaxLayerNode*>(node);
    for (int i = 0; i < deep->size; ++i) see(deep->entries[i], i);
  }
  EXPECT_EQ(node->count, held);
  if (node->kind != PARTITION_NODE_INNER) {
    for (int t = 0; t < PARTITION_TYPE_COUNT; ++t) {
      EXPECT_EQ(node->typeCounts[t], types[t]);
      // A type's mask bit must be set exactly while its count is above zero: a bit left set would
      // only waste visits, but a missing bit would hide entries from queries.
      EXPECT_EQ((node->typeMask >> t & 1) != 0, types[t] > 0);
    }
  }
  return held;
}
// A root cell has no parent and is its own root, which is what the recursion starts from.
void expectTreeSound() {
  for (TreeNode_Inhouse& cell : gPartition.roots) checkSubtree(&cell, nullptr, &cell);
}

// Fixture that sets up an empty partition before each test and owns the entries that the test
// inserts.
class Partition : public testsupport::GameTest {
 protected:
  void SetUp() override { InitSpatialPartition(); }

  // Inserts through Init, which may refuse the entry; the caller sees that by a null node. The
  // entry is kept in entries_ either way, so indices there follow the order of the calls.
  PartitionEntry& add(intptr_t id, float x, float y, float radius = 0, int32_t type = PARTITION_FOLLOWER) {
    entries_.push_back(std::make_unique<PartitionEntry>());
    entries_.back()->Init(ownerOf(id), type, x, y, radius);
    return *entries_.back();
  }

  // Nodes hold raw pointers to entries, so each entry has its own allocation: the vector may grow
  // without moving them, and references returned by add stay valid.
  std::vector<std::unique_ptr<PartitionEntry>> entries_;
};

// ---- splits and collapses ---------------------------------------------------------------------

TEST_F(Partition, TheFifthEntryInALeafSplitsItIntoFourChildrenAndTheRootCellStaysTheSameObject) {
  TreeNode_Inhouse& cell = gPartition.roots[9];  // row 1, column 1: centre (192, 192)
  const PoolCounts before = poolCounts();
  add(1, 150, 150);
  add(2, 230, 150);
  add(3, 150, 230);
  add(4, 192, 192);  // on both centre lines: the lower quadrant
  EXPECT_EQ(cell.kind, PARTITION_NODE_LEAF);
  EXPECT_EQ(cell.count, 4);
  // The fifth is of another type, so the split must also carry the per-type counts and the mask
  // over correctly, not just the total.
  PartitionEntry& fifth = add(5, 240, 240, 0, PARTITION_WOLF);

  EXPECT_EQ(cell.kind, PARTITION_NODE_INNER);
  EXPECT_EQ(cell.count, 5);
  EXPECT_EQ(cell.typeCounts[PARTITION_FOLLOWER], 4);
  EXPECT_EQ(cell.typeCounts[PARTITION_WOLF], 1);
  EXPECT_EQ(cell.typeMask, (1u << PARTITION_FOLLOWER) | (1u << PARTITION_WOLF));
  const float q = 32;
  // Bit 0 of a child's index picks the upper half in x and bit 1 the upper half in y. Child 1 is
  // centred on (224, 160), child 2 on (160, 224), and child 3, where (240, 240) goes, on (224,
  // 224).
  for (int i = 0; i < 4; ++i) {
    NodeBase* child = cell.hold.children[i];
    EXPECT_EQ(child->parent, &cell);
    EXPECT_EQ(child->root, &cell);
    EXPECT_EQ(child->index, i);
    EXPECT_EQ(child->layer, 1);
    EXPECT_EQ(child->centreX, 192 + (i % 2 ? q : -q));
    EXPECT_EQ(child->centreY, 192 + (i < 2 ? -q : q));
  }
  EXPECT_EQ(entries_[0]->node, cell.hold.children[0]);
  EXPECT_EQ(entries_[1]->node, cell.hold.children[1]);
  EXPECT_EQ(entries_[2]->node, cell.hold.children[2]);
  EXPECT_EQ(entries_[3]->node, cell.hold.children[0]);
  EXPECT_EQ(fifth.node, cell.hold.children[3]);
  // Four children taken; the node made for the hand-over went back.
  EXPECT_EQ(poolCounts().tree, before.tree - 4);
  expectTreeSound();
}

// Each split sends all five to child 0, so the fifth insert splits again and again: squares of
// 128, 64, 32 and 16 units are layers 0 to 3. At layer 3 splitting ends and the node simply holds
// more than four.
TEST_F(Partition, FiveEntriesInOneSixteenUnitSquareEndInOneMaxLayerNode) {
  for (int i = 0; i < 5; ++i) add(i, 1.0f + i, 2.0f + i);
  NodeBase* node = entries_[0]->node;
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->kind, PARTITION_NODE_MAX_LAYER);
  EXPECT_EQ(node->layer, 3);
  auto* deep = static_cast<MaxLayerNode*>(node);
  EXPECT_EQ(deep->size, 5);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(entries_[i]->node, node);
    // Checked through the slot and not by insertion order, since the hand-over during the splits
    // may reorder the entries.
    EXPECT_EQ(deep->entries[entries_[i]->slot], entries_[i].get());
  }
  EXPECT_EQ(gPartition.roots[0].count, 5);
  expectTreeSound();
}

TEST_F(Partition, RemovingTheLastEntriesGivesEveryNodeBackAndLeavesLeaves) {
  const PoolCounts before = poolCounts();
  // Cell 18 is row 2, column 2, centred on (320, 320). Entries 300 to 304 share one 16-unit square
  // and so need a max-layer node, while 305 to 308 fall in the square diagonally next to it.
  for (int i = 0; i < 9; ++i) add(i, 300.0f + i, 300.0f + i, 1, PARTITION_TREE);  // cell 18
  // This one has y above 320 and so sits in another quadrant of the cell. It keeps the root cell's
  // count above zero while the trees are removed.
  add(100, 310, 370);
  ASSERT_LT(poolCounts().maxLayer, before.maxLayer);
  // Emptying one corner collapses only up to the node that still counts an entry.
  for (int i = 0; i < 9; ++i) entries_[i]->Remove();
  TreeNode_Inhouse& cell = gPartition.roots[18];
  EXPECT_EQ(cell.count, 1);
  // The tree bit must go with the last tree, although the cell still holds an entry of another
  // type.
  EXPECT_EQ(cell.typeMask, 1u << PARTITION_FOLLOWER);
  expectTreeSound();
  entries_.back()->Remove();
  EXPECT_EQ(cell.kind, PARTITION_NODE_LEAF);
  EXPECT_EQ(cell.count, 0);
  EXPECT_EQ(cell.typeMask, 0);
  EXPECT_EQ(poolCounts(), before);
  expectPoolsWhole();
}

TEST_F(Partition, ASecondRemoveAndAMoveAfterRemoveDoNothing) {
  // Six entries in one corner split the cell down to layer 3, so the repeated remove would damage
  // counts on several levels if it took effect.
  for (int i = 0; i < 6; ++i) add(i, 500.0f + i, 500.0f);
  PartitionEntry& gone = *entries_[2];
  gone.Remove();
  const PoolCounts after = poolCounts();
  const std::set<intptr_t> left = everything();
  gone.Remove();
  gone.Move(20, 20);
  gone.MoveAndResize(30, 30, 5);
  EXPECT_EQ(gone.node, nullptr);
  EXPECT_EQ(gone.x, 502);  // a move outside the partition stores nothing
  EXPECT_EQ(poolCounts(), after);
  // The refresh comes between the two listings so that a trace of the removed entry in any node's
  // extents or counts would have a chance to show.
  UpdateSpatialPartition();
  EXPECT_EQ(everything(), left);
  EXPECT_EQ(left.count(2), 0u);
  expectTreeSound();
}

// ---- moves ------------------------------------------------------------------------------------

TEST_F(Partition, AMoveWithinItsLeafsSquareKeepsTheSlot) {
  // The x values are 10, 35, 60, 85 and 110: the first three go to the left child of cell 0 and
  // the last two to the right one, so no child needs a further split.
  for (int i = 0; i < 5; ++i) add(i, 10.0f + 25 * i, 10);
  PartitionEntry& e = *entries_[1];  // in the layer-1 leaf centred on (32, 32)
  NodeBase* node = e.node;
  const int slot = e.slot;
  ASSERT_EQ(node->layer, 1);
  // Cleared so that whatever is set afterwards was set by the move. Bit n stands for root cell n,
  // so the value 1 means cell 0 alone.
  gPartition.stale = 0;
  e.Move(60, 60);  // within 32 of the centre on both axes
  EXPECT_EQ(e.node, node);
  EXPECT_EQ(e.slot, slot);
  EXPECT_EQ(gPartition.stale, 1u);  // only its root cell is marked
  expectTreeSound();
}

TEST_F(Partition, AMoveOutOfALayerThreeSquareGoesInThroughTheNearestEnclosingAncestor) {
  for (int i = 0; i < 5; ++i) add(i, 2.0f + i, 3.0f + i);  // one max-layer node centred on (8, 8)
  PartitionEntry& e = *entries_[4];
  NodeBase* deep = e.node;
  ASSERT_EQ(deep->layer, 3);
  NodeBase* layer2 = deep->parent;  // centred on (16, 16): holds (20, 4)
  e.Move(20, 4);
  ASSERT_NE(e.node, nullptr);
  EXPECT_EQ(e.node->parent, layer2);
  // At layer 2 the square runs from 0 to 32 on both axes. In it (20, 4) is right of the centre in
  // x and below it in y, which gives child 1.
  EXPECT_EQ(e.node, static_cast<TreeNode_Inhouse*>(layer2)->hold.children[1]);
  EXPECT_EQ(deep->count, 4);
  // The entry left one child and entered another below the same node, so this count must come out
  // unchanged; counting it twice or dropping it would show here.
  EXPECT_EQ(layer2->count, 5);

  // Out of the layer-2 and layer-1 squares too: the root cell takes it and routes it down.
  e.Move(100, 90);
  // The layer-1 square ends at 64, so neither it nor the layer-2 square encloses (100, 90). Both
  // coordinates are above the root cell's centre of 64, hence child 3.
  EXPECT_EQ(e.node, gPartition.roots[0].hold.children[3]);
  EXPECT_EQ(layer2->count, 4);
  // Into another root cell.
  e.Move(700, 900);
  // 700 / 128 gives column 5 and 900 / 128 gives row 7. Root cells are stored row by row, eight to
  // a row.
  EXPECT_EQ(e.node, &gPartition.roots[7 * 8 + 5]);
  EXPECT_EQ(gPartition.roots[0].count, 4);
  expectTreeSound();
  UpdateSpatialPartition();
  EXPECT_EQ(everythingIn(690, 890, 710, 910), std::set<intptr_t>{4});
}

TEST_F(Partition, AnEntryMovedOntoARootCellsEdgeBelongsToTheCellThatQueriesOfThatEdgeVisit) {
  PartitionEntry& e = add(1, 100, 50);
  e.Move(128, 50);  // within the closed square of cell 0, but cell 1's position
  EXPECT_EQ(e.node, &gPartition.roots[1]);
  UpdateSpatialPartition();
  // This rectangle starts at x = 128 and so visits column 1 only. Had the entry stayed in cell 0,
  // as a closed-square test alone would allow, the query would miss it.
  EXPECT_EQ(everythingIn(128, 0, 140, 100), std::set<intptr_t>{1});
  e.Move(127.5f, 50);
  EXPECT_EQ(e.node, &gPartition.roots[0]);
}

// ---- queries ----------------------------------------------------------------------------------

struct Placed {
  intptr_t id;
  float x, y, radius;
  int32_t type;
};

// One query test as data. The query is a function, so it runs only after the entries have been
// placed and, if asked, the extents refreshed.
struct QueryCase {
  const char* title;
  std::vector<Placed> placed;
  bool refresh;  // UpdateSpatialPartition between placing and querying
  std::function<std::vector<intptr_t>()> query;
  std::vector<intptr_t> expected;  // in ring order where the order is the point
};
// GoogleTest finds this by argument-dependent lookup and prints the title for a failing case
// instead of the raw bytes of the struct.
void PrintTo(const QueryCase& c, std::ostream* out) { *out << c.title; }

class Queries : public Partition, public ::testing::WithParamInterface<QueryCase> {};

TEST_P(Queries, FindWhatTheShapeAndMaskSelect) {
  for (const Placed& p : GetParam().placed) add(p.id, p.x, p.y, p.radius, p.type);
  if (GetParam().refresh) UpdateSpatialPartition();
  // Vectors are compared in order, so a case that doesn't care about ring order must sort its
  // result.
  EXPECT_EQ(GetParam().query(), GetParam().expected);
}

// Returns the ids in ring order and gives the nodes back. With radii at 0 entries count as points;
// with 1 each counts as the square around its circle.
std::vector<intptr_t> rect(uint32_t mask, float x0, float y0, float x1, float y1, int32_t radii = 0) {
  return takeRing(SpatialQueryRect(mask, x0, y0, x1, y1, nullptr, nullptr, 1, radii));
}
std::vector<intptr_t> sorted(std::vector<intptr_t> ids) {
  std::sort(ids.begin(), ids.end());
  return ids;
}
// Sorted, because the order in which a circle visits nodes is not what these cases are about.
std::vector<intptr_t> circle(uint32_t mask, float x, float y, float r) {
  return sorted(takeRing(SpatialQueryCircle(mask, x, y, r, nullptr, nullptr, 1)));
}

// The result starts as a non-null dummy, so a callback that was handed null can be told from one
// that never wrote the field.
struct Seen {
  int calls = 0;
  void* user = nullptr;
  void* result = reinterpret_cast<void*>(1);
};
Seen g_seen;
void remember(void* user, void* result) {
  ++g_seen.calls;
  g_seen.user = user;
  g_seen.result = result;
}

// The first three lie in root cell 0 and the fourth, at x = 130, in cell 1, so wide queries over
// this row cross a cell border. Bit t of a mask selects type t; 0x20 selects followers.
const std::vector<Placed> kRow = {{1, 100, 100, 0, PARTITION_FOLLOWER},
                                  {2, 110, 100, 0, PARTITION_FOLLOWER},
                                  {3, 120, 100, 0, PARTITION_FOLLOWER},
                                  {4, 130, 100, 0, PARTITION_FOLLOWER}};

// Some numbers behind the cases: the ring 1, 4, 3, 2 arises because each new match is linked in
// right after the head. In the circle of radius 2.5 at x = 205, the abode of radius 3 is 5 - 3 = 2
// away and counts, the one of radius 1 is 5 - 1 = 4 away and doesn't. Around (128, 128) the wolf
// at (120, 120) is about 11.3 away, within 12.
INSTANTIATE_TEST_SUITE_P(
    Cases, Queries,
    ::testing::Values(
        QueryCase{"APointOnTheMinEdgeIsFound", kRow, true, [] { return rect(0x20, 110, 100, 115, 105); }, {2}},
        QueryCase{"APointOnTheMaxEdgeIsNot", kRow, true, [] { return rect(0x20, 105, 95, 110, 100); }, {}},
        QueryCase{"RadiiCountWhenAsked",
                  {{1, 100, 100, 5, PARTITION_TREE}},
                  true,
                  [] { return rect(0xFFF, 103, 103, 110, 110, 1); },
                  {1}},
        QueryCase{"RadiiDoNotCountOtherwise",
                  {{1, 100, 100, 5, PARTITION_TREE}},
                  true,
                  [] { return rect(0xFFF, 103, 103, 110, 110, 0); },
                  {}},
        QueryCase{"ARingListsTheFirstThenTheLastBackToTheSecond", kRow, true,
                  [] { return rect(0x20, 0, 0, 200, 200); }, {1, 4, 3, 2}},
        QueryCase{"TheMaskSelectsTypes",
                  {{1, 50, 50, 0, PARTITION_TREE}, {2, 52, 50, 0, PARTITION_ROCK}, {3, 54, 50, 0, PARTITION_PLOT}},
                  true,
                  [] { return sorted(rect(PARTITION_MASK_TREES_AND_ROCKS, 0, 0, 100, 100)); },
                  {1, 2}},
        QueryCase{"AnEmptyMaskIntersectionReturnsNullAndTheCallbackGetsIt", kRow, true,
                  [] {
                    // The record is global and outlives a case, so it is reset before the query.
                    g_seen = Seen{};
                    int user = 0;
                    SpatialQueryResult* r =
                        SpatialQueryRect(PARTITION_MASK_PLOTS, 0, 0, 1023, 1023, remember, &user, 1, 1);
                    // All conditions fold into one flag, returned as a list of one id: the
                    // expected {1} means that all of them held.
                    const bool ok = r == nullptr && g_seen.calls == 1 && g_seen.user == &user && !g_seen.result;
                    return std::vector<intptr_t>{ok};
                  },
                  {1}},
        QueryCase{"AnEntryOutsideItsCellsOldExtentIsNotFoundBeforeTheRefresh",
                  {{1, 10, 10, 0, PARTITION_FOLLOWER}},
                  false,
                  [] { return rect(0x20, 5, 5, 15, 15); },
                  {}},
        QueryCase{"AndIsFoundAfterIt",
                  {{1, 10, 10, 0, PARTITION_FOLLOWER}},
                  true,
                  [] { return rect(0x20, 5, 5, 15, 15); },
                  {1}},
        QueryCase{"ACircleCountsEntryRadii",
                  {{1, 200, 200, 3, PARTITION_ABODE}, {2, 210, 200, 1, PARTITION_ABODE}},
                  true,
                  [] { return circle(0x2, 205, 200, 2.5f); },
                  {1}},
        QueryCase{"ACircleReachesAcrossRootCells",
                  {{1, 120, 120, 0, PARTITION_WOLF}, {2, 136, 136, 0, PARTITION_WOLF}, {3, 170, 170, 0, PARTITION_WOLF}},
                  true,
                  [] { return circle(0x100, 128, 128, 12); },
                  {1, 2}},
        QueryCase{"RectangleCoordinatesClampToTheMap",
                  {{1, 1023.5f, 1023.5f, 0, PARTITION_FOLLOWER}, {2, 1022, 0.5f, 0, PARTITION_FOLLOWER}},
                  true,
                  [] { return sorted(rect(0x20, 900, -50, 5000, 5000)); },
                  {2}},
        QueryCase{"FirstFoundRectangleGivesTheFirstEntry", kRow, true,
                  [] {
                    // Entries 3 and 4 both match. Entry 3 wins because its root cell, number 0, is
                    // visited before cell 1.
                    PartitionEntry* e = SpatialQueryRectFirst(0x20, 115, 0, 200, 200, nullptr, nullptr, 1, 0);
                    return std::vector<intptr_t>{e ? idOf(e) : -1};
                  },
                  {3}},
        QueryCase{"FirstFoundCircleGivesTheFirstNonNullValue", kRow, true,
                  [] {
                    // Counts the visitor's calls. The expected pair {3, 4} says that the value
                    // comes from entry 3 and that the visitor ran for all four: the search does
                    // not stop at the first value, it only keeps it.
                    int extra = 0;
                    void* v = SpatialQueryCircleFirst(
                        0x20, 100, 100, 100, nullptr, nullptr, &extra,
                        [](PartitionEntry* e, void* x) -> void* {
                          ++*static_cast<int*>(x);
                          return idOf(e) >= 3 ? e : nullptr;
                        },
                        1);
                    return std::vector<intptr_t>{v ? idOf(static_cast<PartitionEntry*>(v)) : -1, extra};
                  },
                  {3, 4}},
        QueryCase{"AFilterKeepsWhatItAccepts", kRow, true,
                  [] {
                    // The filter makes the result node itself: returning one puts the entry in the
                    // ring, returning null leaves it out. Only odd ids are accepted.
                    return sorted(takeRing(SpatialQueryRectFiltered(
                        0x20, 0, 0, 500, 500, nullptr, nullptr,
                        [](PartitionEntry* e) { return idOf(e) % 2 ? NewSpatialQueryResult(e) : nullptr; }, 1, 0)));
                  },
                  {1, 3}},
        QueryCase{"NaNShapesFindNothing", kRow, true,
                  [] {
                    // One NaN each in a rectangle's corner, a circle's centre and a circle's
                    // radius; whatever any of them found would end up in the list and fail the
                    // case.
                    std::vector<intptr_t> all = rect(0x20, kNaN, 0, 500, 500);
                    for (intptr_t id : circle(0x20, 100, kNaN, 50)) all.push_back(id);
                    for (intptr_t id : circle(0x20, 100, 100, kNaN)) all.push_back(id);
                    return all;
                  },
                  {}}),
    [](const auto& info) { return std::string(info.param.title); });

// ---- random operations against a plain list -------------------------------------------------

struct Model {
  bool in = false;
  float x = 0, y = 0, radius = 0;
  int32_t type = 0;
};

// Where a move ends up: off-map coordinates are held just inside the edge, so unlike an insert a
// move is not refused for them.
float clampModel(float v) { return v < 0 ? 0 : (v > 1023.99f ? 1023.99f : v); }
// Not the same rule as for moves: 1023.5 stays as it is, but 1024 and above drop to 1023. A
// rectangle reaching past the map therefore ends at 1023.
float clampQuery(float v) { return v < 0 ? 0 : (v >= 1024 ? 1023 : v); }
// Rounds down before clamping, so -5 gives -1 and then cell 0, and 1030 gives 8 and then cell 7.
int cellOf(float v) { return std::clamp(static_cast<int>(std::floor(v / 128)), 0, 7); }

TEST_F(Partition, RandomInsertsMovesAndRemovesAnswerEveryQueryAsAPlainListDoes) {
  const uint32_t seed = world().seed();
  std::printf("partition property seed %u (VARNOK_SEED=%u repeats it)\n", seed, seed);
  std::mt19937 random(seed);
  auto uniform = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(random); };
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };

  constexpr int kEntries = 700;
  // Sized once and never grown, since nodes point into this vector.
  std::vector<PartitionEntry> entries(kEntries);
  std::vector<Model> model(kEntries);
  for (PartitionEntry& e : entries) e = PartitionEntry{};
  const PoolCounts before = poolCounts();
  // Clusters make deep trees; the rest of the map keeps the root cells busy.
  const float clusters[4][2] = {{5, 5}, {600.5f, 300.25f}, {1020, 1020}, {128, 128}};
  auto position = [&]() -> std::pair<float, float> {
    // A third of the positions come from the whole map and up to 20 units beyond, so refused
    // inserts and clamped moves occur throughout. The cluster at (128, 128) straddles four root
    // cells, and the two in the corners spill over the map's edge.
    if (pick(3) == 0) return {uniform(-20, 1044), uniform(-20, 1044)};
    const float* c = clusters[pick(4)];
    return {c[0] + uniform(-12, 12), c[1] + uniform(-12, 12)};
  };

  auto check = [&](int step) {
    UpdateSpatialPartition();
    for (int round = 0; round < 6; ++round) {
      const auto [x0, y0] = position();
      const float w = uniform(0, 300), h = uniform(0, 300);
      // The first round asks for every type; the others use any 12-bit mask, zero included, which
      // must find nothing.
      const uint32_t mask = round == 0 ? 0xFFF : static_cast<uint32_t>(pick(0x1000));
      const int32_t radii = pick(2);
      std::set<intptr_t> expectRect, expectCircle;
      const float r = uniform(0, 150);
      // Queries visit the root cells that the shape itself covers (none for a rectangle that
      // clamping turned inside out), so an entry whose circle reaches in from a cell outside them
      // is not looked at.
      const float cx0 = clampQuery(x0), cy0 = clampQuery(y0);
      const float cx1 = clampQuery(x0 + w), cy1 = clampQuery(y0 + h);
      for (int i = 0; i < kEntries; ++i) {
        const Model& m = model[i];
        if (!m.in || !(mask >> m.type & 1)) continue;
        // An entry is held by the root cell of its centre alone. The cast truncates toward zero,
        // so an insert at -0.5 counts as column 0.
        const int column = static_cast<int>(m.x) / 128, row = static_cast<int>(m.y) / 128;
        const float rr = radii ? m.radius : 0;
        // The min side is inclusive and the max side strict: a point at x = 110 is in a rectangle
        // from 110 to 115 but not in one from 105 to 110.
        if (cx0 <= cx1 && cy0 <= cy1 && column >= cellOf(cx0) && column <= cellOf(cx1) && row >= cellOf(cy0) && row <= cellOf(cy1) &&
            cx1 > m.x - rr && cy1 > m.y - rr && cx0 <= m.x + rr && cy0 <= m.y + rr)
          expectRect.insert(i);
        const float dx = m.x - x0, dy = m.y - y0;
        // The circle itself is not clamped, only the range of cells it visits, so one centred off
        // the map still looks at the cells along the edge.
        if (column >= cellOf(x0 - r) && column <= cellOf(x0 + r) && row >= cellOf(y0 - r) && row <= cellOf(y0 + r) &&
            r >= std::sqrt(dx * dx + dy * dy) - m.radius)
          expectCircle.insert(i);
      }
      std::vector<intptr_t> got;
      g_collected = &got;
      SpatialQueryRectFiltered(mask, x0, y0, x0 + w, y0 + h, nullptr, nullptr, collect, 1, radii);
      g_collected = nullptr;
      ASSERT_EQ(asSet(got), expectRect) << "rectangle at step " << step << ", seed " << seed;
      ASSERT_EQ(asSet(takeRing(SpatialQueryCircle(mask, x0, y0, r, nullptr, nullptr, 1))), expectCircle)
          << "circle at step " << step << ", seed " << seed;
    }
  };

  for (int step = 0; step < 10000; ++step) {
    const int i = pick(kEntries);
    PartitionEntry& e = entries[i];
    Model& m = model[i];
    // An absent entry is inserted in 6 cases of 10 and a present one removed in 2 of 10. These
    // balance with about three quarters of the 700 present, a little fewer because some inserts
    // are refused.
    const int op = pick(10);
    if (!m.in && op < 6) {
      const auto [x, y] = position();
      const int32_t type = pick(PARTITION_TYPE_COUNT);
      const float radius = uniform(0, 6);
      e.Init(ownerOf(i), type, x, y, radius);
      // Truncation decides: -0.5 becomes 0 and is on the map, 1023.99 becomes 1023 and is too,
      // 1024 is not. A refused entry stays absent in the model and may be tried again later.
      const bool inside = std::trunc(x) >= 0 && std::trunc(x) <= 1023 && std::trunc(y) >= 0 && std::trunc(y) <= 1023;
      m = Model{inside, x, y, radius, type};
      ASSERT_EQ(e.node != nullptr, inside) << "seed " << seed;
    } else if (m.in && op < 8) {
      auto [x, y] = position();
      if (pick(4) == 0) {  // a short step, as a walker makes
        x = m.x + uniform(-3, 3);
        y = m.y + uniform(-3, 3);
      }
      if (pick(5) == 0) {
        const float radius = uniform(0, 6);
        e.MoveAndResize(x, y, radius);
        m.radius = radius;
      } else {
        e.Move(x, y);
      }
      // The model stores the clamped position because the entry does; later short steps start from
      // there.
      m.x = clampModel(x);
      m.y = clampModel(y);
    } else if (m.in) {
      e.Remove();
      m.in = false;
      ASSERT_EQ(e.node, nullptr);
    }
    if (step % 250 == 249) {
      check(step);
      // A fatal assertion inside the lambda returns only from the lambda, so the loop has to stop
      // itself here.
      if (HasFatalFailure()) return;
      expectTreeSound();
    }
  }
  check(10000);
  expectPoolsWhole();
  // Some entries are absent at this point; removing those must do nothing, or the pool counts
  // below would come out wrong.
  for (PartitionEntry& e : entries) e.Remove();
  EXPECT_EQ(poolCounts(), before);
  for (const TreeNode_Inhouse& cell : gPartition.roots) EXPECT_EQ(cell.kind, PARTITION_NODE_LEAF);
}

// ---- bad input --------------------------------------------------------------------------------

TEST_F(Partition, PositionsOutsideTheMapAreNotInserted) {
  const float bad[][2] = {{-1, 10}, {10, -1}, {1024, 10}, {10, 1024}, {kNaN, 10}, {10, kNaN}, {-5000, 1e30f}};
  for (const auto& p : bad) {
    PartitionEntry& e = add(1, p[0], p[1]);
    EXPECT_EQ(e.node, nullptr) << p[0] << ", " << p[1];
    // A refused entry belongs to no root cell, and a move doesn't insert it even when the new
    // position is good. Only Init does that.
    e.Move(10, 10);
    EXPECT_EQ(e.node, nullptr);
  }
  // Truncation toward zero keeps a position just below 0 on the map.
  EXPECT_NE(add(2, -0.5f, 1023.9f, 1).node, nullptr);
  // A type beyond the twelve that nodes count is refused too.
  EXPECT_EQ(add(3, 10, 10, 0, 12).node, nullptr);
  EXPECT_EQ(add(4, 10, 10, 0, -1).node, nullptr);
  UpdateSpatialPartition();
  // Entry 2 is listed thanks to its radius of 1: its min edge in y is 1023.9 - 1 = 1022.9, below
  // the query's clamped edge of 1023.
  EXPECT_EQ(everything(), std::set<intptr_t>{2});
  expectTreeSound();
}

TEST_F(Partition, MovesOffTheMapHoldTheEntryAtTheEdgeAndNaNLeavesItWhereItWas) {
  for (int i = 0; i < 6; ++i) add(i, 1000.0f + i, 20.0f + i, 1);
  PartitionEntry& e = *entries_[0];
  e.Move(1100, -5);
  ASSERT_NE(e.node, nullptr);
  EXPECT_EQ(e.x, PARTITION_CLAMP_MAX);
  EXPECT_EQ(e.y, 0);
  EXPECT_EQ(e.node->root, &gPartition.roots[7]);
  // One NaN coordinate drops the whole move: the good y of 300 is not stored either, and in the
  // next call the new radius of 9 is ignored too.
  e.Move(kNaN, 300);
  e.MoveAndResize(400, kNaN, 9);
  EXPECT_EQ(e.x, PARTITION_CLAMP_MAX);
  EXPECT_EQ(e.radius, 1);
  e.Move(-1e30f, 1e30f);
  // x is held at 0 and y at the upper edge, which is row 7, column 0: 7 * 8 = 56.
  EXPECT_EQ(e.node->root, &gPartition.roots[56]);
  UpdateSpatialPartition();
  // The entry sits at the clamp limit in y, above the query's edge of 1023, and is found only
  // because its radius of 1 reaches back below it.
  EXPECT_EQ(everythingIn(0, 1000, 10, 1023), std::set<intptr_t>{0});
  expectTreeSound();
}

TEST_F(Partition, DryNodePoolsLoseNoEntryAndShowTheirMessageOnce) {
  // Five entries in every 16-unit square take four max-layer nodes a 32-unit square: the 2,048
  // run out long before the map is covered.
  std::vector<std::unique_ptr<PartitionEntry>>& all = entries_;
  intptr_t id = 0;
  int refused = 0;
  float refusedAt[2] = {};
  std::set<intptr_t> placed;
  for (int square = 0; square < 64 * 64 && refused < 50; ++square) {
    // Entries go to offsets 3 to 7 from the square's corner on both axes, so all five share one
    // 16-unit square and the fifth forces splits down to layer 3.
    const float x = static_cast<float>(square % 64 * 16 + 3);
    const float y = static_cast<float>(square / 64 * 16 + 3);
    for (int k = 0; k < 5; ++k, ++id) {
      PartitionEntry& e = add(id, x + k, y + k, 1);
      if (e.node) {
        placed.insert(id);
        continue;
      }
      // The first refused position is kept: its leaf is full and cannot split, which the move
      // further down relies on.
      if (refused++ == 0) {
        refusedAt[0] = e.x;
        refusedAt[1] = e.y;
      }
      UpdateSpatialPartition();
      // Compared after each refusal, because a split that gives up halfway could lose the entries
      // already in the leaf, not just the new one.
      ASSERT_EQ(everything(), placed) << "after refusing entry " << id;
    }
  }
  ASSERT_GT(refused, 0);
  // A split takes four children and one more tree node for the hand-over, so fewer than 5 free
  // tree nodes or fewer than 4 free max-layer nodes stop it.
  EXPECT_TRUE(gPartition.treeNodes.list.freeCount < 5 || gPartition.maxLayerNodes.list.freeCount < 4);
  int shown = 0;
  for (const std::string& event : harness::g_events)
    shown += event.find("Unable to allocate node for spatial partitioning, pool max size reached. Increase "
                        "MAX_TREE_NODES or MAX_MAX_LAYER_NODE") != std::string::npos;
  // Up to 50 or so inserts were refused, yet the message may be shown only once.
  EXPECT_EQ(shown, 1);
  expectPoolsWhole();
  expectTreeSound();

  // A move onto a full leaf that cannot split keeps the entry in its old node.
  PartitionEntry& mover = *all[0];
  NodeBase* home = mover.node;
  ASSERT_NE(home, nullptr);
  mover.Move(refusedAt[0], refusedAt[1]);
  EXPECT_EQ(mover.node, home);
  // The position is stored although the node stays, so the entry now lies outside its node's
  // square. The refresh below widens the extents to cover it, and the whole-map query finds it
  // through the old node.
  EXPECT_EQ(mover.x, refusedAt[0]);
  UpdateSpatialPartition();
  EXPECT_EQ(everything(), placed);
  expectPoolsWhole();
  expectTreeSound();

  // Taking everything out gives every node back.
  for (auto& e : all) e->Remove();
  // The root cells are not drawn from the pool, so an empty partition leaves it completely full.
  EXPECT_EQ(gPartition.treeNodes.list.freeCount, MAX_TREE_NODES);
  EXPECT_EQ(gPartition.maxLayerNodes.list.freeCount, MAX_MAX_LAYER_NODE);
}

TEST_F(Partition, ADryResultPoolDropsFurtherMatchesAndLosesNoNode) {
  // A thousand entries to a row, rows 200 units apart: the integer division comes first, so entry
  // 1500 lies at (500.5, 207). There are 100 more entries than result nodes.
  for (int i = 0; i < SPATIAL_QUERY_RESULT_COUNT + 100; ++i)
    add(i, static_cast<float>(i % 1000) + 0.5f, static_cast<float>(i / 1000 * 200) + 7);
  UpdateSpatialPartition();
  // Listed through the filter that takes no result node, so the dry pool cannot shorten this list.
  const std::set<intptr_t> all = everything();
  EXPECT_EQ(all.size(), static_cast<size_t>(SPATIAL_QUERY_RESULT_COUNT + 100));
  SpatialQueryResult* ring = SpatialQueryRect(0x20, 0, 0, 1023, 1023, nullptr, nullptr, 1, 0);
  EXPECT_EQ(gPartition.resultList.freeCount, 0);
  EXPECT_EQ(NewSpatialQueryResult(entries_[0].get()), nullptr);
  const std::vector<intptr_t> got = takeRing(ring);
  // The ring holds as many matches as the pool has nodes; the other 100 are dropped without
  // breaking the ring, which can still be walked and released.
  EXPECT_EQ(got.size(), static_cast<size_t>(SPATIAL_QUERY_RESULT_COUNT));
  EXPECT_EQ(gPartition.resultList.freeCount, SPATIAL_QUERY_RESULT_COUNT);
  // Releasing a node twice, or one that is not a result node, changes nothing.
  SpatialQueryResult* one = NewSpatialQueryResult(entries_[0].get());
  EXPECT_EQ(ReleaseSpatialQueryResult(one), one);  // a ring of one: its next is itself
  // The node is already free, so nothing is returned and it must not be linked into the free list
  // a second time.
  EXPECT_EQ(ReleaseSpatialQueryResult(one), nullptr);
  SpatialQueryResult stray{};
  EXPECT_EQ(ReleaseSpatialQueryResult(&stray), nullptr);
  expectPoolsWhole();
  EXPECT_EQ(everything(), all);
}

TEST_F(Partition, ANodeMutexThatCannotBeMadeIsLoggedAndThePartitionStillAnswers) {
  // The test world offers no thread extension, so every mutex fails to be made.
  GameResetAll();
  // The log must be open before the partition is set up, because the mutexes are made during that
  // call; it is closed before its text is read.
  ASSERT_TRUE(LogOpen(static_cast<uint64_t>(world().utcMs() / 1000)));
  InitSpatialPartition();
  // Five entries in one 16-unit square, so nodes are split and handed over without a working mutex
  // as well.
  for (int i = 0; i < 5; ++i) add(i, 40.0f + i, 40);
  LogClose();
  const std::string log = world().logText();
  EXPECT_NE(log.find("CriticalSection: ERROR: Could not create a CriticalSection\n"), std::string::npos);
  UpdateSpatialPartition();
  EXPECT_EQ(everything(), (std::set<intptr_t>{0, 1, 2, 3, 4}));
  entries_[0]->Remove();
  EXPECT_EQ(everything(), (std::set<intptr_t>{1, 2, 3, 4}));
}

}  // namespace
