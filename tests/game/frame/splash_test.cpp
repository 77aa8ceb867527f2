// The splash pages on the test world's stepped clock: which page shows and when the last fade-out
// begins, skipping and taps, the timing of a page's hold window with the boot steps inside it, the
// frames that keep the last page opaque after the boot, and a page's layout (a picture taller than
// the screen, a picture that did not load).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "app/boot_steps.h"
#include "frame/boot_results.h"
#include "frame/frame_state.h"
#include "frame/quad_batch.h"
#include "app/splash.h"
#include "frame/splash_pages.h"
#include "graphics/texture.h"
#include "support/test_world.h"

namespace {

constexpr float kFrame = 1.0f / 30.0f;

struct Rect {
  float x, y, w, h;
  uint32_t alpha;
};

// The quads of this frame in pixels (the batch keeps them in its square space).
std::vector<Rect> Quads() {
  std::vector<Rect> out;
  const float W = gFrame.ScreenWidth, H = gFrame.ScreenHeight;
  const QuadVertex* v = GetQuadVertices();
  for (int q = 0; q < GetQuadBatchCounts().quads; ++q) {
    float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
    for (int i = 0; i < 4; ++i) {
      const float px = (v[4 * q + i].x + 1) * W / 2;
      const float py = (v[4 * q + i].y + 1) * W / 2 - (W - H) / 2;
      x0 = std::min(x0, px), x1 = std::max(x1, px), y0 = std::min(y0, py), y1 = std::max(y1, py);
    }
    out.push_back(Rect{x0, y0, x1 - x0, y1 - y0, v[4 * q].colour >> 24});
  }
  return out;
}

class Splash : public testsupport::GameTest {
 protected:
  void SetUp() override {
    gFrame.ScreenWidth = 1000;
    gFrame.ScreenHeight = 1000;
    ResetQuadBatch();
  }
  // One splash frame of 1/30 s with a fresh quad batch.
  int32_t frame() {
    ResetQuadBatch();
    return UpdateSplashScreen(kFrame);
  }
  // Every boot step takes a second of the world's clock.
  void slowBootSteps() {
    for (const char* step : {"GuiLevelStart", "InitSettlements", "InitLandscape"})
      world().fakes().onCall(step, [this] { world().advance(1000); });
  }
};

// ---- queries --------------------------------------------------------------------------------------

struct QueryCase {
  SplashListKind list;
  float clock;
  bool skip;
  bool showing;
  bool lastFadeOut;
  float clockAfter;
};

TEST_F(Splash, WhichPageShowsAndWhenTheLastFadeOutBegins) {
  const QueryCase cases[] = {
      {SPLASH_LIST_TIPS, 1.0f, false, true, false, 1.0f},
      {SPLASH_LIST_TIPS, 1.0f, true, true, true, 2.5f},
      {SPLASH_LIST_TIPS, 2.6f, true, true, true, 2.6f},  // already in the fade-out: no step back
      {SPLASH_LIST_DISCLAIMERS, 2.7f, false, true, false, 2.7f},
      {SPLASH_LIST_DISCLAIMERS, 5.5f, false, true, true, 5.5f},
      {SPLASH_LIST_DISCLAIMERS, 1.0f, true, true, false, 2.5f},  // the first page's fade-out only
      {SPLASH_LIST_STARTUP, 3.0f, true, false, true, 3.0f},
  };
  for (const QueryCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "list " << c.list << " clock " << c.clock << " skip " << c.skip);
    SelectSplashList(c.list);
    SetSplashClock(c.clock);
    if (c.skip) SkipSplashToFadeOut();
    EXPECT_EQ(IsSplashShowing(), c.showing);
    EXPECT_EQ(IsSplashInLastFadeOut(), c.lastFadeOut);
    EXPECT_FLOAT_EQ(GetSplashView().clock, c.clockAfter);
  }
}

