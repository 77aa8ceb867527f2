// What followers and settlements reach of their neighbours answers as a missing neighbour does
// until it is built, and the fakes script those answers: card picks, god-power payment, item
// limits, and spoiled fields for the event receivers.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "anim/anim_player.h"
#include "frame/svc_gui.h"
#include "frame/svc_hud.h"
#include "frame/svc_multiplayer.h"
#include "frame/svc_online.h"
#include "frame/svc_render.h"
#include "render/sequencer.h"
#include "render/landscape_heights.h"
#include "population/follower_anims.h"
#include "frame/svc_settlements.h"
#include "terrain/data_chunk.h"
#include "terrain/last_sculpt.h"
#include "terrain/voxel_map.h"
#include "terrain/wind.h"
#include "frame/svc_world_draw.h"
#include "online/transactions.h"
#include "support/test_world.h"

namespace {

// The tests call the services that followers and settlements use from their neighbours and pin
// down what each answers with nothing behind it, mostly zero, null or a marker such as -1 or -999.
// A parameterised table holds one call and its expected answer per row, each run in a fresh
// fixture. The remaining tests cover optional outputs, rank unlocking, and the fakes themselves:
// scripted card picks, recorded cards and events with one spoiled field.
class NeighbourSeams : public testsupport::GameTest {};

// Every answer is turned into a double so that integers, flags, floats and pointers fit one table;
// pointers go in as a comparison with null, giving 0 when absent. The expected values are small
// whole numbers, which a double holds exactly, so comparing for equality is sound.
struct AbsentCase {
  const char* title;
  std::function<double()> call;
  double absent;
};
// GoogleTest finds this by argument-dependent look-up and prints the title for a failing row;
// otherwise it would dump the struct's raw bytes.
void PrintTo(const AbsentCase& c, std::ostream* out) { *out << c.title; }

class Absent : public NeighbourSeams, public ::testing::WithParamInterface<AbsentCase> {};

TEST_P(Absent, IsTheAnswerOfAMissingNeighbour) { EXPECT_EQ(GetParam().call(), GetParam().absent); }

// The lambda at the end makes the titles into test names, so they must be unique and hold only
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, Absent,
    ::testing::Values(
        AbsentCase{"EveryColumnIsAnAbsentBlock", [] { return double(GetVoxelHeight(10, 10)); }, 0},
        AbsentCase{"NoBlockIsLoaded", [] { return double(IsVoxelBlockLoaded(10, 10)); }, 0},
        AbsentCase{"NothingIsMineable", [] { return double(IsGemAtLevel(10, 10, 25)); }, 0},
        AbsentCase{"DataChunksReadZero", [] { return double(DataChunkGet(LAYER_GEMS, 1, 1)); }, 0},
        AbsentCase{"NoWindBlows",
                   [] {
                     // The outputs start at 5, so a call that left them alone would give 15 rather
                     // than 0.
                     float direction[2] = {5, 5}, strength = 5;
                     GetWindAt(1, 1, direction, &strength);
                     return double(direction[0] + direction[1] + strength);
                   },
                   0},
        AbsentCase{"NothingWasSculpted", [] { return double(GetLastSculptTime()); }, 0},
        AbsentCase{"TheLandLiesAtZero", [] { return double(GetLandHeight(5, 5, 0)); }, 0},
        AbsentCase{"NoPlotRotationIsLoaded", [] { return double(GetPlotRotation(3, 3)); }, -999},
        AbsentCase{"NothingIsInInfluence", [] { return double(IsInInfluence(3, 3)); }, 0},
        AbsentCase{"NoFloatingNumberShows", [] { return double(SpawnFloatingNumber(1, 2, 3, 1, 5, 0) != nullptr); }, 0},
        AbsentCase{"NothingIsNearAFocusWithoutAWorld", [] { return double(IsNearFocus(0, 0)); }, 0},
        AbsentCase{"ADeletedNoneStaysNone", [] { return double(VfxDeleteInstance(-1)); }, -1},
        AbsentCase{"NoFollowerAnimationIsLoaded", [] { return double(GetFollowerAnim(3, 5) != nullptr); }, 0},
        AbsentCase{"FollowerSlotsPlayAtNormalSpeed", [] { return double(GetFollowerAnimSpeed(3, 0.5f)); }, 1},
        AbsentCase{"AnAnimationPlayerHasNoBones",
                   [] {
                     CQxAnimPlayer player;
                     // With no skeleton the count of 0 and the null bone add up to 0; a bone
                     // reported by either call would show in the sum.
                     player.SetSkel(nullptr);
                     return double(player.GetBoneCount() + (player.GetBone(0) != nullptr));
                   },
                   0},
        AbsentCase{"NoCardCanBePicked", [] { return double(PickRandomCard(1, 0)); }, 0},
        AbsentCase{"NoMissionIsOpen", [] { return double(FindCurrentMission()); }, -1},
        AbsentCase{"NoOneTimeFlagIsSet", [] { return double(GetPlayerOneTimeFlags()); }, 0},
        AbsentCase{"NoSideHasAPlayer", [] { return double(GetPlayerNrForOwner(0)); }, -1},
        AbsentCase{"ThePopulationCapIsNeverReached", [] { return double(IsPopulationCapReached()); }, 0},
        AbsentCase{"OnlyRankOneIsOpenWithNothingUnlocked", [] { return double(GetMaxUnlockedRank()); }, 1}),
    [](const auto& info) { return std::string(info.param.title); });

