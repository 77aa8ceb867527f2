/*
 * Brings subsystems up and down from one table, with a bit mask of the running ones as shared
 * state. A start request first makes sure the device core runs, drops what is already up, then
 * walks the table in order. A stop request follows its own order and takes the device core last. A
 * second mask records which globals blocks are already cleared, so a repeated start can keep their
 * contents.
 */
#include "subsystems.h"

#include <cstring>

#include "config.h"
#include "device.h"

namespace {

// Row position matters: a failed start in the first SUBSYS_REQUIRED_COUNT rows aborts, a later one
// is tolerated.
Subsystem g_table[SUBSYS_COUNT] = {
    {"Callbacks", SUBSYS_CALLBACKS, callbacksStart, callbacksStop},
    {"File", SUBSYS_FILE, fileStart, fileStop},
    {"Debug", SUBSYS_DEBUG, debugStart, debugStop},
    {"Fibre", SUBSYS_FIBRE, fibreStart, fibreStop},
    {"ThreadCore", SUBSYS_THREADCORE, threadCoreStart, threadCoreStop},
    {"Surface", SUBSYS_SURFACE, surfaceStart, surfaceStop},
    {"Ext", SUBSYS_EXT, extStart, extStop},
    {"Config", SUBSYS_CONFIG, configStart, configStop},
    {"Crypto", SUBSYS_CRYPTO, cryptoStart, cryptoStop},
    {"Error", SUBSYS_ERROR, errorStart, errorStop},
    {"Memory", SUBSYS_MEMORY, memoryStart, memoryStop},
    {"Timer", SUBSYS_TIMER, timerStart, timerStop},
    {"Socket", SUBSYS_SOCKET, socketStart, socketStop},
    {"SecureStorage", SUBSYS_SECURESTORAGE, secureStorageStart, secureStorageStop},
    {"Vibra", SUBSYS_VIBRA, vibraStart, vibraStop},
    {"Keyboard", SUBSYS_KEYBOARD, keyboardStart, keyboardStop},
    {"Pointer", SUBSYS_POINTER, pointerStart, pointerStop},
    {"Accelerometer", SUBSYS_ACCELEROMETER, accelerometerStart, accelerometerStop},
    {"Sound", SUBSYS_SOUND, soundStart, soundStop},
    {"Audio", SUBSYS_AUDIO, audioStart, audioStop},
    {"Video", SUBSYS_VIDEO, videoStart, videoStop},
    {"GL", SUBSYS_GL, glStart, glStop},
    {"Compression", SUBSYS_COMPRESSION, compressionStart, compressionStop},
};

// Stop order differs from start order: devices that feed others go first, the core last.
constexpr uint32_t kStopOrder[SUBSYS_COUNT] = {
    SUBSYS_VIDEO, SUBSYS_AUDIO,         SUBSYS_SOUND,  SUBSYS_POINTER,     SUBSYS_ACCELEROMETER,
    SUBSYS_GL,    SUBSYS_VIBRA,         SUBSYS_TIMER,  SUBSYS_SECURESTORAGE, SUBSYS_SOCKET,
    SUBSYS_CONFIG, SUBSYS_ERROR,        SUBSYS_MEMORY, SUBSYS_CRYPTO,      SUBSYS_EXT,
    SUBSYS_SURFACE, SUBSYS_KEYBOARD,    SUBSYS_DEBUG,  SUBSYS_FILE,        SUBSYS_COMPRESSION,
    SUBSYS_CALLBACKS, SUBSYS_THREADCORE, SUBSYS_FIBRE,
};

uint32_t g_started;
uint32_t g_cleared;  // subsystems whose globals were cleared since their last stop

Subsystem* findByBit(uint32_t bit) {
  for (Subsystem& s : g_table)
    if (s.bit == bit) return &s;
  return nullptr;
}

}  // namespace

Subsystem* subsystemTable() { return g_table; }
// True when at least one bit of the mask is started, not necessarily all of them.
bool subsystemIsStarted(uint32_t mask) { return (g_started & mask) != 0; }
uint32_t subsystemsStartedMask() { return g_started; }

// Takes a bit position from 0 to 31, not a SUBSYS_ mask: 3 marks 0x8.
void zeroGlobalsOnce(int subsystem, void* block, size_t size) {
  const uint32_t bit = 1u << subsystem;
  if (g_cleared & bit) return;
  std::memset(block, 0, size);
  g_cleared |= bit;
}

void zeroGlobals(int subsystem, void* block, size_t size) {
  std::memset(block, 0, size);
  g_cleared &= ~(1u << subsystem);
}

void zeroGlobalsReset() { g_cleared = 0; }

int subsystemsStart(uint32_t mask) {
  if (g_started == 0) {
    deviceCoreStart();
    g_started |= SUBSYS_DEVICECORE;
  }
  deviceNoteYieldTime();
  // With File (0x4000) running, a request for 0x6000 leaves 0x2000, so only Debug starts.
  mask &= ~g_started;
  if (mask == 0) return 0;
  char key[64];
  for (int i = 0; i < SUBSYS_COUNT; ++i) {
    Subsystem& s = g_table[i];
    if (!(mask & s.bit)) continue;
    std::strcpy(key, "Disable");
    std::strcat(key, s.name);
    // A disabled subsystem keeps its bit clear, so a later request checks the switch again.
    if (configGetBool(key, false)) continue;
    if (s.start() == 0) {
      g_started |= s.bit;
    } else if (i < SUBSYS_REQUIRED_COUNT) {
      // Subsystems started before the failure stay up and marked; undoing them takes a
      // subsystemsStop call.
      return 1;
    }
  }
  return 0;
}

void subsystemsStop(uint32_t mask) {
  for (uint32_t bit : kStopOrder) {
    if (!(mask & bit & g_started)) continue;
    // Never null, since kStopOrder holds only bits found in the table.
    findByBit(bit)->stop();
    g_started &= ~bit;
  }
  if (mask & g_started & SUBSYS_DEVICECORE) {
    deviceCoreStop();
    g_started &= ~SUBSYS_DEVICECORE;
  }
}
