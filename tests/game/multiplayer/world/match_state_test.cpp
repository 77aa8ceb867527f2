// How a level ends and what the population earns, on a small living world: the versus checks with
// their 30-second grace, the time limit by the level's mode (ties lose), the last player standing
// with and without a connected session, the population ranks with shared thresholds, the maximum
// rank, the followers a lost battle takes away, reward followers and the Armageddon.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/boot_data.h"
#include "frame/game_log.h"
#include "frame/hashes.h"
#include "frame/world.h"
#include "frame/world_tunables.h"
#include "frame/world_update_state.h"
#include "hub_world.h"
#include "multiplayer/match_state.h"
#include "net_world.h"
#include "online/analytics.h"
#include "online/analytics_events.h"
#include "population/follower_agent.h"
#include "settlements/unlocks.h"
#include "support/living_world.h"
#include "util/hash.h"

namespace {

// The mission slot the tests work on: SetUp makes it the current mission with missionType 2, and
// single tests then write their mode, Armageddon point or population cap into the same slot.
constexpr int32_t kVersusMap = 3;

// Each test fills the follower and abode pools or the counters by hand, sets the level's clock,
// calls one update function directly and reads the outcome from the counters, the recorded calls
// or ends(). No frame loop runs in between, so a value written by a test stays until the called
// function changes it.
class MatchStateTest : public testsupport::LivingWorldTest {
 protected:
  // The local side is 0 unless a test changes it, so populationCount stands for side 0 and
  // enemyPopulationCount for side 1. The log has to be open because one test counts the lines
  // written to it.
  void SetUp() override {
    ASSERT_TRUE(LogOpen(static_cast<uint64_t>(world().utcMs() / 1000)));
    InitAnalytics(0, 0);
    G->playerAllegiance = 0;
    G->missionMap = kVersusMap;
    G->mapInfo[kVersusMap].missionType = 2;
    G->difficulty = 0;
  }
  // A NetSession is local to its test body, so it is already destroyed when this runs.
  void TearDown() override {
    SessionReset();
    LogClose();
  }
  testsupport::GameFakes& fakes() { return world().fakes(); }
  // Built after the base fixture and before SetUp, so the recording devices are bound before a
  // test's first update; the rank sound test counts its posted events here.
  hubtest::DeviceScope devices_;

