// Outside bytes as "editorToolTips.txt". Whatever the file holds, the reader keeps at most one tip a
// tool, each a copy of one line of at most EDITOR_TIP_LINE_MAX bytes with its "\n" pairs turned
// into line breaks, and reading the same bytes from memory gives the same tips.
// EditorToolTipsFuzzOne is the libFuzzer entry when built by hand with clang and VARNOK_FUZZ_ONLY;
// here its corpus, tests/fuzz/corpus/game_editor_tooltips, replays as an ordinary test.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "frame/game_reset.h"
#include "fuzz_on_files.h"
#include "gui/map_editor.h"
#include "gui/map_editor_overlay.h"

namespace {

testsupport::TempFolder* g_folder = nullptr;

void check(bool ok) {
  if (!ok) std::abort();
}

void bindOnce() {
  if (g_folder) return;
  g_folder = harness::bindOnFiles();
  QxCrtStart();
}

std::vector<std::string> tips() {
  std::vector<std::string> out;
  for (int32_t tool = 0; tool < EDITOR_TOOLS; ++tool) out.emplace_back(EditorToolTip(tool));
  return out;
}

int editorToolTipsFuzzOne(const uint8_t* data, size_t size) {
  bindOnce();
  if (size > EDITOR_TIP_FILE_MAX) return 0;
  GameResetAll();
  {
    std::ofstream out(g_folder->file("editortooltips.txt"), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  LoadEditorToolTips();
  const std::vector<std::string> fromFile = tips();
  bool emptySeen = false;
  for (const std::string& tip : fromFile) {
    check(tip.size() <= static_cast<size_t>(EDITOR_TIP_LINE_MAX));
    check(tip.find('\n') == std::string::npos || tip.find("\r\n") != std::string::npos);
    // Tips fill the tools in order: an empty one is followed only by empty ones.
    check(!(emptySeen && !tip.empty()));
    emptySeen = emptySeen || tip.empty();
  }
  check(std::string(EditorToolTip(EDITOR_TOOLS)).empty() && std::string(EditorToolTip(-1)).empty());
  ParseEditorToolTips(reinterpret_cast<const char*>(data), size);
  check(tips() == fromFile);
  return 0;
}

}  // namespace

#ifdef VARNOK_FUZZ_ONLY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return editorToolTipsFuzzOne(data, size); }
#else
#include <gtest/gtest.h>

#include "support/corpus_replay.h"

TEST(EditorToolTipsFuzzCorpus, ReplaysWithoutAFault) {
  EXPECT_GT(testsupport::replayCorpus("game_editor_tooltips", editorToolTipsFuzzOne), 0);
  GameResetAll();
  QxCrtStop();
  harness::unbindFromFiles(g_folder);
}
#endif
