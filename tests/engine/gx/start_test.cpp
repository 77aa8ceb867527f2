// The module's start: settings, the depth function, brightness, GPU detection by renderer
// string, the hardware message, and a second start that changes nothing.
#include <algorithm>

#include "gx_fixture.h"
#include "image/bitmap.h"
#include "util/factory.h"
#include "util/hash.h"

namespace {

using gxtest::Gx;

TEST_F(Gx, ASecondStartChangesNothing) {
  settings()["GX/NumSlotsFront"] = 8;
  start();
  QxGxState* state = QxGxStatePtr;
  QxGx().flags |= QX_GX_FOG;
  settings()["GX/NumSlotsFront"] = 16;
  settings()["GX/DisplayFramerate"] = 1;
  QxGxStart();
  EXPECT_EQ(QxGxStatePtr, state);
  EXPECT_EQ(QxGx().numSlotsFront, 8);
  EXPECT_TRUE(QxGx().flags & QX_GX_FOG);
  EXPECT_FALSE(QxGx().flags & QX_GX_DISPLAY_FRAMERATE);
  EXPECT_TRUE(QxGxStarted());
}

// The draw data cache's size takes the forms of the loader's sizes, and nothing else.
struct CacheSizeCase {
  const char* text;
  int64_t size;  // 0: refused, and the start ends with 1
};
void PrintTo(const CacheSizeCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class DataCacheSize : public Gx, public ::testing::WithParamInterface<CacheSizeCase> {};

TEST_P(DataCacheSize, TakesTheLoadersIntegerFormsAndRefusesTheRest) {
  harness::g_settings["GX/DataCacheSize"] = GetParam().text;
  start();
  const bool exited = std::find(harness::g_events.begin(), harness::g_events.end(), "Exit 1") != harness::g_events.end();
  if (GetParam().size) {
    EXPECT_FALSE(exited);
    EXPECT_EQ(QxGx().dataCacheSize, GetParam().size);
  } else {
    EXPECT_TRUE(exited);
  }
}

INSTANTIATE_TEST_SUITE_P(Texts, DataCacheSize,
                         ::testing::Values(CacheSizeCase{"0x400000", 0x400000}, CacheSizeCase{"0X1000", 4096},
                                           CacheSizeCase{"020000", 8192}, CacheSizeCase{"+16384", 16384},
                                           CacheSizeCase{" 65536 \t", 65536}, CacheSizeCase{"0x", 0},
                                           CacheSizeCase{"4096k", 0}, CacheSizeCase{"99999999999", 0},
                                           CacheSizeCase{"0x100000000", 0}, CacheSizeCase{"-4096", 0},
                                           CacheSizeCase{"08192", 0}));

TEST_F(Gx, TheStartTakesItsDefaultsAndSettings) {
  start();
  const QxGxState& s = QxGx();
  EXPECT_EQ(s.numSlotsFront, 32);
  EXPECT_EQ(s.numSlotsBack, 4);
  EXPECT_EQ(s.dataCacheSize, 16384);
  EXPECT_EQ(s.frameTime, 4096000u);
  EXPECT_EQ(s.glApi, 2);
  EXPECT_EQ(s.perspMul, 160.0f);
  EXPECT_EQ(s.width, 480);
  EXPECT_EQ(s.height, 320);
  EXPECT_EQ(s.viewportWidth, 480);
  EXPECT_EQ(s.clearColour.b, 255);
  ASSERT_NE(s.defaultMaterial, nullptr);
  EXPECT_EQ(s.defaultMaterial->colAmbient[0], 255) << "white ambient without the legacy defaults";
  EXPECT_EQ(s.sortMode, QX_GX_SORT_PER_MATERIAL);
}

TEST_F(Gx, TheStartHandsTheImageModuleItsColourReductionSettings) {
  settings()["GX/ColourReduction"] = 1;
  settings()["GX/ColourReductionThreshold"] = 4;
  start();
  EXPECT_EQ(QxImageSettingsState.reducePalettes, 1);
  EXPECT_EQ(QxImageSettingsState.colourReductionLimit, 15u);

  // A later run without the keys starts from the image module's defaults again.
  settings().clear();
  QxGxRunReset();
  start();
  EXPECT_EQ(QxImageSettingsState.reducePalettes, 0);
}

TEST_F(Gx, BrightnessAndDepthFunctionFollowTheSettings) {
  struct Case {
    int32_t dispBright;
    int32_t fifo;
    uint16_t brightness;
    uint32_t depthFunc;
  };
  const Case cases[] = {{20, 0, 0, GL_LEQUAL}, {-1, 1, 15, GL_LESS}, {8, 0, 9, GL_LEQUAL}, {7, 2, 10, GL_LESS}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dispBright);
    settings()["ZYR/DispBright"] = c.dispBright;
    settings()["GX/DrawPriorityFIFO"] = c.fifo;
    QxGxRunReset();
    start();
    EXPECT_EQ(QxGx().brightness, c.brightness);
    EXPECT_EQ(QxGx().depthFunc, c.depthFunc);
    EXPECT_EQ((QxGx().flags & QX_GX_DRAW_PRIORITY_FIFO) != 0, c.fifo != 0);
  }
}

TEST_F(Gx, TheRendererStringSetsTheCapabilities) {
  struct Case {
    const char* renderer;
    const char* allowPixelFlinger;
    bool hardware;
    uint32_t set;
    uint32_t cleared;
  };
  const Case cases[] = {
      {"PowerVR SGX 540", nullptr, true, 0x1000, 0x81},
      {"Mali-400 MP", nullptr, true, 0x1000, 0x100 | 0x81},
      {"Android PixelFlinger 1.4", nullptr, false, 0, 0},
      {"Android PixelFlinger 1.4", "1", true, 0, 0x1000},
      {"ANGLE (DX11 adapter)", nullptr, true, 0, 0x4000 | 0x1000},
      {"Mesa llvmpipe", nullptr, true, 0x200, 0x1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.renderer);
    harness::g_events.clear();
    settings().erase("GX/AllowAndroidPixelFlinger");
    if (c.allowPixelFlinger) settings()["GX/AllowAndroidPixelFlinger"] = 1;
    QxGxRunReset();
    gl().setString(GL_RENDERER, c.renderer);
    start();
    EXPECT_EQ(QxGx().hardware, c.hardware);
    EXPECT_EQ(reports(kQxGxNoHardwareMessage), c.hardware ? 0 : 1);
    if (!c.hardware) continue;
    EXPECT_EQ(QxGx().caps & c.set, c.set);
    EXPECT_EQ(QxGx().caps & c.cleared, 0u);
  }
}

TEST_F(Gx, CapabilitySettingsWinOverTheDetection) {
  settings()["GX/TBDR"] = 1;
  settings()["GX/RGBAUpload"] = 0;
  settings()["GX/DisableFBOSurface"] = 1;
  start();
  EXPECT_TRUE(QxGx().caps & QX_GX_CAP_TBDR);
  EXPECT_FALSE(QxGx().caps & QX_GX_CAP_RGBA_UPLOAD);
  EXPECT_FALSE(QxGx().caps & QX_GX_CAP_FBO_SURFACES);

  QxGxRunReset();
  settings().clear();
  gl().setValues(GL_SHADER_COMPILER, {0});
  start();
  EXPECT_FALSE(QxGx().caps & QX_GX_CAP_COMPILE_SHADERS) << "GL ES 2 without a shader compiler";
}

TEST_F(Gx, TheClearColourGoesToGlInTheFormOfThePipeline) {
  start();
  QxGxSetColClear(255, 0, 51, 255);
  EXPECT_EQ(gl().last("glClearColor"), testsupport::glArgs(1.0f, 0.0f, 0.2f, 1.0f));
  QxGxRunReset();
  testsupport::GlWorld::glesVersion = 0x101;
  start();
  QxGxSetColClear(255, 0, 1, 0);
  EXPECT_EQ(gl().last("glClearColorx"), testsupport::glArgs(255 * 256 + 128, 128, 256 + 128, 128));
  EXPECT_EQ(QxGx().glApi, 1);
}

// A class a run registered must not outlive the run: the next run would build its objects from
// the stale entry instead of the class it registers itself. The reset gives back the utility start
// that the module's start took, and only that one.
CQxManaged* makeNothing() { return nullptr; }

TEST_F(Gx, AResetGivesBackTheUtilityStartItsStartTook) {
  start();
  ASSERT_EQ(QxUtilStartCount(), 1);
  QxFactoryRegister("CQxRunScoped", makeNothing, 16);
  QxGxRunReset();
  EXPECT_EQ(QxUtilStartCount(), 0);
  QxUtilInit();
  EXPECT_EQ(QxFactoryGetSize(QxStringHash("CQxRunScoped")), 0u) << "the class table went with the run";

  // Another holder's start stays through a start and a reset, and a reset of a module that was
  // not started gives back nothing.
  start();
  QxGxRunReset();
  EXPECT_EQ(QxUtilStartCount(), 1);
  QxGxRunReset();
  EXPECT_EQ(QxUtilStartCount(), 1);
  QxUtilStop();
}

}  // namespace
