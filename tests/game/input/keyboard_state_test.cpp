// Key bindings from "keyboard.txt" lines with the loader's key names, modifier matching, the
// keyboard gate, and the frame's keyboard actions: camera velocity, zoom, god power keys and the
// undo of the last sculpt.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "frame/config_files.h"
#include "frame/game_clock.h"
#include "frame/game_log.h"
#include "frame/frame_state.h"
#include "input/keyboard_state.h"
#include "frame/keyboard.h"
#include "frame/game_reset.h"
#include "frame/world.h"
#include "gui/god_powers.h"
#include "gui/menu_state.h"
#include "input/camera.h"
#include "input/camera_internal.h"
#include "input/scripted_key.h"
#include "settlements/unlocks.h"
#include "support/fake_sculpt_tools.h"
#include "support/test_world.h"
#include "terrain/landsculpt.h"

namespace {

constexpr int32_t kKeyA = 23;
constexpr int32_t kKeyLeft = 9;
constexpr int32_t kHeld = 1;
constexpr int32_t kPressed = 3;  // held and went down this frame
constexpr int32_t kReleased = 4;

class Keys : public testsupport::GameTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(WorldCreate());
    ResetCameraState();
    gFrame.FrameTime = 1.0f / 30;
    InitKeyboardState();
  }
  static std::string binding(int32_t action, int32_t slot = 0) {
    char text[64];
    FormatKeyBinding(action, text, slot);
    return text;
  }
  static void lines(const std::vector<const char*>& text) {
    for (size_t i = 0; i < text.size(); ++i) OnKeyboardFileLine(static_cast<int>(i), text[i]);
  }
};

struct LineCase {
  const char* line;
  std::string first;   // the first binding of MoveLeft afterwards
  const char* logged;  // a log line that says why a line was dropped, or null
};

TEST_F(Keys, LinesBindByTheLoadersKeyNamesAndDropWhatTheyCannotName) {
  const LineCase cases[] = {
      {"MoveLeft,A", "A", nullptr},
      {"MoveLeft,shift+A", "Shift+A", nullptr},
      {"  moveleft , ctrl+left \n", "Ctrl+Left", nullptr},
      {"MoveLeft,Ctrl-Left", "Ctrl+Left", nullptr},
      {"MoveLeft,Control-Alt-Shft+F1", "Shift+Ctrl+Alt+F1", nullptr},
      {"MoveLeft,Meta+A", "A", nullptr},  // an unknown modifier adds nothing
      {"MoveLeft,Nope", "", "no key is named \"Nope\""},
      {"Jump,A", "", "no action is named \"Jump\""},
      {"MoveLeft", "", nullptr},
      {"MoveLeft,", "", "no key is named \"\""},
      {"MoveLeft,Shift+", "", "no key is named \"\""},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.line);
    GameResetAll();
    InitKeyboardState();
    world().clearDebugLines();
    ASSERT_TRUE(LogOpen(static_cast<uint64_t>(world().utcMs() / 1000)));
    OnKeyboardFileLine(0, c.line);
    LogClose();
    EXPECT_EQ(binding(KEY_ACTION_MOVE_LEFT), c.first);
    if (c.logged) {
      EXPECT_NE(world().logText().find(c.logged), std::string::npos) << world().logText();
    }
  }
}

TEST_F(Keys, AnActionKeepsFourBindingsAndAFifthIsDroppedWithALine) {
  ASSERT_TRUE(LogOpen(static_cast<uint64_t>(world().utcMs() / 1000)));
  lines({"ZoomIn,A", "ZoomIn,B", "ZoomIn,C", "ZoomIn,D", "ZoomIn,E"});
  LogClose();
  EXPECT_EQ(binding(KEY_ACTION_ZOOM_IN, 3), "D");
  EXPECT_NE(world().logText().find("already has 4 bindings"), std::string::npos);
  EXPECT_EQ(binding(KEY_ACTION_ZOOM_OUT), "") << "nothing spilled into the next action";
  // Bindings without a named action take numbers from 28 on.
  EXPECT_EQ(ParseKeyBinding("Shift+Q", -1), 28);
  EXPECT_EQ(ParseKeyBinding("W", -1), 29);
  EXPECT_EQ(binding(28), "Shift+Q");
  EXPECT_EQ(GetKeyActionName(KEY_ACTION_MOVE_LEFT), std::string("Move Left"));
  EXPECT_EQ(GetKeyActionName(KEY_ACTION_GO_HOME), nullptr);
}

