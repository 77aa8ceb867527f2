// The sound device: entries, the output and its mixer thread, the silent advance, the master
// volume and the application pause.
#include "sound.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "app_stack.h"
#include "callbacks.h"
#include "config.h"
#include "device.h"
#include "entries.h"
#include "errors.h"
#include "loader.h"
#include "subsystems.h"
#include "table.h"
#include "thread_core.h"
#include "timers.h"

namespace {

// Application calls arrive at the entries, which check their arguments and mostly turn them into
// commands for the mixer. The commands take effect later, on whichever side is mixing: the mixer
// thread while an output runs, or soundUpdate, called from the yield, while none does. Both sides
// hold mixLock, so the mixer is advanced by one thread at a time. outputStart and outputStop hand
// the work from one side to the other, driven by plays, the master volume and the application
// pause. soundStart has to run before the entries do anything useful, and soundStop ends the
// thread before it frees the mixer.
constexpr int kGlobalsId = 12;
constexpr int kSilentChunk = 128;      // frames rendered at a time by the silent advance
// Shorter gaps are left to add up, so frequent yields do not render a few frames each.
constexpr int kSilentMinMs = 20;
// A longer gap is cut to this and the rest is dropped, not made up later: at 22,050 Hz one advance
// renders at most 2,205 frames.
constexpr int kSilentMaxMs = 100;
constexpr int kThreadPeriodMs = 10;
constexpr int kMixChunk = 4096;        // frames the mixer thread renders at a time

// Cleared at the subsystem's first start and at its stop.
struct SoundGlobals {
  Mixer* mixer;
  SoundOutput* output;       // null: no device
  bool outputRunning;
  bool pauseMark;            // the output was stopped by an application pause
  // The moment up to which the silent advance has accounted for time, on the clock of timerNowMs.
  int64_t lastAdvanceMs;
  // Counted on the same scale as output->position(), so both must go back to zero together when
  // the output starts.
  int64_t framesWritten;
  bool logChannels;          // "SoundLogChannels": each channel started is reported
};
SoundGlobals g_sound;

// What outlives a stop: the mixing lock, the thread and the test seams.
struct SoundRuntime {
  std::recursive_mutex mixLock;  // one mixing side at a time: the thread or the silent advance
  // Held through a whole start or stop of the output; both take mixLock inside it, so keep that
  // order.
  std::mutex outputLock;
  std::thread thread;
  std::atomic<bool> quit{false};
  // Set by soundStop so that a sender waiting for room in the queue gives up.
  std::atomic<bool> stopping{false};
  SoundOutputFactory factory = nullptr;
  // Kept here as well as in the mixer, so that a function set while the subsystem is stopped
  // reaches the next mixer.
  MixerExtraFn extra = nullptr;
  void* extraUser = nullptr;
};
SoundRuntime& runtime() {
  // Never destroyed: a thread still running when the process exits must not end it with a
  // joinable std::thread's destructor.
  static SoundRuntime& r = *new SoundRuntime();
  return r;
}

int g_workerMark;  // the mark a generator callback's thread carries
// Set while this thread mixes: a callback it runs cannot wait for the mixer to drain the ring.
thread_local bool t_mixing = false;
// A PCM track wants the output; the next yield starts it on an application thread.
std::atomic<bool> g_outputRequested{false};

// The destructor writes false rather than the earlier value, so scopes must not nest on a thread.
// soundUpdate keeps to this by returning early when t_mixing is set.
struct MixingScope {
  MixingScope() { t_mixing = true; }
  ~MixingScope() { t_mixing = false; }
};

// The mixer's way to run an application callback. The thread decides the path: one with a thread
// record goes through callAppFunction, the mixer thread calls the function directly. There a
// generator sees the address of g_workerMark as its record, taken away right after the call so
// that the other callbacks run without it.
int32_t callFromMixer(zyrCallback fn, void* data, void* user, bool generator) {
  if (threadRecordCurrent()) {
    // The silent advance runs on an application thread: application code runs as it always does.
    return static_cast<int32_t>(callAppFunction(reinterpret_cast<const void*>(fn), reinterpret_cast<intptr_t>(data),
                                                reinterpret_cast<intptr_t>(user), 0, 0, 0));
  }
  if (generator) stackSwitchSetThreadRecord(&g_workerMark);
  const int32_t result = fn(data, user);
  if (generator) stackSwitchSetThreadRecord(nullptr);
  return result;
}

void reportToDebug(const char* text) { zyrDebugOutputString(text); }

// The entries use g_sound.mixer without a null test of their own once this has returned true.
bool started() { return subsystemIsStarted(SUBSYS_SOUND) && g_sound.mixer; }

// Raises the error itself, so a caller only has to return its failure value. The check must come
// before the number is used as an array index or a shift count.
bool channelOk(int32_t channel) {
  if (channel >= 0 && channel < MIXER_CHANNELS) return true;
  errorRaise(ZYR_DEV_SOUND, ZYR_ERR_PARAM, ZYR_PRI_MISUSE, "Invalid channel: %d (num channels=%d)", channel,
             MIXER_CHANNELS);
  return false;
}

// ---- the mixer thread ---------------------------------------------------------------------------------

void mixerThreadMain() {
  SoundRuntime& rt = runtime();
  // Room for two samples a frame, 16 KiB in all, kept off the thread's stack. One static copy is
  // enough because outputStart creates a thread only when none is joinable.
  static int16_t buffer[kMixChunk * 2];
  while (!rt.quit.load()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(kThreadPeriodMs));
    SoundOutput* output = g_sound.output;
    // Nothing is written while the application is not running. quit is tested again because it may
    // have been set during the sleep.
    if (!output || !g_appRunning || rt.quit.load()) continue;
    // Held for the whole refill, so the output cannot be restarted between reading its position
    // and writing to it.
    std::lock_guard<std::recursive_mutex> hold(rt.mixLock);
    const int64_t position = output->position();
    // With position 10,000 and 13,000 frames written, 3,000 are still unheard and 5,292 + 10,000 -
    // 13,000 = 2,292 have to be added.
    int64_t toWrite = SOUND_WRITE_AHEAD + position - g_sound.framesWritten;
    // The count is more than the write-ahead beyond the position, so the two no longer match.
    // Taking the position as the new count makes the next pass refill from there: at position 0
    // with 6,000 written the result is -708, and the next pass writes 5,292.
    if (toWrite < 0) {
      g_sound.framesWritten = position;
      continue;
    }
    MixingScope mixing;
    while (toWrite > 0) {
      // The first refill after a start, 5,292 frames at position 0, is done as 4,096 and then
      // 1,196.
      const int frames = toWrite > kMixChunk ? kMixChunk : static_cast<int>(toWrite);
      mixerMix(*g_sound.mixer, buffer, frames);
      output->write(buffer, frames);
      g_sound.framesWritten += frames;
      toWrite -= frames;
    }
  }
}

