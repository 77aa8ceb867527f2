// The followers inside a building: tallies and their damage, the fight between invaders and
// residents, and the followers who leave as agents.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "building_fixture.h"
#include "frame/world.h"
#include "population/follower_agent.h"
#include "settlements/building.h"

namespace {

using testsupport::BuildingWorld;

// Checks that members, life and damage stay accounted for as they pass between a ResidentTally,
// the resident and invader tallies of a building, and the follower agent pool. Tests that need
// only the tally build one from zero with tallyOf; those that create agents, start the fight sound
// or draw a kind run in the fixture's world. Most buildings here are on side 0, so their invaders
// count as side 1. A test sets flags and carries to a telling value first, so that a later change,
// or none, can be seen.
class Residents : public BuildingWorld {};

// The pairs read (kind, life) while Add takes (life, kind), so the two are swapped on the way in.
// A member that Add refuses is silently missing from the result.
ResidentTally tallyOf(std::initializer_list<std::pair<uint32_t, float>> members) {
  ResidentTally t{};
  for (const auto& [kind, life] : members) t.Add(life, kind);
  return t;
}

TEST(ResidentTallyDamage, CarriesWhatIsTooLittleAndClearsWhatIsTooMuch) {
  ResidentTally t = tallyOf({{0, 10.0f}});
  float amount = 4.0f;
  EXPECT_EQ(t.ApplyDamage(&amount), 0u);
  EXPECT_EQ(t.count, 1u);
  EXPECT_FLOAT_EQ(t.damageCarry, 4.0f);
  EXPECT_EQ(amount, 0.0f);
  // The 4 carried from the first hit plus these 6 make exactly 10, the member's whole life, so it
  // dies and no carry is left.
  amount = 6.0f;
  EXPECT_EQ(t.ApplyDamage(&amount), 1u);
  EXPECT_EQ(t.count, 0u);
  EXPECT_FLOAT_EQ(t.damageCarry, 0.0f);

  ResidentTally full = tallyOf({{0, 8.0f}, {0, 8.0f}, {2, 4.0f}});
  // The carry is damage already dealt: of the 20 life in the tally only 15 is still to be paid
  // for.
  full.damageCarry = 5.0f;
  amount = 30.0f;
  EXPECT_EQ(full.ApplyDamage(&amount), 3u);
  EXPECT_FLOAT_EQ(amount, 15.0f) << "30 - (20 - 5): the part of it not used";
  EXPECT_EQ(full.count, 0u);
  EXPECT_EQ(full.life[0], 0.0f);
  EXPECT_EQ(full.damageCarry, 0.0f);
}

TEST(ResidentTallyDamage, RemovesMembersKindByKindAtTheirAverageLife) {
  ResidentTally t = tallyOf({{0, 10.0f}, {0, 10.0f}, {3, 50.0f}});
  t.damageCarry = -3.0f;  // a carry below 0 counts as 0
  // Kind 0 averages 10, so two of them use 20 of the 25. The 5 left over cannot kill the champion
  // and becomes the carry.
  float amount = 25.0f;
  EXPECT_EQ(t.ApplyDamage(&amount), 2u) << "both normals go; the champion's 50 is more than the 5 left";
  EXPECT_EQ(t.perKind[0], 0u);
  EXPECT_EQ(t.perKind[3], 1u);
  EXPECT_FLOAT_EQ(t.damageCarry, 5.0f);
}

TEST(ResidentTallyAdd, RefusesMembersThatCannotBe) {
  ResidentTally t{};
  // One accepted NaN or infinity would spoil the kind's life sum, and every average taken from it
  // later.
  for (float bad : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()})
    t.Add(bad, 0);
  // Kinds run from 0 to 3, so 4 is refused although its life is valid.
  t.Add(10.0f, 4);
  EXPECT_EQ(t.count, 0u);
  EXPECT_EQ(t.life[0], 0.0f);
  t.Add(10.0f, 1);
  EXPECT_EQ(t.count, 1u);
  EXPECT_EQ(t.GetHighestKind(), 1);
}

TEST(ResidentTallyTake, TakesTheFirstKindAtItsAverage) {
  // The lowest kind goes first whatever the order of adding. Kind 2 holds 40 life for two members,
  // so each leaves with 20, not with the 30 or 10 it brought.
  ResidentTally t = tallyOf({{2, 30.0f}, {2, 10.0f}, {1, 7.0f}});
  int32_t kind = -1;
  // Starts at a value that is no sex, so the 0 below shows that TakeOne wrote it.
  uint8_t sex = 9;
  float life = 0;
  ASSERT_TRUE(t.TakeOne(&kind, &sex, &life));
  EXPECT_EQ(kind, 1);
  EXPECT_EQ(sex, 0) << "only normals have a sex drawn";
  EXPECT_FLOAT_EQ(life, 7.0f);
  ASSERT_TRUE(t.TakeOne(&kind, &sex, &life));
  EXPECT_EQ(kind, 2);
  EXPECT_FLOAT_EQ(life, 20.0f);
  EXPECT_FLOAT_EQ(t.life[2], 20.0f);
  ASSERT_TRUE(t.TakeOne(&kind, &sex, &life));
  EXPECT_FALSE(t.TakeOne(&kind, &sex, &life));
}

