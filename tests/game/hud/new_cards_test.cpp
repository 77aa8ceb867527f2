// The new card flow against the movie runtime stand-in: the examiner's registration with its views,
// anchors and deck, the queue's order, the card view's texts and requirement rows, and the
// spending of elements into advance cards and of complete advance cards into their completed key,
// which never changes a count unless the whole step can complete.
#include <cstring>
#include <string>
#include <vector>

#include "card_fixture.h"
#include "frame/svc_hud.h"
#include "hud/new_cards.h"
#include "settlements/cards.h"
#include "settlements/unlocks.h"

namespace {

using hudtest::CardTest;

const std::string kExaminer = "root.mov_Examiner";
// This path has to match the nesting examinerMovie builds below each tween clip, because the tests
// read the card's texts through it.
const std::string kMainCard = kExaminer + ".obj_TweenCard.mov_AnimWrapper.mov_CardForAnim.obj_Card";
const std::string kElementCard = kExaminer + ".obj_TweenElem.mov_AnimWrapper.mov_CardForAnim.obj_Card";

std::string examinerMovie() {
  std::string s = "movie 1\nstage 1280 720\nclip " + kExaminer + " w=600 h=400\n";
  s += "clip " + kExaminer + ".obj_CardGet\n";
  int x = 10;
  for (const char* anchor : {"anchor_NewCardTarget", "anchor_AdvanceTarget", "anchor_ElementTarget"}) {
    // Each anchor gets its own x (10, 110, 210), so a test can tell from the coordinate alone
    // which anchor was read.
    s += "clip " + kExaminer + "." + anchor + " x=" + std::to_string(x) + " y=20\n";
    s += "function " + kExaminer + "." + anchor + " FETCH_GlobalCoords returns=coords\n";
    x += 100;
  }
  // The deck tests compare against five flags, so the number of backs made here and the length of
  // those vectors belong together.
  for (int k = 1; k <= 5; ++k) s += "clip " + kExaminer + ".obj_Back" + std::to_string(k) + "\n";
  for (const char* tween : {"obj_TweenCard", "obj_TweenElem"}) {
    const std::string t = kExaminer + "." + tween;
    s += "clip " + t + "\nclip " + t + ".mov_AnimWrapper\nclip " + t + ".mov_AnimWrapper.mov_CardForAnim\n";
    s += hudtest::cardClipLines(t + ".mov_AnimWrapper.mov_CardForAnim.obj_Card");
  }
  // Registration happens when the movie advances, not when the text is built. A test that needs a
  // registered examiner therefore has to load this movie first.
  s += "on advance call=OBJ_CardGet string=RegisterCardExaminer clip=" + kExaminer + "\n";
  return s;
}

// The combo key as the cards compute it: the hash of the advance card's and the element's ids.
uint32_t comboKeyOf(uint32_t advance, uint32_t element) {
  // The key covers eight bytes, the advance id first and the element id second, each with its
  // lowest byte first. An advance id of 0x11223344 fills bytes 0 to 3 with 44 33 22 11. Shifting
  // rather than copying memory keeps this order on every host, and swapping the two ids would give
  // a different key.
  uint8_t bytes[8];
  for (int i = 0; i < 4; ++i) {
    bytes[i] = static_cast<uint8_t>(advance >> (8 * i));
    bytes[4 + i] = static_cast<uint8_t>(element >> (8 * i));
  }
  uint32_t state = 0;
  OneAtATimeHashUpdate(&state, bytes, sizeof bytes);
  return OneAtATimeHashFinal(&state);
}

// Sets up one advance card and three element cards for each test. The row numbers matter: tests
// reach the advance card as rewards[0] and Card_E as rewards[1]. Card ids are the hashes of the
// card names, and the constants are initialised when the fixture is constructed, so SetUp can
// already use them.
class NewCards : public CardTest {
 protected:
  void SetUp() override {
    CardTest::SetUp();
    // An advance card needing three of E and none of F (which it lists all the same).
    RewardRow& advance = card(0, "Card_Advance", 3, CARD_TYPE_ADVANCE);
    card(1, "Card_E", 12, CARD_TYPE_ELEMENT);
    card(2, "Card_F", 5, CARD_TYPE_ELEMENT);
    card(3, "Card_Other", 7, CARD_TYPE_ELEMENT);
    element(advance, 0, kE, 3);
    // A listed element with a count of 0 is the edge case several tests rest on: the view shows it
    // as needing 1, while completion and the search for a matching advance card treat it as
    // needing nothing.
    element(advance, 1, kF, 0);
  }
  NewCardController& controller() { return hud.scrapbook.newCards; }
  bool claimed(uint32_t key) const { return GetClaimTime(key) != 0; }

