// The world objects' render resources and passes in the test world. Resources are built against a
// recording source of the model variants, skins, tint packs and the texture composer: the order of
// what is made, the blend bits and culling, the players' tints read back from the composed image,
// and a missing layer list. The passes run over the real spatial partition with villager bodies
// and abodes placed in it, a recording model drawer and the seams of the abodes, temples and
// villagers: the square around the focus, skipped bodies, the kept results handed back (the
// 4,096 result nodes never drain), one technique switch for two passes under one binding, and a
// body set without a model. Also the body table, the layer sprites and the value table.
#include "render/object_render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "anim/anim.h"
#include "anim/anim_player.h"
#include "frame/game_log.h"
#include "frame/resource_tables.h"
#include "frame/quad_batch.h"
#include "frame/resource_classes.h"
#include "frame/texture_files.h"
#include "frame/world.h"
#include "frame/world_draw.h"
#include "frame/svc_world_update.h"
#include "game/frame/resource_fixture.h"
#include "graphics/material.h"
#include "graphics/texture.h"
#include "population/follower.h"
#include "population/spatial_partition.h"
#include "render/shader_binding.h"
#include "render/world_services.h"
#include "support/anim_rig.h"
#include "support/test_technique.h"
#include "support/test_world.h"

namespace {

// ---- the body table ------------------------------------------------------------------------------

TEST(FollowerBodies, TheBodyOfAKindAndTheDrawnSetOfAPlayer) {
  struct Case {
    int32_t kind, flag, body;
  };
  const Case cases[] = {
      {1, 0, FOLLOWER_BODY_ALPHA_REWARD}, {1, 1, FOLLOWER_BODY_ALPHA_REWARD}, {2, 0, FOLLOWER_BODY_BIG},
      {3, 1, FOLLOWER_BODY_CHAMPION},     {0, 0, FOLLOWER_BODY_MALE},         {0, 1, FOLLOWER_BODY_FEMALE},
      {7, 0, FOLLOWER_BODY_MALE},         {-1, 0x100, FOLLOWER_BODY_MALE},  // only the flag's byte counts
      {4, 0xFF, FOLLOWER_BODY_FEMALE},
  };
  for (const Case& c : cases) EXPECT_EQ(FollowerBodyIndex(c.kind, c.flag), c.body) << c.kind << "," << c.flag;
  // Kind 2 of player 1: set 3 x 2 + 1 of the drawn list.
  EXPECT_EQ(GetDrawnFollowerBodySet(FollowerBodyIndex(2, 0), 1), GetFollowerBodySet(1, 7));
  for (const auto& [body, player] : std::vector<std::pair<int, int>>{{-1, 0}, {5, 0}, {0, -1}, {0, 2}})
    EXPECT_EQ(GetDrawnFollowerBodySet(body, player), nullptr) << body << "," << player;
  EXPECT_EQ(GetFollowerBodySet(2, 0), nullptr);
  EXPECT_EQ(GetFollowerBodySet(0, 10), nullptr);
}

// ---- the recording source -------------------------------------------------------------------------

struct Made {
  int32_t model;
  CQxTexture* texture;
  CQxResource* resource;
};

struct Recorder {
  std::vector<Made> models;
  std::vector<int32_t> skins, animations, sprites;
  std::map<int32_t, std::unique_ptr<CQxAnimSkin>> skinObjects;
  std::vector<std::unique_ptr<restables::TestModel>> modelObjects;
  std::vector<std::unique_ptr<restables::Plain<0>>> spriteObjects;
  std::vector<int32_t> missing;  // model numbers the tables lack
  // The pack each layer list loads, when a test gives one; else the real reader (no file: empty).
  std::function<void(TintPack*, const char*)> pack;
};
Recorder* g_rec = nullptr;

CQxResource* recordVariant(int32_t model, ShaderTechniqueRef*, CQxTexture* texture) {
  for (int32_t m : g_rec->missing)
    if (m == model) {
      g_rec->models.push_back({model, texture, nullptr});
      return nullptr;
    }
  auto made = std::make_unique<restables::TestModel>();
  for (int i = 0; i < 2; ++i) {
    auto* material = new CQxMaterial();
    material->flags = QX_MATERIAL_BLEND_MASK;  // every blend bit set
    made->materials.push_back(material);
  }
  g_rec->models.push_back({model, texture, made.get()});
  g_rec->modelObjects.push_back(std::move(made));
  return g_rec->modelObjects.back().get();
}
CQxResource* recordSkin(int32_t skin) {
  g_rec->skins.push_back(skin);
  auto& object = g_rec->skinObjects[skin];
  if (!object) object = std::make_unique<CQxAnimSkin>();
  return object.get();
}
CQxResource* recordAnimation(int32_t animation) {
  g_rec->animations.push_back(animation);
  return nullptr;
}
CQxResource* recordSprite(int32_t sprite) {
  g_rec->sprites.push_back(sprite);
  g_rec->spriteObjects.push_back(std::make_unique<restables::Plain<0>>());
  return g_rec->spriteObjects.back().get();
}
void recordPack(TintPack* pack, const char* path) {
  if (g_rec->pack) g_rec->pack(pack, path);
  else TextureTintPack(pack, path);
}
constexpr ObjectResourceSource kRecordingSource{recordVariant, recordSkin,  recordAnimation,
                                                recordSprite,  recordPack, CompositeTextureLayers};

// ---- the recording model drawer --------------------------------------------------------------------

struct Drawn {
  CQxResource* model;
  CQxAnimSkin* skin;
  CQxAnimSkel* skeleton;
};
std::vector<Drawn> g_drawn;
void recordRender(CQxResource* model) {
  const QxAnimContext* context = QxAnimGetContext();
  g_drawn.push_back({model, context->skin, context->skeleton});
}
constexpr ResourceClassLink kDrawingLink{restables::materialCount, restables::materialAt, restables::copyModel,
                                         restables::deleteCopy,    restables::techniqueOf, restables::paramOf,
                                         recordRender};

class ObjectRender : public testsupport::GameTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(LogOpen(static_cast<uint64_t>(world().utcMs() / 1000)));
    ASSERT_TRUE(WorldCreate());
    g_rec = &rec_;
    g_drawn.clear();
    gObjectResourceSource = &kRecordingSource;
    gResourceClassLink = &kDrawingLink;
  }
  void TearDown() override {
    for (auto& body : bodies_) body->partition.Remove();
    for (PartitionEntry& e : abodeEntries_) e.Remove();
    LogClose();
    g_rec = nullptr;
  }
  int logCount(const std::string& text) {
    LogFlush();
    const std::string log = world().logText();
    int n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  }
  const Made* madeFor(int32_t model, int nth) const {
    for (const Made& m : rec_.models)
      if (m.model == model && nth-- == 0) return &m;
    return nullptr;
  }
  static uint32_t texel(const CQxTexture* texture, int x) {
    uint32_t word = 0;
    std::memcpy(&word, texture->image.GetTexels() + 4 * x, 4);
    return word;
  }

  // A villager's body at (x, y) in the partition, with an animation player unless told otherwise;
  // its look is answered by the seam (kind, flag and player by position).
  Follower* addBody(float x, float y, int32_t kind, int32_t flag, int32_t player, bool withPlayer = true) {
    auto body = std::make_unique<Follower>();
    body->position[0] = x;
    body->position[1] = y;
    body->transform.tx = x;
    body->transform.ty = y;
    body->heading = 0.5f;
    if (withPlayer) {
      body->animPlayer = new CQxAnimPlayer();
      body->animPlayer->SetSkel(rig_.skeleton);
    }
    body->partition.Init(body.get(), PARTITION_VILLAGER, x, y, 0.5f);
    looks_[{x, y}] = {kind, flag, player};
    bodies_.push_back(std::move(body));
    answerLooks();
    return bodies_.back().get();
  }
  void answerLooks() {
    auto part = [this](int which) {
      return [this, which](const std::vector<double>& a) {
        const auto it = looks_.find({static_cast<float>(a.at(0)), static_cast<float>(a.at(1))});
        if (it == looks_.end()) return 0.0;
        return which < 0 ? 1.0 : double(it->second[which]);
      };
    };
    world().fakes().answerWith("VillagerBodyLook", part(-1));
    world().fakes().answerWith("VillagerBodyLook.kind", part(0));
    world().fakes().answerWith("VillagerBodyLook.flag", part(1));
    world().fakes().answerWith("VillagerBodyLook.player", part(2));
  }
  Abode* addAbode(float x, float y) {
    Abode* a = G->abodes.Allocate();
    abodeEntries_.emplace_back();
    abodeEntries_.back().Init(a, PARTITION_ABODE, x, y, 2.0f);
    return a;
  }
  static int32_t freeNodes() { return LinkNodePool::FreeCount(); }
  void focus(float x, float y) {
    G->cameraFocusX = x;
    G->cameraFocusY = y;
  }

  Recorder rec_;
  AnimRig rig_;
  std::vector<std::unique_ptr<Follower>> bodies_;
  std::map<std::pair<float, float>, std::array<int32_t, 3>> looks_;
  std::deque<PartitionEntry> abodeEntries_;
};

