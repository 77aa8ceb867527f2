// The sprite GUI over a small world of abodes: the abodes' test world, a 1280 x 720 screen, the
// demo's HUD scale, one HUD manager as the game's HUD, the camera's focus on the spot the abodes
// are founded at, and (for tests of what is drawn) the graphics module taking the frame's quads.
#pragma once
#include <gtest/gtest.h>

#include <memory>

#include "../settlements/abode_fixture.h"
#include "frame/boot_data.h"
#include "app/game_main.h"
#include "frame/frame_state.h"
#include "frame/quad_batch.h"
#include "frame/svc_graphics.h"
#include "frame/world.h"
#include "graphics/texture.h"
#include "gui_fixture.h"
#include "gx/gx.h"
#include "hud/hud_manager.h"

namespace guitest {

constexpr float kHouseAt = 100.5f;

class HouseGuiTest : public GuiTest {
 protected:
  explicit HouseGuiTest(bool drawing = false) : drawing_(drawing) {}
  void SetUp() override {
    GuiTest::SetUp();
    houses = std::make_unique<testsupport::AbodeWorld>(world());
    G->localPlayer = 0;
    G->cameraFocusX = G->cameraFocusY = kHouseAt;
    gFrame.ScreenWidth = 1280;
    gFrame.ScreenHeight = 720;
    gBootTables.hudConfig[0] = HudConfigRow{1.0f, 1.0f, 1.5f};
    gFrame.Hud = &hud;
    if (!drawing_) return;
    CreateWhiteTexture();
    GameGxView.flags &= ~QXGX_FLAG_SKIP_QUADS;
    QxGxStart();
  }
  void TearDown() override {
    if (drawing_) {
      QxGxRunReset();
      delete gFrame.WhiteTexture;
      gFrame.WhiteTexture = nullptr;
    }
    gFrame.Hud = nullptr;
    houses.reset();
    WorldDestroy();
    GuiTest::TearDown();
  }

  HudManager hud;
  std::unique_ptr<testsupport::AbodeWorld> houses;

 private:
  bool drawing_;
};

}  // namespace guitest
