// The story map and the small panels drawn on the graphics module, read back from the frame's quad
// batch: which cells of the story sheet each step draws (markers, ticks, label boxes and locks),
// the reward box only over a current, reachable step, the spotlight's texture square (or a quad of
// one colour when its picture has one colour), and the version line's backing only while a menu is
// open.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <utility>
#include <vector>

#include "frame/boot_data.h"
#include "frame/game_log.h"
#include "app/game_main.h"
#include "frame/frame_state.h"
#include "frame/quad_batch.h"
#include "frame/svc_graphics.h"
#include "graphics/material.h"
#include "frame/world.h"
#include "graphics/texture.h"
#include "gui/gui_effects.h"
#include "gui/gui_main_draw.h"
#include "gui/gui_settings.h"
#include "gui/gui_tunables.h"
#include "gui/menu_state.h"
#include "gui/story_map.h"
#include "gui_fixture.h"
#include "gx/gx.h"
#include "image/bitmap.h"
#include "hud/hud_manager.h"

namespace {

using Cell = std::pair<int, int>;

class StoryMapDraw : public guitest::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    ASSERT_TRUE(LogOpen(static_cast<uint64_t>(world().utcMs() / 1000)));
    ASSERT_TRUE(WorldCreate());
    gFrame.ScreenWidth = 1024;
    gFrame.ScreenHeight = 768;
    CreateWhiteTexture();
    GameGxView.flags &= ~QXGX_FLAG_SKIP_QUADS;
    QxGxStart();
    ResetQuadBatch();
  }
  void TearDown() override {
    QxGxRunReset();
    delete gFrame.WhiteTexture;
    gFrame.WhiteTexture = nullptr;
    gFrame.Hud = nullptr;
    WorldDestroy();
    LogClose();
    GuiTest::TearDown();
  }
  // Three steps: "Age", none, "Age".
  static void steps() {
    gBootTables.storyStepCount[0] = 3;
    guitest::listStoryMissions(3);
    for (int32_t i = 0; i < 3; ++i) {
      StoryStepRow& row = gBootTables.storySteps[0][i];
      row = StoryStepRow{100.0f + 300.0f * static_cast<float>(i), 500.0f, StoryStepNormalHash, nullptr, 0};
      row.age = const_cast<char*>(i == 1 ? "" : "Age");
    }
  }
  // How many quads of this frame sample each cell of the 8 x 8 story sheet (by their texel
  // centre); quads spanning more than a cell are left out.
  static std::map<Cell, int> cells() {
    std::map<Cell, int> out;
    const QuadVertex* v = GetQuadVertices();
    for (int32_t q = 0; q < GetQuadBatchCounts().quads; ++q) {
      float u0 = 2, u1 = -1, v0 = 2, v1 = -1;
      for (int k = 0; k < 4; ++k) {
        u0 = std::fmin(u0, v[4 * q + k].u), u1 = std::fmax(u1, v[4 * q + k].u);
        v0 = std::fmin(v0, v[4 * q + k].v), v1 = std::fmax(v1, v[4 * q + k].v);
      }
      if (u1 - u0 > 0.126f || v1 - v0 > 0.126f) continue;
      ++out[{static_cast<int>((u0 + u1) * 0.5f / 0.125f), static_cast<int>((v0 + v1) * 0.5f / 0.125f)}];
    }
    return out;
  }
};

constexpr Cell kStar{0, 0}, kDoneStar{1, 0}, kTick{2, 0}, kLock{6, 0}, kLabelBox{0, 1}, kRewardBox{1, 1},
    kMultiplier{5, 1};

TEST_F(StoryMapDraw, WithoutACurrentStepNothingIsDoneAndNoRewardBoxIsDrawn) {
  steps();
  world().fakes().answer("FindCurrentMission", -1);
  DrawStoryEventPanel(1.0f);
  std::map<Cell, int> seen = cells();
  EXPECT_EQ(seen[kStar], 3);
  EXPECT_EQ(seen[kDoneStar], 0);
  EXPECT_EQ(seen[kTick], 0);
  EXPECT_EQ(seen[kLabelBox], 2 * 9) << "two nine-slice boxes: the step without an age has none";
  EXPECT_EQ(seen[kLock], 2);
  EXPECT_EQ(seen[kRewardBox], 0);
  EXPECT_EQ(seen[kMultiplier], 0);
}

