// Trees and rocks: the map's scenery. Each stands on a footprint of cells that it takes from the
// plots and buildings (the occupancy bitmap) and names in the tree-and-rock grid; the player taps
// it to destroy it for belief; fire burns a tree's foliage away and lets it grow back. When the
// land under a tree moves, the tree sinks out of sight and is lost after a moment near the camera
// unless the land comes back; a rock glides to the new height instead.
//
// A footprint is rounded to the cell the scatter chose, so a jittered centre never hides a
// neighbour from the grid. A tap plays the hit and fall sounds; destruction pays the type's belief
// (or the tunable times the tree boost) and changes the neighbours' beauty. A tap made on the other
// player's machine arrives as the taps left and shows, sounds and fells as a tap here, paying
// nothing.
//
// Only the trees and rocks within 24 units of the camera focus are ticked and drawn each frame,
// found through the spatial partition; the rest cost nothing. Their update runs before their
// drawing in the same pass (UpdateTreesRocks), so a headless game simulates them the same way:
// ticking, sunk trees lost after the animation's time, the settling of trees on changed land, rocks
// gliding (at most twelve records at a time), and the burn level eased toward its target without
// passing it.
//
// Types 0..14 are trees (kind + 5 x altitude band), 15 and up rocks; a type is a row of the "Map
// Object Values" table. A type outside the table or with an empty row is refused, so nothing
// reads past the table.
//
// Application thread only.
#pragma once
#include <cstdint>

#include "frame/object_pool.h"
#include "population/spatial_partition.h"

class CQxResource;
struct BurnNode;
struct FireSource;
class Locator;
struct MapObjectValueRow;

constexpr int32_t TREE_ROCK_TYPE_LIMIT = 32;  // rows of the "Map Object Values" table
constexpr int32_t TREE_ROCK_FIRST_ROCK = 15;
constexpr float TREE_ROCK_FOCUS_RANGE = 24.0f;  // the square around the focus that is ticked and drawn
constexpr int32_t TREE_ROCK_RUIN_TAPS = 5;

// Sound events posted at the tree or rock.
constexpr uint32_t SOUND_ROCK_HIT = 0xF6435364u;
constexpr uint32_t SOUND_TREE_HIT = 0x462EEBA3u;
constexpr uint32_t SOUND_ROCK_BREAK = 0x71468593u;
constexpr uint32_t SOUND_TREE_FALL = 0xEC11E748u;
constexpr uint32_t TREE_ROCK_BELIEF_COLOUR = 0xC040FFu;

struct TreeRock {
  PoolLinks links;
  float transform[9] = {};  // rotation about the vertical axis by angle, times the model scale 0.003
  float x = 0, y = 0, z = 0;  // the footprint's centre; z in map units
  int32_t type = 0;           // 0..14 trees, 15 and up rocks: the "Map Object Values" row
  int32_t tapsLeft = 0;
  float animTimer = 0;  // seconds since it was tapped, stood up or sank
  float angle = 0;      // radians
  int32_t standing = 0;  // a tree on land at its height; one that lost its land is not drawn
  int32_t raised = 0;    // the raise animation has finished since it last stood up
  PartitionEntry entry{};
  FireSource* fireSource = nullptr;
  BurnNode* burnNode = nullptr;
  int32_t fireEffect = -1;  // sequencer instances, -1 = none
  int32_t smokeEffect = -1;
  float glow = 0;
  CQxResource* model = nullptr;
  Locator* locator = nullptr;  // the model's marker points, null without them
  float firePoint[3] = {};     // the tree top, lowered, where fire shows
  float burnShown = 0;         // 1 = burnt out: no foliage
  float burnTarget = 0;
  float burnSpeed = 0;

  bool IsRock() const { return type >= TREE_ROCK_FIRST_ROCK; }

  // ---- grids and partition ----
  // The footprint in the occupancy bitmap; marking dirties the plot block under (x, y), clearing
  // dirties the plot grid at the footprint's corner.
  void MarkFootprint();
  void ClearFootprint();
  // The pool index over the footprint in the tree-and-rock grid (a cell naming another one is left
  // alone on removal), the plot block dirtied and the navigation map refreshed there.
  void AddToGrid();
  void RemoveFromGrid();
  // Enters the partition and takes the model; clears the fire and burn state.
  void Init();
  // Out of the partition and the fire system (the level start).
  void Release();
  // Out of the grids, the marked target, the partition, the fire system and the neighbours'
  // beauty; the caller gives it back to its pool.
  void Remove();

  // ---- taps and destruction ----
  // A tap of damage taps; tapsLeft never goes below 0.
  void Hit(int32_t damage, bool award);
  // With taps left only the hit sound; otherwise the tree or rock is destroyed and freed.
  void CheckDestroyed(bool award, bool silent);
  void AwardDestruction();
  void RemoveBeauty();
  void PlayHitEffect();

  // ---- fire ----
  // False when it burns already or is burnt out.
  bool Ignite();
  void BurnOut();
  void SetBurnLevel(float v) { burnTarget = 1.0f - v; }
  void CommitBurnLevel() { burnShown = burnTarget; }
  bool IsBurntOut() const { return burnShown == 1.0f; }
  void ClearBurnTarget() { burnTarget = 0.0f; }
  void SetFireEffect(bool on, float progress);
  void SetSmokeEffect(bool on);
  void SetGlowEffect(bool on, float value);

  // ---- looks ----
  int32_t GetAltitudeBand() const;
  // The vertical scale: 0 sunk, rising with an overshoot after standing up, bouncing after a tap,
  // else the share of taps left. Sets raised once the animation is over.
  float GetGrowScale();
  // 0 the tree group, 1 the rock group.
  int32_t GetModelGroup() const { return IsRock() ? 1 : 0; }
  void Tick(float dt);
  // Moves the shown burn level toward the burn node's progress, no faster than the foliage may
  // shrink or grow a frame.
  void SmoothBurn();
  void Draw();
  void DrawBurntOverlay();
};

// A rock gliding to a new land height.
struct TreeSettle {
  PoolLinks links;
  float startHeight = 0;
  float timer = 0;  // seconds
  uint16_t treeRock = 0;  // pool index
};

// 0, 1 or 2: the altitude band of a world height (0.3 a terrain step).
int32_t GetAltitudeBand(float height);
// The model id of a type's variant: 0 whole, 1 trunk, 2 burnt trunk, 4 foliage part n.
int32_t TreeRockModelId(int32_t type, int32_t variant, int32_t part);
// The type's row, or null for a type outside the table or an empty row.
const MapObjectValueRow* TreeRockValues(int32_t type);

// A tree or rock of the type centred at (x, y, z), turned by angle, standing, on its footprint and
// in the partition; null (nothing changed) for a refused type or a full pool.
TreeRock* CreateTreeRock(int32_t type, float x, float y, float z, float angle, int32_t tapsLeft);

// The near-focus update (tick, sunk trees lost, tree settling, rock gliding), then the drawing.
void UpdateTreesRocks();
// The burnt trunks of the trees the update found; hands the update's result nodes back.
void DrawBurntTrees();
