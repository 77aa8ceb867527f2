// The device core: see device.h.
#include "device.h"

#include <signal.h>
#include <strings.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app_stack.h"
#include "callbacks.h"
#include "config.h"
#include "devices/capture.h"
#include "entries.h"
#include "errors.h"
#include "loader.h"
#include "subsystems.h"
#include "table.h"
#include "thread_core.h"
#include "timers.h"

namespace {

// A yield of 0 to 9 ms within this long of the last full yield only runs timers and callbacks.
constexpr int64_t kFullYieldSpacingMs = 10;
// How long the UI side waits for the application side to carry out a pause or a resume, and how
// long a pausing thread gives the others to stop.
constexpr int32_t kHandOverMs = 5000;
// The slice in which a pausing thread looks again whether it was resumed.
constexpr int32_t kPausePollMs = 100;
constexpr int kStringSize = 64;
constexpr int32_t kInterfaceVersion = (ZYR_VERSION_MAJOR << 16) | (ZYR_VERSION_MINOR << 8);

struct DeviceCore {
  std::atomic<bool> running;
  std::atomic<int32_t> state;
  std::atomic<bool> quitRequested;
  std::atomic<bool> pauseRequest;   // read and cleared by zyrDeviceCheckPauseRequest
  std::atomic<bool> paused;         // the UI side's view
  std::atomic<bool> pausePending;   // to be carried out by an application thread
  std::atomic<bool> holdRaised;     // the pausing thread holds the others
  std::atomic<bool> pauseClaimed;   // one application thread is carrying a pause out
  std::atomic<int32_t> pauseDepth;
  zyrSemaphore* pauseHandOver;
  zyrSemaphore* resumeHandOver;
  zyrSemaphore* resumed;            // wakes a pausing thread when the pause ends
  std::atomic<int64_t> lastFullYield;
  std::atomic<int64_t> lastTimerCheck;
  int32_t architectureOverride;     // -1: unset (nothing sets them in this loader)
  int32_t floatingPointOverride;
  std::atomic<bool> deadlineArmed;
  std::atomic<int64_t> deadline;
  int32_t softKeys[2];
  AppVersion version;
};
DeviceCore g_core;
// The results outlive the core: they carry one application's exit code into the next run.
AppResults g_results;

// Hooks of other devices; they outlive the core's start and stop.
DevicePauseHooks g_pauseHooks;
void (*g_services[DEVICE_SERVICE_COUNT])();
int32_t (*g_rotation)();

// A wake-up target that is no thread: threadWake then only ends the yields that wait for events.
zyrThreadEntry g_noThread;

// ---- signals ---------------------------------------------------------------------------------------

volatile sig_atomic_t g_signalled;
std::atomic<bool> g_signalNoticed;
// The semaphore of the thread that runs the application's main function: posted by the handler
// (sem_post may be called there) so that a waiting yield looks at once.
std::atomic<zyrSemaphore*> g_signalWake;
struct Handlers {
  bool installed;
  struct sigaction previousInt;
  struct sigaction previousTerm;
};
Handlers g_handlers;

// When the first quit signal came (CLOCK_MONOTONIC nanoseconds). Wrappers that stop a whole
// process group (timeout, shells) deliver one request twice within moments, so a repeat inside
// this window is the same request; only a later one means the game did not listen.
volatile sig_atomic_t g_signalSeconds;
volatile sig_atomic_t g_signalNanos;
constexpr int64_t kSameRequestNs = 1000000000;

int64_t monotonicNs() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);  // safe inside a signal handler
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void onQuitSignal(int signalNumber) {
  const int64_t now = monotonicNs();
  if (g_signalled) {
    const int64_t first = static_cast<int64_t>(g_signalSeconds) * 1000000000 + g_signalNanos;
    if (now - first < kSameRequestNs) return;
    // The application did not react to the first one.
    ::signal(signalNumber, SIG_DFL);
    ::raise(signalNumber);
    return;
  }
  g_signalSeconds = static_cast<sig_atomic_t>(now / 1000000000);
  g_signalNanos = static_cast<sig_atomic_t>(now % 1000000000);
  g_signalled = 1;
  if (zyrSemaphore* wake = g_signalWake.load()) semaphorePost(wake);
}

void noticeSignal() {
  if (g_signalled && !g_signalNoticed.exchange(true)) zyrDeviceRequestQuit();
}

