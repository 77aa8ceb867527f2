#include "app/game_main.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "frame/frame_state.h"
#include "frame/resource_tables.h"
#include "frame/texture_files.h"
#include "frame/bitmap_font.h"
#include "app/capture_mode.h"
#include "frame/text_boxes.h"
#include "app/boot_steps.h"
#include "frame/config_files.h"
#include "frame/data_tables.h"
#include "frame/dev_link.h"
#include "frame/game_log.h"
#include "app/game_loop_services.h"
#include "app/splash.h"
#include "frame/game_reset.h"
#include "input/keyboard_state.h"
#include "frame/loading_screen.h"
#include "frame/quad_batch.h"
#include "frame/svc_gui.h"
#include "frame/svc_hud.h"
#include "frame/svc_multiplayer.h"
#include "frame/svc_online.h"
#include "frame/svc_render.h"
#include "render/sound.h"
#include "render/sound_ext.h"
#include "frame/file_utils.h"
#include "frame/tunable_edit_box.h"
#include "frame/game_clock.h"
#include "frame/world.h"
#include "render/vfx_script.h"
#include "input/world_input.h"
#include "app/world_update.h"
#include "gl/gl_egl.h"
#include "graphics/material.h"
#include "input/input_system.h"
#include "gx/gx.h"
#include "graphics/texture.h"
#include "image/bitmap.h"
#include "multiplayer/text_entry.h"
#include "online/analytics.h"
#include "online/analytics_events.h"
#include "online/server_link.h"
#include "online/store_extension.h"
#include "online/store_pump.h"
#include "qxcrt/qxcrt.h"
#include "qxcrt/zyr_api.h"
#include "resources/resmanager.h"
#include "save/save_chunks.h"
#include "terrain/land_adjust.h"
#include "terrain/landsculpt.h"
#include "terrain/vertex_patch.h"
#include "terrain/voxel_snapper.h"
#include "util/util.h"

AUTOREG_VEC3(BGColour, "BGColour", 0.0f, 0.0f, 0.0f);
AUTOREG(DEBUG_DRAW_POINTER_POSITIONS, 0.0f);
AUTOREG(ShowFreeMemory, 0.0f);
AUTOREG(ShowFrameRate, 0.0f);
AUTOREG(ShowConfigReceipts, 0.0f);
AUTOREG(DumpUnnecessaryMaterialChanges, 0.0f);
AUTOREG(AvoidUnnecessaryMaterialChanges, 1.0f);
AUTOREG(CaptureFormat, 0.0f);

FrameState gFrame{};
constinit const DevSwitchRecord DevSwitches{};

