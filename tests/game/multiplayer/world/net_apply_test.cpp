// Received world changes applied to a small living world: followers made, updated, moved, killed
// and refused; land, swamps and god powers; abodes, with the mended removal of unknown abodes and
// the quiet damage (net_abode_test.cpp follows a real abode through its changes).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "frame/world.h"
#include "net_world.h"
#include "population/follower_agent.h"
#include "population/nav_map.h"
#include "support/living_world.h"
#include "terrain/voxel_map.h"

namespace {

using nettest::change;

// Its upper half is 2, the sender's player number, as in the owner field of the records below.
constexpr uint64_t kPeerFollower = 0x0000000200000011ull;

class NetApplyTest : public testsupport::LivingWorldTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(LogOpen(static_cast<uint64_t>(world().utcMs() / 1000)));
    SessionReset();
    SetLocalPlayerNr(1);
    StartSession();  // no room client: only the request is recorded
    AddPlayer(1, "host");
    AddPlayer(2, "guest");
    SetMultiplayerGameRunning(true);
  }
  void TearDown() override {
    SessionReset();
    LogClose();
  }
  int lines(const std::string& text) { return nettest::logLines(world(), text); }
  testsupport::GameFakes& fakes() { return world().fakes(); }

  // A record that passes the range checks, standing at (520, 520) and heading for (530, 525). The
  // two points differ so that a test can tell a move target taken from the record from the
  // follower's own position.
  static NetPeep peep(uint64_t id = kPeerFollower) {
    NetPeep p;
    p.id = id;
    p.owner = 2;
    p.allegiance = 1;
    p.x = 520, p.y = 520, p.z = 7.5f;
    p.life = 50;
    p.heightSteps = 25;
    p.currentAction = ACTION_IDLE;
    p.actionB = STATE_IDLE;
    p.targetX = 530, p.targetY = 525;
    return p;
  }
  // The record kind is given apart from the verb because one verb carries several: "update" is
  // used with both NET_PEEP_STATE and NET_PEEP_PATH. The record is taken by value and leaves the
  // caller's copy alone.
  void receive(const wchar_t* kind, const wchar_t* verb, NetPeep p, int32_t recordKind) {
    OnNetworkEvent(2, change(kind, verb, p, recordKind), 100);
  }
  static int agents() {
    int n = 0;
    for (FollowerAgent* a = G->followers.First(); a; a = G->followers.Next(a)) ++n;
    return n;
  }
};

TEST_F(NetApplyTest, AnUpdateForAnUnknownFollowerMakesItAndApplies) {
  NetPeep p = peep();
  // The actionB field is what arrives as body.state, so it is set to something other than the idle
  // default of peep().
  p.actionB = STATE_WALK;
  receive(L"Peep", L"update", p, NET_PEEP_STATE);
  FollowerAgent* a = FindFollowerByNetworkId(kPeerFollower);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->netOwner, 2);
  EXPECT_EQ(a->allegiance, 1);
  EXPECT_NEAR(a->life, 50.0f, 0.01f);
  EXPECT_EQ(a->body.state, static_cast<uint32_t>(STATE_WALK));
  EXPECT_FALSE(a->IsLocallyOwned());
  // A second create of the same id keeps the one follower and applies to it.
  p.life = 70;
  receive(L"Peep", L"create", p, NET_PEEP_CREATE);
  EXPECT_EQ(agents(), 1);
  EXPECT_EQ(lines("DUPLICATE Peep created"), 1);
}

TEST_F(NetApplyTest, DeathIsAppliedOnceWhenLifeCrossesZero) {
  NetPeep p = peep();
  // The follower must first exist with life above zero. The first record of 0 then crosses zero,
  // while the repeat finds life already at 0 and must not log a second death.
  p.life = 1;
  receive(L"Peep", L"update", p, NET_PEEP_STATE);
  ASSERT_NE(FindFollowerByNetworkId(kPeerFollower), nullptr);
  p.life = 0;
  receive(L"Peep", L"healthUpdate", p, NET_PEEP_HEALTH);
  receive(L"Peep", L"healthUpdate", p, NET_PEEP_HEALTH);
  EXPECT_EQ(lines("Peep death applied"), 1);
  // The dead follower is still found by its id: applying the death does not take it out of the
  // pool.
  EXPECT_EQ(FindFollowerByNetworkId(kPeerFollower)->life, 0.0f);
}

