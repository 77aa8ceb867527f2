// The engine's graphics code in-process over the GL call recorder: the runtime's recording fakes
// (harness.h) with every GL and EGL entry recorded, and settings, the GL version, the surface and
// the millisecond timer under the test's control.
#pragma once
#include <cstdint>
#include <map>
#include <string>

#include "harness.h"
#include "support/gl_recorder.h"
#include "support/test_table.h"

namespace testsupport {

struct GlWorld {
  // "group/key" -> value, for zyrConfigGetInt, and as text for zyrConfigGetString (the loader
  // reads one settings file both ways, and the engine reads some sizes as text to parse them
  // itself).
  static inline std::map<std::string, int32_t> settings;
  static inline int32_t glesVersion = 0x200;
  static inline int32_t suspendsWithApp = 0;
  // zyrSurfaceGetInt answers by property; the surface pointer.
  static inline std::map<int32_t, int32_t> surface;
  static inline void* surfacePointer = reinterpret_cast<void*>(0x5000);
  static inline int64_t timeMs = 0;
  static inline int pointerX = 0, pointerY = 0;

  static int32_t configGetInt(const char* group, const char* key, int32_t* value) {
    auto it = settings.find(std::string(group) + "/" + key);
    if (it == settings.end()) return 1;
    *value = it->second;
    return 0;
  }
  static int32_t configGetString(const char* group, const char* key, char* out) {
    auto it = settings.find(std::string(group) + "/" + key);
    if (it == settings.end()) return harness::configGetString(group, key, out);
    std::snprintf(out, 256, "%d", static_cast<int>(it->second));
    return 0;
  }
  static int32_t glGetInt(int32_t property) {
    switch (property) {
      case 0: return glesVersion;
      case 1: return glesVersion ? 0x104 : 0;
      case 2: return suspendsWithApp;
      default: return -1;
    }
  }
  static int32_t surfaceGetInt(int32_t property) {
    auto it = surface.find(property);
    return it == surface.end() ? 0 : it->second;
  }
  static void* surfacePtr() { return surfacePointer; }
  static int64_t timerGetMs() { return timeMs; }
  static int32_t pointerGetX() { return pointerX; }
  static int32_t pointerGetY() { return pointerY; }

  // A surface of this size on the window and on the device.
  static void setSurface(int32_t width, int32_t height) {
    surface[0] = surface[4] = width;
    surface[1] = surface[5] = height;
    surface[3] = 1058;
  }

  // Fresh settings and recorder; the table with the recorder bound and the world's answers.
  static TestTable table() {
    settings.clear();
    glesVersion = 0x200;
    suspendsWithApp = 0;
    surface.clear();
    setSurface(480, 320);
    timeMs = 0;
    pointerX = pointerY = 0;
    GlRecorder& gl = GlRecorder::instance();
    gl.reset();
    TestTable t = harness::fakeTable();
    gl.bind(t);
    t.set("zyrConfigGetInt", &configGetInt)
        .set("zyrConfigGetString", &configGetString)
        .set("zyrGLGetInt", &glGetInt)
        .set("zyrSurfaceGetInt", &surfaceGetInt)
        .set("zyrSurfacePtr", &surfacePtr)
        .set("zyrTimerGetMs", &timerGetMs)
        .set("zyrTimerGetUST", &timerGetMs)
        .set("zyrPointerGetX", &pointerGetX)
        .set("zyrPointerGetY", &pointerGetY);
    return t;
  }
};

}  // namespace testsupport
