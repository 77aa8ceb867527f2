// A world for the world actions' tests: the building world's flat land at 25 steps (7.5 units) and
// its sound recorder, a house-values table (the abodes' own fixture), a camera looking straight
// down onto the map's middle so that a screen point picks what lies under it, a wallet filled on
// demand, and helpers that place followers and translate world points to the screen.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "abode_fixture.h"
#include "building_fixture.h"
#include "frame/frame_state.h"
#include "frame/picking.h"
#include "frame/quad_batch.h"
#include "frame/svc_online.h"
#include "frame/world.h"
#include "gui/god_powers.h"
#include "online/transactions.h"
#include "population/world_gems.h"
#include "settlements/wallet.h"
#include "settlements/world_actions.h"

namespace testsupport {

constexpr float kScreenW = 1280, kScreenH = 720;
constexpr float kFocus = 512.0f;
constexpr float kEyeZ = 40.0f;

// The camera straight above (x, y), as the world's camera keeps it.
inline void LookDownAt(float x, float y) {
  gFrame.ScreenWidth = kScreenW;
  gFrame.ScreenHeight = kScreenH;
  const float eye[4] = {x, y, kEyeZ, 0}, focus[4] = {x, y, kGroundZ, 0}, up[4] = {0, 1, 0, 0};
  SetCameraView(eye, focus, up, kScreenW, 1, 300);
  G->cameraPosition[0] = x;
  G->cameraPosition[1] = y;
  G->cameraPosition[2] = kEyeZ;
  G->cameraFocusX = x;
  G->cameraFocusY = y;
}

// Where a world point shows on the screen.
struct ScreenPoint {
  float x, y;
};
inline ScreenPoint OnScreen(float x, float y, float z) {
  float out[2];
  WorldToScreen(out, x, y, z);
  return {out[0], out[1]};
}

class ActionWorld : public BuildingWorld {
 protected:
  void SetUp() override {
    BuildingWorld::SetUp();
    homes.emplace(world());
    for (int32_t rank = 0; rank <= 9; ++rank) {
      homes->house(rank).bbWidth = 2.0f;
      homes->house(rank).bbHeight = 2.0f;
    }
    LookDownAt(kFocus, kFocus);
    // Every action may happen anywhere unless a test takes the bits away.
    G->objectOfInterestFlags = ACTION_AREA_TOTEM | ACTION_AREA_POWERS | ACTION_AREA_TREES | ACTION_AREA_SWAMP;
    G->selectedGodPower = 0;
    ResetWallet();
    ResetTransactionChain();
  }
  void TearDown() override {
    for (FollowerAgent* a = G->followers.First(); a;) {
      a->Release();
      a = G->followers.Free(a);
    }
    homes.reset();
    BuildingWorld::TearDown();
  }

  static void setBelief(int32_t n) {
    ResetWallet();
    GainBeliefWhole(n, TRT_CHEAT_BELIEF);
  }
  static FollowerAgent* follower(float x, float y, int32_t side = 0) {
    FollowerAgent* a = G->followers.Allocate();
    if (!a) return nullptr;
    a->Init(x, y, kGroundZ, 0.0f, side, nullptr, 0);
    a->life = 100.0f;
    return a;
  }
  static ScreenPoint over(float x, float y, float z = kGroundZ) { return OnScreen(x, y, z); }
  // The land point the actions see under a screen point.
  static bool landUnder(ScreenPoint p, float* out) { return LandUnderScreen(p.x, p.y, out); }
  int calls(const char* name) { return world().fakes().calls(name); }

  std::optional<AbodeWorld> homes;
};

}  // namespace testsupport
