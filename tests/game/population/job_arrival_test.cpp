// What a follower does when its walk ends: settlers found abodes (one plot, one abode), builders
// join while a build place is free, capturers move into or convert ruined enemy abodes (and a
// conversion the wallet refuses is no conversion), worshippers are counted once, a failed route
// makes a champion try again and anyone else lost, temples take builders while they rise, and a
// follower a wolf hunts keeps running.
//
// The house rows and battle amounts are the test's own, written below.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "agent_fixture.h"
#include "support/game_fakes.h"
#include "frame/boot_data.h"
#include "frame/svc_online.h"
#include "frame/world.h"
#include "population/follower.h"
#include "population/follower_agent.h"
#include "population/job.h"
#include "population/nav_map.h"
#include "settlements/abode.h"
#include "settlements/house_values.h"
#include "settlements/plots.h"
#include "settlements/temple.h"
#include "settlements/wallet.h"

namespace {

constexpr float kPi = 3.14159265358979f;
// The frame length that the direct OnArrived calls are given. The timing tests count on it: 100
// calls make ten seconds, and a standTimer of 0.15 lasts two calls.
constexpr float kDt = 0.1f;
constexpr int32_t kRankFor6 = 2;  // the first enabled rank whose base size holds a plot of 6

// The constructor points the game's house table into rows_, so the table is good only while the
// fixture lives. GoogleTest builds a new fixture for each test, so a row or allegiance changed by
// one test is written afresh for the next.
class Arrival : public testsupport::AgentTest {
 protected:
  Arrival() {
    // Any row not written below keeps enabled at 0, so the search for a rank that fits a plot
    // can't pick it.
    std::memset(rows_, 0, sizeof rows_);
    // House rows of ranks 1..4 (data rows 2..5) with base sizes 4, 6, 8, 10; mudhut rows of ranks
    // 1 and 2 below them.
    for (int32_t rank = 1; rank <= 4; ++rank) rows_[rank + 1] = row(rank, 2 + 2 * rank);
    // The mudhut rows repeat the base sizes of the houses of the same rank, 4 and 6, so a plot of
    // 6 gives rank 2 with or without mudhuts.
    rows_[0] = row(1, 4);
    rows_[1] = row(2, 6);
    // A pointer, not a copy: a row changed later through house() is what the game reads from then
    // on.
    gBootTables.currentHouseValues = rows_;
    // With every amount at zero a conversion moves no belief, unless a test writes a price of its
    // own first.
    for (float& v : gBootTables.battleBelief[0][0].values) v = 0.0f;
    // Side 0 is the local player, whose wallet and totem the tests look at. Side 1 is the enemy
    // throughout, and arrived() takes side 0 unless told otherwise.
    G->playerAllegiance = 0;
    gNavMap.RebuildCells(2 * 60, 2 * 60, 2 * 160, 2 * 160);
  }

  // The three capacities are limits the cases below count up to: three residents fill a complete
  // abode, two fill one under construction, and a single invader fills a ruin. Changing one shifts
  // the expected counts in several tests.
  static HouseValuesRow row(int32_t rank, int32_t baseSize) {
    HouseValuesRow r{};
    r.houseRank = rank;
    r.baseSize = baseSize;
    r.enabled = 1;
    r.capacity = 3;
    r.buildCapacity = 2;
    r.enemyCapacity = 1;
    r.buildTime = 60.0f;
    r.conquerable = 1;
    r.lifeAttackMultiplier = 1.0f;
    return r;
  }
  // Ranks count from 1 and the first two rows belong to the mudhuts, hence the shift: rank 1 is
  // rows_[2].
  HouseValuesRow& house(int32_t rank) { return rows_[rank + 1]; }

