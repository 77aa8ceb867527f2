// The loader's side of the real-GL fixture: the GL device started in-process on the display with
// Mesa's libraries, and its wrapped function table for the module to bind. Kept apart from the
// module's side, whose system-layer names are the module's own call stubs.
#include <cstdlib>
#include <string>

#include "callbacks.h"
#include "config.h"
#include "devices/egl_layer.h"
#include "devices/gl_library.h"
#include "devices/surface.h"
#include "devices/window.h"
#include "errors.h"
#include "loader.h"
#include "report.h"
#include "subsystems.h"
#include "support/xvfb.h"
#include "table.h"
#include "ui_thread.h"

namespace testsupport {

namespace {
std::string g_reports;
void keepReport(const char* text) { g_reports += std::string(text) + "\n"; }

// What a start set up before it failed or the test ended: without it a failed start left the UI
// thread and the subsystems running, and every later start in the program failed as well.
void undoStart() {
  subsystemsStop(SUBSYS_GL);
  surfaceDeviceStop();
  glLibrariesRelease();
  windowDestroy();
  glWindowForget();
  if (uiThreadRunning()) uiThreadStop();
  g_appRunning = false;
  subsystemsStop(0xFFFFFFFFu);
  loaderSetReportHook(nullptr);
}
}  // namespace

bool realGlLoaderStart(int version, zyrFunctionTable* table, std::string* why, int32_t heapBytes) {
  if (!ensureDisplay()) {
    *why = "no display and no Xvfb";
    return false;
  }
  g_reports.clear();
  loaderSetReportHook(keepReport);
  uiThreadStart();
  // The heap is sized when memory starts, so the setting goes in before it.
  if (heapBytes > 0) {
    if (subsystemsStart(SUBSYS_CONFIG) != 0) {
      *why = "the loader's configuration did not start";
      undoStart();
      return false;
    }
    configSet("ZYR", "MemSize", std::to_string(heapBytes).c_str(), true);
  }
  if (subsystemsStart(SUBSYS_CONFIG | SUBSYS_CALLBACKS | SUBSYS_THREADCORE | SUBSYS_TIMER | SUBSYS_MEMORY) != 0) {
    *why = "the loader's subsystems did not start";
    undoStart();
    return false;
  }
  configSet("ZYR", "SysGlesVersion", std::to_string(version).c_str(), true);
  loaderLockReleaseAll();
  if (zyrThreadRecord* record = threadRecordCurrent()) record->errorDepth = 1;
  if (subsystemsStart(SUBSYS_GL) != 0 || !glAvailable()) {
    *why = "GL ES is not available: " + (g_reports.empty() ? std::string("no display reached") : g_reports);
    undoStart();
    return false;
  }
  g_appRunning = true;
  tableWrap(table);
  return true;
}

bool realGlLoaderStartSurface() { return surfaceDeviceStart() == 0; }

bool realGlLoaderStartFiles() { return subsystemsStart(SUBSYS_FILE) == 0; }

void realGlLoaderRaiseGlEvent(int32_t event) {
  callbacksEnqueueEvent(ZYR_DEV_GL, event, nullptr, 0, nullptr, false, nullptr, nullptr);
}

// Everything the GL device's start set up, undone (the GL device tests end with it too).
void realGlLoaderStop(zyrFunctionTable* table) {
  tableFree(table);
  undoStart();
}

}  // namespace testsupport