namespace {

// ---- the balance folder's name ------------------------------------------------------------------
// The name is data of the deployment and is kept only scrambled in the module: byte n is combined
// with the first key for even n and the second for odd n.
constexpr uint8_t kBalanceKeyEven = 0x5A;
constexpr uint8_t kBalanceKeyOdd = 0xC3;
constexpr char kBalanceSuffix[] = "_b1.4";

template <size_t N>
struct ScrambledText {
  char bytes[N];
};
template <size_t N>
constexpr ScrambledText<N> Scramble(const char (&text)[N]) {
  ScrambledText<N> out{};
  for (size_t i = 0; i + 1 < N; ++i)
    out.bytes[i] = static_cast<char>(static_cast<uint8_t>(text[i]) ^ (i % 2 == 0 ? kBalanceKeyEven : kBalanceKeyOdd));
  return out;
}
constexpr auto kStoredBalanceFolder = Scramble("BalanceFiles");

void UnscrambleInPlace(char* text) {
  for (size_t i = 0; text[i]; ++i)
    text[i] = static_cast<char>(static_cast<uint8_t>(text[i]) ^ (i % 2 == 0 ? kBalanceKeyEven : kBalanceKeyOdd));
}

// ---- sound banks ------------------------------------------------------------------------------
struct SoundBankRow {
  int32_t os;
  const char* line;
  const char* folder;
};
constexpr SoundBankRow kSoundBanks[] = {
    {3, "Loading windows soundbanks", "SoundBanks/Windows/"},
    {13, "Loading mac soundbanks", "SoundBanks/Mac/"},
    {14, "Loading iOS soundbanks", "SoundBanks/iOS/"},
    {19, "Loading android soundbanks", "SoundBanks/android/"},
};
constexpr int32_t kOsAndroid = 19;
constexpr const char* kOtherOsFolder = "SoundBanks/iOS/";
constexpr uint32_t kNativePathProperty = 9;
constexpr uint32_t kNativePathMax = 1024;

// ---- the frame's marks ------------------------------------------------------------------------
enum Mark : int {
  MARK_START,
  MARK_00,
  MARK_01,
  MARK_02,
  MARK_03,
  MARK_04,
  MARK_05,
  MARK_06,
  MARK_07,
  MARK_08,
  MARK_09,
  MARK_10,
  MARK_11,
  MARK_12,
  MARK_13,
  MARK_14,
  MARK_14_5,
  MARK_15,
  MARK_16,
  MARK_17,
  MARK_18,
  MARK_MID,
  MARK_END,
  MARK_COUNT
};
constexpr const char* kMarkNames[MARK_COUNT] = {"start", "00", "01", "02", "03", "04", "05", "06",
                                                "07",    "08", "09", "10", "11", "12", "13", "14",
                                                "14_5",  "15", "16", "17", "18", "mid", "end"};

constexpr uint32_t kClearFlagsToDrop = 0x00070000u | 0x1E000000u;

// ---- the state GameMain owns beyond the frame record ------------------------------------------
struct MainState {
  char* shaderParamNames[SHADER_PARAM_NAMES];  // own copies
  int shaderParamCount;
  bool shaderParamsRegistered;
  qxcrt::FILE* manifest;
};
constinit MainState g_main{};

void resetMain() {
  for (char*& name : g_main.shaderParamNames) {
    qxcrt::free(name);
    name = nullptr;
  }
  if (g_main.manifest) qxcrt::fclose(g_main.manifest);
  g_main = MainState{};
  gFrame = FrameState{};
}
GAME_RESET_HOOK(GameMainState, resetMain);

// A colour channel 0..1 as a byte: the product truncated towards zero and kept to its low 8 bits;
// a value no integer can hold gives 0.
uint8_t ChannelByte(float value) {
  const float scaled = value * 255.0f;
  if (!(scaled > -2147483648.0f && scaled < 2147483648.0f)) return 0;
  return static_cast<uint8_t>(static_cast<int32_t>(scaled));
}

void ReadArguments(int argc, char** argv) {
  gFrame.ConnectLobbyId = 0;
  for (int i = 0; i < argc; ++i) {
    LogPrintNoNewline(LOG_FRAMEWORK, "Argument %i : \"%s\"\n", i, argv[i]);
    if (std::strcmp(argv[i], "+connect_lobby") != 0 || i + 1 >= argc) continue;
    long long id = 0;
    if (qxcrt::sscanf(argv[i + 1], "%lli", &id) == 1) gFrame.ConnectLobbyId = id;
  }
}

void PrepareBalanceFolder() {
  static_assert(sizeof kStoredBalanceFolder.bytes + sizeof kBalanceSuffix - 1 <= BALANCE_FOLDER_NAME_MAX);
  std::memcpy(gFrame.BalanceFolderName, kStoredBalanceFolder.bytes, sizeof kStoredBalanceFolder.bytes);
  UnscrambleInPlace(gFrame.BalanceFolderName);
}

void PrintBalanceFolder() {
  qxcrt::strlcat(gFrame.BalanceFolderName, kBalanceSuffix, sizeof gFrame.BalanceFolderName);
  // Only the printed line is trimmed to the last component.
  char printed[BALANCE_FOLDER_NAME_MAX];
  qxcrt::strlcpy(printed, gFrame.BalanceFolderName, sizeof printed);
  size_t length = std::strlen(printed);
  if (length > 0 && (printed[length - 1] == '\\' || printed[length - 1] == '/')) printed[--length] = 0;
  const char* name = printed;
  for (const char* p = printed; *p; ++p)
    if (*p == '\\' || *p == '/') name = p + 1;
  qxcrt::printf("Sockets balance %s\n", name);
}

// The graphics state exists only once its module has started (a frame run on its own has none).
void ReadSurfaceSize() {
  if (!QxGxStatePtr) return;
  gFrame.ScreenWidth = static_cast<float>(QxGx().surfaceWidth);
  gFrame.ScreenHeight = static_cast<float>(QxGx().surfaceHeight);
}

void StartEngineModules() {
  QxGxStart();
  QxGxInstallGLBackEnd();
  QxGLInit();
  QxGraphicsInit();
  QxResManagerInit();
  QxAnimInit();
  ReadSurfaceSize();
  // The material the game's render state edits and commits is its current material.
  if (CQxMaterial* material = RenderStateMaterial()) {
    material->SetCullMode(QX_CULL_NONE);
    material->flags &= ~kClearFlagsToDrop;
  }
}

void MakeHudManager() {
  void* block = qxcrt::calloc(1, sizeof(HudManager));
  gFrame.Hud = block ? ::new (block) HudManager() : nullptr;
  gFrame.Player = QxCrtNew<CQxScaleformPlayer>();
}

void SetUpPointers() {
  gFrame.MultiTouch = zyrPointerGetInt(4) != 0;
  gFrame.PointerType = zyrPointerGetInt(2);
  if (!gFrame.MultiTouch && gFrame.PointerType == 0) gFrame.PointerType = 1;
  LogPrint(LOG_INPUT, " Multi touch ? %d", gFrame.MultiTouch ? 1 : 0);
  LogPrint(LOG_INPUT, " pointer type is %d", gFrame.PointerType);
  if (gFrame.MultiTouch) {
    zyrPointerRegister(2, &OnTouchEvent, nullptr);
    zyrPointerRegister(3, &OnTouchMotion, nullptr);
  }
  if (gFrame.PointerType == 1) {
    zyrPointerRegister(0, &OnPointerButton, nullptr);
    zyrPointerRegister(1, &OnPointerMotion, nullptr);
  }
}

// The sound banks of the operating system the device reports. The Android row only names its
// folder: no Android build exists, so its bank files are never copied to a card.
void StartSound() {
  const int32_t os = zyrDeviceGetInt(0);
  const char* folder = kOtherOsFolder;
  bool known = false;
  for (const SoundBankRow& row : kSoundBanks)
    if (row.os == os) {
      LogPrint(LOG_FRAMEWORK, "%s", row.line);
      folder = row.folder;
      known = true;
    }
  if (!known) LogPrint(LOG_FRAMEWORK, "unhandled os index %d. Loading iOS soundbanks", os);
  char path[kNativePathMax] = {};
  if (!zyrFileGetFileString(folder, kNativePathProperty, path, kNativePathMax)) qxcrt::strlcpy(path, folder, kNativePathMax);
  if (os == kOsAndroid) qxcrt::strlcpy(path, "/mnt/sdcard", kNativePathMax);
  LogPrint(LOG_FRAMEWORK, "real path to sound banks is %s", path);
  // The sound engine reads its banks through the system layer's drives, which take the data folder's
  // own path; the native path above only tells a reader of the log where the banks are.
  SoundInit(folder);
}

// Without a display every GL entry answers 0 and the game runs with drawing skipped. The graphics
// module's report that this device cannot draw is then expected: it goes to the log, not to the error
// display, which would end an unattended run.
constexpr int32_t kDebugErrorCallback = 1;
int32_t LogExpectedNoDrawingReport(void* reportText, void*) {
  const char* report = static_cast<const char*>(reportText);
  if (!report || std::strcmp(report, kQxGxNoHardwareMessage) != 0) return 1;
  LogPrint(LOG_FRAMEWORK, "%s", report);
  return 0;
}

// A frame longer than this is one a player sees stutter: it gets one line of its own, so that a wait
// on an outside service (the store's link held up by a stalled relay) shows in the log long before
// it reaches a slow frame's report. Well above a loaded machine's ordinary frame, so the lines are few.
constexpr int64_t kHeldFrameMs = 200;

void ReportSlowFrame(const int64_t (&marks)[MARK_COUNT]) {
  const float total = static_cast<float>(marks[MARK_END] - marks[MARK_START]);
  const float yield = static_cast<float>(marks[MARK_END] - marks[MARK_MID]);
  if (total <= SLOW_FRAME_MS) {
    if (marks[MARK_END] - marks[MARK_START] <= kHeldFrameMs) return;
    // Where it went: the longest span between two of the frame's marks.
    int longest = MARK_START;
    for (int m = MARK_START; m + 1 < MARK_COUNT; ++m)
      if (marks[m + 1] - marks[m] > marks[longest + 1] - marks[longest]) longest = m;
    LogPrint(LOG_FRAMEWORK, "Framework update took %lli ms, %lli ms of it between %s and %s",
             static_cast<long long>(marks[MARK_END] - marks[MARK_START]),
             static_cast<long long>(marks[longest + 1] - marks[longest]), kMarkNames[longest], kMarkNames[longest + 1]);
    return;
  }
  LogPrint(LOG_FRAMEWORK, "Framework update took more than 1000ms, %f (%f)\n", total, yield);
  for (int m = MARK_START; m + 1 < MARK_COUNT; ++m)
    LogPrint(LOG_FRAMEWORK, "Framework update %s - %s took %llims\n", kMarkNames[m], kMarkNames[m + 1],
             static_cast<long long>(marks[m + 1] - marks[m]));
}

// What start-up registered goes with this run too: the loader may unload the module next, or run
// it again in this process. The graphics state and the utility module (its buckets and class
// table) go last, the utility module after everything, since everything allocates through it.
void releaseRun() {
  FreeConfigFiles();
  FreeDataTables();
  FreeGameLog();
  QxGxRunReset();
  while (QxUtilStartCount() > 0) QxUtilStop();
}

}  // namespace

