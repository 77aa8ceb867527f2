/*
 * Packs a batch of quads into one block of frame memory, then binds and draws it.
 * BeginTerrainQuads sizes and divides the block and fills the normals and indices; the caller
 * writes positions, texture coordinates and colours before DrawTerrainQuads. That draw uses
 * whatever technique is current, so UseTerrainQuadTechnique has to run before it.
 */
#include "terrain/terrain_quads.h"

#include "frame/day_night.h"
#include "frame/game_clock.h"
#include "frame/terrain_techniques.h"
#include "frame/quad_batch.h"
#include "frame/resource_tables.h"
#include "frame/svc_graphics.h"
#include "gx/gx.h"
#include "gx/gx_stream.h"
#include "util/geometry.h"

namespace {

constexpr int32_t kVerticesPerQuad = 4;
constexpr int32_t kIndicesPerQuad = 6;

}  // namespace

bool BeginTerrainQuads(int32_t quads, bool secondTextureSet, TerrainQuads* out) {
  if (!QxGxStatePtr || quads <= 0 || quads > TERRAIN_QUADS_MAX) return false;
  const size_t v = static_cast<size_t>(quads) * kVerticesPerQuad;
  // A vertex takes 8 floats, or 10 with the second texture set. One quad with a single set needs
  // 128 bytes of floats, 16 of colours and 12 of indices, 156 in all.
  const size_t floats = v * (3 + 3 + 2 + (secondTextureSet ? 2 : 0));
  const size_t bytes = floats * sizeof(float) + v * sizeof(uint32_t) +
                       static_cast<size_t>(quads) * kIndicesPerQuad * sizeof(uint16_t);
  auto* block = static_cast<float*>(QxGxDataCacheAlloc(bytes));
  if (!block) return false;
  out->quads = quads;
  // The arrays follow one another with the 16-bit indices last, so the 4-byte values before them
  // stay aligned without padding. The offsets must add up to the size computed above.
  out->positions = block;
  out->normals = out->positions + v * 3;
  out->uv0 = out->normals + v * 3;
  out->uv1 = secondTextureSet ? out->uv0 + v * 2 : nullptr;
  out->colours = reinterpret_cast<uint32_t*>(out->uv0 + v * (secondTextureSet ? 4 : 2));
  out->indices = reinterpret_cast<uint16_t*>(out->colours + v);
  for (size_t i = 0; i < v; ++i) {
    out->normals[i * 3] = 0;
    out->normals[i * 3 + 1] = 0;
    out->normals[i * 3 + 2] = 1;
  }
  for (int32_t i = 0; i < quads; ++i) {
    const auto first = static_cast<uint16_t>(i * kVerticesPerQuad);
    uint16_t* idx = out->indices + static_cast<size_t>(i) * kIndicesPerQuad;
    // Quad 1 gets 4 4 5 6 7 7. Its visible triangles are 4 5 6 and 5 6 7, so the caller must fill
    // the corners in zigzag order, not round the edge. An even six indices a quad keeps the
    // winding the same from quad to quad.
    idx[0] = idx[1] = first;
    idx[2] = static_cast<uint16_t>(first + 1);
    idx[3] = static_cast<uint16_t>(first + 2);
    idx[4] = idx[5] = static_cast<uint16_t>(first + 3);
  }
  return true;
}

bool UseTerrainQuadTechnique(int32_t shaderEnum) {
  ShaderTechniqueRef* technique = GetShaderTechnique(shaderEnum, nullptr);
  if (!MakeTechniqueCurrent(technique)) return false;
  const float now = GetGameTime();
  SetShaderParamValues(technique->params[SHADER_PARAM_TIME], &now, 1);
  return true;
}

void DrawTerrainQuads(const TerrainQuads& q) {
  const int32_t vertices = q.quads * kVerticesPerQuad;
  const int32_t indexCount = q.quads * kIndicesPerQuad;
  CQxGxStream* streams = TakeDrawStreams(5);
  CQxGxStream& positions = streams[0];
  CQxGxStream& uv0 = streams[1];
  CQxGxStream& uv1 = streams[2];
  CQxGxStream& colours = streams[3];
  CQxGxStream& indices = streams[4];
  QxGxStreamInit(&positions, QX_STREAM_THREE_FLOATS, q.positions, vertices, 0);
  QxGxStreamInit(&uv0, QX_STREAM_TWO_FLOATS, q.uv0, vertices, 0);
  QxGxStreamInit(&colours, QX_STREAM_FOUR_BYTES, q.colours, vertices, 0);
  colours.streamFlags = QX_STREAM_OWNS_DATA;
  QxGxStreamInit(&indices, QX_STREAM_INDICES, q.indices, indexCount, 0);
  // The vertices are map positions: the world matrix is the identity.
  CQxMat identity{};
  identity.m[0] = identity.m[4] = identity.m[8] = 1.0f;
  QxGxSetModelMatrix(identity);
  ApplyRenderState();
  QxGxSetVertStreamObject(QX_GX_KIND_MODEL, &positions);
  QxGxSetUVStreamObject(&uv0, 0);
  // The third stream is set up and bound only when the quads carry a second texture set.
  if (q.uv1) {
    QxGxStreamInit(&uv1, QX_STREAM_TWO_FLOATS, q.uv1, vertices, 0);
    QxGxSetUVStreamObject(&uv1, 1);
  }
  QxGxSetColStreamObject(&colours, vertices);
  QxGxSetNormStream(q.normals, vertices);
  QxGxDrawPrimsObject(QX_GX_TRIANGLE_STRIP, &indices, indexCount);
}
