// Outside bytes as "manifest.txt", the list of effect scripts the boot preloads one line a step:
// the steps end, every step but the last reads one line, a script is asked for at most once a
// line and only under "VFX/Scripts/", and a name is never longer than a cut line. The scripts are
// served from memory, so the manifest is what is tested. VfxManifestFuzzOne is the libFuzzer entry
// when built by hand with clang and VARNOK_FUZZ_ONLY; here its corpus,
// tests/fuzz/corpus/game_frame_vfx_manifest, replays as an ordinary test.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/game_main.h"
#include "frame/game_reset.h"
#include "fuzz_on_files.h"
#include "support/vfx_scripts.h"

namespace {

testsupport::TempFolder* g_folder = nullptr;

void check(bool ok) {
  if (!ok) std::abort();
}

int vfxManifestFuzzOne(const uint8_t* data, size_t size) {
  if (!g_folder) {
    g_folder = harness::bindOnFiles();
    QxCrtStart();
    GameResetAll();
  }
  const std::string text(reinterpret_cast<const char*>(data), size);
  g_folder->write("manifest.txt", text);
  const size_t lines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
  {
    testsupport::ServedVfxScripts served;
    size_t steps = 0;
    while (ReadVfxManifestStep() == 1) check(++steps <= lines);
    check(served.paths.size() <= steps);
    for (const std::string& path : served.paths)
      check(path.rfind("VFX/Scripts/", 0) == 0 && path.size() <= 12 + 253 + 4);
  }
  // The loaded scripts and the file device's spy are forgotten with the input.
  GameResetAll();
  loaderside::openModes().clear();
  return 0;
}

}  // namespace

#ifdef VARNOK_FUZZ_ONLY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return vfxManifestFuzzOne(data, size); }
#else
#include <gtest/gtest.h>

#include "support/corpus_replay.h"

TEST(VfxManifestFuzzCorpus, ReplaysWithoutAFault) {
  EXPECT_GT(testsupport::replayCorpus("game_frame_vfx_manifest", vfxManifestFuzzOne), 0);
  GameResetAll();
  QxCrtStop();
  harness::unbindFromFiles(g_folder);
}
#endif
