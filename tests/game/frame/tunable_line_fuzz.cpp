// Outside text as a tunable configuration line: the bytes (cut at a zero byte) go through every
// line handler and name completion. Nothing may be read or written outside the line and the
// records, and a line touches no tunable but the one it names.
// TunableLineFuzzOne is the libFuzzer entry when built by hand with clang and VARNOK_FUZZ_ONLY;
// here its corpus, tests/fuzz/corpus/game_frame_tunable_line, replays as an ordinary test.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "frame/game_log.h"
#include "frame/game_reset.h"
#include "frame/tunables.h"
#include "fuzz_on_files.h"

AUTOREG(FuzzTarget, 1.0f);
AUTOREG(FuzzCanary, 2.0f);

namespace {

testsupport::TempFolder* g_folder = nullptr;

void check(bool ok) {
  if (!ok) std::abort();
}

void bindOnce() {
  if (g_folder) return;
  g_folder = harness::bindOnFiles();
  QxCrtStart();
  GameResetAll();
  LogOpen(0);
}

int tunableLineFuzzOne(const uint8_t* data, size_t size) {
  bindOnce();
  const std::string line(reinterpret_cast<const char*>(data), size);
  // The record a line names: its first field, after any leading commas, as the reader finds it.
  const char* text = line.c_str();
  const size_t start = std::strspn(text, ",");
  const AutoRegConstant* named = FindConstant(std::string(text + start, std::strcspn(text + start, ",")).c_str());
  const bool namesCanary = named == FindConstant("FuzzCanary");
  const AutoRegConstant canary = *FindConstant("FuzzCanary");
  float* slot = nullptr;
  float old = 0;
  float dest[AUTOREG_SETS] = {};
  ParseConstantLine(0, line.c_str(), &slot, &old, dest);
  // The slot is the current set's slot of the record the line's first field names.
  if (slot) check(named && slot == &named->slot[GetConstantSet()]);
  OverrideConstantLine(0, line.c_str(), &slot, &old);
  SelectConstantSet(static_cast<int>(size % AUTOREG_SETS));
  ApplyConstantLine(0, line.c_str());
  CompleteConstantName(line.c_str(), static_cast<int>(std::strlen(line.c_str())));
  if (!namesCanary) {
    const AutoRegConstant& now = *FindConstant("FuzzCanary");
    check(std::memcmp(canary.slot, now.slot, sizeof canary.slot) == 0);
  }
  return 0;
}

}  // namespace

#ifdef VARNOK_FUZZ_ONLY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return tunableLineFuzzOne(data, size); }
#else
#include <gtest/gtest.h>

#include "support/corpus_replay.h"

TEST(TunableLineFuzzCorpus, ReplaysWithoutAFault) {
  EXPECT_GT(testsupport::replayCorpus("game_frame_tunable_line", tunableLineFuzzOne), 0);
  GameResetAll();
  QxCrtStop();
  harness::unbindFromFiles(g_folder);
}
#endif