  const uint32_t kAdvance = HashStringId("Card_Advance");
  const uint32_t kE = HashStringId("Card_E");
  const uint32_t kF = HashStringId("Card_F");
  const uint32_t kOther = HashStringId("Card_Other");
  // The completed form has a key of its own, made from the card's name with a suffix, so its
  // counts are separate from those of the advance card.
  const uint32_t kCompleted = HashStringId("Card_Advance_COMPLETED");
};

// ---- registration, deck and queue ---------------------------------------------------------------

TEST_F(NewCards, TheExaminerBindsBothViewsTheAnchorsAndTheDeck) {
  ASSERT_TRUE(load(examinerMovie()));
  NewCardController& c = controller();
  ASSERT_TRUE(c.registered);
  EXPECT_TRUE(c.cardGet.IsDisplayObject());
  EXPECT_TRUE(c.newCardAnchor.bound);
  EXPECT_TRUE(c.elementAnchor.bound);
  // 110 is the x the script gives the second anchor, so binding the wrong anchor would fail here.
  EXPECT_DOUBLE_EQ(c.advanceAnchor.x, 110.0);
  EXPECT_TRUE(c.mainView.registered && c.mainView.title.bound && c.mainView.hint.bound && c.mainView.description.bound);
  EXPECT_TRUE(c.elementView.thumbnails[2].number.bound);
  EXPECT_EQ(GetNewCardController(), &c) << "the card award queues into the HUD's card book";

  // Reads the flags back from the movie's clips, so the checks cover what the movie was told and
  // not only what the controller remembers.
  auto visible = [&] {
    std::vector<bool> out;
    for (const movie::Value& back : c.deckBacks) {
      movie::Value v;
      EXPECT_TRUE(back.GetMember("visible", &v));
      out.push_back(v.GetBool());
    }
    return out;
  };
  // The counts run from too many to negative: 9 shows all five backs, 2 must hide three that were
  // showing, and 0 and -4 both leave none.
  c.ShowDeck(9);
  EXPECT_EQ(visible(), std::vector<bool>(5, true));
  c.ShowDeck(2);
  EXPECT_EQ(visible(), (std::vector<bool>{true, true, false, false, false}));
  c.ShowDeck(0);
  EXPECT_EQ(visible(), std::vector<bool>(5, false));
  c.ShowDeck(-4);
  EXPECT_EQ(visible(), std::vector<bool>(5, false));
}

// Cards are queued before the movie is loaded to show that the queue survives until registration,
// even though HasQueuedCards answers false up to then.
TEST_F(NewCards, TheQueueShowsLowestTypeFirstThenLowestNumberAndUnknownCardsLast) {
  NewCardController& c = controller();
  const uint32_t unknown = 0x1234;
  for (uint32_t id : {kE, unknown, kAdvance, kF}) c.QueueCard(id);
  EXPECT_FALSE(c.HasQueuedCards()) << "nothing is shown before the movie registered the examiner";
  ASSERT_TRUE(load(examinerMovie()));
  EXPECT_TRUE(c.HasQueuedCards());
  EXPECT_EQ(c.QueuedCount(kE), 1);
  // A duplicate is kept as a second entry, so Card_E is later shown twice.
  c.QueueCard(kE);
  EXPECT_EQ(c.QueuedCount(kE), 2);
  std::vector<uint32_t> shown;
  while (!c.queue.empty()) shown.push_back(c.NextCard());
  // Type is compared before number: the elements 5, 12 and 12 come first, and the advance card
  // follows although its number 3 is the lowest. The id without a card row comes last.
  EXPECT_EQ(shown, (std::vector<uint32_t>{kF, kE, kE, kAdvance, unknown}));
  EXPECT_FALSE(c.HasQueuedCards());
  EXPECT_EQ(c.QueuedCount(kE), 0);
  EXPECT_TRUE(world().saw("HUD TARGETSTATE NEW CARD " + [&] {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%x", kF);
    return std::string(hex);
  }()));
}

TEST_F(NewCards, AGivenCardIsQueuedOnTheHudOrOnADetachedControllerWithoutOne) {
  ASSERT_TRUE(GiveCardByHash(kE));
  EXPECT_EQ(controller().QueuedCount(kE), 1);
  // Without a HUD the award must land in another controller, so the count for Card_F rises there
  // and stays 0 in the HUD's own. The pointer is put back at the end of the test.
  gFrame.Hud = nullptr;
  ASSERT_TRUE(GiveCardByHash(kF));
  EXPECT_EQ(GetNewCardController()->QueuedCount(kF), 1);
  EXPECT_EQ(controller().QueuedCount(kF), 0);
  gFrame.Hud = &hud;
}

// ---- the card view ------------------------------------------------------------------------------

TEST_F(NewCards, AnAdvanceCardShowsItsRequirementsAndLocksOnceTheBookExplainedLocking) {
  ASSERT_TRUE(load(examinerMovie()));
  CardView& view = controller().mainView;
  hold(kAdvance, 1);
  // One of the three needed elements counts as already given, which is the 1 in the quantities
  // expected below.
  hold(GetElementItemHash(kAdvance, kE), 1);
  movie()->ClearCallLog();
  ASSERT_TRUE(view.SetCard(kAdvance));
  EXPECT_EQ(view.requirementCount, 2u);
  EXPECT_EQ(view.requirements[1].needed, 1u) << "an element count of 0 shows as 1";
  EXPECT_EQ(textOf(kMainCard + ".txt_Title.content"), "\"Card_Advance\"");
  EXPECT_EQ(textOf(kMainCard + ".txt_Number.content"), "\"3\"");
  EXPECT_EQ(textOf(kMainCard + ".mov_Requirements.mov_Thumbnail_01.txt_CardID.txt_Content"), "\"12\"");
  ASSERT_EQ(calls("Invoke", "SET_NumRequirements", "obj_Card").size(), 1u);
  EXPECT_EQ(calls("Invoke", "SET_NumRequirements", "obj_Card")[0].args, "2");
  const auto quantities = calls("Invoke", "SET_RequirementQuantity", "obj_Card");
  ASSERT_EQ(quantities.size(), 2u);
  // The arguments are the requirement's index, the amount needed and the amount given. Card_E
  // sends 0, 3, 1, and Card_F sends 1, 1, 0 because its needed count of 0 is shown as 1.
  EXPECT_EQ(quantities[0].args, "0, 3, 1");
  EXPECT_EQ(quantities[1].args, "1, 1, 0");
  EXPECT_EQ(calls("Invoke", "SET_CardType", "obj_Card").back().args, "0, false, false, false")
      << "not locked while the book has not explained locking";

  // Only the event flag changes here. Refresh must pick it up without another SetCard, turning the
  // third argument, the lock, to true.
  hud.eventFlags.Mark(4, 1.0);
  view.Refresh();
  EXPECT_EQ(calls("Invoke", "SET_CardType", "obj_Card").back().args, "0, false, true, false");
  movie()->ClearCallLog();
  view.PlayLock();
  view.PlayAdvanceCompleted();
  EXPECT_EQ(calls("Invoke", "ANIM_Lock", "obj_Card").size(), 1u);
  EXPECT_EQ(calls("Invoke", "ANIM_AdvanceCompleted", "obj_Card").size(), 1u);
  view.SupplyElements(kE, 2);
  view.SupplyElements(kOther, 2);
  const auto supplied = calls("Invoke", "ANIM_SupplyElements", "obj_Card");
  ASSERT_EQ(supplied.size(), 2u);
  // The fourth argument is the amount being supplied. The given count stays at 1 because the
  // animation call spends nothing.
  EXPECT_EQ(supplied[0].args, "0, 3, 1, 2");
  EXPECT_EQ(supplied[1].args, "-1, 0, 0, 2") << "an element the card does not list";
}

TEST_F(NewCards, TheCardTypeValueIsDefinedForEveryTypeAndElementsLockUntilHeld) {
  ASSERT_TRUE(load(examinerMovie()));
  CardView& view = controller().elementView;
  // Both extra rows are sent to the movie as 2, though their table types are 0 and 7. The rare
  // flag shows up only in the last argument.
  card(4, "Card_Rare", 40, 0).isRare = 1;
  card(5, "Card_Odd", 41, 7);
  struct Case {
    const char* name;
    int32_t held;
    const char* sent;
  };
  const Case cases[] = {
      {"Card_E", 0, "1, false, true, false"},
      {"Card_E", 1, "1, false, false, false"},
      {"Card_Rare", 0, "2, false, false, true"},
      {"Card_Odd", 0, "2, false, false, false"},  // a type the movie does not know
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the counts of the case before, since Card_E is tried first with none held and then
    // with one.
    ResetAcquisitions();
    hold(HashStringId(c.name), c.held);
    movie()->ClearCallLog();
    ASSERT_TRUE(view.SetCard(HashStringId(c.name)));
    ASSERT_EQ(calls("Invoke", "SET_CardType", "obj_Card").size(), 1u);
    EXPECT_EQ(calls("Invoke", "SET_CardType", "obj_Card")[0].args, c.sent);
    EXPECT_TRUE(calls("Invoke", "SET_NumRequirements", "obj_Card").empty());
  }
  view.PlayLock();
  EXPECT_TRUE(calls("Invoke", "ANIM_Lock").empty()) << "an element card has no requirement to lock";
}

TEST_F(NewCards, AnUnknownCardIsReportedAndShowsNothing) {
  ASSERT_TRUE(load(examinerMovie()));
  CardView& view = controller().mainView;
  // A valid card is set first, so the checks below prove that a failed SetCard drops the earlier
  // card instead of leaving it on view.
  ASSERT_TRUE(view.SetCard(kE));
  movie()->ClearCallLog();
  harness::g_events.clear();
  EXPECT_FALSE(view.SetCard(0xBADu));
  EXPECT_FALSE(view.hasCard);
  bool reported = false;
  for (const std::string& e : harness::g_events) reported = reported || e.find("Bad card data.") != std::string::npos;
  EXPECT_TRUE(reported);
  // The call log was cleared before the failing SetCard, so the empty result covers both that call
  // and this Refresh.
  view.Refresh();
  EXPECT_TRUE(calls("Invoke", "SET_CardType").empty());
  EXPECT_FALSE(view.SetCard(0));
  EXPECT_FALSE(view.hasCard);
}

// ---- spending -----------------------------------------------------------------------------------

TEST_F(NewCards, SpendingAnElementGivesWhatTheAdvanceCardStillNeeds) {
  NewCardController& c = controller();
  struct Case {
    const char* title;
    uint32_t element;
    int32_t heldElement, heldAdvance, combo;
    int32_t spent, heldAfter, comboAfter;
    const char* logLine;
  };
  // The amount spent is the smaller of what is held and what is still needed. In the first case 3
  // - 1 = 2 are needed and 5 are held, so 2 are spent, 3 remain and the combo reaches 3. Holding
  // none of the element still ends in the success message with 0 spent, unlike the refusals below
  // it.
  const Case cases[] = {
      {"held 5, need 3, combo 1", kE, 5, 1, 1, 2, 3, 3, "BOOM! Successfully bought"},
      {"none of the element held", kE, 0, 1, 1, 0, 0, 1, "BOOM! Successfully bought"},
      {"the advance card not held", kE, 5, 0, 1, 0, 5, 1, "Missing one half of the equation"},
      {"the advance card has all of it", kE, 5, 1, 3, 0, 5, 3, "Missing one half of the equation"},
      {"an element the card does not list", kOther, 5, 1, 0, 0, 5, 0, "This element is not a part of this advance card"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.title);
    ResetAcquisitions();
    const uint32_t combo = GetElementItemHash(kAdvance, k.element);
    hold(k.element, k.heldElement);
    hold(kAdvance, k.heldAdvance);
    hold(combo, k.combo);
    // SpendElement takes no arguments: it works on the cards currently set in the two views, so
    // both must be set before the call.
    c.mainView.SetCard(kAdvance);
    c.elementView.SetCard(k.element);
    EXPECT_EQ(c.SpendElement(), k.spent);
    EXPECT_EQ(GetItemHeldCount(k.element), k.heldAfter);
    EXPECT_EQ(GetItemHeldCount(combo), k.comboAfter);
    EXPECT_EQ(GetItemHeldCount(kAdvance), k.heldAdvance);
    EXPECT_TRUE(logged(k.logLine));
  }
}

// The card still needs 3 - 1 = 2 of the element and 5 are held, so the limit on the combo key is
// the only thing that can stop this spend.
TEST_F(NewCards, ASpendTheComboKeyCanNotTakeChangesNoCount) {
  NewCardController& c = controller();
  // The combo key's acquisition limit is reached before the spend asks for it.
  const uint32_t combo = comboKeyOf(kAdvance, kE);
  SetupItemLimits(combo, SHOP_UNLIMITED, 1);
  hold(combo, 1);
  hold(kE, 5);
  hold(kAdvance, 1);
  c.mainView.SetCard(kAdvance);
  c.elementView.SetCard(kE);
  // A refused spend must not rebuild the card book's index either, so the count is taken before
  // the call.
  const int32_t indexBuilds = hud.scrapbook.index.rebuilds;
  EXPECT_EQ(c.SpendElement(), 0);
  EXPECT_EQ(GetItemHeldCount(kE), 5) << "no element consumed without reaching the advance card";
  EXPECT_EQ(GetItemAcquiredCount(combo), 1);
  EXPECT_EQ(hud.scrapbook.index.rebuilds, indexBuilds);
  EXPECT_TRUE(logged("The advance card can take no more of this element"));
  EXPECT_FALSE(logged("Agh! A terrible thing occurred!"));
}

// Completion needs both the full combo counts and the advance card itself, so the test first tries
// with the card missing. The successful step then uses up the three combos and the card, and adds
// one completed key.
TEST_F(NewCards, ACompleteAdvanceCardBecomesItsCompletedKey) {
  NewCardController& c = controller();
  const uint32_t combo = GetElementItemHash(kAdvance, kE);
  hold(combo, 3);
  EXPECT_FALSE(c.IsAdvanceComplete(kAdvance)) << "all combos given but the card not held";
  EXPECT_FALSE(c.SpendCombosOnCompletedCard(kAdvance));
  EXPECT_TRUE(logged("This advance card does not have all its bits"));
  hold(kAdvance, 1);
  EXPECT_TRUE(c.IsAdvanceComplete(kAdvance)) << "F needs none and counts as complete at once";
  EXPECT_EQ(c.FindElementForAdvance(kAdvance), 0u);

  const int32_t indexBuilds = hud.scrapbook.index.rebuilds;
  EXPECT_TRUE(c.SpendCombosOnCompletedCard(kAdvance));
  EXPECT_EQ(GetItemHeldCount(combo), 0);
  EXPECT_EQ(GetItemHeldCount(kAdvance), 0);
  EXPECT_EQ(GetItemAcquiredCount(kCompleted), 1);
  EXPECT_TRUE(claimed(kCompleted));
  // Several counts change in this step, but the index is rebuilt once for all of them.
  EXPECT_EQ(hud.scrapbook.index.rebuilds, indexBuilds + 1);
  EXPECT_TRUE(IsAdvanceCompleted(gBootTables.rewards[0]));
}

TEST_F(NewCards, ACompletionTheCompletedKeyCanNotTakeChangesNoCount) {
  NewCardController& c = controller();
  SetupItemLimits(kCompleted, 0, 0);
  const uint32_t combo = GetElementItemHash(kAdvance, kE);
  hold(combo, 3);
  hold(kAdvance, 1);
  // Establishing that the card is complete first means the refusal below can only come from the
  // completed key's limits, not from a missing element.
  ASSERT_TRUE(c.IsAdvanceComplete(kAdvance));
  EXPECT_FALSE(c.SpendCombosOnCompletedCard(kAdvance));
  EXPECT_EQ(GetItemHeldCount(combo), 3);
  EXPECT_EQ(GetItemHeldCount(kAdvance), 1);
  EXPECT_EQ(GetItemAcquiredCount(kCompleted), 0);
  EXPECT_FALSE(claimed(kCompleted));
  EXPECT_FALSE(logged("Everything is ruined"));
}

// Both searches answer 0 when nothing fits. A match needs the advance card held, the element still
// needed by it, and the card being looked for not waiting in the queue.
TEST_F(NewCards, ElementsAndAdvanceCardsFindEachOther) {
  NewCardController& c = controller();
  EXPECT_EQ(c.FindAdvanceForElement(kE), 0u) << "the advance card is not held";
  hold(kAdvance, 1);
  hold(kE, 1);
  EXPECT_EQ(c.FindAdvanceForElement(kE), kAdvance);
  EXPECT_EQ(c.FindElementForAdvance(kAdvance), kE);
  EXPECT_EQ(c.FindAdvanceForElement(kF), 0u) << "the card needs none of F";
  EXPECT_EQ(c.FindAdvanceForElement(kOther), 0u);
  c.QueueCard(kE);
  EXPECT_EQ(c.FindElementForAdvance(kAdvance), 0u) << "a queued element waits for its own showing";
  c.QueueCard(kAdvance);
  EXPECT_EQ(c.FindAdvanceForElement(kE), 0u) << "a queued advance card waits too";
  // Row 1 is Card_E itself, passed here as the receiving card.
  EXPECT_FALSE(CanAcceptElement(gBootTables.rewards[1], kE)) << "an element card takes nothing";
}

}  // namespace
