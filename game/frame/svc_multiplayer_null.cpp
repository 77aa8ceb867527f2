#include "frame/svc_multiplayer.h"
#include "frame/svc_null.h"
#include "frame/svc_settlements.h"

void UpdateMultiplayerSession() { SeamNote("UpdateMultiplayerSession"); }
void ServiceNetworkSession() { SeamNote("ServiceNetworkSession"); }
void ShutdownMultiplayer() { SeamNote("ShutdownMultiplayer"); }
void SendLandUpdateEvent(int32_t x, int32_t y, int32_t oldHeight, int32_t newHeight) {
  SeamNote("SendLandUpdateEvent", x, y, oldHeight, newHeight);
}
void HandleDebugCommandLine(const char*) { SeamNote("HandleDebugCommandLine"); }

int32_t GetPlayerNrForOwner(int32_t side) { return SeamAnswer<int32_t>("GetPlayerNrForOwner", -1, side); }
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
void SendPeepCreateEvent(FollowerAgent*) { SeamNote("SendPeepCreateEvent"); }
void SendPeepUpdateEvent(uint64_t networkId, FollowerAgent*, int32_t code) {
  SeamNote("SendPeepUpdateEvent", networkId, code);
}
void SendPeepOwnerChangeEvent(uint64_t networkId, FollowerAgent*) { SeamNote("SendPeepOwnerChangeEvent", networkId); }
void SendPeepDestroyEvent(uint64_t networkId, FollowerAgent*) { SeamNote("SendPeepDestroyEvent", networkId); }
void SendPeepHealthEvent(FollowerAgent*) { SeamNote("SendPeepHealthEvent"); }
void SendHouseCreateEvent(Abode*) { SeamNote("SendHouseCreateEvent"); }
void SendHouseUpdateEvent(Abode*, uint32_t changed) { SeamNote("SendHouseUpdateEvent", changed); }
void SendHouseOwnerEvent(Abode*) { SeamNote("SendHouseOwnerEvent"); }
void SendHouseEnemyEnterEvent(Abode*, float life, int32_t kind) { SeamNote("SendHouseEnemyEnterEvent", life, kind); }
void SendHouseDeconstructEvent(Abode*) { SeamNote("SendHouseDeconstructEvent"); }
void SendHouseDestroyEvent(Abode*) { SeamNote("SendHouseDestroyEvent"); }
void SendHouseConvertRequest(Abode*, int32_t side) { SeamNote("SendHouseConvertRequest", side); }
void SendDamageHouseEvent(Building*, float damage) { SeamNote("SendDamageHouseEvent", damage); }
void SendVegEvent(int32_t x, int32_t y, int32_t tapsLeft) { SeamNote("SendVegEvent", x, y, tapsLeft); }
void SendGodPowerEvent(int32_t type, const float* payload, int32_t count) {
  SeamNoteValues("SendGodPowerEvent", type, payload, count);
}
void SendGodPowerFingerEvent(int32_t kind, float vx, float vy, float vz, float fallDamageScale, uint64_t networkId,
                             float x, float y) {
  SeamNote("SendGodPowerFingerEvent", kind, vx, vy, vz, fallDamageScale, networkId, x, y);
}
void SendGodPowerStatueEvent(int32_t templeKind, float x, float y, float rotation, float size) {
  SeamNote("SendGodPowerStatueEvent", templeKind, x, y, rotation, size);
}
