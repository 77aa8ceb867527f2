/*
 * Keeps the last error of each device for a thread and turns it into readable text. A failure path
 * writes the detail into its thread's record and then records device and code. Recording joins the
 * code's name, the running function and that detail, so a detail that is neither set nor cleared
 * beforehand is used again. Reading goes through the same slot lookup, which hands ids from 26 up
 * to a registered callback. A thread without a record has nowhere to keep an error, so its code
 * waits in one mutex-guarded store until another thread takes it over.
 */
#include "errors.h"

#include <cstdio>
#include <initializer_list>
#include <mutex>

#include "clib.h"
#include "subsystems.h"
#include "table.h"

thread_local constinit zyrThreadRecord* t_threadRecord = nullptr;

namespace {

// One error raised where no record exists, waiting for the thread it belongs to.
struct EarlyError {
  // Tells a waiting error from an empty store, because device 0 and code 0 are both valid values.
  bool present;
  uint32_t device, code, priority;
};

struct ErrorState {
  std::mutex earlyLock;  // the UI thread writes, the requesting thread takes
  EarlyError early;
  ErrorExtensionSlotLookup extensionSlot;
};
// Static storage starts zeroed, so the extension lookup is null until one is installed.
ErrorState g_errors;

// ---- Code names -------------------------------------------------------------------------------

constexpr const char* kCommonReasons[12] = {"NONE",    "PARAM",   "TOO_MANY",    "ALREADY_REG",
                                            "NOT_FOUND", "UNAVAIL", "DEVICE",    "UNSUPPORTED",
                                            "MEM",     "GENERIC", "INVALID_DRIVE", "INVALID_PATH"};

// A code outside the shared list, or one with a reason of its own for this device. The tables are
// searched by value, so gaps in the numbering do no harm.
struct NamedCode {
  uint32_t code;
  const char* reason;
};

// One row per device id: the common codes it names (bit n = code n) and its own codes.
struct DeviceCodes {
  const char* name;
  uint32_t commonMask;
  const NamedCode* own;
  int ownCount;
};

// Sets the bits first to last, both included: range(0, 5) gives 0x3F. Codes must stay below 32 to
// fit the mask.
constexpr uint32_t range(int first, int last) {
  uint32_t mask = 0;
  for (int i = first; i <= last; ++i) mask |= 1u << i;
  return mask;
}
// The same mask from single codes, for devices that name them with gaps: bits({0, 1, 5}) gives
// 0x23.
constexpr uint32_t bits(std::initializer_list<int> codes) {
  uint32_t mask = 0;
  for (int c : codes) mask |= 1u << c;
  return mask;
}

constexpr NamedCode kFileCodes[] = {{12, "DATA"},      {1000, "INVALID_MODE"}, {1001, "EXISTS"},
                                    {1002, "NOT_EMPTY"}, {1003, "ACCESS"},     {1004, "NO_MORE"},
                                    {1005, "EOF"}};
constexpr NamedCode kMediaCodes[] = {{1000, "FILEFORMAT"}, {1001, "WRONG_STATE"}};
constexpr NamedCode kMemoryCodes[] = {{1000, "INVALID_PTR"}, {1001, "NO_MEM"}, {1002, "INVALID_STATE"}};
constexpr NamedCode kSocketCodes[] = {
    {1000, "WOULDBLOCK"}, {1001, "INPROGRESS"}, {1002, "ALREADY"},  {1003, "NOTSOCK"},
    {1004, "MSGSIZE"},    {1005, "ADDRINUSE"},  {1006, "NETDOWN"},  {1007, "CONNRESET"},
    {1008, "ISCONN"},     {1009, "NOTCONN"},    {1010, "SHUTDOWN"}, {1011, "TIMEDOUT"},
    {1012, "CONNREFUSED"}, {1013, "UNKNOWN_HOST"}};
constexpr NamedCode kSecureStorageCodes[] = {{1000, "INSUFF"}, {1001, "CORRUPT"}};
constexpr NamedCode kVibraCodes[] = {{1000, "DISABLED"}};
// Code 6 reads PARSE here instead of the shared DEVICE, because a device's own table is searched
// before the common mask.
constexpr NamedCode kConfigCodes[] = {{6, "PARSE"}};
constexpr NamedCode kCompressionCodes[] = {{1000, "BAD_DATA"}, {1002, "INSUFF"}};
constexpr NamedCode kCryptoCodes[] = {{1000, "INVALID_SIG"}, {1001, "SIG_CHECK"}};

// Expands to two initializers, the pointer and the element count, so a table can grow without a
// count to update by hand.
#define OWN(table) table, static_cast<int>(sizeof table / sizeof table[0])
// The row number is the device id, so the order must follow the ZYR_DEV_ values. Unused ids such
// as 4, 5 and 10 keep a row with an empty name, otherwise every later device would take its
// neighbour's name.
const DeviceCodes kDevices[ZYR_DEVICE_SLOTS] = {
    {"DEVICE", range(0, 11), nullptr, 0},
    {"FILE", range(0, 11), OWN(kFileCodes)},
    {"SURFACE", bits({0, 1, 2, 3, 4, 6, 8}), nullptr, 0},
    {"AUDIO", range(0, 8) | bits({10, 11}), OWN(kMediaCodes)},
    {"", 0, nullptr, 0},
    {"", 0, nullptr, 0},
    {"POINTER", range(0, 5), nullptr, 0},
    {"DEBUG", range(0, 4), nullptr, 0},
    {"VIDEO", range(0, 8) | bits({10, 11}), OWN(kMediaCodes)},
    {"MEMORY", bits({0, 1, 5}), OWN(kMemoryCodes)},
    {"", 0, nullptr, 0},
    {"SOUND", range(0, 5), nullptr, 0},
    {"SOCKET", range(0, 5) | bits({7}), OWN(kSocketCodes)},
    {"KEYBOARD", range(0, 6), nullptr, 0},
    {"TIMER", range(0, 5), nullptr, 0},
    {"", 0, nullptr, 0},
    {"SECURESTORAGE", bits({0, 1, 4, 6}), OWN(kSecureStorageCodes)},
    {"VIBRA", bits({0, 1, 5, 6}), OWN(kVibraCodes)},
    {"CONFIG", bits({0, 1, 4}), OWN(kConfigCodes)},
    {"", 0, nullptr, 0},
    {"GL", range(0, 5), nullptr, 0},
    {"COMPRESSION", bits({0, 1, 2, 6, 8}), OWN(kCompressionCodes)},
    {"CRYPTO", bits({0, 1, 2, 6}), OWN(kCryptoCodes)},
    {"", 0, nullptr, 0},
    {"EXT", bits({0, 1, 4}), nullptr, 0},
    {"ACCELEROMETER", bits({0, 1, 5}), nullptr, 0},
};
#undef OWN

// The slot of a device or extension on the calling thread's record, or null.
zyrErrorSlot* slotOf(zyrThreadRecord* record, uint32_t device) {
  // Device slots live in the thread's record, so they need one. Extension slots come from the
  // lookup and do not depend on the record.
  if (device < ZYR_DEVICE_SLOTS) return record ? &record->slots[device] : nullptr;
  return g_errors.extensionSlot ? g_errors.extensionSlot(device) : nullptr;
}

}  // namespace

