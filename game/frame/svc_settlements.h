// What the game frame, the land and the saved state use of settlements, god powers and
// progression. The progression keys and the player's wallet are real (settlements/unlocks.h,
// settlements/wallet.h).
#pragma once
#include <cstdint>

#include "settlements/unlocks.h"
#include "settlements/wallet.h"

struct Abode;
struct Temple;

// Where a building stands and its building state (2 collapsing, 6 building, 7 complete).
float AbodeBuildingX(const Abode* abode);
float AbodeBuildingY(const Abode* abode);
// The height of the ground the abode was founded on, in map units.
float AbodeBuildingZ(const Abode* abode);
int32_t AbodeBuildingState(const Abode* abode);
// The abode's owner (player side) and the side of its square footprint in map units (its house
// row's base size).
int32_t AbodeOwner(const Abode* abode);
float AbodeFootprintSize(const Abode* abode);
float TempleBuildingX(const Temple* temple);
float TempleBuildingY(const Temple* temple);
int32_t TempleBuildingState(const Temple* temple);
// A finished temple of the kind (a settlement's of the footprint size) at (x, y), for the capture
// mode's pictures of the temples; false when none could be placed.
bool PlaceFinishedTemple(int32_t kind, float x, float y, int32_t size);
// A finished hut of the player at (x, y) holding that much belief (cut to its most), for the
// capture mode's worlds with an abode where a test clicks; false when none could be placed.
bool PlaceFinishedAbode(float x, float y, float belief);
// Whether a settlement around the point (x, y, z) within the radius can be seen (its square
// overlaps the square near the camera focus); the terrain's settlement rings are drawn only for
// those.
bool IsSettlementVisible(const float* position, float radius);
// The settlement roads that cross the map rectangle (a finished sculpt's grid) fade out.
void RefreshSettlementRoads(int32_t x0, int32_t y0, int32_t x1, int32_t y1);

// ---- the building parts as the navigation map sees them ----
// Points go into out as (x, y, z) in map units; a fake answers each coordinate under the call's
// name with ".x", ".y" and ".z" added.
struct TreeRock;
bool AbodeFootprintContainsCell(const Abode* abode, int32_t u, int32_t v);
bool TempleFootprintContainsCell(const Temple* temple, int32_t u, int32_t v);
// Strictly inside the rotated footprint shrunk by its margin.
bool AbodeContainsPoint(const Abode* abode, float px, float py);
bool TempleContainsPoint(const Temple* temple, float px, float py);
void AbodeDoorPoint(const Abode* abode, float* out);
void TempleDoorPoint(const Temple* temple, float* out);
// The walkable point in front of the door.
void AbodeEntryPoint(const Abode* abode, float* out);
void TempleEntryPoint(const Temple* temple, float* out);
// The first walkable point from the abode outward toward (x, y) within maxDist; false (out left as
// it was) when there is none.
bool AbodePushToWalkable(const Abode* abode, float* out, float x, float y, float z, float maxDist);
// A walkable point on the footprint's outline for a walker at (px, py); t is the outline position,
// -1 for none yet, and is moved on by step.
void AbodeApproachPoint(const Abode* abode, float* out, float px, float py, float* t, float step);
void TempleApproachPoint(const Temple* temple, float* out, float px, float py, float* t, float step);
// The map cell a buried treasure lies in; false when it has none (a fake answers "TreasureCell.x"
// and ".y").
struct Treasure;
bool TreasureCell(const Treasure* treasure, int32_t* x, int32_t* y);
// ---- what the influence effects read of the local player's abodes ----
// Whether the abode collects belief (its collecting-off flag is clear).
bool AbodeCollectsBelief(const Abode* abode);
// The abode's influence-changed flag, cleared as it is read.
bool TakeAbodeInfluenceChanged(Abode* abode);
uint64_t AbodeId(const Abode* abode);

// ---- what the land statistics refresh asks of abodes and plots after the land changed ----
struct Plot;
void AbodeRefreshLandCoverage(Abode* abode);
// The plot's centre (x, y) into out; false when it has none.
bool PlotCentre(const Plot* plot, float* out);
// The base size of the "House Values" row that fits the plot.
float PlotHouseSize(const Plot* plot);
void PlotMeasureSurroundings(Plot* plot);
// The tree or rock kind: 15 and up are rocks.
int32_t TreeRockType(const TreeRock* treeRock);

// ---- what the automatic test players use of totems, abodes, trees and rocks ----
// A fake answers the totem's position under "GetPlayerTotem.x" and ".y", ".z".
// GetPlayerTotem, GetActiveTotemMask, RemoveTotem: settlements/totem.h.
// GetPlayerWorshipCount: settlements/totem.h.
// The player's abodes, at most max of them; their count.
int32_t ListPlayerAbodes(int32_t player, Abode** out, int32_t max);
// The tap a player gives a tree or rock.
void TapTreeRock(TreeRock* treeRock);
