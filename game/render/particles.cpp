/*
 * Keeps the game's loaded particle systems and their running emitters, and carries them through
 * the frame. Loading a system makes template emitters marked with the system's index; starting an
 * effect duplicates a template, or reuses a stopped duplicate, and records it in a fixed table of
 * live entries. UpdateParticles advances the manager, then pushes tints, restarts and wind into
 * the live emitters, and RenderParticles draws the result once per update. The state sits in one
 * registry, g_particles, so InitParticles must come first: without a manager, loading, starting
 * and drawing do nothing. A semaphore covers updating and unloading.
 */
#include "render/particles.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "frame/bitmap_font.h"
#include "frame/game_log.h"
#include "frame/game_reset.h"
#include "frame/picking.h"
#include "frame/tunables.h"
#include "frame/world_draw.h"
#include "frame/svc_render.h"
#include "graphics/material.h"
#include "graphics/texture.h"
#include "gx/gx.h"
#include "particles/ptc_file.h"
#include "qxcrt/extensions.h"
#include "qxcrt/qxcrt.h"
#include "render/particle_kit_wrap.h"
#include "terrain/wind.h"

AUTOREG(DebugSimplePerf, 0.0f);

namespace {

constexpr uint32_t kDebugListColour = 0xFFFFE0E0u;
constexpr float kDebugListScale = 0.5f;

// An emitter's user value ties it to these tables. A value of 0 or more is a template's index into
// keys; a negative value is the complement of an instance's index into live, so live entry 0 is
// stored as -1 and entry 5 as -6.
struct ParticleRegistry {
  uint32_t keys[PARTICLE_SYSTEM_KEYS];
  uint8_t systemFlags[PARTICLE_SYSTEM_KEYS];
  int32_t keyCount;
  int32_t lastLoaded;
  ParticleLiveEntry live[PARTICLE_LIVE_ENTRIES];
  int32_t liveCount;
  // Source of the entries' stamps; the lowest stamp marks the entry to evict when the live table
  // is full.
  uint32_t stampCounter;
  uint32_t blendColour;
  float blendAmount;
  // blendAmount scaled to 0..255 for LerpColour; SetParticleTintBlend sets the two together.
  int32_t blendAmount255;
  int32_t lock;  // the semaphore, 0 until first use
  // Changed only while the semaphore is held: raised after the wait, lowered before the post.
  int32_t lockDepth;
  // Set by each update and cleared by the next render, so a second render without an update draws
  // nothing.
  bool renderPending;
  int32_t particleCount;
  int32_t debugDisplay;
  // The value the debug texel was last built for, so that an unchanged value does not touch the
  // texture again.
  int32_t debugApplied;
  CQxMaterial* debugMaterial;
  CQxTexture* debugTexture;
  bool reloadMode;
  MP_Device_WRAP* device;
  MP_Manager* manager;
  MP_Platform_QUILLMERE* platform;
};
ParticleRegistry g_particles;

// Also the clean-up for a start that failed halfway, so any of the pointers may be null. Each is
// nulled after its delete, which makes a second call harmless to them.
void freeKit() {
  ParticleRegistry& r = g_particles;
  if (r.manager) {
    // Instances are deleted through the manager, so this has to come before the manager itself
    // goes.
    for (int32_t i = 0; i < r.liveCount; ++i)
      if (r.live[i].templateHandle != -1) r.manager->Delete(r.live[i].instance);
    delete r.manager;
  }
  r.liveCount = 0;
  r.manager = nullptr;
  if (r.device) {
    r.device->ReleaseAtlasTextures();
    delete r.device;
  }
  r.device = nullptr;
  delete r.platform;
  r.platform = nullptr;
  if (r.debugMaterial) {
    // The graphics module must not go on holding a material that is about to be freed.
    if (QxGxStarted() && QxGx().currentMaterial == r.debugMaterial) QxGxSetMaterial(nullptr);
    // The texture is unhooked from the material first because it is deleted on its own below.
    r.debugMaterial->textures[0] = nullptr;
    delete r.debugMaterial;
  }
  delete r.debugTexture;
  r.debugMaterial = nullptr;
  r.debugTexture = nullptr;
  PtkShutdown();
}

void ResetParticleRegistry() {
  // Before the first reset nothing was made; afterwards whatever a run made goes.
  if (g_particles.manager || g_particles.device || g_particles.platform || g_particles.debugMaterial) freeKit();
  // The semaphore's handle lives in the registry, so it must be destroyed before the assignment
  // below wipes it.
  if (g_particles.lock) qxcrt::zyrThreadSemDestroy(g_particles.lock);
  g_particles = ParticleRegistry{};
  g_particles.lastLoaded = -1;
  g_particles.debugApplied = 0;
}
GAME_RESET_HOOK(ParticleRegistry, ResetParticleRegistry);
// Static storage starts at zero, which is a valid system index; -1 has to stand there before
// anything is loaded.
const bool g_started = (g_particles.lastLoaded = -1, true);

// The semaphore is made on first use with a count of 1, so code that holds it must not take it
// again before releaseLock. If it cannot be created, the work goes on without waiting and only the
// depth is counted.
void takeLock() {
  ParticleRegistry& r = g_particles;
  if (!r.lock) r.lock = qxcrt::zyrThreadSemCreate(1);
  if (r.lock) qxcrt::zyrThreadSemWait(r.lock, -1);
  ++r.lockDepth;
}

void releaseLock() {
  ParticleRegistry& r = g_particles;
  --r.lockDepth;
  if (r.lock) qxcrt::zyrThreadSemPost(r.lock);
}

// Null for handle 0, before the start and after the shutdown, so callers can pass on a handle
// without checking the manager themselves.
MP_Emitter* wrapperOf(uint32_t handle) {
  return handle && g_particles.manager ? g_particles.manager->Get(handle) : nullptr;
}

// The live entry of an instance, or null for templates and unknown handles.
ParticleLiveEntry* entryOf(uint32_t handle) {
  if (!wrapperOf(handle)) return nullptr;
  const int32_t user = PtkEmitterGetUser(handle);
  if (user >= 0) return nullptr;
  // Undoes the complement: a user value of -3 gives entry 2.
  const int32_t index = ~user;
  ParticleRegistry& r = g_particles;
  // A slot can be given to another instance, so the index alone is not enough: the entry must
  // still name this very handle.
  if (index >= r.liveCount || r.live[index].instance != handle || r.live[index].templateHandle == -1) return nullptr;
  return &r.live[index];
}

// The system key of an emitter: its own system for a template, its template's for an instance.
bool systemKeyOf(uint32_t handle, uint32_t* key) {
  // An instance holds no system index of its own, so the way leads from its live entry to its
  // template and on to the template's user value. Once the template is gone the instance has no
  // key and the result is false.
  if (!wrapperOf(handle)) return false;
  int32_t user = PtkEmitterGetUser(handle);
  if (user < 0) {
    const ParticleLiveEntry* e = entryOf(handle);
    if (!e || !wrapperOf(static_cast<uint32_t>(e->templateHandle))) return false;
    user = PtkEmitterGetUser(static_cast<uint32_t>(e->templateHandle));
  }
  if (user < 0 || user >= g_particles.keyCount) return false;
  *key = g_particles.keys[user];
  return true;
}

void listEmitters() {
  MP_Manager* m = g_particles.manager;
  if (!m) return;
  for (uint32_t h = m->First(); h; h = m->Next(h)) LogPrint(LOG_PARTICLES, "Emitter %d - %s", h, PtkEmitterName(h));
}

// The instances in the live table go in both modes. The flag spares only emitters with a negative
// user value that no live entry held.
void deleteEverything(bool templatesOnly) {
  ParticleRegistry& r = g_particles;
  MP_Manager* m = r.manager;
  if (!m) return;
  for (int32_t i = 0; i < r.liveCount; ++i)
    if (r.live[i].templateHandle != -1) m->Delete(r.live[i].instance);
  r.liveCount = 0;
  for (uint32_t h = m->First(); h;) {
    // The next handle is fetched before the delete, because h can no longer be used to step on
    // afterwards.
    const uint32_t next = m->Next(h);
    if (!templatesOnly || PtkEmitterGetUser(h) >= 0) m->Delete(h);
    h = next;
  }
  // The files' identities are free again, so the same files can be loaded anew.
  m->CloseFiles();
  m->DestroyAtlases();
}

// Multiplies the template's base colour by the entry's tint, channel by channel, then moves the
// result towards the global blend colour. The base is read from the template and written to the
// instance, so repeated calls do not darken the colour further. The shift by 8 divides by 256: a
// base of 128 with a white tint gives 128 * 255 >> 8 = 127.
void applyTint(const ParticleLiveEntry& e) {
  const ParticleRegistry& r = g_particles;
  const uint32_t base = PtkEmitterBaseColour(static_cast<uint32_t>(e.templateHandle));
  uint32_t c = 0;
  for (int shift = 0; shift < 32; shift += 8)
    c |= ((((base >> shift) & 0xFF) * ((e.tintColour >> shift) & 0xFF)) >> 8) << shift;
  c = LerpColour(c, r.blendColour, r.blendAmount255);
  // The global blend pulls the strength towards one half, then the sum is scaled to percent. With
  // an entry strength of 1 and a blend of 0.5 this is (0.5 + 0.25) * 100 = 75; with a full blend
  // it is 50 whatever the entry asks for.
  const float strength = (e.tintStrength * (1.0f - r.blendAmount) + r.blendAmount * 0.5f) * 100.0f;
  PtkEmitterSetColour(e.instance, 1, c, strength);
}

}  // namespace

