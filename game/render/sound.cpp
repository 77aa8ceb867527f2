/*
 * Sits between the game and the Wwise audio engine: it starts the engine, feeds it the listener
 * and game states each frame, and posts events on sound objects. SoundInit must succeed first;
 * SoundFrame then updates states and listener before it renders. Posts pass a category mask, then
 * pick an object, either the caller's own or the next of a rotating one-shot range, place it and
 * post. Longer-lived objects come from a fixed pool whose freed ids rest in a ring before reuse.
 * All of this shares g_sound, which the game reset rebuilds.
 */
#include "render/sound.h"

#include <cmath>

#include "frame/game_log.h"
#include "frame/game_reset.h"
#include "frame/svc_gui.h"
#include "frame/seam_recorder.h"
#include "frame/tunables.h"
#include "input/camera.h"
#include "online/player_data.h"
#include "qxcrt/qxcrt.h"
#include "qxcrt/zyr_api.h"
#include "render/sound_ext.h"
#include "sound/sound_slots.h"

AUTOREG(MAX_ONESHOT_DUMMY_SOUND_GAMEOBJECTS, 128.0f);

namespace {

constexpr uint32_t kAllCategories = 0xFFFFFFFFu;
constexpr char kLanguage[] = "English(US)";
constexpr char kPackage[] = "Default.pck";
constexpr const char* kBanks[] = {"Init.bnk", "test_soundbank.bnk"};

enum NodeState : uint8_t { NODE_FREE = 0, NODE_IN_USE = 1, NODE_QUARANTINED = 2 };

struct SoundLayer {
  uint32_t categoryMask;
  // While free a node holds the index of the next free node (SOUND_POOL_NODES ends the list); in use, its
  // object id.
  int32_t nodes[SOUND_POOL_NODES];
  // Tells which meaning the entry in nodes has, and lets a second free of the same node be
  // refused.
  NodeState nodeState[SOUND_POOL_NODES];
  int32_t freeHead;
  int32_t ring[SOUND_FREE_RING];  // node indices of the latest frees
  int32_t ringWrite;
  bool ringFull;
  // The one-shot object handed out last, not the next one.
  int32_t oneShot;
  float lastLevelState;
  bool lastMenuState;
  float listenerPosition[3];
};
SoundLayer g_sound;

void ResetSoundLayer() {
  g_sound = SoundLayer{};
  g_sound.categoryMask = kAllCategories;
  // Chains every node to its neighbour: 0 points to 1, 1 to 2, and the last to SOUND_POOL_NODES,
  // which SoundAllocGameObject reads as an empty list.
  for (int i = 0; i < SOUND_POOL_NODES; ++i) g_sound.nodes[i] = i + 1;
  g_sound.freeHead = 0;
  g_sound.oneShot = SOUND_ONESHOT_FIRST;
  // No stage compared here equals -1, so the first frame at stage 0 still sends its state.
  g_sound.lastLevelState = -1.0f;
  g_sound.lastMenuState = false;
  QxWwiseForget();
}
GAME_RESET_HOOK(SoundLayer, ResetSoundLayer);
// The state before the first reset is the reset state.
const bool g_started = (ResetSoundLayer(), true);

// The last one-shot object: the tunable is read as a whole number within 0 .. SOUND_ONESHOT_MAX.
int32_t lastOneShotObject() {
  float count = MAX_ONESHOT_DUMMY_SOUND_GAMEOBJECTS;
  // Written as a negated comparison so that a NaN also becomes 0 before the cast to integer.
  if (!(count >= 0.0f)) count = 0.0f;
  if (count > static_cast<float>(SOUND_ONESHOT_MAX)) count = static_cast<float>(SOUND_ONESHOT_MAX);
  return SOUND_ONESHOT_FIRST + static_cast<int32_t>(count);
}

bool categoryOn(int32_t category) {
  // The range is tested first because shifting a 32-bit value by a negative count or by 32 and
  // more is undefined.
  return category >= 0 && category < 32 && (g_sound.categoryMask & (1u << category)) != 0;
}

void placeObject(int32_t object, const float* position) {
  // Without a position the sound is placed at the listener, as the last SoundFrame stored it.
  const float* at = position ? position : g_sound.listenerPosition;
  QxWwiseSetObjectPosition(static_cast<uint32_t>(object), at[0], at[1], at[2], 0.0f, 0.0f, 1.0f);
}

// The post itself, once the category is known to be on and the object resolved.
uint32_t postOn(uint32_t eventId, const float* position, int32_t object, int32_t keepPosition) {
  // Placed before the post, so the event starts at the new position; keepPosition leaves the
  // object where it was.
  if (!keepPosition) placeObject(object, position);
  QxWwisePostEvent(eventId, static_cast<uint32_t>(object));
  return static_cast<uint32_t>(object);
}

int32_t resolveObject(int32_t object) {
  return object == SOUND_ONESHOT_OBJECT ? SoundNextOneShotObject() : object;
}

void showInitFailure(const char* text) { zyrDebugErrorShow(0, text); }

void setLevelState(float progress) {
  if (progress == g_sound.lastLevelState) return;
  if (progress == 0.0f) {
    QxWwiseSetState(SOUND_STATE_LEVEL, SOUND_STATE_GAMELEVEL01);
    LogPrint(LOG_SOUND, "Changing the sound engine state to gamelevel01");
  } else if (progress == 1.0f) {
    QxWwiseSetState(SOUND_STATE_LEVEL, SOUND_STATE_GAMELEVEL02);
    LogPrint(LOG_SOUND, "Changing the sound engine state to gamelevel02");
  }
  // Remembered also for a value that sends nothing, so going from 0 to 2 and back to 0 sends
  // gamelevel01 again.
  g_sound.lastLevelState = progress;
}

void setMenuState(bool blocking) {
  if (blocking == g_sound.lastMenuState) return;
  if (blocking) {
    QxWwiseSetState(SOUND_STATE_MENU, SOUND_STATE_MENU_TRUE);
    LogPrint(LOG_SOUND, "Changing the sound engine state to GAMEMENU_ACTIVETRUE");
  } else {
    QxWwiseSetState(SOUND_STATE_MENU, SOUND_STATE_MENU_FALSE);
    LogPrint(LOG_SOUND, "Changing the sound engine state to GAMEMENU_ACTIVEFALSE");
  }
  g_sound.lastMenuState = blocking;
}

}  // namespace

