/*
 * Holds the layer's one state record, gives its options their values, and keeps back at most one
 * driver error for the caller. Defaults are laid down first and configured values are read over
 * them; a reset has to rebuild what the static initialiser makes. Screen size and rotation are
 * answered by the virtual screen, not by the option record.
 */
#include "gl/gl_layer.h"

#include <cstring>

#include "gl/gl_names.h"
#include "gl/gl_virtual.h"
#include "qxcrt/gl_driver.h"
#include "qxcrt/zyr_api.h"

const char* const QxGLOptions::kKeys[QX_GL_OPTION_COUNT] = {
    "Width",          "Height",       "Rotate",     "VirtualWidth", "VirtualHeight",
    "VirtualRotate",  "VirtualLetterbox", "VirtualResolution", "ConsistentHandles", "CacheState",
    "CacheTextures",  "CacheVBOs",    "CacheSurfaces", "CacheShaders", "CacheVBOPointers"};

QxGLOptions QxGLOptions::Defaults(bool contextLostOnSuspend) {
  const int32_t cache = contextLostOnSuspend ? 1 : 0;
  // The values are positional and follow QxGLOptionIndex. With contextLostOnSuspend true, entries
  // 10 to 13 become 1 while entry 14, the VBO pointers, stays 0.
  return QxGLOptions{{QX_GL_OPTION_UNSET, QX_GL_OPTION_UNSET, QX_GL_OPTION_UNSET, -1, -1, 0, 0, 1, 1, 1,
                      cache, cache, cache, cache, 0}};
}

namespace {
QxGLLayerState g_layer = [] {
  QxGLLayerState s{};
  s.options = QxGLOptions::Defaults(false);
  for (GLboolean& m : s.requestedMask) m = GL_TRUE;
  return s;
}();
}  // namespace

QxGLLayerState& QxGLLayer() { return g_layer; }

void QxGLLayerReset() {
  QxGLVirtualReset();
  std::memset(&g_layer, 0, sizeof(g_layer));
  g_layer.options = QxGLOptions::Defaults(false);
  // Zeroed bytes would stand for a mask that blocks all colour writes, so it goes back to GL_TRUE.
  for (GLboolean& m : g_layer.requestedMask) m = GL_TRUE;
}

void QxGLReadOptions() {
  QxGLOptions& o = g_layer.options;
  o = QxGLOptions::Defaults(zyrGLGetInt(2) != 0);
  // Width, height and rotation are answered from the surface, never read.
  for (int i = QX_GL_OPT_VIRTUAL_WIDTH; i < QX_GL_OPTION_COUNT; ++i)
    zyrConfigGetInt("gl", QxGLOptions::kKeys[i], &o.values[i]);
  // Shadows hang on name table entries, and those are used only while consistent handles are on.
  for (int i = QX_GL_OPT_CACHE_TEXTURES; i <= QX_GL_OPT_CACHE_SHADERS; ++i)
    if (o.values[i]) o.values[QX_GL_OPT_CONSISTENT_HANDLES] = 1;
}

int32_t QxGLGetOption(int index) {
  if (index < 0 || index >= QX_GL_OPTION_COUNT) return QX_GL_OPTION_UNSET;
  if (index == QX_GL_OPT_WIDTH) return QxGLVirtualWidth();
  if (index == QX_GL_OPT_HEIGHT) return QxGLVirtualHeight();
  if (index == QX_GL_OPT_ROTATE) return QxGLVirtualRotate();
  return g_layer.options.values[index];
}

void QxGLSetOption(int index, int32_t value) {
  if (index < 0 || index >= QX_GL_OPTION_COUNT) return;
  g_layer.options.values[index] = value;
  if (index >= QX_GL_OPT_VIRTUAL_WIDTH && index <= QX_GL_OPT_VIRTUAL_RESOLUTION) QxGLVirtualRefresh();
}

int32_t QxGLSurfaceWidth() { return QxGLVirtualWidth(); }
int32_t QxGLSurfaceHeight() { return QxGLVirtualHeight(); }

GLenum QxGLTakeError() {
  // With an error already kept the driver is not asked, so its own error waits for a later call.
  if (g_layer.pendingError > 1) return 0;
  const GLenum error = QxDrv_glGetError();
  g_layer.pendingError = static_cast<int32_t>(error);
  return error;
}

extern "C" GLenum QxGL_glGetError() {
  if (g_layer.pendingError <= 1) return QxDrv_glGetError();
  const GLenum error = static_cast<GLenum>(g_layer.pendingError);
  g_layer.pendingError = 0;
  return error;
}
