// The GL state cache: one record that mirrors the GL ES 1.1 fixed-function state and the GL ES 2
// state the engine sets. Every state-setting entry point of the layer compares its arguments with
// the record and drops the call when nothing changes, so callers may send full state on every
// draw. The record also answers some queries without asking the driver and rebuilds the state on
// a new context after a suspend.
// Indices outside the record (a vertex attribute of 32 or more, a light outside GL_LIGHT0..7, a
// texture unit past 32) pass to GL uncached: nothing outside the record is written.
#pragma once
#include <cstdint>
#include <cstring>

#include "zyr/zyr_gl.h"

constexpr int QX_GL_MAX_UNITS = 32;
constexpr int QX_GL_MAX_LIGHTS = 8;
constexpr int QX_GL_MAX_CLIP_PLANES = 6;
constexpr int QX_GL_MAX_ATTRIBS = 32;
constexpr int QX_GL_CAP_COUNT = 35;
constexpr int QX_GL_CLIENT_STATE_COUNT = 4;

// Through which kind of entry point a value came: it goes back the same way.
constexpr int32_t QX_GL_TAG_FIXED = 1;  // the fixed-point or integer entry point
constexpr int32_t QX_GL_TAG_FLOAT = 2;  // the float entry point

// A value with the kind of entry point it came through; 1, 3 or 4 words (floats for the float tag,
// 16.16 fixed point or integers otherwise).
template <int N>
struct QxGLTaggedValue {
  int32_t tag;
  uint32_t words[N];
};
using QxGLTagged1 = QxGLTaggedValue<1>;
using QxGLTagged3 = QxGLTaggedValue<3>;
using QxGLTagged4 = QxGLTaggedValue<4>;

// A float's bits as a stored word, and back.
inline uint32_t QxGLFloatBits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}
inline float QxGLBitsFloat(uint32_t u) {
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}

// A vertex array pointer and the array buffer that was bound when it was set.
struct QxGLArrayPointer {
  uint32_t buffer;
  int32_t size;
  GLenum type;
  uint8_t normalized;
  int32_t stride;
  const void* pointer;
};

struct QxGLTextureUnitState {
  uint32_t boundTexture2D;
  uint32_t boundCubeMap;
  uint8_t texture2DEnabled;
  uint8_t texCoordArrayEnabled;
  QxGLTagged4 currentTexCoord;
  QxGLArrayPointer texCoordPointer;
  GLenum envMode;
  QxGLTagged4 envColour;
  GLenum combineRGB, combineAlpha;
  QxGLTagged1 rgbScale, alphaScale;
  GLenum operandRGB[3];
  GLenum operandAlpha[3];
  GLenum sourceRGB[3];
  GLenum sourceAlpha[3];
  float textureMatrix[16];
};

struct QxGLLightState {
  QxGLTagged1 spotExponent, spotCutoff, constantAttenuation, linearAttenuation, quadraticAttenuation;
  QxGLTagged4 ambient, diffuse, specular, position;
  QxGLTagged3 spotDirection;
};

struct QxGLCachedState {
  int32_t unitCount;
  int32_t clipPlaneCount;
  QxGLTextureUnitState units[QX_GL_MAX_UNITS];
  QxGLLightState lights[QX_GL_MAX_LIGHTS];
  GLenum alphaFunc;
  QxGLTagged1 alphaRef;
  QxGLTagged4 clearColour;
  QxGLTagged1 clearDepth;
  QxGLTagged4 currentColour;
  uint8_t depthRangeIsFloat;
  uint32_t depthRange[2];  // float or 16.16 fixed point by depthRangeIsFloat
  GLenum fogMode;
  QxGLTagged1 fogDensity, fogStart, fogEnd;
  QxGLTagged4 fogColour;
  GLenum activeTexture;
  GLenum clientActiveTexture;
  uint8_t caps[QX_GL_CAP_COUNT];
  uint8_t clientStates[QX_GL_CLIENT_STATE_COUNT];
  QxGLTagged4 clipPlanes[QX_GL_MAX_CLIP_PLANES];
  uint8_t colourMask[4];
  GLenum cullFace;
  GLenum depthFunc;
  uint8_t depthMask;
  QxGLTagged1 lightModelTwoSide;
  QxGLTagged4 lightModelAmbient;
  QxGLTagged1 materialShininess;
  QxGLTagged4 materialAmbient, materialDiffuse, materialSpecular, materialEmission;
  QxGLTagged1 lineWidth;
  QxGLTagged3 currentNormal;
  uint32_t arrayBuffer, elementArrayBuffer;
  GLenum blendSrcRGB, blendSrcAlpha, blendDstRGB, blendDstAlpha;
  int32_t scissor[4];
  GLenum shadeModel;
  GLenum stencilFunc[2];  // front, back
  int32_t stencilRef[2];
  uint32_t stencilValueMask[2];
  uint32_t stencilWriteMask[2];
  GLenum stencilFail[2], stencilDepthFail[2], stencilDepthPass[2];
  int32_t clearStencil;
  GLenum frontFace;
  GLenum logicOp;
  int32_t packAlignment, unpackAlignment;
  float modelviewMatrix[16];
  float projectionMatrix[16];
  GLenum matrixMode;
  uint32_t currentProgram;
  QxGLTagged1 polygonOffsetFactor, polygonOffsetUnits;
  GLenum hints[5];  // perspective correction, point smooth, line smooth, fog, generate mipmap
  QxGLTagged4 blendColour;
  GLenum blendEquationRGB, blendEquationAlpha;
  uint8_t attribArrayEnabled[QX_GL_MAX_ATTRIBS];
  uint32_t framebuffer, renderbuffer;
  QxGLArrayPointer vertexPointer, normalPointer, colourPointer;
  QxGLArrayPointer attribPointers[QX_GL_MAX_ATTRIBS];
};

// The capabilities the record keeps, in the order of QxGLCachedState::caps, and the client states.
extern const GLenum kQxGLCaps[QX_GL_CAP_COUNT];
extern const GLenum kQxGLClientStates[QX_GL_CLIENT_STATE_COUNT];
// The index of a capability or client state in the record, or -1.
int QxGLCapIndex(GLenum cap);
int QxGLClientStateIndex(GLenum array);

// The record (null when there is none) and whether entry points consult it.
extern QxGLCachedState* QxGLStateRecord;
extern bool QxGLStateCacheEnabled;

// Zero-fills the record, then writes the initial values; the unit and clip-plane counts come from
// the layer's own glGetIntegerv and the GL version.
void QxGLStateConstruct(QxGLCachedState* state);
void QxGLStateFillDefaults(QxGLCachedState* state);
// Pushes the record to GL through the layer's entry points, in a fixed order.
void QxGLStateApply(const QxGLCachedState* state);
// QxGLStateApply with the cache off; the record is unchanged by its own replay.
void QxGLStateReapply(const QxGLCachedState* state);
// The last step of GL start-up: creates, fills and applies the record, then follows "CacheState"
// (0: the record is freed and every entry point passes).
void QxGLStateInit();
// After a resume: the record replayed on the new context and the caller's viewport asked again.
void QxGLStateResume();
// Before a suspend: reads the matrices GL ES 1.1 keeps into the record.
void QxGLStateReadBackMatrices();
// Before a suspend: GL put back to its defaults (a temporary record, applied with the cache off).
void QxGLStateResetForSuspend();
// Sends the colour mask the caller asked for last again (after a framebuffer binding changes).
void QxGLReapplyColourMask();
// When GL stops: the record is freed and the cache switched off.
void QxGLStateFree();
