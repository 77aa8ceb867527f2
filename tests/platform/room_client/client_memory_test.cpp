// Room clients meeting on the in-memory network: callbacks only inside service(), rooms and their
// errors, random matching, player numbers, ordered events, leaving, dropping and refusing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recording_listener.h"
#include "room_fixture.h"

namespace {

using roomtest::Peer;
using Calls = std::vector<std::string>;

// Each test gets a MemoryNetwork of its own, and the peers act on it by calls on their clients. A
// peer's listener records a callback as a line of text when that peer's client is serviced, so a
// test makes requests, services the peers it wants answers for and compares the recorded lines.
// take() hands the lines over and empties the log, so what an earlier step left behind would show
// up in the next comparison.
class RoomClientMemory : public roomtest::BoundRuntime {
 protected:
  // The network is installed before a test makes its first peer, since connect() is called here
  // without an address and has to find it.
  void SetUp() override {
    BoundRuntime::SetUp();
    network_ = new room::MemoryNetwork();
    room::UseMemoryNetwork(network_);
  }
  // The order matters: the peers go while their network is still alive, and the network is
  // uninstalled before it is deleted, so no client and no global pointer is left referring to
  // freed memory.
  void TearDown() override {
    peers_.clear();
    room::UseMemoryNetwork(nullptr);
    delete network_;
    BoundRuntime::TearDown();
  }

  // One service() is enough to bring the connect's answer here. Taking it checks that it was the
  // one callback and leaves the log empty for the test. The reference stays valid when later calls
  // grow peers_, because the vector moves the pointers and not the peers.
  Peer& connected() {
    peers_.push_back(std::make_unique<Peer>());
    Peer& p = *peers_.back();
    EXPECT_TRUE(p.client.connect());
    p.client.service();
    EXPECT_EQ(p.listener.take(), Calls{"connect 0"});
    return p;
  }

  // The host in room "r" with the guest, both listeners emptied.
  static void meet(Peer& host, Peer& guest) {
    // The join is asked before the host is serviced, so the host's one service() brings "joined 2"
    // along with its own answers. Otherwise that line would be left for the test's first
    // comparison. Afterwards the room holds 2 of 2 players, the host as number 1 and the guest as
    // number 2.
    host.client.opCreateRoom(L"r", false, true, 2, {}, {});
    guest.client.opJoinRoom(L"r");
    host.client.service();
    guest.client.service();
    host.listener.take();
    guest.listener.take();
  }

  // The expected strings in the tests list properties in the order given here.
  static room::Hashtable props(std::initializer_list<std::pair<const wchar_t*, room::Value>> entries) {
    room::Hashtable t;
    for (const auto& e : entries) t.put(e.first, e.second);
    return t;
  }

