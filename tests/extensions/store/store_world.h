// What the store extension's tests share: the loader's thread core with its UI thread running,
// the extension bound in-process to the loader's own table, a store service on a free loopback
// port, and the identity the store client reads from its environment.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <chrono>
#include <string>
#include <thread>

#include "config.h"
#include "errors.h"
#include "loader.h"
#include "steam_agent.h"
#include "store/store_slots.h"
#include "store_api.h"
#include "support/store_host.h"
#include "support/wait.h"
#include "entries.h"
#include "subsystems.h"
#include "table.h"
#include "thread_core.h"
#include "ui_thread.h"
#include "vantlet.h"

namespace storetest {

constexpr uint64_t kUser = 0x00000000000ABCDEull;  // leading zeros show the room id's padding
constexpr uint64_t kFriend = 0x0110000100000777ull;

inline void setIdentity(const std::string& service, uint64_t user, const char* persona, bool running = true) {
  if (service.empty()) ::unsetenv("VARNOK_STORE_SERVICE");
  else ::setenv("VARNOK_STORE_SERVICE", service.c_str(), 1);
  ::setenv("VARNOK_STORE_USER_ID", std::to_string(user).c_str(), 1);
  ::setenv("VARNOK_STORE_PERSONA", persona, 1);
  ::setenv("VARNOK_STORE_RUNNING", running ? "1" : "0", 1);
}

inline void clearIdentity() {
  for (const char* name : {"VARNOK_STORE_SERVICE", "VARNOK_STORE_USER_ID", "VARNOK_STORE_PERSONA", "VARNOK_STORE_RUNNING"})
    ::unsetenv(name);
}

class StoreWorld : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host_.ok());
    configStart();
    ASSERT_EQ(threadCoreStart(), 0);
    loaderLockReleaseAll();
    threadRecordCurrent()->errorDepth = 1;
    uiThreadStart();
    ASSERT_TRUE(uiThreadRunning());
    VantletReset();
    tableWrap(&loaderTable_);
    ASSERT_EQ(BindLoaderFunctions(&loaderTable_), nullptr);
    VantletBuildTable(table_);
    setIdentity(host_.address(), kUser, "Ann");
  }
  void TearDown() override {
    if (VantletAgent()) VantletTerminate();
    VantletReset();
    SteamAPI_Shutdown();
    clearIdentity();
    tableFree(&loaderTable_);
    uiThreadStop();
    threadCoreStop();
    configStop();
  }

  template <typename Fn>
  Fn entry(int index) {
    return reinterpret_cast<Fn>(table_[index]);
  }
  std::string takeLog() { return entry<VantletTakeLogFn>(STORE_SLOT_TAKE_LOG)(0, 0, 0); }
  int32_t runCallbacks() { return entry<VantletRunCallbacksFn>(STORE_SLOT_RUN_CALLBACKS)(); }
  // Pumps until the condition holds, as the game's store pump does once a frame.
  template <typename F>
  bool pumpUntil(F condition) {
    return testsupport::eventually([&] {
      runCallbacks();
      return condition();
    });
  }
  // Frames for a tenth of a second: what the service held when they began has come by their end,
  // as it comes within a few of the game's frames (a request's reply is taken by a later frame).
  void settle() {
    for (int i = 0; i < 10; ++i) {
      runCallbacks();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  // Init with a running service; the log of the start is taken.
  void start() {
    ASSERT_EQ(VantletInit(), 0);
    ASSERT_NE(VantletAgent(), nullptr);
    takeLog();
  }
  uint64_t createLobby() {
    entry<VantletCreateLobbyFn>(STORE_SLOT_CREATE_LOBBY)(1, 2);
    EXPECT_TRUE(pumpUntil([] { return VantletAgent()->inLobby(); }));
    return entry<VantletGetLobbyIdFn>(STORE_SLOT_GET_LOBBY_ID)();
  }

  testsupport::StoreHost host_;
  zyrFunctionTable loaderTable_{};
  zyrFn table_[STORE_SLOT_COUNT] = {};
};

}  // namespace storetest
