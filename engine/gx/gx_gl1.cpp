// The fixed-function draw path (GL ES 1): lists drawn batch by batch with matrix stacks and
// client arrays.
#include "gx/gx_gl1.h"

#include <algorithm>
#include <cstring>

#include "gl/gl_egl.h"
#include "graphics/material.h"
#include "graphics/texture.h"
#include "gx/gx_backend.h"
#include "gx/gx_render.h"
#include "qxcrt/zyr_api.h"

namespace {

QxGxGL1State g_gl1{};

constexpr GLfixed kOne = 0x10000;
constexpr GLfixed kHalf = 0x8000;
// Extensions by index of the GL layer's table.
constexpr int kMatrixPaletteExtension = 31;     // "GL_OES_matrix_palette"
constexpr int kTexCoordFormatsExtension = 48;   // "GL_ATI_extended_texture_coordinate_data_formats"
// The texture coordinate type that extension adds for 16-bit coordinates.
constexpr GLenum kTexCoordShortHint = 0x8C97;
// Palette entries the path fills at most.
constexpr int kMaxPaletteMatrices = 8;

bool screenSpace(int32_t kind) { return kind == QX_GX_KIND_SCREEN_SHORTS || kind == QX_GX_KIND_SCREEN_FLOATS; }
bool isLine(int32_t type) { return type == QX_GX_LINE_LIST || type == QX_GX_LINE_STRIP; }

// A value in 16.16 fixed point, held inside the type's range.
GLfixed fixedOf(double value) {
  const double scaled = value * 65536.0;
  if (scaled >= 2147483647.0) return 2147483647;
  if (scaled <= -2147483648.0) return static_cast<GLfixed>(-2147483647 - 1);
  return static_cast<GLfixed>(scaled);
}

// A colour byte in 16.16 (b * 256), the alpha given apart.
void colourOf(const uint8_t* c, GLfixed alpha, GLfixed* out) {
  out[0] = c[0] * 256;
  out[1] = c[1] * 256;
  out[2] = c[2] * 256;
  out[3] = alpha;
}
void colourOf(const QxGxColour& c, GLfixed alpha, GLfixed* out) {
  const uint8_t bytes[3] = {c.r, c.g, c.b};
  colourOf(bytes, alpha, out);
}

CQxGxStream wrapRaw(const void* data, uint16_t format) {
  CQxGxStream stream{};
  stream.format = format;
  stream.data = const_cast<void*>(data);
  return stream;
}

// A stream field as a stream: the object itself, or the raw array wrapped in scratch.
const CQxGxStream* streamOf(const void* data, bool object, uint16_t rawFormat, CQxGxStream& scratch) {
  if (!data) return nullptr;
  if (object) return static_cast<const CQxGxStream*>(data);
  scratch = wrapRaw(data, rawFormat);
  return &scratch;
}

uint16_t positionFormat(int32_t kind) {
  if (kind == QX_GX_KIND_SCREEN_SHORTS) return QX_STREAM_TWO_SHORTS;
  if (kind == QX_GX_KIND_SCREEN_FLOATS) return QX_STREAM_TWO_FLOATS;
  return QX_STREAM_THREE_FLOATS;
}

const CQxGxStream* normalsOf(const QxGxPrimBatch* b, CQxGxStream& scratch) {
  return streamOf(b->normals, b->streamBits & QX_GX_BATCH_NORMALS_OBJECT, QX_STREAM_THREE_FLOATS, scratch);
}

// ---- viewport, scissor, fog ----

void applyViewportAndScissor(const QxGxPrimBatch* b) {
  QxGxBackEndState& back = QxGxBack();
  const QxGxState& s = QxGx();
  if (!screenSpace(b->primKind)) {
    if (back.viewportSwitched) {
      QxGxApplyViewport();
      back.viewportSwitched = false;
    }
    glDisable(GL_SCISSOR_TEST);
    return;
  }
  if (!back.viewportSwitched && (s.viewportWidth != s.width || s.viewportHeight != s.height)) {
    glViewport(0, 0, s.surfaceWidth, s.surfaceHeight);
    back.viewportSwitched = true;
  }
  if (b->clipX == 0 && b->clipY == 0 && b->clipW == s.surfaceWidth && b->clipH == s.surfaceHeight) {
    glDisable(GL_SCISSOR_TEST);
  } else {
    glEnable(GL_SCISSOR_TEST);
    const GLint y = (s.flags2 & 0x200) ? b->clipY : s.surfaceHeight - b->clipY - b->clipH;
    glScissor(b->clipX, y, b->clipW, b->clipH);
  }
}

void applyFog(const QxGxPrimBatch* b) {
  const bool wanted = (b->stateFlags & QX_GX_FOG) && !screenSpace(b->primKind) &&
                      !(b->material->flags & QX_MATERIAL_NO_FOG);
  if (!wanted) {
    glDisable(GL_FOG);
    return;
  }
  if (!g_gl1.fogSet) {
    // Once a list: the range and colour stay in GL for every fogged batch after it.
    const QxGxState& s = QxGx();
    glFogx(GL_FOG_START, fixedOf(s.fogNear));
    glFogx(GL_FOG_END, fixedOf(s.fogFar));
    GLfixed colour[4];
    colourOf(s.fogColour, 0, colour);
    glFogxv(GL_FOG_COLOR, colour);
    g_gl1.fogSet = true;
  }
  glEnable(GL_FOG);
}

// ---- skinning ----

bool paletteAvailable() { return QxGLIsExtensionAvailable(kMatrixPaletteExtension); }

template <typename F>
F paletteEntry(int function) {
  return reinterpret_cast<F>(QxGLExtensionEntry(kMatrixPaletteExtension, function));
}

bool skinned(const QxGxPrimBatch* b) { return b->skinMatrices && b->skinMatrixCount > 0; }

// One palette matrix per bone (up to the palette's size): the model-view followed by the bone's
// matrix, so that each bone's vertices land where the programmable path puts them.
bool loadPalette(const QxGxPrimBatch* b) {
  auto current = paletteEntry<void (*)(GLuint)>(0);
  auto fromModelView = paletteEntry<void (*)()>(1);
  if (!current || !fromModelView) return false;
  GLint available = 0;
  glGetIntegerv(GL_MAX_PALETTE_MATRICES_OES, &available);
  int count = std::min<int>(b->skinMatrixCount, kMaxPaletteMatrices);
  if (available > 0) count = std::min<int>(count, available);
  glMatrixMode(GL_MATRIX_PALETTE_OES);
  for (int i = 0; i < count; ++i) {
    // Stored as rows of the column-vector form: GL takes the transpose.
    const float* bone = b->skinMatrices + 16 * i;
    float m[16];
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) m[c * 4 + r] = bone[r * 4 + c];
    current(static_cast<GLuint>(i));
    fromModelView();
    glMultMatrixf(m);
  }
  return true;
}

