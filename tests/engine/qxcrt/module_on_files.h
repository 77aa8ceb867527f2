// The module under test bound to the recording fakes, with the loader's real file device behind
// its file entries ("ram://" on a private folder), for the engine tests that read and write files.
#pragma once
#include <gtest/gtest.h>

#include "harness.h"
#include "loader_side.h"
#include "qxcrt/bind.h"
#include "qxcrt/qxcrt.h"
#include "support/temp_folder.h"
#include "support/test_table.h"

namespace harness {

class ModuleOnFiles : public ::testing::Test {
 protected:
  // With startRuntime false the module is bound but its runtime is left to the test.
  explicit ModuleOnFiles(bool startRuntime = true) : startRuntime_(startRuntime) {}

  void SetUp() override {
    resetModule();
    ASSERT_TRUE(loaderside::startFiles(ram_.path()));
    testsupport::TestTable table = fakeTable();
    loaderside::addFileEntries(table);
    addEntries(table);
    if (HasFatalFailure()) return;
    ASSERT_EQ(QxAppBindLoaderTable(table.table()), nullptr);
    if (startRuntime_) QxCrtStart();
  }

  void TearDown() override {
    if (startRuntime_) QxCrtStop();
    resetModule();
    loaderside::stopFiles();
  }

  // Further entries of the table, or entries replaced, before the module is bound.
  virtual void addEntries(testsupport::TestTable&) {}

  testsupport::TempFolder ram_;

 private:
  bool startRuntime_;
};

}  // namespace harness