// Does nothing when there is no output or it already runs, so callers need not check. Without an
// output, outputRunning stays false and the silent advance remains in charge.
void outputStart() {
  SoundRuntime& rt = runtime();
  std::lock_guard<std::mutex> hold(rt.outputLock);
  if (!g_sound.output || g_sound.outputRunning) return;
  if (!rt.thread.joinable()) {
    // outputStop leaves quit set; a new thread would end at once if it were not cleared before the
    // thread is created.
    rt.quit.store(false);
    rt.thread = std::thread(mixerThreadMain);
  }
  {
    std::lock_guard<std::recursive_mutex> mix(rt.mixLock);
    // Stopping first drops anything still queued. The restart and the zeroed count share one hold
    // of mixLock, so the thread cannot set a new position against an old count.
    g_sound.output->stop();
    g_sound.output->start();
    g_sound.framesWritten = 0;
  }
  g_sound.outputRunning = true;
}

// Ends the thread first and then stops the output, so no write can follow the stop. It also works
// without a thread or an output, when it merely marks the output as stopped and resets the silent
// clock.
void outputStop() {
  SoundRuntime& rt = runtime();
  std::lock_guard<std::mutex> hold(rt.outputLock);
  if (rt.thread.joinable()) {
    // The thread may be inside an application callback that wants the loader lock.
    rt.quit.store(true);
    const int depth = loaderLockReleaseAll();
    rt.thread.join();
    loaderLockRestore(depth);
  }
  if (g_sound.output) {
    std::lock_guard<std::recursive_mutex> mix(rt.mixLock);
    g_sound.output->stop();
  }
  g_sound.outputRunning = false;
  // The silent advance takes over from this moment; without the reset it would count the time the
  // output was running as elapsed.
  g_sound.lastAdvanceMs = timerNowMs();
}

