/*
 * Files entries (a position, a radius and a type) in a fixed grid of root cells, each the top of a
 * quadtree whose full leaves split in four until the maximum layer, where a node keeps a growing
 * array instead. Inserting, moving or removing an entry corrects the counts and type masks up to
 * the root cell at once, but merely marks that cell stale. UpdateSpatialPartition then recomputes
 * the extents of stale cells, and has to run before queries can rely on them, since a query skips
 * nodes by type mask and extent. The public queries all go through runQuery and differ in the pair
 * of functions that turns a match into a value and combines the values, giving a ring of pooled
 * result nodes or a single pointer.
 */
#include "population/spatial_partition.h"

#include <cmath>
#include <cstring>
#include <new>

#include "frame/game_log.h"
#include "frame/game_reset.h"

PartitionState gPartition;

namespace {

constexpr const char* kPoolFullMessage =
    " Unable to allocate node for spatial partitioning, pool max size reached. Increase MAX_TREE_NODES or "
    "MAX_MAX_LAYER_NODE \n ";
// Later growth doubles it: 8, 16, 32 and so on.
constexpr int32_t kMaxLayerFirstCapacity = 8;

// ---- node pools --------------------------------------------------------------------------------

void createMutex(NodeBase* node) {
  if (qxcrt::pthread_mutex_init(&node->mutex, nullptr) != 0)
    LogPrint(LOG_CRITICAL_SECTION, "ERROR: Could not create a CriticalSection");
}

void destroyMutex(NodeBase* node) { qxcrt::pthread_mutex_destroy(&node->mutex); }

// Returns null when the pool is empty. The node comes back constructed and with its mutex made,
// but the caller still has to set parent and root and call Init.
template <typename T, int N>
T* takeNode(PartitionNodePool<T, N>& pool) {
  const int32_t i = pool.list.Take();
  if (i < 0) return nullptr;
  T* node = new (pool.At(i)) T();
  createMutex(node);
  return node;
}

// A root cell or other pointer from outside the pool, or a slot already given back, is ignored.
// The mutex goes before the destructor and the slot last, while the memory still belongs to this
// node.
template <typename T, int N>
void giveNode(PartitionNodePool<T, N>& pool, T* node) {
  const int i = pool.IndexOf(node);
  if (i < 0 || !pool.list.taken[i]) return;
  destroyMutex(node);
  node->~T();
  pool.list.Give(i);
}

// ---- counts and extents ------------------------------------------------------------------------

void markStale(const NodeBase* node) { gPartition.stale |= uint64_t{1} << (node->root->index & 63); }

// The walk follows parent links up to the root cell, so a node's count covers its whole subtree. A
// node whose parent is still null stops the walk, which Split depends on.
void addCounts(NodeBase* node, int32_t type) {
  for (NodeBase* n = node; n; n = n->parent) {
    ++n->count;
    ++n->typeCounts[type];
    n->typeMask = static_cast<uint16_t>(n->typeMask | 1u << type);
  }
}

// When the last entry of a type leaves, its mask bit is cleared so that queries skip the node:
// with type 3 going from 1 to 0, bit 0x8 goes.
void subtractCounts(NodeBase* node, int32_t type) {
  for (NodeBase* n = node; n; n = n->parent) {
    --n->count;
    if (--n->typeCounts[type] <= 0) {
      n->typeCounts[type] = 0;
      n->typeMask = static_cast<uint16_t>(n->typeMask & ~(1u << type));
    }
  }
}

// The node has just stored the entry at the slot.
NodeBase* holdEntry(NodeBase* node, PartitionEntry* entry, int32_t slot, bool updateCounts) {
  // Remembering the slot lets Remove find the entry without a search.
  entry->slot = slot;
  entry->node = node;
  if (updateCounts) addCounts(node, entry->type);
  markStale(node);
  return node;
}

// The node has just given up the entry's slot.
void letEntryGo(NodeBase* node, PartitionEntry* entry) {
  subtractCounts(node, entry->type);
  markStale(node);
  entry->node = nullptr;
}

// The distance from the node's centre to the far edge of the entry's circle: at offset (3, 4) with
// radius 2 it is 5 + 2 = 7.
float entryReach(const NodeBase* node, const PartitionEntry* entry) {
  const float dx = entry->x - node->centreX;
  const float dy = entry->y - node->centreY;
  return entry->radius + std::sqrt(dx * dx + dy * dy);
}

float halfSide(int layer) { return static_cast<float>(PARTITION_CELL_SIZE >> (layer + 1)); }

NodeBase* rootCellOf(float x, float y);

// Squares are closed, except that a root cell holds only the positions whose cell it is: a square
// shared edge would otherwise keep an entry in a cell that queries of the neighbouring cell never
// visit.
bool squareHolds(const NodeBase* node, float x, float y) {
  if (node->layer == 0) return rootCellOf(x, y) == node;
  const float h = halfSide(node->layer);
  // Both neighbours accept a shared edge here, so an entry that moves exactly onto it stays where
  // it is.
  return std::fabs(x - node->centreX) <= h && std::fabs(y - node->centreY) <= h;
}

// Every node below and including this one back to its pool (children first). Only pool nodes
// come here: root cells are collapsed in place.
void releaseSubtree(NodeBase* node) {
  if (!node) return;
  if (node->kind == PARTITION_NODE_INNER) {
    auto* inner = static_cast<TreeNode_Inhouse*>(node);
    for (NodeBase*& child : inner->hold.children) {
      releaseSubtree(child);
      child = nullptr;
    }
  }
  // Comes last because Release destroys the node, and with it the child pointers the loop reads.
  node->Release();
}

// After a node lost an entry: while the examined ancestor counts nothing, its children go back to
// their pools and it becomes an empty leaf.
void collapseFrom(NodeBase* node) {
  // The counts must already have been reduced. An empty leaf with occupied siblings stays, and a
  // root cell has no parent and is left alone. After a collapse the node passed in may be back in
  // its pool, so callers must not touch it again.
  if (node->count != 0 || !node->parent) return;
  for (NodeBase* n = node->parent; n && n->count == 0; n = n->parent) {
    auto* inner = static_cast<TreeNode_Inhouse*>(n);
    for (NodeBase*& child : inner->hold.children) {
      releaseSubtree(child);
      child = nullptr;
    }
    // Init leaves parent, root and the mutex alone, so the loop can still climb from this node,
    // and a root cell can be emptied in place.
    inner->Init(inner->index, inner->layer, inner->centreX, inner->centreY);
  }
}

// Shown once, until setUpAll clears the flag, however many splits fail.
void reportPoolFull() {
  if (gPartition.poolFullReported) return;
  gPartition.poolFullReported = true;
  QxCrtErrorShow("%s", kPoolFullMessage);
}

// ---- set-up ------------------------------------------------------------------------------------

void setUpRoots() {
  for (int layer = 0; layer <= PARTITION_MAX_LAYER; ++layer) {
    const float q = static_cast<float>(PARTITION_CELL_SIZE >> (layer + 2));
    // The distance from a node's centre to the centre of any of its four children, q away on both
    // axes; UpdateExtents adds it to a child's extent. For q = 3 it is about 4.24.
    gPartition.halfDiagonal[layer] = std::sqrt(2.0f * q * q);
  }
  // Row by row, in the order rootCellOf computes: index PARTITION_CELLS_PER_SIDE + 2 is column 2
  // of row 1.
  for (int c = 0; c < PARTITION_ROOT_CELLS; ++c) {
    TreeNode_Inhouse& cell = gPartition.roots[c];
    cell.parent = nullptr;
    cell.root = &cell;
    cell.Init(c, 0, static_cast<float>(c % PARTITION_CELLS_PER_SIDE * PARTITION_CELL_SIZE + 64),
              static_cast<float>(c / PARTITION_CELLS_PER_SIDE * PARTITION_CELL_SIZE + 64));
  }
}

// Empty root cells, full pools, every result node and query record free.
void setUpAll() {
  // Resetting the lists runs no destructor and frees no array, so resetPartition releases the
  // taken nodes before it gets here.
  gPartition.treeNodes.list.Reset();
  gPartition.maxLayerNodes.list.Reset();
  setUpRoots();
  gPartition.stale = 0;
  for (SpatialQueryResult& r : gPartition.results) r = SpatialQueryResult{};
  gPartition.resultList.Reset();
  gPartition.queries.name = "spatial queries";
  gPartition.queries.Attach(gPartition.queryStorage, gPartition.queryActiveBits, SPATIAL_QUERY_RECORD_COUNT);
  gPartition.poolFullReported = false;
  gPartition.ready = true;
}

void ensureReady() {
  if (!gPartition.ready) setUpAll();
}

// Every pool node given back (with its mutex and array) and the root cells' mutexes destroyed
// before the state starts again.
void resetPartition() {
  if (gPartition.ready) {
    // Release gives back one node and does not descend into children, so going through the slots
    // in pool order releases each taken node once.
    for (int i = 0; i < MAX_TREE_NODES; ++i)
      if (gPartition.treeNodes.list.taken[i]) gPartition.treeNodes.At(i)->Release();
    for (int i = 0; i < MAX_MAX_LAYER_NODE; ++i)
      if (gPartition.maxLayerNodes.list.taken[i]) gPartition.maxLayerNodes.At(i)->Release();
  }
  for (TreeNode_Inhouse& cell : gPartition.roots) {
    if (cell.mutex.initialised) destroyMutex(&cell);
    // Clearing it lets InitSpatialPartition see that the cell needs a new mutex.
    cell.mutex = {};
  }
  setUpAll();
}
GAME_RESET_HOOK(SpatialPartition, resetPartition);

}  // namespace

