// The GUI elements' touch handling and commands on the game's own element table: which element a
// pointer event is for, captures, taps, drags and wheel turns, the deferred command of a button
// with a pressed pose, the modal dim, and what the commands do.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "frame/bitmap_font.h"
#include "frame/boot_data.h"
#include "frame/cursor_kind.h"
#include "frame/frame_state.h"
#include "frame/hashes.h"
#include "gui/challenge_dialog.h"
#include "gui/god_powers.h"
#include "gui/gui_frame.h"
#include "gui/gui_main_draw.h"
#include "gui/gui_tables.h"
#include "gui/gui_touch.h"
#include "gui/menu_state.h"
#include "gui_fixture.h"
#include "hud/hud_coords.h"
#include "multiplayer/prompt_dialogs.h"
#include "support/font_file.h"
#include "settlements/unlocks.h"

namespace {

constexpr int32_t kPollRow = 217;    // answer 4 of the question of the day [-203], no pressed pose
constexpr int32_t kPollRow2 = 218;   // answer 5 [-204]
constexpr int32_t kToggleRow = 122;  // [-46] toggles group 28; its shape has a pressed pose
constexpr int32_t kShadeRow = 0;
char kPollKey[] = "PollOfTheDay";

class GuiTouch : public guitest::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    gFrame.ScreenWidth = 1280;
    gFrame.ScreenHeight = 720;
    gBootTables.hudConfig[0] = HudConfigRow{1.0f, 1.0f, 1.5f};
    gBootTables.advancedQuoteLines[0] = kPollKey;
    gFrame.FrameTime = 1.0f / 60.0f;
  }
  static void open(int32_t group) { GuiGroups[group].visibility = GuiGroups[group].target = 1.0f; }
  // The screen point at the middle of the row's pose as it stands now.
  static GuiPoint centre(int32_t row) {
    const GuiElement& e = GuiElements[row];
    const GuiBounds b = e.GetBounds(GuiGroups[e.group].visibility);
    float x = (b.minX + b.maxX) * 0.5f, y = (b.minY + b.maxY) * 0.5f;
    if (e.anchorX == 1.0f) x = -x;
    if (e.anchorY == 1.0f) y = -y;
    return {HudToScreenX(x, e.anchorX), HudToScreenY(y, e.anchorY)};
  }
  static bool event(int32_t row, int32_t kind, float wheel = 0.0f) {
    const GuiPoint p = centre(row);
    return HandleGuiElementTouch(p.x, p.y, kind, wheel);
  }
  // Press, n moves that stay on the row, release.
  static void tap(int32_t row, int moves = 0) {
    event(row, GUI_TOUCH_PRESS);
    for (int i = 0; i < moves; ++i) event(row, GUI_TOUCH_MOVE);
    event(row, GUI_TOUCH_RELEASE);
  }
  void TearDown() override {
    DestroyBitmapFont(gFrame.NormalFont);
    gFrame.NormalFont = nullptr;
    GuiTest::TearDown();
  }
  // The slots' names and prices are measured in the font they are drawn in.
  void useFont() {
    const std::string path = world().folder().file("gui.font");
    std::ofstream(path, std::ios::binary) << testsupport::SampleFontFile().bytes();
    gFrame.NormalFont = CreateBitmapFont("gui.font", 1.0f);
    ASSERT_TRUE(gFrame.NormalFont && gFrame.NormalFont->Loaded());
  }
  int surveyClaims() { return world().fakes().calls("ClaimUnlockItem"); }
  // Runs the press animations until a pending command has gone (at most two seconds).
  static void settlePresses() {
    for (int i = 0; i < 120; ++i) UpdateGuiElementPresses();
  }
};

// The pointer over an element is the GUI's: the flag says so and no god-power cursor (nor the
// finger) shows there; off the elements the chosen power's cursor comes back.
TEST_F(GuiTouch, OverAnElementThePointerIsTheGuisAndNoGodPowerCursorShows) {
  if (!G) { ASSERT_TRUE(WorldCreate()); }
  G->selectedGodPower = GOD_POWER_FINGER_OF_GOD;
  EXPECT_EQ(GetCursorKind(), CURSOR_GOD_FINGER);
  open(18);  // the full-screen shade
  GuiGroups[GUI_GROUP_SHADE].target = 1.0f;
  ASSERT_TRUE(HandleGuiElementTouch(10.0f, 10.0f, GUI_TOUCH_MOVE, 0));
  EXPECT_EQ(gGuiTouch.PointerOverGui, 1);
  EXPECT_EQ(GetCursorKind(), CURSOR_NONE);
  GuiGroups[18].visibility = GuiGroups[18].target = 0.0f;
  GuiGroups[GUI_GROUP_SHADE].target = 0.0f;
  EXPECT_FALSE(HandleGuiElementTouch(10.0f, 10.0f, GUI_TOUCH_MOVE, 0));
  EXPECT_EQ(gGuiTouch.PointerOverGui, 0);
  EXPECT_EQ(GetCursorKind(), CURSOR_GOD_FINGER);
}