// ---- sending commands -----------------------------------------------------------------------------------

void senderWait(void*) {
  // The wait may be long (the output stalls); a quit requested meanwhile is delivered here as at a
  // yield, so the application can still answer it while its command waits for room.
  if (zyrDeviceCheckQuitRequest()) callbacksDeliverQueued();
  // The lock is let go in full because a callback on the mixing side may need it before the queue
  // can move. With no output running it is soundUpdate that empties the queue, and as that acts
  // only after 20 ms, several rounds of 1 ms may pass first.
  const int depth = loaderLockReleaseAll();
  soundUpdate(timerNowMs());
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
  loaderLockRestore(depth);
}

bool senderAbandon(void*) {
  // A callback of the mixing thread itself would wait for ever: its command is dropped, reported.
  if (runtime().stopping.load() || !g_sound.mixer) return true;
  if (t_mixing) zyrDebugOutputString("Sound command queue full inside a mixer callback; command dropped\n");
  return t_mixing;
}

// Needs a live mixer, which callers check first. It may wait while the queue is full, and
// senderAbandon decides when to give up.
void send(uint32_t command, int32_t channel, const uint32_t* args = nullptr, int count = 0) {
  mixerSend(*g_sound.mixer, command, channel, args, count, senderWait, senderAbandon, nullptr);
}

// Two words carry the function and two the user pointer. A null function is how
// zyrSoundChannelUnRegister removes a callback.
void sendCallback(uint32_t command, int32_t channel, zyrCallback fn, void* user) {
  uint32_t words[4];
  mixerPutPointer(words, reinterpret_cast<const void*>(fn));
  mixerPutPointer(words + 2, user);
  send(command, channel, words, 4);
}

void setMasterVolume(int32_t value) {
  if (value > 256) value = 256;
  if (value < 0) value = 0;
  const int32_t before = g_sound.mixer->masterVolume.load();
  // An unchanged volume must not stop or restart the output.
  if (value == before) return;
  g_sound.mixer->masterVolume.store(value);
  // At volume 0 the output is stopped altogether; sounds go on through the silent advance, so they
  // still end and report it. Leaving 0 starts the output again.
  if (value == 0) {
    g_sound.lastAdvanceMs = timerNowMs();
    outputStop();
  } else if (before == 0) {
    outputStart();
  }
  // Sent after the new value is stored, so whoever handles the command reads the new volume.
  send(MIXER_RETAKE_VOLUMES, 0);
}

void yieldService() {
  // The exchange uses up the request even when the output may not start now. Nothing is lost by
  // that: soundOnResume and setMasterVolume start the output themselves once the pause or the zero
  // volume ends.
  if (g_outputRequested.exchange(false) && g_sound.mixer && !g_sound.outputRunning && !g_sound.pauseMark &&
      g_sound.mixer->masterVolume.load() != 0)
    outputStart();
  soundUpdate(timerNowMs());
}

}  // namespace

// ---- loader side ------------------------------------------------------------------------------------------