// ---- resources -----------------------------------------------------------------------------------------

TEST_F(ObjectRender, ResourcesAreMadeInTheirOrderWithBlendBitsClearedAndTheGroundCulled) {
  InitFollowerRenderResources();
  std::vector<int32_t> order;
  for (const Made& m : rec_.models) order.push_back(m.model);
  const std::vector<int32_t> bodies = {9, 9, 27, 27, 27, 24, 27, 24, 28, 8, 28, 8, 29, 30, 29, 30};
  std::vector<int32_t> expected = {37, 39, 33, 38, 1294};
  for (int list = 0; list < 2; ++list) expected.insert(expected.end(), bodies.begin(), bodies.end());
  expected.insert(expected.end(), {25, 32, 26, 31});
  EXPECT_EQ(order, expected);

  const std::vector<int32_t> setSkins = {5, 5, 23, 23, 23, 20, 23, 20, 24, 4, 24, 4, 25, 26, 25, 26};
  std::vector<int32_t> skins = {31};
  for (int list = 0; list < 2; ++list) skins.insert(skins.end(), setSkins.begin(), setSkins.end());
  skins.insert(skins.end(), {21, 28, 22});
  EXPECT_EQ(rec_.skins, skins);
  EXPECT_EQ(rec_.animations, (std::vector<int32_t>{27}));

  // Each body model's first material loses its blend bits, the second keeps them.
  const FollowerBodySet* big = GetDrawnFollowerBodySet(FOLLOWER_BODY_BIG, 1);
  ASSERT_NE(big, nullptr);
  for (CQxResource* model : {big->model, big->secondModel}) {
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(restables::materialAt(model, 0)->flags & QX_MATERIAL_BLEND_MASK, 0u);
    EXPECT_EQ(restables::materialAt(model, 1)->flags & QX_MATERIAL_BLEND_MASK, QX_MATERIAL_BLEND_MASK);
  }
  EXPECT_EQ(big->skin, rec_.skinObjects[24].get());
  EXPECT_EQ(big->secondSkin, rec_.skinObjects[4].get());
  EXPECT_EQ(GetDrawnFollowerBodySet(FOLLOWER_BODY_FEMALE, 0)->secondModel, nullptr);
  // The ground model: every material without blending, back faces culled.
  CQxResource* ground = GetObjectSceneModel(OBJECT_SCENE_MODELS - 1);
  ASSERT_EQ(ground, madeFor(OBJECT_GROUND_MODEL, 0)->resource);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(restables::materialAt(ground, i)->flags & QX_MATERIAL_BLEND_MASK, 0u);
    EXPECT_EQ(restables::materialAt(ground, i)->GetCullMode(), 1);
  }
  EXPECT_EQ(GetObjectToolSkin(2), rec_.skinObjects[22].get());
  EXPECT_TRUE(GetObjectRenderView().resourcesBuilt);
}