// Works on byte offsets, so a pointer into the middle of a node is refused: with nodes of 100
// bytes, offset 300 gives 3 and offset 350 gives -1.
template <typename T, int N>
int PartitionNodePool<T, N>::IndexOf(const T* node) const {
  const auto* bytes = reinterpret_cast<const unsigned char*>(node);
  if (bytes < storage || bytes >= storage + sizeof storage) return -1;
  const auto offset = static_cast<size_t>(bytes - storage);
  return offset % sizeof(T) == 0 ? static_cast<int>(offset / sizeof(T)) : -1;
}
// The member's body is in this source file, so the two pool types are instantiated here for code
// elsewhere to link against.
template struct PartitionNodePool<TreeNode_Inhouse, MAX_TREE_NODES>;
template struct PartitionNodePool<MaxLayerNode, MAX_MAX_LAYER_NODE>;

namespace {
// The position must be within the map, as the index is not checked. The casts truncate towards
// zero, so a coordinate between -1 and 0 falls in the first column or row.
NodeBase* rootCellOf(float x, float y) {
  const int column = static_cast<int>(x) / PARTITION_CELL_SIZE;
  const int row = static_cast<int>(y) / PARTITION_CELL_SIZE;
  return &gPartition.roots[row * PARTITION_CELLS_PER_SIDE + column];
}
}  // namespace

