// The record's life: its initial values, its replay on GL (start-up and resume) and its end.
// The replay goes through the layer's own entry points, so that whatever else the layer does to
// a call (names, shadows, the virtual resolution) acts on it as on any other.
#include <cstring>

#include "gl/gl_layer.h"
#include "gl/gl_state.h"
#include "qxcrt/qxcrt.h"
#include "qxcrt/zyr_api.h"

namespace {

uint32_t bits(float f) { return QxGLFloatBits(f); }
float asFloat(uint32_t u) { return QxGLBitsFloat(u); }

// Stores a float value list with the float tag, so the replay sends it through the float entry
// point. The list must not hold more than N values, as nothing checks it against the field. A
// shorter list would leave the remaining words as they were. For example, {1} gives tag 2 and the
// word 0x3F800000.
template <int N>
void setFloats(QxGLTaggedValue<N>& field, std::initializer_list<float> values) {
  field.tag = QX_GL_TAG_FLOAT;
  int i = 0;
  for (float v : values) field.words[i++] = bits(v);
}

// The ones sit on the diagonal, so the result is the same whether the sixteen floats are read by
// rows or by columns.
void identity(float* m) {
  std::memset(m, 0, 16 * sizeof(float));
  m[0] = m[5] = m[10] = m[15] = 1.0f;
}

// Callers compare the version as a hexadecimal number: 0x200 and above takes the ES 2 path, and
// values strictly between 0x100 and 0x200 take the ES 1.1 extras.
int32_t glVersion() { return zyrGLGetInt(0); }
bool isGLES2() { return glVersion() >= 0x200; }

// How many texture units GL reports now, at most the record's.
int32_t unitCountNow() {
  // Starts at 0 so that a query which writes nothing counts as no units instead of an undefined
  // number.
  GLint units = 0;
  // The two API generations name this limit differently, and ES 2 does not know
  // GL_MAX_TEXTURE_UNITS.
  glGetIntegerv(isGLES2() ? GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS : GL_MAX_TEXTURE_UNITS, &units);
  if (units < 0) units = 0;
  return units > QX_GL_MAX_UNITS ? QX_GL_MAX_UNITS : units;
}

// A scalar, a 4-vector and a 3-vector through the entry point of their tag.
using ScalarFloat = void (*)(GLenum, GLfloat);
using ScalarFixed = void (*)(GLenum, GLfixed);
using VectorFloat = void (*)(GLenum, const GLfloat*);
using VectorFixed = void (*)(GLenum, const GLfixed*);

// Views the stored words as floats without copying, so the pointer is valid only as long as the
// field it came from. It does not look at the tag: the caller must have found the float tag first,
// or 16.16 numbers would be read as float bits.
template <int N>
const GLfloat* asFloats(const QxGLTaggedValue<N>& v) {
  return reinterpret_cast<const GLfloat*>(v.words);
}
template <int N>
const GLfixed* asFixed(const QxGLTaggedValue<N>& v) {
  return reinterpret_cast<const GLfixed*>(v.words);
}

// The tag picks the entry point, so the stored word goes back bit for bit with no conversion loss.
// A fixed-point 1.5 is held as 0x18000 and reaches glLightx as 0x18000. The other scalar and
// vector helpers follow the same scheme.
void lightScalar(GLenum light, GLenum pname, const QxGLTagged1& v) {
  if (v.tag == QX_GL_TAG_FLOAT)
    glLightf(light, pname, asFloat(v.words[0]));
  else
    glLightx(light, pname, static_cast<GLfixed>(v.words[0]));
}
template <int N>
void lightVector(GLenum light, GLenum pname, const QxGLTaggedValue<N>& v) {
  if (v.tag == QX_GL_TAG_FLOAT)
    glLightfv(light, pname, asFloats(v));
  else
    glLightxv(light, pname, asFixed(v));
}
void fogScalar(GLenum pname, const QxGLTagged1& v) {
  if (v.tag == QX_GL_TAG_FLOAT)
    glFogf(pname, asFloat(v.words[0]));
  else
    glFogx(pname, static_cast<GLfixed>(v.words[0]));
}
// GL ES 1 accepts no other face than GL_FRONT_AND_BACK for materials, which is why the record
// keeps one set of material values.
void materialVector(GLenum pname, const QxGLTagged4& v) {
  if (v.tag == QX_GL_TAG_FLOAT)
    glMaterialfv(GL_FRONT_AND_BACK, pname, asFloats(v));
  else
    glMaterialxv(GL_FRONT_AND_BACK, pname, asFixed(v));
}
void envScalar(GLenum pname, const QxGLTagged1& v) {
  if (v.tag == QX_GL_TAG_FLOAT)
    glTexEnvf(GL_TEXTURE_ENV, pname, asFloat(v.words[0]));
  else
    glTexEnvx(GL_TEXTURE_ENV, pname, static_cast<GLfixed>(v.words[0]));
}
// Enum values pass unconverted through the fixed-point entry point.
void envEnum(GLenum pname, GLenum value) { glTexEnvx(GL_TEXTURE_ENV, pname, static_cast<GLfixed>(value)); }

void setCap(GLenum cap, uint8_t on) {
  if (on)
    glEnable(cap);
  else
    glDisable(cap);
}
// QxGLCapIndex answers -1 for a capability the record does not keep, and the result is used as an
// index directly. Pass only capabilities listed in kQxGLCaps; GL_TEXTURE_2D, for one, is held per
// unit and goes through setCap instead.
void setCapOf(const QxGLCachedState* s, GLenum cap) { setCap(cap, s->caps[QxGLCapIndex(cap)]); }
void setClientState(GLenum array, uint8_t on) {
  if (on)
    glEnableClientState(array);
  else
    glDisableClientState(array);
}

// A pointer is replayed only when it was ever set (its type is not 0).
void applyPointer(const QxGLArrayPointer& p, GLenum kind, GLuint attrib = 0) {
  if (p.type == 0) return;
  // The pointer calls below capture whichever buffer is bound to GL_ARRAY_BUFFER at that moment,
  // so the buffer saved with the pointer has to be bound first. The binding is left changed;
  // applyCommon puts the recorded one back at the end of the replay.
  glBindBuffer(GL_ARRAY_BUFFER, p.buffer);
  switch (kind) {
    case GL_VERTEX_ARRAY: glVertexPointer(p.size, p.type, p.stride, p.pointer); break;
    case GL_NORMAL_ARRAY: glNormalPointer(p.type, p.stride, p.pointer); break;
    case GL_COLOR_ARRAY: glColorPointer(p.size, p.type, p.stride, p.pointer); break;
    case GL_TEXTURE_COORD_ARRAY: glTexCoordPointer(p.size, p.type, p.stride, p.pointer); break;
    // Any other kind, passed as 0, means a generic ES 2 attribute. It is enabled here whatever the
    // record says, and applyProgrammable corrects that right after the call.
    default:
      glEnableVertexAttribArray(attrib);
      glVertexAttribPointer(attrib, p.size, p.type, p.normalized, p.stride, p.pointer);
      break;
  }
}

// Replays the state kept per texture unit. The loop leaves the active unit, the client unit, the
// matrix mode and the array buffer binding at its last values. The later steps of QxGLStateApply
// set them again, so this must run before them.
void applyUnits(const QxGLCachedState* s, bool es2) {
  // Asked from GL again and not taken from the record's unitCount, so that units the current
  // context does not offer are left alone.
  const int32_t count = unitCountNow();
  for (int32_t i = 0; i < count; ++i) {
    const QxGLTextureUnitState& u = s->units[i];
    // The texture bindings, the environment and the texture matrix below all belong to the active
    // unit, so it is selected before anything else in the round.
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(i));
    glBindTexture(GL_TEXTURE_2D, u.boundTexture2D);
    // In ES 2 a unit has only its texture bindings. The enable flag, environment, coordinates and
    // matrix are fixed-function state that ES 2 does not accept.
    if (es2) {
      glBindTexture(GL_TEXTURE_CUBE_MAP, u.boundCubeMap);
      continue;
    }
    setCap(GL_TEXTURE_2D, u.texture2DEnabled);
    // The coordinate array has a unit selector of its own, separate from glActiveTexture. Without
    // this call the array flag and pointer of every unit would land on the same client unit.
    glClientActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(i));
    setClientState(GL_TEXTURE_COORD_ARRAY, u.texCoordArrayEnabled);
    if (u.currentTexCoord.tag == QX_GL_TAG_FLOAT) {
      const GLfloat* v = asFloats(u.currentTexCoord);
      // This call names its unit in the first argument, so it depends on neither selector.
      glMultiTexCoord4f(GL_TEXTURE0 + static_cast<GLenum>(i), v[0], v[1], v[2], v[3]);
    } else {
      const GLfixed* v = asFixed(u.currentTexCoord);
      glMultiTexCoord4x(GL_TEXTURE0 + static_cast<GLenum>(i), v[0], v[1], v[2], v[3]);
    }
    applyPointer(u.texCoordPointer, GL_TEXTURE_COORD_ARRAY);
    envEnum(GL_TEXTURE_ENV_MODE, u.envMode);
    if (u.envColour.tag == QX_GL_TAG_FLOAT)
      glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, asFloats(u.envColour));
    else
      glTexEnvxv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, asFixed(u.envColour));
    envEnum(GL_COMBINE_RGB, u.combineRGB);
    envEnum(GL_COMBINE_ALPHA, u.combineAlpha);
    envScalar(GL_RGB_SCALE, u.rgbScale);
    envScalar(GL_ALPHA_SCALE, u.alphaScale);
    // These four tables turn the record's index 0 to 2 into GL's name for that combiner argument.
    // Their order has to match the order in which the entry points and QxGLStateFillDefaults use
    // the arrays.
    static const GLenum kOperandRGB[3] = {GL_OPERAND0_RGB, GL_OPERAND1_RGB, GL_OPERAND2_RGB};
    static const GLenum kOperandAlpha[3] = {GL_OPERAND0_ALPHA, GL_OPERAND1_ALPHA, GL_OPERAND2_ALPHA};
    static const GLenum kSourceRGB[3] = {GL_SRC0_RGB, GL_SRC1_RGB, GL_SRC2_RGB};
    static const GLenum kSourceAlpha[3] = {GL_SRC0_ALPHA, GL_SRC1_ALPHA, GL_SRC2_ALPHA};
    for (int k = 0; k < 3; ++k) envEnum(kOperandRGB[k], u.operandRGB[k]);
    for (int k = 0; k < 3; ++k) envEnum(kOperandAlpha[k], u.operandAlpha[k]);
    for (int k = 0; k < 3; ++k) envEnum(kSourceRGB[k], u.sourceRGB[k]);
    for (int k = 0; k < 3; ++k) envEnum(kSourceAlpha[k], u.sourceAlpha[k]);
    // glLoadMatrixf writes to the matrix of the current mode, and in texture mode that is the
    // active unit's own. The mode set here stays until applyFixedFunction selects the projection.
    glMatrixMode(GL_TEXTURE);
    glLoadMatrixf(u.textureMatrix);
  }
}