TEST_F(ObjectRender, AComposedBodyTextureCarriesEachPlayersTintOverBlack) {
  // Every list: one layer covering the first two of four texels in grey (which takes the tint
  // whole) and leaving the last two; player 0's colour red, player 1's blue.
  std::vector<uint32_t> layer = {0xFF808080u, 0xFF808080u, 0x00808080u, 0x00808080u};
  rec_.pack = [&layer](TintPack* pack, const char*) {
    pack->entryCount = 1;
    pack->width = 4;
    pack->height = 1;
    pack->colours[0][0] = 0xFF0000FFu;
    pack->colours[1][0] = 0xFFFF0000u;
    pack->images[0] = static_cast<uint32_t*>(qxcrt::malloc(4 * sizeof(uint32_t)));
    std::memcpy(pack->images[0], layer.data(), 4 * sizeof(uint32_t));
  };
  InitFollowerRenderResources();
  for (int player = 0; player < 2; ++player) {
    const Made* female = madeFor(9, 2 + player);  // the drawn list's
    ASSERT_NE(female, nullptr);
    ASSERT_NE(female->texture, nullptr) << player;
    const uint32_t tint = player == 0 ? 0xFF0000FFu : 0xFFFF0000u;
    EXPECT_EQ(texel(female->texture, 0), tint) << player;
    EXPECT_EQ(texel(female->texture, 1), tint) << player;
    EXPECT_EQ(texel(female->texture, 2), BODY_TEXTURE_BASE) << "uncovered: opaque black";
    EXPECT_EQ(texel(female->texture, 3), BODY_TEXTURE_BASE);
  }
  // The alpha reward's parts take a texture of their own; the champion's second model none.
  EXPECT_NE(madeFor(24, 0)->texture, nullptr);
  EXPECT_NE(madeFor(24, 0)->texture, madeFor(27, 2)->texture);
  EXPECT_EQ(madeFor(30, 0)->texture, nullptr);
  EXPECT_EQ(GetObjectRenderView().tintPacks, 12) << "each list loaded once";
}

