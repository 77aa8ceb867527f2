// The recording extension "zyrSoundRecord": 16-bit mono capture in two alternating buffers of 512
// and 640 samples, handed to one application callback from a capture thread of the loader.
#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

#include "app_stack.h"
#include "entries.h"
#include "errors.h"
#include "ext_register.h"
#include "extensions.h"
#include "sound.h"
#include "thread_core.h"
#include "zyr/zyr_table.h"

SoundCapture* soundAlsaCapture(int32_t rate);  // sound_alsa.cpp

namespace {

constexpr uint32_t kErrParam = 1;
constexpr uint32_t kErrDevice = 6;
constexpr uint32_t kErrState = 14;
constexpr int kBufferSamples[2] = {512, 640};
constexpr int kChunkSamples = 1024;

// The capture thread reads capture, callback, userData and volume without the lock, so they are
// set before that thread is created. The two flags are atomic because they are read outside the
// lock.
struct RecordState {
  std::atomic<bool> recording{false};
  int32_t option = 0;
  int32_t rate = SOUND_RATE;
  // Gain in steps of 1/256: 256 leaves samples unchanged, 128 halves them.
  int32_t volume = 256;
  zyrCallback callback = nullptr;
  void* userData = nullptr;
  SoundCapture* capture = nullptr;
  std::thread thread;
  std::atomic<bool> quit{false};
  std::mutex lock;  // start and stop
  SoundCaptureFactory factory = nullptr;
};
RecordState& state() {
  // Never destroyed: a thread still running when the process exits must not end it with a
  // joinable std::thread's destructor.
  static RecordState& s = *new RecordState();
  return s;
}

// Only its address is used, as a non-null mark on the capture thread while the callback runs.
int g_workerMark;

uint32_t id() { return zyrHashNameFolded("zyrSoundRecord"); }

int32_t fail(uint32_t code, const char* name) {
  zyrEdkErrorSetString("%s", name);
  zyrEdkErrorSet(id(), code, ZYR_PRI_FAILURE);
  return 1;
}

inline int16_t saturate(int32_t value) {
  return static_cast<int16_t>(value > 32767 ? 32767 : value < -32768 ? -32768 : value);
}

// Runs on the capture thread. At volume 256 the callback gets the capture buffer itself, otherwise
// a scaled copy on this stack; either is reused or gone later, so the samples hold only during the
// callback.
void deliver(RecordState& s, const int16_t* samples, int count) {
  stackSwitchSetThreadRecord(&g_workerMark);
  if (s.volume == 256) {
    zyrSoundRecordInfo info{samples, count, 0};
    s.callback(&info, s.userData);
  } else {
    int16_t chunk[kChunkSamples];
    for (int done = 0; done < count;) {
      const int n = count - done > kChunkSamples ? kChunkSamples : count - done;
      // With volume 512 a sample of 20000 gives 10240000 >> 8 = 40000, which saturate holds at
      // 32767; a plain cast would wrap it to a negative value.
      for (int i = 0; i < n; ++i) chunk[i] = saturate((samples[done + i] * s.volume) >> 8);
      zyrSoundRecordInfo info{chunk, n, 0};
      s.callback(&info, s.userData);
      done += n;
    }
  }
  stackSwitchSetThreadRecord(nullptr);
}

// Reads 512, 640, 512 samples and so on. Leaving the loop neither clears recording nor frees the
// device; that waits for a stop, which joins this thread first.
void captureMain() {
  RecordState& s = state();
  int16_t buffers[2][640];
  int which = 0;
  while (!s.quit.load()) {
    const int count = kBufferSamples[which];
    if (!s.capture->read(buffers[which], count)) break;  // the device went away: capture ends
    // The read may return after a stop was requested; this check drops that buffer instead of
    // starting another callback.
    if (s.quit.load()) break;
    deliver(s, buffers[which], count);
    which ^= 1;
  }
}

// The order matters: quit lets the loop end, join waits out a read or callback in progress, and
// only then is capture unused and free to delete. After a failed thread start there is nothing to
// join.
void shutDown(RecordState& s) {
  s.quit.store(true);
  if (s.thread.joinable()) s.thread.join();
  delete s.capture;
  s.capture = nullptr;
}

// Runs while zyrSoundRecordStart holds the lock, so it must not take it again. Gives null for
// success, 1 for no device, 2 when the thread could not be created.
void* startOnUi(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                intptr_t, intptr_t, intptr_t) {
  RecordState& s = state();
  s.capture = s.factory ? s.factory(s.rate) : soundAlsaCapture(s.rate);
  // The synthetic source stands in for ALSA only; a factory that gives null makes the start fail.
  if (!s.capture && !s.factory) s.capture = soundSyntheticCapture(s.rate);
  if (!s.capture) return reinterpret_cast<void*>(1);
  // An earlier stop left quit set; it has to be cleared before the thread exists, or captureMain
  // would leave its loop at once.
  s.quit.store(false);
  try {
    s.thread = std::thread(captureMain);
  } catch (...) {
    shutDown(s);
    return reinterpret_cast<void*>(2);
  }
  return nullptr;
}

// Takes the lock itself, since zyrSoundRecordStop does not hold it.
void* stopOnUi(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
               intptr_t, intptr_t, intptr_t) {
  RecordState& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  if (!s.recording.load()) return reinterpret_cast<void*>(1);
  s.recording.store(false);
  shutDown(s);
  return nullptr;
}

void recordTerminate() { soundRecordStop(); }

}  // namespace

