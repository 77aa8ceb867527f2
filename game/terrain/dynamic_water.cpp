#include "terrain/dynamic_water.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "frame/boot_steps.h"
#include "frame/game_log.h"
#include "frame/game_reset.h"
#include "frame/quad_batch.h"
#include "frame/svc_render.h"
#include "frame/tunables.h"
#include "frame/world.h"
#include "frame/world_draw.h"
#include "gx/gx.h"
#include "terrain/terrain_quads.h"
#include "terrain/voxel_map.h"
#include "terrain/voxel_map_rows.h"

AUTOREG(DynamicWaterFlowViscosity, 0.99f);
AUTOREG(DynamicWaterEvaporationRate, 0.9994f);
AUTOREG(DynamicWaterMaxVisualSpeed, 1.0f);
AUTOREG(DynamicWaterReflectionLevel, 0.8f);
AUTOREG(DynamicWaterShowVelocity, 0.0f);

namespace {

constexpr int32_t kLast = WATER_MAP_SIDE - 1;
constexpr int32_t kBoxEmptyMin = 100000;
constexpr int32_t kBoxEmptyMax = -100000;
constexpr float kPushFactor = 0.1f;     // a neighbour moving away from the cell this fast gives nothing
constexpr float kFlowFactor = 0.8f;     // share of the surface difference that flows in one step
constexpr float kVelocityScale = 0.3f;  // weight of the giving neighbour's velocity and push
constexpr float kPushBias = 0.04f;      // even the smallest flow pushes a little
// The water level in map units, as the float that 19 steps make: land at 19 keeps its water.
const float kSeaSurface = static_cast<float>(TERRAIN_WATER_LEVEL) * TERRAIN_LEVEL_HEIGHT;
constexpr float kDirectionScale = 1.2732394933700562f;  // 4 / pi: eight sectors of the circle

// The eight neighbours, clockwise from the upper left; a direction index picks one of them.
constexpr int32_t kNeighbourX[8] = {-1, 0, 1, 1, 1, 0, -1, -1};
constexpr int32_t kNeighbourY[8] = {-1, -1, -1, 0, 1, 1, 1, 0};

struct DynamicWaterState {
  int32_t rapidsVfx;     // the river scripts, loaded at boot for the river effects
  int32_t waterfallVfx;
  WaterSource sources[WATER_SOURCE_MAX];
  int32_t sourceCount;
  int32_t buffer;  // the velocity buffer the next step reads
  WaterBox box;
  // Every cell ever written lies in here, so clearing the grid clears only this.
  WaterBox touched;
};

// The grid lives outside the state: it is zero when the module loads and only the touched box is
// ever cleared, so a run or a test that never sees water never touches its 20 MB.
WaterCell gCells[WATER_MAP_SIDE * WATER_MAP_SIDE];
// Column heights of three rows of the walk (row r in slot r mod 3), a column more on either side.
float gRows[3][WATER_MAP_SIDE + 2];

constexpr DynamicWaterState initialState() {
  DynamicWaterState s{};
  s.box = {kBoxEmptyMin, kBoxEmptyMax, kBoxEmptyMin, kBoxEmptyMax};
  s.touched = s.box;
  return s;
}
constinit DynamicWaterState gWater = initialState();

bool onMap(int32_t x, int32_t y) {
  return static_cast<uint32_t>(x) < WATER_MAP_SIDE && static_cast<uint32_t>(y) < WATER_MAP_SIDE;
}
WaterCell& cell(int32_t x, int32_t y) { return gCells[y * WATER_MAP_SIDE + x]; }

void grow(WaterBox& box, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  box.minX = std::min(box.minX, x0);
  box.maxX = std::max(box.maxX, x1);
  box.minY = std::min(box.minY, y0);
  box.maxY = std::max(box.maxY, y1);
}
void growBox(int32_t x, int32_t y) { grow(gWater.box, x, y, x, y); }

void clearTouched() {
  const WaterBox& t = gWater.touched;
  if (t.minX > t.maxX || t.minY > t.maxY) return;
  const int32_t x0 = std::max(t.minX, 0), x1 = std::min(t.maxX, kLast);
  const int32_t y0 = std::max(t.minY, 0), y1 = std::min(t.maxY, kLast);
  for (int32_t y = y0; y <= y1; ++y) std::memset(&cell(x0, y), 0, sizeof(WaterCell) * static_cast<size_t>(x1 - x0 + 1));
}

void resetWater() {
  clearTouched();
  gWater = initialState();
}

bool validAmount(float amount) { return std::isfinite(amount) && amount >= 0; }

bool sourceOk(const char* what, float amount, int32_t x, int32_t y) {
  if (onMap(x, y) && validAmount(amount)) return true;
  LogPrint(LOG_TERRAIN, "%s refused: amount %f at %i %i", what, static_cast<double>(amount), x, y);
  return false;
}

// The cell of a map position, or null off the map (NaN included).
const WaterCell* cellAtPosition(float px, float py) {
  if (!(px >= 0 && py >= 0 && px < WATER_MAP_SIDE && py < WATER_MAP_SIDE)) return nullptr;
  return &cell(static_cast<int32_t>(px), static_cast<int32_t>(py));
}

float landSurface(int32_t x, int32_t y) { return GetVoxelHeight(x, y) * TERRAIN_LEVEL_HEIGHT; }

// The mean surface over the wet ones of the given neighbours; false when none is wet.
bool meanWetSurface(int32_t x, int32_t y, const int32_t (*offsets)[2], int count, float* out) {
  float sum = 0;
  int wet = 0;
  for (int i = 0; i < count; ++i) {
    const int32_t nx = x + offsets[i][0], ny = y + offsets[i][1];
    if (!onMap(nx, ny)) continue;
    const float depth = cell(nx, ny).depth;
    if (depth <= WATER_WET_DEPTH) continue;
    sum += depth + landSurface(nx, ny);
    ++wet;
  }
  if (wet == 0) return false;
  *out = sum / static_cast<float>(wet);
  return true;
}

int32_t directionFromAngle(float vx, float vy) {
  const float sector = std::floor(std::atan2(vy, vx) * kDirectionScale - 0.5f + 4.0f + 8.0f);
  return static_cast<int32_t>(sector) & 7;
}

// The neighbour nearest the velocity's direction: its sector of 45 degrees, centred on the
// neighbour. Away from a sector's edge the sector follows from comparing the two components
// (edges lie 22.5 degrees off the axes), which costs a fraction of the angle; within a
// hundred-thousandth of the magnitude of an edge, where the rounding of the angle decides, and for
// tiny, huge or undefined velocities, the angle is computed as it always was, so both ways give
// the same neighbour for every velocity.
int32_t directionIndex(float vx, float vy) {
  constexpr float kTanEighth = 0.41421356237f;  // tan(pi / 8)
  const float ax = std::fabs(vx), ay = std::fabs(vy);
  const float size = ax + ay;
  const float offX = ay - kTanEighth * ax;  // above 0: more than 22.5 degrees off the x axis
  const float offY = ax - kTanEighth * ay;  // above 0: more than 22.5 degrees off the y axis
  const float margin = size * 1e-5f;
  if (!(size > 1e-30f && size < 1e30f && std::fabs(offX) > margin && std::fabs(offY) > margin)) [[unlikely]]
    return directionFromAngle(vx, vy);
  if (offX < 0) return vx > 0 ? 3 : 7;  // along x
  if (offY < 0) return vy > 0 ? 5 : 1;  // along y
  if (vx > 0) return vy > 0 ? 4 : 2;
  return vy > 0 ? 6 : 0;
}

}  // namespace

