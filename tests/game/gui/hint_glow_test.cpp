// The house hint as the player meets it: while an abode near the camera has more residents than it
// needs to send one out, the GUI's frame plays the hint loop and draws the hint's glow over the
// abode; once the first follower was sent out ("METRIC_FIRST_SPROG" held), both stop.
#include <gtest/gtest.h>

#include <cmath>

#include "frame/hashes.h"
#include "frame/quad_batch.h"
#include "frame/svc_online.h"
#include "gui/gui_draw.h"
#include "gui/gui_effects.h"
#include "gui/gui_main_draw.h"
#include "house_gui_fixture.h"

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

}  // namespace
