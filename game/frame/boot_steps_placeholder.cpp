// Stands in until the boot steps are built: no world is built, so none is shut down.
#include "frame/boot_steps.h"
#include "frame/svc_null.h"

void InitGameServices() { SeamNote("InitGameServices"); }
void PrepareBoot() { SeamNote("PrepareBoot"); }
void ShutdownGame() { SeamNote("ShutdownGame"); }