// ---- helpers ---------------------------------------------------------------------------------------

void deviceError(uint32_t code, const char* detail) {
  if (detail) errorSetDetailText(detail);
  else errorSetDetail(nullptr);
  errorSet(ZYR_DEV_DEVICE, code, ZYR_PRI_FAILURE);
}

void drain(zyrSemaphore* semaphore) {
  while (semaphore && semaphoreWait(semaphore, 0) == 0) {
  }
}

bool beingEnded(const zyrThreadEntry* entry) {
  return entry && __atomic_load_n(&entry->cancelRequested, __ATOMIC_ACQUIRE) != 0;
}

void sleepMs(int64_t ms) {
  if (ms <= 0) return;
  timespec span{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  // A caught signal cuts the sleep short, which is what a waiting yield wants.
  ::nanosleep(&span, nullptr);
}

void runServices() {
  for (void (*service)() : g_services)
    if (service) service();
}

// Gives the other application threads their turns back, once, if the pausing thread held them.
void releaseHold() {
  if (g_core.holdRaised.exchange(false)) threadsRelease();
}

void* runHookOnUi(intptr_t hook, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                  intptr_t, intptr_t, intptr_t, intptr_t) {
  reinterpret_cast<void (*)()>(hook)();
  return nullptr;
}

void runOnUi(void (*hook)()) {
  if (hook) runOnOsThread(runHookOnUi, 1, reinterpret_cast<intptr_t>(hook));
}

// Delivers a device event to the calling thread's registrations at once. Whichever application
// thread carries a pause out, the other threads that registered get the event too, queued for
// their next yield, rather than never.
void deliverNow(uint32_t device, int32_t callbackId) {
  zyrCallbackEvent event;
  callbackEventInit(&event, device, callbackId);
  int32_t result = 0;
  callbacksProcessEvent(&event, &result);
  callbacksDispatchToOthers(&event);
}

// ---- pause -------------------------------------------------------------------------------------------

void pauseActions() {
  callbacksDeliverQueued();
  if (g_pauseHooks.pauseMedia) g_pauseHooks.pauseMedia();
  runOnUi(g_pauseHooks.pauseMediaOnUi);
}

void resumeActions() {
  if (!g_core.quitRequested.load() && g_pauseHooks.resumeMedia) g_pauseHooks.resumeMedia();
  runOnUi(g_pauseHooks.resumeMediaOnUi);
  if (g_pauseHooks.releaseKeys) g_pauseHooks.releaseKeys();
  if (subsystemIsStarted(SUBSYS_SURFACE) && g_pauseHooks.invalidateSurface) g_pauseHooks.invalidateSurface();
  // A quit that ended the pause keeps its state.
  int32_t pausing = DEVICE_PAUSING;
  g_core.state.compare_exchange_strong(pausing, DEVICE_RUNNING);
}

// The pausing thread holds the others, pauses the media, tells the UI side, and waits until the
// UI side resumes (or a quit ends the pause).
void pauseWait() {
  if (!g_core.pausePending.load()) {
    if (g_core.pauseDepth.load() == 0) semaphorePost(g_core.resumeHandOver);
    return;
  }
  if (!g_core.paused.load()) {
    // Withdrawn before it was carried out.
    appThreadWaitTurn();
    return;
  }
  g_core.pausePending.store(false);
  drain(g_core.resumed);
  threadsHold(kHandOverMs);
  g_core.holdRaised.store(true);
  pauseActions();
  semaphorePost(g_core.pauseHandOver);
  while (g_core.paused.load() && !g_core.quitRequested.load()) {
    const int depth = loaderLockReleaseAll();
    semaphoreWait(g_core.resumed, kPausePollMs);
    loaderLockRestore(depth);
  }
  releaseHold();
  resumeActions();
}

void pauseService() {
  zyrThreadRecord* record = threadRecordCurrent();
  if (!record || record->inPauseService || g_core.quitRequested.load()) return;
  // One thread carries the pause out; the others are held by it at their wait points.
  if (g_core.pauseClaimed.exchange(true)) return;
  record->inPauseService = 1;
  g_core.pauseRequest.store(true);
  g_core.state.store(DEVICE_PAUSING);
  deliverNow(ZYR_DEV_DEVICE, DEVICE_CALLBACK_PAUSE);
  const bool gl = g_pauseHooks.glWantsPauseCallbacks && g_pauseHooks.glWantsPauseCallbacks();
  if (gl) deliverNow(ZYR_DEV_GL, 0);
  record->inPauseWait = 1;
  g_core.pauseDepth.fetch_add(1);
  pauseWait();
  record->inPauseWait = 0;
  record->inPauseService = 0;
  if (gl) deliverNow(ZYR_DEV_GL, 1);
  const int32_t depth = g_core.pauseDepth.fetch_sub(1) - 1;
  deliverNow(ZYR_DEV_DEVICE, DEVICE_CALLBACK_UNPAUSE);
  callbacksDeliverQueued();
  // A pause withdrawn before it was carried out leaves nothing paused.
  int32_t pausing = DEVICE_PAUSING;
  g_core.state.compare_exchange_strong(pausing, DEVICE_RUNNING);
  g_core.pauseClaimed.store(false);
  if (depth == 0) semaphorePost(g_core.resumeHandOver);
}

// The thread core runs this for every thread as it ends, so that a pause asked for meanwhile is
// still carried out.
void pendingPauseStep() {
  if (g_core.pausePending.load()) pauseService();
}

// ---- yield -------------------------------------------------------------------------------------------

// The quit-after-time deadline: shortens a wait that would pass it; once reached, a quit.
void applyDeadline(int64_t* wait) {
  if (!g_core.deadlineArmed.load()) return;
  const int64_t now = timerNowMs();
  const int64_t deadline = g_core.deadline.load();
  if (now >= deadline) {
    if (!g_core.deadlineArmed.exchange(false)) return;
    zyrDeviceRequestQuit();
    if (wait) *wait = 0;
  } else if (wait && *wait > deadline - now) {
    *wait = deadline - now;
  }
}

// One wait of an application thread inside a yield: it holds neither the loader lock nor its turn
// while it waits on its own semaphore, which new work for it posts.
void waitStep(int64_t ms) {
  zyrThreadEntry* entry = threadCurrent();
  zyrThreadRecord* record = threadRecordCurrent();
  if (!entry) {
    // Not an application thread (no thread core): a plain sleep, never a spin.
    if (ms > 0) {
      const int depth = loaderLockReleaseAll();
      sleepMs(ms);
      loaderLockRestore(depth);
    }
    return;
  }
  if (beingEnded(entry)) {
    if (record) record->wakeFlag = 1;
    return;
  }
  if (g_core.pausePending.load()) pauseService();
  auto* semaphore = record ? static_cast<zyrSemaphore*>(record->semaphore) : nullptr;
  if (ms > 0) {
    const int depth = loaderLockReleaseAll();
    threadSetSuspended();
    if (semaphore) semaphoreWait(semaphore, ms >= INT32_MAX ? -1 : static_cast<int32_t>(ms));
    else sleepMs(ms);
    threadSetResumed();
    loaderLockRestore(depth);
  }
  appThreadWaitTurn();
}

int32_t wakeFlag(const zyrThreadRecord* record) { return __atomic_load_n(&record->wakeFlag, __ATOMIC_ACQUIRE); }

// Timers of the short path: only when the clock has moved since anyone last looked.
void shortPathTimers(int64_t now) {
  if (g_core.lastTimerCheck.exchange(now) != now) timersDeliver(now);
}

void serviceRound() {
  callbacksDeliverQueued();
  runServices();
  timersDeliver(timerNowMs());
  callbacksDeliverQueued();
}

int64_t fullYield(zyrThreadRecord* record, int64_t ms, int64_t start) {
  const int32_t savedInYield = record->inYield;
  record->inYield = 1;
  record->wakeFlag = 0;
  serviceRound();
  int64_t wait = ms;
  applyDeadline(&wait);
  if (wait > 0) {
    // The millisecond clock read at the start may be almost a whole tick behind the true time,
    // so the end is one tick later: the wait then lasts at least `wait` ms by any clock.
    const int64_t end = start + wait + 1;
    for (;;) {
      noticeSignal();
      if (wakeFlag(record)) break;
      const int64_t now = timerNowMs();
      if (now >= end) break;
      int64_t left = end - now;
      if (subsystemIsStarted(SUBSYS_TIMER)) {
        const int32_t next = timersNextDue(now);
        if (next >= 0 && next < left) left = next;
      }
      waitStep(left);
      serviceRound();
    }
    timersDeliver(timerNowMs());
  } else {
    waitStep(0);
  }
  applyDeadline(nullptr);
  record->inYield = savedInYield;
  record->wakeFlag = 0;
  const int64_t now = timerNowMs();
  g_core.lastFullYield.store(now);
  return now;
}

// ---- properties --------------------------------------------------------------------------------------

// The user's locale as language_COUNTRY, from the environment ("de_DE.UTF-8" gives "de_DE").
void localeText(char* out, size_t size) {
  const char* value = std::getenv("LC_ALL");
  if (!value || !*value) value = std::getenv("LANG");
  if (!value) value = "";
  size_t n = 0;
  while (value[n] && value[n] != '.' && value[n] != '@' && n + 1 < size) {
    out[n] = value[n];
    ++n;
  }
  out[n] = 0;
}

struct LanguageCode {
  char code[3];
  int32_t value;
};
// Matched on the locale's first two characters, any case; the first match wins.
constexpr LanguageCode kLanguages[] = {
    {"en", 1},  {"fr", 2},  {"de", 3},  {"es", 4},  {"it", 5},  {"pt", 6},  {"nl", 7},  {"tr", 8},
    {"hr", 9},  {"cs", 10}, {"da", 11}, {"fi", 12}, {"hu", 13}, {"no", 14}, {"pl", 15}, {"ru", 16},
    {"sr", 17}, {"sk", 18}, {"sl", 19}, {"sv", 20}, {"uk", 21}, {"el", 22}, {"ja", 23}, {"zn", 25},
    {"ko", 26}, {"is", 27}, {"th", 29}, {"af", 30}, {"sq", 31}, {"am", 32}, {"ar", 33}, {"hy", 34},
    {"az", 35}, {"tl", 36}, {"be", 37}, {"bn", 38}, {"bg", 39}, {"my", 40}, {"ca", 41}, {"et", 42},
    {"gd", 44}, {"ka", 45}, {"gu", 46}, {"iw", 47}, {"hi", 48}, {"in", 49}, {"ga", 50}, {"kn", 51},
    {"kk", 52}, {"lo", 54}, {"lv", 55}, {"lt", 56}, {"mk", 57}, {"ms", 58}, {"ml", 59}, {"mr", 60},
    {"mo", 61}, {"mn", 62}, {"pa", 63}, {"ro", 64}, {"so", 66}, {"sw", 67}, {"tg", 68}, {"ta", 69},
    {"bo", 71}, {"tk", 73}, {"ur", 74}, {"uz", 75}, {"vi", 76}, {"cy", 77}, {"zu", 78},
};
static_assert(sizeof kLanguages / sizeof kLanguages[0] == 71, "one row per language");

int32_t languageOf(const char* locale) {
  if (::strncasecmp(locale, "zh", 2) == 0) {
    const char* rest = locale + 3;
    const bool traditional = std::strlen(locale) >= 5 && (::strncasecmp(rest, "tw", 2) == 0 ||
                                                          ::strncasecmp(rest, "cht", 3) == 0 ||
                                                          ::strncasecmp(rest, "hant", 4) == 0);
    return traditional ? 25 : 24;
  }
  for (const LanguageCode& l : kLanguages)
    if (::strncasecmp(locale, l.code, 2) == 0) return l.value;
  return 0;
}

// The kernel's version as major and minor; false when the system does not tell.
bool osVersion(int* major, int* minor) {
  utsname name{};
  if (::uname(&name) != 0) return false;
  char* end = nullptr;
  const long a = std::strtol(name.release, &end, 10);
  if (end == name.release) return false;
  const long b = *end == '.' ? std::strtol(end + 1, nullptr, 10) : 0;
  *major = static_cast<int>(a);
  *minor = static_cast<int>(b);
  return true;
}

int32_t processorCount() {
  if (const char* text = std::getenv("NUMBER_OF_PROCESSORS")) {
    char* end = nullptr;
    const long n = std::strtol(text, &end, 10);
    if (end != text && n > 0 && n <= INT32_MAX) return static_cast<int32_t>(n);
  }
  const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<int32_t>(n) : 1;
}

int32_t architecture() { return g_core.architectureOverride >= 0 ? g_core.architectureOverride : ARCH_X86; }

const char* architectureName(int32_t arch) {
  static const char* const kNames[] = {"ARM4T", "ARM4",  "ARM5T", "ARM5TE", "ARM5TEJ", "ARM6", "ARM6K",
                                       "ARM6T2", "ARM6Z", "X86",   "PPC",    "AMD64",   "ARM7", "MIPS"};
  return arch >= 0 && arch < 14 ? kNames[arch] : "";
}

int32_t softKeyValue(int i) {
  int32_t value = g_core.softKeys[i];
  const int32_t rotation = g_rotation ? g_rotation() : 0;
  if (rotation >= 1 && rotation <= 3) value = (value + rotation) % 4;
  return value;
}

// ---- volume ------------------------------------------------------------------------------------------

const DeviceVolumeControl kDefaultVolumes[] = {
    {SUBSYS_SOUND, zyrSoundGetInt, zyrSoundSetInt},
    {SUBSYS_AUDIO, zyrAudioGetInt, zyrAudioSetInt},
    {SUBSYS_VIDEO, zyrVideoGetInt, zyrVideoSetInt},
};
const DeviceVolumeControl* g_volumes = kDefaultVolumes;
int g_volumeCount = 3;

void volumeDefaultStep(zyrDeviceId, int32_t callbackId, void* data, void*, int32_t, void*) {
  if (data && static_cast<const zyrDeviceVolumeEvent*>(data)->handled) return;
  int32_t steps = configGetIntDefault("DevVolNumSteps", 8);
  // A step count that divides nothing into steps is taken as the default.
  if (steps <= 0) steps = 8;
  const int32_t delta = 256 / steps;
  const bool up = callbackId == DEVICE_CALLBACK_VOLUME_UP;
  for (int i = 0; i < g_volumeCount; ++i) {
    const DeviceVolumeControl& v = g_volumes[i];
    if (!subsystemIsStarted(v.subsystem) || !v.get || !v.set) continue;
    int32_t volume = v.get(0) + (up ? delta : -delta);
    volume = volume < 0 ? 0 : volume > 256 ? 256 : volume;
    v.set(0, volume);
  }
}

}  // namespace

