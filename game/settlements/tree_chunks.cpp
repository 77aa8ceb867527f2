/*
 * Writes trees and rocks, wolves, treasure chests and swamps into save blocks, and refills their
 * pools from such blocks. Each saver walks its pools to count, allocates a block of just that
 * size, then walks them again in the same order to fill it, so the record size constants must
 * match the fields written. The loaders read the fields back in that order, log and skip a record
 * with bad values, stop where the data runs short, and count the records a full pool turns away.
 * The tree loaders share loadTrees, which takes the format version.
 */
#include "settlements/tree_chunks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "frame/game_log.h"
#include "frame/world.h"
#include "settlements/fire.h"
#include "save/world_chunk_common.h"
#include "save/chunk_bytes.h"
#include "save/save_chunks.h"
#include "population/disasters.h"
#include "population/nav_map.h"
#include "settlements/tree_rock.h"

namespace {

constexpr int32_t kOldFirstRock = 5;
constexpr int32_t kTreeKinds = 5;  // trees of a band; the bands follow one another
constexpr float kTreasureDepth = 1.0f;

int16_t readI16(ChunkReader& in) {
  // Two statements fix the order of the reads, low byte first; within one expression either could
  // come first. Bytes 2C 01 give 300, and FF FF give -1.
  const uint8_t low = in.u8();
  const uint8_t high = in.u8();
  return static_cast<int16_t>(static_cast<uint16_t>(low | high << 8));
}
void writeI16(ChunkWriter& out, int16_t value) {
  const auto bits = static_cast<uint16_t>(value);
  out.u8(static_cast<uint8_t>(bits));
  out.u8(static_cast<uint8_t>(bits >> 8));
}

void logCutShort(const char* loader, const ChunkReader& in) {
  LogPrint(LOG_SAVE_LOAD_CORRUPTION, " %s: skipping a record cut short (%d bytes left) ", loader,
           static_cast<int>(in.left()));
}
void logPoolFull(const char* loader, const char* what, int dropped) {
  if (dropped) LogPrint(LOG_SAVE_LOAD_CORRUPTION, " %s: the %s pool is full, %d dropped ", loader, what, dropped);
}

// ---- trees and rocks ----

struct TreeRecord {
  float x, y, z;
  int32_t type;
  int32_t taps;
  float timer;
  float angle;
  float burn;
};

// The old numbering of "treesv3": five tree kinds, then rocks. A tree takes the band of its height;
// a type no table row can be stays out of range.
int32_t currentType(int32_t oldType, float z) {
  if (oldType < 0 || oldType >= TREE_ROCK_TYPE_LIMIT) return -1;
  // Old type 2 in altitude band 1 becomes 2 + 5 * 1 = 7, and old rock 6 becomes
  // TREE_ROCK_FIRST_ROCK + 1.
  if (oldType < kOldFirstRock) return oldType + kTreeKinds * GetAltitudeBand(z);
  return oldType + (TREE_ROCK_FIRST_ROCK - kOldFirstRock);
}

// The burn state on a loaded tree: burnt out, or burning on with the saved amount.
void restoreBurn(TreeRock& t, float burn) {
  // An exact match works because SaveTreesChunk writes 1.0 itself for a burnt-out tree. Zero, NaN
  // or a value outside the range falls through and leaves the tree as created.
  if (burn == 1.0f) {
    t.SetBurnLevel(0.0f);
    t.CommitBurnLevel();
  } else if (burn > 0.0f && burn < 1.0f) {
    if (BurnNode* node = AddToFireGrid(FIRE_OBJECT_TREE, &t, t.x, t.y)) {
      t.burnNode = node;
      SetBurnNodeProgress(node, burn);
    }
    // The saved amount is the share burnt and the burn level the share left, so 0.3 gives 0.7. It
    // is set even when the fire grid gave no node.
    t.SetBurnLevel(1.0f - burn);
    t.CommitBurnLevel();
  }
}

void loadTrees(int v, int32_t length, const uint8_t* data) {
  if (!G) return;
  char loader[16];
  std::snprintf(loader, sizeof loader, "LoadTreeV%d", v);
  ChunkReader in(data, length);
  int32_t special = -1;
  if (v >= 2) {
    special = in.i32();
    // Leaving here changes nothing in the world: the remembered tree and the cell grid are reset
    // further down.
    if (!in.ok()) {
      LogPrint(LOG_SAVE_LOAD_CORRUPTION, " %s: skipping damaged chunk of %d bytes: no marked index ", loader, length);
      return;
    }
    G->rememberedTree = -1;
  }
  // The grid names what the chunk brings; a loaded tree takes its cells as it is made.
  std::fill(G->treeRockIdGrid, G->treeRockIdGrid + MAP_CELL_SIDE * MAP_CELL_SIDE, TREE_ROCK_NONE);
  const size_t recordBytes = v >= 3 ? TREE_RECORD_BYTES : TREE_OLD_RECORD_BYTES;
  int32_t record = -1;
  int dropped = 0;
  // Each tree made works out the paths around it; a town's thousands share most of those cells,
  // and nothing walks while the chunk loads, so each cell is worked out once after the last tree.
  gNavMap.HoldRefreshes();
  while (!in.atEnd()) {
    // Each record gets a reader of its own, so a skipped one cannot shift the start of the next.
    const uint8_t* bytes = in.take(recordBytes);
    if (!bytes) {
      logCutShort(loader, in);
      break;
    }
    // Counted before the checks, because the marked index numbers the records in the chunk. If
    // record 0 is skipped and the index is 2, the third record is still the one remembered,
    // whatever pool place it gets.
    ++record;
    ChunkReader r(bytes, static_cast<int32_t>(recordBytes));
    // Braces evaluate their items from left to right, so the reads follow the field order of the
    // record.
    TreeRecord t{r.f32(), r.f32(), r.f32(), r.i32(), r.i32(), r.f32(), r.f32(), 0.0f};
    if (v >= 3) t.burn = r.f32();
    if (!OnWorldMap(t.x, t.y)) {
      LogPrint(LOG_SAVE_LOAD_CORRUPTION, " %s: skipping badtree x y z %f %f %f ", loader, t.x, t.y, t.z);
      continue;
    }
    if (!std::isfinite(t.z) || !std::isfinite(t.angle)) {
      LogPrint(LOG_SAVE_LOAD_CORRUPTION, " %s: skipping badtree height or angle %f %f ", loader, t.z, t.angle);
      continue;
    }
    const int32_t type = v == 3 ? currentType(t.type, t.z) : t.type;
    if (!TreeRockValues(type)) {
      LogPrint(LOG_SAVE_LOAD_CORRUPTION, " %s: skipping badtree type %d ", loader, t.type);
      continue;
    }
    if (G->treeRocks.activeCount >= G->treeRocks.capacity) {
      ++dropped;
      continue;
    }
    TreeRock* node = CreateTreeRock(type, t.x, t.y, t.z, t.angle, std::max(t.taps, 0));
    if (!node) {
      ++dropped;
      continue;
    }
    node->animTimer = t.timer;
    if (v >= 3) restoreBurn(*node, t.burn);
    if (record == special) G->rememberedTree = G->treeRocks.IndexOf(node);
  }
  // The loop is left by break or by its end, not by return, so the hold above is matched on each
  // path.
  gNavMap.ReleaseRefreshes();
  logPoolFull(loader, "tree and rock", dropped);
  if (v >= 2) G->loadedFromSave[SAVE_LOADED_TREES] = 1;
}

}  // namespace

