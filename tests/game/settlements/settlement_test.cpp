// Settlements and roads: joining an abode by a path, the road's geometry (the door already on a
// road, the cut where the land level changes with its transparent tip, junctions that end inside
// the road met, hairpins and right angles, paths too long), the fades in and out, the sculpt's
// rectangle, removal with the roads that run into a removed road, the temple's belief bounds
// after every removal, the ring, and the binding and release of settlements.
#include "settlements/settlement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "abode_fixture.h"
#include "frame/game_clock.h"
#include "frame/temple_kinds.h"
#include "frame/svc_settlements.h"
#include "frame/svc_graphics.h"
#include "frame/tunables.h"
#include "gx/gx.h"
#include "population/nav_map.h"
#include "render/landscape_heights.h"
#include "settlements/game_names.h"
#include "settlements/temple.h"

namespace {

// What the graphics module was asked to draw: the index count of each draw.
std::vector<int32_t> g_draws;
void recordDraw(int32_t, const void*, int32_t count) { g_draws.push_back(count); }

using testsupport::AbodeWorld;
using testsupport::kGroundZ;

class Settlements : public testsupport::GameTest {
 protected:
  void SetUp() override {
    static char name[] = "Village", description[] = "A place";
    for (int kind = 0; kind < 16; ++kind)
      gBootTables.templeTypes[kind] = TempleTypeRow{TEMPLE_KIND_HASHES[kind], 3, 3, name, description, 30, 0, 1};
    ApplyTempleTypes();
  }

  // A complete settlement temple bound to settlement `index` with its radius.
  Temple* temple(float x, float y, int32_t index = 0, float radius = 30.0f, int32_t owner = 0) {
    Temple* t = AllocTemple();
    t->Init(x, y, kGroundZ, 0, TEMPLE_SETTLEMENT, owner, 0, 1, 0);
    t->building.ComputeEntryPoint();
    BindSettlement(index, t, radius, t->building.m_entryX, t->building.m_entryY, 0);
    return t;
  }
  Abode* abode(float x, float y, int32_t rank = 2, int32_t owner = 0) {
    Abode* a = w.found(x, y, rank, 0, owner);
    AbodeWorld::complete(a);
    a->building.ComputeEntryPoint();
    return a;
  }
  // A road of settlement `index` along map points (abode end first).
  Road* road(Abode* a, std::vector<std::pair<float, float>> at, int32_t index = 0) {
    std::vector<RoadPoint> points;
    for (auto [x, y] : at) points.push_back(RoadPoint{x, y, 1});
    Settlement* s = GetSettlement(index);
    if (!BuildRoad(points, index, s, a)) return nullptr;
    for (Road& r : s->roads)
      if (r.abode == a) return &r;
    return nullptr;
  }
  static int32_t slotOf(const Road* r, int32_t index = 0) {
    return static_cast<int32_t>(r - GetSettlement(index)->roads);
  }
  static int roadCount(int32_t index = 0) {
    int n = 0;
    for (const Road& r : GetSettlement(index)->roads) n += r.vertexCount != 0;
    return n;
  }
  // One road update for every settlement: the clock moves past any jitter first.
  void update(int times = 1) {
    for (int i = 0; i < times; ++i) {
      world().advance(400);
      UpdateSettlements(0.4f);
    }
  }
  static uint32_t alphaOf(const Road* r, uint32_t pair) { return r->colours[2 * pair] >> 24; }

