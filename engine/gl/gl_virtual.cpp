// The virtual screen's mapping and the layer's entry points it acts on.
#include "gl/gl_virtual.h"

#include <cstring>

#include "gl/gl_entry_points.h"
#include "gl/gl_layer.h"
#include "gl/gl_names.h"
#include "gl/gl_state.h"
#include "qxcrt/gl_driver.h"
#include "qxcrt/zyr_api.h"

namespace {

// The scales must not start at zero, as every mapped coordinate is multiplied by them and divided
// by 4096. started stays false until QxGLVirtualUpdate sees a surface with a size, and until then
// nothing is mapped.
QxGLVirtualState g_virtual = [] {
  QxGLVirtualState v{};
  v.scaleX = v.scaleY = QX_GL_VIRTUAL_SCALE_ONE;
  v.matrixMode = GL_MODELVIEW;
  return v;
}();

constexpr int32_t kFollowSurface = -1;

int32_t option(int index) { return QxGLLayer().options.values[index]; }
bool resolutionOn() { return option(QX_GL_OPT_VIRTUAL_RESOLUTION) != 0; }
bool framebufferObjectBound() { return QxGLNames().framebufferObjectBound; }

// A configured size of 0 or below follows the surface.
int32_t sizeOption(int index) {
  const int32_t v = option(index);
  return v > 0 ? v : kFollowSurface;
}

// Nothing is mapped with the mapping off, before it was computed, or for a surface of no size.
bool mapping() {
  const QxGLVirtualState& v = g_virtual;
  return resolutionOn() && v.started && v.surfaceWidth > 0 && v.surfaceHeight > 0 && v.width > 0 && v.height > 0;
}

void swap(int32_t& a, int32_t& b) {
  const int32_t t = a;
  a = b;
  b = t;
}

// Left to right as 32-bit integer arithmetic would, with room for the products of large sizes.
int32_t muldiv(int64_t a, int64_t b, int64_t c) { return c == 0 ? 0 : static_cast<int32_t>(a * b / c); }

// Quarter turns from 0 to 3, read from the surface at each call.
int32_t surfaceRotationNow() { return zyrSurfaceGetInt(11) & 3; }

// A rectangle inside the bars: cut on each side where it reaches into one.
void clampToInner(int32_t& x, int32_t& y, int32_t& w, int32_t& h) {
  const QxGLVirtualState& v = g_virtual;
  // With a bar of 100 on a surface 1000 wide, x 0 and width 1000 first become x 100 and width 900.
  // The next check finds 100 + 100 + 900 = 1100 and cuts 100 more, leaving 100 to 900.
  if (x < v.barX) {
    w += x - v.barX;
    x = v.barX;
  }
  if (v.barX + x + w > v.surfaceWidth) w -= v.barX + x + w - v.surfaceWidth;
  if (y < v.barY) {
    h += y - v.barY;
    y = v.barY;
  }
  if (v.barY + y + h > v.surfaceHeight) h -= v.barY + y + h - v.surfaceHeight;
  // A rectangle lying wholly inside a bar would end with a negative size, which GL rejects; 0
  // makes it empty.
  if (w < 0) w = 0;
  if (h < 0) h = 0;
}

// The two corners mapped, as a rectangle of positive size.
void mapRect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t out[4]) {
  // A rotation can exchange which corner is the lower one, so the smaller coordinate becomes the
  // origin and the distance the size. With a 100x200 screen turned once on a 200x100 surface
  // without bars, the rectangle 10,20 of 30x40 maps to corners 20,90 and 60,60, giving 20,60 of
  // 40x30.
  int32_t x0, y0, x1, y1;
  QxGLVirtualMapPoint(x, y, &x0, &y0);
  QxGLVirtualMapPoint(x + w, y + h, &x1, &y1);
  out[0] = x0 < x1 ? x0 : x1;
  out[1] = y0 < y1 ? y0 : y1;
  out[2] = x1 > x0 ? x1 - x0 : x0 - x1;
  out[3] = y1 > y0 ? y1 - y0 : y0 - y1;
}

