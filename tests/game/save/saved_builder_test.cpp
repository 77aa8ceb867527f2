// A builder saved while it hammers at an abode that already stands, read back by the next run: the
// demo level lived headless until a follower is in its building action at a finished abode (it
// mends it to full health there), the game shut down as a quit does (which writes the save), then
// the demo booted again on the same folder, which reads that save. The follower comes back with
// the resume flag, not the release flag; its next update takes the flag (and, with no building work
// left, has it choose a job anew), and it stays in the world.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "frame/game_log.h"
#include "frame/game_reset.h"
#include "population/follower.h"
#include "settlements/abode.h"
#include "support/headless_world.h"

namespace {

using testsupport::HeadlessWorld;
using testsupport::TestWorld;

constexpr int kTenMinutes = 10 * 60 * 30;

// A follower in the building action at an abode whose building state is not 0 (building).
FollowerAgent* builderAtAStandingAbode() {
  for (FollowerAgent* f = G->followers.First(); f; f = G->followers.Next(f))
    if (f->body.action == ACTION_BUILD_ABODE && f->body.abode && f->body.abode->State() != ABODE_BUILDING &&
        !f->releasePending)
      return f;
  return nullptr;
}

// The loaded follower whose job points at the saved target, in the building action.
FollowerAgent* loadedBuilderAt(const float target[2]) {
  for (FollowerAgent* f = G->followers.First(); f; f = G->followers.Next(f))
    if (f->body.action == ACTION_BUILD_ABODE && std::fabs(f->jobTarget[0] - target[0]) < 1e-3f &&
        std::fabs(f->jobTarget[1] - target[1]) < 1e-3f)
      return f;
  return nullptr;
}

bool inPool(const FollowerAgent* agent) {
  for (const FollowerAgent* f = G->followers.First(); f; f = G->followers.Next(f))
    if (f == agent) return true;
  return false;
}

TEST(SavedBuilder, ABuilderAtAFinishedAbodeComesBackFromTheSaveWithTheResumeFlagAndStays) {
  TestWorld world;
  float target[2] = {};
  {
    HeadlessWorld run(world, 20261216);
    ASSERT_TRUE(run.booted());
    FollowerAgent* builder = nullptr;
    while (run.frame() < kTenMinutes && !(builder = builderAtAStandingAbode())) run.step();
    ASSERT_NE(builder, nullptr) << "no follower mended a finished abode within ten minutes";
    target[0] = builder->jobTarget[0];
    target[1] = builder->jobTarget[1];
    // The run ends here, as a quit ends it: the shutdown writes the home world's save.
  }
  ASSERT_TRUE(std::filesystem::exists(world.folder().path() + "/state.bin")) << "no save written";

  // The next run of the program: every module from nothing, the same folder, its save read at boot.
  WorldDestroy();
  GameResetAll();
  LogOpen(static_cast<uint64_t>(world.utcMs() / 1000));
  HeadlessWorld again(world, 20261217);
  ASSERT_TRUE(again.booted());
  FollowerAgent* loaded = loadedBuilderAt(target);
  ASSERT_NE(loaded, nullptr) << "the builder did not come back from the save";
  EXPECT_EQ(loaded->resumePending, 1);
  EXPECT_EQ(loaded->releasePending, 0) << "a follower whose abode stands is not released";

  // The flag waits for the follower's own update, which runs once the boot's gate lets the world's
  // update go on.
  for (int i = 0; i < 30 * 30 && loaded->resumePending; ++i) again.step();
  EXPECT_EQ(loaded->resumePending, 0) << "the flag is taken by the follower's next update";
  EXPECT_EQ(loaded->releasePending, 0);
  again.frames(60);
  EXPECT_TRUE(inPool(loaded)) << "the follower stays in the world";
  EXPECT_EQ(loaded->releasePending, 0);
}

}  // namespace
