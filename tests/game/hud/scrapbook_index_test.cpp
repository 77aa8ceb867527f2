// The card book's index: its chapters and card pages by era, where a card sits in the book, the
// level reached through completed eras with its level-up event, and a Rewards table with more
// eras than the book holds.
#include <string>
#include <vector>

#include "book_fixture.h"
#include "hud/new_cards.h"
#include "online/analytics.h"
#include "online/commandments.h"

namespace {

using hudtest::BookTest;

// These tests fill the reward table with cards by type and era, mark some as held or completed,
// call Rebuild on the book's index and read the result. Nothing in the index is checked before a
// Rebuild, because that call turns the table and the holdings into entries, level and last
// content. The level-up test also depends on the order of its rebuilds, since each one compares
// the new level with the level left by the one before.
class ScrapbookIndexTest : public BookTest {
 protected:
  // Completion is a holding under a key of its own, apart from the card's own hash, so a card can
  // be owned without being completed.
  void complete(const RewardRow& row) { hold(CompletedCardKey(row), 1); }
  ScrapbookIndex& index() { return book().index; }
  // Counts only events that name level 3; a rise to any other level leaves the result unchanged.
  int levelUpEvents() const {
    int n = 0;
    for (int32_t i = 0; i < AnalyticsCollectQueueCount(); ++i) {
      size_t length = 0;
      const char* event = AnalyticsCollectEventAt(i, &length);
      // The event's length comes separately, and a null event becomes an empty text because length
      // starts at 0.
      const std::string text(event ? event : "", length);
      n += text.find("\"levelUpName\":\"Period Level 3\"") != std::string::npos;
    }
    return n;
  }
};

TEST_F(ScrapbookIndexTest, TheLevelRisesOnlyThroughCompletedErasCountedFromTheFirst) {
  eraCard(0, "A0", 1, CARD_TYPE_ADVANCE, 0);
  eraCard(1, "A1", 2, CARD_TYPE_ADVANCE, 1);
  eraCard(2, "A2", 3, CARD_TYPE_ADVANCE, 2);
  // Row 3 returns to era 0, so the first era needs rows 0 and 3 although they are not neighbours
  // in the table.
  eraCard(3, "B0", 4, CARD_TYPE_ADVANCE, 0);
  struct Case {
    const char* title;
    std::vector<int> completed;  // rows whose completed key is held
    uint32_t level;
  };
  // The level is 1 plus the unbroken run of completed eras from the first. With rows 0, 3 and 2
  // completed, era 0 counts, era 1 stops the run, and the level is 2 although era 2 is complete.
  const Case cases[] = {
      {"nothing completed", {}, 1},
      {"one of the first era's two cards", {0}, 1},
      {"the first era", {0, 3}, 2},
      {"the first two eras", {0, 3, 1}, 3},
      {"the second era alone", {1}, 1},
      {"the first and third eras, not the second", {0, 3, 2}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    // Without this, keys held by an earlier case would carry over and "the second era alone" would
    // not fall back to level 1.
    ResetAcquisitions();
    for (int row : c.completed) complete(gBootTables.rewards[row]);
    index().Rebuild();
    EXPECT_EQ(index().level, c.level);
    EXPECT_EQ(GetScrapbookLevel(), static_cast<int32_t>(c.level));
  }
  // maxEra is one past the highest era in the table: eras 0 to 2 give 3.
  EXPECT_EQ(index().maxEra, 3u);
  EXPECT_EQ(index().count, 7u) << "the preface and a chapter and a card page for each of three eras";
}

TEST_F(ScrapbookIndexTest, OnlyTheFirstFourAdvanceCardsOfAnEraShowAndCount) {
  const char* names[5] = {"A1", "A2", "A3", "A4", "A5"};
  for (int k = 0; k < 5; ++k) eraCard(k, names[k], k + 1, CARD_TYPE_ADVANCE, 0);
  for (int k = 0; k < 4; ++k) complete(gBootTables.rewards[k]);
  // The fifth card is owned but not completed, so its absence below comes from the limit of four
  // and not from being unowned.
  hold(HashStringId("A5"), 1);
  index().Rebuild();
  EXPECT_EQ(index().level, 2u) << "the fifth, never completed, does not hold the era back";
  const ScrapbookEntry& chapter = index().entries[1];
  ASSERT_EQ(chapter.kind, static_cast<uint32_t>(SCRAPBOOK_CHAPTER));
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(chapter.slots[k].card, HashStringId(names[k])) << "table order";
    EXPECT_EQ(chapter.slots[k].count, 1u);
  }
  EXPECT_EQ(chapter.slots[4].card, 0u);
  ScrapbookCardPlace place;
  EXPECT_FALSE(index().FindCard(HashStringId("A5"), &place)) << "left out of the book";
  ASSERT_TRUE(index().FindCard(HashStringId("A3"), &place));
  EXPECT_EQ(place.entry, 1u);
  EXPECT_EQ(place.side, SCRAPBOOK_RIGHT) << "a chapter's cards lie on its right page";
  EXPECT_EQ(place.slot, 2);
}

TEST_F(ScrapbookIndexTest, CardPagesTakeEightCardsAndTheLastOwnedCardEndsTheContent) {
  std::vector<std::string> names;
  for (int k = 0; k < 10; ++k) names.push_back("E" + std::to_string(k));
  // Ten cards split 8 and 2: entry 2 holds E0 to E7, entry 3 holds E8 and E9, and era 1 starts at
  // entry 4.
  for (int k = 0; k < 10; ++k) eraCard(k, names[k].c_str(), k + 1, CARD_TYPE_ELEMENT, 0);
  eraCard(10, "Later", 11, CARD_TYPE_ELEMENT, 1);
  index().Rebuild();
  EXPECT_EQ(index().lastContent, 0u) << "nothing owned";
  ASSERT_EQ(index().count, 6u) << "preface, chapter 1, two card pages, chapter 2, card page";
  EXPECT_EQ(index().entries[3].kind, static_cast<uint32_t>(SCRAPBOOK_SUBCHAPTER));
  EXPECT_EQ(index().entries[3].era, 0u);
  EXPECT_EQ(index().entries[4].kind, static_cast<uint32_t>(SCRAPBOOK_CHAPTER));

  hold(HashStringId("E4"), 2);
  index().Rebuild();
  // lastContent is one past the last entry with an owned card: E4 lies in entry 2, which gives 3.
  EXPECT_EQ(index().lastContent, 3u);
  EXPECT_EQ(index().entries[2].slots[4].count, 2u);
  hold(HashStringId("E9"), 1);
  index().Rebuild();
  EXPECT_EQ(index().lastContent, 4u);

  // An entry's slots run left page first, four to a side. E7 is slot 7, so right slot 3; E8 starts
  // the next entry at left slot 0.
  struct Case {
    const char* card;
    uint32_t entry;
    int32_t side, slot;
  } const cases[] = {{"E0", 2, SCRAPBOOK_LEFT, 0}, {"E3", 2, SCRAPBOOK_LEFT, 3}, {"E4", 2, SCRAPBOOK_RIGHT, 0},
                     {"E7", 2, SCRAPBOOK_RIGHT, 3}, {"E8", 3, SCRAPBOOK_LEFT, 0},  {"Later", 5, SCRAPBOOK_LEFT, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.card);
    ScrapbookCardPlace place;
    ASSERT_TRUE(index().FindCard(HashStringId(c.card), &place));
    EXPECT_EQ(place.entry, c.entry);
    EXPECT_EQ(place.side, c.side);
    EXPECT_EQ(place.slot, c.slot);
  }
  ScrapbookCardPlace place;
  EXPECT_FALSE(index().FindCard(0x1234, &place));

  // Chapters by era: the era's own, else the highest there is.
  EXPECT_EQ(index().FindChapter(0), 1u);
  EXPECT_EQ(index().FindChapter(1), 4u);
  EXPECT_EQ(index().FindChapter(9), 4u);
}

TEST_F(ScrapbookIndexTest, AnIndexWithoutChaptersFindsThePreface) {
  index().Rebuild();
  EXPECT_EQ(index().count, 1u);
  EXPECT_EQ(index().entries[0].kind, static_cast<uint32_t>(SCRAPBOOK_PREFACE));
  EXPECT_EQ(index().FindChapter(0), 0u);
  EXPECT_EQ(index().level, 1u);
}

TEST_F(ScrapbookIndexTest, OnlyARiseFromAStartedLevelToOneAboveOneIsALevelUp) {
  InitAnalytics(0, 0);
  RewardRow& a0 = eraCard(0, "A0", 1, CARD_TYPE_ADVANCE, 0);
  RewardRow& a1 = eraCard(1, "A1", 2, CARD_TYPE_ADVANCE, 1);
  eraCard(2, "A2", 3, CARD_TYPE_ADVANCE, 2);
  complete(a0);
  index().Rebuild();
  EXPECT_EQ(index().level, 2u);
  EXPECT_FALSE(index().levelUp) << "the first rebuild starts from 0";
  EXPECT_EQ(levelUpEvents(), 0);

  complete(a1);
  // Taken before the rebuild, which itself adds the history entry checked below.
  const size_t pages = GetCommandmentHistory().size();
  index().Rebuild();
  EXPECT_EQ(index().level, 3u);
  EXPECT_TRUE(index().levelUp);
  EXPECT_EQ(levelUpEvents(), 1);
  EXPECT_EQ(GetCommandmentHistory().size(), pages + 1) << "the era's play earned its commandments";
  index().Rebuild();
  EXPECT_EQ(levelUpEvents(), 1) << "once";

  // Cleared by hand so that the check after the fall shows whether that rebuild set it again.
  index().levelUp = false;
  ResetAcquisitions();
  index().Rebuild();
  EXPECT_EQ(index().level, 1u);
  EXPECT_FALSE(index().levelUp) << "a fall to 1 is no level-up";
  EXPECT_EQ(levelUpEvents(), 1);
  ShutdownAnalytics();
}

TEST_F(ScrapbookIndexTest, ATableWithMoreErasThanTheBookHoldsFillsFortyEightEntries) {
  // "Age Available" runs to 40: eighty entries would be needed.
  std::vector<std::string> names;
  for (int k = 0; k < 80; ++k) names.push_back("C" + std::to_string(k));
  // Each era k / 2 gets one advance card for its chapter and one element for its card page, so 40
  // eras would need 80 entries besides the preface.
  for (int k = 0; k < 80; ++k)
    eraCard(k, names[k].c_str(), k + 1, k % 2 ? CARD_TYPE_ELEMENT : CARD_TYPE_ADVANCE, k / 2);
  for (int k = 0; k < 80; k += 2) complete(gBootTables.rewards[k]);
  // C79 belongs to era 39, beyond the last era shown; owning it must not push lastContent past
  // count.
  hold(HashStringId("C79"), 1);
  index().Rebuild();
  EXPECT_EQ(index().maxEra, 40u);
  EXPECT_LE(index().count, static_cast<uint32_t>(SCRAPBOOK_INDEX_ENTRIES));
  // 1 + 23 * 2 = 47, so the last entry is number 46, the card page of era 22, and one of the 48
  // places stays empty.
  ASSERT_EQ(index().count, 47u) << "the preface and 23 whole eras: a 24th chapter would have no card page";
  EXPECT_EQ(index().entries[46].kind, static_cast<uint32_t>(SCRAPBOOK_SUBCHAPTER));
  EXPECT_EQ(index().entries[46].era, 22u);
  EXPECT_EQ(index().level, 24u) << "the 23 eras the book shows";
  EXPECT_LE(index().lastContent, index().count);
  EXPECT_TRUE(logged("Scrapbook: the index holds 48 entries; the cards of later eras are left out"));
  ScrapbookCardPlace place;
  EXPECT_FALSE(index().FindCard(HashStringId("C79"), &place));
}

}  // namespace
