/*
 * Keeps, for each item, a count of what was obtained and what was used up, and refuses an
 * acquisition that would pass either of the item's two limits. The held count is not stored: it is
 * acquired minus consumed. SetupItemLimits has to run before the first check of an item, because a
 * check of unknown limits fixes them as unlimited. Saving writes only the two count maps, and
 * loading puts them back without touching the limits.
 */
#include "online/acquisitions.h"

#include <algorithm>
#include <map>

#include "frame/game_log.h"
#include "frame/game_reset.h"
#include "qxcrt/qxcrt.h"
#include "settlements/unlocks.h"

namespace {

using CountMap = std::map<uint32_t, uint32_t, std::less<uint32_t>, qxcrt::Allocator<std::pair<const uint32_t, uint32_t>>>;

struct AcquisitionsState {
  CountMap stockLimits;
  CountMap acquisitionLimits;
  CountMap acquired;
  CountMap consumed;
};
AcquisitionsState g_acquisitions;

void resetAcquisitionsState() { g_acquisitions = AcquisitionsState{}; }
GAME_RESET_HOOK(Acquisitions, resetAcquisitionsState);

// A limit nobody set up is a table that forgot the item: it reads as no limit from then on, and
// the log says so once per item and limit.
uint32_t limitOf(CountMap& limits, uint32_t item, const char* which) {
  const auto found = limits.find(item);
  if (found != limits.end()) return found->second;
  LogPrint(LOG_TRANSACTIONS, "Checking %s limit when the item has not been set up: Hash: %llx", which,
           static_cast<unsigned long long>(item));
  // The stock entry made here also makes a later SetupItemLimits for this item return early, since
  // that is how it recognises an item already set up.
  limits.emplace(item, ACQUISITION_LIMIT_UNSET);
  return ACQUISITION_LIMIT_UNSET;
}

// Indexing adds a zero entry for an unknown item, so merely asking about an item puts it into the
// next saved chunk.
uint32_t acquiredOf(uint32_t item) { return g_acquisitions.acquired[item]; }
// Relies on consumed not exceeding acquired, or the unsigned difference wraps. ConsumeItem keeps
// to this by checking the held count first.
uint32_t heldOf(uint32_t item) { return acquiredOf(item) - g_acquisitions.consumed[item]; }

// Low byte first on any machine, matching getU32: 0x0102 is stored as 02 01 00 00.
void putU32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}
uint32_t getU32(const uint8_t* at) {
  return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

// Returns the address just past the last entry, so the second map can be written straight after
// the first.
uint8_t* putEntries(uint8_t* at, const CountMap& counts) {
  for (const auto& [item, count] : counts) {
    putU32(at, item);
    putU32(at + 4, count);
    at += ACQUISITIONS_ENTRY_BYTES;
  }
  return at;
}

}  // namespace

void ResetAcquisitions() { resetAcquisitionsState(); }

void SetupItemLimits(uint32_t item, int32_t stock, int32_t limit) {
  if (g_acquisitions.stockLimits.count(item)) return;
  const uint32_t acquisitionLimit = static_cast<uint32_t>(limit);
  // Stock is capped by the acquisition limit: a stock of -1 with a limit of 10 is min(4294967295,
  // 10), so 10.
  g_acquisitions.stockLimits[item] = std::min(static_cast<uint32_t>(stock), acquisitionLimit);
  g_acquisitions.acquisitionLimits[item] = acquisitionLimit;
  // These bare lookups create zero counts for a new item but leave counts that a save has already
  // loaded.
  g_acquisitions.acquired[item];
  g_acquisitions.consumed[item];
}

int32_t GetItemAcquiredCount(uint32_t item) { return static_cast<int32_t>(acquiredOf(item)); }
int32_t GetItemHeldCount(uint32_t item) { return static_cast<int32_t>(heldOf(item)); }