TEST_F(Splash, TheMenusRequestChoosesTheTipsOrTheDisclaimersAndOtherKindsOnlyResetTheFrameCounter) {
  SelectSplashList(SPLASH_LIST_STARTUP);
  SetSplashClock(1.5f);
  CountSplashFrame();
  ShowSplashPages(1);
  EXPECT_EQ(GetSplashView().frameCounter, 0);
  EXPECT_FLOAT_EQ(GetSplashView().clock, 1.5f);
  EXPECT_EQ(GetSplashView().count, 1);
  ShowSplashPages(3);
  EXPECT_EQ(GetSplashView().count, 2);
  EXPECT_EQ(GetSplashView().clock, 0.0f);
  EXPECT_STREQ(GetSplashEntry(1)->image, "splash/BlankWrapper_Square.png");
  ShowSplashPages(0);
  EXPECT_EQ(GetSplashView().count, 1);
  EXPECT_STREQ(GetSplashEntry(0)->image, "splash/Tips_Square.png");
}

// The pages the pause menu opens, as the running world shows them (its frame counter raised before
// each splash frame): each holds until the player taps it, then fades out and is gone.
TEST_F(Splash, APageTheMenusShowInTheRunningWorldWaitsForATapAndThenFadesOut) {
  ASSERT_TRUE(world().bootWorld());
  for (const bool designNotes : {false, true}) {
    SCOPED_TRACE(designNotes ? "design notes" : "how to play");
    if (designNotes) ShowDesignNotesPages();
    else ShowSplashPages(0);
    for (int i = 0; i < 200; ++i) {  // over six seconds of frames
      CountSplashFrame();
      ASSERT_EQ(frame(), 1) << "frame " << i << ": the page left without a tap";
    }
    EXPECT_FLOAT_EQ(GetSplashView().clock, SPLASH_HOLD_END) << "held at the end of its hold window";
    EXPECT_EQ(OnSplashTap(), 1);
    int frames = 0;
    while (frames < 100) {
      CountSplashFrame();
      ++frames;
      if (frame() == 0) break;
    }
    EXPECT_LE(frames, 30) << "the fade-out after the tap";
    EXPECT_FALSE(IsSplashShowing());
  }
}

// ---- taps -----------------------------------------------------------------------------------------

TEST_F(Splash, ATapOnTheLastWaitingPageBeforeTheBootIsCompleteIsSwallowedAndChangesNothing) {
  EXPECT_EQ(OnSplashTap(), 0) << "no page, the press goes on";
  SelectSplashList(SPLASH_LIST_TIPS);
  frame();  // the page is loaded: it waits, with no hold
  SetSplashClock(1.0f);
  const SplashView before = GetSplashView();
  EXPECT_EQ(OnSplashTap(), 1);
  const SplashView after = GetSplashView();
  EXPECT_EQ(after.clock, before.clock);
  EXPECT_EQ(after.tapped, 0);
  EXPECT_EQ(after.waitForTap, 1);
}

TEST_F(Splash, ATapOnAWaitingPageEndsItsWaitOnceAndAPageThatDoesNotWaitSkipsOnlyAfterTheBoot) {
  SelectSplashList(SPLASH_LIST_DISCLAIMERS);
  frame();
  SetSplashClock(1.0f);
  EXPECT_EQ(OnSplashTap(), 1);  // the first of two pages: the boot need not be complete
  EXPECT_FLOAT_EQ(GetSplashView().clock, 1.0f + kFrame);
  EXPECT_EQ(GetSplashView().tapped, 1);
  EXPECT_EQ(GetSplashView().waitForTap, 0);
  EXPECT_EQ(OnSplashTap(), 1);  // its wait is over: swallowed
  EXPECT_FLOAT_EQ(GetSplashView().clock, 1.0f + kFrame);

  SelectSplashList(SPLASH_LIST_STARTUP);
  SetSplashClock(1.0f);
  EXPECT_EQ(OnSplashTap(), 1);
  EXPECT_FLOAT_EQ(GetSplashView().clock, 1.0f) << "the boot is still running";
  ASSERT_TRUE(world().bootWorld());
  SelectSplashList(SPLASH_LIST_STARTUP);
  SetSplashClock(1.0f);
  EXPECT_EQ(OnSplashTap(), 1);
  EXPECT_FLOAT_EQ(GetSplashView().clock, 2.5f);
}

