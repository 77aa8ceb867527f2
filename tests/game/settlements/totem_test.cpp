// Totems: placing and moving (the one-unit dead zone of a raised totem, the spiral and worship
// restart, the move sent to the other players), raising and lowering with their sounds, removal of
// a raised totem only, the building under a totem, the other players' effects with ShowEnemyTotem,
// and players, positions and values that are refused.
#include "settlements/totem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "frame/world.h"
#include "frame/world_update_state.h"
#include "god_powers_fixture.h"
#include "multiplayer/net_records.h"
#include "render/sequencer.h"
#include "render/vfx_script.h"
#include "support/vfx_scripts.h"

#include "abode_fixture.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Works on the totem records and the two player masks in G, with sounds and sent events noted by
// the base fixture and the fakes.
class Totems : public testsupport::GodPowerTest {
 protected:
  void SetUp() override {
    GodPowerTest::SetUp();
    world().fakes().setMatchRunning(true);  // the senders are noted
  }
  static PlayerTotem& totem(int32_t p) { return G->totems[p]; }
  // Raised and placed are separate masks with one bit for each player: a lowered totem loses its
  // raised bit but keeps its placed bit.
  static bool raised(int32_t p) { return (G->totemRaisedMask >> p) & 1u; }
  static bool placed(int32_t p) { return (G->totemPresentMask >> p) & 1u; }
  // A totem mid-way through its followers' exploration.
  static void explore(int32_t p) {
    // Each value differs from what a restart leaves: an angle offset of 0 to 0.9, phase 0, radius
    // 0.5 and no worshippers. A restart therefore shows in every field, and so does its absence.
    totem(p).exploreAngleOffset = 0.95f;
    totem(p).explorePhase = 4.0f;
    totem(p).exploreRadius = 6.0f;
    totem(p).worshippers = 5;
  }
  // A running total for the whole test, so each expected number includes the sends before it.
  int moves() { return world().fakes().calls("SendGodPowerTotemEvent"); }
};

TEST_F(Totems, ARaisedTotemMovedByOneUnitOrLessStaysWhileSetTotemPositionRestartsItAndSendsTheMove) {
  const float start[4] = {500, 500, kDryZ, 0};
  // The third argument asks for a raised totem. The fourth is 0 for a move made here, which is
  // sent on, and 1 for one that must not be sent.
  ASSERT_TRUE(SetTotemPosition(0, start, 1, 0));
  EXPECT_TRUE(raised(0));
  EXPECT_TRUE(placed(0));
  EXPECT_EQ(moves(), 1);
  EXPECT_EQ(world().fakes().lastArgs("SendGodPowerTotemEvent"), (std::vector<double>{NET_GP_TOTEM_MOVE, 500, 500, 1}));
  EXPECT_EQ(posted(SOUND_TOTEM_PLACE), 1);
  EXPECT_EQ(posted(SOUND_TOTEM_RAISE), 1);

  explore(0);
  // 0.36 + 0.36 + 0.25 = 0.97, so the new point is within one unit whether or not the height is
  // counted.
  const float near[4] = {500.6f, 500.6f, kDryZ + 0.5f, 0};  // 0.97 squared
  EXPECT_FALSE(MoveTotem(0, near));
  EXPECT_FLOAT_EQ(totem(0).position[0], 500.0f);
  EXPECT_EQ(totem(0).worshippers, 5);
  EXPECT_FLOAT_EQ(totem(0).exploreRadius, 6.0f);
  EXPECT_EQ(moves(), 1) << "nothing sent";

  // The same point that MoveTotem refused is accepted here, since SetTotemPosition has no dead
  // zone. Worship and exploration start again from the new place.
  ASSERT_TRUE(SetTotemPosition(0, near, 1, 0));
  EXPECT_FLOAT_EQ(totem(0).position[0], 500.6f);
  EXPECT_EQ(totem(0).worshippers, 0);
  EXPECT_FLOAT_EQ(totem(0).exploreRadius, 0.5f);
  EXPECT_FLOAT_EQ(totem(0).explorePhase, 0.0f);
  // The new offset is drawn from a range, so only its bounds can be checked.
  EXPECT_GE(totem(0).exploreAngleOffset, 0.0f);
  EXPECT_LE(totem(0).exploreAngleOffset, 0.9f);
  EXPECT_EQ(moves(), 2);

  // Farther than a unit the move goes through, raised unless the flag word keeps it lowered.
  const float far[4] = {503, 500, kDryZ, 0};
  EXPECT_TRUE(MoveTotem(0, far));
  EXPECT_FLOAT_EQ(totem(0).position[0], 503.0f);
  EXPECT_EQ(moves(), 3);
  DeactivateTotem(0, 1);
  // With this flag a move changes the position but leaves the totem down, and the last sent
  // argument tells the other players so.
  G->totemFlags = TOTEM_FLAG_STAYS_LOWERED;
  EXPECT_TRUE(MoveTotem(0, near)) << "a lowered totem has no dead zone";
  EXPECT_FALSE(raised(0));
  EXPECT_EQ(world().fakes().lastArgs("SendGodPowerTotemEvent").back(), 0) << "sent as lowered";
}

