// Follower and house names: the first free name goes to a new follower, a name with its kind and
// trait survives a stay in a house, a house gives names back last first, ids are read by their low
// 24 bits, bad ids are refused without touching the pool, and nothing moves outside the home world.
#include "level/names.h"

#include <gtest/gtest.h>

#include <string>

#include "frame/game_log.h"
#include "frame/world.h"
#include "support/test_world.h"

namespace {

// Follows names as they pass between the name pool, followers and houses. Each case fills the pool
// with AddName, moves names with the Assign functions, and then checks the ids held by followers
// and houses, the owned marks in the pool and the log lines. SetUp selects mode 0, the home world,
// because the Assign functions do nothing in the other modes.
class Names : public testsupport::GameTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(LogOpen(static_cast<uint64_t>(world().utcMs() / 1000)));
    ASSERT_TRUE(WorldCreate());
    G->gameMode = 0;
  }
  void TearDown() override { LogClose(); }
  bool logged(const std::string& text) { return world().logText().find(text) != std::string::npos; }
};

TEST_F(Names, ANewFollowerTakesTheFirstFreeNameInIdOrderAndNoneWhenAllAreOwned) {
  // Added out of order, so taking 20 before 30 shows that the lowest free id wins and not the
  // earliest added.
  ASSERT_TRUE(AddName(30, "Cora", 0));
  ASSERT_TRUE(AddName(10, "Abel", 1));
  ASSERT_TRUE(AddName(20, "Bryn", 0));
  FollowerAgent* first = G->followers.Allocate();
  AssignNameFromUnassignedToFollower(first);
  EXPECT_EQ(first->nameId, 20u) << "10 is owned already";
  FollowerAgent* second = G->followers.Allocate();
  AssignNameFromUnassignedToFollower(second);
  EXPECT_EQ(second->nameId, 30u);
  FollowerAgent* third = G->followers.Allocate();
  // A stale id shows that the call writes 0 when no name is free, and does not simply leave the
  // field alone.
  third->nameId = 99;
  AssignNameFromUnassignedToFollower(third);
  EXPECT_EQ(third->nameId, 0u) << "all three owned";
  EXPECT_TRUE(logged("OwnedNames after AssignNameFromUnassignedToFollower"));
  EXPECT_TRUE(logged("Name Cora id 30 owned 1"));
  EXPECT_TRUE(logged("Name Bryn owned by follower"));
}

TEST_F(Names, AChampionKeepsItsNameKindAndTraitThroughAHouseAndAHouseGivesNamesBackLastFirst) {
  AddName(1, "Abel", 0);
  AddName(2, "Bryn", 0);
  Abode* house = G->abodes.Allocate();
  FollowerAgent* champion = G->followers.Allocate();
  AssignNameFromUnassignedToFollower(champion);
  champion->kind = 3;
  champion->trait = 1;
  FollowerAgent* plain = G->followers.Allocate();
  AssignNameFromUnassignedToFollower(plain);

  AssignNameFromFollowerToBuilding(champion, house);
  AssignNameFromFollowerToBuilding(plain, house);
  EXPECT_EQ(champion->nameId, 0u);
  ASSERT_EQ(house->building.m_names.size(), 2u);
  // A house packs a name into one word: the id in the low 24 bits, the trait in bit 24 and the
  // kind from bit 25 up. Id 1 with trait 1 and kind 3 gives 0x07000001.
  EXPECT_EQ(house->building.m_names[0], 1u | (1u << 24) | (3u << 25));
  EXPECT_TRUE(logged("Name Abel [1:1:3] owned by building"));

  FollowerAgent* out = G->followers.Allocate();
  AssignNameFromBuildingToFollower(house, out);
  EXPECT_EQ(out->nameId, 2u) << "the last name in comes out first";
  // The plain follower's word carried kind 0; the champion's kind arrives only with the champion's
  // own name.
  EXPECT_EQ(out->kind, 0);
  AssignNameFromBuildingToFollower(house, out);
  EXPECT_EQ(out->nameId, 1u);
  EXPECT_EQ(out->kind, 3);
  EXPECT_EQ(out->trait, 1);
  EXPECT_TRUE(house->building.m_names.empty());

  // Unlike an exhausted pool, which sets the id to 0, an empty house leaves the follower's id as
  // it was.
  out->nameId = 7;
  AssignNameFromBuildingToFollower(house, out);
  EXPECT_EQ(out->nameId, 7u) << "an empty house gives nothing";
  FollowerAgent* nameless = G->followers.Allocate();
  AssignNameFromFollowerToBuilding(nameless, house);
  EXPECT_TRUE(house->building.m_names.empty()) << "a follower without a name leaves none";
}

TEST_F(Names, OutsideTheHomeWorldNothingMovesAndNothingIsLogged) {
  AddName(1, "Abel", 0);
  for (int mode : {1, 2}) {
    G->gameMode = mode;
    FollowerAgent* f = G->followers.Allocate();
    AssignNameFromUnassignedToFollower(f);
    EXPECT_EQ(f->nameId, 0u) << "mode " << mode;
    // Set by hand, so that the follower has a name the house could take if the mode were ignored.
    f->nameId = 1;
    Abode* house = G->abodes.Allocate();
    AssignNameFromFollowerToBuilding(f, house);
    EXPECT_TRUE(house->building.m_names.empty());
    EXPECT_EQ(f->nameId, 1u);
  }
  EXPECT_EQ(GetNamePool().at(1).owned, 0);
  EXPECT_FALSE(logged("OwnedNames"));
}

TEST_F(Names, NameTextReadsTheLow24BitsAndNamesMissingOrEmptyEntries) {
  AddName(0x123456, "Dara", 0);
  AddName(5, nullptr, 0);
  // 0x07123456 is a packed word with trait 1 and kind 3, and still finds Dara. 0xFF000000 has no
  // id in its low bits yet reads as invalid, so only a word that is zero as a whole counts as no
  // ID. Id 5 is in the pool but has no text.
  const struct {
    uint32_t id;
    const char* text;
  } cases[] = {{0, "<no ID>"},
               {0x123456, "Dara"},
               {0xFF123456, "Dara"},
               {0x07123456, "Dara"},
               {5, "<invalid ID>"},
               {6, "<invalid ID>"},
               {0xFF000000, "<invalid ID>"}};
  for (const auto& c : cases) EXPECT_STREQ(NameText(c.id), c.text) << std::hex << c.id;
}

TEST_F(Names, ABadIdIsRefusedWithALogLineAndThePoolKeepsWhatItHad) {
  ASSERT_TRUE(AddName(4, "Abel", 1));
  EXPECT_FALSE(AddName(0, "Zero", 0));
  // 0x1000000 is 16777216, one past the largest id that fits in 24 bits; a higher bit would run
  // into the packed trait and kind.
  EXPECT_FALSE(AddName(0x1000000, "Wide", 0));
  EXPECT_FALSE(AddName(4, "Again", 0));
  // The refused duplicate came with another text and owned 0, so the checks here would show either
  // one overwriting the first entry.
  ASSERT_EQ(GetNamePool().size(), 1u);
  EXPECT_STREQ(NameText(4), "Abel");
  EXPECT_EQ(GetNamePool().at(4).owned, 1);
  EXPECT_TRUE(logged("Name id 0 is outside 1..16777215; the name is not added"));
  EXPECT_TRUE(logged("Name id 4 is already in the pool"));
}

}  // namespace
