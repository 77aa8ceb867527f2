// Per-batch program work: choosing the program, the batch's projection and the upload of the
// standard uniforms against their shadow copies.
#include <cmath>
#include <cstring>

#include "graphics/material.h"
#include "graphics/texture.h"
#include "gx/gx_backend.h"
#include "gx/gx_program.h"
#include "qxcrt/zyr_api.h"

namespace {

// Uniform table places the upload treats by kind.
enum : int {
  // The values index the uniforms and shadows of QxGxProgramInfo, so they must keep step with that
  // table. Where a name is followed by a gap of four, as after kSampler0 or kUVScale, the places
  // belong to texture stages 0 to 3.
  kPMV = 0, kMV = 1, kMVRot = 2, kModelRot = 3, kModelPos = 4, kCamPos = 5, kSampler0 = 6, kAlphaTest = 10,
  kMaterialAmbient = 11, kAmbient = 12, kEmissive = 13, kDiffuse = 14, kDiffuseDir = 15, kMaterialDiffuse = 16,
  kSpecular = 17, kHalfVec = 18, kMaterialSpecular = 19, kFogNear = 20, kFogRange = 21, kFogColour = 22,
  kSkinMats = 23, kUVOffset = 24, kUVScale = 25, kTextureSize = 29, kOOTextureSize = 33, kDisplaySize = 37,
  kDeviceSize = 38, kRotScale = 39, kPipelineConfig = 40, kEyePos = 41
};

// The largest finite float, used as the end of the fog when a draw has none.
constexpr float kNoFogRange = 3.4028235e38f;
// Texture UV scales are fixed-point with 4096 as one.
constexpr float kUVUnit = 1.0f / 4096.0f;
// The longest value valueOf can write and so the size of the buffer it fills. It must be at least
// 32, since a draw without skinning still gets two identity matrices.
constexpr int kSkinFloats = QX_GX_MAX_SKIN_MATRICES * 16;

using Mat4 = float[16];

// Row-vector layout: the translation goes into the last row, and the last column is 0, 0, 0, 1.
void toMat4(const CQxMat& m, float* out) {
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) out[r * 4 + c] = m.m[r * 3 + c];
    out[r * 4 + 3] = 0.0f;
  }
  out[12] = m.tx;
  out[13] = m.ty;
  out[14] = m.tz;
  out[15] = 1.0f;
}

// With row vectors, a is applied first and b second. out must be neither input, as it is written
// while both are still read.
void multiply4(const float* a, const float* b, float* out) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      float sum = 0.0f;
      for (int k = 0; k < 4; ++k) sum += a[r * 4 + k] * b[k * 4 + c];
      out[r * 4 + c] = sum;
    }
}

void multiply3(const float* a, const float* b, float* out) {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) out[r * 3 + c] = a[r * 3] * b[c] + a[r * 3 + 1] * b[3 + c] + a[r * 3 + 2] * b[6 + c];
}

// out must not be a or b, since its first components are written before the last ones are
// computed.
void cross(const float* a, const float* b, float* out) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}

void normalise(float* v) {
  const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  // A zero vector is left as it is, which avoids a division by zero.
  if (length > 0.0f)
    for (int i = 0; i < 3; ++i) v[i] /= length;
}