  // An abode standing on the land with its footprint in the grids, as after its first update.
  Abode* abode(float x, float y, int32_t rank, int32_t side, int32_t state = ABODE_COMPLETE, float health = 1.0f) {
    Abode* a = CreateAbode(x, y, living().landHeight(x, y), 0.0f, rank, side, 0, 0);
    EXPECT_NE(a, nullptr);
    UpdateSpatialPartition();  // as the frame does before the buildings' pass
    a->UpdatePlacement(true);
    // State and health go in last, after creation and placement, so that neither step can
    // overwrite what the test asked for.
    a->building.m_state = state;
    a->building.m_health = health;
    return a;
  }
  // A plot laid down as the rebuild makes one.
  static Plot* plot(int32_t x, int32_t y, int32_t size, float rotation) {
    Plot* p = G->plots.Allocate();
    if (!p) std::abort();  // the fixture's pool has room; this also tells the compiler so
    // Clears the plot's own fields but leaves the PoolLinks at its head alone. They tie the entry
    // into the pool, and wiping them would break the list that Allocate has just put it on.
    std::memset(reinterpret_cast<char*>(p) + sizeof(PoolLinks), 0, sizeof(Plot) - sizeof(PoolLinks));
    p->x = static_cast<float>(x);
    p->y = static_cast<float>(y);
    p->size = p->prevSize = size;
    p->rotation = rotation;
    p->transition = 1.0f;
    // Takes no arguments, so it works from the plot's own fields: position and size have to be set
    // before this call.
    p->RegisterCells();
    // A plot's x and y are its low corner, while the partition wants centre and radius. A plot of
    // 6 at (100, 100) goes in at (103, 103) with radius 3, which is also the point its settlers
    // are sent to.
    p->entry.Init(p, PARTITION_PLOT, x + size / 2.0f, y + size / 2.0f, size / 2.0f);
    UpdateSpatialPartition();
    return p;
  }
  // A follower that has just arrived at the target on the job.
  FollowerAgent& arrived(float x, float y, int32_t job, float tx, float ty, int32_t side = 0,
                         int32_t kind = KIND_NORMAL) {
    // Puts the follower straight into the arrived state with no walk. It gets only a target point
    // and no pointer to a building or plot, so OnArrived has to find the object from that
    // position.
    FollowerAgent& a = spawn(x, y, side, kind);
    a.job = job;
    a.jobTarget[0] = tx;
    a.jobTarget[1] = ty;
    a.body.action = ACTION_ARRIVED;
    UpdateSpatialPartition();
    return a;
  }
  // Both halves matter. An arrival can end the job and leave the body's action, or stop the body
  // and keep the job, and neither of those counts as idling here.
  static bool idles(const FollowerAgent& a) { return a.job == JOB_IDLE && a.body.action == ACTION_IDLE; }

