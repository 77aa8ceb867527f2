// Where the ground is: the terrace layer under a map point (from the four column heights around
// it), the layer of the meshed top surface under a point (the mesher's marching-squares geometry,
// rebuilt for one cell), a downward ray cast against the terrace heights, the tests whether a point
// lies near the camera's focus, and a few small point and layer queries.
//
// Heights are whole layers of 0.3 map units. Queries off the map answer 0 (heights), false (focus
// tests) or PLOT_ROTATION_NOT_LOADED; float-to-integer conversions truncate toward zero, and a
// coordinate that is not a number counts as off the map.
//
// The ray cast walks in steps of RAYCAST_START_RESOLUTION, turns back at half the step each time it
// crosses the ground and stops after RAYCAST_ITERATIONS + 1 turns. A ray that never settles (one
// that runs almost level over a fixed plane) is given up after LANDSCAPE_RAY_STEP_CAP steps as no
// hit, with one log line, so a caller never waits on it.
//
// The queries that the game's tests script (heights, mesh heights, ray, influence) note their
// calls to the seam recorder; the shipped game installs none.
//
// Application thread only.
#pragma once
#include <cstdint>

#include "frame/landscape_queries.h"

struct VertexAdjustmentPatch;

constexpr float LANDSCAPE_NEAR_FOCUS = 24.0f;  // half the side of the square around the focus
constexpr float LANDSCAPE_FOCUS_AREA = 36.0f;
constexpr int32_t LANDSCAPE_RAY_SPIN_STEPS = 500;   // steps after which every further step is logged
constexpr int32_t LANDSCAPE_RAY_STEP_CAP = 2000;    // steps after which the ray is given up
constexpr float LANDSCAPE_NO_FIXED_HEIGHT = -1.0f;  // RaycastLandscape: meet the land itself

// How GetLandHeightBilinear reads a vertex adjustment patch: the land the patch holds the vertex
// at now (plain), or its target held on the side the land moved from (target-limited).
enum LandPatchLookup : int32_t {
  LAND_PATCH_TARGET = 0,
  LAND_PATCH_PLAIN = 1,
};

// ---- heights ----
// The column's height in layers.
float GetCellHeight(int32_t x, int32_t y);
// The terrace layer under (x, y): one of the four corner heights of its cell, chosen by the
// terrace rules (the corner whose diamond holds the point, else the corner of the point's quarter
// held between the heights of the other diagonal). 0 on the map's last two columns and rows and off
// the map. With log set the corners are logged when they differ. patch (with its lookup kind)
// replaces each corner by the patch's value where it has one; patched reads the heights the
// sculpting patches hold the land at instead (a patch is then not read).
int32_t GetLandHeightBilinear(float x, float y, int32_t log, const VertexAdjustmentPatch* patch, int32_t lookup,
                              int32_t patched);
int32_t GetLandLayer(float x, float y);
// Map units (layers x 0.3).
float GetPatchedLandHeight(float x, float y, int32_t log);

// ---- the meshed surface ----
// BuildCellMesh for the cell under the point; true.
bool BuildCellMeshAt(const float* point, int32_t layer, CellMesh* mesh);
// The layer of the meshed top surface under the point truncated, and that layer x 0.3.
int32_t GetMeshHeightInt(float x, float y);
float GetMeshWorldHeight(float x, float y);
// (x, y, mesh height x 0.3, 0) into out.
void GetSurfacePoint(float x, float y, float* out);

// ---- focus tests ----
// Strictly within LANDSCAPE_NEAR_FOCUS of the camera focus on both axes; false without a world.
bool IsNearFocus(float x, float y);
// The same with the coordinates given as the raw bits of two floats.
bool IsNearFocusPacked(uint32_t xBits, uint32_t yBits);
// Whether the square of half-side r around the point overlaps the near-focus square (strictly).
bool IsNearFocusRadius(float x, float y, float r);
// The same with y as the raw bits of a float; the third argument is not read.
bool IsNearFocusRadiusPacked(float x, uint32_t yBits, uint32_t unused, float r);
// Strictly within LANDSCAPE_FOCUS_AREA of the camera focus.
bool IsInFocusArea(float x, float y);

// ---- points and layers ----
// The camera view's origin moved by the screen offset (in screen sizes) along the view's right and
// up vectors: origin + right x (dx x W x k) + up x (dy x H x k), k = 1 / (2 x zoom scale). The
// fourth component is the origin's.
void ScreenOffsetToWorld(float* out, float dx, float dy);
void FloorVec2(float* out, const float* point);
// Each component c to floor(c) + 1 when it has a fractional part, else to floor(c) - 1.
void NextGridPoint(float* out, const float* point);
// An active treasure stands within one cell of (x, y) on both axes.
bool IsTreasureNear(int32_t x, int32_t y);
constexpr float PLOT_ROTATION_NOT_LOADED = -999.0f;
// The plot rotation byte of the cell as radians (byte x 2 pi / 255); PLOT_ROTATION_NOT_LOADED when
// its block holds no data.
float GetPlotRotation(float x, float y);
