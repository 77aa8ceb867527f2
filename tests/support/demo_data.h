// The demo data folder as a run of this build reads it: the committed tables and the builder's
// files, copied into a test's data folder. Needs VARNOK_SOURCE_DIR and VARNOK_GENERATED_DATA_DIR
// (the data builder's output) defined for the test program.
#pragma once
#include <filesystem>
#include <string>

namespace testsupport {

// Names a game run writes into its data folder: saves, the player's settings, logs and captures. A
// developer's own run of the demo on data/ leaves them there; a test's game starts without them,
// and never writes through a link into the shared data.
inline bool IsRunOutput(const std::string& name) {
  for (const char* prefix :
       {"state", "temporarysavefile", "gameConfig", "verbose_", "videoconfig", "crashlog", "capture_"})
    if (name.rfind(prefix, 0) == 0) return true;
  return false;
}

// The demo's tunables file: "config.csv" in the balance folder, which the game reads its tunables
// from at boot (a "config.csv" at the data folder's root is not read).
inline constexpr char kDemoTunablesFile[] = "balancefiles_b1.4/config.csv";
// The home world's table of the objects its level places by name (trees, rocks, the wolf, chests).
inline constexpr char kDemoMapObjectsFile[] = "balancefiles_b1.4/desktop/initialworldsetup/initialmapobjects.csv";

inline void CopyDemoData(const std::string& folder) {
  namespace fs = std::filesystem;
  const auto copy = [&](const fs::path& from) {
    for (const char* entry : {"balancefiles_b1.4", "generateddatafiles", "keyboard.txt", "homeworld", "stream",
                              "sprites", "splash", "vfx", "scaleform", "characters", "shaders", "fontlist.txt",
                              "ariel_36bi.font", "ariel_36i.font", "manifest.txt", "fonts", "soundbanks",
                              "iapstore.json", "art", "cards"}) {
      if (!fs::exists(from / entry)) continue;
      fs::copy(from / entry, fs::path(folder) / entry,
               fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    }
  };
  copy(VARNOK_SOURCE_DIR "/data");
  if (fs::path(VARNOK_GENERATED_DATA_DIR) != fs::path(VARNOK_SOURCE_DIR "/data")) copy(VARNOK_GENERATED_DATA_DIR);
}

}  // namespace testsupport
