// The graphics module in-process over the GL call recorder, with a back end of the test's own
// that records what the module asks of it.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gl/gl_layer.h"
#include "gl/gl_state.h"
#include "gx/gx.h"
#include "qxcrt/bind.h"
#include "support/gl_world.h"
#include "util/util.h"

namespace gxtest {

// Calls in the order the module made them, emptied by SetUp, so a test can compare the whole
// sequence.
inline std::vector<std::string> g_backEndCalls;
// Written by flushHook and not reset between tests, so it means something only after a flush in
// the same test.
inline float g_perspMulAtFlush;
// The answer setUpContext gives. SetUp puts it back to true, so a test that changes it does not
// affect the next one.
inline bool g_contextReady = true;

// The multiplier is read during the flush itself, which shows whether a setter flushed before or
// after storing its new value. Ending the batch then closes the pending draws.
inline void flushHook() {
  g_backEndCalls.push_back("flush");
  g_perspMulAtFlush = QxGx().perspMul;
  QxGxEndBatch();
}
inline void swapHook() { g_backEndCalls.push_back("swap"); }
inline void clearHook(uint32_t mask) {
  QxGx().clearMask |= mask;
  QxGx().dirty = 1;
}
inline bool setUpContext() { return g_contextReady; }
inline void drawRect(int32_t x, int32_t y, int32_t w, int32_t h, CQxMaterial*) {
  g_backEndCalls.push_back("rect " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(w) + " " +
                           std::to_string(h));
}
inline void drawFrameRate(int32_t, int32_t) { g_backEndCalls.push_back("framerate"); }

// The plain and the programmable flush share one hook, so a test sees "flush" whichever of the two
// the module calls.
inline QxGxBackEnd makeBackEnd() {
  QxGxBackEnd b{};
  b.hooks.clear = clearHook;
  b.hooks.flush = flushHook;
  b.hooks.swap = swapHook;
  b.flushProgrammable = flushHook;
  b.setUpContext = setUpContext;
  b.drawScreenRect = drawRect;
  b.drawFrameRate = drawFrameRate;
  return b;
}
inline QxGxBackEnd g_backEnd = makeBackEnd();

class Gx : public ::testing::Test {
 protected:
  // The GL strings are set and the table is bound before any module starts, so that start()
  // already finds them.
  void SetUp() override {
    harness::resetModule();
    table_ = testsupport::GlWorld::table();
    gl().setString(GL_RENDERER, "Test renderer");
    gl().setString(GL_VENDOR, "Test vendor");
    ASSERT_EQ(QxAppBindLoaderTable(table_.table()), nullptr);
    QxCrtStart();
    g_backEndCalls.clear();
    g_contextReady = true;
  }
  void TearDown() override {
    QxGxRunReset();
    QxGLStateFree();
    QxGLLayerReset();
    while (QxUtilStartCount() > 0) QxUtilStop();
    QxCrtStop();
    harness::resetModule();
  }

  // The module started as the game starts it, with the test's back end.
  void start(bool withGL = true) {
    QxGxSetBackEnd(&g_backEnd);
    QxGxStart();
    if (withGL) QxGxStartGL();
    // Forgets the GL calls made during startup, so counts in a test begin at zero.
    gl().clear();
  }

  static testsupport::GlRecorder& gl() { return testsupport::GlRecorder::instance(); }
  static std::map<std::string, int32_t>& settings() { return testsupport::GlWorld::settings; }
  // Counts exact matches only; a message with a variable ending needs a prefix search instead.
  static int reports(const std::string& text) {
    int n = 0;
    for (const std::string& e : harness::g_events)
      if (e == "ErrorShow " + text) ++n;
    return n;
  }

  testsupport::TestTable table_;
};

}  // namespace gxtest
