// A match's end on the demo's versus level (a 105-second population race), with the game's
// session on the in-memory room network and the other machine scripted: the level start queues
// "missionStarted"; the level's time limit runs on the session clock and the side with more
// followers wins while the other loses, each with one end event; the other player gone (silent or
// left) makes the remaining side win once the level is 30 seconds old; and this side's own link
// dropped by the relay ends in a reported loss, not a win and not a wait without end.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "frame/game_log.h"
#include "frame/world.h"
#include "hub_world.h"
#include "level/level_start.h"
#include "multiplayer/match_state.h"
#include "multiplayer/session.h"
#include "net_world.h"
#include "online/analytics.h"
#include "population/follower_agent.h"
#include "support/demo_data.h"
#include "support/test_world.h"
#include "terrain/level_start.h"
#include "terrain/voxel_map.h"

namespace {

constexpr int32_t kVersusMission = 3;  // "VsMeadow" of the demo's mission list, after the story missions
constexpr int kRaceSeconds = 105;  // its "Time"
const char* const kFailedByCount = "missionFailed: Less followers than opponent when time limit reached.";

class MatchEnd : public testsupport::GameTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(LogOpen(static_cast<uint64_t>(world().utcMs() / 1000)));
    testsupport::CopyDemoData(world().folder().path());
    ASSERT_TRUE(world().bootWorld());
    world().fakes().onCall("PrintImage", [] { LoadLevelStartDataFrom("stream/Homeworld/"); });
    world().fakes().answerWith("GetLandHeightBilinear", [](const std::vector<double>& a) {
      return GetVoxelHeight(static_cast<int32_t>(a.at(0)), static_cast<int32_t>(a.at(1)));
    });
    world().fakes().quiet("GetLandHeightBilinear");
    InitAnalytics(0, 0);
  }
  void TearDown() override {
    net_.reset();
    LogClose();
  }

  // The hub's conclusion on this machine: the versus level at the first speed, this side by the
  // room number; the level starts, its intro ends and the networked game runs.
  void startMatch(bool host) {
    net_.reset();  // the last match's session and network go first
    net_ = std::make_unique<nettest::NetSession>(world());
    if (host) net_->hostWithPeer();
    else net_->joinPeer();
    const MapInfo& level = G->mapInfo[kVersusMission];
    ASSERT_EQ(level.missionType, 2) << "the demo's versus level";
    ASSERT_EQ(level.mode, MATCH_MODE_POPULATION);
    ASSERT_EQ(level.time[0], kRaceSeconds);
    G->missionMap = kVersusMission;
    G->difficulty = 0;
    G->playerAllegiance = host ? 0 : 1;
    StartLevel(2);
    SetLevelTimeLimit();  // as the camera does when the intro flight ends
    SetMultiplayerGameRunning(true);
  }
  // Walking followers of a side, standing where the level's land is dry.
  static void followers(int32_t side, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
      FollowerAgent* a = G->followers.Allocate();
      ASSERT_NE(a, nullptr);
      a->Init(500.0f + static_cast<float>(i), 500.0f + 10.0f * static_cast<float>(side), 10.0f, 0, side, nullptr, 0);
    }
  }
  // One second of both machines: the peer's keep-alive while it is there, the room client's
  // service, the session's step, then the match timer and the match check as the world update runs
  // them.
  void second() {
    world().advance(1000.0);
    if (peerTalks_ && static_cast<int>(G->levelTime) % 3 == 0) {
      room::Hashtable keepalive;
      keepalive.put(L"event", room::Value(L"Keepalive"));
      net_->peerSends(keepalive);
    }
    NetworkGetState();  // as the HUD asks each frame, so a closed connection is opened again
    net_->pump();
    UpdateSession();
    G->levelTime += 1.0f;
    UpdateMatchTimer(1.0f);
    UpdateMatchState();
  }
  // Seconds until the level has been finished or the bound passes; the level time at the end.
  float runToEnd(int bound) {
    for (int i = 0; i < bound && missionEvents().size() < 2; ++i) second();
    return G->levelTime;
  }
  // The mission events queued so far: their names, a failure with its reason.
  static std::vector<std::string> missionEvents() {
    std::vector<std::string> out;
    for (int32_t i = 0; i < AnalyticsCollectQueueCount(); ++i) {
      const std::string e = AnalyticsCollectEventAt(i, nullptr);
      for (const char* name : {"missionStarted", "missionCompleted", "missionFailed"}) {
        if (e.find(std::string("\"eventName\":\"") + name + "\"") == std::string::npos) continue;
        std::string entry = name;
        const std::string key = "\"terminationReason\":\"";
        const size_t reason = e.find(key);
        if (reason != std::string::npos) {
          const size_t from = reason + key.size();
          entry += ": " + e.substr(from, e.find('"', from) - from);
        }
        out.push_back(entry);
      }
    }
    return out;
  }
  int32_t result() const { return G->mapInfo[kVersusMission].progress[0].won; }

  hubtest::DeviceScope devices_;
  std::unique_ptr<nettest::NetSession> net_;
  bool peerTalks_ = true;
};

