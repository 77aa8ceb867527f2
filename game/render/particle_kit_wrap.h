// The particle kit's wrapper classes as the game builds them on the engine: the manager of loaded
// emitters, the render device that receives the kit's quads and draws them through the Gx module,
// the atlas pages the kit fills with frame images (engine textures), the platform object for time
// and files, the per-emitter wrappers and their shared copies. The kit (platform/particles) calls
// the device, atlases and platform through slot tables that these classes fill with their virtual
// operations, in the kit's slot order.
//
// One manager, one device and one platform exist at a time; the particle registry
// (render/particles.h) makes them at start-up and uses the manager for everything else.
#pragma once
#include <cstdint>

#include "particles/particle_kit.h"
#include "qxcrt/qxcrt.h"

class CQxMaterial;
class CQxTexture;
class MP_Manager;

constexpr int32_t MP_EMITTER_STOPPED = 0;
constexpr int32_t MP_EMITTER_UPDATING = 1;
constexpr int32_t MP_EMITTER_INTERRUPTED = 2;
constexpr int32_t MP_DELETED = -1;
constexpr int32_t MP_NOT_FOUND = -2;
constexpr int32_t MP_NAME_BYTES = 256;

// ---- copies ---------------------------------------------------------------------------------

class MP_Copy : public QxCrtAllocated {
 public:
  MP_Copy(MP_Manager* manager, uint32_t emitter);
  virtual ~MP_Copy();
  MP_Copy(const MP_Copy&) = delete;
  MP_Copy& operator=(const MP_Copy&) = delete;
  void AddRef() { ++refs; }
  // The last user's release deletes the copy (and takes it off the manager's list).
  void Release();
  bool Restore(uint32_t emitter) const;

  int32_t refs = 1;
  char tempFile[MP_NAME_BYTES] = {};  // empty: kept in memory
  uint32_t kitCopy = 0;
  uint32_t key = 0;  // the kit key of the emitter it belongs to
  MP_Manager* manager;
};

// ---- emitters -------------------------------------------------------------------------------

class MP_Emitter : public QxCrtAllocated {
 public:
  MP_Emitter(MP_Manager* manager, uint32_t handle);
  virtual ~MP_Emitter();
  MP_Emitter(const MP_Emitter&) = delete;
  MP_Emitter& operator=(const MP_Emitter&) = delete;

  void SetPosition(const float* position);
  void GetPosition(float* position) const;
  void SetScale(float scale);
  void SetState(int32_t state);
  int32_t GetState() const { return state; }
  const char* GetName() const;
  // The update's first step: a copy taken at the first update, shared by the kit key when the
  // manager's copy mode is on.
  void MaterialiseCopy();
  // "S", "U", "I" for the three states, "V" for 3.
  static const char* StateLetter(int32_t state);

  int32_t state = MP_EMITTER_STOPPED;
  MP_Manager* manager;
  uint32_t handle;
  bool copyPending = true;
  MP_Copy* copy = nullptr;
  bool atlasDone = false;
  char restoreFile[MP_NAME_BYTES] = {};

 private:
  void restore();
};

// ---- atlas pages ----------------------------------------------------------------------------

class MP_Atlas : public QxCrtAllocated {
 public:
  MP_Atlas(int32_t width, int32_t height, const char* file);
  virtual ~MP_Atlas();
  MP_Atlas(const MP_Atlas&) = delete;
  MP_Atlas& operator=(const MP_Atlas&) = delete;
  virtual void ReleaseTexture() = 0;                                                    // 1
  virtual void LoadFrame(int32_t x, int32_t y, int32_t w, int32_t h, const PtkFrameImage* image) = 0;  // 2
  virtual void ClearRect(int32_t, int32_t, int32_t, int32_t) {}                          // 3
  virtual void Bind() {}                                                                // 4
  virtual void EndUse() {}                                                              // 5
  virtual void BeginPortion(int32_t) {}                                                 // 6
  virtual void EndPortion() {}                                                          // 7
  virtual void AddQuad(const PtkQuad* quad) = 0;                                        // 8
  virtual void SelectBlend(int32_t blendFlag) = 0;                                      // 9
  PtkAtlasSlots* Slots() { return &slots_; }

