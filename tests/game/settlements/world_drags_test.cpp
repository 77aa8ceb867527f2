// World actions of drags and holds: the finger's fling (quick, in influence, free), the meteor
// swipe (its speed, its direction, paid before it flies, no record no charge), and plot moving
// (a cell at a time, held at a blocked side, let go when pulled before it lifts).
#include <gtest/gtest.h>

#include <cmath>

#include "frame/game_clock.h"
#include "population/follower.h"
#include "level/level_content.h"
#include "settlements/plot_overlay.h"
#include "settlements/plots.h"
#include "settlements/unlocks.h"
#include "world_actions_fixture.h"

namespace {

using testsupport::ActionWorld;
using testsupport::kFocus;
using testsupport::kGroundZ;
using testsupport::kScreenH;
using testsupport::kScreenW;
using testsupport::ScreenPoint;

// ---- the finger's fling ------------------------------------------------------------------------------

class Fling : public ActionWorld {
 protected:
  // The balance of 500 is there to be compared afterwards: if a fling took any belief, the check
  // after each case would see it.
  void SetUp() override {
    ActionWorld::SetUp();
    G->selectedGodPower = GOD_POWER_FINGER_OF_GOD;
    setBelief(500);
  }
};

// Each case after the first changes a single condition: the time held (200 ms is quick enough, 450
// ms is not) or whether the release point is in influence. All three drag over the same path.
TEST_F(Fling, AQuickReleaseInInfluenceThrowsTheFollowerForNothing) {
  struct Case {
    const char* name;
    double heldMs;
    bool releaseInInfluence;
    bool flung;
  };
  for (const Case& c : {Case{"quick", 200, true, true}, Case{"too slow", 450, true, false},
                        Case{"released outside influence", 200, false, false}}) {
    FollowerAgent* f = follower(kFocus + 0.2f, kFocus + 0.2f);
    // The drag is 2 units by 1 on the land, so at ten times its length the throw is expected at 20
    // by 10.
    const ScreenPoint from = over(kFocus, kFocus), to = over(kFocus + 2.0f, kFocus + 1.0f);
    G->objectOfInterestFlags = 0;
    // The influence reaches x < 513: the start is inside it, the release point of the third case not.
    world().fakes().answerWith("IsInInfluence", [&c](const std::vector<double>& a) {
      // The || binds tighter than the ?:, so this reads as (flag or x < 513) ? 1 : 0. With the
      // flag off, the start at x 512 is still inside and the release at 514 is outside.
      return c.releaseInInfluence || a[0] < 513 ? 1.0 : 0.0;
    });
    // The follower was added to the world just above, and the spatial partition has to take it in
    // before a drag can find it.
    UpdateSpatialPartition();
    EXPECT_FALSE(OnWorldDragBegin(from.x, from.y, 0)) << c.name << ": a fling does not hold the drag";
    world().advance(c.heldMs);
    // The return value tells whether a follower was thrown, so a refused fling returns false here
    // just as its start did.
    EXPECT_EQ(OnWorldDragEnd(to.x, to.y, 0), c.flung) << c.name;
    EXPECT_EQ(f->body.action == ACTION_THROWN, c.flung) << c.name;
    if (c.flung) {
      EXPECT_NEAR(f->body.velocity[0], 20.0f, 0.5f) << "ten times the drag's length";
      EXPECT_NEAR(f->body.velocity[1], 10.0f, 0.5f);
      EXPECT_GE(f->body.velocity[2], 10.0f);
      EXPECT_LE(f->body.velocity[2], 15.0f);
      EXPECT_NEAR(GetWorldActionState().lastPowerPosition[0], kFocus + 2.0f, 0.05f);
    }
    EXPECT_EQ(GetBelief(), 500) << c.name << ": the fling is free";
    // The follower is taken out before the next case, so that each drag starts over just one of
    // them.
    f->Release();
    G->followers.Free(f);
  }
}

// ---- the meteor swipe -----------------------------------------------------------------------------

class MeteorSwipe : public ActionWorld {
 protected:
  void SetUp() override {
    ActionWorld::SetUp();
    G->selectedGodPower = GOD_POWER_METEOR_STRIKE;
  }
  // A swipe from the screen's middle by (dx, dy) pixels taking that long.
  void swipe(float dx, float dy, double ms) {
    const float x = kScreenW / 2, y = kScreenH / 2;
    // A failed ASSERT in a helper leaves only this helper, and the calling test goes on with its
    // own checks.
    ASSERT_TRUE(OnWorldDragBegin(x, y, 0));
    world().advance(ms);
    EXPECT_TRUE(OnWorldDragMove(x + dx / 2, y + dy / 2, 0));
    // The end returns false whether or not a meteor flew. Callers therefore judge a swipe by the
    // belief, the selected power and the meteor pool.
    EXPECT_FALSE(OnWorldDragEnd(x + dx, y + dy, 0));
  }
};

TEST_F(MeteorSwipe, AQuickerSwipeThrowsFaster) {
  // The argument is in seconds. The speed is three times a base of 12 plus a share of 24, and the
  // share is 5/9 at half a second: (12 + 13.33) x 3 = 76. At 0.05 s the share is full, (12 + 24) x
  // 3 = 108, and at 2 s it is nothing, 12 x 3 = 36.
  EXPECT_NEAR(MeteorSwipeSpeed(0.5f), (12.0f + 24.0f * 5.0f / 9.0f) * 3.0f, 1e-4f);
  EXPECT_NEAR(MeteorSwipeSpeed(0.5f), 76.0f, 1e-4f);
  EXPECT_EQ(MeteorSwipeSpeed(0.05f), 108.0f);
  EXPECT_EQ(MeteorSwipeSpeed(2.0f), 36.0f);
}

TEST_F(MeteorSwipe, ASwipeDownTheScreenIsPaidAndSpendsThePower) {
  setBelief(20000);
  // Half a second gives the 76 worked out in the speed test, which is what a flying record is
  // compared with below.
  swipe(0, 150, 500);
  EXPECT_EQ(GetBelief(), 10000);
  EXPECT_EQ(G->selectedGodPower, 0);
  // What flies is the meteor's own business; a record that did not fly is back in the pool.
  for (Meteor* m = Meteors.First(); m; m = Meteors.Next(m)) EXPECT_NEAR(m->speed, 76.0f, 0.5f);
}

TEST_F(MeteorSwipe, ASwipeBeyondSixtyDegreesOrTooShortLaunchesNothingAndKeepsThePower) {
  setBelief(20000);
  struct Swipe {
    float dx, dy;  // pixels
  };
  // Up the screen, 68 degrees off straight down, and shorter than a hundredth of the screen.
  for (const Swipe& d : {Swipe{0, -150}, Swipe{150, 60}, Swipe{3, 3}}) {
    // Nothing is set up again between the swipes: a refused one keeps both belief and power, so
    // the next starts from the same state.
    swipe(d.dx, d.dy, 300);
    EXPECT_EQ(Meteors.activeCount, 0) << d.dx << "," << d.dy;
    EXPECT_EQ(G->selectedGodPower, GOD_POWER_METEOR_STRIKE);
    EXPECT_EQ(GetBelief(), 20000);
  }
}

TEST_F(MeteorSwipe, ALeaningSwipeWhoseMeteorWouldStartOffTheMapIsNotCharged) {
  struct Case {
    float focusY;
    bool flies;
  };
  // A 45-degree swipe starts its meteor some 28 units back along the view (up the map here).
  for (const Case& c : {Case{kFocus, true}, Case{12.0f, false}}) {
    SCOPED_TRACE(c.focusY);
    // With the view at y = 12, a start some 28 units back falls near y = -16, off the map. The
    // same swipe at the focus stays well inside. Both lean 45 degrees, within the sixty allowed,
    // so only the starting place decides.
    testsupport::LookDownAt(kFocus, c.focusY);
    setBelief(20000);
    // The case that flies spends the power and half the belief, so both are set anew for each
    // case.
    G->selectedGodPower = GOD_POWER_METEOR_STRIKE;
    swipe(150, 150, 500);
    EXPECT_EQ(Meteors.activeCount, c.flies ? 1 : 0);
    EXPECT_EQ(GetBelief(), c.flies ? 10000 : 20000);
    // Free hands back the record to go on with, so the loop has no step of its own. Emptying the
    // pool lets the next case count from zero.
    for (Meteor* m = Meteors.First(); m;) m = Meteors.Free(m);
  }
}

TEST_F(MeteorSwipe, UnpaidNothingFliesAndWithoutARecordNothingIsCharged) {
  // 500 is far below the price of 10000, so the launch fails on payment.
  setBelief(500);
  swipe(0, 150, 500);
  EXPECT_EQ(Meteors.activeCount, 0) << "the record is free again";
  EXPECT_EQ(GetBelief(), 500);
  EXPECT_EQ(G->selectedGodPower, 0) << "the power is spent on the attempt";

  setBelief(20000);
  G->selectedGodPower = GOD_POWER_METEOR_STRIKE;
  // Allocating until nothing comes back uses up the pool, so the swipe below has the belief it
  // needs but no record to fly.
  while (Meteors.Allocate()) {
  }
  swipe(0, 150, 500);
  EXPECT_EQ(GetBelief(), 20000);
  EXPECT_EQ(G->selectedGodPower, 0);
  for (Meteor* m = Meteors.First(); m;) m = Meteors.Free(m);
}

// ---- plot moving -------------------------------------------------------------------------------------

class PlotMoving : public ActionWorld {
 protected:
  void SetUp() override {
    ActionWorld::SetUp();
    testsupport::Unlock("PlotMoving");
    // Flat, free land around the plot: what the plots' grids make of it.
    for (int32_t y = 490; y < 540; y += 16)
      for (int32_t x = 490; x < 540; x += 16) MarkPlotGridDirty(x, y);
    // The marks above step by 16, half the width of a 32-unit grid cell, so no grid cell in the
    // range is missed. Both maps are brought up to date before the plot registers its cells, while
    // the land is still free.
    UpdateFlatLandBitmap();
    UpdateFreeSquareMap();
    // A corner at 510 and a size of 4 cover the cells 510 to 513 on both axes and put the centre
    // at 512, where the partition entry is placed.
    plot = G->plots.Allocate();
    plot->x = plot->y = 510.0f;
    plot->size = plot->prevSize = 4;
    plot->transition = 1.0f;
    plot->RegisterCells();
    plot->entry.Init(plot, PARTITION_PLOT, 512.0f, 512.0f, 2.0f);
    ClearPlotGridDirtyMask();
    UpdateSpatialPartition();
  }
  void TearDown() override {
    // The entry leaves the partition before the base fixture takes the world down.
    plot->RemoveEntry();
    ActionWorld::TearDown();
  }
  // Takes the plot by a drag starting over its centre; the anchor is the land there.
  void take() {
    const ScreenPoint p = over(512.0f, 512.0f);
    EXPECT_FALSE(OnWorldDragBegin(p.x, p.y, 0)) << "taking a plot does not hold the drag";
    ASSERT_EQ(GetPlotGrid().selectedPlot, plot);
    // The anchor is copied because the game shifts its own while a plot is pulled. Pulls are
    // measured from the place where the plot was taken, so they do not add up from one call to the
    // next.
    for (int i = 0; i < 3; ++i) anchor[i] = G->movingPlotAnchor[i];
  }
  bool pull(float dx, float dy) {
    const float q[3] = {anchor[0] + dx, anchor[1] + dy, anchor[2]};
    return MovePlotStep(q);
  }
  Plot* plot = nullptr;
  float anchor[3] = {};
};

TEST_F(PlotMoving, DraggedPastHalfACellWithAFreeSideItMovesACell) {
  struct Case {
    float dx, dy;
    float x, y;            // the plot's corner after the pull
    float offsetX, offsetY;
  };
  // A pull of 0.8 passes half a cell: the corner goes from 510 to 511 and the offset becomes 0.8 -
  // 1 = -0.2. The last case stays under a half on both axes, so the plot keeps its cell and the
  // offset is the pull itself.
  for (const Case& c : {Case{0.8f, 0, 511, 510, -0.2f, 0}, Case{-0.8f, 0, 509, 510, 0.2f, 0},
                        Case{0, 0.8f, 510, 511, 0, -0.2f}, Case{0, -0.8f, 510, 509, 0, 0.2f},
                        Case{0.3f, -0.4f, 510, 510, 0.3f, -0.4f}}) {
    // The cells are given up while x and y still name the old place, and taken again only after
    // the corner is back at 510. The partition entry has to follow by its own call.
    plot->UnregisterCells();
    plot->x = plot->y = 510.0f;
    plot->offsetX = plot->offsetY = 0.0f;
    plot->dragging = 0;
    plot->RegisterCells();
    plot->entry.Move(512.0f, 512.0f);
    UpdateSpatialPartition();
    take();
    // Setting the timer to the full wait lifts the plot at the next step without running the
    // clock.
    plot->holdTimer = timeToStartPlotDrag;
    EXPECT_TRUE(pull(0.0f, 0.0f)) << "the first step after the wait lifts the plot where the pointer is";
    EXPECT_TRUE(plot->dragging);
    // The marks are cleared after the lift, so a dirty grid cell found below can come only from
    // the pull itself.
    ClearPlotGridDirtyMask();
    EXPECT_TRUE(pull(c.dx, c.dy));
    EXPECT_EQ(plot->x, c.x) << c.dx << "," << c.dy;
    EXPECT_EQ(plot->y, c.y) << c.dx << "," << c.dy;
    EXPECT_NEAR(plot->offsetX, c.offsetX, 1e-4f);
    EXPECT_NEAR(plot->offsetY, c.offsetY, 1e-4f);
    EXPECT_TRUE(plot->locked) << "a moved plot is the player's";
    const auto x = static_cast<int32_t>(c.x), y = static_cast<int32_t>(c.y);
    EXPECT_EQ(PlotAtCell(x, y), plot);
    EXPECT_EQ(PlotAtCell(x + 3, y + 3), plot);
    const bool moved = c.x != 510 || c.y != 510;
    if (moved) {
      // This looks at a cell on the side the plot has left: 510 after a move up the axis, 513
      // after a move down it. The other axis uses 511, which the plot covers throughout, so (0.8,
      // 0) checks cell (510, 511).
      EXPECT_NE(PlotAtCell(c.dx > 0 ? 510 : c.dx < 0 ? 513 : 511, c.dy > 0 ? 510 : c.dy < 0 ? 513 : 511), plot);
    }
    EXPECT_EQ(IsPlotGridCellDirty(x / 32, y / 32), moved) << "the plots around a moved one are looked at again";
    OnWorldPointerRelease(true);
    EXPECT_EQ(GetPlotGrid().selectedPlot, nullptr);
    EXPECT_FALSE(plot->dragging);
  }
}

TEST_F(PlotMoving, BlockedItStaysWithItsOffsetHeld) {
  take();
  // The column x = 514 lies right beside the plot's last column, 513, over its whole height, so a
  // step to the right has no free cell to enter.
  for (int32_t y = 510; y < 514; ++y) occupy(514, y);
  plot->holdTimer = timeToStartPlotDrag;
  EXPECT_TRUE(pull(0.0f, 0.0f));
  EXPECT_TRUE(pull(0.8f, 0.0f));
  EXPECT_EQ(plot->x, 510.0f);
  // The offset is held at 0.45, short of the half cell that would call for a step, though the
  // pointer is 0.8 away. The anchor moves up by 0.3, which leaves the pointer half a unit ahead of
  // it.
  EXPECT_NEAR(plot->offsetX, 0.45f, 1e-6f);
  EXPECT_NEAR(G->movingPlotAnchor[0], anchor[0] + 0.8f - 0.5f, 1e-4f) << "the anchor follows the pointer";
  EXPECT_EQ(PlotAtCell(510, 511), plot);
}

TEST_F(PlotMoving, PulledMoreThanAUnitBeforeItLiftsItIsLetGo) {
  take();
  plot->holdTimer = timeToStartPlotDrag - 0.1f;
  EXPECT_FALSE(pull(0.9f, 0.0f)) << "still waiting";
  EXPECT_EQ(GetPlotGrid().selectedPlot, plot);
  // Neither axis passes a unit alone, but 0.9 and 0.6 together make a distance of about 1.08, so
  // both axes count towards the limit.
  EXPECT_FALSE(pull(0.9f, 0.6f));
  EXPECT_EQ(GetPlotGrid().selectedPlot, nullptr);
  EXPECT_EQ(plot->x, 510.0f);
}

TEST_F(PlotMoving, AHoldTakesThePlotOnlyWhilePlotMovingIsUnlockedAndItsEndLetsGo) {
  const ScreenPoint p = over(512.0f, 512.0f);
  EXPECT_TRUE(OnWorldHoldBegin(p.x, p.y, 0));
  EXPECT_EQ(GetPlotGrid().selectedPlot, plot);
  EXPECT_TRUE(OnWorldHoldBegin(p.x, p.y, 0)) << "also when it is already the selected plot";
  OnWorldHoldEnd();
  EXPECT_EQ(GetPlotGrid().selectedPlot, nullptr);
  // Clearing the claimed keys and rebuilding takes back the unlock made in SetUp, so the same hold
  // at the same point is now refused.
  ClearClaimedKeys();
  RebuildUnlocks();
  EXPECT_FALSE(OnWorldHoldBegin(p.x, p.y, 0));
  EXPECT_EQ(GetPlotGrid().selectedPlot, nullptr);
}

}  // namespace