// The driver call bypasses the cache, so the record is changed by hand. Otherwise a later glEnable
// of the scissor test could look redundant and be dropped.
void scissorOffInCacheAndGL() {
  if (QxGLStateCacheEnabled && QxGLStateRecord) QxGLStateRecord->caps[QxGLCapIndex(GL_SCISSOR_TEST)] = 0;
  QxDrv_glDisable(GL_SCISSOR_TEST);
}

int32_t surfaceChanged(void*, void*) {
  QxGLVirtualRefresh();
  return 0;
}

// The rotation the projection takes for the virtual screen (GL ES 1).
bool rotatesProjection() { return g_virtual.matrixMode == GL_PROJECTION && resolutionOn() && QxGLVirtualRotate() != 0; }
// Turns by -90 degrees about z for each quarter turn, multiplied onto the current matrix.
void rotateProjection() { QxDrv_glRotatef(-90.0f * static_cast<float>(QxGLVirtualRotate()), 0, 0, 1); }

}  // namespace

QxGLVirtualState& QxGLVirtual() { return g_virtual; }

// Forgets the registration flag along with the rest but does not unregister the callback, so
// QxGLVirtualStop has to come first when one is registered.
void QxGLVirtualReset() {
  g_virtual = QxGLVirtualState{};
  g_virtual.scaleX = g_virtual.scaleY = QX_GL_VIRTUAL_SCALE_ONE;
  g_virtual.matrixMode = GL_MODELVIEW;
}

void QxGLVirtualInit() {
  zyrSurfaceSetup(zyrSurfaceGetInt(3), 0, 0, 4);  // the system layer presents without rotating
  // Computes the mapping once directly, as the callback registered below only reports later
  // changes.
  QxGLVirtualRefresh();
  // The flag prevents a second registration. It stays false when the call returns non-zero, so the
  // next start tries again.
  if (!g_virtual.registered) g_virtual.registered = zyrSurfaceRegister(1, &surfaceChanged, nullptr) == 0;
}

void QxGLVirtualStop() {
  if (g_virtual.registered) zyrSurfaceUnRegister(1, &surfaceChanged);
  g_virtual.registered = false;
}

void QxGLVirtualRefresh() { QxGLVirtualUpdate(zyrSurfaceGetInt(0), zyrSurfaceGetInt(1), zyrSurfaceGetInt(11)); }

