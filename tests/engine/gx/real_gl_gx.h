// The graphics module on real GL (Mesa through the loader's GL device, GL ES 2 or 1.1) with a back end
// that leaves drawing alone, the file device for memory files, and error reports kept in
// RealGlGx::errors instead of shown.
#pragma once
#include <string>
#include <vector>

#include "gl/gl_egl.h"
#include "gl/gl_layer.h"
#include "gl/gl_names.h"
#include "gl/gl_shadows.h"
#include "gl/gl_state.h"
#include "gx/gx.h"
#include "gx/gx_backend.h"
#include "harness.h"
#include "resources/resmanager.h"
#include "support/real_gl.h"
#include "util/util.h"

namespace gxtest {

inline std::vector<std::string> g_realErrors;
inline void keepErrorReport(int32_t, const char* text) { g_realErrors.emplace_back(text ? text : ""); }

inline void realNoFlush() { QxGxEndBatch(); }
inline void realNoSwap() {}
inline bool realContextReady() { return true; }
inline QxGxBackEnd makeRealBackEnd() {
  QxGxBackEnd b{};
  b.hooks.flush = realNoFlush;
  b.hooks.swap = realNoSwap;
  b.setUpContext = realContextReady;
  return b;
}
inline QxGxBackEnd g_realBackEnd = makeRealBackEnd();

template <typename Base>
class RealGlGx : public Base {
 protected:
  void SetUp() override {
    harness::resetModule();
    QxGLLayerReset();
    QxGLEglReset();
    QxGLNamesReset();
    if (!real_.startLoader(glesVersion(), true)) return real_.skipOrFail();
    ASSERT_TRUE(testsupport::realGlLoaderStartFiles());
    zyrFunctionTable& table = real_.table();
    for (uint32_t i = 0; i < table.count; ++i)
      if (table.hashes[i] == zyrHashName("zyrDebugErrorShow"))
        table.functions[i] = reinterpret_cast<zyrFn>(&keepErrorReport);
    QxAppBindLoaderTable(&table);
    ASSERT_TRUE(QxGLStart());
    real_.adoptCurrentSurface();
    QxCrtStart();
    g_realErrors.clear();
    QxGxSetBackEnd(backEnd());
    QxGxStart();
    QxGxStartGL();
    QxResManagerInit();
  }
  void TearDown() override {
    while (QxResManager()) QxResManagerTerminate();
    QxGxRunReset();
    QxGLBlitDestroy();
    while (QxGLEgl().startCount > 0) QxGLTerminate();
    QxGLEglReset();
    QxGLNamesReset();
    QxGLStateFree();
    QxGLLayerReset();
    while (QxUtilStartCount() > 0) QxUtilStop();
    QxCrtStop();
    harness::resetModule();
    real_.stop();
  }
  // The GL ES major version of the context (2 unless a test asks for 1.1).
  virtual int glesVersion() const { return 2; }
  // The back end the module runs with: by default one that leaves drawing alone.
  virtual const QxGxBackEnd* backEnd() { return &g_realBackEnd; }
  testsupport::RealGl real_;
};

// The module drawing through its real GL ES back end, on the context the fixture made.
template <typename Base>
class RealGlDrawing : public RealGlGx<Base> {
 protected:
  const QxGxBackEnd* backEnd() override {
    backEnd_ = *QxGxGLBackEnd();
    backEnd_.setUpContext = realContextReady;
    return &backEnd_;
  }
  QxGxBackEnd backEnd_{};
};

}  // namespace gxtest
