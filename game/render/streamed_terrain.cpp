/*
 * Streams a level's map in chunk by chunk and keeps the player's height changes as one difference
 * code per slot. SetFolder comes first, since LoadChunk and the file functions do nothing useful
 * without a folder. LoadChunk then builds a chunk from its files plus the slot's code, while
 * SaveState has CompressChunk make that code anew from the map and packs the codes, which
 * LoadState later puts back. All of them share gStream, including its work buffers, so a function
 * that fills a buffer must be done with it before calling another that uses the same one.
 */
#include "render/streamed_terrain.h"

#include <cstdio>
#include <cstring>

#include "frame/file_utils.h"
#include "frame/game_log.h"
#include "frame/game_reset.h"
#include "frame/seam_recorder.h"
#include "frame/world.h"
#include "level/level_content.h"
#include "population/nav_map.h"
#include "qxcrt/qxcrt.h"
#include "render/terrain_chunk_codec.h"
#include "save/save_file.h"
#include "terrain/data_chunk.h"
#include "terrain/voxel_map.h"

namespace {

// "stream/" takes 7 characters, the name up to 128, then '/' and NUL, 137 in all, so the 138 here
// always hold a full folder.
constexpr int32_t kFolderChars = 8 + STREAMED_LEVEL_NAME_MAX + 2;  // "stream/", the name, '/', NUL
// The longest file name, such as "plotrot_0705", has 12 characters, so 16 more than the folder is
// enough.
constexpr int32_t kPathChars = kFolderChars + 16;
constexpr int32_t kMapSide = 1024;
constexpr int32_t kSceneryMargin = 5;  // scenery and navigation reach this far past the chunk
// Code 128 gives a blight of 0, code 200 gives 72/127 or about 0.57, and code 255 gives 1.
constexpr float kBlightPerGemCode = 0.007874016f;  // 1/127: codes 128..255 carry blight
// Code 31 gives about 0.49 and code 62 about 0.98. Codes 0 and 63 to 127 carry neither gems nor
// blight.
constexpr float kGemPerGemCode = 0.015873017f;     // 1/63: codes 1..62 carry gems
constexpr uint8_t kGemBlightCodes = 128;
constexpr uint8_t kGemCodeMax = 62;
constexpr int32_t kLoadedTerrainFlag = 0;  // the world's restored-from-save flag of the terrain

// The index is the file layer and the text is part of the file name, so neither can change without
// losing the shipped files. File layer n above 0 goes to byte layer n - 1 of the voxel map.
const char* const kLayerNames[STREAMED_LAYER_COUNT] = {"terrain", "tree", "rock", "gem", "plotrot"};

// Working buffers live here, not on the application's small stack.
struct StreamedTerrainState {
  char folder[kFolderChars];
  bool hasFolder;
  uint8_t loaded[STREAMED_SLOTS];
  uint32_t flags[STREAMED_SLOTS];
  // Owned copies from qxcrt::malloc. A null pointer goes with a diffSize of 0; setDiff keeps the
  // two in step.
  uint8_t* diff[STREAMED_SLOTS];
  int32_t diffSize[STREAMED_SLOTS];
  uint8_t file[TERRAIN_FILE_MAX + 8];  // a little past the largest file, so a longer one shows
  uint8_t values[TERRAIN_CHUNK_CELLS];
  uint8_t current[TERRAIN_CHUNK_CELLS];
  // Wider than a byte because adding a saved difference can take a height outside 0 to 255.
  // LoadChunk, CompressChunk and LoadState all overwrite it.
  int32_t heights[TERRAIN_CHUNK_CELLS];
  uint8_t code[TERRAIN_DIFF_MAX + 8];  // the log of a failed check shows 8 bytes past the code
  char writeFault[kPathChars + 64];    // why the last chunk file was not written
};
StreamedTerrainState gStream;

void resetStreamedTerrain() {
  // The codes are freed before the memset, which would otherwise wipe the last pointers to them.
  for (uint8_t*& d : gStream.diff) qxcrt::free(d);
  std::memset(&gStream, 0, sizeof gStream);
}

bool onMap(int32_t x, int32_t y) {
  // The unsigned cast covers both ends with one comparison: -1 turns into 4294967295 and fails
  // like 1024 does.
  return static_cast<uint32_t>(x) < static_cast<uint32_t>(kMapSide) &&
         static_cast<uint32_t>(y) < static_cast<uint32_t>(kMapSide);
}
// Column 300, row 700 lies in chunk column 2, chunk row 5, so the slot is 2 + 5 * 8 = 42.
// Coordinates must have passed onMap: division rounds towards zero, so -1 would land in chunk 0.
int32_t slotOf(int32_t x, int32_t y) {
  return x / TERRAIN_CHUNK_SIDE + (y / TERRAIN_CHUNK_SIDE) * STREAMED_SLOT_GRID_SIDE;
}
// With no world yet, the answer is story mode, so saved differences apply and scenery is placed
// once.
bool storyMode() { return !G || G->gameMode == 0; }

// For column 300, row 700 and layer 0 the file name is "terrain_0205". snprintf returns the length
// it needed, so a path that would be cut off gives false and is not opened.
bool chunkPath(char* path, int32_t x, int32_t y, int32_t layer) {
  const int n = std::snprintf(path, kPathChars, "%s%s_%02X%02X", gStream.folder, kLayerNames[layer],
                              x / TERRAIN_CHUNK_SIDE, y / TERRAIN_CHUNK_SIDE);
  return n > 0 && n < kPathChars;
}

// Replaces the slot's code with a copy of its own, so the caller keeps its buffer. The old code is
// freed before the copy, so the argument must not be the slot's present code. A size of 0 or less
// just clears the slot, and a failed allocation also leaves it empty.
void setDiff(int32_t slot, const uint8_t* code, int32_t size) {
  qxcrt::free(gStream.diff[slot]);
  gStream.diff[slot] = nullptr;
  gStream.diffSize[slot] = 0;
  if (size <= 0) return;
  auto* copy = static_cast<uint8_t*>(qxcrt::malloc(static_cast<size_t>(size)));
  if (!copy) {
    LogPrint(LOG_SAVE_LOAD, "StreamedTerrain: no memory for the %i bytes of slot %i", size, slot);
    return;
  }
  std::memcpy(copy, code, static_cast<size_t>(size));
  gStream.diff[slot] = copy;
  gStream.diffSize[slot] = size;
}

// The file's bytes into gStream.file; the count read, or -1 when there is no file.
int64_t readWholeFile(const char* path) {
  qxcrt::FILE* file = qxcrt::fopen(path, "rb");
  if (!file) return -1;
  size_t got = 0;
  // A short read does not end the loop; a read of 0 bytes or a full buffer does. As the buffer is
  // 8 bytes larger than TERRAIN_FILE_MAX, an overlong file returns a count above that limit, which
  // the decoder receives.
  while (got < sizeof gStream.file) {
    const size_t n = qxcrt::fread(gStream.file + got, 1, sizeof gStream.file - got, file);
    if (n == 0) break;
    got += n;
  }
  qxcrt::fclose(file);
  return static_cast<int64_t>(got);
}

// Lowest byte first, whatever the machine's own order: 0x01020304 is stored as 04 03 02 01. get32
// is the inverse, and the saved payload depends on the pair agreeing.
void put32(uint8_t* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t get32(const uint8_t* in) {
  return uint32_t{in[0]} | uint32_t{in[1]} << 8 | uint32_t{in[2]} << 16 | uint32_t{in[3]} << 24;
}

// The lines that let a failed check be taken apart from the log alone.
void logFailedCheck(int32_t slot, const uint8_t* shipped, size_t size) {
  // A difference of two bytes runs from -255 to 255, so a cell takes at most 5 characters, as in "
  // -255", and 16 cells plus the NUL fit exactly.
  char line[16 * 5 + 1];
  for (int32_t row = 0; row < TERRAIN_CHUNK_CELLS; row += 16) {
    int at = 0;
    for (int32_t i = row; i < row + 16; ++i)
      at += std::snprintf(line + at, sizeof line - at, " %3i",
                          static_cast<int>(gStream.current[i]) - static_cast<int>(shipped[i]));
    LogPrint(LOG_SAVE_LOAD, "DIFF [0x%04x] > %s", row, line);
  }
  LogPrint(LOG_SAVE_LOAD, "StreamedTerrain ENCODED:");
  for (size_t row = 0; row < size; row += 8) {
    int at = 0;
    for (size_t i = row; i < row + 8 && i < size; ++i)
      at += std::snprintf(line + at, sizeof line - at, " %3X", gStream.code[i]);
    LogPrint(LOG_SAVE_LOAD, "ENCODED [0x%04x] > %s", static_cast<int>(row), line);
  }
  LogPrint(LOG_SAVE_LOAD, "END");
  // CompressChunk zeroes the buffer before encoding, so a non-zero byte here means that the
  // encoder wrote past the size it returned.
  const uint8_t* p = gStream.code + size;
  LogPrint(LOG_SAVE_LOAD, "POST ENCODED > %2x %2x %2x %2x %2x %2x %2x %2x", p[0], p[1], p[2], p[3], p[4], p[5], p[6],
           p[7]);
  LogPrint(LOG_SAVE_LOAD, "FATAL WAIT .");
  (void)slot;
}

}  // namespace

GAME_RESET_HOOK(StreamedTerrain, resetStreamedTerrain);

namespace StreamedTerrain {

void SetFolder(const char* levelName) {
  gStream.hasFolder = false;
  gStream.folder[0] = '\0';
  char name[STREAMED_LEVEL_NAME_MAX + 1] = {};
  size_t n = 0;
  // The array is zeroed and one longer than the limit, so the name stays terminated even when cut
  // at 128 characters.
  for (; levelName && levelName[n] && levelName[n] != '/' && n < STREAMED_LEVEL_NAME_MAX; ++n) name[n] = levelName[n];
  if (!levelName || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0 || std::strchr(name, '\\')) {
    LogPrint(LOG_SAVE_LOAD, "StreamedTerrain: the level name \"%s\" names no stream folder", name);
  } else {
    std::snprintf(gStream.folder, sizeof gStream.folder, "stream/%s/", name);
    gStream.hasFolder = true;
  }
  // With the slots marked loaded, LoadChunk returns early and leaves the restored map as it is.
  // This part runs for a refused name too. Flags and difference codes are not touched here in
  // either case.
  if (G && G->loadedFromSave[kLoadedTerrainFlag] && G->gameMode == 0) {
    std::memset(gStream.loaded, 1, sizeof gStream.loaded);
  } else {
    ResetVoxelMap();
    std::memset(gStream.loaded, 0, sizeof gStream.loaded);
  }
}

const char* GetFolder() {
  SeamNote("StreamedTerrain::GetFolder");
  return gStream.hasFolder ? gStream.folder : nullptr;
}

// Checks the request, reads the file into gStream.file and decodes it into a new buffer. The
// shared file buffer is free for reuse once this returns.
uint8_t* ReadChunkFile(int32_t x, int32_t y, int32_t layer) {
  char path[kPathChars];
  if (!gStream.hasFolder || !onMap(x, y) || layer < 0 || layer >= STREAMED_LAYER_COUNT || !chunkPath(path, x, y, layer))
    return nullptr;
  const int64_t size = readWholeFile(path);
  if (size < 0) return nullptr;
  auto* values = static_cast<uint8_t*>(qxcrt::malloc(TERRAIN_CHUNK_CELLS));
  if (!values) {
    LogPrint(LOG_SAVE_LOAD, "StreamedTerrain: no memory to read %s", path);
    return nullptr;
  }
  const ChunkFileStatus status = DecodeTerrainChunkFile(gStream.file, static_cast<size_t>(size), values);
  if (status == CHUNK_FILE_SHORT_RAW) {
    qxcrt::printf("Error reading from raw stream, got %i bytes of expected %i\n", static_cast<int>(size - 1),
                  TERRAIN_CHUNK_CELLS);
  } else if (status == CHUNK_FILE_RLE) {
    qxcrt::printf("ERROR - Unsupported chunk (RLE) %d,%d\n", x / TERRAIN_CHUNK_SIDE, y / TERRAIN_CHUNK_SIDE);
  } else if (status != CHUNK_FILE_OK) {
    LogPrint(LOG_SAVE_LOAD, "StreamedTerrain: %s refused: %s", path, ChunkFileStatusText(status));
  } else if (layer == 0) {
    for (int32_t i = 0; i < TERRAIN_CHUNK_CELLS; ++i) {
      // Heights have an upper limit, while bytes of the other layers are passed on unchecked. A
      // single cell above it refuses the whole file, so the caller sees the chunk as absent.
      if (values[i] <= TERRAIN_CHUNK_HEIGHT_MAX) continue;
      LogPrint(LOG_SAVE_LOAD, "StreamedTerrain: %s refused: height %i above %i at cell %i", path, values[i],
               TERRAIN_CHUNK_HEIGHT_MAX, i);
      qxcrt::free(values);
      return nullptr;
    }
    return values;
  } else {
    return values;
  }
  qxcrt::free(values);
  return nullptr;
}

void LoadChunk(int32_t x, int32_t y) {
  // Game tests watch who asks for chunks; the shipped game installs no recorder.
  SeamNote("StreamedTerrain::LoadChunk", x, y);
  LogPrint(LOG_SAVE_LOAD, "StreamedTerrain: Loading chunk for %i,%i", x, y);
  if (!gStream.hasFolder || !onMap(x, y)) return;
  const int32_t slot = slotOf(x, y);
  if (gStream.loaded[slot]) return;
  // Marked before the work starts, so a request for the same chunk arriving while the map is being
  // filled returns at once instead of loading it again. A chunk whose files are missing stays
  // marked and is not retried.
  gStream.loaded[slot] = 1;
  // Clearing the low bits gives the chunk's first column: 300 becomes 256. This needs a chunk side
  // that is a power of two.
  const int32_t x0 = x & ~(TERRAIN_CHUNK_SIDE - 1), y0 = y & ~(TERRAIN_CHUNK_SIDE - 1);

  if (uint8_t* shipped = ReadChunkFile(x, y, 0)) {
    for (int32_t i = 0; i < TERRAIN_CHUNK_CELLS; ++i) gStream.heights[i] = shipped[i];
    qxcrt::free(shipped);
    // Versus matches start from the shipped land; the home world carries the player's work.
    if (storyMode() && gStream.diff[slot] &&
        ApplyHeightDiff(gStream.diff[slot], static_cast<size_t>(gStream.diffSize[slot]), gStream.heights) !=
            HEIGHT_DIFF_OK)
      LogPrint(LOG_SAVE_LOAD, "StreamedTerrain: the saved changes of slot %i run past the chunk; left out", slot);
    int32_t clipped = 0;
    for (int32_t row = 0; row < TERRAIN_CHUNK_SIDE; ++row)
      for (int32_t column = 0; column < TERRAIN_CHUNK_SIDE; ++column) {
        // Shipped heights were checked on reading, but the saved differences can push one out of
        // range. A result of 70 is written as 64 and counted for the log line below.
        int32_t h = gStream.heights[row * TERRAIN_CHUNK_SIDE + column];
        if (h < 0 || h > TERRAIN_CHUNK_HEIGHT_MAX) {
          h = h < 0 ? 0 : TERRAIN_CHUNK_HEIGHT_MAX;
          ++clipped;
        }
        SetStreamedColumnHeight(x0 + column, y0 + row, h);
      }
    if (clipped) LogPrint(LOG_SAVE_LOAD, "StreamedTerrain: %i saved heights of slot %i held to 0..64", clipped, slot);
  } else {
    // Without a terrain file the block is marked empty, yet the byte layers, scenery and
    // navigation below still go ahead.
    MarkBlockEmpty(x, y);
  }
  for (int32_t layer = 1; layer < STREAMED_LAYER_COUNT; ++layer) {
    if (uint8_t* bytes = ReadChunkFile(x, y, layer)) {
      WriteVoxelLayerRegion(layer - 1, x0, y0, bytes, TERRAIN_CHUNK_SIDE, TERRAIN_CHUNK_SIDE);
      qxcrt::free(bytes);
    } else {
      // A missing layer file means zero content, so the region is cleared rather than left with
      // earlier bytes.
      ClearVoxelLayerRegion(layer - 1, x0, y0, TERRAIN_CHUNK_SIDE, TERRAIN_CHUNK_SIDE);
    }
  }

  LogPrint(LOG_SAVE_LOAD, "StreamedTerrain: Loaded, dirtying the map");
  MarkAllPlotGridDirty();

  LogPrint(LOG_SAVE_LOAD, "StreamedTerrain: Loaded, generating trees");
  // The area is the chunk plus the margin, cut at the map's edge. The first chunk covers columns 0
  // to 133 and the last one 891 to 1024, the end being exclusive.
  const int32_t ax0 = x0 - kSceneryMargin < 0 ? 0 : x0 - kSceneryMargin;
  const int32_t ay0 = y0 - kSceneryMargin < 0 ? 0 : y0 - kSceneryMargin;
  const int32_t reach = TERRAIN_CHUNK_SIDE + kSceneryMargin;
  const int32_t ax1 = x0 + reach > kMapSide ? kMapSide : x0 + reach;
  const int32_t ay1 = y0 + reach > kMapSide ? kMapSide : y0 + reach;
  // In story mode the flag is part of the save, so trees and rocks are not placed a second time
  // after a restore. Other modes place them on each load.
  if (!storyMode() || !(gStream.flags[slot] & STREAMED_FLAG_SCENERY_PLACED)) {
    PlaceScenery(static_cast<uint32_t>(ax0), static_cast<uint32_t>(ay0), static_cast<uint32_t>(ax1),
                 static_cast<uint32_t>(ay1));
    if (storyMode()) gStream.flags[slot] |= STREAMED_FLAG_SCENERY_PLACED;
  }

  for (int32_t row = y0; row < y0 + TERRAIN_CHUNK_SIDE; ++row)
    for (int32_t column = x0; column < x0 + TERRAIN_CHUNK_SIDE; ++column) {
      // Reads back the gem bytes the layer loop has just written, so this has to stay after it.
      const uint8_t e = GetVoxelLayerValue(VOXEL_GEM, column, row);
      if (e >= kGemBlightCodes)
        DataChunkSet(LAYER_BLIGHT, column, row, static_cast<float>(e - kGemBlightCodes) * kBlightPerGemCode);
      else if (e >= 1 && e <= kGemCodeMax)
        DataChunkSet(LAYER_GEMS, column, row, static_cast<float>(e) * kGemPerGemCode);
    }

  LogPrint(LOG_SAVE_LOAD, "StreamedTerrain: Loaded, updating nav");
  // Navigation has two cells to a column in each direction, so columns 0 to 133 become cells 0 to
  // 266. It comes last because it depends on the finished heights and scenery.
  gNavMap.RebuildCells(2 * ax0, 2 * ay0, 2 * ax1, 2 * ay1);
  LogPrint(LOG_SAVE_LOAD, "StreamedTerrain: Loaded all done");
}

const char* WriteChunkFile(int32_t x, int32_t y, int32_t layer) {
  SeamNote("StreamedTerrain::WriteChunkFile", x, y, layer);
  char path[kPathChars];
  if (!gStream.hasFolder) return "the level has no stream folder";
  if (!onMap(x, y) || layer < 0 || layer >= STREAMED_LAYER_COUNT || !chunkPath(path, x, y, layer))
    return "the chunk lies off the map";
  MakeDirectories(path);
  // Written beside the old file and put in its place whole: a write that fails part-way leaves the
  // level's old chunk.
  qxcrt::FILE* file = StartReplacement(path);
  if (!file) {
    LogPrint(LOG_SAVE_LOAD, "StreamedTerrain: %s cannot be written", path);
    std::snprintf(gStream.writeFault, sizeof gStream.writeFault, "%s: it cannot be created (is the folder read-only?)",
                  path);
    return gStream.writeFault;
  }
  const int32_t x0 = x & ~(TERRAIN_CHUNK_SIDE - 1), y0 = y & ~(TERRAIN_CHUNK_SIDE - 1);
  // The chunk is read as the map holds it; nothing may stream in under the writer.
  PauseTerrainStreaming();
  for (int32_t row = 0; row < TERRAIN_CHUNK_SIDE; ++row)
    for (int32_t column = 0; column < TERRAIN_CHUNK_SIDE; ++column) {
      uint8_t& v = gStream.values[row * TERRAIN_CHUNK_SIDE + column];
      if (layer == 0) {
        const float h = GetVoxelHeight(x0 + column, y0 + row);
        // Held to 0 to 255 first, because converting a float outside a byte's range is undefined.
        // The fraction is dropped, so 12.7 is stored as 12.
        v = static_cast<uint8_t>(h < 0.0f ? 0.0f : h > 255.0f ? 255.0f : h);
      } else {
        v = GetVoxelLayerValue(layer - 1, x0 + column, y0 + row);
      }
    }
  ResumeTerrainStreaming();
  const size_t size = EncodeTerrainChunkFile(gStream.values, gStream.file);
  // A short write is not handled here but passed on as false, so that FinishReplacement closes the
  // matter and names the failure.
  const bool written = qxcrt::fwrite(gStream.file, 1, size, file) == size;
  if (const char* failed = FinishReplacement(file, path, written)) {
    LogPrint(LOG_SAVE_LOAD, "StreamedTerrain: writing %s failed: %s; the old file stands", path, failed);
    std::snprintf(gStream.writeFault, sizeof gStream.writeFault, "%s: %s", path, failed);
    return gStream.writeFault;
  }
  return nullptr;
}

bool CompressChunk(int32_t slot) {
  if (slot < 0 || slot >= STREAMED_SLOTS) return true;
  // The old code goes first, so each early return below leaves the slot with none.
  setDiff(slot, nullptr, 0);
  // The reverse of slotOf: slot 42 gives 42 % 8 = 2 and 42 / 8 = 5, so the chunk starts at column
  // 256, row 640.
  const int32_t x0 = (slot % STREAMED_SLOT_GRID_SIDE) * TERRAIN_CHUNK_SIDE;
  const int32_t y0 = (slot / STREAMED_SLOT_GRID_SIDE) * TERRAIN_CHUNK_SIDE;
  PauseTerrainStreaming();
  uint8_t* shipped = ReadChunkFile(x0, y0, 0);
  // With no shipped heights there is nothing to compare against. That counts as success, so the
  // save goes on without a record for this slot. Streaming must be resumed on this path as well.
  if (!shipped) {
    ResumeTerrainStreaming();
    return true;
  }
  for (int32_t row = 0; row < TERRAIN_CHUNK_SIDE; ++row)
    for (int32_t column = 0; column < TERRAIN_CHUNK_SIDE; ++column) {
      const float h = GetVoxelHeight(x0 + column, y0 + row);
      gStream.current[row * TERRAIN_CHUNK_SIDE + column] = static_cast<uint8_t>(h < 0.0f ? 0.0f : h > 255.0f ? 255.0f : h);
    }
  ResumeTerrainStreaming();
  std::memset(gStream.code, 0, sizeof gStream.code);
  const size_t size = EncodeHeightDiff(gStream.current, shipped, gStream.code);
  // A size of 0 means that the map equals the shipped file, and the slot stays without a code.
  if (size == 0) {
    qxcrt::free(shipped);
    return true;
  }
  // The code is only kept once it gives the map back.
  for (int32_t i = 0; i < TERRAIN_CHUNK_CELLS; ++i) gStream.heights[i] = shipped[i];
  bool good = ApplyHeightDiff(gStream.code, size, gStream.heights) == HEIGHT_DIFF_OK;
  for (int32_t i = 0; i < TERRAIN_CHUNK_CELLS; ++i) {
    if (gStream.heights[i] == gStream.current[i]) continue;
    LogPrint(LOG_SAVE_LOAD, "StreamedTerrain COMPRESSION ERROR : (%i,%i) was %i, now %i",
             x0 + i % TERRAIN_CHUNK_SIDE, y0 + i / TERRAIN_CHUNK_SIDE, gStream.heights[i], gStream.current[i]);
    good = false;
  }
  if (!good) {
    logFailedCheck(slot, shipped, size);
    qxcrt::free(shipped);
    QxCrtErrorShow("Terrain data corruption.");
    return false;
  }
  qxcrt::free(shipped);
  setDiff(slot, gStream.code, static_cast<int32_t>(size));
  return true;
}

uint8_t* SaveState(int32_t* size) {
  *size = 0;
  // Slots not loaded in this session are skipped and keep the code LoadState gave them, so changes
  // to land not yet revisited go into the new save unchanged.
  for (int32_t slot = 0; slot < STREAMED_SLOTS; ++slot)
    if (gStream.loaded[slot] && !CompressChunk(slot)) return nullptr;
  // The size is worked out with the same test the writing loop uses, so both must change together.
  // One slot with a 100-byte code gives 256 + 8 + 100 = 364 bytes.
  size_t total = STREAMED_STATE_FLAG_BYTES;
  for (int32_t slot = 0; slot < STREAMED_SLOTS; ++slot)
    if (gStream.diffSize[slot] > 0) total += 8 + static_cast<size_t>(gStream.diffSize[slot]);
  auto* out = static_cast<uint8_t*>(qxcrt::malloc(total));
  if (!out) {
    LogPrint(LOG_SAVE_LOAD, "StreamedTerrain: no memory for the %i bytes of the save", static_cast<int>(total));
    return nullptr;
  }
  size_t at = 0;
  for (uint32_t flags : gStream.flags) {
    put32(out + at, flags);
    at += 4;
  }
  for (int32_t slot = 0; slot < STREAMED_SLOTS; ++slot) {
    if (gStream.diffSize[slot] <= 0) continue;
    put32(out + at, static_cast<uint32_t>(slot));
    put32(out + at + 4, static_cast<uint32_t>(gStream.diffSize[slot]));
    std::memcpy(out + at + 8, gStream.diff[slot], static_cast<size_t>(gStream.diffSize[slot]));
    at += 8 + static_cast<size_t>(gStream.diffSize[slot]);
  }
  *size = static_cast<int32_t>(total);
  return out;
}

bool LoadState(const uint8_t* data, size_t size) {
  if (!data || size < STREAMED_STATE_FLAG_BYTES) {
    LogPrint(LOG_SAVE_LOAD, "StreamedTerrain: the saved terrain of %i bytes is refused (fewer than %i)",
             static_cast<int>(size), static_cast<int>(STREAMED_STATE_FLAG_BYTES));
    return false;
  }
  // All flag words are replaced, while codes are replaced just for slots that have a record. If a
  // slot is named twice, the later valid record wins.
  for (int32_t slot = 0; slot < STREAMED_SLOTS; ++slot) gStream.flags[slot] = get32(data + 4 * slot);
  size_t at = STREAMED_STATE_FLAG_BYTES;
  while (at < size) {
    if (size - at < 8) {
      LogPrint(LOG_SAVE_LOAD, "StreamedTerrain: %i bytes after the last saved record left out",
               static_cast<int>(size - at));
      break;
    }
    const auto slot = static_cast<int32_t>(get32(data + at));
    const auto length = static_cast<int32_t>(get32(data + at + 4));
    // The subtraction cannot wrap, since at least 8 bytes are known to remain. A bad length ends
    // the reading because the start of the next record can no longer be found.
    if (length < 0 || static_cast<size_t>(length) > size - at - 8) {
      LogPrint(LOG_SAVE_LOAD, "StreamedTerrain: a saved record of %i bytes runs past the terrain's %i; the rest is left out",
               length, static_cast<int>(size));
      break;
    }
    const uint8_t* code = data + at + 8;
    // Moved past the record before the slot and code are checked, so that each continue below goes
    // on with the next record.
    at += 8 + static_cast<size_t>(length);
    if (slot < 0 || slot >= STREAMED_SLOTS) {
      LogPrint(LOG_SAVE_LOAD, "StreamedTerrain: a saved record for slot %i names no slot; skipped", slot);
      continue;
    }
    // A trial run on flat land: the shipped heights are not needed to learn whether the code fits
    // a chunk. The result is thrown away and LoadChunk applies the code later.
    std::memset(gStream.heights, 0, sizeof gStream.heights);
    if (ApplyHeightDiff(code, static_cast<size_t>(length), gStream.heights) != HEIGHT_DIFF_OK) {
      LogPrint(LOG_SAVE_LOAD, "StreamedTerrain: the saved changes of slot %i run past the chunk; skipped", slot);
      continue;
    }
    setDiff(slot, code, length);
  }
  return true;
}

void MarkAll() {
  for (uint32_t& flags : gStream.flags) flags |= STREAMED_FLAG_SCENERY_PLACED;
}

void FreeAll() {
  // Loaded marks and flags stay, so a chunk already in the map is not streamed again because of
  // this.
  for (int32_t slot = 0; slot < STREAMED_SLOTS; ++slot) setDiff(slot, nullptr, 0);
}

bool IsSlotLoaded(int32_t slot) { return slot >= 0 && slot < STREAMED_SLOTS && gStream.loaded[slot]; }
uint32_t GetSlotFlags(int32_t slot) { return slot >= 0 && slot < STREAMED_SLOTS ? gStream.flags[slot] : 0; }
// The pointer still belongs to the slot and is valid until its code is next replaced or freed. A
// slot out of range gives null and size 0.
const uint8_t* GetSlotDiff(int32_t slot, int32_t* size) {
  const bool in = slot >= 0 && slot < STREAMED_SLOTS;
  if (size) *size = in ? gStream.diffSize[slot] : 0;
  return in ? gStream.diff[slot] : nullptr;
}

}  // namespace StreamedTerrain

uint8_t* SaveStreamedTerrainChunk(int32_t* length) {
  int32_t size = 0;
  uint8_t* payload = StreamedTerrain::SaveState(&size);
  *length = payload ? size : SAVE_CHUNK_REFUSED;
  return payload;
}

void LoadStreamedTerrainChunk(int32_t length, const uint8_t* data) {
  // The sign is tested before the cast, which would turn -1 into a huge size. A refused payload
  // leaves the scenery flags unmarked.
  if (length < 0 || !StreamedTerrain::LoadState(data, static_cast<size_t>(length))) return;
  // The restored-terrain flag stays for the old whole-map chunk alone: these records are only
  // differences against the stream files, so the land must still be streamed in from the files and
  // the differences added. With the flag set the folder would take every slot as loaded and the
  // home world would come back as flat water.
  StreamedTerrain::MarkAll();
}
