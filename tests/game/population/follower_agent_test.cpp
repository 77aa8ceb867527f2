// Follower agents: the rotation of job decisions, the setters, the agent's own update (life, the
// network's positions and reports, taps) and what a peer may hand in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>

#include "agent_fixture.h"
#include "frame/svc_multiplayer.h"
#include "level/level_neighbours.h"
#include "level/level_start.h"
#include "terrain/data_chunk.h"

namespace {

using testsupport::AgentTest;
using testsupport::kDt;

class Agents : public AgentTest {};

// With a budget of ten decisions a frame, 25 agents are served 10 + 10 + 5, and it takes a fourth
// frame that finds nobody left to flip the marker from 1 to 0. The fifth frame then opens the next
// cycle with ten more, since agents served under 1 are due again under 0.
TEST_F(Agents, ACycleOfTwentyFiveTakesThreeFramesAtTenAFrameAndTheMarkerFlipsInTheFourth) {
  for (int i = 0; i < 25; ++i) spawn(100.0f + static_cast<float>(i), 100);
  G->jobUpdateCycle = 1;  // new agents carry 0: they join a cycle of 1 at once
  std::vector<int> decided, markers;
  std::set<int> seen;
  for (int frame = 0; frame < 5; ++frame) {
    // Cleared before each frame, so the notes read below are that frame's alone.
    fakes().clear();
    frames(1);
    const std::vector<int> jobs = notedIndices("FollowerAgent::UpdateJob");
    decided.push_back(static_cast<int>(jobs.size()));
    // The fifth frame already belongs to the next cycle, so it is left out. The set then holds 25
    // different indices only if nobody was served twice or skipped within one cycle.
    if (frame < 4) seen.insert(jobs.begin(), jobs.end());
    markers.push_back(G->jobUpdateCycle);
  }
  EXPECT_EQ(decided, (std::vector<int>{10, 10, 5, 0, 10}));
  EXPECT_EQ(markers, (std::vector<int>{1, 1, 1, 0, 0}));
  EXPECT_EQ(seen.size(), 25u) << "every agent decided once in the cycle";
}

// The resume flag a loaded save sets: the agent's next update takes it, and a follower that was
// building an abode that already stands takes up a new job; it is never released for it.
TEST_F(Agents, AResumingBuilderTakesUpANewJobAndStays) {
  FollowerAgent& builder = spawn(100, 100);
  // Written straight to the field, so none of SetAction's own work for a build order runs before
  // the flag is taken.
  builder.body.action = ACTION_BUILD_ABODE;
  builder.job = JOB_IDLE + 1;
  builder.resumePending = 1;
  builder.Update(kDt);
  EXPECT_EQ(builder.resumePending, 0);
  EXPECT_EQ(builder.releasePending, 0);
  EXPECT_EQ(builder.body.action, ACTION_IDLE);
  EXPECT_EQ(builder.job, JOB_IDLE);
  // Update alone releases nobody, as a marked agent goes in the frame's own pass. A whole frame
  // has to run before the count can show that the builder stayed.
  frames(1);
  EXPECT_EQ(G->followers.activeCount, 1) << "still in the world";
}

// One agent stands for each state that keeps a body from arriving or deciding. Only the plain one
// does both. The remote one is noted for the job decision but not for the arrival, so it costs the
// rotation a turn.
TEST_F(Agents, BusyBodiesSitTheRotationOutAndARemoteAgentUsesATurnWithoutArriving) {
  testsupport::FakeMatch match(fakes(), 1);
  G->jobUpdateCycle = 1;
  FollowerAgent& plain = spawn(100, 100);
  FollowerAgent& remote = spawn(102, 100, 1);  // side 1 belongs to player 2
  FollowerAgent& grouped = spawn(104, 100);
  ASSERT_TRUE(grouped.body.SetNavGroup(&grouped, 3));
  FollowerAgent& thrown = spawn(106, 100);
  ASSERT_TRUE(thrown.Launch(0, 0, 5, 1));
  FollowerAgent& dying = spawn(108, 100);
  dying.body.SetAction(ACTION_DIE);
  // No SetAction is needed here, because a body placed in water takes the drowning action during
  // its set-up.
  FollowerAgent& drowning = spawn(300, 300);  // in the lake
  ASSERT_EQ(drowning.body.action, ACTION_DROWN);
  FollowerAgent& dead = spawn(110, 100);
  dead.body.action = ACTION_DEAD;
  FollowerAgent& atBuilding = spawn(112, 100);
  atBuilding.body.action = ACTION_AT_BUILDING;
  // Giving all but the remote agent to the local player makes ownership the same for them. An
  // agent missing from the lists below is then missing because of what its body is doing.
  for (FollowerAgent* a : {&plain, &grouped, &thrown, &dying, &drowning, &dead, &atBuilding}) a->netOwner = 1;

  frames(1);
  const std::vector<int> arrived = notedIndices("FollowerAgent::OnArrived");
  const std::vector<int> jobs = notedIndices("FollowerAgent::UpdateJob");
  EXPECT_EQ(arrived, (std::vector<int>{indexOf(plain)}));
  // Both lists are sorted because the test fixes who decides, not the order in which the pool is
  // walked.
  std::vector<int> sorted = jobs;
  std::sort(sorted.begin(), sorted.end());
  std::vector<int> expected = {indexOf(plain), indexOf(remote)};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(sorted, expected) << "the remote agent's decision still takes a turn";
}

// A mark set before the frame does not shorten it for the agent: both agents still get their job
// decision, and only then is the marked one released. The wolves are told its index once on the
// way out.
TEST_F(Agents, AnAgentMarkedForReleaseTakesPartInTheFrameAndIsReleasedAfterTheJobPass) {
  G->jobUpdateCycle = 1;
  spawn(100, 100);
  FollowerAgent& leaving = spawn(101, 100);
  // Taken while the agent is still live, as the index is needed after the release to show that its
  // slot reads as empty.
  const int index = indexOf(leaving);
  leaving.releasePending = 1;
  frames(1);
  EXPECT_EQ(notedIndices("FollowerAgent::UpdateJob").size(), 2u);
  EXPECT_EQ(notedIndices("WolvesForgetPrey"), (std::vector<int>{index}));
  EXPECT_EQ(FollowerAgentCount(), 1);
  EXPECT_EQ(FollowerAgentAt(index), nullptr);
  EXPECT_EQ(leaving.body.navAgent, nullptr) << "its nav agent went back";
}

TEST_F(Agents, WithAllOfThePoolAliveABirthMakesNothing) {
  G->playerStarts[0].count = 1;
  // A start cell packs its two coordinates ten bits apart: 100 | (100 << 10) = 102500 stands for
  // 100, 100.
  G->playerStarts[0].cells[0] = 100 | (100 << 10);
  // Drains the pool until Allocate returns null. These slots are taken raw and never spawned,
  // which is why the test empties the pool with Reset at the end.
  while (G->followers.Allocate()) {
  }
  EXPECT_EQ(G->followers.activeCount, FOLLOWER_POOL_SIZE);
  PlaceInitialFollowers(0, 1, false);  // finds no free agent and goes on
  EXPECT_EQ(G->followers.activeCount, FOLLOWER_POOL_SIZE);
  G->followers.Reset();
}

TEST_F(Agents, TheBalanceRowsSpeedIsNeverBelowAHalf) {
  FollowerAgent& a = spawn(100, 100);
  const struct {
    float speed;
    float used;
  } cases[] = {{0.3f, 0.5f}, {0.5f, 0.5f}, {0.8f, 0.8f}, {1.7f, 1.7f}};
  for (const auto& c : cases) {
    // The table changes under an agent that, from the second case on, already has row 6. Setting
    // the same row again must therefore read the speed afresh. A table value of 0.3 is raised to
    // 0.5, and from 0.5 upward it is used as it stands.
    setBalance(KIND_NORMAL, 6, BAL_SPEED_MULTIPLIER, c.speed);
    ASSERT_TRUE(a.SetBalanceRow(6));
    EXPECT_FLOAT_EQ(a.speedMultiplier, c.used) << c.speed;
  }
}

// Launch must ask the body first and touch the agent's own fields only once the throw is accepted.
// Otherwise a refused throw would cost a miner its job and its row 10. An accepted one resets
// both, to the idle job and row 0.
TEST_F(Agents, ALaunchTheBodyRefusesLeavesJobAndRowAndAnAcceptedOneIdles) {
  FollowerAgent& a = spawn(100, 100);
  ASSERT_TRUE(a.SetJob(JOB_MINE, 10, 0.3f));
  EXPECT_FALSE(a.Launch(3, 0, 0, 2)) << "no upward speed";
  EXPECT_EQ(a.job, JOB_MINE);
  EXPECT_EQ(a.balanceRow, 10);
  EXPECT_NE(a.body.action, ACTION_THROWN);
  EXPECT_TRUE(a.Launch(3, 0, 4, 2));
  EXPECT_EQ(a.job, JOB_IDLE);
  EXPECT_EQ(a.balanceRow, 0);
  EXPECT_EQ(a.body.action, ACTION_THROWN);
  EXPECT_FLOAT_EQ(a.body.fallDamageScale, 2.0f);
}

// A report 6 away is applied in one frame, while one 2 away is approached by a fifteenth of the
// remaining distance each frame. A zero in pendingNetPosition[0] means no report is waiting, so
// both ways must end by clearing it.
TEST_F(Agents, ARemoteFollowerJumpsWhenFarAndClosesAFifteenthAFrameWhenNear) {
  testsupport::FakeMatch match(fakes(), 1);
  FollowerAgent& far = spawn(100, 100, 1);
  FollowerAgent& near = spawn(100, 120, 1);
  ASSERT_TRUE(SetFollowerNetPosition(&far, 106, 100, 7.5f));
  ASSERT_TRUE(SetFollowerNetPosition(&near, 102, 120, 7.5f));
  frames(1);
  EXPECT_FLOAT_EQ(far.body.position[0], 106);
  EXPECT_FLOAT_EQ(far.body.transform.tx, 106);
  EXPECT_FLOAT_EQ(far.pendingNetPosition[0], 0) << "a jump is done at once";
  EXPECT_NEAR(near.body.position[0], 100 + 2.0f / 15.0f, 1e-4f);
  // Starts at 1 because one frame has already run. The limit of 200 ends the loop should the
  // report never be cleared.
  int movedFrames = 1;
  while (near.pendingNetPosition[0] != 0 && movedFrames < 200) {
    frames(1);
    ++movedFrames;
  }
  // 2 x (14/15)^n first drops below 0.1 at n = 44, so the tolerance of 2 covers that and the frame
  // in which the report is cleared.
  EXPECT_NEAR(movedFrames, 45, 2) << "(14/15)^n x 2 falls to 0.1";
  const float settled = near.body.position[0];
  EXPECT_LE(102 - settled, 0.1f);
  frames(5);
  EXPECT_FLOAT_EQ(near.body.position[0], settled) << "no longer moved";
}

// An attacking follower belongs to player 1 and any other to player side + 1. For example, a side
// 1 fight seen by player 2 goes to player 1 with one event, and once the fight is over player 1
// hands the follower back to player 2. When the owner is already right, nothing is sent.
TEST_F(Agents, FightsAreSimulatedOnTheHostAndEverythingElseByThePeerOfTheFollowersSide) {
  struct Case {
    const char* what;
    int32_t local;  // the local player (player 1 hosts)
    int32_t side;   // side s belongs to player s + 1
    bool attacking;
    int32_t owner;  // the simulating player afterwards
    bool handedOver;
  };
  const Case cases[] = {
      {"the host keeps its own side's follower", 1, 0, false, 1, false},
      {"the host keeps a fight", 1, 1, true, 1, false},
      {"the host gives a finished fight back", 1, 1, false, 2, true},
      {"the guest gives a fight to the host", 2, 1, true, 1, true},
      {"the guest keeps its own side's walker", 2, 1, false, 2, false},
      {"the guest gives another side's follower away", 2, 0, false, 1, true},
  };
  float x = 100;
  for (const Case& c : cases) {
    // Made anew in each pass, so the local player changes with the case.
    testsupport::FakeMatch match(fakes(), c.local);
    FollowerAgent& a = spawn(x += 4, 100, c.side);
    a.netOwner = c.local;
    // Stands for a position report from before the handover. Any nonzero value counts as waiting,
    // and a handover has to wipe it.
    a.pendingNetPosition[0] = 50;
    if (c.attacking) a.body.action = ACTION_ATTACK;
    // Comes after the spawn, so the event count below covers the one Update call only.
    fakes().clear();
    a.Update(kDt);
    EXPECT_EQ(a.netOwner, c.owner) << c.what;
    EXPECT_EQ(fakes().calls("SendPeepOwnerChangeEvent"), c.handedOver ? 1 : 0) << c.what;
    if (c.handedOver) {
      EXPECT_FLOAT_EQ(a.pendingNetPosition[0], 0) << c.what << ": the old owner forgets its reports";
    }
    a.releasePending = 1;
  }
}

TEST_F(Agents, LifeRatesTheCapTheDrainingRowAndTheMarkedObjectJob) {
  // Blighted land under every follower; a row weighed by the land loses nothing on it.
  DataChunkFillRect(LAYER_BLIGHT, 90, 90, 40, 40, 1.0f);
  setBalance(KIND_NORMAL, 0, BAL_LIFE_PER_SECOND, 60.0f);  // 2 a frame
  setBalance(KIND_NORMAL, 0, BAL_SCORCHED_MODIFIER, 1.0f);
  // At 30 frames a second this takes 1 life a frame. Rows 11 and 12 get the same numbers, so any
  // difference between their followers comes from how the row itself is treated.
  setBalance(KIND_NORMAL, 11, BAL_LIFE_PER_SECOND, -30.0f);
  setBalance(KIND_NORMAL, 11, BAL_SCORCHED_MODIFIER, 0.0f);
  setBalance(KIND_NORMAL, 12, BAL_LIFE_PER_SECOND, -30.0f);
  setBalance(KIND_NORMAL, 12, BAL_SCORCHED_MODIFIER, 0.0f);

  // The cap is tested before the gain is added and does not trim the sum: 99 + 2 gives 101, and
  // the next frame adds nothing.
  FollowerAgent& capped = spawn(100, 100, 0, KIND_NORMAL, 99.0f);
  FollowerAgent& draining = spawn(104, 100);
  ASSERT_TRUE(draining.SetJob(JOB_MINE, 11, 0));
  FollowerAgent& weighed = spawn(108, 100);
  ASSERT_TRUE(weighed.SetJob(JOB_FIGHT_FOLLOWER, 12, 0));
  FollowerAgent& visiting = spawn(112, 100, 0, KIND_NORMAL, 50.0f);
  // On row 0 this follower would gain 2 a frame like the capped one, so a life still at 50 shows
  // that the job alone switches the rate off.
  ASSERT_TRUE(visiting.SetJob(JOB_VISIT_MARKED_OBJECT, 0, 0));

  frames(1);
  EXPECT_FLOAT_EQ(capped.life, 101.0f) << "the whole gain of the frame below the cap";
  EXPECT_NEAR(draining.life, 99.0f, 1e-4f) << "row 11 drains whatever the land";
  EXPECT_FLOAT_EQ(weighed.life, 100.0f) << "scorched land weighs this row to nothing";
  EXPECT_FLOAT_EQ(visiting.life, 50.0f) << "no life rate while visiting the marked object";
  frames(1);
  EXPECT_FLOAT_EQ(capped.life, 101.0f) << "at the cap gains stop";
}

TEST_F(Agents, TapsHealLessEachTimeThenHurtThenDoNothing) {
  FollowerAgent& a = spawn(100, 100, 0, KIND_NORMAL, 10.0f);
  // From 10 the first three taps add 20, then 13.33, then 6.67, which is 20 shrinking by a third
  // of itself each time. The fourth takes 20 away and the fifth changes nothing.
  const float expected[] = {30.0f, 43.333333f, 50.0f, 30.0f, 30.0f};
  for (int tap = 0; tap < 5; ++tap) {
    a.OnTapped();
    EXPECT_NEAR(a.life, expected[tap], 1e-3f) << "tap " << tap + 1;
    if (tap == 3) {
      EXPECT_EQ(a.body.reaction, 34u);
    }
  }
  EXPECT_EQ(a.body.action, ACTION_NONE) << "the fifth tap kills only when the tunable says so";

  FollowerAgent& dead = spawn(104, 100);
  dead.body.action = ACTION_DEAD;
  dead.OnTapped();
  // Tapping a dead body pushes it a quarter of the way into the ground and leaves its life alone.
  EXPECT_FLOAT_EQ(dead.body.buryAmount, 0.25f);
  EXPECT_FLOAT_EQ(dead.life, 100.0f);
}

TEST_F(Agents, AHealedFollowerReportsItsLifeOnceAndAThrownChampionSendsItsHealth) {
  testsupport::FakeMatch match(fakes(), 1);
  FollowerAgent& healed = spawn(100, 100, 0, KIND_NORMAL, 90.0f);
  // This is a mark to be passed, not the last life sent. A life of 90 is above 80, so one report
  // goes out and the mark moves to 100, which silences the frames that follow.
  healed.lifeReported = 80.0f;
  healed.networkId = 0x77;
  FollowerAgent& champion = spawn(104, 100, 0, KIND_CHAMPION);
  champion.networkId = 0x99;
  champion.lifeReported = 1000.0f;
  ASSERT_TRUE(champion.Launch(0, 0, 6, 1));
  auto codes = [this](uint64_t id, int code) {
    int n = 0;
    // The fakes hand arguments back as doubles, so the id is converted before it is compared. Ids
    // as small as these convert exactly.
    for (const auto& args : fakes().argsOf("SendPeepUpdateEvent")) n += args.at(0) == double(id) && args.at(1) == code;
    return n;
  };
  frames(1);
  EXPECT_EQ(codes(0x77, 11), 1);
  EXPECT_FLOAT_EQ(healed.lifeReported, 100.0f);
  // Counted over all followers, so it also shows that the healed one sends no health event.
  EXPECT_EQ(fakes().calls("SendPeepHealthEvent"), 1);
  EXPECT_EQ(codes(0x99, 10), 0) << "a thrown champion reports its health, not its state";
  frames(3);
  EXPECT_EQ(codes(0x77, 11), 1) << "nothing more until its life passes 100";
}

TEST_F(Agents, AFollowerWhoseLifeRunsOutDiesAndIsReleasedWhenItsTimeIsUp) {
  FollowerAgent& a = spawn(100, 100, 0, KIND_NORMAL, 0.0f);
  const int index = indexOf(a);
  frames(1);
  // Either action is accepted, since the test does not fix how far the death has come after one
  // frame.
  EXPECT_TRUE(a.body.action == ACTION_DIE || a.body.action == ACTION_DEAD);
  EXPECT_EQ(a.isNew, 0);
  // The removal time counts from the moment the body lies dead, so two seconds are added for the
  // dying that comes before it.
  frames(static_cast<int>((FOLLOWER_DEAD_REMAIN_SECONDS + 2.0f) / kDt));
  EXPECT_EQ(FollowerAgentAt(index), nullptr);
  EXPECT_EQ(FollowerAgentCount(), 0);
}

TEST_F(Agents, WhatAPeerHandsInIsRefusedOrHeldToTheMapWithNothingElseChanged) {
  testsupport::FakeMatch match(fakes(), 1);
  FollowerAgent& a = spawn(100, 100);
  ASSERT_TRUE(a.SetJob(JOB_EXPLORE, 3, 0.2f));
  const std::map<std::string, double> good = {{"kind", 1}, {"row", 4}, {"player", 1}, {"x", 120}, {"y", 130}};
  int applied = 0;
  // Each call gets the good event with one field spoilt. All four setters run every time, but only
  // the spoilt field's result is checked, against the value copied just before.
  testsupport::InjectBadFields(good, [&](const std::map<std::string, double>& event, const testsupport::BadField& bad) {
    ++applied;
    const std::string field = bad.field;
    const int kindBefore = a.kind, rowBefore = a.balanceRow, ownerBefore = a.netOwner;
    const bool kindTaken = SetFollowerKind(&a, static_cast<int32_t>(event.at("kind")));
    const bool rowTaken = a.SetBalanceRow(static_cast<int32_t>(event.at("row")));
    const bool ownerTaken = AcceptFollowerOwnerChange(&a, static_cast<int32_t>(event.at("player")));
    const bool placed =
        SetFollowerNetPosition(&a, static_cast<float>(event.at("x")), static_cast<float>(event.at("y")), 7.5f);
    if (field == "kind") {
      EXPECT_FALSE(kindTaken);
      EXPECT_EQ(a.kind, kindBefore);
    }
    if (field == "row") {
      EXPECT_FALSE(rowTaken);
      EXPECT_EQ(a.balanceRow, rowBefore);
    }
    if (field == "player") {
      EXPECT_FALSE(ownerTaken);
      EXPECT_EQ(a.netOwner, ownerBefore);
    }
    if (field == "x" || field == "y") {
      // A position that is not a number cannot be held to a range, so it is refused. The other bad
      // values are taken and end at the upper edge of the map.
      if (std::isnan(bad.value)) {
        EXPECT_FALSE(placed) << field;
      } else {
        EXPECT_TRUE(placed);
        EXPECT_FLOAT_EQ(a.pendingNetPosition[field == "x" ? 0 : 1], 1023.99f) << "held to the map";
      }
    }
    // Wiped between calls, so a position left by one event cannot satisfy the check of the next.
    a.pendingNetPosition[0] = a.pendingNetPosition[1] = a.pendingNetPosition[2] = 0;
  });
  // Guards against the helper calling back too seldom, in which case the checks inside would pass
  // without having run.
  EXPECT_EQ(applied, 7);
  EXPECT_FALSE(a.SetJob(40, 0, 0));
  EXPECT_FALSE(a.SetJob(JOB_IDLE, 99, 0));
  EXPECT_EQ(a.job, JOB_EXPLORE);
  EXPECT_FALSE(AcceptFollowerOwnerChange(&a, 3)) << "a third player";
  EXPECT_TRUE(AcceptFollowerOwnerChange(&a, 1)) << "the side's own player (and the host)";

  // A fling of 1e9 lands as the hardest local throw would, never as a shot across the map.
  ASSERT_TRUE(a.Launch(1e9f, 0, 1e9f, 1e9f));
  EXPECT_FLOAT_EQ(a.body.velocity[0], kMaxThrowSpeed);
  EXPECT_FLOAT_EQ(a.body.velocity[2], kMaxThrowRise);
  EXPECT_FLOAT_EQ(a.body.fallDamageScale, ChampionDamageMultiplier);
  FollowerAgent& b = spawn(110, 100);
  // The upward speed of 5 would be enough for a throw, so the refusal comes from the sideways
  // speed that is no number.
  EXPECT_FALSE(b.Launch(std::numeric_limits<float>::quiet_NaN(), 0, 5, 1));
  EXPECT_NE(b.body.action, ACTION_THROWN);
}

}  // namespace
