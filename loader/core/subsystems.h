// The loader's subsystems: one table that starts them in a fixed order and stops them in another,
// each skippable with a "Disable<Name>" switch of section [ZYR].
#pragma once
#include <cstddef>
#include <cstdint>

enum SubsystemBit : uint32_t {
  SUBSYS_VIDEO = 0x1,
  SUBSYS_SOUND = 0x2,
  SUBSYS_AUDIO = 0x4,
  SUBSYS_THREADCORE = 0x8,
  SUBSYS_POINTER = 0x10,
  SUBSYS_KEYBOARD = 0x20,
  SUBSYS_SURFACE = 0x40,
  SUBSYS_VIBRA = 0x80,
  SUBSYS_TIMER = 0x100,
  SUBSYS_SECURESTORAGE = 0x200,
  SUBSYS_DEBUG = 0x2000,
  SUBSYS_FILE = 0x4000,
  SUBSYS_CONFIG = 0x10000,
  SUBSYS_MEMORY = 0x20000,
  SUBSYS_SOCKET = 0x40000,
  SUBSYS_GL = 0x80000,
  SUBSYS_ERROR = 0x100000,
  SUBSYS_COMPRESSION = 0x200000,
  SUBSYS_CALLBACKS = 0x1000000,
  SUBSYS_FIBRE = 0x2000000,
  SUBSYS_CRYPTO = 0x4000000,
  SUBSYS_EXT = 0x8000000,
  SUBSYS_DEVICECORE = 0x10000000,
  SUBSYS_ACCELEROMETER = 0x20000000,
};

// The subsystems the start-up brings up first, and everything but Memory, which the run loop
// starts for each application just before it runs.
constexpr uint32_t SUBSYS_EARLY_MASK = 0x0A216148;
constexpr uint32_t SUBSYS_ALL_BUT_MEMORY = 0xFFFDFFFF;

struct Subsystem {
  const char* name;    // "Disable" + name switches it off
  uint32_t bit;
  int (*start)();      // 0 on success
  void (*stop)();
};

// Number of subsystems whose failed start aborts the start-up (Callbacks .. Timer).
constexpr int SUBSYS_REQUIRED_COUNT = 12;
constexpr int SUBSYS_COUNT = 23;

// The table in start order. Mutable so that a test can make a start fail.
Subsystem* subsystemTable();

int subsystemsStart(uint32_t mask);
void subsystemsStop(uint32_t mask);
bool subsystemIsStarted(uint32_t mask);
uint32_t subsystemsStartedMask();

// Each subsystem clears its globals block at its first start and at its stop.
void zeroGlobalsOnce(int subsystem, void* block, size_t size);
void zeroGlobals(int subsystem, void* block, size_t size);
void zeroGlobalsReset();

// Start and stop routines of each subsystem. Subsystems that have no work yet succeed and do
// nothing (subsystem_defaults.cpp); each subsystem's own file replaces its pair.
#define ZYR_SUBSYSTEM(name) \
  int name##Start();        \
  void name##Stop();
ZYR_SUBSYSTEM(callbacks)
ZYR_SUBSYSTEM(file)
ZYR_SUBSYSTEM(debug)
ZYR_SUBSYSTEM(fibre)
ZYR_SUBSYSTEM(threadCore)
ZYR_SUBSYSTEM(surface)
ZYR_SUBSYSTEM(ext)
ZYR_SUBSYSTEM(config)
ZYR_SUBSYSTEM(crypto)
ZYR_SUBSYSTEM(error)
ZYR_SUBSYSTEM(memory)
ZYR_SUBSYSTEM(timer)
ZYR_SUBSYSTEM(socket)
ZYR_SUBSYSTEM(secureStorage)
ZYR_SUBSYSTEM(vibra)
ZYR_SUBSYSTEM(keyboard)
ZYR_SUBSYSTEM(pointer)
ZYR_SUBSYSTEM(accelerometer)
ZYR_SUBSYSTEM(sound)
ZYR_SUBSYSTEM(audio)
ZYR_SUBSYSTEM(video)
ZYR_SUBSYSTEM(gl)
ZYR_SUBSYSTEM(compression)
#undef ZYR_SUBSYSTEM