bool bindPaletteArrays(const QxGxPrimBatch* b) {
  const auto* weights = static_cast<const CQxGxStream*>(b->skinStreams[0]);
  const auto* indices = static_cast<const CQxGxStream*>(b->skinStreams[1]);
  auto indexPointer = paletteEntry<void (*)(GLint, GLenum, GLsizei, const void*)>(2);
  auto weightPointer = paletteEntry<void (*)(GLint, GLenum, GLsizei, const void*)>(3);
  if (!weights || !indices || !indexPointer || !weightPointer) return false;
  glMatrixMode(GL_MATRIX_PALETTE_OES);
  glEnable(GL_MATRIX_PALETTE_OES);
  glEnableClientState(GL_MATRIX_INDEX_ARRAY_OES);
  glEnableClientState(GL_WEIGHT_ARRAY_OES);
  indices->BindPointer(indexPointer);
  weights->BindPointer(weightPointer);
  return true;
}

void unbindPalette() {
  glDisableClientState(GL_MATRIX_INDEX_ARRAY_OES);
  glDisableClientState(GL_WEIGHT_ARRAY_OES);
  glDisable(GL_MATRIX_PALETTE_OES);
  glMatrixMode(GL_MODELVIEW);
}

// ---- texture coordinates ----

bool floatCoordinates(const CQxGxStream* stream) { return !stream || stream->ElementType() == 6; }