  AbodeWorld w{world()};
};

TEST_F(Settlements, AnAbodeJoinsTheNearestSettlementOfItsOwnerAndItsTempleTakesItsBelief) {
  Temple* near = temple(200, 200, 0);
  Temple* far = temple(220, 200, 1);
  temple(204, 200, 2, 30.0f, 1);  // the rival's, nearer still
  Abode* a = abode(208, 200, 2);
  a->building.m_belief = 7.0f;
  near->building.m_belief = 1.0f;
  ConnectAbodeToSettlement(a);
  ASSERT_EQ(a->m_settlement, 0);
  EXPECT_TRUE(GetSettlement(0)->HasRoadTo(a));
  EXPECT_FALSE(GetSettlement(1)->HasRoadTo(a));
  EXPECT_FLOAT_EQ(near->building.m_belief, 8.0f);
  EXPECT_FLOAT_EQ(a->building.m_belief, 0.0f);
  EXPECT_FLOAT_EQ(near->m_beliefCapacity, a->GetHouseValues()->maxBelief);
  EXPECT_FLOAT_EQ(near->m_minBelief, a->GetHouseValues()->minBelief);
  EXPECT_FLOAT_EQ(far->m_beliefCapacity, 0.0f);

  // The road runs from the door to the temple.
  const Road* r = &GetSettlement(0)->roads[0];
  ASSERT_GE(r->points.size(), 3u);
  const CQxVec3 door = a->building.GetDoorPoint();
  EXPECT_NEAR(r->PointAt(0).x, door.x, 1e-4);
  EXPECT_NEAR(r->PointAt(0).y, door.y, 1e-4);
  EXPECT_NEAR(r->PointAt(r->points.size() - 1).x, near->X(), 1e-4);
  EXPECT_EQ(r->vertexCount, 2 * r->points.size());
  EXPECT_EQ(r->active, 1);

  // Out of every settlement's reach, or with no settlement of its owner: nothing.
  Abode* lonely = abode(300, 300, 2);
  ConnectAbodeToSettlement(lonely);
  EXPECT_EQ(lonely->m_settlement, -1);
  ConnectAbodeToSettlement(nullptr);
}

TEST_F(Settlements, APathOfMoreThanFortyCellsMakesNoRoad) {
  // A serpentine corridor between the temple and the abode, in navigation cells.
  SetConstant("NavAgentFollowerMaxDist", 255.0f);
  Temple* t = temple(200, 200, 0, 60.0f);
  Abode* a = abode(232, 200, 2);
  // A wall far taller than the search reaches round, with columns open through it joined at
  // their top and bottom in turn.
  for (int32_t y = 250; y <= 550; ++y)
    for (int32_t x = 406; x <= 454; ++x) gNavMap.SetCell(x, y, false);
  for (int32_t x = 406; x <= 454; x += 2) {
    for (int32_t y = 398; y <= 402; ++y) gNavMap.SetCell(x, y, true);
    if (x < 454) gNavMap.SetCell(x + 1, (x / 2) % 2 ? 398 : 402, true);
  }
  const CQxVec3 start = t->building.WalkOutToward(a->building.m_entryX, a->building.m_entryY, 0);
  const size_t cells = gNavMap.FindPath(start.x, start.y, 0, a->building.m_entryX, a->building.m_entryY, 0).size();
  ASSERT_GT(cells, 40u) << "the maze gives a long path";
  ConnectAbodeToSettlement(a);
  EXPECT_EQ(a->m_settlement, -1);
  EXPECT_EQ(roadCount(), 0);
  EXPECT_FLOAT_EQ(t->m_beliefCapacity, 0.0f);
}

TEST_F(Settlements, ADoorWithinAThirdOfAUnitOfARoadsCentreLineGetsNoRoad) {
  temple(100, 100);
  Road* first = road(abode(100, 110), {{100, 110}, {100, 100}});
  ASSERT_NE(first, nullptr);
  Abode* b = abode(104, 105);
  b->m_settlement = -1;
  EXPECT_EQ(road(b, {{100.25f, 105}, {104, 105}, {104, 100}}), nullptr);
  EXPECT_EQ(roadCount(), 1) << "the new slot stays free";
  EXPECT_EQ(GetSettlement(0)->roads[1].points.size(), 0u);
  EXPECT_NE(road(b, {{100.35f, 105}, {104, 105}, {104, 100}}), nullptr) << "just beyond 0.3 it is laid";
}

TEST_F(Settlements, AMeetingEndsTheRoadInsideTheRoadMetWithAnOpaqueLastPair) {
  temple(100, 100);
  Road* first = road(abode(100, 110, 2), {{100, 110}, {100, 100}});
  ASSERT_NE(first, nullptr);
  Road* second = road(abode(90, 105), {{95, 105}, {105, 105}, {105, 100}});
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->joinedRoad, slotOf(first));
  ASSERT_EQ(second->points.size(), 2u) << "the road ends at the crossing";
  // The first road's strip reaches 0.2 to each side (rank 2): the crossing is its near edge, and
  // the last pair lies 0.01 beyond it.
  EXPECT_NEAR(second->PointAt(1).x, 99.8f, 1e-3);
  EXPECT_NEAR(second->positions[2].x, 99.81f, 1e-3);
  EXPECT_NEAR(second->positions[3].x, 99.81f, 1e-3);
  EXPECT_EQ(second->vertexCount, 4u);

