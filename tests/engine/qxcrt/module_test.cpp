// The module's run: start-up steps after binding and in their fixed order, the arguments from the
// "commandline" group, GameMain, the exit code handed over before the exit handlers, and the
// runtime's process functions that never end the process.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "harness.h"
#include "qxcrt/startup.h"
#include "qxcrt/zyr_api.h"

namespace {

using harness::g_events;

// ---- start-up steps registered at load time -------------------------------------------------------

bool systemLayerBound() { return QxAppBindList.entries[QxAppBindIndexOf("zyrDeviceSetInt")].bound; }

// Tags the event with " (unbound)" while zyrDeviceSetInt is not bound yet. The tests compare whole
// strings, so a step that runs before binding makes the comparison fail without a check of its
// own.
void record(const char* what) {
  g_events.push_back(std::string(what) + (systemLayerBound() ? "" : " (unbound)"));
}

void gameTablesStart() { record("start GameTables"); }
void gameTablesStop() { record("stop GameTables"); }
void crtStateStart() { record("start CrtState"); }
void tunablesStart() { record("start Tunables"); }
void tunablesStop() { record("stop Tunables"); }
void enginePartsStart() { record("start EngineParts"); }

// Linked out of order on purpose: the start-up orders them by phase, then name.
QX_STARTUP_STEP(GameTables, qxcrt::QX_STARTUP_GAME, gameTablesStart, gameTablesStop);
QX_STARTUP_STEP(Tunables, qxcrt::QX_STARTUP_TUNABLES, tunablesStart, tunablesStop);
// The null stop function means this step, like CrtState, leaves no event at exit; the exit order
// checked below therefore holds two stops for four starts.
QX_STARTUP_STEP(EngineParts, qxcrt::QX_STARTUP_ENGINE, enginePartsStart, nullptr);
QX_STARTUP_STEP(CrtState, qxcrt::QX_STARTUP_CRT, crtStateStart, nullptr);

// Built after the registrations above, at load time: what had run by then.
const bool g_anyStepRanAtLoad = GameTablesStartupStep.started || TunablesStartupStep.started ||
                                EnginePartsStartupStep.started || CrtStateStartupStep.started;

class ModuleRun : public ::testing::Test {
 protected:
  void SetUp() override { harness::resetModule(); }
  void TearDown() override { harness::resetModule(); }

