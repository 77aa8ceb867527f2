// World actions of taps: an abode's spare residents and their price, the tree-tap timing, mined
// gems, the totem and swamp placement (delayed taps only, paid, the swamp record taken first), the
// settlement and statue conversions (only when paid), beautify (its price, its work and its
// effect), and what another player's events hand in, held to what a local use makes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>

#include "frame/boot_data.h"
#include "frame/game_clock.h"
#include "frame/cursor_kind.h"
#include "level/level_start.h"
#include "multiplayer/world_neighbours.h"
#include "frame/svc_world_input.h"
#include "gui/gui_neighbours.h"
#include "hud/gem_boost.h"
#include "input/input_system.h"
#include "input/camera.h"
#include "population/follower_agent.h"
#include "settlements/fire.h"
#include "settlements/god_finger.h"
#include "settlements/plots.h"
#include "settlements/temple.h"
#include "settlements/treasure.h"
#include "settlements/tree_rock.h"
#include "support/test_land.h"
#include "terrain/data_chunk.h"
#include "terrain/dynamic_water.h"
#include "world_actions_fixture.h"

namespace {

using testsupport::ActionWorld;
using testsupport::kFocus;
using testsupport::kGroundZ;
using testsupport::ScreenPoint;

// What the tests expect a placement to take: 10000 belief drops to 9850 for the totem and to 4000
// for the swamp. A wallet of 100 can pay for neither.
constexpr float kTotemPrice = 150.0f;
constexpr float kSwampPrice = 6000.0f;

// Taps reach the actions by two ways: tap() goes through HandleWorldClick, the immediate one, and
// OnWorldTap is the delayed one. The result tells whether the tap was used up, not whether
// something happened, so the tests check belief and pool counts as well.
class Taps : public ActionWorld {
 protected:
  bool tap(ScreenPoint p) {
    UpdateSpatialPartition();  // what was placed since is found once the partition takes it in
    return HandleWorldClick(p.x, p.y);
  }
  // A complete abode of rank 1 under the screen's middle with that many residents.
  Abode* builtAbode(int32_t residents) {
    // The caller must Release the abode and Free it to its pool; a test that loops would otherwise
    // leave it standing under the next case's tap.
    Abode* a = homes->found(kFocus + 0.5f, kFocus + 0.5f, 1, residents);
    testsupport::AbodeWorld::complete(a);
    return a;
  }
  float belief() const { return static_cast<float>(GetBelief()); }
};

// The score is negative because it is a price: 100 - 30 leaves 70, while 10 cannot pay and stays.
// In both cases the tap is used up and the price floats up, with the colour and the sound telling
// paid from refused. Only a paid tap turns the spare resident into a follower.
TEST_F(Taps, AnAbodesSpareResidentsCostItsSprogScoreAndAShortWalletIsRefusedAloud) {
  homes->house(1).sprogBeliefScore = -30.0f;
  struct Case {
    int32_t wallet;
    bool paid;
  };
  for (const Case& c : {Case{100, true}, Case{10, false}}) {
    setBelief(c.wallet);
    // Both cases run in one test, so the sounds counted for the first must be cleared before the
    // second.
    sound_ = {};
    Abode* a = builtAbode(4);  // rank 1 keeps 3: one is spare
    ASSERT_EQ(a->GetSpareResidents(), 1);
    const int followersBefore = G->followers.activeCount;
    EXPECT_TRUE(tap(over(a->X(), a->Y(), kGroundZ + 1.0f)));
    const std::vector<double> number = world().fakes().lastArgs("SpawnFloatingNumber");
    // Stops the test before the list is indexed, which would go out of bounds if no number had
    // been spawned.
    ASSERT_EQ(number.size(), 6u);
    EXPECT_EQ(number[4], -30.0) << "the price floats over the abode";
    EXPECT_FLOAT_EQ(static_cast<float>(number[2]), kGroundZ + 2.0f);
    if (c.paid) {
      EXPECT_EQ(belief(), 70.0f);
      EXPECT_EQ(number[5], COLOUR_HOUSE_BOOST);
      EXPECT_EQ(a->Residents(), 3);
      EXPECT_EQ(G->followers.activeCount, followersBefore + 1);
      EXPECT_EQ(eventCount(SOUND_HOUSE_SPROG), 1);
      EXPECT_EQ(eventCount(SOUND_HOUSE_BOOST_REFUSED), 0);
    } else {
      EXPECT_EQ(belief(), 10.0f) << "nothing is taken";
      EXPECT_EQ(number[5], COLOUR_HOUSE_BOOST_REFUSED);
      EXPECT_EQ(a->Residents(), 4);
      EXPECT_EQ(G->followers.activeCount, followersBefore);
      EXPECT_EQ(eventCount(SOUND_HOUSE_BOOST_REFUSED), 1);
      EXPECT_EQ(eventCount(SOUND_HOUSE_SPROG), 0);
    }
    a->Release();
    G->abodes.Free(a);
  }
}

// The abode qualifies for both actions: it has 40 belief to collect and a spare resident the
// wallet could pay for. Collecting comes first and ends the tap, so belief goes from 100 to 140
// and the resident stays.
TEST_F(Taps, AnAbodeStandingAloneWithBeliefEnoughIsCollectedRatherThanEmptied) {
  homes->house(1).sprogBeliefScore = -30.0f;
  setBelief(100);
  Abode* a = builtAbode(4);  // one spare resident
  ASSERT_LT(a->m_settlement, 0);
  a->building.m_belief = 40.0f;  // the row's least to collect is 10
  EXPECT_TRUE(tap(over(a->X(), a->Y(), kGroundZ + 1.0f)));
  EXPECT_EQ(belief(), 140.0f) << "collected, and no price taken";
  EXPECT_EQ(a->building.m_belief, 0.0f);
  EXPECT_EQ(a->Residents(), 4) << "nobody sent out";
  EXPECT_EQ(eventCount(SOUND_HOUSE_SPROG), 0);
  a->Release();
  G->abodes.Free(a);
}

// A miss soon after a tree tap refreshes the tree-tap time as a hit would, so the window runs from
// the latest tap rather than from the last hit. The limit lies between the 0.3 s that still counts
// and the 0.6 s that does not.
TEST_F(Taps, AMissJustAfterATreeTapKeepsTheTreeTapTiming) {
  gBootTables.mapObjectValues[0] = MapObjectValueRow{0, 1, 1, 0.8f, 0.8f, 1.5f, 0};
  TreeRock* tree = CreateTreeRock(0, kFocus + 0.5f, kFocus + 0.5f, kGroundZ, 0.0f, 4);
  ASSERT_NE(tree, nullptr);
  EXPECT_TRUE(tap(over(tree->x, tree->y, kGroundZ + 1.0f)));
  const float first = GetGameTime();
  EXPECT_EQ(G->lastTreeTapTime, first);
  EXPECT_EQ(tree->tapsLeft, 3);
  // Eight units from the tree on both axes, so these taps meet only land and return false even
  // when they refresh the time.
  const ScreenPoint land = over(kFocus + 8.0f, kFocus + 8.0f);
  world().advance(300);
  EXPECT_FALSE(tap(land));
  EXPECT_EQ(G->lastTreeTapTime, GetGameTime()) << "0.3 s later a miss counts as another tree tap";
  world().advance(600);
  const float kept = G->lastTreeTapTime;
  EXPECT_FALSE(tap(land));
  EXPECT_EQ(G->lastTreeTapTime, kept) << "0.6 s later it is only a miss";
  world().advance(100);
  EXPECT_FALSE(tap(land));
  EXPECT_EQ(G->lastTreeTapTime, kept) << "and the tree is forgotten";
}

TEST_F(Taps, AMinedGemTapGainsOneGemAndCollectsTheGem) {
  WorldGem& gem = GetWorldGems()[7];
  gem.x = gem.y = kFocus + 1.0f;
  gem.z = kGroundZ + 0.25f;
  // Starts from a value other than 0 so that the reset by the tap can be seen.
  gem.timer = 9;
  gem.state = WORLD_GEM_PLACED;
  const int64_t gems = GetGems();
  EXPECT_TRUE(tap(over(gem.x, gem.y, gem.z)));
  EXPECT_EQ(GetGems(), gems + 1);
  EXPECT_EQ(gem.state, 2);
  EXPECT_TRUE(gem.timer == 0);
}

// The chest lies 0.6 below the land, two steps of 0.3, and a tap finds it only once the land has
// been lowered that far. The same screen point serves throughout, because the camera does not
// move.
TEST_F(Taps, ABuriedChestOpensOnATapOnlyOnceTheLandIsDownToItAndOnlyOnce) {
  world().fakes().answer("IsInInfluence", 1);
  Treasure* chest = G->treasure.Allocate();
  chest->Init(kFocus + 0.5f, kFocus + 0.5f, 0.0f, 2.0f, 0.0f, 1);  // two steps (0.6) under the land
  const ScreenPoint p = over(chest->x, chest->y, chest->z + 0.2f);
  EXPECT_FALSE(tap(p)) << "the land still lies over it";
  EXPECT_EQ(chest->state, TREASURE_BURIED);
  // Lowers a 9 by 9 patch from 508 to 516, which takes in the chest at 512.5, by exactly the two
  // steps that covered it.
  testsupport::FillLand(508, 508, 9, 9, testsupport::kGround - 2);
  EXPECT_TRUE(tap(p));
  EXPECT_EQ(chest->state, TREASURE_OPENING);
  EXPECT_EQ(eventCount(SOUND_TREASURE_OPEN), 1);
  // Moves the opening on by half a second, so that a tap which restarted it would show as a timer
  // back at 0 or a second opening sound.
  UpdateTreasure(0.5f);
  EXPECT_FALSE(tap(p)) << "an opening chest is passed by";
  EXPECT_EQ(chest->openTimer, 0.5f) << "its opening goes on";
  EXPECT_EQ(eventCount(SOUND_TREASURE_OPEN), 1);
  chest->Release();
  G->treasure.Free(chest);
}

// The immediate tap leaves belief, selection and swamp pool alone, so the power is still there for
// the delayed tap. That one places and pays but returns false too, which is why the result alone
// does not show a placement.
TEST_F(Taps, TheTotemAndTheSwampActOnlyOnTheDelayedTap) {
  setBelief(10000);
  const ScreenPoint p = over(kFocus + 3.0f, kFocus - 2.0f);
  G->selectedGodPower = GOD_POWER_TOTEM;
  EXPECT_FALSE(tap(p));
  EXPECT_EQ(belief(), 10000.0f);
  EXPECT_EQ(G->selectedGodPower, GOD_POWER_TOTEM);
  EXPECT_FALSE(OnWorldTap(p.x, p.y));
  EXPECT_EQ(belief(), 10000.0f - kTotemPrice) << "placed and paid";
  EXPECT_EQ(G->selectedGodPower, 0) << "a left tap goes back to sculpting";

  setBelief(10000);
  G->selectedGodPower = GOD_POWER_SWAMP;
  EXPECT_FALSE(tap(p));
  EXPECT_EQ(G->swamps.activeCount, 0);
  EXPECT_EQ(belief(), 10000.0f);
  OnWorldTap(p.x, p.y);
  EXPECT_EQ(G->swamps.activeCount, 1);
  EXPECT_EQ(belief(), 10000.0f - kSwampPrice);
  EXPECT_EQ(G->selectedGodPower, 0);
}

// The swamp takes its pool record before it asks for payment. A refusal must therefore give the
// record back, and a full pool must stop the placement before any belief is taken.
TEST_F(Taps, ARefusedPaymentDropsThePowerAndAFullSwampPoolCostsNothing) {
  const ScreenPoint p = over(kFocus + 3.0f, kFocus - 2.0f);
  for (int32_t power : {GOD_POWER_TOTEM, GOD_POWER_SWAMP}) {
    setBelief(100);
    G->selectedGodPower = power;
    // A right click keeps the power after a paid placement, so a dropped power can only mean refusal.
    OnWorldRightClick(p.x, p.y);
    EXPECT_EQ(G->selectedGodPower, 0) << power;
    EXPECT_EQ(belief(), 100.0f) << power;
  }
  EXPECT_EQ(G->swamps.activeCount, 0) << "the refused swamp's record went back";

  setBelief(10000);
  // Takes records until Allocate returns null, which leaves the pool full.
  while (G->swamps.Allocate()) {
  }
  G->selectedGodPower = GOD_POWER_SWAMP;
  OnWorldTap(p.x, p.y);
  EXPECT_EQ(belief(), 10000.0f) << "no record, no charge";
  EXPECT_EQ(G->swamps.activeCount, SWAMP_POOL_SIZE);
}

// A refused conversion keeps the power selected, unlike a refused totem or swamp, and leaves the
// abode standing. A paid one starts a temple at the abode's place while the abode collapses. Only
// settlements raise the price step; a statue leaves it at 0. The tap hits the abode, so it is used
// up either way.
TEST_F(Taps, AConversionHappensAndCountsASettlementOnlyWhenPaid) {
  struct Case {
    int32_t power;
    int32_t wallet;
    int32_t templeKind;  // -1: nothing is converted
  };
  for (const Case& c : {Case{GOD_POWER_PLACE_SETTLEMENT, 100, -1}, Case{GOD_POWER_PLACE_SETTLEMENT, 5000, TEMPLE_SETTLEMENT},
                        Case{GOD_POWER_STATUE_OF_FERTILITY, 100, -1},
                        Case{GOD_POWER_STATUE_OF_FERTILITY, 5000, TEMPLE_FERTILITY}}) {
    // A settlement bought in an earlier case raises the step, which must not carry over into this
    // one.
    ResetPowerPriceStep();
    setBelief(c.wallet);
    G->selectedGodPower = c.power;
    Abode* a = builtAbode(0);
    EXPECT_TRUE(tap(over(a->X(), a->Y(), kGroundZ + 1.0f)));
    const bool converted = c.templeKind >= 0;
    EXPECT_EQ(G->temples.activeCount, converted ? 1 : 0) << c.power << " " << c.wallet;
    EXPECT_EQ(a->State() == ABODE_COLLAPSING, converted);
    EXPECT_EQ(GetPowerPriceStep(), converted && c.power == GOD_POWER_PLACE_SETTLEMENT ? 1 : 0);
    EXPECT_EQ(G->selectedGodPower, converted ? 0 : c.power);
    if (converted && G->temples.First()) {
      Temple* t = G->temples.First();
      EXPECT_EQ(t->Kind(), c.templeKind);
      EXPECT_EQ(t->State(), TEMPLE_BUILDING);
      EXPECT_FLOAT_EQ(t->X(), a->X());
      EXPECT_LT(belief(), static_cast<float>(c.wallet));
      t->Release();
      G->temples.Free(t);
    } else {
      EXPECT_EQ(belief(), static_cast<float>(c.wallet));
    }
    a->Release();
    G->abodes.Free(a);
  }
}

// Even a paid conversion of a plot returns false, unlike one of an abode, so the temple count is
// what shows it. Payment decides whether the plot is replaced by the temple or stays, and so which
// of the two is left to clean up.
TEST_F(Taps, APlotBecomesATempleOnlyWhenPaid) {
  for (int32_t wallet : {100, 5000}) {
    setBelief(wallet);
    ResetPowerPriceStep();
    G->selectedGodPower = GOD_POWER_PLACE_SETTLEMENT;
    Plot* p = G->plots.Allocate();
    p->x = p->y = kFocus - 2.0f;
    p->size = p->prevSize = 4;
    // The plot has to be known in two places: the cell map, which PlotAtCell reads, and the
    // spatial partition. Size 4 from 510 covers cells 510 to 513, with its centre at 512.
    p->RegisterCells();
    p->entry.Init(p, PARTITION_PLOT, kFocus, kFocus, 2.0f);
    EXPECT_FALSE(tap(over(kFocus + 0.5f, kFocus + 0.5f)));
    const bool paid = wallet == 5000;
    EXPECT_EQ(G->temples.activeCount, paid ? 1 : 0);
    EXPECT_EQ(G->plots.activeCount, paid ? 0 : 1) << "the plot goes only when the temple comes";
    EXPECT_EQ(GetPowerPriceStep(), paid ? 1 : 0);
    if (paid && G->temples.First()) {
      EXPECT_EQ(PlotAtCell(static_cast<int32_t>(kFocus), static_cast<int32_t>(kFocus)), nullptr);
      Temple* t = G->temples.First();
      t->Release();
      G->temples.Free(t);
    } else if (!paid) {
      // The partition entry and the cells refer to the plot, so both are withdrawn before its
      // record returns to the pool.
      p->RemoveEntry();
      p->UnregisterCells();
      G->plots.Free(p);
    }
  }
}

// A follower uses up the right click, while an abode opens its offer and lets the click go on, so
// the pending kind has to be checked apart from the result. With InfoScreenAvailable at 0 the same
// click on the follower is no longer used up.
TEST_F(Taps, ARightClickOpensTheOffersOfWhatItHitsOnlyWhileInfoScreensAreAvailable) {
  FollowerAgent* f = follower(kFocus + 4.0f, kFocus + 4.0f);
  Abode* a = builtAbode(0);
  const ScreenPoint onFollower = over(f->body.position[0], f->body.position[1], kGroundZ + 0.3f);
  const ScreenPoint onAbode = over(a->X(), a->Y(), kGroundZ + 1.0f);
  const ScreenPoint onLand = over(kFocus - 6.0f, kFocus - 6.0f);
  UpdateSpatialPartition();
  EXPECT_TRUE(OnWorldRightClick(onFollower.x, onFollower.y));
  EXPECT_FALSE(OnWorldRightClick(onAbode.x, onAbode.y)) << "the abode's offer opens but the click goes on";
  EXPECT_EQ(GemBoostOffer::State().pendingKind, PICK_ABODE);
  EXPECT_FALSE(OnWorldRightClick(onLand.x, onLand.y));
  InfoScreenAvailable = 0.0f;
  EXPECT_FALSE(OnWorldRightClick(onFollower.x, onFollower.y));
  a->Release();
  G->abodes.Free(a);
}

// Going back before any power was used must set no camera target. Setting a power point only
// remembers it; the later call is what sends the camera there.
TEST_F(Taps, TheLastPowerPositionIsWhereTheCameraGoesBackTo) {
  GoToLastPowerPosition();
  EXPECT_FALSE(HasCameraTarget()) << "no power was used yet";
  SetLastGodPowerPoint(300.0f, 400.0f);  // as a received power sets it
  FocusCameraOnLastEvent();              // the key that returns to the last event
  EXPECT_TRUE(HasCameraTarget());
  EXPECT_EQ(GetWorldActionState().lastPowerPosition[0], 300.0f);
  EXPECT_EQ(GetWorldActionState().lastPowerPosition[1], 400.0f);
}

// ---- beautify -----------------------------------------------------------------------------------------

class Beautify : public ActionWorld {
 protected:
  void SetUp() override {
    ActionWorld::SetUp();
    // Must come after the base SetUp, which sets the selected power back to 0.
    G->selectedGodPower = GOD_POWER_BEAUTIFY;
  }
  // Layer 1 holds beauty, 1.0 for a full cell, so the 5 by 5 cells around the centre add up to 25
  // when finished.
  static float beautyAround(int32_t cx, int32_t cy) { return DataChunkSumRect(1, cx - 2, cy - 2, 5, 5); }
};

// The price counts only cells above water that are not yet at full beauty: 25 - 10 = 15 for the
// partly done land. A stroke that costs nothing still succeeds and captures the drag.
TEST_F(Beautify, TheStrokeCostsOneBeliefACellStillToBeautifyAboveWater) {
  constexpr int32_t cx = 520, cy = 515;
  struct Case {
    const char* name;
    int32_t preBeautified;  // cells of the 5 x 5 already at full beauty
    bool underWater;
    int32_t price;
  };
  for (const Case& c : {Case{"plain land", 0, false, 25}, Case{"partly done", 10, false, 15},
                        Case{"fully done", 25, false, 0}, Case{"all under water", 0, true, 0}}) {
    setBelief(1000);
    DataChunkFillRect(1, cx - 2, cy - 2, 5, 5, 0.0f);
    for (int32_t k = 0; k < c.preBeautified; ++k) DataChunkSet(1, cx - 2 + k % 5, cy - 2 + k / 5, 1.0f);
    testsupport::FillLand(cx - 4, cy - 4, 9, 9, c.underWater ? 19 : testsupport::kGround);
    // The point is projected at the height of the land just filled, 19 steps of 0.3 or 5.7 under
    // water, so that the screen position falls on the intended cell.
    const ScreenPoint p = over(cx + 0.5f, cy + 0.5f, c.underWater ? 19 * 0.3f : kGroundZ);
    EXPECT_TRUE(OnWorldDragBegin(p.x, p.y, 0)) << c.name;
    EXPECT_EQ(GetBelief(), 1000 - c.price) << c.name;
    EXPECT_EQ(beautyAround(cx, cy), c.underWater ? 0.0f : 25.0f) << c.name << ": beauty only above water";
    EXPECT_TRUE(GetWorldActionState().dragCaptured);
    // Ends the drag so that the next case begins its own stroke.
    OnWorldDragEnd(p.x, p.y, 0);
  }
}

// One belief short of the 25 that the stroke costs. It is all or nothing: no cell is beautified
// for the 24, the blight stays, and neither the visual effect nor the sound starts.
TEST_F(Beautify, AShortWalletDoesNothing) {
  setBelief(24);
  DataChunkSet(2, kFocus, kFocus, 1.0f);
  const ScreenPoint p = over(kFocus + 0.5f, kFocus + 0.5f);
  EXPECT_FALSE(BeautifyAtScreen(p.x, p.y));
  EXPECT_EQ(GetBelief(), 24);
  EXPECT_EQ(beautyAround(kFocus, kFocus), 0.0f);
  EXPECT_EQ(DataChunkGet(2, kFocus, kFocus), 1.0f) << "the blight stays";
  EXPECT_EQ(GetWorldActionState().beautifyVfx, -1);
  EXPECT_EQ(GetWorldActionState().beautifySound, nullptr);
}

// Fires go out for both sides and for the abode, but only the own follower gets its life back. The
// drowning one is passed over and keeps its burn node, so three leave the fire grid: own, rival
// and house.
TEST_F(Beautify, ItClearsBlightAndPutsOutFiresButOnlyTheOwnBurningRecover) {
  // Fills 6 by 6 cells, one more each way than the 5 by 5 rectangle applied, so that cell (505,
  // 505) shows whether the clearing stops at the edge.
  for (int32_t layer : {2, 3}) DataChunkFillRect(layer, 500, 500, 6, 6, 1.0f);
  world().fakes().answer("RemoveFromFireGrid", 0);  // a grid of its own is not needed to see who leaves it
  static BurnNode node{};
  // All within the reach of the rectangle's stroke around its corner (500, 500).
  FollowerAgent* own = follower(502.0f, 502.0f, 0);
  FollowerAgent* rival = follower(501.0f, 502.0f, 1);
  FollowerAgent* drowning = follower(502.0f, 501.0f, 0);
  for (FollowerAgent* a : {own, rival, drowning}) {
    a->life = 10.0f;
    a->body.burnNode = &node;
  }
  drowning->body.action = ACTION_DROWN;
  Abode* house = homes->found(501.0f, 501.0f, 1);
  house->m_burnNode = &node;
  UpdateSpatialPartition();
  ApplyBeautify(500, 500, 5, 5);
  EXPECT_EQ(DataChunkSumRect(2, 500, 500, 5, 5), 0.0f);
  EXPECT_EQ(DataChunkSumRect(3, 500, 500, 5, 5), 0.0f);
  EXPECT_EQ(DataChunkGet(2, 505, 505), 1.0f) << "outside the rectangle";
  EXPECT_EQ(DataChunkSumRect(1, 500, 500, 5, 5), 25.0f);
  EXPECT_EQ(own->body.burnNode, nullptr);
  EXPECT_EQ(own->life, InitialLife);
  EXPECT_EQ(rival->body.burnNode, nullptr) << "the rival's fire goes out too";
  EXPECT_EQ(rival->life, 10.0f) << "but its life is the other machine's";
  EXPECT_EQ(drowning->body.burnNode, &node);
  EXPECT_EQ(house->m_burnNode, nullptr);
  EXPECT_EQ(calls("RemoveFromFireGrid"), 3);
  house->Release();
  G->abodes.Free(house);
}

// Each stroke marks its frame, and UpdateBeautifyEffect uses that mark up. The first update finds
// it and keeps the effect running; the second finds no new stroke, ends the effect and plays the
// stop sound. The update therefore has to run once a frame.
TEST_F(Beautify, TheEffectRunsWhileStrokesComeAndStopsAFrameAfterTheLast) {
  setBelief(1000);
  const ScreenPoint p = over(kFocus + 0.5f, kFocus + 0.5f);
  ASSERT_TRUE(BeautifyAtScreen(p.x, p.y));
  ASSERT_NE(GetWorldActionState().beautifySound, nullptr);
  EXPECT_EQ(eventCount(SOUND_BEAUTIFY_START), 1);
  EXPECT_TRUE(IsBeautifyStrokeActive());
  UpdateBeautifyEffect();
  EXPECT_TRUE(IsBeautifyStrokeActive()) << "this frame had a stroke";
  UpdateBeautifyEffect();
  EXPECT_FALSE(IsBeautifyStrokeActive());
  EXPECT_EQ(eventCount(SOUND_BEAUTIFY_STOP), 1);
}

// ---- the finger of god ------------------------------------------------------------------------------

// Chosen on the power bar, the finger is the cursor: it goes to the land under the pointer, moves
// with it, and a press there brings it down on what stands at that point.
class FingerOfGod : public ActionWorld {};

TEST_F(FingerOfGod, ChosenOnTheBarItFollowsThePointerAndStrikesWhereItPoints) {
  GainBeliefWhole(5000, TRT_NONE);
  ResetTransactionChain();
  DisplayedBelief = 5000;
  GodFinger::Init();
  SelectGodPower(GOD_POWER_FINGER_OF_GOD);
  ASSERT_EQ(G->selectedGodPower, GOD_POWER_FINGER_OF_GOD);
  ASSERT_EQ(GetCursorKind(), CURSOR_GOD_FINGER);
  const auto pointAt = [](ScreenPoint p) {
    // MoveToScreen takes one packed number with x in the low 16 bits and y in the high 16: (700,
    // 360) becomes 360 * 65536 + 700 = 23593660. The cast to 16 bits keeps x from spilling into
    // y's half.
    GodFinger::MoveToScreen(static_cast<int32_t>(static_cast<uint16_t>(std::lround(p.x)) |
                                                 static_cast<uint32_t>(std::lround(p.y)) << 16));
  };
  for (const float dx : {-6.0f, 4.0f}) {
    pointAt(over(kFocus + dx, kFocus + 2.0f));
    EXPECT_NEAR(gGodFinger.shadowMatrix[9], kFocus + dx, 0.1f) << "the finger's shadow under the pointer";
    EXPECT_NEAR(gGodFinger.shadowMatrix[10], kFocus + 2.0f, 0.1f);
  }
  // Stands where the pointer was left by the last round of the loop, at 4 units across and 2 up
  // from the middle.
  FollowerAgent* struck = follower(kFocus + 4.0f, kFocus + 2.0f);
  ASSERT_NE(struck, nullptr);
  UpdateSpatialPartition();
  InputSystem::Init(0xFF, false, true);
  gInputSystem.mouseController.mouse.buttonState[0] = POINTER_HELD;
  // The finger comes down over several frames. The limit of 10 frames, a third of a second, ends
  // the loop if it never reaches the ground, and the check after it then fails.
  for (int frame = 0; frame < 10 && gGodFinger.state != GOD_FINGER_DOWN; ++frame) UpdateGodPowerTimers(1.0f / 30);
  EXPECT_EQ(gGodFinger.state, GOD_FINGER_DOWN) << "pressed down to the ground";
  gInputSystem.mouseController.mouse.buttonState[0] = POINTER_UP;
}

// ---- what another player's events hand in ------------------------------------------------------------

class PeerEvents : public ActionWorld {};

// The rectangle is clipped to the map first and only then cut to 6 a side. From -3 with width 8 it
// covers -3 to 4, which leaves 0 to 4 and 25 cells; cutting first would leave only 9. At 1020 four
// columns and rows remain, so 16. A negative size or a start beyond the map gives nothing.
TEST_F(PeerEvents, ABeautifyRectangleIsHeldToTheMapAndToOneStrokesSize) {
  setBelief(500);
  struct Case {
    int32_t x0, y0, w, h;
    float beautified;  // cells of the rectangle clipped to 0..1023 and to 6 a side
  };
  for (const Case& c : {Case{-50, -50, 5000, 5000, 36.0f}, Case{-3, -3, 8, 8, 25.0f}, Case{1020, 1020, 6, 6, 16.0f},
                        Case{0, 0, -5, 4, 0.0f}, Case{2000, 10, 5, 5, 0.0f}}) {
    DataChunkFillRect(1, 0, 0, 16, 16, 0.0f);
    DataChunkFillRect(1, 1008, 1008, 16, 16, 0.0f);
    ApplyBeautify(c.x0, c.y0, c.w, c.h);
    // The two corner windows hold the cells that these rectangles may reach after clipping, so
    // their sum counts what was beautified.
    const float near = DataChunkSumRect(1, 0, 0, 16, 16), far = DataChunkSumRect(1, 1008, 1008, 16, 16);
    EXPECT_EQ(near + far, c.beautified) << c.x0 << "," << c.y0 << " " << c.w << "x" << c.h;
  }
  EXPECT_EQ(GetBelief(), 500) << "received beautify is never paid for";
}

// Both coordinates must be numbers on the map, and the third argument must be finite as well. A
// refused call adds no source; an accepted one replaces the source before it, so the count stays
// at 1.
TEST_F(PeerEvents, AWaterSourceOffTheMapOrNotANumberIsRefused) {
  ClearWaterSources();
  int applied = 0;
  testsupport::InjectBadFields({{"x", 10}, {"y", 20}}, [&](const std::map<std::string, double>& e,
                                                          const testsupport::BadField& bad) {
    ++applied;
    SetDebugWaterSource(static_cast<float>(e.at("x")), static_cast<float>(e.at("y")), 1.0f);
    EXPECT_EQ(WaterSourceCount(), 0) << bad.field << "=" << bad.value;
  });
  // Makes sure the bad values were really tried: with no calls, the checks inside the callback
  // would pass unseen.
  EXPECT_EQ(applied, 4);
  SetDebugWaterSource(2000.0f, 3.0f, 1.0f);
  SetDebugWaterSource(5.0f, 3.0f, std::numeric_limits<float>::infinity());
  EXPECT_EQ(WaterSourceCount(), 0);
  SetDebugWaterSource(10.5f, 20.5f, 1.0f);
  ASSERT_EQ(WaterSourceCount(), 1);
  SetDebugWaterSource(40.0f, 50.0f, 2.0f);
  ASSERT_EQ(WaterSourceCount(), 1) << "there is only ever one source: it moves";
  EXPECT_EQ(GetWaterSource(0)->x, 40);
  EXPECT_EQ(GetWaterSource(0)->y, 50);
}

// Too large and not a number are handled differently: the finite 1e9 speed and scale are cut down
// to the local limits and the throw goes ahead, while NaN or infinity in the velocity or the scale
// refuses it. The limit on speed covers x and y together, hence the hypotenuse.
TEST_F(PeerEvents, AThrowIsHeldToWhatALocalThrowMakesAndNonNumbersAreRefused) {
  setBelief(500);
  FollowerAgent* a = follower(kFocus, kFocus);
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float v[3];
    float scale;
    bool thrown;
  };
  for (const Case& c : {Case{{1e9f, 0, 5}, 1e9f, true}, Case{{nan, 0, 5}, 2, false}, Case{{0, 0, 5}, nan, false},
                        Case{{inf, 0, 5}, 2, false}, Case{{0, -inf, 5}, 2, false}, Case{{3, 4, 5}, inf, false}}) {
    // ClampThrow changes its arguments in place, so it works on copies and Launch gets the limited
    // values.
    float v[3] = {c.v[0], c.v[1], c.v[2]};
    float scale = c.scale;
    const bool accepted = ClampThrow(v, &scale);
    EXPECT_EQ(accepted, c.thrown) << c.v[0] << " " << c.v[1] << " " << c.scale;
    if (!accepted) continue;
    EXPECT_LE(std::hypot(v[0], v[1]), kMaxThrowSpeed * 1.0001f);
    EXPECT_LE(scale, ChampionDamageMultiplier);
    EXPECT_TRUE(a->Launch(v[0], v[1], v[2], scale));
    EXPECT_TRUE(std::isfinite(a->body.velocity[0]));
  }
  EXPECT_EQ(GetBelief(), 500);
}

