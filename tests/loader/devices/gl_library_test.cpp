// Loading the GL ES and EGL libraries on first use and the table's GL entries that reach them:
// which library each setting names, which functions each GL ES version offers, the real Mesa
// libraries, stand-in libraries that count their calls, and what a missing library does.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "config.h"
#include "devices/gl_library.h"
#include "errors.h"
#include "report.h"
#include "subsystems.h"
#include "table.h"
#include "zyr/zyr_gl.h"

namespace {

// Filled by captureReport through the loader's report hook. SetUp empties it before it installs
// the hook, so a test's expectations count only reports made since its own start.
std::vector<std::string> g_reports;
void captureReport(const char* text) { g_reports.emplace_back(text); }

// The settings, symbol's dlopen and the expected report texts all take the path from here, so the
// library that the loader opened and the one that a test looks into are the same file.
std::string fixtureLibrary(const char* name) {
  return std::string(VARNOK_FIXTURE_DIR) + "/" + name + ".z86";
}

// The resolved slots, the load counter and g_glesLibrariesLoaded are global and would outlast a
// test. The fixture therefore releases the libraries at both ends, and leaves the choice of
// settings to each test, which must make them before the first GL call loads anything.
class GlLibraries : public ::testing::Test {
 protected:
  void SetUp() override {
    g_reports.clear();
    loaderSetReportHook(captureReport);
    ASSERT_EQ(subsystemsStart(SUBSYS_CONFIG | SUBSYS_THREADCORE | SUBSYS_GL), 0);
    // The depth that was held is kept, because TearDown has to put it back before it stops the
    // subsystems.
    lockDepth_ = loaderLockReleaseAll();
    glLibrariesRelease();
  }
  void TearDown() override {
    tableFree(&table_);
    glLibrariesRelease();
    // entry sets this flag and nothing else here clears it, so without this line the next test
    // would begin with it already true.
    g_glesLibrariesLoaded = false;
    loaderLockRestore(lockDepth_);
    subsystemsStop(0xFFFFFFFFu);
    loaderSetReportHook(nullptr);
  }

  // The stand-in libraries in place of the GL ES and EGL libraries, no extra one.
  void useStandIns(int version) {
    configSet("ZYR", "SysGlesVersion", std::to_string(version).c_str(), true);
    configSet("ZYR", "SimulGles1Lib1", fixtureLibrary("gl_fake_gles").c_str(), true);
    configSet("ZYR", "SimulGles1Lib2", fixtureLibrary("gl_fake_egl").c_str(), true);
    configSet("ZYR", "SimulGles1Lib3", "", true);
  }

  // The table as an application binds it, with GL ES available.
  template <typename F>
  F entry(const char* name) {
    // The table is wrapped once per test and then kept, so the same entries serve before and after
    // a release of the libraries. Fetching an entry loads nothing; the load comes with the first
    // call. F must be the exact pointer type of the named function, since the cast checks nothing.
    if (!table_.functions) {
      g_glesLibrariesLoaded = true;
      tableWrap(&table_);
    }
    return reinterpret_cast<F>(table_.functions[tableIndexOf(name)]);
  }

  template <typename T>
  static T* symbol(const char* library, const char* name) {
    // RTLD_NOLOAD only finds a library that is already in the process, so a null result means that
    // the loader has not loaded it, and the lookup cannot load it by accident.
    void* handle = ::dlopen(fixtureLibrary(library).c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle) return nullptr;
    T* address = static_cast<T*>(::dlsym(handle, name));
    ::dlclose(handle);
    // The dlclose above gives back just the reference taken here. The address stays good while the
    // loader holds its own handle, so it must not be used after glLibrariesRelease.
    return address;
  }