void soundSetOutputFactory(SoundOutputFactory factory) { runtime().factory = factory; }

SoundOutput* soundAlsaOutput();  // sound_alsa.cpp

Mixer* soundMixer() { return g_sound.mixer; }
bool soundOutputRunning() { return g_sound.outputRunning; }

// Returns 0 on success and 1 when no mixer could be created. The output is left stopped, so the
// device is silent until a play or a request needs it.
int soundStart() {
  zeroGlobalsOnce(kGlobalsId, &g_sound, sizeof g_sound);
  SoundRuntime& rt = runtime();
  // The runtime outlives a stop, so the flags left by an earlier soundStop have to be cleared
  // here.
  rt.stopping.store(false);
  rt.quit.store(false);
  SoundOutput* output = rt.factory ? rt.factory() : soundAlsaOutput();
  // With no output the mixer is built for mono at 22,050 Hz and is only ever advanced silently.
  const int32_t rate = output ? output->rate() : SOUND_RATE_NO_DEVICE;
  const bool stereo = output ? output->stereo() : false;
  Mixer* mixer = mixerCreate(rate, stereo, mixerFadeStepsFor(configGetIntDefault("SoundFadingDuration", -1)));
  if (!mixer) {
    delete output;
    return 1;
  }
  // The hooks are filled in before the mixer is published in g_sound, where other functions can
  // find it.
  mixer->call = callFromMixer;
  mixer->extra = rt.extra;
  mixer->extraUser = rt.extraUser;
  mixer->report = reportToDebug;
  g_sound.output = output;
  g_sound.mixer = mixer;
  // Brings a fresh output to the stopped state and starts the silent clock at the present time.
  outputStop();
  mixer->defaultRate = MIXER_START_RATE;
  mixer->masterVolume.store(configGetIntDefault("SoundVolDefault", 256));
  g_sound.logChannels = configGetBool("SoundLogChannels", false);
  // The setting may hold any number: 400 becomes 256 and -5 becomes 0.
  if (mixer->masterVolume.load() > 256) mixer->masterVolume.store(256);
  if (mixer->masterVolume.load() < 0) mixer->masterVolume.store(0);
  deviceSetYieldService(DEVICE_SERVICE_SOUND, yieldService);
  soundRecordRegister();
  return 0;
}

void soundStop() {
  SoundRuntime& rt = runtime();
  // The order matters: waiting senders are told to give up, recording and the yield service are
  // ended so that nothing advances the mixer or restarts the output, and the thread is joined
  // before the objects it uses are deleted.
  rt.stopping.store(true);
  soundRecordStop();
  deviceSetYieldService(DEVICE_SERVICE_SOUND, nullptr);
  outputStop();
  {
    std::lock_guard<std::recursive_mutex> mix(rt.mixLock);
    delete g_sound.output;
    mixerDestroy(g_sound.mixer);
    g_sound.output = nullptr;
    g_sound.mixer = nullptr;
  }
  zeroGlobals(kGlobalsId, &g_sound, sizeof g_sound);
}

// The function and its user pointer change together under mixLock, so a pass on another thread
// sees either the old pair or the new one. The mixer of a later soundStart gets them from the
// runtime.
void soundSetExtraMix(MixerExtraFn fn, void* user) {
  SoundRuntime& rt = runtime();
  std::lock_guard<std::recursive_mutex> mix(rt.mixLock);
  rt.extra = fn;
  rt.extraUser = user;
  if (g_sound.mixer) {
    g_sound.mixer->extra = fn;
    g_sound.mixer->extraUser = user;
  }
}

void soundOutputWanted() { g_outputRequested.store(true); }

void soundOnPause() {
  if (!g_sound.mixer || configGetBool("AudioAllowBackground", false)) return;
  // The mark is set only when the output was running, so a resume does not start one that was off
  // before. While it is set, plays and yields leave the output off.
  if (g_sound.outputRunning) {
    outputStop();
    g_sound.pauseMark = true;
  }
}