bool deviceQuitSignalled() { return g_signalled != 0; }

// ---- core ------------------------------------------------------------------------------------------

void deviceCoreStart() {
  const AppVersion version = g_core.version;
  g_core.running.store(true);
  g_core.state.store(DEVICE_RUNNING);
  g_core.quitRequested.store(false);
  g_core.pauseRequest.store(false);
  g_core.paused.store(false);
  g_core.pausePending.store(false);
  g_core.holdRaised.store(false);
  g_core.pauseClaimed.store(false);
  g_core.pauseDepth.store(0);
  g_core.pauseHandOver = semaphoreCreate(0);
  g_core.resumeHandOver = semaphoreCreate(0);
  g_core.resumed = semaphoreCreate(0);
  g_core.lastFullYield.store(timerNowMs());
  g_core.lastTimerCheck.store(-1);
  g_core.architectureOverride = -1;
  g_core.floatingPointOverride = -1;
  g_core.deadlineArmed.store(false);
  g_core.softKeys[0] = g_core.softKeys[1] = 0;
  g_core.version = version;
  threadCoreSetPauseStep(pendingPauseStep);
  threadRecordAttach();
}

void deviceCoreStop() {
  g_core.running.store(false);
  semaphoreDestroy(g_core.pauseHandOver);
  semaphoreDestroy(g_core.resumeHandOver);
  semaphoreDestroy(g_core.resumed);
  g_core.pauseHandOver = g_core.resumeHandOver = g_core.resumed = nullptr;
  g_core.state.store(0);
  g_core.quitRequested.store(false);
  g_core.paused.store(false);
  g_core.pausePending.store(false);
  g_core.deadlineArmed.store(false);
}

