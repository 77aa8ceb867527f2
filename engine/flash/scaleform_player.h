// The engine's player of one UI movie: it sets the movie runtime up (loader states, renderer, HAL),
// loads one movie, advances and draws it once a frame, feeds it the system layer's mouse, touch and
// key events, and routes the movie's ExternalInterface calls to one callback of the game. One
// instance lives for the whole run; its companions give the runtime a file opener (with "~local/"
// memory files), a log, fonts from "fontlist.txt", a silent sound renderer bound to the system
// volume, the device's touch capabilities and the ExternalInterface bridge.
//
// It and the HUD call the movie runtime through the interface declared beside it (movie.h,
// movie_render.h, movie_sound.h); the stand-in in platform/movie implements it, and only that
// implementation draws, through the GL layer and FreeType: visible clips as coloured quads or as
// the picture a "do ... picture=" line gave them (a file of the data folder, read with the engine's
// image reader), and text with FreeType on GL ES 2 (from the field's top-left corner, wrapped at
// spaces, cut at the field); without GL ES 2 nothing is drawn but the movie runs. Compiled movies
// and scripts are refused with a message, and a movie carries no sound. "fontlist.txt" in the data
// folder maps font names to font files, one "name" "path" a line; the build copies DejaVu Sans and
// Sans Bold from VARNOK_FONT_DIR into data/fonts/.
//
// Settings read: none.
#pragma once
#include <cstdint>

#include "flash/movie.h"
#include "flash/movie_render.h"
#include "flash/movie_sound.h"

// The game's handler of the movie's ExternalInterface calls; its result is not used.
using QxScaleformCallback = int32_t (*)(movie::Movie* movie, const char* methodName, const movie::Value* args,
                                        uint32_t argCount);

class CQxScaleformPlayer : public QxCrtAllocated {
 public:
  // Registers the six input callbacks with the player as their user data and switches the system
  // keyboard's character input off.
  CQxScaleformPlayer();
  // Unregisters the callbacks, then lets go of the movie, the key map, the display handle, the
  // movie definition, the 2-D renderer and the HAL.
  ~CQxScaleformPlayer();
  CQxScaleformPlayer(const CQxScaleformPlayer&) = delete;
  CQxScaleformPlayer& operator=(const CQxScaleformPlayer&) = delete;

  // Stores the callback and fills the key map; once, before Init.
  void SetExternalInterfaceCallback(QxScaleformCallback callback);
  // Sets the runtime up and loads and starts the movie: 0, or 1 when the renderer cannot be made,
  // the HAL refuses, the movie cannot be read in two attempts, or no instance can be made.
  int32_t Init(const char* moviePath);
  // Once a frame: viewport, orientation, advance by the time since the last, draw.
  void Render(uint32_t frameCatchUp = 0);
  // Reached only through the ExternalInterface bridge: the callback's result, 0 without one.
  int32_t OnExternalInterface(movie::Movie* movie, const char* methodName, const movie::Value* args,
                              uint32_t argCount);

  // What the HUD and the tests read.
  movie::Movie* GetMovie() const { return movie_; }
  movie::MovieDef* GetMovieDef() const { return movieDef_; }
  movie::HAL* GetHAL() const { return hal_; }
  movie::Renderer2D* GetRenderer() const { return renderer_; }
  int32_t GetPointerHeld() const { return pointerHeld_; }
  // Whether the latest press the movie heard was at the window pixel and reached one of its
  // clickable clips (its HandleEvent answer): the world input keeps such a press and its release
  // from the world. A press elsewhere that the movie never heard (the test-script aid presses the
  // world directly) is not taken for the one before it.
  bool TookPressAt(int32_t x, int32_t y) const;
  uint64_t GetLastTime() const { return lastTime_; }
  // The Flash key code the map gives a system key code; 0 when none.
  int32_t MappedKey(int32_t systemKey) const;
  int32_t KeyMapSize() const { return keyMapCount_; }

  // The system layer's callbacks (user data: the player).
  static int32_t PointerButtonCallback(void* systemData, void* userData);
  static int32_t PointerMotionCallback(void* systemData, void* userData);
  static int32_t TouchCallback(void* systemData, void* userData);
  static int32_t TouchMotionCallback(void* systemData, void* userData);
  static int32_t KeyEventCallback(void* systemData, void* userData);
  static int32_t KeyCharCallback(void* systemData, void* userData);

 private:
  void BuildKeyMap();
  void SendMouse(uint32_t type, int32_t x, int32_t y);
  void SendTouch(uint32_t type, int32_t id, int32_t x, int32_t y);
  void SendKey(uint32_t type, uint32_t code);

  static constexpr int kKeyMapMax = 64;

  movie::HAL* hal_ = nullptr;
  movie::Renderer2D* renderer_ = nullptr;
  movie::MovieDef* movieDef_ = nullptr;
  movie::DisplayHandle* displayHandle_ = nullptr;
  uint64_t lastTime_ = 0;
  int32_t pointerHeld_ = 0;
  bool pressTaken_ = false;
  int32_t pressX_ = 0;
  int32_t pressY_ = 0;
  int32_t keyMap_[kKeyMapMax][2] = {};
  int32_t keyMapCount_ = 0;
  QxScaleformCallback callback_ = nullptr;
  movie::Movie* movie_ = nullptr;
};

// ---- Companions ---------------------------------------------------------------------------------

