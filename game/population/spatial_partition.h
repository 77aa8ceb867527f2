// The spatial partition: every placed object that others must find by place (temples, abodes,
// trees, rocks, treasure, followers, plots, wolves, swamp puddles) owns one PartitionEntry, a
// circle with a type number. The map's 1,024 x 1,024 units are split into 8 x 8 root cells of 128
// units, each the root of a quadtree of bounding circles four layers deep; rectangle and circle
// queries filtered by a mask of types return rings of result nodes that the caller releases.
//
// Bounding circles (extents) are refreshed once a frame, by UpdateSpatialPartition, and only for
// root cells that changed since; queries in between prune with the extents of the last refresh, so
// an entry placed outside its cell's old circles is found from the next refresh on.
//
// Nodes and result nodes come from fixed pools; a full node pool is reported on the error display
// once, and the entry that needed the nodes stays out of the partition (a moving entry stays where
// it was). Entries keep positions inside the map: the partition holds a moved entry at its position
// clamped to 0..1023.99, while its owner keeps the true one.
//
// Application thread only: each node's mutex is taken only where the nodes change hands.
#pragma once
#include <cstdint>

#include "frame/object_pool.h"
#include "frame/svc_population.h"
#include "qxcrt/qxcrt.h"

// Bit n of a type mask is type n.
enum PartitionEntryType : int32_t {
  PARTITION_TEMPLE = 0,
  PARTITION_ABODE = 1,
  PARTITION_TREE = 2,
  PARTITION_ROCK = 3,
  PARTITION_TREASURE = 4,
  PARTITION_FOLLOWER = 5,  // the body of a follower agent
  PARTITION_VILLAGER = 6,  // the body of an abode's villager
  PARTITION_PLOT = 7,
  PARTITION_WOLF = 8,
  PARTITION_SWAMP_PUDDLE = 11,
};
constexpr int PARTITION_TYPE_COUNT = 12;  // nodes count types 0..11; 9 and 10 have no owner

// The masks callers use.
constexpr uint32_t PARTITION_MASK_SOLID = 0x36F;  // types 0, 1, 2, 3, 5, 6, 8, 9
constexpr uint32_t PARTITION_MASK_FOLLOWERS = 0x20;
constexpr uint32_t PARTITION_MASK_VILLAGERS = 0x40;
constexpr uint32_t PARTITION_MASK_ABODES = 0x2;
constexpr uint32_t PARTITION_MASK_TREES = 0x4;
constexpr uint32_t PARTITION_MASK_ROCKS = 0x8;
constexpr uint32_t PARTITION_MASK_TREES_AND_ROCKS = 0xC;
constexpr uint32_t PARTITION_MASK_TREASURE = 0x10;
constexpr uint32_t PARTITION_MASK_PLOTS = 0x80;
constexpr uint32_t PARTITION_MASK_SWAMP_PUDDLES = 0x800;

constexpr int PARTITION_MAP_SIZE = 1024;
constexpr int PARTITION_CELL_SIZE = 128;
constexpr int PARTITION_CELLS_PER_SIDE = 8;
constexpr int PARTITION_ROOT_CELLS = 64;
constexpr int PARTITION_MAX_LAYER = 3;  // 16-unit squares; they hold any number of entries
constexpr int PARTITION_LEAF_SLOTS = 4;  // a fifth entry splits a leaf
constexpr float PARTITION_CLAMP_MAX = 1023.99f;  // the highest position a moved entry is held at
constexpr int MAX_TREE_NODES = 1024;
constexpr int MAX_MAX_LAYER_NODE = 2048;
constexpr int SPATIAL_QUERY_RESULT_COUNT = 4096;
constexpr int SPATIAL_QUERY_RECORD_COUNT = 32;  // queries in progress at once (filters may query)

class NodeBase;

// Embedded in its owner's record and owned by the owner.
struct PartitionEntry {
  void* owner;      // given back by queries; callers cast it by the type
  NodeBase* node;   // the node that holds the entry; null while it is not in the partition
  int32_t type;     // PartitionEntryType
  float radius;     // map units
  float x, y;       // map units
  int32_t slot;     // leaf slot 0..3, or index in a max-layer node's array

  // Stores all five and inserts the entry into the root cell of its position. An entry whose x or
  // y, truncated toward zero, lies outside 0..1023 (or is NaN), or whose type is not 0..11, is left
  // out of the partition (node null). An entry still in the partition is taken out first.
  void Init(void* owner, int32_t type, float x, float y, float radius);
  // For an entry in the partition only; NaN leaves it where it was.
  void Move(float x, float y);
  void MoveAndResize(float x, float y, float radius);
  // Takes the entry out and gives back the nodes that emptied; a second call does nothing.
  void Remove();
};

enum PartitionNodeKind : int32_t {
  PARTITION_NODE_LEAF = 0,
  PARTITION_NODE_INNER = 1,
  PARTITION_NODE_MAX_LAYER = 2,
};

