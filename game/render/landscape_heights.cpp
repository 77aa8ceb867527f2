#include "render/landscape_heights.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "frame/game_log.h"
#include "frame/picking.h"
#include "frame/seam_recorder.h"
#include "frame/svc_render.h"
#include "frame/svc_settlements.h"
#include "frame/world.h"
#include "qxcrt/qxcrt.h"
#include "render/landscape_mesh.h"
#include "render/landscape_mesh_internal.h"
#include "render/mesh_case_tables.h"
#include "terrain/influence_areas.h"
#include "terrain/land_adjust.h"
#include "terrain/vertex_patch.h"
#include "terrain/voxel_map.h"
#include "terrain/voxel_map_changes.h"

static void buildCellMesh(const float* point, int32_t cellX, int32_t cellY, int32_t layer, CellMesh* mesh);

namespace {

constexpr float kLayer = LANDSCAPE_LAYER_HEIGHT;
constexpr float kLastCorner = 1022.0f;  // a cell whose far corner is column 1,023 or beyond reads 0
constexpr float kRadiansPerByte = 2.0f * 3.1415927f * 0.003921569f;
constexpr int kCellFill = 5;  // columns read around a cell: one before, three after

// Truncation of a coordinate the caller has already held to the map, so the conversion is defined.
int32_t cellOf(float v) { return static_cast<int32_t>(v); }

// A point whose cell and far corner lie on the map (the terrace rules read four columns).
bool cornersOnMap(float x, float y) { return x > -1.0f && y > -1.0f && x < kLastCorner && y < kLastCorner; }

float cornerHeight(int32_t x, int32_t y, const VertexAdjustmentPatch* patch, int32_t lookup, int32_t patched) {
  if (patched) return GetVoxelHeightPatched(x, y);
  float h = GetVoxelHeight(x, y);
  if (patch) {
    float v = 0.0f;
    const bool has = lookup == LAND_PATCH_PLAIN ? patch->TryGetCurrentHeight(x, y, &v) : patch->GetHeldTarget(x, y, &v);
    if (has) h = v;
  }
  return h;
}

float clampTo(float v, float a, float b) { return std::clamp(v, std::min(a, b), std::max(a, b)); }

int32_t landLayer(float x, float y, int32_t log, const VertexAdjustmentPatch* patch, int32_t lookup,
                  int32_t patched) {
  if (!cornersOnMap(x, y)) return 0;
  const int32_t ix = cellOf(x), iy = cellOf(y);
  const float fx = x - static_cast<float>(ix), fy = y - static_cast<float>(iy);
  const float nw = cornerHeight(ix, iy, patch, lookup, patched);
  const float ne = cornerHeight(ix + 1, iy, patch, lookup, patched);
  const float sw = cornerHeight(ix, iy + 1, patch, lookup, patched);
  const float se = cornerHeight(ix + 1, iy + 1, patch, lookup, patched);
  const float lo = std::min({nw, ne, sw, se}), hi = std::max({nw, ne, sw, se});
  if (lo == hi) return static_cast<int32_t>(lo);
  if (log) LogPrint(LOG_TERRAIN, "nw,ne,sw,se : %f,%f,%f,%f", nw, ne, sw, se);

  // The diamond around each corner belongs to that corner whatever the others hold.
  if (fx + fy < 0.5f) return static_cast<int32_t>(nw);
  if (fx + (1.0f - fy) < 0.5f) return static_cast<int32_t>(sw);
  if ((1.0f - fx) + fy < 0.5f) return static_cast<int32_t>(ne);
  if ((1.0f - fx) + (1.0f - fy) < 0.5f) return static_cast<int32_t>(se);

  // In the middle the quarter's corner is held between the heights of the diagonal it is not on,
  // so a saddle never reads above or below both of its ridges.
  float v = 0.0f;
  if (fx >= 0.5f && fy >= 0.5f)
    v = se == ne ? ne : se == sw ? se : clampTo(se, ne, sw);
  else if (fx >= 0.5f)
    v = se == ne ? ne : ne == nw ? ne : clampTo(ne, nw, se);
  else if (fy >= 0.5f)
    v = sw == nw ? nw : sw == se ? sw : clampTo(sw, nw, se);
  else
    v = sw == nw ? nw : nw == ne ? nw : clampTo(nw, ne, sw);
  return static_cast<int32_t>(v);
}

// The lowest and highest corner of the cell, the layers its top triangles can lie at.
void cornerLayers(int32_t ix, int32_t iy, int32_t* lo, int32_t* hi) {
  const float h[4] = {GetVoxelHeight(ix, iy), GetVoxelHeight(ix + 1, iy), GetVoxelHeight(ix, iy + 1),
                      GetVoxelHeight(ix + 1, iy + 1)};
  *lo = static_cast<int32_t>(*std::min_element(h, h + 4));
  *hi = static_cast<int32_t>(*std::max_element(h, h + 4));
}

// Cells' corner heights and top triangles as last built. Bodies ask for the ground under them
// every frame and seldom leave their cell, and a layer's build reads and smooths 25 columns. A
// kept cell answers while the map has not changed, the smoothing is as it was and the case tables
// stand. Only cells whose columns read without requests or traces are kept, so an answer from
// here has the effects a build would have had: none.
constexpr int32_t kKeptCellLayers = 3;  // a cell spanning more layers is built each time
struct KeptCell {
  uint64_t change;  // the map's change count when kept
  int32_t x, y;
  int32_t lo, hi;
  uint32_t built;  // bit i: the layer hi - i is in top[i]
  bool filled;
  bool smoothing;
  int32_t count[kKeptCellLayers];
  float top[kKeptCellLayers][CELL_MESH_VERTICES][4];
};
constexpr uint32_t kKeptCells = 4096;  // a power of two
KeptCell gKept[kKeptCells];

KeptCell& keptSlot(int32_t x, int32_t y) {
  const uint32_t h = static_cast<uint32_t>(x) * 0x9E3779B1u ^ static_cast<uint32_t>(y) * 0x85EBCA77u;
  return gKept[(h ^ (h >> 16)) & (kKeptCells - 1)];
}

// The kept cell holding the point, made when it may be kept; null when it may not. The point lies
// in the cell, so its floor is the cell for a coordinate of 0 or more; below 0 nothing is kept.
KeptCell* keptCell(float x, float y, int32_t ix, int32_t iy) {
  const bool smoothing = SMOOTHING_ON != 0.0f;
  const uint64_t change = VoxelMapChangeCount();
  KeptCell& k = keptSlot(ix, iy);
  if (k.filled && k.change == change && k.x == ix && k.y == iy && k.smoothing == smoothing) return &k;
  if (x < 0.0f || y < 0.0f || !VoxelRegionReadsQuietly(ix - 1, iy - 1, kCellFill, kCellFill)) return nullptr;
  int32_t lo = 0, hi = 0;
  cornerLayers(ix, iy, &lo, &hi);
  if (hi - lo >= kKeptCellLayers) return nullptr;
  k.change = change;
  k.x = ix;
  k.y = iy;
  k.lo = lo;
  k.hi = hi;
  k.built = 0;
  k.filled = true;
  k.smoothing = smoothing;
  return &k;
}

// The layer from the highest corner down whose top triangle covers the point, built and kept as
// the search reaches it.
bool keptLayerUnder(KeptCell& k, const float* point, int32_t* layerOut) {
  for (int32_t i = 0, layer = k.hi; layer >= k.lo; ++i, --layer) {
    if (!(k.built >> i & 1u)) {
      CellMesh mesh;
      buildCellMesh(point, k.x, k.y, layer, &mesh);
      std::memcpy(k.top[i], mesh.top, sizeof k.top[i]);
      k.count[i] = mesh.topCount;
      k.built |= 1u << i;
    }
    if (PointInTriangles(k.top[i], k.count[i], point[0], point[1])) {
      *layerOut = layer;
      return true;
    }
  }
  return false;
}

// Whether the voxel blocks the cell's mesh reads have arrived: a block never requested or still
// awaited from streaming holds no land yet (the saved followers are placed before the streamed
// terrain has filled the map), which is no missing triangle.
bool landArrived(int32_t ix, int32_t iy) {
  const int32_t bx0 = std::max(ix - 1, 0) >> 4, by0 = std::max(iy - 1, 0) >> 4;
  const int32_t bx1 = std::min(ix + kCellFill - 2, VOXEL_MAP_SIDE - 1) >> 4;
  const int32_t by1 = std::min(iy + kCellFill - 2, VOXEL_MAP_SIDE - 1) >> 4;
  for (int32_t by = by0; by <= by1; ++by)
    for (int32_t bx = bx0; bx <= bx1; ++bx) {
      const int32_t state = GetVoxelBlockState(by * VOXEL_BLOCK_GRID_SIDE + bx);
      if (state == BLOCK_ABSENT || state == BLOCK_REQUESTED) return false;
    }
  return true;
}

// The layer of the top triangle under the point, hi down to lo; 0 with the console line when none
// covers it.
float meshLayer(float x, float y) {
  if (!cornersOnMap(x, y)) {
    qxcrt::printf("Error: Could not find height at pos from Vertices for pos %f %f \n", static_cast<double>(x),
                  static_cast<double>(y));
    return 0.0f;
  }
  const int32_t ix = cellOf(x), iy = cellOf(y);
  const float point[2] = {x, y};
  if (KeptCell* kept = keptCell(x, y, ix, iy)) {
    int32_t layer = 0;
    if (keptLayerUnder(*kept, point, &layer)) return static_cast<float>(layer);
  } else {
    int32_t lo = 0, hi = 0;
    cornerLayers(ix, iy, &lo, &hi);
    CellMesh mesh;
    for (int32_t layer = hi; layer >= lo; --layer) {
      buildCellMesh(point, ix, iy, layer, &mesh);
      if (PointInTriangles(mesh.top, mesh.topCount, x, y)) return static_cast<float>(layer);
    }
  }
  if (!landArrived(ix, iy)) return 0.0f;
  qxcrt::printf("Error: Could not find height at pos from Vertices for pos %f %f \n", static_cast<double>(x),
                static_cast<double>(y));
  return 0.0f;
}

bool focusPoint(float* fx, float* fy) {
  if (!G) return false;
  *fx = G->cameraFocusX;
  *fy = G->cameraFocusY;
  return true;
}

bool withinOfFocus(float x, float y, float range) {
  float fx = 0.0f, fy = 0.0f;
  if (!focusPoint(&fx, &fy)) return false;
  return fx - range < x && x < fx + range && fy - range < y && y < fy + range;
}

float fromBits(uint32_t bits) {
  float v = 0.0f;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

}  // namespace

// ---- heights ----

float GetCellHeight(int32_t x, int32_t y) { return GetVoxelHeight(x, y); }

int32_t GetLandHeightBilinear(float x, float y, int32_t log, const VertexAdjustmentPatch* patch, int32_t lookup,
                              int32_t patched) {
  return landLayer(x, y, log, patched ? nullptr : patch, lookup, patched);
}

float GetLandHeightBilinear(float x, float y) {
  float scripted = 0.0f;
  if (SeamOverride("GetLandHeightBilinear", &scripted, x, y)) return scripted;
  return static_cast<float>(landLayer(x, y, 0, nullptr, 0, 0));
}

int32_t GetLandLayer(float x, float y) { return landLayer(x, y, 0, nullptr, 0, 0); }

float GetLandHeight(float x, float y, int32_t log) {
  float scripted = 0.0f;
  if (SeamOverride("GetLandHeight", &scripted, x, y, log)) return scripted;
  return static_cast<float>(landLayer(x, y, log, nullptr, 0, 0)) * kLayer;
}

float GetLandHeightAtPos(const float* point, int32_t log) { return GetLandHeight(point[0], point[1], log); }

float GetPatchedLandHeight(float x, float y, int32_t log) {
  return static_cast<float>(landLayer(x, y, log, nullptr, 0, 1)) * kLayer;
}

// Whole layers already; the sculpting asks under its own name so its tests can script it apart.
float GetLandHeightQuantised(float x, float y, int32_t log) {
  float scripted = 0.0f;
  if (SeamOverride("GetLandHeightQuantised", &scripted, x, y, log)) return scripted;
  return static_cast<float>(landLayer(x, y, log, nullptr, 0, 0)) * kLayer;
}

// ---- the meshed surface ----

void BuildCellMesh(const float* point, int32_t cellX, int32_t cellY, int32_t layer, CellMesh* mesh) {
  SeamNote("BuildCellMesh", point[0], point[1], cellX, cellY, layer);
  buildCellMesh(point, cellX, cellY, layer, mesh);
}

static void buildCellMesh(const float* point, int32_t cellX, int32_t cellY, int32_t layer, CellMesh* mesh) {
  mesh->layer = static_cast<float>(layer);
  mesh->topCount = mesh->wallCount = 0;

  float raw[kCellFill][kCellFill], smoothed[kCellFill][kCellFill];
  ReadOccupancy(&raw[0][0], kCellFill, cellX - 1, cellY - 1, kCellFill, kCellFill, layer);
  if (SMOOTHING_ON != 0.0f)
    landscape::Smooth(raw, smoothed);
  else
    std::memcpy(smoothed, raw, sizeof raw);
  for (int r = 1; r < kCellFill - 1; ++r)
    for (int c = 1; c < kCellFill - 1; ++c) smoothed[r][c] = landscape::HoldFill(raw[r][c], smoothed[r][c]);

  const float fa = smoothed[1][1], fb = smoothed[1][2], fc = smoothed[2][1], fd = smoothed[2][2];
  const int32_t meshCase = (fa > 0.5f ? 1 : 0) | (fb > 0.5f ? 2 : 0) | (fc > 0.5f ? 4 : 0) | (fd > 0.5f ? 8 : 0);
  float P[7];
  landscape::CellOffsets(fa, fb, fc, fd, P);
  // The point's own cell places the vertices; callers pass a point inside (cellX, cellY).
  const float baseX = std::floor(point[0]) + 0.5f, baseY = std::floor(point[1]) + 0.5f;
  const float top = static_cast<float>(layer) * kLayer;

  // The case tables are constant geometry, not the live landscape: a query that comes before the
  // landscape's start-up (a saved follower placed while the save is read) builds them itself rather
  // than find no triangle anywhere.
  if (!MeshCaseTablesBuilt()) BuildMeshCaseTables();
  const MeshCaseList<MeshLandEntry> list = GetMeshLandCase(meshCase);
  for (int32_t t = 0; t + 2 < list.count; t += 3) {
    const MeshLandEntry* e = &list.entries[t];
    const bool isTop = e[0].zs == 0 && e[1].zs == 0 && e[2].zs == 0;  // every wall reaches its foot
    float(*out)[4] = isTop ? mesh->top : mesh->wall;
    int32_t& count = isTop ? mesh->topCount : mesh->wallCount;
    if (count + 3 > CELL_MESH_VERTICES) continue;  // the tables give at most four triangles a list
    for (int k = 0; k < 3; ++k) {
      float* v = out[count++];
      v[0] = baseX + P[e[k].xs];
      v[1] = baseY + P[e[k].ys];
      v[2] = top - kLayer * static_cast<float>(e[k].zs);
      v[3] = 0.0f;
    }
  }
}

bool BuildCellMeshAt(const float* point, int32_t layer, CellMesh* mesh) {
  const int32_t cx = std::isfinite(point[0]) ? static_cast<int32_t>(std::clamp(std::floor(point[0]), -2.0f, 1100.0f)) : -2;
  const int32_t cy = std::isfinite(point[1]) ? static_cast<int32_t>(std::clamp(std::floor(point[1]), -2.0f, 1100.0f)) : -2;
  BuildCellMesh(point, cx, cy, layer, mesh);
  return true;
}

float GetMeshHeight(const float* point) {
  float scripted = 0.0f;
  if (SeamOverride("GetMeshHeight", &scripted, point[0], point[1])) return scripted;
  return meshLayer(point[0], point[1]);
}

int32_t GetMeshHeightInt(float x, float y) {
  int32_t scripted = 0;
  if (SeamOverride("GetMeshHeightInt", &scripted, x, y)) return scripted;
  return static_cast<int32_t>(meshLayer(x, y));
}

float GetMeshWorldHeight(float x, float y) {
  float scripted = 0.0f;
  if (SeamOverride("GetMeshWorldHeight", &scripted, x, y)) return scripted;
  return meshLayer(x, y) * kLayer;
}

void GetSurfacePoint(float x, float y, float* out) {
  out[0] = x;
  out[1] = y;
  out[2] = GetMeshWorldHeight(x, y);
  out[3] = 0.0f;
}

// ---- the ray ----

int32_t RaycastLandscape(const float* origin, const float* direction, float* out, float fixedHeight) {
  int32_t scripted = 0;
  if (SeamOverride("RaycastLandscape", &scripted, origin[0], origin[1], origin[2], direction[0], direction[1],
                   direction[2], fixedHeight)) {
    out[0] = out[1] = out[2] = out[3] = 0.0f;
    return scripted;
  }
  if (!(direction[2] < 0.0f)) return 0;
  float s = RAYCAST_START_RESOLUTION;
  float p[3] = {origin[0], origin[1], origin[2]};
  // Held so that a tunable of any size (or not a number) gives a bounded count of turns.
  const float iterationsTunable = std::isfinite(RAYCAST_ITERATIONS) ? std::clamp(RAYCAST_ITERATIONS, -1.0f, 1e6f) : 0.0f;
  const auto turnsAllowed = static_cast<int32_t>(iterationsTunable);
  int32_t turns = 0, steps = 0;
  float d = 0.0f;
  for (;;) {
    const float g = fixedHeight != LANDSCAPE_NO_FIXED_HEIGHT
                        ? fixedHeight
                        : static_cast<float>(landLayer(p[0], p[1], 0, nullptr, 0, 0)) * kLayer;
    if (g == 0.0f) return 0;  // off the map or no land
    ++steps;
    d = g - p[2];
    if (steps > LANDSCAPE_RAY_STEP_CAP) {
      LogPrint(LOG_TERRAIN, "RaycastLandscape gave up after %d steps at (%f,%f) %f", steps - 1, p[0], p[1], p[2]);
      return 0;
    }
    if (steps > LANDSCAPE_RAY_SPIN_STEPS)
      LogPrint(LOG_TERRAIN, "RaycastLandscape spinning %d - (%f,%f) %f - %f - %f * %f (%f)", steps, p[0], p[1], g, p[2],
               s, d, s * d);
    if (d * s > 0.0f) {  // crossed the ground in the direction of travel
      if (turns > turnsAllowed) break;
      s *= -0.5f;
      ++turns;
    }
    for (int i = 0; i < 3; ++i) p[i] += s * direction[i];
  }
  // A search that ended against a terrace wall is pushed into it, so the point picks the wall's
  // terrace rather than the one in front.
  if (std::fabs(d) > RAYCAST_CLIFF_THRESHOLD)
    for (int i = 0; i < 3; ++i) p[i] += RAYCAST_PUSH_IN * direction[i];
  out[0] = p[0];
  out[1] = p[1];
  out[2] = p[2];
  out[3] = 0.0f;
  return 1;
}

// ---- focus tests ----

bool IsNearFocus(float x, float y) { return withinOfFocus(x, y, LANDSCAPE_NEAR_FOCUS); }
bool IsNearFocusPacked(uint32_t xBits, uint32_t yBits) { return IsNearFocus(fromBits(xBits), fromBits(yBits)); }

bool IsNearFocusRadius(float x, float y, float r) {
  float fx = 0.0f, fy = 0.0f;
  if (!focusPoint(&fx, &fy)) return false;
  const float n = LANDSCAPE_NEAR_FOCUS;
  return x + r > fx - n && x - r < fx + n && y + r > fy - n && y - r < fy + n;
}

bool IsNearFocusRadiusPacked(float x, uint32_t yBits, uint32_t, float r) {
  return IsNearFocusRadius(x, fromBits(yBits), r);
}

bool IsInFocusArea(float x, float y) { return withinOfFocus(x, y, LANDSCAPE_FOCUS_AREA); }

// ---- points and layers ----

void ScreenOffsetToWorld(float* out, float dx, float dy) {
  const CameraView& view = gCameraView;
  const float scale = G ? G->cameraZoom : 0.0f;
  const float k = scale != 0.0f ? 1.0f / (2.0f * scale) : 0.0f;
  const float along = dx * static_cast<float>(GetScreenWidth()) * k;
  const float up = dy * static_cast<float>(GetScreenHeight()) * k;
  for (int i = 0; i < 3; ++i) out[i] = view.eye[i] + view.right[i] * along + view.up[i] * up;
  out[3] = view.eye[3];
}

void FloorVec2(float* out, const float* point) {
  out[0] = std::floor(point[0]);
  out[1] = std::floor(point[1]);
}

void NextGridPoint(float* out, const float* point) {
  for (int i = 0; i < 2; ++i) {
    const float f = std::floor(point[i]);
    out[i] = point[i] - f > 0.0f ? f + 1.0f : f - 1.0f;
  }
}

bool IsTreasureNear(int32_t x, int32_t y) {
  bool scripted = false;
  if (SeamOverride("IsTreasureNear", &scripted, x, y)) return scripted;
  if (!G) return false;
  for (const Treasure* t = G->treasure.First(); t; t = G->treasure.Next(t)) {
    int32_t tx = 0, ty = 0;
    if (!TreasureCell(t, &tx, &ty)) continue;
    if (tx - 1 <= x && x <= tx + 1 && ty - 1 <= y && y <= ty + 1) return true;
  }
  return false;
}

float GetPlotRotation(float x, float y) {
  if (!(x > -1.0f && y > -1.0f && x < static_cast<float>(VOXEL_MAP_SIDE) && y < static_cast<float>(VOXEL_MAP_SIDE)))
    return PLOT_ROTATION_NOT_LOADED;
  const uint8_t* byte = GetVoxelLayerPtr(VOXEL_PLOTROT, cellOf(x), cellOf(y));
  if (!byte) return PLOT_ROTATION_NOT_LOADED;
  return static_cast<float>(*byte) * kRadiansPerByte;
}
