// The callback registry: the registration rules, removal, events queued to the registering threads
// and delivered only inside their yields, immediate delivery inside a thread's own yield, one-shot
// events, instances, threads that leave, calls into application code, and the registry used from
// several threads at once.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "callbacks.h"
#include "device.h"
#include "entries.h"
#include "errors.h"
#include "loader.h"
#include "subsystems.h"
#include "table.h"
#include "thread_core.h"
#include "support/wait.h"

namespace {

using ::testing::HasSubstr;
using testsupport::Clock;
using testsupport::eventually;
using testsupport::msSince;

// The application's world as its main thread sees it: registry, thread core and timers running,
// the loader lock given back as while application code runs, an application running.
class Registry : public ::testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body but still run TearDown, so the tests can
  // use record_ without checking it.
  void SetUp() override {
    ASSERT_EQ(subsystemsStart(SUBSYS_CONFIG | SUBSYS_CALLBACKS | SUBSYS_THREADCORE | SUBSYS_TIMER), 0);
    loaderLockReleaseAll();
    record_ = threadRecordCurrent();
    ASSERT_NE(record_, nullptr);
    record_->errorDepth = 1;
    // Every delivery test depends on this flag: with it false an enqueue returns 1 and the event
    // is dropped, as NothingIsDispatchedWhileNoApplicationRuns shows.
    g_appRunning = true;
  }
  // The flag goes down before the subsystems do, so an event raised during the stop is no longer
  // accepted. The mask has all 32 bits set and so does not have to follow the list in SetUp.
  void TearDown() override {
    g_appRunning = false;
    subsystemsStop(0xFFFFFFFFu);
  }
  // The error left in a device's slot: its code, and its text through textOut.
  static uint32_t errorOf(uint32_t device, std::string* textOut = nullptr) {
    const char* text = nullptr;
    const uint32_t code = errorPeek(device, &text);
    // Assigning a null pointer to a std::string is undefined, so a missing text becomes an empty
    // one.
    if (textOut) *textOut = text ? text : "";
    return code;
  }
  // The record of the thread that runs the test. Tests read its error slots and detail directly,
  // and set its yield fields by hand.
  zyrThreadRecord* record_ = nullptr;
};

// What a callback saw, one record per registration.
struct Seen {
  // Atomic because a callback may run on another thread while the test thread polls. It is raised
  // after the other fields are stored, so whoever sees a new count also sees the values that
  // belong to it.
  std::atomic<int> calls{0};
  std::atomic<uint32_t> osThread{0};
  std::atomic<int32_t> firstWord{0};
  std::atomic<const void*> data{nullptr};
  std::atomic<const void*> instance{nullptr};
  // Set by the thread bodies, not by a callback, once their registration is made. Tests wait for
  // it before raising, since an event raised earlier would find no registration of that thread.
  std::atomic<int> ready{0};
  // Plain, because tests set it before registering and nothing changes it afterwards.
  int32_t answer = 0;
};

// The user pointer must be a Seen, and data must be null or start with an int32_t. With null data
// firstWord keeps its old value, which is the case for the socket events raised without a payload.
int32_t record(void* data, void* user) {
  auto* seen = static_cast<Seen*>(user);
  seen->osThread = threadOsIdCurrent();
  seen->data = data;
  if (data) seen->firstWord = *static_cast<int32_t*>(data);
  ++seen->calls;
  return seen->answer;
}

// Does the same work at another address, so the registry takes it for a different function while
// the results still land in whichever Seen was registered.
int32_t recordAgain(void* data, void* user) { return record(data, user); }

// The form used with zyrEdkCallbacksRegisterSpecific, which has the instance as an extra first
// argument. The instance is stored before record raises the count, so it is there for anyone who
// waits on calls.
int32_t recordInstance(void* instance, void* data, void* user) {
  static_cast<Seen*>(user)->instance = instance;
  return record(data, user);
}

// ---- registering ------------------------------------------------------------------------------------