// ---- Thread records ---------------------------------------------------------------------------

zyrThreadRecord* threadRecordAttach() {
  // Calling it again returns the existing record. A new one is zero-filled, so errorDepth is 0 and
  // no error is recorded until errorRecordingPush raises it.
  if (!t_threadRecord) t_threadRecord = new zyrThreadRecord{};
  return t_threadRecord;
}

// Frees the slots too, so texts obtained from errorGetString on this thread end here. Without a
// record it does nothing.
void threadRecordDetach() {
  delete t_threadRecord;
  t_threadRecord = nullptr;
}

// ---- Subsystem --------------------------------------------------------------------------------

int errorStart() {
  errorEarlyClear();
  return 0;
}
void errorStop() {}

// ---- Names ------------------------------------------------------------------------------------

const char* errorDeviceName(uint32_t device) {
  return device < ZYR_DEVICE_SLOTS ? kDevices[device].name : "";
}

const char* errorCodeName(uint32_t device, uint32_t code, char* buffer, int size) {
  if (!buffer || size <= 0) return "";
  buffer[0] = 0;
  const char* name = errorDeviceName(device);
  // Also protects the row access below: ids from 26 up get the empty name and return before
  // kDevices is indexed.
  if (!*name) return buffer;
  const DeviceCodes& row = kDevices[device];
  const char* reason = nullptr;
  for (int i = 0; i < row.ownCount && !reason; ++i)
    if (row.own[i].code == code) reason = row.own[i].reason;
  // The test against 12 comes first because it bounds both the shift and the index into
  // kCommonReasons. For SURFACE, code 4 is in the mask and gives ZYR_SURFACE_ERR_NOT_FOUND; code 5
  // is not, so the unknown form is written.
  if (!reason && code < 12 && (row.commonMask >> code) & 1) reason = kCommonReasons[code];
  if (reason) clibSnprintf(buffer, static_cast<size_t>(size), "ZYR_%s_ERR_%s", name, reason);
  else clibSnprintf(buffer, static_cast<size_t>(size), "unknown error on device%s", name);
  return buffer;
}

