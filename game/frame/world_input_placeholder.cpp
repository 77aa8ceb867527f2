// Stands in until the world input is built: no world action is taken, every sculpt start refused.
#include "frame/svc_null.h"
#include "frame/world_input.h"

void CacheInputControllers() { SeamNote("CacheInputControllers"); }
void UpdateWorldInput() { SeamNote("UpdateWorldInput"); }
void EndWorldInputFrame() { SeamNote("EndWorldInputFrame"); }
