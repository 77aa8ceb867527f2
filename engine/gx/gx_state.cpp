// The module's start, reset and GPU detection, the matrix, projection, viewport, orientation and
// clip setters and surface changes.
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "gl/gl_layer.h"
#include "graphics/texture.h"
#include "gx/gx.h"
#include "gx/gx_backend.h"
#include "gx/gx_compression.h"
#include "gx/gx_context_shadow.h"
#include "gx/gx_gl1.h"
#include "gx/gx_program.h"
#include "gx/gx_render.h"
#include "gx/gx_shader.h"
#include "gx/gx_text.h"
#include "image/bitmap.h"
#include "qxcrt/zyr_api.h"
#include "util/bucket.h"
#include "util/util.h"

// Keeps the one graphics state object and carries it through a run: QxGxStart allocates it, reads
// the settings, calls QxGxReset for the defaults and then detects the GPU. QxGxStartGL relies on
// the version and hardware flag found there, and replaces the quiet hooks with those of the back
// end. The setters store their value and derive scales, view-space matrices or clip edges from it;
// those for the viewport, perspective and depth range draw pending work first, since it belongs to
// the old values. Surface events are recorded by a callback and acted on in QxGxUpdateSurface.
// QxGxRunReset takes everything down, with the utility module last because the frees go through
// it.
QxGxState* QxGxStatePtr = nullptr;

const char kQxGxNoHardwareMessage[] =
    "This build does not support SW rendering, and the device does not have HW support.";

namespace {

// Nested starts raise this and do nothing else. QxGxStartGL goes ahead only at exactly 1, and
// QxGxRunReset puts it back to 0 whatever the depth.
int g_startCount = 0;
const QxGxBackEnd* g_backEnd = nullptr;
// Keeps slot allocation and the back end's init to one time per run; the rest of QxGxStartGL
// repeats on each call.
bool g_backEndInitialised = false;
CQxMemBucketSelector* g_bucketSelector = nullptr;

// The surface callback's event, kept until QxGxUpdateSurface reads it.
int32_t g_surfaceEvent[5];
// Several events between two updates collapse into one, since each callback overwrites the stored
// event and the flag only says that there was one.
bool g_surfaceChanged = false;

// The surface as the system layer reports it.
struct SurfaceInfo {
  int32_t width, height, value2, pixelType;
  void* pointer;
};
SurfaceInfo g_surfaceSeen;

// The return code is ignored, so the fallback comes back whenever the loader leaves value
// unwritten.
int32_t readSetting(const char* group, const char* key, int32_t fallback) {
  int32_t value = fallback;
  zyrConfigGetInt(group, key, &value);
  return value;
}
// For settings where an explicit 0 must differ from an absent key; a zero return code means the
// key was found.
bool hasSetting(const char* group, const char* key, int32_t* value) { return zyrConfigGetInt(group, key, value) == 0; }

constexpr int64_t kDataCacheDefault = 16384;
constexpr int64_t kDataCacheSmallest = 4096;
// 268435456, which fits 32 bits, so the casts of an accepted size lose nothing.
constexpr int64_t kDataCacheLargest = int64_t{1} << 28;

// The draw data cache's size, read as text: the loader's integer reading keeps 32 bits and would
// wrap a large size to another one, and would take "1e9" as 1. The forms of the loader's sizes are
// taken (decimal, 0x hexadecimal, a leading 0 for octal, a sign), in 64 bits; a value that is not
// one whole number in the range (trailing text included) ends the start, as the heap sizes do.
int32_t dataCacheSetting() {
  char text[256] = {};  // the loader's longest setting value and its zero
  // An absent key is not an error: it gives 16384 with no message.
  if (zyrConfigGetString("GX", "DataCacheSize", text) != 0) return static_cast<int32_t>(kDataCacheDefault);
  const char* p = text;
  while (*p == ' ' || *p == '\t') ++p;
  char* end = nullptr;
  // strtoll sets errno on overflow but never clears it, so a stale ERANGE would refuse a good
  // value.
  errno = 0;
  const long long value = std::strtoll(p, &end, 0);
  const bool overflow = errno == ERANGE;
  while (end && (*end == ' ' || *end == '\t' || *end == '\r' || *end == '\n')) ++end;
  // end == p means that no digits were read, and a character left at end means trailing text.
  // "0x4000" gives 16384 and passes; "16k" stops at the k and "1e9" at the e, so both are refused.
  if (end != p && end && !*end && !overflow && value >= kDataCacheSmallest && value <= kDataCacheLargest)
    return static_cast<int32_t>(value);
  qxcrt::fprintf(qxcrt::stderr,
                 "The setting [GX] DataCacheSize = %s is refused: it must be a whole number of bytes from %lld to "
                 "%lld.\n",
                 text, static_cast<long long>(kDataCacheSmallest), static_cast<long long>(kDataCacheLargest));
  qxcrt::exit(1);
  return static_cast<int32_t>(kDataCacheDefault);  // the system layer kept the application
}

// One empty function per hook signature, so callers can go through the hook table without testing
// for null.
void doNothing() {}
void doNothingMask(uint32_t) {}
void doNothingDraw(int32_t, const void*, int32_t) {}
void doNothingMaterial(CQxMaterial*) {}
void doNothingTexture(CQxTexture*) {}
void doNothingParameter(GLenum, GLenum, GLint) {}

// Hooks that do nothing: the module runs with drawing skipped.
QxGxHooks quietHooks() {
  QxGxHooks h{};
  // The position hooks are the exception among the quiet ones: they still go to QxGxSetVertStream.
  for (auto& p : h.setPositions) p = QxGxSetVertStream;
  h.prepareColourStream = h.applyLighting = h.flush = h.swap = h.end = doNothing;
  h.clear = doNothingMask;
  h.drawPrimitives = doNothingDraw;
  h.applyMaterial = doNothingMaterial;
  h.textureCreated = h.textureUpload = h.textureDestroyed = doNothingTexture;
  h.textureParameter = doNothingParameter;
  return h;
}

// A back end may leave hooks out: those do nothing, except that textures and materials reach GL
// through the graphics module's own functions.
void fillMissingHooks(QxGxHooks& h, int32_t glApi) {
  const QxGxHooks quiet = quietHooks();
  for (int i = 0; i < 5; ++i)
    if (!h.setPositions[i]) h.setPositions[i] = quiet.setPositions[i];
  if (!h.prepareColourStream) h.prepareColourStream = quiet.prepareColourStream;
  if (!h.applyLighting) h.applyLighting = quiet.applyLighting;
  if (!h.clear) h.clear = quiet.clear;
  if (!h.drawPrimitives) h.drawPrimitives = quiet.drawPrimitives;
  if (!h.flush) h.flush = quiet.flush;
  if (!h.swap) h.swap = quiet.swap;
  if (!h.end) h.end = quiet.end;
  if (!h.applyMaterial) h.applyMaterial = QxGxApplyMaterialGL;
  if (!h.textureCreated) h.textureCreated = QxGxTextureCreatedGL;
  if (!h.textureUpload) h.textureUpload = QxGxTextureUploadGL;
  if (!h.textureDestroyed) h.textureDestroyed = QxGxTextureDestroyedGL;
  // The choice depends on the API, so QxGxStartGL must settle glApi before it calls this function.
  if (!h.textureParameter) h.textureParameter = glApi == 1 ? QxGxTextureParameterES1 : QxGxTextureParameterES2;
}

void identity(CQxMat& m) {
  std::memset(&m, 0, sizeof(m));
  // Elements 0, 4 and 8 are the diagonal of the row-major 3x3 part; the memset has already zeroed
  // the translation.
  m.m[0] = m.m[4] = m.m[8] = 1.0f;
}

// a * b for the rotation parts (row-major 3x3).
void rotationProduct(const float* a, const float* b, float* out) {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) out[r * 3 + c] = a[r * 3] * b[c] + a[r * 3 + 1] * b[3 + c] + a[r * 3 + 2] * b[6 + c];
}
// For a pure rotation the transpose is also the inverse, which is how the matrix setters undo the
// view. The two arrays must be distinct, because writing in place would overwrite elements before
// they are read.
void transpose(const float* a, float* out) {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) out[c * 3 + r] = a[r * 3 + c];
}
// A row vector times a rotation.
void rowTimes(const float* v, const float* m, float* out) {
  for (int c = 0; c < 3; ++c) out[c] = v[0] * m[c] + v[1] * m[3 + c] + v[2] * m[6 + c];
}

