// Public types of the system layer: the handles, callbacks and records that cross the boundary
// between the loader and the modules through the entries of zyr/zyr_entries.inc.
//
// Records follow the host: pointers are 8 bytes, so a record that holds one is laid out with the
// host's alignment. Records that also live in files or on the wire are never copied there whole.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

// ---- Devices, errors and callbacks ----------------------------------------------------------

// Names a device of the system layer: 0 to 25 are the built-in devices, anything from 26 up is an
// extension's name hash. The same ids address error slots and callback registrations.
typedef uint32_t zyrDeviceId;

// An application callback: the device's event record (or null) and the registration's user data.
// The last callback's result is what the event's completion sees; the debug device's error
// callback returns 0 to say it has handled the report.
typedef int32_t (*zyrCallback)(void* systemData, void* userData);

// A callback bound to one instance (a socket, a sound channel, a thread): it receives the instance
// first. Socket callbacks receive the socket handle widened to a pointer.
typedef int32_t (*zyrInstanceCallback)(void* instance, void* systemData, void* userData);

// Runs once after all callbacks of an event, with the last callback's result.
typedef void (*zyrCallbackCompletion)(zyrDeviceId device, int32_t callbackId, void* systemData,
                                      void* instance, int32_t result, void* userData);

// ---- Extensions -----------------------------------------------------------------------------

// An extension's start: 1 means it failed and stays failed for the run; anything else succeeds.
typedef int32_t (*zyrExtInitFn)(void);
typedef void (*zyrExtTerminateFn)(void);

// A function handed to the UI thread. It is called with 12 argument words: the ones the caller
// passed (each as an intptr_t or a pointer, since they are read back as words), then zeros. Its
// result word, a handle or a number, comes back to the caller.
typedef void* (*zyrOSCallFn)(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                             intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t);

// ---- Memory ---------------------------------------------------------------------------------

// The calling thread's memory manager, behind zyrMalloc, zyrRealloc and zyrFree.
struct zyrUserMemMgr {
    void* (*mallocFn)(size_t size);
    void* (*reallocFn)(void* ptr, size_t size);
    void (*freeFn)(void* ptr);
};
static_assert(sizeof(zyrUserMemMgr) == 3 * sizeof(void*));

// ---- Files ----------------------------------------------------------------------------------

// An open file: 1000 to 1031 for the pool, another value for the loader's reserve record; 0 is
// "no file".
typedef int32_t zyrFile;

// An open directory listing; at most 4 exist at once.
struct zyrFileListRecord;
typedef zyrFileListRecord* zyrFileList;

// A file system that the application adds with zyrFileAddUserFileSys. Slots 0 to 8 are required;
// without writeFn the drive is read-only. The handles are the application's own and are passed
// back unchanged. The loader compares whole tables when one is removed, so keep the unused slots
// as they were when it was added.
struct zyrFileUserSystem {
    void* (*openFn)(const char* path, const char* mode);                              // 0
    uint32_t (*readFn)(void* buffer, uint32_t size, uint32_t count, void* handle);    // 1
    void (*reserved2)(void);                                                          // 2: never called, must be set
    int32_t (*seekFn)(void* handle, int32_t offset, int32_t origin);                  // 3: 0 on success
    int32_t (*tellFn)(void* handle);                                                  // 4
    int32_t (*closeFn)(void* handle);                                                 // 5
    void* (*listOpenFn)(const char* path);                                            // 6
    int32_t (*listNextFn)(void* list, char* name, uint32_t size);                     // 7: 0 when a name was written
    int32_t (*listCloseFn)(void* list);                                               // 8
    uint32_t (*writeFn)(const void* buffer, uint32_t size, uint32_t count, void* handle);  // 9: optional
    int32_t (*deleteFn)(const char* path);                                            // 10: optional, 0 on success
    void (*reserved[5])(void);                                                        // 11 to 15: never called
};
static_assert(sizeof(zyrFileUserSystem) == 16 * sizeof(void*));

// ---- Decompression and crypto ---------------------------------------------------------------

// An open decompression stream, 1 to 4; 0 is none.
typedef int32_t zyrDecompressionHandle;

// What a stream asks its read function for: copy up to length bytes of compressed input into
// buffer.
struct zyrDecompressionRequest {
    void* buffer;
    uint32_t length;
};
static_assert(sizeof(zyrDecompressionRequest) == 16);

// Returns the bytes copied; 0 or less means the input has ended.
typedef int32_t (*zyrDecompressionReadFn)(zyrDecompressionRequest* request, void* userData);

// An open SHA-1 digest.
struct zyrSHA1Context;
typedef zyrSHA1Context* zyrSHA1;

// ---- Sockets --------------------------------------------------------------------------------

