// What a complete abode makes of its residents: belief (into its own store or its settlement's
// temple), new followers, followers sent out on jobs, and the estimates and prices the HUD shows.
#include <algorithm>
#include <cmath>

#include "frame/boot_data.h"
#include "frame/game_clock.h"
#include "frame/temple_kinds.h"
#include "frame/svc_multiplayer.h"
#include "frame/tunables.h"
#include "frame/world.h"
#include "level/level_start.h"
#include "population/follower_agent.h"
#include "population/job.h"
#include "population/nav_map.h"
#include "population/wolf.h"
#include "render/sound.h"
#include "settlements/abode.h"
#include "settlements/house_values.h"
#include "settlements/settlement.h"
#include "population/disasters.h"
#include "settlements/unlocks.h"

AUTOREG(timeOutForSleepMode, 3000.0f);
AUTOREG(MaxSurroundingsBeautyBirthRateModifier, 1.4f);
AUTOREG(MaxHeightBeautyBirthRateModifier, 1.1f);
AUTOREG(MaxPeopleBeautyBirthRateModifier, 1.2f);
AUTOREG(MaxSurroundingsBeautyBeliefRateModifier, 1.1f);
AUTOREG(MaxHeightBeautyBeliefRateModifier, 1.5f);
AUTOREG(MaxPeopleBeautyBeliefRateModifier, 1.2f);
AUTOREG(beliefAtSeaLevel, 2.0f);
AUTOREG(beliefAtMaxHeight, 1.0f);
AUTOREG(GemsPerBeliefSecond, 0.00035f);

namespace {

// Divides a height into whole terrain steps, cut down: z 6.1 gives 20.
constexpr float kTerrainStep = 0.3f;
// Large and positive, so the test for a negative wait in UpdateBirths fails and no birth falls due
// during armageddon.
constexpr float kArmageddonBirthWait = 1000000.0f;
constexpr int32_t kTempleComplete = 7;
constexpr int32_t kTempleFertility = 3;
constexpr int32_t kTempleExploration = 7;
// Indexed by the followers still missing less one; the last entry serves four or more.
constexpr uint32_t kSoundCountdown[4] = {0xF617900Eu, 0x58E8605Fu, 0xA60D55D0u, 0x1E595AC2u};
constexpr uint32_t kSoundStoryBirth = 0xE5028B86u;
constexpr uint32_t kSoundFlagRises = 0xEF013647u;
// The two weights add up to 1, so the smoothed fullness cannot leave 0..1.
constexpr float kFullnessNew = 0.100000024f;  // single-precision 0.1 and 0.9
constexpr float kFullnessOld = 0.899999976f;
// Keeps the divisor in secondsToBelief above zero, since the height factor is not clamped and
// turns negative on very high ground.
constexpr float kMinBeliefRate = 0.0001f;
constexpr float kSeaLevelHeight = 5.7000003f;
constexpr float kHeightRange = 13.5f;

// Falls back to 1 without a world or for a zero, negative or non-finite factor. birthSeconds
// divides by the result, so it must stay above zero.
float upgrade(int32_t factor) {
  if (!G) return 1.0f;
  const float v = G->upgradeFactors[factor];
  return std::isfinite(v) && v > 0.0f ? v : 1.0f;
}
float buildTimeMultiplier() { return upgrade(UPGRADE_BUILD_TIME); }
float birthRateMultiplier() { return upgrade(UPGRADE_BIRTH_RATE); }
float abodeBeliefMultiplier() { return upgrade(UPGRADE_ABODE_BELIEF); }

// A rating -3..3 as a factor from 1 (at -3) to max (at +3).
float ratingFactor(int32_t rating, float max) { return (max - 1.0f) * static_cast<float>(rating + 3) / 6.0f + 1.0f; }

// The initial follower time of that birth, 0 when the list has ended there.
int32_t initialFollowerTime(int32_t birth) {
  // A missing table or a birth number outside it also gives 0, so callers need only one test for
  // the end of the list.
  const FollowerTimeRow* times = gBootTables.currentFollowerTimes;
  if (!times || birth < 0 || birth >= FOLLOWER_TIME_ROWS) return 0;
  return times[birth].time;
}

float squaredDistance(const Building& a, const Building& b) {
  const float dx = a.X() - b.X(), dy = a.Y() - b.Y(), dz = a.Z() - b.Z();
  return dx * dx + dy * dy + dz * dz;
}

// The temples of a side that are complete and of a kind, nearer than the kind's radius.
template <typename Visit>
void forTemplesInReach(const Building& from, int32_t side, int32_t kind, Visit visit) {
  if (!G) return;
  const TempleKindValues* values = GetTempleKindValues(kind);
  if (!values) return;
  for (Temple* t = G->temples.First(); t; t = G->temples.Next(t)) {
    const Building& b = t->building;
    // All three must match: the kind asked for, finished building, and the same side as the caller
    // named.
    if (b.m_kind != kind || b.m_state != kTempleComplete || b.m_Allegiance != side) continue;
    // Both sides are squared to spare the root. Height counts in the distance, and a temple
    // exactly at the radius is out of reach.
    if (squaredDistance(from, b) < values->radius * values->radius) visit(*values);
  }
}

}  // namespace

