#include "frame/quad_batch.h"

#include <cmath>
#include <cstring>
#include <new>

#include "frame/terrain_techniques.h"
#include "frame/frame_state.h"
#include "frame/game_reset.h"
#include "frame/svc_render.h"
#include "graphics/material.h"
#include "gx/gx.h"
#include "qxcrt/qxcrt.h"

namespace {

constexpr int32_t kIndicesPerQuad = 6;
constexpr int32_t kFormatThreeFloats = 0x1806;
constexpr int32_t kFormatTwoFloats = 0x1006;
constexpr int32_t kFormatFourBytes = 0x2001;
constexpr int32_t kFormatIndices = 0x803;
constexpr int32_t kModelSpace = 1;
constexpr int32_t kUvOffset = 12;
constexpr int32_t kColourOffset = 20;
constexpr float kDegreesToRadians = 0.017453292f;
// An unset key: no real quad has these flags, so the first quad always opens a batch.
constexpr int32_t kNoFlags = -1;
constexpr float kNoTechnique = -1.0f;
// A setting no caller gives, so the first set always marks its bit.
constexpr int32_t kUnknownSetting = -1;
// The batch's points stand at twice the quad depth in eye space, and the camera sets that depth to
// its zoom: at the farthest zoom (0.5) they would lie on the near clip plane (1.0), where the clip
// drops them, so the whole 2-D layer (the GUI, the story map, every label) vanished there, and the
// intro's 0.4 lies nearer still. A uniform scale of eye space keeps every point where it projects
// (the projection divides by depth) and moves the layer back to this depth; nearer zooms, whose
// layer already lies there or beyond, keep their depth.
constexpr float kQuadLeastEyeDepth = 2.0f;

struct QuadBatchState {
  uint8_t* frame;  // QUAD_FRAME_BYTES, for the whole run
  uint8_t* write;
  uint8_t* batchStart;  // null while no batch is open
  int32_t keyFlags;
  CQxTexture* keyTexture;
  float keyA, keyB;
  uint16_t* indices;  // QUAD_INDEX_QUADS x 6, built on first use
  float depth;
  bool blownReported;  // once a run
  int32_t quads, dropped, draws;

