// The other player's "House" changes acting on real abodes: made from a create with the record's
// fields, updated, collapsed, destroyed and damaged without a word sent back; and records that no
// abode can hold refused with a line in the log and nothing changed.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "frame/world.h"
#include "game/settlements/abode_fixture.h"
#include "multiplayer/world_neighbours.h"
#include "net_world.h"
#include "settlements/abode.h"

namespace {

using nettest::change;
using testsupport::AbodeWorld;
using testsupport::kGroundZ;

// The upper 32 bits hold 2, the number of the player whose events these tests play, and the low
// part is 0x31, or 49. The log prints an id in such parts with the last one in decimal, which is
// how the expected text at the end of the refusal test is built.
constexpr uint64_t kPeerAbode = 0x0000000200000031ull;

class NetAbodes : public testsupport::GameTest {
 protected:
  AbodeWorld w{world()};
  void SetUp() override {
    ASSERT_TRUE(LogOpen(static_cast<uint64_t>(world().utcMs() / 1000)));
    SessionReset();
    SetLocalPlayerNr(1);
    StartSession();
    AddPlayer(1, "host");
    AddPlayer(2, "guest");
    SetMultiplayerGameRunning(true);
    G->playerAllegiance = 0;  // the peer's abodes are side 1
  }
  void TearDown() override {
    SessionReset();
    LogClose();
  }
  int lines(const std::string& text) { return nettest::logLines(world(), text); }
  testsupport::GameFakes& fakes() { return world().fakes(); }

  // A record the receiver accepts as it stands. It is returned by value, so a test can spoil or
  // extend its own copy. It sets no state, and a create from it yields an abode in ABODE_BUILDING.
  static NetHouse house() {
    NetHouse h;
    h.id = kPeerAbode;
    h.allegiance = 1;
    h.x = 100.5f, h.y = 120.5f, h.z = kGroundZ;
    h.heading = 0.5f;
    h.rank = 2;
    h.health = 0.75f;
    return h;
  }
  // Plays the event as sent by player 2 while the local player is 1. The verb and the record kind
  // are passed separately, so the caller must pair them: "deconstruct" and "destroy" both go with
  // NET_HOUSE_REMOVE.
  void receive(const wchar_t* verb, const NetHouse& h, int32_t kind) {
    OnNetworkEvent(2, change(L"House", verb, h, kind), 100);
  }
  static int abodes() {
    int n = 0;
    for (Abode* a = G->abodes.First(); a; a = G->abodes.Next(a)) ++n;
    return n;
  }
};

TEST_F(NetAbodes, ACreateUpdateAndDestroyActOnTheRealAbode) {
  receive(L"create", house(), NET_HOUSE_CREATE);
  Abode* a = FindAbodeByNetworkId(kPeerAbode);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->building.m_Allegiance, 1);
  EXPECT_EQ(a->m_rank, 2);
  EXPECT_NEAR(a->X(), 100.5f, 0.01f);
  EXPECT_NEAR(a->Y(), 120.5f, 0.01f);
  EXPECT_NEAR(a->building.m_heading, 0.5f, 0.02f);
  // Health travels as a 10-bit fraction, so 0.75 falls between steps 767 and 768 of 1023 and is
  // compared to within one step.
  EXPECT_NEAR(a->building.m_health, 0.75f, 1.0f / 1023);
  EXPECT_EQ(a->State(), ABODE_BUILDING);
  EXPECT_FALSE(a->building.IsLocallyOwned());
  // A second create of the id keeps the one abode.
  receive(L"create", house(), NET_HOUSE_CREATE);
  EXPECT_EQ(abodes(), 1);

  // What the record reads back is what it was made from.
  NetHouse back;
  ReadAbodeNet(a, &back);
  EXPECT_EQ(back.id, kPeerAbode);
  EXPECT_EQ(back.rank, 2);
  EXPECT_EQ(BuildingNetworkId(&a->building), kPeerAbode);