TEST_F(Totems, AReceivedMoveIsNotSentBackAndLiesOnTheLand) {
  // This form takes no height: the totem is set on the ground height at the given x and y.
  ASSERT_TRUE(SetTotemPositionXY(1, 640.0f, 500.0f, 1, 1));
  EXPECT_EQ(moves(), 0);
  EXPECT_FLOAT_EQ(totem(1).position[2], ground(640.0f, 500.0f));
  EXPECT_FLOAT_EQ(totem(1).position[3], 0.0f);
  EXPECT_EQ(posted(SOUND_TOTEM_PLACE), 0) << "another player's totem";
  // Unlike the placing sound, the raising sound is also played for a totem that is not the local
  // player's.
  EXPECT_EQ(posted(SOUND_TOTEM_RAISE), 1);
  EXPECT_TRUE(raised(1));
}

TEST_F(Totems, RaisingAndLoweringRestartTheWorshipAndPlayTheirSounds) {
  const float at[4] = {500, 500, kDryZ, 0};
  // Places the totem lowered and unsent, so its placed bit is set without its raised bit and no
  // raising sound has been counted yet.
  ASSERT_TRUE(SetTotemPosition(0, at, 0, 1));
  EXPECT_FALSE(raised(0));
  EXPECT_TRUE(placed(0));
  explore(0);
  ActivateTotem(0);
  EXPECT_TRUE(raised(0));
  EXPECT_EQ(totem(0).worshippers, 0);
  EXPECT_FLOAT_EQ(totem(0).exploreRadius, 0.5f);
  EXPECT_EQ(posted(SOUND_TOTEM_RAISE), 1);
  // Player 0 is bit 0, hence a mask of 1.
  EXPECT_EQ(GetActiveTotemMask(), 1u);
  float where[3] = {};
  EXPECT_TRUE(GetPlayerTotem(0, where));
  EXPECT_FLOAT_EQ(where[0], 500.0f);

  totem(0).worshippers = 3;
  DeactivateTotem(0, 0);
  EXPECT_FALSE(raised(0));
  EXPECT_EQ(totem(0).worshippers, 0);
  EXPECT_EQ(posted(SOUND_TOTEM_LOWER), 1);
  EXPECT_EQ(posted(SOUND_TOTEM_LOWERED), 1);
  // The second argument silences the lowering sound only. The lowered sound is posted again, even
  // though the totem was already down.
  DeactivateTotem(0, 1);
  EXPECT_EQ(posted(SOUND_TOTEM_LOWER), 1) << "silent";
  EXPECT_EQ(posted(SOUND_TOTEM_LOWERED), 2);
  EXPECT_EQ(GetWorldUpdateView().totemDrain, 0.0f);
}

TEST_F(Totems, OnlyARaisedTotemIsRemoved) {
  const float at[4] = {500, 500, kDryZ, 0};
  ASSERT_TRUE(SetTotemPosition(0, at, 0, 1));
  // A marker: a removal that went ahead would reset the worshippers to 0.
  totem(0).worshippers = 2;
  RemoveTotem(0);
  EXPECT_EQ(world().fakes().calls("SendGodPowerEvent"), 0);
  EXPECT_EQ(posted(SOUND_TOTEM_LOWER), 0);
  EXPECT_EQ(totem(0).worshippers, 2) << "a lowered totem is left as it is";

  ActivateTotem(0);
  totem(0).worshippers = 2;
  totem(0).buildingKind = 1;
  // The pointer only has to be non-null, so that the removal can be seen to clear it together with
  // the kind.
  totem(0).building = &totem(0);  // any record
  RemoveTotem(0);
  EXPECT_FALSE(raised(0));
  EXPECT_EQ(totem(0).building, nullptr);
  EXPECT_EQ(totem(0).buildingKind, 0);
  EXPECT_EQ(totem(0).worshippers, 0);
  // The first noted argument is the event kind. A removal is sent as a deactivation, not as a
  // move.
  EXPECT_EQ(world().fakes().lastArgs("SendGodPowerEvent").at(0), NET_GP_TOTEM_DEACTIVATE);
  EXPECT_EQ(posted(SOUND_TOTEM_LOWER), 1);
}

