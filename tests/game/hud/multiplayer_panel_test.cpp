// The multiplayer settings panel and the small panels, driven through the demo movie's clips: the
// map list and its modes, the start request, the hub events shown last first, the invitation's
// countdown, the wait for the hub's answer, and the movie's bad indices and malformed calls.
#include <gtest/gtest.h>

#include "gui/gui_tables.h"
#include "gui/menu_state.h"
#include "gui/menus.h"
#include "hud/multiplayer_panel.h"
#include "hud/hud_tunables.h"
#include "hud/hud_values.h"
#include "mp_fixture.h"
#include "online/store_neighbours.h"

namespace {

constexpr const char* kSettings = "OBJ_MPSettings";
constexpr const char* kSmall = "OBJ_MPSmallPanels";
constexpr const char* kMapStepper = "root.mov_MPSettings.mov_Wrapper.btn_StepperMap";
constexpr const char* kModeStepper = "root.mov_MPSettings.mov_Wrapper.btn_StepperMode";

class MultiplayerPanelTest : public hudtest::MultiplayerHudTest {
 protected:
  void SetUp() override {
    MultiplayerHudTest::SetUp();
    // "Alpha" Race only, "Beta" all three modes, "Gamma" Point Capture only; a story mission between.
    mission(3, "Alpha", 2, 0);
    mission(4, "Story", 1, 0);
    mission(5, "Beta", 2, 2);
    mission(6, "Beta", 2, 0);
    mission(7, "Beta", 2, 1);
    mission(9, "Gamma", 2, 2);
  }
  MultiplayerController& mp() { return hud.multiplayer; }
  void chooseMap(double index) {
    setMember(kMapStepper, "selectedIndex", movie::Value(index));
    send(kSettings, "Map Update");
  }
  void chooseMode(double index) {
    setMember(kModeStepper, "selectedIndex", movie::Value(index));
    send(kSettings, "Mode Update");
  }
  // The names pushed into the mode array of the last "SET_ModeData".
  std::vector<std::string> modesSent(size_t from) const { return calls("Array", "PushBack", from); }
  void frames(int n, float dt = 1.0f) {
    for (int i = 0; i < n; ++i) frame(dt);
  }
  // The small panel's buttons the player sees, each with the label it shows, in the movie's order.
  std::string buttonsShown() const {
    std::string out;
    for (const char* button : {"btn_Cancel", "btn_Play", "btn_Ok"}) {
      const std::string path = std::string("root.mov_MPSmallPanels.mov_Wrapper.") + button;
      if (!shown(path)) continue;
      out += (out.empty() ? "" : " ") + std::string(button) + "=\"" +
             text((path + ".txt_BtnContent.txt_Content").c_str()) + "\"";
    }
    return out;
  }
};

TEST_F(MultiplayerPanelTest, TheMapListHoldsTheMultiplayerMissionsAndEachMapSendsItsModes) {
  loadPanels();
  mp().BuildMapList();
  ASSERT_EQ(gHubMissions.count, 3) << "the story mission is no map";
  EXPECT_STREQ(gHubMissions.missions[1].name, "Beta");

  size_t from = mark();
  chooseMap(1);
  EXPECT_EQ(calls("Invoke", "SET_ModeData", from).size(), 1u);
  EXPECT_EQ(modesSent(from), (std::vector<std::string>{"\"Population Race\"", "\"Armageddon\"", "\"Point Capture\""}));
  chooseMode(2);
  ASSERT_TRUE(mp().ResolveMission());
  EXPECT_EQ(mp().chosenMission, 5);
  EXPECT_TRUE(logged("MultiplayerController: Beginning Map Beta Mode CTF"));

  // A map with only a Point Capture mission lists one mode, and index 0 picks it.
  from = mark();
  chooseMap(2);
  EXPECT_EQ(modesSent(from), std::vector<std::string>{"\"Point Capture\""});
  EXPECT_EQ(mp().selectedMode, 0) << "a new map starts at its first mode";
  ASSERT_TRUE(mp().ResolveMission());
  EXPECT_EQ(mp().chosenMission, 9);
}

TEST_F(MultiplayerPanelTest, IndicesTheMovieSendsOutsideTheMapsOrModesAreRefused) {
  loadPanels();
  mp().BuildMapList();
  chooseMap(2);
  const struct {
    const char* title;
    const char* stepper;
    double index;
  } cases[] = {{"map 99", "map", 99}, {"map -1", "map", -1}, {"map 1.5", "map", 1.5},
               {"mode 1 of one", "mode", 1}, {"mode 99", "mode", 99}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    const size_t from = mark();
    if (std::string(c.stepper) == "map")
      chooseMap(c.index);
    else
      chooseMode(c.index);
    EXPECT_EQ(mp().selectedMap, 2);
    EXPECT_EQ(mp().selectedMode, 0);
    EXPECT_TRUE(calls("Invoke", "SET_ModeData", from).empty());
    EXPECT_TRUE(logged(std::string("MultiplayerController:: refused ") + c.stepper + " selectedIndex"));
  }
  // A stepper whose index is no number is refused the same way.
  setMember(kMapStepper, "selectedIndex", movie::Value("two"));
  send(kSettings, "Map Update");
  EXPECT_EQ(mp().selectedMap, 2);
  EXPECT_TRUE(logged("the map stepper has no selectedIndex"));
}

TEST_F(MultiplayerPanelTest, OpeningTheSettingsStartsTheChosenBattleForTheStorePumpOnceTheLayoutIsReady) {
  loadPanels();
  Scaleform_IsPlayingAsHost = 1.0f;
  RequestMultiplayerHubOpen();
  EXPECT_TRUE(mp().WantsFocus());
  frame(0.1f);  // the focus is granted: request 2
  EXPECT_EQ(hud.focusPanel, HUD_FOCUS_MULTIPLAYER);
  EXPECT_FALSE(shown("root.mov_MPSettings.mov_Wrapper.btn_Ok")) << "the movie declares the settings hidden";
  frame(0.1f);  // the panel opens and asks to start
  EXPECT_EQ(mp().state, MP_STATE_SETTINGS);
  // Nothing fills its three steppers before it asks: the dark panel with empty fields and its
  // Cancel and OK is not put on show for the second it passes through.
  EXPECT_FALSE(shown("root.mov_MPSettings"));
  EXPECT_FALSE(mp().openRequested);
  EXPECT_EQ(gHubMissions.count, 3);
  frames(2);
  EXPECT_EQ(mp().state, MP_STATE_CLOSED);
  EXPECT_TRUE(mp().startRequested);
  EXPECT_TRUE(mp().startAsHost);
  EXPECT_EQ(mp().chosenMission, 3) << "the first map's first mode";
  EXPECT_FALSE(shown("root.mov_MPSettings"));
  hud.layoutReady = false;
  EXPECT_FALSE(IsMultiplayerLobbyRequested()) << "not before the layout is ready";
  hud.layoutReady = true;
  EXPECT_TRUE(IsMultiplayerLobbyRequested());
  ClearMultiplayerLobbyRequest();
  EXPECT_FALSE(IsMultiplayerLobbyRequested());
  frames(2);
  EXPECT_EQ(hud.focusPanel, HUD_FOCUS_NONE) << "the closed panel gives the focus back";
}

TEST_F(MultiplayerPanelTest, AMapAndModeWithoutAMissionLogsFailAndClosesTheSettings) {
  loadPanels();
  RequestMultiplayerHubOpen();
  frame(0.1f);
  frame(0.1f);
  ASSERT_EQ(mp().state, MP_STATE_SETTINGS);
  mp().PushHubEvent(MP_EVENT_DECLINED);  // dropped with the settings
  mp().selectedMode = 1;  // Alpha has only Race
  const size_t from = mark();
  frames(2);
  EXPECT_TRUE(logged("MultiplayerController: FAIL! We've tried to begin a multiplayer battle with a bad map/mode index"));
  EXPECT_EQ(mp().state, MP_STATE_CLOSED);
  EXPECT_FALSE(mp().startRequested);
  EXPECT_EQ(calls("Invoke", "ANIM_HidePanel", from).size(), 1u);
  EXPECT_FALSE(shown("root.mov_MPSettings"));
  EXPECT_FALSE(mp().HasHubEvents());
}

TEST_F(MultiplayerPanelTest, CommandsBeforeBothPanelsRegisterAreIgnored) {
  std::string text = hudtest::multiplayerMovie();
  const std::string smallRegistration = "on advance call=OBJ_MPSmallPanels";
  text.erase(text.find(smallRegistration), text.find('\n', text.find(smallRegistration)) -
                                               text.find(smallRegistration));
  ASSERT_TRUE(load(text));
  frame(0.0f);
  ASSERT_TRUE(mp().registered);
  ASSERT_FALSE(mp().small.registered);
  mp().BuildMapList();
  const size_t from = mark();
  chooseMap(1);
  send(kSettings, "OK_Clicked");
  EXPECT_EQ(mp().selectedMap, 0);
  EXPECT_TRUE(calls("Invoke", "SET_ModeData", from).empty());
  EXPECT_EQ(mp().requestedState, 0);
  EXPECT_TRUE(logged("MultiplayerController:: Map Update before both panels registered: ignored"));
  RequestMultiplayerHubOpen();
  EXPECT_FALSE(mp().WantsFocus());
  frame(0.1f);
  EXPECT_TRUE(logged("MultiplayerController: Updating but not initialized!"));
  EXPECT_EQ(hud.focusPanel, HUD_FOCUS_NONE);
}

TEST_F(MultiplayerPanelTest, TwoHubEventsOfOneFrameShowLastFirstAndTheEarlierAsksAgainOnceClosed) {
  loadPanels();
  MultiplayerPanelQueueEvent(MP_EVENT_INVITE_SENT);
  MultiplayerPanelQueueEvent(MP_EVENT_INVITED);
  frame(0.1f);  // focus: request 4
  EXPECT_EQ(mp().requestedState, MP_REQUEST_SHOW_EVENT);
  size_t from = mark();
  frame(0.1f);
  EXPECT_EQ(mp().state, MP_STATE_INVITED);
  EXPECT_EQ(calls("GotoAndStop", "INVITE_COUNTDOWN", from).size(), 1u);
  EXPECT_EQ(text("root.mov_MPSmallPanels.mov_Wrapper.txt_Message.content"), "Your Friend has invited you to play.");
  EXPECT_EQ(text("root.mov_MPSmallPanels.mov_Wrapper.btn_Ok.txt_BtnContent.txt_Content"), "Play");
  EXPECT_EQ(calls("Invoke", "SET_PanelType", from), std::vector<std::string>{"true, 1, false"});
  EXPECT_EQ(calls("Invoke", "ANIM_Open", from).size(), 1u);
  EXPECT_TRUE(shown("root.mov_MPSmallPanels.mov_Wrapper.btn_Ok")) << "the movie declares it hidden";
  EXPECT_EQ(mp().hubEvents.size(), 1u) << "the earlier event waits";

  // Nobody answers: after 30 s the invitation asks to close (request 6) and the panel closes.
  frames(29);
  EXPECT_EQ(mp().state, MP_STATE_INVITED);
  from = mark();
  frames(2);
  EXPECT_TRUE(logged("MultiplayerController: Requested new State of 6"));
  EXPECT_EQ(mp().state, MP_STATE_CLOSED);
  EXPECT_EQ(calls("Invoke", "ANIM_Close", from).size(), 1u);
  EXPECT_FALSE(shown("root.mov_MPSmallPanels"));

  // The focus goes back, and the earlier event takes it again.
  frames(4);
  EXPECT_EQ(mp().state, MP_STATE_MESSAGE);
  EXPECT_EQ(text("root.mov_MPSmallPanels.mov_Wrapper.txt_Generic.content"), "Invitation sent.");
  EXPECT_FALSE(mp().HasHubEvents());
  send(kSmall, "OK_Clicked");
  frames(3);
  EXPECT_EQ(mp().state, MP_STATE_CLOSED);
  EXPECT_EQ(hud.focusPanel, HUD_FOCUS_NONE);
}

TEST_F(MultiplayerPanelTest, TheWaitForTheHubsAnswerEndsOnItAfterThirtySecondsOrOnCancel) {
  loadPanels();
  enum class End { Started, Declined, NoAnswer, Cancelled };
  for (End end : {End::Started, End::Declined, End::NoAnswer, End::Cancelled}) {
    SCOPED_TRACE(static_cast<int>(end));
    MultiplayerPanelQueueEvent(MP_EVENT_INVITED);
    frames(2);
    ASSERT_EQ(mp().state, MP_STATE_INVITED);
    send(kSmall, "OK_Clicked");  // accept
    frames(1);
    ASSERT_EQ(mp().state, MP_STATE_WAITING);
    EXPECT_EQ(text("root.mov_MPSmallPanels.mov_Wrapper.txt_Connecting.content"), "Waiting for Reply...");
    send(kSmall, "OK_Clicked");
    EXPECT_EQ(mp().requestedState, 0) << "the wait takes no OK";
    frames(3);
    EXPECT_EQ(mp().state, MP_STATE_WAITING);
    EXPECT_FALSE(mp().leaveRequested);
    switch (end) {
      case End::Started:
        AnswerMultiplayerInvitation(true);
        frames(1);
        EXPECT_EQ(mp().state, MP_STATE_CLOSED);
        EXPECT_TRUE(logged("MultiplayerController:: BeginMultiplayerGame"));
        break;
      case End::Declined:
        AnswerMultiplayerInvitation(false);
        frames(1);
        EXPECT_EQ(mp().state, MP_STATE_MESSAGE);
        EXPECT_EQ(text("root.mov_MPSmallPanels.mov_Wrapper.txt_Message.content"), "The Host declined his Invitation.");
        send(kSmall, "Cancel_Clicked");
        frames(2);
        EXPECT_EQ(mp().state, MP_STATE_CLOSED);
        break;
      case End::NoAnswer:
        frames(26);
        EXPECT_EQ(mp().state, MP_STATE_WAITING);
        frames(2);
        EXPECT_EQ(mp().state, MP_STATE_CLOSED);
        EXPECT_TRUE(logged("no answer to the invitation"));
        break;
      case End::Cancelled:
        send(kSmall, "Cancel_Clicked");
        EXPECT_EQ(mp().state, MP_STATE_CLOSED);
        EXPECT_FALSE(shown("root.mov_MPSmallPanels"));
        EXPECT_TRUE(IsMultiplayerLeaveRequested()) << "the store pump leaves the lobby";
        ClearMultiplayerLeaveRequest();
        break;
    }
    frames(3);
    EXPECT_EQ(hud.focusPanel, HUD_FOCUS_NONE) << "the focus is free again";
  }
}

TEST_F(MultiplayerPanelTest, ALostConnectionShowsTheConnectionErrorMessagePanel) {
  loadPanels();
  MultiplayerPanelQueueEvent(MP_EVENT_CONNECTION_ERROR);
  MultiplayerPanelQueueEvent(9);  // no such event
  EXPECT_EQ(mp().hubEvents.size(), 1u);
  EXPECT_TRUE(logged("MultiplayerController:: refused hub event 9"));
  const size_t from = mark();
  frames(2);
  EXPECT_EQ(mp().state, MP_STATE_MESSAGE);
  EXPECT_EQ(text("root.mov_MPSmallPanels.mov_Wrapper.txt_Generic.content"), "Connection Error");
  EXPECT_EQ(text("root.mov_MPSmallPanels.mov_Wrapper.btn_Ok.txt_BtnContent.txt_Content"), "OKAY");
  EXPECT_EQ(text("root.mov_MPSmallPanels.mov_Wrapper.btn_Play.txt_BtnContent.txt_Content"), "OKAY");
  EXPECT_EQ(text("root.mov_MPSmallPanels.mov_Wrapper.btn_Cancel.txt_BtnContent.txt_Content"), "Cancel");
  // The labels are set as the code always set them; the movie shows a message panel's two buttons.
  EXPECT_FALSE(shown("root.mov_MPSmallPanels.mov_Wrapper.btn_Play")) << "no second OKAY";
  EXPECT_TRUE(shown("root.mov_MPSmallPanels.mov_Wrapper.btn_Ok"));
  EXPECT_TRUE(shown("root.mov_MPSmallPanels.mov_Wrapper.btn_Cancel"));
  EXPECT_EQ(calls("GotoAndStop", "INVITE_GENERIC", from).size(), 1u);
  EXPECT_EQ(calls("GotoAndStop", "FRAME_STILL", from).size(), 1u);
  EXPECT_TRUE(world().saw("Printing button message OKAY"));
}

// What the player sees after a start: the search, which the hub's take-over closes, or which the
// connection error replaces without the search's line showing through it.
TEST_F(MultiplayerPanelTest, AStartShowsTheSearchUntilTheHubTakesOverOrTheConnectionErrorReplacesIt) {
  const char* connecting = "root.mov_MPSmallPanels.mov_Wrapper.txt_Connecting.content";
  for (const bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "the store is off" : "the hub takes over");
    loadPanels();
    RequestMultiplayerHubOpen();
    frames(4);
    ASSERT_TRUE(mp().startRequested);
    EXPECT_EQ(mp().state, MP_STATE_CLOSED);
    EXPECT_TRUE(shown("root.mov_MPSmallPanels"));
    EXPECT_EQ(text(connecting), "Searching For Friends...");
    if (!fails) {
      CloseMultiplayerSearchPanel();
      EXPECT_FALSE(shown("root.mov_MPSmallPanels"));
      CloseMultiplayerSearchPanel();  // a second close changes nothing
      EXPECT_FALSE(mp().small.shown);
      continue;
    }
    MultiplayerPanelQueueEvent(MP_EVENT_CONNECTION_ERROR);
    frames(3);
    EXPECT_EQ(mp().state, MP_STATE_MESSAGE);
    EXPECT_TRUE(shown("root.mov_MPSmallPanels"));
    EXPECT_EQ(text("root.mov_MPSmallPanels.mov_Wrapper.txt_Generic.content"), "Connection Error");
    EXPECT_EQ(text(connecting), "");
    CloseMultiplayerSearchPanel();  // the error is not the search: it stays for the player's OKAY
    EXPECT_TRUE(shown("root.mov_MPSmallPanels"));
  }
}