// ---- start-up, the loop, shutdown --------------------------------------------------------------

bool GameStartUp(int argc, char** argv) {
  BuildConstantMap();
  CheckConstantsForNaN();
  LockConstants();
  QxImageInit();
  LogOpen(static_cast<uint64_t>(zyrTimerGetUTC() / 1000));
  ReadArguments(argc, argv);
  CaptureModeStart();
  TextBoxReportStart();
  // The world's pools are made here, once the system layer is bound, and never from a static
  // initialiser. Without them nothing can be played: the heap has said which setting to raise,
  // and the start ends there rather than on the first use of the missing world.
  if (!WorldCreate()) {
    qxcrt::printf("ERROR: the game cannot start: there is no memory for its world (see the memory report)\n");
    LogPrint(LOG_FRAMEWORK, "ERROR: the game cannot start: there is no memory for its world");
    return false;
  }
  RegisterVertexAdjustmentPatches();
  Landsculpt::SetToolSource(&BindSculptingTools);
  StartGameServerLink();
  PrepareBalanceFolder();
  ResetQuadBatch();
  SelectAnalyticsEnvironment("live");
  PrintBalanceFolder();
  VantletRunCallbacks();
  if (gFrame.ConnectLobbyId != 0) SetPendingJoinLobby(static_cast<uint64_t>(gFrame.ConnectLobbyId));
  const bool headless = zyrGLGetInt(0) == 0;
  if (headless) zyrDebugRegister(kDebugErrorCallback, &LogExpectedNoDrawingReport, nullptr);
  StartEngineModules();
  if (headless) zyrDebugUnRegister(kDebugErrorCallback, &LogExpectedNoDrawingReport);
  // A display's refresh paces the loop; without one the frames would follow each other as fast as
  // the machine runs them and hold a core for pictures nobody sees. Capture mode steps its own
  // clock and runs its frames as fast as it can.
  gFrame.PacedFrameMs = headless && !IsCaptureModeOn() ? PACED_FRAME_MS : 0;
  gFrame.NormalFont = CreateBitmapFont("Ariel_36BI.font", 1.0f);
  gFrame.ThinFont = CreateBitmapFont("Ariel_36I.font", 1.0f);
  MakeHudManager();
  SetUpPointers();
  RegisterTimeSaveChunk();
  ReadSaveFile();
  CheckSaveFolderWritable();
  InitGameServices();
  zyrDebugRegister(0, &LogFilterMatch, reinterpret_cast<void*>(1));
  zyrDebugRegister(1, &LogFilterMatch, reinterpret_cast<void*>(2));
  zyrDeviceRegister(0, &OnDevicePause, nullptr);
  zyrDeviceRegister(1, &OnDeviceUnpause, nullptr);
  LogPrint(LOG_FRAMEWORK, "OS %s", zyrDeviceGetString(0));
  LogPrint(LOG_FRAMEWORK, "Device %s", zyrDeviceGetString(2));
  LogPrint(LOG_FRAMEWORK, "Class %s", zyrDeviceGetString(1));
  LoadVideoConfig();
  InitParticles();
  StartSound();
  char moviePath[64];
  if (GetHudMoviePath(moviePath) && gFrame.Hud && gFrame.Player) gFrame.Hud->InitMovie(gFrame.Player, moviePath);
  if (gFrame.Player) RenderHud(gFrame.Player);
  InputSystem::Init(1023, gFrame.MultiTouch, gFrame.PointerType == 1);
  InitKeyboardState();
  CacheInputControllers();
  CreateWhiteTexture();
  PrepareBoot();
  gFrame.LastFrameSeconds = static_cast<double>(zyrTimerGetUST()) * 0.001;
  QxWwiseBeginLoop();
  return true;
}

