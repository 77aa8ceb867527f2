/*
 * Writes the world's abodes into one block and rebuilds them from blocks of twelve format
 * versions. Loading goes record by record: the bytes are read into a HouseRecord, the record is
 * checked, and only then is an abode taken from the pool, initialised and overwritten with the
 * stored fields. One reader serves the twelve versions, steered by the version number, while the
 * writer knows just the newest layout, so writeRecord and readRecord must keep the same field
 * order.
 */
#include "settlements/house_chunks.h"

#include <cmath>
#include <vector>

#include "frame/game_log.h"
#include "frame/world.h"
#include "level/names.h"
#include "settlements/fire.h"
#include "save/world_chunk_common.h"
#include "qxcrt/qxcrt.h"
#include "save/chunk_bytes.h"
#include "save/save_chunks.h"
#include "settlements/abode.h"
#include "population/disasters.h"

namespace {

constexpr int32_t kRankLimit = 6;
constexpr int32_t kMixedKind = 2;  // versions 6 to 8: a life of this kind may be an ordinary one
constexpr size_t kOldMemberBytes = 16;  // version 9: life, kind, 8 undefined bytes

struct Member {
  float life;
  int32_t kind;
};

// One abode as a version of the chunk holds it; what a version lacks keeps its default.
struct HouseRecord {
  float x = 0, y = 0, z = 0;
  int32_t groundLevel = 0;
  int32_t rank = 0;
  float heading = 0;
  float buildingBelief = 0;
  float buildProgress = 0, collapseProgress = 0, birthProgress = 0, workTime = 0;
  float burning = 0;
  float health = 1;
  int32_t unevenCells = 0;
  int32_t state = 0;
  int32_t owner = 0;
  int32_t floors = 0;
  uint32_t stallMask = 0;
  int32_t stallTypes[BUILDING_STALL_TYPES] = {};
  uint8_t ambient = 0;
  int32_t mudhut = 0;
  ResidentTally residents{};
  ResidentTally invaders{};
  std::vector<Member> lives;         // versions 1 to 8: residents one by one
  std::vector<Member> invaderLives;  // version 9
  std::vector<uint32_t> names;
};

// Each test gives the first version that stores a field. readRecord and apply must gate a field
// alike, or apply would replace what Init set up with a default the chunk never held.
bool hasHeading(int v) { return v >= 2; }
bool hasFloors(int v) { return v >= 3; }
bool hasWorkTime(int v) { return v >= 4; }
bool hasAllStalls(int v) { return v >= 5; }
bool hasBurning(int v) { return v >= 7; }
bool hasAmbient(int v) { return v >= 9; }
bool hasTallies(int v) { return v >= 10; }
bool hasNames(int v) { return v >= 11; }

void readTally(ChunkReader& in, ResidentTally& t) {
  t.count = in.u32();
  in.skip(4);
  for (uint32_t& n : t.perKind) n = in.u32();
  for (float& life : t.life) life = in.f32();
  t.damageCarry = 0;
}
void writeTally(ChunkWriter& out, const ResidentTally& t) {
  out.u32(t.count);
  out.zeros(4);
  for (uint32_t n : t.perKind) out.u32(n);
  for (float life : t.life) out.f32(life);
}

// n items of size bytes each still fit in the chunk.
bool fits(const ChunkReader& in, uint64_t n, size_t size) { return in.ok() && n <= in.left() / size; }

// Reads one record from the chunk; false when the chunk does not hold all of it.
bool readRecord(int v, ChunkReader& in, HouseRecord& r) {
  r.x = in.f32();
  r.y = in.f32();
  r.z = in.f32();
  int32_t residentKind = 0;
  if (v >= 6 && v <= 9)
    residentKind = in.i32();  // version 9 keeps it without using it
  else if (v >= 10)
    in.skip(4);
  r.groundLevel = in.i32();
  r.rank = in.i32();
  if (hasHeading(v)) {
    r.heading = in.f32();
    r.buildingBelief = in.f32();
  } else {
    // Version 1 has a single four-byte slot where later versions hold heading and belief, eight
    // bytes; skipping it keeps the fields after it aligned.
    in.skip(4);
  }
  r.buildProgress = in.f32();
  r.collapseProgress = in.f32();
  r.birthProgress = in.f32();
  if (hasWorkTime(v)) r.workTime = in.f32();
  if (hasBurning(v)) r.burning = in.f32();
  if (v >= 12) r.health = in.f32();
  r.unevenCells = in.i32();
  r.state = in.i32();
  r.owner = in.i32();
  if (hasFloors(v)) r.floors = in.i32();
  if (v >= 4) r.stallMask = in.u32();
  if (hasAllStalls(v))
    for (int32_t& type : r.stallTypes) type = in.i32();
  if (hasTallies(v)) {
    in.skip(8);  // the totals again
    r.ambient = in.u8();
    in.skip(3);
    r.mudhut = in.i32();
    readTally(in, r.residents);
    readTally(in, r.invaders);
    if (!hasNames(v)) return in.ok();
    const uint32_t n = in.u32();
    // The count is checked before resize, so a corrupt one cannot ask for a huge vector. With 10
    // bytes left, 10 / 4 = 2, so two names fit and three do not.
    if (!fits(in, n, 4)) return false;
    r.names.resize(n);
    for (uint32_t& name : r.names) name = in.u32();
    return in.ok();
  }
  if (v == 9) {
    const uint32_t n = in.u32();
    const uint32_t m = in.u32();
    r.ambient = in.u8();
    in.skip(3);
    r.mudhut = in.i32();
    // Widening n before the addition keeps two large counts from wrapping round to a small sum.
    // Residents and invaders follow in one run, the first n being residents.
    if (!fits(in, uint64_t(n) + m, kOldMemberBytes)) return false;
    for (uint32_t i = 0; i < n + m; ++i) {
      // Braced initialisation evaluates left to right, so the life is read before the kind;
      // function arguments would not promise that order.
      Member member{in.f32(), in.i32()};
      in.skip(8);
      (i < n ? r.lives : r.invaderLives).push_back(member);
    }
    return in.ok();
  }
  const uint32_t n = in.u32();
  if (v == 8) r.mudhut = in.i32();
  if (!fits(in, n, 4)) return false;
  r.lives.reserve(n);
  for (uint32_t i = 0; i < n; ++i) {
    // Copied afresh for each life, since the draw below may change it. rand is called only for
    // kind 2, so other chunks leave the random sequence where it was.
    int32_t kind = residentKind;
    // The seeded rand keeps a replayed load the same.
    if (kind == kMixedKind && (qxcrt::rand() & 1)) kind = 0;
    r.lives.push_back(Member{in.f32(), kind});
  }
  return in.ok();
}

// Holds when the kinds sum to the stored count: 3, 0, 1, 0 passes with count 4 and fails with
// count 5. The sum is 64 bits wide so that huge per-kind numbers cannot wrap round to a matching
// count.
bool tallyAddsUp(const ResidentTally& t) {
  uint64_t sum = 0;
  for (int k = 0; k < TALLY_KINDS; ++k) {
    sum += t.perKind[k];
    if (!std::isfinite(t.life[k]) || t.life[k] < 0) return false;
  }
  return sum == t.count && t.count <= FOLLOWER_POOL_SIZE;
}

// Returns the reason for the log line, or null when the record may be loaded. x and y are not
// examined here: loadVersion tests them from version 11 on, and Init can refuse them.
const char* damage(const HouseRecord& r) {
  if (r.rank < 0 || r.rank > kRankLimit) return "rank";
  if (!std::isfinite(r.z) || !std::isfinite(r.heading)) return "height or heading";
  if (!tallyAddsUp(r.residents) || !tallyAddsUp(r.invaders)) return "tally";
  if (r.lives.size() + r.invaderLives.size() > FOLLOWER_POOL_SIZE) return "tally";
  return nullptr;
}

// Must run after Init, whose results it overwrites; a field the version does not store keeps the
// value Init gave it.
void apply(int v, Abode& a, const HouseRecord& r) {
  Building& b = a.building;
  b.m_baseHeight = r.groundLevel;
  a.m_rank = r.rank;
  a.m_buildProgress = r.buildProgress;
  a.m_collapseProgress = r.collapseProgress;
  a.m_birthProgress = r.birthProgress;
  if (hasWorkTime(v)) a.m_workTime = r.workTime;
  b.m_unevenCells = r.unevenCells;
  if (hasFloors(v)) a.m_floors = r.floors;
  if (v >= 8) a.m_isMudhut = r.mudhut;
  if (hasHeading(v)) b.m_belief = r.buildingBelief;
  b.m_Allegiance = r.owner;
  b.m_state = r.state;
  if (v >= 12) b.m_health = r.health;
  if (v >= 4) b.m_stallMask = r.stallMask;
  if (hasAllStalls(v))
    for (int i = 0; i < BUILDING_STALL_TYPES; ++i) b.m_stallType[i] = r.stallTypes[i];
  if (hasAmbient(v)) {
    b.m_ambientOn = r.ambient;
    if (r.ambient == 1)
      b.StartAmbientSound();
    else
      b.StopAmbientSound();
  }
  if (hasTallies(v)) {
    b.m_residents = r.residents;
    b.m_invaders = r.invaders;
  } else {
    for (const Member& m : r.lives) b.m_residents.Add(m.life, static_cast<uint32_t>(m.kind));
    for (const Member& m : r.invaderLives) b.m_invaders.Add(m.life, static_cast<uint32_t>(m.kind));
  }
  if (hasNames(v)) b.m_names = r.names;
  if (hasBurning(v) && r.burning > 0.0f) {
    // The position comes from the building, so Init must have placed it first. If no node is
    // returned, the abode loads without its fire.
    if (BurnNode* node = AddToFireGrid(FIRE_OBJECT_ABODE, &a, b.X(), b.Y())) {
      a.m_burnNode = node;
      SetBurnNodeProgress(node, r.burning);
    }
  }
}

void loadVersion(int v, int32_t length, const uint8_t* data) {
  if (!G) return;
  ChunkReader in(data, length);
  int dropped = 0;
  while (!in.atEnd()) {
    HouseRecord r;
    if (!readRecord(v, in, r)) {
      LogPrint(LOG_SAVE_LOAD_CORRUPTION, " LoadHousesV%d: skipping a record cut short (%d bytes left) ", v,
               static_cast<int>(in.left()));
      // Records carry no length or marker, so after a short one there is no telling where the next
      // begins, and the rest is given up. The rejections below can use continue, because there the
      // reader already stands at the next record.
      break;
    }
    if (v >= 11 && !OnWorldMap(r.x, r.y)) {
      LogPrint(LOG_SAVE_LOAD_CORRUPTION, " LoadHousesV%d: skipping badhouse x y z %f %f %f ", v, r.x, r.y, r.z);
      continue;
    }
    if (const char* why = damage(r)) {
      LogPrint(LOG_SAVE_LOAD_CORRUPTION, " LoadHousesV%d: skipping badhouse %s ", v, why);
      continue;
    }
    Abode* abode = G->abodes.Allocate();
    if (!abode) {
      // Reading goes on with a full pool, so that the line after the loop can give the full count.
      ++dropped;
      continue;
    }
    const float heading = hasHeading(v) ? r.heading : 0.0f;
    if (!abode->Init(r.x, r.y, r.z, heading, r.rank, r.owner, v >= 7 ? r.floors : 0, v >= 8 ? r.mudhut : 0)) {
      // Off the map, or an owner or floor count no abode has: the abode refuses it as a peer's.
      G->abodes.Free(abode);
      LogPrint(LOG_SAVE_LOAD_CORRUPTION, " LoadHousesV%d: skipping badhouse refused x y z %f %f %f ", v, r.x, r.y,
               r.z);
      continue;
    }
    apply(v, *abode, r);
  }
  if (dropped)
    LogPrint(LOG_SAVE_LOAD_CORRUPTION, " LoadHousesV%d: the abode pool is full, %d abodes dropped ", v, dropped);
  if (v >= 5) G->firstHouseCardGiven = 1;
  if (hasNames(v)) DumpOwnedNames("PostLoadHouses");
}

// The fixed part must come to HOUSE_RECORD_V12: 16 bytes up to the end of the first gap, 92 more
// through the stall types, 16 for totals, ambient byte and mudhut flag, 80 for the tallies and 4
// for the name count make 208.
void writeRecord(ChunkWriter& out, const Abode& a) {
  const Building& b = a.building;
  out.f32(b.X());
  out.f32(b.Y());
  out.f32(b.Z());
  out.zeros(4);
  out.i32(b.m_baseHeight);
  out.i32(a.m_rank);
  out.f32(b.m_heading);
  out.f32(b.m_belief);
  out.f32(a.m_buildProgress);
  out.f32(a.m_collapseProgress);
  out.f32(a.m_birthProgress);
  out.f32(a.m_workTime);
  out.f32(a.m_burnNode ? BurnNodeProgress(a.m_burnNode) : 0.0f);
  out.f32(b.m_health);
  out.i32(b.m_unevenCells);
  out.i32(b.m_state);
  out.i32(b.m_Allegiance);
  out.i32(a.m_floors);
  out.u32(b.m_stallMask);
  for (int32_t type : b.m_stallType) out.i32(type);
  out.u32(b.m_residents.count);
  out.u32(b.m_invaders.count);
  out.u8(b.m_ambientOn);
  out.zeros(3);
  out.i32(a.m_isMudhut);
  writeTally(out, b.m_residents);
  writeTally(out, b.m_invaders);
  out.u32(static_cast<uint32_t>(b.m_names.size()));
  for (uint32_t name : b.m_names) out.u32(name);
}

}  // namespace