// ---- start and end --------------------------------------------------------------------------

void InitParticles() {
  ParticleRegistry& r = g_particles;
  // A second call while the kit is running changes nothing.
  if (r.manager) return;
  r.device = new MP_Device_WRAP();
  if (r.device) r.device->Initialise();
  r.manager = new MP_Manager();
  r.platform = new MP_Platform_QUILLMERE();
  if (!r.device || !r.manager || !r.platform) {
    LogPrint(LOG_PARTICLES, "No memory for the particle kit: particles are off");
    freeKit();
    return;
  }
  r.manager->Initialize(r.platform, 1, 0, 2, 1024, 1024, 1, 1.0f, 0.1f, 1);
  PtkSetDetail(3);
  PtkSeed(static_cast<uint32_t>(qxcrt::rand()) << 15 ^ static_cast<uint32_t>(qxcrt::rand()));
}

void ShutdownParticles() { freeKit(); }

// ---- systems --------------------------------------------------------------------------------

int32_t FindParticleSystem(uint32_t key) {
  const ParticleRegistry& r = g_particles;
  for (int32_t i = r.keyCount - 1; i >= 0; --i)
    if (r.keys[i] == key) return i;
  return -1;
}

// Reload mode asks for known keys too; LoadParticleSystem then reuses their index instead of
// adding one.
bool ShouldLoadParticleSystem(uint32_t key) { return g_particles.reloadMode || FindParticleSystem(key) < 0; }
void SetParticleReloadMode(bool on) { g_particles.reloadMode = on; }
bool GetParticleReloadMode() { return g_particles.reloadMode; }
int32_t GetLastLoadedParticleSystem() { return g_particles.lastLoaded; }