TEST_F(ObjectRender, AMissingLayerListLeavesItsBodyUntexturedWithALogLine) {
  InitFollowerRenderResources();  // the world's folder holds no layer lists
  for (const Made& m : rec_.models) EXPECT_EQ(m.texture, nullptr) << m.model;
  EXPECT_EQ(logCount("female_type002.csv give no texture for player"), 2);
  EXPECT_NE(GetDrawnFollowerBodySet(FOLLOWER_BODY_FEMALE, 0)->model, nullptr) << "the model is still made";
  EXPECT_EQ(GetObjectRenderView().tintPacks, 12) << "a missing list is asked for once";
}

// ---- the follower tables -----------------------------------------------------------------------------

TEST_F(ObjectRender, ALayerSpriteFallsBackToColumnZeroAndIsTakenFromTheTablesOnce) {
  std::vector<int32_t> layers(2 * FOLLOWER_TABLE_COLUMNS, FOLLOWER_SPRITE_NONE);
  layers[0] = 5;
  layers[4] = 7;
  layers[5] = 200;  // past the sprites there are
  std::vector<float> values(3 * FOLLOWER_TABLE_COLUMNS, 0.0f);
  values[2 * FOLLOWER_TABLE_COLUMNS] = 2;
  values[2 * FOLLOWER_TABLE_COLUMNS + 1] = 6;
  SetFollowerTables(layers.data(), 2, values.data(), 3);

  CQxResource* five = GetFollowerLayerSprite(0, 3);
  ASSERT_NE(five, nullptr) << "188 in column 3 falls back to column 0";
  EXPECT_EQ(GetFollowerLayerSprite(0, 0), five);
  EXPECT_NE(GetFollowerLayerSprite(0, 4), nullptr);
  EXPECT_EQ(rec_.sprites, (std::vector<int32_t>{5, 7})) << "each sprite taken once, then cached";
  struct Case {
    int32_t type, layer;
  };
  for (const Case c : {Case{1, 0}, Case{1, 3}, Case{0, 5}, Case{2, 0}, Case{-1, 0}, Case{0, 97}, Case{0, -1}})
    EXPECT_EQ(GetFollowerLayerSprite(c.type, c.layer), nullptr) << c.type << "," << c.layer;

  EXPECT_FLOAT_EQ(LerpFollowerTableValue(2, 0.25f), 3.0f);
  EXPECT_FLOAT_EQ(LerpFollowerTableValue(2, 1.0f), 6.0f);
  EXPECT_EQ(LerpFollowerTableValue(3, 0.5f), 0.0f);
  EXPECT_EQ(LerpFollowerTableValue(-1, 0.5f), 0.0f);

  InitFollowerRenderResources();
  GetFollowerLayerSprite(0, 0);
  EXPECT_EQ(rec_.sprites, (std::vector<int32_t>{5, 7, 5})) << "building the resources clears the cache";
}

