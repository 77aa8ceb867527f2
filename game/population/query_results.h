// Walking a spatial query's result ring (population/spatial_partition.h) without changing it: from
// its head round to the node before the head again. The caller may release the node it is
// handed, since the next one is taken before the visit.
#pragma once
#include "population/spatial_partition.h"

template <typename F>
void ForEachQueryResult(SpatialQueryResult* head, F&& visit) {
  for (SpatialQueryResult* node = head; node;) {
    SpatialQueryResult* next = node->next == head ? nullptr : node->next;
    visit(node);
    node = next;
  }
}
