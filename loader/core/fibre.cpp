// The Fibre subsystem: the application stacks' process-wide state lives from its start to its
// stop, which the loader performs around every application run.
#include "app_stack.h"
#include "subsystems.h"

int fibreStart() { return appStacksStart(); }

void fibreStop() { appStacksStop(); }
