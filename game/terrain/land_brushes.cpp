/*
 * Reshapes circles of the voxel map for the editor's brushes and a meteor's impact, and keeps the
 * stroke's bit set and the two cell lists in one shared state. A brush or crater call clips its
 * circle to the map, computes and writes each column inside it in turn, then has the visited
 * square levelled. Plain and levelling brushes and ToggleListCell share the stroke set, so a cell
 * one of them changed is closed to the others until ClearEditedCells. The crater functions neither
 * read nor mark that set.
 */
#include "terrain/land_brushes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "frame/game_log.h"
#include "frame/game_reset.h"
#include "frame/svc_render.h"
#include "render/landscape_jobs.h"
#include "qxcrt/qxcrt.h"
#include "terrain/data_chunk.h"
#include "terrain/land_adjust.h"
#include "terrain/voxel_map.h"

namespace {

// Sizes the bit set, which is indexed by EditedCellKey. That key uses a fixed row stride of 1024,
// so the map side and the stride have to stay equal.
constexpr int32_t kMapCells = VOXEL_MAP_SIDE * VOXEL_MAP_SIDE;
// The smoothing mean weighs the four edge neighbours and the centre twice, the corners once: 14.
constexpr float kSmoothWeight = 0.071428575f;

struct LandBrushState {
  uint8_t strokeCells[kMapCells / 8];  // a bit a map cell
  // Holds EditedCellKey values in the order they were added. Entries from listCount on are
  // leftovers and mean nothing.
  int32_t lists[CELL_LISTS][CELL_LIST_MAX];
  int32_t listCount[CELL_LISTS];
};
LandBrushState g_brushes;

void resetLandBrushes() { std::memset(&g_brushes, 0, sizeof g_brushes); }
GAME_RESET_HOOK(LandBrushes, resetLandBrushes);

bool onMap(int32_t x, int32_t y) { return x >= 0 && y >= 0 && x < VOXEL_MAP_SIDE && y < VOXEL_MAP_SIDE; }
bool finite(float v) { return std::isfinite(v); }

int32_t height(int32_t x, int32_t y) { return static_cast<int32_t>(GetVoxelHeight(x, y)); }

int32_t clampHeight(float h) {
  if (!(h >= LAND_BRUSH_HEIGHT_MIN)) return LAND_BRUSH_HEIGHT_MIN;  // NaN too
  if (h >= LAND_BRUSH_HEIGHT_MAX) return LAND_BRUSH_HEIGHT_MAX;
  return static_cast<int32_t>(h);
}

// The cells a circle's loops visit, clipped to the map.
struct CellSpan {
  int32_t u0, u1, v0, v1;
  bool empty() const { return u0 > u1 || v0 > v1; }
};
// The span may be a cell too wide, so callers still test each cell's distance. For x 10.5 and r 2
// it gives 8..13, and cell 13, at distance 2.5, is rejected later. Clamping before the cast keeps
// huge inputs in range, and a circle wholly off the map ends with u0 > u1 or v0 > v1, which is
// empty.
CellSpan circleSpan(float x, float y, float r) {
  auto lo = [](float v) { return static_cast<int32_t>(std::clamp(std::floor(v), -1.0f, 1024.0f)); };
  CellSpan s{lo(x - r), lo(x + r + 0.999f), lo(y - r), lo(y + r + 0.999f)};
  s.u0 = std::max(s.u0, 0);
  s.v0 = std::max(s.v0, 0);
  s.u1 = std::min(s.u1, VOXEL_MAP_SIDE - 1);
  s.v1 = std::min(s.v1, VOXEL_MAP_SIDE - 1);
  return s;
}

// The spans' square widened by one cell on each side, as the levelling's centre and half side.
void flattenAround(const CellSpan& s) {
  if (s.empty()) return;
  const int32_t cx = (s.u0 + s.u1) / 2, cy = (s.v0 + s.v1) / 2;
  // The levelling scans from centre + 1 - half to centre + half, hence the uneven terms. For u
  // 8..13 the centre is 10 and half is 4, which scans 7..14.
  const int32_t half = std::max({cx - s.u0 + 2, s.u1 + 1 - cx, cy - s.v0 + 2, s.v1 + 1 - cy});
  FlattenSpikesAround(cx, cy, half);
}

// Rounds the weighted mean up to a whole step. A centre of 12 among neighbours of 10 gives (2 x 52
// + 40) / 14 = 10.29, so 11.
float smoothMean(int32_t u, int32_t v) {
  const int32_t edges = height(u - 1, v) + height(u, v) + height(u + 1, v) + height(u, v - 1) + height(u, v + 1);
  const int32_t corners = height(u - 1, v - 1) + height(u + 1, v - 1) + height(u - 1, v + 1) + height(u + 1, v + 1);
  return std::ceil(static_cast<float>(2 * edges + corners) * kSmoothWeight);
}

// Both ends can be reached, and lo may be above hi, as it is for the noise brush with a negative
// pull.
float randomBetween(float lo, float hi) {
  return lo + (hi - lo) * static_cast<float>(qxcrt::rand() & 0x7FFF) / 32767.0f;
}

}  // namespace

