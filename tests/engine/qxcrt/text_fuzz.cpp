// Outside text through the runtime: file contents through the scanner behind fscanf, with the
// formats the engine and game read their text files with, and names through the path functions.
// LLVMFuzzerTestOneInput is the libFuzzer entry (tools/fuzz.sh engine_qxcrt_text SECONDS);
// here its corpus, tests/fuzz/corpus/engine_qxcrt_text, replays as an ordinary test.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "harness.h"
#include "qxcrt/qxcrt.h"

namespace {

int scan(const char* text, size_t* consumed, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int result = QxCrtScanText(text, format, args, consumed);
  va_end(args);
  return result;
}

void check(bool ok) {
  if (!ok) std::abort();
}

void bindOnce() {
  if (!QxAppBindList.entries[QxAppBindIndexOf("zyrMallocBase")].bound)
    QxAppBindLoaderTable(harness::fakeTable().table());
}

// A scan may use no more of the text than there is, and assigns at most what the format asks.
void scanAll(const char* text) {
  const size_t length = std::strlen(text);
  size_t used = 0;
  int a = 0, b = 0, c = 0;
  float f = 0, g = 0;
  unsigned x = 0;
  char word[64], key[32], value[64], pair[2];
  char* allocated = nullptr;
  check(scan(text, &used, "%d", &a) <= 1 && used <= length);
  check(scan(text, &used, "%d %d %d", &a, &b, &c) <= 3 && used <= length);
  check(scan(text, &used, "%d.%d.%d.%d\n", &a, &b, &c, &a) <= 4 && used <= length);
  check(scan(text, &used, "%f,%f", &f, &g) <= 2 && used <= length);
  check(scan(text, &used, "%63s", word) <= 1 && used <= length);
  check(scan(text, &used, "%31[^=]=%63s", key, value) <= 2 && used <= length);
  check(scan(text, &used, " %x%n", &x, &a) <= 1 && used <= length);
  check(scan(text, &used, "%2c", pair) <= 1 && used <= length);
  check(scan(text, &used, "%*d%%%d", &a) <= 1 && used <= length);
  if (scan(text, &used, "%ms", &allocated) == 1) {
    check(allocated && std::strlen(allocated) <= length);
    qxcrt::free(allocated);
  }
  check(used <= length);
}

// Path functions never write past their buffers or leave separators they promise to remove.
void pathsAll(const char* text) {
  const size_t length = std::strlen(text);
  for (bool keepCase : {false, true}) {
    std::string copy(text);
    QxCrtPathNormalise(copy.data(), keepCase);
    const size_t out = std::strlen(copy.c_str());
    check(out <= length || out == 1);
    const char* part = std::strstr(copy.c_str(), "://");
    part = part ? part + 3 : copy.c_str();
    check(!std::strchr(part, '\\'));
    check(!std::strstr(part, "//"));
  }
  char buffer[QXCRT_PATH_MAX];
  check(std::strlen(QxCrtPathMakeAbsolute(text, buffer)) < QXCRT_PATH_MAX);
  check(std::strlen(QxCrtPathGetFileName(text, buffer, false)) < QXCRT_PATH_MAX);
  check(std::strlen(QxCrtPathGetExtension(text, buffer)) < QXCRT_PATH_MAX);
  check(std::strlen(QxCrtPathGetDirectory(text, buffer)) < QXCRT_PATH_MAX);
  std::snprintf(buffer, sizeof buffer, "ram://base");
  check(std::strlen(QxCrtPathJoin(buffer, text, sizeof buffer)) < QXCRT_PATH_MAX);
  char absolute[256];
  if (QxCrtPathAbsoluteWithin(text, absolute, sizeof absolute)) check(std::strlen(absolute) < sizeof absolute);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  bindOnce();
  // Like fscanf's read-ahead: at most 1,024 bytes, ending at the first zero byte.
  const std::string text(reinterpret_cast<const char*>(data), size < 1024 ? size : 1024);
  scanAll(text.c_str());
  pathsAll(text.c_str());
  return 0;
}

#ifndef VARNOK_FUZZ_ONLY
#include <gtest/gtest.h>

#include "support/corpus_replay.h"

TEST(TextFuzzCorpus, ReplaysWithoutAFault) {
  EXPECT_GT(testsupport::replayCorpus("engine_qxcrt_text", LLVMFuzzerTestOneInput), 0);
  harness::resetModule();
}
#endif
