// The demo's follower skeleton and animations, loaded as the game loads them: through the resource
// tables from the group the data builder made. Every animation the slot table names is there, the
// walk loops and carries a body forward at its speed, the run faster, and single plays end. The
// home world's wolf, the same way: its model, skin and skeleton come from the wolf's own group
// through rows of their own (not the abodes' flag), and its player plays the walk while it
// patrols, the run while it runs and the rest while it rests, its legs moving on the spot while
// the wolf carries itself; a dying wolf holds its pose.
#include <gtest/gtest.h>

#include <cmath>

#include "anim/anim.h"
#include "anim/anim_player.h"
#include "frame/game_log.h"
#include "frame/resource_tables.h"
#include "frame/world.h"
#include "frame/svc_graphics.h"
#include "graphics/model.h"
#include "level/level_start.h"
#include "population/follower.h"
#include "population/follower_anims.h"
#include "population/nav_map.h"
#include "population/spatial_partition.h"
#include "population/wolf.h"
#include "resources/resmanager.h"
#include "settlements/drawn_rows.h"
#include "support/demo_data.h"
#include "support/test_world.h"
#include "terrain/level_start.h"
#include "util/hash.h"
#include "util/util.h"

namespace {

constexpr float kDt = 1.0f / 30.0f;
constexpr float kWalkUnitsPerSecond = 1.2f;  // the demo's walk at its slot's speed

class DemoFollowerAnims : public testsupport::GameTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(LogOpen(static_cast<uint64_t>(world().utcMs() / 1000)));
    // What the game's start makes before the boot steps run.
    QxUtilInit();
    QxResManagerInit();
    QxAnimInit();
    // The groups hold models, materials and pictures too.
    QxGraphicsInit();
    testsupport::CopyDemoData(world().folder().path());
    ASSERT_TRUE(world().bootWorld());
    world().fakes().onCall("PrintImage", [] { LoadLevelStartDataFrom("stream/Homeworld/"); });
    StartLevel(0);
  }
  void TearDown() override {
    for (Follower* b : bodies_) b->Release();
    FreeResourceGroups();
    QxGraphicsTerminate();
    QxAnimTerminate();
    QxResManagerTerminate();
    QxUtilStop();
    LogClose();
  }

  // A body on the demo's start, facing +y, its agent at its row's speed.
  Follower& body() {
    FollowerAgent* a = G->followers.Allocate();
    EXPECT_NE(a, nullptr);
    a->life = 100.0f;
    a->speedMultiplier = 1.0f;
    a->body.agent = a;
    const int32_t cell = G->playerStarts[0].cells[0];
    a->body.Init(static_cast<float>(cell & 0x3FF), static_cast<float>(cell >> 10), 0.0f, NAV_KIND_FOLLOWER, 0.0f,
                 PARTITION_FOLLOWER, 0, 0, 0);
    bodies_.push_back(&a->body);
    return a->body;
  }
  // Plays the slot and runs the player and root motion for the given frames; the distance walked.
  static float walk(Follower& b, int32_t slot, int frames) {
    const float x = b.position[0], y = b.position[1];
    EXPECT_TRUE(b.PlayAnim(slot, ROOT_MOTION_WALK, true, true, false)) << slot;
    b.moveTarget[0] = x, b.moveTarget[1] = y + 500;  // far away: no snapping
    b.RecomputeToMoveTarget();
    for (int i = 0; i < frames; ++i) {
      b.animPlayer->Update(kDt);
      b.UpdateRootMotion(100.0f, true);
    }
    return std::hypot(b.position[0] - x, b.position[1] - y);
  }

  std::vector<Follower*> bodies_;
};

TEST_F(DemoFollowerAnims, TheSkeletonHasItsRootMoverAndNeckAndEverySlotEntryResolves) {
  CQxAnimSkel* skeleton = GetFollowerSkeleton();
  ASSERT_NE(skeleton, nullptr) << "the follower group's skeleton";
  ASSERT_GE(skeleton->BoneCount(), 3);
  EXPECT_EQ(skeleton->Bone(0)->parent, nullptr);
  EXPECT_EQ(skeleton->Bone(1)->parent, skeleton->Bone(0)) << "the mover hangs from the root";
  EXPECT_GE(FindFollowerBone("bjNeck2"), 2);
  for (int32_t slot = 0; slot < FOLLOWER_ANIM_SLOTS; ++slot)
    for (int32_t column = 0; column < FOLLOWER_ANIM_USED_COLUMNS; ++column) {
      const uint16_t entry = FollowerAnimEntry(slot, column);
      if (entry == FOLLOWER_ANIM_NONE) continue;
      const CQxAnim* anim = GetFollowerAnimByNumber(entry);
      ASSERT_NE(anim, nullptr) << "slot " << slot << " column " << column << " names " << entry;
      EXPECT_EQ(anim->skeleton, skeleton) << entry;
      EXPECT_GT(anim->duration, 0.0f) << entry;
    }
  // The rest of the list is there too, each number its own animation.
  for (int32_t n = 0; n < FOLLOWER_ANIM_COUNT; ++n) EXPECT_NE(GetFollowerAnimByNumber(n), nullptr) << n;
  EXPECT_NE(GetFollowerAnimByNumber(84), GetFollowerAnimByNumber(52));
}

