/*
 * Builds and draws the flat, textured quads that mark plots and abodes on the land near the camera
 * focus. The draw functions first count the pieces, then reserve one memory block for the batch.
 * The builders turn a plot or abode into a square, possibly caught between two sizes, positions
 * and angles, and write its corners as vertices. Strip indices are added after each piece, and the
 * finished batch goes to the graphics module in one draw call. Batches, textures and fallback
 * memory are shared in one state record that the game reset clears, and a batch must be reserved
 * before vertices are written to it.
 */
#include "settlements/plot_overlay.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "frame/boot_data.h"
#include "frame/game_clock.h"
#include "frame/game_log.h"
#include "frame/game_reset.h"
#include "frame/hashes.h"
#include "frame/quad_batch.h"
#include "graphics/material.h"
#include "frame/svc_graphics.h"
#include "frame/svc_gui.h"
#include "frame/seam_recorder.h"
#include "frame/svc_render.h"
#include "render/landscape_heights.h"
#include "frame/svc_world_update.h"
#include "frame/texture_files.h"
#include "frame/world.h"
#include "frame/world_draw.h"
#include "gx/gx.h"
#include "gx/gx_stream.h"
#include "input/camera.h"
#include "population/query_results.h"
#include "qxcrt/qxcrt.h"
#include "render/landscape_draw.h"
#include "render/shader_binding.h"
#include "settlements/abode.h"
#include "settlements/house_values.h"
#include "settlements/plots.h"
#include "settlements/tree_rock.h"
#include "settlements/unlocks.h"

AUTOREG(OverlayHorizontalSize, 1.4f);
AUTOREG(OverlayVerticalSize, 0.3f);
AUTOREG(OverlayBorderSize, 0.3f);
AUTOREG(OverlayEdgeSize, 0.2f);
AUTOREG(OverlayRankSizeMultiplier, 1.0f);
AUTOREG_VEC3(heightPlotOverlayColour, "heightPlotOverlayColour", 0.49411765f, 0.24313726f, 0.0f);
AUTOREG_VEC3(beautyPlotOverlayColour, "beautyPlotOverlayColour", 0.047058824f, 0.44313726f, 0.050980393f);
AUTOREG_VEC3(rankPlotOverlayColour, "rankPlotOverlayColour", 1.0f, 1.0f, 1.0f);
// At 0 the plot query is filtered down to plots whose cell lies in the influence area; any other
// value queries all plots in range.
AUTOREG(DrawPlotsOutsideOfAreaOfInfluence, 0.0f);
AUTOREG(SETTLEMENT_PLOT_ALPHA, 0.5f);
AUTOREG(SETTLEMENT_FRAC_GROUND_TINT, 0.5f);
// Registered with the others, read by nothing.
AUTOREG(OverlayBeautySize, 0.4f);
AUTOREG(SETTLEMENT_PLOT_DEFAULT_UV_SCALE, 0.25f);
AUTOREG(RainbowSteps, 64.0f);
AUTOREG(RainbowWidth, 0.04f);
AUTOREG(RainbowIntensity, 0.6f);
AUTOREG(RainbowPos, 0.43f);
AUTOREG(RainbowDemoIntensity, 0.0f);
AUTOREG(RainbowDemoPos, 0.0f);

