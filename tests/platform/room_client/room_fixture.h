// The room client's tests run its code in-process on the engine runtime, bound to a table of
// recording fakes (memory from the host) or, for TCP, to the loader's real socket device.
#pragma once
#include <gtest/gtest.h>

#include <memory>

#include "harness.h"
#include "qxcrt/bind.h"
#include "qxcrt/sockets.h"
#include "sockets_loader_side.h"
#include "support/relay_process.h"
#include "support/test_table.h"

namespace roomtest {

// The monotonic clock the room client reads (zyrTimerGetUST): it moves only when a test moves it.
inline int64_t g_clockMs = 0;
inline int64_t clockNow() { return g_clockMs; }

class BoundRuntime : public ::testing::Test {
 protected:
  void SetUp() override {
    harness::resetModule();
    g_clockMs = 1'000'000;
    table_ = harness::fakeTable();
    table_.set("zyrTimerGetUST", &clockNow);
    ASSERT_EQ(QxAppBindLoaderTable(table_.table()), nullptr);
  }
  void TearDown() override { harness::resetModule(); }

  testsupport::TestTable table_;
};

// The runtime on the loader's real socket device (and its real clocks), with the relay program
// started for the test. A test's own clients go before TearDown runs.
class RelayRuntime : public ::testing::Test {
 protected:
  void SetUp() override {
    harness::resetModule();
    QxCrtSocketsReset();
    ASSERT_TRUE(socketside::start());
    table_ = harness::fakeTable();
    socketside::addEntries(table_);
    ASSERT_EQ(QxAppBindLoaderTable(table_.table()), nullptr);
    relay_ = std::make_unique<testsupport::RelayProcess>(VARNOK_RELAY_PROGRAM);
    ASSERT_TRUE(relay_->ok());
  }
  void TearDown() override {
    relay_.reset();
    QxCrtSocketsReset();
    socketside::stop();
    harness::resetModule();
  }

  testsupport::TestTable table_;
  std::unique_ptr<testsupport::RelayProcess> relay_;
};

}  // namespace roomtest
