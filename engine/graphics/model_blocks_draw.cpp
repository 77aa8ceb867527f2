// Model blocks while their model draws: stream blocks bind their streams, index blocks draw,
// chunks and the chunk tree draw their blocks.
#include <cstring>

#include "graphics/model_blocks.h"
#include "gx/gx.h"

namespace {

// Gives null until the graphics module has set its state pointer, which is why most Render methods
// here test it before touching a stream.
QxGxState* gx() { return QxGxStatePtr; }

// The keep bits live in the graphics context, not in the block. CQxModel::Render hands them to
// resetStreams, which then leaves the matching slot bound after the model; EndRender takes the bit
// away again. Without a context nothing is recorded.
void keep(uint32_t flag) {
  if (QxGraphicsContext* ctx = QxGraphicsCtx()) ctx->flags |= flag;
}
void unkeep(uint32_t flag) {
  if (QxGraphicsContext* ctx = QxGraphicsCtx()) ctx->flags &= ~flag;
}

// p x R + t.
void transform(const CQxMat& m, const float* p, float out[3]) {
  // The point is a row vector, so each output component uses a column of the matrix: out[0] takes
  // m[0], m[3] and m[6]. The translation is added afterwards.
  for (int c = 0; c < 3; ++c) out[c] = p[0] * m.m[c] + p[1] * m.m[3 + c] + p[2] * m.m[6 + c];
  out[0] += m.tx;
  out[1] += m.ty;
  out[2] += m.tz;
}

// A texture of the current material still waits for its upload: nothing is drawn with it.
bool texturePending() { return (gx()->flags2 & QX_GX2_TEXTURE_PENDING) != 0; }

}  // namespace

// ---- stream blocks -----------------------------------------------------------------------------

int32_t CQxModelBlockVerts::Render(CQxModel*, int32_t) {
  // The stream is bound only while the position slot is empty, as a client pointer or as an
  // object. CQxModel::Render empties that slot before its block loop, so the first source bound
  // wins and later vertex blocks leave it alone.
  if (!gx()) return 0;
  const QxGxStreamSet& st = gx()->streams;
  if (!st.positions && !st.positionObject) QxGxSetVertStreamObject1(&stream);
  return 0;
}

// Widens each pair of 16-bit coordinates to three floats with z = 0, 12 bytes per vertex, in
// data-cache memory. The pair (5, -3) becomes (5.0, -3.0, 0.0). The result goes in as view-space
// positions, so these vertices do not take the model's own position path.
int32_t CQxModelBlockVerts2D::Render(CQxModel*, int32_t) {
  if (!gx() || !array) return 0;
  const int16_t* v = static_cast<const int16_t*>(array);
  float* out = static_cast<float*>(QxGxDataCacheAlloc(static_cast<size_t>(elementCount) * 12));
  if (!out) return 0;
  for (uint32_t i = 0; i < elementCount; ++i) {
    out[i * 3] = v[i * 2];
    out[i * 3 + 1] = v[i * 2 + 1];
    out[i * 3 + 2] = 0.0f;
  }
  gx()->hooks.setPositions[QX_GX_KIND_VIEW](QX_GX_KIND_VIEW, out, static_cast<int32_t>(elementCount), 0);
  return 0;
}

int32_t CQxModelBlockNorms::Render(CQxModel*, int32_t) {
  // Client normals that are already bound, for example those kept from an earlier model, take
  // precedence, and this block then binds nothing and raises no keep bit.
  if (!gx() || gx()->streams.normals) return 0;
  if (blockFlags & QX_BLOCK_KEEP_STREAM) keep(QX_GCTX_KEEP_NORMALS);
  QxGxSetNormStreamObject(&stream);
  // Once uploaded the stream has let go of the client copy; code that reads normals on the CPU
  // still finds the block's array.
  if (stream.data != array) gx()->streams.normals = static_cast<const float*>(array);
  return 0;
}

// Ends what QX_BLOCK_KEEP_STREAM began: the bit goes first, then the slot, so later models neither
// keep nor inherit these normals.
void CQxModelBlockNorms::EndRender() {
  unkeep(QX_GCTX_KEEP_NORMALS);
  QxGxSetNormStream(nullptr, 0);
}

int32_t CQxModelBlockTangents::Render(CQxModel*, int32_t) {
  QxGxSetTangentStreamObject(&stream);
  return 0;
}

int32_t CQxModelBlockBiTangents::Render(CQxModel*, int32_t) {
  QxGxSetBiTangentStreamObject(&stream);
  return 0;
}