TEST_F(GuiTouch, TheSmallerOfTwoOverlappingElementsTakesTheTouchAndTheShadeTheRest) {
  open(18);
  open(43);
  EXPECT_TRUE(event(kPollRow, GUI_TOUCH_PRESS));
  EXPECT_EQ(gGuiTouch.HeldGuiElement, kPollRow) << "the answer button lies over the full-screen shade";
  EXPECT_EQ(gGuiTouch.PointerOverGui, 1);
  EXPECT_NE(GuiElements[kPollRow].flags & GUI_ELEM_HELD, 0u) << "captured, so held";
  event(kPollRow, GUI_TOUCH_RELEASE);
  EXPECT_EQ(world().fakes().lastArgs("ClaimUnlockItem"), (std::vector<double>{double(HashStringId(kPollKey))}))
      << "a survey answer claims its key's hash";
  EXPECT_EQ(GuiGroups[39].target, 0.0f) << "and hides the survey";
  EXPECT_EQ(GuiElements[kPollRow].flags & GUI_ELEM_HELD, 0u) << "the release ended the capture";

  EXPECT_TRUE(HandleGuiElementTouch(5.0f, 5.0f, GUI_TOUCH_PRESS, 0));
  EXPECT_EQ(gGuiTouch.HeldGuiElement, kShadeRow);
  GuiGroups[18].visibility = 0.0f;
  EXPECT_FALSE(HandleGuiElementTouch(5.0f, 5.0f, GUI_TOUCH_MOVE, 0));
  EXPECT_EQ(gGuiTouch.HeldGuiElement, GUI_NO_ELEMENT);
  EXPECT_EQ(gGuiTouch.PointerOverGui, 0);
}

TEST_F(GuiTouch, AButtonWithoutAPressedPoseRunsOnReleaseOnlyAfterFewerThanThreeMoves) {
  open(43);
  ASSERT_EQ(GuiShapes[GuiElements[kPollRow].shape].pressedPose, nullptr);
  struct Case {
    int moves;
    int runs;
  };
  for (const Case& c : {Case{0, 1}, Case{2, 1}, Case{3, 0}, Case{7, 0}}) {
    SCOPED_TRACE(c.moves);
    const int before = surveyClaims();
    tap(kPollRow, c.moves);
    EXPECT_EQ(surveyClaims() - before, c.runs);
  }
}

TEST_F(GuiTouch, AButtonWithAPressedPoseRunsAfterItsAnimationHoweverFarThePointerMovedOverIt) {
  open(28);
  ASSERT_NE(GuiShapes[GuiElements[kToggleRow].shape].pressedPose, nullptr);
  tap(kToggleRow, 6);
  EXPECT_EQ(GuiGroups[28].target, 1.0f) << "not before the animation";
  EXPECT_EQ(GuiElements[kToggleRow].pendingCommand, GUI_CMD_TOGGLE_28);
  settlePresses();
  EXPECT_EQ(GuiGroups[28].target, 0.0f) << "toggled once";
}

TEST_F(GuiTouch, APressOnOneButtonAndAReleaseOnAnotherRunNeither) {
  open(43);
  open(44);
  event(kPollRow, GUI_TOUCH_PRESS);
  event(kPollRow2, GUI_TOUCH_RELEASE);
  EXPECT_EQ(surveyClaims(), 0);
  open(28);
  event(kToggleRow, GUI_TOUCH_PRESS);
  event(kPollRow, GUI_TOUCH_RELEASE);
  settlePresses();
  EXPECT_EQ(GuiGroups[28].target, 1.0f);
  EXPECT_EQ(surveyClaims(), 0);
}

TEST_F(GuiTouch, ADeferredCommandRunsOnceAfterTheAnimationHasFallenAndWaitsWhilePaused) {
  open(28);
  tap(kToggleRow);
  gFrame.FrameTime = 0.0f;
  for (int i = 0; i < 100; ++i) UpdateGuiElementPresses();
  EXPECT_EQ(GuiGroups[28].target, 1.0f) << "paused: the animation and its command wait";
  gFrame.FrameTime = 1.0f / 60.0f;
  int frames = 0;
  while (GuiGroups[28].target == 1.0f && frames < 120) {
    UpdateGuiElementPresses();
    ++frames;
  }
  EXPECT_NEAR(frames, 20, 1) << "a sixth of a second up and one down";
  EXPECT_EQ(GuiElements[kToggleRow].pressAmount, 0.0f);
  settlePresses();
  EXPECT_EQ(GuiGroups[28].target, 0.0f) << "once";
}

