// The GUI's per-frame bookkeeping: dialog exclusivity, the feedback question once per save, the
// power slots' looks, the abandoned text entry and the message panel built from the chat log.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "frame/boot_data.h"
#include "frame/frame_state.h"
#include "frame/world.h"
#include "gui/god_powers.h"
#include "gui/gui_effects.h"
#include "gui/gui_frame.h"
#include "gui/gui_tables.h"
#include "gui/gui_touch.h"
#include "gui/menu_state.h"
#include "gui_fixture.h"
#include "menu_fixture.h"
#include "hud/hud_manager.h"
#include "multiplayer/prompt_dialogs.h"
#include "multiplayer/text_entry.h"
#include "online/player_profile.h"
#include "level/progress_chunks.h"
#include "save/save_file.h"
#include "settlements/unlocks.h"

namespace {

class GuiFrame : public guitest::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    // Text entries drain the keyboard's character queue: it stands empty.
    testsupport::TestTable table(false);
    table.set("zyrExtGetHash", &guitest::soundExtGetHash)
        .set("zyrKeyboardGetChar", &menutest::keyboardGetChar)
        .set("zyrKeyboardSetInt", &menutest::keyboardSetInt);
    ASSERT_EQ(QxAppBindLoaderTable(table.table()), nullptr);
    menutest::g_chars.clear();
    gFrame.ScreenWidth = 1280;
    gFrame.ScreenHeight = 720;
    gBootTables.hudConfig[0] = HudConfigRow{1.0f, 1.0f, 1.5f};
    SortPowerBar();
  }
  static void at(int32_t group, float visibility, float target) {
    GuiGroups[group].visibility = visibility;
    GuiGroups[group].target = target;
  }
  int feedbackAsks() { return world().fakes().calls("PromptFeedbackSite"); }
  static void unlockSurvey() {
    AddUnlockRuleByName("ShowSurvey", "ReachedTheSurveyCard");
    ClaimKeyByName("ReachedTheSurveyCard");
    ASSERT_TRUE(IsUnlocked("ShowSurvey"));
  }
  // The dialog the question opened is answered and has faded out.
  static void closePrompt() { at(GUI_GROUP_PROMPT, 0.0f, 0.0f); }
};

TEST_F(GuiFrame, OfTwoOpenDialogsOnlyTheMoreVisibleStaysOpen) {
  at(GUI_GROUP_POWER_BAR, 1.0f, 1.0f);
  at(GUI_GROUP_POWER_INFO, 0.8f, 1.0f);
  at(GUI_GROUP_MENU_PANEL, 0.1f, 1.0f);  // the menu asked for while the panel is up
  UpdateGuiState(1.0f / 60.0f);
  EXPECT_EQ(GuiGroups[GUI_GROUP_POWER_INFO].target, 1.0f);
  EXPECT_EQ(GuiGroups[GUI_GROUP_MENU_PANEL].target, 0.0f);

  at(GUI_GROUP_MENU_PANEL, 0.9f, 1.0f);
  UpdateGuiState(1.0f / 60.0f);
  EXPECT_EQ(GuiGroups[GUI_GROUP_MENU_PANEL].target, 1.0f);
  EXPECT_EQ(GuiGroups[GUI_GROUP_POWER_INFO].target, 0.0f);
}

TEST_F(GuiFrame, AnActiveHudClosesEveryDialogAndResetsTheirFades) {
  HudManager hud;
  gFrame.Hud = &hud;
  hud.focusPanel = 3;
  at(GUI_GROUP_CHALLENGE, 0.7f, 1.0f);
  UpdateGuiState(1.0f / 60.0f);
  gFrame.Hud = nullptr;
  EXPECT_EQ(GuiGroups[GUI_GROUP_CHALLENGE].target, 0.0f);
  EXPECT_EQ(GuiGroups[GUI_GROUP_CHALLENGE].visibility, 0.0f);
}

