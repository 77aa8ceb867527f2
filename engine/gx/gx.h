// The graphics module ("Gx"): one state record through which every draw passes (matrices and the
// projection made from them, viewport, orientation and clip, the current material, colours, the
// frame counters and a per-frame data cache for transient draw data), the module's start, and
// the per-frame calls (tick, flush, present). The module draws nothing itself: the GL back end
// installs hook functions (QxGxHooks) that clear, draw, flush and swap.
// Settings: group "GX" (and "DispBright" of group "ZYR"), read once by QxGxStart.
#pragma once
#include <cstddef>
#include <cstdint>

#include "graphics/material.h"
#include "gx/gx_stream.h"
#include "qxcrt/qxcrt.h"
#include "util/array.h"
#include "util/geometry.h"
#include "zyr/zyr_gl.h"

class CQxTexture;

// ---- flags ----
constexpr uint32_t QX_GX_LIGHT_EMISSIVE = 0x800;
constexpr uint32_t QX_GX_LIGHT_AMBIENT = 0x1000;
constexpr uint32_t QX_GX_LIGHT_DIFFUSE = 0x2000;
constexpr uint32_t QX_GX_LIGHT_SPECULAR = 0x4000;
constexpr uint32_t QX_GX_LIGHTING_BITS = 0x7800;
constexpr uint32_t QX_GX_FOG = 0x8000;
constexpr uint32_t QX_GX_SHADE_MODE_3 = 0x20000;
constexpr uint32_t QX_GX_MIPMAP_LINEAR = 0x40000;
constexpr uint32_t QX_GX_COPY_COLOURS = 0x80000;
constexpr uint32_t QX_GX_COPY_DEPTH_OFFSET = 0x100000;
constexpr uint32_t QX_GX_COPY_UVS = 0x200000;
constexpr uint32_t QX_GX_NO_CUSTOM_SHADERS = 0x800000;
constexpr uint32_t QX_GX_DISPLAY_FRAMERATE = 0x1000000;
constexpr uint32_t QX_GX_DRAW_PRIORITY_FIFO = 0x2000000;
constexpr uint32_t QX_GX_KEEP_COLOUR_STREAM = 0x4000000;
constexpr uint32_t QX_GX_FLAGS_AT_RESET = 0x380000;

constexpr uint32_t QX_GX2_SURFACE_SEEN = 0x80;
constexpr uint32_t QX_GX2_FIXED_ANIM_CAPACITY = 0x100;
constexpr uint32_t QX_GX2_NO_SURFACES = 0x400;
constexpr uint32_t QX_GX2_TEXTURE_PENDING = 0x800;
constexpr uint32_t QX_GX2_FORCE_FLOAT_TRANSFORM = 0x2000;
constexpr uint32_t QX_GX2_LEGACY_MATERIALS = 0x4000;
constexpr uint32_t QX_GX2_GL2_FLAT_SHADING = 0x8000000;

// GPU capability bits (caps).
constexpr uint32_t QX_GX_CAP_CTI_SURFACES = 0x1;
constexpr uint32_t QX_GX_CAP_EGL_SURFACES = 0x2;
constexpr uint32_t QX_GX_CAP_FBO_SURFACES = 0x4;
constexpr uint32_t QX_GX_CAP_NO_MAKE_CURRENT_AFTER_SWAP = 0x8;
constexpr uint32_t QX_GX_CAP_RGBA_UPLOAD = 0x20;
constexpr uint32_t QX_GX_CAP_DEPTH_FIXED_POINT = 0x40;
constexpr uint32_t QX_GX_CAP_COMPILE_SHADERS = 0x200;
constexpr uint32_t QX_GX_CAP_TBDR = 0x1000;
constexpr uint32_t QX_GX_CAP_PERSISTENT_DEPTH = 0x2000;
constexpr uint32_t QX_GX_CAP_ALPHA_BLEND_IN_FF = 0x400;
constexpr uint32_t QX_GX_CAPS_BEFORE_DETECTION = 0xffffefff;

// Material bit: the material is on the frame's material list.
constexpr uint32_t QX_MATERIAL_LISTED = 0x1000;

// Primitive kinds drawn in screen space: they go to the slot lists.
constexpr int32_t QX_GX_PRIM_SCREEN_RECT = 3;
constexpr int32_t QX_GX_PRIM_SCREEN_SPRITE = 5;

