// The loader's start-up, module search, exec stack and run loop, driven in-process with small
// fixture modules in a temporary data folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "config.h"
#include "device.h"
#include "errors.h"
#include "loader.h"
#include "report.h"
#include "subsystems.h"
#include "support/temp_folder.h"
#include "support/unprivileged.h"

namespace {

// Holds the reports of the current run in the order they were raised. It is global because the
// hook is a plain function pointer and cannot carry a fixture object. Tests that run the loader
// more than once must clear it between runs, since SetUp does so just once per test.
std::vector<std::string> g_reports;
void captureReport(const char* text) { g_reports.emplace_back(text); }

std::string fixture(const char* name) { return std::string(VARNOK_FIXTURE_DIR) + "/" + name + ".z86"; }

// Runs loaderMain inside the test process against a fresh data folder. Tests place modules and
// settings in that folder, call run(), then compare its return value with g_reports.
class LoaderRun : public ::testing::Test {
 protected:
  // Writing zyr.qcf here keeps its missing-file report out of the tests that expect no reports or
  // exactly one. MissingZyrQcfIsReportedAndStartUpGoesOn deletes it again to get that report.
  void SetUp() override {
    g_reports.clear();
    loaderSetReportHook(captureReport);
    appResults() = {};  // every run starts as a fresh process would
    data_.write("zyr.qcf", "[ZYR]\n");
  }
  // The hook outlives the fixture object, so it is taken out here to keep later tests from adding
  // to g_reports.
  void TearDown() override { loaderSetReportHook(nullptr); }

  // Passes the data folder as the sole argument. argv wants writable strings, hence the local
  // copies, which stay alive until loaderMain returns. The result is the application's own exit
  // code, or 1 in the tests where the loader gives up.
  int run() {
    std::string folder = data_.path();
    char program[] = "zyr_release";
    char* argv[] = {program, folder.data(), nullptr};
    return loaderMain(2, argv);
  }

