// Walking: move targets kept out of the water, stops short of drops on the final segment, turning on
// the spot, the wait before a step, targets behind, tired walks, shore sliding, and path following
// over the nav agent's states.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "follower_fixture.h"
#include "frame/svc_multiplayer.h"
#include "terrain/data_chunk.h"
#include "multiplayer/session.h"
#include "population/nav_map.h"

namespace {

using testsupport::BodyTest;

constexpr float kPi = 3.14159265f;
constexpr int kRunAnim = 52, kWalkAnim = 84, kTiredWalkAnim = 159, kIdleAnim = 59;

class Walk : public BodyTest {
 protected:
  // A body at (x, y) facing the heading, with its move target set as given (not cleaned up),
  // for the walk's own decisions.
  Follower& facing(float x, float y, float headingRadians, float tx, float ty, float life = 100.0f) {
    Follower& b = agentAt(x, y, life, headingRadians).body;
    b.moveTarget[0] = tx, b.moveTarget[1] = ty, b.moveTarget[2] = b.position[2];
    b.RecomputeToMoveTarget();
    return b;
  }
};

// The lake's west shore: level 15 up to column 339, dry level 25 from column 340; the drawn level
// crosses 20 at x = 339.5 along y = 300.
constexpr float kShoreX = 339.5f, kShoreY = 300.0f;

TEST_F(Walk, AMoveTargetInTheWaterOrATenthFromItIsMovedOntoLand) {
  struct TargetCase {
    const char* what;
    float fromX, fromY, toX, toY;
  };
  const TargetCase cases[] = {
      {"walking west to 0.05 from the water", 345, 300, kShoreX + 0.05f, kShoreY},
      {"walking north along the shore into the water", kShoreX - 0.2f, 290, kShoreX - 0.2f, kShoreY},
      {"walking south along the shore into the water", kShoreX - 0.2f, 310, kShoreX - 0.2f, kShoreY},
  };
  for (const TargetCase& c : cases) {
    Follower& b = body(c.fromX, c.fromY);
    EXPECT_FALSE(b.SetMoveTarget(c.toX, c.toY, 7.5f, true, false)) << c.what;
    EXPECT_GE(meshLevel(b.moveTarget[0], b.moveTarget[1]), 20) << c.what << ": " << b.moveTarget[0];
    EXPECT_LT(std::hypot(b.moveTarget[0] - c.toX, b.moveTarget[1] - c.toY), 0.7f) << c.what;
    EXPECT_NEAR(b.distToMoveTarget2,
                std::pow(b.moveTarget[0] - b.position[0], 2.0f) + std::pow(b.moveTarget[1] - b.position[1], 2.0f),
                1e-3f);
  }
  // Dry land well away from the water is taken as it is, and standing on it is arriving.
  Follower& b = body(100, 100);
  EXPECT_FALSE(b.SetMoveTarget(105, 103, 7.5f, true, false));
  EXPECT_FLOAT_EQ(b.moveTarget[0], 105);
  EXPECT_FLOAT_EQ(b.moveTarget[1], 103);
  EXPECT_TRUE(b.SetMoveTarget(b.position[0], b.position[1], 7.5f, true, false));
}

TEST_F(Walk, ARunningBodyOnItsFinalSegmentStopsShortOfWaterOrATwoLevelStep) {
  // A cliff of ten levels at column 200: 0.2 east of 199.05 the drawn land is two levels up.
  for (int y = 40; y < 60; ++y) living().setLevel(200, y, 35);
  struct StopCase {
    const char* what;
    float x, y, heading, tx, ty;
    bool run;
    int32_t result;
  };
  const StopCase cases[] = {
      {"running at the shore", kShoreX + 0.15f, kShoreY, -kPi / 2, kShoreX - 0.1f, kShoreY, true, WALK_ARRIVED},
      {"running at the cliff", 199.05f, 50, kPi / 2, 199.35f, 50, true, WALK_ARRIVED},
      {"walking at the cliff", 199.05f, 50, kPi / 2, 199.35f, 50, false, WALK_BLOCKED},
  };
  for (const StopCase& c : cases) {
    Follower& b = facing(c.x, c.y, c.heading, c.tx, c.ty);
    EXPECT_EQ(b.WalkToTarget(1 / 30.0f, true, c.run, 100, false), c.result) << c.what;
    EXPECT_TRUE(b.animPaused) << c.what;
    EXPECT_FALSE(b.IsPlayingAnim(kRunAnim)) << c.what;
  }
}

TEST_F(Walk, ABodyFarOffItsHeadingTurnsOnTheSpotFirst) {
  Follower& b = facing(100, 100, 0, 110, 100);  // facing +y, the target lies along +x
  b.SetTargetHeading(kPi / 2);
  EXPECT_EQ(b.WalkToTarget(1 / 30.0f, false, false, 100, false), WALK_WALKING);
  EXPECT_TRUE(b.animPaused);
  EXPECT_TRUE(b.IsPlayingAnim(kIdleAnim)) << "nothing started";
  // Within the allowed turn it walks while it turns.
  b.SetHeadingNow(kPi / 2 - (FOLLOWER_MAX_ROT_ALLOWED_WHILE_MOVING - 1) * kPi / 180);
  EXPECT_EQ(b.WalkToTarget(1 / 30.0f, false, false, 100, false), WALK_WALKING);
  EXPECT_TRUE(b.IsPlayingAnim(kWalkAnim));
  EXPECT_FALSE(b.animPaused);
}

TEST_F(Walk, AtALevelChangeTheBodyWaitsUntilItFacesTheStepExceptInANetworkedGame) {
  // At x = 599.3 the body stands on level 25; 0.2 east the ramp to 27 reads 26.
  struct StepCase {
    const char* what;
    float turnLeft;
    bool networked;
    bool steps;
  };
  const StepCase cases[] = {{"0.02 rad off", 0.02f, false, false},
                            {"0.005 rad off", 0.005f, false, true},
                            {"0.02 rad off in a networked game", 0.02f, true, true}};
  for (const StepCase& c : cases) {
    SetMultiplayerGameRunning(c.networked);
    FollowerAgent& a = agentAt(599.3f, 100, 100.0f, kPi / 2);
    a.netOwner = GetLocalPlayerNr();
    Follower& b = a.body;
    ASSERT_EQ(b.level, 25);
    b.moveTarget[0] = 601, b.moveTarget[1] = 100;
    b.RecomputeToMoveTarget();
    b.SetTargetHeading(kPi / 2);
    b.SetHeadingNow(kPi / 2 - c.turnLeft);
    EXPECT_EQ(b.WalkToTarget(1 / 30.0f, false, false, 100, false), WALK_WALKING) << c.what;
    EXPECT_EQ(b.reactionState, c.steps ? REACTION_PAUSE : 0u) << c.what;
    if (c.steps) {
      EXPECT_EQ(b.reaction, REACTION_STEP_UP) << c.what;
    }
    EXPECT_TRUE(b.IsPlayingAnim(kIdleAnim)) << c.what << ": a step starts no walk";
  }
  SetMultiplayerGameRunning(false);
}

TEST_F(Walk, ATargetBehindIsNotRunToAndATiredBodyNeverRuns) {
  struct RunCase {
    const char* what;
    float ty;  // the body at (100, 100) faces +y
    float life;
    float blight;
    int anim;
  };
  const RunCase cases[] = {
      {"ahead", 110, 100, 0, kRunAnim},
      {"behind", 99.7f, 100, 0, kWalkAnim},
      {"ahead, tired by low life", 110, FOLLOWER_TIRED_WALK_HEALTH, 0, kTiredWalkAnim},
      {"ahead, on scorched land", 110, 100, 0.9f, kTiredWalkAnim},
  };
  for (const RunCase& c : cases) {
    DataChunkFillRect(LAYER_BLIGHT, 90, 90, 20, 20, c.blight);
    Follower& b = facing(100, 100, 0, 100, c.ty, c.life);
    EXPECT_EQ(b.WalkToTarget(1 / 30.0f, false, true, c.life, false), WALK_WALKING) << c.what;
    EXPECT_TRUE(b.IsPlayingAnim(c.anim)) << c.what;
  }
  // The tired variant goes back to plain once life has returned.
  Follower& b = facing(100, 100, 0, 100, 110, 5);
  b.WalkToTarget(1 / 30.0f, false, true, 5, false);
  EXPECT_EQ(b.animVariant, ANIM_VARIANT_TIRED);
  DataChunkFillRect(LAYER_BLIGHT, 90, 90, 20, 20, 0);
  b.WalkToTarget(1 / 30.0f, false, true, 100, false);
  EXPECT_EQ(b.animVariant, ANIM_VARIANT_PLAIN);
}

TEST_F(Walk, ABodyThatWalkedPastItsTargetHasArrivedAndHoldsOnlyOnTheFinalSegment) {
  Follower& b = facing(100, 100, 0, 100, 101);
  EXPECT_EQ(b.WalkToTarget(1 / 30.0f, false, false, 100, false), WALK_WALKING);
  ASSERT_TRUE(b.walkingForward);
  b.position[1] = 101.2f;  // the walk carried it past
  b.RecomputeToMoveTarget();
  EXPECT_EQ(b.WalkToTarget(1 / 30.0f, false, false, 100, false), WALK_ARRIVED);
  EXPECT_FALSE(b.animPaused) << "the walk goes on into the next segment";
  EXPECT_EQ(b.WalkToTarget(1 / 30.0f, true, false, 100, false), WALK_ARRIVED);
  EXPECT_TRUE(b.animPaused);
}

TEST_F(Walk, AtTheShoreTheBodySlidesSidewaysAlongTheLand) {
  // Walking north just east of the shore, the water lies to the west (the body's left).
  Follower& b = facing(kShoreX + 0.1f, 299, 0, kShoreX + 0.1f, 301);
  b.SetTargetHeading(-0.6f);  // veering toward the water
  b.SetHeadingNow(-0.6f);
  const float x = b.position[0];
  const int32_t result = b.WalkToTarget(1 / 30.0f, false, false, 100, false);
  EXPECT_EQ(result, WALK_WALKING);
  EXPECT_NEAR(b.position[0], x + 0.2f * std::cos(-0.6f), 1e-4f) << "shifted away from the water";
  EXPECT_FLOAT_EQ(b.transform.tx, b.position[0]);
}

TEST_F(Walk, BlockedOnBothSidesFailsTheRequestAndCountsARetry) {
  for (int y = 40; y < 60; ++y) living().setLevel(200, y, 35);
  Follower& b = facing(199.05f, 50, kPi / 2, 205, 50);
  b.navAgent->RequestPath(205, 50, 7.5f, 199, 50, 7.5f, 0);
  EXPECT_EQ(b.WalkToTarget(1 / 30.0f, false, false, 100, true), WALK_BLOCKED);
  EXPECT_EQ(b.navAgent->GetState(), NAV_STATE_FAILED);
  EXPECT_EQ(b.navAgent->RetryCount(), 1);
  EXPECT_TRUE(b.navAgent->request & (1u << 18));
  EXPECT_EQ(b.WalkToTarget(1 / 30.0f, false, false, 100, false), WALK_BLOCKED);
  EXPECT_EQ(b.navAgent->RetryCount(), 1) << "only counted when asked";
}

TEST_F(Walk, WalkStepRunsFarTargetsWalksNearOnesAndIdlesAfterThirtyStillFrames) {
  Follower& b = body(100, 100);
  const struct {
    float dx;
    int anim;
  } cases[] = {{6, kRunAnim}, {2, kWalkAnim}};
  for (const auto& c : cases) {
    b.toMoveTarget[0] = c.dx, b.toMoveTarget[1] = 0, b.toMoveTarget[2] = 0;
    b.WalkStep(1 / 30.0f);
    EXPECT_TRUE(b.IsPlayingAnim(c.anim)) << c.dx;
    EXPECT_EQ(b.stuckFrames, 30);
    EXPECT_NEAR(b.targetHeading, kPi / 2, 1e-5f);
  }
  b.toMoveTarget[0] = 0.05f;
  for (int frame = 1; frame < 30; ++frame) {
    b.WalkStep(1 / 30.0f);
    ASSERT_TRUE(b.IsPlayingAnim(kWalkAnim)) << frame;
  }
  b.WalkStep(1 / 30.0f);
  EXPECT_TRUE(b.IsPlayingAnim(kIdleAnim));
}

// ---- path following over the nav agent's states ---------------------------------------------------

TEST_F(Walk, FollowPathTakesEachWaypointAndReportsTheEndOnlyAtTheLast) {
  Follower& b = body(100, 100);
  NavAgent* nav = b.navAgent;
  EXPECT_FALSE(b.FollowPath(1 / 30.0f, false, 100)) << "no answer yet";

  nav->SetResult(100, 104, 7.5f, 0, 1);
  EXPECT_FALSE(b.FollowPath(1 / 30.0f, false, 100));
  EXPECT_EQ(nav->GetState(), NAV_STATE_RESULT_TAKEN);
  EXPECT_FLOAT_EQ(b.moveTarget[1], 104);
  EXPECT_TRUE(b.IsPlayingAnim(kWalkAnim));

  // Arrived at a middle waypoint: the agent waits for the next one.
  b.position[1] = 104, b.transform.ty = 104;
  b.RecomputeToMoveTarget();
  EXPECT_FALSE(b.FollowPath(1 / 30.0f, false, 100));
  EXPECT_EQ(nav->GetState(), NAV_STATE_WAITING);

  // The last waypoint where the body already stands ends the path at once.
  nav->request |= 1u << 18 | 3u;
  nav->SetResult(100, 104, 7.5f, 1, 1);
  EXPECT_TRUE(b.FollowPath(1 / 30.0f, false, 100));
  EXPECT_EQ(nav->GetState(), NAV_STATE_ARRIVED);

  // Walking to the last one: the retries and the blocked mark are cleared at the end.
  nav->SetResult(100, 106, 7.5f, 1, 1);
  EXPECT_FALSE(b.FollowPath(1 / 30.0f, false, 100));
  b.position[1] = 106, b.transform.ty = 106;
  b.RecomputeToMoveTarget();
  EXPECT_TRUE(b.FollowPath(1 / 30.0f, false, 100));
  EXPECT_EQ(nav->RetryCount(), 0);
  EXPECT_FALSE(nav->request & (1u << 18));
  EXPECT_TRUE(b.animPaused) << "the final segment holds";
}

TEST_F(Walk, AFailedPathEndsABuildAtTheBuildingAndOtherActionsPoint) {
  Follower& builder = body(100, 100);
  builder.action = ACTION_BUILD_ABODE;
  builder.navAgent->Fail();
  EXPECT_FALSE(builder.FollowPath(1 / 30.0f, false, 100));
  EXPECT_EQ(builder.action, ACTION_AT_BUILDING);
  EXPECT_EQ(builder.state, STATE_IDLE);

  FollowerAgent& a = agentAt(100, 100);
  a.job = 3, a.jobTarget[0] = 110, a.jobTarget[1] = 100;
  a.body.action = ACTION_GO_TO;
  a.body.navAgent->Fail();
  EXPECT_FALSE(a.body.FollowPath(1 / 30.0f, false, 100));
  EXPECT_EQ(a.body.action, ACTION_POINT);
  EXPECT_EQ(a.body.state, STATE_POINT_LEVEL_START);
}

// ---- points from outside ------------------------------------------------------------------------

TEST_F(Walk, ANaNOrOffMapTargetOrWaypointIsHeldToTheMap) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  Follower& b = body(100, 100);
  b.SetMoveTarget(kNaN, 5000, kNaN, true, false);
  EXPECT_FLOAT_EQ(b.moveTarget[0], 0.0f);
  EXPECT_FLOAT_EQ(b.moveTarget[1], NAV_MAP_MAX);
  EXPECT_FALSE(std::isnan(b.moveTarget[2]));
  EXPECT_FALSE(std::isnan(b.distToMoveTarget2));
  EXPECT_FLOAT_EQ(b.position[0], 100) << "the body itself stays";

  // A waypoint handed in from a peer.
  b.navAgent->SetResult(5000, -3, 7.5f, 1, 1);
  b.FollowPath(1 / 30.0f, false, 100);
  EXPECT_FLOAT_EQ(b.moveTarget[0], NAV_MAP_MAX);
  EXPECT_FLOAT_EQ(b.moveTarget[1], 0.0f);

  // A walk order with a NaN goal asks for a path to a point on the map.
  b.SetAction(ACTION_GO_TO, kNaN, 2000, kNaN);
  EXPECT_EQ(b.action, ACTION_GO_TO);
  EXPECT_FLOAT_EQ(b.navAgent->destination[0], 0.0f);
  EXPECT_FLOAT_EQ(b.navAgent->destination[1], NAV_MAP_MAX);
  EXPECT_FALSE(std::isnan(b.navAgent->destination[2]));
}

}  // namespace
