// Stands in until the per-frame world update is built: the world does nothing and draws nothing.
#include "frame/svc_null.h"
#include "frame/world_update.h"

void UpdateFrame(float seconds) { SeamNote("UpdateFrame", seconds); }
