// What the buildings, abodes, temples, trees and rocks use of settlement neighbours (town life, settlements and roads, fire, totems, world actions, and each other while
// they are being built side by side). One section per asking module keeps their edits apart.
#pragma once
#include <cstdint>

struct Abode;
struct Building;
struct Plot;
struct Temple;
struct TreeRock;

// ---- asked by the building part, residents and plots (building) ----
// The castle override: IsCastleOverrideOn (settlements/house_values.h).

// ---- end of the building section ----

// ---- asked by house values, abodes and abode belief (abodes) ----
struct FollowerAgent;
// GodFinger::PlaceRuinRock: settlements/god_finger.h.

// ---- end of the abodes section ----

// ---- asked by temples, trees and rocks (temples) ----
// (The fire grid is settlements/fire.h, the settlements settlements/settlement.h; the mission's
// position gui/challenge_dialog.h and the event temple's prompt gui/gui_neighbours.h.)

// ---- end of the temples section ----

// ---- asked by job choice and job start (jobs) ----

// ---- end of the jobs section ----

// ---- asked by disasters, wonders and job arrival (arrival) ----
// AddDisaster and AddWonderEvent: population/disasters.h.
#include "population/disasters.h"

// ---- end of the arrival section ----

// ---- asked by fire and wolves (firewolves) ----

// ---- end of the firewolves section ----

// ---- asked by settlements, roads and town life (roads) ----

// ---- end of the roads section ----

// ---- asked by follower and building drawing (drawing) ----
// (The abodes' flag models, LoadAbodeFlagModels, are the display's: settlements/building_display.h.)

// ---- end of the drawing section ----
