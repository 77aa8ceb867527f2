// The meteor: launch geometry along the view axis, the impact on a hill in front of a hidden
// valley, the crater and scorch by speed, fire within 10 units and abodes burnt down within 2, the
// camera shake, the splash on water that only throws followers, the blast that throws each
// follower once, the end of a meteor, the pool of 16, a ray that meets no land, and received
// launches held to what a swipe can throw.
#include "settlements/meteor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "frame/world.h"
#include "god_powers_fixture.h"
#include "input/camera.h"
#include "input/camera_internal.h"
#include "population/follower.h"
#include "settlements/abode.h"
#include "settlements/fire.h"
#include "settlements/tree_rock.h"
#include "terrain/data_chunk.h"
#include "terrain/voxel_map.h"

#include "abode_fixture.h"

namespace {

constexpr float kX = 512.0f, kY = 512.0f;
constexpr float kFastest = 108.0f, kSlowest = 36.0f;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

class Meteors_ : public testsupport::GodPowerTest {
 protected:
  void SetUp() override {
    GodPowerTest::SetUp();
    look(0.0f, 0.0f);
  }
  // The camera over the map's middle, looking along (ax, ay) in the map plane; (0, 0) straight down.
  static void look(float ax, float ay) {
    G->cameraFocusX = G->cameraFocusY = kX;
    G->cameraPosition[0] = kX - 30.0f * ax;
    G->cameraPosition[1] = kY - 30.0f * ay;
    G->cameraPosition[2] = 40.0f;
  }
  static Meteor* launch(float x, float y, float tilt, float speed) {
    Meteor* m = Meteors.Allocate();
    if (!m) return nullptr;
    const float target[4] = {x, y, ground(x, y), 0};
    return m->Launch(target, tilt, speed) ? m : nullptr;
  }
  // Frames until the meteor has struck or splashed; false when it never did.
  static bool flyUntilDown(Meteor* m, float dt = kDt) {
    for (int i = 0; i < 2000 && m->state == METEOR_FLYING; ++i) m->Update(dt);
    return m->state != METEOR_FLYING;
  }
  static FollowerAgent* follower(float x, float y) {
    FollowerAgent* a = G->followers.Allocate();
    a->Init(x, y, ground(x, y), 0.0f, 0, nullptr, 0);
    a->life = 100;
    a->body.action = ACTION_IDLE;
    return a;
  }
  // The vertical amplitude of the camera's shake.
  static float shake() { return gCamera.amplitude[1]; }
};

TEST_F(Meteors_, ALaunchFallsAlongTheViewAxisFromFortyUnitsOutAndRecordsADisaster) {
  look(0.0f, 2.0f);
  Meteor* m = launch(kX, kY, 30.0f, kFastest);
  ASSERT_NE(m, nullptr);
  EXPECT_NEAR(m->direction[0], 0.0f, 1e-6f);
  EXPECT_NEAR(m->direction[1], 0.5f, 1e-5f) << "sin 30";
  EXPECT_NEAR(m->direction[2], -0.8660254f, 1e-5f);
  EXPECT_NEAR(m->impact[2], kDryZ - 1.2f, 0.05f) << "the fastest meteor aims 1.2 under the land";
  EXPECT_NEAR(m->position[1], m->impact[1] - 20.0f, 1e-3f);
  EXPECT_NEAR(m->position[2], m->impact[2] + 40.0f * 0.8660254f, 1e-3f);
  EXPECT_FLOAT_EQ(m->tail[1], m->position[1]);
  EXPECT_FLOAT_EQ(m->velocity[1], 0.5f * kFastest);
  EXPECT_NEAR(m->spinAxis[0], -1.0f, 1e-6f);
  EXPECT_EQ(m->state, METEOR_FLYING);
  EXPECT_EQ(G->disasters.activeCount, 1);
  EXPECT_EQ(posted(SOUND_METEOR_LAUNCH), 1);

  // A camera turned to look down -x leans the fall that way.
  look(-1.0f, 0.0f);
  Meteor* turned = launch(kX - 20, kY, 30.0f, kFastest);
  ASSERT_NE(turned, nullptr);
  EXPECT_NEAR(turned->direction[0], -0.5f, 1e-5f);
  EXPECT_NEAR(turned->direction[1], 0.0f, 1e-6f);

  // No tilt falls straight down: a horizontal spin axis all the same.
  Meteor* down = launch(kX + 20, kY, 0.0f, kFastest);
  ASSERT_NE(down, nullptr);
  EXPECT_FLOAT_EQ(down->direction[2], -1.0f);
  EXPECT_FALSE(std::isnan(down->spinAxis[0]));
}

TEST_F(Meteors_, TheCraterAndScorchGrowWithTheSpeed) {
  struct Case {
    float speed;
    int deepest;        // the lowest column of the crater at most
    bool reachesThree;  // a column three units out is cut
    bool scorchedBeside;  // the scorch reaches the next column (0 at its centre)
  };
  // 1/3 of the radius 3.5 and the depth 4 at the slowest swipe; the single pit it leaves at the
  // centre is levelled with its sides.
  const Case cases[] = {{kSlowest, 24, false, false}, {kFastest, 21, true, true}};
  float x = 450.0f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.speed);
    Meteor* m = launch(x, kY, 0.0f, c.speed);
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(flyUntilDown(m));
    EXPECT_EQ(m->state != METEOR_FLYING, true);
    int lowest = 99;
    for (int dy = -4; dy <= 4; ++dy)
      for (int dx = -4; dx <= 4; ++dx) lowest = std::min(lowest, living().level(int(x) + dx, int(kY) + dy));
    EXPECT_LE(lowest, c.deepest);
    EXPECT_GE(lowest, c.deepest - 2) << "never deeper than its depth";
    EXPECT_EQ(living().level(int(x) + 3, int(kY)) < 25, c.reachesThree);
    EXPECT_EQ(DataChunkGet(2, int(x) + 1, int(kY)) > 0.0f, c.scorchedBeside);
    x += 40.0f;
  }
  EXPECT_GT(shake(), 0.0f);
}