  int32_t dirty;
  int32_t depthTest;
  int32_t blendKey;
  CQxTexture* stages[RENDER_STAGES];
  CQxGxShaderTechnique* technique;
  int32_t commits, unnecessary, materials;
  CQxMaterial* material;  // the working material the setters edit
  // When the graphics module last took a copy: its per-frame memory is emptied by every flush and
  // present, and a copy from before then is gone.
  bool committed;
  uint16_t flushStamp;
  uint32_t frameStamp;
};

constexpr QuadBatchState kInitialState{nullptr, nullptr, nullptr, kNoFlags, nullptr, kNoTechnique, kNoTechnique,
                                       nullptr, 0.0f,    false,   0,       0,        0,       0,
                                       kUnknownSetting, kUnknownSetting, {}, nullptr, 0, 0, 0,
                                       nullptr, false,   0,       0};
constinit QuadBatchState g_quads = kInitialState;

void releaseAll() {
  qxcrt::free(g_quads.frame);
  qxcrt::free(g_quads.indices);
  delete g_quads.material;
  g_quads = kInitialState;
}
GAME_RESET_HOOK(QuadBatch, releaseAll);

bool buildIndices() {
  if (g_quads.indices) return true;
  const size_t count = static_cast<size_t>(QUAD_INDEX_QUADS) * kIndicesPerQuad;
  g_quads.indices = static_cast<uint16_t*>(qxcrt::malloc(count * sizeof(uint16_t)));
  if (!g_quads.indices) return false;
  // Each quad is a strip of its four corners, joined to its neighbours by repeating its first and
  // last corner, so every batch is one strip over the same list.
  for (int32_t i = 0; i < QUAD_INDEX_QUADS; ++i) {
    uint16_t* q = g_quads.indices + i * kIndicesPerQuad;
    const auto first = static_cast<uint16_t>(4 * i);
    q[0] = q[1] = first;
    q[2] = static_cast<uint16_t>(first + 1);
    q[3] = static_cast<uint16_t>(first + 2);
    q[4] = q[5] = static_cast<uint16_t>(first + 3);
  }
  return true;
}

bool skipsDraws() { return (GameGxView.flags & QXGX_FLAG_SKIP_QUADS) != 0; }

int32_t openVertices() {
  if (!g_quads.batchStart) return 0;
  return static_cast<int32_t>((g_quads.write - g_quads.batchStart) / QUAD_VERTEX_BYTES);
}

// Draws interleaved vertices (QuadVertex) as one strip, through the index list when it is given.
void drawVertices(const uint8_t* start, int32_t vertices, const uint16_t* indexList, int32_t indexCount,
                  CQxTexture* texture, int32_t flags, float a, float b) {
  CQxGxStream* streams = TakeDrawStreams(4);
  CQxGxStream& positions = streams[0];
  CQxGxStream& uvs = streams[1];
  CQxGxStream& colours = streams[2];
  CQxGxStream& indices = streams[3];
  QxGxStreamInit(&positions, kFormatThreeFloats, start, vertices, QUAD_VERTEX_BYTES);
  QxGxStreamInit(&uvs, kFormatTwoFloats, start + kUvOffset, vertices, QUAD_VERTEX_BYTES);
  QxGxStreamInit(&colours, kFormatFourBytes, start + kColourOffset, vertices, QUAD_VERTEX_BYTES);
  if (indexList) QxGxStreamInit(&indices, kFormatIndices, indexList, indexCount, 0);
  QxGxSetVertStreamObject(kModelSpace, &positions);
  QxGxSetUVStreamObject(&uvs, 0);
  QxGxSetColStreamObject(&colours, vertices);
  // The technique first: choosing one empties the texture stages.
  SelectQuadTechnique(a, b, texture && texture != gFrame.WhiteTexture);
  SetBlendMode((flags & QUAD_FLAG_NO_BLEND) ? 0 : 1, flags & QUAD_FLAG_ADDITIVE);
  SetTexture(texture, 0);
  QxGxSetNormStream(nullptr, 0);
  ApplyRenderState();
  ++g_quads.draws;
  if (skipsDraws() || !QxGxStatePtr) return;
  // The vertices are already in the batch's eye space: a batch flushed in the middle of the world's
  // drawing must not take on the camera's view or the last object's model matrix.
  const CQxMat view = QxGx().viewMatrix, model = QxGx().modelMatrix;
  CQxMat identity{};
  identity.m[0] = identity.m[4] = identity.m[8] = 1.0f;
  const float depth = 2.0f * g_quads.depth;
  CQxMat eye{};
  eye.m[0] = eye.m[4] = eye.m[8] = depth > 0.0f && depth < kQuadLeastEyeDepth ? kQuadLeastEyeDepth / depth : 1.0f;
  QxGxSetViewMatrix(eye);
  QxGxSetModelMatrix(identity);
  QxGxDrawPrimsObject(QX_GX_TRIANGLE_STRIP, indexList ? &indices : nullptr, indexList ? indexCount : vertices);
  QxGxSetViewMatrix(view);
  QxGxSetModelMatrix(model);
}

void drawOpenBatch(int32_t vertices) {
  drawVertices(g_quads.batchStart, vertices, g_quads.indices, vertices * kIndicesPerQuad / 4, g_quads.keyTexture,
               g_quads.keyFlags, g_quads.keyA, g_quads.keyB);
}

// Pixels to the square batch space centred on the screen: both axes are divided by the width.
void toBatchSpace(float px, float py, float& bx, float& by) {
  const float w = gFrame.ScreenWidth;
  const float h = gFrame.ScreenHeight;
  const float scale = w > 0 ? 2.0f / w : 0.0f;
  bx = px * scale - 1.0f;
  by = (py + (w - h) * 0.5f) * scale - 1.0f;
}

// The next quad's four vertices, or null when the frame buffer is full (the quad is dropped).
QuadVertex* takeQuad() {
  if (!g_quads.frame || g_quads.write + QUAD_BYTES > g_quads.frame + QUAD_FRAME_BYTES) {
    ++g_quads.dropped;
    if (!g_quads.blownReported) {
      g_quads.blownReported = true;
      qxcrt::printf(">>> Frame data blown - increase c_maxFrameDataU32s\n");
    }
    return nullptr;
  }
  auto* quad = reinterpret_cast<QuadVertex*>(g_quads.write);
  g_quads.write += QUAD_BYTES;
  ++g_quads.quads;
  return quad;
}

void setCorner(QuadVertex& v, float px, float py, float u, float tv, uint32_t colour) {
  toBatchSpace(px, py, v.x, v.y);
  v.z = 2.0f * g_quads.depth;
  v.u = u;
  v.v = tv;
  v.colour = colour;
}

}  // namespace