  // Zero-initialised, because a null functions pointer is what tells entry that the table has
  // still to be wrapped.
  zyrFunctionTable table_{};
  int lockDepth_ = 0;
};

// One row of settings with the three paths they should lead to. Pairs that a row leaves out are
// null, and the test skips them by their null key.
struct NameCase {
  const char* name;
  const char* settings[2][2];  // up to two (key, value) pairs
  const char* gles;
  const char* egl;
  const char* extra;
};

// GoogleTest finds this overload by the argument's type and prints the case's name; without it a
// failure would show the raw bytes of the struct.
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

// GlLibraries is already a ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class GlLibraryNames : public GlLibraries, public ::testing::WithParamInterface<NameCase> {};

// The paths are compared as text, so names such as "a.so" need not exist on the machine.
TEST_P(GlLibraryNames, FollowTheVersionAndTheOverrides) {
  const NameCase& c = GetParam();
  for (const auto& setting : c.settings)
    if (setting[0]) configSet("ZYR", setting[0], setting[1], true);
  EXPECT_STREQ(glLibraryPath(GL_LIBRARY_GLES), c.gles);
  EXPECT_STREQ(glLibraryPath(GL_LIBRARY_EGL), c.egl);
  EXPECT_STREQ(glLibraryPath(GL_LIBRARY_EXTRA), c.extra);
}

// The extra library is the GL ES library of the version not chosen, and it still follows the
// version when the first library is overridden: version 1 with "a.so" keeps libGLESv2.so.2 as the
// extra one. A version of 3 gives the same names as 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, GlLibraryNames,
    ::testing::Values(
        NameCase{"DefaultIsGles2", {}, "libGLESv2.so.2", "libEGL.so.1", "libGLESv1_CM.so.1"},
        NameCase{"Version1", {{"SysGlesVersion", "1"}}, "libGLESv1_CM.so.1", "libEGL.so.1", "libGLESv2.so.2"},
        NameCase{"AnyOtherVersionIsGles1", {{"SysGlesVersion", "3"}}, "libGLESv1_CM.so.1", "libEGL.so.1",
                 "libGLESv2.so.2"},
        NameCase{"EglOverridden", {{"SimulGles1Lib2", "/opt/egl/libMyEGL.so"}}, "libGLESv2.so.2",
                 "/opt/egl/libMyEGL.so", "libGLESv1_CM.so.1"},
        NameCase{"AllOverriddenUnderVersion1",
                 {{"SysGlesVersion", "1"}, {"SimulGles1Lib1", "a.so"}}, "a.so", "libEGL.so.1",
                 "libGLESv2.so.2"}),
    [](const auto& info) { return std::string(info.param.name); });

// Every entry must fall in one of four groups; another mask fails with the entry's name. The
// counts add up to 92 + 89 + 82 + 3 = 266, so adding an entry to the table means raising one of
// them.
TEST(GlVersionMasks, EachNameBelongsToTheVersionsThatHaveIt) {
  int es1 = 0, es2 = 0, both = 0, neither = 0;
  for (int i = 0; i < GL_ENTRY_COUNT; ++i) {
    switch (glEntryVersionMask(i)) {
      case GL_VERSION_ES1: ++es1; break;
      case GL_VERSION_ES2: ++es2; break;
      case GL_VERSION_BOTH: ++both; break;
      case 0: ++neither; break;
      default: ADD_FAILURE() << g_entryNames[i];
    }
  }
  EXPECT_EQ(es1, 92);
  EXPECT_EQ(es2, 89);
  EXPECT_EQ(both, 82);
  EXPECT_EQ(neither, 3);
  // The totals alone would not notice two entries that swapped groups, so some are checked by
  // name.
  EXPECT_EQ(glEntryVersionMask(GL_ENTRY_glRotatef), GL_VERSION_ES1);
  EXPECT_EQ(glEntryVersionMask(GL_ENTRY_glCopyTexImage2D), GL_VERSION_ES1);
  EXPECT_EQ(glEntryVersionMask(GL_ENTRY_glUseProgram), GL_VERSION_ES2);
  EXPECT_EQ(glEntryVersionMask(GL_ENTRY_eglBindAPI), GL_VERSION_ES2);
  EXPECT_EQ(glEntryVersionMask(GL_ENTRY_glClear), GL_VERSION_BOTH);
  EXPECT_EQ(glEntryVersionMask(GL_ENTRY_glWeightPointerOES), 0);
}