struct RegisterCase {
  // Becomes the last part of the generated test's name, so it must be unique and made of letters,
  // digits or underscores.
  const char* title;
  // Passed to both registrations, so the first one already claims the id for itself when this is
  // true.
  bool onlyOne;
  bool sameFunction;
  int32_t secondResult;
  uint32_t code;
  // Null means that no message is expected and the detail text is not looked at.
  const char* detail;
};

// gtest finds this through argument-dependent lookup and prints the title on a failure; without it
// the case would appear as raw bytes.
void PrintTo(const RegisterCase& c, std::ostream* out) { *out << c.title; }

// Registry already derives from ::testing::Test, so only the parameter interface is added.
// TestWithParam would bring in a second Test base.
class RegisterRules : public Registry, public ::testing::WithParamInterface<RegisterCase> {};

TEST_P(RegisterRules, ASecondRegistrationFollowsTheRules) {
  const RegisterCase& c = GetParam();
  Seen seen;
  ASSERT_EQ(callbacksRegister(ZYR_DEV_POINTER, 4, 1, record, &seen, c.onlyOne), 0);
  // Device, id and user data equal those of the first call, so the function and the only-one flag
  // alone decide the outcome.
  EXPECT_EQ(callbacksRegister(ZYR_DEV_POINTER, 4, 1, c.sameFunction ? record : recordAgain, &seen, c.onlyOne),
            c.secondResult);
  std::string text;
  EXPECT_EQ(errorOf(ZYR_DEV_POINTER, &text), c.code);
  if (c.detail) {
    EXPECT_THAT(std::string(record_->detail), HasSubstr(c.detail));
  }
}

// The same function is refused even where several are allowed, while a different one is refused
// only where one alone may register. ZYR_DEV_POINTER shows up as device 6 in the expected
// messages.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegisterRules,
    ::testing::Values(RegisterCase{"SameFunctionTwice", false, true, 1, ZYR_ERR_ALREADY_REG, "is already registered on device 6 callback 1"},
                      RegisterCase{"AnotherFunction", false, false, 0, ZYR_ERR_NONE, nullptr},
                      RegisterCase{"AnotherFunctionWhereOnlyOneMay", true, false, 1, ZYR_ERR_ALREADY_REG,
                                   "A callback is already registered for device 6 callback 1. Only one function can "
                                   "be registered for this callback."}),
    [](const auto& info) { return std::string(info.param.title); });

TEST_F(Registry, BadRegistrationsAreRefusedWithTheirReasons) {
  Seen seen;
  EXPECT_EQ(zyrKeyboardRegister(2, record, &seen), 1);
  std::string text;
  EXPECT_EQ(errorOf(ZYR_DEV_KEYBOARD, &text), ZYR_ERR_PARAM);
  EXPECT_THAT(text, HasSubstr("Invalid callback ID: 2"));
  // A caller's mistake is stored with misuse priority; a failed lookup while unregistering, in the
  // next test, is stored as merely expected.
  EXPECT_EQ(record_->slots[ZYR_DEV_KEYBOARD].priority, ZYR_PRI_MISUSE);

  EXPECT_EQ(zyrSurfaceRegister(0, nullptr, &seen), 1);
  EXPECT_EQ(errorOf(ZYR_DEV_SURFACE, &text), ZYR_ERR_PARAM);
  EXPECT_THAT(text, HasSubstr("Null callback"));

  // Nothing was kept of either.
  EXPECT_EQ(callbacksIsRegistered(ZYR_DEV_KEYBOARD, 2, nullptr, nullptr), 0);
  EXPECT_EQ(callbacksIsRegistered(ZYR_DEV_SURFACE, 0, nullptr, nullptr), 0);
  EXPECT_EQ(zyrKeyboardRegister(1, record, &seen), 0) << "the device still takes good ones";
}