// The part of the replay that exists only in ES 2. It runs between applyUnits and applyCommon, and
// its attribute loop disturbs the array buffer binding, which applyCommon then restores.
void applyProgrammable(const QxGLCachedState* s) {
  glUseProgram(s->currentProgram);
  // The tag is not consulted because ES 2 sets the blend colour through a float entry point only.
  const GLfloat* blend = asFloats(s->blendColour);
  glBlendColor(blend[0], blend[1], blend[2], blend[3]);
  glBlendEquationSeparate(s->blendEquationRGB, s->blendEquationAlpha);
  // GL wants source and destination of the colour first and then the pair for alpha, while the
  // record lists both sources before both destinations. Keep this order when touching either side.
  glBlendFuncSeparate(s->blendSrcRGB, s->blendDstRGB, s->blendSrcAlpha, s->blendDstAlpha);
  GLint attribs = 0;
  glGetIntegerv(GL_MAX_VERTEX_ATTRIBS, &attribs);
  // A driver may offer more attributes than the record has room for; without the limit the loop
  // would read past attribPointers.
  if (attribs > QX_GL_MAX_ATTRIBS) attribs = QX_GL_MAX_ATTRIBS;
  for (GLint i = 0; i < attribs; ++i) {
    // The pointer goes first because applyPointer enables the attribute as a side effect. The
    // recorded flag is sent afterwards and wins: an attribute with a pointer but a flag of 0 is
    // enabled for a moment and ends disabled.
    applyPointer(s->attribPointers[i], 0, static_cast<GLuint>(i));
    if (s->attribArrayEnabled[i])
      glEnableVertexAttribArray(static_cast<GLuint>(i));
    else
      glDisableVertexAttribArray(static_cast<GLuint>(i));
  }
  // Index 0 of the stencil arrays is the front face and index 1 the back face. The fixed-function
  // path sends index 0 alone.
  const GLenum faces[2] = {GL_FRONT, GL_BACK};
  for (int i = 0; i < 2; ++i) {
    glStencilFuncSeparate(faces[i], s->stencilFunc[i], s->stencilRef[i], s->stencilValueMask[i]);
    glStencilMaskSeparate(faces[i], s->stencilWriteMask[i]);
    glStencilOpSeparate(faces[i], s->stencilFail[i], s->stencilDepthFail[i], s->stencilDepthPass[i]);
  }
  // Bound before applyCommon sends the scissor box, since the layer's glScissor maps the box to
  // the surface only while no framebuffer object is bound.
  glBindFramebuffer(GL_FRAMEBUFFER, s->framebuffer);
  glBindRenderbuffer(GL_RENDERBUFFER, s->renderbuffer);
}

