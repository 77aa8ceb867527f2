// Abode belief and births: the rates at the lowest and highest ratings, where belief goes, the
// rank-1 story rule, filling and collecting, the initial follower times and the log birth rate
// (with no NaN from a population of 0), sending followers out and the HUD's estimates.
#include <gtest/gtest.h>

#include <cmath>

#include "abode_fixture.h"
#include "frame/svc_multiplayer.h"
#include "frame/svc_settlements.h"
#include "population/follower_agent.h"
#include "frame/tunables.h"
#include "settlements/abode.h"

namespace {

using testsupport::AbodeWorld;
using testsupport::kGroundZ;

// Each test pins an abode's inputs by writing fields, rows, tunables and G directly, then calls
// one method with a chosen time step, so an expected value can be worked out by hand. Calls to
// other modules are read back from the fakes by name and argument position.
class AbodeBelief : public testsupport::GameTest {
 protected:
  // Built from the base's world, which the language constructs before this member.
  AbodeWorld w{world()};
  testsupport::GameFakes& fakes() { return world().fakes(); }
  // A complete own abode of rank 2 (capacity 6) with residents, the clock moved on a frame.
  Abode* home(int32_t residents, float z = kGroundZ, float x = 100.5f) {
    // The one x serves for both ground coordinates, so houses stand on the map's diagonal. A test
    // with several must give each its own x.
    Abode* a = CreateAbode(x, x, z, 0.0f, 2, 0, 0, 0);
    for (int32_t i = 0; i < residents; ++i) a->building.AddResident(100.0f, 0);
    AbodeWorld::complete(a);
    return a;
  }
  // Only the sign of beauty counts. All three inputs are written, so the rating does not hang on
  // what an earlier call left; 0 clears them, and beauty then leaves the belief rate unscaled.
  static void rate(Abode* a, int32_t beauty) {
    // Scorched all round rates -3; beautified all round +3.
    a->m_scorchedFraction = beauty < 0 ? 1.0f : 0.0f;
    a->m_beautifiedFraction = beauty > 0 ? 1.0f : 0.0f;
    a->m_treeRockBeauty = 0.0f;
  }
};

TEST_F(AbodeBelief, AtTheLowestRatingsBeliefAndBirthsRunAtTheBaseRatesAndAtTheHighestAtTheirMaxima) {
  Abode* low = home(2, 20 * 0.3f + 0.01f);  // height rating -3
  rate(low, -1);
  ASSERT_EQ(low->GetHeightRating(), -3);
  ASSERT_EQ(low->GetBeautyRating(), -3);
  low->GenerateBelief(1.0f);
  EXPECT_FLOAT_EQ(low->building.m_belief, 2.0f) << "2 residents ^ 1 x 1 s x base 1";
  low->UpdateBirths(1.0f);
  // Progress is 1 with two residents: unlike belief, it is not multiplied by their number.
  EXPECT_FLOAT_EQ(low->m_birthProgress, 1.0f);

  Abode* high = home(2, 40 * 0.3f, 200.5f);  // height rating 3
  rate(high, 1);
  ASSERT_EQ(high->GetHeightRating(), 3);
  ASSERT_EQ(high->GetBeautyRating(), 3);
  high->GenerateBelief(1.0f);
  // The two bonuses multiply: 2 residents x 1.5 x 1.1 = 3.3 for the one second.
  EXPECT_FLOAT_EQ(high->building.m_belief, 2.0f * 1.5f * 1.1f);
  high->UpdateBirths(1.0f);
  EXPECT_FLOAT_EQ(high->m_birthProgress, 1.1f * 1.4f);

  // Capacity caps the residents who believe; health and fertility scale births.
  w.house(2).capacity = 1;
  // Belief adds up over calls, so the 2 from above is cleared first. With capacity 1 the two
  // residents count as one, which gives 1.
  low->building.m_belief = 0.0f;
  low->GenerateBelief(1.0f);
  EXPECT_FLOAT_EQ(low->building.m_belief, 1.0f);
}

TEST_F(AbodeBelief, BeliefStopsForAFightAHurtHouseAnEmptyHouseAndRankOneInStoryOnceUnlocked) {
  Abode* a = home(1);
  // Rank 1 gets a copy of rank 2's row, so the two houses differ by rank and not by their balance
  // values.
  w.house(1) = w.house(2);
  Abode* one = CreateAbode(200.5f, 200.5f, kGroundZ, 0.0f, 1, 0, 0, 0);
  one->building.AddResident(100.0f, 0);
  AbodeWorld::complete(one);
  EXPECT_TRUE(a->CanGenerateBelief());
  EXPECT_TRUE(one->CanGenerateBelief());
  testsupport::Unlock("DONT_GENERATE_BELIEF_FOR_RANK_1");
  EXPECT_FALSE(one->CanGenerateBelief()) << "rank 1 in story mode";
  EXPECT_TRUE(a->CanGenerateBelief());
  one->GenerateBelief(1.0f);
  EXPECT_EQ(one->building.m_belief, 0.0f);
  G->gameMode = 1;
  EXPECT_TRUE(one->CanGenerateBelief()) << "versus games keep it";

  // From here each cause is set alone and undone before the next, so every refusal has a single
  // reason. Health just under full is enough.
  a->building.m_health = 0.9f;
  EXPECT_FALSE(a->CanGenerateBelief());
  a->building.m_health = 1.0f;
  a->building.m_ambientOn = 1;
  EXPECT_FALSE(a->CanGenerateBelief());
  a->building.m_ambientOn = 0;
  G->armageddon = 1;
  EXPECT_FALSE(a->CanGenerateBelief());
  G->armageddon = 0;
  G->totems[0].building = a;
  G->totems[0].buildingKind = 1;
  EXPECT_FALSE(a->CanGenerateBelief()) << "the totem's building";
}

TEST_F(AbodeBelief, BeliefIsCappedFilledToTheRowsMaximumAndLostIntoASettlementWithoutATemple) {
  SetConstant("MaxHeightBeautyBeliefRateModifier", 1.0f);  // a point a resident a second
  SetConstant("MaxSurroundingsBeautyBeliefRateModifier", 1.0f);
  G->upgradeFactors[UPGRADE_ABODE_BELIEF] = 2.0f;
  Abode* a = home(5);
  EXPECT_FLOAT_EQ(a->GetMaxBelief(), 204.0f);
  // 5 residents x 100 s at one point each would make 500, well past the cap of 102 x 2 = 204.
  a->GenerateBelief(100.0f);
  EXPECT_FLOAT_EQ(a->building.m_belief, 204.0f) << "capped at the maximum with the multiplier";
  // The store already holds 204, above the 102 that filling grants, so the call reports that it
  // did nothing.
  EXPECT_FALSE(a->FillBelief());
  a->building.m_belief = 3.0f;
  EXPECT_TRUE(a->FillBelief());
  EXPECT_FLOAT_EQ(a->building.m_belief, 102.0f) << "the row's Max Belief, without the multiplier";

  a->m_settlement = 3;
  a->GenerateBelief(1.0f);
  // 102 is still below the cap of 204, so an unchanged store shows that the belief went elsewhere
  // and was not merely capped.
  EXPECT_FLOAT_EQ(a->building.m_belief, 102.0f) << "the settlement's; its own store does not grow";
  ASSERT_EQ(fakes().calls("AddSettlementTempleBelief"), 1);
  // One second of 5 residents is 5: the upgrade factor of 2 raises the cap, not the rate.
  EXPECT_FLOAT_EQ(fakes().argsOf("AddSettlementTempleBelief").at(0).at(1), 5.0f);
}

// The capture mode's hut for a test's click: a finished hut of the player, standing alone on the
// land, holding the belief asked for (cut to the row's most); one off the map is refused.
TEST_F(AbodeBelief, AHutPlacedFinishedStandsAloneOnTheLandHoldingItsBeliefCutToItsMost) {
  struct Case {
    float asked, held;
  };
  for (const Case& c : {Case{41.0f, 41.0f}, Case{500.0f, 101.0f}, Case{0.0f, 0.0f}}) {
    SCOPED_TRACE(c.asked);
    const int32_t before = G->abodes.activeCount;
    // The spot follows from the number of abodes standing: 120.5 with none, 130.5 with one. No two
    // huts share an x, so the loop below can find the new one by it.
    const float x = 120.5f + 10.0f * static_cast<float>(before);
    ASSERT_TRUE(PlaceFinishedAbode(x, 120.5f, c.asked));
    ASSERT_EQ(G->abodes.activeCount, before + 1);
    Abode* a = nullptr;
    for (Abode* it = G->abodes.First(); it; it = G->abodes.Next(it))
      if (it->X() == x) a = it;
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->building.m_state, ABODE_COMPLETE);
    EXPECT_EQ(a->building.m_Allegiance, G->playerAllegiance);
    EXPECT_EQ(a->m_rank, 1);
    EXPECT_EQ(a->m_settlement, -1);
    // The call takes no height, so this one must come from the ground.
    EXPECT_NEAR(a->Z(), kGroundZ, 0.05f) << "on the land";
    EXPECT_FLOAT_EQ(a->building.m_belief, c.held);
  }
  // Off the map: refused, nothing placed.
  const int32_t placed = G->abodes.activeCount;
  EXPECT_FALSE(PlaceFinishedAbode(-5.0f, 120.5f, 10.0f));
  EXPECT_EQ(G->abodes.activeCount, placed);
}

