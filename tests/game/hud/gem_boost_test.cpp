// The info bubble's gem offer over a small world of abodes, a temple and a plot: how a tap and a
// hold show it, grow it and let it fade, what it offers at what price, what buying it does, and
// targets that vanish or were never valid.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "../settlements/abode_fixture.h"
#include "frame/svc_online.h"
#include "hud/gem_boost.h"
#include "hud/hud_event_flags.h"
#include "hud/hud_tunables.h"
#include "online/transaction_record.h"
#include "online/transactions.h"
#include "settlements/plots.h"
#include "settlements/temple.h"
#include "settlements/wallet.h"
#include "hud_fixture.h"
#include "support/test_world.h"

namespace {

using testsupport::AbodeWorld;

// Everything is built around this one spot and the camera looks at it, so a fresh target is in
// view; moving the camera focus away counts as losing the target.
constexpr float kAt = 100.5f;
constexpr float kDt = 0.125f;  // a frame that adds up exactly

// The offer and the tunables are process-wide state, so the fixture puts both in a known condition
// before each test and restores the tunables afterwards.
class GemBoost : public hudtest::HudTest {
 protected:
  void SetUp() override {
    HudTest::SetUp();
    // The house world is built on the world that HudTest::SetUp has just made, so the base call
    // must come first.
    houses = std::make_unique<AbodeWorld>(world());
    G->cameraFocusX = kAt;
    G->cameraFocusY = kAt;
    savedBeliefRate = GemsPerBeliefSecond;
    savedBuildRate = GemsPerBuildSecond;
    GemsPerBeliefSecond = 1.0f;  // whole gems a second, so prices are easy to read
    GemsPerBuildSecond = 1.0f;
    GemBoostOffer::Reset();
  }
  // Undoes SetUp in reverse: the houses go while their world still exists, and the base fixture
  // comes last. The belief lock is put back to 1 here because a test may open it, and TearDown
  // runs even when an ASSERT ends that test early.
  void TearDown() override {
    GemsPerBeliefSecond = savedBeliefRate;
    GemsPerBuildSecond = savedBuildRate;
    LockBeliefBuyingInHouses = 1.0f;
    houses.reset();
    WorldDestroy();
    HudTest::TearDown();
  }

  // Returns a reference to the live state, so each call, or a reference kept by a test, sees what
  // the latest update wrote.
  static const GemBoostState& offer() { return GemBoostOffer::State(); }
  static void frames(int n) {
    for (int i = 0; i < n; ++i) GemBoostOffer::Update(kDt);
  }

  // A complete house with residents whose belief is the given number of seconds short of full.
  Abode* houseShortOf(float seconds) {
    Abode* a = houses->found(kAt, kAt, 2, 3);
    AbodeWorld::complete(a);
    // Belief is emptied first so that the seconds until full measure the whole fill; dividing the
    // maximum by them gives the rate per second. With a maximum of 100 filling in 200 seconds the
    // rate is 0.5, so 40 seconds short leaves belief at 80. Asking for more seconds than a whole
    // fill takes would make it negative.
    a->building.m_belief = 0.0f;
    const float max = a->GetHouseValues()->maxBelief;
    const float rate = max / a->GetSecondsUntilBeliefFull();
    a->building.m_belief = max - seconds * rate;
    return a;
  }
  // A house being built with that many build seconds left.
  Abode* houseBuilding(float secondsLeft) {
    Abode* a = houses->found(kAt, kAt, 2, 1);
    // Progress counts in seconds, so it is set to the build time less the wait. A wait longer than
    // the build time simply gives a negative progress, and the seconds left still come out as
    // asked.
    a->m_buildProgress = a->GetBuildTime() - secondsLeft;
    return a;
  }
  static Temple* templeBuilding(float secondsLeft) {
    Temple* t = G->temples.Allocate();
    t->building.Init(0, kAt, kAt, 0.0f, 0.0f, 2, 1.0f, nullptr, nullptr, 0, 0.0f);
    t->building.m_state = TEMPLE_BUILDING;
    t->m_buildTime = 100.0f;
    // Against the fixed build time of 100, 30 seconds left means 70 elapsed.
    t->m_buildElapsed = 100.0f - secondsLeft;
    return t;
  }
  static Plot* plot() {
    Plot* p = G->plots.Allocate();
    p->size = 3;
    // The position is the plot's corner: a plot of size 3 starting at 99 has its middle at 100.5,
    // which is kAt.
    p->x = p->y = kAt - 1.5f;
    return p;
  }
  static void showGemSpending() { HudEventFlags::Set(HUD_EVENT_GEM_SPENDING_SHOWN); }
  // A house pulled down as the building pass does it: released, then back to the pool.
  static void pullDown(Abode* a) {
    a->Release();
    G->abodes.Free(a);
  }
  // Every house, temple and plot gone, for the next case of a table.
  static void clearWorld() {
    while (Abode* a = G->abodes.First()) pullDown(a);
    // These pools are emptied wholesale, so pointers to temples or plots from an earlier case must
    // not be used after this.
    G->temples.Reset();
    G->plots.Reset();
  }

