// The body's frame: throws and landings, the ground under its feet, root motion by mode and by
// frame rate, fights and worship, and mining with the shared gem timer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>

#include "agent_fixture.h"
#include "settlements/building.h"
#include "settlements/wallet.h"
#include "population/nav_map.h"
#include "terrain/data_chunk.h"
#include "terrain/last_sculpt.h"

namespace {

using testsupport::AgentTest;
using testsupport::kDt;

// Checks a follower's body against a small test world, by the full agent pass through frames() or
// by the body's own update or step called directly. Most tests put the body into a chosen action
// and state by hand, run some frames or one step, then read back its state, level, life or
// position. Engine calls are answered by fakes, whose recorded calls and arguments serve as
// further evidence. Belief, the gem timer, the value set and the belief tables are shared globals,
// so the tests set them first and compare belief as a difference. The lake test at the end runs
// the navigation map beside the agent pass.
class BodyFrames : public AgentTest {
 protected:
  // Frames of the follower pass until the body no longer flies; the frames taken.
  int flyUntilLanded(FollowerAgent& a, float dt) {
    int n = 0;
    // The cap of 2000 frames ends the loop for a body that never lands; the caller's check for
    // STATE_LANDING then fails instead of the test hanging.
    while ((a.body.state == STATE_LAUNCH || a.body.state == STATE_FLYING) && n < 2000) {
      frames(1, dt);
      ++n;
    }
    return n;
  }
  // One frame of the body alone, as the agent update runs it.
  float bodyFrame(FollowerAgent& a, float dt = kDt) {
    float change = 0;
    // The world clock takes milliseconds and Update takes seconds. The clock moves first, so the
    // body sees the time of the frame it is in.
    world().advance(dt * 1000.0);
    // The life change is collected in a local and returned; this helper does not add it to a.life.
    a.body.Update(dt, a.life, a.allegiance, &change, true);
    return change;
  }
};

TEST_F(BodyFrames, AThrowFliesByFramesAndItsLandingCostsTheLaunchSpeedTimesTheScale) {
  float distance[2];
  const float rates[2] = {1.0f / 30.0f, 1.0f / 60.0f};
  for (int i = 0; i < 2; ++i) {
    FollowerAgent& a = spawn(100, 100.0f + 20.0f * static_cast<float>(i));
    ASSERT_TRUE(a.Launch(3, 0, 6, 2));
    // sqrt(9 + 36) is about 6.71, so with a scale of 2 the landing costs 13.42 and leaves a life
    // of about 86.58. The cost comes from the launch speed, so it is the same at both frame rates
    // although the flights differ.
    const float speed = std::sqrt(3.0f * 3.0f + 6.0f * 6.0f);
    flyUntilLanded(a, rates[i]);
    ASSERT_EQ(a.body.state, STATE_LANDING);
    distance[i] = a.body.position[0] - 100;
    EXPECT_NEAR(a.life, 100 - speed * 2, 1e-3f) << "launch speed x fall-damage scale";
    EXPECT_EQ(a.body.level, 26) << "one level above the ground until the landing ends";
    // Two waits of about 1.6 seconds, in frames of the rate under test: after the first the body
    // is back on ground level 25, after the second it is idle again.
    frames(static_cast<int>(1.6f / rates[i]), rates[i]);
    EXPECT_EQ(a.body.level, 25);
    frames(static_cast<int>(1.6f / rates[i]), rates[i]);
    EXPECT_EQ(a.body.action, ACTION_IDLE) << "it got up";
    // Marks the agent for release and gives the pass a frame to act on it before the next throw is
    // set up.
    a.releasePending = 1;
    frames(1, rates[i]);
  }
  // Gravity and drag are taken per frame: at twice the frame rate the same throw falls faster
  // in time and flies a different distance.
  EXPECT_GT(std::fabs(distance[0] - distance[1]), 0.1f * std::fabs(distance[0]));
}

TEST_F(BodyFrames, TheGroundUnderTheFeetClimbsFallsOrDropsByKindAndStep) {
  struct Case {
    const char* what;
    int32_t kind;
    int32_t above;  // the body's level over the ground
    uint32_t reaction;  // 0: none started
    int32_t levelAfter;
  };
  // The ground here is level 25. A difference within the step of its kind puts the body on 25 at
  // once; a larger one starts a reaction and leaves the level as it was, so a champion four levels
  // up still reads 29 after the frame.
  const Case cases[] = {
      {"a champion steps three levels down", KIND_CHAMPION, 3, 0, 25},
      {"a champion falls four", KIND_CHAMPION, 4, REACTION_FALL, 29},
      {"a follower falls two", KIND_NORMAL, 2, REACTION_FALL, 27},
      {"a follower drops one", KIND_NORMAL, 1, 0, 25},
      {"a follower climbs two", KIND_NORMAL, -2, REACTION_CLIMB_UP, 23},
      {"a champion climbs two", KIND_CHAMPION, -2, REACTION_CLIMB_UP, 23},
  };
  float y = 100;
  for (const Case& c : cases) {
    FollowerAgent& a = spawn(100, y += 4, 0, c.kind);
    a.body.level = 25 + c.above;
    bodyFrame(a);
    // The reaction field counts only while the reaction state is REACTION_PAUSE, the state a newly
    // started climb or fall is in after one frame; otherwise the case reads as 0, none started.
    EXPECT_EQ(a.body.reactionState == REACTION_PAUSE ? a.body.reaction : 0u, c.reaction) << c.what;
    EXPECT_EQ(a.body.level, c.levelAfter) << c.what;
    if (c.reaction) {
      EXPECT_LE(a.body.reactionTimer, 0.2f) << c.what;
    }
  }
}

TEST_F(BodyFrames, ALevelOfSculptUnderABodyMovesItOnlySoonAfterAndNearTheSculpt) {
  struct Case {
    const char* what;
    float secondsAgo;
    float distance;
    int32_t above;
    uint32_t reaction;
  };
  // The first two rows pass both limits, and the last two break one each: 6 units instead of 3, or
  // 0.6 seconds instead of 0.1. Both failing rows use a raised ground, where doing nothing shows
  // as a body left at level 24.
  const Case cases[] = {
      {"raised near, just now", 0.1f, 3, -1, REACTION_CLIMB_UP},
      {"lowered near, just now", 0.1f, 3, 1, REACTION_FALL},
      {"raised far", 0.1f, 6, -1, 0},
      {"raised near, long ago", 0.6f, 3, -1, 0},
  };
  world().advance(10000);  // the clock well past 0, which stands for no sculpt
  float y = 100;
  for (const Case& c : cases) {
    FollowerAgent& a = spawn(100, y += 4, 0);
    a.body.level = 25 + c.above;
    Landsculpt::RecordLastSculpt(GetGameTime() - c.secondsAgo, 100 + c.distance, y);
    // A frame of a millisecond hardly ages the sculpt, so the body sees it about as old as the
    // case says.
    bodyFrame(a, 0.001f);
    EXPECT_EQ(a.body.reactionState == REACTION_PAUSE ? a.body.reaction : 0u, c.reaction) << c.what;
    // Without a recent sculpt close by, a body one level under the ground is not lifted to it: it
    // stays at 24, whereas a follower one level above the ground drops straight to 25.
    if (c.reaction == 0 && c.above == -1) {
      EXPECT_EQ(a.body.level, 24) << c.what << ": nothing happens";
    }
  }
}

TEST_F(BodyFrames, RootMotionModesMoveThePositionAndTheTransformAsTheModeSays) {
  struct Case {
    uint32_t mode;
    bool transformMoves;
    bool positionMoves;
  };
  const Case cases[] = {{ROOT_MOTION_NONE, false, false},          {ROOT_MOTION_FORWARD_BODY, true, true},
                        {ROOT_MOTION_TRANSFORM_ONLY, true, false}, {ROOT_MOTION_WALK, true, true},
                        {ROOT_MOTION_RUN, true, true},             {ROOT_MOTION_CHECKED, true, true},
                        {ROOT_MOTION_CHECKED_VISUAL, true, false}, {9, false, false}};
  float x = 100;
  for (const Case& c : cases) {
    FollowerAgent& a = spawn(x += 4, 100);
    Follower& b = a.body;
    // The target lies straight along +y, so all root motion should show in y and x should stay
    // where it was.
    b.moveTarget[0] = x, b.moveTarget[1] = 200;
    b.RecomputeToMoveTarget();
    ASSERT_TRUE(b.PlayAnim(34, c.mode, true, true, true));
    for (int i = 0; i < 30; ++i) b.MoveWithAnimation(kDt, 100, true);
    // Transform and position are tested apart because some modes move just the first. Moving means
    // more than 0.9 units in the 30 steps; a smaller drift would still count as standing.
    EXPECT_EQ(b.transform.ty - 100 > 0.9f, c.transformMoves) << c.mode;
    EXPECT_EQ(b.position[1] - 100 > 0.9f, c.positionMoves) << c.mode;
    EXPECT_NEAR(b.transform.tx, x, 1e-4f) << c.mode << ": straight along the heading";
  }
}

TEST_F(BodyFrames, AThreeSecondWalkCoversTheSameGroundAtThirtyAndSixtyFramesASecond) {
  float covered[2];
  const int steps[2] = {30, 60};
  for (int i = 0; i < 2; ++i) {
    FollowerAgent& a = spawn(100.0f + 10.0f * static_cast<float>(i), 100);
    a.body.SetAction(ACTION_NONE);
    a.body.moveTarget[0] = a.body.position[0], a.body.moveTarget[1] = 200;
    a.body.RecomputeToMoveTarget();
    a.body.state = STATE_WALK;
    // 90 steps of 1/30 second or 180 steps of 1/60 second, three seconds either way.
    for (int f = 0; f < 3 * steps[i]; ++f) bodyFrame(a, 1.0f / static_cast<float>(steps[i]));
    covered[i] = a.body.position[1] - 100;
  }
  // Without this lower bound two bodies that never moved would pass the comparison below.
  EXPECT_GT(covered[0], 2.5f);
  EXPECT_NEAR(covered[0], covered[1], 0.1f);
}

TEST_F(BodyFrames, APunchedTargetThatIsSteppingOrSeatedDoesNotReactButIsHurt) {
  // The 0 stands for the seated case. It is also the reaction state expected afterwards, so one
  // check serves both cases.
  const uint32_t stepping[] = {REACTION_STEP_UP, 0};
  float y = 100;
  for (uint32_t step : stepping) {
    FollowerAgent& puncher = spawn(100, y += 4);
    FollowerAgent& target = spawn(100, y + 0.6f, 1);
    if (step) {
      target.body.action = ACTION_ATTACK;
      target.body.reactionState = step;
    } else {
      target.body.action = ACTION_SITTING;
    }
    puncher.body.target = &target.body;
    target.body.target = &puncher.body;
    puncher.body.Punch(1);
    EXPECT_EQ(puncher.body.state, STATE_PUNCH);
    EXPECT_EQ(target.body.reactionState, step) << "no hit reaction";
    // Punch starts the blow and LandBlow applies its damage, so the missing reaction and the lost
    // life can be checked separately. damagePerPunch is added to life, which means a punch that
    // hurts has a negative value.
    puncher.body.LandBlow();
    EXPECT_FLOAT_EQ(target.life, 100 + damagePerPunch);
  }
}

TEST_F(BodyFrames, ChampionsFightEachOtherWithPunchesAtTheirScaleAndOthersWithTheGroundBlow) {
  struct Case {
    const char* what;
    int32_t targetKind;
    float apart;
    uint32_t state;
  };
  // Between champions the punching distance grows with their scale: 0.6 x 2 = 1.2 units apart
  // gives a punch, while at 0.6 they stay in STATE_FIGHT. Against a follower that same 0.6 gives
  // the stomp.
  const Case cases[] = {
      {"two champions at 0.6 x scale punch", KIND_CHAMPION, 0.6f * 2.0f, STATE_PUNCH},
      {"two champions at 0.6 do not", KIND_CHAMPION, 0.6f, STATE_FIGHT},
      {"a champion against a follower stomps", KIND_NORMAL, 0.6f, STATE_STOMP},
  };
  float y = 100;
  for (const Case& c : cases) {
    FollowerAgent& champion = spawn(100, y += 6, 0, KIND_CHAMPION);
    FollowerAgent& other = spawn(100, y + c.apart, 1, c.targetKind);
    champion.body.SetTargetHeading(0);  // facing +y, towards the other
    champion.body.SetHeadingNow(0);
    // A heading of pi looks along -y, back at the champion. Setting the target heading and the
    // current one together leaves no turn to finish before the blow is chosen.
    other.body.SetTargetHeading(3.14159265f);
    other.body.SetHeadingNow(3.14159265f);
    champion.body.target = &other.body;
    champion.body.action = ACTION_ATTACK;
    champion.body.state = STATE_FIGHT;
    champion.body.StepFight(kDt);
    EXPECT_EQ(champion.body.state, c.state) << c.what;
  }
}

TEST_F(BodyFrames, TheWorshipCountDropsOnceWhetherTheWorshipperDiesOrLeaves) {
  for (bool dies : {true, false}) {
    FollowerAgent& a = spawn(100, dies ? 100.0f : 110.0f);
    // Starting from 5 tells the outcomes apart: 4 is a single drop, 5 would be none and 3 a drop
    // counted twice.
    G->totems[0].worshippers = 5;
    a.body.SetAction(ACTION_WORSHIP);
    frames(60);
    ASSERT_EQ(a.body.state, STATE_WORSHIP);
    if (dies)
      a.body.SetAction(ACTION_DIE);
    else
      a.body.SetAction(ACTION_IDLE);
    frames(90);
    EXPECT_EQ(G->totems[0].worshippers, 4) << (dies ? "died" : "left");
    if (!dies) {
      EXPECT_EQ(a.body.reactionState, 0u) << "the stop-worship reaction began within a second and ended";
    }
    a.releasePending = 1;
    frames(1);
  }
}

TEST_F(BodyFrames, AGemIsStruckEveryAppearTimeAndOneWithNoRoomIsRetriedForAFifthOfASecond) {
  int spawned = 0;
  // A non-zero answer tells the miner that the gem was placed; the second fake below answers 0,
  // for no room.
  fakes().answerWith("SpawnMinedGem", [&](const std::vector<double>&) {
    ++spawned;
    return 1.0;
  });
  FollowerAgent& miner = spawn(508, 508);
  miner.body.SetAction(ACTION_MINE, 509, 508, 7.5f);
  miner.body.state = STATE_DIG;
  miner.body.stateTimer = 1000;  // no pauses
  SetFollowerGemTimer(FOLLOWER_MINE_GEM_APPEAR_TIME);
  // Two full periods of the timer, and two spare frames so that rounding cannot leave the second
  // gem just short.
  frames(static_cast<int>(2 * FOLLOWER_MINE_GEM_APPEAR_TIME / kDt) + 2);
  EXPECT_EQ(spawned, 2);
  EXPECT_LT(DataChunkGet(LAYER_GEMS, 509, 508), 1.0f) << "the swings dug out some of the gems";

  int tries = 0;
  fakes().answerWith("SpawnMinedGem", [&](const std::vector<double>&) {
    ++tries;
    return 0.0;
  });
  // Half a frame remains, so the first frame takes the timer below zero and tries at once. With
  // frames of 1/30 second it runs from 0.017 through -0.017 down to -0.217, which makes seven
  // tries; the tolerance of one covers rounding at the limit.
  SetFollowerGemTimer(kDt / 2);
  frames(20);
  EXPECT_NEAR(tries, 7, 1) << "each frame until the timer reaches -0.2";
  EXPECT_GT(FollowerGemTimer(), FOLLOWER_MINE_GEM_APPEAR_TIME - 1.0f) << "then the timer starts again";
}

TEST_F(BodyFrames, ADestroyedAbodePaysFromTheCurrentValueSetsRowAndARankSixAbodeFromTheLastRankColumn) {
  struct Case {
    const char* what;
    int32_t kind;
    int32_t rank;
    int block;     // the champions' block for a champion
    int column;    // "Rank %i Destroy Win" of rank (rank + 1), the last for rank 6
    bool collapses;
  };
  // Rank 2 uses the columns of rank 3, 5 + 2 * 4 + 3 = 16. Rank 6 has no rank 7 to use and stays
  // on the last group, 5 + 5 * 4 + 3 = 28.
  const Case cases[] = {
      {"a follower, rank 6", KIND_NORMAL, 6, 0, 5 + 5 * 4 + 3, false},
      {"a champion, rank 2", KIND_CHAMPION, 2, 1, 5 + 2 * 4 + 3, true},
  };
  G->valueSet = 1;
  G->playerAllegiance = 0;
  fakes().answer("BuildingState", 1);
  fakes().answer("BuildingHealth", 0);
  fakes().answer("BuildingAllegiance", 1);
  float y = 100;
  for (const Case& c : cases) {
    for (auto& set : gBootTables.battleBelief)
      for (auto& row : set) std::fill(std::begin(row.values), std::end(row.values), 7.0f);  // never these
    // This is the one entry holding 50, in set 1 to match G->valueSet, so a gain of exactly 50
    // proves set, block and column together.
    gBootTables.battleBelief[1][c.block].values[c.column] = 50.0f;
    fakes().answer("AbodeRank", c.rank);
    FollowerAgent& a = spawn(100, y += 4, 0, c.kind);
    Abode* abode = G->abodes.Allocate();
    // Both pointers name the same abode. The cast is right only while the Building sits at the
    // very start of Abode.
    a.body.building = reinterpret_cast<Building*>(abode);
    a.body.abode = abode;
    a.body.action = ACTION_ATTACK_HOUSE;
    a.body.state = STATE_HOUSE_PUNCH;
    // Drops the calls recorded so far, so the collapse count belongs to this case's punch.
    fakes().clear();
    const int64_t before = GetBelief();
    a.body.StepHousePunch();
    EXPECT_EQ(GetBelief() - before, 50) << c.what;
    EXPECT_EQ(a.body.state, STATE_HOUSE_PUNCH_END) << c.what;
    EXPECT_EQ(fakes().calls("AbodeStartCollapse"), c.collapses ? 1 : 0) << c.what;
    a.body.building = nullptr, a.body.abode = nullptr;
  }
}

TEST_F(BodyFrames, AWorkSwingAtADamagedTempleMendsTheTemplesOwnHealthAndNeverAnAbode) {
  fakes().answer("BuildingState", 1);
  fakes().answer("BuildingHealth", 0.5);
  FollowerAgent& a = spawn(100, 100);
  // Static, so the address stays valid for as long as the body points at it; the null abode below
  // is what sets the temple apart.
  static Building templeBuilding{};
  a.body.building = &templeBuilding;
  a.body.abode = nullptr;
  a.body.action = ACTION_BUILD_TEMPLE;
  a.body.state = STATE_HAMMER;
  a.body.stateTimer = 100;
  frames(60);  // the swing (1.5 s) plays out once
  const auto mended = fakes().argsOf("SetBuildingHealth");
  ASSERT_FALSE(mended.empty());
  // The fake goes on answering 0.5, so the first recorded call must carry exactly one hit's repair
  // on top of it.
  EXPECT_NEAR(mended.front().at(0), 0.5 + FollowerBuildingRepairPerHit, 1e-6);
  EXPECT_EQ(fakes().calls("AbodeRepair"), 0);
  a.body.building = nullptr;
}

TEST_F(BodyFrames, AKillPaysTheCurrentValueSetsScoreOnceAndADeathBeliefIsPaidOnce) {
  G->valueSet = 2;
  G->playerAllegiance = 0;
  for (auto& set : gBootTables.battleBelief)
    for (auto& row : set) std::fill(std::begin(row.values), std::end(row.values), 3.0f);
  gBootTables.battleBelief[2][0].values[0] = 30.0f;  // "Follower Win": an enemy follower killed
  // Thrown by a blow with fall damage beyond its life: the landing kills it.
  FollowerAgent& enemy = spawn(100, 100, 1, KIND_NORMAL, 10.0f);
  // A launch speed of 5 times a scale of 10 costs 50, more than the life of 10; life is then
  // expected at 0, not at -40.
  ASSERT_TRUE(enemy.Launch(0, 0, 5, 10));
  enemy.body.killedBy = 1;
  const int64_t before = GetBelief();
  frames(60);
  EXPECT_EQ(GetBelief() - before, 30);
  EXPECT_FLOAT_EQ(enemy.life, 0.0f);

  followerDieBeliefGainNormal = 4.0f;
  // Spawned with no life left, so the pass itself has to find it dead and carry it through to
  // removal.
  FollowerAgent& mine = spawn(110, 100, 0, KIND_NORMAL, 0.0f);
  const int64_t beforeDeath = GetBelief();
  // Waits three seconds beyond the time a dead body remains, so that its removal falls inside the
  // measured span. The total of 4 also shows that the dead enemy adds nothing meanwhile.
  frames(static_cast<int>((FOLLOWER_DEAD_REMAIN_SECONDS + 3.0f) / kDt));
  EXPECT_EQ(GetBelief() - beforeDeath, 4) << "once, as the body is taken away";
  // The gain is a global, so it is put back to 0 for the tests that follow.
  followerDieBeliefGainNormal = 0.0f;
  (void)mine;
}

}  // namespace