namespace {

constexpr const char* kAtlasTexture = "sprites/UITex.png";
constexpr const char* kPlateTexture = "sprites/settlement_plots_boundaries.tga";
constexpr float kPi = 3.14159265f;
constexpr float kHalfPi = kPi / 2;
constexpr float kQuarterPi = kPi / 4;
constexpr float kHalfRoot2 = 0.70710678f;
constexpr int kRotationSteps = 64;  // more quarter turns than any plot's angles need
constexpr float kCorner = 0.8f;
// The lifts stack the layers over the square's own height: centre at 0.01, corners at 0.02, strips
// and rank icon at 0.11. Layers that overlap must keep different lifts, or they would fight for
// the same depth.
constexpr float kCornerLift = 0.02f;
constexpr float kCentreLift = 0.01f;
constexpr float kInfoLift = 0.11f;
constexpr float kPlateLift = 0.01f;
constexpr float kPulseRate = 6.0f;
// Base and hold add up to 255, so a fully held plot's centre is exactly opaque.
constexpr int32_t kCentreBase = 64;
constexpr int32_t kCentreHold = 191;
constexpr uint32_t kWhite = 0xFFFFFFu;
// The two rating strips sit in two columns of the atlas, one row per rating. A strip is 26/1024
// high while rows are 31/1024 apart, so a gap remains between neighbours.
constexpr float kStripU[2] = {0.609375f, 0.734375f};
constexpr float kStripDu = 0.109375f;
constexpr float kStripRowBase = 272.0f / 1024.0f;
constexpr float kStripRowStep = 31.0f / 1024.0f;
constexpr float kStripDv = 26.0f / 1024.0f;
constexpr float kRankU = 0.0048828125f;
constexpr float kRankV = 0.38964844f;
constexpr float kRankCell = 0.09277344f;
constexpr uint32_t kPlateSeed = 0x457;
// The quad technique: a texture times the vertex colour, in world space.
constexpr int32_t kOverlayShader = 18;

// A square cut-out of the plate texture for one base size: u, v is its low corner and c its side,
// all in texture coordinates.
struct PlateRegion {
  int32_t baseSize;
  float u, v, c;
};
constexpr PlateRegion kPlates[] = {{3, 0.55f, 0.3f, 0.2f},  {4, 0.775f, 0.3f, 0.225f}, {5, 0.725f, 1.0f, 0.25f},
                                   {7, 0.0f, 0.6f, 0.4f},   {9, 0.55f, 0.55f, 0.45f},  {11, 0.0f, 0.0f, 0.55f}};

// The four corners' local points and texture coordinates, in strip order.
struct QuadCorners {
  float p[4], q[4], u[4], v[4];
};

// Vertices and indices point into one block that reserve obtained; the batch does not own it. The
// counts restart with each build, while draws keeps adding up until the game reset.
struct Batch {
  PlotVertex* vertices;
  uint16_t* indices;
  int32_t vertexCount, indexCount, pieces, dropped, draws;
};

struct OverlayState {
  Batch batches[3];
  CQxTexture* atlas;
  CQxTexture* plate;
  bool atlasLoaded, plateLoaded;
  // Batch memory while the graphics module has no per-frame memory, one block a batch.
  uint8_t* scratch[3];
  size_t scratchBytes[3];
  // Set by the first cut that is logged, so a crowded view does not write the same line again
  // every frame.
  bool cutReported;
};
OverlayState g_overlay{};

// Frees the textures and the scratch blocks before the record is overwritten, since it holds their
// pointers. Clearing the loaded flags makes the next draw load the textures again.
void resetOverlay() {
  FreeTextureFile(g_overlay.atlas);
  FreeTextureFile(g_overlay.plate);
  for (uint8_t* block : g_overlay.scratch) qxcrt::free(block);
  g_overlay = OverlayState{};
}
GAME_RESET_HOOK(PlotOverlay, resetOverlay);

CQxTexture* atlasTexture() {
  if (!g_overlay.atlasLoaded) {
    // Set before the load, so a file that fails to load is tried once and not on every frame; the
    // null result is then what callers get.
    g_overlay.atlasLoaded = true;
    g_overlay.atlas = LoadTextureFile(kAtlasTexture);
  }
  return g_overlay.atlas;
}
CQxTexture* plateTexture() {
  if (!g_overlay.plateLoaded) {
    g_overlay.plateLoaded = true;
    g_overlay.plate = LoadTextureFile(kPlateTexture);
  }
  return g_overlay.plate;
}

// The clamp keeps the alpha inside its byte: 300 is 0x12C, and shifted by 24 bits it would keep
// only 0x2C, a faint quad instead of an opaque one.
uint32_t withAlpha(uint32_t rgb, int32_t alpha) {
  return static_cast<uint32_t>(std::clamp(alpha, 0, 255)) << 24 | (rgb & kWhite);
}
uint32_t packed(const AutoRegVec3& colour, float alpha) {
  const float c[4] = {colour.x, colour.y, colour.z, alpha};
  return PackColour(c);
}

// Takes corners in the square's local units, turns them into world positions through
// PlotSquarePoint and gives all four the same z, so a quad is level even where the land slopes.
void writeQuad(const PlotSquare& square, const QuadCorners& corners, float z, uint32_t colour, PlotVertex* out) {
  for (int i = 0; i < 4; ++i) {
    float at[2];
    PlotSquarePoint(square, corners.p[i], corners.q[i], at);
    out[i] = PlotVertex{at[0], at[1], z, corners.u[i], corners.v[i], colour};
  }
}

// A quad over local p0..p1, q0..q1 with the texture rectangle u0..u1, v0..v1, in the centre quad's
// strip order.
QuadCorners box(float p0, float q0, float p1, float q1, float u0, float v0, float u1, float v1) {
  // The order is (p0,q0), (p0,q1), (p1,q0), (p1,q1): read as a strip, these form two triangles
  // that share the middle two corners.
  return QuadCorners{{p0, p0, p1, p1}, {q0, q1, q0, q1}, {u0, u0, u1, u1}, {v0, v1, v0, v1}};
}

// The batch's memory for the counts: vertices, then indices.
bool reserve(int32_t batch, int32_t vertices, int32_t indices) {
  Batch& b = g_overlay.batches[batch];
  // The index part starts right behind the last vertex, so both counts must be upper bounds: the
  // writers do not check against the block's end.
  const size_t bytes = static_cast<size_t>(vertices) * sizeof(PlotVertex) + static_cast<size_t>(indices) * 2;
  uint8_t* block = nullptr;
  if (QxGxStatePtr) {
    block = static_cast<uint8_t*>(QxGxDataCacheAlloc(bytes));
  } else {
    // The scratch block only grows; a smaller batch reuses it as it is.
    if (bytes > g_overlay.scratchBytes[batch]) {
      void* grown = qxcrt::realloc(g_overlay.scratch[batch], bytes);
      // Leaving before the pointer and size are stored keeps the old block owned and its recorded
      // size true.
      if (!grown) return false;
      g_overlay.scratch[batch] = static_cast<uint8_t*>(grown);
      g_overlay.scratchBytes[batch] = bytes;
    }
    block = g_overlay.scratch[batch];
  }
  if (!block) return false;
  b.vertices = reinterpret_cast<PlotVertex*>(block);
  b.indices = reinterpret_cast<uint16_t*>(block + static_cast<size_t>(vertices) * sizeof(PlotVertex));
  b.vertexCount = b.indexCount = b.pieces = b.dropped = 0;
  return true;
}

// The strip indices of quads just written at the batch's end: each quad's first and last index
// doubled, so the quads stay apart.
void joinQuads(Batch& b, int32_t firstVertex, int32_t quads) {
  // Quads at vertices 0 and 4 give 0 0 1 2 3 3 4 4 5 6 7 7. The triangles across the seam repeat
  // an index and so cover no area. Six indices a quad is an even number, which also gives every
  // quad the same winding.
  for (int32_t k = 0; k < quads; ++k) {
    const auto v = static_cast<uint16_t>(firstVertex + 4 * k);
    const uint16_t strip[6] = {v, v, static_cast<uint16_t>(v + 1), static_cast<uint16_t>(v + 2),
                               static_cast<uint16_t>(v + 3), static_cast<uint16_t>(v + 3)};
    std::memcpy(b.indices + b.indexCount, strip, sizeof strip);
    b.indexCount += 6;
  }
}

void drawBatch(Batch& b, CQxTexture* texture) {
  if (b.indexCount == 0) return;
  // Only a graphics module that can draw takes the batch; headless it is built and counted.
  if (!QxGxStarted() || !QxGx().hardware) return;
  // The vertices carry no normals, so a separate array is filled with straight-up ones. When it
  // cannot be allocated the batch is skipped and draws stays as it was.
  auto* normals = static_cast<float*>(QxGxDataCacheAlloc(static_cast<size_t>(b.vertexCount) * 3 * sizeof(float)));
  if (!normals) return;
  for (int32_t i = 0; i < b.vertexCount; ++i) {
    normals[3 * i] = normals[3 * i + 1] = 0;
    normals[3 * i + 2] = 1;
  }
  MakeShaderBindingCurrent(GetShaderTechniqueBinding(kOverlayShader));
  SetTexture(texture, 0);
  SetBlendMode(1, 0);
  // The frame's corners are mirrored copies of one another: a decal flat on the land shows both
  // windings, so no face of it is culled.
  SetRenderCullMode(QX_CULL_NONE);
  // The identity matrix, because PlotSquarePoint has already put the vertices in world space.
  QxGxSetModelMatrix(CQxMat{{1, 0, 0, 0, 1, 0, 0, 0, 1}, 0, 0, 0});
  // The records live until the frame is drawn, as the graphics module keeps them until then.
  CQxGxStream* streams = TakeDrawStreams(4);
  if (!streams) return;
  CQxGxStream& positions = streams[0];
  CQxGxStream& uvs = streams[1];
  CQxGxStream& colours = streams[2];
  CQxGxStream& indices = streams[3];
  // Position, texture coordinate and colour streams read the same interleaved vertices: each
  // starts at its own field and steps by a whole PlotVertex.
  QxGxStreamInit(&positions, 0x1806, &b.vertices[0].x, b.vertexCount, sizeof(PlotVertex));
  QxGxStreamInit(&uvs, 0x1006, &b.vertices[0].u, b.vertexCount, sizeof(PlotVertex));
  QxGxStreamInit(&colours, 0x2001, &b.vertices[0].colour, b.vertexCount, sizeof(PlotVertex));
  colours.streamFlags = 1;
  QxGxStreamInit(&indices, 0x803, b.indices, b.indexCount, 0);
  ApplyRenderState();
  QxGxSetVertStreamObject(1, &positions);
  QxGxSetUVStreamObject(&uvs, 0);
  QxGxSetColStreamObject(&colours, b.vertexCount);
  QxGxSetNormStream(normals, b.vertexCount);
  QxGxDrawPrimsObject(QX_GX_TRIANGLE_STRIP, &indices, b.indexCount);
  ++b.draws;
}

// The most pieces of that many vertices one batch may hold.
int32_t pieceLimit(int32_t verticesPerPiece) { return PLOT_BATCH_VERTICES_MAX / verticesPerPiece; }

void reportCut(int32_t dropped) {
  if (dropped <= 0 || g_overlay.cutReported) return;
  g_overlay.cutReported = true;
  LogPrint(LOG_PLOT, "Plot overlay: %d pieces left out of a batch past 16-bit indices", dropped);
}

// Influence is asked for the cell under the entry, its position cut to whole numbers.
bool inInfluence(PartitionEntry* entry) {
  return IsInInfluence(static_cast<int32_t>(entry->x), static_cast<int32_t>(entry->y));
}
SpatialQueryResult* influenceFilter(PartitionEntry* entry) {
  return inInfluence(entry) ? NewSpatialQueryResult(entry) : nullptr;
}


// An unlocked plot's centre grows more solid while it is held: 64 at no hold, 64 + 95 = 159 at
// half the drag time, 255 at the full time. A drag time of 0 counts as fully held, which also
// avoids dividing by it.
int32_t centreAlphaOf(const Plot& plot) {
  int32_t a = 255;
  if (!plot.locked) {
    const float hold = timeToStartPlotDrag > 0 ? std::min(plot.holdTimer / timeToStartPlotDrag, 1.0f) : 1.0f;
    a = kCentreBase + static_cast<int32_t>(static_cast<float>(kCentreHold) * hold);
  }
  // While a plot power is selected a sine wave adds 0 to 191, with a period of 2 pi / 6, about
  // 1.05 of the clock's units. The cap at 255 means a locked or fully held plot shows no pulse.
  if (IsPlotPowerSelected())
    a += static_cast<int32_t>((std::sin(kPulseRate * GetGameTime()) * 0.5f + 0.5f) * static_cast<float>(kCentreHold));
  return std::min(a, 255);
}

}  // namespace

