#include "terrain/voxel_map.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "frame/game_log.h"
#include "frame/frame_state.h"
#include "frame/game_reset.h"
#include "frame/svc_level.h"
#include "frame/svc_multiplayer.h"
#include "render/landscape_jobs.h"
#include "render/streamed_terrain.h"
#include "qxcrt/qxcrt.h"
#include "terrain/data_chunk.h"
#include "terrain/voxel_map_changes.h"
#include "terrain/voxel_map_rows.h"

namespace {

// The block lists hold at most one block per block of the map, so they need no growing.
struct VoxelMapState {
  int32_t blockState[VOXEL_BLOCK_COUNT];  // VoxelBlockState
  int32_t blockIndex[VOXEL_BLOCK_COUNT];  // position in its list, for a voxel or flat block
  int32_t pauseCount;                     // streaming requests nothing while not 0
  VoxelBlock* voxelBlocks[VOXEL_BLOCK_COUNT];
  int32_t voxelBlockCount;
  FlatBlock* flatBlocks[VOXEL_BLOCK_COUNT];
  int32_t flatBlockCount;
  VertexAdjustmentPatch* patches;  // registered by the sculpting tools
  int32_t patchCount;
};
VoxelMapState gMap;
// Outside the state so that a reset, which clears the state, still moves it on.
uint64_t gChangeCount = 0;

bool onMap(int32_t x, int32_t y) {
  return static_cast<uint32_t>(x) < VOXEL_MAP_SIDE && static_cast<uint32_t>(y) < VOXEL_MAP_SIDE;
}
// Only for columns on the map.
int32_t blockOf(int32_t x, int32_t y) { return (y >> 4) * VOXEL_BLOCK_GRID_SIDE + (x >> 4); }
int32_t columnOf(int32_t x, int32_t y) { return (y & 15) * VOXEL_BLOCK_SIDE + (x & 15); }

// Asks streaming for the column's chunk when its block was never asked for; the chunk loads
// inside the call. Columns off the map are never asked for.
void requestBlock(int32_t x, int32_t y) {
  const int32_t block = blockOf(x, y);
  if (gMap.blockState[block] != BLOCK_ABSENT || gMap.pauseCount != 0) return;
  gMap.blockState[block] = BLOCK_REQUESTED;
  ++gChangeCount;
  StreamedTerrain::LoadChunk(x, y);
}

VoxelBlock* voxelBlockAt(int32_t block) { return gMap.voxelBlocks[gMap.blockIndex[block]]; }
FlatBlock* flatBlockAt(int32_t block) { return gMap.flatBlocks[gMap.blockIndex[block]]; }

// A developer's trace of every read that reaches a voxel block. The log is flushed every frame and
// sculpted land is read many times a frame, so outside developer mode it would grow without end.
void traceVoxelRead(int32_t x, int32_t y) {
  if (DevSwitches.developerMode != 0) LogPrint(LOG_TERRAIN, "x and y %d %d", x, y);
}

// The column's height without a request; traces every read that reaches a voxel block.
uint32_t storedHeight(int32_t x, int32_t y) {
  const int32_t block = blockOf(x, y);
  switch (gMap.blockState[block]) {
    case BLOCK_FLAT:
      return flatBlockAt(block)->heights[columnOf(x, y)];
    case BLOCK_VOXEL:
      traceVoxelRead(x, y);
      return ColumnMaskHeight(voxelBlockAt(block)->masks[columnOf(x, y)]);
    default:
      return 0;
  }
}

uint32_t readHeight(int32_t x, int32_t y) {
  if (!onMap(x, y)) return 0;
  requestBlock(x, y);
  return storedHeight(x, y);
}

float occupancyAt(int32_t x, int32_t y, int32_t level) {
  if (!onMap(x, y)) return 0.0f;
  requestBlock(x, y);
  const int32_t block = blockOf(x, y);
  switch (gMap.blockState[block]) {
    case BLOCK_FLAT:
      return static_cast<int64_t>(flatBlockAt(block)->heights[columnOf(x, y)]) >= level ? 1.0f : 0.0f;
    case BLOCK_VOXEL: {
      traceVoxelRead(x, y);
      if (level < 1 || level > 64) return 0.0f;
      return (voxelBlockAt(block)->masks[columnOf(x, y)] >> (level - 1)) & 1u ? 1.0f : 0.0f;
    }
    default:
      return 0.0f;
  }
}

// A new flat block of zeros for the block, appended to its list; null when no memory is left.
FlatBlock* makeFlatBlock(int32_t block) {
  auto* flat = static_cast<FlatBlock*>(qxcrt::malloc(sizeof(FlatBlock)));
  if (!flat) return nullptr;
  std::memset(flat, 0, sizeof(FlatBlock));
  gMap.blockIndex[block] = gMap.flatBlockCount;
  gMap.flatBlocks[gMap.flatBlockCount++] = flat;
  gMap.blockState[block] = BLOCK_FLAT;
  ++gChangeCount;
  return flat;
}

bool refused(const char* writer, int32_t x, int32_t y, int32_t height) {
  if (!onMap(x, y)) {
    LogPrint(LOG_TERRAIN, "Error in %s at %i %i : column off the map", writer, x, y);
    return true;
  }
  if (height < 0 || height > VOXEL_HEIGHT_MAX) {
    LogPrint(LOG_TERRAIN, "Error in %s at %i %i : height %i out of range (0 to %i)", writer, x, y, height,
             VOXEL_HEIGHT_MAX);
    return true;
  }
  return false;
}

// Writes the column (the caller has checked it and the height): the sea layer follows the new
// height, a flat block takes it as it stands, a voxel block only gains solid voxels, and a block
// without data becomes a flat one. False (reported) when no block could be made.
bool writeColumnHeight(int32_t x, int32_t y, int32_t height, bool request) {
  if (request) {
    requestBlock(x, y);
  } else {
    // Pausing keeps the request from happening while the block is looked at.
    ++gMap.pauseCount;
    requestBlock(x, y);
    --gMap.pauseCount;
  }
  const int32_t block = blockOf(x, y);
  const int32_t state = gMap.blockState[block];
  // The block is made before anything is written, so a failure changes nothing.
  if (state != BLOCK_FLAT && state != BLOCK_VOXEL && !makeFlatBlock(block)) {
    LogPrint(LOG_TERRAIN, "Error when writing column height at %i %i : no memory for a block", x, y);
    return false;
  }
  uint32_t stands = static_cast<uint32_t>(height);
  ++gChangeCount;
  if (gMap.blockState[block] == BLOCK_FLAT) {
    flatBlockAt(block)->heights[columnOf(x, y)] = static_cast<uint8_t>(height);
  } else {
    uint64_t& mask = voxelBlockAt(block)->masks[columnOf(x, y)];
    mask |= height >= 64 ? ~uint64_t{0} : (uint64_t{1} << height) - 1;
    stands = ColumnMaskHeight(mask);
  }
  // The sea follows the height the column keeps, which on a voxel block may be above the one
  // written.
  if (stands > TERRAIN_WATER_LEVEL)
    DataChunkClear(LAYER_SEA, x, y);
  else
    DataChunkSet(LAYER_SEA, x, y, 1.0f);
  return true;
}

enum class Told { Around, Chunk };

// The common road of the comparing writers: nothing when the height stays, else the write, then
// whether it changed the height (a voxel block keeps a column that a lower write reaches).
bool writeIfChanged(const char* writer, int32_t x, int32_t y, int32_t height, Told told, bool send) {
  if (refused(writer, x, y, height)) return false;
  const auto before = static_cast<int32_t>(readHeight(x, y));
  if (before == height || !writeColumnHeight(x, y, height, true)) return false;
  const auto after = static_cast<int32_t>(storedHeight(x, y));
  if (after == before) return false;
  if (told == Told::Around)
    DirtyChunksAround(x, y);
  else
    DirtyChunk(x, y);
  MarkPlotGridDirty(x, y);
  if (send) SendLandUpdateEvent(x, y, before, after);
  return true;
}

// Walks the plateau of equal height around (x, y), failing on a lower (pit) or higher (peak)
// neighbour on the map or once it holds more than limit + 1 columns. Iterative, so a large limit
// costs memory in proportion to the plateau rather than stack.
bool isSmallRegion(int32_t x, int32_t y, int32_t limit, bool pit) {
  if (!onMap(x, y)) return false;
  using Keys = std::vector<int32_t, qxcrt::Allocator<int32_t>>;
  Keys visited{y * VOXEL_MAP_SIDE + x};
  Keys pending{y * VOXEL_MAP_SIDE + x};
  // Small plateaus are searched in the list; a large one gets a bit a column of the map.
  constexpr size_t kListedKeys = 64;
  std::vector<uint64_t, qxcrt::Allocator<uint64_t>> bits;
  const auto h0 = static_cast<int32_t>(std::floor(GetVoxelHeight(x, y)));
  int64_t counter = 0;
  const auto seen = [&visited, &bits](int32_t key) {
    if (!bits.empty()) return ((bits[key >> 6] >> (key & 63)) & 1u) != 0;
    for (int32_t k : visited)
      if (k == key) return true;
    return false;
  };
  const auto visit = [&visited, &bits, &pending](int32_t key) {
    pending.push_back(key);
    if (!bits.empty()) {
      bits[key >> 6] |= uint64_t{1} << (key & 63);
      return;
    }
    visited.push_back(key);
    if (visited.size() <= kListedKeys) return;
    bits.assign(VOXEL_MAP_SIDE * VOXEL_MAP_SIDE / 64, 0);
    for (int32_t k : visited) bits[k >> 6] |= uint64_t{1} << (k & 63);
  };
  while (!pending.empty()) {
    const int32_t key = pending.back();
    pending.pop_back();
    const int32_t cx = key % VOXEL_MAP_SIDE, cy = key / VOXEL_MAP_SIDE;
    for (int32_t nx = cx - 1; nx <= cx + 1; ++nx)
      for (int32_t ny = cy - 1; ny <= cy + 1; ++ny) {
        if (!onMap(nx, ny)) continue;
        const int32_t nkey = ny * VOXEL_MAP_SIDE + nx;
        if (seen(nkey)) continue;
        const auto h = static_cast<int32_t>(std::floor(GetVoxelHeight(nx, ny)));
        if (pit ? h < h0 : h > h0) return false;
        if (h == h0) {
          ++counter;
          visit(nkey);
        }
        if (counter > limit) return false;
      }
  }
  return true;
}

bool layerOk(int32_t layer) { return static_cast<uint32_t>(layer) < VOXEL_LAYER_COUNT; }

// A region of whole blocks on the map; reported otherwise.
bool regionOk(const char* what, int32_t layer, int32_t x0, int32_t y0, int32_t w, int32_t h) {
  const bool aligned = x0 % VOXEL_BLOCK_SIDE == 0 && y0 % VOXEL_BLOCK_SIDE == 0 && w % VOXEL_BLOCK_SIDE == 0 &&
                       h % VOXEL_BLOCK_SIDE == 0;
  if (layerOk(layer) && aligned && w >= 0 && h >= 0) return true;
  LogPrint(LOG_TERRAIN, "Error in %s : layer %i region %i %i %i x %i is not whole blocks of a layer", what, layer, x0,
           y0, w, h);
  return false;
}

// The byte layer of a block holding data, else null; traces a voxel block as every read does.
uint8_t* layerOfBlock(int32_t layer, int32_t block, int32_t x, int32_t y) {
  switch (gMap.blockState[block]) {
    case BLOCK_FLAT:
      return flatBlockAt(block)->layers[layer];
    case BLOCK_VOXEL:
      traceVoxelRead(x, y);
      return voxelBlockAt(block)->layers[layer];
    default:
      return nullptr;
  }
}

template <typename Copy>
void forRegionBlocks(int32_t layer, int32_t x0, int32_t y0, int32_t w, int32_t h, Copy copy) {
  for (int64_t by = y0; by < int64_t{y0} + h; by += VOXEL_BLOCK_SIDE)
    for (int64_t bx = x0; bx < int64_t{x0} + w; bx += VOXEL_BLOCK_SIDE) {
      const auto x = static_cast<int32_t>(bx), y = static_cast<int32_t>(by);
      if (!onMap(x, y)) continue;
      uint8_t* bytes = layerOfBlock(layer, blockOf(x, y), x, y);
      if (bytes) copy(bytes, static_cast<int32_t>(bx - x0), static_cast<int32_t>(by - y0));
    }
}

// The newest registered patch (largest stamp; on a tie the first) that has moved the vertex, with
// the vertex's entry; null when none has. A stamp of 0 never counts.
const VertexAdjustmentPatch* newestMover(int32_t x, int32_t y, int32_t* entryOut) {
  const VertexAdjustmentPatch* newest = nullptr;
  float best = 0.0f;
  for (int32_t i = 0; i < gMap.patchCount; ++i) {
    const VertexAdjustmentPatch& p = gMap.patches[i];
    if (!(p.m_stamp > best) || p.m_inactive) continue;
    const int32_t entry = VertexPatchEntry(p, x, y);
    if (entry < 0 || p.m_hDiffApplied[entry] == VERTEX_NOT_ADJUSTED) continue;
    newest = &p;
    *entryOut = entry;
    best = p.m_stamp;
  }
  return newest;
}

void releaseBlocks() {
  for (int32_t i = 0; i < gMap.voxelBlockCount; ++i) qxcrt::free(gMap.voxelBlocks[i]);
  for (int32_t i = 0; i < gMap.flatBlockCount; ++i) qxcrt::free(gMap.flatBlocks[i]);
  std::memset(gMap.blockState, 0, sizeof gMap.blockState);
  std::memset(gMap.blockIndex, 0, sizeof gMap.blockIndex);
  std::memset(gMap.voxelBlocks, 0, sizeof gMap.voxelBlocks);
  std::memset(gMap.flatBlocks, 0, sizeof gMap.flatBlocks);
  gMap.voxelBlockCount = 0;
  gMap.flatBlockCount = 0;
  ++gChangeCount;
}

void resetMapState() {
  releaseBlocks();
  gMap.pauseCount = 0;
  gMap.patches = nullptr;
  gMap.patchCount = 0;
}

// The block may take restored data: on the map and holding none yet.
bool restorable(int32_t block, const char* kind) {
  if (static_cast<uint32_t>(block) < VOXEL_BLOCK_COUNT && gMap.blockState[block] != BLOCK_FLAT &&
      gMap.blockState[block] != BLOCK_VOXEL)
    return true;
  LogPrint(LOG_TERRAIN, "Error when restoring %s block %i : off the map or already holding data", kind, block);
  return false;
}

}  // namespace