TEST_F(Meteors_, AnAbodeWithinTwoUnitsAtTheSameHeightBurnsDownAndOneFartherOnlyCatchesFire) {
  testsupport::AbodeWorld abodes(world());
  Abode* close = abodes.found(kX + 1.9f, kY, 1);
  Abode* far = abodes.found(kX - 2.1f, kY, 1);
  ASSERT_NE(close, nullptr);
  ASSERT_NE(far, nullptr);
  testsupport::AbodeWorld::complete(close);
  testsupport::AbodeWorld::complete(far);
  TreeRock* tree = CreateTreeRock(0, kX, kY + 8.0f, kDryZ, 0.0f, 4);
  TreeRock* beyond = CreateTreeRock(0, kX, kY + 11.0f, kDryZ, 0.0f, 4);
  UpdateSpatialPartition();
  Meteor* m = launch(kX, kY, 0.0f, kSlowest);
  ASSERT_TRUE(flyUntilDown(m));
  EXPECT_EQ(close->building.m_state, ABODE_BURNING);
  EXPECT_NE(far->building.m_state, ABODE_BURNING);
  EXPECT_NE(far->m_burnNode, nullptr) << "caught fire";
  EXPECT_NE(tree->burnNode, nullptr) << "within 10";
  EXPECT_EQ(beyond->burnNode, nullptr);
  EXPECT_EQ(posted(SOUND_METEOR_IMPACT), 1);
}

