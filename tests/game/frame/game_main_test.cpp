// GameMain on a TestWorld: the start-up's order and log, the arguments, the sound banks of each
// operating system, one frame's order and timing with its slow-frame report, the quit request and
// shutdown, the callbacks it registers, and its small operations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "anim/anim.h"
#include "frame/config_files.h"
#include "frame/game_clock.h"
#include "frame/game_log.h"
#include "frame/dev_link.h"
#include "app/game_main.h"
#include "frame/frame_state.h"
#include "frame/resource_tables.h"
#include "frame/texture_files.h"
#include "terrain/land_adjust.h"
#include "online/analytics.h"
#include "frame/loading_screen.h"
#include "frame/quad_batch.h"
#include "app/splash.h"
#include "save/save_file.h"
#include "online/server_link.h"
#include "frame/svc_gui.h"
#include "frame/svc_hud.h"
#include "frame/tunables.h"
#include "frame/world.h"
#include "input/world_input.h"
#include "graphics/model.h"
#include "graphics/texture.h"
#include "input/camera_internal.h"
#include "input/input_system.h"
#include "gx/gx.h"
#include "qxcrt/zyr_api.h"
#include "render/particle_kit_wrap.h"
#include "sound/sound_slots.h"
#include "util/factory.h"
#include "util/hash.h"
#include "support/test_world.h"
#include "support/vfx_scripts.h"