// ---- the quad batch ----

void ResetQuadBatch() {
  if (!g_quads.frame) g_quads.frame = static_cast<uint8_t*>(qxcrt::malloc(QUAD_FRAME_BYTES));
  g_quads.write = g_quads.frame;
  g_quads.batchStart = nullptr;
  g_quads.keyFlags = kNoFlags;
  g_quads.keyTexture = nullptr;
  g_quads.keyA = g_quads.keyB = kNoTechnique;
  g_quads.quads = g_quads.dropped = g_quads.draws = 0;
}

void ShutdownQuadBatch() { releaseAll(); }

void SetQuadDepth(float depth) { g_quads.depth = depth; }
float GetQuadDepth() { return g_quads.depth; }

void DrawQuad(float x, float y, float w, float h, float, uint32_t colour, CQxTexture* texture, int32_t flags, float u,
              float v, float du, float dv, float a, float b) {
  FlushQuadBatch(false, flags, texture, a, b);
  QuadVertex* q = takeQuad();
  if (!q) return;
  setCorner(q[0], x, y, u, v, colour);
  setCorner(q[1], x + w, y, u + du, v, colour);
  setCorner(q[2], x, y + h, u, v + dv, colour);
  setCorner(q[3], x + w, y + h, u + du, v + dv, colour);
}

void DrawQuadCorners(const float* corners, uint32_t colour, CQxTexture* texture, int32_t flags, float a, float b) {
  FlushQuadBatch(false, flags, texture, a, b);
  QuadVertex* q = takeQuad();
  if (!q) return;
  for (int i = 0; i < 4; ++i)
    setCorner(q[i], corners[2 * i], corners[2 * i + 1], (i & 1) ? 1.0f : 0.0f, (i & 2) ? 1.0f : 0.0f, colour);
}

