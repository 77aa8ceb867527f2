// The system-layer function table: its constant arrays, and the wrapped entries that carry every
// call from a module into the loader.
#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "app_stack.h"
#include "config.h"
#include "errors.h"
#include "subsystems.h"
#include "table.h"
#include "zyr/zyr_gl.h"

namespace {

// A name that is not in the table is reported as a failure under that name, yet the negative index
// is still returned. Callers use the result directly as a subscript, so pass names that the table
// holds.
int indexOf(const char* name) {
  const int i = tableIndexOf(name);
  EXPECT_GE(i, 0) << name;
  return i;
}

TEST(TableConstants, HasEveryEntryWithItsDjb2Hash) {
  ASSERT_EQ(ZYR_TABLE_ENTRIES, 546u);
  for (uint32_t i = 0; i < ZYR_TABLE_ENTRIES; ++i) {
    // The sum wraps modulo 2^32, and the cast to unsigned char keeps bytes from 0x80 up from being
    // sign-extended. For a name that begins with "gl" the first two steps give 5381 * 33 + 103 =
    // 177676, then 177676 * 33 + 108 = 5863416.
    uint32_t h = 5381;
    for (const char* p = g_entryNames[i]; *p; ++p) h = h * 33 + static_cast<unsigned char>(*p);
    EXPECT_EQ(g_entryHashes[i], h) << g_entryNames[i];
  }
  EXPECT_EQ(zyrHashName(""), 5381u);
  // Sorting is done on a copy because a hash and its name share one index in the real arrays. In
  // sorted order equal hashes stand side by side, so a single pass finds a collision.
  std::vector<uint32_t> hashes(g_entryHashes, g_entryHashes + ZYR_TABLE_ENTRIES);
  std::sort(hashes.begin(), hashes.end());
  EXPECT_EQ(std::adjacent_find(hashes.begin(), hashes.end()), hashes.end()) << "hashes are unique";
}

TEST(TableConstants, OrderIsEglThenGlThenSystemThenKit) {
  // Gives the rank of the block a name belongs to. A name with none of the three prefixes counts
  // as a system entry. The two handle getters get a rank of their own since they close the table
  // instead of standing in alphabetical order among the other zyrEdk names.
  auto family = [](const char* n) {
    if (std::strncmp(n, "egl", 3) == 0) return 0;
    if (std::strncmp(n, "gl", 2) == 0) return 1;
    if (std::strncmp(n, "zyrEdk", 6) != 0) return 2;
    if (!std::strcmp(n, "zyrEdkGetHinstance") || !std::strcmp(n, "zyrEdkGetHwnd")) return 4;
    return 3;
  };
  int counts[5] = {};
  for (uint32_t i = 0; i < ZYR_TABLE_ENTRIES; ++i) {
    counts[family(g_entryNames[i])]++;
    if (i == 0) continue;
    const int a = family(g_entryNames[i - 1]), b = family(g_entryNames[i]);
    // The rank may stay or rise from one entry to the next but not fall, which keeps each family
    // in one unbroken block. ASSERT stops at the first break, since one misplaced entry would make
    // later comparisons fail too.
    ASSERT_LE(a, b) << g_entryNames[i - 1] << " before " << g_entryNames[i];
    // A strict comparison inside a family also rules out duplicate names. It goes by byte value,
    // so capitals sort before small letters. Rank 4 is left out here, and its two positions are
    // pinned by index below.
    if (a == b && a != 4) {
      EXPECT_LT(std::strcmp(g_entryNames[i - 1], g_entryNames[i]), 0);
    }
  }
  // The four sums add up to the table size: 34 + 232 + 249 + 31 = 546. An entry that is added has
  // to be counted in its family here as well as in the total.
  EXPECT_EQ(counts[0], 34);
  EXPECT_EQ(counts[1], 232);
  EXPECT_EQ(counts[2], 249);
  EXPECT_EQ(counts[3] + counts[4], 31);
  EXPECT_STREQ(g_entryNames[544], "zyrEdkGetHinstance");
  EXPECT_STREQ(g_entryNames[545], "zyrEdkGetHwnd");
}

// One expected value of the width bits, with the entries that must carry it. Width 0 stands for
// entries that return nothing.
struct WidthCase {
  int width;
  std::vector<const char*> names;
};

TEST(TableConstants, ResultWidthsAsListed) {
  const WidthCase cases[] = {
      {1, {"glIsBuffer", "glIsEnabled", "glIsFramebuffer", "glIsProgram", "glIsRenderbuffer",
           "glIsShader", "glIsTexture", "zyrAudioIsCodecSupported", "zyrAudioIsPlaying",
           "zyrDebugIsDebuggerPresent", "zyrDebugTraceChannelSwitch", "zyrDeviceCheckPauseRequest",
           "zyrDeviceCheckQuitRequest", "zyrDeviceNetworkCheckStart", "zyrDeviceNetworkCheckStop",
           "zyrFileCheckExists", "zyrFileEOF", "zyrKeyboardAnyKey", "zyrVideoIsCodecSupported",
           "zyrVideoIsPlaying"}},
      {2, {"zyrInetHtons", "zyrInetNtohs", "zyrKeyboardGetChar"}},
      {8, {"zyrDeviceYield", "zyrFileGetFileInt", "zyrFileGetFree", "zyrFileGetLastWriteTime",
           "zyrTimerGetLocaltimeOffset", "zyrTimerGetMs", "zyrTimerGetUST", "zyrTimerGetUTC"}},
      {0, {"zyrAccelerometerStop", "zyrAudioStop", "zyrDebugOutputString", "zyrDebugPrint",
           "zyrDebugTraceClearFile", "zyrDebugTraceFlush", "zyrDebugTraceLine",
           "zyrDeviceBacklightOn", "zyrDeviceExit", "zyrDeviceLoaderCallDone",
           "zyrDeviceLoaderCallStart", "zyrDeviceRequestQuit", "zyrDeviceUnYield",
           "zyrDeviceYieldUntilEvent", "zyrFree", "zyrFreeBase", "zyrInetLookupCancel",
           "zyrKeyboardClearState", "zyrSoundPauseAllChannels", "zyrSoundResumeAllChannels",
           "zyrSoundStopAllChannels", "zyrSurfaceInvalidate", "zyrVibraStop", "zyrVideoStop",
           "glClear", "glUniform4f", "glTexSubImage2D"}},
      {4, {"zyrFileOpen", "zyrEdkErrorSet", "zyrEdkFreeOS", "glGetError", "eglSwapBuffers",
           "eglGetProcAddress", "glCreateProgram"}},
  };
  int listed = 0;
  for (const WidthCase& c : cases)
    for (const char* name : c.names) {
      EXPECT_EQ(g_entryFlags[indexOf(name)] & ZYR_FLAG_WIDTH_MASK, c.width) << name;
      ++listed;
    }
  // The lists hold 65 names (20 + 3 + 8 + 27 + 7), so the bound fails if a larger part of them is
  // lost and the loop above checks too little.
  EXPECT_GT(listed, 60);
  // The lists alone cannot show that some other entry wrongly has width 1. The count over the
  // whole table can: the 20 listed names already account for all of it.
  int widthOne = 0;
  for (uint32_t i = 0; i < ZYR_TABLE_ENTRIES; ++i) widthOne += (g_entryFlags[i] & 0x0f) == 1;
  EXPECT_EQ(widthOne, 20) << "exactly the listed entries have width 1";
}

TEST(TableConstants, GlAndLockFlags) {
  int gl = 0, noLock = 0;
  for (uint32_t i = 0; i < ZYR_TABLE_ENTRIES; ++i) {
    // The GL entries, egl names included, fill the front of the table, so the index alone decides
    // the expected flag. This relies on the order tested above: 34 + 232 = 266.
    const bool isGl = i < ZYR_TABLE_GL_ENTRIES;
    EXPECT_EQ((g_entryFlags[i] & ZYR_FLAG_GL) != 0, isGl) << g_entryNames[i];
    EXPECT_EQ(g_entryFlags[i] & 0x80, 0) << g_entryNames[i];
    gl += isGl;
    noLock += (g_entryFlags[i] & ZYR_FLAG_NOLOCK) != 0;
  }
  EXPECT_EQ(gl, 266);
  // 268 entries run without the lock: the 266 GL entries less eglSwapBuffers, plus three timer
  // entries. The number cannot tell which entries these are, so the exceptions are checked by name
  // afterwards.
  EXPECT_EQ(noLock, 265 + 3);
  EXPECT_FALSE(g_entryFlags[indexOf("eglSwapBuffers")] & ZYR_FLAG_NOLOCK);
  for (const char* name : {"zyrTimerGetInt", "zyrTimerGetMs", "zyrTimerGetUST"})
    EXPECT_TRUE(g_entryFlags[indexOf(name)] & ZYR_FLAG_NOLOCK) << name;
}

// ---- wrapped calls --------------------------------------------------------------------------

struct Seen {
  // Integers, floats and the pointer are all widened to double so that one vector can hold a whole
  // argument list. 32-bit integers and floats fit into a double exactly, and a pointer is
  // converted the same way on the expected side.
  std::vector<double> args;
  bool lockHeld = false;
  std::string running;
  int calls = 0;
};
// The fakes have the plain signatures of the library functions and no room for a context pointer,
// so what they observe goes into a global. SetUp clears it for each test.
Seen g_seen;

// Has to run inside the fake. The lock and the name of the running function belong to the duration
// of the call, and both are gone again once the wrapper returns. Without a thread record, or with
// a function the table does not know, the name stays empty.
void noteCall() {
  g_seen.calls++;
  g_seen.lockHeld = loaderLockHeldByCurrentThread();
  zyrThreadRecord* r = threadRecordCurrent();
  const char* name = r ? tableNameOfFunction(r->currentFunction) : nullptr;
  g_seen.running = name ? name : "";
}

// Under the x86-64 calling convention the location travels in an integer register and the four
// floats in floating-point registers. A wrapper that preserves one kind and not the other shows up
// as wrong arguments here.
void GL_APIENTRY fakeUniform4f(GLint location, GLfloat a, GLfloat b, GLfloat c, GLfloat d) {
  noteCall();
  g_seen.args = {double(location), a, b, c, d};
}

// Six of these nine arguments fit into the integer registers of the x86-64 convention. The format,
// the type and the pixel pointer arrive on the stack, so a wrapper that changes stacks must carry
// them across.
void GL_APIENTRY fakeTexSubImage2D(GLenum target, GLint level, GLint x, GLint y, GLsizei w,
                                   GLsizei h, GLenum format, GLenum type, const void* pixels) {
  noteCall();
  g_seen.args = {double(target), double(level), double(x), double(y), double(w), double(h),
                 double(format), double(type), double(reinterpret_cast<uintptr_t>(pixels))};
}

EGLBoolean EGLAPIENTRY fakeSwapBuffers(EGLDisplay, EGLSurface) {
  noteCall();
  return EGL_TRUE;
}

class WrappedCalls : public ::testing::Test {
 protected:
  void SetUp() override {
    g_seen = {};
    ASSERT_EQ(subsystemsStart(SUBSYS_CONFIG | SUBSYS_THREADCORE | SUBSYS_GL), 0);
    // Application code runs without the lock, as the run loop arranges.
    lockDepth_ = loaderLockReleaseAll();
    errorRecordingPush();
    // Takes the place of loading the real libraries: the flag reports them as loaded, and three
    // resolved pointers lead to the fakes. Tests that look for a call in g_seen must use one of
    // these three entries.
    g_glesLibrariesLoaded = true;
    g_glResolved[indexOf("glUniform4f")] = reinterpret_cast<zyrFn>(&fakeUniform4f);
    g_glResolved[indexOf("glTexSubImage2D")] = reinterpret_cast<zyrFn>(&fakeTexSubImage2D);
    g_glResolved[indexOf("eglSwapBuffers")] = reinterpret_cast<zyrFn>(&fakeSwapBuffers);
  }
  // Undoes SetUp in reverse, with the lock back at its former depth before the subsystems stop.
  // The table may still be empty here, as when a test skips before it calls tableWrap.
  void TearDown() override {
    tableFree(&table_);
    std::fill(std::begin(g_glResolved), std::end(g_glResolved), nullptr);
    g_glesLibrariesLoaded = false;
    errorRecordingPop();
    loaderLockRestore(lockDepth_);
    subsystemsStop(0xFFFFFFFFu);
  }
  // The cast is unchecked, so F must match the real signature of the entry. The pointer is read
  // from the table at the time of the call, which means tableWrap has to come first.
  template <typename F>
  F entry(const char* name) {
    return reinterpret_cast<F>(table_.functions[indexOf(name)]);
  }

