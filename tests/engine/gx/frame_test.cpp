// Frame control with a stepped clock: frame time, ticks and animated materials, orientation,
// projection changes that flush first, the debug cursor, and a headless run.
#include <cmath>

#include "gx_fixture.h"

namespace {

using gxtest::g_backEndCalls;
using gxtest::Gx;
using testsupport::GlWorld;

// The expected values fit a time kept in 1/4096 ms: ten steps of 16 ms average 16 ms a frame, and
// 16 x 4096 = 65536. Until the tenth present the starting value stays, 1000 x 4096 = 4096000.
TEST_F(Gx, TheFrameTimeIsMeasuredEveryTenthFrame) {
  start();
  for (int frame = 1; frame <= 10; ++frame) {
    GlWorld::timeMs += 16;
    if (frame < 10) {
      QxGxPresent();
      EXPECT_EQ(QxGx().frameTime, 4096000u) << frame;
    } else {
      QxGxPresent();
    }
  }
  EXPECT_EQ(QxGx().frameTime, 65536u);
  EXPECT_EQ(QxGx().frameCount, 10u);
  EXPECT_EQ(std::count(g_backEndCalls.begin(), g_backEndCalls.end(), "swap"), 10);
}

// Makes a material whose frames lie four to a row in cells of 0.25 by 0.5, so the eight frames
// used here fill the whole texture in two rows. The list gets the bare pointer, so the caller must
// both delete the material and take it off the list.
CQxMaterial* animated(float ticksPerFrame, float frameCount) {
  CQxMaterial* m = new CQxMaterial();
  m->anim = new QxGxMaterialAnim();
  m->anim->ticksPerFrame = ticksPerFrame;
  m->anim->frameCount = frameCount;
  m->anim->framesPerRow = 4;
  m->anim->cellWidth = 0.25f;
  m->anim->cellHeight = 0.5f;
  QxGx().animatedMaterials.Append(m);
  return m;
}

TEST_F(Gx, TicksStepAnimatedMaterialsByTheirPeriodAcrossTheWrap) {
  start();
  CQxMaterial* everyTick = animated(1, 8);
  CQxMaterial* everyThird = animated(3, 8);
  CQxMaterial* paused = animated(1, 8);
  // With this flag set the frame must stay at 0 although the period of one tick comes round on
  // each update.
  paused->anim->animFlags = 1;
  std::vector<float> thirds;
  for (int i = 0; i < 9; ++i) {
    QxGxTickUpdate();
    thirds.push_back(everyThird->anim->frame);
  }
  // A period of 3 steps on ticks 3, 6 and 9, so the first two updates still show frame 0.
  EXPECT_EQ(thirds, (std::vector<float>{0, 0, 1, 1, 1, 2, 2, 2, 3}));
  EXPECT_EQ(everyTick->anim->frame, 1.0f) << "9 ticks on 8 frames";
  EXPECT_EQ(paused->anim->frame, 0.0f);
  // Frame 1 is the second cell of the first row, so its u offset is 1 x 0.25.
  EXPECT_EQ(everyTick->uvRecords[0][0], 0.25f);

  // Both counters are moved together, so that lastTick does not stay behind at the ninth tick when
  // ticks jumps ahead.
  QxGx().ticks = 65534;
  QxGx().lastTick = 65534;
  QxGxTickUpdate();  // 65535
  const float before = everyTick->anim->frame;
  QxGxTickUpdate();  // wraps to 0 in 16 bits
  EXPECT_EQ(static_cast<uint16_t>(QxGx().ticks), 0);
  EXPECT_EQ(everyTick->anim->frame, std::fmod(before + 1, 8.0f));
  for (CQxMaterial* m : {everyTick, everyThird, paused}) delete m;
  // The list still counts the materials just deleted, so its length is cleared by hand before
  // anything walks it again.
  QxGx().animatedMaterials.m_length = 0;
}

TEST_F(Gx, OrientationOneTurnsTheSurfaceAndTakesTheWholeViewport) {
  start();
  QxGxSetScreenOrient(1);
  // A reference to the live state, so the checks after the later orientation call see its effect
  // too.
  const QxGxState& s = QxGx();
  EXPECT_EQ(s.width, 320);
  EXPECT_EQ(s.height, 480);
  EXPECT_EQ(s.viewportWidth, 320);
  EXPECT_EQ(s.viewportHeight, 480);
  EXPECT_EQ(s.clipW, 480) << "the clip is in device pixels";
  EXPECT_EQ(s.clipH, 320);

  // A deferred device change is kept as orientation + 1.
  QxGx().orientationLock = -1;
  // With the lock at -1 the turn to 2 is not applied: orientation stays 1 and the lock becomes 2 +
  // 1 = 3.
  QxGxDeviceOrientationChanged(2);
  EXPECT_EQ(s.orientation, 1);
  EXPECT_EQ(s.orientationLock, 3);
}

TEST_F(Gx, AProjectionChangeFlushesPendingDrawsFirstAndAnUnchangedOneDoesNot) {
  start();
  QxGx().dirty = 1;
  const uint16_t flushes = QxGx().flushCount;
  // 160 is the value already in force, so even with draws marked pending nothing is flushed.
  QxGxSetPerspMul(160.0f);
  EXPECT_EQ(QxGx().flushCount, flushes);
  EXPECT_TRUE(g_backEndCalls.empty());
  QxGxSetPerspMul(200.0f);
  EXPECT_EQ(QxGx().flushCount, flushes + 1);
  ASSERT_EQ(g_backEndCalls, std::vector<std::string>{"flush"});
  EXPECT_EQ(gxtest::g_perspMulAtFlush, 160.0f) << "the pending draws keep the old projection";
  EXPECT_EQ(QxGx().perspMul, 200.0f);
  // The depth scale is derived from the multiplier and must change with it: 262144 / 200 =
  // 1310.72.
  EXPECT_EQ(QxGx().zScale, 262144.0f / 200.0f);
  QxGxSetFarZNearZ(12288.0f, 32.0f);
  EXPECT_EQ(QxGx().flushCount, flushes + 1);
}

TEST_F(Gx, TheViewMatrixInvertsAndTheModelMatrixFollowsIt) {
  start();
  CQxMat view{};
  view.m[1] = 1;  // a quarter turn about z
  view.m[3] = -1;
  view.m[8] = 1;
  view.tx = 10;
  QxGxSetViewMatrix(view);
  CQxMat model{};
  model.m[0] = model.m[4] = model.m[8] = 1;
  model.tx = 10;
  model.ty = 5;
  QxGxSetModelMatrix(model);
  const CQxMat& mv = QxGx().modelViewMatrix;
  // (model - view translation) = (0, 5, 0), carried by the transposed view rotation.
  EXPECT_FLOAT_EQ(mv.tx, 5.0f);
  EXPECT_FLOAT_EQ(mv.ty, 0.0f);
  EXPECT_FLOAT_EQ(mv.m[1], -1.0f) << "the model rotation times the transposed view rotation";
  // The inverted view alone: its translation (-10, 0, 0) goes through the same turn that carries
  // (0, 5, 0) to (5, 0, 0), which gives (0, 10, 0).
  EXPECT_FLOAT_EQ(QxGx().viewSpaceMatrix.tx, 0.0f);
  EXPECT_FLOAT_EQ(QxGx().viewSpaceMatrix.ty, 10.0f);
}

TEST_F(Gx, TheDebugCursorDrawsFourArmsAtThePointer) {
  settings()["GX/DrawCursor"] = 1;
  start();
  GlWorld::pointerX = 100;
  GlWorld::pointerY = 50;
  // The left arm starts at 100 - 14 = 86 and runs 14 - 3 = 11 pixels, and the right one starts at
  // 100 + 3 = 103. The vertical arms do the same around y = 50. All four come before the swap, so
  // they belong to the frame being shown.
  QxGxPresent();
  // width 480 x size 3 = 1440: arms of 14 with a gap of 3, 1 thick, centred by 0.
  EXPECT_EQ(g_backEndCalls, (std::vector<std::string>{"rect 86 50 11 1", "rect 103 50 11 1", "rect 100 36 1 11",
                                                      "rect 100 53 1 11", "swap"}));
}

TEST_F(Gx, WithoutGlAHundredFramesRunWithDrawingSkipped) {
  testsupport::TestTable quiet = harness::fakeTable();  // every GL entry answers 0
  GlWorld::glesVersion = 0;
  // The settings, the GL and surface queries and the clock still come from GlWorld, so the two
  // drawing options below are really switched on while GL itself is absent.
  quiet.set("zyrConfigGetInt", &GlWorld::configGetInt)
      .set("zyrGLGetInt", &GlWorld::glGetInt)
      .set("zyrSurfaceGetInt", &GlWorld::surfaceGetInt)
      .set("zyrTimerGetMs", &GlWorld::timerGetMs);
  ASSERT_EQ(QxAppBindLoaderTable(quiet.table()), nullptr);
  settings()["GX/DrawCursor"] = 1;
  settings()["GX/DisplayFramerate"] = 1;
  start();
  EXPECT_FALSE(QxGx().hardware);
  for (int frame = 0; frame < 100; ++frame) {
    QxGxSetColClear(0, 0, 0, 255);
    QxGx().hooks.clear(3);
    QxGxTickUpdate();
    QxGxDrawPending();
    QxGxPresent();
    GlWorld::timeMs += 16;
  }
  EXPECT_EQ(QxGx().frameCount, 100u);
  // clearHook writes nothing to this list, so an empty list speaks for flushes, swaps, rectangles
  // and the frame rate, not for clears.
  EXPECT_TRUE(g_backEndCalls.empty()) << "the back end is not used without GL";
  EXPECT_EQ(reports(kQxGxNoHardwareMessage), 1);
}

}  // namespace
