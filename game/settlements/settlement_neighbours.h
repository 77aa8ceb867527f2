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
// The castle override of the abodes' models: above 0, big buildings carry their belief bubble higher
// in the versus modes.
float GetOverrideHousesWithCastles();

// ---- end of the building section ----

// ---- asked by house values, abodes and abode belief (abodes) ----
struct FollowerAgent;
namespace GodFinger {
// The ruin rock left on the site of an abode that collapsed with rubble.
void PlaceRuinRock(float x, float y, float z, float heading);
}  // namespace GodFinger

// ---- end of the abodes section ----

// ---- asked by temples, trees and rocks (temples) ----
// Null forms: no mission event answers a temple. (The fire grid is settlements/fire.h, the
// settlements settlements/settlement.h.)
// The event record a mission names (-1 or 0: none); it becomes the current event at the point and
// the mission prompt is shown or queued.
int32_t MissionEventRecord(int32_t mission);
void StartMissionEventAt(int32_t record, const float* position);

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