// The record of a stage with the batch's UV offset on top, loaded when either changed.
void applyTexMatrix(int stage, const float* offset, bool floats) {
  QxGxTexMatrix& t = QxGxRender().texMatrices[stage];
  if (!t.changed && g_gl1.texMatrixLoaded[stage] && g_gl1.texFloats[stage] == floats &&
      g_gl1.texOffset[stage][0] == offset[0] && g_gl1.texOffset[stage][1] == offset[1])
    return;
  float m[16];
  std::memcpy(m, t.m, sizeof m);
  if (QxGxRender().texCoordFormats && floats) {
    // The record is scaled for 16-bit coordinates taken as they are; float coordinates carry the
    // 1/4096 unit of the UV scale themselves.
    for (int i : {0, 5, 10}) m[i] /= 4096.0f;
  }
  m[12] = offset[0];
  m[13] = offset[1];
  glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(stage));
  glMatrixMode(GL_TEXTURE);
  glLoadMatrixf(m);
  t.changed = false;
  g_gl1.texMatrixLoaded[stage] = true;
  g_gl1.texFloats[stage] = floats;
  g_gl1.texOffset[stage][0] = offset[0];
  g_gl1.texOffset[stage][1] = offset[1];
}

void bindTexCoords(int stage, const CQxGxStream* uv, bool textured, int32_t vertexCount) {
  glClientActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(stage));
  if (uv) {
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    GLenum hint = 0;
    if (uv->ElementType() == GL_SHORT - 0x1400)
      hint = QxGLIsExtensionAvailable(kTexCoordFormatsExtension) ? kTexCoordShortHint : GL_SHORT;
    uv->BindPointer(glTexCoordPointer, hint);
    return;
  }
  if (textured && vertexCount > 0) {
    // A textured draw without coordinates samples the texture's first texel everywhere.
    const size_t bytes = static_cast<size_t>(vertexCount) * 2 * sizeof(int16_t);
    if (void* zeros = QxGxDataCacheAlloc(bytes)) {
      std::memset(zeros, 0, bytes);
      glEnableClientState(GL_TEXTURE_COORD_ARRAY);
      glTexCoordPointer(2, GL_SHORT, 0, zeros);
      return;
    }
  }
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
}

GLenum modeOf(int32_t type) {
  switch (type) {
    case QX_GX_TRIANGLE_LIST: return GL_TRIANGLES;
    case QX_GX_TRIANGLE_STRIP: return GL_TRIANGLE_STRIP;
    case QX_GX_TRIANGLE_FAN: return GL_TRIANGLE_FAN;
    case QX_GX_LINE_LIST: return GL_LINES;
    case QX_GX_LINE_STRIP: return GL_LINE_STRIP;
    default: return 0;
  }
}

// ---- one batch ----

