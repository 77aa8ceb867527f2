// The card book's table of contents: the preface, then for every era of the Rewards table a
// chapter (the era's first four advance cards) and one or more card pages (the era's other cards,
// eight to a double page). The index also measures the player's progress: the level is 1 plus the
// number of eras, counted from the first without a gap, whose advance cards are all completed.
//
// The index has room for 48 entries. Cards of eras that do not fit (a table whose "Age Available"
// runs past what the book can hold) are left out, with one log line a rebuild, so the level counts
// only eras the book shows.
//
// Application thread only.
#pragma once
#include <cstdint>

constexpr int SCRAPBOOK_INDEX_ENTRIES = 48;
constexpr int SCRAPBOOK_ENTRY_SLOTS = 8;
constexpr int SCRAPBOOK_CHAPTER_CARDS = 4;  // advance cards a chapter shows
constexpr int SCRAPBOOK_PAGE_SLOTS = 4;
constexpr int SCRAPBOOK_PERIODS = 4;  // eras in one age

enum ScrapbookEntryKind : uint32_t {
  SCRAPBOOK_PREFACE = 1,
  SCRAPBOOK_CHAPTER = 2,
  SCRAPBOOK_SUBCHAPTER = 3,
};

enum ScrapbookPageSide : int32_t {
  SCRAPBOOK_LEFT = 0,
  SCRAPBOOK_RIGHT = 1,
};

struct ScrapbookEntrySlot {
  uint32_t count;  // chapter: times the advance card was completed; card page: times acquired
  uint32_t card;
  uint32_t claimTime;
};

struct ScrapbookEntry {
  uint32_t kind;
  uint32_t era;  // 0-based: the cards' "Age Available" minus 1
  uint32_t age;
  uint32_t period;
  ScrapbookEntrySlot slots[SCRAPBOOK_ENTRY_SLOTS];
};

// Where a card sits in the book: the entry, and the page side and slot of its double page.
struct ScrapbookCardPlace {
  uint32_t entry;
  int32_t side;
  int32_t slot;  // 0..3 on that page
};

class ScrapbookIndex {
 public:
  // Rebuilds the entries from the Rewards table and the counts. A level raised from one above 0 to
  // one above 1 sets levelUp, sends the analytics event and evaluates the commandments.
  void Rebuild();
  // The chapter of the era; else the chapter of the highest era; else 0 (the preface).
  uint32_t FindChapter(uint32_t era) const;
  // The card's place; false when no built entry holds it.
  bool FindCard(uint32_t card, ScrapbookCardPlace* place) const;

  ScrapbookEntry entries[SCRAPBOOK_INDEX_ENTRIES] = {};
  uint32_t count = 0;
  uint32_t lastContent = 0;  // entries up to and including the last with an owned card
  uint32_t level = 0;
  uint32_t maxEra = 0;  // the highest "Age Available"
  bool levelUp = false;
  // Rebuilds so far; the game only counts them for its tests.
  int32_t rebuilds = 0;

 private:
  ScrapbookEntry* Append(uint32_t kind, uint32_t era);
};