// ---- the shown square ----

PlotSquare ComputePlotSquare(Plot* plot, bool changingOnly) {
  // Works on the caller's plot, not a copy: the adjusted previous angle is stored back in it.
  Plot& p = *plot;
  if (p.prevRotation < -kPi || p.prevRotation > kPi) p.prevRotation = std::fmod(p.prevRotation + kPi, 2 * kPi) - kPi;
  // Quarter turns look the same: the previous angle comes within an eighth turn of the new one
  // first, so a plot whose land turned by quarter turns does not spin.
  for (int i = 0; i < kRotationSteps && std::fabs(p.rotation - p.prevRotation) > kQuarterPi; ++i)
    p.prevRotation += p.rotation > p.prevRotation ? kHalfPi : -kHalfPi;
  // At 0 the previous square is shown, at 1 the new one.
  const float t = p.transition;
  PlotSquare square{};
  square.theta = p.prevRotation * (1.0f - t) + p.rotation * t;
  // Shrinks the side so that the turned square still fits its s by s cells. At angle 0 the factor
  // is 0.7071 / cos(45 degrees) = 1; at an eighth turn it is 0.7071 / 1, so a side of 4 becomes
  // 2.83. Adding 8 pi keeps fmod's argument positive for small negative angles.
  const float k = kHalfRoot2 / std::cos(kQuarterPi - std::fmod(square.theta + 8 * kPi, kHalfPi));
  float s = 0, cx = 0, cy = 0;
  const auto size = static_cast<float>(p.size), prevSize = static_cast<float>(p.prevSize);
  if (changingOnly || (p.size != 0 && p.prevSize != 0)) {
    // Size and corner blend alike: from size 3 to 5 at transition 0.5 the side is 4. With
    // changingOnly set, this branch also serves a plot that is appearing or vanishing.
    s = size * t + prevSize * (1.0f - t);
    cx = p.x * t + static_cast<float>(p.prevX) * (1.0f - t);
    cy = p.y * t + static_cast<float>(p.prevY) * (1.0f - t);
    square.edgeAlpha = 255;
    square.centreAlpha = centreAlphaOf(p);
  } else if (p.prevSize == 0) {
    s = size * t;  // growing from the middle
    // Half the missing side is added to the corner so the middle stays put: size 4 at transition
    // 0.25 gives side 1, shifted by 1.5.
    cx = p.x + (size - s) / 2;
    cy = p.y + (size - s) / 2;
    square.edgeAlpha = static_cast<int32_t>(255.0f * t);
    // Ends at 64, the centre alpha of a plot nobody holds, so without a pulse there is no jump
    // when the normal branch takes over.
    square.centreAlpha = static_cast<int32_t>(64.0f * t);
  } else {
    // The reverse of growing: the size is now 0, so the previous size shrinks towards its middle
    // while both alphas fall to 0.
    s = prevSize * (1.0f - t);
    cx = p.x + (prevSize - s) / 2;
    cy = p.y + (prevSize - s) / 2;
    square.edgeAlpha = static_cast<int32_t>(255.0f * (1.0f - t));
    square.centreAlpha = static_cast<int32_t>(64.0f * (1.0f - t));
  }
  square.side = s * k;
  // The factor k took (1 - k) * s from the side; half of that moves the corner so the centre does
  // not shift. With s = 4 and k = 0.7071 the shift is 0.59.
  square.x = cx + p.offsetX + (1.0f - k) * s / 2;
  square.y = cy + p.offsetY + (1.0f - k) * s / 2;
  square.z = p.z;
  return square;
}