// The search a start opened ends by the player's Cancel (the panel closes and the store pump is
// asked to leave the lobby) or by the store pump's message that no friend came; either way the HUD's
// focus is free again and a new start searches again.
TEST_F(MultiplayerPanelTest, TheSearchEndsOnCancelOrOnTheStorePumpsMessageAndANewStartSearchesAgain) {
  const char* connecting = "root.mov_MPSmallPanels.mov_Wrapper.txt_Connecting.content";
  loadPanels();
  // The third search follows the message panel of the second, as a player who searches again does.
  for (const bool cancelled : {true, false, true}) {
    SCOPED_TRACE(cancelled ? "cancelled" : "no friend in time");
    RequestMultiplayerHubOpen();
    frames(4);
    ASSERT_TRUE(mp().startRequested);
    ClearMultiplayerLobbyRequest();  // as the store pump takes it
    ASSERT_EQ(text(connecting), "Searching For Friends...");
    EXPECT_EQ(buttonsShown(), "btn_Cancel=\"Cancel\"") << "the search is left by Cancel alone";
    send(kSmall, "OK_Clicked");
    EXPECT_TRUE(shown("root.mov_MPSmallPanels")) << "OK is no way out of the search";
    if (cancelled) {
      send(kSmall, "Cancel_Clicked");
      EXPECT_FALSE(shown("root.mov_MPSmallPanels"));
      EXPECT_TRUE(IsMultiplayerLeaveRequested());
      EXPECT_TRUE(logged("MultiplayerController:: the search cancelled; leaving the lobby"));
      ClearMultiplayerLeaveRequest();
    } else {
      MultiplayerPanelQueueMessage("No friend joined in time.", "OKAY");
      frames(3);
      EXPECT_EQ(mp().state, MP_STATE_MESSAGE);
      EXPECT_EQ(text("root.mov_MPSmallPanels.mov_Wrapper.txt_Generic.content"), "No friend joined in time.");
      EXPECT_EQ(text("root.mov_MPSmallPanels.mov_Wrapper.btn_Ok.txt_BtnContent.txt_Content"), "OKAY");
      EXPECT_EQ(text(connecting), "");
      send(kSmall, "OK_Clicked");
      frames(2);
      EXPECT_FALSE(mp().leaveRequested) << "the store pump has already left";
    }
    frames(3);
    EXPECT_EQ(mp().state, MP_STATE_CLOSED);
    EXPECT_FALSE(shown("root.mov_MPSmallPanels"));
    EXPECT_EQ(hud.focusPanel, HUD_FOCUS_NONE) << "the home world has its input back";
    send(kSmall, "Cancel_Clicked");
    EXPECT_FALSE(mp().leaveRequested) << "a closed panel's Cancel asks nothing";
  }
}

