// Wolves on the living world's land with real follower agents and the real navigation map: the
// placement, a whole hunt from sighting through the path to the kill and the rest after it, the
// attack's drain and its end when the prey gets away, a failed path, no free navigation agent,
// turning at a blocked edge, the clicks (their cost, the run time they give, the fourth click's
// death, a dying wolf that ignores them), death by the finger and by fire, and the drawing passes
// as the graphics module sees them.
#include "population/wolf.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "agent_fixture.h"
#include "anim/anim.h"
#include "anim/anim_player.h"
#include "frame/game_clock.h"
#include "frame/frame_state.h"
#include "frame/resource_classes.h"
#include "frame/svc_online.h"
#include "frame/world.h"
#include "frame/svc_render.h"
#include "gx/gx.h"
#include "population/nav_map.h"
#include "population/spatial_partition.h"
#include "settlements/fire.h"
#include "settlements/wallet.h"

namespace {

using testsupport::kDt;
// Tests place wolves and prey around this point, up to 8 units ahead of it and 20 behind, which
// keeps them inside the block of cells that SetUp rebuilds.
constexpr float kX = 512.25f, kY = 512.25f;
constexpr float kPi = 3.14159265f;

// Fixture for the simulation tests. A test either drives whole frames through wolfFrames, which
// moves the clock and can remove finished wolves, or calls a wolf's own methods to check one step
// with the clock standing still.
class Wolves : public testsupport::AgentTest {
 protected:
  void SetUp() override {
    // The land the tests walk on: the lake's shore to the dry middle of the map.
    gNavMap.RebuildCells(2 * 250, 2 * 250, 2 * 560, 2 * 560);
    // The wallet is global, so belief gained in an earlier test would otherwise decide whether
    // clicks here are paid.
    ResetWallet();
    gFrame.FrameTime = kDt;
  }
  void TearDown() override { ReleaseAllWolves(); }