  std::unique_ptr<AbodeWorld> houses;
  float savedBeliefRate = 0, savedBuildRate = 0;
};

TEST_F(GemBoost, ATapFadesInShowsForTwoSecondsThenFadesOutOverOne) {
  Abode* a = houseShortOf(60.0f);
  ASSERT_TRUE(GemBoostOffer::SetTarget(BOOST_TARGET_ABODE, a, BOOST_MODE_TAP));
  frames(1);
  ASSERT_EQ(offer().stage, 1);
  EXPECT_EQ(offer().kind, BOOST_KIND_HOUSE_BELIEF);
  EXPECT_EQ(offer().visibility, 0.0f);

  int fadingIn = 0, full = 0, fadingOut = 0;
  // The limit of 100 frames, 12.5 seconds, ends the loop even if the bubble never goes away.
  for (int f = 0; f < 100 && offer().stage != BOOST_STAGE_NONE; ++f) {
    frames(1);
    // The frame that removes the bubble is not counted in any phase, which is why one is added to
    // the fade-out count below.
    if (offer().stage == BOOST_STAGE_NONE) break;
    if (offer().visibility >= 1.0f)
      ++full;
    else if (full == 0)
      ++fadingIn;
    else
      ++fadingOut;
  }
  // Each frame adds 0.125 / 0.6, about 0.208: four frames reach 0.83, and the fifth is already
  // full and counts as shown.
  EXPECT_EQ(fadingIn, 4) << "0.6 s of fading in";
  // Sixteen frames of 0.125 make exactly 2.0 in floating point, so an exact comparison holds.
  EXPECT_EQ(full * kDt, 2.0f) << "shown for two seconds once in";
  EXPECT_EQ((fadingOut + 1) * kDt, 1.0f) << "gone one second later";
  EXPECT_EQ(offer().object, nullptr);
  EXPECT_EQ(offer().pendingMode, BOOST_MODE_NONE) << "a tap shows once";
  // The house still stands and still lacks belief, so only the spent tap keeps the bubble from
  // coming back.
  frames(4);
  EXPECT_EQ(offer().stage, BOOST_STAGE_NONE);
}

TEST_F(GemBoost, AHoldGrowsTheBubbleAStageASecondUpToItsKindsLast) {
  struct Case {
    const char* what;
    int32_t last;
  } const cases[] = {{"complete house", 4}, {"house being built", 2}, {"plot", 2}, {"temple", BOOST_STAGE_TEMPLE}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GemBoostOffer::Reset();
    // Held as a std::string so that the comparisons below compare text and not pointers.
    const std::string what = c.what;
    void* object = nullptr;
    int32_t kind = BOOST_TARGET_ABODE;
    if (what == "complete house") object = houseShortOf(600.0f);
    if (what == "house being built") object = houseBuilding(50.0f);
    // The comma keeps both assignments under the one condition; split into two statements, the
    // second would run for each case.
    if (what == "plot") object = plot(), kind = BOOST_TARGET_PLOT;
    if (what == "temple") object = templeBuilding(50.0f), kind = BOOST_TARGET_TEMPLE;
    ASSERT_TRUE(GemBoostOffer::SetTarget(kind, object, BOOST_MODE_HOLD));
    frames(1);
    std::vector<int32_t> stages{offer().stage};
    // Ten seconds at a stage a second is well past the highest last stage, so a bubble that grew
    // too far would show.
    for (int f = 0; f < 80; ++f) {
      frames(1);
      if (offer().stage != stages.back()) stages.push_back(offer().stage);
    }
    EXPECT_EQ(stages.back(), c.last);
    EXPECT_EQ(offer().visibility, 1.0f) << "held, it stays";
    // Letting go: the held bubble times out like a tapped one.
    GemBoostOffer::ClearHold();
    // Sixteen frames shown, eight fading out, and one to spare.
    frames(16 + 8 + 1);
    EXPECT_EQ(offer().stage, BOOST_STAGE_NONE);
    clearWorld();
  }
}

TEST_F(GemBoost, TheOfferAsksMoreThanFiveSecondsOfWaitAndFewerGemsThanHeld) {
  GainGems(1000, TRT_IAP_REWARD);
  showGemSpending();
  struct Case {
    const char* what;
    float seconds;
    bool affordable;
    int64_t price;
  } const cases[] = {
      {"complete house", 4.99f, false, 0},   {"complete house", 4.0f, false, 0},  {"complete house", 40.0f, true, 40},
      {"house being built", 5.0f, false, 0}, {"house being built", 30.0f, true, 30},
      {"temple", 5.0f, false, 0},            {"temple", 30.0f, true, 30},         {"plot", 30.0f, false, 0},
      {"house being built", 999.0f, true, 999}, {"house being built", 1000.0f, false, 1000},  // below what is held
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + " " + std::to_string(c.seconds));
    GemBoostOffer::Reset();
    const std::string what = c.what;
    void* object = nullptr;
    int32_t kind = BOOST_TARGET_ABODE;
    if (what == "complete house") object = houseShortOf(c.seconds);
    if (what == "house being built") object = houseBuilding(c.seconds);
    if (what == "plot") object = plot(), kind = BOOST_TARGET_PLOT;
    if (what == "temple") object = templeBuilding(c.seconds), kind = BOOST_TARGET_TEMPLE;
    ASSERT_TRUE(GemBoostOffer::SetTarget(kind, object, BOOST_MODE_TAP));
    frames(2);
    // Starts at -1, so a price that was never written fails the check below. The 1000 gem row
    // relies on the price being reported even when the offer is refused as too dear.
    int64_t price = -1;
    EXPECT_EQ(GemBoostOffer::CanAfford(&price), c.affordable);
    EXPECT_EQ(offer().affordable, c.affordable);
    EXPECT_EQ(offer().gemHighlight, c.affordable ? 1.0f : 0.0f);
    // Rows with price 0 leave the price unchecked. The others allow one gem either way, since a
    // house's missing seconds pass through a float rate.
    if (c.price) {
      EXPECT_NEAR(static_cast<double>(price), static_cast<double>(c.price), 1.0);
    }
    clearWorld();
  }
}