TEST_F(Registry, UnregisteringRemovesOnlyWhatMatches) {
  Seen seen;
  // Id 1 is valid but nothing is registered yet, so the answer is not-found rather than a
  // parameter error.
  EXPECT_EQ(zyrSurfaceUnRegister(1, record), 1);
  std::string text;
  EXPECT_EQ(errorOf(ZYR_DEV_SURFACE, &text), ZYR_ERR_NOT_FOUND);
  EXPECT_THAT(text, HasSubstr(" not found for unregistering for notification 1 on device"));
  // The trailing space is part of the message, so trimming the text would break this check.
  EXPECT_THAT(std::string(record_->detail), ::testing::EndsWith("for notification 1 on device 2 "));
  EXPECT_EQ(record_->slots[ZYR_DEV_SURFACE].priority, ZYR_PRI_EXPECTED);

  // Two functions on id 1 and one on id 0: removing recordAgain must leave its neighbour on the
  // same id, and the later call with -1 must clear both ids.
  ASSERT_EQ(zyrSurfaceRegister(1, record, &seen), 0);
  ASSERT_EQ(zyrSurfaceRegister(1, recordAgain, &seen), 0);
  ASSERT_EQ(zyrSurfaceRegister(0, record, &seen), 0);
  EXPECT_EQ(zyrSurfaceUnRegister(1, recordAgain), 0);
  EXPECT_EQ(callbacksIsRegistered(ZYR_DEV_SURFACE, 1, nullptr, nullptr), 1) << "record stays";
  // Id 3 is outside what the device accepts, so this is a parameter error and the registrations
  // stay as they are.
  EXPECT_EQ(zyrSurfaceUnRegister(3, record), 1);
  EXPECT_EQ(errorOf(ZYR_DEV_SURFACE), ZYR_ERR_PARAM);
  // Id -1: everything of the device that belongs to this thread.
  EXPECT_EQ(zyrSurfaceUnRegister(-1, nullptr), 0);
  EXPECT_EQ(callbacksIsRegistered(ZYR_DEV_SURFACE, 0, nullptr, nullptr), 0);
  EXPECT_EQ(callbacksIsRegistered(ZYR_DEV_SURFACE, 1, nullptr, nullptr), 0);
}

// ---- delivery --------------------------------------------------------------------------------------------

struct KeyEvent {
  // Must stay the first member, because record copies the first int32_t of the payload into
  // firstWord.
  int32_t key;
  int32_t pressed;
};

TEST_F(Registry, AnEventFromAnotherThreadWaitsForTheNextYieldWithItsDataCopied) {
  Seen seen;
  ASSERT_EQ(zyrKeyboardRegister(0, record, &seen), 0);
  KeyEvent raised{42, 1};
  // As the UI thread would: a thread of the loader's own, no application thread.
  std::thread ui([&] {
    EXPECT_EQ(callbacksEnqueueEvent(ZYR_DEV_KEYBOARD, 0, &raised, sizeof raised, nullptr, false, nullptr, nullptr), 0);
  });
  // Joining first means that the copy has been made before raised is changed, so the write below
  // cannot race with the enqueue.
  ui.join();
  raised.key = 7;  // the raiser's record may change at once; the queued copy keeps what was sent
  EXPECT_EQ(seen.calls, 0) << "nothing runs outside the registering thread's yield";
  EXPECT_EQ(callbacksQueuedCount(threadCurrent()), 1);

  zyrDeviceYield(0);
  EXPECT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.firstWord, 42);
  EXPECT_NE(seen.data.load(), &raised);
  EXPECT_EQ(seen.osThread, threadOsIdCurrent());
  // A second yield with nothing new raised shows that the delivered event has left the queue.
  zyrDeviceYield(0);
  EXPECT_EQ(seen.calls, 1) << "delivered once";
}