  int32_t width, height;
  char fileName[MP_NAME_BYTES] = {};

 private:
  PtkAtlasSlots slots_;
};

class MP_Device_WRAP;

class MP_Atlas_WRAP : public MP_Atlas {
 public:
  MP_Atlas_WRAP(int32_t width, int32_t height, const char* file);
  ~MP_Atlas_WRAP() override;
  void ReleaseTexture() override;
  void LoadFrame(int32_t x, int32_t y, int32_t w, int32_t h, const PtkFrameImage* image) override;
  void ClearRect(int32_t x, int32_t y, int32_t w, int32_t h) override;
  void Bind() override;
  void BeginPortion(int32_t quads) override;
  void EndPortion() override;
  void AddQuad(const PtkQuad* quad) override;
  void SelectBlend(int32_t blendFlag) override;

  CQxTexture* texture = nullptr;
  bool dirty = false;
  int32_t pitch = 0;  // in pixels; 0 for a page loaded from a file (its texels are not ours)
};

// ---- the render device ----------------------------------------------------------------------

class MP_Device : public QxCrtAllocated {
 public:
  MP_Device();
  virtual ~MP_Device();
  MP_Device(const MP_Device&) = delete;
  MP_Device& operator=(const MP_Device&) = delete;
  virtual bool Initialise() = 0;  // 1
  virtual void ReleaseAtlasTextures();  // 2
  virtual void Restore();  // 3
  virtual void EndRender() = 0;  // 4
  virtual bool Lost() = 0;  // 5
  virtual void SetKitView() = 0;  // 6
  virtual MP_Atlas* CreateAtlas(int32_t width, int32_t height, const char* file);  // 7
  PtkDeviceSlots* Slots() { return &slots_; }

 private:
  PtkDeviceSlots slots_;
};

class MP_Device_WRAP : public MP_Device {
 public:
  static constexpr int32_t kInitialQuads = 10;
  MP_Device_WRAP();
  ~MP_Device_WRAP() override;
  bool Initialise() override { return true; }
  void ReleaseAtlasTextures() override {}
  void EndRender() override {}
  bool Lost() override { return false; }
  void SetKitView() override;

  // The graphics module draws the portions handed to it only at its next flush, so every portion
  // of a frame keeps its own stretch of the buffers: frameBase is where the next one starts.
  // BeginFrame makes room for a frame's quads at once (starting over once the module has flushed).
  void BeginFrame(int32_t quads);
  // Room for n more quads (buffers re-allocated, indices rebuilt; batches already handed over are
  // drawn first); false when memory ran out or a strip cannot index them.
  bool EnsureCapacity(int32_t quads);
  void AddQuad(const PtkQuad& quad);
  // Draws the quads gathered since the last flush as one triangle strip; the count returns to 0.
  void Flush();

  CQxMaterial* materials[2] = {};  // 0 alpha-blended, 1 additive
  int32_t quadCapacity = 0;
  int32_t quadCount = 0;
  float* positions = nullptr;  // 4 x 3 a quad
  uint8_t* colours = nullptr;  // 4 x 4 a quad
  float* uvs = nullptr;        // 4 x 2 a quad
  uint16_t* indices = nullptr; // 6 a quad
  int32_t frameBase = 0;

 private:
  bool reserve(int32_t quads);
  void drain();
  float view_[16] = {};
  uint32_t flushesAtBase_ = 0;
};

// ---- the platform ---------------------------------------------------------------------------

class MP_Platform : public QxCrtAllocated {
 public:
  MP_Platform();
  virtual ~MP_Platform();
  MP_Platform(const MP_Platform&) = delete;
  MP_Platform& operator=(const MP_Platform&) = delete;
  virtual uint32_t Tick() = 0;                        // 1
  virtual const char* EffectFolder() = 0;             // 2
  virtual const char* TextureFolder() = 0;            // 3
  virtual const char* TemporaryFolder() = 0;          // 4
  virtual const char* FindFirstEffect() { return nullptr; }  // 5
  virtual const char* FindNextEffect() { return nullptr; }   // 6
  virtual const char* ToWide(const char* text) { return text; }    // 7
  virtual const char* FromWide(const char* text) { return text; }  // 8
  virtual int32_t DeleteFile(const char* path) = 0;   // 9
  PtkPlatformSlots* Slots() { return &slots_; }

