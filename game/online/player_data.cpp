/*
 * Turns the player's world-wide state into one save chunk and back. On loading, a wrapper per
 * version calls loadVersion, readRecord decodes that version's layout into a local
 * PlayerDataRecord, and applyRecord then copies it into G, g_playerData, the price step and the
 * name pool. Because decoding and applying are separate passes, a chunk that turns out too short
 * half-way leaves the running game untouched. Saving always writes the newest layout, sized
 * beforehand from a fixed part plus FollowerNamePool::SavedSize, so the size sums, the writer and
 * the version 16 reader have to change together.
 */
#include "online/player_data.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "frame/day_night.h"
#include "frame/game_log.h"
#include "frame/game_reset.h"
#include "frame/svc_online.h"
#include "frame/world.h"
#include "gui/god_powers.h"
#include "level/names.h"
#include "qxcrt/qxcrt.h"
#include "save/save_chunks.h"
#include "settlements/cards.h"

namespace {

PlayerDataState g_playerData;

void resetPlayerDataState() { g_playerData = PlayerDataState{}; }
GAME_RESET_HOOK(PlayerData, resetPlayerDataState);

constexpr size_t kSkippedHead = 32;
constexpr size_t kNameEntryHead = 12;  // owned, id, length
constexpr size_t kOldStatsTail = 32;   // the statistics area versions 6 to 10 carried after the counts

// Rounds down to a multiple of four and adds four, so there is always room for at least one NUL:
// length 0 gives 4, 3 gives 4, 4 gives 8 and 5 gives 8. The sum is done in 32 bits, so a length
// near the top of the range would wrap to 0; readPool checks the length first.
size_t paddedText(uint32_t length) { return (length & ~3u) + 4; }

// A name as the chunk holds it.
struct SavedName {
  uint32_t owned;
  uint32_t id;
  std::vector<char> text;  // with its terminator: the module keeps to its own runtime, no std::string
};
// Holding place for a decoded pool, so that the live pool is emptied only after every entry has
// been read.
struct SavedPool {
  uint32_t nextNameId = 0;
  std::vector<SavedName> names;
};

bool readPool(ChunkReader& in, SavedPool& pool) {
  pool.nextNameId = in.u32();
  const uint32_t count = in.u32();
  // Every entry takes at least its head and four text bytes: a count the chunk cannot hold is
  // refused before anything is reserved for it.
  if (!in.ok() || count > in.left() / (kNameEntryHead + 4)) return false;
  pool.names.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    SavedName name;
    name.owned = in.u32();
    name.id = in.u32();
    const uint32_t length = in.u32();
    // Must come before paddedText: a damaged length of 0xFFFFFFFF would wrap there to 0 bytes, and
    // strnlen would then run past the chunk.
    if (!in.ok() || length > in.left()) return false;
    const uint8_t* text = in.take(paddedText(length));
    if (!text) return false;
    const char* chars = reinterpret_cast<const char*>(text);
    // Stops at the first NUL inside the stored length, so a text holding one early comes back
    // shorter than its length field says.
    name.text.assign(chars, chars + strnlen(chars, length));
    name.text.push_back('\0');
    pool.names.push_back(std::move(name));
  }
  return true;
}