// Escape on the search a start opened, or on the wait for a reply, cancels it as its Cancel does:
// the panel closes, the store pump is asked to leave, and no pause menu opens over a search that
// would run on unseen. With nothing waiting, Escape opens the menu as it always does.
TEST_F(MultiplayerPanelTest, EscapeOnTheSearchOrTheWaitCancelsItAsItsCancelDoesAndOpensNoMenu) {
  loadPanels();
  gMenu.CurrentMenu = MENU_NONE;  // in the home world, no menu up
  const auto menuShown = [] { return GuiGroups[GUI_GROUP_MENU_PANEL].target > 0.0f; };
  for (const bool search : {true, false}) {
    SCOPED_TRACE(search ? "the search" : "the wait for a reply");
    if (search) {
      RequestMultiplayerHubOpen();
      frames(4);
      ClearMultiplayerLobbyRequest();  // as the store pump takes it
      ASSERT_EQ(text("root.mov_MPSmallPanels.mov_Wrapper.txt_Connecting.content"), "Searching For Friends...");
    } else {
      MultiplayerPanelQueueEvent(MP_EVENT_INVITED);
      frames(2);
      send(kSmall, "OK_Clicked");
      frames(1);
      ASSERT_EQ(mp().state, MP_STATE_WAITING);
    }
    MenuBack();
    EXPECT_FALSE(shown("root.mov_MPSmallPanels"));
    EXPECT_TRUE(IsMultiplayerLeaveRequested()) << "the store pump leaves the lobby";
    EXPECT_FALSE(menuShown()) << "no menu over the search";
    ClearMultiplayerLeaveRequest();
    frames(3);
    EXPECT_EQ(mp().state, MP_STATE_CLOSED);
    EXPECT_EQ(hud.focusPanel, HUD_FOCUS_NONE);
  }
  MenuBack();
  EXPECT_TRUE(menuShown()) << "Escape with nothing waiting opens the menu";
  EXPECT_FALSE(IsMultiplayerLeaveRequested());
  GuiGroups[GUI_GROUP_MENU_PANEL].target = 0.0f;
}