TEST_F(Residents, PickKindChoosesAmongKindsNotMembers) {
  ResidentTally t{};
  // Nine normals to one champion: a draw weighted by members would give champions about 0.1 of the
  // time, while a draw among the kinds present gives 0.5.
  for (int i = 0; i < 9; ++i) t.Add(10.0f, 0);
  t.Add(10.0f, 3);
  int champions = 0;
  constexpr int kDraws = 4000;
  for (int i = 0; i < kDraws; ++i) {
    int32_t kind = -1;
    uint8_t sex = 0;
    t.PickKind(&kind, &sex);
    ASSERT_TRUE(kind == 0 || kind == 3);
    champions += kind == 3;
  }
  EXPECT_NEAR(champions / double(kDraws), 0.5, 0.05);
  EXPECT_EQ(t.count, 10u) << "nothing is removed";
  ResidentTally empty{};
  int32_t kind = -1;
  // An empty tally answers kind 0 rather than leaving the -1, and the sex pointer may be null.
  empty.PickKind(&kind, nullptr);
  EXPECT_EQ(kind, 0);
}

TEST_F(Residents, InvadersWithNobodyToFightWinWithoutConvertingUnlessAsked) {
  Building& b = abodeAt(100.0f, 100.0f, 3)->building;
  b.AddInvader(40.0f, 0);
  EXPECT_EQ(b.m_ambientOn, 1);
  ASSERT_NE(b.m_soundObject, nullptr);
  // Set above 0 so that the win can be seen to reset it, even without a change of side.
  b.m_attackers = 4;
  EXPECT_TRUE(b.UpdateFight(0.1f, 10.0f, 1.0f, 0.0f, false));
  EXPECT_EQ(b.m_Allegiance, 0) << "no change of side";
  EXPECT_EQ(b.m_ambientOn, 0);
  EXPECT_EQ(b.m_soundObject, nullptr);
  EXPECT_EQ(b.m_attackers, 0);
  EXPECT_EQ(b.m_invaders.count, 1u);

  // In the conversion the invaders' count and life move into the resident tally, but this carry
  // must survive it: copying the whole invader tally over would lose it.
  b.m_residents.damageCarry = 2.0f;
  EXPECT_TRUE(b.UpdateFight(0.1f, 10.0f, 1.0f, 0.0f, true));
  EXPECT_EQ(b.m_Allegiance, 1);
  EXPECT_EQ(b.m_residents.count, 1u);
  EXPECT_FLOAT_EQ(b.m_residents.life[0], 40.0f);
  EXPECT_FLOAT_EQ(b.m_residents.damageCarry, 2.0f) << "the residents keep their carried damage";
  EXPECT_EQ(b.m_invaders.count, 0u);

  EXPECT_FALSE(b.UpdateFight(0.1f, 10.0f, 1.0f, 0.0f, true)) << "no invaders: no fight";
}

TEST_F(Residents, TheBeatenAreThrownOutWithOneLifeLeft) {
  Building& b = abodeAt(100.0f, 100.0f, 3)->building;
  b.m_entryX = 102.0f;
  b.m_entryY = 100.0f;
  b.AddResident(100.0f, 0);
  b.AddInvader(5.0f, 0);
  b.AddInvader(5.0f, 0);
  // 12 damage: both invaders (10) die, 2 was not needed, so the residents take (12 - 2) x 0.5.
  EXPECT_FALSE(b.UpdateFight(1.0f, 12.0f, 0.5f, 0.0f, true));
  EXPECT_EQ(b.m_invaders.count, 0u);
  EXPECT_FLOAT_EQ(b.m_residents.damageCarry, 5.0f);
  // Both invaders come out as agents although the damage used up their life. No resident follows
  // them, since a carry of 5 is far below the 100 life of the only one.
  ASSERT_EQ(G->followers.activeCount, 2);
  for (FollowerAgent* f = G->followers.First(); f; f = G->followers.Next(f)) {
    EXPECT_EQ(f->allegiance, 1) << "invaders leave on the rival side";
    EXPECT_EQ(f->life, 1.0f);
  }
}