NodeBase* PartitionRootCell(float x, float y) {
  ensureReady();
  return rootCellOf(x, y);
}

// setUpAll does not make the root cells' mutexes, so they are made here. Cells that already have
// one are passed over, which makes a repeated call harmless.
void InitSpatialPartition() {
  ensureReady();
  for (TreeNode_Inhouse& cell : gPartition.roots)
    if (!cell.mutex.initialised) createMutex(&cell);
}

// The stale word has one bit per root cell, so the grid cannot have more than 64 cells. Cells
// without a change since the last call keep their extents.
void UpdateSpatialPartition() {
  ensureReady();
  for (int c = 0; c < PARTITION_ROOT_CELLS; ++c) {
    const uint64_t bit = uint64_t{1} << c;
    if (!(gPartition.stale & bit)) continue;
    gPartition.roots[c].UpdateExtents();
    gPartition.stale &= ~bit;
  }
}

// ---- nodes -------------------------------------------------------------------------------------

void NodeBase::InitShared(int32_t newIndex, int32_t newLayer, float x, float y) {
  index = newIndex;
  layer = static_cast<int8_t>(newLayer);
  centreX = x;
  centreY = y;
  count = 0;
  typeMask = 0;
  std::memset(typeCounts, 0, sizeof typeCounts);
  // Stands for a node that reaches nothing, until UpdateExtents finds an entry.
  extent = -1;
  // The layer alone decides the kind here; Split turns its new node into an inner one afterwards.
  kind = newLayer == PARTITION_MAX_LAYER ? PARTITION_NODE_MAX_LAYER : PARTITION_NODE_LEAF;
}

void TreeNode_Inhouse::Init(int32_t newIndex, int32_t newLayer, float x, float y) {
  InitShared(newIndex, newLayer, x, y);
  for (PartitionEntry*& s : hold.slots) s = nullptr;
}

// Returns the node that ended up holding the entry, which may be far below this one, or null if no
// room could be made.
NodeBase* TreeNode_Inhouse::Insert(PartitionEntry* entry, bool updateCounts) {
  if (kind == PARTITION_NODE_INNER) {
    // Bit 0 is the right half and bit 1 the half with larger y, matching the order in which Split
    // places the children. A tie goes to the lower side: with the centre at (64, 64), an entry at
    // (70, 64) goes to child 1.
    const int child = (entry->y > centreY ? 2 : 0) + (entry->x > centreX ? 1 : 0);
    return hold.children[child]->Insert(entry, updateCounts);
  }
  // Gaps left by Remove are filled first, so the slots in use need not be contiguous.
  for (int s = 0; s < PARTITION_LEAF_SLOTS; ++s) {
    if (hold.slots[s]) continue;
    hold.slots[s] = entry;
    return holdEntry(this, entry, s, updateCounts);
  }
  return Split(entry, updateCounts);
}

