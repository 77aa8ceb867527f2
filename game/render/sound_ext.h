// The game's binder of the sound extension: its 25-slot table is fetched from the loader's
// extension registry by id on the first call of any slot (include/sound/sound_slots.h). A missing
// extension is reported once ("error loading extension: QxWwise") and every slot then answers its
// missing value without trying again: 0 for QxWwisePostEvent, -1 for QxWwiseGetEventId and
// QxWwiseBeginLoop, 0 for QxWwiseSetFilePackage, 1 for the others.
#pragma once
#include <cstdint>

bool QxWwiseBind();
int32_t QxWwiseInit();
int32_t QxWwiseRender();
int32_t QxWwiseSetBasePath(const char* folder);
int32_t QxWwiseLoadBank(const char* name, int32_t pool, uint32_t* bankId);
int32_t QxWwiseSetLanguage(const char* language);
int32_t QxWwiseRegisterObject(uint32_t object, const char* name);
int32_t QxWwiseUnregisterObject(uint32_t object);
uint32_t QxWwisePostEvent(uint32_t event, uint32_t object);
// position, front, top: three floats each.
int32_t QxWwiseSetListener(const float* position, const float* front, const float* top);
int32_t QxWwiseSetObjectPosition(uint32_t object, float x, float y, float z, float ox, float oy, float oz);
int32_t QxWwiseSetParameter(uint32_t parameter, float value, uint32_t object);
int32_t QxWwiseSetSwitch(uint32_t group, uint32_t state, uint32_t object);
int32_t QxWwiseSetState(uint32_t group, uint32_t state);
int32_t QxWwiseRegisterVorbisCodec();
int32_t QxWwiseRegisterReverb();
uint32_t QxWwiseGetEventId(const char* name);
int32_t QxWwiseBeginLoop();
int32_t QxWwiseSetFilePackage(const char* name);

// Forgets the table and the outcome of the binding (a new run of the module, a test).
void QxWwiseForget();