// Vectors are rows here, so scaling a screen axis means scaling a column. The scales are those
// current at the call, and computeProjection does not revisit the matrices made from them. With a
// 320 wide viewport xScale is 1638.4, so column 0 is multiplied by 25.6.
void scaleToScreen(const CQxMat& in, CQxMat& out) {
  const QxGxState& s = QxGx();
  const float scale[3] = {s.xScale / 64.0f, s.yScale / 64.0f, s.zScale / 64.0f};
  out = in;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) out.m[r * 3 + c] = in.m[r * 3 + c] * scale[c];
  out.tx = in.tx * scale[0];
  out.ty = in.ty * scale[1];
  out.tz = in.tz * scale[2];
}

void computeProjection() {
  QxGxState& s = QxGx();
  // The viewport is 0 after the state is cleared and after a surface size change, so the divisors
  // are held at 1 or more.
  const int32_t w = s.viewportWidth > 0 ? s.viewportWidth : 1;
  const int32_t h = s.viewportHeight > 0 ? s.viewportHeight : 1;
  const float p = s.perspMul != 0 ? s.perspMul : 1.0f;
  // A 320 x 480 viewport gives 16777216 / 10240 = 1638.4 for x and about 1092.27 for y.
  s.xScale = 16777216.0f / static_cast<float>(w * 32);
  s.yScale = 16777216.0f / static_cast<float>(h * 32);
  s.zScale = 262144.0f / p;
  // This is the square of half the width. It is taken in 64 bits because the square of a width
  // above 46340 does not fit 32.
  const float halfW = static_cast<float>(static_cast<int64_t>(w) * w / 4);
  const float halfH = static_cast<float>(static_cast<int64_t>(h) * h / 4);
  // The root divided by p is the length of the ray to the screen's edge relative to its depth.
  // With w = 320 and p = 160 it is sqrt(25600 + 25600) / 160, about 1.414, so frustumX is about
  // 2317.
  s.frustumX = (std::sqrt(halfW + p * p) * 4096.0f / p) * s.xScale / 4096.0f;
  s.frustumY = (std::sqrt(halfH + p * p) * 4096.0f / p) * s.yScale / 4096.0f;
  // The last position inside the viewport in eighths of a pixel: 320 gives 2559. The real width is
  // used here, not the clamped one, so an unset viewport gives -1.
  s.viewportMaxX = s.viewportWidth * 8 - 1;
  s.viewportMaxY = s.viewportHeight * 8 - 1;
  // With the reset values (near 32, far 12288, perspMul 160) zScale is 1638.4, and the planes come
  // out as 12.8 and 4915.2.
  s.nearZScaled = s.nearZ * s.zScale / 4096.0f;
  s.farZScaled = s.farZ * s.zScale / 4096.0f;
}

// Only records the event, which must hold at least five 32-bit integers. The state changes later,
// in QxGxUpdateSurface, so a callback cannot alter the viewport in the middle of a batch.
int32_t surfaceCallback(void* event, void*) {
  std::memcpy(g_surfaceEvent, event, sizeof(g_surfaceEvent));
  g_surfaceChanged = true;
  return 0;
}