// ---- the stroke's cell set -------------------------------------------------------------------------

bool IsEditedCell(int32_t x, int32_t y) {
  // Tested before the key is built, since an off-map pair would alias another cell's bit or fall
  // outside the array.
  if (!onMap(x, y)) return true;
  const int32_t key = EditedCellKey(x, y);
  // The key's upper bits pick the byte and its low three the bit: cell (5, 1) has key 1029, which
  // is byte 128, bit 5.
  return (g_brushes.strokeCells[key >> 3] >> (key & 7)) & 1;
}

int32_t MarkEditedCell(int32_t x, int32_t y) {
  if (IsEditedCell(x, y)) return 1;
  const int32_t key = EditedCellKey(x, y);
  g_brushes.strokeCells[key >> 3] = static_cast<uint8_t>(g_brushes.strokeCells[key >> 3] | (1u << (key & 7)));
  return 0;
}

void ClearEditedCells() { std::memset(g_brushes.strokeCells, 0, sizeof g_brushes.strokeCells); }

// ---- brushes ---------------------------------------------------------------------------------------

void ApplyLandBrush(float x, float y, float radius, float strength, bool setHeight, bool smooth, bool noise) {
  if (!finite(x) || !finite(y) || !finite(radius) || !finite(strength) || !(radius > 0.0f)) return;
  const CellSpan span = circleSpan(x, y, radius);
  const float r2 = radius * radius;
  // Apart from setHeight, just the sign of the strength matters; its size changes nothing.
  const float sign = strength > 0.0f ? 1.0f : strength < 0.0f ? -1.0f : 0.0f;
  for (int32_t u = span.u0; u <= span.u1; ++u)
    for (int32_t v = span.v0; v <= span.v1; ++v) {
      const float dx = x - static_cast<float>(u), dy = y - static_cast<float>(v);
      const float d2 = dx * dx + dy * dy;
      if (!(d2 < r2)) continue;
      // Depends on smooth and noise alone. If setHeight comes with either of them, the height is
      // still set but the column is not remembered.
      const bool oncePerStroke = !smooth && !noise;
      if (oncePerStroke && IsEditedCell(u, v)) continue;
      const float h = GetVoxelHeight(u, v);
      float next;
      if (setHeight) {
        next = strength;
      } else {
        // The pull falls from 1 at the centre to 0 at the rim. With radius 4, a column at distance
        // 2 has c = 0.75 and a plain raise takes 10 to floor(11.25) = 11; at d2 = 12, c is 0.25
        // and 10 stays 10. A negative c makes smoothing push the column away from the mean.
        const float c = sign * (1.0f - d2 / r2);
        if (smooth)
          next = h * (1.0f - c) + c * smoothMean(u, v);
        else if (noise)
          next = h + randomBetween(-2.0f * c, 2.0f * c) + 0.5f;
        else
          next = std::floor(h + c + 0.5f);
      }
      // The clamp lifts a column at 0 to at least 1 even where the pull is nearly nothing, so a
      // brush creates land wherever its circle reaches.
      const int32_t height = clampHeight(next);
      // A column the stroke reaches with too little pull to move it is not spent: the stroke may
      // still move it once when it comes nearer.
      if (oncePerStroke && height != static_cast<int32_t>(h)) MarkEditedCell(u, v);
      SetVoxelHeight(u, v, height);
    }
  flattenAround(span);
}