// ---- Detail texts -----------------------------------------------------------------------------

void errorSetDetailV(const char* format, va_list args) {
  zyrThreadRecord* r = t_threadRecord;
  if (!r) return;
  if (!format) {
    r->detail[0] = 0;
    return;
  }
  // printf rules: callers are checked against them by the compiler.
  std::vsnprintf(r->detail, sizeof r->detail, format, args);
}

void errorSetDetail(const char* format, ...) {
  va_list args;
  va_start(args, format);
  errorSetDetailV(format, args);
  va_end(args);
}

uint32_t errorRaiseV(uint32_t device, uint32_t code, uint32_t priority, const char* format,
                     va_list args) {
  // The detail must be in place before errorSet, which reads it while building the text.
  errorSetDetailV(format, args);
  return errorSet(device, code, priority);
}

uint32_t errorRaise(uint32_t device, uint32_t code, uint32_t priority, const char* format, ...) {
  va_list args;
  va_start(args, format);
  errorRaiseV(device, code, priority, format, args);
  va_end(args);
  return 0;
}

void errorSetDetailText(const char* text) {
  zyrThreadRecord* r = t_threadRecord;
  if (!r) return;
  // Copies without interpreting percent signs; null counts as the empty text.
  clibStrlcpy(r->detail, text ? text : "", sizeof r->detail);
}

// ---- Recording and reading --------------------------------------------------------------------

