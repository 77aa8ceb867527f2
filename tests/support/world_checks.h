// Whole-world consistency checks for long headless runs: each returns an empty text when the world
// holds together, or what it found wrong. Without test-framework code.
//   - the spatial partition: every entry held belongs to a live record that points back at it, the
//     cells' type counts equal the entries held, and every live record placed is held once;
//   - the plots: no map cell lies in two plots;
//   - the navigation map: the walkable bits around every building and around the focus equal a
//     fresh computation of the same cells;
//   - the wallet: while accounting is on, belief moves only with the booked gains and costs;
//   - the navigation agents: no more in use than bodies, wolves and groups hold.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "frame/world.h"
#include "population/follower.h"
#include "population/nav_map.h"
#include "population/spatial_partition.h"
#include "settlements/town_life.h"
#include "terrain/voxel_map.h"
#include "settlements/wallet.h"

namespace testsupport {

namespace worldchecks {

inline std::string format(const char* fmt, long long a, long long b, long long c = 0) {
  char text[200];
  std::snprintf(text, sizeof text, fmt, a, b, c);
  return text;
}

template <typename T>
bool liveOwner(const ObjectPool<T>& pool, const void* owner, const PartitionEntry* e,
               PartitionEntry T::*member) {
  const int i = pool.IndexOf(static_cast<const T*>(owner));
  return i >= 0 && pool.IsActive(static_cast<uint16_t>(i)) && &(pool.nodes[i].*member) == e;
}

inline bool liveEntry(const PartitionEntry* e) {
  switch (e->type) {
    case PARTITION_FOLLOWER: {
      const auto* body = static_cast<const Follower*>(e->owner);
      const int i = body && body->agent ? G->followers.IndexOf(body->agent) : -1;
      return i >= 0 && G->followers.IsActive(static_cast<uint16_t>(i)) && &body->partition == e;
    }
    case PARTITION_ABODE: return liveOwner(G->abodes, e->owner, e, &Abode::m_partitionEntry);
    case PARTITION_TEMPLE: return liveOwner(G->temples, e->owner, e, &Temple::m_partitionEntry);
    case PARTITION_TREE:
    case PARTITION_ROCK: return liveOwner(G->treeRocks, e->owner, e, &TreeRock::entry);
    case PARTITION_PLOT: return liveOwner(G->plots, e->owner, e, &Plot::entry);
    case PARTITION_WOLF: return liveOwner(G->wolves, e->owner, e, &Wolf::partition);
    case PARTITION_SWAMP_PUDDLE: return liveOwner(G->swampPuddles, e->owner, e, &SwampPuddle::entry);
    default: return e->owner != nullptr;  // villagers and chests: their owners are not pooled here
  }
}

inline void walkEntries(const NodeBase* node, int32_t* held, std::string& fault) {
  const auto see = [&](const PartitionEntry* e) {
    if (!e) return;
    if (e->type >= 0 && e->type < PARTITION_TYPE_COUNT) ++held[e->type];
    if (fault.empty() && !liveEntry(e)) fault = format("an entry of type %lld at cell %lld held for no live record", e->type, static_cast<long long>(e->x));
  };
  if (node->kind == PARTITION_NODE_INNER) {
    for (const NodeBase* child : static_cast<const TreeNode_Inhouse*>(node)->hold.children) walkEntries(child, held, fault);
  } else if (node->kind == PARTITION_NODE_LEAF) {
    for (const PartitionEntry* e : static_cast<const TreeNode_Inhouse*>(node)->hold.slots) see(e);
  } else {
    const auto* deep = static_cast<const MaxLayerNode*>(node);
    for (int32_t i = 0; i < deep->size; ++i) see(deep->entries[i]);
  }
}

template <typename T>
int32_t placed(const ObjectPool<T>& pool, PartitionEntry T::*member) {
  int32_t n = 0;
  for (const T* t = pool.First(); t; t = pool.Next(t)) n += (t->*member).node ? 1 : 0;
  return n;
}

}  // namespace worldchecks

inline std::string CheckPartition() {
  using namespace worldchecks;
  if (!G) return {};
  int32_t held[PARTITION_TYPE_COUNT] = {};
  int32_t counted[PARTITION_TYPE_COUNT] = {};
  std::string fault;
  for (const TreeNode_Inhouse& cell : gPartition.roots) {
    walkEntries(&cell, held, fault);
    for (int t = 0; t < PARTITION_TYPE_COUNT; ++t) counted[t] += cell.typeCounts[t];
  }
  if (!fault.empty()) return fault;
  for (int t = 0; t < PARTITION_TYPE_COUNT; ++t)
    if (counted[t] != held[t]) return format("type %lld: the cells count %lld entries", t, counted[t], held[t]);
  int32_t followers = 0;
  for (const FollowerAgent* a = G->followers.First(); a; a = G->followers.Next(a))
    followers += a->body.partition.node ? 1 : 0;
  const struct {
    int32_t type, live;
  } expected[] = {
      {PARTITION_FOLLOWER, followers},
      {PARTITION_ABODE, placed(G->abodes, &Abode::m_partitionEntry)},
      {PARTITION_TEMPLE, placed(G->temples, &Temple::m_partitionEntry)},
      {PARTITION_PLOT, placed(G->plots, &Plot::entry)},
      {PARTITION_WOLF, placed(G->wolves, &Wolf::partition)},
      {PARTITION_SWAMP_PUDDLE, placed(G->swampPuddles, &SwampPuddle::entry)},
  };
  for (const auto& e : expected)
    if (held[e.type] != e.live) return format("type %lld: %lld entries held for %lld live records", e.type, held[e.type], e.live);
  const int32_t trees = placed(G->treeRocks, &TreeRock::entry);
  if (held[PARTITION_TREE] + held[PARTITION_ROCK] != trees)
    return format("trees and rocks: %lld entries held for %lld live records", held[PARTITION_TREE] + held[PARTITION_ROCK], trees);
  return {};
}

inline std::string CheckPlotsApart() {
  if (!G) return {};
  std::vector<uint8_t> taken(static_cast<size_t>(MAP_CELL_SIDE) * MAP_CELL_SIDE, 0);
  for (const Plot* p = G->plots.First(); p; p = G->plots.Next(p)) {
    if (p->size <= 0) continue;
    const auto x0 = static_cast<int32_t>(p->x), y0 = static_cast<int32_t>(p->y);
    for (int32_t y = y0; y < y0 + p->size; ++y)
      for (int32_t x = x0; x < x0 + p->size; ++x) {
        if (x < 0 || y < 0 || x >= MAP_CELL_SIDE || y >= MAP_CELL_SIDE)
          return worldchecks::format("a plot of size %lld reaches off the map at %lld, %lld", p->size, x, y);
        uint8_t& cell = taken[static_cast<size_t>(y) * MAP_CELL_SIDE + static_cast<size_t>(x)];
        if (cell) return worldchecks::format("cell %lld, %lld lies in two plots (size %lld)", x, y, p->size);
        cell = 1;
      }
  }
  return {};
}

// The navigation cells of map units x0..x1, y0..y1 (clipped) against a fresh computation, made as
// the map makes its own: with terrain streaming paused, so that reading a height never asks for a
// block (land still streaming in is refreshed by the map when it arrives).
inline std::string CheckNavArea(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  const auto clip = [](int32_t v) { return v < 0 ? 0 : v > NAV_MAX_CELL ? NAV_MAX_CELL : v; };
  struct Paused {
    Paused() { PauseTerrainStreaming(); }
    ~Paused() { ResumeTerrainStreaming(); }
  } paused;
  for (int32_t cy = clip(y0 * 2); cy <= clip(y1 * 2); ++cy)
    for (int32_t cx = clip(x0 * 2); cx <= clip(x1 * 2); ++cx) {
      NavBuilding building;
      const bool stored = gNavMap.IsWalkableCell(cx, cy);
      if (stored != gNavMap.ComputeCellWalkable(cx, cy, &building))
        return worldchecks::format("navigation cell %lld, %lld is %lld (1 walkable) but a fresh computation differs", cx,
                                   cy, stored);
    }
  return {};
}

inline std::string CheckNavMap(float focusX, float focusY, int32_t around = 6) {
  if (!G) return {};
  std::string fault;
  const auto area = [&](float x, float y, int32_t r) {
    if (fault.empty())
      fault = CheckNavArea(static_cast<int32_t>(x) - r, static_cast<int32_t>(y) - r, static_cast<int32_t>(x) + r,
                           static_cast<int32_t>(y) + r);
  };
  for (const Abode* a = G->abodes.First(); a; a = G->abodes.Next(a)) area(a->building.X(), a->building.Y(), around);
  for (const Temple* t = G->temples.First(); t; t = G->temples.Next(t)) area(t->building.X(), t->building.Y(), around + 4);
  area(focusX, focusY, 24);
  return fault;
}

// Belief less the booked gains plus the booked costs: constant while accounting is on.
inline int64_t UnbookedBelief() {
  const Wallet& w = GetWallet();
  return w.belief - w.beliefIn + w.beliefOut;
}

inline std::string CheckNavAgents() {
  if (!G) return {};
  int32_t inUse = 0, holders = 0;
  for (const NavAgent& agent : gNavMap.agents) inUse += agent.IsInUse() ? 1 : 0;
  for (const FollowerAgent* a = G->followers.First(); a; a = G->followers.Next(a)) holders += a->body.navAgent ? 1 : 0;
  for (const Wolf* w = G->wolves.First(); w; w = G->wolves.Next(w)) holders += w->navAgent ? 1 : 0;
  for (const Abode* a = G->abodes.First(); a; a = G->abodes.Next(a))
    for (const AbodeSlot* s = a->m_villagers.First(); s; s = a->m_villagers.Next(s))
      if (const Villager* v = GetVillager(a, s)) holders += v->body.navAgent ? 1 : 0;
  for (uint32_t g = 0; g < NAV_GROUP_COUNT; ++g) holders += GetNavGroup(g).navAgent ? 1 : 0;
  if (inUse > holders) return worldchecks::format("%lld navigation agents in use for %lld holders", inUse, holders);
  return {};
}

}  // namespace testsupport