void GameFrame() {
  int64_t marks[MARK_COUNT] = {};
  marks[MARK_START] = zyrTimerGetUST();
  ResetQuadBatch();
  // A frame run without the start-up has no graphics state to draw with.
  const bool gxStarted = QxGxStatePtr != nullptr;
  if (ShowFrameRate != 0 && gxStarted) QxGx().flags |= QX_GX_DISPLAY_FRAMERATE;
  DevLinkUpdate();

  marks[MARK_00] = zyrTimerGetUST();
  ++gFrame.FrameCounter;
  LogFlush();

  marks[MARK_01] = zyrTimerGetUST();
  ReadSurfaceSize();
  if (gxStarted) QxGxSetColClear(ChannelByte(BGColour.x), ChannelByte(BGColour.y), ChannelByte(BGColour.z), 255);
  QxGxClearBuffers(QXGX_CLEAR_COLOUR_AND_DEPTH);
  zyrKeyboardUpdate();
  zyrPointerUpdate();

  marks[MARK_02] = zyrTimerGetUST();
  const double now = static_cast<double>(zyrTimerGetUST()) * 0.001;
  gFrame.PreviousFrameTime = gFrame.FrameTime;
  gFrame.FrameTime = static_cast<float>(now - gFrame.LastFrameSeconds);
  gFrame.LastFrameSeconds = now;
  if (gFrame.FrameTime > FRAME_TIME_MAX) gFrame.FrameTime = FRAME_TIME_MAX;

  marks[MARK_03] = zyrTimerGetUST();
  SoundFrame();

  marks[MARK_04] = zyrTimerGetUST();
  InputSystem::Update();
  if (DEBUG_DRAW_POINTER_POSITIONS != 0) InputSystem::DrawDebugPointers();

  marks[MARK_05] = zyrTimerGetUST();
  marks[MARK_06] = zyrTimerGetUST();
  CaptureModeHoldCamera();
  UpdateWorldInput();
  InputSystem::AcknowledgeGestures();
  UpdateParticles(gFrame.FrameTime);
  // While the development-host dialog is open the world is neither updated nor drawn.
  if (!IsDevHostDialogOpen()) UpdateFrame(gFrame.FrameTime);
  RenderParticles();

  marks[MARK_07] = zyrTimerGetUST();
  marks[MARK_08] = zyrTimerGetUST();
  AgePrevSpeeds();

  marks[MARK_09] = zyrTimerGetUST();
  EndWorldInputFrame();

  marks[MARK_10] = zyrTimerGetUST();
  UpdateDevHostDialog();
  UpdateMultiplayerSession();

  marks[MARK_11] = zyrTimerGetUST();
  marks[MARK_12] = zyrTimerGetUST();
  marks[MARK_13] = zyrTimerGetUST();
  if (gxStarted) QxGxTickUpdate();

  marks[MARK_14] = zyrTimerGetUST();
  UpdateWindowTitle();

  marks[MARK_14_5] = zyrTimerGetUST();
  FlushQuadBatch(true);
  if (gxStarted) QxGxDrawPending();

  marks[MARK_15] = zyrTimerGetUST();
  if (gFrame.Player) RenderHud(gFrame.Player);
  DrawTunableEditBox();

  marks[MARK_16] = zyrTimerGetUST();
  DrawFrameMarkers();
  DrawMouseCursor();
  if (ShowFreeMemory != 0)
    DrawTextF(gFrame.ThinFont, gFrame.ScreenWidth - 10, gFrame.ScreenHeight - 30, 0, 1.0f, 2, 0xFFFFFFFFu, 0, 0, 0,
              "Free:%1.2fmb", (static_cast<double>(GetHeapFreeBytes()) + 1048575.0) / 1048576.0);
  if (ShowConfigReceipts > 0) DrawConfigDebug();
  FlushQuadBatch(true);
  if (gxStarted) QxGxDrawPending();

  marks[MARK_17] = zyrTimerGetUST();
  if (gxStarted) {
    QxGxPresent();
    CaptureModeFramePresented();
  }
  ReportMaterialChanges();

  marks[MARK_18] = zyrTimerGetUST();
  marks[MARK_MID] = zyrTimerGetUST();
  CaptureModeFrameEnd(gFrame.FrameCounter);
  TextBoxReportFrameEnd(gFrame.FrameCounter);
  // The rest of a paced frame is waited out in the yield, which delivers callbacks meanwhile.
  int64_t rest = 0;
  if (gFrame.PacedFrameMs > 0) rest = gFrame.PacedFrameMs - (zyrTimerGetUST() - marks[MARK_START]);
  zyrDeviceYield(rest > 0 ? static_cast<int32_t>(rest) : 0);

  marks[MARK_END] = zyrTimerGetUST();
  ReportSlowFrame(marks);
}

