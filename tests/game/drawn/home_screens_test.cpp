// The home world's own screens as a player meets them, one after another in one run: the world
// once the first card is taken, the power bar with a power's information panel, the options
// menu, the keyboard menu, the store panel (the demo has no game server, so the shop says it is
// closed) and the map editor with its tool list. The shipped loader and game module on a fresh
// copy of the demo data, in a window (Xvfb when DISPLAY is unset), driven by the test-script aid
// with a player's inputs only, the world's seed fixed and the clock stepped a quarter second a
// frame. Each script line waits for the state it acts on.
//
// Each screen is compared with its stored reference (tests/fixtures/screens/home_*.png, made by the
// game itself with VARNOK_UPDATE_SCREENS=1, three runs that must agree, and looked at); a failed
// comparison leaves the capture and a difference image in build/screens_output.
//
// Time budget: one run of 615 frames, about 50 s on an idle two-core machine (three when updating);
// the run is killed after 280 s.
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <string>

#include "game/drawn/drawn_run.h"
#include "game/drawn/screen_reference.h"
#include "game/drawn/text_boxes.h"

namespace {

using namespace drawn;

// The first card is taken and its book closed as in the menu test; then the second slot's "i"
// opens the power information panel on its power, whose close button shuts it; Escape opens the
// pause menu, where Options and then Keyboard are chosen; Escape goes back to the options, whose
// Back and the pause menu's Continue close the menu; the gems counter opens the store, Escape
// closes it, and the editor key (F8, key 56) turns the map editor on.
constexpr const char* kScript =
    DRAWN_FIRST_CARD_INTO_THE_BOOK
    DRAWN_OPEN_THE_BAR
    "after 8 gui 14\n"
    "after 14 gui 61\n"
    "after 3 key 1\n"
    "after 4 menu 14\n"
    "after 6 menu 98\n"
    "after 6 key 1\n"
    "after 2 menu 115\n"
    "after 2 menu 114\n"
    "after 3 hud root.mov_Gems\n"
    "after 8 key 1\n"
    "after 4 key 56\n";

// A second, shorter run: from the pause menu through Options and Game Options to "Thy Name Is...",
// which opens the prompt dialog with its text entry (it holds the keys, so it ends the run).
constexpr const char* kPromptScript =
    DRAWN_FIRST_CARD_INTO_THE_BOOK
    "after 2 key 1\n"
    "after 3 menu 14\n"
    "after 2 menu 97\n"
    "after 2 menu 95\n";

struct Screen {
  const char* name;
  int frame;
};
// The frames follow from the script's pauses at a quarter second a frame; each is a few frames
// after its screen has faded in.
constexpr std::array<Screen, 6> kScreens{{{"home_world", 275},
                                          {"home_power_info", 334},
                                          {"home_options", 388},
                                          {"home_keyboard", 412},
                                          {"home_store", 479},
                                          {"home_map_editor", 553}}};
constexpr int kLastFrame = 615;

constexpr std::array<Screen, 1> kPromptScreens{{{"home_name_prompt", 350}}};
constexpr int kPromptLastFrame = 355;

template <size_t N>
struct HomeRun {
  GameRun run;
  std::string log;
  std::array<Image, N> screens;
};

template <size_t N>
HomeRun<N> runHome(const char* script, const std::array<Screen, N>& screens, int lastFrame) {
  HomeRun<N> r;
  Instance instance;
  std::string frames;
  for (const Screen& s : screens) frames += (frames.empty() ? "" : ",") + std::to_string(s.frame);
  instance.settings(std::string(kMatchedRunSettings) + kReportTextBoxes + "CaptureMode = 1\nCaptureSeed = 1\nCaptureStepMs = 250\n" +
                    "CaptureFrames = " + frames + "\nCaptureQuitFrame = " + std::to_string(lastFrame) +
                    "\nTestScript = \"home.txt\"\n");
  std::ofstream(instance.file("home.txt"), std::ios::binary) << script;
  instance.prepare();
  parkPointer();
  r.run = runGame(instance);
  r.log = gameLog(instance);
  // The run's log beside the screens' output, for a failed comparison to be read.
  std::ofstream(std::string(VARNOK_SCREENS_OUTPUT_DIR) + "/home_screens_" + std::to_string(N) + ".log",
                std::ios::binary)
      << r.log;
  for (size_t i = 0; i < N; ++i) r.screens[i] = readPng(instance.file(captureName(screens[i].frame)));
  return r;
}

// The mean brightness (sum of the three channels) of a block of the picture.
double brightness(const Image& image, const Box& box) {
  double sum = 0;
  long n = 0;
  for (int y = box.top; y <= box.bottom; ++y)
    for (int x = box.left; x <= box.right; ++x, ++n) {
      const uint8_t* p = image.at(x, y);
      sum += p[0] + p[1] + p[2];
    }
  return n ? sum / static_cast<double>(n) : 0.0;
}

TEST(HomeScreens, EachScreenOfTheHomeWorldIsLaidOutAndMatchesItsReference) {
  DRAWN_NEED_DISPLAY();
  const auto first = runHome(kScript, kScreens, kLastFrame);
  EXPECT_TRUE(first.run.exitedWithZero()) << "status " << first.run.status << "\n" << first.run.output;
  ASSERT_NE(first.log.find("TestScript: done"), std::string::npos)
      << "the script did not reach its end\n"
      << first.log.substr(first.log.size() > 4000 ? first.log.size() - 4000 : 0);
  for (size_t i = 0; i < kScreens.size(); ++i) {
    ASSERT_EQ(first.screens[i].width, 1280) << kScreens[i].name;
    ASSERT_EQ(first.screens[i].height, 720) << kScreens[i].name;
  }

  // The power information panel stands on its dark panel, the focused power's card on it, and
  // the bright grass shows beside it: the panel was a white box with overprinted texts before.
  const Image& info = first.screens[1];
  EXPECT_LT(brightness(info, Box{350, 460, 470, 530}), 3 * 110.0)
      << "no dark panel under the power's icon; kept in " << keepScreen("power_info_panel", info);
  EXPECT_LT(brightness(info, Box{500, 330, 670, 420}), 3 * 60.0) << "no card under the power's description";
  EXPECT_GT(brightness(info, Box{960, 300, 1010, 400}), 3 * 110.0) << "the panel runs past its place";
  // Every screen differs from the home world it stands on.
  for (size_t i = 1; i < kScreens.size(); ++i)
    EXPECT_GT(compare(first.screens[i], first.screens[0]).differing, 5000) << kScreens[i].name << " did not show";

  if (updatingScreens()) {
    // The references are written only when two more runs give the same pictures.
    for (int k = 0; k < 2; ++k) {
      const auto again = runHome(kScript, kScreens, kLastFrame);
      for (size_t i = 0; i < kScreens.size(); ++i)
        EXPECT_EQ(compare(again.screens[i], first.screens[i]).differing, 0) << kScreens[i].name << ", run " << k + 2;
    }
    if (::testing::Test::HasFailure()) return;
  }
  for (size_t i = 0; i < kScreens.size(); ++i) {
    expectScreenReference(kScreens[i].name, first.screens[i]);
    expectTextsApart(kScreens[i].name, first.log, kScreens[i].frame, kScreenOverlays);
  }
}

TEST(HomeScreens, TheNamePromptShowsItsHintEntryFieldAndButtonOnItsPanel) {
  DRAWN_NEED_DISPLAY();
  const auto first = runHome(kPromptScript, kPromptScreens, kPromptLastFrame);
  EXPECT_TRUE(first.run.exitedWithZero()) << "status " << first.run.status << "\n" << first.run.output;
  ASSERT_NE(first.log.find("TestScript: done"), std::string::npos)
      << "the name prompt was never asked for\n"
      << first.log.substr(first.log.size() > 4000 ? first.log.size() - 4000 : 0);
  const Image& prompt = first.screens[0];
  ASSERT_EQ(prompt.width, 1280);
  ASSERT_EQ(prompt.height, 720);
  // The dialog's parchment stands behind its texts (the scene there is grass and houses), and the
  // entry field is darker than the parchment around it.
  const double parchment = brightness(prompt, Box{350, 460, 440, 600});
  EXPECT_GT(parchment, 3 * 180.0) << "no panel behind the prompt; kept in " << keepScreen("name_prompt", prompt);
  EXPECT_LT(brightness(prompt, Box{500, 400, 780, 435}), parchment - 3 * 30.0) << "no entry field";
  if (updatingScreens()) {
    for (int k = 0; k < 2; ++k) {
      const auto again = runHome(kPromptScript, kPromptScreens, kPromptLastFrame);
      EXPECT_EQ(compare(again.screens[0], prompt).differing, 0) << "run " << k + 2;
    }
    if (::testing::Test::HasFailure()) return;
  }
  expectScreenReference(kPromptScreens[0].name, prompt);
  expectTextsApart(kPromptScreens[0].name, first.log, kPromptScreens[0].frame, kScreenOverlays);
}

}  // namespace