SurfaceInfo readSurface() {
  return SurfaceInfo{zyrSurfaceGetInt(0), zyrSurfaceGetInt(1), zyrSurfaceGetInt(2), zyrSurfaceGetInt(3),
                     zyrSurfacePtr()};
}

void applySurface(const SurfaceInfo& info) {
  QxGxState& s = QxGx();
  if (info.width != s.surfaceWidth || info.height != s.surfaceHeight) {
    // Clearing viewportWasSet keeps QxGxSetViewRect from returning early on equal values, and from
    // drawing pending work for a viewport that no longer applies.
    s.viewportWidth = 0;  // the next viewport is taken in full
    s.viewportWasSet = false;
  }
  s.surfaceWidth = info.width;
  s.surfaceHeight = info.height;
  // Odd orientations are quarter turns, so the logical width is the surface's height. The
  // orientation must therefore be up to date before this runs.
  const bool swapped = s.orientation & 1;
  s.width = swapped ? info.height : info.width;
  s.height = swapped ? info.width : info.height;
  // Half the width in eighths of a pixel: 320 gives 1280, which is pixel 160.
  s.viewCentreX = s.width * 4;
  s.viewCentreY = s.height * 4;
  // Needed here as well as in QxGxSetViewRect, because a surface with a zero side skips that call.
  computeProjection();
  if (info.pointer == zyrSurfacePtr())
    s.flags2 |= QX_GX2_SURFACE_SEEN;
  else
    s.flags2 &= ~QX_GX2_SURFACE_SEEN;
  g_surfaceSeen = info;
  if (info.width && info.height) QxGxSetViewRect(0, 0, s.width, s.height);
}

void setOrientation(int32_t o) {
  QxGxState& s = QxGx();
  // An unchanged orientation keeps the current viewport; a change replaces it with the full
  // screen.
  if (o == s.orientation) return;
  s.orientation = o;
  // A 320 x 480 surface in orientation 1 or 3 becomes a logical screen of 480 x 320.
  const bool swapped = o & 1;
  s.width = swapped ? s.surfaceHeight : s.surfaceWidth;
  s.height = swapped ? s.surfaceWidth : s.surfaceHeight;
  QxGxSetViewRect(0, 0, s.width, s.height);
}

// Adds bits to flags and flags2 without clearing them first, so it must run after QxGxStart has
// set their starting values. QxGxReset does not call it again and has to carry the configured bits
// over itself.
void readConfiguration() {
  QxGxState& s = QxGx();
  QxGxSettings& set = s.settings;
  s.numSlotsFront = readSetting("GX", "NumSlotsFront", 32);
  s.numSlotsBack = readSetting("GX", "NumSlotsBack", 4);
  // The two counts are added to size one allocation in QxGxAllocSlots, so a negative one must not
  // cancel part of the other.
  if (s.numSlotsFront < 0) s.numSlotsFront = 0;
  if (s.numSlotsBack < 0) s.numSlotsBack = 0;
  s.screenOrientAutoHandled = readSetting("GX", "ScreenOrientAutoHandled", 1) ? 1 : 0;
  set.printStringNumChars = readSetting("GX", "PrintStringNumChars", 2048);
  set.printStringNumStrings = readSetting("GX", "PrintStringNumStrings", 128);
  int32_t threshold = 0;
  if (hasSetting("GX", "ColourReductionThreshold", &threshold))
    QxImageSetColourReductionLimit((uint64_t{1} << (threshold & 63)) - 1);
  QxImageSetReducePalettes(readSetting("GX", "ColourReduction", 0));
  if (readSetting("GX", "DisableSurfaces", 0)) s.flags2 |= QX_GX2_NO_SURFACES;
  if (readSetting("GX", "ForceFloatTransform", 0)) s.flags2 |= QX_GX2_FORCE_FLOAT_TRANSFORM;
  if (readSetting("GX", "DisplayFramerate", 0)) s.flags |= QX_GX_DISPLAY_FRAMERATE;
  if (readSetting("GX", "DisableCustomShaders", 0)) s.flags |= QX_GX_NO_CUSTOM_SHADERS;
  // Kept twice: the copy in the settings is what QxGxReset restores after QxGxSetBrightness has
  // changed the live one.
  set.brightness = s.brightness = QxGxBrightnessOfLevel(readSetting("ZYR", "DispBright", 7));
  set.noTextureUpload = readSetting("GX", "NoTextureUpload", 0);
  set.uploadStreams = readSetting("GX", "UploadStreams", 1);
  set.freeStreamData = readSetting("GX", "FreeStreamData", 0);
  int32_t animating = 0;
  if (hasSetting("GX", "NumAnimatingMaterials", &animating)) {
    if (animating > s.animatedMaterials.Capacity()) s.animatedMaterials.SetCapacity(animating);
    // Tells QxGxReset to keep the configured capacity instead of dropping it to 0.
    s.flags2 |= QX_GX2_FIXED_ANIM_CAPACITY;
  }
  if (readSetting("GX", "DrawPriorityFIFO", 0)) {
    s.flags |= QX_GX_DRAW_PRIORITY_FIFO;
    // With GL_LESS the first of two surfaces at equal depth stays visible; with GL_LEQUAL the
    // later one replaces it.
    s.depthFunc = GL_LESS;
  } else {
    s.depthFunc = GL_LEQUAL;
  }
}

// The lists are circular, so an empty one points to itself. Zeroed memory is not an empty list,
// and each head has to pass through here before use.
void emptyList(QxListNode& head) {
  head.owner = nullptr;
  head.previous = head.next = &head;
}

}  // namespace

