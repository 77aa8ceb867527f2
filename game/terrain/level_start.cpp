/*
 * Moves the level's start cells and water sources between the world record G and small binary
 * files in the stream folder, and saves a streamed level as a whole. Loading opens a file, holds
 * its count to the bytes really there and keeps the records that lie on the map. Saving goes
 * through StartReplacement and FinishReplacement, and noteFile gathers the outcomes in a
 * LevelSaveFaults. SaveStreamedLevel passes one such record through the chunk files and then the
 * start files, so its closing message covers both. The water helpers use G without a test, so
 * their callers check it first.
 */
#include "terrain/level_start.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "frame/file_utils.h"
#include "frame/game_log.h"
#include "frame/seam_recorder.h"
#include "render/streamed_terrain.h"
#include "frame/world.h"
#include "qxcrt/files.h"
#include "qxcrt/qxcrt.h"
#include "terrain/voxel_map.h"

namespace {

constexpr int PATH_MAX_CHARS = 320;  // the stream folder (at most 128 characters of level) and a name
// Three 4-byte floats: x, y and amount.
constexpr int WATER_RECORD_BYTES = 12;
constexpr int32_t STREAMED_LAYERS = 5;  // terrain, tree, rock, gem, plotrot
// One past the last cell number: with a side of 1,024 this is 1,048,576, so the highest cell a
// list can keep is 1,048,575.
constexpr int32_t MAP_CELLS = VOXEL_MAP_SIDE * VOXEL_MAP_SIDE;

// The folder must already end in '/', since nothing is put between it and the name: "stream/a/"
// and player 2 give "stream/a/p2Start". snprintf returns the length the whole text needs without
// its terminator, so a result of 320 or more means the path was cut, and it is refused.
bool startPath(char* path, const char* folder, int32_t player) {
  const int n = std::snprintf(path, PATH_MAX_CHARS, "%sp%dStart", folder, player);
  return n > 0 && n < PATH_MAX_CHARS;
}
bool waterPath(char* path, const char* folder) {
  const int n = std::snprintf(path, PATH_MAX_CHARS, "%swaterSources", folder);
  return n > 0 && n < PATH_MAX_CHARS;
}

// Held to 0..MAX_PLAYERS because the loops over players use player - 1 as an index into
// G->playerStarts. Without a world there are no players, so those loops do nothing.
int32_t playersOfLevel() {
  if (!G) return 0;
  return G->playerCount < 0 ? 0 : G->playerCount > MAX_PLAYERS ? MAX_PLAYERS : G->playerCount;
}

// ---- little-endian fields, one at a time -------------------------------------------------------
bool readU32(qxcrt::FILE* file, uint32_t* value) {
  // Built from single bytes by shifting, so the result does not depend on the machine's byte
  // order: 00 04 00 00 reads as 1,024. A short read returns false and leaves the caller's value
  // alone.
  uint8_t b[4];
  if (qxcrt::fread(b, 1, 4, file) != 4) return false;
  *value = uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
  return true;
}
bool readI32(qxcrt::FILE* file, int32_t* value) {
  uint32_t raw = 0;
  if (!readU32(file, &raw)) return false;
  *value = static_cast<int32_t>(raw);
  return true;
}
bool readF32(qxcrt::FILE* file, float* value) {
  uint32_t raw = 0;
  if (!readU32(file, &raw)) return false;
  // Copies the bit pattern, not the number, so a damaged file can yield infinity or NaN here; the
  // caller has to test for them.
  std::memcpy(value, &raw, 4);
  return true;
}
bool writeU32(qxcrt::FILE* file, uint32_t value) {
  const uint8_t b[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                        static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  return qxcrt::fwrite(b, 1, 4, file) == 4;
}
bool writeI32(qxcrt::FILE* file, int32_t value) { return writeU32(file, static_cast<uint32_t>(value)); }
bool writeF32(qxcrt::FILE* file, float value) {
  uint32_t raw = 0;
  std::memcpy(&raw, &value, 4);
  return writeU32(file, raw);
}

// The bytes left from the current position to the end, so a count can be held to them.
long bytesLeft(qxcrt::FILE* file) {
  // Leaves the file where it was: it notes the position, seeks to the end, and seeks back. If a
  // step fails the answer is 0, which makes heldCount accept no records.
  const long at = qxcrt::ftell(file);
  if (at < 0 || qxcrt::fseek(file, 0, SEEK_END) != 0) return 0;
  const long end = qxcrt::ftell(file);
  if (qxcrt::fseek(file, at, SEEK_SET) != 0 || end < at) return 0;
  return end - at;
}

// Reads a count and holds it to what the file holds in records of that size (0 for a negative or
// missing count), and to the most a list takes.
int64_t heldCount(qxcrt::FILE* file, const char* path, long recordBytes, int64_t most) {
  int32_t count = 0;
  if (!readI32(file, &count)) return 0;
  // The count itself has been read by now, so just the records are measured. The division drops a
  // torn last record: 30 bytes left in 12-byte records hold 2.
  const int64_t inFile = bytesLeft(file) / recordBytes;
  int64_t held = count < 0 ? 0 : count;
  if (held > inFile) held = inFile;
  if (held > most) held = most;
  if (held != count)
    LogPrint(LOG_TERRAIN, "%s: count %d read as %lld (the file holds %lld)", path, count,
             static_cast<long long>(held), static_cast<long long>(inFile));
  return held;
}

void readStartList(qxcrt::FILE* file, const char* path, PlayerStartList& list) {
  const int64_t count = heldCount(file, path, 4, PLAYER_START_CELLS);
  // Emptied even when the count was held to 0, so a file that exists but is empty or damaged
  // clears the player's list, while a missing file never gets here.
  list.count = 0;
  int32_t dropped = 0;
  for (int64_t i = 0; i < count; ++i) {
    int32_t cell = 0;
    if (!readI32(file, &cell)) break;
    if (cell < 0 || cell >= MAP_CELLS) {
      ++dropped;
      continue;
    }
    // Kept cells close up over the dropped ones: 5, -1, 9 in the file become 5, 9 with a count of
    // 2.
    list.cells[list.count++] = cell;
  }
  if (dropped) LogPrint(LOG_TERRAIN, "%s: %d start cells off the map left out", path, dropped);
}

// The capacity goes 16, 32, 64 and so on. The result of realloc is held apart until it is known to
// be good, because on failure the old block stays valid and must stay in G with its count.
bool appendWaterSource(const LevelWaterSource& source) {
  if (G->levelWaterSourceCount == G->levelWaterSourceCapacity) {
    const int32_t capacity = G->levelWaterSourceCapacity ? G->levelWaterSourceCapacity * 2 : 16;
    void* grown = qxcrt::realloc(G->levelWaterSources, static_cast<size_t>(capacity) * sizeof(LevelWaterSource));
    if (!grown) return false;
    G->levelWaterSources = static_cast<LevelWaterSource*>(grown);
    G->levelWaterSourceCapacity = capacity;
  }
  G->levelWaterSources[G->levelWaterSourceCount++] = source;
  return true;
}

// NaN fails both comparisons and so counts as off the map, as do the infinities. The upper edge is
// outside: with a side of 1,024, 1,023.9 passes and 1,024 does not.
bool onMap(float v) { return v >= 0.0f && v < static_cast<float>(VOXEL_MAP_SIDE); }

void readWaterSources(qxcrt::FILE* file, const char* path) {
  const int64_t count = heldCount(file, path, WATER_RECORD_BYTES, INT32_MAX);
  // The count alone is reset; the block and its capacity stay and are filled again.
  G->levelWaterSourceCount = 0;
  int32_t dropped = 0;
  for (int64_t i = 0; i < count; ++i) {
    LevelWaterSource source{};
    if (!readF32(file, &source.x) || !readF32(file, &source.y) || !readF32(file, &source.amount)) break;
    // onMap already turns away x and y that are not numbers, but the amount has no range, so it
    // needs its own test.
    if (!onMap(source.x) || !onMap(source.y) || !std::isfinite(source.amount)) {
      ++dropped;
      continue;
    }
    if (!appendWaterSource(source)) {
      LogPrint(LOG_TERRAIN, "%s: no memory for more than %d water sources", path, G->levelWaterSourceCount);
      break;
    }
  }
  if (dropped) LogPrint(LOG_TERRAIN, "%s: %d water sources off the map left out", path, dropped);
}

// Each file is written beside itself and put in place whole (StartReplacement), so a write that
// fails part-way leaves the level's old file. Null, or what failed, with a log line.
const char* writeStartList(const char* path, const PlayerStartList& list) {
  qxcrt::FILE* file = StartReplacement(path);
  if (!file) {
    LogPrint(LOG_TERRAIN, "%s: cannot be written", path);
    return "it cannot be created (is the folder read-only?)";
  }
  // The count is clamped to the cells the list can hold, so a damaged count in memory cannot make
  // the loop read past them.
  const int32_t count = list.count < 0 ? 0 : list.count > PLAYER_START_CELLS ? PLAYER_START_CELLS : list.count;
  bool ok = writeI32(file, count);
  for (int32_t i = 0; ok && i < count; ++i) ok = writeI32(file, list.cells[i]);
  // Called after a failed write too, with ok false, so that the replacement begun above is brought
  // to an end either way.
  const char* failed = FinishReplacement(file, path, ok);
  if (failed) LogPrint(LOG_TERRAIN, "%s: writing failed: %s; the old file stands", path, failed);
  return failed;
}

const char* writeWaterSources(const char* path) {
  qxcrt::FILE* file = StartReplacement(path);
  if (!file) {
    LogPrint(LOG_TERRAIN, "%s: cannot be written", path);
    return "it cannot be created (is the folder read-only?)";
  }
  // Without a block the file is still written, holding just a count of 0, so the next load empties
  // the list.
  const int32_t count = G->levelWaterSources ? G->levelWaterSourceCount : 0;
  bool ok = writeI32(file, count);
  for (int32_t i = 0; ok && i < count; ++i) {
    const LevelWaterSource& s = G->levelWaterSources[i];
    ok = writeF32(file, s.x) && writeF32(file, s.y) && writeF32(file, s.amount);
  }
  const char* failed = FinishReplacement(file, path, ok);
  if (failed) LogPrint(LOG_TERRAIN, "%s: writing failed: %s; the old file stands", path, failed);
  return failed;
}

// The files of one save of the level: how many failed and the first that did, for the editor's user.
struct LevelSaveFaults {
  int failed;
  int files;
  char first[PATH_MAX_CHARS + 64];
};

// path: null when failed already names the file.
void noteFile(LevelSaveFaults& faults, const char* path, const char* failed) {
  ++faults.files;
  if (!failed) return;
  // The post-increment lets the first failure alone set the text; later ones merely raise the
  // number.
  if (faults.failed++ == 0)
    std::snprintf(faults.first, sizeof faults.first, "%s%s%s", path ? path : "", path ? ": " : "", failed);
}

int saveStartFiles(const char* folder, LevelSaveFaults& faults) {
  if (!G || !folder) return 0;
  char path[PATH_MAX_CHARS];
  if (!waterPath(path, folder)) return 0;
  MakeDirectories(path);
  // The record may arrive with failures from the chunk files. Comparing with the number on entry
  // makes the result speak for the start files alone: 3 before and 3 after gives 1.
  const int before = faults.failed;
  for (int32_t player = 1; player <= playersOfLevel(); ++player) {
    if (!startPath(path, folder, player)) {
      noteFile(faults, folder, "the path is too long");
      continue;
    }
    noteFile(faults, path, writeStartList(path, G->playerStarts[player - 1]));
  }
  // The loop above reused the buffer for the players' paths, so the water path is built again. It
  // is known to fit, as the same call succeeded at the top.
  waterPath(path, folder);
  noteFile(faults, path, writeWaterSources(path));
  return faults.failed == before ? 1 : 0;
}

}  // namespace

bool AppendLevelWaterSource(const LevelWaterSource& source) {
  if (!G || !onMap(source.x) || !onMap(source.y) || !std::isfinite(source.amount)) return false;
  return appendWaterSource(source);
}

bool LoadLevelStartDataFrom(const char* folder) {
  if (!G || !folder) return false;
  char path[PATH_MAX_CHARS];
  bool any = false;
  for (int32_t player = 1; player <= playersOfLevel(); ++player) {
    if (!startPath(path, folder, player)) continue;
    qxcrt::FILE* file = qxcrt::fopen(path, "rb");
    if (!file) continue;
    readStartList(file, path, G->playerStarts[player - 1]);
    qxcrt::fclose(file);
    any = true;
  }
  // The water file does not touch the result, which reports start lists alone.
  if (waterPath(path, folder)) {
    if (qxcrt::FILE* file = qxcrt::fopen(path, "rb")) {
      readWaterSources(file, path);
      qxcrt::fclose(file);
    }
  }
  return any;
}

int SaveLevelStartDataTo(const char* folder) {
  LevelSaveFaults faults{};
  return saveStartFiles(folder, faults);
}

bool LoadLevelStartData() { return LoadLevelStartDataFrom(StreamedTerrain::GetFolder()); }
int SaveLevelStartData() { return SaveLevelStartDataTo(StreamedTerrain::GetFolder()); }

bool SaveStreamedLevel() {
  SeamNote("SaveStreamedLevel");  // the menus' tests see the editor's save by its call
  LevelSaveFaults faults{};
  for (int32_t y = 0; y < VOXEL_MAP_SIDE; y += STREAMED_CHUNK_SIDE)
    for (int32_t x = 0; x < VOXEL_MAP_SIDE; x += STREAMED_CHUNK_SIDE) {
      // A chunk that is not loaded is passed over, so its file on disk stays as it is.
      if (!IsVoxelBlockLoaded(x, y)) continue;
      for (int32_t layer = 0; layer < STREAMED_LAYERS; ++layer)
        noteFile(faults, nullptr, StreamedTerrain::WriteChunkFile(x, y, layer));
    }
  const char* folder = StreamedTerrain::GetFolder();
  if (!folder) noteFile(faults, nullptr, "the level has no stream folder");
  saveStartFiles(folder, faults);
  if (faults.failed == 0) return true;
  // The editor's user asked for this save and must hear that it did not happen whole.
  QxCrtErrorShow("The level was not saved whole: %d of its %d files could not be written (the first, %s). Each "
                 "file that failed is as it was before the save.",
                 faults.failed, faults.files, faults.first);
  return false;
}