namespace {

// A sound extension that notes where the game's sound layer looks for its banks and that its loop
// began, and a system layer that reports a 1280 x 720 surface.
std::vector<std::string> g_sound;
int32_t soundDone() { return 0; }
int32_t soundSetBasePath(const char* folder) { return g_sound.push_back(std::string("BasePath ") + folder), 0; }
int32_t soundLoadBank(const char*, int32_t, uint32_t* id) { return *id = 1, 0; }
int32_t soundBeginLoop() { return g_sound.push_back("BeginLoop"), 0; }
int32_t soundExtGetHash(uint32_t hash, void* target, uint32_t size) {
  zyrFn slots[SOUND_SLOT_COUNT];
  if (hash != SOUND_EXTENSION_ID || size > sizeof slots) return 1;
  for (zyrFn& slot : slots) slot = reinterpret_cast<zyrFn>(&soundDone);
  slots[SOUND_SLOT_SET_BASE_PATH] = reinterpret_cast<zyrFn>(&soundSetBasePath);
  slots[SOUND_SLOT_LOAD_BANK] = reinterpret_cast<zyrFn>(&soundLoadBank);
  slots[SOUND_SLOT_BEGIN_LOOP] = reinterpret_cast<zyrFn>(&soundBeginLoop);
  std::memcpy(target, slots, size);
  return 0;
}
int32_t surfaceGetInt(int32_t property) { return property == 0 ? 1280 : property == 1 ? 720 : 0; }

class GameMainTest : public testsupport::GameTest {
 protected:
  void SetUp() override {
    g_sound.clear();
    testsupport::TestTable table(false);
    table.set("zyrExtGetHash", &soundExtGetHash).set("zyrSurfaceGetInt", &surfaceGetInt);
    ASSERT_EQ(QxAppBindLoaderTable(table.table()), nullptr);
  }
  void TearDown() override {
    if (started_) GameShutdown();
  }
  void startUp(std::vector<std::string> arguments = {"Varnok"}) {
    std::vector<char*> argv;
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    arguments_ = std::move(arguments);
    GameStartUp(static_cast<int>(argv.size()) - 1, argv.data());
    started_ = true;
  }
  // The seam calls made by f, by name, in order.
  template <typename F>
  std::vector<std::string> namesDuring(F f) {
    world().fakes().clear();
    f();
    return world().fakes().names();
  }
  int countIn(const std::string& text, const std::string& needle) {
    int n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
  }
  bool started_ = false;
  std::vector<std::string> arguments_;
};

std::vector<int> ClearColour() {
  const QxGxColour c = QxGx().clearColour;
  return {c.r, c.g, c.b, c.a};
}

// ---- start-up ------------------------------------------------------------------------------------

TEST_F(GameMainTest, StartUpRunsItsStepsInOrderAndLogsTheRunsStart) {
  const std::vector<std::string> names = namesDuring([&] { startUp({"Varnok", "-windowed"}); });
  // The game services' start (its last step registers the save chunks) and the boot's
  // preparations stand for themselves.
  const std::vector<std::string> steps = {
      "VantletRunCallbacks",
      "RegisterTimeSaveChunk", "RegisterSaveChunks"};
  std::vector<std::string> seen;
  for (const std::string& n : names)
    if (std::find(steps.begin(), steps.end(), n) != steps.end()) seen.push_back(n);
  EXPECT_EQ(seen, steps);
  EXPECT_NE(MP_GetManager(), nullptr) << "the particle kit has started";
  // The model module has started: its context exists and the factory knows the model classes.
  EXPECT_NE(QxGraphicsCtx(), nullptr);
  EXPECT_GT(QxFactoryGetSize(QxStringHash("CQxModelBlockGLTriList")), 0u);
  // So has the animation module.
  EXPECT_GT(QxFactoryGetSize(QxStringHash("CQxAnimSkel")), 0u);
  EXPECT_NE(QxAnimSingleBoneSkel(), nullptr);
  // The keyboard, the world input's controllers and the camera are ready for the first frame.
  EXPECT_GT(world().calls("zyrKeyboardGetInt"), 0);
  EXPECT_NE(GetMouseButtonStates(), nullptr);
  EXPECT_FLOAT_EQ(G->cameraZoom, 0.6f);
  EXPECT_EQ(GetAnalyticsEnvironment(), ANALYTICS_LIVE);
  EXPECT_TRUE(AnalyticsQueuesExist());
  EXPECT_EQ(g_sound, (std::vector<std::string>{"BasePath SoundBanks/Windows/", "BeginLoop"}));
  // A desktop: the mouse controller for every gesture kind, no touch.
  ASSERT_NE(InputSystem::GetMouseController(), nullptr);
  EXPECT_EQ(InputSystem::GetMouseController()->GetKindMask(), 1023);
  EXPECT_EQ(InputSystem::GetTouchController(), nullptr);
  const std::string log = world().logText();
  const std::string seconds = std::to_string(world().utcMs() / 1000);
  EXPECT_EQ(log.rfind("LOG_START (" + seconds + ")\n", 0), 0u) << log;
  for (const char* line :
       {"Framework: Argument 0 : \"Varnok\"\n", "Framework: Argument 1 : \"-windowed\"\n", "Input:  Multi touch ? 0\n",
        "Input:  pointer type is 1\n", "Framework: OS WINDOWS\n", "Framework: Device TestWorld\n",
        "Framework: Class Desktop\n", "Framework: Loading windows soundbanks\n", "Config: SCALEFORM: INIT 1\n\n",
        "Config: SCALEFORM: INIT 3\n\n"})
    EXPECT_NE(log.find(line), std::string::npos) << line << " not in\n" << log;
  EXPECT_TRUE(world().saw("Sockets balance BalanceFiles_b1.4"));
  EXPECT_STREQ(gFrame.BalanceFolderName, "BalanceFiles_b1.4");
  // The game-server link has started; with no host set it idles.
  EXPECT_EQ(GetGameServerLinkState(), LINK_IDLE);
  EXPECT_TRUE(IsGameServerQuiet());
  EXPECT_EQ(gFrame.ScreenWidth, 1280.0f);
  EXPECT_EQ(gFrame.ScreenHeight, 720.0f);
  EXPECT_TRUE(AreConstantsLocked());
  ASSERT_NE(gFrame.Hud, nullptr);
  ASSERT_NE(gFrame.WhiteTexture, nullptr);
}

TEST_F(GameMainTest, TheBalanceFolderNameIsNotStoredInClearInTheModule) {
  // The only clear copy is the one start-up makes.
  EXPECT_STREQ(gFrame.BalanceFolderName, "");
  startUp();
  EXPECT_STREQ(gFrame.BalanceFolderName, "BalanceFiles_b1.4");
}

TEST_F(GameMainTest, StartUpReportsNaNTunablesAndRegistersTheFramesOwn) {
  ShowFrameRate = std::numeric_limits<float>::quiet_NaN();
  startUp();
  EXPECT_TRUE(world().saw("AutoReg ShowFrameRate NaN - 7fc00000"));
  for (const char* name : {"BGColour.x", "BGColour.y", "BGColour.z", "DEBUG_DRAW_POINTER_POSITIONS", "ShowFreeMemory",
                           "ShowConfigReceipts", "DumpUnnecessaryMaterialChanges", "CaptureFormat"})
    EXPECT_EQ(GetConstant(name), 0.0f) << name;
  EXPECT_EQ(GetConstant("AvoidUnnecessaryMaterialChanges"), 1.0f);
}

struct LobbyCase {
  const char* title;
  std::vector<std::string> arguments;
  int64_t lobby;
};
void PrintTo(const LobbyCase& c, std::ostream* out) { *out << c.title; }
class Lobby : public GameMainTest, public ::testing::WithParamInterface<LobbyCase> {};

TEST_P(Lobby, TheArgumentAfterConnectLobbyIsTheLobbyIdAndEveryArgumentIsLogged) {
  startUp(GetParam().arguments);
  EXPECT_EQ(GameConnectLobbyId(), GetParam().lobby);
  const std::string log = world().logText();
  for (size_t i = 0; i < arguments_.size(); ++i)
    EXPECT_NE(log.find("Framework: Argument " + std::to_string(i) + " : \"" + arguments_[i] + "\"\n"), std::string::npos)
        << log;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Lobby,
    ::testing::Values(LobbyCase{"Decimal", {"ZYR", "+connect_lobby", "12345"}, 12345},
                      LobbyCase{"Large", {"ZYR", "+connect_lobby", "109775241032410000"}, 109775241032410000},
                      LobbyCase{"Hexadecimal", {"ZYR", "+connect_lobby", "0x1F"}, 31},
                      LobbyCase{"AfterOthers", {"ZYR", "-x", "+connect_lobby", "42", "-y"}, 42},
                      LobbyCase{"TheLastOneCounts", {"ZYR", "+connect_lobby", "1", "+connect_lobby", "2"}, 2},
                      LobbyCase{"NotANumber", {"ZYR", "+connect_lobby", "abc"}, 0},
                      LobbyCase{"NothingAfterIt", {"ZYR", "+connect_lobby"}, 0},
                      LobbyCase{"OtherCase", {"ZYR", "+Connect_Lobby", "5"}, 0},
                      LobbyCase{"NoLobby", {"ZYR"}, 0}),
    [](const auto& info) { return std::string(info.param.title); });

struct OsCase {
  const char* title;
  int32_t os;
  const char* line;
  const char* pathEnd;  // the logged real path ends so (the file device folds case)
  const char* folder;   // where the sound engine reads the banks
};
void PrintTo(const OsCase& c, std::ostream* out) { *out << c.title; }
class SoundBanks : public GameMainTest, public ::testing::WithParamInterface<OsCase> {};

TEST_P(SoundBanks, TheOperatingSystemChoosesTheBankFolder) {
  world().setDeviceInt(0, GetParam().os);
  world().folder().write(std::string(GetParam().folder) + "Init.bnk", "");
  startUp();
  const std::string log = world().logText();
  EXPECT_NE(log.find(std::string("Framework: ") + GetParam().line + "\n"), std::string::npos) << log;
  const size_t at = log.find("Framework: real path to sound banks is ");
  ASSERT_NE(at, std::string::npos) << log;
  const std::string path = log.substr(at, log.find('\n', at) - at);
  std::string lower = path;
  std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
  EXPECT_TRUE(lower.size() >= std::strlen(GetParam().pathEnd) &&
              lower.compare(lower.size() - std::strlen(GetParam().pathEnd), std::string::npos, GetParam().pathEnd) == 0)
      << path;
  EXPECT_EQ(g_sound.at(0), std::string("BasePath ") + GetParam().folder);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SoundBanks,
    ::testing::Values(
        OsCase{"Windows", 3, "Loading windows soundbanks", "soundbanks/windows", "SoundBanks/Windows/"},
        OsCase{"Mac", 13, "Loading mac soundbanks", "soundbanks/mac", "SoundBanks/Mac/"},
        OsCase{"IOS", 14, "Loading iOS soundbanks", "soundbanks/ios", "SoundBanks/iOS/"},
        OsCase{"Android", 19, "Loading android soundbanks", " is /mnt/sdcard", "SoundBanks/android/"},
        OsCase{"Unknown", 7, "unhandled os index 7. Loading iOS soundbanks", "soundbanks/ios", "SoundBanks/iOS/"}),
    [](const auto& info) { return std::string(info.param.title); });

struct PointerCase {
  const char* title;
  int32_t multiTouch;
  int32_t type;
  std::vector<int32_t> registered;  // pointer callback ids
  int32_t typeLogged;
};
void PrintTo(const PointerCase& c, std::ostream* out) { *out << c.title; }
class PointerSetUp : public GameMainTest, public ::testing::WithParamInterface<PointerCase> {};

TEST_P(PointerSetUp, RegistersTheCallbacksOfThePointersThereAre) {
  world().setPointerInt(4, GetParam().multiTouch);
  world().setPointerInt(2, GetParam().type);
  startUp();
  // The game's own: the movie player registers its callbacks for every pointer event as well.
  std::vector<int32_t> registered;
  for (int32_t id = 0; id < 4; ++id) {
    const auto& callback = world().callback(testsupport::kDevicePointer, id);
    if (callback.function && callback.userData != gFrame.Player) registered.push_back(id);
  }
  EXPECT_EQ(registered, GetParam().registered);
  EXPECT_NE(world().logText().find("Input:  pointer type is " + std::to_string(GetParam().typeLogged) + "\n"),
            std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Cases, PointerSetUp,
                         ::testing::Values(PointerCase{"MouseOnly", 0, 1, {0, 1}, 1},
                                           PointerCase{"NoTypeMeansMouse", 0, 0, {0, 1}, 1},
                                           PointerCase{"TouchOnly", 1, 0, {2, 3}, 0},
                                           PointerCase{"TouchAndMouse", 1, 1, {0, 1, 2, 3}, 1},
                                           PointerCase{"OtherPointer", 0, 2, {}, 2}),
                         [](const auto& info) { return std::string(info.param.title); });

// ---- the frame ---------------------------------------------------------------------------------

TEST_F(GameMainTest, AFrameRunsItsStepsInOrder) {
  startUp();
  SetPrevSpeed(5, 5, 0.1f);  // a vertex step of this frame: kept one frame beyond it
  static uint32_t cleared;
  cleared = 0;
  QxGx().hooks.clear = [](uint32_t mask) { cleared = mask; };
  const std::vector<std::string> names = namesDuring([] { GameFrame(); });
  // The world is still held back behind the boot's gate, which draws the splash page.
  // The world input shows by its questions to the GUI and the HUD (its modal test asks about the
  // sprite dialogs), the camera's placement by the land heights, the HUD's frame by its question
  // about the sprite dialogs.
  // The GUI's pointer test asks the message box, places the menu rows
  // (the HUD slide) and hands the event to the GUI's elements, which place the pointer for the
  // anchors of those that could take it (the HUD slide again). The store pump asks the panel
  // whether the player cancelled a search, then whether a lobby is wanted.
  EXPECT_EQ(names, (std::vector<std::string>{"SoundFrame", "IsMessageBoxOpen",
                                             "GetHudSlide", "GetHudSlide", "HandleGuiElementTouch",
                                             "GetHudSlide", "GetHudSlide", "GetHudSlide", "GetHudSlide",
                                             "GetDialogFadeSum", "SteamUpdate", "VantletRunCallbacks",
                                             "IsMultiplayerLeaveRequested", "IsMultiplayerLobbyRequested", "GetLandHeight", "GetLandHeight",
                                             "DrawSplashOverlay", "GetDialogFadeSum",
                                             "UpdateMultiplayerSession", "DrawPulsingMarkers"}));
  EXPECT_EQ(ClearColour(), (std::vector<int>{0, 0, 0, 255}));
  EXPECT_EQ(cleared, 3u);
  EXPECT_EQ(gFrame.FrameCounter, 1);
  EXPECT_EQ(GetPrevSpeed(5, 5), 0.1f);
  world().clearCalls();
  GameFrame();
  EXPECT_EQ(GetPrevSpeed(5, 5), 0.0f) << "not moved again: the frame's end gave its record back";
  EXPECT_EQ(world().calls("zyrKeyboardUpdate"), 1);
  EXPECT_EQ(world().calls("zyrPointerUpdate"), 1);
  EXPECT_EQ(world().calls("zyrDeviceYield"), 1);
  EXPECT_EQ(gFrame.FrameCounter, 2);
}

// Without a display nothing else paces the loop: each frame waits out the rest of a display's frame
// in its yield, and one that took longer than that does not wait. Capture mode steps its own clock
// and never waits.
TEST_F(GameMainTest, WithoutADisplayAFrameWaitsOutTheRestOfADisplaysFrameInItsYield) {
  startUp();
  ASSERT_EQ(gFrame.PacedFrameMs, PACED_FRAME_MS) << "the test world has no GL: a run without a display";
  GameFrame();
  EXPECT_EQ(world().lastYieldMs(), PACED_FRAME_MS) << "the clock stood still within the frame";
  world().setClockStepPerRead(0.25);
  GameFrame();
  EXPECT_LT(world().lastYieldMs(), PACED_FRAME_MS) << "the frame's own time is not waited again";
  world().setClockStepPerRead(PACED_FRAME_MS);
  GameFrame();
  EXPECT_EQ(world().lastYieldMs(), 0) << "a slow frame goes straight on";
  GameShutdown();
  started_ = false;

  GameResetAll();
  world().setClockStepPerRead(0);
  world().setSetting("ZYR", "CaptureMode", "1");
  startUp();
  EXPECT_EQ(gFrame.PacedFrameMs, 0);
  GameFrame();
  EXPECT_EQ(world().lastYieldMs(), 0);
}

TEST_F(GameMainTest, TunablesAndTheDevelopmentDialogShapeTheFrame) {
  startUp();
  BGColour = {0.5f, 1.0f, 0.0f};
  ShowFrameRate = 1;
  ShowFreeMemory = 1;
  ShowConfigReceipts = 1;
  NoteConfigPush("Desktop/GUI/hud.csv", 0);  // one receipt to draw
  DEBUG_DRAW_POINTER_POSITIONS = 1;
  OpenDevHostDialog();
  InputSystem::HandleMouseButton(0, 1, 50, 60);
  int quadsBeforeWorldInput = -1;
  int drawsAtSession = -1;
  int drawsAtHud = -1;
  world().fakes().onCall("IsMessageBoxOpen", [&] { quadsBeforeWorldInput = GetQuadBatchCounts().quads; });
  world().fakes().onCall("UpdateMultiplayerSession", [&] { drawsAtSession = GetQuadBatchCounts().draws; });
  // The edit box (off without the development setting) draws nothing, so the next step still sees
  // the draws as the HUD's flush left them.
  world().fakes().onCall("DrawPulsingMarkers", [&] { drawsAtHud = GetQuadBatchCounts().draws; });
  const std::vector<std::string> names = namesDuring([] { GameFrame(); });
  EXPECT_EQ(ClearColour(), (std::vector<int>{127, 255, 0, 255}));
  EXPECT_TRUE(QxGx().flags & QX_GX_DISPLAY_FRAMERATE);
  EXPECT_EQ(std::count(names.begin(), names.end(), "SteamUpdate"), 0) << "the world update did not run";
  // The input system took the press and its marker is batched before the world input runs; the
  // dialog's untextured panel and bar (drawn in its update, before the session's) flush the marker,
  // and the flush before the HUD draws the dialog.
  EXPECT_EQ(quadsBeforeWorldInput, 1);
  EXPECT_EQ(GetQuadBatchCounts().quads, 3);
  EXPECT_EQ(drawsAtSession, 1);
  EXPECT_EQ(drawsAtHud, 2);
  EXPECT_EQ(InputSystem::GetMousePointer()->GetState(), POINTER_PRESSED);
  EXPECT_EQ(world().fakes().lastArgs("DrawTextF"), (std::vector<double>{1270, 690}));
}

TEST_F(GameMainTest, TheFirstFrameAfterALongStartUpIsClampedAndLaterFramesFollowTheClock) {
  startUp();
  world().advance(5000);
  GameFrame();
  EXPECT_EQ(gFrame.FrameTime, 0.26666668f);
  EXPECT_EQ(gFrame.PreviousFrameTime, 0.0f);
  AddCameraShake(1, 0);
  GameFrame();  // the yield of the first frame moved the clock one frame step
  EXPECT_NEAR(gFrame.FrameTime, 0.033f, 0.0015f);
  EXPECT_EQ(gFrame.PreviousFrameTime, 0.26666668f);
  // The world update handed the frame time on to the boot's gate, whose camera shook for it.
  EXPECT_NEAR(gCamera.phase[0], gFrame.FrameTime, 1e-6);
}

// A frame a player sees stutter, short of a slow one, gets one line with its length; one at the
// limit gets none.
TEST_F(GameMainTest, AHeldFrameGetsOneLineOfItsLength) {
  startUp();
  GameFrame();
  world().setFrameStep(200);
  GameFrame();
  EXPECT_EQ(world().logText().find("Framework update"), std::string::npos) << world().logText();
  world().setFrameStep(250);
  GameFrame();
  const std::string log = world().logText();
  // The line says where the time went: here the whole step passed in the frame's yield.
  EXPECT_NE(log.find("Framework: Framework update took 250 ms, 250 ms of it between mid and end\n"), std::string::npos)
      << log;
  EXPECT_EQ(countIn(log, "Framework update"), 1) << log;
}

TEST_F(GameMainTest, ASlowFrameIsReportedMarkByMark) {
  startUp();
  GameFrame();
  EXPECT_EQ(world().logText().find("Framework update"), std::string::npos);
  world().setFrameStep(1200);
  GameFrame();
  const std::string log = world().logText();
  EXPECT_NE(log.find("Framework: Framework update took more than 1000ms, 1200.000000 (1200.000000)\n\n"),
            std::string::npos)
      << log;
  const char* pairs[] = {"start - 00", "00 - 01", "01 - 02", "02 - 03", "03 - 04", "04 - 05", "05 - 06", "06 - 07",
                         "07 - 08",    "08 - 09", "09 - 10", "10 - 11", "11 - 12", "12 - 13", "13 - 14",
                         "14 - 14_5",  "14_5 - 15", "15 - 16", "16 - 17", "17 - 18", "18 - mid"};
  for (const char* pair : pairs)
    EXPECT_NE(log.find(std::string("Framework: Framework update ") + pair + " took 0ms\n\n"), std::string::npos) << pair;
  EXPECT_NE(log.find("Framework: Framework update mid - end took 1200ms\n\n"), std::string::npos);
  EXPECT_EQ(countIn(log, " took "), 1 + 22);
}

TEST_F(GameMainTest, TheLoopEndsOnTheSystemsQuitOrTheGamesOwnAndShutsDownInOrder) {
  // The loading screen presents five frames while the boot tables load, before the loop.
  constexpr int kStartUpYields = 5;
  world().quitAfterFrames(kStartUpYields + 3);
  std::string name = "Varnok";
  char* argv[] = {name.data(), nullptr};
  std::vector<std::string> names = namesDuring([&] { EXPECT_EQ(GameMain(1, argv), 0); });
  EXPECT_EQ(gFrame.FrameCounter, 3);
  EXPECT_EQ(world().frames(), kStartUpYields + 3);
  names.erase(names.begin(), std::find(names.begin(), names.end(), "ReleaseAllWolves"));
  EXPECT_EQ(names, (std::vector<std::string>{"ReleaseAllWolves"}))
      << "the GL layer's own stop comes last and notes nothing";
  EXPECT_EQ(MP_GetManager(), nullptr) << "the particle kit has stopped";
  EXPECT_EQ(QxGraphicsCtx(), nullptr) << "the model module has stopped";
  EXPECT_EQ(QxAnimSingleBoneSkel(), nullptr) << "so has the animation module";
  EXPECT_FALSE(LogIsOpen());
  EXPECT_EQ(gFrame.Hud, nullptr);
  EXPECT_NE(world().logText().find(" events to send gsA\n"), std::string::npos) << "the analytics drain ran";

  GameResetAll();
  world().quitAfterFrames(1000);
  startUp();
  EXPECT_FALSE(GameShouldQuit());
  GameFrame();
  RequestQuit();
  EXPECT_TRUE(GameShouldQuit());
  EXPECT_EQ(GetTimerMs(), zyrTimerGetUST());
}

TEST_F(GameMainTest, AQuitWithAnExitCodeGoesThroughTheNormalShutdownAndReturnsTheCode) {
  world().quitAfterFrames(1000);
  RequestGameQuit(1);
  RequestGameQuit(0);  // a later request keeps the earlier code
  std::string name = "Varnok";
  char* argv[] = {name.data(), nullptr};
  std::vector<std::string> names = namesDuring([&] { EXPECT_EQ(GameMain(1, argv), 1); });
  EXPECT_NE(world().logText().find(" events to send gsA\n"), std::string::npos) << "the analytics drain ran";
  EXPECT_FALSE(LogIsOpen());
}

// ---- callbacks ---------------------------------------------------------------------------------

TEST_F(GameMainTest, PointerEventsReachTheInputSystemUnlessTheLoadingDialogOrASplashTakesAPress) {
  startUp();
  SetSplashClock(SPLASH_SLOT_SECONDS);  // the start-up page is over
  world().raise(testsupport::kDevicePointer, 0, zyrPointerButtonEvent{1, 1, 10, 20});
  world().raise(testsupport::kDevicePointer, 1, zyrPointerMotionEvent{30, 40});
  zyrDeviceYield(0);
  const MouseController* mouse = InputSystem::GetMouseController();
  ASSERT_NE(mouse, nullptr);
  ASSERT_EQ(mouse->GetPressRecordCount(), 1);
  EXPECT_EQ(mouse->GetPressRecord(0)->button, 1);
  EXPECT_EQ(mouse->GetPressRecord(0)->position.x, 10);
  EXPECT_EQ(mouse->GetPressRecord(0)->position.y, 20);
  EXPECT_EQ(gLoadingScreen.pointerX, 30);
  EXPECT_EQ(gLoadingScreen.pointerY, 40);
  EXPECT_EQ(mouse->mouse.currentPosition.x, 30);
  EXPECT_EQ(mouse->mouse.currentPosition.y, 40);

  // While the loading dialog is shown it takes every press.
  gLoadingScreen.dialogShown = true;
  world().raise(testsupport::kDevicePointer, 0, zyrPointerButtonEvent{1, 1, 10, 20});
  zyrDeviceYield(0);
  EXPECT_EQ(mouse->GetPressRecordCount(), 1);
  gLoadingScreen.dialogShown = false;

  // A splash page takes every press while it shows.
  SetSplashClock(1.0f);
  world().raise(testsupport::kDevicePointer, 0, zyrPointerButtonEvent{0, 1, 5, 6});
  world().raise(testsupport::kDevicePointer, 0, zyrPointerButtonEvent{0, 0, 5, 6});
  zyrDeviceYield(0);
  // Only the release of button 0 arrived: one queued event, a release.
  EXPECT_EQ(mouse->mouse.queue[0].count, 1);
  EXPECT_EQ(mouse->mouse.queue[0].events[0].pressed, 0);
}

TEST_F(GameMainTest, TouchEventsPauseAndResumeAndTheDebugVerdictsGoThroughTheirCallbacks) {
  world().setPointerInt(4, 1);
  startUp();
  SetSplashClock(SPLASH_SLOT_SECONDS);  // the start-up page is over
  world().raise(testsupport::kDevicePointer, 2, zyrPointerButtonEvent{7, 1, 1, 2});
  const int32_t motion[3] = {7, 3, 4};
  world().raise(testsupport::kDevicePointer, 3, motion);
  world().raise(testsupport::kDeviceDevice, 0);
  world().raise(testsupport::kDeviceDevice, 1);
  zyrDeviceYield(0);
  const Touch* finger = InputSystem::GetTouchById(7);
  ASSERT_NE(finger, nullptr);
  EXPECT_EQ(finger->pressPosition.x, 1);
  EXPECT_EQ(finger->pressPosition.y, 2);
  EXPECT_EQ(finger->currentPosition.x, 3);
  EXPECT_EQ(finger->currentPosition.y, 4);
  EXPECT_TRUE(world().hasFile(SAVE_FILE_CURRENT)) << "paused in the home world: saved";
  EXPECT_EQ(world().fakes().calls("BailOnInvites"), 1) << "resumed: a level started";
  EXPECT_EQ(G->gameMode, 0) << "the home world";

  for (int32_t id : {0, 1}) {
    const auto c = world().callback(testsupport::kDeviceDebug, id);
    EXPECT_EQ(c.function, &LogFilterMatch);
    EXPECT_EQ(c.userData, reinterpret_cast<void*>(static_cast<intptr_t>(id + 1)));
  }
  // The game services' start put the filter line in place.
  char report[] = "Assertion Failed: posioning";
  const auto c = world().callback(testsupport::kDeviceDebug, 1);
  EXPECT_EQ(c.function(report, c.userData), 2);
}

// ---- small operations ------------------------------------------------------------------------

TEST_F(GameMainTest, TheManifestPreloadsOneScriptALineAndCutsLongLines) {
  EXPECT_EQ(ReadVfxManifestStep(), 0);  // no "manifest.txt"
  const std::string longName(600, 'x');
  world().folder().write("manifest.txt", "#comment\n\nfoo\r\n" + longName + "\nbar");
  testsupport::ServedVfxScripts served;
  std::vector<int> results;
  for (int i = 0; i < 6; ++i) results.push_back(ReadVfxManifestStep());
  EXPECT_EQ(results, (std::vector<int>{1, 1, 1, 1, 1, 0}));
  EXPECT_EQ(served.paths.size(), 3u);
  EXPECT_TRUE(world().saw("Manifest read VFX/Scripts/foo.txt"));
  EXPECT_TRUE(world().saw("Manifest read VFX/Scripts/" + std::string(253, 'x') + ".txt"));
  EXPECT_FALSE(world().saw("Manifest read VFX/Scripts/" + std::string(254, 'x')));
  EXPECT_TRUE(world().saw("Manifest read VFX/Scripts/bar.txt"));
}

TEST_F(GameMainTest, ShaderParameterNamesFillOnceUnderTheirIndices) {
  RegisterShaderParamNames();
  EXPECT_EQ(GetShaderParamCount(), SHADER_PARAM_NAMES);
  EXPECT_STREQ(GetShaderParamName(0), "gTime");
  EXPECT_STREQ(GetShaderParamName(9), "stepValues");
  EXPECT_STREQ(GetShaderParamName(24), "randomOffset");
  EXPECT_FALSE(RegisterShaderParamName(SHADER_PARAM_NAMES, "beyond"));
  EXPECT_FALSE(RegisterShaderParamName(-1, "before"));
  EXPECT_EQ(GetShaderParamName(SHADER_PARAM_NAMES), nullptr);
  ASSERT_TRUE(RegisterShaderParamName(3, "Ambient"));
  EXPECT_EQ(GetShaderParamCount(), 4);
  RegisterShaderParamNames();  // a second call changes nothing
  EXPECT_STREQ(GetShaderParamName(3), "Ambient");
  EXPECT_EQ(GetShaderParamCount(), 4);
}

TEST_F(GameMainTest, TexturesFromPixelsAreWidenedAndTurnedUpsideDown) {
  // 2 x 2 value/alpha pairs, rows top to bottom.
  uint8_t pairs[] = {1, 10, 2, 20, 3, 30, 4, 40};
  CQxTexture* texture = CreateTextureFromPixels(2, 2, pairs, 0, 1);
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(texture->image.GetFormat(), 14);
  EXPECT_EQ(texture->image.GetPitch(), 8);
  const uint8_t expected[] = {3, 3, 3, 30, 4, 4, 4, 40, 1, 1, 1, 10, 2, 2, 2, 20};
  EXPECT_EQ(std::vector<uint8_t>(texture->image.GetTexels(), texture->image.GetTexels() + 16),
            std::vector<uint8_t>(expected, expected + 16));
  delete texture;

  uint32_t words[3] = {0x11111111, 0x22222222, 0x33333333};  // 1 x 3
  texture = CreateTextureFromPixels(1, 3, words, 0, 0);
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(words[0], 0x33333333u);  // swapped in the caller's buffer
  EXPECT_EQ(words[2], 0x11111111u);
  delete texture;

  for (auto size : {std::pair{0, 4}, std::pair{4, 0}, std::pair{-1, 4}, std::pair{16384, 1}, std::pair{1, 65536}})
    EXPECT_EQ(CreateTextureFromPixels(size.first, size.second, words, 0, 0), nullptr) << size.first;
  EXPECT_EQ(CreateTextureFromPixels(1, 1, nullptr, 0, 0), nullptr);

  CreateWhiteTexture();
  ASSERT_NE(gFrame.WhiteTexture, nullptr);
  EXPECT_EQ(gFrame.WhiteTexture->image.GetWidth(), 8);
  EXPECT_EQ(gFrame.WhiteTexture->image.GetTexels()[8 * 8 * 4 - 1], 0xFF);
  delete gFrame.WhiteTexture;
  gFrame.WhiteTexture = nullptr;
}

TEST_F(GameMainTest, TheDebugCommandEntryOpensTheTextBoxAndHandsOnTheLine) {
  EXPECT_FALSE(IsDebugCommandEntryOpen());
  OpenDebugCommandEntry();
  EXPECT_TRUE(IsDebugCommandEntryOpen());
  EXPECT_TRUE(IsKeyboardEntryActive()) << "the text entry box took the keyboard";
  SubmitDebugCommandEntry();
  EXPECT_FALSE(IsDebugCommandEntryOpen());
  EXPECT_EQ(world().fakes().calls("HandleDebugCommandLine"), 1);
}

TEST_F(GameMainTest, CopyDataFileCopiesEveryByteOrReportsFailure) {
  std::string bytes(10000, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  world().folder().write("source.bin", bytes);
  EXPECT_TRUE(CopyDataFile("source.bin", "copy.bin"));
  EXPECT_EQ(world().readFile("copy.bin"), bytes);
  EXPECT_TRUE(world().saw("File opened sucessfullly source.bin"));
  EXPECT_TRUE(world().saw("File written sucessfullly"));
  EXPECT_FALSE(CopyDataFile("missing.bin", "other.bin"));
  EXPECT_FALSE(world().hasFile("other.bin"));
}

}  // namespace