GAME_RESET_HOOK(DynamicWater, resetWater);

// ---- the source list ----------------------------------------------------------------------------

void ClearWaterSources() { gWater.sourceCount = 0; }
int32_t WaterSourceCount() { return gWater.sourceCount; }

const WaterSource* GetWaterSource(int32_t index) {
  if (index < 0 || index >= gWater.sourceCount) return nullptr;
  return &gWater.sources[index];
}

void AddWaterSource(float amount, int32_t x, int32_t y) {
  if (!sourceOk("Water source", amount, x, y)) return;
  if (gWater.sourceCount >= WATER_SOURCE_MAX) {
    LogPrint(LOG_TERRAIN, "Water source refused: the list holds %i sources already", WATER_SOURCE_MAX);
    return;
  }
  gWater.sources[gWater.sourceCount++] = WaterSource{amount, x, y};
}

void SetWaterSource(int32_t index, float amount, int32_t x, int32_t y) {
  if (index < 0 || index >= gWater.sourceCount) {
    LogPrint(LOG_TERRAIN, "Water source %i refused: the list holds %i", index, gWater.sourceCount);
    return;
  }
  if (!sourceOk("Water source", amount, x, y)) return;
  gWater.sources[index] = WaterSource{amount, x, y};
}

void SetWaterCell(int32_t x, int32_t y, float depth) {
  if (!sourceOk("Water cell", depth, x, y)) return;
  cell(x, y) = WaterCell{depth, {0, 0}, {0, 0}};
  grow(gWater.touched, x, y, x, y);
}

