// The house hint as the player meets it: while an abode near the camera has more residents than it
// needs to send one out, the GUI's frame plays the hint loop and draws the hint's glow over the
// abode; once the first follower was sent out ("METRIC_FIRST_SPROG" held), both stop.
#include <gtest/gtest.h>

#include <cmath>

#include "frame/hashes.h"
#include "frame/quad_batch.h"
#include "frame/picking.h"
#include "frame/svc_online.h"
#include "gui/gui_draw.h"
#include "gui/gui_effects.h"
#include "gui/gui_main_draw.h"
#include "house_gui_fixture.h"
#include "settlements/temple.h"

namespace {

constexpr float kFrame = 1.0f / 30.0f;
constexpr float kGlowU = 0.44433594f, kGlowV = 0.6279297f, kGlowSize = 0.0546875f;

class HintGlow : public guitest::HouseGuiTest {
 protected:
  HintGlow() : HouseGuiTest(true) {}
  // One frame of the GUI as the game runs it: the batch opened, the GUI, then the frame's markers.
  static void frame() {
    ResetQuadBatch();
    gFrame.FrameTime = kFrame;
    DrawGui(kFrame);
    DrawPulsingMarkers(kFrame);
  }
  // Quads of this frame cut from the glow's rectangle of the GUI sheet.
  static int glowQuads() {
    const QuadBatchCounts counts = GetQuadBatchCounts();
    const QuadVertex* v = GetQuadVertices();
    int n = 0;
    for (int32_t q = 0; v && q < counts.quads; ++q) {
      float u0 = 1e9f, v0 = 1e9f, u1 = -1e9f, v1 = -1e9f;
      for (int c = 0; c < 4; ++c) {
        const QuadVertex& p = v[q * 4 + c];
        u0 = std::fmin(u0, p.u), v0 = std::fmin(v0, p.v), u1 = std::fmax(u1, p.u), v1 = std::fmax(v1, p.v);
      }
      n += std::fabs(u0 - kGlowU) < 1e-5f && std::fabs(v0 - kGlowV) < 1e-5f &&
           std::fabs(u1 - u0 - kGlowSize) < 1e-5f && std::fabs(v1 - v0 - kGlowSize) < 1e-5f;
    }
    return n;
  }
  static bool hintSoundPlays() { return GetMainGuiState().hintSound != nullptr; }
  // The centre of this frame's one glow, in the batch's units; false when there is none.
  static bool glowCentre(float* x, float* y) {
    const QuadBatchCounts counts = GetQuadBatchCounts();
    const QuadVertex* v = GetQuadVertices();
    for (int32_t q = 0; v && q < counts.quads; ++q) {
      if (std::fabs(v[q * 4].u - kGlowU) > kGlowSize + 1e-5f || std::fabs(v[q * 4].v - kGlowV) > kGlowSize + 1e-5f)
        continue;
      *x = *y = 0;
      for (int c = 0; c < 4; ++c) *x += v[q * 4 + c].x / 4, *y += v[q * 4 + c].y / 4;
      return true;
    }
    return false;
  }
};

TEST_F(HintGlow, AnAbodeReadyToSendAFollowerOutGlowsWhileTheHintSoundsUntilTheFirstIsSentOut) {
  Abode* a = houses->found(guitest::kHouseAt, guitest::kHouseAt, 2, 0);
  testsupport::AbodeWorld::complete(a);
  for (int i = 0; i < 4; ++i) a->building.AddResident(100.0f, 0);
  ASSERT_TRUE(AnyHouseWantsFollower());

  for (int i = 0; i < 20; ++i) frame();
  EXPECT_TRUE(hintSoundPlays());
  EXPECT_EQ(glowQuads(), 1) << "one glow, over the one abode";

  ClaimUnlockItem(HashStringId("METRIC_FIRST_SPROG"));
  for (int i = 0; i < 90; ++i) frame();
  EXPECT_FALSE(hintSoundPlays());
  EXPECT_EQ(glowQuads(), 0);
}

// The story temple's glow floats where the temples' info display does: raising the tunable raises
// the glow by as much as the display's own projected point moves.
TEST_F(HintGlow, TheStoryTemplesGlowFollowsTheTemplesInfoDisplayHeight) {
  // Off the camera's axis, so that a change of height moves the point on the screen.
  Temple* t = G->temples.Allocate();
  t->building.Init(0, guitest::kHouseAt + 6.0f, guitest::kHouseAt + 6.0f, 0.0f, 0.0f, 2, 1.0f, nullptr, nullptr, 0, 0.0f);
  t->building.m_state = TEMPLE_COMPLETE;
  ASSERT_EQ(t->Kind(), 0) << "a story temple";
  // A camera looking at the temple from the side, so that heights show on the screen.
  const float eye[4] = {t->X(), t->Y() - 30.0f, t->Z() + 10.0f, 0}, focus[4] = {t->X(), t->Y(), t->Z(), 0};
  const float up[4] = {0, 0, 1, 0};
  SetCameraView(eye, focus, up, gFrame.ScreenWidth, 0.5f, 1000.0f);
  const float saved = TempleInfoDisplayZOffset;
  float x6 = 0, y6 = 0, x10 = 0, y10 = 0;
  for (int i = 0; i < 20; ++i) frame();
  ASSERT_TRUE(glowCentre(&x6, &y6)) << "the story temple's hint glows";
  TempleInfoDisplayZOffset = 10.0f;
  frame();
  ASSERT_TRUE(glowCentre(&x10, &y10));
  TempleInfoDisplayZOffset = saved;
  float at6[4] = {}, at10[4] = {};
  ProjectToScreen(at6, t->X(), t->Y(), t->Z() + 6.0f - 1.2f);
  ProjectToScreen(at10, t->X(), t->Y(), t->Z() + 10.0f - 1.2f);
  ASSERT_GT(std::hypot(at10[0] - at6[0], at10[1] - at6[1]), 1.0f) << "the display moves on the screen";
  // The batch holds the quad in units of half the screen's width.
  const float perPixel = 2.0f / gFrame.ScreenWidth;
  EXPECT_NEAR((x10 - x6) / perPixel, at10[0] - at6[0], 0.5f);
  EXPECT_NEAR((y10 - y6) / perPixel, at10[1] - at6[1], 0.5f);
}

}  // namespace
