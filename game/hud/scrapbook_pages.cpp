// The card book's double pages: binding the book's clips when the movie registers it, and filling
// the two pages for one entry of the index (the preface with its table of contents, a chapter with
// its era's texts, commandments and advance cards, or a page of the era's other cards).
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "frame/boot_data.h"
#include "frame/game_log.h"
#include "frame/world.h"
#include "hud/hud_event_flags.h"
#include "hud/hud_values.h"
#include "hud/scrapbook.h"
#include "online/commandments.h"

namespace {

// A value that is not a clip object is passed over, so a book movie lacking one part still shows
// the others.
void gotoStop(movie::Value& clip, const char* label) {
  if (clip.IsObject()) clip.GotoAndStop(label);
}

// The era table's rows as far as the table and its fixed size go.
int32_t eraRows() { return std::clamp(gBootTables.eraCount, 0, ERA_ROWS); }

// The compare is unsigned, so an index of -1 (chapter 0 minus 1) becomes a huge value and gives
// null, like a row past the table's end. Callers have to handle null.
const EraRow* eraRow(uint32_t age) {
  return age < static_cast<uint32_t>(eraRows()) ? &gBootTables.eras[age] : nullptr;
}

// Printing a null pointer with %s is undefined, so a missing text is printed as a visible word.
const char* orNull(const char* text) { return text ? text : "NULL"; }

}  // namespace

// Resolves the clip paths once and keeps the results; ShowPage and its helpers write through them,
// so this has to run before a page is shown.
void Scrapbook::RegisterBook(const movie::Value& book) {
  registered = true;
  clip = book;
  contentLeft = HudMemberPath(book, {"mov_Content_L"});
  contentRight = HudMemberPath(book, {"mov_Content_R"});
  pages[SCRAPBOOK_LEFT].Register(HudMemberPath(book, {"gfx_PageL", "mov_LittleCorner"}), contentLeft);
  pages[SCRAPBOOK_RIGHT].Register(HudMemberPath(book, {"gfx_PageR", "mov_LittleCorner"}), contentRight);
  const movie::Value panel = HudMemberPath(contentLeft, {"obj_commandments"});
  if (panel.IsObject()) commandments.Register(panel);
  eraBlurb.Bind(HudMemberPath(contentLeft, {"txt_EraBlurb", "content"}));
  blurbClip = HudMemberPath(contentLeft, {"mov_Blurb"});
  char name[24];
  for (int k = 0; k < SCRAPBOOK_TYPING_LINES; ++k) {
    // Splitting k + 1 into tens and units gives two-digit names: k = 0 makes txt_Typing_01, k = 9
    // makes txt_Typing_10.
    std::snprintf(name, sizeof name, "txt_Typing_%d%d", (k + 1) / 10, (k + 1) % 10);
    typingLines[k].Bind(HudMemberPath(blurbClip, {name, "content"}));
  }
  eraCounter.Bind(HudMemberPath(contentRight, {"txt_EraCounter", "content"}));
  indexClip = HudMemberPath(contentRight, {"txt_Index"});
  for (int k = 0; k < SCRAPBOOK_INDEX_LINES; ++k) {
    std::snprintf(name, sizeof name, "txt_index_%d%d", (k + 1) / 10, (k + 1) % 10);
    IndexLine& line = indexLines[k];
    line.clip = HudMemberPath(indexClip, {name});
    line.number.Bind(HudMemberPath(line.clip, {"txt_IndexNum", "content"}));
    line.text.Bind(HudMemberPath(line.clip, {"txt_IndexContent", "content"}));
  }
}

