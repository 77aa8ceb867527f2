/*
 * Turns the temple pool into one block of fixed-size records and builds temples back from the
 * blocks of ten format versions. SaveTemplesChunk writes the newest layout only, while each loader
 * hands its version number to loadVersion. That cuts the block into records, lets readRecord
 * decode one, has the position and then damage() vet it, and only then takes a pool slot and calls
 * apply(). The field order in readRecord, the writes in SaveTemplesChunk and the sizes in
 * TempleRecordBytes describe the same bytes, so they have to change together.
 */
#include "settlements/temple_chunks.h"

#include <cmath>

#include "frame/game_log.h"
#include "frame/world.h"
#include "save/world_chunk_common.h"
#include "save/chunk_bytes.h"
#include "save/save_chunks.h"
#include "settlements/game_names.h"
#include "settlements/temple.h"

namespace {

constexpr size_t kUndefinedBlock = 256;
constexpr int32_t kOldKindShiftFrom = 7;  // the old numbering left out a kind before this one
constexpr int32_t kLargestFootprint = TEMPLE_SIZE_MAX;

// The defaults stand for whatever an older version does not store: a version 1 record keeps number
// -1, option 0 and health 1.
struct TempleRecord {
  float x = 0, y = 0, z = 0;
  int32_t number = -1;
  float baseHeight = 0;
  int32_t groundLevel = 0;
  bool hasGroundLevel = false;
  int32_t size = 1;
  float heading = 0;
  int32_t kind = 0;
  float buildElapsed = 0;
  int32_t state = 0;
  int32_t owner = 0;
  int32_t option = 0;
  float belief = 0;
  int32_t flag = 0;
  float health = 1;
};

// Reads one record; the kind comes back as an index (GAME_NAME_NONE when nothing names it).
TempleRecord readRecord(int v, ChunkReader& in) {
  TempleRecord r;
  r.x = in.f32();
  r.y = in.f32();
  r.z = in.f32();
  if (v >= 3) r.number = in.i32();
  // This value ends up in Temple::m_maxZ. The building's own m_baseHeight is the separate ground
  // level below, stored from version 10 on.
  r.baseHeight = v >= 8 ? in.f32() : static_cast<float>(in.i32());
  if (v >= 10) {
    r.groundLevel = in.i32();
    r.hasGroundLevel = true;
  }
  r.size = in.i32();
  r.heading = in.f32();
  if (v >= 6) {
    r.kind = GameNameKind(in.u32());
  } else {
    const int32_t index = in.i32();
    r.kind = index < 0 || index >= GAME_NAME_KINDS ? GAME_NAME_NONE : index >= kOldKindShiftFrom ? index + 1 : index;
  }
  r.buildElapsed = in.f32();
  r.state = in.i32();
  r.owner = in.i32();
  if (v <= 3) return r;  // what follows in them has no meaning left
  in.skip(kUndefinedBlock);
  r.option = in.i32();
  // From version 9 the belief takes the place of the first of two ignored words, so the flag stays
  // at the same distance behind the option in versions 5 to 10.
  if (v >= 9) r.belief = in.f32();
  if (v >= 5) {
    if (v < 9) in.skip(4);
    in.skip(4);
    r.flag = in.i32();
  }
  if (v >= 7) r.health = in.f32();
  return r;
}

// Gives the word for the log line, or null when the record can be used. Kind, owner and size are
// range-checked before apply() hands them to Init; x and y were already tested by the caller.
const char* damage(const TempleRecord& r) {
  if (r.kind < 0 || r.kind >= GAME_NAME_KINDS) return "kind";
  if (r.owner < 0 || r.owner >= MAX_PLAYERS) return "owner";
  if (r.size < 1 || r.size > kLargestFootprint) return "size";
  if (!std::isfinite(r.z) || !std::isfinite(r.heading)) return "height or heading";
  return nullptr;
}

// Init sets the temple up first and the saved values are then written over it, so a field assigned
// before Init could be lost.
void apply(int v, Temple& t, const TempleRecord& r) {
  // The oldest versions placed the temple on a one-cell footprint and fixed its size afterwards.
  const bool old = v <= 5;
  t.Init(r.x, r.y, r.z, r.heading, r.kind, r.owner, old ? 0 : r.option, old ? 1 : r.size, old ? 0 : r.flag);
  Building& b = t.building;
  if (v >= 3) t.m_id = r.number;
  t.m_maxZ = r.baseHeight;
  t.m_buildElapsed = r.buildElapsed;
  t.m_placed = r.option;
  t.m_rewardPending = r.flag;
  // Older records have no ground level, so the building keeps the one it has after Init.
  if (r.hasGroundLevel) b.m_baseHeight = r.groundLevel;
  b.m_size = r.size;
  b.m_heading = r.heading;
  b.m_Allegiance = r.owner;
  b.m_kind = r.kind;
  b.m_state = r.state;
  if (v >= 7) b.m_health = r.health;
  if (v >= 9) b.m_belief = r.belief;
  // A temple saved while its card waited for the tap has to show its floater again.
  if (r.flag) b.m_showFloater = 1;
  if (v >= 6) t.MarkFootprint();
}

void loadVersion(int v, int32_t length, const uint8_t* data) {
  if (!G) return;
  ChunkReader in(data, length);
  const auto recordBytes = static_cast<size_t>(TempleRecordBytes(v));
  int dropped = 0;
  while (!in.atEnd()) {
    const uint8_t* bytes = in.take(recordBytes);
    // With less than a whole record left there is no further record boundary to go on from, so the
    // loop ends instead of skipping.
    if (!bytes) {
      LogPrint(LOG_SAVE_LOAD_CORRUPTION, " LoadTempleV%d: skipping a record cut short (%d bytes left) ", v,
               static_cast<int>(in.left()));
      break;
    }
    // Each record gets its own reader, so fields left unread cannot shift the next record: version
    // 3 decodes 44 of its 304 bytes.
    ChunkReader recordIn(bytes, static_cast<int32_t>(recordBytes));
    const TempleRecord r = readRecord(v, recordIn);
    if (!OnWorldMap(r.x, r.y)) {
      LogPrint(LOG_SAVE_LOAD_CORRUPTION, " LoadTempleV%d: skipping badtemple x y z %f %f %f ", v, r.x, r.y, r.z);
      continue;
    }
    if (const char* why = damage(r)) {
      LogPrint(LOG_SAVE_LOAD_CORRUPTION, " LoadTempleV%d: skipping badtemple %s ", v, why);
      continue;
    }
    // Allocation comes after the checks, so a refused record uses up no pool slot.
    Temple* temple = AllocTemple();
    if (!temple) {
      ++dropped;
      continue;
    }
    apply(v, *temple, r);
  }
  if (dropped)
    LogPrint(LOG_SAVE_LOAD_CORRUPTION, " LoadTempleV%d: the temple pool is full, %d temples dropped ", v, dropped);
  // Set even when the chunk was empty or records were skipped.
  G->loadedFromSave[SAVE_LOADED_TEMPLES] = 1;
}

}  // namespace

