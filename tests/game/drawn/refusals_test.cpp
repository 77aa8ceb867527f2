// What a press the game turns down says, as a person meets it: the shipped loader and game module
// on a fresh copy of the demo data with no belief to start with, in a window (Xvfb when DISPLAY is
// unset), the world's seed fixed, the camera held over the town and the clock stepped a quarter
// second a frame; the loader holds every frame until the test has sent that frame's input through
// the X server as a mouse and a keyboard send it. No scripted aid takes part.
//
// Each row of the table is one refusal: Escape while the first card is on show; then, once the
// card is put away, keys 4 and 7 (beautify and the finger, unlocked from the start, priced over
// the empty wallet), a shaping drag on a terrace's edge beside the town and a double-click there
// (double-click shaping comes with a later card); in a second run, with the camera drawn back, a
// double-click on land beyond the followers' influence; in a third, with the camera on the home
// world's Fertile Grove, a click on that temple, which waits for followers to come and build it.
// Each brings its own line of the HUD movie,
// read from the game's text box report (what the movie runtime drew) within a few frames of the
// act and not there just before it: the rows stand far enough apart for the line of the one
// before to have gone.
//
// Time budget: three runs of 370 frames, about 40 s each on a loaded machine; each is killed after
// 600 s.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <string>
#include <vector>

#include "game/drawn/drawn_run.h"
#include "game/drawn/text_boxes.h"

