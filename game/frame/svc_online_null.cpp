#include "frame/svc_null.h"
#include "frame/svc_online.h"

void RegisterTimeSaveChunk() { SeamNote("RegisterTimeSaveChunk"); }
uint32_t GetPlayerOneTimeFlags() { return SeamAnswer<uint32_t>("GetPlayerOneTimeFlags", 0); }
void SetPlayerOneTimeFlag(uint32_t bit) { SeamNote("SetPlayerOneTimeFlag", bit); }
