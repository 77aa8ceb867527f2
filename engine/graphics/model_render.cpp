// Drawing a model: the sphere cull, the stream slots a model starts and ends with, the depth
// values and the block loop.
#include <cmath>

#include "graphics/model.h"
#include "graphics/model_blocks.h"
#include "gx/gx.h"

namespace {

constexpr uint32_t kSkinnedNormalBits = 0x10000000u | 0x20000000u;

// Every stream slot a model may have set, except those a block asked to keep after the model.
void resetStreams(uint32_t contextFlags) {
  QxGxState& s = QxGx();
  QxGxStreamSet& st = s.streams;
  st.positions = nullptr;
  st.positionObject = nullptr;
  st.vertexCount = 0;
  if (!(contextFlags & QX_GCTX_KEEP_COLOURS)) {
    st.colours = nullptr;
    st.colourObject = nullptr;
    st.colourCount = 0;
  }
  if (!(contextFlags & QX_GCTX_KEEP_NORMALS)) {
    st.normals = nullptr;
    st.normalObject = nullptr;
    st.normalCount = 0;
  }
  if (!(contextFlags & QX_GCTX_KEEP_UV0)) {
    st.uvs[0] = nullptr;
    st.uvObjects[0] = nullptr;
  }
  if (!(contextFlags & QX_GCTX_KEEP_UV1)) {
    st.uvs[1] = nullptr;
    st.uvObjects[1] = nullptr;
  }
  st.tangents = nullptr;
  st.tangentObject = nullptr;
  st.bitangents = nullptr;
  st.bitangentObject = nullptr;
  s.skinStreams[0] = s.skinStreams[1] = nullptr;
  s.skinMatrices = nullptr;
  s.flags &= ~kSkinnedNormalBits;
}

// p x R + t.
void transform(const CQxMat& m, const CQxVec3& p, float out[3]) {
  for (int c = 0; c < 3; ++c) out[c] = p.x * m.m[c] + p.y * m.m[3 + c] + p.z * m.m[6 + c];
  out[0] += m.tx;
  out[1] += m.ty;
  out[2] += m.tz;
}

}  // namespace

// Tests a model-space sphere against the view volume using the current model-view matrix, so that
// matrix must be set before the call. Without graphics state nothing is visible.
bool QxModelSphereVisible(const CQxVec3& centre, float radius) {
  if (!QxGxStatePtr) return false;
  const QxGxState& s = QxGx();
  float v[3];
  transform(s.modelViewMatrix, centre, v);
  const float x = v[0], y = v[1], z = v[2], r = radius;
  if (z + r <= s.nearZ) return false;
  if (z - r >= s.farZ) return false;
  // A perspMul of 0 counts as 1 to avoid dividing by zero. sx and sy are the slopes of the side
  // planes: width 640 and perspMul 320 give 640 / 640 = 1.
  const float p2 = 2.0f * (s.perspMul != 0 ? s.perspMul : 1.0f);
  const float sx = static_cast<float>(s.viewportWidth) / p2;
  const float sy = static_cast<float>(s.viewportHeight) / p2;
  // The square root turns the sideways overshoot into a true distance from the slanted plane. With
  // sx = 1, z = 100 and r = 10 the sphere is rejected once |x| passes 100 + 14.1. The fabs covers
  // left and right in one test.
  if (std::fabs(x) - z * sx > r * std::sqrt(1.0f + sx * sx)) return false;
  if (std::fabs(y) - z * sy > r * std::sqrt(1.0f + sy * sy)) return false;
  return true;
}

void CQxModel::Render(bool cull, int32_t drawFlags) {
  if (!QxGxStatePtr) return;
  QxGxState& s = QxGx();
  QxGraphicsContext* ctx = QxGraphicsCtx();
  const uint32_t keep = ctx ? ctx->flags : 0;
  CQxModel* previous = QxModelCurrent();
  QxModelSetCurrent(this);
  // Cleared before the cull test and set again only after the blocks have run, so it stays clear
  // for a culled model.
  if (ctx) ctx->flags &= ~QX_GCTX_MODEL_DRAWN;
  if (cull && !QxModelSphereVisible(sphereCentre, sphereRadius)) return;

  bool fogCleared = false;
  if (s.flags & QX_GX_FOG) {
    float v[3];
    transform(s.modelViewMatrix, sphereCentre, v);
    // The farthest point of the sphere lies before the fog starts, so fog is switched off for this
    // model and switched on again at the end.
    if (v[2] + sphereRadius < s.fogNear) {
      s.flags &= ~QX_GX_FOG;
      fogCleared = true;
    }
  }
  if (vertexCount != uniqueVertexCount) {
    if (!(flags & QX_MODEL_DYNAMIC_POSITIONS) || s.glApi == 2) {
      if (NeedsExpansion()) ExpandPositions();
    } else if (!(flags & QX_MODEL_STORED_POSITIONS)) {
      StorePositions();
    }
  }
  resetStreams(keep);
  if (ctx) ctx->chunkId = 0;
  s.convertedColours = nullptr;

  int16_t rememberedOffset = 0;
  float rememberedValue = 0;
  // A depthValue of -1 means none is set. A value takes precedence over an offset, and the two are
  // never applied together.
  const bool useValue = depthValue != -1.0f;
  const bool useOffset = !useValue && depthOffset != 0;
  if (useOffset) {
    rememberedOffset = s.depthOffsetCurrent;
    s.depthOffsetBase = depthOffset;
  } else if (useValue) {
    rememberedValue = s.depthValue;
    s.depthValue = depthValue;
  }

  for (int32_t i = 0; i < blocks.Length(); ++i) {
    CQxModelBlock* block = static_cast<CQxModelBlock*>(blocks[i]);
    if (!block) continue;
    // An override on the block replaces its own Render. Either way bit 0 of the result ends the
    // loop, and the restoring below still runs.
    const int32_t result =
        block->overrideRender ? block->overrideRender(this, block, drawFlags) : block->Render(this, drawFlags);
    if (result & 1) break;
  }
  if (useValue) {
    s.depthValue = rememberedValue;
  } else if (useOffset) {
    s.depthOffsetCurrent = static_cast<int16_t>(rememberedOffset + depthOffset);
    s.depthOffsetBase = 0;
  }

  // The flags are read afresh, because blocks may have raised keep bits during the loop; the copy
  // taken at the start would lose the streams they asked to keep.
  resetStreams(ctx ? ctx->flags : 0);
  if (ctx) {
    // A one-shot request: the matrix is put back once and the bit is cleared.
    if (ctx->flags & QX_GCTX_RESTORE_MATRIX) {
      QxGxSetModelMatrix(ctx->modelMatrix);
      ctx->flags &= ~QX_GCTX_RESTORE_MATRIX;
    }
    ctx->faceFlags = nullptr;
    ctx->faceFlagCount = 0;
    ctx->flags |= QX_GCTX_MODEL_DRAWN;
  }
  s.convertedColours = nullptr;
  s.flags &= ~QX_GX_KEEP_COLOUR_STREAM;
  QxModelSetCurrent(previous);
  if (fogCleared) s.flags |= QX_GX_FOG;
}
