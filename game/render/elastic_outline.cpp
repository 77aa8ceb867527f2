#include "render/elastic_outline.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "frame/game_reset.h"
#include "frame/world.h"
#include "frame/world_input_state.h"
#include "render/landscape_chunk.h"
#include "render/landscape_mesh.h"
#include "render/landscape_mesh_internal.h"
#include "render/mesh_case_tables.h"
#include "terrain/land_adjust.h"
#include "terrain/voxel_map.h"

namespace {

using landscape::kFillSide;

constexpr int kMaxPoints = ELASTIC_REGION_MAX * ELASTIC_REGION_MAX * 4;  // two segments a cell
constexpr int kMaxEdges = ELASTIC_REGION_MAX * ELASTIC_REGION_MAX * 2;
// A branching outline can run round a loop pass after pass; a chain longer than this is given up.
constexpr int kMaxChain = kMaxPoints * 4;
constexpr float kNormalOffset = 0.05f;  // the curtain stands this far out from the terrace edge
constexpr float kContactRange = 1000.0f;
constexpr int32_t kNone = -1;

struct OutlineState {
  float anchor[2];     // the last finger point seen
  int32_t rampCalls;   // calls of the running stretch, up to ELASTIC_RAMP_CALLS
  bool showing;        // the last call found an active record
  bool stretching;     // a stretch is under way and not counted yet
};

struct Edge {
  int32_t a, b;
  bool operator<(const Edge& o) const { return a != o.a ? a < o.a : b < o.b; }
  bool operator==(const Edge& o) const { return a == o.a && b == o.b; }
};

struct OutlineWork {
  landscape::HeightWindow heights;
  float fill[kFillSide][kFillSide];
  float smoothed[kFillSide][kFillSide];
  float weights[kFillSide][kFillSide];
  float points[kMaxPoints][2];
  int32_t pointCount;
  Edge edges[kMaxEdges];
  int32_t edgeCount;
  bool patched[kMaxPoints];
  bool frozen[kMaxPoints];
  int32_t degree[kMaxPoints];
  int32_t chain[kMaxChain];
  int32_t chainLength;
};

OutlineState gState;
OutlineWork gOut;

void resetOutline() {
  std::memset(&gState, 0, sizeof gState);
  std::memset(&gOut, 0, sizeof gOut);
}

float rampOf(int32_t calls) { return static_cast<float>(calls) * (1.0f / ELASTIC_RAMP_CALLS); }

struct Region {
  int32_t ex, ey, ex1, ey1;
  int32_t layer;
};

int32_t targetLayer(const ElasticRecord& r) {
  return static_cast<int32_t>(r.targetSelector == 0 ? r.layerB - 1.0f : r.layerA);
}

// Fill of the target layer over the region's columns, with the sculpts still moving land laid over
// it: smoothed, a filled column never below 0.6 (an empty one may be smoothed up, never past what
// its neighbours give). Columns a patch moves are marked.
void readFill(const Region& r) {
  std::memset(gOut.weights, 0, sizeof gOut.weights);
  ReadPatchedOccupancy(&gOut.fill[0][0], kFillSide, r.ex - 1, r.ey - 1, kFillSide, kFillSide, r.layer,
                       &gOut.weights[0][0]);
  if (SMOOTHING_ON != 0.0f)
    landscape::Smooth(gOut.fill, gOut.smoothed);
  else
    std::memcpy(gOut.smoothed, gOut.fill, sizeof gOut.fill);
  for (int row = 1; row < kFillSide - 1; ++row)
    for (int column = 1; column < kFillSide - 1; ++column) {
      float v = gOut.smoothed[row][column];
      if (gOut.fill[row][column] > 0.5f && v < 0.6f) v = 0.6f;
      gOut.fill[row][column] = v;
    }
}

int32_t pointIndex(float x, float y) {
  for (int32_t i = 0; i < gOut.pointCount; ++i)
    if (gOut.points[i][0] == x && gOut.points[i][1] == y) return i;
  if (gOut.pointCount == kMaxPoints) return kNone;
  gOut.points[gOut.pointCount][0] = x;
  gOut.points[gOut.pointCount][1] = y;
  return gOut.pointCount++;
}

// The segments of the target layer's outline in the region's cells, as a sorted set of edges over
// a list of unique points.
void collectSegments(const Region& r) {
  gOut.pointCount = gOut.edgeCount = 0;
  std::memset(gOut.patched, 0, sizeof gOut.patched);
  const landscape::HeightWindow& h = gOut.heights;
  for (int32_t cy = r.ey; cy < r.ey1; ++cy)
    for (int32_t cx = r.ex; cx < r.ex1; ++cx) {
      const int i = cx - r.ex, j = cy - r.ey;  // corner A in the corner grids
      const int col = i + 1, row = j + 1;      // and in the fill grid
      const float va = gOut.fill[row][col], vb = gOut.fill[row][col + 1];
      const float vc = gOut.fill[row + 1][col], vd = gOut.fill[row + 1][col + 1];
      const int32_t meshCase = (va >= 0.5f ? 1 : 0) | (vb >= 0.5f ? 2 : 0) | (vc >= 0.5f ? 4 : 0) | (vd >= 0.5f ? 8 : 0);
      const MeshCaseList<MeshSegmentEntry> segments = GetMeshSegmentCase(meshCase);
      if (segments.count == 0) continue;
      float P[7];
      landscape::CellOffsets(va, vb, vc, vd, P);
      const bool cellPatched = gOut.weights[row][col] != 0.0f || gOut.weights[row][col + 1] != 0.0f ||
                               gOut.weights[row + 1][col] != 0.0f || gOut.weights[row + 1][col + 1] != 0.0f;
      for (int32_t s = 0; s + 1 < segments.count; s += 2) {
        int32_t ends[2];
        for (int k = 0; k < 2; ++k) {
          const MeshSegmentEntry& e = segments.entries[s + k];
          static constexpr float kNoOffset[3] = {0.0f, 0.0f, 0.0f};
          const float* n = kNoOffset;
          switch (e.edge) {
            case MESH_EDGE_AC: n = h.edgeAC[j][i]; break;
            case MESH_EDGE_BD: n = h.edgeAC[j][i + 1]; break;
            case MESH_EDGE_AB: n = h.edgeAB[j][i]; break;
            case MESH_EDGE_CD: n = h.edgeAB[j + 1][i]; break;
            default: break;
          }
          // Neighbouring cells compute a shared point in the same order, so it matches exactly.
          const float x = static_cast<float>(cx) + 0.5f + P[e.xs] + kNormalOffset * n[0];
          const float y = static_cast<float>(cy) + 0.5f + P[e.ys] + kNormalOffset * n[1];
          ends[k] = pointIndex(x, y);
        }
        if (ends[0] == kNone || ends[1] == kNone) continue;
        gOut.edges[gOut.edgeCount++] = Edge{ends[0], ends[1]};
        if (cellPatched) gOut.patched[ends[0]] = gOut.patched[ends[1]] = true;
      }
    }
  std::sort(gOut.edges, gOut.edges + gOut.edgeCount);
  gOut.edgeCount = static_cast<int32_t>(std::unique(gOut.edges, gOut.edges + gOut.edgeCount) - gOut.edges);
}

// Walks the chain from its start along the edges until it reaches another end; the chain position
// of point n when n is appended (else kNone). False when no end is reached.
bool walkChain(int32_t start, int32_t n, int32_t* nPosition) {
  gOut.chain[0] = start;
  gOut.chainLength = 1;
  *nPosition = kNone;
  for (int32_t pass = 0; pass <= ELASTIC_CHAIN_PASSES; ++pass) {
    for (int32_t e = 0; e < gOut.edgeCount; ++e) {
      const Edge& edge = gOut.edges[e];
      const int32_t last = gOut.chain[gOut.chainLength - 1];
      int32_t next = kNone;
      if (gOut.chainLength == 1) {
        if (edge.a == last) next = edge.b;
        else if (edge.b == last) next = edge.a;
      } else {
        const int32_t before = gOut.chain[gOut.chainLength - 2];
        if (edge.a == last && edge.b != before) next = edge.b;
        else if (edge.b == last && edge.a != before) next = edge.a;
      }
      if (next == kNone) continue;
      if (gOut.chainLength == kMaxChain) return false;
      gOut.chain[gOut.chainLength++] = next;
      if (next == n) *nPosition = gOut.chainLength - 1;
      if (gOut.degree[next] == 1) return true;
    }
  }
  return false;
}

float dotW(const float* w, const float* p) { return w[0] * p[0] + w[1] * p[1]; }

// w-component of point at chain position i minus the point at position k.
float wDelta(const float* w, int32_t i, int32_t k) {
  const float* p = gOut.points[gOut.chain[i]];
  const float* q = gOut.points[gOut.chain[k]];
  return w[0] * (p[0] - q[0]) + w[1] * (p[1] - q[1]);
}

// Bends the outline round the finger: the contact point goes to the far side of the finger, the
// chain behind the finger's turn stays put, and the points across the finger's width lie on its
// circle.
void wrapAroundFinger(int32_t n, int32_t nPosition, const float* u, const float* w) {
  const float radius = FINGER_RADIUS;
  const float nBefore[2] = {gOut.points[n][0], gOut.points[n][1]};
  gOut.points[n][0] = gState.anchor[0] + radius * u[0];
  gOut.points[n][1] = gState.anchor[1] + radius * u[1];
  if (nPosition != kNone && nPosition > 0) {
    const int32_t last = gOut.chainLength - 1;
    const float s0 = wDelta(w, std::min(nPosition + 1, last), std::max(nPosition - 1, 0));
    for (int32_t i = nPosition - 1; i >= 0; --i)
      if (wDelta(w, i, i + 1) * s0 > 0.0f) {
        for (int32_t k = i + 1; k >= 1; --k) gOut.frozen[gOut.chain[k]] = true;
        break;
      }
    for (int32_t i = nPosition + 1; i <= last; ++i)
      if (wDelta(w, i, i - 1) * s0 < 0.0f) {
        for (int32_t k = i - 1; k <= last; ++k) gOut.frozen[gOut.chain[k]] = true;
        break;
      }
  }
  const float wn = dotW(w, nBefore);
  for (int32_t p = 0; p < gOut.pointCount; ++p) {
    if (gOut.frozen[p]) continue;
    const float t = dotW(w, gOut.points[p]) - wn;
    if (!(std::fabs(t) < radius)) continue;
    const float along = radius * std::cos(std::asin(t / radius));
    gOut.points[p][0] = gState.anchor[0] + w[0] * t + along * u[0];
    gOut.points[p][1] = gState.anchor[1] + w[1] * t + along * u[1];
    gOut.frozen[p] = true;
  }
  for (int pass = 0; pass < ELASTIC_RELAX_PASSES; ++pass)
    for (int32_t i = 1; i + 1 < gOut.chainLength; ++i) {
      float* p = gOut.points[gOut.chain[i]];
      if (gOut.frozen[gOut.chain[i]]) continue;
      const float* a = gOut.points[gOut.chain[i - 1]];
      const float* b = gOut.points[gOut.chain[i + 1]];
      p[0] = 0.8f * p[0] + 0.2f * ((a[0] + b[0]) * 0.5f);
      p[1] = 0.8f * p[1] + 0.2f * ((a[1] + b[1]) * 0.5f);
    }
}

// The outline of the region bent round the finger; false when the finger touches no moving land
// or the outline has no end to hold it by.
bool shapeOutline() {
  int32_t n = kNone;
  float best = kContactRange;
  for (int32_t p = 0; p < gOut.pointCount; ++p) {
    if (!gOut.patched[p]) continue;
    const float d = std::hypot(gState.anchor[0] - gOut.points[p][0], gState.anchor[1] - gOut.points[p][1]);
    if (d < best) {
      best = d;
      n = p;
    }
  }
  if (n == kNone) return false;
  // A finger exactly on the point gives no direction: push the point along x.
  float u[2] = {1.0f, 0.0f};
  if (best > 0.0f) {
    u[0] = (gState.anchor[0] - gOut.points[n][0]) / best;
    u[1] = (gState.anchor[1] - gOut.points[n][1]) / best;
  }
  const float w[2] = {-u[1], u[0]};

  std::memset(gOut.degree, 0, sizeof gOut.degree);
  std::memset(gOut.frozen, 0, sizeof gOut.frozen);
  for (int32_t e = 0; e < gOut.edgeCount; ++e) {
    ++gOut.degree[gOut.edges[e].a];
    ++gOut.degree[gOut.edges[e].b];
  }
  int32_t start = kNone;
  for (int32_t e = 0; e < gOut.edgeCount; ++e)
    for (int32_t p : {gOut.edges[e].a, gOut.edges[e].b})
      if (gOut.degree[p] == 1) start = p;
  if (start == kNone) return false;
  for (int32_t p = 0; p < gOut.pointCount; ++p) gOut.frozen[p] = gOut.degree[p] == 1;
  int32_t nPosition = kNone;
  if (!walkChain(start, n, &nPosition)) return false;
  wrapAroundFinger(n, nPosition, u, w);
  return true;
}

void emitCurtain(float zTop, float zLow, float* out, int32_t* count) {
  landscape::ListBudget budget{"nLandV < MAX_VERTICES", false};
  for (int32_t e = 0; e < gOut.edgeCount; ++e) {
    if (!budget.Fits(*count, 6)) return;
    const float* a = gOut.points[gOut.edges[e].a];
    const float* b = gOut.points[gOut.edges[e].b];
    const float vertices[6][3] = {{a[0], a[1], zTop}, {b[0], b[1], zTop}, {b[0], b[1], zLow},
                                  {a[0], a[1], zTop}, {b[0], b[1], zLow}, {a[0], a[1], zLow}};
    std::memcpy(&out[*count * 3], vertices, sizeof vertices);
    *count += 6;
  }
}

}  // namespace

