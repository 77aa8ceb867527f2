#include "frame/game_main.h"

#include <cstdio>
#include <cstring>

#include "qxcrt/qxcrt.h"
#include "qxcrt/zyr_api.h"

namespace {

// How long the game waits in the system layer between two looks at the quit request.
constexpr int32_t kIdleYieldMs = 16;
constexpr int kSignalKill = 9;

struct GameFrame {
  int64_t connectLobbyId;
};
constinit GameFrame g_frame{};

}  // namespace

int64_t GameConnectLobbyId() { return g_frame.connectLobbyId; }

int GameMain(int argc, char** argv) {
  for (int i = 0; i < argc; ++i) qxcrt::printf("Argument %i : \"%s\"\n", i, argv[i]);

  g_frame.connectLobbyId = 0;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "+connect_lobby") != 0) continue;
    long long id = 0;
    if (qxcrt::sscanf(argv[i + 1], "%lli", &id) == 1) g_frame.connectLobbyId = id;
  }

  while (!zyrDeviceCheckQuitRequest()) zyrDeviceYield(kIdleYieldMs);

  // The runtime has no process to end; the game goes on to return.
  qxcrt::kill(qxcrt::getpid(), kSignalKill);
  return 0;
}