// The memory-file registry behind "~local/" paths: full path (prefix included) -> bytes the caller
// keeps alive while the entry stands.
struct CQxScaleformMemoryEntry {
  movie::String name;
  int32_t openCount;
  uint64_t lastOpenTime;  // zyrTimerGetUST at the last open
  const uint8_t* data;
  int32_t size;
};
class CQxScaleformMemory {
 public:
  static constexpr int kEntriesMax = 64;
  // Adds or replaces the entry of the path; false when the path is empty, has no "~local/"
  // prefix, or the registry is full.
  static bool Add(const char* path, const void* data, int32_t size);
  // The entry of the path, null when none.
  static CQxScaleformMemoryEntry* Find(const char* path);
  static void Reset();

  // A read-only file over one entry.
  class FileMapFile : public movie::MemoryFile {
   public:
    explicit FileMapFile(CQxScaleformMemoryEntry& entry);
    // Gives the entry's open back (when still valid) and is then invalid; answers false.
    bool Close() override;
  };
};

class CQxScaleformFileOpener : public movie::FileOpener {
 public:
  movie::File* OpenFile(const char* path, int32_t flags, int32_t mode) override;
  int64_t GetFileModifyTime(const char* path) override;
};

class CQxScaleformPlayerLog : public movie::Log {
 public:
  void LogMessageVarg(movie::LogKind kind, const char* format, va_list args) override;
};

class CQxScaleformFontProvider : public movie::FontProviderFile {
 public:
  CQxScaleformFontProvider() : movie::FontProviderFile(nullptr, nullptr) {}
};

class CQxScaleformMultiTouch : public movie::MultitouchInterface {
 public:
  uint32_t GetMaxTouchPoints() const override;
  uint32_t GetSupportedGesturesMask() const override { return 0; }
  bool SetMultitouchInputMode(movie::MultitouchInputMode mode) override;
  static movie::MultitouchInputMode CurrentMode();
};

// Forwards every ExternalInterface call of the movie to a member of the player.
template <typename Player>
class ExternalInterfaceDelegate : public movie::ExternalInterface {
 public:
  using Member = int32_t (Player::*)(movie::Movie*, const char*, const movie::Value*, uint32_t);
  // Null unless both are given.
  static ExternalInterfaceDelegate* Create(Player* player, Member member) {
    return player && member ? new ExternalInterfaceDelegate(player, member) : nullptr;
  }
  void Callback(movie::Movie* movie, const char* methodName, const movie::Value* args, uint32_t argCount) override {
    (player_->*member_)(movie, methodName, args, argCount);
  }

 private:
  ExternalInterfaceDelegate(Player* player, Member member) : player_(player), member_(member) {}
  Player* player_;
  Member member_;
};

// Reads the font list and maps each listed font on the provider. Lines that do not begin with a
// double quote are skipped; others give the name between the first two quotes and the path (the
// prefix, then the text between the third and fourth).
void LoadFontList(const char* fileName, const char* pathPrefix, movie::FontProviderFile* provider);

// One line of a font list: 1 with name and path filled, 0 for a line that is skipped, -1 for a
// line whose quotes are missing. Name and path are cut to their buffers' sizes.
int32_t ParseFontListLine(const char* line, char* name, size_t nameSize, char* path, size_t pathSize);

// ---- Sound --------------------------------------------------------------------------------------

namespace CQxScaleformSound {

class Renderer : public movie::SoundRenderer {
 public:
  // Reports a second renderer and takes over; the master volume starts at the system volume.
  Renderer();
  // Mutes, applies the volume (the system volume becomes 0) and stops being the current renderer.
  ~Renderer() override;
  bool GetDriverCaps(uint32_t* caps) override;
  movie::SoundSample* CreateSampleFromFile(const char* path, bool streaming) override;
  movie::SoundSample* CreateSampleFromData(uint32_t format, const void* data, uint32_t size, uint32_t rate) override {
    return nullptr;
  }
  movie::SoundSample* CreateSampleFromSource(void* source, uint32_t channels, uint32_t rate) override { return nullptr; }
  movie::SoundChannel* PlaySample(movie::SoundSample* sample, bool paused) override;
  float GetMasterVolume() override { return masterVolume_; }
  void SetMasterVolume(float volume) override;
  float Update() override { return 0.25f; }
  void Mute(bool mute) override;

  bool IsMuted() const { return muted_; }
  static Renderer* Current();

 private:
  bool muted_ = false;
  float masterVolume_ = 0;
};

class Channel : public movie::SoundChannel {
 public:
  Channel(movie::SoundSample* sample, bool paused);
  ~Channel() override;
  movie::SoundRenderer* GetSoundRenderer() const override { return Renderer::Current(); }
  movie::SoundSample* GetSample() const override { return sample_; }
  void Stop() override { stopped_ = true; }
  void Pause(bool pause) override {
    if (!stopped_) paused_ = pause;
  }
  bool IsPlaying() const override { return !stopped_; }
  void SetPosition(float) override {}
  float GetPosition() override { return 0.0f; }
  void SetVolume(float volume) override {
    if (!stopped_) volume_ = volume;
  }
  float GetVolume() override { return volume_; }
  void SetPan(float pan) override {
    if (!stopped_) pan_ = pan;
  }
  float GetPan() override { return 0.0f; }
  void SetTransforms(const float*, uint32_t) override {}
  uint32_t GetBytesPlayed() override { return 0; }

  bool IsPaused() const { return paused_; }
  float Pan() const { return pan_; }

 private:
  movie::SoundSample* sample_;  // one reference held
  float volume_ = 1.0f;
  float pan_ = 0.0f;
  bool paused_;
  bool stopped_ = false;
};

}  // namespace CQxScaleformSound
