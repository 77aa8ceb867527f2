/*
 * Plays the events of loaded banks on the channels of the bound system calls and exports its
 * functions as a slot table. The calls must be bound first, then the engine started, before banks
 * load or events play; the base path should be set before the banks that lie under it. Loading a
 * bank fills the event and WAV maps, and posting an event looks it up, takes a free channel and
 * records a playing instance. Each instance is matched to its channel through a table of owners,
 * so a channel reused by a newer sound is not stopped or changed on behalf of an older one.
 * Everything lives in one global state that a reset clears.
 */
#include "engine.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "sound/sound_slots.h"
#include "zyr/zyr_table.h"

namespace {

constexpr int32_t kChannelRate = 1;
constexpr int32_t kChannelVolume = 3;
constexpr int32_t kChannelPlaying = 4;
constexpr int32_t kSoundChannelCount = 3;
constexpr char kLogPrefix[] = "Sound engine: ";

// Empty until SoundEngineBind. It is kept apart from g_engine so that a reset does not lose the
// bindings.
SoundSystemCalls g_calls{};
SoundEngineState g_engine;

void log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void log(const char* format, ...) {
  if (!g_calls.debugOutput) return;
  char text[512];
  const int prefix = std::snprintf(text, sizeof text, "%s", kLogPrefix);
  va_list args;
  va_start(args, format);
  // The prefix takes 14 of the 512 bytes; a longer message is cut and still terminated.
  std::vsnprintf(text + prefix, sizeof text - static_cast<size_t>(prefix), format, args);
  va_end(args);
  g_calls.debugOutput(text);
}

void clearState() {
  g_engine = SoundEngineState{};
  // Full volume has to be set explicitly, since zeroed bus volumes would make every sound silent.
  g_engine.busVolume = {1.0f, 1.0f, 1.0f};
  // Ids start at 1 because 0 marks a channel without an owner and a failed post.
  g_engine.nextPlayingId = 1;
}

const bool g_cleared = (clearState(), true);

// Maps the bus volume from 0..1 to the channel's 0..256: 0.5 becomes 128 and 0.3 becomes 77 after
// rounding.
int32_t volumeOf(SoundBus bus) { return static_cast<int32_t>(std::lround(g_engine.busVolume[bus] * 256.0f)); }

// Both tests are needed. The owner differs once a newer sound of this engine took the channel, and
// the playing flag drops when the sound has ended.
bool stillOurs(const SoundInstance& instance) {
  return g_engine.channelOwner[static_cast<size_t>(instance.channel)] == instance.playingId &&
         g_calls.channelGetInt(instance.channel, kChannelPlaying) == 1;
}

// Forgets the sounds whose channel has ended or gone to a newer sound.
void reapInstances() {
  std::erase_if(g_engine.instances, [](const SoundInstance& i) { return !stillOurs(i); });
}

// Reads a whole file of the data folder; false with a log line when it cannot be read or is larger
// than limit.
bool readFile(const std::string& path, size_t limit, std::vector<uint8_t>* out, const char* what) {
  const zyrFile file = g_calls.fileOpen(path.c_str(), "rb");
  if (!file) {
    log("%s '%s' cannot be opened", what, path.c_str());
    return false;
  }
  out->clear();
  uint8_t chunk[4096];
  for (;;) {
    const uint32_t got = g_calls.fileRead(chunk, 1, sizeof chunk, file);
    if (got == 0) break;
    // Checked before the chunk is added, so the buffer does not grow past the limit; a file of
    // exactly the limit is accepted.
    if (out->size() + got > limit) {
      g_calls.fileClose(file);
      log("%s '%s' is larger than %zu bytes; refused", what, path.c_str(), limit);
      return false;
    }
    out->insert(out->end(), chunk, chunk + got);
  }
  g_calls.fileClose(file);
  return true;
}

// The bank folder and a name inside it, or false with a log line.
bool folderPath(const std::string& name, const char* what, std::string* path) {
  std::string why;
  if (!SoundDataPathOk(name, &why)) {
    log("%s name '%s' %s; refused", what, name.c_str(), why.c_str());
    return false;
  }
  *path = g_engine.basePath + name;
  // Folder and name can each be within the limit while the joined path is not.
  if (path->size() > SOUND_PATH_MAX) {
    log("%s path '%s' is longer than %zu characters; refused", what, path->c_str(), SOUND_PATH_MAX);
    return false;
  }
  return true;
}

// Loads (or finds) the WAVs of a bank; nothing is kept unless every one of them reads.
bool loadWavs(const std::string& bankName, const SoundBankText& bank,
              std::map<std::string, std::unique_ptr<SoundWav>>* loaded) {
  std::vector<uint8_t> bytes;
  for (const SoundBankEntry& entry : bank.entries) {
    if (entry.stop) continue;
    std::string path;
    if (!folderPath(entry.wav, "WAV", &path)) return false;
    // WAVs are shared by full path: one already held from an earlier bank, or read for an earlier
    // line of this one, is not read again.
    if (g_engine.wavs.count(path) || loaded->count(path)) continue;
    if (!readFile(path, SOUND_WAV_MAX_BYTES, &bytes, "WAV")) {
      log("bank '%s' refused: line %d names a WAV that cannot be read", bankName.c_str(), entry.line);
      return false;
    }
    auto wav = std::make_unique<SoundWav>();
    std::string error;
    if (!SoundWavRead(bytes.data(), bytes.size(), wav.get(), &error)) {
      log("WAV '%s' refused: %s", path.c_str(), error.c_str());
      log("bank '%s' refused: line %d names a WAV that does not play", bankName.c_str(), entry.line);
      return false;
    }
    (*loaded)[path] = std::move(wav);
  }
  return true;
}

// Leaves the instance in the list, because callers run this while iterating over it. With the
// owner set to 0 the instance no longer counts as ours, and the next reap would drop it.
void stopInstance(const SoundInstance& instance) {
  if (!stillOurs(instance)) return;
  g_calls.channelStop(instance.channel);
  g_engine.channelOwner[static_cast<size_t>(instance.channel)] = 0;
}

uint32_t takePlayingId() {
  const uint32_t id = g_engine.nextPlayingId++;
  // After 0xFFFFFFFF the counter wraps to 0, which is skipped.
  if (g_engine.nextPlayingId == 0) g_engine.nextPlayingId = 1;
  return id;
}

// Fills the table positions that have no function, answering 1 as the other slots do on failure.
int32_t unusedSlot() { return 1; }

}  // namespace

