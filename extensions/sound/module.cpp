// The stand-in sound engine as an extension module: _QxMain binds the loader calls the engine
// needs from the table it is given, RegisterExt registers the engine's 25 slots under the id the
// game looks the sound extension up by.
#include <cstdio>
#include <cstring>

#include "engine.h"
#include "sound/sound_slots.h"
#include "zyr/zyr_table.h"

namespace {

using RegisterHashFn = int32_t (*)(uint32_t, const char*, const void*, uint32_t, const uint32_t*, zyrExtInitFn,
                                   zyrExtTerminateFn, uint32_t);

constexpr const char* kNames[] = {
    "zyrFileOpen",          "zyrFileRead",         "zyrFileClose",          "zyrSoundGetInt",
    "zyrSoundGetFreeChannel", "zyrSoundChannelPlay", "zyrSoundChannelStop", "zyrSoundChannelSetInt",
    "zyrSoundChannelGetInt", "zyrDebugOutputString", "zyrEdkRegisterHash",
};
constexpr int kNameCount = sizeof kNames / sizeof kNames[0];
zyrFn g_bound[kNameCount];

// The registry's name for reports; look-ups go by SOUND_EXTENSION_ID.
constexpr char kDisplayName[] = "QxWwise";

int32_t startExtension() { return 0; }
void endExtension() { SoundEngineReset(); }

template <typename Fn>
Fn bound(int index) {
  return reinterpret_cast<Fn>(g_bound[index]);
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) const char* _QxMain(zyrFunctionTable* table) {
  static char missing[256];
  if (!table || !table->hashes || !table->unwrapped) return "sound engine: no function table";
  int used = std::snprintf(missing, sizeof missing, "sound engine couldn't bind:");
  bool complete = true;
  for (int n = 0; n < kNameCount; ++n) {
    const uint32_t hash = zyrHashName(kNames[n]);
    g_bound[n] = nullptr;
    for (uint32_t i = 0; i < table->count; ++i)
      if (table->hashes[i] == hash) {
        g_bound[n] = table->unwrapped[i];
        break;
      }
    if (!g_bound[n]) {
      complete = false;
      if (used < static_cast<int>(sizeof missing))
        used += std::snprintf(missing + used, sizeof missing - static_cast<size_t>(used), " %s", kNames[n]);
    }
  }
  if (!complete) return missing;
  // A module loaded again by a later run starts from nothing.
  SoundEngineBind({});
  SoundEngineReset();
  SoundEngineBind({bound<decltype(SoundSystemCalls::fileOpen)>(0), bound<decltype(SoundSystemCalls::fileRead)>(1),
                   bound<decltype(SoundSystemCalls::fileClose)>(2), bound<decltype(SoundSystemCalls::soundGetInt)>(3),
                   bound<decltype(SoundSystemCalls::soundGetFreeChannel)>(4),
                   bound<decltype(SoundSystemCalls::channelPlay)>(5),
                   bound<decltype(SoundSystemCalls::channelStop)>(6),
                   bound<decltype(SoundSystemCalls::channelSetInt)>(7),
                   bound<decltype(SoundSystemCalls::channelGetInt)>(8),
                   bound<decltype(SoundSystemCalls::debugOutput)>(9)});
  return nullptr;
}

__attribute__((visibility("default"))) void RegisterExt() {
  static const uint32_t kFlags[SOUND_SLOT_COUNT] = {};  // every slot under the loader lock
  bound<RegisterHashFn>(10)(SOUND_EXTENSION_ID, kDisplayName, g_soundSlots, sizeof g_soundSlots, kFlags,
                            startExtension, endExtension, 0);
}

}  // extern "C"
