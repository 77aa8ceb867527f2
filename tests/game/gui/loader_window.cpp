/*
 * Brings up the loader's subsystems, UI thread and main window for a test, then passes window
 * queries on to them. start() gives up at the first step that fails, and it creates the window
 * only once the UI thread has a display. stop() takes down the window before the thread.
 */
#include "loader_window.h"

#include <cstring>

#include "core/extensions.h"
#include "loader/devices/window_support.h"

namespace loaderwindow {

namespace {
constexpr uint32_t kCore = SUBSYS_CALLBACKS | SUBSYS_THREADCORE | SUBSYS_TIMER | SUBSYS_EXT;
bool g_uiStarted = false;
}  // namespace

bool start() {
  if (!testsupport::ensureDisplay()) return false;
  if (subsystemsStart(kCore) != 0) return false;
  loaderLockReleaseAll();
  if (zyrThreadRecord* record = threadRecordCurrent()) record->errorDepth = 1;
  g_appRunning = true;
  if (!extFindByHash(windowExtensionId())) extWindowRegister();
  uiThreadStart();
  // Set before the wait for the display, so that stop() also ends the thread after a failed
  // start().
  g_uiStarted = true;
  if (!testsupport::eventually([] { return uiThreadDisplay() != nullptr; }, 5000)) return false;
  return windowCreateAndShow() == 0 && windowMainId() != 0;
}

void stop() {
  windowDestroy();
  g_appRunning = false;
  if (g_uiStarted) uiThreadStop();
  g_uiStarted = false;
}

bool isWindowExtension(uint32_t hash) { return hash == windowExtensionId(); }

int32_t windowExtGetHash(uint32_t hash, void* target, uint32_t size) {
  const zyrExtensionRecord* record = extFindByHash(hash);
  // Refusing a size above the record's keeps the copy inside the table.
  if (!record || hash != windowExtensionId() || size > record->size) return 1;
  if (target) std::memcpy(target, record->table, size);
  return 0;
}

int applyFullscreen() { return windowApplyFullscreen(); }
bool isFullscreen() { return windowIsFullscreen(); }

bool mainWindowSize(unsigned* width, unsigned* height) {
  testsupport::Peer peer;
  if (!peer) return false;
  peer.syncWithUi();
  int x = 0, y = 0;
  return peer.geometry(windowMainId(), &x, &y, width, height);
}

}  // namespace loaderwindow
