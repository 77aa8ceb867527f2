/*
 * Looks up the figures for a house, picks the models and materials it shows, and grades a site's
 * height and surroundings. A plot size leads to a rank, and the rank, with the mudhut flag and the
 * castle override, to a row of the boot table. Model lists are built on first use and kept in
 * gLists beside the level materials, which LoadLevelMaterials must fetch first. BeautyValue mixes
 * cell fractions with a tree and rock sum into one number, which BeautyRatingForValue can turn
 * into a grade from -3 to 3.
 */
#include "settlements/house_values.h"

#include <algorithm>
#include <cmath>

#include "frame/boot_data.h"
#include "frame/seam_recorder.h"
#include "frame/game_reset.h"
#include "frame/hashes.h"
#include "frame/resource_tables.h"
#include "frame/tunables.h"
#include "frame/world.h"
#include "gx/gx_shader.h"
#include "population/disasters.h"
#include "settlements/tree_rocks_near.h"
#include "settlements/unlocks.h"
#include "terrain/data_chunk.h"
#include "util/hash.h"

AUTOREG(OverrideHousesWithCastles, 1.0f);
AUTOREG(BeautifyThreshold, 0.5f);
AUTOREG(ScorchedThreshold, 0.5f);
// Counted in terrain steps of 0.3, not in world units: 27 steps begin at z 8.1. The six must rise
// from Minus2 to Plus3, since the rating takes the first one reached from the top. The
// surroundings thresholds below follow the same rule.
AUTOREG(beautyHeightMinus2, 23.0f);
AUTOREG(beautyHeightMinus1, 25.0f);
AUTOREG(beautyHeightNone, 27.0f);
AUTOREG(beautyHeightPlus1, 29.0f);
AUTOREG(beautyHeightPlus2, 31.0f);
AUTOREG(beautyHeightPlus3, 34.0f);
AUTOREG(surroundingsBeautyMinus2, -10.0f);
AUTOREG(surroundingsBeautyMinus1, -5.0f);
AUTOREG(surroundingsBeautyNone, -0.5f);
AUTOREG(surroundingsBeautyPlus1, 4.0f);
AUTOREG(surroundingsBeautyPlus2, 8.0f);
AUTOREG(surroundingsBeautyPlus3, 11.0f);
AUTOREG(maxScorchedBeautyFactor, -15.0f);
AUTOREG(maxBeautifyBeautyFactor, 15.0f);