// Recomputes the mapping from the surface and the options. For a surface of no size the old width
// and height stay, but mapping() then answers false.
void QxGLVirtualUpdate(int32_t surfaceWidth, int32_t surfaceHeight, int32_t surfaceRotation) {
  QxGLVirtualState& v = g_virtual;
  // Taken before the bars are cleared below, for the last step of the method.
  const bool hadBars = v.barX != 0 || v.barY != 0;
  v.surfaceWidth = surfaceWidth;
  v.surfaceHeight = surfaceHeight;
  v.surfaceRotation = surfaceRotation & 3;
  v.rotation = 0;
  v.scaleX = v.scaleY = QX_GL_VIRTUAL_SCALE_ONE;
  v.barX = v.barY = 0;
  if (!resolutionOn() && surfaceWidth > 0 && surfaceHeight > 0) {
    // Unmapped, the screen callers see is the surface: a size kept from before would go stale
    // when the window is resized.
    v.started = true;
    v.width = surfaceWidth;
    v.height = surfaceHeight;
  } else if (surfaceWidth > 0 && surfaceHeight > 0) {
    v.started = true;
    // Brings any angle to quarter turns, rounding down: -90 becomes 270 and then 3, and 100
    // becomes 1.
    int32_t degrees = option(QX_GL_OPT_VIRTUAL_ROTATE) % 360;
    if (degrees < 0) degrees += 360;
    v.rotation = degrees / 90;
    int32_t a = sizeOption(QX_GL_OPT_VIRTUAL_WIDTH), b = sizeOption(QX_GL_OPT_VIRTUAL_HEIGHT);
    // The configured size belongs to the turned screen, so it is swapped for the calculation and
    // swapped back at the end. A 480x800 screen turned by 90 is computed as 800x480.
    if (v.rotation & 1) swap(a, b);
    int32_t c = surfaceWidth, d = surfaceHeight;
    if (v.surfaceRotation & 1) swap(c, d);
    if (a == kFollowSurface) {
      if (b == kFollowSurface) {
        v.width = c;
        v.height = d;
      } else {
        v.height = b;
        // With one side configured the other follows the surface's proportions: height 480 on
        // 1920x1080 gives 1920 * 480 / 1080 = 853.
        v.width = muldiv(c, b, d);
      }
    } else {
      v.width = a;
      if (b == kFollowSurface) {
        v.height = muldiv(d, a, c);
      } else {
        v.height = b;
        if (option(QX_GL_OPT_VIRTUAL_LETTERBOX)) {
          // Both pairs in the surface's own orientation.
          if (v.surfaceRotation & 1) {
            swap(c, d);
            swap(a, b);
          }
          // The side with the smaller ratio fills the surface and the other is shrunk. For 800x600
          // on 1920x1080, rx is 9830 and ry 7372, so the height fills. The picture is 1080 * 800 /
          // 600 = 1440 wide, scaleX is 1440 * 4096 / 1920 = 3072, and each side bar is (1920 -
          // 1440) / 2 = 240.
          const int32_t rx = muldiv(c, 4096, a), ry = muldiv(d, 4096, b);
          if (rx < ry) {
            v.scaleX = QX_GL_VIRTUAL_SCALE_ONE;
            v.scaleY = muldiv(muldiv(c, b, a), 4096, d);
          } else {
            v.scaleY = QX_GL_VIRTUAL_SCALE_ONE;
            v.scaleX = muldiv(muldiv(d, a, b), 4096, c);
          }
          v.barX = (c - muldiv(v.scaleX, c, 4096)) / 2;
          v.barY = (d - muldiv(v.scaleY, d, 4096)) / 2;
          // Drawn only after the scales and bars are stored, because QxGLDrawLetterbox reads them
          // from the shared state.
          if (v.barX != 0 || v.barY != 0) QxGLDrawLetterbox();
        }
      }
    }
    if (v.rotation & 1) swap(v.width, v.height);
  }
  // Drawing the previous bars may have left the driver's scissor test on.
  if (hadBars) QxDrv_glDisable(GL_SCISSOR_TEST);
}

// Turns the point, stretches it over the whole surface, shrinks it by the scale and finally adds
// the bar. With 800x600 on 1920x1080 and no rotation, x 400 becomes 960, then 720 and, with the
// bar of 240, 960 again: the centre stays the centre.
void QxGLVirtualMapPoint(int32_t x, int32_t y, int32_t* surfaceX, int32_t* surfaceY) {
  if (!mapping()) {
    *surfaceX = x;
    *surfaceY = y;
    return;
  }
  const QxGLVirtualState& v = g_virtual;
  const int32_t vw = v.width, vh = v.height;
  int32_t u = x, w = y, W = vw, H = vh;
  // u and w are the point along the surface's axes, W and H the screen's extent along them. Odd
  // quarter turns exchange the axes, so the extents swap too.
  switch (QxGLVirtualRotate()) {
    case 1: u = y, w = vw - x, W = vh, H = vw; break;
    case 2: u = vw - x, w = vh - y; break;
    case 3: u = vh - y, w = x, W = vh, H = vw; break;
    default: break;
  }
  *surfaceX = muldiv(muldiv(u, v.surfaceWidth, W), v.scaleX, 4096) + v.barX;
  *surfaceY = muldiv(muldiv(w, v.surfaceHeight, H), v.scaleY, 4096) + v.barY;
}

int32_t QxGLVirtualWidth() { return g_virtual.started ? g_virtual.width : zyrSurfaceGetInt(4); }
int32_t QxGLVirtualHeight() { return g_virtual.started ? g_virtual.height : zyrSurfaceGetInt(5); }

