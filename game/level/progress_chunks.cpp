/*
 * Turns the player's progress into save chunks and reads them back. Each saver allocates a block,
 * fills it through its own layout and returns it with its byte length; on failure it returns null
 * and leaves the length unset. The loaders mirror those layouts, and a chunk that fails a size
 * check is logged and skipped before it changes anything. Card data and mission flags live here,
 * while the other values are fetched from and handed to the world, wallet, unlocks, ledger, server
 * link and store.
 */
#include "level/progress_chunks.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "frame/game_log.h"
#include "frame/world.h"
#include "frame/game_reset.h"
#include "online/server_link.h"
#include "online/store_pump.h"
#include "online/transactions.h"
#include "population/world_gems.h"
#include "qxcrt/qxcrt.h"
#include "save/chunk_bytes.h"
#include "save/save_file.h"
#include "settlements/unlocks.h"
#include "settlements/wallet.h"
#include "qxcrt/zyr_api.h"

namespace {

// The progress that has no other home. A reset replaces it whole, which leaves the card list empty
// and every mission flag 0.
struct ProgressState {
  std::vector<uint32_t> cardData;
  uint8_t missionCompleted[MISSION_PROGRESS_BYTES];
};
ProgressState g_progress;

void resetProgress() { g_progress = ProgressState{}; }
GAME_RESET_HOOK(ProgressChunks, resetProgress);

// Asks for at least one byte, so null can only mean that the allocation failed. With no unlocks
// claimed, the saver still returns a real block, with length 0.
uint8_t* allocateChunk(size_t bytes) { return static_cast<uint8_t*>(qxcrt::malloc(bytes ? bytes : 1)); }

void logDamaged(const char* chunk, int32_t length, const char* why) {
  LogPrint(LOG_SAVE_LOAD, "%s chunk of %d bytes is damaged (%s); it is skipped", chunk, length, why);
}

// ---- time -----------------------------------------------------------------------------------------

void loadTime(int version, const char* name, int32_t length, const uint8_t* data) {
  // The least length for each version, indexed by the version number; slot 0 is unused. Each
  // version appends to the one before: 8 bytes of time stamp, 4 of play time, 8 of server flags,
  // then the two locale texts. A longer chunk passes, and its extra bytes are not read.
  static constexpr int32_t kBytes[] = {0, 8, 12, 20, TIME_CHUNK_BYTES};
  if (length < kBytes[version]) {
    logDamaged(name, length, "shorter than its fields");
    return;
  }
  ChunkReader in(data, length);
  const uint64_t savedAt = in.u64();
  // The first read at start-up comes before the world exists: only the link and the store take
  // their part then, and the level's own read restores the rest.
  if (G) G->saveTimeStamp = savedAt;
  if (version >= 2) {
    const int32_t worldSeconds = in.i32();
    if (G) G->worldPlayTime = static_cast<float>(worldSeconds);
  }
  // The flags take eight bytes in the chunk, but only the low 32 bits are restored. Reading all
  // eight also puts the reader at the start of the country text.
  if (version >= 3) RestoreServerFlags(static_cast<uint32_t>(in.u64()));
  if (version >= 4) {
    char country[STORE_LOCALE_TEXT_BYTES];
    char currency[STORE_LOCALE_TEXT_BYTES];
    // The result of take() is copied without a null test, so the length check at the top has to
    // cover both texts.
    std::memcpy(country, in.take(STORE_LOCALE_TEXT_BYTES), STORE_LOCALE_TEXT_BYTES);
    std::memcpy(currency, in.take(STORE_LOCALE_TEXT_BYTES), STORE_LOCALE_TEXT_BYTES);
    // A file's texts need not end inside their 16 bytes; the store reads them as terminated texts.
    country[STORE_LOCALE_TEXT_BYTES - 1] = 0;
    currency[STORE_LOCALE_TEXT_BYTES - 1] = 0;
    SetStoreLocale(country, currency);
  }
}

void putLocaleText(ChunkWriter& out, const char* text) {
  // Zero-filled first, so a short text leaves no stray bytes in the save, a null text becomes an
  // empty field, and the last byte stays 0 because at most one byte fewer than the field is
  // copied.
  char field[STORE_LOCALE_TEXT_BYTES] = {};
  if (text) std::strncpy(field, text, STORE_LOCALE_TEXT_BYTES - 1);
  out.bytes(field, STORE_LOCALE_TEXT_BYTES);
}

// ---- unlocks ---------------------------------------------------------------------------------------

void loadUnlocks(int32_t length, const uint8_t* data, bool withTimes) {
  const int32_t entryBytes = withTimes ? UNLOCK_ENTRY_BYTES : 4;
  // Whole entries only: 10 bytes of four-byte keys give 2 entries, and the last 2 bytes are
  // ignored. A null or empty chunk gives 0 entries, so the reader is never asked for anything.
  const int32_t entries = length > 0 && data ? length / entryBytes : 0;
  LogPrint(LOG_TRANSACTIONS, "Loading %i unlock(s) (%i bytes)", entries, length);
  ChunkReader in(data, length);
  for (int32_t i = 0; i < entries; ++i) {
    const uint32_t key = in.u32();
    if (withTimes) {
      ClaimKeyWithTime(key, in.i32());
    } else {
      ClaimKey(key);
    }
    LogPrint(LOG_TRANSACTIONS, "Loading unlock : %x", key);
  }
}

// ---- names ----------------------------------------------------------------------------------------

uint32_t nameSpace(const char* name) { return static_cast<uint32_t>((std::strlen(name) + 4) & ~size_t(3)); }

// Writes the name and pads it with zeros to a multiple of four, always with at least one zero: 5
// bytes take (5 + 4) & ~3 = 8, so 3 zeros follow, and 4 bytes also take 8, with 4 zeros. The space
// written to the chunk's header must come from the same nameSpace(), or the reader would split the
// names wrongly.
void putName(ChunkWriter& out, const char* name) {
  const size_t length = std::strlen(name);
  out.bytes(name, length);
  out.zeros(nameSpace(name) - length);
}

// The name up to its NUL, cut to what the 256-byte buffer holds.
void copyName(char* into, const uint8_t* from, uint32_t space) {
  // Bounded by the field as well as the buffer, so a name without a NUL is not read past its
  // space. A space of 300 bytes with no NUL gives 255 bytes and the terminator.
  const size_t length = strnlen(reinterpret_cast<const char*>(from), std::min<size_t>(space, PROFILE_NAME_BYTES - 1));
  std::memcpy(into, from, length);
  into[length] = 0;
}

}  // namespace