// True means the key is available, which includes a known key outside reload mode, whose data is
// then not looked at. False leaves the key list as it was.
bool LoadParticleSystem(uint32_t key, const uint8_t* data, uint32_t size) {
  ParticleRegistry& r = g_particles;
  if (!r.manager) return false;
  int32_t index = FindParticleSystem(key);
  if (index >= 0 && !r.reloadMode) return true;
  // Outside data: a file the kit would refuse leaves every loaded system as it was.
  {
    ptc::File check;
    const char* why = nullptr;
    if (ptc::ReadContainer(check, data, size, &why) != ptc::kOpened) {
      LogPrint(LOG_PARTICLES, "Particle system %08x refused: %s", key, why ? why : "damaged");
      return false;
    }
  }
  if (index < 0) {
    if (r.keyCount >= PARTICLE_SYSTEM_KEYS) {
      LogPrint(LOG_PARTICLES, "Particle system %08x refused: the key list holds %d", key, PARTICLE_SYSTEM_KEYS);
      return false;
    }
    index = r.keyCount;
  } else {
    UnloadParticleSystem(index);
  }
  MP_Manager* m = r.manager;
  // Counted after any unloading above, so that it marks where the new file's emitters begin in the
  // manager's insertion order.
  const int32_t before = m->OrderCount();
  const int32_t file = m->LoadFile(data, size);
  if (file < 0) return false;  // the key takes no place
  // The count grows only once the kit has accepted the file, and only for a new key; a reload
  // keeps its old place.
  if (index == r.keyCount) ++r.keyCount;
  r.keys[index] = key;
  r.systemFlags[index] = 0;
  r.lastLoaded = index;
  int32_t at = 0;
  // New emitters are appended, so those from position before onwards came from this file. With 12
  // emitters before and 3 loaded, positions 12, 13 and 14 receive the index, and that mark is what
  // makes them templates.
  for (uint32_t h = m->First(); h; h = m->Next(h), ++at)
    if (at >= before) PtkEmitterSetUser(h, index);
  m->RefreshAtlas();
  m->StopAll();
  LogPrint(LOG_PARTICLES, "Load psys %d [%d]", static_cast<int>(size), index);
  listEmitters();
  return true;
}

