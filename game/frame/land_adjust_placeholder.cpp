// Stands in until the land vertex adjustment is built: no land moves.
#include "frame/land_adjust.h"
#include "frame/svc_null.h"

void AgePrevSpeeds() { SeamNote("AgePrevSpeeds"); }
