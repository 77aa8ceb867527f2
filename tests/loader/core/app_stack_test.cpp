// The application's stacks: the per-thread coroutines, the application run on its own guarded
// stack, calls moved onto the loader's stack and back, the early leave, and the same seen from a
// real module that the loader runs.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app_stack.h"
#include "config.h"
#include "device.h"
#include "entries.h"
#include "fixtures/common/stack_probe.h"
#include "loader.h"
#include "report.h"
#include "subsystems.h"
#include "support/temp_folder.h"
#include "table.h"

namespace {

// The range is half-open: the base byte is inside and base + size is outside. Addresses are
// compared as integers because comparing pointers into unrelated objects has no defined order.
bool inBlock(const void* p, StackBlock block) {
  const uintptr_t a = reinterpret_cast<uintptr_t>(p);
  return a >= block.base && a < block.base + block.size;
}

// Here limit is the lowest address of the stack and top lies one past the highest, so the same
// half-open test applies without a size.
bool inBounds(const void* p, StackBounds bounds) {
  const uintptr_t a = reinterpret_cast<uintptr_t>(p);
  return a >= bounds.limit && a < bounds.top;
}

// The report hook is a plain function pointer with no user data, so the captured text has to be
// global. Both fixtures that install the hook clear this first, so that a count of reports belongs
// to one test.
std::vector<std::string> g_reports;
void captureReport(const char* text) { g_reports.emplace_back(text); }

// Permissions of the mapping that holds an address, from /proc/self/maps ("rw-p", "---p", ...).
std::string mappingPermissions(uintptr_t address) {
  // Read afresh on each call, because creating or releasing a stack changes the mappings.
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    std::istringstream in(line);
    std::string range, permissions;
    in >> range >> permissions;
    // A line starts with two hexadecimal addresses joined by a dash and without a 0x prefix, hence
    // the explicit base 16. The second address is the first one past the mapping.
    const size_t dash = range.find('-');
    const uintptr_t from = std::stoull(range.substr(0, dash), nullptr, 16);
    const uintptr_t to = std::stoull(range.substr(dash + 1), nullptr, 16);
    if (address >= from && address < to) return permissions;
  }
  // No mapping holds the address. The empty answer matches neither "---p" nor "rw-p", so a guard
  // page that is merely unmapped fails the tests as well.
  return "";
}

// ---- the coroutine package ------------------------------------------------------------------------

class Coroutines : public ::testing::Test {
 protected:
  // The tests share one thread and slots are counted per thread, so the thread is detached after
  // each test.
  void TearDown() override { coroutineThreadDetach(); }
};

// Both sides of a switch append here, which turns the order of execution into something a test can
// compare. It outlives a test, so each user clears it first.
std::vector<std::string> g_log;

// The frame address shows which stack the function really ran on. The 42 is there to be recognised
// as the result of coroutineWait.
int32_t recordFrame(void* out) {
  *static_cast<const void**>(out) = __builtin_frame_address(0);
  return 42;
}

// The question has to be asked from inside the coroutine, since the answer depends on the stack
// that is running.
int32_t recordBounds(void* out) {
  *static_cast<StackBounds*>(out) = stackBoundsCurrent();
  return 0;
}

TEST_F(Coroutines, ACoroutineRunsOnItsOwnStackAndHandsBackItsResult) {
  const void* frame = nullptr;
  Coroutine* c = coroutineCreate(recordFrame, 65536, &frame, nullptr);
  ASSERT_NE(c, nullptr);
  // The block is read before the wait because the wait releases the coroutine, after which c no
  // longer names a live slot.
  const StackBlock block = coroutineStack(c);
  EXPECT_EQ(block.size, 65536u);
  EXPECT_EQ(coroutineWait(c), 42);
  EXPECT_TRUE(inBlock(frame, block));
  EXPECT_FALSE(inBlock(frame, threadOwnStack()));
  EXPECT_EQ(coroutineCurrent(), coroutineMain());

  // What a crash report asks inside a coroutine is that coroutine's stack.
  StackBounds seen{};
  Coroutine* d = coroutineCreate(recordBounds, 16384, &seen, nullptr);
  ASSERT_NE(d, nullptr);
  const StackBlock dBlock = coroutineStack(d);
  coroutineWait(d);
  EXPECT_EQ(seen.limit, dBlock.base);
  EXPECT_EQ(seen.top, dBlock.base + dBlock.size);
}

