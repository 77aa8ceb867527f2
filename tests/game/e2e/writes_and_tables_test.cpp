// What the game writes stays in its data folder and what it needs is there, as a player meets it:
// - Under a file-size limit below a save's size the game plays on past its autosaves, says once
//   that it cannot save and names the limit, and the saves it had stay as they were; the quit's
//   save, failing too, is said again and ends the process with 1.
// - Each file the game writes in place that is a symbolic link to a file outside the folder: the
//   file outside keeps its bytes, and the game's file of that name is a file of its own.
// - A home-world balance table that is missing or zero-filled ends the start with 1 before any
//   save is written, naming the file; the shipped data name none.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "game/e2e/saves_file.h"
#include "save/md5.h"
#include "support/game_instance.h"
#include "support/wait.h"

namespace {

using e2e::PlayUntilSavedAndQuit;
using e2e::ReadSaveFileView;
using e2e::CountOf;
using e2e::Md5Of;
using testsupport::GameInstance;

constexpr char kHouseValues[] = "balancefiles_b1.4/desktop/balance/housevalues.csv";

// Waits until the run's log holds at least n lines with the text.
bool waitForCount(GameInstance& game, const std::string& text, size_t n, int ms) {
  return testsupport::eventually([&] { return CountOf(game.log(), text) >= n; }, ms);
}

// ---- a file-size limit --------------------------------------------------------------------------

TEST(GameWrites, UnderAFileSizeLimitTheGamePlaysOnSaysOnceItCannotSaveNamingTheLimitAndKeepsItsSaves) {
  GameInstance game;
  game.write(testsupport::kDemoTunablesFile, "AutoSaveTime,2\n");
  ASSERT_TRUE(PlayUntilSavedAndQuit(game));
  ASSERT_TRUE(PlayUntilSavedAndQuit(game));
  const std::string current = Md5Of(game.file("state.bin")), back = Md5Of(game.file("state.back"));
  const auto saveSize = std::filesystem::file_size(game.file("state.bin"));
  ASSERT_GT(saveSize, 300u * 1024);

  // The limit is the game's own: set for the spawn, then lifted here again. This process ignores
  // the limit's signal meanwhile, but the game is spawned with it at its default (GameInstance),
  // as a shell hands it over: the game lives on past the limit only by the loader's own doing.
  struct rlimit before {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  struct rlimit limited = before;
  limited.rlim_cur = 300 * 1024;
  struct sigaction ignore {}, previous {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGXFSZ, &ignore, &previous);  // this process writes nothing near the limit meanwhile
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  const bool started = game.start({}, 300);
  ::setrlimit(RLIMIT_FSIZE, &before);
  ::sigaction(SIGXFSZ, &previous, nullptr);
  ASSERT_TRUE(started);

  // Three failed autosaves: the game runs on past each.
  ASSERT_TRUE(waitForCount(game, "ERROR: the save failed: ", 3, 240000)) << game.output() << game.log();
  EXPECT_EQ(game.waitExit(0), GameInstance::kStillRunning);
  // The quit's save passes the limit too: said once more, and the process ends with a failure.
  game.signal(SIGINT);
  ASSERT_EQ(game.waitExit(120000), 1) << game.output();
  const std::string output = game.output();
  EXPECT_EQ(CountOf(output, "Varnok cannot save the world: "), 1u) << output;
  EXPECT_NE(output.find("the file-size limit was reached"), std::string::npos) << output;
  const size_t atQuit = output.find("Varnok cannot save the world as it ends: ");
  ASSERT_NE(atQuit, std::string::npos) << output;
  const std::string quitLine = output.substr(atQuit, output.find('\n', atQuit) - atQuit);
  EXPECT_NE(quitLine.find("the file-size limit was reached"), std::string::npos) << quitLine;
  EXPECT_NE(quitLine.find("The play since the last save is lost."), std::string::npos) << quitLine;
  EXPECT_EQ(output.find("the disk may be full"), std::string::npos) << output;
  EXPECT_EQ(Md5Of(game.file("state.bin")), current);
  EXPECT_EQ(Md5Of(game.file("state.back")), back);
}

// ---- symbolic links in the game's place --------------------------------------------------------

// Each name a played home world writes in place, linked to a file outside the folder: the start's
// probe, three saves (through the temporary and the ready file) and the log. (The settings files,
// the map editor's ".new" files and the backup copies open through the same loader open; their
// tests are the game's own file tests.)
TEST(GameWrites, ALinkInThePlaceOfAFileTheGameWritesLeavesTheFileOutsideAsItWas) {
  GameInstance game;
  game.write(testsupport::kDemoTunablesFile, "AutoSaveTime,1\n");
  ASSERT_TRUE(PlayUntilSavedAndQuit(game));
  std::string logName;
  for (const auto& entry : std::filesystem::directory_iterator(game.folder())) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("verbose_", 0) == 0) logName = name;
  }
  ASSERT_FALSE(logName.empty());

