// The session code in-process: the runtime bound to recording fakes with a UTC clock the test
// steps, settings the test gives, the log read back from the console output, and the room client
// on an in-memory network that the test can also reach with clients of its own.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"
#include "multiplayer/network_logic.h"
#include "multiplayer/session.h"
#include "qxcrt/bind.h"
#include "qxcrt/sockets.h"
#include "sockets_loader_side.h"
#include "support/test_table.h"

namespace sessiontest {

inline int64_t g_utcMs = 1'700'000'000'000;
inline int64_t utcNow() { return g_utcMs; }

// Records every state NetworkLogic announces.
struct StateRecorder : NetworkLogicListener {
  std::vector<NetworkLogicState> states;
  void stateUpdate(NetworkLogicState s) override { states.push_back(s); }
  std::vector<NetworkLogicState> take() {
    std::vector<NetworkLogicState> out;
    out.swap(states);
    return out;
  }
};

inline NetworkLogic& logic() { return GetSessionObject()->GetLogic(); }

// Log lines of the "Network: " channel, without the prefix.
inline std::vector<std::string> networkLines() {
  std::vector<std::string> out;
  for (const std::string& line : harness::g_output)
    if (line.rfind("Network: ", 0) == 0) out.push_back(line.substr(9));
  return out;
}

inline bool logged(const std::string& text) {
  for (const std::string& line : networkLines())
    if (line == text) return true;
  return false;
}

inline size_t loggedCount(const std::string& part) {
  size_t n = 0;
  for (const std::string& line : networkLines()) n += line.find(part) != std::string::npos;
  return n;
}

class SessionFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    harness::resetModule();
    g_utcMs = 1'700'000'000'000;
    table_ = harness::fakeTable();
    table_.set("zyrTimerGetUTC", &utcNow);
    table_.set("zyrTimerGetUST", &utcNow);  // the room client's clock moves with the test's
    bindMore(table_);
    ASSERT_EQ(QxAppBindLoaderTable(table_.table()), nullptr);
    SessionReset();
  }
  void TearDown() override {
    SessionReset();
    harness::resetModule();
  }
  // Further entries a test binds (the loader's real sockets).
  virtual void bindMore(testsupport::TestTable& table) {}

  testsupport::TestTable table_;
};

// The same on the loader's real socket device (and its real clocks).
class SessionOnSockets : public SessionFixture {
 protected:
  void SetUp() override {
    QxCrtSocketsReset();
    ASSERT_TRUE(socketside::start());
    SessionFixture::SetUp();
  }
  void TearDown() override {
    SessionFixture::TearDown();
    socketside::stop();
  }
  void bindMore(testsupport::TestTable& table) override { socketside::addEntries(table); }
};

}  // namespace sessiontest
