// Abodes: the followers' houses. An abode is founded on a plot by a follower, built up by the
// followers living in it, and once complete turns its residents into belief and new followers,
// sends spare residents out on jobs, can carry two extra floors, can be entered and converted by
// the rival side, burns, and collapses when the land under it is sculpted. Abodes are records in
// the pool of 512 of G; each embeds its Building part (settlements/building.h).
//
// A complete abode turns residents into belief and births by its house row and its height and
// beauty ratings; the plot grid offers the plot sizes of the highest unlocked rank.
//
// The life cycle (AbodeState): 0 under construction -> 1 complete (4 while a floor is added);
// disturbed land, a lost fight or a god power -> 2 collapsing, which flattening the land undoes
// unless the abode is doomed; no health while burning -> 3 burning down. An abode is destroyed
// only by setting m_destroyed; the building pass (UpdateBuildings) then releases it.
//
// In a match each abode is simulated by its owner; the other machine runs UpdateRemote and applies
// the owner's "House" events, which act on the real abode. An owner sends at most one update a
// second (UTC), and an owner change at once. A received record no abode can hold is dropped with a
// log line, and a received change is never sent back.
//
// Application thread only.
#pragma once
#include <cstdint>

#include "frame/object_pool.h"
#include "population/spatial_partition.h"
#include "settlements/building.h"

struct HouseValuesRow;
struct FollowerAgent;
struct FireSource;
struct BurnNode;
class CQxTexture;
class CQxResource;

enum AbodeState : int32_t {
  ABODE_BUILDING = 0,
  ABODE_COMPLETE = 1,
  ABODE_COLLAPSING = 2,
  ABODE_BURNING = 3,
  ABODE_ADDING_FLOOR = 4,
};

constexpr int ABODE_FIRE_POINTS = 9;
constexpr int ABODE_VILLAGERS = 4;

// A villager's place in its abode's own pool (town life's walkers fill it in).
struct AbodeSlot { PoolLinks links; };

// Tunables of the abodes.
extern float ExplosionTime;
extern float timeToBuildFloor;
extern float MinTimeBetweenHouseAutoSprogs;
extern float AISprogSpeed;
extern float RudimentaryAI;
extern float HOUSE_FIRE_RAND_DIST;
extern float HOUSE_FIRE_Z_NEGATIVE;
extern float SETTLEMENT_FADE_IN_RATE;
extern float GemsPerBuildSecond;
// Tunables of belief and births.
extern float timeOutForSleepMode;
extern float MaxSurroundingsBeautyBirthRateModifier;
extern float MaxHeightBeautyBirthRateModifier;
extern float MaxPeopleBeautyBirthRateModifier;
extern float MaxSurroundingsBeautyBeliefRateModifier;
extern float MaxHeightBeautyBeliefRateModifier;
extern float MaxPeopleBeautyBeliefRateModifier;
extern float beliefAtSeaLevel;
extern float beliefAtMaxHeight;
extern float GemsPerBeliefSecond;

// The follower balance row of the followers an own abode sends out.
constexpr int32_t ABODE_SPROG_ROW_OWN = 7;
constexpr double HOUSE_SYNC_INTERVAL_MS = 1000.0;

struct Abode {
  PoolLinks links;
  uint32_t m_id;
  float m_nextEntryCheck;
  uint8_t m_leaveRubble;
  float m_nextSettlementCheck;
  int32_t m_isMudhut;
  int32_t m_rank;  // 0..6
  float m_buildProgress;  // build seconds done
  float m_floorTimer;
  float m_collapseProgress;
  float m_birthProgress;  // seconds
  float m_workTime;
  PartitionEntry m_partitionEntry;
  Building building;  // its m_state holds the AbodeState
  float m_fullness;   // 0..1, smoothed
  int32_t m_collapseEffect;  // sequencer instance, -1 none
  int32_t* m_collapseSound;
  int32_t m_influenceDirty;
  int32_t m_floors;  // 0..2
  int32_t m_locationLevel;  // 1..3
  float m_stallTimer;
  float m_villagerTimer;
  float m_stallInterval;
  float m_fertilityFactor;
  float m_lastReleaseTime;
  int32_t m_destroyed;
  uint8_t m_registered;
  ObjectPool<AbodeSlot> m_villagers;  // made with the abode pool, freed with it
  int32_t m_fireEffects[ABODE_FIRE_POINTS];
  float m_treeRockBeauty;
  float m_beautifiedFraction;
  float m_scorchedFraction;
  int32_t m_settlement;  // 0..9, -1 none
  float m_settlementFade;
  double m_lastSyncTime;  // UTC ms of the last "House" update sent
  uint8_t m_doomed;
  FireSource* m_fireSource;
  BurnNode* m_burnNode;
  int32_t* m_workSound;
  int32_t m_repairers;