GAME_RESET_HOOK(VoxelMap, resetMapState);

uint32_t ColumnMaskHeight(uint64_t mask) { return mask == 0 ? 0 : (64u - static_cast<uint32_t>(__builtin_clzll(mask))) & 63u; }

float GetVoxelHeight(int32_t x, int32_t y) { return static_cast<float>(readHeight(x, y)); }

void ReadHeights(float* out, int32_t stride, int32_t x0, int32_t y0, int32_t w, int32_t h) {
  for (int32_t row = 0; row < h; ++row)
    for (int32_t column = 0; column < w; ++column)
      out[static_cast<int64_t>(row) * stride + column] = GetVoxelHeight(x0 + column, y0 + row);
}

void ReadHeightRow(float* out, int32_t x0, int32_t x1, int32_t y) {
  for (int64_t x = x0; x <= x1;) {
    if (!onMap(static_cast<int32_t>(x), y)) {
      *out++ = 0.0f;
      ++x;
      continue;
    }
    // A block at a time: after its first column's request the others' would change nothing.
    const auto c = static_cast<int32_t>(x);
    const int32_t last = std::min(x1, c | (VOXEL_BLOCK_SIDE - 1));
    requestBlock(c, y);
    const int32_t block = blockOf(c, y);
    if (gMap.blockState[block] == BLOCK_FLAT) {
      const uint8_t* heights = flatBlockAt(block)->heights + columnOf(c, y);
      for (int32_t i = 0; i <= last - c; ++i) *out++ = static_cast<float>(heights[i]);
    } else {
      for (int32_t i = c; i <= last; ++i) *out++ = static_cast<float>(storedHeight(i, y));
    }
    x = int64_t{last} + 1;
  }
}