// What one version of the chunk holds; a field a version lacks keeps its flag clear.
struct PlayerDataRecord {
  // Separate bits rather than a version comparison, because fields came and went: versions 11 and
  // 12 have STATS without STATS_TAIL, though 6 to 10 and 13 onwards have both. Version 1 sets no
  // bit at all.
  enum : uint32_t {
    BIRTHS = 1u << 0,
    SPARE_HIGH = 1u << 1,
    SPARE_LOW = 1u << 2,
    ANNOUNCED = 1u << 3,
    REACHED = 1u << 4,
    FLAGS = 1u << 5,
    STATS = 1u << 6,      // the five counts and the spare bytes
    STATS_TAIL = 1u << 7, // collected cards and elastic stretches
    TIME_OF_DAY = 1u << 8,
    WORLD_STAGE = 1u << 9,
    PLOT_FLAGS = 1u << 10,
    PENDING = 1u << 11,
    PRICE_STEP = 1u << 12,
    STORY = 1u << 13,
    POOL = 1u << 14,
  };
  uint32_t has = 0;
  int32_t birthCount = 0;
  // The focus and its fourth word need no flag: every version stores them, and applyRecord copies
  // them unconditionally.
  float focus[3] = {};
  uint32_t focusW = 0;
  uint32_t spareHigh = 0, spareLow = 0;
  int32_t ranksAnnounced = 0, ranksReached = 0;
  uint64_t flags = 0;
  int32_t counts[5] = {};
  uint8_t statsSpare[PLAY_STATS_SPARE_BYTES] = {};
  int32_t collectedCards = 0, elasticStretches = 0;
  float timeOfDay = 0;
  int32_t worldStage = 0;
  uint32_t plotFlags = 0;
  std::vector<uint64_t> pendingIds;
  uint32_t priceStep = 0;
  double missionElapsedTime = 0;
  int32_t storyStep = 0;
  SavedPool pool;
  // Starts true so that versions before 15, which carry no end marker, are not reported as badly
  // ended.
  bool endedWell = true;
};

void readStats(ChunkReader& in, PlayerDataRecord& r, bool withTail) {
  // Single reads here and in readRecord are not checked one by one; a short chunk is caught by the
  // ok() tests that follow, before anything is applied.
  for (int32_t& count : r.counts) count = in.i32();
  if (const uint8_t* spare = in.take(PLAY_STATS_SPARE_BYTES)) std::memcpy(r.statsSpare, spare, PLAY_STATS_SPARE_BYTES);
  r.has |= PlayerDataRecord::STATS;
  if (!withTail) return;
  r.collectedCards = in.i32();
  r.elasticStretches = in.i32();
  r.has |= PlayerDataRecord::STATS_TAIL;
}

bool readPending(ChunkReader& in, PlayerDataRecord& r) {
  const uint32_t n = in.u32();
  // Divides what is left instead of multiplying the count, since 0x20000000 ids times 8 would wrap
  // to 0 in 32 bits and pass. It also bounds the reserve below by the chunk's real size.
  if (!in.ok() || n > in.left() / 8) return false;
  r.pendingIds.reserve(n);
  for (uint32_t i = 0; i < n; ++i) r.pendingIds.push_back(in.u64());
  r.has |= PlayerDataRecord::PENDING;
  return in.ok();
}

// Reads every field the version stores; false when the chunk does not hold them.
bool readRecord(int version, int32_t length, ChunkReader& in, PlayerDataRecord& r) {
  using R = PlayerDataRecord;
  in.skip(kSkippedHead);
  if (version >= 5) {
    r.birthCount = in.i32();
    r.has |= R::BIRTHS;
  }
  for (float& axis : r.focus) axis = in.f32();
  r.focusW = in.u32();
  // Versions 2 and 3 hold only the high spare word, and version 3 differs from 2 by four skipped
  // bytes before the flags. From version 4 on the low word is there too, and the four skipped
  // bytes stay.
  if (version == 2 || version == 3) {
    r.spareHigh = in.u32();
    r.ranksReached = in.i32();
    if (version == 3) in.skip(4);
    r.flags = in.u64();
    r.has |= R::SPARE_HIGH | R::REACHED | R::FLAGS;
  } else if (version >= 4) {
    r.spareHigh = in.u32();
    r.spareLow = in.u32();
    // Only version 16 has this field, and it sits in the middle of the layout, ahead of the ranks
    // reached. Loading an older chunk leaves G->populationLevelAnnounced as it is.
    if (version == 16) {
      r.ranksAnnounced = in.i32();
      r.has |= R::ANNOUNCED;
    }
    r.ranksReached = in.i32();
    in.skip(4);
    r.flags = in.u64();
    r.has |= R::SPARE_HIGH | R::SPARE_LOW | R::REACHED | R::FLAGS;
  }
  if (version >= 6 && version <= 10) {
    readStats(in, r, true);
    in.skip(kOldStatsTail);
  } else if (version >= 11) {
    readStats(in, r, version >= 13);
  }
  // These three versions each add one field to the same run: 7 has the time, 8 adds the stage, 9
  // adds the plot flags. Version 10 and later hold all three, followed by the pending ids.
  if (version >= 7 && version <= 9) {
    r.timeOfDay = in.f32();
    r.has |= R::TIME_OF_DAY;
    if (version >= 8) {
      r.worldStage = in.i32();
      r.has |= R::WORLD_STAGE;
    }
    if (version >= 9) {
      r.plotFlags = in.u32();
      r.has |= R::PLOT_FLAGS;
    }
  }
  if (version >= 10) {
    // The tenth version aligned what follows the statistics on eight bytes of the whole chunk.
    if (version == 10) in.skip(static_cast<size_t>(length) % 8);
    r.timeOfDay = in.f32();
    r.worldStage = in.i32();
    r.plotFlags = in.u32();
    r.has |= R::TIME_OF_DAY | R::WORLD_STAGE | R::PLOT_FLAGS;
    if (!readPending(in, r)) return false;
  }
  if (version >= 12) {
    r.priceStep = in.u32();
    r.has |= R::PRICE_STEP;
  }
  if (version >= 14) {
    r.missionElapsedTime = in.f64();
    r.storyStep = in.i32();
    r.has |= R::STORY;
  }
  if (version >= 15) {
    // This is the last check that can refuse a chunk of version 15 or 16; a wrong or absent marker
    // after the pool still lets the record be applied.
    if (!in.ok() || !readPool(in, r.pool)) return false;
    r.has |= R::POOL;
    // The marker only reports a chunk that ended badly; what was read stands.
    r.endedWell = in.u32() == PLAYER_DATA_END_MARKER && in.ok();
    return true;
  }
  return in.ok();
}