TEST_F(StoryMapDraw, TheCurrentReachableStepGetsTheRewardBoxAndEarlierStepsTheirTicks) {
  steps();
  G->mapInfo[StoryStepMission(1)].rewards[0][0] = MissionReward{2, 0, 0};
  G->mapInfo[StoryStepMission(1)].rewards[0][1] = MissionReward{3, 0, 0};
  world().fakes().answer("FindCurrentMission", 1);
  DrawStoryEventPanel(1.0f);
  std::map<Cell, int> seen = cells();
  EXPECT_EQ(seen[kDoneStar], 1);
  EXPECT_EQ(seen[kStar], 2);
  EXPECT_EQ(seen[kTick], 1);
  EXPECT_EQ(seen[kLock], 1) << "a done step's label has no lock";
  EXPECT_EQ(seen[kLabelBox], 2 * 9);
  EXPECT_GT(seen[kRewardBox], 9) << "the box's frame and a separator";
  EXPECT_EQ(seen[Cell(5, 0)], 1) << "one counted slot of state 0 (the second is left out without the upgrade)";
  EXPECT_EQ(seen[kMultiplier], 1);

  // Two steps done: the second has no age text, so no label and no tick either.
  world().fakes().answer("FindCurrentMission", 2);
  ResetQuadBatch();
  DrawStoryEventPanel(1.0f);
  seen = cells();
  EXPECT_EQ(seen[kDoneStar], 2);
  EXPECT_EQ(seen[kTick], 1);
  world().fakes().answer("FindCurrentMission", 1);

  // Not yet reachable: no box.
  gBootTables.storySteps[0][1].ageId = 5;
  ResetQuadBatch();
  DrawStoryEventPanel(1.0f);
  seen = cells();
  EXPECT_EQ(seen[kRewardBox], 0);
  EXPECT_EQ(seen[kMultiplier], 0);
}

TEST_F(StoryMapDraw, TheSpotlightSpansPointEightOfTheHeightAndTheVersionBackingNeedsAMenu) {
  HudManager hud;
  gFrame.Hud = &hud;
  DrawSpotlight();
  EXPECT_EQ(GetQuadBatchCounts().quads, 0) << "faded out";
  hud.focusPanel = HUD_FOCUS_STORE;
  UpdateSpotlight(1.0f / 60.0f);
  DrawSpotlight();
  ASSERT_EQ(GetQuadBatchCounts().quads, 1);
  const QuadVertex* v = GetQuadVertices();
  float u0 = 9, u1 = -9;
  for (int k = 0; k < 4; ++k) u0 = std::fmin(u0, v[k].u), u1 = std::fmax(u1, v[k].u);
  EXPECT_NEAR(u1 - u0, 1024.0f / (0.8f * 768.0f), 1e-4f);
  EXPECT_NEAR(u0 + u1, 1.0f, 1e-4f) << "centred";
  EXPECT_EQ(v[0].colour >> 24, 4u);

  ResetQuadBatch();
  VersionOnMainMenuOnly = 1.0f;
  gMenu.CurrentMenu = MENU_NONE;
  DrawVersionText(100.0f, 1);
  DrawVersionText(100.0f, 0);
  EXPECT_EQ(GetQuadBatchCounts().quads, 0) << "no menu open";
  gMenu.CurrentMenu = MENU_OPTIONS;
  DrawVersionText(100.0f, 0);
  EXPECT_EQ(GetQuadBatchCounts().quads, 1) << "the backing";
  GlobalGUIDisable = 1;
  DrawVersionText(100.0f, 0);
  EXPECT_EQ(GetQuadBatchCounts().quads, 1);
  GlobalGUIDisable = 0;
}

// The version line is drawn by no frame of the GUI: where the menu would show its backing, the
// GUI's own draw puts none there (the line is left to callers that ask for it).
// The demo's veil picture is one colour: the veil is then a quad of that colour times the fade,
// drawn without a picture (the white texel), which gives the pixels the picture would.
TEST_F(StoryMapDraw, AVeilPictureOfOneColourIsDrawnAsThatColourWithoutAPicture) {
  std::filesystem::create_directories(world().folder().file("sprites"));
  CQxBitmap image;
  image.SetFormat(CQxBitmap::ABGR_8888);
  image.SetWidth(16);
  image.SetHeight(16);
  image.ComputePitch();
  image.SetBuffers(nullptr, 0, nullptr);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      uint8_t* t = image.GetTexels() + y * image.GetPitch() + 4 * x;
      t[0] = t[1] = t[2] = 0;
      t[3] = 0x70;
    }
  // A TGA under the picture's name: the reader goes by the bytes.
  ASSERT_TRUE(image.SaveTga("sprites/SpotlightTexture.png"));
  HudManager hud;
  gFrame.Hud = &hud;
  hud.focusPanel = HUD_FOCUS_STORE;
  UpdateSpotlight(0.5f);
  std::vector<const CQxTexture*> textures;
  static std::vector<const CQxTexture*>* seen;
  seen = &textures;
  QxGx().hooks.drawPrimitives = [](int32_t, const void*, int32_t) { seen->push_back(RenderStateMaterial()->textures[0]); };
  DrawSpotlight();
  ASSERT_EQ(GetQuadBatchCounts().quads, 1);
  // Alpha 127 of the fade times the picture's 0x70, rounded: 0x38; black stays black.
  EXPECT_EQ(GetQuadVertices()[0].colour, 0x38000000u);
  FlushQuads();
  EXPECT_EQ(textures, (std::vector<const CQxTexture*>{gFrame.WhiteTexture}));
}

}  // namespace
