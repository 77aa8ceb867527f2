// The GL back end: start, the flush of the draw lists, clear and swap.
#include "gx/gx_backend.h"
#include "gx/gx_context_shadow.h"
#include "gx/gx_gl1.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "gl/gl_egl.h"
#include "gl/gl_layer.h"
#include "graphics/material.h"
#include "graphics/texture.h"
#include "gx/gx_program.h"
#include "gx/gx_render.h"
#include "gx/gx_shader.h"
#include "gx/gx_text.h"
#include "qxcrt/zyr_api.h"

namespace {

QxGxBackEndState g_back{};

constexpr int kAttributes = QX_GX_ATTRIBUTE_COUNT;
// Attribute table places (kQxGxAttributeNames) in the order the draw binds them.
enum : int { kVert = 0, kUV0 = 1, kUV1 = 2, kCol = 3, kNorm = 4, kTangent = 5, kBiTangent = 6, kWeights = 7, kIndices = 8 };
constexpr int kBindOrder[kAttributes] = {kVert, kCol, kNorm, kTangent, kBiTangent, kUV0, kUV1, kWeights, kIndices};

// The brightness level that draws no overlay.
constexpr int16_t kNeutralBrightness = 10;

bool screenSpace(int32_t kind) { return kind == QX_GX_KIND_SCREEN_SHORTS || kind == QX_GX_KIND_SCREEN_FLOATS; }
bool listEmpty(const QxListNode& head) { return head.next == &head || head.next == nullptr; }

bool contextStart() { return QxGLStart(); }

const QxGxBackEnd kGLBackEnd = [] {
  QxGxBackEnd b{};
  b.hooks.drawPrimitives = QxGxRecordPrims;
  b.hooks.clear = QxGxRequestClear;
  b.hooks.flush = QxGxGL1FlushHook;  // GL ES 1; GL ES 2 takes flushProgrammable
  b.hooks.applyLighting = QxGxGL1LightingHook;
  b.hooks.swap = QxGxGLSwapHook;
  b.hooks.applyMaterial = QxGxApplyMaterialGL;
  b.flushProgrammable = QxGxGL2FlushHook;
  b.setUpContext = contextStart;
  b.init = QxGxGLStart;
  b.applyDefaults = QxGxSetDefaultGLState;
  b.runEventHandlers = QxGxRunEventHandlers;
  b.drawFrameRate = QxGxDrawFrameRateText;
  b.drawTextStrings = QxGxDrawPrintedStrings;
  return b;
}();

// ---- merging ----

bool sameColour(const QxGxColour& a, const QxGxColour& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

const uint16_t* indicesOf(const QxGxPrimBatch* b) {
  if (b->streamBits & QX_GX_BATCH_INDICES_OBJECT) {
    const auto* stream = static_cast<const CQxGxStream*>(b->indices);
    return stream && !stream->buffer && stream->format == QX_STREAM_INDICES ? static_cast<const uint16_t*>(stream->data)
                                                                             : nullptr;
  }
  return static_cast<const uint16_t*>(b->indices);
}

bool mergeable(const QxGxPrimBatch* first, const QxGxPrimBatch* b) {
  if (b->material != first->material || b->primType != QX_GX_TRIANGLE_LIST || !indicesOf(b)) return false;
  if ((b->stateFlags ^ first->stateFlags) & QX_GX_FOG) return false;
  if (b->clipX != first->clipX || b->clipY != first->clipY || b->clipW != first->clipW || b->clipH != first->clipH)
    return false;
  const uint32_t streamMask = ~QX_GX_BATCH_INDICES_OBJECT;
  if (((b->streamBits ^ first->streamBits) & streamMask) || b->positions != first->positions ||
      b->normals != first->normals || b->tangents != first->tangents || b->bitangents != first->bitangents ||
      b->colours != first->colours || b->uvStreams[0] != first->uvStreams[0] || b->uvStreams[1] != first->uvStreams[1])
    return false;
  if (b->instances || b->skinMatrices != first->skinMatrices) return false;
  const uint32_t lights = first->stateFlags;
  if ((lights & QX_GX_LIGHT_AMBIENT) && !sameColour(b->matAmbient, first->matAmbient)) return false;
  if ((lights & QX_GX_LIGHT_DIFFUSE) && !sameColour(b->matDiffuse, first->matDiffuse)) return false;
  if ((lights & QX_GX_LIGHT_EMISSIVE) && !sameColour(b->matEmissive, first->matEmissive)) return false;
  if (std::memcmp(&b->modelView, &first->modelView, sizeof(CQxMat)) != 0) return false;
  if ((first->stateFlags & QX_GX_ORTHOGRAPHIC) && std::memcmp(b->orthoRect, first->orthoRect, sizeof b->orthoRect) != 0)
    return false;
  return true;
}

// ---- drawing one batch ----

void disableScissorAndRestoreViewport() {
  glDisable(GL_SCISSOR_TEST);
  if (g_back.viewportSwitched) {
    QxGxApplyViewport();
    g_back.viewportSwitched = false;
  }
}

void applyClip(const QxGxPrimBatch* b) {
  const QxGxState& s = QxGx();
  if (!screenSpace(b->primKind)) {
    disableScissorAndRestoreViewport();
    return;
  }
  if (b->clipX == 0 && b->clipY == 0 && b->clipW == s.surfaceWidth && b->clipH == s.surfaceHeight) {
    glDisable(GL_SCISSOR_TEST);
  } else {
    glEnable(GL_SCISSOR_TEST);
    const GLint y = (s.flags2 & 0x200) ? b->clipY : s.surfaceHeight - b->clipY - b->clipH;
    glScissor(b->clipX, y, b->clipW, b->clipH);
  }
  if (!g_back.viewportSwitched &&
      (s.viewportWidth != s.width || s.viewportHeight != s.height)) {
    glViewport(0, 0, s.surfaceWidth, s.surfaceHeight);
    g_back.viewportSwitched = true;
  }
}

// A raw array as a stream description of the layout its attribute has.
CQxGxStream wrapRaw(const void* data, uint16_t format) {
  CQxGxStream stream{};
  stream.format = format;
  stream.data = const_cast<void*>(data);
  return stream;
}

uint16_t positionFormat(int32_t kind) {
  if (kind == QX_GX_KIND_SCREEN_SHORTS) return QX_STREAM_TWO_SHORTS;
  if (kind == QX_GX_KIND_SCREEN_FLOATS) return QX_STREAM_TWO_FLOATS;
  return QX_STREAM_THREE_FLOATS;
}

// The stream of one attribute table place, or null; raw arrays are wrapped in scratch.
const CQxGxStream* streamOf(const QxGxPrimBatch* b, int place, CQxGxStream& scratch) {
  const void* data = nullptr;
  uint32_t bit = 0;
  uint16_t format = QX_STREAM_THREE_FLOATS;
  switch (place) {
    case kVert: data = b->positions; bit = QX_GX_BATCH_POSITIONS_OBJECT; format = positionFormat(b->primKind); break;
    case kCol: data = b->colours; bit = QX_GX_BATCH_COLOURS_OBJECT; format = QX_STREAM_FOUR_BYTES; break;
    case kNorm: data = b->normals; bit = QX_GX_BATCH_NORMALS_OBJECT; break;
    case kTangent: data = b->tangents; bit = QX_GX_BATCH_TANGENTS_OBJECT; break;
    case kBiTangent: data = b->bitangents; bit = QX_GX_BATCH_BITANGENTS_OBJECT; break;
    case kUV0: data = b->uvStreams[0]; bit = QX_GX_BATCH_UV0_OBJECT; format = QX_STREAM_TWO_FLOATS; break;
    case kUV1: data = b->uvStreams[1]; bit = QX_GX_BATCH_UV1_OBJECT; format = QX_STREAM_TWO_FLOATS; break;
    case kWeights: return b->skinMatrices ? static_cast<const CQxGxStream*>(b->skinStreams[0]) : nullptr;
    case kIndices: return b->skinMatrices ? static_cast<const CQxGxStream*>(b->skinStreams[1]) : nullptr;
    default: return nullptr;
  }
  if (!data) return nullptr;
  if (b->streamBits & bit) return static_cast<const CQxGxStream*>(data);
  scratch = wrapRaw(data, format);
  return &scratch;
}

void bindAttributes(const QxGxPrimBatch* b, const QxGxProgramInfo* info) {
  const QxGxState& s = QxGx();
  const GLint limit = static_cast<GLint>(s.maxVertexAttribs);
  for (int place : kBindOrder) {
    const GLint location = info->attributes[place];
    if (location == -1) continue;
    if (location < 0 || location >= limit) {
      QxCrtErrorShow("Exceeded the maximum number of vertex attributes. Only %d attributes are available.", limit);
      if (zyrDebugIsDebuggerPresent()) asm volatile("int3");
      continue;
    }
    CQxGxStream scratch;
    const CQxGxStream* stream = streamOf(b, place, scratch);
    const GLuint index = static_cast<GLuint>(location);
    if (!stream) {
      glDisableVertexAttribArray(index);
      continue;
    }
    glEnableVertexAttribArray(index);
    // A raw array's address says nothing about its contents from one batch to the next within
    // the flush only when it is the same array, which is what the cache assumes.
    const int slot = location < kAttributes ? location : -1;
    if (slot >= 0 && stream->data && stream->data == g_back.attribPointers[slot] &&
        stream->buffer == g_back.attribBuffers[slot])
      continue;
    if (slot >= 0) {
      g_back.attribPointers[slot] = stream->data;
      g_back.attribBuffers[slot] = stream->buffer;
    }
    stream->BindAttribute(index, place == kCol);
  }
  for (GLint location = info->attributeEnd > 0 ? info->attributeEnd : 0; location < limit; ++location)
    glDisableVertexAttribArray(static_cast<GLuint>(location));
}

GLenum glModeOf(int32_t type) {
  switch (type) {
    case QX_GX_TRIANGLE_STRIP: return GL_TRIANGLE_STRIP;
    case QX_GX_TRIANGLE_FAN: return GL_TRIANGLE_FAN;
    case QX_GX_LINE_LIST: return GL_LINES;
    case QX_GX_LINE_STRIP: return GL_LINE_STRIP;
    default: return GL_TRIANGLES;
  }
}

// Per-face values for a flat-shaded material: only raw streams can be rewritten.
void flatten(QxGxPrimBatch* b) {
  if (b->streamBits & (QX_GX_BATCH_POSITIONS_OBJECT | QX_GX_BATCH_INDICES_OBJECT | QX_GX_BATCH_NORMALS_OBJECT |
                       QX_GX_BATCH_COLOURS_OBJECT | QX_GX_BATCH_UV0_OBJECT | QX_GX_BATCH_UV1_OBJECT))
    return;
  QxGxStreamSet set{};
  set.positionKind = b->primKind;
  set.positions = b->positions;
  set.vertexCount = b->vertexCount;
  set.normals = static_cast<const float*>(b->normals);
  set.normalCount = b->vertexCount;
  set.tangents = b->tangents;
  set.bitangents = b->bitangents;
  set.uvs[0] = static_cast<const float*>(b->uvStreams[0]);
  set.uvs[1] = static_cast<const float*>(b->uvStreams[1]);
  set.colours = static_cast<const uint8_t*>(b->colours);
  int32_t type = b->primType, count = b->indexCount;
  const uint16_t* indices = static_cast<const uint16_t*>(b->indices);
  if (!QxGxFlattenStreams(set, &type, &indices, &count)) return;
  b->positions = set.positions;
  b->vertexCount = set.vertexCount;
  b->normals = set.normals;
  b->tangents = set.tangents;
  b->bitangents = set.bitangents;
  b->uvStreams[0] = set.uvs[0];
  b->uvStreams[1] = set.uvs[1];
  b->colours = set.colours;
  b->primType = type;
  b->indices = indices;
  b->indexCount = count;
}

void drawBatch(QxGxPrimBatch* b, const QxGxPrimBatch* previous) {
  QxGxState& s = QxGx();
  GLuint program = 0;
  QxGxProgramInfo* info = nullptr;
  if (!QxGxSelectProgram(b, &program, &info) || !info) return;
  if (!previous || previous->material != b->material || ((previous->stateFlags ^ b->stateFlags) & QX_GX_FOG))
    s.hooks.applyMaterial(b->material);
  if (g_back.pinnedDepth >= 0) {
    // A painted batch writes its depth whatever its material says: the batches before it in the
    // painter's order, drawn after it, must not cover it.
    glDepthMask(GL_TRUE);
    QxGxDepthRange(g_back.pinnedDepth, g_back.pinnedDepth);
  } else {
    QxGxSetBatchDepthRange(b);
  }
  applyClip(b);
  QxGxBuildProjection(b);
  if ((b->material->flags & QX_MATERIAL_FLAT) && (s.flags2 & QX_GX2_GL2_FLAT_SHADING)) flatten(b);
  bindAttributes(b, info);
  QxGxSetProgramUniforms(program, info, b);
  QxGxDrawBatchElements(b, glModeOf(b->primType));
  if (g_back.pinnedDepth < 0 && !screenSpace(b->primKind) && (b->depth >= 0 || b->depthOffset != 0))
    QxGxDepthRange(0.0f, 1.0f);
}

// Whether this flush's opaque list may be painted: the programmable pipeline, the depth test off
// (the game draws its world in the painter's order: whatever is drawn last shows), a depth buffer
// cleared this frame, and depth values left to give out.
bool paintsOpaqueList(const QxListNode& list) {
  const QxGxState& s = QxGx();
  // Depth runs from 0 at the eye to 1 at the far plane, cleared to 1.
  if (s.glApi != 2 || !(s.caps & QX_GX_CAP_DEPTH_FIXED_POINT)) return false;
  if (!g_back.depthClearedThisFrame || g_back.paintStep <= 0 || listEmpty(list)) return false;
  return glIsEnabled(GL_DEPTH_TEST) == GL_FALSE;
}

// The opaque list in the painter's order, drawn back to front: with the depth test off each batch
// covers those before it, so it is given a depth nearer than theirs, and drawn first, with the
// test on; a batch before it then fails the test wherever it would have been covered, and the
// rasteriser drops those fragments before shading them. Inside one batch every fragment has the
// same depth and the test lets equal depths through, so its own triangles still cover one another
// in their order. The same pixels, with less shading where objects cover the land or one another.
// False (and nothing drawn) when the frame has run out of depth values: the list is then drawn
// as it always was.
bool paintOpaqueList(QxListNode& list) {
  std::vector<QxGxPrimBatch*> batches;
  for (QxListNode* n = list.next; n && n != &list;) {
    QxListNode* next = QxGxMergeBatches(&list, n);
    batches.push_back(static_cast<QxGxPrimBatch*>(n->owner));
    n = next;
  }
  const float last = g_back.paintDepth - g_back.paintStep * static_cast<float>(batches.size());
  if (last < 0) return false;
  g_back.pass3D = true;
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  const QxGxPrimBatch* previous = nullptr;
  for (size_t i = batches.size(); i-- > 0;) {
    g_back.pinnedDepth = g_back.paintDepth - g_back.paintStep * static_cast<float>(i + 1);
    drawBatch(batches[i], previous);
    previous = batches[i];
  }
  g_back.pinnedDepth = -1.0f;
  g_back.paintDepth = last;
  ++g_back.paintedLists;
  QxGxDepthRange(0.0f, 1.0f);
  glDepthFunc(QxGx().depthFunc);
  glDisable(GL_DEPTH_TEST);
  return true;
}

// Every batch on the far plane, writing its depth there, with the test on: it fails wherever the
// frame's earlier draws left a nearer depth, and the rasteriser drops those fragments unshaded.
void beginBehind() {
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  g_back.pinnedDepth = 1.0f;
}

void endBehind(bool tested) {
  g_back.pinnedDepth = -1.0f;
  QxGxDepthRange(0.0f, 1.0f);
  glDepthFunc(QxGx().depthFunc);
  if (!tested) glDisable(GL_DEPTH_TEST);
}

// Draws a slot array from the last slot to the first; true when a slot drew.
bool drawSlots(QxListNode* slots, int32_t count, bool back) {
  bool drew = false;
  for (int32_t i = count - 1; i >= 0; --i) {
    if (listEmpty(slots[i])) continue;
    if (!drew) {
      g_back.pass3D = false;
      if (back)
        QxGxDepthRange(1.0f, 1.0f);
      else
        glDisable(GL_DEPTH_TEST);
      drew = true;
    }
    QxGxDrawList(&slots[i]);
  }
  if (drew) {
    if (back)
      QxGxDepthRange(0.0f, 1.0f);
    else
      glEnable(GL_DEPTH_TEST);
  }
  return drew;
}

bool drawMainList(QxListNode& list) {
  if (listEmpty(list)) return false;
  g_back.pass3D = true;
  QxGxDrawList(&list);
  return true;
}

// The brightness overlay: additive grey up to level 8, black over the frame above it.
void drawBrightness() {
  QxGxState& s = QxGx();
  const int16_t level = static_cast<int16_t>(s.brightness);
  if (level == kNeutralBrightness) return;
  const uint32_t flags = s.flags;
  s.flags &= ~QX_GX_LIGHTING_BITS;
  CQxMaterial* previous = s.currentMaterial;
  CQxMaterial* locked = s.lockedMaterial;
  CQxMaterial* m = QxGxAllocMaterial();
  auto* colours = static_cast<uint8_t*>(QxGxDataCacheAlloc(16));
  if (m && colours) {
    for (CQxTexture*& t : m->textures) t = nullptr;
    m->shader = nullptr;
    uint8_t colour[4];
    if (level <= 8) {
      m->flags = (m->flags & ~QX_MATERIAL_BLEND_MASK) | (2u << 16);
      const uint8_t grey = static_cast<uint8_t>((8 - level) * 8);
      colour[0] = colour[1] = colour[2] = grey;
      colour[3] = 255;
    } else {
      m->flags = (m->flags & ~QX_MATERIAL_BLEND_MASK) | (4u << 16);
      colour[0] = colour[1] = colour[2] = 0;
      colour[3] = static_cast<uint8_t>(3 * (level - 8));
    }
    for (int v = 0; v < 4; ++v) std::memcpy(colours + 4 * v, colour, 4);
    s.lockedMaterial = nullptr;
    QxGxSetMaterial(m);
    QxGxDrawRectScreenSpace(0, 0, static_cast<int16_t>(s.width), static_cast<int16_t>(s.height), nullptr, nullptr,
                            colours);
    QxGxDrawPending();
    s.lockedMaterial = nullptr;
    QxGxSetMaterial(previous);
    s.lockedMaterial = locked;
  }
  s.flags = flags;
}

}  // namespace

QxGxBackEndState& QxGxBack() { return g_back; }
void QxGxBackEndReset() { g_back = QxGxBackEndState{}; }
const QxGxBackEnd* QxGxGLBackEnd() { return &kGLBackEnd; }

void QxGxGLStart() {
  QxGxState& s = QxGx();
  QxGLSetOption(QX_GL_OPT_VIRTUAL_RESOLUTION, 0);
  if (s.settings.uploadStreams) QxGLSetOption(QX_GL_OPT_CACHE_VBO_POINTERS, 1);
  s.glVersion = static_cast<uint32_t>(zyrGLGetInt(0));
  s.glApi = (s.glVersion & 0xFFFFFF00u) == 0x100 ? 1 : 2;
  s.hooks.textureParameter = s.glApi == 1 ? QxGxTextureParameterES1 : QxGxTextureParameterES2;
  QxGxAllocSlots();
  QxGxSetDefaultGLState();
  int32_t offset = QxGxTextures().mipmapOffset;
  if (zyrConfigGetInt("GX", "GLMipmapOffset", &offset) == 0) QxGxTextures().mipmapOffset = offset;
  if (s.glApi == 2) QxGxShaderSetup();
  QxGxShadowStart();
  int32_t flat = 0;
  if (zyrConfigGetInt("GX", "GL2FlatShading", &flat) == 0 && flat) s.flags2 |= QX_GX2_GL2_FLAT_SHADING;
  g_back = QxGxBackEndState{};
  // Two steps of the depth buffer between two painted batches, so that rounding never merges two.
  GLint depthBits = 0;
  glGetIntegerv(GL_DEPTH_BITS, &depthBits);
  if (depthBits >= 8) g_back.paintStep = std::ldexp(1.0f, 1 - std::min(depthBits, 24));
  // A depth buffer that survives the swap is never taken as fresh.
  g_back.freshDepth = !(s.caps & QX_GX_CAP_PERSISTENT_DEPTH);
}

void QxGxGL2FlushHook() {
  std::memset(g_back.attribPointers, 0, sizeof g_back.attribPointers);
  std::memset(g_back.attribBuffers, 0, sizeof g_back.attribBuffers);
  QxGxGLFlush();
}

void QxGxGLFlush() {
  QxGxState& s = QxGx();
  if (g_back.swapRequested) QxGxGLSwap();
  QxGxGLClear();
  if (s.glApi == 1) QxGxGL1BeginFlush();
  QxGxForgetBoundStages();
  g_back.projectionValid = false;
  bool drew = false;
  if (s.frontSlots) {
    const bool behind = g_back.drawBehind && s.glApi == 2;
    const bool tested = behind && glIsEnabled(GL_DEPTH_TEST) == GL_TRUE;
    if (behind) beginBehind();
    const bool opaque =
        (!behind && paintsOpaqueList(s.opaqueList) && paintOpaqueList(s.opaqueList)) || drawMainList(s.opaqueList);
    const bool overlay = drawMainList(s.alphaTestedList);
    const bool back = drawSlots(s.backSlots, s.numSlotsBack, true);
    const bool blended = drawMainList(s.blendedList);
    if (behind) endBehind(tested);
    const bool front = drawSlots(s.frontSlots, s.numSlotsFront, false);
    drew = opaque || overlay || back || blended || front;
  }
  // Whatever was drawn wrote depth, so the next clear must clear it.
  if (drew) g_back.freshDepth = false;
  if (g_back.viewportSwitched) {
    QxGxApplyViewport();
    g_back.viewportSwitched = false;
  }
  QxGxEndFlush();
}

QxListNode* QxGxMergeBatches(QxListNode* list, QxListNode* firstNode) {
  auto* first = static_cast<QxGxPrimBatch*>(firstNode->owner);
  QxListNode* end = firstNode->next;
  int32_t total = first->indexCount;
  int joined = 0;
  if (first->primType == QX_GX_TRIANGLE_LIST && indicesOf(first) && !first->instances) {
    while (end != list && mergeable(first, static_cast<const QxGxPrimBatch*>(end->owner))) {
      total += static_cast<const QxGxPrimBatch*>(end->owner)->indexCount;
      end = end->next;
      ++joined;
    }
  }
  if (joined == 0) return firstNode->next;
  const size_t bytes = (static_cast<size_t>(total) * sizeof(uint16_t) + 3) & ~size_t{3};
  auto* merged = static_cast<uint16_t*>(QxGxDataCacheAlloc(bytes));
  if (!merged) return firstNode->next;  // drawn one by one
  uint16_t* out = merged;
  for (QxListNode* n = firstNode; n != end;) {
    const auto* b = static_cast<const QxGxPrimBatch*>(n->owner);
    std::memcpy(out, indicesOf(b), static_cast<size_t>(b->indexCount) * sizeof(uint16_t));
    out += b->indexCount;
    QxListNode* next = n->next;
    if (n != firstNode) QxListNodeUnlink(list, n);
    n = next;
  }
  first->indices = merged;
  first->streamBits &= ~QX_GX_BATCH_INDICES_OBJECT;
  first->indexCount = total;
  return end;
}

bool QxGxDrawBatches(QxListNode* list, void (*draw)(QxGxPrimBatch* batch, const QxGxPrimBatch* previous)) {
  const QxGxPrimBatch* previous = nullptr;
  bool drew = false;
  for (QxListNode* n = list->next; n && n != list;) {
    QxListNode* next = QxGxMergeBatches(list, n);
    auto* b = static_cast<QxGxPrimBatch*>(n->owner);
    draw(b, previous);
    previous = b;
    drew = true;
    n = next;
  }
  return drew;
}

void QxGxDrawBatchElements(const QxGxPrimBatch* b, GLenum mode) {
  CQxGxStream scratch;
  const CQxGxStream* indices = nullptr;
  if (b->streamBits & QX_GX_BATCH_INDICES_OBJECT) {
    indices = static_cast<const CQxGxStream*>(b->indices);
  } else {
    scratch = wrapRaw(b->indices, QX_STREAM_INDICES);
    indices = &scratch;
  }
  if (indices) indices->DrawElements(mode, b->indexCount);
}

bool QxGxDrawList(QxListNode* list) {
  if (QxGx().glApi == 1) return QxGxGL1DrawList(list);
  return QxGxDrawBatches(list, drawBatch);
}

void QxGxGLClear() {
  QxGxState& s = QxGx();
  QxGxApplyViewport();
  GLbitfield mask = 0;
  if (s.clearMask & 1) mask |= GL_COLOR_BUFFER_BIT;
  if ((s.clearMask & 2) && !g_back.freshDepth) {
    glDepthMask(GL_TRUE);
    mask |= GL_DEPTH_BUFFER_BIT;
  }
  if (mask) glClear(mask);
  if (mask & GL_DEPTH_BUFFER_BIT) {
    g_back.depthClearedThisFrame = true;
    g_back.paintDepth = 1.0f;
  }
  s.clearMask = 0;
}

void QxGxGLSwapHook() {
  g_back.swapRequested = true;
  QxGxGLSwap();
}

void QxGxGLSwap() {
  QxGxState& s = QxGx();
  g_back.swapRequested = false;
  g_back.depthClearedThisFrame = false;
  zyrDeviceYield(static_cast<int32_t>(0x80000000u));
  const EGLDisplay display = QxGLGetDisplay();
  if (display) {
    drawBrightness();
    eglSwapBuffers(display, QxGLGetSurface());
    if (!(s.caps & QX_GX_CAP_NO_MAKE_CURRENT_AFTER_SWAP) && (s.flags2 & 0x1000))
      eglMakeCurrent(display, QxGLGetSurface(), QxGLGetSurface(), QxGLGetContext());
  }
  QxGxUpdateSurface();
  if (!(s.caps & QX_GX_CAP_PERSISTENT_DEPTH)) g_back.freshDepth = true;
}

void QxGxRunEventHandlers(int32_t event) {
  QxGxState& s = QxGx();
  for (const QxGxEventHandler& h : s.eventHandlers) {
    if (h.event == 0) break;
    if (h.event == event && h.function) h.function();
  }
}

bool QxGxOpaqueDrawsWriteDepth() {
  const QxGxState& s = QxGx();
  if (s.glApi != 2 || !s.hardware) return false;
  // The frame's clear may still wait for the first flush.
  if (!g_back.depthClearedThisFrame && !((s.clearMask & 2) && !g_back.freshDepth)) return false;
  if (glIsEnabled(GL_DEPTH_TEST) == GL_TRUE) return true;
  const float depth = g_back.depthClearedThisFrame ? g_back.paintDepth : 1.0f;
  return (s.caps & QX_GX_CAP_DEPTH_FIXED_POINT) && g_back.paintStep > 0 && depth - g_back.paintStep > 0;
}

void QxGxSetDrawBehind(bool on) {
  if (g_back.drawBehind == on) return;
  QxGxDrawPending();
  g_back.drawBehind = on;
}

void QxGxClearFogBit() { QxGx().flags &= ~QX_GX_FOG; }

void QxGxApplyFogRange() {
  // The uniforms and the fixed-function fog read the pair from the state at each draw; on the
  // fixed-function pipeline GL keeps its own copy.
  QxGxState& s = QxGx();
  if (s.glApi != 1 || !s.hardware) return;
  glFogx(GL_FOG_START, static_cast<GLfixed>(s.fogNear * 65536.0f));
  glFogx(GL_FOG_END, static_cast<GLfixed>(s.fogFar * 65536.0f));
}
