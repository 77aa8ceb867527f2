// The instance folder a whole-game test runs on: the game sees every file of the committed data
// and of the builder's output, and what the test writes stays in the instance.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/game_instance.h"

namespace {

namespace fs = std::filesystem;

// Every file below `from` is seen at the same place below `at` in the instance.
void expectAllSeen(const testsupport::GameInstance& game, const fs::path& from, const fs::path& at = {}) {
  int seen = 0;
  for (const auto& entry : fs::recursive_directory_iterator(from)) {
    if (!entry.is_regular_file()) continue;
    const fs::path relative = fs::relative(entry.path(), from);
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
