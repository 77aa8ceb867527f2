// The effect sequencer's attachments: the three callbacks with which it fastens an effect to a
// bone of a follower's animated model (installed at start-up by InitGameServices), and the
// development link's camera nudge.
//
// An attachment handle holds the bone index in bits 0..15 and the animation index in bits
// 16..23; a handle whose top byte is not 0 is no attachment, and the callbacks leave its effect
// alone. Only followers take attachments; houses and trees have no bones to offer.
//
// No state of its own. Application thread only.
#pragma once
#include <cstdint>

constexpr uint32_t ATTACHMENT_NOT_ATTACHED_MASK = 0xFF000000u;
constexpr float CAMERA_NUDGE_STEP = 0.2f;
constexpr uint8_t DEVLINK_CAMERA_NUDGE = 1;  // the message type byte of a nudge

// A handle for the bone of the object's type, or 0 after a warning ("Illegal attachment bone %s"
// for a bone that cannot be found, "Illegal attachment type %s" for a type not known).
int32_t ResolveAttachment(void* object, const char* typeName, uint32_t animationKey, const char* boneName);
// out = the base position (4 floats), moved onto the bone when a body is given; out is left as it
// was for a handle that is no attachment.
void GetAttachmentPosition(int32_t handle, const float* basePosition, void* body, float* out);
// The body's time into the handle's animation while it plays it; else 1e23 (no value).
float GetAttachmentAnimTime(int32_t handle, void* body);
// A development-link message: byte 3 the type (1 a nudge), byte 4 the directions (bit 0 x down,
// bit 1 x up, bit 2 y down, bit 3 y up, by CAMERA_NUDGE_STEP each). Always handled (1).
int32_t NudgeCameraFocus(const uint8_t* message, uint32_t size);
