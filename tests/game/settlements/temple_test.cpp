// Temples: building up (with builders, by a power's boost, at once without a build time), the
// collapse of a power's temple on sculpted land and its rescue, a level temple following its land,
// settlement bounds, binding and stalls, rewards and the temple effect, the full pool, and refused
// kinds, sizes and over-long names.
#include "settlements/temple.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "frame/boot_data.h"
#include "frame/game_log.h"
#include "frame/temple_kinds.h"
#include "frame/frame_state.h"
#include "frame/hashes.h"
#include "frame/svc_online.h"
#include "frame/world.h"
#include "frame/world_tunables.h"
#include "qxcrt/bind.h"
#include "render/object_neighbours.h"
#include "render/sound.h"
#include "settlements/game_names.h"
#include "settlements/settlement.h"
#include "sound/sound_slots.h"
#include "support/living_world.h"
#include "support/sound_events.h"
#include "support/test_table.h"
#include "terrain/voxel_map.h"

namespace {


// Thirty frames make a second, so a frame count below divided by 30 gives the simulated seconds.
constexpr float kDt = 1.0f / 30.0f;
// A land level, not a height: one level is 0.3 units, so the tests multiply it by 0.3 to get a Z.
constexpr int kDry = testsupport::LivingWorld::kDryLevel;
// The half puts the point in the middle of cell 200, so a 3 x 3 footprint reaches one cell to each
// side of it.
constexpr float kX = 200.5f, kY = 200.5f;  // dry land away from the lake and the step

// Drives real temples on a small living world. Sounds arrive in events_, unlock claims are counted
// by the world's fakes, and time passes only through frames().
class Temples : public testsupport::LivingWorldTest {
 protected:
  // The order matters: sound names are hashed through the bound loader table, and the kind rows
  // have to be filled before ApplyTempleTypes takes them over.
  void SetUp() override {
    LogOpen(static_cast<uint64_t>(world().utcMs() / 1000));
    testsupport::g_postedSoundEvents = &events_;
    testsupport::TestTable table(false);
    table.set("zyrExtGetHash", &testsupport::soundEventsExtGetHash);
    // Null is the success result here. A failed binding ends the set-up at once, before a temple
    // is made.
    ASSERT_EQ(QxAppBindLoaderTable(table.table()), nullptr);
    // Every kind 3 x 3 with a build time of 8 s, except the story kind, which needs none.
    static char name[] = "Shrine", description[] = "A place";
    // The row index is the kind number, and the hash in each row ties it to that kind. The 20 is
    // the radius of effect that the settlement test finds again in its bound settlement.
    for (int kind = 0; kind < 16; ++kind)
      gBootTables.templeTypes[kind] =
          TempleTypeRow{TEMPLE_KIND_HASHES[kind], 3, 3, name, description, 20, kind == 0 ? 0.0f : 8.0f, 1.5f};
    ApplyTempleTypes();
    gBootTables.currentHouseValues = gBootTables.houseValues[0];
    // The limits 12 and 90 are what the settlement test expects when a temple has no belief bounds
    // of its own.
    gBootTables.currentHouseValues[2].minBelief = 12;
    gBootTables.currentHouseValues[2].maxBelief = 90;
    G->playerAllegiance = 0;
    gFrame.FrameTime = kDt;
  }
  // The global pointer refers to this fixture's events_, which dies with the fixture, so it is
  // cleared before another test can post a sound.
  void TearDown() override {
    testsupport::g_postedSoundEvents = nullptr;
    LogClose();
  }

  // Counts over the whole test, never since the last call, so later checks expect running totals
  // or compare with an earlier count.
  int eventCount(uint32_t id) const {
    int n = 0;
    for (uint32_t e : events_) n += e == id;
    return n;
  }
  // Takes a pool slot and calls Init directly instead of PlaceTemple. The temple made this way
  // follows its land instead of collapsing on it.
  static Temple* levelTemple(int32_t kind) {
    Temple* t = AllocTemple();
    t->Init(kX, kY, kDry * 0.3f, 0, kind, 0, 0, 1, 0);
    return t;
  }
  // Runs the temples' updates as the building pass does, frame by frame.
  void frames(int n) {
    // The clock moves on before the updates, so code that reads the world time and code that uses
    // the passed step see the same frame. The clock takes milliseconds, Update takes seconds.
    for (int i = 0; i < n; ++i) {
      world().advance(kDt * 1000.0);
      for (Temple* t = G->temples.First(); t; t = G->temples.Next(t)) t->Update(kDt);
    }
  }
  // Changes only the middle cell of the footprint, leaving the other eight level. That one uneven
  // cell is what makes a power's temple collapse.
  void raiseFootprintCell(int level) { living().setLevel(static_cast<int>(kX), static_cast<int>(kY), level); }
  int claims() { return world().fakes().calls("ClaimUnlockItem"); }