// Sort modes of the draw lists; the direction bit reverses a mode.
constexpr int32_t QX_GX_SORT_APPEND = 0;
constexpr int32_t QX_GX_SORT_BY_MATERIAL = 1;
constexpr int32_t QX_GX_SORT_BY_DEPTH = 2;
constexpr int32_t QX_GX_SORT_PER_MATERIAL = 3;
constexpr int32_t QX_GX_SORT_REVERSE = 0x80;

// Batch stream bits: which stream fields hold a stream object rather than a raw array.
constexpr uint32_t QX_GX_BATCH_POSITIONS_OBJECT = 0x1;
constexpr uint32_t QX_GX_BATCH_NORMALS_OBJECT = 0x2;
constexpr uint32_t QX_GX_BATCH_TANGENTS_OBJECT = 0x4;
constexpr uint32_t QX_GX_BATCH_BITANGENTS_OBJECT = 0x8;
constexpr uint32_t QX_GX_BATCH_COLOURS_OBJECT = 0x10;
constexpr uint32_t QX_GX_BATCH_INDICES_OBJECT = 0x20;
constexpr uint32_t QX_GX_BATCH_UV0_OBJECT = 0x40;
constexpr uint32_t QX_GX_BATCH_UV1_OBJECT = 0x80;

// Batch state flag: the batch is drawn with an orthographic projection.
constexpr uint32_t QX_GX_ORTHOGRAPHIC = 0x80000000;

// Primitive types beside those of gx_stream.h that a batch may carry.
constexpr int32_t QX_GX_LINE_LIST = 5;
constexpr int32_t QX_GX_LINE_STRIP = 6;
// A list of outlines, each ended by its first index again (or by the end of the list); they are
// triangulated before they reach a batch.
constexpr int32_t QX_GX_POLYGON_LIST = 8;

struct QxGxShaderInstance;

struct QxGxColour {
  uint8_t r, g, b, a;
};

// One recorded draw of the back end, filed into a draw list before the flush draws it. It lives
// in the per-frame data cache and is never freed on its own.
struct QxGxPrimBatch {
  QxListNode node;  // owner: the batch
  CQxMaterial* material;
  uint32_t stateFlags;  // the module's flags at submission (QX_GX_ORTHOGRAPHIC for 3-D only)
  int32_t primKind;     // the position kind of its streams
  uint16_t subPixel;    // kind 3: one position unit is 2^(value - 3) pixels
  int32_t slot;         // n >= 0: front slot n; n < 0: back slot numSlotsBack + n
  CQxMat modelView;     // the transform of the position kind (its z orders depth-sorted lists)
  CQxMat modelMatrix;
  CQxMat viewMatrix;    // camera to world
  int32_t vertexCount;
  QxGxColour matEmissive, matAmbient, matDiffuse;
  QxGxColour lightAmbient, lightDiffuse, lightSpecular;
  float lightDirection[3];
  float uvOffset[2][2];  // per stage; stage 0 is added to the stage 0 coordinates
  uint16_t skinMatrixCount;
  const float* skinMatrices;  // 16 floats each; non-null makes the batch skinned
  const void* skinStreams[2];  // weights, indices (stream objects)
  int32_t primType;
  int32_t indexCount;  // indices, or vertices without an index stream
  int16_t depthOffset;  // the z bias when it was recorded
  float depth;          // the depth value; negative = none (see QxGxSetBatchDepthRange)
  uint16_t clipX, clipY, clipW, clipH;  // scissor rectangle in device pixels
  int32_t orthoRect[4];
  const QxGxShaderInstance* instances;  // the technique's per-batch values, or null
  uint32_t streamBits;  // QX_GX_BATCH_*_OBJECT
  const void* positions;
  const void* normals;
  const void* tangents;
  const void* bitangents;
  const void* colours;
  const void* indices;  // raw indices are 16-bit
  const void* uvStreams[2];
};

// A list entry of the frame's material list.
struct QxGxMaterialEntry {
  QxListNode node;  // owner: the material
};