// ---- the follower passes ------------------------------------------------------------------------------

TEST_F(ObjectRender, OnlyBodiesWithAPlayerAndALookInsideTheFocusSquareAreDrawn) {
  InitFollowerRenderResources();
  focus(500, 500);
  Follower* big = addBody(510, 490, 2, 0, 1);             // set 7: a model and a second model
  Follower* female = addBody(476.5f, 523.5f, 0, 1, 0);    // set 0, at the square's corner inside
  addBody(524.5f, 500, 0, 0, 0);                          // just outside
  addBody(470, 530, 0, 0, 1);                             // outside
  addBody(505, 505, 0, 0, 0, false);                      // no animation player
  Follower* lookless = addBody(495, 495, 0, 0, 0);
  looks_.erase({495.0f, 495.0f});
  (void)lookless;
  UpdateSpatialPartition();

  DrawNearbyFollowers(nullptr);
  const FollowerBodySet* seven = GetFollowerBodySet(1, 7);
  const FollowerBodySet* zero = GetFollowerBodySet(1, 0);
  ASSERT_EQ(g_drawn.size(), 3u);
  // The ring lists bodies in its own order: find each draw by its model.
  auto drawnOf = [](CQxResource* model) -> const Drawn* {
    for (const Drawn& d : g_drawn)
      if (d.model == model) return &d;
    return nullptr;
  };
  const Drawn* bigMain = drawnOf(seven->model);
  const Drawn* bigParts = drawnOf(seven->secondModel);
  const Drawn* femaleMain = drawnOf(zero->model);
  ASSERT_TRUE(bigMain && bigParts && femaleMain);
  EXPECT_EQ(bigMain->skin, static_cast<CQxAnimSkin*>(seven->skin));
  EXPECT_EQ(bigParts->skin, static_cast<CQxAnimSkin*>(seven->secondSkin));
  EXPECT_EQ(bigMain->skeleton, big->animPlayer->GetSkel()) << "the body's pose drives the skinning";
  EXPECT_EQ(femaleMain->skeleton, female->animPlayer->GetSkel());
  EXPECT_EQ(bigParts - bigMain, 1) << "the parts right after the body";
  EXPECT_EQ(QxAnimGetContext()->skin, nullptr) << "the skinning target is cleared after each set";
  EXPECT_EQ(G->drawnThisFrame[0][0], 1);
  EXPECT_EQ(G->drawnThisFrame[0][1], 1);
}

