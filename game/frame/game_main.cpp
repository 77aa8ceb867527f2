#include "frame/game_main.h"

#include <cstdio>
#include <cstring>

#include "frame/game_reset.h"
#include "frame/svc_render.h"
#include "frame/world.h"
#include "qxcrt/qxcrt.h"
#include "qxcrt/zyr_api.h"

FrameState gFrame{};

namespace {

// How long the game waits in the system layer between two looks at the quit request.
constexpr int32_t kIdleYieldMs = 16;
constexpr int kSignalKill = 9;
constexpr char kSoundBankFolder[] = "SoundBanks/Windows/";

void resetFrameState() { gFrame = FrameState{}; }
GAME_RESET_HOOK(FrameState, resetFrameState);

}  // namespace

int64_t GameConnectLobbyId() { return gFrame.ConnectLobbyId; }

int GameMain(int argc, char** argv) {
  for (int i = 0; i < argc; ++i) qxcrt::printf("Argument %i : \"%s\"\n", i, argv[i]);

  // The world's pools are made here, once the system layer is bound, and never from a static
  // initialiser; a failure is logged on the pools' channel.
  WorldCreate();

  gFrame.ConnectLobbyId = 0;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "+connect_lobby") != 0) continue;
    long long id = 0;
    if (qxcrt::sscanf(argv[i + 1], "%lli", &id) == 1) gFrame.ConnectLobbyId = id;
  }

  SoundInit(kSoundBankFolder);
  QxWwiseBeginLoop();
  while (!zyrDeviceCheckQuitRequest()) {
    SoundFrame();
    zyrDeviceYield(kIdleYieldMs);
  }

  // The runtime has no process to end; the game goes on to return.
  qxcrt::kill(qxcrt::getpid(), kSignalKill);
  WorldDestroy();
  return 0;
}