void soundOnResume() {
  if (!g_sound.mixer || !g_sound.pauseMark) return;
  g_sound.pauseMark = false;
  // At volume 0 the mark is cleared but the output stays off until setMasterVolume raises the
  // volume.
  if (g_sound.mixer->masterVolume.load() != 0) outputStart();
}

// Leaves pauseMark alone, so stopping here does not by itself make a later resume start the
// output.
void soundOutputStop() {
  if (g_sound.mixer) outputStop();
}

void soundUpdate(int64_t nowMs) {
  Mixer* mixer = g_sound.mixer;
  // The t_mixing test is needed because mixLock is recursive: a callback that yields on the mixing
  // thread would get the lock again and mix inside a mix.
  if (!mixer || g_sound.outputRunning || t_mixing) return;
  SoundRuntime& rt = runtime();
  std::unique_lock<std::recursive_mutex> hold(rt.mixLock, std::try_to_lock);
  if (!hold.owns_lock()) return;  // another thread is advancing it now
  int64_t elapsed = nowMs - g_sound.lastAdvanceMs;
  // lastAdvanceMs is left alone here, so short gaps add up: with calls 8 ms apart, those at 8 and
  // 16 ms return and the one at 24 ms advances.
  if (elapsed < kSilentMinMs) return;
  g_sound.lastAdvanceMs = nowMs;
  // With no channel used or pending there is nothing to render, but queued commands must still be
  // taken out or the queue would fill.
  if (mixer->usedMask.load() == 0 && mixer->pendingMask.load() == 0) {
    mixerProcessCommands(*mixer);
    return;
  }
  MixingScope mixing;
  if (elapsed > kSilentMaxMs) elapsed = kSilentMaxMs;
  // A gap of 250 ms is cut to 100, giving 2,205 frames at 22,050 Hz: 17 chunks of 128 and a last
  // one of 29.
  int64_t frames = mixer->outputRate * elapsed / 1000;
  // The rendered samples are thrown away; mixing is done so that channels move on and their
  // callbacks fire.
  int16_t scratch[kSilentChunk * 2];
  while (frames > 0) {
    const int chunk = frames > kSilentChunk ? kSilentChunk : static_cast<int>(frames);
    mixerMix(*mixer, scratch, chunk);
    frames -= chunk;
  }
}

// ---- entries -------------------------------------------------------------------------------------------------

int32_t zyrSoundGetInt(int32_t property) {
  if (!started()) {
    errorRaise(ZYR_DEV_SOUND, ZYR_ERR_UNAVAIL, ZYR_PRI_FAILURE, nullptr);
    // Without a running device the count-like properties 3 and 5 answer 0, the others -1.
    return property == 3 || property == 5 ? 0 : -1;
  }
  Mixer& m = *g_sound.mixer;
  switch (property) {
    case 0: return m.masterVolume.load();
    case 1: return m.outputRate;
    case 2: return m.defaultRate;
    case 3: return m.channelCount;
    // Bits above the last channel are reported as used, so a caller looking for a clear bit cannot
    // pick a channel that does not exist. With 8 channels, of which 0 and 2 are in use, the result
    // is 0xFFFFFF05.
    case 4: return static_cast<int32_t>(m.usedMask.load() | ~((1u << m.channelCount) - 1));
    case 5: return 1;
    case 6: return configGetIntDefault("SoundVolDefault", 256);
    case 7: return m.stereo ? 1 : 0;
    default:
      errorRaise(ZYR_DEV_SOUND, ZYR_ERR_PARAM, ZYR_PRI_FAILURE, "enum out of range");
      return -1;
  }
}

