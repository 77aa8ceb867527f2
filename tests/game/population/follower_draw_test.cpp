// The followers' drawing on recorded draws: the model and shadow passes over the agents near the
// camera focus with their cap of 300 shared by side, the visibility counts, shadows that are not
// drawn over water, dead bodies sinking only while drawn, champions floating without a tool, the
// tools at work; and the overlays: the champion's bar, the name plate's fade, the temple flare's
// fade, the debug label, and a name that looks like a format drawn as its characters.
#include "population/follower_draw.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "agent_fixture.h"
#include "frame/bitmap_font.h"
#include "frame/frame_state.h"
#include "frame/resource_tables.h"
#include "frame/texture_files.h"
#include "frame/quad_batch.h"
#include "frame/svc_population.h"
#include "frame/world.h"
#include "gx/gx.h"
#include "level/names.h"
#include "population/follower.h"
#include "population/spatial_partition.h"
#include "render/object_render.h"
#include "render/world_services.h"
#include "settlements/building_display.h"
#include "support/draw_recorder.h"
#include "support/font_file.h"

namespace {

using testsupport::DrawRecording;

// The follower resources: a model for each table row the bodies, tools and scene ask for.
std::map<int32_t, CQxResource*> g_models;
// The resource source below holds plain function pointers with no room for a context, so modelFor
// reaches the running test's recording through this. SetUp points it at rec_, and TearDown clears
// it again.
DrawRecording* g_rec = nullptr;
CQxResource* modelFor(int32_t model, ShaderTechniqueRef*, CQxTexture*) {
  // The first request for a row makes its model and later requests return the same pointer, which
  // lets drawn() count draws by pointer. A row that drawn() looked up first sits in the map as
  // null and is still filled here.
  auto& m = g_models[model];
  if (!m) m = g_rec->model();
  return m;
}
CQxResource* noResource(int32_t) { return nullptr; }
void noPack(TintPack*, const char*) {}
CQxTexture* noTexture(int32_t, int32_t, int32_t, const uint32_t* const*, const uint32_t*, uint32_t) { return nullptr; }
// The entries are positional. Only models are real; the other resources come back null and packs
// are left untouched, so what a test records comes down to model rows.
constexpr ObjectResourceSource kModels{modelFor, noResource, noResource, noResource, noPack, noTexture};

constexpr int32_t kShadowModel = 1294;
constexpr int32_t kMaleBody = 27;
constexpr int32_t kChampionBody = 29;

class FollowerDraw : public testsupport::AgentTest {
 protected:
  // Order matters: the base class builds the world before focus() writes through G, and the
  // recording and the source must be in place before InitFollowerRenderResources, because modelFor
  // uses g_rec.
  void SetUp() override {
    AgentTest::SetUp();
    rec_ = std::make_unique<DrawRecording>();
    g_rec = rec_.get();
    g_models.clear();
    gObjectResourceSource = &kModels;
    InitFollowerRenderResources();
    focus(100, 100);
  }
  void TearDown() override {
    // Only tests that called loadFont have a font here; for the others this deletes a null
    // pointer, which does nothing. The pointer is then cleared so that the next test doesn't find
    // a dead font.
    delete gFrame.NormalFont;
    gFrame.NormalFont = nullptr;
    rec_.reset();
    g_rec = nullptr;
    g_models.clear();
    AgentTest::TearDown();
  }
  // A follower with the male look (variant 0), so that its body model is known.
  FollowerAgent& add(float x, float y, int32_t side = 0, int32_t kind = KIND_NORMAL) {
    FollowerAgent& a = spawn(x, y, side, kind);
    a.variant = 0;
    return a;
  }
  static void focus(float x, float y) {
    G->cameraFocusX = x;
    G->cameraFocusY = y;
  }
  // One frame's worth of drawing. The partition is refreshed first so that the queries see agents
  // where they now stand, and the model pass precedes the shadow pass because the latter uses up
  // the results the former kept.
  void passes() {
    UpdateSpatialPartition();
    DrawFollowersNearFocus(0, nullptr);
    DrawFollowerShadows(0, nullptr);
  }
  // A row that was never requested is looked up as null, which matches no recorded model and gives
  // 0.
  int drawn(int32_t model) const { return rec_->count(g_models[model]); }
  // The camera looking along +y at the point from `depth` units before it.
  static void lookFrom(float x, float y, float z, float depth) {
    const float eye[4] = {x, y - depth, z, 0}, at[4] = {x, y, z, 0};
    DrawRecording::lookAt(eye, at);
  }
  // Returns void because ASSERT_TRUE needs it. The font is read from the test world's own folder,
  // so the file has to be written before the BitmapFont is constructed.
  void loadFont() {
    world().folder().write("test.font", testsupport::SampleFontFile().bytes());
    gFrame.NormalFont = new BitmapFont("test.font", 1.0f);
    ASSERT_TRUE(gFrame.NormalFont->Loaded());
  }