// The part of the replay that exists only in ES 1. It expects applyUnits to have run, because it
// restores the client unit and the matrix mode which that loop moved.
void applyFixedFunction(const QxGLCachedState* s) {
  for (int i = 0; i < QX_GL_MAX_LIGHTS; ++i) {
    const QxGLLightState& l = s->lights[i];
    const GLenum light = GL_LIGHT0 + static_cast<GLenum>(i);
    lightScalar(light, GL_SPOT_EXPONENT, l.spotExponent);
    lightScalar(light, GL_SPOT_CUTOFF, l.spotCutoff);
    lightScalar(light, GL_CONSTANT_ATTENUATION, l.constantAttenuation);
    lightScalar(light, GL_LINEAR_ATTENUATION, l.linearAttenuation);
    lightScalar(light, GL_QUADRATIC_ATTENUATION, l.quadraticAttenuation);
    lightVector(light, GL_AMBIENT, l.ambient);
    lightVector(light, GL_DIFFUSE, l.diffuse);
    lightVector(light, GL_SPECULAR, l.specular);
    lightVector(light, GL_POSITION, l.position);
    lightVector(light, GL_SPOT_DIRECTION, l.spotDirection);
  }
  // Function and reference travel in one call, so the tag of the reference decides the entry point
  // for both.
  if (s->alphaRef.tag == QX_GL_TAG_FLOAT)
    glAlphaFunc(s->alphaFunc, asFloat(s->alphaRef.words[0]));
  else
    glAlphaFuncx(s->alphaFunc, static_cast<GLfixed>(s->alphaRef.words[0]));
  if (s->currentColour.tag == QX_GL_TAG_FLOAT) {
    const GLfloat* c = asFloats(s->currentColour);
    glColor4f(c[0], c[1], c[2], c[3]);
  } else {
    const GLfixed* c = asFixed(s->currentColour);
    glColor4x(c[0], c[1], c[2], c[3]);
  }
  // The fog mode is an enum, which the fixed-point call takes unscaled; hence the field has no
  // tag.
  glFogx(GL_FOG_MODE, static_cast<GLfixed>(s->fogMode));
  fogScalar(GL_FOG_DENSITY, s->fogDensity);
  fogScalar(GL_FOG_START, s->fogStart);
  fogScalar(GL_FOG_END, s->fogEnd);
  if (s->fogColour.tag == QX_GL_TAG_FLOAT)
    glFogfv(GL_FOG_COLOR, asFloats(s->fogColour));
  else
    glFogxv(GL_FOG_COLOR, asFixed(s->fogColour));
  // Puts back the caller's client unit after the loop in applyUnits. The array calls further down
  // do not depend on it.
  glClientActiveTexture(s->clientActiveTexture);
  setCapOf(s, GL_ALPHA_TEST);
  setCapOf(s, GL_COLOR_LOGIC_OP);
  // clipPlaneCount is 0 on ES 1.0, so no plane is touched there. The second condition keeps the
  // loop inside the array whatever count the record holds.
  for (int i = 0; i < s->clipPlaneCount && i < QX_GL_MAX_CLIP_PLANES; ++i)
    setCapOf(s, GL_CLIP_PLANE0 + static_cast<GLenum>(i));
  setCapOf(s, GL_COLOR_MATERIAL);
  setCapOf(s, GL_FOG);
  for (int i = 0; i < QX_GL_MAX_LIGHTS; ++i) setCapOf(s, GL_LIGHT0 + static_cast<GLenum>(i));
  // With the capabilities sent above these make up to 26, and applyCommon sends 9 more: 35, the
  // size of caps. A capability added to the record needs a place in one of these lists or it is
  // not replayed.
  static const GLenum kLaterCaps[] = {GL_LIGHTING,     GL_LINE_SMOOTH,       GL_MULTISAMPLE,
                                     GL_NORMALIZE,    GL_POINT_SMOOTH,      GL_POINT_SPRITE_OES,
                                     GL_RESCALE_NORMAL, GL_SAMPLE_ALPHA_TO_ONE};
  for (GLenum cap : kLaterCaps) setCapOf(s, cap);
  // The texture coordinate array is absent because its flag is kept per unit and was sent by
  // applyUnits.
  static const GLenum kArrays[] = {GL_COLOR_ARRAY, GL_NORMAL_ARRAY, GL_VERTEX_ARRAY};
  for (GLenum array : kArrays)
    setClientState(array, s->clientStates[QxGLClientStateIndex(array)]);
  for (int i = 0; i < s->clipPlaneCount && i < QX_GL_MAX_CLIP_PLANES; ++i) {
    const GLenum plane = GL_CLIP_PLANE0 + static_cast<GLenum>(i);
    if (s->clipPlanes[i].tag == QX_GL_TAG_FLOAT)
      glClipPlanef(plane, asFloats(s->clipPlanes[i]));
    else
      glClipPlanex(plane, asFixed(s->clipPlanes[i]));
  }
  if (s->lightModelTwoSide.tag == QX_GL_TAG_FLOAT)
    glLightModelf(GL_LIGHT_MODEL_TWO_SIDE, asFloat(s->lightModelTwoSide.words[0]));
  else
    glLightModelx(GL_LIGHT_MODEL_TWO_SIDE, static_cast<GLfixed>(s->lightModelTwoSide.words[0]));
  if (s->lightModelAmbient.tag == QX_GL_TAG_FLOAT)
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, asFloats(s->lightModelAmbient));
  else
    glLightModelxv(GL_LIGHT_MODEL_AMBIENT, asFixed(s->lightModelAmbient));
  if (s->materialShininess.tag == QX_GL_TAG_FLOAT)
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, asFloat(s->materialShininess.words[0]));
  else
    glMaterialx(GL_FRONT_AND_BACK, GL_SHININESS, static_cast<GLfixed>(s->materialShininess.words[0]));
  materialVector(GL_AMBIENT, s->materialAmbient);
  materialVector(GL_DIFFUSE, s->materialDiffuse);
  materialVector(GL_SPECULAR, s->materialSpecular);
  materialVector(GL_EMISSION, s->materialEmission);
  if (s->currentNormal.tag == QX_GL_TAG_FLOAT) {
    const GLfloat* n = asFloats(s->currentNormal);
    glNormal3f(n[0], n[1], n[2]);
  } else {
    const GLfixed* n = asFixed(s->currentNormal);
    glNormal3x(n[0], n[1], n[2]);
  }
  glShadeModel(s->shadeModel);
  glLogicOp(s->logicOp);
  // Each load acts on the mode selected just before it, and the caller's own mode is selected last
  // so that later matrix calls hit the stack the caller expects.
  glMatrixMode(GL_PROJECTION);
  glLoadMatrixf(s->projectionMatrix);
  glMatrixMode(GL_MODELVIEW);
  glLoadMatrixf(s->modelviewMatrix);
  glMatrixMode(s->matrixMode);
  glHint(GL_PERSPECTIVE_CORRECTION_HINT, s->hints[0]);
  glHint(GL_POINT_SMOOTH_HINT, s->hints[1]);
  glHint(GL_LINE_SMOOTH_HINT, s->hints[2]);
  glHint(GL_FOG_HINT, s->hints[3]);
  // ES 1 has one stencil state for both faces, and the record keeps it in the front entry.
  glStencilFunc(s->stencilFunc[0], s->stencilRef[0], s->stencilValueMask[0]);
  glStencilMask(s->stencilWriteMask[0]);
  // At emulator level 2 the stencil operations are not sent, so GL keeps those it already has.
  if (QxGLLayer().emulatorLevel != 2) glStencilOp(s->stencilFail[0], s->stencilDepthFail[0], s->stencilDepthPass[0]);
  // Each pointer that was ever set rebinds GL_ARRAY_BUFFER, so the recorded binding can only be
  // restored after these calls, in applyCommon.
  applyPointer(s->vertexPointer, GL_VERTEX_ARRAY);
  applyPointer(s->normalPointer, GL_NORMAL_ARRAY);
  applyPointer(s->colourPointer, GL_COLOR_ARRAY);
}

