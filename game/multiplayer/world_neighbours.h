// What applying the other player's world changes asks of other modules: abodes and their building
// part (net_abode.cpp), trees and rocks, the god powers (beautify, meteor, the finger, the speed
// statue, the totem's move) and the last god-power point.
#pragma once
#include <cstdint>

#include "settlements/world_actions.h"

struct Abode;
struct Building;
struct NetHouse;
struct TreeRock;

// ---- abodes (settlements; built in net_abode.cpp against the real Abode) ----
// The active abode whose building carries the network id, or null.
Abode* FindAbodeByNetworkId(uint64_t id);
// An abode from the pool, set up with Abode::Init (x, y, z, heading, rank, allegiance, style,
// abode flag), then its building's network id, allegiance and health from the record, and the plot
// grid marked around it. Null when the pool is full.
Abode* CreateAbodeFromNet(const NetHouse& record);
// The abode's and its building's fields as a record carries them (network id, allegiance,
// position, heading, rank, flags, state, progress values, style, health, residents, tally).
void ReadAbodeNet(const Abode* abode, NetHouse* out);
// Writes back the fields that the receiver changes: allegiance, collapse, destruction and removed
// flags, health, state, build and destruction progress, age, resident total, record counter and
// tally.
void WriteAbodeNet(Abode* abode, const NetHouse& fields);
// Abode::StartCollapse for a collapse a record or an event reports, quiet for an abode the other
// player owns (its owner announces it).
void AbodeStartCollapseFromNet(Abode* abode, bool flag);
void AbodeBeginCollapseFrom(Abode* abode, float destructionProgress);
void AbodeStopStateEffect(Abode* abode);
void AbodeUpdateModel(Abode* abode);
void AbodeEnemyEnters(Abode* abode, float life, int32_t followerKind);
// Building::AddResident and Building::ClearResidentRecord of the abode's building.
void AbodeAddResident(Abode* abode, float life, int32_t followerKind);
void AbodeClearResidentRecord(Abode* abode);
// The network id of an abode's building (0 for a temple or none).
uint64_t BuildingNetworkId(const Building* building);
// Damage from the other player: health falls by it, not below 0, and nothing is sent back.
void AbodeTakeDamageQuiet(Abode* abode, float damage);

// ---- trees and rocks (settlements) ----
// The tree or rock takes the state (taps left) it has on the other machine (settlements/tree_rock.cpp).
void TreeRockApplyState(TreeRock* tree, int32_t state);
void TreeRockFingerHit(TreeRock* tree);

// ---- god powers ----
void SetLastGodPowerPoint(float x, float y);
// ApplyBeautify: settlements/world_actions.h.
// A meteor from the meteor pool launched at (x, y, z) with its angle and last value; nothing when
// the pool is full.
void LaunchMeteor(float x, float y, float z, float angle, float valueF);
void PlaceSpeedStatue(int32_t valueD, float x, float y, int32_t allegiance, float valueE, int32_t valueC);
void MoveTotem(int32_t allegiance, float x, float y, bool flag, int32_t fromNetwork);
// Whether the armageddon runs: multiplayer/match_state.h.
