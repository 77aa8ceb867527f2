/*
 * Gives the HUD's mission queries empty answers; only the count can be scripted.
 */
#include "frame/svc_hud.h"
#include "frame/svc_null.h"

const char* GetCurrentMissionTitle() { return ""; }
// A recorder's answer loses its fraction in the cast: 2.9 gives 2.
int32_t GetMissionCount() { return SeamAnswer<int32_t>("GetMissionCount", 0); }
