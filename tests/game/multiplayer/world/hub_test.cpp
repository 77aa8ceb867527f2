// The multiplayer hub on a small living world: the mission list and its fall-backs, the settings
// with their wrap-around and the readiness they clear, the hub prompt's start and per-frame check,
// the conclusion (save from the home world only, allegiance from the room number) and the refusal
// of a level the WhiteBoard names that is no versus level.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "frame/game_log.h"
#include "frame/world.h"
#include "gui/gui_tables.h"
#include "gui/menu_state.h"
#include "gui/menus.h"
#include "hub_world.h"
#include "hud/hub_lobby.h"
#include "multiplayer/hub.h"
#include "multiplayer/prompt_dialogs.h"
#include "multiplayer/session.h"
#include "multiplayer/whiteboard.h"
#include "net_world.h"
#include "support/living_world.h"

namespace {

class HubTest : public testsupport::LivingWorldTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(LogOpen(static_cast<uint64_t>(world().utcMs() / 1000)));
    // Five maps of mission type 2: "Alpha" only in mode 0, "Beta" in all three modes, "Gamma" in
    // mode 2, "Delta" in modes 0 and 1, "Eps" in mode 1; a story level between them.
    level(10, "Alpha", 0);
    level(20, "Beta", 0);
    level(21, "Beta", 1);
    level(22, "Beta", 2);
    level(30, "Gamma", 2);
    level(40, "Delta", 0);
    level(41, "Delta", 1);
    level(50, "Eps", 1);
    G->mapInfo[5].missionType = 1;
    std::snprintf(G->mapInfo[5].name, MAP_NAME_SIZE, "Story");
    BuildHubMissionList();
  }
  void TearDown() override {
    SessionReset();
    LogClose();
  }
  static void level(int32_t id, const char* name, int32_t mode) {
    MapInfo& m = G->mapInfo[id];
    m.missionType = 2;
    m.mode = mode;
    std::snprintf(m.name, MAP_NAME_SIZE, "%s", name);
  }
  static int32_t mission(const char* name) {
    for (int32_t i = 0; i < gHubMissions.count; ++i)
      if (std::string(gHubMissions.missions[i].name) == name) return i;
    return -1;
  }
  static int32_t target() { return WhiteBoardGetInt(HUB_KEY_LEVEL); }
  int lines(const std::string& text) { return nettest::logLines(world(), text); }

  hubtest::DeviceScope devices_;
};

TEST_F(HubTest, TheMissionListGroupsVersusLevelsByNameWithOneSlotAMode) {
  ASSERT_EQ(gHubMissions.count, 5);
  const HubMission& beta = gHubMissions.missions[mission("Beta")];
  EXPECT_EQ(beta.levels[0], 20);
  EXPECT_EQ(beta.levels[1], 21);
  EXPECT_EQ(beta.levels[2], 22);
  const HubMission& alpha = gHubMissions.missions[mission("Alpha")];
  EXPECT_EQ(alpha.levels[1], -1);
  EXPECT_EQ(mission("Story"), -1);
}

TEST_F(HubTest, SelectMissionFallsBackThroughTheFollowingModes) {
  struct Case {
    const char* map;
    int32_t mode;
    int32_t level;
  };
  const Case cases[] = {
      {"Alpha", 2, 10},  // no mode 2: mode 0 follows it
      {"Alpha", 1, 10},  // no mode 1 or 2: round to mode 0
      {"Beta", 1, 21},   {"Gamma", 0, 30}, {"Delta", 2, 40}, {"Eps", 2, 50},
  };
  for (const Case& c : cases) {
    SelectMission(mission(c.map), c.mode);
    EXPECT_EQ(target(), c.level) << c.map << " mode " << c.mode;
  }
  // A mode outside 0..2 writes the target again unchanged.
  SelectMission(mission("Beta"), 7);
  EXPECT_EQ(target(), 50);
}

TEST_F(HubTest, GetSelectedMissionSearchesModeOneFirstAndAnUnknownLevelIsMissionZero) {
  int32_t mode = -1;
  WhiteBoardSendInt(HUB_KEY_LEVEL, 22);
  EXPECT_EQ(GetSelectedMission(&mode), mission("Beta"));
  EXPECT_EQ(mode, 2);
  EXPECT_EQ(gHubMissions.targetLevel, 22);
  WhiteBoardSendInt(HUB_KEY_LEVEL, 5);  // the story level
  EXPECT_EQ(GetSelectedMission(&mode), 0);
  EXPECT_EQ(mode, 0);
}

