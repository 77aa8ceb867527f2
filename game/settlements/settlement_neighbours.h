// What the buildings, abodes, temples, trees and rocks use of settlement neighbours that are not
// built yet (town life, settlements and roads, fire, totems, world actions, and each other while
// they are being built side by side). Their null forms (settlement_neighbours_null.cpp) stand in
// until the owners land; each owner moves its declarations into its own header and deletes the
// null forms. One section per asking module keeps their edits apart.
#pragma once
#include <cstdint>

struct Abode;
struct Building;
struct Plot;
struct Temple;
struct TreeRock;

// ---- asked by the building part, residents and plots (building) ----

// ---- end of the building section ----

// ---- asked by house values, abodes and abode belief (abodes) ----

// ---- end of the abodes section ----

// ---- asked by temples, trees and rocks (temples) ----

// ---- end of the temples section ----