bool GameShouldQuit() { return zyrDeviceCheckQuitRequest() || gFrame.QuitRequested != 0; }

void GameShutdown() {
  AnalyticsGameEnded();
  ShutdownGame();
  DestroyBitmapFont(gFrame.NormalFont);
  DestroyBitmapFont(gFrame.ThinFont);
  gFrame.NormalFont = gFrame.ThinFont = nullptr;
  delete gFrame.WhiteTexture;
  gFrame.WhiteTexture = nullptr;
  ShutdownQuadBatch();
  ShutdownParticles();
  QxAnimTerminate();
  QxGraphicsTerminate();
  QxResManagerTerminate();
  if (gFrame.Hud) {
    gFrame.Hud->~HudManager();
    qxcrt::free(gFrame.Hud);
    gFrame.Hud = nullptr;
  }
  // After the HUD, which holds values of the player's movie.
  QxCrtDelete(gFrame.Player);
  gFrame.Player = nullptr;
  QxGLTerminate();
  WorldDestroy();
  // The run's peak use of the data cache is said while the log is still open.
  QxGxReportDataCache();
  releaseRun();
}

int GameMain(int argc, char** argv) {
  if (!GameStartUp(argc, argv)) {
    releaseRun();
    return 1;
  }
  while (!GameShouldQuit()) GameFrame();
  GameShutdown();
  return gFrame.ExitCode;
}

