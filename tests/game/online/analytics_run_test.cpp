// The whole game as the loader runs it on the demo data, pointed at the loopback collector by its
// settings: the run's start and device events and its end event arrive signed and whole, and the
// log shows no key.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "collector.h"
#include "support/temp_folder.h"

namespace {

const std::string kSalt = "Zq81xw";
const std::string kLiveId = "40000000000000000000000000000004";

std::string readAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Covers the way from the settings file through the real loader and game module to a signed
// request, in a process of its own. The collector must be started first, because its port goes
// into the settings.
TEST(AnalyticsRun, AHeadlessDemoRunSendsItsStartDeviceAndEndEventsToTheCollector) {
  collector::Collector c;
  collector::Options options;
  options.salt = kSalt;
  options.collectIds = {kLiveId};
  ASSERT_TRUE(c.Start(options));

  testsupport::TempFolder data;
  std::string demo = VARNOK_SOURCE_DIR;
  demo += "/data";
  // The run works on a private copy, so its logs and the changed settings never touch the source
  // tree.
  std::filesystem::copy(demo, data.path(),
                        std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
  std::filesystem::copy_file(VARNOK_GAME_MODULE, data.file("varnok.z86"),
                             std::filesystem::copy_options::overwrite_existing);
  // The leading line break keeps the new section off an unfinished last line. The game ends itself
  // through SysQuitAfterTime, and the stream is closed before the loader reads the file.
  std::ofstream(data.file("app.qcf"), std::ios::app)
      << "\n[ZYR]\nSysQuitAfterTime = 4000\nAnalyticsCollectUrl = \"http://127.0.0.1:" << c.Port()
      << "\"\nAnalyticsCollectSalt = " << kSalt << "\nAnalyticsCollectIdLive = " << kLiveId
      << "\n[connection]\nusehttpproxy = 0\n";
  const std::string output = data.file("run.out");
  // Without DISPLAY the run has no screen to open. The 120 seconds are only a backstop: timeout
  // then returns a non-zero status, which fails the check below.
  const std::string command = "env -u DISPLAY timeout 120 '" + std::string(VARNOK_LOADER_PROGRAM) + "' '" +
                              data.path() + "' > '" + output + "' 2>&1";
  const int status = std::system(command.c_str());
  EXPECT_EQ(status, 0) << readAll(output);

  std::string log;
  for (const auto& entry : std::filesystem::directory_iterator(data.path()))
    if (entry.path().filename().string().rfind("verbose_", 0) == 0) log += readAll(entry.path());
  std::vector<std::string> names;
  for (const std::string& e : c.Events()) {
    // The searched text is 13 characters long, so the name starts at at + 13 and runs to the next
    // quote.
    const size_t at = e.find("\"eventName\":\"");
    if (at != std::string::npos) names.push_back(e.substr(at + 13, e.find('"', at + 13) - at - 13));
  }
  EXPECT_EQ(names, (std::vector<std::string>{"gameStarted", "clientDevice", "gameEnded"})) << log;
  // The events may arrive in one batch or several, so each request is checked and their number is
  // not.
  for (const collector::Request& r : c.Requests()) EXPECT_EQ(r.verdict, "ok") << r.path;
  EXPECT_NE(log.find("Analytics: GsASend - Success"), std::string::npos) << log;
  EXPECT_EQ(log.find(kSalt), std::string::npos) << "the salt is never logged";
  EXPECT_EQ(readAll(output).find(kSalt), std::string::npos);
}

}  // namespace
