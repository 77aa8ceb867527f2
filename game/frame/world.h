// The game's world record G: the pools of every kind of world object and the fields that several
// game modules share. G is made by WorldCreate from the module's start-up (GameMain), after the
// system layer is bound, never by a static initialiser, and unmade by WorldDestroy. Objects are
// never allocated one by one: they are taken from and returned to their pool, and a new level
// resets the pools.
//
// The pooled record types are declared here with their links; the modules that own them add
// their fields.
//
// Application thread only.
#pragma once
#include <cstdint>
#include <vector>

#include "frame/object_pool.h"
#include "population/follower.h"
#include "population/spatial_partition.h"
#include "population/wolf.h"
#include "settlements/abode.h"
#include "settlements/building.h"
#include "settlements/plots.h"
#include "settlements/temple.h"
#include "settlements/tree_rock.h"

class CQxAnim;
class CQxGxShaderTechnique;
class CQxResource;
struct HouseValuesRow;
struct SwampPuddle;

constexpr int LAND_LEVEL_COUNT = 64;
struct LandLevelColours {
  uint32_t base[LAND_LEVEL_COUNT];
  uint32_t blighted[LAND_LEVEL_COUNT];
  uint32_t beautified[LAND_LEVEL_COUNT];
};

// Capacities of the pools.
constexpr int DISASTER_POOL_SIZE = 16;
constexpr int WONDER_EVENT_POOL_SIZE = 4;
constexpr int TEMPLE_POOL_SIZE = 64;
constexpr int FLOATING_NUMBER_POOL_SIZE = 16;
constexpr int TREE_ROCK_POOL_SIZE = 61440;  // 60 a chunk of the 32 x 32 map chunks
constexpr int TREE_SETTLING_POOL_SIZE = 12;
constexpr int PLOT_POOL_SIZE = 64512;
constexpr int FOLLOWER_POOL_SIZE = 1024;
constexpr int ABODE_POOL_SIZE = 512;
constexpr int WOLF_POOL_SIZE = 10;
constexpr int TREASURE_POOL_SIZE = 512;
constexpr int SWAMP_POOL_SIZE = 32;
constexpr int SWAMP_PUDDLE_POOL_SIZE = 256;
constexpr int SWAMP_TRUNK_POOL_SIZE = 256;
constexpr int METEOR_POOL_SIZE = 16;  // the meteor power's own pool
constexpr int ABODE_OWN_POOL_SIZE = 4;

constexpr int MAX_PLAYERS = 8;
constexpr int MAP_INFO_COUNT = 64;
constexpr int DIFFICULTY_COUNT = 3;
constexpr int FOLLOWER_EVENT_SLOTS = 30;
constexpr int COMMANDMENT_ROWS = 32;
constexpr int COMMANDMENT_ROW_BYTES = 20;
constexpr int UPGRADE_FACTOR_COUNT = 10;
// The upgrade factors' places in G; both build-time unlocks write one factor, so the last place is
// spare.
enum UpgradeFactor : int {
  UPGRADE_FOLLOWER_HEALTH = 0,
  UPGRADE_BIRTH_RATE = 1,
  UPGRADE_BUILD_TIME = 2,
  UPGRADE_MP_REWARDS = 3,
  UPGRADE_WALK_FASTER = 4,
  UPGRADE_WALK_FURTHER = 5,
  UPGRADE_ABODE_BELIEF = 6,
  UPGRADE_TREE_BELIEF = 7,
  UPGRADE_INFLUENCE = 8,
};
constexpr int LOADED_FROM_SAVE_FLAGS = 6;  // terrain, temples, data-chunk layers, followers, trees and rocks, houses
constexpr int MAP_CELL_SIDE = 1024;        // map cells along a side of the cell grids
constexpr int OCCUPANCY_ROW_WORDS = 32;    // a bit a cell
constexpr uint16_t TREE_ROCK_NONE = 0xFFFF;  // a cell of the tree-and-rock grid with nothing on it

