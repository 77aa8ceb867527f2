// The particle effect registry: the game's front of the particle kit. It starts the kit wrappers,
// loads effect files (".ptc") under 32-bit keys, keeps a table of live emitter instances that it
// hands out as plain integer handles, updates them once a frame under the particle lock (moving
// looping and wind-driven ones), tints them, draws them once a frame and shows debug overlays.
//
// Templates are the emitters of loaded files (their kit user value is their system's index, never
// negative); instances carry the bitwise complement of their table entry as user value. Handles
// are the kit's emitter handles; 0 is "none" and every call on an unknown or zero handle does
// nothing and answers 0.
//
// Capacities: 64 system keys (a further distinct system is refused with a log line) and 512 live
// entries (the oldest stamp gives way when all are taken). A damaged file is refused with a log
// line and changes nothing. Drawing goes through the kit wrappers (particle_kit_wrap.h). The demo's
// ".ptc" files in "VFX/Particles/" come from tools/databuild/sources/particles.txt.
//
// Application thread only; the update and unload hold the particle lock.
#pragma once
#include <cstdint>


class CQxMaterial;

constexpr int PARTICLE_SYSTEM_KEYS = 64;
constexpr int PARTICLE_LIVE_ENTRIES = 512;
constexpr uint32_t PARTICLE_FLAG_RESTART = 0x1;
constexpr uint32_t PARTICLE_FLAG_WIND = 0x2;

extern float DebugSimplePerf;

// svc_render.h holds InitParticles, UpdateParticles, RenderParticles, ShutdownParticles,
// LoadParticleSystem (true when the key's system is loaded: now, or before without the reload
// mode), ParticleSystemEmitterCount and ListParticleEmitters.

// The index of the system loaded last (-1 before any).
int32_t GetLastLoadedParticleSystem();
// The index of the last place holding the key, -1 when it is not loaded.
int32_t FindParticleSystem(uint32_t key);
bool ShouldLoadParticleSystem(uint32_t key);
void SetParticleReloadMode(bool on);
bool GetParticleReloadMode();

uint32_t FindParticleEmitter(const char* name);
uint32_t StartParticleEmitter(uint32_t templateHandle, const float* position, float scale, float startTime,
                              bool random, bool restart, bool wind);
void MoveParticleEmitter(uint32_t handle, const float* position);
void SetParticleEmitterScale(uint32_t handle, float scale);
bool IsParticleEmitterAlive(uint32_t handle);
void KillParticleEmitter(uint32_t handle);
// 1 when a live emitter was interrupted, else 0.
int32_t StopParticleEmitter(uint32_t handle);
void RestartParticleEmitter(uint32_t handle);
void SetParticleEmitterInfinite(uint32_t handle, bool on);
void SetParticleEmitterTint(uint32_t handle, uint32_t colour, float strength);
void SetParticleTintBlend(uint32_t colour, float amount);
void SetParticleTintBlend(float r, float g, float b, float a);

// The number of emitters (templates and instances) of the given emitter's system.
int32_t CountSystemEmitters(uint32_t handle);
// -1: every instance and every emitter; any other index: every template and its instances.
void UnloadParticleSystem(int32_t index);
int32_t GetParticleCount();
void SetParticleDebugDisplay(int32_t value);
// The flat debug material while the debug display is on, else null (the atlas wrapper asks).
CQxMaterial* ParticleDebugMaterial();
void DrawParticleEmitterList();

// What tests and the overlay read of the live table.
struct ParticleLiveEntry {
  int32_t templateHandle;  // -1: a free entry
  uint32_t instance;
  uint32_t flags;
  uint32_t stamp;
  uint32_t tintColour;
  float tintStrength;
};
int32_t GetParticleLiveCount();
const ParticleLiveEntry* GetParticleLiveEntry(int32_t index);
// The particle lock's holders (0 outside the update and unload).
int32_t GetParticleLockDepth();
