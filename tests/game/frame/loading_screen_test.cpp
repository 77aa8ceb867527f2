// The loading screen and the connection-error dialog: what a loading frame draws and presents, the
// dialog's hit boxes, the retries of a registration, and the answers of the headless dialog.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "frame/bitmap_font.h"
#include "frame/frame_state.h"
#include "frame/loading_screen.h"
#include "frame/quad_batch.h"
#include "online/server_link.h"
#include "graphics/texture.h"
#include "gx/gx.h"
#include "qxcrt/zyr_api.h"
#include "support/font_file.h"
#include "support/test_world.h"

namespace {

class Loading : public testsupport::GameTest {
 protected:
  void SetUp() override {
    gFrame.ScreenWidth = 1000;
    gFrame.ScreenHeight = 500;
    std::ofstream(world().folder().file("normal.font"), std::ios::binary) << testsupport::SampleFontFile().bytes();
    gFrame.NormalFont = CreateBitmapFont("normal.font", 1.0f);
    std::snprintf(gFrame.BalanceFolderName, sizeof gFrame.BalanceFolderName, "BalanceFiles_b1.4");
  }
  void TearDown() override {
    DestroyBitmapFont(gFrame.NormalFont);
    gFrame.NormalFont = nullptr;
  }

  // Pictures the test owns in place of the two loaded ones.
  void usePictures(int ackWidth, int ackHeight) {
    logo_.image.SetFormat(CQxBitmap::ABGR_8888);
    ack_.image.SetFormat(CQxBitmap::ABGR_8888);
    logo_.image.SetWidth(512);
    logo_.image.SetHeight(512);
    ack_.image.SetWidth(static_cast<uint16_t>(ackWidth));
    ack_.image.SetHeight(static_cast<uint16_t>(ackHeight));
    gLoadingScreen.logo = &logo_;
    gLoadingScreen.acknowledgements = &ack_;
    gLoadingScreen.logoSize = 0.4f * gFrame.ScreenHeight;
    gLoadingScreen.texturesLoaded = true;
  }
  // The graphics module started, its clear slot recording each clear; onClear() runs at each one,
  // which is once a frame.
  static std::vector<uint32_t>& clears() {
    static std::vector<uint32_t> recorded;
    return recorded;
  }
  static std::function<void()>& onClear() {
    static std::function<void()> action;
    return action;
  }
  static void recordClears() {
    QxGxStart();
    clears().clear();
    onClear() = nullptr;
    QxGx().hooks.clear = [](uint32_t mask) {
      clears().push_back(mask);
      if (onClear()) onClear()();
    };
  }

  void dropPictures() { gLoadingScreen.logo = gLoadingScreen.acknowledgements = nullptr; }

  static const QuadVertex* quad(int i) { return GetQuadVertices() + 4 * i; }
  static float left(int i) { return (quad(i)[0].x + 1) * 500; }
  static float top(int i) { return (quad(i)[0].y + 1) * 500 - 250; }
  static float width(int i) { return (quad(i)[1].x - quad(i)[0].x) * 500; }
  static float height(int i) { return (quad(i)[2].y - quad(i)[0].y) * 500; }

  // A server that stays quiet, so a file it is asked for cannot be read: the first failures
  // registrations fail (each pumps the link once and finds the server quiet), then the server is
  // no longer configured and the later ones read the file as it stands.
  void failRegistrations(int failures) {
    RestoreServerFlags(0);  // data files are fetched, not taken as they stand
    world().setSetting("ZYR", "GameServerHost", "localhost");  // without a CA file it never connects
    StartGameServerLink();
    // Silent for more than 10 seconds of frames (a single stall would count as contact).
    for (int i = 0; i < 11; ++i) {
      world().advance(1000);
      GameServerUpdate(false);
    }
    world().fakes().onCall("SteamUpdate", [this, failures] {
      if (++asked_ < failures) return;
      world().setSetting("ZYR", "GameServerHost", "");
      StartGameServerLink();
    });
  }
  int exits(int code) const {
    int n = 0;
    for (const std::string& e : harness::g_events) n += e == "Exit " + std::to_string(code);
    return n;
  }

