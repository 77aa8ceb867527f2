// The animation player headless: slot clocks, play requests, key frame evaluation, cross-fades,
// overlays, the offset animation's root matrix and the bone matrices, on skeletons and
// animations built in code (support/anim_rig.h).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "anim/anim.h"
#include "anim/anim_player.h"
#include "module_on_files.h"
#include "qxcrt/zyr_api.h"
#include "support/anim_rig.h"
#include "util/serial.h"

namespace {

constexpr float kPi = 3.14159265358979f;

// Each test gets a module freshly bound by the base fixture, with the animation system started on
// top of it. The two nest: the system starts after the base and is terminated before it.
class AnimPlayer : public harness::ModuleOnFiles {
 protected:
  void SetUp() override {
    ModuleOnFiles::SetUp();
    // A fatal assertion only leaves the function it stands in, so a failed base SetUp returns here
    // as usual; without this check the animation system would start on a module that was never
    // bound.
    if (HasFatalFailure()) return;
    QxAnimInit();
  }
  void TearDown() override {
    QxAnimTerminate();
    ModuleOnFiles::TearDown();
  }
};

// The checks are EXPECT, not ASSERT, so one failure still reports the other two axes. The default
// tolerance leaves room for float rounding in interpolation and matrix products.
void expectNear(const CQxVec3& v, float x, float y, float z, float tolerance = 1e-5f) {
  EXPECT_NEAR(v.x, x, tolerance);
  EXPECT_NEAR(v.y, y, tolerance);
  EXPECT_NEAR(v.z, z, tolerance);
}
CQxVec3 translation(const CQxMat& m) { return {m.tx, m.ty, m.tz}; }

// The angle about z of a rotation about z.
float angleAboutZ(const CQxQuat& q) { return 2.0f * std::atan2(q.z, q.w); }

// Runs one slot by itself, without a player or skeleton, through a table of single steps over an
// animation one second long. Each case starts a new slot, so no flag or clock carries over from
// the case before.
TEST_F(AnimPlayer, ASlotAdvancesWithLoopsEndsAndWeights) {
  AnimRig rig;
  CQxAnim* walk = rig.Walk(1.0f, 1.0f);
  struct Case {
    const char* title;
    uint32_t flags;
    // These two are the input; the line below holds the clock and the overshoot expected after the
    // step.
    float speed, dt;
    float time, overshoot;
    uint32_t set, clear;  // flags that must be set and clear afterwards
  };
  // The new time is the start plus speed times dt, then wrapped or clamped to 0..1. Looping, 2.5
  // wraps to 0.5 and leaves no overshoot; backwards, 1 - 1.25 = -0.25 wraps to 0.75. Played once,
  // 2.5 stops at 1 with 1.5 left over, and 1 - 2 * 0.75 = -0.5 stops at 0 with 0.5 left: the
  // overshoot is positive in both directions.
  const Case cases[] = {
      {"LoopingWrapsPastTheEnd", QXANIM_FLAG_LOOPING, 1, 2.5f, 0.5f, 0,
       QXANIM_FLAG_WRAPPED | QXANIM_FLAG_WRAPPED_ONCE | QXANIM_FLAG_CHANGED, QXANIM_FLAG_ENDED},
      {"LoopingBackwardsWrapsPastTheStart", QXANIM_FLAG_LOOPING, -1, 1.25f, 0.75f, 0,
       QXANIM_FLAG_WRAPPED | QXANIM_FLAG_WRAPPED_ONCE, QXANIM_FLAG_ENDED},
      {"OnceEndsWithTheOvershoot", 0, 1, 2.5f, 1.0f, 1.5f, QXANIM_FLAG_ENDED | QXANIM_FLAG_CHANGED,
       QXANIM_FLAG_WRAPPED},
      {"OnceBackwardsEndsAtTheStart", 0, -2, 0.75f, 0.0f, 0.5f, QXANIM_FLAG_ENDED, QXANIM_FLAG_WRAPPED},
      {"InsideTheAnimationNothingEnds", QXANIM_FLAG_LOOPING, 0.5f, 1.0f, 0.5f, 0, QXANIM_FLAG_CHANGED,
       QXANIM_FLAG_WRAPPED | QXANIM_FLAG_ENDED},
      {"SpeedZeroStandsStill", QXANIM_FLAG_LOOPING, 0, 0.5f, 0, 0, 0, QXANIM_FLAG_CHANGED | QXANIM_FLAG_WRAPPED},
      {"AZeroStepStandsStill", 0, 1, 0, 0, 0, 0, QXANIM_FLAG_CHANGED | QXANIM_FLAG_ENDED},
      {"AStepThatIsNotANumberStandsStill", 0, 1, NAN, 0, 0, 0, QXANIM_FLAG_CHANGED | QXANIM_FLAG_ENDED},
      {"AStoppedSlotStandsStill", QXANIM_FLAG_STOPPED, 1, 0.5f, 0, 0, 0, QXANIM_FLAG_CHANGED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    CQxAnimPlayerSlot slot;
    slot.Play(walk, c.speed, c.flags);
    // Playing backwards starts at the end.
    EXPECT_EQ(slot.time, c.speed < 0 ? 1.0f : 0.0f);
    // Cleared after Play so that the flag, if found set below, can only have come from Advance.
    slot.flags &= ~QXANIM_FLAG_CHANGED;
    // The smallest moving case covers 0.5 s of animation, which over a fade of 0.5 s adds a whole
    // 1 to the weight. From 0.25 each moving case therefore reaches the cap of 1, while the still
    // ones must keep 0.25.
    slot.blendDuration = 0.5f;
    slot.blendWeight = 0.25f;
    slot.Advance(c.dt);
    EXPECT_FLOAT_EQ(slot.time, c.time);
    EXPECT_FLOAT_EQ(slot.overshoot, c.overshoot);
    EXPECT_EQ(slot.flags & c.set, c.set);
    EXPECT_EQ(slot.flags & c.clear, 0u);
    // NaN needs a test of its own, because it compares unequal to 0 and would otherwise count as
    // movement.
    const bool moved = c.speed != 0 && c.dt != 0 && !std::isnan(c.dt) && !(c.flags & QXANIM_FLAG_STOPPED);
    EXPECT_FLOAT_EQ(slot.blendWeight, moved ? 1.0f : 0.25f) << "the weight moves with the animation time only";
    // The wrapped-now flag lasts one advance.
    slot.Advance(0);
    // A step of zero does not move the clock, yet it still has to clear this flag; otherwise a
    // paused animation would report the same wrap again and again.
    EXPECT_EQ(slot.flags & QXANIM_FLAG_WRAPPED, 0u);
  }
}

// The step spans about a thousand million loops. Taking off one duration at a time would not even
// finish: near 1e6 neighbouring floats lie 0.0625 apart, so subtracting 0.001 changes nothing. The
// wrap has to be computed in one go.
TEST_F(AnimPlayer, AHugeStepOnALoopLandsInsideTheAnimationAtOnce) {
  AnimRig rig;
  CQxAnimPlayerSlot slot;
  slot.Play(rig.Walk(1.0f, 0.001f), 1, QXANIM_FLAG_LOOPING);
  slot.Advance(1e6f);
  EXPECT_GE(slot.time, 0.0f);
  // The end itself is allowed, since rounding of the remainder may land on either edge.
  EXPECT_LE(slot.time, 0.001f);
  EXPECT_NE(slot.flags & QXANIM_FLAG_WRAPPED, 0u);
}

// The walk moves bone 0 along x at one unit a second, and bone 1 hangs one unit further along x,
// so the child's expected x is the root's plus 1.
TEST_F(AnimPlayer, TheWalkMovesTheMoverBoneAndCarriesItsChild) {
  AnimRig rig;
  CQxAnimPlayer player;
  player.SetSkel(rig.skeleton);
  ASSERT_EQ(player.GetBoneCount(), 2);
  EXPECT_NE(player.GetSkel(), rig.skeleton) << "the player works on its own copy";
  player.PlayAnim(rig.Walk(), 1.0f, QXANIM_PLAY_LOOP, 0);
  player.Update(0.25f);
  expectNear(translation(player.GetBone(0)->matrix), 0.25f, 0, 0);
  expectNear(translation(player.GetBone(1)->matrix), 1.25f, 0, 0);
  EXPECT_NE(player.GetBone(0)->flags & QX_BONE_CHANGED, 0);
  player.Update(0.5f);
  expectNear(translation(player.GetBone(0)->matrix), 0.75f, 0, 0);
  EXPECT_EQ(player.GetFlags() & QXANIM_FLAG_WRAPPED, 0u);
  // The clock reaches 0.25 + 0.5 + 0.5 = 1.25 on a one-second loop, so it wraps to 0.25 and the
  // root is back where the first update put it.
  player.Update(0.5f);
  EXPECT_NE(player.GetFlags() & QXANIM_FLAG_WRAPPED, 0u);
  expectNear(translation(player.GetBone(0)->matrix), 0.25f, 0, 0);
  EXPECT_EQ(rig.skeleton->Bone(0)->position.x, 0.0f) << "the rig's skeleton is left alone";
  // An index out of range on either side gives null, so callers can probe for a bone without
  // asking for the count first.
  EXPECT_EQ(player.GetBone(2), nullptr);
  EXPECT_EQ(player.GetBone(-1), nullptr);
}

// Two players run the same animation, one through UpdatePose and one through Update, which serves
// as the reference. Whoever uses UpdatePose must call ComputeMatrices before reading a bone's
// matrix.
TEST_F(AnimPlayer, UpdatePoseMovesTheBonesAndLeavesTheirMatricesToTheCaller) {
  AnimRig rig;
  CQxAnimPlayer player, twin;
  player.SetSkel(rig.skeleton);
  twin.SetSkel(rig.skeleton);
  for (CQxAnimPlayer* p : {&player, &twin}) p->PlayAnim(rig.Walk(), 1.0f, QXANIM_PLAY_LOOP, 0);
  player.UpdatePose(0.25f);
  twin.Update(0.25f);
  expectNear(player.GetBone(0)->position, 0.25f, 0, 0);
  EXPECT_NE(std::memcmp(&player.GetBone(0)->matrix, &twin.GetBone(0)->matrix, sizeof(CQxMat)), 0)
      << "the matrices are not computed";
  // After this call the matrices must match to the last bit, not just nearly: both players go
  // through the same arithmetic on the same pose.
  player.GetSkel()->ComputeMatrices();
  for (int32_t b = 0; b < 2; ++b)
    EXPECT_EQ(std::memcmp(&player.GetBone(b)->matrix, &twin.GetBone(b)->matrix, sizeof(CQxMat)), 0) << b;
  EXPECT_EQ(player.GetTime(), twin.GetTime());
}

// The world matrix applies on top of the animated root, and the child inherits it through its
// parent: half a unit walked becomes y = 20 + 0.5, and the tip one unit further becomes 21.5.
TEST_F(AnimPlayer, AWorldMatrixPlacesTheRoot) {
  AnimRig rig;
  CQxAnimPlayer player;
  player.SetSkel(rig.skeleton);
  const CQxMat world = QxAnimQuatToMat(AnimRig::AboutZ(kPi / 2), {10, 20, 30});
  player.SetWorldMatrix(&world);
  player.PlayAnim(rig.Walk(), 1.0f, QXANIM_PLAY_ONCE, 0);
  player.Update(0.5f);
  // The walk's +x turned a quarter about z is +y.
  expectNear(translation(player.GetBone(0)->matrix), 10, 20.5f, 30);
  expectNear(translation(player.GetBone(1)->matrix), 10, 21.5f, 30);
  EXPECT_NE(player.GetBone(0)->flags & QX_BONE_FROM_ROTATION, 0) << "the root's flag is back after the walk";
}

TEST_F(AnimPlayer, PlayedOnceTheWalkEndsAndHoldsItsLastPose) {
  AnimRig rig;
  CQxAnimPlayer player;
  player.SetSkel(rig.skeleton);
  player.PlayAnim(rig.Walk(1.0f, 0.5f, "short"), 1.0f, QXANIM_PLAY_ONCE, 0);
  player.Update(0.25f);
  EXPECT_EQ(player.GetFlags() & QXANIM_FLAG_ENDED, 0u);
  // 0.25 + 0.5 = 0.75 runs past the end at 0.5, so the clock is held at 0.5 and the remaining 0.25
  // is kept as overshoot.
  player.Update(0.5f);
  EXPECT_NE(player.GetFlags() & QXANIM_FLAG_ENDED, 0u);
  EXPECT_FLOAT_EQ(player.GetTime(), 0.5f);
  EXPECT_FLOAT_EQ(player.GetSlot(CQxAnimPlayer::kMain).overshoot, 0.25f);
  // One more step after the end must neither move the clock nor drop the pose: x stays at 0.5, one
  // unit a second for half a second.
  player.Update(0.5f);
  expectNear(translation(player.GetBone(0)->matrix), 0.5f, 0, 0);
}

TEST_F(AnimPlayer, KeyFramesAreFoundForEachBoneAtAnyTimeInEitherDirection) {
  // Bone 0 keyed at 0, 1, 2, 3 (x = 0, 10, 20, 30); bone 1 only at 0 and 3.
  AnimRig rig;
  std::vector<AnimRig::Key> keys;
  // Bone 1 has no record in the two middle key frames, so its neighbours in time differ from bone
  // 0's. At 2.5 bone 0 blends keys 2 and 3 to x = 25, while bone 1 blends keys 0 and 3 to y = 2.5.
  for (int i = 0; i < 4; ++i) {
    AnimRig::Key k{static_cast<float>(i), {{0, {10.0f * i, 0, 0}}}};
    if (i == 0 || i == 3) k.bones.push_back({1, {1, static_cast<float>(i), 0}});
    keys.push_back(k);
  }
  CQxAnim* anim = rig.Animation(keys, 3.0f);
  CQxAnimPlayer player;
  player.SetSkel(rig.skeleton);
  player.PlayAnim(anim, 1.0f, QXANIM_PLAY_ONCE, 0);
  // The order jumps forwards and backwards and touches both ends, so a key position remembered
  // from the last evaluation has to be found again in either direction.
  const float times[] = {0.5f, 2.5f, 1.0f, 3.0f, 0.0f, 1.75f, 0.25f};
  for (float t : times) {
    SCOPED_TRACE(t);
    player.SetTime(t);
    // A step of zero still evaluates the pose at the time just set.
    player.Update(0);
    EXPECT_NEAR(player.GetBone(0)->position.x, 10.0f * t, 1e-4f);
    EXPECT_NEAR(player.GetBone(1)->position.y, t, 1e-5f);
  }
  // Played backwards it starts at the end.
  player.PlayAnim(anim, -1.0f, QXANIM_PLAY_ONCE | QXANIM_RESTART, 0);
  // From the end at 3 the clock runs back to 2.5, hence x = 25. The restart flag is needed because
  // the same animation is already playing, and a plain replay would keep its clock.
  player.Update(0.5f);
  EXPECT_NEAR(player.GetBone(0)->position.x, 25.0f, 1e-4f);
}

TEST_F(AnimPlayer, KeyFramesOfEqualTimeGiveTheEarlierPose) {
  AnimRig rig;
  // Both the gap between the keys and the duration are zero. A blend factor worked out as elapsed
  // time over the gap would be 0 / 0, and wrapping by a zero duration is just as undefined; either
  // would spread NaN through the matrices.
  CQxAnim* anim = rig.Animation({{0, {{0, {1, 0, 0}}}}, {0, {{0, {5, 0, 0}}}}}, 0.0f);
  CQxAnimPlayer player;
  player.SetSkel(rig.skeleton);
  player.PlayAnim(anim, 1.0f, QXANIM_PLAY_LOOP, 0);
  player.Update(0.1f);
  EXPECT_EQ(player.GetBone(0)->position.x, 1.0f);
  EXPECT_FALSE(std::isnan(player.GetBone(0)->matrix.tx));
}

TEST_F(AnimPlayer, RotationsAreSlerpedAndRotationOnlyKeysTakeTheSkeletonsPositions) {
  AnimRig rig;
  CQxAnim* turn = rig.Turn(1, kPi / 2, 1.0f);
  // A rotation-only key frame pair for both bones: the root's position from the key frame, the
  // tip's from the skeleton.
  CQxAnim* rotations = rig.Animation({{0, {}}, {1, {}}}, 1.0f, "rotations");
  for (int i = 0; i < 2; ++i) {
    // Bits 0 and 1: the key frame holds a record for each of the two bones.
    const uint32_t mask = 3;
    CQxAnimKeyFrame* key = rotations->KeyFrame(i);
    ASSERT_TRUE(key->Init(static_cast<float>(i), &mask, 1, true));
    key->position = {2, 3, 4};
    const CQxQuat q = AnimRig::AboutZ(i * kPi * 2 / 3);
    // A rotation-only record is four floats, one quaternion, so record r starts at float r * 4.
    // The single position beside the records belongs to the root.
    for (int r = 0; r < 2; ++r) std::memcpy(key->records + r * 4, &q, sizeof q);
  }
  // The animation was built from empty key frames, so its own mask has to be brought in line with
  // the bones the key frames now hold.
  rotations->mask[0] = 3;

  CQxAnimPlayer player;
  player.SetSkel(rig.skeleton);
  player.PlayAnim(rotations, 1.0f, QXANIM_PLAY_ONCE, 0);
  player.Update(0.5f);
  expectNear(player.GetBone(0)->position, 2, 3, 4);
  expectNear(player.GetBone(1)->position, 1, 0, 0);
  // Halfway between 0 and two thirds of pi is pi / 3 for both bones, since each rotation is
  // relative to its parent.
  EXPECT_NEAR(angleAboutZ(player.GetBone(0)->rotation), kPi / 3, 1e-5f);
  EXPECT_NEAR(angleAboutZ(player.GetBone(1)->rotation), kPi / 3, 1e-5f);
  // The tip sits one unit along the root's x, which the root's turn takes a sixth of a turn round.
  expectNear(translation(player.GetBone(1)->matrix), 2.5f, 3 + std::sqrt(3.0f) / 2, 4);

  CQxAnimPlayer second;
  second.SetSkel(rig.skeleton);
  second.PlayAnim(rig.Walk(), 1.0f, QXANIM_PLAY_ONCE, 0);
  // The turn covers bone 1 only, so it plays over the walk instead of replacing it; a quarter of
  // the way through a quarter turn gives pi / 8.
  second.PlayAnim(turn, 1.0f, QXANIM_PLAY_ONCE, 0);
  second.Update(0.25f);
  EXPECT_NEAR(angleAboutZ(second.GetBone(1)->rotation), kPi / 8, 1e-5f);
}

TEST_F(AnimPlayer, ReplayingTheMainAnimationKeepsItsClockAndRestartsTheOffset) {
  AnimRig rig;
  CQxAnim* walk = rig.Walk(1.0f, 2.0f);
  // The offset animation turns the root a quarter about z over 2 s and lifts it 4 units.
  CQxAnim* offset = rig.Animation({{0, {{0, {0, 0, 0}, AnimRig::AboutZ(0)}}}, {2, {{0, {0, 0, 4}, AnimRig::AboutZ(kPi / 2)}}}},
                                  2.0f, "offset");
  // PlayAnim starts the linked animation in the kOffset slot, with a clock of its own. It drives
  // the player's root matrix and not the bones' pose.
  walk->linked = offset;
  CQxAnimPlayer player;
  player.SetSkel(rig.skeleton);
  player.PlayAnim(walk, 1.0f, QXANIM_PLAY_ONCE, 0);
  player.Update(1.0f);
  // Halfway through the offset's 2 s: half of the 4 units of lift, and half of the quarter turn.
  EXPECT_NEAR(player.GetRootMatrix().tz, 2.0f, 1e-5f);
  EXPECT_NEAR(player.GetRootMatrix().m[1], std::sin(kPi / 4), 1e-5f);
  const uint16_t nextKey = player.GetSlot(CQxAnimPlayer::kMain).nextKey[0];

  // A cross-fade was running: the replay ends it at full weight.
  player.GetSlot(CQxAnimPlayer::kMain).blendDuration = 0.5f;
  player.GetSlot(CQxAnimPlayer::kMain).blendWeight = 0.25f;
  // The half-second fade asked for here has no effect, because the animation is already the main
  // one. Only the speed is taken over; the clock and the key position stay.
  player.PlayAnim(walk, 2.0f, QXANIM_PLAY_ONCE, 0.5f);
  const CQxAnimPlayerSlot& main = player.GetSlot(CQxAnimPlayer::kMain);
  EXPECT_EQ(main.time, 1.0f);
  EXPECT_EQ(main.nextKey[0], nextKey);
  EXPECT_EQ(main.speed, 2.0f);
  EXPECT_EQ(main.blendDuration, 0.0f);
  EXPECT_EQ(main.blendWeight, 1.0f);
  EXPECT_EQ(player.GetSlot(CQxAnimPlayer::kPrevious).animation, nullptr);
  EXPECT_EQ(player.GetSlot(CQxAnimPlayer::kOffset).time, 0.0f);
  EXPECT_EQ(player.GetSlot(CQxAnimPlayer::kOffset).speed, 2.0f);
  // No Update came in between, so PlayAnim itself has to bring the root matrix back to the
  // offset's start.
  EXPECT_NEAR(player.GetRootMatrix().tz, 0.0f, 1e-6f);

  // With the restart flag the main animation starts again too.
  player.PlayAnim(walk, 1.0f, QXANIM_PLAY_ONCE | QXANIM_RESTART, 0);
  EXPECT_EQ(player.GetTime(), 0.0f);

  // An animation without an offset clears it.
  player.PlayAnim(rig.Walk(1.0f, 1.0f, "plain"), 1.0f, QXANIM_PLAY_ONCE, 0);
  EXPECT_EQ(player.GetSlot(CQxAnimPlayer::kOffset).animation, nullptr);
  EXPECT_EQ(std::memcmp(&player.GetRootMatrix(), &QxGeomMatIdentity, sizeof(CQxMat)), 0);
}

TEST_F(AnimPlayer, TheOffsetAnimationWrappingIsReportedForOneUpdate) {
  AnimRig rig;
  CQxAnim* walk = rig.Walk(1.0f, 1.0f);
  // Half as long as the walk, so after 0.75 s the offset has wrapped to 0.25 while the main
  // animation is still inside its first loop. The wrap is reported in the player's flags, apart
  // from the main slot's own.
  walk->linked = rig.Walk(1.0f, 0.5f, "offset");
  CQxAnimPlayer player;
  player.SetSkel(rig.skeleton);
  player.PlayAnim(walk, 1.0f, QXANIM_PLAY_LOOP, 0);
  player.Update(0.25f);
  EXPECT_EQ(player.GetPlayerFlags() & QXANIM_PLAYER_OFFSET_WRAPPED, 0u);
  player.Update(0.5f);
  EXPECT_NE(player.GetPlayerFlags() & QXANIM_PLAYER_OFFSET_WRAPPED, 0u);
  EXPECT_NEAR(player.GetRootMatrix().tx, 0.25f, 1e-5f);
  player.Update(0.1f);
  EXPECT_EQ(player.GetPlayerFlags() & QXANIM_PLAYER_OFFSET_WRAPPED, 0u);
}

TEST_F(AnimPlayer, ACrossFadeBlendsFromThePreviousAnimationAndThenEmptiesIt) {
  AnimRig rig;
  // Both key frames of each animation hold the same pose, so any change in y comes from the blend
  // weight and not from the clocks.
  CQxAnim* stand = rig.Animation({rig.Pose(0, {0, 0, 0}), rig.Pose(1, {0, 0, 0})}, 1.0f, "stand");
  CQxAnim* away = rig.Animation({rig.Pose(0, {0, 8, 0}), rig.Pose(1, {0, 8, 0})}, 1.0f, "away");
  CQxAnimPlayer player;
  player.SetSkel(rig.skeleton);
  player.PlayAnim(stand, 1.0f, QXANIM_PLAY_LOOP, 0);
  player.Update(0.25f);
  player.PlayAnim(away, 1.0f, QXANIM_PLAY_LOOP, 0.5f);
  EXPECT_EQ(player.GetSlot(CQxAnimPlayer::kPrevious).animation, stand);
  EXPECT_FLOAT_EQ(player.GetSlot(CQxAnimPlayer::kPrevious).time, 0.25f) << "the old animation keeps its clock";
  EXPECT_EQ(player.GetSlot(CQxAnimPlayer::kMain).blendWeight, 0.0f);
  // 0.25 s into a fade of 0.5 s gives weight 0.5, and halfway from y = 0 to y = 8 is 4.
  player.Update(0.25f);
  EXPECT_FLOAT_EQ(player.GetSlot(CQxAnimPlayer::kMain).blendWeight, 0.5f);
  EXPECT_NEAR(player.GetBone(0)->position.y, 4.0f, 1e-5f);
  EXPECT_EQ(player.GetSlot(CQxAnimPlayer::kPrevious).animation, stand);
  player.Update(0.25f);
  EXPECT_EQ(player.GetSlot(CQxAnimPlayer::kMain).blendWeight, 1.0f);
  EXPECT_NE(player.GetFlags() & QXANIM_FLAG_WEIGHT_REACHED, 0u);
  EXPECT_NEAR(player.GetBone(0)->position.y, 8.0f, 1e-5f);
  EXPECT_EQ(player.GetSlot(CQxAnimPlayer::kPrevious).animation, nullptr);
  EXPECT_EQ(player.GetSlot(CQxAnimPlayer::kMain).blendDuration, 0.0f);

  // Blending reads the previous slot's own keys: a second fade while the first runs keeps both
  // players' keys apart.
  CQxAnimPlayer other;
  other.SetSkel(rig.skeleton);
  other.PlayAnim(away, 1.0f, QXANIM_PLAY_LOOP, 0);
  other.PlayAnim(stand, 1.0f, QXANIM_PLAY_LOOP, 1.0f);
  // A quarter of the way from 8 down to 0 is 6; the first player has finished its fade and must
  // stay at 8.
  other.Update(0.25f);
  player.Update(0.25f);
  EXPECT_NEAR(other.GetBone(0)->position.y, 6.0f, 1e-5f);
  EXPECT_NEAR(player.GetBone(0)->position.y, 8.0f, 1e-5f);
}

// An animation that covers only some bones goes to an overlay and leaves the main slot alone:
// first a free overlay, otherwise overlay 1 is replaced. One that is already playing keeps its
// slot.
TEST_F(AnimPlayer, PartialAnimationsPlayInTheOverlays) {
  AnimRig rig(3);
  CQxAnim* walk = rig.Walk();
  CQxAnim* a = rig.Turn(1, kPi / 2, 1.0f, "a");
  CQxAnim* b = rig.Turn(2, kPi / 2, 1.0f, "b");
  CQxAnim* c = rig.Turn(2, -kPi / 2, 1.0f, "c");
  CQxAnimPlayer player;
  player.SetSkel(rig.skeleton);
  player.PlayAnim(walk, 1.0f, QXANIM_PLAY_LOOP, 0);
  player.PlayAnim(a, 1.0f, QXANIM_PLAY_LOOP, 0);
  EXPECT_EQ(player.GetSlot(CQxAnimPlayer::kOverlay1).animation, a);
  player.PlayAnim(b, 1.0f, QXANIM_PLAY_LOOP, 0);
  EXPECT_EQ(player.GetSlot(CQxAnimPlayer::kOverlay2).animation, b) << "overlay 1 is busy";
  player.PlayAnim(b, 1.0f, QXANIM_PLAY_LOOP, 0);
  EXPECT_EQ(player.GetSlot(CQxAnimPlayer::kOverlay1).animation, a) << "b plays on in overlay 2";
  player.PlayAnim(c, 1.0f, QXANIM_PLAY_LOOP, 0);
  EXPECT_EQ(player.GetSlot(CQxAnimPlayer::kOverlay1).animation, c) << "both busy: overlay 1 is replaced";
  EXPECT_EQ(player.GetSlot(CQxAnimPlayer::kOverlay2).animation, b);

  player.Update(0.5f);
  expectNear(player.GetBone(0)->position, 0.5f, 0, 0);
  // Overlay 2 comes last, so its turn of bone 2 holds over overlay 1's.
  EXPECT_NEAR(angleAboutZ(player.GetBone(2)->rotation), kPi / 4, 1e-5f);
  EXPECT_NEAR(angleAboutZ(player.GetBone(1)->rotation), 0, 1e-6f) << "no overlay moves bone 1 any more";

  // An overlay faded in takes its weight from the animation time.
  CQxAnimPlayer fading;
  fading.SetSkel(rig.skeleton);
  fading.PlayAnim(walk, 1.0f, QXANIM_PLAY_LOOP, 0);
  fading.PlayAnim(a, 1.0f, QXANIM_PLAY_LOOP, 1.0f);
  // The turn itself stands at pi / 4 and the weight at 0.5, so half of that angle shows.
  fading.Update(0.5f);
  EXPECT_NEAR(angleAboutZ(fading.GetBone(1)->rotation), 0.5f * kPi / 4, 1e-5f);
  fading.Update(0.5f);
  EXPECT_EQ(fading.GetSlot(CQxAnimPlayer::kOverlay1).blendDuration, 0.0f) << "full weight ends the fade";
  // A fade-out empties the overlay when it reaches 0.
  fading.GetSlot(CQxAnimPlayer::kOverlay1).blendDuration = -0.25f;
  // A negative duration means fading out: 0.25 s over 0.25 s takes the weight from 1 to 0 in this
  // one step.
  fading.Update(0.25f);
  EXPECT_EQ(fading.GetSlot(CQxAnimPlayer::kOverlay1).animation, nullptr);
}

TEST_F(AnimPlayer, StartingAtTheOvershootCarriesTheRemainderIntoTheNextAnimation) {
  AnimRig rig;
  CQxAnim* first = rig.Walk(1.0f, 1.0f, "first");
  CQxAnim* second = rig.Walk(1.0f, 1.0f, "second");
  CQxAnimPlayer player;
  player.SetSkel(rig.skeleton);
  // Set on the player before playing, the flag is passed on to the slots, as the last check shows.
  // The first animation ends 0.25 s late, and the second starts at 0.25, so a chain of animations
  // loses no time.
  player.SetPlayerFlags(QXANIM_PLAYER_FROM_OVERSHOOT);
  player.PlayAnim(first, 1.0f, QXANIM_PLAY_ONCE, 0);
  player.Update(1.25f);
  player.PlayAnim(second, 1.0f, QXANIM_PLAY_ONCE, 0);
  EXPECT_FLOAT_EQ(player.GetTime(), 0.25f);
  EXPECT_EQ(player.GetFlags() & QXANIM_FROM_OVERSHOOT, QXANIM_FROM_OVERSHOOT);
}

TEST_F(AnimPlayer, ResetAndStopHoldEverySlot) {
  AnimRig rig;
  CQxAnim* walk = rig.Walk();
  CQxAnimPlayer player;
  player.SetSkel(rig.skeleton);
  player.PlayAnim(walk, 1.0f, QXANIM_PLAY_ONCE, 0);
  player.Update(0.5f);
  player.SetAllStopped();
  player.Update(0.25f);
  // The step taken while stopped is dropped, not saved up: the clock goes on from 0.5 once the
  // flag is cleared.
  EXPECT_FLOAT_EQ(player.GetTime(), 0.5f);
  player.ClearAllStopped();
  player.Update(0.75f);
  EXPECT_NE(player.GetFlags() & QXANIM_FLAG_ENDED, 0u);

  player.PlayAnim(rig.Walk(1, 1, "w2"), 1.0f, QXANIM_PLAY_LOOP, 0.5f);
  // Called in the middle of a fade, to show that the previous animation is dropped with it. Reset
  // also leaves the slots stopped, so the update further down must not move the clock.
  player.Reset();
  EXPECT_EQ(player.GetTime(), 0.0f);
  EXPECT_EQ(player.GetFlags() & QXANIM_FLAG_ENDED, 0u);
  EXPECT_NE(player.GetFlags() & QXANIM_FLAG_STOPPED, 0u);
  EXPECT_EQ(player.GetSlot(CQxAnimPlayer::kPrevious).animation, nullptr);
  EXPECT_EQ(player.GetSlot(CQxAnimPlayer::kOverlay1).blendWeight, 1.0f);
  player.Update(0.5f);
  EXPECT_EQ(player.GetTime(), 0.0f);
  EXPECT_EQ(player.GetFlags() & (QXANIM_FLAG_ENDED | QXANIM_FLAG_WRAPPED), 0u);
}

// A creature that waits for its animation to end must not wait for ever when there is none.
TEST_F(AnimPlayer, WithoutAnAnimationPlayedOnceHasEndedAndNothingMoves) {
  CQxAnimPlayer player;
  player.Update(0.1f);
  EXPECT_EQ(player.GetFlags() & QXANIM_FLAG_ENDED, 0u) << "nothing was played";
  EXPECT_EQ(player.GetBoneCount(), 0);
  EXPECT_EQ(player.GetBone(0), nullptr);
  // The ended flag is set by PlayAnim itself, before any update. A looping request has no end to
  // wait for and clears it again.
  player.PlayAnim(nullptr, 1.0f, QXANIM_PLAY_ONCE, 0);
  EXPECT_NE(player.GetFlags() & QXANIM_FLAG_ENDED, 0u);
  player.PlayAnim(nullptr, 1.0f, QXANIM_PLAY_LOOP, 0);
  player.Update(0.1f);
  EXPECT_EQ(player.GetFlags() & (QXANIM_FLAG_ENDED | QXANIM_FLAG_WRAPPED), 0u);

  // An animation played on a player without a skeleton keeps its clock.
  AnimRig rig;
  player.PlayAnim(rig.Walk(1.0f, 0.5f), 1.0f, QXANIM_PLAY_ONCE, 0);
  player.Update(1.0f);
  EXPECT_NE(player.GetFlags() & QXANIM_FLAG_ENDED, 0u);
  EXPECT_EQ(player.GetBoneCount(), 0);
}

TEST_F(AnimPlayer, AnAnimationOfTheSingleBoneSkeletonBringsItsSkeleton) {
  CQxAnimSkel* single = QxAnimSingleBoneSkel();
  ASSERT_NE(single, nullptr);
  auto* anim = new CQxAnim();
  anim->skeleton = single;
  // The mask array is filled by hand: room first, then the length, then the word whose bit 0
  // stands for the one bone.
  anim->mask.SetCapacity(2);
  anim->mask.m_length = 1;
  anim->mask[0] = 1;
  anim->duration = 1;
  const uint32_t mask = 1;
  for (int i = 0; i < 2; ++i) {
    auto* key = new CQxAnimKeyFrame();
    ASSERT_TRUE(key->Init(static_cast<float>(i), &mask, 1, false));
    key->records[1] = 3.0f * i;  // y
    anim->keyFrames.Append(key);
  }
  {
    // The player lives in a block of its own so that it is gone before the animation it points to
    // is deleted.
    CQxAnimPlayer player;
    player.PlayAnim(anim, 1.0f, QXANIM_PLAY_ONCE, 0);
    // SetSkel was never called: playing the animation gave the player its own copy of the
    // single-bone skeleton.
    ASSERT_EQ(player.GetBoneCount(), 1);
    EXPECT_NE(player.GetSkel(), single);
    EXPECT_EQ(player.GetSkel()->m_nameHash, QX_ANIM_SINGLE_BONE_HASH);
    player.Update(0.5f);
    EXPECT_NEAR(player.GetBone(0)->matrix.ty, 1.5f, 1e-5f);
  }
  delete anim;
}

TEST_F(AnimPlayer, ASkeletonCopyHasTheSameShape) {
  AnimRig rig(4);
  rig.skeleton->Bone(2)->rotation = AnimRig::AboutZ(kPi / 2);
  rig.skeleton->ComputeMatrices();
  CQxAnimSkel* copy = rig.skeleton->Copy();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->m_nameHash, rig.skeleton->m_nameHash);
  ASSERT_EQ(copy->BoneCount(), 4);
  for (int i = 0; i < 4; ++i) {
    const CQxAnimBone* a = rig.skeleton->Bone(i);
    const CQxAnimBone* b = copy->Bone(i);
    EXPECT_EQ(b->m_nameHash, a->m_nameHash);
    EXPECT_EQ(b->index, a->index);
    EXPECT_EQ(std::memcmp(&b->matrix, &a->matrix, sizeof(CQxMat)), 0);
    // Parents are compared by index, with -1 for none, since the pointers of the two skeletons
    // must differ.
    EXPECT_EQ(b->parent ? b->parent->index : -1, a->parent ? a->parent->index : -1);
    EXPECT_EQ(b->children.Length(), a->children.Length());
  }
  EXPECT_EQ(copy->Bone(1)->parent, copy->Bone(0)) << "linked to the copy's own bones";
  copy->Bone(0)->position = {5, 0, 0};
  copy->ComputeMatrices();
  // Bone 3 hangs one unit along bone 2's turned x: at (2, 1) from the root.
  expectNear(translation(copy->Bone(3)->matrix), 7, 1, 0);
  // Moving the copy's root by 5 must not show here; a bone shared between the two would give 7.
  expectNear(translation(rig.skeleton->Bone(3)->matrix), 2, 1, 0);
  // Copy hands ownership to the caller.
  delete copy;
}

TEST_F(AnimPlayer, APlayerIsStoredAsItsSkeletonAndMainAnimation) {
  AnimRig rig;
  CQxAnim* walk = rig.Walk();
  CQxAnimPlayer player;
  player.SetSkel(rig.skeleton);
  player.PlayAnim(walk, 2.0f, QXANIM_PLAY_LOOP, 0);
  std::vector<uint8_t> bytes(256);
  QxSerialMemoryOpen(bytes.data(), static_cast<uint32_t>(bytes.size()), 0);
  player.Serialise();
  // The position has to be read before the close, as the handle is no longer usable afterwards.
  const long size = zyrFileTell(QxSerial.handle);
  QxSerialClose();
  // Five words in all. The four checked below are the skeleton's name hash, the animation's name
  // hash, the main slot's flags and its speed.
  ASSERT_EQ(size, 4 + 16);
  uint32_t words[5];
  std::memcpy(words, bytes.data(), sizeof words);
  EXPECT_EQ(words[1], rig.skeleton->m_nameHash);
  EXPECT_EQ(words[2], walk->m_nameHash);
  EXPECT_EQ(words[3] & QXANIM_FLAG_LOOPING, QXANIM_FLAG_LOOPING);
  float speed;
  std::memcpy(&speed, &words[4], 4);
  EXPECT_EQ(speed, 2.0f);
}

}  // namespace
