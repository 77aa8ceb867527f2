// The cached entry points of the GL layer. Each compares its arguments with the record, stores
// what differs and calls the driver unless nothing did; with the cache off it only calls the
// driver. A call that changes some of its fields still reaches GL with all of its arguments.
#include "gl/gl_state.h"

#include <cstring>

#include "gl/gl_entry_points.h"
#include "gl/gl_layer.h"
#include "gl/gl_names.h"
#include "gl/gl_virtual.h"
#include "qxcrt/gl_driver.h"
#include "qxcrt/zyr_api.h"

// Keeps redundant calls from the driver by mirroring GL state in one shared record. An entry point
// takes the record from cache(), hands its arguments to a store helper that writes them and
// reports a change, and returns early when there was none; a null record makes it a plain forward.
// Binding and deleting objects continues into the name tables, since callers hold layer names.
// State is written before the driver is called and GL's errors are not consulted. Where GL changes
// a value by itself, the record gets a value callers are unlikely to send, so that the next call
// goes through. Queries are answered from the same record where it can.
QxGLCachedState* QxGLStateRecord = nullptr;
// Kept apart from the record, which may exist while caching is off: unpackAlignment in
// gl_shadows.cpp reads the record without looking at this flag.
bool QxGLStateCacheEnabled = false;

// A capability's position here is its index in the record's caps, so the order may not change on
// one side alone. GL_TEXTURE_2D is left out because it is kept per texture unit, see setCap.
const GLenum kQxGLCaps[QX_GL_CAP_COUNT] = {
    GL_ALPHA_TEST,     GL_BLEND,          GL_COLOR_LOGIC_OP,   GL_CLIP_PLANE0,
    GL_CLIP_PLANE1,    GL_CLIP_PLANE2,    GL_CLIP_PLANE3,      GL_CLIP_PLANE4,
    GL_CLIP_PLANE5,    GL_COLOR_MATERIAL, GL_CULL_FACE,        GL_DEPTH_TEST,
    GL_DITHER,         GL_FOG,            GL_LIGHT0,           GL_LIGHT1,
    GL_LIGHT2,         GL_LIGHT3,         GL_LIGHT4,           GL_LIGHT5,
    GL_LIGHT6,         GL_LIGHT7,         GL_LIGHTING,         GL_LINE_SMOOTH,
    GL_MULTISAMPLE,    GL_NORMALIZE,      GL_POINT_SMOOTH,     GL_POINT_SPRITE_OES,
    GL_POLYGON_OFFSET_FILL, GL_RESCALE_NORMAL, GL_SAMPLE_ALPHA_TO_COVERAGE, GL_SAMPLE_ALPHA_TO_ONE,
    GL_SAMPLE_COVERAGE, GL_SCISSOR_TEST,  GL_STENCIL_TEST};
// Indexes the record's clientStates in the same way. GL_TEXTURE_COORD_ARRAY is missing because
// each texture unit has its own.
const GLenum kQxGLClientStates[QX_GL_CLIENT_STATE_COUNT] = {GL_COLOR_ARRAY, GL_NORMAL_ARRAY,
                                                            GL_POINT_SIZE_ARRAY_OES, GL_VERTEX_ARRAY};

// GL_ALPHA_TEST gives 0, GL_BLEND 1. A capability outside the table gives -1; setCap then records
// nothing and calls the driver each time.
int QxGLCapIndex(GLenum cap) {
  for (int i = 0; i < QX_GL_CAP_COUNT; ++i)
    if (kQxGLCaps[i] == cap) return i;
  return -1;
}

int QxGLClientStateIndex(GLenum array) {
  for (int i = 0; i < QX_GL_CLIENT_STATE_COUNT; ++i)
    if (kQxGLClientStates[i] == array) return i;
  return -1;
}

