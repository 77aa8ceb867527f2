// Followers settling the land from their own choices: sixteen followers on the living world's flat
// ground find the one free plot, found an abode on it and build it up, frame by frame as the game's
// frame runs them, and a second world built alike does it in the very same frames. Also: a disaster
// recorded in a frame is fled from by the next follower whose job is chosen, whatever its side.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "job_fixture.h"
#include "population/disasters.h"
#include "settlements/building.h"

namespace {

constexpr float kFrameDt = 1.0f / 30.0f;
constexpr int kFrameLimit = 1800;  // one minute of play
constexpr float kBuildSeconds = 5.0f;

struct Outcome {
  int founded = -1;    // the frame in which the abode appeared
  int completed = -1;  // the frame in which it stood complete
  uint64_t hash = 0;   // the world's state at completion
  bool operator==(const Outcome&) const = default;
};

// The settling scene as a fixture of its own, so that one test can build it twice.
class Settling : public testsupport::JobTest {
 public:
  void TestBody() override {}

  Outcome run() {
    // Plots draw followers a little more than wandering does; a founded abode draws its builders.
    for (int row : {ROW_ORDINARY, ROW_WORKING}) {
      weigh(row, BAL_EMPTY_PLOT, 1.0f);
      weigh(row, BAL_BUILD_ABODE, 1.0f);
      weigh(row, BAL_EXPLORE, 0.05f);
    }
    for (int32_t rank = 0; rank <= 6; ++rank) house(rank).buildTime = kBuildSeconds;
    // Until "DisableMudhuts" is unlocked a small plot holds a mudhut, whose row of rank 1 is the
    // data row below the house row of rank 0.
    HouseValuesRow& mudhut = house(-1);
    mudhut = house(1);
    mudhut.capacity = 2;
    plot(200.0f, 200.0f, 2);
    for (int i = 0; i < 16; ++i) spawn(190.0f + static_cast<float>(i % 4) * 2.0f, 190.0f + static_cast<float>(i / 4) * 2.0f);

    Outcome out;
    for (int frame = 0; frame < kFrameLimit && out.completed < 0; ++frame) {
      world().advance(kFrameDt * 1000.0);
      UpdateSpatialPartition();
      UpdateFollowers(kFrameDt);
      UpdateBuildings(kFrameDt);
      UpdateNavMap();
      const Abode* a = G->abodes.First();
      if (a && out.founded < 0) out.founded = frame;
      if (a && a->State() == ABODE_COMPLETE) {
        out.completed = frame;
        out.hash = testsupport::StateHash();
      }
    }
    return out;
  }
};

TEST(SettlingTheLand, SixteenFollowersFoundAnAbodeAndCompleteItInTheSameFramesOnEveryRun) {
  std::vector<Outcome> runs;
  for (int run = 0; run < 2; ++run) {
    Settling scene;
    runs.push_back(scene.run());
    ASSERT_GE(runs.back().founded, 0) << "no follower founded an abode";
    ASSERT_GE(runs.back().completed, 0) << "the abode was not completed within the limit";
    EXPECT_GE(runs.back().completed - runs.back().founded, static_cast<int>(kBuildSeconds * 30.0f) / 2)
        << "no faster than two builders can build it";
    EXPECT_EQ(G->abodes.activeCount, 1);
    EXPECT_EQ(G->plots.activeCount, 0) << "the plot went to its abode";
  }
  EXPECT_EQ(runs[0], runs[1]);
}

class Flight : public testsupport::JobTest {};

TEST_F(Flight, ADisasterRecordedThisFrameIsFledByTheNextFollowerWhoseJobIsChosenOfEitherSide) {
  weigh(ROW_ORDINARY, BAL_DISASTER, 5.0f);
  weigh(ROW_ORDINARY, BAL_EXPLORE, 0.05f);
  FollowerAgent& own = spawn(100.0f, 100.0f, 0);
  FollowerAgent& rival = spawn(100.0f, 104.0f, 1);
  for (FollowerAgent* a : {&own, &rival}) {
    a->UpdateJob();
    EXPECT_EQ(a->job, JOB_EXPLORE);
  }
  AddDisaster(96.0f, 102.0f, testsupport::kGroundHeight);
  for (FollowerAgent* a : {&own, &rival}) {
    SCOPED_TRACE(a->allegiance);
    a->UpdateJob();
    EXPECT_EQ(a->job, JOB_FLEE_DISASTER);
    EXPECT_GT(a->jobTarget[0], a->body.position[0]) << "away from the disaster";
  }
}

}  // namespace