void drawBatch(QxGxPrimBatch* b, const QxGxPrimBatch* previous) {
  QxGxState& s = QxGx();
  CQxMaterial* m = b->material;
  if (!m) return;
  if (!previous || previous->material != m) s.hooks.applyMaterial(m);
  applyViewportAndScissor(b);
  applyFog(b);
  glEnableClientState(GL_VERTEX_ARRAY);

  // The palette only where GL has it; elsewhere the positions were skinned before they came.
  bool palette = false;
  if (skinned(b)) {
    palette = paletteAvailable();
    if (!palette && !g_gl1.paletteSkipReported) {
      g_gl1.paletteSkipReported = true;
      qxcrt::printf("Gx: GL ES 1 without a matrix palette: skinned draws use the positions they were given\n");
    }
  }

  QxGxGL1BuildProjection(b);
  QxGxGL1LoadModelView(b);
  if (palette) palette = loadPalette(b);

  if (m->flags & QX_MATERIAL_UNLIT) b->stateFlags &= ~QX_GX_LIGHTING_BITS;
  const uint32_t lights = b->stateFlags & QX_GX_LIGHTING_BITS;

  CQxGxStream normalScratch;
  const CQxGxStream* normals = normalsOf(b, normalScratch);
  if (normals && (lights & (QX_GX_LIGHT_DIFFUSE | QX_GX_LIGHT_SPECULAR))) {
    glEnableClientState(GL_NORMAL_ARRAY);
    normals->BindPointer(glNormalPointer);
  } else {
    glDisableClientState(GL_NORMAL_ARRAY);
  }

  // Vertex colours are drawn whether or not the material is lit, as the programmable path draws
  // them; an unlit material only keeps them from feeding the lighting.
  CQxGxStream colourScratch;
  const CQxGxStream* colours =
      streamOf(b->colours, b->streamBits & QX_GX_BATCH_COLOURS_OBJECT, QX_STREAM_FOUR_BYTES, colourScratch);
  if (!colours) {
    glDisable(GL_COLOR_MATERIAL);
    glDisableClientState(GL_COLOR_ARRAY);
    glColor4x(kOne, kOne, kOne, m->BlendMode() == 1 ? kHalf : kOne);
  } else {
    if (m->flags & QX_MATERIAL_UNLIT)
      glDisable(GL_COLOR_MATERIAL);
    else
      glEnable(GL_COLOR_MATERIAL);
    glEnableClientState(GL_COLOR_ARRAY);
    colours->BindPointer(glColorPointer);
  }

  g_gl1.lighting = b;
  s.hooks.applyLighting();
  g_gl1.lighting = nullptr;

  // Normal-mapped materials had their stages swapped by the material hook: the coordinates follow.
  const void* uv[2] = {b->uvStreams[0], b->uvStreams[1]};
  bool uvObject[2] = {(b->streamBits & QX_GX_BATCH_UV0_OBJECT) != 0, (b->streamBits & QX_GX_BATCH_UV1_OBJECT) != 0};
  CQxTexture* textures[2] = {m->textures[0], m->textures[1]};
  if (m->IsNormalMapped() && QxGxHasTexCombine() && !m->shader) {
    std::swap(uv[0], uv[1]);
    std::swap(uvObject[0], uvObject[1]);
    std::swap(textures[0], textures[1]);
  }
  if (m->ShadeMode() == 7) textures[1] = nullptr;
  if (!textures[0]) textures[1] = nullptr;
  const int stages = s.numTextureUnits >= 2 ? 2 : 1;
  CQxGxStream uvScratch[2];
  const CQxGxStream* uvStreams[2] = {nullptr, nullptr};
  for (int stage = 0; stage < stages; ++stage) {
    uvStreams[stage] = streamOf(uv[stage], uvObject[stage], QX_STREAM_TWO_FLOATS, uvScratch[stage]);
    applyTexMatrix(stage, b->uvOffset[stage], floatCoordinates(uvStreams[stage]));
  }
  glActiveTexture(GL_TEXTURE0);
  for (int stage = 0; stage < stages; ++stage)
    bindTexCoords(stage, uvStreams[stage], textures[stage] != nullptr, b->vertexCount);
  if (stages > 1) glClientActiveTexture(GL_TEXTURE0);

  QxGxSetBatchDepthRange(b);
  if (palette) palette = bindPaletteArrays(b);

  if (const GLenum mode = modeOf(b->primType)) QxGxDrawBatchElements(b, mode);
  if (palette || skinned(b)) {
    if (paletteAvailable()) unbindPalette();
  }
  if (!screenSpace(b->primKind) && (b->depth >= 0 || b->depthOffset != 0)) QxGxDepthRange(0.0f, 1.0f);
}

}  // namespace

QxGxGL1State& QxGxGL1() { return g_gl1; }
void QxGxGL1Reset() { g_gl1 = QxGxGL1State{}; }

void QxGxGL1FlushHook() {
  QxGxBackEndState& back = QxGxBack();
  std::memset(back.attribPointers, 0, sizeof back.attribPointers);
  std::memset(back.attribBuffers, 0, sizeof back.attribBuffers);
  QxGxGLFlush();
}

void QxGxGL1BeginFlush() {
  glDisable(GL_FOG);
  QxGxApplyFixedProjection();
  if (QxGx().numTextureUnits >= 2) {
    glClientActiveTexture(GL_TEXTURE1);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  }
  glClientActiveTexture(GL_TEXTURE0);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  // Other GL users between flushes (the movie player, the texture pages) may have loaded texture
  // matrices of their own.
  g_gl1.texMatrixLoaded[0] = g_gl1.texMatrixLoaded[1] = false;
}

bool QxGxGL1DrawList(QxListNode* list) {
  g_gl1.fogSet = false;
  // The projection stack was left by the previous list or the flush's start: build it anew.
  QxGxBack().projectionValid = false;
  const bool drew = QxGxDrawBatches(list, drawBatch);
  glDisable(GL_FOG);
  glMatrixMode(GL_MODELVIEW);
  return drew;
}

