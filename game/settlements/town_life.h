// Town life: abodes that belong to a settlement come alive near the camera. Market stalls appear
// round the buildings (up to a limit hashed from the abode's position, and as the village's
// confidence level allows), and villagers step out of their abodes, walk to a stall, queue beside
// it, stand a while, wander on to another stall or go home. Villagers flee home from wolves,
// fights, fire, and from the god's recent sculpting, belief collection or tree tapping nearby.
//
// Villagers are decoration: each is a follower body without an agent, held in a place of its
// abode's own pool of four, never counted as population, never saved, and removed as soon as it
// leaves the area round the camera focus. The records behind the abodes' pool places live here,
// one block of four per abode of the abode pool.
//
// How lively a village may be (how many villagers the world holds, how far they look for stalls,
// how near a scare must be) is the current row of the "VillageLife" table: the last row of the
// unbroken run, from row 1, whose key is unlocked.
//
// Application thread only.
#pragma once
#include <cstdint>

#include "population/follower.h"
#include "util/geometry.h"

struct Abode;
struct AbodeSlot;
struct VillageLifeRow;

enum VillagerState : int32_t {
  VILLAGER_TO_STALL = 0,
  VILLAGER_SCARED_HOME = 1,  // removed on arrival
  VILLAGER_AT_STALL = 2,
  VILLAGER_HOME = 3,
  VILLAGER_HOME_FROM_DOOR = 4,
  VILLAGER_STEP_OUT = 5,
  VILLAGER_AT_DOOR = 6,
};

constexpr uint32_t SOUND_VILLAGER_SCARED = 0x031786EAu;

struct Villager {
  int32_t kind = 0;  // FollowerKind, picked among the abode's residents
  uint8_t sex = 0;
  float timer = 0;  // seconds in the state, or a countdown
  float standTime = 0;
  int32_t state = VILLAGER_TO_STALL;
  int32_t allegiance = 0;
  Follower body;  // its villager link points back here
  int32_t remove = 0;  // removed at the end of this frame's villager step
  float stallPoint[3] = {};
  float stallWalkPoint[3] = {};
  float speed = 1.0f;
};

// Tunables.
extern float TimeToStartSettingUpMarketStalls;
extern float TimeToStartSendingVillagersToStalls;
extern float TimeToStandAtStallMin, TimeToStandAtStallMax;
extern float ChanceOfGoingBackHome;
extern float VillagerMinTimeStandDoorway, VillagerMaxTimeStandDoorway;
extern float VillagerSpeedMultiplier;
extern float ScaredVillagerSpeedMultiplier;
extern float VILLAGER_RUN_FROM_WOLF_DIST;

// Once a frame: the current village confidence level.
void UpdateVillageConfidence(float dt);
// A wolf lies within VILLAGER_RUN_FROM_WOLF_DIST of the point.
bool IsWolfNear(float x, float y);
// The record behind a place of the abode's villager pool; null for a place not of its pool.
Villager* GetVillager(const Abode* abode, const AbodeSlot* slot);
// A stall near the abode to walk to: the point to queue at, the stall's walkable point and the
// stall itself; false when no abode or temple near it has one.
bool PickMarketTarget(Abode* abode, CQxVec3* queue, CQxVec3* stallWalk, CQxVec3* stall);
// Within the window after the event at (x, y), when it lies within the radius of the abode: its
// villagers hurry home.
void ScareVillagers(Abode* abode, float eventTime, float window, float x, float y, float radius);

// What a villager's body asks of its villager.
float VillagerSpeed(const Villager* villager);
int32_t VillagerSex(const Villager* villager);
