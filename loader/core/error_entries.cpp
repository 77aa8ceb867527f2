// Each device's GetError and GetErrorString entries, and the extension kit's error calls.
#include "clib.h"
#include "entries.h"
#include "errors.h"

// The name is pasted into the function names and the id is fixed at compile time.
// ZYR_DEVICE_ERROR_ENTRIES(File, ZYR_DEV_FILE) defines zyrFileGetError and zyrFileGetErrorString,
// both bound to slot 1.
#define ZYR_DEVICE_ERROR_ENTRIES(Name, id)                                  \
  uint32_t zyr##Name##GetError() { return errorGet(id); }                 \
  const char* zyr##Name##GetErrorString() { return errorGetString(id); }

ZYR_DEVICE_ERROR_ENTRIES(Device, ZYR_DEV_DEVICE)
ZYR_DEVICE_ERROR_ENTRIES(File, ZYR_DEV_FILE)
ZYR_DEVICE_ERROR_ENTRIES(Surface, ZYR_DEV_SURFACE)
ZYR_DEVICE_ERROR_ENTRIES(Audio, ZYR_DEV_AUDIO)
ZYR_DEVICE_ERROR_ENTRIES(Pointer, ZYR_DEV_POINTER)
ZYR_DEVICE_ERROR_ENTRIES(Debug, ZYR_DEV_DEBUG)
ZYR_DEVICE_ERROR_ENTRIES(Video, ZYR_DEV_VIDEO)
ZYR_DEVICE_ERROR_ENTRIES(Memory, ZYR_DEV_MEMORY)
ZYR_DEVICE_ERROR_ENTRIES(Sound, ZYR_DEV_SOUND)
ZYR_DEVICE_ERROR_ENTRIES(Socket, ZYR_DEV_SOCKET)
ZYR_DEVICE_ERROR_ENTRIES(Keyboard, ZYR_DEV_KEYBOARD)
ZYR_DEVICE_ERROR_ENTRIES(Timer, ZYR_DEV_TIMER)
ZYR_DEVICE_ERROR_ENTRIES(SecureStorage, ZYR_DEV_SECURESTORAGE)
ZYR_DEVICE_ERROR_ENTRIES(Vibra, ZYR_DEV_VIBRA)
ZYR_DEVICE_ERROR_ENTRIES(Config, ZYR_DEV_CONFIG)
ZYR_DEVICE_ERROR_ENTRIES(GL, ZYR_DEV_GL)
ZYR_DEVICE_ERROR_ENTRIES(Compression, ZYR_DEV_COMPRESSION)
ZYR_DEVICE_ERROR_ENTRIES(Crypto, ZYR_DEV_CRYPTO)
ZYR_DEVICE_ERROR_ENTRIES(Ext, ZYR_DEV_EXT)
ZYR_DEVICE_ERROR_ENTRIES(Accelerometer, ZYR_DEV_ACCELEROMETER)

uint32_t zyrEdkErrorGet(zyrDeviceId device) { return errorGet(device); }
// The pointer leads into the live slot, so the next error recorded for that device on this thread
// changes the text under the caller.
const char* zyrEdkErrorGetString(zyrDeviceId device) { return errorGetString(device); }
int32_t zyrEdkErrorSet(zyrDeviceId device, uint32_t code, uint32_t priority) {
  return static_cast<int32_t>(errorSet(device, code, priority));
}

// Formats first and stores afterwards, so the detail buffer is replaced in a single step. The
// caller keeps ownership of args and must end it.
void zyrEdkErrorSetStringV(const char* format, va_list args) {
  char text[ZYR_ERROR_TEXT_SIZE];
  // With a null format nothing is printed, and this empty text then clears the detail.
  text[0] = 0;
  // A 127-byte bounded print: at most 126 characters.
  if (format) clibVsnprintf(text, ZYR_ERROR_TEXT_SIZE - 1, format, args);
  // Goes in as finished text, not as a format, so a percent sign that came from an argument is not
  // expanded a second time.
  errorSetDetailText(text);
}

void zyrEdkErrorSetString(const char* format, ...) {
  va_list args;
  va_start(args, format);
  zyrEdkErrorSetStringV(format, args);
  va_end(args);
}
