// GL render state set-up around the back end's drawing.
#include "gx/gx_render.h"

#include <cstring>

#include "gl/gl_egl.h"
#include "graphics/material.h"
#include "gx/gx_stream.h"
#include "qxcrt/zyr_api.h"

namespace {

// Puts GL into the state the back end's batches start from and adjusts it around batches and
// flushes, choosing fixed-point or float calls by fixedFunction(). QxGxSetDefaultGLState has to
// run first, because it fills the texture-unit count, the texture coordinate format and the
// default framebuffer. Texture matrices are edited in g_render and reach GL when
// QxGxApplyTexMatrix finds them marked changed. The viewport, projection and depth range are
// worked out from the module's state at each call.
QxGxRenderState g_render{};

// One in the 16.16 format of the GLfixed calls; 0.5 becomes 32768.
constexpr GLfixed kOne = 65536;
// The fixed-function colours start black with an alpha of 255/256.
constexpr GLfixed kBlack[4] = {0, 0, 0, 255 * 256};

bool fixedFunction() { return QxGx().glApi == 1; }

bool hasExtension(const char* name) {
  for (int i = 0; i < QX_GL_EXTENSION_COUNT; ++i)
    if (std::strcmp(kQxGLExtensionNames[i], name) == 0) return QxGLIsExtensionAvailable(i);
  return false;
}

// Clearing the record leaves uvScale at 0, 0, so a following QxGxSetTexMatrixScale(1, 1) is not
// taken for "no change". Without float formats the diagonal turns a coordinate of 4096 into 1.0.
void resetTexMatrix(QxGxTexMatrix& t) {
  std::memset(&t, 0, sizeof(t));
  const float diagonal = g_render.texCoordFormats ? 1.0f : 1.0f / 4096.0f;
  t.m[0] = t.m[5] = t.m[10] = diagonal;
  t.m[15] = 1.0f;
  t.changed = true;
}

void fixedFunctionDefaults() {
  glShadeModel(GL_SMOOTH);
  glDisable(GL_ALPHA_TEST);
  glMatrixMode(GL_TEXTURE);
  glLoadIdentity();
  glDisable(GL_FOG);
  glFogx(GL_FOG_MODE, GL_LINEAR);
  glDisable(GL_LIGHTING);
  glColor4x(kOne, kOne, kOne, kOne);
  QxGxResetTexMatrices();
  const uint32_t units = QxGx().numTextureUnits < 4 ? QxGx().numTextureUnits : 4;
  for (uint32_t unit = 0; unit < units; ++unit) {
    glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(GL_TEXTURE_2D, 0);
    glTexEnvx(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  }
  // The loop leaves the last unit active; later calls that name no unit expect unit 0.
  glActiveTexture(GL_TEXTURE0);
  glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_FASTEST);
  glDisable(GL_FOG);
  glFogx(GL_FOG_MODE, GL_LINEAR);
  glDisable(GL_LIGHTING);
  glLightModelxv(GL_LIGHT_MODEL_AMBIENT, kBlack);
  for (GLenum colour : {GL_EMISSION, GL_AMBIENT, GL_DIFFUSE, GL_SPECULAR})
    glMaterialxv(GL_FRONT_AND_BACK, colour, kBlack);
  for (GLenum colour : {GL_AMBIENT, GL_DIFFUSE, GL_SPECULAR}) glLightxv(GL_LIGHT0, colour, kBlack);
  glLightModelx(GL_LIGHT_MODEL_TWO_SIDE, 0);
}

void clearDepthTo(float value) {
  if (fixedFunction())
    glClearDepthx(static_cast<GLfixed>(value * kOne));
  else
    glClearDepthf(value);
}

}  // namespace

QxGxRenderState& QxGxRender() { return g_render; }