// Rotates a local point, 0 to side on both axes, about the square's middle. With side 4 and a
// quarter turn, local (0, 0) lands at (4, 0) from the square's corner.
void PlotSquarePoint(const PlotSquare& square, float p, float q, float* out) {
  const float half = square.side / 2;
  const float c = std::cos(square.theta), s = std::sin(square.theta);
  const float dx = p - half, dy = q - half;
  out[0] = square.x + half + c * dx - s * dy;
  out[1] = square.y + half + s * dx + c * dy;
}

float GetPlotOverlayAlpha(Plot* plot) {
  const float fi = overlayFadeIn, st = overlayStay, fo = overlayFadeOut;
  // The timer counts down, so elapsed time is the total minus what is left. With fade-in 1, stay
  // 2, fade-out 1 and 0.5 left, 3.5 have passed and the alpha is 1 - 0.5 / 1 = 0.5. A fade-out of
  // 0 never reaches its division, as that branch then has no range.
  const float e = fi + st + fo - plot->overlayTimer;  // seconds since the overlay was shown
  float alpha = 0;
  if (e < fi)
    alpha = fi > 0 ? std::max(e / fi, 0.0f) : 1.0f;
  else if (e < fi + st)
    alpha = 1.0f;
  else if (e < fi + st + fo)
    alpha = 1.0f - (e - fi - st) / fo;
  else
    plot->overlayTimer = 0;
  // A plot that is appearing or vanishing shows no icons, whatever its timer says.
  return plot->size == 0 || plot->prevSize == 0 ? 0.0f : alpha;
}

