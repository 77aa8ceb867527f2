// The god powers' and chests' drawing through the graphics module, every model draw and strip
// recorded: the finger and its shadow, the meteor rock by blast progress and its streak, the
// white-out that draws only while its level is above 0, the chests with their lids and ground
// marks, the lid's hinge at its animation's current bone, and the sparkle's timer from the
// cosmetic stream. Without a display nothing is drawn.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "anim/anim.h"
#include "app/game_main.h"
#include "frame/frame_state.h"
#include "frame/quad_batch.h"
#include "frame/resource_classes.h"
#include "frame/world.h"
#include "god_powers_fixture.h"
#include "graphics/model.h"
#include "graphics/texture.h"
#include "gx/gx.h"
#include "gx/gx_stream.h"
#include "qxcrt/qxcrt.h"
#include "render/sequencer.h"
#include "settlements/god_finger.h"
#include "settlements/god_power_models.h"
#include "settlements/meteor.h"
#include "settlements/treasure.h"
#include "util/hash.h"

namespace {

struct DrawnModel {
  CQxResource* model;
  CQxMat matrix;
};
std::vector<DrawnModel> g_models;
void recordModel(CQxResource* model) { g_models.push_back({model, QxGx().modelMatrix}); }
int noMaterials(CQxResource*) { return 0; }

std::vector<std::vector<float>> g_strips;  // the positions of each strip drawn
void recordDraw(int32_t, const void*, int32_t) {
  const CQxGxStream* p = QxGx().streams.positionObject;
  std::vector<float> positions;
  if (p) positions.assign(static_cast<const float*>(p->data), static_cast<const float*>(p->data) + 3 * p->count);
  g_strips.push_back(positions);
}

// An empty model of its own for every number asked for.
std::map<int32_t, std::unique_ptr<CQxModel>> g_fakeModels;
CQxResource* fakeModel(int32_t id) {
  std::unique_ptr<CQxModel>& m = g_fakeModels[id];
  if (!m) m = std::make_unique<CQxModel>();
  return m.get();
}
constexpr GodPowerModelSource kFakeModels{fakeModel, nullptr};
int32_t idOf(const CQxResource* model) {
  for (const auto& [id, m] : g_fakeModels)
    if (m.get() == model) return id;
  return -1;
}

class GodPowerDrawing : public testsupport::GodPowerTest {
 protected:
  void SetUp() override {
    GodPowerTest::SetUp();
    gGodPowerModelSource = &kFakeModels;
    QxGxStart();
    QxGx().hardware = true;
    QxGx().hooks.drawPrimitives = recordDraw;
    link_ = *gResourceClassLink;
    link_.renderModel = recordModel;
    link_.modelMaterialCount = noMaterials;
    gResourceClassLink = &link_;
    g_models.clear();
    g_strips.clear();
  }
  void TearDown() override {
    gResourceClassLink = DefaultResourceClassLink();
    QxGxRunReset();
    g_fakeModels.clear();
    GodPowerTest::TearDown();
  }
  std::vector<int32_t> drawnIds() const {
    std::vector<int32_t> ids;
    for (const DrawnModel& d : g_models) ids.push_back(idOf(d.model));
    return ids;
  }
  ResourceClassLink link_{};
};

TEST_F(GodPowerDrawing, TheFingerAndItsShadowAreDrawnWithTheirMatricesOnlyWithADisplay) {
  GodFinger::Init();
  gGodFinger.matrix[9] = 500, gGodFinger.matrix[10] = 501, gGodFinger.matrix[11] = 10;
  gGodFinger.shadowMatrix[9] = 499.6f, gGodFinger.shadowMatrix[10] = 500.5f, gGodFinger.shadowMatrix[11] = 7.51f;
  GodFinger::Draw();
  ASSERT_EQ(drawnIds(), (std::vector<int32_t>{GOD_FINGER_MODEL, GOD_FINGER_SHADOW_MODEL}));
  EXPECT_FLOAT_EQ(g_models[0].matrix.tx, 500.0f);
  // Rz(-2.5) x Rx(-0.7) x 0.003: the first row's first element is cos(-2.5) x 0.003.
  EXPECT_NEAR(g_models[0].matrix.m[0], std::cos(-2.5f) * 0.003f, 1e-7f);
  EXPECT_FLOAT_EQ(g_models[1].matrix.m[0], 5.0f * 0.003f) << "the shadow's scale";
  EXPECT_FLOAT_EQ(g_models[1].matrix.tz, 7.51f);

  QxGx().hardware = false;
  g_models.clear();
  GodFinger::Draw();
  EXPECT_TRUE(g_models.empty());
}

TEST_F(GodPowerDrawing, TheMeteorRockShowsOnceItHasStruckAndSinksLateInItsBlast) {
  Meteor* m = Meteors.Allocate();
  const float target[4] = {512, 512, kDryZ, 0};
  ASSERT_TRUE(m->Launch(target, 0.0f, 108.0f));
  m->Draw();
  EXPECT_TRUE(g_models.empty()) << "in flight only the streak shows";
  m->state = METEOR_SLIDING;
  m->blastProgress = 0.5f;  // r 0.1: not sinking yet
  m->Draw();
  ASSERT_EQ(drawnIds(), std::vector<int32_t>{METEOR_ROCK_MODEL});
  EXPECT_NEAR(g_models[0].matrix.tz, kDryZ, 1e-4f);
  m->blastProgress = 4.0f;  // r 0.8, s 0.4: (0.4 / 4.6) x 3 under the land
  m->Draw();
  ASSERT_EQ(g_models.size(), 2u);
  EXPECT_NEAR(g_models[1].matrix.tz, kDryZ - 0.4f / 4.6f * 3.0f, 1e-4f);
  const float scale = std::sqrt(g_models[1].matrix.m[0] * g_models[1].matrix.m[0] +
                                g_models[1].matrix.m[3] * g_models[1].matrix.m[3] +
                                g_models[1].matrix.m[6] * g_models[1].matrix.m[6]);
  EXPECT_NEAR(scale, 0.6f * 0.01f, 1e-6f);
}

TEST_F(GodPowerDrawing, TheStreakIsASixVertexStripFromItsHeadToItsTail) {
  Meteor* m = Meteors.Allocate();
  const float target[4] = {512, 512, kDryZ, 0};
  ASSERT_TRUE(m->Launch(target, 0.0f, 108.0f));
  G->cameraPosition[0] = 512, G->cameraPosition[1] = 480, G->cameraPosition[2] = 60;
  m->DrawStreak();
  ASSERT_EQ(g_strips.size(), 1u);
  ASSERT_EQ(g_strips[0].size(), 18u) << "six vertices";
  float lowest = 1e9f, highest = -1e9f;
  for (int v = 0; v < 6; ++v) {
    lowest = std::min(lowest, g_strips[0][3 * v + 2]);
    highest = std::max(highest, g_strips[0][3 * v + 2]);
  }
  EXPECT_NEAR(lowest, m->tail[2], 1e-3f);
  EXPECT_NEAR(highest, m->tail[2] + 15.0f, 1e-3f) << "the head lies the streak's length back";

  QxGx().hardware = false;
  m->DrawStreak();
  EXPECT_EQ(g_strips.size(), 1u);
}

TEST_F(GodPowerDrawing, TheWhiteOutDrawsOnlyWhileItsLevelIsAboveZeroAndThenClears) {
  CreateWhiteTexture();
  ResetQuadBatch();
  DrawMeteorWhiteOut();
  EXPECT_EQ(GetQuadBatchCounts().quads, 0) << "nothing raises the level";
  SetMeteorWhiteOut(1.0f);
  DrawMeteorWhiteOut();
  ASSERT_EQ(GetQuadBatchCounts().quads, 1);
  EXPECT_EQ(GetQuadVertices()[0].colour, 0xFFBFBFBFu) << "trunc(255 x 0.75) in each channel";
  DrawMeteorWhiteOut();
  EXPECT_EQ(GetQuadBatchCounts().quads, 1) << "drawn once, then the level is 0";
  delete gFrame.WhiteTexture;
  gFrame.WhiteTexture = nullptr;
}

TEST_F(GodPowerDrawing, ChestsDrawWithTheirLidsAndMarksAndShrinkAwayAfterOpening) {
  Treasure* t = G->treasure.Allocate();
  t->Init(512.5f, 512.5f, 0.0f, 0.0f, 0.0f, 2);
  UpdateSpatialPartition();
  DrawTreasure();
  ASSERT_EQ(drawnIds(), (std::vector<int32_t>{1446, 1447}));
  EXPECT_FLOAT_EQ(g_models[0].matrix.m[0], 0.003f);
  EXPECT_FLOAT_EQ(g_models[1].matrix.m[4], 0.003f) << "the lid is shut";
  DrawTreasureMarks(nullptr);
  ASSERT_EQ(g_models.size(), 3u);
  EXPECT_EQ(idOf(g_models[2].model), 1448);
  EXPECT_FLOAT_EQ(g_models[2].matrix.tz, t->z + 0.01f);

  // Half a second into its shrinking: half its size, the lid swung 1.5 radians open.
  t->state = TREASURE_OPENED;
  t->openTimer = 1.5f;
  g_models.clear();
  DrawTreasure();
  DrawTreasureMarks(nullptr);
  ASSERT_GE(g_models.size(), 2u);
  EXPECT_NEAR(g_models[0].matrix.m[0], 0.0015f, 1e-7f);
  EXPECT_NEAR(g_models[1].matrix.m[4], std::cos(-1.5f) * 0.0015f, 1e-7f);
}

TEST_F(GodPowerDrawing, TheSparkleTimerRunsOnTheCosmeticStreamSoTheSimulationsNumbersStayTheSame) {
  auto run = [&](bool drawing) {
    G->treasure.Reset();
    QxGx().hardware = drawing;
    qxcrt::srand(77);
    Treasure* t = G->treasure.Allocate();
    t->Init(512.5f, 512.5f, 0.0f, 2.0f, 0.0f, 1);
    UpdateSpatialPartition();
    for (int i = 0; i < 300; ++i) {
      UpdateTreasure(kDt);
      DrawTreasure();
      DrawTreasureMarks(nullptr);
    }
    t->RemoveEntry();
    return qxcrt::rand();
  };
  EXPECT_EQ(run(true), run(false));
}

// A chest of type 2 whose lid keeps a one-bone animation: the hinge bone starts 100 model units
// along x and rises from 0 to 200 model units over one looping second.
CQxAnim* s_animation = nullptr;
CQxAnim* lidAnimation(int32_t id) { return id == 1447 ? s_animation : nullptr; }
constexpr GodPowerModelSource kAnimatedLid{fakeModel, lidAnimation};

class ChestLidHinge : public GodPowerDrawing {
 protected:

  void SetUp() override {
    GodPowerDrawing::SetUp();
    QxAnimInit();
    s_animation = new CQxAnim();
    s_animation->skeleton = QxAnimSingleBoneSkel();
    s_animation->mask.SetCapacity(2);
    s_animation->mask.m_length = 1;
    s_animation->mask[0] = 1;
    s_animation->duration = 1;
    const uint32_t mask = 1;
    for (int i = 0; i < 2; ++i) {
      auto* key = new CQxAnimKeyFrame();
      ASSERT_TRUE(key->Init(static_cast<float>(i), &mask, 1, false));
      key->records[0] = 100.0f;
      key->records[2] = 200.0f * static_cast<float>(i);
      s_animation->keyFrames.Append(key);
    }
    gGodPowerModelSource = &kAnimatedLid;
    sparkle_ = StoreVfxScript(QxStringHash("VFX/Scripts/UI_TreasureCards_Spot.txt"));
    ASSERT_GT(sparkle_, 0);
  }
  void TearDown() override {
    delete s_animation;
    s_animation = nullptr;
    QxAnimTerminate();
    GodPowerDrawing::TearDown();
  }
  int sparkles() const {
    int n = 0;
    for (int32_t i = 0; i < GetSequenceInstanceHigh(); ++i)
      if (const SequenceInstance* s = GetSequenceInstance(i)) n += s->scriptIndex == sparkle_;
    return n;
  }
  // One drawn frame with the sparkle's check due; the lid's matrix.
  CQxMat frame(Treasure* t) {
    g_models.clear();
    t->effectTimer = 0.0f;
    DrawTreasure();
    DrawTreasureMarks(nullptr);
    EXPECT_EQ(drawnIds(), (std::vector<int32_t>{1446, 1447, 1448}));
    return g_models.size() > 1 ? g_models[1].matrix : CQxMat{};
  }
  int32_t sparkle_ = 0;
};

TEST_F(ChestLidHinge, TheLidTurnsAboutItsAnimationsCurrentBoneAndTheSparkleFollowsIt) {
  Treasure* t = G->treasure.Allocate();
  t->Init(512.5f, 512.5f, 0.0f, 1.0f, 90.0f, 2);  // one step under the land, turned a quarter
  UpdateSpatialPartition();
  ASSERT_EQ(t->lidAnimation, s_animation);

  // Frame 0: the bone at (100, 0, 0) model units; turned by -90 degrees it lies 0.3 units toward
  // -y of the chest, at the chest's height, under the land: the sparkle shows.
  CQxMat lid = frame(t);
  EXPECT_NEAR(lid.tx, t->x, 1e-4f);
  EXPECT_NEAR(lid.ty, t->y - 0.3f, 1e-4f);
  EXPECT_NEAR(lid.tz, t->z, 1e-4f);
  EXPECT_EQ(sparkles(), 1);

  // Each frame the bone rises by 200 / 30 model units; after 24 more frames the hinge is 0.48
  // above the chest, which lies 0.3 under the land: above the surface, so no sparkle.
  for (int i = 0; i < 23; ++i) frame(t);
  const int before = sparkles();
  lid = frame(t);
  EXPECT_NEAR(t->lidPivot[2], 200.0f * 24.0f / 30.0f, 1e-2f);
  EXPECT_NEAR(lid.tz, t->z + 0.003f * 200.0f * 24.0f / 30.0f, 1e-4f);
  EXPECT_NEAR(lid.ty, t->y - 0.3f, 1e-4f);
  EXPECT_EQ(sparkles(), before) << "the hinge is above the land";

  // A lid without an animation turns about its own origin, as the shipped chests do.
  Treasure* plain = G->treasure.Allocate();
  plain->Init(520.5f, 512.5f, 0.0f, 1.0f, 0.0f, 3);
  EXPECT_EQ(plain->lidAnimation, nullptr);
  UpdateSpatialPartition();
  g_models.clear();
  DrawTreasure();
  bool seen = false;
  for (const DrawnModel& d : g_models)
    if (idOf(d.model) == 1438) {
      seen = true;
      EXPECT_FLOAT_EQ(d.matrix.tx, plain->x);
      EXPECT_FLOAT_EQ(d.matrix.tz, plain->z);
    }
  EXPECT_TRUE(seen);
}

}  // namespace