  // The height passed to Init is a dummy 0, since Init puts the wolf on the land. A heading of 0
  // faces +y and pi/2 faces +x, because the facing is (sin, cos) of the heading.
  Wolf& wolf(float x, float y, float heading = 0.0f) {
    Wolf* w = G->wolves.Allocate();
    EXPECT_NE(w, nullptr);
    w->Init(x, y, 0.0f, heading);
    return *w;
  }
  // Frames of the wolves' pass (and the navigation map's), the clock one frame on each.
  void wolfFrames(int n) {
    // The order matters: the partition is refreshed before the wolves move, and the navigation map
    // runs after them, so a path asked for in this frame can be worked on before the next. The
    // clock counts milliseconds while the updates take seconds.
    for (int i = 0; i < n; ++i) {
      world().advance(kDt * 1000.0);
      UpdateSpatialPartition();
      UpdateWolves(kDt);
      UpdateNavMap();
    }
  }
  static float ground(float x, float y) { return GetLandHeight(x, y, 0); }
  static float distance(const Wolf& w, const FollowerAgent& a) {
    return std::hypot(w.position[0] - a.body.position[0], w.position[1] - a.body.position[1]);
  }
  // Puts a wolf straight into a hunt without a sighting, so the prey is not told to flee and no
  // range or angle is checked. It returns void because the ASSERT macros need that; wolf() returns
  // a reference and has to use EXPECT.
  void hunting(Wolf& w, FollowerAgent& prey) {
    w.navAgent = gNavMap.RequestAgent(w.position[0], w.position[1], w.position[2], NAV_KIND_WOLF);
    ASSERT_NE(w.navAgent, nullptr);
    w.target = &prey;
    w.state = WOLF_HUNT;
    w.timer = WolfMaxTimeToHunt;
  }
};

TEST_F(Wolves, AWolfIsPlacedOnTheLandFacingItsHeadingAndStartsToPatrol) {
  Wolf& w = wolf(kX, kY, 1.0f);
  EXPECT_FLOAT_EQ(w.position[2], ground(kX, kY)) << "the given height is replaced by the land's";
  EXPECT_FLOAT_EQ(w.heading, 1.0f);
  EXPECT_FLOAT_EQ(w.facing[0], std::sin(1.0f));
  EXPECT_FLOAT_EQ(w.facing[1], std::cos(1.0f));
  // The drawn matrix is the heading's rotation scaled by 0.003: at heading 1 the first entry is
  // 0.5403 * 0.003, about 0.00162.
  EXPECT_NEAR(w.modelMatrix.m[0], std::cos(1.0f) * 0.003f, 1e-7f);
  EXPECT_NEAR(w.modelMatrix.m[1], -std::sin(1.0f) * 0.003f, 1e-7f);
  EXPECT_NEAR(w.modelMatrix.m[3], std::sin(1.0f) * 0.003f, 1e-7f);
  EXPECT_FLOAT_EQ(w.modelMatrix.tx, kX);
  EXPECT_EQ(w.state, WOLF_PATROL);
  EXPECT_GE(w.timer, WolfMinPatrolTime);
  EXPECT_LE(w.timer, WolfMaxPatrolTime);
  EXPECT_TRUE(w.turningDirection == 1 || w.turningDirection == -1);
  EXPECT_EQ(w.burningEffect, -1);
  EXPECT_NE(w.animPlayer, nullptr);
  EXPECT_EQ(w.partition.type, PARTITION_WOLF);
  EXPECT_FLOAT_EQ(w.partition.radius, 0.25f);
  // The partition is refreshed first so that the circle query below can find the wolf just placed.
  UpdateSpatialPartition();
  EXPECT_NE(SpatialQueryCircle(1u << PARTITION_WOLF, kX, kY, 0.5f, nullptr, nullptr, 1), nullptr);
  // A heading past pi is held to -pi..pi.
  Wolf& turned = wolf(kX + 3, kY, 2.0f * kPi + 0.5f);
  EXPECT_NEAR(turned.heading, 0.5f, 1e-5f);
}

TEST_F(Wolves, AHuntRunsFromTheSightingAlongThePathToTheKillAndAFullRest) {
  Wolf& w = wolf(kX, kY, kPi / 2);  // facing +x
  FollowerAgent& prey = agentAt(kX + 2.5f, kY);
  // One frame is enough for the sighting: the prey stands 2.5 units straight ahead, inside the
  // range of 3.
  wolfFrames(1);
  ASSERT_EQ(w.state, WOLF_HUNT);
  EXPECT_EQ(w.target, &prey);
  ASSERT_NE(w.navAgent, nullptr);
  EXPECT_EQ(w.navAgent->kind, NAV_KIND_WOLF);
  EXPECT_EQ(fakes().calls("FollowerFleeFromWolf"), 1) << "the prey is told to run";
  EXPECT_TRUE(IsHuntedByWolf(&prey));
  // Along the path it closes in and attacks within a unit.
  int frames = 0;
  while (w.state == WOLF_HUNT && frames < 200) wolfFrames(1), ++frames;
  ASSERT_EQ(w.state, WOLF_ATTACK) << "after " << frames << " frames";
  // The attack starts within one unit, and the slack of one frame's run allows for movement in the
  // frame of the change.
  EXPECT_LE(distance(w, prey), 1.0f + WolfRunSpeed * kDt);
  // One life point a frame, then a rest of the dead follower's remain time where it stands.
  prey.life = 5.0f;
  // Life was set to 5 and one point goes each frame, so the fifth frame both empties it and ends
  // the attack.
  wolfFrames(5);
  EXPECT_EQ(prey.life, 0.0f);
  EXPECT_EQ(w.state, WOLF_REST_AFTER_HUNT);
  EXPECT_EQ(w.target, nullptr);
  EXPECT_FLOAT_EQ(w.timer, FOLLOWER_DEAD_REMAIN_SECONDS);
  // A hunt can end far from the old centre, so the centre moves here and the next patrol circles
  // the place of the kill.
  EXPECT_FLOAT_EQ(w.patrolCentre[0], w.position[0]);
  EXPECT_FALSE(IsHuntedByWolf(&prey));
  // Ten seconds of frames plus two to spare let the rest timer run out and the change to patrol
  // happen.
  wolfFrames(static_cast<int>(10.0f / kDt) + 2);
  EXPECT_EQ(w.state, WOLF_PATROL) << "the rest over, it patrols where it stands";
  EXPECT_NE(w.navAgent, nullptr) << "the agent is kept until the wolf goes";
}

TEST_F(Wolves, TheAttackDrainsALifePointAFrameAndEndsWithARandomRestWhenThePreyGetsAway) {
  Wolf& w = wolf(kX, kY, kPi / 2);
  FollowerAgent& prey = agentAt(kX + 0.4f, kY);
  hunting(w, prey);
  w.state = WOLF_ATTACK;
  // Each Update takes exactly one point, not a share of the frame time, so 0.1 s and 0.2 s cost
  // the prey the same as a normal frame.
  for (float dt : {kDt, 0.1f, 0.2f}) {
    const float before = prey.life;
    w.Update(dt);
    EXPECT_EQ(before - prey.life, 1.0f) << "whatever the frame time (" << dt << ")";
    EXPECT_EQ(w.state, WOLF_ATTACK);
  }
  // The prey is now 1.6 units away, beyond the one unit at which an attack begins, so the next
  // Update gives up without draining it.
  prey.body.position[0] = kX + 1.6f;
  w.Update(kDt);
  EXPECT_EQ(w.state, WOLF_REST_AFTER_HUNT);
  EXPECT_EQ(w.target, nullptr);
  // A failed hunt draws its rest from a range, unlike a kill, whose rest is the fixed time a dead
  // follower remains.
  EXPECT_GE(w.timer, WolfMinRestAfterFailedHunt);
  EXPECT_LE(w.timer, WolfMaxRestAfterFailedHunt);
  EXPECT_FLOAT_EQ(w.patrolCentre[0], w.position[0]);
  EXPECT_GT(prey.life, 0.0f);
}

TEST_F(Wolves, AFailedPathEndsTheHuntInPatrolAndAHuntThatTakesTooLongEndsInRest) {
  Wolf& w = wolf(kX, kY, kPi / 2);
  FollowerAgent& prey = agentAt(kX + 2.5f, kY);
  hunting(w, prey);
  // A failed path sends the wolf directly back to patrol, with no rest, and around the spot where
  // it stands.
  w.navAgent->Fail();
  w.Update(kDt);
  EXPECT_EQ(w.state, WOLF_PATROL);
  EXPECT_FLOAT_EQ(w.patrolCentre[0], w.position[0]);

  hunting(w, prey);
  // During a hunt the timer holds the time left for it, so zero makes the next Update end the hunt
  // as a failed one.
  w.timer = 0.0f;
  w.Update(kDt);
  EXPECT_EQ(w.state, WOLF_REST_AFTER_HUNT);
  EXPECT_EQ(w.target, nullptr);
  EXPECT_GE(w.timer, WolfMinRestAfterFailedHunt);
}

TEST_F(Wolves, WithoutAFreeNavigationAgentNoHuntStarts) {
  // Requests go on until the map returns null, which leaves no agent for the wolf when it sights
  // its prey.
  std::vector<NavAgent*> taken;
  while (NavAgent* a = gNavMap.RequestAgent(100, 100, 0, NAV_KIND_FOLLOWER)) taken.push_back(a);
  Wolf& w = wolf(kX, kY, kPi / 2);
  FollowerAgent& prey = agentAt(kX + 2.0f, kY);
  wolfFrames(3);
  EXPECT_EQ(w.state, WOLF_PATROL);
  EXPECT_EQ(w.target, nullptr);
  EXPECT_EQ(w.navAgent, nullptr);
  // The prey is warned only once a hunt has really begun; without an agent the wolf keeps no
  // target and nobody flees.
  EXPECT_EQ(fakes().calls("FollowerFleeFromWolf"), 0);
  // A single free agent is enough, and the wolf, still patrolling with the prey in sight, takes it
  // on the next frame.
  NavMap::ReleaseAgent(&taken.back());
  wolfFrames(1);
  EXPECT_EQ(w.state, WOLF_HUNT) << "an agent came free";
  EXPECT_EQ(w.target, &prey);
  for (NavAgent*& a : taken) NavMap::ReleaseAgent(&a);
}

TEST_F(Wolves, PreyIsSeenOnlyAliveWithinRangeAndNotBehindTheWolf) {
  // Life and action are separate conditions: the last two cases have full life and are passed over
  // for their action alone.
  struct Case {
    const char* what;
    float dx, dy, life;
    int32_t action;
    bool hunted;
  };
  const Case cases[] = {
      {"ahead within range", 2.0f, 0.0f, 100.0f, ACTION_NONE, true},
      {"at the edge of the range", 3.0f, 0.0f, 100.0f, ACTION_NONE, true},
      {"out of range", 3.2f, 0.0f, 100.0f, ACTION_NONE, false},
      {"behind", -2.0f, 0.0f, 100.0f, ACTION_NONE, false},
      {"dead", 2.0f, 0.0f, 0.0f, ACTION_NONE, false},
      {"drowning", 2.0f, 0.0f, 100.0f, ACTION_DROWN, false},
      {"a body lying dead", 2.0f, 0.0f, 100.0f, ACTION_DEAD, false},
  };
  // Each case places a fresh wolf and follower and gives both back at the end, so a follower left
  // from one case can't be picked as prey in the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Wolf& w = wolf(kX, kY, kPi / 2);
    FollowerAgent& a = agentAt(kX + c.dx, kY + c.dy, c.life);
    a.body.action = c.action;
    w.LookForPrey();
    EXPECT_EQ(w.target == &a, c.hunted);
    EXPECT_EQ(w.state == WOLF_HUNT, c.hunted);
    // Release comes before Free, so the body gives up what it holds while its pool slot is still
    // its own.
    a.body.Release();
    G->followers.Free(&a);
    w.Release();
    G->wolves.Free(&w);
  }
}