// The loop counter lives in this coroutine's frame, so a log that counts 0, 1, 2 across the
// switches shows that the frame survived them. The return is reached only when the coroutine is
// resumed for the fourth time.
int32_t pingPong(void*) {
  for (int i = 0; i < 3; ++i) {
    g_log.push_back("coroutine " + std::to_string(i));
    coroutineSwitch(coroutineMain());
  }
  return 7;
}

TEST_F(Coroutines, SwitchesGoBackAndForthKeepingEachSidesFrames) {
  g_log.clear();
  Coroutine* c = coroutineCreate(pingPong, 65536, nullptr, nullptr);
  ASSERT_NE(c, nullptr);
  // Three switches leave the coroutine suspended inside its third switch back. The wait below is
  // the fourth resume: the loop ends and 7 comes back.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(coroutineSwitch(c));
    g_log.push_back("main " + std::to_string(i));
  }
  EXPECT_EQ(coroutineWait(c), 7);
  // "coroutine 0" directly before "main 0" also shows that creation does not start the function;
  // otherwise two coroutine entries would precede the first one from main.
  EXPECT_EQ(g_log, (std::vector<std::string>{"coroutine 0", "main 0", "coroutine 1", "main 1",
                                             "coroutine 2", "main 2"}));
}

// For tests that need a slot taken and do not care what runs in it.
int32_t idle(void*) { return 0; }

TEST_F(Coroutines, AThreadHasItsOwnStackAndTwoMoreAndAFourthIsRefused) {
  Coroutine* a = coroutineCreate(idle, 16384, nullptr, nullptr);
  Coroutine* b = coroutineCreate(idle, 16384, nullptr, nullptr);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  ASSERT_NE(coroutineMain(), nullptr);
  // The main coroutine, a and b fill the thread's three slots, so this request gets null.
  EXPECT_EQ(coroutineCreate(idle, 16384, nullptr, nullptr), nullptr);
  // Waiting for a finished coroutine gives its slot back, which is what lets the next creation
  // succeed.
  coroutineWait(a);
  Coroutine* c = coroutineCreate(idle, 16384, nullptr, nullptr);
  EXPECT_NE(c, nullptr);
  coroutineWait(b);
  coroutineWait(c);
}

// Null stands for the running coroutine. The two lines after the call are traps: if the finish
// returned, the log would gain an entry and the result would be 1 instead of 9.
int32_t finishEarly(void*) {
  coroutineFinish(nullptr, 9);
  g_log.push_back("after finish");
  return 1;
}

TEST_F(Coroutines, FinishEndsTheCoroutineWithItsValueAtOnce) {
  g_log.clear();
  Coroutine* c = coroutineCreate(finishEarly, 65536, nullptr, nullptr);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(coroutineWait(c), 9);
  EXPECT_TRUE(g_log.empty());
}

TEST_F(Coroutines, SwitchesToWhatIsNoLiveSlotOfThisThreadDoNothing) {
  // The address of a plain local is not null and not a slot either, so a refusal cannot rest on a
  // null check alone.
  int notACoroutine = 0;
  EXPECT_FALSE(coroutineSwitch(nullptr));
  EXPECT_FALSE(coroutineSwitch(reinterpret_cast<Coroutine*>(&notACoroutine)));
  Coroutine* c = coroutineCreate(idle, 16384, nullptr, nullptr);
  ASSERT_NE(c, nullptr);
  EXPECT_FALSE(coroutineSwitch(coroutineMain()));  // already running
  coroutineFinish(nullptr, 1);                     // the main coroutine cannot finish
  EXPECT_EQ(coroutineCurrent(), coroutineMain());
  coroutineWait(c);
  EXPECT_FALSE(coroutineSwitch(c));  // released

  // Finished but not yet waited for: the slot is still taken, and it is never resumed.
  g_log.clear();
  Coroutine* done = coroutineCreate(finishEarly, 16384, nullptr, nullptr);
  ASSERT_NE(done, nullptr);
  // This switch succeeds: the coroutine runs, finishes inside it and control returns here. The
  // next switch to it must be refused, because there is nothing left to resume.
  ASSERT_TRUE(coroutineSwitch(done));
  EXPECT_FALSE(coroutineSwitch(done));
  EXPECT_TRUE(g_log.empty());
  // The wait hands over the value kept since the finish, without running the coroutine again, and
  // only then frees the slot.
  EXPECT_EQ(coroutineWait(done), 9);
}