int32_t CQxModelBlockCols::Render(CQxModel*, int32_t) {
  if (!gx()) return 0;
  const QxGxStreamSet& st = gx()->streams;
  // A block that keeps its stream replaces colours already bound; one that does not gives way to
  // them.
  if (!(blockFlags & QX_BLOCK_KEEP_STREAM) && (st.colours || st.colourObject)) return 0;
  if (blockFlags & QX_BLOCK_KEEP_STREAM) keep(QX_GCTX_KEEP_COLOURS);
  QxGxSetColStreamObject(&stream, static_cast<int32_t>(elementCount));
  return 0;
}

void CQxModelBlockCols::EndRender() {
  unkeep(QX_GCTX_KEEP_COLOURS);
  QxGxSetColStream(nullptr, 0);
}

int32_t CQxModelBlockGLUVs::Render(CQxModel*, int32_t) {
  if (!gx()) return 0;
  const int32_t stage = Stage();
  // The keep bit is raised even when the slot below is already taken, so whatever is bound at this
  // stage outlives the model. Stage 0 has its own bit and the other stage uses QX_GCTX_KEEP_UV1.
  if (blockFlags & QX_BLOCK_KEEP_STREAM) keep(stage == 0 ? QX_GCTX_KEEP_UV0 : QX_GCTX_KEEP_UV1);
  const QxGxStreamSet& st = gx()->streams;
  if (!st.uvs[stage] && !st.uvObjects[stage]) QxGxSetUVStreamObject(&stream, stage);
  return 0;
}

void CQxModelBlockGLUVs::EndRender() {
  unkeep(Stage() == 0 ? QX_GCTX_KEEP_UV0 : QX_GCTX_KEEP_UV1);
  QxGxSetUVStream(nullptr, Stage());
}

// ---- triangles ---------------------------------------------------------------------------------

bool CQxModelBlockGLPrimBase::SetUpMaterial(CQxModel* drawing) {
  if (!gx()) return false;
  CQxModel* m = drawing ? drawing : model;
  CQxMaterial* material = gx()->lockedMaterial;
  if (!material) material = m ? m->MaterialAt(materialIndex) : nullptr;
  if (!material || material->IsHidden()) return false;
  QxGxSetMaterial(material);
  return true;
}

// Draws with the normals or colours masked out for this block alone. The slots are shared by the
// blocks that follow, so they are saved before the masking and put back after the draw. The result
// is 0 even when nothing is drawn, so the model's block loop goes on.
int32_t CQxModelBlockGLPrimBase::DrawTriangles(CQxModel* drawing, int32_t type) {
  if (!SetUpMaterial(drawing)) return 0;
  QxGxStreamSet& st = gx()->streams;
  const float* normals = st.normals;
  const CQxGxStream* normalObject = st.normalObject;
  const int32_t normalCount = st.normalCount;
  const uint8_t* colours = st.colours;
  const CQxGxStream* colourObject = st.colourObject;
  if (blockFlags & QX_BLOCK_NO_NORMALS) {
    // Both forms of the slot are emptied, since either a client pointer or a stream object can
    // supply the data.
    st.normals = nullptr;
    st.normalObject = nullptr;
  }
  if (blockFlags & QX_BLOCK_NO_COLOURS) {
    st.colours = nullptr;
    st.colourObject = nullptr;
  }
  QxGxDrawPrimsObject(type, &indexStream, static_cast<int32_t>(elementCount));
  st.normals = normals;
  st.normalObject = normalObject;
  st.normalCount = normalCount;
  st.colours = colours;
  st.colourObject = colourObject;
  return 0;
}

// ---- sprites and edges -------------------------------------------------------------------------