TEST_F(AbodeBelief, BirthsFollowTheInitialTimesThenTheBirthRate) {
  SetConstant("MaxHeightBeautyBirthRateModifier", 1.0f);  // a birth a second of progress
  SetConstant("MaxSurroundingsBeautyBirthRateModifier", 1.0f);
  w.times[0].time = 5;
  w.times[1].time = 10;
  Abode* a = home(1);
  EXPECT_FLOAT_EQ(a->GetSecondsUntilBirth(), 5.0f);
  // One resident becomes three: 5 s for the first entry and 10 s for the second.
  EXPECT_FLOAT_EQ(a->GetSecondsUntilFull(), 5.0f + 10.0f) << "two births to pass Base Sprog Unlock";
  // A little over the 5 s due, so that rounding in the summed steps cannot leave the birth just
  // short.
  w.run(a, 5.1f);
  EXPECT_EQ(a->Residents(), 2);
  EXPECT_EQ(G->birthCount, 1);
  EXPECT_FLOAT_EQ(a->GetSecondsUntilBirth(), 10.0f - a->m_birthProgress);
  w.run(a, 10.1f);
  EXPECT_EQ(a->Residents(), 3);
  EXPECT_NEAR(a->GetSecondsUntilBirth(), 30.0f, 0.2f) << "the list ended: the row's Birth Rate";
  G->upgradeFactors[UPGRADE_BIRTH_RATE] = 2.0f;
  // The factor divides the time: 30 / 2 = 15.
  EXPECT_NEAR(a->GetSecondsUntilBirth(), 15.0f, 0.2f);
  G->armageddon = 1;
  EXPECT_EQ(a->GetSecondsUntilBirth(), 1000000.0f);
}

