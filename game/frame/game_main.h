// The game's main function: start-up in a fixed order, the frame loop until the system layer or the
// game asks to quit, and shutdown in a fixed order. One frame is GameFrame, so that tests run
// frames without the start-up. Also the few operations GameMain owns: the quit request, the shader
// parameter names, the effect-script manifest step, textures made from pixels, the debug command
// entry, and the pointer and device callbacks.
// Settings: none of its own; the tunables below.
#pragma once
#include <cstdint>

#include "frame/svc_graphics.h"
#include "frame/tunables.h"

class BitmapFont;
class CQxTexture;
class HudManager;

constexpr int BALANCE_FOLDER_NAME_MAX = 64;
constexpr float FRAME_TIME_MAX = 0.26666668f;  // one long frame advances the world by at most this
constexpr int SLOW_FRAME_MS = 1000;            // a frame slower than this is reported mark by mark
constexpr int PACED_FRAME_MS = 16;             // a 60 Hz display's frame, kept to without a display
constexpr int SHADER_PARAM_NAMES = 25;
constexpr int DEBUG_COMMAND_MAX = 256;

// Everything GameMain keeps for the run, in one record; a reset (GameResetAll) puts back the state
// before GameMain. The objects it points to are freed by GameShutdown.
struct FrameState {
  int64_t ConnectLobbyId;  // after "+connect_lobby", 0 when none
  char BalanceFolderName[BALANCE_FOLDER_NAME_MAX];
  float ScreenWidth;  // the surface size in pixels
  float ScreenHeight;
  float FrameTime;  // seconds, at most FRAME_TIME_MAX
  float PreviousFrameTime;
  int32_t FrameCounter;
  int32_t QuitRequested;
  int32_t ExitCode;  // GameMain's result
  double LastFrameSeconds;  // the frame clock's previous reading
  int32_t PacedFrameMs;     // the least length of a frame run without a display, 0 when unpaced
  BitmapFont* NormalFont;
  BitmapFont* ThinFont;
  HudManager* Hud;  // made zero-filled at start-up, deleted at shutdown
  CQxTexture* WhiteTexture;
  CQxScaleformPlayer* Player;  // made at start-up before the HUD movie loads, deleted at shutdown
  bool MultiTouch;
  int32_t PointerType;
  bool DebugCommandOpen;
  char DebugCommand[DEBUG_COMMAND_MAX];
};
extern FrameState gFrame;

// Development switches: all 0, and nothing in the game sets them.
struct DevSwitchRecord {
  int32_t developerMode;
  uint32_t frameworkFlags;
  int32_t serverMode;
  int32_t reducedBoot;
  int32_t noDebugCallbacks;
};
extern const DevSwitchRecord DevSwitches;

// Tunables of the frame.
extern AutoRegVec3 BGColour;  // clear colour, 0..1 each
extern float DEBUG_DRAW_POINTER_POSITIONS;
extern float ShowFreeMemory;
extern float ShowFrameRate;
extern float ShowConfigReceipts;
extern float DumpUnnecessaryMaterialChanges;
extern float AvoidUnnecessaryMaterialChanges;
extern float CaptureFormat;

// Start-up, the loop and shutdown; the exit code a quit request gave (0 unless one gave another).
int GameMain(int argc, char** argv);
// False when the game cannot start (no memory for its world); the caller releases the run.
bool GameStartUp(int argc, char** argv);
// One frame of the loop, marks and slow-frame report included.
void GameFrame();
// True once the system layer or the game asked to quit.
bool GameShouldQuit();
void GameShutdown();

// The lobby id given after "+connect_lobby" (read as "%lli"), 0 when none was given.
int64_t GameConnectLobbyId();
// Ends the loop after the frame in progress.
void RequestQuit();
// The same with the code GameMain returns (the application's exit code); a later request keeps an
// earlier non-zero code.
void RequestGameQuit(int32_t exitCode);

// The shader parameter names under their fixed indices; filled once.
void RegisterShaderParamNames();
// Keeps a copy of the name at the index (0 to 24) and raises the count to index + 1; another index
// or no memory is refused (false).
bool RegisterShaderParamName(int index, const char* name);
const char* GetShaderParamName(int index);
int GetShaderParamCount();

// One line of "manifest.txt" a call: 1 after each line read (a line that is empty or begins with
// '#' loads nothing), 0 when the file is missing or has ended.
int ReadVfxManifestStep();

// A texture of width x height pixels, uploaded at once. Kind 1: 16-bit pairs (value, alpha)
// widened to 32-bit words (value, value, value, alpha); any other kind: 32-bit words as they are.
// The rows are swapped top to bottom in the caller's buffer (kind 1: in the widened copy). Null
// for a size of 0 or one the image record cannot hold (over 16,383 wide or 65,535 high), or no
// memory.
CQxTexture* CreateTextureFromPixels(int32_t width, int32_t height, void* pixels, int32_t ignored, int32_t kind);
// The 8 x 8 white texture bound where no texture is given.
void CreateWhiteTexture();

// Copies a file byte for byte; true when every byte was written.
bool CopyDataFile(const char* source, const char* destination);

bool IsDebugCommandEntryOpen();
void OpenDebugCommandEntry();
void SubmitDebugCommandEntry();

// The callbacks GameMain registers with the system layer; each returns 0.
int32_t OnPointerButton(void* systemData, void* userData);
int32_t OnPointerMotion(void* systemData, void* userData);
int32_t OnTouchEvent(void* systemData, void* userData);
int32_t OnTouchMotion(void* systemData, void* userData);
int32_t OnDevicePause(void* systemData, void* userData);
int32_t OnDeviceUnpause(void* systemData, void* userData);