// The last part of the replay, shared by both API generations. Beside the plain values it restores
// the selectors which the earlier parts moved, so nothing that changes the active unit or the
// array buffer may be put after it.
void applyCommon(const QxGLCachedState* s, bool es2) {
  if (s->clearColour.tag == QX_GL_TAG_FLOAT) {
    const GLfloat* c = asFloats(s->clearColour);
    glClearColor(c[0], c[1], c[2], c[3]);
  } else {
    const GLfixed* c = asFixed(s->clearColour);
    glClearColorx(c[0], c[1], c[2], c[3]);
  }
  if (s->clearDepth.tag == QX_GL_TAG_FLOAT)
    glClearDepthf(asFloat(s->clearDepth.words[0]));
  else
    glClearDepthx(static_cast<GLfixed>(s->clearDepth.words[0]));
  // One flag covers both ends of the range, as GL sets them in one call.
  if (s->depthRangeIsFloat)
    glDepthRangef(asFloat(s->depthRange[0]), asFloat(s->depthRange[1]));
  else
    glDepthRangex(static_cast<GLfixed>(s->depthRange[0]), static_cast<GLfixed>(s->depthRange[1]));
  // Ends the walk through the units that applyUnits made and returns to the caller's unit.
  glActiveTexture(s->activeTexture);
  static const GLenum kCommonCaps[] = {GL_BLEND,          GL_CULL_FACE,     GL_DEPTH_TEST,
                                      GL_DITHER,         GL_POLYGON_OFFSET_FILL, GL_SAMPLE_ALPHA_TO_COVERAGE,
                                      GL_SAMPLE_COVERAGE, GL_SCISSOR_TEST, GL_STENCIL_TEST};
  for (GLenum cap : kCommonCaps) setCapOf(s, cap);
  glColorMask(s->colourMask[0], s->colourMask[1], s->colourMask[2], s->colourMask[3]);
  glCullFace(s->cullFace);
  glDepthFunc(s->depthFunc);
  glDepthMask(s->depthMask);
  if (s->lineWidth.tag == QX_GL_TAG_FLOAT)
    glLineWidth(asFloat(s->lineWidth.words[0]));
  else
    glLineWidthx(static_cast<GLfixed>(s->lineWidth.words[0]));
  // Has to follow all the pointer calls, since applyPointer leaves the buffer of the last replayed
  // pointer bound.
  glBindBuffer(GL_ARRAY_BUFFER, s->arrayBuffer);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, s->elementArrayBuffer);
  // ES 1 uses one pair of factors for colour and alpha, kept in the RGB fields. ES 2 already got
  // both pairs from applyProgrammable, and this call would overwrite its alpha factors.
  if (!es2) glBlendFunc(s->blendSrcRGB, s->blendDstRGB);
  // The box is in the caller's coordinates; the layer's glScissor maps it to the surface again on
  // the way to the driver.
  glScissor(s->scissor[0], s->scissor[1], s->scissor[2], s->scissor[3]);
  glClearStencil(s->clearStencil);
  glFrontFace(s->frontFace);
  glPixelStorei(GL_PACK_ALIGNMENT, s->packAlignment);
  glPixelStorei(GL_UNPACK_ALIGNMENT, s->unpackAlignment);
  // The tag of the factor decides for the units as well, so both fields must always be stored with
  // the same tag.
  if (s->polygonOffsetFactor.tag == QX_GL_TAG_FLOAT)
    glPolygonOffset(asFloat(s->polygonOffsetFactor.words[0]), asFloat(s->polygonOffsetUnits.words[0]));
  else
    glPolygonOffsetx(static_cast<GLfixed>(s->polygonOffsetFactor.words[0]),
                     static_cast<GLfixed>(s->polygonOffsetUnits.words[0]));
  // The mipmap hint came with ES 1.1, so a 1.0 context is not sent it.
  if (glVersion() > 0x100) glHint(GL_GENERATE_MIPMAP_HINT, s->hints[4]);
}

}  // namespace