void UnloadParticleSystem(int32_t index) {
  takeLock();
  deleteEverything(index != -1);
  releaseLock();
}

// Running instances count as well as templates, since systemKeyOf resolves an instance to its
// template's system.
int32_t ParticleSystemEmitterCount(uint32_t key) {
  MP_Manager* m = g_particles.manager;
  if (!m || FindParticleSystem(key) < 0) return 0;
  int32_t n = 0;
  uint32_t k = 0;
  for (uint32_t h = m->First(); h; h = m->Next(h))
    if (systemKeyOf(h, &k) && k == key) ++n;
  return n;
}

int32_t CountSystemEmitters(uint32_t handle) {
  uint32_t key = 0;
  return systemKeyOf(handle, &key) ? ParticleSystemEmitterCount(key) : 0;
}

void ListParticleEmitters() { listEmitters(); }

// ---- instances ------------------------------------------------------------------------------

uint32_t FindParticleEmitter(const char* name) {
  MP_Manager* m = g_particles.manager;
  if (!m || !name) return 0;
  // Templates only: an instance carries its template's name too.
  for (uint32_t h = m->First(); h; h = m->Next(h))
    if (PtkEmitterGetUser(h) >= 0 && std::strcmp(PtkEmitterName(h), name) == 0) return h;
  return 0;
}