  std::vector<uint32_t> events_;
};

// Two seconds of updates after Init show that the completion is not merely late: a temple that
// starts complete never passes through the step that plays the sound, starts the ring and claims
// the key.
TEST_F(Temples, AKindWithoutBuildTimeIsCompleteAtOnceAndCelebratesNothing) {
  Temple* t = levelTemple(TEMPLE_STORY);
  EXPECT_EQ(t->State(), TEMPLE_COMPLETE);
  frames(60);
  EXPECT_EQ(t->State(), TEMPLE_COMPLETE);
  EXPECT_EQ(eventCount(SOUND_STORY_TEMPLE_COMPLETE), 0);
  EXPECT_EQ(G->templeRing.active, 0);
  EXPECT_EQ(claims(), 0);
}

// The object passes cull a temple by its footprint's circle: half its width, the radius its
// partition entry has, not its kind's radius of effect (20 here).
TEST_F(Temples, ATemplesDrawnRadiusIsItsFootprintsHalfWidth) {
  // The width is a shared tunable, so it is put back to 4 at the end. EXPECT rather than ASSERT
  // keeps that last line reached even when the check fails.
  templeWidth = 6.0f;
  Temple* t = levelTemple(TEMPLE_SPEED);
  EXPECT_FLOAT_EQ(TempleGetRadius(t), 3.0f);
  templeWidth = 4.0f;
}

TEST_F(Temples, APowersTempleWithoutBuildersCompletesAfterAQuarterOfItsBuildTime) {
  Temple* t = PlaceTemple(TEMPLE_SPEED, kX, kY, 0, 0, 1);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->State(), TEMPLE_BUILDING);
  // 58 frames are 1.93 s, just short of the 2 s needed; the three frames after them bring it to
  // 2.03 s.
  frames(58);
  EXPECT_EQ(t->State(), TEMPLE_BUILDING) << "8 s / 4 = 60 frames (61 with the frame times' rounding)";
  frames(3);
  EXPECT_EQ(t->State(), TEMPLE_COMPLETE);
  EXPECT_EQ(eventCount(SOUND_TEMPLE_COMPLETE), 1);
  EXPECT_EQ(G->templeRing.active, 1);
  EXPECT_EQ(G->templeRing.kind, TEMPLE_SPEED);
  EXPECT_EQ(claims(), 1) << "no card: the key is claimed at once";
}

TEST_F(Temples, AComplePowersTempleOnSculptedLandCollapsesAndWhenRestoredIsBuiltUpAgain) {
  Temple* t = PlaceTemple(TEMPLE_FERTILITY, kX, kY, 0, 0, 1);
  frames(61);
  ASSERT_EQ(t->State(), TEMPLE_COMPLETE);
  // Cleared by hand, so that an active ring further down can only come from the second completion.
  G->templeRing.active = 0;
  raiseFootprintCell(kDry + 1);
  frames(30);  // one uneven cell of nine for a second: progress 1 / 9
  EXPECT_EQ(t->State(), TEMPLE_COLLAPSING);
  const float progress = t->m_destroyProgress;
  EXPECT_NEAR(progress, 1.0f / 9.0f, 0.01f);
  raiseFootprintCell(kDry);
  frames(1);
  EXPECT_EQ(t->State(), TEMPLE_BUILDING);
  // With a progress of 1/9 the unbuilt time is 8 s times 1/9 over the limit. The tolerance of 0.01
  // is less than one frame's 0.033 s, so the frame that turns the temple back to building must not
  // build as well.
  EXPECT_NEAR(t->m_buildTime - t->m_buildElapsed, progress / timeToDestroyTemple * t->m_buildTime, 0.01f)
      << "the unbuilt share is the collapsed share";
  // Ten frames suffice because only the small collapsed share has to be rebuilt, not the whole
  // temple. The totals of two below include the first completion.
  frames(10);
  EXPECT_EQ(t->State(), TEMPLE_COMPLETE);
  EXPECT_EQ(eventCount(SOUND_TEMPLE_COMPLETE), 2);
  EXPECT_EQ(G->templeRing.active, 1);
  EXPECT_EQ(claims(), 2);

  // Left on uneven land it is destroyed once the progress passes the limit.
  raiseFootprintCell(kDry + 1);
  // Forty seconds at 1/9 a second add up to about 4.4 of progress, enough to pass
  // timeToDestroyTemple.
  frames(30 * 40);
  EXPECT_EQ(t->m_destroyed, 1);
}