  zyrFunctionTable table_{};
  int lockDepth_ = 0;
};

TEST_F(WrappedCalls, FloatArgumentsArriveIntactWithoutTheLock) {
  tableWrap(&table_);
  ASSERT_NE(table_.functions, table_.unwrapped);
  // The values cover a negative integer, both signs of float and magnitudes near the ends of the
  // float range. The expected list repeats the f suffixes because 1e-30f widened to double is not
  // the same number as 1e-30.
  entry<decltype(&glUniform4f)>("glUniform4f")(-3, 1.5f, -2.25f, 1e-30f, 3.4e38f);
  ASSERT_EQ(g_seen.calls, 1);
  EXPECT_EQ(g_seen.args, (std::vector<double>{-3, 1.5f, -2.25f, 1e-30f, 3.4e38f}));
  EXPECT_FALSE(g_seen.lockHeld) << "GL entries run without the loader lock";
  EXPECT_EQ(g_seen.running, "glUniform4f");
  EXPECT_EQ(threadRecordCurrent()->currentFunction, nullptr) << "cleared after the call";
}

TEST_F(WrappedCalls, WidestEntryReceivesAllNineArguments) {
  tableWrap(&table_);
  static const char pixels[4] = {};
  entry<decltype(&glTexSubImage2D)>("glTexSubImage2D")(GL_TEXTURE_2D, 3, -7, 9, 640, 480, GL_RGBA,
                                                        GL_UNSIGNED_BYTE, pixels);
  EXPECT_EQ(g_seen.args,
            (std::vector<double>{GL_TEXTURE_2D, 3, -7, 9, 640, 480, GL_RGBA, GL_UNSIGNED_BYTE,
                                 double(reinterpret_cast<uintptr_t>(pixels))}));
}

TEST_F(WrappedCalls, LockedEntryHoldsTheLoaderLockDuringTheCall) {
  tableWrap(&table_);
  EXPECT_EQ(entry<decltype(&eglSwapBuffers)>("eglSwapBuffers")(nullptr, nullptr), EGL_TRUE);
  EXPECT_TRUE(g_seen.lockHeld);
  EXPECT_EQ(g_seen.running, "eglSwapBuffers");
  EXPECT_FALSE(loaderLockHeldByCurrentThread()) << "released after the call";
}

TEST_F(WrappedCalls, ErrorTextNamesTheRunningEntry) {
  tableWrap(&table_);
  // A device entry that is not started records its error under its own name.
  auto getInt = entry<int32_t (*)(int32_t)>("zyrDeviceGetInt");
  // The device subsystem is not among those SetUp starts, and -99 is refused with -1. The text
  // joins the error's name with that of the entry being run, which the wrapper has noted in the
  // thread record.
  EXPECT_EQ(getInt(-99), -1);
  EXPECT_EQ(std::string(errorGetString(ZYR_DEV_DEVICE)), "ZYR_DEVICE_ERR_PARAM in zyrDeviceGetInt");
}

TEST_F(WrappedCalls, DisableThunksHandsOutTheLoaderFunctionsAndNeverLocks) {
  configSet("ZYR", "DisableThunks", "1", true);
  tableWrap(&table_);
  EXPECT_EQ(table_.functions, table_.unwrapped);
  // eglSwapBuffers is the one GL entry that takes the lock when wrapped, so an unlocked call here
  // shows that no wrapper stood in between.
  entry<decltype(&eglSwapBuffers)>("eglSwapBuffers")(nullptr, nullptr);
  EXPECT_EQ(g_seen.calls, 1);
  EXPECT_FALSE(g_seen.lockHeld);
}

TEST_F(WrappedCalls, NoWrappersWithoutErrorStringsThreadsOrStackSwitch) {
  // Turns off all three reasons for wrapping. Two of the settings need "0" for that, while
  // DisableThreads is worded the other way round and needs "1". Bringing back the stack switch
  // alone is then enough to make wrappers necessary again.
  configSet("ZYR", "SysErrorStrings", "0", true);
  configSet("ZYR", "DisableThreads", "1", true);
  configSet("ZYR", "SysStackSwitch", "0", true);
  EXPECT_FALSE(thunksInUse());
  tableWrap(&table_);
  EXPECT_EQ(table_.functions, table_.unwrapped);
  configSet("ZYR", "SysStackSwitch", "1", true);
  EXPECT_TRUE(thunksInUse());
}

TEST_F(WrappedCalls, WithoutGlEveryGlEntryAnswersZero) {
  subsystemsStop(SUBSYS_GL);
  tableWrap(&table_);
  // The fake would answer EGL_TRUE, so a 0 can only come from the entry itself. glClear has no
  // result to compare; it just has to return without reaching a library.
  EXPECT_EQ(entry<decltype(&eglSwapBuffers)>("eglSwapBuffers")(nullptr, nullptr), EGLBoolean(0));
  entry<decltype(&glClear)>("glClear")(GL_COLOR_BUFFER_BIT);
  EXPECT_EQ(entry<decltype(&glGetError)>("glGetError")(), GLenum(0));
  EXPECT_EQ(g_seen.calls, 0) << "the library is never reached";
}

TEST_F(WrappedCalls, WrappingAgainReusesTheSameWrappers) {
  tableWrap(&table_);
  zyrFunctionTable second{};
  tableWrap(&second);
  EXPECT_TRUE(std::equal(table_.functions, table_.functions + ZYR_TABLE_ENTRIES, second.functions));
  EXPECT_TRUE(std::equal(table_.unwrapped, table_.unwrapped + ZYR_TABLE_ENTRIES, second.unwrapped));
  // Each table is freed separately. The wrappers are shared, and the first table is still released
  // by TearDown after this one is gone.
  tableFree(&second);
  EXPECT_EQ(second.functions, nullptr);
  EXPECT_EQ(second.count, 0u);
}

// From here on the calling process may make no system call but its exit; the kernel ends it at
// the first other one. False when the kernel offers no such filter.
bool allowOnlyExit() {
  // The filter first compares the architecture, because call numbers mean something only together
  // with it: a match jumps over the kill, anything else falls into it. Then it loads the call
  // number. exit_group goes on to the allow line, and another number jumps one line further, to
  // the last kill.
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_exit_group, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
  };
  sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  // The kernel lets an unprivileged process install a filter only after it has given up gaining
  // privileges, so this order is fixed. If either step fails the result is false and no filter is
  // in force.
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

bool systemCallFilterWorks() {
  // An installed filter cannot be taken off again, so it is tried in a child. A child that the
  // filter kills does not count as exited, and a failed fork is caught before waitpid is called.
  const pid_t child = fork();
  if (child == 0) _exit(allowOnlyExit() ? 0 : 3);
  int status = 0;
  return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

struct NoSystemCallRun {
  int32_t (*locked)(int32_t);
  int32_t (*unlocked)(int32_t);
};
// The function run in the death test takes no arguments, so the two entries are handed over here
// and must be set before EXPECT_EXIT.
NoSystemCallRun g_noSystemCallRun;

// Many wrapped calls of a locked and an unlocked entry, then the exit: status 0 only when none of
// the calls made a system call on the way.
[[noreturn]] void callWithoutSystemCalls() {
  if (!allowOnlyExit()) _exit(3);
  // The sum proves that the calls really ran and gave their results: 3 from the locked entry and 1
  // from the unlocked one, 40000 over 10000 rounds. Status 3 means no filter, 4 a wrong sum, and a
  // forbidden system call ends the process by a signal instead.
  int32_t sum = 0;
  for (int i = 0; i < 10000; ++i)
    sum += g_noSystemCallRun.locked(0) + g_noSystemCallRun.unlocked(0);
  _exit(sum == 10000 * (3 + 1) ? 0 : 4);
}

TEST_F(WrappedCalls, MakeNoSystemCallOnEitherStack) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's runtime makes system calls of its own";
#endif
  if (!systemCallFilterWorks()) GTEST_SKIP() << "no system-call filter in this kernel";
  tableWrap(&table_);
  g_noSystemCallRun = {entry<int32_t (*)(int32_t)>("zyrDeviceGetInt"),
                       entry<int32_t (*)(int32_t)>("zyrTimerGetInt")};
  // The filter would end the test program at its next system call, so the run happens in the child
  // process that EXPECT_EXIT makes.
  EXPECT_EXIT(callWithoutSystemCalls(), ::testing::ExitedWithCode(0), "")
      << "from the loader's own stack";
  // From the application stack every call crosses to the loader's side and back.
  EXPECT_EXIT(appStackRun([](zyrFunctionTable*) -> const char* { callWithoutSystemCalls(); }, 1 << 16),
              ::testing::ExitedWithCode(0), "")
      << "from the application stack";
}

}  // namespace