// Call this before QxGxStart, which takes the GL back end when none is set. QxGxRunReset forgets
// the choice, so it must be made again for each run.
void QxGxSetBackEnd(const QxGxBackEnd* backEnd) { g_backEnd = backEnd; }
const QxGxBackEnd* QxGxGetBackEnd() { return g_backEnd; }

uint16_t QxGxBrightnessOfLevel(int32_t level) {
  // A higher level gives a smaller number, and levels 5, 6 and 7 share 10. Levels outside 0 to 15
  // take the nearest end.
  static const uint16_t kLevels[16] = {15, 14, 13, 12, 11, 10, 10, 10, 9, 7, 5, 4, 3, 2, 1, 0};
  if (level < 0) level = 0;
  if (level > 15) level = 15;
  return kLevels[level];
}

bool QxGxStarted() { return g_startCount > 0; }

// The order matters: the utility module comes first, then the state and its starting flags, then
// the settings that add to them, then the reset that uses the settings, and GPU detection after
// that. No hook draws until QxGxStartGL installs the back end's.
void QxGxStart() {
  if (g_startCount++ > 0) return;
  // The GL back end unless a test gave the module another.
  if (!g_backEnd) g_backEnd = QxGxGLBackEnd();
  QxUtilInit();
  QxGxRegisterShaderTechnique();
  QxGxRegisterCubeMap();
  QxGxCreateCompressionHandlers();
  g_bucketSelector = QxMemGetSelector();

  QxGxStatePtr = QxCrtNew<QxGxState>();
  if (!QxGxStatePtr) {
    // Nothing can run without the state; the count stays so later calls do not retry.
    QxCrtErrorShow("Graphics state could not be allocated");
    return;
  }
  QxGxState& s = QxGx();
  // The code below and QxGxReset rely on these zeros: hardware stays false until detection, and
  // flags2, the data cache and the slots start empty.
  std::memset(static_cast<void*>(&s), 0, sizeof(s));
  emptyList(s.materialList);
  emptyList(s.opaqueList);
  emptyList(s.blendedList);
  emptyList(s.alphaTestedList);
  s.flags = QX_GX_FLAGS_AT_RESET;
  s.ambientColour = {128, 128, 128, 255};
  s.frameTimeStamp = static_cast<uint64_t>(zyrTimerGetMs());
  s.frameTime = 4096000;
  s.caps = QX_GX_CAPS_BEFORE_DETECTION;
  s.hooks = quietHooks();
  // A clear asked for before GL starts goes to QxGxRequestClear instead of being dropped.
  s.hooks.clear = QxGxRequestClear;

  s.defaultMaterial = new CQxMaterial();
  // The legacy defaults are mid grey with an opaque black emissive colour; the others are white
  // with an emissive colour of zero, alpha included.
  if (readSetting("GX", "LegacyMaterialDefaults", 0)) {
    s.flags2 |= QX_GX2_LEGACY_MATERIALS;
    if (s.defaultMaterial) {
      const uint8_t emissive[4] = {0, 0, 0, 255}, grey[4] = {128, 128, 128, 255};
      std::memcpy(s.defaultMaterial->colEmissive, emissive, 4);
      std::memcpy(s.defaultMaterial->colAmbient, grey, 4);
      std::memcpy(s.defaultMaterial->colDiffuse, grey, 4);
    }
  } else if (s.defaultMaterial) {
    const uint8_t none[4] = {0, 0, 0, 0}, white[4] = {255, 255, 255, 255};
    std::memcpy(s.defaultMaterial->colEmissive, none, 4);
    std::memcpy(s.defaultMaterial->colAmbient, white, 4);
    std::memcpy(s.defaultMaterial->colDiffuse, white, 4);
  }
  if (s.defaultMaterial) {
    // A separate object, so changes to defaultMaterial do not reach it; QxGxRunReset deletes both.
    s.defaultMaterialCopy = new CQxMaterial(*s.defaultMaterial);
    // Materials the factory makes start from the module's default material.
    QxGxMaterialSettings& d = QxGxDefaultMaterialSettings();
    std::memcpy(d.colEmissive, s.defaultMaterial->colEmissive, 4);
    std::memcpy(d.colAmbient, s.defaultMaterial->colAmbient, 4);
    std::memcpy(d.colDiffuse, s.defaultMaterial->colDiffuse, 4);
  }
  s.depthValue = -1.0f;
  s.sortMode = QX_GX_SORT_PER_MATERIAL;
  s.sortModeOpaque = s.sortModeBlended = QX_GX_SORT_BY_MATERIAL;
  s.sortModeSlots = QX_GX_SORT_APPEND;

  s.settings.unIndexedStreamMax = readSetting("GX", "UnIndexedStreamMax", QX_GX_UNINDEXED_DEFAULT);
  QxGxBuildUnIndexedTable(s.settings.unIndexedStreamMax);
  readConfiguration();
  QxGxPrintStringInit(s.settings.printStringNumChars, s.settings.printStringNumStrings);
  // Texture loading quantises palettes by these "GX" keys, so the image module takes them here,
  // before the first texture of a run can load.
  QxImageReadSettings();
  // Must follow readConfiguration, which sets this flag, and comes before the reset, which sets up
  // and reads the surface.
  if (s.screenOrientAutoHandled) zyrSurfaceRegister(1, &surfaceCallback, nullptr);
  // The hardware flag is still false here, so the reset stores its values without calling GL or
  // the back end's applyDefaults.
  QxGxReset();
  s.settings.deviceIsDesktop = zyrDeviceGetInt(0) == 3;
  QxGxDetectGpuQuirks();
  // A refused size ends the application here, after the rest of the start has run.
  QxGxSetDataCacheSize(dataCacheSetting());
}

