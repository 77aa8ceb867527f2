// Fixed-capacity pools for the world's objects: one node array, allocated once, and two lists
// threaded through it by 16-bit indices kept at the start of every node. The free list is a stack;
// the active list takes new nodes at its head, so a walk sees the newest first. Grids and save
// files refer to a node by its index, so the order of both lists is part of the game's behaviour.
//
// Whether a node is active is also kept in a bit per node: releasing checks it in constant time
// (clearing a full pool of trees would otherwise walk the active list once per node).
//
// Application thread only; no lock.
#pragma once
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

#include "qxcrt/qxcrt.h"

constexpr uint16_t POOL_NONE = 0xFFFF;  // "no node"; never a node index
constexpr int POOL_MAX_CAPACITY = 65535;

// The two links every pooled node begins with.
struct PoolLinks {
  uint16_t next = POOL_NONE;
  uint16_t prev = POOL_NONE;
};
static_assert(sizeof(PoolLinks) == 4);

// "Something got double deallocated." on the error display; the pool's name goes to the log.
void PoolReportDoubleFree(const char* poolName);
// The pool's name and capacity to the log, once per pool for as long as it lives (a level start
// resets the followers' pool, and a full town would say so again at every start).
void PoolReportFull(const char* poolName, int capacity);
// How many allocations the full pool refused in all, to the log when it is destroyed.
void PoolReportRefusals(const char* poolName, int refused);

template <typename T>
struct ObjectPool {
  static_assert(std::is_same_v<decltype(T::links), PoolLinks>, "a pooled node begins with its links");

  T* nodes = nullptr;
  uint64_t* activeBits = nullptr;  // one bit a node: on the active list
  const char* name = "";
  int32_t capacity = 0;
  int32_t activeCount = 0;
  uint16_t freeHead = POOL_NONE;
  uint16_t activeHead = POOL_NONE;
  bool reportedFull = false;
  int32_t refusedCount = 0;  // allocations refused since Create or Attach
  // Raised by every change of the active list (an allocation, a release, a reset), so that an
  // index built from a walk of the list can tell that it no longer describes it.
  uint32_t listChanges = 0;

  // Allocates and constructs the nodes, then resets. False (nothing kept) for a capacity outside
  // 1..65,535 or when memory runs out.
  bool Create(const char* poolName, int count) {
    name = poolName;
    if (count < 1 || count > POOL_MAX_CAPACITY) return false;
    const size_t words = (static_cast<size_t>(count) + 63) / 64;
    void* block = qxcrt::malloc(sizeof(T) * static_cast<size_t>(count));
    auto* bits = static_cast<uint64_t*>(qxcrt::malloc(words * sizeof(uint64_t)));
    if (!block || !bits) {
      qxcrt::free(block);
      qxcrt::free(bits);
      return false;
    }
    Attach(static_cast<T*>(block), bits, count);
    return true;
  }

  // Constructs count nodes in storage the caller owns (count nodes, and a bit a node rounded up
  // to whole 64-bit words) and resets. Destroy must not be called on such a pool.
  void Attach(T* storage, uint64_t* bits, int count) {
    nodes = storage;
    for (int i = 0; i < count; ++i) new (&nodes[i]) T();
    activeBits = bits;
    capacity = count;
    reportedFull = false;
    refusedCount = 0;
    Reset();
  }

  // Destroys the nodes and frees the arrays.
  void Destroy() {
    if (refusedCount > 1) PoolReportRefusals(name, refusedCount);
    refusedCount = 0;
    for (int i = 0; i < capacity; ++i) nodes[i].~T();
    qxcrt::free(nodes);
    qxcrt::free(activeBits);
    nodes = nullptr;
    activeBits = nullptr;
    capacity = activeCount = 0;
    freeHead = activeHead = POOL_NONE;
  }

