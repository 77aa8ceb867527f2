// Analytics in-process: the runtime bound to the loader's real socket and file devices, the engine's
// HTTP client, a millisecond timer that moves one a waiting yield, the game log in a private folder,
// and the analytics collector (tools/analytics_collector) on 127.0.0.1 with the test's own salt and
// keys. A test may answer device properties of its own (deviceInts, deviceStrings).
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <thread>

#include "collector.h"
#include "frame/game_log.h"
#include "frame/game_reset.h"
#include "harness.h"
#include "http/http.h"
#include "loader_side.h"
#include "multiplayer/session.h"
#include "online/analytics.h"
#include "qxcrt/bind.h"
#include "qxcrt/sockets.h"
#include "qxcrt/zyr_api.h"
#include "sockets_loader_side.h"
#include "support/game_fakes.h"
#include "support/temp_folder.h"

namespace analyticstest {

// Test values only: the real ones live in a deployment's settings, never in the tree.
inline const std::string kSalt = "q7Zs4x";
inline const std::string kRestKey = "00112233445566778899aabbccddeeff00112233";
inline const std::string kGameKey = "ffeeddccbbaa99887766554433221100";
inline const std::string kCollectIds[3] = {"10000000000000000000000000000001", "20000000000000000000000000000002",
                                           "30000000000000000000000000000003"};

constexpr int64_t kStartUtcMs = 1'796'947'200'000 + 123'456;
inline int64_t g_utcMs = 0;
inline int64_t g_timerMs = 0;
inline std::map<int32_t, int32_t> g_deviceInts;
inline std::map<int32_t, std::string> g_deviceStrings;

inline int64_t utcNow() { return g_utcMs; }
inline int64_t timerMs() { return g_timerMs; }
// A waiting yield moves the timer on by a millisecond and gives the collector's thread real time.
inline int64_t deviceYield(int32_t ms) {
  const int64_t result = socketside::loaderYield();
  if (ms > 0) {
    ++g_timerMs;
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  return result;
}
inline int32_t deviceGetInt(int32_t property) {
  const auto it = g_deviceInts.find(property);
  return it == g_deviceInts.end() ? -1 : it->second;
}
inline const char* deviceGetString(int32_t property) {
  const auto it = g_deviceStrings.find(property);
  return it == g_deviceStrings.end() ? "" : it->second.c_str();
}

class AnalyticsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    harness::resetModule();
    QxCrtSocketsReset();
    ASSERT_TRUE(loaderside::startFiles(folder_.path()));
    ASSERT_TRUE(socketside::start());
    g_utcMs = kStartUtcMs;
    g_timerMs = 0;
    g_deviceInts = {{25, -1}, {28, 8}};
    g_deviceStrings = {{0, "WINDOWS"}, {13, "Windows 6.2"}};
    table_ = harness::fakeTable();
    socketside::addEntries(table_);
    loaderside::addFileEntries(table_);
    table_.set("zyrTimerGetUTC", &utcNow).set("zyrTimerGetMs", &timerMs).set("zyrDeviceYield", &deviceYield);
    table_.set("zyrDeviceGetInt", &deviceGetInt).set("zyrDeviceGetString", &deviceGetString);
    ASSERT_EQ(QxAppBindLoaderTable(table_.table()), nullptr);
    QxCrtStart();
    GameResetAll();
    QxHttpReset();
    SetPlayerId64(0);
    LogOpen(static_cast<uint64_t>(g_utcMs / 1000));
    harness::g_settings["connection/usehttpproxy"] = "0";
  }

  void TearDown() override {
    if (HasFailure()) {
      std::printf("log:\n%s\n", logText().c_str());
      for (const collector::Request& r : collector_.Requests())
        std::printf("collector: %s %s -> %d %s\n", r.service.c_str(), r.category.c_str(), r.status, r.verdict.c_str());
    }
    collector_.Stop();
    GameResetAll();
    QxHttpReset();
    LogClose();
    QxCrtStop();
    loaderside::stopFiles();
    socketside::stop();
    harness::resetModule();
  }

  // Starts the collector and points both services at it with the test's salt and keys.
  void startCollector() {
    collector::Options options;
    options.salt = kSalt;
    options.restKey = kRestKey;
    options.gameKey = kGameKey;
    options.collectIds.assign(std::begin(kCollectIds), std::end(kCollectIds));
    ASSERT_TRUE(collector_.Start(options));
    const std::string root = "http://127.0.0.1:" + std::to_string(collector_.Port());
    configure(root, root);
  }

  static void configure(const std::string& collectRoot, const std::string& restRoot) {
    harness::g_settings["ZYR/AnalyticsCollectUrl"] = collectRoot;
    harness::g_settings["ZYR/AnalyticsCollectSalt"] = kSalt;
    harness::g_settings["ZYR/AnalyticsCollectIdDev"] = kCollectIds[0];
    harness::g_settings["ZYR/AnalyticsCollectIdStaging"] = kCollectIds[1];
    harness::g_settings["ZYR/AnalyticsCollectIdLive"] = kCollectIds[2];
    harness::g_settings["ZYR/AnalyticsRestUrl"] = restRoot;
    harness::g_settings["ZYR/AnalyticsGameKey"] = kGameKey;
    harness::g_settings["ZYR/AnalyticsRestKey"] = kRestKey;
  }

  static void queue(const std::string& event) { QueueCollectEvent(event.data(), event.size()); }

  // Frames of analytics (with the system layer's yield between them) until done() holds, for at
  // most realMs of real time.
  static bool pumpUntil(const std::function<bool()>& done, int realMs = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(realMs);
    while (std::chrono::steady_clock::now() < end) {
      UpdateAnalytics();
      deviceYield(0);
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return done();
  }
  static bool pumpUntilIdle() {
    return pumpUntil([] { return !AnalyticsCollectBusy() && !AnalyticsRestBusy(); });
  }

  std::string logText() const {
    LogFlush();
    std::ifstream in(folder_.file("verbose_" + std::to_string(kStartUtcMs / 1000 / 86400) + ".log"), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  int logCount(const std::string& text) const {
    const std::string log = logText();
    int n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  }
  // No key, salt or signature of the test reached the log.
  void expectNoSecretInLog() const {
    const std::string log = logText();
    for (const std::string& secret : {kSalt, kRestKey, kGameKey})
      EXPECT_EQ(log.find(secret), std::string::npos) << "the log shows " << secret;
  }

  testsupport::TempFolder folder_;
  testsupport::TestTable table_;
  testsupport::GameFakes fakes_;
  collector::Collector collector_;
};

}  // namespace analyticstest
