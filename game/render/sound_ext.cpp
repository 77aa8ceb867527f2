/*
 * Forwards sound calls to an extension through a shared table of function pointers. A wrapper asks
 * slot() for its entry; slot() runs QxCrtExtLoad on the one binder, then casts the entry to the
 * type the wrapper names. A null entry becomes a fixed fallback value in place of a call, so
 * callers need not test for the extension first. QxWwiseBind runs the same load without calling an
 * entry, and QxWwiseForget passes the binder to QxCrtExtForget.
 */
#include "render/sound_ext.h"

#include "qxcrt/extensions.h"
#include "sound/sound_slots.h"

namespace {

zyrFn g_table[SOUND_SLOT_COUNT];
constinit QxCrtExtBinder g_binder{"QxWwise", SOUND_EXTENSION_ID, SOUND_SLOT_COUNT, g_table, false, false, false};

// The slot's function, or null when the extension is missing (or left the slot empty).
template <typename Fn>
Fn slot(int index) {
  // The load must come before the table read, and a failed load returns without touching g_table.
  // The cast checks nothing, so Fn and the index have to name the same slot.
  if (!QxCrtExtLoad(&g_binder)) return nullptr;
  return reinterpret_cast<Fn>(g_table[index]);
}

}  // namespace

bool QxWwiseBind() { return QxCrtExtLoad(&g_binder); }
void QxWwiseForget() { QxCrtExtForget(&g_binder); }

int32_t QxWwiseInit() {
  auto fn = slot<QxWwiseInitFn>(SOUND_SLOT_INIT);
  return fn ? fn() : 1;
}

int32_t QxWwiseRender() {
  auto fn = slot<QxWwiseRenderFn>(SOUND_SLOT_RENDER);
  return fn ? fn() : 1;
}

int32_t QxWwiseSetBasePath(const char* folder) {
  auto fn = slot<QxWwiseSetBasePathFn>(SOUND_SLOT_SET_BASE_PATH);
  return fn ? fn(folder) : 1;
}

int32_t QxWwiseLoadBank(const char* name, int32_t pool, uint32_t* bankId) {
  auto fn = slot<QxWwiseLoadBankFn>(SOUND_SLOT_LOAD_BANK);
  // Without a function, bankId is left unwritten, so a caller must look at the result before using
  // it.
  return fn ? fn(name, pool, bankId) : 1;
}

int32_t QxWwiseSetLanguage(const char* language) {
  auto fn = slot<QxWwiseSetLanguageFn>(SOUND_SLOT_SET_LANGUAGE);
  return fn ? fn(language) : 1;
}

int32_t QxWwiseRegisterObject(uint32_t object, const char* name) {
  auto fn = slot<QxWwiseRegisterObjectFn>(SOUND_SLOT_REGISTER_OBJECT);
  return fn ? fn(object, name) : 1;
}

int32_t QxWwiseUnregisterObject(uint32_t object) {
  auto fn = slot<QxWwiseUnregisterObjectFn>(SOUND_SLOT_UNREGISTER_OBJECT);
  return fn ? fn(object) : 1;
}

uint32_t QxWwisePostEvent(uint32_t event, uint32_t object) {
  auto fn = slot<QxWwisePostEventFn>(SOUND_SLOT_POST_EVENT);
  return fn ? fn(event, object) : 0;
}

int32_t QxWwiseSetListener(const float* position, const float* front, const float* top) {
  auto fn = slot<QxWwiseSetListenerFn>(SOUND_SLOT_SET_LISTENER);
  // Returning here leaves the three arrays unread when there is no function.
  if (!fn) return 1;
  return fn(SoundFloatBits(position[0]), SoundFloatBits(position[1]), SoundFloatBits(position[2]),
            SoundFloatBits(front[0]), SoundFloatBits(front[1]), SoundFloatBits(front[2]), SoundFloatBits(top[0]),
            SoundFloatBits(top[1]), SoundFloatBits(top[2]));
}

int32_t QxWwiseSetObjectPosition(uint32_t object, float x, float y, float z, float ox, float oy, float oz) {
  auto fn = slot<QxWwiseSetObjectPositionFn>(SOUND_SLOT_SET_OBJECT_POSITION);
  if (!fn) return 1;
  return fn(object, SoundFloatBits(x), SoundFloatBits(y), SoundFloatBits(z), SoundFloatBits(ox), SoundFloatBits(oy),
            SoundFloatBits(oz));
}

int32_t QxWwiseSetParameter(uint32_t parameter, float value, uint32_t object) {
  auto fn = slot<QxWwiseSetParameterFn>(SOUND_SLOT_SET_PARAMETER);
  return fn ? fn(parameter, SoundFloatBits(value), object) : 1;
}

int32_t QxWwiseSetSwitch(uint32_t group, uint32_t state, uint32_t object) {
  auto fn = slot<QxWwiseSetSwitchFn>(SOUND_SLOT_SET_SWITCH);
  return fn ? fn(group, state, object) : 1;
}

int32_t QxWwiseSetState(uint32_t group, uint32_t state) {
  auto fn = slot<QxWwiseSetStateFn>(SOUND_SLOT_SET_STATE);
  return fn ? fn(group, state) : 1;
}

int32_t QxWwiseRegisterVorbisCodec() {
  auto fn = slot<QxWwiseRegisterVorbisCodecFn>(SOUND_SLOT_REGISTER_VORBIS_CODEC);
  return fn ? fn() : 1;
}

int32_t QxWwiseRegisterReverb() {
  auto fn = slot<QxWwiseRegisterReverbFn>(SOUND_SLOT_REGISTER_REVERB);
  return fn ? fn() : 1;
}

uint32_t QxWwiseGetEventId(const char* name) {
  auto fn = slot<QxWwiseGetEventIdFn>(SOUND_SLOT_GET_EVENT_ID);
  // The fallback is not the 1 of the status calls, which a caller could take for an event id.
  return fn ? fn(name) : SOUND_INVALID_ID;
}

int32_t QxWwiseBeginLoop() {
  auto fn = slot<QxWwiseBeginLoopFn>(SOUND_SLOT_BEGIN_LOOP);
  return fn ? fn() : -1;
}

int32_t QxWwiseSetFilePackage(const char* name) {
  auto fn = slot<QxWwiseSetFilePackageFn>(SOUND_SLOT_SET_FILE_PACKAGE);
  // The fallback is 0 here, so testing the result for 1 does not detect a missing extension.
  return fn ? fn(name) : 0;
}