TEST_F(HubTest, SettingsWrapAroundAndNothingChangesWhileBothAreReady) {
  // Map: back from the first of five missions lands on the last, keeping the mode.
  SelectMission(0, 0);
  ChangeHubSetting(HUB_SETTING_MAP, -1);
  int32_t mode = -1;
  EXPECT_EQ(GetSelectedMission(&mode), 4);
  // Speed: 0 - 1 is 2, 2 + 1 is 0.
  WhiteBoardSendInt(HUB_KEY_SPEED, 0);
  ChangeHubSetting(HUB_SETTING_SPEED, -1);
  EXPECT_EQ(WhiteBoardGetInt(HUB_KEY_SPEED), 2);
  ChangeHubSetting(HUB_SETTING_SPEED, 1);
  EXPECT_EQ(WhiteBoardGetInt(HUB_KEY_SPEED), 0);
  // Mode: Beta's mode 2 forward wraps to mode 0.
  SelectMission(mission("Beta"), 2);
  ChangeHubSetting(HUB_SETTING_MODE, 1);
  EXPECT_EQ(target(), 20);

  WhiteBoardSendInt("IsHostReady", 1);
  WhiteBoardSendInt("IsClientReady", 1);
  const int32_t level = target(), speed = WhiteBoardGetInt(HUB_KEY_SPEED);
  const int writes = lines("WhiteBoard Int Send : targetmissionindex");
  for (int32_t setting : {HUB_SETTING_MAP, HUB_SETTING_MODE, HUB_SETTING_SPEED}) ChangeHubSetting(setting, 1);
  EXPECT_EQ(target(), level);
  EXPECT_EQ(WhiteBoardGetInt(HUB_KEY_SPEED), speed);
  EXPECT_EQ(lines("WhiteBoard Int Send : targetmissionindex"), writes) << "no write at all while both are ready";
}

TEST_F(HubTest, AChangeOfTheSpeedAloneClearsBothReadyFlagsAsAMapChangeDoes) {
  gHubLobby.isHost = true;
  gHubLobby.state = HUB_STATE_ACTIVE;
  SelectMission(mission("Beta"), 0);
  WhiteBoardSendInt(HUB_KEY_SPEED, 1);
  RefreshHubDisplay();
  EXPECT_STREQ(gGuiBindings.hubSpeedText, "Medium");
  EXPECT_STREQ(gGuiBindings.hubModeText, "Population Race");
  EXPECT_STREQ(gGuiBindings.hubMapText, "Beta");
  for (const char* key : {"IsHostReady", "IsClientReady"}) WhiteBoardSendInt(key, 1);
  RefreshHubDisplay();  // nothing changed: the flags stay
  EXPECT_EQ(WhiteBoardGetInt("IsHostReady"), 1);

  WhiteBoardSendInt(HUB_KEY_SPEED, 2);  // the other player changed only the speed
  RefreshHubDisplay();
  EXPECT_EQ(WhiteBoardGetInt("IsHostReady"), 0);
  EXPECT_EQ(WhiteBoardGetInt("IsClientReady"), 0);

  for (const char* key : {"IsHostReady", "IsClientReady"}) WhiteBoardSendInt(key, 1);
  char power[] = "Meteors fall", rule[] = "Last one standing";
  G->mapInfo[41].powerDescription[2][0] = power;
  G->mapInfo[41].ruleDescription[2][2] = rule;
  SelectMission(mission("Delta"), 1);
  RefreshHubDisplay();
  EXPECT_EQ(WhiteBoardGetInt("IsHostReady"), 0);
  EXPECT_EQ(WhiteBoardGetInt("IsClientReady"), 0);
  EXPECT_STREQ(gGuiBindings.hubPowersBody, "Meteors fall\n\n\n") << "absent texts are empty lines";
  EXPECT_STREQ(gGuiBindings.hubRulesBody, "\n\nLast one standing\n");
  G->mapInfo[41].powerDescription[2][0] = nullptr;
  G->mapInfo[41].ruleDescription[2][2] = nullptr;
}

