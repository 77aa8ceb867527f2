#include "frame/svc_null.h"
#include "frame/svc_online.h"

void SelectAnalyticsEnvironment(const char*) { SeamNote("SelectAnalyticsEnvironment"); }
int32_t VantletRunCallbacks() { return SeamAnswer<int32_t>("VantletRunCallbacks", 1); }
void SteamUpdate(int32_t flag) { SeamNote("SteamUpdate", flag); }
const char* GetStorePersonaName() {
  SeamNote("GetStorePersonaName");
  return "";
}

void RegisterTimeSaveChunk() { SeamNote("RegisterTimeSaveChunk"); }

void AnalyticsGameEnded() { SeamNote("AnalyticsGameEnded"); }
void UpdateAnalytics() { SeamNote("UpdateAnalytics"); }
void TrackMetric(const char*, float, int32_t) {}
