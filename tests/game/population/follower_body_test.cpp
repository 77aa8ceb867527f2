// Follower bodies: the action table of SetAction with its refusals, set-up on land, in water and on
// swamps, death and release, heading, the animation slot table as bodies use it, and the
// animation-bound effect table.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "follower_fixture.h"
#include "anim/anim_player.h"
#include "frame/dev_link.h"
#include "frame/game_clock.h"
#include "level/level_content.h"
#include "population/follower_anims.h"
#include "population/nav_map.h"
#include "render/sequencer.h"
#include "support/vfx_scripts.h"
#include "population/follower_agent.h"
#include "terrain/swamps.h"
#include "util/hash.h"

namespace {

using testsupport::BodyTest;

// Level 25 is a height of 25 * 0.3 = 7.5, the z given with the destinations in these tests.
constexpr float kDryX = 100.5f, kDryY = 100.5f;  // level 25
constexpr float kLakeX = 300.0f, kLakeY = 300.0f;  // level 15

class Bodies : public BodyTest {};

// ---- the action table ----------------------------------------------------------------------------

struct ActionCase {
  const char* situation;
  std::function<void(Follower&)> before;  // brings the body into the situation
  int32_t code;
  // What the three numbers mean depends on the code: a velocity for a throw, a destination for a
  // walk or a dig.
  float point[3];
  int32_t action;
  uint32_t state;
};

// The situation a body is in decides before the code does. A dead, dying or drowning body ignores
// the orders tried here, and a thrown one gives way only to death, drowning or another throw. For
// the rest, 23 to 25 end in no action, while 26, 4000 and -1 lie outside the table and leave a
// worshipper worshipping.
TEST_F(Bodies, SetActionMovesEachSituationAndCodeToItsActionAndState) {
  const auto nothing = [](Follower&) {};
  const auto thrown = [](Follower& b) { b.SetAction(ACTION_THROWN, 0, 1, 3); };
  const auto idle = [](Follower& b) { b.SetAction(ACTION_IDLE); };
  const ActionCase cases[] = {
      {"squished", nothing, ACTION_SQUISH, {}, ACTION_DIE, STATE_SQUISHED},
      {"thrown with no upward speed", nothing, ACTION_THROWN, {1, 1, 0}, ACTION_NONE, STATE_IDLE},
      {"thrown downward", nothing, ACTION_THROWN, {1, 1, -2}, ACTION_NONE, STATE_IDLE},
      {"thrown upward", nothing, ACTION_THROWN, {1, 1, 2}, ACTION_THROWN, STATE_LAUNCH},
      {"thrown, then told to idle", thrown, ACTION_IDLE, {}, ACTION_THROWN, STATE_LAUNCH},
      {"thrown, then told to walk", thrown, ACTION_GO_TO, {110, 100, 7.5f}, ACTION_THROWN, STATE_LAUNCH},
      {"thrown, then killed", thrown, ACTION_DIE, {}, ACTION_DIE, STATE_DYING},
      {"thrown, then drowned", thrown, ACTION_DROWN, {}, ACTION_DROWN, STATE_DROWNING},
      {"thrown, then thrown again", thrown, ACTION_THROWN, {0, 2, 4}, ACTION_THROWN, STATE_LAUNCH},
      {"dying", [](Follower& b) { b.SetAction(ACTION_DIE); }, ACTION_IDLE, {}, ACTION_DIE, STATE_DYING},
      {"drowning", [](Follower& b) { b.SetAction(ACTION_DROWN); }, ACTION_GO_TO, {110, 100, 7.5f}, ACTION_DROWN,
       STATE_DROWNING},
      {"dead", [](Follower& b) { b.SetAction(ACTION_DIE), b.action = ACTION_DEAD, b.state = STATE_INERT; },
       ACTION_THROWN, {0, 0, 5}, ACTION_DEAD, STATE_INERT},
      {"idle, told 23", idle, 23, {}, ACTION_NONE, STATE_IDLE},
      {"idle, told 24", idle, 24, {}, ACTION_NONE, STATE_IDLE},
      {"idle, told 25", idle, 25, {}, ACTION_NONE, STATE_IDLE},
      {"worshipping, told 26", [](Follower& b) { b.SetAction(ACTION_WORSHIP); }, 26, {}, ACTION_WORSHIP,
       STATE_WORSHIP_START},
      {"worshipping, told 4000", [](Follower& b) { b.SetAction(ACTION_WORSHIP); }, 4000, {}, ACTION_WORSHIP,
       STATE_WORSHIP_START},
      {"worshipping, told -1", [](Follower& b) { b.SetAction(ACTION_WORSHIP); }, -1, {}, ACTION_WORSHIP,
       STATE_WORSHIP_START},
      {"idle, told to walk", idle, ACTION_GO_TO, {110, 100, 7.5f}, ACTION_GO_TO, STATE_FOLLOW_PATH},
      {"idle, told to dig", idle, ACTION_DIG, {101, 100, 7.5f}, ACTION_DIG, STATE_DIG_START},
      {"idle, told to sit", idle, ACTION_SIT, {}, ACTION_SIT, STATE_SIT_DOWN},
      {"idle, told to attack nobody", idle, ACTION_ATTACK, {}, ACTION_NONE, STATE_IDLE},
      {"idle, told to visit no building", idle, ACTION_VISIT_BUILDING, {}, ACTION_NONE, STATE_IDLE},
  };
  for (const ActionCase& c : cases) {
    // Every case gets a fresh body, because death and drowning cannot be undone by a later
    // SetAction.
    Follower& b = body(kDryX, kDryY);
    c.before(b);
    b.SetAction(c.code, c.point[0], c.point[1], c.point[2]);
    EXPECT_EQ(b.action, c.action) << c.situation;
    EXPECT_EQ(b.state, c.state) << c.situation;
    // Release comes before Free, since the body must give up its partition entry, nav agent and
    // group while its slot is still its own.
    b.Release();
    G->followers.Free(b.agent);
  }
}

// Headings are measured from +y towards +x, so a throw along +x faces atan2(3, 0), a quarter turn
// or 1.5708.
TEST_F(Bodies, AThrowKeepsItsVelocityAndFacesAlongIt) {
  Follower& b = body(kDryX, kDryY);
  b.SetAction(ACTION_THROWN, 3, 0, 2);
  EXPECT_FLOAT_EQ(b.velocity[0], 3);
  EXPECT_FLOAT_EQ(b.velocity[2], 2);
  EXPECT_NEAR(b.targetHeading, 1.5707964f, 1e-5f);
}

// A group member walks on the group's path and holds no nav agent, so an order of its own has to
// ask the pool for one. With the pool empty the order must fail cleanly: the body stands idle, has
// left the group, and does not go on along the old path. A failed attack ends in ACTION_NO_TARGET,
// the other codes in ACTION_NONE.
TEST_F(Bodies, WithNoNavAgentFreeAWalkOrBuildEndsIdleAndTheOldPathIsStopped) {
  struct NoAgentCase {
    int32_t code;
    int32_t action;
  };
  const NoAgentCase cases[] = {{ACTION_GO_TO, ACTION_NONE},
                               {ACTION_HURRY_TO_PLAIN, ACTION_NONE},
                               {ACTION_BUILD_ABODE, ACTION_NONE},
                               {ACTION_RUN_TO_TOTEM, ACTION_NONE},
                               {ACTION_ATTACK, ACTION_NO_TARGET}};
  Follower& enemy = body(kDryX + 5, kDryY);
  // A mate keeps the group, and with it the group's agent, alive.
  FollowerAgent& mate = agentAt(kDryX - 1, kDryY);
  ASSERT_TRUE(mate.body.SetNavGroup(&mate, 7));
  for (const NoAgentCase& c : cases) {
    FollowerAgent& a = agentAt(kDryX, kDryY);
    Follower& b = a.body;
    // Walking with a group: the group's path is the body's, it holds no agent of its own.
    ASSERT_TRUE(b.SetNavGroup(&a, 7));
    ASSERT_EQ(b.navAgent, nullptr);
    ASSERT_EQ(b.state, STATE_WALK);
    // Has to follow SetNavGroup, because the group needs an agent for its own path.
    exhaustNavAgents();
    if (c.code == ACTION_ATTACK) {
      b.SetActionOnTarget(c.code, &enemy);
    } else {
      // Walk and build codes can arrive with a building or with a point. Both ways are run one
      // after the other, and the checks look at the body after the second.
      b.SetActionAtBuilding(c.code, nullptr);
      b.SetAction(c.code, 120, 100, 7.5f);
    }
    EXPECT_EQ(b.action, c.action) << c.code;
    EXPECT_EQ(b.state, STATE_IDLE) << c.code;
    EXPECT_EQ(b.navAgent, nullptr) << c.code;
    EXPECT_EQ(b.navGroup, NAV_GROUP_NONE) << "the group path is left: " << c.code;
  }
  // Each body that failed has unlinked itself, so the mate is still the head of the group.
  EXPECT_EQ(GetNavGroup(7).head, indexOf(mate));
}

// A path still being searched belongs to the old order. If it were left running, its result could
// reach a body that is now digging. The agent itself is kept and only its request is dropped,
// which is why navAgent can still be read after the second order.
TEST_F(Bodies, ANewActionCancelsTheRunningPathRequest) {
  Follower& b = body(kDryX, kDryY);
  b.SetAction(ACTION_GO_TO, 150, 100, 7.5f);
  ASSERT_NE(b.navAgent, nullptr);
  ASSERT_TRUE(b.navAgent->status & NAV_STATUS_PENDING);
  b.SetAction(ACTION_DIG, 101, 100, 7.5f);
  EXPECT_FALSE(b.navAgent->status & NAV_STATUS_PENDING);
  EXPECT_EQ(b.navAgent->GetState(), NAV_STATE_IDLE);
}

TEST_F(Bodies, WalkRequestsTakeThePlainOrTheViaFormAsTheCodeAndFlagsSay) {
  Follower& b = body(kDryX, kDryY);
  // After the destination come a 0, the mode and the two via points, A at 105, 106 and B at 115,
  // 116. The agent must receive all of them, and its own starting position as well.
  b.SetAction(ACTION_GO_TO, 120, 110, 7.5f, 0, NAV_MODE_FROM_A, 105, 106, 7.5f, 115, 116, 7.5f);
  EXPECT_EQ(b.navAgent->mode, NAV_MODE_FROM_A);
  EXPECT_FLOAT_EQ(b.navAgent->viaA[0], 105);
  EXPECT_FLOAT_EQ(b.navAgent->viaB[1], 116);
  EXPECT_FLOAT_EQ(b.navAgent->destination[0], 120);
  EXPECT_FLOAT_EQ(b.navAgent->position[0], kDryX);

  // Zeroed by hand, so that a via point sent by the plain code would show up as 105 again.
  b.navAgent->viaA[0] = 0;
  b.SetAction(ACTION_GO_TO_PLAIN, 130, 110, 7.5f, 0, NAV_MODE_FROM_A, 105, 106, 7.5f, 115, 116, 7.5f);
  EXPECT_FLOAT_EQ(b.navAgent->viaA[0], 0) << "the plain codes never send via points";
  EXPECT_FLOAT_EQ(b.navAgent->destination[0], 130);
}

// A target 0.8 away is fought where the body stands, and one 20 away needs a path first. The
// second order comes straight after the first, so changing the target in the middle of a fight has
// to work without going idle in between.
TEST_F(Bodies, AnAttackOnATargetInReachFightsAtOnceAndOneFarAwayPathsToIt) {
  Follower& b = body(kDryX, kDryY);
  Follower& near = body(kDryX + 0.8f, kDryY);
  Follower& far = body(kDryX + 20, kDryY);
  b.SetActionOnTarget(ACTION_ATTACK, &near);
  EXPECT_EQ(b.state, STATE_FIGHT);
  EXPECT_EQ(b.target, &near);
  b.SetActionOnTarget(ACTION_ATTACK, &far);
  EXPECT_EQ(b.state, STATE_FOLLOW_PATH);
  EXPECT_FLOAT_EQ(b.navAgent->destination[0], kDryX + 20);
  // Only the bounds are checked, as the timer may land anywhere from one to two seconds.
  EXPECT_GE(b.stateTimer, 1.0f);
  EXPECT_LE(b.stateTimer, 2.0f);
  b.SetAction(ACTION_IDLE);
  EXPECT_EQ(b.target, nullptr) << "only the attack keeps its target";
}

// Whatever an action took from a building is given back when the next action starts, each kind
// through its own call: a worker through AbodeRemoveWorker, a builder through
// BuildingTakeResident. Both pointers are cleared as well, so the body keeps no link to a building
// it has left.
TEST_F(Bodies, BuildingActionsGiveTheirVisitorBackWhenTheActionChanges) {
  Follower& b = body(kDryX, kDryY);
  Abode* abode = G->abodes.Allocate();
  b.SetActionAtAbode(ACTION_WORK_ABODE, abode);
  EXPECT_EQ(b.state, STATE_AT_BUILDING);
  EXPECT_EQ(world().fakes().calls("AbodeAddWorker"), 1);
  b.SetAction(ACTION_IDLE);
  EXPECT_EQ(world().fakes().calls("AbodeRemoveWorker"), 1);
  EXPECT_EQ(b.building, nullptr);
  EXPECT_EQ(b.abode, nullptr);

  b.SetActionAtAbode(ACTION_BUILD_ABODE, abode);
  EXPECT_EQ(b.action, ACTION_BUILD_ABODE);
  b.SetAction(ACTION_SIT);
  EXPECT_EQ(world().fakes().calls("BuildingTakeResident"), 1);
}

// ---- set-up, death and release ---------------------------------------------------------------

TEST_F(Bodies, ABodyPlacedInWaterOrOnASwampDrownsAtOnce) {
  // Set before any body is placed, because drowning is decided during set-up. The point 200.5,
  // 200.5 lies inside this cell.
  SetSwampCell(200, 200, true);
  struct Place {
    const char* where;
    float x, y;
    int32_t action;
    uint32_t state;
  };
  const Place places[] = {{"dry land", kDryX, kDryY, ACTION_NONE, STATE_IDLE},
                          {"the lake", kLakeX, kLakeY, ACTION_DROWN, STATE_DROWNING},
                          {"a swamp cell on dry land", 200.5f, 200.5f, ACTION_DROWN, STATE_DROWNING}};
  for (const Place& p : places) {
    Follower& b = body(p.x, p.y);
    EXPECT_EQ(b.action, p.action) << p.where;
    EXPECT_EQ(b.state, p.state) << p.where;
  }
  // Without life left a body that lands in water is drowned outright.
  Follower& spent = body(kDryX, kDryY, 0.0f);
  // The level is written by hand to put the body in water without moving it. Level 19 already
  // counts as water, and with no life left the body goes to STATE_DROWNED, skipping the drowning
  // that a living one goes through.
  spent.level = 19;
  EXPECT_TRUE(spent.DrownIfInWater(0.0f));
  EXPECT_EQ(spent.action, ACTION_DROWN);
  EXPECT_EQ(spent.state, STATE_DROWNED);
  EXPECT_FALSE(spent.DrownIfInWater(0.0f)) << "once is enough";
}

// A swamp holds a follower that drowns in it; the puddle lets go, when it goes, of each follower it
// has held for more than 19 frames (its puddle reference is cleared), and the follower, on dry
// ground again with life left, climbs out. One that only just stepped in is passed by.
TEST_F(Bodies, APuddleThatGoesLetsGoOfTheFollowersItHasHeldLongEnough) {
  SwampPuddle* puddle = G->swampPuddles.Allocate();
  ASSERT_NE(puddle, nullptr);
  puddle->Init(200, 200, 25 * 0.3f, 4, 0, nullptr);
  ASSERT_TRUE(IsSwampCell(201, 201));
  UpdateSpatialPartition();  // the partition finds what was placed from its next refresh on
  FollowerAgent& held = agentAt(201.5f, 201.5f);
  FollowerAgent& fresh = agentAt(202.5f, 202.5f);
  ASSERT_EQ(held.body.action, ACTION_DROWN);
  EXPECT_EQ(held.swampPuddle, puddle) << "the puddle under it holds it";
  EXPECT_EQ(fresh.swampPuddle, puddle);
  // Steps one body alone, so the two followers can be given different numbers of frames in the
  // swamp. The life change is collected but never added to the life, which leaves the held
  // follower alive to climb out.
  const auto frames = [](FollowerAgent& a, int n) {
    for (int i = 0; i < n; ++i) {
      float lifeChange = 0;
      a.body.Update(1.0f / 30, a.life, a.allegiance, &lifeChange, true);
    }
  };
  // 20 frames is just past the limit of 19, and 5 is well short of it.
  frames(held, 20);
  frames(fresh, 5);
  EXPECT_TRUE(FollowerIsStuckInSwamp(&held.body)) << held.body.swampFrames;
  EXPECT_FALSE(FollowerIsStuckInSwamp(&fresh.body));

  // Refreshed again so that the puddle, on its release, finds the followers where they now stand.
  UpdateSpatialPartition();
  puddle->Release();
  G->swampPuddles.Free(puddle);
  EXPECT_EQ(held.swampPuddle, nullptr) << "let go";
  EXPECT_EQ(held.body.swampFrames, 0);
  EXPECT_EQ(fresh.swampPuddle, puddle) << "held too briefly: passed by";
  EXPECT_FALSE(IsSwampCell(201, 201));
  // Letting go does not change the action by itself. The body's next update sees dry ground and
  // remaining life, and then returns it and its agent to idle.
  frames(held, 1);
  EXPECT_EQ(held.body.action, ACTION_IDLE) << "dry ground and life left: it climbs out";
  EXPECT_EQ(held.job, JOB_IDLE);
}

// The given height of 0 lies below the land, so Init lifts the body to level 25, which is 7.5. The
// direction 1, 0, 0 becomes a heading of a quarter turn.
TEST_F(Bodies, InitStandsTheBodyOnTheLandAndFacesTheGivenDirection) {
  FollowerAgent* a = G->followers.Allocate();
  // Init takes neither the life nor the agent as an argument, so both are filled in before the
  // call.
  a->life = 100;
  a->body.agent = a;
  a->body.Init(kDryX, kDryY, 0.0f, NAV_KIND_FOLLOWER, 0.0f, PARTITION_FOLLOWER, 1, 0, 0);
  Follower& b = a->body;
  EXPECT_EQ(b.level, 25);
  EXPECT_FLOAT_EQ(b.position[2], 25 * 0.3f);
  EXPECT_NEAR(b.heading, 1.5707964f, 1e-6f) << "faces +x";
  // The rotation in the matrix carries the model's scale of 0.003, so its entries are sines and
  // cosines times that.
  EXPECT_NEAR(b.transform.m[3], std::sin(b.heading) * 0.003f, 1e-7f);
  EXPECT_NE(b.navAgent, nullptr);
  EXPECT_NE(b.partition.node, nullptr);
  EXPECT_TRUE(b.IsPlayingAnim(59)) << "idles";
  EXPECT_EQ(b.rootMotionMode, ROOT_MOTION_CHECKED_VISUAL);
}

// A height no level number holds (from a save or a peer) once reached the conversion to a level.
TEST_F(Bodies, AHeightPastTheWorldStandsTheBodyAtTheHighestLevelAFlightReaches) {
  for (const float z : {3e30f, std::numeric_limits<float>::max(), std::numeric_limits<float>::infinity()}) {
    SCOPED_TRACE(z);
    FollowerAgent* a = G->followers.Allocate();
    a->life = 100;
    a->body.agent = a;
    a->body.Init(kDryX, kDryY, z, NAV_KIND_FOLLOWER, 0.0f, PARTITION_FOLLOWER, 1, 0, 0);
    // A finite height, the largest float and infinity all end at the same level, 510, which is a
    // height of 153.
    EXPECT_EQ(a->body.level, 510);
    EXPECT_FLOAT_EQ(a->body.position[2], 510 * 0.3f);
    // Each height is tried on a body that has been through Init once only.
    a->body.Release();
    G->followers.Free(a);
  }
}

// CheckAlive does more than answer. When it finds no life left it lays the body down, starts the
// removal time and makes hunters drop it as a target. While life remains it only returns true.
TEST_F(Bodies, CheckAliveLaysADeadBodyDownForItsRemovalTime) {
  FollowerAgent& a = agentAt(kDryX, kDryY);
  Follower& hunter = body(kDryX + 3, kDryY);
  hunter.SetActionOnTarget(ACTION_ATTACK, &a.body);
  ASSERT_EQ(hunter.target, &a.body);
  EXPECT_TRUE(a.body.CheckAlive());
  a.life = 0;
  // Set apart from the body's position, to show that the dead body's position takes over the
  // height at which it was drawn.
  a.body.transform.tz = 9.0f;
  // Moves the clock on, because stateTimer holds the moment of removal and not a duration. With
  // the clock near zero the two could not be told apart.
  world().advance(5000);
  const float before = now();
  EXPECT_FALSE(a.body.CheckAlive());
  EXPECT_EQ(a.body.action, ACTION_DEAD);
  EXPECT_EQ(a.body.state, STATE_INERT);
  EXPECT_NEAR(a.body.stateTimer, before + FOLLOWER_DEAD_REMAIN_SECONDS, 0.05f);
  EXPECT_FLOAT_EQ(a.body.position[2], 9.0f);
  EXPECT_EQ(hunter.target, nullptr) << "nobody hunts a dead body";
}

// Everything that points at a body has to be undone by Release, since its slot may be handed to a
// new follower. The test first gives the body one link of each kind and then checks that each is
// gone.
TEST_F(Bodies, ReleaseLeavesNoPartitionEntryNoNavAgentAndNoFireLinks) {
  FollowerAgent& a = agentAt(kDryX, kDryY);
  FollowerAgent& mate = agentAt(kDryX + 1, kDryY);
  Follower& b = a.body;
  ASSERT_TRUE(mate.body.SetNavGroup(&mate, 3));
  ASSERT_TRUE(b.SetNavGroup(&a, 3));
  // Joining the group left the body without an agent of its own, so one is requested by hand to
  // show that Release returns it.
  b.navAgent = gNavMap.RequestAgent(kDryX, kDryY, 0, 0);
  NavAgent* held = b.navAgent;
  int fire = 0, node = 0;
  b.fireSource = reinterpret_cast<FireSource*>(&fire);
  b.burnNode = reinterpret_cast<BurnNode*>(&node);
  // Queries see the partition as of its last refresh, so it is refreshed both before and after the
  // release. The radius of 0.5 keeps out the mate, who stands 1 away.
  UpdateSpatialPartition();
  ASSERT_NE(SpatialQueryCircle(PARTITION_MASK_FOLLOWERS, kDryX, kDryY, 0.5f, nullptr, nullptr, 1), nullptr);

  b.Release();
  EXPECT_EQ(b.partition.node, nullptr);
  UpdateSpatialPartition();
  SpatialQueryResult* found = SpatialQueryCircle(PARTITION_MASK_FOLLOWERS, kDryX, kDryY, 0.5f, nullptr, nullptr, 1);
  EXPECT_EQ(found, nullptr);
  if (found) ReleaseSpatialQueryRing(found);
  EXPECT_EQ(b.navAgent, nullptr);
  EXPECT_FALSE(held->IsInUse());
  EXPECT_EQ(b.fireSource, nullptr);
  EXPECT_EQ(b.burnNode, nullptr);
  EXPECT_EQ(world().fakes().calls("FreeFireSource"), 1);
  EXPECT_EQ(world().fakes().calls("RemoveFromFireGrid"), 1);
  EXPECT_EQ(b.animPlayer, nullptr);
  EXPECT_EQ(b.navGroup, NAV_GROUP_NONE);
  EXPECT_EQ(GetNavGroup(3).head, indexOf(mate)) << "the group goes on without it";
  EXPECT_EQ(mate.body.groupPrev, NAV_GROUP_NONE);
  EXPECT_EQ(b.state, STATE_IDLE);
}

// ---- heading -------------------------------------------------------------------------------------

TEST_F(Bodies, FaceDirectionWithAZeroVectorKeepsTheHeading) {
  Follower& b = body(kDryX, kDryY);
  b.FaceDirection(1, 1, 0);
  const float heading = b.targetHeading;
  const float forward = b.forward[0];
  b.FaceDirection(0, 0, 0);
  // A direction that points only upward has no heading on the map either, so it counts as zero
  // too.
  b.FaceDirection(0, 0, 5);
  EXPECT_FLOAT_EQ(b.targetHeading, heading);
  EXPECT_FLOAT_EQ(b.forward[0], forward);
  EXPECT_NEAR(heading, 0.7853982f, 1e-6f);
}

// From 3.0 to -3.0 is 6 rad one way but only 2 pi - 6 = 0.283 the other. At 0.25 a frame the short
// way is done in the second step, while the long way would need 24, so the limit of 2 tells them
// apart.
TEST_F(Bodies, TurningStepsTowardTheTargetHeadingTheShortWayAround) {
  Follower& b = body(kDryX, kDryY);
  b.SetHeadingNow(3.0f);
  b.SetTargetHeading(-3.0f);  // 0.28 rad away across the wrap
  int frames = 0;
  while (!b.TurnTowardsTarget(1.0f / 30.0f, 0.25f) && frames < 100) ++frames;
  EXPECT_LE(frames, 2) << "0.25 rad a frame at 30 frames a second";
  EXPECT_NEAR(std::fabs(b.heading), 3.0f, 1e-5f);
  EXPECT_TRUE(b.SetHeadingNow(b.heading));
}

// ---- animations ---------------------------------------------------------------------------------

TEST_F(Bodies, TheSlotTableFallsBackToColumnZeroAndASlotWithoutAnimationPlaysNothing) {
  struct SlotCase {
    int32_t slot, variant, number;
  };
  const SlotCase cases[] = {{34, ANIM_VARIANT_PLAIN, 84}, {34, ANIM_VARIANT_TIRED, 159}, {34, 4, 84},
                            {53, 4, 116},                 {56, 4, 115},                  {0, 11, 6},
                            {95, 7, 155},                 {34, 60, 84},                  {89, 0, 82}};
  Follower& b = body(kDryX, kDryY);
  for (const SlotCase& c : cases) {
    // The variant picks the column and an empty cell falls back to column 0: slot 34 has 159 for
    // the tired but nothing for variants 4 and 60, which therefore play 84.
    b.animVariant = c.variant;
    EXPECT_TRUE(b.PlayAnim(c.slot, ROOT_MOTION_WALK, true, true, true)) << c.slot << "/" << c.variant;
    EXPECT_TRUE(b.IsPlayingAnim(c.number)) << c.slot << "/" << c.variant;
    EXPECT_EQ(b.animSlot, c.slot);
  }
  // The burning run has no plain animation.
  b.animVariant = 0;
  // Slot 56 has an animation for variant 4 but none in column 0, so here there is nothing to fall
  // back to. The slot reported afterwards is 89, from the last case in the table.
  EXPECT_FALSE(b.PlayAnim(56, ROOT_MOTION_WALK, true, true, true));
  EXPECT_EQ(b.animSlot, 89) << "a failed start leaves the last slot";
  // Slots and variants are both held to the table: 97 is past the end of either, and -1 lies
  // before the start.
  EXPECT_EQ(GetFollowerAnim(97, 0), nullptr);
  EXPECT_EQ(GetFollowerAnim(0, 97), nullptr);
  EXPECT_EQ(GetFollowerAnim(-1, 0), nullptr);
  EXPECT_FLOAT_EQ(GetFollowerAnimSpeed(53, 0.5f), 1.25f);
  EXPECT_FLOAT_EQ(GetFollowerAnimSpeed(74, 1.0f), 2.0f);
}

// PlayOnce answers whether the animation is over. A slot without one must count as over at once,
// or a state that waits for it would never move on.
TEST_F(Bodies, PlayOnceOfASlotWithoutAnimationIsFinishedAtOnce) {
  Follower& b = body(kDryX, kDryY);
  b.state = STATE_WORSHIP;
  b.enteredState = STATE_IDLE;
  EXPECT_TRUE(b.PlayOnce(56, ROOT_MOTION_CHECKED)) << "nothing to wait for";
  EXPECT_FALSE(b.PlayOnce(50, ROOT_MOTION_CHECKED)) << "an animation that started is waited for";
  EXPECT_TRUE(b.IsPlayingAnim(FollowerAnimNumber(50, 0)));
  EXPECT_FALSE(b.animLoops);
}

// The last two flags are restart and force. A walk that is already playing starts again only when
// both are set. With force missing or restart missing the call changes nothing and returns false.
// A held body is the exception, as the same plain call sets it going again.
TEST_F(Bodies, StartingTheSameAnimationAgainResumesAHeldBodyAndOtherwiseGoesOn) {
  Follower& b = body(kDryX, kDryY);
  ASSERT_TRUE(b.PlayAnim(34, ROOT_MOTION_WALK, true, true, false));
  EXPECT_FALSE(b.PlayAnim(34, ROOT_MOTION_WALK, true, true, false)) << "already playing";
  b.HoldAnim();
  EXPECT_TRUE(b.PlayAnim(34, ROOT_MOTION_WALK, true, true, false)) << "a held walk resumes";
  EXPECT_FALSE(b.animPaused);
  EXPECT_FALSE(b.PlayAnim(34, ROOT_MOTION_WALK, true, false, true)) << "forced without restart";
  EXPECT_TRUE(b.PlayAnim(34, ROOT_MOTION_WALK, true, true, true)) << "forced restart";
}

TEST_F(Bodies, AnAnimationStartStartsTheEffectsBoundToIt) {
  const int32_t script = ParseVfxScript(QxStringHash("neck"), "SHOWFLARE=\n");
  // Starts at -2 because -1 is what an unknown animation would write. Either result then shows
  // that the variable was written.
  int32_t number = -2;
  RegisterAnimEffect(script, anim(84)->m_nameHash, "bjNeck2", &number);
  EXPECT_EQ(number, 84);
  Follower& b = body(kDryX, kDryY);
  const int before = testsupport::RunningVfxInstances(script);
  // Slot 34 plays animation 84 in the plain column, the one registered above, so one more instance
  // runs. Slot 53 plays another animation and adds none.
  b.PlayAnim(34, ROOT_MOTION_WALK, true, true, false);
  EXPECT_EQ(testsupport::RunningVfxInstances(script), before + 1);
  b.PlayAnim(53, ROOT_MOTION_WALK, true, true, false);
  EXPECT_EQ(testsupport::RunningVfxInstances(script), before + 1) << "the run has none";
}

// The table is filled to its last place, and then one more effect is offered. It must leave the
// count and all earlier entries as they were, write -1 as its number and warn once.
TEST_F(Bodies, TheSixtyFifthEffectIsRefusedWithAWarningAndWritesNothing) {
  ClearWarningMessages();
  int32_t number = 0;
  for (int i = 0; i < ANIM_EFFECT_MAX; ++i) {
    RegisterAnimEffect(i, anim(i)->m_nameHash, "bjNeck2", &number);
    ASSERT_EQ(number, i);
  }
  EXPECT_EQ(WarningMessageCount(), 0);
  // The -1 returned here is the bone, which is not found without a skeleton. The refusal itself
  // shows in the number, the count and the warning.
  EXPECT_EQ(RegisterAnimEffect(99, anim(100)->m_nameHash, "bjNeck2", &number), -1) << "no skeleton: no bone";
  EXPECT_EQ(number, -1);
  EXPECT_EQ(AnimEffectCount(), ANIM_EFFECT_MAX);
  EXPECT_EQ(AnimEffectAt(ANIM_EFFECT_MAX), nullptr);
  for (int i = 0; i < ANIM_EFFECT_MAX; ++i) {
    EXPECT_EQ(AnimEffectAt(i)->script, i);
    EXPECT_EQ(AnimEffectAt(i)->animation, i);
  }
  ASSERT_EQ(WarningMessageCount(), 1);
  EXPECT_NE(std::string(WarningMessageText(0)).find("Too many animation effects"), std::string::npos);

  // A starting body finds only the registered pairs.
  Follower& b = body(kDryX, kDryY);
  const int before = testsupport::RunningVfxInstances();
  // Animation 100 is the one that was refused, so starting it must start no effect at all,
  // whichever script is counted.
  b.SetAnim(anim(100), 1.0f, ROOT_MOTION_WALK, true, true, true);
  EXPECT_EQ(testsupport::RunningVfxInstances(), before);
}

TEST_F(Bodies, AnUnknownAnimationHashIsWarnedOfAndPairedWithNothing) {
  ClearWarningMessages();
  int32_t number = 0;
  RegisterAnimEffect(3, 0x12345678u, "nope", &number);
  EXPECT_EQ(number, -1);
  ASSERT_EQ(WarningMessageCount(), 1);
  EXPECT_STREQ(WarningMessageText(0), "Illegal anim hash 12345678");
  // Unlike an effect beyond the limit, this one still takes a place in the table. Its animation is
  // -1, which no playing animation matches.
  EXPECT_EQ(AnimEffectCount(), 1);
  EXPECT_EQ(AnimEffectAt(0)->animation, -1);
}

// ---- reactions and interludes -----------------------------------------------------------------

TEST_F(Bodies, LeavingWorshipStartsTheStopWorshipReactionWithinASecond) {
  // The reaction begins with a pause of varying length, so its timer can only be checked against
  // the range from 0 to 1 second.
  Follower& b = body(kDryX, kDryY);
  b.SetAction(ACTION_WORSHIP);
  ASSERT_EQ(b.animVariant, ANIM_VARIANT_WORSHIP);
  b.SetAction(ACTION_IDLE);
  EXPECT_EQ(b.reactionState, REACTION_PAUSE);
  EXPECT_EQ(b.reaction, REACTION_STOP_WORSHIP);
  EXPECT_GE(b.reactionTimer, 0.0f);
  EXPECT_LE(b.reactionTimer, 1.0f);
  EXPECT_EQ(b.animVariant, ANIM_VARIANT_WORSHIP) << "idle keeps the variant";
}

// The count is not lowered by SetAction but later, by the reaction that leaving worship starts.
// The pause lasts at most a second, so the change is due by frame 31 at 30 frames a second. The
// loop runs on to 60 to catch a second lowering.
TEST_F(Bodies, LeavingWorshipLowersTheSidesWorshipCountOnceWithinASecond) {
  G->totems[0].worshippers = 3;
  Follower& b = body(kDryX, kDryY);
  b.SetAction(ACTION_WORSHIP);
  b.SetAction(ACTION_IDLE);
  const float dt = 1.0f / 30.0f;
  int loweredAt = -1;
  for (int frame = 1; frame <= 60; ++frame) {
    b.UpdateReaction(dt, 100);
    // The reaction plays an animation and waits for it, so the player has to be stepped along with
    // it or the reaction would stand still.
    b.animPlayer->Update(dt);
    if (loweredAt < 0 && G->totems[0].worshippers != 3) loweredAt = frame;
  }
  EXPECT_EQ(G->totems[0].worshippers, 2) << "once";
  ASSERT_GT(loweredAt, 0);
  EXPECT_LE(loweredAt, 31) << "the pause is at most a second";
  EXPECT_EQ(logLines("Decreasing worship count to 2"), 1);

  // A count already at 0 stays there.
  G->totems[0].worshippers = 0;
  b.SetAction(ACTION_WORSHIP);
  b.SetAction(ACTION_IDLE);
  for (int frame = 1; frame <= 60; ++frame) b.UpdateReaction(dt, 100), b.animPlayer->Update(dt);
  EXPECT_EQ(G->totems[0].worshippers, 0);
}

TEST_F(Bodies, AReactionWhoseSlotHasNoAnimationEndsAtOnce) {
  Follower& b = body(kDryX, kDryY);
  // Taken away only after the body is set up, so the body starts normally and the reaction then
  // finds nothing to play. The first update passes the pause, and the second reaches the missing
  // animation and ends the reaction.
  SetFollowerAnimResources(nullptr, nullptr, 0);  // no animation at all
  ASSERT_TRUE(b.StartReaction(30, 0, 0));
  EXPECT_TRUE(b.UpdateReaction(1 / 30.0f, 100)) << "the pause";
  EXPECT_FALSE(b.UpdateReaction(1 / 30.0f, 100)) << "nothing to look with";
  EXPECT_EQ(b.reactionState, 0u);
}

TEST_F(Bodies, ReactionsOutsideTheirRangeOrOnStillBodiesAreRefused) {
  Follower& b = body(kDryX, kDryY);
  // 26 and 55 are codes outside the range of reactions, refused even for a body that stands idle.
  EXPECT_FALSE(b.StartReaction(26, 0, 0));
  EXPECT_FALSE(b.StartReaction(55, 0, 0));
  // The pause is a stage of a reaction, not one of its own. Asked for by itself it is accepted and
  // runs as the reaction that restores the heading.
  EXPECT_TRUE(b.StartReaction(REACTION_PAUSE, 0, 0));
  EXPECT_EQ(b.reaction, REACTION_RESTORE_HEADING);
  b.SetAction(ACTION_SIT);
  EXPECT_FALSE(b.StartReaction(29, 0, 0)) << "a sitting body only climbs, falls or gets up";
  EXPECT_TRUE(b.StartReaction(REACTION_GET_UP, 0, 0));
  // Death outranks even the reactions a sitting body may have. It refuses the fall and also ends
  // the getting up that was started just before.
  b.SetAction(ACTION_DIE);
  EXPECT_FALSE(b.StartReaction(REACTION_FALL, 0, 0));
  EXPECT_EQ(b.reactionState, 0u) << "death drops the running reaction";
}

// The height difference has to exceed the threshold: a rise from 25 to 27 is level at a threshold
// of 2 and up at 1. Distance counts for the water, which is pointed down at from 4 away but level
// from 23. With an idle job the body still turns and takes the action, but stays in the idle
// state.
TEST_F(Bodies, APointingBodyTurnsTowardItsJobTargetAndPointsUpOrDownByTheLevels) {
  struct PointCase {
    const char* goal;
    float fromX, fromY, targetX, targetY;
    int32_t job;
    float threshold;
    uint32_t state;
  };
  const PointCase cases[] = {
      {"near, same level", kDryX, kDryY, kDryX + 3, kDryY, 3, 2.0f, STATE_POINT_LEVEL_START},
      {"two levels up", kDryX, kDryY, 700, 50, 3, 2.0f, STATE_POINT_LEVEL_START},
      {"two levels up, threshold 1", kDryX, kDryY, 700, 50, 3, 1.0f, STATE_POINT_UP_START},
      {"the water 4 away", 343, 300, 339, 300, 3, 2.0f, STATE_POINT_DOWN_START},
      {"the water 23 away", 343, 300, 320, 300, 3, 2.0f, STATE_POINT_LEVEL_START},
      {"an idle job", kDryX, kDryY, kDryX + 3, kDryY, 1, 2.0f, STATE_IDLE},
  };
  for (const PointCase& c : cases) {
    followerPointStepDiffForHighLow = c.threshold;
    FollowerAgent& a = agentAt(c.fromX, c.fromY);
    a.job = c.job;
    a.jobTarget[0] = c.targetX, a.jobTarget[1] = c.targetY;
    a.body.PointAtTarget();
    EXPECT_EQ(a.body.action, ACTION_POINT) << c.goal;
    EXPECT_EQ(a.body.state, c.state) << c.goal;
    // The x difference comes first in atan2, because a heading of 0 looks along +y.
    EXPECT_NEAR(a.body.targetHeading, std::atan2(c.targetX - c.fromX, c.targetY - c.fromY), 1e-5f) << c.goal;
  }
}

TEST_F(Bodies, RelativeSideTellsFacingFollowingAndSideOn) {
  Follower& a = body(kDryX, kDryY);
  Follower& b = body(kDryX + 1, kDryY);
  a.SetTargetHeading(0);
  const struct {
    float heading;
    int32_t side;
  } cases[] = {{3.14159f, 1}, {0.2f, 2}, {1.5708f, 4}, {-1.5708f, 3}, {0.785f, 0}};
  for (const auto& c : cases) {
    b.SetTargetHeading(c.heading);
    EXPECT_EQ(a.RelativeSide(b), c.side) << c.heading;
  }
}

TEST_F(Bodies, CanMoveByRefusesAStepUpAndAllowsLevelOrDownhill) {
  Follower& b = body(598.9f, 100);  // level 25, the step up to 27 begins at 599
  const float still[3] = {0, 0, 0};
  const float east[3] = {1, 0, 0};
  const float west[3] = {-1, 0, 0};
  EXPECT_TRUE(b.CanMoveBy(still));
  EXPECT_TRUE(b.CanMoveBy(west));
  EXPECT_TRUE(b.CanMoveBy(east)) << "0.2 ahead the ramp is still below 26";
  // Looking 0.2 ahead from 598.9 reaches 599.1, at the foot of the ramp. From 599.5 it reaches
  // 599.7, far enough up for the step to be refused.
  b.position[0] = 599.5f;
  EXPECT_FALSE(b.CanMoveBy(east));
}

}  // namespace
