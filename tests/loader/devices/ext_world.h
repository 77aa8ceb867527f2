// The loader world the built-in extensions run in, for their tests: settings, the callback
// registry, the thread core with the test's thread as the application's, and the extension
// registry. A test's fixture registers its extension after SetUp.
#pragma once
#include <gtest/gtest.h>

#include "callbacks.h"
#include "config.h"
#include "errors.h"
#include "extensions.h"
#include "subsystems.h"
#include "table.h"
#include "thread_core.h"

namespace testsupport {

class ExtensionWorld : public ::testing::Test {
 protected:
  void SetUp() override {
    configStart();
    ASSERT_EQ(callbacksStart(), 0);
    ASSERT_EQ(threadCoreStart(), 0);
    loaderLockReleaseAll();
    threadRecordCurrent()->errorDepth = 1;
    ASSERT_EQ(extStart(), 0);
  }

  void TearDown() override {
    extStop();
    afterExtensionsStop();
    threadCoreStop();
    callbacksStop();
    configStop();
  }

  // Runs between the registry's stop and the core's (a fixture stops its own threads here).
  virtual void afterExtensionsStop() {}
};

}  // namespace testsupport