uint8_t* SaveTreesChunk(int32_t* length) {
  if (!G) return nullptr;
  size_t count = 0;
  for (const TreeRock* t = G->treeRocks.First(); t; t = G->treeRocks.Next(t)) ++count;
  uint8_t* block = AllocChunkBlock(4 + count * TREE_RECORD_BYTES);
  if (!block) return nullptr;
  ChunkWriter out(block);
  // The mark is stored as a position in this walk, not as a pool index, since loadTrees counts
  // records to find it; -1 stands for no marked tree.
  int32_t special = -1, at = 0;
  for (const TreeRock* t = G->treeRocks.First(); t; t = G->treeRocks.Next(t), ++at)
    if (t == G->rememberedTreeNode) special = at;
  out.i32(special);
  for (const TreeRock* t = G->treeRocks.First(); t; t = G->treeRocks.Next(t)) {
    out.f32(t->x);
    out.f32(t->y);
    out.f32(t->z);
    out.i32(t->type);
    out.i32(t->tapsLeft);
    out.f32(t->animTimer);
    out.f32(t->angle);
    out.f32(t->burnNode ? BurnNodeProgress(t->burnNode) : t->IsBurntOut() ? 1.0f : 0.0f);
  }
  *length = static_cast<int32_t>(out.written());
  return block;
}

// Version 1 has no marked index and no burn amount, version 2 adds the index and version 3 the
// burn amount; version 4 differs from 3 in its type numbers, which are used as they stand.
void LoadTreeV1(int32_t length, const uint8_t* data) { loadTrees(1, length, data); }
void LoadTreeV2(int32_t length, const uint8_t* data) { loadTrees(2, length, data); }
void LoadTreeV3(int32_t length, const uint8_t* data) { loadTrees(3, length, data); }
void LoadTreeV4(int32_t length, const uint8_t* data) { loadTrees(4, length, data); }

