// Binding the loader's table by name hash, the warning for names the table lacks, and the call
// stubs: bound ones pass arguments and results through, empty ones fail softly.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "harness.h"
#include "qxcrt/zyr_api.h"
#include "qxcrt/gl_driver.h"

namespace {

const std::string kHeader =
    "Warning: Couldn't bind the following functions (not exported by the loader). Crash is likely.:\n";

// The bind list is shared by the whole process, so it is reset on both sides of each test;
// otherwise slots bound by one test would still answer in the next.
class Binding : public ::testing::Test {
 protected:
  void SetUp() override { harness::resetModule(); }
  void TearDown() override { harness::resetModule(); }
};

// Only for names in the bind list: an unknown name gives index -1, which would read before the
// array.
zyrFn boundSlot(const char* name) { return QxAppBindList.entries[QxAppBindIndexOf(name)].bound; }

int32_t fileTellA(zyrFile) { return 1; }
int32_t fileTellB(zyrFile) { return 2; }

TEST_F(Binding, TheBindListIsTheLoaderTableLessTheExtensionKitInByteOrder) {
  ASSERT_EQ(QX_APP_BIND_COUNT, 515);
  const auto& names = testsupport::loaderTableNames();
  int kit = 0;
  for (const char* name : names) {
    const int index = QxAppBindIndexOf(name);
    // Six characters cover exactly the zyrEdk prefix. Those names must be absent from the list,
    // and every other loader name must be found in it.
    if (std::strncmp(name, "zyrEdk", 6) == 0) {
      EXPECT_EQ(index, -1) << name;
      ++kit;
    } else {
      EXPECT_GE(index, 0) << name;
    }
  }
  EXPECT_EQ(kit, 31);
  // Strictly less, not less or equal, so the loop rules out duplicate names as well as wrong
  // order.
  for (int i = 1; i < QX_APP_BIND_COUNT; ++i)
    EXPECT_LT(std::strcmp(QxAppBindList.entries[i - 1].name, QxAppBindList.entries[i].name), 0);
}

TEST_F(Binding, HashIsDjb2AndBucketIsTheXorOfItsBytes) {
  // An empty name never enters the loop of the hash and gives back its starting value.
  EXPECT_EQ(QxAppHashFunctionName(""), 5381u);
  // Both sides must hash alike, since the table is matched by hash and a difference would leave
  // slots empty.
  EXPECT_EQ(QxAppHashFunctionName("zyrFileOpen"), zyrHashName("zyrFileOpen"));
  EXPECT_NE(QxAppHashFunctionName("zyrFileOpen"), QxAppHashFunctionName("zyrfileopen"));
  // Worked through: 12 ^ 34 = 26, 26 ^ 56 = 70, 70 ^ 78 = 08, so the bucket is 8.
  EXPECT_EQ(QxAppHashBucket(0x12345678u), 0x12u ^ 0x34u ^ 0x56u ^ 0x78u);
  EXPECT_EQ(QxAppHashBucket(0xFF0000FFu), 0u);
}

TEST_F(Binding, AFullTableBindsEveryNameAndReturnsNull) {
  testsupport::TestTable table;
  EXPECT_EQ(QxAppBindLoaderTable(table.table()), nullptr);
  for (const QxAppBindEntry& entry : QxAppBindList.entries) EXPECT_NE(entry.bound, nullptr) << entry.name;
}

TEST_F(Binding, ThreeMissingNamesFollowTheHeaderInListOrder) {
  testsupport::TestTable table;
  // Removed in the reverse of list order, so the sorted warning below cannot come from the order
  // of removal.
  table.remove("zyrTimerGetMs").remove("glClear").remove("eglBindAPI");
  const char* warning = QxAppBindLoaderTable(table.table());
  ASSERT_NE(warning, nullptr);
  EXPECT_EQ(warning, kHeader + "eglBindAPI\nglClear\nzyrTimerGetMs\n");
  EXPECT_EQ(warning, QxAppBindWarning);
  EXPECT_EQ(boundSlot("glClear"), nullptr);
  // glClear is a prefix of this name; losing the shorter one must not cost the longer one its
  // binding.
  EXPECT_NE(boundSlot("glClearColor"), nullptr);
}

TEST_F(Binding, ATableWithoutEntriesBindsNothingAndCutsTheNamesAt511Characters) {
  zyrFunctionTable empty{};
  const char* warning = QxAppBindLoaderTable(&empty);
  ASSERT_NE(warning, nullptr);
  const std::string text(warning);
  ASSERT_EQ(text.compare(0, kHeader.size(), kHeader), 0);
  // The limit applies to the names alone, after the whole header, and the cut may fall in the
  // middle of a name.
  EXPECT_EQ(text.size() - kHeader.size(), 511u);
  EXPECT_EQ(text.compare(kHeader.size(), 11, "eglBindAPI\n"), 0);
  for (const QxAppBindEntry& entry : QxAppBindList.entries) EXPECT_EQ(entry.bound, nullptr);
}

TEST_F(Binding, ASecondSmallerTableReplacesOnlyTheSlotsItNames) {
  testsupport::TestTable full;
  full.set("zyrFileTell", &fileTellA);
  ASSERT_EQ(QxAppBindLoaderTable(full.table()), nullptr);
  const zyrFn before = boundSlot("zyrFileOpen");

  testsupport::TestTable small(false);
  small.set("zyrFileTell", &fileTellB);
  // The small table lacks nearly every name, yet there is no warning: a name counts as missing
  // only if its slot is still empty after binding, and the full table has filled them all.
  EXPECT_EQ(QxAppBindLoaderTable(small.table()), nullptr);
  EXPECT_EQ(zyrFileTell(1000), 2);
  EXPECT_EQ(boundSlot("zyrFileOpen"), before);
}

TEST_F(Binding, OfTwoEntriesWithOneHashTheLaterWins) {
  testsupport::TestTable table;
  // The name is now in the table twice, first with A and then with B, so a result of 2 means the
  // second entry overwrote the first.
  table.set("zyrFileTell", &fileTellA).add("zyrFileTell", &fileTellB);
  QxAppBindLoaderTable(table.table());
  EXPECT_EQ(zyrFileTell(1000), 2);
}

// ---- the stubs --------------------------------------------------------------------------------

int64_t g_seen[8];
// Floats are recorded apart from the integers, so they can be compared exactly without passing
// through an integer type.
float g_floats[4];

uint32_t videoPlayFromBuffer(const void* data, uint32_t length, int32_t repeat, int32_t x, int32_t y,
                             int32_t width, int32_t height) {
  g_seen[0] = reinterpret_cast<intptr_t>(data);
  g_seen[1] = length;
  g_seen[2] = repeat;
  g_seen[3] = x;
  g_seen[4] = y;
  g_seen[5] = width;
  g_seen[6] = height;  // the seventh argument travels on the stack
  return 0x1234;
}

void uniform4f(GLint location, GLfloat a, GLfloat b, GLfloat c, GLfloat d) {
  g_seen[0] = location;
  g_floats[0] = a;
  g_floats[1] = b;
  g_floats[2] = c;
  g_floats[3] = d;
}

// The result needs more than 32 bits: a stub that cut it short would return 5 where 0x100000005 is
// expected.
int64_t deviceYield(int32_t ms) { return 0x100000000LL + ms; }

TEST_F(Binding, ABoundStubPassesArgumentsAndResultsThroughUntouched) {
  testsupport::TestTable table;
  table.set("zyrVideoPlayFromBuffer", &videoPlayFromBuffer).set("glUniform4f", &uniform4f)
      .set("zyrDeviceYield", &deviceYield);
  QxAppBindLoaderTable(table.table());
  int marker = 0;
  EXPECT_EQ(zyrVideoPlayFromBuffer(&marker, 10, -1, 20, 30, 640, 480), 0x1234);
  EXPECT_EQ(g_seen[0], reinterpret_cast<intptr_t>(&marker));
  EXPECT_EQ(g_seen[1], 10);
  // The sign has to survive: -1 widened without it would be recorded as 4294967295.
  EXPECT_EQ(g_seen[2], -1);
  EXPECT_EQ(g_seen[5], 640);
  EXPECT_EQ(g_seen[6], 480);
  QxDrv_glUniform4f(7, 0.5f, -1.25f, 3.0f, 1e6f);
  EXPECT_EQ(g_seen[0], 7);
  EXPECT_EQ(g_floats[0], 0.5f);
  EXPECT_EQ(g_floats[1], -1.25f);
  EXPECT_EQ(g_floats[3], 1e6f);
  EXPECT_EQ(zyrDeviceYield(5), 0x100000005LL);
}

// Each call is widened to int64_t so that one loop can check stubs of different return types.
// Pointers are reduced to 0 for null and 1 otherwise, and a string to its length.
struct UnboundCase {
  const char* name;
  std::function<int64_t()> call;
  int64_t failure;
};

TEST_F(Binding, AnUnboundStubReportsItsNameOnceAndReturnsTheEntrysFailureValue) {
  // The failure value belongs to the entry and is not always 0: a read gives -1, end of file gives
  // 1 so that reading loops stop, and zyrDeviceGetString gives an empty string that strlen can
  // take, not null.
  const UnboundCase cases[] = {
      {"zyrFileOpen", [] { return int64_t{zyrFileOpen("a.txt", "rb")}; }, 0},
      {"zyrMemoryGetInt", [] { return int64_t{zyrMemoryGetInt(0)}; }, -1},
      {"zyrFileClose", [] { return int64_t{zyrFileClose(1000)}; }, 1},
      {"zyrKeyboardGetChar", [] { return int64_t{zyrKeyboardGetChar()}; }, 0xFFFF},
      {"zyrFileEOF", [] { return int64_t{zyrFileEOF(1000)}; }, 1},
      {"zyrFileGetLastWriteTime", [] { return zyrFileGetLastWriteTime("x"); }, -1},
      {"zyrSurfacePtr", [] { return int64_t{zyrSurfacePtr() != nullptr}; }, 0},
      {"zyrDeviceGetString", [] { return static_cast<int64_t>(std::strlen(zyrDeviceGetString(0))); }, 0},
      {"glGetError", [] { return int64_t{QxDrv_glGetError()}; }, 0},
      {"glIsTexture", [] { return int64_t{QxDrv_glIsTexture(3)}; }, 0},
      {"eglGetDisplay", [] { return int64_t{QxDrv_eglGetDisplay(EGL_DEFAULT_DISPLAY) != nullptr}; }, 0},
      {"zyrDebugPrint", [] { zyrDebugPrint(0, 0, "x", 0); return int64_t{0}; }, 0},
  };
  testsupport::TestTable table = harness::fakeTable();
  for (const UnboundCase& c : cases) table.remove(c.name);
  ASSERT_NE(QxAppBindLoaderTable(table.table()), nullptr);

  for (const UnboundCase& c : cases) {
    EXPECT_EQ(c.call(), c.failure) << c.name;
    // The second call must return the same value but add no report, which the size check below
    // confirms with one line per case.
    EXPECT_EQ(c.call(), c.failure) << c.name;
  }
  ASSERT_EQ(harness::g_output.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(harness::g_output[i], std::string(cases[i].name) + " called, but the loader does not export it\n");
}

TEST_F(Binding, AnUnboundStubStaysQuietWhenTheDebuggerOutputIsMissingToo) {
  testsupport::TestTable table = harness::fakeTable();
  // With the output function gone, the timer's stub has nowhere to send its report and still has
  // to return its failure value.
  table.remove("zyrDebugOutputString").remove("zyrTimerGetMs");
  QxAppBindLoaderTable(table.table());
  EXPECT_EQ(zyrTimerGetMs(), 0);
  // Here the missing function is the reporting channel itself, so its stub must return without
  // trying to report through itself.
  zyrDebugOutputString("lost");
  EXPECT_TRUE(harness::g_output.empty());
}

}  // namespace
