/*
 * Fake fight lookup that asks for a yes or no and leaves the position unwritten.
 */
#include "frame/svc_null.h"
#include "frame/svc_world_input.h"

bool FollowerFightPosition(const FollowerAgent*, float*) { return SeamAnswer("FollowerFightPosition", false); }