  // Every node back on the free list in index order; the active list empty.
  void Reset() {
    for (int i = 0; i < capacity; ++i) {
      nodes[i].links.prev = i == 0 ? POOL_NONE : static_cast<uint16_t>(i - 1);
      nodes[i].links.next = i == capacity - 1 ? POOL_NONE : static_cast<uint16_t>(i + 1);
    }
    for (int w = 0; w < (capacity + 63) / 64; ++w) activeBits[w] = 0;
    freeHead = capacity > 0 ? 0 : POOL_NONE;
    activeHead = POOL_NONE;
    ++listChanges;
    activeCount = 0;
  }

  // The free head, moved to the head of the active list; null when the pool is full.
  T* Allocate() {
    if (freeHead == POOL_NONE) {
      if (!reportedFull) PoolReportFull(name, capacity);
      reportedFull = true;
      if (refusedCount < INT32_MAX) ++refusedCount;
      return nullptr;
    }
    const uint16_t index = freeHead;
    T* node = &nodes[index];
    freeHead = node->links.next;
    if (freeHead != POOL_NONE) nodes[freeHead].links.prev = POOL_NONE;
    node->links.prev = POOL_NONE;
    node->links.next = activeHead;
    if (activeHead != POOL_NONE) nodes[activeHead].links.prev = index;
    activeHead = index;
    setActive(index, true);
    ++activeCount;
    ++listChanges;
    return node;
  }

  // Releases an active node and returns the node that followed it on the active list, so that a
  // walk can release as it goes. A node that is not active (or not of this pool) is reported and
  // changes nothing.
  T* Free(T* node) {
    if (!node) return nullptr;
    const int index = IndexOf(node);
    if (index < 0 || !IsActive(static_cast<uint16_t>(index))) {
      PoolReportDoubleFree(name);
      return nullptr;
    }
    PoolLinks& links = node->links;
    T* following = nullptr;
    if (links.prev == POOL_NONE)
      activeHead = links.next;
    else
      nodes[links.prev].links.next = links.next;
    if (links.next != POOL_NONE) {
      nodes[links.next].links.prev = links.prev;
      following = &nodes[links.next];
    }
    links.prev = POOL_NONE;
    links.next = freeHead;
    if (freeHead != POOL_NONE) nodes[freeHead].links.prev = static_cast<uint16_t>(index);
    freeHead = static_cast<uint16_t>(index);
    setActive(static_cast<uint16_t>(index), false);
    --activeCount;
    ++listChanges;
    return following;
  }

  T* First() const { return activeHead == POOL_NONE ? nullptr : &nodes[activeHead]; }
  T* Next(const T* node) const {
    return !node || node->links.next == POOL_NONE ? nullptr : &nodes[node->links.next];
  }

  // Two cursors from the active head, the fast one two links a step: they meet only in a cycle.
  bool HasLoop() const {
    uint16_t slow = activeHead;
    uint16_t fast = activeHead;
    while (fast != POOL_NONE) {
      for (int move = 0; move < 2; ++move) {
        fast = step(fast);
        if (fast == POOL_NONE) return false;
        if (fast == slow) return true;
      }
      slow = step(slow);
    }
    return false;
  }

  // The node's index, or -1 for a pointer that is not one of this pool's nodes.
  int IndexOf(const T* node) const {
    if (!node || !nodes || node < nodes || node >= nodes + capacity) return -1;
    const auto offset = reinterpret_cast<const char*>(node) - reinterpret_cast<const char*>(nodes);
    if (offset % static_cast<ptrdiff_t>(sizeof(T)) != 0) return -1;
    return static_cast<int>(offset / static_cast<ptrdiff_t>(sizeof(T)));
  }
  bool IsActive(uint16_t index) const {
    return index < capacity && (activeBits[index / 64] >> (index % 64) & 1u) != 0;
  }
  T* At(int index) const { return index >= 0 && index < capacity ? &nodes[index] : nullptr; }

 private:
  // A link that points outside the array ends the walk as a corrupted list would.
  uint16_t step(uint16_t index) const {
    if (index >= capacity) return POOL_NONE;
    return nodes[index].links.next;
  }
  void setActive(uint16_t index, bool on) {
    const uint64_t bit = uint64_t{1} << (index % 64);
    if (on)
      activeBits[index / 64] |= bit;
    else
      activeBits[index / 64] &= ~bit;
  }
};
