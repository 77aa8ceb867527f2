#include "render/landscape_mesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "frame/game_log.h"
#include "frame/game_reset.h"
#include "frame/world.h"
#include "render/landscape_mesh_internal.h"
#include "render/mesh_case_tables.h"
#include "terrain/data_chunk.h"
#include "terrain/land_adjust.h"
#include "terrain/vertex_patch.h"
#include "terrain/voxel_map.h"

namespace {

using landscape::kCornerSide;
using landscape::kFillSide;

constexpr int kLayers = LAND_LEVEL_COUNT;
constexpr int kSampleSide = 19;  // blight and beauty of the columns x0 - 1 .. x0 + 17
constexpr float kEdgeGridTolerance = 0.01f;
constexpr float kSkirtWidthFactor = 0.15f;
// A vertex's layer from its height: heights are whole layers of 0.3, and a height like 15 x 0.3
// divided by 0.3 comes out just below 15 in floats, so the division is nudged before it is cut.
constexpr float kLayerNudge = 0.001f;

struct EdgePoint {
  float x, y;
};

// The working grids of one regeneration.
struct MeshWork {
  landscape::HeightWindow heights;
  float blight[kSampleSide][kSampleSide];
  float beauty[kSampleSide][kSampleSide];
  float fill[kLayers][kFillSide][kFillSide];  // final fill values, fill[L][y - y0 + 1][x - x0 + 1]
  float smoothed[kFillSide][kFillSide];
  float weights[kFillSide][kFillSide];
  uint8_t topLayer[kFillSide][kFillSide];
  float levelColours[kLayers][3][4];  // plain, blighted, beautified; channels in 0..1
  // Post-effect values of the corner columns x0 .. x0 + 16 (every land vertex lies over one): a1,
  // half the influence, the gem overlay's alpha and the gems' layer.
  float shade[kCornerSide][kCornerSide];
  float influence[kCornerSide][kCornerSide];
  uint32_t gemAlpha[kCornerSide][kCornerSide];
  uint8_t gemLayer[kCornerSide][kCornerSide];
  // Edge points bucketed by layer.
  EdgePoint edgePoints[MAX_VERTICES];
  int32_t edgeStart[kLayers * LANDSCAPE_CHUNK_SIDE * LANDSCAPE_CHUNK_SIDE + 1];  // by layer, then cell
  int32_t edgeFill[kLayers * LANDSCAPE_CHUNK_SIDE * LANDSCAPE_CHUNK_SIDE];
  // Edge distances of the corners measured in this regeneration (their stamp is the current one).
  float cornerDistance[kLayers][kCornerSide][kCornerSide];
  uint32_t cornerStamp[kLayers][kCornerSide][kCornerSide];
  uint32_t stamp;
};
MeshWork gWork;

void resetMeshWork() { std::memset(&gWork, 0, sizeof gWork); }

// Floor by truncation (a call of floor costs more than the rest of a vertex's shading).
int32_t floorInt(float v) {
  const auto i = static_cast<int32_t>(v);
  return static_cast<float>(i) > v ? i - 1 : i;
}

int32_t layerOfHeight(float z) { return floorInt(z * (1.0f / LANDSCAPE_LAYER_HEIGHT) + kLayerNudge); }

float channel(uint32_t colour, int shift) { return static_cast<float>((colour >> shift) & 0xFFu) / 255.0f; }

float frac(float v) { return v - static_cast<float>(floorInt(v)); }

// The clamped range of a chunk.
struct ChunkRange {
  int32_t x0, y0, x1, y1;
};
ChunkRange rangeOf(const LandscapeChunk& chunk) {
  const auto x = static_cast<int64_t>(chunk.x), y = static_cast<int64_t>(chunk.y);
  const auto clamp64 = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, 0, VOXEL_MAP_SIDE)); };
  return {clamp64(x), clamp64(y), clamp64(x + LANDSCAPE_CHUNK_SIDE), clamp64(y + LANDSCAPE_CHUNK_SIDE)};
}

// Blight and beauty of the columns x0 - 1 .. x1, y0 - 1 .. y1; true when any exceeds 0.01.
bool sampleBlightAndBeauty(const ChunkRange& r) {
  bool any = false;
  for (int32_t y = r.y0 - 1; y <= r.y1; ++y)
    for (int32_t x = r.x0 - 1; x <= r.x1; ++x) {
      const int row = y - r.y0 + 1, column = x - r.x0 + 1;
      const float blight = GetLandBlight(x, y);
      const float beauty = std::clamp(DataChunkGet(LAYER_BEAUTY, x, y), 0.0f, 1.0f);
      gWork.blight[row][column] = blight;
      gWork.beauty[row][column] = beauty;
      if (blight > 0.01f || beauty > 0.01f) any = true;
    }
  return any;
}