void QxGxRunReset() {
  // The start took a start of the utility module; a reset that kept it would leave that module
  // (its class table among it) alive into the next run, with whatever classes this run registered.
  const bool started = g_startCount > 0;
  // The font texture tells the module's hooks that it goes, so it goes first.
  QxGxTextReset();
  // Null when the module was not started or the state could not be allocated; the module-wide
  // resets below run in either case.
  if (QxGxStatePtr) {
    QxGxState& s = QxGx();
    if (s.screenOrientAutoHandled) zyrSurfaceUnRegister(1, &surfaceCallback);
    qxcrt::free(s.dataCache);
    // The back slots lie in the same block, so this frees both sets.
    qxcrt::free(s.frontSlots);
    delete s.defaultMaterial;
    delete s.defaultMaterialCopy;
    // The array's destructor is called by hand so that its storage is released before the block
    // that contains it.
    s.animatedMaterials.~CQxArray();
    QxCrtThreadFree(QxGxStatePtr);
    QxGxStatePtr = nullptr;
  }
  g_startCount = 0;
  QxGxFreeUnIndexedTable();
  QxGxShaderProgramsReset();
  QxGxBackEndReset();
  QxGxGL1Reset();
  QxGxUnregisterShaderTechnique();
  QxGxUnregisterCubeMap();
  QxGxCompressionReset();
  QxGxShadowReset();
  QxGxRender() = QxGxRenderState{};
  QxGxTexturesReset();
  QxGxResetDefaultMaterialSettings();
  g_backEnd = nullptr;
  g_backEndInitialised = false;
  g_surfaceChanged = false;
  g_surfaceSeen = SurfaceInfo{};
  g_bucketSelector = nullptr;
  // Last, since the frees above go through the utility module's allocator.
  if (started) QxUtilStop();
}

// Works in layers, where a later one overrides an earlier one: default capabilities, the EGL
// configuration, the "Disable" settings, the renderer's name, the GL version, and last the
// settings that set or clear single bits.
void QxGxDetectGpuQuirks() {
  QxGxState& s = QxGx();
  s.glVersion = static_cast<uint32_t>(zyrGLGetInt(0));
  // The version holds the major number above the low byte, so 0x200 is 2.0. Below 0x100 the
  // context is not set up at all; without a back end the version alone decides.
  bool hardware = s.glVersion >= 0x100 && (g_backEnd ? g_backEnd->setUpContext() : true);
  if (hardware) {
    const char* vendor = reinterpret_cast<const char*>(glGetString(GL_VENDOR));
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    if (!vendor) vendor = "";
    if (!renderer) renderer = "";
    // Starts again from the defaults, so bits left by an earlier detection do not add up.
    s.caps = QX_GX_CAPS_BEFORE_DETECTION;
    EGLint pbufferWidth = -1;
    EGLDisplay display = eglGetCurrentDisplay();
    EGLContext context = eglGetCurrentContext();
    EGLint configId = 0;
    if (context) eglQueryContext(display, context, EGL_CONFIG_ID, &configId);
    EGLConfig config = nullptr;
    EGLint found = 0;
    const EGLint want[] = {EGL_CONFIG_ID, configId, EGL_NONE};
    // Each test guards the next. The capability goes only when the context's own configuration
    // plainly reports a pbuffer width of 0; a failed query leaves the width at -1 and the
    // capability set.
    if (configId && eglChooseConfig(display, want, &config, 1, &found) && found == 1 &&
        eglGetConfigAttrib(display, config, EGL_MAX_PBUFFER_WIDTH, &pbufferWidth) && pbufferWidth == 0)
      s.caps &= ~QX_GX_CAP_EGL_SURFACES;
    if (readSetting("GX", "DisableFBOSurface", 0)) s.caps &= ~QX_GX_CAP_FBO_SURFACES;
    if (readSetting("GX", "DisableCTISurface", 0)) s.caps &= ~QX_GX_CAP_CTI_SURFACES;
    if (readSetting("GX", "DisableEGLSurface", 0)) s.caps &= ~QX_GX_CAP_EGL_SURFACES;
    auto has = [renderer](const char* text) { return std::strstr(renderer, text) != nullptr; };
    // The first match wins, so order counts. The empty GoForce and Imageon branch is deliberate in
    // effect: it leaves the capabilities alone and also keeps those renderers from reaching the
    // vendor test at the end.
    if (has("PowerVR")) {
      s.caps |= QX_GX_CAP_TBDR;
    } else if (has("GoForce") || has("Imageon")) {
    } else if (has("Mali")) {
      s.caps = (s.caps & ~0x100u) | QX_GX_CAP_TBDR;
    } else if (has("Hybrid") || has("Nokia") || has("MSM6500")) {
      hardware = false;
    } else if (has("MSM7")) {
      s.caps &= zyrDeviceGetInt(0) == 2 ? ~0x8u : ~0x2u;
    } else if (has("Z430")) {
      s.settings.floatStreams = true;
    } else if (has("Android PixelFlinger")) {
      // A software renderer, so it counts as no hardware unless the setting allows it.
      hardware = readSetting("GX", "AllowAndroidPixelFlinger", 0) != 0;
    } else if (has("ANGLE")) {
      if (has("DX11")) s.caps &= ~0x4000u;
    } else if (std::strstr(vendor, "Nokia")) {
      hardware = false;
    }
    if (s.glVersion >= 0x200) {
      s.caps &= ~0x81u;
      // OpenGL ES 2 allows a driver without a shader compiler. Starting from GL_TRUE means a query
      // that writes nothing keeps the capability.
      GLboolean compiler = GL_TRUE;
      glGetBooleanv(GL_SHADER_COMPILER, &compiler);
      if (!compiler) s.caps &= ~QX_GX_CAP_COMPILE_SHADERS;
    }
    static const struct {
      uint32_t bit;
      const char* key;
    } kKeys[] = {{0x1, "AllowCTISurfaces"},     {0x2, "AllowEGLSurfaces"},
                 {0x4, "AllowFBOSurfaces"},     {0x8, "NoMakeCurrentAfterSwap"},
                 {0x10, "FlushTexturesOnResume"}, {0x20, "RGBAUpload"},
                 {0x40, "GlesDepthBuffFixedPoint"}, {0x80, "Power2Surfaces"},
                 {0x100, "RGB888Surfaces"},     {0x200, "CompileShaders"},
                 {0x400, "AlphaBlendInFF"},     {0x1000, "TBDR"},
                 {0x2000, "PersistentDepth"}};
    for (const auto& k : kKeys) {
      int32_t value = 0;
      // An absent key leaves the detected bit alone, while an explicit 0 clears it; that is why
      // this does not use readSetting.
      if (!hasSetting("GX", k.key, &value)) continue;
      if (value)
        s.caps |= k.bit;
      else
        s.caps &= ~k.bit;
    }
  }
  s.hardware = hardware;
  // This reports the problem but does not stop the run: with hardware false, QxGxStartGL keeps the
  // quiet hooks and drawing is skipped.
  if (!hardware) {
    QxCrtErrorShow("%s", kQxGxNoHardwareMessage);
    if (zyrDebugIsDebuggerPresent()) asm volatile("int3");
  }
}

