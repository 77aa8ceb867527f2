// The finger of god: the press, strike, lift and rest with the button, what a strike does to
// abodes (damage of 0.5 a strike and the collapse with ruins once the health is gone), followers,
// trees, rocks (smashed, the land raised) and wolves inside and outside the influence, the lift's
// squash, and the ring of ruin rocks that strikes spare, with its refusals and a removed rock.
#include "settlements/god_finger.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "frame/world.h"
#include "god_powers_fixture.h"
#include "input/input_system.h"
#include "population/follower.h"
#include "population/wolf.h"
#include "render/sequencer.h"
#include "render/vfx_script.h"
#include "settlements/abode.h"
#include "settlements/tree_rock.h"
#include "terrain/voxel_map.h"
#include "util/hash.h"

#include "abode_fixture.h"

namespace {

constexpr float kX = 512.5f, kY = 512.5f;
constexpr float kRadius = 0.3f;

// Each test starts with a match running and the finger freshly set up at rest over (kX, kY). Tests
// of the press drive the button and call GodFinger::Update frame by frame; the others call Strike
// or Lift directly, so neither the button nor the finger's state plays a part in them.
class GodFingers : public testsupport::GodPowerTest {
 protected:
  void SetUp() override {
    GodPowerTest::SetUp();
    world().fakes().setMatchRunning(true);
    InputSystem::Init(0xFF, false, true);
    GodFinger::Init();
    placeAt(kX, kY);
  }
  void TearDown() override {
    // The wolves go first, while the base fixture's world still stands; the base teardown has to
    // come last.
    ReleaseAllWolves();
    GodPowerTest::TearDown();
  }
  // The finger over (x, y) as the pointer would put it.
  static void placeAt(float x, float y) {
    // Elements 9 to 11 of the matrix are its translation, so writing them moves the finger without
    // any pointer or camera.
    float* shadow = &gGodFinger.shadowMatrix[9];
    shadow[0] = x, shadow[1] = y, shadow[2] = ground(x, y) + 0.01f;
  }
  static void button(bool down) {
    // Writes the polled button state directly. No press or release message is sent, so a change is
    // noticed only by the next GodFinger::Update.
    gInputSystem.mouseController.mouse.buttonState[0] = down ? POINTER_HELD : POINTER_UP;
  }
  // The partition finds what was placed since its last refresh from the next one on.
  static void strike() {
    UpdateSpatialPartition();
    GodFinger::Strike(kX, kY, ground(kX, kY), kRadius);
  }
  static FollowerAgent* follower(float x, float y) {
    FollowerAgent* a = G->followers.Allocate();
    a->Init(x, y, ground(x, y), 0.0f, 0, nullptr, 0);
    a->life = 100;
    a->body.action = ACTION_IDLE;
    return a;
  }
  // The last argument is the number of taps the rock can take, read back as tapsLeft in the tests
  // below.
  static TreeRock* rock(float x, float y) { return CreateTreeRock(15, x, y, ground(x, y), 0.0f, 4); }
};

TEST_F(GodFingers, APressAcceleratesToTheGroundStrikesWaitsAndLiftsBackToRest) {
  TreeRock* tree = CreateTreeRock(0, kX, kY, ground(kX, kY), 0.0f, 4);
  ASSERT_NE(tree, nullptr);
  UpdateSpatialPartition();
  button(true);
  // Heights 2.1, 1.9, 1.6, 1.2, 0.7, 0.2, then the ground in the seventh frame.
  const float heights[] = {2.1f, 1.9f, 1.6f, 1.2f, 0.7f, 0.2f};
  // From the rest height of 2.2 the first frame drops 0.1, and the drop grows by 0.1 a frame up to
  // 0.5: 2.2 - 0.1 = 2.1, 2.1 - 0.2 = 1.9, and so on to 0.7 - 0.5 = 0.2. The tree must stay unlit
  // through all six frames, since only the ground frame strikes.
  for (float h : heights) {
    GodFinger::Update();
    EXPECT_EQ(gGodFinger.state, GOD_FINGER_PRESSING);
    EXPECT_NEAR(gGodFinger.height, h, 1e-5f);
  }
  EXPECT_EQ(tree->burnNode, nullptr);
  // Another full step from 0.2 would end below the ground, so the height is held at exactly 0,
  // which is why it is compared without a tolerance.
  GodFinger::Update();
  EXPECT_EQ(gGodFinger.state, GOD_FINGER_DOWN);
  EXPECT_EQ(gGodFinger.height, 0.0f);
  EXPECT_NE(tree->burnNode, nullptr) << "struck: the tree burns";
  EXPECT_TRUE(gGodFinger.struck);
  EXPECT_EQ(posted(SOUND_GOD_FINGER_HIT), 1);
  EXPECT_EQ(world().fakes().lastArgs("SendGodPowerFingerEvent").at(0), 5) << "the tree's strike is sent";

  GodFinger::Update();  // held at the ground: no second strike
  EXPECT_EQ(gGodFinger.state, GOD_FINGER_DOWN);
  EXPECT_EQ(posted(SOUND_GOD_FINGER_HIT), 1);

  button(false);
  int frames = 0;
  // The state is still GOD_FINGER_DOWN before the first update, so the loop has to run once before
  // it tests for lifting. The limit of 20 frames ends the test if the lift never finishes. The
  // last step, 2.0 + 0.5, is cut to the rest height of 2.2.
  do {
    GodFinger::Update();
    ++frames;
  } while (gGodFinger.state == GOD_FINGER_LIFTING && frames < 20);
  EXPECT_EQ(gGodFinger.state, GOD_FINGER_REST);
  EXPECT_EQ(frames, 7) << "0.1, 0.3, 0.6, 1.0, 1.5, 2.0, then the rest height";
  EXPECT_FLOAT_EQ(gGodFinger.height, 2.2f);
}

TEST_F(GodFingers, ReleasingWhilePressingStrikesFirstAndLiftsInTheNextFrame) {
  FollowerAgent* under = follower(kX, kY);
  UpdateSpatialPartition();
  button(true);
  // Three frames bring the finger to 1.6, still in the air. The four after the release pass 1.2,
  // 0.7 and 0.2 and reach the ground, the same seven frames as a held press.
  for (int i = 0; i < 3; ++i) GodFinger::Update();
  button(false);
  for (int i = 0; i < 4; ++i) GodFinger::Update();
  EXPECT_EQ(gGodFinger.state, GOD_FINGER_DOWN) << "the press goes on to the ground";
  EXPECT_EQ(under->body.reactionState, REACTION_PAUSE) << "struck: the follower pauses";
  EXPECT_NE(under->body.state, STATE_SQUISHED);
  // The release is acted on only from the ground state, one frame after the strike, so a follower
  // is first paused and then squashed, never both in one frame.
  GodFinger::Update();
  EXPECT_EQ(gGodFinger.state, GOD_FINGER_LIFTING);
  EXPECT_EQ(under->body.state, STATE_SQUISHED) << "the lift squashes it";
}

TEST_F(GodFingers, TheLiftSquashesTheFollowersInItsRadiusAndSendsEach) {
  FollowerAgent* inside = follower(kX + 0.2f, kY);
  FollowerAgent* outside = follower(kX + 1.5f, kY);
  inside->networkId = 77;
  UpdateSpatialPartition();
  // No strike comes before this lift, so the event and the single sound checked below can only be
  // the lift's own.
  GodFinger::Lift(kX, kY, ground(kX, kY), kRadius);
  EXPECT_EQ(inside->body.state, STATE_SQUISHED);
  EXPECT_NE(outside->body.state, STATE_SQUISHED);
  const std::vector<double> sent = world().fakes().lastArgs("SendGodPowerFingerEvent");
  ASSERT_FALSE(sent.empty());
  // The first value sent tells what was hit, 3 for a squashed follower against 5 for a burnt tree,
  // and the sixth is the follower's network id.
  EXPECT_EQ(sent.at(0), 3);
  EXPECT_EQ(sent.at(5), 77);
  EXPECT_EQ(posted(SOUND_GOD_FINGER_HIT), 1) << "the lift's sound, once";
}

TEST_F(GodFingers, EveryStrikeDamagesAnAbodeByHalfAndItCollapsesWithRuinsOnceItsHealthIsGone) {
  testsupport::AbodeWorld abodes(world());
  abodes.house(2).lifeAttackMultiplier = 0.5f;  // 0.25 a strike
  Abode* a = abodes.found(kX, kY, 2);
  ASSERT_NE(a, nullptr);
  testsupport::AbodeWorld::complete(a);
  // Health runs 0.75, 0.5, 0.25 and then 0 with the fourth strike. These values are exact in
  // binary, so the final health can be compared with 0 directly.
  for (int hit = 1; hit <= 3; ++hit) {
    strike();
    EXPECT_FLOAT_EQ(a->building.m_health, 1.0f - 0.25f * hit);
    EXPECT_NE(a->building.m_state, ABODE_COLLAPSING) << hit;
  }
  strike();
  EXPECT_EQ(a->building.m_health, 0.0f);
  EXPECT_EQ(a->building.m_state, ABODE_COLLAPSING);
  EXPECT_EQ(a->m_leaveRubble, 1);
}

TEST_F(GodFingers, AStrikeOutsideTheInfluenceDoesNothingUnlessPowersMayActAnywhere) {
  testsupport::AbodeWorld abodes(world());
  Abode* a = abodes.found(kX, kY, 2);
  ASSERT_NE(a, nullptr);
  FollowerAgent* f = follower(kX, kY);
  TreeRock* r = rock(kX + 0.2f, kY);
  world().fakes().answer("IsInInfluence", 0);
  G->objectOfInterestFlags = 0x2 | 0x8 | 0x10;  // every bit but the powers'
  strike();
  EXPECT_EQ(a->building.m_health, 1.0f);
  EXPECT_EQ(f->body.reactionState, 0u);
  EXPECT_EQ(r->tapsLeft, 4);
  EXPECT_EQ(posted(SOUND_GOD_FINGER_HIT), 0);
  EXPECT_FALSE(gGodFinger.struck);

  // IsInInfluence still answers 0 here, so this bit alone lets the same strike at the same place
  // act.
  G->objectOfInterestFlags = 0x4;
  strike();
  // No attack multiplier is set in this test, so only a loss of health is checked, not its size.
  EXPECT_LT(a->building.m_health, 1.0f);
  EXPECT_EQ(f->body.reactionState, REACTION_PAUSE);
}

TEST_F(GodFingers, AStruckRockIsSmashedAndPushesTheLandUpAndAWolfUnderTheFingerDies) {
  const int before = living().level(513, 513);
  ASSERT_NE(rock(kX + 0.2f, kY), nullptr);
  Wolf* under = G->wolves.Allocate();
  under->Init(kX, kY + 0.2f, ground(kX, kY), 0.0f);
  Wolf* away = G->wolves.Allocate();
  away->Init(kX + 3.0f, kY, ground(kX, kY), 0.0f);
  strike();
  EXPECT_EQ(G->treeRocks.activeCount, 0) << "every tap it had left";
  // (513, 513) is half a unit from the strike on each axis and so within the raised area; (520,
  // 520) is 7.5 away and must keep its level.
  EXPECT_EQ(living().level(513, 513), before + 1) << "raised by one step within two units";
  EXPECT_EQ(living().level(520, 520), before);
  EXPECT_EQ(under->state, WOLF_DYING);
  EXPECT_NE(away->state, WOLF_DYING);
}

TEST_F(GodFingers, RuinRocksSinceTheFingerStartedAreSparedAndTheThirtyFirstPushesOutTheFirst) {
  GodFinger::StartEffect();
  std::vector<TreeRock*> ruins;
  // The ring holds 30 rocks, so the 31st overwrites the oldest entry. Spacing them 2 units apart
  // gives each its own free cell and keeps a strike of radius 0.3 to a single rock.
  for (int i = 0; i < 31; ++i) {
    GodFinger::PlaceRuinRock(400.0f + 2.0f * i, 400.0f, kDryZ, 0.3f);
    ASSERT_EQ(G->treeRocks.activeCount, i + 1) << i;
    // Relies on First() returning the rock placed last; the indices used below depend on it.
    ruins.push_back(G->treeRocks.First());
  }
  EXPECT_EQ(ruins[0]->type, 16) << "TreeType 1";
  EXPECT_EQ(ruins[0]->tapsLeft, 5);
  EXPECT_FLOAT_EQ(ruins[0]->angle, 0.3f);
  EXPECT_FALSE(GodFinger::IsRuinRock(ruins[0])) << "pushed out by the 31st";
  for (int i = 1; i < 31; ++i) EXPECT_TRUE(GodFinger::IsRuinRock(ruins[i])) << i;

  UpdateSpatialPartition();
  GodFinger::Strike(ruins[1]->x, ruins[1]->y, kDryZ, kRadius);
  EXPECT_EQ(ruins[1]->tapsLeft, 5) << "spared";
  GodFinger::Strike(ruins[0]->x, ruins[0]->y, kDryZ, kRadius);
  // A count of 30 also shows that the strike on the second rock removed nothing.
  EXPECT_EQ(G->treeRocks.activeCount, 30) << "the first is smashed";

  // A restart forgets the ring.
  GodFinger::Stop();
  // The rock itself still stands after the restart; only its place in the ring is gone, so strikes
  // no longer spare it.
  GodFinger::StartEffect();
  EXPECT_FALSE(GodFinger::IsRuinRock(ruins[1]));
}

TEST_F(GodFingers, ARemovedRuinRockLeavesNoSlotThatARockReusingItsRecordWouldBeTakenFor) {
  GodFinger::StartEffect();
  GodFinger::PlaceRuinRock(450.0f, 450.0f, kDryZ, 0.0f);
  TreeRock* ruin = G->treeRocks.First();
  ASSERT_NE(ruin, nullptr);
  ruin->Remove();
  G->treeRocks.Free(ruin);
  // The new rock gets the freed record and so has the same address. A ring entry left behind for
  // the old ruin would match it, and the strike would wrongly spare an ordinary rock.
  TreeRock* reused = rock(kX + 0.2f, kY);
  ASSERT_EQ(reused, ruin) << "the pool hands the same record out again";
  EXPECT_FALSE(GodFinger::IsRuinRock(reused));
  strike();
  EXPECT_EQ(G->treeRocks.activeCount, 0) << "smashed like any rock";
}

TEST_F(GodFingers, ARuinRockNeedsDryFreeLandOnTheMapAndARecord) {
  GodFinger::StartEffect();
  struct Case {
    const char* what;
    float x, y;
  };
  ASSERT_NE(CreateTreeRock(0, 450.5f, 450.5f, kDryZ, 0.0f, 4), nullptr);
  // The tree at (450.5, 450.5) shares a unit cell with the refused (450, 450). NAN has its own
  // case because every ordered comparison with it is false, so a test for being outside the map's
  // bounds does not catch it.
  const Case refused[] = {{"in the lake", 300, 300}, {"on a tree", 450, 450}, {"off the map", 1024, 10},
                          {"below the map", -5, 10}, {"not a number", NAN, 10}};
  for (const Case& c : refused) {
    GodFinger::PlaceRuinRock(c.x, c.y, kDryZ, 0.0f);
    // The one rock record counted is the tree placed above.
    EXPECT_EQ(G->treeRocks.activeCount, 1) << c.what;
  }
  // A refused placement must not use up a ring slot either.
  EXPECT_EQ(gGodFinger.ruinCount, 0);
}

// The finger's plume plays once and the sequencer frees its slot; an effect started later may take
// that slot. The finger forgets its ended plume: following the pointer moves nothing of the other
// effect's, and stopping the finger neither deletes the other effect nor asks for an empty slot.
TEST_F(GodFingers, AnEndedPlumeIsForgottenAndTheEffectThatTookItsSlotIsLeftAlone) {
  ASSERT_GT(ParseVfxScript(QxStringHash("VFX/Scripts/MSC_FingerOfGodSmoke.txt"), "@0-0.5:SHOWFLARE=\n"), 0);
  GodFinger::Start();
  const int32_t plume = gGodFinger.effect;
  ASSERT_GE(plume, 0);
  // Only the sequencer is advanced, not the finger, so gGodFinger.effect still holds the old
  // number when the slot is given away. The limit allows 20 seconds for a plume of half a second.
  for (int i = 0; i < 200 && GetSequenceInstance(plume); ++i) UpdateSequencer(0.1f);
  ASSERT_EQ(GetSequenceInstance(plume), nullptr) << "the plume never ended";

  const float at[4] = {100.0f, 200.0f, 3.0f, 0.0f};
  const int32_t other = GetSequencer().StartInstance(ParseVfxScript(QxStringHash("other"), "SHOWFLARE=\n"), at, nullptr);
  ASSERT_EQ(other, plume) << "the freed slot is taken first";
  // The first finger update since the plume ended: it must drop the old number before moving its
  // effect to the pointer, or the other effect would leave (100, 200).
  GodFinger::Update(0.1f);
  const SequenceInstance* kept = GetSequenceInstance(other);
  ASSERT_NE(kept, nullptr);
  EXPECT_FLOAT_EQ(kept->position[0], 100.0f) << "the finger moved an effect not its own";
  EXPECT_FLOAT_EQ(kept->position[1], 200.0f);
  GodFinger::Stop();
  EXPECT_NE(GetSequenceInstance(other), nullptr) << "the finger deleted an effect not its own";
  EXPECT_EQ(gGodFinger.effect, -1);
  GetSequencer().DeleteInstance(other);
  // Both the slot and the finger's effect are empty now, so a second stop must not ask the
  // sequencer for anything; a request for an empty slot would show in the log as "is null".
  GodFinger::Stop();
  EXPECT_EQ(world().logText().find("is null"), std::string::npos) << world().logText();
}

}  // namespace