// Escape on the other panels of the flow does what their Cancel does: a message ("Connection
// Error") closes, an invitation is declined and closes; no menu opens over either, and the HUD
// gives its focus back.
TEST_F(MultiplayerPanelTest, EscapeOnAMessageOrAnInvitationDoesWhatItsCancelDoesAndOpensNoMenu) {
  loadPanels();
  gMenu.CurrentMenu = MENU_NONE;
  const auto menuShown = [] { return GuiGroups[GUI_GROUP_MENU_PANEL].target > 0.0f; };
  for (const int32_t event : {MP_EVENT_CONNECTION_ERROR, MP_EVENT_INVITED}) {
    SCOPED_TRACE(event);
    MultiplayerPanelQueueEvent(event);
    frames(2);
    ASSERT_EQ(mp().state, event == MP_EVENT_INVITED ? MP_STATE_INVITED : MP_STATE_MESSAGE);
    ASSERT_TRUE(shown("root.mov_MPSmallPanels"));
    MenuBack();
    EXPECT_FALSE(menuShown()) << "no menu over the panel";
    frames(3);
    EXPECT_EQ(mp().state, MP_STATE_CLOSED);
    EXPECT_FALSE(shown("root.mov_MPSmallPanels"));
    EXPECT_EQ(hud.focusPanel, HUD_FOCUS_NONE);
  }
  MenuBack();
  EXPECT_TRUE(menuShown()) << "Escape with no panel up opens the menu";
  GuiGroups[GUI_GROUP_MENU_PANEL].target = 0.0f;
}

