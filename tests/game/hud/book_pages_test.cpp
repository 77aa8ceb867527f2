// The card book's pages against the movie runtime stand-in: page numbers, the preface with its
// typing lines and table of contents, chapter pages with their era texts, commandments and era
// counter, card pages, and each slot's state, count, category and buy offer.
#include <cstring>
#include <string>
#include <vector>

#include "book_fixture.h"
#include "app/world_update.h"
#include "online/commandments.h"
#include "online/player_profile.h"
#include "settlements/wallet.h"

namespace {

using hudtest::BookTest;
using hudtest::kBook;
using hudtest::kLeft;
using hudtest::kRight;

// Most expectations here read the movie's call log, where the last call on a clip or field stands
// for what the player would see. Tests put their Rewards and era rows in place first and then call
// open(). Those that go through ShowPage() run index.Rebuild() before it, because an entry number
// is looked up in that index.
class BookPages : public BookTest {
 protected:
  void open() {
    // The generated movie sends the book's Register call on its first advance, so the second check
    // shows that the call has reached the Scrapbook and that pages can be set up from here on.
    ASSERT_TRUE(load(hudtest::bookMovie()));
    ASSERT_TRUE(book().registered);
  }
  // k follows kSlotClips: 0 top left, 1 top right, 2 bottom left, 3 bottom right. It is not
  // range-checked.
  std::string slotPath(const std::string& content, int k) const { return content + "." + hudtest::kSlotClips[k]; }
  BookPage& left() { return book().pages[SCRAPBOOK_LEFT]; }
  BookPage& right() { return book().pages[SCRAPBOOK_RIGHT]; }
  // Lines count from 1 and carry two digits, so 1 gives txt_index_01 and 16 gives txt_index_16,
  // the names bookMovie() declares.
  std::string indexLine(int k) const {
    return kRight + ".txt_Index.txt_index_" + std::to_string(k / 10) + std::to_string(k % 10);
  }
  // The alpha last set on a clip ("" when none was).
  std::string alphaOf(const std::string& path) const {
    // The scan covers the whole log since it was last cleared, and a later call overwrites an
    // earlier one. The result is the argument as the log prints it, so it is compared as text such
    // as "0.5".
    std::string last;
    for (const movie::MovieCall& c : movie()->GetCallLog())
      if (c.op == "SetMember" && c.name == "alpha" && path == c.target.c_str()) last = c.args.c_str();
    return last;
  }
};

TEST_F(BookPages, BindingReachesEveryPartOfTheBook) {
  open();
  EXPECT_TRUE(left().registered && right().registered);
  EXPECT_TRUE(left().title.bound && right().pageNumber.bound);
  EXPECT_TRUE(left().corner.IsDisplayObject());
  for (const BookPage* page : {&left(), &right()})
    for (const BookSlot& s : page->slots) {
      EXPECT_TRUE(s.clip.IsDisplayObject());
      EXPECT_TRUE(s.gemCost.bound && s.cardId.bound && s.counter.bound && s.cardCount.bound && s.cardNumber.bound &&
                  s.categoryText.bound);
      EXPECT_TRUE(s.anchor.bound);
      EXPECT_TRUE(s.view.registered);
    }
  // The highest element of each array is checked here and below (third commandment, fourth typing
  // line, sixteenth index line), which catches a binding loop that stops one short.
  EXPECT_TRUE(book().commandments.registered && book().commandments.texts[2].bound);
  EXPECT_TRUE(book().eraBlurb.bound && book().eraCounter.bound);
  EXPECT_TRUE(book().typingLines[3].bound);
  EXPECT_TRUE(book().indexLines[15].number.bound && book().indexLines[15].text.bound);
  EXPECT_FALSE(left().active) << "nothing is sent before a page is set up";
}

// Two eras with cards make an index of five entries: the preface at 0, then two entries per era.
// An entry is a spread of two pages, the left one numbered 2 * entry + 1, so entry 3 shows 7 and
// 8.
TEST_F(BookPages, PagesAreNumberedByEntryAndCappedAtNineDigits) {
  eraCard(0, "Card_Fire", 1, CARD_TYPE_ADVANCE, 0);
  eraCard(1, "Card_Wheel", 2, CARD_TYPE_ADVANCE, 1);
  open();
  book().index.Rebuild();
  book().ShowPage(3);
  EXPECT_EQ(textAt(kLeft + ".txt_PageNum.content"), "7");
  EXPECT_EQ(textAt(kRight + ".txt_PageNum.content"), "8");
  EXPECT_EQ(book().currentEntry, 3u);
  EXPECT_EQ(hudtest::inOrder(steps(kBook), {"FRAME_CornerFlatten"}), true);
  const uint32_t none[4] = {};
  // Ten digits go in and nine nines come out: the number saturates. Cutting off the last digit
  // would have given 123456789 instead.
  right().Setup(BOOK_PAGE_CARDS, 1234567890u, none);
  EXPECT_EQ(textAt(kRight + ".txt_PageNum.content"), "999999999");
  // An entry past the index leaves the page as it was.
  book().ShowPage(40);
  // The refused entry must not be stored either: currentEntry still names the spread that is on
  // show.
  EXPECT_EQ(book().currentEntry, 3u);
  EXPECT_TRUE(logged("Scrapbook: entry 40 is not in the index of 5 entries; the page stays"));
}

TEST_F(BookPages, ThePrefaceTypesInUntilTheBookWasOpenedAndItsIndexHasSixteenLines) {
  for (const char* name : {"Stone Age", "Bronze Age", "Iron Age"}) eraRow(name);
  // The era rows point into the strings of eraTexts, so this comes after the last eraRow().
  // Another push_back could move the strings and leave the rows dangling.
  takeEras();
  open();
  book().index.Rebuild();
  book().ShowPage(0);
  // The opened flag is not set yet, so the blurb and the index both start from their off frame. No
  // frame is run after ShowPage(), so this is the state before any typing.
  EXPECT_EQ(steps(kLeft + ".mov_Blurb").back(), "FRAME_OFF");
  EXPECT_EQ(steps(kRight + ".txt_Index").back(), "FRAME_OFF");
  EXPECT_EQ(steps(kLeft).back(), "FRAME_PREFACE");
  EXPECT_EQ(steps(kRight).back(), "FRAME_INDEX");
  EXPECT_EQ(textAt(kLeft + ".txt_CardsTitle.content"), "Scrapbook");
  EXPECT_EQ(textAt(kRight + ".txt_CardsTitle.content"), "Index");
  EXPECT_EQ(textAt(kLeft + ".mov_Blurb.txt_Typing_04.content"), "Good Luck!");
  EXPECT_EQ(textAt(kLeft + ".txt_PageNum.content"), "1");

  // The first age takes five lines, its own and one for each of its four periods, and the other
  // ages take one each: 5 + 1 + 1 = 7, so the eighth line is the first empty one. No card is held,
  // so the first age and its first period are at full alpha and what lies ahead is at half. The
  // period names are not the rows' "Period Name k" texts.
  struct Line {
    const char* number;
    const char* text;
    const char* frame;
    const char* alpha;
  } const lines[] = {
      {"1", "Stone Age", "FRAME_CHAPTER", "1"},
      {"I.", "Establishment Period", "FRAME_SUBCHAPTER", "1"},
      {"II.", "Growth Period", "FRAME_SUBCHAPTER", "0.5"},
      {"III.", "Expansion Period", "FRAME_SUBCHAPTER", "0.5"},
      {"IV.", "Conquest Period", "FRAME_SUBCHAPTER", "0.5"},
      {"2", "Bronze Age", "FRAME_CHAPTER", "0.5"},
      {"3", "Iron Age", "FRAME_CHAPTER", "0.5"},
      {"", "", "FRAME_CHAPTER", "1"},
  };
  // The table counts from 0 and the movie's lines from 1, hence the k + 1.
  for (int k = 0; k < 8; ++k) {
    SCOPED_TRACE(k + 1);
    const std::string line = indexLine(k + 1);
    EXPECT_EQ(textAt(line + ".txt_IndexNum.content"), lines[k].number);
    EXPECT_EQ(textAt(line + ".txt_IndexContent.content"), lines[k].text);
    EXPECT_EQ(steps(line).back(), lines[k].frame);
    EXPECT_EQ(alphaOf(line), lines[k].alpha);
  }
  EXPECT_EQ(steps(indexLine(16)).back(), "FRAME_CHAPTER") << "the empty lines run to the sixteenth";

  // Once the book has been opened the preface stands as it is.
  HudEventFlags::Set(SCRAPBOOK_FLAG_OPENED);
  // Showing the same entry again is enough to pick up the flag, with no rebuild of the index
  // between.
  book().ShowPage(0);
  EXPECT_EQ(steps(kLeft + ".mov_Blurb").back(), "FRAME_ON");
  EXPECT_EQ(steps(kRight + ".txt_Index").back(), "FRAME_ON");
}

TEST_F(BookPages, AnEraTableLongerThanTheIndexFillsSixteenLinesAndDropsTheRest) {
  std::vector<std::string> names;
  for (int k = 0; k < 20; ++k) names.push_back("Age " + std::to_string(k + 1));
  for (const std::string& name : names) eraRow(name);
  takeEras();
  open();
  book().index.Rebuild();
  book().ShowPage(0);
  EXPECT_EQ(textAt(indexLine(16) + ".txt_IndexContent.content"), "Age 12");
  EXPECT_EQ(textAt(indexLine(16) + ".txt_IndexNum.content"), "12");
  EXPECT_TRUE(logged("Scrapbook: the index shows 16 lines; 8 further lines are left out"));
}

// A chapter's texts: the era of the table, the people's name and the count of advances still
// needed in the current era.
class ChapterPages : public BookPages {
 protected:
  void SetUp() override {
    BookPages::SetUp();
    eraRow("Stone Age");
    takeEras();
    // Four eras (the four periods of the first age), four advance cards each.
    for (int era = 0; era < 4; ++era)
      for (int k = 0; k < 4; ++k) {
        names.push_back("Card_" + std::to_string(era) + "_" + std::to_string(k));
      }
    // Card i gets number i + 1 and era i / 4, so cards 0 to 3 belong to the first period and 12 to
    // 15 to the fourth. All names are collected before this loop, so no c_str() passed here comes
    // from a vector that is still growing.
    for (int i = 0; i < 16; ++i) eraCard(i, names[i].c_str(), i + 1, CARD_TYPE_ADVANCE, i / 4);
    // "Commandments Info": two rules and the row without a type.
    setCommandment(0, "treesSaved", "Thou shalt spare the trees");
    setCommandment(1, "rocksTapped", "Thou shalt quarry");
    setCommandment(2, "noData", "The pages of this era are blank");
    // With its type cleared, this row matches no commandment by name. Its text is what the page
    // shows for an era that has no list, as the level-up case further down expects.
    gBootTables.commandments[2].type = nullptr;
    gBootTables.commandmentsLoaded = 1;
    RebuildCommandmentIndex();
  }
  // The table's fields are plain char pointers, hence the casts. The rows then point at string
  // literals, which must not be written to.
  void setCommandment(int row, const char* type, const char* text) {
    gBootTables.commandments[row].type = const_cast<char*>(type);
    gBootTables.commandments[row].text = const_cast<char*>(text);
  }
  // One page of commandments for the first era.
  void firstEraCommandments() {
    // The chunk is a page count of 1, that page's commandment count of 2, then each type name as a
    // length followed by its characters without a terminator. With names of 10 and 11 characters
    // that makes 4 + 4 + 14 + 15 = 37 bytes. The names must equal the types set in SetUp() for the
    // texts to be found.
    std::string bytes;
    const auto u32 = [&](uint32_t v) {
      // Low byte first: 2 becomes the bytes 2, 0, 0, 0 whatever the byte order of the host.
      for (int i = 0; i < 4; ++i) bytes += static_cast<char>(v >> (8 * i));
    };
    u32(1);
    u32(2);
    for (const char* t : {"treesSaved", "rocksTapped"}) {
      u32(static_cast<uint32_t>(std::strlen(t)));
      bytes += t;
    }
    LoadCommandmentsChunk(static_cast<int32_t>(bytes.size()), reinterpret_cast<const uint8_t*>(bytes.data()));
    ASSERT_EQ(GetCommandmentHistory().size(), 1u);
  }
  void completeCards(int first, int n) {
    // Progress through the eras is counted on the completed card's key, whereas the slot tests
    // below hold a card under the hash of its name.
    for (int i = first; i < first + n; ++i) hold(CompletedCardKey(gBootTables.rewards[i]), 1);
  }
  std::vector<std::string> names;
};

TEST_F(ChapterPages, TheCurrentErasCounterCountsTheAdvancesStillNeeded) {
  // Four completed advances fill a period. With 8 cards two periods are full and the third has
  // none, so 4 are needed; with 15 the fourth period holds 3 and needs 1. A period's chapter is
  // entry 1 + 2 * period counted from 0, which gives 1, 5 and 7. The fourth period has no
  // successor in its age, so its text names the next age.
  struct Case {
    const char* title;
    int completedCards;  // from the first card on
    uint32_t entry;
    const char* rightTitle;
    const char* counter;
  } const cases[] = {
      {"two of four in the first period", 2, 1, "Period Name 1 Period Advances", "2 Advance Until Period Name 2 Period"},
      {"none in the third period", 8, 5, "Period Name 3 Period Advances", "4 Advance Until Period Name 4 Period"},
      {"three of four in the fourth period", 15, 7, "Period Name 4 Period Advances", "1 Advance Until Next Age Period"},
  };
  SetFollowersName("Quill");
  open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    // Without this the cards of one case would count towards the next.
    ResetAcquisitions();
    completeCards(0, c.completedCards);
    book().index.level = 0;  // a fresh book: no level-up between the cases
    book().index.Rebuild();
    book().ShowPage(c.entry);
    EXPECT_EQ(textAt(kLeft + ".txt_CardsTitle.content"), "Stone Age of the Quill People");
    EXPECT_EQ(textAt(kRight + ".txt_CardsTitle.content"), c.rightTitle);
    EXPECT_EQ(textAt(kRight + ".txt_EraCounter.content"), c.counter);
    EXPECT_EQ(steps(kRight).back(), "FRAME_CARDS_ERA");
    EXPECT_EQ(steps(kLeft).back(), "FRAME_CURRENT_ERA");
    EXPECT_EQ(right().mode, BOOK_PAGE_ADVANCES);
    EXPECT_EQ(left().mode, BOOK_PAGE_TITLE);
  }
  // The last case left the fourth period's chapter on show: the age's blurb comes first, then a
  // blank line and the blurb of that period.
  EXPECT_EQ(textAt(kLeft + ".txt_EraBlurb.content"), "Stone Age Blurb\n\nStone Age Period Blurb 4");
  // An earlier era: no counter, and its commandments stand on the page.
  book().ShowPage(1);
  EXPECT_EQ(textAt(kRight + ".txt_EraCounter.content"), "");
  EXPECT_EQ(steps(kRight).back(), "FRAME_CARDS");
  EXPECT_EQ(steps(kLeft).back(), "FRAME_PREV_ERA");
}

