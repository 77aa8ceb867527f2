// The demo level run headless on a TestWorld: the engine modules a machine without a display has
// started, the demo data folder booted as the game boots it, the engine's rand seeded with the
// seed given, the camera focus held where the level start put it, and every frame one UpdateFrame
// of 1/30 s with the clock moved by the same step. No seam recorder listens while it lives, as in
// the shipped game (scripted services work out their own answers, and long runs keep their
// memory); the game's shutdown runs at the end.
//
//   testsupport::TestWorld world;
//   testsupport::HeadlessWorld run(world, 7);
//   run.frames(100);  EXPECT_GT(testsupport::TakeCensus().followers[0], 0);
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "frame/seam_recorder.h"
#include "qxcrt/qxcrt.h"
#include "support/demo_data.h"
#include "support/test_world.h"
#include "support/world_run.h"

namespace testsupport {

class HeadlessWorld {
 public:
  static constexpr float kDt = 1.0f / 30.0f;

  HeadlessWorld(TestWorld& world, uint32_t seed) : world_(world) {
    CopyDemoData(world.folder().path());
    recorder_ = gSeamRecorder;
    gSeamRecorder = nullptr;
    qxcrt::srand(seed);
    StartHeadlessEngine();
    booted_ = world.bootWorld();
    EXPECT_TRUE(booted_) << "the demo folder did not boot";
    if (G) {
      focusX_ = G->cameraFocusX;
      focusY_ = G->cameraFocusY;
    }
  }

  ~HeadlessWorld() {
    StopHeadlessEngine();
    gSeamRecorder = recorder_;
  }
  HeadlessWorld(const HeadlessWorld&) = delete;
  HeadlessWorld& operator=(const HeadlessWorld&) = delete;

  bool booted() const { return booted_; }
  int frame() const { return frame_; }

  // One frame; the log gains a line the first time a part of the world's life shows.
  void step() {
    StepHeadlessFrame(kDt, focusX_, focusY_);
    world_.advance(1000.0 / 30.0);
    ++frame_;
    log_.observe(TakeCensus(), lines_);
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) step();
  }
  // The state hash after every hundredth frame of n more frames.
  std::vector<uint64_t> hashesEvery100(int n) {
    std::vector<uint64_t> out;
    for (int i = 0; i < n; ++i) {
      step();
      if (frame_ % 100 == 0) out.push_back(WorldStateHash());
    }
    return out;
  }

  const WorldLog& log() const { return log_; }
  const std::vector<std::string>& lines() const { return lines_; }

 private:
  TestWorld& world_;
  SeamRecorder recorder_ = nullptr;
  bool booted_ = false;
  float focusX_ = 512, focusY_ = 512;
  int frame_ = 0;
  WorldLog log_;
  std::vector<std::string> lines_;
};

}  // namespace testsupport
