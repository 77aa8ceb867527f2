// The demo level lived headless: with nothing drawn, followers spawn, settle plots, found and
// finish abodes, are born and earn belief within the first minutes of game time; one seed gives one
// run, frame for frame, and another seed another.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/headless_world.h"

namespace {

using testsupport::HeadlessWorld;
using testsupport::TestWorld;

// A new player sees the first homes finished and the first child born within the first few minutes.
constexpr int kThreeMinutes = 3 * 60 * 30;

TEST(HeadlessWorld, TheDemoLevelComesAliveWithinThreeMinutesOfGameTime) {
  TestWorld world;
  HeadlessWorld run(world, 20261215);
  ASSERT_TRUE(run.booted());
  const auto& log = run.log();
  while (run.frame() < kThreeMinutes &&
         !(log.followers() && log.settling() && log.founded() && log.completed() && log.born() && log.belief() &&
           log.card()))
    run.step();
  for (const std::string& line : run.lines()) std::printf("%s\n", line.c_str());
  EXPECT_TRUE(log.followers());
  EXPECT_TRUE(log.settling());
  EXPECT_TRUE(log.founded());
  EXPECT_TRUE(log.completed());
  EXPECT_TRUE(log.card());
  EXPECT_TRUE(log.born());
  EXPECT_TRUE(log.belief());
}

std::vector<uint64_t> runOf(uint32_t seed, int frames) {
  TestWorld world;
  HeadlessWorld run(world, seed);
  if (!run.booted()) return {};
  return run.hashesEvery100(frames);
}

TEST(HeadlessWorld, OneSeedGivesTheSameHashEveryHundredFramesAndAnotherSeedAnother) {
  const std::vector<uint64_t> first = runOf(7, 3000);
  const std::vector<uint64_t> second = runOf(7, 3000);
  ASSERT_EQ(first.size(), 30u);
  ASSERT_EQ(second.size(), first.size());
  for (size_t i = 0; i < first.size(); ++i) EXPECT_EQ(first[i], second[i]) << "frame " << (i + 1) * 100;
  const std::vector<uint64_t> other = runOf(8, 300);
  ASSERT_EQ(other.size(), 3u);
  EXPECT_NE(other.back(), first[2]);
}

}  // namespace
