// How a search for a friend ends when the friend does not come, run by the store pump with the store
// extension's own code against the store service of a relay the test starts (tools/relay), and the
// session on the in-memory room network: the host's lobby is left with a message panel once no
// friend joined in time, at once on the player's Cancel, and at once when the store fails to make
// it; a guest that accepts an invitation to a lobby its host has left ends on a message panel, not
// alone in a lobby. After each the home world starts a new search that makes a new lobby.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "frame/game_log.h"
#include "multiplayer/session.h"
#include "online/store_extension.h"
#include "online/store_neighbours.h"
#include "online/store_pump.h"
#include "real_store.h"
#include "room_client/room_client.h"
#include "store_api.h"
#include "store_wire.h"
#include "support/demo_data.h"
#include "support/relay_process.h"
#include "support/test_world.h"

namespace {

constexpr uint64_t kPlayer = 0x0110000100000123ull;
constexpr uint64_t kOther = 0x0110000100000456ull;

// A store session of the test's own on the relay's store service (the other player's game), one
// request line and one reply line at a time.
class StoreConnection {
 public:
  explicit StoreConnection(const std::string& address) {
    const size_t colon = address.rfind(':');
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(std::atoi(address.c_str() + colon + 1)));
    inet_pton(AF_INET, address.substr(0, colon).c_str(), &a.sin_addr);
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ >= 0 && ::connect(fd_, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~StoreConnection() {
    if (fd_ >= 0) ::close(fd_);
  }
  StoreConnection(const StoreConnection&) = delete;
  StoreConnection& operator=(const StoreConnection&) = delete;

  bool ask(const storewire::Request& q, storewire::Reply* reply) {
    const std::string line = storewire::WriteRequest(q) + "\n";
    if (fd_ < 0 || ::send(fd_, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size()))
      return false;
    size_t newline;
    while ((newline = received_.find('\n')) == std::string::npos) {
      pollfd p{fd_, POLLIN, 0};
      char chunk[4096];
      if (::poll(&p, 1, 5000) <= 0) return false;
      const ssize_t n = ::read(fd_, chunk, sizeof chunk);
      if (n <= 0) return false;
      received_.append(chunk, static_cast<size_t>(n));
    }
    const std::string answer = received_.substr(0, newline);
    received_.erase(0, newline + 1);
    std::string error;
    return storewire::ParseReply(answer, reply, &error) && reply->ok;
  }
  // Says hello as the user and makes a two-member lobby; its id, 0 when any step failed.
  uint64_t makeLobby(uint64_t user) {
    storewire::Request q;
    storewire::Reply r;
    q.op = storewire::Op::Hello;
    q.user = user;
    q.persona = "Bob";
    if (!ask(q, &r)) return 0;
    q = storewire::Request{};
    q.op = storewire::Op::CreateLobby;
    q.lobbyType = 1;
    q.maxMembers = 2;
    if (!ask(q, &r)) return 0;
    q = storewire::Request{};
    q.op = storewire::Op::Poll;
    if (!ask(q, &r)) return 0;
    for (const storewire::Record& record : r.records)
      if (record.id == 513 && record.code == 1) return record.lobby;
    return 0;
  }
  bool leave(uint64_t lobby) {
    storewire::Request q;
    storewire::Reply r;
    q.op = storewire::Op::LeaveLobby;
    q.lobby = lobby;
    return ask(q, &r);
  }

 private:
  int fd_ = -1;
  std::string received_;
};

std::string hex(uint64_t id) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%016llx", static_cast<unsigned long long>(id));
  return text;
}

class StoreSearch : public testsupport::GameTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(relay_.ok());
    ASSERT_FALSE(relay_.storeAddress().empty());
    storetest::UseStoreService(relay_.storeAddress(), kPlayer, "Ann");
    VantletReset();
    ASSERT_EQ(VantletInit(), 0);
    ASSERT_NE(VantletAgent(), nullptr);
    testsupport::TestTable table(false);
    table.set("zyrExtGetHash", &storetest::realExtGetHash);
    ASSERT_EQ(QxAppBindLoaderTable(table.table()), nullptr);
    network_ = std::make_unique<room::MemoryNetwork>();
    room::UseMemoryNetwork(network_.get());
    LogOpen(static_cast<uint64_t>(world().utcMs() / 1000));
    CreateNetwork();
    for (int i = 0; i < 10 && !SessionIsConnected(); ++i) {
      NetworkGetState();
      NetworkUpdate();
    }
    ASSERT_TRUE(SessionIsConnected());
    // The panel's requests as the HUD raises them and the pump clears them.
    fakes().onCall("ClearMultiplayerLobbyRequest", [this] { fakes().answer("IsMultiplayerLobbyRequested", 0); });
    fakes().onCall("ClearMultiplayerLeaveRequest", [this] { fakes().answer("IsMultiplayerLeaveRequested", 0); });
  }
  void TearDown() override {
    SessionReset();
    room::UseMemoryNetwork(nullptr);
    network_.reset();
    LogClose();
    storetest::EndRealStore();
  }
  testsupport::GameFakes& fakes() { return world().fakes(); }

  // One frame of the pump; the game's clock moves on by ms (the store service's replies are read
  // within the frame, so a frame needs no more real time than the relay takes to answer).
  void pump(double ms = 100) {
    SteamUpdate(0);
    world().advance(ms);
  }
  // Frames until the condition holds, for at most ten seconds of real time.
  bool pumpUntil(const std::function<bool()>& done, double ms = 100) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
      pump(ms);
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done();
  }
  std::string store(const std::string& control) { return relay_.control("store " + control); }
  // The other player's game makes a lobby and invites this one to it; the lobby's id.
  uint64_t invitedBy(StoreConnection& host, uint64_t user) {
    const uint64_t lobby = host.makeLobby(user);
    EXPECT_NE(lobby, 0u);
    EXPECT_EQ(store("invite " + std::to_string(kPlayer) + " " + std::to_string(kOther) + " " + hex(lobby)),
              "ok invited " + std::to_string(kPlayer));
    return lobby;
  }
  int calls(const char* name) { return fakes().calls(name); }
  int messages() { return calls("MultiplayerPanelQueueMessage"); }
  bool logged(const std::string& text) { return world().logText().find(text) != std::string::npos; }

  // The player starts a search: the pump makes a lobby with this side as its one member.
  uint64_t search() {
    fakes().answer("IsMultiplayerLobbyRequested", 1);
    if (!pumpUntil([] { return GetStoreCurrentLobby() != 0; })) return 0;
    return GetStoreCurrentLobby();
  }
  // The home world is usable: a new search makes a new lobby, which is left again.
  void searchAgain() {
    const uint64_t lobby = search();
    ASSERT_NE(lobby, 0u) << "a new search makes a lobby";
    EXPECT_EQ(store("members " + hex(lobby)), "ok 1");
    fakes().answer("IsMultiplayerLeaveRequested", 1);
    pump();
    EXPECT_FALSE(IsStoreLobbyActive());
    EXPECT_EQ(store("lobbies"), "ok 0");
  }

  testsupport::RelayProcess relay_{VARNOK_RELAY_PROGRAM};
  std::unique_ptr<room::MemoryNetwork> network_;
};