// ---- the simulation ----------------------------------------------------------------------------

void ApplyWaterSource(const WaterSource& source, float) {
  if (!onMap(source.x, source.y) || !validAmount(source.amount)) return;
  cell(source.x, source.y).depth = source.amount;
  growBox(source.x, source.y);
  grow(gWater.touched, source.x, source.y, source.x, source.y);
}

void StepWaterFlow(float, int32_t b) {
  b &= 1;
  const int32_t nb = b ^ 1;
  const float visc = DynamicWaterFlowViscosity;
  const float evap = DynamicWaterEvaporationRate;
  const float reflect = -DynamicWaterReflectionLevel;
  // The walk reaches one cell past the box, where the next drops land; the box grows as it walks,
  // but the bounds are taken once.
  const int32_t y0 = std::max(0, gWater.box.minY - 1), y1 = std::min(kLast, gWater.box.maxY + 1);
  const int32_t x0 = std::max(0, gWater.box.minX - 1), x1 = std::min(kLast, gWater.box.maxX + 1);
  if (x0 > x1 || y0 > y1) return;
  grow(gWater.touched, x0, y0, x1, y1);
  // Each column height is read once a row: the rows above, at and below the walk's row.
  const auto loadRow = [&](int32_t ry) {
    ReadHeightRow(gRows[(ry + 3) % 3], x0 - 1, x1 + 1, ry);
  };
  loadRow(y0 - 1);
  loadRow(y0);
  for (int32_t y = y0; y <= y1; ++y) {
    loadRow(y + 1);
    const float* rows[3] = {gRows[(y + 2) % 3], gRows[y % 3], gRows[(y + 1) % 3]};  // y - 1, y, y + 1
    for (int32_t x = x0; x <= x1; ++x) {
      WaterCell& here = cell(x, y);
      const int32_t column = x - x0 + 1;
      const float h = rows[1][column];
      const float land = h * TERRAIN_LEVEL_HEIGHT;
      const float surface = land + here.depth;
      const bool keepsWater = land >= kSeaSurface;
      const bool atEdge = x == 0 || y == 0 || x == kLast || y == kLast;
      bool flowed = false;
      float ax = 0, ay = 0;
      // Unrolled, every offset is a constant.
#pragma GCC unroll 8
      for (int k = 0; k < 8; ++k) {
        const int32_t dx = kNeighbourX[k], dy = kNeighbourY[k];
        const int32_t nx = x + dx, ny = y + dy;
        // The map's edge is a wall: nothing flows in from beyond it.
        if (atEdge && !onMap(nx, ny)) continue;
        WaterCell& n = cell(nx, ny);
        const float dn = n.depth;
        if (dn <= WATER_WET_DEPTH) continue;
        const float diff = (dn + rows[1 + dy][column + dx] * TERRAIN_LEVEL_HEIGHT) - surface;
        if (diff <= 0) continue;
        const float vx = n.vx[b], vy = n.vy[b];
        const float f = kPushFactor - (static_cast<float>(dy) * vy + static_cast<float>(dx) * vx);
        if (f <= 0) continue;
        float flow = f * diff * kFlowFactor;
        if (flow >= dn) {
          flow = dn;
          n.depth = 0;
        } else {
          n.depth -= flow;
        }
        flowed = true;
        if (keepsWater) here.depth += flow;
        ax += vx * kVelocityScale - static_cast<float>(dx) * (flow + kPushBias) * kVelocityScale;
        ay += vy * kVelocityScale - static_cast<float>(dy) * (flow + kPushBias) * kVelocityScale;
      }
      if (flowed) growBox(x, y);  // the walk's bounds were taken before it, so once a cell will do
      float vx = ax * (1.0f - visc) + here.vx[b] * visc;
      float vy = ay * (1.0f - visc) + here.vy[b] * visc;
      // A still cell has nothing to bounce (and most cells of the box are still).
      if (vx != 0 || vy != 0) {
        const int32_t k = directionIndex(vx, vy);
        const int32_t ex = x + kNeighbourX[k], ey = y + kNeighbourY[k];
        // Heights in steps against a depth in map units, as the flow has always compared them.
        if (onMap(ex, ey) && h + here.depth < rows[1 + kNeighbourY[k]][column + kNeighbourX[k]]) {
          vx *= reflect;
          vy *= reflect;
        }
      }
      here.vx[nb] = vx;
      here.vy[nb] = vy;
      here.depth *= evap;
    }
  }
  grow(gWater.touched, gWater.box.minX, gWater.box.minY, gWater.box.maxX, gWater.box.maxY);
}