TEST_F(Wolves, AtABlockedEdgeAPatrollingWolfTurnsAHundredthOfARadianAFrameWithoutMoving) {
  // Toward the lake from its east shore: the first spot whose probe lies on unwalkable land.
  float x = 360.0f;
  while (x > 330.0f && gNavMap.IsWalkable(x - WOLF_PROBE_DISTANCE, 300.0f)) x -= 0.05f;
  // These two guards stop the test if the search found no shore, since the wolf would then simply
  // walk on and the angles below would mean nothing.
  ASSERT_TRUE(gNavMap.IsWalkable(x, 300.0f));
  ASSERT_FALSE(gNavMap.IsWalkable(x - WOLF_PROBE_DISTANCE, 300.0f));
  Wolf& w = wolf(x, 300.0f, -kPi / 2);  // facing -x
  // Init picks the direction at random; fixing it to 1 makes the heading grow, so the expected
  // angles are known.
  w.turningDirection = 1;
  const float start = w.heading;
  // On frame 1 the target heading is start + 0.01 and the drawn one still start; on frame 4 they
  // are start + 0.04 and start + 0.03.
  for (int frame = 1; frame <= 4; ++frame) {
    w.Update(kDt);
    // The way it faces turns at once; the drawn heading follows a frame later.
    EXPECT_NEAR(w.targetHeading, start + 0.01f * frame, 1e-5f) << frame;
    EXPECT_NEAR(w.heading, start + 0.01f * (frame - 1), 1e-5f) << frame;
    EXPECT_FLOAT_EQ(w.facing[0], std::sin(w.targetHeading));
    EXPECT_FLOAT_EQ(w.position[0], x) << "it does not move";
  }
}