// ---- wolves ----

uint8_t* SaveWolvesChunk(int32_t* length) {
  if (!G) return nullptr;
  size_t count = 0;
  for (const Wolf* w = G->wolves.First(); w; w = G->wolves.Next(w)) ++count;
  uint8_t* block = AllocChunkBlock(count * WOLF_RECORD_BYTES);
  if (!block) return nullptr;
  ChunkWriter out(block);
  // Position and heading are all that is kept of a wolf; Init sets it up afresh on loading.
  for (const Wolf* w = G->wolves.First(); w; w = G->wolves.Next(w)) {
    out.f32(w->position[0]);
    out.f32(w->position[1]);
    out.f32(w->heading);
  }
  *length = static_cast<int32_t>(out.written());
  return block;
}

void LoadWolfsV1(int32_t length, const uint8_t* data) {
  if (!G) return;
  ChunkReader in(data, length);
  int dropped = 0;
  while (!in.atEnd()) {
    const uint8_t* bytes = in.take(WOLF_RECORD_BYTES);
    if (!bytes) {
      logCutShort("LoadWolfsV1", in);
      break;
    }
    ChunkReader r(bytes, WOLF_RECORD_BYTES);
    const float x = r.f32(), y = r.f32(), facing = r.f32();
    if (!OnWorldMap(x, y)) {
      LogPrint(LOG_SAVE_LOAD_CORRUPTION, " LoadWolfsV1: skipping badwolf x y %f %f ", x, y);
      continue;
    }
    Wolf* wolf = G->wolves.Allocate();
    if (!wolf) {
      ++dropped;
      continue;
    }
    wolf->Init(x, y, 0.0f, facing);
  }
  logPoolFull("LoadWolfsV1", "wolf", dropped);
}

// ---- treasure ----

uint8_t* SaveTreasuresChunk(int32_t* length) {
  if (!G) return nullptr;
  size_t count = 0;
  for (const Treasure* t = G->treasure.First(); t; t = G->treasure.Next(t)) ++count;
  uint8_t* block = AllocChunkBlock(count * TREASURE_RECORD_BYTES);
  if (!block) return nullptr;
  ChunkWriter out(block);
  // Neither the opening timer nor the kind is written. A chest saved while opening therefore
  // starts its opening again on loading, and still gives its card.
  for (const Treasure* t = G->treasure.First(); t; t = G->treasure.Next(t)) {
    out.f32(t->x);
    out.f32(t->y);
    out.f32(t->z);
    out.f32(t->buriedZ);
    out.i32(t->state);
    out.u32(t->cardHash);
    out.f32(t->heading);
  }
  *length = static_cast<int32_t>(out.written());
  return block;
}

void LoadTreasuresV1(int32_t length, const uint8_t* data) {
  if (!G) return;
  ChunkReader in(data, length);
  int dropped = 0;
  while (!in.atEnd()) {
    const uint8_t* bytes = in.take(TREASURE_RECORD_BYTES);
    if (!bytes) {
      logCutShort("LoadTreasuresV1", in);
      break;
    }
    ChunkReader r(bytes, TREASURE_RECORD_BYTES);
    const float x = r.f32(), y = r.f32(), z = r.f32(), buriedZ = r.f32();
    const int32_t state = r.i32();
    const uint32_t card = r.u32();
    const float heading = r.f32();
    if (!OnWorldMap(x, y)) {
      LogPrint(LOG_SAVE_LOAD_CORRUPTION, " LoadTreasuresV1: skipping badtreasure x y z %f %f %f ", x, y, z);
      continue;
    }
    if (state < 0 || state > 2) {
      LogPrint(LOG_SAVE_LOAD_CORRUPTION, " LoadTreasuresV1: skipping badtreasure state %d ", state);
      continue;
    }
    Treasure* chest = G->treasure.Allocate();
    if (!chest) {
      ++dropped;
      continue;
    }
    // Init fetches the models, builds the basis and enters the chest in the partition, but it also
    // buries the chest anew under the present land. The saved fields must be put in after it, or
    // state, z and buriedZ would be lost.
    chest->Init(x, y, z, kTreasureDepth, heading, 0);
    chest->x = x;
    chest->y = y;
    chest->heading = heading;
    chest->kind = 0;
    chest->state = state;
    chest->cardHash = card;
    chest->buriedZ = buriedZ;
    chest->z = z;
  }
  logPoolFull("LoadTreasuresV1", "treasure", dropped);
  G->loadedFromSave[SAVE_LOADED_TREES] = 1;
}

