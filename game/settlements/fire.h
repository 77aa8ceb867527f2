// Fire: the grid of burning objects and the sources that heat the objects near them.
//
// A burning abode, tree, rock, follower or wolf sits in the fire grid (16 x 16 cells of 64 map
// units) as a BurnNode whose heat grows by BURNING_PER_SEC until it has burnt out. Every
// HEAT_TRANSFER_SECS_PER_DELTA_UPDATE seconds of game time the heat step finds the flammable
// objects in and around the burning cells and works out how fast each heats up; an object that
// heats up holds a FireSource that gains heat every frame and lights the object at 1, or cools
// and is freed when nothing heats it any more. The wind moves where each fire's heat lands.
// Rocks never burn: they glow while they heat and their heat is held at 1.
//
// Objects hold two links, set and cleared here: their burn node and their fire source. An
// object's owner removes its node (RemoveFromFireGrid) and frees its source (FreeFireSource) when
// it is released; UpdateFire removes a node only through a tree's burn-out.
//
// The object pointer of a node or source is, by kind: Abode*, TreeRock* (trees and rocks),
// Follower* (the body, for kinds 5 and 6, as the spatial partition names it) and Wolf*.
//
// Nothing is allocated while the game runs: the nodes are a fixed array with an index free list,
// the sources the fire-source pool of the world services (render/world_services.h).
//
// Application thread only.
#pragma once
#include <cstdint>

#include "frame/object_pool.h"

// The kinds of burning objects: the partition entry types of the objects.
enum FireObjectKind : int32_t {
  FIRE_OBJECT_ABODE = 1,
  FIRE_OBJECT_TREE = 2,
  FIRE_OBJECT_ROCK = 3,
  FIRE_OBJECT_FOLLOWER = 5,
  FIRE_OBJECT_VILLAGER = 6,
  FIRE_OBJECT_WOLF = 8,
};

constexpr int BURN_NODE_COUNT = 1024;
constexpr int BURN_GRID_SIDE = 16;
constexpr int BURN_GRID_CELLS = BURN_GRID_SIDE * BURN_GRID_SIDE;
constexpr int32_t c_burnCellWidth = 64;
// Every type that the heat step asks the partition for: temples, abodes, trees, rocks, followers,
// villagers, wolves (and type 9, which nothing has).
constexpr uint32_t FIRE_QUERY_MASK = 0x36F;

struct BurnNode {
  float x, y;          // map units; followers and wolves refresh them at every heat step
  float windX, windY;  // where the wind carries the fire's heat, relative to (x, y)
  float heat;          // burn progress: 0 when lit, burnt out from 1 on
  int32_t cell;        // 0..255, fixed when the node is added
  int32_t kind;        // FireObjectKind
  void* object;
  BurnNode* next;  // the cell's list
  BurnNode* prev;
  int32_t nextFree;  // while free: the next free node's index, -1 = end
};

struct FireSource {
  PoolLinks links;
  float x, y;  // where the object was when the source was made
  float heat;  // 0..1
  float rate;  // heat a second, from the last heat step
  int32_t kind;
  void* object;
};

// ---- tunables ----
extern float FOLLOWER_FLAMABILITY, HOUSE_FLAMABILITY, ROCK_FLAMABILITY, TREE_FLAMABILITY, SHEEP_FLAMABILITY,
    WOLF_FLAMABILITY;
extern float MAX_DIST_HEAT_TRANSFER, MAX_HEAT_TRANSFER_PER_SEC, DEBUG_BURNING, HEAT_TRANSFER_SECS_PER_DELTA_UPDATE,
    COOLING_PER_SEC, BURNING_PER_SEC, SMOULDER_HOTNESS;

// The object joins the fire grid at (x, y); its node, or null when it is refused: off the map,
// outside every influence area, a kind that does not burn, a burnt-out tree or rock, a follower
// or wolf standing in water, an object that burns already (its node is left as it is), or no free
// node. An abode's smoulder and a tree's or rock's smoke stop first, whatever the answer.
BurnNode* AddToFireGrid(int32_t kind, void* object, float x, float y);
// The object stops burning: its effects go off, its link is cleared and the node is freed. A null
// node is ignored.
void RemoveFromFireGrid(BurnNode* node);
void RemoveBurnNode(BurnNode* node);
// A body's fire goes out (it reached water).
void ExtinguishBurnNode(BurnNode* node);
// Back to the pool; the object's link is the caller's to clear. A null source is ignored.
void FreeFireSource(FireSource* source);
// The source's object catches fire (AddToFireGrid at the source's place); false when refused.
bool FireSourceBurnAgain(FireSource* source);
// A source on a body follows it.
void MoveFireSource(FireSource* source, float x, float y);
// How far the burn has gone (the node's heat); a saved one is put back with SetBurnNodeProgress.
float BurnNodeProgress(const BurnNode* node);
void SetBurnNodeProgress(BurnNode* node, float value);

// Once a frame, first in the world simulation.
void UpdateFire();
void FireHeatTransferStep();

// The level's start: every node free, every cell empty, every source back in its pool and the
// heat step's clock at 0. The objects' links are their owners' (released before).
void ResetFire();

// ---- what tests and the debug display read ----
BurnNode* BurnGridCellHead(int32_t cell);
int32_t BurnNodeFreeCount();
float LastHeatTransferTime();