  testsupport::TempFolder outside;
  const std::vector<std::string> names = {"temporarysavefile.bin", "temporarysavefileready.bin", logName};
  std::vector<std::string> sums;
  for (const std::string& name : names) {
    const std::string target = outside.file(name + ".outside");
    outside.write(name + ".outside", "bytes of another program: " + name);
    sums.push_back(Md5Of(target));
    std::filesystem::remove(game.file(name));
    std::filesystem::create_symlink(target, game.file(name));
  }

  ASSERT_TRUE(game.start({}, 300));
  ASSERT_TRUE(waitForCount(game, "SAVING: NamesV1", 3, 240000)) << game.output() << game.log();
  game.signal(SIGINT);
  ASSERT_EQ(game.waitExit(120000), 0) << game.output();
  const std::string output = game.output();
  EXPECT_EQ(output.find("Varnok cannot save the world"), std::string::npos) << output;
  for (size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(Md5Of(outside.file(names[i] + ".outside")), sums[i]);
    const auto status = std::filesystem::symlink_status(game.file(names[i]));
    EXPECT_TRUE(!std::filesystem::exists(status) || std::filesystem::is_regular_file(status));
  }
  EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(game.file("state.bin"))));
  EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(game.file(logName))))
      << "the log goes on in a file of its own";
  EXPECT_TRUE(ReadSaveFileView(game.file("state.bin")).whole);
}

// ---- a balance table the home world needs ------------------------------------------------------

struct TableDamage {
  const char* name;
  bool removed;  // or zero-filled to its length
};
void PrintTo(const TableDamage& c, std::ostream* os) { *os << c.name; }

class MissingTable : public ::testing::TestWithParam<TableDamage> {};

TEST_P(MissingTable, EndsTheStartWithOneBeforeAnySaveNamingTheFileAndTheSavesStayAsTheyWere) {
  GameInstance game;
  game.write(testsupport::kDemoTunablesFile, "AutoSaveTime,2\n");
  ASSERT_TRUE(PlayUntilSavedAndQuit(game));
  EXPECT_EQ(game.output().find("gave no rows"), std::string::npos) << "the shipped data lack nothing\n"
                                                                  << game.output();
  ASSERT_TRUE(PlayUntilSavedAndQuit(game));
  const std::string current = Md5Of(game.file("state.bin")), back = Md5Of(game.file("state.back"));

  const std::string table = testsupport::ReadWholeFile(game.file(kHouseValues));
  ASSERT_FALSE(table.empty());
  game.write(kHouseValues, GetParam().removed ? "" : std::string(table.size(), '\0'));
  if (GetParam().removed) std::filesystem::remove(game.file(kHouseValues));

  ASSERT_TRUE(game.start({}, 300));
  EXPECT_EQ(game.waitExit(240000), 1) << game.output() << game.log();
  const std::string output = game.output(), log = game.log();
  EXPECT_NE(output.find("Varnok cannot start: the home world needs "), std::string::npos) << output;
  EXPECT_NE(output.find("An Error Has Occurred\nVarnok cannot start: the home world needs "), std::string::npos)
      << "the error report (a dialog on a display) says it too\n" << output;
  EXPECT_NE(output.find("HouseValues.csv"), std::string::npos) << output;
  EXPECT_NE(log.find("HouseValues.csv gave no rows"), std::string::npos) << log;
  EXPECT_EQ(log.find("SAVING: "), std::string::npos) << log;
  EXPECT_EQ(Md5Of(game.file("state.bin")), current);
  EXPECT_EQ(Md5Of(game.file("state.back")), back);
}

INSTANTIATE_TEST_SUITE_P(Cases, MissingTable,
                         ::testing::Values(TableDamage{"Removed", true}, TableDamage{"ZeroFilled", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