// Reads the layers the post effect needs for the corner columns of the range.
void samplePostLayers(const ChunkRange& r) {
  for (int32_t y = r.y0; y <= r.y1 && y - r.y0 < kCornerSide; ++y)
    for (int32_t x = r.x0; x <= r.x1 && x - r.x0 < kCornerSide; ++x) {
      const int j = y - r.y0, i = x - r.x0;
      const float shade = 0.5f + 0.5f * gWork.beauty[j + 1][i + 1] - 0.5f * gWork.blight[j + 1][i + 1];
      gWork.shade[j][i] = 256.0f + std::clamp(shade, 0.001f, 0.999f);
      gWork.influence[j][i] = 0.5f * DataChunkGet(LAYER_INFLUENCE, x, y);
      gWork.gemAlpha[j][i] = static_cast<uint32_t>(static_cast<int32_t>(127.0f * DataChunkGet(LAYER_GEMS, x, y))) & 0xFFu;
      gWork.gemLayer[j][i] = GetVoxelLayerValue(VOXEL_GEM, x, y);
    }
}

// a1, a2 and the colour alpha of the land vertices, and u of the skirt's, from the samples.
void applyPostEffect(LandscapeChunk& chunk, const ChunkRange& r) {
  samplePostLayers(r);
  for (int32_t v = 0; v < chunk.newVertCount; ++v) {
    const float* p = &chunk.landPositions[v * 3];
    // Every land vertex lies within the range's corners; the clamp keeps a stranger in the grids.
    const int32_t px = static_cast<int32_t>(p[0]), py = static_cast<int32_t>(p[1]);
    const int i = std::clamp(px - r.x0, 0, kCornerSide - 1), j = std::clamp(py - r.y0, 0, kCornerSide - 1);
    const int32_t level = layerOfHeight(p[2]);
    float* a = &chunk.landShadingA[v * 3];
    a[1] = gWork.shade[j][i];
    a[2] = static_cast<float>(floorInt(a[2])) + gWork.influence[j][i];
    const int32_t g = gWork.gemLayer[j][i];
    const uint32_t alpha = level <= g && g <= level + 2 ? gWork.gemAlpha[j][i] : 0u;
    chunk.landColours[v] = (chunk.landColours[v] & 0x00FFFFFFu) | alpha << 24;
  }
  for (int32_t v = 0; v < chunk.newSkirtVertCount; ++v) chunk.skirtUVs[v * 2] = LANDSCAPE_SKIRT_U;
}

// Layers whose fill is known without reading it: below every column of the window they are solid
// throughout, above every column empty throughout. A sculpt moving land at a layer, or a voxel
// block under the window (its columns may have gaps), leaves the layer to be read.
struct PlainLayers {
  int32_t solidBelow;  // layers under this one are solid at every column
  int32_t emptyAbove;  // layers over this one are empty at every column
  uint64_t moving;     // layers a live sculpt moves
};
PlainLayers plainLayers(const ChunkRange& r) {
  PlainLayers plain{0, kLayers, 0};
  for (const VertexAdjustmentPatch& p : gVertexAdjustmentPatches)
    if (!p.m_inactive) plain.moving |= p.m_layerMask;
  for (int32_t by = (r.y0 - 1) & ~(VOXEL_BLOCK_SIDE - 1); by <= r.y0 + kFillSide - 2; by += VOXEL_BLOCK_SIDE)
    for (int32_t bx = (r.x0 - 1) & ~(VOXEL_BLOCK_SIDE - 1); bx <= r.x0 + kFillSide - 2; bx += VOXEL_BLOCK_SIDE) {
      if (bx < 0 || by < 0 || bx >= VOXEL_MAP_SIDE || by >= VOXEL_MAP_SIDE) continue;
      if (GetVoxelBlockState((by / VOXEL_BLOCK_SIDE) * VOXEL_BLOCK_GRID_SIDE + bx / VOXEL_BLOCK_SIDE) == BLOCK_VOXEL)
        return plain;
    }
  // The fill window is the height window without its outer ring; its raw heights are read already.
  float lo = 1e9f, hi = -1.0f;
  for (int row = 1; row < landscape::kHeightSide - 1; ++row)
    for (int column = 1; column < landscape::kHeightSide - 1; ++column) {
      lo = std::min(lo, gWork.heights.raw[row][column]);
      hi = std::max(hi, gWork.heights.raw[row][column]);
    }
  plain.solidBelow = static_cast<int32_t>(lo);
  plain.emptyAbove = static_cast<int32_t>(hi);
  return plain;
}

