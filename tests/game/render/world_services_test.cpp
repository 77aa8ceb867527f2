// The world's small shared services: clamping, the link nodes and their rings, the fire-source
// pool, the shop key and debug name list, the floating number popups, formatted text, the land
// statistics refresh around a change, the pools' refusal of a record that is not active, and the
// sculpt cost's two price sets.
#include "render/world_services.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "engine/qxcrt/harness.h"
#include "frame/bitmap_font.h"
#include "frame/game_log.h"
#include "frame/frame_state.h"
#include "frame/quad_batch.h"
#include "frame/svc_render.h"
#include "frame/world.h"
#include "support/font_file.h"
#include "support/test_world.h"
#include "terrain/land_adjust.h"
#include "terrain/sculpt_cost.h"

namespace {

// Gives each test an open log and a newly created world, so counts can be compared with a pool's
// full size. The e_ entries only lend link nodes distinct addresses: the tests compare pointers to
// them and do not read their contents.
class WorldServices : public testsupport::GameTest {
 protected:
  void SetUp() override {
    // A fatal assertion in SetUp makes gtest skip the test body, so no test runs on a world that
    // failed to open, while TearDown still runs.
    ASSERT_TRUE(LogOpen(static_cast<uint64_t>(world().utcMs() / 1000)));
    ASSERT_TRUE(WorldCreate());
  }
  void TearDown() override { LogClose(); }

  // Finds the text anywhere inside an event. Events pile up in the harness's list, so a test
  // clears the list before the step whose event it looks for.
  static bool sawEvent(const std::string& text) {
    for (const std::string& e : harness::g_events)
      if (e.find(text) != std::string::npos) return true;
    return false;
  }
  // The objects of a ring from its head, following next.
  static std::vector<PartitionEntry*> walk(LinkNode* head) {
    std::vector<PartitionEntry*> out;
    if (!head) return out;
    const LinkNode* n = head;
    // The end is the head itself, so the test must come after the first step or no ring would be
    // entered. The size limit stops a ring that does not lead back to its head after eleven
    // objects; the largest ring built here has five.
    do {
      out.push_back(n->entry);
      EXPECT_EQ(n->next->previous, n) << "the ring's links agree";
      n = n->next;
    } while (n != head && out.size() <= 10);
    return out;
  }

