// Errors of the system layer: one slot per device and thread, set by every failure path and read
// back by the application through each device's GetError and GetErrorString entries.
// Depends on: the function table (to name the running function in texts).
#pragma once
#include <cstdarg>
#include <cstdint>

// Device ids shared by errors and callbacks; 26 and above are extension name hashes.
enum : uint32_t {
  ZYR_DEV_DEVICE = 0,
  ZYR_DEV_FILE = 1,
  ZYR_DEV_SURFACE = 2,
  ZYR_DEV_AUDIO = 3,
  ZYR_DEV_POINTER = 6,
  ZYR_DEV_DEBUG = 7,
  ZYR_DEV_VIDEO = 8,
  ZYR_DEV_MEMORY = 9,
  ZYR_DEV_SOUND = 11,
  ZYR_DEV_SOCKET = 12,
  ZYR_DEV_KEYBOARD = 13,
  ZYR_DEV_TIMER = 14,
  ZYR_DEV_SECURESTORAGE = 16,
  ZYR_DEV_VIBRA = 17,
  ZYR_DEV_CONFIG = 18,
  ZYR_DEV_GL = 20,
  ZYR_DEV_COMPRESSION = 21,
  ZYR_DEV_CRYPTO = 22,
  ZYR_DEV_EXT = 24,
  ZYR_DEV_ACCELEROMETER = 25,
};
constexpr uint32_t ZYR_DEVICE_SLOTS = 26;

// Codes every device shares; device-specific codes start at 1000.
enum zyrErrorCode : uint32_t {
  ZYR_ERR_NONE = 0,
  ZYR_ERR_PARAM = 1,
  ZYR_ERR_TOO_MANY = 2,
  ZYR_ERR_ALREADY_REG = 3,
  ZYR_ERR_NOT_FOUND = 4,
  ZYR_ERR_UNAVAIL = 5,
  ZYR_ERR_DEVICE = 6,
  ZYR_ERR_UNSUPPORTED = 7,
  ZYR_ERR_MEM = 8,
  ZYR_ERR_GENERIC = 9,
  ZYR_ERR_INVALID_DRIVE = 10,
  ZYR_ERR_INVALID_PATH = 11,
};

// Priority of an error: stored with it, never compared.
enum zyrErrorPriority : uint32_t { ZYR_PRI_EXPECTED = 0, ZYR_PRI_FAILURE = 1, ZYR_PRI_MISUSE = 2 };

struct zyrErrorSlot {
  uint32_t code;
  uint32_t priority;
  char text[128];
};

struct zyrThreadRecord {
  const void* currentFunction;  // entry function of the system-layer call in progress, or null
  int32_t errorDepth;           // errors are recorded only while this is above 0
  int32_t internalDepth;        // above 0 inside an internal call bracket
  zyrErrorSlot slots[ZYR_DEVICE_SLOTS];
  char detail[128];             // detail of the next error
};

// The calling thread's record, or null for a thread the loader does not know.
zyrThreadRecord* threadRecordCurrent();
// Gives the calling thread a record (zero-filled) if it has none; the loader's main thread and
// every application thread attach. Returns the record.
zyrThreadRecord* threadRecordAttach();
void threadRecordDetach();

void errorSetDetail(const char* format, ...) __attribute__((format(printf, 1, 2)));
void errorSetDetailV(const char* format, va_list args);
void errorSetDetailText(const char* text);
uint32_t errorSet(uint32_t device, uint32_t code, uint32_t priority);
uint32_t errorGet(uint32_t device);
const char* errorGetString(uint32_t device);
uint32_t errorPeek(uint32_t device, const char** textOut);
const char* errorCodeName(uint32_t device, uint32_t code, char* buffer, int size);
void errorRecordingPush();
void errorRecordingPop();
void loaderCallLeave();
void loaderCallReturn();
void errorEarlyClear();
