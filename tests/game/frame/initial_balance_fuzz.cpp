// Outside bytes as the first-run bundle "initialBalance.dat": it is unpacked into an empty data
// folder. Nothing may be written outside "received/", and every file written there must be one
// the bundle names.
// InitialBalanceFuzzOne is the libFuzzer entry when built by hand with clang and VARNOK_FUZZ_ONLY;
// here its corpus, tests/fuzz/corpus/game_frame_initial_balance, replays as an ordinary test.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "frame/boot_data.h"
#include "frame/game_reset.h"
#include "fuzz_on_files.h"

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
}

int initialBalanceFuzzOne(const uint8_t* data, size_t size) {
  bindOnce();
  const std::filesystem::path root = g_folder->path();
  for (const auto& e : std::filesystem::directory_iterator(root)) std::filesystem::remove_all(e.path());
  std::ofstream(root / "initialBalance.dat", std::ios::binary).write(reinterpret_cast<const char*>(data),
                                                                      static_cast<std::streamsize>(size));
  const int written = UnpackInitialBalance();
  int found = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    const std::string relative = std::filesystem::relative(e.path(), root).generic_string();
    if (relative == "initialBalance.dat" || relative == "received") continue;
    check(relative.rfind("received/", 0) == 0);
    found += e.is_regular_file();
  }
  check(found <= written);
  return 0;
}

}  // namespace

#ifdef VARNOK_FUZZ_ONLY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return initialBalanceFuzzOne(data, size); }
#else
#include <gtest/gtest.h>

#include "support/corpus_replay.h"

TEST(InitialBalanceFuzzCorpus, ReplaysWithoutAFault) {
  EXPECT_GT(testsupport::replayCorpus("game_frame_initial_balance", initialBalanceFuzzOne), 0);
  GameResetAll();
  QxCrtStop();
  harness::unbindFromFiles(g_folder);
}
#endif