void soundSetCaptureFactory(SoundCaptureFactory factory) { state().factory = factory; }

const char* zyrSoundRecordGetErrorString() { return errorGetString(id()); }
uint32_t zyrSoundRecordGetError() { return errorGet(id()); }

int32_t zyrSoundRecordGetInt(int32_t property) {
  const RecordState& s = state();
  switch (property) {
    case 0: return s.recording.load() ? 1 : 0;
    case 1: return s.volume;
    case 2: return s.option;
    case 3: return s.rate;
    case 4: return 1;
    default:
      fail(kErrParam, "ZYR_SOUND_RECORD_ERR_PARAM");
      // Not the 1 that fail returns, because 1 is also a valid property value.
      return -1;
  }
}

int32_t zyrSoundRecordSetInt(int32_t property, int32_t value) {
  RecordState& s = state();
  if (s.recording.load()) return fail(kErrState, "ZYR_SOUND_RECORD_ERR_STATE");
  switch (property) {
    case 1: s.volume = value; return 0;
    case 2: s.option = value ? 1 : 0; return 0;
    case 3: s.rate = value; return 0;
    default: return fail(kErrParam, "ZYR_SOUND_RECORD_ERR_PARAM");
  }
}

int32_t zyrSoundRecordStart(zyrCallback callback, void* userData) {
  RecordState& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  if (s.recording.load()) return fail(kErrState, "ZYR_SOUND_RECORD_ERR_STATE");
  if (!callback) return fail(kErrParam, "ZYR_SOUND_RECORD_ERR_PARAM");
  s.callback = callback;
  s.userData = userData;
  const auto result = reinterpret_cast<intptr_t>(runOnOsThread(startOnUi, 0));
  if (result == 1) return fail(kErrDevice, "ZYR_SOUND_RECORD_ERR_DEVICE");
  if (result != 0) {
    zyrEdkErrorSetString("Failed to start recording using waveIn");
    zyrEdkErrorSet(id(), kErrDevice, ZYR_PRI_FAILURE);
    return 1;
  }
  // Set last, so a failed start leaves recording false and another start can follow.
  s.recording.store(true);
  return 0;
}

int32_t zyrSoundRecordStop() {
  if (reinterpret_cast<intptr_t>(runOnOsThread(stopOnUi, 0)) == 0) return 0;
  return fail(kErrState, "ZYR_SOUND_RECORD_ERR_STATE");
}

// Does the work of stopOnUi on the calling thread, and returns quietly when nothing is recording,
// so the terminate hook needs no check.
void soundRecordStop() {
  RecordState& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  if (!s.recording.load()) return;
  s.recording.store(false);
  shutDown(s);
}

void soundRecordRegister() {
  // Every start of the sound device begins with the extension's defaults.
  RecordState& s = state();
  // A running recording keeps its settings, as its thread is still using the callback and the
  // volume.
  if (!s.recording.load()) {
    s.option = 0;
    s.rate = SOUND_RATE;
    s.volume = 256;
    s.callback = nullptr;
    s.userData = nullptr;
  }
  using F = zyrFn;
  static const zyrFn kTable[] = {
      reinterpret_cast<F>(zyrSoundRecordGetErrorString), reinterpret_cast<F>(zyrSoundRecordGetError),
      reinterpret_cast<F>(zyrSoundRecordGetInt),         reinterpret_cast<F>(zyrSoundRecordSetInt),
      reinterpret_cast<F>(zyrSoundRecordStart),          reinterpret_cast<F>(zyrSoundRecordStop)};
  extRegisterOnce("zyrSoundRecord", kTable, nullptr, recordTerminate, 0);
}