// The key bindings as the boot reads them: "keyboard.txt" by its name alone, through the registry.
void readKeyboardFile() {
  SetUseBalanceFolder(0);
  RegisterConfigFile("keyboard.txt", nullptr, -1, &OnKeyboardFileLine, -1);
  SetUseBalanceFolder(1);
}

size_t count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A keyboard file that binds nothing left every key dead without a word: it is reported once in
// the log and on standard error; a file with one binding is not.
TEST_F(Keys, AKeyboardFileThatBindsNothingIsReportedInTheLogAndOnStandardError) {
  const struct {
    const char* name;
    bool present;
    std::string text;
    bool reported;
  } cases[] = {{"missing", false, "", true},
               {"empty", true, "", true},
               {"zeroed", true, std::string(64, '\0'), true},
               {"comments and unknown actions", true, "# keys\nJump,A\nFly,B\n", true},
               {"one binding", true, "Jump,A\nMoveLeft,A\n", false}};
  const std::string said = "keyboard.txt gave no key binding (it is missing, empty or names no action and key)";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GameResetAll();
    InitKeyboardState();
    world().clearDebugLines();
    std::filesystem::remove(world().folder().file("keyboard.txt"));
    if (c.present) std::ofstream(world().folder().file("keyboard.txt"), std::ios::binary) << c.text;
    ASSERT_TRUE(LogOpen(static_cast<uint64_t>(world().utcMs() / 1000)));
    const size_t before = world().logText().size();
    readKeyboardFile();
    ReportMissingKeyBindings();
    LogClose();
    const std::string log = world().logText().substr(before);
    EXPECT_EQ(count(log, said), c.reported ? 1u : 0u) << log;
    EXPECT_EQ(world().saw(said), c.reported);
    EXPECT_EQ(CountKeyBindings() > 0, !c.reported);
  }
}

// A damaged file of many lines cannot flood the log: the first 20 dropped lines of a read are
// logged, then one line counts the rest; the next read reports its own first 20 again.
TEST_F(Keys, DroppedLinesOfAKeyboardFileAreReportedUpToTwentyThenCounted) {
  std::string text;
  for (int i = 0; i < 1000; ++i) text += "Jump,A\nMoveLeft,NoSuchKey\n";
  text += "MoveLeft,A\n";
  std::ofstream(world().folder().file("keyboard.txt"), std::ios::binary) << text;
  ASSERT_TRUE(LogOpen(static_cast<uint64_t>(world().utcMs() / 1000)));
  readKeyboardFile();
  const std::string first = world().logText();
  EXPECT_EQ(count(first, "dropped"), 21u) << first;
  EXPECT_EQ(count(first, "keyboard.txt line 0 dropped: no action is named \"Jump\""), 1u);
  EXPECT_NE(first.find("keyboard.txt: 1980 further lines dropped"), std::string::npos) << first;
  EXPECT_EQ(binding(KEY_ACTION_MOVE_LEFT), "A") << "the good line after them still binds";
  SetUseBalanceFolder(0);
  EXPECT_EQ(ReloadConfigFile("keyboard.txt", nullptr, -1), 1);
  SetUseBalanceFolder(1);
  LogClose();
  const std::string second = world().logText().substr(first.size());
  EXPECT_EQ(count(second, "dropped"), 21u) << second;
}

struct ModifierCase {
  const char* name;
  std::vector<int32_t> held;
  bool plainActs;    // MoveRight,A
  bool shiftedActs;  // MoveLeft,shift+A
};

