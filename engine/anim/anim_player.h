// The animation player: plays skeletal animations on a private working copy of a skeleton. One
// main animation cross-fades from the previous one, two overlays move parts of the body, and the
// main animation's linked offset animation yields a root transform. Each update advances the
// slots' clocks, evaluates and blends their key frames into the working skeleton's bones and
// recomputes the bone matrices.
//
// The update is simulation, not drawing: it needs no GL and runs headless, so creatures can be
// moved by the bones an animation moves (root motion) with no display. Game code reads the bone
// matrices (root motion included) and the ended and wrapped flags. Tests build skeletons and
// animations in code with tests/support/anim_rig.h.
//
// The six pose buffers (one per slot and one for the blended result) exist once in the process
// and are shared by all players: an update fills them and copies the result into its own working
// skeleton before the next player runs. Application thread only; players are updated one at a
// time.
#pragma once
#include <cstdint>

#include "anim/anim.h"
#include "util/geometry.h"
#include "util/managed.h"

// Slot flags; the play flags 0x100 and 0x200 are given with a play request, the rest is state.
constexpr uint32_t QXANIM_RESTART = 0x100;         // restart even when the slot already plays it
constexpr uint32_t QXANIM_FROM_OVERSHOOT = 0x200;  // start at the previous animation's overshoot
constexpr uint32_t QXANIM_FLAG_STOPPED = 0x10000;  // time does not advance
constexpr uint32_t QXANIM_FLAG_LOOPING = 0x20000;
constexpr uint32_t QXANIM_FLAG_ENDED = 0x40000;           // reached an end without looping
constexpr uint32_t QXANIM_FLAG_WEIGHT_REACHED = 0x80000;  // the blend weight has reached 1
constexpr uint32_t QXANIM_FLAG_WRAPPED_ONCE = 0x100000;   // has wrapped at least once
constexpr uint32_t QXANIM_FLAG_WRAPPED = 0x200000;        // wrapped during the last update
constexpr uint32_t QXANIM_FLAG_CHANGED = 0x400000;        // time or animation changed since evaluated

// Play flags as game code gives them: 0 plays once; a loop restarts and starts at the overshoot.
constexpr uint32_t QXANIM_PLAY_ONCE = 0;
constexpr uint32_t QXANIM_PLAY_LOOP = QXANIM_FLAG_LOOPING | QXANIM_FROM_OVERSHOOT | QXANIM_RESTART;

// Player flags.
constexpr uint32_t QXANIM_PLAYER_FROM_OVERSHOOT = 8;     // adds 0x200 to every play request
constexpr uint32_t QXANIM_PLAYER_OFFSET_WRAPPED = 0x10;  // the offset animation wrapped last update

// A bone's pose: 28 bytes.
struct QxAnimPose {
  CQxVec3 position;
  CQxQuat rotation;
};
static_assert(sizeof(QxAnimPose) == 28);

// One of a player's five slots.
struct CQxAnimPlayerSlot {
  CQxAnim* animation = nullptr;
  uint32_t flags = 0;
  float speed = 1.0f;
  float time = 0;
  float overshoot = 0;      // how far the last advance went past an end when not looping
  float blendDuration = 0;  // 0 none; > 0 fade in over this much animation time; < 0 fade out
  float blendWeight = 0;
  QxAnimPose* pose = nullptr;  // this slot's shared pose buffer
  uint16_t boneCount = 0;      // of the per-bone key and record arrays
  uint16_t* previousKey = nullptr;
  uint16_t* nextKey = nullptr;
  uint8_t* previousRecord = nullptr;
  uint8_t* nextRecord = nullptr;

  CQxAnimPlayerSlot() = default;
  ~CQxAnimPlayerSlot();
  CQxAnimPlayerSlot(const CQxAnimPlayerSlot&) = delete;
  CQxAnimPlayerSlot& operator=(const CQxAnimPlayerSlot&) = delete;

