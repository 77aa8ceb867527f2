// Stand in until the followers are built: no follower is ever held by a swamp.
#include "frame/svc_null.h"
#include "terrain/swamp_neighbours.h"

bool FollowerIsStuckInSwamp(void*) { return SeamAnswer("FollowerIsStuckInSwamp", false); }
void FollowerLeaveSwamp(void*) { SeamNote("FollowerLeaveSwamp"); }
