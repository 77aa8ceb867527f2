#include "frame/svc_null.h"
#include "frame/svc_render.h"

void InitParticles() { SeamNote("InitParticles"); }
void UpdateParticles(float seconds) { SeamNote("UpdateParticles", seconds); }
void RenderParticles() { SeamNote("RenderParticles"); }
void ShutdownParticles() { SeamNote("ShutdownParticles"); }

int32_t LoadVfxScript(const char*) { return SeamAnswer<int32_t>("LoadVfxScript", 0); }
void UpdateSequencer(float seconds) { SeamNote("UpdateSequencer", seconds); }
int32_t Sequencer::StartInstance(int32_t script, const float*, void*) {
  return SeamAnswer<int32_t>("Sequencer::StartInstance", -1, script);
}
void Sequencer::StopInstance(int32_t instance) { SeamNote("Sequencer::StopInstance", instance); }
float Sequencer::GetInstanceTime(int32_t instance) { return SeamAnswer("Sequencer::GetInstanceTime", 0.0f, instance); }
Sequencer& GetSequencer() {
  static constinit Sequencer sequencer;
  return sequencer;
}

void UpdateChunkJobs() { SeamNote("UpdateChunkJobs"); }
void DirtyChunk(int32_t x, int32_t y) { SeamNote("DirtyChunk", x, y); }
void DirtyChunksAround(int32_t x, int32_t y) { SeamNote("DirtyChunksAround", x, y); }

void DrawTextF(BitmapFont*, float x, float y, float, float, int32_t, uint32_t, int32_t, int32_t, int32_t, const char*,
               ...) {
  SeamNote("DrawTextF", x, y);
}