void QxGxSetDefaultGLState() {
  QxGxState& s = QxGx();
  GLint value = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &value);
  GLint units = 0;
  glGetIntegerv(fixedFunction() ? GL_MAX_TEXTURE_UNITS : GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &units);
  int32_t stages = 0;
  // A zero result means the setting exists; it then replaces the count GL gave, and a negative
  // value ends up as 0 units.
  if (zyrConfigGetInt("GX", "MaxTextureStages", &stages) == 0) units = stages;
  s.numTextureUnits = units > 0 ? static_cast<uint32_t>(units) : 0;
  // Has to be known before fixedFunctionDefaults, whose matrix reset picks its scale from it.
  g_render.texCoordFormats = hasExtension("GL_ATI_extended_texture_coordinate_data_formats");

  glDisable(GL_CULL_FACE);
  glCullFace(GL_BACK);
  glEnable(GL_DEPTH_TEST);
  glFrontFace(GL_CCW);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glDepthMask(GL_TRUE);
  glDisable(GL_BLEND);
  if (fixedFunction()) fixedFunctionDefaults();
  glDisable(GL_DITHER);

  // A fixed-point depth buffer keeps the usual direction; otherwise depth runs from 0 at the far
  // end, which keeps more of a float buffer's precision in the distance.
  const bool fifo = s.flags & QX_GX_DRAW_PRIORITY_FIFO;
  if (s.caps & QX_GX_CAP_DEPTH_FIXED_POINT) {
    clearDepthTo(1.0f);
  } else {
    clearDepthTo(0.0f);
    // With equal depths GL_GREATER keeps what was drawn first, while GL_GEQUAL lets the later draw
    // win.
    s.depthFunc = fifo ? GL_GREATER : GL_GEQUAL;
  }
  glDepthFunc(s.depthFunc);

  if (!fixedFunction()) {
    glGetIntegerv(GL_MAX_VERTEX_ATTRIBS, &value);
    s.maxVertexAttribs = value > 0 ? static_cast<uint32_t>(value) : 0;
  }
  // GL ES 1 knows the framebuffer binding only through the extension, so it is not queried without
  // it.
  if (!fixedFunction() || QxGLIsExtensionAvailable(QX_GL_EXT_FRAMEBUFFER_OBJECT)) {
    GLint framebuffer = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
    g_render.defaultFramebuffer = framebuffer;
  }
}

// ---- fixed-function texture matrices ----

void QxGxResetTexMatrices() {
  for (QxGxTexMatrix& t : g_render.texMatrices) resetTexMatrix(t);
}

void QxGxSetTexMatrixScale(int32_t stage, float u, float v) {
  if (stage < 0 || stage > 1) return;
  QxGxTexMatrix& t = g_render.texMatrices[stage];
  if (t.uvScale[0] == u && t.uvScale[1] == v) return;
  t.uvScale[0] = u;
  t.uvScale[1] = v;
  const float scale = g_render.texCoordFormats ? 1.0f : 1.0f / 4096.0f;
  // Only the two scale cells change. Without float formats a u of 0.5 gives 0.5 / 4096, so
  // coordinate 4096 lands on 0.5.
  t.m[0] = u * scale;
  t.m[5] = v * scale;
  t.changed = true;
}

void QxGxApplyTexMatrix(int32_t stage) {
  if (stage < 0 || stage > 1) return;
  QxGxTexMatrix& t = g_render.texMatrices[stage];
  if (!t.changed) return;
  glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(stage));
  glMatrixMode(GL_TEXTURE);
  glLoadMatrixf(t.m);
  t.changed = false;
}

// ---- per batch ----

void QxGxDepthRange(float nearValue, float farValue) {
  if (fixedFunction())
    glDepthRangex(static_cast<GLfixed>(nearValue * kOne), static_cast<GLfixed>(farValue * kOne));
  else
    glDepthRangef(nearValue, farValue);
}

// Gives a batch with a positive depth one window depth by setting both ends of the range to it.
// With near 1 and far 3, z = 1 gives 0, z = 2 gives 0.75 and z = 3 gives 1.
void QxGxSetBatchDepthRange(const QxGxPrimBatch* batch) {
  if (!batch || batch->primKind == QX_GX_KIND_SCREEN_SHORTS || batch->primKind == QX_GX_KIND_SCREEN_FLOATS) return;
  const QxGxState& s = QxGx();
  const float n = s.nearZ, f = s.farZ;
  const float z = batch->depth;
  // Equal planes would divide by zero below.
  if (f == n) return;
  if (z > 0) {
    // The window depth of a point at distance z.
    const float d = ((f + n) / (f - n) - (2.0f * f * n / (f - n)) / z + 1.0f) / 2.0f;
    if (d <= -1.0f) return;
    QxGxDepthRange(d, d);
  } else if (z == 0) {
    QxGxDepthRange(0.0f, 0.0f);
  } else if (batch->depthOffset != 0) {
    // The offset takes a slice off one end of the range. With far - near = 100, an offset of 2
    // gives 0.08 to 1 and an offset of -2 gives 0 to 0.92.
    const float l = 4.0f * batch->depthOffset / (f - n);
    QxGxDepthRange(l > 0 ? l : 0.0f, l > 0 ? 1.0f : l + 1.0f);
  }
}