// Returns 0, or -1 at the first step that fails, with a message shown; later steps are then not
// run. Folder, language and package are set before the banks are loaded, since loading depends on
// them.
int32_t SoundInit(const char* bankFolder) {
  (void)g_started;
  if (QxWwiseInit() != 0) {
    showInitFailure("Could not initialise the audio library!");
    return -1;
  }
  if (QxWwiseRegisterVorbisCodec() != 0) {
    showInitFailure("Could not register vorbis codec!");
    return -1;
  }
  if (QxWwiseRegisterReverb() != 0) {
    showInitFailure("Could not register reverb plugin!");
    return -1;
  }
  const int32_t last = lastOneShotObject();
  // The upper end is included because SoundNextOneShotObject hands out the last object too.
  for (int32_t id = 0; id <= last; ++id) QxWwiseRegisterObject(static_cast<uint32_t>(id), "");
  QxWwiseSetBasePath(bankFolder);
  QxWwiseSetLanguage(kLanguage);
  QxWwiseSetFilePackage(kPackage);
  // Init.bnk stands first in kBanks because Wwise needs its initialisation bank loaded before
  // other banks.
  for (const char* bank : kBanks) {
    uint32_t bankId = 0;
    if (QxWwiseLoadBank(bank, -1, &bankId) != 0) {
      QxCrtErrorShowBrief("Could not load bank '%s'!", bank);
      return -1;
    }
  }
  return 0;
}

void SoundFrame() {
  SeamNote("SoundFrame");  // the frame's tests see the step's place by its call
  setLevelState(static_cast<float>(GetPlayerData().worldStage));
  setMenuState(IsMenuBlockingWorld());
  float position[3], focus[3];
  GetCameraPosition(position);
  GetCameraFocusPoint(focus);
  const float front[3] = {focus[0] - position[0], focus[1] - position[1], focus[2] - position[2]};
  // front x (1, 0, 0)
  const float top[3] = {0.0f, front[2], -front[1]};
  for (int i = 0; i < 3; ++i) g_sound.listenerPosition[i] = position[i];
  QxWwiseSetListener(position, front, top);
  QxWwiseRender();
}

void SetSoundCategoryMask(uint32_t mask) {
  LogPrint(LOG_SOUND, "Mask being set to %d ", static_cast<int>(mask));
  // Only later posts are affected; nothing here stops a sound that is already playing.
  g_sound.categoryMask = mask;
}

uint32_t SoundGetCategoryMask() { return g_sound.categoryMask; }

// Returns the object the event was posted on, which tells the caller which one-shot object was
// picked, or 0 when the category is off.
uint32_t SoundPostEvent(uint32_t eventId, const float* position, int32_t category, int32_t object,
                        int32_t keepPosition) {
  if (!categoryOn(category)) return 0;
  return postOn(eventId, position, resolveObject(object), keepPosition);
}

uint32_t SoundPostEventWithSwitch(bool on, uint32_t eventId, const float* position, int32_t category, int32_t object,
                                  int32_t keepPosition) {
  if (!categoryOn(category)) return 0;
  // The switch goes to the object the event plays on, also when that is a one-shot object.
  const int32_t target = resolveObject(object);
  QxWwiseSetSwitch(SOUND_SWITCH_GROUP, on ? SOUND_SWITCH_ON : SOUND_SWITCH_OFF, static_cast<uint32_t>(target));
  return postOn(eventId, position, target, keepPosition);
}