TEST_F(Keys, ABindingActsOnlyWithExactlyItsModifiers) {
  lines({"MoveLeft,shift+A", "MoveRight,A"});
  const ModifierCase cases[] = {
      {"A alone", {kKeyA}, true, false},
      {"A with Shift", {kKeyA, KEY_SHIFT}, false, true},
      {"A with right Shift", {kKeyA, KEY_RIGHT_SHIFT}, false, true},
      {"A with Shift and Ctrl", {kKeyA, KEY_SHIFT, KEY_CTRL}, false, false},
      {"A with Alt", {kKeyA, KEY_ALT}, false, false},
      {"Shift alone", {KEY_SHIFT}, false, false},
  };
  for (const ModifierCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (int32_t key : std::vector<int32_t>{kKeyA, KEY_SHIFT, KEY_RIGHT_SHIFT, KEY_CTRL, KEY_ALT}) world().setKey(key, 0);
    for (int32_t key : c.held) world().setKey(key, kHeld);
    EXPECT_EQ(IsActionDown(KEY_ACTION_MOVE_RIGHT), c.plainActs);
    EXPECT_EQ(IsActionDown(KEY_ACTION_MOVE_LEFT), c.shiftedActs);
  }
}

TEST_F(Keys, ABlockedOrMissingKeyboardActsOnNothing) {
  lines({"MoveRight,A", "ZoomIn,Left"});
  world().setKey(kKeyA, kPressed);
  world().setKey(kKeyLeft, kPressed);
  EXPECT_TRUE(WasActionPressed(KEY_ACTION_MOVE_RIGHT));
  SetKeyboardBlocked(1);
  EXPECT_FALSE(IsKeyDown(kKeyA));
  EXPECT_FALSE(WasActionPressed(KEY_ACTION_MOVE_RIGHT));
  const float ratio = G->cameraZoomRatio;
  EXPECT_FALSE(HandleKeyboardActions());
  EXPECT_EQ(G->cameraZoomRatio, ratio);
  SetKeyboardBlocked(0);
  EXPECT_TRUE(IsKeyDown(kKeyA));

  world().setKeyboardInt(0, 0);
  InitKeyboardState();
  SetKeyboardBlocked(0);
  EXPECT_FALSE(IsKeyDown(kKeyA)) << "no keyboard: the gate stays shut";
  EXPECT_FALSE(IsActionDown(KEY_ACTION_ZOOM_IN));
}

TEST_F(Keys, HeldMoveKeysRaiseTheVelocityToItsLimitAndItDecaysAfterRelease) {
  lines({"MoveRight,D"});
  constexpr int32_t kKeyD = 26;
  G->cameraFocusX = G->cameraFocusY = 500;
  G->cameraPosition[0] = 500;
  G->cameraPosition[1] = 488;  // looking up the map
  world().setKey(kKeyD, kHeld);
  float v[2];
  for (int frame = 1; frame <= 8; ++frame) {
    EXPECT_TRUE(HandleKeyboardActions());
    GetKeyPanVelocity(v);
    EXPECT_NEAR(v[0], std::fmin(0.1f * frame, 0.55f), 1e-5) << frame;
    EXPECT_EQ(v[1], 0.0f);
  }
  world().setKey(kKeyD, 0);
  float expected = 0.55f;
  int frames = 0;
  for (; frames < 40 && v[0] != 0; ++frames) {
    EXPECT_FALSE(HandleKeyboardActions());
    GetKeyPanVelocity(v);
    // A frame snaps what fell below 0.01 before it decays.
    expected = (expected < 0.01f ? 0.0f : expected) * 0.85f;
    EXPECT_NEAR(v[0], expected, 1e-5);
  }
  EXPECT_EQ(v[0], 0.0f);
  EXPECT_LT(frames, 40);
  EXPECT_GT(G->cameraFocusX, 501.0f) << "the camera moved right of the view";
  EXPECT_NEAR(G->cameraFocusY, 500.0f, 0.5f) << "the eye stood still, so the view turned a little";
}