TEST_F(GuiFrame, TheFeedbackQuestionIsAskedOnceAndNotAgainAfterASaveARestartAndALoad) {
  UpdateGuiState(0.0f);
  EXPECT_EQ(feedbackAsks(), 0) << "not before the data unlocks it";
  unlockSurvey();
  UpdateGuiState(0.0f);
  EXPECT_EQ(feedbackAsks(), 1);
  EXPECT_EQ(gPrompt.kind, 3) << "the feedback prompt";
  closePrompt();
  for (int i = 0; i < 10; ++i) UpdateGuiState(0.0f);
  EXPECT_EQ(feedbackAsks(), 1) << "once";

  ASSERT_TRUE(RegisterChunkSaver("UnlocksV2", SaveUnlocksChunk));
  WriteSaveFile();
  GameResetAll();  // a restart
  ASSERT_TRUE(RegisterChunkLoader("UnlocksV2", LoadUnlocksV2));
  ReadSaveFile();
  AddUnlockRuleByName("ShowSurvey", "ReachedTheSurveyCard");
  RebuildUnlocks();  // as the level start does
  ASSERT_TRUE(IsUnlocked("ShowSurvey"));
  SortPowerBar();
  for (int i = 0; i < 10; ++i) UpdateGuiState(0.0f);
  EXPECT_EQ(feedbackAsks(), 1) << "the save kept the question's key";
}

TEST_F(GuiFrame, TheQuestionWaitsWhileAModalDialogIsUp) {
  unlockSurvey();
  at(GUI_GROUP_MENU_PANEL, 1.0f, 1.0f);
  UpdateGuiState(0.0f);
  EXPECT_EQ(feedbackAsks(), 0);
  EXPECT_EQ(GuiGroups[GUI_GROUP_SHADE].target, 1.0f) << "the shade follows the modal dialog";
}

// A modal dialog closes the bar; nothing but the bar's own toggle opens it again, in the home world
// as in a match, and the first hint (the glow by the bar) waits for that opening.
TEST_F(GuiFrame, ADialogClosesTheBarAndOnlyItsToggleOpensItAgainWhichEndsTheFirstHint) {
  ASSERT_TRUE(WorldCreate());
  const_cast<HintState&>(GetHintState()).requested |= 1u;  // hint 1, as its request would
  const auto frames = [](int n) {
    for (int i = 0; i < n; ++i) {
      UpdateGuiState(1.0f / 60.0f);
      EaseGuiGroups();
      UpdateHints(1.0f / 60.0f);
      DrawScreenHints();
    }
  };
  for (int32_t mode : {0, 2}) {
    SCOPED_TRACE(mode == 0 ? "home world" : "match");
    G->gameMode = mode;
    at(GUI_GROUP_MENU_PANEL, 1.0f, 1.0f);
    at(GUI_GROUP_POWER_BAR, 1.0f, 1.0f);
    UpdateGuiState(0.0f);
    EXPECT_EQ(GuiGroups[GUI_GROUP_POWER_BAR].target, 0.0f) << "a modal dialog closes the bar";
    at(GUI_GROUP_MENU_PANEL, 0.0f, 0.0f);
    at(GUI_GROUP_POWER_BAR, 0.0f, 0.0f);
    frames(120);
    EXPECT_EQ(GuiGroups[GUI_GROUP_POWER_BAR].target, 0.0f) << "the dialog gone, the bar stays closed";
    if (mode == 0) { EXPECT_TRUE(IsHintActive(0)) << "the first hint waits for the player's tap"; }

    HandleGuiCommand(GUI_CMD_GROUP_TOGGLE, 1);  // row 1: the bar's toggle
    EXPECT_EQ(GuiGroups[GUI_GROUP_POWER_BAR].target, 1.0f);
    frames(120);
    EXPECT_EQ(GuiGroups[GUI_GROUP_POWER_BAR].target, 1.0f) << "the player opened it";
    EXPECT_FALSE(IsHintActive(0)) << "the bar open, the first hint is done";
    HandleGuiCommand(GUI_CMD_GROUP_TOGGLE, 1);
    frames(10);
    EXPECT_EQ(GuiGroups[GUI_GROUP_POWER_BAR].target, 0.0f);
  }
  WorldDestroy();
}