void applyPool(const SavedPool& pool) {
  SetNextNameId(pool.nextNameId);
  // Empties the pool before the inserts, so names of the running game do not mix with the saved
  // ones.
  ClearNamePool();
  for (const SavedName& name : pool.names)
    FollowerNamePool::Insert(name.id, name.text.data(), static_cast<int32_t>(name.owned));
}

void applyRecord(const PlayerDataRecord& r) {
  using R = PlayerDataRecord;
  PlayerDataState& s = g_playerData;
  if (r.has & R::BIRTHS) G->birthCount = r.birthCount;
  G->cameraFocusX = r.focus[0];
  G->cameraFocusY = r.focus[1];
  G->cameraFocusZ = r.focus[2];
  s.cameraFocusW = r.focusW;
  // Each half is replaced on its own. With 0x1111111122222222 in place, a version 2 chunk holding
  // 0x33333333 gives 0x3333333322222222; the low half is kept because that version has none.
  if (r.has & R::SPARE_HIGH) s.spareWord64 = uint64_t(r.spareHigh) << 32 | (s.spareWord64 & 0xFFFFFFFFu);
  if (r.has & R::SPARE_LOW) s.spareWord64 = (s.spareWord64 & ~uint64_t(0xFFFFFFFFu)) | r.spareLow;
  if (r.has & R::ANNOUNCED) G->populationLevelAnnounced = r.ranksAnnounced;
  if (r.has & R::REACHED) G->populationLevelHighest = r.ranksReached;
  if (r.has & R::FLAGS) s.playerFlags = r.flags;
  if (r.has & R::STATS) {
    PlayStats& stats = G->playStats;
    stats.treesAtSnapshot = r.counts[0];
    stats.rocksAtSnapshot = r.counts[1];
    stats.lowAbodesAtSnapshot = r.counts[2];
    stats.midAbodesAtSnapshot = r.counts[3];
    stats.highAbodesAtSnapshot = r.counts[4];
    std::memcpy(s.playStatsSpare, r.statsSpare, PLAY_STATS_SPARE_BYTES);
  }
  if (r.has & R::STATS_TAIL) {
    G->playStats.collectedCardsAtSnapshot = r.collectedCards;
    G->playStats.elasticStretches = r.elasticStretches;
  }
  if (r.has & R::TIME_OF_DAY) {
    G->timeOfDay = WrapTimeOfDay(r.timeOfDay);
    // Not a number, or negative: the cycle would stand still for good and be saved so again.
    if (!(r.timeOfDay >= 0) || !std::isfinite(r.timeOfDay))
      LogPrint(LOG_SAVE_LOAD, "the saved time of day %f is no time of the cycle; %f is used", r.timeOfDay,
               G->timeOfDay);
  }
  if (r.has & R::WORLD_STAGE) s.worldStage = r.worldStage;
  if (r.has & R::PLOT_FLAGS) s.plotEventFlags = r.plotFlags;
  // The saver casts the other way, so a negative step survives the trip: -1 is stored as
  // 0xFFFFFFFF and read back as -1.
  if (r.has & R::PRICE_STEP) SetPowerPriceStep(static_cast<int32_t>(r.priceStep));
  if (r.has & R::STORY) {
    s.missionElapsedTime = r.missionElapsedTime;
    s.storyStep = r.storyStep;
  }
  if (r.has & R::POOL) applyPool(r.pool);
}