// Zero is meaningful here: a vertex pointer whose type is 0 counts as never set and is not
// replayed. The record is plain data, so clearing its bytes is enough.
void QxGLStateConstruct(QxGLCachedState* state) { std::memset(state, 0, sizeof(*state)); }

// Writes GL's initial values into the record without changing GL. It needs a current context,
// because the version and the limits are queried from it.
void QxGLStateFillDefaults(QxGLCachedState* s) {
  const int32_t version = glVersion();
  s->unitCount = unitCountNow();
  s->clipPlaneCount = 0;
  // Clip planes can be queried and used from ES 1.1 on and are gone in ES 2, so other versions
  // keep a count of 0.
  if (version > 0x100 && version < 0x200) {
    GLint planes = 0;
    glGetIntegerv(GL_MAX_CLIP_PLANES, &planes);
    s->clipPlaneCount = planes < 0 ? 0 : (planes > QX_GL_MAX_CLIP_PLANES ? QX_GL_MAX_CLIP_PLANES : planes);
  }
  // Fills all 32 entries and not just unitCount of them, so a context that reports more units
  // later still finds valid values.
  for (QxGLTextureUnitState& u : s->units) {
    // Clears the texture names, the flags and the pointer type in one go; the lines below set only
    // what does not start at zero.
    u = QxGLTextureUnitState{};
    setFloats(u.currentTexCoord, {0, 0, 0, 1});
    u.envMode = GL_MODULATE;
    setFloats(u.envColour, {0, 0, 0, 0});
    u.combineRGB = u.combineAlpha = GL_MODULATE;
    setFloats(u.rgbScale, {1});
    setFloats(u.alphaScale, {1});
    u.operandRGB[0] = u.operandRGB[1] = GL_SRC_COLOR;
    // The third colour operand starts as source alpha, unlike the first two, as GL defines it.
    u.operandRGB[2] = GL_SRC_ALPHA;
    u.operandAlpha[0] = u.operandAlpha[1] = u.operandAlpha[2] = GL_SRC_ALPHA;
    u.sourceRGB[0] = u.sourceAlpha[0] = GL_TEXTURE;
    u.sourceRGB[1] = u.sourceAlpha[1] = GL_PREVIOUS;
    u.sourceRGB[2] = u.sourceAlpha[2] = GL_CONSTANT;
    identity(u.textureMatrix);
  }
  for (int i = 0; i < QX_GL_MAX_LIGHTS; ++i) {
    QxGLLightState& l = s->lights[i];
    setFloats(l.spotExponent, {0});
    // 180 is GL's special cutoff for a light that shines in all directions; ordinary spot cones go
    // up to 90.
    setFloats(l.spotCutoff, {180});
    setFloats(l.constantAttenuation, {1});
    setFloats(l.linearAttenuation, {0});
    setFloats(l.quadraticAttenuation, {0});
    setFloats(l.ambient, {0, 0, 0, 1});
    // GL starts light 0 with white diffuse and specular colours, while the other lights start
    // black.
    if (i == 0) {
      setFloats(l.diffuse, {1, 1, 1, 1});
      setFloats(l.specular, {1, 1, 1, 1});
    } else {
      setFloats(l.diffuse, {0, 0, 0, 1});
      setFloats(l.specular, {0, 0, 0, 1});
    }
    // The last component of 0 makes this a directional light and not one at a point.
    setFloats(l.position, {0, 0, 1, 0});
    setFloats(l.spotDirection, {0, 0, -1});
  }
  s->alphaFunc = GL_ALWAYS;
  setFloats(s->alphaRef, {0});
  setFloats(s->clearColour, {0, 0, 0, 0});
  setFloats(s->clearDepth, {1});
  setFloats(s->currentColour, {1, 1, 1, 1});
  s->depthRangeIsFloat = 1;
  s->depthRange[0] = bits(0.0f);
  s->depthRange[1] = bits(1.0f);
  s->fogMode = GL_EXP;
  setFloats(s->fogDensity, {1});
  setFloats(s->fogStart, {0});
  setFloats(s->fogEnd, {1});
  setFloats(s->fogColour, {0, 0, 0, 0});
  s->activeTexture = s->clientActiveTexture = GL_TEXTURE0;
  // Everything starts disabled except dithering and multisampling, which GL enables from the
  // beginning.
  std::memset(s->caps, 0, sizeof(s->caps));
  s->caps[QxGLCapIndex(GL_DITHER)] = 1;
  s->caps[QxGLCapIndex(GL_MULTISAMPLE)] = 1;
  std::memset(s->clientStates, 0, sizeof(s->clientStates));
  for (QxGLTagged4& plane : s->clipPlanes) setFloats(plane, {0, 0, 0, 0});
  // The mask is four single bytes, so filling with 1 sets each channel to GL_TRUE.
  std::memset(s->colourMask, 1, sizeof(s->colourMask));
  s->cullFace = GL_BACK;
  s->depthFunc = GL_LESS;
  s->depthMask = 1;
  setFloats(s->lightModelTwoSide, {0});
  setFloats(s->lightModelAmbient, {0.2f, 0.2f, 0.2f, 1});
  setFloats(s->materialShininess, {0});
  setFloats(s->materialAmbient, {0.2f, 0.2f, 0.2f, 1});
  setFloats(s->materialDiffuse, {0.8f, 0.8f, 0.8f, 1});
  setFloats(s->materialSpecular, {0, 0, 0, 1});
  setFloats(s->materialEmission, {0, 0, 0, 1});
  setFloats(s->lineWidth, {1});
  setFloats(s->currentNormal, {0, 0, 1});
  s->arrayBuffer = s->elementArrayBuffer = 0;
  s->blendSrcRGB = s->blendSrcAlpha = GL_ONE;
  s->blendDstRGB = s->blendDstAlpha = GL_ZERO;
  s->scissor[0] = s->scissor[1] = 0;
  // GL's initial scissor box covers the whole window, so the size comes from the surface at the
  // time of the call.
  s->scissor[2] = QxGLSurfaceWidth();
  s->scissor[3] = QxGLSurfaceHeight();
  s->shadeModel = GL_SMOOTH;
  for (int i = 0; i < 2; ++i) {
    s->stencilFunc[i] = GL_ALWAYS;
    s->stencilRef[i] = 0;
    s->stencilValueMask[i] = s->stencilWriteMask[i] = 0xFFFFFFFFu;
    s->stencilFail[i] = s->stencilDepthFail[i] = s->stencilDepthPass[i] = GL_KEEP;
  }
  s->clearStencil = 0;
  s->frontFace = GL_CCW;
  s->logicOp = GL_COPY;
  s->packAlignment = s->unpackAlignment = 4;
  identity(s->modelviewMatrix);
  identity(s->projectionMatrix);
  s->matrixMode = GL_MODELVIEW;
  s->currentProgram = 0;
  setFloats(s->polygonOffsetFactor, {0});
  setFloats(s->polygonOffsetUnits, {0});
  for (GLenum& hint : s->hints) hint = GL_DONT_CARE;
  setFloats(s->blendColour, {0, 0, 0, 0});
  s->blendEquationRGB = s->blendEquationAlpha = GL_FUNC_ADD;
  std::memset(s->attribArrayEnabled, 0, sizeof(s->attribArrayEnabled));
  s->framebuffer = s->renderbuffer = 0;
  s->vertexPointer = s->normalPointer = s->colourPointer = QxGLArrayPointer{};
  for (QxGLArrayPointer& p : s->attribPointers) p = QxGLArrayPointer{};
}

