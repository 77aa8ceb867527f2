// The card book's flows against the movie runtime stand-in and a recording sound extension: a new
// card from the deck to its page with the first opening's preface and a level-up, a card tossed to
// the book icon, an element spent into its advance card, the book opened, flipped, examined and
// shopped in, the timing of steps and taps, and the movie's malformed calls.
#include <algorithm>
#include <string>
#include <vector>

#include "book_fixture.h"
#include "frame/svc_online.h"
#include "gui/gui_neighbours.h"
#include "gui/gui_tables.h"
#include "gui/menu_state.h"
#include "hud/new_cards.h"
#include "settlements/cards.h"
#include "settlements/wallet.h"

namespace {

using hudtest::BookTest;
using hudtest::inOrder;
using hudtest::kBook;
using hudtest::kCardGet;
using hudtest::kLeft;
using hudtest::kRight;
namespace sound = ScrapbookSound;

// Drives the card book by frames and movie commands, with two eras in the tables. Cards are added
// by each test before open(), so the tables are filled by the time the movie loads and the book
// goes through its layout.
class ScrapbookFlow : public BookTest {
 protected:
  void SetUp() override {
    BookTest::SetUp();
    eraRow("Stone Age");
    eraRow("Bronze Age");
    takeEras();
  }
  // The movie loaded and through the HUD's layout, the book, examiner and bar registered.
  void open() {
    ASSERT_TRUE(load(hudtest::bookMovie()));
    throughLayout();
    ASSERT_TRUE(book().registered);
    ASSERT_TRUE(book().newCards.registered);
  }
  bool inState(int32_t s) { return book().state == s; }
  // Waits for the state and its step to end, then taps the card.
  void tapWhenDone(int32_t s) {
    // The wait is for the state and for the end of its running step, at most 5 seconds. A tap
    // early in a step is ignored, so tapping as soon as the state is entered would do nothing.
    ASSERT_TRUE(runUntil([&] { return inState(s) && !book().tween.IsRunning(); }, 5.0f)) << "state " << book().state;
    command("OBJ_CardGet", "CardGet_ClickEvent");
  }
  std::string slot(const std::string& content, int k) const { return content + "." + hudtest::kSlotClips[k]; }
};

// ---- a new card from the deck into the book ----------------------------------------------------

TEST_F(ScrapbookFlow, AFirstCardOpensThePrefacePlacesTheCardShowsTheLevelUpAndTheNextIsTossed) {
  // One advance card for era 0 makes that era complete as soon as the card is. The wheel belongs
  // to era 1, and the pebble is an element kept for the second half of the test.
  eraCard(0, "Card_Fire", 1, CARD_TYPE_ADVANCE, 0);  // needs no elements: complete once held
  eraCard(1, "Card_Wheel", 2, CARD_TYPE_ADVANCE, 1);
  eraCard(2, "Card_Pebble", 3, CARD_TYPE_ELEMENT, 0);
  open();
  const uint32_t fire = HashStringId("Card_Fire");
  ASSERT_TRUE(GiveCardByHash(fire));
  // Showing a card takes two frames: in the first the HUD gives the book the focus and the request
  // is made, in the second the book enters the state. The test looks at each.
  frame(0.05f);
  EXPECT_EQ(hud.focusPanel, HUD_FOCUS_SCRAPBOOK);
  EXPECT_EQ(book().requestedState, SCRAPBOOK_SHOW_NEW_CARD);
  frame(0.05f);
  EXPECT_EQ(book().state, SCRAPBOOK_CARD_SHOWN);
  EXPECT_EQ(book().newCards.mainView.cardHash, fire);
  EXPECT_EQ(book().index.level, 1u);

  // The player taps the card: complete, it becomes its completed form and the era is done.
  tapWhenDone(SCRAPBOOK_CARD_SHOWN);
  frame(0.05f);
  EXPECT_EQ(GetItemAcquiredCount(HashStringId("Card_Fire_COMPLETED")), 1);
  EXPECT_TRUE(book().index.levelUp);
  // The decision is only a request at this point; the next frame acts on it. As the opened flag is
  // not set yet, that leads to the preface instead of straight to the card's page.
  EXPECT_EQ(book().requestedState, SCRAPBOOK_PLACE_COMPLETED_CARD);
  frame(0.05f);
  ASSERT_EQ(book().state, SCRAPBOOK_FIRST_OPENING) << "the book opens on its preface the first time";
  EXPECT_EQ(book().currentEntry, 0u);
  EXPECT_EQ(book().firstEntry, 1u) << "the first era's chapter";
  EXPECT_EQ(steps(kLeft + ".mov_Blurb").back(), "FRAME_OFF") << "the preface types itself in";
  EXPECT_EQ(steps(kRight + ".txt_Index").back(), "FRAME_OFF");
  EXPECT_EQ(textAt(kLeft + ".txt_CardsTitle.content"), "Scrapbook");

  // The typing, then the blinking corner waits for the player to turn the page.
  ASSERT_TRUE(runUntil([&] { return book().substep == 3; }, 16.0f));
  command("OBJ_Scrapbook", "Flip_Next");
  ASSERT_TRUE(runUntil([&] { return inState(SCRAPBOOK_PLACING_CARD); }, 3.0f));
  EXPECT_EQ(book().currentEntry, 1u);
  // The slot is chosen before the card starts to move, and the place command is sent only after
  // this step. That is why the command's arguments are still empty on the next check.
  EXPECT_EQ(book().examined, &book().pages[SCRAPBOOK_RIGHT].slots[0]);
  EXPECT_EQ(argsOf(kCardGet, "CONTROL_CardGet_PlaceCard"), "") << "the card moves once the step is over";
  ASSERT_TRUE(runUntil([&] { return inState(SCRAPBOOK_LEVEL_UP); }, 3.0f));
  EXPECT_EQ(argsOf(kCardGet, "CONTROL_CardGet_PlaceCard"), "570, -160") << "from the new card to its slot";
  EXPECT_FALSE(book().index.levelUp);
  ASSERT_TRUE(runUntil([&] { return inState(SCRAPBOOK_BOOK_OPEN); }, 5.0f));
  // Entry 0 is the preface and entry 1 the chapter of the first era. The level-up turns the book
  // on to entry 3 without any input from the player.
  EXPECT_EQ(book().currentEntry, 3u) << "the level-up turns to the new era";
  EXPECT_TRUE(HudEventFlags::IsSet(SCRAPBOOK_FLAG_OPENED));
  EXPECT_TRUE(HudEventFlags::IsSet(SCRAPBOOK_FLAG_FIRST_DONE));
  EXPECT_TRUE(shown(kBook));

  // The player closes the book.
  ScrapbookHandleRequest(2);
  // The closed state and the release of the focus are separate steps, so both are waited for
  // before the sounds and calls are compared.
  ASSERT_TRUE(runUntil([&] { return inState(SCRAPBOOK_CLOSED) && hud.focusPanel == HUD_FOCUS_NONE; }, 4.0f));
  EXPECT_FALSE(shown(kBook));

  // The two page flips are the turn from the preface to the card's page and the turn made by the
  // level-up. The whole list is compared, so an extra or missing sound fails as well.
  const std::vector<uint32_t> firstSounds = {sound::kNewCardShown, sound::kBookOpens, sound::kPageFlip,
                                             sound::kCardPlaced,   sound::kPageFlip,  sound::kBookCloses};
  EXPECT_EQ(sounds, firstSounds);
  EXPECT_TRUE(inOrder(steps(kBook), {"ANIM_OpenBook", "FRAME_CornerFlatten", "ANIM_CornerBlinking", "ANIM_FlipRight",
                                     "ANIM_CornerFlatten", "FRAME_CornerFlatten", "ANIM_LevelUp", "ANIM_FlipRight",
                                     "FRAME_CornerFlatten", "ANIM_CornerFolding", "ANIM_CloseBook"}));
  EXPECT_TRUE(inOrder(steps(kCardGet), {"ANIM_ShowNewCard", "ANIM_HideDeck", "ANIM_ShowDeck",
                                        "CONTROL_CardGet_PlaceCard", "ANIM_Hide", "ANIM_Hide"}));
  EXPECT_TRUE(inOrder(steps(kLeft + ".mov_Blurb"), {"FRAME_OFF", "ANIM_TYPING", "FRAME_ON"}));
  EXPECT_TRUE(inOrder(steps(slot(kRight, 0)), {"FRAME_Slot_Empty", "ANIM_Slot_AddNew", "FRAME_Slot_Empty"}));
  EXPECT_EQ(steps(kLeft + ".obj_commandments").back(), "FRAME_HIDDEN");

  // A later card the player has seen placed before goes to the book icon and the book stays shut.
  HudEventFlags::Set(SCRAPBOOK_FLAG_PLACED);
  // The sounds and the call log are emptied so that the exact lists below hold the second card's
  // flow and nothing of the first.
  sounds.clear();
  movie()->ClearCallLog();
  ASSERT_TRUE(GiveCardByHash(HashStringId("Card_Pebble")));
  tapWhenDone(SCRAPBOOK_CARD_SHOWN);
  ASSERT_TRUE(runUntil([&] { return inState(SCRAPBOOK_CARD_TOSSED); }, 1.0f));
  EXPECT_EQ(argsOf(kCardGet, "ANIM_TossNewCard"), "1000, 450") << "from the new card to the book icon";
  ASSERT_TRUE(runUntil([&] { return hud.focusPanel == HUD_FOCUS_NONE; }, 4.0f));
  EXPECT_EQ(book().state, SCRAPBOOK_CLOSED);
  EXPECT_TRUE(hud.populationBar.receiveCardPending);
  EXPECT_EQ(sounds, (std::vector<uint32_t>{sound::kNewCardShown, sound::kTossedLast}));
  EXPECT_EQ(steps(kCardGet), (std::vector<std::string>{"ANIM_ShowNewCard", "ANIM_TossNewCard", "ANIM_Hide"}));
  EXPECT_EQ(steps(kBook), std::vector<std::string>{}) << "the book stayed shut";
}

TEST_F(ScrapbookFlow, AnElementShowsTheAdvanceCardItFeedsAndIsSpentIntoIt) {
  RewardRow& wheel = eraCard(0, "Card_Wheel", 1, CARD_TYPE_ADVANCE, 0);
  eraCard(1, "Card_Wood", 2, CARD_TYPE_ELEMENT, 0);
  const uint32_t wood = HashStringId("Card_Wood");
  // The wheel needs two pieces of wood in its first element slot. One comes from the deck and one
  // from hold(), which adds to the count, so the need is met exactly and none is left over.
  element(wheel, 0, wood, 2);
  // The three flags mark the first-time scenes as already seen. Without them the book would play
  // those and not go straight on to the advance card.
  HudEventFlags::Set(SCRAPBOOK_FLAG_OPENED);
  HudEventFlags::Set(SCRAPBOOK_FLAG_PLACED);
  HudEventFlags::Set(SCRAPBOOK_FLAG_LOCK_SHOWN);
  hold(HashStringId("Card_Wheel"), 1);
  open();
  ASSERT_TRUE(GiveCardByHash(wood));
  hold(wood, 1);  // two held: enough for the wheel
  tapWhenDone(SCRAPBOOK_CARD_SHOWN);
  frame(0.05f);
  EXPECT_EQ(book().requestedState, SCRAPBOOK_SHOW_ADVANCE);
  // The views change places here: the advance card becomes the main one and the element that was
  // just given moves to the second view.
  EXPECT_EQ(book().newCards.mainView.cardHash, HashStringId("Card_Wheel"));
  EXPECT_EQ(book().newCards.elementView.cardHash, wood);
  frame(0.05f);
  EXPECT_EQ(book().state, SCRAPBOOK_ELEMENT_SHOWN);
  EXPECT_EQ(argsOf(kCardGet, "ANIM_ShowAdvanced"), "800, 450") << "from the advance card to the book icon";
  // The step decides by itself: the wheel takes the wood, which is slapped onto it.
  ASSERT_TRUE(runUntil([&] { return inState(SCRAPBOOK_ELEMENT_SPENT); }, 2.0f));
  EXPECT_EQ(book().spentCount, 2);
  EXPECT_EQ(GetItemHeldCount(wood), 0);
  // The supply animation is sent in substep 1, so the test waits for that step to finish before it
  // reads the arguments and taps on.
  ASSERT_TRUE(runUntil([&] { return book().substep == 1 && !book().tween.IsRunning(); }, 3.0f));
  EXPECT_EQ(argsOf(hudtest::kBookExaminer + ".obj_TweenCard.mov_AnimWrapper.mov_CardForAnim.obj_Card",
                   "ANIM_SupplyElements"),
            "0, 2, 0, 2");
  command("OBJ_CardGet", "Cancel");  // the player taps on
  ASSERT_TRUE(runUntil([&] { return book().state != SCRAPBOOK_ELEMENT_SPENT; }, 1.0f));
  EXPECT_TRUE(inOrder(steps(kCardGet), {"ANIM_ShowAdvanced", "ANIM_Slap", "ANIM_Slap_Conclude"}));
  // Back on the wheel, now complete: it is completed and placed on its page.
  ASSERT_TRUE(runUntil([&] { return inState(SCRAPBOOK_PLACING_CARD); }, 2.0f));
  EXPECT_EQ(GetItemAcquiredCount(HashStringId("Card_Wheel_COMPLETED")), 1);
  // Only the first four sounds are compared, because the book is still busy placing the card and
  // more may follow.
  EXPECT_EQ(std::vector<uint32_t>(sounds.begin(), sounds.begin() + 4),
            (std::vector<uint32_t>{sound::kNewCardShown, sound::kAdvanceShown, sound::kElementUsed, sound::kBookOpens}));
}

// The advance card disappears while it is on show and its elements are still held. The book must
// dismiss it: offering the wood to a card that cannot take it would bring the same decision back
// each time.
TEST_F(ScrapbookFlow, AnAdvanceCardNoLongerHeldIsNotFedItsElementOverAndOver) {
  RewardRow& wheel = eraCard(0, "Card_Wheel", 1, CARD_TYPE_ADVANCE, 0);
  const uint32_t wood = HashStringId("Card_Wood");
  eraCard(1, "Card_Wood", 2, CARD_TYPE_ELEMENT, 0);
  element(wheel, 0, wood, 2);
  HudEventFlags::Set(SCRAPBOOK_FLAG_OPENED);
  HudEventFlags::Set(SCRAPBOOK_FLAG_PLACED);
  HudEventFlags::Set(SCRAPBOOK_FLAG_LOCK_SHOWN);
  open();
  hold(wood, 2);
  ASSERT_TRUE(GiveCardByHash(HashStringId("Card_Wheel")));
  ASSERT_TRUE(runUntil([&] { return inState(SCRAPBOOK_CARD_SHOWN); }, 0.5f));
  // The counts are reset under the shown card (the HUD's test call does so): the wheel is gone.
  hud.OnFlashCallback(movie(), "TESTCALL", nullptr, 0);
  // The reset call also means the flags have to be set again, and two pieces of wood are held
  // again. The only thing that differs from a normal feeding is then the missing wheel.
  for (int32_t key : {SCRAPBOOK_FLAG_OPENED, SCRAPBOOK_FLAG_PLACED, SCRAPBOOK_FLAG_LOCK_SHOWN}) HudEventFlags::Set(key);
  hold(wood, 2);
  tapWhenDone(SCRAPBOOK_CARD_SHOWN);
  frame(0.05f);
  EXPECT_EQ(book().requestedState, SCRAPBOOK_DISMISS) << "no element is shown flying into a card not held";
  ASSERT_TRUE(runUntil([&] { return hud.focusPanel == HUD_FOCUS_NONE; }, 4.0f));
  EXPECT_EQ(std::count(sounds.begin(), sounds.end(), sound::kElementKept), 0);
  EXPECT_EQ(GetItemHeldCount(wood), 2);
}

TEST_F(ScrapbookFlow, ACardShownWithoutARowEndsTheSequenceInsteadOfWaiting) {
  open();
  // The state is entered by hand with no card in the main view, a case the deck's own path does
  // not lead to here. The focus is set by hand too, as no queued card has asked for it.
  book().newCards.mainView.SetCard(0);
  book().EnterState(SCRAPBOOK_CARD_SHOWN, 1.0f);
  hud.focusPanel = HUD_FOCUS_SCRAPBOOK;
  // Slightly longer than the one-second step, so the step is over when the tap comes and the
  // decision falls in the next frame.
  frame(1.1f);
  command("OBJ_CardGet", "CardGet_ClickEvent");
  frame(0.05f);
  EXPECT_TRUE(logged("Scrapbook: Fatal Error! We don't have a target card! help"));
  EXPECT_EQ(book().state, SCRAPBOOK_CLOSED);
  EXPECT_EQ(steps(kCardGet).back(), "ANIM_Hide");
  frame(0.05f);
  EXPECT_EQ(hud.focusPanel, HUD_FOCUS_NONE) << "the book is idle again";
}

TEST_F(ScrapbookFlow, ACardWithNoPageInTheBookIsTossedRatherThanHoldingTheHud) {
  // Era -1 gives the card no chapter and no slot. Waiting for a page that does not exist would
  // keep the book in its state and the HUD's focus with it, so the card is tossed to the icon.
  eraCard(0, "Card_Stray", 1, CARD_TYPE_ELEMENT, -1);  // of no era: the book has no page for it
  open();
  HudEventFlags::Set(SCRAPBOOK_FLAG_OPENED);  // the book was opened before: the card goes to its page
  ASSERT_TRUE(book().newCards.mainView.SetCard(HashStringId("Card_Stray")));
  book().EnterState(SCRAPBOOK_CARD_SHOWN, 1.0f);
  hud.focusPanel = HUD_FOCUS_SCRAPBOOK;
  frame(1.1f);
  command("OBJ_CardGet", "CardGet_ClickEvent");
  ASSERT_TRUE(runUntil([&] { return inState(SCRAPBOOK_CLOSED) && hud.focusPanel == HUD_FOCUS_NONE; }, 5.0f))
      << "state " << book().state;
  EXPECT_TRUE(logged("has no place in the book; it is tossed"));
  EXPECT_TRUE(inOrder(steps(kCardGet), {"ANIM_TossNewCard", "ANIM_Hide"}));
}

TEST_F(ScrapbookFlow, ACardTheTableDoesNotHoldIsReportedAndTheBookStaysClosed) {
  open();
  harness::g_events.clear();
  // The hash is queued directly, past the checks of GiveCardByHash(). The queue must drop an entry
  // it cannot look up, or it would come back to the same one in every frame.
  book().newCards.QueueCard(0xBADC0DE);
  ASSERT_TRUE(runUntil([&] { return book().newCards.queue.empty(); }, 0.5f));
  EXPECT_EQ(book().state, SCRAPBOOK_CLOSED);
  bool reported = false;
  // The report writes the hash in lower-case hexadecimal without a prefix, so 0xBADC0DE is
  // searched for as badc0de.
  for (const std::string& e : harness::g_events) reported = reported || e.find("Bad card info badc0de.") != std::string::npos;
  EXPECT_TRUE(reported);
  EXPECT_TRUE(sounds.empty());
}

// Covers the three request modes. Mode 1 opens a closed book and closes an open one, mode 0 opens
// but does not close, and mode 2 does nothing to a closed book. Opening also needs the opened flag
// or the demo's commandments; a book busy with a card ignores the request.
TEST_F(ScrapbookFlow, TheGuisRequestOpensABookSeenBeforeAndClosesAnOpenOne) {
  open();
  struct Case {
    const char* title;
    bool demo, opened;
    int32_t state, mode;
    bool openRequested;
    int32_t request;
  } const cases[] = {
      {"never opened", false, false, SCRAPBOOK_CLOSED, 1, false, 0},
      {"never opened, with the demo's commandments", true, false, SCRAPBOOK_CLOSED, 1, true, 0},
      {"opened before", false, true, SCRAPBOOK_CLOSED, 1, true, 0},
      {"opened before, from the sprite GUI", false, true, SCRAPBOOK_CLOSED, 0, true, 0},
      {"a close request while closed", false, true, SCRAPBOOK_CLOSED, 2, false, 0},
      {"open: the book closes", false, true, SCRAPBOOK_BOOK_OPEN, 1, false, SCRAPBOOK_DISMISS},
      {"open: mode 0 never closes", false, true, SCRAPBOOK_BOOK_OPEN, 0, false, 0},
      {"busy with a card: nothing", false, true, SCRAPBOOK_CARD_SHOWN, 1, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    scrapbook_UseDemoCommandments = c.demo ? 1.0f : 0.0f;
    // Flags, state and both kinds of request are set anew for each row, so no row depends on the
    // one before it.
    hud.eventFlags.Clear();
    if (c.opened) HudEventFlags::Set(SCRAPBOOK_FLAG_OPENED);
    book().state = c.state;
    book().requestedState = 0;
    book().openRequested = false;
    ScrapbookHandleRequest(c.mode);
    EXPECT_EQ(book().openRequested, c.openRequested);
    EXPECT_EQ(book().requestedState, c.request);
  }
  // The tunable is a global and would carry over into later tests if it kept the last row's value.
  scrapbook_UseDemoCommandments = 0;
  // The wish to open waits while the event panel is open.
  book().state = SCRAPBOOK_CLOSED;
  book().requestedState = 0;
  book().openRequested = true;
  EXPECT_TRUE(book().WantsFocus());
  // A group at visibility 1 holds the book back, one at 0.5 does not. The group is emptied before
  // the versus check so that the visibility mode is the only thing left that can refuse the focus.
  GuiGroups[GUI_GROUP_RIGHT_PANEL] = GuiGroup{1.0f, 1.0f};
  EXPECT_FALSE(book().WantsFocus());
  GuiGroups[GUI_GROUP_RIGHT_PANEL].visibility = 0.5f;
  EXPECT_TRUE(book().WantsFocus()) << "a panel still sliding in does not hold the book";
  GuiGroups[GUI_GROUP_RIGHT_PANEL] = GuiGroup{};
  hud.visibilityMode = 3;
  EXPECT_FALSE(book().WantsFocus()) << "not in a versus game";
}

// ---- the open book --------------------------------------------------------------------------------

class OpenBook : public ScrapbookFlow {
 protected:
  // Era 0 has an advance card and ten element cards (two card pages); the player holds some.
  void SetUp() override {
    ScrapbookFlow::SetUp();
    eraCard(0, "Card_Fire", 1, CARD_TYPE_ADVANCE, 0);
    for (int k = 0; k < 10; ++k) {
      // All names are built before the second loop takes their c_str(). Growing the vector later
      // could move the strings and leave earlier pointers dangling; as a member, it also outlives
      // the setup.
      names.push_back("Card_E" + std::to_string(k));
    }
    for (int k = 0; k < 10; ++k) eraCard(k + 1, names[k].c_str(), 10 + k, CARD_TYPE_ELEMENT, 0);
    // Row 0 is Card_Fire, so row 1 is Card_E0, the first element. It is the one card set up for
    // sale here, at 30 gems.
    RewardRow& buyable = gBootTables.rewards[1];
    buyable.canBuy = 1;
    buyable.gemCost = 30;
    // One card from the start of the elements and one from the end are held, so both card pages
    // count as owned and can be turned to.
    hold(HashStringId("Card_E0"), 1);
    hold(HashStringId("Card_E9"), 1);
    HudEventFlags::Set(SCRAPBOOK_FLAG_OPENED);
    open();
    book().HandleRequest(1);
    ASSERT_TRUE(runUntil([&] { return inState(SCRAPBOOK_BOOK_OPEN) && !book().tween.IsRunning(); }, 4.0f));
  }
  void flipTo(const char* command, uint32_t entry) {
    // The parameter hides the fixture's method of the same name, hence the explicit this.
    this->command("OBJ_Scrapbook", command);
    // The command only leaves a request; this frame starts the turn. The helper then waits until
    // the book is open with no step running, because a further flip is expected to start from
    // there.
    frame(0.05f);
    EXPECT_EQ(book().state, SCRAPBOOK_FLIPPING);
    ASSERT_TRUE(runUntil([&] { return inState(SCRAPBOOK_BOOK_OPEN) && !book().tween.IsRunning(); }, 3.0f));
    EXPECT_EQ(book().currentEntry, entry);
  }
  std::vector<std::string> names;
};

// Entry 0 is the preface, 1 the chapter, 2 and 3 the two card pages. The index gives 4 as its last
// content, and entry 3 is the last one a flip can reach.
TEST_F(OpenBook, PagesFlipWithinTheOwnedContentAndTheEndsDoNothing) {
  EXPECT_EQ(book().currentEntry, 1u) << "opened on the current era's chapter";
  EXPECT_EQ(book().index.lastContent, 4u);
  // The second value turns to false on the last owned page, where no flip forward is left; the
  // first stays true, as there are pages to go back to.
  EXPECT_EQ(argsOf(kBook, "ANIM_CornerFolding"), "true, true");
  flipTo("Flip_Next", 2);
  flipTo("Flip_Next", 3);
  EXPECT_EQ(argsOf(kBook, "ANIM_CornerFolding"), "true, false") << "the last owned page";
  // The number of sounds is kept to show that a flip past the end is silent as well as without
  // effect.
  const size_t flips = sounds.size();
  command("OBJ_Scrapbook", "Flip_Next");
  frame(0.05f);
  EXPECT_EQ(book().requestedState, SCRAPBOOK_NO_REQUEST);
  EXPECT_EQ(sounds.size(), flips);
  flipTo("Flip_Prev", 2);
  flipTo("Flip_Prev", 1);
  flipTo("Flip_Prev", 0);
  command("OBJ_Scrapbook", "Flip_Prev");
  frame(0.05f);
  EXPECT_EQ(book().state, SCRAPBOOK_BOOK_OPEN);
  EXPECT_EQ(book().requestedState, SCRAPBOOK_NO_REQUEST);
  EXPECT_EQ(steps(kLeft).back(), "FRAME_PREFACE");
  // Two flips forward and three back make five; the two refused ones at the ends add none.
  EXPECT_EQ(std::count(sounds.begin(), sounds.end(), sound::kPageFlip), 5);
}

// The book's close pressed while a page turns: the turn ends and the book closes (before, the close
// was dropped and the book stayed open).
TEST_F(OpenBook, ACloseDuringAPageTurnClosesTheBookOnceTheTurnEnds) {
  command("OBJ_Scrapbook", "Flip_Next");
  frame(0.05f);
  ASSERT_EQ(book().state, SCRAPBOOK_FLIPPING);
  // The request arrives in the middle of the turn and must outlast it. The entry checked at the
  // end is 2, so the turn was completed and not cut short or undone.
  book().HandleRequest(2);
  EXPECT_TRUE(runUntil([&] { return inState(SCRAPBOOK_CLOSED); }, 5.0f)) << "state " << book().state;
  EXPECT_EQ(book().currentEntry, 2u) << "the turn ended first";
}

TEST_F(OpenBook, AnExaminedCardGrowsFromItsSlotAndReturnsToIt) {
  flipTo("Flip_Next", 2);
  // LTL names the left page's slot 0, which holds Card_E0 on this entry; the slot's animation
  // below confirms which one was picked.
  command("OBJ_Scrapbook", "Click_Examine", "LTL");
  frame(0.05f);
  EXPECT_EQ(book().state, SCRAPBOOK_CARD_EXAMINED);
  EXPECT_EQ(book().newCards.mainView.cardHash, HashStringId("Card_E0"));
  EXPECT_EQ(steps(slot(kLeft, 0)).back(), "ANIM_Slot_Examine");
  EXPECT_EQ(argsOf(kCardGet, "CONTROL_GrowCard"), "-70, -160");
  // Info on the examined card asks the card info panel to show it.
  command("OBJ_Scrapbook", "Info");
  EXPECT_TRUE(hud.cardInfo.wantsShow);
  EXPECT_EQ(hud.cardInfo.card, HashStringId("Card_E0"));
  tapWhenDone(SCRAPBOOK_CARD_EXAMINED);
  ASSERT_TRUE(runUntil([&] { return inState(SCRAPBOOK_BOOK_OPEN); }, 3.0f));
  // Growing and shrinking use the same offset, so the card goes back to the slot it came from.
  EXPECT_EQ(argsOf(kCardGet, "CONTROL_ShrinkCard"), "-70, -160");
  EXPECT_EQ(steps(slot(kLeft, 0)).back(), "FRAME_Slot_Shown");
  // Just the last two sounds are compared, since opening the book and turning the page have
  // already added others.
  EXPECT_EQ(std::vector<uint32_t>(sounds.end() - 2, sounds.end()),
            (std::vector<uint32_t>{sound::kCardExamined, sound::kCardPlaced}));
}

// The price is 30 gems: with 40 the purchase leaves 10, and 29 is one too few. A refused purchase
// also closes the store, so each row ends with the book open and ready for the next.
TEST_F(OpenBook, ABookPurchaseBuysOnlyWhatTheWalletAndTheLimitsAllow) {
  const uint32_t e0 = HashStringId("Card_E0");
  struct Case {
    const char* title;
    int32_t gems;
    bool limitReached;
    int32_t canBuy;
    bool bought;
  } const cases[] = {
      {"enough gems", 40, false, 1, true},
      {"too few gems", 29, false, 1, false},
      {"the acquisition limit reached", 40, true, 1, false},
      {"a card the book does not sell", 40, false, 0, false},
  };
  flipTo("Flip_Next", 2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    gBootTables.rewards[1].canBuy = c.canBuy;
    // Each row starts from known counts: acquisitions reset, the limit set where the row wants
    // one, then one card held. A purchase therefore brings the acquired count to exactly 2, and a
    // refusal leaves it at 1.
    ResetAcquisitions();
    if (c.limitReached) SetupItemLimits(e0, 5, 1);
    hold(e0, 1);
    // The wallet is emptied before the row's gems are added, so what an earlier row left over does
    // not count.
    UseGems(GetGems(), 0);
    GainGems(c.gems, 0);
    // The counts were changed without the book, so the page on view has to read them again before
    // the store is opened on it.
    book().pages[SCRAPBOOK_LEFT].RefreshSlots();
    const size_t queued = book().newCards.queue.size();
    command("OBJ_Scrapbook", "Click_ShopOpen", "LTL");
    ASSERT_TRUE(runUntil([&] { return inState(SCRAPBOOK_STORE_OPEN) && !book().tween.IsRunning(); }, 2.0f));
    EXPECT_EQ(steps(slot(kLeft, 0)).back(), "ANIM_Store_Show");
    command("OBJ_Scrapbook", "Click_Purchase", "LTL");
    // The choice between buying and closing is made as soon as the command arrives, before any
    // frame runs, so the request can be checked at once.
    EXPECT_EQ(book().requestedState, c.bought ? SCRAPBOOK_PURCHASE : SCRAPBOOK_CLOSE_STORE);
    ASSERT_TRUE(runUntil([&] { return inState(SCRAPBOOK_BOOK_OPEN); }, 2.0f));
    EXPECT_EQ(steps(slot(kLeft, 0)).back(), c.bought ? "ANIM_Store_Purchase" : "ANIM_Store_Hide");
    EXPECT_EQ(GetGems(), c.bought ? c.gems - 30 : c.gems);
    EXPECT_EQ(GetItemAcquiredCount(e0), c.bought ? 2 : 1);
    EXPECT_EQ(book().newCards.queue.size(), queued + (c.bought ? 1 : 0)) << "a bought card comes as a new card";
    if (c.bought) {
      EXPECT_EQ(book().pages[SCRAPBOOK_LEFT].slots[0].count, 2) << "the pages show the new count";
    }
    // A bought card waits in the queue as a new card. Left there, it would be shown next and take
    // the book away from the following row.
    book().newCards.queue.clear();
    ASSERT_TRUE(runUntil([&] { return !book().tween.IsRunning(); }, 2.0f));
  }
}

// Each call has a wrong number of arguments, a wrong type or an unknown name. The book is on entry
// 2, where a valid LTL command would work, so a call that got through would change the state, the
// request or the examined slot.
TEST_F(OpenBook, MalformedCallsAndUnknownSlotNamesChangeNothing) {
  flipTo("Flip_Next", 2);
  const ScrapbookIndex indexBefore = book().index;
  const int32_t stateBefore = book().state;
  const movie::Value clip = hud.root;
  struct Case {
    const char* title;
    std::vector<movie::Value> args;
  };
  const Case cases[] = {
      {"a slot command without its slot", {movie::Value("Click_Examine")}},
      {"a slot given as a number", {movie::Value("Click_Examine"), movie::Value(3)}},
      {"a slot given as a clip", {movie::Value("Click_ShopOpen"), clip}},
      {"a lower-case slot name", {movie::Value("Click_Examine"), movie::Value("ltl")}},
      {"a slot name with a fourth letter", {movie::Value("Click_ShopOpen"), movie::Value("LTLX")}},
      {"a slot name of the middle", {movie::Value("Click_Examine"), movie::Value("LML")}},
      {"a flip with an argument", {movie::Value("Flip_Next"), movie::Value("RTL")}},
      {"a registration without a clip", {movie::Value("Register"), movie::Value("book")}},
      {"a registration of the examiner without a clip", {movie::Value("RegisterCardExaminer")}},
      {"a command as a number", {movie::Value(7), movie::Value("LTL")}},
      {"an unknown command", {movie::Value("Explode"), movie::Value("LTL")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    hud.OnFlashCallback(movie(), "OBJ_Scrapbook", c.args.data(), static_cast<uint32_t>(c.args.size()));
    frame(0.05f);
    EXPECT_EQ(book().state, stateBefore);
    EXPECT_EQ(book().requestedState, SCRAPBOOK_NO_REQUEST);
    EXPECT_EQ(book().examined, nullptr);
    // The failed registration must not have replaced the book's clip with the string it was given.
    EXPECT_TRUE(book().clip.IsDisplayObject());
    EXPECT_EQ(book().currentEntry, 2u);
  }
  EXPECT_EQ(book().index.count, indexBefore.count);
  EXPECT_TRUE(logged("Scrapbook: no slot is named LTLX; the command is ignored"));
  EXPECT_TRUE(logged("FLASH:: Ignored OBJ_Scrapbook call: argument 2 is 3"));
  // A call that says it sends more arguments than it does reads none of them.
  hud.OnFlashCallback(movie(), "OBJ_Scrapbook", nullptr, 2);
  EXPECT_EQ(book().requestedState, SCRAPBOOK_NO_REQUEST);
}

// ---- timing, taps and the preface ---------------------------------------------------------------

TEST_F(ScrapbookFlow, TheFastTunableShortensStateChangesButNotSubsteps) {
  // With the tunable on, a state asked to last 3 seconds gets 0.1, while a substep of 12 keeps its
  // full length. Entering a state also sets the substep back to 0, and NextSubstep() moves it on
  // by one.
  struct Case {
    float fast;
    float enter, substep;
  } const cases[] = {{0.0f, 3.0f, 12.0f}, {1.0f, 0.1f, 12.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fast);
    Scaleform_IsFastCardAnims = c.fast;
    book().EnterState(SCRAPBOOK_FIRST_OPENING, 3.0f);
    EXPECT_FLOAT_EQ(book().tween.duration, c.enter);
    EXPECT_EQ(book().substep, 0u);
    book().NextSubstep(12.0f);
    EXPECT_FLOAT_EQ(book().tween.duration, c.substep);
    EXPECT_EQ(book().substep, 1u);
  }
  Scaleform_IsFastCardAnims = 0;
}

TEST_F(ScrapbookFlow, ATapCountsOnlyPastSeventyPercentAndActsAtTheEndOfTheStep) {
  eraCard(0, "Card_Pebble", 3, CARD_TYPE_ELEMENT, 0);
  HudEventFlags::Set(SCRAPBOOK_FLAG_OPENED);
  HudEventFlags::Set(SCRAPBOOK_FLAG_PLACED);
  open();
  ASSERT_TRUE(GiveCardByHash(HashStringId("Card_Pebble")));
  ASSERT_TRUE(runUntil([&] { return inState(SCRAPBOOK_CARD_SHOWN); }, 0.5f));
  // The two frames are chosen to fall on either side of the limit: after 0.65 the progress is
  // still at most 0.7, and a further 0.1 takes it past while the step is still running.
  frame(0.65f);
  ASSERT_LE(book().tween.Progress(), 0.7f);
  command("OBJ_CardGet", "CardGet_ClickEvent");
  EXPECT_FALSE(book().autoAdvance) << "at 70 % or less";
  frame(0.1f);
  ASSERT_GT(book().tween.Progress(), 0.7f);
  ASSERT_TRUE(book().tween.IsRunning());
  // Cancel sent by the book counts as a tap just as a click on the card does. It only sets
  // autoAdvance; the decision waits for the end of the step.
  command("OBJ_Scrapbook", "Cancel");
  EXPECT_TRUE(book().autoAdvance);
  EXPECT_EQ(book().requestedState, SCRAPBOOK_NO_REQUEST) << "nothing decided while the step runs";
  ASSERT_TRUE(runUntil([&] { return !inState(SCRAPBOOK_CARD_SHOWN); }, 1.0f));
  EXPECT_EQ(book().state, SCRAPBOOK_CARD_TOSSED) << "the decision at the step's end tossed the card";
  // Taps outside the card states do nothing.
  frame(1.0f);
  // The card is already on its way to the icon, so a tap has nothing to hurry and must not leave
  // autoAdvance set for a later card.
  book().Tap();
  EXPECT_FALSE(book().autoAdvance);
}

TEST_F(ScrapbookFlow, DuringThePrefaceTypingFlipsOnlySkipAndASecondExaminerIsIgnored) {
  eraCard(0, "Card_Fire", 1, CARD_TYPE_ADVANCE, 0);
  open();
  const movie::Value examinerBefore = book().newCards.examiner;
  // The second registration passes a valid clip, so it is refused for being the second one and not
  // for its form. The node is compared to show that the first examiner is still in use.
  const movie::Value second[] = {movie::Value("RegisterCardExaminer"), hud.root};
  hud.OnFlashCallback(movie(), "OBJ_CardGet", second, 2);
  EXPECT_EQ(book().newCards.examiner.GetNode(), examinerBefore.GetNode());
  EXPECT_TRUE(logged("the second registration is ignored"));

  ASSERT_TRUE(GiveCardByHash(HashStringId("Card_Fire")));
  tapWhenDone(SCRAPBOOK_CARD_SHOWN);
  ASSERT_TRUE(runUntil([&] { return inState(SCRAPBOOK_FIRST_OPENING); }, 0.5f));
  for (const char* flip : {"Flip_Next", "Flip_Prev"}) {
    SCOPED_TRACE(flip);
    // Cleared in each round, so that the skip seen for the second flip was made by that flip and
    // not left from the first.
    book().requestedState = SCRAPBOOK_NO_REQUEST;
    command("OBJ_Scrapbook", flip);
    EXPECT_EQ(book().requestedState, SCRAPBOOK_SKIP);
    EXPECT_EQ(book().currentEntry, 0u);
  }
  // The skip ends the typing at once: the blurb stands, the index types, the corner blinks.
  frame(0.05f);
  // The skip moves straight to substep 2, which puts the finished blurb in place and starts the
  // index typing. The corner follows in substep 3 without another command.
  EXPECT_EQ(book().substep, 2u);
  EXPECT_EQ(steps(kLeft + ".mov_Blurb").back(), "FRAME_ON");
  EXPECT_EQ(steps(kRight + ".txt_Index").back(), "ANIM_TYPING");
  ASSERT_TRUE(runUntil([&] { return book().substep == 3; }, 1.0f));
  // A flip back has no page to go to from the preface, and it must not count as the turn the
  // waiting card needs.
  command("OBJ_Scrapbook", "Flip_Prev");
  frame(0.3f);
  EXPECT_EQ(book().substep, 3u) << "only a flip forward turns to the card's page";
}

}  // namespace

namespace {

// The card waits on top of the book's preface for its page. Its Close, pressed once the corner blinks,
// turns to the card's page as the corner does; pressed while the preface types, it does nothing (a
// click on the card or the corner hurries the typing).
class ScrapbookFirstClose : public ScrapbookFlow {
 protected:
  // Brings the book to its preface with a complete card waiting, then sends the card's close. The
  // flag chooses whether to wait for the blinking corner first, which takes up to 16 seconds as
  // nothing hurries the typing.
  void closeDuringThePreface(bool waitForTheCorner) {
    eraCard(0, "Card_Fire", 1, CARD_TYPE_ADVANCE, 0);
    open();
    ASSERT_TRUE(GiveCardByHash(HashStringId("Card_Fire")));
    tapWhenDone(SCRAPBOOK_CARD_SHOWN);
    ASSERT_TRUE(runUntil([&] { return inState(SCRAPBOOK_FIRST_OPENING); }, 0.5f));
    if (waitForTheCorner) {
      ASSERT_TRUE(runUntil([&] { return book().substep == 3; }, 16.0f));
    }
    command("OBJ_CardGet", "Cancel");
    // Reaching the placing state on entry 1 shows that the close worked as a turn forward: the
    // card goes on to its slot and is not put away.
    ASSERT_TRUE(runUntil([&] { return inState(SCRAPBOOK_PLACING_CARD); }, 3.0f)) << "substep " << book().substep;
    EXPECT_EQ(book().currentEntry, 1u) << "the card's page";
  }
};

TEST_F(ScrapbookFirstClose, WhileThePrefaceTypesTheCardsCloseLeavesTheBookOnIt) {
  eraCard(0, "Card_Fire", 1, CARD_TYPE_ADVANCE, 0);
  open();
  ASSERT_TRUE(GiveCardByHash(HashStringId("Card_Fire")));
  tapWhenDone(SCRAPBOOK_CARD_SHOWN);
  ASSERT_TRUE(runUntil([&] { return inState(SCRAPBOOK_FIRST_OPENING); }, 0.5f));
  command("OBJ_CardGet", "Cancel");
  // Half a second gives a wrongly accepted close time to show itself, either as a request or as a
  // changed entry.
  frame(0.5f);
  EXPECT_EQ(book().requestedState, SCRAPBOOK_NO_REQUEST);
  EXPECT_EQ(book().currentEntry, 0u) << "still on the preface";
}

TEST_F(ScrapbookFirstClose, OnceTheCornerBlinksTheCardsCloseTurnsToTheCardsPage) { closeDuringThePreface(true); }

}  // namespace