TEST_F(AbodeBelief, TheLogBirthRateMakesBirthsDueAtOnceForOneFollowerAndStoresNoNanForNone) {
  w.house(2).isBirthrateLog = 1;
  Abode* a = home(1);
  const struct {
    int32_t population;
    float seconds;
  } cases[] = {{10, 30.0f}, {100, 60.0f}, {1, 0.0f}};
  // The expected times fit 30 x log10(population): 10 gives 30, 100 gives 60 and 1 gives 0.
  for (const auto& c : cases) {
    G->populationCount = c.population;
    EXPECT_FLOAT_EQ(a->GetSecondsUntilBirth(), c.seconds) << c.population;
  }
  a->UpdateBirths(0.1f);
  EXPECT_EQ(a->Residents(), 2) << "any progress makes the birth";

  // The logarithm of 0 is minus infinity, which could turn into a NaN in the stored progress. The
  // estimate must be negative yet finite.
  G->populationCount = 0;
  EXPECT_LT(a->GetSecondsUntilBirth(), 0.0f) << "due at once";
  EXPECT_TRUE(std::isfinite(a->GetSecondsUntilBirth()));
  EXPECT_TRUE(std::isfinite(a->GetSecondsUntilFull()));
  a->UpdateBirths(0.1f);
  EXPECT_EQ(a->Residents(), 3);
  EXPECT_TRUE(std::isfinite(a->m_birthProgress));
}

TEST_F(AbodeBelief, NoBirthAtCapacityInAFightOrInAnEmptyHouse) {
  w.times[0].time = 1;
  Abode* full = home(6);
  Abode* empty = home(0, kGroundZ, 200.5f);
  Abode* fighting = home(1, kGroundZ, 300.5f);
  fighting->building.m_ambientOn = 1;
  for (Abode* a : {full, empty, fighting}) {
    // Five seconds is well past the first birth time of 1, and progress must stay at 0 rather than
    // pile up for later.
    a->UpdateBirths(5.0f);
    EXPECT_EQ(a->m_birthProgress, 0.0f);
  }
  EXPECT_EQ(G->birthCount, 0);
}