TEST_F(Coroutines, EveryStackHasANoAccessPageBelowItAndIsNotExecutable) {
  // 40000 is not a multiple of the 4096-byte page: nine pages hold 36864 bytes, so ten are needed,
  // 40960.
  Coroutine* c = coroutineCreate(idle, 40000, nullptr, nullptr);
  ASSERT_NE(c, nullptr);
  const StackBlock block = coroutineStack(c);
  EXPECT_EQ(block.size, 40960u);
  // Stacks grow downwards, so an overflow first touches the byte just below base. The other two
  // probes are the lowest and the highest usable byte; "rw-p" has no x, so neither can be
  // executed.
  EXPECT_EQ(mappingPermissions(block.base - 1), "---p");
  EXPECT_EQ(mappingPermissions(block.base), "rw-p");
  EXPECT_EQ(mappingPermissions(block.base + block.size - 1), "rw-p");
  coroutineWait(c);
}

TEST_F(Coroutines, AGivenStackIsUsedAsItIsAndATooSmallOneIsRefused) {
  // The caller keeps ownership of a stack it hands in. The memory must outlive the coroutine,
  // which holds here because the wait comes before the end of the scope.
  std::unique_ptr<char[]> memory(new char[16384]);
  const void* frame = nullptr;
  // The stated size is what is judged: 100 bytes are refused although the memory behind the
  // pointer holds 16384.
  EXPECT_EQ(coroutineCreate(recordFrame, 100, &frame, memory.get()), nullptr);
  Coroutine* c = coroutineCreate(recordFrame, 16384, &frame, memory.get());
  ASSERT_NE(c, nullptr);
  const StackBlock block = coroutineStack(c);
  // The base is the given pointer itself, so no part of the caller's memory is set aside or
  // rounded away.
  EXPECT_EQ(block.base, reinterpret_cast<uintptr_t>(memory.get()));
  EXPECT_EQ(coroutineWait(c), 42);
  EXPECT_TRUE(inBlock(frame, block));
}

// ---- running an application in-process ---------------------------------------------------------

class AppStack : public ::testing::Test {
 protected:
  // The hook goes in before the subsystems start, so that a report made while they start is
  // captured too.
  void SetUp() override {
    g_reports.clear();
    loaderSetReportHook(captureReport);
    subsystemsStart(SUBSYS_CONFIG);
  }
  // The mask has every bit set and so stops whatever a test started. The hook is removed last, to
  // catch reports made during the stop.
  void TearDown() override {
    subsystemsStop(0xFFFFFFFFu);
    coroutineThreadDetach();
    loaderSetReportHook(nullptr);
  }
  // "(none)" separates a setting that cannot be found from one that is present with an empty
  // value.
  static std::string setting(const char* key) {
    char value[CONFIG_VALUE_MAX] = "";
    return configFind("ZYR", key, value) == 0 ? value : "(none)";
  }
};

// What the code under test saw from the inside, checked once the run is over. The frames are kept
// only as addresses to compare; they are dead by then and must not be dereferenced.
struct Observed {
  const void* appFrame;
  int appState;
  const void* loaderFrame;
  int loaderState;
  StackBounds loaderBounds;
  const void* backFrame;
  int backState;
  const void* nestedFrame;
  const void* glFrame;
  StackBounds glBounds;
  const void* innerGlFrame;
};
// Global because the callbacks are captureless lambdas turned into function pointers. Tests reset
// it before a run so that old addresses cannot satisfy a check.
Observed g_seen;

