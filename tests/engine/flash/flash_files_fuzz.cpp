// Outside bytes as the movie player's two files: byte 0 even, the rest is a movie text file that
// is read and, when accepted, run (advanced, clicked everywhere, its clips' members and functions
// reached); odd, it is "fontlist.txt" on the real file device, read into a font provider. Nothing
// may read or write outside its buffers, and a refused movie must leave nothing behind.
// LLVMFuzzerTestOneInput is the libFuzzer entry (tools/fuzz.sh engine_flash_files SECONDS); here its
// corpus, tests/fuzz/corpus/engine_flash_files, replays as an ordinary test.
#include <cstdlib>
#include <fstream>

#include "flash/scaleform_player.h"
#include "fuzz_on_files.h"
#include "harness.h"
#include "flash/movie_file.h"
#include "support/temp_folder.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

testsupport::TempFolder* g_folder;

void setUpOnce() {
  if (g_folder) return;
  g_folder = harness::bindOnFiles();
  QxCrtStart();
}

void runMovie(const uint8_t* data, size_t size) {
  movie::MovieDesc desc;
  movie::MovieFileError error;
  if (!movie::ReadMovieFile(data, size, &desc, &error)) {
    check(desc.clips.empty() && desc.reactions.empty() && error.reason[0] != 0);
    return;
  }
  check(!desc.clips.empty() && desc.stageWidth > 0);
  const size_t clipCount = desc.clips.size();
  movie::Ptr<movie::MovieDef> def(new movie::MovieDef(std::move(desc), "fuzz", nullptr, nullptr));
  movie::Ptr<movie::Movie> m(def->CreateInstance(movie::MovieDef::MemoryParams{}, true));
  movie::Viewport viewport;
  viewport.bufferWidth = viewport.width = 320;
  viewport.bufferHeight = viewport.height = 240;
  m->SetViewport(viewport);
  for (size_t i = 0; i < clipCount && i < 64; ++i) {
    movie::Value clip = movie::Value::OfNode(m->ClipNode(static_cast<int>(i)));
    movie::Value out;
    for (const auto& f : def->GetDesc().functions)
      if (f.clip == static_cast<int>(i)) clip.Invoke(f.name.c_str(), &out, &clip, 1);
    for (const auto& member : def->GetDesc().members)
      if (member.clip == static_cast<int>(i)) clip.GetMember(member.name.c_str(), &out);
    for (const auto& label : def->GetDesc().clips[i].labels) clip.GotoAndStop(label.c_str());
    clip.SetText("fuzz");
  }
  for (int y = 0; y < 240; y += 40)
    for (int x = 0; x < 320; x += 40) {
      movie::MouseEvent e{};
      e.size = sizeof e;
      e.x = static_cast<float>(x);
      e.y = static_cast<float>(y);
      e.type = movie::EventMouseDown;
      m->HandleEvent(e);
      e.type = movie::EventMouseUp;
      m->HandleEvent(e);
    }
  m->Advance(0.1f, 0, true);
  m->Advance(0.1f, 0, true);
  check(m->GetDisplayHandle()->GetCapture().items.size() <= clipCount);
}

void runFontList(const uint8_t* data, size_t size) {
  std::ofstream(g_folder->file("fontlist.txt"), std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  movie::Ptr<CQxScaleformFontProvider> fonts(new CQxScaleformFontProvider);
  LoadFontList("fontlist.txt", "fonts/", fonts.Get());
  check(fonts->GetMappings().size() <= static_cast<size_t>(movie::FontProviderFile::kMappingsMax));
  for (const auto& m : fonts->GetMappings()) check(m.fileName.compare(0, 6, "fonts/") == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  setUpOnce();
  if (size < 1) return 0;
  if (data[0] & 1) runFontList(data + 1, size - 1);
  else runMovie(data + 1, size - 1);
  harness::g_events.clear();
  harness::g_output.clear();
  return 0;
}

#ifndef VARNOK_FUZZ_ONLY
#include <gtest/gtest.h>

#include "support/corpus_replay.h"

TEST(FlashFilesFuzzCorpus, ReplaysWithoutAFault) {
  EXPECT_GT(testsupport::replayCorpus("engine_flash_files", LLVMFuzzerTestOneInput), 0);
  QxCrtStop();
  harness::unbindFromFiles(g_folder);
}
#endif