TEST_F(ObjectRender, TheSecondPassDrawsTheKeptBodiesAndHandsEveryNodeBack) {
  InitFollowerRenderResources();
  focus(300, 300);
  for (int i = 0; i < 5; ++i) addBody(290.0f + 4 * static_cast<float>(i), 300, 0, 0, i % 2);
  addBody(299, 299, 0, 0, 0, false);  // kept, not drawn
  UpdateSpatialPartition();
  const int32_t all = freeNodes();
  ASSERT_EQ(all, SPATIAL_QUERY_RESULT_COUNT);

  DrawNearbyFollowers(nullptr);
  EXPECT_EQ(GetObjectRenderView().keptFollowers, 6);
  EXPECT_EQ(freeNodes(), all - 6);
  world().fakes().clear();
  DrawFollowerSecondPass(nullptr);
  EXPECT_EQ(world().fakes().calls("VillagerSecondDraw"), 5);
  EXPECT_EQ(freeNodes(), all);
  EXPECT_EQ(GetObjectRenderView().keptFollowers, 0);

  // Drawing switched off between the passes, frame after frame: the kept nodes go back before
  // each query instead of piling up.
  for (int frame = 0; frame < 1000; ++frame) DrawNearbyFollowers(nullptr);
  EXPECT_EQ(freeNodes(), all - 6);
  ReleaseKeptObjectResults();
  EXPECT_EQ(freeNodes(), all);
}

TEST_F(ObjectRender, TwoPassesUnderOneBindingSwitchTheTechniqueOnce) {
  testsupport::TestTechnique followers, buildings;
  VfxShaderBinding a{}, b{};
  a.technique = followers.ref();
  b.technique = buildings.ref();
  focus(100, 100);
  DrawNearbyFollowers(&a);
  EXPECT_EQ(RenderStateMaterial()->shader, followers.technique());
  // A switch empties the texture stages: what is set after the first pass survives the second.
  auto* marker = reinterpret_cast<CQxTexture*>(uintptr_t{0x4560});
  SetTexture(marker, 1);
  DrawFollowerSecondPass(&a);
  EXPECT_EQ(RenderStateMaterial()->textures[1], marker) << "the same binding: no switch";
  DrawNearbyBuildings(&b, 0.1f);
  EXPECT_EQ(RenderStateMaterial()->shader, buildings.technique());
  EXPECT_NE(RenderStateMaterial()->textures[1], marker);
  EXPECT_EQ(GetObjectRenderView().buildingBinding, &b);
}

TEST_F(ObjectRender, ABodySetWithoutAModelDrawsNothingAndLogsOnce) {
  rec_.missing = {28};  // the big body's model is not in the tables
  InitFollowerRenderResources();
  focus(200, 200);
  addBody(201, 201, 2, 0, 0);
  addBody(202, 202, 0, 0, 1);
  UpdateSpatialPartition();
  for (int frame = 0; frame < 3; ++frame) {
    DrawNearbyFollowers(nullptr);
    DrawFollowerSecondPass(nullptr);
  }
  ASSERT_EQ(g_drawn.size(), 3u) << "only the male, each frame";
  for (const Drawn& d : g_drawn) EXPECT_EQ(d.model, GetFollowerBodySet(1, 3)->model);
  EXPECT_EQ(logCount("has no model: not drawn"), 1);
  EXPECT_EQ(GetObjectRenderView().missingModelReports, 1);
  EXPECT_EQ(G->drawnThisFrame[0][0], 3) << "counted though not drawn";
}

// ---- the building passes -----------------------------------------------------------------------------