namespace {

// The one gate to the record. Null covers both cases, caching switched off and no record made, so
// callers test only this.
QxGLCachedState* cache() { return QxGLStateCacheEnabled ? QxGLStateRecord : nullptr; }

// Floats are kept as their bit patterns in the same 32-bit words as fixed-point values; the tag
// tells which they are.
uint32_t bits(float f) { return QxGLFloatBits(f); }
float asFloat(uint32_t u) { return QxGLBitsFloat(u); }

// Stores a tagged value; true when tag or any word changed. Scalars compare by their kind (floats
// as floats), vectors word by word.
template <int N>
bool store(QxGLTaggedValue<N>& field, int32_t tag, const uint32_t* words) {
  // A different tag counts as a change even for equal values: 1.0f and the fixed-point 0x10000
  // mean the same, but the second call is sent. That costs one driver call and keeps the record in
  // the form last used.
  bool same = field.tag == tag;
  if (same) {
    // As floats, 0.0 and -0.0 are equal and the call is skipped, while NaN differs from itself and
    // is sent every time. Vectors compare bits, so there a change from 0.0 to -0.0 is sent.
    if (N == 1 && tag == QX_GL_TAG_FLOAT)
      same = asFloat(field.words[0]) == asFloat(words[0]);
    else
      same = std::memcmp(field.words, words, sizeof(field.words)) == 0;
  }
  if (same) return false;
  // Tag and words change together; words under the wrong tag would be read as another number.
  field.tag = tag;
  std::memcpy(field.words, words, sizeof(field.words));
  return true;
}
// N comes from the field, and values must point to that many numbers. For a scalar field the
// address of a single argument is enough.
template <int N>
bool storeFloats(QxGLTaggedValue<N>& field, const GLfloat* values) {
  uint32_t words[N];
  for (int i = 0; i < N; ++i) words[i] = bits(values[i]);
  return store(field, QX_GL_TAG_FLOAT, words);
}
// The fixed-point twin: the integer's bits are stored unconverted and only the tag differs.
template <int N>
bool storeFixed(QxGLTaggedValue<N>& field, const GLfixed* values) {
  uint32_t words[N];
  for (int i = 0; i < N; ++i) words[i] = static_cast<uint32_t>(values[i]);
  return store(field, QX_GL_TAG_FIXED, words);
}

// Stores and reports a change. Field and value must have the same type for the template to
// resolve, hence the casts at some calls. The write is a side effect, so where a call has several
// fields, each must be stored before the results are combined.
template <typename T>
bool storePlain(T& field, T value) {
  if (field == value) return false;
  field = value;
  return true;
}

// GL_TEXTURE0 + 2 gives 2. An enum below GL_TEXTURE0 wraps to a large unsigned number and is
// refused by the same comparison as one too high.
int unitOf(GLenum texture) {
  const uint32_t unit = texture - GL_TEXTURE0;
  return unit < static_cast<uint32_t>(QX_GL_MAX_UNITS) ? static_cast<int>(unit) : -1;
}

// The unit chosen by glActiveTexture, which bindings, GL_TEXTURE_2D and the environment belong to.
// Null when the record does not cover that unit; the call then goes to the driver uncached.
QxGLTextureUnitState* activeUnit(QxGLCachedState* s) {
  const int unit = unitOf(s->activeTexture);
  return unit < 0 ? nullptr : &s->units[unit];
}
// The unit chosen by glClientActiveTexture. GL keeps this selector apart from the other one; it
// governs the texture coordinate arrays only.
QxGLTextureUnitState* clientActiveUnit(QxGLCachedState* s) {
  const int unit = unitOf(s->clientActiveTexture);
  return unit < 0 ? nullptr : &s->units[unit];
}

// The stored value of a float or a fixed-point scalar argument.
struct Scalar {
  // The tag that store compares: one of the QX_GL_TAG values.
  int32_t tag;
  uint32_t word;
};
Scalar floatScalar(GLfloat v) { return {QX_GL_TAG_FLOAT, bits(v)}; }
Scalar fixedScalar(GLfixed v) { return {QX_GL_TAG_FIXED, static_cast<uint32_t>(v)}; }

// ---- capabilities ----

void setCap(GLenum cap, uint8_t on) {
  // Finds the byte that mirrors the capability, then leaves early if it already has the wanted
  // value. Without a byte the call falls through to the driver.
  if (QxGLCachedState* s = cache()) {
    uint8_t* byte = nullptr;
    if (cap == GL_TEXTURE_2D) {
      if (QxGLTextureUnitState* unit = activeUnit(s)) byte = &unit->texture2DEnabled;
    } else {
      const int index = QxGLCapIndex(cap);
      if (index >= 0) byte = &s->caps[index];
    }
    if (byte) {
      if (*byte == on) return;
      *byte = on;
      // No call sets fixed-point 2.0, so the next material call after colour material was
      // switched on always reaches GL (colour material overwrote GL's material colours).
      if (cap == GL_COLOR_MATERIAL && on) {
        // Ambient and diffuse are the two material colours that colour material drives in GL ES 1;
        // specular and emission keep their recorded values.
        const GLfixed two[4] = {0x20000, 0x20000, 0x20000, 0x20000};
        storeFixed(s->materialAmbient, two);
        storeFixed(s->materialDiffuse, two);
      }
    }
  }
  // A scissor disable can be held back by the virtual screen. The record says off by then, so a
  // repeated disable returns above, and the next enable counts as a change.
  if (on)
    QxDrv_glEnable(cap);
  else if (cap != GL_SCISSOR_TEST || !QxGLVirtualKeepScissor())
    QxDrv_glDisable(cap);
}

void setClientState(GLenum array, uint8_t on) {
  if (QxGLCachedState* s = cache()) {
    uint8_t* byte = nullptr;
    // The coordinate array is switched per client unit, so the byte lies in the unit and not in
    // clientStates.
    if (array == GL_TEXTURE_COORD_ARRAY) {
      if (QxGLTextureUnitState* unit = clientActiveUnit(s)) byte = &unit->texCoordArrayEnabled;
    } else {
      const int index = QxGLClientStateIndex(array);
      if (index >= 0) byte = &s->clientStates[index];
    }
    if (byte) {
      if (*byte == on) return;
      *byte = on;
    }
  }
  if (on)
    QxDrv_glEnableClientState(array);
  else
    QxDrv_glDisableClientState(array);
}

// True means the driver must be called: something changed, there is no cache, or the index lies
// beyond the attributes the record keeps.
bool setAttribArray(GLuint index, uint8_t on) {
  QxGLCachedState* s = cache();
  if (!s || index >= static_cast<GLuint>(QX_GL_MAX_ATTRIBS)) return true;
  return storePlain(s->attribArrayEnabled[index], on);
}

// ---- pointers ----

bool storePointer(QxGLCachedState* s, QxGLArrayPointer& record, GLint size, GLenum type, GLboolean normalized,
                  GLsizei stride, const void* pointer) {
  // The buffer bound to GL_ARRAY_BUFFER is part of the comparison because GL captures it when the
  // pointer is set. Offset 0 in buffer 3 and offset 0 in buffer 4 are the same arguments but
  // different data, and must both reach GL.
  const QxGLArrayPointer wanted = {s->arrayBuffer, size, type, normalized, stride, pointer};
  if (record.buffer == wanted.buffer && record.size == size && record.type == type &&
      record.normalized == wanted.normalized && record.stride == stride && record.pointer == pointer)
    return false;
  record = wanted;
  return true;
}

// ---- lights, fog, light model, material ----

enum class Param { NONE, SCALAR, VECTOR3, VECTOR4 };

// The field of a light parameter; null for parameters the record does not keep.
void* lightField(QxGLLightState& l, GLenum pname, Param& kind) {
  // Returns an untyped field together with the kind that says how to cast it: storeParam takes a
  // scalar as QxGLTagged1, the vectors as QxGLTagged3 and QxGLTagged4. A new case must set a kind
  // that fits its field. The kind starts as scalar, so the first five cases leave it alone.
  kind = Param::SCALAR;
  switch (pname) {
    case GL_SPOT_EXPONENT: return &l.spotExponent;
    case GL_SPOT_CUTOFF: return &l.spotCutoff;
    case GL_CONSTANT_ATTENUATION: return &l.constantAttenuation;
    case GL_LINEAR_ATTENUATION: return &l.linearAttenuation;
    case GL_QUADRATIC_ATTENUATION: return &l.quadraticAttenuation;
    case GL_SPOT_DIRECTION: kind = Param::VECTOR3; return &l.spotDirection;
    case GL_AMBIENT: kind = Param::VECTOR4; return &l.ambient;
    case GL_DIFFUSE: kind = Param::VECTOR4; return &l.diffuse;
    case GL_SPECULAR: kind = Param::VECTOR4; return &l.specular;
    case GL_POSITION: kind = Param::VECTOR4; return &l.position;
    default: kind = Param::NONE; return nullptr;
  }
}

// Stores a parameter given as words of one tag; a vector parameter only through a vector entry
// point. True when the call must reach GL.
bool storeParam(void* field, Param kind, bool vectorCall, int32_t tag, const uint32_t* words) {
  switch (kind) {
    case Param::SCALAR: return store(*static_cast<QxGLTagged1*>(field), tag, words);
    case Param::VECTOR3:
      // A scalar call passes the address of a single word. The test on vectorCall stops store from
      // reading three or four words there, and the call goes to GL, which can report the error.
      return !vectorCall || store(*static_cast<QxGLTagged3*>(field), tag, words);
    case Param::VECTOR4:
      return !vectorCall || store(*static_cast<QxGLTagged4*>(field), tag, words);
    case Param::NONE: break;
  }
  return true;
}

bool light(GLenum which, GLenum pname, bool vectorCall, int32_t tag, const uint32_t* words) {
  QxGLCachedState* s = cache();
  // The light's number, with the usual unsigned wrap: an enum below GL_LIGHT0 becomes large and is
  // passed on uncached.
  const uint32_t index = which - GL_LIGHT0;
  if (!s || index >= static_cast<uint32_t>(QX_GL_MAX_LIGHTS)) return true;
  Param kind;
  void* field = lightField(s->lights[index], pname, kind);
  // A parameter without a field is sent each time.
  return !field || storeParam(field, kind, vectorCall, tag, words);
}

bool fog(GLenum pname, bool vectorCall, int32_t tag, const uint32_t* words) {
  QxGLCachedState* s = cache();
  if (!s) return true;
  switch (pname) {
    case GL_FOG_MODE: {
      // The mode is an enum in either form, unscaled in the fixed-point one. It is brought to one
      // integer so that both forms share a field: GL_LINEAR passed as 9729.0f and as 9729 compare
      // equal.
      const GLenum mode = tag == QX_GL_TAG_FLOAT ? static_cast<GLenum>(asFloat(words[0])) : words[0];
      return storePlain(s->fogMode, mode);
    }
    case GL_FOG_DENSITY: return store(s->fogDensity, tag, words);
    case GL_FOG_START: return store(s->fogStart, tag, words);
    case GL_FOG_END: return store(s->fogEnd, tag, words);
    // The colour needs four words, which only the vector form supplies.
    case GL_FOG_COLOR: return !vectorCall || store(s->fogColour, tag, words);
    default: return true;
  }
}

bool lightModel(GLenum pname, bool vectorCall, int32_t tag, const uint32_t* words) {
  QxGLCachedState* s = cache();
  if (!s) return true;
  // A scalar, accepted from both forms: a vector call's first word is the value.
  if (pname == GL_LIGHT_MODEL_TWO_SIDE) return store(s->lightModelTwoSide, tag, words);
  if (pname == GL_LIGHT_MODEL_AMBIENT) return !vectorCall || store(s->lightModelAmbient, tag, words);
  return true;
}

bool material(GLenum pname, bool vectorCall, int32_t tag, const uint32_t* words) {
  QxGLCachedState* s = cache();
  if (!s) return true;
  // The one material parameter a scalar call may set; it is tested before the guard that sends
  // other scalar calls to GL.
  if (pname == GL_SHININESS) return store(s->materialShininess, tag, words);
  if (!vectorCall) return true;
  switch (pname) {
    case GL_AMBIENT: return store(s->materialAmbient, tag, words);
    case GL_DIFFUSE: return store(s->materialDiffuse, tag, words);
    case GL_SPECULAR: return store(s->materialSpecular, tag, words);
    case GL_EMISSION: return store(s->materialEmission, tag, words);
    case GL_AMBIENT_AND_DIFFUSE: {
      // Both colours are stored before the results are joined. Written as one || expression, a
      // change of ambient would skip storing diffuse and leave the record behind GL.
      const bool ambient = store(s->materialAmbient, tag, words);
      const bool diffuse = store(s->materialDiffuse, tag, words);
      return ambient || diffuse;
    }
    default: return true;
  }
}

// ---- texture environment ----

GLenum* envEnumField(QxGLTextureUnitState& u, GLenum pname) {
  // Covers the parameters whose value is an enum. Null tells texEnv to try the scales and the
  // colour instead.
  switch (pname) {
    case GL_TEXTURE_ENV_MODE: return &u.envMode;
    case GL_COMBINE_RGB: return &u.combineRGB;
    case GL_COMBINE_ALPHA: return &u.combineAlpha;
    case GL_OPERAND0_RGB: return &u.operandRGB[0];
    case GL_OPERAND1_RGB: return &u.operandRGB[1];
    case GL_OPERAND2_RGB: return &u.operandRGB[2];
    case GL_OPERAND0_ALPHA: return &u.operandAlpha[0];
    case GL_OPERAND1_ALPHA: return &u.operandAlpha[1];
    case GL_OPERAND2_ALPHA: return &u.operandAlpha[2];
    case GL_SRC0_RGB: return &u.sourceRGB[0];
    case GL_SRC1_RGB: return &u.sourceRGB[1];
    case GL_SRC2_RGB: return &u.sourceRGB[2];
    case GL_SRC0_ALPHA: return &u.sourceAlpha[0];
    case GL_SRC1_ALPHA: return &u.sourceAlpha[1];
    case GL_SRC2_ALPHA: return &u.sourceAlpha[2];
    default: return nullptr;
  }
}

// An environment parameter: the enum value already converted to an integer, the scalar with its
// tag, or the colour's words. True when the call must reach GL.
bool texEnv(GLenum target, GLenum pname, GLenum asEnum, Scalar scalar, const uint32_t* colour) {
  // The callers prepare the argument in all its readings, and pname picks one here: plain enum,
  // tagged scale or colour. Only the GL_TEXTURE_ENV target is recorded; another target goes
  // straight on.
  QxGLCachedState* s = cache();
  if (!s || target != GL_TEXTURE_ENV) return true;
  QxGLTextureUnitState* u = activeUnit(s);
  if (!u) return true;
  if (GLenum* field = envEnumField(*u, pname)) return storePlain(*field, asEnum);
  if (pname == GL_RGB_SCALE) return store(u->rgbScale, scalar.tag, &scalar.word);
  if (pname == GL_ALPHA_SCALE) return store(u->alphaScale, scalar.tag, &scalar.word);
  // The scalar forms pass no colour, so a colour asked through them is left to GL.
  if (pname == GL_TEXTURE_ENV_COLOR) return !colour || store(u->envColour, scalar.tag, colour);
  return true;
}

// ---- queries ----

// The values the layer answers itself for a query; 0 when GL must be asked.
int answer(GLenum pname, GLint* out) {
  // Returns how many values it wrote; out must have room for four, the size of a viewport.
  QxGLLayerState& layer = QxGLLayer();
  if (pname == GL_VIEWPORT) {
    // The viewport is kept by the layer and not by the record, so it is answered even with the
    // cache off, once one has been set.
    if (!layer.viewportSet) return 0;
    std::memcpy(out, layer.viewport, sizeof(layer.viewport));
    return 4;
  }
  QxGLCachedState* s = cache();
  if (!s) return 0;
  switch (pname) {
    case GL_TEXTURE_BINDING_2D:
    case GL_TEXTURE_BINDING_CUBE_MAP: {
      QxGLTextureUnitState* u = activeUnit(s);
      // With texture caching off the answer is left to GL.
      if (!layer.options.values[QX_GL_OPT_CACHE_TEXTURES] || !u) return 0;
      out[0] = static_cast<GLint>(pname == GL_TEXTURE_BINDING_2D ? u->boundTexture2D : u->boundCubeMap);
      return 1;
    }
    // This and the bindings below give back the name the caller bound, where the driver might know
    // the object by another.
    case GL_FRAMEBUFFER_BINDING: out[0] = static_cast<GLint>(s->framebuffer); return 1;
    case GL_RENDERBUFFER_BINDING: out[0] = static_cast<GLint>(s->renderbuffer); return 1;
    case GL_ARRAY_BUFFER_BINDING: out[0] = static_cast<GLint>(s->arrayBuffer); return 1;
    case GL_ELEMENT_ARRAY_BUFFER_BINDING: out[0] = static_cast<GLint>(s->elementArrayBuffer); return 1;
    case GL_CURRENT_PROGRAM: out[0] = static_cast<GLint>(s->currentProgram); return 1;
    case GL_SHADER_COMPILER: {
      // The settings are read at each query. SimulateNoShaderCompiler is tested first, so it wins
      // when both are set; with neither, GL answers.
      int32_t noCompiler = 0, precompiled = 0;
      zyrConfigGetInt("GL", "SimulateNoShaderCompiler", &noCompiler);
      zyrConfigGetInt("GL", "LoadPreCompiledShaderBinaries", &precompiled);
      if (noCompiler) {
        out[0] = 0;
        return 1;
      }
      if (precompiled) {
        out[0] = 1;
        return 1;
      }
      return 0;
    }
    default: return 0;
  }
}

void markColourStale() {
  QxGLCachedState* s = cache();
  const int colourArray = QxGLClientStateIndex(GL_COLOR_ARRAY);
  // With the colour array off a draw leaves GL's current colour alone, and the record stays right.
  // The index needs no test, as GL_COLOR_ARRAY is in the table.
  if (!s || !s->clientStates[colourArray]) return;
  // Colour components normally lie in 0..1, so the next glColor4f differs from four times 2.0 and
  // is sent. glColor4x differs by its tag alone.
  const GLfloat two[4] = {2, 2, 2, 2};
  storeFloats(s->currentColour, two);
}

// The tag and the stored word of a float or fixed-point argument.
int32_t tagOf(GLfloat) { return QX_GL_TAG_FLOAT; }
// The overloads let the macros below pick tag and word by argument type. The tag functions ignore
// the value, so a vector form can pass Type{}.
int32_t tagOf(GLfixed) { return QX_GL_TAG_FIXED; }
uint32_t wordOf(GLfloat v) { return bits(v); }
uint32_t wordOf(GLfixed v) { return static_cast<uint32_t>(v); }

// The material's face is not examined.
bool materialOf(GLenum, GLenum pname, bool vectorCall, int32_t tag, const uint32_t* words) {
  // Gives material the parameter list of light, so that one macro serves both. GL ES 1 knows only
  // GL_FRONT_AND_BACK here, so there is one set of fields.
  return material(pname, vectorCall, tag, words);
}

}  // namespace

