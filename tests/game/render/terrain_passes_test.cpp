// The terrain's draw passes on the recording fake of the landscape drawing: the day colour of the
// background box, the influence override, the opaque pass's technique and its values, the order
// of the alpha passes and what skips them (a missing technique, no settlement temple, no
// boundary overlay), the background models drawn when the tables have them, and the techniques
// found at boot.
#include "render/terrain_passes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "frame/day_night.h"
#include "frame/game_reset.h"
#include "frame/terrain_techniques.h"
#include "frame/quad_batch.h"
#include "frame/resource_classes.h"
#include "frame/resource_tables.h"
#include "frame/tunables.h"
#include "frame/world.h"
#include "game/frame/resource_fixture.h"
#include "graphics/material.h"
#include "input/camera.h"
#include "render/landscape_draw.h"
#include "settlements/unlocks.h"
#include "support/test_technique.h"
#include "gui/gui_level.h"
#include "support/test_world.h"

namespace {

using testsupport::TestTechnique;

// Gives the first argument of each recorded DrawLandscape call in call order, so one vector
// comparison checks which passes ran, how often and in what sequence.
std::vector<double> landscapePasses(testsupport::TestWorld& w) {
  std::vector<double> passes;
  for (const std::vector<double>& args : w.fakes().argsOf("DrawLandscape")) passes.push_back(args.at(0));
  return passes;
}

// The day fraction through the cycle's own clock (unlocked, default lengths).
void setDayFraction(float timeOfDay) {
  // The rule ties the cycle to a key that is claimed at once, which unlocks it. The clock is
  // written before the update, because the update is what turns timeOfDay into the fraction that
  // GetDayFraction returns; 4.5 gives 0.9375, for example.
  AddUnlockRuleByName("DayNightCycle", "always");
  ClaimKeyByName("always");
  G->timeOfDay = timeOfDay;
  UpdateDayNightCycle(0);
}

// Runs the passes in a created world whose level has started, with no technique chosen. Tests that
// need layers call chooseTechniques first, then null a single pointer to see what that layer's
// absence does.
class TerrainPasses : public testsupport::GameTest {
 protected:
  // A level in play: the GUI's level start has run.
  void SetUp() override {
    ASSERT_TRUE(WorldCreate());
    GuiLevelStart();
  }
  // The hardware level's choice: terrain, sea and second layer.
  void chooseTechniques() {
    TerrainTechniqueSet& t = gTerrainTechniques;
    t.currentTerrain = terrain.ref();
    t.currentSea = sea.ref();
    t.currentBaseSea = second.ref();
    t.finalLayer = final.ref();
    t.templeEffect = temple.ref();
    t.boundary = boundary.ref();
  }
  // The height is fixed at 6 and shows up again as the third component of the temple location the
  // settlement test expects. The kind decides whether the temple gets a ring.
  Temple* addTemple(int32_t kind, float x, float y) {
    Temple* t = G->temples.Allocate();
    t->building.m_kind = kind;
    t->building.m_transform.tx = x;
    t->building.m_transform.ty = y;
    t->building.m_transform.tz = 6;
    return t;
  }

  // One technique object per layer, so a value found on one of them shows which pass set it.
  TestTechnique terrain, sea, second, final, temple, boundary;
};

// ---- the opaque pass --------------------------------------------------------------------------------

TEST_F(TerrainPasses, TheBoxTakesTheDayColourBlendedBetweenTwoTableEntries) {
  struct Case {
    float timeOfDay;
    float fraction;
    float r, g, b;
  };
  // The expected colours follow from an eight-entry table spread over one turn: fraction x 8 is
  // the position in it. 0.9375 gives 7.5, halfway between entry 7 and entry 0 across the wrap, 0.5
  // gives 4 and 0.75 gives 6.
  const Case cases[] = {
      {4.5f, 0.9375f, 0.1f, 0.1f, 0.3f},  // entries 7 and 0, half and half
      {1.5f, 0.5f, 1.0f, 1.0f, 1.0f},     // noon: entry 4 alone
      {3.25f, 0.75f, 0.6f, 0.4f, 0.4f},   // entry 6
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fraction);
    setDayFraction(c.timeOfDay);
    ASSERT_FLOAT_EQ(GetDayFraction(), c.fraction);
    DrawTerrainOpaque(0);
    EXPECT_NEAR(BaseBackgroundBoxTint.x, c.r, 1e-6);
    EXPECT_NEAR(BaseBackgroundBoxTint.y, c.g, 1e-6);
    EXPECT_NEAR(BaseBackgroundBoxTint.z, c.b, 1e-6);
  }
  float out[3];
  // Position 8 wraps to entry 0, whose blue is 0.2. The call below, at -0.0625, lands on -0.5,
  // which wraps to 7.5 and so gives the same 0.3 blue as the 0.9375 case above.
  DayColourAt(1.0f, out);
  EXPECT_FLOAT_EQ(out[2], 0.2f) << "a whole turn is night again";
  DayColourAt(-0.0625f, out);
  EXPECT_NEAR(out[2], 0.3f, 1e-6) << "outside 0..1 wraps instead of indexing outside the table";
}

