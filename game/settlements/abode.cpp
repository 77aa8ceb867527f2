/*
 * Takes an abode through building, work, added floors, fights, collapse and burnout. CreateAbode
 * takes a pool slot and Init checks and fills it; from then on Update drives a state machine in
 * which level ground under the house lets it build and work, and uneven ground brings it down. The
 * owning machine runs the whole of Update and sends the events, while a machine that mirrors the
 * abode leaves early through UpdateRemote, which repeats the building and collapsing alone. A
 * finished collapse or burnout just sets m_destroyed; Release then gives back the effects, sounds,
 * grid entries and influence the abode holds.
 */
#include "settlements/abode.h"

#include <algorithm>
#include <cmath>

#include "frame/boot_data.h"
#include "frame/game_clock.h"
#include "frame/game_log.h"
#include "frame/game_reset.h"
#include "frame/hashes.h"
#include "frame/locator.h"
#include "frame/resource_tables.h"
#include "frame/svc_multiplayer.h"
#include "frame/svc_online.h"
#include "frame/svc_render.h"
#include "frame/tunables.h"
#include "frame/world.h"
#include "level/level_start.h"
#include "population/nav_map.h"
#include "population/follower_neighbours.h"
#include "settlements/fire.h"
#include "settlements/god_finger.h"
#include "qxcrt/qxcrt.h"
#include "qxcrt/zyr_api.h"
#include "render/landscape_jobs.h"
#include "render/sequencer.h"
#include "render/sound.h"
#include "settlements/abode_bands.h"
#include "settlements/building_display.h"
#include "settlements/house_values.h"
#include "settlements/settlement.h"
#include "population/disasters.h"
#include "settlements/unlocks.h"
#include "settlements/wallet.h"
#include "terrain/influence_areas.h"

// The value m_collapseProgress must pass for a floor, or the whole house, to go. Progress is also
// divided by it to turn collapse into build time, so it must stay above zero.
AUTOREG(ExplosionTime, 1.0f);
AUTOREG(timeToBuildFloor, 10.0f);
AUTOREG(MinTimeBetweenHouseAutoSprogs, 1.0f);
AUTOREG(AISprogSpeed, 0.1f);
AUTOREG(RudimentaryAI, 0.0f);
AUTOREG(HOUSE_FIRE_RAND_DIST, 0.25f);
AUTOREG(HOUSE_FIRE_Z_NEGATIVE, 0.4f);
// Added once per update and not scaled by dt: at 0.01 a full fade takes 100 updates, whatever
// their length.
AUTOREG(SETTLEMENT_FADE_IN_RATE, 0.01f);
AUTOREG(GemsPerBuildSecond, 1.0f);
AUTOREG(ShowGateDebug, 0.0f);
AUTOREG(ShowTotemDebug, 0.0f);
// Registered with the abodes for the designers' tables; no code reads them.
AUTOREG(GemsPerSprogSecond, 1.0f);
AUTOREG(BeautifyBeautyPerSquare, 0.1f);
AUTOREG(ScorchedBeautyPerSquare, -0.1f);
AUTOREG(CollectionClockTime, 5.0f);
AUTOREG(TimeBetweenVillagersLeavingMin, 3.0f);
AUTOREG(TimeBetweenVillagersLeavingMax, 20.0f);
AUTOREG(VillageConfidenceOverride, -1.0f);
AUTOREG(ShowFightingDebug, 0.0f);