void SoundEngineBind(const SoundSystemCalls& calls) { g_calls = calls; }

void SoundEngineReset() {
  (void)g_cleared;
  // Sounds must stop before the state is cleared, because clearing drops the owner records that
  // stopInstance checks as well as the WAV samples. Before binding there is no channelStop and
  // nothing to stop.
  if (g_calls.channelStop)
    for (const SoundInstance& instance : g_engine.instances) stopInstance(instance);
  clearState();
}

const SoundEngineState& SoundEngineView() { return g_engine; }

// Starting twice is harmless. Without sound channels it returns 1 and stays stopped, so a later
// call can try again.
int32_t SoundEngineInit() {
  if (g_engine.initialised) return 0;
  if (g_calls.soundGetInt(kSoundChannelCount) <= 0) {
    log("the loader's sound device is not running; the engine cannot start");
    return 1;
  }
  g_engine.initialised = true;
  return 0;
}

int32_t SoundEngineRender() {
  ++g_engine.renders;
  // Drops finished sounds on each render, so the list does not wait for the next post to shrink.
  if (g_engine.initialised) reapInstances();
  return 0;
}

int32_t SoundEngineSetBasePath(const char* folder) {
  std::string base = folder ? folder : "";
  if (!base.empty()) {
    std::string why;
    if (!SoundDataPathOk(base, &why)) {
      log("bank folder '%s' %s; refused", base.c_str(), why.c_str());
      return 1;
    }
    // The stored folder is either empty or ends in '/', so names can simply be appended to it. A
    // refused folder leaves the old one in place.
    if (base.back() != '/') base += '/';
  }
  g_engine.basePath = base;
  return 0;
}

// Loads a bank as a whole or not at all. All checks and file reads finish before the shared maps
// change, and the bank id is recorded last, so a failed load can be repeated.
int32_t SoundEngineLoadBank(const char* name, int32_t pool, uint32_t* bankId) {
  if (!name) return 1;
  if (!g_engine.initialised) {
    log("bank '%s' asked for before the engine started", name);
    return 1;
  }
  std::string path;
  if (!folderPath(name, "bank", &path)) return 1;
  const uint32_t id = SoundNameId(name);
  // A bank already loaded counts as success and is not read again. The id is the name's hash, so
  // case does not matter.
  if (g_engine.banks.count(id)) {
    if (bankId) *bankId = id;
    return 0;
  }
  std::vector<uint8_t> bytes;
  if (!readFile(path, SOUND_BANK_MAX_BYTES, &bytes, "bank")) return 1;
  SoundBankText bank;
  std::string error;
  if (!SoundBankParse(reinterpret_cast<const char*>(bytes.data()), bytes.size(), &bank, &error)) {
    log("bank '%s' refused: %s", name, error.c_str());
    return 1;
  }
  for (const SoundBankEntry& entry : bank.entries)
    if (g_engine.events.count(entry.id)) {
      log("bank '%s' refused: line %d: event '%s' is defined by an earlier bank", name, entry.line,
          entry.key.c_str());
      return 1;
    }
  std::map<std::string, std::unique_ptr<SoundWav>> loaded;
  if (!loadWavs(name, bank, &loaded)) return 1;
  for (auto& [wavPath, wav] : loaded) g_engine.wavs[wavPath] = std::move(wav);
  for (const SoundBankEntry& entry : bank.entries) {
    SoundEvent event{entry.id, entry.key, entry.stop, entry.target, nullptr, entry.loop, entry.bus, false};
    // This path is the one loadWavs stored the WAV under. The event only borrows the pointer; the
    // map owns the samples, so a WAV must not be removed while an event refers to it.
    if (!entry.stop) event.wav = g_engine.wavs[g_engine.basePath + entry.wav].get();
    g_engine.events[entry.id] = std::move(event);
  }
  g_engine.banks.insert(id);
  if (bankId) *bankId = id;
  return 0;
}

