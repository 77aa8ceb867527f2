/*
 * Writes the data-chunk byte layers into a save block, reads them back, and restores a whole voxel
 * map from the old save format. Each loader first walks its chunk and checks that every count
 * fits, and then applies it to the live tables, so a chunk refused at that stage has changed
 * nothing. Between the two steps it holds pointers into the caller's data instead of copies. The
 * loadedFromSave flag is set once the chunk is accepted, even if single records were skipped, and
 * without a world neither loader does anything.
 */
#include "terrain/land_chunks.h"

#include <cstring>
#include <vector>

#include "frame/game_log.h"
#include "frame/world.h"
#include "save/world_chunk_common.h"
#include "save/chunk_bytes.h"
#include "save/save_chunks.h"
#include "terrain/data_chunk.h"
#include "terrain/voxel_map.h"

namespace {

constexpr int32_t kOldStateShift = 2;
// Each of the two tables holds one four-byte entry a block.
constexpr size_t kBlockTableBytes = 4 * VOXEL_BLOCK_COUNT;

struct LandEffectRecord {
  int32_t layer;
  uint32_t chunk;
  // Points into the chunk being loaded and is not owned, so a record must not outlive the load
  // call.
  const uint8_t* cells;
};

// The order of the reads is the stored layout: all masks, then the layers. The reader must cover a
// whole block, since the results of take are copied without a test.
void readVoxelBlock(ChunkReader& in, VoxelBlock& block) {
  for (uint64_t& mask : block.masks) mask = in.u64();
  for (auto& layer : block.layers) std::memcpy(layer, in.take(VOXEL_BLOCK_COLUMNS), VOXEL_BLOCK_COLUMNS);
}
void readFlatBlock(ChunkReader& in, FlatBlock& block) {
  std::memcpy(block.heights, in.take(VOXEL_BLOCK_COLUMNS), VOXEL_BLOCK_COLUMNS);
  for (auto& layer : block.layers) std::memcpy(layer, in.take(VOXEL_BLOCK_COLUMNS), VOXEL_BLOCK_COLUMNS);
}

}  // namespace

// Walks the chunks once to size the block and again to fill it, so both passes must select the
// same chunks. A layer with three chunks takes 4 + 3 x 1,028 = 3,088 bytes and an empty one 4. If
// the allocation fails, length is left as it was.
uint8_t* SaveLandEffectsChunk(int32_t* length) {
  size_t bytes = 0;
  for (int32_t layer = 0; layer < DATA_CHUNK_LAYERS; ++layer) {
    bytes += 4;
    for (int32_t c = 0; c < DATA_CHUNK_COUNT; ++c) bytes += DataChunkBytes(layer, c) ? LAND_EFFECT_RECORD_BYTES : 0;
  }
  uint8_t* block = AllocChunkBlock(bytes);
  if (!block) return nullptr;
  ChunkWriter out(block);
  for (int32_t layer = 0; layer < DATA_CHUNK_LAYERS; ++layer) {
    uint32_t count = 0;
    for (int32_t c = 0; c < DATA_CHUNK_COUNT; ++c) count += DataChunkBytes(layer, c) != nullptr;
    out.u32(count);
    for (int32_t c = 0; c < DATA_CHUNK_COUNT; ++c) {
      const uint8_t* cells = DataChunkBytes(layer, c);
      if (!cells) continue;
      out.u32(static_cast<uint32_t>(c));
      out.bytes(cells, DATA_CHUNK_BYTES);
    }
  }
  *length = static_cast<int32_t>(out.written());
  return block;
}

