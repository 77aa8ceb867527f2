// What the god powers walk of the spatial partition: a circle query whose result nodes are given
// back one by one before each entry is handled, because a handler may free the entry's owner (a
// smashed rock, a collapsed abode) and with it the entry the node points at.
#pragma once
#include <cstdint>

#include "population/spatial_partition.h"

template <typename F>
void ForEachReleasedInCircle(uint32_t mask, float x, float y, float radius, F handle) {
  SpatialQueryResult* node = SpatialQueryCircle(mask, x, y, radius, nullptr, nullptr, 1);
  if (!node) return;
  node->previous->next = nullptr;
  while (node) {
    PartitionEntry* entry = node->entry;
    node = ReleaseSpatialQueryResult(node);
    if (entry && entry->owner) handle(entry);
  }
}