bool IsSleepMode() {
  // A negative timeout switches sleep mode off altogether.
  return G && G->worldPlayTime >= timeOutForSleepMode && timeOutForSleepMode >= 0.0f && G->gameMode == 0;
}

float FertilityFactorFor(const Building& at, int32_t side) {
  float factor = 1.0f;
  // The effect is assigned, not multiplied, so two fertility temples in reach help no more than
  // one.
  forTemplesInReach(at, side, kTempleFertility, [&](const TempleKindValues& v) { factor = v.effect; });
  return factor;
}

float Abode::GetBuildTime() const { return GetHouseValues()->buildTime * buildTimeMultiplier(); }
float Abode::GetMaxBelief() const { return GetHouseValues()->maxBelief * abodeBeliefMultiplier(); }
float Abode::GetBuildSecondsLeft() const {
  // Zero in every other state, also while a floor is being added.
  return building.m_state == ABODE_BUILDING ? GetBuildTime() - m_buildProgress : 0.0f;
}

int32_t Abode::GetResidentKind() const {
  const int32_t k = building.m_residents.GetHighestKind();
  return k == 1 || k == 2 ? k : 0;
}

bool Abode::CanGenerateBelief() const {
  if (IsTotemTarget(this)) return false;
  // Any damage stops belief, because health must be at least 1. The building state is not tested
  // here, so a caller that cares about it has to look itself.
  return building.m_health >= 1.0f && Residents() >= 1 && !building.m_ambientOn &&
         !(IsUnlocked("DONT_GENERATE_BELIEF_FOR_RANK_1") && m_rank <= 1 && G && G->gameMode == 0) &&
         !(G && G->armageddon);
}

void Abode::GenerateBelief(float dt) {
  if (CanGenerateBelief()) {
    const HouseValuesRow* row = GetHouseValues();
    // Residents beyond the row's capacity add nothing.
    const float n = static_cast<float>(std::min(Residents(), row->capacity));
    const float base = IsSleepMode() ? row->sleepModeBeliefModifier : row->beliefModifier;
    // The resident count is raised to the row's exponent, so belief need not grow in step with it.
    // With both ratings at 0 and the default tunables, height gives 1 + 0.5 * 3 / 6 = 1.25 and
    // beauty 1.05, together about 1.31 times the base.
    const float amount = ratingFactor(GetHeightRating(), MaxHeightBeautyBeliefRateModifier) *
                         std::pow(n, row->beliefMultiplierPerPeepInHouse) * dt * base *
                         ratingFactor(GetBeautyRating(), MaxSurroundingsBeautyBeliefRateModifier) *
                         ((MaxPeopleBeautyBeliefRateModifier - 1.0f) * 0.0f + 1.0f);
    if (m_settlement == -1)
      building.m_belief += amount;
    else
      AddSettlementTempleBelief(m_settlement, amount);  // lost when the settlement has no temple
  }
  // Runs even when nothing was made, so a store left above a maximum that has since dropped is
  // trimmed as well.
  building.m_belief = std::min(building.m_belief, GetMaxBelief());
}