// Fill values of every layer, smoothed and held on their side of 0.5, and the top layer of each
// corner column.
void buildFills(const ChunkRange& r) {
  const bool smoothing = SMOOTHING_ON != 0.0f;
  const PlainLayers plain = plainLayers(r);
  std::memset(gWork.topLayer, 0, sizeof gWork.topLayer);
  if (plain.solidBelow > 0) std::memset(gWork.topLayer, std::min(plain.solidBelow, kLayers) - 1, sizeof gWork.topLayer);
  for (int32_t layer = 0; layer < kLayers; ++layer) {
    float(&f)[kFillSide][kFillSide] = gWork.fill[layer];
    if (!((plain.moving >> layer) & 1u)) {
      if (layer > plain.emptyAbove) continue;  // nothing can reach it: no top, no crossing
      if (layer < plain.solidBelow) {
        std::fill(&f[0][0], &f[0][0] + kFillSide * kFillSide, 1.0f);
        continue;
      }
    }
    std::memset(gWork.weights, 0, sizeof gWork.weights);
    ReadPatchedOccupancy(&f[0][0], kFillSide, r.x0 - 1, r.y0 - 1, kFillSide, kFillSide, layer, &gWork.weights[0][0]);
    if (smoothing)
      landscape::Smooth(f, gWork.smoothed);
    else
      std::memcpy(gWork.smoothed, f, sizeof f);
    for (int row = 1; row < kFillSide - 1; ++row)
      for (int column = 1; column < kFillSide - 1; ++column) {
        const float o = f[row][column], s = gWork.smoothed[row][column];
        float v = landscape::HoldFill(o, s);
        float& w = gWork.weights[row][column];
        if (w != 0.0f) {
          if (v != s) {
            LogPrint(LOG_TERRAIN_GEN, "patching cause value to move from %f to %f to %f", o, s, v);
            v = s + (v - s) * (1.0f - w);
          }
          w = 0.0f;
        }
        f[row][column] = v;
        if (v > 0.5f) gWork.topLayer[row][column] = static_cast<uint8_t>(layer);
      }
  }
}

// Everything one cell of the chunk needs at one layer.
struct CellLayer {
  float x, y;          // the cell's first corner
  int i, j;            // that corner in the corner grids
  float top, bottom;   // z of the layer's top and of the wall's foot
  float P[7];          // offsets by selector
  float G[7];          // the same with 0 for the high selector: the shading code
  float colour[4][4];  // corners A, B, C, D; red, green, blue, alpha in 0..1
  int32_t a, b, c, d;  // top layers of the corners
};

// The world's land colours as channels in 0..1, once a regeneration.
void loadLevelColours() {
  static constexpr LandLevelColours kBlack{};
  const LandLevelColours& colours = G ? G->landLevelColours : kBlack;
  for (int layer = 0; layer < kLayers; ++layer)
    for (int ch = 0; ch < 4; ++ch) {
      gWork.levelColours[layer][0][ch] = channel(colours.base[layer], ch * 8);
      gWork.levelColours[layer][1][ch] = channel(colours.blighted[layer], ch * 8);
      gWork.levelColours[layer][2][ch] = channel(colours.beautified[layer], ch * 8);
    }
}

void cornerColours(CellLayer& cell, int32_t layer, const int (&corners)[4][2]) {
  const float(&c)[3][4] = gWork.levelColours[layer];
  for (int k = 0; k < 4; ++k) {
    const float blight = gWork.blight[corners[k][1]][corners[k][0]];
    const float beauty = gWork.beauty[corners[k][1]][corners[k][0]];
    for (int ch = 0; ch < 4; ++ch) {
      const float withBlight = c[0][ch] + (c[1][ch] - c[0][ch]) * blight;
      cell.colour[k][ch] = withBlight + (c[2][ch] - withBlight) * beauty;
    }
  }
}

