// The game-server link in-process: the runtime bound to the loader's real socket and file devices,
// a wall clock the test steps (zyrTimerGetUTC, which the runtime's time() reads), the game log in a
// private folder, recording fakes of the neighbour services, and the game-server peer on 127.0.0.1
// with the certificates of the test CA that the build made.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>

#include "frame/game_log.h"
#include "frame/game_reset.h"
#include "harness.h"
#include "loader_side.h"
#include "multiplayer/session.h"
#include "online/server_link.h"
#include "peer.h"
#include "qxcrt/bind.h"
#include "qxcrt/sockets.h"
#include "sockets_loader_side.h"
#include "support/game_fakes.h"
#include "support/temp_folder.h"

namespace linktest {

constexpr int64_t kStartMs = 1'796'947'200'000;
inline int64_t g_utcMs = 0;
inline int64_t utcNow() { return g_utcMs; }
// The millisecond timer is a clock of its own that moves only when the game yields for a while:
// loops that wait on the server see their bounds pass, a millisecond a yield, only while the peer's
// thread had real time to answer. The link's own clock (the UTC time) moves only with frame().
inline int64_t g_timerMs = 0;
inline int64_t timerMs() { return g_timerMs; }
inline int64_t deviceYield(int32_t ms) {
  const int64_t result = socketside::loaderYield();
  if (ms > 0) {
    ++g_timerMs;
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  return result;
}
inline size_t g_largestAllocation = 0;
inline void* countingMalloc(size_t size) {
  if (size > g_largestAllocation) g_largestAllocation = size;
  return harness::mallocBase(size);
}

inline std::string caFile(const char* name) { return std::string(VARNOK_TEST_CA_DIR) + "/" + name; }

// Open descriptors of this process.
inline size_t openDescriptors() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

class LinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    harness::resetModule();
    QxCrtSocketsReset();
    ASSERT_TRUE(loaderside::startFiles(folder_.path()));
    ASSERT_TRUE(socketside::start());
    g_utcMs = kStartMs;
    g_timerMs = 0;
    g_largestAllocation = 0;
    table_ = harness::fakeTable();
    socketside::addEntries(table_);
    loaderside::addFileEntries(table_);
    table_.set("zyrTimerGetUTC", &utcNow).set("zyrMallocBase", &countingMalloc);
    table_.set("zyrTimerGetMs", &timerMs).set("zyrDeviceYield", &deviceYield);
    ASSERT_EQ(QxAppBindLoaderTable(table_.table()), nullptr);
    QxCrtStart();
    GameResetAll();
    SetPlayerId64(0);
    LogOpen(static_cast<uint64_t>(g_utcMs / 1000));
    useServer("localhost", caFile("test-ca.pem"));
  }

  void TearDown() override {
    if (HasFailure()) {
      // What the link printed and what the peer saw, to tell a fault of the link from one of the peer.
      const size_t from = harness::g_output.size() > 60 ? harness::g_output.size() - 60 : 0;
      for (size_t i = from; i < harness::g_output.size(); ++i) std::printf("link: %s", harness::g_output[i].c_str());
      for (const std::string& line : peer_.Log()) std::printf("peer: %s\n", line.c_str());
      std::printf("log:\n%s\nlink state %d, %zu console lines\n", logText().c_str(), GetGameServerLinkState(),
                  harness::g_output.size());
    }
    peer_.Stop();
    GameResetAll();
    LogClose();
    QxCrtStop();
    loaderside::stopFiles();
    socketside::stop();
    harness::resetModule();
  }

  void useServer(const std::string& host, const std::string& ca) {
    harness::g_settings["ZYR/GameServerHost"] = host;
    harness::g_settings["ZYR/GameServerCaFile"] = "raw://" + ca;
  }

  // Starts the peer with a certificate of the test CA's folder and points the link at its port.
  void startPeer(gsp::KeyValues login, const char* certificate = "localhost", gsp::Fault fault = gsp::Fault::None,
                 uint32_t badLength = 0) {
    gsp::Options options;
    options.certFile = caFile((std::string(certificate) + ".pem").c_str());
    options.keyFile = caFile((std::string(certificate) + ".key").c_str());
    options.login = std::move(login);
    options.fault = fault;
    options.badLength = badLength;
    options.maxSeconds = 60;
    ASSERT_TRUE(peer_.Start(options));
    harness::g_settings["ZYR/GameServerPort"] = std::to_string(peer_.Port());
  }

  // One frame of the link; the test clock moves on by stepMs.
  void frame(int64_t stepMs = 1) {
    GameServerUpdate(false);
    g_utcMs += stepMs;
  }

  // Frames until done() holds, for at most realMs of real time (the peer runs on its own thread).
  bool pumpUntil(const std::function<bool()>& done, int realMs = 5000, int64_t stepMs = 1) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(realMs);
    while (std::chrono::steady_clock::now() < end) {
      frame(stepMs);
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return done();
  }

  // Frames over simMs of the test clock, with real time for the peer in between.
  void runFor(int64_t simMs, int64_t stepMs) {
    for (int64_t t = 0; t < simMs; t += stepMs) {
      frame(stepMs);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }

  bool pumpUntilOnline() {
    return pumpUntil([] { return GetGameServerLinkState() == LINK_ONLINE && GameServerSettingsReceived(); });
  }

  // The flags a save leaves after a run whose server allowed offline play: "off" and "ass" set,
  // "sta" clear, so the link connects at once.
  static void restoreOnlineFlags() { RestoreServerFlags(0x800 | 0x4000); }

  // Starts the link as the player, with those flags.
  static void startLink(uint64_t playerId = 0x0102030405060708ull) {
    SetPlayerId64(playerId);
    restoreOnlineFlags();
    StartGameServerLink();
  }

  // Starts the link and logs in.
  bool logIn(uint64_t playerId = 0x0102030405060708ull) {
    startLink(playerId);
    return pumpUntilOnline();
  }

  bool printed(const std::string& text) const {
    for (const std::string& line : harness::g_output)
      if (line.find(text) != std::string::npos) return true;
    return false;
  }
  int printedCount(const std::string& text) const {
    int n = 0;
    for (const std::string& line : harness::g_output) n += line.find(text) != std::string::npos;
    return n;
  }
  std::string logText() const {
    std::ifstream in(folder_.file("verbose_" + std::to_string(kStartMs / 1000 / 86400) + ".log"), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  testsupport::TempFolder folder_;
  testsupport::TestTable table_;
  testsupport::GameFakes fakes_;
  gsp::Peer peer_;
};

}  // namespace linktest
