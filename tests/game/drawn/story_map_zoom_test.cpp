// The story map opened with the camera drawn fully back, as a person opens it: the shipped loader
// and game module on a fresh copy of the demo data, in a window (Xvfb when DISPLAY is unset), the
// world's seed fixed and the clock stepped by the harness's normal 33 ms a frame (the GUI's fades
// ease a step a frame, so a slower clock would draw them out); the loader holds every frame
// until the test has sent that frame's input through the X server as a mouse and a keyboard send
// it. Each run starts from the home world saved where the story map opens
// (tests/fixtures/saves/home_world_story.bin), the camera held over the story temple, which then
// stands in the window's middle, its zoom left to the player: the keypad's minus draws it back to
// the farthest zoom, a click on the temple opens the story map, whose old tales end in Elder Mara's
// invitation, and Escape, pressed until the map has gone, takes the player home.
//
// At the farthest zoom every 2-D quad (the sprite GUI, the story map, the temples' labels) lay on
// the near clip plane and was dropped: the click opened the map unseen and hid the HUD. Each run
// reads, from the game's text box report, the invitation's PROCEED laid out inside the window,
// compares the frame with its stored reference (tests/fixtures/screens/story_map_far_*.png, made by
// the game itself with VARNOK_UPDATE_SCREENS=1 and looked at: the map, its title, the belief counter
// and the invitation drawn over it), and reads in the log that the HUD came back at home.
//
// Time budget: two runs of about 1,000 frames, 1 to 2 minutes each on a loaded machine; each is
// killed after 600 s.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <regex>
#include <string>
#include <vector>

#include "game/drawn/paced_input.h"
#include "game/drawn/screen_reference.h"
#include "game/drawn/text_boxes.h"

namespace {

using namespace drawn;

struct Screen {
  const char* name;
  WindowSize size;
  int templeX, templeY;  // the story temple's roof at the farthest zoom
};

// The frames: the loader holds from the saved world's first frames (the HUD is up from frame 103);
// the keypad's minus is held for 50 frames (the keys zoom 0.02 a frame: from the save's 1.25 to the
// farthest, 2.0); the click once the zoom has settled; the invitation looked at 25 s after it; two
// Escapes.
constexpr int kHoldFirst = 100, kZoomOut = 110, kZoomOutEnd = 160, kClick = 200;
constexpr int kInvitation = kClick + 25000 / 33, kEscape = kInvitation + 2, kSecondEscape = kEscape + 60;
constexpr int kLast = kSecondEscape + 150;

std::vector<PointerStep> steps(const Screen& s) {
  std::vector<PointerStep> all{{kZoomOut, PointerStep::MOVE, s.size.width / 2, s.size.height * 3 / 4},
                               {kZoomOut, PointerStep::KEY_DOWN, 0, 0, XK_KP_Subtract},
                               {kZoomOutEnd, PointerStep::KEY_UP, 0, 0, XK_KP_Subtract}};
  const std::vector<PointerStep> tap = click(kClick, s.templeX, s.templeY);
  all.insert(all.end(), tap.begin(), tap.end());
  for (int frame : {kEscape, kSecondEscape}) {
    all.push_back({frame, PointerStep::KEY_DOWN, 0, 0, XK_Escape});
    all.push_back({frame + 1, PointerStep::KEY_UP, 0, 0, XK_Escape});
  }
  return all;
}

bool inside(const Box& b, const WindowSize& size) {
  return b.left >= 0 && b.top >= 0 && b.right < size.width && b.bottom < size.height;
}

const TextBox* findText(const std::vector<TextBox>& boxes, const std::string& text) {
  for (const TextBox& b : boxes)
    if (b.text == text) return &b;
  return nullptr;
}

// Where the log's first text box report after the frame begins (npos when there is none).
size_t reportAfter(const std::string& log, int frame) {
  static const std::regex kHead("Text boxes at frame (-?[0-9]+):");
  for (std::sregex_iterator m(log.begin(), log.end(), kHead), end; m != end; ++m)
    if (std::stoi((*m)[1].str()) > frame) return static_cast<size_t>(m->position(0));
  return std::string::npos;
}

std::string tail(const std::string& log) { return log.substr(log.size() > 6000 ? log.size() - 6000 : 0); }

class StoryMapZoom : public ::testing::TestWithParam<Screen> {};

TEST_P(StoryMapZoom, FullyZoomedOutTheStoryTemplesClickShowsTheMapAndItsInvitationAndEscapeTakesYouHome) {
  DRAWN_NEED_DISPLAY();
  const Screen& s = GetParam();
  Display* display = heldDisplay();
  ASSERT_NE(display, nullptr);
  Instance instance;
  std::string settings = "WinWidth = " + std::to_string(s.size.width);
  settings += "\nWinHeight = " + std::to_string(s.size.height);
  settings += "\nCaptureMode = 1\nCaptureSeed = 1\nCaptureStepMs = 33\nCaptureFocus = 520,600\n";
  settings += kReportTextBoxes;
  settings += kMatchedRunSettings;
  settings += "CaptureFrames = " + std::to_string(kInvitation) + "," + std::to_string(kLast) + "\n";
  settings += "CaptureHoldFrames = " + std::to_string(kHoldFirst) + "-" + std::to_string(kLast) + "\n";
  instance.settings(settings);
  instance.startFrom("home_world_story.bin");
  instance.prepare();
  const std::vector<PointerStep> input = steps(s);
  const GameRun run = playThroughTheXServer(instance, display, input, kLast, 600, s.size);
  EXPECT_TRUE(run.exitedWithZero()) << "status " << run.status << "\n" << run.output;
  const std::string log = gameLog(instance);

  // The keys drew the camera fully back before the click.
  EXPECT_NE(log.find("Camera: zooming ended with target 0.500000"), std::string::npos) << tail(log);
  // The map's old tales ended in the invitation, its PROCEED inside the window.
  const std::vector<TextBox> boxes = textBoxesAt(log, kInvitation);
  EXPECT_NE(findText(boxes, "Elder Mara has invited you to battle!"), nullptr) << tail(log);
  const TextBox* proceed = findText(boxes, "PROCEED");
  ASSERT_NE(proceed, nullptr) << "no invitation 25 s after the click\n" << tail(log);
  EXPECT_TRUE(inside(proceed->box, s.size)) << "PROCEED at " << proceed->box.left << "," << proceed->box.top;
  // And drawn: the map with its title, the belief counter and the invitation over it.
  expectScreenReference(std::string("story_map_far_") + s.name, readPng(instance.file(captureName(kInvitation))));

  // Escape took the player home: the HUD entered a home world's state again and the map's title left.
  const size_t escaped = reportAfter(log, kEscape);
  ASSERT_NE(escaped, std::string::npos) << tail(log);
  const bool home = log.find("SCALEFORM:: Entereing Game State 2", escaped) != std::string::npos ||
                    log.find("SCALEFORM:: Entereing Game State 5", escaped) != std::string::npos;
  EXPECT_TRUE(home) << "the HUD did not come back after Escape\n" << tail(log);
  EXPECT_EQ(findText(textBoxesAt(log, kLast), "The Old Tales 1/2"), nullptr) << "the map stayed\n" << tail(log);
}

INSTANTIATE_TEST_SUITE_P(Screens, StoryMapZoom,
                         ::testing::Values(Screen{"1280x720", {1280, 720}, 640, 355},
                                           Screen{"800x600", {800, 600}, 400, 300}),
                         [](const auto& info) { return std::string(info.param.size.width == 800 ? "Small" : "Wide"); });

}  // namespace