TEST_F(Registry, EventsOfOneThreadArriveInTheOrderTheyWereRaised) {
  // Static so that the lambda can use it without a capture; a capturing lambda would not convert
  // to a plain callback pointer. It outlives the test, hence the clear, which matters when tests
  // are repeated in one process.
  static std::vector<int32_t> order;
  order.clear();
  auto note = [](void* data, void*) -> int32_t {
    const int32_t value = *static_cast<int32_t*>(data);
    order.push_back(value);
    // One raised from inside a delivery queues behind the rest and still comes in this yield.
    if (value == 3) {
      // The value 3 is handled while 4 to 24 are still queued, so 100 lands behind 24. The local
      // may go out of scope at once because the queue holds a copy.
      int32_t late = 100;
      callbacksEnqueueEvent(ZYR_DEV_POINTER, 1, &late, sizeof late, nullptr, false, nullptr, nullptr);
    }
    return 0;
  };
  ASSERT_EQ(zyrPointerRegister(1, note, nullptr), 0);
  for (int32_t i = 0; i < 25; ++i)
    callbacksEnqueueEvent(ZYR_DEV_POINTER, 1, &i, sizeof i, nullptr, false, nullptr, nullptr);
  // One yield has to empty the queue, the late event included: 26 calls in all, 0 to 24 and then
  // 100.
  zyrDeviceYield(0);
  std::vector<int32_t> expected;
  for (int32_t i = 0; i < 25; ++i) expected.push_back(i);
  expected.push_back(100);
  EXPECT_EQ(order, expected);
}

// Runs on a thread made by threadCreate. A failed registration ends it with 1, which the test sees
// as the exit value, and the three-second limit turns a lost event into a failed count instead of
// a hang.
int32_t appThreadRegistersAndYields(void* user) {
  auto* seen = static_cast<Seen*>(user);
  if (callbacksRegister(ZYR_DEV_POINTER, 4, 0, record, seen, false) != 0) return 1;
  seen->ready = 1;
  const auto start = Clock::now();
  while (seen->calls == 0 && msSince(start) < 3000) zyrDeviceYield(2);
  return 0;
}

TEST_F(Registry, TwoRegisteredThreadsEachGetOneCopyInTheirOwnYields) {
  Seen mine, theirs;
  ASSERT_EQ(callbacksRegister(ZYR_DEV_POINTER, 4, 0, record, &mine, false), 0);
  const int32_t handle = threadCreate(appThreadRegistersAndYields, &theirs, nullptr, 0);
  ASSERT_NE(handle, 0);
  // Both waits of this test measure from this one start, so together they share the three seconds.
  const auto start = Clock::now();
  while (theirs.ready == 0 && msSince(start) < 3000) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(theirs.ready, 1);
  // Taken before the join, after which the handle is not used again.
  const uint32_t otherOs = threadFromHandle(handle)->osThreadId;

  std::thread ui([] {
    // This array is gone when the lambda returns, before the main thread yields, so delivery
    // depends on the queued copy.
    int32_t button[4] = {1, 1, 10, 20};
    callbacksEnqueueEvent(ZYR_DEV_POINTER, 0, button, sizeof button, nullptr, false, nullptr, nullptr);
  });
  ui.join();
  while (mine.calls == 0 && msSince(start) < 3000) zyrDeviceYield(2);
  int32_t exitValue = -1;
  ASSERT_EQ(threadJoin(threadFromHandle(handle), &exitValue), 0);
  EXPECT_EQ(exitValue, 0);
  EXPECT_EQ(mine.calls, 1);
  EXPECT_EQ(theirs.calls, 1);
  EXPECT_EQ(mine.osThread, threadOsIdCurrent());
  EXPECT_EQ(theirs.osThread, otherOs);
}

// One event reaches both callbacks and both registrations go with it. The second event is then not
// even queued, as the count of 0 shows.
TEST_F(Registry, AOneShotEventRemovesTheCallbacksItCalls) {
  Seen first, second;
  ASSERT_EQ(zyrAudioRegister(2, record, &first), 0);
  ASSERT_EQ(zyrAudioRegister(2, recordAgain, &second), 0);
  int32_t channel = 3;
  callbacksEnqueueEvent(ZYR_DEV_AUDIO, 2, &channel, sizeof channel, nullptr, true, nullptr, nullptr);
  zyrDeviceYield(0);
  EXPECT_EQ(first.calls, 1);
  EXPECT_EQ(second.calls, 1);
  EXPECT_EQ(callbacksIsRegistered(ZYR_DEV_AUDIO, 2, nullptr, nullptr), 0);
  callbacksEnqueueEvent(ZYR_DEV_AUDIO, 2, &channel, sizeof channel, nullptr, true, nullptr, nullptr);
  EXPECT_EQ(callbacksQueuedCount(threadCurrent()), 0) << "a second one reaches nobody";
  zyrDeviceYield(0);
  EXPECT_EQ(first.calls, 1);
}