namespace {

// World height of one land level, so the limit below is 255 * 0.3 = 76.5 units.
constexpr float kTerrainStep = 0.3f;
// An abode stands on land, and no land rises above level 255: a height from a save or a peer past
// this would not fit a level number.
constexpr float kHighestLand = 255 * kTerrainStep;
constexpr float kPi = 3.14159265358979f;
constexpr float kEntryCheckSeconds = 3.0f;
constexpr float kOverflowReleaseSeconds = 0.5f;
// Progress per second once m_doomed is set: with ExplosionTime at 1.0 a floor lasts at most about
// 0.2 s, and LoseFloor starts the next one from zero.
constexpr float kDoomedCollapseRate = 5.0f;
// Progress per second while burning: with ExplosionTime at 1.0 a burnout lasts about 10 s.
constexpr float kBurnoutRate = 0.1f;
constexpr int32_t kSoundCategory = 0;

constexpr uint32_t kSoundComplete = 0x51D15519u;
constexpr uint32_t kSoundCollapseEnd = 0x09A9C0C5u;
constexpr uint32_t kSoundCollapseCancel = 0x8FAF5F15u;
constexpr uint32_t kSoundCollapseStart = 0xF1079D32u;
constexpr uint32_t kSoundBurnout = 0x7CF553A6u;
constexpr uint32_t kSoundConvertWin = 0xF8C73EA0u;
constexpr uint32_t kSoundConvertLose = 0x98D789E2u;
constexpr uint32_t kSoundWorkStart = 0x9B2BD2A0u;
constexpr uint32_t kSoundWorkStop = 0x242BBA72u;
constexpr uint32_t kConvertColour = 0xC040FFu;
constexpr int32_t kBattleReason = 24;


struct AbodeModuleState {
  uint32_t serial = 0;  // the last serial handed out
  bool flagModelsLoaded = false;
};
// The reset hook puts this back to its defaults, so after a game reset serials begin at 1 again
// and the flag models are loaded anew by the next Init.
AbodeModuleState gAbodes;
void resetAbodeModule() { gAbodes = AbodeModuleState{}; }
GAME_RESET_HOOK(Abodes, resetAbodeModule);

float now() { return GetGameTime(); }

// False while there is no world, so callers need no test of G of their own.
bool isLocalPlayers(const Abode& a) { return G && a.building.m_Allegiance == G->playerAllegiance; }

void positionOf(const Abode& a, float* out) {
  out[0] = a.X();
  out[1] = a.Y();
  out[2] = a.Z();
}

void postAt(const Abode& a, uint32_t event) {
  float p[3];
  positionOf(a, p);
  SoundPostEvent(event, p, kSoundCategory, SOUND_ONESHOT_OBJECT, 0);
}

// Ends a loop on its object and gives the object back.
void stopLoop(int32_t*& object, uint32_t stopEvent, const float* position) {
  // A null object means no loop is playing, which lets callers stop a loop without asking first.
  // Clearing the reference afterwards keeps a second call from freeing the object twice.
  if (!object) return;
  SoundPostEventOnObject(stopEvent, position, kSoundCategory, object, 0);
  SoundFreeGameObject(object);
  object = nullptr;
}

// The four battle amounts of a rank: the row of the current value set; a rank past the table's
// sixth reads the sixth.
struct BattleAmounts {
  float convertWin, destroyLose, convertLose, destroyWin;
};
BattleAmounts battleAmounts(int32_t rank) {
  // A value set outside the table reads set 0, as does a missing world.
  const int32_t set = G && G->valueSet >= 0 && G->valueSet < GAME_MODES ? G->valueSet : 0;
  const float* v = gBootTables.battleBelief[set][0].values;
  constexpr int32_t kFirstRankValue = 5;
  constexpr int32_t kRanks = 6;
  // Ranks count from 0 and the table's from 1. Rank 0 gives r = 1 and reads values 5 to 8; rank 5
  // gives r = 6 and reads 25 to 28, as does any higher rank.
  const int32_t r = std::clamp(rank + 1, 1, kRanks);
  const float* rankValues = v + kFirstRankValue + (r - 1) * 4;
  return {rankValues[0], rankValues[1], rankValues[2], rankValues[3]};
}

void floatNumber(const Abode& a, float amount) {
  SpawnFloatingNumber(a.X(), a.Y(), a.Z() + 1.0f, 0.0f, static_cast<int32_t>(amount), kConvertColour);
}

bool onMap(float v) { return std::isfinite(v) && v >= 0.0f && v < static_cast<float>(MAP_CELL_SIDE); }

}  // namespace

// The increment comes first, so the first serial is 1 and 0 stays free to mean "no id", which Init
// tests for.
uint32_t NextAbodeSerial() { return ++gAbodes.serial; }

Abode* CreateAbode(float x, float y, float z, float heading, int32_t rank, int32_t owner, int32_t floors,
                   int32_t isMudhut) {
  if (!G) return nullptr;
  Abode* a = G->abodes.Allocate();
  if (!a) return nullptr;
  // Init can refuse its arguments; the slot then goes back to the pool, so a refused abode does
  // not use up room.
  if (!a->Init(x, y, z, heading, rank, owner, floors, isMudhut)) {
    G->abodes.Free(a);
    return nullptr;
  }
  return a;
}

