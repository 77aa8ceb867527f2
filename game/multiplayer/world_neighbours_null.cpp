// Null forms of world_neighbours.h: each gives its owner's empty outcome and is deleted when the
// owner's real function lands.
#include "multiplayer/world_neighbours.h"

#include "frame/svc_null.h"
#include "frame/world.h"

bool IsArmageddonStarted() { return SeamAnswer("IsArmageddonStarted", G && G->armageddon != 0); }