bool deviceCoreRunning() { return g_core.running.load(); }
void deviceNoteYieldTime() { g_core.lastFullYield.store(timerNowMs()); }
int32_t deviceState() { return g_core.state.load(); }
void deviceSetState(int32_t state) { g_core.state.store(state); }
AppResults& appResults() { return g_results; }
AppVersion& appVersion() { return g_core.version; }
int32_t deviceFreeMemoryKb() { return -1; }

bool appVersionAtLeast(int major, int minor) {
  const AppVersion& v = g_core.version;
  return major < v.major || (major == v.major && v.minor >= minor);
}

int32_t* deviceSoftKeys() { return g_core.softKeys; }
void deviceSetRotationSource(int32_t (*rotation)()) { g_rotation = rotation; }
void deviceSetPauseHooks(const DevicePauseHooks* hooks) { g_pauseHooks = hooks ? *hooks : DevicePauseHooks{}; }

void deviceSetYieldService(DeviceService service, void (*run)()) {
  if (service >= 0 && service < DEVICE_SERVICE_COUNT) g_services[service] = run;
}

void deviceSetVolumeControls(const DeviceVolumeControl* controls, int count) {
  g_volumes = controls ? controls : kDefaultVolumes;
  g_volumeCount = controls ? count : 3;
}