void Abode::AccrueBelief(int32_t seconds) {
  if (seconds <= 0) return;
  const HouseValuesRow* row = GetHouseValues();
  const float n = static_cast<float>(std::min(Residents(), row->capacity));
  // The whole absence is worked out in one step, from the residents and row as they are now.
  // Ratings play no part, and neither does CanGenerateBelief.
  const float amount = std::pow(n, row->beliefMultiplierPerPeepInHouse) * static_cast<float>(seconds) *
                       row->sleepModeBeliefModifier;
  if (m_settlement == -1)
    building.m_belief = std::min(building.m_belief + amount, GetMaxBelief());
  else
    AddSettlementTempleBelief(m_settlement, amount);
}

void Abode::CollectBelief() {
  // A settlement's abodes pay into its temple as they go, so there is nothing to collect here.
  if (m_settlement != -1) return;
  const HouseValuesRow* row = GetHouseValues();
  building.CollectBelief(building.m_state == ABODE_COMPLETE, row->minBelief, GetMaxBelief(), row->bubbleMax,
                         row->bubbleMin, false, 1.5f);
}

float Abode::GetCollectEffectScale(float fraction) const {
  const HouseValuesRow* row = GetHouseValues();
  // Exactly -1 asks for the fraction of the belief stored now; other values are used as given.
  if (fraction == -1.0f)
    fraction = building.GetBeliefFraction(building.m_state == ABODE_COMPLETE, row->minBelief, GetMaxBelief());
  return ::GetCollectEffectScale(fraction, row->bubbleMin, row->bubbleMax);
}

bool Abode::FillBelief() {
  const float max = GetHouseValues()->maxBelief;
  // A store already at or above this value is left alone, so filling never lowers it.
  if (!(building.m_belief < max)) return false;
  building.m_belief = max;
  return true;
}

namespace {
// Seconds per birth once the initial times are used up; the log of the own population stretches
// it when the row asks. A population of 0 has no log: the birth is due at once (-1 per birth).
float birthSeconds(const HouseValuesRow& row) {
  float l = 1.0f;
  if (row.isBirthrateLog) {
    const int32_t p = G ? G->populationCount : 0;
    if (p <= 0) return -1.0f;
    // A population of 10 leaves the row's time as it is, 100 doubles it and 1000 triples it. At 1
    // the logarithm is 0, so a birth is due as soon as there is progress.
    l = std::log10(static_cast<float>(p));
  }
  // The birth upgrade shortens the time only outside sleep mode.
  return IsSleepMode() ? row.sleepModeBirthRate * l : row.birthRate * l / birthRateMultiplier();
}
}  // namespace

float Abode::GetSecondsUntilBirth() const {
  if (G && G->armageddon) return kArmageddonBirthWait;
  const int32_t births = G ? G->birthCount : 0;
  const int32_t listed = initialFollowerTime(births);
  // The result goes negative once progress has passed the time: listed 20 with progress 20.5 gives
  // -0.5, which UpdateBirths takes as due.
  if (listed != 0) return static_cast<float>(listed) - m_birthProgress;
  return birthSeconds(*GetHouseValues()) - m_birthProgress;
}