// The real libraries: every slot holds the library's own function or, for a name the version
// lacks, the function that answers 0. No display is needed to load them.
TEST_F(GlLibraries, MesaLibrariesFillEverySlotOfEitherVersion) {
  // The test opens the libraries itself to have something to compare with: dlopen gives the same
  // library for the same name, so dlsym on these handles yields the addresses the loader should
  // have stored.
  void* gles2 = ::dlopen("libGLESv2.so.2", RTLD_NOW | RTLD_LOCAL);
  void* gles1 = ::dlopen("libGLESv1_CM.so.1", RTLD_NOW | RTLD_LOCAL);
  void* egl = ::dlopen("libEGL.so.1", RTLD_NOW | RTLD_LOCAL);
  if (!gles2 || !gles1 || !egl) GTEST_SKIP() << "the Mesa GL ES libraries are not installed";
  struct Version {
    int number;
    void* gles;
    int own, lacking, alsoLacking;  // an entry the version has, two it lacks
  };
  for (const Version& v :
       {Version{2, gles2, GL_ENTRY_glUseProgram, GL_ENTRY_glRotatef, GL_ENTRY_glCopyTexSubImage2D},
        Version{1, gles1, GL_ENTRY_glRotatef, GL_ENTRY_glUseProgram, GL_ENTRY_eglBindAPI}}) {
    SCOPED_TRACE(v.number);
    // Empties the slots that the previous round filled, so version 1 is resolved afresh.
    glLibrariesRelease();
    configSet("ZYR", "SysGlesVersion", std::to_string(v.number).c_str(), true);
    ASSERT_EQ(glLoadAndResolve(), 0);
    EXPECT_EQ(g_reports, std::vector<std::string>{}) << "every offered name resolves";
    EXPECT_EQ(reinterpret_cast<void*>(g_glResolved[v.own]), ::dlsym(v.gles, g_entryNames[v.own]));
    // The zero function is asked for by entry index, so the slot must hold the one for this very
    // entry. A name that the version offers but the library lacks leaves a null slot instead, and
    // is reported.
    EXPECT_EQ(g_glResolved[v.lacking], tableGlZeroFunction(v.lacking));
    EXPECT_EQ(g_glResolved[v.alsoLacking], tableGlZeroFunction(v.alsoLacking));
    EXPECT_EQ(reinterpret_cast<void*>(g_glResolved[GL_ENTRY_eglGetDisplay]), ::dlsym(egl, "eglGetDisplay"));
    EXPECT_EQ(reinterpret_cast<void*>(g_glResolved[GL_ENTRY_glClear]), ::dlsym(v.gles, "glClear"));
    for (int i = 0; i < GL_ENTRY_COUNT; ++i) EXPECT_NE(g_glResolved[i], nullptr) << g_entryNames[i];
  }
  ::dlclose(gles2);
  ::dlclose(gles1);
  ::dlclose(egl);
}

TEST_F(GlLibraries, Version2EntriesReachTheGles2LibraryAndGles1NamesAnswerZero) {
  useStandIns(2);
  entry<decltype(&glClear)>("glClear")(GL_COLOR_BUFFER_BIT);
  entry<decltype(&glUseProgram)>("glUseProgram")(7);
  entry<decltype(&glRotatef)>("glRotatef")(90, 0, 0, 1);
  // Looked up only after the calls, because the library is not in the process until the first of
  // them.
  const int* calls = symbol<int>("gl_fake_gles", "g_fakeGlesCalls");
  ASSERT_NE(calls, nullptr) << "the first call loaded the library named by SimulGles1Lib1";
  EXPECT_EQ(calls[0], 1);
  EXPECT_EQ(calls[1], 1);
  // Still the 7 from glUseProgram: a glRotatef that got through would have left its angle there.
  EXPECT_EQ(*symbol<uint32_t>("gl_fake_gles", "g_fakeGlesLastArgument"), 7u);
  EXPECT_EQ(calls[2], 0) << "glRotatef is no GL ES 2 function";
  EXPECT_EQ(entry<decltype(&eglGetError)>("eglGetError")(), 0x300E) << "SimulGles1Lib2 is the EGL library";
  EXPECT_EQ(glLoadAttempts(), 1);
}

TEST_F(GlLibraries, Version1EntriesReachTheGles1LibraryAndGles2NamesAnswerZero) {
  useStandIns(1);
  entry<decltype(&glRotatef)>("glRotatef")(45, 0, 0, 1);
  entry<decltype(&glUseProgram)>("glUseProgram")(7);
  const int* calls = symbol<int>("gl_fake_gles", "g_fakeGlesCalls");
  ASSERT_NE(calls, nullptr);
  EXPECT_EQ(calls[2], 1);
  EXPECT_EQ(*symbol<uint32_t>("gl_fake_gles", "g_fakeGlesLastArgument"), 45u);
  EXPECT_EQ(calls[1], 0) << "glUseProgram is no GL ES 1 function";
  EXPECT_EQ(entry<decltype(&glGetError)>("glGetError")(), 0x0505u);
}