// The full leaf becomes an inner node over four new children and the entry goes on from there.
// All nodes are taken before anything changes, so a pool that runs dry leaves the tree as it was.
NodeBase* TreeNode_Inhouse::Split(PartitionEntry* entry, bool updateCounts) {
  const bool childrenAtMaxLayer = layer + 1 == PARTITION_MAX_LAYER;
  // One node for the new inner node plus its children. A root cell needs that extra node too,
  // though it gives it back at the end of the split.
  const int treeNeeded = childrenAtMaxLayer ? 1 : 1 + PARTITION_LEAF_SLOTS;
  const int maxLayerNeeded = childrenAtMaxLayer ? PARTITION_LEAF_SLOTS : 0;
  if (gPartition.treeNodes.list.freeCount < treeNeeded ||
      gPartition.maxLayerNodes.list.freeCount < maxLayerNeeded) {
    reportPoolFull();
    entry->node = nullptr;
    return nullptr;
  }
  qxcrt::pthread_mutex_lock(&mutex);
  TreeNode_Inhouse* inner = takeNode(gPartition.treeNodes);
  inner->root = root;
  // Kept null while the old entries go in again, so that addCounts stops at this node. The
  // ancestors already count those entries and would otherwise count them twice.
  inner->parent = nullptr;
  inner->Init(index, layer, centreX, centreY);
  // Init has just made it a leaf; Insert must see an inner node to pass the held entries on to the
  // children.
  inner->kind = PARTITION_NODE_INNER;
  // A quarter of this node's side: for a node 32 wide, q is 8 and the children, 16 wide, have
  // their centres 8 to either side.
  const float q = static_cast<float>(PARTITION_CELL_SIZE >> (layer + 2));
  for (int i = 0; i < PARTITION_LEAF_SLOTS; ++i) {
    NodeBase* child = childrenAtMaxLayer ? static_cast<NodeBase*>(takeNode(gPartition.maxLayerNodes))
                                         : static_cast<NodeBase*>(takeNode(gPartition.treeNodes));
    child->parent = inner;
    child->root = root;
    child->Init(i, layer + 1, centreX + (i % 2 ? q : -q), centreY + (i < 2 ? -q : q));
    inner->hold.children[i] = child;
  }
  PartitionEntry* held[PARTITION_LEAF_SLOTS];
  std::memcpy(held, hold.slots, sizeof held);
  // Even if all the held entries land in the same child, they just fill its slots, so a leaf child
  // does not split during this loop.
  for (PartitionEntry* e : held) inner->Insert(e, true);

  NodeBase* successor;
  if (parent == nullptr) {
    // A root cell stays the same object: it takes over the new node's fields and children.
    parent = inner->parent;
    root = inner->root;
    index = inner->index;
    centreX = inner->centreX;
    centreY = inner->centreY;
    count = inner->count;
    layer = inner->layer;
    typeMask = inner->typeMask;
    extent = inner->extent;
    std::memcpy(typeCounts, inner->typeCounts, sizeof typeCounts);
    kind = inner->kind;
    for (int i = 0; i < PARTITION_LEAF_SLOTS; ++i) {
      hold.children[i] = inner->hold.children[i];
      // The children still point at the temporary node, which is about to go back to the pool;
      // counts and removals climb by this link.
      hold.children[i]->parent = this;
      inner->hold.children[i] = nullptr;
    }
    inner->Release();
    qxcrt::pthread_mutex_unlock(&mutex);
    successor = this;
  } else {
    inner->parent = parent;
    // For a node below the root, index is its position among the parent's children, so the new
    // node takes over the leaf's place. Its count equals the leaf's, and the ancestors need no
    // correction.
    static_cast<TreeNode_Inhouse*>(parent)->hold.children[index] = inner;
    // Unlocked before Release, since giving the node back destroys the mutex.
    qxcrt::pthread_mutex_unlock(&mutex);
    Release();  // this leaf is unmade here: nothing below may touch its members
    successor = inner;
  }
  // Goes in after the links are complete, so its count reaches the root cell. If the old entries
  // all share its quadrant this splits again, at most down to the maximum layer, where nodes grow
  // instead.
  return successor->Insert(entry, updateCounts);
}

// A slot that does not hold this entry makes the call do nothing. Empty nodes are not collapsed
// here; PartitionEntry::Remove and Relocate do that afterwards.
void TreeNode_Inhouse::Remove(PartitionEntry* entry, int32_t slot) {
  if (kind != PARTITION_NODE_LEAF || slot < 0 || slot >= PARTITION_LEAF_SLOTS || hold.slots[slot] != entry) return;
  qxcrt::pthread_mutex_lock(&mutex);
  hold.slots[slot] = nullptr;
  letEntryGo(this, entry);
  qxcrt::pthread_mutex_unlock(&mutex);
}