TEST_F(NetApplyTest, APathWithoutPointsTargetsTheRecordsPoint) {
  receive(L"Peep", L"update", peep(), NET_PEEP_STATE);
  FollowerAgent* a = FindFollowerByNetworkId(kPeerFollower);
  ASSERT_NE(a, nullptr);
  NetPeep p = peep();
  // With no waypoints to follow, the move target falls back to targetX and targetY, here (530,
  // 525).
  p.waypointCount = 0;
  receive(L"Peep", L"update", p, NET_PEEP_PATH);
  EXPECT_NEAR(a->body.moveTarget[0], 530.0f, 0.2f);
  EXPECT_NEAR(a->body.moveTarget[1], 525.0f, 0.2f);
}

TEST_F(NetApplyTest, DestroyOfAnUnknownFollowerChangesNothing) {
  // Unlike an update, a destroy must not make the follower it fails to find, so the pool stays
  // empty.
  receive(L"Peep", L"destroy", peep(), NET_PEEP_DESTROY);
  EXPECT_EQ(agents(), 0);
  receive(L"Peep", L"update", peep(), NET_PEEP_STATE);
  receive(L"Peep", L"destroy", peep(), NET_PEEP_DESTROY);
  // A destroy marks the follower for release and leaves it in the pool, which is why the lookup
  // still succeeds here.
  EXPECT_EQ(FindFollowerByNetworkId(kPeerFollower)->releasePending, 1);
}

TEST_F(NetApplyTest, OutOfRangeFollowersAreRefused) {
  struct Case {
    const char* what;
    void (*spoil)(NetPeep&);
  };
  // Each case spoils one field of an otherwise valid record, so a refusal can be put down to that
  // field. The map is 1024 wide, which puts x = 1030 past its edge.
  const Case cases[] = {
      {"allegiance 8", [](NetPeep& p) { p.allegiance = 8; }},
      {"owner 8", [](NetPeep& p) { p.owner = 8; }},
      {"off the map", [](NetPeep& p) { p.x = 1030; }},
      {"below the map", [](NetPeep& p) { p.y = -5; }},
      {"follower kind 5", [](NetPeep& p) { p.followerKind = 5; }},
  };
  // The log is not cleared between cases, so the expected count grows with them: the first case
  // expects one line, the fifth expects five.
  int dropped = 0;
  for (const Case& c : cases) {
    NetPeep p = peep();
    c.spoil(p);
    receive(L"Peep", L"create", p, NET_PEEP_CREATE);
    EXPECT_EQ(agents(), 0) << c.what;
    EXPECT_EQ(lines("Dropped Peep event from 2"), ++dropped) << c.what;
  }
}

TEST_F(NetApplyTest, LandOfEqualHeightStillDirtiesTheChunks) {
  const int32_t level = static_cast<int32_t>(GetVoxelHeight(520, 520));
  // Building the world may already have made such calls, so the test compares with this count and
  // not with zero.
  const int before = fakes().calls("DirtyChunksAround");
  // The third number is the height the column ends at. It equals the present height here, so
  // nothing moves, yet the chunks must still be marked once.
  OnNetworkEvent(2, change(L"Land", L"update", NetLandChange{520, 520, level, 3}), 100);
  EXPECT_EQ(static_cast<int32_t>(GetVoxelHeight(520, 520)), level);
  EXPECT_EQ(fakes().calls("DirtyChunksAround"), before + 1);
  EXPECT_EQ(fakes().calls("SendLandUpdateEvent"), 0);
  OnNetworkEvent(2, change(L"Land", L"update", NetLandChange{521, 520, level + 2, level}), 100);
  EXPECT_EQ(static_cast<int32_t>(GetVoxelHeight(521, 520)), level + 2);
  EXPECT_EQ(fakes().calls("SendLandUpdateEvent"), 0);  // a received change is not sent back
}

