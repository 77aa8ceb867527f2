// The mouse wheel zooms, as a person rolls it: the shipped loader and game module on a fresh copy of
// the demo data, in a window (Xvfb when DISPLAY is unset), the world's seed fixed and the clock
// stepped by the harness's normal 33 ms a frame, or slowed to 100 ms; the loader holds every frame
// until the test has sent that frame's input through the X server as a mouse sends it. Each run
// starts from the home world saved where the story map opens (tests/fixtures/saves/home_world_story.bin,
// no card on show), the camera free at the zoom its load gives (a zoom ratio of 1.25 on the range
// 0.5 to 2.0). Once the HUD is up, with the pointer over the land in the window's middle: one notch
// away from the person (in), and once its zoom has settled, ten more, 100 ms apart.
//
// The wheel's step is the frame's seconds times the notches times ZOOM_PER_WHEEL: at its default
// (0.1) forty notches moved the zoom by 0.02. Each run reads the zoom's target from the game's log
// ("Camera: zooming beginning with target", "Camera: zooming ended with target"): the ten notches
// move it by at least a quarter of the range (0.375), the one notch by no more; the log's target is
// the zoom (the reciprocal of the zoom ratio, which the wheel steps), and the same holds of the
// ratio.
//
// Time budget: two runs of about 400 and 250 held frames, under a minute each on a loaded machine;
// each is killed after 600 s.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "game/drawn/paced_input.h"

namespace {

using namespace drawn;

struct Pace {
  const char* name;
  int stepMs;
};

// The zoom's begin and end lines after the given position of the log, in order.
std::vector<double> zoomTargets(const std::string& log, size_t from) {
  static const std::regex kLine("Camera: zooming (beginning|ended) with target ([0-9.]+)");
  std::vector<double> targets;
  const std::string rest = log.substr(std::min(from, log.size()));
  for (std::sregex_iterator m(rest.begin(), rest.end(), kLine), end; m != end; ++m)
    targets.push_back(std::stod((*m)[2].str()));
  return targets;
}

std::string tail(const std::string& log) { return log.substr(log.size() > 6000 ? log.size() - 6000 : 0); }

class WheelZoom : public ::testing::TestWithParam<Pace> {};

TEST_P(WheelZoom, TenNotchesCrossAQuarterOfTheZoomAndNoNotchJumpsMore) {
  DRAWN_NEED_DISPLAY();
  const Pace& pace = GetParam();
  Instance instance;
  instance.settings("CaptureMode = 1\nCaptureSeed = 1\nCaptureStepMs = " + std::to_string(pace.stepMs) + "\n" +
                    kMatchedRunSettings + kHoldEveryFrame);
  instance.startFrom("home_world_story.bin");
  instance.prepare();

  // Frames counted from the one whose hold first sees the HUD up over the loaded world.
  const int apart = (100 + pace.stepMs - 1) / pace.stepMs;  // 100 ms between notches
  const int settle = 4000 / pace.stepMs;                     // time for the zoom to settle
  const int single = 10, ten = single + settle, last = ten + 10 * apart + settle;
  std::vector<PointerStep> steps{{1, PointerStep::MOVE, 640, 400}, {single, PointerStep::WHEEL_UP, 0, 0}};
  for (int i = 0; i < 10; ++i) steps.push_back({ten + i * apart, PointerStep::WHEEL_UP, 0, 0});
  const PacedRun paced = runPaced(instance, WindowSize{}, hudIsUp, steps, {0}, last);
  EXPECT_TRUE(paced.run.exitedWithZero()) << "status " << paced.run.status << "\n" << paced.run.output;
  const std::string& log = paced.log;
  ASSERT_GE(paced.start, 0) << "the HUD never came up\n" << tail(log);
  ASSERT_EQ(paced.notes.size(), 1u);

  // One notch, then ten: each zoom's begin (the zoom it left) and end (the target it settled on).
  const std::vector<double> t = zoomTargets(log, paced.notes[0]);
  ASSERT_EQ(t.size(), 4u) << tail(log);
  const double one = t[1] - t[0], tens = t[3] - t[2];
  std::printf("%s frames: one notch in moved the zoom target %.3f -> %.3f, ten more %.3f -> %.3f\n", pace.name, t[0],
              t[1], t[2], t[3]);
  EXPECT_GT(one, 0.0) << "a notch away from the person zooms in";
  EXPECT_LE(one, 0.375);
  EXPECT_GE(tens, 0.375);
  // The ratio the wheel steps, the reciprocal of the target.
  EXPECT_LE(1.0 / t[0] - 1.0 / t[1], 0.375);
  EXPECT_GE(1.0 / t[2] - 1.0 / t[3], 0.375);
}

INSTANTIATE_TEST_SUITE_P(Paces, WheelZoom, ::testing::Values(Pace{"33 ms", 33}, Pace{"100 ms", 100}),
                         [](const auto& info) { return std::string(info.param.stepMs == 33 ? "Normal" : "Slow"); });

}  // namespace