int32_t SoundEngineSetLanguage(const char* language) {
  g_engine.language = language ? language : "";
  return 0;
}

// Posting does not check this set, so an unregistered object can still play events.
int32_t SoundEngineRegisterObject(uint32_t object, const char*) {
  g_engine.objects.insert(object);
  return 0;
}

// Only the registration goes; sounds already playing on the object continue.
int32_t SoundEngineUnregisterObject(uint32_t object) {
  g_engine.objects.erase(object);
  return 0;
}

// Returns a playing id even when nothing sounds: for an unknown event, a stop event, a full voice
// limit or no free channel. Zero means the engine is not started or the channel refused to play.
uint32_t SoundEnginePostEvent(uint32_t eventId, uint32_t object) {
  if (!g_engine.initialised) return 0;
  const auto found = g_engine.events.find(eventId);
  if (found == g_engine.events.end()) {
    // insert reports whether the id is new, so each unknown event is logged once until a reset.
    if (g_engine.unknownReported.insert(eventId).second)
      log("event 0x%08X is in no loaded bank; it plays nothing", eventId);
    return takePlayingId();
  }
  SoundEvent& event = found->second;
  // Ended sounds must go first, or they would count against the voice limit below.
  reapInstances();
  if (event.stop) {
    std::erase_if(g_engine.instances, [&](const SoundInstance& i) {
      // Only sounds of the target event on the same object stop; the same event on another object
      // plays on.
      if (i.event != event.target || i.object != object) return false;
      stopInstance(i);
      return true;
    });
    return takePlayingId();
  }
  const auto voices = std::count_if(g_engine.instances.begin(), g_engine.instances.end(),
                                    [&](const SoundInstance& i) { return i.event == eventId; });
  // The limit counts the event's sounds over all objects together.
  if (voices >= SOUND_EVENT_VOICES) return takePlayingId();
  const int32_t channel = g_calls.soundGetFreeChannel();
  // The range is checked here because the channel number later indexes channelOwner.
  if (channel < 0 || channel >= SOUND_CHANNEL_LIMIT) {
    if (!event.noChannelReported) log("no free sound channel for event '%s'", event.key.c_str());
    event.noChannelReported = true;
    return takePlayingId();
  }
  // The pointer is set for every play event when its bank loads, and stop events have returned
  // above.
  const SoundWav& wav = *event.wav;
  // Rate and volume are set before the start, so the first samples already play with them.
  g_calls.channelSetInt(channel, kChannelRate, wav.rate);
  g_calls.channelSetInt(channel, kChannelVolume, volumeOf(event.bus));
  if (g_calls.channelPlay(channel, wav.samples.data(), static_cast<uint32_t>(wav.samples.size()),
                          event.loop ? 0 : 1, 0) != 0) {
    log("event '%s' could not start on channel %d", event.key.c_str(), channel);
    return 0;
  }
  const uint32_t playingId = takePlayingId();
  // Overwriting the owner is what disowns any older instance still listed for this channel.
  g_engine.channelOwner[static_cast<size_t>(channel)] = playingId;
  g_engine.instances.push_back({playingId, eventId, object, channel, event.bus});
  return playingId;
}

// Positions are only stored, here and for objects; neither volume nor channel choice depends on
// them.
int32_t SoundEngineSetListener(uint32_t px, uint32_t py, uint32_t pz, uint32_t fx, uint32_t fy, uint32_t fz,
                               uint32_t tx, uint32_t ty, uint32_t tz) {
  const uint32_t bits[9] = {px, py, pz, fx, fy, fz, tx, ty, tz};
  for (int i = 0; i < 9; ++i) g_engine.listener[static_cast<size_t>(i)] = SoundBitsFloat(bits[i]);
  return 0;
}