// Crosses from the application to the loader, back to the application and to the loader once more,
// each step nested in the one before. All outer frames are therefore still live while an inner one
// is recorded, which makes their addresses comparable.
const char* appCrossingStacks(zyrFunctionTable*) {
  g_seen.appFrame = __builtin_frame_address(0);
  g_seen.appState = stackSwitchState();
  callOnLoaderStack(
      [](void*) {
        g_seen.loaderFrame = __builtin_frame_address(0);
        g_seen.loaderState = stackSwitchState();
        g_seen.loaderBounds = stackBoundsCurrent();
        callOnAppStack(
            [](void*) {
              g_seen.backFrame = __builtin_frame_address(0);
              g_seen.backState = stackSwitchState();
              callOnLoaderStack([](void*) { g_seen.nestedFrame = __builtin_frame_address(0); },
                                nullptr);
            },
            nullptr);
      },
      nullptr);
  return nullptr;
}

TEST_F(AppStack, TheApplicationRunsOnItsStackAndLoaderCallsOnTheLoadersAndBackNested) {
  g_seen = {};
  ASSERT_EQ(appStackRun(appCrossingStacks, 65536), 0);
  const StackBlock app = appStackLastBlock();
  // The test itself runs on the thread's own stack, and that is where loader code has to land.
  const StackBlock own = threadOwnStack();
  EXPECT_EQ(app.size, 65536u);
  EXPECT_TRUE(inBlock(g_seen.appFrame, app));
  EXPECT_EQ(g_seen.appState, 0);

  EXPECT_TRUE(inBlock(g_seen.loaderFrame, own));
  EXPECT_FALSE(inBlock(g_seen.loaderFrame, app));
  EXPECT_EQ(g_seen.loaderState, 1);
  EXPECT_TRUE(inBounds(g_seen.loaderFrame, g_seen.loaderBounds));

  // Application code called from the loader runs below the application's suspended frames, and
  // the loader code it calls again below the loader's.
  EXPECT_TRUE(inBlock(g_seen.backFrame, app));
  // A lower address means the call was pushed below the suspended frames. Starting again at the
  // top of the stack would also land in the block, but would overwrite frames that are still
  // needed.
  EXPECT_LT(g_seen.backFrame, g_seen.appFrame);
  EXPECT_EQ(g_seen.backState, 0);
  EXPECT_TRUE(inBlock(g_seen.nestedFrame, own));
  EXPECT_LT(g_seen.nestedFrame, g_seen.loaderFrame);

  // Back on the loader's side the state reads 1, as it did inside callOnLoaderStack; application
  // code saw 0.
  EXPECT_EQ(stackSwitchState(), 1);
  EXPECT_EQ(setting("SysStackSwitch"), "1");
  EXPECT_TRUE(g_reports.empty());
}

zyrFunctionTable g_table;
int32_t g_answer;

// The call goes through g_table and not through the parameter, because g_table is the one the test
// has wrapped.
const char* appCallingThroughTheTable(zyrFunctionTable*) {
  auto getInt = reinterpret_cast<int32_t (*)(int32_t)>(g_table.functions[tableIndexOf("zyrDeviceGetInt")]);
  g_answer = getInt(5);
  return nullptr;
}

TEST_F(AppStack, AWrappedSystemLayerCallRunsItsTargetOnTheLoadersStack) {
  tableWrap(&g_table);
  // Without thunks the call would still give the right answer and say nothing about stacks, so the
  // test stops here in that case.
  ASSERT_TRUE(thunksInUse());
  // A value that shows if the application did not store its answer.
  g_answer = -99;
  ASSERT_EQ(appStackRun(appCallingThroughTheTable, 32768), 0);
  EXPECT_EQ(g_answer, deviceState());
  // The stack pointer noted during the last switched call, which shows where the target ran
  // without help from the target.
  const void* sp = stackSwitchLastCallSp();
  EXPECT_TRUE(inBlock(sp, threadOwnStack()));
  EXPECT_FALSE(inBlock(sp, appStackLastBlock()));
  tableFree(&g_table);
}

const char* appWithSwitchingOff(zyrFunctionTable*) {
  g_seen.appFrame = __builtin_frame_address(0);
  g_seen.appState = stackSwitchState();
  callOnLoaderStack([](void*) { g_seen.loaderFrame = __builtin_frame_address(0); }, nullptr);
  callOnGlStack(
      [](void*) {
        g_seen.glFrame = __builtin_frame_address(0);
        g_seen.glBounds = stackBoundsCurrent();
        // Made while the outer call still occupies the GL stack, to provoke the second-user case.
        callOnGlStack([](void*) { g_seen.innerGlFrame = __builtin_frame_address(0); }, nullptr);
        g_seen.glBounds = stackBoundsCurrent();  // after the inner call: this frame stays live
      },
      nullptr);
  return nullptr;
}