TEST_F(Temples, ALevelTempleSinksWithItsLandAndNeverRisesAboveWhereItWasPlaced) {
  Temple* t = levelTemple(TEMPLE_HEALING);
  const float placed = t->Z();
  EXPECT_FLOAT_EQ(t->m_maxZ, kDry * 0.3f + 0.02f);
  // Lowers the 3 x 3 footprint and a margin of one cell around it together, so no cell is uneven
  // and the collapse progress stays at 0.
  for (int x = 198; x <= 202; ++x)
    for (int y = 198; y <= 202; ++y) living().setLevel(x, y, kDry - 2);
  frames(30);
  EXPECT_NEAR(placed - t->Z(), 0.3f, 0.01f) << "0.3 units a second";
  // Two levels are 0.6 units, which take 2 s at 0.3 a second. After 3 s in all the temple has
  // settled 0.01 above the new land.
  frames(60);
  EXPECT_NEAR(t->Z(), (kDry - 2) * 0.3f + 0.01f, 0.001f);
  EXPECT_EQ(t->m_destroyed, 0);
  EXPECT_EQ(t->m_destroyProgress, 0.0f);
  for (int x = 198; x <= 202; ++x)
    for (int y = 198; y <= 202; ++y) living().setLevel(x, y, kDry + 3);
  // The land now lies 0.9 units above the placement level and there is time to climb 2 units, so
  // only the m_maxZ limit can stop the temple.
  frames(200);
  EXPECT_FLOAT_EQ(t->Z(), t->m_maxZ) << "never above its placement";
  EXPECT_EQ(t->m_destroyed, 0);
}

TEST_F(Temples, SettlementBoundsFallBackToTheFirstHouseRankAndFullStallsStayFull) {
  Temple* t = PlaceTemple(TEMPLE_SETTLEMENT, kX, kY, 1, 0, 4);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->building.m_Allegiance, 1) << "a settlement temple is its owner's";
  EXPECT_EQ(t->building.m_size, 4);
  EXPECT_FLOAT_EQ(t->GetMinBelief(), 30.0f);
  // A negative value switches the tunable off, and the minimum then comes from the house rank set
  // up above.
  SettlementMinBelief = -1.0f;
  EXPECT_FLOAT_EQ(t->GetMinBelief(), 12.0f);
  EXPECT_FLOAT_EQ(t->GetMaxBelief(), 12.0f) << "no capacity below the minimum: the minimum";
  t->m_beliefCapacity = 12;
  EXPECT_FLOAT_EQ(t->GetMaxBelief(), 12.0f);
  t->m_beliefCapacity = 0;
  SettlementMinBelief = 0.0f;
  EXPECT_FLOAT_EQ(t->GetMaxBelief(), 90.0f) << "a minimum of 0 fits no capacity: the first rank's maximum";
  SettlementMinBelief = -1.0f;
  // With the tunable off, the temple's own minimum goes before the house rank's 12, and a capacity
  // of 200 above that minimum is taken as the maximum.
  t->m_minBelief = 20;
  t->m_beliefCapacity = 200;
  EXPECT_FLOAT_EQ(t->GetMinBelief(), 20.0f);
  EXPECT_FLOAT_EQ(t->GetMaxBelief(), 200.0f);

  // The first update registers the temple and binds it to a free settlement, slot 0 here. The
  // settlement is centred on the building's entry point, not on the placement point.
  frames(1);
  EXPECT_EQ(t->m_registered, 1);
  EXPECT_EQ(world().fakes().calls("FindFreeSettlement"), 1);
  ASSERT_EQ(world().fakes().calls("BindSettlement"), 1);
  const Settlement* bound = GetSettlement(0);
  EXPECT_EQ(bound->temple, t);
  EXPECT_FLOAT_EQ(bound->radius, 20.0f) << "the kind's radius";
  EXPECT_FLOAT_EQ(bound->centreX, t->building.m_entryX);
  EXPECT_FLOAT_EQ(bound->centreY, t->building.m_entryY);

  // Set by hand to skip the building time. Equal minimum and maximum times take the chance out of
  // the stall intervals.
  t->building.m_state = TEMPLE_COMPLETE;
  t->building.m_marketPairCount = 2;
  TimeBetweenMarketStallsMin = TimeBetweenMarketStallsMax = 1.0f;
  frames(70);
  EXPECT_EQ(t->building.m_stallMask, 3u) << "both pairs, one a second";
  for (int pair = 0; pair < 2; ++pair) {
    EXPECT_GE(t->building.m_stallType[pair], 0);
    EXPECT_LT(t->building.m_stallType[pair], 3);
  }
  // Three more seconds would bring three more stalls, but with two pairs only bits 0 and 1 may
  // ever be set.
  frames(90);
  EXPECT_EQ(t->building.m_stallMask, 3u);
}

