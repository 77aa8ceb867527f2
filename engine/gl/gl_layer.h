// The GL layer: the one place where the engine's GL calls reach the driver. Code above the layer
// calls the standard GL ES names (gl_entries.inc lists those the layer handles); the layer caches
// state (gl_state.h) and passes what must reach GL to the driver names (qxcrt/gl_driver.h).
// This header holds the layer's options and the small services its parts share.
#pragma once
#include <cstdint>

#include "zyr/zyr_gl.h"

// An option that was given no value.
constexpr int32_t QX_GL_OPTION_UNSET = -209;

// The layer options of group "gl", by index.
enum QxGLOptionIndex : int {
  QX_GL_OPT_WIDTH,
  QX_GL_OPT_HEIGHT,
  QX_GL_OPT_ROTATE,
  QX_GL_OPT_VIRTUAL_WIDTH,
  QX_GL_OPT_VIRTUAL_HEIGHT,
  QX_GL_OPT_VIRTUAL_ROTATE,
  QX_GL_OPT_VIRTUAL_LETTERBOX,
  QX_GL_OPT_VIRTUAL_RESOLUTION,
  QX_GL_OPT_CONSISTENT_HANDLES,
  QX_GL_OPT_CACHE_STATE,
  QX_GL_OPT_CACHE_TEXTURES,
  QX_GL_OPT_CACHE_VBOS,
  QX_GL_OPT_CACHE_SURFACES,
  QX_GL_OPT_CACHE_SHADERS,
  QX_GL_OPT_CACHE_VBO_POINTERS,
  QX_GL_OPTION_COUNT
};

struct QxGLOptions {
  int32_t values[QX_GL_OPTION_COUNT];
  // The key of each option in group "gl".
  static const char* const kKeys[QX_GL_OPTION_COUNT];
  // The defaults; the cache options follow whether the system layer gives up GL on a suspend.
  static QxGLOptions Defaults(bool contextLostOnSuspend);
};

// Surface option bits.
constexpr uint32_t QX_GL_SURF_ALPHA_IN_FRAMEBUFFER = 0x1;
constexpr uint32_t QX_GL_SURF_FINISH_ON_FBO_BIND = 0x2;
constexpr uint32_t QX_GL_SURF_RECREATE_ON_RESIZE = 0x4;
constexpr uint32_t QX_GL_SURF_RECREATE_ON_RESUME = 0x8;

// The layer's state: one record, one reset.
struct QxGLLayerState {
  int32_t glVersion;         // 0x100 * major + minor, 0 without GL
  bool isGLES2;
  int32_t emulatorLevel;     // driver work-arounds of an emulator (0 normally)
  uint32_t surfaceOptions;   // QX_GL_SURF_ bits
  QxGLOptions options;
  int32_t pendingError;      // a GL error the layer took and keeps for the caller; 0 or 1 = none
  // The viewport the caller asked for last (answered for GL_VIEWPORT) and whether there is one.
  int32_t viewport[4];
  bool viewportSet;
  // The colour mask the caller asked for last and the framebuffer bound through the layer: kept
  // with the cache off too, because the window's alpha rule needs them.
  GLboolean requestedMask[4];
  uint32_t boundFramebuffer;
};

QxGLLayerState& QxGLLayer();
// Back to the state before GL start-up (options at their defaults for a device that keeps GL).
void QxGLLayerReset();

// Reads the options from group "gl" over their defaults; any of the four cache options on forces
// consistent handles on.
void QxGLReadOptions();
int32_t QxGLGetOption(int index);
void QxGLSetOption(int index, int32_t value);

// The size of the screen GL draws into: the virtual screen's (gl_virtual.h), the device surface's
// before it is known.
int32_t QxGLSurfaceWidth();
int32_t QxGLSurfaceHeight();

// The GL error delay: QxGLTakeError keeps a driver error for the caller (answers it, or 0 when one
// is already kept); the layer's glGetError answers a kept error once, then the driver's.
GLenum QxGLTakeError();