TEST_F(Wolves, APatrolStaysNearItsCentreAndEndsInARestThere) {
  Wolf& w = wolf(kX, kY, 0.0f);
  // Replaces the random patrol time so that the number of frames can be checked.
  w.timer = 30.0f;
  int frames = 0;
  // The limit of 1000 frames keeps a patrol that never ends from hanging the test. The slack of
  // 1.5 beyond the radius covers the turning circle, whose diameter is 2 * 0.2 / 0.3, about 1.33
  // units.
  for (; w.state == WOLF_PATROL && frames < 1000; ++frames) {
    w.Update(kDt);
    // It turns once its look-ahead leaves the radius, on a circle of 0.2 / 0.3 units.
    ASSERT_LE(std::hypot(w.position[0] - kX, w.position[1] - kY), WolfPatrolRadius + 1.5f) << frames;
  }
  // At 30 frames a second the timer takes 900 frames, and one more sees it run out; the tolerance
  // absorbs rounding from the repeated subtraction.
  EXPECT_NEAR(frames, 901, 2) << "30 s of patrol";
  EXPECT_EQ(w.state, WOLF_REST);
  EXPECT_FLOAT_EQ(w.patrolCentre[0], kX) << "the centre stays";
}

TEST_F(Wolves, FourClicksEachWithinTwoSecondsRemoveTheWolfPaidOrNot) {
  for (int64_t belief : {100, 0}) {
    SCOPED_TRACE(belief);
    ResetWallet();
    GainBeliefWhole(static_cast<int32_t>(belief), TRT_PLAYER_AWARD);
    Wolf& w = wolf(kX, kY);
    for (int click = 1; click <= 3; ++click) {
      // With the frame run after each click the gap is about 1933 ms, just under the two seconds
      // that keep the count going.
      world().advance(1900.0);
      w.OnTapped();
      EXPECT_EQ(w.clickCount, click);
      wolfFrames(1);
      ASSERT_EQ(G->wolves.activeCount, 1);
    }
    world().advance(1900.0);
    w.OnTapped();
    // The click itself doesn't free the wolf; the wolves' pass does, so w must not be used after
    // this line.
    wolfFrames(1);
    EXPECT_EQ(G->wolves.activeCount, 0);
    // Four paid clicks at 5 each take 100 down to 80. With an empty wallet the clicks still count
    // and the balance stays at 0.
    EXPECT_EQ(GetBelief(), belief == 100 ? 80 : 0);
  }
  // A click more than 2 s after the last one starts the count again.
  Wolf& w = wolf(kX, kY);
  w.OnTapped();
  w.OnTapped();
  world().advance(2100.0);
  w.OnTapped();
  EXPECT_EQ(w.clickCount, 1);
}

