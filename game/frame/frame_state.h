// What GameMain (app/game_main.h) keeps for the run and shares with every folder: the run's record
// gFrame (surface size, frame time and counter, fonts, the HUD, the movie player, the debug command
// line), the development switches, the quit request, the debug command entry, and the pointer
// callbacks it registers with the system layer, which the GUI's test scripts feed too.
//
// Application thread only.
#pragma once
#include <cstdint>

class BitmapFont;
class CQxScaleformPlayer;
class CQxTexture;
class HudManager;

constexpr int BALANCE_FOLDER_NAME_MAX = 64;
constexpr int DEBUG_COMMAND_MAX = 256;

// Everything GameMain keeps for the run, in one record; a reset (GameResetAll) puts back the state
// before GameMain. The objects it points to are freed by GameShutdown.
struct FrameState {
  int64_t ConnectLobbyId;  // after "+connect_lobby", 0 when none
  char BalanceFolderName[BALANCE_FOLDER_NAME_MAX];
  float ScreenWidth;  // the surface size in pixels
  float ScreenHeight;
  float FrameTime;  // seconds, at most FRAME_TIME_MAX (app/game_main.h)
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

// Ends the loop after the frame in progress, with the code GameMain returns (the application's exit
// code); a later request keeps an earlier non-zero code.
void RequestGameQuit(int32_t exitCode);

// The debug command line (FrameState::DebugCommand): open, and run what was typed.
bool IsDebugCommandEntryOpen();
void OpenDebugCommandEntry();
void SubmitDebugCommandEntry();

// The pointer callbacks GameMain registers with the system layer; each returns 0.
int32_t OnPointerButton(void* systemData, void* userData);
int32_t OnPointerMotion(void* systemData, void* userData);