  // ---- life cycle (abode.cpp) ----
  // False, with nothing changed, when the floors lie outside 0..2, the owner is not side 0 or 1,
  // the position is off the map or not a number, or a mudhut has rank 0 (it has no row). The rank
  // is held to 0..6.
  bool Init(float x, float y, float z, float heading, int32_t rank, int32_t owner, int32_t floors, int32_t isMudhut);
  void Release();
  void Update(float dt);
  void UpdateRemote(float dt);
  void UpdatePlacement(bool registerNow);
  // After a save's abodes are placed: timers and models as a fresh placement has them.
  void PrepareAfterLoad(int32_t flag);

  void StartCollapse(int32_t leaveRubble);
  void StartDestruction(float progress);
  void StartBurnout();
  void EnemyEnters(float life, int32_t kind);
  void TakeDamage(float amount);
  void Repair(float amount);
  void SetFireEffects(bool on);
  void SetSmoulderEffects(bool on);
  void StartCollapseEffect();
  void StopCollapseEffect();
  bool FinishBuildWithGems();
  int32_t GetGemsToFinishBuild() const;
  FollowerAgent* SendOutResident(int32_t mode);
  bool CanAcceptInvader() const;
  int32_t GetSpareResidents() const;
  // The main model one floor lower (while a floor is lost); none when no floor remains.
  CQxResource* ModelOneFloorDown() const;
  // The build step: residents add progress; past the build time the abode is complete.
  void AdvanceBuild(float dt, float buildTime);
  // A collapse that has run its course on an abode with floors takes one and starts again.
  void LoseFloor();

  // ---- house values and ratings (abode_values.cpp) ----
  // Never null: an abode whose row is missing (no table selected) reads a row of zeros.
  const HouseValuesRow* GetHouseValues() const;
  void UpdateModel();
  CQxTexture* GetLevelMaterial() const;
  void MeasureSurroundings();
  void MeasureTreeRockBeauty();
  int32_t GetHeightRating() const;
  int32_t GetBeautyRating() const;

  // ---- belief and births (abode_belief.cpp) ----
  bool CanGenerateBelief() const;
  void GenerateBelief(float dt);
  void CollectBelief();
  float GetCollectEffectScale(float fraction) const;
  bool FillBelief();
  float GetSecondsUntilBirth() const;
  void UpdateBirths(float dt);
  void ReleaseSprog(int32_t mode, float interval, float weight, bool own);
  float GetBuildTime() const;
  float GetMaxBelief() const;
  float GetBuildSecondsLeft() const;
  int32_t GetResidentKind() const;
  float GetSecondsUntilFull() const;
  float GetSecondsUntilBeliefBubble() const;
  float GetSecondsUntilBeliefFull() const;
  int32_t GetGemsToFillBelief() const;
  float GetHeightBeliefFactor() const;
  void UpdateFullness(float dt);
  // The time away of a loaded home world: the belief the abode makes in that many seconds at the
  // sleep-mode rate, into its store (or its settlement's temple), capped at its maximum.
  void AccrueBelief(int32_t seconds);
  float GetMaxStoredBelief() const { return GetMaxBelief(); }

  // ---- display (abode_display.cpp) ----
  void Render(int32_t pass);
  void DrawFlag(int32_t pass);
  void DrawStatusBar();
  void DrawLabel();

  // ---- town life (town_life.cpp) ----
  void UpdateVillagers(float dt);
  void UpdateTownLife(float dt);
  // Every villager's body released and the villager freed.
  void ReleaseVillagers();

  float X() const { return building.X(); }
  float Y() const { return building.Y(); }
  float Z() const { return building.Z(); }
  int32_t State() const { return building.m_state; }
  int32_t Residents() const { return static_cast<int32_t>(building.m_residents.count); }
};

// The birth factor of the fertility temple in reach of the building for that side: the kind's
// effect when one of that side is complete and in reach, else 1.0.
float FertilityFactorFor(const Building& at, int32_t side);
// Sleep mode: a story game played past timeOutForSleepMode seconds of world play time.
bool IsSleepMode();
// The next abode serial number; the counter lives for the whole run.
uint32_t NextAbodeSerial();
// Allocates an abode and initialises it; null (nothing allocated) when the pool is full or Init
// refused the values. The injection point of the save loader, the "House" receiver and the tests.
Abode* CreateAbode(float x, float y, float z, float heading, int32_t rank, int32_t owner, int32_t floors,
                   int32_t isMudhut);