// ---- small operations ---------------------------------------------------------------------------

int64_t GameConnectLobbyId() { return gFrame.ConnectLobbyId; }
void RequestQuit() { gFrame.QuitRequested = 1; }
void RequestGameQuit(int32_t exitCode) {
  if (gFrame.ExitCode == 0) gFrame.ExitCode = exitCode;
  RequestQuit();
}

void RegisterShaderParamNames() {
  if (g_main.shaderParamsRegistered) return;
  g_main.shaderParamsRegistered = true;
  static constexpr const char* kNames[SHADER_PARAM_NAMES] = {
      "gTime",           "ObjectSpaceLightDir", "LightColour",   "AmbientColour",   "Alpha",
      "OutlyingColour",  "TempleLocation",      "TempleEffectTime", "TempleEffectRadius", "stepValues",
      "gInfluenceOverride", "LandMood",         "ObjectInfluence", "AdditionalDirection", "Tint",
      "Tint2",           "Temperature",         "BeautifyScale", "HeightOffset",    "ShadowState",
      "TimeOfDay",       "gFogInfo",            "gFogInfo2",     "cloudSpeed",      "randomOffset"};
  for (int i = 0; i < SHADER_PARAM_NAMES; ++i) RegisterShaderParamName(i, kNames[i]);
}

