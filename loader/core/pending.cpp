// Entries whose devices have not been built yet: each answers its failure value. A device that
// gains its real entries takes their lines out of this file.
#include "entries.h"

int32_t zyrAccelerometerGetInt(int32_t property) { return -1; }
int32_t zyrAccelerometerGetX(void) { return 0; }
int32_t zyrAccelerometerGetY(void) { return 0; }
int32_t zyrAccelerometerGetZ(void) { return 0; }
int32_t zyrAccelerometerStart(void) { return 1; }
void zyrAccelerometerStop(void) {}
int32_t zyrAudioGetInt(int32_t property) { return 0; }
bool zyrAudioIsCodecSupported(int32_t codec) { return false; }
bool zyrAudioIsPlaying(void) { return false; }
int32_t zyrAudioPause(void) { return 1; }
int32_t zyrAudioPlay(const char* path, int32_t repeatCount) { return 1; }
int32_t zyrAudioPlayFromBuffer(const void* data, uint32_t length, int32_t repeatCount) { return 1; }
int32_t zyrAudioRegister(int32_t callbackId, zyrCallback callback, void* userData) { return 1; }
int32_t zyrAudioResume(void) { return 1; }
int32_t zyrAudioSetInt(int32_t property, int32_t value) { return 1; }
void zyrAudioStop(void) {}
int32_t zyrAudioUnRegister(int32_t callbackId, zyrCallback callback) { return 1; }
int32_t zyrDebugAssertShow(int32_t type, const char* text) { return 0; }
int32_t zyrDebugErrorShow(int32_t buttonSet, const char* text) { return 0; }
int32_t zyrDebugGetInt(int32_t property) { return -1; }
bool zyrDebugIsDebuggerPresent(void) { return false; }
void zyrDebugOutputString(const char* text) {}
void zyrDebugPrint(int32_t x, int32_t y, const char* text, int32_t wrap) {}
int32_t zyrDebugRegister(int32_t callbackId, zyrCallback callback, void* userData) { return 1; }
int32_t zyrDebugSetInt(int32_t property, int32_t value) { return 1; }
bool zyrDebugTraceChannelSwitch(uint32_t channel, bool on) { return false; }
void zyrDebugTraceClearFile(void) {}
void zyrDebugTraceFlush(void) {}
void zyrDebugTraceLine(uint32_t channel, const char* text) {}
int32_t zyrDebugUnRegister(int32_t callbackId, zyrCallback callback) { return 1; }
void zyrDeviceBacklightOn(void) {}
bool zyrDeviceCheckPauseRequest(void) { return false; }
const char* zyrDeviceGetString(int32_t property) { return ""; }
bool zyrDeviceNetworkCheckStart(void) { return false; }
bool zyrDeviceNetworkCheckStop(void) { return false; }
int32_t zyrDeviceRegister(int32_t callbackId, zyrCallback callback, void* userData) { return 1; }
int32_t zyrDeviceUnRegister(int32_t callbackId, zyrCallback callback) { return 1; }
void zyrDeviceUnYield(void) {}
void zyrDeviceYieldUntilEvent(int32_t ms) {}
int32_t zyrExtGet(const char* name, void* target, uint32_t size) { return 1; }
int32_t zyrExtGetHash(uint32_t hash, void* target, uint32_t size) { return 1; }
void zyrFree(void* ptr) {}
void zyrFreeBase(void* ptr) {}
int32_t zyrGLGetInt(int32_t property) { return -1; }
void* zyrGLGetNativeWindow(void) { return nullptr; }
int32_t zyrGLRegister(int32_t callbackId, zyrCallback callback, void* userData) { return 1; }
int32_t zyrGLUnRegister(int32_t callbackId, zyrCallback callback) { return 1; }
int32_t zyrGLUnavailable(void) { return 0; }
int32_t zyrInetAton(uint32_t* address, const char* text) { return 1; }
uint32_t zyrInetHtonl(uint32_t value) { return 0; }
uint16_t zyrInetHtons(uint16_t value) { return 0; }
int32_t zyrInetLookup(const char* name, zyrInetAddress* result, zyrCallback callback, void* userData) { return 1; }
void zyrInetLookupCancel(void) {}
char* zyrInetNtoa(uint32_t address, char* buffer, uint32_t size) { return nullptr; }
uint32_t zyrInetNtohl(uint32_t value) { return 0; }
uint16_t zyrInetNtohs(uint16_t value) { return 0; }
char* zyrInetToString(zyrInetAddress* address) { return nullptr; }
uint8_t zyrKeyboardAnyKey(void) { return 0; }
void zyrKeyboardClearState(void) {}
uint16_t zyrKeyboardGetChar(void) { return 0xFFFF; }
int32_t zyrKeyboardGetDisplayName(char* buffer, zyrKey key, int32_t terminate) { return 1; }
int32_t zyrKeyboardGetInt(int32_t property) { return 0; }
int32_t zyrKeyboardGetState(zyrKey key) { return 0; }
int32_t zyrKeyboardRegister(int32_t callbackId, zyrCallback callback, void* userData) { return 1; }
int32_t zyrKeyboardSetInt(int32_t property, int32_t value) { return 1; }
int32_t zyrKeyboardUnRegister(int32_t callbackId, zyrCallback callback) { return 1; }
int32_t zyrKeyboardUpdate(void) { return 1; }
void* zyrMalloc(size_t size) { return nullptr; }
void* zyrMallocBase(size_t size) { return nullptr; }
int32_t zyrMemoryGetInt(int32_t property) { return -1; }
int32_t zyrMemoryGetUserMemMgr(zyrUserMemMgr* out) { return 1; }
void* zyrMemoryHeapAddress(int32_t heapId) { return nullptr; }
int32_t zyrMemoryHeapCreate(int32_t heapId) { return 1; }
int32_t zyrMemoryHeapDestroy(int32_t heapId, int32_t refuseIfNotEmpty) { return 1; }
int32_t zyrMemorySetInt(int32_t property, int32_t value) { return 1; }
int32_t zyrMemorySetUserMemMgr(const zyrUserMemMgr* manager) { return 1; }
int32_t zyrPointerGetInt(int32_t property) { return -1; }
int32_t zyrPointerGetState(int32_t button) { return 0; }
int32_t zyrPointerGetTouchState(int32_t touchId) { return 0; }
int32_t zyrPointerGetTouchX(int32_t touchId) { return 0; }
int32_t zyrPointerGetTouchY(int32_t touchId) { return 0; }
int32_t zyrPointerGetX(void) { return 0; }
int32_t zyrPointerGetY(void) { return 0; }
int32_t zyrPointerRegister(int32_t callbackId, zyrCallback callback, void* userData) { return 1; }
int32_t zyrPointerSetInt(int32_t property, int32_t value) { return 1; }
int32_t zyrPointerUnRegister(int32_t callbackId, zyrCallback callback) { return 1; }
int32_t zyrPointerUpdate(void) { return 1; }
void* zyrRealloc(void* ptr, size_t size) { return nullptr; }
void* zyrReallocBase(void* ptr, size_t size) { return nullptr; }
int32_t zyrSecureStorageGet(void* buffer, uint32_t size) { return 1; }
int32_t zyrSecureStoragePut(const void* data, uint32_t size) { return 1; }
zyrSocket zyrSocketAccept(zyrSocket socket, zyrInetAddress* address, zyrInstanceCallback callback, void* userData) { return 0; }
int32_t zyrSocketBind(zyrSocket socket, const zyrInetAddress* address, int32_t reuseAddress) { return 1; }
int32_t zyrSocketClose(zyrSocket socket) { return 1; }
int32_t zyrSocketConnect(zyrSocket socket, const zyrInetAddress* address, zyrInstanceCallback callback, void* userData) { return 1; }
zyrSocket zyrSocketCreate(int32_t type, int32_t reserved) { return 0; }
int32_t zyrSocketGetInt(int32_t property) { return -1; }
int32_t zyrSocketGetLocalName(zyrSocket socket, zyrInetAddress* address) { return 1; }
int32_t zyrSocketGetPeerName(zyrSocket socket, zyrInetAddress* address) { return 1; }
const char* zyrSocketGetString(int32_t property) { return ""; }
int32_t zyrSocketListen(zyrSocket socket, int32_t backlog) { return 1; }
int32_t zyrSocketReadable(zyrSocket socket, zyrInstanceCallback callback, void* userData) { return 1; }
int32_t zyrSocketRecv(zyrSocket socket, void* buffer, uint32_t size, int32_t flags) { return -1; }
int32_t zyrSocketRecvFrom(zyrSocket socket, void* buffer, uint32_t size, int32_t flags, zyrInetAddress* from) { return -1; }
int32_t zyrSocketSend(zyrSocket socket, const void* data, uint32_t length, int32_t flags) { return -1; }
int32_t zyrSocketSendTo(zyrSocket socket, const void* data, uint32_t length, int32_t flags, const zyrInetAddress* to) { return -1; }
int32_t zyrSocketWritable(zyrSocket socket, zyrInstanceCallback callback, void* userData) { return 1; }
int32_t zyrSoundChannelGetInt(int32_t channel, int32_t property) { return -1; }
int32_t zyrSoundChannelPause(int32_t channel) { return 1; }
int32_t zyrSoundChannelPlay(int32_t channel, const int16_t* samples, uint32_t sampleCount, int32_t repeats, uint32_t loopStart) { return 1; }
int32_t zyrSoundChannelRegister(int32_t channel, int32_t callbackId, zyrCallback callback, void* userData) { return 1; }
int32_t zyrSoundChannelResume(int32_t channel) { return 1; }
int32_t zyrSoundChannelSetInt(int32_t channel, int32_t property, int32_t value) { return 1; }
int32_t zyrSoundChannelStop(int32_t channel) { return 1; }
int32_t zyrSoundChannelUnRegister(int32_t channel, int32_t callbackId) { return 1; }
int32_t zyrSoundGetFreeChannel(void) { return -1; }
int32_t zyrSoundGetInt(int32_t property) { return -1; }
void zyrSoundPauseAllChannels(void) {}
void zyrSoundResumeAllChannels(void) {}
int32_t zyrSoundSetInt(int32_t property, int32_t value) { return 1; }
void zyrSoundStopAllChannels(void) {}
uint32_t zyrSurfaceConvertRGB(int32_t red, int32_t green, int32_t blue) { return 0; }
int32_t zyrSurfaceGetInt(int32_t property) { return -1; }
void zyrSurfaceInvalidate(int32_t x, int32_t y, int32_t width, int32_t height) {}
void* zyrSurfacePtr(void) { return nullptr; }
int32_t zyrSurfaceRegister(int32_t callbackId, zyrCallback callback, void* userData) { return 1; }
int32_t zyrSurfaceSetDisplayID(int32_t displayId) { return 1; }
int32_t zyrSurfaceSetInt(int32_t property, int32_t value) { return 1; }
int32_t zyrSurfaceSetup(int32_t pixelType, int32_t reserved1, int32_t reserved2, int32_t blitDirection) { return 1; }
int32_t zyrSurfaceShow(void) { return 1; }
int32_t zyrSurfaceUnRegister(int32_t callbackId, zyrCallback callback) { return 1; }
int32_t zyrTimerCancelTimer(zyrCallback callback, void* userData) { return 1; }
int32_t zyrTimerGetInt(int32_t property) { return -1; }
int64_t zyrTimerGetLocaltimeOffset(const int64_t* utcMs) { return 0; }
int64_t zyrTimerGetMs(void) { return 0; }
int64_t zyrTimerGetUST(void) { return 0; }
int64_t zyrTimerGetUTC(void) { return 0; }
int32_t zyrTimerSetTimer(uint32_t ms, zyrCallback callback, void* userData) { return 1; }
int32_t zyrVibraGetInt(int32_t property) { return -1; }
int32_t zyrVibraSetInt(int32_t property, int32_t value) { return 1; }
void zyrVibraStop(void) {}
int32_t zyrVibraVibrate(int32_t level, int32_t ms) { return 1; }
int32_t zyrVideoGetInt(int32_t property) { return 0; }
bool zyrVideoIsCodecSupported(int32_t kind) { return false; }
bool zyrVideoIsPlaying(void) { return false; }
int32_t zyrVideoPause(void) { return 1; }
int32_t zyrVideoPlay(const char* path, int32_t repeatCount, int32_t x, int32_t y, int32_t width, int32_t height) { return 1; }
int32_t zyrVideoPlayFromBuffer(const void* data, uint32_t length, int32_t repeatCount, int32_t x, int32_t y, int32_t width, int32_t height) { return 1; }
int32_t zyrVideoRegister(int32_t callbackId, zyrCallback callback, void* userData) { return 1; }
int32_t zyrVideoResume(void) { return 1; }
int32_t zyrVideoSetInt(int32_t property, int32_t value) { return 1; }
void zyrVideoStop(void) {}
int32_t zyrVideoUnRegister(int32_t callbackId, zyrCallback callback) { return 1; }
int32_t zyrEdkCallbacksEnqueue(zyrDeviceId device, int32_t callbackId, void* data, uint32_t dataSize, void* instance, int32_t oneShot, zyrCallbackCompletion completion, void* completionData) { return 1; }
int32_t zyrEdkCallbacksIsRegistered(zyrDeviceId device, int32_t callbackId, void* instance) { return 0; }
int32_t zyrEdkCallbacksRegister(zyrDeviceId device, int32_t callbackIdCount, int32_t callbackId, zyrCallback callback, void* userData, int32_t onlyOne) { return 1; }
int32_t zyrEdkCallbacksRegisterInternal(zyrDeviceId device, int32_t callbackIdCount, int32_t callbackId, zyrCallback callback, void* userData, int32_t onlyOne) { return 1; }
int32_t zyrEdkCallbacksRegisterSpecific(zyrDeviceId device, int32_t callbackIdCount, int32_t callbackId, zyrInstanceCallback callback, void* userData, int32_t onlyOne, void* instance) { return 1; }
int32_t zyrEdkCallbacksUnRegister(zyrDeviceId device, int32_t callbackIdCount, int32_t callbackId, zyrCallback callback, void* instance) { return 1; }
void zyrEdkCallbacksUnRegisterDevice(zyrDeviceId device, void* instance) {}
void zyrEdkFreeOS(void* ptr) {}
void* zyrEdkGlobalsGet(uint32_t hash) { return nullptr; }
int32_t zyrEdkIsInitialised(uint32_t hash) { return 0; }
int32_t zyrEdkLibraryClose(void* library) { return 1; }
const char* zyrEdkLibraryError(void) { return ""; }
void* zyrEdkLibraryGetSymbol(void* library, const char* name) { return nullptr; }
void* zyrEdkLibraryOpen(const char* path) { return nullptr; }
void* zyrEdkMallocOS(size_t size, int32_t report) { return nullptr; }
void* zyrEdkReallocOS(void* ptr, size_t size, int32_t report) { return nullptr; }
int32_t zyrEdkRegister(const char* name, const void* table, uint32_t size, const uint32_t* flags, zyrExtInitFn init, zyrExtTerminateFn terminate, uint32_t globalsSize) { return 1; }
void* zyrEdkThreadRunOnOSAsyncV(zyrOSCallFn function, int32_t argCount, va_list args) { return nullptr; }
void* zyrEdkThreadRunOnOSV(zyrOSCallFn function, int32_t argCount, va_list args) { return nullptr; }
void zyrEdkThreadSetResumed(void) {}
void zyrEdkThreadSetSuspended(void) {}
int32_t zyrEdkThreadSleep(int32_t ms) { return 1; }
void* zyrEdkGetHinstance(void) { return nullptr; }
void* zyrEdkGetHwnd(void) { return nullptr; }
