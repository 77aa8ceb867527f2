// Shaping drags at the knoll beside the start, as a person makes them with a mouse: the shipped
// loader and game module on a fresh copy of the demo data with belief to spend, in a window (Xvfb
// when DISPLAY is unset), the world's seed fixed and the clock stepped by the harness's normal
// 33 ms a frame; the loader holds every frame until the test has sent that frame's input through
// the X server. The first card is put in the book by the test-script aid; from then on only the
// pointer and the keys act. The camera is held on a point of the knoll's edge, which then stands
// in the window's middle, at the default zoom (a zoom ratio of 1.25) and at both ends of the
// range (0.5 and 2.0), at 1280 x 720 and at 800 x 600.
//
// The elastic pan turns a drag that strays more than SCULPT_ILLEGALITY_CAUSES_PAN times
// the sculpt's required distance (one layer's screen distance, R) from the drag the sculpt allows
// into a pan of the view, and the release then cancels the sculpt and refunds it. At the design's 2
// a straight 70-120 px drag at the default zoom panned and was refunded, and at the farthest zoom on
// 800 x 600 (R about 9 px) even a 40 px one. Each run reads the game's log:
// - along the sculpt direction (outwards from the edge), drags of 40, 80, 120 and 200 px, each over
//   0.2 s and over 1 s, each begin a sculpt that pays ("Scult Cost"), settles forward and is not
//   refunded, and the view does not pan; Ctrl and Z then take the layer back for the next drag;
// - a drag on flat land beside the knoll (at the default zoom) pans the view and shapes nothing;
// - at the farthest zoom, a drag that pulls the edge out one layer and then strays far across the
//   sculpt direction still pans, is refunded and says why on the refusal line.
//
// Time budget: eight runs of 1,500 to 2,500 frames, 30 s to 2 minutes each on a loaded machine;
// each is killed after 600 s.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "game/drawn/paced_input.h"

