// The game's sound layer over the sound extension (render/sound_ext.h): start-up with the banks,
// the per-frame states and listener, event posting gated by 32 sound categories, the game's sound
// objects and the volumes.
//
// Sound objects: 0 to 4 are fixed; 5 to 260 come from a pool of 256 (SoundAllocGameObject); from
// 261 on, MAX_ONESHOT_DUMMY_SOUND_GAMEOBJECTS + 1 objects are used in rotation for one-shot sounds
// (a post on object 5 takes the next of them). A freed pool object stays out of use until 16
// further frees, so late events of a sound just stopped do not reach a new owner.
//
// Application thread only.
#pragma once
#include <cstdint>

constexpr int SOUND_POOL_NODES = 256;
constexpr int SOUND_POOL_FIRST_ID = 5;
constexpr int SOUND_FREE_RING = 16;
constexpr int32_t SOUND_ONESHOT_FIRST = 261;
constexpr int32_t SOUND_ONESHOT_OBJECT = 5;  // a post on this object takes the next one-shot object
// The tunable is outside data: more one-shot objects than this are not registered.
constexpr int32_t SOUND_ONESHOT_MAX = 4096;

// State groups and switches the layer sets itself.
constexpr uint32_t SOUND_STATE_LEVEL = 0x4113685Fu;
constexpr uint32_t SOUND_STATE_GAMELEVEL01 = 0xB8AF1863u;
constexpr uint32_t SOUND_STATE_GAMELEVEL02 = 0xB8AF1860u;
constexpr uint32_t SOUND_STATE_MENU = 0x399F33CEu;
constexpr uint32_t SOUND_STATE_MENU_FALSE = 0xCAA11EBCu;
constexpr uint32_t SOUND_STATE_MENU_TRUE = 0x78F987C3u;
constexpr uint32_t SOUND_SWITCH_GROUP = 0xE2E30E90u;
constexpr uint32_t SOUND_SWITCH_ON = 0x120B6F86u;
constexpr uint32_t SOUND_SWITCH_OFF = 0xF5710259u;

extern float MAX_ONESHOT_DUMMY_SOUND_GAMEOBJECTS;

// 0, or -1 after the failure has been shown.
int32_t SoundInit(const char* bankFolder);
void SoundFrame();
void SetSoundCategoryMask(uint32_t mask);
uint32_t SoundGetCategoryMask();

// The object used, or 0 when the category is masked out (or not one of 0 to 31).
uint32_t SoundPostEvent(uint32_t eventId, const float* position, int32_t category, int32_t object,
                        int32_t keepPosition);
uint32_t SoundPostEventWithSwitch(bool on, uint32_t eventId, const float* position, int32_t category, int32_t object,
                                  int32_t keepPosition);
// The extension's post result; 0 for a null object; the category's bit when it is masked out.
uint32_t SoundPostEventOnObject(uint32_t eventId, const float* position, int32_t category, int32_t* object,
                                int32_t keepPosition);

// A pool node holding its object id, or null (logged) when all 256 are out.
int32_t* SoundAllocGameObject();
// Null does nothing.
void SoundFreeGameObject(int32_t* node);
// The next one-shot object.
int32_t SoundNextOneShotObject();

void SoundRegisterObject(int32_t id);
void SoundUnregisterObject(int32_t id);
void SoundSetParameter(uint32_t parameter, float value, int32_t object);
void SoundSetSwitch(uint32_t group, uint32_t state, int32_t object);
void SoundSetState(uint32_t group, uint32_t state);
uint32_t SoundGetEventId(const char* name);

// Global volumes from 0 to 1.
void SoundSetMusicVolume(float value);
void SoundSetSfxVolume(float value);
void SoundSetDialogVolume(float value);