TEST_F(AbodeBelief, AnOwnAbodeSendsOneFollowerOutASecondAndNoneWhileItHoldsTheTotem) {
  fakes().answer("ChooseJobFromAbode", JOB_SETTLE_PLOT);
  Abode* a = home(6);  // spare: 6 residents above "100% Sprog" 5
  ASSERT_EQ(a->GetSpareResidents(), 1);
  // The half second past 3 keeps the count clear of the edge of an interval.
  w.run(a, 3.5f);
  EXPECT_EQ(fakes().calls("ChooseJobFromAbode"), 3) << "one a MinTimeBetweenHouseAutoSprogs";
  const auto args = fakes().argsOf("ChooseJobFromAbode").at(0);
  EXPECT_EQ(args.at(4), ABODE_SPROG_ROW_OWN) << "the own abodes' balance row";

  fakes().clear();
  G->totems[0].building = a;
  G->totems[0].buildingKind = 1;
  EXPECT_EQ(a->GetSpareResidents(), 0);
  w.run(a, 3.0f);
  EXPECT_EQ(fakes().calls("ChooseJobFromAbode"), 0);

  // A rival's abode sends nobody unless the rudimentary rival is on in mode 1.
  Abode* rival = CreateAbode(300.5f, 300.5f, kGroundZ, 0.0f, 2, 1, 0, 0);
  // Six residents, as in the own abode, so a lack of spare ones is not what keeps them home.
  for (int i = 0; i < 6; ++i) rival->building.AddResident(100.0f, 0);
  AbodeWorld::complete(rival);
  w.run(rival, 2.0f);
  EXPECT_EQ(fakes().calls("ChooseJobFromAbode"), 0);
}

TEST_F(AbodeBelief, TheEstimatesAndPricesTheHudShows) {
  Abode* a = home(2);
  rate(a, 0);
  EXPECT_NEAR(a->GetSecondsUntilBeliefBubble(), 10.0f / (2.0f * a->GetHeightBeliefFactor()), 1e-3f);
  // The time to full reckons with all 6 places taken, though only 2 residents live here; the
  // bubble's time above uses the 2.
  EXPECT_NEAR(a->GetSecondsUntilBeliefFull(), 102.0f / (6.0f * a->GetHeightBeliefFactor()), 1e-3f);
  // Adding 0.9 before the cut rounds up unless the fraction is under 0.1: 2.25 becomes 3, 2.05
  // becomes 2.
  EXPECT_EQ(a->GetGemsToFillBelief(), static_cast<int32_t>(GemsPerBeliefSecond * a->GetSecondsUntilBeliefFull() + 0.9f));
  // A straight line over height: 2 at 5.7, falling to 1 at 19.2, which is 13.5 higher.
  EXPECT_FLOAT_EQ(a->GetHeightBeliefFactor(), 2.0f + (kGroundZ - 5.7000003f) * (1.0f - 2.0f) / 13.5f);
  a->building.m_belief = 50.0f;
  EXPECT_EQ(a->GetSecondsUntilBeliefBubble(), 0.0f) << "past the bubble";
  a->building.AddResident(100.0f, 2);
  // One resident of kind 2 beside two of kind 0 settles the answer.
  EXPECT_EQ(a->GetResidentKind(), 2);
  EXPECT_FLOAT_EQ(a->GetSecondsUntilFull(), 30.0f) << "past Base Sprog Unlock: one birth at the Birth Rate";
}

TEST_F(AbodeBelief, TheFlagFillsSmoothlyTowardItsFullness) {
  Abode* a = home(3);  // above Base Sprog Unlock: half full
  // Small steps give the value time to ease to its goal: 60 x 0.1 is 6 s.
  for (int i = 0; i < 60; ++i) a->UpdateFullness(0.1f);
  EXPECT_NEAR(a->m_fullness, 0.5f, 0.001f);
  for (int i = 0; i < 3; ++i) a->building.AddResident(100.0f, 0);
  for (int i = 0; i < 80; ++i) a->UpdateFullness(0.1f);
  EXPECT_NEAR(a->m_fullness, 1.0f, 0.001f);
  // The six residents remain, so the state alone brings the flag down.
  a->building.m_state = ABODE_ADDING_FLOOR;
  for (int i = 0; i < 80; ++i) a->UpdateFullness(0.1f);
  EXPECT_NEAR(a->m_fullness, 0.0f, 0.001f) << "only a complete abode shows its fullness";
}

}  // namespace