float dot3(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Third row normalised, second = normalise(third x first), first = second x third.
void orthonormalise(const float* in, float* out) {
  // The second input row is ignored, and the first only sets the plane. The final cross product
  // needs no normalising, as both of its inputs are perpendicular unit vectors. Scale and skew are
  // removed, and a mirrored matrix comes out as a plain rotation.
  std::memcpy(out, in, 9 * sizeof(float));
  normalise(out + 6);
  cross(out + 6, out, out + 3);
  normalise(out + 3);
  cross(out + 3, out + 6, out);
}

// v times the transpose of a rotation: each component is v against one row.
void timesTranspose(const float* v, const float* rotation, float* out) {
  // The copy lets v and out be the same array, as the half vector case uses it.
  const float in[3] = {v[0], v[1], v[2]};
  for (int c = 0; c < 3; ++c) out[c] = dot3(in, rotation + c * 3);
}

void rotationOf(int32_t orientation, float* r) {
  // The orientation counts quarter turns: 1 gives the rows (0, -1, 0), (1, 0, 0), (0, 0, 1), up to
  // the rounding of cos and sin.
  const float theta = static_cast<float>(orientation) * static_cast<float>(M_PI) / 2.0f;
  const float c = std::cos(theta), s = std::sin(theta);
  const float rows[9] = {c, -s, 0, s, c, 0, 0, 0, 1};
  std::memcpy(r, rows, sizeof rows);
}

bool screenSpace(int32_t kind) { return kind == QX_GX_KIND_SCREEN_SHORTS || kind == QX_GX_KIND_SCREEN_FLOATS; }

// The model-view the uniforms take, as a 4x4 in row-vector form.
void modelViewOf(const QxGxPrimBatch* b, float* out) {
  const CQxMat& w = b->modelView;
  std::memset(out, 0, 16 * sizeof(float));
  switch (b->primKind) {
    case QX_GX_KIND_WORLD:
    case QX_GX_KIND_MODEL:
      toMat4(w, out);
      // Negates the y and z results, translation included, to reach GL's eye space with y up and
      // the view along -z: a point that came out at (1, 2, 3) becomes (1, -2, -3).
      for (int r = 0; r < 4; ++r) {
        out[r * 4 + 1] = -out[r * 4 + 1];
        out[r * 4 + 2] = -out[r * 4 + 2];
      }
      return;
    case QX_GX_KIND_SCREEN_SHORTS:
    case QX_GX_KIND_SCREEN_FLOATS: {
      // Lines are moved half a unit in x and y, other primitives not at all. The batch's
      // translation is missing here on purpose: QxGxBuildProjection works it into the projection
      // for the screen kinds.
      const float half = b->primType == QX_GX_LINE_LIST || b->primType == QX_GX_LINE_STRIP ? 0.5f : 0.0f;
      out[0] = out[5] = out[10] = out[15] = 1.0f;
      out[12] = half;
      out[13] = half;
      return;
    }
    default: {
      // These kinds take only the translation of the model-view and a fixed scale; its rotation is
      // not used. Y and z are negated as for the world and model kinds.
      const float s = b->primKind == 4 ? 65536.0f : 1.0f;
      out[0] = s;
      out[5] = out[10] = -s;
      out[12] = w.tx;
      out[13] = -w.ty;
      out[14] = -w.tz;
      out[15] = 1.0f;
      return;
    }
  }
}

void projectionMat4(float* out) {
  // Joins the 3 x 3 part, the translation and the separate w column that QxGxBuildProjection left
  // in the back end state, so that has to run for the batch first.
  const QxGxBackEndState& back = QxGxBack();
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) out[r * 4 + c] = back.projection.m[r * 3 + c];
    out[r * 4 + 3] = back.projectionW[r];
  }
  out[12] = back.projection.tx;
  out[13] = back.projection.ty;
  out[14] = back.projection.tz;
  out[15] = back.projectionW[3];
}

void colourOf(const QxGxColour& c, float* out) {
  out[0] = c.r / 255.0f;
  out[1] = c.g / 255.0f;
  out[2] = c.b / 255.0f;
  out[3] = c.a / 255.0f;
}

bool alphaFromTexture(const CQxMaterial& m) {
  const CQxTexture* t = m.textures[0];
  return m.BlendMode() == 5 && t && (t->texFlags & QX_TEXTURE_HAS_ALPHA);
}

bool storeInt(float* slot, int32_t value) {
  // The integer's bits are stored in a float slot, so shadow copies can be compared bytewise like
  // any other value; send copies the bits back out.
  std::memcpy(slot, &value, sizeof value);
  return true;
}

