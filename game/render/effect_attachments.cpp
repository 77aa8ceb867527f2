/*
 * Packs a bone index and an animation index into one 32-bit handle, and unpacks it later to place
 * an effect and time its animation. ResolveAttachment makes the handle; the position and time
 * queries take it back with the body, as no state is kept between calls. The camera nudge stands
 * apart and moves the world's focus straight from the message bytes.
 */
#include "render/effect_attachments.h"

#include <strings.h>

#include <cstdio>

#include "frame/svc_population.h"
#include "frame/svc_world_draw.h"
#include "frame/tunables.h"
#include "frame/world.h"

namespace {

constexpr uint32_t kBoneMask = 0xFFFFu;
constexpr int kAnimationShift = 16;
constexpr uint32_t kAnimationMask = 0xFFu;
constexpr int kWarningBytes = 256;
constexpr uint32_t kNudgeTypeByte = 3;
constexpr uint32_t kNudgeBitsByte = 4;

bool isAttachment(int32_t handle) { return (static_cast<uint32_t>(handle) & ATTACHMENT_NOT_ATTACHED_MASK) == 0; }

int32_t refuse(const char* format, const char* name) {
  char text[kWarningBytes];
  std::snprintf(text, sizeof text, format, name ? name : "");
  AddWarningMessage(text);
  return 0;
}

}  // namespace

int32_t ResolveAttachment(void* object, const char* typeName, uint32_t animationKey, const char* boneName) {
  const char* type = typeName ? typeName : "";
  if (strcasecmp(type, "Follower") == 0) {
    // An index still at -1 after the call is packed as 255, because only its low 8 bits are kept.
    int32_t animation = -1;
    const int32_t bone = ResolveFollowerAttachment(object, animationKey, boneName, &animation);
    // Bone 5 with animation 2 gives 0x00020005. The two masks keep the top byte 0, so a handle
    // made here passes isAttachment.
    if (bone >= 0)
      return static_cast<int32_t>((static_cast<uint32_t>(bone) & kBoneMask) |
                                  ((static_cast<uint32_t>(animation) & kAnimationMask) << kAnimationShift));
    return refuse("Illegal attachment bone %s", boneName);
  }
  if (strcasecmp(type, "House") == 0 || strcasecmp(type, "Tree") == 0)
    return refuse("Illegal attachment bone %s", boneName);
  return refuse("Illegal attachment type %s", typeName);
}

void GetAttachmentPosition(int32_t handle, const float* basePosition, void* body, float* out) {
  if (!isAttachment(handle) || !out || !basePosition) return;
  // The copy comes first because out is the only position handed to the bone transform; without a
  // body the base position is the result.
  for (int i = 0; i < 4; ++i) out[i] = basePosition[i];
  if (body) FollowerTransformByBone(body, static_cast<int32_t>(static_cast<uint32_t>(handle) & kBoneMask), out);
}

float GetAttachmentAnimTime(int32_t handle, void* body) {
  if (!isAttachment(handle) || !body) return AUTOREG_NO_VALUE;
  const auto animation = static_cast<int32_t>((static_cast<uint32_t>(handle) >> kAnimationShift) & kAnimationMask);
  float time = 0;
  return FollowerAnimTime(body, animation, &time) ? time : AUTOREG_NO_VALUE;
}

int32_t NudgeCameraFocus(const uint8_t* message, uint32_t size) {
  // A message too short to carry the directions changes nothing.
  if (!message || size <= kNudgeBitsByte || message[kNudgeTypeByte] != DEVLINK_CAMERA_NUDGE || !G) return 1;
  const uint8_t bits = message[kNudgeBitsByte];
  // The bits are tested one by one, so directions combine: 5 lowers both x and y by 0.2.
  if (bits & 1) G->cameraFocusX -= CAMERA_NUDGE_STEP;
  if (bits & 2) G->cameraFocusX += CAMERA_NUDGE_STEP;
  if (bits & 4) G->cameraFocusY -= CAMERA_NUDGE_STEP;
  if (bits & 8) G->cameraFocusY += CAMERA_NUDGE_STEP;
  return 1;
}
