#include "errors.h"

#include <cstdio>
#include <cstring>

#include "subsystems.h"
#include "table.h"

namespace {

thread_local zyrThreadRecord* t_record;

struct EarlyError {
  uint32_t device, code, priority;
};
EarlyError g_early;

const char* deviceName(uint32_t device) {
  static const char* const kNames[ZYR_DEVICE_SLOTS] = {
      "DEVICE", "FILE",  "SURFACE",  "AUDIO",    "",   "",       "POINTER", "DEBUG",  "VIDEO",
      "MEMORY", "",      "SOUND",    "SOCKET",   "KEYBOARD", "TIMER", "",  "SECURESTORAGE",
      "VIBRA",  "CONFIG", "",        "GL",       "COMPRESSION", "CRYPTO", "", "EXT", "ACCELEROMETER"};
  return device < ZYR_DEVICE_SLOTS ? kNames[device] : "";
}

}  // namespace

zyrThreadRecord* threadRecordCurrent() { return t_record; }

zyrThreadRecord* threadRecordAttach() {
  if (!t_record) t_record = new zyrThreadRecord{};
  return t_record;
}

void threadRecordDetach() {
  delete t_record;
  t_record = nullptr;
}

int errorStart() {
  g_early = {};
  return 0;
}
void errorStop() {}
void errorEarlyClear() { g_early = {}; }

void errorSetDetailV(const char* format, va_list args) {
  zyrThreadRecord* r = t_record;
  if (!r) return;
  if (!format) {
    r->detail[0] = 0;
    return;
  }
  std::vsnprintf(r->detail, sizeof r->detail, format, args);
}

void errorSetDetail(const char* format, ...) {
  va_list args;
  va_start(args, format);
  errorSetDetailV(format, args);
  va_end(args);
}

void errorSetDetailText(const char* text) {
  zyrThreadRecord* r = t_record;
  if (!r) return;
  std::snprintf(r->detail, sizeof r->detail, "%s", text ? text : "");
}

const char* errorCodeName(uint32_t device, uint32_t code, char* buffer, int size) {
  static const char* const kCommon[] = {"NONE",        "PARAM",  "TOO_MANY", "ALREADY_REG",
                                        "NOT_FOUND",   "UNAVAIL", "DEVICE",  "UNSUPPORTED",
                                        "MEM",         "GENERIC", "INVALID_DRIVE", "INVALID_PATH"};
  const char* dev = deviceName(device);
  if (!*dev) {
    buffer[0] = 0;
  } else if (code < 12) {
    std::snprintf(buffer, size, "ZYR_%s_ERR_%s", dev, kCommon[code]);
  } else {
    std::snprintf(buffer, size, "unknown error on device%s", dev);
  }
  return buffer;
}

uint32_t errorSet(uint32_t device, uint32_t code, uint32_t priority) {
  zyrThreadRecord* r = t_record;
  if (!r) {
    g_early = {device, code, priority};
    return 0;
  }
  if (r->errorDepth <= 0 || device >= ZYR_DEVICE_SLOTS) return 0;
  --r->errorDepth;
  zyrErrorSlot& slot = r->slots[device];
  char name[64];
  errorCodeName(device, code, name, sizeof name);
  const char* function = tableNameOfFunction(r->currentFunction);
  int n = function ? std::snprintf(slot.text, sizeof slot.text, "%s in %s", name, function)
                   : std::snprintf(slot.text, sizeof slot.text, "%s in %p", name, r->currentFunction);
  if (r->detail[0] && n >= 0 && n < 127)
    std::snprintf(slot.text + n, sizeof slot.text - n, " - %s", r->detail);
  slot.code = code;
  slot.priority = priority;
  ++r->errorDepth;
  return 0;
}

uint32_t errorGet(uint32_t device) {
  zyrThreadRecord* r = t_record;
  if (!r || device >= ZYR_DEVICE_SLOTS) return 0;
  uint32_t code = r->slots[device].code;
  r->slots[device].code = 0;
  return code;
}

const char* errorGetString(uint32_t device) {
  zyrThreadRecord* r = t_record;
  if (!r || device >= ZYR_DEVICE_SLOTS) return "";
  return r->slots[device].text;
}

uint32_t errorPeek(uint32_t device, const char** textOut) {
  zyrThreadRecord* r = t_record;
  if (!r || device >= ZYR_DEVICE_SLOTS) {
    if (textOut) *textOut = "";
    return 0;
  }
  if (textOut) *textOut = r->slots[device].text;
  return r->slots[device].code;
}

void errorRecordingPush() {
  if (t_record) ++t_record->errorDepth;
}
void errorRecordingPop() {
  if (t_record) --t_record->errorDepth;
}
void loaderCallLeave() {
  if (!t_record) return;
  --t_record->errorDepth;
  ++t_record->internalDepth;
}
void loaderCallReturn() {
  if (!t_record) return;
  ++t_record->errorDepth;
  --t_record->internalDepth;
}
