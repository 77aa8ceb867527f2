// Outside bytes as a tint pack file: it is read into a pack whose storage is fenced on both sides.
// At most 16 entries count, every colour read is opaque, the entry names stay terminated inside
// their table and nothing outside the pack changes; a layer image found beside it is read whole.
// TintPackFuzzOne is the libFuzzer entry when built by hand with clang and VARNOK_FUZZ_ONLY; here
// its corpus, tests/fuzz/corpus/game_frame_tint_pack, replays as an ordinary test.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "frame/game_reset.h"
#include "frame/texture_files.h"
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
  // A 2 x 1 24-bit BMP as the layer image of any entry named "body".
  const uint8_t bmp[] = {'B', 'M', 62, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 1, 0,
                         24, 0, 0, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3,
                         4, 5, 6, 0, 0};
  static_assert(sizeof bmp == 62, "a 54-byte header and one padded row");
  std::ofstream(std::filesystem::path(g_folder->path()) / "body.png", std::ios::binary)
      .write(reinterpret_cast<const char*>(bmp), sizeof bmp);
}

struct Fenced {
  uint8_t before[64];
  TintPack pack;
  uint8_t after[64];
};

int tintPackFuzzOne(const uint8_t* data, size_t size) {
  bindOnce();
  std::ofstream(std::filesystem::path(g_folder->path()) / "pack.csv", std::ios::binary)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  Fenced fenced;
  std::memset(&fenced, 0x5A, sizeof fenced);
  std::memset(&fenced.pack, 0, sizeof fenced.pack);
  TextureTintPack(&fenced.pack, "pack.csv");
  for (uint8_t b : fenced.before) check(b == 0x5A);
  for (uint8_t b : fenced.after) check(b == 0x5A);
  const TintPack& pack = fenced.pack;
  check(pack.entryCount >= 0 && pack.entryCount <= TINT_PACK_ENTRIES);
  for (int e = 0; e < TINT_PACK_ENTRIES; ++e) {
    check(std::strlen(TintPackEntryName(e)) < TINT_PACK_NAME_SIZE);
    for (int t = 0; t < TINT_PACK_TRIPLES; ++t) check(pack.colours[t][e] == 0 || pack.colours[t][e] >> 24 == 0xFF);
    if (pack.images[e]) check(e < pack.entryCount && pack.width == 2 && pack.height == 1);
  }
  FreeTintPack(&fenced.pack);
  return 0;
}

}  // namespace

#ifdef VARNOK_FUZZ_ONLY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return tintPackFuzzOne(data, size); }
#else
#include <gtest/gtest.h>

#include "support/corpus_replay.h"

TEST(TintPackFuzzCorpus, ReplaysWithoutAFault) {
  EXPECT_GT(testsupport::replayCorpus("game_frame_tint_pack", tintPackFuzzOne), 0);
  GameResetAll();
  QxCrtStop();
  harness::unbindFromFiles(g_folder);
}
#endif