TEST_F(GuiFrame, SlotsShowWhetherTheirPowerIsReadyLockedOrForSale) {
  // A slot whose power costs belief, with nothing shown to pay it from.
  DisplayedBelief = 0.0f;
  int32_t slot = -1;
  for (int32_t s = 0; s < GUI_POWER_SLOTS - 1 && slot < 0; ++s)  // the last slot shows only when scrolled
    if (PowerInSlot(s) >= 0 && GodPowerPrice(PowerInSlot(s)) > 0.0f && !IsGemPrice(GodPowerPrice(PowerInSlot(s))))
      slot = s;
  ASSERT_GE(slot, 0);
  const int32_t kind = PowerInSlot(slot);
  const int32_t shopItem = 77;
  struct Case {
    const char* name;
    bool unlocked;
    int shopState;  // of the shop item tied to the power; 0 = no shop item tied to it
    bool shopOpen;
    uint32_t icon, lock, shop;
  };
  // Cases in order: the unlock, once claimed, stays.
  const Case cases[] = {
      {"locked", false, 0, true, SLOT_ICON_UNAVAILABLE, SLOT_MARKER_SHOWN, SLOT_MARKER_HIDDEN},
      {"locked, for sale in a shop that is not there", false, 2, false, SLOT_ICON_UNAVAILABLE, SLOT_MARKER_SHOWN,
       SLOT_MARKER_HIDDEN},
      {"unlocked but not available nor in the shop", true, 0, true, SLOT_ICON_UNAVAILABLE, SLOT_MARKER_HIDDEN,
       SLOT_MARKER_HIDDEN},
      {"for sale", true, 2, true, SLOT_ICON_UNAVAILABLE, SLOT_MARKER_HIDDEN, SLOT_MARKER_SHOWN},
      {"unlocked, for sale in a shop that is not there", true, 2, false, SLOT_ICON_UNAVAILABLE, SLOT_MARKER_SHOWN,
       SLOT_MARKER_HIDDEN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.unlocked) ClaimKeyByName("power");
    if (c.unlocked) {
      AddUnlockRuleByName(GodPowerUnlockKeys[kind], "power");
      RebuildUnlocks();
    }
    gBootTables.shopItems[0] = ShopItemRow{c.shopState ? kind : -1, shopItem, 0, 0};
    world().fakes().answer("GetShopItemState", c.shopState);
    world().fakes().answer("IsShopOpen", c.shopOpen ? 1 : 0);
    UpdateGuiState(0.0f);
    const SlotLook& look = GetGuiFrameState().slots;
    EXPECT_EQ(look.icon[slot], c.icon);
    EXPECT_EQ(look.lock[slot], c.lock);
    EXPECT_EQ(look.shop[slot], c.shop);
    EXPECT_EQ(gGuiBindings.slotTint[slot], c.icon) << "the icon row reads the slot's colour";
  }
}