// The hub panel as a player sees it once a choice is shown: the winnings one a line on the win rows
// (never their placeholder names, nor a second time in a body over them), and every text of the
// panel inside the panel and clear of every other text, by the layout the GUI draws from.
TEST_F(HubTest, EveryTextOfTheHubPanelSitsInsideThePanelAndClearOfTheOthers) {
  char power[] = "Meteors fall on the side that is ahead", rule[] = "The side with more followers wins";
  G->mapInfo[41].powerDescription[0][0] = power;
  G->mapInfo[41].ruleDescription[0][0] = rule;
  gHubLobby.isHost = true;
  gHubLobby.state = HUB_STATE_ACTIVE;
  SelectMission(mission("Delta"), 1);
  WhiteBoardSendInt(HUB_KEY_SPEED, 0);
  RefreshHubDisplay();
  EXPECT_STREQ(gGuiBindings.hubWinningsBody, "");
  for (int i = 0; i < 4; ++i) {
    ASSERT_NE(gGuiBindings.winText[i], nullptr);
    EXPECT_NE(std::string(gGuiBindings.winText[i]), "Win" + std::to_string(i + 1)) << "a placeholder on show";
  }

  constexpr int kPanelRow = 153;
  ASSERT_EQ(GuiElements[kPanelRow].group, GUI_GROUP_HUB);
  const GuiBounds panel = GuiElements[kPanelRow].GetBounds(1.0f);
  struct Text {
    int row;
    GuiBounds box;
  };
  std::vector<Text> texts;
  for (int r = 0; r < GUI_ELEMENT_COUNT; ++r) {
    const GuiElement& e = GuiElements[r];
    const char* text = GuiElementText(e);
    if (e.group != GUI_GROUP_HUB || GuiShapes[e.shape].count != 2 || !text || !*text) continue;
    texts.push_back({r, e.GetBounds(1.0f)});
  }
  EXPECT_GE(texts.size(), 20u) << "the titles, settings, steps, bodies, win rows, names and ready texts";
  constexpr float kSlack = 1e-4f;
  for (const Text& t : texts) {
    EXPECT_TRUE(t.box.minX >= panel.minX && t.box.maxX <= panel.maxX && t.box.minY >= panel.minY &&
                t.box.maxY <= panel.maxY)
        << "row " << t.row << " (\"" << GuiElementText(GuiElements[t.row]) << "\") leaves the panel";
    for (const Text& u : texts) {
      if (u.row <= t.row) continue;
      const float w = std::min(t.box.maxX, u.box.maxX) - std::max(t.box.minX, u.box.minX);
      const float h = std::min(t.box.maxY, u.box.maxY) - std::max(t.box.minY, u.box.minY);
      EXPECT_FALSE(w > kSlack && h > kSlack) << "rows " << t.row << " (\"" << GuiElementText(GuiElements[t.row])
                                             << "\") and " << u.row << " (\"" << GuiElementText(GuiElements[u.row])
                                             << "\") overlap";
    }
  }
  G->mapInfo[41].powerDescription[0][0] = nullptr;
  G->mapInfo[41].ruleDescription[0][0] = nullptr;
}

TEST_F(HubTest, StartingTheHubNamesTheSessionAndShowsTheBattlePromptWithTheDefaultChoice) {
  StartMultiplayerHubSession(true, 0x1234567890ull);
  EXPECT_EQ(GetSessionId(), 0x1234567890ull);
  EXPECT_TRUE(world().saw("Starting a Multiplayer Hub Session"));
  EXPECT_EQ(GetPromptKind(), 2);
  EXPECT_STREQ(gPrompt.title, "Multiplayer Battle");
  EXPECT_EQ(GetPromptTarget(), 1.0f);
  EXPECT_EQ(GuiGroups[GUI_GROUP_HUB].target, 1.0f);
  EXPECT_EQ(GetHubPromptAnswer(), HUB_LINK_START);
  // The default choice is the first versus level the hub lists (story missions may come before
  // it in the mission table).
  ASSERT_GT(gHubMissions.count, 0);
  EXPECT_EQ(target(), gHubMissions.missions[0].levels[0]);
  EXPECT_EQ(WhiteBoardGetInt(HUB_KEY_SPEED), 0);
  EXPECT_TRUE(gHubLobby.isHost);
  EXPECT_EQ(lines("Getting mission data into the whiteboard"), 1);
}

