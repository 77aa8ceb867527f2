/*
 * Passes each camera coordinate and the progress value to SeamAnswer under a name of its own, with
 * 0.0f as the value that goes with it.
 */
#include "frame/svc_null.h"
#include "render/sound_services.h"

void GetCameraPosition(float out[3]) {
  out[0] = SeamAnswer<float>("CameraPosition.x", 0.0f);
  out[1] = SeamAnswer<float>("CameraPosition.y", 0.0f);
  out[2] = SeamAnswer<float>("CameraPosition.z", 0.0f);
}

void GetCameraFocusPoint(float out[3]) {
  out[0] = SeamAnswer<float>("CameraFocus.x", 0.0f);
  out[1] = SeamAnswer<float>("CameraFocus.y", 0.0f);
  out[2] = SeamAnswer<float>("CameraFocus.z", 0.0f);
}

float GetWorldProgress() { return SeamAnswer<float>("GetWorldProgress", 0.0f); }