// ---- life cycle ----
bool Abode::Init(float x, float y, float z, float heading, int32_t rank, int32_t owner, int32_t floors,
                 int32_t isMudhut) {
  // The save loader and the "House" receiver hand in what a file or a peer said: refuse what no
  // abode can be rather than let it reach the grids and the row look-ups.
  if (floors < 0 || floors > HOUSE_FLOORS_MAX || (owner != 0 && owner != 1) || !onMap(x) || !onMap(y) ||
      !(std::fabs(z) <= kHighestLand) || !std::isfinite(heading)) {
    LogPrint(LOG_HOUSE, "Abode refused: rank %d floors %d owner %d at %f %f %f\n", rank, floors, owner, x, y, z);
    return false;
  }
  const int32_t clampedRank = std::clamp(rank, 0, HOUSE_RANK_MAX);
  // Tested on the clamped rank, so a negative rank counts as 0 and is refused for a mudhut, while
  // an ordinary abode takes rank 0.
  if (isMudhut && clampedRank < 1) {
    LogPrint(LOG_HOUSE, "Abode refused: a mudhut of rank %d\n", clampedRank);
    return false;
  }
  if (!gAbodes.flagModelsLoaded) {
    gAbodes.flagModelsLoaded = true;
    LoadAbodeFlagModels();
  }
  LoadLevelMaterials();
  // An id set before Init is kept; only 0 draws a new serial. Release sets the id back to 0, so a
  // slot used again gets a fresh one.
  if (m_id == 0) m_id = NextAbodeSerial();
  const float t = now();
  m_repairers = 0;
  m_nextEntryCheck = t + kEntryCheckSeconds;
  m_leaveRubble = 0;
  m_destroyed = 0;
  // Zero lets the first update after completion look for a settlement at once instead of waiting
  // out an interval.
  m_nextSettlementCheck = 0.0f;
  m_collapseEffect = -1;
  m_floors = floors;
  m_influenceDirty = 1;
  m_registered = 0;
  m_doomed = 0;
  m_buildProgress = m_floorTimer = m_collapseProgress = m_birthProgress = m_workTime = 0.0f;
  m_stallTimer = m_villagerTimer = m_stallInterval = m_fullness = m_settlementFade = 0.0f;
  m_fertilityFactor = 1.0f;
  m_lastReleaseTime = t;
  m_lastSyncTime = 0.0;
  m_rank = clampedRank;
  m_collapseSound = nullptr;
  m_workSound = nullptr;
  m_fireSource = nullptr;
  m_burnNode = nullptr;
  m_settlement = -1;
  building.m_state = ABODE_BUILDING;
  for (int32_t& e : m_fireEffects) e = -1;

  // Height in whole levels: z = 7.0 gives 7.0 / 0.3 = 23.3, so level 23. The start of zone 3 is
  // tested before that of zone 2, and anything below both is zone 1.
  const int32_t h = static_cast<int32_t>(z / kTerrainStep);
  m_locationLevel = static_cast<float>(h) >= loc3Start ? 3 : static_cast<float>(h) >= loc2Start ? 2 : 1;

  // The rotated house must still fit its square: full size on the grid's axes, 0.7071 at 45 degrees.
  const float s = 0.5f * std::sqrt(2.0f) / std::cos(kPi / 4.0f - std::fmod(heading + 8.0f * kPi, kPi / 2.0f));

  building.m_Allegiance = owner;
  m_isMudhut = isMudhut;
  const HouseValuesRow* row = GetHouseValues();
  // The rank, zone, floors and mudhut flag are read here, so they must be set before this call,
  // and building.Init needs the list it returns.
  HouseModelList* list = ChooseHouseModelList(m_rank, m_locationLevel, m_floors, m_isMudhut, ABODE_BUILDING);
  building.Init(owner, x, y, z, heading, row->baseSize, s, list, GetLevelMaterial(), 0, 1.0f);
  // Uses the building's own position, so it has to follow building.Init. The radius is half the
  // base size.
  m_partitionEntry.Init(this, PARTITION_ABODE, building.X(), building.Y(), static_cast<float>(row->baseSize) * 0.5f);
  MeasureTreeRockBeauty();
  MeasureSurroundings();
  // The margin grows with the square of the rank: rank 1 gives 1/50 + 0.05 = 0.07 and rank 5 gives
  // 0.55. The cap of 1.0 would take effect from rank 7 on.
  building.m_footprintMargin = std::min(1.0f, static_cast<float>(m_rank * m_rank) / 50.0f + 0.05f);
  return true;
}

// Starts the release and entry timers from the present game clock, so a loaded abode waits its
// usual half second and three seconds, then picks the model for the state it was loaded in.
void Abode::PrepareAfterLoad(int32_t) {
  m_lastReleaseTime = now();
  m_nextEntryCheck = now() + kEntryCheckSeconds;
  UpdateModel();
}