// ---- the application run -------------------------------------------------------------------------

void deviceRunStart() {
  const int quitAfter = configGetIntDefault("SysQuitAfterTime", -1);
  const int autoStop = configGetIntDefault("AutoStop", -1);
  const int ms = quitAfter > autoStop ? quitAfter : autoStop;
  // One more than asked, since the clock counts whole milliseconds: never early.
  g_core.deadline.store(timerNowMs() + ms + 1);
  g_core.deadlineArmed.store(ms >= 0);
  g_signalled = 0;
  g_signalNoticed.store(false);
  const zyrThreadRecord* record = threadRecordCurrent();
  g_signalWake.store(record ? static_cast<zyrSemaphore*>(record->semaphore) : nullptr);
  if (!g_handlers.installed) {
    struct sigaction action{};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    // One handler at a time, so the time of the first request is never half written.
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    ::sigaction(SIGINT, &action, &g_handlers.previousInt);
    ::sigaction(SIGTERM, &action, &g_handlers.previousTerm);
    g_handlers.installed = true;
  }
}

void deviceRunEnd() {
  if (g_handlers.installed) {
    ::sigaction(SIGINT, &g_handlers.previousInt, nullptr);
    ::sigaction(SIGTERM, &g_handlers.previousTerm, nullptr);
    g_handlers.installed = false;
  }
  g_signalWake.store(nullptr);
  g_core.deadlineArmed.store(false);
  g_signalled = 0;
}