// Bilinear weights of corners A, B, C, D at (u, v) of the cell.
struct Weights {
  float a, b, c, d;
};
Weights weightsAt(float u, float v) { return {(1.0f - u) * (1.0f - v), u * (1.0f - v), (1.0f - u) * v, u * v}; }

uint32_t blendColour(const CellLayer& cell, const Weights& w) {
  uint32_t packed = 0;
  for (int ch = 0; ch < 4; ++ch) {
    const float value =
        w.a * cell.colour[0][ch] + w.b * cell.colour[1][ch] + w.c * cell.colour[2][ch] + w.d * cell.colour[3][ch];
    packed |= (static_cast<uint32_t>(static_cast<int32_t>(value * 255.0f)) & 0xFFu) << (ch * 8);
  }
  return packed;
}

const float* wallNormal(const CellLayer& cell, int32_t selector) {
  static constexpr float kUp[3] = {0.0f, 0.0f, 1.0f};
  const landscape::HeightWindow& h = gWork.heights;
  switch (selector) {
    case MESH_EDGE_AC: return h.edgeAC[cell.j][cell.i];
    case MESH_EDGE_BD: return h.edgeAC[cell.j][cell.i + 1];
    case MESH_EDGE_AB: return h.edgeAB[cell.j][cell.i];
    case MESH_EDGE_CD: return h.edgeAB[cell.j + 1][cell.i];
    default: return kUp;
  }
}

struct Budgets {
  landscape::ListBudget land{"lLandV < MAX_VERTICES", false};
  landscape::ListBudget skirt{"lSkirtV < MAX_VERTICES", false};
  landscape::ListBudget sea{"lSeaV < MAX_VERTICES", false};
  landscape::ListBudget contour{"lContourV < MAX_VERTICES", false};
};

void emitLand(LandscapeChunk& chunk, const CellLayer& cell, int32_t meshCase, Budgets& budgets) {
  const MeshCaseList<MeshLandEntry> list = GetMeshLandCase(meshCase);
  const landscape::HeightWindow& h = gWork.heights;
  const float* const surface[4] = {h.surface[cell.j][cell.i], h.surface[cell.j][cell.i + 1],
                                   h.surface[cell.j + 1][cell.i], h.surface[cell.j + 1][cell.i + 1]};
  for (int32_t t = 0; t + 2 < list.count; t += 3) {
    if (!budgets.land.Fits(chunk.newVertCount, 3)) return;
    for (int k = 0; k < 3; ++k) {
      const MeshLandEntry& e = list.entries[t + k];
      const int32_t at = chunk.newVertCount++;
      float* p = &chunk.landPositions[at * 3];
      p[0] = cell.x + 0.5f + cell.P[e.xs];
      p[1] = cell.y + 0.5f + cell.P[e.ys];
      p[2] = e.zs == 0 ? cell.top : cell.bottom;
      std::memcpy(&chunk.landNormals[at * 3], wallNormal(cell, e.normal), 12);
      const Weights w = weightsAt(cell.P[e.xs] + 0.5f, cell.P[e.ys] + 0.5f);
      chunk.landColours[at] = blendColour(cell, w);
      float* a = &chunk.landShadingA[at * 3];
      a[0] = 0.0f;
      a[1] = 0.5f;
      a[2] = 256.0f * (cell.G[e.xs] + cell.G[e.ys]);
      float* b = &chunk.landShadingB[at * 3];
      for (int axis = 0; axis < 2; ++axis)
        b[axis] = w.a * surface[0][axis] + w.b * surface[1][axis] + w.c * surface[2][axis] + w.d * surface[3][axis];
    }
  }
}