void ReadOccupancy(float* out, int32_t stride, int32_t x0, int32_t y0, int32_t w, int32_t h, int32_t level) {
  for (int32_t row = 0; row < h; ++row)
    for (int32_t column = 0; column < w; ++column)
      out[static_cast<int64_t>(row) * stride + column] = occupancyAt(x0 + column, y0 + row, level);
}

void ReadPatchedOccupancy(float* out, int32_t stride, int32_t x0, int32_t y0, int32_t w, int32_t h, int32_t level,
                          float* fadeOut) {
  ReadOccupancy(out, stride, x0, y0, w, h, level);
  if (level < 0 || level > 63) return;  // no patch moves land at such a level
  for (int32_t i = 0; i < gMap.patchCount; ++i) {
    const VertexAdjustmentPatch& p = gMap.patches[i];
    if (p.m_inactive || !((p.m_layerMask >> level) & 1u)) continue;
    for (int32_t row = 0; row < h; ++row)
      for (int32_t column = 0; column < w; ++column) {
        const int32_t entry = VertexPatchEntry(p, x0 + column, y0 + row);
        if (entry < 0 || p.m_hDiffApplied[entry] == VERTEX_NOT_ADJUSTED) continue;
        const float original = p.m_originalHeight[entry];
        if (p.m_raise ? !(original < static_cast<float>(level)) : !(original >= static_cast<float>(level))) continue;
        const float v = p.m_fracRangeApplied[entry] + (p.m_raise ? 0.0f : 1.0f);
        const float f = v - std::floor(v);
        const int64_t at = static_cast<int64_t>(row) * stride + column;
        out[at] = v;
        fadeOut[at] = f > 0.5f ? 2.0f * (1.01f - f) : 2.0f * (f + 0.01f);
      }
  }
}

