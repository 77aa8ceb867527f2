#include "frame/svc_null.h"
#include "frame/svc_render.h"
#include "frame/world.h"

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

void LoadFollowerRenderResources() { SeamNote("LoadFollowerRenderResources"); }
void ApplyFollowerSkin(int32_t variant, int32_t kind) { SeamNote("ApplyFollowerSkin", variant, kind); }