// ---- the entry points ----

extern "C" {

void QxGL_glEnable(GLenum cap) { setCap(cap, 1); }
void QxGL_glDisable(GLenum cap) { setCap(cap, 0); }
void QxGL_glEnableClientState(GLenum array) { setClientState(array, 1); }
void QxGL_glDisableClientState(GLenum array) { setClientState(array, 0); }

void QxGL_glEnableVertexAttribArray(GLuint index) {
  if (setAttribArray(index, 1)) QxDrv_glEnableVertexAttribArray(index);
}
void QxGL_glDisableVertexAttribArray(GLuint index) {
  if (setAttribArray(index, 0)) QxDrv_glDisableVertexAttribArray(index);
}

void QxGL_glActiveTexture(GLenum texture) {
  // Comes before the cache test, which may return: the name tables must follow the active unit
  // even when the driver call is saved, as they look up bound textures by it.
  QxGLNamesSetActiveUnit(texture);
  if (QxGLCachedState* s = cache())
    if (!storePlain(s->activeTexture, texture)) return;
  QxDrv_glActiveTexture(texture);
}
void QxGL_glClientActiveTexture(GLenum texture) {
  if (QxGLCachedState* s = cache())
    if (!storePlain(s->clientActiveTexture, texture)) return;
  QxDrv_glClientActiveTexture(texture);
}

void QxGL_glBindTexture(GLenum target, GLuint texture) {
  // Refused before anything is stored, so the record keeps naming the texture that is really
  // bound.
  if (QxGLNamesRefuseTexture(texture)) return;
  if (QxGLCachedState* s = cache())
    if (QxGLTextureUnitState* u = activeUnit(s)) {
      // Each target has its own field in the unit, so a 2-D texture and a cube map can be bound
      // side by side. A target other than these two is passed on each time.
      if (target == GL_TEXTURE_2D && !storePlain(u->boundTexture2D, texture)) return;
      if (target == GL_TEXTURE_CUBE_MAP && !storePlain(u->boundCubeMap, texture)) return;
    }
  // The name tables turn the caller's name into the driver's, so this path does not call the
  // driver itself.
  QxGLNamesBindTexture(target, texture);
}

void QxGL_glDeleteTextures(GLsizei n, const GLuint* textures) {
  // A texture may be bound on several units, so each unit is searched. Name 0 is skipped, as GL
  // ignores it in a deletion.
  if (QxGLCachedState* s = cache())
    for (GLsizei i = 0; i < n && textures; ++i)
      for (QxGLTextureUnitState& u : s->units) {
        // GL unbinds a deleted texture: a new texture of the same name must bind again.
        if (textures[i] && u.boundTexture2D == textures[i]) u.boundTexture2D = 0;
        if (textures[i] && u.boundCubeMap == textures[i]) u.boundCubeMap = 0;
      }
  QxGLNamesDeleteTextures(n, textures);
}

void QxGL_glBindBuffer(GLenum target, GLuint buffer) {
  if (QxGLCachedState* s = cache()) {
    // A target other than these two passes both tests and is forwarded uncached.
    if (target == GL_ARRAY_BUFFER && !storePlain(s->arrayBuffer, buffer)) return;
    if (target == GL_ELEMENT_ARRAY_BUFFER && !storePlain(s->elementArrayBuffer, buffer)) return;
  }
  QxGLNamesBindBuffer(target, buffer);
}

void QxGL_glDeleteBuffers(GLsizei n, const GLuint* buffers) {
  if (QxGLCachedState* s = cache())
    for (GLsizei i = 0; i < n && buffers; ++i) {
      const GLuint name = buffers[i];
      if (!name) continue;
      // A recorded pointer into the deleted buffer loses its buffer. If a new buffer gets the same
      // name, a pointer call with the same arguments then differs in storePointer and reaches GL.
      auto clear = [name](QxGLArrayPointer& p) {
        if (p.buffer == name) p.buffer = 0;
      };
      // GL ES 2 sources its vertices from the generic attributes, GL ES 1 from the fixed arrays
      // and each unit's coordinate array; only the set in use is searched.
      if (QxGLLayer().isGLES2 || zyrGLGetInt(0) >= 0x200) {
        for (QxGLArrayPointer& p : s->attribPointers) clear(p);
      } else {
        clear(s->vertexPointer);
        clear(s->normalPointer);
        clear(s->colourPointer);
        for (QxGLTextureUnitState& u : s->units) clear(u.texCoordPointer);
      }
      // GL unbinds a deleted buffer, so a new buffer of the same name must bind again.
      if (s->arrayBuffer == name) s->arrayBuffer = 0;
      if (s->elementArrayBuffer == name) s->elementArrayBuffer = 0;
    }
  QxGLNamesDeleteBuffers(n, buffers);
}

// The record has a single framebuffer field, so the target takes no part in the comparison. GL ES
// 2 has just the one target.
void QxGL_glBindFramebuffer(GLenum target, GLuint framebuffer) {
  if (QxGLCachedState* s = cache())
    if (!storePlain(s->framebuffer, framebuffer)) return;
  QxGLNamesBindFramebuffer(target, framebuffer);
}
void QxGL_glBindRenderbuffer(GLenum target, GLuint renderbuffer) {
  if (QxGLCachedState* s = cache())
    if (!storePlain(s->renderbuffer, renderbuffer)) return;
  QxGLNamesBindRenderbuffer(target, renderbuffer);
}

void QxGL_glUseProgram(GLuint program) {
  if (QxGLCachedState* s = cache())
    if (!storePlain(s->currentProgram, program)) return;
  QxGLNamesUseProgram(program);
}
void QxGL_glDeleteProgram(GLuint program) {
  // A later program may be given the same name. With 0 here its first glUseProgram counts as a
  // change instead of being taken for a repeat.
  if (QxGLCachedState* s = cache())
    if (program && s->currentProgram == program) s->currentProgram = 0;
  QxGLNamesDeleteProgram(program);
}

// Scalars and vectors with a tag.
void QxGL_glAlphaFunc(GLenum func, GLfloat ref) {
  if (QxGLCachedState* s = cache()) {
    // Both results are taken before the test, so that both fields are stored even when the first
    // has changed. The two-valued calls below follow the same pattern.
    const bool f = storePlain(s->alphaFunc, func);
    const bool r = storeFloats(s->alphaRef, &ref);
    if (!f && !r) return;
  }
  QxDrv_glAlphaFunc(func, ref);
}
void QxGL_glAlphaFuncx(GLenum func, GLfixed ref) {
  if (QxGLCachedState* s = cache()) {
    const bool f = storePlain(s->alphaFunc, func);
    // The reference shares its field with the float form. After glAlphaFunc the tag differs, so
    // the first fixed-point call is sent.
    const bool r = storeFixed(s->alphaRef, &ref);
    if (!f && !r) return;
  }
  QxDrv_glAlphaFuncx(func, ref);
}

// Defines an entry point with four values: the store function takes the length 4 from the field
// and skips the driver call when nothing differs. With the cache off the block is passed over.
#define QX_GL_TAGGED4(entry, Type, storeFn, field)                        \
  void QxGL_##entry(Type a, Type b, Type c, Type d) {                      \
    if (QxGLCachedState* s = cache()) {                                    \
      const Type v[4] = {a, b, c, d};                                      \
      if (!storeFn(s->field, v)) return;                                   \
    }                                                                      \
    QxDrv_##entry(a, b, c, d);                                             \
  }