TEST_F(Meteors_, OnWaterItSplashesWithoutCraterFireOrShakeButItsBlastStillThrowsFollowers) {
  // The lake's bed lies under the water line: the meteor meets the water first.
  world().fakes().answerWith("GetLandHeight", [this](const std::vector<double>& a) {
    return double(living().landLevel(a[0], a[1])) * 0.3;
  });
  constexpr float lx = 300, ly = 300;
  TreeRock* tree = CreateTreeRock(0, lx + 4, ly, 4.5f, 0.0f, 4);
  FollowerAgent* near = follower(lx + 3, ly);
  FollowerAgent* flying = follower(lx - 3, ly);
  flying->body.action = ACTION_THROWN;
  flying->body.velocity[0] = 1.5f;
  UpdateSpatialPartition();
  Meteor* m = launch(lx, ly, 0.0f, kFastest);
  ASSERT_NE(m, nullptr);
  ASSERT_TRUE(flyUntilDown(m, 0.001f)) << "small steps: the water lies 0.7 above the land";
  EXPECT_EQ(m->state, METEOR_SETTLED) << "no sideways speed: it settles in the same frame";
  EXPECT_EQ(posted(SOUND_METEOR_IMPACT), 0);
  for (int dx = -4; dx <= 4; ++dx) EXPECT_EQ(living().level(int(lx) + dx, int(ly)), 15);
  EXPECT_EQ(DataChunkGet(2, int(lx), int(ly)), 0.0f) << "no scorch";
  EXPECT_EQ(tree->burnNode, nullptr);
  EXPECT_EQ(shake(), 0.0f);
  EXPECT_EQ(near->body.action, ACTION_THROWN);
  EXPECT_GT(near->body.velocity[0], 0.0f) << "thrown away from the rock";
  EXPECT_FLOAT_EQ(flying->body.velocity[0], 1.5f) << "already flying: not thrown again";
}

TEST_F(Meteors_, AFrameThatCarriesItThroughTheWaterDownToTheLakeBedStillSplashes) {
  // The lake's bed lies 0.2 under the water line plus the rock's clearance: at a frame's step the
  // meteor goes from above the water to below the bed's clearance at once.
  world().fakes().answerWith("GetLandHeight", [this](const std::vector<double>& a) {
    return double(living().landLevel(a[0], a[1])) * 0.3;
  });
  struct Case {
    float speed, dt;
  };
  float x = 290.0f;
  for (const Case& c : {Case{kFastest, kDt}, Case{kSlowest, kDt}, Case{kFastest, 0.1f}}) {
    SCOPED_TRACE(testing::Message() << "speed " << c.speed << " step " << c.dt);
    events_.clear();
    gCamera.amplitude[1] = 0.0f;
    Meteor* m = launch(x, 300.0f, 0.0f, c.speed);
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(flyUntilDown(m, c.dt));
    EXPECT_EQ(posted(SOUND_METEOR_IMPACT), 0) << "splashed, not struck";
    EXPECT_EQ(m->state, METEOR_SETTLED) << "no sideways speed to slide with";
    for (int dx = -4; dx <= 4; ++dx) EXPECT_EQ(living().level(int(x) + dx, 300), 15) << "no crater";
    EXPECT_EQ(DataChunkGet(2, int(x), 300), 0.0f) << "no scorch";
    EXPECT_EQ(shake(), 0.0f);
    x += 10.0f;
  }
}

TEST_F(Meteors_, ATargetBehindAHillStrikesTheHillWhereThePathFirstDipsBelowItsLand) {
  // A ridge at 41 steps across y 505..509, the valley at 25 behind it.
  for (int y = 505; y <= 509; ++y)
    for (int x = 490; x <= 535; ++x) living().setLevel(x, y, 41);
  look(0.0f, 1.0f);
  Meteor* m = launch(kX, 515.0f, 45.0f, kFastest);
  ASSERT_NE(m, nullptr);
  ASSERT_TRUE(flyUntilDown(m, 0.002f));
  EXPECT_LT(m->impact[1], 510.0f) << "struck before the valley";
  EXPECT_GE(m->impact[1], 505.0f);
  EXPECT_NEAR(m->impact[2], 41 * 0.3f + 0.5f - 0.6f, 1e-4f) << "0.5 over the hill's land, then 0.6 into it";
  EXPECT_LT(living().level(int(kX), int(m->impact[1])), 41) << "the crater is in the hill";
  EXPECT_EQ(living().level(int(kX), 515), 25) << "the valley is untouched";
}

TEST_F(Meteors_, AMeteorEndsOnceItsBlastIsOverAndItRestsOnTheLand) {
  Meteor* m = launch(kX, kY, 0.0f, kSlowest);
  ASSERT_TRUE(flyUntilDown(m));
  int frames = 0;
  while (!m->Update(kDt) && frames < 1000) ++frames;
  EXPECT_GT(m->blastProgress, 5.0f);
  EXPECT_NEAR(frames, 30, 2) << "5 of blast at 5 a second";
}

