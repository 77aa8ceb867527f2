// Outside bytes read as an image file through every reader: what a reader accepts must fit its
// format and buffers, and is then converted the way textures use it; nothing may read or write
// outside its buffers. Byte 0 picks the record's format before the read (the raw reader applies
// its size to it) and whether caller buffers are given; the rest is the file.
// ImageReadFuzzOne is the libFuzzer entry's body (tools/fuzz.sh engine_image_read SECONDS);
// here its corpus, tests/fuzz/corpus/engine_image_read, replays as an ordinary test.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_on_files.h"
#include "harness.h"
#include "image/bitmap.h"
#include "loader_side.h"
#include "qxcrt/zyr_api.h"
#include "read_loader_side.h"
#include "support/temp_folder.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

// Huge sizes cost only a refusal: a request above this fails as a full heap would.
constexpr size_t kLargestBlock = 64u << 20;
void* cappedMalloc(size_t size) {
  if (size > kLargestBlock) return nullptr;
  return harness::mallocBase(size);
}

testsupport::TempFolder* g_folder;

void setUpOnce() {
  if (g_folder) return;
  g_folder = harness::bindOnFiles([](testsupport::TestTable& table) {
    check(readtest::startDecompression());
    readtest::addDecompression(table);
    table.set("zyrMallocBase", &cappedMalloc);
  });
}

volatile uint32_t g_sink;

void touch(const uint8_t* bytes, uint64_t size) {
  uint32_t sum = 0;
  for (uint64_t i = 0; i < size; ++i) sum += bytes[i];
  g_sink = sum;
}

const int32_t kPrior[4] = {0, CQxBitmap::RGB_565, CQxBitmap::ARGB_8888, CQxBitmap::PALETTE8_RGB_888};

}  // namespace

int ImageReadFuzzOne(const uint8_t* data, size_t size) {
  setUpOnce();
  if (size < 2) return 0;
  const uint8_t control = data[0];
  std::vector<uint8_t> file(data + 1, data + size);
  const zyrFile handle = zyrFileOpenFromMemory(file.data(), static_cast<uint32_t>(file.size()));
  check(handle != 0);
  CQxBitmap b;
  b.SetFormat(kPrior[control & 3]);
  static uint8_t texels[4096], palette[1024];
  const bool given = (control & 4) != 0;
  const bool ok = given ? b.ReadFile(handle, texels, sizeof texels, palette, sizeof palette) : b.ReadHandle(handle);
  zyrFileClose(handle);
  if (ok) {
    check(b.GetFormat() > 0 && b.GetFormat() < kQxImageFormatCount);
    check(b.GetTexels() != nullptr && b.RowsFit());
    touch(b.GetTexels(), b.GetDataSize());
    if (b.GetPalette()) touch(b.GetPalette(), static_cast<uint64_t>(CQxBitmap::GetPaletteSize(b.GetFormat())));
    if (given && !b.IsCompressed()) check(b.GetTexels() == texels && b.GetDataSize() <= sizeof texels);
    if (!b.IsCompressed() && int64_t{b.GetWidth()} * b.GetHeight() <= 4096) {
      CQxBitmap argb;
      argb.SetFormat(CQxBitmap::ARGB_8888);
      b.ConvertTo(argb, false);
      if (argb.GetTexels()) touch(argb.GetTexels(), argb.GetDataSize());
    }
  }
  harness::g_events.clear();
  return 0;
}

#ifdef VARNOK_FUZZ_ONLY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return ImageReadFuzzOne(data, size); }
#else
#include <gtest/gtest.h>

#include "support/corpus_replay.h"

TEST(ImageReadFuzzCorpus, ReplaysWithoutAFault) {
  EXPECT_GT(testsupport::replayCorpus("engine_image_read", ImageReadFuzzOne), 0);
  harness::unbindFromFiles(g_folder);
}
#endif