TEST_F(Keys, KeysZoomChooseGodPowersAndCtrlZUndoesOnce) {
  lines({"ZoomIn,Up", "GodPowerMeteor,6", "GodPowerSculpt,1"});
  constexpr int32_t kKeyUp = 10, kKey6 = 19, kKey1 = 14;
  const float ratio = G->cameraZoomRatio;
  world().setKey(kKeyUp, kHeld);
  EXPECT_TRUE(HandleKeyboardActions());
  EXPECT_FLOAT_EQ(G->cameraZoomRatio, ratio - ZoomSpeedKeys);
  world().setKey(kKeyUp, 0);

  // Only the meteor is unlocked: its key chooses it, sculpting's key finds it locked. The keys act
  // in play, with no menu over the world (the pause menu is the one open at start).
  gMenu.CurrentMenu = MENU_NONE;
  AddUnlockRuleByName("GodPower_MeteorStrike", "keys_test");
  ClaimKeyByName("keys_test");
  DisplayedBelief = 20000;
  world().setKey(kKey6, kPressed);
  world().setKey(kKey1, kPressed);
  EXPECT_TRUE(HandleKeyboardActions());
  EXPECT_EQ(G->selectedGodPower, GOD_POWER_METEOR_STRIKE);
  world().setKey(kKey6, 0);
  world().setKey(kKey1, 0);

  // A running sculpt to undo: the undo cancels it.
  testsupport::LandsculptRig rig(world().fakes());
  testsupport::FakeSculptTool& sculpt = rig.drag(0);
  const float map[4] = {10.5f, 10.5f, 6.0f, 0.0f};
  ASSERT_TRUE(sculpt.Start(1, 21, true, 0, 0, map, 0, 0, map, 10, 10, GetGameTime(), false, 20));
  Landsculpt::SetLastSculptTool(&sculpt);
  world().setKey(KEY_Z, kReleased);
  HandleKeyboardActions();
  EXPECT_FALSE(sculpt.m_cancelled) << "Z without Ctrl";
  world().setKey(KEY_CTRL, kHeld);
  HandleKeyboardActions();
  EXPECT_TRUE(sculpt.m_cancelled);
  sculpt.m_cancelled = 0;
  world().setKey(KEY_Z, 0);
  HandleKeyboardActions();
  EXPECT_FALSE(sculpt.m_cancelled);
}

TEST_F(Keys, AScriptedKeyPressActsThroughItsBindingForOneRunOfTheActions) {
  lines({"GodPowerMeteor,6"});
  constexpr int32_t kKey6 = 19;
  gMenu.CurrentMenu = MENU_NONE;
  AddUnlockRuleByName("GodPower_MeteorStrike", "keys_test");
  ClaimKeyByName("keys_test");
  DisplayedBelief = 20000;
  ASSERT_TRUE(KeyboardTakesKeys());
  PressScriptedKey(kKey6);
  EXPECT_TRUE(IsKeyDown(kKey6));
  EXPECT_TRUE(WasKeyPressed(kKey6));
  EXPECT_TRUE(HandleKeyboardActions());
  EXPECT_EQ(G->selectedGodPower, GOD_POWER_METEOR_STRIKE) << "the 6 key's binding chose the meteor";
  EXPECT_TRUE(WasKeyPressed(kKey6)) << "the rest of the frame reads the press too";
  ReleaseScriptedKey();  // the script's next step
  EXPECT_FALSE(IsKeyDown(kKey6)) << "up again a frame later";
  G->selectedGodPower = 0;
  HandleKeyboardActions();
  EXPECT_EQ(G->selectedGodPower, 0) << "one press acts once";

  // With Shift held the binding does not match, as for a player's press.
  world().setKey(KEY_SHIFT, kHeld);
  PressScriptedKey(kKey6);
  HandleKeyboardActions();
  EXPECT_EQ(G->selectedGodPower, 0);
  ReleaseScriptedKey();
  world().setKey(KEY_SHIFT, 0);

  // A closed gate (a text field has the keys) takes no press.
  SetKeyboardBlocked(1);
  EXPECT_FALSE(KeyboardTakesKeys());
  PressScriptedKey(kKey6);
  EXPECT_FALSE(WasKeyPressed(kKey6));
  HandleKeyboardActions();
  EXPECT_EQ(G->selectedGodPower, 0);
  SetKeyboardBlocked(0);
  EXPECT_FALSE(WasKeyPressed(kKey6)) << "a press refused at the gate is not kept for later";
}