bool TryGetPatchedHeight(int32_t x, int32_t y, float* out, int32_t) {
  int32_t entry = -1;
  const VertexAdjustmentPatch* p = newestMover(x, y, &entry);
  if (p) *out = p->m_originalHeight[entry] + p->m_hDiffApplied[entry];
  return p != nullptr;
}

bool TryGetPatchedTarget(int32_t x, int32_t y, float* out) {
  int32_t entry = -1;
  const VertexAdjustmentPatch* p = newestMover(x, y, &entry);
  if (!p) return false;
  // The target is held at the original height while the land still moves the other way.
  const float original = p->m_originalHeight[entry];
  *out = p->m_lastFrameMaxDiff >= 0.0f ? std::fmax(p->m_targetHeight, original) : std::fmin(p->m_targetHeight, original);
  return true;
}

bool TryGetPatchOriginalHeight(int32_t x, int32_t y, float* out) {
  constexpr float kNone = -999999.0f;
  float best = kNone;
  for (const VertexAdjustmentPatch& p : gVertexAdjustmentPatches) {
    if (p.m_inactive) continue;
    const int32_t entry = VertexPatchEntry(p, x, y);
    if (entry < 0 || p.m_hDiffApplied[entry] == VERTEX_NOT_ADJUSTED) continue;
    const float stamp = p.m_hDiffApplied[entry] != 0.0f ? p.m_stamp : 0.0f;
    if (!(stamp > best)) continue;
    *out = p.m_originalHeight[entry];
    best = stamp;
  }
  return best != kNone;
}