TEST_F(Temples, ATapClaimsAPendingCardOrElseStartsOneTempleEffectAtATime) {
  Temple* t = PlaceTemple(TEMPLE_SHRINE_1X1, kX, kY, 0, 0, 1);
  // The card has to be in place before the completion, which decides there whether the key is
  // claimed at once or left pending for a tap.
  t->m_rewardCard = HashStringId("Card_Shrine");
  frames(61);
  ASSERT_EQ(t->State(), TEMPLE_COMPLETE);
  EXPECT_EQ(t->m_rewardPending, 1);
  EXPECT_EQ(t->building.m_showFloater, 1);
  EXPECT_EQ(claims(), 0) << "the key waits for the tap";
  G->templeRing.active = 0;

  EXPECT_TRUE(t->ClaimReward());
  EXPECT_EQ(t->m_rewardPending, 0);
  EXPECT_EQ(t->building.m_showFloater, 0);
  EXPECT_EQ(claims(), 1);
  EXPECT_FALSE(t->ClaimReward()) << "once";

  const int completion = eventCount(SOUND_TEMPLE_EFFECT);
  EXPECT_EQ(completion, 1) << "the completion started one";
  t->StartTempleEffect(t->Kind());
  EXPECT_EQ(eventCount(SOUND_TEMPLE_EFFECT), completion + 1);
  // A marker value: a second start that restarted the ring would overwrite the 0.5.
  G->templeRing.progress = 0.5f;
  t->StartTempleEffect(t->Kind());
  EXPECT_EQ(eventCount(SOUND_TEMPLE_EFFECT), completion + 1) << "one runs already";
  EXPECT_FLOAT_EQ(G->templeRing.progress, 0.5f);
}

TEST_F(Temples, AFullPoolPlacesNothing) {
  // AllocTemple returns null once no slot is left, which ends the loop.
  while (AllocTemple()) {
  }
  EXPECT_EQ(PlaceTemple(TEMPLE_SPEED, kX, kY, 0, 0, 1), nullptr);
  EXPECT_EQ(G->temples.activeCount, TEMPLE_POOL_SIZE);
}

TEST_F(Temples, RefusedKindsSizesAndPositionsPlaceNothingAndLongNamesAreCut) {
  EXPECT_EQ(GameNameKind(zyrHashNameFolded("cathedral")), TEMPLE_KIND_NONE);
  // Each row spoils one value, first the kind, then the size, then the x position, so a refusal
  // can be traced to a single check.
  const struct {
    int32_t kind, size;
    float x;
  } refused[] = {{0, 1, kX}, {9, 1, kX}, {16, 1, kX}, {-1, 1, kX}, {3, 200, kX}, {3, 0, kX}, {5, 17, kX},
                 {3, 1, -4.0f}, {3, 1, 1024.0f}, {3, 1, NAN}};
  for (const auto& r : refused) {
    EXPECT_EQ(PlaceTempleFromEvent(r.kind, r.x, kY, 0, 0, r.size), nullptr) << r.kind << " " << r.size << " " << r.x;
    // A refusal must not keep a pool slot, or repeated bad events would use up the pool.
    EXPECT_EQ(G->temples.activeCount, 0);
  }
  Temple* placed = PlaceTempleFromEvent(TEMPLE_FERTILITY, kX, kY, 0, 0, 1);
  ASSERT_NE(placed, nullptr);
  EXPECT_EQ(placed->Kind(), TEMPLE_FERTILITY);

  // 300 characters are cut to 255. A null description is stored as an empty string, so readers of
  // the field always find a string.
  const std::string longName(300, 'n');
  placed->SetName(longName.c_str());
  EXPECT_EQ(std::strlen(placed->m_name), 255u);
  placed->SetDescription(nullptr);
  EXPECT_STREQ(placed->m_description, "");
}

}  // namespace