// ---- the pieces ----

void BuildPlotFrame(Plot* plot, bool abode, PlotVertex* out) {
  // Writes five quads, 20 vertices: four corners, then the centre. The corners keep their size of
  // 0.8 at any side, so a larger plot stretches only the centre quad.
  const PlotSquare sq = ComputePlotSquare(plot, false);
  const float d = sq.side;
  const float c = kCorner;
  const uint32_t edge = withAlpha(kWhite, sq.edgeAlpha);
  const QuadCorners corners[4] = {
      {{0, 0, c, c}, {0, c, 0, c}, {0, 0, 0.0625f, 0.0625f}, {0.140625f, 0.203125f, 0.140625f, 0.203125f}},
      {{0, 0, c, c}, {d, d - c, d, d - c}, {0.0625f, 0.0625f, 0, 0}, {0.203125f, 0.265625f, 0.203125f, 0.265625f}},
      {{d - c, d - c, d, d}, {d, d - c, d, d - c}, {0, 0, 0.0625f, 0.0625f}, {0.328125f, 0.265625f, 0.328125f, 0.265625f}},
      {{d - c, d - c, d, d}, {c, 0, c, 0}, {0.0625f, 0, 0.0625f, 0}, {0.328125f, 0.328125f, 0.390625f, 0.390625f}},
  };
  for (int i = 0; i < 4; ++i) writeQuad(sq, corners[i], sq.z + kCornerLift, edge, out + 4 * i);
  // Abodes and plots share the corner pieces but take their centre from different rows of the
  // atlas.
  const float v0 = abode ? 0.265625f : 0.140625f, v1 = abode ? 0.390625f : 0.265625f;
  writeQuad(sq, box(0, 0, d, d, 0.0625f, v0, 0.1875f, v1), sq.z + kCentreLift, withAlpha(kWhite, sq.centreAlpha),
            out + 16);
}