  PartitionEntry e_[6]{};
};

TEST_F(WorldServices, ClampHoldsAValueBetweenItsBounds) {
  // Each row is value, min, max and expected result. The last two rows sit exactly on a bound and
  // stay there.
  const float cases[][4] = {{5, 0, 3, 3}, {-1, 0, 3, 0}, {2, 0, 3, 2}, {0, 0, 3, 0}, {3, 0, 3, 3}};
  for (const auto& c : cases) EXPECT_EQ(Clamp(c[0], c[1], c[2]), c[3]) << c[0];
  // With the bounds crossed (min 5, max 2), 6 is above 2 and gives 2 at once, while 1 passes the
  // max test and is then raised to 5.
  EXPECT_EQ(Clamp(6, 5, 2), 2.0f) << "max is tested first";
  EXPECT_EQ(Clamp(1, 5, 2), 5.0f);
}

TEST_F(WorldServices, LinkNodesGoBackOnAStackAndANodeThatIsNotOutIsRefused) {
  const int32_t free = LinkNodePool::FreeCount();
  EXPECT_EQ(free, LINK_NODE_POOL_SIZE);
  LinkNode* a = LinkNodePool::Take(&e_[0]);
  LinkNode* b = LinkNodePool::Take(&e_[1]);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(LinkNodePool::FreeCount(), free - 2);
  a->next = b;
  // Release clears the node's own next, so code that frees a ring must go on from the returned
  // pointer.
  EXPECT_EQ(LinkNodePool::Release(a), b) << "the former next";
  EXPECT_EQ(a->next, nullptr);
  EXPECT_EQ(a->entry, nullptr);
  EXPECT_EQ(LinkNodePool::Release(b), b) << "a ring of one is its own next";
  // The free list is a stack: the node given back last is handed out first.
  EXPECT_EQ(LinkNodePool::Take(&e_[2]), b);
  EXPECT_EQ(LinkNodePool::Take(&e_[3]), a);

  // Of the three releases that follow, only the first finds a node that is out, so the count rises
  // by one. Putting the same node on the free list twice would let it be handed out to two owners.
  const int32_t before = LinkNodePool::FreeCount();
  LinkNodePool::Release(a);
  EXPECT_EQ(LinkNodePool::Release(a), nullptr) << "not out any more";
  LinkNode stranger{};
  EXPECT_EQ(LinkNodePool::Release(&stranger), nullptr);
  EXPECT_EQ(LinkNodePool::FreeCount(), before + 1);
}

// The return value is the former head. Inserting 0, 1 and 2 goes from 0 to 1, 0 and then 2, 0, 1:
// the newest node leads, and the older ones follow in the order they were inserted.
TEST_F(WorldServices, RingInsertPutsTheNodeAfterTheHeadAndMakesItTheHead) {
  LinkNode* ring = nullptr;
  LinkNode* nodes[3];
  for (int i = 0; i < 3; ++i) nodes[i] = LinkNodePool::Take(&e_[i]);
  EXPECT_EQ(RingInsert(&ring, nodes[0]), nullptr) << "an empty ring";
  EXPECT_EQ(ring, nodes[0]);
  EXPECT_EQ(walk(ring), (std::vector<PartitionEntry*>{&e_[0]}));
  EXPECT_EQ(RingInsert(&ring, nodes[1]), nodes[0]);
  EXPECT_EQ(RingInsert(&ring, nodes[2]), nodes[1]);
  EXPECT_EQ(ring, nodes[2]);
  EXPECT_EQ(walk(ring), (std::vector<PartitionEntry*>{&e_[2], &e_[0], &e_[1]}));
}

TEST_F(WorldServices, CollectedPartitionResultsBecomeOneRing) {
  LinkNode* all = nullptr;
  CollectPartitionResults(&all, nullptr);
  EXPECT_EQ(all, nullptr) << "a query that found nothing adds nothing";
  LinkNode* first = nullptr;
  LinkNode* second = nullptr;
  for (int i = 0; i < 2; ++i) RingInsert(&first, LinkNodePool::Take(&e_[i]));
  for (int i = 2; i < 5; ++i) RingInsert(&second, LinkNodePool::Take(&e_[i]));
  // Both orders are copied before the rings are joined, because joining relinks the nodes. By the
  // insertion rule they are 1, 0 and 4, 2, 3, so the joined ring reads 1, 4, 2, 3, 0.
  const std::vector<PartitionEntry*> firstRing = walk(first), secondRing = walk(second);
  CollectPartitionResults(&all, first);
  EXPECT_EQ(all, first);
  CollectPartitionResults(&all, second);
  // The second ring in its own order right after the head, then the rest of the first.
  const std::vector<PartitionEntry*> ring = walk(all);
  const std::vector<PartitionEntry*> expected = {firstRing[0], secondRing[0], secondRing[1], secondRing[2],
                                                 firstRing[1]};
  EXPECT_EQ(ring, expected);
  // Releasing from the one head must give back all five nodes; the full count shows that joining
  // lost none of them.
  ReleaseSpatialQueryRing(all);
  EXPECT_EQ(LinkNodePool::FreeCount(), LINK_NODE_POOL_SIZE);
}

TEST_F(WorldServices, TheFireSourcePoolResetsToAnOrderedFreeList) {
  ObjectPool<FireSource>& pool = FireSourcePool();
  EXPECT_EQ(pool.capacity, FIRE_SOURCE_POOL_SIZE);
  // Two records are taken first so that the reset has active records to clear and a moved free
  // head to put back.
  FireSource* a = pool.Allocate();
  pool.Allocate();
  EXPECT_EQ(pool.IndexOf(a), 0);
  ResetFireSourcePool();
  EXPECT_EQ(pool.activeCount, 0);
  EXPECT_EQ(pool.activeHead, POOL_NONE);
  EXPECT_EQ(pool.freeHead, 0);
  // After a reset each free record points to the next index, as 7 does to 8, and the last one ends
  // the list.
  EXPECT_EQ(pool.nodes[FIRE_SOURCE_POOL_SIZE - 1].links.next, POOL_NONE);
  EXPECT_EQ(pool.nodes[7].links.next, 8);
}

TEST_F(WorldServices, FreeingARecordThatIsNotActiveIsReportedAndChangesNothing) {
  Abode* a = G->abodes.Allocate();
  Temple* t = G->temples.Allocate();
  ASSERT_TRUE(a && t);
  EXPECT_EQ(G->abodes.First(), a);
  EXPECT_EQ(G->abodes.Next(a), nullptr);
  G->abodes.Free(a);
  harness::g_events.clear();
  // Taken after the valid Free, so a refused Free that still touched the free list would show as a
  // changed head.
  const uint16_t freeHead = G->abodes.freeHead;
  EXPECT_EQ(G->abodes.Free(a), nullptr);
  EXPECT_TRUE(sawEvent("Something got double deallocated."));
  EXPECT_EQ(G->abodes.freeHead, freeHead);
  EXPECT_EQ(G->abodes.activeCount, 0);
  // Without this clear, the event from the abode pool would satisfy the temple check below.
  harness::g_events.clear();
  G->temples.Free(t);
  G->temples.Free(t);
  EXPECT_TRUE(sawEvent("Something got double deallocated."));
  EXPECT_EQ(G->temples.activeCount, 0);
}

TEST_F(WorldServices, TheShopKeyAndTheDebugNameList) {
  // A key that was not set reads as 0, so a stored value of 0 could not be told from a missing
  // one.
  EXPECT_EQ(LookupShopItemKey(0x1234), 0);
  SetShopItemKey(0x1234, 7);
  EXPECT_EQ(LookupShopItemKey(0x1234), 7);
  EXPECT_EQ(LookupShopItemKey(0x1235), 0);
  DebugNameList* names = GetDebugNameList();
  ASSERT_NE(names, nullptr);
  EXPECT_EQ(names, GetDebugNameList());
  EXPECT_EQ(names->count, 0);
  // sizeof does not evaluate its operand, so this is valid while the list holds no records.
  EXPECT_EQ(sizeof names->records[0], 24u);
}

TEST_F(WorldServices, APopupStartsWithTwoSecondsAndTheFullPoolGivesNone) {
  FloatingNumber* f = SpawnFloatingNumber(1, 2, 3, 99, -50, 0x00FF00);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->x, 1.0f);
  EXPECT_EQ(f->z, 3.0f);
  EXPECT_EQ(f->secondsLeft, 2.0f);
  EXPECT_EQ(f->value, -50);
  EXPECT_EQ(f->colour, 0x00FF00u);
  // Starts at 1 because the popup above already holds one slot; the loop takes the rest, and the
  // next request gets null.
  for (int i = 1; i < FLOATING_NUMBER_POOL_SIZE; ++i) EXPECT_NE(SpawnFloatingNumber(0, 0, 0, 0, i, 0), nullptr);
  EXPECT_EQ(SpawnFloatingNumber(0, 0, 0, 0, 1, 0), nullptr);
}

