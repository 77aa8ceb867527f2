// A saved world this user may not read (another user's file, mode 000: a copied folder, a start
// once made with sudo) is never taken for a missing one, as a player meets it: the whole game on a
// played save, started as a user that mode 000 stops. Root passes every mode bit, so a root test
// gives the game a folder of its own, its own copy of the loader, its extensions, the module and
// the data, hands it all to nobody (65534) and starts the game as that user; it fails, and does not
// skip, when it cannot switch.
// - state.bin unreadable with a whole state.back: the back loads, state.bin is moved aside unread
//   and said; the next start keeps it (its bytes and mode), also when another damaged file is kept
//   aside between the two.
// - both unreadable: the start ends with 1 naming both, and both stay as they were.
// - state.back unreadable alone: state.bin loads, the back is moved aside and said.
// - FIFOs named state.bin and state.back: the start neither blocks nor ends; the saves replace both.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>

#include "game/e2e/saves_file.h"
#include "support/game_instance.h"

namespace {

namespace fs = std::filesystem;
using e2e::ReadSaveFileView;
using testsupport::GameInstance;

constexpr uid_t kNobody = 65534;

// Every link of the instance becomes a copy of what it names, so that the user can read it
// wherever the build tree lies.
void copyLinkedEntries(const fs::path& folder) {
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (fs::is_symlink(entry.symlink_status())) {
      const fs::path target = fs::canonical(entry.path());
      fs::remove(entry.path());
      fs::copy(target, entry.path(), fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    } else if (fs::is_directory(entry.status())) {
      copyLinkedEntries(entry.path());
    }
  }
}

void chownAll(const fs::path& at) {
  ASSERT_EQ(::lchown(at.c_str(), kNobody, kNobody), 0) << at;
  if (!fs::is_directory(fs::symlink_status(at))) return;
  for (const auto& entry : fs::recursive_directory_iterator(at))
    ASSERT_EQ(::lchown(entry.path().c_str(), kNobody, kNobody), 0) << entry.path();
}

// As root, the game runs as nobody from copies nobody owns; as anyone else, as that user.
void runAsAUserThatModeZeroStops(GameInstance& game) {
  if (::geteuid() != 0) return;
  const fs::path root = fs::path(game.folder()).parent_path();
  const fs::path program(VARNOK_LOADER_PROGRAM);
  const fs::path bin = root / "bin";
  fs::create_directories(bin);
  fs::copy_file(program, bin / program.filename());
  if (fs::is_directory(program.parent_path() / "extensions"))
    fs::copy(program.parent_path() / "extensions", bin / "extensions", fs::copy_options::recursive);
  copyLinkedEntries(game.folder());
  chownAll(root);
  fs::permissions(root, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  game.runAs((bin / program.filename()).string(), kNobody, kNobody);
}

std::string bytesOf(const std::string& path) {
  fs::permissions(path, fs::perms::owner_read, fs::perm_options::add);
  const std::string bytes = testsupport::ReadWholeFile(path);
  fs::permissions(path, fs::perms::owner_read, fs::perm_options::remove);
  return bytes;
}

fs::perms modeOf(const std::string& path) { return fs::status(path).permissions(); }

void makeUnreadable(const std::string& path) { fs::permissions(path, fs::perms::none); }

// A played home world with a whole state.bin and state.back, as the game's user made them.
class UnreadableSaves : public ::testing::Test {
 protected:
  void SetUp() override {
    game.write(testsupport::kDemoTunablesFile, "AutoSaveTime,2\n");
    runAsAUserThatModeZeroStops(game);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(e2e::PlayUntilSavedAndQuit(game));
    ASSERT_TRUE(e2e::PlayUntilSavedAndQuit(game));
    ASSERT_TRUE(ReadSaveFileView(game.file("state.bin")).whole);
    ASSERT_TRUE(ReadSaveFileView(game.file("state.back")).whole);
    current = testsupport::ReadWholeFile(game.file("state.bin"));
    back = testsupport::ReadWholeFile(game.file("state.back"));
  }

  // Starts the game and waits for its first save of the loaded world.
  ::testing::AssertionResult startAndSave() {
    if (!game.start({}, 300)) return ::testing::AssertionFailure() << "the game did not start";
    if (!game.waitFor("Loading key: NamesV1", 240000) || !game.waitFor("SAVING: NamesV1", 240000))
      return ::testing::AssertionFailure() << "no save of a loaded world\n" << game.output() << game.log();
    return ::testing::AssertionSuccess();
  }
  ::testing::AssertionResult quit() {
    game.signal(SIGINT);
    if (const int code = game.waitExit(120000); code != 0)
      return ::testing::AssertionFailure() << "no clean quit (" << code << ")\n" << game.output();
    return ::testing::AssertionSuccess();
  }

  GameInstance game;
  std::string current, back;
};

TEST_F(UnreadableSaves, StateBinIsMovedAsideUnreadTheBackLoadsAndLaterStartsKeepIt) {
  makeUnreadable(game.file("state.bin"));
  ASSERT_TRUE(startAndSave());
  const std::string output = game.output();
  EXPECT_NE(output.find("Varnok: state.bin cannot be read by this user (Permission denied): it was moved aside "
                        "unread as state.damaged1.bin; to play that world, give the game's user read access and "
                        "put it back as state.bin"),
            std::string::npos)
      << output;
  EXPECT_NE(output.find("Varnok: the saved world is loaded from state.back"), std::string::npos) << output;
  EXPECT_EQ(output.find("is damaged"), std::string::npos) << output;
  EXPECT_NE(game.log().find("checksum has succeeded: expected " + ReadSaveFileView(game.file("state.back")).digest),
            std::string::npos);
  ASSERT_TRUE(quit());
  const std::string kept = game.file("state.damaged1.bin");
  EXPECT_EQ(bytesOf(kept), current);
  EXPECT_EQ(modeOf(kept), fs::perms::none);

  // Another damaged file kept aside between two starts takes another name.
  std::string damaged = testsupport::ReadWholeFile(game.file("state.bin"));
  damaged[0] = static_cast<char>(damaged[0] ^ 0x01);
  std::ofstream(game.file("state.bin"), std::ios::binary | std::ios::trunc) << damaged;
  ASSERT_TRUE(startAndSave());
  EXPECT_NE(game.output().find("it was kept aside as state.damaged2.bin"), std::string::npos) << game.output();
  ASSERT_TRUE(quit());
  ASSERT_TRUE(startAndSave());
  ASSERT_TRUE(quit());
  EXPECT_EQ(bytesOf(kept), current);
  EXPECT_EQ(modeOf(kept), fs::perms::none);
  EXPECT_EQ(testsupport::ReadWholeFile(game.file("state.damaged2.bin")), damaged);
}

TEST_F(UnreadableSaves, BothUnreadableEndTheStartWithOneNamingThemAndStayAsTheyWere) {
  makeUnreadable(game.file("state.bin"));
  makeUnreadable(game.file("state.back"));
  ASSERT_TRUE(game.start({}, 300));
  ASSERT_EQ(game.waitExit(120000), 1) << game.output();
  const std::string output = game.output();
  EXPECT_NE(output.find("Varnok cannot start: no saved world could be read: state.bin (Permission denied) and "
                        "state.back (Permission denied) cannot be read by this user."),
            std::string::npos)
      << output;
  // The loader's error report says it too, which on a display is the dialog a player who started
  // the game from the desktop sees in place of a world that never opens.
  EXPECT_NE(output.find("An Error Has Occurred\nVarnok cannot start: no saved world could be read: state.bin"),
            std::string::npos)
      << output;
  EXPECT_EQ(game.log().find("SAVING:"), std::string::npos) << "no new world was begun";
  EXPECT_EQ(bytesOf(game.file("state.bin")), current);
  EXPECT_EQ(bytesOf(game.file("state.back")), back);
  EXPECT_EQ(modeOf(game.file("state.bin")), fs::perms::none);
  EXPECT_EQ(modeOf(game.file("state.back")), fs::perms::none);
  EXPECT_FALSE(fs::exists(game.file("state.damaged1.bin")));
}

TEST_F(UnreadableSaves, TheBackUnreadableAloneIsMovedAsideAndStateBinLoads) {
  const std::string digest = ReadSaveFileView(game.file("state.bin")).digest;
  makeUnreadable(game.file("state.back"));
  ASSERT_TRUE(startAndSave());
  EXPECT_NE(game.output().find("Varnok: state.back cannot be read by this user (Permission denied): it was moved "
                               "aside unread as state.damaged1.bin"),
            std::string::npos)
      << game.output();
  EXPECT_NE(game.log().find("checksum has succeeded: expected " + digest), std::string::npos);
  ASSERT_TRUE(quit());
  EXPECT_EQ(bytesOf(game.file("state.damaged1.bin")), back);
}

// A pipe holds no save: the start does not wait on it, and the saves take both names.
TEST_F(UnreadableSaves, FifosNamedStateBinAndStateBackNeitherBlockNorEndTheStartAndTheSavesReplaceThem) {
  for (const char* name : {"state.bin", "state.back"}) {
    fs::remove(game.file(name));
    ASSERT_EQ(::mkfifo(game.file(name).c_str(), 0600), 0);
    if (::geteuid() == 0) {
      ASSERT_EQ(::lchown(game.file(name).c_str(), kNobody, kNobody), 0);
    }
  }
  ASSERT_TRUE(game.start({}, 300));
  ASSERT_TRUE(game.waitFor("SAVING: NamesV1", 120000)) << game.output() << game.log();
  // The quit's save is the second: state.bin's first file rotates into state.back's place.
  ASSERT_TRUE(quit());
  EXPECT_TRUE(ReadSaveFileView(game.file("state.bin")).whole);
  EXPECT_TRUE(ReadSaveFileView(game.file("state.back")).whole);
}

}  // namespace
