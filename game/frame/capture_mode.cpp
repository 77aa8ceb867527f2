#include "frame/capture_mode.h"

#include <cstdlib>

#include "frame/game_log.h"
#include "frame/game_reset.h"
#include "frame/picking.h"
#include "frame/svc_render.h"
#include "frame/svc_settlements.h"
#include "frame/world.h"
#include "input/camera.h"
#include "qxcrt/qxcrt.h"
#include "qxcrt/zyr_api.h"

namespace {

// The loader's device property for a frame's end in capture mode.
constexpr int32_t kFrameEndProperty = 40;
constexpr int32_t kConfigTextMax = 256;
constexpr int32_t kCameraLineEvery = 50;

struct CaptureModeState {
  bool on;
  bool holdFocus;
  bool holdZoom;
  float focus[2];
  float zoomRatio;
  int32_t reportFrame;  // 0: none
  bool presented;
};
constinit CaptureModeState g_capture{};

void reset() { g_capture = CaptureModeState{}; }
GAME_RESET_HOOK(CaptureModeState, reset);

bool readSetting(const char* key, char* text) {
  text[0] = 0;
  return zyrConfigGetString("ZYR", key, text) == 0 && text[0] != 0;
}

}  // namespace

void CaptureModeStart() {
  g_capture = CaptureModeState{};
  char text[kConfigTextMax];
  g_capture.on = readSetting("CaptureMode", text) && std::atoi(text) != 0;
  if (!g_capture.on) return;
  if (readSetting("CaptureReportFrame", text)) g_capture.reportFrame = std::atoi(text);
  if (readSetting("CaptureSeed", text)) qxcrt::srand(static_cast<unsigned>(std::strtoul(text, nullptr, 10)));
  if (readSetting("CaptureFocus", text)) {
    float values[3] = {};
    int count = 0;
    char* p = text;
    while (count < 3) {
      char* end = nullptr;
      const float value = std::strtof(p, &end);
      if (end == p) break;
      values[count++] = value;
      p = end;
      while (*p == ',' || *p == ' ') ++p;
    }
    // A focus off the map or a zoom that is not a positive number is left out, with a line saying so.
    const bool onMap = count >= 2 && values[0] >= 0 && values[0] <= CAMERA_MAP_SIDE && values[1] >= 0 &&
                       values[1] <= CAMERA_MAP_SIDE;
    if (onMap) {
      g_capture.holdFocus = true;
      g_capture.focus[0] = values[0];
      g_capture.focus[1] = values[1];
      if (count == 3 && values[2] > 0) {
        g_capture.holdZoom = true;
        g_capture.zoomRatio = values[2];
      } else if (count == 3) {
        LogPrint(LOG_FRAMEWORK, "CaptureFocus \"%s\": the zoom ratio is not positive; the zoom is left free", text);
      }
    } else {
      LogPrint(LOG_FRAMEWORK, "CaptureFocus \"%s\" is not a point on the map; the camera is left free", text);
    }
  }
  LogPrint(LOG_FRAMEWORK, "Capture mode on");
}

bool IsCaptureModeOn() { return g_capture.on; }

void CaptureModeHoldCamera() {
  if (!g_capture.holdFocus || !G) return;
  if (IsCameraIntroRunning()) EndIntroCamera();
  G->cameraFocusX = g_capture.focus[0];
  G->cameraFocusY = g_capture.focus[1];
  if (g_capture.holdZoom) {
    G->cameraZoomRatio = g_capture.zoomRatio;
    G->cameraZoom = 1.0f / g_capture.zoomRatio;
  }
}

void CaptureModeFramePresented() {
  if (g_capture.presented) return;
  g_capture.presented = true;
  // Without a display nothing was presented, now or later.
  if (zyrGLGetInt(0) == 0) return;
  const long long at = static_cast<long long>(zyrTimerGetUST());
  qxcrt::printf("First frame presented at %lld ms\n", at);
  LogPrint(LOG_FRAMEWORK, "First frame presented at %lld ms", at);
}

namespace {

// The camera that drew the frame and where each follower, abode and temple stands, so that a test
// can project them onto the picture as the frame did. A temple is given by the ground under its
// middle: the building pass draws it with the abodes, and hiding one hides the other.
void reportScene(int32_t frame) {
  const CameraView& c = gCameraView;
  LogPrint(LOG_FRAMEWORK,
           "Capture frame %d: eye %.4f,%.4f,%.4f right %.6f,%.6f,%.6f up %.6f,%.6f,%.6f forward %.6f,%.6f,%.6f "
           "perspective %.4f screen %d,%d",
           frame, c.eye[0], c.eye[1], c.eye[2], c.right[0], c.right[1], c.right[2], c.up[0], c.up[1], c.up[2],
           c.forward[0], c.forward[1], c.forward[2], c.perspMul, GetScreenWidth(), GetScreenHeight());
  for (const FollowerAgent* a = G->followers.First(); a; a = G->followers.Next(a))
    LogPrint(LOG_FRAMEWORK, "Capture frame %d: follower at %.4f,%.4f,%.4f", frame, a->body.position[0],
             a->body.position[1], a->body.position[2]);
  for (const Abode* a = G->abodes.First(); a; a = G->abodes.Next(a))
    LogPrint(LOG_FRAMEWORK, "Capture frame %d: abode at %.4f,%.4f,%.4f side %.4f state %d", frame, AbodeBuildingX(a),
             AbodeBuildingY(a), AbodeBuildingZ(a), AbodeFootprintSize(a), AbodeBuildingState(a));
  for (const Temple* t = G->temples.First(); t; t = G->temples.Next(t)) {
    const float x = TempleBuildingX(t), y = TempleBuildingY(t);
    LogPrint(LOG_FRAMEWORK, "Capture frame %d: temple at %.4f,%.4f,%.4f state %d", frame, x, y, GetLandHeight(x, y, 0),
             TempleBuildingState(t));
  }
}

}  // namespace

void CaptureModeFrameEnd(int32_t frame) {
  if (!g_capture.on) return;
  if (G && frame == g_capture.reportFrame) reportScene(frame);
  // Where the camera looks, now and then, so that a test can choose a focus of its own.
  if (G && frame % kCameraLineEvery == 0)
    LogPrint(LOG_FRAMEWORK, "Capture frame %d: camera focus %.1f,%.1f zoom ratio %.3f", frame, G->cameraFocusX,
             G->cameraFocusY, G->cameraZoomRatio);
  zyrDeviceSetInt(kFrameEndProperty, frame);
}