// Returns the instance's handle, or 0 when the handle is not a loaded template or no duplicate
// could be made. An instance cannot serve as a template, because its user value is negative.
uint32_t StartParticleEmitter(uint32_t templateHandle, const float* position, float scale, float startTime,
                              bool random, bool restart, bool wind) {
  ParticleRegistry& r = g_particles;
  MP_Manager* m = r.manager;
  if (templateHandle == 0 || !m || !m->Get(templateHandle) || PtkEmitterGetUser(templateHandle) < 0) return 0;
  int32_t index = -1;
  // A stopped instance of the same template is taken again before a new one is duplicated.
  // Interrupted ones do not qualify, as their state is not yet stopped.
  for (int32_t i = 0; i < r.liveCount && index < 0; ++i) {
    const ParticleLiveEntry& e = r.live[i];
    const MP_Emitter* w = e.templateHandle == static_cast<int32_t>(templateHandle) ? m->Get(e.instance) : nullptr;
    if (w && w->state == MP_EMITTER_STOPPED) index = i;
  }
  if (index < 0) {
    const uint32_t instance = m->Duplicate(templateHandle);
    if (!instance) {
      LogPrint(LOG_PARTICLES, "Failed to get MPE for MP%d", static_cast<int>(instance));
      return 0;
    }
    // The entry is found in three steps: append while there is room, then take a slot marked -1,
    // then evict the entry with the lowest stamp and delete its instance, even if it is still
    // running.
    if (r.liveCount < PARTICLE_LIVE_ENTRIES) {
      index = r.liveCount++;
    } else {
      for (int32_t i = 0; i < PARTICLE_LIVE_ENTRIES && index < 0; ++i)
        if (r.live[i].templateHandle == -1) index = i;
      if (index < 0) {
        index = 0;
        for (int32_t i = 1; i < PARTICLE_LIVE_ENTRIES; ++i)
          if (r.live[i].stamp < r.live[index].stamp) index = i;
        m->Delete(r.live[index].instance);
      }
    }
    ParticleLiveEntry& e = r.live[index];
    e.templateHandle = static_cast<int32_t>(templateHandle);
    e.instance = instance;
    // The stamp is given when an instance is made and not renewed on reuse, so eviction goes by
    // the age of the duplicate, not by its latest start.
    e.stamp = r.stampCounter++;
  }
  ParticleLiveEntry& e = r.live[index];
  // Flags and tint are set afresh each time, so a reused instance inherits nothing from its former
  // user.
  e.flags = (restart ? PARTICLE_FLAG_RESTART : 0) | (wind ? PARTICLE_FLAG_WIND : 0);
  e.tintColour = 0xFFFFFFFFu;
  e.tintStrength = 0;
  PtkEmitterSetUser(e.instance, ~index);
  MP_Emitter* w = m->Get(e.instance);
  if (!w) {
    LogPrint(LOG_PARTICLES, "Failed to get MPE for MP%d", static_cast<int>(e.instance));
    return 0;
  }
  w->SetPosition(position);
  w->SetScale(scale);
  // Every part gets its own seed, so copies of one template do not run alike.
  if (random)
    for (int32_t p = 0; p < PtkEmitterPartCount(e.instance); ++p)
      PtkEmitterSeedPart(e.instance, p, static_cast<uint32_t>(qxcrt::rand()));
  PtkEmitterSetMode(e.instance, 1);
  w->SetState(MP_EMITTER_UPDATING);
  // Runs the emitter ahead so that it appears already under way. The time is capped at an hour and
  // rounded to milliseconds: 1.25 becomes 1250. Zero, negative, infinite and NaN start times skip
  // this step.
  if (startTime > 0 && std::isfinite(startTime))
    PtkEmitterUpdate(e.instance, static_cast<uint32_t>(std::fmin(startTime, 3600.0f) * 1000.0f + 0.5f));
  return e.instance;
}

void MoveParticleEmitter(uint32_t handle, const float* position) {
  if (MP_Emitter* w = wrapperOf(handle))
    if (position) w->SetPosition(position);
}

void SetParticleEmitterScale(uint32_t handle, float scale) {
  if (MP_Emitter* w = wrapperOf(handle)) w->SetScale(scale);
}

bool IsParticleEmitterAlive(uint32_t handle) {
  const MP_Emitter* w = wrapperOf(handle);
  if (!w) return false;
  const ParticleLiveEntry* e = entryOf(handle);
  // A restarting emitter counts as alive even when stopped, because the next running update sets
  // it going again.
  if (e && (e->flags & PARTICLE_FLAG_RESTART)) return true;
  return w->state != MP_EMITTER_STOPPED && w->state != MP_EMITTER_INTERRUPTED;
}

// Puts the emitter straight into the stopped state, which frees its instance for the next start of
// the same template.
void KillParticleEmitter(uint32_t handle) {
  MP_Emitter* w = wrapperOf(handle);
  if (!w) return;
  // Without clearing this flag, the next update would start the emitter again.
  if (ParticleLiveEntry* e = entryOf(handle)) e->flags &= ~PARTICLE_FLAG_RESTART;
  PtkEmitterSetInfinite(handle, false);
  w->SetState(MP_EMITTER_STOPPED);
}

int32_t StopParticleEmitter(uint32_t handle) {
  MP_Emitter* w = wrapperOf(handle);
  if (!w) return 0;
  if (ParticleLiveEntry* e = entryOf(handle)) e->flags &= ~PARTICLE_FLAG_RESTART;
  // Interrupted rather than stopped: the emitter no longer counts as alive, yet
  // StartParticleEmitter will not reuse it while it is in this state.
  w->SetState(MP_EMITTER_INTERRUPTED);
  PtkEmitterSetInfinite(handle, false);
  return 1;
}

