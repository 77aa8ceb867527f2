// Outside text through every conversion of the scanner: the first byte picks a format (wide,
// allocating, set, 64-bit and width forms among them), the rest is the text. Nothing may be read
// or written outside the targets and the text, and every allocated text is released.
// ScanFuzzOne is the libFuzzer entry's body (tools/fuzz.sh engine_qxcrt_scan SECONDS); here its
// corpus, tests/fuzz/corpus/engine_qxcrt_scan, replays as an ordinary test.
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "harness.h"
#include "qxcrt/qxcrt.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

int scan(const char* text, size_t* consumed, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int result = QxCrtScanText(text, format, args, consumed);
  va_end(args);
  return result;
}

void bindOnce() {
  if (!QxAppBindList.entries[QxAppBindIndexOf("zyrMallocBase")].bound)
    QxAppBindLoaderTable(harness::fakeTable().table());
}

int scanFuzzOne(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  bindOnce();
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const size_t length = std::strlen(text.c_str());
  size_t used = 0;
  int32_t i32[4] = {};
  int64_t i64 = 0;
  int16_t i16 = 0;
  float f = 0;
  double d = 0;
  long double ld = 0;
  void* p = nullptr;
  char bytes[64] = {};
  uint16_t wide[64] = {};
  char* allocated = nullptr;
  uint16_t* allocatedWide = nullptr;
  int result = 0;
  switch (data[0] % 12) {
    case 0:
      result = scan(text.c_str(), &used, "%lld %Li %qx", &i64, &i64, &i64);
      check(result <= 3);
      break;
    case 1:
      result = scan(text.c_str(), &used, "%i%o%u%p", &i32[0], &i32[1], &i32[2], &p);
      check(result <= 4);
      break;
    case 2:
      result = scan(text.c_str(), &used, "%hd%n%hn", &i16, &i32[0], &i16);
      check(result <= 1);
      break;
    case 3:
      result = scan(text.c_str(), &used, "%5f %lf %3e %Lf", &f, &d, &f, &ld);
      check(result <= 4);
      break;
    case 4:
      result = scan(text.c_str(), &used, "%63[^]a-z-]%63[]-]", bytes, bytes);
      check(result <= 2);
      break;
    case 5:
      result = scan(text.c_str(), &used, "%63ls", wide);
      check(result <= 1);
      break;
    case 6:
      result = scan(text.c_str(), &used, "%63S%C", wide, wide);
      check(result <= 2);
      break;
    case 7:
      result = scan(text.c_str(), &used, "%63l[a-z\x80-\xff]", wide);
      check(result <= 1);
      break;
    case 8:
      result = scan(text.c_str(), &used, "%as", &allocated);
      if (result == 1) check(allocated && std::strlen(allocated) <= length);
      break;
    case 9:
      result = scan(text.c_str(), &used, "%aS", &allocatedWide);
      break;
    case 10:
      result = scan(text.c_str(), &used, "%a[^\n]%*c%10c", &allocated, bytes);
      break;
    default:
      result = scan(text.c_str(), &used, "\xc3\xa9%*[ \t]%%%d%*s%63s", &i32[0], bytes);
      break;
  }
  check(result >= -1 && used <= length);
  qxcrt::free(allocated);
  qxcrt::free(allocatedWide);
  return 0;
}

}  // namespace

#ifdef VARNOK_FUZZ_ONLY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return scanFuzzOne(data, size);
}
#else
#include <gtest/gtest.h>

#include "support/corpus_replay.h"

TEST(ScanFuzzCorpus, ReplaysWithoutAFault) {
  EXPECT_GT(testsupport::replayCorpus("engine_qxcrt_scan", scanFuzzOne), 0);
  harness::resetModule();
}
#endif
