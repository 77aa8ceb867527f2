/*
 * Sends the live chunks to the graphics module one pass at a time, and can write their land out as
 * a text model. DrawLandscape checks that there is something to draw with, then hands each chunk
 * to drawChunk, which picks the pass's list, sets culling, depth and streams, applies that state
 * and issues the draws. Streams keep their setting from one pass to the next, so each pass after
 * the land clears those it does not use. The export reads the same chunks but needs no graphics
 * state.
 */
#include "render/landscape_draw.h"

#include <algorithm>
#include <climits>
#include <cstdio>

#include "frame/boot_data.h"
#include "frame/file_utils.h"
#include "frame/quad_batch.h"
#include "frame/seam_recorder.h"
#include "gx/gx.h"
#include "gx/gx_stream.h"
#include "qxcrt/files.h"
#include "render/landscape_jobs.h"

namespace {

constexpr int32_t kCullBack = 1;
constexpr int32_t kCullNone = 2;
// The longest name, with two eleven-character numbers, takes 53 characters and its terminator.
constexpr int kPathChars = 96;

// What a pass sends of a chunk, with the streams cleared before it and the depth handling.
struct PassLists {
  // Borrowed from the chunk, as uvs is, so the lists are good only while the chunk keeps its
  // arrays.
  const float* positions;
  int32_t count;
  const float* uvs;  // UV stage 0, 2 floats a vertex
  bool land;         // normals, colours, tangent and (by hardware level) bitangent
};

PassLists listsOf(const LandscapeChunk& c, int32_t pass) {
  switch (pass) {
    case LANDSCAPE_PASS_OPAQUE: return {c.landPositions, c.newVertCount, nullptr, true};
    case LANDSCAPE_PASS_SEA: return {c.seaPositions, c.newSeaVertCount, c.seaUVs, false};
    case LANDSCAPE_PASS_SECOND_LAYER: return {c.skirtPositions, c.newSkirtVertCount, c.skirtUVs, false};
    case LANDSCAPE_PASS_TEMPLE: return {c.contourPositions, c.contourVertCount, nullptr, false};
    case LANDSCAPE_PASS_FINAL: return {c.outlinePositions, c.outlineVertCount, nullptr, false};
    default: return {nullptr, 0, nullptr, false};
  }
}

// Relies on sea, skirt and contour having consecutive pass numbers, 1 to 3.
bool turnsDepthOff(int32_t pass) { return pass >= LANDSCAPE_PASS_SEA && pass <= LANDSCAPE_PASS_TEMPLE; }

// Shading B feeds only the shaders of the higher hardware levels; the lower ones leave the stream
// to whatever set it.
bool bindsShadingB() { return static_cast<int8_t>(CurrentHardwareControls()->terrainShader) > 1; }

void clearStreamsBefore(int32_t pass) {
  switch (pass) {
    case LANDSCAPE_PASS_SEA:
    case LANDSCAPE_PASS_SECOND_LAYER:
      QxGxSetNormStream(nullptr, 0);
      QxGxSetColStream(nullptr, 0);
      break;
    case LANDSCAPE_PASS_TEMPLE:
      QxGxSetNormStream(nullptr, 0);
      QxGxSetColStream(nullptr, 0);
      QxGxSetUVStream(nullptr, 0);
      break;
    case LANDSCAPE_PASS_FINAL:
      QxGxSetTangentStream(nullptr);
      QxGxSetBiTangentStream(nullptr);
      QxGxSetNormStream(nullptr, 0);
      QxGxSetColStream(nullptr, 0);
      break;
    default: break;
  }
}

void drawChunk(const LandscapeChunk& chunk, int32_t pass, bool shadingB) {
  const PassLists lists = listsOf(chunk, pass);
  if (lists.count <= 0 || !lists.positions) return;
  QxGxState& gx = QxGx();
  SetRenderCullMode(pass == LANDSCAPE_PASS_OPAQUE ? kCullBack : kCullNone);
  if (turnsDepthOff(pass)) SetDepthTest(0);
  clearStreamsBefore(pass);
  ApplyRenderState();

  const uint16_t* indices = GetLandscapeIndexTable();
  // The stream pointers move on with each batch while the indices start again at 0, which keeps
  // them within 16 bits. A list of 70,002 vertices goes out as 65,535 and then 4,467.
  for (int32_t first = 0; first < lists.count; first += LANDSCAPE_BATCH_VERTICES) {
    const int32_t n = std::min(LANDSCAPE_BATCH_VERTICES, lists.count - first);
    if (gx.hooks.setPositions[QX_GX_KIND_MODEL])
      gx.hooks.setPositions[QX_GX_KIND_MODEL](QX_GX_KIND_MODEL, lists.positions + first * 3, n, 0);
    if (lists.land) {
      if (shadingB) QxGxSetBiTangentStream(chunk.landShadingB + first * 3);
      QxGxSetTangentStream(chunk.landShadingA + first * 3);
      QxGxSetNormStream(chunk.landNormals + first * 3, n);
      QxGxSetColStream(chunk.landColours + first, n);
    } else if (lists.uvs) {
      QxGxSetUVStream(lists.uvs + first * 2, 0);
    }
    // Skips only the draw; leaving the function here would miss the call below that turns the
    // depth test back on.
    if (gx.flags2 & QX_GX2_TEXTURE_PENDING) continue;
    gx.dirty = 1;
    if (gx.hooks.drawPrimitives) gx.hooks.drawPrimitives(QX_GX_TRIANGLE_LIST, indices, n);
  }
  // Turns the test on rather than restoring an earlier setting, so these passes end with it on
  // however they began.
  if (turnsDepthOff(pass)) SetDepthTest(1);
}

}  // namespace