  second->fadeEndTime = 0;  // faded in
  update();
  EXPECT_EQ(alphaOf(second, 1), 100u) << "a road that meets another keeps its last pair";
  EXPECT_EQ(alphaOf(second, 0), 100u);
  EXPECT_EQ(second->active, 0);
}

TEST_F(Settlements, HairpinsAreCutAThirdFromTheCornerAndRightAnglesAreNot) {
  temple(100, 100, 0, 80.0f);
  Road* hairpin = road(abode(100, 140), {{100, 140}, {105, 140}, {100, 141.5f}});
  ASSERT_NE(hairpin, nullptr);
  ASSERT_EQ(hairpin->points.size(), 4u);
  EXPECT_NEAR(hairpin->PointAt(1).x, 104.7f, 1e-4);
  EXPECT_NEAR(hairpin->PointAt(1).y, 140.0f, 1e-4);
  const float len = std::hypot(5.0f, 1.5f);
  EXPECT_NEAR(hairpin->PointAt(2).x, 105.0f - 0.3f * 5.0f / len, 1e-4);
  EXPECT_NEAR(hairpin->PointAt(2).y, 140.0f + 0.3f * 1.5f / len, 1e-4);

  Road* corner = road(abode(100, 160), {{100, 160}, {105, 160}, {105, 165}});
  ASSERT_NE(corner, nullptr);
  ASSERT_EQ(corner->points.size(), 3u);
  EXPECT_FLOAT_EQ(corner->PointAt(1).x, 105.0f);
  // The miter at the bend: between 0.1 and 0.2 of the corner along its bisector.
  const float mx = corner->positions[2].x - 105.0f, my = corner->positions[2].y - 160.0f;
  EXPECT_NEAR(std::fabs(mx), std::fabs(my), 1e-4);
  EXPECT_LE(std::hypot(mx, my), 0.2f + 1e-5);
  EXPECT_GE(std::hypot(mx, my), 0.1f - 1e-5);
}

TEST_F(Settlements, ALevelChangeEndsTheRoadWithATransparentTip) {
  temple(100, 100, 0, 80.0f);
  // The mesh rises a level from x = 120 on.
  const float edge = 120.0f;
  world().fakes().quiet("GetMeshHeightInt");
  world().fakes().answerWith("GetMeshHeightInt",
                             [](const std::vector<double>& at) { return at[0] >= 120.0 ? 26.0 : 25.0; });

  Road* r = road(abode(100, 130.5f), {{100, 130.5f}, {edge - 5, 130.5f}, {edge + 5, 130.5f}});
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->joinedRoad, ROAD_CUT_SHORT);
  ASSERT_EQ(r->points.size(), 4u) << "door, middle, the tip's start and the last good position";
  const CQxVec3 end = r->PointAt(3), tipStart = r->PointAt(2);
  EXPECT_LT(end.x, edge);
  EXPECT_GT(end.x, edge - 0.2f - 1e-3f);
  EXPECT_NEAR(end.x - tipStart.x, 0.3f, 1e-4);
  ASSERT_EQ(r->vertexCount, 8u);
  EXPECT_NEAR(r->positions[6].x, end.x, 1e-4) << "the last pair stays at the end";
  EXPECT_NEAR(r->positions[4].x, tipStart.x, 1e-4);
  r->fadeEndTime = 0;
  update();
  EXPECT_EQ(r->colours[6], 0u);
  EXPECT_EQ(r->colours[7], 0u);
  EXPECT_EQ(alphaOf(r, 0), 100u);

  // A change within the first 0.2 of a segment: the road ends at that segment's first point.
  Road* early = road(abode(100, 140.5f), {{100, 140.5f}, {edge - 0.1f, 140.5f}, {edge + 5, 140.5f}});
  ASSERT_NE(early, nullptr);
  ASSERT_EQ(early->points.size(), 2u);
  EXPECT_NEAR(early->PointAt(1).x, edge - 0.1f, 1e-4);
  EXPECT_EQ(early->joinedRoad, ROAD_CUT_SHORT);
}