  // Owned by the fixture: made in SetUp, deleted in TearDown after it is uninstalled.
  room::MemoryNetwork* network_ = nullptr;
  // Held by pointer so that the references connected() returned survive the vector's growth.
  std::vector<std::unique_ptr<Peer>> peers_;
};

TEST_F(RoomClientMemory, CallbacksComeOnlyFromService) {
  Peer p;
  ASSERT_TRUE(p.client.connect());
  EXPECT_FALSE(p.client.connect());  // one connection at a time
  EXPECT_TRUE(p.listener.calls.empty());
  p.client.service();
  EXPECT_EQ(p.listener.take(), Calls{"connect 0"});
  EXPECT_TRUE(p.client.isConnected());

  // The event is raised before the create has been answered. Both wait for the same service(), and
  // since the player is alone in the room the event brings no callback: the log holds the create's
  // answer and the player's own join. The answer reads as player number 1, error 0, then the
  // room's properties.
  p.client.opCreateRoom(L"r", false, true, 2, props({{L"PROTOCOL", L"6"}}), {});
  p.client.opRaiseEvent(true, props({{L"event", L"x"}}), 100);
  EXPECT_TRUE(p.listener.calls.empty());
  p.client.service();
  EXPECT_EQ(p.listener.take(), (Calls{"create 1 0 PROTOCOL=\"6\"", "joined 1"}));
  EXPECT_EQ(p.client.getCurrentRoomName(), room::Text(L"r"));
  EXPECT_EQ(p.client.getLocalPlayerNr(), 1);

  // A disconnect the client asks for itself is reported like the rest, in the next service(), and
  // without a connectionError before it.
  p.client.disconnect();
  EXPECT_TRUE(p.listener.calls.empty());
  p.client.service();
  EXPECT_EQ(p.listener.take(), Calls{"disconnect"});
}

TEST_F(RoomClientMemory, TwoPlayersMeetAndTheirEventsArriveOnceAndInOrder) {
  Peer& host = connected();
  Peer& guest = connected();
  host.client.opCreateRoom(L"0000000000000042", false, true, 2, props({{L"PROTOCOL", L"6"}}), {L"PROTOCOL"});
  host.client.service();
  guest.client.opJoinRoom(L"0000000000000042");
  guest.client.service();
  host.client.service();
  EXPECT_EQ(host.listener.take(), (Calls{"create 1 0 PROTOCOL=\"6\"", "joined 1", "joined 2"}));
  EXPECT_EQ(guest.listener.take(), (Calls{"join 2 0", "joined 1", "joined 2"}));

  // All four events are raised before anyone is serviced, and two rounds of service give each side
  // a chance to send and then to receive. In "event 1 100 n=1" the first number is the sender and
  // the second the code passed to opRaiseEvent. Neither log shows its owner's events, so a sender
  // does not hear itself.
  for (int i = 1; i <= 3; ++i) host.client.opRaiseEvent(true, props({{L"n", room::Value(i)}}), 100);
  guest.client.opRaiseEvent(true, props({{L"event", L"Clock"}, {L"t", room::Value(1.5)}}), 100);
  host.client.service();
  guest.client.service();
  host.client.service();
  guest.client.service();
  EXPECT_EQ(guest.listener.take(), (Calls{"event 1 100 n=1", "event 1 100 n=2", "event 1 100 n=3"}));
  EXPECT_EQ(host.listener.take(), (Calls{"event 2 100 event=\"Clock\",t=1.500000"}));
}

TEST_F(RoomClientMemory, RoomRequestsThatCannotBeMetFailWithTheirCode) {
  Peer& a = connected();
  Peer& b = connected();
  Peer& c = connected();
  Peer loner;  // never connected

  a.client.opCreateRoom(L"taken", false, true, 2, {}, {});
  b.client.opJoinRoom(L"taken");
  a.client.service();
  b.client.service();
  a.listener.take();
  b.listener.take();

  // The closures and `who` refer to peers that outlive the table, so a request and the listener
  // checked for it belong to the same client.
  struct Case {
    const char* name;
    std::function<void()> request;
    Peer& who;
    std::string result;
  };
  // The order is free: a refused request leaves c connected and outside any room, as the next case
  // needs. A failed create or random join ends in a space because the property list after the code
  // is empty. The loner has no connection, yet its create is still answered, with 2006.
  const std::vector<Case> cases = {
      {"create an existing name", [&] { c.client.opCreateRoom(L"taken", false, true, 2, {}, {}); }, c,
       "create 0 2001 "},
      {"join a missing room", [&] { c.client.opJoinRoom(L"missing"); }, c, "join 0 2002"},
      {"join a full room", [&] { c.client.opJoinRoom(L"taken"); }, c, "join 0 2003"},
      {"join at random with no room open", [&] { c.client.opJoinRandomRoom({}, 0); }, c, "joinRandom 0 2005 "},
      {"create while in a room", [&] { a.client.opCreateRoom(L"", true, true, 2, {}, {}); }, a, "create 0 2006 "},
      {"leave outside a room", [&] { c.client.opLeaveRoom(); }, c, "leave 2006"},
      {"create before connecting", [&] { loner.client.opCreateRoom(L"x", true, true, 2, {}, {}); }, loner,
       "create 0 2006 "},
  };
  for (const Case& k : cases) {
    k.request();
    EXPECT_TRUE(k.who.listener.calls.empty()) << k.name;
    k.who.client.service();
    EXPECT_EQ(k.who.listener.take(), Calls{k.result}) << k.name;
  }
  // Nothing changed for the players in the room.
  a.client.service();
  // Neither the failed joins to "taken" nor a's own refused create may reach the two players as a
  // callback.
  b.client.service();
  EXPECT_TRUE(a.listener.calls.empty());
  EXPECT_TRUE(b.listener.calls.empty());
}

TEST_F(RoomClientMemory, ARandomJoinTakesTheOldestOpenVisibleRoomThatHasEveryExpectedProperty) {
  Peer& hidden = connected();
  Peer& filtered = connected();
  Peer& wide = connected();
  Peer& narrowMatch = connected();
  // Creation order sets the age of the rooms. The hidden room is the oldest and has the right
  // PROTOCOL, so it would win if visibility were ignored. The filtered one is next, but "6F" is
  // not "6". The wide one has properties nobody asks for, which must not count against it.
  hidden.client.opCreateRoom(L"hidden", false, true, 2, props({{L"PROTOCOL", L"6"}}), {});
  filtered.client.opCreateRoom(L"", true, true, 2, props({{L"PROTOCOL", L"6F"}, {L"FILTER", L"x"}}), {});
  wide.client.opCreateRoom(L"", true, true, 2,
                           props({{L"PROTOCOL", L"6"}, {L"MATCHMAKINGCRITERIA7", 1}, {L"MATCHMAKINGCRITERIA8", 1}}), {});
  narrowMatch.client.opCreateRoom(L"", true, true, 2, props({{L"PROTOCOL", L"6"}}), {});
  for (Peer* p : {&hidden, &filtered, &wide, &narrowMatch}) {
    p->client.service();
    p->listener.take();
  }

  const room::Hashtable expected = props({{L"PROTOCOL", L"6"}});
  Peer& first = connected();
  // The first match fills the wide room (2 of 2), so the second join gets the next oldest,
  // narrowMatch, and the third finds nothing left. Just the first line is compared, as the joined
  // callbacks follow it.
  first.client.opJoinRandomRoom(expected, 0);
  first.client.service();
  EXPECT_EQ(first.listener.calls.at(0), "joinRandom 2 0 PROTOCOL=\"6\",MATCHMAKINGCRITERIA7=1,MATCHMAKINGCRITERIA8=1");
  EXPECT_EQ(first.client.getCurrentRoomName(), wide.client.getCurrentRoomName());

  Peer& second = connected();
  second.client.opJoinRandomRoom(expected, 0);
  second.client.service();
  EXPECT_EQ(second.listener.calls.at(0), "joinRandom 2 0 PROTOCOL=\"6\"");
  EXPECT_EQ(second.client.getCurrentRoomName(), narrowMatch.client.getCurrentRoomName());

  Peer& third = connected();
  third.client.opJoinRandomRoom(expected, 0);
  third.client.service();
  EXPECT_EQ(third.listener.take(), Calls{"joinRandom 0 2005 "});  // the hidden room is never matched

  Peer& withFilter = connected();
  // The filtered room was passed over three times and is still open. It matches once both of its
  // properties are asked for.
  withFilter.client.opJoinRandomRoom(props({{L"PROTOCOL", L"6F"}, {L"FILTER", L"x"}}), 0);
  withFilter.client.service();
  EXPECT_EQ(withFilter.listener.calls.at(0), "joinRandom 2 0 PROTOCOL=\"6F\",FILTER=\"x\"");
}

TEST_F(RoomClientMemory, TheRoomListShowsVisibleRoomsOnly) {
  Peer& a = connected();
  Peer& b = connected();
  a.client.opCreateRoom(L"secret", false, true, 2, {}, {});
  b.client.opCreateRoom(L"public", true, true, 2, {}, {});
  a.client.service();
  b.client.service();
  // The list is read through a, who sits in the hidden room: even its creator does not see it
  // listed.
  ASSERT_EQ(a.client.getRoomNameList().size(), 1u);
  EXPECT_EQ(a.client.getRoomNameList()[0], room::Text(L"public"));
  EXPECT_EQ(a.client.getRoomList()[0].players, 1);
  EXPECT_EQ(a.client.getRoomList()[0].maxPlayers, 2);
}

TEST_F(RoomClientMemory, LeavingAndDroppingAreAnnouncedAndNumbersGoOnRising) {
  Peer& host = connected();
  Peer& guest = connected();
  meet(host, guest);

  guest.client.opLeaveRoom();
  guest.client.service();
  host.client.service();
  EXPECT_EQ(guest.listener.take(), Calls{"leave 0"});
  EXPECT_EQ(host.listener.take(), Calls{"left 2"});
  EXPECT_TRUE(guest.client.getCurrentRoomName().empty());

  // The guest comes back as number 3 although seat 2 is free, so a number in a late event cannot
  // be mistaken for a newer player.
  guest.client.opJoinRoom(L"r");
  guest.client.service();
  host.client.service();
  EXPECT_EQ(guest.listener.take(), (Calls{"join 3 0", "joined 1", "joined 3"}));
  EXPECT_EQ(host.listener.take(), Calls{"joined 3"});

  // The seat is given up at once, before either client is serviced, so dropping the same number
  // again finds nobody and returns false.
  ASSERT_TRUE(network_->drop(L"r", 3));
  EXPECT_FALSE(network_->drop(L"r", 3));
  guest.client.service();
  host.client.service();
  // A lost link gives two callbacks, the error and then the disconnect; the host sees the same
  // "left" as for a player who leaves by choice.
  EXPECT_EQ(guest.listener.take(), (Calls{"connectionError 1040", "disconnect"}));
  EXPECT_EQ(host.listener.take(), Calls{"left 3"});
  EXPECT_FALSE(guest.client.isConnected());

  // The dropped client connects again.
  EXPECT_TRUE(guest.client.connect());
  guest.client.service();
  EXPECT_EQ(guest.listener.take(), Calls{"connect 0"});
}

TEST_F(RoomClientMemory, ARefusedConnectAnswersWithTheCodeThenDisconnects) {
  // The count covers one connect. The second attempt below succeeds without the test resetting
  // anything.
  network_->hub.refuse(1);
  Peer p;
  // connect() returns true even though the hub will refuse: the refusal is an answer, and arrives
  // in service().
  ASSERT_TRUE(p.client.connect());
  p.client.service();
  EXPECT_EQ(p.listener.take(), (Calls{"connect 2007", "disconnect"}));
  EXPECT_FALSE(p.client.isConnected());
  ASSERT_TRUE(p.client.connect());
  p.client.service();
  EXPECT_EQ(p.listener.take(), Calls{"connect 0"});
}

TEST_F(RoomClientMemory, ContentTheWireCannotCarryIsRefusedAndLosesNothingElse) {
  Peer& host = connected();
  Peer& guest = connected();
  meet(host, guest);

  host.client.opRaiseEvent(true, props({{L"n", 1}}), 100);
  // 0xD800 is half of a surrogate pair, which alone is no valid character. The call returns false
  // at once, and clientError 3001 follows in service().
  EXPECT_FALSE(host.client.opRaiseEvent(true, props({{L"bad", room::Value(room::Text(1, wchar_t(0xD800)))}}), 100));
  host.client.opRaiseEvent(true, props({{L"n", 2}}), 100);
  host.client.service();
  guest.client.service();
  EXPECT_EQ(host.listener.take(), Calls{"clientError 3001"});
  ASSERT_FALSE(host.listener.debug.empty());
  EXPECT_NE(host.listener.debug.back().find("cannot carry"), std::string::npos);
  // The events raised before and after the refused one both arrive, in order.
  EXPECT_EQ(guest.listener.take(), (Calls{"event 1 100 n=1", "event 1 100 n=2"}));
  EXPECT_TRUE(host.client.isConnected());
}

TEST_F(RoomClientMemory, AnEventOutsideARoomIsAnsweredWithAServerError) {
  Peer& p = connected();
  // The content is fine, so the call returns true, unlike the one with text the wire cannot carry.
  // The missing room is found out later and comes back as a serverError.
  EXPECT_TRUE(p.client.opRaiseEvent(true, props({{L"n", 1}}), 100));
  p.client.service();
  EXPECT_EQ(p.listener.take(), Calls{"serverError 2006"});
}

}  // namespace