bool CanAcquireItem(uint32_t item, int32_t count) {
  // Sums in 64 bits: a count near the top of the range (or a negative one, which is read as such)
  // must be refused, not wrap round into something that fits.
  const uint64_t n = static_cast<uint32_t>(count);
  const uint64_t held = heldOf(item);
  const uint64_t acquired = acquiredOf(item);
  const uint64_t stock = limitOf(g_acquisitions.stockLimits, item, "stock");
  const uint64_t limit = limitOf(g_acquisitions.acquisitionLimits, item, "acquisition");
  // Consuming makes room in the stock but not under the acquisition limit. With 5 acquired, 3
  // consumed, stock 3 and limit 6, one more fits (3 <= 3, 6 <= 6) and two do not (4 > 3).
  return held + n <= stock && acquired + n <= limit;
}

bool AcquireItem(uint32_t item, int32_t count) {
  if (!CanAcquireItem(item, count)) return false;
  g_acquisitions.acquired[item] += static_cast<uint32_t>(count);
  return true;
}

bool ConsumeItem(uint32_t item, int32_t count) {
  const uint32_t n = static_cast<uint32_t>(count);
  if (heldOf(item) < n) return false;
  g_acquisitions.consumed[item] += n;
  return true;
}

uint8_t* SaveAcquisitions(int32_t* length) {
  const size_t na = g_acquisitions.acquired.size();
  const size_t nc = g_acquisitions.consumed.size();
  // Two acquired and one consumed entry take 8 + 8 * 3 = 32 bytes.
  const size_t bytes = ACQUISITIONS_HEAD_BYTES + ACQUISITIONS_ENTRY_BYTES * (na + nc);
  auto* chunk = static_cast<uint8_t*>(qxcrt::malloc(bytes));
  if (!chunk) {
    *length = -1;
    return nullptr;
  }
  putU32(chunk, static_cast<uint32_t>(na));
  putU32(chunk + 4, static_cast<uint32_t>(nc));
  putEntries(putEntries(chunk + ACQUISITIONS_HEAD_BYTES, g_acquisitions.acquired), g_acquisitions.consumed);
  *length = static_cast<int32_t>(bytes);
  return chunk;
}

void LoadAcquisitions(int32_t length, const uint8_t* data) {
  // The counts come from the file: both must describe exactly the bytes the chunk has before any
  // entry is read, or a damaged save would read past its chunk.
  const uint64_t have = data && length > 0 ? static_cast<uint64_t>(length) : 0;
  const uint64_t na = have >= ACQUISITIONS_HEAD_BYTES ? getU32(data) : 0;
  const uint64_t nc = have >= ACQUISITIONS_HEAD_BYTES ? getU32(data + 4) : 0;
  if (have < ACQUISITIONS_HEAD_BYTES || have != ACQUISITIONS_HEAD_BYTES + ACQUISITIONS_ENTRY_BYTES * (na + nc)) {
    LogPrint(LOG_SAVE_LOAD, "%s chunk of %d bytes does not match its entry counts (%llu, %llu); the counts are kept",
             ACQUISITIONS_CHUNK, length, static_cast<unsigned long long>(na), static_cast<unsigned long long>(nc));
    return;
  }
  const uint8_t* at = data + ACQUISITIONS_HEAD_BYTES;
  for (uint64_t i = 0; i < na; ++i, at += ACQUISITIONS_ENTRY_BYTES) {
    const uint32_t item = getU32(at);
    const uint32_t count = getU32(at + 4);
    // The saved count replaces the present one, so loading the same chunk twice does not double
    // it.
    g_acquisitions.acquired[item] = count;
    if (count != 0) ClaimKey(item);
    LogPrint(LOG_TRANSACTIONS, "Acquisition:Load:Acquired %x:%i", item, static_cast<int32_t>(count));
  }
  for (uint64_t i = 0; i < nc; ++i, at += ACQUISITIONS_ENTRY_BYTES) {
    const uint32_t item = getU32(at);
    const uint32_t count = getU32(at + 4);
    g_acquisitions.consumed[item] = count;
    LogPrint(LOG_TRANSACTIONS, "Acquisition:Load:Consumed %x:%i", item, static_cast<int32_t>(count));
  }
}
