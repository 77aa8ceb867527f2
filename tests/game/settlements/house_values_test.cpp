// House values: the row a rank, a mudhut or a plot size reads (mudhut rows until they are
// disabled, castle rows in versus games, no rank for a size nothing fits, nothing read past the
// table), the model list an abode shows, and the height and beauty ratings with their edges.
#include "settlements/house_values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "abode_fixture.h"
#include "frame/resource_tables.h"
#include "frame/tunables.h"
#include "population/disasters.h"
#include "settlements/unlocks.h"
#include "terrain/data_chunk.h"

namespace {

using testsupport::AbodeWorld;

// Each look-up result is turned back into its place in the table, so a test names the row it
// expects instead of comparing pointers. In the plain layout a mudhut of rank r sits at row r - 1
// and a house of rank r at row r + 1, so rank 2 is row 1 or row 3.
class HouseValues : public testsupport::GameTest {
 protected:
  AbodeWorld w{world()};
  // Pointer subtraction counts whole rows and holds only for a row of w's own table. A null row
  // becomes -1, which no real row can have.
  int32_t rowIndex(const HouseValuesRow* row) const { return row ? static_cast<int32_t>(row - w.rows) : -1; }
};

TEST_F(HouseValues, SizesOfRanksOneAndTwoReadMudhutRowsUntilMudhutsAreDisabled) {
  // Base sizes are rank + 1: size 2 fits rank 1, 3 rank 2, 4 rank 3.
  const struct {
    // A size takes the first rank whose base size is at least as large: size 1 already fits rank 1
    // (base 2), and size 7 needs rank 6. From rank 3 on the mudhut and house columns agree,
    // because only ranks 1 and 2 have mudhut rows.
    int32_t size, rank, mudhutRow, houseRow;
  } cases[] = {{1, 1, 0, 2}, {2, 1, 0, 2}, {3, 2, 1, 3}, {4, 3, 4, 4}, {7, 6, 7, 7}};
  for (const auto& c : cases) {
    EXPECT_EQ(FindRankForSize(c.size), c.rank) << c.size;
    EXPECT_EQ(rowIndex(GetHouseValuesForSize(c.size)), c.mudhutRow) << c.size;
  }
  // The mudhut expectations above must run before this unlock. After it, size 3 still finds rank 2
  // but reads row 3 instead of row 1.
  testsupport::Unlock("DisableMudhuts");
  for (const auto& c : cases) EXPECT_EQ(rowIndex(GetHouseValuesForSize(c.size)), c.houseRow) << c.size;
}

TEST_F(HouseValues, DisabledOrSizelessRowsAreSkippedAndASizeNothingFitsHasNoRank) {
  // house(n) is the row of house rank n, at index n + 1. With ranks 1 and 2 out of the running,
  // size 1 falls through to rank 3, whose base size is 4.
  w.house(1).enabled = 0;
  w.house(2).baseSize = 0;
  EXPECT_EQ(FindRankForSize(1), 3) << "rank 1 disabled, rank 2 without a size";
  EXPECT_EQ(FindRankForSize(11), HOUSE_RANK_NONE) << "the largest base size in the table is 10";
  EXPECT_EQ(GetHouseValuesForSize(11), nullptr) << "no rank: no row, no abode";

  // Look-ups never leave the table, whatever rank a file or a peer names.
  EXPECT_EQ(GetHouseValuesByRank(0, 1), nullptr) << "a mudhut of rank 0 has no row";
  // Rank -1 would land on index 0, which is inside the table but a mudhut's row, so the rank
  // itself has to be refused.
  EXPECT_EQ(GetHouseValuesByRank(-1, 0), nullptr);
  // Index 31 is the last that may be read: house rank 31 and mudhut rank 33 would both give 32 and
  // get null, while mudhut rank 32 and house rank 30 both give 31.
  EXPECT_EQ(GetHouseValuesByRank(31, 0), nullptr);
  EXPECT_EQ(GetHouseValuesByRank(33, 1), nullptr);
  EXPECT_EQ(rowIndex(GetHouseValuesByRank(32, 1)), 31);
  EXPECT_EQ(rowIndex(GetHouseValuesByRank(30, 0)), 31);
  // Kept to the end, since no look-up after it can find a row.
  gBootTables.currentHouseValues = nullptr;
  EXPECT_EQ(GetHouseValuesByRank(1, 0), nullptr) << "no table selected";
  EXPECT_EQ(FindRankForSize(1), HOUSE_RANK_NONE);
}

TEST_F(HouseValues, TheCastleOverrideGivesARankFiveAbodeTheRankEightRowForEveryValue) {
  HouseValuesRow& castle = w.house(8);  // data row 9
  castle.capacity = 40;
  castle.beliefModifier = 7.0f;
  castle.maxBelief = 900.0f;
  castle.maxHealthTransferPerSecond = 3.0f;
  castle.conquerable = 1;
  Abode* a = w.found(100.5f, 100.5f, 5);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(rowIndex(a->GetHouseValues()), 6) << "story games have no castles";

  // The same abode now answers with row 9 instead of 6, so the row is chosen at each call and not
  // fixed when the abode is founded.
  G->gameMode = 1;
  const HouseValuesRow* row = a->GetHouseValues();
  EXPECT_EQ(rowIndex(row), 9);
  EXPECT_EQ(row->capacity, 40);
  EXPECT_EQ(row->beliefModifier, 7.0f);
  EXPECT_EQ(a->GetMaxBelief(), 900.0f);
  EXPECT_EQ(row->maxHealthTransferPerSecond, 3.0f);
  EXPECT_EQ(row->conquerable, 1);
  EXPECT_EQ(rowIndex(GetHouseValuesByRank(3, 0)), 4) << "rank 3 is no castle";
  EXPECT_EQ(rowIndex(GetHouseValuesByRank(6, 0)), 10);
  EXPECT_EQ(rowIndex(GetHouseValuesByRank(2, 1)), 1) << "mudhut rows have no castles";

  // The game mode is still 1 here: the constant alone turns the castles off.
  SetConstant("OverrideHousesWithCastles", 0.0f);
  EXPECT_EQ(rowIndex(a->GetHouseValues()), 6);
}

TEST_F(HouseValues, TheModelListFollowsTheComingFloorMudhutsAndCastles) {
  HouseModelList* plain = GetHouseModelList(3, 2, 0);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(ChooseHouseModelList(3, 2, 0, 0, ABODE_COMPLETE), plain);
  EXPECT_EQ(ChooseHouseModelList(3, 2, 0, 0, ABODE_ADDING_FLOOR), GetHouseModelList(3, 2, 1)) << "the coming floor";
  EXPECT_EQ(ChooseHouseModelList(3, 2, 2, 0, ABODE_ADDING_FLOOR), GetHouseModelList(3, 2, 2)) << "no third floor";
  HouseModelList* mud = ChooseHouseModelList(1, 2, 0, 1, ABODE_COMPLETE);
  ASSERT_NE(mud, nullptr);
  EXPECT_NE(mud, GetHouseModelList(1, 2, 0));
  EXPECT_EQ(mud->models[HOUSE_MODEL_PART_COUNT], 3) << "the rank-1 mudhut rises in three parts";
  G->gameMode = 2;
  EXPECT_NE(ChooseHouseModelList(5, 2, 0, 0, ABODE_COMPLETE), GetHouseModelList(5, 2, 0)) << "a castle";
  // One index at a time is out of range, the others valid: rank -1 and 7, level 0 and 4, then
  // floor count 3.
  const int32_t outside[][3] = {{-1, 1, 0}, {7, 1, 0}, {3, 0, 0}, {3, 4, 0}, {3, 1, 3}};
  for (const auto& o : outside) EXPECT_EQ(GetHouseModelList(o[0], o[1], o[2]), nullptr) << o[0] << o[1] << o[2];
}

// The names of the demo's model table by enum id, as the data folder commits it ("" for an id
// without a row).
std::vector<std::string> demoModelNames() {
  std::ifstream in(std::string(VARNOK_SOURCE_DIR) + "/data/generateddatafiles/models.csv");
  std::vector<std::string> names(MODEL_ENUMS);
  std::string line;
  // Drops the header line.
  std::getline(in, line);
  while (std::getline(in, line)) {
    const size_t comma = line.find(',');
    // A line without a comma gives npos, and npos + 1 wraps to 0, so atoi harmlessly reads the
    // line's start before the test below drops it. A line starting "fol_female,9" fills names[9].
    const int id = std::atoi(line.c_str() + comma + 1);
    if (comma != std::string::npos && id >= 0 && id < MODEL_ENUMS) names[static_cast<size_t>(id)] = line.substr(0, comma);
  }
  return names;
}

TEST_F(HouseValues, EveryListShowsABuildingOfTheDemoTableAndAFloorMoreIsAnotherModel) {
  const std::vector<std::string> names = demoModelNames();
  // A file that fails to open leaves every name empty, so the test stops here rather than fail at
  // each list below.
  ASSERT_EQ(names[9], "fol_female") << "the table is read";
  // A missing list or an index off the table becomes a text that lacks the "abode_" prefix, so the
  // checks below fail with a readable reason.
  const auto shown = [&](const HouseModelList* list) -> std::string {
    if (!list) return "no list";
    const int32_t m = list->models[HOUSE_MODEL_MAIN];
    return m >= 0 && m < MODEL_ENUMS ? names[static_cast<size_t>(m)] : "index " + std::to_string(m);
  };
  std::set<std::string> houses;
  for (int32_t rank = 1; rank <= HOUSE_RANK_MAX; ++rank)
    for (int32_t level = 1; level <= LOCATION_LEVELS; ++level)
      for (int32_t floors = 0; floors <= HOUSE_FLOORS_MAX; ++floors) {
        const std::string name = shown(GetHouseModelList(rank, level, floors));
        // rfind from position 0 can match only at the start, which makes it a prefix test.
        EXPECT_EQ(name.rfind("abode_", 0), 0u) << rank << level << floors << " shows " << name;
        houses.insert(name);
      }
  // The level is no factor in this count: a rank and floor count must show the same model at every
  // level.
  EXPECT_EQ(houses.size(), static_cast<size_t>(HOUSE_RANK_MAX * (HOUSE_FLOORS_MAX + 1)))
      << "each rank and floor count has a model of its own";
  for (int32_t rank : {1, 2}) {
    const std::string name = shown(ChooseHouseModelList(rank, 1, 0, 1, ABODE_COMPLETE));
    EXPECT_EQ(name.rfind("abode_mudhut", 0), 0u) << rank << " shows " << name;
  }
  G->gameMode = 2;
  for (int32_t rank : {4, 5, 6}) {
    const std::string name = shown(ChooseHouseModelList(rank, 1, 0, 0, ABODE_COMPLETE));
    EXPECT_EQ(name.rfind("abode_castle", 0), 0u) << rank << " shows " << name;
  }
}

TEST_F(HouseValues, HeightsOnAThresholdTakeTheHigherRating) {
  const struct {
    int32_t steps;
    int32_t rating;
  } cases[] = {{40, 3}, {34, 3}, {33, 2}, {31, 2}, {29, 1}, {28, 0}, {27, 0}, {26, -1}, {25, -1},
               {24, -2}, {23, -2}, {22, -3}, {0, -3}};
  // Half a step up, so that the step count is exact whatever the rounding of 0.3.
  for (const auto& c : cases)
    EXPECT_EQ(HeightRatingForHeight((static_cast<float>(c.steps) + 0.5f) * 0.3f), c.rating) << c.steps;
}

TEST_F(HouseValues, TheBeautyValueWeighsScorchedBeautifiedTreesAndRocks) {
  const struct {
    // Equal amounts do not weigh the same: 0.3 beautified rates 1 but 0.3 of trees rates 0, and
    // -0.6 of trees costs only 1 where 0.7 scorched costs 3.
    float scorched, beautified, trees;
    int32_t rating;
  } cases[] = {{0, 0, 0, 0},      {0, 1, 0, 3},   {1, 0, 0, -3},      {0, 0, 0.3f, 0},  {0, 0.3f, 0, 1},
               {0.4f, 0, 0, -2},  {0, 0, -0.6f, -1}, {0, 0.6f, 0, 2}, {0.7f, 0, 0, -3}};
  for (const auto& c : cases)
    EXPECT_EQ(BeautyRatingForValue(BeautyValue(c.scorched, c.beautified, c.trees)), c.rating)
        << c.scorched << " " << c.beautified << " " << c.trees;
}

TEST_F(HouseValues, ABeautyRadiusOfOneCountsTheCentreCellAndBelowOneNoneWithoutANan) {
  DataChunkSet(LAYER_BEAUTY, 100, 100, 1.0f);  // the centre cell
  DataChunkSet(LAYER_BLIGHT, 101, 100, 1.0f);  // its neighbour
  SurroundingsMeasure one = MeasureSurroundingsAt(100.5f, 100.5f, 1.0f);
  EXPECT_EQ(one.counted, 1);
  EXPECT_EQ(one.beautifiedFraction, 1.0f);
  EXPECT_EQ(one.scorchedFraction, 0.0f);

  // Offsets of -1 to 1 both ways pass, the diagonal with 1 + 1 = 2; an offset of 2 gives 4 and is
  // left out.
  SurroundingsMeasure two = MeasureSurroundingsAt(100.5f, 100.5f, 2.0f);
  EXPECT_EQ(two.counted, 9) << "the cells with i*i + j*j < 4";
  EXPECT_FLOAT_EQ(two.beautifiedFraction, 1.0f / 9.0f);
  EXPECT_FLOAT_EQ(two.scorchedFraction, 1.0f / 9.0f);

  // With no cell counted the fractions must come out as 0, not as 0 / 0.
  SurroundingsMeasure none = MeasureSurroundingsAt(100.5f, 100.5f, 0.9f);
  EXPECT_EQ(none.counted, 0);
  EXPECT_EQ(none.beautifiedFraction, 0.0f);
  EXPECT_EQ(none.scorchedFraction, 0.0f);
  EXPECT_EQ(MeasureSurroundingsAt(NAN, 100.0f, 2.0f).counted, 0);

  // An abode that saw no cell rates -3 however much beauty trees would add.
  w.house(2).beautyRadius = 0.5f;
  Abode* a = w.found(100.5f, 100.5f, 2);
  ASSERT_NE(a, nullptr);
  a->m_treeRockBeauty = 50.0f;
  EXPECT_FALSE(std::isnan(a->m_beautifiedFraction));
  EXPECT_EQ(a->GetBeautyRating(), -3);
}

TEST_F(HouseValues, TreesAndRocksWithinTheRadiusAddTheirBeauty) {
  auto place = [](float x, float y, int32_t type) {
    TreeRock* t = G->treeRocks.Allocate();
    t->x = x, t->y = y, t->z = testsupport::kGroundZ, t->type = type;
  };
  place(101.0f, 100.0f, 3);   // a tree 1 away
  place(100.0f, 101.5f, 15);  // a rock 1.5 away
  place(100.0f, 103.0f, 4);   // a tree 3 away: outside a radius of 2
  EXPECT_FLOAT_EQ(TreeRockBeautyAt(100.0f, 100.0f, testsupport::kGroundZ, 2.0f), treeBeautyValue + rockBeautyValue);
  EXPECT_FLOAT_EQ(TreeRockBeautyAt(100.0f, 100.0f, testsupport::kGroundZ, 3.5f),
                  2.0f * treeBeautyValue + rockBeautyValue);
  // Ten units up, even the nearest tree is about 10.05 away, well past the radius of 2.
  EXPECT_EQ(TreeRockBeautyAt(100.0f, 100.0f, testsupport::kGroundZ + 10.0f, 2.0f), 0.0f) << "the distance is 3-D";
}

}  // namespace