  std::unique_ptr<DrawRecording> rec_;
};

TEST(FollowerDrawCap, ThreeHundredSharedBySide) {
  struct Case {
    int32_t a, b, first, second;
  };
  // Up to 300 in total, both sides pass unchanged. Above that, side a gets its share rounded down
  // and side b the rest: 200 and 110 give 300 * 200 / 310 = 193.5, so 193, and 300 - 193 = 107.
  // With 1 and 500 the lone follower's share rounds to 0.
  const Case cases[] = {{0, 0, 0, 0},         {100, 50, 100, 50},  {200, 110, 193, 107}, {400, 200, 200, 100},
                        {301, 0, 300, 0},     {0, 301, 0, 300},    {1, 500, 0, 300},     {250, 250, 150, 150},
                        {1024, 0, 300, 0}};
  for (const Case& c : cases) {
    const FollowerDrawCap cap = ComputeFollowerDrawCap(c.a, c.b);
    EXPECT_EQ(cap.first, c.first) << c.a << "+" << c.b;
    EXPECT_EQ(cap.second, c.second) << c.a << "+" << c.b;
    EXPECT_LE(cap.first + cap.second, FOLLOWER_DRAW_CAP);
  }
}

TEST_F(FollowerDraw, NothingNearTheFocusDrawsAndCountsNothing) {
  add(400, 400);
  focus(700, 700);
  passes();
  EXPECT_TRUE(rec_->models().empty());
  EXPECT_EQ(G->drawnThisFrame[0][0], 0);
  EXPECT_EQ(G->drawnThisFrame[0][1], 0);
  EXPECT_EQ(GetFollowerDrawView().listed, 0);
  EXPECT_EQ(GetFollowerDrawView().keptResults, 0);
}

TEST_F(FollowerDraw, MoreThanThreeHundredAreCappedBySideAndAllAreCounted) {
  // Twenty to a row, the 310 agents fill x from 90 to 109 and y from 90 to 105, all near the focus
  // at (100, 100). The first 200 are side 0 and the other 110 side 1.
  for (int i = 0; i < 310; ++i) add(90.0f + static_cast<float>(i % 20), 90.0f + static_cast<float>(i / 20), i < 200 ? 0 : 1);
  add(200, 200);  // outside the square
  UpdateSpatialPartition();
  DrawFollowersNearFocus(0, nullptr);
  FollowerDrawView v = GetFollowerDrawView();
  EXPECT_EQ(v.sideA, 200);
  EXPECT_EQ(v.sideB, 110);
  EXPECT_EQ(v.drawn, 300) << "193 of side 0 and 107 of side 1";
  EXPECT_EQ(drawn(kMaleBody), 300);
  EXPECT_EQ(v.keptResults, 310) << "kept for the shadow pass";
  EXPECT_EQ(G->drawnThisFrame[0][0], 200);
  EXPECT_EQ(G->drawnThisFrame[0][1], 110);

  // Taken while the model pass still holds its 310 nodes, so the rise measured after the shadow
  // pass is what that pass gave back.
  const int32_t freeBefore = LinkNodePool::FreeCount();
  DrawFollowerShadows(0, nullptr);
  v = GetFollowerDrawView();
  EXPECT_EQ(v.shadows, 300);
  EXPECT_EQ(v.keptResults, 0);
  EXPECT_EQ(LinkNodePool::FreeCount() - freeBefore, 310) << "every result node handed back";
  // Nothing resets the counters between the passes, so each adds its full count before the cap:
  // 200 + 200 here and 110 + 110 for the other side.
  EXPECT_EQ(G->drawnThisFrame[0][0], 400) << "both passes count what they see";
  EXPECT_EQ(G->drawnThisFrame[0][1], 220);
}

TEST_F(FollowerDraw, AKeptRingWhoseShadowPassNeverRanIsHandedBackFirst) {
  add(100, 100);
  // One agent means one result node per query. If a model pass dropped the ring it had kept
  // before, three frames without a shadow pass would leave three nodes missing instead of one.
  const int32_t freeBefore = LinkNodePool::FreeCount();
  for (int frame = 0; frame < 3; ++frame) {
    UpdateSpatialPartition();
    DrawFollowersNearFocus(0, nullptr);
  }
  EXPECT_EQ(freeBefore - LinkNodePool::FreeCount(), 1) << "one ring kept at a time";
  DrawFollowerShadows(0, nullptr);
  EXPECT_EQ(LinkNodePool::FreeCount(), freeBefore);
}

TEST_F(FollowerDraw, ShadowsLieOnTheLandAndNotOverWater) {
  FollowerAgent& dry = add(100, 100);
  const float dryZ = dry.body.transform.tz;
  focus(300, 300);  // the lake
  FollowerAgent& wet = add(300, 300);
  passes();
  EXPECT_EQ(drawn(kShadowModel), 0) << "over water";
  EXPECT_EQ(drawn(kMaleBody), 1) << "the swimmer is still drawn";
  (void)wet;

  focus(100, 100);
  // Clears the swimmer's draws, so the counts below belong to the dry follower alone.
  rec_->clear();
  passes();
  ASSERT_EQ(drawn(kShadowModel), 1);
  // The shadow's height is 25 * 0.3 + 0.01 = 7.51, set in the recorded matrix only; the next check
  // would catch a pass that left it in the body's transform.
  EXPECT_NEAR(rec_->last(g_models[kShadowModel])->matrix.tz, 25 * 0.3f + 0.01f, 1e-4f);
  EXPECT_EQ(dry.body.transform.tz, dryZ) << "the body's own height is left alone";

  dry.body.action = ACTION_DEAD;
  rec_->clear();
  passes();
  EXPECT_EQ(drawn(kShadowModel), 0) << "the dead have none";
}

TEST_F(FollowerDraw, DeadBodiesSinkEachDrawnFrameAndNotOffScreen) {
  FollowerAgent& a = add(100, 100);
  a.body.action = ACTION_DEAD;
  a.body.buryAmount = 2.0f;
  const float z = a.body.transform.tz;
  passes();
  passes();
  // Each passes() sinks the body once by buryAmount * BuryDistance, so two calls make 2 * 2.0
  // steps. The shadow pass adds no sinking of its own.
  EXPECT_NEAR(a.body.transform.tz, z - 2 * 2.0f * BuryDistance, 1e-5f);
  // The last recorded matrix already has the lowered height, so the sinking has to come before the
  // model is submitted.
  EXPECT_NEAR(rec_->last(g_models[kMaleBody])->matrix.tz, a.body.transform.tz, 1e-5f);
  focus(600, 600);
  passes();
  EXPECT_NEAR(a.body.transform.tz, z - 4.0f * BuryDistance, 1e-5f) << "unseen, it waits";
}

TEST_F(FollowerDraw, ChampionsFloatWithoutToolsAndWorkersCarryTheirs) {
  struct Case {
    int32_t kind, action, tool;  // tool: model row, -1 none
    float lift;
  };
  const Case cases[] = {
      {KIND_NORMAL, ACTION_BUILD_ABODE, 25, 0},  {KIND_BEARDY, ACTION_REPAIR, 32, 0},
      {KIND_REDHEAD, ACTION_WORK_ABODE, 25, 0},  {KIND_NORMAL, ACTION_MINE, 26, 0},
      {KIND_NORMAL, ACTION_ATTACK_HOUSE, 26, 0}, {KIND_NORMAL, ACTION_IDLE, -1, 0},
      {KIND_CHAMPION, ACTION_BUILD_ABODE, -1, 0.4f}, {KIND_CHAMPION, ACTION_SQUISH, -1, 0},
  };
  // Agents pile up on one spot from case to case, but Draw is called on the new one directly and
  // the recording is cleared first, so the earlier ones don't count.
  for (const Case& c : cases) {
    FollowerAgent& a = add(100, 100, 0, c.kind);
    a.body.action = c.action;
    rec_->clear();
    a.Draw();
    // With tool -1 no row matches, so all three tool models must be absent.
    for (int32_t tool : {25, 32, 26}) EXPECT_EQ(drawn(tool), tool == c.tool ? 1 : 0) << c.kind << "/" << c.action;
    // The redhead shares row 27 with the normal male body; beardies and champions have rows of
    // their own.
    const int32_t body = c.kind == KIND_CHAMPION ? kChampionBody : c.kind == KIND_BEARDY ? 28 : c.kind == KIND_REDHEAD ? 27 : kMaleBody;
    ASSERT_EQ(drawn(body), 1) << c.kind;
    // The lift is added to the drawn matrix and not to the body: transform.tz is read after the
    // draw and must still lie the full 0.4 below the matrix. A squishing champion isn't lifted.
    EXPECT_NEAR(rec_->last(g_models[body])->matrix.tz, a.body.transform.tz + c.lift, 1e-5f) << c.kind;
    EXPECT_EQ(rec_->last(g_models[body])->skeleton, a.body.animPlayer->GetSkel()) << "drawn on its own pose";
  }
}

TEST_F(FollowerDraw, TheFramesPassesDrawSinkAndCountNothingWithoutADisplay) {
  FollowerAgent& dead = add(100, 100);
  dead.body.action = ACTION_DEAD;
  dead.body.buryAmount = 1.0f;
  FollowerAgent& named = add(101, 100);
  loadFont();
  ASSERT_TRUE(AddName(9, "Ada", 1));
  named.nameId = 9;
  // Half a second into the flare and, below, a camera only 20 units away: both overlays would show
  // if a display were there, so their absence in the first round means something.
  named.flareTimer = 0.5f;
  lookFrom(101, 100, named.body.transform.tz, 20);
  const float z = dead.body.transform.tz;
  const int32_t freeBefore = LinkNodePool::FreeCount();
  UpdateSpatialPartition();
  // The round without a display has to come first, since it compares against the starting height
  // and node count, and the second round sinks the body.
  for (bool display : {false, true}) {
    QxGx().hardware = display;
    rec_->clear();
    G->drawnThisFrame[0][0] = 0;
    DrawFollowers();
    DrawFollowerExtras();
    DrawFollowerOverlays();
    if (!display) {
      EXPECT_TRUE(rec_->models().empty());
      EXPECT_TRUE(rec_->primitives().empty()) << "no flare";
      EXPECT_TRUE(DrawRecording::quads().empty()) << "no name plate";
      EXPECT_EQ(G->drawnThisFrame[0][0], 0);
      EXPECT_EQ(dead.body.transform.tz, z) << "a body sinks only as it is drawn";
      EXPECT_EQ(LinkNodePool::FreeCount(), freeBefore) << "no query ran";
    } else {
      EXPECT_EQ(drawn(kMaleBody), 2);
      EXPECT_FALSE(DrawRecording::quads().empty());
      // Two followers, each seen by the model pass and the shadow pass.
      EXPECT_EQ(G->drawnThisFrame[0][0], 4);
      EXPECT_LT(dead.body.transform.tz, z);
      EXPECT_EQ(LinkNodePool::FreeCount(), freeBefore);
    }
  }
  // The switch is global and outlives this test, so it is put back.
  QxGx().hardware = false;
}

TEST_F(FollowerDraw, AnAgentWaitingForReleaseIsNotDrawn) {
  FollowerAgent& a = add(100, 100);
  a.releasePending = 1;
  passes();
  EXPECT_TRUE(rec_->models().empty());
  // One count from each pass: the agent is found by the query and counted, and only its drawing is
  // skipped.
  EXPECT_EQ(G->drawnThisFrame[0][0], 2) << "still seen";
}

TEST_F(FollowerDraw, TheChampionsBarGrowsWithStrength) {
  struct Case {
    uint32_t strength;
    float width, height;  // world units before projection
  };
  // The cases fit a width of 4 + 0.6 per point of strength, with the height a tenth of the width,
  // and stop growing at 10 points: strength 5 gives 4 + 3 = 7 by 0.7, and 25 gives the same as 10.
  for (const Case& c : {Case{0, 4, 0.4f}, Case{5, 7, 0.7f}, Case{10, 10, 1.0f}, Case{25, 10, 1.0f}}) {
    FollowerAgent& a = add(100, 100, 0, KIND_CHAMPION);
    a.championStrength = c.strength;
    a.life = 50;
    a.lifeReported = 100;
    lookFrom(100, 100, a.body.transform.tz + ChampionHealthBarZOffset, 40);  // 16 pixels a unit
    rec_->clear();
    a.DrawChampionHealthBar();
    const std::vector<testsupport::DrawnQuad> q = DrawRecording::quads();
    ASSERT_EQ(q.size(), 2u) << c.strength;
    EXPECT_NEAR(q[0].w, 16 * c.width, 0.05f) << c.strength;
    EXPECT_NEAR(q[0].h, 16 * c.height, 0.05f);
    EXPECT_EQ(q[0].colour, 0xAAFFFFFFu);
    // The fill is measured inside a margin of 3.2 pixels in all, 0.2 units at this distance. At
    // strength 0 the frame is 64 pixels wide, the inside 60.8, and half life fills 30.4.
    EXPECT_NEAR(q[1].w, (16 * c.width - 3.2f) * 0.5f, 0.05f) << "half its life";
    EXPECT_EQ(q[1].colour, 0x8000BA00u);
  }
  FollowerAgent& normal = add(100, 100);
  rec_->clear();
  normal.DrawChampionHealthBar();
  EXPECT_TRUE(DrawRecording::quads().empty()) << "only champions";
}

TEST_F(FollowerDraw, TheNamePlateFadesWithDistanceAndANameIsNeverAFormat) {
  loadFont();
  // Used as a format string, this name would read arguments that were never passed, and its %n
  // would write through one of them.
  ASSERT_TRUE(AddName(7, "%s%n", 1));
  FollowerAgent& a = add(100, 100);
  a.nameId = 7;
  // Far past the flare's two seconds, so only the plate is drawn.
  a.flareTimer = 1000;
  const float z = a.body.transform.tz + FollowerNameDisplayZOffset;
  struct Case {
    float depth;
    int32_t alpha;  // -1: nothing drawn
  };
  // At 55 units the plate is at half strength, and 127.5 is cut to 127. At 60 it isn't drawn at
  // all, rather than drawn with alpha 0.
  for (const Case& c : {Case{30, 255}, Case{55, 127}, Case{60, -1}, Case{80, -1}}) {
    lookFrom(100, 100, z, c.depth);
    rec_->clear();
    a.DrawOverlays();
    const std::vector<testsupport::DrawnQuad> q = DrawRecording::quads();
    if (c.alpha < 0) {
      EXPECT_TRUE(q.empty()) << c.depth;
      continue;
    }
    // The bubble, then the name's four glyphs in black at the same alpha.
    ASSERT_GE(q.size(), 5u) << c.depth;
    EXPECT_EQ(q[0].colour >> 24, static_cast<uint32_t>(c.alpha)) << c.depth;
    int glyphs = 0;
    // Glyphs are told from the bubble by being black, whatever their alpha.
    for (const auto& quad : q) glyphs += (quad.colour & 0xFFFFFFu) == 0;
    EXPECT_EQ(glyphs, 4) << "'%', 's', '%', 'n' as characters";
    EXPECT_EQ(q.back().colour, static_cast<uint32_t>(c.alpha) << 24);
  }
  // Twenty units behind the eye: projected, it would land mirrored on the screen.
  const float eye[4] = {100, 120, z, 0}, away[4] = {100, 140, z, 0};
  // The follower is only 20 units away, well inside the range of full alpha, so the distance fade
  // can't be what hides the plate here.
  DrawRecording::lookAt(eye, away);
  rec_->clear();
  a.DrawOverlays();
  EXPECT_TRUE(DrawRecording::quads().empty()) << "no plate for a follower behind the camera";
}

TEST_F(FollowerDraw, ALongNameIsCutToItsBound) {
  loadFont();
  const std::string longName(200, 'W');
  ASSERT_TRUE(AddName(8, longName.c_str(), 1));
  FollowerAgent& a = add(100, 100);
  a.nameId = 8;
  lookFrom(100, 100, a.body.transform.tz + FollowerNameDisplayZOffset, 20);
  a.DrawOverlays();
  int glyphs = 0;
  for (const auto& quad : DrawRecording::quads()) glyphs += (quad.colour & 0xFFFFFFu) == 0;
  EXPECT_EQ(glyphs, 32);
  // The result is a length in bytes: three characters, of two, one and two bytes, give 5. The 't'
  // also ends the hex escape before it, which a letter from a to f would have extended.
  EXPECT_EQ(NameDisplayLength("\xC3\xA9t\xC3\xA9"), 5) << "a sequence counts once and is not split";
  EXPECT_EQ(NameDisplayLength(nullptr), 0);
}

TEST_F(FollowerDraw, TheTempleFlareFadesInAndOut) {
  FollowerAgent& a = add(100, 100);
  struct Case {
    float timer;
    int32_t alpha;  // -1: not drawn
  };
  // Alpha rises over the first second and falls over the next: 0.5 and 1.5 both give 0.5 * 255 =
  // 127.5, cut to 127. At 2.0 the flare is over and no primitive is issued.
  for (const Case& c : {Case{0.5f, 127}, Case{1.0f, 255}, Case{1.5f, 127}, Case{2.0f, -1}, Case{1000, -1}}) {
    a.flareTimer = c.timer;
    rec_->clear();
    a.DrawOverlays();
    if (c.alpha < 0) {
      EXPECT_TRUE(rec_->primitives().empty()) << c.timer;
      continue;
    }
    ASSERT_EQ(rec_->primitives().size(), 1u) << c.timer;
    // Only the alpha follows the timer. The colour channels stay fixed and are cut, not rounded:
    // 0.7 * 255 = 178.5 becomes 178, 0.2 gives 51, and 0.3 * 255 = 76.5 becomes 76.
    const uint32_t colour = rec_->primitives()[0].firstColour;
    EXPECT_EQ(colour >> 24, static_cast<uint32_t>(c.alpha)) << c.timer;
    // Blue, green and red of templeFlareColour (0.3, 0.2, 0.7).
    EXPECT_EQ(colour & 0xFFFFFFu, 178u << 16 | 51u << 8 | 76u) << c.timer;
    EXPECT_EQ(rec_->primitives()[0].alphaMode, MATERIAL_ALPHA_ADDITIVE);
  }
}

TEST_F(FollowerDraw, TheDebugLabelIsForTheLivingWhileSwitchedOn) {
  FollowerAgent& a = add(100, 100);
  struct Case {
    float debug, life;
    int labels;
  };
  // The case of -5 shows that the label needs life above zero, not merely different from it.
  for (const Case& c : {Case{0, 100, 0}, Case{1, 100, 1}, Case{1, 0, 0}, Case{1, -5, 0}}) {
    drawFollowerDebug = c.debug;
    a.life = c.life;
    // The fake's call count runs on through the whole test, so each case looks at the difference.
    const int before = world().fakes().calls("DrawTextF");
    a.Draw();
    EXPECT_EQ(world().fakes().calls("DrawTextF") - before, c.labels) << c.debug << "/" << c.life;
  }
  // A global switch, turned off again so that later tests draw no labels.
  drawFollowerDebug = 0;
}

}  // namespace