// The GL back end's functions the module calls.
struct QxGxHooks {
  void (*setPositions[5])(int32_t kind, const void* data, int32_t count, int32_t value);
  void (*prepareColourStream)();
  void (*applyLighting)();
  void (*clear)(uint32_t mask);
  void (*drawPrimitives)(int32_t type, const void* indices, int32_t count);
  void (*flush)();
  void (*swap)();
  void (*applyMaterial)(CQxMaterial* material);
  void (*end)();
  void (*textureCreated)(CQxTexture* texture);
  void (*textureUpload)(CQxTexture* texture);
  void (*textureDestroyed)(CQxTexture* texture);
  void (*textureParameter)(GLenum target, GLenum pname, GLint value);
};

// What the GL back end offers the module: the hook candidates and its set-up steps. Without a
// back end (or without GL) the module runs with hooks that do nothing.
struct QxGxBackEnd {
  QxGxHooks hooks;
  void (*flushProgrammable)();                  // the flush hook on GL ES 2
  bool (*setUpContext)();                       // true when a GL context is ready for drawing
  void (*init)();                               // the one-time set-up (first QxGxStartGL)
  void (*applyDefaults)();                      // the back end's default state (reset)
  void (*runEventHandlers)(int32_t event);
  void (*drawFrameRate)(int32_t x, int32_t y);  // the frame-rate text, then its text flush
  void (*drawTextStrings)();                    // the queued text strings (end of a flush)
  // Draws a screen rectangle with a material (the debug cursor).
  void (*drawScreenRect)(int32_t x, int32_t y, int32_t w, int32_t h, CQxMaterial* material);
};
void QxGxSetBackEnd(const QxGxBackEnd* backEnd);
const QxGxBackEnd* QxGxGetBackEnd();

struct QxGxEventHandler {
  int32_t event;
  void (*function)();
};

// Settings of start-up that other parts of the module read.
struct QxGxSettings {
  int32_t printStringNumChars;
  int32_t printStringNumStrings;
  int32_t noTextureUpload;
  int32_t uploadStreams;
  int32_t freeStreamData;
  int32_t unIndexedStreamMax;
  int32_t shaderUniformShadowMem;
  int32_t drawCursor;
  int32_t cursorSize;
  uint16_t brightness;   // from "DispBright": what a reset goes back to
  bool deviceIsDesktop;  // the device's operating system is 3
  bool floatStreams;     // streams other than index and two-short streams become floats on upload
};

struct QxGxState {
  uint32_t flags;
  uint32_t flags2;
  int32_t glApi;  // 1 fixed-function, 2 programmable
  CQxMat modelMatrix;
  CQxMat viewMatrix;
  CQxMat viewSpaceMatrix;
  CQxMat modelViewMatrix;
  CQxMat viewSpaceScreenMatrix;
  CQxMat modelViewScreenMatrix;
  float projection[16];
  uint8_t projectionSet;
  float uvRecords[2][2];
  int16_t screenOffset[2];
  float backEndVector[3];
  float nearZ, farZ;
  float nearZScaled, farZScaled;
  float perspMul;
  float frustumX, frustumY;
  int32_t clipTop, clipBottom, clipLeft, clipRight;
  int16_t clipX, clipY, clipW, clipH;
  int32_t viewportMaxX, viewportMaxY;
  int32_t viewCentreX, viewCentreY;
  int32_t viewCentreOrientX, viewCentreOrientY;
  float zScale;
  float xScale, yScale;
  int32_t surfaceWidth, surfaceHeight;
  int32_t width, height;
  int32_t viewportWidth, viewportHeight;
  int32_t orientation;
  int32_t orientationLock;
  int32_t dataCacheSize;
  uint8_t* dataCache;
  uint8_t* dataCacheLast;
  uint8_t* dataCacheCursor;
  void* queueHead;
  void* queueTail;
  int32_t numSlotsFront, numSlotsBack;
  float fogNear, fogFar;
  QxGxColour fogColour;
  QxGxStreamSet streams;       // of the next draw
  void* convertedColours;      // the back end's converted colour stream
  uint16_t skinMatrixCount;
  const float* skinMatrices;
  const void* skinStreams[2];
  CQxMaterial* currentMaterial;
  CQxMaterial* lockedMaterial;
  CQxMaterial* defaultMaterialCopy;
  CQxMaterial* defaultMaterial;
  int32_t sortMode;
  int32_t sortModeOpaque, sortModeBlended, sortModeSlots;
  QxListNode materialList;
  QxListNode opaqueList;
  QxListNode blendedList;
  QxListNode alphaTestedList;
  QxListNode* frontSlots;
  QxListNode* backSlots;
  CQxArray<CQxMaterial*> animatedMaterials;
  uint16_t lastTick;
  int16_t depthOffsetCurrent, depthOffsetBase;
  float depthValue;
  uint16_t brightness;
  QxGxColour clearColour;
  QxGxColour emissiveColour, ambientColour, diffuseColour;
  QxGxColour lightAmbient, lightDiffuse, lightSpecular;
  float lightDirection[3];
  uint32_t ticks;
  uint16_t flushCount;
  uint32_t frameCount;
  uint64_t frameTimeStamp;
  uint32_t frameTime;  // milliseconds * 4096, averaged over 10 frames
  uint32_t printStringCount;
  uint32_t glVersion;
  uint32_t numTextureUnits;
  uint32_t maxVertexAttribs;
  uint32_t caps;
  uint8_t screenOrientAutoHandled;
  uint32_t depthFunc;
  QxGxEventHandler eventHandlers[20];
  uint8_t dirty;
  uint32_t clearMask;