class NodeBase {
 public:
  // The shared initialisation plus what the class adds.
  virtual void Init(int32_t index, int32_t layer, float centreX, float centreY) = 0;
  // The node that now holds the entry; null when a split found its pools empty.
  virtual NodeBase* Insert(PartitionEntry* entry, bool updateCounts) = 0;
  virtual void Remove(PartitionEntry* entry, int32_t slot) = 0;
  // Nothing marks entries for deferred removal, so there is nothing to flush.
  virtual void FlushRemovals() = 0;
  virtual void DebugHook() = 0;
  virtual void UpdateExtents() = 0;
  // Back to the node's pool.
  virtual void Release() = 0;

  // After the entry's position changed: keeps it, or re-inserts it through the nearest ancestor
  // whose square holds the new position.
  void Relocate(PartitionEntry* entry);

  NodeBase* parent;  // null for a root cell
  NodeBase* root;    // a root cell points to itself
  int32_t index;     // root cells: cell number row * 8 + column; else the quadrant 0..3
  float centreX, centreY;
  int32_t count;  // entries in the subtree
  int8_t layer;   // 0 root cell .. 3
  uint16_t typeMask;
  float extent;  // encloses every entry circle of the subtree as of the last refresh; -1 = none
  int32_t typeCounts[PARTITION_TYPE_COUNT];
  qxcrt::pthread_mutex_t mutex;
  int32_t kind;  // PartitionNodeKind

 protected:
  constexpr NodeBase()
      : parent(nullptr), root(nullptr), index(0), centreX(0), centreY(0), count(0), layer(0), typeMask(0),
        extent(-1), typeCounts{}, mutex{}, kind(PARTITION_NODE_LEAF) {}
  ~NodeBase() = default;
  void InitShared(int32_t index, int32_t layer, float centreX, float centreY);
};

// Layers 0 to 2: four entry slots while a leaf, four children while an inner node. Child i lies
// toward lower x for even i and lower y for i < 2.
class TreeNode_Inhouse final : public NodeBase {
 public:
  constexpr TreeNode_Inhouse() : hold{} {}
  void Init(int32_t index, int32_t layer, float centreX, float centreY) override;
  NodeBase* Insert(PartitionEntry* entry, bool updateCounts) override;
  void Remove(PartitionEntry* entry, int32_t slot) override;
  void FlushRemovals() override {}
  void DebugHook() override {}
  void UpdateExtents() override;
  void Release() override;

  union {
    PartitionEntry* slots[PARTITION_LEAF_SLOTS];
    NodeBase* children[PARTITION_LEAF_SLOTS];
  } hold;

 private:
  NodeBase* Split(PartitionEntry* entry, bool updateCounts);
};

// Layer 3 only: a growable array (capacity doubles when full) so that a 16-unit square holds any
// number of entries.
class MaxLayerNode final : public NodeBase {
 public:
  constexpr MaxLayerNode() : entries(nullptr), size(0), capacity(0) { kind = PARTITION_NODE_MAX_LAYER; }
  void Init(int32_t index, int32_t layer, float centreX, float centreY) override;
  NodeBase* Insert(PartitionEntry* entry, bool updateCounts) override;
  void Remove(PartitionEntry* entry, int32_t slot) override;
  void FlushRemovals() override {}
  void DebugHook() override {}
  void UpdateExtents() override;
  void Release() override;

  PartitionEntry** entries;  // the runtime's heap; freed when the node goes back to its pool
  int32_t size;
  int32_t capacity;
};

// A result node; a query's results form a ring of them.
struct SpatialQueryResult {
  PartitionEntry* entry;
  SpatialQueryResult* next;
  SpatialQueryResult* previous;
};

// Receives (user, result) just before a query returns, whatever it found.
using SpatialQueryCallback = void (*)(void* user, void* result);
// Accepts an entry by giving a node from NewSpatialQueryResult, or refuses it with null.
using SpatialQueryFilter = SpatialQueryResult* (*)(PartitionEntry* entry);
// Any non-null value ends the search of a first-found query as its answer.
using SpatialQueryFirstFunction = void* (*)(PartitionEntry* entry, void* extra);

// Builds the half-diagonal table and the 64 root cells with their mutexes. Once, from the boot.
void InitSpatialPartition();
// Refreshes the extents of every root cell changed since the last call, in cell order.
// UpdateSpatialPartition: declared once, in frame/svc_population.h, for its callers below.

// Queries run to their end before returning whatever the synchronous flag says (callers pass 1).
// Rectangle coordinates are clamped to 0..1023; an entry is tested as a point unless countRadii is
// set, and a point on the rectangle's min edges matches while one on its max edges does not.
// Walked from its head a ring lists the first entry found, then the others from the last found
// back to the second. Null when nothing matched, no query record was free or a coordinate is NaN.
SpatialQueryResult* SpatialQueryRect(uint32_t mask, float minX, float minY, float maxX, float maxY,
                                     SpatialQueryCallback callback, void* user, int32_t synchronous,
                                     int32_t countRadii);
