/*
 * Draws the whole map as coloured squares, one flat quad per cell, tilted and set back by the
 * editor's angle and distance. DrawEditorMapView takes the big buffers on its first call, has
 * build refill positions and colours from the voxel map at every draw, and then submits them in
 * batches that share one index list. The buffers stay in g_view between calls.
 */
#include "gui/map_editor_view.h"

#include <cmath>
#include <cstdint>

#include "frame/game_log.h"
#include "frame/quad_batch.h"
#include "frame/svc_graphics.h"
#include "frame/world.h"
#include "gui/gui_tables.h"
#include "gui/gui_tunables.h"
#include "gui/map_editor.h"
#include "gui/map_editor_overlay.h"
#include "gx/gx.h"
#include "gx/gx_stream.h"
#include "qxcrt/zyr_api.h"
#include "terrain/voxel_map.h"

namespace {

// Cells are stored at j * kSide + i, so kSide squared must not exceed EDITOR_MAP_QUADS.
constexpr int32_t kSide = VOXEL_MAP_SIDE;
constexpr int32_t kBatches = EDITOR_MAP_QUADS / EDITOR_MAP_BATCH_QUADS;  // 64
constexpr int32_t kCurrentHeapProperty = 0;
constexpr int32_t kMainHeap = 0;
constexpr float kDepthPerStep = -0.3f;

// Nothing here is reset between levels or tests: the buffers belong to the program's run.
struct MapViewBuffers {
  float* positions;   // 4 vertices x 3 floats a quad
  uint32_t* colours;  // 4 a quad
  uint16_t* indices;  // 6 a quad of one batch
  bool tried;
};
MapViewBuffers g_view;

// Tries once: after a failure positions stays null, and later calls return false without
// allocating again.
bool takeBuffers() {
  if (g_view.tried) return g_view.positions != nullptr;
  g_view.tried = true;
  zyrMemoryHeapCreate(EDITOR_MAP_HEAP);  // may exist already; allocation tells
  zyrMemorySetInt(kCurrentHeapProperty, EDITOR_MAP_HEAP);
  const size_t quads = static_cast<size_t>(EDITOR_MAP_QUADS);
  auto* positions = static_cast<float*>(zyrMallocBase(quads * 4 * 3 * sizeof(float)));
  auto* colours = static_cast<uint32_t*>(zyrMallocBase(quads * 4 * sizeof(uint32_t)));
  auto* indices = static_cast<uint16_t*>(zyrMallocBase(static_cast<size_t>(EDITOR_MAP_BATCH_QUADS) * 6 * 2));
  // The main heap must be current again before any return, or later allocations would land in the
  // editor's heap.
  zyrMemorySetInt(kCurrentHeapProperty, kMainHeap);
  if (!positions || !colours || !indices) {
    if (positions) zyrFreeBase(positions);
    if (colours) zyrFreeBase(colours);
    if (indices) zyrFreeBase(indices);
    LogPrint(LOG_UTIL, "Map editor: heap %d has no room for the whole-map view", EDITOR_MAP_HEAP);
    return false;
  }
  // Quad 1 gets 4, 5, 6 and 5, 7, 6. A batch of 16384 quads has 65536 vertices, so its last index,
  // 65535, just fits 16 bits; a larger batch would wrap.
  for (int32_t q = 0; q < EDITOR_MAP_BATCH_QUADS; ++q) {
    const auto b = static_cast<uint16_t>(4 * q);
    uint16_t* i = indices + 6 * q;
    i[0] = b;
    i[1] = static_cast<uint16_t>(b + 1);
    i[2] = static_cast<uint16_t>(b + 2);
    i[3] = static_cast<uint16_t>(b + 1);
    i[4] = static_cast<uint16_t>(b + 3);
    i[5] = static_cast<uint16_t>(b + 2);
  }
  g_view = MapViewBuffers{positions, colours, indices, true};
  return true;
}

// Cells of blocks that are not loaded count as height 0. The mask keeps the result within 0 to 63
// for the colour lookup in build.
int32_t heightWithoutStreaming(int32_t x, int32_t y) {
  if (!IsVoxelBlockLoaded(x, y)) return 0;
  return static_cast<int32_t>(GetVoxelHeight(x, y)) & 63;
}

void build(int32_t cx, int32_t cy) {
  const float s = EditorMapDisplayScale;
  for (int32_t j = 0; j < kSide; ++j)
    for (int32_t i = 0; i < kSide; ++i) {
      const int32_t q = j * kSide + i;
      const int32_t h = heightWithoutStreaming(i, j);
      // Positions are relative to the centre cell, so the tilt turns about the cursor. At scale 1,
      // height 10 gives z = -3.
      const float x0 = static_cast<float>(i - cx) * s, y0 = static_cast<float>(j - cy) * s;
      const float z = kDepthPerStep * static_cast<float>(h) * s;
      float* p = g_view.positions + 12 * q;
      const float corners[4][2] = {{x0, y0}, {x0 + s, y0}, {x0, y0 + s}, {x0 + s, y0 + s}};
      for (int32_t k = 0; k < 4; ++k) {
        p[3 * k] = corners[k][0];
        p[3 * k + 1] = corners[k][1];
        p[3 * k + 2] = z;
      }
      const uint32_t colour = G ? G->roadColours[h] : 0xFFFFFFFFu;
      for (int32_t k = 0; k < 4; ++k) g_view.colours[4 * q + k] = colour;
    }
}

}  // namespace

void DrawEditorMapView() {
  if (!takeBuffers()) return;
  const BrushCursor& cursor = gMapEditor.cursor;
  const auto cx = static_cast<int32_t>(std::floor(cursor.shown ? cursor.position[0] : 512.0f));
  const auto cy = static_cast<int32_t>(std::floor(cursor.shown ? cursor.position[1] : 512.0f));
  build(cx, cy);
  CQxMat model{};
  model.SetAxisAngle(1.0f, 0.0f, 0.0f, EditorMapDisplayAngle * 0.017453292f);
  model.tz = EditorMapDisplayDist;
  QxGxSetModelMatrix(model);
  SetBlendMode(0, 0);
  SetTexture(gGuiBindings.uiSheet, 0);
  ApplyRenderState();
  CQxGxStream indices{};
  QxGxStreamInit(&indices, QX_STREAM_INDICES, g_view.indices, EDITOR_MAP_BATCH_QUADS * 6, 0);
  for (int32_t b = 0; b < kBatches; ++b) {
    // Each batch's streams begin at its own first vertex, which is why the same indices serve them
    // all: batch 2 starts at vertex 131072, float 393216 of the positions.
    const size_t first = static_cast<size_t>(b) * EDITOR_MAP_BATCH_QUADS * 4;
    QxGxSetVertStream(QX_GX_KIND_MODEL, g_view.positions + 3 * first, EDITOR_MAP_BATCH_QUADS * 4, 0);
    QxGxSetUVStream(nullptr, 0);
    QxGxSetColStream(g_view.colours + first, EDITOR_MAP_BATCH_QUADS * 4);
    QxGxSetNormStream(nullptr, 0);
    QxGxDrawPrimsObject(QX_GX_TRIANGLE_LIST, &indices, EDITOR_MAP_BATCH_QUADS * 6);
  }
}