TEST_F(StoreSearch, ALobbyNoFriendJoinsIsLeftAfterTheWaitWithAMessagePanel) {
  const uint64_t lobby = search();
  ASSERT_NE(lobby, 0u);
  EXPECT_EQ(store("members " + hex(lobby)), "ok 1");
  // Just short of the wait, counted from the request: still searching.
  for (int s = 0; s < STORE_SEARCH_WAIT_S - 2; ++s) pump(1000);
  EXPECT_TRUE(IsStoreLobbyActive());
  EXPECT_EQ(messages(), 0);
  for (int s = 0; s < 4; ++s) pump(1000);
  EXPECT_FALSE(IsStoreLobbyActive());
  ASSERT_EQ(messages(), 1);
  EXPECT_TRUE(logged("Steam: No friend joined in time. Leaving the lobby."));
  EXPECT_EQ(store("lobbies"), "ok 0") << "the store has no lobby left";
  EXPECT_EQ(calls("StartMultiplayerHubSession"), 0u);
  for (int s = 0; s < 5; ++s) pump(1000);
  EXPECT_EQ(messages(), 1) << "said once";
  searchAgain();
}

TEST_F(StoreSearch, CancelLeavesTheLobbyAtOnceAndASearchStillWaitingForTheRelayIsDropped) {
  const uint64_t lobby = search();
  ASSERT_NE(lobby, 0u);
  fakes().answer("IsMultiplayerLeaveRequested", 1);
  pump();
  EXPECT_FALSE(IsStoreLobbyActive());
  EXPECT_EQ(store("lobbies"), "ok 0");
  EXPECT_EQ(calls("ClearMultiplayerLeaveRequest"), 1u);
  for (int s = 0; s < STORE_SEARCH_WAIT_S + 5; ++s) pump(1000);
  EXPECT_EQ(messages(), 0) << "a cancelled search says nothing more";

  // Cancel while the request still waits for the room relay: the request goes, no lobby is made,
  // and the relay's wait ends in no connection error later.
  SessionReset();
  fakes().answer("IsMultiplayerLobbyRequested", 1);
  pump();
  ASSERT_FALSE(SessionIsConnected());
  const int clears = calls("ClearMultiplayerLobbyRequest");
  fakes().answer("IsMultiplayerLeaveRequested", 1);
  pump();
  EXPECT_EQ(calls("ClearMultiplayerLobbyRequest"), clears + 1) << "the request was dropped";
  for (int s = 0; s < STORE_LOBBY_CREATE_WAIT_S + 5; ++s) pump(1000);
  EXPECT_EQ(calls("MultiplayerPanelQueueEvent"), 0);
  EXPECT_EQ(store("lobbies"), "ok 0");
}

