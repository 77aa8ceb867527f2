// Extensions: function tables that the loader offers outside its fixed table, fetched by name hash
// on first need into a table of the module's own. A wrapper binds its extension on demand and
// answers a fixed failure value when the extension is missing, so nothing else in the module fails
// because of it. A missing extension is reported once ("error loading extension: <name>") through
// the assertion entry and the debugger output; a silent probe only asks whether it is there.
#pragma once
#include <cstddef>
#include <cstdint>

#include "zyr/zyr_table.h"
#include "zyr/zyr_types.h"

// One extension as the module binds it. The first look-up fixes the outcome for the life of the
// module: a fetched table is never fetched again, a missing extension is looked up at most twice
// (once silently, once by the reporting binder).
struct QxCrtExtBinder {
  const char* name;  // as reported
  uint32_t id;       // the name hash with A-Z folded to a-z, as the loader keys its registry
  uint32_t slots;    // function pointers the module asks for
  zyrFn* table;      // `slots` entries, filled by the fetch
  bool loaded;       // the table is valid
  bool tried;        // the reporting binder has made its attempt
  bool probed;       // some look-up has been made
};

// The reporting binder: true when the table is loaded; a missing extension is reported once.
bool QxCrtExtLoad(QxCrtExtBinder* binder);
// The silent probe: true when the table is loaded; never reports, and leaves the reporting
// binder its one attempt.
bool QxCrtExtProbe(QxCrtExtBinder* binder);
// Forgets the outcome and the table (a new run of the module).
void QxCrtExtForget(QxCrtExtBinder* binder);

// The extensions the runtime binds, and their wrappers. A wrapper passes its arguments to the slot
// unchanged; the value after "missing:" is what it answers when the extension is not there.
bool QxCrtLoadSocketOptExt();
bool QxCrtLoadWindowExt();
bool QxCrtLoadOSExecExt();
// The thread extension: every thread function of the runtime probes it silently first, so a
// missing one is never reported unless QxCrtLoadThreadExt itself is called.
bool QxCrtThreadExtAvailable();
bool QxCrtLoadThreadExt();
// The OS text-input extension: only its presence matters. A text entry on a device with an OS
// keyboard would ask it; nothing does, as the game's entries read the keyboard themselves.
bool QxCrtOSReadStringAvailable();
// The development simulator's network metrics: false when the extension that reports them is
// missing (no deliverable of this system offers it), else its answer. A development network
// overlay would read it; nothing does, as no deliverable has that simulator.
bool QxCrtNetworkSimulatorMetrics();
// Forgets every binder of the runtime (a new run of the module).
void QxCrtExtensionsReset();
void QxCrtThreadExtReset();

namespace qxcrt {

// zyrSocketOpt, slot 0. missing: 1.
int32_t zyrSocketOptSet(zyrSocket socket, int32_t option, const void* value, int32_t length);

// zyrWindow, slots 6, 8, 9, 12. missing: 1 each.
int32_t zyrWindowGetDisplayModes(zyrWindowDisplayMode* modes, int32_t* count);
int32_t zyrWindowSetFullscreen(const zyrWindowDisplayMode* mode);
int32_t zyrWindowSetSize(int32_t width, int32_t height);
int32_t zyrWindowSetTitle(const char* text);

// zyrOSExec, slot 0. missing: 1.
int32_t zyrOSExecExecute(const char* command, int32_t exitAfterwards);

// zyrThread, slots 3, 4, 6 and 9 to 16. missing: 0 for the creators and zyrThreadGetCurrent, 1
// for the others. Milliseconds: 0 tries once, -1 waits without limit.
using QxCrtThreadStart = void* (*)(void* argument);
int32_t zyrThreadCreate(QxCrtThreadStart function, void* argument, void (*exitCallback)(),
                        uint32_t stackSize, void* stackMemory);
int32_t zyrThreadGetCurrent();
int32_t zyrThreadDetach(int32_t thread);
int32_t zyrThreadLockCreate();
int32_t zyrThreadLockDestroy(int32_t lock);
int32_t zyrThreadLockAcquire(int32_t lock, int32_t ms);
int32_t zyrThreadLockRelease(int32_t lock);
int32_t zyrThreadSemCreate(int32_t initialCount);
int32_t zyrThreadSemDestroy(int32_t semaphore);
int32_t zyrThreadSemWait(int32_t semaphore, int32_t ms);
int32_t zyrThreadSemPost(int32_t semaphore);

}  // namespace qxcrt