void BuildPlotInfo(Plot* plot, PlotVertex* out) {
  // Asks for the plain blend, so the icons follow a plot that changes size or place; for one that
  // appears or vanishes the alpha below is 0 anyway.
  const PlotSquare sq = ComputePlotSquare(plot, true);
  const float a = GetPlotOverlayAlpha(plot);
  // While the strips are locked they are still written, with alpha 0, so the info part is always
  // three quads and the reserved counts hold.
  const float stripAlpha = IsUnlocked("PlusMinusInfo") ? a : 0.0f;
  const float B = OverlayBorderSize, V = OverlayVerticalSize, E = OverlayEdgeSize, W = OverlayHorizontalSize;
  const float z = sq.z + kInfoLift;
  // Shifts a rating of -3..3 to atlas rows 0..6. Rating 0 is row 3, whose top lies at (272 + 3 *
  // 31) / 1024 = 365 / 1024.
  const int32_t heightRow = plot->GetHeightRating() + 3;
  const int32_t surroundRow = plot->GetSurroundingsRating() + 3;
  const float hv = kStripRowBase + kStripRowStep * static_cast<float>(heightRow);
  const float sv = kStripRowBase + kStripRowStep * static_cast<float>(surroundRow);
  writeQuad(sq, box(B, B, B + W, B + V, kStripU[0], hv, kStripU[0] + kStripDu, hv + kStripDv), z,
            packed(beautyPlotOverlayColour, stripAlpha), out);
  // The second strip starts one strip height and one gap further along q: with the default sizes
  // the first covers 0.3 to 0.6 and this one 0.8 to 1.1.
  writeQuad(sq, box(B, B + V + E, B + W, B + 2 * V + E, kStripU[1], sv, kStripU[1] + kStripDu, sv + kStripDv), z,
            packed(heightPlotOverlayColour, stripAlpha), out + 4);
  const float r = 2 * V * OverlayRankSizeMultiplier;
  // Rank icons lie five to a row starting with rank 1, hence the subtraction: rank 7 becomes index
  // 6, which is column 1 of row 1.
  const int32_t rank = FindRankForSize(plot->size) - 1;
  const float ru = kRankU + static_cast<float>(rank % 5) * kRankCell;
  const float rv = kRankV + static_cast<float>(rank / 5) * kRankCell;
  const float d = sq.side;
  // Placed from the far q edge, so the icon keeps its border distance there as the side changes.
  writeQuad(sq, box(B, d - B - r, B + r, d - B, ru, rv, ru + kRankCell, rv + kRankCell), z,
            packed(rankPlotOverlayColour, a), out + 8);
}

// Dresses an abode as a plot at rest, so the plot geometry can be reused. Previous and current
// values match and the transition is 1, which leaves nothing to blend; x and y move from the
// abode's centre to the square's corner.
Plot AbodeAsPlot(const Abode* abode) {
  Plot p{};
  const auto size = abode->GetHouseValues()->baseSize;
  p.size = p.prevSize = size;
  p.x = abode->X() - static_cast<float>(size) / 2;
  p.y = abode->Y() - static_cast<float>(size) / 2;
  // Cutting to whole cells does no harm here, since a transition of 1 gives the previous position
  // no weight.
  p.prevX = static_cast<int32_t>(p.x);
  p.prevY = static_cast<int32_t>(p.y);
  p.z = abode->Z();
  p.rotation = p.prevRotation = abode->building.m_heading;
  p.transition = 1.0f;
  return p;
}