void DrawLandscape(int32_t pass) {
  SeamNote("DrawLandscape", pass);
  // The state pointer is tested first because QxGx() is used right after it; the call has been
  // noted by then, even when nothing can be drawn.
  if (!QxGxStatePtr || !QxGx().hardware || pass < LANDSCAPE_PASS_OPAQUE || pass > LANDSCAPE_PASS_FINAL) return;
  // Worked out once for the whole pass; the hardware controls are read only for the land.
  const bool shadingB = pass == LANDSCAPE_PASS_OPAQUE && bindsShadingB();
  for (const auto& [key, chunk] : GetLandscapeChunks()) drawChunk(chunk, pass, shadingB);
}

void ExportLandscapeObj() {
  MakeDirectories("wavefrontExport/");
  int32_t minX = INT_MAX, minY = INT_MAX;
  for (const auto& [key, chunk] : GetLandscapeChunks()) {
    // The two minimums are taken separately, so the name may match no chunk: keys (16, 32) and
    // (32, 16) give landscape_0016_0016.
    minX = std::min(minX, key.first);
    minY = std::min(minY, key.second);
  }
  char obj[kPathChars], mtl[kPathChars];
  std::snprintf(obj, sizeof obj, "wavefrontExport/landscape_%4.4d_%4.4d.obj", minX, minY);
  std::snprintf(mtl, sizeof mtl, "wavefrontExport/landscape_%4.4d_%4.4d.mtl", minX, minY);
  qxcrt::FILE* file = qxcrt::fopen(obj, "w");
  if (!file) return;
  qxcrt::fprintf(file, "mtllib %s\n", mtl);
  // No face lines: every three consecutive vertices of the file form a triangle.
  for (const auto& [key, chunk] : GetLandscapeChunks()) {
    // Testing the positions covers the normals too, as Allocate makes both for the same count or
    // keeps neither.
    if (chunk.newVertCount <= 0 || !chunk.landPositions) continue;
    for (int32_t v = 0; v < chunk.newVertCount; ++v) {
      const float* p = &chunk.landPositions[v * 3];
      qxcrt::fprintf(file, "v %f %f %f\n", static_cast<double>(p[0]), static_cast<double>(p[1]),
                     static_cast<double>(p[2]));
    }
    // As many normals as positions are written for each chunk, so the nth vn line of the file
    // belongs to the nth v line.
    for (int32_t v = 0; v < chunk.newVertCount; ++v) {
      const float* n = &chunk.landNormals[v * 3];
      qxcrt::fprintf(file, "vn %f %f %f\n", static_cast<double>(n[0]), static_cast<double>(n[1]),
                     static_cast<double>(n[2]));
    }
  }
  qxcrt::fclose(file);
  // Opening for writing and closing at once leaves an empty material file under the name the
  // mtllib line gives.
  if (qxcrt::FILE* empty = qxcrt::fopen(mtl, "w")) qxcrt::fclose(empty);
}
