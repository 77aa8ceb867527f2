// Buried treasure: placement under the land by its depth and type, the tap test against the land,
// the chest easing to the land once the land is down to it, the card it gives (its own, a random
// kind-3 card, or the belief card), the timing of opening and disappearing, a second tap, the
// sparkle that only the drawing pass (and the cosmetic random stream) runs, and the save's fields.
#include "settlements/treasure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "frame/hashes.h"
#include "frame/world.h"
#include "frame/world_tunables.h"
#include "god_powers_fixture.h"
#include "qxcrt/qxcrt.h"
#include "settlements/unlocks.h"

namespace {

constexpr float kX = 512.5f, kY = 512.5f;
constexpr int kBuried = 2;  // terrain steps under the land

class Treasures : public testsupport::GodPowerTest {
 protected:
  static Treasure* bury(float x, float y, int32_t depth = kBuried, int32_t kind = 1, uint32_t card = 0) {
    Treasure* t = G->treasure.Allocate();
    t->Init(x, y, 0.0f, static_cast<float>(depth), 30.0f, kind);
    t->cardHash = card;
    return t;
  }
  void setLand(int level) {
    for (int y = 510; y <= 515; ++y)
      for (int x = 510; x <= 515; ++x) living().setLevel(x, y, level);
  }
  static bool claimed(uint32_t key) {
    for (uint32_t i = 0; i < GetClaimedKeyCount(); ++i)
      if (GetClaimedKeyAt(i) == key) return true;
    return false;
  }
};

TEST_F(Treasures, AChestLiesItsDepthUnderTheLandAndCannotBeTappedUntilTheLandIsDownToIt) {
  Treasure* t = bury(kX, kY);
  EXPECT_FLOAT_EQ(t->z, kDryZ - 0.6f);
  EXPECT_FLOAT_EQ(t->buriedZ, t->z);
  EXPECT_EQ(t->state, TREASURE_BURIED);
  EXPECT_EQ(t->entry.type, PARTITION_TREASURE);
  EXPECT_FLOAT_EQ(t->entry.radius, 1.0f);
  EXPECT_FALSE(IsTreasureTappable(t));
  UpdateTreasure(kDt);
  EXPECT_FLOAT_EQ(t->z, kDryZ - 0.6f) << "the land above it holds it down";
  int32_t cx = 0, cy = 0;
  ASSERT_TRUE(TreasureCell(t, &cx, &cy));
  EXPECT_EQ(cx, 512);

  setLand(23);  // down to the chest
  EXPECT_TRUE(IsTreasureTappable(t));
  t->state = TREASURE_OPENING;
  EXPECT_FALSE(IsTreasureTappable(t)) << "only a buried chest";
}

TEST_F(Treasures, WithTheLandDownToItTheChestEasesToTheLandByFivePercentOfTheGapAFrame) {
  Treasure* t = bury(kX, kY);
  setLand(22);  // below the chest: it sinks with the land
  UpdateTreasure(kDt);
  const float h22 = ground(kX, kY);
  EXPECT_NEAR(t->z, 6.9f * 0.95f + h22 * 0.05f, 1e-5f);
  for (int i = 0; i < 200; ++i) UpdateTreasure(kDt);
  EXPECT_NEAR(t->z, h22, 1e-3f);

  setLand(23);  // the land comes back up to where it lay: the chest drifts up with it
  const float h23 = ground(kX, kY);
  const float before = t->z;
  UpdateTreasure(kDt);
  EXPECT_NEAR(t->z - before, 0.05f * (h23 - before), 1e-5f);
  EXPECT_GT(t->z, before);
}

TEST_F(Treasures, AnOpenedChestGivesItsCardElseARandomKindThreeCardElseTheBeliefCard) {
  const uint32_t own = HashStringId("Card_Own"), random = HashStringId("Card_Random");
  struct Case {
    const char* what;
    uint32_t reward;
    std::vector<uint32_t> picks;
    uint32_t given;
  };
  const Case cases[] = {{"its own", own, {random}, own},
                        {"a random card", 0, {random}, random},
                        {"the belief card", 0, {}, HashStringId("Card_Belief_1000")}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    world().fakes().scriptCards(c.picks);
    Treasure* t = bury(kX, kY, kBuried, 1, c.reward);
    t->StartOpening();
    for (int i = 0; i < 40 && t->state != TREASURE_OPENED; ++i) UpdateTreasure(kDt);
    EXPECT_EQ(t->state, TREASURE_OPENED);
    EXPECT_TRUE(claimed(c.given));
    if (c.reward) {
      EXPECT_EQ(world().fakes().calls("PickRandomCard"), 0) << "no card drawn";
    }
    world().fakes().clear();
    G->treasure.Reset();
  }
}

TEST_F(Treasures, AChestIsGoneTwoSecondsAfterTheTapAndASecondTapOnlyRestartsItsTimer) {
  Treasure* t = bury(kX, kY);
  t->StartOpening();
  EXPECT_EQ(t->state, TREASURE_OPENING);
  constexpr float dt = 0.05f;
  for (int i = 0; i < 10; ++i) UpdateTreasure(dt);
  t->StartOpening();  // tapped again half a second in
  EXPECT_EQ(t->state, TREASURE_OPENING);
  EXPECT_EQ(t->openTimer, 0.0f);
  for (int i = 0; i < 36; ++i) UpdateTreasure(dt);  // 1.8 s after the second tap
  EXPECT_EQ(G->treasure.activeCount, 1);
  EXPECT_EQ(t->state, TREASURE_OPENED);
  const int given = static_cast<int>(GetClaimedKeyCount());
  for (int i = 0; i < 8; ++i) UpdateTreasure(dt);  // 2.2 s
  EXPECT_EQ(G->treasure.activeCount, 0);
  EXPECT_EQ(static_cast<int>(GetClaimedKeyCount()), given) << "one card only";
  EXPECT_EQ(t->entry.node, nullptr) << "out of the partition";
}

TEST_F(Treasures, TypesPickTheirModelsAndASavedChestKeepsItsFields) {
  Treasure* t = bury(kX, kY, kBuried, 7);  // another type takes the last models
  EXPECT_EQ(t->kind, 7);
  t->Release();
  EXPECT_EQ(t->entry.node, nullptr);
  // The basis turns by -heading: 30 degrees.
  EXPECT_NEAR(t->basis[0], std::cos(-30.0f * 3.14159265f / 180.0f) * 0.003f, 1e-7f);
  EXPECT_NEAR(t->basis[8], 0.003f, 1e-9f);
}

TEST_F(Treasures, TheSimulationTakesTheSameRandomNumbersWhetherOrNotTheSparkleRuns) {
  qxcrt::srand(77);
  Treasure* t = bury(kX, kY);
  t->StartOpening();
  UpdateTreasure(kDt);
  const int next = qxcrt::rand();
  G->treasure.Reset();
  qxcrt::srand(77);
  t = bury(kX, kY);
  t->StartOpening();
  DrawTreasure();
  DrawTreasureMarks(nullptr);
  UpdateTreasure(kDt);
  EXPECT_EQ(qxcrt::rand(), next);
}

}  // namespace
