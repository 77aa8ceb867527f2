// The hub lobby as both players see it: two lobby models in one process, each with its own link to
// one shared WhiteBoard and room. Names and readiness cross from one model to the other, the guest
// repeats its name once the host shows, a withdrawn readiness aborts the countdown, the other
// player leaving shows "PLAYER QUIT", and a peer's overlong name is cut where it is kept.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "hud/hub_lobby.h"
#include "hud_fixture.h"

namespace {

// One room as both machines share it: the WhiteBoard's texts and numbers, who is in the room and
// the load time.
struct FakeRoom {
  std::map<std::string, std::string> texts;
  std::map<std::string, int32_t> ints;
  std::map<std::string, int> sends;  // writes a key received
  int32_t players = 0;
  bool hasLoadTime = false;
  float loadIn = 0.0f;  // seconds until the load time
};

class FakeLink : public HubLobbyLink {
 public:
  FakeLink(FakeRoom& room, int32_t nr, std::string name) : room_(room), nr_(nr), name_(std::move(name)) {}
  void SendString(const char* key, const char* value) override {
    room_.texts[key] = value;
    ++room_.sends[key];
  }
  void SendInt(const char* key, int32_t value) override {
    room_.ints[key] = value;
    ++room_.sends[key];
  }
  const char* GetString(const char* key) override {
    auto it = room_.texts.find(key);
    return it == room_.texts.end() ? "" : it->second.c_str();
  }
  int32_t GetInt(const char* key) override {
    auto it = room_.ints.find(key);
    return it == room_.ints.end() ? 0 : it->second;
  }
  int32_t PlayerCount() override { return room_.players; }
  int32_t LocalPlayerNr() override { return nr_; }
  bool IsConnected() override { return joined_; }
  int32_t QueryState() override { return 0; }
  void Start() override { enter(); }
  void Join() override { enter(); }
  void Leave() override {
    if (joined_) --room_.players;
    joined_ = false;
  }
  float LoadCountdown() override { return room_.hasLoadTime ? room_.loadIn : 6.0f; }
  void StartLoadCountdown() override {
    room_.hasLoadTime = true;
    room_.loadIn = 5.0f;
  }
  void ClearLoadTime() override { room_.hasLoadTime = false; }
  ProfileText DisplayName() override { return ProfileText(name_.c_str()); }

 private:
  void enter() {
    if (!joined_) ++room_.players;
    joined_ = true;
  }
  FakeRoom& room_;
  int32_t nr_;
  std::string name_;
  bool joined_ = false;
};

class HubLobbyPairTest : public hudtest::HudTest {
 protected:
  void SetUp() override {
    HudTest::SetUp();
    host.isHost = true;
    client.isHost = false;
  }
  void both(int frames = 1) {
    for (int i = 0; i < frames; ++i) {
      host.Update();
      client.Update();
    }
  }
  // Both sessions up, names exchanged and both asked "READY?".
  void meet() {
    host.linkState = HUB_LINK_START;
    client.linkState = HUB_LINK_START;
    both(4);
    ASSERT_EQ(host.Client().slotState, HUB_SLOT_NAMED);
    ASSERT_EQ(client.Host().slotState, HUB_SLOT_NAMED);
  }

