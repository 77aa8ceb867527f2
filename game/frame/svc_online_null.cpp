#include "frame/svc_null.h"
#include "frame/svc_online.h"

void StartGameServerLink() { SeamNote("StartGameServerLink"); }
bool IsGameServerQuiet() { return SeamAnswer("IsGameServerQuiet", true); }
void SetServerConnectionNeeded(int32_t flag) { SeamNote("SetServerConnectionNeeded", flag); }
void SelectAnalyticsEnvironment(const char*) { SeamNote("SelectAnalyticsEnvironment"); }
int32_t VantletRunCallbacks() { return SeamAnswer<int32_t>("VantletRunCallbacks", 1); }
void SteamUpdate(int32_t flag) { SeamNote("SteamUpdate", flag); }

void RegisterTimeSaveChunk() { SeamNote("RegisterTimeSaveChunk"); }
void ReadSaveFile() { SeamNote("ReadSaveFile"); }
void WriteSaveFile() { SeamNote("WriteSaveFile"); }

void AnalyticsGameEnded() { SeamNote("AnalyticsGameEnded"); }
void UpdateAnalytics() { SeamNote("UpdateAnalytics"); }
void TrackMetric(const char*, float, int32_t) {}