TEST_F(GemBoost, TheBeliefBuyingLockHoldsEveryOfferUntilGemSpendingWasShown) {
  GainGems(1000, TRT_IAP_REWARD);
  Abode* a = houseShortOf(40.0f);
  ASSERT_TRUE(GemBoostOffer::SetTarget(BOOST_TARGET_ABODE, a, BOOST_MODE_TAP));
  frames(2);
  // The 1000 gems held cover a price of about 40, so it is the lock that refuses here.
  EXPECT_FALSE(GemBoostOffer::CanAfford());
  EXPECT_FALSE(GemBoostOffer::Buy());
  EXPECT_EQ(GetGems(), 1000);
  // No frame runs between the changes and the questions: CanAfford answers from the present lock
  // and flag, not from the last update.
  LockBeliefBuyingInHouses = 0.0f;
  EXPECT_TRUE(GemBoostOffer::CanAfford());
  // Locked again, so that the next answer can come only from the event flag.
  LockBeliefBuyingInHouses = 1.0f;
  showGemSpending();
  EXPECT_TRUE(GemBoostOffer::CanAfford());
}

TEST_F(GemBoost, BuyingPaysThePriceAsAHouseBoostAndFinishesTheWait) {
  GainGems(1000, TRT_IAP_REWARD);
  showGemSpending();

  Abode* full = houseShortOf(40.0f);
  ASSERT_TRUE(GemBoostOffer::SetTarget(BOOST_TARGET_ABODE, full, BOOST_MODE_TAP));
  frames(2);
  int64_t price = 0;
  ASSERT_TRUE(GemBoostOffer::CanAfford(&price));
  ASSERT_TRUE(GemBoostOffer::Buy());
  // Buy must charge the same price that CanAfford reported; the transaction record below carries
  // it too.
  EXPECT_EQ(GetGems(), 1000 - price);
  EXPECT_EQ(full->building.m_belief, full->GetHouseValues()->maxBelief);
  ASSERT_FALSE(GetTransactionChain().empty());
  EXPECT_EQ(GetTransactionChain().back().type, TRT_HOUSE_BOOST);
  EXPECT_EQ(GetTransactionChain().back().extra0, price);
  // The belief is now full, so no wait of more than five seconds is left to sell.
  EXPECT_FALSE(GemBoostOffer::Buy()) << "nothing left to buy";

  GemBoostOffer::Reset();
  Abode* built = houseBuilding(30.0f);
  ASSERT_TRUE(GemBoostOffer::SetTarget(BOOST_TARGET_ABODE, built, BOOST_MODE_TAP));
  frames(2);
  ASSERT_TRUE(GemBoostOffer::Buy());
  EXPECT_LT(built->GetBuildSecondsLeft(), 1.0f);

  GemBoostOffer::Reset();
  Temple* temple = templeBuilding(30.0f);
  ASSERT_TRUE(GemBoostOffer::SetTarget(BOOST_TARGET_TEMPLE, temple, BOOST_MODE_TAP));
  frames(2);
  ASSERT_TRUE(GemBoostOffer::Buy());
  EXPECT_LT(temple->GetBuildSecondsLeft(), 1.0f);
}