// The steps depend on their order: health is judged before the fight, the owner is noted before
// the fight so that the network step can see a change, and the uneven cells are counted before the
// state switch reads them.
void Abode::Update(float dt) {
  const HouseValuesRow* row = GetHouseValues();
  // 1. Health.
  const int32_t s = building.m_state;
  // An abode already on its way out is left alone. Otherwise a burning one burns out and an
  // unconquerable one collapses; a conquerable one without fire stays up at zero health, since its
  // fight decides what becomes of it.
  if (building.m_health <= 0.0f && s != ABODE_COLLAPSING && s != ABODE_BURNING) {
    if (m_burnNode)
      StartBurnout();
    else if (row->conquerable == 0)
      StartCollapse(1);
  }
  if (building.m_health >= 1.0f) m_repairers = 0;

  // 2., 3.
  const int32_t ownerAtStart = building.m_Allegiance;
  // A mirrored abode stops here, so births, belief, releases and the sync below run on the owner's
  // machine alone and are not done twice.
  if (!building.IsLocallyOwned()) {
    UpdateRemote(dt);
    return;
  }

  // 4. What followers sent out do.
  const bool own = isLocalPlayers(*this);
  int32_t mode = -1;
  float interval = AISprogSpeed, weight = 1.0f;
  if (own) {
    mode = ABODE_SPROG_ROW_OWN;
    interval = MinTimeBetweenHouseAutoSprogs;
    weight = row->autoSprog;
  } else if (RudimentaryAI > 0.0f && G && G->gameMode == 1) {
    mode = 0;
  }

  // 5. The fight, or the residents.
  if (building.m_ambientOn) {
    const bool conquerable = row->conquerable != 0;
    // True once the fight is decided. Ownership is asked again after this call: a conquerable
    // abode that is now the local player's pays convertWin, another's convertLose. An
    // unconquerable one pays destroyLose when it is the local player's and destroyWin otherwise,
    // and collapses.
    if (building.UpdateFight(dt, row->maxHealthTransferPerSecond, row->enemyHealthTransferMultiplier,
                             static_cast<float>(row->capacity), conquerable)) {
      const BattleAmounts amounts = battleAmounts(m_rank);
      bool settled = false;
      if (conquerable && isLocalPlayers(*this)) {
        if (ChangeBelief(amounts.convertWin, kBattleReason)) {
          // The number shown is cut to a whole one, so an amount such as 0.6 changes belief
          // without floating a "0".
          if (static_cast<int32_t>(amounts.convertWin) != 0) floatNumber(*this, amounts.convertWin);
          UpdateModel();
          postAt(*this, kSoundConvertWin);
          settled = true;
        }
      } else if (conquerable) {
        ApplyBeliefChange(amounts.convertLose, kBattleReason);
        if (static_cast<int32_t>(amounts.convertLose) != 0) floatNumber(*this, amounts.convertLose);
        UpdateModel();
        postAt(*this, kSoundConvertLose);
        settled = true;
      }
      // Reached by an unconquerable abode, and by the local player's conquerable one when
      // ChangeBelief returned false.
      if (!settled) {
        const float amount = isLocalPlayers(*this) ? amounts.destroyLose : amounts.destroyWin;
        ChangeBelief(amount, kBattleReason);
        floatNumber(*this, amount);
        StartCollapse(1);
      }
    }
  } else if (building.m_state == ABODE_COMPLETE) {
    // Invaders only raise the flag here; the fight itself begins with the next update, which takes
    // the branch above.
    if (building.m_invaders.count > 0) {
      building.m_ambientOn = 1;
      building.StartAmbientSound();
    }
    // The local player's totem target holds on to its residents: neither the overflow nor the
    // regular release runs for it.
    if (!(own && IsTotemTarget(this))) {
      // One resident leaves per half second while there are too many. With a capacity of 10 and 13
      // inside, the three extra are gone after about a second. SendOutResident resets the timer.
      if (Residents() > row->capacity && now() - m_lastReleaseTime >= kOverflowReleaseSeconds) SendOutResident(0);
      ReleaseSprog(mode, interval, weight, own);
    }
  }

  // 6., 7.
  if (m_doomed) m_collapseProgress += kDoomedCollapseRate * dt;
  UpdateFullness(dt);
  UpdatePlacement(true);

  // 8. Fertility: one own, complete fertility temple in reach sets the factor; several do not stack.
  m_fertilityFactor = FertilityFactorFor(building, building.m_Allegiance);

  // 9.
  UpdateVillagers(dt);
  building.CountUnevenCells();
  const int32_t uneven = building.m_unevenCells;

  // 10. By state.
  const float buildTime = GetBuildTime();
  switch (building.m_state) {
    case ABODE_BUILDING:
      // Building goes on only while the ground under the house is level; a single uneven cell
      // turns it into a collapse.
      if (uneven == 0) {
        AdvanceBuild(dt, buildTime);
        building.m_residentsChanged = 1;
      } else {
        TrackMetric("progress:housedestruction:housewasbuilding", G ? G->levelTime : 0.0f, 0);
        // A part-built house starts its collapse part-way through: with 30 of 40 seconds built,
        // built is 0.75 and the collapse begins at 0.25 of ExplosionTime. A build time of zero
        // counts as fully built, which avoids the division.
        const float built = buildTime > 0.0f ? m_buildProgress / buildTime : 1.0f;
        StartDestruction((1.0f - built) * ExplosionTime);
      }
      break;
    case ABODE_COMPLETE:
    case ABODE_ADDING_FLOOR:
      if (building.m_state == ABODE_ADDING_FLOOR) {
        // The house goes on working while a floor is added, as both states share the code below;
        // the timer alone decides when the floor counts.
        m_floorTimer += dt;
        if (m_floorTimer > timeToBuildFloor) {
          m_floors = std::min(m_floors + 1, HOUSE_FLOORS_MAX);
          m_floorTimer = 0.0f;
          building.m_state = ABODE_COMPLETE;
          UpdateModel();
        }
      }
      // Work, births and belief pause for good once a cell is uneven, because the state then
      // changes to collapsing.
      if (uneven == 0) {
        m_workTime += dt;
        UpdateTownLife(dt);
        UpdateBirths(dt);
        GenerateBelief(dt);
        // Only ranks 0 and 1 are collected automatically, and only once their belief is full.
        if (IsUnlocked("AUTO_COLLECT_BELIEF") && building.m_belief >= GetMaxBelief() && m_rank <= 1) CollectBelief();
      } else {
        TrackMetric("progress:housedestruction:housewasworking", G ? G->levelTime : 0.0f, 0);
        StartDestruction(0.0f);
      }
      break;
    case ABODE_COLLAPSING:
      // Levelling the ground again saves a house that collapses because of its land, but not a
      // doomed one, whose fight or health has already settled its end.
      if (uneven == 0 && !m_doomed) {
        TrackMetric("progress:housedestruction:housewassaved", G ? G->levelTime : 0.0f, 0);
        LogPrint(LOG_SOUND, "Playing cancel deconstruct ");
        float p[3];
        positionOf(*this, p);
        stopLoop(m_collapseSound, kSoundCollapseCancel, p);
        StopCollapseEffect();
        building.m_state = ABODE_BUILDING;
        // The reverse of the sum that starts a collapse: progress 0.25 of 1.0 with a build time of
        // 40 s resumes building at 30 s. Floors already lost do not come back here.
        m_buildProgress = (1.0f - m_collapseProgress / ExplosionTime) * buildTime;
        building.m_residentsChanged = 1;
      } else {
        const float base = static_cast<float>(row->baseSize);
        // Speed follows the share of uneven cells: 10 uneven cells under a base of 5 add 10 / 25 =
        // 0.4 per second, so a floor lasts 2.5 s. The test keeps a zero base from dividing.
        if (base > 0.0f) m_collapseProgress += static_cast<float>(uneven) * dt / (base * base);
        if (m_collapseProgress > ExplosionTime) {
          // Floors go one at a time, each with a full run of progress; the house itself ends only
          // when none is left. The residents are put out before the abode is marked destroyed.
          if (m_floors <= 0) {
            TrackMetric("progress:housedestruction:end", G ? G->levelTime : 0.0f, 0);
            postAt(*this, kSoundCollapseEnd);
            StopCollapseEffect();
            building.ReleaseAllFollowers(EXIT_FLINCH);
            m_destroyed = 1;
          } else {
            LoseFloor();
          }
        }
        building.m_residentsChanged = 1;
      }
      break;
    case ABODE_BURNING:
      m_collapseProgress += kBurnoutRate * dt;
      building.ReleaseAllFollowers(EXIT_WOUNDED);
      building.m_residentsChanged = 1;
      if (m_collapseProgress > ExplosionTime) m_destroyed = 1;
      break;
    default:
      break;
  }

  // 11. Network: changes go out at most once a second; a new owner at once.
  if (building.m_Allegiance == ownerAtStart) {
    // The flag stays set when the interval has not passed, so a change made too soon is sent later
    // rather than lost. It is cleared without a game on the network too.
    if (building.m_residentsChanged && isLocalPlayers(*this)) {
      const double utc = static_cast<double>(zyrTimerGetUTC());
      if (utc - m_lastSyncTime >= HOUSE_SYNC_INTERVAL_MS) {
        if (IsMultiplayerGameRunning()) SendHouseUpdateEvent(this, static_cast<uint32_t>(building.m_residentsChanged));
        building.m_residentsChanged = 0;
        m_lastSyncTime = utc;
      }
    }
  } else if (IsMultiplayerGameRunning()) {
    // The ownership event skips the interval and leaves m_residentsChanged set, so the ordinary
    // update still follows.
    SendHouseOwnerEvent(this);
  }

  // 12. The construction loop plays while residents build.
  float p[4] = {};  // the sequencer reads a fourth (w) value
  positionOf(*this, p);
  // Stop and start are tested as opposites, so the loop follows the residents: it ends when the
  // last builder leaves and starts again when one returns.
  if (m_workSound && (Residents() == 0 || building.m_state != ABODE_BUILDING)) {
    stopLoop(m_workSound, kSoundWorkStop, p);
  } else if (!m_workSound && building.m_state == ABODE_BUILDING && Residents() > 0) {
    m_workSound = SoundAllocGameObject();
    // When no sound object was to be had, m_workSound stays null and the next update tries again.
    if (m_workSound) SoundPostEventOnObject(kSoundWorkStart, p, kSoundCategory, m_workSound, 0);
  }

  // 13.
  if (m_settlement != -1 && m_settlementFade < 1.0f)
    m_settlementFade = std::min(1.0f, m_settlementFade + SETTLEMENT_FADE_IN_RATE);
}