float GetVoxelHeightPatched(int32_t x, int32_t y) {
  float h = 0.0f;
  return TryGetPatchedHeight(x, y, &h, -1) ? h : GetVoxelHeight(x, y);
}

float GetVoxelTargetHeight(int32_t x, int32_t y) {
  float h = 0.0f;
  return TryGetPatchedTarget(x, y, &h) ? h : GetVoxelHeight(x, y);
}

bool IsVoxelBlockLoaded(int32_t x, int32_t y) {
  if (!onMap(x, y)) return false;
  const int32_t state = gMap.blockState[blockOf(x, y)];
  return state == BLOCK_EMPTY || state == BLOCK_VOXEL || state == BLOCK_FLAT;
}

uint8_t* GetBlockLayers(int32_t x, int32_t y) {
  if (!onMap(x, y)) return nullptr;
  return layerOfBlock(0, blockOf(x, y), x, y);
}

uint8_t* GetVoxelLayerPtr(int32_t layer, int32_t x, int32_t y) {
  if (!layerOk(layer) || !onMap(x, y)) return nullptr;
  uint8_t* bytes = layerOfBlock(layer, blockOf(x, y), x, y);
  return bytes ? bytes + columnOf(x, y) : nullptr;
}

uint8_t GetVoxelLayerValue(int32_t layer, int32_t x, int32_t y) {
  const uint8_t* byte = GetVoxelLayerPtr(layer, x, y);
  return byte ? *byte : 0;
}