uint32_t errorSet(uint32_t device, uint32_t code, uint32_t priority) {
  zyrThreadRecord* r = t_threadRecord;
  if (!r) {
    std::lock_guard<std::mutex> hold(g_errors.earlyLock);
    // There is room for one waiting error, so a later one replaces it. The detail text is not
    // kept, since it would live in the record this thread lacks.
    g_errors.early = {true, device, code, priority};
    return 0;
  }
  // At depth 0 or below the slot keeps its earlier error, and the caller still gets 0.
  if (r->errorDepth <= 0) return 0;
  // Nothing that formatting calls may record an error in turn.
  --r->errorDepth;
  if (zyrErrorSlot* slot = slotOf(r, device)) {
    char name[64];
    errorCodeName(device, code, name, sizeof name);
    char* text = slot->text;
    text[ZYR_ERROR_TEXT_SIZE - 1] = 0;
    const char* function = tableNameOfFunction(r->currentFunction);
    // When the table knows no name for the running function, its address is printed instead.
    int n = function ? clibSnprintf(text, ZYR_ERROR_TEXT_SIZE, "%s in %s", name, function)
                     : clibSnprintf(text, ZYR_ERROR_TEXT_SIZE, "%s in %p", name, r->currentFunction);
    // n is where the first part ended. With n = 40, the detail may use the remaining 88 bytes,
    // terminator included. A first part that already fills the buffer, or a failed print, leaves
    // the detail out.
    if (r->detail[0] && n >= 0 && n < ZYR_ERROR_TEXT_SIZE - 1)
      clibSnprintf(text + n, static_cast<size_t>(ZYR_ERROR_TEXT_SIZE - n), " - %s", r->detail);
    slot->code = code;
    slot->priority = priority;
  }
  // Balances the decrement above; an early return added between the two would leave the thread's
  // depth one too low.
  ++r->errorDepth;
  return 0;
}

uint32_t errorGet(uint32_t device) {
  zyrErrorSlot* slot = slotOf(t_threadRecord, device);
  if (!slot) return 0;
  const uint32_t code = slot->code;
  // Reading consumes the code: a second call returns 0 until another error is recorded. errorPeek
  // is the form that leaves it in place.
  slot->code = 0;
  return code;
}

const char* errorGetString(uint32_t device) {
  zyrErrorSlot* slot = slotOf(t_threadRecord, device);
  return slot ? slot->text : "";
}

uint32_t errorPeek(uint32_t device, const char** textOut) {
  zyrErrorSlot* slot = slotOf(t_threadRecord, device);
  if (textOut) *textOut = slot ? slot->text : "";
  return slot ? slot->code : 0;
}

// Counts rather than switches, so nested pairs work; each push needs its pop on the same thread.
void errorRecordingPush() {
  if (t_threadRecord) ++t_threadRecord->errorDepth;
}
void errorRecordingPop() {
  if (t_threadRecord) --t_threadRecord->errorDepth;
}

// Lowers the recording depth by one step, so at depth 1 errorSet ignores failures until
// loaderCallReturn. Both counters move together, and the two calls must be paired on every path,
// including failure returns.
void loaderCallLeave() {
  if (!t_threadRecord) return;
  --t_threadRecord->errorDepth;
  ++t_threadRecord->internalDepth;
}

void loaderCallReturn() {
  if (!t_threadRecord) return;
  ++t_threadRecord->errorDepth;
  --t_threadRecord->internalDepth;
}

// Stored without a lock, so it should be installed before other threads use extension ids.
void errorSetExtensionSlotLookup(ErrorExtensionSlotLookup lookup) { g_errors.extensionSlot = lookup; }

// ---- Early error ------------------------------------------------------------------------------

void errorEarlyClear() {
  std::lock_guard<std::mutex> hold(g_errors.earlyLock);
  g_errors.early = {};
}

// Each output may be null. On false none of them is written.
bool errorEarlyPeek(uint32_t* device, uint32_t* code, uint32_t* priority) {
  std::lock_guard<std::mutex> hold(g_errors.earlyLock);
  const EarlyError& e = g_errors.early;
  if (!e.present) return false;
  if (device) *device = e.device;
  if (code) *code = e.code;
  if (priority) *priority = e.priority;
  return true;
}

void errorEarlyHandOver() {
  EarlyError e;
  {
    // The lock covers just the copy and the clearing. errorSet takes the same mutex on a thread
    // without a record, so calling it inside this block could lock the thread against itself.
    std::lock_guard<std::mutex> hold(g_errors.earlyLock);
    e = g_errors.early;
    g_errors.early = {};
  }
  if (e.present) errorSet(e.device, e.code, e.priority);
}