// Hands out the live list, so a caller's changes go straight into the next save; the mission flags
// below work the same way.
std::vector<uint32_t>& GetHudCardData() { return g_progress.cardData; }
uint8_t* GetMissionCompletedFlags() { return g_progress.missionCompleted; }

// ---- time -----------------------------------------------------------------------------------------

uint8_t* SaveTimeChunk(int32_t* length) {
  uint8_t* block = allocateChunk(TIME_CHUNK_BYTES);
  if (!block) return nullptr;
  // The fields must go out in the order in which loadTime() reads version 4, since nothing in the
  // chunk names them.
  ChunkWriter out(block);
  out.u64(static_cast<uint64_t>(zyrTimerGetUTC()));
  // Whole seconds only: 90.7 is saved as 90. Without a world the play time is saved as 0.
  out.i32(G ? static_cast<int32_t>(G->worldPlayTime) : 0);
  out.u64(PackServerFlags());
  putLocaleText(out, GetStoreCountry());
  putLocaleText(out, GetStoreCurrency());
  *length = static_cast<int32_t>(out.written());
  return block;
}

// Since each older layout is a prefix of the newest, one reader serves all four and the version
// tells it where to stop.
void LoadTimeV1(int32_t length, const uint8_t* data) { loadTime(1, "timev1", length, data); }
void LoadTimeV2(int32_t length, const uint8_t* data) { loadTime(2, "timev2", length, data); }
void LoadTimeV3(int32_t length, const uint8_t* data) { loadTime(3, "timev3", length, data); }
void LoadTimeV4(int32_t length, const uint8_t* data) { loadTime(4, TIME_CHUNK, length, data); }

