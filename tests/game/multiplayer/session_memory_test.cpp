// The session over the in-memory room network: every transition of NetworkLogic's state table,
// the rooms it creates and joins (named, random, filtered), the events it raises, and the session
// functions' identity, ids, clock and status line.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "room_client/room_client.h"
#include "session_fixture.h"

namespace {

using sessiontest::logged;
using sessiontest::logic;
using States = std::vector<NetworkLogicState>;

// Reads what a plain room client (the test's observer) was told.
struct Observer : room::Listener {
  std::vector<std::string> calls;
  room::Hashtable lastProperties;
  void debugReturn(int, const room::Text&) override {}
  void connectionErrorReturn(int c) override { calls.push_back("connectionError " + std::to_string(c)); }
  void clientErrorReturn(int) override {}
  void warningReturn(int) override {}
  void serverErrorReturn(int c) override { calls.push_back("serverError " + std::to_string(c)); }
  void joinRoomEventAction(int nr, const room::Player&) override { calls.push_back("joined " + std::to_string(nr)); }
  void leaveRoomEventAction(int nr) override { calls.push_back("left " + std::to_string(nr)); }
  void customEventAction(int nr, uint8_t code, const room::Hashtable& t) override {
    calls.push_back("event " + std::to_string(nr) + " " + std::to_string(code) + " " + std::to_string(t.getSize()));
  }
  void connectReturn(int e, const room::Text&) override { calls.push_back("connect " + std::to_string(e)); }
  void disconnectReturn() override { calls.push_back("disconnect"); }
  void roomResult(const char* what, int nr, const room::Hashtable& p, int e) {
    lastProperties = p;
    calls.push_back(std::string(what) + " " + std::to_string(nr) + " " + std::to_string(e));
  }
  void createRoomReturn(int nr, const room::Hashtable& p, const room::Hashtable&, int e, const room::Text&) override {
    roomResult("create", nr, p, e);
  }
  void joinRoomReturn(int nr, const room::Hashtable& p, const room::Hashtable&, int e, const room::Text&) override {
    roomResult("join", nr, p, e);
  }
  void joinRandomRoomReturn(int nr, const room::Hashtable& p, const room::Hashtable&, int e,
                            const room::Text&) override {
    roomResult("joinRandom", nr, p, e);
  }
  void leaveRoomReturn(int e, const room::Text&) override { calls.push_back("leave " + std::to_string(e)); }
  void gotQueuedReturn() override {}
  void joinLobbyReturn() override {}
  void leaveLobbyReturn() override {}
};

std::string describe(const room::Hashtable& t) {
  std::string out;
  for (const auto& e : t.entries()) {
    char key[64], text[64] = "";
    room::Narrow(e.key, key, sizeof key);
    if (e.value.type() == room::ValueType::Text) room::Narrow(e.value.text(), text, sizeof text);
    out += std::string(out.empty() ? "" : ",") + key + "=" +
           (e.value.type() == room::ValueType::Text ? text : std::to_string(e.value.int32()));
  }
  return out;
}

class SessionMemory : public sessiontest::SessionFixture {
 public:  // the table's rows reach the fixture through a reference
  void SetUp() override {
    SessionFixture::SetUp();
    network_ = std::make_unique<room::MemoryNetwork>();
    room::UseMemoryNetwork(network_.get());
  }
  void TearDown() override {
    observerClient_.reset();
    seen_.lastProperties = room::Hashtable();  // its memory goes back while the runtime is still bound
    SessionReset();
    room::UseMemoryNetwork(nullptr);
    network_.reset();
    SessionFixture::TearDown();
  }

  // The session made and connected: DISCONNECTED, then INITIALIZED, then one step connects.
  void connectSession() {
    CreateNetwork();
    logic().AddListener(&recorder_);
    NetworkGetState();
    NetworkUpdate();
    ASSERT_EQ(logic().GetState(), CONNECTED);
    recorder_.take();
  }

