// The world's state as one number, for determinism checks: G's numbers and every pool's lists,
// then the spatial partition's cells and pools, all walked in index order and never by address, so
// that two runs of one seed give one number. Without test-framework code, so that the project's
// programs (tools/worldsim) hash the same way as the tests.
#pragma once
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "frame/world.h"
#include "population/spatial_partition.h"

namespace testsupport {

// A 64-bit FNV-1a over plain numbers.
class StateHasher {
 public:
  template <typename T>
  void add(const T& value) {
    static_assert(std::is_arithmetic_v<T>, "only numbers: addresses differ between runs");
    unsigned char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    for (unsigned char b : bytes) hash_ = (hash_ ^ b) * 0x100000001B3ull;
  }
  uint64_t value() const { return hash_; }

 private:
  uint64_t hash_ = 0xCBF29CE484222325ull;
};

namespace statehash {
template <typename T>
void addPool(StateHasher& h, const ObjectPool<T>& pool) {
  h.add(pool.capacity);
  h.add(pool.activeCount);
  h.add(pool.freeHead);
  h.add(pool.activeHead);
  for (int i = 0; i < pool.capacity; ++i) {
    h.add(pool.nodes[i].links.next);
    h.add(pool.nodes[i].links.prev);
    h.add(pool.IsActive(static_cast<uint16_t>(i)));
  }
}

inline void addEntry(StateHasher& h, const PartitionEntry* e) {
  h.add(e->type);
  h.add(e->x);
  h.add(e->y);
  h.add(e->radius);
  h.add(e->slot);
}

inline void addNode(StateHasher& h, const NodeBase* node) {
  h.add(node->index);
  h.add(node->layer);
  h.add(node->kind);
  h.add(node->count);
  h.add(node->typeMask);
  h.add(node->extent);
  h.add(node->centreX);
  h.add(node->centreY);
  for (int32_t c : node->typeCounts) h.add(c);
  if (node->kind == PARTITION_NODE_INNER) {
    for (const NodeBase* child : static_cast<const TreeNode_Inhouse*>(node)->hold.children) addNode(h, child);
  } else if (node->kind == PARTITION_NODE_LEAF) {
    for (const PartitionEntry* e : static_cast<const TreeNode_Inhouse*>(node)->hold.slots) {
      h.add(e != nullptr);
      if (e) addEntry(h, e);
    }
  } else {
    const auto* deep = static_cast<const MaxLayerNode*>(node);
    h.add(deep->size);
    for (int32_t i = 0; i < deep->size; ++i) addEntry(h, deep->entries[i]);
  }
}
}  // namespace statehash

// The world's state as one number: G's numbers and every pool's lists, then the partition's root
// cells and pools, all walked in index order.
inline uint64_t StateHash() {
  StateHasher h;
  h.add(G != nullptr);
  if (G) {
    h.add(G->levelTime);
    h.add(G->totalTime);
    h.add(G->cameraFocusX);
    h.add(G->cameraFocusY);
    h.add(G->gameMode);
    h.add(G->playerAllegiance);
    h.add(G->populationCount);
    h.add(G->enemyPopulationCount);
    h.add(G->abodeCounter);
    statehash::addPool(h, G->disasters);
    statehash::addPool(h, G->wonderEvents);
    statehash::addPool(h, G->temples);
    statehash::addPool(h, G->floatingNumbers);
    statehash::addPool(h, G->treeRocks);
    statehash::addPool(h, G->treeSettling);
    statehash::addPool(h, G->plots);
    statehash::addPool(h, G->followers);
    statehash::addPool(h, G->abodes);
    statehash::addPool(h, G->wolves);
    statehash::addPool(h, G->treasure);
    statehash::addPool(h, G->swamps);
    statehash::addPool(h, G->swampPuddles);
    statehash::addPool(h, G->swampTrunks);
  }
  for (const TreeNode_Inhouse& cell : gPartition.roots) statehash::addNode(h, &cell);
  h.add(gPartition.stale);
  h.add(gPartition.treeNodes.list.freeHead);
  h.add(gPartition.treeNodes.list.freeCount);
  h.add(gPartition.maxLayerNodes.list.freeHead);
  h.add(gPartition.maxLayerNodes.list.freeCount);
  h.add(gPartition.resultList.freeHead);
  h.add(gPartition.resultList.freeCount);
  return h.value();
}

}  // namespace testsupport