void QxGxGL1BuildProjection(const QxGxPrimBatch* b) {
  if (!QxGxProjectionInputsChanged(b)) return;
  const QxGxState& s = QxGx();
  const uint32_t ortho = b->stateFlags & QX_GX_ORTHOGRAPHIC;
  const float t[3] = {b->modelView.tx, b->modelView.ty, b->modelView.tz};
  const bool flipY = s.flags2 & 0x200;
  const GLfixed rotation = fixedOf(90.0 * s.orientation);
  if (screenSpace(b->primKind)) {
    // The screen in position units: 2^(3 - sub-pixel value) of them to a pixel.
    const int shift = 3 - static_cast<int>(b->subPixel);
    auto units = [shift](int32_t pixels) {
      return shift >= 0 ? static_cast<double>(pixels) * (1 << shift) : static_cast<double>(pixels) / (1 << -shift);
    };
    const bool odd = s.orientation & 1;
    const double A = units(odd ? s.height : s.width), B = units(odd ? s.width : s.height);
    const double depth = static_cast<double>(static_cast<int64_t>(s.farZ));
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrthox(0, fixedOf(A), fixedOf(B), 0, 0, fixedOf(depth));
    glTranslatex(fixedOf(A / 2), fixedOf(B / 2), 0);
    glRotatex(rotation, 0, 0, kOne);
    glScalex(kOne, flipY ? -kOne : kOne, kOne);
    glTranslatef(t[0], t[1], 0.0f);
    if (odd) glTranslatex(fixedOf((A - B) / 2), fixedOf((B - A) / 2), 0);
    glTranslatex(fixedOf(-A / 2), fixedOf(-B / 2), 0);
    return;
  }
  if (ortho) {
    const double left = b->orthoRect[0], right = left + b->orthoRect[2];
    const double bottom = -static_cast<double>(b->orthoRect[1] + b->orthoRect[3]), top = -static_cast<double>(b->orthoRect[1]);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrthox(fixedOf(left), fixedOf(right), fixedOf(bottom), fixedOf(top), fixedOf(s.nearZ), fixedOf(s.farZ));
    glRotatex(rotation, 0, 0, kOne);
    glScalex(kOne, flipY ? -kOne : kOne, kOne);
    return;
  }
  QxGxApplyFixedProjection();
}

void QxGxGL1LoadModelView(const QxGxPrimBatch* b) {
  glMatrixMode(GL_MODELVIEW);
  switch (b->primKind) {
    case QX_GX_KIND_WORLD:
    case QX_GX_KIND_MODEL: {
      // The engine's rows (images of the axes) are GL's columns; view space has y down and z
      // into the screen, GL's eye space y up and z out of it.
      const CQxMat& w = b->modelView;
      float m[16];
      for (int r = 0; r < 3; ++r) {
        m[r * 4 + 0] = w.m[r * 3 + 0];
        m[r * 4 + 1] = -w.m[r * 3 + 1];
        m[r * 4 + 2] = -w.m[r * 3 + 2];
        m[r * 4 + 3] = 0.0f;
      }
      m[12] = w.tx;
      m[13] = -w.ty;
      m[14] = -w.tz;
      m[15] = 1.0f;
      glLoadMatrixf(m);
      break;
    }
    case QX_GX_KIND_VIEW: {
      const float m[16] = {1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, 0, b->modelView.tx, -b->modelView.ty, -b->modelView.tz, 1};
      glLoadMatrixf(m);
      break;
    }
    case 4: {
      // View space in 16.16 fixed point.
      const GLfixed m[16] = {kOne, 0, 0, 0, 0, -kOne, 0, 0, 0, 0, -kOne, 0,
                             fixedOf(b->modelView.tx), fixedOf(-b->modelView.ty), fixedOf(-b->modelView.tz), kOne};
      glLoadMatrixx(m);
      break;
    }
    default:
      glLoadIdentity();
      // Lines on whole pixels would fall between two pixel rows: half a pixel puts them on one.
      if (isLine(b->primType)) glTranslatex(kHalf, kHalf, 0);
      break;
  }
  CQxGxStream scratch;
  const CQxGxStream* positions =
      streamOf(b->positions, b->streamBits & QX_GX_BATCH_POSITIONS_OBJECT, positionFormat(b->primKind), scratch);
  if (positions) positions->BindPointer(glVertexPointer);
}