TEST_F(HubTest, ConcludingLoadsTheVersusLevelSavingOnlyFromTheHomeWorld) {
  struct Case {
    int32_t gameMode;
    int32_t localNr;
    bool saves;
    int32_t allegiance;
  };
  const Case cases[] = {{0, 1, true, 0}, {1, 2, false, 1}};
  for (const Case& c : cases) {
    world().clearDebugLines();
    std::filesystem::remove(world().folder().file("state.bin"));
    G->gameMode = c.gameMode;
    SetLocalPlayerNr(c.localNr);
    WhiteBoardSendInt(HUB_KEY_LEVEL, 21);
    WhiteBoardSendInt(HUB_KEY_SPEED, 2);
    ConcludeHub();
    EXPECT_EQ(world().hasFile("state.bin"), c.saves) << "game mode " << c.gameMode;
    EXPECT_EQ(G->gameMode, 2);
    EXPECT_EQ(G->missionMap, 21);
    EXPECT_EQ(G->difficulty, 2);
    EXPECT_EQ(G->playerAllegiance, c.allegiance);
    EXPECT_EQ(gHubLobby.state, HUB_STATE_CONCLUDED);
    EXPECT_TRUE(world().saw("Initialized Level. Game is loaded"));
    gHubLobby.SetState(HUB_STATE_INACTIVE);
  }
}

TEST_F(HubTest, ALevelThatIsNoVersusLevelIsRefusedAndNothingStarts) {
  struct Case {
    int32_t level, speed;
  };
  const Case cases[] = {{-1, 0}, {64, 0}, {5, 0} /* story */, {21, 3}, {21, -1}};
  for (const Case& c : cases) {
    G->gameMode = 0;
    G->missionMap = 0;
    gHubLobby.state = HUB_STATE_STARTING;
    gHubLobby.linkState = HUB_LINK_START;
    WhiteBoardSendInt(HUB_KEY_LEVEL, c.level);
    WhiteBoardSendInt(HUB_KEY_SPEED, c.speed);
    ConcludeHub();
    EXPECT_EQ(G->gameMode, 0) << c.level << "/" << c.speed;
    EXPECT_EQ(G->missionMap, 0);
    EXPECT_FALSE(world().hasFile("state.bin")) << "nothing is saved for a refused level";
    EXPECT_EQ(gHubLobby.state, HUB_STATE_INACTIVE);
    EXPECT_EQ(gHubLobby.linkState, HUB_LINK_NONE);
  }
  EXPECT_EQ(lines("which is no versus level: not loading"), 5);
}

TEST_F(HubTest, ThePromptConcludesWhenTheCountdownEndsAndClosesWhenTheLobbyFallsBack) {
  StartMultiplayerHubSession(false, 77);
  GuiGroups[GUI_GROUP_PROMPT].visibility = 1.0f;
  SetLocalPlayerNr(2);
  G->gameMode = 1;
  WhiteBoardSendInt(HUB_KEY_LEVEL, 30);
  gHubLobby.state = HUB_STATE_STARTING;
  UpdateHubPrompt(0.03f);
  EXPECT_EQ(G->gameMode, 2);
  EXPECT_EQ(G->missionMap, 30);
  EXPECT_EQ(GetPromptTarget(), 0.0f);
  EXPECT_EQ(GuiGroups[GUI_GROUP_HUB].target, 0.0f);

  // A lobby back at searching with the answer gone closes the prompt as declined.
  StartMultiplayerHubSession(false, 77);
  SetHubPromptAnswer(HUB_LINK_NONE);
  gHubLobby.state = HUB_STATE_INACTIVE;
  UpdateHubPrompt(0.03f);
  EXPECT_EQ(GetPromptTarget(), 0.0f);
  EXPECT_EQ(GetHubPromptAnswer(), HUB_LINK_ENDED);
}