namespace {

constexpr float kTerrainStep = 0.3f;
constexpr int32_t kFirstCastleRank = 4;
constexpr int32_t kCastleRowOffset = 3;  // ranks 4..6 read the rows of 7..9
constexpr int32_t kLastSizedRank = 30;
constexpr int32_t kFirstHouseRank = 3;  // below it an abode is a mudhut until they are disabled
constexpr int32_t kFirstRockKind = 15;
constexpr int32_t kModelVariants = HOUSE_FLOORS_MAX + 1;
// Entry (rank x 3 + level) x 3 + variant: 66 entries; a rank's level-0 entries would be the
// previous rank's level-3 ones, and no abode stands at level 0.
constexpr int32_t kModelListEntries = ((HOUSE_RANK_MAX * LOCATION_LEVELS + LOCATION_LEVELS) + 1) * kModelVariants;
constexpr int32_t kMudhutRanks = 2;
constexpr int32_t kCastleRanks = 3;

const HouseValuesRow* dataRow(int32_t row) {
  const HouseValuesRow* rows = gBootTables.currentHouseValues;
  if (!rows || row < 0 || row >= HOUSE_VALUE_ROWS) return nullptr;
  return &rows[row];
}

// The model lists are program data: indices into the model table. A house of rank R (1..6) with F
// added floors shows model kFirstHouseModel + (R - 1) x 3 + F at every location level (the level's
// material tells the levels apart); rank 0, which no plot size chooses, shows rank 1's. The two
// mudhuts and the three castles follow. The demo's buildings rise out of the ground as they are
// built, so the lists name no pass-1, scaffold or part models.
constexpr int32_t kFirstHouseModel = 100;
// With 6 ranks x 3 variants the houses take models 100 to 117, the mudhuts 118 and 119, and the
// castles 120 to 122; changing either factor moves the later blocks.
constexpr int32_t kFirstMudhutModel = kFirstHouseModel + HOUSE_RANK_MAX * kModelVariants;
constexpr int32_t kFirstCastleModel = kFirstMudhutModel + kMudhutRanks;
constexpr int32_t kMudhutParts = 3;  // the rank-1 mudhut goes up in three parts without scaffold

// The lists come from constants and outlive a game reset, while the materials and the technique
// reference are cleared by it. present stays false for entries 0 to 2, which no valid rank and
// level reach.
struct HouseModelLists {
  bool made = false;
  HouseModelList houses[kModelListEntries];
  bool present[kModelListEntries];
  HouseModelList mudhuts[kMudhutRanks];
  HouseModelList castles[kCastleRanks];
  bool materialsLoaded = false;
  CQxTexture* materials[LOCATION_LEVELS] = {};
  ShaderTechniqueRef techniqueRef{};
};
HouseModelLists gLists;

// -1 marks a slot without a model. The part count sits in the same array, so it has to be written
// after the loop.
void fillList(HouseModelList& list, int32_t mainModel, int32_t parts) {
  for (int32_t& m : list.models) m = -1;
  list.models[HOUSE_MODEL_MAIN] = mainModel;
  list.models[HOUSE_MODEL_PART_COUNT] = parts;
}

void makeLists() {
  if (gLists.made) return;
  gLists.made = true;
  for (int32_t rank = 0; rank <= HOUSE_RANK_MAX; ++rank)
    for (int32_t level = 1; level <= LOCATION_LEVELS; ++level)
      for (int32_t v = 0; v < kModelVariants; ++v) {
        // Rank 2, level 3, variant 1 gives entry (2 x 3 + 3) x 3 + 1 = 28 and model 100 + 1 x 3 +
        // 1 = 104; levels 1 and 2 hold the same model in entries 22 and 25.
        const int32_t e = (rank * LOCATION_LEVELS + level) * kModelVariants + v;
        fillList(gLists.houses[e], kFirstHouseModel + (std::max(rank, 1) - 1) * kModelVariants + v, 0);
        gLists.present[e] = true;
      }
  for (int32_t i = 0; i < kMudhutRanks; ++i) fillList(gLists.mudhuts[i], kFirstMudhutModel + i, kMudhutParts);
  for (int32_t i = 0; i < kCastleRanks; ++i) fillList(gLists.castles[i], kFirstCastleModel + i, 0);
}

// Texture names of the three location levels' materials in the texture table.
const char* const kLevelMaterialNames[LOCATION_LEVELS] = {"HouseLevel1", "HouseLevel2", "HouseLevel3"};

bool onThreshold(int32_t h, float threshold) { return static_cast<float>(h) >= threshold; }

}  // namespace

bool IsCastleOverrideOn() { return G && G->gameMode != 0 && OverrideHousesWithCastles > 0.0f; }

int32_t HouseRowRank(int32_t rank) {
  if (rank >= kFirstCastleRank && rank <= HOUSE_RANK_MAX && IsCastleOverrideOn()) return rank + kCastleRowOffset;
  return rank;
}

// Mudhuts of rank 1 and 2 read rows 0 and 1, and a house of rank R reads row R + 1. With the
// castle override, rank 4 becomes 7 and so reads row 8.
const HouseValuesRow* GetHouseValuesByRank(int32_t rank, int32_t mudhut) {
  if (mudhut) return rank >= 1 ? dataRow(rank - 1) : nullptr;
  return rank >= 0 ? dataRow(HouseRowRank(rank) + 1) : nullptr;
}

// Takes the lowest rank whose enabled row is at least as large as the plot: if ranks 1 to 3 had
// base sizes 6, 9 and 12, size 8 would give rank 2. The test for a base size above 0 keeps empty
// rows from matching a size of 0 or less.
int32_t FindRankForSize(int32_t size) {
  for (int32_t rank = 1; rank <= kLastSizedRank; ++rank) {
    const HouseValuesRow* row = dataRow(rank + 1);
    if (row && row->baseSize >= size && row->enabled != 0 && row->baseSize > 0) return rank;
  }
  return HOUSE_RANK_NONE;
}