TEST_F(AppStack, WithSwitchingOffLoaderCodeStaysAndGlCallsMoveToTheirOwnTwoMegabytes) {
  // Set before the run, because the choice has to be in place when the application starts.
  configSet("ZYR", "SysStackSwitch", "0", true);
  g_seen = {};
  ASSERT_EQ(appStackRun(appWithSwitchingOff, 65536), 0);
  EXPECT_EQ(setting("SysStackSwitch"), "0");
  const StackBlock app = appStackLastBlock();
  EXPECT_TRUE(inBlock(g_seen.appFrame, app));
  // With switching off the application sees the same state as loader code, so callOnLoaderStack
  // has nothing to move and runs in place.
  EXPECT_EQ(g_seen.appState, 1);
  EXPECT_TRUE(inBlock(g_seen.loaderFrame, app));

  EXPECT_EQ(g_seen.glBounds.top - g_seen.glBounds.limit, 2u * 1024 * 1024);
  EXPECT_TRUE(inBounds(g_seen.glFrame, g_seen.glBounds));
  EXPECT_FALSE(inBlock(g_seen.glFrame, app));
  EXPECT_FALSE(inBlock(g_seen.glFrame, threadOwnStack()));
  // A second user while the stack is taken is reported and stays where it is.
  ASSERT_EQ(g_reports.size(), 1u);
  EXPECT_EQ(g_reports[0], "egl cdecl->stdcall wrapping has gone wrong - multithreaded calls to egl?");
  EXPECT_TRUE(inBounds(g_seen.innerGlFrame, g_seen.glBounds));
  // The nested call went on as an ordinary call, below the outer frame on the same stack.
  EXPECT_LT(g_seen.innerGlFrame, g_seen.glFrame);
}

TEST_F(AppStack, WithSwitchingOnGlCallsRunInPlace) {
  g_seen = {};
  ASSERT_EQ(appStackRun(
                [](zyrFunctionTable*) -> const char* {
                  callOnGlStack([](void*) { g_seen.glFrame = __builtin_frame_address(0); }, nullptr);
                  return nullptr;
                },
                65536),
            0);
  EXPECT_TRUE(inBlock(g_seen.glFrame, appStackLastBlock()));
}

const char* appMarkedAsWorker(zyrFunctionTable*) {
  int mark = 0;
  // The record is the address of a local, so it has to be cleared before this function returns.
  // While it is set the state is 2; afterwards it is 0 again.
  stackSwitchSetThreadRecord(&mark);
  g_seen.appState = stackSwitchState();
  callOnLoaderStack([](void*) { g_seen.loaderFrame = __builtin_frame_address(0); }, nullptr);
  stackSwitchSetThreadRecord(nullptr);
  g_seen.backState = stackSwitchState();
  return nullptr;
}

TEST_F(AppStack, ALoaderWorkerMarkMakesCallsDirect) {
  g_seen = {};
  ASSERT_EQ(appStackRun(appMarkedAsWorker, 65536), 0);
  EXPECT_EQ(g_seen.appState, 2);
  EXPECT_TRUE(inBlock(g_seen.loaderFrame, appStackLastBlock()));
  EXPECT_EQ(g_seen.backState, 0);
}

bool g_ran;

TEST_F(AppStack, WithoutAFreeCoroutineSlotNothingRunsAndTheFailureIsReported) {
  // Together with the main coroutine these two use up the thread's slots, so the run cannot get
  // one for the application.
  Coroutine* a = coroutineCreate(idle, 16384, nullptr, nullptr);
  Coroutine* b = coroutineCreate(idle, 16384, nullptr, nullptr);
  ASSERT_NE(b, nullptr);
  g_ran = false;
  EXPECT_EQ(appStackRun(
                [](zyrFunctionTable*) -> const char* {
                  g_ran = true;
                  return nullptr;
                },
                65536),
            1);
  EXPECT_FALSE(g_ran);
  ASSERT_EQ(g_reports.size(), 1u);
  EXPECT_EQ(g_reports[0], "Couldn't make an application stack of 65536 bytes");
  coroutineWait(a);
  coroutineWait(b);
}