// Adds the configured turn and the surface's own, wrapping at four: 3 and 2 give 1. Drawing into a
// framebuffer object is not turned.
int32_t QxGLVirtualRotate() {
  if (framebufferObjectBound()) return 0;
  return (g_virtual.rotation + surfaceRotationNow()) & 3;
}

bool QxGLVirtualBarsVisible() {
  const QxGLVirtualState& v = g_virtual;
  return (v.barX != 0 && v.surfaceHeight - 2 * v.barX < v.height) ||
         (v.barY != 0 && v.surfaceWidth - 2 * v.barY < v.width);
}

void QxGLVirtualInnerArea(int32_t box[4]) {
  const QxGLVirtualState& v = g_virtual;
  box[0] = v.barX;
  box[1] = v.barY;
  box[2] = v.surfaceWidth - 2 * v.barX;
  box[3] = v.surfaceHeight - 2 * v.barY;
}

// Returns true when it has confined the driver's scissor to the area between the bars. The calls
// skip the cache, so the record still holds the caller's box.
bool QxGLVirtualKeepScissor() {
  if (!resolutionOn() || !QxGLVirtualBarsVisible() || framebufferObjectBound()) return false;
  int32_t inner[4];
  QxGLVirtualInnerArea(inner);
  QxDrv_glEnable(GL_SCISSOR_TEST);
  QxDrv_glScissor(inner[0], inner[1], inner[2], inner[3]);
  return true;
}

void QxGLDrawLetterbox() {
  const QxGLVirtualState& v = g_virtual;
  // Scissor and clear colour are read from the driver itself, since its values can differ from the
  // record's.
  const GLboolean scissorWasOn = QxDrv_glIsEnabled(GL_SCISSOR_TEST);
  GLint box[4] = {};
  QxDrv_glGetIntegerv(GL_SCISSOR_BOX, box);
  GLfloat clearColour[4] = {};
  QxDrv_glGetFloatv(GL_COLOR_CLEAR_VALUE, clearColour);
  QxDrv_glEnable(GL_SCISSOR_TEST);
  QxDrv_glClearColor(0, 0, 0, 1);
  int32_t bands[2][4];
  // A full horizontal scale means the bars lie above and below; otherwise they are at the sides.
  // With barX 240 on a width of 1920 the bands are 0 to 240 and 1680 to 1920.
  if (v.scaleX == QX_GL_VIRTUAL_SCALE_ONE) {
    const int32_t b0[4] = {0, 0, v.surfaceWidth, v.barY}, b1[4] = {0, v.surfaceHeight - v.barY, v.surfaceWidth, v.barY};
    std::memcpy(bands[0], b0, sizeof b0);
    std::memcpy(bands[1], b1, sizeof b1);
  } else {
    const int32_t b0[4] = {0, 0, v.barX, v.surfaceHeight}, b1[4] = {v.surfaceWidth - v.barX, 0, v.barX, v.surfaceHeight};
    std::memcpy(bands[0], b0, sizeof b0);
    std::memcpy(bands[1], b1, sizeof b1);
  }
  for (const int32_t* band : bands) {
    QxDrv_glScissor(band[0], band[1], band[2], band[3]);
    QxDrv_glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }
  // While the bars count as visible the scissor test stays on, limited to the inner area, so that
  // later drawing keeps out of them. Otherwise the earlier box and test state come back.
  if (QxGLVirtualBarsVisible()) {
    int32_t x = 0, y = 0, w = v.surfaceWidth, h = v.surfaceHeight;
    clampToInner(x, y, w, h);
    QxDrv_glScissor(x, y, w, h);
  } else {
    if (!scissorWasOn) scissorOffInCacheAndGL();
    QxDrv_glScissor(box[0], box[1], box[2], box[3]);
  }
  QxDrv_glClearColor(clearColour[0], clearColour[1], clearColour[2], clearColour[3]);
}

// ---- the entry points ----

