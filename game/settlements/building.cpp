// Placement, models, belief, health and sound of the building part, the building pass, and the
// small routines the game shares.
#include "settlements/building.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "frame/game_clock.h"
#include "frame/game_reset.h"
#include "frame/locator.h"
#include "frame/resource_classes.h"
#include "frame/resource_tables.h"
#include "frame/seam_recorder.h"
#include "frame/svc_multiplayer.h"
#include "frame/svc_online.h"
#include "frame/svc_render.h"
#include "frame/tunables.h"
#include "frame/world.h"
#include "graphics/material.h"
#include "level/level_content.h"
#include "qxcrt/qxcrt.h"
#include "render/sequencer.h"
#include "render/shader_binding.h"
#include "settlements/house_values.h"
#include "render/sound.h"
#include "settlements/settlement.h"
#include "population/disasters.h"
#include "settlements/wallet.h"
#include "terrain/voxel_map.h"

// Places buildings and carries them through their life for the abode and temple code. Init builds
// the transform, binds the models and marks the footprint; SetHouseList later swaps the models,
// and the belief, damage and sound operations work on the same record. UpdateBuildings drives the
// pass: every abode and temple is updated first, then destroyed ones are released and freed, then
// the settlements run. g_state links the two halves of the collect sound: CollectBelief stamps the
// time and posts the sound, and a later pass resets it after a quiet spell.
AUTOREG(beliefCollectSoundReset, 3.0f);
AUTOREG(treeBeautyValue, 0.3f);
AUTOREG(rockBeautyValue, -0.3f);

namespace {

constexpr int32_t kSoundCategory = 3;
constexpr uint32_t kAmbientStartOwn = 0xE9338795u;
constexpr uint32_t kAmbientStartOther = 0x3170631Au;
constexpr uint32_t kAmbientStopOwn = 0x75E00DAFu;
constexpr uint32_t kAmbientStopOther = 0x5E1C77F9u;
constexpr uint32_t kCollectAmountParameter = 0x9092075Fu;
constexpr uint32_t kCollectLoud = 0x0537E0B1u;
constexpr uint32_t kCollectQuiet = 0x674673F6u;
constexpr uint32_t kCollectReset = 0xF178637Au;
constexpr uint32_t kCollectNumberColour = 0xC040FFu;
constexpr float kAttackerDecaySeconds = 2.0f;
// The building and transparent-building techniques of the shader table.
constexpr int32_t kBuildingShader = 11;
constexpr int32_t kTransparentBuildingShader = 19;

BuildingModuleState g_state;

// Zeroed times mean an idle collect sound and an attacker tick that is due at once; with
// collectSound null, the next collect allocates its object anew.
void resetBuildingState() { g_state = BuildingModuleState{}; }
GAME_RESET_HOOK(BuildingPart, resetBuildingState);

ShaderTechniqueRef* techniqueOf(int32_t shader) {
  VfxShaderBinding* binding = GetShaderTechniqueBinding(shader);
  return binding ? binding->technique : nullptr;
}

// A bare cast would truncate toward zero and shift cells below the origin: for -1.2, floor(-0.7)
// gives -1 where a cast would give 0.
int32_t roundCell(float v) { return static_cast<int32_t>(std::floor(v + 0.5f)); }

// The model table's rows are bound on first use; an index of -1 is none.
CQxResource* modelVariant(int32_t index, int32_t shader, CQxTexture* texture, Locator** outLocator) {
  // Unlike GetModelAndLocator, this path leaves outLocator untouched, so callers clear m_locator
  // before they call.
  if (index < 0) return nullptr;
  return GetModelVariant(index, techniqueOf(shader), texture, outLocator);
}

}  // namespace

// ---- small routines ----

int32_t RandomIntRange(int32_t a, int32_t b) {
  // The masked draw is 0..32767 and the shift divides by 32768, so b is not reached: for a = 2, b
  // = 6 the top draw gives 131068 >> 15 = 3, hence 5. The 64-bit product keeps wide ranges from
  // overflowing; equal ends return a.
  return a + static_cast<int32_t>((static_cast<int64_t>(qxcrt::rand() & 0x7fff) * (b - a)) >> 15);
}

int32_t CountBits(uint32_t v) { return __builtin_popcount(v); }

