// The follower skeleton and its animation list, made from their text description and written as
// one resource group with the engine's own serialiser. One entry a line ('#' starts a comment):
//   bone NAME PARENT X Y Z               a bone at (X, Y, Z) model units from its parent ("-": none);
//                                        x is the side, y up, z forward
//   anim N NAME MOTION SECONDS [FORWARD [RISE]]
//                                        animation number N (0..187) of the list
// The first bone is the root and the second, its child, the mover: the followers' root motion reads
// the mover's movement, so walks and steps move the mover and nothing else carries the body. The
// neck bone "bjNeck2" must be there (burning effects sit on it). Every number 0..187 is named once.
//
// Motions, each posed in 9 key frames over SECONDS (p runs 0..1):
//   still, fidget, gesture, worship, point, strike, flinch   limbs only; the mover stays at rest
//   walk     a stride; the mover goes FORWARD map units along z in one play, so a looping walk
//            moves at FORWARD / SECONDS units a second
//   step     the mover goes FORWARD map units along z and RISE levels (0.3 world units each) up
//            or down, eased in and out: steps, runs up and down, climbs
//   fall, die, getup, sit, seated   the body tips, drops, rises or sits
// Loops and single plays are the player's choice, so a walk whose first and last frames match
// loops without a jolt.
#pragma once
#include <string>
#include <vector>

class CQxAnim;
class CQxAnimSkel;

namespace databuild {

constexpr int FOLLOWER_ANIMATIONS = 188;
constexpr float MODEL_UNITS_PER_MAP_UNIT = 1.0f / 0.003f;
constexpr float MODEL_UNITS_PER_LEVEL = 0.3f * MODEL_UNITS_PER_MAP_UNIT;

enum class Motion { Still, Fidget, Gesture, Worship, Point, Strike, Flinch, Walk, Step, Fall, Die, GetUp, Sit, Seated };

struct FollowerBone {
  std::string name;
  int parent;  // -1 for the root
  float x, y, z;
};

struct FollowerAnim {
  std::string name;
  Motion motion;
  float seconds;
  float forward;  // map units
  int rise;       // levels
};

struct FollowerSet {
  std::string skeletonName = "FollowerSkeleton";
  std::vector<FollowerBone> bones;
  std::vector<FollowerAnim> anims;  // by number; every number of the rig once parsed
};

// False, with "line N: ..." or the missing piece in error, when the description has a fault; the
// set is then unchanged.
bool ParseFollowers(const std::string& text, FollowerSet& set, std::string& error);
// Another creature's rig in the same description: `animations` numbers (0 .. animations - 1), each
// named once, a skeleton of that name, and a bone the game needs by name. The motions pose the
// bones they know by the follower's names (a four-legged rig hangs its front legs as arms and its
// hind legs as legs, so a walk trots), and walks with no FORWARD leave the mover at rest for a
// creature that moves itself.
bool ParseRig(const std::string& text, int animations, const std::string& skeletonName, const std::string& neededBone,
              FollowerSet& set, std::string& error);

// The engine's resources, built in memory (the caller deletes them; an animation refers to the
// skeleton, which must outlive it). Null out of memory.
CQxAnimSkel* MakeFollowerSkeleton(const FollowerSet& set);
CQxAnim* MakeFollowerAnim(const FollowerSet& set, int number, CQxAnimSkel* skeleton);

struct BodySet;
// Writes the group "<group>.group.bin" (the resource manager's name for the group "<group>") with
// the set's skeleton, every animation and, when given, the bodies skinned on the skeleton
// (bodies.h); needs the engine's runtime running.
bool WriteFollowerGroup(const FollowerSet& set, const std::string& group, const BodySet* bodies = nullptr);

}  // namespace databuild