// An entry at or past index.count is refused before anything is touched, so currentEntry and both
// pages keep what they had.
void Scrapbook::ShowPage(uint32_t entry) {
  if (entry >= index.count) {
    LogPrint(LOG_FLASH, "Scrapbook: entry %u is not in the index of %u entries; the page stays", entry, index.count);
    return;
  }
  currentEntry = entry;
  HudInvoke(clip, "FRAME_CornerFlatten", {movie::Value(true), movie::Value(true)});
  const ScrapbookEntry& e = index.entries[entry];
  // An entry fills one double page, so the numbers run on through the book: entry 0 has pages 1
  // and 2, entry 3 has 7 and 8.
  const uint32_t leftNumber = 2 * entry + 1;
  const uint32_t rightNumber = 2 * entry + 2;
  switch (e.kind) {
    case SCRAPBOOK_PREFACE:
      ShowPreface(e);
      pages[SCRAPBOOK_LEFT].Setup(BOOK_PAGE_TITLE, leftNumber, nullptr);
      pages[SCRAPBOOK_RIGHT].Setup(BOOK_PAGE_TITLE, rightNumber, nullptr);
      return;
    case SCRAPBOOK_CHAPTER:
      ShowChapter(e, leftNumber, rightNumber);
      return;
    default: {
      gotoStop(contentLeft, "FRAME_CARDS");
      gotoStop(contentRight, "FRAME_CARDS");
      pages[SCRAPBOOK_LEFT].title.SetText(BookText::kCollection);
      pages[SCRAPBOOK_RIGHT].title.SetText(BookText::kCollection);
      // The left page may have shown a chapter before, so its commandments are switched off here.
      commandments.Set(false, nullptr, nullptr, nullptr);
      uint32_t cards[SCRAPBOOK_ENTRY_SLOTS];
      for (int s = 0; s < SCRAPBOOK_ENTRY_SLOTS; ++s) cards[s] = e.slots[s].card;
      // Slots 0 to 3 go to the left page and 4 to 7 to the right. The ids were copied out because
      // Setup takes a plain array, while the entry keeps them inside its slot records.
      pages[SCRAPBOOK_LEFT].Setup(BOOK_PAGE_CARDS, leftNumber, cards);
      pages[SCRAPBOOK_RIGHT].Setup(BOOK_PAGE_CARDS, rightNumber, cards + SCRAPBOOK_PAGE_SLOTS);
      return;
    }
  }
}

// The index lines are handed out in reading order: the chapters up to the entry's age, the four
// periods, then the later chapters. With e.age 1 and e.period 2, chapters 1 and 2 and the first
// three periods are bright; the fourth period and the chapters from 3 on are dimmed.
void Scrapbook::ShowPreface(const ScrapbookEntry& e) {
  gotoStop(contentLeft, "FRAME_PREFACE");
  gotoStop(contentRight, "FRAME_INDEX");
  // Until the book has been opened once, the preface types itself in (the first opening's steps).
  const char* frame = HudEventFlags::IsSet(SCRAPBOOK_FLAG_OPENED) ? "FRAME_ON" : "FRAME_OFF";
  gotoStop(blurbClip, frame);
  gotoStop(indexClip, frame);
  pages[SCRAPBOOK_LEFT].title.SetText(BookText::kScrapbook);
  pages[SCRAPBOOK_RIGHT].title.SetText(BookText::kIndex);
  for (int k = 0; k < SCRAPBOOK_TYPING_LINES; ++k) typingLines[k].SetText(BookText::kPreface[k]);

  int used = 0, dropped = 0;
  // The next of the sixteen lines on its frame and brightness; null once all are used.
  const auto next = [&](const char* label, bool bright) -> IndexLine* {
    // Requests beyond the last line are counted instead of written, so the log at the end can tell
    // how many did not fit.
    if (used >= SCRAPBOOK_INDEX_LINES) {
      ++dropped;
      return nullptr;
    }
    IndexLine& l = indexLines[used++];
    gotoStop(l.clip, label);
    if (l.clip.IsObject()) l.clip.SetMember("alpha", movie::Value(bright ? 1.0 : 0.5));
    return &l;
  };
  const auto textLine = [&](const char* number, const char* text, const char* label, bool bright) {
    if (IndexLine* l = next(label, bright)) {
      l->number.SetText(number);
      l->text.SetText(text);
    }
  };
  const auto chapterLine = [&](int32_t chapter, bool bright) {
    IndexLine* l = next("FRAME_CHAPTER", bright);
    if (!l) return;
    std::snprintf(l->numberText, sizeof l->numberText, "%d", chapter);
    l->number.SetText(l->numberText);
    // Chapters count from 1 and table rows from 0.
    const EraRow* row = eraRow(static_cast<uint32_t>(chapter - 1));
    l->text.SetText(orNull(row ? row->name : nullptr));
  };
  const int32_t chapters = eraRows();
  for (int32_t c = 1; c <= static_cast<int32_t>(e.age) + 1; ++c) chapterLine(c, true);
  for (uint32_t p = 0; p < SCRAPBOOK_PERIODS; ++p)
    textLine(BookText::kPeriodNumbers[p], BookText::kPeriods[p], "FRAME_SUBCHAPTER", p <= e.period);
  for (int32_t c = static_cast<int32_t>(e.age) + 2; c <= chapters; ++c) chapterLine(c, false);
  while (used < SCRAPBOOK_INDEX_LINES) textLine("", "", "FRAME_CHAPTER", true);
  // The leftover lines have just been blanked, which clears what a longer index may have left
  // there. Four of the sixteen lines go to the periods, so twelve chapters fit and a thirteenth
  // counts as dropped.
  if (dropped > 0)
    LogPrint(LOG_FLASH, "Scrapbook: the index shows %d lines; %d further lines are left out", SCRAPBOOK_INDEX_LINES,
             dropped);
}