// ---- leaving the application early ---------------------------------------------------------------

int g_depthReached;
// Set at both places that execution could reach if the exit returned: behind the call at the
// deepest level and behind the whole descent.
bool g_cameBack;
// A pointer, so that the same recursion serves the direct exit and the one behind the wrapped
// table.
void (*g_exit)(int32_t);

// Reading the volatile local after the inner call, together with noinline, gives 1000 real frames
// that the exit has to abandon in one step.
__attribute__((noinline)) int descend(int level) {
  volatile int here = level;
  if (level == 1000) {
    g_depthReached = level;
    g_exit(5);
    g_cameBack = true;
    return here;
  }
  return descend(level + 1) + here;  // not a tail call: every level keeps its frame
}

const char* appLeavingDeep(zyrFunctionTable*) {
  descend(1);
  g_cameBack = true;
  return nullptr;
}

// False calls the exit straight from the application's stack; true goes through the wrapped table,
// whose calls move to the loader's stack first.
class LeaveApp : public AppStack, public ::testing::WithParamInterface<bool> {};

TEST_P(LeaveApp, ExitAtDepth1000ReturnsToTheCallerWithTheExitCode) {
  const bool throughTable = GetParam();
  if (throughTable) {
    tableWrap(&g_table);
    g_exit = reinterpret_cast<void (*)(int32_t)>(g_table.functions[tableIndexOf("zyrDeviceExit")]);
  } else {
    g_exit = zyrDeviceExit;
  }
  appResults().exitCode = 0;
  g_depthReached = 0;
  g_cameBack = false;
  // 1 << 20 is 1048576 bytes, a little over 1000 for each of the 1000 levels. The run returns 0
  // even after an early leave; the application's own code is found in appResults.
  ASSERT_EQ(appStackRun(appLeavingDeep, 1 << 20), 0);
  EXPECT_EQ(g_depthReached, 1000);
  EXPECT_FALSE(g_cameBack);
  EXPECT_EQ(appResults().exitCode, 5);
  EXPECT_EQ(coroutineCurrent(), coroutineMain());
  EXPECT_EQ(stackSwitchState(), 1);

  // Nothing is left behind: the next run and two more coroutines find their slots.
  g_ran = false;
  ASSERT_EQ(appStackRun(
                [](zyrFunctionTable*) -> const char* {
                  g_ran = true;
                  return nullptr;
                },
                65536),
            0);
  EXPECT_TRUE(g_ran);
  Coroutine* a = coroutineCreate(idle, 16384, nullptr, nullptr);
  Coroutine* b = coroutineCreate(idle, 16384, nullptr, nullptr);
  EXPECT_NE(b, nullptr);
  coroutineWait(a);
  coroutineWait(b);
  // The table can be freed only now, since g_exit pointed into it during the run.
  if (throughTable) tableFree(&g_table);
}

INSTANTIATE_TEST_SUITE_P(Paths, LeaveApp, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "ThroughTheTable" : "Direct"; });

TEST_F(AppStack, LeavingOutsideAnApplicationOnlyKeepsTheExitCode) {
  appResults().exitCode = 0;
  // With no application to leave, both calls simply return to the test, and the exit code is still
  // stored.
  leaveApp();
  zyrDeviceExit(3);
  EXPECT_EQ(appResults().exitCode, 3);
}

// ---- a module run by the loader -----------------------------------------------------------------

char g_hookSetting[CONFIG_VALUE_MAX];
int g_hookState;

// Runs while the module is active, because the setting and the state are of interest only then.
// The buffer is emptied first so that a failed lookup does not show the value of an earlier run.
void readDuringRun() {
  g_hookSetting[0] = 0;
  configFind("ZYR", "SysStackSwitch", g_hookSetting);
  g_hookState = stackSwitchState();
}