// The value of one uniform into v; its length in floats (0: nothing to send).
int valueOf(int u, const QxGxPrimBatch* b, float* v) {
  const QxGxState& s = QxGx();
  const CQxMaterial& m = *b->material;
  // The texture stage ranges are handled after this switch and the remaining uniforms in a second
  // one. The length returned here is also the length compared with and stored in the shadow copy.
  switch (u) {
    case kPMV: {
      float mv[16], p[16];
      modelViewOf(b, mv);
      projectionMat4(p);
      // Model-view first, then projection, because vectors are rows.
      multiply4(mv, p, v);
      return 16;
    }
    case kMV: modelViewOf(b, v); return 16;
    // The rotation alone, without scale and without the y and z negation that modelViewOf applies.
    case kMVRot: orthonormalise(b->modelView.m, v); return 9;
    case kModelRot: std::memcpy(v, b->modelMatrix.m, 9 * sizeof(float)); return 9;
    case kModelPos: v[0] = b->modelMatrix.tx; v[1] = b->modelMatrix.ty; v[2] = b->modelMatrix.tz; return 3;
    case kCamPos: v[0] = b->viewMatrix.tx; v[1] = b->viewMatrix.ty; v[2] = b->viewMatrix.tz; return 3;
    case kSampler0: case kSampler0 + 1: case kSampler0 + 2: case kSampler0 + 3:
      storeInt(v, u - kSampler0);
      return 1;
    case kAlphaTest:
      // An active test sends its reference as a fraction, 128 becoming about 0.502. With no test,
      // blend mode 5 on a texture with alpha still gets 0.75, and everything else 0.
      v[0] = m.AlphaTestMode() != 0 ? m.alphaTestRef / 255.0f : alphaFromTexture(m) ? 0.75f : 0.0f;
      return 1;
    case kMaterialAmbient: {
      if (m.flags & QX_MATERIAL_UNLIT) {
        v[0] = v[1] = v[2] = v[3] = 1.0f;
        return 4;
      }
      QxGxColour c = b->matAmbient;
      // c is a copy, so the batch keeps its own alpha. Integer halving turns 255 into 127, sent as
      // about 0.498.
      if (m.BlendMode() == 1) c.a = static_cast<uint8_t>(c.a / 2);
      colourOf(c, v);
      return 4;
    }
    case kAmbient: colourOf(b->lightAmbient, v); return 4;
    case kEmissive: colourOf(b->matEmissive, v); return 4;
    case kDiffuse: colourOf(b->lightDiffuse, v); return 4;
    case kDiffuseDir: {
      // The light direction is reversed. World draws take it as it is; for the others the
      // transpose of the model's rotation, which is its inverse, turns it into model space, so it
      // can be used with vertex data that has not been transformed.
      const float d[3] = {-b->lightDirection[0], -b->lightDirection[1], -b->lightDirection[2]};
      if (b->primKind == QX_GX_KIND_WORLD) {
        std::memcpy(v, d, sizeof d);
      } else {
        float rotation[9];
        orthonormalise(b->modelMatrix.m, rotation);
        timesTranspose(d, rotation, v);
      }
      return 3;
    }
    case kMaterialDiffuse: colourOf(b->matDiffuse, v); return 4;
    case kSpecular: colourOf(b->lightSpecular, v); return 4;
    case kHalfVec: {
      const float* view = b->viewMatrix.m + 6;
      // The third row of the view matrix and the light direction, both reversed and added;
      // normalising the sum gives the vector halfway between them when both have unit length.
      float h[3] = {-view[0] - b->lightDirection[0], -view[1] - b->lightDirection[1], -view[2] - b->lightDirection[2]};
      // The model matrix is used without orthonormalising; a uniform scale in it only changes the
      // length, which the normalise below removes.
      if (b->primKind != QX_GX_KIND_WORLD) timesTranspose(h, b->modelMatrix.m, h);
      normalise(h);
      v[0] = h[0];
      v[1] = h[1];
      v[2] = h[2];
      v[3] = 0.0f;
      return 4;
    }
    case kMaterialSpecular:
      for (int i = 0; i < 3; ++i) v[i] = m.colSpecular[i] / 255.0f;
      // The first three bytes become fractions, but the fourth goes out as its plain value from 0
      // to 255.
      v[3] = m.colSpecular[3];
      return 4;
    case kFogNear: v[0] = s.fogNear; return 1;
    case kFogRange: {
      const bool fog = (b->stateFlags & QX_GX_FOG) && !screenSpace(b->primKind) && !(m.flags & QX_MATERIAL_NO_FOG);
      // The shader gets a start and a length. Screen kinds and materials with the no-fog flag
      // count as fogless, and their fog then ends at the largest float.
      v[0] = fog ? s.fogFar - s.fogNear : kNoFogRange - s.fogNear;
      return 1;
    }
    case kFogColour: colourOf(s.fogColour, v); return 4;
    case kSkinMats: {
      if (!b->skinMatrices) {
        // Without skinning, two identity matrices are sent, so a program that reads them leaves
        // positions unchanged.
        std::memset(v, 0, 32 * sizeof(float));
        v[0] = v[5] = v[10] = v[15] = v[16] = v[21] = v[26] = v[31] = 1.0f;
        return 32;
      }
      int count = b->skinMatrixCount;
      // The cap keeps the copy below inside the caller's buffer. The flag in the back end state
      // limits the message to one, however many draws go over.
      if (count > QX_GX_MAX_SKIN_MATRICES) {
        if (!QxGxBack().skinCapReported) {
          QxGxBack().skinCapReported = true;
          qxcrt::printf("Gx: a draw has %d skin matrices; the shaders take %d, the rest are left out\n", count,
                        QX_GX_MAX_SKIN_MATRICES);
        }
        count = QX_GX_MAX_SKIN_MATRICES;
      }
      std::memcpy(v, b->skinMatrices, static_cast<size_t>(count) * 16 * sizeof(float));
      // The length follows this draw's matrices, and send derives the matrix count from it.
      return count * 16;
    }
    case kUVOffset: v[0] = b->uvOffset[0][0]; v[1] = b->uvOffset[0][1]; return 2;
    default: break;
  }
  if (u >= kUVScale && u < kDisplaySize) {
    // Each group has four places in a row, one a stage: u = 30 gives (30 - 25) % 4 = 1, and as it
    // lies from 29 to 32 it is the texture size of stage 1.
    const int stage = (u - kUVScale) % 4;
    const CQxTexture* t = m.textures[stage];
    // Nothing is sent for an empty stage, so the program keeps the value it had.
    if (!t) return 0;
    const float w = static_cast<float>(t->image.m_width), h = static_cast<float>(t->image.m_height);
    if (u < kTextureSize) {
      v[0] = t->uvScaleU * kUVUnit;
      v[1] = t->uvScaleV * kUVUnit;
    } else if (u < kOOTextureSize) {
      v[0] = w;
      v[1] = h;
    } else {
      // A texture without a size yet gives 0 instead of infinity.
      v[0] = w > 0 ? 1.0f / w : 0.0f;
      v[1] = h > 0 ? 1.0f / h : 0.0f;
    }
    return 2;
  }
  switch (u) {
    case kDisplaySize: v[0] = static_cast<float>(s.viewportWidth); v[1] = static_cast<float>(s.viewportHeight); return 2;
    case kDeviceSize: v[0] = static_cast<float>(s.surfaceWidth); v[1] = static_cast<float>(s.surfaceHeight); return 2;
    case kRotScale: {
      std::memset(v, 0, 9 * sizeof(float));
      const float W = s.viewportWidth ? static_cast<float>(s.viewportWidth) : 1.0f;
      const float H = s.viewportHeight ? static_cast<float>(s.viewportHeight) : 1.0f;
      // Builds a float from its exact bit pattern, so no decimal rounding comes in.
      auto bits = [](uint32_t word) {
        float f;
        std::memcpy(&f, &word, sizeof f);
        return f;
      };
      // Taking each group of three against (x, y, 1), orientation 0 gives x / W and 1 - y / H, and
      // orientation 2 gives 1 - x / W and y / H. Any other value than 0 to 3 leaves only the last
      // element set.
      switch (s.orientation) {
        case 0: v[0] = 1 / W; v[4] = -1 / H; v[5] = 1; break;
        case 1: v[1] = -1 / W; v[2] = 1; v[3] = -1 / H; v[5] = bits(0x3F800008); break;
        case 2: v[0] = -1 / W; v[2] = 1; v[4] = 1 / H; break;
        case 3: v[1] = 1 / W; v[3] = 1 / H; v[5] = bits(0x358637BD); break;
        default: break;
      }
      v[8] = 1.0f;
      return 9;
    }
    case kPipelineConfig: storeInt(v, 1); storeInt(v + 1, 1); return 2;
    case kEyePos: {
      v[0] = b->viewMatrix.tx;
      v[1] = b->viewMatrix.ty;
      v[2] = b->viewMatrix.tz;
      // For model draws the camera is moved into model space: the model's position is subtracted,
      // then its rotation undone. Other kinds get the position in world space.
      if (b->primKind == QX_GX_KIND_MODEL) {
        const float d[3] = {v[0] - b->modelMatrix.tx, v[1] - b->modelMatrix.ty, v[2] - b->modelMatrix.tz};
        float rotation[9];
        orthonormalise(b->modelMatrix.m, rotation);
        timesTranspose(d, rotation, v);
      }
      return 3;
    }
    default: return 0;
  }
}