TEST_F(TerrainPasses, TheOpaquePassDrawsTheLandUnderTheTerrainTechniqueWithItsValues) {
  chooseTechniques();
  // Drops whatever setup recorded, so the pass list below holds this one draw alone.
  world().fakes().clear();
  DrawTerrainOpaque(1.0f / 30);
  EXPECT_EQ(landscapePasses(world()), (std::vector<double>{LANDSCAPE_PASS_OPAQUE}));
  EXPECT_EQ(CurrentShaderTechnique(), terrain.technique());
  EXPECT_TRUE(terrain.wasSet(SHADER_PARAM_OBJECT_LIGHT_DIR)) << "the light with angle 0";
  EXPECT_TRUE(terrain.wasSet(SHADER_PARAM_FOG_INFO));
  EXPECT_TRUE(terrain.wasSet(SHADER_PARAM_TIME));
  // SetUp started the level before any draw, so nothing had raised the override to 1. A collapse
  // from 1 would still be near 0.997 after a thirtieth of a second.
  EXPECT_EQ(terrain.first(SHADER_PARAM_INFLUENCE_OVERRIDE), 0.0f);

  // Without a terrain technique the land is not drawn, but the pass still keeps its state.
  gTerrainTechniques.currentTerrain = nullptr;
  world().fakes().clear();
  // A new time of day makes the tint check meaningful: the box colour has to be refreshed by a
  // draw that skips the land.
  setDayFraction(4.5f);
  DrawTerrainOpaque(1.0f / 30);
  EXPECT_TRUE(landscapePasses(world()).empty());
  EXPECT_NEAR(BaseBackgroundBoxTint.x, 0.1f, 1e-6);
}

TEST_F(TerrainPasses, TheInfluenceOverrideHoldsUntilPlayStartsThenCollapses) {
  // SetUp has already started a level, so the reset is needed to get HasGameStarted back to false;
  // the world is then created anew.
  GameResetAll();  // back before the first level
  ASSERT_TRUE(WorldCreate());
  ASSERT_FALSE(HasGameStarted());
  // Half a second passes here without any decay, because the collapse waits for the level start.
  DrawTerrainOpaque(0.5f);
  EXPECT_EQ(GetInfluenceOverride(), 1.0f);
  GuiLevelStart();
  EXPECT_TRUE(HasGameStarted());
  // 1.0 less 0.1 x 2 seconds leaves 0.8. The 100 second step further down would take off 10, far
  // past zero, so it checks the clamp.
  DrawTerrainOpaque(2.0f);
  EXPECT_FLOAT_EQ(GetInfluenceOverride(), 0.8f) << "IntroSplineCollapseSpeed 0.1 a second";
  DrawTerrainOpaque(100.0f);
  EXPECT_EQ(GetInfluenceOverride(), 0.0f) << "stops at 0";
  SetInfluenceOverride(0.5f);
  EXPECT_EQ(GetTerrainPassView().influenceOverride, 0.5f);
}

// ---- the alpha passes --------------------------------------------------------------------------------

