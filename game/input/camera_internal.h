// What the camera's control and placement share: the module's state and the placement tunables
// that the control reads.
#pragma once
#include <cstdint>

#include "input/camera.h"

struct CameraState {
  uint8_t draggedThisFrame;  // set by any pan that is not coasting
  uint8_t draggedLastFrame;
  uint8_t introRunning;
  float introT;
  int32_t introPointCount;
  uint8_t inputLock;
  float moveToTarget[4];  // w 0 = none
  uint8_t panReported;
  uint8_t zoomReported;
  float panTotal;
  float dragPanLength;
  int32_t startupHold;  // frames
  uint8_t rotateResetRequest;
  uint8_t sculptRotate;
  float autoZoomTarget;
  float rotationTarget;
  float tiltTarget;
  float tilt;
  float previousElevation;
  float smoothedHeight;
  float amplitude[2];  // shake: horizontal, vertical
  float phase[2];
  float offset[2];
};
extern CameraState gCamera;

extern float MIN_CAMERA_DRIFT_VELOCITY;
extern float CameraDistanceMin;
extern float CameraDistanceMax;
