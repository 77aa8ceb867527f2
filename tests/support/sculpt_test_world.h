// The test world of the sculpt tests: the log open, the ten patches registered with the voxel map,
// a frame of 1/30 s and the game clock a second in (stamps of 0 would mean "never moved").
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "frame/game_log.h"
#include "frame/frame_state.h"
#include "support/test_world.h"
#include "terrain/vertex_patch.h"

namespace testsupport {

constexpr float kSculptFrame = 1.0f / 30.0f;

class SculptTest : public GameTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(LogOpen(static_cast<uint64_t>(world().utcMs() / 1000)));
    RegisterVertexAdjustmentPatches();
    gFrame.FrameTime = kSculptFrame;
    world().advance(1000);
  }
  void TearDown() override { LogClose(); }

  // Lines of the log file holding the text.
  int logLines(const std::string& text) {
    const std::string log = world().logText();
    int n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  }
  static VertexAdjustmentPatch& patch(int i = 0) { return gVertexAdjustmentPatches[i]; }
};

}  // namespace testsupport