void Abode::UpdateBirths(float dt) {
  const HouseValuesRow* row = GetHouseValues();
  const int32_t n = Residents();
  // Progress made so far is kept while births are held up, and goes on from there afterwards.
  if (n < 1 || building.m_ambientOn || n >= row->capacity || IsPopulationCapReached()) return;
  // Progress is in weighted seconds: poor health slows it and a fertility temple scales it. At
  // full health with both ratings 0 and fertility 1, the default tunables give 1.05 * 1.2 = 1.26
  // per second.
  m_birthProgress += ((MaxPeopleBeautyBirthRateModifier - 1.0f) * 0.0f + 1.0f) *
                     ratingFactor(GetHeightRating(), MaxHeightBeautyBirthRateModifier) * dt * m_fertilityFactor *
                     building.m_health * ratingFactor(GetBeautyRating(), MaxSurroundingsBeautyBirthRateModifier);
  if (!(GetSecondsUntilBirth() < 0.0f)) return;
  // The count is shared by the whole world and is the index into the initial times, so one abode's
  // birth moves every abode on to the next entry.
  if (G) ++G->birthCount;
  const float p[3] = {X(), Y(), Z()};
  // n is the count before this birth. At these two sizes the birth passes without the countdown
  // and story sounds.
  if (n != row->baseSprogUnlock && n != row->sprog100) {
    const int32_t missing = G ? G->populationGoal - G->populationCount : 0;
    // With the goal reached there is nothing to count down.
    if (missing > 0) SoundPostEvent(kSoundCountdown[std::min(missing, 4) - 1], p, 0, SOUND_ONESHOT_OBJECT, 0);
    if (G && G->gameMode == 0) SoundPostEvent(kSoundStoryBirth, p, 0, SOUND_ONESHOT_OBJECT, 0);
  }
  // Time beyond the due moment is dropped, so a long step yields one birth at most.
  m_birthProgress = 0.0f;
  building.AddBirth(InitialLife);
  building.m_residentsChanged = 1;
}

float Abode::GetSecondsUntilFull() const {
  const HouseValuesRow* row = GetHouseValues();
  const int32_t n = Residents();
  if (n >= row->capacity) return 0.0f;
  // Below baseSprogUnlock this counts the births needed to pass it by one, the size at which
  // UpdateFullness starts to raise the flag; from there on just the next birth counts. With an
  // unlock of 5, 3 residents need 3 births and 5 need 1.
  const int32_t k = n < row->baseSprogUnlock ? row->baseSprogUnlock - n + 1 : 1;
  const int32_t births = G ? G->birthCount : 0;
  float sum = 0.0f;
  int32_t timed = 0;
  // Listed times are used while they last. For k = 3 with entries 20, 30 and then 0, the sum is 50
  // and one birth is left for the regular rate below.
  while (timed < k) {
    const int32_t listed = initialFollowerTime(births + timed);
    if (listed == 0) break;
    sum += static_cast<float>(listed);
    ++timed;
  }
  // The clamp turns the -1 of an empty population into no wait.
  sum += static_cast<float>(k - timed) * std::max(0.0f, birthSeconds(*row));
  // Progress counts once, towards the first of these births.
  return std::max(0.0f, sum - m_birthProgress);
}

namespace {
float secondsToBelief(const Abode& a, float target, bool full) {
  // Zero stands both for a target already reached and for an abode that cannot make belief now.
  if (!a.CanGenerateBelief() || !(a.building.m_belief < target)) return 0.0f;
  const HouseValuesRow* row = a.GetHouseValues();
  // The estimate for a full store assumes a full house, whatever the number of residents.
  const float n = static_cast<float>(full ? row->capacity : std::min(a.Residents(), row->capacity));
  const float base = IsSleepMode() ? row->sleepModeBeliefModifier : row->beliefModifier;
  const float rate = std::max(kMinBeliefRate, std::pow(n, row->beliefMultiplierPerPeepInHouse) * base *
                                                  a.GetHeightBeliefFactor());
  return (target - a.building.m_belief) / rate;
}
}  // namespace

float Abode::GetSecondsUntilBeliefBubble() const { return secondsToBelief(*this, GetHouseValues()->minBelief, false); }
float Abode::GetSecondsUntilBeliefFull() const { return secondsToBelief(*this, GetHouseValues()->maxBelief, true); }

int32_t Abode::GetGemsToFillBelief() const {
  // Adding 0.9 before the cut rounds up unless the fraction is below about 0.1: 10000 seconds cost
  // 3.5, so 4 gems, and 0 seconds cost none.
  return static_cast<int32_t>(GemsPerBeliefSecond * GetSecondsUntilBeliefFull() + 0.9f);
}