struct Completion {
  // Plain fields are enough, unlike in Seen, because these events are raised and delivered on the
  // test thread. The result starts at -1, which no callback here returns, so an unset result
  // stands out.
  int calls = 0;
  int32_t result = -1;
  void* data = nullptr;
  uint32_t device = 0;
};

// Matches the completion signature of callbacksEnqueueEvent. Each call overwrites the last values,
// so the test reads them after each yield and uses calls to tell the events apart.
void complete(zyrDeviceId device, int32_t, void* data, void*, int32_t result, void* user) {
  auto* c = static_cast<Completion*>(user);
  ++c->calls;
  c->result = result;
  c->data = data;
  c->device = device;
}

TEST_F(Registry, InstancesFilterEventsAndTheCompletionSeesTheLastResult) {
  // Only the two addresses matter, as distinct instances; the values are never read.
  int socketA = 0, socketB = 0;
  Seen onA, onAny;
  // Different answers let the completion's result show whose return value was passed on: for
  // socketB only onAny runs and gives 9, for socketA onA gives 5 first and onAny then gives 9.
  onA.answer = 5;
  onAny.answer = 9;
  ASSERT_EQ(zyrEdkCallbacksRegisterSpecific(ZYR_DEV_SOCKET, 5, 1, recordInstance, &onA, 0, &socketA), 0);
  ASSERT_EQ(zyrEdkCallbacksRegister(ZYR_DEV_SOCKET, 5, 1, record, &onAny, 0), 0);
  EXPECT_EQ(zyrEdkCallbacksIsRegistered(ZYR_DEV_SOCKET, 1, &socketB), 1) << "the one without instance matches";

  Completion done;
  callbacksEnqueueEvent(ZYR_DEV_SOCKET, 1, nullptr, 0, &socketB, false, complete, &done);
  zyrDeviceYield(0);
  EXPECT_EQ(onA.calls, 0);
  EXPECT_EQ(onAny.calls, 1);
  EXPECT_EQ(done.calls, 1);
  EXPECT_EQ(done.result, 9);

  callbacksEnqueueEvent(ZYR_DEV_SOCKET, 1, nullptr, 0, &socketA, false, complete, &done);
  zyrDeviceYield(0);
  EXPECT_EQ(onA.calls, 1);
  EXPECT_EQ(onA.instance.load(), &socketA) << "an instance callback gets its instance first";
  EXPECT_EQ(onAny.calls, 2);
  EXPECT_EQ(done.calls, 2);
  EXPECT_EQ(done.result, 9) << "registration order: the later registration's answer is the last";
  EXPECT_EQ(done.device, ZYR_DEV_SOCKET);
}

// Raising an event inside the thread's own yield delivers it at once; raising one inside a callback
// queues it for later in the same yield, so callbacks never nest.
std::vector<std::string> g_steps;

// Payload 1 raises payload 2, which raises nothing, so the chain ends. Were the nested event
// delivered at once, "callback 2" would be noted before "raised 2".
int32_t stepCallback(void* data, void*) {
  g_steps.push_back("callback " + std::to_string(*static_cast<int32_t*>(data)));
  if (*static_cast<int32_t*>(data) == 1) {
    int32_t nested = 2;
    callbacksEnqueueEvent(ZYR_DEV_POINTER, 1, &nested, sizeof nested, nullptr, false, nullptr, nullptr);
    g_steps.push_back("raised 2");
  }
  return 0;
}

// A yield may call its service more than once, so this limits the test to one raised event and
// keeps the list of steps fixed.
bool g_raised;