// The mirror's share of Update: placement, building and collapse run on locally so that the
// picture moves between events. It never sets m_destroyed, because the end of the abode is the
// owner's to announce.
void Abode::UpdateRemote(float dt) {
  const HouseValuesRow* row = GetHouseValues();
  UpdatePlacement(true);
  // No fight is worked out here; the ambient flag and its sound simply follow whether invaders are
  // present.
  const bool invaders = building.m_invaders.count > 0;
  if (invaders && !building.m_ambientOn) {
    building.m_ambientOn = 1;
    building.StartAmbientSound();
  } else if (!invaders && building.m_ambientOn) {
    building.m_ambientOn = 0;
    building.StopAmbientSound();
  }
  if (m_doomed) m_collapseProgress += kDoomedCollapseRate * dt;
  building.CountUnevenCells();
  const int32_t uneven = building.m_unevenCells;
  const float buildTime = GetBuildTime();
  float p[4] = {};  // the sequencer reads a fourth (w) value
  positionOf(*this, p);
  switch (building.m_state) {
    case ABODE_BUILDING:
      if (uneven == 0) {
        AdvanceBuild(dt, buildTime);
      } else {
        const float built = buildTime > 0.0f ? m_buildProgress / buildTime : 1.0f;
        building.m_state = ABODE_COLLAPSING;
        // The same starting point as the owner's, so both machines show a part-built house falling
        // from the same stage.
        m_collapseProgress = (1.0f - built) * ExplosionTime;
        StartCollapseEffect();
        LogPrint(LOG_SOUND, "Playing Abode PLAY_ABODE_COLLAPSE_START at pos %f %f %f \n ", p[0], p[1], p[2]);
        if (!m_collapseSound) {
          m_collapseSound = SoundAllocGameObject();
          if (m_collapseSound) SoundPostEventOnObject(kSoundCollapseStart, p, kSoundCategory, m_collapseSound, 0);
        }
        AddDisaster(p[0], p[1], p[2]);
      }
      break;
    case ABODE_COLLAPSING:
      if (uneven == 0 && !m_doomed) {
        stopLoop(m_collapseSound, kSoundCollapseCancel, p);
        StopCollapseEffect();
        building.m_state = ABODE_BUILDING;
        m_buildProgress = (1.0f - m_collapseProgress / ExplosionTime) * buildTime;
      } else {
        const float base = static_cast<float>(row->baseSize);
        if (base > 0.0f) m_collapseProgress += static_cast<float>(uneven) * dt / (base * base);
        if (m_collapseProgress > ExplosionTime) {
          if (m_floors <= 0) {
            // The owner's events remove it; until then it shows its end.
            postAt(*this, kSoundCollapseEnd);
            StopCollapseEffect();
          } else {
            LoseFloor();
          }
        }
      }
      break;
    case ABODE_BURNING:
      m_collapseProgress += kBurnoutRate * dt;
      break;
    default:
      break;
  }
}