TEST_F(Settlements, ARoadFadesInFromItsFarEndOverTwoHundredSecondsOrSoPlusItsDistance) {
  temple(100, 100, 0, 80.0f);
  const Settlement* s = GetSettlement(0);
  for (int i = 0; i < 20; ++i) {
    Abode* a = abode(150.0f + 4.0f * i, 150);
    Road* r = road(a, {{111, 100.0f + 2.0f * i}, {115, 100.0f + 2.0f * i}, {120, 100.0f + 2.0f * i}});
    ASSERT_NE(r, nullptr);
    const float dx = a->X() - s->centreX, dy = a->Y() - s->centreY, dz = a->Z() - s->centreZ;
    const float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
    EXPECT_GE(r->fadeDuration, 180.0f + distance - 1e-3f);
    EXPECT_LE(r->fadeDuration, 220.0f + distance + 1e-3f);
    EXPECT_FLOAT_EQ(r->fadeEndTime - r->fadeDuration, GetGameTime());
  }
  // Halfway: pair i has (i + 1) v of the alpha, the far end's pair is transparent.
  Road* r = &GetSettlement(0)->roads[0];
  r->fadeDuration = 100;
  r->fadeEndTime = GetGameTime() + 0.4f + 50.5f;  // the update comes 0.4 s later: v = 0.495
  update();
  EXPECT_EQ(alphaOf(r, 0), 49u);
  EXPECT_EQ(alphaOf(r, 1), 99u);
  EXPECT_EQ(alphaOf(r, 2), 0u) << "the last pair of a road ending at its own end stays clear";
  EXPECT_EQ(r->active, 1);
}

TEST_F(Settlements, AFadeOutTakesTenAlphaAnUpdateAndTheRoadIsGoneAfterEleven) {
  Temple* t = temple(100, 100, 0, 80.0f);
  Abode* a = abode(110, 120, 2);
  Road* r = road(a, {{110, 120}, {110, 110}, {100, 110}});
  ASSERT_NE(r, nullptr);
  a->m_settlement = 0;
  t->m_beliefCapacity = 500;  // as though something else had been counted
  r->fadeEndTime = 0;
  update();
  ASSERT_EQ(alphaOf(r, 0), 100u);

  // The rectangle only touches the road's bounds at x = 110.
  FadeRoadsInRect(111, 0, 200, 200);
  EXPECT_EQ(r->fadingOut, 0);
  FadeRoadsInRect(110, 121, 200, 200);
  EXPECT_EQ(r->fadingOut, 0);
  RefreshSettlementRoads(110, 120, 200, 200);
  EXPECT_EQ(r->fadingOut, 1);
  EXPECT_EQ(r->active, 1);

  for (int i = 1; i <= 10; ++i) {
    update();
    ASSERT_EQ(alphaOf(r, 0), static_cast<uint32_t>(100 - 10 * i)) << i;
    ASSERT_EQ(r->vertexCount, 6u) << i;
  }
  update();
  EXPECT_EQ(r->vertexCount, 0u) << "gone after the eleventh";
  EXPECT_EQ(r->abode, nullptr);
  EXPECT_EQ(a->m_settlement, -1);
  EXPECT_FLOAT_EQ(t->m_beliefCapacity, 0.0f) << "worked out from the roads that remain";
  EXPECT_FLOAT_EQ(t->m_minBelief, -1.0f);
}

TEST_F(Settlements, RemovingAnAbodeTakesTheRoadsRunningIntoItsRoadAndTheBoundsFollow) {
  Temple* t = temple(100, 100, 0, 80.0f);
  w.house(2).minBelief = 12;
  w.house(3).minBelief = 8;
  w.house(4).minBelief = 20;
  Abode* a = abode(100, 110, 2);
  Abode* b = abode(90, 105, 3);
  Abode* c = abode(120, 120, 4);
  for (Abode* x : {a, b, c}) x->m_settlement = 0;
  Road* ra = road(a, {{100, 110}, {100, 100}});
  Road* rb = road(b, {{95, 105}, {105, 105}});
  Road* rc = road(c, {{120, 120}, {120, 110}, {110, 110}});
  ASSERT_TRUE(ra && rb && rc);
  ASSERT_EQ(rb->joinedRoad, slotOf(ra));

  RemoveAbodeRoads(a);
  EXPECT_EQ(ra->vertexCount, 0u);
  EXPECT_EQ(rb->vertexCount, 0u) << "it ran into the removed road";
  EXPECT_EQ(a->m_settlement, -1);
  EXPECT_EQ(b->m_settlement, -1);
  EXPECT_EQ(c->m_settlement, 0);
  EXPECT_FLOAT_EQ(t->m_beliefCapacity, c->GetHouseValues()->maxBelief);
  EXPECT_FLOAT_EQ(t->m_minBelief, 20.0f);

  // b is laid again; c's going leaves b's bounds alone.
  ASSERT_NE(road(b, {{95, 130}, {105, 130}, {105, 125}}), nullptr);
  RemoveAbodeRoads(c);
  EXPECT_FLOAT_EQ(t->m_beliefCapacity, b->GetHouseValues()->maxBelief);
  EXPECT_FLOAT_EQ(t->m_minBelief, 8.0f);
  RemoveAbodeRoads(b);
  EXPECT_FLOAT_EQ(t->m_beliefCapacity, 0.0f);
  EXPECT_FLOAT_EQ(t->m_minBelief, -1.0f);
  RemoveAbodeRoads(nullptr);  // names no free slot
}