// The era table's row gives the names and blurbs, the index's level decides whether the chapter is
// past, current or ahead, and the entry's slots give the cards. A missing row shows as NULL texts.
void Scrapbook::ShowChapter(const ScrapbookEntry& e, uint32_t leftNumber, uint32_t rightNumber) {
  const EraRow* row = eraRow(e.age);
  const uint32_t p = e.period;
  // Without a game state, or with an empty name, the game's title takes the place of the people's
  // name.
  const char* people = G && G->FollowersName[0] ? G->FollowersName : BookText::kGameTitle;
  // A long name (the entry keeps up to 200 characters) is cut for the page's title line alone, with
  // an ellipsis: in full it ran out of the title's field. The stored name is never cut.
  char shown[BookText::kTitleNameChars + 1];
  if (std::strlen(people) > BookText::kTitleNameChars) {
    std::snprintf(shown, sizeof shown, "%.*s...", static_cast<int>(BookText::kTitleNameChars - 3), people);
    people = shown;
  }
  std::snprintf(leftTitleText, sizeof leftTitleText, BookText::kPeopleTitle, orNull(row ? row->name : nullptr),
                people);
  pages[SCRAPBOOK_LEFT].title.SetText(leftTitleText);
  std::snprintf(rightTitleText, sizeof rightTitleText, BookText::kPeriodAdvances,
                orNull(row ? row->periodName[p] : nullptr));
  pages[SCRAPBOOK_RIGHT].title.SetText(rightTitleText);
  std::snprintf(blurbText, sizeof blurbText, "%s\n\n%s", orNull(row ? row->blurb : nullptr),
                orNull(row ? row->periodBlurb[p] : nullptr));
  eraBlurb.SetText(blurbText);

  const int64_t era = e.era;
  // Signed, so a level of 0 gives -1 instead of wrapping. At level 3 era 2 is the current one:
  // eras 0 and 1 are past, 3 and later are ahead.
  const int64_t current = static_cast<int64_t>(index.level) - 1;
  const auto fetch = [&](int32_t k) { return FetchCommandment(static_cast<int32_t>(era), k); };
  // Right after a level-up the current era's commandments are filled in while their panel stands
  // on its hidden frame. Otherwise the current and later eras get none, and past eras show theirs
  // at once.
  if (index.levelUp && era == current) {
    gotoStop(contentLeft, "FRAME_CURRENT_ERA");
    gotoStop(commandments.clip, "FRAME_HIDDEN");
    commandments.Set(true, fetch(0), fetch(1), fetch(2));
  } else if (era >= current) {
    gotoStop(contentLeft, "FRAME_CURRENT_ERA");
    gotoStop(commandments.clip, "FRAME_HIDDEN");
    commandments.Set(false, nullptr, nullptr, nullptr);
  } else {
    gotoStop(contentLeft, "FRAME_PREV_ERA");
    gotoStop(commandments.clip, "FRAME_SHOWN");
    commandments.Set(true, fetch(0), fetch(1), fetch(2));
  }

  uint32_t cards[SCRAPBOOK_PAGE_SLOTS];
  int32_t completed = 0;
  for (int s = 0; s < SCRAPBOOK_PAGE_SLOTS; ++s) {
    cards[s] = e.slots[s].card;
    // An advance completed several times still counts once, so the number left stays between 0 and
    // 4.
    if (e.slots[s].count != 0) ++completed;
  }
  pages[SCRAPBOOK_LEFT].Setup(BOOK_PAGE_TITLE, leftNumber, nullptr);
  pages[SCRAPBOOK_RIGHT].Setup(BOOK_PAGE_ADVANCES, rightNumber, cards);
  // The counter belongs to the current era alone. With 3 of the 4 advances completed it is given 1
  // as the number left, and the name of the next period, or the next-age text when this is the
  // fourth period.
  if (era == current) {
    gotoStop(contentRight, "FRAME_CARDS_ERA");
    const char* next = p + 1 >= SCRAPBOOK_PERIODS ? BookText::kNextAge : orNull(row ? row->periodName[p + 1] : nullptr);
    std::snprintf(counterText, sizeof counterText, BookText::kAdvancesUntil, SCRAPBOOK_CHAPTER_CARDS - completed, next);
    eraCounter.SetText(counterText);
  } else {
    gotoStop(contentRight, "FRAME_CARDS");
    // Removes the count that a current chapter shown earlier may have left.
    eraCounter.SetText("");
  }
}