void emitSkirt(LandscapeChunk& chunk, const CellLayer& cell, int32_t meshCase, float width, Budgets& budgets) {
  // A skirt belongs at the foot of a wall: once the land is full, no further walls come.
  if (budgets.land.reported) return;
  const MeshCaseList<MeshSkirtEntry> list = GetMeshSkirtCase(meshCase);
  // Skirt directions by entry: along its edge toward the lower corner.
  const float dx[5] = {0.0f, 0.0f, 0.0f, cell.b < cell.a ? 1.0f : -1.0f, cell.d < cell.c ? 1.0f : -1.0f};
  const float dy[5] = {0.0f, cell.c < cell.a ? 1.0f : -1.0f, cell.d < cell.b ? 1.0f : -1.0f, 0.0f, 0.0f};
  static constexpr float kU[4] = {0.0f, 0.0f, 1.0f, 1.0f};
  static constexpr float kV[4] = {0.7f, 0.0f, 0.0f, 0.7f};
  const float z = cell.bottom + 0.001f;
  for (int32_t q = 0; q + 3 < list.count; q += 4) {
    if (!budgets.skirt.Fits(chunk.newSkirtVertCount, 6)) return;
    float point[4][5];  // x, y, z, u, v
    for (int k = 0; k < 4; ++k) {
      const MeshSkirtEntry& e = list.entries[q + k];
      point[k][0] = cell.x + 0.5f + cell.P[e.xs] + width * dx[e.nx];
      point[k][1] = cell.y + 0.5f + cell.P[e.ys] + width * dy[e.ny];
      point[k][2] = z;
      point[k][3] = kU[k];
      point[k][4] = kV[k] + std::floor(256.0f * (cell.G[e.xs] + cell.G[e.ys]));
    }
    for (int k : {0, 1, 2, 0, 2, 3}) {
      const int32_t at = chunk.newSkirtVertCount++;
      std::memcpy(&chunk.skirtPositions[at * 3], point[k], 12);
      std::memcpy(&chunk.skirtUVs[at * 2], &point[k][3], 8);
    }
  }
}

void emitContourAndSea(LandscapeChunk& chunk, const CellLayer& cell, bool sea, Budgets& budgets) {
  const landscape::HeightWindow& h = gWork.heights;
  const int r = cell.j + 2, c = cell.i + 2;  // corner A in the height window
  const float zA = std::max(LANDSCAPE_LAYER_HEIGHT * h.h[r][c], LANDSCAPE_SEA_HEIGHT);
  const float zB = std::max(LANDSCAPE_LAYER_HEIGHT * h.h[r][c + 1], LANDSCAPE_SEA_HEIGHT);
  const float zC = std::max(LANDSCAPE_LAYER_HEIGHT * h.h[r + 1][c], LANDSCAPE_SEA_HEIGHT);
  const float zD = std::max(LANDSCAPE_LAYER_HEIGHT * h.h[r + 1][c + 1], LANDSCAPE_SEA_HEIGHT);
  // Corners A, B, D, A, D, C: (dx, dy) and height.
  const int corner[6][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}};
  const float z[6] = {zA, zB, zD, zA, zD, zC};
  if (budgets.contour.Fits(chunk.contourVertCount, 6))
    for (int k = 0; k < 6; ++k) {
      float* p = &chunk.contourPositions[chunk.contourVertCount++ * 3];
      p[0] = cell.x + static_cast<float>(corner[k][0]);
      p[1] = cell.y + static_cast<float>(corner[k][1]);
      p[2] = z[k];
    }
  if (!sea || !budgets.sea.Fits(chunk.newSeaVertCount, 6)) return;
  for (int k = 0; k < 6; ++k) {
    const int32_t at = chunk.newSeaVertCount++;
    float* p = &chunk.seaPositions[at * 3];
    p[0] = cell.x + static_cast<float>(corner[k][0]);
    p[1] = cell.y + static_cast<float>(corner[k][1]);
    p[2] = LANDSCAPE_SEA_HEIGHT;
    const float* n = h.surface[cell.j + corner[k][1]][cell.i + corner[k][0]];
    chunk.seaUVs[at * 2] = n[0];
    chunk.seaUVs[at * 2 + 1] = n[1];
  }
}