// Row-major self = self x other. The product is built in a local array because self's old entries
// are still needed while later ones are computed.
void MultiplyMatrix33(float* self, const float* other) {
  float out[9];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      out[r * 3 + c] = self[r * 3] * other[c] + self[r * 3 + 1] * other[3 + c] + self[r * 3 + 2] * other[6 + c];
  std::memcpy(self, out, sizeof out);
}

// The order is the reverse of MultiplyMatrix33: the 3x3 part becomes other x self. self is changed
// as well as out, and it keeps its own translation; other's translation takes no part.
void MultiplyMatrix34(CQxMat* out, CQxMat* self, const CQxMat* other) {
  float rotation[9];
  std::memcpy(rotation, other->m, sizeof rotation);
  MultiplyMatrix33(rotation, self->m);
  std::memcpy(self->m, rotation, sizeof rotation);
  if (out != self) *out = *self;
}

// v must not have zero length, as 0 / 0 gives NaN. out may be v itself, since the length is taken
// before anything is written.
void Normalise2(float* out, const float* v) {
  const float length = std::sqrt(v[0] * v[0] + v[1] * v[1]);
  out[0] = v[0] / length;
  out[1] = v[1] / length;
}

CQxResource* GetModelAndLocator(int32_t modelIndex, Locator** outLocator) {
  if (outLocator) *outLocator = nullptr;
  if (modelIndex < 0) return nullptr;
  return GetModel(modelIndex, outLocator);
}

// ---- placement and models ----

int32_t Building::FootprintX0() const { return roundCell(X() - static_cast<float>(m_size) / 2.0f); }
// With size 3 at Y = 10, 10 - 1.5 = 8.5 rounds to 9, so the cells are 9 to 11, centred on 10.
int32_t Building::FootprintY0() const { return roundCell(Y() - static_cast<float>(m_size) / 2.0f); }

// Returns 0 in every case. m_state, m_kind and m_networkId are not written here, so their values
// must come from elsewhere. A null houseList is accepted and leaves the models null, but
// SetHouseList will then refuse to give the building a list later.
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
  m_residents = ResidentTally{};
  m_invaders = ResidentTally{};
  m_ambientOn = 0;
  m_soundObject = nullptr;
  m_locator = nullptr;
  m_altModel = nullptr;
  m_floaterModel = nullptr;
  m_attackers = 0;
  m_belief = 0;
  m_footprintMargin = 0;
  std::memset(m_stallQueue, 0, sizeof m_stallQueue);
  m_stallMask = 0;
  std::memset(m_marketPoints, 0, sizeof m_marketPoints);
  m_marketPairCount = 0;
  m_entryX = m_entryY = 0;
  m_names.clear();
  m_health = 1.0f;
  m_baseHeight = static_cast<int32_t>(GetVoxelHeight(static_cast<int32_t>(x), static_cast<int32_t>(y)));

  // S x R with S = diag(scale x 0.003, scale x 0.003, 0.003) and R the turn by -heading.
  const float s = m_scale * BUILDING_MODEL_SCALE;
  // Points are row vectors (see TransformPoint), so the negated angle turns the model by +heading
  // on the map: at heading pi/2 the model's +x axis points along map +y. m_scale widens x and y
  // only; the height keeps the plain model scale.
  const float theta = -heading;
  float scaleM[9] = {s, 0, 0, 0, s, 0, 0, 0, BUILDING_MODEL_SCALE};
  const float rotation[9] = {std::cos(theta), -std::sin(theta), 0, std::sin(theta), std::cos(theta), 0, 0, 0, 1};
  MultiplyMatrix33(scaleM, rotation);
  std::memcpy(m_transform.m, scaleM, sizeof scaleM);
  m_transform.tx = x;
  m_transform.ty = y;
  m_transform.tz = z;

  m_model = m_passOneModel = m_scaffoldModel = m_scaffoldPassOneModel = nullptr;
  if (houseList) {
    m_model = modelVariant(houseList->models[HOUSE_MODEL_MAIN], kBuildingShader, materialOverride, &m_locator);
    m_passOneModel = modelVariant(houseList->models[HOUSE_MODEL_PASS_ONE], kTransparentBuildingShader, nullptr,
                                  nullptr);
    m_scaffoldModel = GetModelAndLocator(houseList->models[HOUSE_MODEL_SCAFFOLD], nullptr);
    m_scaffoldPassOneModel = GetModelAndLocator(houseList->models[HOUSE_MODEL_SCAFFOLD_PASS_ONE], nullptr);
  }
  LoadMarketPoints();
  // FootprintX0 and FootprintY0 are derived from the transform and m_size, so both must be set
  // before the footprint is marked.
  MarkFootprint();
  m_names.clear();
  return 0;
}