struct Disaster {
  PoolLinks links;
  float position[3];
  float age;  // seconds since it was recorded
};
struct WonderEvent {
  PoolLinks links;
  int32_t kind;
  float position[3];
  float age;
};
// A number rising over a world point while it fades.
struct FloatingNumber {
  PoolLinks links;
  float x, y, z;
  float secondsLeft;
  int32_t value;    // shown with its sign
  uint32_t colour;  // the low 24 bits
};
// The mind of a follower, with its body embedded: its side, job, life, walking speed and how the
// other peer of a match knows it. Its operations are population/follower_agent.h's.
struct FollowerAgent {
  PoolLinks links;
  float lastNetPosition[3] = {};
  float pendingNetPosition[3] = {};  // (0, 0, 0): none
  int32_t isNew = 0;
  Follower body;
  int32_t kind = 0;  // FollowerKind; 3 = champion
  int32_t releasePending = 0;
  // Set by a loaded save for a follower that was building an abode which stood finished when it
  // was read back: its next update sends it to choose a job instead of releasing it.
  int32_t resumePending = 0;
  SwampPuddle* swampPuddle = nullptr;  // the puddle that holds it while it drowns in a swamp
  int32_t allegiance = 0;  // the side
  int32_t job = 0;         // FollowerJob
  int32_t balanceRow = 0;  // 0..14
  float jobTimer = 0;
  float life = 0;
  float lifeReported = 0;  // the highest life told to the other peer
  uint32_t championStrength = 0;
  float jobTarget[2] = {};
  int32_t sentAction = -1;  // the body's action and state last told to the other peer
  int32_t sentState = -1;
  float sinceHealthClick = 0;
  float flareTimer = 1000.0f;
  float sinceTempleBoost = 1000.0f;
  float sinceClickBoost = 1000.0f;
  float spareTimer = 0;
  uint32_t updateParity = 0;  // the job rotation's cycle marker when this agent last had its turn
  float standTimer = 0;
  uint64_t networkId = 0;
  int32_t netOwner = 0;  // the match player number of the peer that simulates it
  double lastPeriodicSend = 0;  // UTC ms
  float baseSpeed = 0;
  uint32_t healthClicks = 0;
  uint8_t variant = 0;  // 0 or 1: which of two looks and voices
  int32_t sitCount = 0;
  float speedMultiplier = 0;  // never below 0.5 once a balance row applies; 0 reads as 1
  float explorePoint[2] = {};
  int32_t soundCountdown = 5;
  uint32_t nameId = 0;  // in the name pool (level/names.h), 0 = no name
  uint8_t trait = 0;    // given at random when the follower is made; travels with its name

  // True outside a match; in one, whether the local player simulates it.
  bool IsLocallyOwned() const;
  // Every job but none (0), idle (1), 2, 17, 20 and 21 leads somewhere.
  bool JobHasGoal() const;
  bool HasPurposefulJob() const { return JobHasGoal(); }