int32_t SoundEngineSetObjectPosition(uint32_t object, uint32_t x, uint32_t y, uint32_t z, uint32_t ox, uint32_t oy,
                                     uint32_t oz) {
  g_engine.positions[object] = {SoundBitsFloat(x),  SoundBitsFloat(y),  SoundBitsFloat(z),
                                SoundBitsFloat(ox), SoundBitsFloat(oy), SoundBitsFloat(oz)};
  return 0;
}

int32_t SoundEngineSetParameter(uint32_t parameter, uint32_t valueBits, uint32_t object) {
  const float value = SoundBitsFloat(valueBits);
  if (!std::isfinite(value)) {
    log("parameter 0x%08X: the value is not a finite number; ignored", parameter);
    return 1;
  }
  // The value is stored as given, while the bus gets the clamped one: 1.5 is kept as 1.5 but sets
  // the bus to 1.0.
  g_engine.parameters[{parameter, object}] = value;
  int bus = -1;
  if (parameter == SOUND_PARAM_MUSIC_VOLUME) bus = SOUND_BUS_MUSIC;
  else if (parameter == SOUND_PARAM_SFX_VOLUME) bus = SOUND_BUS_SFX;
  else if (parameter == SOUND_PARAM_DIALOG_VOLUME) bus = SOUND_BUS_DIALOG;
  // A volume parameter set on a single object is recorded without touching the bus.
  if (bus < 0 || object != SOUND_GLOBAL_OBJECT) return 0;
  const float clamped = value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value);
  g_engine.busVolume[static_cast<size_t>(bus)] = clamped;
  // Before the start the bus volume is just kept; later sounds pick it up when they are posted.
  if (!g_engine.initialised) return 0;
  // Reaping first keeps the new volume off channels that no longer belong to a listed sound.
  reapInstances();
  for (const SoundInstance& instance : g_engine.instances)
    if (instance.bus == bus) g_calls.channelSetInt(instance.channel, kChannelVolume, volumeOf(instance.bus));
  return 0;
}

// Switches are kept per group and object, states per group alone; neither affects which sound an
// event plays.
int32_t SoundEngineSetSwitch(uint32_t group, uint32_t state, uint32_t object) {
  g_engine.switches[{group, object}] = state;
  return 0;
}

int32_t SoundEngineSetState(uint32_t group, uint32_t state) {
  g_engine.states[group] = state;
  return 0;
}

// Nothing to register: the stand-in decodes PCM itself and has no effects.
int32_t SoundEngineRegisterVorbisCodec() { return 0; }
int32_t SoundEngineRegisterReverb() { return 0; }

// Uses the same hash as the bank reader, so the id matches a bank's named key whether or not that
// bank is loaded yet.
uint32_t SoundEngineGetEventId(const char* name) { return name ? SoundNameId(name) : SOUND_INVALID_ID; }

int32_t SoundEngineBeginLoop() {
  g_engine.loopBegun = true;
  return 0;
}

// Packages are not read: the banks are loose files of the bank folder.
int32_t SoundEngineSetFilePackage(const char* name) {
  g_engine.package = name ? name : "";
  return 0;
}

#define SLOT(f) reinterpret_cast<zyrFn>(f)
// Callers find functions by position, so entries must keep their order and gaps need unusedSlot.
// The cast hides each signature: changing a function's parameters gives no compile error here, and
// neither does a missing last entry, which becomes null.
const zyrFn g_soundSlots[SOUND_SLOT_COUNT] = {
    SLOT(SoundEngineInit),           SLOT(SoundEngineRender),       SLOT(SoundEngineSetBasePath),
    SLOT(unusedSlot),                SLOT(SoundEngineLoadBank),     SLOT(unusedSlot),
    SLOT(SoundEngineSetLanguage),    SLOT(SoundEngineRegisterObject), SLOT(SoundEngineUnregisterObject),
    SLOT(unusedSlot),                SLOT(unusedSlot),              SLOT(SoundEnginePostEvent),
    SLOT(SoundEngineSetListener),    SLOT(SoundEngineSetObjectPosition), SLOT(unusedSlot),
    SLOT(SoundEngineSetParameter),   SLOT(SoundEngineSetSwitch),    SLOT(unusedSlot),
    SLOT(SoundEngineSetState),       SLOT(unusedSlot),              SLOT(SoundEngineRegisterVorbisCodec),
    SLOT(SoundEngineRegisterReverb), SLOT(SoundEngineGetEventId),   SLOT(SoundEngineBeginLoop),
    SLOT(SoundEngineSetFilePackage),
};
#undef SLOT
