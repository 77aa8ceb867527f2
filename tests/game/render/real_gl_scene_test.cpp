// A small scene drawn on real GL (Mesa through the loader's GL device and the engine's GL ES 2 back
// end) by the frame's own passes: an abode (a green strip as its model), two followers (red
// skinned strips as their bodies) and a plot whose frame shows while a plot power is selected. The
// frame read back shows each where it was placed: the followers left of the abode, the plot's
// overlay right of it, and nothing where nothing stands. A failed check writes the frame as a PNG.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "anim/anim.h"
#include "anim/anim_player.h"
#include "engine/anim/skin_strip.h"
#include "engine/gx/real_gl_gx.h"
#include "frame/game_reset.h"
#include "frame/quad_batch.h"
#include "frame/svc_population.h"
#include "frame/svc_world_update.h"
#include "frame/world.h"
#include "gx/gx_backend.h"
#include "population/follower.h"
#include "population/follower_agent.h"
#include "population/spatial_partition.h"
#include "render/object_render.h"
#include "settlements/abode.h"
#include "settlements/plot_overlay.h"
#include "settlements/plots.h"
#include "support/anim_rig.h"
#include "support/game_fakes.h"
#include "support/real_gl_strips.h"

namespace {

using skintest::SkinStrip;

constexpr float kScale = 3.0f;  // strips 6 units long, 1.5 high
constexpr int32_t kWorldHeapBytes = 96 << 20;

using namespace stripscene;

// The strips are seen from above, as the game's camera sees the land: both faces drawn.
void colourBothFaces(CQxMaterial* material, uint8_t r, uint8_t g, uint8_t b) {
  material->SetCullMode(QX_CULL_NONE);
  colour(material, r, g, b);
}

class RealGlScene : public gxtest::RealGlDrawing<::testing::Test> {
 protected:
  void SetUp() override {
    // The whole world's pools do not fit the loader's default heap; the game's own setting does.
    real_.setHeapBytes(kWorldHeapBytes);
    RealGlGx::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    ASSERT_TRUE(QxGx().hardware);
    QxGraphicsInit();
    QxAnimInit();
    GameResetAll();
    fakes_ = std::make_unique<testsupport::GameFakes>();
    ASSERT_TRUE(WorldCreate());
    InitSpatialPartition();
  }
  void TearDown() override {
    if (G) {
      for (FollowerAgent* a = G->followers.First(); a; a = G->followers.Next(a)) a->body.partition.Remove();
      for (Plot* p = G->plots.First(); p; p = G->plots.Next(p)) p->RemoveEntry();
      WorldDestroy();
    }
    fakes_.reset();
    GameResetAll();
    QxAnimTerminate();
    while (QxGraphicsCtx()) QxGraphicsTerminate();
    RealGlGx::TearDown();
  }

  // A follower of side 0 with the male look, its body on the strip's skeleton at (x, y).
  void follower(float x, float y) {
    FollowerAgent* a = G->followers.Allocate();
    ASSERT_NE(a, nullptr);
    a->kind = KIND_NORMAL;
    a->variant = 0;
    a->life = 100;
    Follower& body = a->body;
    body.agent = a;
    body.position[0] = x;
    body.position[1] = y;
    body.transform = at(x, y);
    body.animPlayer = new CQxAnimPlayer();
    body.animPlayer->SetSkel(g_body->rig->skeleton);
    body.partition.Init(&body, PARTITION_FOLLOWER, x, y, 0.5f);
  }

  // The frame: cleared black, the camera 40 units above (19, 10) looking down on the land as the
  // game's camera does, the frame's passes in their order.
  std::vector<unsigned char> frame() {
    ResetQuadBatch();
    QxGxSetColClear(0, 0, 0, 255);
    QxGx().hooks.clear(3);
    QxGxSetViewMatrix(CQxMat{{1, 0, 0, 0, -1, 0, 0, 0, -1}, 19, 10, 40});
    DrawAbodes();
    DrawBuildingOccupants();
    DrawFollowers();
    DrawFollowerExtras();
    DrawBuildingsAlpha();
    DrawFollowerOverlays();
    DrawPlotOverlays();
    QxGxDrawPending();
    return real_.readFrame();
  }
  struct Region {
    long count = 0;
    double meanX = 0;
  };
  // The pixels matching the test, and where they lie on average across the screen.
  template <typename F>
  Region where(const std::vector<unsigned char>& p, F&& match) const {
    Region r;
    double sum = 0;
    for (size_t i = 0; i + 3 < p.size(); i += 4)
      if (match(p[i], p[i + 1], p[i + 2])) {
        ++r.count;
        sum += static_cast<double>((i / 4) % static_cast<size_t>(real_.width()));
      }
    r.meanX = r.count ? sum / static_cast<double>(r.count) : -1;
    return r;
  }