void RestartParticleEmitter(uint32_t handle) {
  if (MP_Emitter* w = wrapperOf(handle)) w->SetState(MP_EMITTER_UPDATING);
}

void SetParticleEmitterInfinite(uint32_t handle, bool on) {
  if (wrapperOf(handle)) PtkEmitterSetInfinite(handle, on);
}

// Only stored here; the instance takes it on at the next UpdateParticles with a non-zero time.
// Templates and unknown handles are ignored.
void SetParticleEmitterTint(uint32_t handle, uint32_t colour, float strength) {
  if (ParticleLiveEntry* e = entryOf(handle)) {
    e->tintColour = colour;
    e->tintStrength = std::isfinite(strength) ? strength : 0.0f;
  }
}

// Applies to all live instances from the next running update on. The amount is clamped to 0..1 and
// NaN or infinity counts as 0; the scaled copy is cut, not rounded, so 0.5 gives 127.
void SetParticleTintBlend(uint32_t colour, float amount) {
  ParticleRegistry& r = g_particles;
  r.blendColour = colour;
  r.blendAmount = std::isfinite(amount) ? std::fmin(std::fmax(amount, 0.0f), 1.0f) : 0.0f;
  r.blendAmount255 = static_cast<int32_t>(r.blendAmount * 255.0f);
}

// Packs red into the lowest byte and alpha into the highest, and uses alpha as the blend amount
// too. For example, 1, 0.5, 0, 1 packs to 0xFF007FFF.
void SetParticleTintBlend(float red, float green, float blue, float alpha) {
  const float parts[4] = {red, green, blue, alpha};
  uint32_t colour = 0;
  for (int i = 0; i < 4; ++i) {
    const float v = std::isfinite(parts[i]) ? std::fmin(std::fmax(parts[i], 0.0f), 1.0f) : 0.0f;
    colour |= static_cast<uint32_t>(v * 255.0f) << (8 * i);
  }
  SetParticleTintBlend(colour, alpha);
}

// ---- the frame ------------------------------------------------------------------------------

void UpdateParticles(float seconds) {
  ParticleRegistry& r = g_particles;
  // Set before the early return, so a paused frame with zero seconds is still drawn.
  r.renderPending = true;
  if (seconds == 0 || !r.manager) return;
  takeLock();
  MP_Manager* m = r.manager;
  m->Update(static_cast<double>(seconds) * 1000.0);
  // Tints are refreshed on every update because both the entry's tint and the global blend may
  // have changed since the last one.
  for (int32_t i = 0; i < r.liveCount; ++i)
    if (r.live[i].templateHandle != -1 && m->Get(r.live[i].instance)) applyTint(r.live[i]);
  for (int32_t i = 0; i < r.liveCount; ++i) {
    const ParticleLiveEntry& e = r.live[i];
    if (e.templateHandle == -1 || !m->Get(static_cast<uint32_t>(e.templateHandle))) continue;
    MP_Emitter* w = m->Get(e.instance);
    if (!w) continue;
    // Tested after the manager's update, so an emitter that ran out during this update is set
    // going again in the same frame.
    if ((e.flags & PARTICLE_FLAG_RESTART) && w->state == MP_EMITTER_STOPPED) w->SetState(MP_EMITTER_UPDATING);
    if (e.flags & PARTICLE_FLAG_WIND) {
      float position[3];
      w->GetPosition(position);
      float direction[2] = {0, 0}, strength = 0;
      GetWindAt(direction, position[0], position[1], &strength);
      PtkEmitterSetOptions(e.instance, true);
      // The wind's x and y become an angle in radians: a wind along +y, (0, 1), gives half of pi.
      PtkEmitterSetDirection(e.instance, std::atan2(direction[1], direction[0]));
      PtkEmitterSetOptions(e.instance, false);
    }
  }
  releaseLock();
}