bool RegisterShaderParamName(int index, const char* name) {
  if (index < 0 || index >= SHADER_PARAM_NAMES || !name) return false;
  char* copy = qxcrt::strdup(name);
  if (!copy) return false;
  qxcrt::free(g_main.shaderParamNames[index]);
  g_main.shaderParamNames[index] = copy;
  g_main.shaderParamCount = index + 1;
  return true;
}

const char* GetShaderParamName(int index) {
  return index >= 0 && index < SHADER_PARAM_NAMES ? g_main.shaderParamNames[index] : nullptr;
}
int GetShaderParamCount() { return g_main.shaderParamCount; }

int ReadVfxManifestStep() {
  constexpr int kLineMax = 253;
  if (!g_main.manifest) {
    g_main.manifest = qxcrt::fopen("manifest.txt", "r");
    if (!g_main.manifest) return 0;
  }
  char line[kLineMax + 1];
  if (!qxcrt::fgets(line, sizeof line, g_main.manifest)) {
    qxcrt::fclose(g_main.manifest);
    g_main.manifest = nullptr;
    return 0;
  }
  // A longer line is cut at 253 characters: the rest of it is skipped, never taken as a line.
  if (!std::strchr(line, '\n')) {
    int c;
    while ((c = qxcrt::fgetc(g_main.manifest)) != -1 && c != '\n') {
    }
  }
  line[std::strcspn(line, "\r\n")] = 0;
  if (line[0] == 0 || line[0] == '#') return 1;
  char path[sizeof line + 32];
  std::snprintf(path, sizeof path, "VFX/Scripts/%s.txt", line);
  qxcrt::printf("Manifest read %s\n", path);
  LoadVfxScript(path);
  return 1;
}

CQxTexture* CreateTextureFromPixels(int32_t width, int32_t height, void* pixels, int32_t, int32_t kind) {
  constexpr int32_t kMaxWidth = 0xFFFF / 4;  // the pitch of a row of 32-bit words is 16 bits
  constexpr int32_t kMaxHeight = 0xFFFF;
  if (!pixels || width <= 0 || height <= 0 || width > kMaxWidth || height > kMaxHeight) return nullptr;
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  const size_t rowBytes = static_cast<size_t>(width) * 4;
  uint8_t* words = static_cast<uint8_t*>(pixels);
  uint8_t* widened = nullptr;
  if (kind == 1) {
    widened = static_cast<uint8_t*>(qxcrt::malloc(count * 4));
    if (!widened) return nullptr;
    const uint8_t* pairs = static_cast<const uint8_t*>(pixels);
    for (size_t i = 0; i < count; ++i) {
      const uint8_t value = pairs[2 * i];
      widened[4 * i] = widened[4 * i + 1] = widened[4 * i + 2] = value;
      widened[4 * i + 3] = pairs[2 * i + 1];
    }
    words = widened;
  }
  for (int32_t top = 0, bottom = height - 1; top < bottom; ++top, --bottom)
    std::swap_ranges(words + top * rowBytes, words + (top + 1) * rowBytes, words + bottom * rowBytes);
  CQxTexture* texture = new CQxTexture();
  if (texture) {
    CQxBitmap& image = texture->image;
    image.SetFormat(CQxBitmap::ABGR_8888);
    image.SetWidth(static_cast<uint16_t>(width));
    image.SetHeight(static_cast<uint16_t>(height));
    image.SetPitch(static_cast<uint16_t>(rowBytes));
    image.SetBuffers(nullptr, static_cast<uint32_t>(count * 4), nullptr);
    if (image.GetTexels()) {
      std::memcpy(image.GetTexels(), words, count * 4);
      texture->Upload();
    } else {
      delete texture;
      texture = nullptr;
    }
  }
  qxcrt::free(widened);
  return texture;
}