TEST_F(Wolves, PaidClicksMakeAWolfRunAtLeastTwoSecondsThenAddAFifthOfATenthEach) {
  GainBeliefWhole(100, TRT_PLAYER_AWARD);
  Wolf& w = wolf(kX, kY);
  // No frames run between these clicks, so the timer doesn't tick down and each value comes from
  // the click alone: the first run time, then 2.0, then 2.0 + 0.05.
  w.OnTapped();
  EXPECT_EQ(w.state, WOLF_RUN);
  EXPECT_FLOAT_EQ(w.timer, WolfFirstClickRunTime);
  w.OnTapped();
  EXPECT_FLOAT_EQ(w.timer, 2.0f);
  w.OnTapped();
  EXPECT_FLOAT_EQ(w.timer, 2.05f);
  EXPECT_EQ(GetBelief(), 85);
  EXPECT_EQ(fakes().calls("SpawnFloatingNumber"), 3);
  const std::vector<double> shown = fakes().lastArgs("SpawnFloatingNumber");
  EXPECT_EQ(shown.at(4), -5);
  EXPECT_EQ(shown.at(5), 0x602080);

  // A hunter keeps hunting, slowed for half a second; an unpaid click changes nothing but the
  // count.
  Wolf& hunter = wolf(kX + 5, kY, kPi / 2);
  FollowerAgent& prey = agentAt(kX + 8, kY);
  hunting(hunter, prey);
  hunter.OnTapped();
  EXPECT_EQ(hunter.state, WOLF_HUNT);
  // The slowdown is stored as a moment in game time, not as a countdown, so it needs no ticking.
  EXPECT_FLOAT_EQ(hunter.slowUntil, GetGameTime() + WolfHuntClickSlowDownTime);
  // Emptying the wallet makes the next click an unpaid one, which is counted but doesn't make the
  // wolf run.
  ResetWallet();
  Wolf& calm = wolf(kX - 5, kY);
  calm.OnTapped();
  EXPECT_EQ(calm.state, WOLF_PATROL);
  EXPECT_EQ(calm.clickCount, 1);
}