void Building::SetHouseList(HouseModelList* houseList, CQxTexture* materialOverride) {
  // On refusal the old list, material and models all stay as they were.
  if (!m_houseList || !houseList) {
    QxCrtErrorShow("Bad house list - critical error so exiting.\n");
    return;
  }
  m_houseList = houseList;
  m_materialOverride = materialOverride;
  // Cleared first because a main model index of -1 would otherwise leave the old model's locator
  // in place.
  m_locator = nullptr;
  m_model = modelVariant(houseList->models[HOUSE_MODEL_MAIN], kBuildingShader, materialOverride, &m_locator);
  // Strips the blend bits and the no-depth-write flag from the main model's materials, so that it
  // draws opaque and writes depth. The step is skipped when the resource link or either of its
  // functions is absent.
  if (m_model && gResourceClassLink && gResourceClassLink->modelMaterial && gResourceClassLink->modelMaterialCount) {
    const int count = gResourceClassLink->modelMaterialCount(m_model);
    for (int i = 0; i < count; ++i)
      if (CQxMaterial* material = gResourceClassLink->modelMaterial(m_model, i))
        material->flags &= ~(QX_MATERIAL_BLEND_MASK | QX_MATERIAL_NO_DEPTH_WRITE);
  }
  m_passOneModel = modelVariant(houseList->models[HOUSE_MODEL_PASS_ONE], kTransparentBuildingShader, nullptr, nullptr);
  LoadMarketPoints();
}

// A modelIndex of -1 removes the floater model. extraB comes before extraA, and since both are
// floats the compiler will not catch a swap.
void Building::SetFloater(int32_t modelIndex, float extraB, float extraA, int32_t showFloater, float angle,
                          float spin) {
  m_floaterModel = modelVariant(modelIndex, kTransparentBuildingShader, nullptr, nullptr);
  m_floaterExtraB = extraB;
  m_floaterExtraA = extraA;
  m_showFloater = showFloater;
  m_floaterAngle = angle;
  m_floaterSpin = spin;
}

CQxResource* Building::GetPartModel(int32_t part, int32_t pass) const {
  if (!m_houseList || part < 0 || pass < 0 || pass > 1) return nullptr;
  // Part 3 in pass 1 is slot 5 + 6 + 1 = 12. Part 15 in pass 1 is slot 36, the last one; part 16
  // is refused below. The part count in slot 4 is not consulted.
  const int32_t slot = HOUSE_MODEL_FIRST_PART + 2 * part + pass;
  if (slot >= HOUSE_MODEL_LIST_SIZE) return nullptr;
  const int32_t index = m_houseList->models[slot];
  if (index < 0) return nullptr;
  return pass == 0 ? modelVariant(index, kBuildingShader, m_materialOverride, nullptr)
                   : GetModelAndLocator(index, nullptr);
}

// Takes model units and returns map units: at scale 1 and heading 0, lx = 1000 lands 3 units from
// the building's x.
CQxVec3 Building::TransformPoint(float lx, float ly, float lz) const {
  const float* m = m_transform.m;
  return {lx * m[0] + ly * m[3] + lz * m[6] + m_transform.tx, lx * m[1] + ly * m[4] + lz * m[7] + m_transform.ty,
          lx * m[2] + ly * m[5] + lz * m[8] + m_transform.tz};
}

void Building::CountUnevenCells() {
  const float half = static_cast<float>(m_size) / 2.0f;
  // The 0.25 inset keeps the far edge from rounding into the next cell: size 3 at X = 10 spans
  // 8.75 to 11.25, cells 9 to 11, while a bare 11.5 would round to 12.
  const int32_t x0 = roundCell(X() - half + 0.25f), x1 = roundCell(X() + half - 0.25f);
  const int32_t y0 = roundCell(Y() - half + 0.25f), y1 = roundCell(Y() + half - 0.25f);
  int32_t uneven = 0;
  for (int32_t cy = y0; cy <= y1; ++cy)
    for (int32_t cx = x0; cx <= x1; ++cx)
      if (GetVoxelHeight(cx, cy) != static_cast<float>(m_baseHeight)) ++uneven;
  m_unevenCells = uneven;
}

