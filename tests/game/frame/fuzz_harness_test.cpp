// The fuzz targets' file harness in a process that, as a fuzzer does, binds it and never gives it
// back: the folder it made is gone once the process has exited, and the game's log in it stayed
// within its bound however much was logged. The process is this test program again, running the
// child case below on its own.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz_on_files.h"
#include "frame/game_log.h"
#include "frame/game_reset.h"
#include "qxcrt/qxcrt.h"

extern char** environ;

namespace {

constexpr const char* kReportVariable = "VARNOK_FUZZ_HARNESS_REPORT";

// The child: binds, logs 3 MB into the game's log, writes the folder and the log's size to the
// report file and ends without unbinding.
TEST(FuzzHarnessChild, DISABLED_BindsLogsAndEndsWithoutGivingTheFolderBack) {
  const char* report = std::getenv(kReportVariable);
  ASSERT_NE(report, nullptr);
  testsupport::TempFolder* folder = harness::bindOnFiles();
  QxCrtStart();
  GameResetAll();
  ASSERT_TRUE(LogOpen(0));
  const std::string line(1000, 'x');
  for (int i = 0; i < 3000; ++i) LogPrint(0, "%s", line.c_str());
  LogClose();
  std::error_code ec;
  const auto size = std::filesystem::file_size(folder->file("verbose_0.log"), ec);
  std::ofstream(report) << folder->path() << "\n" << (ec ? -1 : static_cast<long long>(size)) << "\n";
}

TEST(FuzzHarness, AFolderNeverGivenBackGoesAtExitAndItsGameLogKeepsWithinItsBound) {
  testsupport::TempFolder here;
  const std::string report = here.file("report.txt");
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::string filter = "--gtest_filter=FuzzHarnessChild.DISABLED_BindsLogsAndEndsWithoutGivingTheFolderBack";
  std::string disabled = "--gtest_also_run_disabled_tests";
  std::vector<char*> argv = {self.data(), filter.data(), disabled.data(), nullptr};
  std::vector<std::string> variables;
  for (char** e = environ; *e; ++e) variables.emplace_back(*e);
  std::string reportEntry = kReportVariable;
  reportEntry.append("=").append(report);
  variables.push_back(reportEntry);
  std::vector<char*> envp;
  for (std::string& v : variables) envp.push_back(v.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv.data(), envp.data()), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);

  std::ifstream in(report);
  std::string folder;
  long long logBytes = -1;
  ASSERT_TRUE(std::getline(in, folder));
  in >> logBytes;
  EXPECT_FALSE(folder.empty());
  EXPECT_FALSE(std::filesystem::exists(folder)) << folder << " was left behind";
  EXPECT_GT(logBytes, static_cast<long long>(harness::kFuzzLogBytes) - 2000) << "the log was written up to its bound";
  EXPECT_LE(logBytes, static_cast<long long>(harness::kFuzzLogBytes));
}

}  // namespace