// ---- waking threads --------------------------------------------------------------------------------

void appThreadNotify(zyrThreadEntry* target) {
  if (!g_appRunning) return;
  if (zyrThreadRecord* record = threadRecordCurrent())
    if (__atomic_load_n(&record->untilEventDepth, __ATOMIC_ACQUIRE) > 0)
      __atomic_store_n(&record->wakeFlag, 1, __ATOMIC_RELEASE);
  if (threadCoreRunning()) threadWake(target ? target : &g_noThread);
}

void appThreadNotifyAll() {
  if (!g_appRunning) return;
  if (zyrThreadRecord* record = threadRecordCurrent())
    if (record->untilEventDepth > 0) __atomic_store_n(&record->wakeFlag, 1, __ATOMIC_RELEASE);
  if (threadCoreRunning()) threadWake(nullptr);
}

int deviceThreadSleep(int32_t ms) {
  zyrThreadEntry* entry = threadCurrent();
  if (!entry) return 1;
  if (ms <= 0) return 0;
  const int64_t end = timerNowMs() + ms;
  for (int64_t now = timerNowMs(); now < end; now = timerNowMs()) {
    // A thread being ended leaves at once: it ends at its next locked call.
    if (beingEnded(entry)) {
      if (zyrThreadRecord* record = threadRecordCurrent()) record->wakeFlag = 1;
      return 0;
    }
    waitStep(end - now);
  }
  return 0;
}

// ---- pause -----------------------------------------------------------------------------------------

bool appPause(bool wait) {
  if (g_core.paused.exchange(true)) return false;
  drain(g_core.pauseHandOver);
  drain(g_core.resumeHandOver);
  g_core.pausePending.store(true);
  // Threads waiting in a long yield look again now, so the pause is carried out promptly.
  if (threadCoreRunning()) threadWake(nullptr);
  if (wait) semaphoreWaitServicingOsCalls(g_core.pauseHandOver, kHandOverMs);
  return true;
}

bool appResume(bool wait) {
  if (!g_core.paused.exchange(false)) return false;
  g_core.pausePending.store(false);
  releaseHold();
  semaphorePost(g_core.resumed);
  if (wait) semaphoreWaitServicingOsCalls(g_core.resumeHandOver, kHandOverMs);
  return true;
}

// ---- volume ----------------------------------------------------------------------------------------