TEST_F(GuiTouch, ADragThatStartsOnAPowerSlotScrollsTheBarAndRunsNoSlot) {
  useFont();
  SortPowerBar();
  open(12);
  gGuiBindings.slotName[0] = "Statue of Fertility";  // the info area's middle is on the name
  int32_t row = -1;
  for (int32_t r = 0; r < GUI_ELEMENT_COUNT && row < 0; ++r)
    if (GuiCommandOf(GuiElements[r]) == -13) row = r;
  ASSERT_GE(row, 0);
  const GuiPoint p = centre(row);
  ASSERT_TRUE(HandleGuiElementTouch(p.x, p.y, GUI_TOUCH_PRESS, 0));
  EXPECT_EQ(gGuiTouch.TouchKind, TOUCH_DRAG_SCROLL);
  for (int i = 1; i <= 4; ++i) HandleGuiElementTouch(p.x, p.y - 30.0f * static_cast<float>(i), GUI_TOUCH_MOVE, 0);
  EXPECT_NEAR(GetGodPowerState().listScroll, -1.2f, 1e-5f) << "four moves of 30 pixels up";
  HandleGuiElementTouch(p.x, p.y - 120.0f, GUI_TOUCH_RELEASE, 0);
  EXPECT_EQ(GuiGroups[GUI_GROUP_POWER_INFO].target, 0.0f) << "a drag is not a tap on the slot";

  // The wheel over a slot scrolls by 50 a notch and ends the capture.
  HandleGuiElementTouch(p.x, p.y, GUI_TOUCH_WHEEL, 1.0f);
  EXPECT_NEAR(GetGodPowerState().listScroll, -0.7f, 1e-5f);
  EXPECT_EQ(gGuiTouch.CapturedElement, GUI_NO_ELEMENT);
}

TEST_F(GuiTouch, WhileTheScreenIsDimmedOnlyModalGroupsTakeTouches) {
  open(43);
  open(28);
  open(GUI_GROUP_RIGHT_PANEL);
  UpdateGuiDimAmount();
  ASSERT_GT(GuiDimAmount, 0.01f);
  EXPECT_FALSE(event(kPollRow, GUI_TOUCH_PRESS)) << "group 40 is not modal";
  EXPECT_TRUE(event(kToggleRow, GUI_TOUCH_PRESS)) << "group 28 is";
  EXPECT_EQ(gGuiTouch.HeldGuiElement, kToggleRow);
}

TEST_F(GuiTouch, TheBarsHandleTogglesItsOwnGroupOnceItsPressHasPlayed) {
  // Row 1 toggles the power bar's group (command 0 at any visibility).
  const int32_t row = 1;
  ASSERT_EQ(GuiCommandOf(GuiElements[row]), -62);
  open(12);
  tap(row);
  settlePresses();
  EXPECT_EQ(GuiGroups[12].target, 0.0f) << "command 62 toggles the element's own group";
}

// ---- the demo's HUD size ---------------------------------------------------------------------

using guitest::demoHudConfig;

