#include "app_stack.h"

// The application runs on the loader's own thread stack until the stack switch exists.
void appStackRun(AppEntryFn entry, size_t stackSize) { entry(nullptr); }