// An open socket, 3000 to 3031; 0 is none.
typedef int32_t zyrSocket;

// An address as the application passes and receives it. Operations that fill one clear it first.
struct zyrInetAddress {
    uint8_t kind;          // 0: a numeric address; otherwise name and shortName apply
    char name[128];
    uint8_t shortName;
    uint32_t address;      // IPv4, network byte order
    uint16_t port;         // network byte order
    char text[128];        // filled by zyrInetToString
};
static_assert(sizeof(zyrInetAddress) == 268);
static_assert(offsetof(zyrInetAddress, address) == 132);
static_assert(offsetof(zyrInetAddress, port) == 136);
static_assert(offsetof(zyrInetAddress, text) == 138);

// ---- Keyboard -------------------------------------------------------------------------------

// Key codes. 200 to 210 are abstract game keys that configuration maps onto real keys.
enum zyrKey : int32_t {
    zyrKeyNone = 0,
    zyrKeyEsc = 1,
    zyrKeyTab = 2,
    zyrKeyBackspace = 3,
    zyrKeyEnter = 4,
    zyrKeyShift = 5,
    zyrKeyControl = 6,
    zyrKeySpace = 8,
    zyrKeyLeft = 9,
    zyrKeyUp = 10,
    zyrKeyRight = 11,
    zyrKeyDown = 12,
    zyrKey0 = 13, zyrKey1, zyrKey2, zyrKey3, zyrKey4, zyrKey5, zyrKey6, zyrKey7, zyrKey8, zyrKey9,
    zyrKeyA = 23, zyrKeyB, zyrKeyC, zyrKeyD, zyrKeyE, zyrKeyF, zyrKeyG, zyrKeyH, zyrKeyI, zyrKeyJ,
    zyrKeyK, zyrKeyL, zyrKeyM, zyrKeyN, zyrKeyO, zyrKeyP, zyrKeyQ, zyrKeyR, zyrKeyS, zyrKeyT,
    zyrKeyU, zyrKeyV, zyrKeyW, zyrKeyX, zyrKeyY, zyrKeyZ,
    zyrKeyF1 = 49, zyrKeyF2, zyrKeyF3, zyrKeyF4, zyrKeyF5, zyrKeyF6, zyrKeyF7, zyrKeyF8, zyrKeyF9,
    zyrKeyF10 = 58,
    zyrKeyNumPad0 = 59, zyrKeyNumPad1, zyrKeyNumPad2, zyrKeyNumPad3, zyrKeyNumPad4, zyrKeyNumPad5,
    zyrKeyNumPad6, zyrKeyNumPad7, zyrKeyNumPad8, zyrKeyNumPad9,
    zyrKeyNumPadPlus = 69,
    zyrKeyNumPadMinus = 70,
    zyrKeyNumPadEnter = 71,
    zyrKeyRSK = 72,
    zyrKeyLSK = 73,
    zyrKeyLS = 74,
    zyrKeyRS = 75,
    zyrKeyHash = 76,
    zyrKeyStar = 77,
    zyrKeyOk = 78,
    zyrKeyCLR = 79,
    zyrKeyVolUp = 80,
    zyrKeyVolDown = 81,
    zyrKeyCamera = 82,
    zyrKeyMic = 83,
    zyrKeyFn = 84,
    zyrKeySym = 85,
    zyrKeyAccept = 86,
    zyrKeyEnd = 87,
    zyrKeyHomePage = 88,
    zyrKeyButton1 = 89, zyrKeyButton2, zyrKeyButton3, zyrKeyButton4, zyrKeyButton5, zyrKeyButton6,
    zyrKeyButton7, zyrKeyButton8,
    zyrKeyF11 = 97,
    zyrKeyF12 = 98,
    zyrKeyAlt = 99,
    zyrKeyRControl = 100,
    zyrKeyRAlt = 101,
    zyrKeyRShift = 102,
    zyrKeyBackquote = 103,
    zyrKeyComma = 104,
    zyrKeyPeriod = 105,
    zyrKeySlash = 106,
    zyrKeyBackslash = 107,
    zyrKeySemicolon = 108,
    zyrKeyQuote = 109,
    zyrKeyLeftBracket = 110,
    zyrKeyRightBracket = 111,
    zyrKeyEquals = 112,
    zyrKeyMinus = 113,
    zyrKeyCapsLock = 114,
    zyrKeyNumPadPeriod = 115,
    zyrKeyNumPadSlash = 116,
    zyrKeyNumLock = 117,
    zyrKeyInsert = 118,
    zyrKeyHome = 119,
    zyrKeyPageUp = 120,
    zyrKeyPageDown = 121,
    zyrKeyPcEnd = 122,      // the PC keyboard's End key; zyrKeyEnd is the handset's
    zyrKeyDelete = 123,
    zyrKeyPause = 124,
    zyrKeyAt = 125,
    zyrKeyBack = 126,
    zyrKeyMenu = 127,
    zyrKeySearch = 128,
    zyrKeyPrintScreen = 131,
    zyrKeyScrollLock = 132,
    zyrKeyAbsGameA = 200,
    zyrKeyAbsGameB = 201,
    zyrKeyAbsGameC = 202,
    zyrKeyAbsGameD = 203,
    zyrKeyAbsUp = 204,
    zyrKeyAbsDown = 205,
    zyrKeyAbsLeft = 206,
    zyrKeyAbsRight = 207,
    zyrKeyAbsOk = 208,
    zyrKeyAbsASK = 209,
    zyrKeyAbsBSK = 210,
    zyrKeyCount = 211
};
static_assert(sizeof(zyrKey) == 4);