TEST_F(NetApplyTest, AColumnTheOtherMachineRaisesChangesWhereFollowersMayWalkHere) {
  // Brings the stored map up to date before anything is compared. There are two cells to a column
  // on each axis, hence the factor 2. The rebuilt area, 500 to 540, is wider than the compared
  // one, 505 to 535, so its rim stays out of the comparison.
  gNavMap.RebuildCells(2 * 500, 2 * 500, 2 * 540, 2 * 540);
  // Counts the cells whose stored answer differs from one computed afresh from the land, so 0
  // means the stored map is current.
  const auto matchesFreshComputation = [] {
    int differing = 0;
    for (int32_t cy = 2 * 505; cy <= 2 * 535; ++cy)
      for (int32_t cx = 2 * 505; cx <= 2 * 535; ++cx) {
        NavBuilding building;
        differing += gNavMap.IsWalkableCell(cx, cy) != gNavMap.ComputeCellWalkable(cx, cy, &building) ? 1 : 0;
      }
    return differing;
  };
  // Without agreement beforehand, a mismatch after the change could not be blamed on a missed
  // refresh.
  ASSERT_EQ(matchesFreshComputation(), 0);
  // Holds 21 by 21 cells, 441 in all, row by row. The loop that reads it back must keep the same
  // bounds and order, because it matches cells by a running index alone.
  std::vector<bool> before;
  for (int32_t cy = 2 * 515; cy <= 2 * 525; ++cy)
    for (int32_t cx = 2 * 515; cx <= 2 * 525; ++cx) before.push_back(gNavMap.IsWalkableCell(cx, cy));
  const int32_t level = static_cast<int32_t>(GetVoxelHeight(520, 520));
  OnNetworkEvent(2, change(L"Land", L"update", NetLandChange{520, 520, level + 6, level}), 100);
  ASSERT_EQ(static_cast<int32_t>(GetVoxelHeight(520, 520)), level + 6);
  EXPECT_EQ(matchesFreshComputation(), 0) << "the map was refreshed around the column";
  // Agreement alone would also hold if the raised column affected no cell, so the test also asks
  // that some answers changed.
  int changed = 0;
  size_t i = 0;
  for (int32_t cy = 2 * 515; cy <= 2 * 525; ++cy)
    for (int32_t cx = 2 * 515; cx <= 2 * 525; ++cx) changed += gNavMap.IsWalkableCell(cx, cy) != before[i++] ? 1 : 0;
  EXPECT_GT(changed, 0) << "the pillar's sides are no longer walked over";
}

TEST_F(NetApplyTest, GodPowers) {
  NetGodPower armageddon;
  armageddon.kind = NET_GP_ARMAGEDDON;
  // With an armageddon already running, the event must not start another. Clearing the flag and
  // sending the same event again shows that the flag was what held it back.
  G->armageddon = 1;
  OnNetworkEvent(2, change(L"GodPower", L"use", armageddon), 100);
  EXPECT_EQ(fakes().calls("StartArmageddon"), 0);
  G->armageddon = 0;
  OnNetworkEvent(2, change(L"GodPower", L"use", armageddon), 100);
  EXPECT_EQ(fakes().calls("StartArmageddon"), 1);

  // A swamp grows from the swamp pool.
  NetGodPower swamp;
  swamp.kind = NET_GP_SWAMP;
  swamp.x = 520, swamp.y = 520;
  OnNetworkEvent(2, change(L"GodPower", L"use", swamp), 100);
  EXPECT_NE(G->swamps.First(), nullptr);

  // A totem of a side outside the players' is refused.
  NetGodPower totem;
  totem.kind = NET_GP_TOTEM_ACTIVATE;
  totem.allegiance = 8;
  OnNetworkEvent(2, change(L"GodPower", L"use", totem), 100);
  EXPECT_EQ(fakes().calls("ActivateTotem"), 0);
  EXPECT_EQ(lines("Dropped GodPower event from 2: allegiance out of range"), 1);
  // Nor one of another player than the sender.
  FindOrAddPlayer(2).allegiance = 1;
  // Side 0 is within range, but the sender was just given side 1, so this reaches the second check
  // and not the range check above.
  totem.allegiance = 0;
  OnNetworkEvent(2, change(L"GodPower", L"use", totem), 100);
  EXPECT_EQ(fakes().calls("ActivateTotem"), 0);
  EXPECT_EQ(lines("Dropped GodPower event from 2: a totem that is not the sender's"), 1);
  totem.allegiance = 1;
  OnNetworkEvent(2, change(L"GodPower", L"use", totem), 100);
  // The sole argument passed on is the side, now equal to the sender's.
  EXPECT_EQ(fakes().lastArgs("ActivateTotem"), std::vector<double>{1});
}