void loadVersion(int version, int32_t length, const uint8_t* data) {
  // Most values go straight into the world record, so without one the chunk is ignored, with no
  // log line.
  if (!G) return;
  ChunkReader in(data, length);
  PlayerDataRecord record;
  if (!readRecord(version, length, in, record)) {
    LogPrint(LOG_SAVE_LOAD, "playerdatav%d chunk of %d bytes is damaged (it ends at byte %d of its fields); it is skipped",
             version, length, static_cast<int>(in.offset()));
    return;
  }
  // The oldest versions that carried pending purchases said so on the console; the ids themselves
  // belong to the purchase flow, which keeps its own record of them.
  if (version >= 10 && version <= 13) {
    qxcrt::printf("num pending purchases %d \n", static_cast<int>(record.pendingIds.size()));
    for (uint64_t id : record.pendingIds) qxcrt::printf("loading pending purchase %llu \n", static_cast<unsigned long long>(id));
  }
  applyRecord(record);
  if (!record.endedWell) qxcrt::printf("PlayerData ended badly\n");
  // Set only once the record has been applied; a damaged chunk returns earlier and leaves the mark
  // as it was.
  G->loadedFromSave[SAVE_LOADED_PLAYER_DATA] = 1;
}

}  // namespace

// Reset and load both assign into this one object, so a reference a caller holds stays valid and
// shows the new values.
PlayerDataState& GetPlayerData() { return g_playerData; }

uint32_t GetPlayerOneTimeFlags() { return g_playerData.plotEventFlags; }
void SetPlayerOneTimeFlag(uint32_t bit) { g_playerData.plotEventFlags |= bit; }

size_t FollowerNamePool::SavedSize() {
  // The next id and the count, four bytes each.
  size_t size = 8;
  for (const auto& [id, entry] : GetNamePool()) {
    (void)id;
    const size_t length = entry.text ? std::strlen(entry.text) : 0;
    // 12 bytes of entry head plus the padded text, whose own extra four make the 16: a name of 5
    // bytes takes 4 + 16 = 20, which is 12 + 8. Write has to produce exactly this.
    size += (length & ~size_t(3)) + 16;
  }
  return size;
}

void FollowerNamePool::Write(ChunkWriter& out) {
  const auto& pool = GetNamePool();
  out.u32(GetNextNameId());
  out.u32(static_cast<uint32_t>(pool.size()));
  for (const auto& [id, entry] : pool) {
    const size_t length = entry.text ? std::strlen(entry.text) : 0;
    out.u32(entry.owned ? 1 : 0);
    out.u32(id);
    out.u32(static_cast<uint32_t>(length));
    out.bytes(entry.text, length);
    // The NUL and the padding: written as zeros so that the same pool always saves the same bytes.
    out.zeros(paddedText(static_cast<uint32_t>(length)) - length);
  }
}

bool FollowerNamePool::Read(ChunkReader& in) {
  SavedPool pool;
  if (!readPool(in, pool)) return false;
  applyPool(pool);
  return true;
}

bool FollowerNamePool::Insert(uint32_t id, const char* text, int32_t owned) { return AddName(id, text, owned); }