  // ---- population/follower_agent.cpp ----
  // A freshly allocated agent becomes a living follower (its life is the creator's to set). point
  // is the body's starting velocity (x, y, z), null for none.
  void Init(float px, float py, float pz, float heading, int32_t player, const float* point, int32_t followerKind);
  void Release();
  // False (nothing changed) for a job outside 0..26 or a row outside 0..14.
  bool SetJob(int32_t newJob, int32_t row, float speed);
  bool SetBalanceRow(int32_t row);
  // False when the body refused the throw (no upward speed, a NaN); job and row then stay.
  bool Launch(float vx, float vy, float vz, float fallDamageScale);
  void SetLife(float value);
  void RestoreLife();
  void MakeChampion(float newLife, uint32_t strength);
  // ---- population/follower_agent_update.cpp ----
  void Update(float dt);
  void GrantDeathBelief();
  void OnTapped();
  // ---- population/follower_draw.cpp: only from the drawing passes ----
  void Draw();
  void DrawChampionHealthBar();
  void DrawOverlays();
  // ---- the jobs (population/job.h) ----
  // job_choice.cpp: the best job for a follower at (x, y) on its terrain level, scored with the
  // kind's balance rows; agent null for one not made yet. JOB_KEEP (-1) or a job, with the target
  // point into outPoint and its object (an abode, plot, temple, agent or a wonder's kind) into
  // outObject.
  static int32_t ChooseJob(float x, float y, int32_t level, int32_t followerKind, int32_t row, int32_t currentJob,
                           float targetX, float targetY, float* outPoint, void** outObject, int32_t side,
                           FollowerAgent* agent, float weightFactor);
  // A champion's target: the nearest enemy abode or follower anywhere on the map.
  static int32_t ChooseChampionTarget(FollowerAgent* agent, float x, float y, float z, int32_t currentJob, int32_t side,
                                      void** outObject, float* outPoint);
  bool IsNearArmageddonPoint() const;
  bool IsTargetNearTotem() const;
  bool IsNearTotem() const;
  bool IsJobTargetNearTotem() const;
  // job_start.cpp: the job step, the run along the side's spiral around a point, the flight.
  void UpdateJob();
  void ExploreSpiral(float x, float y);
  void FleeFrom(float x, float y, float z);
  // job_arrival.cpp: the work at the target once the walk ends.
  void OnArrived(float dt);
  void FoundAbode(Plot* plot);
  void EnterTemple(Temple* temple);
  void KeepFleeingWolf();
};
struct Treasure {
  PoolLinks links;
  uint32_t cardHash;  // the card its chest gives; 0 = chosen when it is opened
  float x, y, z;      // map units; z the chest's height
  float buriedZ;      // the height it lies at while buried
  int32_t state;      // 0 buried, 1 opening, 2 opened
  float heading;      // degrees
  int32_t kind;       // 1..4, 0 for a chest restored from a save (its kind is not kept)
  // ---- settlements/treasure.h ----
  CQxResource* chestModel;
  CQxResource* lidModel;
  CQxAnim* lidAnimation;   // kept with the lid model; its current bone is the hinge (null: none)
  CQxResource* markModel;  // drawn flat on the ground in the second pass; null for none
  float lidPivot[3];       // the lid's hinge in model units, refreshed from the animation each draw
  float basis[9];          // rotation about z by -heading, times the model scale 0.003
  float openTimer;         // seconds since it was tapped
  float effectTimer;       // seconds until the next sparkle check
  PartitionEntry entry;    // type 4, radius 1
  void Init(float px, float py, float pz, float depth, float rotation, int32_t treasureKind);
  void Release();
  void StartOpening();
  void RemoveEntry();
};
// The meteor power's record; its pool lives beside G (Meteors). Operations: settlements/meteor.h.
// Vectors are (x, y, z, w) in map units; w is carried along unused.
struct Meteor {
  PoolLinks links;
  float impact[4];          // where it strikes; below the land by its speed until the impact
  float velocity[4];        // units a second
  float launchVelocity[4];  // kept unchanged: the streak's tail moves on with it
  float position[4];
  float tail[4];
  float spinAxis[4];  // horizontal, across the flight
  float direction[4];
  float spinAngle;  // radians
  float speed;      // units a second
  int32_t state;    // 0 flying, 1 struck or splashed and sliding, 2 settled
  float blastProgress;
  // False when the launch ray meets no land: the record is then back in its pool.
  bool Launch(const float* target, float tilt, float launchSpeed);
  // True once the meteor has finished and may go back to its pool.
  bool Update(float dt);
  void Draw();
  void DrawStreak();
};

// ---- swamps (terrain/swamps.h holds their operations' contracts) ----
// The cells of a swamp's square that it has blighted, one bit a cell.
struct BlightBitmap {
  uint32_t* bits;  // (count + 31) / 32 words, owned
  int32_t count;
};
struct Swamp {
  PoolLinks links;
  float radius;  // the growth radius reached, map units
  float x, y;    // map units
  float z;       // the ground's height at the centre, map units
  int32_t blightedCount;
  BlightBitmap blight;
  float progress;       // 0..1; -1 once removed
  int32_t* soundObject;  // null without one
  uint8_t poolsPending;
  uint32_t serial;  // tells a puddle whether the node is still its owner

  // Frees the bitmap a swamp still holds when its pool goes (a level reset only relinks nodes).
  ~Swamp();
  // False (and the swamp removes itself on its first update) for a position off the map.
  bool Init(float px, float py, float startProgress);
  bool Update();
  void Remove();
  void SetBlighted(int32_t cx, int32_t cy);
  bool IsBlighted(int32_t cx, int32_t cy) const;
  void CreatePools();
};
struct SwampTrunk;
constexpr int SWAMP_PUDDLE_TRUNKS = 3;
struct SwampPuddle {
  PoolLinks links;
  float x, y;  // whole numbers
  float z;     // map units
  float u, v;  // texture offsets 0..1
  float rotation;
  float fade;
  int16_t size;  // side in cells
  int16_t killCount;
  SwampTrunk* trunks[SWAMP_PUDDLE_TRUNKS];
  int32_t trunkCount;
  Swamp* owner;  // null once detached
  uint32_t ownerSerial;
  PartitionEntry entry;  // type PARTITION_SWAMP_PUDDLE
  uint8_t remove;
  uint8_t occupying;
  int32_t fogVfx;  // sequencer instances, -1 = none
  int32_t bubblesVfx;