void TreeNode_Inhouse::UpdateExtents() {
  float reach = -1;
  if (kind == PARTITION_NODE_INNER) {
    for (NodeBase* child : hold.children) {
      child->UpdateExtents();
      // By the triangle inequality no entry below can reach further than this. With a half
      // diagonal of 10 and a child extent of 5 the bound is 15; it may be too large, which costs a
      // visit but loses no match.
      reach = std::fmax(reach, gPartition.halfDiagonal[layer] + child->extent);
    }
  } else {
    for (const PartitionEntry* e : hold.slots)
      if (e) reach = std::fmax(reach, entryReach(this, e));
  }
  extent = reach;
}

void TreeNode_Inhouse::Release() { giveNode(gPartition.treeNodes, this); }

void MaxLayerNode::Init(int32_t newIndex, int32_t newLayer, float x, float y) { InitShared(newIndex, newLayer, x, y); }

NodeBase* MaxLayerNode::Insert(PartitionEntry* entry, bool updateCounts) {
  if (size == capacity) {
    const int32_t grown = capacity ? capacity * 2 : kMaxLayerFirstCapacity;
    // The result goes to a separate pointer because a failed realloc leaves the old block valid,
    // and the entries in it must stay reachable.
    auto* larger = static_cast<PartitionEntry**>(qxcrt::realloc(entries, sizeof(PartitionEntry*) * grown));
    if (!larger) {
      entry->node = nullptr;
      return nullptr;
    }
    entries = larger;
    capacity = grown;
  }
  entries[size] = entry;
  return holdEntry(this, entry, size++, updateCounts);
}

void MaxLayerNode::Remove(PartitionEntry* entry, int32_t slot) {
  if (slot < 0 || slot >= size || entries[slot] != entry) return;
  qxcrt::pthread_mutex_lock(&mutex);
  // The last entry fills the gap, so the array stays dense but its order changes: removing slot 1
  // of 5 moves the entry from slot 4 to slot 1. Its stored slot has to follow, or its own removal
  // would be refused. Removing the last entry itself works too, since the freed place is cleared
  // afterwards.
  PartitionEntry* last = entries[--size];
  entries[slot] = last;
  last->slot = slot;
  entries[size] = nullptr;
  letEntryGo(this, entry);
  qxcrt::pthread_mutex_unlock(&mutex);
}

void MaxLayerNode::UpdateExtents() {
  float reach = -1;
  for (int32_t i = 0; i < size; ++i) reach = std::fmax(reach, entryReach(this, entries[i]));
  extent = reach;
}

void MaxLayerNode::Release() {
  // Freed first, because giveNode ends the node's life and the pointer with it.
  qxcrt::free(entries);
  entries = nullptr;
  size = capacity = 0;
  giveNode(gPartition.maxLayerNodes, this);
}

void NodeBase::Relocate(PartitionEntry* entry) {
  if (squareHolds(this, entry->x, entry->y)) {
    // The entry stays in its slot, but its distance from the centre or its radius may have
    // changed, so the extent has to be recomputed.
    markStale(this);
    return;
  }
  NodeBase* old = this;
  Remove(entry, entry->slot);
  NodeBase* target = nullptr;
  // Starting from the nearest ancestor whose square holds the new position keeps short moves
  // within the tree; a move to another root cell finds none and starts from that cell.
  for (NodeBase* a = parent; a && !target; a = a->parent)
    if (squareHolds(a, entry->x, entry->y)) target = a;
  if (!target) target = PartitionRootCell(entry->x, entry->y);
  // A split that found its pools dry leaves the entry where it was (the node has room: the entry
  // just left it), so a move never drops an entry out of the partition.
  if (!target->Insert(entry, true)) old->Insert(entry, true);
  // Comes after the insertion because a collapse may release the old node, which the fallback
  // above still needs, and because the entry may have gone in under the same parent.
  if (old->layer > 0 && old->count == 0) collapseFrom(old);
}

// ---- entries -----------------------------------------------------------------------------------

namespace {
// The lower bound is -1 rather than 0 because rootCellOf truncates, so -0.5 still lands in the
// first cell. NaN fails both comparisons and counts as outside.
bool insideMap(float v) { return v > -1.0f && v < static_cast<float>(PARTITION_MAP_SIZE); }
// NaN would pass through unchanged, so Move rejects it beforehand; infinities are clamped.
float clampToMap(float v) { return v < 0 ? 0.0f : (v > PARTITION_CLAMP_MAX ? PARTITION_CLAMP_MAX : v); }
}  // namespace