void LoadLandEffectsChunk(int32_t length, const uint8_t* data) {
  if (!G) return;
  ChunkReader in(data, length);
  // Every layer's count is checked before a cell changes: a chunk that lies about one changes
  // nothing.
  std::vector<LandEffectRecord> records;
  // Running out of data between layers is a valid end, so a chunk with fewer layers loads.
  for (int32_t layer = 0; layer < DATA_CHUNK_LAYERS && !in.atEnd(); ++layer) {
    const uint32_t count = in.u32();
    // Dividing the bytes left, rather than multiplying the count, keeps a huge count from
    // overflowing the test. Once it passes, the reads below stay within the data.
    if (!in.ok() || count > in.left() / LAND_EFFECT_RECORD_BYTES) {
      LogPrint(LOG_SAVE_LOAD_CORRUPTION,
               " LoadLandEffectsChunk: skipping damaged chunk of %d bytes: layer %d's %u chunks do not fit ", length,
               layer, count);
      return;
    }
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t chunk = in.u32();
      records.push_back(LandEffectRecord{layer, chunk, in.take(DATA_CHUNK_BYTES)});
    }
  }
  for (const LandEffectRecord& r : records) {
    // One bad index drops that record alone; the others are still restored.
    if (r.chunk >= static_cast<uint32_t>(DATA_CHUNK_COUNT)) {
      LogPrint(LOG_SAVE_LOAD_CORRUPTION, " LoadLandEffectsChunk: skipping badchunk layer %d index %u ", r.layer, r.chunk);
      continue;
    }
    DataChunkRestore(r.layer, static_cast<int32_t>(r.chunk), r.cells);
  }
  G->loadedFromSave[SAVE_LOADED_LAND_EFFECTS] = 1;
}

void LoadVoxelMapChunk(int32_t length, const uint8_t* data) {
  if (!G) return;
  ChunkReader in(data, length);
  const uint8_t* states = in.take(kBlockTableBytes);
  const uint8_t* indices = in.take(kBlockTableBytes);
  const uint32_t voxelCount = in.u32();
  // The ok test also catches tables that were cut short, because the count is read after them.
  const bool voxelsFit = in.ok() && voxelCount <= in.left() / sizeof(VoxelBlock);
  const uint8_t* voxels = voxelsFit ? in.take(voxelCount * sizeof(VoxelBlock)) : nullptr;
  const uint32_t flatCount = in.u32();
  const bool flatsFit = in.ok() && flatCount <= in.left() / sizeof(FlatBlock);
  const uint8_t* flats = flatsFit ? in.take(flatCount * sizeof(FlatBlock)) : nullptr;
  if (!voxelsFit || !flatsFit || !in.ok()) {
    LogPrint(LOG_SAVE_LOAD_CORRUPTION, " LoadVoxelMapChunk: skipping damaged chunk of %d bytes: its blocks do not fit ",
             length);
    return;
  }
  ChunkReader stateIn(states, kBlockTableBytes), indexIn(indices, kBlockTableBytes);
  for (int32_t b = 0; b < VOXEL_BLOCK_COUNT; ++b) {
    // Widened to 64 bits so that adding the shift to the largest stored value cannot overflow. A
    // stored -2 becomes 0 and a stored 0 becomes 2.
    const int64_t state = int64_t(stateIn.i32()) + kOldStateShift;
    const int32_t index = indexIn.i32();
    if (state == BLOCK_EMPTY) {
      RestoreEmptyBlock(b);
    } else if (state == BLOCK_VOXEL || state == BLOCK_FLAT) {
      const bool voxel = state == BLOCK_VOXEL;
      const uint32_t count = voxel ? voxelCount : flatCount;
      if (index < 0 || static_cast<uint32_t>(index) >= count) {
        LogPrint(LOG_SAVE_LOAD_CORRUPTION, " LoadVoxelMapChunk: skipping badblock %d: index %d of %u ", b, index, count);
        continue;
      }
      if (voxel) {
        // Blocks are found by index, not by order: voxel block 3 starts 3 x 3,072 = 9,216 bytes
        // into the list.
        ChunkReader blockIn(voxels + size_t(index) * sizeof(VoxelBlock), sizeof(VoxelBlock));
        VoxelBlock block;
        readVoxelBlock(blockIn, block);
        RestoreVoxelBlock(b, block);
      } else {
        ChunkReader blockIn(flats + size_t(index) * sizeof(FlatBlock), sizeof(FlatBlock));
        FlatBlock block;
        readFlatBlock(blockIn, block);
        RestoreFlatBlock(b, block);
      }
    } else if (state != BLOCK_ABSENT && state != BLOCK_REQUESTED) {
      // Absent and requested blocks pass without a line and are left untouched. The state is
      // logged as it was stored, before the shift.
      LogPrint(LOG_SAVE_LOAD_CORRUPTION, " LoadVoxelMapChunk: skipping badblock %d: state %lld ", b,
               static_cast<long long>(state - kOldStateShift));
    }
  }
  G->loadedFromSave[SAVE_LOADED_TERRAIN] = 1;
}
