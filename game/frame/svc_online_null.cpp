#include "frame/svc_null.h"
#include "frame/svc_online.h"

void RegisterTimeSaveChunk() { SeamNote("RegisterTimeSaveChunk"); }


void SetupItemLimits(uint32_t item, int32_t stock, int32_t limit) { SeamNote("SetupItemLimits", item, stock, limit); }
int32_t GetItemHeldCount(uint32_t item) { return SeamAnswer<int32_t>("GetItemHeldCount", 0, item); }
bool CanAcquireItem(uint32_t item, int32_t count) { return SeamAnswer("CanAcquireItem", false, item, count); }
bool AcquireItem(uint32_t item, int32_t count) { return SeamAnswer("AcquireItem", false, item, count); }
uint32_t GetPlayerOneTimeFlags() { return SeamAnswer<uint32_t>("GetPlayerOneTimeFlags", 0); }
void SetPlayerOneTimeFlag(uint32_t bit) { SeamNote("SetPlayerOneTimeFlag", bit); }
