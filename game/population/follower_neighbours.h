// What a follower's body uses of neighbours not built yet: the building part of abodes and temples
// (its visitors, its position, an abode's count of followers working at it), the fire grid and
// fire sources, and a villager's walking speed. Their null forms (follower_neighbours_null.cpp)
// stand in until the owners land: no building is known (it stands at the origin), nothing burns
// and a villager walks at normal speed. Each owner moves its declarations into its own header and
// deletes the null forms.
#pragma once
#include <cstdint>

struct Abode;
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

// The fire source that burns on a body goes back to its pool; the body's node leaves the fire grid.
void FreeFireSource(FireSource* source);
void RemoveFromFireGrid(BurnNode* node);

// A villager's walking speed factor and sex (0 or 1).
float VillagerSpeed(const Villager* villager);
int32_t VillagerSex(const Villager* villager);