// The kind is checked before anything is placed. An accepted settlement belongs to the sender's
// side, here 1, and leaves the local wallet at 100. A position that is not a number is refused
// even for a valid kind, so the count stays at 1.
TEST_F(PeerEvents, AStatueOfAKindNoPowerPlacesIsIgnored) {
  // The braces turn the named kinds into int32_t, since the list needs one common type for the
  // loop.
  for (int32_t kind : {int32_t{TEMPLE_STORY}, int32_t{TEMPLE_VS_FRIEND}, 15, 16, -1}) {
    PlaceSpeedStatue(kind, kFocus, kFocus, 1, 0.0f, 4);
    EXPECT_EQ(G->temples.activeCount, 0) << kind;
  }
  setBelief(100);
  PlaceSpeedStatue(TEMPLE_SETTLEMENT, kFocus, kFocus, 1, 0.0f, 4);
  ASSERT_EQ(G->temples.activeCount, 1);
  EXPECT_EQ(G->temples.First()->building.m_Allegiance, 1) << "the sender's settlement";
  EXPECT_EQ(GetBelief(), 100) << "the sender paid for it";
  PlaceSpeedStatue(TEMPLE_SPEED, std::numeric_limits<float>::quiet_NaN(), kFocus, 1, 0.0f, 4);
  EXPECT_EQ(G->temples.activeCount, 1);
  Temple* t = G->temples.First();
  t->Release();
  G->temples.Free(t);
}

}  // namespace