  // Set harness::g_game before calling this, because the entry runs the game at once. A failed
  // ASSERT returns from this helper only; the calling test goes on.
  void bindAndRun(testsupport::TestTable table) {
    ASSERT_EQ(QxAppBindLoaderTable(table.table()), nullptr);
    EXPECT_EQ(_QxAppEntry(nullptr), nullptr);
  }
  void bindAndRun() { bindAndRun(harness::fakeTable()); }
};

std::vector<std::string> only(const std::vector<std::string>& events, const char* prefix) {
  std::vector<std::string> out;
  // Searching backwards from position 0 can match only at the front, so this is a prefix test.
  // Order and duplicates are kept, which lets callers check both sequence and count.
  for (const std::string& e : events)
    if (e.rfind(prefix, 0) == 0) out.push_back(e);
  return out;
}

TEST_F(ModuleRun, StartupStepsRunAfterBindingInPhaseAndNameOrderNeverAtLoad) {
  EXPECT_FALSE(g_anyStepRanAtLoad);
  EXPECT_GE(qxcrt::StartupStepCount(), 4);
  harness::g_game = [](int, char**) {
    g_events.push_back(QxCrtIsAttached() ? "GameMain attached" : "GameMain detached");
    return 0;
  };
  bindAndRun();
  // Starting in registration order would put GameTables first; the phases CRT, engine, tunables,
  // game decide instead.
  EXPECT_EQ(only(g_events, "start"),
            (std::vector<std::string>{"start CrtState", "start EngineParts", "start Tunables",
                                      "start GameTables"}));
  EXPECT_EQ(only(g_events, "GameMain"), std::vector<std::string>{"GameMain attached"});
  EXPECT_FALSE(QxCrtIsAttached());
}

TEST_F(ModuleRun, ResultGoesToTheLoaderBeforeAnyExitHandlerRuns) {
  harness::g_game = [](int, char**) {
    qxcrt::atexit([] { g_events.push_back("handler A"); });
    qxcrt::atexit([] { g_events.push_back("handler B"); });
    return 7;
  };
  bindAndRun();
  // The three kinds of event go into one list so that their order relative to each other is
  // checked, not just the order within each kind.
  std::vector<std::string> tail;
  for (const std::string& e : g_events)
    if (e.rfind("SetInt", 0) == 0 || e.rfind("handler", 0) == 0 || e.rfind("stop", 0) == 0)
      tail.push_back(e);
  // The 7 is GameMain's return value. Handlers run last registered first, so B precedes A, and the
  // stop functions run in reverse of the start order, so GameTables stops before Tunables.
  EXPECT_EQ(tail, (std::vector<std::string>{"SetInt 15 7", "handler B", "handler A",
                                            "stop GameTables", "stop Tunables"}));
}

TEST_F(ModuleRun, EveryRunStartsTheStepsAgain) {
  bindAndRun();
  // There is no reset between the two runs, so the second one has to start from whatever the exit
  // of the first left behind.
  bindAndRun();
  EXPECT_EQ(only(g_events, "start CrtState").size(), 2u);
  EXPECT_EQ(only(g_events, "stop Tunables").size(), 2u);
}

// ---- arguments -------------------------------------------------------------------------------------

struct ArgumentCase {
  const char* title;
  std::vector<int> present;  // indexes of "argv[%d]" settings
  const char* caption;       // "SysAppCaption", or null
  // Counts argv[0] as well, so it is one more than the number of settings that are taken over.
  int argc;
  const char* argv0;
};

// googletest finds this overload by argument-dependent lookup and prints the title for a failing
// case instead of the raw bytes of the struct.
void PrintTo(const ArgumentCase& c, std::ostream* out) { *out << c.title; }

class Arguments : public ModuleRun, public ::testing::WithParamInterface<ArgumentCase> {};

TEST_P(Arguments, ComeFromTheCommandlineGroupUpToTheFirstMissingIndex) {
  const ArgumentCase& c = GetParam();
  for (int i : c.present) harness::g_settings["commandline/argv[" + std::to_string(i) + "]"] = "arg" + std::to_string(i);
  if (c.caption) harness::g_settings["zyr/SysAppCaption"] = c.caption;
  // Static, because a lambda without captures cannot reach ordinary locals. They outlive a single
  // case, so the list is cleared before each run.
  static std::vector<std::string> seen;
  static int seenArgc;
  static bool terminated;
  seen.clear();
  harness::g_game = [](int argc, char** argv) {
    seenArgc = argc;
    // Copies the text into strings, since the argument copies are released once GameMain has
    // returned and the checks come after that.
    for (int i = 0; i < argc; ++i) seen.emplace_back(argv[i]);
    terminated = argv[argc] == nullptr;
    return 0;
  };
  bindAndRun();
  EXPECT_EQ(seenArgc, c.argc);
  EXPECT_TRUE(terminated);
  // Stops here on an empty list, as the next line reads seen[0].
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen[0], c.argv0);
  for (int i = 1; i < c.argc; ++i) EXPECT_EQ(seen[i], "arg" + std::to_string(i));
  // The list ends at 31 entries: argv[0] plus the keys 1 to 30. Key 31 must not even be asked for,
  // although ThirtyOneKeys sets it.
  for (const std::string& read : harness::g_settingReads) EXPECT_NE(read, "commandline/argv[31]");
  // Every copy made for GameMain is given back after it returns.
  EXPECT_EQ(harness::g_frees, c.argc - 1);
}

// Both ends are included: range(1, 31) yields 31 indexes.
std::vector<int> range(int first, int last) {
  std::vector<int> v;
  for (int i = first; i <= last; ++i) v.push_back(i);
  return v;
}

// In GapAtThree keys 1 and 2 are found and 3 is missing, so 4 is ignored and argc is 1 + 2 = 3,
// with two copies to free. NoFirst already stops at key 1 and leaves argv[0] alone. argv[0] is the
// caption if one is set, otherwise "ZYR", and it is not among the freed copies.
INSTANTIATE_TEST_SUITE_P(
    Cases, Arguments,
    ::testing::Values(ArgumentCase{"NoSettings", {}, nullptr, 1, "ZYR"},
                      ArgumentCase{"GapAtThree", {1, 2, 4}, nullptr, 3, "ZYR"},
                      ArgumentCase{"Caption", {1}, "Varnok", 2, "Varnok"},
                      ArgumentCase{"ThirtyOneKeys", range(1, 31), nullptr, 31, "ZYR"},
                      ArgumentCase{"NoFirst", {2, 3}, nullptr, 1, "ZYR"}),
    [](const auto& info) { return std::string(info.param.title); });