bool Building::IsLocallyOwned() const {
  // Outside multiplayer every building counts as locally owned, a rival's too.
  return !IsMultiplayerGameRunning() || (G && m_Allegiance == G->playerAllegiance);
}

// ---- belief, health and sound ----

float Building::GetBeliefFraction(bool useRange, float min, float max) const {
  if (!useRange) return 0.0f;
  // Not clamped: 30 in the range 20 to 40 gives 0.5, but 50 gives 1.5. Equal ends are handled
  // below to avoid dividing by zero.
  if (min != max) return (m_belief - min) / (max - min);
  return m_belief == max ? 1.0f : 0.0f;
}

// With both ends 0 and a fraction of 0.5 the result is 0.25 + 0.25 x 0.5 = 0.375.
float GetCollectEffectScale(float fraction, float scaleAtMin, float scaleAtMax) {
  if (scaleAtMin == 0.0f) scaleAtMin = 0.25f;
  if (scaleAtMax == 0.0f) scaleAtMax = 0.5f;
  return scaleAtMin + (scaleAtMax - scaleAtMin) * fraction;
}

// scaleAtMax precedes scaleAtMin here, the reverse of GetCollectEffectScale.
void Building::CollectBelief(bool useRange, float min, float max, float scaleAtMax, float scaleAtMin, bool loud,
                             float height) {
  const float fraction = GetBeliefFraction(useRange, min, max);
  const float k = GetCollectEffectScale(fraction, scaleAtMin, scaleAtMax);
  // A belief that is not a finite amount credits nothing rather than a wrapped count.
  const float held = std::isfinite(m_belief) && m_belief > 0.0f ? std::trunc(m_belief) : 0.0f;
  // 2147483520 is the largest float below 2^31; converting anything greater to int32_t would
  // overflow.
  const int32_t whole = held < 2147483520.0f ? static_cast<int32_t>(held) : 2147483520;
  GainBeliefWhole(whole, TRT_COLLECT);
  SpawnFloatingNumber(X(), Y(), Z() + height + 0.5f, 0.0f, whole, kCollectNumberColour);
  TrackMetric(m_belief == max ? "progress:belief:house:max" : "progress:belief:house:min", 1.0f, 0);

  const float at[3] = {X(), Y(), Z()};
  SoundSetParameter(kCollectAmountParameter, m_belief, -1);
  if (!g_state.collectSound) g_state.collectSound = SoundAllocGameObject();
  if (g_state.collectSound)
    SoundPostEventOnObject(loud ? kCollectLoud : kCollectQuiet, at, kSoundCategory, g_state.collectSound, 0);

  // Each collect, from whichever building, restarts the wait that UpdateBuildings measures before
  // it resets the sound.
  g_state.lastBeliefCollectTime = GetGameTime();
  // Emptied only after the fraction, the credit, the metric and the sound parameter have read it.
  // The part below a whole unit is dropped: 12.7 credits 12 and leaves 0.
  m_belief = 0.0f;
  if (G) {
    G->lastBeliefCollectTime = g_state.lastBeliefCollectTime;
    G->lastBeliefCollectPos[0] = X();
    G->lastBeliefCollectPos[1] = Y();
  }

  const float effectAt[4] = {X(), Y(), Z() + height, 0.0f};
  const int32_t instance = GetSequencer().StartInstance(G ? G->vfxBeliefCollect : -1, effectAt, nullptr);
  if (instance >= 0) GetSequencer().AdjustInstance(instance, 2.0f * k, 2.0f * k, 0, 0);
}

float Building::GetFloaterHeight(float z, float height) const {
  // For z = 10 and height = 2 this is 11.7; a building of size 7 or more is raised to 12.7 while
  // the castle override is on.
  float out = z - 0.3f + height;
  if (m_size >= 7 && IsCastleOverrideOn()) out += 1.0f;
  return out;
}

bool Building::TakeDamage(float amount) {
  // The amount may come from the other peer's "DamageHouse" event: a negative one would heal past
  // full and a NaN would poison the health for good.
  if (!std::isfinite(amount) || amount < 0.0f) return false;
  m_health = std::max(m_health - amount, 0.0f);
  // Only damage to a building that is not the local player's is sent, so a hit received from the
  // peer on an own building is not echoed back. The full amount goes out, even where health
  // stopped at 0.
  if (IsMultiplayerGameRunning() && G && m_Allegiance != G->playerAllegiance) SendDamageHouseEvent(this, amount);
  return true;
}