bool IsMudhutRank(int32_t rank) { return rank < kFirstHouseRank && !IsUnlocked("DisableMudhuts"); }

const HouseValuesRow* GetHouseValuesForSize(int32_t size) {
  const int32_t rank = FindRankForSize(size);
  if (rank == HOUSE_RANK_NONE) return nullptr;
  // The size was matched on the house row, but while mudhuts are enabled a rank of 1 or 2 returns
  // the mudhut row, whose own base size may differ.
  return GetHouseValuesByRank(rank, IsMudhutRank(rank) ? 1 : 0);
}

int32_t HouseBaseSizeForRank(int32_t rank) {
  int32_t scripted = 0;
  if (SeamOverride("HouseBaseSizeForRank", &scripted, rank)) return scripted;
  const HouseValuesRow* row = GetHouseValuesByRank(rank, 0);
  return row ? row->baseSize : 0;
}

float HouseBeautyRadiusForSize(int32_t size) {
  float scripted = 0.0f;
  if (SeamOverride("HouseBeautyRadiusForSize", &scripted, size)) return scripted;
  const HouseValuesRow* row = GetHouseValuesForSize(size);
  return row ? row->beautyRadius : 0.0f;
}

HouseModelList* GetHouseModelList(int32_t rank, int32_t level, int32_t variant) {
  if (rank < 0 || rank > HOUSE_RANK_MAX || level < 1 || level > LOCATION_LEVELS || variant < 0 ||
      variant >= kModelVariants)
    return nullptr;
  makeLists();
  const int32_t e = (rank * LOCATION_LEVELS + level) * kModelVariants + variant;
  if (e >= kModelListEntries || !gLists.present[e]) return nullptr;
  return &gLists.houses[e];
}

// The order of the tests decides: an abode adding a floor gets the house list with one floor more,
// even if it is a mudhut or a castle. With floors 1 that is variant 2; at the maximum the state no
// longer matters.
HouseModelList* ChooseHouseModelList(int32_t rank, int32_t level, int32_t floors, int32_t isMudhut, int32_t state) {
  constexpr int32_t kAddingFloor = 4;
  makeLists();
  if (state == kAddingFloor && floors < HOUSE_FLOORS_MAX) return GetHouseModelList(rank, level, floors + 1);
  if (isMudhut && (rank == 1 || rank == 2)) return &gLists.mudhuts[rank - 1];
  if (rank >= kFirstCastleRank && rank <= HOUSE_RANK_MAX && IsCastleOverrideOn())
    return &gLists.castles[rank - kFirstCastleRank];
  return GetHouseModelList(rank, level, floors);
}

void LoadLevelMaterials() {
  if (gLists.materialsLoaded) return;
  // Set before the lookups, so a material that comes back null is not tried again until the reset
  // clears the flag.
  gLists.materialsLoaded = true;
  for (int32_t i = 0; i < LOCATION_LEVELS; ++i) {
    // The tables name their rows by the engine's name hash; the game's string id would find none.
    const int enumId = FindResourceEnum(RESOURCE_TEXTURE, QxStringHash(kLevelMaterialNames[i]));
    gLists.materials[i] = reinterpret_cast<CQxTexture*>(ResourceGroup::GetListedMaterial(enumId, nullptr));
  }
}

CQxTexture* GetLevelMaterialFor(int32_t level, int32_t side) {
  if (side != 0) return nullptr;
  // Levels 2 and 3 take entries 1 and 2; any other level falls back to the first material.
  return gLists.materials[level == 2 || level == 3 ? level - 1 : 0];
}

ShaderTechniqueRef* BuildingTechniqueRef() {
  if (!G || !G->buildingTechnique) return nullptr;
  CQxResource* technique = G->buildingTechnique;
  if (gLists.techniqueRef.technique != technique) SetShaderTechniqueRef(&gLists.techniqueRef, technique);
  return &gLists.techniqueRef;
}

