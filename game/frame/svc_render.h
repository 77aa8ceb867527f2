// What the game frame and the land use of world rendering and effects: particles, what the
// development link hands to the effect system, text drawing, the land's heights and statistics and
// the floating numbers. The particle calls are the particle registry's (render/particles.h). The
// sound layer (render/sound.h, render/sound_ext.h), the object render resources
// (render/object_render.h), the effect sequencer (render/sequencer.h), the landscape's job step and
// streamed terrain (render/landscape_jobs.h, render/streamed_terrain.h), the landscape's heights
// (render/landscape_heights.h) and the followers' animation slots (population/follower_anims.h)
// are their owners' headers, which their callers include.
#pragma once
#include <cstdint>

class BitmapFont;
class CQxTexture;
struct ShaderTechniqueRef;

void InitParticles();
void UpdateParticles(float seconds);
void RenderParticles();
void ShutdownParticles();

// What the development link hands to the effect system besides scripts and textures: a pushed
// particle system under its key (false when the data does not load) with the count of emitters
// using it and the emitter list in the log, and received techniques registered by name hash.
bool LoadParticleSystem(uint32_t key, const uint8_t* data, uint32_t size);
int32_t ParticleSystemEmitterCount(uint32_t key);
void ListParticleEmitters();
ShaderTechniqueRef* FindVfxTechnique(uint32_t nameHash);
void RegisterVfxTechnique(uint32_t nameHash, ShaderTechniqueRef* ref);

// Draws formatted text at x + (width - text width) * alignment * 0.5 (0 left, 1 centre, 2 right).
void DrawTextF(BitmapFont* font, float x, float y, float width, float scale, int32_t alignment, uint32_t colour,
               int32_t flags, int32_t a, int32_t b, const char* format, ...) __attribute__((format(printf, 11, 12)));

// ---- what followers and settlements use of the drawn world ------------------------------------
// (The landscape's heights, mesh heights, ray cast, focus tests and point queries are
// render/landscape_heights.h.)
// The bilinear land level at a map point x 0.3; callers pass flag 0.
float GetLandHeight(float x, float y, int32_t flag);
float GetLandHeightAtPos(const float* point, int32_t flag);
// The terrace layer under a map point (GetLandHeightBilinear with every option off), as a float.
float GetLandHeightBilinear(float x, float y);
// The same x 0.3: the height the sculpting compares whole layers with.
float GetLandHeightQuantised(float x, float y, int32_t flag);
void RefreshLandStatsNear(float x, float y, float radius);
void RefreshAllLandStats();
bool IsInInfluence(int32_t x, int32_t y);
struct FloatingNumber;
// A whole number rising at a world point for 2 s in the 24-bit colour; null when the pool is full.
FloatingNumber* SpawnFloatingNumber(float x, float y, float z, float w, int32_t number, uint32_t colour);