// The demo never unlocks Fissure nor Tidal Wave: with belief enough for either, on every page of the
// bar that shows them their icon is half transparent and the slot's second sheet row draws the lock
// (its cell sits a column left of and a row below the glow's on the GUI sheet) at full strength,
// while a power that is unlocked keeps the glow; the info panel dims their icon as well.
TEST_F(GuiFrame, PowersTheDemoNeverUnlocksLookLockedOnEveryPageOfTheBar) {
  const std::vector<int32_t> neverUnlocked = {GOD_POWER_FISSURE, GOD_POWER_TIDAL_WAVE, GOD_POWER_TORNADO,
                                              GOD_POWER_VOLCANO, GOD_POWER_ARMAGEDDON};
  auto locked = [&](int32_t kind) {
    return std::find(neverUnlocked.begin(), neverUnlocked.end(), kind) != neverUnlocked.end();
  };
  const GodPowerState& powers = GetGodPowerState();
  ASSERT_EQ(powers.powerBarCount, 19);
  for (int32_t i = 0; i < powers.powerBarCount; ++i)
    if (!locked(powers.powerBar[i])) AddUnlockRuleByName(GodPowerUnlockKeys[powers.powerBar[i]], "always");
  ClaimKeyByName("always");
  RebuildUnlocks();
  DisplayedBelief = 25000.0f;
  // The demo's shop row sells Tidal Wave (GUI/shopitemdata.csv), but the demo has no shop (no
  // server): it stays locked.
  gBootTables.shopItems[0] = ShopItemRow{GOD_POWER_TIDAL_WAVE, 1, 5, 500};
  at(GUI_GROUP_POWER_BAR, 1.0f, 1.0f);
  int32_t seen = 0;
  // Each page as a player reaches it, by whole slots; the bar eases to rest a hair short of it, so
  // the slots on show are those whose fade has not taken them.
  for (int32_t page = 0; page <= powers.powerBarCount - GUI_POWER_SLOTS + 1; ++page) {
    ScrollPowerList(1.0e6f);
    ScrollPowerList(-121.0f * static_cast<float>(page));
    for (int32_t frame = 0; frame < 400; ++frame) UpdateGuiScrolls(1.0f / 60.0f);
    ASSERT_NEAR(PowerBarPage() * GUI_POWER_SLOT_PITCH + GetGuiFrameState().powerBarRemainder,
                page * GUI_POWER_SLOT_PITCH, 1.0e-4f);
    for (int32_t slot = 0; slot < GUI_POWER_SLOTS; ++slot) {
      const int32_t kind = PowerInSlot(slot);
      const float fade = GetGuiFrameState().powerBarRemainder / GUI_POWER_SLOT_PITCH;
      if (kind < 0 || (slot == 0 && fade > 0.5f) || (slot == GUI_POWER_SLOTS - 1 && fade < 0.5f)) continue;
      SCOPED_TRACE("page " + std::to_string(page) + ", slot " + std::to_string(slot) + ", kind " + std::to_string(kind));
      const GuiElement& marker = GuiElements[16 + 7 * slot];
      ASSERT_NE(marker.tint, nullptr) << "the slot's second row shows its look";
      ASSERT_NE(marker.uOffset, nullptr);
      ASSERT_NE(marker.vOffset, nullptr);
      const bool lockShown = *marker.uOffset == -128.0f && *marker.vOffset == 128.0f && (*marker.tint >> 24) == 0xFFu;
      if (locked(kind)) {
        EXPECT_EQ(gGuiBindings.slotTint[slot] >> 24, 0x80u);
        EXPECT_EQ(GetGuiFrameState().slots.lock[slot], SLOT_MARKER_SHOWN);
        EXPECT_TRUE(lockShown) << "the lock marker is drawn";
        seen += kind == GOD_POWER_FISSURE || kind == GOD_POWER_TIDAL_WAVE;
      } else {
        EXPECT_FALSE(lockShown) << "an unlocked power shows no lock";
        EXPECT_EQ(*marker.tint, 0x80FFFFFFu) << "but the glow";
      }
    }
  }
  EXPECT_GE(seen, 2 * 4) << "each of the two showed on several pages";

  for (const int32_t kind : {GOD_POWER_FISSURE, GOD_POWER_TIDAL_WAVE}) {
    const int32_t index = static_cast<int32_t>(std::find(powers.powerBar, powers.powerBar + powers.powerBarCount, kind) - powers.powerBar);
    at(GUI_GROUP_POWER_INFO, 1.0f, 1.0f);
    FocusPowerByIndex(index);
    for (int32_t frame = 0; frame < 40; ++frame) UpdateGuiState(1.0f / 60.0f);
    ASSERT_EQ(powers.carousel.focused, index);
    EXPECT_EQ(gGuiBindings.powerInfoIconTint, SLOT_ICON_UNAVAILABLE) << "the panel's icon is dimmed too";
  }

  // On the last page Tidal Wave leads: its "i" opens its info panel, not the store the demo lacks.
  ASSERT_EQ(PowerInSlot(0), GOD_POWER_TIDAL_WAVE);
  GuiGroups[GUI_GROUP_POWER_INFO].target = GuiGroups[GUI_GROUP_POWER_INFO].visibility = 0.0f;
  for (int32_t frame = 0; frame < 40; ++frame) UpdateGuiState(1.0f / 60.0f);
  HandleGuiCommand(GUI_CMD_SLOT_INFO_FIRST, 0);
  EXPECT_EQ(GuiGroups[GUI_GROUP_POWER_INFO].target, 1.0f) << "the shop's power opens its panel without a shop";
}

