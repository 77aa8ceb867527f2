// A versus match between two games on one machine, as two players take it: the host clicks its
// home world's versus temple and gets a store lobby, the guest is invited to it through the store
// service, joins, and both meet in the hub's room (named after the lobby) on the relay. There both
// say ready to the hub's choice (the demo's one versus level at the first speed), the host
// announces the load time, and both load the level in game mode 2 and start it together.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "collector.h"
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

// Both take the first card, which covers the world until taken. The host then clicks the versus
// temple (under pixel (640, 508) of the opening view), which asks for the lobby; a pause first, so
// that a slow start-up cannot crowd the click into the card's.
const char kHostStart[] =
    "time 25 hud root.mov_CardExaminer.obj_CardGet\n"
    "after 2 world 640 508\n";
const char kGuestStart[] = "time 25 hud root.mov_CardExaminer.obj_CardGet\n";

// In the hub, ready as a player says it: the button takes a press only once the other player is
// named, which a loaded machine may take a while to bring, so it is pressed every two seconds (a
// press while ready or counting down changes nothing).
std::string pressReady() {
  std::string lines = "hub 2 gui 65\n";
  for (int i = 0; i < 30; ++i) lines += "after 2 gui 65\n";
  return lines;
}
constexpr const char* kCollectId = "50000000000000000000000000000005";

// The whole second of session time at which the game started the match, or -1 when it did not.
int startSecond(const std::string& log) {
  static const std::regex kStart("Starting Game because time is (-?[0-9]+) compared to start time of (-?[0-9]+)");
  std::smatch m;
  if (!std::regex_search(log, m, kStart)) return -1;
  return std::stoi(m[1].str());
}

std::string both(testsupport::GameInstance& host, testsupport::GameInstance& guest) {
  return "---- host output\n" + host.output() + "---- host log\n" + host.log() + "---- guest output\n" +
         guest.output() + "---- guest log\n" + guest.log();
}

