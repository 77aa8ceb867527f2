/*
 * Fake land recount that notes the call and counts nothing.
 */
#include "frame/svc_null.h"
#include "frame/svc_settlements.h"
#include "frame/world.h"


void RecountLandStats() { SeamNote("RecountLandStats"); }