  CQxTexture logo_, ack_;
  int asked_ = 0;
};

TEST_F(Loading, TheLoadingScreenPresentsFiveFramesOfLogoAcknowledgementsAndText) {
  usePictures(300, 100);
  recordClears();
  DrawLoadingScreen();
  EXPECT_EQ(world().calls("zyrDeviceYield"), LOADING_SCREEN_FRAMES);
  EXPECT_EQ(clears(), std::vector<uint32_t>(5, 3));
  EXPECT_EQ(GetQuadDepth(), 1.0f);
  // The last frame's quads: the logo, the acknowledgements, then "Loading..." glyph by glyph.
  ASSERT_EQ(GetQuadBatchCounts().quads, 2 + 10);
  const float s = 200, a = 150, b = 50, m = 15;
  EXPECT_NEAR(left(0), 500 - s / 2, 1e-3);
  EXPECT_NEAR(top(0), 250 - s / 2, 1e-3);
  EXPECT_NEAR(width(0), s, 1e-3);
  EXPECT_NEAR(left(1), 1000 - a - m, 1e-3);
  EXPECT_NEAR(top(1), 500 - b - m, 1e-3);
  EXPECT_NEAR(width(1), a, 1e-3);
  EXPECT_NEAR(height(1), b, 1e-3);
  const float scale = 0.8f * 500 / 640;
  const float textWidth = gFrame.NormalFont->MeasureText(FontText{0, 0, scale, 0, 0, -1, -1, "Loading..."});
  EXPECT_NEAR(left(2), (1000 - textWidth) / 2, 1e-3);
  EXPECT_NEAR(top(2), 250 + 0.7f * s - 20 * scale, 1e-3);
  EXPECT_EQ(quad(2)[0].colour, LOADING_TEXT_COLOUR);
  dropPictures();
}

TEST_F(Loading, APictureThatDidNotLoadIsLeftOut) {
  // The data folder has neither picture: neither is kept (the texture's white stand-in is not
  // shown), and only the text is drawn.
  DrawLoadingScreen();
  ASSERT_TRUE(gLoadingScreen.texturesLoaded);
  EXPECT_EQ(gLoadingScreen.logo, nullptr);
  EXPECT_EQ(gLoadingScreen.acknowledgements, nullptr);
  EXPECT_EQ(GetQuadBatchCounts().quads, 10);
  ReleaseLoadingScreenTextures();
  EXPECT_FALSE(gLoadingScreen.texturesLoaded);
  EXPECT_EQ(gLoadingScreen.logo, nullptr);
  // An acknowledgements picture without width is left out too.
  ReleaseLoadingScreenTextures();
  usePictures(0, 100);
  DrawLoadingScreen();
  EXPECT_EQ(GetQuadBatchCounts().quads, 1 + 10);
  dropPictures();
}

TEST_F(Loading, APressWithNoDialogShownPassesOn) {
  LoadingDialogPointerMove(300, 436);
  EXPECT_FALSE(LoadingDialogPointerPress(300, 436));
  EXPECT_EQ(gLoadingScreen.choice, LOADING_DIALOG_NONE);
}

struct Press {
  int32_t x, y;
  int32_t choice;
};

TEST_F(Loading, TheDialogTakesEveryPressAndChoosesOnlyInsideAButton) {
  // W = 1000, H = 500, logo 200: the buttons' band is 426 < y < 446.
  gLoadingScreen.logoSize = 200;
  const Press presses[] = {{480, 436, LOADING_DIALOG_NONE},   {479, 436, LOADING_DIALOG_CANCEL},
                           {250, 436, LOADING_DIALOG_CANCEL}, {249, 436, LOADING_DIALOG_NONE},
                           {520, 436, LOADING_DIALOG_RETRY},  {519, 436, LOADING_DIALOG_NONE},
                           {749, 436, LOADING_DIALOG_RETRY},  {750, 436, LOADING_DIALOG_NONE},
                           {300, 426, LOADING_DIALOG_NONE},   {300, 427, LOADING_DIALOG_CANCEL},
                           {300, 446, LOADING_DIALOG_NONE},   {600, 100, LOADING_DIALOG_NONE}};
  for (const Press& p : presses) {
    SCOPED_TRACE(std::to_string(p.x) + ", " + std::to_string(p.y));
    gLoadingScreen.dialogShown = true;
    gLoadingScreen.choice = LOADING_DIALOG_NONE;
    EXPECT_TRUE(LoadingDialogPointerPress(p.x, p.y));
    EXPECT_EQ(gLoadingScreen.choice, p.choice);
  }
}

TEST_F(Loading, AFileThatFailsTwiceThenLoadsIsRegisteredWithoutTheDialog) {
  failRegistrations(2);
  EXPECT_EQ(RegisterConfigFileWithRetry("GUI/f.csv", "Desktop/", -1, nullptr, -1, 0), 1);
  EXPECT_EQ(asked_, 2);
  EXPECT_EQ(GetLastConfigFileIndex(), 0);  // later attempts read the one record again
  EXPECT_FALSE(world().saw("Error connecting to server"));
  EXPECT_EQ(exits(LOADING_CANCEL_EXIT_CODE), 0);
}

TEST_F(Loading, AFileRegisteredWithoutADialogIsGivenUpAfterFiveAttempts) {
  failRegistrations(100);
  EXPECT_EQ(RegisterConfigFileWithRetry("GUI/warning.txt", "Desktop/", -1, nullptr, -1, 1), 0);
  EXPECT_EQ(asked_, LOADING_ATTEMPTS);
  EXPECT_FALSE(world().saw("Error connecting to server"));
  EXPECT_EQ(exits(LOADING_CANCEL_EXIT_CODE), 0);
}

TEST_F(Loading, HeadlessTheDialogAsksOnStandardErrorAndCancelLeavesWithCodeThree) {
  failRegistrations(100);
  EXPECT_EQ(RegisterConfigFileWithRetry("GUI/f.csv", "Desktop/", -1, nullptr, -1, 0), 0);
  EXPECT_EQ(asked_, LOADING_ATTEMPTS);
  EXPECT_TRUE(world().saw("Error connecting to server: Please check your internet connection and retry"));
  EXPECT_EQ(exits(LOADING_CANCEL_EXIT_CODE), 1);
  EXPECT_FALSE(gLoadingScreen.dialogShown);
}

TEST_F(Loading, HeadlessTheSettingsRetryDrawsTheLoadingScreenAndTriesFiveTimesMore) {
  world().setSetting("ZYR", "ConnectionDialogAnswer", "retry");
  recordClears();
  failRegistrations(7);
  EXPECT_EQ(RegisterConfigFileWithRetry("GUI/f.csv", "Desktop/", -1, nullptr, -1, 0), 1);
  EXPECT_EQ(asked_, 7);
  EXPECT_TRUE(world().saw("(Retry or Cancel): Retry"));
  EXPECT_EQ(clears().size(), static_cast<size_t>(LOADING_SCREEN_FRAMES));
  EXPECT_EQ(exits(LOADING_CANCEL_EXIT_CODE), 0);
}

// Each Retry while the server stays down used to register the file again: after about 85 presses
// the 512-record registry was full and every later registration failed, the server back or not.
TEST_F(Loading, AHundredRetriesReadTheOneRecordAgainAndTheRegistryGrowsByOne) {
  world().setSetting("ZYR", "ConnectionDialogAnswer", "retry");
  const int before = GetLastConfigFileIndex();
  failRegistrations(100 * LOADING_ATTEMPTS + 1);
  EXPECT_EQ(RegisterConfigFileWithRetry("GUI/f.csv", "Desktop/", -1, nullptr, -1, 0), 1);
  EXPECT_EQ(asked_, 100 * LOADING_ATTEMPTS + 1);
  EXPECT_EQ(GetLastConfigFileIndex(), before + 1);
  // The registry still takes new files.
  EXPECT_EQ(RegisterConfigFile("GUI/g.csv", "Desktop/", -1, nullptr, -1), 1);
  EXPECT_EQ(GetLastConfigFileIndex(), before + 2);
  EXPECT_EQ(exits(LOADING_CANCEL_EXIT_CODE), 0);
}

TEST_F(Loading, WithADisplayTheDialogShowsItsButtonsUntilAPressChooses) {
  recordClears();
  QxGx().hardware = true;
  zyrPointerRegister(0, &OnPointerButton, nullptr);
  zyrPointerRegister(1, &OnPointerMotion, nullptr);
  failRegistrations(100);
  // The pointer moves over Cancel during the first dialog frame and presses during the second.
  int frames = 0;
  onClear() = [&] {
    if (++frames == 1) world().raise(testsupport::kDevicePointer, 1, zyrPointerMotionEvent{300, 436});
    if (frames == 2) world().raise(testsupport::kDevicePointer, 0, zyrPointerButtonEvent{0, 1, 300, 436});
  };
  EXPECT_EQ(RegisterConfigFileWithRetry("GUI/f.csv", "Desktop/", -1, nullptr, -1, 0), 0);
  onClear() = nullptr;
  EXPECT_EQ(frames, 2);
  EXPECT_EQ(exits(LOADING_CANCEL_EXIT_CODE), 1);
  EXPECT_FALSE(world().saw("Error connecting to server:"));
  // The last frame: the question in the text colour, "Cancel" lit under the pointer, "Retry" not.
  int hover = 0, plain = 0, text = 0;
  for (int i = 0; i < GetQuadBatchCounts().quads; ++i) {
    hover += quad(i)[0].colour == LOADING_BUTTON_HOVER_COLOUR;
    plain += quad(i)[0].colour == LOADING_BUTTON_COLOUR;
    text += quad(i)[0].colour == LOADING_TEXT_COLOUR;
  }
  EXPECT_EQ(hover, 6);
  EXPECT_EQ(plain, 5);
  EXPECT_EQ(text, 23 + 41);  // the two lines' characters but their spaces
  QxGxRunReset();
}

}  // namespace