// ---- the wallet's old chunk --------------------------------------------------------------------------

void LoadGemDataV2(int32_t length, const uint8_t* data) {
  if (length < GEM_DATA_BYTES) {
    logDamaged("gemdatav2", length, "shorter than its fields");
    return;
  }
  ChunkReader in(data, length);
  const uint32_t gained = in.u32();
  // The totals sit at bytes 0 and 8; the four bytes between them are passed over and not restored.
  in.skip(4);
  const uint32_t spent = in.u32();
  SetServerGemsIn(gained);
  SetServerGemsOut(spent);
}

// ---- the ledger -------------------------------------------------------------------------------------

uint8_t* SaveTransactionsChunk(int32_t* length) {
  const std::vector<uint8_t> block = SaveTransactions();
  // The ledger's bytes are copied because the vector's storage ends with this function, while the
  // chunk must outlive it. An empty ledger skips the copy and gives a block of length 0.
  uint8_t* chunk = allocateChunk(block.size());
  if (!chunk) return nullptr;
  if (!block.empty()) std::memcpy(chunk, block.data(), block.size());
  *length = static_cast<int32_t>(block.size());
  return chunk;
}

void LoadTransactionsChunk(int32_t length, const uint8_t* data) {
  // A null or non-positive chunk is passed on as length 0, so a negative length never turns into a
  // huge unsigned one.
  LoadTransactions(data, data && length > 0 ? static_cast<uint32_t>(length) : 0);
}

// ---- unlocks ---------------------------------------------------------------------------------------

uint8_t* SaveUnlocksChunk(int32_t* length) {
  // Read once, because the same count sizes the block and bounds the loop that fills it.
  const uint32_t count = GetClaimedKeyCount();
  uint8_t* block = allocateChunk(size_t(count) * UNLOCK_ENTRY_BYTES);
  if (!block) return nullptr;
  ChunkWriter out(block);
  for (uint32_t i = 0; i < count; ++i) {
    out.u32(GetClaimedKeyAt(i));
    out.i32(GetClaimTimeAt(i));
  }
  *length = static_cast<int32_t>(out.written());
  return block;
}

// The first format holds bare keys, the second a key with its claim time.
void LoadUnlocksV1(int32_t length, const uint8_t* data) { loadUnlocks(length, data, false); }
void LoadUnlocksV2(int32_t length, const uint8_t* data) { loadUnlocks(length, data, true); }

// ---- cards ------------------------------------------------------------------------------------------

uint8_t* SaveCardDataChunk(int32_t* length) {
  const size_t count = g_progress.cardData.size();
  // A count, then four bytes for each card: 3 cards make 16 bytes.
  uint8_t* block = allocateChunk(4 + 4 * count);
  if (!block) return nullptr;
  ChunkWriter out(block);
  out.u32(static_cast<uint32_t>(count));
  for (uint32_t card : g_progress.cardData) out.u32(card);
  *length = static_cast<int32_t>(out.written());
  return block;
}

void LoadCardDataChunk(int32_t length, const uint8_t* data) {
  ChunkReader in(data, length);
  const uint32_t count = in.u32();
  // Compared by division, because count * 4 could wrap: 0x40000001 * 4 is 4 in 32 bits and would
  // seem to fit. With 12 bytes left after the count, at most 3 cards pass.
  if (!in.ok() || count > in.left() / 4) {
    logDamaged("cardData_V1", length, "its count does not fit");
    return;
  }
  for (uint32_t i = 0; i < count; ++i) g_progress.cardData.push_back(in.u32());
}

// ---- world gems --------------------------------------------------------------------------------------

uint8_t* SaveWorldGemsChunk(int32_t* length) {
  // The table is saved as raw memory, so a change to the size of WorldGem or to the slot count
  // stops the build here instead of silently changing the save format.
  static_assert(sizeof(WorldGem) * WORLD_GEM_SLOTS == WORLD_GEMS_CHUNK_BYTES);
  uint8_t* block = allocateChunk(WORLD_GEMS_CHUNK_BYTES);
  if (!block) return nullptr;
  std::memcpy(block, GetWorldGems(), WORLD_GEMS_CHUNK_BYTES);
  *length = WORLD_GEMS_CHUNK_BYTES;
  return block;
}