void RenderParticles() {
  ParticleRegistry& r = g_particles;
  if (!r.renderPending) return;
  // Cleared even when the checks below end the call, so a skipped frame is not drawn later.
  r.renderPending = false;
  // Headless there is nothing to draw into; the update above ran all the same.
  if (!r.manager || !r.device || !QxGxStarted() || !QxGx().hardware) return;
  r.device->SetKitView();
  QxGxSetModelMatrix(QxGeomMatIdentity);
  QxGx().flags &= ~(QX_GX_LIGHT_EMISSIVE | QX_GX_LIGHT_AMBIENT | QX_GX_LIGHT_DIFFUSE | QX_GX_LIGHT_SPECULAR);
  // Frames that return early above leave the previous count standing.
  r.particleCount = r.manager->Render();
}

int32_t GetParticleCount() { return g_particles.particleCount; }

// ---- debugging ------------------------------------------------------------------------------

void SetParticleDebugDisplay(int32_t value) {
  ParticleRegistry& r = g_particles;
  r.debugDisplay = value;
  // The texture is tested too: the first call with 0 equals the initial debugApplied but must
  // still build it, as must a repeated value after freeKit.
  if (value == r.debugApplied && r.debugTexture) return;
  r.debugApplied = value;
  const uint8_t texel[4] = {static_cast<uint8_t>(value & 1 ? 0xFC : 0), static_cast<uint8_t>(value & 2 ? 0xFC : 0),
                            static_cast<uint8_t>(value & 4 ? 0xFC : 0), 0xFF};
  if (!r.debugTexture) {
    r.debugTexture = new CQxTexture();
    r.debugMaterial = new CQxMaterial();
    if (!r.debugTexture || !r.debugMaterial) return;
    r.debugTexture->CopyFromBuffer(1, 1, CQxBitmap::ABGR_8888, 4, nullptr, texel);
    r.debugTexture->SetMipMapping(false);
    r.debugTexture->SetModifiable(true);
    r.debugMaterial->flags = QX_MATERIAL_UNLIT | QX_MATERIAL_FLAT | QX_MATERIAL_NO_DEPTH_WRITE;
    r.debugMaterial->SetCullMode(QX_CULL_NONE);
    r.debugMaterial->textures[0] = r.debugTexture;
    return;
  }
  r.debugTexture->ChangeTexels(texel, CQxBitmap::ABGR_8888);
}

// Null while the display value is 0, which tells the caller to use no debug material.
CQxMaterial* ParticleDebugMaterial() {
  const ParticleRegistry& r = g_particles;
  return r.debugDisplay != 0 ? r.debugMaterial : nullptr;
}

void DrawParticleEmitterList() {
  const ParticleRegistry& r = g_particles;
  if (!r.manager) return;
  const float x = static_cast<float>(GetScreenWidth() - 400);
  for (int32_t i = 0; i < r.liveCount; ++i) {
    const ParticleLiveEntry& e = r.live[i];
    const MP_Emitter* w = e.templateHandle != -1 ? r.manager->Get(e.instance) : nullptr;
    if (!w) continue;
    char line[400];
    std::snprintf(line, sizeof line, "%d: %s %1.2f/%1.2f %s", static_cast<int>(i), MP_Emitter::StateLetter(w->state),
                  PtkEmitterTimeMs(e.instance) * 0.001, PtkEmitterDurationMs(e.instance) * 0.001,
                  PtkEmitterName(e.instance));
    // The row follows the entry's index, so skipped entries leave gaps and a line does not jump
    // when others vanish. Entry 3 stands at 80 + 60 = 140.
    DrawDebugFontText(x, 80.0f + 20.0f * static_cast<float>(i), kDebugListScale, kDebugListColour, line);
  }
}

int32_t GetParticleLiveCount() { return g_particles.liveCount; }
// The pointer leads into the registry's own table, so its contents change when the slot is reused;
// it should not be kept across starts or unloads.
const ParticleLiveEntry* GetParticleLiveEntry(int32_t index) {
  return index >= 0 && index < g_particles.liveCount ? &g_particles.live[index] : nullptr;
}
int32_t GetParticleLockDepth() { return g_particles.lockDepth; }
