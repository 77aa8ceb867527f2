// Errors of the system layer: one slot per device and thread, set by every failure path and read
// back by the application through each device's GetError and GetErrorString entries.
//
// A failure path sets (or clears) the detail text and then records (device, code, priority):
//     errorSetDetail("Invalid zyrSocket descriptor %#x", handle);
//     errorSet(ZYR_DEV_SOCKET, ZYR_ERR_PARAM, ZYR_PRI_MISUSE);
// The priority is stored, never compared: the last error of a device wins. Errors are recorded
// only while the thread's error-recording depth is above 0 (while the application runs), and
// never inside the internal call bracket (loaderCallLeave .. loaderCallReturn).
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

// Device-specific codes, for devices whose own headers do not define them (the file device's
// codes live in drives.h). errorCodeName knows every name.
enum : uint32_t {
  ZYR_MEDIA_ERR_FILEFORMAT = 1000,   // AUDIO and VIDEO
  ZYR_MEDIA_ERR_WRONG_STATE = 1001,  // AUDIO and VIDEO
  ZYR_MEMORY_ERR_INVALID_PTR = 1000,
  ZYR_MEMORY_ERR_NO_MEM = 1001,
  ZYR_MEMORY_ERR_INVALID_STATE = 1002,
  ZYR_SOCKET_ERR_WOULDBLOCK = 1000,
  ZYR_SOCKET_ERR_INPROGRESS = 1001,
  ZYR_SOCKET_ERR_ALREADY = 1002,
  ZYR_SOCKET_ERR_NOTSOCK = 1003,
  ZYR_SOCKET_ERR_MSGSIZE = 1004,
  ZYR_SOCKET_ERR_ADDRINUSE = 1005,
  ZYR_SOCKET_ERR_NETDOWN = 1006,
  ZYR_SOCKET_ERR_CONNRESET = 1007,
  ZYR_SOCKET_ERR_ISCONN = 1008,
  ZYR_SOCKET_ERR_NOTCONN = 1009,
  ZYR_SOCKET_ERR_SHUTDOWN = 1010,
  ZYR_SOCKET_ERR_TIMEDOUT = 1011,
  ZYR_SOCKET_ERR_CONNREFUSED = 1012,
  ZYR_SOCKET_ERR_UNKNOWN_HOST = 1013,
  ZYR_SECURESTORAGE_ERR_INSUFF = 1000,
  ZYR_SECURESTORAGE_ERR_CORRUPT = 1001,
  ZYR_VIBRA_ERR_DISABLED = 1000,
  ZYR_COMPRESSION_ERR_BAD_DATA = 1000,
  ZYR_COMPRESSION_ERR_INSUFF = 1002,
  ZYR_CRYPTO_ERR_INVALID_SIG = 1000,
  ZYR_CRYPTO_ERR_SIG_CHECK = 1001,
};

// Priority of an error: stored with it, never compared.
enum zyrErrorPriority : uint32_t { ZYR_PRI_EXPECTED = 0, ZYR_PRI_FAILURE = 1, ZYR_PRI_MISUSE = 2 };

constexpr int ZYR_ERROR_TEXT_SIZE = 128;  // 127 characters and the terminator

struct zyrErrorSlot {
  uint32_t code;      // 0 = no error
  uint32_t priority;  // zyrErrorPriority
  char text[ZYR_ERROR_TEXT_SIZE];
};

// The loader's record of a thread that entered its world (the main thread and every application
// thread); the UI thread and the loader's service threads have none.
struct zyrThreadRecord {
  const void* currentFunction;  // entry function of the system-layer call in progress, or null
  int32_t errorDepth;           // errors are recorded only while this is above 0
  int32_t internalDepth;        // above 0 inside an internal call bracket
  zyrErrorSlot slots[ZYR_DEVICE_SLOTS];
  char detail[ZYR_ERROR_TEXT_SIZE];  // detail of the next error
  // Yield and scheduling state, read by the device yield and the thread core.
  int32_t wakeFlag;             // set to end the thread's current yield early
  int32_t untilEventDepth;      // above 0 inside zyrDeviceYieldUntilEvent
  int32_t inPauseService;       // the thread is carrying out a pause
  int32_t inPauseWait;
  int32_t inYield;
  void* semaphore;              // the thread's own semaphore (a zyrSemaphore), made on attach
};

// The calling thread's record, or null for a thread the loader does not know. Wrapped calls read
// it on every call, so it is one load away.
extern thread_local constinit zyrThreadRecord* t_threadRecord;
inline zyrThreadRecord* threadRecordCurrent() { return t_threadRecord; }
// Gives the calling thread a record (zero-filled) if it has none; the loader's main thread and
// every application thread attach. Returns the record.
zyrThreadRecord* threadRecordAttach();
void threadRecordDetach();

// The detail of the next error: printf rules, cut to 127 characters; null clears it. Nothing
// happens on a thread without a record.
void errorSetDetail(const char* format, ...) __attribute__((format(printf, 1, 2)));
void errorSetDetailV(const char* format, va_list args);
void errorSetDetailText(const char* text);
// Records an error in the calling thread's slot of the device (or of the extension with that
// id): "<code name> in <running function>[ - <detail>]". Always returns 0.
uint32_t errorSet(uint32_t device, uint32_t code, uint32_t priority);
// The one-line form of a failure path: sets the detail from the format (null clears it), then
// records the error. Returns 0, as errorSet does.
uint32_t errorRaise(uint32_t device, uint32_t code, uint32_t priority, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
uint32_t errorRaiseV(uint32_t device, uint32_t code, uint32_t priority, const char* format,
                     va_list args);
// The slot's code, which is then cleared (text and priority stay). 0 without a slot.
uint32_t errorGet(uint32_t device);
// The slot's text; the empty text without a slot.
const char* errorGetString(uint32_t device);
// The slot's code without clearing it, and its text when textOut is given.
uint32_t errorPeek(uint32_t device, const char** textOut);
// "ZYR_<DEVICE>_ERR_<REASON>", "unknown error on device<DEVICE>" for a code the device does not
// name, the empty text for unused ids and extensions. Written into buffer (size bytes).
const char* errorCodeName(uint32_t device, uint32_t code, char* buffer, int size);
// The device's name in texts ("FILE"), the empty text for unused ids and extensions.
const char* errorDeviceName(uint32_t device);
void errorRecordingPush();
void errorRecordingPop();
// The internal call bracket: calls whose failure the loader expects and handles itself leave no
// error behind for the application.
void loaderCallLeave();
void loaderCallReturn();

// Extensions keep their error slot in their registry record; the registry tells where it is.
using ErrorExtensionSlotLookup = zyrErrorSlot* (*)(uint32_t id);
void errorSetExtensionSlotLookup(ErrorExtensionSlotLookup lookup);

// The early error: an error raised on a thread without a record (the UI thread serving another
// thread's request) waits here until that thread takes it over at the end of its hand-over.
void errorEarlyClear();
// Records the waiting error, if any, on the calling thread (naming its running function) and
// empties the store. The thread core calls it at the end of every hand-over to the UI thread.
void errorEarlyHandOver();
// Looks at the waiting error without taking it; false when there is none.
bool errorEarlyPeek(uint32_t* device, uint32_t* code, uint32_t* priority);

// The extension kit's variadic form of zyrEdkErrorSetStringV, for the loader's built-in
// extensions.
void zyrEdkErrorSetString(const char* format, ...);
