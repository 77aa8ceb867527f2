// Null forms of settlement_neighbours.h: each answers as though its owner had nothing to say
// (frame/svc_null.h notes the call for the tests' recorder).
#include "frame/svc_null.h"
#include "frame/world.h"
#include "settlements/settlement_neighbours.h"

// ---- asked by the building part, residents and plots (building) ----

// ---- end of the building section ----

// ---- asked by house values, abodes and abode belief (abodes) ----

// ---- end of the abodes section ----

// ---- asked by temples, trees and rocks (temples) ----

// ---- end of the temples section ----