void volumeStep(bool up) {
  const int32_t id = up ? DEVICE_CALLBACK_VOLUME_UP : DEVICE_CALLBACK_VOLUME_DOWN;
  if (callbacksIsRegistered(ZYR_DEV_DEVICE, id, nullptr, nullptr)) {
    zyrDeviceVolumeEvent event{0};
    if (callbacksEnqueueEvent(ZYR_DEV_DEVICE, id, &event, sizeof event, nullptr, false, volumeDefaultStep,
                              nullptr) == 0)
      return;
  }
  volumeDefaultStep(ZYR_DEV_DEVICE, id, nullptr, nullptr, 0, nullptr);
}

// ---- entries: properties -----------------------------------------------------------------------------

int32_t zyrDeviceGetInt(int32_t property) {
  switch (property) {
    case 0: return 3;     // the desktop's OS identifier
    case 1: return 3000;  // device class
    case 2: return 2;     // device identifier
    case 4: {
      char locale[kStringSize];
      localeText(locale, sizeof locale);
      return languageOf(locale);
    }
    case 5: return g_core.state.load();
    case 6:
    case 7:
      // Memory sizes in KB times 1,024; this platform tells neither.
      deviceError(ZYR_ERR_PARAM, nullptr);
      return -1024;
    case 8: return architecture();
    case 9: return kInterfaceVersion;
    case 10: return 100;
    case 11: return 0;
    case 13: {
      int major = 0, minor = 0;
      if (!osVersion(&major, &minor)) {
        deviceError(ZYR_ERR_GENERIC, "GetVersionEx() failed");
        return 0;
      }
      return major * 65536 + minor;
    }
    case 15: return g_results.previousExitCode;
    case 16: return g_core.floatingPointOverride >= 0 ? g_core.floatingPointOverride : 1;
    case 17: return softKeyValue(0);
    case 18: return softKeyValue(1);
    case 19: return (ENGINE_VERSION_MAJOR << 16) | (ENGINE_VERSION_MINOR << 8) | ENGINE_VERSION_PATCH;
    case 22: return 1;
    case 23: return g_results.previousExceptionCode;
    case 27: return 0;
    case 28: return processorCount();
    case 33: return static_cast<int32_t>(::getpid());
    case 34: return 1;
    default:
      deviceError(ZYR_ERR_PARAM, nullptr);
      return -1;
  }
}

const char* zyrDeviceGetString(int32_t property) {
  // Each call overwrites the text of the one before (on the same thread).
  static thread_local char text[kStringSize];
  text[0] = 0;
  switch (property) {
    case 0: std::snprintf(text, sizeof text, "WINDOWS"); break;
    case 2: std::snprintf(text, sizeof text, "Windows"); break;
    case 3: break;
    case 8: std::snprintf(text, sizeof text, "%s", architectureName(architecture())); break;
    case 9: std::snprintf(text, sizeof text, "%d.%d.%d", ZYR_VERSION_MAJOR, ZYR_VERSION_MINOR, 0); break;
    case 13: {
      int major = 0, minor = 0;
      if (!osVersion(&major, &minor)) deviceError(ZYR_ERR_GENERIC, "GetVersionEx() failed");
      std::snprintf(text, sizeof text, "Windows %d.%d", major, minor);
      break;
    }
    case 14: std::snprintf(text, sizeof text, "i386"); break;
    case 19:
      std::snprintf(text, sizeof text, "%d.%d.%d [%d]", ENGINE_VERSION_MAJOR, ENGINE_VERSION_MINOR,
                    ENGINE_VERSION_PATCH, ENGINE_BUILD_NUMBER);
      break;
    case 20: localeText(text, sizeof text); break;
    case 31: {
      ::tzset();
      const time_t now = ::time(nullptr);
      tm local{};
      const bool daylight = ::localtime_r(&now, &local) && local.tm_isdst > 0;
      std::snprintf(text, sizeof text, "%s", tzname[daylight ? 1 : 0] ? tzname[daylight ? 1 : 0] : "");
      break;
    }
    default: deviceError(ZYR_ERR_PARAM, nullptr); break;
  }
  return text;
}

int32_t zyrDeviceSetInt(int32_t property, int32_t value) {
  if (property == 15) {
    g_results.exitCode = static_cast<int8_t>(value);
    return 0;
  }
  if (property == CAPTURE_FRAME_END_PROPERTY) {
    captureFrameEnd(value);
    return 0;
  }
  deviceError(ZYR_ERR_PARAM, nullptr);
  return 1;
}

