// Outside bytes as a ".font" file: the reader takes the file or refuses it, and either way the font
// measures and draws texts in every style without reading or writing outside its records. A
// refused font measures 0 and draws nothing; a taken one has its texture.
// FontFuzzOne is the libFuzzer entry when built by hand with clang and VARNOK_FUZZ_ONLY; here its
// corpus, tests/fuzz/corpus/game_frame_font, replays as an ordinary test.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "frame/bitmap_font.h"
#include "frame/game_log.h"
#include "frame/frame_state.h"
#include "frame/game_reset.h"
#include "frame/quad_batch.h"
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
  LogOpen(0);
  gFrame.ScreenWidth = 1280;
  gFrame.ScreenHeight = 720;
}

int fontFuzzOne(const uint8_t* data, size_t size) {
  bindOnce();
  {
    std::ofstream out(g_folder->file("fuzz.font"), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  BitmapFont* font = CreateBitmapFont("fuzz.font", 1.0f);
  check(font != nullptr);
  check(font->Loaded() == (font->Texture() != nullptr));
  static const char* const kTexts[] = {"Loading...", "0123456789", "a`b c~\x7F", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
                                       "\xE2\x82", "/\\"};
  for (int32_t flags : {0, FONT_SHADOW, FONT_EMBOSS, FONT_EMBOSS_DIAGONAL, FONT_UPPER_CASE | FONT_SMALL_CAPS,
                        FONT_SMALL_CAPS | FONT_TABULAR_DIGITS}) {
    for (const char* text : kTexts) {
      ResetQuadBatch();
      const FontText t{10, 20, 2.0f, 0xFFFFFFFFu, flags, 7, -1, text};
      const float width = font->MeasureText(t);
      const float pen = font->DrawText(t);
      if (!font->Loaded()) check(width == 0 && pen == 10 && GetQuadBatchCounts().quads == 0);
    }
  }
  DestroyBitmapFont(font);
  return 0;
}

}  // namespace

#ifdef VARNOK_FUZZ_ONLY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return fontFuzzOne(data, size); }
#else
#include <gtest/gtest.h>

#include "support/corpus_replay.h"

TEST(FontFuzzCorpus, ReplaysWithoutAFault) {
  EXPECT_GT(testsupport::replayCorpus("game_frame_font", fontFuzzOne), 0);
  ShutdownQuadBatch();
  GameResetAll();
  QxCrtStop();
  harness::unbindFromFiles(g_folder);
}
#endif
