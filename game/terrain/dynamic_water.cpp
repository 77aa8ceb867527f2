#include "terrain/dynamic_water.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "frame/boot_results.h"
#include "frame/game_log.h"
#include "frame/game_reset.h"
#include "frame/quad_batch.h"
#include "frame/tunables.h"
#include "frame/world.h"
#include "frame/world_draw.h"
#include "render/vfx_script.h"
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

// The step walks the box in bands of kLanes rows, one row a lane, with each lane kSkew columns
// behind the one above it: cells (x, y) and (x - 3, y + 1) are taken together. Two cells touch a
// common cell only when they lie within two rows and two columns of each other, and every such
// pair is taken in the row-by-row order (the one earlier in the rows lies on an earlier diagonal
// x + 3y), so each cell sees the very depths the row-by-row walk would give it and the water is the
// same to the bit. The cells of a diagonal share no cell, so their float work runs side by side in
// one vector, and a cell no longer waits on the long chain of its left neighbour's sums.
//
// A band's rows (the lanes' rows and one on either side) are copied into skewed slots: row j of
// the band, column x, sits at slot x - xBase + 3j, element j of the slot. Lane r's cell is then
// element r + 1 of slot s, and its neighbour (dx, dy) element r + 1 + dy of slot s + dx + 3dy, so
// every neighbour of a diagonal is one load of kLanes floats. Cells off the map hold no water and
// land at minus infinity, so nothing flows from them and nothing bounces off them.
//
// The neighbours of slot s lie in slots s - 4 .. s + 4, each slot seen in one view: the rows below
// the lanes' (elements 2 ..) from s + 2 to s + 4, the lanes' own rows (elements 1 ..) from s - 1
// to s + 1, the rows above (elements 0 ..) from s - 4 to s - 2. As the walk moves on, a slot
// enters at s + 4, turns at s + 1 and at s - 2, and leaves after s - 4.
namespace {

constexpr int kLanes = 4;
constexpr int kSkew = 3;  // the slots' window below follows from it
constexpr int kBandRows = kLanes + 2;
constexpr int kSlotFloats = 8;  // kBandRows elements, padded so a load never leaves the slot
constexpr int kSlots = WATER_MAP_SIDE + 2 + kSkew * kBandRows + 2;
constexpr int kHeightRing = 16;  // rows of heights kept, at least a band's

typedef float Lanes __attribute__((vector_size(kLanes * sizeof(float))));
typedef int32_t LaneMask __attribute__((vector_size(kLanes * sizeof(int32_t))));
// Lanes one up: lane 0 from the second operand, lane r from the first's lane r - 1 (a shuffle
// with constant lanes, which both compilers the project builds with take).
template <size_t... R>
__attribute__((always_inline)) inline Lanes turnLanes(Lanes up, Lanes in, std::index_sequence<R...>) {
  return __builtin_shufflevector(up, in, (R == 0 ? kLanes : int(R) - 1)...);
}

// Scratch of one step: nothing in it outlives the step, so it needs no reset.
struct FlowBand {
  float depth[kSlots * kSlotFloats];  // as copied in, and as written back
  // The depths change as the walk goes, and a load that spans a recent store of other lanes waits
  // for that store to reach the cache: a slot's depths are read as one view at a time (the rows
  // below the lanes', the lanes' own, the rows above, as the slot passes through the walk's
  // window), kept here whole and moved from one view to the next in registers.
  Lanes view[kSlots];
  float vx[kSlots * kSlotFloats];  // buffer b
  float vy[kSlots * kSlotFloats];
  float land[kSlots * kSlotFloats];    // height x 0.3
  float height[kSlots * kSlotFloats];  // in steps
  float heightRows[kHeightRing][WATER_MAP_SIDE + 2];  // row r in slot r mod kHeightRing
};
FlowBand gBand;

__attribute__((always_inline)) inline Lanes loadLanes(const float* p) {
  Lanes v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
__attribute__((always_inline)) inline void storeLanes(float* p, Lanes v) { std::memcpy(p, &v, sizeof v); }
__attribute__((always_inline)) inline bool anyLane(LaneMask m) {
  uint64_t words[sizeof m / 8];
  std::memcpy(words, &m, sizeof m);
  uint64_t all = 0;
  for (uint64_t w : words) all |= w;
  return all != 0;
}
__attribute__((always_inline)) inline Lanes andLanes(LaneMask m, Lanes v) {
  LaneMask bits;
  std::memcpy(&bits, &v, sizeof v);
  bits &= m;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}
__attribute__((always_inline)) inline Lanes absLanes(Lanes v) {
  LaneMask bits;
  std::memcpy(&bits, &v, sizeof v);
  bits &= 0x7FFFFFFF;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

// What a lane's cell gathers as it takes from its neighbours.
struct Gathered {
  Lanes depth;  // the cell's own depth, growing by what it keeps
  Lanes ax, ay;
  LaneMask flowed;
};

// One neighbour (Dx, Dy) of every lane's cell gives what it can, as the row-by-row walk has it.
template <int Dx, int Dy>
__attribute__((always_inline)) inline void takeFrom(int32_t slot, LaneMask active, LaneMask keeps, Lanes surface,
                                                    Gathered& g) {
  const int32_t at = (slot + Dx + kSkew * Dy) * kSlotFloats + 1 + Dy;
  Lanes& view = gBand.view[slot + Dx + kSkew * Dy];
  const Lanes dn = view;
  const Lanes diff = (dn + loadLanes(gBand.land + at)) - surface;
  const Lanes vx = loadLanes(gBand.vx + at), vy = loadLanes(gBand.vy + at);
  const Lanes f = kPushFactor - (static_cast<float>(Dy) * vy + static_cast<float>(Dx) * vx);
  const LaneMask take = active & ~(dn <= WATER_WET_DEPTH) & ~(diff <= 0.0f) & ~(f <= 0.0f);
  const Lanes wanted = f * diff * kFlowFactor;
  // All of the neighbour's water when it would give as much or more (a NaN stays, as it would).
  const LaneMask drained = wanted >= dn;
  const Lanes flow = dn < wanted ? dn : wanted;
  const Lanes rest = andLanes(~drained, dn - flow);  // drained: exactly 0
  view = take ? rest : dn;
  g.depth = (take & keeps) ? g.depth + flow : g.depth;
  // The velocity sums start at +0 and never become -0, so adding a masked-out +0 changes nothing.
  g.ax += andLanes(take, vx * kVelocityScale - static_cast<float>(Dx) * (flow + kPushBias) * kVelocityScale);
  g.ay += andLanes(take, vy * kVelocityScale - static_cast<float>(Dy) * (flow + kPushBias) * kVelocityScale);
  g.flowed |= take;
}

template <int Dx, int Dy>
__attribute__((always_inline)) inline Lanes heightAt(int32_t slot) {
  return loadLanes(gBand.height + (slot + Dx + kSkew * Dy) * kSlotFloats + 1 + Dy);
}

// A slot's view one row up: its last element (no longer in any view ahead) goes back to the
// slot's elements, and the element above its first comes in. first: where the new view starts.
__attribute__((always_inline)) inline Lanes turnView(int32_t slot, int32_t first) {
  float* elements = gBand.depth + slot * kSlotFloats;
  const Lanes old = gBand.view[slot];
  elements[first + kLanes] = old[kLanes - 1];
  return turnLanes(old, Lanes{} + elements[first], std::make_index_sequence<kLanes>{});
}

// The direction index of each lane's velocity as directionIndex gives it; lanes where that needs
// the angle are left to the caller (unsure set).
__attribute__((always_inline)) inline LaneMask directionLanes(Lanes vx, Lanes vy, LaneMask* unsure) {
  constexpr float kTanEighth = 0.41421356237f;
  const Lanes ax = absLanes(vx), ay = absLanes(vy);
  const Lanes size = ax + ay;
  const Lanes offX = ay - kTanEighth * ax;
  const Lanes offY = ax - kTanEighth * ay;
  const Lanes margin = size * 1e-5f;
  const LaneMask sure = (size > 1e-30f) & (size < 1e30f) & (absLanes(offX) > margin) & (absLanes(offY) > margin);
  *unsure = ~sure;
  const LaneMask posX = vx > 0.0f, posY = vy > 0.0f;
  const LaneMask alongX = posX ? LaneMask{} + 3 : LaneMask{} + 7;
  const LaneMask alongY = posY ? LaneMask{} + 5 : LaneMask{} + 1;
  const LaneMask diagonal = posX ? (posY ? LaneMask{} + 4 : LaneMask{} + 2) : (posY ? LaneMask{} + 6 : LaneMask{});
  return offX < 0.0f ? alongX : (offY < 0.0f ? alongY : diagonal);
}

// The heights of the rows of the walk (rows y0 - 1 .. y1 + 1), each read once and in order, as
// the voxel map's requests have always come.
struct HeightRows {
  int32_t x0, x1;    // columns read: the walk's and one on either side
  int32_t next;      // the next row to read
  int32_t last;      // the last row the walk reads
  const float* row(int32_t y) {
    while (next <= y && next <= last) {
      ReadHeightRow(gBand.heightRows[(next + kHeightRing) % kHeightRing], x0, x1, next);
      ++next;
    }
    return gBand.heightRows[(y + kHeightRing) % kHeightRing];
  }
};

}  // namespace

void StepWaterFlow(float, int32_t b) {
  b &= 1;
  const int32_t nb = b ^ 1;
  const float visc = DynamicWaterFlowViscosity;
  const float evap = DynamicWaterEvaporationRate;
  const float reflect = -DynamicWaterReflectionLevel;
  const float keep = 1.0f - visc;
  // The walk reaches one cell past the box, where the next drops land; the box grows as it walks,
  // but the bounds are taken once.
  const int32_t y0 = std::max(0, gWater.box.minY - 1), y1 = std::min(kLast, gWater.box.maxY + 1);
  const int32_t x0 = std::max(0, gWater.box.minX - 1), x1 = std::min(kLast, gWater.box.maxX + 1);
  if (x0 > x1 || y0 > y1) return;
  grow(gWater.touched, x0, y0, x1, y1);
  const int32_t xBase = x0 - 1;          // the first column a band holds
  const int32_t columns = x1 - x0 + 3;   // and how many
  const float minusInf = -std::numeric_limits<float>::infinity();
  HeightRows heights{x0 - 1, x1 + 1, y0 - 1, y1 + 1};
  LaneMask lane;
  for (int r = 0; r < kLanes; ++r) lane[r] = r;
  for (int32_t yb = y0; yb <= y1; yb += kLanes) {
    // The band's rows into their slots: the walk's rows and the one on either side.
    const int32_t rowLast = std::min(yb + kLanes, y1 + 1);
    for (int32_t j = 0; j < kBandRows; ++j) {
      const int32_t y = yb - 1 + j;
      const bool held = y <= rowLast && y >= 0 && y <= kLast;
      const float* h = held ? heights.row(y) : nullptr;
      for (int32_t c = 0; c < columns; ++c) {
        const int32_t x = xBase + c;
        const int32_t at = (c + kSkew * j) * kSlotFloats + j;
        if (held && x >= 0 && x <= kLast) {
          const WaterCell& w = cell(x, y);
          gBand.depth[at] = w.depth;
          gBand.vx[at] = w.vx[b];
          gBand.vy[at] = w.vy[b];
          gBand.height[at] = h[c];
          gBand.land[at] = h[c] * TERRAIN_LEVEL_HEIGHT;
        } else {
          gBand.depth[at] = gBand.vx[at] = gBand.vy[at] = 0.0f;
          gBand.height[at] = gBand.land[at] = minusInf;
        }
      }
    }
    const int32_t lanesHere = std::min(kLanes, y1 - yb + 1);
    const LaneMask rowsHere = lane < lanesHere;
    LaneMask flowMin = LaneMask{} + WATER_MAP_SIDE, flowMax = LaneMask{} - 1;
    // Lane r holds column x = xBase + slot - 3 (r + 1); the first slot has lane 0 at x0, the last
    // the band's last lane at x1.
    const int32_t firstSlot = x0 - xBase + kSkew, lastSlot = x1 - xBase + kSkew * lanesHere;
    for (int32_t slot = firstSlot - 4; slot < firstSlot + 4; ++slot) {
      const int32_t first = slot > firstSlot ? 2 : slot >= firstSlot - 2 ? 1 : 0;
      gBand.view[slot] = loadLanes(gBand.depth + slot * kSlotFloats + first);
    }
    for (int32_t slot = firstSlot; slot <= lastSlot; ++slot) {
      const LaneMask xs = (xBase + slot - kSkew) - kSkew * lane;
      const LaneMask active = rowsHere & (xs >= x0) & (xs <= x1);
      const int32_t own = slot * kSlotFloats + 1;
      const Lanes land = loadLanes(gBand.land + own);
      // The slot four ahead enters the window as the rows below; the slot just ahead turns to
      // the lanes' own rows and the one two behind to the rows above (each view one row up, the
      // element leaving it kept).
      gBand.view[slot + 4] = loadLanes(gBand.depth + (slot + 4) * kSlotFloats + 2);
      gBand.view[slot + 1] = turnView(slot + 1, 1);
      gBand.view[slot - 2] = turnView(slot - 2, 0);
      const Lanes d0 = gBand.view[slot];
      const Lanes surface = land + d0;
      const LaneMask keeps = land >= kSeaSurface;
      Gathered g{d0, Lanes{}, Lanes{}, LaneMask{}};
      // The neighbours in the table's order, as the sums have always been taken.
      takeFrom<-1, -1>(slot, active, keeps, surface, g);
      takeFrom<0, -1>(slot, active, keeps, surface, g);
      takeFrom<1, -1>(slot, active, keeps, surface, g);
      takeFrom<1, 0>(slot, active, keeps, surface, g);
      takeFrom<1, 1>(slot, active, keeps, surface, g);
      takeFrom<0, 1>(slot, active, keeps, surface, g);
      takeFrom<-1, 1>(slot, active, keeps, surface, g);
      takeFrom<-1, 0>(slot, active, keeps, surface, g);
      flowMin = g.flowed ? (xs < flowMin ? xs : flowMin) : flowMin;
      flowMax = g.flowed ? (xs > flowMax ? xs : flowMax) : flowMax;
      Lanes vx = g.ax * keep + loadLanes(gBand.vx + own) * visc;
      Lanes vy = g.ay * keep + loadLanes(gBand.vy + own) * visc;
      // A still cell has nothing to bounce (and most cells of the box are still).
      const LaneMask moving = active & ((vx != 0.0f) | (vy != 0.0f));
      if (anyLane(moving)) {
        LaneMask unsure;
        LaneMask k = directionLanes(vx, vy, &unsure);
        if (anyLane(unsure & moving)) [[unlikely]]
          for (int r = 0; r < kLanes; ++r)
            if (moving[r] && unsure[r]) k[r] = directionFromAngle(vx[r], vy[r]);
        // Heights in steps against a depth in map units, as the flow has always compared them.
        const Lanes toward = k == 0 ? heightAt<-1, -1>(slot)
                           : k == 1 ? heightAt<0, -1>(slot)
                           : k == 2 ? heightAt<1, -1>(slot)
                           : k == 3 ? heightAt<1, 0>(slot)
                           : k == 4 ? heightAt<1, 1>(slot)
                           : k == 5 ? heightAt<0, 1>(slot)
                           : k == 6 ? heightAt<-1, 1>(slot)
                                    : heightAt<-1, 0>(slot);
        const LaneMask bounce = moving & (loadLanes(gBand.height + own) + g.depth < toward);
        vx = bounce ? vx * reflect : vx;
        vy = bounce ? vy * reflect : vy;
      }
      gBand.view[slot] = active ? g.depth * evap : d0;
      storeLanes(gBand.depth + (slot - 4) * kSlotFloats, gBand.view[slot - 4]);  // it leaves the window
      float newX[kLanes], newY[kLanes];
      storeLanes(newX, vx);
      storeLanes(newY, vy);
      for (int r = 0; r < kLanes; ++r) {
        if (!active[r]) continue;
        WaterCell& here = cell(xBase + slot - kSkew * (r + 1), yb + r);
        here.vx[nb] = newX[r];
        here.vy[nb] = newY[r];
      }
    }
    for (int32_t slot = lastSlot - 3; slot <= lastSlot + 4; ++slot) {
      const int32_t first = slot > lastSlot + 1 ? 2 : slot >= lastSlot - 1 ? 1 : 0;
      storeLanes(gBand.depth + slot * kSlotFloats + first, gBand.view[slot]);
    }
    for (int r = 0; r < lanesHere; ++r)
      if (flowMin[r] <= flowMax[r]) grow(gWater.box, flowMin[r], yb + r, flowMax[r], yb + r);
    // The depths back: every cell a lane could have taken from.
    for (int32_t j = 0; j < kBandRows; ++j) {
      const int32_t y = yb - 1 + j;
      if (y > rowLast || y < 0 || y > kLast) continue;
      for (int32_t c = 0; c < columns; ++c) {
        const int32_t x = xBase + c;
        if (x >= 0 && x <= kLast) cell(x, y).depth = gBand.depth[(c + kSkew * j) * kSlotFloats + j];
      }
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