  // A follower of the side standing on dry land.
  FollowerAgent* follower(int32_t side, int32_t action = ACTION_IDLE) {
    // The pool keeps ownership of the follower. The action is written after Init, so the requested
    // one holds whatever Init has set.
    FollowerAgent* a = G->followers.Allocate();
    a->Init(520, 520, 7.5f, 0, side, nullptr, 0);
    a->body.action = action;
    return a;
  }
  // Residents belong to the abode's own side while invaders count for the other one. Both lists
  // are cleared first so that the counts are exactly the ones asked for.
  Abode* abode(int32_t side, int32_t residents, int32_t invaders = 0) {
    Abode* b = G->abodes.Allocate();
    b->building.m_Allegiance = side;
    b->building.m_residents.Clear();
    b->building.m_invaders.Clear();
    for (int32_t i = 0; i < residents; ++i) b->building.m_residents.Add(100, 0);
    for (int32_t i = 0; i < invaders; ++i) b->building.m_invaders.Add(100, 0);
    return b;
  }
  // The level-end events queued since the last call ("missionCompleted" or "missionFailed" with
  // its reason); the level end counts again afterwards.
  std::vector<std::string> ends() {
    // Events are recognised by their quoted name in the event text; others, such as a mission
    // start, are passed over. The result keeps queue order, so a level that ended twice would show
    // as two entries.
    std::vector<std::string> out;
    for (int32_t i = 0; i < AnalyticsCollectQueueCount(); ++i) {
      const std::string e = AnalyticsCollectEventAt(i, nullptr);
      if (e.find("\"missionCompleted\"") != std::string::npos) out.push_back("completed");
      const size_t failed = e.find("\"missionFailed\"");
      if (failed == std::string::npos) continue;
      const std::string key = "\"terminationReason\":\"";
      const size_t reason = e.find(key);
      // When no reason is found this sum wraps round to a meaningless offset; the conditional
      // below uses it only when the reason was found.
      const size_t from = reason + key.size();
      out.push_back(reason == std::string::npos ? "failed" : "failed: " + e.substr(from, e.find('"', from) - from));
    }
    // The queue has to be read before it is sent off. Clearing both end flags as well lets one
    // test end the same level several times, as the table of time limit cases does.
    SendCollectBatch();
    ClearMissionEndFlag();
    ClearLevelFinished();
    return out;
  }
  // Every row is blanked first, so no threshold from the boot tables or an earlier call adds a
  // rank. The callers list their thresholds in ascending order and must not pass more rows than
  // the table holds.
  static void rankRows(std::vector<std::pair<const char*, int32_t>> rows) {
    for (PopulationLevelRow& r : gBootTables.populationLevels) r = PopulationLevelRow{};
    for (size_t i = 0; i < rows.size(); ++i)
      gBootTables.populationLevels[i] = {HashStringId(rows[i].first), rows[i].second};
  }
};

TEST_F(MatchStateTest, FollowersAreCountedForTheirSideWithAbodeResidentsAndInvaders) {
  follower(0);
  follower(0, ACTION_BUILD_ABODE);  // not counted while it builds
  follower(1);
  FollowerAgent* leaving = follower(1);
  leaving->releasePending = 1;
  abode(0, 3, 1);  // three of ours inside, one of theirs breaking in
  abode(1, 2);
  G->gameMode = 0;
  UpdateMatchState();
  // Own side: one idle walker and three residents, without the builder. Enemy side: one walker,
  // one invader in our abode and two residents, without the follower that is waiting for release.
  EXPECT_EQ(G->populationCount, 1 + 3);
  EXPECT_EQ(G->enemyPopulationCount, 1 + 1 + 2);
  // Reading the display flag also clears it, so the second call returns false.
  EXPECT_TRUE(TakePopulationDisplayUpdate());
  EXPECT_FALSE(TakePopulationDisplayUpdate());
}

TEST_F(MatchStateTest, AVersusLevelEndsOnlyAfterItsGraceAndBothSidesGoneIsAWin) {
  G->gameMode = 2;
  follower(0);
  G->levelTime = 29.9f;
  UpdateMatchState();
  EXPECT_TRUE(ends().empty()) << "no enemy followers, but the level is too young";
  G->levelTime = 30.5f;
  UpdateMatchState();
  EXPECT_EQ(ends(), (std::vector<std::string>{"completed"}));

  // Followers waiting for release no longer count, so both sides now stand at zero while the level
  // time is still 30.5.
  for (FollowerAgent* a = G->followers.First(); a; a = G->followers.Next(a)) a->releasePending = 1;
  UpdateMatchState();
  EXPECT_EQ(ends(), (std::vector<std::string>{"completed"})) << "the enemy test comes first";

  // One enemy against none of our own: the enemy test no longer ends the level, so the test of the
  // own side decides.
  follower(1);
  UpdateMatchState();
  EXPECT_EQ(ends(), (std::vector<std::string>{"failed: All followers died."}));

  G->gameMode = 0;  // the home world ends no level
  UpdateMatchState();
  EXPECT_TRUE(ends().empty());
}

TEST_F(MatchStateTest, TheTimeLimitDecidesByTheModeAndATieLoses) {
  struct Case {
    int32_t mode;
    int32_t ownGems, otherGems, own, enemy;
    std::string end;
  };
  const Case cases[] = {
      {MATCH_MODE_GEMS, 4, 4, 0, 0, "failed: Less gems than opponent when time limit reached."},
      {MATCH_MODE_GEMS, 0, 0, 0, 0, "failed: Less gems than opponent when time limit reached."},
      {MATCH_MODE_GEMS, 5, 4, 0, 0, "completed"},
      {MATCH_MODE_POPULATION, 0, 0, 7, 7, "failed: Less followers than opponent when time limit reached."},
      {MATCH_MODE_POPULATION, 0, 0, 8, 7, "completed"},
  };
  // Only the timer runs here, not UpdateMatchState, so the counts written by hand are not
  // recounted from the empty pools.
  G->gameMode = 1;
  for (const Case& c : cases) {
    G->mapInfo[kVersusMap].mode = c.mode;
    for (PlayerTotem& t : G->totems) t.matchGems = 0;
    G->totems[0].matchGems = c.ownGems;
    G->totems[1].matchGems = c.otherGems;
    G->populationCount = c.own;
    G->enemyPopulationCount = c.enemy;
    // The first step of 0.4 leaves 0.1 seconds and the second passes zero. The time is set anew
    // for each case.
    G->levelTimeLeft = 0.5f;
    UpdateMatchTimer(0.4f);
    EXPECT_TRUE(ends().empty()) << "time is left";
    UpdateMatchTimer(0.4f);
    EXPECT_EQ(ends(), std::vector<std::string>{c.end}) << "mode " << c.mode;
  }
  // Off, and the home world, never end.
  G->levelTimeLeft = -1;
  UpdateMatchTimer(5);
  G->gameMode = 0;
  G->levelTimeLeft = 0.1f;
  UpdateMatchTimer(5);
  EXPECT_TRUE(ends().empty());
}

TEST_F(MatchStateTest, TheArmageddonModeStartsTheArmageddonAtTheLevelsPoint) {
  G->gameMode = 2;
  G->mapInfo[kVersusMap].mode = MATCH_MODE_ARMAGEDDON;
  // The point the timer has to copy to G->armageddonPoint once the step of 0.2 uses up the 0.1
  // seconds left.
  G->mapInfo[kVersusMap].armageddon[0][0] = 400;
  G->mapInfo[kVersusMap].armageddon[0][1] = 410;
  Abode* own = abode(0, 3);
  Abode* theirs = abode(1, 2);
  FollowerAgent* walker = follower(0, ACTION_GO_TO);
  G->levelTimeLeft = 0.1f;
  UpdateMatchTimer(0.2f);
  EXPECT_EQ(fakes().calls("StartArmageddon"), 1);
  EXPECT_EQ(G->levelTimeLeft, -1.0f) << "the timer is off";
  EXPECT_EQ(G->armageddon, 1);
  EXPECT_EQ(GetWorldEventFlags() & WORLD_EVENT_ARMAGEDDON, WORLD_EVENT_ARMAGEDDON);
  EXPECT_EQ(own->building.m_residents.count, 0u) << "in game mode 2 only the own abodes empty";
  EXPECT_EQ(theirs->building.m_residents.count, 2u);
  EXPECT_EQ(walker->job, JOB_IDLE);
  EXPECT_EQ(walker->body.action, ACTION_IDLE);
  EXPECT_EQ(G->armageddonPoint[0], 400);
  EXPECT_EQ(G->armageddonPoint[1], 410);
  EXPECT_EQ(fakes().calls("RemoveTotem"), 1);
  EXPECT_TRUE(ends().empty()) << "the Armageddon decides the level, the timer does not";
}

TEST_F(MatchStateTest, TheLastPlayerLeftWinsOnlyWhileItsOwnSessionIsConnected) {
  G->gameMode = 2;
  G->levelTime = 45;
  // One follower on each side keeps the population checks from ending the level, so only the
  // player check can decide.
  follower(0);
  follower(1);
  {
    // Alone in the room with the session gone: our link was lost, not theirs.
    SetLocalPlayerNr(1);
    AddPlayer(1, "host");
    AddPlayer(2, "guest");
    FindPlayer(2)->active = false;
    SetMultiplayerGameRunning(true);
    ASSERT_FALSE(SessionIsConnected());
    UpdateMatchState();
    EXPECT_EQ(ends(), (std::vector<std::string>{"failed: Connection lost."}));
    EXPECT_EQ(nettest::logLines(world(), "[1] Not enough players in game.... 1/2"), 1);
    EXPECT_EQ(nettest::logLines(world(), "[1] Player 2 is inactive"), 1);
    // The players added by hand have to go before the real session below sets up its own.
    SessionReset();
  }
  nettest::NetSession net(world());
  net.hostWithPeer();
  SetMultiplayerGameRunning(true);
  // Again only the other player is inactive, but this time the own link is up, which turns the
  // loss above into a win.
  FindPlayer(2)->active = false;
  ASSERT_TRUE(SessionIsConnected());
  G->levelTime = 10;
  UpdateMatchState();
  EXPECT_TRUE(ends().empty()) << "the other player left too early to decide";
  G->levelTime = 45;
  UpdateMatchState();
  EXPECT_EQ(ends(), (std::vector<std::string>{"completed"}));
}

TEST_F(MatchStateTest, RanksShareThresholdsAndAnnouncingGivesEveryCardOfTheRanksReached) {
  // Five rows make three ranks: 5 (three cards), 12 and 20. A count of 4 is rank 0 with 5 as the
  // next threshold, and a count of 6 is rank 1.
  rankRows({{"CardA", 5}, {"CardB", 5}, {"CardC", 5}, {"CardD", 12}, {"CardE", 20}});
  G->gameMode = 0;
  G->populationCount = 4;
  UpdatePopulationRank();
  EXPECT_EQ(G->populationLevel, 0);
  EXPECT_EQ(G->populationLevelNext, 5);
  G->populationCount = 6;
  UpdatePopulationRank();
  EXPECT_EQ(G->populationLevel, 1) << "three rows with one threshold are one rank";
  EXPECT_EQ(G->populationLevelHighest, 1);
  ASSERT_TRUE(HasPendingRankUps());
  ProcessRankUps();
  EXPECT_FALSE(HasPendingRankUps());
  EXPECT_EQ(fakes().argsOf("NewCardController::QueueCard"),
            (std::vector<std::vector<double>>{{double(HashStringId("CardA"))},
                                              {double(HashStringId("CardB"))},
                                              {double(HashStringId("CardC"))}}));
  EXPECT_EQ(fakes().argsOf("ClaimUnlockItem"), (std::vector<std::vector<double>>{{double(HashStringId("PLAYER_LEVEL_1"))}}));
  // Ranks reached never go down, and versus modes do not advance them.
  G->populationCount = 0;
  UpdatePopulationRank();
  EXPECT_EQ(G->populationLevelHighest, 1);
  G->gameMode = 2;
  G->populationCount = 50;
  UpdatePopulationRank();
  EXPECT_EQ(G->populationLevel, 0);
  EXPECT_EQ(G->populationLevelHighest, 1);
  // Two ranks at once announce both.
  G->gameMode = 0;
  // The count is still 50 from the versus step, so the highest rank goes from 1 to 3. CardD and
  // CardE join the three cards queued before, which makes five calls.
  UpdatePopulationRank();
  EXPECT_EQ(G->populationLevelHighest, 3);
  ProcessRankUps();
  EXPECT_EQ(fakes().calls("NewCardController::QueueCard"), 5);
  EXPECT_EQ(G->populationLevelAnnounced, 3);
}

TEST_F(MatchStateTest, TheNearingSoundStartsOneShortOrWithinTheFractionAndStopsAboveIt) {
  rankRows({{"CardA", 10}, {"CardB", 20}});
  G->gameMode = 0;
  G->populationCount = 10;
  UpdatePopulationRank();  // rank 1 reached this frame; next frame the bar runs 10..20
  auto posted = [this](uint32_t id) { return devices_.posted(id); };
  // The expected numbers are running totals since the start of the test, not posts per step.
  struct Step {
    int32_t own;
    int nearing, ended;
  };
  // remaining = (20 - own) / 10 against the tunable's 0.1; at exactly 0.1 nothing changes.
  const Step steps[] = {{15, 0, 0}, {19, 1, 0}, {19, 1, 0}, {18, 1, 1}, {19, 2, 1}, {16, 2, 2}};
  for (const Step& s : steps) {
    G->populationCount = s.own;
    UpdatePopulationRank();
    EXPECT_EQ(posted(SOUND_RANK_NEARING), s.nearing) << s.own;
    EXPECT_EQ(posted(SOUND_RANK_NEARING_END), s.ended + 1) << s.own << " (the first rank posts the end once)";
  }
}

TEST_F(MatchStateTest, MaxRankStopsAtTheFirstLockedStepAndTheCapNeedsALevel) {
  EXPECT_EQ(GetMaxRank(), 1);
  // Rank 3 is left out on purpose: the search goes up step by step, so an open rank 4 does not
  // help while 3 is locked.
  for (const char* rank : {"MaxRank_2", "MaxRank_4"}) AddUnlockRuleByName(rank, "always");
  ClaimKeyByName("always");
  EXPECT_EQ(GetMaxRank(), 2) << "MaxRank_3 is locked";
  AddUnlockRuleByName("MaxRank_3", "always");
  // The key was claimed before this rule was added, so the unlocks are worked out again before the
  // rank is read.
  RebuildUnlocks();
  EXPECT_EQ(GetMaxRank(), 4);
  for (const char* rank : {"MaxRank_5", "MaxRank_6"}) AddUnlockRuleByName(rank, "always");
  RebuildUnlocks();
  EXPECT_EQ(GetMaxRank(), 6);

  G->mapInfo[kVersusMap].maxPopulation = 10;
  G->populationCount = 10;
  EXPECT_TRUE(IsPopulationCapReached());
  G->populationCount = 9;
  EXPECT_FALSE(IsPopulationCapReached());
  G->missionMap = 0;
  G->populationCount = 1000;
  EXPECT_FALSE(IsPopulationCapReached()) << "level 0 has no cap";
}

TEST_F(MatchStateTest, TakingFollowersAwayTakesWalkersFirstThenOneAResidentAPass) {
  FollowerAgent* a = follower(0);
  FollowerAgent* b = follower(0);
  Abode* first = abode(0, 2);
  Abode* second = abode(0, 2);
  // Two walkers go first, leaving three to take. The first pass takes one resident from each abode
  // and the next takes the last one from the head of the list, so the abodes end with 0 and 1.
  TakeFollowersAway(5);
  EXPECT_TRUE(a->releasePending && b->releasePending);
  // Pool order: the abode allocated last is first in the active list.
  const Abode* head = G->abodes.First();
  const Abode* tail = G->abodes.Next(head);
  EXPECT_EQ(head->building.m_residents.count, 0u);
  EXPECT_EQ(tail->building.m_residents.count, 1u);
  EXPECT_TRUE((head == first && tail == second) || (head == second && tail == first));
  // More than there are: everyone goes and the passes stop.
  TakeFollowersAway(50);
  EXPECT_EQ(tail->building.m_residents.count, 0u);
}

TEST_F(MatchStateTest, RewardFollowersRingThePointForTheLocalSideUntilThePoolIsFull) {
  G->playerAllegiance = 1;
  SpawnRewardFollowers(500, 500, 0, KIND_BEARDY, 3);
  int n = 0;
  for (FollowerAgent* f = G->followers.First(); f; f = G->followers.Next(f)) {
    ++n;
    EXPECT_EQ(f->allegiance, 1);
    EXPECT_EQ(f->kind, KIND_BEARDY);
    EXPECT_EQ(f->variant, 0) << "only plain followers get the second look";
    EXPECT_NEAR(f->life, RewardFollowersInitialHealth, 0.01f);
    // The squared distance is compared, so 9 means that each follower stands 3 units from the
    // point, whatever its angle.
    const float dx = f->body.position[0] - 500, dy = f->body.position[1] - 500;
    EXPECT_NEAR(dx * dx + dy * dy, 9.0f, 0.05f);
  }
  EXPECT_EQ(n, 3);
  EXPECT_NE(GetLastRewardFollower(), nullptr);
  // Allocate returns null once the pool is full, which ends the loop. The spawn after it has no
  // expectation of its own: it only has to return.
  while (G->followers.Allocate()) {
  }
  SpawnRewardFollowers(500, 500, 0, KIND_NORMAL, 2);  // no room: skipped quietly
}

TEST_F(MatchStateTest, ARankRewardCardIsOneOfTheRanksReached) {
  // Three different thresholds give each card its own rank: "survey" is rank 2 and CardC rank 3.
  // With 2 as the highest rank reached, the first counts and the second does not.
  rankRows({{"CardA", 5}, {"survey", 9}, {"CardC", 30}});
  gBootTables.rewards[0] = RewardRow{};
  gBootTables.rewards[0].unlock = HashStringId("survey");
  gBootTables.rewards[0].unlockName = const_cast<char*>("survey");
  gBootTables.rewards[1] = RewardRow{};
  gBootTables.rewards[1].unlock = HashStringId("CardC");
  gBootTables.rewards[1].unlockName = const_cast<char*>("CardC");
  G->populationLevelHighest = 1;
  EXPECT_FALSE(IsRankRewardCard("survey")) << "its rank is not reached";
  G->populationLevelHighest = 2;
  EXPECT_TRUE(IsRankRewardCard("survey"));
  EXPECT_FALSE(IsRankRewardCard("CardC"));
  EXPECT_FALSE(IsRankRewardCard(nullptr));
  // The boot tables are global and outlive the test, so the two reward rows are blanked again.
  gBootTables.rewards[0] = RewardRow{};
  gBootTables.rewards[1] = RewardRow{};
}

}  // namespace
