// The game's main function and the state of its frame: the lobby id of the arguments, the balance
// folder's name, the surface size, the frame time and counter, and the game's own quit request.
// Depends on: the engine runtime (qxcrt), the bound system layer.
#pragma once
#include <cstdint>

constexpr int BALANCE_FOLDER_NAME_MAX = 64;

// One record for the whole run; a reset (GameResetAll) puts back the state before GameMain.
struct FrameState {
  int64_t ConnectLobbyId;  // after "+connect_lobby", 0 when none
  char BalanceFolderName[BALANCE_FOLDER_NAME_MAX];
  float ScreenWidth;  // the surface size in pixels
  float ScreenHeight;
  float FrameTime;  // seconds, at most 0.26666668
  float PreviousFrameTime;
  int32_t FrameCounter;
  int32_t QuitRequested;
  double LastFrameSeconds;  // the frame clock's previous reading
};
extern FrameState gFrame;

// Writes its arguments out, takes the lobby id after "+connect_lobby", runs until the system
// layer reports a quit request and returns 0 (the application's exit code).
int GameMain(int argc, char** argv);

// The lobby id given after "+connect_lobby" (read as "%lli"), 0 when none was given.
int64_t GameConnectLobbyId();
