// Subsystems whose devices have no start-up work in this loader yet: they start, succeed and
// stop without effect. A subsystem that gains real work moves its pair into its own file.
#include "subsystems.h"

#define ZYR_SUBSYSTEM_NOOP(name) \
  int name##Start() { return 0; } \
  void name##Stop() {}

ZYR_SUBSYSTEM_NOOP(surface)
ZYR_SUBSYSTEM_NOOP(secureStorage)
ZYR_SUBSYSTEM_NOOP(vibra)
ZYR_SUBSYSTEM_NOOP(keyboard)
ZYR_SUBSYSTEM_NOOP(pointer)
ZYR_SUBSYSTEM_NOOP(accelerometer)
ZYR_SUBSYSTEM_NOOP(sound)
ZYR_SUBSYSTEM_NOOP(audio)
ZYR_SUBSYSTEM_NOOP(video)
ZYR_SUBSYSTEM_NOOP(gl)