int32_t zyrDeviceExecPushNext(const char* name, const char* prependConfig, const char* appendConfig) {
  // Applications older than 4.8 did not know the two texts and may pass anything there.
  if (!appVersionAtLeast(4, 8)) prependConfig = appendConfig = nullptr;
  return execPushModule(name, nullptr, prependConfig, appendConfig);
}

void zyrDeviceLoaderCallStart(int32_t lockMode, void* function) { loaderCallStart(lockMode, function); }
void zyrDeviceLoaderCallDone(int32_t lockMode, void* function) { loaderCallDone(lockMode); }

int32_t zyrEdkGetAppVersionMajor() { return g_core.version.major; }
int32_t zyrEdkGetAppVersionMinor() { return g_core.version.minor; }

void zyrDeviceBacklightOn(void) {}
bool zyrDeviceNetworkCheckStart(void) { return true; }
bool zyrDeviceNetworkCheckStop(void) { return true; }

// ---- entries: yield ------------------------------------------------------------------------------------

int64_t zyrDeviceYield(int32_t ms) {
  const int64_t start = timerNowMs();
  noticeSignal();
  const bool light = ms < 0;
  if (light) ms = 0;
  if (ms < kFullYieldSpacingMs && start - g_core.lastFullYield.load() + ms < kFullYieldSpacingMs) {
    if (light) return start;
    shortPathTimers(start);
    callbacksDeliverQueued();
    return start;
  }
  if (light) {
    zyrThreadEntry* entry = threadCurrent();
    if (beingEnded(entry)) {
      if (zyrThreadRecord* record = threadRecordCurrent()) record->wakeFlag = 1;
      return start;
    }
    if (g_core.pausePending.load()) pauseService();
    appThreadWaitTurn();
    return start;
  }
  zyrThreadRecord* record = threadRecordCurrent();
  if (!record) return start;
  return fullYield(record, ms, start);
}

void zyrDeviceYieldUntilEvent(int32_t ms) {
  if (g_core.running.load() && g_core.quitRequested.load()) {
    zyrDeviceYield(0);
    return;
  }
  zyrThreadRecord* record = threadRecordCurrent();
  if (record) __atomic_add_fetch(&record->untilEventDepth, 1, __ATOMIC_ACQ_REL);
  zyrDeviceYield(ms == 0 ? INT32_MAX : ms);
  if (record) __atomic_sub_fetch(&record->untilEventDepth, 1, __ATOMIC_ACQ_REL);
}

void zyrDeviceUnYield(void) {
  if (zyrThreadRecord* record = threadRecordCurrent()) __atomic_store_n(&record->wakeFlag, 1, __ATOMIC_RELEASE);
  if (threadsMoreThanOne())
    if (zyrThreadEntry* self = threadCurrent()) threadWake(self);
}

// ---- entries: quit and pause ----------------------------------------------------------------------------

void zyrDeviceRequestQuit(void) {
  g_core.quitRequested.store(true);
  if (g_core.state.load() == DEVICE_PAUSING && g_core.paused.load()) {
    g_core.paused.store(false);
    g_core.pausePending.store(false);
    releaseHold();
    semaphorePost(g_core.resumed);
  }
  g_core.state.store(DEVICE_QUITTING);
  g_core.quitRequested.store(true);
  callbacksEnqueueEvent(ZYR_DEV_DEVICE, DEVICE_CALLBACK_QUIT, nullptr, 0, nullptr, false, nullptr, nullptr);
  if (zyrThreadRecord* record = threadRecordCurrent()) __atomic_store_n(&record->wakeFlag, 1, __ATOMIC_RELEASE);
  if (threadsMoreThanOne())
    if (zyrThreadEntry* self = threadCurrent()) threadWake(self);
}

bool zyrDeviceCheckQuitRequest(void) {
  noticeSignal();
  return g_core.running.load() && g_core.quitRequested.load();
}

bool zyrDeviceCheckPauseRequest(void) { return g_core.pauseRequest.exchange(false); }

void zyrDeviceExit(int32_t exitCode) {
  g_results.exitCode = static_cast<int8_t>(exitCode);
  // The other application threads end first; an application thread of its own ends here, the main
  // thread leaves the application's main function as if it had returned.
  threadLeave(exitCode, true);
  leaveApp();
}