// ---- timing ---------------------------------------------------------------------------------------

TEST_F(Splash, TheStartUpPageFadesInRunsTheWholeBootInOneFrameOfItsHoldWindowAndHoldsTill2Point4) {
  slowBootSteps();  // 3 s of steps: the last page's budget has no practical limit
  ASSERT_TRUE(WorldCreate());
  SelectSplashList(SPLASH_LIST_STARTUP);
  int frames = 0;
  std::vector<float> bootClocks;
  world().fakes().onCall("GuiLevelStart", [&] {
    world().advance(1000);
    bootClocks.push_back(GetSplashView().clock);
  });
  while (!IsBootComplete() && frames < 100) {
    frame();
    ++frames;
  }
  ASSERT_TRUE(IsBootComplete());
  ASSERT_EQ(bootClocks.size(), 1u);
  EXPECT_GE(bootClocks[0], SPLASH_HOLD_START);
  EXPECT_LE(bootClocks[0], SPLASH_HOLD_START + kFrame);
  EXPECT_NEAR(frames, 18, 1) << "0.6 s of 1/30 s frames";
  EXPECT_EQ(GetSplashView().hold, 0.0f) << "the start-up page's long hold ends with the boot";
  while (!IsSplashInLastFadeOut()) {
    frame();
    ++frames;
  }
  EXPECT_NEAR(GetSplashView().clock, 2.5f, kFrame + 1e-4);
  EXPECT_GE(frames, 75);
}

TEST_F(Splash, ANonFinalPageWhoseStepsPassTheBudgetJumpsToItsFadeOutUnlessItWaitsForATap) {
  slowBootSteps();
  ASSERT_TRUE(WorldCreate());
  SelectSplashList(SPLASH_LIST_DISCLAIMERS);
  GetSplashEntry(0)->waitForTap = 0;
  SetSplashClock(SPLASH_HOLD_START);
  frame();
  EXPECT_FALSE(IsBootComplete());
  EXPECT_GE(GetBootStepCounter(), 2);
  EXPECT_FLOAT_EQ(GetSplashView().clock, 2.5f) << "the budget ran out: on to the fade-out";

  // The same page waiting for its tap: its clock stays at the end of its window while the steps
  // go on frame after frame.
  GameResetAll();
  ASSERT_TRUE(WorldCreate());
  SelectSplashList(SPLASH_LIST_DISCLAIMERS);
  SetSplashClock(SPLASH_HOLD_START);
  frame();
  EXPECT_FALSE(IsBootComplete());
  EXPECT_FLOAT_EQ(GetSplashView().clock, SPLASH_HOLD_END);
  const int stepsInFirstFrame = GetBootStepCounter();
  frame();
  EXPECT_GT(GetBootStepCounter(), stepsInFirstFrame);
  for (int i = 0; i < 5 && !IsBootComplete(); ++i) frame();
  EXPECT_TRUE(IsBootComplete());
  EXPECT_FLOAT_EQ(GetSplashView().clock, SPLASH_HOLD_END) << "it still waits for its tap";
}