TEST_F(TerrainPasses, TheAlphaPassesRunInOrderAndOnlyWithTheSeaTechnique) {
  world().fakes().clear();
  DrawTerrainAlpha();
  EXPECT_TRUE(landscapePasses(world()).empty()) << "no sea technique: no alpha pass at all";

  chooseTechniques();
  // The other layers stay set here, which shows that the sea technique gates the whole alpha pass
  // and not just its own layer.
  gTerrainTechniques.currentSea = nullptr;
  DrawTerrainAlpha();
  EXPECT_TRUE(landscapePasses(world()).empty()) << "a hardware level without a sea";

  // Choosing again restores the sea pointer. The log needs no clearing, since the two draws before
  // this recorded no passes.
  chooseTechniques();
  DrawTerrainAlpha();
  EXPECT_EQ(landscapePasses(world()),
            (std::vector<double>{LANDSCAPE_PASS_SECOND_LAYER, LANDSCAPE_PASS_SEA, LANDSCAPE_PASS_FINAL}));
  EXPECT_TRUE(sea.wasSet(SHADER_PARAM_TIME));
  EXPECT_TRUE(final.wasSet(SHADER_PARAM_TIME));
  // The final layer is drawn last, so its technique is the one left current after the pass.
  EXPECT_EQ(CurrentShaderTechnique(), final.technique());

  // A missing layer technique skips that layer alone.
  gTerrainTechniques.currentBaseSea = nullptr;
  world().fakes().clear();
  DrawTerrainAlpha();
  EXPECT_EQ(landscapePasses(world()), (std::vector<double>{LANDSCAPE_PASS_SEA, LANDSCAPE_PASS_FINAL}));
}

TEST_F(TerrainPasses, SettlementRingsAreDrawnOnlyForVisibleSettlementTemples) {
  chooseTechniques();
  addTemple(3, 50, 60);
  // Visibility is granted before the first draw, so the missing ring can only be due to the
  // temple's kind. The scripted answer survives clear(), which empties the recorded calls.
  world().fakes().answer("IsSettlementVisible", 1);
  world().fakes().clear();
  DrawTerrainAlpha();
  const std::vector<double> without = landscapePasses(world());
  EXPECT_EQ(std::count(without.begin(), without.end(), LANDSCAPE_PASS_TEMPLE), 0) << "no temple of kind 5";

  addTemple(TEMPLE_KIND_SETTLEMENT, 300, 400);
  world().fakes().clear();
  DrawTerrainAlpha();
  const std::vector<double> passes = landscapePasses(world());
  EXPECT_EQ(passes, (std::vector<double>{LANDSCAPE_PASS_SECOND_LAYER, LANDSCAPE_PASS_SEA, LANDSCAPE_PASS_TEMPLE,
                                         LANDSCAPE_PASS_FINAL}));
  // The visibility query gets the temple's x and y with a size of 10, while the technique receives
  // the larger radius of 40.
  EXPECT_EQ(world().fakes().lastArgs("IsSettlementVisible"), (std::vector<double>{300, 400, 10}));
  EXPECT_EQ(temple.value(SHADER_PARAM_TEMPLE_LOCATION), (std::vector<float>{300, 400, 6, 0}));
  EXPECT_FLOAT_EQ(temple.first(SHADER_PARAM_TEMPLE_EFFECT_RADIUS), 40.0f) << "SETTLEMENT_SIZE_FAC x the radius";
  EXPECT_FLOAT_EQ(temple.first(SHADER_PARAM_TEMPLE_EFFECT_TIME), 0.5f);

  world().fakes().answer("IsSettlementVisible", 0);
  world().fakes().clear();
  DrawTerrainAlpha();
  // The three left are the second layer, the sea and the final layer; an unseen settlement costs
  // only its own ring.
  EXPECT_EQ(landscapePasses(world()).size(), 3u) << "out of sight";
  SETTLEMENT_VFX_ON = 0;
  // Visibility is turned back on so that the switch alone explains the missing ring.
  world().fakes().answer("IsSettlementVisible", 1);
  world().fakes().clear();
  DrawTerrainAlpha();
  EXPECT_EQ(landscapePasses(world()).size(), 3u) << "switched off";
}