void BuildSettlementPlate(const Abode* abode, PlotVertex* out) {
  Plot p = AbodeAsPlot(abode);
  const float position[4] = {abode->X(), abode->Y(), abode->Z(), 0};
  // Each abode shows the plate's texture in one of four fixed quarter turns.
  const auto n = static_cast<int32_t>(4.0f * HashRandomRange(position, kPlateSeed, 0.0f, 1.0f));
  p.rotation = p.prevRotation = abode->building.m_heading + static_cast<float>(n) * kHalfPi;
  const PlotSquare sq = ComputePlotSquare(&p, false);
  const auto land = static_cast<uint32_t>(GetHeightLevelEntry(position));
  // The roads' own colour of the band, so the plate matches the roads that run into it.
  const uint32_t road = GetRoadColour(GetAltitudeBand(abode->Z()));
  const uint32_t tint = LerpColour(land, road, static_cast<int32_t>(SETTLEMENT_FRAC_GROUND_TINT * 256.0f));
  // The setting is scaled by the abode's own fade: at the default 0.5 and a full fade of 1 the
  // alpha is 127, at half the fade 63.
  const auto alpha = static_cast<int32_t>(SETTLEMENT_PLOT_ALPHA * 255.0f * abode->m_settlementFade);
  // A base size with no entry in the table keeps this empty region, and all four corners then read
  // the same texture point.
  PlateRegion region{0, 0, 0, 0};
  for (const PlateRegion& r : kPlates)
    if (r.baseSize == p.size) region = r;
  const float d = sq.side;
  // The v coordinate runs against q: the edge at q = 0 takes the region's high v.
  const QuadCorners corners{{0, 0, d, d},
                            {0, d, 0, d},
                            {region.u, region.u, region.u + region.c, region.u + region.c},
                            {region.v + region.c, region.v, region.v + region.c, region.v}};
  writeQuad(sq, corners, sq.z + kPlateLift, withAlpha(tint, alpha), out);
}

// ---- the batches ----

void DrawPlotOverlays() {
  SeamNote("DrawPlotOverlays");
  if (!G) return;
  // The query covers a square of twice the overlay range around the focus. The matching plots
  // reach DrawPlotOverlayBatch as a result list.
  const float fx = G->cameraFocusX, fy = G->cameraFocusY;
  const float x0 = fx - PLOT_OVERLAY_RANGE, y0 = fy - PLOT_OVERLAY_RANGE;
  const float x1 = fx + PLOT_OVERLAY_RANGE, y1 = fy + PLOT_OVERLAY_RANGE;
  if (DrawPlotsOutsideOfAreaOfInfluence == 0)
    SpatialQueryRectFiltered(PARTITION_MASK_PLOTS, x0, y0, x1, y1, DrawPlotOverlayBatch, nullptr, influenceFilter, 1,
                             0);
  else
    SpatialQueryRect(PARTITION_MASK_PLOTS, x0, y0, x1, y1, DrawPlotOverlayBatch, nullptr, 1, 0);
}