// Where the camera is sent by each of that many frames with the key held (-1: nowhere).
std::vector<float> cameraTargetsOfPresses(int presses) {
  std::vector<float> visited;
  for (int i = 0; i < presses; ++i) {
    SetCameraTarget(0, 0, 0, 0);
    HandleKeyboardActions();
    visited.push_back(HasCameraTarget() ? gCamera.moveToTarget[0] : -1.0f);
  }
  return visited;
}

TEST_F(Keys, GoToKeysSendTheCameraToTheTotemAndToTheNextStandingAbode) {
  lines({"GoToTotem,T", "GoToBuild,G"});
  constexpr int32_t kKeyT = 42, kKeyG = 29;
  G->localPlayer = 2;
  G->totems[2].position[0] = 300;
  G->totems[2].position[1] = 400;
  world().setKey(kKeyT, kPressed);
  HandleKeyboardActions();
  EXPECT_FALSE(HasCameraTarget()) << "no totem of the local player stands";
  G->totemPresentMask = 1u << 2;
  HandleKeyboardActions();
  EXPECT_TRUE(HasCameraTarget());
  world().setKey(kKeyT, 0);

  // Abodes 0, 1 and 3 stand away from the focus, 2 is not standing: each press goes to the next
  // standing one by pool index after the last visited, then round again, although the pool keeps
  // its active list newest first.
  for (int i = 0; i < 4; ++i) ASSERT_NE(G->abodes.Allocate(), nullptr);
  world().fakes().answerWith("AbodeBuildingX", [](const std::vector<double>& a) { return 900.0 + a.at(0); });
  world().fakes().answerWith("AbodeBuildingState", [](const std::vector<double>& a) { return a.at(0) == 2 ? 1.0 : 0.0; });
  world().setKey(kKeyG, kPressed);
  EXPECT_EQ(cameraTargetsOfPresses(4), (std::vector<float>{901, 903, 900, 901}));
}

TEST_F(Keys, GoToFightSendsTheCameraToEachFollowerWithAnOpponentInTurn) {
  lines({"GoToFight,F"});
  constexpr int32_t kKeyF = 28;
  FollowerAgent* agents[3];
  for (int i = 0; i < 3; ++i) {
    agents[i] = G->followers.Allocate();
    ASSERT_NE(agents[i], nullptr);
    agents[i]->body.position[0] = 500.0f + static_cast<float>(G->followers.IndexOf(agents[i]));
    agents[i]->body.position[1] = 600.0f;
  }
  // Two fight each other; the third stands by.
  agents[0]->body.target = &agents[2]->body;
  agents[2]->body.target = &agents[0]->body;
  world().setKey(kKeyF, kPressed);
  // As for the abodes: the next fighter by pool index after the last visited (0 at the start),
  // then round again; the bystander between them is passed over.
  ASSERT_EQ(G->followers.IndexOf(agents[0]) + G->followers.IndexOf(agents[2]), 2) << "pool indices 0 and 2";
  EXPECT_EQ(cameraTargetsOfPresses(3), (std::vector<float>{502, 500, 502}));
  for (FollowerAgent* agent : agents) agent->body.target = nullptr;
  SetCameraTarget(0, 0, 0, 0);
  HandleKeyboardActions();
  EXPECT_FALSE(HasCameraTarget()) << "no fight, nowhere to go";
}

}  // namespace
