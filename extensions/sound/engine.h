// The stand-in sound engine behind the game's 25-slot sound table: banks of our own (bank.h) load
// WAVs (wav.h), posted events play them on the loader's sound channels, stop events stop them, and
// the three volume parameters scale their bus. Everything else the game sets (states, switches,
// other parameters, the listener, object positions) is recorded only: there is no spatial sound.
//
// The module registers under the id the game binds (the kit's zyrEdkRegisterHash registers an
// extension under a given id). The engine reaches the loader only through the calls bound from the
// table given to the module's _QxMain (SoundSystemCalls), so a test can run it in-process against
// the loader's own functions or against fakes. Its functions run under the loader lock (the
// registry's wrappers take it), on the application thread.
//
// Sample memory stays allocated until SoundEngineReset: the loader stops its sound device before
// its extensions, so no channel is still reading when the engine lets go.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "bank.h"
#include "wav.h"
#include "zyr/zyr_table.h"
#include "zyr/zyr_types.h"

struct SoundSystemCalls {
  zyrFile (*fileOpen)(const char* path, const char* mode);
  uint32_t (*fileRead)(void* buffer, uint32_t elementSize, uint32_t count, zyrFile file);
  int32_t (*fileClose)(zyrFile file);
  int32_t (*soundGetInt)(int32_t property);
  int32_t (*soundGetFreeChannel)();
  int32_t (*channelPlay)(int32_t channel, const int16_t* samples, uint32_t count, int32_t repeats, uint32_t loopStart);
  int32_t (*channelStop)(int32_t channel);
  int32_t (*channelSetInt)(int32_t channel, int32_t property, int32_t value);
  int32_t (*channelGetInt)(int32_t channel, int32_t property);
  void (*debugOutput)(const char* text);
};

constexpr int SOUND_CHANNEL_LIMIT = 32;
// Copies of one event that may sound at once: a burst of the same one-shot (every follower of a
// level appearing in one frame) would otherwise take every channel of the mixer, and the level's
// ambience posted just after would find none and never start. A post beyond the limit plays
// nothing and still answers a playing id.
constexpr int SOUND_EVENT_VOICES = 4;

struct SoundEvent {
  uint32_t id;
  std::string key;
  bool stop;
  uint32_t target;            // stop events: the play event they stop
  const SoundWav* wav;        // play events
  bool loop;
  SoundBus bus;
  bool noChannelReported;
};

struct SoundInstance {
  uint32_t playingId;
  uint32_t event;
  uint32_t object;
  int32_t channel;
  SoundBus bus;
};

struct SoundEngineState {
  bool initialised;
  bool loopBegun;
  std::string basePath;  // ends with '/' unless empty
  std::string language;
  std::string package;
  std::set<uint32_t> banks;
  std::map<std::string, std::unique_ptr<SoundWav>> wavs;  // by path; addresses stay put
  std::unordered_map<uint32_t, SoundEvent> events;
  std::unordered_set<uint32_t> unknownReported;
  std::vector<SoundInstance> instances;
  std::array<uint32_t, SOUND_CHANNEL_LIMIT> channelOwner;  // playing id last started on each channel
  std::array<float, SOUND_BUS_COUNT> busVolume;
  std::set<uint32_t> objects;
  std::map<uint32_t, std::array<float, 6>> positions;
  std::array<float, 9> listener;
  std::map<uint32_t, uint32_t> states;                              // group -> state
  std::map<std::pair<uint32_t, uint32_t>, uint32_t> switches;       // (group, object) -> state
  std::map<std::pair<uint32_t, uint32_t>, float> parameters;        // (parameter, object) -> value
  uint32_t nextPlayingId;
  uint32_t renders;
};

// The calls the engine uses; set by the module's _QxMain (or a test) before any slot runs.
void SoundEngineBind(const SoundSystemCalls& calls);
// Stops the engine's sounds and forgets everything: banks, samples, events and what was recorded.
void SoundEngineReset();
const SoundEngineState& SoundEngineView();

// The table the module registers, in slot order (include/sound/sound_slots.h).
extern const zyrFn g_soundSlots[25];

// The slots, callable directly by tests.
int32_t SoundEngineInit();
int32_t SoundEngineRender();
int32_t SoundEngineSetBasePath(const char* folder);
int32_t SoundEngineLoadBank(const char* name, int32_t pool, uint32_t* bankId);
int32_t SoundEngineSetLanguage(const char* language);
int32_t SoundEngineRegisterObject(uint32_t object, const char* name);
int32_t SoundEngineUnregisterObject(uint32_t object);
uint32_t SoundEnginePostEvent(uint32_t event, uint32_t object);
int32_t SoundEngineSetListener(uint32_t px, uint32_t py, uint32_t pz, uint32_t fx, uint32_t fy, uint32_t fz,
                               uint32_t tx, uint32_t ty, uint32_t tz);
int32_t SoundEngineSetObjectPosition(uint32_t object, uint32_t x, uint32_t y, uint32_t z, uint32_t ox, uint32_t oy,
                                     uint32_t oz);
int32_t SoundEngineSetParameter(uint32_t parameter, uint32_t valueBits, uint32_t object);
int32_t SoundEngineSetSwitch(uint32_t group, uint32_t state, uint32_t object);
int32_t SoundEngineSetState(uint32_t group, uint32_t state);
int32_t SoundEngineRegisterVorbisCodec();
int32_t SoundEngineRegisterReverb();
uint32_t SoundEngineGetEventId(const char* name);
int32_t SoundEngineBeginLoop();
int32_t SoundEngineSetFilePackage(const char* name);
