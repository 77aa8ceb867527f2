// The HUD manager against a movie the runtime stand-in plays: the load hand-shake, the debug
// display and visibility modes, the focus between panels, the event flags and their chunk, the
// dispatch by object name, and malformed calls of the movie.
#include <cstring>
#include <vector>

#include "frame/boot_data.h"
#include "frame/svc_boot.h"
#include "frame/svc_gui.h"
#include "frame/world.h"
#include "gui/gui_tables.h"
#include "gui/menu_state.h"
#include "multiplayer/prompt_dialogs.h"
#include "online/acquisitions.h"
#include "save/save_file.h"
#include "hud_fixture.h"

namespace {

using hudtest::HudTest;

// HudTest's SetUp makes gFrame.Hud point at the test's own manager, which is how the static
// HudEventFlags::Set and IsSet find it. Loading a movie is a separate call, so a test that leaves
// load() out runs the manager alone, and its layout never becomes ready.
class HudManagerTest : public HudTest {};

// ---- the hand-shake --------------------------------------------------------------------------

TEST_F(HudManagerTest, RegisterAndLoadCompleteEachStartALoadStepOneSecondLater) {
  ASSERT_TRUE(load());
  EXPECT_TRUE(logged("Config: SCALEFORM: INIT 1\n"));
  EXPECT_TRUE(logged("Config: SCALEFORM: INIT 3\n"));
  // The movie's first advance registered its root and the gems panel.
  EXPECT_TRUE(hud.root.IsDisplayObject());
  EXPECT_TRUE(hud.gemsCounter.registered);
  EXPECT_TRUE(logged("Flash: FLASH:: Recieved Flash Callback: OBJ_HUD"));
  // Two halves make up the one-second register delay. The second frame's update sends
  // "StartLoadStep"; the movie answers while that same frame is drawn, so the layout delay is
  // running by the end of it but counts time only from the next frame's update.
  frame(0.5f);
  EXPECT_EQ(invoked("StartLoadStep"), 0);
  frame(0.5f);
  EXPECT_EQ(invoked("StartLoadStep"), 1);
  EXPECT_TRUE(hud.layoutDelay.IsRunning()) << "the movie answered Load_Complete when drawn";
  // 0.9 s leaves the layout delay just short and the 0.1 s below completes it, so "SetupLayout",
  // the first debug state and the first visibility mode must all come in that one frame.
  frame(0.9f);
  EXPECT_EQ(invoked("SetupLayout"), 0);
  EXPECT_FALSE(hud.layoutReady);
  EXPECT_EQ(invoked("HideDebug"), 0) << "no debug state before the layout";
  EXPECT_EQ(hud.visibilityMode, 0) << "no visibility mode before the layout";
  frame(0.1f);
  EXPECT_EQ(invoked("SetupLayout"), 1);
  EXPECT_TRUE(hud.layoutReady);
  // The same frame sends the debug state (-1 at first) and applies a mode (0 at first).
  EXPECT_EQ(invoked("HideDebug"), 1);
  EXPECT_EQ(hud.debugShown, 0);
  EXPECT_EQ(hud.visibilityMode, 4) << "the level has not started";
  EXPECT_TRUE(logged("Flash: SCALEFORM:: Entereing Game State 4"));
  // invoked() counts over the movie's whole call log, so a count that is still 1 after five more
  // frames means nothing was sent again.
  for (int i = 0; i < 5; ++i) frame(0.1f);
  EXPECT_EQ(invoked("HideDebug"), 1) << "sent once until the tunable changes";
  EXPECT_EQ(invoked("StartLoadStep"), 1);
  EXPECT_EQ(invoked("SetupLayout"), 1);
  // Two frames follow the change: the first has to send "ShowDebug", the second must not repeat
  // it.
  Scaleform_IsDebugging = 1;
  frame(0.1f);
  frame(0.1f);
  EXPECT_EQ(invoked("ShowDebug"), 1);
  EXPECT_EQ(hud.debugShown, 1);
}

TEST_F(HudManagerTest, ASecondRegisterReplacesTheRootAndStartsTheDelayAgain) {
  ASSERT_TRUE(load());
  frame(0.5f);
  movie::Value other = movie()->GetRoot();
  movie::Value clip;
  ASSERT_TRUE(other.GetMember("mov_Store", &clip));
  const movie::Value args[] = {movie::Value("Register"), clip};
  // Half of the first delay is used up here. The new Register sets it back to 0, so the load step
  // is due two half-second frames later, and it goes to the clip registered last, not to the
  // movie's root.
  hud.OnFlashCallback(movie(), "OBJ_HUD", args, 2);
  frame(0.5f);
  EXPECT_EQ(invoked("StartLoadStep"), 0) << "the delay started again";
  frame(0.5f);
  EXPECT_EQ(invoked("StartLoadStep", "root.mov_Store"), 1);
}

TEST_F(HudManagerTest, ALoadCompleteBeforeAnyRegisterWaitsForTheRoot) {
  const movie::Value complete[] = {movie::Value("Load_Complete")};
  // No movie is needed for this command: it only starts the layout delay. The 40 frames below are
  // about 4 s, well past that delay, so what holds the layout back is the absent root.
  hud.OnFlashCallback(nullptr, "OBJ_HUD", complete, 1);
  for (int i = 0; i < 40; ++i) frame(0.1f);
  EXPECT_FALSE(hud.layoutReady) << "no layout without a root";
  EXPECT_EQ(hud.debugShown, -1);
  // A movie that registers and never answers the load step: the early "Load_Complete" is taken
  // once the root is there.
  ASSERT_TRUE(load("movie 1\nstage 64 64\non advance call=OBJ_HUD string=Register clip=root\n"));
  // The register delay still has to run its full second first. After that the layout needs only a
  // 0.1 s frame, not another second, because the delay begun by the early "Load_Complete" has long
  // run out.
  frame(1.0f);
  EXPECT_EQ(invoked("StartLoadStep"), 1);
  EXPECT_FALSE(hud.layoutReady);
  frame(0.1f);
  EXPECT_TRUE(hud.layoutReady);
  EXPECT_EQ(invoked("SetupLayout"), 1);
}

TEST_F(HudManagerTest, WithoutAMovieTheHudUpdatesAndNeverTouchesARoot) {
  world().fakes().answer("GetDialogFadeSum", 0);
  // About ten seconds, far longer than both hand-shake delays together. Without a player, frame()
  // updates the HUD but draws nothing.
  for (int i = 0; i < 100; ++i) frame(0.1f);
  EXPECT_FALSE(hud.layoutReady);
  EXPECT_EQ(hud.visibilityMode, 0);
  EXPECT_TRUE(hud.root.IsUndefined());
}

// ---- visibility ---------------------------------------------------------------------------------

TEST_F(HudManagerTest, VisibilityModesSetTheRootAndThePanelsDisplayModes) {
  // The world must exist before the loop below writes G->gameMode.
  ASSERT_TRUE(WorldCreate());
  ASSERT_TRUE(load());
  throughLayout();
  struct Case {
    const char* title;
    float fade;
    int32_t gameMode;
    std::vector<int32_t> flags;
    int32_t mode;
    bool rootVisible;
    int32_t population, gems, battle;
  };
  // The rows also fix which condition wins. Keys 5 and 6 give mode 2, but the same keys under a
  // fade of 0.25 give mode 1. Key 5 alone gives mode 5, but mode 3 in a versus game, and with no
  // key set the mode is 4.
  const Case cases[] = {
      {"a dialog fading", 0.25f, 0, {5, 6}, 1, false, 1, 1, 1},
      {"gem spending shown", 0, 0, {5, 6}, 2, true, 2, 2, 1},
      {"a versus game", 0, 2, {5}, 3, true, 1, 1, 2},
      {"before the level's start", 0, 0, {}, 4, true, 1, 1, 1},
      {"the home world", 0, 0, {5}, 5, true, 2, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    world().fakes().answer("GetDialogFadeSum", c.fade);
    G->gameMode = c.gameMode;
    // Without this the keys of one row would carry into the next: key 6 from the gem spending row
    // would still be set in the versus row.
    hud.eventFlags.Clear();
    for (int32_t key : c.flags) HudEventFlags::Set(key);
    frame(0.1f);
    // GetVisibilityMode works the mode out at the time of the call, while visibilityMode holds the
    // one the last update applied. After a frame with unchanged conditions the two must agree.
    EXPECT_EQ(hud.GetVisibilityMode(), c.mode);
    EXPECT_EQ(hud.visibilityMode, c.mode);
    movie::Value visible;
    ASSERT_TRUE(hud.root.GetMember("visible", &visible));
    EXPECT_EQ(visible.GetBool(), c.rootVisible);
    EXPECT_EQ(hud.populationBar.requestedState, c.population);
    EXPECT_EQ(hud.gemsCounter.requestedState, c.gems);
    EXPECT_EQ(hud.battleBar.requestedState, c.battle);
  }
  // The in-game menu and the GUI switched off hide the HUD as a fading dialog does.
  world().fakes().answer("GetDialogFadeSum", 0);
  // No frame is needed from here on, since GetVisibilityMode reads the conditions directly. The
  // last row's state, key 5 and game mode 0, stays in force, which is why the final check gets
  // mode 5 again.
  gMenu.CurrentMenu = MENU_MAP_EDITOR;
  EXPECT_EQ(hud.GetVisibilityMode(), 1);
  gMenu.CurrentMenu = MENU_NONE;
  GlobalGUIDisable = 1;
  EXPECT_EQ(hud.GetVisibilityMode(), 1);
  GlobalGUIDisable = 0;
  // So does the story map on its way in (its message panel's group 2, or the temple notice's 37),
  // which would otherwise lie under the population bar at the screen's top left.
  for (int32_t group : {GUI_GROUP_RIGHT_PANEL, GUI_GROUP_DIALOG_SHADE}) {
    // The group's target alone decides: the HUD gives way as soon as the panel is told to come in,
    // before it has finished doing so.
    GuiGroups[group].target = 1.0f;
    EXPECT_EQ(hud.GetVisibilityMode(), 1) << group;
    GuiGroups[group].target = 0.0f;
  }
  EXPECT_EQ(hud.GetVisibilityMode(), 5) << "the home world's again";
}

// ---- focus --------------------------------------------------------------------------------------

// The store wants the focus when it is registered, asked to open and the HUD shows gem spending.
void wantStore(HudManager& hud, bool on) {
  hud.store.registered = on;
  hud.store.openWanted = on;
  hud.visibilityMode = on ? 2 : 0;
}

// The card book wants the focus when it is registered, asked to open and the HUD shows a mode it
// opens in.
void wantBook(HudManager& hud, bool on) {
  hud.scrapbook.registered = on;
  hud.scrapbook.openRequested = on;
  // Modes 2 and 4 are kept because the book opens in them too. After wantStore has set mode 2,
  // changing it to 5 would take away the store's own condition, and the two panels could not
  // compete.
  if (on && hud.visibilityMode != 2 && hud.visibilityMode != 4) hud.visibilityMode = 5;
}

TEST_F(HudManagerTest, OfTwoPanelsWantingTheFocusOnlyTheFirstInOrderIsGrantedTheOtherWaits) {
  wantStore(hud, true);
  wantBook(hud, true);
  frame(0.1f);
  EXPECT_EQ(hud.focusPanel, HUD_FOCUS_SCRAPBOOK);
  EXPECT_EQ(hud.scrapbook.requestedState, 8) << "no new card waits: the book opens on its index";
  EXPECT_EQ(hud.store.requestedState, 0);
  EXPECT_TRUE(hud.IsActive());
  EXPECT_TRUE(hud.IsModal());
  EXPECT_TRUE(hud.IsBusy());
  // The store still wants the focus during these frames, but an open panel keeps it: a waiting
  // panel is not even asked to change its state.
  for (int i = 0; i < 3; ++i) frame(0.1f);
  EXPECT_EQ(hud.focusPanel, HUD_FOCUS_SCRAPBOOK) << "the book is open";
  EXPECT_EQ(hud.scrapbook.state, SCRAPBOOK_BOOK_OPEN);
  EXPECT_EQ(hud.store.requestedState, 0);
  hud.scrapbook.HandleRequest(2);  // the book closes once it has opened
  // Three seconds let the book finish opening and then carry out the close. The focus is only
  // given up in this frame; the waiting store gets it in the next one, so there is a frame between
  // them with no focus panel.
  frame(3.0f);
  EXPECT_EQ(hud.focusPanel, HUD_FOCUS_NONE);
  EXPECT_FALSE(hud.IsModal());
  frame(0.1f);
  EXPECT_EQ(hud.focusPanel, HUD_FOCUS_STORE);
  EXPECT_EQ(hud.store.requestedState, 2);
  EXPECT_TRUE(logged("Flash: MultiplayerController: Requested new State of 2"));
}

TEST_F(HudManagerTest, EachFocusPanelIsOpenedInItsOwnState) {
  struct Case {
    const char* title;
    HudPanel* panel;
    int32_t focus;
    int32_t state;
  };
  // No movie registers the view here, so it is done by hand. The queued card is what makes the
  // book open in state 1 instead of on its index, state 8.
  hud.scrapbook.newCards.registered = true;
  hud.scrapbook.newCards.QueueCard(1);
  const Case cases[] = {{"a new card waits", &hud.scrapbook, HUD_FOCUS_SCRAPBOOK, 1},
                        {"a hub event waits", &hud.multiplayer, HUD_FOCUS_MULTIPLAYER, 4},
                        {"results", &hud.results, HUD_FOCUS_RESULTS, 2},
                        {"store", &hud.store, HUD_FOCUS_STORE, 2}};
  // The queued card makes the book want the focus once it is registered and shown.
  const auto want = [&](HudPanel* panel, bool on) {
    if (panel == &hud.store) wantStore(hud, on);
    else if (panel == &hud.scrapbook) {
      hud.scrapbook.registered = on;
      hud.visibilityMode = on ? 5 : 0;
    } else if (panel == &hud.multiplayer) {
      hud.multiplayer.registered = hud.multiplayer.small.registered = on;
      // Cleared in both directions, so that exactly one event waits when the panel is switched on
      // and none when it is switched off.
      hud.multiplayer.hubEvents.clear();
      if (on) hud.multiplayer.PushHubEvent(MP_EVENT_INVITE_SENT);
    } else panel->wantsFocus = on;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    want(c.panel, true);
    frame(0.1f);
    EXPECT_EQ(hud.focusPanel, c.focus);
    EXPECT_EQ(c.panel->requestedState, c.state);
    want(c.panel, false);
    // The focus is released only when the panel no longer wants it and has also gone back to state
    // 0. The two frames give the manager time to see that before the next row starts.
    c.panel->SetRequestedState(0);
    frame(0.1f);
    frame(0.1f);
    EXPECT_EQ(hud.focusPanel, HUD_FOCUS_NONE);
  }
}

TEST_F(HudManagerTest, NoFocusIsGivenUnderADialogOrWhileTheFollowersNameIsAsked) {
  wantBook(hud, true);
  hud.multiplayer.registered = hud.multiplayer.small.registered = true;
  hud.multiplayer.openRequested = true;
  world().fakes().answer("GetDialogFadeSum", 1.0);
  frame(0.1f);
  EXPECT_EQ(hud.focusPanel, HUD_FOCUS_NONE) << "a dialog is up";
  // The sum stays at 0.5 to the end of the test, yet the book gets the focus at last. A half-faded
  // dialog therefore does not hold the focus back as 1.0 does, though a sum of 0.25 is already
  // enough to hide the HUD.
  world().fakes().answer("GetDialogFadeSum", 0.5);
  ForcePeopleNameEntry = 1;
  if (!G) { ASSERT_TRUE(WorldCreate()); }
  G->FollowersName[0] = '\0';
  frame(0.1f);
  EXPECT_EQ(gPrompt.kind, 7) << "the followers' name prompt is asked first";
  EXPECT_GT(GuiGroups[GUI_GROUP_PROMPT].target, 0.0f);
  EXPECT_EQ(hud.focusPanel, HUD_FOCUS_NONE) << "nothing else is requested";
  // Filling in the name does not end the wait by itself. While the prompt's GUI group has a target
  // above 0 the focus stays withheld; only when it drops to 0 is the book served, ahead of the
  // multiplayer panel that was also asked to open.
  std::strcpy(G->FollowersName, "Flock");
  frame(0.1f);
  EXPECT_EQ(hud.focusPanel, HUD_FOCUS_NONE) << "the prompt still waits for its answer";
  GuiGroups[GUI_GROUP_PROMPT].target = 0.0f;  // answered
  frame(0.1f);
  EXPECT_EQ(hud.focusPanel, HUD_FOCUS_SCRAPBOOK);
}

TEST_F(HudManagerTest, TheCardInfoPanelOpensBesideTheFocusAndIsForgottenWhenIdle) {
  hud.cardInfo.Show(0x1234);
  frame(0.1f);
  EXPECT_TRUE(hud.cardInfoShown);
  EXPECT_EQ(hud.cardInfo.requestedState, 2);
  EXPECT_EQ(hud.focusPanel, HUD_FOCUS_NONE);
  frame(0.1f);
  EXPECT_EQ(hud.cardInfo.requestedState, 2) << "asked once";
  // Both the wish and the requested state have to go before the next update drops cardInfoShown.
  hud.cardInfo.wantsShow = false;
  hud.cardInfo.SetRequestedState(0);
  frame(0.1f);
  EXPECT_FALSE(hud.cardInfoShown);
}

// ---- event flags ------------------------------------------------------------------------------

TEST_F(HudManagerTest, EventFlagsTakeSevenKeysAndAnEighthHasNoEffect) {
  world().setUtcStart(5000);
  // Keys 1 to 7 take up every slot, in the order they are set. A new key then finds no room and is
  // dropped; no older key is pushed out for it.
  for (int32_t key = 1; key <= 7; ++key) HudEventFlags::Set(key);
  EXPECT_TRUE(HudEventFlags::IsSet(7));
  EXPECT_EQ(hud.eventFlags.slots[0].time, 5000.0);
  const HudEventFlags before = hud.eventFlags;
  HudEventFlags::Set(8);
  EXPECT_FALSE(HudEventFlags::IsSet(8));
  for (int i = 0; i < HUD_EVENT_FLAG_SLOTS; ++i) {
    EXPECT_EQ(hud.eventFlags.slots[i].key, before.slots[i].key);
    EXPECT_EQ(hud.eventFlags.slots[i].time, before.slots[i].time);
  }
  // Setting a key again marks its own slot with the new time.
  hud.eventFlags.ClearMarks();
  world().advance(250);
  HudEventFlags::Set(3);
  EXPECT_TRUE(HudEventFlags::IsSet(3));
  EXPECT_FALSE(HudEventFlags::IsSet(4));
  EXPECT_EQ(hud.eventFlags.slots[2].time, 5250.0);
  gFrame.Hud = nullptr;
  HudEventFlags::Set(5);
  EXPECT_FALSE(HudEventFlags::IsSet(5)) << "no HUD, no flags";
}

TEST_F(HudManagerTest, TheChunkKeepsKeysTwoToSixAndADamagedChunkLeavesTheFlagsEmpty) {
  // Slots fill in this order, so key 7 sits in slot 2 and key 3 in slot 3, the one unmarked below.
  // Reading drops keys 1 and 7 and closes the gaps: 2, 3, 4, 5, 6 move to slots 0 to 4, and key 6
  // with its time of 6000 ends up in slot 4.
  for (int32_t key : {1, 2, 7, 3, 4, 5, 6}) hud.eventFlags.Mark(key, 1000.0 * key);
  hud.eventFlags.slots[3].set = false;  // key 3 saved unmarked
  std::vector<uint8_t> chunk(HUD_EVENT_FLAGS_CHUNK_BYTES);
  hud.eventFlags.Write(chunk.data());
  // The chunk starts with the slot count in a 4-byte head, then 16 bytes a slot. Writing keeps
  // slot positions, so key 2 is at 4 + 16 = 20 and its mark at 24.
  EXPECT_EQ(chunk[0], 7);
  EXPECT_EQ(chunk[4 + 16], 2) << "slot 1's key";
  EXPECT_EQ(chunk[4 + 16 + 4], 1) << "its mark";
  HudEventFlags read;
  ASSERT_TRUE(read.Read(chunk.data(), chunk.size()));
  const int32_t keys[] = {2, 3, 4, 5, 6, 0, 0};
  for (int i = 0; i < HUD_EVENT_FLAG_SLOTS; ++i) EXPECT_EQ(read.slots[i].key, keys[i]) << i;
  // Has needs the mark as well as the key: key 3 came back in slot 1, but unmarked.
  EXPECT_FALSE(read.Has(3));
  EXPECT_TRUE(read.Has(6));
  EXPECT_EQ(read.slots[4].time, 6000.0);
  EXPECT_FALSE(read.Has(1));
  EXPECT_FALSE(read.Has(7));

  struct Damage {
    const char* title;
    size_t length;
    uint8_t count;
  };
  for (const Damage& d : {Damage{"cut short", HUD_EVENT_FLAGS_CHUNK_BYTES - 1, 7},
                          Damage{"too long", HUD_EVENT_FLAGS_CHUNK_BYTES + 16, 7}, Damage{"another count", 0, 6},
                          Damage{"empty", 0, 0}}) {
    SCOPED_TRACE(d.title);
    std::vector<uint8_t> bad = chunk;
    // A length of 0 in the table means the regular size, unless the count is 0 too. "another
    // count" is thus a full-sized chunk whose first byte is 6, and "empty" has no bytes at all.
    bad.resize(d.length ? d.length : (d.count ? HUD_EVENT_FLAGS_CHUNK_BYTES : 0));
    if (!bad.empty()) bad[0] = d.count;
    HudEventFlags flags;
    // Marked beforehand to show that a refused chunk also clears what the flags held, and does not
    // merely leave them as they were.
    flags.Mark(2, 1.0);
    EXPECT_FALSE(flags.Read(bad.data(), bad.size()));
    for (const HudEventFlagSlot& slot : flags.slots) EXPECT_EQ(slot.key, 0);
  }
  EXPECT_TRUE(logged("SaveLoad: tutorialData_V1 chunk refused"));
  for (int32_t key : {-1, 0, 1, 2, 6, 7}) EXPECT_EQ(IsPersistentEventKey(key), key >= 2 && key <= 6) << key;
}

TEST_F(HudManagerTest, TheFlagsRoundTripThroughTheSaveFileAsTheirChunk) {
  ASSERT_TRUE(WorldCreate());
  ASSERT_TRUE(RegisterChunkSaver(HUD_EVENT_FLAGS_CHUNK, SaveHudEventFlagsChunk));
  ASSERT_TRUE(RegisterChunkLoader(HUD_EVENT_FLAGS_CHUNK, LoadHudEventFlagsChunk));
  for (int32_t key : {1, 2, 4, 6, 9}) HudEventFlags::Set(key);
  WriteSaveFile();
  hud.eventFlags.Clear();
  // Key 7 is set after saving, so its absence below shows that loading replaces the flags instead
  // of adding to them. Of the saved keys, 1 and 9 lie outside 2 to 6 and are dropped, and the rest
  // move up.
  HudEventFlags::Set(7);
  ReadSaveFile();
  const int32_t keys[HUD_EVENT_FLAG_SLOTS] = {2, 4, 6, 0, 0, 0, 0};
  for (int i = 0; i < HUD_EVENT_FLAG_SLOTS; ++i) EXPECT_EQ(hud.eventFlags.slots[i].key, keys[i]) << i;
  EXPECT_TRUE(HudEventFlags::IsSet(6));
  EXPECT_FALSE(HudEventFlags::IsSet(7)) << "the flags are the saved ones";
  int32_t length = 0;
  gFrame.Hud = nullptr;
  EXPECT_EQ(SaveHudEventFlagsChunk(&length), nullptr);
  EXPECT_EQ(length, -1) << "no HUD: the chunk is written empty";
}

// ---- dispatch ---------------------------------------------------------------------------------

TEST_F(HudManagerTest, TestCallActsOnlyOnceTheLayoutIsReady) {
  ASSERT_TRUE(load());
  HudEventFlags::Set(2);
  HudEventFlags::Set(5);
  SetupItemLimits(0x1234, 5, 5);
  ASSERT_TRUE(AcquireItem(0x1234, 2));
  // The movie has registered its root by now, but no frame has run, so the layout is not ready and
  // the call must leave acquisitions, card index and flags as they are.
  hud.OnFlashCallback(movie(), "TESTCALL", nullptr, 0);
  EXPECT_EQ(GetItemAcquiredCount(0x1234), 2);
  EXPECT_EQ(hud.scrapbook.index.rebuilds, 0);
  EXPECT_TRUE(HudEventFlags::IsSet(2));
  throughLayout();
  hud.OnFlashCallback(movie(), "TESTCALL", nullptr, 0);
  EXPECT_EQ(GetItemAcquiredCount(0x1234), 0) << "the acquisitions are reset";
  EXPECT_EQ(hud.scrapbook.index.rebuilds, 1);
  HudLevelStart(&hud);  // the boot's level start resets the same
  EXPECT_EQ(hud.scrapbook.index.rebuilds, 2);
  HudLevelStart(nullptr);
  EXPECT_FALSE(HudEventFlags::IsSet(2));
  EXPECT_FALSE(HudEventFlags::IsSet(5));
  EXPECT_EQ(hud.eventFlags.slots[0].key, 2) << "keys and times stay";
}

TEST_F(HudManagerTest, CallsReachThePanelTheyNameAndOthersAreIgnoredAfterTheLogLine) {
  ASSERT_TRUE(load());
  movie::Value clip;
  ASSERT_TRUE(hud.root.GetMember("mov_Store", &clip));
  struct Case {
    const char* object;
    const char* command;
    HudPanel* panel;
  };
  const Case cases[] = {
      {"OBJ_MPSettings", "Register_MPSettings", &hud.multiplayer}, {"OBJ_MPResults", "Register", &hud.results},
      {"OBJ_Scrapbook", "Register", &hud.scrapbook},               {"OBJ_Store", "Register", &hud.store},
      {"OBJ_Population", "Register", &hud.populationBar},            {"OBJ_BattleBar", "Register", &hud.battleBar},
      {"OBJ_CardInfo", "Register", &hud.cardInfo},
  };
  // One clip serves every panel, since only its being a display object matters. The multiplayer
  // panel differs from the others in the table by having a register command of its own name.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.object);
    const movie::Value args[] = {movie::Value(c.command), clip};
    hud.OnFlashCallback(movie(), c.object, args, 2);
    EXPECT_TRUE(c.panel->registered);
    EXPECT_TRUE(c.panel->clip.IsDisplayObject());
  }
  // The card book's card-get view registers its examiner clip.
  const movie::Value examiner[] = {movie::Value("RegisterCardExaminer"), clip};
  hud.OnFlashCallback(movie(), "OBJ_CardGet", examiner, 2);
  EXPECT_TRUE(hud.scrapbook.newCards.registered);
  EXPECT_TRUE(hud.scrapbook.newCards.examiner.IsDisplayObject());
  // Unknown names, case variants, and commands no panel knows: logged and nothing else.
  const movie::Value args[] = {movie::Value("Register"), clip};
  const movie::Value unknownCommand[] = {movie::Value("Explode")};
  hud.OnFlashCallback(movie(), "OBJ_Unknown", args, 2);
  // Object names are matched by exact case, so this must not reach the gems panel.
  hud.OnFlashCallback(movie(), "obj_gems", args, 2);
  hud.OnFlashCallback(movie(), "OBJ_HUD", unknownCommand, 1);
  hud.OnFlashCallback(movie(), "OBJ_Gems", unknownCommand, 1);
  EXPECT_TRUE(logged("Flash: FLASH:: Recieved Flash Callback: OBJ_Unknown"));
  EXPECT_TRUE(logged("Flash: FLASH:: Recieved Flash Callback: obj_gems"));
  EXPECT_TRUE(logged("Flash: FLASH:: OBJ_HUD command Explode ignored"));
  EXPECT_TRUE(logged("Flash: FLASH:: GemsCounter: command Explode ignored"));
  EXPECT_FALSE(hud.registerDelay.IsRunning() && hud.registerDelay.elapsed > 0);
}

// Calls the movie could send wrongly: each is logged and changes nothing.
TEST_F(HudManagerTest, MalformedCallsAreLoggedAndIgnored) {
  ASSERT_TRUE(load());
  // Start from a manager the movie has not reached yet.
  hud.root = movie::Value();
  hud.registerDelay.Reset();
  hud.gemsCounter.registered = false;
  hud.gemsCounter.clip = movie::Value();
  movie::Value clip;
  ASSERT_TRUE(movie()->GetRoot().GetMember("mov_Gems", &clip));
  const movie::Value number[] = {movie::Value(3.0)};
  const movie::Value registerOnly[] = {movie::Value("Register")};
  const movie::Value registerText[] = {movie::Value("Register"), movie::Value("root")};
  const movie::Value registerNull[] = {movie::Value("Register"), movie::Value::MakeNull()};
  const movie::Value clipFirst[] = {clip, movie::Value("Register")};
  struct Case {
    const char* title;
    const char* name;
    const movie::Value* args;
    uint32_t count;
    const char* logLine;
  };
  // Arguments are numbered from 1 in the log. The row with three arguments passes a null array, so
  // the pointer has to be checked before any argument is read, whatever the count says.
  const Case cases[] = {
      {"OBJ_HUD without arguments", "OBJ_HUD", nullptr, 0, "Ignored OBJ_HUD call: 0 arguments"},
      {"OBJ_HUD with a number", "OBJ_HUD", number, 1, "Ignored OBJ_HUD call: argument 1 is 3"},
      {"Register without a clip", "OBJ_HUD", registerOnly, 1, "Ignored OBJ_HUD call: 1 arguments"},
      {"Register with a text", "OBJ_HUD", registerText, 2, "Ignored OBJ_HUD call: argument 2 is \"root\""},
      {"Register with null", "OBJ_HUD", registerNull, 2, "Ignored OBJ_HUD call: argument 2 is null"},
      {"a count beyond the arguments", "OBJ_HUD", nullptr, 3, "Ignored OBJ_HUD call: 3 arguments"},
      {"a panel call led by a clip", "OBJ_Gems", clipFirst, 2, "Ignored OBJ_Gems call: argument 1 is clip"},
      {"a panel Register without a clip", "OBJ_Gems", registerText, 2, "Ignored OBJ_Gems call: argument 2"},
      {"a panel call of a number", "OBJ_Gems", number, 1, "Ignored OBJ_Gems call: argument 1 is 3"},
      {"no name", nullptr, registerOnly, 1, "Ignored a Flash Callback without a name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    hud.OnFlashCallback(movie(), c.name, c.args, c.count);
    // The whole log is searched, and it grows from row to row, so each row expects a text that no
    // earlier row produces. A leading part of the line is enough.
    EXPECT_TRUE(logged(c.logLine)) << world().logText();
    EXPECT_TRUE(hud.root.IsUndefined());
    EXPECT_FALSE(hud.registerDelay.running);
    EXPECT_FALSE(hud.layoutDelay.running);
    EXPECT_FALSE(hud.gemsCounter.registered);
  }
  // About three seconds, enough for a wrongly started register delay to run out and show itself as
  // a "StartLoadStep".
  for (int i = 0; i < 30; ++i) frame(0.1f);
  EXPECT_EQ(invoked("StartLoadStep"), 0);
}

// ---- the rest of the manager ---------------------------------------------------------------------

TEST_F(HudManagerTest, ResetPanelsAndTheLowestActivePlotSize) {
  ASSERT_TRUE(WorldCreate());
  // Set before ResetPanels, which builds the mission list from the map table: the one present
  // mission gives one entry, and that entry points back at index 4.
  G->mapInfo[4].present = 1;
  G->mapInfo[4].missionType = 1;
  hud.ResetPanels();
  EXPECT_EQ(gMissionProgress.listedMissions, 1) << "the results panel's mission list is rebuilt";
  EXPECT_EQ(gMissionProgress.entries[0].missionIndex, 4);
  EXPECT_EQ(hud.scrapbook.index.rebuilds, 1);

  HouseValuesRow rows[32] = {};
  gBootTables.currentHouseValues = rows;
  // With no row enabled the result is the default of 20.
  ComputeLowestActiveValue();
  EXPECT_EQ(MinPlotSize, 20);
  rows[0].baseSize = 2, rows[0].enabled = 1;  // rows 0 and 1 are not looked at
  rows[1].baseSize = 3, rows[1].enabled = 1;
  rows[2].baseSize = 30, rows[2].enabled = 1;
  rows[5].baseSize = 9, rows[5].enabled = 0;
  rows[9].baseSize = 12, rows[9].enabled = 1;
  rows[31].baseSize = 11, rows[31].enabled = 1;
  rows[20].baseSize = -4, rows[20].enabled = 1;
  // Lower than any size that counts, to show that the old value plays no part. Rows 2, 9 and 31
  // offer 30, 12 and 11; row 5 is disabled and row 20 is negative, so the answer is 11, from the
  // table's last row.
  MinPlotSize = 5;
  ComputeLowestActiveValue();
  EXPECT_EQ(MinPlotSize, 11);
  // The rows are local to this test, so the global pointer must not outlive them.
  gBootTables.currentHouseValues = nullptr;
}

TEST_F(HudManagerTest, TheMoviePathIsTheHudMovie) {
  // The caller supplies the buffer; the path takes 18 bytes with its terminator.
  char path[32];
  ASSERT_TRUE(GetHudMoviePath(path));
  EXPECT_STREQ(path, "Scaleform/hud.swf");
}

}  // namespace