TEST_F(Wolves, TheFingerKillsAWolfThatShrinksAwayAndAClickOnItIsIgnored) {
  GainBeliefWhole(100, TRT_PLAYER_AWARD);
  Wolf& w = wolf(kX, kY);
  w.Kill();
  EXPECT_EQ(w.state, WOLF_DYING);
  w.OnTapped();
  EXPECT_EQ(GetBelief(), 100) << "no belief taken";
  EXPECT_EQ(w.clickCount, 0);
  // A dying wolf uses clickTime as its countdown, so a click that stored its own time there would
  // upset the moment of death.
  EXPECT_FLOAT_EQ(w.clickTime, WOLF_DYING_SECONDS) << "the countdown is untouched";
  const float scale = w.modelMatrix.m[0];
  wolfFrames(1);
  EXPECT_FLOAT_EQ(w.modelMatrix.m[0], scale * 0.5f);
  wolfFrames(9);
  EXPECT_EQ(w.state, WOLF_DEAD);
  w.OnTapped();
  EXPECT_EQ(w.state, WOLF_DEAD);
  EXPECT_EQ(GetBelief(), 100);
  // The dead wolf keeps its slot for WOLF_DEAD_SECONDS and is then freed by the pass; the five
  // extra frames are margin.
  wolfFrames(static_cast<int>(WOLF_DEAD_SECONDS / kDt) + 5);
  EXPECT_EQ(G->wolves.activeCount, 0);
}

TEST_F(Wolves, ABurningWolfRunsUntilTheFireHasBurntItThrough) {
  fakes().answer("IsInInfluence", 1);
  Wolf& w = wolf(kX, kY);
  BurnNode* node = AddToFireGrid(FIRE_OBJECT_WOLF, &w, w.position[0], w.position[1]);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(w.burnNode, node);
  wolfFrames(1);
  EXPECT_EQ(w.state, WOLF_RUN);
  EXPECT_FLOAT_EQ(node->x, w.position[0]) << "the node follows the wolf";
  // Full progress means burnt through, and the next pass removes the wolf at once, without the
  // dying and dead states that Kill leads to.
  SetBurnNodeProgress(node, 1.0f);
  wolfFrames(1);
  EXPECT_EQ(G->wolves.activeCount, 0);
  EXPECT_EQ(BurnNodeFreeCount(), BURN_NODE_COUNT) << "its node left the grid with it";
}

TEST_F(Wolves, AWolfLetsGoOfPreyThatIsReleasedOrDrowns) {
  Wolf& w = wolf(kX, kY, kPi / 2);
  FollowerAgent& prey = agentAt(kX + 2.5f, kY);
  FollowerAgent& other = agentAt(kX - 20, kY);
  hunting(w, prey);
  // Only wolves whose target is the given follower are affected, and they go to plain rest. The
  // drowning further down is noticed by the wolf's own Update and ends in the rest after a hunt.
  WolvesForgetPrey(&other);
  EXPECT_EQ(w.target, &prey) << "not its prey";
  WolvesForgetPrey(&prey);
  EXPECT_EQ(w.target, nullptr);
  EXPECT_EQ(w.state, WOLF_REST);
  EXPECT_GE(w.timer, WolfMinRestAfterFailedHunt);

  hunting(w, prey);
  prey.body.action = ACTION_DROWN;
  w.Update(kDt);
  EXPECT_EQ(w.target, nullptr);
  EXPECT_EQ(w.state, WOLF_REST_AFTER_HUNT);
}

TEST_F(Wolves, IsWolfWithinAnswersForAnyWolfInReach) {
  wolf(kX, kY);
  // Offsets of 3 and 4 give a distance of exactly 5, so the edge counts as within; 3 and 4.1 give
  // about 5.08 and fall outside.
  EXPECT_TRUE(IsWolfWithin(kX + 3, kY + 4, 5.0f));
  EXPECT_FALSE(IsWolfWithin(kX + 3, kY + 4.1f, 5.0f));
}

// ---- drawing ----

