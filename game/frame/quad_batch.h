// The frame's 2-D quad batch, the render-state layer over the graphics module's current material,
// and the projection of world points onto the screen.
//
// Quads (sprites, text, overlays, fades) are written into one frame buffer and drawn in batches:
// a batch runs while its key (flags, texture and the two technique floats) stays the same, so a
// run of glyphs of one font is one draw. The buffer is reset at the start of every frame and
// flushed before the HUD and again before presenting. A quad that no longer fits is dropped; the
// first one of a run is reported on the console.
//
// The render-state setters edit one working material and mark what changed; ApplyRenderState
// hands the graphics module a per-frame copy only when something did (unless
// AvoidUnnecessaryMaterialChanges is 0), and counts the commits that changed nothing.
//
// With the graphics state's quad-skip flag (headless, QXGX_FLAG_SKIP_QUADS) quads are batched and
// counted but never drawn. The projection reads the kept view-projection and viewport, so it
// answers without GL.
// Settings: none; the tunables DumpUnnecessaryMaterialChanges and AvoidUnnecessaryMaterialChanges.
#pragma once
#include <cstdint>

#include "frame/svc_graphics.h"
#include "graphics/material.h"

class CQxMaterial;
class CQxTexture;
class CQxGxShaderTechnique;

// Tunables (registered by the game's main, app/game_main.cpp).
extern float DumpUnnecessaryMaterialChanges;
extern float AvoidUnnecessaryMaterialChanges;

constexpr int32_t QUAD_FRAME_BYTES = 1048576;
constexpr int32_t QUAD_VERTEX_BYTES = 24;
constexpr int32_t QUAD_BYTES = 4 * QUAD_VERTEX_BYTES;
constexpr int32_t QUAD_FRAME_QUADS = QUAD_FRAME_BYTES / QUAD_BYTES;  // 10,922
// The shared index list covers more quads than the frame buffer holds, so any batch fits it.
constexpr int32_t QUAD_INDEX_QUADS = 16380;
// A batch's vertices must stay addressable by 16-bit indices.
constexpr int32_t QUAD_BATCH_VERTICES_MAX = 65516;

// Batch flags; a quad with neither blend bit is alpha-blended.
constexpr int32_t QUAD_FLAG_ADDITIVE = 0x1;
constexpr int32_t QUAD_FLAG_NO_BLEND = 0x2;

// Dirty bits of the render-state layer.
constexpr int32_t RENDER_DIRTY_DEPTH = 1;
constexpr int32_t RENDER_DIRTY_TEXTURE = 2;
constexpr int32_t RENDER_DIRTY_SHADER = 4;
constexpr int32_t RENDER_DIRTY_BLEND = 8;
constexpr int32_t RENDER_DIRTY_CULL = 16;
constexpr int32_t RENDER_STAGES = 4;

// The blend modes the layer sets in a material's flags (the field QX_MATERIAL_BLEND_MASK covers).
constexpr uint32_t MATERIAL_ALPHA_NONE = 0;
constexpr uint32_t MATERIAL_ALPHA_ADDITIVE = 2;
constexpr uint32_t MATERIAL_ALPHA_BLEND = 4;

// One corner of a quad, as the graphics module takes interleaved streams.
struct QuadVertex {
  float x, y, z;
  float u, v;
  uint32_t colour;
};
static_assert(sizeof(QuadVertex) == QUAD_VERTEX_BYTES);

// ---- the quad batch ----
// The start of a frame: an empty buffer (made when missing) and no batch open.
void ResetQuadBatch();
// Gives back the buffer, the index list and the working material (shutdown).
void ShutdownQuadBatch();
// The batch depth of the 2-D quads (the camera and the loading screen set it).
void SetQuadDepth(float depth);
float GetQuadDepth();

// An axis-aligned quad in pixels; the texture rectangle runs from (u, v) to (u + du, v + dv); a and
// b are the quad technique's coverage ramp.
void DrawQuad(float x, float y, float w, float h, float ignored, uint32_t colour, CQxTexture* texture, int32_t flags,
              float u, float v, float du, float dv, float a, float b);
// A w x h quad centred on (x, y), turned by angle degrees about its centre.
void DrawRotatedQuad(float x, float y, float w, float h, float ignored, uint32_t colour, CQxTexture* texture,
                     int32_t flags, float angle, float u, float v, float du, float dv, float a, float b);
// A quad through four pixel points (x, y pairs: top-left, top-right, bottom-left, bottom-right)
// with the texture's whole rectangle.
void DrawQuadCorners(const float* corners, uint32_t colour, CQxTexture* texture, int32_t flags, float a, float b);
// Draws the open batch when forced or when the key differs from (flags, texture, a, b), then opens
// a batch with that key.
void FlushQuadBatch(bool force, int32_t flags = 0, CQxTexture* texture = nullptr, float a = 0, float b = 0);
void FlushQuads();
// A triangle strip over the scene as the batch draws its quads: x and y of each vertex already in
// the batch's square space (the HUD's coordinates give it), z set here to the batch's depth. The
// open batch is drawn first, so what was queued before stays under the strip. flags as DrawQuad's.
void DrawScreenStrip(QuadVertex* vertices, int32_t count, CQxTexture* texture, int32_t flags);

// What the batch did since the frame's reset (quads stored and dropped, draws handed on or, with
// the skip flag, counted) and, since the last report, the render-state commits, those that found
// nothing changed, and the materials handed to the graphics module.
struct QuadBatchCounts {
  int32_t quads;
  int32_t dropped;
  int32_t draws;
  int32_t commits;
  int32_t unnecessary;
  int32_t materials;
};
QuadBatchCounts GetQuadBatchCounts();
// The vertices written this frame (QuadBatchCounts::quads x 4).
const QuadVertex* GetQuadVertices();

// ---- the render-state layer ----
void SetDepthTest(int32_t enable);
// A null texture shows the white texture.
void SetTexture(CQxTexture* texture, int32_t stage);
// Also empties the four texture stages.
void SetShaderTechnique(CQxGxShaderTechnique* technique);
void SetBlendMode(int32_t enable, int32_t additive);
// The face culling of the working material (CQxMaterial::SetCullMode: 0 front, 1 back, 2 none).
void SetRenderCullMode(int32_t mode);
void ApplyRenderState();
// Once a frame: prints "%d changes, %d unnecessary" when DumpUnnecessaryMaterialChanges > 0 and
// starts both counts again.
void ReportMaterialChanges();
// The material the setters edit (made on first use).
CQxMaterial* RenderStateMaterial();
int32_t RenderStateDirtyBits();

// ---- projection ----
// out = (screen x, screen y, w, 0).
void ProjectToScreen(float* out, float x, float y, float z);
// out = (screen x, screen y).
void WorldToScreen(float* out, float x, float y, float z);
// The point on the land under (x, y).
void GroundToScreen(float* out, float x, float y);

// Fills a stream record over client data (no GL buffer).
void QxGxStreamInit(CQxGxStream* stream, int32_t type, const void* data, int32_t count, int32_t stride);
// Stream records for one draw of data made this frame. The graphics module files a draw with
// pointers to its stream records and reads them when it draws the frame's lists, after the caller
// has returned, so the records of a draw cannot live on the caller's stack: they come from the
// module's per-frame data cache, emptied when the frame is drawn. Without a cache (a back end that
// draws at once), from a small ring the next draws reuse. count is at most DRAW_STREAMS_MAX.
constexpr int32_t DRAW_STREAMS_MAX = 8;
CQxGxStream* TakeDrawStreams(int32_t count);