  void Init(float px, float py, float pz, int32_t side, int32_t kills, Swamp* swamp);
  bool Appear(int32_t cx, int32_t cy);
  void Update();
  void Release();
  int32_t KilledFollower();
};
struct SwampTrunk {
  PoolLinks links;
  CQxResource* model;
  float transform[12];  // 3 x 3 rows, then the translation

  void Init(float px, float py, float pz, int32_t size);
};

// One difficulty's result of a story mission, as the level end writes it.
struct MissionProgress {
  int32_t startFollowers;
  int32_t endFollowers;
  int32_t endEnemyFollowers;
  int32_t secondsUsed;
  uint8_t won;
};

constexpr int MAP_NAME_SIZE = 259;    // 258 characters and the zero
constexpr int MAP_PREFIX_SIZE = 256;  // 255 characters and the zero
constexpr int MISSION_REWARDS = 4;
constexpr int MISSION_DESCRIPTIONS = 4;

// A mission's "Config," or "Table," line, with what applying it changed so that it can be undone.
struct MissionOverride {
  char* text;      // the line after its key
  void* address;   // what applying it changed; null until applied
  int32_t before;  // the 32 bits found there before
  MissionOverride* next;
};

struct MissionReward {
  int32_t kind;  // 0 to 6
  uint32_t cardHash;
  int32_t threshold;
};

// A map's record: its mission's settings from "info.csv" and its per-map tables, and what a story
// mission's level end recorded. The boot empties the settings; the recorded results stay.
struct MapInfo {
  MissionProgress progress[DIFFICULTY_COUNT];
  uint8_t present;  // the map has a mission file
  char name[MAP_NAME_SIZE];
  int32_t missionType;
  int32_t firstTable;  // the first of its five consecutive per-map tables; 0 = not registered yet
  int32_t imageId;
  int32_t enemyFollowers;
  int32_t minFollowers[DIFFICULTY_COUNT];
  int32_t maxFollowers[DIFFICULTY_COUNT];
  int32_t cost[DIFFICULTY_COUNT];
  int32_t maxPopulation;
  char mapPrefix[MAP_PREFIX_SIZE];
  int32_t mode;
  float armageddon[DIFFICULTY_COUNT][2];
  uint32_t unlockedPowers[DIFFICULTY_COUNT];  // bit n = god power n
  uint32_t lockedPowers[DIFFICULTY_COUNT];
  char* powerDescription[DIFFICULTY_COUNT][MISSION_DESCRIPTIONS];
  char* ruleDescription[DIFFICULTY_COUNT][MISSION_DESCRIPTIONS];
  MissionReward rewards[DIFFICULTY_COUNT][MISSION_REWARDS];
  int32_t time[DIFFICULTY_COUNT];
  int32_t colours[DIFFICULTY_COUNT];
  int32_t startFlags[DIFFICULTY_COUNT];        // bit 0: totem on at start
  int32_t objectOfInterest[DIFFICULTY_COUNT];  // bits: sculpt, totem, powers, trees
  MissionOverride* configOverrides[DIFFICULTY_COUNT];
  MissionOverride* tableOverrides[DIFFICULTY_COUNT];
  char* battleExplain[DIFFICULTY_COUNT];
  float position[3];  // where the story temple that anchors the mission stands
};

struct FollowerEventSlot {
  float timer;
  uint8_t state;
};

struct PlayerTotem {
  float position[4];
  int32_t buildingKind;  // 0 none, 1 abode, 2 temple
  void* building;
  int32_t effectSlot;  // effect instance index + 1, 0 = none
  int32_t matchGems;
  int32_t worshippers;  // followers worshipping at the totem
  // The spiral along which its followers explore around it; 0 at level start.
  float exploreAngleOffset;
  float explorePhase;
  float exploreRadius;
};

// A player's slot; the first three floats of its position place its reward followers.
struct PlayerSlot {
  float position[4];
};


// The spreading ring of a temple's effect.
struct TempleEffectRing {
  int32_t active;
  float progress;  // 0..1
  int32_t kind;
  float radius;
  float scale;
  float centre[3];
};

constexpr int PLAYER_START_CELLS = 256;  // start cells a player's list holds

// A player's start cells (y x 1,024 + x): where the first followers and the totem go.
struct PlayerStartList {
  int32_t cells[PLAYER_START_CELLS];
  int32_t count;
};

// Where a river of the level springs and how strongly; the level's files keep the first three.
struct LevelWaterSource {
  float x, y;
  float amount;
  int32_t reserved;  // 0 in a loaded record
};
static_assert(sizeof(LevelWaterSource) == 16);