  // Starts the animation (speed < 0 from its end); a slot already playing it only takes the speed
  // unless the flags have QXANIM_RESTART.
  void Play(CQxAnim* anim, float speed, uint32_t playFlags);
  // Advances the clock by dt seconds with loop, end and blend-weight handling.
  void Advance(float dt);
  // Fills the pose buffer for the bones of `mask` (bone b at bit b % 32 of word b / 32; eight
  // words) that the animation animates, interpolating its key frames at the slot's time.
  void Evaluate(const uint32_t* mask);
  // Sets the stopped flag and clears the ended one; a slot with an animation goes back to 0.
  void Stop();
  // Takes over another slot's whole state but its own pose buffer; `from` keeps its fields and
  // hands this slot its per-bone arrays in exchange for this slot's.
  void TakeOver(CQxAnimPlayerSlot& from);
  void Clear();  // no animation, speed 1.0, everything else 0; the arrays stay allocated

 private:
  uint16_t capacity = 0;
  bool SizeBones(uint32_t n);
  void FindKeys(uint32_t bone);
  void FindRecords(uint32_t bone);
};

class CQxAnimPlayer : public CQxManaged {
 public:
  enum Slot { kMain, kPrevious, kOverlay1, kOverlay2, kOffset, kSlotCount };

  CQxAnimPlayer();
  ~CQxAnimPlayer() override;
  CQxAnimPlayer(const CQxAnimPlayer&) = delete;
  CQxAnimPlayer& operator=(const CQxAnimPlayer&) = delete;

  void Serialise() override;
  void Resolve() override;
  const char* GetClassName() const override { return "CQxAnimPlayer"; }

  // Deletes the working skeleton and takes a copy of the given one (none for null).
  void SetSkel(CQxAnimSkel* skeleton);
  // Starts an animation: one that moves bone 0 becomes the main animation (cross-faded from the
  // old one over blendTime seconds of animation time), any other plays in an overlay. A null
  // animation stops the main slot; played once it has ended at once, so that a creature waiting
  // for its animation to end is never stuck.
  void PlayAnim(CQxAnim* animation, float speed, uint32_t flags, float blendTime);
  // Plays (or with null, clears) the offset animation that places the root.
  void PlayOffsetAnim(CQxAnim* animation, float speed, uint32_t flags);
  // Seconds into the main (and offset) animation.
  void SetTime(float time);
  // Advances by dt seconds, blends the pose into the working skeleton and updates its bone
  // matrices.
  void Update(float dt);
  // Update without the bone matrices, for a caller that moves bones of the blended pose and then
  // computes the working skeleton's matrices itself: they would be computed twice otherwise.
  void UpdatePose(float dt);
  // Time 0, every slot stopped, overlays at full weight, no previous animation.
  void Reset();
  // Holds and releases every slot.
  void SetAllStopped();
  void ClearAllStopped();

  // The main slot's flags (ended, wrapped ...) and time.
  uint32_t GetFlags() const { return slots[kMain].flags; }
  float GetTime() const { return slots[kMain].time; }
  uint32_t GetPlayerFlags() const { return playerFlags; }
  void SetPlayerFlags(uint32_t value) { playerFlags = value; }
  const CQxAnimPlayerSlot& GetSlot(Slot slot) const { return slots[slot]; }
  CQxAnimPlayerSlot& GetSlot(Slot slot) { return slots[slot]; }
  // The transform the offset animation's bone 0 yields; identity without one.
  const CQxMat& GetRootMatrix() const { return rootMatrix; }
  // Placed before the root bone in the bone matrices; the player keeps the pointer, not a copy.
  void SetWorldMatrix(const CQxMat* world) { worldMatrix = world; }
  CQxAnimSkel* GetSkel() const { return skeleton; }
  int32_t GetBoneCount() const { return skeleton ? skeleton->BoneCount() : 0; }
  // Null for an index outside the working skeleton.
  CQxAnimBone* GetBone(int32_t index) { return skeleton ? skeleton->Bone(index) : nullptr; }

 private:
  CQxAnimPlayerSlot slots[kSlotCount];
  CQxMat rootMatrix = QxGeomMatIdentity;
  uint32_t playerFlags = 0;
  const CQxMat* worldMatrix = nullptr;
  CQxAnimSkel* skeleton = nullptr;
  // As read, until Resolve.
  uint32_t storedSkeletonHash = 0;
  uint32_t storedAnimHash = 0;
  uint32_t storedFlags = 0;
  float storedSpeed = 1.0f;

  void UpdateRootMatrix();
  void EvaluateAndBlend();
};