TEST_F(StoreSearch, ALobbyTheStoreFailsToMakeEndsInTheConnectionErrorAtOnce) {
  ASSERT_EQ(store("fail-create on"), "ok fail-create on");
  fakes().answer("IsMultiplayerLobbyRequested", 1);
  const int64_t asked = world().utcMs();
  ASSERT_TRUE(pumpUntil([this] { return calls("MultiplayerPanelQueueEvent") > 0; }, 10));
  EXPECT_EQ(fakes().lastArgs("MultiplayerPanelQueueEvent")[0], 4.0) << "the connection error";
  EXPECT_LT(world().utcMs() - asked, 1000 * STORE_LOBBY_CREATE_WAIT_S) << "not after the create's whole wait";
  EXPECT_FALSE(IsStoreLobbyActive());
  EXPECT_TRUE(logged("Steam: the lobby could not be made."));
  ASSERT_EQ(store("fail-create off"), "ok fail-create off");
  searchAgain();
}

TEST_F(StoreSearch, AGuestInvitedToALobbyItsHostHasLeftEndsOnAMessagePanel) {
  testsupport::CopyDemoData(world().folder().path());
  ASSERT_TRUE(world().bootWorld());
  StoreConnection host(relay_.storeAddress());
  const uint64_t lobby = invitedBy(host, kOther);
  ASSERT_TRUE(host.leave(lobby));
  ASSERT_EQ(store("lobbies"), "ok 0") << "the host's leaving ended the lobby";

  ASSERT_TRUE(pumpUntil([this] { return messages() > 0; }));
  EXPECT_TRUE(world().saw("Steam: Join failed"));
  EXPECT_TRUE(logged("Steam: Your friend's game is no longer open. Leaving the lobby."));
  EXPECT_FALSE(IsStoreLobbyActive());
  EXPECT_EQ(calls("StartMultiplayerHubSession"), 0u) << "never alone in a hub";
  for (int s = 0; s < STORE_SEARCH_WAIT_S + 5; ++s) pump(1000);
  EXPECT_EQ(messages(), 1);
  searchAgain();
}