// The float and fixed-point forms of a call name the same field, so each sees what the other
// stored and the tag tells them apart. Two fields for one GL value would let one form skip a call
// after the other had changed it.
QX_GL_TAGGED4(glClearColor, GLfloat, storeFloats, clearColour)
QX_GL_TAGGED4(glClearColorx, GLfixed, storeFixed, clearColour)
QX_GL_TAGGED4(glColor4f, GLfloat, storeFloats, currentColour)
QX_GL_TAGGED4(glColor4x, GLfixed, storeFixed, currentColour)
QX_GL_TAGGED4(glBlendColor, GLfloat, storeFloats, blendColour)
#undef QX_GL_TAGGED4

#define QX_GL_TAGGED1(entry, Type, storeFn, field) \
  void QxGL_##entry(Type v) {                      \
    if (QxGLCachedState* s = cache())              \
      if (!storeFn(s->field, &v)) return;          \
    QxDrv_##entry(v);                              \
  }
QX_GL_TAGGED1(glClearDepthf, GLfloat, storeFloats, clearDepth)
QX_GL_TAGGED1(glClearDepthx, GLfixed, storeFixed, clearDepth)
QX_GL_TAGGED1(glLineWidth, GLfloat, storeFloats, lineWidth)
QX_GL_TAGGED1(glLineWidthx, GLfixed, storeFixed, lineWidth)
#undef QX_GL_TAGGED1

