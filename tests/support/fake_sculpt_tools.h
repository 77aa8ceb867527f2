// Stand-ins for the drag control's tools (the snapper and the raiser are built on the tool base on
// their own): each starts through the shared start, moves one column (a drag tool the column just
// past its grab point along x, a smart tool the one under it) to the fraction a test sets, grows its cost by a set amount a frame, and settles forward (or back)
// at the release. Their speeds are plain numbers, so a test can watch the base's move step.
//
// LandsculptRig binds three drag tools and seven smart tools to the pool and answers the landscape
// seams from the voxel map (mesh and quantised heights are column heights x 0.3), with every
// column inside the player's influence unless a test says otherwise.
//
//   testsupport::LandsculptRig rig(world().fakes());
//   rig.drag(0).progress = 1.0f;
#pragma once
#include <array>
#include <cmath>
#include <cstdint>

#include "support/game_fakes.h"
#include "terrain/landsculpt.h"
#include "terrain/sculpting_tool.h"
#include "terrain/voxel_map.h"

namespace testsupport {

class FakeSculptTool : public SculptingTool {
 public:
  FakeSculptTool(int32_t width) : width_(width) {}
  ~FakeSculptTool() = default;

  bool Start(int32_t pointerId, float target, bool up, float startScreenX, float startScreenY, const float* startMap,
             float currentScreenX, float currentScreenY, const float* currentMap, float fromX, float fromY,
             float startTime, bool delay, float startHeight) override {
    ++starts;
    if (refuseStart) return false;
    StartCommon(pointerId, target, up, startScreenX, startScreenY, startMap, currentScreenX, currentScreenY,
                currentMap, fromX, fromY, startTime, delay, startHeight);
    const int32_t half = width_ / 2;
    m_gridOrigin[0] = std::trunc(fromX) - static_cast<float>(half);
    m_gridOrigin[1] = std::trunc(fromY) - static_cast<float>(half);
    SetDragDirection(startScreenX, startScreenY, startMap[0], startMap[1], currentScreenX, currentScreenY,
                     currentMap[0], currentMap[1], fromX, fromY);
    return true;
  }
  bool Continue(const float* currentMap, float screenX, float screenY, uint8_t* secondary) override {
    ++continues;
    if (askToFollow && secondary) *secondary = 1;
    return TrackDrag(currentMap, screenX, screenY);
  }
  void EndSculpt(float mapX, float mapY) override {
    ++ends;
    EndSculptBase(mapX, mapY);
    if (IsSettling()) return;  // already settling (a cancel): as a drag tool does
    const int32_t list[1] = {centre()};
    if (settleForward)
      StartSettleVertsFwd(list, 1, 1);
    else
      StartSettleVertsRev(list, 1, 0);
  }
  int32_t GetNumCells() const override { return width_ * width_; }
  int32_t GetGridWidth() const override { return width_; }
  bool GetDragProgress(uint8_t* flagA, uint8_t* flagB, int32_t*, int32_t) override {
    ++progressCalls;
    m_targets[centre()] = progress;
    m_cost += costPerFrame;
    seenFlags[0] = *flagA;  // what the update handed in
    seenFlags[1] = *flagB;
    if (fillFlags) {
      *flagA = m_up;
      *flagB = 1;
    }
    return true;
  }
  float GetSetSpeed(int32_t) override { return speed; }
  float GetSetDecel(int32_t) override { return 1.0f; }
  float GetSetAccel(int32_t) override { return acceleration; }

  // The cell the tool moves, and its column.
  int32_t centre() const { return (width_ / 2) * width_ + width_ / 2 + (width_ > 2 ? 1 : 0); }
  int32_t columnX() const { return static_cast<int32_t>(m_gridOrigin[0]) + centre() % width_; }
  int32_t columnY() const { return static_cast<int32_t>(m_gridOrigin[1]) + centre() / width_; }

  float progress = 0.0f;
  float costPerFrame = 0.0f;
  float speed = 3.0f;
  float acceleration = 1000.0f;
  bool refuseStart = false;
  bool askToFollow = false;
  bool settleForward = true;
  bool fillFlags = true;
  uint8_t seenFlags[2] = {};  // the flags as GetDragProgress received them
  int starts = 0, continues = 0, ends = 0, progressCalls = 0;

 private:
  int32_t width_;
};

class LandsculptRig {
 public:
  explicit LandsculptRig(GameFakes& fakes) : fakes_(fakes) {
    std::array<SculptingTool*, LANDSCULPT_DRAG_TOOLS> d{};
    std::array<SculptingTool*, LANDSCULPT_SMART_TOOLS> s{};
    for (int i = 0; i < LANDSCULPT_DRAG_TOOLS; ++i) d[i] = &drag_[i];
    for (int i = 0; i < LANDSCULPT_SMART_TOOLS; ++i) s[i] = &smart_[i];
    Landsculpt::BindTools(d.data(), s.data());
    fakes_.answerWith("GetMeshWorldHeight", [](const std::vector<double>& a) { return landAt(a.at(0), a.at(1)); });
    fakes_.answerWith("GetLandHeightQuantised",
                      [](const std::vector<double>& a) { return landAt(a.at(0), a.at(1)); });
    fakes_.answerWith("GetLandHeight", [](const std::vector<double>& a) { return landAt(a.at(0), a.at(1)); });
    fakes_.answer("IsInInfluence", 1);
    for (const char* name : {"GetMeshWorldHeight", "GetLandHeightQuantised", "GetLandHeight", "IsInInfluence",
                             "DirtyChunkVertsAround"})
      fakes_.quiet(name);
  }
  ~LandsculptRig() { Landsculpt::BindTools(nullptr, nullptr); }
  LandsculptRig(const LandsculptRig&) = delete;
  LandsculptRig& operator=(const LandsculptRig&) = delete;

  FakeSculptTool& drag(int i) { return drag_[i]; }
  FakeSculptTool& smart(int i) { return smart_[i]; }

  // World height of the column under a map point (0.3 a layer).
  static double landAt(double x, double y) {
    return 0.3 * GetVoxelHeight(static_cast<int32_t>(std::floor(x)), static_cast<int32_t>(std::floor(y)));
  }

 private:
  GameFakes& fakes_;
  std::array<FakeSculptTool, LANDSCULPT_DRAG_TOOLS> drag_{FakeSculptTool(7), FakeSculptTool(7), FakeSculptTool(7)};
  std::array<FakeSculptTool, LANDSCULPT_SMART_TOOLS> smart_{FakeSculptTool(2), FakeSculptTool(2), FakeSculptTool(2),
                                                            FakeSculptTool(2), FakeSculptTool(2), FakeSculptTool(2),
                                                            FakeSculptTool(2)};
};

}  // namespace testsupport