void PartitionEntry::Init(void* newOwner, int32_t newType, float newX, float newY, float newRadius) {
  // Has to come before the fields change: subtractCounts reads the entry's type, and the new one
  // would lower the wrong count.
  if (node) Remove();
  owner = newOwner;
  type = newType;
  x = newX;
  y = newY;
  radius = newRadius;
  node = nullptr;
  slot = -1;
  // The entry keeps its fields but is not filed, so queries do not find it and Move ignores it
  // until another Init succeeds.
  if (!insideMap(newX) || !insideMap(newY) || newType < 0 || newType >= PARTITION_TYPE_COUNT) return;
  node = PartitionRootCell(newX, newY)->Insert(this, true);
}

// Unlike Init, which leaves an outside position unfiled, a move pulls it to the map's edge: x = -5
// becomes 0.
void PartitionEntry::Move(float newX, float newY) {
  if (!node || std::isnan(newX) || std::isnan(newY)) return;
  x = clampToMap(newX);
  y = clampToMap(newY);
  node->Relocate(this);
}

void PartitionEntry::MoveAndResize(float newX, float newY, float newRadius) {
  if (!node || std::isnan(newX) || std::isnan(newY)) return;
  // Set before the move, which marks a cell stale even if the position is unchanged, so the next
  // UpdateSpatialPartition takes in the new radius.
  radius = newRadius;
  Move(newX, newY);
}

void PartitionEntry::Remove() {
  // Kept aside because the node's Remove clears the entry's link, while collapseFrom still needs
  // the holder afterwards.
  NodeBase* holder = node;
  if (!holder) return;
  holder->Remove(this, slot);
  node = nullptr;
  collapseFrom(holder);
}

// ---- result nodes ------------------------------------------------------------------------------

SpatialQueryResult* NewSpatialQueryResult(PartitionEntry* entry) {
  const int32_t i = gPartition.resultList.Take();
  // When the result nodes run out, the null goes to combineRing, which skips it, so the ring is
  // shorter than the number of matches.
  if (i < 0) return nullptr;
  SpatialQueryResult* node = &gPartition.results[i];
  node->entry = entry;
  // A node alone is a complete ring of one, which combineRing can splice like any longer ring.
  node->next = node->previous = node;
  return node;
}

// Returns the node that followed, so a caller can release along a chain, or null if the pointer is
// not a pool node or Give refuses the slot. The neighbours' links are not mended.
SpatialQueryResult* ReleaseSpatialQueryResult(SpatialQueryResult* node) {
  const SpatialQueryResult* first = gPartition.results;
  if (!node || node < first || node >= first + SPATIAL_QUERY_RESULT_COUNT) return nullptr;
  SpatialQueryResult* next = node->next;
  if (!gPartition.resultList.Give(static_cast<int32_t>(node - first))) return nullptr;
  *node = SpatialQueryResult{};
  return next;
}

void ReleaseSpatialQueryRing(SpatialQueryResult* head) {
  if (!head) return;
  // Opens the ring just behind the head, so that the loop ends at the last node instead of coming
  // back to a released one.
  if (head->previous) head->previous->next = nullptr;
  for (SpatialQueryResult* node = head; node;) node = ReleaseSpatialQueryResult(node);
}

// ---- queries -----------------------------------------------------------------------------------