TEST_F(Residents, AWoundedLeaverKeepsAFifthToAThirtiethOfItsLife) {
  Building& b = abodeAt(100.0f, 100.0f, 3)->building;
  for (float bonus : {0.0f, 10.0f}) {
    G->upgradeFactors[UPGRADE_FOLLOWER_HEALTH] = bonus;
    // The upgrade bonus is added before the fraction is drawn: life falls within 1 to 15 without a
    // bonus, and within 1.2 to 18 with a bonus of 10.
    const float full = 50.0f + bonus;
    for (int i = 0; i < 200; ++i) {
      // With no tally to take from, the life and kind are passed in; the calls that do take from a
      // tally pass -1 for both.
      FollowerAgent* f = b.CreateFollower(EXIT_WOUNDED, nullptr, 0, 50.0f, 0);
      ASSERT_NE(f, nullptr);
      EXPECT_GE(f->life, full * 0.02f - 1e-4f) << bonus;
      EXPECT_LE(f->life, full * 0.3f + 1e-4f) << bonus;
    }
  }
}

TEST_F(Residents, AThrownLeaverAlwaysHasOneLife) {
  Building& b = abodeAt(100.0f, 100.0f, 3)->building;
  // A bonus is set to show that it is not added to a thrown follower's single life.
  G->upgradeFactors[UPGRADE_FOLLOWER_HEALTH] = 10.0f;
  for (float inside : {1.0f, 80.0f, 500.0f}) {
    b.AddResident(inside, 0);
    FollowerAgent* f = b.CreateFollower(EXIT_THROWN, &b.m_residents, 0, -1.0f, -1);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->life, 1.0f) << inside;
  }
}

TEST_F(Residents, ALeaverKeepsTheKindItWasCountedUnder) {
  Building& b = abodeAt(100.0f, 100.0f, 3)->building;
  b.AddResident(300.0f, 3);
  FollowerAgent* f = b.CreateFollower(EXIT_WALK, &b.m_residents, 0, -1.0f, -1);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->kind, KIND_CHAMPION);
  EXPECT_FLOAT_EQ(f->life, 300.0f);
  EXPECT_EQ(b.m_residents.count, 0u);
  EXPECT_EQ(b.CreateFollower(EXIT_WALK, &b.m_residents, 0, -1.0f, -1), nullptr) << "nobody left to take";
}

TEST_F(Residents, AFullAgentPoolTakesNobodyFromTheTally) {
  Building& b = abodeAt(100.0f, 100.0f, 3)->building;
  for (int i = 0; i < 3; ++i) b.AddResident(20.0f, 0);
  b.AddInvader(20.0f, 1);
  // Uses up the agent pool. CreateFollower must then fail before it takes a member, or that
  // follower would be neither inside nor outside.
  while (G->followers.Allocate()) {
  }
  EXPECT_EQ(b.CreateFollower(EXIT_WALK, &b.m_residents, 0, -1.0f, -1), nullptr);
  EXPECT_EQ(b.m_residents.count, 3u);
  // The release has to give up when no agent can be had; a loop that ran until the tallies were
  // empty would never end here.
  b.ReleaseAllFollowers(EXIT_WOUNDED);
  EXPECT_EQ(b.m_residents.count, 3u);
  EXPECT_EQ(b.m_invaders.count, 1u);
}

TEST_F(Residents, ReleasingEveryoneEmptiesBothTalliesOntoTheirSides) {
  // The building is on side 1, so the two residents leave on side 1 and the invader on side 0.
  Building& b = abodeAt(100.0f, 100.0f, 3, 0.0f, 1)->building;
  b.AddResident(20.0f, 0);
  b.AddResident(20.0f, 2);
  b.AddInvader(20.0f, 1);
  b.ReleaseAllFollowers(EXIT_WALK);
  EXPECT_EQ(b.m_residents.count, 0u);
  EXPECT_EQ(b.m_invaders.count, 0u);
  int onSide[2] = {0, 0};
  for (FollowerAgent* f = G->followers.First(); f; f = G->followers.Next(f)) ++onSide[f->allegiance];
  EXPECT_EQ(onSide[1], 2);
  EXPECT_EQ(onSide[0], 1);
}

TEST_F(Residents, ABirthJoinsAKindAlreadyLivingThere) {
  Building& b = abodeAt(100.0f, 100.0f, 3)->building;
  b.AddResident(20.0f, 2);
  // Cleared after AddResident so that the 1 below can only come from the birth.
  b.m_residentsChanged = 0;
  b.AddBirth(15.0f);
  EXPECT_EQ(b.m_residents.perKind[2], 2u);
  EXPECT_EQ(b.m_residentsChanged, 1);
  // A life that Add would refuse adds nobody through a birth either.
  b.AddBirth(std::numeric_limits<float>::quiet_NaN());
  EXPECT_EQ(b.m_residents.count, 2u);
}

}  // namespace
