// The libFuzzer entry of the targets that live with their folder's tests and run on the recording
// fakes of tests/engine/qxcrt/harness.h: what the fakes recorded is forgotten before each input, or
// a fuzzer's run of millions of inputs would keep every call and line of all of them. In this form
// the target's own entry is named VarnokFuzzInput (tests/CMakeLists.txt).
#undef LLVMFuzzerTestOneInput
#include <cstddef>
#include <cstdint>

#include "engine/qxcrt/harness.h"

extern "C" int VarnokFuzzInput(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  harness::g_events.clear();
  harness::g_output.clear();
  harness::g_settingReads.clear();
  return VarnokFuzzInput(data, size);
}