 protected:
  char effectFolder_[MP_NAME_BYTES] = {};
  char textureFolder_[MP_NAME_BYTES] = {};
  char temporaryFolder_[MP_NAME_BYTES] = {};

 private:
  PtkPlatformSlots slots_;
};

class MP_Platform_QUILLMERE : public MP_Platform {
 public:
  ~MP_Platform_QUILLMERE() override;
  uint32_t Tick() override;
  const char* EffectFolder() override;
  const char* TextureFolder() override;
  const char* TemporaryFolder() override { return nullptr; }
  const char* FindFirstEffect() override;
  const char* FindNextEffect() override;
  int32_t DeleteFile(const char* path) override;

 private:
  const char* nextEffect();
  void* listing_ = nullptr;
  char current_[250] = {};
};

// ---- the manager ----------------------------------------------------------------------------

struct MP_Settings {
  int32_t interpolation = 1;
  int32_t infiniteDefault = 0;
  int32_t optionMode = 2;
  int32_t atlasWidth = 1024, atlasHeight = 1024;
  int32_t atlasSpacing = 1;
  float atlasScale = 0.01f;
  int32_t copyMode = 0;
};

class MP_Manager : public QxCrtAllocated {
 public:
  static constexpr int32_t kTableStep = 10;
  MP_Manager();
  virtual ~MP_Manager();
  MP_Manager(const MP_Manager&) = delete;
  MP_Manager& operator=(const MP_Manager&) = delete;

  void Initialize(MP_Platform* platform, int32_t interpolation, int32_t infiniteDefault, int32_t optionMode,
                  int32_t atlasWidth, int32_t atlasHeight, int32_t atlasSpacing, float kitScale, float atlasScale,
                  int32_t copyMode);
  // The kit's file handle (1 and up), or its refusal (-2, -3) with no emitter made.
  int32_t LoadFile(const uint8_t* data, uint32_t size);
  void RefreshAtlas();
  void StopAll();
  uint32_t Duplicate(uint32_t handle);
  int32_t Delete(uint32_t handle);
  MP_Emitter* FindByName(const char* name) const;
  uint32_t First();
  uint32_t Next(uint32_t handle);
  MP_Emitter* Get(uint32_t handle) const;
  void Update(double ms);
  int32_t Render();
  // Closes every effect file the kit holds open (its identities are free again).
  void CloseFiles();

  // What the device, atlases and copies use of the manager.
  void AddAtlas(MP_Atlas* atlas);
  void DestroyAtlases();
  void RebuildAtlas();
  MP_Copy* FindCopy(uint32_t key) const;
  void AddCopy(MP_Copy* copy);
  void RemoveCopy(MP_Copy* copy);
  int32_t AtlasCount() const { return atlasCount; }
  MP_Atlas* AtlasAt(int32_t i) const { return i >= 0 && i < atlasCount ? atlases[i] : nullptr; }
  int32_t CopyCount() const { return copyCount; }
  int32_t OrderCount() const { return orderCount; }

  MP_Platform* platform = nullptr;
  MP_Settings settings;
  bool atlasRefreshPending = false;

 private:
  void registerEmitter(MP_Emitter* emitter);
  void loadOne(int32_t file, const char* name, bool restoreName);

  MP_Emitter** table = nullptr;  // by kit handle
  int32_t tableCapacity = 0;
  uint32_t* order = nullptr;  // handles in insertion order
  int32_t orderCount = 0, orderCapacity = 0;
  MP_Atlas** atlases = nullptr;
  int32_t atlasCount = 0, atlasCapacity = 0;
  MP_Copy** copies = nullptr;
  int32_t copyCount = 0, copyCapacity = 0;
  uint32_t cursor = 0;
  int32_t cursorPosition = -1;
};

// The one device (null before the registry's start).
MP_Device_WRAP* MP_GetDevice();
MP_Manager* MP_GetManager();