// May be called again in a run: the hooks and GL settings are applied anew, but the slots and the
// back end's init are not repeated.
void QxGxStartGL() {
  QxGxState& s = QxGx();
  QxGxHooks candidates = quietHooks();
  candidates.clear = QxGxRequestClear;
  const bool drawing = g_backEnd && s.hardware;
  // Replaces the whole quiet set, null entries included, so fillMissingHooks has to run before the
  // table is used.
  if (drawing) candidates = g_backEnd->hooks;
  if (g_startCount != 1) return;
  if (!g_backEndInitialised) {
    g_backEndInitialised = true;
    QxGxAllocSlots();
    s.settings.shaderUniformShadowMem = readSetting("GX", "ShaderUniformShadowMem", 30000);
    if (drawing && g_backEnd->init) g_backEnd->init();
  }
  // Only major version 1 selects the fixed-function API: 0x101 gives 1, and 0x200 or 0x300 gives
  // 2.
  s.glApi = (s.glVersion >> 8) == 1 ? 1 : 2;
  if (drawing && s.glApi == 2 && g_backEnd->flushProgrammable) candidates.flush = g_backEnd->flushProgrammable;
  if (drawing) fillMissingHooks(candidates, s.glApi);
  // Installed in one step once complete, so no caller meets a table with null entries left by the
  // back end.
  s.hooks = candidates;
  QxGxTextures().mipmapOffset = readSetting("GX", "GLMipmapOffset", QxGxTextures().mipmapOffset);
  QxGxForgetBoundStages();
  if (s.hardware && s.glApi == 1 && zyrGLGetInt(0) != 0) glEnable(GL_LIGHTING);
  QxGxClearClipRect();
  // Sends the stored colour again, because the reset during the start could only store it while
  // hardware was false.
  QxGxSetColClear(s.clearColour.r, s.clearColour.g, s.clearColour.b, s.clearColour.a);
  s.settings.drawCursor = readSetting("GX", "DrawCursor", 0);
  s.settings.cursorSize = readSetting("GX", "CursorSize", 3);
}

// Returns the state to its defaults but keeps what came from the settings: three flags, the
// brightness and a fixed animation capacity. It also reads the surface again and makes the
// viewport and clip cover it.
void QxGxReset() {
  QxGxState& s = QxGx();
  // Ends the open batch before the matrices, streams and materials it may use are replaced.
  QxGxEndBatch();
  s.flags = QX_GX_FLAGS_AT_RESET | (s.flags & (QX_GX_DISPLAY_FRAMERATE | QX_GX_NO_CUSTOM_SHADERS |
                                               QX_GX_DRAW_PRIORITY_FIFO));
  identity(s.modelMatrix);
  identity(s.viewMatrix);
  identity(s.viewSpaceMatrix);
  identity(s.modelViewMatrix);
  identity(s.viewSpaceScreenMatrix);
  identity(s.modelViewScreenMatrix);
  std::memset(s.projection, 0, sizeof(s.projection));
  s.projection[0] = s.projection[5] = s.projection[10] = 1.0f;
  s.projection[11] = -1.0f;
  s.projectionSet = 0;
  s.nearZ = 32.0f;
  s.farZ = 12288.0f;
  s.perspMul = 160.0f;
  // Written directly instead of through setOrientation; applySurface below works out the matching
  // width and height. The cleared lock also lets the rotation read below take effect.
  s.orientation = s.orientationLock = 0;
  s.streams = QxGxStreamSet{};
  s.convertedColours = nullptr;
  s.skinMatrices = nullptr;
  s.skinMatrixCount = 0;
  s.currentMaterial = s.lockedMaterial = nullptr;
  s.sortMode = QX_GX_SORT_PER_MATERIAL;
  s.sortModeOpaque = s.sortModeBlended = QX_GX_SORT_BY_MATERIAL;
  s.sortModeSlots = QX_GX_SORT_APPEND;
  // The configured brightness (10 unless "DispBright" says otherwise), so a reset keeps it.
  s.brightness = s.settings.brightness;
  QxGxSetColClear(128, 128, 255, 255);
  s.emissiveColour = {0, 0, 0, 0};
  s.ambientColour = {128, 128, 128, 255};
  s.diffuseColour = {0, 0, 0, 0};
  s.lightAmbient = s.lightDiffuse = s.lightSpecular = {255, 255, 255, 255};
  std::memset(s.lightDirection, 0, sizeof(s.lightDirection));
  s.flags &= ~QX_GX_LIGHTING_BITS;
  s.printStringCount = 0;
  if (!(s.flags2 & QX_GX2_FIXED_ANIM_CAPACITY)) s.animatedMaterials.SetCapacity(0);
  // The length goes to 0 in both cases; a fixed capacity only keeps the storage.
  s.animatedMaterials.m_length = 0;

  SurfaceInfo info = readSurface();
  if (s.screenOrientAutoHandled) {
    zyrSurfaceSetup(1058, 0, 0, 4);
    // Read again because the setup call may have changed the surface.
    info = readSurface();
    const int32_t rotation = zyrSurfaceGetInt(11);
    // Must come before applySurface, which uses the orientation to decide whether width and height
    // are swapped. A value outside 0 to 3 is ignored.
    if (rotation >= 0 && rotation <= 3) QxGxDeviceOrientationChanged(rotation);
  }
  applySurface(info);
  QxGxUpdateSurface();
  s.flags2 |= QX_GX2_SURFACE_SEEN;
  computeProjection();
  // Skipped during the first start, when detection has not yet set the hardware flag.
  if (g_backEnd && s.hardware && g_backEnd->applyDefaults) g_backEnd->applyDefaults();
  s.depthValue = -1.0f;
  QxGxClearClipRect();
}