// z 8.5 is 28 whole steps, which reaches 27 but not 29, so the default thresholds rate it 0.
int32_t HeightRatingForHeight(float z) {
  const int32_t h = static_cast<int32_t>(z / kTerrainStep);
  if (onThreshold(h, beautyHeightPlus3)) return 3;
  if (onThreshold(h, beautyHeightPlus2)) return 2;
  if (onThreshold(h, beautyHeightPlus1)) return 1;
  if (onThreshold(h, beautyHeightNone)) return 0;
  if (onThreshold(h, beautyHeightMinus1)) return -1;
  if (onThreshold(h, beautyHeightMinus2)) return -2;
  return -3;
}

int32_t BeautyRatingForValue(float v) {
  if (v >= surroundingsBeautyPlus3) return 3;
  if (v >= surroundingsBeautyPlus2) return 2;
  if (v >= surroundingsBeautyPlus1) return 1;
  if (v >= surroundingsBeautyNone) return 0;
  if (v >= surroundingsBeautyMinus1) return -1;
  if (v >= surroundingsBeautyMinus2) return -2;
  return -3;
}

float BeautyValue(float scorchedFraction, float beautifiedFraction, float treeRockBeauty) {
  return scorchedFraction * maxScorchedBeautyFactor + beautifiedFraction * maxBeautifyBeautyFactor + treeRockBeauty;
}

SurroundingsMeasure MeasureSurroundingsAt(float x, float y, float r) {
  SurroundingsMeasure m{0, 0.0f, 0.0f};
  // Tested before the casts, because converting a NaN or an infinity to an integer is undefined;
  // the radius limit also bounds the loops.
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(r) || r < 0.0f || r > MAP_CELL_SIDE) return m;
  const int32_t cx = static_cast<int32_t>(x), cy = static_cast<int32_t>(y);
  const int32_t lo = static_cast<int32_t>(-r);
  // Truncated, and the test in the loop is strict: radius 2.5 gives 6, so cells up to squared
  // distance 5 count, 21 of them.
  const int32_t r2 = static_cast<int32_t>(r * r);
  int32_t beautified = 0, scorched = 0;
  for (int32_t i = lo; static_cast<float>(i) <= r; ++i)
    for (int32_t j = lo; static_cast<float>(j) <= r; ++j) {
      if (i * i + j * j >= r2) continue;
      ++m.counted;
      if (DataChunkGet(1, cx + j, cy + i) > BeautifyThreshold) ++beautified;
      if (GetLandBlight(cx + j, cy + i) > ScorchedThreshold) ++scorched;
    }
  // No cell counted (a radius below 1) leaves both fractions at 0 rather than 0 / 0.
  if (m.counted > 0) {
    m.beautifiedFraction = static_cast<float>(beautified) / static_cast<float>(m.counted);
    m.scorchedFraction = static_cast<float>(scorched) / static_cast<float>(m.counted);
  }
  return m;
}

float TreeRockBeautyAt(float x, float y, float z, float r) {
  if (!G) return 0.0f;
  float sum = 0.0f;
  const float r2 = r * r;
  for (const TreeRock* t : TreeRocksNear(x, y, r)) {
    const float dx = t->x - x, dy = t->y - y, dz = t->z - z;
    // The distance includes height, so a tree far above or below the site is left out even if it
    // is near on the map.
    if (dx * dx + dy * dy + dz * dz >= r2) continue;
    sum += t->type < kFirstRockKind ? treeBeautyValue : rockBeautyValue;
  }
  return sum;
}

namespace {
void resetHouseLists() {
  // Lets the next LoadLevelMaterials fetch the textures again. Emptying the technique reference
  // makes BuildingTechniqueRef set it anew, even if the next technique happens to have the old
  // one's address.
  gLists.materialsLoaded = false;
  for (CQxTexture*& m : gLists.materials) m = nullptr;
  gLists.techniqueRef = ShaderTechniqueRef{};
}
}  // namespace
GAME_RESET_HOOK(HouseValueLists, resetHouseLists);
