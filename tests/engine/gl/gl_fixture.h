// The GL layer over the call recorder, started as GL start-up leaves it: options read, the state
// record made and replayed, the cache on (unless the settings say otherwise).
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "gl/gl_layer.h"
#include "gl/gl_state.h"
#include "qxcrt/bind.h"
#include "support/gl_world.h"

namespace gltest {

class GlLayer : public ::testing::Test {
 protected:
  void SetUp() override {
    harness::resetModule();
    table_ = testsupport::GlWorld::table();
    testsupport::GlRecorder& r = gl();
    r.setValues(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, {8});
    r.setValues(GL_MAX_TEXTURE_UNITS, {2});
    r.setValues(GL_MAX_VERTEX_ATTRIBS, {16});
    r.setValues(GL_MAX_CLIP_PLANES, {6});
    ASSERT_EQ(QxAppBindLoaderTable(table_.table()), nullptr);
  }
  void TearDown() override {
    QxGLStateFree();
    QxGLLayerReset();
    harness::resetModule();
  }

  // GL start-up's part for the cache, on GL ES of this version; the recorder then starts empty.
  void start(int32_t version = 0x200) {
    testsupport::GlWorld::glesVersion = version;
    QxGLLayerReset();
    QxGLReadOptions();
    QxGLLayer().glVersion = version;
    QxGLLayer().isGLES2 = version >= 0x200;
    QxGLStateInit();
    gl().clear();
  }

  static testsupport::GlRecorder& gl() { return testsupport::GlRecorder::instance(); }
  static std::map<std::string, int32_t>& settings() { return testsupport::GlWorld::settings; }

  testsupport::TestTable table_;
};

}  // namespace gltest
