// The layer's start over the call recorder: which EGL config it chooses, what it learns from the
// GPU's strings, its start count, callbacks and delayed error, and what a suspend and a resume
// do to EGL.
#include <algorithm>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "gl/gl_binaries.h"
#include "gl_start_fixture.h"

namespace {

using gltest::eglConfig;
using gltest::GlStarted;

// One row of the choice table: the configs the recorder offers, as attribute maps in the order EGL
// lists them, the settings that express the wishes, and the id that must win.
struct ConfigCase {
  const char* name;
  std::vector<std::map<EGLint, EGLint>> configs;
  std::map<std::string, int32_t> settings;
  EGLint chosenId;  // 0: none passes
};

class ConfigChoice : public GlStarted, public ::testing::WithParamInterface<ConfigCase> {};

// The recorder's config handles are positions counted from 1, so handle 2 is configs[1]. A null or
// out-of-range handle gives 0, the same value a case uses for "none passes".
EGLint chosenConfigId(EGLConfig config) {
  const auto& configs = testsupport::GlRecorder::instance().configs();
  const uintptr_t handle = reinterpret_cast<uintptr_t>(config);
  return handle == 0 || handle > configs.size() ? 0 : configs[handle - 1].at(EGL_CONFIG_ID);
}

TEST_P(ConfigChoice, TheBestScoringCandidateWins) {
  const ConfigCase& c = GetParam();
  gl().setConfigs(c.configs);
  // The settings must be written before the call below, since the wishes it is given are made in
  // that same statement.
  for (const auto& [key, value] : c.settings) settings()[key] = value;
  // Stays null when no config passes, which chosenConfigId turns into the 0 those cases expect.
  EGLConfig chosen = nullptr;
  const bool found = QxGLChooseConfig(reinterpret_cast<EGLDisplay>(0xD1), 0x200, QxGLConfigWishes(), &chosen);
  EXPECT_EQ(found, c.chosenId != 0);
  EXPECT_EQ(chosenConfigId(chosen), c.chosenId);
}

const std::map<EGLint, EGLint> kAlpha = {{EGL_ALPHA_SIZE, 8}};
// In the Never case each config breaks one rule only: 4 bits of red, the slow caveat, a depth of
// 15, no window bit. In RejectsAroundOneGoodConfig the 8-8-8 config wins with its lower score
// because the 5-6-5 one is out for its depth. The last two cases differ in whether some config has
// the wanted renderable type: if one does, the 5-6-5 without it is rejected; if none does, the
// type is not held against them and 5-6-5 wins by 10 to 8.
INSTANTIATE_TEST_SUITE_P(
    Configs, ConfigChoice,
    ::testing::Values(
        // No wishes: 5-6-5 scores 2 + 8 = 10, 8-8-8 only 8.
        ConfigCase{"NoWishesPrefer565", {eglConfig(1, 8, 8, 8), eglConfig(2, 5, 6, 5)}, {}, 2},
        ConfigCase{"Rgb888WishedPrefer888",
                   {eglConfig(1, 5, 6, 5), eglConfig(2, 8, 8, 8)},
                   {{"GL/EGL_RED_SIZE", 8}, {"GL/EGL_GREEN_SIZE", 8}, {"GL/EGL_BLUE_SIZE", 8}},
                   2},
        ConfigCase{"FourSamplesWished",
                   {eglConfig(1, 5, 6, 5), eglConfig(2, 5, 6, 5, {{EGL_SAMPLES, 4}})},
                   {{"GL/EGL_SAMPLE_BUFFERS", 1}, {"GL/EGL_SAMPLES", 4}},
                   2},
        ConfigCase{"AlphaWished", {eglConfig(1, 5, 6, 5), eglConfig(2, 8, 8, 8, kAlpha)}, {{"GL/EGL_ALPHA_SIZE", 8}}, 2},
        ConfigCase{"StencilWished",
                   {eglConfig(1, 5, 6, 5), eglConfig(2, 5, 6, 5, {{EGL_STENCIL_SIZE, 8}})},
                   {{"GL/EGL_STENCIL_SIZE", 8}},
                   2},
        ConfigCase{"FirstOfEqualScores", {eglConfig(3, 5, 6, 5), eglConfig(4, 5, 6, 5)}, {}, 3},
        ConfigCase{"NeverFourBitRedSlowShallowDepthOrNoWindow",
                   {eglConfig(1, 4, 6, 5), eglConfig(2, 5, 6, 5, {{EGL_CONFIG_CAVEAT, EGL_SLOW_CONFIG}}),
                    eglConfig(3, 5, 6, 5, {{EGL_DEPTH_SIZE, 15}}),
                    eglConfig(4, 5, 6, 5, {{EGL_SURFACE_TYPE, EGL_PBUFFER_BIT}})},
                   {},
                   0},
        ConfigCase{"RejectsAroundOneGoodConfig",
                   {eglConfig(1, 4, 6, 5), eglConfig(2, 8, 8, 8), eglConfig(3, 5, 6, 5, {{EGL_DEPTH_SIZE, 15}})},
                   {},
                   2},
        ConfigCase{"RenderableTypeCheckedWhenAnyHasIt",
                   {eglConfig(1, 5, 6, 5, {{EGL_RENDERABLE_TYPE, EGL_OPENGL_ES_BIT}}), eglConfig(2, 8, 8, 8)},
                   {},
                   2},
        ConfigCase{"RenderableTypeIgnoredWhenNoneHasIt",
                   {eglConfig(1, 8, 8, 8, {{EGL_RENDERABLE_TYPE, EGL_OPENGL_ES_BIT}}),
                    eglConfig(2, 5, 6, 5, {{EGL_RENDERABLE_TYPE, EGL_OPENGL_ES_BIT}})},
                   {},
                   2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(GlStarted, ForceConfigIdWinsEvenWhenNoConfigPasses) {
  // Both configs have 4 bits of red, which rules them out of the normal choice.
  gl().setConfigs({eglConfig(7, 4, 4, 4), eglConfig(9, 4, 4, 4)});
  ASSERT_FALSE(QxGLStart()) << "no config passes and none is forced";
  EXPECT_GE(gl().count("eglTerminate"), 1);
  // The failed start has to be ended and the EGL state reset, so that the second start in this
  // test begins afresh.
  QxGLTerminate();
  QxGLEglReset();

  // Names the config by its EGL_CONFIG_ID and not by its place in the list: 9 is the second one
  // here.
  settings()["GL/ForceConfigID"] = 9;
  ASSERT_TRUE(startLayer());
  EXPECT_EQ(chosenConfigId(QxGLEgl().config), 9);
  EXPECT_EQ(QxGLEgl().configId, 9);
}

TEST_F(GlStarted, CreatesDisplayContextAndSurfaceForTheGlVersion) {
  testsupport::GlWorld::glesVersion = 0x200;
  // Calls the layer's start directly, so the EGL calls it makes can be counted below.
  ASSERT_TRUE(QxGLStart());
  EXPECT_TRUE(QxGLIsReady());
  EXPECT_TRUE(QxGLEgl().ownsEGL);
  EXPECT_EQ(QxGLGetDisplay(), reinterpret_cast<EGLDisplay>(0xD1));
  EXPECT_EQ(QxGLGetContext(), reinterpret_cast<EGLContext>(0xC1));
  EXPECT_EQ(QxGLGetSurface(), reinterpret_cast<EGLSurface>(0x51));
  EXPECT_EQ(gl().count("eglBindAPI"), 1);
  ASSERT_EQ(gl().count("eglCreateContext"), 1);
  // Argument 3 is the attribute list, a pointer, so anything but zero means that a list was
  // passed.
  EXPECT_NE(gl().last("eglCreateContext")[3], 0.0) << "GL ES 2 asks for its client version";
  // Argument 1 is the config in both calls; a surface and a context made from different configs
  // might not work together.
  EXPECT_EQ(gl().last("eglCreateWindowSurface")[1], gl().last("eglCreateContext")[1]) << "one config";
}

TEST_F(GlStarted, AdoptsACurrentContextAndLeavesItAtStop) {
  // A current context, display and surface before the start are what make the layer adopt EGL
  // instead of creating its own.
  gl().answer("eglGetCurrentContext", 0xAC);
  gl().answer("eglGetCurrentDisplay", 0xAD);
  gl().answer("eglGetCurrentSurface", 0xA5);
  ASSERT_TRUE(startLayer());
  EXPECT_FALSE(QxGLEgl().ownsEGL);
  EXPECT_EQ(QxGLGetContext(), reinterpret_cast<EGLContext>(0xAC));
  EXPECT_EQ(QxGLGetSurface(), reinterpret_cast<EGLSurface>(0xA5));
  EXPECT_EQ(gl().count("eglCreateContext"), 0);
  // Ending the layer must leave the adopted context alive, since whoever made it may still be
  // using it.
  QxGLTerminate();
  EXPECT_EQ(gl().count("eglTerminate"), 0) << "an adopted EGL is not the layer's to end";
  EXPECT_EQ(gl().count("eglDestroyContext"), 0);
}

TEST_F(GlStarted, StartTwiceStartsOnceAndTheFirstTerminateOnlyCounts) {
  ASSERT_TRUE(QxGLStart());
  // The second start answers true without touching EGL and only raises the count to 2, so it takes
  // two terminates to end the layer.
  EXPECT_TRUE(QxGLStart());
  EXPECT_EQ(gl().count("eglInitialize"), 1);
  EXPECT_EQ(gl().count("eglCreateContext"), 1);
  QxGLTerminate();
  EXPECT_EQ(gl().count("eglTerminate"), 0);
  EXPECT_TRUE(QxGLIsReady());
  // The count reaches zero here, and only now are the context and the display ended.
  QxGLTerminate();
  EXPECT_EQ(gl().count("eglTerminate"), 1);
  EXPECT_EQ(gl().count("eglDestroyContext"), 1);
  EXPECT_FALSE(QxGLIsReady());
}

TEST_F(GlStarted, WithoutGlTheStartFailsQuietlyAndStopsCleanly) {
  // Headless: every GL and EGL entry answers 0.
  testsupport::GlRecorder& r = gl();
  // Drops the answers the fixture prepared, so that EGL offers no display; the one value set next
  // is all that GL still answers by itself.
  r.reset();
  r.setValues(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, {8});
  EXPECT_FALSE(QxGLStart());
  EXPECT_FALSE(QxGLIsReady());
  EXPECT_EQ(r.count("eglCreateContext"), 0);
  // Ending after a failed start must be harmless, and the GL calls below must still work
  // afterwards.
  QxGLTerminate();
  GLuint names[2] = {};
  glGenTextures(2, names);
  glBindTexture(GL_TEXTURE_2D, names[0]);
  EXPECT_EQ(r.count("glBindTexture"), 1) << "names pass through without a started layer";
}

struct RendererCase {
  const char* name;
  const char* renderer;
  int32_t emulatorLevel;
  bool angle;
};
class Renderers : public GlStarted, public ::testing::WithParamInterface<RendererCase> {};

TEST_P(Renderers, SetTheEmulatorLevelAndTheAngleFlag) {
  // The string has to be in place before the start, which is when the layer derives both results
  // from it.
  gl().setString(GL_RENDERER, GetParam().renderer);
  ASSERT_TRUE(startLayer());
  EXPECT_EQ(QxGLLayer().emulatorLevel, GetParam().emulatorLevel);
  EXPECT_EQ(QxGLEgl().angle, GetParam().angle);
}
// The emulator's name alone gives level 1. Level 2 needs "Intel" and "GM" in the same string as
// well: "Intel HD" stays at 1, and "Intel GM45" without the emulator's name stays at 0.
INSTANTIATE_TEST_SUITE_P(
    Strings, Renderers,
    ::testing::Values(RendererCase{"Plain", "Mesa llvmpipe", 0, false},
                      RendererCase{"Emulator", "PVRVFrame 10.0", 1, false},
                      RendererCase{"EmulatorOnIntelWithoutGM", "PVRVFrame on Intel HD", 1, false},
                      RendererCase{"EmulatorOnIntelGM", "PVRVFrame on Intel GM45", 2, false},
                      RendererCase{"IntelGMWithoutEmulator", "Intel GM45", 0, false},
                      RendererCase{"Angle", "ANGLE (Direct3D11)", 0, true}),
    [](const auto& info) { return std::string(info.param.name); });

// These three only supply addresses that are not null; the tests never call them.
void mapStandIn() {}
void unmapStandIn() {}
void pointerStandIn() {}
// Returns a recognisable pointer, so a test can tell that the forwarder really called it.
void* mapped(GLenum, GLenum) { return reinterpret_cast<void*>(0x1234); }

TEST_F(GlStarted, AnExtensionCountsOnlyWithEveryEntryPoint) {
  gl().setString(GL_EXTENSIONS, "GL_OES_mapbuffer GL_OES_blend_subtract GL_ATI_texture_compression_atitc");
  // Two of the three mapbuffer entries resolve and glUnmapBufferOES does not, so the extension is
  // off although its name is in the string.
  gl().setProcAddress("glMapBufferOES", &mapStandIn);
  gl().setProcAddress("glGetBufferPointervOES", &pointerStandIn);
  ASSERT_TRUE(startLayer());
  EXPECT_FALSE(QxGLIsExtensionAvailable(QX_GL_EXT_MAPBUFFER)) << "glUnmapBufferOES is missing";
  EXPECT_FALSE(QxGLIsExtensionAvailable(12)) << "glBlendEquationOES is missing";
  // The string holds GL_ATI_texture_compression_atitc, and the layer takes that for the same
  // extension.
  EXPECT_TRUE(QxGLIsExtensionAvailable(QX_GL_EXT_ATC_TEXTURE)) << "named by its other name";
  EXPECT_TRUE(QxGLIsExtensionAvailable(QX_GL_EXT_TEXTURE_ENV_COMBINE)) << "GL ES 1.1 or later";
  EXPECT_FALSE(QxGLIsExtensionAvailable(QX_GL_EXT_FRAMEBUFFER_OBJECT));
  EXPECT_EQ(glMapBufferOES(GL_ARRAY_BUFFER, 0), nullptr) << "an absent extension's forwarder answers nothing";
  EXPECT_EQ(glUnmapBufferOES(GL_ARRAY_BUFFER), GL_FALSE);
  // Both ends of the index range: the valid numbers run from 0 to the count less one, and others
  // answer false instead of reading outside the table.
  EXPECT_FALSE(QxGLIsExtensionAvailable(-1));
  EXPECT_FALSE(QxGLIsExtensionAvailable(QX_GL_EXTENSION_COUNT));
}

TEST_F(GlStarted, AResolvedExtensionIsCalledThroughItsForwarder) {
  gl().setString(GL_EXTENSIONS, "GL_OES_mapbuffer");
  // The cast only fits the recorder's parameter type; the forwarder calls the function with its
  // two real arguments.
  gl().setProcAddress("glMapBufferOES", reinterpret_cast<void (*)()>(&mapped));
  gl().setProcAddress("glUnmapBufferOES", &unmapStandIn);
  gl().setProcAddress("glGetBufferPointervOES", &pointerStandIn);
  // Starting as GL ES 1.0 is what turns off the texture-environment extension, which counts only
  // from 1.1 on.
  ASSERT_TRUE(startLayer(0x100));
  EXPECT_TRUE(QxGLIsExtensionAvailable(QX_GL_EXT_MAPBUFFER));
  EXPECT_FALSE(QxGLIsExtensionAvailable(QX_GL_EXT_TEXTURE_ENV_COMBINE)) << "GL ES 1.0";
  EXPECT_EQ(glMapBufferOES(GL_ARRAY_BUFFER, 0), reinterpret_cast<void*>(0x1234));
}

// Shared by the callback tests and kept between them, so each clears it first.
std::vector<std::string> g_ran;
// Records the first argument along with the user text, so "0:b" also proves that the callback was
// handed 0.
void callback(int32_t zero, void* user) {
  g_ran.push_back(std::to_string(zero) + ":" + static_cast<const char*>(user));
}

TEST_F(GlStarted, CallbacksRunByKeyInOrderAndAThirteenthIsRefused) {
  g_ran.clear();
  static const char* const kUsers[12] = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l"};
  // The keys alternate, so a, c, e and so on go under 0 and b, d, f and so on under 1.
  for (int i = 0; i < 12; ++i)
    EXPECT_EQ(QxGLRegisterCallback(i % 2, &callback, const_cast<char*>(kUsers[i])), 0);
  // The twelve places are shared by all keys: key 0 holds only six callbacks, yet one more is
  // refused with 1.
  EXPECT_EQ(QxGLRegisterCallback(0, &callback, const_cast<char*>("m")), 1);
  QxGLRunCallbacks(1);
  EXPECT_EQ(g_ran, (std::vector<std::string>{"0:b", "0:d", "0:f", "0:h", "0:j", "0:l"}));
}

TEST_F(GlStarted, APeekedExpectedErrorIsConsumedAndAnotherIsKept) {
  ASSERT_TRUE(startLayer());
  gl().pushError(GL_INVALID_ENUM);
  // The peek takes the error from the driver; as it is the expected one it is answered and
  // dropped, so nothing is left for glGetError.
  EXPECT_EQ(QxGLPeekError(GL_INVALID_ENUM), GLenum(GL_INVALID_ENUM));
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << "consumed";
  gl().pushError(GL_INVALID_VALUE);
  // An unexpected error is put aside in the layer. Peeks go on answering it until glGetError hands
  // it out once.
  EXPECT_EQ(QxGLPeekError(GL_INVALID_ENUM), GLenum(GL_INVALID_VALUE));
  EXPECT_EQ(QxGLPeekError(GL_INVALID_ENUM), GLenum(GL_INVALID_VALUE)) << "kept, answered again";
  EXPECT_EQ(glGetError(), GLenum(GL_INVALID_VALUE));
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(GlStarted, TheOptionsAreReadAndACacheOptionForcesConsistentHandles) {
  settings()["gl/ConsistentHandles"] = 0;
  settings()["gl/CacheVBOs"] = 1;
  settings()["gl/CacheVBOPointers"] = 1;
  // The false makes this a start that keeps GL over a suspend, unlike the default one.
  ASSERT_TRUE(startLayer(0x200, false));
  // The setting asked for 0, but the cached buffers need handles that stay the same, so the option
  // is forced to 1.
  EXPECT_EQ(QxGLGetOption(QX_GL_OPT_CONSISTENT_HANDLES), 1);
  EXPECT_EQ(QxGLGetOption(QX_GL_OPT_CACHE_TEXTURES), 0) << "GL is kept on a suspend";
  EXPECT_EQ(QxGLGetOption(QX_GL_OPT_CACHE_VBOS), 1);
  EXPECT_EQ(QxGLGetOption(QX_GL_OPT_CACHE_VBO_POINTERS), 1);
  EXPECT_TRUE(handlers.empty()) << "no GL events are wanted when GL is kept";
}

TEST_F(GlStarted, AnOpaqueWindowIsClearedToBlackInBothBuffers) {
  settings()["GX/GlesFrameBuffNoAlpha"] = 0;
  testsupport::GlWorld::glesVersion = 0x200;
  ASSERT_TRUE(QxGLStart());
  EXPECT_TRUE(QxGLLayer().surfaceOptions & QX_GL_SURF_ALPHA_IN_FRAMEBUFFER);
  const std::vector<std::string> seq = gl().sequence();
  std::vector<std::string> clears;
  // Keeps only the calls whose order matters here; whatever else the start does in between is left
  // out.
  for (const std::string& s : seq)
    if (s == "glClear" || s == "eglSwapBuffers" || s == "glClearColor") clears.push_back(s);
  // Must stop the test when it fails, because the range of four taken next would run past the end.
  ASSERT_GE(clears.size(), 4u);
  // One clear before the swap and one after it reach both buffers of a double-buffered window. The
  // clear colour is set once and holds for both.
  EXPECT_EQ(std::vector<std::string>(clears.begin(), clears.begin() + 4),
            (std::vector<std::string>{"glClearColor", "glClear", "eglSwapBuffers", "glClear"}));
  // The alpha of 1 is what makes the window opaque even though its framebuffer has an alpha
  // channel.
  EXPECT_EQ(gl().argsOf("glClearColor")[0], testsupport::glArgs(0.0f, 0.0f, 0.0f, 1.0f));
}

TEST_F(GlStarted, SuspendEndsEglAndResumeMakesItAgain) {
  ASSERT_TRUE(startLayer());
  // Event 0 is the suspend and event 1 the resume.
  raise(0);
  EXPECT_TRUE(QxGLEgl().suspended);
  EXPECT_FALSE(QxGLIsReady());
  EXPECT_EQ(gl().count("eglTerminate"), 1);
  EXPECT_EQ(gl().count("eglDestroyContext"), 1);
  EXPECT_EQ(gl().count("eglDestroySurface"), 1);
  // While EGL is gone the cached state describes no context, so the cache must not drop calls by
  // it.
  EXPECT_FALSE(QxGLStateCacheEnabled);
  raise(0);
  EXPECT_EQ(gl().count("eglTerminate"), 1) << "a second suspend does nothing";
  raise(1);
  EXPECT_FALSE(QxGLEgl().suspended);
  EXPECT_TRUE(QxGLIsReady());
  // The calls of the start itself are not in these counts, so each 1 is the work of the resume
  // alone.
  EXPECT_EQ(gl().count("eglInitialize"), 1);
  EXPECT_EQ(gl().count("eglCreateContext"), 1);
  EXPECT_EQ(gl().count("eglMakeCurrent"), 2) << "released at the suspend, current again at the resume";
  EXPECT_TRUE(QxGLStateCacheEnabled);
  raise(1);
  EXPECT_EQ(gl().count("eglInitialize"), 1) << "a resume without a suspend does nothing";
}

TEST_F(GlStarted, SuspendAndResumeRunTheLayerCallbacksAndReplayTheState) {
  g_ran.clear();
  // Both are registered before the start and must survive it.
  QxGLRegisterCallback(QX_GL_CALLBACK_SUSPEND, &callback, const_cast<char*>("suspend"));
  QxGLRegisterCallback(QX_GL_CALLBACK_RESUME, &callback, const_cast<char*>("resume"));
  ASSERT_TRUE(startLayer());
  // State set before the suspend, which the new context does not have until the layer replays it.
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  raise(0);
  EXPECT_EQ(g_ran, (std::vector<std::string>{"0:suspend"}));
  // Empties the log so that the calls found below can only come from the resume.
  gl().clear();
  raise(1);
  EXPECT_EQ(g_ran, (std::vector<std::string>{"0:suspend", "0:resume"}));
  // The two factors set by glBlendFunc come back through the separate call, with the colour pair
  // repeated for alpha.
  EXPECT_EQ(gl().last("glBlendFuncSeparate"),
            testsupport::glArgs(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA));
  bool blendOn = false;
  // The replay may enable several capabilities, so each glEnable is looked at and not only the
  // last.
  for (const auto& args : gl().argsOf("glEnable")) blendOn = blendOn || args[0] == GL_BLEND;
  EXPECT_TRUE(blendOn);
}

}  // namespace

namespace {

// The window surface's handler as the layer registered it, kept so that the test can raise the
// resize itself.
zyrCallback g_resizeHandler;
int g_unregistered;
// The first handler of a surface change is the window surface's (the virtual screen's follows).
int32_t surfaceRegister(int32_t id, zyrCallback callback, void*) {
  if (id == 1 && !g_resizeHandler) g_resizeHandler = callback;
  return 0;
}
int32_t surfaceUnRegister(int32_t id, zyrCallback callback) {
  // Counts only the removal of that same handler for event 1, so other handlers taken off at the
  // stop do not disturb the number.
  g_unregistered += id == 1 && callback == g_resizeHandler;
  return 0;
}

TEST_F(GlStarted, ASurfaceResizeMakesTheWindowSurfaceAgainWhenAsked) {
  g_resizeHandler = nullptr;
  g_unregistered = 0;
  settings()["GX/GlesSurfRecreateOnResize"] = 1;
  table_.set("zyrSurfaceRegister", &surfaceRegister).set("zyrSurfaceUnRegister", &surfaceUnRegister);
  ASSERT_EQ(QxAppBindLoaderTable(table_.table()), nullptr);
  ASSERT_TRUE(startLayer());
  ASSERT_NE(g_resizeHandler, nullptr);
  // The next surface gets another handle than the 0x51 of the start, so old and new can be told
  // apart.
  gl().answer("eglCreateWindowSurface", 0x52);
  g_resizeHandler(nullptr, nullptr);
  EXPECT_EQ(gl().last("eglDestroySurface"), testsupport::glArgs(0xD1, 0x51));
  EXPECT_EQ(QxGLGetSurface(), reinterpret_cast<EGLSurface>(0x52));
  // The new surface is bound for both drawing and reading, with the context 0xC1 from the start: a
  // resize replaces the surface and keeps the context.
  EXPECT_EQ(gl().last("eglMakeCurrent"), testsupport::glArgs(0xD1, 0x52, 0x52, 0xC1));
  EXPECT_TRUE(QxGLIsReady());
  QxGLTerminate();
  EXPECT_EQ(g_unregistered, 1);
}

}  // namespace

// Every name the layer asks eglGetProcAddress for, at its start with every extension offered and
// in its program-binary calls, is one the loader's list of GL procedures has
// (loader/core/gl_proc_entries.inc): the loader wraps only those, and a name outside it would reach
// the game module unwrapped.
namespace procnames {

std::vector<std::string> g_asked;
void standIn() {}
// Answers every name with a function, so no extension is given up for a missing entry before all
// its names have been asked for. The result must not be called for its effect.
void (*recordingProc(const char* name))() {
  g_asked.emplace_back(name ? name : "");
  return &standIn;
}

// Reads the list as text. A line counts only if the macro stands at its very start, which leaves
// out a definition or an indented use. The prefix is 12 characters long, so the name runs from
// there to the closing bracket. A file that cannot be opened gives an empty set, which the test's
// size check catches.
std::set<std::string> loaderList() {
  std::ifstream in(VARNOK_SOURCE_DIR "/loader/core/gl_proc_entries.inc");
  std::set<std::string> names;
  std::string line;
  while (std::getline(in, line)) {
    const size_t at = line.find("ZYR_GL_PROC(");
    if (at != 0) continue;
    const size_t end = line.find(')', at);
    if (end != std::string::npos) names.insert(line.substr(12, end - 12));
  }
  return names;
}

}  // namespace procnames

TEST_F(GlStarted, EveryProcedureTheLayerAsksForIsOneTheLoaderWraps) {
  std::string all;
  // Offers every extension the layer knows, separated by spaces as GL does, so the start looks up
  // the entries of all of them.
  for (const char* name : kQxGLExtensionNames) all += std::string(name) + " ";
  gl().setString(GL_EXTENSIONS, all.c_str());
  procnames::g_asked.clear();
  // Takes the place of the recorder's lookup and has to be bound before the start to see its
  // requests.
  table_.set("eglGetProcAddress", &procnames::recordingProc);
  ASSERT_EQ(QxAppBindLoaderTable(table_.table()), nullptr);
  ASSERT_TRUE(startLayer());
  const GLuint program = glCreateProgram();
  GLsizei length = 0;
  GLenum format = 0;
  uint8_t binary[16] = {};
  // These two calls are made for the lookups they cause; the contents of the buffer do not matter.
  QxGLGetProgramBinary(program, sizeof binary, &length, &format, binary);
  QxGLProgramBinary(program, format, binary, static_cast<GLint>(sizeof binary));
  const std::set<std::string> wrapped = procnames::loaderList();
  // Without these two checks an unread list or an unused lookup would leave too little to compare,
  // and the last loop could pass over an empty set.
  ASSERT_GT(wrapped.size(), 20u);
  ASSERT_GT(procnames::g_asked.size(), 20u) << "every extension's entries were asked for";
  for (const std::string& name : {std::string("glGetProgramBinaryOES"), std::string("glProgramBinaryOES")})
    EXPECT_NE(std::find(procnames::g_asked.begin(), procnames::g_asked.end(), name), procnames::g_asked.end()) << name;
  for (const std::string& name : procnames::g_asked) EXPECT_EQ(wrapped.count(name), 1u) << name << " is not in the loader's list";
}