// ---- no land under the pointer ------------------------------------------------------------------

class NoLandUnderThePointer : public ActionWorld {};

TEST_F(NoLandUnderThePointer, EveryPowerThatNeedsTheLandDoesNothingAndCostsNothing) {
  // A follower stands at the start of the drag, so the finger has someone to throw and only the
  // missing land stops it.
  FollowerAgent* f = follower(kFocus + 0.2f, kFocus + 0.2f);
  UpdateSpatialPartition();
  const ScreenPoint from = over(kFocus, kFocus), to = over(kFocus + 0.5f, kFocus - 3.0f);
  world().fakes().answer("RaycastLandscape", 0);  // the pointer is over the sky
  for (int32_t power : {GOD_POWER_TOTEM, GOD_POWER_SWAMP, GOD_POWER_BEAUTIFY, GOD_POWER_METEOR_STRIKE,
                        GOD_POWER_FINGER_OF_GOD}) {
    SCOPED_TRACE(power);
    // 50000 is well above the meteor's price, so a swipe that launches nothing was not stopped for
    // want of belief.
    setBelief(50000);
    G->selectedGodPower = power;
    EXPECT_FALSE(OnWorldTap(from.x, from.y));
    EXPECT_FALSE(OnWorldRightClick(from.x, from.y));
    const bool captured = OnWorldDragBegin(from.x, from.y, 0);
    EXPECT_EQ(captured, power == GOD_POWER_METEOR_STRIKE) << "only the swipe holds a drag without land under it";
    // 100 ms is quicker than the 200 ms that throws a follower in the fling test, so slowness is
    // not what stops the finger here.
    world().advance(100);
    OnWorldDragMove(to.x, to.y, 0);
    EXPECT_FALSE(OnWorldDragEnd(to.x, to.y, 0));
    EXPECT_EQ(GetBelief(), 50000);
    EXPECT_EQ(G->selectedGodPower, power) << "the power is still there to use";
    EXPECT_EQ(G->swamps.activeCount, 0);
    EXPECT_EQ(Meteors.activeCount, 0);
    EXPECT_EQ(G->totemPresentMask, 0u);
    EXPECT_NE(f->body.action, ACTION_THROWN);
    // The swipe did capture its drag, and its end must let go of it even though nothing was
    // launched.
    EXPECT_FALSE(GetWorldActionState().dragCaptured);
  }
}
