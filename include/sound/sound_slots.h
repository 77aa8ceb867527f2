// The sound extension's function table as the game binds it and the sound extension module fills
// it: 25 slots, fetched from the loader's extension registry by the id below (registered under
// that id, not under the hash of a name).
//
// Every slot takes and returns integer-class words only, because the registry's wrappers forward
// integer argument registers and nothing else. Floats therefore cross as their IEEE-754 bit
// patterns in 32-bit words (SoundFloatBits / SoundBitsFloat): the value the engine receives is
// the caller's, bit for bit.
//
// Results: 0 means success unless a slot says otherwise. Object ids are the game's sound objects;
// SOUND_GLOBAL_OBJECT (-1) addresses no object.
#pragma once
#include <bit>
#include <cstdint>

constexpr uint32_t SOUND_EXTENSION_ID = 0xB4A4DE54u;
constexpr int SOUND_SLOT_COUNT = 25;
constexpr uint32_t SOUND_GLOBAL_OBJECT = 0xFFFFFFFFu;
constexpr uint32_t SOUND_INVALID_ID = 0xFFFFFFFFu;  // what a failed event-id look-up answers

enum SoundSlot : int {
  SOUND_SLOT_INIT = 0,
  SOUND_SLOT_RENDER = 1,
  SOUND_SLOT_SET_BASE_PATH = 2,
  SOUND_SLOT_LOAD_BANK = 4,
  SOUND_SLOT_SET_LANGUAGE = 6,
  SOUND_SLOT_REGISTER_OBJECT = 7,
  SOUND_SLOT_UNREGISTER_OBJECT = 8,
  SOUND_SLOT_POST_EVENT = 11,
  SOUND_SLOT_SET_LISTENER = 12,
  SOUND_SLOT_SET_OBJECT_POSITION = 13,
  SOUND_SLOT_SET_PARAMETER = 15,
  SOUND_SLOT_SET_SWITCH = 16,
  SOUND_SLOT_SET_STATE = 18,
  SOUND_SLOT_REGISTER_VORBIS_CODEC = 20,
  SOUND_SLOT_REGISTER_REVERB = 21,
  SOUND_SLOT_GET_EVENT_ID = 22,
  SOUND_SLOT_BEGIN_LOOP = 23,
  SOUND_SLOT_SET_FILE_PACKAGE = 24,
};
// Slots 3, 5, 9, 10, 14, 17 and 19 are filled but have no meaning here; they answer 1.

using QxWwiseInitFn = int32_t (*)();
using QxWwiseRenderFn = int32_t (*)();
using QxWwiseSetBasePathFn = int32_t (*)(const char* folder);
// pool: -1 (the default pool); *bankId receives the bank's id on success.
using QxWwiseLoadBankFn = int32_t (*)(const char* name, int32_t pool, uint32_t* bankId);
using QxWwiseSetLanguageFn = int32_t (*)(const char* language);
using QxWwiseRegisterObjectFn = int32_t (*)(uint32_t object, const char* name);
using QxWwiseUnregisterObjectFn = int32_t (*)(uint32_t object);
// The playing id of the posted event; 0 when nothing was posted.
using QxWwisePostEventFn = uint32_t (*)(uint32_t event, uint32_t object);
// Position, front and top vectors, each x, y, z, as float bits.
using QxWwiseSetListenerFn = int32_t (*)(uint32_t px, uint32_t py, uint32_t pz, uint32_t fx, uint32_t fy,
                                         uint32_t fz, uint32_t tx, uint32_t ty, uint32_t tz);
// Position and orientation, as float bits.
using QxWwiseSetObjectPositionFn = int32_t (*)(uint32_t object, uint32_t x, uint32_t y, uint32_t z, uint32_t ox,
                                               uint32_t oy, uint32_t oz);
using QxWwiseSetParameterFn = int32_t (*)(uint32_t parameter, uint32_t valueBits, uint32_t object);
using QxWwiseSetSwitchFn = int32_t (*)(uint32_t group, uint32_t state, uint32_t object);
using QxWwiseSetStateFn = int32_t (*)(uint32_t group, uint32_t state);
using QxWwiseRegisterVorbisCodecFn = int32_t (*)();
using QxWwiseRegisterReverbFn = int32_t (*)();
using QxWwiseGetEventIdFn = uint32_t (*)(const char* name);
using QxWwiseBeginLoopFn = int32_t (*)();
using QxWwiseSetFilePackageFn = int32_t (*)(const char* name);

inline uint32_t SoundFloatBits(float value) { return std::bit_cast<uint32_t>(value); }
inline float SoundBitsFloat(uint32_t bits) { return std::bit_cast<float>(bits); }

// The three volume parameters: a global value 0..1 scales every sound of its bus.
constexpr uint32_t SOUND_PARAM_MUSIC_VOLUME = 0xA00BB601u;
constexpr uint32_t SOUND_PARAM_SFX_VOLUME = 0x91EA42B5u;
constexpr uint32_t SOUND_PARAM_DIALOG_VOLUME = 0xEFC7C68Au;