GAME_RESET_HOOK(ElasticOutline, resetOutline);

void GenerateElasticOutlineFrom(const ElasticOutlineInput& input, int32_t x0, int32_t y0, float* out,
                                int32_t* count) {
  const bool wasShowing = gState.showing;
  gState.showing = false;
  if (!wasShowing && gState.stretching) {
    if (G) ++G->playStats.elasticStretches;
    gState.stretching = false;
  }
  *count = 0;
  if (SHOW_ELASTIC < 0.5f || input.suppressed) return;
  if (input.fingerX != -1.0f) {
    gState.anchor[0] = input.fingerX;
    gState.anchor[1] = input.fingerY;
  }

  Region r{0, 0, VOXEL_MAP_SIDE, VOXEL_MAP_SIDE, 0};
  for (int k = 0; input.records && k < ELASTIC_RECORD_COUNT; ++k) {
    const ElasticRecord& e = input.records[k];
    if (e.finished || !(wasShowing || e.strength > 0.5f)) continue;
    gState.showing = gState.stretching = true;
    // The square is kept to 16 columns a side: the fill and normal grids around it hold no more.
    const int32_t size = std::clamp(static_cast<int32_t>(e.size), 0, ELASTIC_REGION_MAX);
    r = Region{static_cast<int32_t>(e.x), static_cast<int32_t>(e.y), static_cast<int32_t>(e.x) + size,
               static_cast<int32_t>(e.y) + size, targetLayer(e)};
  }
  if (!(int64_t{x0} <= r.ex && r.ex < int64_t{x0} + VOXEL_MAP_SIDE && int64_t{y0} <= r.ey &&
        r.ey < int64_t{y0} + VOXEL_MAP_SIDE))
    return;
  if (!gState.showing) {
    gState.rampCalls = 0;
    return;
  }
  gState.rampCalls = std::min(gState.rampCalls + 1, ELASTIC_RAMP_CALLS);

  landscape::BuildHeightWindow(gOut.heights, r.ex, r.ey, false);
  readFill(r);
  const float zTop = static_cast<float>(r.layer) * LANDSCAPE_LAYER_HEIGHT;
  const float zLow = zTop - rampOf(gState.rampCalls) * LANDSCAPE_LAYER_HEIGHT;
  collectSegments(r);
  if (!shapeOutline()) return;
  emitCurtain(zTop, zLow, out, count);
}

void GenerateElasticOutline(int32_t x0, int32_t y0, float* out, int32_t* count) {
  const float* finger = GetDragWorldPoint();
  const ElasticOutlineInput input{GetElasticRecords(), finger[0], finger[1], IsSmartSculpting()};
  GenerateElasticOutlineFrom(input, x0, y0, out, count);
}

float GetElasticOutlineRamp() { return rampOf(gState.rampCalls); }
