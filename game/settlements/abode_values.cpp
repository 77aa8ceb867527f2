// An abode's row of the house values, its models and materials, and its two ratings.
#include "frame/boot_data.h"
#include "frame/world.h"
#include "settlements/abode.h"
#include "settlements/house_values.h"

namespace {
// What an abode reads when its row is missing (no table selected): no size, no capacity, no rate.
const HouseValuesRow kNoRow{};
}  // namespace

const HouseValuesRow* Abode::GetHouseValues() const {
  const HouseValuesRow* row = GetHouseValuesByRank(m_rank, m_isMudhut);
  return row ? row : &kNoRow;
}

void Abode::UpdateModel() {
  HouseModelList* list = ChooseHouseModelList(m_rank, m_locationLevel, m_floors, m_isMudhut, building.m_state);
  if (!list || !building.m_houseList) return;
  building.SetHouseList(list, GetLevelMaterial());
}

CQxTexture* Abode::GetLevelMaterial() const { return GetLevelMaterialFor(m_locationLevel, building.m_Allegiance); }

void Abode::MeasureSurroundings() {
  const SurroundingsMeasure m = MeasureSurroundingsAt(X(), Y(), GetHouseValues()->beautyRadius);
  m_beautifiedFraction = m.beautifiedFraction;
  m_scorchedFraction = m.scorchedFraction;
}

void Abode::MeasureTreeRockBeauty() { m_treeRockBeauty = TreeRockBeautyAt(X(), Y(), Z(), GetHouseValues()->beautyRadius); }

int32_t Abode::GetHeightRating() const { return HeightRatingForHeight(Z()); }

int32_t Abode::GetBeautyRating() const {
  // No cell counted (a beauty radius below 1) rates -3: nothing around it was seen to be beautiful.
  if (GetHouseValues()->beautyRadius < 1.0f) return -3;
  return BeautyRatingForValue(BeautyValue(m_scorchedFraction, m_beautifiedFraction, m_treeRockBeauty));
}
