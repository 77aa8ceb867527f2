// The trees and rocks near a point, for the sums that walk the whole tree pool for one abode or
// plot at a time (their tree-and-rock beauty): a whole map's plot rebuild or a land statistics
// refresh asks for thousands of points, each of which a walk of the pool costs some 9,000 trees.
//
// The answer holds every active tree or rock whose centre lies within the reach of the point in
// the plane, and some that do not, in the order a walk of the pool from First meets them, so that
// a sum over the answer that applies the walk's own test adds the same terms in the same order and
// gives the walk's result to the bit. It is worked out from an index of the pool by squares of the
// map, built from a walk of the pool on the third question asked since the pool's list last
// changed (a tree made or removed, a level reset); until then, and for a point or reach that is not
// finite, the answer is the whole walk. A tree's x and y never change once it is made.
//
// Application thread only.
#pragma once
#include <cstdint>

struct TreeRock;

struct TreeRockSpan {
  TreeRock* const* items;
  int32_t count;
  TreeRock* const* begin() const { return items; }
  TreeRock* const* end() const { return items + count; }
};

// Valid until the next call.
TreeRockSpan TreeRocksNear(float x, float y, float reach);