  // Beside the record's own fields: what start-up read and the frame's working values.
  QxGxSettings settings;
  bool hardware;               // GL drawing is possible
  bool viewportWasSet;
  bool cacheFullReported;      // the data cache ran out this frame and it was logged
  size_t dataCachePeak;        // the most of the data cache one batch has used this run
  uint32_t cacheFullBatches;   // batches that ran out of the data cache this run
  QxGxHooks hooks;
};

// The state (null before QxGxStart).
extern QxGxState* QxGxStatePtr;
inline QxGxState& QxGx() { return *QxGxStatePtr; }
bool QxGxStarted();

void QxGxStart();
void QxGxStartGL();
void QxGxReset();
// Forgets the module (a new run of the game module in the same process): the state and its
// cache are freed and the next QxGxStart starts again.
void QxGxRunReset();

void QxGxSetModelMatrix(const CQxMat& m);
void QxGxSetViewMatrix(const CQxMat& m);
void QxGxSetPerspMul(float perspMul);
void QxGxSetFarZNearZ(float farZ, float nearZ);
void QxGxSetViewRect(int32_t x, int32_t y, int32_t w, int32_t h);
void QxGxSetScreenOrient(int32_t orientation);
// A device orientation change, through orientationLock.
void QxGxDeviceOrientationChanged(int32_t orientation);
void QxGxSetClipRect(int32_t x, int32_t y, int32_t w, int32_t h);
void QxGxClearClipRect();
void QxGxSetColClear(uint8_t r, uint8_t g, uint8_t b, uint8_t a);
// Asks the back end in place to clear (1 colour, 2 depth); before the module starts there is
// nothing to clear and the call does nothing.
void QxGxClearBuffers(uint32_t flags);
bool QxGxIsProgrammable();
bool QxGxHasTexCombine();
void QxGxSetBrightness(uint16_t level);
void QxGxSetDataCacheSize(int32_t bytes);
// Prints the most of the data cache one batch used since its size was set, against its size, and
// how many batches ran out of it (at quit, so a cache too small for a full frame is seen).
void QxGxReportDataCache();
void QxGxSetSkinStreams(const void* weights, const void* indices);
void QxGxTickUpdate();
void QxGxDrawPending();
void QxGxPresent();
void QxGxUpdateSurface();
void QxGxDetectGpuQuirks();
void QxGxDrawCursor();
void QxGxEndBatch();
// Files a recorded draw into its draw list; false when it was dropped (the data cache is full).
bool QxGxFileBatch(QxGxPrimBatch* batch);
// Makes the front and back slot lists (the back end's set-up does it).
bool QxGxAllocSlots();

// The per-frame data cache: n bytes, or null when they do not fit (the draw that needed them is
// then dropped, and the frame's first overflow is logged). Emptied at every batch end.
void* QxGxDataCacheAlloc(size_t bytes);
// Bytes the data cache can still hand out (what a caller with a heap fallback asks first).
size_t QxGxDataCacheRoom();

// The "DispBright" level (clamped to 0..15) to a brightness value.
uint16_t QxGxBrightnessOfLevel(int32_t level);

// The only message of the module: GL drawing is not possible on this device.
extern const char kQxGxNoHardwareMessage[];
