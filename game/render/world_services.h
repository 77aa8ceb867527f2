// Small services that the world's simulation and drawing share: the refresh of land statistics
// around a change, the floating number popups, formatted text, clamping, the link nodes that
// partition queries and the fire spread thread their result rings through, the fire-source pool,
// the shop buttons' one-entry key table and the debug name list.
//
// The link nodes are the spatial partition's 4,096 result nodes (population/spatial_partition.h):
// a query hands them out, whoever walks its ring gives them back. The free list is a stack, so the
// node given back last is the next one handed out. Giving back a node that is not out changes
// nothing.
//
// The belief a sculpt costs is terrain/sculpt_cost.h; the abode and temple pools are the world's
// ObjectPools (frame/object_pool.h), whose Free reports a record that is not active ("Something got
// double deallocated.") and leaves the pool as it was.
//
// Application thread only.
#pragma once
#include <cstdint>

#include "frame/object_pool.h"
#include "population/spatial_partition.h"
#include "settlements/fire.h"

class BitmapFont;

// ---- popups ----
constexpr float FLOATING_NUMBER_SECONDS = 2.0f;  // a popup's timer at spawn

// ---- clamping ----
// max when value > max, else min when value < min, else value (min is not checked against max).
float Clamp(float value, float min, float max);

// ---- link nodes ----
using LinkNode = SpatialQueryResult;  // {object, next, previous}
constexpr int LINK_NODE_POOL_SIZE = SPATIAL_QUERY_RESULT_COUNT;
namespace LinkNodePool {
// A ring of one holding the object; null when every node is out.
LinkNode* Take(PartitionEntry* object);
// Clears the node's links, gives it back and returns its former next; null for a node that is not
// out.
LinkNode* Release(LinkNode* node);
int32_t FreeCount();
}  // namespace LinkNodePool
// Puts the node into the ring whose head *ring is and returns the former head: an empty ring takes
// the node as its only member; otherwise the node goes right after the head and becomes the head.
LinkNode* RingInsert(LinkNode** ring, LinkNode* node);
// A partition query callback (SpatialQueryCallback): splices the result ring it is given into the
// ring whose head the user value points at (a LinkNode*, null for an empty ring).
void CollectPartitionResults(void* ring, void* results);

// ---- fire sources ----
constexpr int FIRE_SOURCE_POOL_SIZE = 512;
// The record is the fire's (settlements/fire.h).
ObjectPool<FireSource>& FireSourcePool();
// Every record back on the free list in order, the active list empty.
void ResetFireSourcePool();

// ---- shop buttons ----
// The shop button set-up names the one key it answers; LookupShopItemKey gives its item number for
// that key and 0 for any other.
void SetShopItemKey(uint32_t key, int32_t item);
int32_t LookupShopItemKey(uint32_t key);

// ---- debug names ----
constexpr int DEBUG_NAME_RECORD_BYTES = 24;
constexpr int DEBUG_NAME_LIST_MAX = 64;
struct DebugNameRecord {
  char text[DEBUG_NAME_RECORD_BYTES];
};
static_assert(sizeof(DebugNameRecord) == DEBUG_NAME_RECORD_BYTES);
// Filled by the debug command lines "name," and "nametest,", read by a menu of the sprite GUI.
struct DebugNameList {
  DebugNameRecord records[DEBUG_NAME_LIST_MAX];
  int32_t count;
};
DebugNameList* GetDebugNameList();
