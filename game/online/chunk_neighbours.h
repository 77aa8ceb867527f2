// What the world-object chunks use of a neighbour not built yet: the fire grid's entry value. A
// saved burning abode, tree or follower joins the fire grid again (AddToFireGrid,
// settlements/settlement_neighbours.h) and its entry takes the saved amount. The null form
// (chunk_neighbours_null.cpp) stands in until the fire lands: the call is noted and nothing burns.
// The fire's owner moves the declaration into its own header and deletes the null form.
#pragma once

struct BurnNode;

// The entry's burning amount (0..1) becomes value.
void SetBurnNodeProgress(BurnNode* node, float value);