int32_t zyrSoundSetInt(int32_t property, int32_t value) {
  if (!started()) return 1;
  Mixer& m = *g_sound.mixer;
  switch (property) {
    case 0:
      setMasterVolume(value);
      return 0;
    case 2:
      if (value > MIXER_MAX_RATE) {
        errorRaise(ZYR_DEV_SOUND, ZYR_ERR_PARAM, ZYR_PRI_FAILURE, "Frequency %d is too large", value);
        return 1;
      }
      // The pitch of every channel is its rate over this one: 0 or less would divide by zero.
      if (value < 1) {
        errorRaise(ZYR_DEV_SOUND, ZYR_ERR_PARAM, ZYR_PRI_FAILURE, "Frequency %d is too small", value);
        return 1;
      }
      m.defaultRate = value;
      m.rateFactor = 1048576 / m.outputRate;
      // Idle channels follow the new default; a busy one keeps the rate it has.
      for (int i = 0; i < m.channelCount; ++i) {
        MixerChannel& c = *m.channels[i];
        if (!c.current && !(m.usedMask.load() & (1u << i))) c.rate = value;  // taken at the next play
      }
      return 0;
    case 1: case 3: case 4: case 5: case 6: case 7:
      errorRaise(ZYR_DEV_SOUND, ZYR_ERR_PARAM, ZYR_PRI_FAILURE, nullptr);
      return 1;
    default:
      errorRaise(ZYR_DEV_SOUND, ZYR_ERR_PARAM, ZYR_PRI_FAILURE, "enum out of range");
      return 1;
  }
}

// Finds the lowest channel neither used nor pending, or -1. It reserves nothing: two calls with no
// play between them can return the same channel.
int32_t zyrSoundGetFreeChannel(void) {
  if (!started()) return -1;
  const Mixer& m = *g_sound.mixer;
  const uint32_t used = m.usedMask.load() | m.pendingMask.load();
  const int limit = m.channelCount < MIXER_CHANNELS ? m.channelCount : MIXER_CHANNELS;
  for (int i = 0; i < limit; ++i)
    if (!(used & (1u << i))) return i;
  return -1;
}

void zyrSoundStopAllChannels(void) {
  if (started()) send(MIXER_STOP_ALL, 0);
}
void zyrSoundPauseAllChannels(void) {
  if (started()) send(MIXER_PAUSE_ALL, 0);
}
void zyrSoundResumeAllChannels(void) {
  if (started()) send(MIXER_RESUME_ALL, 0);
}

namespace {
// A result of 0 means the command was sent, not that it has taken effect; that happens when the
// mixer next handles its queue.
int32_t channelCommand(int32_t channel, uint32_t command) {
  if (!started()) {
    errorRaise(ZYR_DEV_SOUND, ZYR_ERR_UNAVAIL, ZYR_PRI_FAILURE, nullptr);
    return 1;
  }
  if (!channelOk(channel)) return 1;
  send(command, channel);
  return 0;
}
}  // namespace

int32_t zyrSoundChannelStop(int32_t channel) { return channelCommand(channel, MIXER_STOP); }
int32_t zyrSoundChannelPause(int32_t channel) { return channelCommand(channel, MIXER_PAUSE); }
int32_t zyrSoundChannelResume(int32_t channel) { return channelCommand(channel, MIXER_RESUME); }

