// Subsystems whose devices have no start-up work in this loader yet: they start, succeed and
// stop without effect. A subsystem that gains real work moves its pair into its own file.
#include "subsystems.h"

#define ZYR_SUBSYSTEM_NOOP(name) \
  int name##Start() { return 0; } \
  void name##Stop() {}