void meshCells(LandscapeChunk& chunk, const ChunkRange& r, Budgets& budgets) {
  const float skirtWidth = TerrainShadowDepth * kSkirtWidthFactor;
  CellLayer cell{};
  for (int32_t y = r.y0; y < r.y1; ++y)
    for (int32_t x = r.x0; x < r.x1; ++x) {
      cell.x = static_cast<float>(x);
      cell.y = static_cast<float>(y);
      cell.i = x - r.x0;
      cell.j = y - r.y0;
      const int col = cell.i + 1, row = cell.j + 1;  // corner A in the fill grids
      const int corners[4][2] = {{col, row}, {col + 1, row}, {col, row + 1}, {col + 1, row + 1}};
      cell.a = gWork.topLayer[row][col];
      cell.b = gWork.topLayer[row][col + 1];
      cell.c = gWork.topLayer[row + 1][col];
      cell.d = gWork.topLayer[row + 1][col + 1];
      const int32_t lo = std::min({cell.a, cell.b, cell.c, cell.d});
      const int32_t hi = std::max({cell.a, cell.b, cell.c, cell.d});
      for (int32_t layer = lo; layer <= hi && !budgets.land.reported; ++layer) {
        cell.top = static_cast<float>(layer) * LANDSCAPE_LAYER_HEIGHT;
        cell.bottom = cell.top - LANDSCAPE_LAYER_HEIGHT;
        cornerColours(cell, layer, corners);
        const float(&f)[kFillSide][kFillSide] = gWork.fill[layer];
        const float fa = f[row][col], fb = f[row][col + 1], fc = f[row + 1][col], fd = f[row + 1][col + 1];
        const float e0 = landscape::Crossing(fa, fb), e1 = landscape::Crossing(fc, fd);
        const float e2 = landscape::Crossing(fa, fc), e3 = landscape::Crossing(fb, fd);
        const float P[7] = {0.0f, -0.5f, 0.5f, e0, e1, e2, e3};
        const float Gs[7] = {0.0f, -0.5f, 0.0f, e0, e1, e2, e3};
        std::memcpy(cell.P, P, sizeof P);
        std::memcpy(cell.G, Gs, sizeof Gs);
        const int32_t meshCase = (cell.a >= layer ? 1 : 0) | (cell.b >= layer ? 2 : 0) | (cell.c >= layer ? 4 : 0) |
                                 (cell.d >= layer ? 8 : 0);
        emitLand(chunk, cell, meshCase, budgets);
        emitSkirt(chunk, cell, meshCase, skirtWidth, budgets);
      }
      emitContourAndSea(chunk, cell, lo < LANDSCAPE_SEA_LAYER, budgets);
    }
}

bool onGridCorner(float v) {
  const float f = frac(v);
  return f <= kEdgeGridTolerance || f >= 1.0f - kEdgeGridTolerance;
}
bool isTop(const LandscapeChunk& chunk, int32_t v) { return chunk.landNormals[v * 3 + 2] > 0.9f; }
int32_t edgeLayerOf(float z) { return std::clamp(layerOfHeight(z), 0, kLayers - 1); }

constexpr int kEdgeCells = LANDSCAPE_CHUNK_SIDE * LANDSCAPE_CHUNK_SIDE;

// The chunk cell an edge point lies in (points on the chunk's far edges go to its last cells).
int32_t edgeCellOf(float v, int32_t origin) {
  return std::clamp(static_cast<int32_t>(v) - origin, 0, LANDSCAPE_CHUNK_SIDE - 1);
}

// The squared distance from (x, y) to the nearest edge point of the layer, at most the cap's
// square. The cells around the point are searched in growing squares; a square of cells r beyond
// the point's holds every point within r of it, so the search ends once the best is nearer.
float nearestEdge(int32_t layer, float x, float y, int32_t x0, int32_t y0) {
  float best = LANDSCAPE_EDGE_DISTANCE_MAX * LANDSCAPE_EDGE_DISTANCE_MAX;
  const int32_t* start = &gWork.edgeStart[layer * kEdgeCells];
  if (start[0] == start[kEdgeCells]) return best;
  const int32_t cx = floorInt(x + 0.5f) - x0, cy = floorInt(y + 0.5f) - y0;
  const int32_t side = LANDSCAPE_CHUNK_SIDE;
  const auto search = [&](int32_t i, int32_t j) {
    if (i < 0 || j < 0 || i >= side || j >= side) return;
    const int32_t cell = j * side + i;
    for (int32_t k = start[cell]; k < start[cell + 1]; ++k) {
      const float dx = gWork.edgePoints[k].x - x, dy = gWork.edgePoints[k].y - y;
      best = std::min(best, dx * dx + dy * dy);
    }
  };
  for (int32_t r = 0; r <= side + 1; ++r) {
    // The ring of cells from cx - 1 - r to cx + r: its two rows whole, its two columns between them.
    const int32_t lx = cx - 1 - r, hx = cx + r, ly = cy - 1 - r, hy = cy + r;
    for (int32_t i = std::max(lx, 0); i <= std::min(hx, side - 1); ++i) {
      search(i, ly);
      search(i, hy);
    }
    for (int32_t j = std::max(ly + 1, 0); j <= std::min(hy - 1, side - 1); ++j) {
      search(lx, j);
      search(hx, j);
    }
    if (r >= 1 && best <= static_cast<float>((r - 1) * (r - 1))) break;
  }
  return best;
}

