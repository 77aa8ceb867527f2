// The part every abode and temple embeds (member `building`): where the building stands and how
// it is turned, its square footprint in the occupancy bitmap and the navigation map, the points
// followers walk to (door, entry, outline), the market stalls, the followers living inside and the
// rivals who entered, the belief it holds, its health and the looping fight sound. The abode and
// temple code decide when each operation runs; the operations here decide what it does.
//
// Followers inside a building are counts, not agents: a ResidentTally sums them per kind, and an
// agent is made only when one leaves (building_residents.cpp).
//
// Rounding of map positions to cells is floor(v + 0.5) everywhere here, also below 0, so a
// footprint never shifts by a cell when a building crosses the origin.
//
// Application thread only.
#pragma once
#include <cstdint>
#include <vector>

#include "util/geometry.h"

class CQxResource;
class CQxTexture;
class Locator;
struct FollowerAgent;

constexpr int TALLY_KINDS = 4;  // FollowerKind: normal, redhead, beardy, champion

// The followers inside a building, counted by kind.
struct ResidentTally {
  uint32_t count;
  uint32_t perKind[TALLY_KINDS];
  float life[TALLY_KINDS];  // summed per kind; a member's life is the kind's average
  float damageCarry;           // damage taken and not yet enough to remove a member; never below 0

  // Refuses a member of a kind above 3 or whose life is not a positive finite number.
  void Add(float memberLife, uint32_t kind);
  void Clear();
  // 3, 2 or 1 for the highest of those kinds with members, else 0.
  int32_t GetHighestKind() const;
  // The first kind with members loses one (life = its kind's average); false when empty.
  bool TakeOne(int32_t* outKind, uint8_t* outSex, float* outLife);
  // A kind drawn evenly among the kinds with members (0 when none); nothing is removed.
  void PickKind(int32_t* outKind, uint8_t* outSex) const;
  // Kills members against amount plus the carried damage; amount keeps what was not used. The
  // number of members removed.
  uint32_t ApplyDamage(float* amount);
};

// Model indices into the model table; -1 = none. Slot 4 holds the number of construction parts.
constexpr int HOUSE_MODEL_MAX_PARTS = 16;
constexpr int HOUSE_MODEL_LIST_SIZE = 5 + 2 * HOUSE_MODEL_MAX_PARTS;
struct HouseModelList {
  int32_t models[HOUSE_MODEL_LIST_SIZE];
  // slots: 0 main, 1 pass-1, 2 scaffold, 3 scaffold for pass 1, 4 part count,
  // 5 + 2i and 6 + 2i construction part i for pass 0 and pass 1.
};
constexpr int HOUSE_MODEL_MAIN = 0;
constexpr int HOUSE_MODEL_PASS_ONE = 1;
constexpr int HOUSE_MODEL_SCAFFOLD = 2;
constexpr int HOUSE_MODEL_SCAFFOLD_PASS_ONE = 3;
constexpr int HOUSE_MODEL_PART_COUNT = 4;
constexpr int HOUSE_MODEL_FIRST_PART = 5;

constexpr int BUILDING_MARKET_POINTS = 8;  // four stall pairs
constexpr int BUILDING_STALL_SLOTS = 4;
constexpr int BUILDING_STALL_TYPES = 8;
constexpr float BUILDING_MODEL_SCALE = 0.003f;  // model units to map units
constexpr float BUILDING_HEADING_FROM_PLOT = -999.0f;  // the first draw takes the land's plot rotation
constexpr int32_t BUILDING_KIND_SETTLEMENT_TEMPLE = 5;

// How a follower leaves a building (CreateFollower): 0 walks out, 1 hit, 2 flinching, 3 flinching
// and wounded, 4 thrown out after a lost fight.
enum BuildingExitMode : int32_t {
  EXIT_WALK = 0,
  EXIT_HIT = 1,
  EXIT_FLINCH = 2,
  EXIT_WOUNDED = 3,
  EXIT_THROWN = 4,
};

struct Building {
  uint8_t m_ambientOn;         // the looping fight sound is wanted
  int32_t* m_soundObject;      // where the loop plays; null when none
  int32_t m_soundSide;         // the side when the loop started: it chooses the stop event
  int32_t m_attackers;         // followers on their way to attack it; never below 0
  CQxMat m_transform;          // scale and rotation, translation = the position in map units
  HouseModelList* m_houseList;
  int32_t m_firstPartFixed;
  float m_sinkDepth;  // map units sunk at construction progress 0
  CQxResource* m_model;
  CQxResource* m_passOneModel;
  CQxResource* m_scaffoldModel;
  CQxResource* m_scaffoldPassOneModel;
  CQxResource* m_floaterModel;
  CQxTexture* m_materialOverride;
  CQxResource* m_altModel;
  float m_marketPoints[BUILDING_MARKET_POINTS][3];  // model units; pair k is points 2k and 2k + 1
  int32_t m_marketPairCount;
  uint32_t m_stallMask;  // bit k: a stall stands at pair k
  int32_t m_stallType[BUILDING_STALL_TYPES];
  int32_t m_unevenCells;
  uint64_t m_networkId;
  int32_t m_showFloater;
  float m_floaterAngle;  // radians
  float m_floaterSpin;   // radians per second
  float m_floaterExtraA;
  float m_floaterExtraB;
  uint32_t m_partsLanded;  // bit i: flying part i has landed
  Locator* m_locator;
  float m_heading;  // radians; BUILDING_HEADING_FROM_PLOT until the first draw
  float m_scale;
  int32_t m_state;  // the owner's life-cycle codes
  int32_t m_Allegiance;
  int32_t m_baseHeight;  // voxel column height under the position when placed
  int32_t m_kind;
  float m_health;  // 0..1
  int32_t m_size;  // side of the footprint in cells
  float m_belief;
  float m_entryX, m_entryY;
  int32_t m_residentsChanged;
  float m_stallWalkX[BUILDING_STALL_SLOTS];
  float m_stallWalkY[BUILDING_STALL_SLOTS];
  uint32_t m_stallQueue[BUILDING_STALL_SLOTS];
  ResidentTally m_residents;
  ResidentTally m_invaders;
  std::vector<uint32_t> m_names;  // follower name ids held while their followers are inside
  float m_footprintMargin;        // inset of ContainsPoint's square, map units