void QxGxUpdateSurface() {
  QxGxState& s = QxGx();
  if (s.screenOrientAutoHandled) {
    if (g_surfaceChanged) {
      // Element 3 of the event carries the orientation in its low two bits.
      QxGxDeviceOrientationChanged(g_surfaceEvent[3] & 3);
      QxGxEndBatch();
    }
    if (s.flags2 & QX_GX2_SURFACE_SEEN) applySurface(readSurface());
    g_surfaceChanged = false;
  } else if (s.perspMul != 0) {
    // Without automatic handling no callback is registered, so the size is compared on each update
    // and applied when it differs.
    const SurfaceInfo info = readSurface();
    if (info.width != s.surfaceWidth || info.height != s.surfaceHeight) applySurface(info);
  }
  // The clip returns to the full screen on every update, so a clip rectangle has to be set after
  // it.
  QxGxClearClipRect();
}

// The lock has three states: 0 follows the device, -1 waits for the next report, and another value
// ignores reports. A report of 2 while waiting stores 3; the added 1 keeps a captured orientation
// 0 from reading as unlocked. That report itself does not turn the screen.
void QxGxDeviceOrientationChanged(int32_t orientation) {
  QxGxState& s = QxGx();
  if (s.orientationLock == 0)
    setOrientation(orientation & 3);
  else if (s.orientationLock == -1)
    s.orientationLock = (orientation & 3) + 1;
}

// Ignores the orientation lock, unlike a report from the device.
void QxGxSetScreenOrient(int32_t orientation) { setOrientation(orientation & 3); }

// Combines the model with the view matrix current at the call, and QxGxSetViewMatrix does not redo
// the result, so set the view first.
void QxGxSetModelMatrix(const CQxMat& m) {
  QxGxState& s = QxGx();
  s.modelMatrix = m;
  float viewT[9];
  transpose(s.viewMatrix.m, viewT);
  rotationProduct(m.m, viewT, s.modelViewMatrix.m);
  // The offset is taken in world space and then turned into view space: a model at x = 100 with
  // the view at x = 40 and no rotation ends at 60.
  const float d[3] = {m.tx - s.viewMatrix.tx, m.ty - s.viewMatrix.ty, m.tz - s.viewMatrix.tz};
  // The address of tx serves as a three-float array, so tx, ty and tz must stay adjacent and in
  // this order in CQxMat.
  rowTimes(d, viewT, &s.modelViewMatrix.tx);
  scaleToScreen(s.modelViewMatrix, s.modelViewScreenMatrix);
}

// Inverts the view by transposing its rotation and turning the negated position by the result.
// This holds only for a rotation without scale.
void QxGxSetViewMatrix(const CQxMat& m) {
  QxGxState& s = QxGx();
  s.viewMatrix = m;
  transpose(m.m, s.viewSpaceMatrix.m);
  const float negated[3] = {-m.tx, -m.ty, -m.tz};
  rowTimes(negated, s.viewSpaceMatrix.m, &s.viewSpaceMatrix.tx);
  scaleToScreen(s.viewSpaceMatrix, s.viewSpaceScreenMatrix);
}

void QxGxSetPerspMul(float perspMul) {
  QxGxState& s = QxGx();
  // Returning on an equal value spares the pending draws from being flushed for nothing.
  if (perspMul == s.perspMul) return;
  // Pending draws were submitted under the old projection, so they must go out before it changes.
  if (s.hooks.flush) QxGxDrawPending();
  s.perspMul = perspMul;
  computeProjection();
}

// The far plane comes first in the arguments.
void QxGxSetFarZNearZ(float farZ, float nearZ) {
  QxGxState& s = QxGx();
  if (farZ == s.farZ && nearZ == s.nearZ) return;
  if (s.hooks.flush) QxGxDrawPending();
  s.farZ = farZ;
  s.nearZ = nearZ;
  computeProjection();
}