// Works in two passes: the first gathers the abodes and sums their sizes, the second writes them.
// When it returns null, the length is left unset.
uint8_t* SaveHousesChunk(int32_t* length) {
  if (!G) return nullptr;
  std::vector<const Abode*> abodes;
  size_t bytes = 0;
  for (const Abode* a = G->abodes.First(); a; a = G->abodes.Next(a)) {
    abodes.push_back(a);
    // Must match what writeRecord puts out, since the block is allocated from this sum; an abode
    // with two names takes 216 bytes.
    bytes += HOUSE_RECORD_V12 + 4 * a->building.m_names.size();
  }
  uint8_t* block = AllocChunkBlock(bytes);
  if (!block) return nullptr;
  ChunkWriter out(block);
  for (auto it = abodes.rbegin(); it != abodes.rend(); ++it) writeRecord(out, **it);
  *length = static_cast<int32_t>(out.written());
  return block;
}

// Each entry only fixes the version number, which gives the loaders one common signature.
void LoadHousesV1(int32_t length, const uint8_t* data) { loadVersion(1, length, data); }
void LoadHousesV2(int32_t length, const uint8_t* data) { loadVersion(2, length, data); }
void LoadHousesV3(int32_t length, const uint8_t* data) { loadVersion(3, length, data); }
void LoadHousesV4(int32_t length, const uint8_t* data) { loadVersion(4, length, data); }
void LoadHousesV5(int32_t length, const uint8_t* data) { loadVersion(5, length, data); }
void LoadHousesV6(int32_t length, const uint8_t* data) { loadVersion(6, length, data); }
void LoadHousesV7(int32_t length, const uint8_t* data) { loadVersion(7, length, data); }
void LoadHousesV8(int32_t length, const uint8_t* data) { loadVersion(8, length, data); }
void LoadHousesV9(int32_t length, const uint8_t* data) { loadVersion(9, length, data); }
void LoadHousesV10(int32_t length, const uint8_t* data) { loadVersion(10, length, data); }
void LoadHousesV11(int32_t length, const uint8_t* data) { loadVersion(11, length, data); }
void LoadHousesV12(int32_t length, const uint8_t* data) { loadVersion(12, length, data); }