TEST_F(GemBoost, APurchaseTheWalletCannotPayChangesNothing) {
  showGemSpending();
  GainGems(40, TRT_IAP_REWARD);
  Abode* a = houseBuilding(40.0f);  // 40 gems: not below the 40 held
  ASSERT_TRUE(GemBoostOffer::SetTarget(BOOST_TARGET_ABODE, a, BOOST_MODE_TAP));
  frames(2);
  // Counted after the gems were granted, so a record made by that grant cannot be taken for one
  // made by the refused purchase.
  const size_t records = GetTransactionChain().size();
  const float left = a->GetBuildSecondsLeft();
  EXPECT_FALSE(GemBoostOffer::Buy());
  EXPECT_EQ(GetGems(), 40);
  EXPECT_EQ(a->GetBuildSecondsLeft(), left);
  EXPECT_EQ(GetTransactionChain().size(), records);
}

TEST_F(GemBoost, TheBubbleFadesFastWhenItsTargetIsLost) {
  struct Case {
    const char* why;
    // A plain function pointer, so the lambdas can capture nothing: they work through their
    // arguments, the global G and static functions such as pullDown.
    void (*lose)(Abode* a, Abode* other);
  } const cases[] = {
      {"camera moved away", [](Abode*, Abode*) { G->cameraFocusX += 100.0f; }},
      {"another house tapped", [](Abode*, Abode* other) { GemBoostOffer::SetTarget(BOOST_TARGET_ABODE, other, 1); }},
      {"house finished", [](Abode* a, Abode*) { AbodeWorld::complete(a); }},
      {"house pulled down", [](Abode* a, Abode*) { pullDown(a); }},
      {"house destroyed", [](Abode* a, Abode*) { a->m_destroyed = 1; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    GemBoostOffer::Reset();
    clearWorld();
    // The first case moves the camera 100 away; without this the later houses would start out of
    // view.
    G->cameraFocusX = kAt;
    Abode* a = houseBuilding(50.0f);
    Abode* other = houses->found(kAt + 4.0f, kAt, 2, 1);
    ASSERT_TRUE(GemBoostOffer::SetTarget(BOOST_TARGET_ABODE, a, BOOST_MODE_HOLD));
    // One frame takes the target and five fade it in; the rest is margin, which a held bubble
    // spends at full visibility.
    frames(12);
    ASSERT_EQ(offer().visibility, 1.0f);
    c.lose(a, other);
    frames(1);
    // With a fast fade of a quarter of a second, one frame takes off 0.125 / 0.25, leaving 0.5,
    // and the next ends it. A newly tapped house does not cut this short: the old bubble goes
    // first.
    EXPECT_EQ(offer().visibility, 1.0f - kDt / Bubble_FadeSpeedFast);
    frames(1);
    EXPECT_EQ(offer().stage, BOOST_STAGE_NONE) << "a quarter of a second";
  }
}

TEST_F(GemBoost, AVanishedOrInvalidTargetIsNeverTakenOrRead) {
  Abode* a = houseBuilding(50.0f);
  Plot* p = plot();
  // A house freed before the bubble takes it: the pending target is dropped.
  ASSERT_TRUE(GemBoostOffer::SetTarget(BOOST_TARGET_ABODE, a, BOOST_MODE_TAP));
  // No frame has run since SetTarget, so the house is still only pending when it goes.
  pullDown(a);
  frames(1);
  EXPECT_EQ(offer().stage, BOOST_STAGE_NONE);
  EXPECT_EQ(offer().pendingObject, nullptr);
  // A freed plot is refused outright, as are kinds that name no target and a missing object.
  G->plots.Free(p);
  struct Case {
    int32_t kind;
    void* object;
  } const refused[] = {{BOOST_TARGET_PLOT, p}, {BOOST_TARGET_ABODE, a}, {12, nullptr}, {3, p}, {BOOST_TARGET_TEMPLE, nullptr}};
  // A refusal must also leave nothing pending, or the next frame would pick up a stale object.
  for (const Case& c : refused) {
    SCOPED_TRACE(c.kind);
    EXPECT_FALSE(GemBoostOffer::SetTarget(c.kind, c.object, BOOST_MODE_HOLD));
    EXPECT_EQ(offer().pendingMode, BOOST_MODE_NONE);
    EXPECT_EQ(offer().pendingKind, BOOST_KIND_NONE);
    EXPECT_EQ(offer().pendingId, -1);
    frames(1);
    EXPECT_EQ(offer().stage, BOOST_STAGE_NONE);
  }
  // Pointers that are no node of any pool are no target either.
  int stray = 0;
  EXPECT_FALSE(GemBoostOffer::SetTarget(BOOST_TARGET_ABODE, &stray, BOOST_MODE_TAP));
  EXPECT_FALSE(GemBoostOffer::Buy());
}

TEST_F(GemBoost, RatingIconsSitThirtySevenPixelsApart) {
  const int32_t expected[] = {0, 37, 74, 111, 148, 185, 222};
  // The column is (r + 3) * 37, so a rating of -1 lands at 74.
  for (int32_t r = -3; r <= 3; ++r) EXPECT_EQ(RatingColumn(r), expected[r + 3]) << r;
  // Ratings outside -3 to 3 fall back to column 0, the same as -3. INT32_MIN is tried because it
  // has no positive counterpart, which would trip a range check that negates.
  for (int32_t r : {-4, 4, 100, INT32_MIN}) EXPECT_EQ(RatingColumn(r), 0) << r;
}

TEST_F(GemBoost, TheLayoutEasesItsElementsTowardsTheStageAndNamesTheHouse) {
  Abode* a = houseShortOf(40.0f);
  ASSERT_TRUE(GemBoostOffer::SetTarget(BOOST_TARGET_ABODE, a, BOOST_MODE_HOLD));
  frames(1);
  GemBoostOffer::Layout();
  // A reference into the live state, so the later Layout calls are seen through it without
  // fetching it again.
  const GemBoostLayout& l = offer().layout;
  const HudSpriteLayout& base = HudInfoBubbleLayout.keyframes[HUD_BUBBLE_KEYFRAME_BASE][0];
  const HudSpriteLayout& one = HudInfoBubbleLayout.keyframes[1][0];
  EXPECT_EQ(offer().progress, 0.0f);
  EXPECT_FLOAT_EQ(l.elements[0].x, base.x);
  EXPECT_FLOAT_EQ(l.elements[0].w, one.w) << "only the position moves";
  GemBoostOffer::Update(Bubble_TransformSpeed / 2);
  GemBoostOffer::Layout();
  // Half the transform time gives a progress of 0.5, and the expected quarter is its square.
  EXPECT_NEAR(l.elements[0].y, base.y + 0.25f * (one.y - base.y), 1e-5f) << "eased: half the time, a quarter of the way";
  // The top byte is the alpha, scaled by visibility and cut to a whole number: 255 at 0.5 would
  // give 127.
  EXPECT_EQ(l.elements[0].colour >> 24, static_cast<uint32_t>((one.colour >> 24) * offer().visibility));
  EXPECT_STREQ(l.rank, "2");
  EXPECT_STREQ(l.capacity, ("/" + std::to_string(a->GetHouseValues()->capacity)).c_str());
  EXPECT_TRUE(l.bars[1].shown || l.bars[0].shown);
  EXPECT_STREQ(l.price, std::to_string(a->GetGemsToFillBelief()).c_str());
  EXPECT_FALSE(l.showSigns);
  // The unlock shows only after another Layout, which is what writes showSigns.
  testsupport::Unlock("PlusMinusInfo");
  GemBoostOffer::Layout();
  EXPECT_TRUE(l.showSigns);
}

}  // namespace
