// Outside bytes as the display's stored size, "videoConfig.bin": a file of 12 bytes or more with a
// width and a height of 1 to 16,384 sets the screen's size; any other leaves the size as it was.
// VideoConfigFuzzOne is the libFuzzer entry when built by hand with clang and VARNOK_FUZZ_ONLY;
// here its corpus, tests/fuzz/corpus/game_frame_video_config, replays as an ordinary test.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "frame/game_clock.h"
#include "frame/frame_state.h"
#include "frame/game_reset.h"
#include "fuzz_on_files.h"

namespace {

testsupport::TempFolder* g_folder = nullptr;

void check(bool ok) {
  if (!ok) std::abort();
}

int32_t le32(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

int videoConfigFuzzOne(const uint8_t* data, size_t size) {
  if (!g_folder) {
    g_folder = harness::bindOnFiles();
    QxCrtStart();
    GameResetAll();
  }
  g_folder->write(VIDEO_CONFIG_FILE, std::string(reinterpret_cast<const char*>(data), size));
  gFrame.ScreenWidth = 640.0f;
  gFrame.ScreenHeight = 480.0f;
  LoadVideoConfig();
  const bool usable = size >= VIDEO_CONFIG_BYTES && le32(data) >= 1 && le32(data) <= VIDEO_CONFIG_MAX_SIDE &&
                      le32(data + 4) >= 1 && le32(data + 4) <= VIDEO_CONFIG_MAX_SIDE;
  check(gFrame.ScreenWidth == (usable ? static_cast<float>(le32(data)) : 640.0f));
  check(gFrame.ScreenHeight == (usable ? static_cast<float>(le32(data + 4)) : 480.0f));
  // The file device's spy keeps the mode of every open: forgotten with the input.
  loaderside::openModes().clear();
  return 0;
}

}  // namespace

#ifdef VARNOK_FUZZ_ONLY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return videoConfigFuzzOne(data, size); }
#else
#include <gtest/gtest.h>

#include "support/corpus_replay.h"

TEST(VideoConfigFuzzCorpus, ReplaysWithoutAFault) {
  EXPECT_GT(testsupport::replayCorpus("game_frame_video_config", videoConfigFuzzOne), 0);
  GameResetAll();
  QxCrtStop();
  harness::unbindFromFiles(g_folder);
}
#endif
