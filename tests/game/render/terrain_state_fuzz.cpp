// Outside bytes as the "terrainv2" save chunk: the reader takes or refuses them without a fault;
// whatever it keeps is a code that stays inside one chunk, and the saver writes it back.
// TerrainStateFuzzOne is the libFuzzer entry when built by hand with clang and VARNOK_FUZZ_ONLY;
// here its corpus, tests/fuzz/corpus/game_render_terrain_state (payloads the saver wrote, whole and
// damaged), replays as an ordinary test on the test world.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "frame/game_reset.h"
#include "qxcrt/qxcrt.h"
#include "render/streamed_terrain.h"
#include "render/terrain_chunk_codec.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

int terrainStateFuzzOne(const uint8_t* data, size_t size) {
  StreamedTerrain::FreeAll();
  const bool taken = StreamedTerrain::LoadState(data, size);
  check(taken == (size >= STREAMED_STATE_FLAG_BYTES));
  std::vector<int32_t> heights(TERRAIN_CHUNK_CELLS);
  for (int32_t slot = 0; slot < STREAMED_SLOTS; ++slot) {
    int32_t length = 0;
    const uint8_t* code = StreamedTerrain::GetSlotDiff(slot, &length);
    check((code == nullptr) == (length == 0));
    if (code) check(ApplyHeightDiff(code, static_cast<size_t>(length), heights.data()) == HEIGHT_DIFF_OK);
  }
  // No slot is loaded, so the saver writes back the flags and the kept codes as they are.
  int32_t saved = 0;
  uint8_t* payload = StreamedTerrain::SaveState(&saved);
  check(payload != nullptr && saved >= static_cast<int32_t>(STREAMED_STATE_FLAG_BYTES));
  qxcrt::free(payload);
  return 0;
}

}  // namespace

#ifdef VARNOK_FUZZ_ONLY
#include "fuzz_on_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static testsupport::TempFolder* folder = nullptr;
  if (!folder) {
    folder = harness::bindOnFiles();
    QxCrtStart();
    GameResetAll();
  }
  return terrainStateFuzzOne(data, size);
}
#else
#include <gtest/gtest.h>

#include "support/corpus_replay.h"
#include "support/test_world.h"

class TerrainStateFuzzCorpus : public testsupport::GameTest {};

TEST_F(TerrainStateFuzzCorpus, ReplaysWithoutAFault) {
  EXPECT_GT(testsupport::replayCorpus("game_render_terrain_state", terrainStateFuzzOne), 0);
}
#endif