void QxGxGL1ApplyLighting(const QxGxPrimBatch* b) {
  const CQxMaterial* m = b->material;
  if (!m) return;
  const bool halfAlpha = m->BlendMode() == 1;
  const GLfixed alpha = halfAlpha ? kHalf : kOne;
  if (m->flags & QX_MATERIAL_UNLIT) {
    glColor4x(kOne, kOne, kOne, alpha);
    glDisable(GL_LIGHTING);
    return;
  }
  const uint32_t lights = b->stateFlags & QX_GX_LIGHTING_BITS;
  if (!lights) {
    // No light at all: the material's ambient colour is the colour.
    const QxGxColour& c = b->matAmbient;
    const int a = halfAlpha ? c.a / 2 : c.a;
    glColor4x(c.r * 65536 / 255, c.g * 65536 / 255, c.b * 65536 / 255, a * 65536 / 255);
    glDisable(GL_LIGHTING);
    return;
  }
  glEnable(GL_LIGHTING);
  glEnable(GL_LIGHT0);
  GLfixed v[4];
  if (lights & QX_GX_LIGHT_EMISSIVE) {
    colourOf(b->matEmissive, b->matEmissive.a * 256, v);
  } else {
    v[0] = v[1] = v[2] = 0;
    v[3] = kOne;
  }
  glMaterialxv(GL_FRONT_AND_BACK, GL_EMISSION, v);
  if (lights & QX_GX_LIGHT_AMBIENT) {
    colourOf(b->lightAmbient, kOne, v);
  } else {
    v[0] = v[1] = v[2] = v[3] = kOne;
  }
  glLightxv(GL_LIGHT0, GL_AMBIENT, v);
  colourOf(b->matAmbient, b->matAmbient.a * 256, v);
  glMaterialxv(GL_FRONT_AND_BACK, GL_AMBIENT, v);
  GLfixed diffuseAlpha = halfAlpha ? kHalf : b->matAmbient.a * 256;
  if (!halfAlpha && (lights & QX_GX_LIGHT_EMISSIVE)) diffuseAlpha += b->matEmissive.a * 256;
  if (lights & QX_GX_LIGHT_DIFFUSE) {
    colourOf(b->matDiffuse, diffuseAlpha, v);
  } else {
    v[0] = v[1] = v[2] = 0;
    v[3] = diffuseAlpha;
  }
  glMaterialxv(GL_FRONT_AND_BACK, GL_DIFFUSE, v);

  CQxGxStream scratch;
  if ((lights & (QX_GX_LIGHT_DIFFUSE | QX_GX_LIGHT_SPECULAR)) && normalsOf(b, scratch)) {
    glEnable(GL_LIGHT1);
    colourOf(b->lightDiffuse, kOne, v);
    glLightxv(GL_LIGHT1, GL_DIFFUSE, v);
    // GL turns the position by the model-view loaded for the batch: a world direction suits
    // world positions, other kinds take it into model space first.
    float d[3] = {-b->lightDirection[0], -b->lightDirection[1], -b->lightDirection[2]};
    if (b->primKind != QX_GX_KIND_WORLD) {
      const float* r = b->modelMatrix.m;
      const float in[3] = {d[0], d[1], d[2]};
      for (int i = 0; i < 3; ++i) d[i] = in[0] * r[i * 3] + in[1] * r[i * 3 + 1] + in[2] * r[i * 3 + 2];
    }
    const float position[4] = {d[0], d[1], d[2], 0.0f};
    glLightfv(GL_LIGHT1, GL_POSITION, position);
    glEnable(GL_NORMALIZE);
  } else {
    glDisable(GL_LIGHT1);
  }
  if (lights & QX_GX_LIGHT_SPECULAR) {
    colourOf(b->lightSpecular, kOne, v);
    glLightxv(GL_LIGHT1, GL_SPECULAR, v);
    colourOf(m->colSpecular, kOne, v);
    glMaterialxv(GL_FRONT_AND_BACK, GL_SPECULAR, v);
    // GL takes no exponent above 128 (it would refuse the call and keep the last one).
    glMaterialx(GL_FRONT_AND_BACK, GL_SHININESS, std::min<int>(m->colSpecular[3], 128) * kOne);
  } else {
    const GLfixed none[4] = {0, 0, 0, kOne};
    glLightxv(GL_LIGHT1, GL_SPECULAR, none);
    glMaterialxv(GL_FRONT_AND_BACK, GL_SPECULAR, none);
    glMaterialx(GL_FRONT_AND_BACK, GL_SHININESS, 0);
  }
}

void QxGxGL1LightingHook() {
  if (g_gl1.lighting && QxGx().glApi == 1) QxGxGL1ApplyLighting(g_gl1.lighting);
}
