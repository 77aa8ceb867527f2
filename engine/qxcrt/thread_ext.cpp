// The loader's thread extension "zyrThread", fetched on first need into a table of the module's
// own. The runtime only probes for it (silently) and makes its locks with it when it is there.
#include <cstring>

#include "qxcrt/qxcrt.h"
#include "qxcrt/zyr_api.h"
#include "zyr/zyr_table.h"

namespace {

// Slots of the extension's table that the runtime calls.
constexpr int kSlotLockCreate = 9;
constexpr int kSlotLockDestroy = 10;
constexpr int kSlots = 19;

struct ThreadExtBinder {
  zyrFn table[kSlots];
  bool loaded;
  bool tried;
  bool probed;
};
constinit ThreadExtBinder g_threadExt{};

constexpr uint32_t kThreadExtId = zyrHashNameFolded("zyrThread");

// Reports a missing extension once; the silent probe does not count as the attempt.
bool loadThreadExt() {
  if (g_threadExt.loaded || g_threadExt.tried) return g_threadExt.loaded;
  g_threadExt.loaded = zyrExtGetHash(kThreadExtId, g_threadExt.table, sizeof g_threadExt.table) == 0;
  g_threadExt.tried = g_threadExt.probed = true;
  if (!g_threadExt.loaded) zyrDebugAssertShow(2, "error loading extension: zyrThread");
  return g_threadExt.loaded;
}

}  // namespace

bool QxCrtThreadExtAvailable() {
  if (g_threadExt.loaded || g_threadExt.probed) return g_threadExt.loaded;
  g_threadExt.loaded = zyrExtGetHash(kThreadExtId, g_threadExt.table, sizeof g_threadExt.table) == 0;
  g_threadExt.probed = true;
  return g_threadExt.loaded;
}

void QxCrtThreadExtReset() { g_threadExt = {}; }

int32_t zyrThreadLockCreate() {
  if (!loadThreadExt()) return 0;
  return reinterpret_cast<int32_t (*)()>(g_threadExt.table[kSlotLockCreate])();
}

int32_t zyrThreadLockDestroy(int32_t lock) {
  if (!loadThreadExt()) return 1;
  return reinterpret_cast<int32_t (*)(int32_t)>(g_threadExt.table[kSlotLockDestroy])(lock);
}