void SetVoxelLayerValue(int32_t layer, int32_t x, int32_t y, uint8_t value) {
  if (uint8_t* byte = GetVoxelLayerPtr(layer, x, y)) *byte = value;
}

bool IsGemAtLevel(int32_t x, int32_t y, int32_t level) {
  if (!onMap(x, y)) return false;
  const int32_t gem = GetVoxelLayerValue(VOXEL_GEM, x, y);
  return level <= gem && int64_t{gem} <= int64_t{level} + 2 && DataChunkGet(LAYER_GEMS, x, y) != 0.0f;
}

bool IsSmallPit(int32_t x, int32_t y, int32_t limit) { return isSmallRegion(x, y, limit, true); }
bool IsSmallPeak(int32_t x, int32_t y, int32_t limit) { return isSmallRegion(x, y, limit, false); }

bool SetVoxelHeight(int32_t x, int32_t y, int32_t height) {
  return writeIfChanged("SetVoxelHeight", x, y, height, Told::Around, true);
}

bool SetColumnHeight(int32_t x, int32_t y, int32_t height) {
  return writeIfChanged("SetColumnHeight", x, y, height, Told::Chunk, true);
}

bool ApplyRemoteColumnHeight(int32_t x, int32_t y, int32_t height) {
  return writeIfChanged("ApplyRemoteColumnHeight", x, y, height, Told::Chunk, false);
}

bool SetStreamedColumnHeight(int32_t x, int32_t y, int32_t height) {
  if (refused("SetStreamedColumnHeight", x, y, height) || !writeColumnHeight(x, y, height, false)) return false;
  DirtyChunk(x, y);
  MarkPlotGridDirty(x, y);
  return true;
}

void WriteVoxelLayerRegion(int32_t layer, int32_t x0, int32_t y0, const uint8_t* src, int32_t w, int32_t h) {
  if (!src || !regionOk("WriteVoxelLayerRegion", layer, x0, y0, w, h)) return;
  forRegionBlocks(layer, x0, y0, w, h, [src, w](uint8_t* bytes, int32_t column, int32_t row) {
    for (int32_t j = 0; j < VOXEL_BLOCK_SIDE; ++j)
      std::memcpy(bytes + j * VOXEL_BLOCK_SIDE, src + (static_cast<int64_t>(row) + j) * w + column, VOXEL_BLOCK_SIDE);
  });
}