int32_t TempleRecordBytes(int version) {
  // Indexed by version, with entry 0 as filler. Version 10 is 17 four-byte fields plus the
  // 256-byte block: 68 + 256 = 324.
  constexpr int32_t kSizes[] = {0, 44, 300, 304, 308, 316, 316, 320, 320, 320, 324};
  return version >= TEMPLE_OLDEST_VERSION && version <= TEMPLE_NEWEST_VERSION ? kSizes[version] : 0;
}

// Counts first because the block is allocated in one piece, then writes in the same pool order. On
// null, length is left untouched.
uint8_t* SaveTemplesChunk(int32_t* length) {
  if (!G) return nullptr;
  size_t count = 0;
  for (const Temple* t = G->temples.First(); t; t = G->temples.Next(t)) ++count;
  uint8_t* block = AllocChunkBlock(count * TEMPLE_RECORD_V10);
  if (!block) return nullptr;
  // The writer is given no size, so the writes for one temple must add up to exactly
  // TEMPLE_RECORD_V10 bytes.
  ChunkWriter out(block);
  for (const Temple* t = G->temples.First(); t; t = G->temples.Next(t)) {
    const Building& b = t->building;
    out.f32(b.X());
    out.f32(b.Y());
    out.f32(b.Z());
    out.i32(t->m_id);
    out.f32(t->m_maxZ);
    out.i32(b.m_baseHeight);
    out.i32(b.m_size);
    out.f32(b.m_heading);
    // Saved as a name hash, which readRecord turns back into an index, so renumbering the kinds
    // does not break a save.
    out.u32(GameNameHash(b.m_kind));
    out.f32(t->m_buildElapsed);
    out.i32(b.m_state);
    out.i32(b.m_Allegiance);
    out.zeros(kUndefinedBlock);
    out.i32(t->m_placed);
    out.f32(b.m_belief);
    out.zeros(4);
    out.i32(t->m_rewardPending);
    out.f32(b.m_health);
  }
  *length = static_cast<int32_t>(out.written());
  return block;
}

// The signature carries no version, so each version needs an entry of its own.
void LoadTempleV1(int32_t length, const uint8_t* data) { loadVersion(1, length, data); }
void LoadTempleV2(int32_t length, const uint8_t* data) { loadVersion(2, length, data); }
void LoadTempleV3(int32_t length, const uint8_t* data) { loadVersion(3, length, data); }
void LoadTempleV4(int32_t length, const uint8_t* data) { loadVersion(4, length, data); }
void LoadTempleV5(int32_t length, const uint8_t* data) { loadVersion(5, length, data); }
void LoadTempleV6(int32_t length, const uint8_t* data) { loadVersion(6, length, data); }
void LoadTempleV7(int32_t length, const uint8_t* data) { loadVersion(7, length, data); }
void LoadTempleV8(int32_t length, const uint8_t* data) { loadVersion(8, length, data); }
void LoadTempleV9(int32_t length, const uint8_t* data) { loadVersion(9, length, data); }
void LoadTempleV10(int32_t length, const uint8_t* data) { loadVersion(10, length, data); }