// After the hand-over to the hub, every wait of it ends and tells the player: the other player
// leaves the lobby before the match began (its Escape), or never comes into the session at all.
// Either way the hub ends with a message panel within seconds of the cause, the session and the
// lobby are left, and a new search works at once.
TEST_F(StoreSearch, TheHubEndsWithAMessagePanelWhenTheOtherPlayerLeavesOrNeverComesBeforeTheMatch) {
  testsupport::CopyDemoData(world().folder().path());
  ASSERT_TRUE(world().bootWorld());
  struct Case {
    const char* name;
    bool hostLeaves;
    double limitMs;  // of the game's clock, from the cause
  };
  const Case cases[] = {{"the host leaves the lobby", true, 15000.0},
                        {"the host never comes into the session", false, 1000.0 * (STORE_SEARCH_WAIT_S + 5)}};
  int ended = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StoreConnection host(relay_.storeAddress());
    const uint64_t lobby = invitedBy(host, kOther + static_cast<uint64_t>(ended));
    const int hubs = calls("StartMultiplayerHubSession");
    ASSERT_TRUE(pumpUntil([&] { return calls("StartMultiplayerHubSession") > hubs; })) << "the hand-over to the hub";
    if (c.hostLeaves) {
      ASSERT_TRUE(host.leave(lobby));
    }
    const int64_t from = world().utcMs();
    ASSERT_TRUE(pumpUntil([&] { return messages() > ended; }, 500)) << "the hub kept waiting";
    EXPECT_LE(static_cast<double>(world().utcMs() - from), c.limitMs);
    ++ended;
    EXPECT_TRUE(logged("Steam: The other player left before the match began. Leaving the lobby."));
    EXPECT_EQ(calls("EndMultiplayerHubSession"), ended);
    EXPECT_FALSE(IsSessionJoinRequested()) << "the session is left";
    EXPECT_FALSE(IsStoreLobbyActive());
    for (int s = 0; s < 5; ++s) pump(1000);
    EXPECT_EQ(messages(), ended) << "said once";
    if (!c.hostLeaves) {
      ASSERT_TRUE(host.leave(lobby));
    }
    searchAgain();
  }
}

// A guest whose own link to the store fails under its join is told so, not that its friend's game
// is gone: the store stops while the join waits, and the join fails to the link.
TEST_F(StoreSearch, AJoinThisGamesOwnStoreLinkFailsSaysTheLinkWasLost) {
  testsupport::CopyDemoData(world().folder().path());
  ASSERT_TRUE(world().bootWorld());
  StoreConnection host(relay_.storeAddress());
  invitedBy(host, kOther);
  // The invitation is taken while the game has no room link, so its join waits; meanwhile the
  // store stops and the game's store link is lost. The join then goes with no link to carry it.
  SessionReset();
  ASSERT_TRUE(pumpUntil([] { return GetStorePendingJoinLobby() != 0; }, 10));
  ::kill(relay_.pid(), SIGSTOP);
  const auto stopped = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - stopped < std::chrono::milliseconds(4000)) {
    pump(10);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  CreateNetwork();
  for (int i = 0; i < 10 && !SessionIsConnected(); ++i) {
    NetworkGetState();
    NetworkUpdate();
  }
  const bool told = SessionIsConnected() && pumpUntil([this] { return messages() > 0; }, 10);
  ::kill(relay_.pid(), SIGCONT);
  ASSERT_TRUE(told);
  EXPECT_TRUE(logged("Steam: The link to the store was lost; try again. Leaving the lobby."));
  EXPECT_FALSE(logged("Your friend's game is no longer open."));
  EXPECT_FALSE(IsStoreLobbyActive());
}

}  // namespace

