// Swamps: the swamp god power's blighted marsh. A Swamp (world.h) grows for a few seconds from
// where it was cast, spreading blight into data-chunk layer 3 over ground at its own level and
// clearing beauty there; it lays out square SwampPuddles, larger ones first, on free flat squares.
// A puddle fades in as the blight reaches it, claims its square in the swamp bitmap, carries up to
// three dead-tree trunks that rise out of it, plays fog and bubbles near the camera, and kills
// followers that walk in. Puddles outlive their swamp: they go when the land under them changes,
// when they have killed enough followers, when another swamp's puddle already holds their square,
// or when, ownerless, no blight is left under them.
//
// Swamps, puddles and trunks live in G's pools (32, 256 and 256); each swamp owns one blight
// bitmap, the only allocation. A puddle names its owner by pointer and serial, so a swamp node
// reused by a later swamp is never mistaken for the owner.
//
// Tunables: SWAMP_MAX_TILES, SWAMP_MIN_BLIGHT_RADIUS, SWAMP_MAX_BLIGHT_RADIUS,
// SWAMP_SECS_TILL_MAX_RADIUS, SWAMP_MAX_PUDDLE_SIZE, SWAMP_BLIGHT_MIN_THRESH,
// SWAMP_RADIUS_EXTRA_EXPAND_FAC, SWAMP_MAX_FOLLOWER_KILLS, SWAMP_BLIGHT_VALUE_INCREASE_SPEED,
// SWAMP_MAX_BLIGHT_VAL (SWAMP_PROB_REMOVE_BLIGHT_ON_SCULPT lives with its reader, the sculpting tools),
// SWAMP_MAX_DELTATIME, SWAMP_HIDE_FADE_LEVEL (registered only), SWAMP_DECO_RISE_DEPTH,
// SWAMP_MAX_FADE_RATE, SWAMP_DECO_RISE_FADE_LEVEL, SWAMP_DECO_RISE_RATE, SWAMP_DEFAULT_UV_SCALE.
// Application thread only.
#pragma once
#include <cstdint>

#include "frame/world.h"

extern float SWAMP_MAX_FOLLOWER_KILLS;
extern float SWAMP_MAX_BLIGHT_VAL;

constexpr uint32_t SOUND_SWAMP_START = 0x3235FB29u;
constexpr uint32_t SOUND_SWAMP_END = 0xCD80F2B3u;
constexpr int32_t SWAMP_TRUNK_MODEL = 1286;

// Once a frame: every swamp grows (and the finished ones go), then every puddle updates (and the
// ones flagged go).
void UpdateSwamps();
// In the world drawing pass: the puddles near the camera focus and inside influence, with their
// trunks. While the development key combination is held in a development build, every swamp and
// puddle goes first.
void DrawSwamps();
// Every swamp removed and every puddle released, as the development key does.
void RemoveAllSwamps();
