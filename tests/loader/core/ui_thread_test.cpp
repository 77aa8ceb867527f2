// The UI message thread: start and stop, its queue, and its X connection when there is a display.
#include <gtest/gtest.h>
#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "support/xvfb.h"
#include "thread_core.h"
#include "ui_thread.h"
#include "support/wait.h"

namespace {

using testsupport::Clock;
using testsupport::eventually;
using testsupport::msSince;

// These are written on the UI thread and read by the test thread, and tests share them, so each
// test resets those it relies on.
std::atomic<int> g_calls;
std::atomic<uint32_t> g_callThread;
std::atomic<void*> g_display;
// The display is stored before the count goes up, so a test that has seen the count may read it.
// The thread id is stored after the count; a test that waits for 100 calls can still read it,
// because the earlier calls stored the same id.
void countCall(void*) {
  g_display = uiThreadDisplay();
  ++g_calls;
  g_callThread = threadOsIdCurrent();
}

TEST(UiThread, StartsRunsCallsInOrderAndStopsPromptly) {
  const auto start = Clock::now();
  uiThreadStart();
  ASSERT_TRUE(uiThreadRunning());
  EXPECT_LT(msSince(start), 2000);  // no waiting on a time-out, even on a busy machine
  EXPECT_NE(threadUiOsId(), 0u);
  EXPECT_NE(threadUiOsId(), threadOsIdCurrent());
  EXPECT_FALSE(uiThreadIsCurrent());
  g_calls = 0;
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(uiThreadPostCall(countCall, nullptr));
  // The wait has a limit, so a lost call fails the count below instead of hanging the test.
  const auto posted = Clock::now();
  while (g_calls.load() < 100 && msSince(posted) < 2000) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(g_calls.load(), 100);
  EXPECT_EQ(g_callThread.load(), threadUiOsId());
  const auto stopping = Clock::now();
  uiThreadStop();
  EXPECT_LT(msSince(stopping), 2000);
  EXPECT_FALSE(uiThreadRunning());
  EXPECT_FALSE(uiThreadPostCall(countCall, nullptr)) << "nothing is queued for a stopped thread";
}

// The handshake with staysBusy: the test sets the release flag, the UI thread sets the busy flag
// while the call runs.
std::atomic<bool> g_busyRelease;
std::atomic<bool> g_busy;
// Holds the UI thread until released. The busy flag falls only when the call is about to return,
// so a test can wait for it.
void staysBusy(void*) {
  g_busy = true;
  while (!g_busyRelease.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  g_busy = false;
}

// Posts staysBusy and waits until the UI thread runs it.
bool makeBusy() {
  // Reset before posting: a release left over from an earlier test would end the new call at once.
  g_busyRelease = false;
  g_busy = false;
  if (!uiThreadPostCall(staysBusy, nullptr)) return false;
  const auto posted = Clock::now();
  while (!g_busy.load() && msSince(posted) < 5000) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return g_busy.load();
}

TEST(UiThread, StopWaitsAtMost200MsForABusyThread) {
  uiThreadStart();
  ASSERT_TRUE(makeBusy());
  const auto stopping = Clock::now();
  uiThreadStop();
  const int64_t took = msSince(stopping);
  // The lower bound shows that the stop really waited for the thread; 10 ms are left for timing
  // tolerance.
  EXPECT_GE(took, 190);
  EXPECT_LT(took, 2000);  // it gives up rather than waiting for the call to end
  // The stop returned while the call was still running. The test releases it and waits, so the
  // thread is not left using the shared flags when the next test resets them.
  g_busyRelease = true;  // let it end on its own
  const auto released = Clock::now();
  while (g_busy.load() && msSince(released) < 2000) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The flag falls just before the call returns, so this leaves the thread a moment to finish.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

TEST(UiThread, FullQueueRefusesFurtherMessages) {
  uiThreadStart();
  // With the thread held, nothing is taken from the queue. The holding call itself is already
  // running and fills no place, so exactly UI_QUEUE_CAPACITY messages fit.
  ASSERT_TRUE(makeBusy());
  // The loop below also ends by itself one message past the capacity, so a queue that refuses
  // nothing fails the check instead of looping forever.
  int accepted = 0;
  ::testing::internal::CaptureStderr();
  while (uiThreadPostMessage(0x9000, 0, 0) && accepted <= UI_QUEUE_CAPACITY) ++accepted;
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(accepted, UI_QUEUE_CAPACITY);
  EXPECT_NE(said.find("message queue full (1024)"), std::string::npos) << said;
  // Released first, so the stop need not use up its time limit.
  g_busyRelease = true;
  uiThreadStop();
}

void readDisplay(void*) {
  g_display = uiThreadDisplay();
  ++g_calls;
}

TEST(UiThread, OwnsAnXConnectionWhenThereIsADisplay) {
  if (!testsupport::ensureDisplay()) GTEST_SKIP() << "no display and no Xvfb";
  uiThreadStart();
  g_calls = 0;
  // Cleared so that a display stored by an earlier test cannot pass for this one.
  g_display = nullptr;
  ASSERT_TRUE(uiThreadPostCall(readDisplay, nullptr));
  const auto posted = Clock::now();
  while (g_calls.load() < 1 && msSince(posted) < 5000) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  auto* display = static_cast<Display*>(g_display.load());
  ASSERT_NE(display, nullptr) << "open before the first message is served";
  // The connection number is the socket's descriptor; 0 to 2 are the standard streams.
  EXPECT_GT(ConnectionNumber(display), 2);
  uiThreadStop();
  EXPECT_EQ(uiThreadDisplay(), nullptr);
}

TEST(UiThread, GoesOnWithoutADisplay) {
  const char* old = std::getenv("DISPLAY");
  // Copied before the variable is removed, since the pointer from getenv may not outlive that.
  const std::string saved = old ? old : "";
  ::unsetenv("DISPLAY");
  uiThreadStart();
  EXPECT_TRUE(uiThreadRunning());
  EXPECT_EQ(uiThreadDisplay(), nullptr);
  g_calls = 0;
  // The queue must be served without an X connection too.
  ASSERT_TRUE(uiThreadPostCall(countCall, nullptr));
  const auto posted = Clock::now();
  while (g_calls.load() < 1 && msSince(posted) < 2000) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(g_calls.load(), 1);
  EXPECT_EQ(g_display.load(), nullptr);
  uiThreadStop();
  if (old) ::setenv("DISPLAY", saved.c_str(), 1);
}

}  // namespace