// The caster lays its swamp where the event says it lies, so both machines lay their pools around
// one centre: a cast a fraction of a cell off the record's grid once gave each machine other pools.
TEST_F(NetApplyTest, ASwampCastIsLaidWhereTheOtherMachineReadsItsCentre) {
  float x = 376.99f, y = 681.997f;
  // Changes both coordinates in place to what the record can carry.
  SwampPositionAsSent(&x, &y);
  NetGodPower swamp;
  swamp.kind = NET_GP_SWAMP;
  // The event is given the raw centre, not the adjusted x and y, so the record does its own
  // rounding. The exact comparisons below then hold only if both routes round alike.
  swamp.x = 376.99f, swamp.y = 681.997f;
  OnNetworkEvent(2, change(L"GodPower", L"use", swamp), 100);
  const Swamp* received = G->swamps.First();
  ASSERT_NE(received, nullptr);
  EXPECT_EQ(received->x, x);
  EXPECT_EQ(received->y, y);
  EXPECT_NE(x, 376.99f) << "the record's grid moves this centre";
  // Adjusting twice must give the same point as once, or a centre already adjusted would shift
  // again when it is sent.
  float again = x, againY = y;
  SwampPositionAsSent(&again, &againY);
  EXPECT_EQ(again, x) << "a centre on the grid stays where it is";
  EXPECT_EQ(againY, y);
}

TEST_F(NetApplyTest, AbodesUnknownRemovalsAreIgnoredAndDamageIsQuiet) {
  NetHouse h;
  // The low part, 0x21, is the 33 in the log text below.
  h.id = 0x0000000200000021ull;
  h.allegiance = 1;
  h.x = 520, h.y = 520;
  for (const wchar_t* verb : {L"destroy", L"deconstruct"})
    OnNetworkEvent(2, change(L"House", verb, h, NET_HOUSE_REMOVE), 100);
  // Abode creation is a counted fake in this world, so 0 shows that neither removal made the abode
  // it was missing. The update further down does make it.
  EXPECT_EQ(fakes().calls("CreateAbodeFromNet"), 0);
  EXPECT_EQ(lines("for unknown [0x00000002:0x0000:33] ignored"), 2);
  OnNetworkEvent(2, change(L"House", L"update", h, NET_HOUSE_UPDATE), 100);
  EXPECT_EQ(fakes().calls("CreateAbodeFromNet"), 1);  // keeps the two worlds in step

  // Refused before any abode is looked up.
  NetHouse bad = h;
  bad.allegiance = 8;
  OnNetworkEvent(2, change(L"House", L"create", bad, NET_HOUSE_CREATE), 100);
  bad = h;
  bad.x = 1030;
  OnNetworkEvent(2, change(L"House", L"create", bad, NET_HOUSE_CREATE), 100);
  // Still the one creation from the update: neither the side of 8 nor the x of 1030 got as far as
  // making an abode.
  EXPECT_EQ(fakes().calls("CreateAbodeFromNet"), 1);

  // With the abode present (the update made it), damage is applied without a word back.
  h.damage = 0.25f;
  OnNetworkEvent(2, change(L"House", L"DamageHouse", h, NET_HOUSE_DAMAGE), 100);
  ASSERT_EQ(fakes().calls("AbodeTakeDamageQuiet"), 1);
  // 0.25 * 1023 is 255.75, which is no whole step, so the amount arrives slightly off; the nearest
  // step, 256, gives about 0.2502.
  EXPECT_NEAR(fakes().lastArgs("AbodeTakeDamageQuiet").at(0), 0.25, 1.0 / 1023);  // 10 bits of 0..1
  EXPECT_EQ(fakes().calls("SendDamageHouseEvent"), 0);
}

}  // namespace
