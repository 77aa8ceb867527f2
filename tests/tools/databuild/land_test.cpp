// The land description: the committed home world's shape, and descriptions with faults refused with
// the line and the reason, leaving the land as it was.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "land.h"

namespace {

using databuild::Land;
using databuild::MAP_SIZE;
using databuild::ParseLand;
using databuild::SEA_LEVEL;

std::string homeWorld() {
  std::string path = VARNOK_SOURCE_DIR;
  path += "/tools/databuild/sources/homeworld_land.txt";
  std::ifstream in(path);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

int heightAt(const Land& land, int x, int y) { return land.height[static_cast<size_t>(y) * MAP_SIZE + x]; }

TEST(HomeWorldLand, IsAnIslandWithABeachPlateausACliffAndAStartOnLand) {
  Land land;
  std::string error;
  ASSERT_TRUE(ParseLand(homeWorld(), land, error)) << error;
  // Sea at the map's edges, a beach at the water level, land above it inside.
  EXPECT_LT(heightAt(land, 0, 0), SEA_LEVEL);
  EXPECT_LT(heightAt(land, MAP_SIZE - 1, MAP_SIZE / 2), SEA_LEVEL);
  int levels[64] = {};
  for (uint8_t h : land.height) ++levels[h];
  EXPECT_GT(levels[SEA_LEVEL], 0);
  EXPECT_GT(levels[SEA_LEVEL + 1], 0);
  int plateaus = 0;
  for (int h = SEA_LEVEL + 2; h < 64; ++h) plateaus += levels[h] > 0;
  EXPECT_GE(plateaus, 3);
  // A cliff: somewhere two neighbouring columns differ by several layers.
  int steepest = 0;
  for (int y = 0; y < MAP_SIZE; ++y)
    for (int x = 1; x < MAP_SIZE; ++x) steepest = std::max(steepest, std::abs(heightAt(land, x, y) - heightAt(land, x - 1, y)));
  EXPECT_GE(steepest, 5);

  ASSERT_FALSE(land.startCells.empty());
  EXPECT_LE(land.startCells.size(), 256u);
  for (int32_t cell : land.startCells) EXPECT_GT(land.height[static_cast<size_t>(cell)], SEA_LEVEL) << cell;
  EXPECT_FALSE(land.springs.empty());
  int trees = 0, rocks = 0;
  for (size_t i = 0; i < land.trees.size(); ++i) {
    trees += land.trees[i] > 0 && land.height[i] > SEA_LEVEL;
    rocks += land.rocks[i] > 0 && land.height[i] > SEA_LEVEL;
  }
  EXPECT_GT(trees, 1000);
  EXPECT_GT(rocks, 1000);
}

struct Fault {
  const char* name;
  const char* text;
  const char* error;  // a part of the report
};

void PrintTo(const Fault& f, std::ostream* out) { *out << f.name; }

class LandFault : public ::testing::TestWithParam<Fault> {};

TEST_P(LandFault, IsRefusedWithTheLineAndTheLandStaysAsItWas) {
  Land land;
  land.height.assign(4, 7);
  land.startCells = {3};
  std::string error;
  EXPECT_FALSE(ParseLand(GetParam().text, land, error));
  EXPECT_NE(error.find(GetParam().error), std::string::npos) << error;
  EXPECT_EQ(land.height, std::vector<uint8_t>(4, 7));
  EXPECT_EQ(land.startCells, std::vector<int32_t>{3});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LandFault,
    ::testing::Values(
        Fault{"UnknownShape", "sea 10\nhill 1 2 3\n", "line 2: hill: unknown shape \"hill\""},
        Fault{"NotANumber", "sea ten\n", "line 1: sea: \"ten\" is not a number"},
        Fault{"HeightTooHigh", "sea 64\n", "height must be a whole number from 0 to 63"},
        Fault{"FractionalHeight", "sea 12\nland 500 500 10 10 20.5\n", "line 2"},
        Fault{"WrongCount", "land 500 500 10 10\n", "takes 5 or 8 numbers, not 4"},
        Fault{"ZeroRadius", "land 500 500 0 10 20\n", "radii must be above 0"},
        Fault{"WobbleTooLarge", "land 500 500 10 10 20 0.7 3 0\n", "wobble"},
        Fault{"BlockOffTheMap", "block 0 0 2000 10 20\n", "corners"},
        Fault{"BlockInsideOut", "block 10 10 5 20 20\n", "first corner"},
        Fault{"DensityTooHigh", "trees 10 10 5 5 300\n", "density"},
        Fault{"SpringOffTheMap", "spring -1 5 1\n", "spring"},
        Fault{"TooManyStartCells", "sea 30\nstart 500 500 20\n", "more than 256"},
        Fault{"StartInTheSea", "sea 12\nstart 500 500 3\n", "not above the sea"},
        Fault{"NoStart", "sea 30\n", "no start cells"},
        Fault{"RivalInTheSea", "sea 12\nblock 0 0 10 10 25\nstart 5 5 2\nrival 500 500 3\n", "not above the sea"},
        Fault{"GemsWithoutRadius", "sea 30\nstart 5 5 2\ngems 10 10 0 5\n", "radii must be above 0"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LandDescription, CommentsAndBlankLinesAreSkippedAndShapesOnlyRaise) {
  Land land;
  std::string error;
  ASSERT_TRUE(ParseLand("# a test\n\nsea 25   # all land\nblock 0 0 10 10 30\nblock 0 0 20 20 27\nstart 5 5 1\n", land,
                        error))
      << error;
  EXPECT_EQ(heightAt(land, 5, 5), 30);
  EXPECT_EQ(heightAt(land, 15, 15), 27);
  EXPECT_EQ(heightAt(land, 25, 25), 25);
  EXPECT_EQ(land.startCells.size(), 4u);  // the cells whose centres lie within the disc
}

// The home world gives a match's other side its own start and holds a seam of gems at the surface
// of dry land, beside a one-level terrace for the first steps up.
TEST(HomeWorldLand, HasARivalStartAGemSeamOnDryLandAndOneLevelSteps) {
  Land land;
  std::string error;
  ASSERT_TRUE(ParseLand(homeWorld(), land, error)) << error;
  ASSERT_FALSE(land.rivalStartCells.empty());
  EXPECT_LE(land.rivalStartCells.size(), 256u);
  for (int32_t cell : land.rivalStartCells) {
    EXPECT_GT(land.height[static_cast<size_t>(cell)], SEA_LEVEL) << cell;
    for (int32_t own : land.startCells) EXPECT_NE(cell, own);
  }
  int gems = 0;
  for (size_t i = 0; i < land.gems.size(); ++i) {
    if (land.gems[i] == 0) continue;
    ++gems;
    EXPECT_EQ(land.gems[i], land.height[i]) << "gems lie at the surface";
    EXPECT_GT(land.height[i], SEA_LEVEL);
  }
  EXPECT_GT(gems, 100);
  // Somewhere above the sea two neighbours differ by exactly one level on both sides of a terrace.
  int oneLevelSteps = 0;
  for (int y = 0; y < MAP_SIZE; ++y)
    for (int x = 1; x < MAP_SIZE; ++x) {
      const int a = heightAt(land, x - 1, y), b = heightAt(land, x, y);
      oneLevelSteps += a > SEA_LEVEL + 1 && b > SEA_LEVEL + 1 && std::abs(a - b) == 1;
    }
  EXPECT_GT(oneLevelSteps, 20);
}

TEST(LandDescription, GemsLieAtTheSurfaceTheLandHasOnceEveryShapeIsApplied) {
  Land land;
  std::string error;
  ASSERT_TRUE(ParseLand("sea 12\ngems 5 5 3 3\nblock 0 0 10 10 25\nrival 5 5 1\nstart 5 5 1\n", land, error))
      << error;
  EXPECT_EQ(land.gems[5 * MAP_SIZE + 5], 25);
  EXPECT_EQ(land.gems[5 * MAP_SIZE + 9], 0) << "outside the ellipse";
  EXPECT_EQ(land.rivalStartCells.size(), 4u);
}

}  // namespace