SpatialQueryResult* SpatialQueryRectFiltered(uint32_t mask, float minX, float minY, float maxX, float maxY,
                                             SpatialQueryCallback callback, void* user, SpatialQueryFilter filter,
                                             int32_t synchronous, int32_t countRadii);
// Entry radii always count.
SpatialQueryResult* SpatialQueryCircle(uint32_t mask, float centreX, float centreY, float radius,
                                       SpatialQueryCallback callback, void* user, int32_t synchronous);
// The first non-null value of the function over the matches.
void* SpatialQueryCircleFirst(uint32_t mask, float centreX, float centreY, float radius, SpatialQueryCallback callback,
                              void* user, void* extra, SpatialQueryFirstFunction function, int32_t synchronous);
PartitionEntry* SpatialQueryRectFirst(uint32_t mask, float minX, float minY, float maxX, float maxY,
                                      SpatialQueryCallback callback, void* user, int32_t synchronous,
                                      int32_t countRadii);

// A ring of one holding the entry; null when all 4,096 result nodes are out (the match is then
// dropped without a word).
SpatialQueryResult* NewSpatialQueryResult(PartitionEntry* entry);
// Gives the node back and returns its next. A caller walks a ring by cutting it after its head
// (the head's previous gets a null next) and releasing node by node. A node that is not out
// changes nothing and gives null.
SpatialQueryResult* ReleaseSpatialQueryResult(SpatialQueryResult* node);
// Cuts the ring after its head and releases every node.
void ReleaseSpatialQueryRing(SpatialQueryResult* head);

// A free list threaded through a pool's items by index (-1 ends it), with a taken flag an item so
// that giving back an item twice cannot tie the list into a loop.
template <int N>
struct IndexFreeList {
  int32_t nextFree[N];
  uint8_t taken[N];
  int32_t freeHead;
  int32_t freeCount;

  void Reset() {
    for (int i = 0; i < N; ++i) {
      nextFree[i] = i + 1 < N ? i + 1 : -1;
      taken[i] = 0;
    }
    freeHead = 0;
    freeCount = N;
  }
  // The item taken, or -1 when none is free.
  int32_t Take() {
    const int32_t i = freeHead;
    if (i < 0) return -1;
    freeHead = nextFree[i];
    nextFree[i] = -1;
    taken[i] = 1;
    --freeCount;
    return i;
  }
  // False (nothing changed) for an item that is not taken.
  bool Give(int32_t i) {
    if (i < 0 || i >= N || !taken[i]) return false;
    taken[i] = 0;
    nextFree[i] = freeHead;
    freeHead = i;
    ++freeCount;
    return true;
  }
};

// A node pool: nodes are made when taken and unmade when given back.
template <typename T, int N>
struct PartitionNodePool {
  alignas(T) unsigned char storage[sizeof(T) * N];
  IndexFreeList<N> list;

  T* At(int i) { return reinterpret_cast<T*>(storage + sizeof(T) * static_cast<size_t>(i)); }
  int IndexOf(const T* node) const;  // -1 for a node of another pool
};

struct QueryShape {
  int32_t countRadii;  // when clear, entries are tested as points
  int32_t circle;
  float centreX, centreY, radius;
  float minX, minY, maxX, maxY;
};

struct QueryDetails {
  PoolLinks links;
  QueryShape shape;
  uint32_t mask;
  void* extra;
  void* user;
  void* (*perEntry)(PartitionEntry* entry, QueryDetails* query);  // the value of one match
  void (*combine)(void** accumulated, void* value);
  SpatialQueryCallback callback;
  SpatialQueryFilter filter;           // the caller's filter, for filtered queries
  SpatialQueryFirstFunction function;  // the caller's function, for first-found circle queries
  int32_t inProgress;
  int32_t stopAtFirst;  // a first-found query whose values have no effects ends at its first match
};

// The partition's whole state; one reset (GAME_RESET_HOOK) puts back the state InitSpatialPartition
// leaves, every pool node given back.
struct PartitionState {
  TreeNode_Inhouse roots[PARTITION_ROOT_CELLS];
  PartitionNodePool<TreeNode_Inhouse, MAX_TREE_NODES> treeNodes;
  PartitionNodePool<MaxLayerNode, MAX_MAX_LAYER_NODE> maxLayerNodes;
  float halfDiagonal[PARTITION_MAX_LAYER + 1];  // from a layer-L centre to its children's centres
  uint64_t stale;                               // a bit a root cell
  SpatialQueryResult results[SPATIAL_QUERY_RESULT_COUNT];
  IndexFreeList<SPATIAL_QUERY_RESULT_COUNT> resultList;
  QueryDetails queryStorage[SPATIAL_QUERY_RECORD_COUNT];
  uint64_t queryActiveBits[1];
  ObjectPool<QueryDetails> queries;
  bool ready;             // pools, table and root cells are set up (on first use, or by a reset)
  bool poolFullReported;  // the pool message is shown once a run
};
extern PartitionState gPartition;

// The root cell of a position inside the map.
NodeBase* PartitionRootCell(float x, float y);