TEST_F(GuiFrame, ThePowerInformationPanelShowsTheFocusedPowerAndTheNextOneAndClearsPastTheLast) {
  const GodPowerState& powers = GetGodPowerState();
  ASSERT_GE(powers.powerBarCount, 2);
  const int32_t first = powers.powerBar[0], second = powers.powerBar[1];
  char t0[] = "First Power", d0[] = "What the first does", t1[] = "Second Power", d1[] = "What the second does";
  gBootTables.miracles[first] = MiracleRow{first, 0, 0, 0, 0, t0, t0, t0, d0};
  gBootTables.miracles[second] = MiracleRow{second, 2, 2, 0, 0, t1, t1, t1, d1};
  at(GUI_GROUP_POWER_BAR, 1.0f, 1.0f);  // the panel stays open only while the bar shows
  at(GUI_GROUP_POWER_INFO, 1.0f, 1.0f);
  UpdateGuiState(0.0f);
  EXPECT_STREQ(gGuiBindings.powerTitle, "First Power");
  EXPECT_STREQ(gGuiBindings.powerDescription, "What the first does");
  char cost[GUI_COST_TEXT_MAX] = "";
  if (GodPowerPrice(first) != 0.0f) FormatCost(GodPowerPrice(first), cost, sizeof cost);
  EXPECT_STREQ(gGuiBindings.powerPrice, cost);
  EXPECT_STREQ(gGuiBindings.powerAltTitle, "Second Power") << "the next card shows the bar's next power";
  EXPECT_STREQ(gGuiBindings.powerAltDescription, "What the second does");
  EXPECT_NE(gGuiBindings.powerCardTint[0] >> 24, 0u);
  EXPECT_NE(gGuiBindings.powerCardTint[1] >> 24, 0u);
  EXPECT_EQ(gGuiBindings.powerCardX[0], 0.0f) << "at rest the cards stand where their rows put them";
  EXPECT_EQ(gGuiBindings.powerCardX[1], 0.0f);

  // Focused on the bar's last power, the next card is clear once the carousel has come to rest.
  FocusPowerByIndex(powers.powerBarCount - 1);
  for (int i = 0; i < 30; ++i) UpdateGuiState(0.0f);
  EXPECT_EQ(powers.carousel.transition, 1.0f);
  EXPECT_STREQ(gGuiBindings.powerAltTitle, "");
  EXPECT_EQ(gGuiBindings.powerCardTint[1] >> 24, 0u);
  EXPECT_NE(gGuiBindings.powerCardTint[0] >> 24, 0u);
}

// A dialog's texts and buttons, fully shown and at rest, lie on its backing panel and clear of each
// other (a button's own text, the row after it, lies on it; a frame that only swallows presses is
// not a button). The name prompt's hint keeps the
// table's tall label box (six units for one centred line), so only its top is held to the panel.
TEST_F(GuiFrame, TheDialogsTextsAndButtonsLieOnTheirPanelAndApart) {
  struct Case {
    const char* name;
    int32_t backing;
    std::vector<int32_t> groups;
    size_t labels, buttons;
    int32_t tallLabel;  // -1: none
  };
  const Case cases[] = {
      {"power information", 53, {13, 14, 15, 16, 17}, 8, 4, -1},
      {"name prompt", 117, {25, 32, 45, 46, 47}, 2, 2, 130},
  };
  auto inside = [](const GuiBounds& b, const GuiBounds& panel) {
    return b.minX >= panel.minX && b.maxX <= panel.maxX && b.minY >= panel.minY && b.maxY <= panel.maxY;
  };
  auto apart = [](const GuiBounds& a, const GuiBounds& b) {
    return a.maxX <= b.minX || b.maxX <= a.minX || a.maxY <= b.minY || b.maxY <= a.minY;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const GuiBounds panel = GuiElements[c.backing].GetBounds(1.0f);
    struct Item {
      int32_t row;
      GuiBounds b;
    };
    std::vector<Item> labels, buttons;
    for (int32_t r = 0; r < GUI_ELEMENT_COUNT; ++r) {
      const GuiElement& e = GuiElements[r];
      if (r == c.backing || std::find(c.groups.begin(), c.groups.end(), e.group) == c.groups.end()) continue;
      const GuiShape& shape = GuiShapes[e.shape];
      if (r == c.tallLabel) {
        const GuiBounds b = e.GetBounds(1.0f);
        EXPECT_TRUE(b.minY >= panel.minY && b.minY < panel.maxY && b.minX >= panel.minX && b.maxX <= panel.maxX);
      } else if (shape.count == 2) {
        labels.push_back({r, e.GetBounds(1.0f)});
      } else if ((shape.flags & GUI_SHAPE_TOUCHABLE) && GuiCommandOf(e) != -1) {
        buttons.push_back({r, e.GetBounds(1.0f)});
      }
    }
    ASSERT_EQ(labels.size(), c.labels);
    ASSERT_EQ(buttons.size(), c.buttons);
    for (const std::vector<Item>* list : {&labels, &buttons})
      for (size_t i = 0; i < list->size(); ++i) {
        EXPECT_TRUE(inside((*list)[i].b, panel)) << "row " << (*list)[i].row << " leaves the panel";
        for (size_t j = i + 1; j < list->size(); ++j)
          EXPECT_TRUE(apart((*list)[i].b, (*list)[j].b)) << "rows " << (*list)[i].row << " and " << (*list)[j].row;
      }
    for (const Item& button : buttons)
      for (const Item& label : labels)
        if (label.row != button.row + 1) {
          EXPECT_TRUE(apart(button.b, label.b)) << "text " << label.row << " on button " << button.row;
        }
  }
}

