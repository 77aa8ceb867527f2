// Picking the world object under the pointer: the follower's priority over nearer buildings, ties
// going to the later find, only the local player's abodes and followers, nothing behind the eye,
// and the pick records all given back.
#include <gtest/gtest.h>

#include <cmath>

#include "population/spatial_partition.h"
#include "settlements/world_actions.h"
#include "world_actions_fixture.h"

namespace {

using testsupport::ActionWorld;
using testsupport::kFocus;
using testsupport::kGroundZ;

// A level ray along +x at the height of a follower's chest.
constexpr float kRayY = kFocus;
constexpr float kRayZ = kGroundZ + 0.3f;
constexpr float kRayOrigin[3] = {kFocus - 20.0f, kRayY, kRayZ};
constexpr float kAlongX[3] = {1.0f, 0.0f, 0.0f};

class Picking : public ActionWorld {
 protected:
  struct Hit {
    bool found;
    int32_t kind;
    void* object;
  };
  static Hit pick(const float* origin = kRayOrigin, const float* direction = kAlongX, uint32_t mask = PICK_MASK_TAP) {
    Hit h{};
    UpdateSpatialPartition();  // new entries are found once the partition's extents take them in
    h.found = PickAlongRay(origin, direction, mask, &h.object, &h.kind, nullptr);
    return h;
  }
};

TEST_F(Picking, AFollowerBehindAHouseWinsUnlessTheHouseIsMoreThanTwoUnitsNearer) {
  struct Case {
    float houseLead;  // how much sooner the ray crosses the house's box
    int32_t expected;
  };
  for (const Case& c : {Case{1.5f, PICK_FOLLOWER}, Case{2.5f, PICK_ABODE}}) {
    // The follower's box (side 0.2) is entered at x = 504.9; the house's (side 2) at its centre - 1.
    FollowerAgent* f = follower(505.0f, kRayY);
    Abode* house = homes->found(504.9f - c.houseLead + 1.0f, kRayY + 0.5f, 1);
    ASSERT_NE(house, nullptr);
    const Hit h = pick();
    EXPECT_EQ(h.kind, c.expected) << "house lead " << c.houseLead;
    EXPECT_EQ(h.object, c.expected == PICK_FOLLOWER ? static_cast<void*>(f) : static_cast<void*>(house));
    EXPECT_NEAR(GetWorldActionState().pickDistance, c.expected == PICK_FOLLOWER ? 12.9f : 12.9f - c.houseLead,
                1e-3f);
    house->Release();
    G->abodes.Free(house);
    f->Release();
    G->followers.Free(f);
    EXPECT_EQ(FreePickRecordCount(), PICK_RECORDS) << "every record goes back";
  }
}

TEST_F(Picking, OfTwoObjectsAtTheSameDistanceTheOneFoundLaterWins) {
  FollowerAgent* a = follower(505.0f, kRayY);
  FollowerAgent* b = follower(505.0f, kRayY);
  // The query's ring lists the first find at its head and the last one after it.
  UpdateSpatialPartition();
  SpatialQueryResult* ring = SpatialQueryRect(PARTITION_MASK_FOLLOWERS, kFocus - 24, kFocus - 24, kFocus + 24,
                                              kFocus + 24, nullptr, nullptr, 1, 0);
  ASSERT_NE(ring, nullptr);
  ASSERT_NE(ring->next, ring);
  void* later = static_cast<Follower*>(ring->next->entry->owner)->agent;
  ReleaseSpatialQueryRing(ring);
  const Hit h = pick();
  EXPECT_EQ(h.kind, PICK_FOLLOWER);
  EXPECT_EQ(h.object, later);
  EXPECT_TRUE(h.object == a || h.object == b);
}

TEST_F(Picking, OnlyTheLocalPlayersAbodesAndFollowersArePicked) {
  struct Case {
    int32_t side;
    bool picked;
  };
  for (const Case& c : {Case{0, true}, Case{1, false}}) {
    FollowerAgent* f = follower(505.0f, kRayY, c.side);
    EXPECT_EQ(pick().found, c.picked) << "follower of side " << c.side;
    f->Release();
    G->followers.Free(f);
    Abode* house = homes->found(505.0f, kRayY, 1, 0, c.side);
    ASSERT_NE(house, nullptr);
    EXPECT_EQ(pick().found, c.picked) << "abode of side " << c.side;
    house->Release();
    G->abodes.Free(house);
  }
}

TEST_F(Picking, ABoxBehindTheEyeIsNotPicked) {
  follower(505.0f, kRayY);
  const float past[3] = {510.0f, kRayY, kRayZ};
  const Hit h = pick(past);
  EXPECT_FALSE(h.found);
  EXPECT_EQ(h.kind, PICK_NOTHING);
  EXPECT_EQ(h.object, nullptr);
  // The box's faces lie at t = -5.1 and -4.9 along the ray: neither is a hit, whatever the best so far.
  float best = 1e6f;
  EXPECT_FALSE(RayHitsBox(past, kAlongX, 505.0f, kRayY, kGroundZ, 0.2f, 0.6f, &best));
  EXPECT_EQ(best, 1e6f);
  EXPECT_TRUE(RayHitsBox(kRayOrigin, kAlongX, 505.0f, kRayY, kGroundZ, 0.2f, 0.6f, &best));
  EXPECT_NEAR(best, 12.9f, 1e-4f);
}

TEST_F(Picking, AMinedGemNearerThanTheBestObjectIsPickedAndAFarOneIsNot) {
  FollowerAgent* f = follower(505.0f, kRayY);
  WorldGem* gems = GetWorldGems();
  gems[3].x = 503.0f;
  gems[3].y = kRayY;
  gems[3].z = kGroundZ + 0.25f;
  gems[3].state = WORLD_GEM_PLACED;
  Hit h = pick(kRayOrigin, kAlongX, PICK_MASK_TAP);
  EXPECT_EQ(h.kind, PICK_MINED_GEM);
  EXPECT_EQ(h.object, &gems[3]);
  gems[3].x = 508.0f;
  h = pick(kRayOrigin, kAlongX, PICK_MASK_TAP);
  EXPECT_EQ(h.object, f) << "the follower lies nearer";
  gems[3].state = WORLD_GEM_EMPTY;
  gems[3].x = 503.0f;
  EXPECT_EQ(pick().object, f) << "an empty slot is not picked";
}

TEST_F(Picking, AScreenPointPicksWhatLiesUnderIt) {
  FollowerAgent* f = follower(515.0f, 507.0f);
  void* object = nullptr;
  int32_t kind = -1;
  float hit[4];
  UpdateSpatialPartition();
  const testsupport::ScreenPoint p = over(515.0f, 507.0f, kGroundZ + 0.3f);
  ASSERT_TRUE(PickWorldObject(p.x, p.y, PICK_MASK_TAP, &object, &kind, hit));
  EXPECT_EQ(object, f);
  EXPECT_NEAR(hit[0], 515.0f, 0.05f);
  EXPECT_NEAR(hit[1], 507.0f, 0.05f);
  EXPECT_NEAR(hit[2], kGroundZ + 0.6f, 0.01f) << "the box's top is crossed first";
  const testsupport::ScreenPoint beside = over(518.0f, 507.0f);
  EXPECT_FALSE(PickWorldObject(beside.x, beside.y, PICK_MASK_TAP, &object, &kind, hit));
  EXPECT_EQ(kind, PICK_NOTHING);
}

}  // namespace