class ModuleStack : public ::testing::Test {
 protected:
  void SetUp() override {
    g_reports.clear();
    loaderSetReportHook(captureReport);
    data_.write("zyr.qcf", "[ZYR]\n");
    data_.copyIn(std::string(VARNOK_FIXTURE_DIR) + "/app_stack_probe.z86", "probe.z86");
    // Opened here first, so the module the loader opens is this one and its findings outlive
    // the run.
    library_ = dlopen(data_.file("probe.z86").c_str(), RTLD_NOW | RTLD_LOCAL);
    // A failed assertion ends SetUp here but TearDown still runs, which is why it checks library_
    // before closing it.
    ASSERT_NE(library_, nullptr) << dlerror();
    probe_ = static_cast<StackProbe*>(dlsym(library_, STACK_PROBE_SYMBOL));
    ASSERT_NE(probe_, nullptr);
    *probe_ = {};
    // Set after the probe has been cleared, which would otherwise wipe the hook.
    probe_->hook = readDuringRun;
  }
  void TearDown() override {
    if (library_) dlclose(library_);
    loaderSetReportHook(nullptr);
  }
  // The arguments are non-const char pointers, so the program name and the folder are writable
  // local copies that live until loaderMain returns.
  int run() {
    std::string folder = data_.path();
    char program[] = "zyr_release";
    char* argv[] = {program, folder.data(), nullptr};
    return loaderMain(2, argv);
  }

  testsupport::TempFolder data_;
  void* library_ = nullptr;
  StackProbe* probe_ = nullptr;
};

TEST_F(ModuleStack, ByDefaultTheModuleRunsOn32KBAndItsTableCallsOnTheLoadersStack) {
  EXPECT_EQ(run(), 0);
  const StackBlock app = appStackLastBlock();
  // No size is configured here, so this is the default: 32 KB, 32768 bytes.
  EXPECT_EQ(app.size, 32768u);
  EXPECT_TRUE(inBlock(probe_->frame, app));
  EXPECT_STREQ(g_hookSetting, "1");
  EXPECT_EQ(g_hookState, 0);
  EXPECT_EQ(probe_->deviceState, DEVICE_RUNNING);
  const void* sp = stackSwitchLastCallSp();
  EXPECT_TRUE(inBlock(sp, threadOwnStack()));
  EXPECT_FALSE(inBlock(sp, app));
  EXPECT_TRUE(g_reports.empty());
}

TEST_F(ModuleStack, TheStackSizeSettingIsRoundedUpToWholePages) {
  data_.write("app.qcf", "[ZYR]\nSysStackSize=40000\n");
  EXPECT_EQ(run(), 0);
  // The same rounding as for a coroutine's stack: 40000 bytes need ten pages of 4096.
  EXPECT_EQ(appStackLastBlock().size, 40960u);
  EXPECT_TRUE(inBlock(probe_->frame, appStackLastBlock()));
}

TEST_F(ModuleStack, SwitchingOffIsWrittenBackAndTheModuleStillRuns) {
  data_.write("app.qcf", "[ZYR]\nSysStackSwitch=0\n");
  EXPECT_EQ(run(), 0);
  EXPECT_STREQ(g_hookSetting, "0");
  EXPECT_EQ(g_hookState, 1);
  EXPECT_TRUE(inBlock(probe_->frame, appStackLastBlock()));
  EXPECT_EQ(probe_->deviceState, DEVICE_RUNNING);
}

TEST_F(ModuleStack, ExitDeepInsideTheModuleReturnsToTheRunLoopWithItsCode) {
  // The default 32768 bytes would leave about 32 bytes for each of the 1000 levels, too little for
  // real frames, so the stack is raised to 1 MB.
  data_.write("app.qcf", "[ZYR]\nSysStackSize=1048576\n");
  probe_->exitDepth = 1000;
  probe_->exitCode = 5;
  // Here the exit code is the return value of loaderMain, unlike appStackRun, which returns 0 and
  // leaves the code in appResults.
  EXPECT_EQ(run(), 5);
  EXPECT_EQ(probe_->reachedDepth, 1000);
  EXPECT_EQ(probe_->returnedAfterExit, 0);
  EXPECT_EQ(probe_->returnedFromRecursion, 0);
  EXPECT_TRUE(g_reports.empty());
}

}  // namespace
