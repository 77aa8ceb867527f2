// The game's main function and what it keeps of its arguments.
// Depends on: the engine runtime (qxcrt), the bound system layer.
#pragma once
#include <cstdint>

// Writes its arguments out, takes the lobby id after "+connect_lobby", runs until the system
// layer reports a quit request and returns 0 (the application's exit code).
int GameMain(int argc, char** argv);

// The lobby id given after "+connect_lobby" (read as "%lli"), 0 when none was given.
int64_t GameConnectLobbyId();