// Sends the record in three parts: the units, the part of the API generation, and the common part.
// While the cache is on, calls that match the record would be dropped, so a full replay goes
// through QxGLStateReapply.
void QxGLStateApply(const QxGLCachedState* s) {
  const bool es2 = isGLES2();
  applyUnits(s, es2);
  if (es2)
    applyProgrammable(s);
  else
    applyFixedFunction(s);
  applyCommon(s, es2);
}

// With the cache off each call reaches GL even though its value equals the record's. It also keeps
// the replay from writing to the record it is reading: otherwise the buffer bindings made for the
// pointers could replace the recorded arrayBuffer before applyCommon reads it. The previous switch
// position is restored afterwards.
void QxGLStateReapply(const QxGLCachedState* s) {
  const bool saved = QxGLStateCacheEnabled;
  QxGLStateCacheEnabled = false;
  QxGLStateApply(s);
  QxGLStateCacheEnabled = saved;
}

namespace {
// Returns a record filled with defaults, or null when the allocation fails. The caller owns it and
// releases it with zyrFreeBase.
QxGLCachedState* newRecord() {
  void* block = zyrMallocBase(sizeof(QxGLCachedState));
  if (!block) return nullptr;
  QxGLCachedState* s = static_cast<QxGLCachedState*>(block);
  QxGLStateConstruct(s);
  QxGLStateFillDefaults(s);
  return s;
}
}  // namespace