TEST_F(GlLibraries, NamesNeitherLibraryHasAreReportedAndAnswerZeroWithoutReloading) {
  useStandIns(2);
  ASSERT_EQ(glLoadAndResolve(), 0);
  // The report goes on after the colon, so only its beginning is compared; rfind from position 0
  // is a test for a prefix.
  const std::string prefix = "Could not find function glViewport in GL libraries " +
                             fixtureLibrary("gl_fake_gles") + " or " + fixtureLibrary("gl_fake_egl") + ": ";
  EXPECT_TRUE(std::any_of(g_reports.begin(), g_reports.end(),
                          [&](const std::string& r) { return r.rfind(prefix, 0) == 0; }));
  // The spaces around the name keep a report about a longer name, such as glClearColor, from
  // counting as one about glClear.
  EXPECT_TRUE(std::none_of(g_reports.begin(), g_reports.end(),
                           [](const std::string& r) { return r.find(" glClear ") != std::string::npos; }));
  EXPECT_EQ(g_glResolved[GL_ENTRY_glViewport], nullptr);
  const size_t reports = g_reports.size();
  // The slot is null here, so the table's entry has to cope with it by itself: it answers 0, adds
  // no report and does not try the libraries again.
  entry<decltype(&glViewport)>("glViewport")(0, 0, 4, 4);
  EXPECT_EQ(entry<decltype(&glCheckFramebufferStatus)>("glCheckFramebufferStatus")(GL_FRAMEBUFFER), 0u);
  EXPECT_EQ(glLoadAttempts(), 1) << "an empty slot after a good load does not load again";
  EXPECT_EQ(g_reports.size(), reports);
}

TEST_F(GlLibraries, PaletteMatrixEntriesAreAlwaysTheZeroFunction) {
  useStandIns(1);
  entry<decltype(&glCurrentPaletteMatrixOES)>("glCurrentPaletteMatrixOES")(3);
  // The call above has also wrapped the table; before that table_ is all zero and there would be
  // nothing to compare.
  EXPECT_EQ(table_.unwrapped[tableIndexOf("glWeightPointerOES")], tableGlZeroFunction(GL_ENTRY_glWeightPointerOES));
  EXPECT_EQ(glLoadAttempts(), 0) << "they never load anything";
}

TEST_F(GlLibraries, MissingLibraryIsReportedOnceUntilTheCounterIsReset) {
  struct Missing {
    const char* key;
    int kind;
  };
  for (const Missing& m : {Missing{"SimulGles1Lib1", GL_LIBRARY_GLES}, Missing{"SimulGles1Lib2", GL_LIBRARY_EGL}}) {
    SCOPED_TRACE(m.key);
    // Each round needs the counter back at 0, since the report is shown only on the first attempt.
    glLibrariesRelease();
    g_reports.clear();
    useStandIns(2);
    configSet("ZYR", m.key, "/nonexistent/libMissing.so", true);
    const std::string text =
        "Couldn't load GL dll /nonexistent/libMissing.so. Please place this dll next to the zyr executable";
    EXPECT_EQ(glLoadAndResolve(), 1);
    EXPECT_EQ(glLoadAndResolve(), 1);
    EXPECT_EQ(g_reports, std::vector<std::string>{text}) << "shown on the first attempt only";
    EXPECT_EQ(glLoadAttempts(), 2);
    // Attempts 1 and 2 gave one report. After the reset the third call counts as a first attempt
    // again, which makes two.
    glLoadAttemptsReset();
    EXPECT_EQ(glLoadAndResolve(), 1);
    EXPECT_EQ(g_reports.size(), 2u) << "a reset counter shows it again";
  }
}

TEST_F(GlLibraries, GlCallWithoutItsLibraryEndsTheProcessWithMinusOne) {
  // In this style the child process starts the test program anew and runs the test up to the call,
  // instead of going on from a fork of a process that may have threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  useStandIns(2);
  configSet("ZYR", "SimulGles1Lib1", "/nonexistent/libMissing.so", true);
  auto clear = entry<decltype(&glClear)>("glClear");
  // An exit status keeps only its low eight bits, so -1 arrives as 255. The library is looked for
  // in the call itself, and so only in the child.
  EXPECT_EXIT(clear(GL_COLOR_BUFFER_BIT), ::testing::ExitedWithCode(255), "");
}

TEST_F(GlLibraries, ReleaseEmptiesTheSlotsAndTheNextCallLoadsAgain) {
  useStandIns(2);
  entry<decltype(&glClear)>("glClear")(GL_COLOR_BUFFER_BIT);
  EXPECT_NE(g_glResolved[GL_ENTRY_glClear], nullptr);
  glLibrariesRelease();
  EXPECT_EQ(g_glResolved[GL_ENTRY_glClear], nullptr);
  EXPECT_EQ(glLoadAttempts(), 0);
  entry<decltype(&glClear)>("glClear")(GL_DEPTH_BUFFER_BIT);
  EXPECT_EQ(glLoadAttempts(), 1);
  EXPECT_EQ(*symbol<uint32_t>("gl_fake_gles", "g_fakeGlesLastArgument"), uint32_t(GL_DEPTH_BUFFER_BIT));
}

}  // namespace