TEST_F(Settlements, AFadedOutAndRejoinedAbodeCountsOnce) {
  Temple* t = temple(200, 200, 0, 30.0f);
  Abode* a = abode(206, 200, 3);
  Abode* b = abode(200, 207, 2);
  ConnectAbodeToSettlement(a);
  ConnectAbodeToSettlement(b);
  ASSERT_EQ(a->m_settlement, 0);
  ASSERT_EQ(b->m_settlement, 0);
  const float fresh = t->m_beliefCapacity;
  const float freshMin = t->m_minBelief;
  for (Road& r : GetSettlement(0)->roads) r.fadeEndTime = 0;
  update();
  FadeRoadsInRect(0, 0, 1023, 1023);
  update(11);
  ASSERT_EQ(roadCount(), 0);
  ConnectAbodeToSettlement(a);
  ConnectAbodeToSettlement(b);
  EXPECT_FLOAT_EQ(t->m_beliefCapacity, fresh);
  EXPECT_FLOAT_EQ(t->m_minBelief, freshMin);
}

TEST_F(Settlements, AFreedSlotLeavesNoRoadNamingIt) {
  temple(100, 100, 0, 80.0f);
  Abode* a = abode(100, 110, 2);
  Abode* b = abode(90, 105, 2);
  Road* ra = road(a, {{100, 110}, {100, 100}});
  Road* rb = road(b, {{95, 105}, {105, 105}});
  ASSERT_EQ(rb->joinedRoad, slotOf(ra));
  // a's road fades out alone (b's is settled).
  ra->fadeEndTime = rb->fadeEndTime = 0;
  update();
  ra->active = ra->fadingOut = 1;
  update(11);
  ASSERT_EQ(ra->vertexCount, 0u);
  EXPECT_EQ(rb->joinedRoad, ROAD_JOINS_NONE);
  // The slot's next occupant goes: b's road stays.
  Abode* c = abode(130, 130, 2);
  Road* rc = road(c, {{130, 130}, {130, 120}});
  ASSERT_EQ(rc, ra);
  RemoveAbodeRoads(c);
  EXPECT_NE(rb->vertexCount, 0u);
  EXPECT_EQ(rb->abode, b);
}

TEST_F(Settlements, TheRingGrowsWhileHeldThenShrinksAndSnapsToNothing) {
  Temple* t = temple(100, 100);
  Settlement* s = GetSettlement(0);
  world().advance(10000);
  t->m_ringTime = -100;
  DrawSettlements();
  EXPECT_FLOAT_EQ(s->ringScale, 0.0f);
  t->m_ringHeld = 1;
  float expected = 0;
  for (int i = 0; i < 5; ++i) {
    DrawSettlements();
    expected += 0.1f * (1.0f - expected);
    EXPECT_NEAR(s->ringScale, expected, 1e-5) << i;
  }
  // Let go: it keeps growing for two seconds after the last touch.
  t->m_ringHeld = 0;
  t->m_ringTime = GetGameTime();
  world().advance(1900);
  DrawSettlements();
  EXPECT_GT(s->ringScale, expected);
  world().advance(200);
  float scale = s->ringScale;
  int frames = 0;
  while (s->ringScale > 0 && frames < 200) {
    DrawSettlements();
    scale *= 0.9f;
    ++frames;
    if (s->ringScale > 0) {
      EXPECT_NEAR(s->ringScale, scale, 1e-5);
    }
  }
  EXPECT_EQ(s->ringScale, 0.0f);
  EXPECT_GE(scale, 0.009f) << "it snapped below 0.01 rather than fading on";
}