struct DrawnModel {
  CQxResource* model;
  CQxMat matrix;
  CQxAnimSkel* skeleton;
  CQxAnimSkin* skin;
};
std::vector<DrawnModel> g_drawn;
// Takes the place of the real model renderer. The matrix is copied and the skin and skeleton are
// read at the moment of the call, because the passes change them from wolf to wolf.
void recordModel(CQxResource* model) {
  g_drawn.push_back({model, QxGx().modelMatrix, QxAnimGetContext()->skeleton, QxAnimGetContext()->skin});
}

CQxAnimSkin g_skin;
// Made-up addresses that serve only as identities to compare; recordModel stores them and nothing
// may dereference them.
CQxResource* g_wolfModel = reinterpret_cast<CQxResource*>(0x1000);
CQxResource* g_shadowModel = reinterpret_cast<CQxResource*>(0x2000);
CQxResource* testModel(int32_t model) {
  return model == WOLF_MODEL_ENUM ? g_wolfModel : model == WOLF_SHADOW_MODEL ? g_shadowModel : nullptr;
}
CQxResource* testSkin(int32_t skin) { return skin == WOLF_SKIN_ENUM ? &g_skin : nullptr; }
CQxAnimSkel* noSkeleton(int32_t) { return nullptr; }
CQxAnim* noAnimation(int32_t) { return nullptr; }
constexpr WolfResourceSource kTestSource{testModel, testSkin, noSkeleton, noAnimation};

// Adds a recording renderer and test resources to the wolf fixture. The source is set before a
// test places its wolves, so they are set up from it.
class WolfDrawing : public Wolves {
 protected:
  void SetUp() override {
    Wolves::SetUp();
    gWolfResourceSource = &kTestSource;
    QxGxStart();
    QxGx().hardware = true;
    // The current link is copied and only its model renderer replaced, so the other entries go on
    // working as before.
    link_ = *gResourceClassLink;
    link_.renderModel = recordModel;
    gResourceClassLink = &link_;
    g_drawn.clear();
  }
  void TearDown() override {
    // link_ is a member and dies with the fixture, so the global pointer must leave it here.
    gResourceClassLink = DefaultResourceClassLink();
    QxGxRunReset();
    Wolves::TearDown();
  }
  ResourceClassLink link_{};
};

TEST_F(WolfDrawing, EachWolfIsDrawnWithItsMatrixSkinAndPoseAndItsShadowJustAbove) {
  Wolf& a = wolf(kX, kY, 0.5f);
  Wolf& b = wolf(kX + 4, kY, -1.0f);
  DrawWolves();
  ASSERT_EQ(g_drawn.size(), 2u);
  // The pool walks the newest first.
  for (const auto& [drawn, w] : {std::pair<const DrawnModel&, Wolf&>{g_drawn[0], b}, {g_drawn[1], a}}) {
    EXPECT_EQ(drawn.model, g_wolfModel);
    EXPECT_EQ(drawn.skin, &g_skin);
    EXPECT_EQ(drawn.skeleton, w.animPlayer->GetSkel());
    EXPECT_FLOAT_EQ(drawn.matrix.tx, w.position[0]);
    EXPECT_FLOAT_EQ(drawn.matrix.m[0], w.modelMatrix.m[0]);
  }
  EXPECT_EQ(QxAnimGetContext()->skin, nullptr) << "the context is cleared after each wolf";

  g_drawn.clear();
  DrawWolfShadows();
  ASSERT_EQ(g_drawn.size(), 2u);
  EXPECT_EQ(g_drawn[0].model, g_shadowModel);
  EXPECT_FLOAT_EQ(g_drawn[0].matrix.tz, b.modelMatrix.tz + 0.01f);
  // The shadow's lift of 0.01 goes into the matrix used for drawing only; if the stored one were
  // raised, the wolf itself would be drawn too high.
  EXPECT_FLOAT_EQ(b.modelMatrix.tz, b.position[2]) << "the stored matrix stays";

  // Without a display nothing is drawn, and the simulation is the same.
  QxGx().hardware = false;
  g_drawn.clear();
  DrawWolves();
  DrawWolfShadows();
  EXPECT_TRUE(g_drawn.empty());
}

}  // namespace
