// A small extension module for the loader's tests: binds a few loader calls from the table handed
// to _QxMain, then registers the extension "TestExt" through RegisterExt. Built three ways:
//   TEST_EXT_NO_REGISTER  no RegisterExt export: loaded and bound, registers nothing;
//   TEST_EXT_UNBOUND      _QxMain also needs a name the loader does not have and answers a warning.
#include <cstdarg>
#include <cstdint>

#include "zyr/zyr_table.h"
#include "zyr/zyr_types.h"

namespace {

// Binds loader calls by hashed name into g_bound, then registers a table of small functions
// through which a test can observe the binding. kNames and g_bound run in parallel, and the code
// reaches each call by a fixed index: 0 registers, 1 sets an error, 2 sets its text, 3 fetches the
// globals. Reordering the names would therefore cast an address to the wrong signature. _QxMain
// must succeed before the rest runs, since those indexed calls rely on its bindings.
const char* const kNames[] = {"zyrEdkRegister", "zyrEdkErrorSet", "zyrEdkErrorSetStringV",
                              "zyrEdkGlobalsGet", "zyrEdkIsInitialised"
#ifdef TEST_EXT_UNBOUND
                              ,
                              "zyrNoSuchLoaderCall"
#endif
};
constexpr int kNameCount = sizeof kNames / sizeof kNames[0];

zyrFn g_bound[kNameCount];
uint32_t g_seenCount;
int32_t g_seenWrapped;  // the table's callable functions differ from the unwrapped ones
int32_t g_initCount;

using RegisterFn = int32_t (*)(const char*, const void*, uint32_t, const uint32_t*, zyrExtInitFn,
                               zyrExtTerminateFn, uint32_t);
using ErrorSetFn = int32_t (*)(zyrDeviceId, uint32_t, uint32_t);
using ErrorSetStringVFn = void (*)(const char*, va_list);
using GlobalsGetFn = void* (*)(uint32_t);

// Hashes the same name that RegisterExt passes; the two must stay equal for the error and globals
// calls to refer to this extension.
constexpr uint32_t kOwnId = zyrHashNameFolded("TestExt");

[[maybe_unused]] const void* testExtBound(int32_t index) {
  return index >= 0 && index < kNameCount ? reinterpret_cast<const void*>(g_bound[index]) : nullptr;
}
[[maybe_unused]] int32_t testExtSeenCount() { return static_cast<int32_t>(g_seenCount); }
[[maybe_unused]] int32_t testExtSeenWrapped() { return g_seenWrapped; }

// Each argument has its own weight, so a lost or swapped one changes the result. Twelve ones give
// 78; the values 1 to 12 give 650.
[[maybe_unused]] int64_t testExtSum12(int64_t a0, int64_t a1, int64_t a2, int64_t a3, int64_t a4, int64_t a5, int64_t a6,
                     int64_t a7, int64_t a8, int64_t a9, int64_t a10, int64_t a11) {
  return a0 + 2 * a1 + 3 * a2 + 4 * a3 + 5 * a4 + 6 * a5 + 7 * a6 + 8 * a7 + 9 * a8 + 10 * a9 +
         11 * a10 + 12 * a11;
}

// The bound call takes a va_list, so the variable arguments are collected here first.
void setDetail(const char* format, ...) {
  va_list args;
  va_start(args, format);
  reinterpret_cast<ErrorSetStringVFn>(g_bound[2])(format, args);
  va_end(args);
}

[[maybe_unused]] int32_t testExtFail(int32_t code) {
  setDetail("TestExt failure %d", code);
  reinterpret_cast<ErrorSetFn>(g_bound[1])(kOwnId, static_cast<uint32_t>(code), 1);
  return 1;
}

[[maybe_unused]] int32_t testExtInitCount() { return g_initCount; }
[[maybe_unused]] void* testExtGlobals() { return reinterpret_cast<GlobalsGetFn>(g_bound[3])(kOwnId); }

[[maybe_unused]] int32_t testExtInit() {
  ++g_initCount;
  return 0;
}
[[maybe_unused]] void testExtTerminate() {}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) const char* _QxMain(zyrFunctionTable* table) {
  if (!table || !table->hashes || !table->unwrapped) return "TestExt: no function table";
  g_seenCount = table->count;
  g_seenWrapped = table->functions != table->unwrapped;
  static char missing[256];
  int used = 0;
  for (int n = 0; n < kNameCount; ++n) {
    const uint32_t hash = zyrHashName(kNames[n]);
    // Cleared first, so a repeated call with a smaller table does not keep an old address.
    g_bound[n] = nullptr;
    for (uint32_t i = 0; i < table->count; ++i)
      if (table->hashes[i] == hash) g_bound[n] = table->unwrapped[i];
    if (!g_bound[n]) {
      // The prefix is written for the first missing name only; later names follow after a space.
      const char* prefix = used == 0 ? "Warning: TestExt couldn't bind:" : "";
      for (const char* p = prefix; *p && used < 250; ++p) missing[used++] = *p;
      missing[used++] = ' ';
      for (const char* p = kNames[n]; *p && used < 250; ++p) missing[used++] = *p;
    }
  }
  missing[used] = 0;
  // Null means every name was bound. The buffer is static, so the text outlives the call, until
  // the next _QxMain overwrites it.
  return used ? missing : nullptr;
}

#ifndef TEST_EXT_NO_REGISTER
__attribute__((visibility("default"))) void RegisterExt() {
  // Static, so the table's address stays valid after this function returns. Its size is passed in
  // bytes: seven slots, 56 bytes with 8-byte pointers.
  static const zyrFn kTable[] = {
      reinterpret_cast<zyrFn>(testExtBound),     reinterpret_cast<zyrFn>(testExtSeenCount),
      reinterpret_cast<zyrFn>(testExtSeenWrapped), reinterpret_cast<zyrFn>(testExtSum12),
      reinterpret_cast<zyrFn>(testExtFail),      reinterpret_cast<zyrFn>(testExtInitCount),
      reinterpret_cast<zyrFn>(testExtGlobals)};
  reinterpret_cast<RegisterFn>(g_bound[0])("TestExt", kTable, sizeof kTable, nullptr, testExtInit,
                                           testExtTerminate, 32);
}
#endif
}