// The other player met this one in the hub's session and left it before the match: the hub ends
// and says so, where it went on waiting for a player who had gone. Alone from the start, the hub
// waits (the store's lobby says when the other will not come).
TEST_F(HubTest, TheOtherPlayerLeavingTheSessionBeforeTheMatchEndsTheHubWithAMessage) {
  for (int32_t state : {HUB_STATE_ACTIVE, HUB_STATE_COUNTDOWN}) {
    SCOPED_TRACE(state);
    // The last round's dialog has faded out, as the frames between would have it.
    GuiGroups[GUI_GROUP_PROMPT].visibility = 0.0f;
    StartMultiplayerHubSession(false, 77);
    ASSERT_EQ(GetPromptTarget(), 1.0f);
    GuiGroups[GUI_GROUP_PROMPT].visibility = 1.0f;
    SetLocalPlayerNr(2);
    gHubLobby.state = state;
    AddPlayer(2, "Bo");
    UpdateHubPrompt(0.03f);
    EXPECT_EQ(GetPromptTarget(), 1.0f) << "alone so far: the hub waits";
    AddPlayer(1, "Ann");
    UpdateHubPrompt(0.03f);
    EXPECT_EQ(GetPromptTarget(), 1.0f);
    RemovePlayer(1);
    UpdateHubPrompt(0.03f);
    EXPECT_EQ(GetPromptTarget(), 0.0f) << "the hub ended";
    EXPECT_EQ(GuiGroups[GUI_GROUP_HUB].target, 0.0f);
    EXPECT_EQ(gHubLobby.state, HUB_STATE_INACTIVE);
    EXPECT_EQ(GetHubPromptAnswer(), HUB_LINK_NONE) << "and its lobby is back at searching";
    EXPECT_FALSE(IsSessionJoinRequested());
    EXPECT_EQ(lines("The other player left the session before the match began"), state == HUB_STATE_ACTIVE ? 1 : 2);
    ClearSessionPlayers();
  }
}

TEST_F(HubTest, DecliningTheBattlePromptEndsTheLinkAndHidesThePanel) {
  StartMultiplayerHubSession(true, 9);
  HubPromptButton(0);
  EXPECT_EQ(GetHubPromptAnswer(), HUB_LINK_ENDED);
  EXPECT_EQ(GuiGroups[GUI_GROUP_HUB].target, 0.0f);
  EXPECT_EQ(GetPromptTarget(), 0.0f);
  EXPECT_EQ(G->gameMode, 0);
}

// The player who leaves the hub (Escape over its prompt, or its No) asks the store pump to leave the
// lobby, as a cancelled search does, so that this side is not told later that the other player
// left; a hub the store pump ends itself (it has left the lobby already) asks nothing.
TEST_F(HubTest, ThePlayerLeavingTheHubLeavesTheLobbyAndAHubTheStorePumpEndsAsksNothing) {
  struct Case {
    const char* name;
    void (*end)();
    int leaves;
  };
  const Case cases[] = {{"Escape", [] { MenuBack(); }, 1},
                        {"the prompt's No", [] { HubPromptButton(0); }, 1},
                        {"the store pump ends the hub", [] { EndMultiplayerHubSession(); }, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gMenu.CurrentMenu = MENU_NONE;
    StartMultiplayerHubSession(true, 9);
    ASSERT_EQ(GetPromptKind(), 2);
    ASSERT_EQ(GetPromptTarget(), 1.0f);
    const int before = world().fakes().calls("RequestMultiplayerLeave");
    c.end();
    EXPECT_EQ(world().fakes().calls("RequestMultiplayerLeave") - before, c.leaves);
    EXPECT_EQ(GetPromptTarget(), 0.0f);
    EXPECT_EQ(GuiGroups[GUI_GROUP_MENU_PANEL].target, 0.0f) << "no menu opened";
  }
}

// A player who leaves the hub after the other came into its session ends its own hub, which
// empties its session: that is no leave of the other, and nothing says the other left.
TEST_F(HubTest, LeavingTheHubAfterTheOtherCameIsNotToldThatTheOtherLeft) {
  gMenu.CurrentMenu = MENU_NONE;
  GuiGroups[GUI_GROUP_PROMPT].visibility = 0.0f;
  StartMultiplayerHubSession(true, 78);
  ASSERT_EQ(GetPromptTarget(), 1.0f);
  GuiGroups[GUI_GROUP_PROMPT].visibility = 1.0f;
  SetLocalPlayerNr(1);
  gHubLobby.state = HUB_STATE_ACTIVE;
  AddPlayer(1, "Ann");
  AddPlayer(2, "Bo");
  UpdateHubPrompt(0.03f);
  const int messages = world().fakes().calls("MultiplayerPanelQueueMessage");
  MenuBack();  // Escape over the hub's prompt
  for (int i = 0; i < 3; ++i) {
    gHubLobby.Update();
    UpdateHubPrompt(0.03f);
  }
  EXPECT_EQ(gHubLobby.state, HUB_STATE_INACTIVE) << "the hub ended";
  EXPECT_FALSE(IsSessionJoinRequested());
  EXPECT_EQ(lines("The other player left the session before the match began"), 0);
  EXPECT_EQ(world().fakes().calls("MultiplayerPanelQueueMessage"), messages);
  ClearSessionPlayers();
}

}  // namespace
