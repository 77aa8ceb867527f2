// Outside bytes as "gameConfig.txt". Loading reads only what the file holds, keeps every volume on
// its scale (0..5, 0..5, 0..1) whatever the numbers, and whatever it loaded saves as the three
// lines that load back to the same volumes.
// GuiSettingsFuzzOne is the libFuzzer entry when built by hand with clang and VARNOK_FUZZ_ONLY;
// here its corpus, tests/fuzz/corpus/game_gui_settings, replays as an ordinary test.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "frame/game_reset.h"
#include "fuzz_on_files.h"
#include "gui/gui_settings.h"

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

bool onScale(const GuiSettings& s) {
  return s.SfxVolume >= 0 && s.SfxVolume <= GUI_VOLUME_STEPS_MAX && s.DialogVolume >= 0 &&
         s.DialogVolume <= GUI_VOLUME_STEPS_MAX && s.MusicVolume >= 0 && s.MusicVolume <= GUI_MUSIC_STEPS_MAX;
}

int guiSettingsFuzzOne(const uint8_t* data, size_t size) {
  bindOnce();
  if (size > 65536) return 0;
  GameResetAll();
  {
    std::ofstream out(g_folder->file("gameconfig.txt"), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  LoadGuiSettings();
  check(onScale(gGuiSettings));
  check(GlobalGUIDisable == 0 && GlobalDebugInfoDisable == 1);
  const GuiSettings loaded = gGuiSettings;
  SaveGuiSettings();
  gGuiSettings = GuiSettings{-1, -1, -1};
  LoadGuiSettings();
  check(gGuiSettings.SfxVolume == loaded.SfxVolume && gGuiSettings.DialogVolume == loaded.DialogVolume &&
        gGuiSettings.MusicVolume == loaded.MusicVolume);
  return 0;
}

}  // namespace

#ifdef VARNOK_FUZZ_ONLY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return guiSettingsFuzzOne(data, size); }
#else
#include <gtest/gtest.h>

#include "support/corpus_replay.h"

TEST(GuiSettingsFuzzCorpus, ReplaysWithoutAFault) {
  EXPECT_GT(testsupport::replayCorpus("game_gui_settings", guiSettingsFuzzOne), 0);
  GameResetAll();
  QxCrtStop();
  harness::unbindFromFiles(g_folder);
}
#endif
