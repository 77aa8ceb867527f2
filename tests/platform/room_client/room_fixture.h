// The room client's tests run its code in-process on the engine runtime, bound to a table of
// recording fakes (memory from the host) or, for TCP, to the loader's real socket device.
#pragma once
#include <gtest/gtest.h>

#include "harness.h"
#include "qxcrt/bind.h"
#include "support/test_table.h"

namespace roomtest {

class BoundRuntime : public ::testing::Test {
 protected:
  void SetUp() override {
    harness::resetModule();
    table_ = harness::fakeTable();
    ASSERT_EQ(QxAppBindLoaderTable(table_.table()), nullptr);
  }
  void TearDown() override { harness::resetModule(); }

  testsupport::TestTable table_;
};

}  // namespace roomtest