void raisingService() {
  if (g_raised) return;
  g_raised = true;
  int32_t first = 1;
  callbacksEnqueueEvent(ZYR_DEV_POINTER, 1, &first, sizeof first, nullptr, false, nullptr, nullptr);
  g_steps.push_back("service done");
}

// "callback 1" before "service done" proves delivery from within the enqueue call, and "callback
// 2" after it proves that the nested event waited until the service had returned.
TEST_F(Registry, InsideItsOwnYieldAThreadGetsItsEventsAtOnceButNeverNested) {
  g_steps.clear();
  g_raised = false;
  ASSERT_EQ(zyrPointerRegister(1, stepCallback, nullptr), 0);
  deviceSetYieldService(DEVICE_SERVICE_SOCKETS, raisingService);
  zyrDeviceYield(20);
  // Taken out again so that later yields do not call raisingService.
  deviceSetYieldService(DEVICE_SERVICE_SOCKETS, nullptr);
  EXPECT_EQ(g_steps, (std::vector<std::string>{"callback 1", "raised 2", "service done", "callback 2"}));
}

TEST_F(Registry, NothingIsDispatchedWhileNoApplicationRuns) {
  Seen seen;
  ASSERT_EQ(zyrPointerRegister(0, record, &seen), 0);
  // Cleared only after the registration has succeeded, so the refusal comes from the flag and not
  // from a missing callback.
  g_appRunning = false;
  int32_t data[4] = {};
  EXPECT_EQ(callbacksEnqueueEvent(ZYR_DEV_POINTER, 0, data, sizeof data, nullptr, false, nullptr, nullptr), 1);
  g_appRunning = true;
  // Yielding with the flag set again shows that the refused event was dropped, not held back for
  // later.
  zyrDeviceYield(0);
  EXPECT_EQ(seen.calls, 0);
}

int32_t registerThenEnd(void* user) {
  auto* seen = static_cast<Seen*>(user);
  callbacksRegister(ZYR_DEV_VIDEO, 3, 2, record, seen, false);
  seen->ready = 1;
  // Waits until an event is queued for it, then ends without yielding.
  const auto start = Clock::now();
  // Polls its own queue without yielding, so the event is still undelivered when the thread ends.
  // That is the state the test needs.
  while (callbacksQueuedCount(threadCurrent()) == 0 && msSince(start) < 3000)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return 0;
}

TEST_F(Registry, AThreadThatLeavesTakesItsRegistrationsAndEventsButNotTheLoadersOwn) {
  Seen theirs, internal;
  // Registered by the test thread on id 1, while the other thread takes id 2, so the checks after
  // the join can tell the two apart.
  ASSERT_EQ(callbacksRegisterInternal(ZYR_DEV_VIDEO, 3, 1, record, &internal, false), 0);
  const int32_t handle = threadCreate(registerThenEnd, &theirs, nullptr, 0);
  ASSERT_NE(handle, 0);
  const auto start = Clock::now();
  while (theirs.ready == 0 && msSince(start) < 3000) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  callbacksEnqueueEvent(ZYR_DEV_VIDEO, 2, nullptr, 0, nullptr, false, nullptr, nullptr);
  ASSERT_EQ(threadJoin(threadFromHandle(handle), nullptr), 0);
  EXPECT_EQ(theirs.calls, 0);
  EXPECT_EQ(callbacksIsRegistered(ZYR_DEV_VIDEO, 2, nullptr, nullptr), 0);
  EXPECT_EQ(callbacksQueuedCount(nullptr), 0);
  EXPECT_EQ(callbacksIsRegistered(ZYR_DEV_VIDEO, 1, nullptr, nullptr), 1);
  // The internal registration is called directly, on whichever thread processes the event.
  zyrCallbackEvent event;
  callbackEventInit(&event, ZYR_DEV_VIDEO, 1);
  std::thread ui([&] {
    int32_t result = -1;
    EXPECT_EQ(callbacksProcessEvent(&event, &result), 0);
  });
  ui.join();
  EXPECT_EQ(internal.calls, 1);
}

