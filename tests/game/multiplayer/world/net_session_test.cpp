// The envelope's dispatch and the session's shared state, between the game's session and a
// scripted peer on the in-memory room network: who may speak, which key wins, what is dropped, the
// WhiteBoard, the host's clock, the load and start times, liveness and keep-alive.
#include <gtest/gtest.h>

#include "frame/world.h"
#include "net_world.h"
#include "settlements/abode.h"

namespace {

using nettest::change;
using nettest::NetSession;

class NetSessionTest : public testsupport::GameTest {
 protected:
  void SetUp() override {
    world().setUtcStart(5000 * 1000LL);
    ASSERT_TRUE(LogOpen(static_cast<uint64_t>(world().utcMs() / 1000)));
  }
  void TearDown() override { LogClose(); }
  int lines(const std::string& text) { return nettest::logLines(world(), text); }
  double now() { return GetSessionTime(); }

  NetSession net{world()};
};

room::Hashtable landChange(int32_t x, int32_t y, int32_t height) {
  return change(L"Land", L"update", NetLandChange{x, y, height, 0});
}

TEST_F(NetSessionTest, ATableBeforeAnySessionRequestIsIgnoredAndMarksNobody) {
  // The session object exists, but no session was asked for.
  CreateNetwork();
  FindOrAddPlayer(2).active = false;
  OnNetworkEvent(2, landChange(1, 2, 3), 100);
  EXPECT_FALSE(IsPlayerActive(2));
  EXPECT_EQ(lines("Event recieved"), 0);
}

TEST_F(NetSessionTest, OnlyAJoinedOtherPlayerMaySpeak) {
  net.hostWithPeer();
  world().advance(20000);
  FindPlayer(2)->active = false;
  // Our own number and a number that never joined are refused before anything is read.
  OnNetworkEvent(1, landChange(1, 2, 3), 100);
  OnNetworkEvent(7, landChange(1, 2, 3), 100);
  EXPECT_EQ(lines("not another player of the room"), 2);
  EXPECT_EQ(LandChangesHeard(), 0);
  EXPECT_EQ(FindPlayer(7), nullptr);
  EXPECT_FALSE(IsPlayerActive(2));
  // The peer's keep-alive wakes it again.
  room::Hashtable keepalive;
  keepalive.put(L"event", room::Value(L"Keepalive"));
  net.peerSends(keepalive);
  EXPECT_TRUE(IsPlayerActive(2));
  EXPECT_NEAR(FindPlayer(2)->lastMessageTime, now(), 0.01);
}

// The match is this game and the one other player the room seated: a join under any other number
// is refused with a line, so a third connection cannot take a side, while the seated player's
// own join again and a seat left free (its player gone) still count.
TEST_F(NetSessionTest, AJoinOfAThirdPlayerNumberIsRefusedWithOneLine) {
  net.hostWithPeer();
  ASSERT_EQ(GetSessionPlayerCount(), 2);
  const struct {
    int32_t nr;
    const char* line;
  } refused[] = {{3, "[1] Join from 3 refused: the match has its 2 players"},
                 {0, "[1] Join from 0 refused: the match has its 2 players"},
                 {-4, "[1] Join from -4 refused: the match has its 2 players"}};
  for (const auto& r : refused) {
    SCOPED_TRACE(r.nr);
    AddPlayer(r.nr, "Mallory");
    EXPECT_EQ(lines(r.line), 1);
    EXPECT_EQ(FindPlayer(r.nr == 0 ? 99 : r.nr), nullptr);
    EXPECT_EQ(GetSessionPlayerCount(), 2);
  }
  EXPECT_EQ(lines("AddPlayer 3"), 0);
  AddPlayer(2, "Bob");
  EXPECT_STREQ(FindPlayer(2)->name, "Bob") << "the seated player joins again";
  RemovePlayer(2);
  // With the other seat free a number no room gives is still refused, and the list stays as it was.
  ASSERT_EQ(GetSessionPlayerCount(), 1);
  AddPlayer(0, "Mallory");
  EXPECT_EQ(lines("[1] Join from 0 refused: the match has its 2 players"), 2);
  EXPECT_EQ(GetSessionPlayerCount(), 1);
  EXPECT_EQ(FindPlayer(0), nullptr);
  ASSERT_NE(FindPlayer(1), nullptr);
  AddPlayer(3, "Bob");
  ASSERT_NE(FindPlayer(3), nullptr) << "the free seat taken again, under the room's new number";
  EXPECT_EQ(FindPlayer(3)->allegiance, 1);
}

TEST_F(NetSessionTest, TheFirstKindKeyDecides) {
  net.hostWithPeer();
  // WhiteBoard is looked at before Peep: the Peep verb and payload are never read.
  room::Hashtable both = change(L"Peep", L"create", NetPeep{}, NET_PEEP_CREATE);
  both.put(L"WhiteBoard", room::Value(L"int"));
  both.put(L"key", room::Value(L"score"));
  both.put(L"value", room::Value(int32_t{5}));
  net.peerSends(both);
  EXPECT_EQ(WhiteBoardGetInt("score"), 5);
  EXPECT_EQ(lines("Peep event recieved"), 0);
  // A land change that also carries "event" is a land change only.
  room::Hashtable land = landChange(10, 20, 30);
  land.put(L"event", room::Value(L"Clock"));
  net.peerSends(land);
  EXPECT_EQ(lines("Landscape change event recieved : update { 10, 20, 30 }"), 1);
  EXPECT_EQ(lines("Event recieved : Clock"), 0);
  EXPECT_EQ(LandChangesHeard(), 1) << "the other machine's column, heard once";
}

TEST_F(NetSessionTest, BadWorldChangesAreDroppedWithALine) {
  net.hostWithPeer();
  struct Case {
    const char* what;
    room::Hashtable table;
    const char* line;
  };
  room::Hashtable noPayload;
  noPayload.put(L"Land", room::Value(L"update"));
  room::Hashtable textPayload = landChange(1, 1, 1);
  textPayload.put(L"payload", room::Value(L"bytes?"));
  room::Hashtable shortPayload = landChange(1, 1, 1);
  const uint8_t three[3] = {1, 2, 3};
  shortPayload.put(L"payload", room::Value(three, 3));
  room::Hashtable numberVerb = landChange(1, 1, 1);
  numberVerb.put(L"Land", room::Value(int32_t{4}));
  room::Hashtable shortPeep = change(L"Peep", L"update", NetPeep{}, NET_PEEP_STATE);
  shortPeep.put(L"payload", room::Value(three, 3));
  const Case cases[] = {
      {"missing payload", noPayload, "Dropped Land event from 2: no byte-array payload"},
      {"text payload", textPayload, "Dropped Land event from 2: no byte-array payload"},
      {"short payload", shortPayload, "Dropped Land event from 2: payload short or out of range"},
      {"number verb", numberVerb, "Dropped Land event from 2: the verb is not a text"},
      {"short peep", shortPeep, "Dropped Peep event from 2: payload short or out of range"},
  };
  for (const Case& c : cases) {
    const int before = lines(c.line);
    net.peerSends(c.table);
    EXPECT_EQ(lines(c.line), before + 1) << c.what;
  }
  EXPECT_EQ(lines("Landscape change event recieved"), 0);
  EXPECT_EQ(LandChangesHeard(), 0) << "a dropped change is no land heard";
  EXPECT_EQ(G, nullptr);  // nothing needed a world to be refused
}

TEST_F(NetSessionTest, AbodeChangesWaitForTheRunningGameLandChangesDoNot) {
  net.hostWithPeer();
  net.peer.received.clear();
  ASSERT_TRUE(WorldCreate());
  Abode* abode = CreateAbode(100.5f, 100.5f, 7.5f, 0.0f, 1, 1, 0, 0);
  ASSERT_NE(abode, nullptr);
  abode->building.m_networkId = 0x0000000100000041ull;
  SendHouseCreateEvent(abode);
  SendLandUpdateEvent(5, 6, 20, 21);
  net.pump();
  EXPECT_EQ(net.peer.texts(L"House").size(), 0u);
  EXPECT_EQ(net.peer.texts(L"Land"), (std::vector<std::string>{"update"}));
  SetMultiplayerGameRunning(true);
  SendHouseCreateEvent(abode);
  net.pump();
  EXPECT_EQ(net.peer.texts(L"House"), (std::vector<std::string>{"create"}));
}

TEST_F(NetSessionTest, OnlyLandChangesThatReachTheRoomCountAsSentEachSessionFromNothing) {
  // Connected but in no room yet: the change goes nowhere and is not counted.
  CreateNetwork();
  SendLandUpdateEvent(5, 6, 20, 21);
  EXPECT_EQ(LandChangesSent(), 0);
  net.hostWithPeer();
  net.peer.received.clear();
  SendLandUpdateEvent(5, 6, 20, 21);
  SendLandUpdateEvent(6, 6, 20, 21);
  net.pump();
  EXPECT_EQ(LandChangesSent(), 2);
  EXPECT_EQ(net.peer.texts(L"Land"), (std::vector<std::string>{"update", "update"}));
  EXPECT_EQ(LandChangesHeard(), 0) << "our own changes are not the other's";
  // A new session counts its own.
  StartSession();
  EXPECT_EQ(LandChangesSent(), 0);
}

TEST_F(NetSessionTest, AJoinOnTheHostSendsNameClockAndMission) {
  CreateNetwork();
  WhiteBoardSendString("HostName", "Ada");  // not joined yet: kept locally
  WhiteBoardSendInt("targetmissionindex", 4);
  net.hostWithPeer();
  std::vector<std::string> order;
  for (const room::Hashtable& t : net.peer.received) {
    char text[64] = "";
    if (const room::Value* v = t.getValue(L"key")) room::Narrow(v->text(), text, sizeof text);
    else if (const room::Value* e = t.getValue(L"event")) room::Narrow(e->text(), text, sizeof text);
    order.push_back(text);
  }
  // The host's own join re-sends the name too, before the peer is there to hear it.
  EXPECT_EQ(order, (std::vector<std::string>{"HostName", "Clock", "targetmissionindex", "targetmissionindex:complexity"}));
  EXPECT_EQ(net.peer.received[2].getValue(L"value")->int32(), 4);
  EXPECT_EQ(FindPlayer(2)->allegiance, 1);
}

TEST_F(NetSessionTest, AGuestTakesTheHostsClockOnly) {
  net.joinPeer();
  auto clock = [](double sessionTime) {
    room::Hashtable t;
    t.put(L"event", room::Value(L"Clock"));
    t.put(L"mybasetime", room::Value(1.0));
    t.put(L"mysessiontime", room::Value(sessionTime));
    return t;
  };
  net.peerSends(clock(100.0));
  EXPECT_NEAR(GetSessionClockBase(), 4900.0, 0.01);
  EXPECT_NEAR(now(), 100.0, 0.01);
  // Another player of the room is not the host.
  FindOrAddPlayer(3);
  OnNetworkEvent(3, clock(7.0), 100);
  EXPECT_NEAR(GetSessionClockBase(), 4900.0, 0.01);
  EXPECT_EQ(lines("Clock from 3 ignored"), 1);
  // Neither is a "SessionStart" from it.
  room::Hashtable start;
  start.put(L"WhiteBoard", room::Value(L"int"));
  start.put(L"key", room::Value(L"SessionStart"));
  start.put(L"value", room::Value(int32_t{10}));
  OnNetworkEvent(3, start, 100);
  EXPECT_NEAR(GetSessionClockBase(), 4900.0, 0.01);
  net.peerSends(start);
  EXPECT_NEAR(GetSessionClockBase(), 10.0, 0.01);
}

TEST_F(NetSessionTest, TheHostIgnoresAClock) {
  net.hostWithPeer();
  const double base = GetSessionClockBase();
  room::Hashtable t;
  t.put(L"event", room::Value(L"Clock"));
  t.put(L"mysessiontime", room::Value(100.0));
  net.peerSends(t);
  EXPECT_EQ(GetSessionClockBase(), base);
}

TEST_F(NetSessionTest, LoadCountdown) {
  EXPECT_EQ(GetGameLoadCountdown(), 6.0f);
  WhiteBoardSendFloat("GameLoadTime", 0.0f);
  EXPECT_EQ(GetGameLoadCountdown(), 6.0f);
  SetSessionClockBase(GetClockSeconds() - 52.3);
  WhiteBoardSendFloat("GameLoadTime", 57.9f);
  EXPECT_EQ(GetGameLoadCountdown(), 5.0f);
  SetSessionClockBase(GetClockSeconds() - 10.0);
  AnnounceGameLoadTime();
  EXPECT_NEAR(WhiteBoardGetFloat("GameLoadTime"), 15.0f, 0.01f);
  ClearGameLoadTime();
  EXPECT_EQ(WhiteBoardGetFloat("GameLoadTime"), 0.0f);
}

TEST_F(NetSessionTest, BothSidesStartTheSameSecond) {
  net.hostWithPeer();
  net.peer.received.clear();
  SendPlayerGameState();
  EXPECT_FALSE(CheckGameStart());  // the guest is not in the game yet
  EXPECT_EQ(WhiteBoardGetFloat("GameStartTime"), 0.0f);
  room::Hashtable state;
  state.put(L"event", room::Value(L"PlayerGameState"));
  state.put(L"newValue", room::Value(int32_t{1}));
  net.peerSends(state);
  const double start = now() + 8.0;
  EXPECT_FALSE(CheckGameStart());
  EXPECT_NEAR(WhiteBoardGetFloat("GameStartTime"), start, 0.01);
  EXPECT_FALSE(IsMultiplayerGameRunning());
  EXPECT_FALSE(CheckGameStart());  // a start time known: the game runs, and waits for its second
  EXPECT_TRUE(IsMultiplayerGameRunning());
  net.pump();
  EXPECT_EQ(net.peer.texts(L"key"), (std::vector<std::string>{"GameStartTime"}));  // sent once
  world().advance(7000);
  EXPECT_FALSE(CheckGameStart());
  world().advance(1000);
  EXPECT_TRUE(CheckGameStart());
  EXPECT_EQ(lines("Starting Game because time is"), 1);
}

TEST_F(NetSessionTest, AHostAloneStartsAGuestWithoutAStartTimeNeverDoes) {
  SetLocalPlayerNr(1);
  SendPlayerGameState();
  EXPECT_FALSE(CheckGameStart());
  world().advance(8000);
  EXPECT_TRUE(CheckGameStart());

  net.joinPeer();
  ClearWhiteBoard();
  SendPlayerGameState();
  for (int i = 0; i < 30; ++i) {
    world().advance(1000);
    EXPECT_FALSE(CheckGameStart());
  }
  EXPECT_EQ(WhiteBoardGetFloat("GameStartTime"), 0.0f);
}

TEST_F(NetSessionTest, SilenceKeepAliveAndNames) {
  net.hostWithPeer();
  net.peer.received.clear();
  const double heard = FindPlayer(2)->lastMessageTime;
  world().advance(4000);
  UpdateSession();
  net.pump();
  EXPECT_TRUE(net.peer.texts(L"event").empty());  // 4 s is not more than 4 s
  world().advance(100);
  UpdateSession();
  net.pump();
  EXPECT_EQ(net.peer.texts(L"event"), (std::vector<std::string>{"Keepalive"}));

  SetSessionClockBase(GetClockSeconds() - heard - 9.9);
  UpdateSession();
  EXPECT_TRUE(IsPlayerActive(2));
  SetSessionClockBase(GetClockSeconds() - heard - 10.5);
  UpdateSession();
  EXPECT_FALSE(IsPlayerActive(2));
  EXPECT_EQ(lines("[1] No messages from player 2. Disconnected?"), 1);
  EXPECT_TRUE(IsPlayerActive(1));  // the local record is always heard from

  // "HostName" from the guest changes the text, not anybody's name.
  room::Hashtable name;
  name.put(L"WhiteBoard", room::Value(L"string"));
  name.put(L"key", room::Value(L"HostName"));
  name.put(L"value", room::Value(L"Mallory"));
  net.peerSends(name);
  EXPECT_STREQ(WhiteBoardGetString("HostName"), "Mallory");
  EXPECT_STRNE(FindPlayer(2)->name, "Mallory");
  EXPECT_STRNE(FindPlayer(1)->name, "Mallory");
  EXPECT_TRUE(IsPlayerActive(2));
  // A value of another type is stored empty.
  name.put(L"value", room::Value(int32_t{3}));
  net.peerSends(name);
  EXPECT_STREQ(WhiteBoardGetString("HostName"), "");
}

TEST_F(NetSessionTest, TheWhiteBoardIsBounded) {
  char key[32];
  for (size_t i = 0; i < kWhiteBoardEntriesMax + 10; ++i) {
    std::snprintf(key, sizeof key, "k%zu", i);
    WhiteBoardSendInt(key, static_cast<int32_t>(i));
  }
  EXPECT_EQ(WhiteBoardGetInt("k3"), 3);
  EXPECT_EQ(WhiteBoardGetInt("k260"), 0);
  EXPECT_EQ(lines("WhiteBoard full"), 1);
  WhiteBoardSendInt("k3", 33);  // a known key still takes a new value
  EXPECT_EQ(WhiteBoardGetInt("k3"), 33);
}

}  // namespace