uint8_t* SavePlayerDataChunk(int32_t* length) {
  if (!G) return nullptr;
  // The writer is given no size, so this sum is the only bound on what follows. The fixed 160
  // bytes are 156 before the pool and 4 for the end marker; a new field must raise the constant
  // too.
  const size_t bytes = PLAYER_DATA_FIXED_BYTES + FollowerNamePool::SavedSize();
  auto* block = static_cast<uint8_t*>(qxcrt::malloc(bytes));
  // On failure, as without a world, *length is left unset, so the caller has to test the pointer
  // first.
  if (!block) return nullptr;
  const PlayerDataState& s = g_playerData;
  const PlayStats& stats = G->playStats;
  ChunkWriter out(block);
  out.zeros(kSkippedHead);
  out.i32(G->birthCount);
  out.f32(G->cameraFocusX);
  out.f32(G->cameraFocusY);
  out.f32(G->cameraFocusZ);
  out.u32(s.cameraFocusW);
  out.u32(static_cast<uint32_t>(s.spareWord64 >> 32));
  out.u32(static_cast<uint32_t>(s.spareWord64));
  out.i32(G->populationLevelAnnounced);
  out.i32(G->populationLevelHighest);
  out.zeros(4);
  out.u64(s.playerFlags);
  out.i32(stats.treesAtSnapshot);
  out.i32(stats.rocksAtSnapshot);
  out.i32(stats.lowAbodesAtSnapshot);
  out.i32(stats.midAbodesAtSnapshot);
  out.i32(stats.highAbodesAtSnapshot);
  out.bytes(s.playStatsSpare, PLAY_STATS_SPARE_BYTES);
  out.i32(stats.collectedCardsAtSnapshot);
  out.i32(stats.elasticStretches);
  out.f32(G->timeOfDay);
  out.i32(s.worldStage);
  out.u32(s.plotEventFlags);
  // A count of 0 makes the reader take no ids and go straight on to the price step.
  out.u32(0);  // pending purchases: the purchase flow saves its own orders
  out.u32(static_cast<uint32_t>(GetPowerPriceStep()));
  out.f64(s.missionElapsedTime);
  out.i32(s.storyStep);
  FollowerNamePool::Write(out);
  out.u32(PLAYER_DATA_END_MARKER);
  *length = static_cast<int32_t>(out.written());
  return block;
}

// The loader signature carries no version, so each wrapper supplies the number on which readRecord
// branches.
void LoadPlayerDataV1(int32_t length, const uint8_t* data) { loadVersion(1, length, data); }
void LoadPlayerDataV2(int32_t length, const uint8_t* data) { loadVersion(2, length, data); }
void LoadPlayerDataV3(int32_t length, const uint8_t* data) { loadVersion(3, length, data); }
void LoadPlayerDataV4(int32_t length, const uint8_t* data) { loadVersion(4, length, data); }
void LoadPlayerDataV5(int32_t length, const uint8_t* data) { loadVersion(5, length, data); }
void LoadPlayerDataV6(int32_t length, const uint8_t* data) { loadVersion(6, length, data); }
void LoadPlayerDataV7(int32_t length, const uint8_t* data) { loadVersion(7, length, data); }
void LoadPlayerDataV8(int32_t length, const uint8_t* data) { loadVersion(8, length, data); }
void LoadPlayerDataV9(int32_t length, const uint8_t* data) { loadVersion(9, length, data); }
void LoadPlayerDataV10(int32_t length, const uint8_t* data) { loadVersion(10, length, data); }
void LoadPlayerDataV11(int32_t length, const uint8_t* data) { loadVersion(11, length, data); }
void LoadPlayerDataV12(int32_t length, const uint8_t* data) { loadVersion(12, length, data); }
void LoadPlayerDataV13(int32_t length, const uint8_t* data) { loadVersion(13, length, data); }
void LoadPlayerDataV14(int32_t length, const uint8_t* data) { loadVersion(14, length, data); }
void LoadPlayerDataV15(int32_t length, const uint8_t* data) { loadVersion(15, length, data); }
// Reads the layout SavePlayerDataChunk writes; changing that layout calls for a new version, so
// that existing saves keep their reader.
void LoadPlayerDataV16(int32_t length, const uint8_t* data) { loadVersion(16, length, data); }