namespace {

// Passed by reference through the whole recursion; once done is set, the remaining visits and
// tests return at once.
struct Walk {
  QueryDetails* query;
  void* accumulated;
  bool done;
};

// Uses the extent from the last UpdateExtents. Circles compare squares to save a root: radius 5
// and extent 3 reach centres 6 apart, as 64 >= 36. Rectangles are tested against a square around
// the node's extent, which is looser but misses nothing the circle would touch.
bool nodeOverlaps(const QueryShape& s, const NodeBase* node) {
  const float e = node->extent;
  if (s.circle) {
    const float dx = node->centreX - s.centreX;
    const float dy = node->centreY - s.centreY;
    const float reach = s.radius + e;
    return reach * reach >= dx * dx + dy * dy;
  }
  return !(s.maxX < node->centreX - e || s.maxY < node->centreY - e || s.minX > node->centreX + e ||
           s.minY > node->centreY + e);
}

bool entryMatches(const QueryDetails& q, const PartitionEntry* entry) {
  if (entry->type < 0 || entry->type >= PARTITION_TYPE_COUNT || !(q.mask >> entry->type & 1u)) return false;
  const QueryShape& s = q.shape;
  if (s.circle) {
    const float dx = entry->x - s.centreX;
    const float dy = entry->y - s.centreY;
    // The entry matches if its edge reaches the query circle: at distance 10 with radius 4, a
    // query radius of 6 is just enough.
    return s.radius >= std::sqrt(dx * dx + dy * dy) - entry->radius;
  }
  const float r = s.countRadii ? entry->radius : 0.0f;
  // The upper sides are exclusive and the lower ones inclusive: without radii, a rectangle from 0
  // to 10 takes an entry at 0 but not one at 10.
  return s.maxX > entry->x - r && s.maxY > entry->y - r && s.minX <= entry->x + r && s.minY <= entry->y + r;
}

void test(Walk& walk, PartitionEntry* entry) {
  if (walk.done || !entryMatches(*walk.query, entry)) return;
  QueryDetails& q = *walk.query;
  void* value = q.perEntry(entry, &q);
  q.combine(&walk.accumulated, value);
  // A null value does not end the search, even in a query that stops at the first.
  if (q.stopAtFirst && walk.accumulated) walk.done = true;
}

void visit(Walk& walk, NodeBase* node) {
  const QueryDetails& q = *walk.query;
  if (walk.done || !(q.mask & node->typeMask) || !nodeOverlaps(q.shape, node)) return;
  switch (node->kind) {
    case PARTITION_NODE_LEAF:
      for (PartitionEntry* e : static_cast<TreeNode_Inhouse*>(node)->hold.slots)
        if (e) test(walk, e);
      break;
    case PARTITION_NODE_INNER:
      for (NodeBase* child : static_cast<TreeNode_Inhouse*>(node)->hold.children) visit(walk, child);
      break;
    default: {
      auto* deep = static_cast<MaxLayerNode*>(node);
      for (int32_t i = 0; i < deep->size; ++i) test(walk, deep->entries[i]);
    }
  }
}

// Clamped while still a float, so an infinite or huge value does not reach the cast to int, where
// it would be undefined.
int cellOf(float v) {
  const float c = std::floor(v / static_cast<float>(PARTITION_CELL_SIZE));
  return c < 0 ? 0 : (c > PARTITION_CELLS_PER_SIDE - 1 ? PARTITION_CELLS_PER_SIDE - 1 : static_cast<int>(c));
}

float clampCoordinate(float v) {
  if (v < 0) return 0;
  return v >= static_cast<float>(PARTITION_MAP_SIZE) ? static_cast<float>(PARTITION_MAP_SIZE - 1) : v;
}

void* ringValue(PartitionEntry* entry, QueryDetails*) { return NewSpatialQueryResult(entry); }
// combineRing treats this value as a ring of result nodes, so the filter must return such a ring,
// or null to leave the entry out.
void* filteredValue(PartitionEntry* entry, QueryDetails* q) { return q->filter(entry); }
void* functionValue(PartitionEntry* entry, QueryDetails* q) { return q->function(entry, q->extra); }
void* entryValue(PartitionEntry* entry, QueryDetails*) { return entry; }

void combineRing(void** accumulated, void* value) {
  if (!value) return;
  auto* node = static_cast<SpatialQueryResult*>(value);
  if (!*accumulated) {
    *accumulated = node;
    return;
  }
  // Each later value goes right after the head.
  auto* head = static_cast<SpatialQueryResult*>(*accumulated);
  // The value may itself be a ring of several nodes, so its last node is joined to the head's old
  // successor. Single values A, B and C end up in the order A, C, B.
  SpatialQueryResult* last = node->previous;
  last->next = head->next;
  head->next->previous = last;
  head->next = node;
  node->previous = head;
}

// Null values leave the place open, so the first non-null value wins.
void combineFirst(void** accumulated, void* value) {
  if (!*accumulated) *accumulated = value;
}

// The public queries fill this by position, so the order of the fields must match their brace
// lists.
struct QuerySetUp {
  QueryShape shape;
  uint32_t mask;
  void* (*perEntry)(PartitionEntry*, QueryDetails*);
  void (*combine)(void**, void*);
  SpatialQueryCallback callback;
  void* user;
  void* extra;
  SpatialQueryFilter filter;
  SpatialQueryFirstFunction function;
  bool stopAtFirst;
};

void* runQuery(const QuerySetUp& setUp) {
  ensureReady();
  QueryDetails* q = gPartition.queries.Allocate();
  // With no query record free, the callback is not called either.
  if (!q) return nullptr;
  q->shape = setUp.shape;
  q->mask = setUp.mask;
  q->extra = setUp.extra;
  q->user = setUp.user;
  q->perEntry = setUp.perEntry;
  q->combine = setUp.combine;
  q->callback = setUp.callback;
  q->filter = setUp.filter;
  q->function = setUp.function;
  q->stopAtFirst = setUp.stopAtFirst;
  q->inProgress = 1;

  QueryShape& s = q->shape;
  int x0 = 0, y0 = 0, x1 = -1, y1 = -1;  // no cells unless the shape is sound
  if (s.circle) {
    // The radius may be infinite, which selects the whole grid; the centre may not, since infinity
    // minus infinity would give NaN.
    if (std::isfinite(s.centreX) && std::isfinite(s.centreY) && !std::isnan(s.radius)) {
      x0 = cellOf(s.centreX - s.radius);
      x1 = cellOf(s.centreX + s.radius);
      y0 = cellOf(s.centreY - s.radius);
      y1 = cellOf(s.centreY + s.radius);
    }
  } else if (!std::isnan(s.minX) && !std::isnan(s.minY) && !std::isnan(s.maxX) && !std::isnan(s.maxY)) {
    s.minX = clampCoordinate(s.minX);
    s.minY = clampCoordinate(s.minY);
    s.maxX = clampCoordinate(s.maxX);
    s.maxY = clampCoordinate(s.maxY);
    // Sides out of order leave the cell range empty; the callback still runs, with a null result.
    if (s.minX <= s.maxX && s.minY <= s.maxY) {
      x0 = cellOf(s.minX);
      x1 = cellOf(s.maxX);
      y0 = cellOf(s.minY);
      y1 = cellOf(s.maxY);
    }
  }

  Walk walk{q, nullptr, false};
  for (int row = y0; row <= y1 && x0 <= x1; ++row)
    for (int column = x0; column <= x1; ++column) visit(walk, &gPartition.roots[row * PARTITION_CELLS_PER_SIDE + column]);

  // Called even when nothing matched. The callback and the caller receive the same pointer, so
  // just one of them may release a ring.
  if (q->callback) q->callback(q->user, walk.accumulated);
  q->inProgress = 0;
  gPartition.queries.Free(q);
  return walk.accumulated;
}

QueryShape rectShape(float minX, float minY, float maxX, float maxY, int32_t countRadii) {
  return QueryShape{countRadii, 0, 0, 0, 0, minX, minY, maxX, maxY};
}

QueryShape circleShape(float centreX, float centreY, float radius) {
  return QueryShape{1, 1, centreX, centreY, radius, 0, 0, 0, 0};
}

}  // namespace