// Play statistics counted at the last snapshot (level start, each new scrapbook page); the
// commandments compare the world of the next page with them.
struct PlayStats {
  int32_t treesAtSnapshot;
  int32_t rocksAtSnapshot;
  int32_t lowAbodesAtSnapshot;
  int32_t midAbodesAtSnapshot;
  int32_t highAbodesAtSnapshot;
  int32_t collectedCardsAtSnapshot;
  int32_t elasticStretches;  // counted by the landscape as stretches end; 0 at a snapshot
};

// The chosen name and the followers' name: 255 bytes and a NUL each.
constexpr int PROFILE_NAME_BYTES = 256;

struct World {
  float levelTime;  // seconds
  float totalTime;
  float cameraFocusX;  // map units
  float cameraFocusY;

  int32_t gameMode;  // 0 home world, 1 story mission, 2 multiplayer match
  int32_t playerCount;
  int32_t playerAllegiance;  // the local player's number
  int32_t missionMap;
  int32_t previousMissionMap;
  int32_t lastFinishedMissionMap;
  int32_t difficulty;
  int32_t currentTablesMap;
  float levelTimeLeft;  // -1 = no limit
  uint64_t saveTimeStamp;
  int32_t loadedFromSave[LOADED_FROM_SAVE_FLAGS];

  int32_t populationCount;
  int32_t enemyPopulationCount;
  int32_t populationLevel;  // reached by the local population
  int32_t populationLevelAnnounced;
  int32_t populationLevelHighest;  // kept in the save
  int32_t populationLevelStart;
  int32_t populationLevelNext;

  PlayerTotem totems[MAX_PLAYERS];
  uint32_t totemRaisedMask;  // a bit a player
  uint32_t totemPresentMask;
  float lastTotemWonderTime;

  float upgradeFactors[UPGRADE_FACTOR_COUNT];
  float appliedInfluenceFactor;
  int32_t drawnThisFrame[2][MAX_PLAYERS];
  int32_t debugDisplay;  // non-zero: the abodes' second pass rings each abode with its house size

  int32_t abodeCounter;
  int32_t firstClickMetric;
  int32_t firstHouseCardGiven;
  float firstHouseCardCountdown;
  int32_t savedCounters[2];
  int32_t progressFlags;  // bit 0x200: set by the menus, tested by the god-power choice
  int32_t abodeUpdateCounter;

  int32_t rememberedTree;  // tree-and-rock index, -1 = none
  TreeRock* rememberedTreeNode;

  FollowerEventSlot followerEvents[FOLLOWER_EVENT_SLOTS];
  float followerEventCountdown;
  int32_t objectOfInterestFlags;

  uint8_t commandments[COMMANDMENT_ROWS][COMMANDMENT_ROW_BYTES];
  int32_t commandmentsLoaded;
  int32_t cardsLoaded;

  MapInfo mapInfo[MAP_INFO_COUNT];

  ObjectPool<Disaster> disasters;
  ObjectPool<WonderEvent> wonderEvents;
  ObjectPool<Temple> temples;
  ObjectPool<FloatingNumber> floatingNumbers;
  ObjectPool<TreeRock> treeRocks;
  ObjectPool<TreeSettle> treeSettling;
  ObjectPool<Plot> plots;
  ObjectPool<FollowerAgent> followers;
  ObjectPool<Abode> abodes;
  ObjectPool<Wolf> wolves;
  ObjectPool<Treasure> treasure;
  ObjectPool<Swamp> swamps;
  ObjectPool<SwampPuddle> swampPuddles;
  ObjectPool<SwampTrunk> swampTrunks;

  uint32_t* workGrid;  // one cell a map cell; made and owned by the boot steps

  PlayerStartList playerStarts[MAX_PLAYERS];
  LevelWaterSource* levelWaterSources;  // a growable list, freed with the world
  int32_t levelWaterSourceCount;
  int32_t levelWaterSourceCapacity;