namespace {

using namespace drawn;

constexpr const char* kSettings = "CaptureMode = 1\nCaptureSeed = 1\nCaptureStepMs = 250\nReportTextBoxes = 1\n";
// The camera held close over the town, where all the land in sight lies within the followers'
// influence, and drawn back, where the window's lower right corner shows land beyond it.
constexpr const char* kClose = "CaptureFocus = 452,552,1.25\n";
constexpr const char* kDrawnBack = "CaptureFocus = 452,552,4\n";
// The Fertile Grove, a level temple west of the town, in the window's middle; a click on its roof
// (its foot stands on a plot, which a click there picks).
constexpr const char* kOnTheGrove = "CaptureFocus = 430,560,1.25\n";
constexpr int kGroveX = 640, kGroveY = 360;

// Window pixels: with the camera close, the edge of a terrace beside the town; drawn back, land
// beyond the influence.
constexpr int kNearX = 760, kNearY = 560;
constexpr int kFarX = 1200, kFarY = 600;

struct Row {
  const char* act;
  int frame;
  std::vector<PointerStep> steps;
  const char* line;
};

std::vector<PointerStep> key(int frame, KeySym k) {
  return {{frame, PointerStep::MOVE, 640, 360}, {frame, PointerStep::KEY_DOWN, 0, 0, k},
          {frame + 1, PointerStep::KEY_UP, 0, 0, k}};
}

// Two clicks sent within one frame: the game sees them a moment apart, as a quick double-click.
std::vector<PointerStep> doubleClick(int frame, int x, int y) {
  return {{frame, PointerStep::MOVE, x, y},    {frame + 1, PointerStep::PRESS, x, y},
          {frame + 1, PointerStep::RELEASE, x, y}, {frame + 1, PointerStep::PRESS, x, y},
          {frame + 1, PointerStep::RELEASE, x, y}};
}

// A drag of the land at a pointer's pace, up the window twelve pixels a frame.
std::vector<PointerStep> drag(int frame, int x, int y) {
  std::vector<PointerStep> s{{frame, PointerStep::MOVE, x, y}, {frame + 1, PointerStep::PRESS, x, y}};
  for (int i = 1; i <= 10; ++i) s.push_back({frame + 1 + i, PointerStep::MOVE, x, y - 12 * i});
  s.push_back({frame + 12, PointerStep::RELEASE, x, y - 120});
  return s;
}

// The first card is on show from about frame 105, and holds the world until it is put away as a
// person does: a click on it opens the book on its preface, its Close (once the preface has typed
// itself in) turns to its page, and the book's red button shuts the book.
constexpr int kEscape = 116, kCardClick = 124, kCardClose = kCardClick + 88, kBookClose = kCardClose + 60;
// A row's line shows within kWithin frames of its first act (a drag's once the land would move).
constexpr int kWithin = 14;
constexpr int kFirstAct = kBookClose + 16, kApart = 18, kLast = kFirstAct + 4 * kApart;

std::vector<PointerStep> click(int frame, int x, int y) { return drawn::click(frame, x, y); }

std::vector<Row> closeRows() {
  return {
      {"Escape over the card", kEscape, key(kEscape, XK_Escape), "The card waits: click it, then Close."},
      {"key 4, beautify", kFirstAct, key(kFirstAct, XK_4), "Not enough belief for this power."},
      {"a shaping drag", kFirstAct + kApart, drag(kFirstAct + kApart, kNearX, kNearY),
       "Not enough belief to shape the land."},
      {"a double-click beside the town", kFirstAct + 2 * kApart, doubleClick(kFirstAct + 2 * kApart, kNearX, kNearY),
       "Double-click shaping is not unlocked yet."},
      {"key 7, the finger", kFirstAct + 3 * kApart, key(kFirstAct + 3 * kApart, XK_7), "Not enough belief for this power."},
  };
}

std::vector<Row> drawnBackRows() {
  return {{"a double-click beyond the influence", kFirstAct, doubleClick(kFirstAct, kFarX, kFarY),
           "Only land near your followers can be shaped."}};
}

std::vector<Row> groveRows() {
  return {{"a click on the unfinished Fertile Grove", kFirstAct, click(kFirstAct, kGroveX, kGroveY),
           "Your followers have not finished this temple yet."}};
}

// Putting the first card away, between the rows.
std::vector<PointerStep> firstCardAway() {
  std::vector<PointerStep> s = click(kCardClick, 640, 368);
  for (const auto& more : {click(kCardClose, 703, 557), click(kBookClose, 262, 36)}) s.insert(s.end(), more.begin(), more.end());
  return s;
}

bool lineDrawn(const std::string& log, int frame, const std::string& line) {
  for (const TextBox& b : textBoxesAt(log, frame))
    if (b.movie && b.text == line && readable(b, 1280, 720)) return true;
  return false;
}

std::string tail(const std::string& log) { return log.substr(log.size() > 6000 ? log.size() - 6000 : 0); }

// One run of the demo with the camera held as given: the first card put away, the rows' acts sent;
// each row's line checked in what the movie drew.
void playRows(const char* focus, const std::vector<Row>& rows) {
  Display* display = testsupport::openDisplay();
  ASSERT_NE(display, nullptr);
  Instance instance;
  instance.tunable("InitialBelief,0");
  instance.settings(std::string(kSettings) + focus + kMatchedRunSettings + "CaptureFrames = " +
                    std::to_string(kLast) + "\nCaptureHoldFrames = 1-" + std::to_string(kLast) + "\n");
  instance.prepare();
  std::vector<PointerStep> steps = firstCardAway();
  for (const Row& r : rows) steps.insert(steps.end(), r.steps.begin(), r.steps.end());
  const GameRun run = playThroughTheXServer(instance, display, steps, kLast);
  XCloseDisplay(display);
  EXPECT_TRUE(run.exitedWithZero()) << "status " << run.status << "\n" << run.output;
  const std::string log = gameLog(instance);
  for (const Row& r : rows) {
    EXPECT_FALSE(lineDrawn(log, r.frame - 1, r.line)) << r.act << ": \"" << r.line << "\" before it";
    bool shown = false;
    for (int f = r.frame + 1; f <= r.frame + kWithin && !shown; ++f) shown = lineDrawn(log, f, r.line);
    EXPECT_TRUE(shown) << r.act << ": no \"" << r.line << "\"\n" << tail(log);
  }
}

TEST(Refusals, EachRefusedPressOrKeyBringsItsOwnLine) {
  DRAWN_NEED_DISPLAY();
  playRows(kClose, closeRows());
  playRows(kDrawnBack, drawnBackRows());
  playRows(kOnTheGrove, groveRows());
}

}  // namespace
