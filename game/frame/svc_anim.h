// What the followers, wolves and buildings use of the engine's models and skeletal animation: the
// animation player with its working skeleton and bones, the animation context that names the
// skeleton and skin of the next skinned draw (anim/anim.h, with the bones, skeletons and
// animations), and a model's draw and material flags. The object matrix of the next draw is the
// graphics module's own (QxGxSetViewMatrix, gx/gx.h).
// Models are the engine's (graphics/model.h: Render, GetMaterialCount, GetMaterialFlags).
// Until the animation player is built its null form (svc_anim_null.cpp) stands in: a player has no
// working skeleton and so no bones; it keeps its clock, so that a creature waiting for its
// animation to end is not stuck: an animation played once (it has no length without its data) has
// ended after the first update, a looped one never ends.
#pragma once
#include <cstdint>

#include "anim/anim.h"
#include "graphics/model.h"
#include "util/geometry.h"
#include "util/managed.h"

// Play flags: 0 plays once.
constexpr uint32_t QXANIM_PLAY_ONCE = 0;
constexpr uint32_t QXANIM_PLAY_LOOP = 0x20300;
// Player flags.
constexpr uint32_t QXANIM_FLAG_ENDED = 0x40000;    // reached its end without looping
constexpr uint32_t QXANIM_FLAG_WRAPPED = 0x200000;  // looped round in the last update

class CQxAnimPlayer {
 public:
  CQxAnimPlayer() = default;
  virtual ~CQxAnimPlayer();
  CQxAnimPlayer(const CQxAnimPlayer&) = delete;
  CQxAnimPlayer& operator=(const CQxAnimPlayer&) = delete;

  // Takes a working copy of the skeleton (none for null).
  void SetSkel(CQxAnimSkel* skeleton);
  void PlayAnim(CQxAnim* animation, float speed, uint32_t flags, float blendTime);
  // Advances by dt seconds and updates the bone matrices.
  void Update(float dt);
  // Holds and releases every slot.
  void SetAllStopped();
  void ClearAllStopped();
  // Time 0, every slot stopped.
  void Reset();

  uint32_t GetFlags() const { return flags_; }
  // Seconds into the animation.
  float GetTime() const { return time_; }
  CQxAnimSkel* GetSkel() const { return skeleton_; }
  int32_t GetBoneCount() const;
  // Null for an index outside the working skeleton.
  CQxAnimBone* GetBone(int32_t index);

 private:
  CQxAnimSkel* skeleton_ = nullptr;
  uint32_t flags_ = 0;
  uint32_t playFlags_ = 0;
  float time_ = 0;
  float speed_ = 1;
  bool held_ = false;
  bool playing_ = false;
};

// Material flag bits 16..18: the alpha mode.
constexpr uint32_t QXMATERIAL_ALPHA_MASK = 0x70000;
constexpr uint32_t QXMATERIAL_ALPHA_ADDITIVE = 0x20000;
constexpr uint32_t QXMATERIAL_ALPHA_BLEND = 0x40000;

