#include "frame/svc_null.h"
#include "frame/svc_render.h"
#include "frame/world.h"

void UpdateSkyParticles(float dayFraction) { SeamNote("UpdateSkyParticles", dayFraction); }

void LoadFollowerRenderResources() { SeamNote("LoadFollowerRenderResources"); }
void ApplyFollowerSkin(int32_t variant, int32_t kind) { SeamNote("ApplyFollowerSkin", variant, kind); }