TEST_F(TerrainPasses, TheBoundaryOverlayFollowsTheTempleEffectRing) {
  chooseTechniques();
  // No temple is added in this test, so the LANDSCAPE_PASS_TEMPLE entry expected below comes from
  // this ring. The overlay shares that pass code with the settlement rings but draws with the
  // boundary technique.
  TempleEffectRing& ring = G->templeRing;
  ring.active = 1;
  ring.progress = 0.25f;
  ring.kind = 4;
  ring.radius = 12;
  ring.centre[0] = 100;
  ring.centre[1] = 200;
  ring.centre[2] = 3;
  world().fakes().clear();
  DrawTerrainAlpha();
  EXPECT_EQ(landscapePasses(world()), (std::vector<double>{LANDSCAPE_PASS_SECOND_LAYER, LANDSCAPE_PASS_SEA,
                                                           LANDSCAPE_PASS_TEMPLE, LANDSCAPE_PASS_FINAL}));
  // The ring's progress is passed on as the effect time, and its radius of 12 arrives unscaled,
  // unlike a settlement's.
  EXPECT_FLOAT_EQ(boundary.first(SHADER_PARAM_TEMPLE_EFFECT_TIME), 0.25f);
  EXPECT_FLOAT_EQ(boundary.first(SHADER_PARAM_TEMPLE_EFFECT_RADIUS), 12.0f);
  EXPECT_EQ(boundary.value(SHADER_PARAM_TEMPLE_LOCATION), (std::vector<float>{100, 200, 3, 0}));

  // The ring is still active, so the technique is the only thing missing.
  gTerrainTechniques.boundary = nullptr;
  world().fakes().clear();
  DrawTerrainAlpha();
  EXPECT_EQ(landscapePasses(world()).size(), 3u) << "no boundary technique: no overlay";
}

// ---- models and techniques from the resource tables ----------------------------------------------------

std::vector<CQxResource*> g_drawnModels;
// The class link holds plain function pointers, which cannot capture, so the drawn models are kept
// in a global.
void recordModel(CQxResource* model) { g_drawnModels.push_back(model); }
// The initialisers are positional: recordModel must stay in the last slot, the draw callback,
// while the others use the stock test functions.
constexpr ResourceClassLink kDrawingLink{restables::materialCount, restables::materialAt, restables::copyModel,
                                         restables::deleteCopy,    restables::techniqueOf, restables::paramOf,
                                         recordModel};

// Runs against resource tables and groups that each test writes itself, with model draws recorded
// through kDrawingLink.
class TerrainTables : public restables::ResourceTest {
 protected:
  void SetUp() override {
    ResourceTest::SetUp();
    // A failed ASSERT in the base SetUp returns only from that function, so without this check the
    // setup would carry on over a broken fixture.
    if (HasFatalFailure()) return;
    gResourceClassLink = &kDrawingLink;
    // The global outlives each test, so models recorded by an earlier one must be dropped here.
    g_drawnModels.clear();
    ASSERT_TRUE(WorldCreate());
  }
};

TEST_F(TerrainTables, TheBackgroundBoxModelsAreLookedUpOnceAndDrawnBackToFront) {
  // The first text lists the groups and the second the models. The rows run front, back, middle,
  // unlike the expected draw order, so that order cannot come from the table. Tables and group
  // must be written before InitResourceTables reads them.
  writeTables({"sky,0\n", "boxFront,1257,0\nboxBack,1259,0\nboxMiddle,1260,0\n", "", "", "", "", ""});
  CQxResGroup* sky = newGroup("sky");
  sky->AddRes("CQxModel", model("boxFront", 1));
  // The back model gets two materials so the test can check that the flag lands on the first and
  // leaves the second alone.
  sky->AddRes("CQxModel", model("boxBack", 2));
  sky->AddRes("CQxModel", model("boxMiddle", 1));
  writeGroup(sky, "sky");
  InitResourceTables();

  DrawTerrainOpaque(0);
  const TerrainPassView v = GetTerrainPassView();
  ASSERT_TRUE(v.boxLookedUp);
  ASSERT_EQ(g_drawnModels.size(), 3u);
  EXPECT_EQ(g_drawnModels, (std::vector<CQxResource*>{v.box[0], v.box[1], v.box[2]}));
  EXPECT_EQ(g_drawnModels[0]->m_nameHash, h("boxBack"));
  EXPECT_EQ(g_drawnModels[1]->m_nameHash, h("boxMiddle"));
  EXPECT_EQ(g_drawnModels[2]->m_nameHash, h("boxFront"));
  EXPECT_NE(restables::materialAt(v.box[0], 0)->flags & QX_MATERIAL_NO_DEPTH_WRITE, 0u) << "the back ignores depth";
  EXPECT_EQ(restables::materialAt(v.box[0], 1)->flags & QX_MATERIAL_NO_DEPTH_WRITE, 0u) << "only its first material";
  EXPECT_EQ(restables::materialAt(v.box[1], 0)->flags & QX_MATERIAL_NO_DEPTH_WRITE, 0u);
  // A second frame draws the three models again, taking the count from 3 to 6, although the lookup
  // is already done.
  DrawTerrainOpaque(0);
  EXPECT_EQ(g_drawnModels.size(), 6u);
}