// The samples are passed on by address, not copied here, so the application's buffer must stay
// valid while the channel may still read it.
int32_t zyrSoundChannelPlay(int32_t channel, const int16_t* samples, uint32_t sampleCount, int32_t repeats,
                            uint32_t loopStart) {
  if (!started()) {
    errorRaise(ZYR_DEV_SOUND, ZYR_ERR_UNAVAIL, ZYR_PRI_FAILURE, nullptr);
    return 1;
  }
  if (!channelOk(channel)) return 1;
  if (!samples || sampleCount == 0) {
    errorRaise(ZYR_DEV_SOUND, ZYR_ERR_PARAM, ZYR_PRI_FAILURE, nullptr);
    return 1;
  }
  // A loop start past the samples would send the mixer reading outside the application's buffer.
  if (loopStart >= sampleCount) {
    errorRaise(ZYR_DEV_SOUND, ZYR_ERR_PARAM, ZYR_PRI_FAILURE, "Loop start %u is not below the sample count %u",
               loopStart, sampleCount);
    return 1;
  }
  Mixer& m = *g_sound.mixer;
  // While paused or at volume 0 the sound is still sent, and the silent advance plays it through.
  if (!g_sound.outputRunning && !g_sound.pauseMark && m.masterVolume.load() != 0) outputStart();
  // Layout: words 0-1 the first sample, 2-3 one past the last, 4 the repeats, 5-6 the loop start.
  // For 1,000 samples looping from 200 the three addresses are samples, samples + 1000 and samples
  // + 200.
  uint32_t words[7];
  mixerPutPointer(words, samples);
  mixerPutPointer(words + 2, samples + sampleCount);
  words[4] = static_cast<uint32_t>(repeats);
  mixerPutPointer(words + 5, samples + loopStart);
  // Both bits are set before the command is sent. Otherwise zyrSoundGetFreeChannel could offer
  // this channel again while the play is queued, and soundUpdate could take the mixer for idle.
  m.usedMask.fetch_or(1u << channel);
  m.pendingMask.fetch_or(1u << channel);
  send(MIXER_PLAY, channel, words, 7);
  if (g_sound.logChannels) {
    char line[96];
    std::snprintf(line, sizeof line, "Sound channel %d plays %u samples\n", channel, sampleCount);
    reportToDebug(line);
  }
  return 0;
}

int32_t zyrSoundChannelGetInt(int32_t channel, int32_t property) {
  if (!started()) {
    errorRaise(ZYR_DEV_SOUND, ZYR_ERR_UNAVAIL, ZYR_PRI_FAILURE, nullptr);
    return -1;
  }
  if (!channelOk(channel)) return -1;
  const Mixer& m = *g_sound.mixer;
  const MixerChannel& c = *m.channels[channel];
  switch (property) {
    case 0:
      // The rate relative to the default rate in 16.16 fixed point: 22,050 over a default of
      // 44,100 gives 32,768, or one half. The shift is done in 64 bits because rates of 65,536 and
      // more would overflow 32.
      return static_cast<int32_t>((static_cast<uint64_t>(static_cast<uint32_t>(c.rate)) << 16) /
                                  static_cast<uint32_t>(m.defaultRate));
    case 1: return c.rate;
    case 2: return c.appValue;
    case 3: return c.publicVolume;
    case 4: return (m.usedMask.load() & (1u << channel)) ? 1 : 0;
    case 5: return c.paused ? 1 : 0;
    default:
      errorRaise(ZYR_DEV_SOUND, ZYR_ERR_PARAM, ZYR_PRI_FAILURE, nullptr);
      return -1;
  }
}

int32_t zyrSoundChannelSetInt(int32_t channel, int32_t property, int32_t value) {
  if (!started()) {
    errorRaise(ZYR_DEV_SOUND, ZYR_ERR_UNAVAIL, ZYR_PRI_FAILURE, nullptr);
    return 1;
  }
  if (!channelOk(channel)) return 1;
  Mixer& m = *g_sound.mixer;
  MixerChannel& c = *m.channels[channel];
  switch (property) {
    case 0:
      // The reverse of the getter, with the low 8 bits of the pitch dropped: 98,304 (1.5) becomes
      // 384, and over a default of 22,050 that gives 33,075. The result then goes through the same
      // limits as a plain rate.
      value = static_cast<int32_t>(static_cast<int64_t>(m.defaultRate) * (value >> 8) / 256);
      [[fallthrough]];
    case 1: {
      if (value > MIXER_MAX_RATE) value = MIXER_MAX_RATE;
      if (value < 0) value = 0;
      // Stored at once so the application reads back what it set; the mixer learns of it through
      // the command.
      c.rate = value;
      const uint32_t word = static_cast<uint32_t>(value);
      send(MIXER_SET_RATE, channel, &word, 1);
      return 0;
    }
    case 2:
      c.appValue = value;
      return 0;
    case 3:
      if (value != c.publicVolume) {
        if (value > 256) value = 256;
        if (value < 0) value = 0;
        // Kept after limiting, so setting 300 reads back as 256.
        c.publicVolume = value;
        const uint32_t word = static_cast<uint32_t>(value);
        send(MIXER_SET_VOLUME, channel, &word, 1);
      }
      return 0;
    default:
      errorRaise(ZYR_DEV_SOUND, ZYR_ERR_PARAM, ZYR_PRI_FAILURE, nullptr);
      return 1;
  }
}