void QxGLStateInit() {
  QxGLStateFree();
  QxGLStateRecord = newRecord();
  // Applied even when the option turns the cache off, so GL starts from the same known values
  // either way.
  if (QxGLStateRecord) QxGLStateReapply(QxGLStateRecord);
  // The cache is switched on only after the replay, when GL and the record agree. Without a record
  // it stays off.
  QxGLStateCacheEnabled = QxGLStateRecord && QxGLLayer().options.values[QX_GL_OPT_CACHE_STATE] != 0;
  if (!QxGLStateCacheEnabled) QxGLStateFree();
}

// The record survives the suspend while the context does not, so the whole of it is sent again.
// Without a record only the viewport is restored.
void QxGLStateResume() {
  if (QxGLStateRecord) QxGLStateReapply(QxGLStateRecord);
  const QxGLLayerState& layer = QxGLLayer();
  // The viewport is not in the record; the layer keeps it as the caller gave it, and glViewport
  // maps it afresh for the surface's present size.
  if (layer.viewportSet) glViewport(layer.viewport[0], layer.viewport[1], layer.viewport[2], layer.viewport[3]);
}

// Must run before QxGLStateResetForSuspend, which loads identity matrices into GL.
void QxGLStateReadBackMatrices() {
  QxGLCachedState* s = QxGLStateRecord;
  const int32_t version = glVersion();
  // ES 2 has no matrix stacks, and ES 1.0 has no float query to read them with.
  if (!s || version >= 0x200 || version <= 0x100) return;
  // Remembered before the loop, because glActiveTexture may move the record's own activeTexture
  // while the cache is on.
  const GLenum active = s->activeTexture;
  for (int32_t i = 0; i < s->unitCount; ++i) {
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(i));
    // The query answers for the active unit only, hence the walk through the units.
    glGetFloatv(GL_TEXTURE_MATRIX, s->units[i].textureMatrix);
  }
  glActiveTexture(active);
  glGetFloatv(GL_MODELVIEW_MATRIX, s->modelviewMatrix);
  glGetFloatv(GL_PROJECTION_MATRIX, s->projectionMatrix);
}

void QxGLStateResetForSuspend() {
  // Textures are saved by the texture shadows, when they exist, after this.
  if (QxGLCachedState* defaults = newRecord()) {
    // The cache is off during this replay, so QxGLStateRecord keeps the caller's state for
    // QxGLStateResume. If no temporary record can be allocated, GL is left as it is.
    QxGLStateReapply(defaults);
    zyrFreeBase(defaults);
  }
}

void QxGLStateFree() {
  // Switched off before the record goes, so that no entry point consults freed memory. Clearing
  // the pointer afterwards makes a second call harmless.
  QxGLStateCacheEnabled = false;
  if (QxGLStateRecord) zyrFreeBase(QxGLStateRecord);
  QxGLStateRecord = nullptr;
}
