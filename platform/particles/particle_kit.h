// The particle kit stand-in: the interface the particle wrappers (game/render/particle_kit_wrap.h)
// call, and the slot tables through which the kit calls back into its host's device, atlases and
// platform. It opens effect files (ptc_file.h), loads emitters from them, runs the simple emitters
// that SIMULATION.md describes, packs the particle types' frames into atlas pages and hands the
// host camera-facing quads, portion by portion.
//
// Handles: file handles start at 1 (slot 0 is never used); emitter handles start at 1; 0 is "none"
// throughout, and a call on an unknown handle does nothing and answers 0 (or false).
//
// Application thread only; the host serialises the update and unload paths under its own lock.
#pragma once
#include <cstdint>

// ---- what the kit calls back ----------------------------------------------------------------

// A particle's quad: four corners and one colour word 0xAARRGGBB for all four.
struct PtkVertex {
  float x, y, z, u, v;
};
struct PtkQuad {
  PtkVertex corners[4];
  uint32_t colour;
};

// The image a frame rectangle is filled from: an image file (embedded in the effect file), or a
// name to find in the texture folder, or texels the kit made (RGBA bytes, width x height).
struct PtkFrameImage {
  const uint8_t* fileData;
  uint32_t fileSize;
  const char* name;
  const uint8_t* rgba;
  int32_t width, height;
};

struct PtkAtlasSlots {
  void* self;
  void (*releaseTexture)(void* self);                                                   // 1
  void (*loadFrame)(void* self, int32_t x, int32_t y, int32_t w, int32_t h, const PtkFrameImage* image);  // 2
  void (*clearRect)(void* self, int32_t x, int32_t y, int32_t w, int32_t h);           // 3
  void (*bind)(void* self);                                                             // 4
  void (*endUse)(void* self);                                                           // 5
  void (*beginPortion)(void* self, int32_t quads);                                      // 6
  void (*endPortion)(void* self);                                                       // 7
  void (*addQuad)(void* self, const PtkQuad* quad);                                     // 8
  void (*selectBlend)(void* self, int32_t blendFlag);                                   // 9
};

struct PtkDeviceSlots {
  void* self;
  bool (*initialise)(void* self);             // 1
  void (*releaseAtlasTextures)(void* self);   // 2
  void (*restore)(void* self);                // 3
  void (*endRender)(void* self);              // 4
  bool (*lost)(void* self);                   // 5
  void (*setView)(void* self);                // 6
  // 7: a new atlas page (a file name, or null for a blank page); null when none can be made.
  PtkAtlasSlots* (*createAtlas)(void* self, int32_t width, int32_t height, const char* file);
};

struct PtkPlatformSlots {
  void* self;
  uint32_t (*tick)(void* self);                        // 1: milliseconds
  const char* (*effectFolder)(void* self);             // 2
  const char* (*textureFolder)(void* self);            // 3
  const char* (*temporaryFolder)(void* self);          // 4: null keeps copies in memory
  const char* (*findFirstEffect)(void* self);          // 5
  const char* (*findNextEffect)(void* self);           // 6
  const char* (*toWide)(void* self, const char* text);    // 7
  const char* (*fromWide)(void* self, const char* text);  // 8
  int32_t (*deleteFile)(void* self, const char* path);    // 9: 1 on failure
};

// ---- the kit's set-up -----------------------------------------------------------------------

// The host's three objects; null forgets one.
void PtkSetHost(void* manager, PtkDeviceSlots* device, PtkPlatformSlots* platform);
void* PtkGetManager();
void PtkSetAtlasSettings(int32_t width, int32_t height, int32_t spacing, float atlasScale);
void PtkSetKitScale(float scale);
// The kit's detail setting (kept; the stand-in's emitters have one form).
void PtkSetDetail(int32_t value);
// Seeds the generator new emitter parts draw their own seeds from.
void PtkSeed(uint32_t seed);
// The view the quads face: a look-at matrix of 16 floats, rows, translation row last.
void PtkSetView(const float* matrix);
// Frees every file, emitter, copy and atlas record (the atlas pages themselves are the host's).
void PtkShutdown();

// ---- files ----------------------------------------------------------------------------------

// Opens an effect file image (copied): -1 with *handle set, or -2 / -3 (ptc_file.h) and nothing
// open. name is the file's name, null for an image from memory.
int32_t PtkFileOpen(const uint8_t* data, uint32_t size, const char* name, int32_t* handle);
void PtkFileClose(int32_t file);
// Frees the file's image; its directory stays for walking, its emitters stay loaded.
void PtkFileDropData(int32_t file);
const char* PtkFileName(int32_t file);
bool PtkFileFlagB(int32_t file);
int32_t PtkFileAtlasFileCount(int32_t file);
// The open files' handles, in order: 0 ends.
int32_t PtkFileFirst();
int32_t PtkFileNext(int32_t file);

