// Card picks by kind and level, the rewards of a finished match and the clamp of a reward kind,
// over a small Rewards table of our own.
#include <set>
#include <vector>

#include "card_fixture.h"
#include "hud/card_picks.h"
#include "qxcrt/qxcrt.h"
#include "settlements/cards.h"

namespace {

using hudtest::CardTest;

// The seed after which the engine's generator answers value first: its state becomes a word whose
// bits 10..24 are the value, reached backwards through the multiplier's inverse modulo 2^32.
uint32_t seedFor(int value) {
  const uint32_t a = 1103515245u;
  uint32_t inverse = a;  // Newton's iteration doubles the correct low bits each step
  for (int i = 0; i < 5; ++i) inverse *= 2u - a * inverse;
  const uint32_t state = static_cast<uint32_t>(value) << 10;
  return (state - 12345u) * inverse;
}

class CardPicks : public CardTest {
 protected:
  void SetUp() override {
    CardTest::SetUp();
    level(1);
  }
  static void level(int32_t n) { gFrame.Hud->scrapbook.index.level = static_cast<uint32_t>(n); }
  // A card of that type available from that age on.
  static RewardRow& row(int index, const char* name, int32_t type, int32_t age) {
    RewardRow& r = card(index, name, index + 1, type);
    r.ageAvailable = age;
    return r;
  }
  // Every card the kind can give now: enough draws that none of a handful is missed.
  static std::set<uint32_t> pickable(int32_t kind, int32_t offset = 0) {
    std::set<uint32_t> out;
    for (int i = 0; i < 300; ++i)
      if (uint32_t c = PickRandomCard(kind, offset)) out.insert(c);
    return out;
  }
  static uint32_t id(const char* name) { return HashStringId(name); }
};

TEST_F(CardPicks, TheDrawPicksIndexNTimesRandOver32768) {
  row(0, "Card_A", 0, 0);
  row(1, "Card_B", 0, 1);
  row(2, "Card_C", 0, 1);
  struct Case {
    int rand;
    const char* card;
  } const cases[] = {{32767, "Card_C"}, {10922, "Card_A"}, {10923, "Card_B"}, {21845, "Card_B"}, {21846, "Card_C"}, {0, "Card_A"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rand);
    qxcrt::srand(seedFor(c.rand));
    EXPECT_EQ(PickRandomCard(2, 0), id(c.card));
  }
}

TEST_F(CardPicks, EachKindDrawsOnlyFromItsRowsThatAreDueAndAcquirable) {
  row(0, "Card_Plain", 0, 1);
  row(1, "Card_Water", CARD_TYPE_ELEMENT, 1);
  row(2, "Card_Fire", CARD_TYPE_ELEMENT, 0);
  row(3, "Card_Wheel", CARD_TYPE_ADVANCE, 1);
  row(4, "Card_Late", CARD_TYPE_ADVANCE, 3);       // due two levels on
  row(5, "Card_Never", CARD_TYPE_ADVANCE, -1);     // never handed out by kind
  row(6, "Card_Plough", CARD_TYPE_ADVANCE, 0).prerequisite = id("Card_Wheel");
  row(7, "Card_Spent", 0, 0);
  ResetAcquisitions();  // the index set the table's limits (none); the test's own stand instead
  SetupItemLimits(id("Card_Spent"), 1, 1);
  hold(id("Card_Spent"), 1);  // at its acquisition limit
  hold(id("Card_Water"), 1);  // held, still acquirable

  using S = std::set<uint32_t>;
  EXPECT_EQ(pickable(2), (S{id("Card_Plain")}));
  EXPECT_EQ(pickable(8), (S{id("Card_Plain")}));
  EXPECT_EQ(pickable(3), (S{id("Card_Water"), id("Card_Fire")}));
  EXPECT_EQ(pickable(4), (S{id("Card_Wheel")})) << "the plough waits for its wheel";
  EXPECT_EQ(pickable(5), (S{id("Card_Water"), id("Card_Fire"), id("Card_Wheel")}));
  EXPECT_EQ(pickable(6), (S{id("Card_Plain"), id("Card_Fire"), id("Card_Wheel")})) << "never acquired only";
  for (int32_t kind : {0, 1, 7}) EXPECT_TRUE(pickable(kind).empty()) << kind;

  hold(id("Card_Wheel"), 1);
  EXPECT_EQ(pickable(4), (S{id("Card_Wheel"), id("Card_Plough")}));
  EXPECT_EQ(pickable(4, 2), (S{id("Card_Wheel"), id("Card_Plough"), id("Card_Late")})) << "the offset raises the age";
  level(3);
  EXPECT_EQ(pickable(4), (S{id("Card_Wheel"), id("Card_Plough"), id("Card_Late")}));
  level(1000);
  EXPECT_EQ(pickable(4).count(id("Card_Never")), 0u);
}

TEST_F(CardPicks, ARandomAdvanceCardTriesLaterAgesWhenEveryDueAdvanceIsHeld) {
  row(0, "Card_Wheel", CARD_TYPE_ADVANCE, 1);
  row(1, "Card_Bronze", CARD_TYPE_ADVANCE, 3);
  ResetAcquisitions();  // the index set the table's limits (none); the test's own stand instead
  SetupItemLimits(id("Card_Wheel"), 1, 1);
  SetupItemLimits(id("Card_Bronze"), 1, 1);
  hold(id("Card_Wheel"), 1);
  EXPECT_EQ(PickRandomCard(4, 0), 0u);

  world().fakes().clear();
  EXPECT_TRUE(GiveCardByHash(RandomAdvanceCard()));
  EXPECT_EQ(world().fakes().argsOf("PickRandomCard"), (std::vector<std::vector<double>>{{4, 0}, {4, 1}, {4, 2}}));
  EXPECT_EQ(GetItemAcquiredCount(id("Card_Bronze")), 1);

  // With the last advance card held to its limit too, no offset finds one and the award gives
  // nothing.
  world().fakes().clear();
  EXPECT_FALSE(GiveCardByHash(RandomAdvanceCard()));
  EXPECT_EQ(world().fakes().argsOf("PickRandomCard").size(), 4u);
}

TEST_F(CardPicks, EachRewardKindGivesItsCard) {
  row(0, "Card_Plain", 0, 0);
  row(1, "Card_Water", CARD_TYPE_ELEMENT, 0);
  row(2, "Card_Wheel", CARD_TYPE_ADVANCE, 0);
  row(3, "Card_Named", CARD_TYPE_ADVANCE, -1);
  struct Case {
    int32_t kind;
    uint32_t card;
    bool result;
    std::set<uint32_t> given;  // any one of these
  } const cases[] = {
      {1, id("Card_Named"), true, {id("Card_Named")}},
      {2, 0, true, {id("Card_Plain")}},
      {3, 0, true, {id("Card_Water")}},
      {4, id("Card_Named"), false, {}},
      {5, 0, true, {id("Card_Water"), id("Card_Wheel")}},
      {6, 0, true, {id("Card_Plain"), id("Card_Water"), id("Card_Wheel")}},
      {0, id("Card_Named"), false, {}},
      {7, id("Card_Named"), false, {}},
      {-1, id("Card_Named"), false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    ResetAcquisitions();
    EXPECT_EQ(AwardPlayer(c.kind, c.card), c.result);
    uint32_t given = 0;
    for (const RewardRow& r : gBootTables.rewards)
      if (r.unlock && GetItemAcquiredCount(r.unlock) > 0) {
        EXPECT_EQ(given, 0u) << "one card a reward";
        given = r.unlock;
      }
    if (c.given.empty()) {
      EXPECT_EQ(given, 0u);
    } else {
      EXPECT_EQ(c.given.count(given), 1u);
      EXPECT_TRUE(logged("AwardPlayer:: Got card hash " + std::to_string(static_cast<int32_t>(given))));
    }
  }
}

TEST_F(CardPicks, AnAwardWithNothingToPickIsRefusedByTheCardAward) {
  row(0, "Card_Never", CARD_TYPE_ELEMENT, -1);
  EXPECT_TRUE(AwardPlayer(3, 0));
  EXPECT_TRUE(logged("AwardPlayer:: Got card hash 0"));
  EXPECT_TRUE(logged("TRIED TO GET A RANDOM ADVANCE CARD BUT FAILED"));
  EXPECT_EQ(GetItemAcquiredCount(id("Card_Never")), 0);
}

TEST_F(CardPicks, RewardKindsOutside0To6ClampTo0) {
  for (int32_t kind : {0, 1, 4, 6}) EXPECT_EQ(ClampRewardKind(kind), kind);
  for (int32_t kind : {-1, 7, 100, INT32_MIN}) EXPECT_EQ(ClampRewardKind(kind), 0) << kind;
}

}  // namespace
