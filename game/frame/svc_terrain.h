// What followers, settlements and the god powers use of the terrain: voxel column heights and
// byte layers, the data-chunk layers, influence, water, swamps, wind and the last sculpt. Until
// the terrain is built its null forms (svc_terrain_null.cpp) stand in for a world whose voxel
// blocks are all absent: every column reads 0 (under water), every layer and data chunk 0, no
// water flows, no wind blows and nothing was sculpted.
#pragma once
#include <cstdint>

constexpr int TERRAIN_WATER_LEVEL = 19;  // a column of 19 or less is under water
constexpr float TERRAIN_LEVEL_HEIGHT = 0.3f;  // world units a level
constexpr int VOXEL_LAYER_PLOT_ROTATION = 3;  // "plotrot"

// Data-chunk layers: cell values 0..2 in steps of 1/128.
enum DataChunkLayer : int32_t {
  DATA_CHUNK_BEAUTY = 1,
  DATA_CHUNK_BLIGHT = 2,
  DATA_CHUNK_SWAMP_BLIGHT = 3,
  DATA_CHUNK_INFLUENCE = 4,
  DATA_CHUNK_GEMS = 5,  // also keeps plots away where above 0
};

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

float DataChunkGet(int32_t layer, int32_t x, int32_t y);
void DataChunkSet(int32_t layer, int32_t x, int32_t y, float value);
void DataChunkFillRect(int32_t layer, int32_t x, int32_t y, int32_t w, int32_t h, float value);
void DataChunkClearRect(int32_t layer, int32_t x, int32_t y, int32_t w, int32_t h);
using DataChunkPredicate = bool (*)(int32_t x, int32_t y);
void DataChunkSetRectWhere(int32_t layer, int32_t x, int32_t y, int32_t w, int32_t h, DataChunkPredicate predicate,
                           float value);
float DataChunkSumRect(int32_t layer, int32_t x, int32_t y, int32_t w, int32_t h);
// Every cell at squared distance q < n * n is raised to value * q / (n * n) where it is lower.
void DataChunkRaiseCircle(int32_t layer, int32_t x, int32_t y, int32_t n, float value);
// The larger of the two blight layers.
float GetLandBlight(int32_t x, int32_t y);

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
