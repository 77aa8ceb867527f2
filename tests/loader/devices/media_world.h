// The loader world the media players run in, for their tests: a media clock that moves only when
// the test moves it, the data folder on a private folder, and every subsystem stopped at the end.
// A test's fixture starts the subsystems it wants.
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "callbacks.h"
#include "devices/media.h"
#include "errors.h"
#include "loader.h"
#include "paths.h"
#include "subsystems.h"
#include "timers.h"
#include "support/temp_folder.h"

namespace testsupport {

class MediaWorld : public ::testing::Test {
 protected:
  void SetUp() override {
    nowNs() = 1000000000;
    timerClockSetSource(&kClock);
    saved_ = dataFolder();
    dataFolderSet(ram_.path().c_str());
  }
  void TearDown() override {
    g_appRunning = false;
    subsystemsStop(0xFFFFFFFFu);
    timerClockSetSource(nullptr);
    dataFolderSet(saved_.c_str());
  }

  // Moves the media clock on, lets the back end post its events and delivers the callbacks.
  static void advance(int64_t ms) {
    nowNs() += ms * 1000000;
    mediaPollEvents();
    callbacksDeliverQueued();
  }

  // The device's last error (and its text), cleared.
  static uint32_t takeError(uint32_t device, std::string* text) {
    const char* t = nullptr;
    const uint32_t code = errorPeek(device, &t);
    if (text) *text = t ? t : "";
    errorGet(device);
    return code;
  }

  testsupport::TempFolder ram_;

 private:
  static std::atomic<int64_t>& nowNs() {
    static std::atomic<int64_t> ns{0};
    return ns;
  }
  static int64_t clockNs() { return nowNs().load(); }
  static int64_t clockWall() { return 1700000000; }
  static constexpr TimerClockSource kClock{clockNs, clockWall};

  std::string saved_;
};

}  // namespace testsupport