TEST_F(Meteors_, TheSeventeenthLaunchGetsNoRecordAndARayOverAHoleGivesItsRecordBack) {
  for (int i = 0; i < 16; ++i) ASSERT_NE(launch(400.0f + 3 * i, kY, 0.0f, kSlowest), nullptr) << i;
  EXPECT_EQ(Meteors.Allocate(), nullptr);
  EXPECT_FALSE(LaunchMeteorFromEvent(kX, kY, kDryZ, 0, kSlowest));

  Meteors.Reset();
  const int disasters = G->disasters.activeCount;
  world().fakes().answer("RaycastLandscape", 0);
  Meteor* m = Meteors.Allocate();
  const float target[4] = {kX, kY, kDryZ, 0};
  EXPECT_FALSE(m->Launch(target, 0.0f, kSlowest));
  EXPECT_EQ(Meteors.activeCount, 0) << "back in the pool at once";
  EXPECT_FALSE(LaunchMeteorFromEvent(kX, kY, kDryZ, 0, kSlowest));
  EXPECT_EQ(Meteors.activeCount, 0);
  EXPECT_EQ(G->disasters.activeCount, disasters) << "nothing launched";
}

TEST_F(Meteors_, AReceivedLaunchIsHeldToWhatASwipeCanThrowAndNonNumbersAreRefused) {
  look(0.0f, 1.0f);
  struct Case {
    const char* what;
    float x, y, z, tilt, speed;
    float heldX, heldY, heldTilt, heldSpeed;
  };
  const Case held[] = {
      {"speed 1e9", kX, kY, kDryZ, 0, 1e9f, kX, kY, 0, kFastest},
      {"tilt 170", kX, kY, kDryZ, 170, kSlowest, kX, kY, 60, kSlowest},
      {"tilt -170", kX, kY, kDryZ, -170, kSlowest, kX, kY, -60, kSlowest},
      {"target off the map", -300, 9000, kDryZ, 0, kSlowest, 0, 1021, 0, kSlowest},
      {"target far over the land", kX, kY, 1e9f, 0, kSlowest, kX, kY, 0, kSlowest},
      {"target far under the land", kX, kY, -1e9f, 0, kSlowest, kX, kY, 0, kSlowest},
  };
  for (const Case& c : held) {
    SCOPED_TRACE(c.what);
    Meteors.Reset();
    ASSERT_TRUE(LaunchMeteorFromEvent(c.x, c.y, c.z, c.tilt, c.speed));
    const Meteor* m = Meteors.First();
    EXPECT_FLOAT_EQ(m->speed, c.heldSpeed);
    EXPECT_NEAR(m->direction[1], std::sin(c.heldTilt * 0.017453292f), 1e-5f);
    // The ray starts over the held target; a straight fall meets the land right under it.
    if (c.heldTilt == 0) {
      EXPECT_NEAR(m->impact[0], c.heldX, 0.02f);
      EXPECT_NEAR(m->impact[1], c.heldY, 0.02f);
    }
    EXPECT_GE(m->impact[2], kDryZ - 1.21f) << "no deeper than the fastest swipe";
    EXPECT_LE(m->impact[2], kDryZ) << "on the land under the target";
  }
  const float bad[][5] = {{kNaN, kY, kDryZ, 0, kSlowest}, {kX, kNaN, kDryZ, 0, kSlowest}, {kX, kY, kNaN, 0, kSlowest},
                          {kX, kY, kDryZ, kNaN, kSlowest}, {kX, kY, kDryZ, 0, kNaN}, {kX, kY, kDryZ, 0, INFINITY},
                          {kX, kY, kDryZ, 0, 0.0f}, {kX, kY, kDryZ, 0, -50.0f}};  // a meteor that cannot fall
  Meteors.Reset();
  for (const auto& b : bad) EXPECT_FALSE(LaunchMeteorFromEvent(b[0], b[1], b[2], b[3], b[4]));
  EXPECT_EQ(Meteors.activeCount, 0);
}

}  // namespace