TEST_F(WorldServices, FormattedTextIsPlacedByItsAlignmentInTheBox) {
  gFrame.ScreenWidth = 1280;
  gFrame.ScreenHeight = 720;
  // The stream is a temporary, closed at the end of this statement, so the file is complete before
  // the font is read from it.
  std::ofstream(world().folder().file("sample.font"), std::ios::binary) << testsupport::SampleFontFile().bytes();
  BitmapFont* font = CreateBitmapFont("sample.font", 1.0f);
  // Measures the very text that "%+d" makes of 12; its three characters are also the three quads
  // expected below.
  const float wide = font->MeasureText(FontText{0, 0, 1, 0, 0, -1, -1, "+12"});
  for (int32_t alignment : {0, 1, 2}) {
    // Empties the batch for each alignment, so the quad count and the first vertex belong to this
    // draw alone.
    ResetQuadBatch();
    DrawTextF(font, 100, 50, 200, 1.0f, alignment, 0xFFFFFFFFu, 0, 0, 0, "%+d", 12);
    ASSERT_EQ(GetQuadBatchCounts().quads, 3) << alignment;
    // Turns the vertex's x from the range -1 to 1 back into pixels: -1 is 0 and 0 is 640.
    const float left = (GetQuadVertices()[0].x + 1) * 1280 / 2;
    // The free width is shared out by halves: alignment 0 starts at 100, 1 centres the text, and 2
    // ends it at 300.
    EXPECT_NEAR(left, 100 + (200 - wide) * alignment * 0.5f, 0.6f) << alignment;
  }
  DrawTextF(nullptr, 0, 0, 0, 1, 0, 0, 0, 0, 0, "nothing");
  DestroyBitmapFont(font);
}

