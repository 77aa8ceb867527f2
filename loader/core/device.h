// The device core: what the application runs on (the device properties), the yield that gives the
// loader time to work, and the requests of the environment: quit and pause.
//
// The yield (zyrDeviceYield) is where an application thread meets the loader: its queued
// callbacks and due timers run there, the per-yield device services (sockets, sound, vibration,
// camera) run there about every 10 ms, a pending pause is carried out there, and the thread waits
// there on its own semaphore, with neither the loader lock nor its turn held, until its time is up
// or work arrives for it.
//
// Quit: closing the window, the configured run time ([ZYR] "SysQuitAfterTime" or "AutoStop",
// milliseconds, the larger wins) and SIGINT or SIGTERM all become zyrDeviceRequestQuit; the quit
// callback (device callback 2) reaches the registering threads at their next yield. A second
// signal while the first is pending has its default effect, so a game that never looks still ends,
// unless it arrives within a second of the first: wrappers such as timeout deliver one signal
// twice.
// Pause: the UI side calls appPause and appResume; an application thread carries the pause out in
// its next yield or wait, holding the other application threads meanwhile.
//
// Settings read: [ZYR] SysQuitAfterTime, AutoStop (as an application starts), DevVolNumSteps.
// Environment read: LC_ALL, LANG (locale), NUMBER_OF_PROCESSORS, TZ (through the C library).
#pragma once
#include <cstdint>

struct zyrThreadEntry;

enum DeviceState : int32_t { DEVICE_PAUSING = 3, DEVICE_QUITTING = 4, DEVICE_RUNNING = 5 };

void deviceCoreStart();
void deviceCoreStop();
bool deviceCoreRunning();
// Records the current time as the time of the last full yield.
void deviceNoteYieldTime();

// Whether SIGINT or SIGTERM came while the application runs (a dialog that waits asks).
bool deviceQuitSignalled();

int32_t deviceState();
void deviceSetState(int32_t state);

// Results of the running application and of the one before it (device properties 15 and 23).
struct AppResults {
  int8_t exitCode;
  uint8_t exceptionCode;
  int8_t previousExitCode;
  uint8_t previousExceptionCode;
};
AppResults& appResults();

// Version of the running application's module (0 when it exports none) and its architecture.
struct AppVersion {
  uint8_t major;
  uint8_t minor;
  int32_t architecture;
};
AppVersion& appVersion();
constexpr int32_t ARCH_X86 = 9;
// Whether the running application's version is at least major.minor.
bool appVersionAtLeast(int major, int minor);

// Free memory of the device in KB, or -1 when the platform does not tell.
int32_t deviceFreeMemoryKb();

// The engine product's version and build (device property and string 19).
constexpr int ENGINE_VERSION_MAJOR = 1;
constexpr int ENGINE_VERSION_MINOR = 0;
constexpr int ENGINE_VERSION_PATCH = 0;
constexpr int ENGINE_BUILD_NUMBER = 1;

// Device callbacks raised by the loader (device 0).
enum : int32_t {
  DEVICE_CALLBACK_PAUSE = 0,
  DEVICE_CALLBACK_UNPAUSE = 1,
  DEVICE_CALLBACK_QUIT = 2,
  DEVICE_CALLBACK_VOLUME_UP = 17,
  DEVICE_CALLBACK_VOLUME_DOWN = 18,
};
// The data of the volume callbacks: a callback sets handled to keep the loader's own step from
// changing the volumes.
struct zyrDeviceVolumeEvent {
  int32_t handled;
};

// ---- the application run -------------------------------------------------------------------------

// As the application's main function starts: turns the configured run time into a deadline and
// makes SIGINT and SIGTERM quit requests. As it ends: forgets both.
void deviceRunStart();
void deviceRunEnd();

// ---- waking threads --------------------------------------------------------------------------------

// Work was queued for target (null: for no thread in particular): ends the yield of every thread
// waiting for an event, and the current wait of target.
void appThreadNotify(zyrThreadEntry* target);
// The same for every application thread.
void appThreadNotifyAll();

// The extension kit's sleep: waits ms while staying pausable, delivering nothing. 1 on a thread
// that is no application thread.
int deviceThreadSleep(int32_t ms);

// ---- pause -------------------------------------------------------------------------------------------

// Called on the UI side. appPause: false when already paused; with wait, waits up to 5 s for an
// application thread to carry the pause out. appResume: false when not paused; with wait, waits up
// to 5 s for the resume to be carried out.
bool appPause(bool wait);
bool appResume(bool wait);

// What the media and input devices do around a pause; each may be null.
struct DevicePauseHooks {
  void (*pauseMedia)();          // stop the mixer output; pause audio and video unless allowed
  void (*pauseMediaOnUi)();      // run on the UI thread after pauseMedia
  void (*resumeMedia)();         // unless quitting: restart the mixer output, resume audio, video
  void (*resumeMediaOnUi)();     // run on the UI thread, quitting or not
  void (*releaseKeys)();         // every held key is let go
  void (*invalidateSurface)();   // called when the Surface subsystem runs
  bool (*glWantsPauseCallbacks)();  // the GL suspend and resume callbacks are raised around it
};
void deviceSetPauseHooks(const DevicePauseHooks* hooks);

// ---- the per-yield device services ------------------------------------------------------------------

// In the order they run.
enum DeviceService : int { DEVICE_SERVICE_SOCKETS, DEVICE_SERVICE_SOUND, DEVICE_SERVICE_VIBRA,
                           DEVICE_SERVICE_CAMERA, DEVICE_SERVICE_COUNT };
void deviceSetYieldService(DeviceService service, void (*run)());

// ---- volume keys -------------------------------------------------------------------------------------

// A volume key: raises device callback 17 (up) or 18 (down) when the application registered it,
// with the loader's own step as its completion; otherwise takes the step at once.
void volumeStep(bool up);
// The volumes the step changes: property 0 of the sound, audio and video devices, each while its
// subsystem runs. A test may replace them (null: the devices' own).
struct DeviceVolumeControl {
  uint32_t subsystem;
  int32_t (*get)(int32_t property);
  int32_t (*set)(int32_t property, int32_t value);
};
void deviceSetVolumeControls(const DeviceVolumeControl* controls, int count);

// ---- properties set by other devices ---------------------------------------------------------------

// The two soft-key position values (properties 17 and 18); the keyboard sets them at its start.
int32_t* deviceSoftKeys();
// The surface's rotation (0 to 3) added to them; null: none.
void deviceSetRotationSource(int32_t (*rotation)());