// Each small panel shows only the buttons whose labels it sets, so that no button shows a label
// left from the panel before (a message panel gives OK, Play and Cancel its button text) or no label
// at all; the searching and the waiting panels take Cancel alone.
TEST_F(MultiplayerPanelTest, EachSmallPanelShowsOnlyTheButtonsItLabelsWhateverPanelCameBefore) {
  const struct {
    int32_t type;
    const char* buttons;
  } cases[] = {
      {MP_PANEL_SEARCHING, "btn_Cancel=\"Cancel\""},
      {MP_PANEL_WAITING, "btn_Cancel=\"Cancel\""},
      {MP_PANEL_INVITE_SENT, "btn_Cancel=\"Cancel\" btn_Ok=\"OK\""},
      {MP_PANEL_ACCEPTED, "btn_Cancel=\"Cancel\" btn_Ok=\"Play\""},
      {MP_PANEL_INVITED, "btn_Cancel=\"Cancel\" btn_Ok=\"Play\""},
      {MP_PANEL_DECLINED, "btn_Cancel=\"Cancel\" btn_Ok=\"OK\""},
      {MP_PANEL_HOST_DECLINED, "btn_Cancel=\"Cancel\" btn_Ok=\"OK\""},
      {MP_PANEL_MESSAGE, "btn_Cancel=\"Cancel\" btn_Ok=\"OKAY\""},
  };
  for (const bool afterMessage : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << "panel " << c.type << (afterMessage ? " after a message" : " first"));
      loadPanels();
      HudShowClip(mp().small.clip, true);  // as the panel's opening shows it
      if (afterMessage) mp().ShowMessagePanel(MP_PANEL_MESSAGE, "No friend joined in time.", "OKAY");
      mp().ShowMessagePanel(c.type, "Connection Error", "OKAY");
      EXPECT_EQ(buttonsShown(), c.buttons);
    }
  }
}

TEST_F(MultiplayerPanelTest, MalformedCallsAreLoggedAndChangeNothing) {
  ASSERT_TRUE(load(hudtest::multiplayerMovie(false)));
  movie::Value clip;
  ASSERT_TRUE(movie()->GetVariable(&clip, "root.mov_MPSettings"));
  const movie::Value noClip[] = {movie::Value("Register_MPSettings"), movie::Value(3)};
  const movie::Value numberCommand[] = {movie::Value(7), clip};
  hud.OnFlashCallback(movie(), kSettings, noClip, 2);
  hud.OnFlashCallback(movie(), kSettings, numberCommand, 2);
  hud.OnFlashCallback(movie(), kSmall, nullptr, 3);
  EXPECT_FALSE(mp().registered);
  EXPECT_FALSE(mp().small.registered);
  EXPECT_TRUE(logged("FLASH:: Ignored OBJ_MPSettings call: argument 2 is 3"));
  EXPECT_TRUE(logged("FLASH:: Ignored OBJ_MPSettings call: argument 1 is 7"));
}

}  // namespace