  testsupport::TempFolder data_;
};

// Compared in full with the captured text, so a change of wording or line breaks in the loader
// must be made here as well.
const char kMultiple[] =
    "Multiple executable files found.\nPlease use QCF file setting [ZYR] GameExecutable=x in "
    "app.qcf to specify which to load";
const char kNone[] =
    "No executable to load. Place an executable (.z86) file in your data directory or use the QCF "
    "file setting [ZYR] GameExecutable=x";

// Exit code 7 differs from both 0 and the loader's failure code 1, so seeing it proves that the
// module itself ran.
TEST_F(LoaderRun, OneModuleWithoutSettingIsFoundLoadedAndItsExitCodeReturned) {
  data_.copyIn(fixture("app_exit7"), "game.z86");
  EXPECT_EQ(run(), 7);
  EXPECT_TRUE(g_reports.empty());
}

// The two fixtures return different codes, app_exit7 giving 7 and app_v1 giving 12, so a result of
// 7 shows that a.z86 was the one chosen. The report is a notice and does not stop the run.
TEST_F(LoaderRun, TwoModulesLoadTheFirstListedAfterTheReport) {
  data_.copyIn(fixture("app_exit7"), "a.z86");
  data_.copyIn(fixture("app_v1"), "b.z86");
  EXPECT_EQ(run(), 7);
  ASSERT_EQ(g_reports.size(), 1u);
  EXPECT_EQ(g_reports[0], kMultiple);
}

TEST_F(LoaderRun, NoModuleIsReportedAndTheProcessFails) {
  EXPECT_EQ(run(), 1);
  ASSERT_EQ(g_reports.size(), 1u);
  EXPECT_EQ(g_reports[0], kNone);
}

// Here the first report alone is compared and their number is left open, unlike the tests that
// insist on exactly one.
TEST_F(LoaderRun, MissingZyrQcfIsReportedAndStartUpGoesOn) {
  std::filesystem::remove(data_.file("zyr.qcf"));
  data_.copyIn(fixture("app_exit7"), "game.z86");
  EXPECT_EQ(run(), 7);
  ASSERT_FALSE(g_reports.empty());
  EXPECT_EQ(g_reports[0], "could not find zyr.qcf, either embedded or as an external file");
}

// One row of the module search table: the settings written to app.qcf, the file name the expected
// module gets, and what the run must give.
struct ExecutableCase {
  const char* name;
  const char* settings;
  const char* file;       // where the module is placed
  int exitCode;
  const char* report;     // the one report expected, or null for none
};

// GoogleTest finds PrintTo by argument-dependent lookup and uses it to show a parameter. Without
// it, a failing case would be printed as the raw bytes of the struct.
void PrintTo(const ExecutableCase& c, std::ostream* os) { *os << c.name; }

class ExecutableSetting : public LoaderRun, public ::testing::WithParamInterface<ExecutableCase> {};

TEST_P(ExecutableSetting, FindsTheNamedModule) {
  const ExecutableCase& c = GetParam();
  data_.copyIn(fixture("app_exit7"), c.file);
  // A decoy that returns 12, present in each case. If the loader picked it instead of the named
  // module, the exit code would give that away.
  data_.copyIn(fixture("app_v1"), "zzz_other.z86");
  data_.write("app.qcf", c.settings);
  EXPECT_EQ(run(), c.exitCode);
  // Just the first report is compared, because a fallback search then meets two modules in the
  // folder and may add its own report about them.
  if (c.report) {
    ASSERT_FALSE(g_reports.empty());
    EXPECT_EQ(g_reports[0], c.report);
  } else {
    EXPECT_TRUE(g_reports.empty()) << g_reports[0];
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExecutableSetting,
    ::testing::Values(
        ExecutableCase{"ZyrNameLoadsZ86", "[ZYR]\ngameExecutable=game.zyr\n", "game.z86", 7, nullptr},
        ExecutableCase{"NameWithoutExtension", "[ZYR]\ngameExecutable=game\n", "game.z86", 7, nullptr},
        ExecutableCase{"LoaderSection", "[Loader]\ngameExecutable=game\n", "game.z86", 7, nullptr},
        ExecutableCase{"X86SettingWinsAndIsUsedUnchanged",
                       "[ZYR]\ngameExecutable=zzz_other\ngameExecutablex86=mine.bin\n", "mine.bin", 7,
                       nullptr},
        ExecutableCase{"MissingNamedModuleFallsBackToTheSearch",
                       "[ZYR]\ngameExecutable=absent\n", "a.z86", 7,
                       "The executable specified in the QCF (absent.z86) could not be found.  "
                       "Searching data folder for executable."}),
    [](const auto& info) { return std::string(info.param.name); });

// One row of the version table. Each fixture has its own exit code, which shows that the module
// still ran after a version report.
struct VersionCase {
  const char* name;
  const char* module;
  int exitCode;
  const char* reason;  // null: loads silently
};

void PrintTo(const VersionCase& c, std::ostream* os) { *os << c.name; }

class VersionCheck : public LoaderRun, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(VersionCheck, ReportsAndStillRuns) {
  const VersionCase& c = GetParam();
  data_.copyIn(fixture(c.module), "game.z86");
  EXPECT_EQ(run(), c.exitCode);
  if (!c.reason) {
    EXPECT_TRUE(g_reports.empty());
    return;
  }
  ASSERT_EQ(g_reports.size(), 1u);
  // Matches from the middle of the report onward, with the reason in its brackets, so whatever
  // text precedes "is incompatible" is left unchecked.
  EXPECT_NE(g_reports[0].find("is incompatible with loader ZYR version 4.36.0\n(" +
                              std::string(c.reason) + ")\nThere may be unexpected behaviour\n"),
            std::string::npos)
      << g_reports[0];
}

// The loader calls itself 4.36.0, so a major of 3 differs and a minor of 37 is greater than 36.
// The last two rows must load without any report, which is also why app_v1 can serve as a quiet
// decoy in the search tests.
INSTANTIATE_TEST_SUITE_P(
    Cases, VersionCheck,
    ::testing::Values(VersionCase{"Major3", "app_v3", 30, "Major versions are different"},
                      VersionCase{"Minor37", "app_v4_37", 37, "Game minor version number is greater"},
                      VersionCase{"Current", "app_exit7", 7, nullptr},
                      VersionCase{"AnyVersion1", "app_v1", 12, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// The same module gives one report in the Minor37 row. With the setting on, the report goes away
// while the exit code stays 37.
TEST_F(LoaderRun, VersionReportIsSkippedWhenNewerIsPermitted) {
  data_.copyIn(fixture("app_v4_37"), "game.z86");
  data_.write("app.qcf", "[ZYR]\nSysAppVersionPermitNewer=1\n");
  EXPECT_EQ(run(), 37);
  EXPECT_TRUE(g_reports.empty());
}

// The application asks for its own restart through the exec stack, and loaderMain returns once the
// stack has been worked off, with the code of the later run.
TEST_F(LoaderRun, ApplicationThatPushesItselfRunsAgainAndSeesItsExitCode) {
  data_.copyIn(fixture("app_restart"), "game.z86");
  EXPECT_EQ(run(), 15);
}

// The loader runs inside the test process, so a runtime exit that really ended the process would
// take the whole test program with it. Getting 13 back, and not the first run's 3, shows that
// control returned to the run loop and that a second run followed.
TEST_F(LoaderRun, RuntimeExitLeavesTheApplicationWithItsCodeAndTheLoaderGoesOn) {
  data_.copyIn(fixture("app_crt_exit"), "game.z86");
  EXPECT_EQ(run(), 13) << "the second run saw exit code 3 from the first";
}

TEST_F(LoaderRun, ModuleWithoutEntryPointIsReported) {
  data_.copyIn(fixture("app_no_entry"), "game.z86");
  EXPECT_EQ(run(), 1);
  ASSERT_EQ(g_reports.size(), 1u);
  EXPECT_EQ(g_reports[0],
            "Entry point (_QxAppEntry) in ZYR X86 DLL not found\nPlease check your build "
            "environment for this application\n");
}

TEST_F(LoaderRun, FileThatIsNoLibraryIsReportedWithTheLoadersText) {
  data_.write("game.z86", "this is not a shared object");
  EXPECT_EQ(run(), 1);
  ASSERT_EQ(g_reports.size(), 1u);
  // What follows "Error " is the system library's own wording and can differ between systems, so
  // the test fixes the prefix and then merely asks that more text follows.
  const std::string prefix = "Couldn't load .z86 file: " + data_.file("game.z86") + ". Error ";
  // rfind with position 0 can match at the very start and nowhere else, which makes this a
  // starts-with check.
  EXPECT_EQ(g_reports[0].rfind(prefix, 0), 0u) << g_reports[0];
  EXPECT_GT(g_reports[0].size(), prefix.size()) << "the library's own reason follows";
}

// A module copied half-way would be mapped past the end of its file and fault inside the system's
// library loader: it is refused before, on the path of a module that cannot be loaded.
TEST_F(LoaderRun, ModuleCutShortIsRefusedBeforeTheLibraryLoaderWithItsSizes) {
  const auto whole = std::filesystem::file_size(fixture("app_exit7"));
  // Starts out empty so that the failure message prints a valid string even if the call writes
  // nothing.
  char why[1024] = "";
  EXPECT_TRUE(appModuleFileWhole(fixture("app_exit7").c_str(), why, sizeof why)) << why;
  // Cut inside the loaded segments (the fixture's end past them: its section table), and inside
  // the program header table itself.
  for (const size_t cut : {size_t{2000}, size_t{300}}) {
    SCOPED_TRACE(cut);
    g_reports.clear();
    data_.copyIn(fixture("app_exit7"), "game.z86");
    const std::string path = data_.file("game.z86");
    // Has to come after the copy and before the run, as it shortens the file in place.
    std::filesystem::resize_file(path, cut);
    EXPECT_EQ(run(), 1);
    ASSERT_EQ(g_reports.size(), 1u);
    const std::string said = "Couldn't load .z86 file: " + path + ". Error the game module " + path +
                             " is damaged or incomplete (" + std::to_string(cut) + " bytes, ";
    EXPECT_EQ(g_reports[0].rfind(said, 0), 0u) << g_reports[0];
    // Asks the check directly as well, because its text in why is needed below to read the
    // expected size.
    ASSERT_FALSE(appModuleFileWhole(path.c_str(), why, sizeof why));
    // The size expected is where the program headers or the last loaded segment end: past the
    // cut, within the whole file.
    const std::string text = why;
    // The marker " bytes, " is 8 characters long, so adding 8 lands on the first digit of the
    // expected size, and stoull stops at the first character that is no digit. If no number stands
    // there, stoull throws and the test fails.
    const unsigned long long expected = std::stoull(text.substr(text.find(" bytes, ") + 8));
    EXPECT_GT(expected, cut);
    EXPECT_LE(expected, whole);
  }
}

// One row of the stack size table. The value is pasted into app.qcf as text, so it can hold things
// that are no number at all.
struct StackSizeCase {
  const char* name;
  const char* value;
  int exitCode;
  const char* report;  // "" for none
};

void PrintTo(const StackSizeCase& c, std::ostream* out) { *out << c.name; }

class StackSize : public LoaderRun, public ::testing::WithParamInterface<StackSizeCase> {};

// A stack size no stack can have (past 32 bits it wrapped to a huge size; -1 rounded to none) is
// refused naming the setting; the application is not run and the process fails.
TEST_P(StackSize, IsRangeCheckedWhereItIsRead) {
  data_.copyIn(fixture("app_exit7"), "game.z86");
  data_.write("app.qcf", std::string("[ZYR]\nSysStackSize = ") + GetParam().value + "\n");
  EXPECT_EQ(run(), GetParam().exitCode);
  // Tests the first character, since this table marks "no report" with an empty string where
  // ExecutableCase uses null.
  if (!*GetParam().report) {
    EXPECT_TRUE(g_reports.empty()) << g_reports[0];
    return;
  }
  ASSERT_EQ(g_reports.size(), 1u);
  EXPECT_EQ(g_reports[0], GetParam().report);
}

// The lower bound 16384 is itself accepted. 1048576k is refused for its letter alone, because
// 1048576 lies within the range, and the same size written in hexadecimal, 0x100000, passes. A
// trailing blank is allowed where a trailing letter is not. The report quotes the value as it was
// written, before any conversion.
INSTANTIATE_TEST_SUITE_P(
    Table, StackSize,
    ::testing::Values(
        StackSizeCase{"PastThirtyTwoBits", "4000000000", 1,
                      "The setting [ZYR] SysStackSize = 4000000000 is refused: it must be a whole number from 16384 "
                      "to 1073741824."},
        StackSizeCase{"MinusOne", "-1", 1,
                      "The setting [ZYR] SysStackSize = -1 is refused: it must be a whole number from 16384 to "
                      "1073741824."},
        StackSizeCase{"NoNumber", "big", 1,
                      "The setting [ZYR] SysStackSize = big is refused: it must be a whole number from 16384 to "
                      "1073741824."},
        StackSizeCase{"TextAfterTheNumber", "1048576k", 1,
                      "The setting [ZYR] SysStackSize = 1048576k is refused: it must be a whole number from 16384 to "
                      "1073741824."},
        StackSizeCase{"Smallest", "16384", 7, ""}, StackSizeCase{"OneMegabyte", "0x100000", 7, ""},
        StackSizeCase{"BlanksAfterTheNumber", "65536 ", 7, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The window's size: one that no window can have (negative, or past 32 bits, which the integer
// reading would wrap) or with text after its number is refused naming the setting, before the
// application runs.
TEST_F(LoaderRun, AWindowSizeOutsideItsRangeIsRefusedNamingTheSetting) {
  // Each refused row holds a single bad setting, so the report can be tied to it. 640px carries a
  // number that would be in range, which leaves the trailing text as the reason for refusal. The
  // last row sets both sizes properly and must start without a report.
  const struct {
    const char* line;
    int exitCode;
    const char* report;
  } cases[] = {
      {"WinWidth = -1280", 1, "The setting [ZYR] WinWidth = -1280 is refused: it must be a whole number from 1 to 16384."},
      {"WinHeight = 99999999999", 1,
       "The setting [ZYR] WinHeight = 99999999999 is refused: it must be a whole number from 1 to 16384."},
      {"WinWidth = 640px", 1, "The setting [ZYR] WinWidth = 640px is refused: it must be a whole number from 1 to 16384."},
      {"WinHeight = 0", 1, "The setting [ZYR] WinHeight = 0 is refused: it must be a whole number from 1 to 16384."},
      {"WinWidth = 640\nWinHeight = 480", 7, ""},
  };
  data_.copyIn(fixture("app_exit7"), "game.z86");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    g_reports.clear();
    // SetUp resets the results once per test, so a loop of runs has to repeat it for each run to
    // start like a fresh process.
    appResults() = {};
    data_.write("app.qcf", std::string("[ZYR]\n") + c.line + "\n");
    EXPECT_EQ(run(), c.exitCode);
    if (!*c.report) {
      EXPECT_TRUE(g_reports.empty()) << g_reports[0];
      continue;
    }
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(g_reports[0], c.report);
  }
}

// A data folder that is not there, or a file given as one, is named as such before anything is
// read; one this user may not enter is no missing folder, and none of its files is missing.
TEST_F(LoaderRun, AMissingDataFolderOrAFileGivenAsOneIsNamedAsSuch) {
  // Sets up the three situations: "missing" is not created, plain.txt is a regular file, and
  // "locked" is a real folder whose permission bits are all removed.
  data_.write("plain.txt", "x");
  const std::string missing = data_.file("missing"), plain = data_.file("plain.txt"), locked = data_.file("locked");
  ASSERT_TRUE(std::filesystem::create_directory(locked));
  std::filesystem::permissions(locked, std::filesystem::perms::none);
  const struct {
    std::string folder;
    std::string report;
  } cases[] = {{missing, "The data folder does not exist (No such file or directory): give the folder that holds the "
                         "game's data. The folder: " + missing},
               {plain, "The data folder is not a folder but a file: give the folder that holds the game's data. The "
                       "folder: " + plain},
               {locked, "The data folder cannot be read by this user (Permission denied): give the game's user read "
                        "and write access to it. The folder: " + locked}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    // The superuser is not held back by permission bits, so the locked case needs an ordinary
    // user's rights. The optional keeps this to that one case, and its destructor ends it with the
    // pass, before the permissions are given back below.
    std::optional<testsupport::Unprivileged> unprivileged;
    if (c.folder == locked) unprivileged.emplace();
    g_reports.clear();
    char program[] = "zyr_release";
    // A writable copy, since the row is const and argv takes char pointers. loaderMain is called
    // directly because run() always passes the fixture's own folder.
    std::string folder = c.folder;
    char* argv[] = {program, folder.data(), nullptr};
    EXPECT_EQ(loaderMain(2, argv), 1);
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(g_reports[0], c.report);
  }
  // Gives the owner access again so that the folder can be listed and removed during clean-up.
  std::filesystem::permissions(locked, std::filesystem::perms::owner_all);
}

// A data folder whose path leaves no room for the names under it is refused before any file is
// read, naming its length and the most it may have; a folder of that length starts.
TEST_F(LoaderRun, DataFolderTooLongForItsNamesIsRefusedNamingBothLengths) {
  const std::string name(60, 'n');  // the longest name under the folder
  std::string folder = data_.path() + "/";
  // Pads the path to exactly 250 characters. The temporary path must be shorter than that, or the
  // unsigned subtraction would wrap; the second padding further down needs it shorter than 190.
  folder += std::string(250 - folder.size(), 'f');
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  std::filesystem::copy_file(fixture("app_exit7"), folder + "/game.z86");
  std::ofstream(folder + "/zyr.qcf") << "[ZYR]\n";
  // This full path is 250 + 1 + 60 = 311 characters, which the file system accepts, so the refusal
  // comes from the loader's own limit of 255.
  std::ofstream(folder + "/" + name) << "x";
  // A link back to the folder is not walked round and round: its names count once.
  std::filesystem::create_directory_symlink(".", folder + "/self");
  // Each name may be written beside itself under a four-character suffix first.
  const size_t most = 255 - (60 + 4) - 1;
  char program[] = "zyr_release";
  char* argv[] = {program, folder.data(), nullptr};
  EXPECT_EQ(loaderMain(2, argv), 1);
  ASSERT_EQ(g_reports.size(), 1u);
  // The longest name counts as 60 + 4 = 64, and one more character goes to the slash, which leaves
  // 255 - 64 - 1 = 190 for the folder. At 250 it is refused. The folder is quoted shortened to 200
  // characters: the first 100, three dots and the last 97.
  EXPECT_EQ(g_reports[0], "The data folder is refused: it is 250 characters long, but the game's names under it "
                          "take up to 64 characters and a path may have at most 255; choose a data folder of at most " +
                              std::to_string(most) + " characters. The folder: " +
                              folder.substr(0, 100) + "..." + folder.substr(folder.size() - 97));

  // The same contents at the most it may have run.
  std::string fits = data_.path() + "/";
  fits += std::string(most - fits.size(), 'g');
  // Renaming moves the contents along unchanged. The link "self" is relative, so it still points
  // at its own folder under the new name.
  std::filesystem::rename(folder, fits);
  g_reports.clear();
  appResults() = {};
  char* fitsArgv[] = {program, fits.data(), nullptr};
  EXPECT_EQ(loaderMain(2, fitsArgv), 7);
  EXPECT_TRUE(g_reports.empty()) << g_reports[0];
}

// ---- exec stack -----------------------------------------------------------------------------

class ExecStackTest : public ::testing::Test {
 protected:
  // Attaches a record for this thread and opens error recording before anything is pushed, so that
  // a refused push leaves an error the test can read back.
  void SetUp() override {
    record_ = threadRecordAttach();
    errorRecordingPush();
  }
  // The exec stack is not part of the fixture object, so entries left on it would take up room in
  // the next test. Recording is closed last, after the pops.
  void TearDown() override {
    while (execStack().count > 0) execPop();
    errorRecordingPop();
  }
  zyrThreadRecord* record_ = nullptr;
};

// Three entries fit. The pushes also cover the ways a module can be named: a bare name gets the
// .z86 ending, a double slash marks where the data folder begins, and raw: takes the path as given
// with an empty data folder. So "dir//sub/two" yields the data folder "dir/sub".
TEST_F(ExecStackTest, FourthPushIsRefusedWithStackFull) {
  EXPECT_EQ(execPushModule("one", nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(execPushModule("dir//sub/two", nullptr, "pre", nullptr), 0);
  EXPECT_EQ(execPushModule("raw:///abs/three.z86", nullptr, nullptr, "app"), 0);
  EXPECT_EQ(execPushModule("four", nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(errorPeek(ZYR_DEV_DEVICE, nullptr), static_cast<uint32_t>(ZYR_ERR_TOO_MANY));
  EXPECT_NE(std::string(errorGetString(ZYR_DEV_DEVICE)).find("Exec Stack is Full."), std::string::npos);

  // Read after the refused push, so the checks also show that the refusal left the three entries
  // alone. Since each push goes in front, "three" is entry 0, "two" is entry 1 and "one" has moved
  // to entry 2.
  const ExecStack& stack = execStack();
  ASSERT_EQ(stack.count, 3);
  // The newest entry is entry 0.
  EXPECT_STREQ(stack.entries[0].path, "/abs/three.z86");
  EXPECT_STREQ(stack.entries[0].dataFolder, "");
  EXPECT_STREQ(stack.entries[0].append, "app");
  EXPECT_STREQ(stack.entries[1].dataFolder, "dir/sub");
  EXPECT_STREQ(stack.entries[1].prepend, "pre");
  EXPECT_NE(std::string(stack.entries[2].path).find("one.z86"), std::string::npos);
}

// A null path asks for the running application again. None is running in this test, so there is
// nothing to repeat, and the push must fail without leaving an entry behind.
TEST_F(ExecStackTest, RestartWithoutRunningApplicationFails) {
  EXPECT_EQ(execPushModule(nullptr, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(execStack().count, 0);
}

// ---- subsystems -----------------------------------------------------------------------------

class Subsystems : public ::testing::Test {
 protected:
  // The table is copied before a test can alter it. Configuration is started first because the
  // disable switches are set through configSet.
  void SetUp() override {
    saved_.assign(subsystemTable(), subsystemTable() + SUBSYS_COUNT);
    ASSERT_EQ(subsystemsStart(SUBSYS_CONFIG), 0);
  }
  // Stops everything while the table is still the one the test started from, and then puts the
  // original entries back for the tests that follow.
  void TearDown() override {
    subsystemsStop(0xFFFFFFFFu);
    std::copy(saved_.begin(), saved_.end(), subsystemTable());
  }
  // Replaces the start function in the live table with one that returns 1, meaning failure. A
  // lambda without captures converts to the plain function pointer the entry holds. A bit that
  // matches no entry changes nothing and gives no sign of it.
  void failStartOf(uint32_t bit) {
    for (int i = 0; i < SUBSYS_COUNT; ++i)
      if (subsystemTable()[i].bit == bit) subsystemTable()[i].start = [] { return 1; };
  }
  std::vector<Subsystem> saved_;
};

// The two switches are spelled in different case, so the test also shows that section and key
// names are matched without regard to it. A disabled subsystem keeps its bit clear, yet the walk
// still returns 0 and goes on to the others.
TEST_F(Subsystems, DisableSwitchSkipsTheStartWithoutFailing) {
  configSet("ZYR", "DisableSocket", "1", true);
  configSet("zyr", "disablefile", "1", true);
  EXPECT_EQ(subsystemsStart(SUBSYS_ALL_BUT_MEMORY), 0);
  EXPECT_FALSE(subsystemIsStarted(SUBSYS_SOCKET));
  EXPECT_FALSE(subsystemIsStarted(SUBSYS_FILE));
  EXPECT_TRUE(subsystemIsStarted(SUBSYS_TIMER | SUBSYS_COMPRESSION));
}

// The file subsystem is required, so its failure makes the whole start return 1. Subsystems
// started earlier in the walk, such as the callbacks, stay up and are stopped by TearDown.
TEST_F(Subsystems, FailedRequiredStartEndsTheWalk) {
  failStartOf(SUBSYS_FILE);
  EXPECT_EQ(subsystemsStart(SUBSYS_ALL_BUT_MEMORY), 1);
  EXPECT_TRUE(subsystemIsStarted(SUBSYS_CALLBACKS));
  EXPECT_FALSE(subsystemIsStarted(SUBSYS_FILE));
  EXPECT_FALSE(subsystemIsStarted(SUBSYS_DEBUG)) << "nothing after the failure starts";
}

// Same failure as in the previous test but for a subsystem that may be absent: the walk carries on
// and returns 0, so a caller has to ask subsystemIsStarted to learn about it.
TEST_F(Subsystems, FailedLaterStartLeavesOnlyItsBitClear) {
  failStartOf(SUBSYS_SOCKET);
  EXPECT_EQ(subsystemsStart(SUBSYS_ALL_BUT_MEMORY), 0);
  EXPECT_FALSE(subsystemIsStarted(SUBSYS_SOCKET));
  EXPECT_TRUE(subsystemIsStarted(SUBSYS_VIBRA | SUBSYS_COMPRESSION));
}

// The empty mask also covers configuration, which SetUp started separately. TearDown then stops a
// second time with nothing started.
TEST_F(Subsystems, StopClearsEveryBitAndTheCore) {
  EXPECT_EQ(subsystemsStart(SUBSYS_ALL_BUT_MEMORY), 0);
  subsystemsStop(0xFFFFFFFFu);
  EXPECT_EQ(subsystemsStartedMask(), 0u);
}

// Follows one block under key 3. The first call clears it and notes the key, so the 9 written
// afterwards survives the second call. zeroGlobals drops that note, and the 5 is then wiped by the
// next call. The notes are shared by the whole process, hence the reset at both ends of the test.
TEST(ZeroGlobals, ClearOnceUntilStoppedThenAgain) {
  int block[4] = {1, 2, 3, 4};
  zeroGlobalsReset();
  zeroGlobalsOnce(3, block, sizeof block);
  EXPECT_EQ(block[0], 0);
  block[0] = 9;
  zeroGlobalsOnce(3, block, sizeof block);
  EXPECT_EQ(block[0], 9) << "a second start keeps the globals";
  zeroGlobals(3, block, sizeof block);
  block[1] = 5;
  zeroGlobalsOnce(3, block, sizeof block);
  EXPECT_EQ(block[1], 0) << "a start after a stop begins from zero";
  zeroGlobalsReset();
}

}  // namespace