// Both sides build an abode alike, the owner and the machine that mirrors it.
void Abode::AdvanceBuild(float dt, float buildTime) {
  // Builders add residents raised to the row's exponent: with an exponent of 0.5, four residents
  // build 2 seconds' worth per second. With any exponent above zero an empty house makes no
  // progress.
  m_buildProgress += std::pow(static_cast<float>(Residents()), GetHouseValues()->newBuilderContribution) * dt;
  if (m_buildProgress > buildTime) {
    postAt(*this, kSoundComplete);
    m_workTime = 0.0f;
    building.m_state = ABODE_COMPLETE;
    m_influenceDirty = 1;
  }
}

// Callers make sure a floor is left. The count drops first, so UpdateModel picks the new height
// and ModelOneFloorDown the one below it: from 3 floors the house shows 2 and holds the model of 1
// as the alternative, or none once it is down to 0.
void Abode::LoseFloor() {
  --m_floors;
  building.m_altModel = ModelOneFloorDown();
  UpdateModel();
  m_collapseProgress = 0.0f;
}

CQxResource* Abode::ModelOneFloorDown() const {
  if (m_floors <= 0) return nullptr;
  const HouseModelList* list = GetHouseModelList(m_rank, m_locationLevel, m_floors - 1);
  if (!list) return nullptr;
  return GetModelVariant(list->models[HOUSE_MODEL_MAIN], BuildingTechniqueRef(), GetLevelMaterial(), nullptr);
}

// Marks the footprint and finds the entry on the first call. With registerNow false the abode
// stays unregistered, so the next call does this work again.
void Abode::UpdatePlacement(bool registerNow) {
  const float t = now();
  if (!m_registered) {
    building.MarkFootprint();
    building.ComputeEntryPoint();
    building.CheckMarketPoints();
    m_registered = registerNow ? 1 : 0;
    UpdateTotemTarget();
  } else if (t >= m_nextEntryCheck) {
    // Land can change after registration, so the entry is tested every three seconds and worked
    // out again only if it can no longer be walked on.
    if (!gNavMap.IsWalkable(building.m_entryX, building.m_entryY)) building.ComputeEntryPoint();
    m_nextEntryCheck = t + kEntryCheckSeconds;
  }
  if (m_settlement == -1 && building.m_state == ABODE_COMPLETE && t > m_nextSettlementCheck) {
    ConnectAbodeToSettlement(this);
    // The next try comes 10 to 15 seconds later; the random part spreads the searches of many
    // abodes over time.
    m_nextSettlementCheck = t + 5.0f + RandomRange(5.0f, 10.0f);
  }
}

// The collapse that cannot be undone: m_doomed keeps level ground from saving the house. It
// returns at once if the abode is already collapsing or burning, so a collapse begun by uneven
// land is not turned into a doomed one.
void Abode::StartCollapse(int32_t leaveRubble) {
  if (building.m_state == ABODE_COLLAPSING || building.m_state == ABODE_BURNING) return;
  m_leaveRubble = leaveRubble ? 1 : 0;
  m_doomed = 1;
  // The land is given up now, not at the end; Release skips its own clearing for a doomed abode
  // for this reason.
  building.ClearFootprint();
  building.m_state = ABODE_COLLAPSING;
  if (IsMultiplayerGameRunning()) SendHouseDeconstructEvent(this);
  if (!m_collapseSound) {
    float p[3];
    positionOf(*this, p);
    m_collapseSound = SoundAllocGameObject();
    LogPrint(LOG_SOUND, "Playing Abode PLAY_ABODE_COLLAPSE_START at pos %f %f %f \n ", p[0], p[1], p[2]);
    if (m_collapseSound) SoundPostEventOnObject(kSoundCollapseStart, p, kSoundCategory, m_collapseSound, 0);
  }
}