// Covers an application registration, an internal one and a queued event, all of which must be
// gone after a single call.
TEST_F(Registry, TheLoaderStopFreesEveryRegistration) {
  Seen seen;
  ASSERT_EQ(zyrPointerRegister(0, record, &seen), 0);
  ASSERT_EQ(callbacksRegisterInternal(ZYR_DEV_SOUND, 4, 0, record, &seen, false), 0);
  callbacksEnqueueEvent(ZYR_DEV_POINTER, 0, nullptr, 0, nullptr, false, nullptr, nullptr);
  callbacksFreeAll();
  EXPECT_EQ(callbacksIsRegistered(ZYR_DEV_POINTER, 0, nullptr, nullptr), 0);
  EXPECT_EQ(callbacksIsRegistered(ZYR_DEV_SOUND, 0, nullptr, nullptr), 0);
  EXPECT_EQ(callbacksQueuedCount(threadCurrent()), 0);
}

// ---- calling application code ----------------------------------------------------------------------

struct InsideCall {
  // Both fields start at the opposite of what the test expects, so the checks fail if sixWords is
  // never reached.
  bool lockHeld = true;
  int32_t inYield = -1;
};
InsideCall g_inside;

// The caller passes five words, so the sixth must arrive as 0 for the sum to be 1+2+3+4+5 = 15.
// The added 2 to the power 40 would be lost if the result went through 32 bits.
int64_t sixWords(intptr_t a, intptr_t b, intptr_t c, intptr_t d, intptr_t e, intptr_t f) {
  g_inside.lockHeld = loaderLockHeldByCurrentThread();
  g_inside.inYield = threadRecordCurrent()->inYield;
  return a + b + c + d + e + f + (int64_t{1} << 40);
}

TEST_F(Registry, ApplicationCodeRunsWithTheLoaderLockReleasedAndOutsideTheYield) {
  // Taken twice because the lock nests; the call has to release every level, not just one, before
  // the application function runs.
  loaderLockAcquire();
  loaderLockAcquire();
  record_->inYield = 1;
  // Any recognisable address would do; it only has to be found unchanged after the call.
  const void* running = reinterpret_cast<const void*>(&zyrDeviceYield);
  record_->currentFunction = running;
  const int64_t result = callAppFunction(reinterpret_cast<const void*>(&sixWords), 1, 2, 3, 4, 5);
  EXPECT_EQ(result, 15 + (int64_t{1} << 40));
  EXPECT_FALSE(g_inside.lockHeld);
  EXPECT_EQ(g_inside.inYield, 0);
  EXPECT_TRUE(loaderLockHeldByCurrentThread());
  EXPECT_EQ(record_->inYield, 1);
  EXPECT_EQ(record_->currentFunction, running);
  loaderLockReleaseAll();
  EXPECT_FALSE(loaderLockHeldByCurrentThread()) << "both levels came back";
  // These fields were set by hand, outside a real yield, so they are put back before TearDown
  // stops the subsystems on this thread.
  record_->inYield = 0;
  record_->currentFunction = nullptr;
}

// ---- many threads at once -------------------------------------------------------------------------------

constexpr uint32_t kStressDevice = 0x7E57CA11;  // an extension's id
// Passed as the number of ids, while the ids themselves are drawn as a remainder of it and so run
// from 0 to 3.
constexpr int32_t kStressIds = 4;
constexpr uint32_t kMagic = 0xC0FFEE11;

struct StressThread {
  // Lets the callback notice a user pointer that does not lead to a live StressThread.
  uint32_t magic = kMagic;
  uint32_t seed = 0;
  std::atomic<int> delivered{0};
  std::atomic<int> bad{0};
  // Points to the flag in the test body, which every thread must have stopped using before the
  // test returns; the joins see to that.
  std::atomic<bool>* stop = nullptr;
};

struct StressPayload {
  uint32_t magic;
  int32_t id;
  // Holds the id xor kMagic, so id 2 gives 0xC0FFEE13. A payload mixed from two events with
  // different ids fails the comparison.
  uint32_t check;
};

