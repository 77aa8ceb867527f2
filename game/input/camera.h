// The camera: a focus point on the map looked at from an eye placed by a zoom, a yaw and an
// elevation.
//
// Control (camera.cpp): pans by drag, keys and the off-map push with momentum and elastic
// following, the zoom target between its limits and the zoom smoothed toward it, the level's intro
// flight along its key points, the glide to a move-to target, and the first pan and zoom reported
// as progress metrics. Placement (camera_view.cpp): the yaw by the rotate keys, the automatic zoom,
// rotation and tilt of the first sculpts, elevation and distance from the zoom, the ground under
// focus and eye, the shake, and the view handed to picking and drawing (SetCameraView), which also
// fills the kept projection record.
//
// The shared values live in the world record G (focus, eye = cameraPosition, pan step, zoom, zoom
// ratio, yaw, ground heights, perspective multiplier); the rest is this module's own state.
// Application thread only.
#pragma once
#include <cstdint>

struct AutoRegVec3;
struct CameraIntroRow;

constexpr float CAMERA_MIN_ELEVATION = 0.7871435f;  // radians from the vertical; just above 45 degrees
constexpr float CAMERA_MAP_SIDE = 1024.0f;
constexpr int ROAD_COLOUR_LEVELS = 64;
constexpr uint32_t SOUND_PARAMETER_CAMERA_ZOOM = 0xA1427C4Eu;

// Tunables the other modules read.
extern float MIN_ZOOM;  // upper limit of the zoom ratio (farthest)
extern float MAX_ZOOM;  // lower limit (nearest)
extern float INITIAL_ZOOM_RATIO;
extern float REGULAR_ELASTIC_PANNING_BOUNCING;
extern float DRAG_ELASTIC_PANNING_BOUNCING;
extern float SCULPTS_BEFORE_ZOOM;
extern float CameraDistance;
extern AutoRegVec3 BaseBackgroundBoxTint;  // the terrain pass writes it

// ---- control ----
// Zoom 0.6 (ratio 1.6666666), no intro, no reports, a start-up hold of 5 frames.
void ResetCameraState();
void UpdateCameraControl();
// Positive amounts zoom in. False for 0.
bool CameraZoomBy(float amount);
// Moves the focus; refused while a move-to target is still ahead, otherwise it clears the target.
bool CameraPanBy(float x, float y, float z, float w, bool coasting);
bool CameraPanByKeys(float x, float y, bool coasting);
// Pulls the focus so that the finger's point (on the plane at the target's height) moves toward
// the target point (4 floats each).
bool CameraPanElastic(const float* finger, const float* target);
bool IsCameraPanning();
// w 1 makes the target active.
void SetCameraTarget(float x, float y, float z, float w);
bool HasCameraTarget();
// Gives a move-to target up. A level start calls it: a target is a point of the level it was set
// in (the go-to keys, H among them), and carried into the next level it would glide the camera,
// once the intro has flown, to where that level may have nothing of the player's.
void ClearCameraTarget();
void BeginIntroCamera();
void EndIntroCamera();
bool IsCameraIntroRunning();
// How far the intro flight has come, 0..1 (1 once it ended).
float GetCameraIntroProgress();
// Set during the intro flight: the world input then acts on nothing.
bool IsCameraInputLocked();
// The eye (cameraPosition) and the focus point (x, y, z) on the map, three floats each; zeros before
// the world exists. The sound listener follows them.
void GetCameraPosition(float out[3]);
void GetCameraFocusPoint(float out[3]);
// The unit direction from the eye to the focus in the map plane (2 floats).
void GetCameraViewDirection2D(float* out);
// Seven values of a uniform cubic B-spline through the key points at t (0..1): focus, eye, zoom.
void EvaluateCameraSpline(float t, const CameraIntroRow* points, int32_t count, float* out);

// ---- placement ----
void UpdateCameraView(float seconds);
// Elevation in radians from the vertical for a zoom fraction (0 farthest, 1 nearest).
float ElevationFromZoomRatio(float fraction);
// Each amplitude becomes the larger of itself and the given one.
void AddCameraShake(float horizontal, float vertical);
void GetCameraShakeOffsets(float* horizontal, float* vertical);
void NotifyCameraOfSculpt();
// The smoothed ground height under the focus, and the unsmoothed height it follows.
float GetCameraFocusHeight();
float GetCameraTargetHeight();
// The land colour word of the height level under a point; -1 at the height of the sea shore and
// below.
int32_t GetHeightLevelEntry(const float* point);
// The background's tint (red, green, blue): the base tint blended toward the light override's
// colour. One static result, overwritten by the next call.
const float* GetBackgroundTint();
// The intro's flyby effects, started and stopped with the flight.
void UpdateFlybyEffects();

// ---- vectors ----
// x, y, z scaled to length 1 (no zero test), w = 0.
void Normalise3(float* v);
void ScaleVec3(float* v, float factor);
void NormaliseVec2(float* v);