namespace {

using namespace drawn;

// The knoll: an ellipse of radii 4 and 3 about (452, 546), one layer above the land around it; the
// camera is held a little inside its east and north edges, so that the nearest zoom's short reach
// (half a cell) still finds the edge from the window's middle.
constexpr const char* kEastEdge = "455.6,546";
constexpr const char* kNorthEdge = "452,548.6";

struct View {
  const char* name;
  WindowSize size;
  float zoomRatio;
};

std::string settingsFor(const View& v, const char* focus) {
  std::string s = "WinWidth = " + std::to_string(v.size.width) + "\nWinHeight = " + std::to_string(v.size.height);
  s += "\nCaptureMode = 1\nCaptureSeed = 1\nCaptureStepMs = 33\nCaptureFocus = ";
  s += focus;
  s += "," + std::to_string(v.zoomRatio) + "\nTestScript = \"play.txt\"\n";
  s += kMatchedRunSettings;
  s += kHoldEveryFrame;
  return s;
}

// A fresh demo with belief to shape with, its first card put in the book by the script.
void prepare(Instance& instance, const View& v, const char* focus) {
  instance.tunable("InitialBelief,5000");
  instance.settings(settingsFor(v, focus));
  std::ofstream(instance.file("play.txt"), std::ios::binary) << DRAWN_FIRST_CARD_INTO_THE_BOOK;
  instance.prepare();
}

bool scriptDone(const std::string& log) { return log.find("TestScript: done") != std::string::npos; }

// A press at `from`, moved through the legs (each a point relative to the press and the frames it
// takes), released the frame after the last move.
struct Leg {
  int dx, dy, frames;
};
int addDrag(std::vector<PointerStep>& steps, int at, int x, int y, const std::vector<Leg>& legs) {
  steps.push_back({at, PointerStep::MOVE, x, y});
  steps.push_back({at + 1, PointerStep::PRESS, x, y});
  int frame = at + 1, fromX = 0, fromY = 0;
  for (const Leg& leg : legs) {
    for (int i = 1; i <= leg.frames; ++i)
      steps.push_back({frame + i, PointerStep::MOVE, x + fromX + (leg.dx - fromX) * i / std::max(leg.frames, 1),
                       y + fromY + (leg.dy - fromY) * i / std::max(leg.frames, 1)});
    frame += std::max(leg.frames, 1);
    fromX = leg.dx;
    fromY = leg.dy;
  }
  steps.push_back({frame + 1, PointerStep::RELEASE, x + fromX, y + fromY});
  return frame + 1;
}

// Ctrl and Z, held as a hand holds them, from the frame given; returns the frame after.
int addUndo(std::vector<PointerStep>& steps, int at) {
  steps.push_back({at, PointerStep::KEY_DOWN, 0, 0, XK_Control_L});
  steps.push_back({at + 3, PointerStep::KEY_DOWN, 0, 0, XK_z});
  steps.push_back({at + 6, PointerStep::KEY_UP, 0, 0, XK_z});
  steps.push_back({at + 9, PointerStep::KEY_UP, 0, 0, XK_Control_L});
  return at + 10;
}

constexpr int kSettle = 90;  // frames for a released sculpt to settle (3 s)

bool has(const std::string& text, const char* mark) { return text.find(mark) != std::string::npos; }
// The lines of a window that tell a drag's story: the sculpt, the camera, the wallet, the refusal.
std::string story(const std::string& w) {
  std::string out;
  size_t at = 0;
  while (at < w.size() && out.size() < 6000) {
    size_t end = w.find('\n', at);
    if (end == std::string::npos) end = w.size();
    const std::string line = w.substr(at, end - at);
    const bool chatter = line.find("m_maxDragScreenDist") != std::string::npos ||
                         line.find("Potentially switching") != std::string::npos ||
                         line.find("dpToOriginalDir") != std::string::npos;
    for (const char* mark : {"Sculpting: ", "Camera: ", "Transactions: ", "Refusal line"})
      if (!chatter && line.find(mark) != std::string::npos) {
        out += line + "\n";
        break;
      }
    at = end + 1;
  }
  return out;
}

std::string tail(const std::string& log) { return log.substr(log.size() > 6000 ? log.size() - 6000 : 0); }

// The part of the log between two noted lengths.
std::string window(const PacedRun& p, size_t from, size_t to) {
  if (from >= to || to >= p.notes.size() || p.notes[to] > p.log.size()) return "";
  return p.log.substr(p.notes[from], p.notes[to] - p.notes[from]);
}

class SculptDrags : public ::testing::TestWithParam<View> {};

TEST_P(SculptDrags, DragsAlongTheSculptDirectionUpTo200PixelsEachMoveTheEdgeOneLayer) {
  DRAWN_NEED_DISPLAY();
  const View& v = GetParam();
  Instance instance;
  prepare(instance, v, kEastEdge);
  const int cx = v.size.width / 2, cy = v.size.height / 2;

  struct Along {
    int length, frames;
  };
  const std::vector<Along> drags{{40, 6}, {40, 30}, {80, 6}, {80, 30}, {120, 6}, {120, 30}, {200, 6}, {200, 30}};
  std::vector<PointerStep> steps;
  std::vector<int> notes;
  int at = 150;  // once the streamed land around the knoll has loaded
  for (const Along& d : drags) {
    notes.push_back(at);
    const int released = addDrag(steps, at, cx, cy, {{d.length, 0, d.frames}});
    notes.push_back(released + kSettle);
    at = addUndo(steps, released + kSettle) + kSettle;
  }
  // At the default zoom, a drag on the flat land east of the knoll, where no edge is in reach.
  const bool flat = v.zoomRatio == 1.25f;
  if (flat) {
    const int fx = cx + v.size.width / 8, fy = cy + v.size.height / 9;
    notes.push_back(at);
    notes.push_back(addDrag(steps, at, fx, fy, {{200, 0, 12}}) + kSettle);
    at = notes.back();
  }
  const PacedRun p = runPaced(instance, v.size, scriptDone, steps, notes, at + 1);
  EXPECT_TRUE(p.run.exitedWithZero()) << "status " << p.run.status << "\n" << p.run.output;
  ASSERT_GE(p.start, 0) << "the first card was never put away\n" << tail(p.log);
  ASSERT_EQ(p.notes.size(), notes.size()) << tail(p.log);

  for (size_t i = 0; i < drags.size(); ++i) {
    const std::string w = window(p, 2 * i, 2 * i + 1);
    SCOPED_TRACE(std::to_string(drags[i].length) + " px over " + std::to_string(drags[i].frames) + " frames");
    EXPECT_TRUE(has(w, "Sculpting: Sculpt begin")) << "no sculpt began\n" << story(w);
    EXPECT_TRUE(has(w, "Transactions: Scult Cost ")) << "the sculpt cost nothing\n" << story(w);
    EXPECT_TRUE(has(w, "StartSettleVertsFwd")) << "the sculpt settled back\n" << story(w);
    EXPECT_FALSE(has(w, "Transactions: Sculpt Refund")) << "the sculpt was refunded\n" << story(w);
    EXPECT_FALSE(has(w, "Camera: panning begun")) << "the view panned\n" << story(w);
  }
  if (flat) {
    const std::string w = window(p, 2 * drags.size(), 2 * drags.size() + 1);
    EXPECT_TRUE(has(w, "Camera: panning begun")) << "the drag on flat land did not pan\n" << story(w);
    EXPECT_FALSE(has(w, "Transactions: Scult Cost ")) << "the drag on flat land shaped it\n" << story(w);
  }
}

INSTANTIATE_TEST_SUITE_P(Views, SculptDrags,
                         ::testing::Values(View{"WideDefault", {1280, 720}, 1.25f}, View{"WideNear", {1280, 720}, 0.5f},
                                           View{"WideFar", {1280, 720}, 2.0f}, View{"SmallDefault", {800, 600}, 1.25f},
                                           View{"SmallNear", {800, 600}, 0.5f}, View{"SmallFar", {800, 600}, 2.0f}),
                         [](const auto& info) { return std::string(info.param.name); });

// At the farthest zoom, from the knoll's north edge: a pull outwards (up the window) of about one
// layer, a rest while the land follows it, and then a long stray across, along the window.
class SculptStray : public ::testing::TestWithParam<View> {};

TEST_P(SculptStray, ADragThatStraysFarAcrossTheSculptDirectionPansIsRefundedAndSaysWhy) {
  DRAWN_NEED_DISPLAY();
  const View& v = GetParam();
  Instance instance;
  prepare(instance, v, kNorthEdge);
  const int cx = v.size.width / 2, cy = v.size.height / 2;
  const int across = v.size.width * 2 / 5;  // 512 px and 320 px: more than 30 R at this zoom
  std::vector<PointerStep> steps;
  const int pull = -v.size.height / 48;  // 15 px and 12 px: a layer at this zoom
  const int released = addDrag(steps, 150, cx, cy, {{0, pull, 3}, {0, pull, 20}, {across, pull, 15}});
  const PacedRun p = runPaced(instance, v.size, scriptDone, steps, {150, released + kSettle}, released + kSettle + 1);
  EXPECT_TRUE(p.run.exitedWithZero()) << "status " << p.run.status << "\n" << p.run.output;
  ASSERT_GE(p.start, 0) << "the first card was never put away\n" << tail(p.log);
  ASSERT_EQ(p.notes.size(), 2u) << tail(p.log);
  const std::string w = window(p, 0, 1);
  EXPECT_TRUE(has(w, "Sculpting: Sculpt begin")) << "no sculpt began\n" << story(w);
  EXPECT_TRUE(has(w, "Camera: panning begun")) << "the view did not pan\n" << story(w);
  EXPECT_TRUE(has(w, "Transactions: Sculpt Refund")) << "the sculpt was not refunded\n" << story(w);
  EXPECT_TRUE(has(w, "Refusal line: Drag along the edge to shape it")) << "no word of why\n" << story(w);
}

INSTANTIATE_TEST_SUITE_P(Views, SculptStray,
                         ::testing::Values(View{"WideFar", {1280, 720}, 2.0f}, View{"SmallFar", {800, 600}, 2.0f}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