TEST_F(ChapterPages, TheGamesTitleStandsForAPeopleWithoutAName) {
  open();
  book().index.Rebuild();
  book().ShowPage(1);
  EXPECT_EQ(textAt(kLeft + ".txt_CardsTitle.content"), "Stone Age of the Varnok People");
}

TEST_F(ChapterPages, CommandmentsShowForEarlierErasAndTheEraJustCompleted) {
  firstEraCommandments();
  open();
  const std::string panel = kLeft + ".obj_commandments.txt_Commandments.";
  // Only the first era has a list. Four completed cards make the second era current, so entry 1 is
  // then an earlier era and shows its two commandments, with the third field empty. Entry 3 is the
  // second era: at a level-up its texts are filled from the row without a type while the panel
  // stays on its hidden frame.
  struct Case {
    const char* title;
    int completedCards;
    bool levelUp;
    uint32_t entry;
    const char* frame;
    const char* texts[4];  // title and the three commandments
  } const cases[] = {
      {"the current era hides them", 0, false, 1, "FRAME_HIDDEN", {"", "", "", ""}},
      {"an earlier era shows its own",
       4,
       false,
       1,
       "FRAME_SHOWN",
       {"COMMANDMENTS", "Thou shalt spare the trees", "Thou shalt quarry", ""}},
      {"the era just reached at a level-up, beyond the lists",
       4,
       true,
       3,
       "FRAME_HIDDEN",
       {"COMMANDMENTS", "The pages of this era are blank", "The pages of this era are blank",
        "The pages of this era are blank"}},
      {"a later era", 0, false, 3, "FRAME_HIDDEN", {"", "", "", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    ResetAcquisitions();
    completeCards(0, c.completedCards);
    book().index.level = 0;  // a fresh book: the case says whether a level was just reached
    book().index.Rebuild();
    // Set after Rebuild(), so that ShowPage() sees the case's value whatever the rebuild left
    // there.
    book().index.levelUp = c.levelUp;
    book().ShowPage(c.entry);
    EXPECT_EQ(steps(kLeft + ".obj_commandments").back(), c.frame);
    const char* const fields[4] = {"txt_CommTitle", "txt_Comm01", "txt_Comm02", "txt_Comm03"};
    // The log is not cleared between cases, so the empty texts of the last case show that the page
    // really blanks the fields the level-up case had filled.
    for (int k = 0; k < 4; ++k) EXPECT_EQ(textAt(panel + fields[k] + ".content"), c.texts[k]) << fields[k];
  }
  EXPECT_TRUE(logged("Fetching A Commandment"));
}

// ---- slots --------------------------------------------------------------------------------------

class BookSlots : public BookPages {
 protected:
  void SetUp() override {
    BookPages::SetUp();
    // These locals hide the members of the same name: here they are the Rewards rows, in the tests
    // they are the hashes of the cards' names. The tests hand those hashes straight to Setup(), so
    // no index is built.
    RewardRow& buyable = eraCard(0, "Card_Buyable", 12, CARD_TYPE_ELEMENT, 0);
    buyable.canBuy = 1;
    buyable.gemCost = 25;
    buyable.subtypeId = 3;
    RewardRow& plain = eraCard(1, "Card_Plain", 13, CARD_TYPE_ELEMENT, 0);
    plain.subtypeId = 9;
    open();
  }
  std::string slotText(int k, const char* field) const { return textAt(slotPath(kLeft, k) + field); }

  const uint32_t buyable = HashStringId("Card_Buyable");
  const uint32_t plain = HashStringId("Card_Plain");
};

TEST_F(BookSlots, ACardPageSlotShowsStateCountAndTheOfferTheWalletAllows) {
  // The state follows what was ever acquired, so a card that is all used up stays at 2. The count
  // is acquired less consumed and is -1 below two, where no "x" text is shown. For buy, 3 means
  // the 25 gems are there, 2 that they are not (24), 1 that the limit is reached even with 100
  // gems, and 0 that nothing is offered.
  struct Case {
    const char* title;
    int32_t acquired, consumed, gems;
    bool limitReached;
    int32_t state, buy, count;
    const char* countText;
  } const cases[] = {
      {"held three times with enough gems", 3, 0, 100, false, 2, 3, 3, "3x"},
      {"held once with too few gems", 1, 0, 24, false, 2, 2, -1, ""},
      {"acquired as often as it may be", 2, 0, 100, true, 2, 1, 2, "2x"},
      {"acquired but all used up", 2, 2, 100, false, 2, 3, -1, ""},
      {"never acquired, though it can be bought", 0, 0, 100, false, 1, 0, -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    // The case after the limited one acquires the same two cards and expects a full offer, so it
    // counts on the limit being gone after this reset.
    ResetAcquisitions();
    // The last argument equals the number acquired just below, so hold() uses the limit up
    // exactly.
    if (c.limitReached) SetupItemLimits(buyable, 10, c.acquired);
    hold(buyable, c.acquired);
    if (c.consumed) {
      ASSERT_TRUE(ConsumeItem(buyable, c.consumed));
    }
    // The wallet is emptied first so that it holds exactly the case's gems; a remainder would turn
    // 24 into enough.
    UseGems(GetGems(), 0);
    GainGems(c.gems, 0);
    // The text and argument readers take the last match in the log, so a call from the previous
    // case could otherwise pass for one of this case.
    movie()->ClearCallLog();
    const uint32_t cards[4] = {buyable, 0, 0, 0};
    left().Setup(BOOK_PAGE_CARDS, 5, cards);
    const BookSlot& s = left().slots[0];
    EXPECT_EQ(s.state, c.state);
    EXPECT_EQ(s.buy, c.buy);
    EXPECT_EQ(s.count, c.count);
    EXPECT_EQ(s.number, 12);
    EXPECT_EQ(s.category, 0) << "card pages show no category";
    EXPECT_EQ(argsOf(slotPath(kLeft, 0), "SETUP_Slot"),
              std::to_string(c.state) + ", " + std::to_string(c.buy) + ", 0");
    EXPECT_EQ(slotText(0, ".txt_CardCount.content"), c.countText);
    EXPECT_EQ(slotText(0, ".txt_CardID.content"), "12");
    // The bubble's texts depend on the card being owned and not on whether it can be bought now:
    // they are filled for buy 1 and 2 as well as for 3.
    const bool offered = c.state == BOOK_SLOT_OWNED;
    EXPECT_EQ(slotText(0, ".mov_BuyCard.txt_BuyBubble.txt_CardID"), offered ? "Card 12" : "");
    EXPECT_EQ(slotText(0, ".mov_BuyCard.txt_BuyBubble.txt_GemCost"), offered ? "x25" : "");
    // The empty slots beside it.
    EXPECT_EQ(argsOf(slotPath(kLeft, 1), "SETUP_Slot"), "0, 0, 0");
    EXPECT_EQ(slotText(1, ".txt_CardID.content"), "");
  }
}

TEST_F(BookSlots, AChaptersSlotsShowAcquiredCardsWithTheirCategory) {
  hold(buyable, 1);
  const uint32_t cards[4] = {buyable, plain, 0, 0};
  left().Setup(BOOK_PAGE_ADVANCES, 3, cards);
  // The arguments are state, buy and category. This card is owned and can be bought, yet buy is 0,
  // because a chapter page makes no offer; the category is the row's subtypeId, which a card page
  // sends as 0.
  EXPECT_EQ(argsOf(slotPath(kLeft, 0), "SETUP_Slot"), "2, 0, 3");
  EXPECT_EQ(slotText(0, ".mov_Categories.txt_Category.content"), "SCIENCE");
  EXPECT_EQ(argsOf(slotPath(kLeft, 1), "SETUP_Slot"), "1, 0, 9") << "not yet acquired";
  EXPECT_EQ(slotText(1, ".mov_Categories.txt_Category.content"), "") << "a category past the five keeps its text";
  EXPECT_EQ(slotText(1, ".txt_CardID.content"), "13");
  EXPECT_EQ(argsOf(slotPath(kLeft, 0), "SET_CardType"), "") << "the slot's card view is its own clip";
  EXPECT_NE(argsOf(slotPath(kLeft, 0) + ".obj_Card", "SET_CardType"), "");
  // A title page shows no card at all.
  left().Setup(BOOK_PAGE_TITLE, 3, cards);
  // The same two cards are passed in again, so it is the page's mode that empties the slots.
  EXPECT_EQ(argsOf(slotPath(kLeft, 0), "SETUP_Slot"), "0, 0, 0");
}

TEST_F(BookSlots, APageSetUpBeforeBindingOnlyKeepsItsValues) {
  // A page that is set up but not yet bound only keeps its values.
  BookPage page;
  // The card is still looked up without a clip to draw on: its row exists but it was never
  // acquired, which makes the slot unseen and not empty.
  const uint32_t cards[4] = {plain, 0, 0, 0};
  page.Setup(BOOK_PAGE_CARDS, 9, cards);
  EXPECT_EQ(page.slots[0].state, BOOK_SLOT_UNSEEN);
  EXPECT_STREQ(page.pageNumber.text, "9");
  EXPECT_FALSE(page.pageNumber.bound);
}

TEST(SlotNames, OnlyTheEightCornerNamesAddressASlot) {
  // The first letter picks the side and the other two the corner, in the order of kSlotClips:
  // "RBL" is the right page, slot 2. The match is exact in case and length, and a null name is
  // refused like any other bad one.
  struct Case {
    const char* name;
    bool valid;
    int32_t side, slot;
  } const cases[] = {
      {"LTL", true, SCRAPBOOK_LEFT, 0},  {"RTL", true, SCRAPBOOK_RIGHT, 0}, {"LTR", true, SCRAPBOOK_LEFT, 1},
      {"RTR", true, SCRAPBOOK_RIGHT, 1}, {"LBL", true, SCRAPBOOK_LEFT, 2},  {"RBL", true, SCRAPBOOK_RIGHT, 2},
      {"LBR", true, SCRAPBOOK_LEFT, 3},  {"RBR", true, SCRAPBOOK_RIGHT, 3}, {"XTL", false, 0, 0},
      {"ltl", false, 0, 0},              {"LTLL", false, 0, 0},             {"LT", false, 0, 0},
      {"", false, 0, 0},                 {nullptr, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name ? c.name : "(null)");
    int32_t side = -1, slot = -1;
    EXPECT_EQ(ParseSlotName(c.name, &side, &slot), c.valid);
    if (c.valid) {
      EXPECT_EQ(side, c.side);
      EXPECT_EQ(slot, c.slot);
    } else {
      // Both values still hold the -1 they started with: a refused name leaves the outputs
      // untouched.
      EXPECT_EQ(side, -1);
      EXPECT_EQ(slot, -1);
    }
  }
}

}  // namespace
