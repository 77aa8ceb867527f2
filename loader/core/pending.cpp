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
int32_t zyrAudioResume(void) { return 1; }
int32_t zyrAudioSetInt(int32_t property, int32_t value) { return 1; }
void zyrAudioStop(void) {}
int32_t zyrGLGetInt(int32_t property) { return -1; }
void* zyrGLGetNativeWindow(void) { return nullptr; }
int32_t zyrGLUnavailable(void) { return 0; }
uint8_t zyrKeyboardAnyKey(void) { return 0; }
void zyrKeyboardClearState(void) {}
uint16_t zyrKeyboardGetChar(void) { return 0xFFFF; }
int32_t zyrKeyboardGetDisplayName(char* buffer, zyrKey key, int32_t terminate) { return 1; }
int32_t zyrKeyboardGetInt(int32_t property) { return 0; }
int32_t zyrKeyboardGetState(zyrKey key) { return 0; }
int32_t zyrKeyboardSetInt(int32_t property, int32_t value) { return 1; }
int32_t zyrKeyboardUpdate(void) { return 1; }
int32_t zyrPointerGetInt(int32_t property) { return -1; }
int32_t zyrPointerGetState(int32_t button) { return 0; }
int32_t zyrPointerGetTouchState(int32_t touchId) { return 0; }
int32_t zyrPointerGetTouchX(int32_t touchId) { return 0; }
int32_t zyrPointerGetTouchY(int32_t touchId) { return 0; }
int32_t zyrPointerGetX(void) { return 0; }
int32_t zyrPointerGetY(void) { return 0; }
int32_t zyrPointerSetInt(int32_t property, int32_t value) { return 1; }
int32_t zyrPointerUpdate(void) { return 1; }
int32_t zyrSecureStorageGet(void* buffer, uint32_t size) { return 1; }
int32_t zyrSecureStoragePut(const void* data, uint32_t size) { return 1; }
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
int32_t zyrSurfaceSetDisplayID(int32_t displayId) { return 1; }
int32_t zyrSurfaceSetInt(int32_t property, int32_t value) { return 1; }
int32_t zyrSurfaceSetup(int32_t pixelType, int32_t reserved1, int32_t reserved2, int32_t blitDirection) { return 1; }
int32_t zyrSurfaceShow(void) { return 1; }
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
int32_t zyrVideoResume(void) { return 1; }
int32_t zyrVideoSetInt(int32_t property, int32_t value) { return 1; }
void zyrVideoStop(void) {}