void LoadWorldGemsChunk(int32_t length, const uint8_t* data) {
  // Only the table's own size is a gem table: a longer chunk would run past it, a shorter one
  // would leave half a table.
  if (length != WORLD_GEMS_CHUNK_BYTES || !data) {
    logDamaged("WorldGemsv1", length, "not the table's 600 bytes");
    return;
  }
  std::memcpy(GetWorldGems(), data, WORLD_GEMS_CHUNK_BYTES);
}

// ---- missions ----------------------------------------------------------------------------------------

uint8_t* SaveMissionProgressChunk(int32_t* length) {
  uint8_t* block = allocateChunk(MISSION_PROGRESS_BYTES);
  if (!block) return nullptr;
  // Any nonzero flag is written as 1, and the loader narrows the same way, so the flags come back
  // as 0 or 1 whatever was stored.
  for (int i = 0; i < MISSION_PROGRESS_BYTES; ++i) block[i] = g_progress.missionCompleted[i] ? 1 : 0;
  *length = MISSION_PROGRESS_BYTES;
  return block;
}

// Nothing is carried over from the first format: reading such a chunk clears every flag, whatever
// it holds.
void LoadMissionProgressV1(int32_t, const uint8_t*) {
  std::memset(g_progress.missionCompleted, 0, sizeof g_progress.missionCompleted);
}

void LoadMissionProgressV2(int32_t length, const uint8_t* data) {
  // The flags are indexed by position in the map list, so the chunk's size and the list's length
  // have to change together.
  static_assert(MISSION_PROGRESS_BYTES == MAP_INFO_COUNT);
  // One byte a list position: a longer chunk names positions the list does not have.
  if (length != MISSION_PROGRESS_BYTES || !data) {
    logDamaged("MissionProgressV2", length, "not one byte for each of its 64 missions");
    return;
  }
  for (int i = 0; i < MISSION_PROGRESS_BYTES; ++i) g_progress.missionCompleted[i] = data[i] != 0 ? 1 : 0;
}

// ---- names ----------------------------------------------------------------------------------------

uint8_t* SaveNamesChunk(int32_t* length) {
  if (!G) return nullptr;
  const uint32_t first = nameSpace(G->ChosenName);
  const uint32_t second = nameSpace(G->FollowersName);
  // The 16 bytes are four words: the format, the two spaces and the counter that follows the
  // names. Names of 5 and 3 bytes take 8 and 4, which makes 28 in all.
  uint8_t* block = allocateChunk(16 + size_t(first) + second);
  if (!block) return nullptr;
  ChunkWriter out(block);
  out.u32(NAMES_FORMAT);
  out.u32(first);
  out.u32(second);
  putName(out, G->ChosenName);
  putName(out, G->FollowersName);
  // Written before it advances: this save is the one numbered here, and the writer reads the next
  // number once every chunk is out.
  const uint32_t counter = GetSaveCounter();
  out.u32(counter);
  SetSaveCounter(counter + 1);
  *length = static_cast<int32_t>(out.written());
  return block;
}

void LoadNamesChunk(int32_t length, const uint8_t* data) {
  ChunkReader in(data, length);
  const uint32_t format = in.u32();
  const uint32_t first = in.u32();
  const uint32_t second = in.u32();
  const uint8_t* firstName = in.ok() ? in.take(first) : nullptr;
  const uint8_t* secondName = firstName ? in.take(second) : nullptr;
  // Format 1 ends after the names. It has no counter, and the current one is then left as it is.
  const uint32_t counter = format > 1 ? in.u32() : 0;
  // All fields are read before any is applied, so a damaged chunk changes neither the counter nor
  // the names.
  if (!in.ok() || !firstName || !secondName) {
    logDamaged("NamesV1", length, "its names do not fit");
    return;
  }
  // Restored ahead of the world check because the counter does not live in G; the names do, and
  // without a world they are dropped.
  if (format > 1) SetSaveCounter(counter);
  if (!G) return;
  copyName(G->ChosenName, firstName, first);
  copyName(G->FollowersName, secondName, second);
}