TEST(VersusMatch, TheInvitedGuestJoinsTheHostsLobbyAndBothStartTheSameVersusLevelInTheSameSecond) {
  testsupport::StoreHost store;
  ASSERT_TRUE(store.ok());
  // The peer serves one client at a time: each game has its own.
  gsp::Peer hostPeer, guestPeer;
  const gsp::KeyValues login = {{"off", "true"}, {"shop", "true"}, {"sta", "false"}};
  ASSERT_TRUE(hostPeer.Start(e2e::PeerOptions(store.address(), login)));
  ASSERT_TRUE(guestPeer.Start(e2e::PeerOptions(store.address(), login)));
  testsupport::RelayProcess relay(VARNOK_RELAY_PROGRAM, kRunSeconds);
  ASSERT_TRUE(relay.ok());
  collector::Collector analytics;
  collector::Options collect;
  collect.salt = "Sk93ta";
  collect.collectIds = {kCollectId};
  collect.maxSeconds = kRunSeconds;
  ASSERT_TRUE(analytics.Start(collect));

  const std::string settings = "TestScript = \"script.txt\"\nRoomRelay = \"" + relay.roomAddress() +
                               "\"\nAnalyticsCollectUrl = \"http://127.0.0.1:" + std::to_string(analytics.Port()) +
                               "\"\nAnalyticsCollectSalt = Sk93ta\nAnalyticsCollectIdLive = " + kCollectId +
                               "\n[connection]\nusehttpproxy = 0\n";
  testsupport::GameInstance host, guest;
  host.append("app.qcf", e2e::GameServerSettings(hostPeer.Port()) + settings);
  host.write("script.txt", kHostStart + pressReady());
  guest.append("app.qcf", e2e::GameServerSettings(guestPeer.Port()) + settings);
  guest.write("script.txt", kGuestStart + pressReady());
  ASSERT_TRUE(host.start(e2e::StoreEnvironment(store.address(), kHostUser, "Ann"), kRunSeconds));
  ASSERT_TRUE(guest.start(e2e::StoreEnvironment(store.address(), kGuestUser, "Bo"), kRunSeconds));

  // The host's panel asks for a lobby; the host is its one member.
  ASSERT_TRUE(host.waitFor("TestScript: line 2 ran world 640 508", kLimitMs)) << both(host, guest);
  ASSERT_TRUE(testsupport::eventually([&] { return store.control(std::string("members ") + kLobby) == "ok 1"; }, 30000))
      << both(host, guest);

  // The driver invites the guest; the guest takes the request and joins once its own start is done.
  ASSERT_TRUE(guest.waitFor("TestScript: line 1 ran", kLimitMs)) << both(host, guest);
  EXPECT_EQ(store.control(std::string("invite ") + kGuestUser + " " + kHostUser + " " + kLobby),
            std::string("ok invited ") + kGuestUser);
  ASSERT_TRUE(guest.waitFor("Have a friend request waiting... lobbyID 0184000000000001", kLimitMs)) << both(host, guest);
  // Each game prints the lobby's member count as it changes. The store's own count cannot be read
  // after the fact: once both are in the hub's room they leave the lobby.
  ASSERT_TRUE(host.waitFor("LOBBYCOUNT: 2", kLimitMs)) << both(host, guest);
  ASSERT_TRUE(guest.waitFor("LOBBYCOUNT: 2", kLimitMs)) << both(host, guest);

  // Both start the hub, the host's room and the guest's join both named after the lobby.
  ASSERT_TRUE(host.waitFor(std::string("Starting Session ") + kRoom, kLimitMs)) << both(host, guest);
  ASSERT_TRUE(guest.waitFor(std::string("Joining Session ") + kRoom, kLimitMs)) << both(host, guest);

  // Both say ready to the host's choice, which the guest took over the room; the countdown runs on
  // the host's announced load time, and each concludes the hub into the level.
  ASSERT_TRUE(host.waitFor("HOST Has pressed their ready button", kLimitMs)) << both(host, guest);
  ASSERT_TRUE(guest.waitFor("CLIENT Has pressed their ready button", kLimitMs)) << both(host, guest);
  EXPECT_TRUE(host.waitFor("WhiteBoard Float Send : GameLoadTime", kLimitMs)) << both(host, guest);
  EXPECT_TRUE(guest.waitFor("WhiteBoard event recieved : float -> GameLoadTime", kLimitMs)) << both(host, guest);
  EXPECT_EQ(guest.log().find("WhiteBoard Float Send : GameLoadTime"), std::string::npos) << "only the host announces it";
  ASSERT_TRUE(host.waitFor("HUB CONCLUDED - Starting to load the game... Initialized Level", kLimitMs))
      << both(host, guest);
  ASSERT_TRUE(guest.waitFor("HUB CONCLUDED - Starting to load the game... Initialized Level", kLimitMs))
      << both(host, guest);

  // In game mode 2 each starts the match at the host's start time: the same whole second.
  ASSERT_TRUE(host.waitFor("Starting Game because time is", kLimitMs)) << both(host, guest);
  ASSERT_TRUE(guest.waitFor("Starting Game because time is", kLimitMs)) << both(host, guest);
  const int hostStart = startSecond(host.log()), guestStart = startSecond(guest.log());
  EXPECT_GE(hostStart, 0) << host.log();
  EXPECT_EQ(hostStart, guestStart) << both(host, guest);

  // Each reported the level it started: the same versus level, the meadow race at its first speed.
  std::vector<std::string> started;
  ASSERT_TRUE(testsupport::eventually(
      [&] {
        started.clear();
        for (const std::string& e : analytics.Events())
          if (e.find("\"missionStarted\"") != std::string::npos) started.push_back(e);
        return started.size() >= 2;
      },
      kLimitMs))
      << both(host, guest);
  ASSERT_EQ(started.size(), 2u);
  for (const std::string& e : started) {
    EXPECT_NE(e.find("\"missionID\":\"1\",\"missionName\":\"Meadow\""), std::string::npos) << e;
    EXPECT_NE(e.find("\"timeLimit\":75,\"missionType\":\"MULTIPLAYER\""), std::string::npos) << e;
  }
  const std::string users = started[0].substr(started[0].find("\"userID\"")) + started[1].substr(started[1].find("\"userID\""));
  EXPECT_NE(users.find(std::string("\"userID\":\"") + kHostUser + "\""), std::string::npos) << users;
  EXPECT_NE(users.find(std::string("\"userID\":\"") + kGuestUser + "\""), std::string::npos) << users;

  host.signal(SIGTERM);
  guest.signal(SIGTERM);
  EXPECT_EQ(host.waitExit(kLimitMs), 0) << "a clean quit";
  EXPECT_EQ(guest.waitExit(kLimitMs), 0) << "a clean quit";
  EXPECT_FALSE(host.timedOut());
  EXPECT_FALSE(guest.timedOut());
}

}  // namespace