  std::unique_ptr<testsupport::GameFakes> fakes_;
};

TEST_F(RealGlScene, AnAbodeTwoFollowersAndAPlotOverlayShowWhereTheyStand) {
  SkinStrip body(false, kScale);
  colourBothFaces(body.material, 255, 0, 0);
  g_body = &body;
  gObjectResourceSource = &kStripSource;
  InitFollowerRenderResources();

  std::vector<float> positions;
  for (uint32_t v = 0; v < skintest::kVertices; ++v)
    positions.insert(positions.end(), {kScale * skintest::columnX(v), kScale * skintest::rowY(v), 0});
  auto* greenMaterial = new CQxMaterial();
  greenMaterial->flags = 0;
  colourBothFaces(greenMaterial, 0, 255, 0);
  CQxModel* abodeModel = skintest::stripModel(positions.data(), greenMaterial, "abode");

  G->cameraFocusX = 19;
  G->cameraFocusY = 10;
  Abode* abode = G->abodes.Allocate();
  ASSERT_NE(abode, nullptr);
  abode->building.m_model = abodeModel;
  abode->building.m_state = ABODE_COMPLETE;
  abode->building.m_transform = at(12, 10);
  abode->m_settlement = 0;  // its settlement shows its belief: no ball of its own
  abode->m_partitionEntry.Init(abode, PARTITION_ABODE, 12, 10, 2);

  follower(2, 9);
  follower(2, 12);

  Plot* plot = G->plots.Allocate();
  ASSERT_NE(plot, nullptr);
  plot->x = 26;
  plot->y = 8;
  plot->size = plot->prevSize = 4;
  plot->prevX = 26;
  plot->prevY = 8;
  plot->transition = 1;
  plot->locked = 1;  // the frame's centre fully bright
  plot->overlayTimer = -1;
  plot->entry.Init(plot, PARTITION_PLOT, 28, 10, 2);
  DrawPlotsOutsideOfAreaOfInfluence = 1;
  G->selectedGodPower = 7;  // a plot power: the frame pulses
  UpdateSpatialPartition();

  const std::vector<unsigned char> drawn = frame();
  const Region red = where(drawn, [](int r, int g, int b) { return r > 100 && r > 2 * g && b < 100; });
  const Region green = where(drawn, [](int r, int g, int b) { return g > 100 && g > 2 * r && b < 100; });
  // The overlay is white over black: bright in every channel.
  const Region overlay = where(drawn, [](int r, int g, int b) { return r > 60 && g > 60 && b > 60; });
  EXPECT_GT(red.count, 50) << "the followers";
  EXPECT_GT(green.count, 50) << "the abode";
  EXPECT_GT(overlay.count, 50) << "the plot's frame";
  EXPECT_LT(red.meanX, green.meanX) << "the followers left of the abode, as placed";
  EXPECT_GT(overlay.meanX, green.meanX) << "the plot right of the abode";
  EXPECT_EQ(GetPlotBatchView(PLOT_BATCH_PLOTS).draws, 1) << "one draw for the plots";

  // Nothing stands below the scene: its rows stay black.
  const Region bright = where(drawn, [](int r, int g, int b) { return r + g + b > 30; });
  long belowScene = 0;
  for (int y = 0; y < real_.height() / 8; ++y)
    for (int x = 0; x < real_.width(); ++x) {
      const size_t i = (static_cast<size_t>(y) * real_.width() + x) * 4;
      belowScene += drawn[i] + drawn[i + 1] + drawn[i + 2] > 30;
    }
  EXPECT_EQ(belowScene, 0);
  EXPECT_GT(bright.count, red.count + green.count);

  if (HasFailure()) real_.writeFrame(testsupport::RealGl::framePath());
  QxGxSetMaterial(nullptr);
  abode->building.m_model = nullptr;
  abode->m_partitionEntry.Remove();
  delete abodeModel;
  delete greenMaterial;
  g_body = nullptr;
}

}  // namespace