TEST_F(MatchEnd, TheTimeLimitEndsTheRaceOnTheSessionClockWonByTheLargerSideAndLostByTheOther) {
  struct Case {
    bool host;
    const char* end;
    int32_t won;
  };
  // One world, seven followers of the host's side against six of the guest's, seen from each side.
  const Case cases[] = {{true, "missionCompleted", 1}, {false, kFailedByCount, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host ? "host" : "guest");
    startMatch(c.host);
    followers(0, 7);
    followers(1, 6);
    for (int s = 0; s < kRaceSeconds - 1; ++s) second();
    EXPECT_EQ(missionEvents(), std::vector<std::string>{"missionStarted"}) << "the level runs its whole time";
    const float end = runToEnd(5);
    EXPECT_LE(end, kRaceSeconds + 1.0f);
    for (int s = 0; s < 10; ++s) second();
    EXPECT_EQ(missionEvents(), (std::vector<std::string>{"missionStarted", c.end})) << "one end, once";
    EXPECT_EQ(result(), c.won);
    EXPECT_EQ(G->mapInfo[kVersusMission].progress[0].endFollowers, c.host ? 7 : 6);
    EXPECT_EQ(G->mapInfo[kVersusMission].progress[0].endEnemyFollowers, c.host ? 6 : 7);
    // The next match starts from a fresh level (as the results panel leaves it) and session.
    SendCollectBatch();
    G->lastFinishedMissionMap = 0;
  }
}

// Equal counts at the time limit: a tie loses on both sides, with the fewer-followers reason the
// design gives it, and the log says once that the counts were equal.
TEST_F(MatchEnd, ATieAtTheTimeLimitLosesOnBothSidesAndTheLogSaysTheCountsWereEqual) {
  for (const bool host : {true, false}) {
    SCOPED_TRACE(host ? "host" : "guest");
    const char* line = "The time limit found equal follower counts (6 each): a tie loses";
    const int before = nettest::logLines(world(), line);
    startMatch(host);
    followers(0, 6);
    followers(1, 6);
    runToEnd(kRaceSeconds + 5);
    for (int s = 0; s < 5; ++s) second();
    EXPECT_EQ(missionEvents(), (std::vector<std::string>{"missionStarted", kFailedByCount}));
    EXPECT_EQ(result(), 0);
    EXPECT_EQ(nettest::logLines(world(), line) - before, 1);
    SendCollectBatch();
    G->lastFinishedMissionMap = 0;
  }
}

}  // namespace

