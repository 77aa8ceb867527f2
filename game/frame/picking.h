// World picking and geometry queries: the camera's view (kept for screen rays and handed to the
// graphics module), the ray through a screen position, the landscape point or the voxel face under
// it, the land step along a line, and the ray-triangle test that the landscape's cells are tested
// with.
//
// SetCameraView keeps the view and projection without GL as well, so picking works headless. The
// land step under a line is found by a cell walk over the voxel surface, which finds the nearest
// step edge from any camera direction.
//
// Screen rays start at the eye of the last SetCameraView and run through the screen position at the
// camera's perspective multiplier (pixels from the screen centre per unit of view depth), so they
// meet exactly what the kept projection shows there. Before the camera has set a view the ray has
// no direction and nothing is hit.
//
// Application thread only. Tunables: FIND_STEP_ITERATIONS_SWITCH, FIND_STEP_ITERATIONS_TOTAL,
// MAX_STEP_FIND_DIST, FIND_STEP_MAX_DIST, RaycastVertexResolution, RaycastVertMaxDist.
#pragma once
#include <cstdint>

#include "frame/landscape_queries.h"
#include "util/geometry.h"

struct VertexAdjustmentPatch;

// What the last SetCameraView set; all zero until the camera sets one.
struct CameraView {
  float eye[4];
  float focus[4];
  CQxMat view;  // rows right, up and forward; the eye as translation
  // The rows again with w = 0. "Up" points down the screen, as screen y grows downwards.
  float forward[4];
  float right[4];
  float up[4];
  float perspMul;  // pixels per unit of sideways offset at view depth 1
  float nearZ;
  float farZ;
};
extern CameraView gCameraView;

// (-1..1, -1..1) across the surface: ((x - w div 2) / (w x 0.5), (y - h div 2) / (h x 0.5)). The
// pointers keep their positions in this form too.
void ScreenToNormalised(const float* screen, float* out);

// Called by the camera every frame: keeps the view for screen rays, hands it to the graphics
// module (view transform, perspective multiplier, far and near z, the near z at most 1) and
// fills the kept projection, so WorldToScreen and picking agree with no GL.
void SetCameraView(const float* eye, const float* focus, const float* up, float perspMul, float nearZ, float farZ);
// 2 x atan((surface height / 2) / perspective multiplier), in radians.
float GetVerticalFov();
// The graphics module's surface size in pixels, as the frame read it.
int32_t GetScreenWidth();
int32_t GetScreenHeight();

// The ray through a screen position in pixels: origin (4 floats, the eye) and direction (4 floats,
// not normalised; w = 0).
void ScreenRay(const float* screen, float* origin, float* direction);

// The landscape point under a screen position: out = (x, y, z, 0). A fixedHeight of -1 means the
// land itself, any other value the plane z = fixedHeight. False when the ray misses.
bool ScreenToLandscape(const float* screen, float* out, float fixedHeight);
bool ScreenToLandscapeS16(const int16_t* screen, float* out, float fixedHeight);
// The same, keeping x and y of the hit (2 floats).
bool ScreenToLandscapeXY(const float* screen, float* out, float fixedHeight);
// The exact voxel face under a screen position (RaycastVoxelSurface).
bool ScreenToVoxelSurface(const float* screen, float* out);
bool ScreenToVoxelSurfaceS16(const int16_t* screen, float* out);

// Where the ray first meets the landscape's surface triangles: out = origin + direction x distance,
// w = 0. The ray walks cell by cell and tests, in each cell it enters, the layers within a window
// around its own height, and only when that window reaches the cell's highest corner column. A ray
// that does not point down never hits; one that walks RaycastVertMaxDist, or whose window would be
// taller than that (a ray close to vertical), prints "ERROR: d too large" and misses.
bool RaycastVoxelSurface(const float* origin, const float* direction, float* out);
// The same walk over the cell meshes that `build` makes.
using CellMeshBuilder = void (*)(const float* point, int32_t cellX, int32_t cellY, int32_t layer, CellMesh* mesh);
bool RaycastVoxelSurfaceWith(const float* origin, const float* direction, float* out, CellMeshBuilder build);

// Bisects along (dirX, dirY) from (x, y) for the first point where the land height differs from the
// mesh height at the start (with a hint other than -1, only a change to or from that height
// counts). True when the walk settled on an edge; false on flat land within the distance limits
// and at once at the sea (height 0). out always holds the last sample (x, y, height, 0). The patch
// and its lookup kind are for the land-height query.
bool FindStepEdge(float x, float y, float dirX, float dirY, float* out, const VertexAdjustmentPatch* patch,
                  int32_t patchLookup, float hint);

// Whether the ray meets triangle abc (3 floats each, padded to 4) in front of its origin; the
// distance along the ray (in direction lengths) goes to distanceOut. A ray parallel to the plane
// misses.
bool RayIntersectsTriangle(const float* a, const float* b, const float* c, const float* origin, const float* direction,
                           float* distanceOut);
