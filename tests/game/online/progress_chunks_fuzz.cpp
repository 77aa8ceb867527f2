// Outside bytes as a saved progress or economy chunk: the first byte picks the chunk's loader, the
// rest is the chunk. Loading never reads or writes past the chunk or the table it fills; the chunks
// whose savers write only what was loaded load back from their own save to the same bytes.
// ProgressChunksFuzzOne is the libFuzzer entry when built by hand with clang and VARNOK_FUZZ_ONLY;
// here its corpus, tests/fuzz/corpus/game_online_progress_chunks, replays as an ordinary test.
#include <cstdint>
#include <vector>

#include "frame/frame_state.h"
#include "frame/game_reset.h"
#include "frame/world.h"
#include "fuzz_runtime.h"
#include "hud/hud_event_flags.h"
#include "hud/hud_manager.h"
#include "online/commandments.h"
#include "level/progress_chunks.h"
#include "qxcrt/qxcrt.h"
#include "save/save_file.h"
#include "settlements/wallet.h"
#include "support/fuzz_world.h"

namespace {

using onlinefuzz::bindOnce;
using onlinefuzz::check;

struct Kind {
  LoadChunkFn load;
  SaveChunkFn save;  // null: its saver stamps the clock or adds to what is there
};
constexpr Kind kKinds[] = {
    {LoadTimeV1, nullptr},
    {LoadTimeV2, nullptr},
    {LoadTimeV3, nullptr},
    {LoadTimeV4, nullptr},
    {LoadGemDataV2, nullptr},
    {LoadCurrencyData, SaveCurrencyData},
    {LoadTransactionsChunk, SaveTransactionsChunk},
    {LoadUnlocksV1, nullptr},
    {LoadUnlocksV2, SaveUnlocksChunk},
    {LoadCardDataChunk, nullptr},
    {LoadHudEventFlagsChunk, SaveHudEventFlagsChunk},
    {LoadWorldGemsChunk, SaveWorldGemsChunk},
    {LoadCommandmentsChunk, SaveCommandmentsChunk},
    {LoadMissionProgressV1, nullptr},
    {LoadMissionProgressV2, SaveMissionProgressChunk},
    {LoadNamesChunk, nullptr},
};

std::vector<uint8_t> saveChunk(SaveChunkFn save) {
  int32_t length = -1;
  uint8_t* data = save(&length);
  check(data != nullptr && length >= 0);
  std::vector<uint8_t> out(data, data + length);
  qxcrt::free(data);
  return out;
}

int progressChunksFuzzOne(const uint8_t* data, size_t size) {
  bindOnce();
  if (size < 1 || size > 1 << 20) return 0;
  testsupport::freshWorld();
  HudManager hud;
  gFrame.Hud = &hud;
  const Kind& kind = kKinds[data[0] % (sizeof kKinds / sizeof kKinds[0])];
  const std::vector<uint8_t> chunk(data + 1, data + size);
  kind.load(static_cast<int32_t>(chunk.size()), chunk.empty() ? nullptr : chunk.data());
  // The names' saver advances the counter; its round trip is checked with the counter held.
  const uint32_t counter = GetSaveCounter();
  const std::vector<uint8_t> names = saveChunk(SaveNamesChunk);
  LoadNamesChunk(static_cast<int32_t>(names.size()), names.data());
  SetSaveCounter(counter);
  check(saveChunk(SaveNamesChunk) == names);
  if (kind.save) {
    const std::vector<uint8_t> once = saveChunk(kind.save);
    kind.load(static_cast<int32_t>(once.size()), once.data());
    check(saveChunk(kind.save) == once);
  }
  gFrame.Hud = nullptr;
  return 0;
}

}  // namespace

#ifdef VARNOK_FUZZ_ONLY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return progressChunksFuzzOne(data, size); }
#else
#include <gtest/gtest.h>

#include "support/corpus_replay.h"

TEST(ProgressChunksFuzzCorpus, ReplaysWithoutAFault) {
  EXPECT_GT(testsupport::replayCorpus("game_online_progress_chunks", progressChunksFuzzOne), 0);
  GameResetAll();
  onlinefuzz::unbind();
}
#endif
