// The pages of the card book: each of the two open pages holds four card slots, and each slot shows
// a card with its own state (empty, not yet acquired, acquired), number, count, category and, on
// card pages, an offer to buy the card again with gems. The commandments panel on a chapter's left
// page shows the three commandments the play of that era earned.
//
// A page sends its slots to the movie only once it is both bound and set up; a text set before
// binding is kept and reaches the movie with the next set after it.
//
// Application thread only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "hud/hud_coords.h"
#include "hud/hud_text.h"
#include "hud/new_cards.h"
#include "hud/scrapbook_index.h"
#include "flash/movie.h"

struct CommandmentInfoRow;

// The book's texts (the game's text table has no entries for them yet; these are theirs).
namespace BookText {
constexpr char kScrapbook[] = "Scrapbook";
constexpr char kIndex[] = "Index";
constexpr char kCollection[] = "Collection";
constexpr const char* kPeriods[SCRAPBOOK_PERIODS] = {"Establishment Period", "Growth Period", "Expansion Period",
                                                     "Conquest Period"};
constexpr const char* kPeriodNumbers[SCRAPBOOK_PERIODS] = {"I.", "II.", "III.", "IV."};
constexpr char kNextAge[] = "Next Age";
constexpr char kCard[] = "Card";
constexpr char kPeopleTitle[] = "%s of the %s People";
// The most characters of the people's name the chapter title shows: with the longest era name the
// title then fits its field at every window size (the movie scales the book with the window).
constexpr size_t kTitleNameChars = 18;
constexpr char kPeriodAdvances[] = "%s Period Advances";
constexpr char kAdvancesUntil[] = "%d Advance Until %s Period";
constexpr char kCommandments[] = "COMMANDMENTS";
// Category texts of "Subtype ID" 1 to 5; 0 shows nothing.
constexpr const char* kCategories[] = {"", "FAITH", "SOCIETY", "SCIENCE", "MILITARY", "COMING SOON"};
constexpr int kCategoryCount = 6;
constexpr int kPrefaceLines = 4;
constexpr const char* kPreface[kPrefaceLines] = {
    "This book contains the history of your people. It starts with two lonely souls in the wilderness and ends with "
    "the conquest of space.",
    "To advance your people you will need to collect Advance Cards. Without Advance Cards your civilisation will not "
    "be able to progress.  Advance Cards can sometimes be made up of element cards found in the world.",
    "In this first Age your advances will be gained through increasing your population.",
    "Good Luck!"};
// The people's name when the player has given none: the game's title.
constexpr char kGameTitle[] = "Varnok";
}  // namespace BookText

enum BookPageMode : int32_t {
  BOOK_PAGE_TITLE = 1,     // preface or a chapter's title page: no cards
  BOOK_PAGE_ADVANCES = 2,  // a chapter's advance cards
  BOOK_PAGE_CARDS = 3,
};

enum BookSlotState : int32_t {
  BOOK_SLOT_EMPTY = 0,
  BOOK_SLOT_UNSEEN = 1,  // a card not yet acquired
  BOOK_SLOT_OWNED = 2,
};

enum BookSlotBuy : int32_t {
  BOOK_BUY_NONE = 0,
  BOOK_BUY_SOLD_OUT = 1,  // the card cannot be acquired again
  BOOK_BUY_SHORT = 2,     // offered, but the player has too few gems
  BOOK_BUY_AFFORDABLE = 3,
};

struct BookSlot {
  int32_t buy = BOOK_BUY_NONE;
  int32_t state = BOOK_SLOT_EMPTY;
  int32_t number = -1;
  int32_t count = -1;
  int32_t category = 0;
  HudTextField gemCost, cardId, counter, cardCount, cardNumber, categoryText;
  FlashAnchor anchor;
  movie::Value clip;
  CardView view;
  // The texts the fields point to.
  char gemCostText[24] = {};
  char cardIdText[48] = {};
  char cardCountText[24] = {};
  char cardNumberText[24] = {};
};

class BookPage {
 public:
  // Binds the page's title, page number and four slots (each with its buy bubble, texts, anchor
  // and card view), then shows the slots.
  void Register(const movie::Value& cornerClip, const movie::Value& contentClip);
  // Shows the cards (0 leaves a slot empty) under the page number, capped at 999999999.
  void Setup(int32_t pageMode, uint32_t pageNumber, const uint32_t cards[SCRAPBOOK_PAGE_SLOTS]);
  // Recomputes every slot's values from the counts and the wallet, then shows them.
  void RefreshSlots();
  void DisplaySlots();

  bool registered = false;
  bool active = false;
  int32_t mode = 0;
  movie::Value corner;
  movie::Value content;
  HudTextField title;
  HudTextField pageNumber;
  char pageNumberText[16] = {};
  BookSlot slots[SCRAPBOOK_PAGE_SLOTS];
};

class CommandmentsPanel {
 public:
  // Binds the title and three commandment texts of the clip's "txt_Commandments".
  void Register(const movie::Value& panelClip);
  // Shown: the title and the rows' texts (a null row shows an empty text); not shown: all empty.
  void Set(bool show, const CommandmentInfoRow* first, const CommandmentInfoRow* second,
           const CommandmentInfoRow* third);
  void Refresh();

  bool registered = false;
  bool active = false;
  bool shown = false;
  movie::Value clip;
  movie::Value textClip;
  HudTextField title;
  HudTextField texts[3];
  const CommandmentInfoRow* rows[3] = {};
};

// The slot a movie's slot name addresses: "LTL"/"RTL" 0, "LTR"/"RTR" 1, "LBL"/"RBL" 2, "LBR"/"RBR" 3,
// on the left page for a name beginning with "L". False for any other text.
bool ParseSlotName(const char* name, int32_t* side, int32_t* slot);