// Keyboard callback 0: a key went down or up.
struct zyrKeyboardKeyEvent {
    int32_t key;
    int32_t pressed;
};
static_assert(sizeof(zyrKeyboardKeyEvent) == 8);

// Keyboard callback 1 carries one typed character, a uint16_t, as its data.

// ---- Pointer --------------------------------------------------------------------------------

// Pointer callback 0.
struct zyrPointerButtonEvent {
    int32_t button;
    int32_t pressed;
    int32_t x;
    int32_t y;
};
static_assert(sizeof(zyrPointerButtonEvent) == 16);

// Pointer callback 1.
struct zyrPointerMotionEvent {
    int32_t x;
    int32_t y;
};
static_assert(sizeof(zyrPointerMotionEvent) == 8);

// ---- Surface and window ---------------------------------------------------------------------

// A block of pixels. pixelType: layout in bits 0-3, bytes per pixel in bits 4-6, 0x400 red in the
// top field, 0x800 blue in the top field (0x422 is RGB565, the surface's own).
struct zyrSurfaceDesc {
    int32_t width;
    int32_t height;
    int32_t pitch;         // bytes from one row to the next
    int32_t pixelType;
    void* pixels;
};
static_assert(sizeof(zyrSurfaceDesc) == 24);

// Surface callback 0, run inside zyrSurfaceShow.
struct zyrSurfacePresentInfo {
    zyrSurfaceDesc application;
    zyrSurfaceDesc device;
    int32_t reserved0;
    int32_t reserved1;
    int32_t deviceWidth;
    int32_t deviceHeight;
    int32_t reserved2;
};
static_assert(sizeof(zyrSurfacePresentInfo) == 72);

// Surface callback 1, queued when the surface takes a new size.
struct zyrSurfaceSizeInfo {
    uint8_t flag;          // always 0
    int32_t width;
    int32_t height;
    int32_t rotation;
    int32_t pitch;
};
static_assert(sizeof(zyrSurfaceSizeInfo) == 20);
static_assert(offsetof(zyrSurfaceSizeInfo, width) == 4);

// A display mode, exchanged with the window extension.
struct zyrWindowDisplayMode {
    int32_t width;
    int32_t height;
    int32_t bitsPerPixel;
    int32_t refreshRate;   // Hz, 0 = any
    int32_t reserved;      // always 0
};
static_assert(sizeof(zyrWindowDisplayMode) == 20);

// ---- Sound ----------------------------------------------------------------------------------

// Audio callback 2 (a track ended) carries the channel as one int32_t.

// Sound channel callback 0: the channel reached the end of its samples. Return 0 to stop it;
// anything else continues, with newSamples when the callback set them, else from the loop start.
struct zyrSoundSampleEndInfo {
    int32_t channel;
    int32_t repeatsLeft;
    const int16_t* newSamples;
    int32_t newSampleCount;
};
static_assert(sizeof(zyrSoundSampleEndInfo) == 24);

// Sound channel callback 2: the channel stopped.
struct zyrSoundStopInfo {
    int32_t channel;
    int32_t reserved[3];
};
static_assert(sizeof(zyrSoundStopInfo) == 16);

// Sound channel callbacks 1 and 3: produce samples (frames when stereo) into target and return how
// many were produced. Runs on the mixer's thread.
struct zyrSoundGenerateInfo {
    int32_t channel;
    int16_t* target;
    int32_t wanted;
    int32_t mix;           // 1: add into target, 0: overwrite it
    const int16_t* source; // the channel's current sample data
    int32_t sourceLeft;
    int32_t reserved;
    uint8_t endOfSample;   // set by the callback to end the sample
    uint8_t stereo;
};
static_assert(sizeof(zyrSoundGenerateInfo) == 48);