TEST_F(GuiFrame, TheMessagePanelListsTheChatWithSenderTagsAndSkipsEmptyTexts) {
  world().fakes().answer("FindCurrentMission", 0);
  gBootTables.storyStepCount[0] = 3;
  AddChatMessage("Hello there");
  AddChatMessage("");
  AddChatMessage("Second");
  UpdateMessagePanel();
  EXPECT_STREQ(GetGuiFrameState().MessagePanelText, "<name>ME\nHello there\n<name>ME\nSecond\n")
      << "ME is no default player: its lines start with the name tag";
  EXPECT_STREQ(gGuiBindings.sharedText, GetGuiFrameState().MessagePanelText);

  world().fakes().answer("FindCurrentMission", -1);
  UpdateMessagePanel();
  EXPECT_STREQ(GetGuiFrameState().MessagePanelText, "") << "no story step reached: the panel is idle";
}

TEST_F(GuiFrame, AChatEntryWhoseDialogHasGoneIsAbandoned) {
  gMenu.CurrentMenu = MENU_NONE;  // no menu holds the entry
  char* line = GetChatLineBuffer();
  std::strcpy(line, "half a");
  BeginTextEntry(line, ENTRY_CHAT);
  at(GUI_GROUP_MESSAGE_INPUT, 0.95f, 1.0f);
  UpdateGuiState(0.0f);
  EXPECT_TRUE(IsKeyboardEntryActive()) << "its panel is up";
  at(GUI_GROUP_MESSAGE_INPUT, 0.5f, 0.0f);
  UpdateGuiState(0.0f);
  EXPECT_FALSE(IsKeyboardEntryActive());
}

// The tunable box's entry (kind 5) has none of the watched dialogs: the reset passes it over
// rather than emptying its text and ending it in the frame it began.
TEST_F(GuiFrame, TheTunableBoxsEntryOutlivesTheResetOfEntriesWhoseDialogHasGone) {
  gMenu.CurrentMenu = MENU_NONE;
  static char line[64];
  std::strcpy(line, "HUDTransitionSpeed,0.5");
  BeginTextEntry(line, ENTRY_KIND_TUNABLE);
  at(GUI_GROUP_MESSAGE_INPUT, 0.0f, 0.0f);
  for (int i = 0; i < 3; ++i) UpdateGuiState(0.0f);
  EXPECT_TRUE(IsKeyboardEntryActive());
  EXPECT_STREQ(line, "HUDTransitionSpeed,0.5");
  CommitTextEntry(true);
}