TEST_F(MatchEnd, TheOtherPlayerGoneMakesTheRemainingSideWinOnceTheLevelIsThirtySecondsOld) {
  struct Case {
    const char* name;
    bool host;
    bool leaves;  // else it falls silent (a killed process the relay has not noticed)
    const char* line;
  };
  const Case cases[] = {
      {"the guest falls silent", true, false, "[1] Not enough players in game.... 1/2"},
      {"the guest leaves", true, true, "[1] Not enough players in game.... 1/1"},
      {"the host leaves", false, true, "[2] Not enough players in game.... 1/1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    startMatch(c.host);
    peerTalks_ = true;
    followers(0, 5);
    followers(1, 5);
    for (int s = 0; s < 5; ++s) second();
    if (c.leaves) net_->peerLeaves();
    else peerTalks_ = false;
    for (int s = 0; s < 20; ++s) second();
    EXPECT_EQ(missionEvents(), std::vector<std::string>{"missionStarted"}) << "too early to decide";
    // Every frame of the check would say it: once, and then a count line a minute.
    EXPECT_EQ(nettest::logLines(world(), c.line), 1) << c.line;
    const float end = runToEnd(10);
    EXPECT_GT(end, 30.0f);
    EXPECT_LE(end, 31.0f) << "the first second past the 30";
    EXPECT_EQ(missionEvents(), (std::vector<std::string>{"missionStarted", "missionCompleted"}));
    EXPECT_EQ(result(), 1);
    SendCollectBatch();
    G->lastFinishedMissionMap = 0;
  }
}

// This game's own steps stopped for 20 s (a closed lid, SIGSTOP, a debugger) while the other side
// kept talking: the other has heard nothing for as long and won by the rule above ("the guest
// falls silent"), so this side ends lost on its first step back, without racing on alone,
// whichever side it is. Stopped before the level was old enough for that rule, or stopped with
// the other side (the whole machine), the match goes on.
TEST_F(MatchEnd, AGameWhoseOwnStepsStoppedForTwentySecondsEndsLostOnItsFirstStepBack) {
  // 20 s of this game's stop; the other side's keep-alives wait in the network meanwhile, and the
  // relay, which ran on, drops this silent side's link. A host's clock update among them, taken
  // late, sets a guest's session time back by its age: the gap is the game's own clock's.
  const auto stopWhileTheOtherTalks = [this](bool withClock) {
    room::Hashtable keepalive;
    keepalive.put(L"event", room::Value(L"Keepalive"));
    for (int s = 0; s < 5; ++s) {
      world().advance(4000);
      net_->peerSendsUnheard(keepalive);
      if (withClock && s == 0) {
        room::Hashtable clock;
        clock.put(L"event", room::Value(L"Clock"));
        clock.put(L"mybasetime", room::Value(GetSessionClockBase()));
        clock.put(L"mysessiontime", room::Value(GetSessionTime()));
        net_->peerSendsUnheard(clock);
      }
      if (s == 2) net_->dropGameUnheard();
    }
  };
  for (const bool host : {true, false}) {
    SCOPED_TRACE(host ? "host" : "guest");
    startMatch(host);
    followers(0, 5);
    followers(1, 5);
    for (int s = 0; s < 35; ++s) second();
    stopWhileTheOtherTalks(!host);
    second();
    EXPECT_EQ(missionEvents(), (std::vector<std::string>{"missionStarted", "missionFailed: Connection lost."}))
        << "on the first step back";
    EXPECT_EQ(result(), 0);
    const std::string nr = host ? "[1]" : "[2]";
    EXPECT_EQ(nettest::logLines(world(), nr + " This game was silent for 21 s"), 1);
    EXPECT_EQ(nettest::logLines(world(), nr + " The match is lost: the other side has won while this game was silent"),
              1);
    for (int s = 0; s < kRaceSeconds; ++s) second();
    EXPECT_EQ(missionEvents(), (std::vector<std::string>{"missionStarted", "missionFailed: Connection lost."}))
        << "no race alone to the time limit, no second end";
    SendCollectBatch();
    G->lastFinishedMissionMap = 0;
  }

  startMatch(true);
  followers(0, 5);
  followers(1, 5);
  for (int s = 0; s < 5; ++s) second();
  stopWhileTheOtherTalks(false);
  for (int s = 0; s < 20; ++s) second();
  EXPECT_EQ(missionEvents(), std::vector<std::string>{"missionStarted"}) << "too early for either side to win";
  SendCollectBatch();

  startMatch(true);
  followers(0, 5);
  followers(1, 5);
  for (int s = 0; s < 35; ++s) second();
  world().advance(20000);  // both stopped: no step here, no message of the other's
  room::Hashtable keepalive;
  keepalive.put(L"event", room::Value(L"Keepalive"));
  net_->peerSends(keepalive);  // the other, woken with this one, talks again at once
  for (int s = 0; s < 10; ++s) second();
  EXPECT_EQ(missionEvents(), std::vector<std::string>{"missionStarted"}) << "the other gave up on nobody";
  EXPECT_EQ(nettest::logLines(world(), "[1] This game was silent for 21 s; 1 events of the other came meanwhile"), 1);
}

// The whole machine stopped for 20 s, and this game wakes a few seconds before the other talks
// again (its keep-alive comes at its own time): the other's silence counts only the time this game
// ran, so nobody is given up, on either side of the stop.
// A few of the other's events sent just before the stop (still on their way through the relay,
// stopped too) come in with this game's first step back: they say nothing of the stop, which the
// relay, which keeps this side's link, shows ended nothing.
TEST_F(MatchEnd, AStopOfTheWholeMachineGivesNobodyUpWhicheverGameWakesFirst) {
  for (int inFlight : {0, 3}) {
    SCOPED_TRACE(inFlight);
    startMatch(true);
    followers(0, 5);
    followers(1, 5);
    for (int s = 0; s < 35; ++s) second();
    room::Hashtable keepalive;
    keepalive.put(L"event", room::Value(L"Keepalive"));
    for (int i = 0; i < inFlight; ++i) net_->peerSendsUnheard(keepalive);
    world().advance(20000);  // both stopped: no step here, no message of the other's
    peerTalks_ = false;
    for (int s = 0; s < 4; ++s) second();  // this game runs; the other has said nothing yet
    peerTalks_ = true;
    for (int s = 0; s < 10; ++s) second();
    EXPECT_EQ(missionEvents(), std::vector<std::string>{"missionStarted"}) << "the other was given up for the stop";
    EXPECT_EQ(nettest::logLines(world(), "No messages from player 2. Disconnected?"), 0);
    SendCollectBatch();
  }
}

TEST_F(MatchEnd, TheRelayDroppingThisSideEndsInAReportedLossWhileTheLinkComesBack) {
  startMatch(true);
  followers(0, 5);
  followers(1, 5);
  for (int s = 0; s < 40; ++s) second();
  net_->dropGame();
  const float end = runToEnd(60);
  ASSERT_EQ(missionEvents(), (std::vector<std::string>{"missionStarted", "missionFailed: Connection lost."}))
      << "at level time " << end << ", the guest still in the room and talking";
  EXPECT_LE(end, 40.0f + 2.0f) << "at once: the relay gave this side's seat up, and the guest has the win";
  EXPECT_EQ(result(), 0);
  for (int s = 0; s < 5; ++s) second();
  EXPECT_EQ(SessionGetState(), CONNECTED) << "the link itself came back";
  EXPECT_EQ(nettest::logLines(world(), "The session is lost: the match is lost"), 1)
      << "said once, not every frame after the loss";
}

TEST_F(MatchEnd, CutOffByTheRelayWithTheOtherSidesFollowersGoneIsStillALossNotAWin) {
  startMatch(true);
  followers(0, 5);
  followers(1, 5);
  for (int s = 0; s < 40; ++s) second();
  net_->dropGame();
  // The other player's followers leave this world with it while the link is away.
  for (FollowerAgent* a = G->followers.First(); a;)
    a = a->allegiance == 1 ? G->followers.Free(a) : G->followers.Next(a);
  runToEnd(60);
  EXPECT_EQ(missionEvents(), (std::vector<std::string>{"missionStarted", "missionFailed: Connection lost."}));
  EXPECT_EQ(result(), 0);
}