TEST_F(WorldServices, LandStatisticsAreRefreshedForBuildingsReachedByTheChange) {
  Abode* near = G->abodes.Allocate();
  Abode* far = G->abodes.Allocate();
  Plot* plot = G->plots.Allocate();
  testsupport::GameFakes& f = world().fakes();
  const double nearIndex = G->abodes.IndexOf(near);
  // The near abode stands 4.9 from the centre and the far one exactly 5.0, which is the reach, so
  // the abode test must be strict to leave the far one out.
  f.answerWith("AbodeBuildingX", [nearIndex](const std::vector<double>& a) { return a[0] == nearIndex ? 104.9 : 105.0; });
  f.answer("AbodeBuildingY", 100);
  f.answer("AbodeFootprintSize", 2);
  f.answer("PlotCentre", 1);
  f.answer("PlotCentre.x", 100);
  f.answer("PlotCentre.y", 106);
  f.answer("PlotHouseSize", 3);
  // Radius 1: abodes closer than 1 + 2 + 2, plots up to 1 + 3 + 2.
  RefreshLandStatsNear(100, 100, 1);
  const auto refreshed = f.argsOf("AbodeRefreshLandCoverage");
  ASSERT_EQ(refreshed.size(), 1u);
  EXPECT_EQ(refreshed[0].at(0), nearIndex);
  EXPECT_EQ(f.calls("PlotMeasureSurroundings"), 1);
  // At 106 the plot was exactly 6 away and counted, as its limit is inclusive; at 106.1 it is just
  // outside, so the call count stays at 1.
  f.answer("PlotCentre.y", 106.1);
  RefreshLandStatsNear(100, 100, 1);
  EXPECT_EQ(f.calls("PlotMeasureSurroundings"), 1);

  RefreshAllLandStats();
  // The counts run on from the earlier calls: the near abode was refreshed once by each of the two
  // local refreshes, and now both abodes are refreshed whatever their distance. The plot is
  // measured again too, although it lies out of the last reach.
  EXPECT_EQ(f.calls("AbodeRefreshLandCoverage"), 1 + 2 + 1);
  EXPECT_EQ(f.calls("PlotMeasureSurroundings"), 2);
  (void)far;
  (void)plot;
}

// Each side of the water level is priced by its own set: the ocean-floor price moves only costs
// below 19, the mountain price only costs above it.
TEST_F(WorldServices, TheSculptCostPricesEachSideOfTheWaterWithItsOwnSet) {
  // Both costs are taken before any price changes, as the prices are globals that SculptBeliefCost
  // reads at each call.
  const float above = SculptBeliefCost(19, 20, 0), below = SculptBeliefCost(10, 11, 0);
  Belief_required_per_sculpt_at_ocean_floor = 3.0f;
  EXPECT_EQ(SculptBeliefCost(19, 20, 0), above);
  EXPECT_GT(SculptBeliefCost(10, 11, 0), below);
  // This 9 also enters the expected value of the three-step comparison below, so the two must be
  // changed together.
  Belief_required_per_sculpt_at_highest_mountain = 9.0f;
  EXPECT_GT(SculptBeliefCost(19, 20, 0), above);
  // Three whole steps: the single steps each carry their half-step term, the whole move one.
  EXPECT_NEAR(SculptBeliefCost(30, 33, 0) / 1.375f,
              SculptBeliefCost(30, 31, 0) + SculptBeliefCost(31, 32, 0) + SculptBeliefCost(32, 33, 0) -
                  (9.0f - 4.0f) / 44,
              1e-4f);
  // Equal prices on one side stay finite.
  Belief_required_per_SMART_sculpt_at_ocean_floor = Belief_required_per_SMART_sculpt_at_water_level;
  // The move from 0 to 30 passes 19, so the side whose two prices are now equal takes part in the
  // cost.
  EXPECT_TRUE(std::isfinite(SculptBeliefCost(0, 30, 1)));
  BELIEF_FREE_SCULPTING = 1.0f;
  EXPECT_EQ(SculptBeliefCost(0, 63, 1), 0.0f);
}

}  // namespace
