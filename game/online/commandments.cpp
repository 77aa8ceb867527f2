/*
 * Compares counts of the world with an earlier snapshot and turns the differences into pages of
 * rule names. SnapshotPlayerStats must run first, because EvaluateCommandments takes its baseline
 * from G->playStats. The evaluation fills the candidate list, and PickCommandments ranks it and
 * appends the best to the history. That history feeds back into the ranking through
 * IsCommandmentUsed, and it is the part that the chunk functions save and restore. Names are
 * stored rather than table rows, so each lookup goes through the table again.
 */
#include "online/commandments.h"

#include <cstring>

#include "frame/game_log.h"
#include "frame/game_reset.h"
#include "frame/svc_settlements.h"
#include "frame/world.h"
#include "frame/card_index.h"
#include "hud/hud_manager.h"
#include "settlements/abode_bands.h"
#include "terrain/voxel_map.h"

namespace {

// The candidates stay readable after an evaluation and are emptied when the next one starts; they
// are not saved.
struct CommandmentsState {
  CommandmentPage candidates;
  CommandmentPages history;
};
CommandmentsState g_commandments;

void resetCommandments() { g_commandments = CommandmentsState{}; }
GAME_RESET_HOOK(Commandments, resetCommandments);

// The treeRocks list holds both kinds: types below this value count as trees, the others as rocks.
constexpr int32_t kFirstRockType = 15;

const CommandmentInfoRow* rowOf(const char* type) {
  const int32_t row = FindCommandmentRow(type);
  return row >= 0 && row < COMMANDMENT_INFO_ROWS ? &gBootTables.commandments[row] : nullptr;
}

// Appends the rule's name when its test holds.
void collectWhen(bool holds, const char* type) {
  if (holds) g_commandments.candidates.emplace_back(type);
}

// The share of a snapshot count that is gone, as the thresholds expect it: whole-number difference,
// single-precision division.
float goneShare(int32_t atSnapshot, int32_t now) {
  // With 200 at the snapshot and 150 now the share is 0.25. Growth makes it negative: 200 to 220
  // gives -0.1. From 0 to 5 it is minus infinity, which still passes a less-than test, while 0 to
  // 0 is NaN.
  return static_cast<float>(atSnapshot - now) / static_cast<float>(atSnapshot);
}

void putU32(ProfileText& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// A bounded little-endian reader over the chunk's bytes.
struct ChunkReader {
  const uint8_t* data;
  size_t length;
  size_t at = 0;
  // The position never passes the length, so the subtraction cannot wrap. Comparing what is left
  // also avoids adding a size read from the chunk to the position, which could overflow.
  bool u32(uint32_t* value) {
    if (length - at < 4) return false;
    *value = static_cast<uint32_t>(data[at]) | static_cast<uint32_t>(data[at + 1]) << 8 |
             static_cast<uint32_t>(data[at + 2]) << 16 | static_cast<uint32_t>(data[at + 3]) << 24;
    at += 4;
    return true;
  }
  bool text(ProfileText* out, uint32_t size) {
    if (length - at < size) return false;
    out->assign(reinterpret_cast<const char*>(data + at), size);
    at += size;
    return true;
  }
};

// A failure can leave some pages already appended, so the caller passes a temporary list. The
// counts reserve no memory; one that is too large simply ends at the first missing byte.
bool readHistory(ChunkReader& in, CommandmentPages* pages) {
  uint32_t pageCount = 0;
  if (!in.u32(&pageCount)) return false;
  for (uint32_t p = 0; p < pageCount; ++p) {
    uint32_t textCount = 0;
    if (!in.u32(&textCount)) return false;
    CommandmentPage page;
    for (uint32_t t = 0; t < textCount; ++t) {
      uint32_t size = 0;
      ProfileText text;
      if (!in.u32(&size) || !in.text(&text, size)) return false;
      page.push_back(std::move(text));
    }
    pages->push_back(std::move(page));
  }
  return true;
}

}  // namespace

int32_t CountTrees() {
  int32_t count = 0;
  if (!G) return 0;
  for (const TreeRock* node = G->treeRocks.First(); node; node = G->treeRocks.Next(node))
    if (node->type < kFirstRockType) ++count;
  return count;
}

int32_t CountRocks() {
  int32_t count = 0;
  if (!G) return 0;
  for (const TreeRock* node = G->treeRocks.First(); node; node = G->treeRocks.Next(node))
    if (node->type >= kFirstRockType) ++count;
  return count;
}

int32_t CountAbodesAtHeight(int32_t band) {
  if (!G || band < 0 || band > 2) return 0;
  int32_t count = 0;
  for (const Abode* abode = G->abodes.First(); abode; abode = G->abodes.Next(abode)) {
    const float h = AbodeBuildingZ(abode) / TERRAIN_LEVEL_HEIGHT;
    const bool inBand = band == 0   ? h < loc2Start
                        : band == 1 ? loc2Start < h && h < loc3Start
                                    : h > loc3Start;
    if (inBand) ++count;
  }
  return count;
}

int32_t CountAvailableCards(int32_t level) {
  int32_t count = 0;
  for (const RewardRow& row : gBootTables.rewards)
    if (row.ageAvailable != 0 && row.ageAvailable <= level) ++count;
  return count;
}

// Replaces the former baseline. The stretches are a running counter rather than a count of the
// world, so they are set to 0 and later read without a subtraction.
void SnapshotPlayerStats() {
  if (!G) return;
  PlayStats& stats = G->playStats;
  stats.treesAtSnapshot = CountTrees();
  stats.rocksAtSnapshot = CountRocks();
  stats.lowAbodesAtSnapshot = CountAbodesAtHeight(0);
  stats.midAbodesAtSnapshot = CountAbodesAtHeight(1);
  stats.highAbodesAtSnapshot = CountAbodesAtHeight(2);
  stats.collectedCardsAtSnapshot = 0;
  stats.elasticStretches = 0;
}

void EvaluateCommandments() {
  g_commandments.candidates.clear();
  // Without G the candidate list is empty, and PickCommandments still adds a page, so every call
  // to this function adds exactly one.
  if (!G) {
    PickCommandments();
    return;
  }
  const PlayStats& stats = G->playStats;
  const int32_t trees = CountTrees();
  const int32_t rocks = CountRocks();
  const int32_t newLow = CountAbodesAtHeight(0) - stats.lowAbodesAtSnapshot;
  const int32_t newMid = CountAbodesAtHeight(1) - stats.midAbodesAtSnapshot;
  const int32_t newHigh = CountAbodesAtHeight(2) - stats.highAbodesAtSnapshot;
  // The differences are net, so lost abodes count against new ones. Three more low and one more
  // middle give shares of 0.75 and 0.25, but three more low and one fewer middle give 1.5 and
  // -0.5.
  const float newAll = static_cast<float>(newLow + newMid + newHigh);

  const float treesRatio = goneShare(stats.treesAtSnapshot, trees);
  const float rocksRatio = goneShare(stats.rocksAtSnapshot, rocks);
  const float lowShare = static_cast<float>(newLow) / newAll;
  const float midShare = static_cast<float>(newMid) / newAll;
  const float highShare = static_cast<float>(newHigh) / newAll;
  // The snapshot never counts collected cards, so this is 0 while cards are available and NaN when
  // none is; the rules and their order stay as the table was tuned for.
  const int32_t available = CountAvailableCards(GetScrapbookLevel());
  const float cardsRatio = static_cast<float>(0 - stats.collectedCardsAtSnapshot) /
                           static_cast<float>(available - stats.collectedCardsAtSnapshot);
  const float stretches = static_cast<float>(stats.elasticStretches);

  // A name the table lacks gets the threshold 100, which a less-than rule such as treesSaved can
  // pass. It then scores -1 in PickCommandments and takes no slot.
  const auto threshold = [](const char* type) { return GetCommandmentThreshold(type); };
  collectWhen(treesRatio > threshold("treesTapped"), "treesTapped");
  collectWhen(treesRatio < threshold("treesSaved"), "treesSaved");
  collectWhen(rocksRatio > threshold("rocksTapped"), "rocksTapped");
  collectWhen(rocksRatio < threshold("rocksSaved"), "rocksSaved");
  collectWhen(lowShare > threshold("abodesOnLoc1"), "abodesOnLoc1");
  collectWhen(midShare > threshold("abodesOnLoc2"), "abodesOnLoc2");
  collectWhen(highShare > threshold("abodesOnLoc3"), "abodesOnLoc3");
  // Built everywhere: no band above the share, each test looking the threshold up again and the
  // later ones skipped once one fails.
  collectWhen(lowShare < threshold("abodesOnVariedLoc") && midShare < threshold("abodesOnVariedLoc") &&
                  highShare < threshold("abodesOnVariedLoc"),
              "abodesOnVariedLoc");
  collectWhen(cardsRatio > threshold("cardsCollected"), "cardsCollected");
  collectWhen(cardsRatio < threshold("cardsNotCollected"), "cardsNotCollected");
  collectWhen(stretches > threshold("elasticBandStretched"), "elasticBandStretched");

  PickCommandments();
}

// Keeps the three best candidates in one pass, in falling order of score. Use is judged by the
// history before this page is added, so the page's own names do not count.
void PickCommandments() {
  struct Slot {
    float score;
    int32_t candidate;
  };
  Slot slots[COMMANDMENTS_A_PAGE];
  // The starting score equals the one for a missing row, and only a higher score gets in. A slot
  // whose candidate is still -1 was never filled.
  for (Slot& slot : slots) slot = Slot{COMMANDMENT_MISSING_PRIORITY, -1};
  const CommandmentPage& candidates = g_commandments.candidates;
  for (size_t i = 0; i < candidates.size(); ++i) {
    const char* type = candidates[i].c_str();
    const float score = GetCommandmentPriority(type, IsCommandmentUsed(type));
    const Slot taken{score, static_cast<int32_t>(i)};
    // Strict comparisons: of two equal scores the earlier candidate keeps the better slot.
    if (score > slots[0].score) {
      // The lower slots move first, or the old leader would overwrite the second before that was
      // saved. Scores 5, 8, 5 end as 8, 5, 5, with the first 5 in the second slot.
      slots[2] = slots[1];
      slots[1] = slots[0];
      slots[0] = taken;
    } else if (score > slots[1].score) {
      slots[2] = slots[1];
      slots[1] = taken;
    } else if (score > slots[2].score) {
      slots[2] = taken;
    }
  }
  CommandmentPage page;
  for (const Slot& slot : slots)
    if (slot.candidate >= 0) page.push_back(candidates[static_cast<size_t>(slot.candidate)]);
  g_commandments.history.push_back(std::move(page));
}

bool IsCommandmentUsed(const char* type) {
  if (!type) return false;
  for (const CommandmentPage& page : g_commandments.history)
    for (const ProfileText& given : page)
      if (given == type) return true;
  return false;
}

float GetCommandmentThreshold(const char* type) {
  const CommandmentInfoRow* row = type ? rowOf(type) : nullptr;
  return row ? row->threshold : COMMANDMENT_MISSING_THRESHOLD;
}

float GetCommandmentPriority(const char* type, bool used) {
  const CommandmentInfoRow* row = type ? rowOf(type) : nullptr;
  if (!row) return COMMANDMENT_MISSING_PRIORITY;
  return used ? row->usedPriority : row->priority;
}

// A null result can also mean that the table has no row for the stored name, which may happen with
// a name from a loaded chunk. Callers must test for it.
const CommandmentInfoRow* FetchCommandment(int32_t page, int32_t index) {
  LogPrint(LOG_VARNOK, "Fetching A Commandment");
  const CommandmentPages& history = g_commandments.history;
  if (page < 0 || index < 0) return nullptr;
  if (static_cast<size_t>(page) >= history.size()) return rowOf("noData");
  const CommandmentPage& texts = history[static_cast<size_t>(page)];
  if (static_cast<size_t>(index) >= texts.size()) return nullptr;
  return rowOf(texts[static_cast<size_t>(index)].c_str());
}

// Both getters return the module's own lists, whose contents change with the next evaluation, load
// or reset.
const CommandmentPages& GetCommandmentHistory() { return g_commandments.history; }
const CommandmentPage& GetCommandmentCandidates() { return g_commandments.candidates; }

// The caller receives a block from qxcrt::malloc. One page holding the text "abc" takes 4 + 4 + 4
// + 3 = 15 bytes, and an empty history still takes 4 for its page count. If the allocation fails,
// the result is null and the length -1.
uint8_t* SaveCommandmentsChunk(int32_t* length) {
  ProfileText bytes;
  putU32(bytes, static_cast<uint32_t>(g_commandments.history.size()));
  for (const CommandmentPage& page : g_commandments.history) {
    putU32(bytes, static_cast<uint32_t>(page.size()));
    for (const ProfileText& text : page) {
      putU32(bytes, static_cast<uint32_t>(text.size()));
      bytes += text;
    }
  }
  auto* chunk = static_cast<uint8_t*>(qxcrt::malloc(bytes.size()));
  if (!chunk) {
    *length = -1;
    return nullptr;
  }
  std::memcpy(chunk, bytes.data(), bytes.size());
  *length = static_cast<int32_t>(bytes.size());
  return chunk;
}

void LoadCommandmentsChunk(int32_t length, const uint8_t* data) {
  // Null data or a length of 0 or less becomes an empty chunk, whose first read fails, so the
  // history stays.
  ChunkReader in{data, data && length > 0 ? static_cast<size_t>(length) : 0};
  CommandmentPages pages;
  if (!readHistory(in, &pages) || in.at != in.length) {
    LogPrint(LOG_SAVE_LOAD, "%s chunk of %d bytes does not read whole; the commandment history is kept",
             COMMANDMENTS_CHUNK, length);
    return;
  }
  g_commandments.history = std::move(pages);
}
