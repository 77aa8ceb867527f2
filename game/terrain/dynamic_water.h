// Rivers over the sculpted land. Every cell of the 1,024 x 1,024 map has a water depth and two
// velocity buffers; sources set the depth of their cells each frame, and once a frame the water
// flows from each cell towards lower neighbouring cells (a relaxation in place, row by row), over
// the box where water has ever been, never the whole map. Water that runs onto land below the
// water level (height 19) is lost to the sea. The velocity is what followers feel and what the
// drawing turns into texture motion.
//
// The grid (20 MB) is a static table, zero when the module loads; only the cells water has reached
// are ever touched. Every step has the same size whatever the frame time: a paused frame (time 0)
// runs none. Positions off the map hold no water: queries there answer a dry cell, sources there
// are refused, and the flow never reaches past the map's edge.
//
// Tunables: DynamicWaterFlowViscosity, DynamicWaterEvaporationRate, DynamicWaterMaxVisualSpeed,
// DynamicWaterReflectionLevel, DynamicWaterShowVelocity.
// Application thread only.
#pragma once
#include <cstdint>

constexpr int WATER_MAP_SIDE = 1024;
constexpr int WATER_SOURCE_MAX = 256;  // the debug keys and other players may add sources
constexpr float WATER_WET_DEPTH = 0.01f;  // shallower cells count as dry

// One cell: the depth (map units) and velocity buffer b as (vx[b], vy[b]).
struct WaterCell {
  float depth;
  float vx[2];
  float vy[2];
};
static_assert(sizeof(WaterCell) == 20);

struct WaterSource {
  float amount;  // the depth its cell is given every frame
  int32_t x, y;
};
static_assert(sizeof(WaterSource) == 12);

// The box where water has ever been (inclusive); min > max while it is empty. It only grows.
struct WaterBox {
  int32_t minX, maxX, minY, maxY;
};

// ---- the source list ----
// Empties the list; the grid and the box stay.
void ClearWaterSources();
int32_t WaterSourceCount();
// The source at the index, null outside the list.
const WaterSource* GetWaterSource(int32_t index);
// Appends a source. Refused (logged, nothing kept) off the map, for an amount that is not a
// finite number of at least 0, or when the list is full.
void AddWaterSource(float amount, int32_t x, int32_t y);
// Moves an existing source and gives it the amount; the same checks as AddWaterSource.
void SetWaterSource(int32_t index, float amount, int32_t x, int32_t y);
// The cell gets the depth and no velocity (level start's first source); off the map, or a depth
// that is not a finite number of at least 0, is refused.
void SetWaterCell(int32_t x, int32_t y, float depth);

// ---- the simulation ----
// The source's cell gets its amount as depth (set, not added) and the box grows to hold it.
void ApplyWaterSource(const WaterSource& source, float seconds);
// One flow step: reads velocity buffer b, writes buffer 1 - b. The time is not used.
void StepWaterFlow(float seconds, int32_t b);
// The frame's water: unless seconds is 0, every source in list order, one step on the current
// buffer, and the buffers swap.
void UpdateDynamicWater(float seconds);
// Zeroes every cell's depth and velocities; the box and the source list stay.
void ClearDynamicWater();

// ---- queries (positions truncated to a cell) ----
// The water's surface (map units) at the cell: its own when it is wet, else the mean over its wet
// side neighbours, else over its wet diagonal ones, else the land.
float GetWaterSurfaceHeight(int32_t x, int32_t y);
float GetWaterDepth(float px, float py);
// The velocity of the current buffer as (vx, vy) into out.
void GetWaterVelocity(float px, float py, float* out);
float GetWaterSpeedSquared(float px, float py);
// The neighbours' service under its older name.
inline void GetWaterFlow(float x, float y, float* flow) { GetWaterVelocity(x, y, flow); }

// The cell itself, null off the map; the box; the current buffer (0 or 1).
WaterCell* GetWaterCell(int32_t x, int32_t y);
WaterBox GetWaterBox();
int32_t GetWaterBufferIndex();

// ---- effects and drawing ----
// Loads the river effect scripts at boot.
void LoadRiverVfx();
// Draws the water within 24 cells of the camera focus as one strip of quads.
void DrawDynamicWater();
