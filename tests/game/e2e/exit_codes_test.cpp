// The process's exit code as scripts see it: a game that quits cleanly ends with 0 and leaves its
// shutdown save behind; a second game started on a folder in use, bad settings, a data folder too
// long for the game's names and a damaged game module each end at once with 1 and say why; so does
// a start whose error report a quit request closes, naming the missing or empty settings file.
#include <gtest/gtest.h>

#include <elf.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "game/e2e/saves_file.h"
#include "game/e2e/sockets_servers.h"
#include "support/game_instance.h"
#include "support/store_host.h"
#include "support/temp_folder.h"
#include "support/wait.h"
#include "support/xvfb.h"

namespace {

using testsupport::GameInstance;

size_t count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A quit by the loader's own timer, before any autosave: the game still writes its save.
TEST(ExitCodes, AQuitByTheLoadersTimerEndsWithZeroAndASave) {
  GameInstance game;
  game.append("app.qcf", "\n[ZYR]\nSysQuitAfterTime = 20000\n");
  ASSERT_TRUE(game.start({}, 120));
  EXPECT_EQ(game.waitExit(100000), 0) << game.output() << game.log();
  EXPECT_FALSE(game.timedOut());
  EXPECT_NE(game.log().find("SAVING: NamesV1"), std::string::npos) << game.log();
  EXPECT_TRUE(std::filesystem::exists(game.file("state.bin")));
}

// An interrupt (a desktop's close) in the home world: the shutdown save, then 0.
TEST(ExitCodes, AnInterruptInTheHomeWorldSavesAndEndsWithZero) {
  GameInstance game;
  game.write(testsupport::kDemoTunablesFile, "AutoSaveTime,2\n");
  ASSERT_TRUE(game.start({}, 120));
  // An autosave shows the home world is being played.
  ASSERT_TRUE(game.waitFor("SAVING: NamesV1", 90000)) << game.output();
  const size_t savesBefore = count(game.log(), "SAVING: NamesV1");
  game.signal(SIGINT);
  EXPECT_EQ(game.waitExit(60000), 0) << game.output() << game.log();
  EXPECT_FALSE(game.timedOut());
  EXPECT_GT(count(game.log(), "SAVING: NamesV1"), savesBefore) << "no shutdown save\n" << game.log();
}

// A second start on the folder of a game that still runs (a double click) would write the same
// temporary and save files: it says so and ends with a failure before its game starts, and the
// first game plays on, saves, quits and starts again on a whole save.
TEST(ExitCodes, ASecondGameOnAFolderInUseSaysSoAndEndsWithAFailureLeavingTheFirstAlone) {
  GameInstance game;
  game.write(testsupport::kDemoTunablesFile, "AutoSaveTime,1\n");
  ASSERT_TRUE(game.start({}, 180));
  ASSERT_TRUE(game.waitFor("SAVING: NamesV1", 90000)) << game.output();

  const std::string output = game.folder() + "/../second_output.txt";
  const std::string command = "cd '" + game.folder() + "' && env -u DISPLAY timeout 30 '" VARNOK_LOADER_PROGRAM "' '" +
                              game.folder() + "' > '" + output + "' 2>&1";
  const int status = std::system(command.c_str());
  const std::string said = testsupport::ReadWholeFile(output);
  ASSERT_TRUE(WIFEXITED(status)) << said;
  EXPECT_EQ(WEXITSTATUS(status), 1) << said;
  EXPECT_NE(said.find("Another game is already running on the folder"), std::string::npos) << said;

  // The first game was not disturbed: its log has one start, and it goes on saving.
  EXPECT_EQ(game.waitExit(0), GameInstance::kStillRunning);
  EXPECT_EQ(count(game.log(), "LOG_START"), 1u) << game.log();
  const size_t saves = count(game.log(), "SAVING: NamesV1");
  const auto saved = [&] { return count(game.log(), "SAVING: NamesV1") > saves; };
  for (int i = 0; i < 300 && !saved(); ++i) game.waitExit(100);
  EXPECT_TRUE(saved()) << game.log();
  game.signal(SIGINT);
  ASSERT_EQ(game.waitExit(60000), 0) << game.output() << game.log();

  // The folder is free once the first game has ended.
  ASSERT_TRUE(game.start({}, 180));
  ASSERT_TRUE(game.waitFor("Loading key: NamesV1", 90000)) << game.output() << game.log();
  EXPECT_EQ(game.log().find("is damaged"), std::string::npos) << game.log();
  EXPECT_EQ(game.log().find("checksum has failed"), std::string::npos) << game.log();
  game.signal(SIGINT);
  EXPECT_EQ(game.waitExit(60000), 0) << game.output() << game.log();
}

// The server allowed no offline play ("off" false in its login answer) and then went away: the
// link's bail-out ends the game, which saves its home world on the way out and tells a script it
// failed.
TEST(ExitCodes, LosingAServerThatForbidsOfflinePlaySavesAndEndsWithAFailure) {
  testsupport::StoreHost store;
  ASSERT_TRUE(store.ok());
  gsp::Peer peer;
  ASSERT_TRUE(peer.Start(e2e::PeerOptions(store.address(), {{"off", "false"}})));

  GameInstance game;
  ASSERT_TRUE(e2e::MakeReturningPlayerSave(game));
  game.append("app.qcf", e2e::GameServerSettings(peer.Port()));
  ASSERT_TRUE(game.start(e2e::StoreEnvironment(store.address()), 150));
  ASSERT_TRUE(peer.WaitFor("LOGIN_V2", 90000)) << game.output() << game.log();
  ASSERT_TRUE(game.waitFor("Recv kv : off => false", 20000)) << game.output();
  // An autosave after the login shows the home world is being played before the server goes.
  const size_t savesAtLogin = count(game.log(), "SAVING: NamesV1");
  ASSERT_TRUE(testsupport::eventually([&] { return count(game.log(), "SAVING: NamesV1") > savesAtLogin; }, 60000))
      << game.output();
  const size_t savesBefore = count(game.log(), "SAVING: NamesV1");
  peer.StopListening();
  peer.DropClient();

  const int status = game.waitExit(90000);
  EXPECT_NE(status, GameInstance::kStillRunning) << "the bail-out never came\n" << game.output() << game.log();
  EXPECT_NE(status, 0) << game.output();
  EXPECT_LT(status, 128) << "ended by a signal, not by the game";
  EXPECT_FALSE(game.timedOut());
  const std::string log = game.log();
  const size_t bailed = log.find("Bailing now as things went wrong.");
  ASSERT_NE(bailed, std::string::npos) << log;
  EXPECT_GT(count(log.substr(bailed), "SAVING: NamesV1"), 0u) << "no save after the bail-out\n" << log;
  EXPECT_GT(count(log, "SAVING: NamesV1"), savesBefore);
}

// ---- start-ups that cannot go on ----

// No crash report of any kind: a refused start ends on its own terms.
void expectNoCrash(const GameInstance& game, const std::string& output) {
  EXPECT_EQ(output.find("Memory exception"), std::string::npos) << output;
  for (const auto& entry : std::filesystem::directory_iterator(game.folder()))
    EXPECT_NE(entry.path().filename().string().rfind("crashlog-", 0), 0u) << entry.path();
}

// A start that is refused ends with 1 and a message naming the setting or the file at fault.
struct RefusedStart {
  const char* name;
  std::function<void(GameInstance&)> prepare;
  const char* said;
};

void PrintTo(const RefusedStart& start, std::ostream* out) { *out << start.name; }

class RefusedStarts : public ::testing::TestWithParam<RefusedStart> {};

TEST_P(RefusedStarts, EndWithOneAndSayWhyWithoutACrash) {
  GameInstance game;
  GetParam().prepare(game);
  ASSERT_TRUE(game.start({}, 120));
  const int status = game.waitExit(110000);
  const std::string output = game.output();
  EXPECT_EQ(status, 1) << output << game.log();
  EXPECT_FALSE(game.timedOut());
  EXPECT_NE(output.find(GetParam().said), std::string::npos) << output;
  expectNoCrash(game, output);
}

// The demo's settings with one more line in [ZYR] (or the section given), which wins over the
// file's own.
std::function<void(GameInstance&)> setting(const std::string& line, const std::string& section = "ZYR") {
  return [line, section](GameInstance& game) { game.append("app.qcf", "\n[" + section + "]\n" + line + "\n"); };
}

// The game module copied half-way through what it maps (its debug sections follow), as a copy cut
// short leaves it.
void cutModule(GameInstance& game) {
  const std::string whole = testsupport::ReadWholeFile(game.file("varnok.z86"));
  Elf64_Ehdr header{};
  ASSERT_GE(whole.size(), sizeof header);
  std::memcpy(&header, whole.data(), sizeof header);
  size_t mapped = 0;
  for (int i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr segment{};
    std::memcpy(&segment, whole.data() + header.e_phoff + i * sizeof segment, sizeof segment);
    if (segment.p_type == PT_LOAD) mapped = std::max<size_t>(mapped, segment.p_offset + segment.p_filesz);
  }
  ASSERT_GT(mapped, 0u);
  std::filesystem::remove(game.file("varnok.z86"));
  std::ofstream(game.file("varnok.z86"), std::ios::binary) << whole.substr(0, mapped / 2);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, RefusedStarts,
    ::testing::Values(
        RefusedStart{"StackSizePast32Bits", setting("SysStackSize = 4000000000"), "[ZYR] SysStackSize = 4000000000"},
        RefusedStart{"NegativeStackSize", setting("SysStackSize = -1"), "[ZYR] SysStackSize = -1"},
        RefusedStart{"HeapTooSmallForTheWorld", setting("MemSize = 1000"), "Increase qcf setting [zyr] MemSize"},
        RefusedStart{"HeapSizePast32Bits", setting("MemSize = 99999999999"), "[ZYR] MemSize = 99999999999"},
        RefusedStart{"NoSettingsFile", [](GameInstance& game) { std::filesystem::remove(game.file("app.qcf")); },
                     "Increase qcf setting [zyr] MemSize (current value is 3145728).\nNo MemSize setting was given, "
                     "so the heap has the loader's default size: app.qcf is likely missing"},
        RefusedStart{"ModuleCutShort", cutModule, "is damaged or incomplete"},
        RefusedStart{"HeapSizeWithTextAfterItsNumber", setting("MemSize = 1e9"), "[ZYR] MemSize = 1e9 is refused"},
        RefusedStart{"DrawCacheSizePast32Bits", setting("DataCacheSize = 99999999999", "GX"),
                     "The setting [GX] DataCacheSize = 99999999999 is refused: it must be a whole number of bytes "
                     "from 4096 to 268435456"},
        RefusedStart{"DrawCacheSizeNotANumber", setting("DataCacheSize = NaN", "GX"),
                     "The setting [GX] DataCacheSize = NaN is refused"},
        RefusedStart{"NegativeWindowWidth", setting("WinWidth = -1280"),
                     "The setting [ZYR] WinWidth = -1280 is refused: it must be a whole number from 1 to 16384"},
        RefusedStart{"WindowHeightPast32Bits", setting("WinHeight = 99999999999"),
                     "The setting [ZYR] WinHeight = 99999999999 is refused"},
        RefusedStart{"EmptySettingsFile", [](GameInstance& game) { game.write("app.qcf", ""); },
                     "Config: app.qcf is in the data folder but gives no setting"},
        RefusedStart{"GarbageSettingsFile", [](GameInstance& game) { game.write("app.qcf", std::string(500, '\x7f')); },
                     "Config: app.qcf is in the data folder but gives no setting"}),
    [](const auto& info) { return std::string(info.param.name); });

// With a display the start's error report is a dialog that waits; a quit request (a desktop's
// close) ends the process behind it. The start never happened: the process ends with a failure,
// and stderr names the file at fault, as a terminal or a script sees nothing of the dialog. A
// report shown before the game module runs has no quit handling yet: the interrupt ends it.
struct ClosedReport {
  const char* name;
  std::function<void(GameInstance&)> prepare;
  const char* said;
  int status;  // 1, or 128 + SIGINT where the interrupt itself ends the process
};
void PrintTo(const ClosedReport& report, std::ostream* out) { *out << report.name; }

class ClosedReports : public ::testing::TestWithParam<ClosedReport> {};

TEST_P(ClosedReports, AQuitThatClosesTheStartsReportEndsWithOneNamingTheFile) {
  ASSERT_TRUE(testsupport::XvfbServer::instance().ready()) << "no display could be started";
  GameInstance game;
  GetParam().prepare(game);
  ASSERT_TRUE(game.start({std::string("DISPLAY=") + std::getenv("DISPLAY")}, 120));
  const bool said = game.waitFor(GetParam().said, 30000);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // the report is up
  game.signal(SIGINT);
  const int status = game.waitExit(60000);
  const std::string output = game.output();
  EXPECT_TRUE(said) << output;
  EXPECT_EQ(status, GetParam().status) << output;
  EXPECT_FALSE(game.timedOut());
  if (GetParam().status == 1) {
    EXPECT_NE(output.find("A quit request closed the error report"), std::string::npos) << output;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, ClosedReports,
    ::testing::Values(
        ClosedReport{"NoSettingsFile", [](GameInstance& game) { std::filesystem::remove(game.file("app.qcf")); },
                     "Config: neither app.qcf nor game.qcf is in the data folder", 1},
        ClosedReport{"EmptySettingsFile", [](GameInstance& game) { game.write("app.qcf", ""); },
                     "Config: app.qcf is in the data folder but gives no setting", 1},
        ClosedReport{"NoGameModule", [](GameInstance& game) { std::filesystem::remove(game.file("varnok.z86")); },
                     "Loader: the game module varnok.z86 is not in the data folder", 128 + SIGINT}),
    [](const auto& info) { return std::string(info.param.name); });

// A data folder that is not there, or a file given as one, is named as such: the player learns
// which argument to mend, not that an executable is missing.
TEST(ExitCodes, AMissingDataFolderOrAFileGivenAsOneIsNamedAsSuchAndEndsWithOne) {
  testsupport::TempFolder root;
  root.write("plain.txt", "not a folder");
  const struct {
    std::string folder;
    const char* said;
  } cases[] = {{root.file("no-such-folder"), "The data folder does not exist"},
               {root.file("plain.txt"), "The data folder is not a folder but a file"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    const std::string output = root.file("output.txt");
    const std::string command = "cd '" + root.path() + "' && env -u DISPLAY timeout 60 '" VARNOK_LOADER_PROGRAM "' '" +
                                c.folder + "' > '" + output + "' 2>&1";
    const int status = std::system(command.c_str());
    const std::string said = testsupport::ReadWholeFile(output);
    ASSERT_TRUE(WIFEXITED(status)) << said;
    EXPECT_EQ(WEXITSTATUS(status), 1) << said;
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
    EXPECT_NE(said.find(c.folder), std::string::npos) << said;
    EXPECT_EQ(said.find("No executable to load"), std::string::npos) << said;
  }
}

// A folder far past the limit: the reason and the limit come first, and the folder's path, cut in
// its middle, last, so that nothing of what to do is lost to the report's length.
TEST(ExitCodes, AFourThousandCharacterFolderIsRefusedWithTheReasonAndTheLimitFirst) {
  GameInstance game(4000);
  ASSERT_TRUE(game.start({}, 60));
  EXPECT_EQ(game.waitExit(50000), 1) << game.output();
  const std::string output = game.output();
  const size_t at = output.find("The data folder is refused: it is 4000 characters long");
  ASSERT_NE(at, std::string::npos) << output;
  const std::string head = output.substr(at, 200);
  EXPECT_NE(head.find("a path may have at most 255"), std::string::npos) << head;
  const std::string message = output.substr(at, output.find('\n', at) - at);
  EXPECT_LT(message.size(), 600u) << message;
  EXPECT_NE(message.find("choose a data folder of at most "), std::string::npos) << message;
  EXPECT_NE(message.find(game.folder().substr(0, 100) + "..." + game.folder().substr(game.folder().size() - 97)),
            std::string::npos)
      << message;
  expectNoCrash(game, output);
}

// The longest data folder the game accepts, read from the refusal of a longer one.
size_t longestAcceptedFolder(const std::string& output) {
  const std::string mark = "choose a data folder of at most ";
  const size_t at = output.find(mark);
  return at == std::string::npos ? 0 : std::stoul(output.substr(at + mark.size()));
}

// A data folder whose path leaves no room for the game's own names is refused before anything is
// read, naming its length and the most it may have; one at that most starts, logs and saves.
TEST(ExitCodes, ADataFolderTooLongForTheGamesNamesIsRefusedAndOneAtTheLimitPlays) {
  size_t limit = 0;
  {
    GameInstance tooLong(240);
    ASSERT_TRUE(tooLong.start({}, 60));
    EXPECT_EQ(tooLong.waitExit(50000), 1) << tooLong.output();
    const std::string output = tooLong.output();
    EXPECT_NE(output.find("is 240 characters long"), std::string::npos) << output;
    limit = longestAcceptedFolder(output);
    ASSERT_GT(limit, 128u) << output;
    ASSERT_LT(limit, 240u);
    expectNoCrash(tooLong, output);
  }
  {
    GameInstance over(limit + 1);
    ASSERT_EQ(over.folder().size(), limit + 1);
    ASSERT_TRUE(over.start({}, 60));
    EXPECT_EQ(over.waitExit(50000), 1) << over.output();
    EXPECT_NE(over.output().find("is " + std::to_string(limit + 1) + " characters long"), std::string::npos)
        << over.output();
    EXPECT_FALSE(std::filesystem::exists(over.file("state.bin")));
  }
  GameInstance game(limit);
  ASSERT_EQ(game.folder().size(), limit);
  game.append("app.qcf", "\n[ZYR]\nSysQuitAfterTime = 20000\n");
  ASSERT_TRUE(game.start({}, 120));
  EXPECT_EQ(game.waitExit(100000), 0) << game.output() << game.log();
  const std::string output = game.output(), log = game.log();
  EXPECT_EQ(output.find("too long"), std::string::npos) << output;
  EXPECT_EQ(log.find("too long"), std::string::npos) << log;
  EXPECT_NE(log.find("SAVING: NamesV1"), std::string::npos) << log;
  EXPECT_TRUE(std::filesystem::exists(game.file("state.bin")));
}

}  // namespace
