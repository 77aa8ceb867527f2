/*
 * Turns the reward table and the player's acquired counts into a flat list of book entries: a
 * preface, then for each era a chapter with its advance cards and one or more pages for the other
 * cards. Rebuild writes the whole list and derives the level from completed advance cards; the two
 * Find methods scan that list, so their results hold only until the next rebuild.
 */
#include "hud/scrapbook_index.h"

#include <algorithm>

#include "frame/boot_data.h"
#include "frame/game_log.h"
#include "hud/new_cards.h"
#include "online/acquisitions.h"
#include "online/analytics_events.h"
#include "online/commandments.h"
#include "settlements/unlocks.h"

namespace {

uint32_t acquired(uint32_t item) { return static_cast<uint32_t>(std::max(GetItemAcquiredCount(item), 0)); }
uint32_t claimTime(uint32_t key) { return static_cast<uint32_t>(GetClaimTime(key)); }

}  // namespace

// Clears the reused entry first, because a rebuild only resets the count and old slots would
// otherwise show through. Returns null when the list is full.
ScrapbookEntry* ScrapbookIndex::Append(uint32_t kind, uint32_t era) {
  if (count >= SCRAPBOOK_INDEX_ENTRIES) return nullptr;
  ScrapbookEntry& e = entries[count++];
  e = ScrapbookEntry{};
  e.kind = kind;
  e.era = era;
  e.age = era / SCRAPBOOK_PERIODS;
  e.period = era % SCRAPBOOK_PERIODS;
  return &e;
}

void ScrapbookIndex::Rebuild() {
  ++rebuilds;
  const uint32_t oldLevel = level;
  count = 0;
  Append(SCRAPBOOK_PREFACE, 0);
  lastContent = 0;
  level = 1;
  // One flag for the whole book: an incomplete era stops every later era from raising the level.
  bool allComplete = true;
  bool overflow = false;

  maxEra = 0;
  for (const RewardRow& row : gBootTables.rewards)
    if (row.ageAvailable > 0) maxEra = std::max(maxEra, static_cast<uint32_t>(row.ageAvailable));

  // Table ages start at 1 and eras at 0, so a highest age of 3 gives eras 0 to 2, and 0 gives
  // none.
  for (uint32_t e = 0; e + 1 <= maxEra; ++e) {
    // Room for both entries is checked here, so neither pointer below can be null.
    if (count + 2 > SCRAPBOOK_INDEX_ENTRIES) {
      overflow = true;
      break;
    }
    ScrapbookEntry* chapter = Append(SCRAPBOOK_CHAPTER, e);
    ScrapbookEntry* page = Append(SCRAPBOOK_SUBCHAPTER, e);
    uint32_t advances = 0, onPage = 0;
    for (const RewardRow& row : gBootTables.rewards) {
      if (row.ageAvailable != static_cast<int32_t>(e + 1)) continue;
      const uint32_t have = acquired(row.unlock);
      bool visible;
      if (row.typeId == CARD_TYPE_ADVANCE) {
        // Only the first four advance cards of an era have a place, and only they count.
        if (advances >= SCRAPBOOK_CHAPTER_CARDS) continue;
        const uint32_t completed = acquired(CompletedCardKey(row));
        chapter->slots[advances++] = {completed, row.unlock, claimTime(row.unlock)};
        allComplete = allComplete && completed != 0;
        visible = have != 0 || completed != 0;
      } else {
        // A further page is added only when another card needs it, so a full page leaves no blank
        // one behind.
        if (onPage == SCRAPBOOK_ENTRY_SLOTS) {
          ScrapbookEntry* next = Append(SCRAPBOOK_SUBCHAPTER, e);
          if (!next) {
            overflow = true;
            continue;
          }
          page = next;
          onPage = 0;
        }
        page->slots[onPage++] = {have, row.unlock, claimTime(row.unlock)};
        visible = have != 0;
      }
      if (visible) lastContent = std::max(lastContent, count);
    }
    // With eras 0 and 1 complete and era 2 not, the level ends at 3. An era without advance cards
    // does not hold it back.
    if (allComplete && level < e + 2) level = e + 2;
  }
  if (overflow)
    LogPrint(LOG_FLASH, "Scrapbook: the index holds %d entries; the cards of later eras are left out",
             SCRAPBOOK_INDEX_ENTRIES);

  if (oldLevel != 0 && oldLevel != level && level != 1) {
    levelUp = true;
    AnalyticsLevelUp(static_cast<int32_t>(level));
    EvaluateCommandments();
    SnapshotPlayerStats();
  }
}

uint32_t ScrapbookIndex::FindChapter(uint32_t era) const {
  uint32_t best = 0;
  bool found = false;
  for (uint32_t i = 0; i < count; ++i) {
    const ScrapbookEntry& e = entries[i];
    if (e.kind != SCRAPBOOK_CHAPTER) continue;
    if (e.era == era) return i;
    if (!found || e.era > entries[best].era) {
      best = i;
      found = true;
    }
  }
  return found ? best : 0;
}

// Card 0 is refused because it would match empty slots. When nothing is found, the place is left
// untouched.
bool ScrapbookIndex::FindCard(uint32_t card, ScrapbookCardPlace* place) const {
  if (card == 0) return false;
  for (uint32_t i = 0; i < count; ++i) {
    const ScrapbookEntry& e = entries[i];
    for (int s = 0; s < SCRAPBOOK_ENTRY_SLOTS; ++s) {
      if (e.slots[s].card != card) continue;
      if (e.kind == SCRAPBOOK_CHAPTER) {
        *place = {i, SCRAPBOOK_RIGHT, s};
      } else if (e.kind == SCRAPBOOK_SUBCHAPTER) {
        *place = {i, s < SCRAPBOOK_PAGE_SLOTS ? SCRAPBOOK_LEFT : SCRAPBOOK_RIGHT, s % SCRAPBOOK_PAGE_SLOTS};
      } else {
        continue;
      }
      return true;
    }
  }
  return false;
}
