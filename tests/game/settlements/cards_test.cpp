// Cards: giving a card claims its key, counts an acquisition, queues the award and pays its
// Special Cards rows; random advance cards, combination cards with their elements, the rewards a
// card lists, element items, and the follower name pool's look-ups.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "frame/boot_data.h"
#include "frame/game_log.h"
#include "frame/hashes.h"
#include "frame/svc_online.h"
#include "frame/world.h"
#include "frame/card_index.h"
#include "level/names.h"
#include "online/acquisitions.h"
#include "online/transactions.h"
#include "settlements/cards.h"
#include "settlements/unlocks.h"
#include "settlements/wallet.h"
#include "support/test_world.h"
#include "util/hash.h"

namespace {

// Gives cards in a world with four reward rows, then reads back what changed: claimed keys,
// acquisition counts, the wallet, the log and the calls the fakes recorded. Reward rows carry a
// card's number, kind, elements and limit, while Special Cards rows carry what it pays; the card's
// hash ties the two together. The fixture fills the reward rows, and each test writes the Special
// Cards rows it needs. Limits hold from their first set-up, so a test that wants others calls
// ResetAcquisitions before setting them. The last tests turn to the name pool, which a name card
// feeds from the pending name.
const uint32_t kCard = HashStringId("Card_Test");
const uint32_t kElementA = HashStringId("Card_A");
const uint32_t kElementB = HashStringId("Card_B");
const uint32_t kCombination = HashStringId("Card_Combo");

class Cards : public testsupport::GameTest {
 protected:
  // WorldCreate has to succeed before G is touched, and the reward rows have to be filled before
  // RebuildCardIndex reads them. ASSERT_TRUE ends the set-up at once if there is no world.
  void SetUp() override {
    LogOpen(static_cast<uint64_t>(world().utcMs() / 1000));
    ASSERT_TRUE(WorldCreate());
    G->localPlayer = 1;
    // Three different coordinates, so that a follower spawn can be recognised by its arguments as
    // happening at the local player's place.
    G->players[1].position[0] = 100;
    G->players[1].position[1] = 200;
    G->players[1].position[2] = 7;
    reward(0, kCard, 11, 0);
    reward(1, kElementA, 12, 0);
    reward(2, kElementB, 13, 0);
    RewardRow& combination = reward(3, kCombination, 14, CARD_KIND_COMBINATION);
    // Slot 1 stays empty between the two elements, so giving the combination also shows that a gap
    // does not end the element list.
    combination.element[0] = kElementA;
    combination.elementCount[0] = 2;
    combination.element[2] = kElementB;
    combination.elementCount[2] = 1;
    gBootTables.rewardsLoaded = 1;
    // Limits are set up once: the fixture's own come before the index would set the table's.
    for (uint32_t card : {kCard, kElementA, kElementB, kCombination}) SetupItemLimits(card, 10, 5);
    RebuildCardIndex();
    ResetTransactionChain();
  }
  void TearDown() override {
    WorldDestroy();
    LogClose();
  }

