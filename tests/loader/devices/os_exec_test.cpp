// OS exec: the command split, web addresses through the desktop opener, configured developer tools,
// and everything else refused.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "config.h"
#include "devices/os_exec.h"
#include "errors.h"
#include "subsystems.h"
#include "loader/core/file_test_support.h"
#include "support/temp_folder.h"
#include "support/wait.h"

namespace {

// Checks how a command string is cut into program and arguments, and which commands may start a
// process. The split tests are pure string work driven by a table. The OsExec fixture puts shell
// scripts in a private folder, makes them reachable through PATH or the configuration, and reads
// the log they write to learn what was started and with which arguments. PATH belongs to the whole
// process, so the fixture saves it before a test and restores it afterwards.
struct SplitCase {
  const char* title;
  const char* command;
  bool ok;
  const char* program;
  const char* arguments;
};

class CommandSplit : public ::testing::TestWithParam<SplitCase> {};

TEST_P(CommandSplit, ProgramAndArgumentsAreCutAsOnTheDesktop) {
  const SplitCase& c = GetParam();
  std::string program, arguments;
  ASSERT_EQ(osExecSplit(c.command, &program, &arguments), c.ok) << c.command;
  // A refused command ends the check here; what the two outputs hold after a failure is not part
  // of the contract tested.
  if (!c.ok) return;
  EXPECT_EQ(program, c.program);
  EXPECT_EQ(arguments, c.arguments);
}

// A quoted program ends at its closing quote, so the arguments keep the space that follows. An
// unquoted one ends at the first space, which is dropped.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandSplit,
    ::testing::Values(SplitCase{"QuotedPathWithSpaces", "\"C:\\Program Files\\Tool\\tool.exe\" -v", true,
                                "C:\\Program Files\\Tool\\tool.exe", " -v"},
                      SplitCase{"LeadingSpacesThenFirstSpace", "   tool.exe -a -b", true, "tool.exe", "-a -b"},
                      SplitCase{"ProgramAlone", "tool.exe", true, "tool.exe", ""},
                      SplitCase{"UnclosedQuote", "\"never closed -v", false, "", ""},
                      SplitCase{"AddressWithASpace", "http://example.org/a b", true, "http://example.org/a", "b"}),
    [](const auto& info) { return std::string(info.param.title); });

TEST(OsExecCommandLine, QuotedProgramKeepsTheSpaceBeforeTheOptionSoTwoSpacesShow) {
  std::string program, arguments;
  ASSERT_TRUE(osExecSplit("\"C:\\My Tools\\run.exe\" -fast", &program, &arguments));
  // One space comes from joining the two parts and the other is still in the arguments.
  EXPECT_EQ(osExecCommandLine(program, arguments), "\"C:\\My Tools\\run.exe\"  -fast");
  EXPECT_EQ(osExecWords(arguments), (std::vector<std::string>{"-fast"}));
  // Runs of spaces count as one separator, and quotes group words without becoming part of them.
  EXPECT_EQ(osExecWords(" a \"b c\"  d"), (std::vector<std::string>{"a", "b c", "d"}));
}

// The loader's settings and a folder of fake programs that record their arguments.
class OsExec : public ::testing::Test {
 protected:
  void SetUp() override {
    threadRecordAttach();
    errorRecordingPush();
    ASSERT_EQ(subsystemsStart(SUBSYS_CONFIG), 0);
    const char* path = std::getenv("PATH");
    // Copied into a string because a later setenv may invalidate the pointer getenv returned; an
    // unset PATH gives null.
    savedPath_ = path ? path : "";
    log_ = bin_.file("args.txt");
  }
  void TearDown() override {
    ::setenv("PATH", savedPath_.c_str(), 1);
    subsystemsStop(0xFFFFFFFFu);
    errorRecordingPop();
  }
  // A script that writes each argument on a line of the log.
  std::string fakeProgram(const std::string& relative) {
    const std::string file = bin_.file(relative);
    // Quoting "$@" keeps each argument whole, so its words are not split again. The redirection
    // truncates the log, which therefore holds the latest run only.
    bin_.write(relative, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + log_ + "'\n");
    ::chmod(file.c_str(), 0755);
    return file;
  }
  std::string logged() { return filetest::readNative(log_); }

  testsupport::TempFolder bin_;
  std::string savedPath_;
  std::string log_;
};

TEST_F(OsExec, WebAddressReachesTheOpenerFirstOnPathAsOneArgument) {
  fakeProgram("xdg-open");
  ::setenv("PATH", (bin_.path() + ":" + savedPath_).c_str(), 1);
  EXPECT_EQ(osExecExecute("  https://example.org/page?a=1&b=2;echo  ", 0), 0);
  // The opener is not waited for, so its log has to be polled.
  ASSERT_TRUE(testsupport::eventually([&] { return !logged().empty(); }, 5000));
  // The outer spaces are gone, while & and ; arrive as plain text; a shell would have cut the
  // address at both.
  EXPECT_EQ(logged(), "https://example.org/page?a=1&b=2;echo\n");
}

TEST_F(OsExec, ConfiguredDeveloperToolRunsWithItsArgumentsAndIsWaitedFor) {
  // The folder name contains a space, so the command below works only with the program in quotes.
  const std::string tool = fakeProgram("my tools/build.exe");
  configSet("ZYR", "OSExecTool3", tool.c_str(), true);
  const std::string command = "\"" + tool + "\" -fast \"two words\"";
  EXPECT_EQ(osExecExecute(command.c_str(), 0), 0);
  EXPECT_EQ(logged(), "-fast\ntwo words\n") << "finished before the call returned";
}

TEST_F(OsExec, EverythingElseIsRefusedAndStartsNothing) {
  fakeProgram("xdg-open");
  ::setenv("PATH", (bin_.path() + ":" + savedPath_).c_str(), 1);
  // Exists and is executable, so its refusal comes from not being configured rather than from a
  // failed start.
  const std::string unlisted = fakeProgram("other.exe");
  const std::vector<std::string> refused = {
      "",      "notes.txt",           "file:///etc/passwd", "/bin/sh -c true", unlisted,
      "\"" + unlisted + " -v",        "javascript:alert(1)", "http://a b",     "ftp://example.org/"};
  for (const std::string& command : refused) EXPECT_EQ(osExecExecute(command.c_str(), 0), 1) << command;
  EXPECT_EQ(osExecExecute(nullptr, 0), 1);
  EXPECT_FALSE(filetest::nativeExists(log_)) << "no program ran";
}

TEST_F(OsExec, ToolThatCannotBeStartedFails) {
  // The path is configured and passes that check, but there is no file, so the start itself must
  // report the failure.
  configSet("ZYR", "OSExecTool0", bin_.file("missing").c_str(), true);
  EXPECT_EQ(osExecExecute(bin_.file("missing").c_str(), 0), 1);
}

}  // namespace
