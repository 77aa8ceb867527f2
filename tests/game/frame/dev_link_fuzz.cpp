// Bytes from the development host through the link's frame reader and block assembler, as the
// socket would hand them over (split at a varying point): whatever comes, nothing is read or
// written outside the receive and block buffers, and a refused stream leaves no block behind.
// DevLinkFuzzOne is the libFuzzer entry when built by hand with clang and VARNOK_FUZZ_ONLY; here
// its corpus, tests/fuzz/corpus/game_frame_dev_link, replays as an ordinary test.
#include <cstdint>
#include <cstdlib>

#include "frame/dev_link.h"
#include "frame/game_log.h"
#include "frame/game_reset.h"
#include "render/effect_attachments.h"
#include "fuzz_on_files.h"

namespace {

testsupport::TempFolder* g_folder = nullptr;

int32_t takeBlock(uint32_t, const uint8_t*) { return 1; }

int devLinkFuzzOne(const uint8_t* data, size_t size) {
  if (!g_folder) {
    g_folder = harness::bindOnFiles();
    QxCrtStart();
    LogOpen(0);
  }
  GameResetAll();
  // The game's own text handler reads the messages the link passes on.
  SetDevLinkTextHandler(&NudgeCameraFocus);
  SetDevLinkBlockHandler(&takeBlock);
  const uint32_t bytes = static_cast<uint32_t>(size);
  const uint32_t split = bytes ? data[0] % (bytes + 1) : 0;
  if (DevLinkFeed(data, split)) DevLinkFeed(data + split, bytes - split);
  return 0;
}

}  // namespace

#ifdef VARNOK_FUZZ_ONLY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return devLinkFuzzOne(data, size); }
#else
#include <gtest/gtest.h>

#include "support/corpus_replay.h"

TEST(DevLinkFuzzCorpus, ReplaysWithoutAFault) {
  EXPECT_GT(testsupport::replayCorpus("game_frame_dev_link", devLinkFuzzOne), 0);
  GameResetAll();
  QxCrtStop();
  harness::unbindFromFiles(g_folder);
}
#endif