  // ---- what the followers, buildings and god powers share ----
  int32_t localPlayer;  // the local player's number in the match
  PlayerSlot players[MAX_PLAYERS];
  int32_t valueSet;          // 0..2, chosen at level start
  int32_t selectedGodPower;  // a GodPowerKind: 0 sculpting, 19 the finger
  int32_t godPowerSubState;  // both 0 once a power is used up
  float cameraPosition[3];
  float cameraViewAxis[3];
  float surfaceWidth;  // the window's, in pixels
  float surfaceHeight;
  float worldPlayTime;  // raised by the frame time x "Speedup"
  int32_t armageddon;   // set while the Armageddon power runs
  float armageddonPoint[2];
  uint32_t totemFlags;  // bit 1: a moved totem stays lowered
  uint32_t actAnywhereMask;  // ActionAreaBit bits, set at level start
  int32_t firstClickPending;
  Plot* movingPlot;  // null when no plot is being moved
  float movingPlotAnchor[3];
  uint32_t lastBeautifyWonderTime;  // system clock, ms
  float lastBeliefCollectTime;
  float lastBeliefCollectPos[2];
  float lastTreeTapTime;
  float lastTreeTapPos[2];
  TempleEffectRing templeRing;
  float timeOfDay;  // seconds into the day-night cycle (frame/day_night.h); kept with the home world
  int32_t musicState;
  int32_t populationGoal;
  int32_t birthCount;  // births this level
  int32_t villagerCount;
  int32_t confidenceLevel;  // the current VillageConfidenceLevel row
  int32_t jobUpdateCycle;   // 0 or 1
  int32_t spawnGroupCount;  // the playerStarts lists the level filled; followers spawn on them
  // Effect scripts (indices into the effect table) loaded at boot.
  int32_t vfxFireMedium;
  int32_t vfxSmoulderSmoke;
  int32_t vfxHouseCollapse;
  int32_t vfxTempleFlare;
  int32_t vfxBeliefCollect;
  int32_t vfxPartLandingDust;
  // The building technique and the transparent-building technique.
  CQxGxShaderTechnique* buildingTechnique;
  CQxGxShaderTechnique* transparentBuildingTechnique;

  // ---- the camera (input/camera.h); the eye is cameraPosition ----
  float cameraFocusZ;
  float cameraPanStep[4];  // the last frame's pan, also the momentum
  float cameraZoom;        // follows 1 / cameraZoomRatio
  float cameraZoomRatio;   // the zoom target; larger is farther
  float cameraYaw;         // radians, 0..2 pi
  float cameraFocusGroundHeight;
  float cameraFollowedHeight;  // the look-at point's z
  float perspectiveMultiplier;  // screen width in pixels x zoom
  // The first road colour table: a packed land colour a height level of 0.3 units.
  uint32_t roadColours[64];
  // The landscape's colour of each land layer (packed: byte 0 red, 1 green, 2 blue, 3 alpha),
  // plain, fully blighted and fully beautified; the mesher blends the three per corner.
  LandLevelColours landLevelColours;
  PlayStats playStats;
  char ChosenName[PROFILE_NAME_BYTES];     // the name the player goes by; empty until chosen
  char FollowersName[PROFILE_NAME_BYTES];  // what the player's followers are known by

  float spareFloat;  // 20.0 at start

  // ---- map-cell grids ----
  // Both live beside the record in the module's own storage (2.2 MB the game's heap need not
  // hold) and are set up with it.
  // Set where a building's footprint, a tree or a rock stands: bit x mod 32 of word y x 32 + x / 32.
  uint32_t* occupancyBitmap;  // MAP_CELL_SIDE x OCCUPANCY_ROW_WORDS words
  // The index in the tree-and-rock pool of what stands on each cell (y x 1,024 + x);
  // TREE_ROCK_NONE where nothing does.
  uint16_t* treeRockIdGrid;  // MAP_CELL_SIDE x MAP_CELL_SIDE cells
};

// The world; null before WorldCreate and after WorldDestroy.
extern World* G;
// The meteors, made and destroyed with G.
extern ObjectPool<Meteor> Meteors;

// Makes G with its first values and every pool allocated and reset. True when G exists
// afterwards (a second call keeps the first world); false when memory ran out, with everything
// made so far undone.
bool WorldCreate();
// Destroys the pools and frees G.
void WorldDestroy();
// Puts G back as WorldCreate makes it without making its pools again: each pool keeps its storage
// and is reset, as a level's restart resets them (a node keeps what it held until whoever takes
// it sets it up). Making the pools is nearly all of WorldCreate's time, which a run of thousands of
// worlds in a row cannot afford. Makes G when there is none; the result is WorldCreate's.
bool WorldRemake();

// Looks for a cycle in the active lists of the followers, plots, trees and rocks, disasters,
// wonder events and temples, in that order, and reports each one found on the error display:
// "Loop was found in <pool> at point: <point>.". The number of loops found.
int CheckPoolIntegrity(const char* point);