void QxGL_glPolygonOffset(GLfloat factor, GLfloat units) {
  if (QxGLCachedState* s = cache()) {
    // Factor and units are separate scalars, so each is compared as a float by itself.
    const bool f = storeFloats(s->polygonOffsetFactor, &factor);
    const bool u = storeFloats(s->polygonOffsetUnits, &units);
    if (!f && !u) return;
  }
  QxDrv_glPolygonOffset(factor, units);
}
void QxGL_glPolygonOffsetx(GLfixed factor, GLfixed units) {
  if (QxGLCachedState* s = cache()) {
    // Same fields as the float form, under the fixed-point tag.
    const bool f = storeFixed(s->polygonOffsetFactor, &factor);
    const bool u = storeFixed(s->polygonOffsetUnits, &units);
    if (!f && !u) return;
  }
  QxDrv_glPolygonOffsetx(factor, units);
}

void QxGL_glNormal3f(GLfloat x, GLfloat y, GLfloat z) {
  if (QxGLCachedState* s = cache()) {
    // Three words are compared bit by bit and sent together if one differs.
    const GLfloat v[3] = {x, y, z};
    if (!storeFloats(s->currentNormal, v)) return;
  }
  QxDrv_glNormal3f(x, y, z);
}
void QxGL_glNormal3x(GLfixed x, GLfixed y, GLfixed z) {
  if (QxGLCachedState* s = cache()) {
    const GLfixed v[3] = {x, y, z};
    if (!storeFixed(s->currentNormal, v)) return;
  }
  QxDrv_glNormal3x(x, y, z);
}

void QxGL_glMultiTexCoord4f(GLenum target, GLfloat s0, GLfloat t, GLfloat r, GLfloat q) {
  if (QxGLCachedState* s = cache()) {
    // The unit is named by the argument, not by the active unit. One the record does not cover
    // gives -1 and is forwarded.
    const int unit = unitOf(target);
    const GLfloat v[4] = {s0, t, r, q};
    if (unit >= 0 && !storeFloats(s->units[unit].currentTexCoord, v)) return;
  }
  QxDrv_glMultiTexCoord4f(target, s0, t, r, q);
}
void QxGL_glMultiTexCoord4x(GLenum target, GLfixed s0, GLfixed t, GLfixed r, GLfixed q) {
  if (QxGLCachedState* s = cache()) {
    const int unit = unitOf(target);
    const GLfixed v[4] = {s0, t, r, q};
    if (unit >= 0 && !storeFixed(s->units[unit].currentTexCoord, v)) return;
  }
  QxDrv_glMultiTexCoord4x(target, s0, t, r, q);
}

void QxGL_glClipPlanef(GLenum plane, const GLfloat* equation) {
  if (QxGLCachedState* s = cache()) {
    // Index by unsigned difference. A plane outside the record or a null equation is stored
    // nowhere and goes to the driver as it came.
    const uint32_t index = plane - GL_CLIP_PLANE0;
    if (equation && index < static_cast<uint32_t>(QX_GL_MAX_CLIP_PLANES) && !storeFloats(s->clipPlanes[index], equation))
      return;
  }
  QxDrv_glClipPlanef(plane, equation);
}
void QxGL_glClipPlanex(GLenum plane, const GLfixed* equation) {
  if (QxGLCachedState* s = cache()) {
    const uint32_t index = plane - GL_CLIP_PLANE0;
    if (equation && index < static_cast<uint32_t>(QX_GL_MAX_CLIP_PLANES) && !storeFixed(s->clipPlanes[index], equation))
      return;
  }
  QxDrv_glClipPlanex(plane, equation);
}