TEST_F(GuiFrame, TheBarPagesByWholeSlotsAndOffsetsByTheRest) {
  ScrollPowerList(-150.0f);  // 1.5 HUD units down the list
  for (int i = 0; i < 300; ++i) UpdateGuiScrolls(0.0f);
  EXPECT_EQ(PowerBarPage(), 1);
  EXPECT_NEAR(GetGuiFrameState().powerBarRemainder, 1.5f - GUI_POWER_SLOT_PITCH, 1e-4f);
  EXPECT_NEAR(gGuiBindings.powerBarScroll, -(1.5f - GUI_POWER_SLOT_PITCH), 1e-4f);
  EXPECT_EQ(PowerInSlot(0), GetGodPowerState().powerBar[1]);
}

}  // namespace

// The message panel as the chat entry fills it: the box shows a few lines of the chat; at its end
// a new message scrolls it on (the eased scroll the panel's text row reads), scrolled up it stays.
class MessagePanel : public guitest::GuiWorldTest {
 protected:
  void SetUp() override {
    GuiWorldTest::SetUp();
    gBootTables.hudConfig[0] = HudConfigRow{1.0f, 1.0f, 1.5f};
    gBootTables.storyStepCount[0] = 3;
    guitest::listStoryMissions(3);
  }
  static void frames(int n) {
    for (int i = 0; i < n; ++i) UpdateGuiScrolls(1.0f / 30.0f);
  }
  int newMessageSounds() const {
    return static_cast<int>(std::count(sound_.events.begin(), sound_.events.end(), SOUND_NEW_MESSAGE));
  }
  // The box's top and bottom and where line i of the text starts, in HUD units below the anchor.
  static const GuiVertex* box() { return GuiShapes[GuiElements[50].shape].shownPose; }
  static float lineTop(int32_t i) {
    return box()[0].y + gGuiBindings.messagePanelY + static_cast<float>(i) * GetGuiFrameState().messageLineHeight;
  }
  // The lines the box holds at once.
  static int32_t boxLines() {
    return static_cast<int32_t>((box()[1].y - box()[0].y) / GetGuiFrameState().messageLineHeight);
  }
};

TEST_F(MessagePanel, AtItsEndANewMessageScrollsTheNewestLineIntoTheBoxWithinSixtyFrames) {
  AddChatMessage("first");
  frames(1);
  ASSERT_TRUE(GetGuiFrameState().messagePanelActive);
  ASSERT_GT(GetGuiFrameState().messageLineHeight, 0.0f);
  EXPECT_EQ(newMessageSounds(), 1) << "the first message is heard too";
  // Each message is a name line and a text line: one message more than the box shows.
  const int32_t shown = boxLines();
  ASSERT_GE(shown, 1);
  for (int m = 1; m * 2 <= shown; ++m) AddChatMessage("more");
  frames(1);
  AddChatMessage("newest");
  frames(60);
  const int32_t lines = GetGuiFrameState().messageLines;
  ASSERT_GT(lines - 1, shown) << "the text is longer than the box";
  const int32_t newest = lines - 2;  // the last line is the empty one after the final line feed
  EXPECT_GE(lineTop(newest), box()[0].y - 0.01f) << "the newest line below the box's top";
  EXPECT_LT(lineTop(newest), box()[1].y) << "and above its bottom";
  EXPECT_LT(lineTop(0), box()[0].y) << "the first line scrolled away";
  EXPECT_EQ(newMessageSounds(), 2 + shown / 2);
}

TEST_F(MessagePanel, ScrolledUpANewMessageLeavesTheScrollWhereItWas) {
  for (int m = 0; m < 12; ++m) AddChatMessage("line");
  frames(60);
  ScrollPanelList2(100.0f);  // the wheel: one line up
  frames(60);
  const float scroll = GetPanelListScroll(2);
  const float shown = gGuiBindings.messagePanelY;
  ASSERT_LT(scroll, 0.0f);
  const int heard = newMessageSounds();
  AddChatMessage("while reading");
  frames(60);
  EXPECT_EQ(GetPanelListScroll(2), scroll);
  EXPECT_NEAR(gGuiBindings.messagePanelY, shown, 0.01f) << "the text stays where the player left it";
  EXPECT_EQ(newMessageSounds(), heard) << "nothing to hear while scrolled up";
}