void UpdateDynamicWater(float seconds) {
  if (seconds == 0) return;
  for (int32_t i = 0; i < gWater.sourceCount; ++i) ApplyWaterSource(gWater.sources[i], seconds);
  StepWaterFlow(seconds, gWater.buffer);
  gWater.buffer ^= 1;
}

void ClearDynamicWater() {
  clearTouched();
  gWater.touched = initialState().touched;
}

// ---- queries -------------------------------------------------------------------------------------

float GetWaterSurfaceHeight(int32_t x, int32_t y) {
  if (!onMap(x, y)) return 0.0f;
  const float depth = cell(x, y).depth;
  if (depth > WATER_WET_DEPTH) return depth + landSurface(x, y);
  static constexpr int32_t kSides[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
  static constexpr int32_t kDiagonals[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
  float mean = 0;
  if (meanWetSurface(x, y, kSides, 4, &mean) || meanWetSurface(x, y, kDiagonals, 4, &mean)) return mean;
  return landSurface(x, y);
}

float GetWaterDepth(float px, float py) {
  const WaterCell* c = cellAtPosition(px, py);
  return c ? c->depth : 0.0f;
}

void GetWaterVelocity(float px, float py, float* out) {
  const WaterCell* c = cellAtPosition(px, py);
  out[0] = c ? c->vx[gWater.buffer] : 0.0f;
  out[1] = c ? c->vy[gWater.buffer] : 0.0f;
}

float GetWaterSpeedSquared(float px, float py) {
  float v[2];
  GetWaterVelocity(px, py, v);
  return v[0] * v[0] + v[1] * v[1];
}

WaterCell* GetWaterCell(int32_t x, int32_t y) { return onMap(x, y) ? &cell(x, y) : nullptr; }
WaterBox GetWaterBox() { return gWater.box; }
int32_t GetWaterBufferIndex() { return gWater.buffer; }

// ---- effects and drawing -----------------------------------------------------------------------

void LoadRiverVfx() {
  gWater.rapidsVfx = LoadVfxScript("VFX/Scripts/WAT_River_Rapids.txt");
  gWater.waterfallVfx = LoadVfxScript("VFX/Scripts/WAT_River_Waterfall_Short.txt");
}

namespace {

constexpr int32_t kDrawReach = 24;  // cells either side of the camera focus
constexpr float kDebugLineWidth = 3.0f;
constexpr uint32_t kDebugDotColour = 0xc0000000u;
constexpr uint32_t kDebugVelocityColour = 0xff000080u;
constexpr uint32_t kDebugDirectionColour = 0xffc00000u;
constexpr uint32_t kWaterRgb = 0xB0B040u;  // red 0x40, green and blue 0xB0
constexpr float kAlphaPerDepth = 1000.0f;
constexpr float kAlphaMax = 192.0f;
constexpr float kTextureMotion = 3.0f;
constexpr const char* kWaterTexture = "sprites/OceanComposite.tga";

float depthOrDry(int32_t x, int32_t y) { return onMap(x, y) ? cell(x, y).depth : 0.0f; }
bool wetOnMap(int32_t x, int32_t y) { return depthOrDry(x, y) > WATER_WET_DEPTH; }

// A drawn cell joins the water of its left, upper and upper-left neighbours.
bool takesPart(int32_t x, int32_t y) {
  return wetOnMap(x, y) || wetOnMap(x - 1, y) || wetOnMap(x, y - 1) || wetOnMap(x - 1, y - 1);
}

void drawVelocityDebug(int32_t x, int32_t y) {
  const WaterCell& c = cell(x, y);
  const float vx = c.vx[gWater.buffer], vy = c.vy[gWater.buffer];
  const float at[3] = {static_cast<float>(x), static_cast<float>(y), GetVoxelHeight(x, y) * TERRAIN_LEVEL_HEIGHT};
  DrawWorldSprite(at, 8.0f, nullptr, kDebugDotColour, 0);
  const float along[3] = {at[0] + 3.0f * std::trunc(3.0f * vx), at[1] + 3.0f * std::trunc(3.0f * vy), at[2]};
  DrawWorldLine(at, along, kDebugLineWidth, nullptr, kDebugVelocityColour, 0);
  const int32_t k = directionIndex(vx, vy);
  const float toward[3] = {at[0] + 0.3f * static_cast<float>(kNeighbourX[k]),
                           at[1] + 0.3f * static_cast<float>(kNeighbourY[k]), at[2]};
  DrawWorldLine(at, toward, kDebugLineWidth, nullptr, kDebugDirectionColour, 0);
}

// One corner of a drawn cell's quad: the corner cell's surface, texture motion and colour.
void fillCorner(TerrainQuads& q, size_t vertex, int32_t cx, int32_t cy, int32_t x, int32_t y) {
  q.positions[vertex * 3] = static_cast<float>(cx);
  q.positions[vertex * 3 + 1] = static_cast<float>(cy);
  q.positions[vertex * 3 + 2] = GetWaterSurfaceHeight(cx, cy);
  float u = 0, v = 0;
  if (onMap(cx, cy)) {
    u = kTextureMotion * cell(cx, cy).vx[gWater.buffer];
    v = kTextureMotion * cell(cx, cy).vy[gWater.buffer];
  }
  const float length = std::sqrt(u * u + v * v);
  if (length > DynamicWaterMaxVisualSpeed && length > 0) {
    u *= DynamicWaterMaxVisualSpeed / length;
    v *= DynamicWaterMaxVisualSpeed / length;
  }
  q.uv0[vertex * 2] = u;
  q.uv0[vertex * 2 + 1] = v;
  // A dry corner borrows the first water of the cell, its left, upper-left or upper neighbour,
  // so the quad's edge does not fade to nothing inside the river.
  float depth = depthOrDry(cx, cy);
  for (const auto& [bx, by] : {std::pair{x, y}, std::pair{x - 1, y}, std::pair{x - 1, y - 1}, std::pair{x, y - 1}}) {
    if (depth != 0) break;
    depth = depthOrDry(bx, by);
  }
  const float alpha = std::clamp(depth * kAlphaPerDepth, 0.0f, kAlphaMax);
  q.colours[vertex] = static_cast<uint32_t>(alpha) << 24 | kWaterRgb;
}

}  // namespace

void DrawDynamicWater() {
  if (!G || !QxGxStatePtr) return;
  const auto focus = [](float v) { return std::clamp(static_cast<int32_t>(std::clamp(v, 0.0f, 1023.0f)), 0, kLast); };
  const int32_t fx = focus(G->cameraFocusX), fy = focus(G->cameraFocusY);
  const int32_t x0 = std::max(0, fx - kDrawReach), x1 = std::min(kLast, fx + kDrawReach);
  const int32_t y0 = std::max(0, fy - kDrawReach), y1 = std::min(kLast, fy + kDrawReach);
  const bool debug = DynamicWaterShowVelocity > 0;
  int32_t count = 0;
  for (int32_t y = y0; y <= y1; ++y)
    for (int32_t x = x0; x <= x1; ++x) {
      if (!takesPart(x, y)) continue;
      ++count;
      if (debug) drawVelocityDebug(x, y);
    }
  TerrainQuads q{};
  if (!BeginTerrainQuads(count, false, &q)) return;
  size_t vertex = 0;
  for (int32_t y = y0; y <= y1; ++y)
    for (int32_t x = x0; x <= x1; ++x) {
      if (!takesPart(x, y)) continue;
      fillCorner(q, vertex++, x - 1, y - 1, x, y);
      fillCorner(q, vertex++, x, y - 1, x, y);
      fillCorner(q, vertex++, x - 1, y, x, y);
      fillCorner(q, vertex++, x, y, x, y);
    }
  // The water material: the running-water technique over the ocean's picture, tinted and faded
  // by the corners' colours.
  UseTerrainQuadTechnique(TERRAIN_QUADS_WATER_TECHNIQUE);
  SetTexture(GetBootTexture(kWaterTexture), 0);
  SetBlendMode(1, 0);
  DrawTerrainQuads(q);
}