extern "C" {

void QxGL_glViewport(GLint x, GLint y, GLsizei width, GLsizei height) {
  QxGLLayerState& layer = QxGLLayer();
  const int32_t asked[4] = {x, y, width, height};
  // Kept unmapped, so that QxGLStateResume can ask for the same viewport on a surface of another
  // size.
  std::memcpy(layer.viewport, asked, sizeof asked);
  layer.viewportSet = true;
  if (framebufferObjectBound()) return QxDrv_glViewport(x, y, width, height);
  int32_t r[4];
  mapRect(x, y, width, height, r);
  QxDrv_glViewport(r[0], r[1], r[2], r[3]);
}

void QxGL_glScissor(GLint x, GLint y, GLsizei width, GLsizei height) {
  if (QxGLStateCacheEnabled && QxGLStateRecord) {
    const int32_t box[4] = {x, y, width, height};
    // Compared in the caller's coordinates, before any mapping.
    if (std::memcmp(QxGLStateRecord->scissor, box, sizeof(box)) == 0) return;
    std::memcpy(QxGLStateRecord->scissor, box, sizeof(box));
  }
  const int32_t asked[4] = {x, y, width, height};
  // The caller's box is kept here too, as the record is not written while the cache is off.
  std::memcpy(g_virtual.scissor, asked, sizeof asked);
  if (framebufferObjectBound()) return QxDrv_glScissor(x, y, width, height);
  int32_t r[4];
  mapRect(x, y, width, height, r);
  if (mapping() && QxGLVirtualBarsVisible()) clampToInner(r[0], r[1], r[2], r[3]);
  QxDrv_glScissor(r[0], r[1], r[2], r[3]);
}

// GL clears regardless of the viewport, so on a letterboxed screen the scissor has to confine the
// clear to the inner area. The bars are painted anew first.
void QxGL_glClear(GLbitfield mask) {
  const QxGLVirtualState& v = g_virtual;
  const bool letterboxed = v.scaleX != QX_GL_VIRTUAL_SCALE_ONE || v.scaleY != QX_GL_VIRTUAL_SCALE_ONE;
  if (!letterboxed || !mapping() || framebufferObjectBound()) return QxDrv_glClear(mask);
  QxGLDrawLetterbox();
  // Read after QxGLDrawLetterbox, which may itself change the scissor; what it left is what gets
  // restored below.
  const GLboolean scissorWasOn = QxDrv_glIsEnabled(GL_SCISSOR_TEST);
  GLint box[4] = {};
  QxDrv_glGetIntegerv(GL_SCISSOR_BOX, box);
  int32_t inner[4];
  QxGLVirtualInnerArea(inner);
  QxDrv_glEnable(GL_SCISSOR_TEST);
  QxDrv_glScissor(inner[0], inner[1], inner[2], inner[3]);
  QxDrv_glClear(mask);
  if (!scissorWasOn) QxDrv_glDisable(GL_SCISSOR_TEST);
  QxDrv_glScissor(box[0], box[1], box[2], box[3]);
}

void QxGL_glLoadIdentity() {
  QxDrv_glLoadIdentity();
  if (rotatesProjection()) rotateProjection();
}

// A plain load would discard the rotation. Identity, rotation and then the multiplication give
// rotation times m, so vertices pass through the caller's projection first and are turned
// afterwards.
void QxGL_glLoadMatrixf(const GLfloat* m) {
  if (!rotatesProjection()) return QxDrv_glLoadMatrixf(m);
  QxDrv_glLoadIdentity();
  rotateProjection();
  QxDrv_glMultMatrixf(m);
}

// The same product as in QxGL_glLoadMatrixf; only the caller's matrix is fixed point, the rotation
// stays a float call.
void QxGL_glLoadMatrixx(const GLfixed* m) {
  if (!rotatesProjection()) return QxDrv_glLoadMatrixx(m);
  QxDrv_glLoadIdentity();
  rotateProjection();
  QxDrv_glMultMatrixx(m);
}

}  // extern "C"