  // ---- placement and models (building.cpp) ----
  int32_t Init(int32_t side, float x, float y, float z, float heading, int32_t size, float scale,
               HouseModelList* houseList, CQxTexture* materialOverride, int32_t firstPartFixed, float sinkDepth);
  void SetHouseList(HouseModelList* houseList, CQxTexture* materialOverride);
  void SetFloater(int32_t modelIndex, float extraB, float extraA, int32_t showFloater, float angle, float spin);
  CQxResource* GetPartModel(int32_t part, int32_t pass) const;
  CQxVec3 TransformPoint(float lx, float ly, float lz) const;
  void CountUnevenCells();
  bool IsLocallyOwned() const;
  float X() const { return m_transform.tx; }
  float Y() const { return m_transform.ty; }
  float Z() const { return m_transform.tz; }
  // The footprint's low cell (x0, y0).
  int32_t FootprintX0() const;
  int32_t FootprintY0() const;

  // A heading still waiting for the land's plot rotation takes it once that land is loaded, and
  // the transform follows. Run by the building pass, so a headless world agrees with a drawn one.
  void ResolvePlotHeading();

  // ---- drawing (building_draw.cpp) ----
  // pass 0 opaque, 1 transparent; progress and scaffoldProgress 0..1; wobbleTime the seconds a
  // fight has shaken it.
  void Render(int32_t pass, float progress, float scaffoldProgress, int32_t wobbleTime);
  void DrawFightBar();
  void DrawHealthBar();

  // ---- footprint and points (building_points.cpp) ----
  void MarkFootprint();
  void ClearFootprint();
  bool FootprintContainsCell(uint16_t cx, uint16_t cy) const;
  bool ContainsPoint(float px, float py) const;
  // out is left as it was when no walkable point lies within maxDist.
  bool PushToWalkable(CQxVec3* out, float x, float y, float z, float maxDist) const;
  CQxVec3 WalkOutToward(float tx, float ty, float tz) const;
  CQxVec3 GetDoorPoint() const;
  void ComputeEntryPoint();
  // t: position on the outline 0..1, -1 for none yet; moved on by step (-1 or less: a small random
  // step).
  void GetApproachPoint(CQxVec3* out, float px, float py, float* t, float step) const;
  void LoadMarketPoints();
  void CheckMarketPoints();
  // False (out and slot untouched) when no stall stands.
  bool PickMarketTarget(CQxVec3* out, int32_t* outSlot) const;

  // ---- residents and the fight (building_residents.cpp) ----
  void AddResident(float life, int32_t kind);
  void AddInvader(float life, int32_t kind);
  bool TakeResident();
  void PickResidentKind(int32_t* outKind, uint8_t* outSex) const;
  void AddBirth(float life);
  void ConvertToInvaders();
  // True when the invaders have won; spare is passed by the abode update and not used.
  bool UpdateFight(float dt, float rate, float residentFactor, float spare, bool convert);
  // A follower leaving: life -1 and kind -1 take a member from the tally.
  FollowerAgent* CreateFollower(int32_t mode, ResidentTally* tally, int32_t side, float life, int32_t kind);
  void ReleaseAllFollowers(int32_t mode);

  // ---- belief, health and sound (building.cpp) ----
  float GetBeliefFraction(bool useRange, float min, float max) const;
  void CollectBelief(bool useRange, float min, float max, float scaleAtMax, float scaleAtMin, bool loud,
                     float height);
  float GetFloaterHeight(float z, float height) const;
  // Refuses damage that is negative or not finite (it may come from the other peer).
  bool TakeDamage(float amount);
  void StartAmbientSound();
  int32_t* StopAmbientSound();
};

// Beauty a tree or rock near an abode or plot adds (rocks take away).
extern float treeBeautyValue;
extern float rockBeautyValue;

// Scale of the belief-collect effect for a fraction 0..1; 0 for either end picks its default.
float GetCollectEffectScale(float fraction, float scaleAtMin, float scaleAtMax);

// The building pass, once a frame after the wolves: abode and temple updates, then the removal of
// destroyed ones, the attackers' decay, the collect sound's reset and the settlements.
void UpdateBuildings(float dt);

// ---- small routines the game shares ----
int32_t RandomIntRange(int32_t a, int32_t b);  // [a, b)
int32_t CountBits(uint32_t v);
void MultiplyMatrix33(float* self, const float* other);
void MultiplyMatrix34(CQxMat* out, CQxMat* self, const CQxMat* other);
void Normalise2(float* out, const float* v);
// The model of that row of the model table and its locators; null for -1 or a row not found.
CQxResource* GetModelAndLocator(int32_t modelIndex, Locator** outLocator);

// The building state the module keeps (reset between levels and tests).
struct BuildingModuleState {
  float nextAttackerTick;       // game time of the next two-second attacker decay
  float lastBeliefCollectTime;  // 0 = the collect sound is idle
  int32_t* collectSound;        // the one shared collect sound object
};
