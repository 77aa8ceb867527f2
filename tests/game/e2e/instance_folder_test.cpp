// The instance folder a whole-game test runs on: the game sees every file of the committed data
// and of the builder's output, and what the test writes stays in the instance.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/game_instance.h"

namespace {

namespace fs = std::filesystem;

// Every file below `from` is seen at the same place below `at` in the instance, but for what a game
// run left at the data folder's top.
void expectAllSeen(const testsupport::GameInstance& game, const fs::path& from, const fs::path& at = {}) {
  int seen = 0;
  for (const auto& entry : fs::recursive_directory_iterator(from)) {
    if (!entry.is_regular_file()) continue;
    const fs::path relative = fs::relative(entry.path(), from);
    if (at.empty() && relative == relative.filename() && testsupport::IsRunOutput(relative.string())) continue;
    EXPECT_TRUE(fs::exists(fs::path(game.folder()) / at / relative)) << relative;
    ++seen;
  }
  EXPECT_GT(seen, 0) << from;
}

TEST(InstanceFolder, SeesEveryFileOfTheCommittedDataAndOfTheBuildersOutput) {
  testsupport::GameInstance game;
  expectAllSeen(game, VARNOK_SOURCE_DIR "/data");
  expectAllSeen(game, VARNOK_GENERATED_DATA_DIR);
}

// A developer who ran the demo on data/ leaves its saves, settings and logs there; a test's game
// starts as a new player's would, without them (a save there once made every scripted game open on
// that world instead of the first card).
TEST(InstanceFolder, WhatAGameRunLeftInTheDataFolderIsNotSeen) {
  const std::string probe = "verbose_instance_probe_" + std::to_string(::getpid()) + ".log";
  const fs::path left = fs::path(VARNOK_SOURCE_DIR "/data") / probe;
  { std::ofstream(left) << "a developer's run\n"; }
  ASSERT_TRUE(fs::exists(left));
  testsupport::GameInstance game;
  const bool seen = fs::exists(fs::symlink_status(game.file(probe)));
  fs::remove(left);
  EXPECT_FALSE(seen) << probe;
  for (const char* name : {"state.bin", "state.back", "temporarysavefileready.bin", "gameConfig.txt"})
    EXPECT_FALSE(fs::is_symlink(game.file(name))) << name << " is linked from the shared data";
}

TEST(InstanceFolder, AWriteBelowALinkedFolderStaysInTheInstance) {
  testsupport::GameInstance game;
  const std::string folder = "balancefiles_b1.4/desktop";
  const fs::path shared = fs::path(VARNOK_SOURCE_DIR "/data") / folder / "instance_probe.txt";
  ASSERT_FALSE(fs::exists(shared));
  game.write(folder + "/instance_probe.txt", "probe\n");
  game.append("balancefiles_b1.4/desktop/instance_probe.txt", "more\n");
  EXPECT_EQ(testsupport::ReadWholeFile(game.file(folder + "/instance_probe.txt")), "probe\nmore\n");
  EXPECT_FALSE(fs::exists(shared)) << "the write went through into the shared data";
  // The folder's other entries are still the shared ones.
  expectAllSeen(game, fs::path(VARNOK_SOURCE_DIR "/data") / folder, folder);
}

}  // namespace
