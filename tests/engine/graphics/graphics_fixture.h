// Textures and materials in-process: the engine runtime on the loader's real file device (images
// and group files in a private folder), every GL call answered by the recorder, and the graphics
// module started with a back end of the test's own that leaves textures and materials to the
// module. glTexImage2D also keeps the bytes it was handed, as they were at the call.
#pragma once
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "gl/gl_layer.h"
#include "gl/gl_state.h"
#include "graphics/material.h"
#include "graphics/texture.h"
#include "gx/gx.h"
#include "module_on_files.h"
#include "resources/resmanager.h"
#include "support/gl_world.h"
#include "util/factory.h"
#include "util/hash.h"
#include "util/serial.h"
#include "util/util.h"

namespace gfxtest {

struct TexImageCall {
  GLenum target;
  GLint level;
  GLint internalFormat;
  GLsizei width, height;
  GLenum format, type;
  std::vector<uint8_t> bytes;  // empty for a null pointer
};
inline std::vector<TexImageCall> g_texImages;

inline uint32_t bytesOf(GLenum format, GLenum type, GLsizei w, GLsizei h) {
  uint32_t per = 2;
  if (type == GL_UNSIGNED_BYTE) per = format == GL_RGBA ? 4 : (format == GL_RGB ? 3 : 1);
  return per * static_cast<uint32_t>(w) * static_cast<uint32_t>(h);
}

inline void texImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height, GLint border,
                       GLenum format, GLenum type, const void* pixels) {
  testsupport::GlRecorder::instance().record(
      testsupport::GL_RECORDER_glTexImage2D,
      testsupport::glArgs(target, level, internalFormat, width, height, border, format, type, pixels));
  TexImageCall call{target, level, internalFormat, width, height, format, type, {}};
  if (pixels) {
    const uint8_t* p = static_cast<const uint8_t*>(pixels);
    call.bytes.assign(p, p + bytesOf(format, type, width, height));
  }
  g_texImages.push_back(call);
}

// The bytes of the last glCompressedTexImage2D, as they were at the call.
inline std::vector<uint8_t> g_compressed;
inline void compressedTexImage2D(GLenum target, GLint level, GLenum internalFormat, GLsizei width, GLsizei height,
                                 GLint border, GLsizei size, const void* data) {
  testsupport::GlRecorder::instance().record(
      testsupport::GL_RECORDER_glCompressedTexImage2D,
      testsupport::glArgs(target, level, internalFormat, width, height, border, size, data));
  const uint8_t* p = static_cast<const uint8_t*>(data);
  g_compressed.assign(p, p + (p && size > 0 ? size : 0));
}

inline void noFlush() { QxGxEndBatch(); }
inline void noSwap() {}
inline bool contextReady() { return true; }
inline QxGxBackEnd makeBackEnd() {
  QxGxBackEnd b{};
  b.hooks.flush = noFlush;
  b.hooks.swap = noSwap;
  b.setUpContext = contextReady;
  return b;
}
inline QxGxBackEnd g_backEnd = makeBackEnd();

class Graphics : public harness::ModuleOnFiles {
 protected:
  void addEntries(testsupport::TestTable& t) override {
    using testsupport::GlWorld;
    GlWorld::settings.clear();
    GlWorld::glesVersion = 0x200;
    GlWorld::surface.clear();
    GlWorld::setSurface(480, 320);
    GlWorld::timeMs = 0;
    gl().reset();
    gl().bind(t);
    t.set("zyrConfigGetInt", &GlWorld::configGetInt)
        .set("zyrGLGetInt", &GlWorld::glGetInt)
        .set("zyrSurfaceGetInt", &GlWorld::surfaceGetInt)
        .set("zyrSurfacePtr", &GlWorld::surfacePtr)
        .set("zyrTimerGetMs", &GlWorld::timerGetMs)
        .set("zyrTimerGetUST", &GlWorld::timerGetMs)
        .set("glTexImage2D", &texImage2D)
        .set("glCompressedTexImage2D", &compressedTexImage2D);
  }
  void SetUp() override {
    ModuleOnFiles::SetUp();
    if (HasFatalFailure()) return;
    g_texImages.clear();
    g_compressed.clear();
    gl().setString(GL_RENDERER, "Test renderer");
    gl().setString(GL_VENDOR, "Test vendor");
    QxFactoryInit(16);
    QxResManagerInit();
  }
  void TearDown() override {
    while (QxResManager()) QxResManagerTerminate();
    QxSerialClose();
    QxFactoryReset();
    QxGxRunReset();
    QxGLStateFree();
    QxGLLayerReset();
    while (QxUtilStartCount() > 0) QxUtilStop();
    ModuleOnFiles::TearDown();
  }

  // The module started as the game starts it, drawing through GL ES 2 (or 1).
  void start(int glesMajor = 2) {
    testsupport::GlWorld::glesVersion = glesMajor == 1 ? 0x101 : 0x200;
    QxGxSetBackEnd(&g_backEnd);
    QxGxStart();
    QxGxStartGL();
    gl().clear();
    g_texImages.clear();
  }

  static testsupport::GlRecorder& gl() { return testsupport::GlRecorder::instance(); }
  static std::map<std::string, int32_t>& settings() { return testsupport::GlWorld::settings; }
  static uint32_t h(const char* s) { return QxStringHash(s); }
  void writeFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream out(ram_.file(name), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  int reports(const std::string& text) const {
    int n = 0;
    for (const std::string& e : harness::g_events)
      if (e.find(text) != std::string::npos) ++n;
    return n;
  }

  // A texture of the given image, texels from a generator of (x, y, byte).
  template <typename F>
  static CQxTexture* texture(int32_t format, int width, int height, F texel) {
    CQxTexture* t = new CQxTexture();
    t->image.SetFormat(format);
    t->image.SetWidth(static_cast<uint16_t>(width));
    t->image.SetHeight(static_cast<uint16_t>(height));
    t->image.SetBuffers(nullptr, 0, nullptr);
    for (int y = 0; y < height; ++y)
      for (int b = 0; b < t->image.m_pitch; ++b) t->image.m_texels[y * t->image.m_pitch + b] = texel(b, y);
    return t;
  }
  static CQxTexture* texture(int32_t format, int width, int height) {
    return texture(format, width, height, [](int b, int y) { return static_cast<uint8_t>(b + 16 * y); });
  }

  // The level-0 upload and every level after it, in call order.
  static std::vector<std::pair<int, int>> levelSizes() {
    std::vector<std::pair<int, int>> sizes;
    for (const TexImageCall& c : g_texImages) sizes.emplace_back(c.width, c.height);
    return sizes;
  }
};

}  // namespace gfxtest
