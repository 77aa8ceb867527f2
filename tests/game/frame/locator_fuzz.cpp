// Outside bytes as a stored locator record, as a group file holds one. A record is either read
// whole, with its kind starts in order inside its total and its points inside the bytes given, and
// then writes back as the same bytes; or refused and left empty.
// LocatorFuzzOne is the libFuzzer entry when built by hand with clang and VARNOK_FUZZ_ONLY; here
// its corpus, tests/fuzz/corpus/game_frame_locator, replays as an ordinary test.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "frame/locator.h"
#include "fuzz_on_files.h"
#include "qxcrt/qxcrt.h"
#include "qxcrt/zyr_api.h"
#include "util/serial.h"

namespace {

testsupport::TempFolder* g_folder = nullptr;

void check(bool ok) {
  if (!ok) std::abort();
}

void bindOnce() {
  if (g_folder) return;
  g_folder = harness::bindOnFiles();
  QxCrtStart();
}

int locatorFuzzOne(const uint8_t* data, size_t size) {
  bindOnce();
  std::vector<uint8_t> bytes(data, data + size);
  auto* locator = new Locator();
  QxSerialMemoryOpen(bytes.empty() ? nullptr : bytes.data(), static_cast<uint32_t>(bytes.size()), 1);
  const bool ok = QxSerial.handle && locator->SerialiseLocator();
  QxSerialClose();
  if (!ok) {
    check(locator->total == 0 && locator->points == nullptr);
  } else {
    check(locator->total >= 0);
    for (int k = 0; k < LOCATOR_KINDS; ++k) {
      const int32_t end = k + 1 < LOCATOR_KINDS ? locator->starts[k + 1] : locator->total;
      check(locator->starts[k] >= 0 && locator->starts[k] <= end);
    }
    const size_t used = 4 + 4 * (LOCATOR_KINDS + 1) + 16 * static_cast<size_t>(locator->total);
    check(used <= size);
    std::vector<uint8_t> written(used + 16, 0xAB);
    QxSerialMemoryOpen(written.data(), static_cast<uint32_t>(written.size()), 0);
    locator->SerialiseLocator();
    check(static_cast<size_t>(zyrFileTell(QxSerial.handle)) == used);
    QxSerialClose();
    check(std::memcmp(written.data(), data, used) == 0);
  }
  delete locator;
  return 0;
}

}  // namespace

#ifdef VARNOK_FUZZ_ONLY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return locatorFuzzOne(data, size); }
#else
#include <gtest/gtest.h>

#include "support/corpus_replay.h"

TEST(LocatorFuzzCorpus, ReplaysWithoutAFault) {
  EXPECT_GT(testsupport::replayCorpus("game_frame_locator", locatorFuzzOne), 0);
  QxCrtStop();
  harness::unbindFromFiles(g_folder);
}
#endif