void* noMemory(size_t) { return nullptr; }

TEST_F(ModuleRun, AnArgumentThatCannotBeCopiedEndsTheList) {
  for (int i = 1; i <= 3; ++i) harness::g_settings["commandline/argv[" + std::to_string(i) + "]"] = "x";
  static int seenArgc;
  harness::g_game = [](int argc, char** argv) {
    seenArgc = argc;
    return 0;
  };
  testsupport::TestTable table = harness::fakeTable();
  // Replaces the allocator entry before the table is bound, so the copy of the first argument
  // already fails. GameMain still runs, with argv[0] as its sole argument.
  table.set("zyrMallocBase", &noMemory);
  bindAndRun(table);
  EXPECT_EQ(seenArgc, 1);
}

// ---- process functions -------------------------------------------------------------------------

TEST_F(ModuleRun, ExitRunsTheHandlersThenLeavesTheApplicationWithItsCode) {
  harness::g_game = [](int, char**) {
    qxcrt::atexit([] { g_events.push_back("handler"); });
    qxcrt::exit(3);
    g_events.push_back("after exit");  // only because the test's system layer let it return
    return 0;
  };
  bindAndRun();
  std::vector<std::string> order;
  for (const std::string& e : g_events)
    if (e == "handler" || e.rfind("Exit", 0) == 0 || e == "after exit") order.push_back(e);
  // The handler shows up once: exit(3) has used up the list, so the module's own exit after
  // GameMain returns does not run it again.
  EXPECT_EQ(order, (std::vector<std::string>{"handler", "Exit 3", "after exit"}));
}

TEST_F(ModuleRun, AbortLeavesWithCode255WithoutHandlers) {
  harness::g_game = [](int, char**) {
    qxcrt::atexit([] { g_events.push_back("handler"); });
    qxcrt::abort();
    return 0;
  };
  bindAndRun();
  // Abort leaves at once; the handler runs only at the module's own exit, after GameMain
  // returned because the test's system layer let abort come back.
  std::vector<std::string> order;
  for (const std::string& e : g_events)
    if (e == "handler" || e.rfind("Exit", 0) == 0) order.push_back(e);
  EXPECT_EQ(order, (std::vector<std::string>{"Exit 255", "handler"}));
}

TEST_F(ModuleRun, KillDoesNothingAndTheProcessIdIsFixed) {
  EXPECT_EQ(qxcrt::getpid(), 77);
  EXPECT_EQ(qxcrt::kill(qxcrt::getpid(), 9), -1);
  // In POSIX, process 0 addresses the caller's whole process group; here it is refused just like
  // the runtime's own id.
  EXPECT_EQ(qxcrt::kill(0, 15), -1);
}

TEST_F(ModuleRun, AtexitRefusesNullAndAFullList) {
  EXPECT_NE(qxcrt::atexit(nullptr), 0);
  // The bound of 1000 in the loop keeps the test finite if atexit should accept without end; the
  // count then reaches 1000 and the upper check fails.
  int accepted = 0;
  while (qxcrt::atexit([] {}) == 0 && accepted < 1000) ++accepted;
  // The C standard asks for room for at least 32 handlers.
  EXPECT_GE(accepted, 32);
  EXPECT_LT(accepted, 1000);
  // Runs the registered handlers here, so that the full list is not left for a later test.
  qxcrt::ExitRun();
}

// ---- memory ------------------------------------------------------------------------------------------

int g_customAllocations;
void* customAllocate(size_t size) {
  ++g_customAllocations;
  return std::malloc(size);
}
void* customReallocate(void* p, size_t size) { return std::realloc(p, size); }
void customFree(void* p) { std::free(p); }