// Callers read the mood back to colour trees and rocks; outputs are optional.
TEST_F(NeighbourSeams, TheLandMoodIsPlainAndItsOutputsAreOptional) {
  // Starting at -1 tells a written zero from an output that was never touched.
  float beauty = -1, blight = -1;
  SetLandShaderParams(nullptr, 40, 41, &beauty, &blight);
  EXPECT_EQ(beauty, 0.0f);
  EXPECT_EQ(blight, 0.0f);
  SetLandShaderParams(nullptr, 40, 41, nullptr, nullptr);
}

TEST_F(NeighbourSeams, TheMaxRankCountsUnlockedRankKeysUpToTheFirstGap) {
  // Rank 4 is left out on purpose: counting up from 1 finds 2 and 3, then stops at the gap, so 5
  // and 6 don't count although their keys are unlocked. Filling the gap later takes the answer
  // from 3 straight to 6.
  for (const char* rank : {"MaxRank_2", "MaxRank_3", "MaxRank_5", "MaxRank_6"}) AddUnlockRuleByName(rank, "always");
  ClaimKeyByName("always");
  EXPECT_EQ(GetMaxUnlockedRank(), 3);
  AddUnlockRuleByName("MaxRank_4", "always");
  // This rule arrives after its key was claimed, so the unlocks are worked out again before the
  // rank is read.
  RebuildUnlocks();
  EXPECT_EQ(GetMaxUnlockedRank(), 6);
}

TEST_F(NeighbourSeams, CardPicksFollowTheirScriptAndQueuedCardsAreRecorded) {
  world().fakes().scriptCards({0xAAu, 0xBBu});
  EXPECT_EQ(PickRandomCard(0, 0), 0xAAu);
  EXPECT_EQ(PickRandomCard(2, 1), 0xBBu);
  // The script holds two cards and hands them out in order whatever the arguments; once it is used
  // up, the pick is 0 again, as with no script.
  EXPECT_EQ(PickRandomCard(0, 0), 0u);
  GetNewCardController()->QueueCard(0xAA);
  GetNewCardController()->QueueCard(0xCC);
  EXPECT_EQ(world().fakes().queuedCards(), (std::vector<uint32_t>{0xAA, 0xCC}));
  // Only the latest call is reported: the third pick's (0, 0), not the second's (2, 1).
  EXPECT_EQ(world().fakes().lastArgs("PickRandomCard"), (std::vector<double>{0, 0}));
}

TEST_F(NeighbourSeams, SpoiledFieldsReachOnlyTheFieldsAnEventCarries) {
  std::vector<std::string> spoiled;
  // The callback runs once per spoiled event and must see all three fields each time, with only
  // the named one bad.
  testsupport::InjectBadFields({{"kind", 1}, {"x", 10}, {"y", 20}},
                               [&](const std::map<std::string, double>& event, const testsupport::BadField& bad) {
                                 spoiled.push_back(bad.field);
                                 EXPECT_EQ(event.size(), 3u);
                                 for (const auto& [field, value] : event) {
                                   if (field != bad.field) {
                                     // NaN needs its own test because NaN >= 5000 is false.
                                     EXPECT_FALSE(std::isnan(value) || value >= 5000);
                                   }
                                 }
                               });
  // Five events come out of three fields: kind is spoiled once, while x and y return for a second
  // round. The order is part of the check.
  EXPECT_EQ(spoiled, (std::vector<std::string>{"kind", "x", "y", "x", "y"}));
}

}  // namespace