void QxGL_glDepthRangef(GLfloat n, GLfloat f) {
  if (QxGLCachedState* s = cache()) {
    // One flag holds the kind for both values and is not compared. The bit patterns settle it for
    // usual ranges: 1.0 is 0x3F800000 as a float and 0x10000 as fixed point, while 0 is the same
    // number in both.
    s->depthRangeIsFloat = 1;
    const bool a = storePlain(s->depthRange[0], bits(n));
    const bool b = storePlain(s->depthRange[1], bits(f));
    if (!a && !b) return;
  }
  QxDrv_glDepthRangef(n, f);
}
void QxGL_glDepthRangex(GLfixed n, GLfixed f) {
  if (QxGLCachedState* s = cache()) {
    // Written even when the call is then skipped, so the flag always names the form last used.
    s->depthRangeIsFloat = 0;
    const bool a = storePlain(s->depthRange[0], static_cast<uint32_t>(n));
    const bool b = storePlain(s->depthRange[1], static_cast<uint32_t>(f));
    if (!a && !b) return;
  }
  QxDrv_glDepthRangex(n, f);
}

// Lights, fog, light model and material in their four forms: float or fixed-point, one value or
// a vector. The words a call stores are its arguments' bits, tagged by the kind of entry point.

#define QX_GL_PARAM_FORMS(entry, Type, suffix, test)                                                  \
  void QxGL_##entry##suffix(GLenum pname, Type param) {                                                \
    const uint32_t w = wordOf(param);                                                                  \
    if (test(pname, false, tagOf(param), &w)) QxDrv_##entry##suffix(pname, param);                     \
  }                                                                                                    \
  void QxGL_##entry##suffix##v(GLenum pname, const Type* params) {                                     \
    if (!params || test(pname, true, tagOf(Type{}), reinterpret_cast<const uint32_t*>(params)))        \
      QxDrv_##entry##suffix##v(pname, params);                                                         \
  }
// The variant for calls with a light or a face in front of pname. The scalar form hands over the
// address of one word with vectorCall false, the vector form the caller's array with true. A null
// array skips the test and goes to the driver.
#define QX_GL_PARAM_FORMS_OF(entry, Type, suffix, test)                                               \
  void QxGL_##entry##suffix(GLenum of, GLenum pname, Type param) {                                     \
    const uint32_t w = wordOf(param);                                                                  \
    if (test(of, pname, false, tagOf(param), &w)) QxDrv_##entry##suffix(of, pname, param);             \
  }                                                                                                    \
  void QxGL_##entry##suffix##v(GLenum of, GLenum pname, const Type* params) {                          \
    if (!params || test(of, pname, true, tagOf(Type{}), reinterpret_cast<const uint32_t*>(params)))    \
      QxDrv_##entry##suffix##v(of, pname, params);                                                     \
  }
// The f and x forms of a call share one test function and thus one set of fields.
QX_GL_PARAM_FORMS(glFog, GLfloat, f, fog)
QX_GL_PARAM_FORMS(glFog, GLfixed, x, fog)
QX_GL_PARAM_FORMS(glLightModel, GLfloat, f, lightModel)
QX_GL_PARAM_FORMS(glLightModel, GLfixed, x, lightModel)
QX_GL_PARAM_FORMS_OF(glLight, GLfloat, f, light)
QX_GL_PARAM_FORMS_OF(glLight, GLfixed, x, light)
QX_GL_PARAM_FORMS_OF(glMaterial, GLfloat, f, materialOf)
QX_GL_PARAM_FORMS_OF(glMaterial, GLfixed, x, materialOf)
#undef QX_GL_PARAM_FORMS
#undef QX_GL_PARAM_FORMS_OF

// The environment. An integer scale is kept as fixed point, so that its replay through the
// fixed-point entry point sets the same scale. An enum value (a combine mode) does not fit 16.16;
// its fixed form wraps and is never read as a scale.
void QxGL_glTexEnvi(GLenum target, GLenum pname, GLint param) {
  // Shifted as unsigned, so that a large enum cannot overflow a signed integer. A scale of 2
  // becomes 0x20000, the same word and tag that glTexEnvx stores for 2.0, so either call after the
  // other is skipped.
  const auto asFixed = static_cast<GLfixed>(static_cast<uint32_t>(param) << 16);
  if (texEnv(target, pname, static_cast<GLenum>(param), fixedScalar(asFixed), nullptr))
    QxDrv_glTexEnvi(target, pname, param);
}
void QxGL_glTexEnvx(GLenum target, GLenum pname, GLfixed param) {
  // The parameter is handed over twice, as an unscaled enum and as a fixed-point number; texEnv
  // uses the one that fits pname.
  if (texEnv(target, pname, static_cast<GLenum>(param), fixedScalar(param), nullptr))
    QxDrv_glTexEnvx(target, pname, param);
}
void QxGL_glTexEnvf(GLenum target, GLenum pname, GLfloat param) {
  // An enum survives the trip through a float: GL_MODULATE arrives as 8448.0 and converts back to
  // 8448 exactly.
  if (texEnv(target, pname, static_cast<GLenum>(param), floatScalar(param), nullptr))
    QxDrv_glTexEnvf(target, pname, param);
}
void QxGL_glTexEnvfv(GLenum target, GLenum pname, const GLfloat* params) {
  // The first element serves as enum and scale; the whole array is read only for the colour, so a
  // caller may pass a single value for the others.
  if (!params || texEnv(target, pname, static_cast<GLenum>(params[0]), floatScalar(params[0]),
                        reinterpret_cast<const uint32_t*>(params)))
    QxDrv_glTexEnvfv(target, pname, params);
}
void QxGL_glTexEnvxv(GLenum target, GLenum pname, const GLfixed* params) {
  // As in the float form, but a colour is stored under the fixed-point tag, so it differs from the
  // same colour given as floats.
  if (!params || texEnv(target, pname, static_cast<GLenum>(params[0]), fixedScalar(params[0]),
                        reinterpret_cast<const uint32_t*>(params)))
    QxDrv_glTexEnvxv(target, pname, params);
}

// Blending and stencil.
void QxGL_glBlendFunc(GLenum sfactor, GLenum dfactor) {
  if (QxGLCachedState* s = cache()) {
    // One factor fills the colour and the alpha field, the same fields the separate form uses. A
    // glBlendFunc(a, b) after glBlendFuncSeparate(a, b, a, b) is therefore recognised as a repeat.
    const bool a = storePlain(s->blendSrcRGB, sfactor);
    const bool b = storePlain(s->blendSrcAlpha, sfactor);
    const bool c = storePlain(s->blendDstRGB, dfactor);
    const bool d = storePlain(s->blendDstAlpha, dfactor);
    if (!a && !b && !c && !d) return;
  }
  QxDrv_glBlendFunc(sfactor, dfactor);
}
void QxGL_glBlendFuncSeparate(GLenum srcRGB, GLenum dstRGB, GLenum srcAlpha, GLenum dstAlpha) {
  if (QxGLCachedState* s = cache()) {
    // The arguments come as source and destination for colour, then for alpha, while the fields
    // are taken sources first; mind the order when editing.
    const bool a = storePlain(s->blendSrcRGB, srcRGB);
    const bool b = storePlain(s->blendSrcAlpha, srcAlpha);
    const bool c = storePlain(s->blendDstRGB, dstRGB);
    const bool d = storePlain(s->blendDstAlpha, dstAlpha);
    if (!a && !b && !c && !d) return;
  }
  QxDrv_glBlendFuncSeparate(srcRGB, dstRGB, srcAlpha, dstAlpha);
}
void QxGL_glBlendEquationSeparate(GLenum modeRGB, GLenum modeAlpha) {
  if (QxGLCachedState* s = cache()) {
    // Colour and alpha equations are stored apart, and a change of one sends both.
    const bool a = storePlain(s->blendEquationRGB, modeRGB);
    const bool b = storePlain(s->blendEquationAlpha, modeAlpha);
    if (!a && !b) return;
  }
  QxDrv_glBlendEquationSeparate(modeRGB, modeAlpha);
}

