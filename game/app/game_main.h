// The game's main function: start-up in a fixed order, the frame loop until the system layer or the
// game asks to quit, and shutdown in a fixed order. One frame is GameFrame, so that tests run
// frames without the start-up. Also the few operations GameMain owns: the quit request, the shader
// parameter names, the effect-script manifest step, textures made from pixels, the debug command
// entry, and the pointer and device callbacks. What the other folders use of it (the run's record
// gFrame, the quit request, the debug command entry, the pointer callbacks) is in
// frame/frame_state.h; the shader parameter names are read through frame/resource_tables.h, the
// texture from pixels is in frame/texture_files.h and the material-change tunables in
// frame/quad_batch.h.
//
// The loop runs until the window closes, SIGINT or SIGTERM arrives, "SysQuitAfterTime" expires or
// the game asks to quit; GameMain then shuts down and returns the exit code (0, or 1 when the game
// server stayed unreachable). Without a display the graphics module's missing-GL report goes to the
// game log and the game runs with its drawing skipped; headless (capture mode aside) each frame
// waits out the rest of 16 ms in its yield, as a 60 Hz display's refresh would pace it, so a run
// nobody watches does not hold a core. A frame slower than a second logs its 22 marks on the
// Framework channel.
//
// Settings: none of its own; the tunables below.
#pragma once
#include <cstdint>

#include "frame/tunables.h"

constexpr float FRAME_TIME_MAX = 0.26666668f;  // one long frame advances the world by at most this
constexpr int SLOW_FRAME_MS = 1000;            // a frame slower than this is reported mark by mark
constexpr int PACED_FRAME_MS = 16;             // a 60 Hz display's frame, kept to without a display

// Tunables of the frame.
extern AutoRegVec3 BGColour;  // clear colour, 0..1 each
extern float DEBUG_DRAW_POINTER_POSITIONS;
extern float ShowFreeMemory;
extern float ShowFrameRate;
extern float ShowConfigReceipts;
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

// The shader parameter names under their fixed indices (read through frame/resource_tables.h);
// filled once.
void RegisterShaderParamNames();
// Keeps a copy of the name at the index (0 to 24) and raises the count to index + 1; another index
// or no memory is refused (false).
bool RegisterShaderParamName(int index, const char* name);

// One line of "manifest.txt" a call: 1 after each line read (a line that is empty or begins with
// '#' loads nothing), 0 when the file is missing or has ended.
int ReadVfxManifestStep();

// The 8 x 8 white texture bound where no texture is given.
void CreateWhiteTexture();

// Copies a file byte for byte; true when every byte was written.
bool CopyDataFile(const char* source, const char* destination);

// The callbacks GameMain registers with the system layer; each returns 0. The pointer ones, which
// the GUI's test scripts also call, are in frame/frame_state.h.
int32_t OnTouchEvent(void* systemData, void* userData);
int32_t OnTouchMotion(void* systemData, void* userData);
int32_t OnDevicePause(void* systemData, void* userData);
int32_t OnDeviceUnpause(void* systemData, void* userData);
