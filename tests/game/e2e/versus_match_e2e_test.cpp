// A versus match between two games on one machine, as two players take it: the host clicks its
// home world's versus temple and gets a store lobby, the guest is invited to it through the store
// service, joins, and both meet in the hub's room (named after the lobby) on the relay.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <string>
#include <thread>

#include "game/e2e/sockets_servers.h"
#include "peer.h"
#include "support/game_instance.h"
#include "support/relay_process.h"
#include "support/store_host.h"
#include "support/wait.h"

namespace {

constexpr int kLimitMs = 90000;   // any one wait
constexpr int kRunSeconds = 240;  // the run; the instances' watchdogs kill them past this

constexpr const char* kHostUser = "76561197960265731";
constexpr const char* kGuestUser = "76561197960265732";
// The store service's first lobby.
constexpr const char* kLobby = "0x0184000000000001";
constexpr const char* kRoom = "0184000000000001";

// Both take the first card, which covers the world until taken. The host then clicks bare land and
// the versus temple (under pixel (640, 508) of the opening view), which asks for the lobby.
const char kHostScript[] =
    "time 25 hud root.mov_CardExaminer.obj_CardGet\n"
    "time 5 world 900 508\n"
    "time 5 world 640 508\n";
const char kGuestScript[] = "time 25 hud root.mov_CardExaminer.obj_CardGet\n";

std::vector<std::string> storeIdentity(const std::string& address, const std::string& user, const std::string& name) {
  return {"VARNOK_STORE_SERVICE=" + address, "VARNOK_STORE_USER_ID=" + user, "VARNOK_STORE_PERSONA=" + name,
          "VARNOK_STORE_RUNNING=1"};
}

std::string both(testsupport::GameInstance& host, testsupport::GameInstance& guest) {
  return "---- host output\n" + host.output() + "---- host log\n" + host.log() + "---- guest output\n" +
         guest.output() + "---- guest log\n" + guest.log();
}

TEST(VersusMatch, TheInvitedGuestJoinsTheHostsLobbyAndBothMeetInTheHubRoomNamedAfterIt) {
  testsupport::StoreHost store;
  ASSERT_TRUE(store.ok());
  // The peer serves one client at a time: each game has its own.
  gsp::Peer hostPeer, guestPeer;
  const gsp::KeyValues login = {{"off", "true"}, {"shop", "true"}, {"sta", "false"}};
  ASSERT_TRUE(hostPeer.Start(e2e::PeerOptions(store.address(), login)));
  ASSERT_TRUE(guestPeer.Start(e2e::PeerOptions(store.address(), login)));
  testsupport::RelayProcess relay(VARNOK_RELAY_PROGRAM, kRunSeconds);
  ASSERT_TRUE(relay.ok());

  const std::string settings = "TestScript = \"script.txt\"\nRoomRelay = \"" + relay.roomAddress() +
                               "\"\n[connection]\nusehttpproxy = 0\n";
  testsupport::GameInstance host, guest;
  host.append("app.qcf", e2e::GameServerSettings(hostPeer.Port()) + settings);
  host.write("script.txt", kHostScript);
  guest.append("app.qcf", e2e::GameServerSettings(guestPeer.Port()) + settings);
  guest.write("script.txt", kGuestScript);
  ASSERT_TRUE(host.start(storeIdentity(store.address(), kHostUser, "Ann"), kRunSeconds));
  ASSERT_TRUE(guest.start(storeIdentity(store.address(), kGuestUser, "Bo"), kRunSeconds));

  // The host's panel asks for a lobby; the host is its one member.
  ASSERT_TRUE(host.waitFor("TestScript: line 3 ran world 640 508", kLimitMs)) << both(host, guest);
  ASSERT_TRUE(testsupport::eventually([&] { return store.control(std::string("members ") + kLobby) == "ok 1"; }, 30000))
      << both(host, guest);

  // The driver invites the guest; the guest takes the request and joins once its own start is done.
  ASSERT_TRUE(guest.waitFor("TestScript: line 1 ran", kLimitMs)) << both(host, guest);
  EXPECT_EQ(store.control(std::string("invite ") + kGuestUser + " " + kHostUser + " " + kLobby),
            std::string("ok invited ") + kGuestUser);
  ASSERT_TRUE(guest.waitFor("Have a friend request waiting... lobbyID 0184000000000001", kLimitMs)) << both(host, guest);
  ASSERT_TRUE(testsupport::eventually([&] { return store.control(std::string("members ") + kLobby) == "ok 2"; }, 30000))
      << both(host, guest);

  // Both start the hub, the host's room and the guest's join both named after the lobby.
  ASSERT_TRUE(host.waitFor(std::string("Starting Session ") + kRoom, kLimitMs)) << both(host, guest);
  ASSERT_TRUE(guest.waitFor(std::string("Joining Session ") + kRoom, kLimitMs)) << both(host, guest);

  host.signal(SIGTERM);
  guest.signal(SIGTERM);
  EXPECT_EQ(host.waitExit(kLimitMs), 0) << "a clean quit";
  EXPECT_EQ(guest.waitExit(kLimitMs), 0) << "a clean quit";
  EXPECT_FALSE(host.timedOut());
  EXPECT_FALSE(guest.timedOut());
}

}  // namespace