namespace {

using testsupport::AgentTest;

class LakePaths : public AgentTest {};

TEST_F(LakePaths, ABodySentRoundTheLakeFollowsItsPathWaypointByWaypointAndArrives) {
  // The lake (level 15, radius 40 round (300, 300)) bulges across the straight line from the start
  // to the goal; the way round its shore is within a follower's search limit of 50 units.
  gNavMap.RefreshArea(200, 200, 400, 400);
  // The drawn shore drops where the columns change, as a stepped landscape's does; the living
  // world's bilinear slope would stretch the ten-level drop into the lake over a whole unit, where
  // the navigation map (which reads the columns) lets a path cut past a water corner.
  fakes().answerWith("GetMeshHeightInt", [this](const std::vector<double>& p) {
    return double(living().level(static_cast<int>(std::lround(p[0])), static_cast<int>(std::lround(p[1]))));
  });
  FollowerAgent& a = spawn(264, 280);
  // At x = 264 the straight way passes 36 units from the lake's centre at y = 300, inside the
  // radius of 40, while both ends lie about 41 units out on dry land.
  const float goal[2] = {264, 320};
  a.body.SetAction(ACTION_GO_TO, goal[0], goal[1], 7.5f);
  ASSERT_EQ(a.body.state, STATE_FOLLOW_PATH);
  int waypoints = 0, frame = 0;
  float last[2] = {a.body.moveTarget[0], a.body.moveTarget[1]};
  int32_t lowest = a.body.level;
  for (; frame < 9000 && a.body.action == ACTION_GO_TO; ++frame) {
    frames(1);
    // The navigation map is updated apart from the agent pass, so the loop runs both for every
    // frame.
    UpdateNavMap();
    // A changed move target is taken as the next waypoint; the target set by the order itself is
    // not counted.
    if (a.body.moveTarget[0] != last[0] || a.body.moveTarget[1] != last[1]) {
      ++waypoints;
      last[0] = a.body.moveTarget[0], last[1] = a.body.moveTarget[1];
    }
    lowest = std::min(lowest, a.body.level);
  }
  EXPECT_EQ(a.body.action, ACTION_ARRIVED) << "after " << frame << " frames at (" << a.body.position[0] << ", "
                                           << a.body.position[1] << "), " << waypoints << " waypoints";
  EXPECT_GE(waypoints, 3) << "round the lake, not across it";
  EXPECT_LT(std::hypot(a.body.position[0] - goal[0], a.body.position[1] - goal[1]), 1.0f);
  // The lake bed is at level 15, so a body that cut across it would have pulled the minimum below
  // 20.
  EXPECT_GE(lowest, 20) << "never in the water";
}

}  // namespace