void QxGxEndFlush() {
  QxGxDepthRange(0.0f, 1.0f);
  glDisable(GL_SCISSOR_TEST);
  glBindTexture(GL_TEXTURE_2D, 0);
  // The materials' record of bound textures no longer holds.
  QxGxForgetBoundStages();
  const QxGxBackEnd* backEnd = QxGxGetBackEnd();
  // Text comes after the resets above, so the last batch's depth range and scissor do not apply to
  // it.
  if (backEnd && backEnd->drawTextStrings && QxGx().hardware) backEnd->drawTextStrings();
  QxGxEndBatch();
}

// The view centre is held in eighths of a pixel: a centre of 1280 with a width of 320 gives left =
// 160 - 160 = 0. GL counts y from the bottom, hence H - top - h in the unrotated case;
// orientations 1 and 3 swap width and height.
void QxGxApplyViewport() {
  const QxGxState& s = QxGx();
  const int32_t w = s.viewportWidth, h = s.viewportHeight;
  const int32_t left = s.viewCentreX / 8 - w / 2, top = s.viewCentreY / 8 - h / 2;
  const int32_t W = s.surfaceWidth, H = s.surfaceHeight;
  switch (s.orientation) {
    case 1: glViewport(W - top - h, H - left - w, h, w); break;
    case 2: glViewport(W - left - w, top, w, h); break;
    case 3: glViewport(top, left, h, w); break;
    default: glViewport(left, H - top - h, w, h); break;
  }
}

void QxGxApplyFixedProjection() {
  const QxGxState& s = QxGx();
  if (!fixedFunction() || s.perspMul == 0) return;
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glRotatef(-90.0f * static_cast<float>(s.orientation), 0, 0, 1);
  glScalef(1.0f, (s.flags2 & 0x200) ? -1.0f : 1.0f, 1.0f);
  // Half the view's width at the near plane: near 4, width 320 and perspMul 320 give 4 * 160 / 320
  // = 2. The early return keeps perspMul from being zero here.
  const float a = s.nearZ * (static_cast<float>(s.viewportWidth) / 2) / s.perspMul;
  const float b = s.nearZ * (static_cast<float>(s.viewportHeight) / 2) / s.perspMul;
  glFrustumf(-a, a, -b, b, s.nearZ, s.farZ);
}

void QxGxRequestClear(uint32_t mask) {
  QxGx().clearMask |= mask;
  QxGx().dirty = 1;
}

void QxGxClearBuffers(uint32_t flags) {
  if (QxGxStatePtr && QxGx().hooks.clear) QxGx().hooks.clear(flags);
}

void QxGxClearByDrawing() {
  QxGxState& s = QxGx();
  const uint32_t flags = s.flags;
  CQxMaterial* previous = s.currentMaterial;
  CQxMaterial* locked = s.lockedMaterial;
  // Keeps lighting out of the rectangle's colour; the saved flags return at the end.
  s.flags &= ~QX_GX_LIGHTING_BITS;
  CQxMaterial* m = QxGxAllocMaterial();
  if (m) {
    for (CQxTexture*& t : m->textures) t = nullptr;
    m->shader = nullptr;
    const uint8_t black[4] = {0, 0, 0, 255};
    std::memcpy(m->colAmbient, black, 4);
    // A locked material would keep the rectangle from being black.
    s.lockedMaterial = nullptr;
    QxGxSetMaterial(m);
    QxGxDrawRectScreenSpace(0, 0, static_cast<int16_t>(s.width), static_cast<int16_t>(s.height));
    QxGxDrawPending();
  }
  // Cleared again because a failed allocation skips the clear above, and a lock would keep the
  // previous material from being set. The lock itself goes back last.
  s.lockedMaterial = nullptr;
  QxGxSetMaterial(previous);
  s.lockedMaterial = locked;
  s.flags = flags;
}