TEST_F(TerrainTables, AMissingBoxModelIsSkipped) {
  // Just one of the three box models is listed, so the lookups of the other two find nothing and
  // their draws are skipped.
  writeTables({"sky,0\n", "boxMiddle,1260,0\n", "", "", "", "", ""});
  CQxResGroup* sky = newGroup("sky");
  sky->AddRes("CQxModel", model("boxMiddle", 1));
  writeGroup(sky, "sky");
  InitResourceTables();
  DrawTerrainOpaque(0);
  ASSERT_EQ(g_drawnModels.size(), 1u);
  EXPECT_EQ(g_drawnModels[0]->m_nameHash, h("boxMiddle"));
}

TEST_F(TerrainTables, TheTechniquesAreFoundByTheirEnumIdsAndMissingOnesStayNone) {
  // The seventh text lists the techniques. The id in each row picks the slot, not the name: id 7
  // fills sea[1] and id 3 fills terrain[3].
  writeTables({"shaders,0\n", "", "", "", "", "",
               "land,10,0\nbg,12,0\ncloud,16,0\nsea2,7,0\nlevel3,3,0\nfinal,15,0\nbuilding,19,0\n"});
  CQxResGroup* shaders = newGroup("shaders");
  for (const char* name : {"land", "bg", "cloud", "sea2", "level3", "final", "building"})
    shaders->AddRes("CQxGxShaderTechnique", named<restables::TestTechnique>(name));
  writeGroup(shaders, "shaders");
  InitResourceTables();
  // Must follow InitResourceTables, since the techniques are resolved from the loaded tables.
  ResolveShaderTechniques();
  const TerrainTechniqueSet& t = gTerrainTechniques;
  EXPECT_EQ(t.land, GetShaderTechnique(SHADER_LAND, nullptr));
  EXPECT_NE(t.land, nullptr);
  // The timed list points at the same references as the named slots, so entry 0 is the land
  // technique itself.
  EXPECT_EQ(t.timed[0], t.land);
  EXPECT_NE(t.background, nullptr);
  EXPECT_NE(t.cloud, nullptr);
  EXPECT_NE(t.sea[1], nullptr);
  EXPECT_NE(t.terrain[3], nullptr);
  EXPECT_NE(t.finalLayer, nullptr);
  // Buildings read theirs from the world record: the building technique serves both passes.
  ASSERT_NE(t.timed[3], nullptr);
  EXPECT_NE(G->buildingTechnique, nullptr);
  // The world record holds the technique obtained through the class link, not the table reference
  // that timed[3] points to.
  EXPECT_EQ(G->buildingTechnique, gResourceClassLink->technique(t.timed[3]->technique));
  EXPECT_EQ(G->transparentBuildingTechnique, G->buildingTechnique);
  // None of these ids is in the table above, so the slots stay null, the value the draw passes
  // test before using a layer.
  for (const ShaderTechniqueRef* none : {t.terrain[0], t.terrain[1], t.sea[0], t.baseSea, t.templeEffect, t.boundary,
                                         t.abode, t.grid, t.quadStep, t.timedTimeOnly})
    EXPECT_EQ(none, nullptr);
}

}  // namespace