TEST_F(Totems, OtherPlayersTotemsShowTheirBeamOnlyWhileShowEnemyTotemIsAboveZero) {
  testsupport::ServedVfxScripts served;
  // Both scripts are loaded before a totem is raised, because raising is what starts the beam.
  ASSERT_GT(LoadVfxScript("VFX/Scripts/GOD_TotemBeam_Blue.txt"), 0);
  ASSERT_GT(LoadVfxScript("VFX/Scripts/GOD_TotemBeam_Red.txt"), 0);
  const float at[4] = {500, 500, kDryZ, 0};
  ShowEnemyTotem = 0;
  ASSERT_TRUE(SetTotemPosition(0, at, 1, 1));
  ASSERT_TRUE(SetTotemPosition(1, at, 1, 1));
  EXPECT_NE(totem(0).effectSlot, 0) << "the local player's own";
  EXPECT_EQ(totem(1).effectSlot, 0);
  // One running instance for two raised totems shows that nothing was started for player 1, beyond
  // the empty slot in its record.
  EXPECT_EQ(testsupport::RunningVfxInstances(), 1);

  ShowEnemyTotem = 1;
  // The changed tunable is seen when the totem is set again. The placement after this one must end
  // the old beam, leaving one for each player, two in all.
  ASSERT_TRUE(SetTotemPosition(1, at, 1, 1));
  EXPECT_NE(totem(1).effectSlot, 0);
  // A move replaces the beam rather than adding one.
  ASSERT_TRUE(SetTotemPosition(1, at, 1, 1));
  EXPECT_EQ(testsupport::RunningVfxInstances(), 2);
}

TEST_F(Totems, BadPlayersPositionsAndValuesAreRefusedAndChangeNothing) {
  const float good[4] = {500, 500, kDryZ, 0};
  ASSERT_TRUE(SetTotemPosition(0, good, 1, 1));
  // Taken after the one good placement, so the checks at the end show that no refused call set or
  // cleared a bit.
  const uint32_t raisedBefore = G->totemRaisedMask, placedBefore = G->totemPresentMask;
  // Numbers 8 and 12 would still fit into the 32 bits of the masks, so a missed range check would
  // leave a stray bit there. A shift by -1 would be undefined.
  for (const int32_t player : {12, 8, -1}) {
    SCOPED_TRACE(player);
    const float at[4] = {510, 510, kDryZ, 0};
    EXPECT_FALSE(SetTotemPosition(player, at, 1, 0));
    EXPECT_FALSE(SetTotemPositionXY(player, 510, 510, 1, 1));
    EXPECT_FALSE(MoveTotem(player, at));
    ActivateTotem(player);
    DeactivateTotem(player, 0);
    RemoveTotem(player);
    // The player number is refused before a result is written, so no output array is needed here.
    EXPECT_FALSE(GetPlayerTotem(player, nullptr));
  }
  struct Case {
    const char* what;
    float x, y, z;
  };
  const Case cases[] = {{"x NaN", kNaN, 510, kDryZ},          {"y NaN", 510, kNaN, kDryZ},
                        {"z NaN", 510, 510, kNaN},            {"x off the map", 5000, 510, kDryZ},
                        {"y below the map", 510, -300, kDryZ}, {"x infinite", INFINITY, 510, kDryZ}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const float at[4] = {c.x, c.y, c.z, 0};
    // Asks for a send, unlike the good placement above, so a count of 0 moves at the end proves
    // that refused calls send nothing.
    EXPECT_FALSE(SetTotemPosition(0, at, 1, 0));
    // The XY form has no height argument. For the case with only a bad z it would get a good
    // point, place player 1's totem and change the masks.
    if (!std::isnan(c.z)) {
      EXPECT_FALSE(SetTotemPositionXY(1, c.x, c.y, 1, 1));
    }
    EXPECT_FALSE(MoveTotem(0, at));
  }
  EXPECT_EQ(G->totemRaisedMask, raisedBefore);
  EXPECT_EQ(G->totemPresentMask, placedBefore);
  EXPECT_FLOAT_EQ(totem(0).position[0], 500.0f);
  EXPECT_EQ(moves(), 0);
}

// The building under a totem: the abodes' small world of their own.
class TotemOnAbode : public testsupport::GameTest {};

// Here the building is found through the navigation map, so the map's cells around the abode are
// rebuilt before the totem is set on it.
TEST_F(TotemOnAbode, ATotemOnAnAbodeKeepsThatBuildingUntilTheAbodeGoes) {
  testsupport::AbodeWorld w(world());
  Abode* a = w.found(100.5f, 100.5f, 2);
  ASSERT_NE(a, nullptr);
  UpdateSpatialPartition();  // the navigation map finds its buildings through the partition
  gNavMap.RebuildCells(180, 180, 220, 220);
  const float on[4] = {a->X(), a->Y(), testsupport::kGroundZ, 0};
  ASSERT_TRUE(SetTotemPosition(0, on, 1, 1));
  EXPECT_EQ(G->totems[0].buildingKind, 1);
  EXPECT_EQ(G->totems[0].building, a);
  // Worship and moves elsewhere on the same abode keep it; its release takes it away.
  ActivateTotem(0);
  EXPECT_EQ(G->totems[0].building, a);
  // Released first and freed after, the order in which an abode leaves its pool. The totem must
  // have dropped its pointer by then, since a freed slot can be given to another abode.
  a->Release();
  G->abodes.Free(a);
  EXPECT_EQ(G->totems[0].building, nullptr);
  EXPECT_EQ(G->totems[0].buildingKind, 0);
}

}  // namespace
