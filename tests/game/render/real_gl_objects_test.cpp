// The world objects drawn on real GL: Mesa through the loader's GL device and the engine's GL ES 2
// back end, through the frame's own passes. A villager's skinned body (a strip built in the test,
// its set's skin and the body's pose) and an abode (drawn by a stand-in of its owner's draw) placed
// beside the camera focus cover pixels of their models' colours; a body 30 units from the focus
// leaves its place on the screen empty, though the same model drawn there shows. A failed check
// writes the frame as a PNG.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "anim/anim.h"
#include "anim/anim_player.h"
#include "engine/anim/skin_strip.h"
#include "engine/gx/real_gl_gx.h"
#include "frame/game_reset.h"
#include "frame/svc_world_update.h"
#include "frame/world.h"
#include "gx/gx_backend.h"
#include "population/follower.h"
#include "population/spatial_partition.h"
#include "render/object_render.h"
#include "support/anim_rig.h"
#include "support/game_fakes.h"
#include "support/real_gl_strips.h"

namespace {

using skintest::SkinStrip;

constexpr float kScale = 3.0f;  // strips 6 units long, 1.5 high

using namespace stripscene;

class RealGlObjects : public gxtest::RealGlDrawing<::testing::Test> {
 protected:
  void SetUp() override {
    RealGlGx::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    ASSERT_TRUE(QxGx().hardware);
    QxGraphicsInit();
    QxAnimInit();
    GameResetAll();
    fakes_ = std::make_unique<testsupport::GameFakes>();
  }
  void TearDown() override {
    for (auto& b : bodies_) b->partition.Remove();
    abodeEntry_.Remove();
    bodies_.clear();
    fakes_.reset();
    GameResetAll();
    QxAnimTerminate();
    while (QxGraphicsCtx()) QxGraphicsTerminate();
    RealGlGx::TearDown();
  }

  Follower* addBody(float x, float y) {
    auto body = std::make_unique<Follower>();
    body->position[0] = x;
    body->position[1] = y;
    body->transform = at(x, y);
    body->animPlayer = new CQxAnimPlayer();
    body->animPlayer->SetSkel(g_body->rig->skeleton);
    body->partition.Init(body.get(), PARTITION_VILLAGER, x, y, 0.5f);
    bodies_.push_back(std::move(body));
    return bodies_.back().get();
  }

  // The frame: cleared black, the camera placed 40 units before (19, 10), looking along +z.
  std::vector<unsigned char> frame(void (*draw)(RealGlObjects*)) {
    QxGxSetColClear(0, 0, 0, 255);
    QxGx().hooks.clear(3);
    QxGxSetViewMatrix(CQxMat{{1, 0, 0, 0, 1, 0, 0, 0, 1}, 19, 10, -40});
    draw(this);
    QxGxDrawPending();
    std::vector<unsigned char> pixels(static_cast<size_t>(real_.width()) * real_.height() * 4);
    glReadPixels(0, 0, real_.width(), real_.height(), GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
  }
  struct Region {
    long count = 0;
    double meanX = 0;
  };
  // The pixels whose strongest channel is the given one (0 red, 1 green), and where they lie.
  Region ofChannel(const std::vector<unsigned char>& p, int channel) const {
    Region r;
    double sum = 0;
    for (size_t i = 0; i < p.size(); i += 4) {
      const int other = channel == 0 ? p[i + 1] : p[i];
      if (p[i + channel] > 100 && p[i + channel] > 2 * other && p[i + 2] < 100) {
        ++r.count;
        sum += static_cast<double>((i / 4) % static_cast<size_t>(real_.width()));
      }
    }
    r.meanX = r.count ? sum / static_cast<double>(r.count) : -1;
    return r;
  }

  std::unique_ptr<testsupport::GameFakes> fakes_;

 public:
  std::vector<std::unique_ptr<Follower>> bodies_;

 protected:
  Abode abode_{};
  PartitionEntry abodeEntry_{};
};

CQxModel* g_abodeModel = nullptr;

TEST_F(RealGlObjects, ABodyAndAnAbodeBesideTheFocusShowAndABodyFarFromItDoesNot) {
  SkinStrip body(false, kScale);
  colour(body.material, 255, 0, 0);
  g_body = &body;
  gObjectResourceSource = &kStripSource;
  InitFollowerRenderResources();
  ASSERT_NE(GetDrawnFollowerBodySet(FOLLOWER_BODY_MALE, 0)->model, nullptr);

  // The abode's own draw is its owner's: a green strip at its place stands in for it.
  std::vector<float> positions;
  for (uint32_t v = 0; v < skintest::kVertices; ++v)
    positions.insert(positions.end(), {kScale * skintest::columnX(v), kScale * skintest::rowY(v), 0});
  auto* green = new CQxMaterial();
  green->flags = 0;
  colour(green, 0, 255, 0);
  CQxModel* abodeModel = skintest::stripModel(positions.data(), green, "abode");
  g_abodeModel = abodeModel;
  fakes_->onCall("AbodeDraw", [] {
    QxGxSetModelMatrix(at(16, 10));
    g_abodeModel->Render(false, 0);
  });

  // The focus is the map's corner (no world): the square reaches 24 units up from it.
  fakes_->answer("VillagerBodyLook", 1);  // every body a male of player 0
  addBody(4, 10);
  addBody(34, 10);  // 30 units from the focus
  abodeEntry_.Init(&abode_, PARTITION_ABODE, 16, 10, 2);
  UpdateSpatialPartition();

  const std::vector<unsigned char> drawn = frame([](RealGlObjects*) {
    DrawAbodes();
    DrawBuildingOccupants();
    DrawBuildingsAlpha();
  });
  const Region red = ofChannel(drawn, 0), greenPixels = ofChannel(drawn, 1);
  EXPECT_GT(red.count, 50) << "the body beside the focus";
  EXPECT_GT(greenPixels.count, 50) << "the abode beside the focus";
  EXPECT_LT(red.meanX, greenPixels.meanX) << "the body left of the abode, as placed";
  EXPECT_EQ(fakes_->calls("AbodeDraw"), 2) << "both passes";

  // The far body's model drawn at its place by hand shows there: the pass left it out.
  const std::vector<unsigned char> control = frame([](RealGlObjects* t) {
    QxGxSetModelMatrix(at(34, 10));
    QxAnimContext* context = QxAnimGetContext();
    context->skeleton = t->bodies_[1]->animPlayer->GetSkel();
    context->skin = g_body->skin;
    g_body->model->Render(false, 0);
    context->skin = nullptr;
    context->skeleton = nullptr;
  });
  const Region far = ofChannel(control, 0);
  EXPECT_GT(far.count, 50) << "the far place is on the screen";
  EXPECT_GT(far.meanX, greenPixels.meanX);
  long redThere = 0;
  for (size_t i = 0; i < drawn.size(); i += 4)
    if (control[i] > 100 && drawn[i] > 100) ++redThere;
  EXPECT_EQ(redThere, 0) << "nothing drawn where the far body stands";

  if (HasFailure()) {
    frame([](RealGlObjects*) {
      DrawAbodes();
      DrawBuildingOccupants();
      DrawBuildingsAlpha();
    });
    real_.writeFrame(testsupport::RealGl::framePath());
  }
  QxGxSetMaterial(nullptr);
  delete abodeModel;
  delete green;
  g_abodeModel = nullptr;
  g_body = nullptr;
}

}  // namespace