// Counts a mismatch instead of asserting, and the test checks the totals after the joins. The null
// test comes before the first read through p.
int32_t stressCallback(void* data, void* user) {
  auto* t = static_cast<StressThread*>(user);
  const auto* p = static_cast<const StressPayload*>(data);
  if (t->magic != kMagic || !p || p->magic != kMagic || p->check != (static_cast<uint32_t>(p->id) ^ kMagic)) ++t->bad;
  else ++t->delivered;
  return 0;
}

int32_t stressThread(void* user) {
  auto* t = static_cast<StressThread*>(user);
  std::mt19937 random(t->seed);
  while (!t->stop->load()) {
    const int32_t id = static_cast<int32_t>(random() % kStressIds);
    // The result is ignored on purpose: the same function may still be registered on this id from
    // an earlier round, and that is refused as a duplicate.
    zyrEdkCallbacksRegister(kStressDevice, kStressIds, id, stressCallback, t, 0);
    const int32_t other = static_cast<int32_t>(random() % kStressIds);
    StressPayload payload{kMagic, other, static_cast<uint32_t>(other) ^ kMagic};
    // About one event in three is one-shot, so registrations also disappear through delivery while
    // other threads add and remove theirs.
    zyrEdkCallbacksEnqueue(kStressDevice, other, &payload, sizeof payload, nullptr, random() % 3 == 0, nullptr, nullptr);
    zyrDeviceYield(random() % 4 == 0 ? 1 : 0);
    if (random() % 2) zyrEdkCallbacksUnRegister(kStressDevice, kStressIds, id, stressCallback, nullptr);
    if (random() % 16 == 0) zyrEdkCallbacksUnRegisterDevice(kStressDevice, nullptr);
  }
  // Clears what the last round left behind, since a round may end without unregistering.
  zyrEdkCallbacksUnRegisterDevice(kStressDevice, nullptr);
  return 0;
}

TEST_F(Registry, FourThreadsRegisteringRaisingAndUnregisteringAtOnceStayConsistent) {
  std::atomic<bool> stop{false};
  StressThread threads[4];
  int32_t handles[4];
  for (int i = 0; i < 4; ++i) {
    // Fixed seeds, 1234 to 1237, give each thread the same choices on every run; only the
    // interleaving varies.
    threads[i].seed = 1234u + static_cast<uint32_t>(i);
    threads[i].stop = &stop;
    handles[i] = threadCreate(stressThread, &threads[i], nullptr, 0);
    ASSERT_NE(handles[i], 0);
  }
  // And a thread of the loader's own raising events all the while, as the UI thread does.
  std::atomic<int> raised{0};
  std::thread ui([&] {
    std::mt19937 random(99);
    // Bounded: a raiser far outrunning four starved receivers (a loaded machine) only measures how
    // long the backlog takes to drain, not whether the registry stays consistent.
    while (!stop.load() && raised.load() < 50000) {
      const int32_t id = static_cast<int32_t>(random() % kStressIds);
      StressPayload payload{kMagic, id, static_cast<uint32_t>(id) ^ kMagic};
      callbacksEnqueueEvent(kStressDevice, id, &payload, sizeof payload, nullptr, false, nullptr, nullptr);
      ++raised;
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  // Must come before the joins, because the stress threads leave their loop only when they see
  // this flag.
  stop.store(true);
  ui.join();
  int delivered = 0;
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(threadJoin(threadFromHandle(handles[i]), nullptr), 0);
    EXPECT_EQ(threads[i].bad, 0) << "thread " << i;
    delivered += threads[i].delivered;
  }
  EXPECT_GT(raised, 0);
  // A low floor against a run that passes only because nothing was delivered. The total need not
  // match the number raised: an event may find no registration, or reach several threads.
  EXPECT_GT(delivered, 100);
  // All four threads have cleared their registrations and ended, so anything still registered or
  // queued here is a leak.
  for (int32_t id = 0; id < kStressIds; ++id) EXPECT_EQ(callbacksIsRegistered(kStressDevice, id, nullptr, nullptr), 0);
  EXPECT_EQ(callbacksQueuedCount(nullptr), 0);
}

}  // namespace