TEST_F(ObjectRender, AbodesNearTheFocusAreDrawnInBothPassesAndTheirNodesHandedBack) {
  focus(600, 600);
  addAbode(610, 590);
  addAbode(650, 600);  // outside
  addAbode(580, 620);
  UpdateSpatialPartition();
  world().fakes().answerWith("AbodeGetOwner", [](const std::vector<double>& a) { return a.at(0) == 0 ? 3.0 : 1.0; });
  const int32_t all = freeNodes();

  DrawNearbyBuildings(nullptr, 0.1f);
  std::vector<std::vector<double>> draws = world().fakes().argsOf("AbodeDraw");
  ASSERT_EQ(draws.size(), 2u);
  for (const auto& d : draws) {
    EXPECT_NE(d.at(0), 1) << "the far abode";
    EXPECT_EQ(d.at(1), 0) << "pass 0";
  }
  EXPECT_EQ(G->drawnThisFrame[1][3], 1);
  EXPECT_EQ(G->drawnThisFrame[1][1], 1);
  EXPECT_EQ(freeNodes(), all - 2);

  world().fakes().clear();
  DrawBuildingsSecondPass(nullptr, 0.1f);
  EXPECT_EQ(world().fakes().names(),
            (std::vector<std::string>{"AbodeGetRotation", "AbodeDraw", "AbodeDrawExtra", "AbodeGetRotation",
                                      "AbodeDraw", "AbodeDrawExtra"}));
  for (const auto& d : world().fakes().argsOf("AbodeDraw")) EXPECT_EQ(d.at(1), 1) << "pass 1";
  EXPECT_EQ(freeNodes(), all);
}

TEST_F(ObjectRender, TemplesAreDrawnWhenVisibleAtTwiceTheirRadius) {
  focus(400, 400);
  for (float x : {430.0f, 434.0f, 380.0f}) {
    Temple* t = G->temples.Allocate();
    t->building.m_transform.tx = x;
    t->building.m_transform.ty = 400;
    t->building.m_heading = 1.0f;
  }
  world().fakes().answer("TempleGetRadius", 4);  // seen within 24 + 8 units
  DrawNearbyBuildings(nullptr, 0.25f);
  DrawBuildingsSecondPass(nullptr, 0.25f);
  // The pool's own order; each pass draws temples 0 and 2, pass 0 before pass 1.
  std::vector<std::vector<double>> draws = world().fakes().argsOf("TempleDraw");
  ASSERT_EQ(draws.size(), 4u);
  std::sort(draws.begin(), draws.begin() + 2);
  std::sort(draws.begin() + 2, draws.end());
  const std::vector<std::vector<double>> expected = {{0, 0, 0.25}, {2, 0, 0.25}, {0, 1, 0.25}, {2, 1, 0.25}};
  EXPECT_EQ(draws, expected);
}

TEST_F(ObjectRender, AbodeVisualsUpdateStrictlyWithinTheRangeAndRunWithDrawingOff) {
  focus(512, 512);
  for (int i = 0; i < 3; ++i) G->abodes.Allocate();
  const double xs[] = {520, 536, 488.5};  // in, on the edge (out), in
  world().fakes().answerWith("AbodeGetPosition.x", [&xs](const std::vector<double>& a) { return xs[int(a.at(0))]; });
  world().fakes().answer("AbodeGetPosition.y", 512);
  // The frame's abode pass without a graphics module: the update only.
  DrawAbodes();
  std::vector<double> updated;
  for (const auto& args : world().fakes().argsOf("AbodeUpdateVisuals")) updated.push_back(args.at(0));
  std::sort(updated.begin(), updated.end());
  EXPECT_EQ(updated, (std::vector<double>{0, 2}));
  EXPECT_EQ(world().fakes().calls("AbodeDraw"), 0);
  DrawBuildingOccupants();
  DrawBuildingsAlpha();
  EXPECT_EQ(GetObjectRenderView().keptAbodes, 0);
  EXPECT_EQ(GetObjectRenderView().buildingBinding, nullptr) << "no pass ran";
}

}  // namespace
