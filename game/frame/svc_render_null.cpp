#include "frame/svc_null.h"
#include "frame/svc_render.h"
#include "frame/world.h"

#include <cmath>

void UpdateSkyParticles(float dayFraction) { SeamNote("UpdateSkyParticles", dayFraction); }

int32_t LoadVfxScript(const char*) { return SeamAnswer<int32_t>("LoadVfxScript", 0); }
void UpdateSequencer(float seconds) { SeamNote("UpdateSequencer", seconds); }
int32_t Sequencer::StartInstance(int32_t script, const float*, void*) {
  return SeamAnswer<int32_t>("Sequencer::StartInstance", -1, script);
}
void Sequencer::StopInstance(int32_t instance) { SeamNote("Sequencer::StopInstance", instance); }
float Sequencer::GetInstanceTime(int32_t instance) { return SeamAnswer("Sequencer::GetInstanceTime", 0.0f, instance); }
void Sequencer::SetInstanceTime(int32_t instance, float time) { SeamNote("Sequencer::SetInstanceTime", instance, time); }
void Sequencer::SetInstancePosition(int32_t instance, const float*) {
  SeamNote("Sequencer::SetInstancePosition", instance);
}
void Sequencer::AdjustInstance(int32_t instance, float widthScale, float heightScale, float alphaScale, int32_t flag) {
  SeamNote("Sequencer::AdjustInstance", instance, widthScale, heightScale, alphaScale, flag);
}
int32_t VfxDeleteInstance(int32_t instance) {
  if (instance >= 0) SeamNote("VfxDeleteInstance", instance);
  return instance;
}
Sequencer& GetSequencer() {
  static constinit Sequencer sequencer;
  return sequencer;
}

int32_t ParseVfxScript(const char*, int32_t reload) { return SeamAnswer<int32_t>("ParseVfxScript", 0, reload); }
void RegisterVfxTexture(uint32_t nameHash, CQxTexture*) { SeamNote("RegisterVfxTexture", nameHash); }
ShaderTechniqueRef* FindVfxTechnique(uint32_t nameHash) {
  SeamNote("FindVfxTechnique", nameHash);
  return nullptr;
}
void RegisterVfxTechnique(uint32_t nameHash, ShaderTechniqueRef*) { SeamNote("RegisterVfxTechnique", nameHash); }


void DrawTextF(BitmapFont*, float x, float y, float, float, int32_t, uint32_t, int32_t, int32_t, int32_t, const char*,
               ...) {
  SeamNote("DrawTextF", x, y);
}

float GetLandHeight(float x, float y, int32_t flag) { return SeamAnswer("GetLandHeight", 0.0f, x, y, flag); }
float GetLandHeightAtPos(const float* point, int32_t flag) { return GetLandHeight(point[0], point[1], flag); }
float GetLandHeightBilinear(float x, float y) { return SeamAnswer("GetLandHeightBilinear", 0.0f, x, y); }
void GetSurfacePoint(float x, float y, float* out) {
  out[0] = x;
  out[1] = y;
  out[2] = GetLandHeight(x, y, 0);
  out[3] = 0;
}
int32_t GetMeshHeightInt(float x, float y) { return SeamAnswer<int32_t>("GetMeshHeightInt", 0, x, y); }
bool CastLandRay(const float*, const float*, float*, float) { return SeamAnswer("CastLandRay", false); }
void RefreshLandStatsNear(float x, float y, float radius) { SeamNote("RefreshLandStatsNear", x, y, radius); }
void RefreshAllLandStats() { SeamNote("RefreshAllLandStats"); }
float GetPlotRotation(int32_t x, int32_t y) { return SeamAnswer("GetPlotRotation", PLOT_ROTATION_NOT_LOADED, x, y); }
bool IsInInfluence(int32_t x, int32_t y) { return SeamAnswer("IsInInfluence", false, x, y); }
float GetMeshWorldHeight(float x, float y) { return SeamAnswer("GetMeshWorldHeight", 0.0f, x, y); }
float GetLandHeightQuantised(float x, float y, int32_t flag) {
  return SeamAnswer("GetLandHeightQuantised", 0.0f, x, y, flag);
}
bool IsTreasureNear(int32_t x, int32_t y) { return SeamAnswer("IsTreasureNear", false, x, y); }

namespace {
bool withinOfFocus(float x, float y, float range) {
  return G && std::fabs(x - G->cameraFocusX) < range && std::fabs(y - G->cameraFocusY) < range;
}
}  // namespace
bool IsNearFocus(float x, float y) { return withinOfFocus(x, y, NEAR_FOCUS_RANGE); }
bool IsInFocusArea(float x, float y) { return withinOfFocus(x, y, FOCUS_AREA_RANGE); }
bool IsNearFocusArea(float x, float y, float r) { return withinOfFocus(x, y, NEAR_FOCUS_RANGE + r); }

FloatingNumber* SpawnFloatingNumber(float x, float y, float z, float w, int32_t number, uint32_t colour) {
  SeamNote("SpawnFloatingNumber", x, y, z, w, number, colour);
  return nullptr;
}

void LoadFollowerRenderResources() { SeamNote("LoadFollowerRenderResources"); }
void ApplyFollowerSkin(int32_t variant, int32_t kind) { SeamNote("ApplyFollowerSkin", variant, kind); }