int32_t ToggleListCell(float x, float y, int32_t list, int32_t mode) {
  if (list < 0 || list >= CELL_LISTS || !finite(x) || !finite(y)) return -1;
  // Clamping first keeps the cast in range; far-off input becomes -1 or 1024, which the map test
  // then refuses.
  const int32_t cx = static_cast<int32_t>(std::floor(std::clamp(x, -1.0f, 1024.0f)));
  const int32_t cy = static_cast<int32_t>(std::floor(std::clamp(y, -1.0f, 1024.0f)));
  if (!onMap(cx, cy) || IsEditedCell(cx, cy)) return -1;
  const int32_t key = EditedCellKey(cx, cy);
  int32_t* cells = g_brushes.lists[list];
  int32_t& count = g_brushes.listCount[list];
  int32_t at = 0;
  while (at < count && cells[at] != key) ++at;
  if (at == count) {
    if (mode == 0) return -1;
    if (count >= CELL_LIST_MAX) {
      LogPrint(LOG_TERRAIN, "Cell list %d is full (%d cells): cell %d,%d not added", list, CELL_LIST_MAX, cx, cy);
      return -1;
    }
    cells[count++] = key;
    MarkEditedCell(cx, cy);
    return 1;
  }
  if (mode == 1) return -1;
  // Closes the gap and keeps the order of the rest. Removing index 1 of 5 moves three cells;
  // removing the last moves none.
  std::memmove(cells + at, cells + at + 1, static_cast<size_t>(count - at - 1) * sizeof(int32_t));
  --count;
  MarkEditedCell(cx, cy);
  return 0;
}

int32_t CellListCount(int32_t list) { return list >= 0 && list < CELL_LISTS ? g_brushes.listCount[list] : 0; }
const int32_t* CellListCells(int32_t list) { return list >= 0 && list < CELL_LISTS ? g_brushes.lists[list] : nullptr; }

// ---- the meteor's land shaping -----------------------------------------------------------------------

void CarveCrater(float x, float y, float z, float radius, float depth) {
  if (!finite(x) || !finite(y) || !finite(z) || !finite(radius) || !finite(depth) || !(radius > 0.0f)) return;
  const CellSpan span = circleSpan(x, y, radius);
  const float r2 = radius * radius;
  // z is in map units, while the voxel heights it is compared with are in steps.
  const float floorHeight = z / TERRAIN_LEVEL_HEIGHT;
  for (int32_t u = span.u0; u <= span.u1; ++u)
    for (int32_t v = span.v0; v <= span.v1; ++v) {
      const float dx = x - static_cast<float>(u), dy = y - static_cast<float>(v);
      const float d2 = dx * dx + dy * dy;
      if (!(d2 < r2)) continue;
      // A negative depth digs. With z giving 10 steps, depth -6 and radius 5, the centre's target
      // is 4 and a column at distance 3 gets 0.64 x -6 + 10 = 6.16, cut to 6.
      const float target = (1.0f - d2 / r2) * depth + floorHeight;
      if (!(GetVoxelHeight(u, v) > target)) continue;
      // A bowl below the map's floor is the floor.
      SetVoxelHeight(u, v, static_cast<int32_t>(std::trunc(std::clamp(target, 0.0f, 63.0f))));
    }
  flattenAround(span);
}

void ClearCraterArea(float x, float y, float radius, float value) {
  if (!finite(x) || !finite(y) || !finite(radius) || !finite(value) || !(radius >= 0.0f)) return;
  const int32_t big = VOXEL_MAP_SIDE;
  const auto R = static_cast<int32_t>(std::floor(std::min(radius + 0.5f, static_cast<float>(big))));
  // The centre is bounded to one map side beyond the map, so the rectangle sums below cannot
  // overflow.
  const auto cx = static_cast<int32_t>(std::floor(std::clamp(x, -1.0f * big, 2.0f * big)));
  const auto cy = static_cast<int32_t>(std::floor(std::clamp(y, -1.0f * big, 2.0f * big)));
  DataChunkFillRect(1, cx - R, cy - R, 2 * R + 1, 2 * R + 1, 0.0f);
  DataChunkFillCircle(2, cx, cy, R, value);
  RefreshLandStatsNear(static_cast<float>(cx), static_cast<float>(cy), static_cast<float>(R));
  DirtyChunksInRadius(static_cast<float>(cx), static_cast<float>(cy), static_cast<float>(2 * R + 1));
}

// ---- Matrix3 ------------------------------------------------------------------------------------------

float* Matrix3::Transform(float* destination, const float* source) const {
  // Read in full before the first write, because destination may be the same array as source.
  const float sx = source[0], sy = source[1], sz = source[2];
  destination[0] = m[0] * sx + m[1] * sy + m[2] * sz;
  destination[1] = m[3] * sx + m[4] * sy + m[5] * sz;
  destination[2] = m[6] * sx + m[7] * sy + m[8] * sz;
  return destination;
}