  FakeRoom room;
  FakeLink hostLink{room, 1, "Ansel"};
  FakeLink clientLink{room, 2, "Brin"};
  HubLobby host{&hostLink};
  HubLobby client{&clientLink};
};

TEST_F(HubLobbyPairTest, NamesAndReadinessReachTheOtherModelAndBothReadyStartTheCountdown) {
  meet();
  EXPECT_STREQ(host.Client().shownName, "Brin");
  EXPECT_STREQ(client.Host().shownName, "Ansel");
  EXPECT_STREQ(host.Host().shownName, "Ansel");
  EXPECT_STREQ(host.Host().readyText, "READY?");
  EXPECT_STREQ(client.Client().readyText, "READY?");

  host.PressReady(false);  // the host cannot press the guest's button
  EXPECT_EQ(room.ints["IsClientReady"], 0);
  host.PressReady(true);
  EXPECT_EQ(room.ints["IsHostReady"], 1);
  both();
  EXPECT_EQ(client.Host().slotState, HUB_SLOT_READY);
  EXPECT_STREQ(client.Host().readyText, "READY!");
  EXPECT_EQ(host.state, HUB_STATE_ACTIVE) << "one ready player is no countdown";

  client.PressReady(false);
  both();
  EXPECT_EQ(host.state, HUB_STATE_COUNTDOWN);
  EXPECT_EQ(client.state, HUB_STATE_COUNTDOWN);
  EXPECT_TRUE(room.hasLoadTime) << "the host starts the load countdown";

  room.loadIn = 2.9f;
  both();
  EXPECT_STREQ(host.statusText, "GAME STARTING IN...2");
  EXPECT_STREQ(client.statusText, "GAME STARTING IN...2");
  room.loadIn = 0.0f;
  both();
  EXPECT_EQ(host.state, HUB_STATE_STARTING);
  EXPECT_EQ(client.state, HUB_STATE_STARTING);
}

TEST_F(HubLobbyPairTest, AGuestWhoseNameWentOutBeforeTheHostListenedSendsItAgainOnFindingTheHost) {
  // The guest is in the room first: its name goes out with nobody there to read it.
  client.linkState = HUB_LINK_START;
  client.Update();
  ASSERT_EQ(room.sends["ClientName"], 1);
  room.texts.erase("ClientName");  // lost on the way
  client.Update();
  EXPECT_EQ(client.Host().slotState, HUB_SLOT_WAITING);

  host.linkState = HUB_LINK_START;
  host.Update();
  client.Update();  // two in the room: the guest finds the host and repeats its name
  EXPECT_EQ(client.Host().slotState, HUB_SLOT_PRESENT);
  EXPECT_EQ(room.sends["ClientName"], 2);
  both(3);
  EXPECT_STREQ(host.Client().shownName, "Brin");
  EXPECT_STREQ(client.Host().shownName, "Ansel");
}

TEST_F(HubLobbyPairTest, CancellingReadinessDuringTheCountdownAbortsItAndBothSearchAgain) {
  meet();
  host.PressReady(true);
  client.PressReady(false);
  both();
  ASSERT_EQ(host.state, HUB_STATE_COUNTDOWN);

  // The lobby withdraws readiness only while it is in the lobby; in the countdown the hub's
  // withdrawal shows as the other side no longer being ready.
  host.ClearReady(true);
  EXPECT_EQ(host.Host().slotState, HUB_SLOT_READY) << "no withdrawal outside the lobby state";
  host.Host().slotState = HUB_SLOT_SELF;
  host.Update();
  EXPECT_EQ(host.state, HUB_STATE_INACTIVE);
  EXPECT_EQ(host.linkState, HUB_LINK_NONE);
  EXPECT_STREQ(host.statusText, "Waiting...");
  EXPECT_STREQ(host.Host().shownName, "SEARCHING...");
  EXPECT_FALSE(room.hasLoadTime) << "the aborted countdown clears the load time";
  EXPECT_EQ(room.ints["IsHostReady"], 0);
  EXPECT_EQ(room.ints["IsClientReady"], 0);
  EXPECT_TRUE(logged("!Test_BothPlayersReady"));
}

TEST_F(HubLobbyPairTest, ReadinessClearedInTheLobbyGoesBackToAskingOnBothSides) {
  meet();
  host.PressReady(true);
  both();
  ASSERT_EQ(client.Host().slotState, HUB_SLOT_READY);
  host.ClearReady(true);
  EXPECT_EQ(host.Host().slotState, HUB_SLOT_SELF);
  EXPECT_STREQ(host.Host().readyText, "READY?");
  EXPECT_EQ(host.Host().readyColour[0], HUB_WHITE);
  client.ClearReady(true);  // the host's slot as the guest sees it
  EXPECT_EQ(client.Host().slotState, HUB_SLOT_NAMED);
  EXPECT_EQ(client.Host().readyColour[0], HUB_GREY);
  EXPECT_EQ(room.ints["IsHostReady"], 0);
}

TEST_F(HubLobbyPairTest, TheOtherPlayerLeavingShowsPlayerQuit) {
  meet();
  clientLink.Leave();
  host.Update();
  EXPECT_EQ(host.Client().slotState, HUB_SLOT_QUIT);
  EXPECT_STREQ(host.Client().shownName, "PLAYER QUIT");
  host.Update();
  EXPECT_STREQ(host.Client().shownName, "PLAYER QUIT") << "a quit slot stays as it is";
}

TEST_F(HubLobbyPairTest, APeersOverlongNameIsCutInTheSlotAndInTheOpponentName) {
  for (size_t length : {200u, 300u}) {
    SCOPED_TRACE(length);
    ResetHubLobby();
    FakeRoom fresh;
    FakeLink link(fresh, 1, "Ansel");
    HubLobby lobby(&link);
    lobby.isHost = true;
    lobby.linkState = HUB_LINK_START;
    lobby.Update();
    fresh.players = 2;
    const std::string name(length, 'x');
    fresh.texts["ClientName"] = name;
    lobby.Update();  // the guest is there
    lobby.Update();  // and named
    ASSERT_EQ(lobby.Client().slotState, HUB_SLOT_NAMED);
    EXPECT_EQ(std::string(lobby.Client().shownName), name.substr(0, HUB_NAME_SIZE - 1));
    EXPECT_EQ(std::string(GetOpponentName()), name.substr(0, OPPONENT_NAME_SIZE - 1));
  }
}

}  // namespace
