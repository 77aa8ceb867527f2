// What the game frame and the land use of world rendering, effects and sound: particles, the sound
// layer, effect scripts and the sequencer, the landscape's job step and text drawing.
// Until that subsystem is built its null forms (svc_render_null.cpp) stand in for what is not
// built yet: no particles, no effect script loads (0) and no sequencer instance starts (-1); nothing
// is drawn.
#pragma once
#include <cstdint>

// The sound layer, and the sound extension's loop start (QxWwiseBeginLoop), called once before the
// first frame.
#include "render/sound.h"
#include "render/sound_ext.h"

class BitmapFont;

void InitParticles();
void UpdateParticles(float seconds);
void RenderParticles();
void ShutdownParticles();

// The script's index, 0 when the file is missing.
int32_t LoadVfxScript(const char* path);
void UpdateSequencer(float seconds);
class Sequencer {
 public:
  // The instance's index, -1 when no instance slot is free.
  int32_t StartInstance(int32_t script, const float* position, void* owner);
  void StopInstance(int32_t instance);
  float GetInstanceTime(int32_t instance);
};
Sequencer& GetSequencer();

void UpdateChunkJobs();
void DirtyChunk(int32_t x, int32_t y);
void DirtyChunksAround(int32_t x, int32_t y);

// Draws formatted text at x + (width - text width) * alignment * 0.5 (0 left, 1 centre, 2 right).
void DrawTextF(BitmapFont* font, float x, float y, float width, float scale, int32_t alignment, uint32_t colour,
               int32_t flags, int32_t a, int32_t b, const char* format, ...) __attribute__((format(printf, 11, 12)));