void DrawPlotOverlayBatch(void*, void* result) {
  auto* head = static_cast<SpatialQueryResult*>(result);
  Batch& b = g_overlay.batches[PLOT_BATCH_PLOTS];
  // Cleared before anything can fail, so GetPlotBatchView reports an empty batch, not the last
  // frame's counts, when no plot is kept or no memory is had.
  b.vertexCount = b.indexCount = b.pieces = b.dropped = 0;
  int32_t n = 0, m = 0;
  // A first pass only counts, because the block must have its full size before the first vertex is
  // written.
  ForEachQueryResult(head, [&](SpatialQueryResult* node) {
    auto* plot = static_cast<Plot*>(node->entry->owner);
    ++n;
    if (plot->overlayTimer >= 0) ++m;
  });
  // Every plot may need its icons too; the batch ends before the 16-bit indices would wrap.
  const int32_t limit = pieceLimit(PLOT_FRAME_VERTICES + PLOT_INFO_VERTICES);
  const int32_t kept = std::min(n, limit);
  // A frame is 5 quads and the icons 3, at 4 vertices and 6 indices each. Ten plots, three of them
  // with icons, need 200 + 36 vertices and 300 + 54 indices. Taking the smaller of m and kept is
  // enough even if the plots with icons all come first.
  if (kept > 0 && reserve(PLOT_BATCH_PLOTS, 20 * kept + 12 * std::min(m, kept), 30 * kept + 18 * std::min(m, kept))) {
    ForEachQueryResult(head, [&](SpatialQueryResult* node) {
      auto* plot = static_cast<Plot*>(node->entry->owner);
      // The walk goes on after the limit so the log can say how many were left out.
      if (b.pieces >= kept) {
        ++b.dropped;
        return;
      }
      const int32_t first = b.vertexCount;
      BuildPlotFrame(plot, false, b.vertices + first);
      b.vertexCount += PLOT_FRAME_VERTICES;
      joinQuads(b, first, 5);
      if (plot->overlayTimer >= 0) {
        BuildPlotInfo(plot, b.vertices + b.vertexCount);
        // Must come before the vertex count moves on, as the count is still the icons' first
        // vertex here.
        joinQuads(b, b.vertexCount, 3);
        b.vertexCount += PLOT_INFO_VERTICES;
      }
      ++b.pieces;
    });
    reportCut(b.dropped);
    drawBatch(b, atlasTexture());
  }
  // The last node is reached through the head's previous link; clearing its next gives the release
  // loop an end. This runs on every path, also when nothing was drawn, because the nodes must go
  // back.
  if (head && head->previous) head->previous->next = nullptr;
  for (SpatialQueryResult* node = head; node;) node = ReleaseSpatialQueryResult(node);
}

namespace {

// Builds either the frames of abodes outside a settlement or the plates of those inside one. The
// count must come from the same tests as the loop below, since it sizes the memory; should more
// abodes pass, the surplus is dropped, not written past the block.
void drawAbodePieces(int32_t count, bool plates, int32_t verticesPerPiece, int32_t indicesPerPiece) {
  const int32_t batch = plates ? PLOT_BATCH_PLATES : PLOT_BATCH_ABODE_FRAMES;
  Batch& b = g_overlay.batches[batch];
  b.vertexCount = b.indexCount = b.pieces = b.dropped = 0;
  const int32_t kept = std::min(count, pieceLimit(verticesPerPiece));
  if (kept <= 0 || !reserve(batch, verticesPerPiece * kept, indicesPerPiece * kept)) return;
  for (Abode* a = G->abodes.First(); a; a = G->abodes.Next(a)) {
    if ((a->m_settlement >= 0) != plates || !IsNearFocus(a->X(), a->Y())) continue;
    if (b.pieces >= kept) {
      ++b.dropped;
      continue;
    }
    const int32_t first = b.vertexCount;
    if (plates) {
      BuildSettlementPlate(a, b.vertices + first);
    } else {
      // A plot of its own for each abode, since ComputePlotSquare writes to the one it is given.
      Plot p = AbodeAsPlot(a);
      BuildPlotFrame(&p, true, b.vertices + first);
    }
    b.vertexCount += verticesPerPiece;
    joinQuads(b, first, verticesPerPiece / 4);
    ++b.pieces;
  }
  reportCut(b.dropped);
  drawBatch(b, plates ? plateTexture() : atlasTexture());
}

}  // namespace

void DrawAbodePlots() {
  if (!G) return;
  int32_t frames = 0, plates = 0;
  // One walk sorts the abodes near the focus into the two kinds. They need separate batches
  // because their textures differ.
  for (Abode* a = G->abodes.First(); a; a = G->abodes.Next(a)) {
    if (!IsNearFocus(a->X(), a->Y())) continue;
    ++(a->m_settlement >= 0 ? plates : frames);
  }
  drawAbodePieces(frames, false, PLOT_FRAME_VERTICES, PLOT_FRAME_INDICES);
  drawAbodePieces(plates, true, PLOT_PLATE_VERTICES, PLOT_PLATE_INDICES);
}

void DrawAbodeFootprints() {
  SeamNote("DrawAbodeFootprints");
  DrawAbodePlots();
}

void UpdatePlotOverlay() {}

// An index outside the batches gives an empty view. The view copies the counts but only points at
// the vertices and indices, so it should be read before that batch is built again.
PlotBatchView GetPlotBatchView(int32_t batch) {
  if (batch < 0 || batch > PLOT_BATCH_PLATES) return PlotBatchView{};
  const Batch& b = g_overlay.batches[batch];
  return PlotBatchView{b.vertices, b.indices, b.vertexCount, b.indexCount, b.pieces, b.dropped, b.draws};
}