namespace {

size_t occurrences(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

// A guest that took an invitation while its room link cannot be made (the relay refuses every
// hello, or holds the connection open and says nothing) is told that its link to the relay was
// lost within the host's search wait, its reconnects back off rather than coming every frame,
// and the console's waiting line is written once, not every frame.
TEST_F(StoreSearch, AGuestWhoseRoomLinkCannotBeMadeIsToldWithinTheSearchWaitAndRetriesAtABoundedRate) {
  testsupport::CopyDemoData(world().folder().path());
  ASSERT_TRUE(world().bootWorld());
  struct Case {
    const char* name;
    bool refused;
  };
  const Case cases[] = {{"the relay refuses the link", true}, {"the link is held open and silent", false}};
  int told = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SessionReset();
    if (c.refused) network_->hub.refuse(1 << 20);
    else network_->silent = true;
    CreateNetwork();
    world().clearDebugLines();
    const size_t logFrom = world().logText().size();
    StoreConnection host(relay_.storeAddress());
    const uint64_t lobby = invitedBy(host, kOther + static_cast<uint64_t>(told));
    ASSERT_TRUE(pumpUntil([] { return GetStorePendingJoinLobby() != 0; }, 10)) << "the invitation is taken";
    const int64_t from = world().utcMs();
    // Frames of 100 ms, the session stepped as the frame steps it.
    while (messages() == told && world().utcMs() - from < 1000 * (STORE_SEARCH_WAIT_S + 10)) {
      NetworkUpdate();
      pump(100);
    }
    ASSERT_EQ(messages(), told + 1) << "the guest was never told";
    ++told;
    EXPECT_LE(world().utcMs() - from, 1000 * (STORE_SEARCH_WAIT_S + 2));
    const std::string log = world().logText().substr(logFrom);
    EXPECT_NE(log.find("Steam: The link to the relay was lost; try again. Leaving the lobby."), std::string::npos);
    EXPECT_EQ(log.find("Your friend's game is no longer open."), std::string::npos);
    EXPECT_EQ(GetStorePendingJoinLobby(), 0u);
    EXPECT_FALSE(IsStoreLobbyActive());
    EXPECT_EQ(calls("StartMultiplayerHubSession"), 0u);
    // At most one attempt each few seconds over the minute.
    EXPECT_LE(occurrences(log, "Connecting to master sever"), static_cast<size_t>(STORE_SEARCH_WAIT_S / 4 + 4));
    size_t waitingLines = 0;
    for (const std::string& line : world().debugLines()) waitingLines += line.find("waiting to connect") != std::string::npos;
    EXPECT_LE(waitingLines, 2u) << "the waiting line is written once";
    for (int s = 0; s < 5; ++s) {
      NetworkUpdate();
      pump(1000);
    }
    EXPECT_EQ(messages(), told) << "said once";
    ASSERT_TRUE(host.leave(lobby));
    network_->silent = false;
    network_->hub.refuse(0);
  }
}

// A guest in the hub whose own room link goes silent before the match (the link is lost by the
// silence rule) is told its link to the relay was lost, not that the other player left.
TEST_F(StoreSearch, AHubWhoseOwnRoomLinkIsLostBeforeTheMatchSaysTheLinkToTheRelayWasLost) {
  testsupport::CopyDemoData(world().folder().path());
  ASSERT_TRUE(world().bootWorld());
  StoreConnection host(relay_.storeAddress());
  const uint64_t lobby = invitedBy(host, kOther);
  ASSERT_TRUE(pumpUntil([&] { return calls("StartMultiplayerHubSession") > 0; })) << "the hand-over to the hub";
  network_->silent = true;
  const int64_t from = world().utcMs();
  while (messages() == 0 && world().utcMs() - from < 1000 * (STORE_SEARCH_WAIT_S + 10)) {
    NetworkUpdate();
    pump(100);
  }
  ASSERT_EQ(messages(), 1) << "the hub kept waiting";
  EXPECT_TRUE(logged("Steam: The link to the relay was lost; try again. Leaving the lobby."));
  EXPECT_FALSE(logged(std::string("Steam: ") + MP_OTHER_LEFT_TEXT));
  EXPECT_EQ(calls("EndMultiplayerHubSession"), 1);
  EXPECT_FALSE(IsStoreLobbyActive());
  ASSERT_TRUE(host.leave(lobby));
}

}  // namespace