TEST_F(ModuleRun, MemoryGoesThroughTheThreadsRecordWhichCanBeReplacedAndRestored) {
  QxAppBindLoaderTable(harness::fakeTable().table());
  void* a = qxcrt::malloc(32);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(harness::g_allocations, 1);
  qxcrt::free(a);
  // Freeing null must not reach the system layer, so the count below stays at the one real block.
  qxcrt::free(nullptr);
  EXPECT_EQ(harness::g_frees, 1);

  const QxCrtAllocatorRecord custom = {customAllocate, customReallocate, customFree};
  g_customAllocations = 0;
  QxCrtSetThreadAllocator(&custom);
  char* copy = qxcrt::strdup("text");
  EXPECT_STREQ(copy, "text");
  EXPECT_EQ(g_customAllocations, 1);
  // Released while the custom record is still in force, because a block has to go back to the
  // allocator that supplied it.
  qxcrt::free(copy);
  QxCrtSetThreadAllocator(nullptr);
  qxcrt::free(qxcrt::malloc(8));
  EXPECT_EQ(g_customAllocations, 1);
  // The two are malloc(32) and malloc(8); the strdup in between went to the custom record.
  EXPECT_EQ(harness::g_allocations, 2);

  EXPECT_EQ(qxcrt::strdup(nullptr), nullptr);
  // The product exceeds SIZE_MAX, so calloc has to answer null rather than hand out a block of the
  // wrapped size.
  EXPECT_EQ(qxcrt::calloc(SIZE_MAX / 2, 4), nullptr);
  auto* zeros = static_cast<unsigned char*>(qxcrt::calloc(4, 4));
  ASSERT_NE(zeros, nullptr);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(zeros[i], 0);
  qxcrt::free(zeros);
}

// ---- console ---------------------------------------------------------------------------------------

TEST_F(ModuleRun, PrintfWritesWholeLinesAndCutsLongTexts) {
  QxAppBindLoaderTable(harness::fakeTable().table());
  qxcrt::printf("ab");
  // Text without a newline is held back; the "c\n" that follows completes it, and the line comes
  // out once, without its newline.
  EXPECT_TRUE(harness::g_output.empty());
  qxcrt::printf("c\n");
  ASSERT_EQ(harness::g_output.size(), 1u);
  EXPECT_EQ(harness::g_output[0], "abc");

  // A text this long goes out at once, although no newline has arrived.
  qxcrt::printf("%s", std::string(130, 'x').c_str());
  ASSERT_EQ(harness::g_output.size(), 2u);
  EXPECT_EQ(harness::g_output[1], std::string(130, 'x'));

  qxcrt::printf("%s\n", std::string(600, 'y').c_str());
  ASSERT_EQ(harness::g_output.size(), 3u);
  // A cut line keeps 510 characters in all: 507 of the text and three dots.
  EXPECT_EQ(harness::g_output[2], std::string(507, 'y') + "...");

  // Exactly 510 characters still pass uncut, which fixes the limit from the other side and shows
  // that nothing of the cut line was left over.
  qxcrt::printf("%s\n", std::string(510, 'z').c_str());
  EXPECT_EQ(harness::g_output.back(), std::string(510, 'z'));
}

// ---- the runtime's locks ---------------------------------------------------------------------------

int32_t g_nextLock;
std::vector<int32_t> g_destroyed;
// Counts up before returning, so a start value of 5000 gives the handles 5001, 5002 and 5003.
int32_t lockCreate() { return ++g_nextLock; }
int32_t lockDestroy(int32_t lock) {
  g_destroyed.push_back(lock);
  return 0;
}

int32_t threadExtension(uint32_t hash, void* target, uint32_t size) {
  // The size is in bytes: 19 pointers, or 152 bytes where a pointer takes 8. A different name or a
  // smaller target gets the nonzero failure result and is left untouched.
  if (hash != zyrHashNameFolded("zyrthread") || size < 19 * sizeof(void*)) return 1;
  zyrFn* slots = static_cast<zyrFn*>(target);
  // Clears the whole table first, so the slots other than 9 and 10 read as null and not as
  // leftover memory.
  for (int i = 0; i < 19; ++i) slots[i] = nullptr;
  slots[9] = reinterpret_cast<zyrFn>(&lockCreate);
  slots[10] = reinterpret_cast<zyrFn>(&lockDestroy);
  return 0;
}

TEST_F(ModuleRun, WithTheThreadExtensionThreeLocksLiveFromStartToExit) {
  g_nextLock = 5000;
  g_destroyed.clear();
  testsupport::TestTable table = harness::fakeTable();
  table.set("zyrExtGetHash", &threadExtension);
  bindAndRun(table);
  // Three creations move the counter from 5000 to 5003, and the locks are destroyed in the order
  // they were created.
  EXPECT_EQ(g_nextLock, 5003);
  EXPECT_EQ(g_destroyed, (std::vector<int32_t>{5001, 5002, 5003}));
}

TEST_F(ModuleRun, WithoutTheThreadExtensionTheRuntimeRunsUnlockedAndSaysNothing) {
  g_destroyed.clear();
  bindAndRun();
  EXPECT_TRUE(g_destroyed.empty());
  EXPECT_TRUE(only(g_events, "AssertShow").empty());
  EXPECT_FALSE(QxCrtThreadExtAvailable());
}

}  // namespace