void send(int u, GLint location, const float* v, int floats) {
  int32_t ints[2];
  switch (u) {
    // No transpose is asked for: a row-vector matrix stored by rows has the same memory layout as
    // GL's column-vector matrix stored by columns.
    case kPMV: case kMV: glUniformMatrix4fv(location, 1, GL_FALSE, v); return;
    case kSkinMats: glUniformMatrix4fv(location, floats / 16, GL_FALSE, v); return;
    case kMVRot: case kModelRot: case kRotScale: glUniformMatrix3fv(location, 1, GL_FALSE, v); return;
    case kModelPos: case kCamPos: case kDiffuseDir: case kHalfVec: case kEyePos: glUniform3fv(location, 1, v); return;
    case kSampler0: case kSampler0 + 1: case kSampler0 + 2: case kSampler0 + 3:
      std::memcpy(ints, v, sizeof(int32_t));
      glUniform1i(location, ints[0]);
      return;
    case kAlphaTest: case kFogNear: case kFogRange: glUniform1f(location, v[0]); return;
    case kPipelineConfig:
      std::memcpy(ints, v, sizeof ints);
      glUniform2iv(location, 1, ints);
      return;
    default: break;
  }
  // Whatever reaches this point has a length of 4 or 2; the other lengths all have a case above.
  if (floats == 4)
    glUniform4fv(location, 1, v);
  else if (floats == 2)
    glUniform2fv(location, 1, v);
}

}  // namespace