// A row's box in window pixels at visibility t.
struct ScreenBox {
  float left, top, right, bottom;
};
ScreenBox screenBox(int32_t row, float t) {
  const GuiElement& e = GuiElements[row];
  const GuiBounds b = e.GetBounds(t);
  const float sx = e.anchorX == 1.0f ? -1.0f : 1.0f, sy = e.anchorY == 1.0f ? -1.0f : 1.0f;
  const float x0 = HudToScreenX(sx * b.minX, e.anchorX), x1 = HudToScreenX(sx * b.maxX, e.anchorX);
  const float y0 = HudToScreenY(sy * b.minY, e.anchorY), y1 = HudToScreenY(sy * b.maxY, e.anchorY);
  return {std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
}

// The HUD's unit must suit the element table: the god-power bar fits the window and the shade
// covers it, and a GUI with every group closed leaves the world view to the world. Only the
// handles that open panels may take a press, and they sit at the window's edges: an invisible
// element over the land would swallow the presses and drags meant for sculpting.
TEST_F(GuiTouch, AtTheDemosHudSizeTheBarFitsAndAClosedGuiTakesNoPressOverTheLand) {
  gBootTables.hudConfig[0] = demoHudConfig();
  constexpr float kEdge = 100.0f;  // pixels from each side of the window
  std::vector<std::pair<GuiPoint, int32_t>> taken;
  for (float y = 5.0f; y < 720.0f; y += 10.0f)
    for (float x = 5.0f; x < 1280.0f; x += 10.0f) {
      if (!HandleGuiElementTouch(x, y, GUI_TOUCH_MOVE, 0)) continue;
      if (x < kEdge || x > 1280.0f - kEdge || y < kEdge || y > 720.0f - kEdge) continue;
      taken.push_back({{x, y}, gGuiTouch.HeldGuiElement});
    }
  EXPECT_TRUE(taken.empty()) << taken.size() << " points of the world view are taken, the first at ("
                             << taken.front().first.x << ", " << taken.front().first.y << ") by row "
                             << taken.front().second;

  open(12);
  for (int32_t slot = 0; slot < 5; ++slot) {
    const ScreenBox icon = screenBox(14 + 7 * slot, 1.0f);  // the slot's icon
    SCOPED_TRACE(slot);
    EXPECT_GE(icon.left, 0.0f);
    EXPECT_GE(icon.top, 0.0f);
    EXPECT_LE(icon.right, 1280.0f);
    EXPECT_LE(icon.bottom, 720.0f);
    EXPECT_GT(icon.right - icon.left, 32.0f) << "big enough to tap";
  }
  const ScreenBox shade = screenBox(kShadeRow, 1.0f);
  EXPECT_LE(shade.left, 0.0f);
  EXPECT_LE(shade.top, 0.0f);
  EXPECT_GE(shade.right, 1280.0f);
  EXPECT_GE(shade.bottom, 720.0f);
}

// Only the bar's tab opens the bar: at the demo's HUD size enough of it lies on the window to tap,
// with the bar closed as with it open, and a press at the middle of that part is the tab's (drawn
// runs tap it at (33, 389), its middle with the bar closed).
TEST_F(GuiTouch, AtTheDemosHudSizeTheBarsTabTakesAPressWithTheBarClosedOrOpen) {
  gBootTables.hudConfig[0] = demoHudConfig();
  constexpr int32_t kTab = 1;
  for (float visibility : {0.0f, 1.0f}) {
    SCOPED_TRACE(visibility);
    GuiGroups[GUI_GROUP_POWER_BAR].visibility = GuiGroups[GUI_GROUP_POWER_BAR].target = visibility;
    ScreenBox tab = screenBox(kTab, visibility);
    tab.left = std::max(tab.left, 0.0f);  // it reaches past the window's left edge
    EXPECT_GE(tab.top, 0.0f);
    EXPECT_LE(tab.right, 1280.0f);
    EXPECT_LE(tab.bottom, 720.0f);
    EXPECT_GT(tab.right - tab.left, 24.0f) << "of it on the window";
    EXPECT_GT(tab.bottom - tab.top, 24.0f);
    const float x = (tab.left + tab.right) / 2, y = (tab.top + tab.bottom) / 2;
    ASSERT_TRUE(HandleGuiElementTouch(x, y, GUI_TOUCH_MOVE, 0));
    EXPECT_EQ(gGuiTouch.HeldGuiElement, kTab);
  }
}

// The hub shows its panel inside the prompt dialog, whose backing panel stays up under it: each of
// the hub's buttons must lie on the window and take a press at its own middle, or a player could
// never step the choice or say ready and no match would ever start.
TEST_F(GuiTouch, EveryButtonOfTheHubPanelTakesAPressWhileThePromptBacksIt) {
  gBootTables.hudConfig[0] = demoHudConfig();
  open(GUI_GROUP_PROMPT);
  open(GUI_GROUP_HUB);
  const struct {
    int32_t row;
    int32_t command;
  } kButtons[] = {{162, GUI_CMD_HUB_MISSION_INFO},
                  {164, GUI_CMD_HUB_SETTING_FIRST},
                  {167, GUI_CMD_HUB_SETTING_FIRST + 1},
                  {170, GUI_CMD_HUB_SETTING_FIRST + 2},
                  {173, GUI_CMD_HUB_SETTING_FIRST + 3},
                  {176, GUI_CMD_HUB_SETTING_FIRST + 4},
                  {179, GUI_CMD_HUB_SETTING_FIRST + 5},
                  {192, GUI_CMD_READY},
                  {194, GUI_CMD_NOT_READY}};
  for (const auto& b : kButtons) {
    SCOPED_TRACE(b.row);
    ASSERT_EQ(GuiCommandOf(GuiElements[b.row]), -b.command);
    const ScreenBox box = screenBox(b.row, 1.0f);
    EXPECT_GE(box.left, 0.0f);
    EXPECT_GE(box.top, 0.0f);
    EXPECT_LE(box.right, 1280.0f);
    EXPECT_LE(box.bottom, 720.0f);
    EXPECT_TRUE(event(b.row, GUI_TOUCH_PRESS));
    EXPECT_EQ(gGuiTouch.HeldGuiElement, b.row);
    event(b.row, GUI_TOUCH_RELEASE);
  }
}

// ---- commands --------------------------------------------------------------------------------

TEST_F(GuiTouch, CommandsActOnTheirGroupsDialogsAndTimers) {
  HandleGuiCommand(GUI_CMD_TOGGLE_20, -1);
  EXPECT_EQ(GuiGroups[20].target, 1.0f);
  HandleGuiCommand(GUI_CMD_TOGGLE_20, -1);
  EXPECT_EQ(GuiGroups[20].target, 0.0f);

  gChallenge.ChallengeTimer = 12.0f;
  HandleGuiCommand(GUI_CMD_CHALLENGE_GO, -1);
  EXPECT_EQ(gChallenge.ChallengeTimer, 0.0f);

  // The element's own group: close, open, toggle (row 70 belongs to group 13).
  const int32_t row = 70;
  const int32_t group = GuiElements[row].group;
  for (auto [command, from, to] : {std::tuple{GUI_CMD_GROUP_CLOSE, 1.0f, 0.0f}, std::tuple{GUI_CMD_GROUP_OPEN, 0.0f, 1.0f},
                                   std::tuple{GUI_CMD_GROUP_TOGGLE, 1.0f, 0.0f}, std::tuple{GUI_CMD_GROUP_OPEN, 1.0f, 1.0f}}) {
    GuiGroups[group].target = from;
    HandleGuiCommand(command, row);
    EXPECT_EQ(GuiGroups[group].target, to) << command;
  }

  // Cancelling the hub's prompt declines it and closes the hub panel.
  gPrompt.kind = 2;
  GuiGroups[GUI_GROUP_PROMPT].target = GuiGroups[GUI_GROUP_HUB].target = 1.0f;
  HandleGuiCommand(GUI_CMD_PROMPT_CANCEL, -1);
  EXPECT_EQ(GuiGroups[GUI_GROUP_PROMPT].target, 0.0f);
  EXPECT_EQ(GuiGroups[GUI_GROUP_HUB].target, 0.0f);

  const int runs = world().fakes().calls("FinishLevel");
  HandleGuiCommand(999, -1);  // not a command: nothing
  EXPECT_EQ(world().fakes().calls("FinishLevel"), runs);
}

TEST_F(GuiTouch, APowerSlotFocusesTheOpenInfoPanelOrOpensItOnALockedPower) {
  SortPowerBar();
  const GodPowerState& s = GetGodPowerState();
  // Nothing is unlocked in a fresh world: a tap on slot 2 opens the panel focused on it.
  ASSERT_TRUE(IsGodPowerLocked(PowerInSlot(2)));
  HandleGuiCommand(GUI_CMD_SLOT_FIRST + 2, -1);
  EXPECT_EQ(GuiGroups[GUI_GROUP_POWER_INFO].target, 1.0f);
  EXPECT_EQ(s.carousel.focused, 2);
  // With the panel open a slot only moves the focus (once the carousel has come to rest).
  for (int i = 0; i < 40; ++i) StepCarouselTransition(0.05f);
  HandleGuiCommand(GUI_CMD_SLOT_FIRST + 4, -1);
  EXPECT_EQ(s.carousel.focused, 4);
  EXPECT_EQ(G ? G->selectedGodPower : 0, 0);
}

// A power's key does what its slot's picture does: a locked power's key opens the info panel on it
// (it chose nothing, silently); an unlocked one's chooses it and opens nothing.
TEST_F(GuiTouch, APowersKeyOpensTheInfoPanelOnItWhenLockedAndChoosesItOtherwise) {
  SortPowerBar();
  const GodPowerState& s = GetGodPowerState();
  const int32_t kind = GOD_POWER_TEMPLE_OF_HEALING;  // key 0: locked until its card is won
  ASSERT_TRUE(IsGodPowerLocked(kind));
  gMenu.CurrentMenu = MENU_NONE;  // in play: the pause menu, open at start, is put away
  open(GUI_GROUP_POWER_BAR);
  PressGodPowerKey(kind);
  EXPECT_EQ(GuiGroups[GUI_GROUP_POWER_INFO].target, 1.0f);
  ASSERT_GE(s.carousel.focused, 0);
  EXPECT_EQ(s.powerBar[s.carousel.focused], kind) << "the panel is on the key's power";
  EXPECT_EQ(G ? G->selectedGodPower : 0, 0);

  // Unlocked: the key chooses the power and opens nothing, as the picture does.
  GuiGroups[GUI_GROUP_POWER_INFO].target = 0.0f;
  AddUnlockRuleByName(GodPowerUnlockKeys[kind], "always");
  ClaimKeyByName("always");
  RebuildUnlocks();
  ASSERT_TRUE(CanSelectGodPower(kind));
  PressGodPowerKey(kind);
  EXPECT_EQ(GuiGroups[GUI_GROUP_POWER_INFO].target, 0.0f);
}

// With the bar away, as a start leaves it, a locked power's key brings the bar in and then the
// panel on its power (the panel closes whenever the bar is less than half shown, so opened at once
// it went again in its first frame and the key showed nothing); a dialog that sends the bar away
// before it is half in, or a menu opened over it, takes the panel's turn with it.
TEST_F(GuiTouch, ALockedPowersKeyWithTheBarAwayBringsTheBarAndThenItsPanel) {
  SortPowerBar();
  const GodPowerState& s = GetGodPowerState();
  const int32_t kind = GOD_POWER_TEMPLE_OF_HEALING;
  ASSERT_TRUE(IsGodPowerLocked(kind));
  gMenu.CurrentMenu = MENU_NONE;
  auto frames = [](int n) {
    for (int i = 0; i < n; ++i) {
      gFrame.FrameTime = 0.05f;
      DrawGui(0.05f);
    }
  };
  PressGodPowerKey(kind);
  frames(40);
  EXPECT_EQ(GuiGroups[GUI_GROUP_POWER_BAR].target, 1.0f) << "the bar came in";
  EXPECT_EQ(GuiGroups[GUI_GROUP_POWER_INFO].target, 1.0f);
  EXPECT_GT(GuiGroups[GUI_GROUP_POWER_INFO].visibility, 0.9f) << "the panel stayed";
  ASSERT_GE(s.carousel.focused, 0);
  EXPECT_EQ(s.powerBar[s.carousel.focused], kind) << "the panel is on the key's power";
  EXPECT_EQ(G ? G->selectedGodPower : 0, 0);

  for (int32_t g : {GUI_GROUP_POWER_BAR, GUI_GROUP_POWER_INFO}) GuiGroups[g].visibility = GuiGroups[g].target = 0.0f;
  PressGodPowerKey(kind);
  GuiGroups[GUI_GROUP_POWER_BAR].target = 0.0f;  // sent away before it was half in
  frames(40);
  EXPECT_EQ(GuiGroups[GUI_GROUP_POWER_INFO].target, 0.0f) << "a panel opened without its bar";

  // The pause menu opened by the next key, before the bar is half in: no panel over the menu.
  for (int32_t g : {GUI_GROUP_POWER_BAR, GUI_GROUP_POWER_INFO}) GuiGroups[g].visibility = GuiGroups[g].target = 0.0f;
  PressGodPowerKey(kind);
  gMenu.CurrentMenu = MENU_PAUSE_HOME;
  GuiGroups[GUI_GROUP_MENU_PANEL].target = 1.0f;  // as Escape opens it
  frames(40);
  ASSERT_TRUE(IsMenuOpen());
  EXPECT_EQ(GuiGroups[GUI_GROUP_POWER_INFO].target, 0.0f) << "a panel opened over the pause menu";
}

// A power's key where no power acts: with a power panel up it turns the panel to its power and
// chooses nothing; behind a screen over the world (a menu, the story map, a dialog) it chooses
// nothing and opens nothing, and says why.
TEST_F(GuiTouch, APowersKeyWithAPanelUpTurnsThePanelAndBehindAScreenChoosesNothing) {
  SortPowerBar();
  const GodPowerState& s = GetGodPowerState();
  const int32_t kind = GOD_POWER_TEMPLE_OF_HEALING;
  AddUnlockRuleByName(GodPowerUnlockKeys[kind], "always");
  ClaimKeyByName("always");
  RebuildUnlocks();
  DisplayedBelief = 20000;
  ASSERT_TRUE(CanSelectGodPower(kind));
  gMenu.CurrentMenu = MENU_NONE;
  GuiGroups[GUI_GROUP_POWER_INFO].target = 1.0f;
  PressGodPowerKey(kind);
  ASSERT_GE(s.carousel.focused, 0);
  EXPECT_EQ(s.powerBar[s.carousel.focused], kind) << "the panel turned to the key's power";
  EXPECT_EQ(G ? G->selectedGodPower : 0, 0) << "nothing chosen with the panel up";

  struct Screen {
    const char* name;
    int32_t menu, group;
  };
  for (const Screen& c : {Screen{"the pause menu", MENU_PAUSE_HOME, -1}, Screen{"the story map", MENU_NONE, GUI_GROUP_RIGHT_PANEL},
                          Screen{"the challenge", MENU_NONE, GUI_GROUP_CHALLENGE}, Screen{"a prompt", MENU_NONE, GUI_GROUP_PROMPT}}) {
    SCOPED_TRACE(c.name);
    for (GuiGroup& g : GuiGroups) g.target = 0.0f;
    gMenu.CurrentMenu = c.menu;
    if (c.group >= 0) GuiGroups[c.group].target = 1.0f;
    PressGodPowerKey(kind);
    EXPECT_EQ(G ? G->selectedGodPower : 0, 0);
    EXPECT_EQ(GuiGroups[GUI_GROUP_POWER_INFO].target, 0.0f);
  }
}

// A slot of the open bar: its picture chooses its power; its "i" and name open the information
// panel; the land beyond the longest name keeps its clicks.
TEST_F(GuiTouch, ASlotTakesClicksOnItsPictureAndTextsButNotOnTheLandBeyond) {
  useFont();
  open(GUI_GROUP_POWER_BAR);
  const int32_t slot = 1;
  gGuiBindings.slotName[slot] = "Totem";
  const float y = GUI_POWER_SLOT_PITCH * slot;
  auto commandAt = [&](float hudX, float hudY) {
    const int32_t row = GuiElementUnder(HudToScreenX(hudX, 0.0f), HudToScreenY(hudY + y, 0.5f), nullptr);
    return row < 0 ? 0 : GuiCommandOf(GuiElements[row]);
  };
  EXPECT_EQ(commandAt(0.7f, -2.0f), -(GUI_CMD_SLOT_FIRST + slot)) << "the picture";
  for (float x : {1.22f, 1.4f})
    EXPECT_EQ(commandAt(x, -2.35f), -(GUI_CMD_SLOT_INFO_FIRST + slot)) << "the i and the name at " << x;
  for (float x : {3.6f, 4.1f, 4.5f})
    for (float dy : {-2.35f, -1.8f}) EXPECT_EQ(commandAt(x, dy), 0) << "the land beyond the texts at " << x;
}

// Each of the five slots, at rest and on the bar's last page: its info area ends 20 px past its own
// drawn "i", name and price (the land there finds no element, so a click or a drag there is the
// world's), a click on its name opens the information panel on its own power, and a drag from the
// land beside it leaves the bar's scroll alone while one from its picture scrolls it.
TEST_F(GuiTouch, ASlotsInfoAreaEndsWithItsOwnTexts) {
  useFont();
  gBootTables.hudConfig[0] = demoHudConfig();
  SortPowerBar();
  open(GUI_GROUP_POWER_BAR);
  const GodPowerState& s = GetGodPowerState();
  for (const bool lastPage : {false, true}) {
    if (lastPage) {
      ScrollPowerList(-1.0e6f);
      for (int i = 0; i < 300; ++i) UpdateGuiScrolls(0.0f);
      ASSERT_GT(PowerBarPage(), 0);
    }
    UpdateGuiState(0.0f);
    for (int32_t slot = 0; slot < GUI_POWER_SLOTS; ++slot) {
      SCOPED_TRACE(std::string(lastPage ? "last page" : "at rest") + ", slot " + std::to_string(slot));
      // The test world's powers have no titles: each slot gets a name of its own length.
      static const char* const kNames[GUI_POWER_SLOTS] = {"Sculpt", "Statue of Fertility", "Totem", "Place Totem",
                                                          "Champion"};
      gGuiBindings.slotName[slot] = kNames[slot];
      const int32_t nameRow = 19 + 7 * slot, priceRow = nameRow + 1, iconRow = 14 + 7 * slot;
      const GuiPoint name = centre(nameRow);
      // The drawn texts' right end: the name's and the price's left edge plus their widths.
      const float nameLeft = HudToScreenX(GuiElements[nameRow].GetBounds(1.0f).minX, 0.0f);
      const float priceLeft = HudToScreenX(GuiElements[priceRow].GetBounds(1.0f).minX + gGuiBindings.slotPriceX[slot], 0.0f);
      const float unit = HudToScreenX(1.0f, 0.0f) - HudToScreenX(0.0f, 0.0f);
      const float right = std::max(nameLeft + unit * SlotLabelWidth(gGuiBindings.slotName[slot]),
                                   priceLeft + unit * SlotLabelWidth(gGuiBindings.slotPrice[slot]));
      const float beside = right + 20.0f;
      EXPECT_EQ(GuiElementUnder(beside, name.y, nullptr), GUI_NO_ELEMENT) << "at x " << beside;
      EXPECT_EQ(GuiElementUnder(nameLeft + 2.0f, name.y, nullptr), 17 + 7 * slot) << "the name";

      // A drag from beside the texts: no capture, no scroll.
      const float scroll = s.listScroll;
      HandleGuiElementTouch(beside, name.y, GUI_TOUCH_PRESS, 0.0f);
      for (int i = 1; i <= 5; ++i) HandleGuiElementTouch(beside, name.y - 20.0f * i, GUI_TOUCH_MOVE, 0.0f);
      HandleGuiElementTouch(beside, name.y - 100.0f, GUI_TOUCH_RELEASE, 0.0f);
      EXPECT_EQ(s.listScroll, scroll);
      EXPECT_EQ(GuiGroups[GUI_GROUP_POWER_INFO].target, 0.0f) << "no panel";

      // A click on the name opens the panel on the slot's power (the store for the power the shop
      // sells).
      HandleGuiElementTouch(nameLeft + 2.0f, name.y, GUI_TOUCH_PRESS, 0.0f);
      HandleGuiElementTouch(nameLeft + 2.0f, name.y, GUI_TOUCH_RELEASE, 0.0f);
      settlePresses();
      if (!IsPowerShopLocked(PowerInSlot(slot))) {
        EXPECT_EQ(GuiGroups[GUI_GROUP_POWER_INFO].target, 1.0f);
        EXPECT_EQ(s.carousel.focused, PowerBarPage() + slot);
      }
      GuiGroups[GUI_GROUP_POWER_INFO].target = GuiGroups[GUI_GROUP_POWER_INFO].visibility = 0.0f;

      // A drag from the picture still scrolls the bar (back where it was, for the next slot).
      const GuiPoint icon = centre(iconRow);
      const float dy = lastPage ? 10.0f : -10.0f;  // toward the bar's other end
      HandleGuiElementTouch(icon.x, icon.y, GUI_TOUCH_PRESS, 0.0f);
      for (int i = 1; i <= 3; ++i) HandleGuiElementTouch(icon.x, icon.y + dy * i, GUI_TOUCH_MOVE, 0.0f);
      HandleGuiElementTouch(icon.x, icon.y + 3.0f * dy, GUI_TOUCH_RELEASE, 0.0f);
      EXPECT_NE(s.listScroll, scroll) << "the picture's drag scrolls";
      ScrollPowerList((scroll - s.listScroll) * 100.0f);
      for (int i = 0; i < 300; ++i) UpdateGuiScrolls(0.0f);
      UpdateGuiState(0.0f);
    }
  }
}

// A panel opened from a slot, closed before its carousel's slide has ended (within 10 frames) and
// opened from another slot, opens on that slot's power: the slide the closed panel left is settled.
TEST_F(GuiTouch, APanelClosedMidSlideOpensOnTheSlotsPower) {
  SortPowerBar();
  const GodPowerState& s = GetGodPowerState();
  for (const int32_t slot : {3, 1, 4, 2}) {
    SCOPED_TRACE(slot);
    HandleGuiCommand(GUI_CMD_SLOT_INFO_FIRST + slot, -1);
    EXPECT_EQ(GuiGroups[GUI_GROUP_POWER_INFO].target, 1.0f);
    EXPECT_EQ(s.carousel.focused, PowerBarPage() + slot);
    for (int i = 0; i < 5; ++i) {
      EaseGuiGroups();
      UpdateGuiState(1.0f / 60.0f);
    }
    GuiGroups[GUI_GROUP_POWER_INFO].target = 0.0f;  // its "x"
    for (int i = 0; i < 5; ++i) {
      EaseGuiGroups();
      UpdateGuiState(1.0f / 60.0f);
    }
  }
}

TEST_F(GuiTouch, ASlotInfoAreaActsOnlyOnATap) {
  SortPowerBar();
  gGuiTouch.TouchMoves = 3;
  HandleGuiCommand(GUI_CMD_SLOT_INFO_FIRST + 1, -1);
  EXPECT_EQ(GuiGroups[GUI_GROUP_POWER_INFO].target, 0.0f);
  gGuiTouch.TouchMoves = 0;
  HandleGuiCommand(GUI_CMD_SLOT_INFO_FIRST + 1, -1);
  EXPECT_EQ(GuiGroups[GUI_GROUP_POWER_INFO].target, 1.0f);
}

}  // namespace

// Every slot of the bar at rest takes a tap on its icon as a tap on the icon: the power's choice.
// The fifth slot's picture is faded out at rest while its frame, name and price show; a picture of
// no alpha would hand the tap to the slot's info area beneath, which opens the information panel.
TEST_F(GuiTouch, ATapOnAnyIconOfTheBarAtRestIsATapOnTheIconNotOnItsInfoArea) {
  gBootTables.hudConfig[0] = demoHudConfig();
  SortPowerBar();
  open(GUI_GROUP_POWER_BAR);
  UpdateGuiState(0.0f);
  for (int32_t slot = 0; slot < GUI_POWER_SLOTS; ++slot) {
    SCOPED_TRACE(slot);
    const int32_t icon = 14 + 7 * slot;
    EXPECT_NE(gGuiBindings.slotTint[slot] >> 24, 0u) << "the icon takes touches";
    const GuiPoint p = centre(icon);
    EXPECT_EQ(GuiElementUnder(p.x, p.y, nullptr), icon);
  }
}