TEST_F(DemoFollowerAnims, TheWalkLoopsAtItsSpeedTheRunIsFasterAndDeathEnds) {
  Follower& walker = body();
  ASSERT_NE(walker.moverBone, nullptr);
  // Three seconds: the one-second walk wraps twice and keeps going. The body's root motion takes a
  // new reference on its first frame and at each wrap, so up to a frame's step is not walked there.
  const float walked = walk(walker, 34, 90);
  const float step = kDt * kWalkUnitsPerSecond;
  EXPECT_NEAR(walked, 3.0f * kWalkUnitsPerSecond * GetFollowerAnimSpeed(34, walker.speedBlend) - 2 * step, 2.5f * step);
  EXPECT_EQ(walker.animPlayer->GetFlags() & QXANIM_FLAG_ENDED, 0u) << "a looping walk never ends";
  EXPECT_NE(walker.animPlayer->GetFlags() & QXANIM_FLAG_WRAPPED_ONCE, 0u);

  Follower& runner = body();
  EXPECT_GT(walk(runner, 53, 90), walked * 1.5f);

  Follower& dying = body();
  ASSERT_TRUE(dying.PlayAnim(57, ROOT_MOTION_CHECKED_VISUAL, false, true, true));
  const float seconds = dying.currentAnim->duration;
  int frames = 0;
  for (; frames < 300 && !(dying.animPlayer->GetFlags() & QXANIM_FLAG_ENDED); ++frames) dying.animPlayer->Update(kDt);
  EXPECT_NE(dying.animPlayer->GetFlags() & QXANIM_FLAG_ENDED, 0u) << "death plays once and ends";
  EXPECT_NEAR(frames * kDt, seconds, 2 * kDt);
}

// The home world's wolf on the same data.
class DemoWolf : public DemoFollowerAnims {
 protected:
  static const CQxAnim* playing(const Wolf& w) { return w.animPlayer->GetSlot(CQxAnimPlayer::kMain).animation; }
  // Where the wolf's left hind leg ends up, in its model's space, after the frames.
  static CQxMat hindLegAfter(Wolf& w, int frames) {
    for (int i = 0; i < frames; ++i) EXPECT_FALSE(w.Update(kDt));
    CQxAnimSkel* skeleton = w.animPlayer->GetSkel();
    for (int b = 0; b < skeleton->BoneCount(); ++b)
      if (skeleton->Bone(b)->m_nameHash == QxStringHash("bjLegL")) return skeleton->Bone(b)->matrix;
    ADD_FAILURE() << "no hind leg";
    return CQxMat{};
  }
  static float moved(const CQxMat& a, const CQxMat& b) {
    float most = 0;
    for (int i = 0; i < 9; ++i) most = std::max(most, std::fabs(a.m[i] - b.m[i]));
    return most;
  }
};

TEST_F(DemoWolf, IsDrawnFromRowsOfItsOwnAndPlaysTheAnimationOfItsState) {
  Wolf* w = G->wolves.First();
  ASSERT_NE(w, nullptr) << "the home world places a wolf";
  CQxResource* model = GetModel(WOLF_MODEL_ENUM, nullptr);
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(model->m_nameHash, QxStringHash("wolf"));
  EXPECT_NE(model, GetModel(FLAG_MODEL_ROW, nullptr)) << "not the flag's cloth";
  auto* skin = dynamic_cast<CQxAnimSkin*>(GetResource(RESOURCE_SKIN, WOLF_SKIN_ENUM, nullptr));
  ASSERT_NE(skin, nullptr);
  EXPECT_EQ(skin->model, model);
  auto* skeleton = dynamic_cast<CQxAnimSkel*>(GetResource(RESOURCE_SKELETON, WOLF_SKELETON_ENUM, nullptr));
  ASSERT_NE(skeleton, nullptr);
  EXPECT_EQ(skin->bindSkeleton, skeleton);
  ASSERT_NE(w->animPlayer->GetSkel(), nullptr);
  EXPECT_EQ(w->animPlayer->GetSkel()->BoneCount(), skeleton->BoneCount()) << "a copy of the wolf's skeleton";

  const CQxAnim* walk = gWolfResourceSource->animation(WOLF_ANIM_WALK);
  const CQxAnim* run = gWolfResourceSource->animation(WOLF_ANIM_RUN);
  const CQxAnim* rest = gWolfResourceSource->animation(WOLF_ANIM_REST);
  ASSERT_TRUE(walk && run && rest);
  EXPECT_TRUE(walk != run && run != rest && walk != rest);
  EXPECT_EQ(walk->skeleton, skeleton);

  // Patrolling it walks: its legs swing while it goes at its walking speed, no faster.
  ASSERT_EQ(w->state, WOLF_PATROL);
  EXPECT_EQ(playing(*w), walk);
  const float x = w->position[0], y = w->position[1];
  const CQxMat before = hindLegAfter(*w, 1);
  const CQxMat later = hindLegAfter(*w, 7);
  EXPECT_GT(moved(before, later), 0.05f) << "the legs swing";
  EXPECT_LE(std::hypot(w->position[0] - x, w->position[1] - y), WolfWalkSpeed * 8 * kDt + 1e-3f);

  w->state = WOLF_RUN;
  w->timer = 1.0f;
  hindLegAfter(*w, 1);
  EXPECT_EQ(playing(*w), run);
  w->state = WOLF_REST;
  w->timer = 5.0f;
  hindLegAfter(*w, 1);
  EXPECT_EQ(playing(*w), rest);

  // Dying, it holds the pose it had while it shrinks away.
  w->state = WOLF_PATROL;
  hindLegAfter(*w, 3);
  w->Kill();
  const CQxMat dying = hindLegAfter(*w, 1);
  EXPECT_EQ(moved(dying, hindLegAfter(*w, 5)), 0.0f);
}

}  // namespace
