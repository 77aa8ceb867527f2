// What followers, settlements and the god powers use of the terrain: voxel column heights and
// byte layers, the data-chunk layers, influence, water, swamps, wind and the last sculpt. The
// data-chunk grid is the terrain's own (terrain/data_chunk.h). Until the rest is built its null
// forms (svc_terrain_null.cpp) stand in for a world whose voxel blocks are all absent: every
// column reads 0 (under water), every layer 0, no water flows, no wind blows and nothing was
// sculpted.
#pragma once
#include <cstdint>

#include "terrain/data_chunk.h"

constexpr int TERRAIN_WATER_LEVEL = 19;  // a column of 19 or less is under water
constexpr float TERRAIN_LEVEL_HEIGHT = 0.3f;  // world units a level
constexpr int VOXEL_LAYER_PLOT_ROTATION = 3;  // "plotrot"

// Column height in terrain steps at a map cell.
float GetVoxelHeight(int32_t x, int32_t y);
void SetVoxelHeight(int32_t x, int32_t y, float height);
void PauseTerrainStreaming();
void ResumeTerrainStreaming();
bool IsVoxelBlockLoaded(int32_t x, int32_t y);
uint8_t GetVoxelLayerValue(int32_t layer, int32_t x, int32_t y);
// True when the column's gem byte lies between height and height + 2 under a set gem layer.
bool IsMineableAt(int32_t x, int32_t y, float height);
void FlattenSpikesAround(int32_t x, int32_t y, int32_t size);

void SetInfluenceArea(uint64_t key, float x, float y, float radius, int32_t a, int32_t b);
void SetInfluenceMapDirty();
float GetWaterDepth(float x, float y);
float GetWaterFlowSpeedSquared(float x, float y);
// The flow vector (x, y) into flow.
void GetWaterFlow(float x, float y, float* flow);
// The normalised wind direction (x, y) into direction and its strength.
void GetWindAt(float x, float y, float* direction, float* strength);

// Game time of the last sculpt, 0 before any in this level, and its map position.
float GetLastSculptTime();
void GetLastSculptPos(float* position);
