// A session in the test world with the other machine scripted: the game's session hosts (or joins)
// a room on the in-memory room network, and a plain room client that the test drives plays the
// other player, raising whatever tables the test writes and keeping what it receives.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "frame/game_log.h"
#include "multiplayer/net_events.h"
#include "multiplayer/net_records.h"
#include "multiplayer/network_logic.h"
#include "multiplayer/session.h"
#include "multiplayer/whiteboard.h"
#include "online/bit_stream.h"
#include "room_client/room_client.h"
#include "support/test_world.h"

namespace nettest {

constexpr uint64_t kSessionId = 0x5EED;
inline const wchar_t* const kRoomName = L"0000000000005eed";

// The other machine's room client and what it was told.
struct Peer : room::Listener {
  std::vector<room::Hashtable> received;
  std::vector<int> joined;
  int localNr = -1;
  void debugReturn(int, const room::Text&) override {}
  void connectionErrorReturn(int) override {}
  void clientErrorReturn(int) override {}
  void warningReturn(int) override {}
  void serverErrorReturn(int) override {}
  void joinRoomEventAction(int nr, const room::Player&) override { joined.push_back(nr); }
  void leaveRoomEventAction(int) override {}
  void customEventAction(int, uint8_t, const room::Hashtable& t) override { received.push_back(t); }
  void connectReturn(int, const room::Text&) override {}
  void disconnectReturn() override {}
  void createRoomReturn(int nr, const room::Hashtable&, const room::Hashtable&, int, const room::Text&) override {
    localNr = nr;
  }
  void joinRoomReturn(int nr, const room::Hashtable&, const room::Hashtable&, int, const room::Text&) override {
    localNr = nr;
  }
  void joinRandomRoomReturn(int, const room::Hashtable&, const room::Hashtable&, int, const room::Text&) override {}
  void leaveRoomReturn(int, const room::Text&) override {}
  void gotQueuedReturn() override {}
  void joinLobbyReturn() override {}
  void leaveLobbyReturn() override {}

  // The texts of a key over everything received, in order.
  std::vector<std::string> texts(const wchar_t* key) const {
    std::vector<std::string> out;
    for (const room::Hashtable& t : received)
      if (const room::Value* v = t.getValue(key)) {
        char text[128];
        room::Narrow(v->text(), text, sizeof text);
        out.push_back(text);
      }
    return out;
  }
};

// A table of a world change with a record's payload.
template <typename R, typename... Kind>
room::Hashtable change(const wchar_t* kind, const wchar_t* verb, R record, Kind... k) {
  uint8_t buffer[kNetPayloadBytes];
  BitStream stream(buffer, sizeof buffer);
  record.Write(stream, k...);
  room::Hashtable t;
  t.put(kind, room::Value(verb));
  t.put(L"payload", room::Value(buffer, stream.GetByteCount()));
  return t;
}

// The game's session and the scripted peer on one in-memory network.
class NetSession {
 public:
  // The session runs inside a booted test world, which the caller keeps.
  explicit NetSession(testsupport::TestWorld&) {
    SessionReset();
    network_ = std::make_unique<room::MemoryNetwork>();
    room::UseMemoryNetwork(network_.get());
  }
  ~NetSession() {
    peerClient_.reset();
    peer.received.clear();
    SessionReset();
    room::UseMemoryNetwork(nullptr);
    network_.reset();
  }

  // One step of both machines.
  void pump(int steps = 1) {
    for (int i = 0; i < steps; ++i) {
      if (peerClient_) peerClient_->service();
      NetworkUpdate();
      if (peerClient_) peerClient_->service();
    }
  }

  // The game's session creates the room (player 1, the host); the peer joins it as player 2.
  void hostWithPeer() {
    connect();
    StartSession();
    pump(3);
    ASSERT_EQ(SessionGetState(), JOINED);
    peerClient_->opJoinRoom(kRoomName);
    pump(3);
    ASSERT_EQ(peer.localNr, 2);
    ASSERT_NE(FindPlayer(2), nullptr);
  }

  // The peer creates the room (player 1, the host); the game's session joins it as player 2.
  void joinPeer() {
    connect();
    peerClient_->opCreateRoom(kRoomName, true, true, 2, room::Hashtable(), room::TextList());
    pump(2);
    ASSERT_EQ(peer.localNr, 1);
    JoinSession();
    pump(3);
    ASSERT_EQ(SessionGetState(), JOINED);
    ASSERT_EQ(GetLocalPlayerNr(), 2);
    ASSERT_NE(FindPlayer(1), nullptr);
  }

  // The peer raises a table; the game receives it in its next network step.
  void peerSends(const room::Hashtable& table) {
    peerClient_->opRaiseEvent(true, table, 100);
    pump();
  }

  // The peer raises a table that waits in the network until the game's next step.
  void peerSendsUnheard(const room::Hashtable& table) {
    peerClient_->opRaiseEvent(true, table, 100);
    peerClient_->service();
  }

  // The peer leaves the room as a player who quits does.
  void peerLeaves() {
    peerClient_->opLeaveRoom();
    pump(2);
  }

  // The network ends the game's own connection as a failure would (the relay dropping it).
  void dropGame() {
    dropGameUnheard();
    pump();
  }
  // The same while the game is not running: it finds the end at its next step.
  void dropGameUnheard() { ASSERT_TRUE(network_->drop(kRoomName, GetLocalPlayerNr())); }

  Peer peer;

 private:
  void connect() {
    SetSessionId(kSessionId);
    CreateNetwork();
    NetworkGetState();
    NetworkUpdate();
    ASSERT_EQ(SessionGetState(), CONNECTED);
    peerClient_ = std::make_unique<room::Client>(peer, L"", L"1.0", L"peer");
    peerClient_->connect();
    peerClient_->service();
  }

  std::unique_ptr<room::MemoryNetwork> network_;
  std::unique_ptr<room::Client> peerClient_;
};

// Lines of the game log holding the text.
inline int logLines(testsupport::TestWorld& world, const std::string& text) {
  const std::string log = world.logText();
  int n = 0;
  for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
  return n;
}

}  // namespace nettest
