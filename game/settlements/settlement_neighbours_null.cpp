// Null forms of settlement_neighbours.h: each answers as though its owner had nothing to say
// (frame/svc_null.h notes the call for the tests' recorder).
#include "frame/svc_null.h"
#include "frame/tunables.h"
#include "frame/world.h"
#include "settlements/settlement_neighbours.h"

// ---- asked by the building part, residents and plots (building) ----
float GetOverrideHousesWithCastles() { return SeamAnswer("GetOverrideHousesWithCastles", 1.0f); }

// ---- end of the building section ----

// ---- asked by house values, abodes and abode belief (abodes) ----
#include "frame/tunables.h"
#include "settlements/abode.h"


// ---- end of the abodes section ----

// ---- asked by temples, trees and rocks (temples) ----
int32_t MissionEventRecord(int32_t mission) { return SeamAnswer("MissionEventRecord", -1, mission); }
void StartMissionEventAt(int32_t record, const float* position) {
  SeamNote("StartMissionEventAt", record, position ? position[0] : 0.0f, position ? position[1] : 0.0f);
}

// ---- end of the temples section ----

// ---- asked by job choice and job start (jobs) ----

// ---- end of the jobs section ----

// ---- asked by disasters, wonders and job arrival (arrival) ----

// ---- end of the arrival section ----

// ---- asked by fire and wolves (firewolves) ----

// ---- end of the firewolves section ----

// ---- asked by settlements, roads and town life (roads) ----

// ---- end of the roads section ----

// ---- asked by follower and building drawing (drawing) ----

// ---- end of the drawing section ----
