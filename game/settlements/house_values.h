// The house-values rows that scale everything an abode does, how a rank, a mudhut or a plot size
// finds its row, the house model lists chosen by rank, location level and floors, the location
// levels' materials, and the two ratings (height and beauty) that scale births and belief.
//
// The current value set's table is gBootTables.currentHouseValues (chosen at level start); the
// house row of rank R is its data row R + 1 and the mudhut row of rank R its data row R - 1. A
// look-up that would leave the table's 32 rows answers null, so a bad rank from a save file or a
// peer never reads past the table.
//
// Application thread only.
#pragma once
#include <cstdint>

struct HouseValuesRow;
struct HouseModelList;
class CQxTexture;

// FindRankForSize's answer when no enabled rank fits: no abode is founded for such a size.
constexpr int32_t HOUSE_RANK_NONE = 31;
constexpr int32_t HOUSE_RANK_MAX = 6;  // the highest rank an abode holds
constexpr int32_t LOCATION_LEVELS = 3;
constexpr int32_t HOUSE_FLOORS_MAX = 2;

extern float OverrideHousesWithCastles;
extern float BeautifyThreshold;
extern float ScorchedThreshold;
extern float beautyHeightMinus2, beautyHeightMinus1, beautyHeightNone, beautyHeightPlus1, beautyHeightPlus2,
    beautyHeightPlus3;
extern float surroundingsBeautyMinus2, surroundingsBeautyMinus1, surroundingsBeautyNone, surroundingsBeautyPlus1,
    surroundingsBeautyPlus2, surroundingsBeautyPlus3;
extern float maxScorchedBeautyFactor;
extern float maxBeautifyBeautyFactor;

// Versus modes with the override on: ranks 4..6 are castles and read the house rows of 7..9.
bool IsCastleOverrideOn();
// The rank whose row a house of that rank reads (the castle override applied).
int32_t HouseRowRank(int32_t rank);

// The mudhut row when mudhut is non-zero, else the house row with the castle override. Null when
// no table is selected or the row lies outside the table (a mudhut of rank 0, a rank past 30).
const HouseValuesRow* GetHouseValuesByRank(int32_t rank, int32_t mudhut);
// The first rank 1..30 whose house row is enabled with a base size of at least size;
// HOUSE_RANK_NONE when none.
int32_t FindRankForSize(int32_t size);
// Whether an abode founded on a plot of that size (or of a rank below 3) is a mudhut: until
// "DisableMudhuts" is unlocked.
bool IsMudhutRank(int32_t rank);
// The row an abode founded on a plot of that size would read; null when no rank fits.
const HouseValuesRow* GetHouseValuesForSize(int32_t size);

// The base size of a house rank's row (the largest plot side that rank builds on), and the beauty
// radius of the row that fits a plot of that side; 0 when no row answers.
int32_t HouseBaseSizeForRank(int32_t rank);
float HouseBeautyRadiusForSize(int32_t size);

// ---- model lists ----
// The list of (rank 0..6, level 1..3, variant 0..2); null for an empty entry or indices outside.
HouseModelList* GetHouseModelList(int32_t rank, int32_t level, int32_t variant);
// The list an abode shows: while a floor is being added (state 4, floors below 2) the coming
// floor's; a mudhut of rank 1 or 2 its mudhut list; a castle rank its castle list; otherwise the
// (rank, level, floors) entry. Null when that entry is empty: the abode keeps its models.
HouseModelList* ChooseHouseModelList(int32_t rank, int32_t level, int32_t floors, int32_t isMudhut, int32_t state);

// Loads the three location levels' materials once; later calls do nothing.
void LoadLevelMaterials();
// The material of a location level (2 and 3 their own, anything else level 1's) for side 0,
// none for any other side.
CQxTexture* GetLevelMaterialFor(int32_t level, int32_t side);

// The building technique of G as a technique ref for model variants; null while G has none.
struct ShaderTechniqueRef;
ShaderTechniqueRef* BuildingTechniqueRef();

// ---- ratings ----
// -3..3 by the height in world units (terrain steps of 0.3); a height on a threshold takes the
// higher rating.
int32_t HeightRatingForHeight(float z);
// -3..3 by the beauty value.
int32_t BeautyRatingForValue(float value);
// The beauty value of the measured fractions and the trees and rocks around.
float BeautyValue(float scorchedFraction, float beautifiedFraction, float treeRockBeauty);

struct SurroundingsMeasure {
  int32_t counted;
  float beautifiedFraction;  // 0 when no cell was counted
  float scorchedFraction;
};
// The cells within the radius around the cell under (x, y), counted as beautified or scorched.
// A radius of 1 counts only the centre cell; below 1 none.
SurroundingsMeasure MeasureSurroundingsAt(float x, float y, float radius);
// The beauty of the standing trees and rocks within the radius of (x, y, z), in map units.
float TreeRockBeautyAt(float x, float y, float z, float radius);
