// The animation player: slot clocks, key frame search, evaluation with slerp, the cross-fade and
// the overlays, the root matrix of the offset animation and the working skeleton's bone matrices.
#include "anim/anim_player.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "qxcrt/qxcrt.h"
#include "resources/resmanager.h"
#include "util/serial.h"

namespace {

// 256 / 32 gives 8 words, enough for one bit per bone of the largest skeleton that is accepted.
constexpr int kMaskWords = QX_ANIM_MAX_BONES / 32;
constexpr uint8_t kNoRecord = 0xFF;

struct BoneMask {
  uint32_t w[kMaskWords];
};

// One buffer per slot and one for the blended result, shared by every player.
QxAnimPose g_poses[CQxAnimPlayer::kSlotCount + 1][QX_ANIM_MAX_BONES];
QxAnimPose* resultPose() { return g_poses[CQxAnimPlayer::kSlotCount]; }

// The copy has a fixed width, with words the animation lacks left at zero, so that masks of
// different animations can be combined word by word. A null animation gives the empty mask, which
// callers can use without a check of their own.
BoneMask maskOf(const CQxAnim* anim) {
  BoneMask m{};
  if (!anim) return m;
  for (int32_t i = 0; i < anim->mask.Length() && i < kMaskWords; ++i) m.w[i] = anim->mask[i];
  return m;
}

bool maskHas(const BoneMask& m, uint32_t bone) { return bone < QX_ANIM_MAX_BONES && (m.w[bone / 32] >> (bone % 32) & 1u); }

// Calls f(bone) for each set bit below `end`, in increasing order.
template <typename F>
void forEachBone(const BoneMask& m, uint32_t end, F&& f) {
  for (int w = 0; w < kMaskWords && static_cast<uint32_t>(w) * 32 < end; ++w)
    for (uint32_t bits = m.w[w]; bits; bits &= bits - 1) {
      // Clearing the lowest set bit each round visits only the bones present. Bit 3 of word 1
      // gives bone 1 * 32 + 3 = 35. Because bones come in increasing order, the first one at or
      // past `end` finishes the whole walk.
      const uint32_t bone = static_cast<uint32_t>(w) * 32 + static_cast<uint32_t>(std::countr_zero(bits));
      if (bone >= end) return;
      f(bone);
    }
}

// This counts the bones of the animation's own skeleton, which sizes the slot's key arrays. The
// player's working skeleton may have a different count, so EvaluateAndBlend takes the smaller of
// the two before it indexes both.
uint32_t skeletonBones(const CQxAnim* anim) {
  return anim && anim->skeleton ? static_cast<uint32_t>(anim->skeleton->BoneCount()) : 0;
}

// The first key after b that has the bone at or after t; else the last when it has the bone,
// else b.
uint16_t findNext(const CQxAnim* anim, uint32_t bone, int32_t b, float t) {
  const int32_t last = anim->KeyFrameCount() - 1;
  for (int32_t e = b + 1; e <= last; ++e) {
    const CQxAnimKeyFrame* key = anim->KeyFrame(e);
    if (key->HasBone(bone) && key->time >= t) return static_cast<uint16_t>(e);
  }
  // Reached when no later key has the bone at or after t. Returning b itself can make both
  // neighbours the same key, a case Evaluate answers with that key's pose alone, without dividing
  // by a zero time span.
  if (last >= 0 && anim->KeyFrame(last)->HasBone(bone)) return static_cast<uint16_t>(last);
  return static_cast<uint16_t>(b < 0 ? 0 : b);
}

// The last key before s that has the bone at or before t; else 0.
uint16_t findPrevious(const CQxAnim* anim, uint32_t bone, int32_t s, float t) {
  for (int32_t e = s - 1; e >= 0; --e) {
    const CQxAnimKeyFrame* key = anim->KeyFrame(e);
    if (key && key->HasBone(bone) && key->time <= t) return static_cast<uint16_t>(e);
  }
  // Key 0 is returned even if it lacks the bone. FindRecords then marks that side with kNoRecord,
  // and Evaluate falls back to the other key's record.
  return 0;
}

// The bone's record in a key frame: its own index in the identity table, else the count of the
// animated bones before it.
uint8_t recordOf(const CQxAnimKeyFrame* key, uint32_t bone) {
  if (!key || !key->HasBone(bone)) return kNoRecord;
  // Comparing the pointer is enough: a key frame using the shared identity table has records for
  // bones 0, 1, 2 ... without gaps, so record and bone are the same number and no bits need
  // counting.
  if (key->indexTable == QxAnimIdentityTable()) return static_cast<uint8_t>(bone);
  const uint32_t* mask = key->Mask();
  uint32_t n = 0;
  for (uint32_t w = 0; w < bone / 32; ++w) n += static_cast<uint32_t>(std::popcount(mask[w]));
  // Only the bits below the bone are counted in its own word. With bones 2, 3 and 5 in the mask,
  // bone 5 has two set bits below it and so uses record 2.
  n += static_cast<uint32_t>(std::popcount(mask[bone / 32] & ((1u << (bone % 32)) - 1u)));
  return n < key->recordCount ? static_cast<uint8_t>(n) : kNoRecord;
}

// A record's pose. Rotation-only key frames carry the root's position in the key frame and take
// the other bones' positions from the animation's skeleton.
QxAnimPose recordPose(const CQxAnimKeyFrame* key, uint8_t record, uint32_t bone, const CQxAnimSkel* skel) {
  QxAnimPose pose{};
  // The stride depends on the key frame's flags: record 2 starts at float 8 when only rotations
  // are stored, and at float 14 when positions are stored too.
  const float* r = key->records + static_cast<size_t>(record) * key->RecordFloats();
  if (key->flags & QX_KEY_ROTATION_ONLY) {
    if (record == 0) {
      pose.position = key->position;
    } else if (const CQxAnimBone* b = skel ? skel->Bone(static_cast<int32_t>(bone)) : nullptr) {
      pose.position = b->position;
    }
    pose.rotation = {r[0], r[1], r[2], r[3]};
  } else {
    pose.position = {r[0], r[1], r[2]};
    pose.rotation = {r[3], r[4], r[5], r[6]};
  }
  return pose;
}

// The bone's bind pose, for a key frame pair in which neither has the bone.
QxAnimPose bindPose(const CQxAnimSkel* skel, uint32_t bone) {
  if (const CQxAnimBone* b = skel ? skel->Bone(static_cast<int32_t>(bone)) : nullptr) return {b->position, b->rotation};
  return {{0, 0, 0}, {1, 0, 0, 0}};
}

// A bitwise comparison is only a shortcut past the slerp. Equal poses with different bits, such as
// 0 and -0, count as different and merely take the longer path through blendPose.
bool samePose(const QxAnimPose& a, const QxAnimPose& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// `out` may be the same object as `from`, as it is when an overlay is blended onto the result.
// That works because the position is computed in full before it is assigned, and the rotation goes
// through a local before `out.rotation` is overwritten. A factor of 0 stands for `from` and 1 for
// `to`.
void blendPose(QxAnimPose& out, const QxAnimPose& from, const QxAnimPose& to, float f) {
  out.position = {from.position.x + f * (to.position.x - from.position.x),
                  from.position.y + f * (to.position.y - from.position.y),
                  from.position.z + f * (to.position.z - from.position.z)};
  CQxQuat q;
  q.Slerp(from.rotation, to.rotation, f);
  out.rotation = q;
}

}  // namespace

// ---- slots -------------------------------------------------------------------------------------

CQxAnimPlayerSlot::~CQxAnimPlayerSlot() { qxcrt::free(previousKey); }

// Makes room for n bones, reusing the block when it is large enough. Growing does not carry the
// old keys over, so the caller must refill the arrays, as Play does. The new block is obtained
// before the old one is freed, so a failure leaves the old block and its capacity intact and only
// sets the bone count to 0.
bool CQxAnimPlayerSlot::SizeBones(uint32_t n) {
  if (n > capacity) {
    // One block: two u16 arrays, then two byte arrays.
    void* block = qxcrt::malloc(static_cast<size_t>(n) * 6);
    if (!block) {
      qxcrt::printf("Animation player: out of memory for %u bones\n", n);
      boneCount = 0;
      return false;
    }
    qxcrt::free(previousKey);
    capacity = static_cast<uint16_t>(n);
    previousKey = static_cast<uint16_t*>(block);
  }
  // The arrays are spaced by capacity, not by n, so the layout stays put when a smaller skeleton
  // reuses the block. For a capacity of 20 the block has 120 bytes: two arrays of 40 bytes, then
  // two of 20. The 16-bit arrays come first to stay aligned, and previousKey, as the start of the
  // block, is the pointer that gets freed.
  nextKey = previousKey + capacity;
  previousRecord = reinterpret_cast<uint8_t*>(nextKey + capacity);
  nextRecord = previousRecord + capacity;
  boneCount = static_cast<uint16_t>(n);
  return true;
}

void CQxAnimPlayerSlot::FindRecords(uint32_t bone) {
  previousRecord[bone] = recordOf(animation->KeyFrame(previousKey[bone]), bone);
  nextRecord[bone] = recordOf(animation->KeyFrame(nextKey[bone]), bone);
}

// Moves the bone's key pair to the current time, searching from the present pair rather than from
// the start. With keys at 0, 1 and 2, going from 0.9 to 1.5 passes next key 1, so next becomes key
// 2 and previous key 1. A loop back to 0.2 falls before previous key 1, which selects keys 0 and
// 1. A time exactly on the next key keeps the pair, and Evaluate then gets a factor of 1.
void CQxAnimPlayerSlot::FindKeys(uint32_t bone) {
  const CQxAnim* a = animation;
  const int32_t last = a->KeyFrameCount() - 1;
  uint16_t& p = previousKey[bone];
  uint16_t& n = nextKey[bone];
  if (time == 0) {
    p = 0;
    n = findNext(a, bone, 0, time);
  } else if (time == a->duration) {
    n = static_cast<uint16_t>(last);
    p = findPrevious(a, bone, last, time);
  } else if (const CQxAnimKeyFrame* next = a->KeyFrame(n); next && time > next->time) {
    n = findNext(a, bone, n, time);
    p = findPrevious(a, bone, n, time);
  } else if (const CQxAnimKeyFrame* previous = a->KeyFrame(p); previous && time < previous->time) {
    p = findPrevious(a, bone, p, time);
    n = findNext(a, bone, p, time);
  }
  FindRecords(bone);
}

// Starts an animation, or, when the same one is already in the slot and no restart is asked for,
// changes just the speed and leaves clock and flags alone. Callers that need a fresh start without
// the restart flag set `animation` to null first. The slot's blend fields are not touched here;
// the caller sets them.
void CQxAnimPlayerSlot::Play(CQxAnim* anim, float newSpeed, uint32_t playFlags) {
  speed = newSpeed;
  if (anim == animation && !(playFlags & QXANIM_RESTART)) return;
  animation = anim;
  flags = playFlags;
  const uint32_t n = skeletonBones(anim);
  // Skeletons are refused past 256 bones when read and built; a larger one plays no bones.
  if (!anim || n > QX_ANIM_MAX_BONES || !SizeBones(n)) {
    boneCount = 0;
    // An animation of zero length never moves its clock past the end, so Advance could not report
    // it as ended; the flag has to be set at the start.
    if (anim && anim->duration == 0 && !(flags & QXANIM_FLAG_LOOPING)) flags |= QXANIM_FLAG_ENDED;
    overshoot = 0;
    flags |= QXANIM_FLAG_CHANGED;
    return;
  }
  const float duration = anim->duration;
  const BoneMask mask = maskOf(anim);
  const int32_t last = anim->KeyFrameCount() - 1;
  if (speed < 0) {
    // Backward play starts at the end, less what the last animation in this slot ran over. With a
    // duration of 2 and an overshoot of 0.3 it starts at 1.7; forward play would start at 0.3. The
    // overshoot is limited to the duration, so the start stays within the animation.
    time = (flags & QXANIM_FROM_OVERSHOOT) ? duration - std::fmin(overshoot, duration) : duration;
    // Only bones in the animation's mask get keys; the array entries of the others stay unset.
    // Evaluate must therefore keep its mask within the animation's own, which it does by
    // intersecting the two.
    forEachBone(mask, n, [&](uint32_t bone) {
      nextKey[bone] = static_cast<uint16_t>(last < 0 ? 0 : last);
      previousKey[bone] = findPrevious(anim, bone, last, time);
    });
  } else {
    time = (flags & QXANIM_FROM_OVERSHOOT) ? std::fmin(duration, overshoot) : 0.0f;
    forEachBone(mask, n, [&](uint32_t bone) {
      previousKey[bone] = 0;
      nextKey[bone] = findNext(anim, bone, 0, time);
    });
  }
  if (duration == 0 && !(flags & QXANIM_FLAG_LOOPING)) flags |= QXANIM_FLAG_ENDED;
  overshoot = 0;
  if (last >= 0) forEachBone(mask, n, [&](uint32_t bone) { FindRecords(bone); });
  flags |= QXANIM_FLAG_CHANGED;
}

// Moves the slot's clock and fade weight by one step. It does not search keys; Evaluate does that
// when it finds the time outside a bone's pair. The wrapped flag is cleared first, so it describes
// this step alone, while WRAPPED_ONCE stays set.
void CQxAnimPlayerSlot::Advance(float dt) {
  flags &= ~QXANIM_FLAG_WRAPPED;
  if (!animation || (flags & QXANIM_FLAG_STOPPED)) return;
  // A step that is not a number would leave the clock there for good.
  float d = 0;
  if (speed != 0 && dt != 0 && std::isfinite(dt) && std::isfinite(speed)) {
    d = speed * dt;
    flags |= QXANIM_FLAG_CHANGED;
    time += d;
  }
  if (blendDuration > 0) {
    // The weight follows the distance the clock moved, so a fade runs faster with a higher speed
    // and halts at speed 0. The absolute value lets it progress in backward play too. With a blend
    // duration of 0.5, a step of 0.1 adds 0.2; with -0.5 it takes 0.2 away, which is how a
    // fade-out works.
    blendWeight = std::fmin(1.0f, blendWeight + std::fabs(d) / blendDuration);
  } else if (blendDuration < 0) {
    blendWeight = std::fmax(0.0f, blendWeight + std::fabs(d) / blendDuration);
  }
  // The exact comparison holds because fmin caps the weight at precisely 1.
  if (blendWeight == 1.0f) flags |= QXANIM_FLAG_WEIGHT_REACHED;

  const float D = animation->duration;
  if (D == 0) {
    time = 0;
  } else if (d > 0) {
    if (flags & QXANIM_FLAG_LOOPING) {
      if (time > D) {
        flags |= QXANIM_FLAG_WRAPPED | QXANIM_FLAG_WRAPPED_ONCE;
        // Many turns in one step (a huge step, a tiny duration) are taken at once.
        if (time > 64 * D) time = std::fmod(time, D) + D;
        while (time > D) time -= D;
      }
    } else if (time > D) {
      // The part of the step past the end is kept so that the next Play with QXANIM_FROM_OVERSHOOT
      // can continue without losing time.
      overshoot = time - D;
      time = D;
      flags |= QXANIM_FLAG_ENDED;
    }
  } else if (d < 0) {
    if (flags & QXANIM_FLAG_LOOPING) {
      if (time < 0) {
        flags |= QXANIM_FLAG_WRAPPED | QXANIM_FLAG_WRAPPED_ONCE;
        if (time < -64 * D) time = std::fmod(time, D) - D;
        while (time < 0) time += D;
      }
    } else if (time < 0) {
      overshoot = -time;
      time = 0;
      flags |= QXANIM_FLAG_ENDED;
    }
  }
}

// Writes the pose of each bone that is in the animation, in the given mask and below the slot's
// bone count. Other entries of the pose buffer keep whatever was there, so callers must not read
// them as results of this call. The stopped flag is not consulted: a stopped slot still delivers
// the pose at its frozen time.
void CQxAnimPlayerSlot::Evaluate(const uint32_t* maskWords) {
  if (!animation) return;
  flags &= ~QXANIM_FLAG_CHANGED;
  const int32_t keys = animation->KeyFrameCount();
  if (keys == 0 || boneCount == 0) return;
  BoneMask mask = maskOf(animation);
  for (int w = 0; w < kMaskWords; ++w) mask.w[w] &= maskWords[w];
  const CQxAnimSkel* skel = animation->skeleton;
  forEachBone(mask, boneCount, [&](uint32_t bone) {
    const CQxAnimKeyFrame* p = animation->KeyFrame(previousKey[bone]);
    const CQxAnimKeyFrame* n = animation->KeyFrame(nextKey[bone]);
    // The cached pair serves as long as the time lies in it, from the previous key's time up to
    // but excluding the next one's. Outside that, FindKeys refreshes keys and records together, so
    // both key pointers must be fetched again.
    if (!p || !n || time < p->time || time >= n->time) {
      FindKeys(bone);
      p = animation->KeyFrame(previousKey[bone]);
      n = animation->KeyFrame(nextKey[bone]);
    }
    const uint8_t pr = previousRecord[bone], nr = nextRecord[bone];
    QxAnimPose& out = pose[bone];
    // A key frame without the bone lends the other one's record; with neither, the bind pose.
    if (pr == kNoRecord && nr == kNoRecord) {
      out = bindPose(skel, bone);
      return;
    }
    if (pr == kNoRecord || nr == kNoRecord) {
      out = pr == kNoRecord ? recordPose(n, nr, bone, skel) : recordPose(p, pr, bone, skel);
      return;
    }
    const QxAnimPose from = recordPose(p, pr, bone, skel);
    // Two keys at the same time would make the division below one by zero, so the earlier key's
    // pose is used.
    if (p->time == n->time || (p == n && pr == nr)) {
      out = from;
      return;
    }
    const QxAnimPose to = recordPose(n, nr, bone, skel);
    if (samePose(from, to)) {
      out = from;
      return;
    }
    // Key frames that end before the duration hold their last pose rather than extrapolate.
    float f = (time - p->time) / (n->time - p->time);
    f = f < 0 ? 0 : (f > 1 ? 1 : f);
    blendPose(out, from, to, f);
  });
}

void CQxAnimPlayerSlot::Stop() {
  flags &= ~QXANIM_FLAG_ENDED;
  flags |= QXANIM_FLAG_STOPPED;
  if (animation) {
    time = 0;
    flags |= QXANIM_FLAG_CHANGED;
  }
}

// Takes the whole playing state of another slot so that it can go on as the fading-out side.
// `pose` is not exchanged, because each slot stays tied to its own shared buffer and is evaluated
// into it again. `from` still names its animation but now has this slot's old key arrays, so the
// caller must set that animation to null before starting the next one, as PlayAnim does.
void CQxAnimPlayerSlot::TakeOver(CQxAnimPlayerSlot& from) {
  animation = from.animation;
  flags = from.flags;
  speed = from.speed;
  time = from.time;
  overshoot = from.overshoot;
  blendDuration = from.blendDuration;
  blendWeight = from.blendWeight;
  // The key arrays move rather than being shared: both slots are evaluated from now on.
  std::swap(previousKey, from.previousKey);
  std::swap(nextKey, from.nextKey);
  std::swap(previousRecord, from.previousRecord);
  std::swap(nextRecord, from.nextRecord);
  std::swap(capacity, from.capacity);
  std::swap(boneCount, from.boneCount);
}

// The key arrays and their capacity are kept for the next use; a bone count of 0 marks their
// contents as not valid.
void CQxAnimPlayerSlot::Clear() {
  animation = nullptr;
  flags = 0;
  speed = 1.0f;
  time = 0;
  overshoot = 0;
  blendDuration = 0;
  blendWeight = 0;
  boneCount = 0;
}

// ---- the player --------------------------------------------------------------------------------

CQxAnimPlayer::CQxAnimPlayer() {
  // The buffers are shared by all players, so a pose in them holds only until another player
  // evaluates. Lasting results belong in the working skeleton's bones or in rootMatrix.
  for (int i = 0; i < kSlotCount; ++i) slots[i].pose = g_poses[i];
}

CQxAnimPlayer::~CQxAnimPlayer() { delete skeleton; }

// The player works on its own copy, since EvaluateAndBlend writes poses into the bones and must
// not alter the shared resource. The context is cleared before the delete so that it does not keep
// a pointer to the freed skeleton. `from` must not be the player's current working skeleton, which
// is deleted before the copy is made.
void CQxAnimPlayer::SetSkel(CQxAnimSkel* from) {
  QxAnimContext* ctx = QxAnimGetContext();
  if (ctx->skeleton == skeleton && skeleton) ctx->skeleton = nullptr;
  delete skeleton;
  skeleton = from ? from->Copy() : nullptr;
}

void CQxAnimPlayer::UpdateRootMatrix() {
  CQxAnimPlayerSlot& offset = slots[kOffset];
  if (!offset.animation) {
    rootMatrix = QxGeomMatIdentity;
    return;
  }
  BoneMask all;
  std::memset(&all, 0xFF, sizeof all);
  offset.Evaluate(all.w);
  // An offset animation that does not move bone 0 places nothing.
  if (!maskHas(maskOf(offset.animation), 0) || offset.boneCount == 0) {
    rootMatrix = QxGeomMatIdentity;
    return;
  }
  rootMatrix = QxAnimQuatToMat(offset.pose[0].rotation, offset.pose[0].position);
}

void CQxAnimPlayer::PlayOffsetAnim(CQxAnim* animation, float speed, uint32_t flags) {
  CQxAnimPlayerSlot& offset = slots[kOffset];
  offset.blendDuration = 0;
  offset.blendWeight = 0;
  // With the slot emptied, Play starts from the beginning even when the same animation is given
  // again. The overshoot is left in place because Play may still read it for its start time.
  offset.animation = nullptr;
  if (animation) {
    offset.Play(animation, speed, flags | ((playerFlags & QXANIM_PLAYER_FROM_OVERSHOOT) ? QXANIM_FROM_OVERSHOOT : 0));
  } else {
    playerFlags &= ~QXANIM_PLAYER_OFFSET_WRAPPED;
  }
  // Computing the matrix now gives callers the new placement before the next Update.
  UpdateRootMatrix();
}

void CQxAnimPlayer::PlayAnim(CQxAnim* animation, float speed, uint32_t flags, float blendTime) {
  if (!animation) {
    CQxAnimPlayerSlot& main = slots[kMain];
    main.animation = nullptr;
    main.speed = speed;
    main.time = 0;
    main.overshoot = 0;
    main.blendDuration = 0;
    main.blendWeight = 1.0f;
    // The restart and overshoot bits are requests for a start and have no meaning without an
    // animation. The ended flag set next lets code waiting for the end go on at once, unless
    // looping was asked for.
    main.flags = flags & ~(QXANIM_RESTART | QXANIM_FROM_OVERSHOOT);
    if (!(main.flags & QXANIM_FLAG_LOOPING)) main.flags |= QXANIM_FLAG_ENDED;
    slots[kPrevious].Clear();
    PlayOffsetAnim(nullptr, speed, flags);
    return;
  }
  if (!skeleton && animation->skeleton && animation->skeleton == QxAnimSingleBoneSkel()) SetSkel(animation->skeleton);

  CQxAnimPlayerSlot* target;
  // Bone 0 decides the role: an animation that moves the root becomes the main one, and any other
  // is laid over it in an overlay slot.
  if (maskHas(maskOf(animation), 0)) {
    target = &slots[kMain];
    if (target->animation == animation || blendTime == 0) {
      target->blendDuration = 0;
      target->blendWeight = 1.0f;
    } else {
      // The old animation goes on in the previous slot with its clock and keys while the new one
      // fades in from weight 0. TakeOver leaves the target's overshoot readable, so Play can still
      // start from it.
      slots[kPrevious].TakeOver(*target);
      target->animation = nullptr;
      target->blendDuration = blendTime;
      target->blendWeight = 0;
    }
  } else {
    CQxAnimPlayerSlot& o1 = slots[kOverlay1];
    CQxAnimPlayerSlot& o2 = slots[kOverlay2];
    // With A in the first overlay, B goes to the second if that is empty or already holds B. If
    // the second holds C, B replaces A in the first. An animation already in the first overlay is
    // kept there.
    const bool toSecond = o1.animation && o1.animation != animation && (!o2.animation || o2.animation == animation);
    target = toSecond ? &o2 : &o1;
    if (blendTime == 0) {
      target->blendDuration = 0;
      target->blendWeight = 1.0f;
    } else {
      // Emptying the slot makes Play start over even for the same animation, so that a fade-in
      // begins with its first pose. Without a fade the slot is left alone, and a repeated request
      // just continues.
      target->animation = nullptr;
      target->blendDuration = blendTime;
      target->blendWeight = 0;
    }
  }
  if (playerFlags & QXANIM_PLAYER_FROM_OVERSHOOT) flags |= QXANIM_FROM_OVERSHOOT;
  target->Play(animation, speed, flags);

  if (animation->linked) {
    PlayOffsetAnim(animation->linked, speed, flags);
  } else {
    slots[kOffset].animation = nullptr;
    rootMatrix = QxGeomMatIdentity;
    playerFlags &= ~QXANIM_PLAYER_OFFSET_WRAPPED;
  }
}

// Sets the clocks of the main and offset slots as given, without limiting them to the duration;
// the overlays keep theirs. The root matrix is updated at once, but the bones take the new time
// only at the next pose update, when Evaluate searches the keys again as needed.
void CQxAnimPlayer::SetTime(float t) {
  slots[kMain].time = t;
  slots[kMain].flags |= QXANIM_FLAG_CHANGED;
  if (slots[kOffset].animation) {
    slots[kOffset].time = t;
    slots[kOffset].flags |= QXANIM_FLAG_CHANGED;
  }
  UpdateRootMatrix();
  playerFlags &= ~QXANIM_PLAYER_OFFSET_WRAPPED;
}

// UpdatePose leaves positions and rotations relative to the parents in the bones; the matrices
// follow from them and so must be computed afterwards.
void CQxAnimPlayer::Update(float dt) {
  UpdatePose(dt);
  if (skeleton) skeleton->ComputeMatrices(worldMatrix);
}

void CQxAnimPlayer::UpdatePose(float dt) {
  // The main slot gates all clocks: without a main animation, overlays and the offset animation
  // stand still as well.
  if (slots[kMain].animation) {
    playerFlags &= ~QXANIM_PLAYER_OFFSET_WRAPPED;
    for (CQxAnimPlayerSlot& slot : slots) slot.Advance(dt);
    if (slots[kOffset].flags & QXANIM_FLAG_WRAPPED) playerFlags |= QXANIM_PLAYER_OFFSET_WRAPPED;
  }
  UpdateRootMatrix();
  // Without a working skeleton there is nothing to pose; the clocks still run, so a creature
  // waiting for its animation to end is not stuck.
  if (!skeleton) return;
  EvaluateAndBlend();
}

void CQxAnimPlayer::EvaluateAndBlend() {
  CQxAnimPlayerSlot& main = slots[kMain];
  if (!main.animation) return;
  CQxAnimPlayerSlot& previous = slots[kPrevious];
  CQxAnimPlayerSlot* overlays[2] = {&slots[kOverlay1], &slots[kOverlay2]};

  // Bones an overlay owns outright are not the main animation's to pose.
  BoneMask owned{};
  for (CQxAnimPlayerSlot* o : overlays)
    if (o->animation && o->blendDuration == 0) {
      const BoneMask m = maskOf(o->animation);
      for (int w = 0; w < kMaskWords; ++w) owned.w[w] |= m.w[w];
    }
  BoneMask m0 = maskOf(main.animation);
  for (int w = 0; w < kMaskWords; ++w) m0.w[w] &= ~owned.w[w];
  main.Evaluate(m0.w);
  if (previous.animation) {
    BoneMask m1 = maskOf(previous.animation);
    for (int w = 0; w < kMaskWords; ++w) m1.w[w] &= ~owned.w[w];
    previous.Evaluate(m1.w);
  }
  for (CQxAnimPlayerSlot* o : overlays)
    if (o->animation) {
      const BoneMask m = maskOf(o->animation);
      o->Evaluate(m.w);
    }

  // The result starts from the working skeleton's own pose, so that bones no animation moves keep
  // theirs instead of whatever an earlier player left in the shared buffer.
  QxAnimPose* r = resultPose();
  const uint32_t bones = static_cast<uint32_t>(skeleton->BoneCount());
  for (uint32_t k = 0; k < bones; ++k) {
    const CQxAnimBone* b = skeleton->Bone(static_cast<int32_t>(k));
    r[k] = {b->position, b->rotation};
  }

  // The animation's skeleton and the working one can differ in size, and only bones present in
  // both may be written.
  const uint32_t mainEnd = bones < main.boneCount ? bones : main.boneCount;
  if (main.blendDuration != 0 && previous.animation) {
    const uint32_t end = mainEnd < previous.boneCount ? mainEnd : previous.boneCount;
    forEachBone(m0, mainEnd, [&](uint32_t a) {
      if (a < end) blendPose(r[a], previous.pose[a], main.pose[a], main.blendWeight);
      else r[a] = main.pose[a];
    });
    // The fade ends after this frame has been blended at full weight, which already shows the new
    // animation alone, so dropping the previous slot causes no jump.
    if (main.blendWeight >= 1.0f) {
      previous.Clear();
      main.blendDuration = 0;
    }
  } else {
    forEachBone(m0, mainEnd, [&](uint32_t a) { r[a] = main.pose[a]; });
  }

  // The overlays are applied in order, so where both move a bone the second goes on top of the
  // first one's result.
  for (CQxAnimPlayerSlot* o : overlays) {
    if (!o->animation) continue;
    const BoneMask m = maskOf(o->animation);
    const uint32_t end = bones < o->boneCount ? bones : o->boneCount;
    if (o->blendDuration != 0) {
      // The result so far serves as the start of the blend: at weight 0.25 a bone moves a quarter
      // of the way from it to the overlay's pose.
      forEachBone(m, end, [&](uint32_t a) { blendPose(r[a], r[a], o->pose[a], o->blendWeight); });
      // A finished fade-in sets the duration to 0, which makes the overlay the owner of its bones
      // from the next frame on. A finished fade-out removes the animation and frees the slot for
      // PlayAnim.
      if (o->blendDuration > 0 && o->blendWeight >= 1.0f) {
        o->blendDuration = 0;
      } else if (o->blendDuration < 0 && o->blendWeight <= 0.0f) {
        o->animation = nullptr;
        o->blendDuration = 0;
      }
    } else {
      forEachBone(m, end, [&](uint32_t a) { r[a] = o->pose[a]; });
    }
  }

  for (uint32_t k = 0; k < bones; ++k) {
    CQxAnimBone* b = skeleton->Bone(static_cast<int32_t>(k));
    b->position = r[k].position;
    b->rotation = r[k].rotation;
  }
}

// Puts the clocks back to 0 and freezes these slots. SetTime comes first so that the root matrix
// matches time 0. Advance skips the slots until the stopped flag is cleared, yet an update still
// shows their pose at time 0.
void CQxAnimPlayer::Reset() {
  SetTime(0);
  for (Slot s : {kMain, kOverlay1, kOverlay2, kOffset}) slots[s].Stop();
  slots[kOverlay1].blendWeight = 1.0f;
  slots[kOverlay2].blendWeight = 1.0f;
  slots[kPrevious].Clear();
}

// Unlike Stop, this keeps each clock and the ended flag, so ClearAllStopped lets every slot go on
// from where it was.
void CQxAnimPlayer::SetAllStopped() {
  for (CQxAnimPlayerSlot& slot : slots) slot.flags |= QXANIM_FLAG_STOPPED;
}

void CQxAnimPlayer::ClearAllStopped() {
  for (CQxAnimPlayerSlot& slot : slots) slot.flags &= ~QXANIM_FLAG_STOPPED;
}

// ---- storage -----------------------------------------------------------------------------------

void CQxAnimPlayer::Serialise() {
  CQxManaged::Serialise();
  // Only the main slot's animation, flags and speed are stored, with the skeleton's hash before
  // them. The clock is not, so a restored animation starts from its beginning, or from its end at
  // negative speed. Both branches must keep the same field order.
  if (!QxSerial.reading) {
    uint32_t skelHash = skeleton ? skeleton->m_nameHash : 0;
    uint32_t animHash = slots[kMain].animation ? slots[kMain].animation->m_nameHash : 0;
    uint32_t flags = slots[kMain].flags;
    float speed = slots[kMain].speed;
    QxSerialU32(&skelHash, 1);
    QxSerialU32(&animHash, 1);
    QxSerialU32(&flags, 1);
    QxSerialFloat(&speed, 1);
    return;
  }
  storedSkeletonHash = storedAnimHash = storedFlags = 0;
  storedSpeed = 1.0f;
  QxSerialU32(&storedSkeletonHash, 1);
  QxSerialU32(&storedAnimHash, 1);
  QxSerialU32(&storedFlags, 1);
  QxSerialFloat(&storedSpeed, 1);
  // If the stream ended early, both hashes are dropped so that partly read data does not name a
  // resource.
  if (QxSerial.limitReached) storedSkeletonHash = storedAnimHash = 0;
}

void CQxAnimPlayer::Resolve() {
  // The resolver works in place on a pointer-sized slot that holds the name hash on entry. The
  // slot must not be used as a pointer until it has been resolved.
  CQxResource* slot = reinterpret_cast<CQxResource*>(static_cast<uintptr_t>(storedSkeletonHash));
  if (storedSkeletonHash == QX_ANIM_SINGLE_BONE_HASH) slot = QxAnimSingleBoneSkel();
  else QxResManagerResolve(&slot, "CQxAnimSkel", 0);
  // The skeleton has to be set before PlayAnim, which would otherwise find none and might install
  // the built-in one. The cast yields null for a resource of another type, which leaves the player
  // without a skeleton.
  SetSkel(dynamic_cast<CQxAnimSkel*>(slot));
  slot = reinterpret_cast<CQxResource*>(static_cast<uintptr_t>(storedAnimHash));
  QxResManagerResolve(&slot, "CQxAnim", 0);
  if (CQxAnim* anim = dynamic_cast<CQxAnim*>(slot)) PlayAnim(anim, storedSpeed, storedFlags, 0);
}
