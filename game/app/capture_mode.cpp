#include "app/capture_mode.h"

#include <cstdlib>
#include <cstring>

#include "frame/boot_results.h"
#include "frame/game_log.h"
#include "frame/game_reset.h"
#include "frame/picking.h"
#include "frame/svc_render.h"
#include "frame/svc_settlements.h"
#include "frame/world.h"
#include "input/camera.h"
#include "level/level_start.h"
#include "qxcrt/qxcrt.h"
#include "qxcrt/zyr_api.h"
#include "render/landscape_jobs.h"
#include "settlements/wallet.h"
#include "terrain/data_chunk.h"

namespace {

// The loader's device property for a frame's end in capture mode.
constexpr int32_t kFrameEndProperty = 40;
constexpr int32_t kConfigTextMax = 256;
constexpr int32_t kCameraLineEvery = 50;

// A rectangle of the land whose mood is held: beauty and blight over cells x0..x1, y0..y1.
struct HeldMood {
  int32_t x0, y0, x1, y1;
  float beauty, blight;
};
constexpr int32_t kHeldMoods = 4;

// A finished temple the mode places: its kind, where, and a settlement's footprint size.
struct PlacedTemple {
  int32_t kind;
  float x, y;
  int32_t size;
};
constexpr int32_t kPlacedTemples = 16;
constexpr int32_t kTempleKinds = 16;
constexpr int32_t kTempleSizeMost = 16;

// A finished hut the mode places: where, and the belief it holds.
struct PlacedAbode {
  float x, y, belief;
};
constexpr int32_t kPlacedAbodes = 16;

struct CaptureModeState {
  bool on;
  bool holdFocus;
  bool holdZoom;
  float focus[2];
  float zoomRatio;
  bool holdTime;
  float timeOfDay;  // seconds into the day-night cycle
  HeldMood moods[kHeldMoods];
  int32_t moodCount;
  bool moodShown;  // the landscape under the moods has been remeshed
  int32_t reportFrame;  // 0: none
  bool presented;
  PlacedTemple temples[kPlacedTemples];
  int32_t templeCount;
  bool templesPlaced;
  PlacedAbode abodes[kPlacedAbodes];
  int32_t abodeCount;
  bool abodesPlaced;
  int32_t followersLogged = -1;  // none yet
  int64_t beliefLogged = -1;     // none yet
};
constinit CaptureModeState g_capture{};

void reset() { g_capture = CaptureModeState{}; }
GAME_RESET_HOOK(CaptureModeState, reset);

bool readSetting(const char* key, char* text) {
  text[0] = 0;
  return zyrConfigGetString("ZYR", key, text) == 0 && text[0] != 0;
}

// Up to `most` numbers separated by commas or spaces; how many were read.
int readNumbers(const char* text, float* values, int most) {
  int count = 0;
  const char* p = text;
  while (count < most) {
    char* end = nullptr;
    const float value = std::strtof(p, &end);
    if (end == p) break;
    values[count++] = value;
    p = end;
    while (*p == ',' || *p == ' ') ++p;
  }
  return count;
}

// "CaptureLandMood" holds up to four rectangles of beautified or blighted land: each six numbers
// (x0, y0, x1, y1, beauty, blight), the rectangles separated by ';'.
void readMoods(char* text) {
  for (char* part = text; part && *part && g_capture.moodCount < kHeldMoods;) {
    char* next = std::strchr(part, ';');
    if (next) *next++ = 0;
    float v[6] = {};
    const bool inside = readNumbers(part, v, 6) == 6 && v[0] >= 0 && v[1] >= 0 && v[2] < CAMERA_MAP_SIDE &&
                        v[3] < CAMERA_MAP_SIDE && v[0] <= v[2] && v[1] <= v[3] && v[4] >= 0 && v[4] <= 1 &&
                        v[5] >= 0 && v[5] <= 1;
    if (inside)
      g_capture.moods[g_capture.moodCount++] = HeldMood{static_cast<int32_t>(v[0]), static_cast<int32_t>(v[1]),
                                                        static_cast<int32_t>(v[2]), static_cast<int32_t>(v[3]), v[4], v[5]};
    else
      LogPrint(LOG_FRAMEWORK, "CaptureLandMood \"%s\" is not a rectangle of the map with a mood of 0..1; left out", part);
    part = next;
  }
}

// "CaptureTemples" holds up to sixteen temples: each three or four numbers (kind 0..15, x, y, and a
// settlement's size 1..16, 1 when left out), separated by ';'. A setting's value holds at most 127
// characters: twelve temples of one size fit.
void readTemples(char* text) {
  for (char* part = text; part && *part && g_capture.templeCount < kPlacedTemples;) {
    char* next = std::strchr(part, ';');
    if (next) *next++ = 0;
    float v[4] = {0, 0, 0, 1};
    const int count = readNumbers(part, v, 4);
    const bool sound = count >= 3 && v[0] >= 0 && v[0] < kTempleKinds && v[1] >= 0 &&
                       v[1] < CAMERA_MAP_SIDE && v[2] >= 0 && v[2] < CAMERA_MAP_SIDE && v[3] >= 1 &&
                       v[3] <= kTempleSizeMost;
    if (sound)
      g_capture.temples[g_capture.templeCount++] =
          PlacedTemple{static_cast<int32_t>(v[0]), v[1], v[2], static_cast<int32_t>(v[3])};
    else
      LogPrint(LOG_FRAMEWORK, "CaptureTemples \"%s\" is not a temple kind, a point of the map and a size; left out", part);
    part = next;
  }
}

// "CaptureAbodes" holds up to sixteen huts: each three numbers (x, y, and the belief it holds,
// 0 or more), separated by ';'.
void readAbodes(char* text) {
  for (char* part = text; part && *part && g_capture.abodeCount < kPlacedAbodes;) {
    char* next = std::strchr(part, ';');
    if (next) *next++ = 0;
    float v[3] = {};
    const bool sound = readNumbers(part, v, 3) == 3 && v[0] >= 0 && v[0] < CAMERA_MAP_SIDE && v[1] >= 0 &&
                       v[1] < CAMERA_MAP_SIDE && v[2] >= 0;
    if (sound)
      g_capture.abodes[g_capture.abodeCount++] = PlacedAbode{v[0], v[1], v[2]};
    else
      LogPrint(LOG_FRAMEWORK, "CaptureAbodes \"%s\" is not a point of the map and a belief of 0 or more; left out", part);
    part = next;
  }
}

void holdMoods() {
  for (int32_t i = 0; i < g_capture.moodCount; ++i) {
    const HeldMood& m = g_capture.moods[i];
    const int32_t w = m.x1 - m.x0 + 1, h = m.y1 - m.y0 + 1;
    DataChunkFillRect(LAYER_BEAUTY, m.x0, m.y0, w, h, m.beauty);
    DataChunkFillRect(LAYER_BLIGHT, m.x0, m.y0, w, h, m.blight);
    // The land takes the mood in its colours once its chunks are remeshed.
    if (!g_capture.moodShown)
      for (int32_t y = m.y0; y <= m.y1 + 16; y += 16)
        for (int32_t x = m.x0; x <= m.x1 + 16; x += 16) EffectDirtyChunk(x, y);
  }
  g_capture.moodShown = true;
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
    const int count = readNumbers(text, values, 3);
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
  if (readSetting("CaptureTimeOfDay", text)) {
    float value = 0;
    if (readNumbers(text, &value, 1) == 1 && value >= 0) {
      g_capture.holdTime = true;
      g_capture.timeOfDay = value;
    } else {
      LogPrint(LOG_FRAMEWORK, "CaptureTimeOfDay \"%s\" is not a time of the day; the clock is left free", text);
    }
  }
  if (readSetting("CaptureLandMood", text)) readMoods(text);
  if (readSetting("CaptureTemples", text)) readTemples(text);
  if (readSetting("CaptureAbodes", text)) readAbodes(text);
  LogPrint(LOG_FRAMEWORK, "Capture mode on");
}

bool IsCaptureModeOn() { return g_capture.on; }

void CaptureModeHoldCamera() {
  if (!G) return;
  // The day-night clock and the land's moods are held with the camera, before the frame's update.
  if (g_capture.holdTime) G->timeOfDay = g_capture.timeOfDay;
  if (g_capture.moodCount > 0) holdMoods();
  // The level's start resets the temples: they are placed once it has run.
  if (!g_capture.templesPlaced && g_capture.templeCount > 0 && IsBootComplete()) {
    g_capture.templesPlaced = true;
    for (int32_t i = 0; i < g_capture.templeCount; ++i) {
      const PlacedTemple& t = g_capture.temples[i];
      if (!PlaceFinishedTemple(t.kind, t.x, t.y, t.size))
        LogPrint(LOG_FRAMEWORK, "CaptureTemples: no temple of kind %d could be placed at %.1f,%.1f", t.kind, t.x, t.y);
    }
  }
  if (!g_capture.abodesPlaced && g_capture.abodeCount > 0 && IsBootComplete()) {
    g_capture.abodesPlaced = true;
    for (int32_t i = 0; i < g_capture.abodeCount; ++i) {
      const PlacedAbode& a = g_capture.abodes[i];
      if (!PlaceFinishedAbode(a.x, a.y, a.belief))
        LogPrint(LOG_FRAMEWORK, "CaptureAbodes: no abode could be placed at %.1f,%.1f", a.x, a.y);
    }
  }
  if (!g_capture.holdFocus) return;
  if (IsCameraIntroRunning()) {
    // The held camera cuts the intro flight short; the level goes on as after the flight's own
    // end, where a mission's time limit starts.
    EndIntroCamera();
    SetLevelTimeLimit();
  }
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
  for (const Wolf* w = G->wolves.First(); w; w = G->wolves.Next(w))
    LogPrint(LOG_FRAMEWORK, "Capture frame %d: wolf at %.4f,%.4f,%.4f state %d", frame, w->position[0], w->position[1],
             w->position[2], w->state);
}

}  // namespace

