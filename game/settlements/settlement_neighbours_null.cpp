// Null forms of settlement_neighbours.h: each answers as though its owner had nothing to say
// (frame/svc_null.h notes the call for the tests' recorder).
#include "frame/svc_null.h"
#include "frame/tunables.h"
#include "frame/world.h"
#include "settlements/settlement_neighbours.h"

// ---- asked by the building part, residents and plots (building) ----
namespace {
double abodeIndex(const Abode* abode) { return G ? G->abodes.IndexOf(abode) : -1; }
double templeIndex(const Temple* temple) { return G ? G->temples.IndexOf(temple) : -1; }
}  // namespace
void AbodeUpdate(Abode* abode, float dt) { SeamNote("AbodeUpdate", abodeIndex(abode), dt); }
bool AbodeIsDestroyed(const Abode* abode) { return SeamAnswer("AbodeIsDestroyed", false, abodeIndex(abode)); }
bool AbodeIsDoomed(const Abode* abode) { return SeamAnswer("AbodeIsDoomed", false, abodeIndex(abode)); }
void TempleUpdate(Temple* temple, float dt) { SeamNote("TempleUpdate", templeIndex(temple), dt); }
bool TempleIsDestroyed(const Temple* temple) { return SeamAnswer("TempleIsDestroyed", false, templeIndex(temple)); }
void RemoveAbodeRoads(Abode* abode) { SeamNote("RemoveAbodeRoads", abodeIndex(abode)); }
void ReleaseSettlementPowerUse() { SeamNote("ReleaseSettlementPowerUse"); }
float GetOverrideHousesWithCastles() { return SeamAnswer("GetOverrideHousesWithCastles", 1.0f); }
int32_t HouseBaseSizeForRank(int32_t rank) { return SeamAnswer("HouseBaseSizeForRank", 0, rank); }
float HouseBeautyRadiusForSize(int32_t size) { return SeamAnswer("HouseBeautyRadiusForSize", 0.0f, size); }

// ---- end of the building section ----

// ---- asked by house values, abodes and abode belief (abodes) ----
#include "frame/tunables.h"
#include "settlements/abode.h"

void LoadAbodeFlagModels() { SeamNote("LoadAbodeFlagModels"); }
void ConnectAbodeToSettlement(Abode* abode) { SeamNote("ConnectAbodeToSettlement", G ? G->abodes.IndexOf(abode) : -1); }
bool AddSettlementTempleBelief(int32_t settlement, float amount) {
  return SeamAnswer("AddSettlementTempleBelief", false, settlement, amount);
}
void AddDisaster(float x, float y, float z) { SeamNote("AddDisaster", x, y, z); }
void GodFinger::PlaceRuinRock(float x, float y, float z, float heading) {
  SeamNote("GodFinger::PlaceRuinRock", x, y, z, heading);
}
// No job is chosen: the follower stays inside.
int32_t ChooseJobFromAbode(float x, float y, int32_t level, int32_t kind, int32_t row, int32_t job, float, float,
                           float* outPoint, void** outObject, int32_t side, FollowerAgent*, float weight) {
  if (outPoint) outPoint[0] = x, outPoint[1] = y;
  if (outObject) *outObject = nullptr;
  return SeamAnswer("ChooseJobFromAbode", -1, x, y, level, kind, row, job, side, weight);
}
// Town life: no villager walks and no stall opens.
void Abode::UpdateVillagers(float dt) { SeamNote("Abode::UpdateVillagers", G ? G->abodes.IndexOf(this) : -1, dt); }
void Abode::UpdateTownLife(float dt) { SeamNote("Abode::UpdateTownLife", G ? G->abodes.IndexOf(this) : -1, dt); }
void Abode::ReleaseVillagers() {
  SeamNote("Abode::ReleaseVillagers", G ? G->abodes.IndexOf(this) : -1);
  m_villagers.Reset();
}
// The building part's operations that abodes use, until the building part lands its own: a
// tally that counts its members, a footprint in the occupancy bitmap, uneven cells by the voxel
// heights, and a follower who leaves made at the entry point. No model, sound, market or fight.
#include <cmath>