void ClearVoxelLayerRegion(int32_t layer, int32_t x0, int32_t y0, int32_t w, int32_t h) {
  if (!regionOk("ClearVoxelLayerRegion", layer, x0, y0, w, h)) return;
  forRegionBlocks(layer, x0, y0, w, h,
                  [](uint8_t* bytes, int32_t, int32_t) { std::memset(bytes, 0, VOXEL_BLOCK_COLUMNS); });
}

void PauseTerrainStreaming() { ++gMap.pauseCount; }
void ResumeTerrainStreaming() { --gMap.pauseCount; }

void MarkBlockEmpty(int32_t x, int32_t y) {
  if (!onMap(x, y)) return;
  requestBlock(x, y);
  int32_t& state = gMap.blockState[blockOf(x, y)];
  if (state == BLOCK_REQUESTED) {
    state = BLOCK_EMPTY;
    ++gChangeCount;
  }
}

void SetAdjustmentPatches(VertexAdjustmentPatch* patches, int32_t count) {
  gMap.patches = patches;
  gMap.patchCount = patches && count > 0 ? count : 0;
}

void ResetVoxelMap() { releaseBlocks(); }

uint64_t VoxelMapChangeCount() { return gChangeCount; }

bool VoxelRegionReadsQuietly(int32_t x0, int32_t y0, int32_t w, int32_t h) {
  const int64_t xa = std::max<int64_t>(x0, 0), ya = std::max<int64_t>(y0, 0);
  const int64_t xb = std::min<int64_t>(int64_t{x0} + w, VOXEL_MAP_SIDE) - 1;
  const int64_t yb = std::min<int64_t>(int64_t{y0} + h, VOXEL_MAP_SIDE) - 1;
  for (int64_t by = ya >> 4; by <= yb >> 4 && ya <= yb; ++by)
    for (int64_t bx = xa >> 4; bx <= xb >> 4 && xa <= xb; ++bx) {
      const int32_t state = gMap.blockState[by * VOXEL_BLOCK_GRID_SIDE + bx];
      if (state != BLOCK_FLAT && state != BLOCK_EMPTY) return false;
    }
  return true;
}

int32_t GetVoxelBlockState(int32_t block) {
  return static_cast<uint32_t>(block) < VOXEL_BLOCK_COUNT ? gMap.blockState[block] : BLOCK_ABSENT;
}

const VoxelBlock* GetVoxelBlockData(int32_t block) {
  return GetVoxelBlockState(block) == BLOCK_VOXEL ? voxelBlockAt(block) : nullptr;
}

const FlatBlock* GetFlatBlockData(int32_t block) {
  return GetVoxelBlockState(block) == BLOCK_FLAT ? flatBlockAt(block) : nullptr;
}

bool RestoreVoxelBlock(int32_t block, const VoxelBlock& data) {
  if (!restorable(block, "voxel")) return false;
  auto* voxel = static_cast<VoxelBlock*>(qxcrt::malloc(sizeof(VoxelBlock)));
  if (!voxel) {
    LogPrint(LOG_TERRAIN, "Error when restoring voxel block %i : no memory for the block", block);
    return false;
  }
  std::memcpy(voxel, &data, sizeof(VoxelBlock));
  gMap.blockIndex[block] = gMap.voxelBlockCount;
  gMap.voxelBlocks[gMap.voxelBlockCount++] = voxel;
  gMap.blockState[block] = BLOCK_VOXEL;
  ++gChangeCount;
  return true;
}

bool RestoreEmptyBlock(int32_t block) {
  if (!restorable(block, "empty")) return false;
  gMap.blockState[block] = BLOCK_EMPTY;
  ++gChangeCount;
  return true;
}

bool RestoreFlatBlock(int32_t block, const FlatBlock& data) {
  if (!restorable(block, "flat")) return false;
  FlatBlock* flat = makeFlatBlock(block);
  if (!flat) {
    LogPrint(LOG_TERRAIN, "Error when restoring flat block %i : no memory for the block", block);
    return false;
  }
  std::memcpy(flat, &data, sizeof(FlatBlock));
  return true;
}
