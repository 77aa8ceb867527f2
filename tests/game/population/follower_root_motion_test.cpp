// Root motion, headless: bodies on a two-bone skeleton built in code, whose walk moves the mover
// bone 1.0 unit a second, move by their animation with no display.
#include <gtest/gtest.h>

#include <cmath>

#include "anim/anim_player.h"
#include "follower_fixture.h"
#include "support/anim_rig.h"

namespace {

using testsupport::BodyTest;

constexpr float kDt = 1.0f / 30.0f;
constexpr float kModelUnitsPerMapUnit = 1.0f / 0.003f;

class RootMotion : public BodyTest {
 protected:
  RootMotion() {
    // Bone 0 stays put (it is what makes an animation the player's main one); bone 1, the mover,
    // walks along its z at one map unit a second, over two seconds.
    walk_ = rig_.Animation({{0, {{0, {0, 0, 0}}, {1, {0, 0, 0}}}},
                            {2, {{0, {0, 0, 0}}, {1, {0, 0, 2 * kModelUnitsPerMapUnit}}}}},
                           2.0f, "walk");
    once_ = rig_.Animation({{0, {{0, {0, 0, 0}}, {1, {0, 0, 0}}}}, {0.5f, {{0, {0, 0, 0}}, {1, {0, 0, 0}}}}},
                           0.5f, "once");
    for (int i = 0; i < FOLLOWER_ANIM_COUNT; ++i) anims_[i] = nullptr;
    anims_[84] = walk_;  // the plain walk
    anims_[52] = walk_;  // the run
    anims_[59] = once_;  // idle
    SetFollowerAnimResources(rig_.skeleton, anims_, FOLLOWER_ANIM_COUNT);
  }

  // One frame of a body as the follower update runs it: turn, reaction, walk, player, root motion.
  static void frame(Follower& b, float life = 100.0f) {
    b.TurnTowardsTarget(kDt, FOLLOWER_ROTATE_SPEED);
    b.UpdateReaction(kDt, life);
    b.animPlayer->Update(kDt);
    b.UpdateRootMotion(life, true);
    b.partition.Move(b.position[0], b.position[1]);
  }

  AnimRig rig_{2, "follower"};
  CQxAnim* walk_ = nullptr;
  CQxAnim* once_ = nullptr;
  CQxAnim* anims_[FOLLOWER_ANIM_COUNT] = {};
};

TEST_F(RootMotion, AWalkCarriesTheBodyOneUnitInThirtyFramesAlongItsHeading) {
  for (float heading : {0.0f, 1.0f, -2.5f}) {
    Follower& b = agentAt(100, 100, 100.0f, heading).body;
    ASSERT_NE(b.moverBone, nullptr) << "the body has its own skeleton";
    ASSERT_TRUE(b.PlayAnim(34, ROOT_MOTION_WALK, true, true, false));
    b.moveTarget[0] = 200, b.moveTarget[1] = 200;  // far away: no snapping
    b.RecomputeToMoveTarget();
    for (int i = 0; i < 30; ++i) frame(b);
    const float dx = b.position[0] - 100, dy = b.position[1] - 100;
    // The first frame takes the bone's reference, so one frame's step is not walked.
    EXPECT_NEAR(std::hypot(dx, dy), 1.0f, 1.5f * kDt) << heading;
    EXPECT_NEAR(dx, std::sin(heading) * std::hypot(dx, dy), 1e-3f) << heading;
    EXPECT_NEAR(dy, std::cos(heading) * std::hypot(dx, dy), 1e-3f) << heading;
    EXPECT_FLOAT_EQ(b.transform.tx, b.position[0]);
    EXPECT_FLOAT_EQ(b.moverBone->position.z, 0.0f) << "the forward motion is taken off the bone";
  }
}

TEST_F(RootMotion, TheWalkGoesOnAcrossTheLoopsWrap) {
  Follower& b = agentAt(100, 100).body;
  ASSERT_TRUE(b.PlayAnim(34, ROOT_MOTION_WALK, true, true, false));
  b.moveTarget[1] = 500;
  b.RecomputeToMoveTarget();
  for (int i = 0; i < 150; ++i) frame(b);  // five seconds: two wraps of the two-second walk
  EXPECT_NEAR(b.position[1] - 100, 5.0f, 4 * kDt);
}

TEST_F(RootMotion, ABodyWithoutAMoveTargetWalksOnRatherThanJumpingToTheOrigin) {
  Follower& b = agentAt(100, 100).body;  // as a group member: no move target, a walk vector
  ASSERT_TRUE(b.PlayAnim(34, ROOT_MOTION_WALK, true, true, false));
  for (int i = 0; i < 30; ++i) frame(b);
  EXPECT_NEAR(b.position[1] - 100, 1.0f, 1.5f * kDt);
  EXPECT_FLOAT_EQ(b.position[0], 100);
}

}  // namespace