// The collapse caused by uneven land. Unlike StartCollapse it sets neither m_doomed nor the rubble
// flag and keeps the footprint, so the house can still be saved by levelling the ground.
void Abode::StartDestruction(float progress) {
  building.m_state = ABODE_COLLAPSING;
  UpdateModel();
  m_collapseProgress = progress;
  StartCollapseEffect();
  float p[4] = {};  // the sequencer reads a fourth (w) value
  positionOf(*this, p);
  AddDisaster(p[0], p[1], p[2]);
  LogPrint(LOG_SOUND, "Playing Abode PLAY_ABODE_COLLAPSE_START at pos %f %f %f \n ", p[0], p[1], p[2]);
  if (!m_collapseSound) {
    m_collapseSound = SoundAllocGameObject();
    if (m_collapseSound) SoundPostEventOnObject(kSoundCollapseStart, p, kSoundCategory, m_collapseSound, 0);
  }
  LogPrint(LOG_SOUND, "Played Abode collapse start %d ", m_collapseSound ? *m_collapseSound : 0);
  building.m_residentsChanged = 1;
}

void Abode::StartBurnout() {
  // Burning uses the collapse counter as its clock, so whatever an earlier collapse left in it
  // must be cleared.
  m_collapseProgress = 0.0f;
  building.m_partsLanded = 0;
  building.m_state = ABODE_BURNING;
  postAt(*this, kSoundBurnout);
}

void Abode::EnemyEnters(float life, int32_t kind) {
  LogPrint(LOG_HOUSE, "Enemy entering house with life %f, %i", life, kind);
  // A machine that does not own the abode tells the others, and the invader is also added here
  // without waiting for an answer.
  if (IsMultiplayerGameRunning() && !building.IsLocallyOwned()) SendHouseEnemyEnterEvent(this, life, kind);
  building.AddInvader(life, kind);
}

void Abode::TakeDamage(float amount) { building.TakeDamage(amount * GetHouseValues()->lifeAttackMultiplier); }

void Abode::Repair(float amount) {
  // std::min(1.0f, NaN) gives 1.0, so without this test a NaN amount would heal the house
  // completely, and minus infinity would leave a health no repair could raise.
  if (!std::isfinite(amount)) return;
  // A repair at full health changes nothing, so it asks for no network update.
  if (building.m_health < 1.0f) building.m_residentsChanged = 1;
  building.m_health = std::min(1.0f, building.m_health + GetHouseValues()->lifeAttackMultiplier * amount);
}

namespace {
// A fire or smoulder effect of the abode's points that still runs: one that has run out was freed,
// and its slot may be another's by now.
bool ownsPointEffect(Abode& a, int32_t e) {
  Sequencer& q = GetSequencer();
  return G && (q.IsInstanceOf(e, &a, G->vfxFireMedium) || q.IsInstanceOf(e, &a, G->vfxSmoulderSmoke));
}

void setPointEffects(Abode& a, bool on, int32_t script, bool smoulder) {
  // The points come from the model's locator; without one nothing is started or stopped.
  if (!a.building.m_locator) return;
  if (!on) {
    for (int32_t& e : a.m_fireEffects) {
      if (e < 0) continue;
      // An effect that ran out by itself is just forgotten: stopping its slot could end another
      // object's effect.
      if (!ownsPointEffect(a, e)) {
        e = -1;
        continue;
      }
      if (smoulder)
        GetSequencer().StopInstance(e);
      else
        VfxDeleteInstance(e);
      e = -1;
    }
    return;
  }
  for (int32_t k = 0; k < ABODE_FIRE_POINTS; ++k) {
    // Fire and smoulder share these slots, so a slot still holding one kind is not given the other
    // until it has been switched off.
    if (a.m_fireEffects[k] >= 0) continue;
    // Slot k is the first point of the k-th fire kind ("fire00" .. "fire22").
    int32_t count = 0;
    const LocatorPoint* local = a.building.m_locator->KindPoints(LOCATOR_FIRE00 + k, &count);
    if (!local || count <= 0) continue;
    const CQxVec3 w = a.building.TransformPoint(local->x, local->y, local->z);
    const float p[4] = {w.x + RandomRange(-HOUSE_FIRE_RAND_DIST, HOUSE_FIRE_RAND_DIST),
                        w.y + RandomRange(-HOUSE_FIRE_RAND_DIST, HOUSE_FIRE_RAND_DIST), w.z - HOUSE_FIRE_Z_NEGATIVE};
    a.m_fireEffects[k] = GetSequencer().StartInstance(script, p, &a);
  }
}
}  // namespace