QxGxShaderKeyInput QxGxKeyInputOf(const QxGxPrimBatch* b) {
  // Streams enter the key only as present or absent, so batches that differ just in their data
  // share a program.
  return QxGxShaderKeyInput{b->material,          b->stateFlags,       b->uvStreams[0] != nullptr,
                            b->uvStreams[1] != nullptr, b->colours != nullptr, b->normals != nullptr,
                            b->skinMatrices != nullptr};
}

bool QxGxSelectProgram(const QxGxPrimBatch* b, GLuint* program, QxGxProgramInfo** info) {
  CQxGxShaderTechnique* technique = b->material ? b->material->shader : nullptr;
  // The material's own technique comes first, unless it is disabled, has no program or custom
  // shaders are switched off altogether.
  if (technique && technique->enabled && !(QxGx().flags & QX_GX_NO_CUSTOM_SHADERS) && technique->program) {
    const QxGxShaderDraw draw{b->primKind, &b->modelMatrix, &b->modelView, b->instances};
    void* record = nullptr;
    GLuint name = 0;
    technique->Prepare(draw, &name, &record);
    *program = name;
    *info = static_cast<QxGxProgramInfo*>(record);
    // A technique that yields no program or no record fails the selection; there is no fallback to
    // the default program.
    return name != 0 && record != nullptr;
  }
  if (!QxGxGetDefaultProgram(QxGxKeyInputOf(b), program, info)) return false;
  // Only the default path binds its program here.
  glUseProgram(*program);
  return true;
}

