// Wolves: the world's predators, up to ten in the world's pool (G->wolves). A wolf patrols around
// a centre, sees followers within a short range, hunts them along paths of the navigation map (an
// agent of kind 3, kept from its first hunt until it is released), drains their life one point a
// frame while it attacks, and rests between hunts. The player chases a wolf away by clicking it
// (each click costs belief) and kills it with the fourth click in quick succession; the god
// finger kills it outright; fire makes it run and burns it to death.
//
// The record is declared here and embedded in the world record's pool (frame/world.h). The level
// set-up, the click actions and the save loader place wolves (Wolf::Init); UpdateWolves runs once
// a frame after the followers; DrawWolfShadows and DrawWolves draw them (skipped without a
// display).
//
// A click on a dying or dead wolf changes nothing and costs nothing: it is already on its way out
// and must not come back to life at its shrunken size.
//
// Application thread only.
#pragma once
#include <cstdint>

#include "frame/object_pool.h"
#include "population/spatial_partition.h"
#include "util/geometry.h"

class CQxAnimPlayer;
struct BurnNode;
struct FireSource;
struct FollowerAgent;
struct NavAgent;

enum WolfState : int32_t {
  WOLF_PATROL = 0,
  WOLF_HUNT = 2,
  WOLF_ATTACK = 3,
  WOLF_REST_AFTER_HUNT = 4,
  WOLF_RUN = 5,
  WOLF_REST = 6,
  WOLF_DYING = 7,
  WOLF_DEAD = 8,
};

constexpr float WOLF_MODEL_SCALE = 0.003f;  // model units to map units
constexpr float WOLF_PROBE_DISTANCE = 0.4f;  // how far ahead a patrolling wolf looks
constexpr float WOLF_TURN_STEP = 0.01f;     // radians a frame at a blocked edge
constexpr float WOLF_DYING_SECONDS = 0.3f;
constexpr float WOLF_DEAD_SECONDS = 5.0f;
constexpr uint32_t WOLF_CLICK_COLOUR = 0x602080u;
constexpr int32_t WOLF_SHADOW_MODEL = 33;  // the world's shadow model, shared with the followers
// The wolf's resources in the resource tables: rows of its own, which the tables place in the
// wolf's group (model row 40 is the abodes' flag).
constexpr int32_t WOLF_MODEL_ENUM = 36;
constexpr int32_t WOLF_SKIN_ENUM = 27;
constexpr int32_t WOLF_SKELETON_ENUM = 1;
// Its animations, found by name in the group of its skeleton: a walk while it patrols, a run while
// it hunts, attacks or runs, a rest while it rests; a dying or dead wolf holds its last pose.
enum WolfAnim : int32_t { WOLF_ANIM_WALK = 0, WOLF_ANIM_RUN = 1, WOLF_ANIM_REST = 2, WOLF_ANIMS = 3 };
extern const char* const WolfAnimNames[WOLF_ANIMS];
constexpr int32_t WOLF_SHADER_ENUM = 10;  // the land technique of the objects standing on the land

// ---- tunables ----
extern float WolfWalkSpeed, WolfRunSpeed, WolfPatrolRadius, WolfVisionRadius, WolfVisionAngle, WolfMaxTimeToHunt;
extern float WolfMinPatrolTime, WolfMaxPatrolTime, WolfMinPatrolTimeRest, WolfMaxPatrolTimeRest;
extern float WolfMinRestAfterFailedHunt, WolfMaxRestAfterFailedHunt;
extern float WolfFirstClickRunTime, WolfClickAddToRunTime, WolfClickRunMaxTotalTime, WolfClickBeliefCost;
extern float WolfHuntClickSlowDownSpeed, WolfHuntClickSlowDownTime, WolfTimeBetweenClickToResetTime,
    WolfClickCountDeath;
extern float ANIMAL_FIRE_Z_NEGATIVE, wolfWidth;

// Where the wolf's model, skin and skeleton come from: the resource tables; a test may point
// gWolfResourceSource at a record of its own, and the game's reset puts the default back.
class CQxAnim;
class CQxAnimSkel;
class CQxResource;
struct WolfResourceSource {
  CQxResource* (*model)(int32_t model);
  CQxResource* (*skin)(int32_t skin);
  CQxAnimSkel* (*skeleton)(int32_t skeleton);
  CQxAnim* (*animation)(int32_t which);  // WolfAnim; null: none
};
extern const WolfResourceSource* gWolfResourceSource;

struct Wolf {
  PoolLinks links;
  CQxAnimPlayer* animPlayer = nullptr;  // owned
  FollowerAgent* target = nullptr;
  CQxMat modelMatrix{};
  float patrolCentre[3] = {};
  float waypoint[3] = {};
  float position[3] = {};  // z: the land height at (x, y)
  float facing[3] = {};    // (sin heading, cos heading, 0): the way it moves
  float slowUntil = 0;     // game time until which a clicked hunter runs slowed
  float timer = 0;         // seconds left in the state
  float heading = 0;       // -pi..pi, as drawn
  float targetHeading = 0;
  int32_t state = WOLF_PATROL;  // WolfState
  uint8_t clickCount = 0;
  float clickTime = 0;      // game time of the last click; the countdown while dying or dead
  int32_t burningEffect = -1;  // sequencer instance
  int8_t turningDirection = 1;
  NavAgent* navAgent = nullptr;
  uint8_t waypointAhead = 0;
  PartitionEntry partition{};
  BurnNode* burnNode = nullptr;
  FireSource* fireSource = nullptr;
  int32_t playing = -1;  // the WolfAnim its player plays, -1 none

  Wolf() = default;
  Wolf(const Wolf&) = delete;
  Wolf& operator=(const Wolf&) = delete;
  ~Wolf();

  // On a wolf taken from the pool: placed at (x, y) on the land with the heading, patrolling.
  void Init(float px, float py, float pz, float rotation);
  // Out of the partition, the navigation agents and the fire; its player and effect gone. The
  // caller gives it back to its pool.
  void Release();
  // True when the wolf is finished and may be released.
  bool Update(float dt);
  void Kill();
  void OnTapped();
  void UpdateFireEffect(bool on, float heat);
  void OnAgentReleased(FollowerAgent* agent);

  void StartPatrol(const float* centre);
  void UpdatePatrol(float dt);
  void LookForPrey();
  void UpdateHunt(float dt);
  bool FollowWaypoint(float dt);
  void UpdateAttack(float dt);
  void UpdateRun(float dt);
  void Move(float dt, float speed);
  void FaceToward(float dx, float dy, float dz);
  void SetHeading(float h);
  void TurnTowardTarget(float dt, float rate);
  // The animation of its state started when it changes, and the player advanced by dt.
  void Animate(float dt);
  void Draw();
  void DrawShadow();

  float X() const { return position[0]; }
  float Y() const { return position[1]; }
};

// Every wolf in pool order; finished ones are released and freed.
void UpdateWolves(float dt);
void DrawWolves();
void DrawWolfShadows();
void ReleaseAllWolves();
// Every wolf whose prey the agent is lets it go (the agent is being released).
void WolvesForgetPrey(FollowerAgent* agent);
// Whether some wolf hunts or attacks the agent (a fleeing follower keeps running while one does).
bool IsHuntedByWolf(const FollowerAgent* agent);
// Whether some wolf stands within radius of (x, y).
bool IsWolfWithin(float x, float y, float radius);
