#include "frame/svc_null.h"
#include "frame/world.h"
#include "population/follower_neighbours.h"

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
