#include "frame/svc_null.h"
#include "frame/svc_terrain.h"
#include "frame/world.h"

void SetInfluenceArea(uint64_t key, float x, float y, float radius, int32_t a, int32_t b) {
  SeamNote("SetInfluenceArea", key, x, y, radius, a, b);
}
void SetInfluenceMapDirty() { SeamNote("SetInfluenceMapDirty"); }
float GetWaterDepth(float x, float y) { return SeamAnswer("GetWaterDepth", 0.0f, x, y); }
float GetWaterFlowSpeedSquared(float x, float y) { return SeamAnswer("GetWaterFlowSpeedSquared", 0.0f, x, y); }
void GetWaterFlow(float, float, float* flow) { flow[0] = flow[1] = 0; }
void Swamp::Init(SwampPuddle* puddle, float x, float y, float progress) {
  SeamNote("Swamp::Init", G && puddle ? G->swampPuddles.IndexOf(puddle) : -1, x, y, progress);
}
void GetWindAt(float, float, float* direction, float* strength) {
  direction[0] = direction[1] = 0;
  *strength = 0;
}

float GetLastSculptTime() { return SeamAnswer("GetLastSculptTime", 0.0f); }
void GetLastSculptPos(float* position) { position[0] = position[1] = 0; }