TEST_F(Splash, AfterTheBootTheFirstNineFramesKeepTheLastPageOpaqueAndTheTenthFades) {
  ASSERT_TRUE(world().bootWorld());
  SelectSplashList(SPLASH_LIST_STARTUP);
  SetSplashClock(2.4f);
  frame();
  for (int n = 1; n <= 11; ++n) {
    SCOPED_TRACE(n);
    CountSplashFrame();
    ASSERT_EQ(frame(), 1);
    const std::vector<Rect> quads = Quads();
    ASSERT_FALSE(quads.empty());
    // The last page's back colour fades with it, so its first quad shows the page's alpha.
    if (n <= 10) {
      EXPECT_EQ(quads[0].alpha, 255u);
    } else {
      EXPECT_LT(quads[0].alpha, 255u);
    }
    if (n <= 9) {
      EXPECT_FLOAT_EQ(GetSplashView().clock, 2.5f) << "held at the start of the fade-out";
    } else {
      EXPECT_GT(GetSplashView().clock, 2.5f) << "the fade-out begins";
    }
  }
  for (int n = 0; n < 20; ++n) CountSplashFrame(), frame();
  EXPECT_EQ(frame(), 0) << "the list is done";
  EXPECT_EQ(GetSplashView().loadedIndex, -1);
  EXPECT_FALSE(GetSplashView().heapMade);
}

// ---- layout ---------------------------------------------------------------------------------------

TEST_F(Splash, APictureTwiceAsTallAsWideFillsTheWidthOverflowsTheScreenAndPlacesItsText) {
  CQxTexture picture;
  picture.image.SetFormat(CQxBitmap::ABGR_8888);
  picture.image.SetWidth(64);
  picture.image.SetHeight(128);
  DrawSplash(&picture, 0x80FFFFFFu, 0xFF000000u, "words");
  const std::vector<Rect> quads = Quads();
  ASSERT_EQ(quads.size(), 2u);
  EXPECT_FLOAT_EQ(quads[0].w, 1000.0f);
  EXPECT_FLOAT_EQ(quads[0].h, 1000.0f);
  EXPECT_EQ(quads[0].alpha, 0xFFu);
  EXPECT_NEAR(quads[1].y, -500.0f, 1e-2) << "top";
  EXPECT_NEAR(quads[1].h, 2000.0f, 1e-2) << "g";
  EXPECT_EQ(quads[1].alpha, 0x80u);
  const std::vector<double> box = world().fakes().lastArgs("DrawIconButton");
  ASSERT_EQ(box.size(), 8u);
  EXPECT_DOUBLE_EQ(box[0], 40.0);  // m = 0.02 g
  EXPECT_DOUBLE_EQ(box[1], 40.0);  // the text's second coordinate: m + max(top, 0)
  EXPECT_DOUBLE_EQ(box[2], -460.0);
  EXPECT_DOUBLE_EQ(box[3], 1540.0);
  EXPECT_DOUBLE_EQ(box[4], 920.0);
  EXPECT_NEAR(box[5], 0.375 * 2000.0 / 960.0, 1e-6) << "fit 0.375";
  EXPECT_NEAR(box[6], -1.2, 1e-6);
  EXPECT_EQ(static_cast<uint32_t>(box[7]), 0x801A1A1Au) << "dark grey that fades with the page";
}

TEST_F(Splash, APageWhosePictureDidNotLoadShowsItsBackColourAlone) {
  CQxTexture empty;  // no pixels: no width to divide by
  DrawSplash(&empty, 0xFFFFFFFFu, 0xFF102030u, "words");
  DrawSplash(nullptr, 0xFFFFFFFFu, 0xFF102030u, nullptr);
  EXPECT_EQ(Quads().size(), 2u);
  EXPECT_EQ(world().fakes().calls("DrawIconButton"), 0);

  // Through the page's own load: the test folder has no splash pictures.
  SelectSplashList(SPLASH_LIST_TIPS);
  EXPECT_EQ(frame(), 1);
  EXPECT_EQ(GetSplashView().texture, nullptr);
  EXPECT_EQ(GetSplashView().loadedIndex, 0);
  EXPECT_EQ(Quads().size(), 1u);
  EXPECT_EQ(world().calls("zyrMemoryHeapCreate"), 1) << "the page's own heap";
}

}  // namespace
