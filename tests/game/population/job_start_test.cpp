// The job start: what a job step makes of the choice (job, row, target, the body's walk), the
// spiral of points around a totem, the flight from a wolf, and what a navigation group member is
// given.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "job_fixture.h"
#include "population/follower_neighbours.h"
#include "terrain/last_sculpt.h"

namespace {

using testsupport::JobTest;
using testsupport::kDt;

// Scenes call UpdateJob directly, so the outcome of one job step can be read at once. With the
// other weights left at 0 by the base, the column a test raises through weigh decides what the
// follower picks.
class JobStart : public JobTest {
 protected:
  static float distance(const float* a, float x, float y) { return std::hypot(a[0] - x, a[1] - y); }
  // Where the body's walk goes: its nav agent's destination.
  static const float* walkGoal(const FollowerAgent& a) {
    // A follower without a nav agent reads as (-1, -1, -1), a place no scene here walks to, so a
    // comparison fails instead of following a null pointer. It is static because the caller keeps
    // the pointer after the return.
    static const float none[3] = {-1.0f, -1.0f, -1.0f};
    return a.body.navAgent ? a.body.navAgent->GetDestination() : none;
  }
};

TEST_F(JobStart, AnExplorerSetsOutForAPointNearbyAndIsNotSentElsewhereByTheNextStep) {
  weigh(0, BAL_EXPLORE, 1.0f);
  FollowerAgent& a = spawn(150.0f, 150.0f);
  a.job = JOB_IDLE;
  a.UpdateJob();
  ASSERT_EQ(a.job, JOB_EXPLORE);
  EXPECT_EQ(a.body.action, ACTION_GO_TO);
  EXPECT_LE(std::fabs(a.jobTarget[0] - 150.0f), 10.0f);
  EXPECT_LE(std::fabs(a.jobTarget[1] - 150.0f), 10.0f);
  const float target[2] = {a.jobTarget[0], a.jobTarget[1]};
  // The goal is copied out because walkGoal hands back a pointer to the destination itself, which
  // a second step could overwrite and so make the comparison below trivially true.
  const float goal[2] = {walkGoal(a)[0], walkGoal(a)[1]};
  EXPECT_FLOAT_EQ(goal[0], target[0]);
  a.UpdateJob();
  EXPECT_EQ(a.jobTarget[0], target[0]);
  EXPECT_EQ(a.jobTarget[1], target[1]);
  EXPECT_EQ(walkGoal(a)[0], goal[0]);
  EXPECT_EQ(walkGoal(a)[1], goal[1]);

  // A point under water, or outside the area it may roam, leaves an explorer-to-be idle.
  FollowerAgent& b = spawn(160.0f, 150.0f);
  // 5.7 is 19 * 0.3, the height at which the lake reads, against 7.5 for the dry land, so whatever
  // point is drawn counts as water.
  fakes().answer("GetLandHeight", 5.7);
  b.UpdateJob();
  EXPECT_EQ(b.job, JOB_IDLE);
  EXPECT_NE(b.body.action, ACTION_GO_TO);
  fakes().forget("GetLandHeight");
  // Land is dry everywhere again, so the refusal that follows can come only from the influence
  // answer, changed from the fixture's 1 to 0.
  fakes().answerWith("GetLandHeight", [](const std::vector<double>&) { return 7.5; });
  fakes().answer("IsInInfluence", 0);
  b.UpdateJob();
  EXPECT_EQ(b.job, JOB_IDLE) << "the local side stays in its area";
}

TEST_F(JobStart, ASettlerCountsForItsPlotInTheFrameItSetsOutAndFromItsTargetAfterwards) {
  weigh(0, BAL_EMPTY_PLOT, 1.0f);
  Plot* p = plot(160.0f, 150.0f, 4);  // centre (162, 152)
  const int32_t index = G->plots.IndexOf(p);
  // The settler stands level with the plot's centre. The plot spans x 160 to 164, so the edge it
  // meets first is at (160, 152), while the job target stays the centre (162, 152).
  FollowerAgent& a = spawn(150.0f, 152.0f);
  a.UpdateJob();
  ASSERT_EQ(a.job, JOB_SETTLE_PLOT);
  EXPECT_EQ(FollowerSettlerCount(index), 1) << "at once, for the next choice in this frame";
  EXPECT_FLOAT_EQ(a.jobTarget[0], 162.0f);
  EXPECT_EQ(a.body.action, ACTION_HURRY_TO);
  EXPECT_NEAR(walkGoal(a)[0], 160.0f, 1e-4f) << "the edge of the plot facing the settler";
  EXPECT_NEAR(walkGoal(a)[1], 152.0f, 1e-4f);
  // Choosing the same plot again changes nothing, not even the count.
  a.UpdateJob();
  EXPECT_EQ(FollowerSettlerCount(index), 1);
  // The next frame counts the settlers from their targets.
  G->jobUpdateCycle = a.updateParity;  // no job step in this frame
  frames(1);
  // Still 1 and not 2: the count is rebuilt from the targets, not added to the one made when the
  // settler set out.
  EXPECT_EQ(FollowerSettlerCount(index), 1);
}

TEST_F(JobStart, SettlersCountForTheFirstPlotCentredWithinAHundredthOfTheirTarget) {
  plot(160.0f, 150.0f, 4);  // centre (162, 152)
  plot(170.0f, 150.0f, 3);  // centre (171.5, 151.5), shared with the next
  plot(171.0f, 151.0f, 1);
  // Its centre stays (181, 151), which one of the targets below hits exactly, so only the size of
  // 0 keeps that settler from being counted.
  plot(180.0f, 150.0f, 2)->size = 0;  // vanishing: counts for nobody
  // The first three lie within 0.01 of (162, 152) on both axes and the fourth is 0.02 off. The
  // next two fall on the centre shared by two plots. The NaN and the 1e30 values must match no
  // plot and must not upset the lookup.
  const float targets[][2] = {
      {162.0f, 152.0f},    {161.995f, 152.009f}, {162.008f, 151.991f},     {162.02f, 152.0f},
      {171.5f, 151.5f},    {171.49f, 151.51f},   {181.0f, 151.0f},         {std::nanf(""), 152.0f},
      {-1e30f, 152.0f},    {162.0f, 1e30f},
  };
  std::vector<FollowerAgent*> settlers;
  for (const auto& t : targets) {
    FollowerAgent& a = spawn(150.0f, 150.0f);
    // Job and target are written by hand, without a job step, so nothing is counted at set-out and
    // the frame's count has the targets alone to go by.
    a.job = JOB_SETTLE_PLOT;
    a.jobTarget[0] = t[0], a.jobTarget[1] = t[1];
    settlers.push_back(&a);
  }
  // The walk of all plots is the reference: the first in the pool's order within 0.01 on both axes.
  std::vector<int32_t> expected(size_t(G->plots.capacity), 0);
  // A negative index means that no plot matches, and such a target adds to nothing.
  for (const auto& t : targets)
    if (const int32_t plot = FindPlotCentredAt(t[0], t[1]); plot >= 0) ++expected[size_t(plot)];
  EXPECT_EQ(expected[size_t(FindPlotCentredAt(162.0f, 152.0f))], 3) << "the fixture's own check";
  G->jobUpdateCycle = settlers.front()->updateParity;  // no job step in this frame
  frames(1);
  // A settler that had changed its job would drop out of the count, so this must hold before the
  // counts are compared.
  for (FollowerAgent* a : settlers) ASSERT_EQ(a->job, JOB_SETTLE_PLOT);
  for (int32_t plot = 0; plot < G->plots.capacity; ++plot)
    EXPECT_EQ(FollowerSettlerCount(plot), expected[size_t(plot)]) << plot;
}

TEST_F(JobStart, ReChoosingTheSameAbodeToAttackAddsNoSecondAttacker) {
  weigh(0, BAL_ENEMY_ABODE, 1.0f);
  Abode* enemy = abode(160.0f, 150.0f, 1, ABODE_COMPLETE, 0.5f);
  // The two abodes are 50 apart and vision reaches 20, so each follower sees only the one on its
  // own row. Health alone separates the cases: 0.5 is attacked, 0 is captured.
  Abode* ruin = abode(160.0f, 200.0f, 1, ABODE_COMPLETE, 0.0f);
  const struct {
    float y;
    Abode* target;
    int32_t job;
    int32_t action;
  } cases[] = {{150.0f, enemy, JOB_ATTACK_ABODE, ACTION_GO_TO_PLAIN},
               {200.0f, ruin, JOB_CAPTURE_ABODE, ACTION_HURRY_TO_PLAIN}};
  for (const auto& c : cases) {
    FollowerAgent& a = spawn(150.0f, c.y);
    a.UpdateJob();
    EXPECT_EQ(a.job, c.job);
    EXPECT_EQ(a.balanceRow, ROW_FIGHTING);
    EXPECT_EQ(a.body.action, c.action);
    EXPECT_EQ(c.target->building.m_attackers, 1);
    a.UpdateJob();
    EXPECT_EQ(c.target->building.m_attackers, 1) << "same job, same target";
  }
}

TEST_F(JobStart, TotemRunnersStandAtSuccessivePointsOfTheSidesSpiralWhichStartsAgainPastRadiusThree) {
  raiseTotem(0, 200.0f, 150.0f);
  weigh(ROW_TOTEM_FAR, BAL_TOTEM, 1.0f);
  weigh(ROW_TOTEM_NEAR, BAL_VISION_RADIUS, 5.0f);
  // The spiral's radius and phase belong to the side, not to the follower, so each call carries on
  // from where the last one left off, whoever made it.
  PlayerTotem& spiral = G->totems[0];
  spiral.exploreRadius = 1.0f;
  FollowerAgent& first = spawn(150.0f, 150.0f);
  FollowerAgent& second = spawn(150.0f, 155.0f);
  for (FollowerAgent* a : {&first, &second}) {
    a->UpdateJob();
    EXPECT_EQ(a->job, JOB_GO_TO_TOTEM);
    EXPECT_EQ(a->balanceRow, ROW_TOTEM_FAR);
    EXPECT_GE(a->baseSpeed, 0.2f);
    EXPECT_LE(a->baseSpeed, 0.3f);
    EXPECT_EQ(a->body.action, ACTION_RUN_TO_TOTEM);
    EXPECT_NEAR(distance(a->explorePoint, 200.0f, 150.0f), 1.0f, 1e-4f);
  }
  // On a circle of radius 1 a tenth of a turn gives a chord of 2 * sin(18°), about 0.62, hence the
  // bound of 0.5.
  EXPECT_GT(distance(first.explorePoint, second.explorePoint[0], second.explorePoint[1]), 0.5f)
      << "a tenth of a turn apart";

  // Past a radius of 3 the spiral begins again at the centre.
  spiral.exploreRadius = 2.9f;
  // With the phase at 1 the next step widens the radius by 0.2, from 2.9 to 3.1, whereas the two
  // steps above left it at 1.
  spiral.explorePhase = 1.0f;
  first.ExploreSpiral(200.0f, 150.0f);
  EXPECT_NEAR(distance(first.explorePoint, 200.0f, 150.0f), 3.1f, 1e-4f) << "the step that passes 3 still uses it";
  EXPECT_EQ(spiral.exploreRadius, 0.0f);
  second.ExploreSpiral(200.0f, 150.0f);
  EXPECT_NEAR(distance(second.explorePoint, 200.0f, 150.0f), 0.0f, 1e-4f);
}

TEST_F(JobStart, AFlightFromADisasterIntoTheLakeLeavesTheFollowerIdle) {
  weigh(0, BAL_DISASTER, 1.0f);
  // The lake's shore runs 40 from (300, 300): fleeing 4 south from y 341 lands in the water.
  disaster(300.0f, 345.0f);
  // The start is 41 from the lake's centre and so still dry; the flight would end at y 337, only
  // 37 from it.
  FollowerAgent& a = spawn(300.0f, 341.0f);
  a.UpdateJob();
  EXPECT_EQ(a.job, JOB_IDLE);
  EXPECT_NE(a.body.action, ACTION_HURRY_TO);
  // Away from the shore it runs 4 units with the burning run.
  FollowerAgent& b = spawn(300.0f, 349.0f);
  b.UpdateJob();
  EXPECT_EQ(b.job, JOB_FLEE_DISASTER);
  EXPECT_NEAR(b.jobTarget[1], 353.0f, 1e-4f);
  EXPECT_EQ(b.body.action, ACTION_HURRY_TO);
  EXPECT_EQ(b.body.animVariant, ANIM_VARIANT_BURNING);
}

TEST_F(JobStart, ABurningFollowerKeepsRunningToItsFirstPoint) {
  FollowerAgent& a = spawn(150.0f, 150.0f);
  int node = 0;
  // No weight is raised in this test: a burn node that is not null is enough to make the job step
  // take the burning job.
  a.body.burnNode = reinterpret_cast<BurnNode*>(&node);
  a.UpdateJob();
  EXPECT_EQ(a.job, JOB_BURNING);
  EXPECT_EQ(a.balanceRow, ROW_BURNING);
  EXPECT_EQ(a.body.action, ACTION_HURRY_TO);
  // The point is drawn at random within 5 on each axis, so finding exactly the same one after a
  // second step shows that none was drawn anew.
  const float first[2] = {walkGoal(a)[0], walkGoal(a)[1]};
  EXPECT_LE(std::fabs(first[0] - 150.0f), 5.0f);
  EXPECT_LE(std::fabs(first[1] - 150.0f), 5.0f);
  a.UpdateJob();
  EXPECT_EQ(walkGoal(a)[0], first[0]);
  EXPECT_EQ(walkGoal(a)[1], first[1]);
  // The node is a local of this test, so the pointer is cleared before the follower can outlive
  // it.
  a.body.burnNode = nullptr;
}

TEST_F(JobStart, AGroupMemberIsMovedOnlyThroughItsGroupAndOnlyForTotemGatheringAndSculpt) {
  const uint32_t group = 7;
  // Jobs a group member takes without a walk of its own.
  weigh(0, BAL_EMPTY_PLOT, 1.0f);
  plot(160.0f, 150.0f, 4);
  FollowerAgent& settler = spawn(150.0f, 152.0f);
  ASSERT_TRUE(settler.body.SetNavGroup(&settler, group));
  // Read after joining the group, so that the comparison below covers the job step alone.
  const int32_t action = settler.body.action;
  settler.UpdateJob();
  EXPECT_EQ(settler.job, JOB_SETTLE_PLOT) << "the job, row and target change";
  EXPECT_FLOAT_EQ(settler.jobTarget[0], 162.0f);
  EXPECT_EQ(settler.body.action, action) << "but the body is not sent";
  EXPECT_EQ(settler.body.navGroup, group);
  // The same group number serves the next two followers, so each leaves before the next one joins.
  settler.body.LeaveNavGroup();

  // The totem run goes to the group.
  raiseTotem(0, 250.0f, 150.0f);
  weigh(ROW_TOTEM_FAR, BAL_TOTEM, 5.0f);
  // More than 45 from the plot and so beyond the vision of 20: the plot weight still set from the
  // first scene has no say here.
  FollowerAgent& runner = spawn(150.0f, 200.0f);
  ASSERT_TRUE(runner.body.SetNavGroup(&runner, group));
  runner.UpdateJob();
  EXPECT_EQ(runner.job, JOB_GO_TO_TOTEM);
  int32_t job = 0, mode = 0;
  GetNavGroupJob(group, &job, &mode);
  EXPECT_EQ(job, JOB_GO_TO_TOTEM);
  EXPECT_EQ(mode, NAV_GROUP_MODE_TOTEM_RUN);
  EXPECT_EQ(GetNavGroup(group).state, 0) << "the group asked for a path";
  EXPECT_NE(runner.body.action, ACTION_RUN_TO_TOTEM) << "no spiral run of its own";
  EXPECT_EQ(runner.body.navGroup, group);
  runner.body.LeaveNavGroup();

  // So does the visit to sculpted land.
  G->totemRaisedMask = 0;
  weigh(0, BAL_TERRAIN_CHANGED, 5.0f);
  world().advance(1000);
  Landsculpt::RecordLastSculpt(GetGameTime(), 160.0f, 250.0f);
  FollowerAgent& onlooker = spawn(150.0f, 250.0f);
  ASSERT_TRUE(onlooker.body.SetNavGroup(&onlooker, group));
  onlooker.UpdateJob();
  EXPECT_EQ(onlooker.job, JOB_SEE_TERRAIN_CHANGE);
  // Both variables still hold the totem run's values, so the checks pass only if the group was
  // given the new job.
  GetNavGroupJob(group, &job, &mode);
  EXPECT_EQ(job, JOB_SEE_TERRAIN_CHANGE);
  EXPECT_EQ(mode, NAV_GROUP_MODE_SCULPT_VISIT);
  onlooker.body.LeaveNavGroup();
}

TEST_F(JobStart, AWonderTurnsTheFollowerToItWithoutChangingItsJob) {
  weigh(0, BAL_WONDER, 1.0f);
  const struct {
    int32_t kind;
    uint32_t reaction;
  } cases[] = {{0, 28u}, {1, 30u}, {2, 30u}};
  float y = 150.0f;
  for (const auto& c : cases) {
    // The pool is emptied each round, which leaves this round's wonder as the only one to react
    // to.
    G->wonderEvents.Reset();
    WonderEvent* e = G->wonderEvents.Allocate();
    e->kind = c.kind;
    // y is advanced here and used again by the spawn, so wonder and follower share a row, 10
    // apart. Rows are 30 apart, which keeps the earlier followers out of sight.
    e->position[0] = 160.0f, e->position[1] = y += 30.0f, e->position[2] = 7.5f;
    FollowerAgent& a = spawn(150.0f, y);
    a.SetJob(JOB_IDLE, ROW_ORDINARY, 0.0f);
    a.UpdateJob();
    EXPECT_EQ(a.job, JOB_IDLE) << c.kind;
    EXPECT_EQ(a.body.reaction, c.reaction) << c.kind;
    EXPECT_NE(a.body.reactionState, 0u) << c.kind;
  }
}

TEST_F(JobStart, AStatueBuilderStartsTheLevelsMusicUnlessItHasMovedOn) {
  weigh(0, BAL_BUILD_STATUE, 1.0f);
  temple(160.0f, 150.0f, 0, TEMPLE_PLANNED);
  const struct {
    int32_t before, after;
  } cases[] = {{0, 1}, {1, 1}, {2, 2}, {3, 3}};
  for (const auto& c : cases) {
    // Set anew each round because the state is global and the step may change it: only 0 becomes
    // 1, and 1, 2 and 3 stay as they are.
    G->musicState = c.before;
    FollowerAgent& a = spawn(150.0f, 150.0f);
    a.UpdateJob();
    EXPECT_EQ(a.job, JOB_BUILD_STATUE);
    EXPECT_EQ(G->musicState, c.after) << c.before;
    EXPECT_NE(a.body.navAgent, nullptr);
    // EXPECT_NE lets the test run on after a failure, so the pointer is tested again before it is
    // used.
    if (a.body.navAgent) {
      EXPECT_NE(a.body.navAgent->request & NAV_REQUEST_BUILDING_AS_IS, 0u);
    }
  }
}

TEST_F(JobStart, AFollowerFleesAWolfThreeUnitsAwayAndIsLeftToItsFlight) {
  FollowerAgent& a = spawn(150.0f, 150.0f);
  // The wolf is at an offset of (3, 4) and a distance of 5, so the direction away is (0.6, 0.8).
  // Three units along it add (1.8, 2.4), giving (151.8, 152.4).
  a.FleeFrom(147.0f, 146.0f, a.body.position[2]);
  EXPECT_EQ(a.job, JOB_FLEE_WOLF);
  EXPECT_EQ(a.balanceRow, ROW_ORDINARY);
  EXPECT_EQ(a.body.action, ACTION_WANDER);
  EXPECT_NEAR(walkGoal(a)[0], 151.8f, 1e-3f);
  EXPECT_NEAR(walkGoal(a)[1], 152.4f, 1e-3f);
  EXPECT_GE(a.baseSpeed, 0.0f);
  EXPECT_LE(a.baseSpeed, 0.4f);
  // With this weight an idle follower would set out to explore, as in the first test, so keeping
  // the flight job shows that the step did not choose again.
  weigh(0, BAL_EXPLORE, 1.0f);
  a.UpdateJob();
  EXPECT_EQ(a.job, JOB_FLEE_WOLF) << "the job step leaves it alone";
}

}  // namespace