#include "frame/svc_multiplayer.h"
#include "terrain/voxel_map.h"

namespace {
int32_t roundCell(float v) { return static_cast<int32_t>(std::floor(v + 0.5f)); }
void setFootprint(const Building& b, bool on) {
  if (!G || !G->occupancyBitmap) return;
  const int32_t x0 = b.FootprintX0(), y0 = b.FootprintY0();
  for (int32_t y = y0; y < y0 + b.m_size; ++y)
    for (int32_t x = x0; x < x0 + b.m_size; ++x) {
      if (x < 0 || y < 0 || x >= MAP_CELL_SIDE || y >= MAP_CELL_SIDE) continue;
      uint32_t& word = G->occupancyBitmap[y * OCCUPANCY_ROW_WORDS + x / 32];
      word = on ? word | (1u << (x % 32)) : word & ~(1u << (x % 32));
    }
}
}  // namespace

void ResidentTally::Add(float memberLife, uint32_t kind) {
  if (kind >= TALLY_KINDS || !(memberLife > 0.0f) || !std::isfinite(memberLife)) return;
  ++count;
  ++perKind[kind];
  life[kind] += memberLife;
}
void ResidentTally::Clear() { *this = ResidentTally{}; }
int32_t ResidentTally::GetHighestKind() const {
  for (int32_t k = TALLY_KINDS - 1; k >= 1; --k)
    if (perKind[k]) return k;
  return 0;
}
bool ResidentTally::TakeOne(int32_t* outKind, uint8_t* outSex, float* outLife) {
  for (int32_t k = 0; k < TALLY_KINDS; ++k) {
    if (!perKind[k]) continue;
    const float each = life[k] / static_cast<float>(perKind[k]);
    --perKind[k];
    --count;
    life[k] = perKind[k] ? life[k] - each : 0.0f;
    if (outKind) *outKind = k;
    if (outSex) *outSex = 0;
    if (outLife) *outLife = each;
    return true;
  }
  return false;
}
int32_t Building::Init(int32_t side, float x, float y, float z, float heading, int32_t size, float scale,
                       HouseModelList* houseList, CQxTexture* materialOverride, int32_t firstPartFixed,
                       float sinkDepth) {
  m_heading = heading;
  m_houseList = houseList;
  m_sinkDepth = sinkDepth;
  m_Allegiance = m_soundSide = side;
  m_size = size;
  m_firstPartFixed = firstPartFixed;
  m_scale = scale;
  m_materialOverride = materialOverride;
  m_residents.Clear();
  m_invaders.Clear();
  m_ambientOn = 0;
  m_attackers = 0;
  m_health = 1.0f;
  m_belief = 0.0f;
  m_footprintMargin = 0.0f;
  m_names.clear();
  m_baseHeight = static_cast<int32_t>(GetVoxelHeight(static_cast<int32_t>(x), static_cast<int32_t>(y)));
  m_transform = CQxMat{};
  m_transform.m[0] = m_transform.m[4] = m_transform.m[8] = 1.0f;
  m_transform.tx = x, m_transform.ty = y, m_transform.tz = z;
  MarkFootprint();
  return 0;
}
void Building::SetHouseList(HouseModelList* houseList, CQxTexture* materialOverride) {
  m_houseList = houseList;
  m_materialOverride = materialOverride;
}
CQxVec3 Building::TransformPoint(float lx, float ly, float lz) const { return {X() + lx, Y() + ly, Z() + lz}; }
int32_t Building::FootprintX0() const { return roundCell(X() - static_cast<float>(m_size) / 2.0f); }
int32_t Building::FootprintY0() const { return roundCell(Y() - static_cast<float>(m_size) / 2.0f); }
void Building::CountUnevenCells() {
  const float half = static_cast<float>(m_size) / 2.0f;
  int32_t n = 0;
  for (int32_t cy = roundCell(Y() - half + 0.25f); cy <= roundCell(Y() + half - 0.25f); ++cy)
    for (int32_t cx = roundCell(X() - half + 0.25f); cx <= roundCell(X() + half - 0.25f); ++cx)
      n += static_cast<int32_t>(GetVoxelHeight(cx, cy)) != m_baseHeight;
  m_unevenCells = n;
}
bool Building::IsLocallyOwned() const { return !IsMultiplayerGameRunning() || (G && m_Allegiance == G->playerAllegiance); }
void Building::MarkFootprint() { setFootprint(*this, true); }
void Building::ClearFootprint() { setFootprint(*this, false); }
CQxVec3 Building::GetDoorPoint() const { return {m_entryX, m_entryY, 0.0f}; }
void Building::ComputeEntryPoint() {
  m_entryX = X() - static_cast<float>(m_size) * 0.5f - 0.5f;
  m_entryY = Y();
}
void Building::CheckMarketPoints() {}
void Building::AddResident(float life, int32_t kind) {
  m_residents.Add(life, static_cast<uint32_t>(kind));
  m_residentsChanged = 1;
}
void Building::AddInvader(float life, int32_t kind) {
  m_invaders.Add(life, static_cast<uint32_t>(kind));
  m_residentsChanged = 1;
}
void Building::AddBirth(float life) { AddResident(life, 0); }
bool Building::UpdateFight(float, float, float, float, bool) { return SeamAnswer("Building::UpdateFight", false); }
FollowerAgent* Building::CreateFollower(int32_t mode, ResidentTally* tally, int32_t side, float life, int32_t) {
  SeamNote("Building::CreateFollower", mode, side, life);
  int32_t kind = 0;
  float memberLife = 0.0f;
  if (!G || !tally || !tally->TakeOne(&kind, nullptr, &memberLife)) return nullptr;
  m_residentsChanged = 1;
  FollowerAgent* agent = G->followers.Allocate();
  if (!agent) return nullptr;
  agent->Init(m_entryX, m_entryY, Z(), m_heading, side, nullptr, kind);
  agent->SetLife(life > 0.0f ? life : memberLife);
  return agent;
}
void Building::ReleaseAllFollowers(int32_t mode) {
  while (m_residents.count > 0 && CreateFollower(mode, &m_residents, m_Allegiance, -1.0f, -1)) {
  }
  m_residents.Clear();
}
float Building::GetBeliefFraction(bool, float, float) const { return 0.0f; }
void Building::CollectBelief(bool, float, float, float, float, bool, float) { SeamNote("Building::CollectBelief"); }
bool Building::TakeDamage(float amount) {
  if (!(amount >= 0.0f) || !std::isfinite(amount)) return false;
  m_health = m_health > amount ? m_health - amount : 0.0f;
  return true;
}
void Building::StartAmbientSound() { SeamNote("Building::StartAmbientSound"); }
int32_t* Building::StopAmbientSound() {
  SeamNote("Building::StopAmbientSound");
  return nullptr;
}
float GetCollectEffectScale(float fraction, float, float) { return fraction; }

// ---- end of the abodes section ----

// ---- asked by temples, trees and rocks (temples) ----
bool FireSourceBurnAgain(FireSource*) { return SeamAnswer("FireSourceBurnAgain", false); }
BurnNode* AddToFireGrid(int32_t objectKind, void*, float x, float y) {
  SeamNote("AddToFireGrid", objectKind, x, y);
  return nullptr;
}
float BurnNodeProgress(const BurnNode*) { return SeamAnswer("BurnNodeProgress", 0.0f); }
void AddWonderEvent(float x, float y, float z, int32_t kind) { SeamNote("AddWonderEvent", x, y, z, kind); }
float AbodeBeautyRadius(const Abode* abode) { return SeamAnswer("AbodeBeautyRadius", 0.0f, abodeIndex(abode)); }
void AbodeAddTreeRockBeauty(Abode* abode, float delta) { SeamNote("AbodeAddTreeRockBeauty", abodeIndex(abode), delta); }

// ---- end of the temples section ----