// Returns the head of the ring, or null if nothing matched.
SpatialQueryResult* SpatialQueryRect(uint32_t mask, float minX, float minY, float maxX, float maxY,
                                     SpatialQueryCallback callback, void* user, int32_t, int32_t countRadii) {
  return static_cast<SpatialQueryResult*>(runQuery({rectShape(minX, minY, maxX, maxY, countRadii), mask, ringValue,
                                                    combineRing, callback, user, nullptr, nullptr, nullptr, false}));
}

SpatialQueryResult* SpatialQueryRectFiltered(uint32_t mask, float minX, float minY, float maxX, float maxY,
                                             SpatialQueryCallback callback, void* user, SpatialQueryFilter filter,
                                             int32_t, int32_t countRadii) {
  if (!filter) return SpatialQueryRect(mask, minX, minY, maxX, maxY, callback, user, 1, countRadii);
  return static_cast<SpatialQueryResult*>(runQuery({rectShape(minX, minY, maxX, maxY, countRadii), mask,
                                                    filteredValue, combineRing, callback, user, nullptr, filter,
                                                    nullptr, false}));
}

SpatialQueryResult* SpatialQueryCircle(uint32_t mask, float centreX, float centreY, float radius,
                                       SpatialQueryCallback callback, void* user, int32_t) {
  return static_cast<SpatialQueryResult*>(runQuery({circleShape(centreX, centreY, radius), mask, ringValue,
                                                    combineRing, callback, user, nullptr, nullptr, nullptr, false}));
}

void* SpatialQueryCircleFirst(uint32_t mask, float centreX, float centreY, float radius, SpatialQueryCallback callback,
                              void* user, void* extra, SpatialQueryFirstFunction function, int32_t) {
  if (!function)
    return runQuery({circleShape(centreX, centreY, radius), mask, entryValue, combineFirst, callback, user, extra,
                     nullptr, nullptr, true});
  // Does not stop early: the function runs for each match, even once a value has been kept, so it
  // may be used for its side effects on them.
  return runQuery({circleShape(centreX, centreY, radius), mask, functionValue, combineFirst, callback, user, extra,
                   nullptr, function, false});
}

// The first match in visiting order, root cells row by row and children by index, which need not
// be the nearest.
PartitionEntry* SpatialQueryRectFirst(uint32_t mask, float minX, float minY, float maxX, float maxY,
                                      SpatialQueryCallback callback, void* user, int32_t, int32_t countRadii) {
  return static_cast<PartitionEntry*>(runQuery({rectShape(minX, minY, maxX, maxY, countRadii), mask, entryValue,
                                                combineFirst, callback, user, nullptr, nullptr, nullptr, true}));
}
