#include "frame/game_reset.h"
#include "frame/svc_anim.h"
#include "frame/svc_null.h"

namespace {
// Game code clears the context after each skinned draw; a reset leaves none behind either.
void resetAnimContext() { *QxAnimGetContext() = QxAnimContext{}; }
GAME_RESET_HOOK(AnimContext, resetAnimContext);
}  // namespace

CQxAnimPlayer::~CQxAnimPlayer() = default;

// Without the animation module there is no skeleton to copy.
void CQxAnimPlayer::SetSkel(CQxAnimSkel*) {
  SeamNote("CQxAnimPlayer::SetSkel");
  skeleton_ = nullptr;
}

void CQxAnimPlayer::PlayAnim(CQxAnim* animation, float speed, uint32_t flags, float blendTime) {
  SeamNote("CQxAnimPlayer::PlayAnim", animation != nullptr, speed, flags, blendTime);
  speed_ = speed;
  playFlags_ = flags;
  time_ = 0;
  playing_ = true;
  flags_ &= ~(QXANIM_FLAG_ENDED | QXANIM_FLAG_WRAPPED);
}

void CQxAnimPlayer::Update(float dt) {
  flags_ &= ~QXANIM_FLAG_WRAPPED;
  if (held_ || !playing_) return;
  time_ += dt * speed_;
  // Without key frames an animation has no length: played once it has ended, looped it wraps at
  // every update.
  if ((playFlags_ & QXANIM_PLAY_LOOP) == QXANIM_PLAY_LOOP) {
    flags_ |= QXANIM_FLAG_WRAPPED;
    time_ = 0;
  } else {
    flags_ |= QXANIM_FLAG_ENDED;
    playing_ = false;
  }
}

void CQxAnimPlayer::SetAllStopped() { held_ = true; }
void CQxAnimPlayer::ClearAllStopped() { held_ = false; }

void CQxAnimPlayer::Reset() {
  time_ = 0;
  flags_ &= ~(QXANIM_FLAG_ENDED | QXANIM_FLAG_WRAPPED);
  playFlags_ = 0;
  playing_ = false;
}

int32_t CQxAnimPlayer::GetBoneCount() const { return 0; }
CQxAnimBone* CQxAnimPlayer::GetBone(int32_t) { return nullptr; }