void QxGxSetProgramUniforms(GLuint, QxGxProgramInfo* info, const QxGxPrimBatch* b) {
  // The glUniform calls act on the program in use, so it must be bound before this runs, and the
  // projection must already be built for this batch.
  if (!info || !b || !b->material) return;
  float value[kSkinFloats];
  for (int u = 0; u < QX_GX_UNIFORM_COUNT; ++u) {
    const GLint location = info->uniforms[u];
    // GL's location for a uniform the program does not have; skipping it also saves computing the
    // value.
    if (location == -1) continue;
    const int floats = valueOf(u, b, value);
    if (floats == 0) continue;
    // The half vector is kept as four floats and sent as three.
    const int sent = u == kHalfVec ? 3 : floats;
    float* shadow = info->shadows[u];
    const size_t bytes = static_cast<size_t>(floats) * sizeof(float);
    // The shadows belong to one program's record, as GL keeps uniform values per program. Equal
    // bytes mean the value is already there and the call is saved.
    if (shadow && std::memcmp(shadow, value, bytes) == 0) continue;
    send(u, location, value, sent);
    if (shadow) std::memcpy(shadow, value, bytes);
  }
}

// Stores the new inputs when they differ, so a second call for the same batch returns false. The
// orientation, screen size, near and far planes, ortho rectangle and a supplied matrix are not
// compared: a change to them takes effect only once projectionValid is cleared or a compared input
// changes.
bool QxGxProjectionInputsChanged(const QxGxPrimBatch* b) {
  QxGxBackEndState& back = QxGxBack();
  const uint32_t ortho = b->stateFlags & QX_GX_ORTHOGRAPHIC;
  const float t[3] = {b->modelView.tx, b->modelView.ty, b->modelView.tz};
  if (back.projectionValid && back.projKind == b->primKind && back.projOrtho == ortho &&
      std::memcmp(back.projTranslation, t, sizeof t) == 0 && back.projZBias == b->depthOffset &&
      back.projSubPixel == b->subPixel)
    return false;
  back.projectionValid = true;
  back.projKind = b->primKind;
  back.projOrtho = ortho;
  std::memcpy(back.projTranslation, t, sizeof t);
  back.projZBias = b->depthOffset;
  back.projSubPixel = b->subPixel;
  return true;
}

