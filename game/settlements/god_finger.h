// The finger of god: while the power is selected a giant finger and its shadow follow the pointer
// over the land. Holding the button presses it down, faster each frame; at the ground it strikes
// (abodes take damage and collapse with ruins once their health is gone, followers flinch, trees
// catch fire, rocks are smashed and push the land up, wolves die). Releasing lifts it again, and
// the lift squashes the followers left under it. Velocities are per frame, so the press depends on
// the frame rate, as the rest of the game's stepped motions do.
//
// The same object places the ruin rock where a collapsed abode stood and remembers the last 30 of
// them, which its strikes leave alone. A ruin rock that goes away leaves the ring (ForgetRuinRock),
// so a tree or rock that later reuses its pool record is never taken for a ruin.
//
// Tunables: GodFingerGroundOffsetZ, GodFingerRestHeight, GodFingerShadowScale, GodFingerRotationZ,
// GodFingerRotationX, GodFingerDownAccell, GodFingerUpAccell, GodFingerMaxVel,
// GodFingerTargetOffsetX, GodFingerTargetOffsetY, GodFingerEffectRadius,
// FINGER_OF_GOD_HOUSE_DAMAGE_PER_HIT, FINGER_OF_GOD_ROCK_LAND_RAISE_RADIUS,
// FINGER_OF_GOD_ROCK_LAND_RAISE_HEIGHT, TreeType.
// Application thread only.
#pragma once
#include <cstdint>

#include "level/level_neighbours.h"  // GodFinger::Stop, which the level start calls

class CQxResource;
struct TreeRock;

enum GodFingerState : int32_t {
  GOD_FINGER_REST = 0,
  GOD_FINGER_DOWN = 1,      // struck; waiting for the button to be released
  GOD_FINGER_PRESSING = 2,
  GOD_FINGER_LIFTING = 3,
};

constexpr int32_t GOD_FINGER_RUIN_RING = 30;  // ruin rocks the strikes spare
constexpr int32_t GOD_FINGER_MODEL = 34;      // world models
constexpr int32_t GOD_FINGER_SHADOW_MODEL = 33;
constexpr uint32_t SOUND_GOD_FINGER_HIT = 0xA23D9FA8u;

// The finger: one for the whole run.
struct GodFingerRecord {
  int32_t effect = -1;  // sequencer instance, -1 none
  float velocity = 0;   // units a frame
  float effectRadius = 0;
  int32_t state = GOD_FINGER_REST;
  bool struck = false;  // a strike hit something or a lift played its sound
  float groundHeight = 0;
  float height = 0;  // above the ground
  CQxResource* model = nullptr;
  float matrix[12] = {};  // 3 x 3 rotation and scale, then the position
  float shadowMatrix[12] = {};
  TreeRock* ruins[GOD_FINGER_RUIN_RING] = {};
  int32_t ruinCount = 0;  // ruin rocks placed; the slot is the count mod 30
};
extern GodFingerRecord gGodFinger;

namespace GodFinger {
// Boot step: the model, the matrices and the rest state.
void Init();
// The finger matrix's 3 x 3 part becomes Rz(angleZ) x Rx(angleX) x 0.003.
void SetRotation(float angleZ, float angleX);
// Follows the landscape point under the screen point; none: the finger stays.
void FollowPointer(int16_t screenX, int16_t screenY);
// The same with x in the low 16 bits and y in the high 16.
void MoveToScreen(int32_t packedPosition);
// Each frame while the finger is selected: the button's press, strike, lift.
void Update();
void Update(float seconds);
void StartEffect();
void Start();
// Stop: level/level_neighbours.h.
void Draw();
// What lies within the radius of (x, y): hit by the strike, squashed by the lift.
void Strike(float x, float y, float z, float radius);
void Lift(float x, float y, float z, float radius);
// The ruin rock on the site of a collapsed abode; nothing over water, off the map, on a blocked
// footprint or with the rock pool full.
void PlaceRuinRock(float x, float y, float z, float heading);
// The rock is going away: its ring slot is cleared.
void ForgetRuinRock(const TreeRock* rock);
// Whether the rock is one of the ring's ruin rocks.
bool IsRuinRock(const TreeRock* rock);
}  // namespace GodFinger