  NetHouse h = house();
  h.state = ABODE_COMPLETE;
  h.health = 0.5f;
  h.buildProgress = 40.0f;
  h.age = 5.0f;
  // The two resident fields end up in different places: residentTotal becomes Residents(), while
  // residentRecord becomes the invader count checked below.
  h.residentTotal = 3;
  h.residentRecord = 1;
  receive(L"update", h, NET_HOUSE_UPDATE);
  EXPECT_EQ(a->State(), ABODE_COMPLETE);
  EXPECT_NEAR(a->building.m_health, 0.5f, 1.0f / 1023);
  EXPECT_NEAR(a->m_buildProgress, 40.0f, 0.2f);
  EXPECT_NEAR(a->m_workTime, 5.0f, 0.2f);
  EXPECT_EQ(a->Residents(), 3);
  EXPECT_EQ(a->building.m_invaders.count, 1u);  // the remote abode plays the fight from it

  // The owner's collapse reaches this copy and is not sent back to the owner.
  h.collapse = true;
  receive(L"deconstruct", h, NET_HOUSE_REMOVE);
  EXPECT_EQ(a->State(), ABODE_COLLAPSING);
  EXPECT_EQ(a->m_leaveRubble, 1);
  EXPECT_EQ(a->m_doomed, 1);
  EXPECT_EQ(fakes().calls("SendHouseDeconstructEvent"), 0);

  // Destroying only marks the abode, so the pointer can still be read on the next line. After
  // UpdateBuildings has run, the checks go by id and by count instead of through the pointer.
  receive(L"destroy", h, NET_HOUSE_REMOVE);
  EXPECT_EQ(a->m_destroyed, 1);
  UpdateBuildings(0.033f);  // the abode's own pass removes it
  EXPECT_EQ(FindAbodeByNetworkId(kPeerAbode), nullptr);
  EXPECT_EQ(abodes(), 0);
  EXPECT_EQ(fakes().calls("SendHouseDestroyEvent"), 0);
}

TEST_F(NetAbodes, AnUpdateTurningToCollapseStartsItFromTheRecordsProgress) {
  receive(L"create", house(), NET_HOUSE_CREATE);
  Abode* a = FindAbodeByNetworkId(kPeerAbode);
  ASSERT_NE(a, nullptr);
  // The collapse arrives here as a state in an ordinary update, not through "deconstruct", so the
  // progress has to come from the record and not start at 0.
  NetHouse h = house();
  h.state = ABODE_COLLAPSING;
  h.destructionProgress = 1.5f;
  receive(L"update", h, NET_HOUSE_UPDATE);
  EXPECT_EQ(a->State(), ABODE_COLLAPSING);
  EXPECT_NEAR(a->m_collapseProgress, 1.5f, 0.2f);
}

TEST_F(NetAbodes, DamageAndARivalEnteringAreAppliedWithoutAWordBack) {
  receive(L"create", house(), NET_HOUSE_CREATE);
  Abode* a = FindAbodeByNetworkId(kPeerAbode);
  ASSERT_NE(a, nullptr);
  // Starts from an empty record instead of house(): the id and the amount are enough for damage to
  // be applied.
  NetHouse d;
  d.id = kPeerAbode;
  d.damage = 0.25f;
  receive(L"DamageHouse", d, NET_HOUSE_DAMAGE);
  // Both the stored health and the damage were rounded on the way, so 0.75 - 0.25 is allowed an
  // error of two steps.
  EXPECT_NEAR(a->building.m_health, 0.5f, 2.0f / 1023);
  receive(L"DamageHouse", d, NET_HOUSE_DAMAGE);
  receive(L"DamageHouse", d, NET_HOUSE_DAMAGE);
  // Three hits of about 0.25 use up the 0.75. The comparison is exact, so a small positive
  // remainder from rounding would fail as well as a negative health.
  EXPECT_EQ(a->building.m_health, 0.0f);  // never below 0
  EXPECT_EQ(fakes().calls("SendDamageHouseEvent"), 0);

  NetHouse e = house();
  e.enemyLife = 60.0f;
  e.enemyKind = 2;
  receive(L"EnemyEnter", e, NET_HOUSE_ENEMY_ENTER);
  EXPECT_EQ(a->building.m_invaders.count, 1u);
  EXPECT_EQ(a->building.m_invaders.perKind[2], 1u);
  EXPECT_EQ(fakes().calls("SendHouseEnemyEnterEvent"), 0);
}

