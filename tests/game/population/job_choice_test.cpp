// The job choice: small scenes of candidates around one follower, read back through the job,
// point and object it answers; the champion's targets; and that no choice keeps the partition's
// query results.
#include <gtest/gtest.h>

#include <cmath>

#include "frame/svc_world_update.h"
#include "job_fixture.h"
#include "population/mining_regions.h"
#include "settlements/unlocks.h"
#include "terrain/last_sculpt.h"

namespace {

using testsupport::Choice;
using testsupport::JobTest;
using testsupport::kVision;

class JobChoice : public JobTest {};

TEST_F(JobChoice, AFollowerAtItsRowsSitThresholdSitsOnlyWhileItHasNeverSat) {
  // Arguments are balance row, column and weight. Each test sets just the weights it is about, so
  // that the choice can be traced to them.
  weigh(0, BAL_SIT_LIFE_THRESHOLD, 30.0f);
  // Gives the follower something else to do, so that not sitting shows up as a definite
  // JOB_EXPLORE.
  weigh(0, BAL_EXPLORE, 1.0f);
  const struct {
    float life;
    int32_t sitCount;
    int32_t job;
  } cases[] = {{30.0f, 0, JOB_SIT}, {10.0f, 0, JOB_SIT}, {30.0f, 1, JOB_EXPLORE}, {30.5f, 0, JOB_EXPLORE}};
  float x = 100.0f;
  for (const auto& c : cases) {
    // Life of exactly 30 sits and 30.5 doesn't, so the threshold itself belongs to the tired side.
    // The cases stand three units apart.
    FollowerAgent& a = spawn(x += 3.0f, 100.0f, 0, KIND_NORMAL, c.life);
    a.sitCount = c.sitCount;
    EXPECT_EQ(choose(a).job, c.job) << "life " << c.life << " sat " << c.sitCount;
  }
  // Through the job step: it sits down once, and never again once it has sat.
  FollowerAgent& tired = spawn(130.0f, 100.0f, 0, KIND_NORMAL, 20.0f);
  // The choice alone only answers a job. The job step carries it out, and it is there that
  // sitCount goes up to 1.
  tired.UpdateJob();
  EXPECT_EQ(tired.job, JOB_SIT);
  EXPECT_EQ(tired.sitCount, 1);
  EXPECT_EQ(tired.balanceRow, ROW_SEATED);
  EXPECT_EQ(tired.body.action, ACTION_SIT);
  // Going idle leaves sitCount as it is, so the follower explores although its life of 20 is still
  // below the threshold.
  tired.SetJob(JOB_IDLE, ROW_ORDINARY, 0.0f);
  EXPECT_EQ(choose(tired).job, JOB_EXPLORE);
}

TEST_F(JobChoice, OfTwoDisastersInRangeTheOneLaterInTheListIsFledFromWhateverTheSide) {
  weigh(0, BAL_DISASTER, 5.0f);
  // Both disasters in sight lie 5 to either side of x 100, so distance can't decide between them
  // and the order of the list does.
  disaster(105.0f, 100.0f);  // recorded first: later in the list, which runs newest first
  disaster(95.0f, 100.0f);
  disaster(100.0f + kVision + 1.0f, 100.0f);  // newest, out of sight
  for (int32_t side : {0, 1}) {
    FollowerAgent& a = spawn(100.0f, 100.0f + side, side);
    const Choice c = choose(a);
    EXPECT_EQ(c.job, JOB_FLEE_DISASTER) << side;
    EXPECT_FLOAT_EQ(c.point[0], 105.0f) << side;
  }
}

TEST_F(JobChoice, EnemyAbodesAreCapturedWhenRuinedStandingAttackedWhenDamagedAndIgnoredWhileFallingOrFull) {
  weigh(0, BAL_ENEMY_ABODE, 1.0f);
  // The abode is always side 1 at (110, 100), ten units away. Health tells capturing from
  // attacking. The state matters only to the ruin: a collapsing abode is still attacked at 0.5 but
  // no longer captured at 0.
  const struct {
    float health;
    int32_t state;
    int32_t attackers;
    int32_t job;
    const char* what;
  } cases[] = {
      {0.0f, ABODE_COMPLETE, 0, JOB_CAPTURE_ABODE, "ruined and standing"},
      {0.0f, ABODE_COLLAPSING, 0, JOB_EXPLORE, "collapsing"},
      {0.0f, ABODE_BURNING, 0, JOB_EXPLORE, "burning down"},
      {0.5f, ABODE_COMPLETE, 0, JOB_ATTACK_ABODE, "damaged"},
      {0.5f, ABODE_COLLAPSING, 0, JOB_ATTACK_ABODE, "damaged and collapsing, still punched"},
      {0.5f, ABODE_COMPLETE, 2, JOB_EXPLORE, "as many attackers as it has room for enemies"},
  };
  // Far below what an abode in sight scores, so JOB_EXPLORE means that the abode was turned down
  // and not merely outscored.
  weigh(0, BAL_EXPLORE, 0.01f);
  for (const auto& c : cases) {
    Abode* enemy = abode(110.0f, 100.0f, 1, c.state, c.health);
    enemy->building.m_attackers = c.attackers;
    FollowerAgent& a = spawn(100.0f, 100.0f);
    const Choice choice = choose(a);
    EXPECT_EQ(choice.job, c.job) << c.what;
    // Compares the object only once the job is the expected one. Otherwise the line above has
    // already failed, and exploring has no abode to compare.
    if (choice.job == c.job && c.job != JOB_EXPLORE) {
      EXPECT_EQ(choice.object, enemy) << c.what;
    }
    // The one already sent to it still counts it as its own target.
    if (c.attackers > 0) {
      a.jobTarget[0] = 110.0f, a.jobTarget[1] = 100.0f;
      EXPECT_EQ(choose(a).job, JOB_ATTACK_ABODE) << c.what;
    }
    // Has to leave the partition before the slot is freed, or the next case's query would still
    // find this abode.
    enemy->m_partitionEntry.Remove();
    G->abodes.Free(enemy);
  }
}

TEST_F(JobChoice, AnEnemyFollowerIsWeighedByItsAttackersAndNeverTakenWithFour) {
  // Scores are read back through the explore threshold: just under the score the enemy wins,
  // just over it the follower explores.
  weigh(0, BAL_ENEMY_FOLLOWER_VS, 1.0f);
  // The first column counts while at most one follower attacks the enemy and this one from two on.
  // A champion has a column of its own even with one attacker.
  weigh(0, BAL_ENEMY_FOLLOWER, 2.0f);
  weigh(0, BAL_ENEMY_CHAMPION, 3.0f);
  // The score falls in a straight line with distance, from the full weight at the follower to
  // nothing at the edge of its sight.
  const float d = 5.0f, falloff = 1.0f - d / kVision;
  const struct {
    int32_t attackers;
    int32_t kind;
    // Each attacker already on the enemy takes off a fifth. With two of them the weight of 2
    // becomes 2 * 0.8 * 0.8 = 1.28, before the distance is applied.
    float score;  // 0: never chosen
  } cases[] = {
      {0, KIND_NORMAL, 1.0f * falloff},
      {1, KIND_NORMAL, 1.0f * 0.8f * falloff},
      {2, KIND_NORMAL, 2.0f * 0.8f * 0.8f * falloff},
      {3, KIND_NORMAL, 2.0f * 0.8f * 0.8f * 0.8f * falloff},
      {4, KIND_NORMAL, 0.0f},
      {1, KIND_CHAMPION, 3.0f * 0.8f * falloff},
  };
  float x = 100.0f;  // a scene apiece, each out of the others' sight
  for (const auto& c : cases) {
    x += 50.0f;
    FollowerAgent& enemy = spawn(x + d, 400.0f, 1, c.kind);
    // The attackers are on the chooser's own side, so they are no candidates themselves. Pointing
    // at the enemy's body is all that makes them count.
    for (int32_t i = 0; i < c.attackers; ++i) spawn(x + d, 405.0f + static_cast<float>(i), 0).body.target = &enemy.body;
    FollowerAgent& a = spawn(x, 400.0f);
    for (const float threshold : {0.99f, 1.01f}) {
      // For the enemy that must not be chosen, exploring gets next to nothing: even a weight of
      // 0.001 has to win against it.
      weigh(0, BAL_EXPLORE, c.score > 0.0f ? c.score * threshold : 0.001f);
      const Choice choice = choose(a);
      const bool wins = c.score > 0.0f && threshold < 1.0f;
      EXPECT_EQ(choice.job, wins ? JOB_FIGHT_FOLLOWER : JOB_EXPLORE) << c.attackers << " attackers, kind " << c.kind;
      if (wins) {
        EXPECT_EQ(choice.object, &enemy);
      }
    }
  }
  // The targets point into other followers' bodies, so they are dropped before the followers are
  // taken down.
  for (FollowerAgent* f = G->followers.First(); f; f = G->followers.Next(f)) f->body.target = nullptr;
}

TEST_F(JobChoice, APlotAtItsBuildCapacityIsStillTheChoiceOfTheFollowerHeadingForItsCentre) {
  weigh(0, BAL_EMPTY_PLOT, 1.0f);
  Plot* p = plot(110.0f, 100.0f, 4);  // centre (112, 102); house rank 3 builds with 2
  FollowerAgent& a = spawn(100.0f, 100.0f);
  EXPECT_EQ(choose(a).job, JOB_SETTLE_PLOT);
  // Two settlers on the way reach the build capacity of 2, which closes the plot to newcomers.
  AddFollowerSettler(G->plots.IndexOf(p));
  AddFollowerSettler(G->plots.IndexOf(p));
  // Set only now, to give the follower an alternative once the plot is full.
  weigh(0, BAL_EXPLORE, 0.01f);
  EXPECT_EQ(choose(a).job, JOB_EXPLORE) << "full for anyone else";
  // The follower is recognised by its target alone, which must be the plot's centre and not its
  // corner. It then counts as one of the two settlers, so the plot isn't full for it.
  a.jobTarget[0] = 112.0f, a.jobTarget[1] = 102.0f;
  const Choice c = choose(a);
  EXPECT_EQ(c.job, JOB_SETTLE_PLOT);
  EXPECT_EQ(c.object, p);
  EXPECT_FLOAT_EQ(c.point[0], 112.0f);
  // A plot that is vanishing (size 0) is no one's choice any more.
  p->size = 0;
  EXPECT_EQ(choose(a).job, JOB_EXPLORE);
}

TEST_F(JobChoice, WithTheTotemUpFarFollowersScoreByRowOneAndNearOnesByRowThreeFromTheTotem) {
  raiseTotem(0, 300.0f, 200.0f);
  // This radius does two things: it decides who counts as near the totem, and it is the reach of
  // the search made from there.
  weigh(ROW_TOTEM_NEAR, BAL_VISION_RADIUS, 10.0f);
  weigh(ROW_TOTEM_FAR, BAL_EMPTY_PLOT, 0.0f);
  weigh(ROW_TOTEM_NEAR, BAL_EMPTY_PLOT, 1.0f);
  weigh(ROW_ORDINARY, BAL_EMPTY_PLOT, 5.0f);  // the row the follower is in: never read with the totem up
  weigh(ROW_TOTEM_FAR, BAL_EXPLORE, 0.01f);
  weigh(ROW_TOTEM_NEAR, BAL_EXPLORE, 0.01f);
  Plot* far = plot(98.0f, 98.0f, 4);     // centre (100, 100), by the far follower
  Plot* near = plot(306.0f, 198.0f, 4);  // centre (308, 200), 8 from the totem
  // Only four units from the first plot, so if row 1 gave plots any real weight, this one would be
  // taken.
  FollowerAgent& away = spawn(104.0f, 100.0f);
  EXPECT_EQ(choose(away).job, JOB_EXPLORE) << "row 1 gives plots nothing";
  // At the area's edge on the other side: the plot is 17 from the follower, inside the totem's 10.
  FollowerAgent& edge = spawn(291.0f, 200.0f);
  const Choice c = choose(edge);
  EXPECT_EQ(c.job, JOB_SETTLE_PLOT);
  EXPECT_EQ(c.object, near);
  (void)far;
}

// The raised totem's belief drain counts the followers in their totem-area row inside the ring,
// plus those in the building under it: an abode's beyond its base count, a temple's all.
TEST_F(JobChoice, TheTotemDrainCountsWorshippersInItsAreaAndThoseInTheBuildingUnderIt) {
  raiseTotem(0, 300.0f, 200.0f);
  weigh(ROW_TOTEM_NEAR, BAL_VISION_RADIUS, 10.0f);
  EXPECT_EQ(GetTotemRadius(), 10.0f);

  const float centre[2] = {300.0f, 200.0f};
  for (float x : {296.0f, 300.0f, 304.0f}) spawn(x, 200.0f).SetBalanceRow(ROW_TOTEM_NEAR);
  // Counts all the same: the row and the place decide, not the side. With the three above it makes
  // the 4 expected below.
  spawn(300.0f, 203.0f, 1).SetBalanceRow(ROW_TOTEM_NEAR);  // the other side's, standing in the ring
  spawn(300.0f, 197.0f);                                   // passing through on another row
  spawn(325.0f, 200.0f).SetBalanceRow(ROW_TOTEM_NEAR);     // outside the ring
  // The count works through the partition, so the followers just spawned have to be entered before
  // it is asked.
  UpdateSpatialPartition();
  EXPECT_EQ(CountWorshippersNear(centre, GetTotemRadius()), 4);
  // A missing centre and a radius that is not a number both answer 0 instead of being searched
  // with.
  EXPECT_EQ(CountWorshippersNear(nullptr, 10.0f), 0);
  EXPECT_EQ(CountWorshippersNear(centre, std::nanf("")), 0);

  // The base count of a rank 2 abode. Only residents beyond it count towards the drain: 7 gives 3,
  // 4 gives 0, and 1 gives 0 as well and not -3.
  house(2).baseSprogUnlock = 4;
  struct Case {
    int32_t residents;
    int32_t counted;
  };
  for (const Case& c : {Case{7, 3}, Case{4, 0}, Case{1, 0}}) {
    Abode* a = abode(100.0f, 100.0f, 0, 1, 1.0f, 2, c.residents);
    EXPECT_EQ(CountTotemBuildingFollowers(NAV_BUILDING_ABODE, a), c.counted) << c.residents << " residents";
  }
  Temple* t = temple(150.0f, 100.0f, 0, 1);
  t->building.m_residents.count = 5;
  EXPECT_EQ(CountTotemBuildingFollowers(NAV_BUILDING_TEMPLE, t), 5);
  // The kind says how the pointer is to be read, so a kind of 0 counts nothing even though the
  // building passed in is real.
  EXPECT_EQ(CountTotemBuildingFollowers(0, t), 0);
  EXPECT_EQ(CountTotemBuildingFollowers(NAV_BUILDING_ABODE, nullptr), 0);
}

TEST_F(JobChoice, TheTotemsPullSendsFollowersToItAndLeavesThoseAlreadyOnTheirWay) {
  raiseTotem(0, 300.0f, 200.0f);
  weigh(ROW_TOTEM_FAR, BAL_TOTEM, 2.0f);
  weigh(ROW_TOTEM_FAR, BAL_EMPTY_PLOT, 1.0f);
  plot(98.0f, 98.0f, 4);
  // The totem is about 220 units off and the plot's centre only 4, so the pull works at any
  // distance and wins by its weight of 2 against 1.
  FollowerAgent& a = spawn(104.0f, 100.0f);
  Choice c = choose(a);
  EXPECT_EQ(c.job, JOB_GO_TO_TOTEM) << "the plot does not beat the pull";
  EXPECT_FLOAT_EQ(c.point[0], 300.0f);
  // Job and target are set by hand, as if the follower had acted on the answer. JOB_KEEP then
  // leaves the walk as it is instead of starting it over.
  a.job = JOB_GO_TO_TOTEM;
  a.jobTarget[0] = 300.0f, a.jobTarget[1] = 200.0f;
  EXPECT_EQ(choose(a).job, JOB_KEEP);
  weigh(ROW_TOTEM_FAR, BAL_EMPTY_PLOT, 3.0f);
  EXPECT_EQ(choose(a).job, JOB_SETTLE_PLOT) << "a stronger candidate beats it";

  // An own complete abode of full health under the totem takes every follower in at once.
  Abode* home = abode(300.0f, 200.0f, 0, ABODE_COMPLETE, 1.0f, 2, 4);
  // Kind and pointer go together, since the pointer alone doesn't say what sort of building it is.
  G->totems[0].buildingKind = NAV_BUILDING_ABODE;
  G->totems[0].building = home;
  // Entering now beats even the plot's weight of 3, which had just won against the pull.
  c = choose(a);
  EXPECT_EQ(c.job, JOB_ENTER_ABODE);
  EXPECT_EQ(c.object, home);
  FollowerCanEnterOwnAbodeOnTotem = 0.0f;
  EXPECT_EQ(choose(a).job, JOB_SETTLE_PLOT) << "full, and the tunable no longer lets it take more";
}

TEST_F(JobChoice, ALostFollowerKeepsWanderingUnlessFreshlySculptedLandCatchesItsEye) {
  weigh(0, BAL_EMPTY_PLOT, 1.0f);
  weigh(0, BAL_TERRAIN_CHANGED, 1.0f);
  // Centred at (106, 100), six units off, so an ordinary follower would choose it. Being lost is
  // what keeps it out of the choice.
  plot(104.0f, 98.0f, 4);
  FollowerAgent& a = spawn(100.0f, 100.0f);
  a.job = JOB_LOST;
  a.jobTarget[0] = 93.0f, a.jobTarget[1] = 94.0f;
  Choice c = choose(a);
  EXPECT_EQ(c.job, JOB_LOST) << "the plot is not looked at";
  EXPECT_FLOAT_EQ(c.point[0], 100.0f) << "the out point is left alone";
  EXPECT_FLOAT_EQ(c.point[1], 100.0f);

  // Moves the clock away from its start, so that the sculpt gets a time of its own. After the 6000
  // added below it is six seconds old, past the limit of five.
  world().advance(10000);
  Landsculpt::RecordLastSculpt(GetGameTime(), 108.0f, 100.0f);
  c = choose(a);
  EXPECT_EQ(c.job, JOB_SEE_TERRAIN_CHANGE);
  EXPECT_FLOAT_EQ(c.point[0], 108.0f) << "the follower is sent to the sculpted spot, not to its own feet";
  world().advance(6000);
  EXPECT_EQ(choose(a).job, JOB_LOST) << "five seconds on, the sculpt is old news";
}

TEST_F(JobChoice, AbodesUnderConstructionTakeBuildersUpToTheirCapacityCountingThoseOnTheWay) {
  weigh(0, BAL_BUILD_ABODE, 1.0f);
  weigh(0, BAL_EXPLORE, 0.01f);
  // One resident and a capacity of two: a single free place, which the follower on its way will
  // use up.
  Abode* site = abode(110.0f, 100.0f, 0, ABODE_BUILDING, 1.0f, 2, 1);  // build capacity 2
  FollowerAgent& a = spawn(100.0f, 100.0f);
  EXPECT_EQ(choose(a).job, JOB_BUILD_ABODE);
  FollowerAgent& coming = spawn(90.0f, 100.0f);
  // Job and target together make this follower count as on its way. It stands apart from the site
  // and isn't among the residents.
  coming.job = JOB_BUILD_ABODE;
  coming.jobTarget[0] = 110.0f, coming.jobTarget[1] = 100.0f;
  EXPECT_EQ(choose(a).job, JOB_EXPLORE) << "one inside and one on the way fill it";
  // Two inside fill the site by themselves, whoever else may still be walking there.
  site->building.m_residents.count = 2;
  EXPECT_EQ(choose(a).job, JOB_EXPLORE);
}

TEST_F(JobChoice, WithoutAnAgentTheAbodesSendOutChoosesWithTheNormalRows) {
  weigh(ROW_SENT_FROM_ABODE, BAL_EMPTY_PLOT, 1.0f);
  Plot* p = plot(110.0f, 100.0f, 4);
  // Both are filled in by the call. Without an agent there is nowhere else to leave the answer, so
  // the caller has to supply them.
  float point[2] = {0, 0};
  void* object = nullptr;
  const int32_t job = ChooseJobFromAbode(100.0f, 100.0f, 25, KIND_NORMAL, ROW_SENT_FROM_ABODE, JOB_IDLE, 0.0f, 0.0f,
                                         point, &object, 0, nullptr, 1.0f);
  EXPECT_EQ(job, JOB_SETTLE_PLOT);
  EXPECT_EQ(object, p);
  EXPECT_EQ(ChooseJobFromAbode(100.0f, 100.0f, 25, KIND_NORMAL, ROW_SENT_FROM_ABODE, JOB_IDLE, 0.0f, 0.0f, point,
                               &object, 0, nullptr, 0.0f),
            JOB_KEEP)
      << "a weight factor of 0 chooses nothing";
}

TEST_F(JobChoice, TemplesTakeBuildersWhilePlannedOrRisingShortOfHandsAndNeverWhenBuried) {
  weigh(0, BAL_BUILD_TEMPLE, 1.0f);
  weigh(0, BAL_BUILD_STATUE, 1.0f);
  weigh(0, BAL_EXPLORE, 0.01f);
  const struct {
    int32_t kind;
    int32_t state;
    // Three is the most a rising temple takes: two leave one place and three close it.
    uint32_t builders;
    float raise;  // land risen over the site's base, world units
    int32_t job;
    const char* what;
  } cases[] = {
      {4, TEMPLE_PLANNED, 0, 0.0f, JOB_BUILD_TEMPLE, "a planned temple"},
      {1, TEMPLE_PLANNED, 0, 0.0f, JOB_BUILD_STATUE, "a planned statue"},
      {4, TEMPLE_BUILDING, 2, 0.0f, JOB_BUILD_TEMPLE, "rising with two builders"},
      {4, TEMPLE_BUILDING, 3, 0.0f, JOB_EXPLORE, "rising with its three"},
      {4, TEMPLE_COMPLETE, 0, 0.0f, JOB_EXPLORE, "complete"},
      {4, TEMPLE_PLANNED, 0, 0.3f, JOB_EXPLORE, "buried under a layer of land"},
  };
  for (const auto& c : cases) {
    Temple* t = temple(110.0f, 100.0f, c.kind, c.state);
    t->building.m_residents.count = c.builders;
    // The site's base is at 7.5, so a raise of 0.3 puts the land at 7.8, above it. The value is
    // copied into the answer, which the fake may still use after this loop step.
    fakes().answerWith("GetLandHeight", [raise = c.raise](const std::vector<double>&) { return 7.5 + raise; });
    FollowerAgent& a = spawn(100.0f, 100.0f);
    const Choice choice = choose(a);
    EXPECT_EQ(choice.job, c.job) << c.what;
    if (c.job != JOB_EXPLORE) {
      EXPECT_EQ(choice.object, t) << c.what;
    }
    // The next case builds at the same place, so this temple goes first and each choice sees just
    // one.
    G->temples.Free(t);
  }
}

TEST_F(JobChoice, MinesAreChosenOnceUnlockedAndNotWhereThreeAlreadyDig) {
  weigh(0, BAL_MINING_GEMS, 1.0f);
  weigh(0, BAL_EXPLORE, 0.01f);
  MiningRegion site;
  site.exposed = {{108, 100}, {109, 100}};
  // Works out the bounds from the exposed cells, so it comes after they are filled in and before
  // the region is copied into the list below.
  site.UpdateBounds();
  gNavMap.regions.regions.push_back(site);
  FollowerAgent& a = spawn(100.0f, 100.0f);
  EXPECT_EQ(choose(a).job, JOB_EXPLORE) << "mining is locked";
  // The rule names the key that opens mining and the next line claims that key. The assert then
  // makes sure that mining is open, so a failure below is about the choice.
  AddUnlockRuleByName("Mining", "Mining (claimed by the test)");
  ClaimKeyByName("Mining (claimed by the test)");
  ASSERT_TRUE(IsUnlocked("Mining"));
  const Choice c = choose(a);
  EXPECT_EQ(c.job, JOB_MINE);
  EXPECT_NEAR(c.point[1], 100.0f, 0.1f + 1e-4f) << "a cell of the site, jittered";
  EXPECT_TRUE(std::fabs(c.point[0] - 108.0f) <= 0.1001f || std::fabs(c.point[0] - 109.0f) <= 0.1001f);
  // The three stand at x 108.5, between the two cells, and at most 0.4 apart in y. All are within
  // a unit of both cells, so neither is left as a way out.
  for (int i = 0; i < 3; ++i) spawn(108.5f, 100.0f + 0.2f * static_cast<float>(i)).body.action = ACTION_MINE;
  EXPECT_EQ(choose(a).job, JOB_EXPLORE) << "three miners within a unit";
}

TEST_F(JobChoice, WondersDrawOnlyTheLocalSidesFollowersAndCarryTheirKind) {
  weigh(0, BAL_WONDER, 1.0f);
  weigh(0, BAL_EXPLORE, 0.01f);
  WonderEvent* e = G->wonderEvents.Allocate();
  // For a wonder the object carries this number in place of an address. It must be read as an
  // integer and not followed as a pointer.
  e->kind = 2;
  e->position[0] = 105.0f, e->position[1] = 100.0f, e->position[2] = 7.5f;
  FollowerAgent& own = spawn(100.0f, 100.0f, 0);
  // About as close to the wonder as the other follower, so only its side explains why it takes no
  // notice.
  FollowerAgent& rival = spawn(100.0f, 102.0f, 1);
  const Choice c = choose(own);
  EXPECT_EQ(c.job, JOB_SEE_WONDER);
  EXPECT_EQ(reinterpret_cast<intptr_t>(c.object), 2);
  EXPECT_EQ(choose(rival).job, JOB_EXPLORE);
}

TEST_F(JobChoice, DuringArmageddonFollowersHeadForTheGatheringPointAndLookAroundFromItOnceThere) {
  G->armageddon = 1;
  G->armageddonPoint[0] = 200.0f, G->armageddonPoint[1] = 150.0f;
  // Within 10 of the gathering point a follower counts as there and searches from that point.
  // Farther off it searches from where it stands.
  weigh(ROW_ARMAGEDDON_NEAR, BAL_VISION_RADIUS, 10.0f);
  weigh(ROW_ORDINARY, BAL_ARMAGEDDON, 1.0f);
  weigh(ROW_ARMAGEDDON_FAR, BAL_EMPTY_PLOT, 2.0f);
  weigh(ROW_ARMAGEDDON_NEAR, BAL_EMPTY_PLOT, 2.0f);
  weigh(ROW_ARMAGEDDON_NEAR, BAL_EXPLORE, 0.01f);
  FollowerAgent& far = spawn(100.0f, 100.0f);
  Choice c = choose(far);
  // More than 110 units away, so the gathering, like the totem, draws followers from beyond their
  // sight.
  EXPECT_EQ(c.job, JOB_ARMAGEDDON);
  EXPECT_FLOAT_EQ(c.point[0], 200.0f);
  // A plot in reach beats the gathering's weight under row 2's weights.
  Plot* p = plot(102.0f, 98.0f, 4);
  EXPECT_EQ(choose(far).object, p);
  // At the point, the plot 10 off the follower but 8 off the gathering point is in sight.
  Plot* q = plot(206.0f, 148.0f, 4);  // centre (208, 150)
  // Two units from the gathering point, so the near row applies and the search starts at the point
  // itself.
  FollowerAgent& there = spawn(198.0f, 150.0f);
  c = choose(there);
  EXPECT_EQ(c.job, JOB_SETTLE_PLOT);
  EXPECT_EQ(c.object, q);
  // Without an agent (an abode's send-out) the gathering point plays no part.
  void* object = nullptr;
  float point[2];
  // The ordinary row still has its Armageddon weight of 1 from above, and nothing else in it is
  // weighed. JOB_KEEP therefore shows that the weight wasn't looked at.
  EXPECT_EQ(ChooseJobFromAbode(100.0f, 100.0f, 25, KIND_NORMAL, ROW_ORDINARY, JOB_IDLE, 0, 0, point, &object, 0, nullptr,
                               1.0f),
            JOB_KEEP);
}

// ---- the champion ----

TEST_F(JobChoice, AChampionGoesForTheNearestEnemyAbodeOrAFollowerThatWeighsAtLeastAsMuch) {
  // A champion's targets are weighed in a row of their own, read here whatever row the champion
  // itself is in.
  weigh(ROW_CHAMPION_TARGETS, BAL_ENEMY_ABODE, 1.0f);
  weigh(ROW_CHAMPION_TARGETS, BAL_ENEMY_FOLLOWER_VS, 0.5f);
  weigh(ROW_CHAMPION_TARGETS, BAL_ENEMY_FOLLOWER, 1.0f);
  weigh(ROW_CHAMPION_TARGETS, BAL_ENEMY_CHAMPION, 2.0f);
  FollowerAgent& knight = spawn(100.0f, 100.0f, 0, KIND_CHAMPION);
  EXPECT_EQ(champion(knight).job, JOB_EXPLORE) << "nothing to fight";

  abode(400.0f, 100.0f, 0, ABODE_COMPLETE, 1.0f);   // own
  // The closest abode of all, at 50 units, yet passed over: with no health left there is nothing
  // to attack.
  abode(150.0f, 100.0f, 1, ABODE_COMPLETE, 0.0f);   // ruined
  Abode* far = abode(300.0f, 100.0f, 1, ABODE_COMPLETE, 1.0f);
  // At 100 units it beats the one at 200. Its low health of 0.2 plays no part in which is taken.
  Abode* near = abode(200.0f, 100.0f, 1, ABODE_COMPLETE, 0.2f);
  Choice c = champion(knight);
  EXPECT_EQ(c.job, JOB_ATTACK_ABODE);
  EXPECT_EQ(c.object, near);
  (void)far;

  // A lone enemy follower weighs 0.5, less than the abode's 1: the abode stays the target.
  FollowerAgent& lone = spawn(500.0f, 500.0f, 1);
  EXPECT_EQ(champion(knight).object, near);
  // Two attack it: it weighs 1 and becomes the target, however far.
  FollowerAgent& a1 = spawn(480.0f, 500.0f, 0);
  FollowerAgent& a2 = spawn(490.0f, 500.0f, 0);
  // From two attackers on the other column counts, here 1, and a tie with the abode goes to the
  // follower. The cut of a fifth per attacker that others apply isn't made here: 0.64 would lose.
  a1.body.target = a2.body.target = &lone.body;
  c = champion(knight);
  EXPECT_EQ(c.job, JOB_FIGHT_FOLLOWER);
  EXPECT_EQ(c.object, &lone);
  EXPECT_FLOAT_EQ(c.point[0], 500.0f);
  // With four on it, it is left to them.
  FollowerAgent& a3 = spawn(470.0f, 500.0f, 0);
  FollowerAgent& a4 = spawn(460.0f, 500.0f, 0);
  // Four attackers are the limit for champions too, so the enemy drops out altogether.
  a3.body.target = a4.body.target = &lone.body;
  EXPECT_EQ(champion(knight).object, near);
  // An enemy champion weighs most, and a dead one not at all.
  FollowerAgent& rival = spawn(700.0f, 700.0f, 1, KIND_CHAMPION);
  // Its weight of 2 wins although it is much farther away than the abode, as distance doesn't
  // lower the weights of followers here.
  EXPECT_EQ(champion(knight).object, &rival);
  rival.body.action = ACTION_DEAD;
  EXPECT_EQ(champion(knight).object, near);
  // These point at another follower's body, so they are dropped before the scene is taken down.
  for (FollowerAgent* x : {&a1, &a2, &a3, &a4}) x->body.target = nullptr;

  // Lost and burning champions keep to those.
  knight.job = JOB_LOST;
  EXPECT_EQ(champion(knight).job, JOB_LOST);
  int burning = 0;
  // Only a pointer that isn't null is needed, and the local's address serves as one. It must be
  // cleared again before the local goes out of scope.
  knight.body.burnNode = reinterpret_cast<BurnNode*>(&burning);
  // The job is still JOB_LOST at this point, so burning comes before being lost.
  EXPECT_EQ(champion(knight).job, JOB_BURNING);
  knight.body.burnNode = nullptr;
}

// ---- the partition's results ----

TEST_F(JobChoice, AThousandChoicesOverABusySceneGiveBackEveryQueryResult) {
  const struct {
    int column;
    float weight;
  } weights[] = {{BAL_BUILD_ABODE, 0.6f},     {BAL_EMPTY_PLOT, 0.5f},        {BAL_REPAIR_ABODE, 0.6f},
                 {BAL_ENEMY_FOLLOWER, 1.5f},  {BAL_ENEMY_FOLLOWER_VS, 1.5f}, {BAL_ENEMY_ABODE, 0.8f},
                 {BAL_BUILD_TEMPLE, 0.7f},    {BAL_BUILD_STATUE, 0.7f},      {BAL_DISASTER, 0.2f},
                 {BAL_EXPLORE, 0.1f},
                 {BAL_ENTER_ABODE, -3.0f}};  // rival followers move into their own abodes and stop looking
  for (const auto& w : weights) weigh(0, w.column, w.weight);
  std::vector<FollowerAgent*> agents;
  for (int i = 0; i < 40; ++i) {
    const float x = 100.0f + static_cast<float>(i % 8) * 4.0f, y = 100.0f + static_cast<float>(i / 8) * 4.0f;
    // Forty followers on a grid of eight by five, four units apart. Sides alternate, so each has
    // rivals next to it, and every fifth is a redhead.
    agents.push_back(&spawn(x, y, i % 2, i % 5 == 0 ? KIND_REDHEAD : KIND_NORMAL));
  }
  for (int i = 0; i < 12; ++i) {
    const float x = 96.0f + static_cast<float>(i % 4) * 10.0f, y = 96.0f + static_cast<float>(i / 4) * 10.0f;
    plot(x, y, 2 + i % 3);
    const float health = i % 4 == 0 ? 0.0f : i % 4 == 1 ? 1.0f : 0.6f;
    // Health, state, rank and residents repeat with different periods, so the twelve abodes mix
    // ruins, damaged and whole ones, building sites, and empty and occupied ones.
    abode(x + 5.0f, y + 5.0f, i % 2, i % 3 == 0 ? ABODE_BUILDING : ABODE_COMPLETE, health, 1 + i % 3, i % 4);
  }
  temple(120.0f, 90.0f, 1, TEMPLE_PLANNED);
  temple(90.0f, 120.0f, 4, TEMPLE_BUILDING);
  disaster(110.0f, 110.0f);
  UpdateSpatialPartition();
  // Read after the partition has been updated, because it is the level that every choice has to
  // return to. A query that isn't given back would leave it lower for good.
  const int32_t freeBefore = gPartition.resultList.freeCount;
  // The extra place at the end collects answers below zero, which could not be used as an index.
  int jobs[FOLLOWER_JOB_COUNT + 1] = {};
  for (int n = 0; n < 1000; ++n) {
    // Each of the 40 followers is asked 25 times. The steps of 3 and 7 below don't divide 40, so
    // the same follower is asked again with another job or row.
    FollowerAgent& a = *agents[static_cast<size_t>(n) % agents.size()];
    a.job = n % 3 == 0 ? JOB_BUILD_ABODE : JOB_IDLE;
    a.balanceRow = n % 7 == 0 ? ROW_SENT_FROM_ABODE : ROW_ORDINARY;
    const int32_t job = choose(a).job;
    ++jobs[job < 0 ? FOLLOWER_JOB_COUNT : job];
    // Checked after every choice and not once at the end, so the first one that keeps a result is
    // named by its number and its answer.
    ASSERT_EQ(gPartition.resultList.freeCount, freeBefore) << "choice " << n << " answered " << job;
  }
  // The scene reaches the choices that leave a query early and late.
  for (int job : {JOB_FIGHT_FOLLOWER, JOB_ENTER_ABODE}) EXPECT_GT(jobs[job], 0) << "job " << job;
  int kinds = 0;
  for (int n : jobs) kinds += n > 0;
  // Guards the test itself. If the scene gave the same answer every time, the count above could
  // hold without the various ways out of a choice being tried.
  EXPECT_GE(kinds, 3);
}

}  // namespace