void Building::StartAmbientSound() {
  // A repeated call keeps the loop already playing, so one building never holds two sound objects.
  if (m_soundObject) return;
  m_soundObject = SoundAllocGameObject();
  if (!m_soundObject) return;
  const float at[3] = {X(), Y(), Z()};
  const bool own = G && m_Allegiance == G->playerAllegiance;
  SoundPostEventOnObject(own ? kAmbientStartOwn : kAmbientStartOther, at, kSoundCategory, m_soundObject, 0);
  // Remembered because m_Allegiance may change while the loop plays, and the stop event must match
  // the start event.
  m_soundSide = m_Allegiance;
}

// The returned pointer has already been freed: it tells the caller that a loop was stopped and
// must not be used as a sound object.
int32_t* Building::StopAmbientSound() {
  if (!m_soundObject) return nullptr;
  int32_t* freed = m_soundObject;
  const float at[3] = {X(), Y(), Z()};
  const bool own = G && m_soundSide == G->playerAllegiance;
  SoundPostEventOnObject(own ? kAmbientStopOwn : kAmbientStopOther, at, kSoundCategory, m_soundObject, 0);
  SoundFreeGameObject(m_soundObject);
  m_soundObject = nullptr;
  return freed;
}

// ---- the building pass ----

void UpdateBuildings(float dt) {
  SeamNote("UpdateBuildings", dt);
  if (!G) return;
  // A heading waiting for its land is settled here rather than when drawn, so that footprints and
  // the navigation map come out the same with drawing off.
  for (Abode* a = G->abodes.First(); a; a = G->abodes.Next(a)) {
    a->building.ResolvePlotHeading();
    a->Update(dt);
  }
  for (Temple* t = G->temples.First(); t; t = G->temples.Next(t)) {
    t->building.ResolvePlotHeading();
    t->Update(dt);
  }

  const float now = GetGameTime();
  const bool tick = now >= g_state.nextAttackerTick;

  // Destroyed buildings go only here, after every update ran, so no update sees a freed record.
  for (Abode* a = G->abodes.First(); a;) {
    Building& b = a->building;
    if (!a->m_destroyed) {
      // Only abodes decay here, one attacker per tick. The next tick is set from the current time,
      // so a long pause costs a single step rather than several.
      if (tick) b.m_attackers = std::max(b.m_attackers - 1, 0);
      a = G->abodes.Next(a);
      continue;
    }
    RemoveAbodeRoads(a);
    if (!a->m_doomed) b.ClearFootprint();
    MarkPlotGridDirty(static_cast<int32_t>(b.X()), static_cast<int32_t>(b.Y()));
    a->Release();
    // Free hands back the next abode, as the freed record can no longer be asked for it. b refers
    // into that record, so its last use must come before this line.
    a = G->abodes.Free(a);
  }
  for (Temple* t = G->temples.First(); t;) {
    if (!t->m_destroyed) {
      t = G->temples.Next(t);
      continue;
    }
    Building& b = t->building;
    b.ClearFootprint();
    MarkPlotGridDirty(static_cast<int32_t>(b.X()), static_cast<int32_t>(b.Y()));
    t->Release();
    // The kind is read before Free, because b lies inside the temple's record.
    if (b.m_kind == BUILDING_KIND_SETTLEMENT_TEMPLE) ReleaseSettlementPowerUse();
    t = G->temples.Free(t);
  }
  if (tick) g_state.nextAttackerTick = now + kAttackerDecaySeconds;

  // With the default of 3, a collect at 10.0 is reset on the first pass after 13.0. Setting the
  // stamp back to 0 makes this run once per spell of collecting.
  if (g_state.lastBeliefCollectTime != 0.0f && now - g_state.lastBeliefCollectTime > beliefCollectSoundReset &&
      g_state.collectSound) {
    SoundUnregisterObject(*g_state.collectSound);
    SoundRegisterObject(*g_state.collectSound);
    g_state.lastBeliefCollectTime = 0.0f;
    SoundPostEventOnObject(kCollectReset, nullptr, kSoundCategory, g_state.collectSound, 0);
  }
  // Runs after the removals, when the destroyed abodes and temples handled above have left G's
  // lists.
  UpdateSettlements(dt);
}