namespace {
// The faces a stencil call addresses: front (0), back (1) or both; none for another value.
void stencilFaces(GLenum face, int& first, int& last) {
  // Gives an inclusive range of indices: front 0..0, back 1..1, both 0..1. Any other value gives
  // 1..0, an empty range that stencilTarget reports as nothing to store.
  first = face == GL_BACK ? 1 : 0;
  last = face == GL_FRONT ? 0 : 1;
  if (face != GL_FRONT && face != GL_BACK && face != GL_FRONT_AND_BACK) first = 1, last = 0;
}
// The cache and the faces a stencil call stores into; false when there is nothing to store into
// (no cache, or no face addressed), so the call goes to the driver as it stands.
bool stencilTarget(GLenum face, QxGLCachedState*& s, int& first, int& last) {
  s = cache();
  // first and last stay unset here, so callers may use them only after a true result.
  if (!s) return false;
  stencilFaces(face, first, last);
  return first <= last;
}
bool stencilFunc(GLenum face, GLenum func, GLint ref, GLuint mask) {
  QxGLCachedState* s;
  int first, last;
  if (!stencilTarget(face, s, first, last)) return true;
  bool changed = false;
  // The |= always evaluates its right side, so each field of each face is stored even after a
  // change was found. An || would stop at the first.
  for (int i = first; i <= last; ++i) {
    changed |= storePlain(s->stencilFunc[i], func);
    changed |= storePlain(s->stencilRef[i], ref);
    changed |= storePlain(s->stencilValueMask[i], mask);
  }
  return changed;
}
bool stencilMask(GLenum face, GLuint mask) {
  QxGLCachedState* s;
  int first, last;
  if (!stencilTarget(face, s, first, last)) return true;
  bool changed = false;
  // With both faces addressed, a difference on one is enough to send the call for both.
  for (int i = first; i <= last; ++i) changed |= storePlain(s->stencilWriteMask[i], mask);
  return changed;
}
bool stencilOp(GLenum face, GLenum fail, GLenum zfail, GLenum zpass) {
  QxGLCachedState* s;
  int first, last;
  if (!stencilTarget(face, s, first, last)) return true;
  bool changed = false;
  // Three actions per face, stored in the order of the arguments: stencil fails, depth fails, both
  // pass.
  for (int i = first; i <= last; ++i) {
    changed |= storePlain(s->stencilFail[i], fail);
    changed |= storePlain(s->stencilDepthFail[i], zfail);
    changed |= storePlain(s->stencilDepthPass[i], zpass);
  }
  return changed;
}
}  // namespace

void QxGL_glStencilFunc(GLenum func, GLint ref, GLuint mask) {
  // The form without a face sets both. It shares its fields with the separate form, so two
  // separate calls with equal values make this one a repeat.
  if (stencilFunc(GL_FRONT_AND_BACK, func, ref, mask)) QxDrv_glStencilFunc(func, ref, mask);
}
void QxGL_glStencilFuncSeparate(GLenum face, GLenum func, GLint ref, GLuint mask) {
  if (stencilFunc(face, func, ref, mask)) QxDrv_glStencilFuncSeparate(face, func, ref, mask);
}
void QxGL_glStencilMask(GLuint mask) {
  if (stencilMask(GL_FRONT_AND_BACK, mask)) QxDrv_glStencilMask(mask);
}
void QxGL_glStencilMaskSeparate(GLenum face, GLuint mask) {
  if (stencilMask(face, mask)) QxDrv_glStencilMaskSeparate(face, mask);
}
void QxGL_glStencilOp(GLenum fail, GLenum zfail, GLenum zpass) {
  if (stencilOp(GL_FRONT_AND_BACK, fail, zfail, zpass)) QxDrv_glStencilOp(fail, zfail, zpass);
}
void QxGL_glStencilOpSeparate(GLenum face, GLenum fail, GLenum zfail, GLenum zpass) {
  if (stencilOp(face, fail, zfail, zpass)) QxDrv_glStencilOpSeparate(face, fail, zfail, zpass);
}

// Plain fields.
#define QX_GL_PLAIN(entry, Type, field)   \
  void QxGL_##entry(Type v) {             \
    if (QxGLCachedState* s = cache())     \
      if (!storePlain(s->field, v)) return; \
    QxDrv_##entry(v);                     \
  }
// These fields have one form each and need no tag. The type given must be the field's own, or
// storePlain does not resolve.
QX_GL_PLAIN(glCullFace, GLenum, cullFace)
QX_GL_PLAIN(glFrontFace, GLenum, frontFace)
QX_GL_PLAIN(glDepthFunc, GLenum, depthFunc)
QX_GL_PLAIN(glShadeModel, GLenum, shadeModel)
QX_GL_PLAIN(glLogicOp, GLenum, logicOp)
QX_GL_PLAIN(glClearStencil, GLint, clearStencil)
#undef QX_GL_PLAIN

void QxGL_glMatrixMode(GLenum mode) {
  // The virtual screen rotates the projection whether or not the cache is on.
  QxGLVirtual().matrixMode = mode;
  // The virtual screen has been told above, because this test may return early.
  if (QxGLCachedState* s = cache())
    if (!storePlain(s->matrixMode, mode)) return;
  QxDrv_glMatrixMode(mode);
}

void QxGL_glDepthMask(GLboolean flag) {
  // Reduced to 0 or 1, so that two different nonzero flags count as the same. The driver gets the
  // flag as given.
  if (QxGLCachedState* s = cache())
    if (!storePlain(s->depthMask, static_cast<uint8_t>(flag ? 1 : 0))) return;
  QxDrv_glDepthMask(flag);
}

