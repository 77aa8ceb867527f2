// The card book under random sequences of the movie's calls (its own vocabulary, slot names good
// and bad, wrong argument kinds), cards given, gems, the GUI's requests, the HUD's test call and
// frames of every length, one sequence per seed. After every step the book's state, request,
// entry and slot references stay within what the book has; afterwards a player who keeps tapping,
// turning pages and closing the book always gets it closed and idle again.
#include <cstdint>
#include <string>
#include <vector>

#include "book_fixture.h"
#include "gui/gui_neighbours.h"
#include "settlements/cards.h"
#include "settlements/wallet.h"

namespace {

using hudtest::BookTest;

class ScrapbookSequence : public BookTest, public ::testing::WithParamInterface<uint32_t> {
 protected:
  void SetUp() override {
    BookTest::SetUp();
    eraRow("Stone Age");
    takeEras();
    // Three eras: advance cards (one needing two of an element), elements and other cards.
    static const char* const kNames[] = {"Adv_0", "Adv_1", "Adv_2", "Elem_0", "Elem_1", "Other_0",
                                         "Other_1", "Other_2", "Adv_3", "Elem_2"};
    const int32_t types[] = {2, 2, 2, 1, 1, 0, 0, 0, 2, 1};
    const int32_t eras[] = {0, 0, 1, 0, 1, 0, 1, 2, 2, 2};
    for (int k = 0; k < 10; ++k) {
      RewardRow& r = eraCard(k, kNames[k], k + 1, types[k], eras[k]);
      r.canBuy = k % 2;
      r.gemCost = 5 * k;
      cards.push_back(r.unlock);
    }
    element(gBootTables.rewards[1], 0, cards[3], 2);
    element(gBootTables.rewards[2], 0, cards[4], 1);
    element(gBootTables.rewards[8], 0, cards[9], 1);
    element(gBootTables.rewards[8], 1, cards[3], 1);
    ASSERT_TRUE(load(hudtest::bookMovie()));
    throughLayout();
  }

  uint32_t next() {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  }
  // One step of the sequence.
  void step() {
    static const char* const kCommands[] = {
        "Register",       "RegisterCardExaminer", "AnimEvent_Faded", "Click_Book", "Click_Examine",
        "Click_ShopOpen", "Click_ShopClose",      "Click_Purchase",  "Flip_Prev",  "Flip_Next",
        "CardGet_ClickEvent", "Info",             "Cancel",          "Bogus"};
    static const char* const kSlots[] = {"LTL", "LTR", "LBL", "LBR", "RTL", "RTR", "RBL", "RBR", "LML", ""};
    static const float kFrames[] = {0.02f, 0.1f, 0.3f, 1.0f, 3.0f, 13.0f};
    switch (next() % 8) {
      case 0:
      case 1:
      case 2: {
        const char* command = kCommands[next() % (sizeof kCommands / sizeof *kCommands)];
        std::vector<movie::Value> args{movie::Value(command)};
        switch (next() % 4) {
          case 0:
            break;
          case 1:
          case 2:
            args.emplace_back(kSlots[next() % (sizeof kSlots / sizeof *kSlots)]);
            break;
          default:
            // The movie registers the book only with the book's own clip.
            args.push_back(next() % 2 ? movie::Value(3) : std::string(command) == "Register" ? book().clip : hud.root);
            break;
        }
        const char* object = next() % 4 == 0 ? "OBJ_CardGet" : "OBJ_Scrapbook";
        hud.OnFlashCallback(movie(), object, args.data(), static_cast<uint32_t>(args.size()));
        return;
      }
      case 3:
        GiveCardByHash(cards[next() % cards.size()]);
        return;
      case 4:
        if (next() % 3 == 0) GainGems(static_cast<int32_t>(next() % 60), 0);
        else ScrapbookHandleRequest(static_cast<int32_t>(next() % 3));
        return;
      case 5:
        if (next() % 6 == 0) hud.OnFlashCallback(movie(), "TESTCALL", nullptr, 0);
        return;
      default:
        frame(kFrames[next() % (sizeof kFrames / sizeof *kFrames)]);
        return;
    }
  }
  void checkBook(int at) {
    SCOPED_TRACE(at);
    const Scrapbook& b = book();
    ASSERT_GE(b.state, SCRAPBOOK_CLOSED);
    ASSERT_LE(b.state, SCRAPBOOK_CARD_RETURNING);
    ASSERT_TRUE(b.requestedState >= 0 && b.requestedState <= SCRAPBOOK_SKIP && b.requestedState != 9);
    ASSERT_LE(b.index.count, static_cast<uint32_t>(SCRAPBOOK_INDEX_ENTRIES));
    ASSERT_LE(b.index.lastContent, b.index.count);
    ASSERT_TRUE(b.currentEntry == 0 || b.currentEntry < b.index.count);
    ASSERT_LE(b.flipTarget, b.index.count);
    ASSERT_LE(b.substep, 5u);
    for (const BookSlot* s : {b.examined, b.previous}) {
      if (!s) continue;
      const bool inPages = (s >= b.pages[0].slots && s < b.pages[0].slots + 4) ||
                           (s >= b.pages[1].slots && s < b.pages[1].slots + 4);
      ASSERT_TRUE(inPages);
    }
  }

  uint32_t seed = 0;
  std::vector<uint32_t> cards;
};

TEST_P(ScrapbookSequence, StaysWithinItsStatesAndAlwaysClosesAgain) {
  seed = GetParam() * 2654435761u + 1;
  for (int i = 0; i < 250; ++i) {
    step();
    checkBook(i);
    if (HasFatalFailure()) return;
  }
  // The player taps on, turns the pages, closes the store and the book, until it is shut: one
  // press at a time, each seen by a frame or two of the book.
  bool closed = false;
  for (int i = 0; i < 800 && !closed; ++i) {
    command("OBJ_Scrapbook", "Flip_Next");
    frame(0.3f);
    command("OBJ_CardGet", "CardGet_ClickEvent");
    frame(0.3f);
    command("OBJ_Scrapbook", "Click_ShopClose", "LTL");
    ScrapbookHandleRequest(2);
    frame(0.3f);
    frame(0.3f);
    checkBook(1000 + i);
    if (HasFatalFailure()) return;
    closed = book().IsIdle() && book().newCards.queue.empty() && !book().openRequested && !book().index.levelUp &&
             hud.focusPanel == HUD_FOCUS_NONE;
  }
  EXPECT_TRUE(closed) << "state " << book().state << " substep " << book().substep << " request "
                      << book().requestedState << " queue " << book().newCards.queue.size();
}

INSTANTIATE_TEST_SUITE_P(Seeds, ScrapbookSequence, ::testing::Range(0u, 48u));

}  // namespace