// The entries of the current folder, in stored order: index 0 up; false past the last.
struct PtkEntry {
  const char* name;
  bool folder;
  bool group;
};
bool PtkFolderEntry(int32_t file, int32_t index, PtkEntry* out);
// "..": the parent; "": no change. False when the path names no folder.
bool PtkFolderChange(int32_t file, const char* path);
// An emitter by path (an emitter entry, or a group folder read as one emitter); 0 when the path
// names nothing or its record is refused. The reason of a refusal stays in PtkLastError.
uint32_t PtkEmitterLoad(int32_t file, const char* path);
const char* PtkLastError();

// ---- emitters -------------------------------------------------------------------------------

uint32_t PtkEmitterDuplicate(uint32_t emitter);
void PtkEmitterDestroy(uint32_t emitter);
bool PtkEmitterExists(uint32_t emitter);
const char* PtkEmitterName(uint32_t emitter);
// The key its copies are shared under: the template's, for every duplicate of it.
uint32_t PtkEmitterKey(uint32_t emitter);
int32_t PtkEmitterPartCount(uint32_t emitter);
void PtkEmitterSeedPart(uint32_t emitter, int32_t part, uint32_t seed);

void PtkEmitterSetPosition(uint32_t emitter, const float* position);
void PtkEmitterGetPosition(uint32_t emitter, float* position);
void PtkEmitterSetScale(uint32_t emitter, float scale);
float PtkEmitterGetScale(uint32_t emitter);
// The direction drift carries particles along: a turn about the vertical axis, in radians.
void PtkEmitterSetDirection(uint32_t emitter, float angle);
float PtkEmitterGetDirection(uint32_t emitter);
void PtkEmitterSetOptions(uint32_t emitter, bool on);
bool PtkEmitterGetOptions(uint32_t emitter);
void PtkEmitterSetInterpolation(uint32_t emitter, bool on);
// Every part's infinite flag; the emitter is infinite when its first part is.
void PtkEmitterSetInfinite(uint32_t emitter, bool on);
bool PtkEmitterGetInfinite(uint32_t emitter);
// Mode 1: the emitter steps by the host's time; 0: by the platform tick since its last update.
void PtkEmitterSetMode(uint32_t emitter, int32_t mode);
bool PtkEmitterUsesHostStep(uint32_t emitter);
uint32_t PtkEmitterOwnStepMs(uint32_t emitter);
void PtkEmitterSetUser(uint32_t emitter, int32_t value);
int32_t PtkEmitterGetUser(uint32_t emitter);
// Colour mode 1 blends the parts' colour toward colour by strength percent; 0 leaves it.
void PtkEmitterSetColour(uint32_t emitter, int32_t mode, uint32_t colour, float strength);
uint32_t PtkEmitterBaseColour(uint32_t emitter);

// Advances by ms: false once the emitter has ended (SIMULATION.md).
bool PtkEmitterUpdate(uint32_t emitter, uint32_t ms);
// Stops at once: every particle goes, the time stays.
void PtkEmitterStop(uint32_t emitter);
// Interrupted: no new particles while the living ones finish; false emits again.
void PtkEmitterInterrupt(uint32_t emitter, bool on);
bool PtkEmitterInterrupted(uint32_t emitter);
// Back to its first frame: time 0, no particles.
void PtkEmitterRestart(uint32_t emitter);
// Something to draw: at least one living particle.
bool PtkEmitterShowing(uint32_t emitter);
int32_t PtkEmitterParticleCount(uint32_t emitter);
uint32_t PtkEmitterTimeMs(uint32_t emitter);
uint32_t PtkEmitterDurationMs(uint32_t emitter);
// Whether every frame of the emitter has a place in the atlas pages.
bool PtkEmitterInAtlas(uint32_t emitter);
// Hands the emitter's quads to the atlas slots, portion by portion; the quads drawn.
int32_t PtkEmitterRender(uint32_t emitter);

// ---- copies: an emitter's state kept to restore it later --------------------------------------

uint32_t PtkCopyCreate(uint32_t emitter);
bool PtkCopyRestore(uint32_t copy, uint32_t emitter);
void PtkCopyDestroy(uint32_t copy);

// ---- atlas ----------------------------------------------------------------------------------

// Lays out every loaded frame afresh: asks the device for the pages (slot 7) and each page to
// load its frames (slot 2). The pages made, in order, are the host's to keep.
int32_t PtkAtlasBuild();
int32_t PtkAtlasPageCount();
PtkAtlasSlots* PtkAtlasPage(int32_t index);
// Forgets the pages (the host releases them).
void PtkAtlasForget();
// True once since frames were added that have no place yet (the host rebuilds).
bool PtkAtlasTakeChanged();
