// Outside bytes as an HTTP response: the header block (fed in pieces of varying size), the header
// look-up, Content-Length and chunked bodies read back in small steps. Nothing may read or write
// outside its buffers, a header value always fits and ends in a terminator, and no more body
// bytes come out than went in.
// LLVMFuzzerTestOneInput is the libFuzzer entry (tools/fuzz.sh engine_http_response SECONDS);
// here its corpus, tests/fuzz/corpus/engine_http_response, replays as an ordinary test.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "harness.h"
#include "http/http.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

bool g_ready;

void setUpOnce() {
  if (g_ready) return;
  harness::resetModule();
  testsupport::TestTable table = harness::fakeTable();
  check(QxAppBindLoaderTable(table.table()) == nullptr);
  g_ready = true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  setUpOnce();
  if (size == 0) return 0;
  // The first byte picks the piece size, so one input splits its header block differently.
  const size_t step = 1 + data[0] % 64;
  ++data;
  --size;
  CQxHTTP* http = QxCrtNew<CQxHTTP>();
  check(http != nullptr);
  size_t fed = 0;
  bool alive = true;
  while (fed < size && alive) {
    const size_t piece = size - fed < step ? size - fed : step;
    alive = http->FeedResponse(data + fed, piece);
    fed += piece;
  }
  const int32_t status = http->StatusCode();
  check(status >= 0 && status <= 999);
  char value[64];
  for (const char* name : {"Content-Length", "Transfer-Encoding", "Connection", "X"}) {
    if (http->GetHeader(name, value, sizeof value)) check(std::memchr(value, 0, sizeof value) != nullptr);
  }
  if (alive && http->ContentExpected() <= size) {
    uint8_t buffer[17];
    uint32_t total = 0;
    for (int i = 0; i < 4096; ++i) {
      const int32_t got = http->ReadContent(buffer, sizeof buffer);
      check(got >= 0 && got <= static_cast<int32_t>(sizeof buffer));
      if (got == 0) break;
      total += static_cast<uint32_t>(got);
    }
    check(total <= size);
    check(http->ContentReceived() == total);
  }
  QxCrtDelete(http);
  harness::g_events.clear();
  return 0;
}

#ifndef VARNOK_FUZZ_ONLY
#include <gtest/gtest.h>

#include "support/corpus_replay.h"

TEST(HttpResponseFuzzCorpus, ReplaysWithoutAFault) {
  EXPECT_GT(testsupport::replayCorpus("engine_http_response", LLVMFuzzerTestOneInput), 0);
  harness::resetModule();
  g_ready = false;
}
#endif
