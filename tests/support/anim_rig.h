// Skeletons and animations built in code, for tests of anything an animation player drives (the
// player itself, creatures walked by root motion), with no group file and no display.
//
//   AnimRig rig;                          // two bones: "root" at the origin, "tip" 1 unit along x
//   CQxAnim* walk = rig.Walk();           // moves bone 0 (the mover) along +x at 1 unit a second
//   CQxAnimPlayer player;
//   player.SetSkel(rig.skeleton);
//   player.PlayAnim(walk, 1.0f, QXANIM_PLAY_LOOP, 0);  // looped: wraps every second
//   player.Update(0.25f);                 // player.GetBone(0)->matrix.tx == 0.25
//   player.PlayAnim(rig.Walk(1, 0.5f, "once"), 1.0f, QXANIM_PLAY_ONCE, 0);  // ends after 0.5 s
//
// The rig owns what it builds and deletes it with itself: a player that plays its animations must
// not be updated after the rig is gone (the player keeps its own copy of the skeleton, not of the
// animations). Needs the engine's C runtime running (any engine or game test fixture has it);
// QxAnimInit is only needed for the built-in "SingleBone" skeleton.
#pragma once
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "anim/anim.h"
#include "anim/anim_player.h"

class AnimRig {
 public:
  // One bone's record in a key frame.
  struct BoneKey {
    uint32_t bone;
    CQxVec3 position;
    CQxQuat rotation = {1, 0, 0, 0};
  };
  struct Key {
    float time;
    std::vector<BoneKey> bones;  // in increasing bone order
  };

  CQxAnimSkel* skeleton = nullptr;

  // A chain of `bones` bones (at most 256): bone 0 "root" at the origin, each further bone
  // ("bone1", "bone2" ...; the second of a two-bone rig is "tip") one unit along its parent's x.
  explicit AnimRig(int bones = 2, const char* name = "rig") {
    skeleton = new CQxAnimSkel();
    skeleton->SetName(name);
    for (int i = 0; i < bones; ++i) {
      auto* bone = new CQxAnimBone();
      char boneName[16];
      if (i == 0) std::snprintf(boneName, sizeof boneName, "root");
      else if (bones == 2) std::snprintf(boneName, sizeof boneName, "tip");
      else std::snprintf(boneName, sizeof boneName, "bone%d", i);
      bone->SetName(boneName);
      bone->position = {i == 0 ? 0.0f : 1.0f, 0, 0};
      if (!skeleton->AddBone(bone)) {
        delete bone;
        break;
      }
      if (i > 0) {
        CQxAnimBone* parent = skeleton->Bone(i - 1);
        bone->parent = parent;
        bone->parentHash = parent->m_nameHash;
        parent->children.Append(bone);
      }
    }
    skeleton->ComputeMatrices();
  }
  ~AnimRig() {
    for (CQxAnim* a : animations) delete a;
    delete skeleton;
  }
  AnimRig(const AnimRig&) = delete;
  AnimRig& operator=(const AnimRig&) = delete;

  // An animation of the rig's skeleton from key frames (in time order). Its mask is the union of
  // the bones the key frames name; every key frame has position and rotation records.
  CQxAnim* Animation(std::initializer_list<Key> keys, float duration, const char* name = "anim") {
    std::vector<Key> list(keys);
    return Animation(list, duration, name);
  }
  CQxAnim* Animation(const std::vector<Key>& keys, float duration, const char* name = "anim") {
    auto* anim = new CQxAnim();
    anim->SetName(name);
    anim->skeleton = skeleton;
    anim->boneCount = static_cast<uint32_t>(skeleton->BoneCount());
    anim->duration = duration;
    const int32_t words = static_cast<int32_t>((anim->boneCount + 31) / 32);
    anim->mask.SetCapacity(words + 1);
    anim->mask.m_length = words;
    for (int32_t w = 0; w < words; ++w) anim->mask[w] = 0;
    for (const Key& k : keys) {
      uint32_t mask[QX_ANIM_MAX_BONES / 32] = {};
      for (const BoneKey& b : k.bones) mask[b.bone / 32] |= 1u << (b.bone % 32);
      const uint8_t keyWords = static_cast<uint8_t>(words > 0 ? words : 1);
      auto* key = new CQxAnimKeyFrame();
      key->Init(k.time, mask, keyWords, false);
      for (size_t i = 0; i < k.bones.size() && i < key->recordCount; ++i) {
        float* r = key->records + i * 7;
        const BoneKey& b = k.bones[i];
        r[0] = b.position.x, r[1] = b.position.y, r[2] = b.position.z;
        r[3] = b.rotation.w, r[4] = b.rotation.x, r[5] = b.rotation.y, r[6] = b.rotation.z;
      }
      for (int32_t w = 0; w < words; ++w) anim->mask[w] |= mask[w];
      anim->keyFrames.Append(key);
    }
    animations.push_back(anim);
    return anim;
  }

  // Moves bone 0 from the origin along +x at `unitsPerSecond` over `duration` seconds (one key
  // frame at each end); every other bone keeps its bind pose.
  CQxAnim* Walk(float unitsPerSecond = 1.0f, float duration = 1.0f, const char* name = "walk") {
    return Animation({Pose(0, {0, 0, 0}), Pose(duration, {unitsPerSecond * duration, 0, 0})}, duration, name);
  }

  // A partial animation of one bone (not bone 0): turns it about z from 0 to `radians` over
  // `duration`, at its bind position.
  CQxAnim* Turn(uint32_t bone, float radians, float duration = 1.0f, const char* name = "turn") {
    const CQxVec3 at = skeleton->Bone(static_cast<int32_t>(bone))->position;
    return Animation({{0, {{bone, at, AboutZ(0)}}}, {duration, {{bone, at, AboutZ(radians)}}}}, duration, name);
  }

  // A key frame of every bone at its bind pose, with bone 0 at `root`.
  Key Pose(float time, CQxVec3 root) const {
    Key k{time, {}};
    for (int32_t i = 0; i < skeleton->BoneCount(); ++i) {
      const CQxAnimBone* b = skeleton->Bone(i);
      k.bones.push_back({static_cast<uint32_t>(i), i == 0 ? root : b->position, b->rotation});
    }
    return k;
  }

  static CQxQuat AboutZ(float radians) {
    CQxQuat q;
    q.SetAxisAngle(0, 0, 1, radians);
    return q;
  }

 private:
  std::vector<CQxAnim*> animations;
};