void QxGxBuildProjection(const QxGxPrimBatch* b) {
  if (!QxGxProjectionInputsChanged(b)) return;
  QxGxBackEndState& back = QxGxBack();
  const QxGxState& s = QxGx();
  const uint32_t ortho = b->stateFlags & QX_GX_ORTHOGRAPHIC;
  const float t[3] = {b->modelView.tx, b->modelView.ty, b->modelView.tz};
  CQxMat& p = back.projection;
  float* w = back.projectionW;
  float rotation[9];
  rotationOf(s.orientation, rotation);
  const bool flipY = s.flags2 & 0x200;
  if (screenSpace(b->primKind)) {
    // Screen positions may have fractional bits: subPixel 3 gives a scale of 1, 0 gives 8 and 4
    // gives 0.5. The negative case divides, because shifting by a negative count is undefined.
    const int shift = 3 - static_cast<int>(b->subPixel);
    const float scale = shift >= 0 ? static_cast<float>(1 << shift) : 1.0f / static_cast<float>(1 << -shift);
    const float W = static_cast<float>(s.width) * scale, H = static_cast<float>(s.height) * scale;
    int32_t depth = static_cast<int32_t>(s.farZ);
    // The cast drops the fraction, so any far plane below 1 ends up here as well; the value is a
    // divisor below.
    if (depth == 0) depth = 1;
    const float S[9] = {W ? 2.0f / W : 0.0f, 0, 0, 0, H ? -2.0f / H : 0.0f, 0, 0, 0, -2.0f / static_cast<float>(depth)};
    multiply3(S, rotation, p.m);
    if (flipY) p.m[4] = -p.m[4];
    const float z = static_cast<float>(b->depthOffset) + t[2];
    // Moves the origin to the centre of the screen. With W = 640, x = 0 becomes -320 and then -320
    // * 2 / 640 = -1, the left edge; y = 0 comes out at 1, the top. A negative depth is raised to
    // 0.
    const float d[3] = {t[0] - W / 2, t[1] - H / 2, z > 0 ? z : 0.0f};
    // Carries the offset through the finished matrix, orientation and flip included. Indexing from
    // tx relies on tx, ty and tz lying one after another.
    for (int c = 0; c < 3; ++c) (&p.tx)[c] = d[0] * p.m[c] + d[1] * p.m[3 + c] + d[2] * p.m[6 + c];
    w[0] = w[1] = w[2] = 0.0f;
    w[3] = 1.0f;
    return;
  }
  // A supplied matrix is taken as it stands; orientation and flip are not applied to it.
  if (s.projectionSet) {
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) p.m[r * 3 + c] = s.projection[r * 4 + c];
      w[r] = s.projection[r * 4 + 3];
    }
    p.tx = s.projection[12];
    p.ty = s.projection[13];
    p.tz = s.projection[14];
    w[3] = s.projection[15];
    return;
  }
  const float n = s.nearZ, f = s.farZ;
  const float depthSpan = f != n ? f - n : 1.0f;
  float M[9] = {};
  if (ortho) {
    // The rectangle is x, y, width, height. Y is negated to match modelViewOf: for 0, 0, 640, 480
    // the top is 0 and the bottom -480, which reach 1 and -1.
    const float left = static_cast<float>(b->orthoRect[0]), right = left + static_cast<float>(b->orthoRect[2]);
    const float top = -static_cast<float>(b->orthoRect[1]), bottom = top - static_cast<float>(b->orthoRect[3]);
    const float across = right != left ? right - left : 1.0f, up = top != bottom ? top - bottom : 1.0f;
    M[0] = 2.0f / across;
    M[4] = 2.0f / up;
    M[8] = -2.0f / depthSpan;
    // Together with p.tz this takes z = -n to -1 and z = -f to 1.
    p.tx = -(right + left) / across;
    p.ty = -(top + bottom) / up;
    p.tz = -(f + n) / depthSpan;
    w[0] = w[1] = w[2] = 0.0f;
    w[3] = 1.0f;
  } else {
    const float W = s.viewportWidth ? static_cast<float>(s.viewportWidth) : 1.0f;
    const float H = s.viewportHeight ? static_cast<float>(s.viewportHeight) : 1.0f;
    // perspMul is a distance in pixels: in a viewport 640 wide, 320 gives a scale of 1, a view of
    // 90 degrees across.
    M[0] = 2.0f * s.perspMul / W;
    M[4] = 2.0f * s.perspMul / H;
    M[8] = -(f + n) / depthSpan;
    p.tx = p.ty = 0.0f;
    p.tz = -2.0f * f * n / depthSpan;
    w[0] = w[1] = w[3] = 0.0f;
    // w becomes -z, the distance in front of the camera, so the divide shrinks far things. At the
    // near plane z comes out as -n over n, which is -1.
    w[2] = -1.0f;
  }
  // The orientation turns x and y after they are scaled to the clip range; depth and the w column
  // stay as they are.
  multiply3(M, rotation, p.m);
  if (flipY) p.m[4] = -p.m[4];
}