void QxGxSetViewRect(int32_t x, int32_t y, int32_t w, int32_t h) {
  QxGxState& s = QxGx();
  // The centre in eighths of a pixel: x = 10 and w = 100 give 480, which is pixel 60.
  const int32_t cx = (w + 2 * x) * 4, cy = (h + 2 * y) * 4;
  if (s.viewportWasSet && w == s.viewportWidth && h == s.viewportHeight && cx == s.viewCentreX && cy == s.viewCentreY)
    return;
  // With no viewport set there is no earlier one that pending draws could depend on.
  if (s.hooks.flush && s.viewportWasSet) QxGxDrawPending();
  s.viewportWasSet = true;
  s.viewportWidth = w;
  s.viewportHeight = h;
  s.viewCentreX = cx;
  s.viewCentreY = cy;
  int32_t ox = cx, oy = cy, ow = w, oh = h;
  switch (s.orientation) {
    case 1: ox = s.width * 8 - cy; oy = cx; ow = h; oh = w; break;
    case 2: ox = s.width * 8 - cx; oy = s.height * 8 - cy; break;
    case 3: ox = cy; oy = s.height * 8 - cx; ow = h; oh = w; break;
    default: break;
  }
  s.viewCentreOrientX = ox;
  s.viewCentreOrientY = oy;
  // Also replaces any clip rectangle set earlier. Half a side in eighths is the side times 4: in
  // orientation 0, a centre of 480 and a width of 100 give a left edge of 80, so clipX is 10.
  s.clipTop = oy - oh * 4;
  s.clipBottom = oy + oh * 4;
  s.clipLeft = ox - ow * 4;
  s.clipRight = ox + ow * 4;
  s.clipX = static_cast<int16_t>(s.clipLeft / 8);
  s.clipY = static_cast<int16_t>(s.clipTop / 8);
  // Keeps 13 bits, so the stored size is at most 8191 and fits the 16-bit field.
  s.clipW = static_cast<int16_t>(ow & 0x1FFF);
  s.clipH = static_cast<int16_t>(oh & 0x1FFF);
  computeProjection();
}

// Takes logical screen coordinates, cuts the rectangle to the screen and then turns it into
// surface coordinates. The cut must come first, since the turned axes no longer match width and
// height.
void QxGxSetClipRect(int32_t x, int32_t y, int32_t w, int32_t h) {
  QxGxState& s = QxGx();
  if (x < 0) {
    // The part left of the screen is taken off the width: x = -5 and w = 20 become x = 0 and w =
    // 15.
    w += x;
    x = 0;
  }
  if (y < 0) {
    h += y;
    y = 0;
  }
  if (w < 0) w = 0;
  if (h < 0) h = 0;
  // A rectangle beyond the edge is moved onto it, and the test below then makes its size 0 instead
  // of negative.
  if (x > s.width) x = s.width;
  if (y > s.height) y = s.height;
  if (x + w > s.width) w = s.width - x;
  if (y + h > s.height) h = s.height - y;
  int32_t rx = x, ry = y, rw = w, rh = h;
  switch (s.orientation) {
    // On a 320 x 480 surface, a logical rectangle at 0, 0 of 100 x 50 lands at x = 320 - 0 - 50 =
    // 270, y = 0, and is 50 wide and 100 high.
    case 1: rx = s.surfaceWidth - y - h; ry = x; rw = h; rh = w; break;
    case 2: rx = s.surfaceWidth - x - w; ry = s.surfaceHeight - y - h; break;
    case 3: rx = y; ry = s.surfaceHeight - x - w; rw = h; rh = w; break;
    default: break;
  }
  // The edges are in eighths of a pixel, as in QxGxSetViewRect, while clipX to clipH are whole
  // pixels.
  s.clipLeft = rx * 8;
  s.clipTop = ry * 8;
  s.clipRight = (rx + rw) * 8;
  s.clipBottom = (ry + rh) * 8;
  s.clipX = static_cast<int16_t>(rx);
  s.clipY = static_cast<int16_t>(ry);
  s.clipW = static_cast<int16_t>(rw);
  s.clipH = static_cast<int16_t>(rh);
}

void QxGxClearClipRect() { QxGxSetClipRect(0, 0, QxGx().width, QxGx().height); }

void QxGxSetColClear(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  QxGxState& s = QxGx();
  // Stored before the test, so a colour set while GL is not running is still there for QxGxStartGL
  // to send.
  s.clearColour = {r, g, b, a};
  if (!s.hardware || zyrGLGetInt(0) == 0) return;
  // GL ES 1 takes 16.16 fixed point, where 65536 is 1.0: 255 becomes 65408 and 128 becomes 32896,
  // about 0.502.
  if (s.glApi == 1)
    glClearColorx(r * 256 + 128, g * 256 + 128, b * 256 + 128, a * 256 + 128);
  else
    glClearColor(r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f);
}

bool QxGxIsProgrammable() { return QxGx().glApi == 2; }
// The texture-combine extension is part of GL ES 1.1 and later.
bool QxGxHasTexCombine() { return QxGLLayer().glVersion >= 0x101 || zyrGLGetInt(0) >= 0x101; }
void QxGxSetBrightness(uint16_t level) { QxGx().brightness = level; }

// Keeps the pointers and not the data, so the buffers must outlive the draws that read them.
void QxGxSetSkinStreams(const void* weights, const void* indices) {
  QxGx().skinStreams[0] = weights;
  QxGx().skinStreams[1] = indices;
}

// Calling it again keeps the existing slots. False means that there are no slots, either because
// both counts are 0 or because the allocation failed.
bool QxGxAllocSlots() {
  QxGxState& s = QxGx();
  if (s.frontSlots) return true;
  const int32_t count = s.numSlotsFront + s.numSlotsBack;
  if (count <= 0) return false;
  // One block serves both sets: with the defaults of 32 and 4 it holds 36 nodes and the back slots
  // begin at index 32.
  s.frontSlots = static_cast<QxListNode*>(qxcrt::malloc(sizeof(QxListNode) * static_cast<size_t>(count)));
  if (!s.frontSlots) return false;
  s.backSlots = s.frontSlots + s.numSlotsFront;
  // Runs over the front and back slots alike. Each head holds its own address afterwards, so the
  // block must not be moved or resized.
  for (int32_t i = 0; i < count; ++i) emptyList(s.frontSlots[i]);
  return true;
}
