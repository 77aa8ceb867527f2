#include "frame/svc_multiplayer.h"
#include "frame/svc_null.h"
#include "frame/svc_settlements.h"

void ShutdownMultiplayer() { SeamNote("ShutdownMultiplayer"); }
void HandleDebugCommandLine(const char*) { SeamNote("HandleDebugCommandLine"); }

bool IsPopulationCapReached() { return SeamAnswer("IsPopulationCapReached", false); }
int32_t GetMaxUnlockedRank() {
  static const char* const kRanks[] = {"MaxRank_2", "MaxRank_3", "MaxRank_4", "MaxRank_5", "MaxRank_6"};
  int32_t rank = 1;
  for (const char* key : kRanks) {
    if (!IsUnlocked(key)) break;
    ++rank;
  }
  return rank;
}
void ShowOrQueueHubPrompt(int32_t kind) { SeamNote("ShowOrQueueHubPrompt", kind); }
void SpawnRewardFollowers(float x, float y, float z, int32_t kind, int32_t count) {
  SeamNote("SpawnRewardFollowers", x, y, z, kind, count);
}