TEST_F(Settlements, TheRingAndTheRoadsNearTheFocusAreDrawnAndNothingHeadless) {
  QxGxStart();
  QxGx().hooks.drawPrimitives = recordDraw;
  struct StopModule {
    ~StopModule() {
      QxGxRunReset();
      GameGxView.flags &= ~QXGX_FLAG_SKIP_QUADS;
    }
  } stopModule;
  g_draws.clear();
  GameGxView.flags &= ~QXGX_FLAG_SKIP_QUADS;

  Temple* t = temple(100, 100, 0, 20.0f);
  Road* r = road(abode(100, 110), {{100, 110}, {100, 105}, {100, 100}});
  ASSERT_NE(r, nullptr);
  t->m_ringHeld = 1;
  G->cameraFocusX = 100 + 20 + 24 - 0.5f;  // strictly within the radius and 24 units
  G->cameraFocusY = 100;
  DrawSettlements();
  ASSERT_EQ(g_draws.size(), 2u) << "the ring, then the road";
  EXPECT_EQ(g_draws[0], 4) << "the ring is a strip of four corners";
  EXPECT_EQ(g_draws[1], static_cast<int32_t>(r->vertexCount));

  g_draws.clear();
  G->cameraFocusX = 100 + 20 + 24;  // the road is too far from the focus; the ring is not
  DrawSettlements();
  EXPECT_EQ(g_draws, std::vector<int32_t>{4});

  g_draws.clear();
  GameGxView.flags |= QXGX_FLAG_SKIP_QUADS;
  G->cameraFocusX = 100;
  const float before = GetSettlement(0)->ringScale;
  DrawSettlements();
  EXPECT_TRUE(g_draws.empty());
  EXPECT_GT(GetSettlement(0)->ringScale, before) << "the ring still grows headless";
}

TEST_F(Settlements, BindingReleaseAndResetFreeSettlements) {
  EXPECT_EQ(FindFreeSettlement(), 0);
  std::vector<Temple*> temples;
  for (int i = 0; i < MAX_SETTLEMENTS; ++i) temples.push_back(temple(100.0f + 10 * i, 100, i));
  EXPECT_EQ(FindFreeSettlement(), -1) << "all ten are bound";
  BindSettlement(MAX_SETTLEMENTS, temples[0], 5, 0, 0, 0);  // no such settlement: ignored
  BindSettlement(-1, temples[0], 5, 0, 0, 0);

  Abode* a = abode(100, 110);
  a->m_settlement = 3;
  ASSERT_NE(road(a, {{100, 110}, {100, 105}}, 3), nullptr);
  ReleaseTempleSettlement(temples[3]);
  EXPECT_EQ(FindFreeSettlement(), 3);
  EXPECT_EQ(GetSettlement(3)->temple, nullptr);
  EXPECT_FLOAT_EQ(GetSettlement(3)->radius, SETTLEMENT_RADIUS);
  EXPECT_EQ(roadCount(3), 0);
  EXPECT_EQ(a->m_settlement, -1);

  EXPECT_TRUE(AddSettlementTempleBelief(0, 5.0f));
  EXPECT_FALSE(AddSettlementTempleBelief(3, 5.0f)) << "no temple: the belief is lost";
  EXPECT_FALSE(AddSettlementTempleBelief(10, 5.0f));
  EXPECT_FALSE(AddSettlementTempleBelief(-1, 5.0f));
  ResetSettlements();
  EXPECT_EQ(FindFreeSettlement(), 0);
  for (int i = 0; i < MAX_SETTLEMENTS; ++i) EXPECT_EQ(GetSettlement(i)->temple, nullptr);
}

TEST_F(Settlements, TempleBeliefIsCappedByTheSettlementsCapacity) {
  Temple* t = temple(100, 100);
  t->m_minBelief = 10;
  t->m_beliefCapacity = 50;
  EXPECT_TRUE(AddSettlementTempleBelief(0, 30));
  EXPECT_TRUE(AddSettlementTempleBelief(0, 30));
  EXPECT_FLOAT_EQ(t->building.m_belief, 50.0f);
  // Without a minimum the first house rank's maximum caps it.
  t->m_minBelief = -1;
  t->building.m_belief = 0;
  EXPECT_TRUE(AddSettlementTempleBelief(0, 1000));
  EXPECT_FLOAT_EQ(t->building.m_belief, w.house(1).maxBelief);
  EXPECT_FALSE(AddSettlementTempleBelief(0, NAN));
  EXPECT_FLOAT_EQ(t->building.m_belief, w.house(1).maxBelief) << "refused amounts change nothing";
}

}  // namespace