int32_t CQxModelBlockGLRenderVerts::Render(CQxModel* drawing, int32_t) {
  if (!gx()) return 0;
  QxGxState& s = *gx();
  CQxModel* m = drawing ? drawing : model;
  if (CQxMaterial* material = m ? m->MaterialAt(materialIndex) : nullptr) QxGxSetMaterial(material);
  const float* positions = m ? m->positions : nullptr;
  // A model without positions gives n = 0, which skips the allocations, the corner loop and the
  // draw.
  const uint32_t n = positions ? elementCount : 0;
  float* corners = nullptr;
  float* uvs = nullptr;
  uint16_t* quads = nullptr;
  if (n > 0) {
    // Each sprite needs four corners of three floats (48 bytes), four UV pairs (32 bytes) and six
    // 16-bit indices (12 bytes).
    corners = static_cast<float*>(QxGxDataCacheAlloc(static_cast<size_t>(n) * 4 * 12));
    uvs = static_cast<float*>(QxGxDataCacheAlloc(static_cast<size_t>(n) * 4 * 8));
    quads = static_cast<uint16_t*>(QxGxDataCacheAlloc(static_cast<size_t>(n) * 6 * 2));
    // Leaving here is possible without any restoring, because the streams, matrix and flags have
    // not been changed yet.
    if (!corners || !uvs || !quads) return 0;
  }
  const float h = static_cast<float>(halfSize);
  for (uint32_t i = 0; i < n; ++i) {
    float v[3];
    transform(s.modelViewMatrix, positions + static_cast<size_t>(indices[i]) * 3, v);
    // With the vertex at (10, 5, 100) and h = 2 the corners are (8, 3), (8, 7), (12, 3) and (12,
    // 7), all at z = 100. The UVs below follow the same order.
    const float corner[4][3] = {{v[0] - h, v[1] - h, v[2]}, {v[0] - h, v[1] + h, v[2]},
                                {v[0] + h, v[1] - h, v[2]}, {v[0] + h, v[1] + h, v[2]}};
    const float cornerUv[4][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
    std::memcpy(corners + static_cast<size_t>(i) * 12, corner, sizeof corner);
    std::memcpy(uvs + static_cast<size_t>(i) * 8, cornerUv, sizeof cornerUv);
    const uint16_t base = static_cast<uint16_t>(4 * i);
    // Two triangles share the diagonal between corners 1 and 2. Sprite 2 has base 8 and gives 8,
    // 9, 10 and 10, 9, 11.
    const uint16_t six[6] = {base, static_cast<uint16_t>(base + 1), static_cast<uint16_t>(base + 2),
                             static_cast<uint16_t>(base + 2), static_cast<uint16_t>(base + 1),
                             static_cast<uint16_t>(base + 3)};
    std::memcpy(quads + static_cast<size_t>(i) * 6, six, sizeof six);
  }

  // The corners are in view space already; what the view-space hook and the setters change is
  // given back afterwards.
  const float translation[3] = {s.modelViewMatrix.tx, s.modelViewMatrix.ty, s.modelViewMatrix.tz};
  // This has to be a copy: the hook and setters work on the live set, and a reference would later
  // restore the slots from themselves.
  const QxGxStreamSet saved = s.streams;
  s.backEndVector[0] = s.backEndVector[1] = s.backEndVector[2] = 0.0f;
  s.hooks.setPositions[QX_GX_KIND_VIEW](QX_GX_KIND_VIEW, corners, static_cast<int32_t>(4 * n), 0);
  QxGxSetUVStream(uvs, 0);
  QxGxSetColStream(nullptr, 0);
  s.flags &= ~QX_GX_LIGHT_DIFFUSE;
  if (n > 0 && !texturePending()) {
    s.dirty = 1;
    s.hooks.drawPrimitives(QX_GX_TRIANGLE_LIST, quads, static_cast<int32_t>(6 * n));
  }
  s.modelViewMatrix.tx = translation[0];
  s.modelViewMatrix.ty = translation[1];
  s.modelViewMatrix.tz = translation[2];
  s.streams.positionKind = saved.positionKind;
  s.streams.kindValue = saved.kindValue;
  s.streams.positions = saved.positions;
  s.streams.positionObject = saved.positionObject;
  s.streams.vertexCount = saved.vertexCount;
  s.streams.normals = saved.normals;
  s.streams.normalObject = saved.normalObject;
  s.streams.normalCount = saved.normalCount;
  s.streams.uvs[0] = saved.uvs[0];
  s.streams.uvObjects[0] = saved.uvObjects[0];
  return 0;
}

int32_t CQxModelBlockGLRenderEdges::Render(CQxModel*, int32_t) {
  if (!gx()) return 0;
  QxGxState& s = *gx();
  QxGxSetMaterial(s.lockedMaterial ? s.lockedMaterial : &edgeMaterial);
  // The lines are drawn one step below the base depth offset, then the current offset returns to
  // the base so that later blocks are not shifted. A base of 0 gives -1 for the edges.
  s.depthOffsetCurrent = static_cast<int16_t>(s.depthOffsetBase - 1);
  QxGxSetColStream(nullptr, 0);
  s.flags &= ~QX_GX_LIGHT_DIFFUSE;
  if (!texturePending() && edges && elementCount) {
    s.dirty = 1;
    // Every edge holds two indices, so the count passed is twice the number of edges.
    s.hooks.drawPrimitives(QX_GX_LINE_LIST, edges, static_cast<int32_t>(2 * elementCount));
  }
  s.depthOffsetCurrent = s.depthOffsetBase;
  return 0;
}

// ---- face flags, chunks and the tree -----------------------------------------------------------

int32_t CQxModelBlockFaceFlags::Render(CQxModel*, int32_t) {
  QxGraphicsContext* ctx = QxGraphicsCtx();
  // The first face-flag block wins. The context borrows the block's array without copying it, so
  // the pointer is dropped in EndRender and again at the end of CQxModel::Render.
  if (ctx && !ctx->faceFlags) {
    ctx->faceFlags = faceFlags;
    ctx->faceFlagCount = elementCount;
  }
  return 0;
}

void CQxModelBlockFaceFlags::EndRender() {
  if (QxGraphicsContext* ctx = QxGraphicsCtx()) {
    ctx->faceFlags = nullptr;
    ctx->faceFlagCount = 0;
  }
}

int32_t CQxModelBlockChunk::Render(CQxModel* drawing, int32_t drawFlags) {
  if (QxGraphicsContext* ctx = QxGraphicsCtx()) ctx->chunkId = chunkId;
  for (int32_t i = 0; i < subBlocks.Length(); ++i) {
    CQxModelBlock* block = SubBlock(i);
    // Bit 0 of a sub-block's result ends this chunk only. The chunk itself returns 0, so the model
    // goes on with its next block.
    if (block && (block->Render(drawing, drawFlags) & 1)) break;
  }
  return 0;
}

void CQxModelBlockChunkTree::DrawNode(CQxModel* drawing, const QxModelChunkNode& node, int32_t drawFlags) {
  if (node.chunk) node.chunk->Render(drawing, drawFlags);
}

// Draws the chunks in one of two ways. A non-zero chunk mask scans all nodes and draws the
// selected chunks; otherwise the tree is walked from node 0 and invisible branches are dropped.
int32_t CQxModelBlockChunkTree::Render(CQxModel* drawing, int32_t drawFlags) {
  if (!nodes || nodeCount == 0) return 0;
  const QxGraphicsContext* ctx = QxGraphicsCtx();
  const uint32_t mask = ctx ? ctx->chunkMask : 0;
  if (mask) {
    for (uint16_t i = 0; i < nodeCount; ++i) {
      const QxModelChunkNode& node = nodes[i];
      // The mask has 32 bits, so chunk ids wrap: ids 1 and 33 both answer to bit 1. Each node is
      // tested by its own sphere, without regard to its parents.
      if (node.chunk && ((mask >> (node.chunk->chunkId % 32)) & 1) && QxModelSphereVisible(node.centre, node.radius))
        DrawNode(drawing, node, drawFlags);
    }
    return 0;
  }
  // Room for 16 nodes first; a deeper tree grows the stack. A tree read from a file has been
  // checked to reach no node twice; pops are bounded all the same.
  uint16_t local[16];
  uint16_t* stack = local;
  int32_t capacity = 16;
  int32_t top = 0;
  int32_t pops = 0;
  stack[top++] = 0;
  // Last in, first out: children[1] is pushed last and so visited first. The pop limit equals the
  // node count, so the walk ends even if links form a loop.
  while (top > 0 && pops++ < nodeCount) {
    const QxModelChunkNode& node = nodes[stack[--top]];
    // Skipping an inner node skips everything below it, so its sphere must enclose the spheres of
    // its children.
    if (!QxModelSphereVisible(node.centre, node.radius)) continue;
    if (node.chunk) {
      DrawNode(drawing, node, drawFlags);
      continue;
    }
    if (node.children[0] >= nodeCount || node.children[1] >= nodeCount) continue;
    // An inner node takes one entry off and puts two on, a gain of one. The sixteenth inner node
    // on one path finds 15 waiting entries, and 15 + 2 > 16 doubles the stack to 32.
    if (top + 2 > capacity) {
      const int32_t grown = capacity * 2;
      uint16_t* bigger = static_cast<uint16_t*>(qxcrt::malloc(static_cast<size_t>(grown) * 2));
      // Without memory the walk stops with the chunks drawn so far; the old stack is still valid
      // and is freed below if it came from the heap.
      if (!bigger) break;
      std::memcpy(bigger, stack, static_cast<size_t>(top) * 2);
      if (stack != local) qxcrt::free(stack);
      stack = bigger;
      capacity = grown;
    }
    stack[top++] = node.children[0];
    stack[top++] = node.children[1];
  }
  if (stack != local) qxcrt::free(stack);
  return 0;
}
