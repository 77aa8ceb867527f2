// What a follower's body uses of its neighbours: the building part of abodes and temples (its
// visitors, its position, an abode's count of followers working at it). The fire grid is
// settlements/fire.h, the wolves population/wolf.h, the villagers settlements/town_life.h.
#pragma once
#include <cstdint>

struct Abode;
struct FollowerAgent;
struct Building;
struct BurnNode;
struct FireSource;
struct Temple;
struct Villager;

// The building part of an abode or temple.
Building* AbodeBuildingPart(Abode* abode);
Building* TempleBuildingPart(Temple* temple);
// The building loses one visitor (a body that was on its way to build at it).
void BuildingTakeResident(Building* building);
// The building's position (x, y, z) into out.
void BuildingPosition(const Building* building, float* out);
// Followers working at the abode: up by one capped at its house row's capacity, or down by one not
// below 0.
void AbodeAddWorker(Abode* abode);
void AbodeRemoveWorker(Abode* abode);

// A villager's walking speed factor and sex: settlements/town_life.h.

// ---- what the body's states and the agent update use of buildings, fire and mined gems ----
// The building part's state (0 planned or rising, 1 built, 2 collapsing, 3 destroyed, 6 and 7 a
// temple's), health (0..1), kind (a temple's kind; 3 and up are temples proper) and side.
int32_t BuildingState(const Building* building);
float BuildingHealth(const Building* building);
void SetBuildingHealth(Building* building, float health);
int32_t BuildingKind(const Building* building);
int32_t BuildingAllegiance(const Building* building);
// The point at the building's outline where a body at (x, y) starts its work (out: x, y, z).
void BuildingApproachPoint(const Building* building, float x, float y, float side, float offset, float* out);
// The abode's repair by one step, its damage from a punch, the start of its collapse, its rank,
// and the hurry of its construction by a beardy or champion (its build timer advanced and one
// extra update run).
void AbodeRepair(Abode* abode, float amount);
void AbodeTakeDamage(Abode* abode, float amount);
void AbodeStartCollapse(Abode* abode, int32_t flag);
int32_t AbodeRank(const Abode* abode);
void AbodeHurryBuild(Abode* abode, float seconds, float dt);
// A temple of the side that is complete (state 7): its kind, else -1; the kind's radius and effect
// value; the start of its effect timer (a speed temple's flare).
int32_t TempleCompleteKindFor(const Temple* temple, int32_t side);
float TempleKindRadius(int32_t kind);
float TempleKindEffect(int32_t kind);
void TempleStartEffectTimer(Temple* temple);
// A mined gem at the point; false when none could be placed there.
bool SpawnMinedGem(float x, float y, float z);
// The pool index of the plot whose centre lies within 0.01 of (x, y); -1 when none.
int32_t FindPlotCentredAt(float x, float y);

// ---- asked by job choice and job start (jobs) ----

// ---- end of the jobs section ----

// ---- asked by disasters, wonders and job arrival (arrival) ----

// ---- end of the arrival section ----

// ---- asked by fire and wolves (firewolves) ----

// ---- end of the firewolves section ----

// ---- asked by settlements, roads and town life (roads) ----

// ---- end of the roads section ----

// ---- asked by follower and building drawing (drawing) ----

// ---- end of the drawing section ----