  // Writes only the three fields it is given. Elements, counts and maxCollectable keep what the
  // row held, and the returned reference lets the caller set them.
  static RewardRow& reward(int row, uint32_t card, int32_t number, int32_t kind) {
    RewardRow& r = gBootTables.rewards[row];
    r.unlock = card;
    r.cardNum = number;
    r.typeId = kind;
    return r;
  }
  // Replaces the whole row. Fill rows from 0 upwards without gaps, because GetCardRewards stops at
  // the first row whose card is 0.
  static void special(int row, uint32_t card, int32_t gems, int32_t belief, int32_t followers, int32_t kind,
                      uint32_t extra = 0) {
    gBootTables.specialCards[row] = SpecialCardRow{card, gems, belief, followers, kind, extra};
  }
  bool logged(const std::string& text) { return world().logText().find(text) != std::string::npos; }
  // No card of the fixture, nor the random advance card, has been acquired.
  static bool nothingAcquired() {
    for (uint32_t card : {kCard, kElementA, kElementB, kCombination, RandomAdvanceCard()})
      if (GetItemAcquiredCount(card) != 0) return false;
    return true;
  }
  static bool claimed(uint32_t key) {
    for (uint32_t i = 0; i < GetClaimedKeyCount(); ++i)
      if (GetClaimedKeyAt(i) == key) return true;
    return false;
  }
};

// Row 1 belongs to another card and sits between the two rows of kCard, so the payout must pass
// over it and go on: 5 gems come from row 0, 250 belief and 3 followers of kind 2 from row 2. The
// spawn arguments are the player's position, then the kind, then the count.
TEST_F(Cards, AGivenCardIsClaimedAcquiredQueuedAndPaysEveryRowOfIt) {
  special(0, kCard, 5, 0, 0, 0);
  special(1, kElementA, 99, 99, 0, 0);
  special(2, kCard, 0, 250, 3, 2);
  EXPECT_TRUE(GiveCard(kCard));
  EXPECT_TRUE(claimed(kCard));
  EXPECT_EQ(GetItemHeldCount(kCard), 1);
  EXPECT_EQ(world().fakes().queuedCards(), std::vector<uint32_t>{kCard});
  EXPECT_EQ(GetGems(), 5);
  EXPECT_EQ(GetBelief(), 250);
  EXPECT_EQ(world().fakes().argsOf("SpawnRewardFollowers"), (std::vector<std::vector<double>>{{100, 200, 7, 2, 3}}));
  EXPECT_EQ(GetTransactionChain().back().type, TRT_PLAYER_AWARD);
  EXPECT_TRUE(logged("GETCARD:: 1, 0"));
}

TEST_F(Cards, ACardThatCanNoLongerBeAcquiredIsClaimedButShowsAndPaysNothing) {
  special(0, kCard, 5, 7, 0, 0);
  // The fixture allows five acquisitions of a card, so this loop uses them all up. The log then
  // shows 0 for "can be acquired" and 5 for the count so far, against 1 and 0 for a first gift.
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(AcquireItem(kCard, 1));
  ClaimKeyWithTime(kCard, 1234);
  world().fakes().clear();
  EXPECT_TRUE(GiveCard(kCard));
  EXPECT_TRUE(logged("GETCARD:: 0, 5"));
  EXPECT_EQ(GetClaimTime(kCard), 1234) << "claimed again, keeping its time";
  EXPECT_TRUE(world().fakes().queuedCards().empty());
  EXPECT_EQ(GetGems(), 0);
  EXPECT_EQ(GetBelief(), 0);
}

// With a limit of 2, three gifts are acquired, queued and paid twice: 2 x 5 = 10 gems. The cells
// holding 0 and -1 both fall back to CARD_ELEMENT_ITEM_LIMIT, and asking for that amount and for
// one more pins the exact bound.
TEST_F(Cards, TheCardIndexTakesEachCardsMaxCollectableAsItsLimitAndARowWithoutOneHasNone) {
  ResetAcquisitions();  // the fixture's own limits stand until then
  gBootTables.rewards[0].maxCollectable = 2;
  gBootTables.rewards[1].maxCollectable = 0;  // an empty cell
  gBootTables.rewards[2].maxCollectable = -1;
  RebuildCardIndex();
  special(0, kCard, 5, 0, 0, 0);
  world().fakes().clear();
  for (int i = 0; i < 3; ++i) GiveCard(kCard);
  EXPECT_EQ(GetItemAcquiredCount(kCard), 2);
  EXPECT_EQ(world().fakes().queuedCards().size(), 2u);
  EXPECT_EQ(GetGems(), 10) << "the third gift pays nothing";
  for (uint32_t card : {kElementA, kElementB, kCombination}) {
    EXPECT_TRUE(CanAcquireItem(card, CARD_ELEMENT_ITEM_LIMIT)) << card;
    EXPECT_FALSE(CanAcquireItem(card, CARD_ELEMENT_ITEM_LIMIT + 1)) << card;
  }
  EXPECT_FALSE(logged("has not been set up")) << "every card of the table is set up";
}

TEST_F(Cards, ARandomAdvanceCardIsDrawnAtRisingLevelOffsets) {
  // The second argument is the level offset. The fake has no card at offsets 0 and 1 and one at 2,
  // so three calls are expected. The drawn card then takes the place of the random one: it is
  // queued, and the random card's own key stays unclaimed.
  world().fakes().answerWith("PickRandomCard", [](const std::vector<double>& args) {
    return args.at(1) == 2 ? double(kElementB) : 0.0;
  });
  EXPECT_TRUE(GiveCard(RandomAdvanceCard()));
  EXPECT_EQ(world().fakes().argsOf("PickRandomCard"),
            (std::vector<std::vector<double>>{{4, 0}, {4, 1}, {4, 2}}));
  EXPECT_EQ(world().fakes().queuedCards(), std::vector<uint32_t>{kElementB});
  EXPECT_FALSE(claimed(RandomAdvanceCard()));
}

TEST_F(Cards, WithoutARandomCardToDrawNothingChanges) {
  // This row would pay 5 gems and 5 belief if the gift went on after the failed draws, so the
  // unchanged wallet shows that it stopped before paying.
  special(0, RandomAdvanceCard(), 5, 5, 0, 0);
  world().fakes().scriptCards({});
  const Wallet before = GetWallet();
  EXPECT_FALSE(GiveCard(RandomAdvanceCard()));
  EXPECT_EQ(world().fakes().calls("PickRandomCard"), 4);
  EXPECT_TRUE(logged("TRIED TO GET A RANDOM ADVANCE CARD BUT FAILED SO QUITTING. error code:98658754"));
  EXPECT_EQ(GetClaimedKeyCount(), 0u);
  EXPECT_TRUE(nothingAcquired());
  EXPECT_TRUE(world().fakes().queuedCards().empty());
  EXPECT_EQ(GetWallet(), before);
}

// Number 14 is the combination row: two of A at 1 gem each make 2 gems, and one of B makes 3
// belief. The card itself is queued ahead of its elements, which follow in slot order.
TEST_F(Cards, ACombinationCardByNumberGivesItsElementsAsOftenAsTheySay) {
  special(0, kElementA, 1, 0, 0, 0);
  special(1, kElementB, 0, 3, 0, 0);
  GiveCardById(14, true);
  EXPECT_EQ(world().fakes().queuedCards(), (std::vector<uint32_t>{kCombination, kElementA, kElementA, kElementB}));
  EXPECT_EQ(GetGems(), 2);
  EXPECT_EQ(GetBelief(), 3);
  // Without its elements, and elements of a card that is no combination are never given.
  world().fakes().clear();
  GiveCardById(14, false);
  reward(0, kCard, 11, 0).element[0] = kElementA;
  gBootTables.rewards[0].elementCount[0] = 1;
  GiveCardById(11, true);
  EXPECT_EQ(world().fakes().queuedCards(), (std::vector<uint32_t>{kCombination, kCard}));
  // A number no row has gives nothing.
  world().fakes().clear();
  // Drops the counts left by the gifts above, so that nothingAcquired speaks for number 99 alone.
  ResetAcquisitions();
  GiveCardById(99, true);
  EXPECT_TRUE(nothingAcquired());
}

TEST_F(Cards, AnElementCountPastReasonIsCut) {
  gBootTables.rewards[3].elementCount[0] = 2000000000;
  gBootTables.rewards[3].element[2] = 0;
  ResetAcquisitions();  // the fixture's limits stand until then
  // The limits are raised as far as they go, so a held count of 256 can only come from the cut on
  // the element count and not from an acquisition limit.
  SetupItemLimits(kElementA, 0x7FFFFFFF, 0x7FFFFFFF);
  SetupItemLimits(kCombination, 10, 5);
  GiveCardById(14, true);
  EXPECT_EQ(GetItemHeldCount(kElementA), CARD_ELEMENT_COUNT_MAX);
  EXPECT_TRUE(logged("element count 2000000000 cut to 256"));
}

// Each row breaks one rule: negative amounts, a follower kind of 9, and a negative follower count.
// GiveCard still returns true, because a refused payout does not undo the gift itself.
TEST_F(Cards, SpecialRowsThatCannotBeMeantPayNothing) {
  special(0, kCard, -5, -250, 0, 0);
  special(1, kCard, 0, 0, 2, 9);
  special(2, kCard, 0, 0, -3, 1);
  EXPECT_TRUE(GiveCard(kCard));
  EXPECT_EQ(GetGems(), 0);
  EXPECT_EQ(GetBelief(), 0);
  EXPECT_EQ(world().fakes().calls("SpawnRewardFollowers"), 0);
  EXPECT_TRUE(logged("GainGems refused the amount -5"));
  EXPECT_TRUE(logged("GainBeliefWhole refused the amount -250"));
}

// Unlike a gift, which pays every row, the listing takes the last matching row: 8 gems, not 5 and
// not 13. Followers are 3 plus 1 for the name tag, making 4. The return value is the card's kind,
// or -1 for a card no row has; the random advance card reports the combination kind without having
// a reward row.
TEST_F(Cards, TheRewardsACardListsCountANameAsAFollower) {
  special(0, kCard, 5, 0, 0, 0);
  special(1, kCard, 8, 40, 3, 1, WinNameTag());
  special(2, kElementA, 9, 9, 9, 0);
  int32_t gems = -1, belief = -1, followers = -1;
  EXPECT_EQ(GetCardRewards(kCard, &gems, &belief, &followers), 0);
  EXPECT_EQ(gems, 8);
  EXPECT_EQ(belief, 40);
  EXPECT_EQ(followers, 4);
  EXPECT_EQ(GetCardRewards(kCombination, &gems, &belief, &followers), CARD_KIND_COMBINATION);
  EXPECT_EQ(gems + belief + followers, 0);
  EXPECT_EQ(GetCardRewards(RandomAdvanceCard(), &gems, &belief, &followers), CARD_KIND_COMBINATION);
  EXPECT_EQ(GetCardRewards(HashStringId("Card_Unknown"), &gems, &belief, &followers), -1);
  // Rows after the first empty one are not read.
  special(0, 0, 0, 0, 0, 0);
  EXPECT_EQ(GetCardRewards(kCard, &gems, &belief, &followers), 0);
  EXPECT_EQ(gems, 0);
}

TEST_F(Cards, AnElementsItemIsTheHashOfBothIdsAndIsSetUpWithoutALimit) {
  // The bytes of both ids in order, low byte first: 0x44332211 gives 11 22 33 44, then 0x88776655
  // gives 55 66 77 88. The item must equal the hash of all eight in one run.
  const uint8_t bytes[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
  uint32_t state = 0;
  OneAtATimeHashUpdate(&state, bytes, sizeof bytes);
  const uint32_t item = GetElementItemHash(0x44332211u, 0x88776655u);
  EXPECT_EQ(item, OneAtATimeHashFinal(&state));
  EXPECT_EQ(GetElementItemHash(0x44332211u, 0x88776655u), item);
  EXPECT_TRUE(CanAcquireItem(item, CARD_ELEMENT_ITEM_LIMIT));
  EXPECT_FALSE(CanAcquireItem(item, CARD_ELEMENT_ITEM_LIMIT + 1));
  EXPECT_FALSE(logged("has not been set up")) << "its limits are set up, not defaulted";
}

// ---- names ----

TEST_F(Cards, ANameCardAddsThePendingNameToThePool) {
  special(0, kCard, 0, 0, 0, 0, WinNameTag());
  // The percent signs would be taken as conversions if the name were ever used as a format string;
  // the text must come back unchanged.
  SetPendingName("Ada %s%n");
  EXPECT_TRUE(GiveCard(kCard));
  const uint32_t id = NamePool::FindByName("ADA %S%N");
  ASSERT_NE(id, 0u);
  EXPECT_STREQ(NameText(id), "Ada %s%n") << "kept as text";
  EXPECT_STREQ(GetPendingName(), "");
  // Nothing pending: the next name card adds nothing.
  GiveCard(kCard);
  EXPECT_EQ(GetNamePool().size(), 1u);
}

// An id of 0 means "not added" from Add and "not found" from FindByName. New ids follow the
// highest one in use, so after a restored 40 the next is 41.
TEST_F(Cards, ThePoolTakesEachNameOnceWhateverItsLetterCase) {
  const uint32_t first = NamePool::Add("Bryn");
  EXPECT_NE(first, 0u);
  EXPECT_EQ(NamePool::Add("bRYN"), 0u);
  EXPECT_EQ(NamePool::Add(""), 0u);
  EXPECT_EQ(NamePool::Add(nullptr), 0u);
  const uint32_t second = NamePool::Add("Cai");
  EXPECT_EQ(second, first + 1);
  EXPECT_EQ(NamePool::FindByName("cai"), second);
  EXPECT_EQ(NamePool::FindByName("Dee"), 0u);
  EXPECT_EQ(GetNamePool().size(), 2u);
  // A name the save restored keeps its id; new ones come after it.
  ASSERT_TRUE(AddName(40, "Restored", 1));
  EXPECT_EQ(NamePool::Add("Eli"), 41u);
}

TEST_F(Cards, AnOverlongNameIsCutBeforeAnyCharacterItWouldSplit) {
  // The limit counts the terminator, leaving NAME_TEXT_MAX - 1 bytes of text. After NAME_TEXT_MAX
  // - 2 letters only one byte is free, so the two-byte letter is dropped whole. Plain one-byte
  // letters, as in the pending name below, fill the space completely.
  std::string name(NAME_TEXT_MAX - 2, 'a');
  name += "\xC3\xA9tail";  // a two-byte letter straddling the limit
  const uint32_t id = NamePool::Add(name.c_str());
  ASSERT_NE(id, 0u);
  EXPECT_EQ(std::string(NameText(id)), std::string(NAME_TEXT_MAX - 2, 'a'));
  SetPendingName(std::string(1000, 'z').c_str());
  EXPECT_EQ(std::string(GetPendingName()).size(), size_t(NAME_TEXT_MAX - 1));
}

}  // namespace