void DrawRotatedQuad(float x, float y, float w, float h, float, uint32_t colour, CQxTexture* texture, int32_t flags,
                     float angle, float u, float v, float du, float dv, float a, float b) {
  FlushQuadBatch(false, flags, texture, a, b);
  QuadVertex* q = takeQuad();
  if (!q) return;
  const float radians = angle * kDegreesToRadians;
  const float s = std::sin(radians);
  const float c = std::cos(radians);
  const float hw = w * 0.5f;
  const float hh = h * 0.5f;
  static constexpr float kCorners[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
  for (int i = 0; i < 4; ++i) {
    const float kx = kCorners[i][0], ky = kCorners[i][1];
    const float px = x + kx * c * hw - ky * s * hh;
    const float py = y + kx * s * hw + ky * c * hh;
    setCorner(q[i], px, py, kx < 0 ? u : u + du, ky < 0 ? v : v + dv, colour);
  }
}

void FlushQuadBatch(bool force, int32_t flags, CQxTexture* texture, float a, float b) {
  buildIndices();
  const int32_t vertices = openVertices();
  if (!force && vertices <= QUAD_BATCH_VERTICES_MAX && flags == g_quads.keyFlags && texture == g_quads.keyTexture &&
      a == g_quads.keyA && b == g_quads.keyB)
    return;
  // Without its index list a batch cannot be drawn; its quads are let go with it.
  if (vertices > 0 && g_quads.indices) drawOpenBatch(vertices);
  g_quads.keyFlags = flags;
  g_quads.keyTexture = texture;
  g_quads.keyA = a;
  g_quads.keyB = b;
  g_quads.batchStart = g_quads.write;
}

void FlushQuads() { FlushQuadBatch(true, 0, nullptr, 0, 0); }

void DrawScreenStrip(QuadVertex* vertices, int32_t count, CQxTexture* texture, int32_t flags) {
  if (!vertices || count < 3) return;
  FlushQuads();
  for (int32_t i = 0; i < count; ++i) vertices[i].z = 2.0f * g_quads.depth;
  drawVertices(reinterpret_cast<const uint8_t*>(vertices), count, nullptr, 0, texture, flags, kNoTechnique,
               kNoTechnique);
}

QuadBatchCounts GetQuadBatchCounts() {
  return {g_quads.quads,   g_quads.dropped,     g_quads.draws,
          g_quads.commits, g_quads.unnecessary, g_quads.materials};
}

const QuadVertex* GetQuadVertices() { return reinterpret_cast<const QuadVertex*>(g_quads.frame); }

// ---- the render-state layer ----

CQxMaterial* RenderStateMaterial() {
  if (!g_quads.material) g_quads.material = new CQxMaterial(QxGxDefaultMaterialSettings());
  return g_quads.material;
}

int32_t RenderStateDirtyBits() { return g_quads.dirty; }

void SetDepthTest(int32_t enable) {
  const int32_t setting = enable ? 1 : 0;
  if (setting != g_quads.depthTest) g_quads.dirty |= RENDER_DIRTY_DEPTH;
  g_quads.depthTest = setting;
  if (CQxMaterial* m = RenderStateMaterial()) {
    if (setting)
      m->flags &= ~QX_MATERIAL_NO_DEPTH_WRITE;
    else
      m->flags |= QX_MATERIAL_NO_DEPTH_WRITE;
  }
}

void SetRenderCullMode(int32_t mode) {
  CQxMaterial* m = RenderStateMaterial();
  if (!m || m->GetCullMode() == mode) return;
  m->SetCullMode(mode);
  g_quads.dirty |= RENDER_DIRTY_CULL;
}

void SetTexture(CQxTexture* texture, int32_t stage) {
  if (stage < 0 || stage >= RENDER_STAGES) return;
  if (texture != g_quads.stages[stage]) g_quads.dirty |= RENDER_DIRTY_TEXTURE;
  g_quads.stages[stage] = texture;
  if (CQxMaterial* m = RenderStateMaterial()) m->textures[stage] = texture ? texture : gFrame.WhiteTexture;
}

void SetShaderTechnique(CQxGxShaderTechnique* technique) {
  if (technique != g_quads.technique) g_quads.dirty |= RENDER_DIRTY_SHADER;
  g_quads.technique = technique;
  CQxMaterial* m = RenderStateMaterial();
  if (m) m->shader = technique;
  for (int32_t stage = 0; stage < RENDER_STAGES; ++stage) {
    if (g_quads.stages[stage]) g_quads.dirty |= RENDER_DIRTY_TEXTURE;
    g_quads.stages[stage] = nullptr;
    if (m) m->textures[stage] = gFrame.WhiteTexture;
  }
}

void SetBlendMode(int32_t enable, int32_t additive) {
  const int32_t on = enable ? 1 : 0;
  const int32_t add = additive ? 1 : 0;
  const int32_t key = on + (add << 16);
  if (key != g_quads.blendKey) g_quads.dirty |= RENDER_DIRTY_BLEND;
  g_quads.blendKey = key;
  const uint32_t mode = !on ? MATERIAL_ALPHA_NONE : (add ? MATERIAL_ALPHA_ADDITIVE : MATERIAL_ALPHA_BLEND);
  if (CQxMaterial* m = RenderStateMaterial()) m->flags = (m->flags & ~QX_MATERIAL_BLEND_MASK) | (mode << 16);
}

// True when the module's copy of the material went with a flush or present since it was made.
bool committedCopyGone() {
  if (!QxGxStatePtr || !g_quads.committed) return false;
  return QxGx().flushCount != g_quads.flushStamp || QxGx().frameCount != g_quads.frameStamp;
}

void ApplyRenderState() {
  ++g_quads.commits;
  if (g_quads.dirty == 0 && !committedCopyGone()) {
    ++g_quads.unnecessary;
    if (AvoidUnnecessaryMaterialChanges > 0) return;
  }
  g_quads.dirty = 0;
  CQxMaterial* m = RenderStateMaterial();
  if (!m) return;
  // The graphics module keeps the material of every queued draw until the frame's flush, so each
  // commit hands it a copy of its own; later edits change only the next draws.
  CQxMaterial* copy = nullptr;
  if (QxGxStatePtr) {
    if (void* slot = QxGxDataCacheAlloc(sizeof(CQxMaterial))) copy = ::new (slot) CQxMaterial(*m);
    g_quads.committed = true;
    g_quads.flushStamp = QxGx().flushCount;
    g_quads.frameStamp = QxGx().frameCount;
  }
  // A full cache drops the module's draws anyway; the material still follows the game's state.
  QxGxSetMaterial(copy ? copy : m);
  ++g_quads.materials;
}

void ReportMaterialChanges() {
  if (DumpUnnecessaryMaterialChanges > 0)
    qxcrt::printf("%d changes, %d unnecessary\n", g_quads.commits, g_quads.unnecessary);
  g_quads.commits = g_quads.unnecessary = g_quads.materials = 0;
}

// ---- projection ----

void ProjectToScreen(float* out, float x, float y, float z) {
  const QxGxStateRecord& s = GameGxView;
  const auto& m = s.viewProjection;
  const float w = x * m[0][2] + y * m[1][2] + z * m[2][2] + m[3][2];
  const float px = x * m[0][0] + y * m[1][0] + z * m[2][0] + m[3][0];
  const float py = x * m[0][1] + y * m[1][1] + z * m[2][1] + m[3][1];
  out[0] = (px / (2.0f * w) * static_cast<float>(s.viewportScale[0]) + static_cast<float>(s.viewportOffset[0])) * 0.125f;
  out[1] = (py / (2.0f * w) * static_cast<float>(s.viewportScale[1]) + static_cast<float>(s.viewportOffset[1])) * 0.125f;
  out[2] = w;
  out[3] = 0.0f;
}

void WorldToScreen(float* out, float x, float y, float z) {
  float projected[4];
  ProjectToScreen(projected, x, y, z);
  out[0] = projected[0];
  out[1] = projected[1];
}

void GroundToScreen(float* out, float x, float y) {
  const float point[3] = {x, y, 0.0f};
  WorldToScreen(out, x, y, GetLandHeightAtPos(point, 0));
}

void QxGxStreamInit(CQxGxStream* stream, int32_t type, const void* data, int32_t count, int32_t stride) {
  stream->format = static_cast<uint16_t>(type);
  stream->stride = static_cast<uint16_t>(stride);
  stream->bufferOffset = 0;
  stream->buffer = 0;
  // The record only describes the caller's array: nothing here frees or writes through it.
  stream->data = const_cast<void*>(data);
  stream->count = count;
  stream->streamFlags = QX_STREAM_OWNS_DATA;
}

CQxGxStream* TakeDrawStreams(int32_t count) {
  if (count < 1 || count > DRAW_STREAMS_MAX) return nullptr;
  void* block = QxGxStatePtr && QxGxDataCacheRoom() >= sizeof(CQxGxStream) * static_cast<size_t>(count)
                    ? QxGxDataCacheAlloc(sizeof(CQxGxStream) * static_cast<size_t>(count))
                    : nullptr;
  if (block) return new (block) CQxGxStream[count]{};
  // No cache to keep them: the back end draws at once (or the draw's own batch record will not fit
  // the cache either and the draw is dropped), so the ring's records need only last the call.
  static CQxGxStream ring[2 * DRAW_STREAMS_MAX];
  static int32_t next = 0;
  if (next + count > 2 * DRAW_STREAMS_MAX) next = 0;
  CQxGxStream* records = ring + next;
  next += count;
  for (int32_t i = 0; i < count; ++i) records[i] = CQxGxStream{};
  return records;
}