// For a caller that owns its object: the id is read through the pointer, no one-shot object is
// substituted, and a successful pass returns the result of the engine's post.
uint32_t SoundPostEventOnObject(uint32_t eventId, const float* position, int32_t category, int32_t* object,
                                int32_t keepPosition) {
  if (!object) return 0;
  if (!categoryOn(category)) return category >= 0 && category < 32 ? 1u << category : 0u;
  if (!keepPosition) placeObject(*object, position);
  return QxWwisePostEvent(eventId, static_cast<uint32_t>(*object));
}

int32_t SoundNextOneShotObject() {
  // Steps first, then wraps. With a limit of 128 a reset is followed by SOUND_ONESHOT_FIRST + 1 up
  // to + 128, then SOUND_ONESHOT_FIRST itself; with 0 the same object is handed out each time.
  const int32_t next = g_sound.oneShot + 1;
  if (next > lastOneShotObject()) {
    g_sound.oneShot = SOUND_ONESHOT_FIRST;
    return SOUND_ONESHOT_FIRST;
  }
  g_sound.oneShot = next;
  return next;
}

// Takes the head of the free list. The returned pointer is both the handle to free later and the
// place where the object id is read. Null means no node is free; nodes resting in the ring count
// as taken. Registering the id with the engine is a separate call.
int32_t* SoundAllocGameObject() {
  const int32_t index = g_sound.freeHead;
  if (index < 0 || index >= SOUND_POOL_NODES) {
    LogPrint(LOG_SOUND, "ERROR: Could not allocating sound game object, pool full");
    return nullptr;
  }
  // The link must be read before the next line overwrites it with the object id.
  g_sound.freeHead = g_sound.nodes[index];
  g_sound.nodes[index] = index + SOUND_POOL_FIRST_ID;
  g_sound.nodeState[index] = NODE_IN_USE;
  return &g_sound.nodes[index];
}

// Puts the node in the ring rather than on the free list, so its id is not reused at once. It
// becomes free when SOUND_FREE_RING further nodes have been freed and its ring place is needed.
void SoundFreeGameObject(int32_t* node) {
  if (!node) return;
  const std::ptrdiff_t index = node - g_sound.nodes;
  // A pointer from outside the pool, or a node not in use, would corrupt the free list.
  if (index < 0 || index >= SOUND_POOL_NODES || g_sound.nodeState[index] != NODE_IN_USE) {
    LogPrint(LOG_SOUND, "ERROR: Freeing a sound game object that is not in use");
    return;
  }
  if (g_sound.ringFull) {
    const int32_t displaced = g_sound.ring[g_sound.ringWrite];
    g_sound.nodes[displaced] = g_sound.freeHead;
    g_sound.nodeState[displaced] = NODE_FREE;
    g_sound.freeHead = displaced;
  }
  g_sound.ring[g_sound.ringWrite] = static_cast<int32_t>(index);
  g_sound.nodeState[index] = NODE_QUARANTINED;
  g_sound.ringWrite = (g_sound.ringWrite + 1) % SOUND_FREE_RING;
  // Until the first lap ends, unwritten ring places hold 0, which would read as node 0; the flag
  // keeps them from being released.
  if (g_sound.ringWrite == 0) g_sound.ringFull = true;
}

void SoundRegisterObject(int32_t id) { QxWwiseRegisterObject(static_cast<uint32_t>(id), ""); }
void SoundUnregisterObject(int32_t id) { QxWwiseUnregisterObject(static_cast<uint32_t>(id)); }

void SoundSetParameter(uint32_t parameter, float value, int32_t object) {
  QxWwiseSetParameter(parameter, value, static_cast<uint32_t>(object));
}

void SoundSetSwitch(uint32_t group, uint32_t state, int32_t object) {
  QxWwiseSetSwitch(group, state, static_cast<uint32_t>(object));
}

void SoundSetState(uint32_t group, uint32_t state) { QxWwiseSetState(group, state); }
uint32_t SoundGetEventId(const char* name) { return QxWwiseGetEventId(name); }

// The three volumes pass -1, which becomes 0xFFFFFFFF in the cast, instead of the id of a
// particular sound object.
void SoundSetMusicVolume(float value) { SoundSetParameter(SOUND_PARAM_MUSIC_VOLUME, value, -1); }
void SoundSetSfxVolume(float value) { SoundSetParameter(SOUND_PARAM_SFX_VOLUME, value, -1); }
void SoundSetDialogVolume(float value) { SoundSetParameter(SOUND_PARAM_DIALOG_VOLUME, value, -1); }