// Terrace-top corners get the distance to the nearest terrace edge of their layer (points of the
// top faces that lie on a cell edge rather than on a corner).
void computeEdgeDistances(LandscapeChunk& chunk, int32_t x0, int32_t y0) {
  const int32_t n = chunk.newVertCount;
  const float* p = chunk.landPositions;
  const auto isEdgePoint = [&](int32_t v) {
    return isTop(chunk, v) && (!onGridCorner(p[v * 3]) || !onGridCorner(p[v * 3 + 1]));
  };
  const auto bucketOf = [&](int32_t v) {
    return edgeLayerOf(p[v * 3 + 2]) * kEdgeCells + edgeCellOf(p[v * 3 + 1], y0) * LANDSCAPE_CHUNK_SIDE +
           edgeCellOf(p[v * 3], x0);
  };
  if (++gWork.stamp == 0) {  // the stamps went round: forget them all
    std::memset(gWork.cornerStamp, 0, sizeof gWork.cornerStamp);
    gWork.stamp = 1;
  }
  // Edge points sorted into buckets by layer and cell.
  std::memset(gWork.edgeFill, 0, sizeof gWork.edgeFill);
  for (int32_t v = 0; v < n; ++v)
    if (isEdgePoint(v)) ++gWork.edgeFill[bucketOf(v)];
  gWork.edgeStart[0] = 0;
  for (int b = 0; b < kLayers * kEdgeCells; ++b) {
    gWork.edgeStart[b + 1] = gWork.edgeStart[b] + gWork.edgeFill[b];
    gWork.edgeFill[b] = gWork.edgeStart[b];
  }
  for (int32_t v = 0; v < n; ++v)
    if (isEdgePoint(v)) gWork.edgePoints[gWork.edgeFill[bucketOf(v)]++] = {p[v * 3], p[v * 3 + 1]};
  for (int32_t v = 0; v < n; ++v) {
    float& a0 = chunk.landShadingA[v * 3];
    a0 = 0.0f;
    const float x = p[v * 3], y = p[v * 3 + 1], z = p[v * 3 + 2];
    if (!(z > LANDSCAPE_EDGE_DISTANCE_FLOOR) || !isTop(chunk, v) || !onGridCorner(x) || !onGridCorner(y)) continue;
    const int32_t layer = edgeLayerOf(z);
    // A corner is shared by the triangles of up to four cells: it is measured once a layer.
    const int32_t i = static_cast<int32_t>(x) - x0, j = static_cast<int32_t>(y) - y0;
    const bool exact = x == static_cast<float>(floorInt(x)) && y == static_cast<float>(floorInt(y)) && i >= 0 && j >= 0 && i < kCornerSide && j < kCornerSide;
    if (exact && gWork.cornerStamp[layer][j][i] == gWork.stamp) {
      a0 = gWork.cornerDistance[layer][j][i];
      continue;
    }
    a0 = std::sqrt(nearestEdge(layer, x, y, x0, y0));
    if (exact) {
      gWork.cornerStamp[layer][j][i] = gWork.stamp;
      gWork.cornerDistance[layer][j][i] = a0;
    }
  }
}

}  // namespace

GAME_RESET_HOOK(LandscapeMesh, resetMeshWork);

int32_t GenerateFullRegen(LandscapeChunk* chunk) {
  LogPrint(LOG_TERRAIN, "Generate : FULL_REGEN");
  LandscapeChunk& c = *chunk;
  const ChunkRange r = rangeOf(c);
  c.newVertCount = c.newSkirtVertCount = c.newSeaVertCount = c.contourVertCount = 0;
  const bool edgeDistances = sampleBlightAndBeauty(r);
  landscape::BuildHeightWindow(gWork.heights, r.x0, r.y0, true);
  buildFills(r);
  loadLevelColours();
  Budgets budgets;
  meshCells(c, r, budgets);
  if (edgeDistances && c.newVertCount > 0) computeEdgeDistances(c, r.x0, r.y0);
  applyPostEffect(c, r);
  return edgeDistances ? 1 : 0;
}

void GenerateSkipVerts(LandscapeChunk* chunk) {
  LogPrint(LOG_TERRAIN, "Generate : SKIP_VERTS");
  const ChunkRange r = rangeOf(*chunk);
  sampleBlightAndBeauty(r);
  applyPostEffect(*chunk, r);
}