void CreateWhiteTexture() {
  uint8_t white[8 * 8 * 4];
  std::memset(white, 0xFF, sizeof white);
  delete gFrame.WhiteTexture;
  gFrame.WhiteTexture = CreateTextureFromPixels(8, 8, white, 0, 0);
}

bool CopyDataFile(const char* source, const char* destination) {
  qxcrt::FILE* in = qxcrt::fopen(source, "rb");
  if (!in) return false;
  qxcrt::printf("File opened sucessfullly %s\n", source);
  qxcrt::FILE* out = qxcrt::fopen(destination, "wb");
  if (!out) {
    qxcrt::fclose(in);
    return false;
  }
  char buffer[4096];
  bool complete = true;
  size_t n;
  while ((n = qxcrt::fread(buffer, 1, sizeof buffer, in)) > 0)
    if (qxcrt::fwrite(buffer, 1, n, out) != n) {
      complete = false;
      break;
    }
  if (qxcrt::ferror(in)) complete = false;
  qxcrt::fclose(in);
  if (qxcrt::fclose(out) != 0) complete = false;
  if (complete) qxcrt::printf("File written sucessfullly\n");
  return complete;
}

bool IsDebugCommandEntryOpen() { return gFrame.DebugCommandOpen; }

void OpenDebugCommandEntry() {
  OpenTextEntryBox(gFrame.DebugCommand);
  gFrame.DebugCommandOpen = true;
}

void SubmitDebugCommandEntry() {
  gFrame.DebugCommand[DEBUG_COMMAND_MAX - 1] = 0;
  HandleDebugCommandLine(gFrame.DebugCommand);
  gFrame.DebugCommandOpen = false;
}

// ---- callbacks ----------------------------------------------------------------------------------

namespace {
// A press (not a release) that the loading dialog or a splash page takes goes no further. A touch
// event has a button event's layout with the touch id first.
const zyrPointerButtonEvent* PressForInput(void* systemData) {
  const auto* e = static_cast<const zyrPointerButtonEvent*>(systemData);
  if (!e || (e->pressed && (LoadingDialogPointerPress(e->x, e->y) || OnSplashTap() != 0))) return nullptr;
  return e;
}
}  // namespace

int32_t OnPointerButton(void* systemData, void*) {
  if (const zyrPointerButtonEvent* e = PressForInput(systemData))
    InputSystem::HandleMouseButton(e->button, e->pressed ? 1 : 0, e->x, e->y);
  return 0;
}

int32_t OnPointerMotion(void* systemData, void*) {
  if (!systemData) return 0;
  const auto* e = static_cast<const zyrPointerMotionEvent*>(systemData);
  LoadingDialogPointerMove(e->x, e->y);
  InputSystem::HandleMouseMotion(e->x, e->y);
  return 0;
}

int32_t OnTouchEvent(void* systemData, void*) {
  if (const zyrPointerButtonEvent* e = PressForInput(systemData))
    InputSystem::HandleTouch(e->button, e->pressed ? 1 : 0, e->x, e->y);
  return 0;
}

int32_t OnTouchMotion(void* systemData, void*) {
  if (!systemData) return 0;
  const auto* e = static_cast<const int32_t*>(systemData);
  InputSystem::HandleTouchMotion(e[0], e[1], e[2]);
  return 0;
}

int32_t OnDevicePause(void*, void*) {
  OnAppPause();
  return 0;
}

int32_t OnDeviceUnpause(void*, void*) {
  OnAppUnpause();
  return 0;
}