float Abode::GetHeightBeliefFactor() const {
  // A straight line between the two tunables: with their defaults 2 at height 5.7, 1.5 at 12.45
  // and 1 at 19.2. It runs on unclamped beyond both ends.
  return beliefAtSeaLevel + (Z() - kSeaLevelHeight) * (beliefAtMaxHeight - beliefAtSeaLevel) / kHeightRange;
}

void Abode::ReleaseSprog(int32_t mode, float interval, float weight, bool own) {
  const float t = GetGameTime();
  if (mode == -1 || building.m_state != ABODE_COMPLETE || GetSpareResidents() == 0 || t - m_lastReleaseTime < interval)
    return;
  // Stamped before a job is sought, so an attempt that finds none also waits out the interval.
  m_lastReleaseTime = t;
  if (own)
    forTemplesInReach(building, building.m_Allegiance, kTempleExploration, [&](const TempleKindValues&) {
      // An exploration temple in reach overrides the caller's mode and weight, for own releases
      // only.
      mode = 0;
      weight = 1.0f;
    });
  const CQxVec3 door = building.GetDoorPoint();
  float point[2] = {0.0f, 0.0f};
  void* object = nullptr;
  // The job is sought from the door before anyone leaves, so finding none costs the abode no
  // resident.
  const int32_t job = ChooseJobFromAbode(door.x, door.y, static_cast<int32_t>(Z() / kTerrainStep), KIND_NORMAL, mode,
                                         JOB_IDLE, 0.0f, 0.0f, point, &object, building.m_Allegiance, nullptr, weight);
  if (job < 1) return;
  // In mode 0 these jobs are not worth leaving for, and the resident stays inside.
  if (mode == 0 && (job == JOB_EXPLORE || (job >= JOB_SEE_TERRAIN_CHANGE && job <= JOB_LOST) ||
                    job == JOB_ENTER_ABODE || job == JOB_SIT))
    return;
  if (job == JOB_REPAIR_ABODE) {
    // Repair takes everyone out, not just one spare resident.
    building.ReleaseAllFollowers(EXIT_WALK);
  } else if (FollowerAgent* agent = SendOutResident(EXIT_WALK)) {
    // Set before UpdateJob, so that the agent chooses under the mode the abode chose with.
    agent->balanceRow = mode;
    agent->UpdateJob();
    // Compared on the ground plane only; the limit of 0.01 is squared, so 0.1 apart is still the
    // same place.
    const float dx = agent->jobTarget[0] - point[0], dy = agent->jobTarget[1] - point[1];
    // The agent chose somewhere else than the abode's choice: it goes back in. It is let go here
    // rather than by the followers' release a frame later: its creation has already gone to the
    // other machine, and so has the abode's count with it back inside, so its removal must go in
    // this same frame too, or the other machine counts it twice meanwhile.
    if (dx * dx + dy * dy > 0.01f) {
      // Life and kind are read back before the agent is released, so the resident returns as it
      // left.
      building.AddResident(agent->life, agent->kind);
      // Must come before the agent is freed, or a wolf could go on hunting a pool slot that is
      // empty or reused.
      WolvesForgetPrey(agent);
      agent->Release();
      if (G) G->followers.Free(agent);
    }
  }
  building.m_residentsChanged = 1;
}

void Abode::UpdateFullness(float) {
  const HouseValuesRow* row = GetHouseValues();
  float target = 0.0f;
  if (Residents() > row->baseSprogUnlock && building.m_state == ABODE_COMPLETE)
    target = Residents() >= row->capacity ? 1.0f : 0.5f;
  const float before = m_fullness;
  // Each call closes a tenth of the gap whatever the frame time: towards 1 from empty it goes 0.1,
  // 0.19, 0.271.
  m_fullness = target * kFullnessNew + m_fullness * kFullnessOld;
  // The second threshold lies just above the half-full target, so settling at 0.5 stays silent and
  // only the climb towards 1 sounds again.
  const bool rose = (before < 0.001f && m_fullness >= 0.001f) || (before < 0.5001f && m_fullness >= 0.5001f);
  if (rose) {
    const float p[3] = {X(), Y(), Z()};
    SoundPostEvent(kSoundFlagRises, p, 0, SOUND_ONESHOT_OBJECT, 0);
  }
}
