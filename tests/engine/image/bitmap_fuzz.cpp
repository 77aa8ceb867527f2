// Outside bytes read as a serialised image record, then used the way textures use one: every
// texel and palette byte it claims is touched, it is converted, mip-mapped, keyed and written
// back. A record the reader accepts must fit its format; nothing may read or write outside its
// buffers. Byte 0 picks the file version, byte 1 the header form and the conversion targets.
// LLVMFuzzerTestOneInput is the libFuzzer entry (tools/fuzz.sh engine_image_bitmap SECONDS);
// here its corpus, tests/fuzz/corpus/engine_image_bitmap, replays as an ordinary test.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_on_files.h"
#include "harness.h"
#include "image/bitmap.h"
#include "loader_side.h"
#include "support/temp_folder.h"
#include "util/serial.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

testsupport::TempFolder* g_folder;

void setUpOnce() {
  if (g_folder) return;
  g_folder = harness::bindOnFiles();
}

volatile uint32_t g_sink;

void touch(const uint8_t* bytes, uint64_t size) {
  uint32_t sum = 0;
  for (uint64_t i = 0; i < size; ++i) sum += bytes[i];
  g_sink = sum;
}

const uint32_t kVersions[4] = {0x030400, 0x030402, 0x030403, 0x030500};
const int32_t kTargets[8] = {CQxBitmap::RGBA_8888,         CQxBitmap::RGB_565,           CQxBitmap::PALETTE8_RGB_565,
                             CQxBitmap::PALETTE4_RGBA_4444, CQxBitmap::A3_PALETTE5_BGR_555, CQxBitmap::PALETTE5_ABGR_1555,
                             CQxBitmap::ARGB_8888,         CQxBitmap::PALETTE8_RGBA_8888};

void use(CQxBitmap& b, uint8_t choice) {
  check(b.GetFormat() >= 0 && b.GetFormat() < kQxImageFormatCount);
  check(b.RowsFit());
  if (b.GetTexels()) touch(b.GetTexels(), b.GetDataSize());
  if (b.GetPalette()) touch(b.GetPalette(), static_cast<uint64_t>(CQxBitmap::GetPaletteSize(b.GetFormat())));
  g_sink = b.HasAlphaBelow(255) + b.HasColourKeyTexels();
  // Conversions cost per texel; the fuzzer's inputs are small, a bound keeps odd pitches cheap.
  if (!b.GetTexels() || int64_t{b.GetWidth()} * b.GetHeight() > 4096) return;
  CQxBitmap direct;
  direct.SetFormat(kTargets[choice & 7]);
  b.ConvertTo(direct, (choice & 0x10) != 0);
  if (direct.GetTexels()) touch(direct.GetTexels(), direct.GetDataSize());
  CQxBitmap resized;
  resized.SetFormat(kTargets[(choice >> 3) & 7]);
  resized.SetWidth(static_cast<uint16_t>(b.GetWidth() / 2 + 1));
  resized.SetHeight(static_cast<uint16_t>(b.GetHeight() + 1));
  b.ConvertTo(resized, false);
  if (direct.HasDirectTexels()) {
    uint8_t buffer[4 * 4096];
    CQxBitmap mip;
    if (direct.MakeMipLevel(mip, 1 + (choice & 1), buffer, sizeof buffer, (choice & 2) != 0))
      g_sink = mip.BleedTransparent(128, 2);
  }
  CQxBitmap copy(b);
  copy.MakeOwned(3);
  g_sink = copy.ApplyColourKey(255, 0, 255, 255, 0, 0, 0, 0) + copy.MakeIndexZeroTransparent(128, 255, 0, 255);
  int w = 0, h = 0;
  void* padded = copy.GetPow2SquareSize(&w, &h);
  if (padded) QxCrtThreadFree(padded);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  setUpOnce();
  if (size < 2) return 0;
  const uint32_t version = kVersions[data[0] & 3];
  const bool header = (data[1] & 0x80) != 0;
  // Never empty (an input of two bytes reads as one zero byte).
  std::vector<uint8_t> bytes(size > 2 ? size - 2 : 1, 0);
  std::copy(data + 2, data + size, bytes.begin());
  QxSerial.fileVersion = version;
  QxSerialMemoryOpen(bytes.data(), static_cast<uint32_t>(bytes.size()), 1);
  CQxBitmap b;
  const bool ok = header ? b.SerialiseHeader() : b.Serialise();
  QxSerialClose();
  if (ok) {
    use(b, data[1]);
    // What was accepted writes back and reads again to the same record (in today's layout: the
    // older layouts are only ever read).
    QxSerial.fileVersion = kVersions[3];
    const bool texelsWritten = !header && !(b.GetFlags() & CQxBitmap::kTexelsElsewhere);
    std::vector<uint8_t> out(64 + (texelsWritten ? b.GetDataSize() : 0) +
                             static_cast<size_t>(CQxBitmap::GetPaletteSize(b.GetFormat())));
    QxSerialMemoryOpen(out.data(), static_cast<uint32_t>(out.size()), 0);
    header ? b.SerialiseHeader() : b.Serialise();
    QxSerialClose();
    CQxBitmap again;
    QxSerialMemoryOpen(out.data(), static_cast<uint32_t>(out.size()), 1);
    check(header ? again.SerialiseHeader() : again.Serialise());
    QxSerialClose();
    check(again.GetWidth() == b.GetWidth() && again.GetHeight() == b.GetHeight() && again.GetPitch() == b.GetPitch());
  }
  harness::g_events.clear();
  return 0;
}

#ifndef VARNOK_FUZZ_ONLY
#include <gtest/gtest.h>

#include "support/corpus_replay.h"

TEST(BitmapFuzzCorpus, ReplaysWithoutAFault) {
  EXPECT_GT(testsupport::replayCorpus("engine_image_bitmap", LLVMFuzzerTestOneInput), 0);
  harness::unbindFromFiles(g_folder);
}
#endif