void Abode::SetFireEffects(bool on) { setPointEffects(*this, on, G ? G->vfxFireMedium : -1, false); }
void Abode::SetSmoulderEffects(bool on) { setPointEffects(*this, on, G ? G->vfxSmoulderSmoke : -1, true); }

void Abode::StartCollapseEffect() {
  // One effect at a time: -1 means none, and starting a second would lose the index needed to stop
  // the first.
  if (m_collapseEffect != -1) return;
  float p[4] = {};  // the sequencer reads a fourth (w) value
  positionOf(*this, p);
  m_collapseEffect = GetSequencer().StartInstance(G ? G->vfxHouseCollapse : -1, p, this);
}

void Abode::StopCollapseEffect() {
  // The dust runs 2.5 s and a collapse can take longer (or be saved later): by then the sequencer
  // has freed the instance, and its slot may hold another abode's effect.
  if (m_collapseEffect >= 0 && GetSequencer().IsInstanceOf(m_collapseEffect, this, G ? G->vfxHouseCollapse : -1))
    GetSequencer().StopInstance(m_collapseEffect);
  m_collapseEffect = -1;
}

bool Abode::FinishBuildWithGems() {
  if (building.m_state != ABODE_BUILDING) return false;
  // Measured before the progress is moved, as the price follows from the build time left. No gems
  // are taken here.
  TrackMetric("gamelogic:house:usedgemstobuild", static_cast<float>(GetGemsToFinishBuild()), 0);
  // Half a second of work is left so that completion runs through the normal path.
  m_buildProgress = GetBuildTime() - 0.5f;
  return true;
}

int32_t Abode::GetGemsToFinishBuild() const {
  return static_cast<int32_t>(GemsPerBuildSecond * GetBuildSecondsLeft() + 0.9f);
}

FollowerAgent* Abode::SendOutResident(int32_t mode) {
  FollowerAgent* agent = building.CreateFollower(mode, &building.m_residents, building.m_Allegiance,
                                                 GetHouseValues()->lifeModifier * InitialLife, -1);
  // The release timer moves only when a follower was really made, so a failed attempt does not
  // hold back the next.
  if (agent) m_lastReleaseTime = now();
  return agent;
}

bool Abode::CanAcceptInvader() const {
  return static_cast<int32_t>(building.m_invaders.count) < GetHouseValues()->enemyCapacity;
}

// The first threshold below the number of residents, tried in the order listed, is what the house
// keeps. With thresholds 20, 15, 10 and 5, twelve residents leave 12 - 10 = 2 to spare, and five
// leave none.
int32_t Abode::GetSpareResidents() const {
  if (isLocalPlayers(*this) && IsTotemTarget(this)) return 0;
  const HouseValuesRow* row = GetHouseValues();
  const int32_t n = Residents();
  for (int32_t threshold : {row->sprog100, row->sprog75, row->sprog50, row->baseSprogUnlock})
    if (threshold < n) return n - threshold;
  return 0;
}

void Abode::Release() {
  ClearTotemTarget(this);
  if (building.m_locator)
    for (int32_t& e : m_fireEffects) {
      // Checked for ownership as in setPointEffects, since a slot number kept after its effect
      // ended may belong to someone else.
      if (e >= 0 && ownsPointEffect(*this, e)) VfxDeleteInstance(e);
      e = -1;
    }
  ReleaseVillagers();
  StopCollapseEffect();
  if (InfluenceMapFromHouses > 0.0f) {
    SetInfluenceMapDirty();
    // The area to clear grows with rank: rank 3 with a multiplier of 1 gives 2 * 3 + 3 = 9 units.
    const float radius = 2.0f * static_cast<float>(m_rank) * InfluenceRadiusMultiplier + 3.0f;
    SetInfluenceArea(building.m_networkId, X(), Y(), radius, 0, 1);
    DirtyChunksInRadius(std::trunc(X()), std::trunc(Y()), std::trunc(radius));
  }
  m_id = 0;
  m_partitionEntry.Remove();
  if (m_fireSource) FreeFireSource(m_fireSource);
  if (m_burnNode) RemoveFromFireGrid(m_burnNode);
  m_fireSource = nullptr;
  m_burnNode = nullptr;
  // Sent by the owner alone, so a mirror that releases its copy does not send the event back.
  if (building.IsLocallyOwned() && IsMultiplayerGameRunning()) SendHouseDestroyEvent(this);
  // A doomed abode cleared its footprint in StartCollapse; clearing it again could wipe marks made
  // on that land since.
  if (!m_doomed) building.ClearFootprint();
  if (m_leaveRubble) GodFinger::PlaceRuinRock(X(), Y(), Z(), building.m_heading);
  float p[4] = {};  // the sequencer reads a fourth (w) value
  positionOf(*this, p);
  // Both loops can still be running when an abode is removed in mid-collapse or while building;
  // stopLoop does nothing for one that is not.
  stopLoop(m_collapseSound, kSoundCollapseCancel, p);
  stopLoop(m_workSound, kSoundWorkStop, p);
  building.StopAmbientSound();
}