void QxGL_glColorMask(GLboolean r, GLboolean g, GLboolean b, GLboolean a) {
  QxGLLayerState& layer = QxGLLayer();
  // The mask is kept as the caller asked for it, before alpha is changed below, so that
  // QxGLReapplyColourMask can work it out again for another framebuffer.
  layer.requestedMask[0] = r;
  layer.requestedMask[1] = g;
  layer.requestedMask[2] = b;
  layer.requestedMask[3] = a;
  // The window's alpha was cleared to opaque at start-up and must stay so.
  if (layer.boundFramebuffer == 0 && (layer.surfaceOptions & QX_GL_SURF_ALPHA_IN_FRAMEBUFFER)) a = GL_FALSE;
  if (QxGLCachedState* s = cache()) {
    // Holds the adjusted alpha. With the option set, a mask of four ones on framebuffer 0 is
    // stored as 1, 1, 1, 0; applied again with another framebuffer bound, alpha goes from 0 to 1
    // and the call is sent.
    const GLboolean mask[4] = {r, g, b, a};
    bool changed = false;
    for (int i = 0; i < 4; ++i) changed |= storePlain(s->colourMask[i], static_cast<uint8_t>(mask[i] ? 1 : 0));
    if (!changed) return;
  }
  QxDrv_glColorMask(r, g, b, a);
}

void QxGL_glHint(GLenum target, GLenum mode) {
  // A target's position is its index in the record's hints, so the order is part of the record's
  // layout. A hint not listed matches nothing and is forwarded each time.
  static const GLenum kTargets[5] = {GL_PERSPECTIVE_CORRECTION_HINT, GL_POINT_SMOOTH_HINT, GL_LINE_SMOOTH_HINT,
                                     GL_FOG_HINT, GL_GENERATE_MIPMAP_HINT};
  if (QxGLCachedState* s = cache())
    for (int i = 0; i < 5; ++i)
      if (kTargets[i] == target && !storePlain(s->hints[i], mode)) return;
  QxDrv_glHint(target, mode);
}

void QxGL_glPixelStorei(GLenum pname, GLint param) {
  if (QxGLCachedState* s = cache()) {
    // The two alignments are independent fields. The unpack one is also read in gl_shadows.cpp, to
    // find the stride of the caller's rows. Other names pass both tests and reach the driver.
    if (pname == GL_PACK_ALIGNMENT && !storePlain(s->packAlignment, param)) return;
    if (pname == GL_UNPACK_ALIGNMENT && !storePlain(s->unpackAlignment, param)) return;
  }
  QxDrv_glPixelStorei(pname, param);
}

// Pointers.
void QxGL_glVertexPointer(GLint size, GLenum type, GLsizei stride, const void* pointer) {
  // The call has no normalized argument, so 0 is stored for it each time and never causes a
  // difference.
  if (QxGLCachedState* s = cache())
    if (!storePointer(s, s->vertexPointer, size, type, 0, stride, pointer)) return;
  QxDrv_glVertexPointer(size, type, stride, pointer);
}
void QxGL_glNormalPointer(GLenum type, GLsizei stride, const void* pointer) {
  // Normals have three components by definition; the constant 3 fills the size field.
  if (QxGLCachedState* s = cache())
    if (!storePointer(s, s->normalPointer, 3, type, 0, stride, pointer)) return;
  QxDrv_glNormalPointer(type, stride, pointer);
}
void QxGL_glColorPointer(GLint size, GLenum type, GLsizei stride, const void* pointer) {
  if (QxGLCachedState* s = cache())
    if (!storePointer(s, s->colourPointer, size, type, 0, stride, pointer)) return;
  QxDrv_glColorPointer(size, type, stride, pointer);
}
void QxGL_glTexCoordPointer(GLint size, GLenum type, GLsizei stride, const void* pointer) {
  // The pointer belongs to the client unit. If the record does not cover that unit, both inner
  // steps are skipped and the driver is called.
  if (QxGLCachedState* s = cache())
    if (QxGLTextureUnitState* u = clientActiveUnit(s))
      if (!storePointer(s, u->texCoordPointer, size, type, 0, stride, pointer)) return;
  QxDrv_glTexCoordPointer(size, type, stride, pointer);
}
void QxGL_glVertexAttribPointer(GLuint index, GLint size, GLenum type, GLboolean normalized, GLsizei stride,
                                const void* pointer) {
  // An index beyond the record must be tested before attribPointers is touched; it goes to the
  // driver uncached.
  if (QxGLCachedState* s = cache())
    if (index < static_cast<GLuint>(QX_GL_MAX_ATTRIBS) &&
        !storePointer(s, s->attribPointers[index], size, type, normalized, stride, pointer))
      return;
  QxDrv_glVertexAttribPointer(index, size, type, normalized, stride, pointer);
}

// Drawing, then the current colour is stale: the colour array overwrote it in GL.
void QxGL_glDrawArrays(GLenum mode, GLint first, GLsizei count) {
  // A draw is never skipped. The colour is marked after it, since it is this draw that may change
  // GL's current colour.
  QxDrv_glDrawArrays(mode, first, count);
  markColourStale();
}
void QxGL_glDrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices) {
  // Indices are passed through untouched: whether they are an address or an offset depends on the
  // element array buffer.
  QxDrv_glDrawElements(mode, count, type, indices);
  markColourStale();
}

// Queries.
void QxGL_glGetIntegerv(GLenum pname, GLint* data) {
  // Room for the longest answer, the four viewport numbers. Answers go through this array, and
  // only the n values written are copied out, so the caller needs no more room than GL would ask
  // for.
  GLint values[4];
  const int n = data ? answer(pname, values) : 0;
  if (n == 0) return QxDrv_glGetIntegerv(pname, data);
  for (int i = 0; i < n; ++i) data[i] = values[i];
}
void QxGL_glGetFloatv(GLenum pname, GLfloat* data) {
  GLint values[4];
  // The same answers, converted. A null data pointer is left for the driver to deal with.
  const int n = data ? answer(pname, values) : 0;
  if (n == 0) return QxDrv_glGetFloatv(pname, data);
  for (int i = 0; i < n; ++i) data[i] = static_cast<GLfloat>(values[i]);
}
void QxGL_glGetBooleanv(GLenum pname, GLboolean* data) {
  GLint values[4];
  const int n = data ? answer(pname, values) : 0;
  if (n == 0) return QxDrv_glGetBooleanv(pname, data);
  // A binding turns into true when its name is not 0, as GL converts integers to booleans.
  for (int i = 0; i < n; ++i) data[i] = values[i] ? GL_TRUE : GL_FALSE;
}

}  // extern "C"

void QxGLReapplyColourMask() {
  const GLboolean* m = QxGLLayer().requestedMask;
  // Goes through the entry point, so the alpha rule is judged anew for the framebuffer bound at
  // this moment. It must therefore run after boundFramebuffer was updated. If the outcome equals
  // the recorded mask, no driver call is made.
  QxGL_glColorMask(m[0], m[1], m[2], m[3]);
}

// The layer's own implementations must keep the standard prototypes exactly: the standard names
// jump to them with the caller's registers.
#define QX_GL_OWN(name) static_assert(std::is_same_v<decltype(QxGL_##name), decltype(::name)>, #name);
// Entries of the list marked this way expand to nothing, so only the layer's own implementations
// are checked.
#define QX_GL_SEAM(name)
#include <type_traits>
// The check takes decltype of the function, which needs a declaration in sight.
extern "C" GLenum QxGL_glGetError();
#include "gl/gl_entries.inc"
#undef QX_GL_OWN
#undef QX_GL_SEAM