// A mono generator (1) has to be registered before a stereo one (3) is accepted. The callback is
// only queued here and comes into force when the mixer handles the command.
int32_t zyrSoundChannelRegister(int32_t channel, int32_t callbackId, zyrCallback callback, void* userData) {
  if (!started()) {
    errorRaise(ZYR_DEV_SOUND, ZYR_ERR_UNAVAIL, ZYR_PRI_FAILURE, nullptr);
    return 1;
  }
  if (!channelOk(channel)) return 1;
  if (!callback) {
    errorRaise(ZYR_DEV_SOUND, ZYR_ERR_PARAM, ZYR_PRI_MISUSE, "Null fn pointer.");
    return 1;
  }
  Mixer& m = *g_sound.mixer;
  switch (callbackId) {
    case 0: sendCallback(MIXER_SAMPLE_END_FN, channel, callback, userData); return 0;
    case 1:
      m.monoGenerator = callback;
      sendCallback(MIXER_MONO_GEN_FN, channel, callback, userData);
      return 0;
    case 2: sendCallback(MIXER_STOP_FN, channel, callback, userData); return 0;
    case 3:
      if (!m.monoGenerator) return 0;  // a stereo generator needs a mono one to fall back on
      m.stereoGenerator = callback;
      sendCallback(MIXER_STEREO_GEN_FN, channel, callback, userData);
      return 0;
    default:
      errorRaise(ZYR_DEV_SOUND, ZYR_ERR_PARAM, ZYR_PRI_FAILURE, "enum out of range");
      return 1;
  }
}

int32_t zyrSoundChannelUnRegister(int32_t channel, int32_t callbackId) {
  if (!started()) {
    errorRaise(ZYR_DEV_SOUND, ZYR_ERR_UNAVAIL, ZYR_PRI_FAILURE, nullptr);
    return 1;
  }
  // Channel -1 stands for all channels: one command clears the callbacks, and callbackId is not
  // looked at.
  if (channel == -1) {
    send(MIXER_CLEAR_CALLBACKS, 0);
    return 0;
  }
  if (!channelOk(channel)) return 1;
  Mixer& m = *g_sound.mixer;
  auto clearOne = [&](int32_t id) {
    switch (id) {
      case 0: sendCallback(MIXER_SAMPLE_END_FN, channel, nullptr, nullptr); break;
      case 1:
        // The mono generator stays while a stereo one is set, since the stereo one falls back on
        // it. To remove both, id 3 has to go first.
        if (!m.stereoGenerator) {
          m.monoGenerator = nullptr;
          sendCallback(MIXER_MONO_GEN_FN, channel, nullptr, nullptr);
        }
        break;
      case 2: sendCallback(MIXER_STOP_FN, channel, nullptr, nullptr); break;
      case 3:
        m.stereoGenerator = nullptr;
        sendCallback(MIXER_STEREO_GEN_FN, channel, nullptr, nullptr);
        break;
      default: break;
    }
  };
  if (callbackId == -1) {
    for (int32_t id = 0; id <= 3; ++id) clearOne(id);
    return 0;
  }
  if (callbackId < 0 || callbackId > 3) {
    errorRaise(ZYR_DEV_SOUND, ZYR_ERR_PARAM, ZYR_PRI_MISUSE, "Invalid callback ID");
    return 1;
  }
  clearOne(callbackId);
  return 0;
}