void CaptureModeFrameEnd(int32_t frame) {
  if (!g_capture.on) return;
  if (G && frame == g_capture.reportFrame) reportScene(frame);
  // The game's own follower count, each time it changes, so that a test can hold what the HUD
  // shows against it.
  if (G && G->populationCount != g_capture.followersLogged) {
    g_capture.followersLogged = G->populationCount;
    LogPrint(LOG_FRAMEWORK, "Capture frame %d: followers %d", frame, G->populationCount);
  }
  // The wallet's belief, each time it changes: the counter on the screen eases towards it, so a
  // test that stops the game at some frame reads here what the wallet held then.
  if (G && GetBelief() != g_capture.beliefLogged) {
    g_capture.beliefLogged = GetBelief();
    LogPrint(LOG_FRAMEWORK, "Capture frame %d: belief %lld", frame, static_cast<long long>(g_capture.beliefLogged));
  }
  // Where the camera looks, now and then, so that a test can choose a focus of its own.
  if (G && frame % kCameraLineEvery == 0)
    LogPrint(LOG_FRAMEWORK, "Capture frame %d: camera focus %.1f,%.1f zoom ratio %.3f", frame, G->cameraFocusX,
             G->cameraFocusY, G->cameraZoomRatio);
  zyrDeviceSetInt(kFrameEndProperty, frame);
}