  // A new session object, asked for its state once: INITIALIZED, so that the next step connects.
  void fresh() {
    DestroyNetwork();
    CreateNetwork();
    logic().AddListener(&recorder_);
    NetworkGetState();
  }

  room::Client& observer() {
    if (!observerClient_) {
      observerClient_ = std::make_unique<room::Client>(seen_, L"", L"1.0", L"observer");
      observerClient_->connect();
      observerClient_->service();
      seen_.calls.clear();
    }
    return *observerClient_;
  }

  std::unique_ptr<room::MemoryNetwork> network_;
  sessiontest::StateRecorder recorder_;
  Observer seen_;
  std::unique_ptr<room::Client> observerClient_;
};

TEST_F(SessionMemory, EveryTransitionOfTheStateTable) {
  struct Row {
    const char* name;
    std::function<void(SessionMemory&)> reach;  // from a connected session
    std::function<void(SessionMemory&)> act;
    States states;      // announced by the act, in order
    const char* line;   // a progress line the act writes, or null
  };
  const std::vector<Row> rows = {
      {"connect succeeds", [](SessionMemory& t) { t.fresh(); }, [](SessionMemory&) { NetworkUpdate(); },
       {CONNECTING, CONNECTING, CONNECTED}, "[0] connected"},
      {"connect refused", [](SessionMemory& t) { t.network_->hub.refuse(1); t.fresh(); },
       [](SessionMemory&) { NetworkUpdate(); }, {CONNECTING, CONNECTING, DISCONNECTING, DISCONNECTED}, "[0] disconnected"},
      {"create a named room", [](SessionMemory&) { RequestCreateGame("named"); }, [](SessionMemory&) { NetworkUpdate(); },
       {JOINING, JOINED}, "[1] game room \"named\" has been created"},
      {"create fails", [](SessionMemory& t) { t.observer().opCreateRoom(L"named", false, true, 2, {}, {}); t.observer().service();
                                              RequestCreateGame("named"); },
       [](SessionMemory&) { NetworkUpdate(); }, {JOINING, CONNECTED}, "[0] opCreateRoom() failed: a room of that name exists"},
      {"join a named room", [](SessionMemory& t) { t.observer().opCreateRoom(L"there", false, true, 2, {}, {}); t.observer().service();
                                                   RequestJoinGame("there"); },
       [](SessionMemory&) { NetworkUpdate(); }, {JOINING, JOINED}, "[2] game room \"there\" has been successfully joined"},
      {"join random finds nothing", [](SessionMemory&) { RequestJoinGame(""); }, [](SessionMemory&) { NetworkUpdate(); },
       {JOINING, CONNECTED}, "[0] opJoinRandomRoom() failed: no room matches"},
      {"leave", [](SessionMemory&) { RequestCreateGame("r"); NetworkUpdate(); RequestLeaveGame(); },
       [](SessionMemory&) { NetworkUpdate(); }, {LEAVING, LEFT}, "[1] game room has been successfully left"},
      {"left goes back to connected", [](SessionMemory&) { RequestCreateGame("r"); NetworkUpdate(); RequestLeaveGame(); NetworkUpdate(); },
       [](SessionMemory&) { NetworkUpdate(); }, {CONNECTED}, nullptr},
      {"leave fails", [](SessionMemory&) { RequestCreateGame("r"); NetworkUpdate(); logic().SetState(LEAVING); },
       [](SessionMemory&) { logic().leaveRoomReturn(2006, L"not in a room"); }, {DISCONNECTING},
       "[1] opLeaveRoom() failed: not in a room"},
      {"a create while joining is lost", [](SessionMemory&) { logic().SetState(JOINING); logic().SetInput(INPUT_CREATE_GAME); },
       [](SessionMemory&) { NetworkUpdate(); }, {}, nullptr},
      {"connection lost: dropped", [](SessionMemory& t) { RequestCreateGame("r"); NetworkUpdate(); t.network_->drop(L"r", 1); },
       [](SessionMemory&) { NetworkUpdate(); }, {NETWORKDROPPED}, "[1] Going to attempt reconnect."},
      {"dropped goes to initialized", [](SessionMemory&) { logic().SetState(NETWORKDROPPED); },
       [](SessionMemory&) { NetworkUpdate(); }, {INITIALIZED}, "[0] Network went away, try connecting again."},
      {"another connection error", [](SessionMemory&) {}, [](SessionMemory&) { logic().connectionErrorReturn(1030); },
       {DISCONNECTED}, "[0] Unexpectd error, killing main connection."},
      {"disconnect", [](SessionMemory&) {}, [](SessionMemory&) { logic().disconnectReturn(); }, {DISCONNECTED},
       "[0] disconnected"},
      {"disconnect while dropped changes nothing", [](SessionMemory&) { logic().SetState(NETWORKDROPPED); },
       [](SessionMemory&) { logic().disconnectReturn(); }, {}, nullptr},
      {"disconnected becomes initialized when asked", [](SessionMemory&) { logic().SetState(DISCONNECTED); },
       [](SessionMemory&) { EXPECT_EQ(NetworkGetState(), INITIALIZED); }, {INITIALIZED}, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SessionReset();
    recorder_.take();
    connectSession();
    row.reach(*this);
    recorder_.take();
    harness::g_output.clear();
    const size_t roomsBefore = network_->hub.roomCount();
    row.act(*this);
    EXPECT_EQ(recorder_.take(), row.states);
    if (row.line) { EXPECT_TRUE(logged(row.line)) << ::testing::PrintToString(sessiontest::networkLines()); }
    EXPECT_EQ(logic().GetInput(), INPUT_NONE);
    if (row.states.empty()) { EXPECT_EQ(network_->hub.roomCount(), roomsBefore); }  // nothing was sent
    observerClient_.reset();
    seen_.calls.clear();
  }
}

TEST_F(SessionMemory, NothingConnectsUntilTheStateIsAskedForAndADropIsRetried) {
  CreateNetwork();
  logic().AddListener(&recorder_);
  EXPECT_EQ(logic().GetState(), DISCONNECTED);
  for (int i = 0; i < 3; ++i) NetworkUpdate();
  EXPECT_EQ(logic().GetState(), DISCONNECTED);
  EXPECT_FALSE(sessiontest::loggedCount("onnecting"));
  EXPECT_EQ(NetworkGetState(), INITIALIZED);
  NetworkUpdate();
  EXPECT_EQ(logic().GetState(), CONNECTED);
  EXPECT_TRUE(logged("[0] Connecting to master sever"));

  SetSessionId(7);
  StartSession();
  NetworkUpdate();
  ASSERT_EQ(logic().GetState(), JOINED);
  recorder_.take();
  ASSERT_TRUE(network_->drop(L"0000000000000007", 1));
  NetworkUpdate();  // connection error 1040, then a disconnect that is ignored
  NetworkUpdate();  // back to INITIALIZED
  NetworkUpdate();  // a new connect
  EXPECT_EQ(recorder_.take(), (States{NETWORKDROPPED, INITIALIZED, CONNECTING, CONNECTING, CONNECTED}));
  EXPECT_FALSE(logged("[1] disconnected"));
  StartSession();
  NetworkUpdate();
  EXPECT_EQ(logic().GetState(), JOINED);
}

TEST_F(SessionMemory, RoomsCarryTheirMatchmakingPropertiesAndFilteredGamesNeverMeetOthers) {
  connectSession();
  // An empty name: a visible random room with the matchmaking properties.
  StartSession();
  NetworkUpdate();
  ASSERT_EQ(logic().GetState(), JOINED);
  EXPECT_TRUE(logged("[0] creating random game \"\""));
  room::Client& o = observer();
  ASSERT_EQ(o.getRoomNameList().size(), 1u);
  room::Hashtable plain;
  plain.put(L"PROTOCOL", room::Value(L"6"));
  o.opJoinRandomRoom(plain, 0);
  o.service();
  EXPECT_EQ(seen_.calls.front(), "joinRandom 2 0");
  EXPECT_EQ(describe(seen_.lastProperties), "PROTOCOL=6,MATCHMAKINGCRITERIA7=1,MATCHMAKINGCRITERIA8=1,MATCHMAKINGCRITERIA9=1");
  o.opLeaveRoom();
  o.service();
  LeaveSession();
  NetworkUpdate();
  NetworkUpdate();
  ASSERT_EQ(logic().GetState(), CONNECTED);

  // A name: an invisible room with only "PROTOCOL".
  seen_.calls.clear();
  SetSessionId(0x2a);
  StartSession();
  NetworkUpdate();
  ASSERT_EQ(logic().GetState(), JOINED);
  o.service();
  EXPECT_TRUE(o.getRoomNameList().empty());
  o.opJoinRandomRoom(plain, 0);
  o.service();
  EXPECT_EQ(seen_.calls.back(), "joinRandom 0 2005");
  o.opJoinRoom(L"000000000000002a");
  o.service();
  EXPECT_EQ(seen_.calls.back().substr(0, 8), "joined 2");
  EXPECT_EQ(describe(seen_.lastProperties), "PROTOCOL=6");
  o.opLeaveRoom();
  o.service();
  LeaveSession();
  NetworkUpdate();
  NetworkUpdate();

  // A filter: "6F" and the trimmed filter, on create and on join.
  SetSessionId(0);
  SetSessionFilter("  blue team \t");
  StartSession();
  NetworkUpdate();
  ASSERT_EQ(logic().GetState(), JOINED);
  seen_.calls.clear();
  o.opJoinRandomRoom(plain, 0);
  o.service();
  EXPECT_EQ(seen_.calls.back(), "joinRandom 0 2005");  // an unfiltered game never finds it
  room::Hashtable filtered;
  filtered.put(L"PROTOCOL", room::Value(L"6F"));
  filtered.put(L"FILTER", room::Value(L"blue team"));
  seen_.calls.clear();
  o.opJoinRandomRoom(filtered, 0);
  o.service();
  EXPECT_EQ(seen_.calls.front(), "joinRandom 2 0");
  EXPECT_EQ(describe(seen_.lastProperties),
            "PROTOCOL=6F,MATCHMAKINGCRITERIA7=1,MATCHMAKINGCRITERIA8=1,MATCHMAKINGCRITERIA9=1,FILTER=blue team");
  o.opLeaveRoom();
  o.service();
  LeaveSession();
  NetworkUpdate();
  NetworkUpdate();

  // A filtered join does not take an unfiltered room, and takes a filtered one.
  o.opCreateRoom(L"", true, true, 2, plain, {});
  o.service();
  JoinSession();
  NetworkUpdate();
  EXPECT_EQ(logic().GetState(), CONNECTED);
  EXPECT_TRUE(logged("[0] opJoinRandomRoom() failed: no room matches"));
  o.opLeaveRoom();
  o.service();
  o.opCreateRoom(L"", true, true, 2, filtered, {});
  o.service();
  JoinSession();
  NetworkUpdate();
  EXPECT_EQ(logic().GetState(), JOINED);
  EXPECT_EQ(GetLocalPlayerNr(), 2);
}

TEST_F(SessionMemory, TheLocalNumberIsStoredEvenWhenARoomOperationFails) {
  connectSession();
  EXPECT_EQ(GetLocalPlayerNr(), 0);
  EXPECT_EQ(GetHostPlayerNr(), -1);
  EXPECT_FALSE(IsHost());
  RequestJoinGame("missing");
  NetworkUpdate();
  EXPECT_EQ(logic().GetState(), CONNECTED);
  EXPECT_EQ(GetHostPlayerNr(), 1);
  EXPECT_EQ(GetLocalPlayerNr(), 0);
  RequestCreateGame("mine");
  NetworkUpdate();
  EXPECT_EQ(GetLocalPlayerNr(), 1);
  EXPECT_TRUE(IsHost());
}

TEST_F(SessionMemory, EventsAreSentOnlyWhenJoinedAndAnEventWithoutANameIsStillSent) {
  connectSession();
  room::Hashtable unnamed;
  unnamed.put(L"payload", room::Value(int32_t{5}));
  EXPECT_FALSE(RaiseNetworkEvent(unnamed));  // not in a room: dropped without a line
  EXPECT_EQ(sessiontest::loggedCount("Sending event"), 0u);

  SetSessionId(3);
  StartSession();
  NetworkUpdate();
  room::Client& o = observer();
  o.opJoinRoom(L"0000000000000003");
  o.service();
  NetworkUpdate();
  seen_.calls.clear();
  EXPECT_TRUE(logged("[1] player 2  has joined the game"));

  EXPECT_TRUE(RaiseNetworkEvent(unnamed));
  room::Hashtable named;
  named.put(L"event", room::Value(L"Clock"));
  EXPECT_TRUE(RaiseNetworkEvent(named));
  room::Hashtable oddName;
  oddName.put(L"event", room::Value(int32_t{9}));
  EXPECT_TRUE(RaiseNetworkEvent(oddName));
  NetworkUpdate();
  o.service();
  EXPECT_TRUE(logged("[1] Sending event <<unknown>>"));
  EXPECT_TRUE(logged("[1] Sending event : Clock"));
  EXPECT_TRUE(logged("[1] Sending event : "));
  EXPECT_EQ(seen_.calls, (std::vector<std::string>{"event 1 100 1", "event 1 100 1", "event 1 100 1"}));

  // The other way: received events reach the event dispatch, leaving reaches the players.
  o.opRaiseEvent(true, named, 100);
  o.opLeaveRoom();
  o.service();
  NetworkUpdate();
  EXPECT_TRUE(logged("[1] Received event 100 from 2: Clock"));
  EXPECT_TRUE(logged("[1] player 2 has left the game"));
}

TEST_F(SessionMemory, SessionFunctionsNameRoomsIdsAndTime) {
  connectSession();
  // Session 42 asks for its sixteen-digit room; 0 for an unnamed one.
  SetSessionId(42);
  StartSession();
  EXPECT_EQ(logic().GetRoomName(), room::Text(L"000000000000002a"));
  EXPECT_TRUE(logged("[0] Starting Session 000000000000002a"));
  NetworkUpdate();
  EXPECT_EQ(logic().GetClient().getCurrentRoomName(), room::Text(L"000000000000002a"));
  LeaveSession();
  EXPECT_TRUE(logged("[1] Leaving Session"));
  NetworkUpdate();
  NetworkUpdate();
  SetSessionId(0);
  StartSession();
  EXPECT_TRUE(logic().GetRoomName().empty());
  EXPECT_TRUE(logged("[0] Starting Session"));

  // Object ids: player 1 that never joined, then one join as player 2.
  SetLocalPlayerNr(1);
  const uint64_t first = NextNetworkObjectId();
  EXPECT_EQ(first >> 32, 1u);
  EXPECT_EQ(first & 0xFFFFFFFFu, 1u);
  SessionReset();
  CreateNetwork();
  JoinSession();
  SetLocalPlayerNr(2);
  const uint64_t id = NextNetworkObjectId();
  EXPECT_EQ(id >> 32, 2u);
  EXPECT_EQ((id & 0xFFFFFFFFu) >> 24, 1u);
  EXPECT_EQ(id & 0xFFFFFFu, 1u);
  EXPECT_STREQ(FormatNetworkId(static_cast<uint32_t>(id), static_cast<uint32_t>(id >> 32)), "[0x00000002:0x0001:1]");

  // The session clock and the timer.
  EXPECT_DOUBLE_EQ(GetSessionTime(), 0.0);
  SetSessionTimer(5.0);
  sessiontest::g_utcMs += 4000;
  EXPECT_FLOAT_EQ(GetSessionTimerRemaining(), 1.0f);
  sessiontest::g_utcMs += 2500;
  EXPECT_LT(GetSessionTimerRemaining(), 0.0f);

  // The 64-bit id and the status line.
  SetPlayerId64(0x1122334455667788ull);
  EXPECT_TRUE(logged("Setting 64 bit ID to 1122334455667788 / 1234605616436508552"));
  EXPECT_EQ(GetPlayerId64(), 0x1122334455667788ull);
  char line[128];
  ASSERT_TRUE(FormatSessionStatusLine(line, sizeof line));
  EXPECT_STREQ(line, "ID[2] <0000000000000000:DISCONNECTED>()@{6.5}");
  LeaveSession();
  EXPECT_FALSE(FormatSessionStatusLine(line, sizeof line));
  EXPECT_STREQ(GetNetworkStateName(), "DISCONNECTED");
  DestroyNetwork();
  EXPECT_STREQ(GetNetworkStateName(), "INVALID");
  EXPECT_EQ(NetworkGetState(), 0);
  EXPECT_FALSE(NetworkIsConnected());
}

}  // namespace

namespace {

// A named room asked for once the store id is known, after the link's first hello named nobody:
// the request waits for a new hello that names the store user, then runs; a request so held goes
// with the session when it is left before the new welcome, and with a hello the hub refuses, so a
// later connection never seats the game in the room of a session it left.
TEST_F(SessionMemory, ANamedRoomHeldForANewHelloRunsAfterItAndGoesWithALeftSessionOrARefusedHello) {
  struct Case {
    const char* name;
    std::function<void(SessionMemory&)> beforeWelcome;  // while the new hello waits for its welcome
    bool refused;                                       // the hub refuses the new hello
    bool created;
  };
  const std::vector<Case> cases = {
      {"the new welcome comes", [](SessionMemory&) {}, false, true},
      {"the session is left first", [](SessionMemory&) { LeaveSession(); }, false, false},
      {"the new hello is refused", [](SessionMemory&) {}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SessionReset();
    SetPlayerId64(0);
    connectSession();
    ASSERT_TRUE(logic().GetClient().getUserName().empty()) << "the first hello named nobody";
    harness::g_output.clear();
    SetPlayerId64(0x0110000100000042ull);
    SetSessionId(0x77);
    StartSession();
    if (c.refused) network_->hub.refuse(1);
    network_->silent = true;  // the new hello waits, unanswered
    NetworkUpdate();
    EXPECT_EQ(sessiontest::loggedCount("saying hello again as the store's user"), 1u);
    EXPECT_EQ(logic().GetState(), CONNECTING);
    c.beforeWelcome(*this);
    network_->silent = false;
    for (int i = 0; i < 4; ++i) {
      NetworkGetState();  // as the HUD asks each frame, so a refused link connects again
      NetworkUpdate();
      sessiontest::g_utcMs += NetworkLogic::kRetryFirstMs;  // once its first retry wait is over
    }
    EXPECT_EQ(logic().GetClient().getUserName(), room::Text(L"0110000100000042"));
    EXPECT_EQ(network_->hub.roomCount(), c.created ? 1u : 0u);
    EXPECT_EQ(sessiontest::loggedCount("creating named room game \"0000000000000077\""), c.created ? 1u : 0u);
    EXPECT_EQ(logic().GetState(), c.created ? JOINED : CONNECTED);
    EXPECT_EQ(sessiontest::loggedCount("saying hello again"), 1u) << "one new hello, nothing held after it";
    if (c.created) {
      LeaveSession();
      NetworkUpdate();
      NetworkUpdate();
    }
  }
}

}  // namespace