TEST_F(NetAbodes, ARecordNoAbodeCanHoldChangesNothingAndIsLogged) {
  receive(L"create", house(), NET_HOUSE_CREATE);
  Abode* a = FindAbodeByNetworkId(kPeerAbode);
  ASSERT_NE(a, nullptr);
  // Read back from the abode instead of written as 0.75, because the create already rounded it;
  // the loop can then compare exactly.
  const float health = a->building.m_health;
  struct Case {
    const char* what;
    const wchar_t* verb;
    const char* logged;
    void (*spoil)(NetHouse&);
  };
  // The create cases raise the id by 1, otherwise they would meet the existing abode and count as
  // duplicates. The update cases keep the id and so aim at the known abode. Sides 2 and 8 fail
  // with different messages: 8 is out of range, while 2 is refused as being no side.
  const Case cases[] = {
      {"rank 7", L"create", "rank out of range", [](NetHouse& h) { h.id += 1, h.rank = 7; }},
      {"rank 9 on the known abode", L"update", "rank out of range", [](NetHouse& h) { h.rank = 9; }},
      {"side 2", L"create", "allegiance is no side", [](NetHouse& h) { h.id += 1, h.allegiance = 2; }},
      {"side 8", L"update", "allegiance or point out of range", [](NetHouse& h) { h.allegiance = 8; }},
      {"x not a number", L"create", "allegiance or point out of range",
       [](NetHouse& h) { h.id += 1, h.x = std::numeric_limits<float>::quiet_NaN(); }},
      {"state 9", L"update", "state out of range", [](NetHouse& h) { h.state = 9; }},
      {"three floors", L"create", "style out of range", [](NetHouse& h) { h.id += 1, h.style = 3; }},
      {"mudhut of rank 0", L"create", "a mudhut of rank 0", [](NetHouse& h) { h.id += 1, h.rank = 0, h.abodeFlag = true; }},
  };
  for (const Case& c : cases) {
    NetHouse h = house();
    // Differs from the health the abode was made with, so an update applied in part before its
    // refusal would show.
    h.health = 0.1f;
    c.spoil(h);
    // Two cases expect the same "rank out of range" text and the log keeps earlier lines, so each
    // case is measured against its own starting count.
    const int before = lines(c.logged);
    receive(c.verb, h, c.verb[0] == L'c' ? NET_HOUSE_CREATE : NET_HOUSE_UPDATE);
    EXPECT_EQ(abodes(), 1) << c.what;
    EXPECT_EQ(a->building.m_health, health) << c.what;
    EXPECT_EQ(a->m_rank, 2) << c.what;
    EXPECT_EQ(a->State(), ABODE_BUILDING) << c.what;
    EXPECT_EQ(lines(c.logged), before + 1) << c.what;
  }
  // Removal and damage of an id no abode has are logged and change nothing.
  NetHouse unknown = house();
  // 49 + 7 = 56, the last part of the id in the log text below. Two lines are expected, one for
  // the damage and one for the destroy.
  unknown.id = kPeerAbode + 7;
  unknown.damage = 0.5f;
  receive(L"DamageHouse", unknown, NET_HOUSE_DAMAGE);
  receive(L"destroy", unknown, NET_HOUSE_REMOVE);
  EXPECT_EQ(lines("for unknown [0x00000002:0x0000:56] ignored"), 2);
  EXPECT_EQ(abodes(), 1);
  EXPECT_EQ(a->building.m_health, health);
}

}  // namespace
