// The binding pattern of the module's extensions, and the extensions the runtime binds besides the
// thread extension (thread_ext.cpp).
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "qxcrt/extensions.h"
#include "qxcrt/zyr_api.h"

namespace {

constexpr char kLoadError[] = "error loading extension: ";
constexpr uint32_t kExtErrNotFound = 4;  // the extension error of a name the loader holds no extension for

// Slots of each table the runtime asks for, and those it calls.
constexpr uint32_t kSocketOptSlots = 2;
constexpr int kSlotSocketOptSet = 0;
constexpr uint32_t kWindowSlots = 14;
constexpr int kSlotWindowGetDisplayModes = 6;
constexpr int kSlotWindowSetFullscreen = 8;
constexpr int kSlotWindowSetSize = 9;
constexpr int kSlotWindowSetTitle = 12;
constexpr uint32_t kOSExecSlots = 1;
constexpr int kSlotOSExecExecute = 0;
constexpr uint32_t kOSReadStringSlots = 4;
// The extension behind the simulator's network metrics has no name in this system.
constexpr uint32_t kSimulatorId = 0x2BC8E047u;
constexpr uint32_t kSimulatorSlots = 18;
constexpr int kSlotSimulatorMetrics = 8;

struct BinderState {
  zyrFn socketOpt[kSocketOptSlots];
  zyrFn window[kWindowSlots];
  zyrFn osExec[kOSExecSlots];
  zyrFn osReadString[kOSReadStringSlots];
  zyrFn simulator[kSimulatorSlots];
  QxCrtExtBinder socketOptBinder;
  QxCrtExtBinder windowBinder;
  QxCrtExtBinder osExecBinder;
  QxCrtExtBinder osReadStringBinder;
  QxCrtExtBinder simulatorBinder;
};
constinit BinderState g_binders{
    {}, {}, {}, {}, {},
    {"zyrSocketOpt", zyrHashNameFolded("zyrSocketOpt"), kSocketOptSlots, g_binders.socketOpt, false, false, false},
    {"zyrWindow", zyrHashNameFolded("zyrWindow"), kWindowSlots, g_binders.window, false, false, false},
    {"zyrOSExec", zyrHashNameFolded("zyrOSExec"), kOSExecSlots, g_binders.osExec, false, false, false},
    {"zyrOSReadString", zyrHashNameFolded("zyrOSReadString"), kOSReadStringSlots, g_binders.osReadString, false, false, false},
    {"", kSimulatorId, kSimulatorSlots, g_binders.simulator, false, false, false},
};

bool fetch(QxCrtExtBinder* binder) {
  return zyrExtGetHash(binder->id, binder->table, binder->slots * static_cast<uint32_t>(sizeof(zyrFn))) == 0;
}

// The slot's function when the binder has the table and the loader filled that slot.
template <typename Fn>
Fn slotOf(QxCrtExtBinder& binder, int slot) {
  if (!QxCrtExtLoad(&binder)) return nullptr;
  return reinterpret_cast<Fn>(binder.table[slot]);
}

}  // namespace

bool QxCrtExtLoad(QxCrtExtBinder* binder) {
  if (binder->loaded || binder->tried) return binder->loaded;
  // The extension error is read right after the look-up, from a clear slot, so that an error
  // another look-up left cannot pass for this one's.
  zyrExtGetError();
  binder->loaded = fetch(binder);
  const uint32_t error = zyrExtGetError();
  binder->tried = binder->probed = true;
  if (!binder->loaded) {
    char text[sizeof kLoadError + 64];
    std::snprintf(text, sizeof text, "%s%s", kLoadError, binder->name);
    zyrDebugAssertShow(2, text);
    // The loader's assertion entry shows nothing, so a developer sees the report only here, and
    // only for an extension the loader has not got: one whose own start refused has said why.
    if (error == kExtErrNotFound) zyrDebugOutputString(text);
  }
  return binder->loaded;
}

bool QxCrtExtProbe(QxCrtExtBinder* binder) {
  if (binder->loaded || binder->probed) return binder->loaded;
  binder->loaded = fetch(binder);
  binder->probed = true;
  return binder->loaded;
}

void QxCrtExtForget(QxCrtExtBinder* binder) {
  for (uint32_t i = 0; i < binder->slots; ++i) binder->table[i] = nullptr;
  binder->loaded = binder->tried = binder->probed = false;
}

bool QxCrtLoadSocketOptExt() { return QxCrtExtLoad(&g_binders.socketOptBinder); }
bool QxCrtLoadWindowExt() { return QxCrtExtLoad(&g_binders.windowBinder); }
bool QxCrtLoadOSExecExt() { return QxCrtExtLoad(&g_binders.osExecBinder); }
bool QxCrtOSReadStringAvailable() { return QxCrtExtProbe(&g_binders.osReadStringBinder); }

bool QxCrtNetworkSimulatorMetrics() {
  if (!QxCrtExtProbe(&g_binders.simulatorBinder)) return false;
  auto metrics = reinterpret_cast<bool (*)()>(g_binders.simulator[kSlotSimulatorMetrics]);
  return metrics ? metrics() : false;
}

void QxCrtExtensionsReset() {
  for (QxCrtExtBinder* binder : {&g_binders.socketOptBinder, &g_binders.windowBinder, &g_binders.osExecBinder,
                                 &g_binders.osReadStringBinder, &g_binders.simulatorBinder})
    QxCrtExtForget(binder);
  QxCrtThreadExtReset();
}

namespace qxcrt {

int32_t zyrSocketOptSet(zyrSocket socket, int32_t option, const void* value, int32_t length) {
  auto fn = slotOf<int32_t (*)(zyrSocket, int32_t, const void*, int32_t)>(g_binders.socketOptBinder,
                                                                           kSlotSocketOptSet);
  return fn ? fn(socket, option, value, length) : 1;
}

int32_t zyrWindowGetDisplayModes(zyrWindowDisplayMode* modes, int32_t* count) {
  auto fn = slotOf<int32_t (*)(zyrWindowDisplayMode*, int32_t*)>(g_binders.windowBinder,
                                                                 kSlotWindowGetDisplayModes);
  return fn ? fn(modes, count) : 1;
}

int32_t zyrWindowSetFullscreen(const zyrWindowDisplayMode* mode) {
  auto fn = slotOf<int32_t (*)(const zyrWindowDisplayMode*)>(g_binders.windowBinder, kSlotWindowSetFullscreen);
  return fn ? fn(mode) : 1;
}

int32_t zyrWindowSetSize(int32_t width, int32_t height) {
  auto fn = slotOf<int32_t (*)(int32_t, int32_t)>(g_binders.windowBinder, kSlotWindowSetSize);
  return fn ? fn(width, height) : 1;
}

int32_t zyrWindowSetTitle(const char* text) {
  auto fn = slotOf<int32_t (*)(const char*)>(g_binders.windowBinder, kSlotWindowSetTitle);
  return fn ? fn(text) : 1;
}

int32_t zyrOSExecExecute(const char* command, int32_t exitAfterwards) {
  auto fn = slotOf<int32_t (*)(const char*, int32_t)>(g_binders.osExecBinder, kSlotOSExecExecute);
  return fn ? fn(command, exitAfterwards) : 1;
}

}  // namespace qxcrt
