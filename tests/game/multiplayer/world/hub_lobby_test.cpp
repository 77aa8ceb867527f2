// The hub lobby between two machines on the in-memory room network, the other side scripted: names
// and readiness over the WhiteBoard, the guest's second name once it finds the host, the countdown
// in whole seconds, and a readiness withdrawn during the countdown aborting it.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "frame/game_log.h"
#include "frame/world.h"
#include "hub_world.h"
#include "hud/hub_lobby.h"
#include "multiplayer/session.h"
#include "multiplayer/whiteboard.h"
#include "online/player_profile.h"
#include "net_world.h"
#include "support/test_world.h"

namespace {

room::Hashtable whiteBoard(const wchar_t* type, const wchar_t* key, room::Value value) {
  room::Hashtable t;
  t.put(L"WhiteBoard", room::Value(type));
  t.put(L"key", room::Value(key));
  t.put(L"value", value);
  return t;
}

class HubLobbyTest : public testsupport::GameTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(WorldCreate());
    ASSERT_TRUE(LogOpen(static_cast<uint64_t>(world().utcMs() / 1000)));
    SetChosenName("Local");
  }
  void TearDown() override {
    LogClose();
    WorldDestroy();
  }
  // The lobby's frame and the network's step.
  void frame(nettest::NetSession& net, int n = 1) {
    for (int i = 0; i < n; ++i) {
      gHubLobby.Update();
      net.pump();
    }
  }
  hubtest::DeviceScope devices_;
};

TEST_F(HubLobbyTest, TheGuestSendsItsNameAgainWhenItFindsTheHostAndBothReadyUp) {
  nettest::NetSession net(world());
  net.joinPeer();
  gHubLobby.isHost = false;
  gHubLobby.linkState = HUB_LINK_START;
  frame(net);
  ASSERT_EQ(gHubLobby.state, HUB_STATE_ACTIVE);
  EXPECT_STREQ(gHubLobby.Client().shownName, "Local");
  frame(net);  // the host's slot sees two players in the room
  EXPECT_EQ(gHubLobby.Host().slotState, HUB_SLOT_PRESENT);
  int clientNames = 0;
  for (const std::string& key : net.peer.texts(L"key")) clientNames += key == "ClientName";
  EXPECT_EQ(clientNames, 2) << "once on joining, once more on finding the host";

  net.peerSends(whiteBoard(L"string", L"HostName", room::Value(L"Remote")));
  frame(net);
  EXPECT_EQ(gHubLobby.Host().slotState, HUB_SLOT_NAMED);
  EXPECT_STREQ(gHubLobby.Host().shownName, "Remote");
  EXPECT_STREQ(GetOpponentName(), "Remote");
  frame(net);
  EXPECT_STREQ(gHubLobby.Client().readyText, "READY?");
  gHubLobby.PressReady(true);  // not this player's side: nothing
  EXPECT_EQ(WhiteBoardGetInt("IsHostReady"), 0);
  gHubLobby.PressReady(false);
  EXPECT_EQ(WhiteBoardGetInt("IsClientReady"), 1);
  EXPECT_STREQ(gHubLobby.Client().readyText, "READY!");
  net.peerSends(whiteBoard(L"int", L"IsHostReady", room::Value(int32_t{1})));
  frame(net);
  EXPECT_EQ(gHubLobby.state, HUB_STATE_COUNTDOWN);
}

TEST_F(HubLobbyTest, TheCountdownShowsWholeSecondsAndAWithdrawnReadinessAbortsIt) {
  nettest::NetSession net(world());
  net.hostWithPeer();
  gHubLobby.isHost = true;
  gHubLobby.linkState = HUB_LINK_START;
  frame(net, 2);
  net.peerSends(whiteBoard(L"string", L"ClientName", room::Value(L"Guest")));
  frame(net, 2);
  gHubLobby.PressReady(true);
  net.peerSends(whiteBoard(L"int", L"IsClientReady", room::Value(int32_t{1})));
  frame(net);
  ASSERT_EQ(gHubLobby.state, HUB_STATE_COUNTDOWN);
  EXPECT_TRUE(world().saw("Both Players are ready. Starting Countdown"));
  // 2.9 seconds to the load time reads 2.
  WhiteBoardSendFloat("GameLoadTime", static_cast<float>(std::floor(GetSessionTime()) + 2.9));
  frame(net);
  EXPECT_STREQ(gHubLobby.statusText, "GAME STARTING IN...2");

  // The guest stops being ready: the countdown ends and the lobby searches again.
  gHubLobby.Client().slotState = HUB_SLOT_NAMED;
  frame(net);
  EXPECT_TRUE(world().saw("Countdown Aborted"));
  EXPECT_EQ(gHubLobby.state, HUB_STATE_INACTIVE);
  EXPECT_EQ(gHubLobby.linkState, HUB_LINK_NONE);
  EXPECT_STREQ(gHubLobby.statusText, "Waiting...");
  EXPECT_EQ(WhiteBoardGetFloat("GameLoadTime"), 0.0f);
}

}  // namespace