  HouseValuesRow rows_[HOUSE_VALUE_ROWS];
};

// ---- in a match ----------------------------------------------------------------------------------

// The other machine counts a settler or builder who becomes part of an abode's count as walking
// until it hears of the new action; the abode's count goes out in this frame's abode update, so
// the action must go out in this frame too, not with the next frame's own update of the follower.
TEST_F(Arrival, InAMatchAFollowerWhoFoundsOrJoinsAnAbodeIsReportedAtWorkInTheFrameItArrives) {
  testsupport::FakeMatch match(fakes(), 1);
  Abode* a = abode(100.5f, 100.5f, 1, 0, ABODE_BUILDING);
  // One resident against a build capacity of two leaves exactly one place for the builder.
  a->building.AddResident(100.0f, KIND_NORMAL);
  // Its centre is (133, 103), the settler's target, well away from the building site so that each
  // follower finds only its own object.
  plot(130, 100, 6, 0.0f);
  FollowerAgent& builder = arrived(103, 100, JOB_BUILD_ABODE, a->X(), a->Y());
  FollowerAgent& settler = arrived(132, 99, JOB_SETTLE_PLOT, 133, 103);
  builder.networkId = 0x71;
  settler.networkId = 0x72;
  // Runs one whole frame where the other tests call OnArrived directly, because the sending is
  // part of the frame. The sent fields are read straight after it, so a report put off to the next
  // frame would fail.
  frames(1, kDt);
  ASSERT_EQ(G->abodes.activeCount, 2) << "the settler founded one";
  for (const FollowerAgent* f : {&builder, &settler}) {
    SCOPED_TRACE(f == &builder ? "builder" : "settler");
    EXPECT_EQ(f->body.action, ACTION_BUILD_ABODE);
    EXPECT_EQ(f->sentAction, ACTION_BUILD_ABODE) << "told in the frame it arrived";
    EXPECT_EQ(f->sentState, static_cast<int32_t>(f->body.state));
  }
}

// ---- settling ----------------------------------------------------------------------------------

TEST_F(Arrival, TheFirstSettlerFoundsAnAbodeOfThePlotsRankFacingAsThePlotAndTheSecondFindsNoPlot) {
  Plot* p = plot(100, 100, 6, 0.25f);
  // Read while the plot is still active. Founding the abode gives the plot back to the pool, and
  // after that only the index is used to ask about it.
  const int32_t plotIndex = G->plots.IndexOf(p);
  FollowerAgent& first = arrived(102, 99, JOB_SETTLE_PLOT, 103, 103);
  FollowerAgent& second = arrived(104, 99, JOB_SETTLE_PLOT, 103, 103);
  // A value of its own, so that the check on the residents' life below shows that the settler's
  // life went into the abode with it.
  first.life = 80.0f;

  first.OnArrived(kDt);
  ASSERT_EQ(G->abodes.activeCount, 1);
  Abode* a = G->abodes.First();
  EXPECT_EQ(a->m_rank, kRankFor6);
  EXPECT_EQ(a->m_isMudhut, 1) << "mudhuts until \"DisableMudhuts\" is unlocked";
  EXPECT_FLOAT_EQ(a->building.m_heading, 0.25f) << "the world's first abode takes the plot's rotation";
  EXPECT_FLOAT_EQ(a->X(), 103.0f);
  EXPECT_FLOAT_EQ(a->Y(), 103.0f);
  EXPECT_FLOAT_EQ(a->Z(), living().landHeight(103, 103) + 0.02f);
  EXPECT_EQ(a->State(), ABODE_BUILDING);
  EXPECT_EQ(a->building.m_Allegiance, 0);
  EXPECT_EQ(a->Residents(), 1);
  EXPECT_FLOAT_EQ(a->building.m_residents.life[KIND_NORMAL], 80.0f);
  EXPECT_NE(a->building.m_networkId, 0u);
  EXPECT_FALSE(G->plots.IsActive(static_cast<uint16_t>(plotIndex))) << "the plot is given up";
  // Cell (101, 101) lay inside the plot, which began at (100, 100) with size 6. Freeing the plot
  // must also take it out of the cell grid, or a later lookup would find a plot that is gone.
  EXPECT_EQ(PlotAtCell(101, 101), nullptr);
  EXPECT_EQ(first.body.action, ACTION_BUILD_ABODE);
  EXPECT_EQ(first.body.abode, a);
  EXPECT_EQ(first.balanceRow, ROW_WORKING);
  EXPECT_EQ(first.job, JOB_SETTLE_PLOT) << "the job stays until the next job step";

  // Aimed at the same centre, but the first call has already used up the plot. The order of the
  // two calls decides who becomes the founder.
  second.OnArrived(kDt);
  EXPECT_TRUE(idles(second));
  EXPECT_EQ(G->abodes.activeCount, 1);
}

TEST_F(Arrival, LaterAbodesTurnByAQuarterAtRandomAndAFullPoolLeavesTheSettlerWaiting) {
  // With one abode standing, the next is no longer the world's first, which is what brings in the
  // random turn.
  abode(150.5f, 150.5f, 1, 0);
  plot(100, 100, 6, 0.25f);
  FollowerAgent& settler = arrived(102, 99, JOB_SETTLE_PLOT, 103, 103);
  settler.OnArrived(kDt);
  ASSERT_EQ(G->abodes.activeCount, 2);
  // Measures the turn beyond the plot's 0.25 in quarter turns. A heading of 0.25 + pi gives 2.0;
  // anything that isn't a whole number from 0 to 3 fails below.
  const float turned = (G->abodes.First()->building.m_heading - 0.25f) / (kPi / 2.0f);
  EXPECT_NEAR(turned, std::round(turned), 1e-5f);
  EXPECT_GE(std::round(turned), 0.0f);
  EXPECT_LE(std::round(turned), 3.0f);

  // Takes every free slot in the pool, so that the settler's attempt to found an abode has nothing
  // to allocate.
  std::vector<Abode*> filler;
  while (Abode* a = G->abodes.Allocate()) filler.push_back(a);
  Plot* p = plot(120, 100, 6, 0.0f);
  FollowerAgent& waiting = arrived(122, 99, JOB_SETTLE_PLOT, 123, 103);
  waiting.OnArrived(kDt);
  // Job and action both stay as they were, so the arrival can be handled again in a later frame,
  // once a slot is free. Idling here would lose the settler's claim for a passing shortage.
  EXPECT_EQ(waiting.job, JOB_SETTLE_PLOT);
  EXPECT_EQ(waiting.body.action, ACTION_ARRIVED);
  EXPECT_TRUE(G->plots.IsActive(static_cast<uint16_t>(G->plots.IndexOf(p)))) << "the plot stays";
  // These slots were only allocated and never set up as abodes, so they go back without the
  // Release that the other tests call first.
  for (Abode* a : filler) G->abodes.Free(a);
}

// ---- building, repairing, entering, attacking ---------------------------------------------------

TEST_F(Arrival, OfTwoBuildersForOneFreePlaceTheFirstJoinsAndTheSecondIdles) {
  Abode* a = abode(100.5f, 100.5f, 1, 0, ABODE_BUILDING);
  // Brings the site to one of its two build places, so the first of the two calls below takes the
  // last one.
  a->building.AddResident(100.0f, KIND_NORMAL);
  FollowerAgent& first = arrived(103, 100, JOB_BUILD_ABODE, a->X(), a->Y());
  FollowerAgent& second = arrived(98, 100, JOB_BUILD_ABODE, a->X(), a->Y());
  first.OnArrived(kDt);
  second.OnArrived(kDt);
  EXPECT_EQ(a->Residents(), 2);
  EXPECT_EQ(first.body.action, ACTION_BUILD_ABODE);
  EXPECT_EQ(first.body.abode, a);
  EXPECT_EQ(first.balanceRow, ROW_WORKING);
  EXPECT_TRUE(idles(second));
}

TEST_F(Arrival, WorkAtAnAbodeNeedsItsStateRoomAndSide) {
  // Each case puts one follower with one job at one abode. Residents are counted before and after,
  // because entering shows in the count while repairing and attacking leave it alone.
  struct Case {
    const char* name;
    int32_t job;
    int32_t side;  // the abode's
    int32_t state;
    float health;
    int32_t residents;
    bool totem;  // the abode carries the local player's totem
    int32_t action;  // the body's after arrival; ACTION_IDLE when it idles
    int32_t residentsAfter;
    // Whether the follower itself is marked to go. One that enters becomes part of the abode's
    // count, so its agent must be given up, or it would be counted twice.
    bool released;
  };
  // Three residents fill a complete abode of this rank, so the totem case goes beyond capacity,
  // from 3 to 4. The attack cases differ only in health and side: 0.5 can be punched, 0.0 is
  // already a ruin.
  const Case cases[] = {
      {"a complete abode is no building site", JOB_BUILD_ABODE, 0, ABODE_COMPLETE, 1.0f, 0, false, ACTION_IDLE, 0, false},
      {"a damaged abode is repaired", JOB_REPAIR_ABODE, 0, ABODE_COMPLETE, 0.5f, 1, false, ACTION_WORK_ABODE, 1, false},
      {"a sound abode needs no repair", JOB_REPAIR_ABODE, 0, ABODE_COMPLETE, 1.0f, 1, false, ACTION_IDLE, 1, false},
      {"an abode with room is entered", JOB_ENTER_ABODE, 0, ABODE_COMPLETE, 1.0f, 2, false, ACTION_ARRIVED, 3, true},
      {"a full abode is not", JOB_ENTER_ABODE, 0, ABODE_COMPLETE, 1.0f, 3, false, ACTION_IDLE, 3, false},
      {"unless it carries the totem", JOB_ENTER_ABODE, 0, ABODE_COMPLETE, 1.0f, 3, true, ACTION_ARRIVED, 4, true},
      {"an enemy abode is punched", JOB_ATTACK_ABODE, 1, ABODE_COMPLETE, 0.5f, 1, false, ACTION_ATTACK_HOUSE, 1,
       false},
      {"a ruin is not", JOB_ATTACK_ABODE, 1, ABODE_COMPLETE, 0.0f, 1, false, ACTION_IDLE, 1, false},
      {"nor an own abode", JOB_ATTACK_ABODE, 0, ABODE_COMPLETE, 0.5f, 1, false, ACTION_IDLE, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Abode* a = abode(100.5f, 100.5f, 1, c.side, c.state, c.health);
    for (int32_t i = 0; i < c.residents; ++i) a->building.AddResident(100.0f, KIND_NORMAL);
    // Set for every case but checked only for attackers. It must drop to 0 even when the attack
    // comes to nothing, as at a ruin or an own abode, or the abode would go on counting an
    // attacker who has left.
    a->building.m_attackers = 1;
    G->totems[0].buildingKind = c.totem ? 1 : 0;
    G->totems[0].building = c.totem ? a : nullptr;
    FollowerAgent& f = arrived(103, 100, c.job, a->X(), a->Y());
    f.OnArrived(kDt);
    EXPECT_EQ(f.body.action, c.action);
    if (c.action == ACTION_IDLE) { EXPECT_EQ(f.job, JOB_IDLE); }
    EXPECT_EQ(a->Residents(), c.residentsAfter);
    EXPECT_EQ(f.releasePending, c.released ? 1 : 0);
    if (c.job == JOB_ATTACK_ABODE) { EXPECT_EQ(a->building.m_attackers, 0) << "the attacker has arrived"; }
    // A repairer is counted in a field of its own, which is why residentsAfter stays at 1 in that
    // case.
    if (c.action == ACTION_WORK_ABODE) { EXPECT_EQ(a->m_repairers, 1); }
    // The next case builds on the same spot, so everything is taken down here. The body is
    // released before its agent is freed, and the totem forgets the abode before the abode itself
    // goes.
    f.body.Release();
    G->followers.Free(&f);
    G->totems[0] = PlayerTotem{};
    a->Release();
    G->abodes.Free(a);
  }
}

TEST_F(Arrival, AnAbodeThatIsGoneLeavesEveryAbodeJobIdle) {
  for (int32_t job : {JOB_BUILD_ABODE, JOB_REPAIR_ABODE, JOB_ENTER_ABODE, JOB_ATTACK_ABODE, JOB_CAPTURE_ABODE,
                      JOB_SETTLE_PLOT, JOB_BUILD_TEMPLE, JOB_LOST}) {
    SCOPED_TRACE(job);
    // Nothing stands at (110, 110), so the lookup by position comes back empty for the jobs that
    // need an object. A lost follower needs none: reaching the end of its walk is enough to make
    // it idle.
    FollowerAgent& f = arrived(100, 100, job, 110, 110);
    f.OnArrived(kDt);
    EXPECT_TRUE(idles(f));
  }
}

// ---- capturing ---------------------------------------------------------------------------------

TEST_F(Arrival, ACapturerAtAFullRuinedEnemyAbodeIdlesUnlessItCarriesTheTotemAndTheTunableAllows) {
  // Here the ruin is in state ABODE_COMPLETE with health 0, so a capturer moves in as an invader
  // and the abode keeps its side. Conversion is the matter of the next test.
  struct Case {
    bool room, totem;
    float tunable;
    bool enters;
  };
  for (const Case& c : {Case{true, false, 1.0f, true}, Case{false, false, 1.0f, false}, Case{false, true, 1.0f, true},
                        Case{false, true, 0.0f, false}}) {
    SCOPED_TRACE(testing::Message() << "room " << c.room << " totem " << c.totem << " tunable " << c.tunable);
    Abode* a = abode(100.5f, 100.5f, 1, 1, ABODE_COMPLETE, 0.0f);
    // The row's enemyCapacity is 1, so this one invader makes the ruin full.
    if (!c.room) a->building.AddInvader(50.0f, KIND_NORMAL);
    // Two on the way, one arriving: the count must fall by exactly one, whether the capturer gets
    // in or is turned away.
    a->building.m_attackers = 2;
    G->totems[0].buildingKind = c.totem ? 1 : 0;
    G->totems[0].building = c.totem ? a : nullptr;
    // A global that outlives the loop's cases, so each case writes it and none inherits the value
    // of the one before.
    FollowerCanFightHouseOnTotem = c.tunable;
    FollowerAgent& f = arrived(103, 100, JOB_CAPTURE_ABODE, a->X(), a->Y());
    f.OnArrived(kDt);
    EXPECT_EQ(a->building.m_attackers, 1);
    // With room the one invader is the capturer. In a full ruin the count goes from 1 to 2 when
    // the totem lets it in, and stays at 1 when it doesn't.
    EXPECT_EQ(a->building.m_invaders.count, c.room ? 1u : (c.enters ? 2u : 1u));
    EXPECT_EQ(f.releasePending, c.enters ? 1 : 0);
    if (!c.enters) { EXPECT_TRUE(idles(f)); }
    EXPECT_EQ(a->building.m_Allegiance, 1) << "entering is no conversion";
    f.body.Release();
    G->followers.Free(&f);
    G->totems[0] = PlayerTotem{};
    a->Release();
    G->abodes.Free(a);
  }
}

TEST_F(Arrival, ARuinThatIsNotStandingIsConvertedForTheWalletsPriceOrFallsWhenItCannotBe) {
  constexpr int32_t kRank = 1;
  constexpr int32_t kConvertWinOfRank1 = 9;  // "Rank 2 Convert Win": the table counts ranks from 0 as 1
  // The price is signed: a positive amount is added to the wallet and a negative one is paid from
  // it. beliefAfter is the balance once the arrival is over.
  struct Case {
    const char* name;
    int32_t abodeSide;
    float price;  // the rank's "Convert Win" amount
    int64_t belief;
    int32_t conquerable;
    bool converts;
    int64_t beliefAfter;
  };
  // Paying 20 from 50 leaves 30, while a wallet of 5 can't pay 20 and keeps its 5. The ruin that
  // can't be conquered still brings in its 30, though it falls. In the last case side 1 is the
  // capturer, so the local wallet stays out of it.
  const Case cases[] = {
      {"an enemy ruin is won with its belief", 1, 30.0f, 0, 1, true, 30},
      {"a price the wallet can pay", 1, -20.0f, 50, 1, true, 30},
      {"a price the wallet refuses: no conversion", 1, -20.0f, 5, 1, false, 5},
      {"a ruin that cannot be conquered falls", 1, 30.0f, 0, 0, false, 30},
      {"the local player's ruin costs the wallet nothing", 0, -20.0f, 5, 1, true, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Resetting first gives each case exactly its own starting belief, with nothing left from the
    // case before.
    ResetWallet();
    ChangeBeliefRaw(c.belief);
    gBootTables.battleBelief[0][0].values[kConvertWinOfRank1] = c.price;
    house(kRank).conquerable = c.conquerable;
    // Health 0 in state ABODE_BUILDING is the ruin that isn't standing. With ABODE_COMPLETE the
    // capturer would move in as an invader instead.
    Abode* a = abode(100.5f, 100.5f, kRank, c.abodeSide, ABODE_BUILDING, 0.0f);
    const int32_t capturerSide = 1 - c.abodeSide;
    FollowerAgent& f = arrived(103, 100, JOB_CAPTURE_ABODE, a->X(), a->Y(), capturerSide);
    // Forgets the calls recorded while the scene was set up, so that the counts below speak of
    // this arrival alone.
    fakes().clear();
    fakes().setMatchRunning(true);  // so that the conversion request is heard
    f.OnArrived(kDt);
    fakes().setMatchRunning(false);
    EXPECT_EQ(GetBelief(), c.beliefAfter);
    if (c.converts) {
      // A conversion leaves the capturer as the first builder of the abode it has won: the side
      // changes, construction goes on, and its job turns from capturing into building.
      EXPECT_EQ(a->building.m_Allegiance, capturerSide);
      EXPECT_EQ(a->State(), ABODE_BUILDING);
      EXPECT_EQ(a->Residents(), 1);
      EXPECT_EQ(f.job, JOB_BUILD_ABODE);
      EXPECT_EQ(f.balanceRow, ROW_WORKING);
      EXPECT_EQ(f.body.action, ACTION_BUILD_ABODE);
      EXPECT_EQ(fakes().lastArgs("SendHouseConvertRequest"), (std::vector<double>{double(capturerSide)}));
    } else {
      // The other outcomes exclude each other. An abode that falls keeps its old side, takes no
      // resident, and sends no conversion request to the other machine.
      EXPECT_EQ(a->building.m_Allegiance, c.abodeSide) << "not also handed over";
      EXPECT_EQ(a->State(), ABODE_COLLAPSING);
      EXPECT_EQ(a->Residents(), 0);
      EXPECT_TRUE(idles(f));
      EXPECT_EQ(fakes().calls("SendHouseConvertRequest"), 0);
    }
    f.body.Release();
    G->followers.Free(&f);
    a->Release();
    G->abodes.Free(a);
  }
}

// ---- temples -----------------------------------------------------------------------------------

TEST_F(Arrival, ATempleTakesBuildersWhileItRisesOrIsDamagedAndAPlacedOneNone) {
  struct Case {
    const char* name;
    int32_t state;
    // Nonzero for a temple set down by a power. Such a one takes no builders even while it rises,
    // when an ordinary temple would.
    int32_t placed;
    float health;
    bool joins;
    int32_t stateAfter;
  };
  const Case cases[] = {
      {"a planned temple starts rising", TEMPLE_PLANNED, 0, 1.0f, true, TEMPLE_BUILDING},
      {"a rising one takes more", TEMPLE_BUILDING, 0, 1.0f, true, TEMPLE_BUILDING},
      {"a complete one is done", TEMPLE_COMPLETE, 0, 1.0f, false, TEMPLE_COMPLETE},
      {"unless it is damaged", TEMPLE_COMPLETE, 0, 0.5f, true, TEMPLE_COMPLETE},
      {"a power's temple builds itself", TEMPLE_BUILDING, 1, 1.0f, false, TEMPLE_BUILDING},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Temple* t = G->temples.Allocate();
    t->building.Init(0, 100.5f, 100.5f, 7.5f, 0.0f, 4, 1.0f, nullptr, nullptr, 0, 0.0f);
    // Written after Init, so that Init can't put its own state and health over the case's values.
    t->building.m_state = c.state;
    t->building.m_health = c.health;
    t->m_placed = c.placed;
    // The target is half a unit beside the temple's centre at (100.5, 100.5), so the lookup has to
    // accept a point that is near the centre without matching it.
    FollowerAgent& f = arrived(104, 100, JOB_BUILD_STATUE, 101, 100.5f);
    f.OnArrived(kDt);
    EXPECT_EQ(t->State(), c.stateAfter);
    // Builders are counted in the temple's residents, and the first one to join is what turns a
    // planned temple into a rising one.
    EXPECT_EQ(t->building.m_residents.count, c.joins ? 1u : 0u);
    if (c.joins) {
      EXPECT_EQ(f.body.action, ACTION_BUILD_TEMPLE);
      EXPECT_EQ(f.body.building, &t->building);
      EXPECT_EQ(f.balanceRow, ROW_WORKING);
    } else {
      EXPECT_TRUE(idles(f));
      EXPECT_EQ(f.standTimer, followerFailedRouteStandPointTime);
    }
    f.body.Release();
    G->followers.Free(&f);
    G->temples.Free(t);
  }
}

// ---- worship, the failed route, the wolf ------------------------------------------------------

TEST_F(Arrival, AWorshipperIsCountedOnceWhenItKneelsAtTheTotemOrTheGatheringPoint) {
  FollowerAgent& f = arrived(100, 100, JOB_GO_TO_TOTEM, 102, 100);
  FollowerAgent& g = arrived(100, 104, JOB_ARMAGEDDON, 102, 100);
  f.OnArrived(kDt);
  // The action isn't set back between the two calls, so this one meets ACTION_WORSHIP instead of
  // ACTION_ARRIVED and must not count again.
  f.OnArrived(kDt);
  EXPECT_EQ(f.body.action, ACTION_WORSHIP);
  EXPECT_EQ(G->totems[0].worshippers, 1) << "the second call finds the follower kneeling already";
  EXPECT_EQ(f.balanceRow, ROW_TOTEM_NEAR);
  // Both jobs feed the same counter of the side's totem, so the follower at the gathering point
  // makes it two.
  g.OnArrived(kDt);
  EXPECT_EQ(G->totems[0].worshippers, 2);
  EXPECT_EQ(g.balanceRow, ROW_ARMAGEDDON_NEAR);
  EXPECT_EQ(logLines("Increasing worship count to 2"), 1);
}

TEST_F(Arrival, AfterPointingAtAFailedRouteAChampionTriesAgainForeverATotemRunnerItsSpiralPointAndOthersGetLost) {
  struct Case {
    const char* name;
    int32_t kind;
    int32_t job;
    int32_t jobAfter;
    bool toTarget;  // walks to its target again, else (job 14) to its spiral point or (lost) nearby
  };
  const Case cases[] = {
      {"champion", KIND_CHAMPION, JOB_BUILD_ABODE, JOB_BUILD_ABODE, true},
      {"totem runner", KIND_NORMAL, JOB_GO_TO_TOTEM, JOB_GO_TO_TOTEM, false},
      {"builder", KIND_NORMAL, JOB_BUILD_ABODE, JOB_LOST, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FollowerAgent& f = arrived(100, 100, c.job, 130, 100, 0, c.kind);
    // A point unlike the target and unlike the follower's own place, so the goal read below tells
    // which of the three the new walk was aimed at.
    f.explorePoint[0] = 90;
    f.explorePoint[1] = 95;
    f.standTimer = followerFailedRouteStandPointTime;
    // Ten seconds of frames in which every walk fails again at once.
    int walks = 0;
    for (int frame = 0; frame < 100; ++frame) {
      // Puts the body back to pointing before each call, as if the walk just started had failed at
      // once. Without this the follower would simply walk off after its first try.
      f.body.action = ACTION_POINT;
      f.OnArrived(kDt);
      // While the pointing time runs, the call starts no walk and there is no goal to look at.
      if (f.body.action != ACTION_GO_TO) continue;
      ++walks;
      const float* goal = f.body.navAgent ? f.body.navAgent->GetDestination() : nullptr;
      ASSERT_NE(goal, nullptr);
      if (c.toTarget) {
        EXPECT_FLOAT_EQ(goal[0], 130.0f);
      } else if (c.job == JOB_GO_TO_TOTEM) {
        EXPECT_FLOAT_EQ(goal[0], 90.0f);
        EXPECT_FLOAT_EQ(goal[1], 95.0f);
      } else if (walks == 1) {
        // A lost follower wanders off near where it stands, up to 7 units along each axis, and not
        // towards the target 30 units away.
        EXPECT_LE(std::fabs(goal[0] - 100.0f), 7.0f);
        EXPECT_LE(std::fabs(goal[1] - 100.0f), 7.0f);
      }
      // The first walk has already made the follower lost. More failures would run into the rule
      // for lost ones, which has its own test below.
      if (c.jobAfter == JOB_LOST) break;
    }
    EXPECT_EQ(f.job, c.jobAfter);
    if (c.jobAfter == JOB_LOST) {
      EXPECT_EQ(walks, 1);
    } else {
      // Two seconds of pointing take about twenty calls and the walk comes on the one after, so a
      // round is about 21 calls and 100 calls hold four. The upper bound leaves slack for rounding
      // in the sums of 0.1.
      EXPECT_GE(walks, 4) << "every two seconds";
      EXPECT_LE(walks, 5);
    }
    f.body.Release();
    G->followers.Free(&f);
  }
}

TEST_F(Arrival, ALostFollowerStopsPointingAndIdlesOnceItsTimeIsUp) {
  FollowerAgent& f = arrived(100, 100, JOB_LOST, 130, 100);
  // The timer is looked at before the frame is taken off: 0.15 and then 0.05 still allow pointing,
  // and the third call finds -0.05 and gives up.
  f.standTimer = 0.15f;  // two frames of pointing
  for (int frame = 0; frame < 2; ++frame) {
    f.body.action = ACTION_POINT;
    f.OnArrived(kDt);
  }
  EXPECT_EQ(f.job, JOB_LOST);
  EXPECT_EQ(f.body.action, ACTION_POINT);
  f.body.action = ACTION_POINT;
  f.OnArrived(kDt);
  EXPECT_TRUE(idles(f));
}

TEST_F(Arrival, AFollowerAWolfHuntsRunsOnAndCalmsDownOnceNoneDoes) {
  FollowerAgent& f = arrived(100, 100, JOB_FLEE_WOLF, 103, 100);
  Wolf* wolf = G->wolves.Allocate();
  // The wolf's target is the whole link between the two. Nothing is set on the follower, so
  // OnArrived has to learn from the wolves that it is hunted.
  wolf->target = &f;
  // Any speed other than 0 would do. It is here so that the reset to 0 after the hunt can be seen.
  f.baseSpeed = 0.3f;
  f.OnArrived(kDt);
  EXPECT_EQ(f.body.action, ACTION_WANDER);
  EXPECT_EQ(f.job, JOB_FLEE_WOLF);
  const float* goal = f.body.navAgent->GetDestination();
  EXPECT_LE(std::fabs(goal[0] - 100.0f), 3.0f);
  EXPECT_LE(std::fabs(goal[1] - 100.0f), 3.0f);

  f.body.action = ACTION_POINT;  // a failed run is a run all the same
  // A timer that has run out would end the pointing for any other job. Reading back exactly -1
  // shows that fleeing neither waits for it nor counts it down.
  f.standTimer = -1.0f;
  f.OnArrived(kDt);
  EXPECT_EQ(f.body.action, ACTION_WANDER);
  EXPECT_EQ(f.standTimer, -1.0f) << "fleeing takes no pointing time";

  // Cleared before the slot goes back to the pool, so that no leftover pointer still names the
  // follower as prey.
  wolf->target = nullptr;
  G->wolves.Free(wolf);
  // The same job and the same arrival as at first, only without a hunter. Now the flight ends and
  // speed, row and pointing time all go back to their resting values.
  f.body.action = ACTION_ARRIVED;
  f.OnArrived(kDt);
  EXPECT_TRUE(idles(f));
  EXPECT_EQ(f.baseSpeed, 0.0f);
  EXPECT_EQ(f.balanceRow, 0);
  EXPECT_EQ(f.standTimer, followerFailedRouteStandPointTime);
}

TEST_F(Arrival, OtherArrivalsMineDigWatchOrEndAndNothingHappensInAGroupOrAReaction) {
  FollowerAgent& miner = arrived(100, 100, JOB_MINE, 101, 100);
  miner.OnArrived(kDt);
  EXPECT_EQ(miner.body.action, ACTION_MINE);
  EXPECT_EQ(miner.balanceRow, ROW_MINING);
  // The end of digging comes through OnArrived as well, told apart from the arrival by the body's
  // action alone.
  miner.body.action = ACTION_MINE_DONE;
  miner.OnArrived(kDt);
  EXPECT_EQ(miner.job, JOB_IDLE);

  FollowerAgent& visitor = arrived(100, 104, JOB_VISIT_MARKED_OBJECT, 101, 104);
  visitor.OnArrived(kDt);
  EXPECT_EQ(visitor.body.action, ACTION_DIG);
  EXPECT_EQ(visitor.job, JOB_VISIT_MARKED_OBJECT);

  FollowerAgent& watcher = arrived(100, 108, JOB_SEE_TERRAIN_CHANGE, 104, 108);
  watcher.OnArrived(kDt);
  EXPECT_EQ(watcher.body.action, ACTION_IDLE);
  EXPECT_EQ(watcher.job, JOB_SEE_TERRAIN_CHANGE) << "it stays to watch";

  FollowerAgent& explorer = arrived(100, 112, JOB_EXPLORE, 104, 112);
  explorer.OnArrived(kDt);
  EXPECT_EQ(explorer.job, JOB_IDLE);
  EXPECT_EQ(explorer.body.action, ACTION_ARRIVED) << "the body keeps its action";

  FollowerAgent& fighter = arrived(100, 116, JOB_FIGHT_FOLLOWER, 104, 116);
  fighter.body.action = ACTION_NO_TARGET;
  fighter.OnArrived(kDt);
  EXPECT_TRUE(idles(fighter));

  FollowerAgent& grouped = arrived(100, 120, JOB_MINE, 101, 120);
  // Any group other than NAV_GROUP_NONE will do: while the follower belongs to one, its arrival is
  // left alone and the mine isn't started.
  grouped.body.navGroup = 3;
  grouped.OnArrived(kDt);
  EXPECT_EQ(grouped.body.action, ACTION_ARRIVED);
  // Taken out of the group before the reaction is set, so that the second check can fail only
  // because of the reaction.
  grouped.body.navGroup = NAV_GROUP_NONE;
  grouped.body.reactionState = REACTION_PAUSE;
  grouped.OnArrived(kDt);
  EXPECT_EQ(grouped.body.action, ACTION_ARRIVED);
  grouped.body.reactionState = 0;
}

}  // namespace