// ---- swamps and puddles ----

uint8_t* SaveSwampsChunk(int32_t* length) {
  if (!G) return nullptr;
  size_t puddles = 0, swamps = 0;
  // The fill loop below must make the same test, as this count sizes the block and is written into
  // it. Two puddles and one swamp take 4 + 2 * 16 + 12 = 48 bytes.
  for (const SwampPuddle* p = G->swampPuddles.First(); p; p = G->swampPuddles.Next(p)) puddles += p->fade > 0.0f;
  for (const Swamp* s = G->swamps.First(); s; s = G->swamps.Next(s)) ++swamps;
  uint8_t* block = AllocChunkBlock(4 + puddles * PUDDLE_RECORD_BYTES + swamps * SWAMP_RECORD_BYTES);
  if (!block) return nullptr;
  ChunkWriter out(block);
  out.u32(static_cast<uint32_t>(puddles));
  for (const SwampPuddle* p = G->swampPuddles.First(); p; p = G->swampPuddles.Next(p)) {
    if (!(p->fade > 0.0f)) continue;
    out.f32(p->x);
    out.f32(p->y);
    out.f32(p->z);
    writeI16(out, p->size);
    writeI16(out, p->killCount);
  }
  for (const Swamp* s = G->swamps.First(); s; s = G->swamps.Next(s)) {
    out.f32(s->x);
    out.f32(s->y);
    out.f32(s->progress);
  }
  *length = static_cast<int32_t>(out.written());
  return block;
}

void LoadSwampPuddlesV2(int32_t length, const uint8_t* data) {
  if (!G) return;
  ChunkReader in(data, length);
  const uint32_t n = in.u32();
  // Dividing what is left keeps a huge count from overflowing a product: with 40 bytes left and 16
  // a puddle, at most 2 fit. The loop below can then read without checking for the end.
  if (!in.ok() || n > in.left() / PUDDLE_RECORD_BYTES) {
    LogPrint(LOG_SAVE_LOAD_CORRUPTION, " LoadSwampPuddlesV2: skipping damaged chunk of %d bytes: its puddles do not fit ",
             length);
    return;
  }
  int dropped = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const float x = in.f32(), y = in.f32(), z = in.f32();
    const int16_t size = readI16(in);
    const int16_t tag = readI16(in);
    if (!OnWorldMap(x, y)) {
      LogPrint(LOG_SAVE_LOAD_CORRUPTION, " LoadSwampPuddlesV2: skipping badswamppuddle x y z %f %f %f ", x, y, z);
      continue;
    }
    // The puddle's square must lie on the map: it claims its cells in the swamp bitmap and the land.
    if (size < 1 || static_cast<int32_t>(x) + size > MAP_CELL_SIDE || static_cast<int32_t>(y) + size > MAP_CELL_SIDE) {
      // A size of 4 at x = MAP_CELL_SIDE - 3 ends one cell past the edge and lands here; at
      // MAP_CELL_SIDE - 4 it just fits.
      LogPrint(LOG_SAVE_LOAD_CORRUPTION, " LoadSwampPuddlesV2: skipping badswamppuddle size %d ", size);
      continue;
    }
    SwampPuddle* puddle = G->swampPuddles.Allocate();
    if (!puddle) {
      ++dropped;
      continue;
    }
    // The tag is the killCount that SaveSwampsChunk wrote.
    puddle->Init(x, y, z, size, tag, nullptr);
  }
  logPoolFull("LoadSwampPuddlesV2", "swamp puddle", dropped);
  dropped = 0;
  // No count is stored for the swamps: they fill the rest of the chunk.
  while (!in.atEnd()) {
    const uint8_t* bytes = in.take(SWAMP_RECORD_BYTES);
    if (!bytes) {
      logCutShort("LoadSwampPuddlesV2", in);
      break;
    }
    ChunkReader r(bytes, SWAMP_RECORD_BYTES);
    const float x = r.f32(), y = r.f32(), progress = r.f32();
    if (!OnWorldMap(x, y)) {
      LogPrint(LOG_SAVE_LOAD_CORRUPTION, " LoadSwampPuddlesV2: skipping badswamp x y %f %f ", x, y);
      continue;
    }
    Swamp* swamp = G->swamps.Allocate();
    if (!swamp) {
      ++dropped;
      continue;
    }
    swamp->Init(x, y, progress);
  }
  logPoolFull("LoadSwampPuddlesV2", "swamp", dropped);
}
